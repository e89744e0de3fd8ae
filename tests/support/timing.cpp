/*
 * Measures CPU time and bounds waiting time for tests. Thread and process CPU come from the POSIX
 * clocks, another process's from its /proc stat line; CpuCostRatio compares two workloads by the
 * least thread CPU each took over several rounds. WaitChildFor polls a child and kills it at its
 * deadline, and TScopeDeadline runs a watcher thread that ends the whole program when its scope
 * outlives the limit.
 */
#include "timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

double ClockSeconds(clockid_t Clock)
{
    timespec now{};
    clock_gettime(Clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

double ThreadCpuSeconds()
{
    return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double ProcessCpuSeconds()
{
    return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double ProcessCpuSeconds(pid_t Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // The command name in brackets may hold spaces; the fields after it are
    // numbered from the state (field 3): utime and stime are fields 14 and 15.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string skipped;
    // Skips fields 3 to 13, so the next two read are utime and stime.
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system))
        return -1;
    // Both fields count clock ticks: 250 ticks at 100 per second give 2.5 s.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuCostRatio(const std::function<void()>& A, double AUnits, const std::function<void()>& B, double BUnits,
                    int Rounds)
{
    // The least time over the rounds drops interruptions, which only ever add time.
    double leastA = std::numeric_limits<double>::max();
    double leastB = std::numeric_limits<double>::max();
    for (int round = 0; round < Rounds; ++round) {
        TThreadCpuStopwatch cpu;
        A();
        leastA = std::min(leastA, cpu.Seconds());
        cpu.Restart();
        B();
        leastB = std::min(leastB, cpu.Seconds());
    }
    // Cost per unit of A over cost per unit of B: A at 0.02 s for 100 units and B at 0.01 s for
    // 200 units gives 4.
    return (leastA / AUnits) / (leastB / BUnits);
}

bool WaitChildFor(pid_t Pid, long long Ms, int& Status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    for (;;) {
        // WNOHANG returns 0 while the child still runs; a negative result returns false without
        // killing anything.
        const pid_t ended = ::waitpid(Pid, &Status, WNOHANG);
        if (ended == Pid)
            return true;
        if (ended < 0)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, &Status, 0);
    return false;
}

struct TScopeDeadline::TState
{
    std::mutex Mutex;
    std::condition_variable Left;
    bool Done = false;
    std::thread Watch;
};

TScopeDeadline::TScopeDeadline(long long Ms, std::string What) : FState(std::make_shared<TState>())
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + '.' + test->name() : std::string("a test");
    // The watcher shares ownership of the state, so it stays valid however long the thread
    // outlives the constructor's scope.
    FState->Watch = std::thread([State = FState, Ms, What = std::move(What), Name = std::move(name)] {
        std::unique_lock<std::mutex> lock(State->Mutex);
        // The predicate form returns true once Done is set, whether before the wait or during it.
        if (State->Left.wait_for(lock, std::chrono::milliseconds(Ms), [&] { return State->Done; }))
            return;
        std::fprintf(stderr, "[  FAILED  ] %s: %s did not end within %lld ms; the test program ends here\n",
                     Name.c_str(), What.c_str(), Ms);
        std::fflush(stderr);
        // Ends the process at once, without destructors or atexit handlers.
        std::_Exit(1);
    });
}

TScopeDeadline::~TScopeDeadline()
{
    {
        const std::lock_guard<std::mutex> lock(FState->Mutex);
        // Done is set under the mutex so the watcher cannot miss it between testing and waiting.
        FState->Done = true;
    }
    FState->Left.notify_all();
    FState->Watch.join();
}
