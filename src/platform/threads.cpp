/*
 * Implements the thread hand-off helpers on Qt's event loop and global thread pool. Synchronize
 * and Queue post lambdas to the QCoreApplication object so that they run on its thread;
 * Synchronize blocks through BlockingQueuedConnection and raises the call's exception again, while
 * Queue catches it and passes it to HandleMainThreadException. The handler lives in a
 * function-local static guarded by its own mutex. Without an application object every call runs at
 * once on the caller's thread.
 */
#include "platform/threads.h"

#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include "platform/exception.h"

namespace plat {

namespace {

std::mutex& HandlerLock()
{
    static std::mutex lock;
    return lock;
}

MainThreadExceptionHandler& Handler()
{
    static MainThreadExceptionHandler handler;
    return handler;
}

QString ExceptionText(std::exception_ptr error)
{
    try {
        // The program's Exception is tried first, then std::exception; anything else gets a fixed
        // text.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace

bool IsMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

QFuture<void> RunTask(std::function<void()> task)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), std::move(task));
}

void Synchronize(const std::function<void()>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    // On the main thread the call runs directly, because a blocking queued call to the thread that
    // is waiting would never be run.
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    // The call must not throw through the main thread's event loop: its
    // exception is carried back and raised here.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&call, &error] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void Queue(std::function<void()> call)
{
    // A queued call has no caller waiting for it, so its exception is caught here and handed on.
    auto guarded = [call = std::move(call)] {
        try {
            call();
        } catch (...) {
            HandleMainThreadException(std::current_exception());
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Without an application the call runs now, and its exceptions still go to the handler.
        guarded();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(guarded), Qt::QueuedConnection);
}

void ProcessMessages()
{
    if (!QCoreApplication::instance() || !IsMainThread())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

MainThreadExceptionHandler SetMainThreadExceptionHandler(MainThreadExceptionHandler handler)
{
    std::lock_guard guard(HandlerLock());
    // The swap puts the new handler in place and leaves the old one in the parameter, which is
    // returned.
    std::swap(Handler(), handler);
    return handler;
}

void HandleMainThreadException(std::exception_ptr error)
{
    if (!error)
        return;
    MainThreadExceptionHandler handler;
    {
        std::lock_guard guard(HandlerLock());
        // The handler is copied under the lock and called outside it, so it may itself call
        // SetMainThreadExceptionHandler without a deadlock.
        handler = Handler();
    }
    if (handler) {
        try {
            handler(error);
            return;
        } catch (...) {
            // When the handler itself throws, the warning logs that exception instead of the
            // original.
            error = std::current_exception();
        }
    }
    qWarning().noquote() << "Unhandled exception:" << ExceptionText(error);
}

} // namespace plat
