/*
 * Google Test cases for the TFrame_TimeSet keypad frame on the calendar fixture. Shown renders the
 * hour box, minute box and action position as "hh:mm @pos". Press clicks the keypad buttons as
 * real clicks. The cases check how digits fill hour and minute positions 0..3 and wrap after the
 * last minute digit, what Now, Clear and Undo do to the value and its seconds, and that the boxes
 * ignore typing and paste while keypad buttons never take the focus.
 */
#include "calendar_test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QToolButton>

#include "controls/hv_combobox.h"
#include "controls/time_set_frame.h"

namespace {

using plat::EncodeTime;

class TimeSetTest : public DateKitTest
{
protected:
    void SetUp() override
    {
        DateKitTest::SetUp();
        // Created after the base SetUp, which makes the window. The window owns the frame and
        // destroys it.
        Frame = new TFrame_TimeSet(Window.get());
        Frame->move(10, 10);
    }

    QString Shown() const
    {
        return Frame->cobHour->currentText() + u':' + Frame->cobMin->currentText() + QStringLiteral(" @") +
               QString::number(Frame->ActionPos());
    }

    // "0".."9" press digits, "B" BS, "C" Clear.
    void Press(const char* keys)
    {
        // 'B' is backspace, 'C' is clear, and any other character is taken as a digit index into
        // spbDigits.
        for (const char* k = keys; *k; ++k) {
            if (*k == 'B')
                Frame->spbBS->click();
            else if (*k == 'C')
                Frame->spbClear->click();
            else
                Frame->spbDigits[*k - '0']->click();
        }
    }

    TFrame_TimeSet* Frame = nullptr;
};

TEST_F(TimeSetTest, KeypadSequences)
{
    struct Case
    {
        const char* Keys;
        const char* Expected;
    };
    const Case cases[] = {
        {"1430", "14:30 @0"},
        {"7", "07: @2"},
        {"79", "07:09 @0"},
        {"25", "20:5 @3"},
        {"253", "20:53 @0"},
        {"2", "2: @1"},
        {"23", "23: @2"},
        {"29", "20:09 @0"},
        {"0", "0: @1"},
        {"147", "14:07 @0"},
        {"1459", "14:59 @0"},
        {"1456", "14:56 @0"},
        {"14569", "09:56 @2"},
        {"146", "14:06 @0"},
        {"1430B", "14:3 @3"},
        {"1430BB", "14: @2"},
        {"1430BBB", "1: @1"},
        {"1430BBBB", ": @0"},
        {"1430BBBBB", ": @0"},
        {"1430C", ": @0"},
        {"1430C9", "09: @2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keys);
        // Resets value and position before each row, so that the rows do not depend on each other.
        Frame->SetTimeValue(0);
        Frame->spbClearClick();
        Press(c.Keys);
        EXPECT_EQ(Shown(), c.Expected);
    }
    // A second minute digit that would pass 59 is ignored.
    Frame->spbClearClick();
    Press("145");
    Frame->SetActionPos(3);
    Frame->cobMin->setCurrentText(QStringLiteral("6"));
    // With minute tens 6 forced at position 3, a 0 would give 60, which is over 59, so the box
    // keeps "6".
    Press("0");
    EXPECT_EQ(Shown(), "14:6 @3");
}

TEST_F(TimeSetTest, NowClearAndUndo)
{
    Frame->SetTimeValue(EncodeTime(8, 15, 20));
    EXPECT_EQ(Shown(), "08:15 @0");
    EXPECT_EQ(Frame->TimeValue(), EncodeTime(8, 15, 20));
    // Clock is the fixture's settable clock. Now reads 10:30:42 from it.
    Clock.Set(plat::EncodeDate(2026, 11, 14) + EncodeTime(10, 30, 42));
    Frame->spbNowClick();
    EXPECT_EQ(Shown(), "10:30 @0");
    // Reading after Now keeps the current seconds.
    EXPECT_EQ(Frame->TimeValue(), EncodeTime(10, 30, 42));
    Frame->spbClearClick();
    // Clear empties hour and minute but keeps the seconds from Now, giving 00:00:42.
    EXPECT_EQ(Frame->TimeValue(), EncodeTime(0, 0, 42));
    // Undo returns to the value given last, whatever happened since.
    Press("7");
    // Undo goes back to the value last given by SetTimeValue, not to the value set by Now.
    Frame->spbReturnClick();
    EXPECT_EQ(Shown(), "08:15 @0");
    EXPECT_EQ(Frame->TimeValue(), EncodeTime(8, 15, 20));
}

TEST_F(TimeSetTest, BoxesTakeNoTypingOrPasteAndReenteringResetsTheCursor)
{
    ShowWindow();
    Frame->show();
    Frame->SetTimeValue(EncodeTime(8, 15, 0));
    Frame->cobMin->setFocus();
    QApplication::processEvents();
    // Focusing the minute box moves the action position to 2, the minute tens.
    EXPECT_EQ(Frame->ActionPos(), 2);
    QApplication::clipboard()->setText(QStringLiteral("99"));
    QTest::keyClick(Frame->cobMin, Qt::Key_V, Qt::ControlModifier);
    TypeText(Frame->cobMin, QStringLiteral("4"));
    // Paste and typed text are ignored, so the boxes change only through the keypad.
    EXPECT_EQ(Shown(), "08:15 @2");
    // A keypad click leaves the focus in the box.
    Press("4");
    EXPECT_TRUE(Frame->cobMin->hasFocus());
    EXPECT_EQ(Shown(), "08:4 @3");
    Frame->cobHour->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Frame->ActionPos(), 0);
    // Every keypad button has NoFocus, so a click leaves the focus in the box that had it.
    for (QToolButton* b : {Frame->spbBS, Frame->spbClear, Frame->spbNow, Frame->spbReturn, Frame->spbDigits[5]})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
}

} // namespace
