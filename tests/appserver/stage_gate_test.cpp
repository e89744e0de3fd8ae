#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <unistd.h>

#include "stage_gate.h"

namespace {

using appserver::stage::AcceptGate;

// A filter the system will not set (here on a descriptor that is no
// socket; on a listening socket, a filter past net.core.optmem_max) is
// said once in the log, with the addresses it would have listed; the gate
// goes on listing and tries again at each change without saying it again.
TEST(AcceptGate, AFilterThatCannotBeSetIsSaidOnce)
{
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  AcceptGate gate(pipeFds[0]);
  auto now = appserver::stage::Clock::now();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) {
    gate.Refused("10.0.0." + std::to_string(i + 1), now);
    gate.Update(now);
    now += std::chrono::milliseconds(20);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_EQ(gate.Listed(), 5u);
  EXPECT_NE(log.find("the accept gate's filter cannot be set"), std::string::npos) << log;
  EXPECT_NE(log.find("addresses listed: 1,"), std::string::npos) << log;
  size_t lines = 0;
  for (const char c : log)
    lines += c == '\n';
  EXPECT_EQ(lines, 1u) << log;
}

}  // namespace
