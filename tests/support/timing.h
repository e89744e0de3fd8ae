#pragma once

#include <sys/types.h>

// Time limits that hold on a busy machine.
//
// A check that some work is fast limits the CPU time of the thread or
// process doing it: a busy machine stretches the wall-clock time of any work
// by as much as its load, but the CPU time the work itself takes stays close
// to a quiet machine's, and work that grew out of bounds still fails.
//
// A check that something ends by a deadline keeps the wall clock: it ended,
// not before the deadline, and not later than the deadline plus
// BusySlackMs() of it.

// The most a busy machine adds to a wait that ends by a deadline of
// `DeadlineMs`: half the deadline (the work around the wait slows with the
// load, and a test that shortens a deadline keeps its slack in proportion)
// plus a second for a waiter the scheduler wakes late.
constexpr long long BusySlackMs(long long DeadlineMs)
{
    return DeadlineMs / 2 + 1000;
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
