/*
 * Now copies the installed clock function under a mutex and calls it, or else reads local time
 * through QDateTime; Date and Time cut Now down. FixedClock installs a lambda that shares a
 * mutex-guarded TState with the guard, so Set changes what that clock answers. Its destructor puts
 * back the clock it displaced.
 */
#include "platform/clock.h"

#include <mutex>
#include <utility>

#include <QDateTime>

namespace plat {

namespace {

std::mutex& clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

TClockFunc& installedClock()
{
    static TClockFunc clock;
    return clock;
}

TDateTime systemNow()
{
    return FromQDateTime(QDateTime::currentDateTime());
}

} // namespace

TDateTime Now()
{
    TClockFunc clock;
    {
        std::lock_guard<std::mutex> lock(clockMutex());
        clock = installedClock();
    }
    // Called outside the lock so that a test clock may itself read the clock.
    return clock ? clock() : systemNow();
}

TDateTime Date()
{
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

TClockFunc SetClockForTesting(TClockFunc clock)
{
    std::lock_guard<std::mutex> lock(clockMutex());
    return std::exchange(installedClock(), std::move(clock));
}

struct FixedClock::TState
{
    std::mutex mutex;
    TDateTime moment = 0;
};

FixedClock::FixedClock(TDateTime moment) : FState(std::make_shared<TState>())
{
    FState->moment = moment;
    // The lambda holds its own reference to the state, so a copy taken by Now stays valid past the
    // guard's end.
    std::shared_ptr<TState> state = FState;
    FPrevious = SetClockForTesting([state] {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->moment;
    });
}

FixedClock::~FixedClock()
{
    SetClockForTesting(std::move(FPrevious));
}

void FixedClock::Set(TDateTime moment)
{
    std::lock_guard<std::mutex> lock(FState->mutex);
    FState->moment = moment;
}

} // namespace plat
