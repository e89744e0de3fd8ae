#pragma once

#include <functional>
#include <memory>

#include "platform/datetime.h"

// The process-wide clock every "now" of the program reads. By default it is
// the system's local wall-clock time; tests install a fixed clock so that
// defaults such as "today" or "the current year" are reproducible. Reads are
// safe from any thread.
namespace plat {

using TClockFunc = std::function<TDateTime()>;

// The current local date and time, the date alone and the time of day alone.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Installs a clock for the whole process; an empty function restores the
// system clock. Returns the clock that was in force.
TClockFunc SetClockForTesting(TClockFunc clock);

// Installs a clock that always answers the given moment, for the lifetime of
// the guard; the previous clock comes back when the guard ends.
class FixedClock
{
public:
    explicit FixedClock(TDateTime moment);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    // Moves the fixed moment.
    void Set(TDateTime moment);

private:
    struct TState;
    std::shared_ptr<TState> FState;
    TClockFunc FPrevious;
};

} // namespace plat
