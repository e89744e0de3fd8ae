#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "abuse_guards.h"
#include "request_limits.h"

namespace {

using appserver::LoginGuard;
using appserver::LoginGuardOptions;
using appserver::RequestFraming;
using appserver::RequestLimits;
using appserver::SequenceQuota;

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
      // 80 bytes of data and 240 of size lines: the line end after each
      // chunk's data brings the rest.
      {"one-byte chunks whose line ends pass the body limit", chunked + Repeat("1\r\na\r\n", 80), 413, true},
      {"a chunk extension over its cap", chunked + "1;" + std::string(300, 'e'), 400, true},
      {"a trailer beyond the limits", chunked + "0\r\nT: " + std::string(500, 'v'), 431, true},
      {"a malformed chunk size", chunked + "zz\r\n", 400, true},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400, true},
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

// Login attempts are booked before the check, per operator code and per
// address; an operator's failures slow down and then stop its checks, an
// address's failures only slow its answers down.
TEST(AbuseGuards, LoginsAreCountedPerOperatorAndPerAddressBeforeTheCheck)
{
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const auto t0 = LoginGuard::Clock::now();
  const auto address = [](int i) { return "127.0." + std::to_string(2 + i % 200) + ".1"; };  // of networks of their own
  {
    // One operator from rotating addresses: five checks in a row, then a
    // delay that doubles from a second, counted from the last attempt.
    LoginGuard guard{LoginGuardOptions{}};
    for (int i = 0; i < 5; ++i) {
      const auto t = guard.Admit("000002", address(i), t0);
      ASSERT_TRUE(t.admitted) << i;
      guard.Failed(t, t0);
    }
    const auto early = guard.Admit("000002", address(5), t0 + milliseconds(900));
    EXPECT_FALSE(early.admitted);
    EXPECT_EQ(early.retryAfterSeconds, 1);
    EXPECT_TRUE(guard.Admit("000003", address(5), t0 + milliseconds(900)).admitted);  // another operator
    auto t = guard.Admit("000002", address(6), t0 + seconds(1));
    ASSERT_TRUE(t.admitted);
    guard.Failed(t, t0 + seconds(1));
    EXPECT_FALSE(guard.Admit("000002", address(7), t0 + milliseconds(2900)).admitted);
    EXPECT_TRUE(guard.Admit("000002", address(7), t0 + seconds(3)).admitted);
  }
  {
    // Attempts sent at once are booked as they arrive: of 64 wrong ones of
    // one operator from rotating addresses, five are checked.
    LoginGuard guard{LoginGuardOptions{}};
    int admitted = 0;
    for (int i = 0; i < 64; ++i)
      admitted += guard.Admit("000002", address(i), t0).admitted;
    EXPECT_EQ(admitted, 5);
  }
  {
    // The caps per minute and per hour, with the delay out of the way; a
    // good login takes its booking back.
    LoginGuardOptions options;
    options.accountFreeFailures = 1000;
    LoginGuard guard{options};
    auto good = guard.Admit("000002", address(0), t0);
    guard.Succeeded(good);
    for (int i = 0; i < 20; ++i)
      guard.Failed(guard.Admit("000002", address(i), t0 + seconds(i)), t0 + seconds(i));
    const auto capped = guard.Admit("000002", address(21), t0 + seconds(30));
    EXPECT_FALSE(capped.admitted);
    EXPECT_EQ(capped.retryAfterSeconds, 31);
    int checked = 20;
    for (int minute = 1; minute < 10; ++minute)
      for (int i = 0; i < 25; ++i)
        if (const auto t = guard.Admit("000002", address(i), t0 + seconds(60 * minute + i)); t.admitted) {
          ++checked;
          guard.Failed(t, t0 + seconds(60 * minute + i));
        }
    EXPECT_EQ(checked, 100);  // at most 100 failures within the hour
    EXPECT_FALSE(guard.Admit("000002", address(0), t0 + seconds(3599)).admitted);
    EXPECT_TRUE(guard.Admit("000002", address(0), t0 + seconds(3601)).admitted);
  }
  {
    // One address's guesses: at most four checked at once, and past ten
    // failures (attempts in flight among them) each must come a delay
    // doubling from 250 ms after the address's last attempt; refused at once
    // with the seconds to wait.
    const std::string peer = "10.0.0.1";
    LoginGuard guard{LoginGuardOptions{}};
    std::vector<LoginGuard::Ticket> atOnce;
    LoginGuard::Ticket refused;
    for (int i = 0; i < 64; ++i)
      if (auto t = guard.Admit("9" + std::to_string(i), peer, t0); t.admitted)
        atOnce.push_back(t);
      else
        refused = t;
    EXPECT_EQ(atOnce.size(), 4u);
    EXPECT_EQ(refused.retryAfterSeconds, 1);
    for (const auto& t : atOnce)
      guard.Failed(t, t0);
    for (int i = 0; i < 6; ++i) {
      const auto t = guard.Admit("8" + std::to_string(i), peer, t0);
      ASSERT_TRUE(t.admitted) << i;
      guard.Failed(t, t0);
    }
    const auto early = guard.Admit("7", peer, t0 + milliseconds(249));
    EXPECT_FALSE(early.admitted);
    EXPECT_EQ(early.retryAfterSeconds, 1);
    const auto eleventh = guard.Admit("7", peer, t0 + milliseconds(250));
    ASSERT_TRUE(eleventh.admitted);
    // In flight it counts as a failure already: the next waits 500 ms.
    EXPECT_FALSE(guard.Admit("6", peer, t0 + milliseconds(700)).admitted);
    guard.Failed(eleventh, t0 + milliseconds(300));
    EXPECT_FALSE(guard.Admit("6", peer, t0 + milliseconds(799)).admitted);
    ASSERT_TRUE(guard.Admit("6", peer, t0 + milliseconds(800)).admitted);
    EXPECT_TRUE(guard.Admit("6", "10.0.0.2", t0 + milliseconds(800)).admitted);  // another address
    // Many failures later the delay stays at 15 s.
    for (int i = 0; i < 20; ++i) {
      const auto at = t0 + seconds(20 * (i + 1));
      const auto t = guard.Admit("5" + std::to_string(i), peer, at);
      ASSERT_TRUE(t.admitted) << i;
      guard.Failed(t, at);
    }
    EXPECT_EQ(guard.Admit("4", peer, t0 + seconds(400)).retryAfterSeconds, 16);
    EXPECT_TRUE(guard.Admit("4", peer, t0 + seconds(415)).admitted);
    // Failures older than ten minutes are forgotten.
    EXPECT_TRUE(guard.Admit("3", peer, t0 + seconds(1100)).admitted);
  }
  {
    // Guesses of all addresses together: at most eight hashed at once.
    LoginGuard guard{LoginGuardOptions{}};
    const auto known = guard.Admit("000003", "10.0.0.9", t0);
    guard.Succeeded(known, t0);
    std::vector<LoginGuard::Ticket> atOnce;
    for (int i = 0; i < 20; ++i)
      if (auto t = guard.Admit("9" + std::to_string(i), "10.1." + std::to_string(i) + ".1", t0); t.admitted)
        atOnce.push_back(t);
    EXPECT_EQ(atOnce.size(), 8u);
    EXPECT_TRUE(guard.Admit("000003", "10.0.0.9", t0).admitted);  // known there: not counted
    guard.Failed(atOnce.back(), t0);
    EXPECT_TRUE(guard.Admit("8", "10.0.2.1", t0).admitted);
    EXPECT_FALSE(guard.Admit("7", "10.0.2.2", t0).admitted);
  }
  {
    // An operator that logged in from an address is no guess of that
    // address: neither the cap nor the delay of the address's guesses holds
    // it, only its own limits. Elsewhere it is counted as any code.
    const std::string peer = "10.0.0.1";
    LoginGuard guard{LoginGuardOptions{}};
    const auto first = guard.Admit("000003", peer, t0);
    ASSERT_TRUE(first.admitted);
    guard.Succeeded(first, t0);
    std::vector<LoginGuard::Ticket> guesses;
    for (int i = 0; i < 4; ++i)
      guesses.push_back(guard.Admit("9" + std::to_string(i), peer, t0));
    EXPECT_FALSE(guard.Admit("000002", peer, t0).admitted);  // not known here: capped
    auto known = guard.Admit("000003", peer, t0);
    ASSERT_TRUE(known.admitted);
    guard.Succeeded(known, t0);
    for (const auto& t : guesses)
      guard.Failed(t, t0);
    for (int i = 0; i < 20; ++i)
      guard.Failed(guard.Admit("8" + std::to_string(i), peer, t0 + seconds(20 * i)), t0 + seconds(20 * i));
    const auto later = t0 + seconds(381);  // the last failure came at 380 s
    EXPECT_FALSE(guard.Admit("000002", peer, later).admitted);
    known = guard.Admit("000003", peer, later);
    ASSERT_TRUE(known.admitted);
    guard.Failed(known, later);
    EXPECT_TRUE(guard.Admit("000003", "10.0.1.2", later).admitted);  // another network
    for (int i = 0; i < 3; ++i)
      guard.Failed(guard.Admit("000003", peer, later), later);
    EXPECT_FALSE(guard.Admit("000003", peer, later).admitted);  // five in a row: its own delay
    // Remembered for thirty days.
    EXPECT_FALSE(guard.Admit("000003", peer, t0 + std::chrono::hours(24 * 30) + seconds(1)).knownGood);
  }
}

