#include <gtest/gtest.h>

#include "util/shared_clock.h"

// The shared clock is process-wide: a window test whose server answered with
// its own time leaves an offset that later tests of this executable would
// stamp their rows with. Each test starts from no offset, as a process does.
namespace {

class TResetSharedClock : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { ResetSharedClockForTesting(); }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TResetSharedClock);
    return true;
}();

} // namespace
