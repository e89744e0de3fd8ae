#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// A piece of work on a thread of the pool with an optional completion on the
// main thread. It starts at once and lives until it has ended. Nothing
// escapes it: a failure of the work is reported to the application-wide
// error display (as an assertion naming the row tables) and the completion
// then does not run.
class THVWorkerThread
{
public:
    static std::shared_ptr<THVWorkerThread> Create(std::function<void()> WorkerThread,
                                                   std::function<void()> SynchroMethod);

    // Asks the thread to drop its completion; the work itself runs to its end.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    // The message of the work's failure (empty when it succeeded).
    QString ErrorMsg() const;

private:
    THVWorkerThread() = default;
    void Execute();

    std::function<void()> FWorkerThread;
    std::function<void()> FSynchroMethod;
    QString FErrorMsg;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
};

#include "platform/exception.h"

// The failure of an internal consistency check, reported as the original's
// assertions were: the message and the source position.
class EAssertionFailed : public Exception
{
public:
    using Exception::Exception;
};

// Hands the report of a failed merge to the error display as an assertion
// failure carrying Message and the source position the original names.
void HVReportMergeAssertion(const QString& Message, int Line);
