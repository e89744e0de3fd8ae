#pragma once

#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

// Time limits that hold on a busy machine.
//
// A check that some work is fast limits the CPU time of the thread or
// process doing it: a busy machine stretches the wall-clock time of any work
// by as much as its load, but the CPU time the work itself takes stays close
// to a quiet machine's, and work that grew out of bounds still fails.
//
// A check that something ends by a deadline keeps the wall clock: it ended,
// not before the deadline less EarlySlackMs() of it, and not later than the
// deadline plus BusySlackMs() of it.
//
// A check that work grows linearly compares the CPU time of the same amount
// of work in two shapes (CpuCostRatio): the machine's speed and load scale
// both alike, and a cost that grows with the shape still shows.

// The most a busy machine adds to a wait that ends by a deadline of
// `DeadlineMs`: half the deadline (the work around the wait slows with the
// load, and a test that shortens a deadline keeps its slack in proportion)
// plus a second for a waiter the scheduler wakes late.
constexpr long long BusySlackMs(long long DeadlineMs)
{
    return DeadlineMs / 2 + 1000;
}

// The most a deadline may seem to come early on the test's own timer. The
// code under test keeps the deadline on a clock of its own (libcurl's, a
// server's), started a moment after the test's timer but rounded and read
// differently: a transfer time-out of 300 ms has ended at 299 ms of a
// QElapsedTimer. A coarse clock ticks every few milliseconds; a share of the
// deadline covers clocks that read whole intervals. Small beside any deadline
// a test sets, so a wait that ends early by a fault still fails.
constexpr long long EarlySlackMs(long long DeadlineMs)
{
    return DeadlineMs / 50 + 20;
}

// Seconds of CPU time the calling thread, this process (all its threads) or
// the process `Pid` (read from /proc; -1 when it cannot be read) has used.
double ThreadCpuSeconds();
double ProcessCpuSeconds();
double ProcessCpuSeconds(pid_t Pid);

// Measures the CPU time of the thread that started it.
class TThreadCpuStopwatch
{
public:
    TThreadCpuStopwatch() : FStart(ThreadCpuSeconds()) {}
    void Restart() { FStart = ThreadCpuSeconds(); }
    double Seconds() const { return ThreadCpuSeconds() - FStart; }

private:
    double FStart;
};

// How much more CPU time of the calling thread a unit of work `A` costs than
// a unit of work `B` (say, per byte parsed): each runs `Rounds` times, the
// two in turn so that a change of load meets both alike, and each counts
// with its cheapest run (the one the machine disturbed least).
double CpuCostRatio(const std::function<void()>& A, double AUnits, const std::function<void()>& B, double BUnits,
                    int Rounds = 3);

// Waits at most `Ms` of the wall clock for the child process `Pid` to end:
// whether it did (`Status` as waitpid gives it). A child still running then
// is killed (SIGKILL) and reaped, so that a test whose child never ends (a
// write that loops) fails in bounded time and leaves no process behind.
bool WaitChildFor(pid_t Pid, long long Ms, int& Status);

// Ends the test program, failing, when the scope that holds it has not been
// left `Ms` of the wall clock after it was entered: for a wait inside the
// process that nothing else bounds (a window waiting for its import thread,
// whose write may loop). `What` names the wait in the message; the program
// ends with status 1, as a test that cannot go on.
class TScopeDeadline
{
public:
    TScopeDeadline(long long Ms, std::string What);
    ~TScopeDeadline();
    TScopeDeadline(const TScopeDeadline&) = delete;
    TScopeDeadline& operator=(const TScopeDeadline&) = delete;

private:
    struct TState;
    std::shared_ptr<TState> FState;
};
