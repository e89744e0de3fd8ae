/*
 * Tests the keyboard seam, where plat::KeyboardState() returns whichever state object was last
 * installed with SetKeyboardState. The first test swaps in a settable state and then restores the
 * earlier one. The second drives a QtKeyboardState with hand-built QKeyEvents sent to a widget and
 * reads F5, Escape and Ctrl from it, with Ctrl also read from a worker thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/keyboard.h"

namespace {

TEST(Keyboard, SettableStateIsWhatTheSeamReports)
{
    auto settable = std::make_unique<plat::SettableKeyboardState>();
    // The raw pointer stays valid while the seam owns the object, so the setters below change what
    // KeyboardState() reports.
    auto* state = settable.get();
    auto previous = plat::SetKeyboardState(std::move(settable));
    EXPECT_FALSE(plat::KeyboardState().CtrlDown());
    state->SetCtrl(true);
    state->SetF5(true);
    EXPECT_TRUE(plat::KeyboardState().CtrlDown());
    EXPECT_TRUE(plat::KeyboardState().F5Down());
    // Restores the earlier state so later tests see it; the settable state handed back here is
    // destroyed at the end of the statement.
    plat::SetKeyboardState(std::move(previous));
}

TEST(Keyboard, QtStateFollowsF5AndCtrlThroughTheProgramsKeyEvents)
{
    plat::QtKeyboardState state;
    QWidget window;
    EXPECT_FALSE(state.F5Down());

    // The press carries ControlModifier, and that is what the worker thread later reads as Ctrl
    // being down.
    QKeyEvent f5Press(QEvent::KeyPress, Qt::Key_F5, Qt::ControlModifier);
    QApplication::sendEvent(&window, &f5Press);
    EXPECT_TRUE(state.F5Down());
    // Off the main thread Ctrl comes from the last input event.
    bool ctrlOnWorker = false;
    std::thread([&] { ctrlOnWorker = state.CtrlDown(); }).join();
    EXPECT_TRUE(ctrlOnWorker);

    // A repeated release while the key stays down does not count as releasing it.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_F5, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(&window, &repeatRelease);
    EXPECT_TRUE(state.F5Down());

    // This non-repeated release carries no modifier, so both F5 and the worker's view of Ctrl go
    // back to up.
    QKeyEvent f5Release(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(&window, &f5Release);
    EXPECT_FALSE(state.F5Down());
    std::thread([&] { ctrlOnWorker = state.CtrlDown(); }).join();
    EXPECT_FALSE(ctrlOnWorker);

    EXPECT_FALSE(state.EscapeDown());
    QKeyEvent escPress(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &escPress);
    EXPECT_TRUE(state.EscapeDown());
    QKeyEvent escRelease(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &escRelease);
    EXPECT_FALSE(state.EscapeDown());
}

} // namespace
