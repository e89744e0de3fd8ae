#pragma once

#include <atomic>
#include <memory>

#include <QPointer>

// The keys the program looks at: holding Ctrl and F5 makes every settings
// read return its default; holding Escape keeps an import window from
// starting its automatic run.
namespace plat {

class IKeyboardState
{
public:
    virtual ~IKeyboardState() = default;
    // Safe to call from any thread.
    virtual bool CtrlDown() const = 0;
    virtual bool F5Down() const = 0;
    virtual bool EscapeDown() const = 0;
};

// The installed keyboard state (the Qt one unless another was installed).
IKeyboardState& KeyboardState();
// Installs `state` process-wide (nullptr: back to the Qt one); returns the
// one it replaces.
std::unique_ptr<IKeyboardState> SetKeyboardState(std::unique_ptr<IKeyboardState> state);

// Qt has no query for the state of a single key anywhere on the desktop, so:
//  - Ctrl: asked of the window system on the main thread
//    (QGuiApplication::queryKeyboardModifiers); on other threads the state
//    seen in the last input event of the program is used.
//  - F5 and Escape: an application-wide event filter follows their presses
//    and releases that reach the program, that is, while one of its windows has the
//    keyboard focus. A key held before any window of the program had the
//    focus is seen once the window system repeats it to the program's first
//    focused window (the splash); losing the focus counts as releasing it.
// Construct it on the main thread after the application object exists (the
// filter is installed on the application); KeyboardState() does that the
// first time it is used.
class QtKeyboardState : public IKeyboardState
{
public:
    QtKeyboardState();
    ~QtKeyboardState() override;

    bool CtrlDown() const override;
    bool F5Down() const override;
    bool EscapeDown() const override;

private:
    struct Tracker;
    QPointer<Tracker> FTracker; // a QObject owned by the application
};

// A state that tests set by hand.
class SettableKeyboardState : public IKeyboardState
{
public:
    bool CtrlDown() const override { return FCtrl.load(); }
    bool F5Down() const override { return FF5.load(); }
    bool EscapeDown() const override { return FEscape.load(); }
    void SetCtrl(bool down) { FCtrl.store(down); }
    void SetF5(bool down) { FF5.store(down); }
    void SetEscape(bool down) { FEscape.store(down); }

private:
    std::atomic<bool> FCtrl{false};
    std::atomic<bool> FF5{false};
    std::atomic<bool> FEscape{false};
};

} // namespace plat
