#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "request_limits.h"

namespace {

using appserver::RequestFraming;
using appserver::RequestLimits;

RequestLimits Small()
{
  RequestLimits limits;
  limits.maxHeaderLines = 5;
  limits.maxHeaderBytes = 300;
  limits.maxBodyBytes = 400;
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

std::string Repeat(const std::string& part, int times)
{
  std::string all;
  for (int i = 0; i < times; ++i)
    all += part;
  return all;
}

TEST(RequestFraming, FollowsRequestsThroughBodiesAndChunks)
{
  const std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* name;
    std::string bytes;
    int status;  // 0: accepted
    bool inRequestAfter;
  } cases[] = {
      {"two requests on one connection",
       "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", 0, false},
      {"a chunked body with extensions and a trailer", chunked + "4;x=y\r\nabcd\r\n2\r\nef\r\n0\r\nT: v\r\n\r\n", 0,
       false},
      {"a request still arriving", "GET / HTTP/1.1\r\nHost: x\r\n", 0, true},
      {"too many header lines", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n", 431, true},
      {"too large a header", "GET / HTTP/1.1\r\nA: " + std::string(400, 'a') + "\r\n", 431, true},
      {"chunks beyond the body limit", chunked + "100\r\n" + std::string(256, 'a') + "\r\n100\r\n", 413, true},
      // Ten bytes of data, but the size lines bring the rest.
      {"chunk size lines beyond the body limit", chunked + Repeat("1;" + std::string(40, 'e') + "\r\nA\r\n", 10), 413,
       true},
      // 90 bytes of data and 450 of framing: the line end after each
      // chunk's data brings the framing past its bound (as large as the
      // body's, apart from it).
      {"one-byte chunks whose line ends pass the body limit", chunked + Repeat("1\r\na\r\n", 90), 413, true},
      // A body of exactly the limit is taken in chunks as by its length;
      // one byte more is not.
      {"a chunked body of exactly the limit", chunked + "190\r\n" + std::string(400, 'a') + "\r\n0\r\n\r\n", 0,
       false},
      {"a chunked body of exactly the limit in pieces",
       chunked + "c8\r\n" + std::string(200, 'a') + "\r\nc8\r\n" + std::string(200, 'a') + "\r\n0\r\n\r\n", 0, false},
      {"a chunked body one byte over the limit", chunked + "191\r\n", 413, true},
      {"a chunk extension over its cap", chunked + "1;" + std::string(300, 'e'), 400, true},
      {"a trailer beyond the limits", chunked + "0\r\nT: " + std::string(500, 'v'), 431, true},
      {"a malformed chunk size", chunked + "zz\r\n", 400, true},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400, true},
      {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 40\r\n\r\n", 400, true},
      {"the same length twice", "POST / HTTP/1.1\r\nContent-Length: 4\r\ncontent-length: 4\r\n\r\nbody", 0, false},
      // A declared length over the limit is the stage's to refuse with 413.
      {"a large declared length", "POST / HTTP/1.1\r\nContent-Length: 999\r\n\r\n", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFraming whole(Small());
    EXPECT_EQ(whole.Feed(c.bytes.data(), c.bytes.size()), c.status == 0);
    EXPECT_EQ(whole.Status(), c.status);
    RequestFraming slow(Small());
    EXPECT_EQ(FeedSlowly(slow, c.bytes), c.status == 0);
    EXPECT_EQ(slow.InRequest(), c.inRequestAfter);
    EXPECT_EQ(slow.Violation().empty(), c.status == 0);
    EXPECT_EQ(slow.Status(), c.status);
  }
  // The framing of a chunked body counts toward the anonymous limit too.
  RequestLimits anonymous;
  anonymous.maxAnonymousBodyBytes = 100;
  anonymous.hasSession = [](const auto&) { return false; };
  RequestFraming framing(anonymous);
  const std::string lines = chunked + Repeat("1;" + std::string(40, 'e') + "\r\nA\r\n", 3);
  EXPECT_FALSE(framing.Feed(lines.data(), lines.size()));
  EXPECT_TRUE(framing.AnonymousBodyRefused());
  EXPECT_EQ(framing.Status(), 413);
}

}  // namespace
