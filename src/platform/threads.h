#pragma once

#include <exception>
#include <functional>

#include <QFuture>

// The one way of this program to run work off the main thread and to hand
// calls back to it. Windows and everything they own are touched on the main
// thread only; workers reach them through Synchronize or Queue.
namespace plat {

// True on the thread that created the application object (the thread that
// runs the windows). Without an application object: true on every thread.
bool IsMainThread();

// Runs `task` on a thread of the default pool (QThreadPool::globalInstance).
// An exception that escapes the task is kept in the future and raised again
// (wrapped in QUnhandledException) by waitForFinished(). Note that
// waitForFinished() runs a task that has not started yet on the waiting
// thread itself; the main thread should rather let the task hand its end
// over (Synchronize/Queue) than wait for it.
QFuture<void> RunTask(std::function<void()> task);

// Runs `call` on the main thread and returns when it has run. Called on the
// main thread, it runs `call` at once. An exception that `call` raises is
// raised again in the caller's thread, as if the call had run there.
// The main thread picks the call up whenever it processes events, also inside
// a nested event loop (a modal dialog, ProcessMessages); the main thread must
// not block without processing events while it waits for a worker that
// synchronizes, or both wait forever.
// Without an application object there is no main thread loop: runs `call` on
// the caller's thread.
void Synchronize(const std::function<void()>& call);

// Posts `call` to the main thread and returns at once; the call runs when the
// main thread next processes events, calls posted from one thread in the
// order they were posted. Called on the main thread it is posted as well (it
// never runs inside Queue). An exception that `call` raises goes to the
// handler of SetMainThreadExceptionHandler. Without an application object it
// runs `call` at once on the caller's thread.
void Queue(std::function<void()> call);

// Lets every pending event of the main thread run (paint, input, timers,
// queued and synchronized calls), then returns; never waits for new events.
// On any other thread it does nothing.
void ProcessMessages();

// Where an exception goes that escapes a call the main thread runs on its own
// (a queued call). The application-wide error display installs itself here;
// without a handler the message is written to the Qt warning log. Returns the
// handler it replaces.
using MainThreadExceptionHandler = std::function<void(std::exception_ptr)>;
MainThreadExceptionHandler SetMainThreadExceptionHandler(MainThreadExceptionHandler handler);

// Hands an exception to the installed handler (main thread).
void HandleMainThreadException(std::exception_ptr error);

} // namespace plat
