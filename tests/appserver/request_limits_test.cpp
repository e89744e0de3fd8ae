#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "abuse_guards.h"
#include "request_limits.h"

namespace {

using appserver::LoginThrottle;
using appserver::RequestFraming;
using appserver::RequestLimits;
using appserver::SequenceQuota;

RequestLimits Small()
{
  RequestLimits limits;
  limits.maxHeaderLines = 5;
  limits.maxHeaderBytes = 300;
  limits.maxBodyBytes = 10;
  return limits;
}

// Feeds the bytes one at a time, as the library's line reader takes them.
bool FeedSlowly(RequestFraming& framing, const std::string& bytes)
{
  for (char c : bytes)
    if (!framing.Feed(&c, 1))
      return false;
  return true;
}

TEST(RequestFraming, FollowsRequestsThroughBodiesAndChunks)
{
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
    bool inRequestAfter;
  } cases[] = {
      {"two requests on one connection",
       "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", true, false},
      {"a chunked body with extensions and a trailer",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nabcd\r\n2\r\nef\r\n0\r\nT: v\r\n\r\n", true, false},
      {"a request still arriving", "GET / HTTP/1.1\r\nHost: x\r\n", true, true},
      {"too many header lines", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n", false, true},
      {"too large a header", "GET / HTTP/1.1\r\nA: " + std::string(400, 'a') + "\r\n", false, true},
      {"chunks beyond the body limit",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345678\r\n8\r\n", false, true},
      {"a malformed chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, true},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", false, true},
      // A declared length over the limit is the library's to refuse with 413.
      {"a large declared length", "POST / HTTP/1.1\r\nContent-Length: 99\r\n\r\n", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFraming whole(Small());
    EXPECT_EQ(whole.Feed(c.bytes.data(), c.bytes.size()), c.accepted);
    RequestFraming slow(Small());
    EXPECT_EQ(FeedSlowly(slow, c.bytes), c.accepted);
    EXPECT_EQ(slow.InRequest(), c.inRequestAfter);
    EXPECT_EQ(slow.Violation().empty(), c.accepted);
  }
}

TEST(AbuseGuards, FailedLoginsBlockAnAddressForAWhile)
{
  LoginThrottle throttle(3, std::chrono::seconds(60), std::chrono::seconds(60));
  const auto t0 = LoginThrottle::Clock::now();
  EXPECT_FALSE(throttle.Failed("10.0.0.1", t0));
  EXPECT_FALSE(throttle.Failed("10.0.0.1", t0 + std::chrono::seconds(1)));
  // Failures that lie more than a minute apart do not add up.
  EXPECT_FALSE(throttle.Failed("10.0.0.1", t0 + std::chrono::seconds(70)));
  EXPECT_EQ(throttle.BlockedFor("10.0.0.1", t0 + std::chrono::seconds(70)), 0);
  EXPECT_FALSE(throttle.Failed("10.0.0.1", t0 + std::chrono::seconds(71)));
  EXPECT_TRUE(throttle.Failed("10.0.0.1", t0 + std::chrono::seconds(72)));
  EXPECT_GT(throttle.BlockedFor("10.0.0.1", t0 + std::chrono::seconds(73)), 50);
  EXPECT_EQ(throttle.BlockedFor("10.0.0.2", t0 + std::chrono::seconds(73)), 0);
  EXPECT_EQ(throttle.BlockedFor("10.0.0.1", t0 + std::chrono::seconds(133)), 0);
}

TEST(AbuseGuards, SequenceNumbersPerSessionAndMinute)
{
  SequenceQuota quota(100);
  const auto t0 = SequenceQuota::Clock::now();
  EXPECT_TRUE(quota.Take(1, 60, t0));
  EXPECT_FALSE(quota.Take(1, 41, t0 + std::chrono::seconds(10)));
  EXPECT_TRUE(quota.Take(1, 40, t0 + std::chrono::seconds(10)));
  EXPECT_TRUE(quota.Take(2, 100, t0 + std::chrono::seconds(10)));
  EXPECT_TRUE(quota.Take(1, 60, t0 + std::chrono::seconds(61)));
}

}  // namespace