TEST(AbuseGuards, AddressesAreCountedWithTheirNetwork)
{
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.7.33", "192.168.7.0/24"},
      {"::ffff:192.168.7.33", "192.168.7.0/24"},
      {"2001:db8:1:2:aa:bb:cc:dd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& [address, prefix] : cases)
    EXPECT_EQ(appserver::AddressPrefix(address), prefix) << address;
}

// A network full of fresh addresses is one guesser: its failures and its
// checks in flight are counted together whatever address they came from.
TEST(AbuseGuards, ANetworkOfFreshAddressesIsHeldAsOneAddressIs)
{
  using std::chrono::milliseconds;
  const auto t0 = LoginGuard::Clock::now();
  const auto fresh = [](const std::string& network, int i) { return network + std::to_string(i); };
  for (const std::string network : {"10.2.0.", "2001:db8:0:7::"}) {
    SCOPED_TRACE(network);
    {
      LoginGuard guard{LoginGuardOptions{}};
      int atOnce = 0;
      for (int i = 1; i < 64; ++i)
        atOnce += guard.Admit("9" + std::to_string(i), fresh(network, i), t0).admitted;
      EXPECT_EQ(atOnce, 4);
    }
    LoginGuard guard{LoginGuardOptions{}};
    int checked = 0;
    for (int i = 1; i < 64; ++i)
      if (const auto t = guard.Admit("9" + std::to_string(i), fresh(network, i), t0); t.admitted) {
        ++checked;
        guard.Failed(t, t0);
      }
    EXPECT_EQ(checked, 20);  // then each waits a delay doubling from 250 ms after the network's last
    const auto early = guard.Admit("8", fresh(network, 100), t0 + milliseconds(249));
    EXPECT_FALSE(early.admitted);
    EXPECT_EQ(early.reason, "too many failed logins from this network");
    EXPECT_TRUE(guard.Admit("8", fresh(network, 100), t0 + milliseconds(250)).admitted);
    EXPECT_TRUE(guard.Admit("8", network == "10.2.0." ? "10.2.1.1" : "2001:db8:0:8::1", t0).admitted);
  }
}

// Of the checks at once over all addresses some are kept for networks that
// have not failed: networks under suspicion, however many, share the rest.
TEST(AbuseGuards, ANetworkThatHasNotFailedGetsATurnWhileOthersFlood)
{
  const auto t0 = LoginGuard::Clock::now();
  LoginGuard guard{LoginGuardOptions{}};
  // Twelve networks fail once each, then all try again at once.
  for (int n = 0; n < 12; ++n)
    guard.Failed(guard.Admit("9" + std::to_string(n), "10.5." + std::to_string(n) + ".1", t0), t0);
  int suspects = 0;
  for (int round = 0; round < 4; ++round)
    for (int n = 0; n < 12; ++n)
      suspects += guard.Admit("8" + std::to_string(round * 100 + n),
                              "10.5." + std::to_string(n) + "." + std::to_string(round + 2), t0)
                      .admitted;
  EXPECT_EQ(suspects, 6);
  // A login of a network with no failure gets one of the two turns left ...
  const auto clean = guard.Admit("000003", "10.6.0.1", t0);
  EXPECT_TRUE(clean.admitted);
  EXPECT_FALSE(clean.suspect);
  // ... and when it ended, a new address of a failed network cannot take it.
  guard.Succeeded(clean, t0);
  EXPECT_FALSE(guard.Admit("7", "10.5.0.200", t0).admitted);
  EXPECT_TRUE(guard.Admit("7", "10.7.0.200", t0).admitted);
}

// A wrong password of an operator known at an address is no guess of the
// address's, but it is a failure from there: it counts toward the address's
// and the network's failures that hold the other attempts.
TEST(AbuseGuards, AKnownOperatorsFailuresCountForItsAddressAndNetwork)
{
  using std::chrono::milliseconds;
  const auto t0 = LoginGuard::Clock::now();
  LoginGuardOptions options;
  options.accountFreeFailures = 1000;
  LoginGuard guard{options};
  const std::string peer = "10.4.0.1";
  guard.Succeeded(guard.Admit("000003", peer, t0), t0);
  for (int i = 0; i < 10; ++i) {
    const auto t = guard.Admit("000003", peer, t0);
    ASSERT_TRUE(t.knownGood) << i;
    guard.Failed(t, t0);
  }
  const auto at = t0 + milliseconds(100);
  EXPECT_EQ(guard.Admit("9", peer, at).reason, "too many failed logins from this address");
  EXPECT_TRUE(guard.Admit("9", "10.4.0.2", at).admitted);  // the network has 11 of its 20 (one in flight)
  for (int i = 0; i < 9; ++i)
    guard.Failed(guard.Admit("000003", peer, at), at);
  EXPECT_EQ(guard.Admit("8", "10.4.0.3", at).reason, "too many failed logins from this network");
  EXPECT_TRUE(guard.Admit("000003", peer, at).admitted);  // still known there
}

// Pairs kept from before a restart are known again for the rest of their
// thirty days: the address's guesses in flight do not hold them.
TEST(AbuseGuards, RememberedPairsPassTheirAddressesLimits)
{
  const auto t0 = LoginGuard::Clock::now();
  const auto day = std::chrono::hours(24);
  LoginGuard guard{LoginGuardOptions{}};
  const std::string peer = "10.8.0.1";
  guard.Remember(peer, "000003", t0 - 29 * day, t0);
  guard.Remember(peer, "000004", t0 - 31 * day, t0);
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(guard.Admit("9" + std::to_string(i), peer, t0).admitted);
  EXPECT_TRUE(guard.Admit("000003", peer, t0).knownGood);
  EXPECT_FALSE(guard.Admit("000004", peer, t0).admitted);
  EXPECT_FALSE(guard.Admit("000003", "10.8.1.1", t0).knownGood);  // known at that address only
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
