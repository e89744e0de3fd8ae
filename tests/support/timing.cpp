#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>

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
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system))
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuCostRatio(const std::function<void()>& A, double AUnits, const std::function<void()>& B, double BUnits,
                    int Rounds)
{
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
    return (leastA / AUnits) / (leastB / BUnits);
}

TWatchdog::TWatchdog(double Seconds, std::string What)
{
    FThread = std::thread([this, Seconds, What = std::move(What)] {
        std::unique_lock<std::mutex> lock(FMutex);
        if (FEnded.wait_for(lock, std::chrono::duration<double>(Seconds), [this] { return FOver; }))
            return;
        std::fprintf(stderr, "FAILED: %s did not end within %.0f s; the test program ends here\n", What.c_str(),
                     Seconds);
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(1);
    });
}

TWatchdog::~TWatchdog()
{
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FOver = true;
    }
    FEnded.notify_all();
    FThread.join();
}
