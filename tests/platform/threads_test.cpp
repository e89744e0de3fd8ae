#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QException>
#include <QThread>
#include <QTimer>

#include "platform/exception.h"
#include "platform/threads.h"

namespace {

// Runs the main thread's events until `done` or the time runs out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(Threads, SynchronizeFromAPoolThreadRunsOnTheMainThreadAndWaits)
{
    ASSERT_TRUE(plat::IsMainThread());
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerSawResult{false};
    std::atomic<bool> workerWasNotMain{false};
    int value = 0; // written on the main thread, read by the worker after the hand-over
    QFuture<void> task = plat::RunTask([&] {
        workerWasNotMain = !plat::IsMainThread();
        plat::Synchronize([&] {
            ranOnMain = plat::IsMainThread();
            // A slow call: Synchronize must not return before it ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            value = 42;
        });
        workerSawResult = value == 42;
    });
    ASSERT_TRUE(PumpUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(workerWasNotMain);
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(workerSawResult);
}

TEST(Threads, SynchronizeIsServedByANestedEventLoopOfTheMainThread)
{
    // The main thread sits in a modal-style nested loop while the worker
    // hands a call over: the call must run inside that loop.
    QEventLoop nested;
    std::atomic<bool> ran{false};
    QFuture<void> task = plat::RunTask([&] {
        plat::Synchronize([&] { ran = true; });
        plat::Queue([&] { nested.quit(); });
    });
    QTimer::singleShot(5000, &nested, &QEventLoop::quit); // safety net
    nested.exec();
    task.waitForFinished();
    EXPECT_TRUE(ran);
}

TEST(Threads, SynchronizeOnTheMainThreadRunsAtOnce)
{
    bool ran = false;
    plat::Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Threads, SynchronizeRaisesTheCallsExceptionInTheCaller)
{
    std::atomic<bool> caught{false};
    QString message;
    QFuture<void> task = plat::RunTask([&] {
        try {
            plat::Synchronize([] { throw EConvertError(QStringLiteral("bad value")); });
        } catch (const EConvertError& e) {
            caught = true;
            message = e.Message();
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(caught);
    EXPECT_EQ(message, QStringLiteral("bad value"));
    EXPECT_THROW(plat::Synchronize([] { throw EConvertError(QStringLiteral("x")); }), EConvertError);
}

TEST(Threads, QueueReturnsAtOnceAndRunsLaterOnTheMainThreadInOrder)
{
    std::vector<int> order;
    std::atomic<bool> queued{false};
    std::atomic<bool> ranBeforeQueueReturned{false};
    std::atomic<bool> allOnMain{true};
    QFuture<void> task = plat::RunTask([&] {
        for (int i = 1; i <= 3; ++i) {
            plat::Queue([&, i] {
                if (!plat::IsMainThread())
                    allOnMain = false;
                order.push_back(i);
            });
        }
        // The main thread is blocked in waitForFinished below: nothing may have run yet.
        ranBeforeQueueReturned = !order.empty();
        queued = true;
    });
    // Waits without processing events (waitForFinished could run the task
    // inline on this thread): Queue must not need the main thread.
    while (!task.isFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(queued);
    EXPECT_FALSE(ranBeforeQueueReturned);
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnMain);
}

TEST(Threads, QueueOnTheMainThreadIsPostedNotRunInline)
{
    bool ran = false;
    plat::Queue([&] { ran = true; });
    EXPECT_FALSE(ran);
    plat::ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(Threads, AnExceptionOfAQueuedCallGoesToTheHandler)
{
    QString seen;
    auto previous = plat::SetMainThreadExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            seen = e.Message();
        }
    });
    plat::Queue([] { throw EArgumentException(QStringLiteral("queued failure")); });
    plat::ProcessMessages();
    plat::SetMainThreadExceptionHandler(std::move(previous));
    EXPECT_EQ(seen, QStringLiteral("queued failure"));
}

TEST(Threads, ProcessMessagesRunsPendingTimersAndDoesNothingOnAWorker)
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    plat::ProcessMessages();
    EXPECT_TRUE(fired);

    bool queuedRan = false;
    plat::Queue([&] { queuedRan = true; });
    std::thread([] { plat::ProcessMessages(); }).join();
    EXPECT_FALSE(queuedRan); // the worker did not run the main thread's events
    plat::ProcessMessages();
    EXPECT_TRUE(queuedRan);
}

TEST(Threads, ATaskExceptionIsKeptForTheWaiter)
{
    QFuture<void> task = plat::RunTask([] { throw EConvertError(QStringLiteral("in task")); });
    EXPECT_THROW(task.waitForFinished(), QUnhandledException);
}

} // namespace
