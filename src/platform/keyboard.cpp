/*
 * Tracks whether F5, Escape and Ctrl are down and serves that to any thread. KeyboardState()
 * creates a QtKeyboardState the first time it is used, under a mutex, and SetKeyboardState() can
 * swap in another state. The QtKeyboardState constructor creates a Tracker, moves it to the
 * application's thread, and installs it there as an application-wide event filter. The filter
 * writes atomic flags that the query methods read. CtrlDown asks the window system instead when it
 * is called on the main thread of a GUI application.
 */
#include "platform/keyboard.h"

#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include "platform/threads.h"

namespace plat {

// Follows F5, Escape and Ctrl through the input events that reach the program.
struct QtKeyboardState::Tracker : public QObject
{
    std::atomic<bool> F5{false};
    std::atomic<bool> Escape{false};
    std::atomic<bool> Ctrl{false};

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool pressed = event->type() == QEvent::KeyPress;
            // A release that belongs to auto-repeat is skipped, so a held key does not flicker to
            // up between repeats. A repeated press still sets it down, which is how a key held
            // before the program had focus gets noticed.
            if (key->key() == Qt::Key_F5 && !(key->isAutoRepeat() && !pressed))
                F5.store(pressed);
            if (key->key() == Qt::Key_Escape && !(key->isAutoRepeat() && !pressed))
                Escape.store(pressed);
            // For the Control key itself, its own press or release decides, because the event's
            // modifier flags may not show the change yet. For any other key, the Ctrl modifier
            // carried by that event decides.
            if (key->key() == Qt::Key_Control)
                Ctrl.store(pressed);
            else
                Ctrl.store(key->modifiers().testFlag(Qt::ControlModifier));
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            Ctrl.store(static_cast<QInputEvent*>(event)->modifiers().testFlag(Qt::ControlModifier));
            break;
        case QEvent::ApplicationStateChange:
            // Without the focus no release reaches the program: count the keys as released.
            if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
                F5.store(false);
                Escape.store(false);
                Ctrl.store(false);
            }
            break;
        default:
            break;
        }
        // The base result is passed on, so the filter only watches events and never consumes them.
        return QObject::eventFilter(watched, event);
    }
};

namespace {

std::mutex& SeamLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<IKeyboardState>& Installed()
{
    static std::unique_ptr<IKeyboardState> state;
    return state;
}

} // namespace

IKeyboardState& KeyboardState()
{
    // The mutex makes sure only one state is created, even if several threads call at the same
    // time for the first time. The returned reference points to whatever is installed, and it is
    // valid only until SetKeyboardState hands that object back to its caller.
    std::lock_guard guard(SeamLock());
    auto& installed = Installed();
    if (!installed)
        installed = std::make_unique<QtKeyboardState>();
    return *installed;
}

std::unique_ptr<IKeyboardState> SetKeyboardState(std::unique_ptr<IKeyboardState> state)
{
    std::lock_guard guard(SeamLock());
    // After the swap, the old state goes back to the caller. If nullptr was installed, the next
    // KeyboardState() call builds a fresh Qt state.
    std::swap(Installed(), state);
    return state;
}

QtKeyboardState::QtKeyboardState()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no tracker is made, and all three queries return false.
    if (!app)
        return;
    auto* tracker = new Tracker;
    FTracker = tracker;
    // The filter has to live in the application's thread; when the first
    // reader is a worker, the tracker is moved there and installed by the
    // main thread.
    tracker->moveToThread(app->thread());
    // The QPointer lets a queued install that runs after the tracker has already been deleted do
    // nothing. Making the application the tracker's parent means the application deletes it.
    auto install = [guarded = QPointer<Tracker>(tracker), app] {
        if (!guarded)
            return;
        guarded->setParent(app);
        app->installEventFilter(guarded.data());
    };
    if (QThread::currentThread() == app->thread())
        install();
    else
        QMetaObject::invokeMethod(app, install, Qt::QueuedConnection);
}

// The tracker is deleted only on the main thread. Otherwise it stays with the application and is
// deleted along with it.
QtKeyboardState::~QtKeyboardState()
{
    // The tracker belongs to the application: remove it only while both live.
    if (QCoreApplication::instance() && FTracker && IsMainThread())
        delete FTracker.data();
}

bool QtKeyboardState::CtrlDown() const
{
    // The window system is asked only from the main thread of a GUI application. Elsewhere the
    // answer is the Ctrl state seen in the last input event.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && IsMainThread())
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    return FTracker && FTracker->Ctrl.load();
}

bool QtKeyboardState::F5Down() const
{
    return FTracker && FTracker->F5.load();
}

bool QtKeyboardState::EscapeDown() const
{
    return FTracker && FTracker->Escape.load();
}

} // namespace plat
