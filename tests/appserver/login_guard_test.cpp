#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "abuse_guards.h"
#include "operator_passwords.h"
#include "server.h"
#include "support/timing.h"

namespace {

using appserver::LoginGuard;
using appserver::LoginGuardOptions;
using appserver::SequenceQuota;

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
    // one operator from rotating addresses, five are checked (the bucket of
    // new networks made wide enough).
    LoginGuardOptions options;
    options.prefixAtOnce = 8;
    LoginGuard guard{options};
    int admitted = 0;
    for (int i = 0; i < 64; ++i)
      admitted += guard.Admit("000002", address(i), t0).admitted;
    EXPECT_EQ(admitted, 5);
  }
  {
    // The caps per minute and per hour, with the delays out of the way (the
    // operator's, and that of the new networks' bucket); a good login takes
    // its booking back.
    LoginGuardOptions options;
    options.accountFreeFailures = 1000;
    options.prefixFreeFailures = 1000;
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
    // (Of a network never seen: the refusal's hold is its whole wait.)
    EXPECT_EQ(refused.hold, milliseconds(1000));
    EXPECT_EQ(refused.retryAfterSeconds, 0);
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
    // Guesses of all addresses together: at most eight hashed at once, the
    // operators known at their address not counted. Twenty networks that
    // failed once take four, two clean ones two, a new network's first
    // attempt one and a new network coming back after its refusal the last.
    LoginGuard guard{LoginGuardOptions{}};
    guard.Succeeded(guard.Admit("000003", "10.0.0.9", t0), t0);
    guard.Succeeded(guard.Admit("000004", "10.0.1.9", t0), t0);
    for (int i = 0; i < 20; ++i)
      guard.Failed(guard.Admit("9" + std::to_string(i), "10.1." + std::to_string(i) + ".1", t0), t0);
    std::vector<LoginGuard::Ticket> atOnce;
    for (int i = 0; i < 20; ++i)
      if (auto t = guard.Admit("9" + std::to_string(i), "10.1." + std::to_string(i) + ".2", t0); t.admitted)
        atOnce.push_back(t);
    EXPECT_EQ(atOnce.size(), 4u);
    for (int i = 0; i < 4; ++i)
      if (auto t = guard.Admit("8" + std::to_string(i), "10.0." + std::to_string(i % 2) + "." + std::to_string(20 + i), t0);
          t.admitted)
        atOnce.push_back(t);
    EXPECT_EQ(atOnce.size(), 6u);
    // (The bucket of new networks has the first twenty failures: its next
    // check comes 250 ms after them.)
    const auto soon = t0 + std::chrono::milliseconds(250);
    EXPECT_TRUE(guard.Admit("7", "10.2.0.1", soon).admitted);
    EXPECT_FALSE(guard.Admit("7", "10.2.1.1", soon).admitted);
    const auto later = soon + seconds(1);
    EXPECT_TRUE(guard.Admit("7", "10.2.1.1", later).admitted);
    EXPECT_FALSE(guard.Admit("6", "10.0.0.30", later).admitted);  // eight in flight
    EXPECT_TRUE(guard.Admit("000003", "10.0.0.9", later).admitted);  // known there: not counted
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

// Of the checks at once over all addresses some are kept for clean networks
// (a good login came from them): networks under suspicion, however many,
// share the rest, and so do networks never seen.
TEST(AbuseGuards, ACleanNetworkGetsATurnWhileOthersFlood)
{
  const auto t0 = LoginGuard::Clock::now();
  const auto t1 = t0 + std::chrono::seconds(1);
  LoginGuard guard{LoginGuardOptions{}};
  guard.Succeeded(guard.Admit("000004", "10.6.0.9", t0), t0);  // 10.6.0.0/24 is clean
  // Twelve networks fail once each, then all try again at once: warmed by
  // their failures, they take four turns and no more.
  for (int n = 0; n < 12; ++n)
    guard.Failed(guard.Admit("9" + std::to_string(n), "10.5." + std::to_string(n) + ".1", t0), t0);
  int warmed = 0;
  for (int round = 0; round < 4; ++round)
    for (int n = 0; n < 12; ++n)
      warmed += guard.Admit("8" + std::to_string(round * 100 + n),
                            "10.5." + std::to_string(n) + "." + std::to_string(round + 2), t0)
                    .admitted;
  EXPECT_EQ(warmed, 4);
  // A network never seen gets one of the two turns kept for new ones, a
  // second one's first attempt not: the last is kept for those coming back.
  const auto first = guard.Admit("7", "10.7.0.1", t0);
  EXPECT_TRUE(first.admitted && first.fresh && !first.returning);
  EXPECT_FALSE(guard.Admit("7", "10.7.1.1", t0).admitted);
  // A login of the clean network gets one ...
  const auto clean = guard.Admit("000003", "10.6.0.1", t0);
  EXPECT_TRUE(clean.admitted);
  EXPECT_FALSE(clean.suspect);
  // ... and when it ended, neither a new address of a warmed network nor a
  // new network's first attempt can take it; the clean network can, and the
  // new network refused, coming back, takes the last turn of the new ones.
  guard.Succeeded(clean, t0);
  EXPECT_FALSE(guard.Admit("7", "10.5.0.200", t1).admitted);
  EXPECT_FALSE(guard.Admit("7", "10.7.2.200", t1).admitted);
  const auto back = guard.Admit("7", "10.7.1.1", t1);
  EXPECT_TRUE(back.admitted && back.fresh && back.returning);
  EXPECT_TRUE(guard.Admit("7", "10.6.0.200", t1).admitted);
  // Clean for thirty days after its last good login.
  LoginGuard month{LoginGuardOptions{}};
  month.Succeeded(month.Admit("000003", "10.6.0.1", t0), t0);
  const auto days30 = t0 + std::chrono::hours(24 * 30);
  EXPECT_FALSE(month.Admit("6", "10.6.0.2", days30 - std::chrono::seconds(1)).fresh);
  EXPECT_TRUE(month.Admit("6", "10.6.0.3", days30 + std::chrono::seconds(1)).fresh);
}

// A new office's password login gets in at its second try, coming back as
// its refusal says, whatever a guesser holds: one spraying a fresh network
// for every guess (the bucket of new networks full and past its delay), or
// one whose networks are warmed by failures or made clean by one
// operator's password (that operator's newest twenty networks only).
TEST(AbuseGuards, ANewNetworkComesBackAndGetsInUnderAGuesser)
{
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const auto t0 = LoginGuard::Clock::now();
  struct Guesser {
    const char* name;
    bool fresh, warmed;
  };
  for (const Guesser& guesser : {Guesser{"fresh", true, false}, Guesser{"warmed", false, true},
                                 Guesser{"both", true, true}}) {
    SCOPED_TRACE(guesser.name);
    LoginGuard guard{LoginGuardOptions{}};
    int next = 0;
    const auto network = [&next] {
      ++next;
      return "10." + std::to_string(100 + next / 250) + "." + std::to_string(next % 250) + ".1";
    };
    int codes = 0;  // a new code for every guess: no operator's limits hold it
    const auto code = [&codes] { return "G" + std::to_string(++codes); };
    auto at = t0;
    std::vector<std::string> warmed;
    if (guesser.warmed) {
      // 200 networks made clean by the guesser's own password.
      for (int i = 0; i < 200; ++i) {
        warmed.push_back(network());
        at += milliseconds(250);
        const auto t = guard.Admit("000009", warmed.back(), at);
        ASSERT_TRUE(t.admitted) << i;
        guard.Succeeded(t, at);
      }
      // Its twenty newest stay clean; each fails a guess and is warmed.
      int clean = 0;
      for (const auto& from : warmed) {
        const auto t = guard.Admit(code(), from.substr(0, from.size() - 1) + "2", at);
        clean += !t.suspect;
        guard.Failed(t, at);
      }
      EXPECT_EQ(clean, 20);
    }
    if (guesser.fresh) {
      // The bucket at its longest delay: 15 s after each of 40 failures.
      for (int i = 0; i < 40; ++i) {
        at += seconds(16);
        const auto t = guard.Admit(code(), network(), at);
        ASSERT_TRUE(t.admitted) << i;
        guard.Failed(t, at);
      }
    }
    // Whatever turns the guesser can take, it holds.
    for (const auto& from : warmed)
      for (int i = 3; i < 8; ++i)
        guard.Admit(code(), from.substr(0, from.size() - 1) + std::to_string(i), at);
    for (int i = 0; i < 64; ++i)
      guard.Admit(code(), network(), at);
    const auto first = guard.Admit("000003", "10.250.0.7", at + milliseconds(10));
    if (!first.admitted) {
      EXPECT_EQ(first.hold, milliseconds(1000));
      EXPECT_EQ(first.retryAfterSeconds, 0);
      // More first attempts while it waits take nothing from it.
      for (int i = 0; i < 64; ++i)
        guard.Admit(code(), network(), at + milliseconds(500));
      const auto again = guard.Admit("000003", "10.250.0.7", at + milliseconds(1010));
      EXPECT_TRUE(again.admitted && again.returning) << again.reason;
    }
  }
}

// Networks never seen share one bucket, held as one network is: a guesser
// taking a fresh network for every guess gets four checks at once and,
// past twenty failures, the growing delay. A network the bucket refused may
// come back when its refusal's hold (a second) is over, and the refusal asks
// for no wait beyond it: coming back as soon as it is answered, it takes the
// turn the bucket's first attempts leave, while coming back sooner (another
// connection) it is a first attempt again. A clean network's login and a
// known pair get in whatever the bucket holds.
TEST(AbuseGuards, NetworksNeverSeenShareOneBucket)
{
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const auto t0 = LoginGuard::Clock::now();
  int next = 0;
  const auto freshNetwork = [&next] {
    ++next;
    return "10." + std::to_string(100 + next / 250) + "." + std::to_string(next % 250) + ".1";
  };
  LoginGuard guard{LoginGuardOptions{}};
  guard.Succeeded(guard.Admit("000003", "10.9.0.1", t0), t0);  // 10.9.0.0/24 is clean, 000003 known at .1
  std::vector<LoginGuard::Ticket> held;
  for (int i = 0; i < 64; ++i)
    if (auto t = guard.Admit("9" + std::to_string(i), freshNetwork(), t0); t.admitted)
      held.push_back(t);
  ASSERT_EQ(held.size(), 4u);
  for (const auto& t : held)
    EXPECT_TRUE(t.fresh && t.suspect);
  // The operator from a fresh address: refused while the bucket is full,
  // the refusal held a second and then no further wait asked ...
  const std::string newcomer = "10.200.0.7";
  const auto first = guard.Admit("000005", newcomer, t0 + milliseconds(10));
  EXPECT_FALSE(first.admitted);
  EXPECT_EQ(first.hold, milliseconds(1000));
  EXPECT_EQ(first.retryAfterSeconds, 0);
  EXPECT_EQ(first.reason, "too many password checks at once from new networks");
  for (int i = 0; i < 64; ++i)
    EXPECT_FALSE(guard.Admit("8" + std::to_string(i), freshNetwork(), t0 + milliseconds(500)).admitted);
  // ... another address of its network while that refusal is held is still
  // the bucket's, answered when the first is (its wait not begun again) ...
  const auto sooner = guard.Admit("000005", "10.200.0.8", t0 + milliseconds(600));
  EXPECT_FALSE(sooner.admitted);
  EXPECT_TRUE(sooner.fresh);
  EXPECT_EQ(sooner.hold, milliseconds(410));
  EXPECT_FALSE(guard.Admit("000005", newcomer, t0 + milliseconds(1009)).admitted);
  // ... and as soon as the first is answered it is in, still the bucket's,
  // in the turn its first attempts leave.
  const auto again = guard.Admit("000005", newcomer, t0 + milliseconds(1010));
  ASSERT_TRUE(again.admitted);
  EXPECT_TRUE(again.fresh && again.returning);
  guard.Succeeded(again, t0 + seconds(1));
  // Another address of the clean network, and the known pair.
  const auto office = guard.Admit("000006", "10.9.0.77", t0 + seconds(1));
  ASSERT_TRUE(office.admitted);
  EXPECT_FALSE(office.suspect);
  EXPECT_TRUE(guard.Admit("000003", "10.9.0.1", t0 + seconds(1)).knownGood);
  // The bucket's failures: twenty come free, then each waits a delay
  // doubling from 250 ms after the bucket's last.
  for (const auto& t : held)
    guard.Failed(t, t0 + seconds(2));
  int checked = 4;
  for (int i = 0; i < 40; ++i)
    if (const auto t = guard.Admit("7" + std::to_string(i), freshNetwork(), t0 + seconds(2)); t.admitted) {
      ++checked;
      guard.Failed(t, t0 + seconds(2));
    }
  EXPECT_EQ(checked, 20);
  const auto delayed = guard.Admit("6", freshNetwork(), t0 + seconds(2) + milliseconds(249));
  EXPECT_EQ(delayed.reason, "too many failed logins from new networks");
  EXPECT_EQ(delayed.hold, milliseconds(1000));
  EXPECT_TRUE(guard.Admit("6", freshNetwork(), t0 + seconds(2) + milliseconds(250)).admitted);
}

// The networks the bucket refused are remembered for the window and at
// most seenMax of them, the newest.
TEST(AbuseGuards, TheNetworksSeenAreBounded)
{
  using std::chrono::seconds;
  const auto t0 = LoginGuard::Clock::now();
  LoginGuardOptions options;
  options.seenMax = 10;
  LoginGuard guard{options};
  std::vector<LoginGuard::Ticket> held;
  for (int i = 0; i < 4; ++i)
    held.push_back(guard.Admit("9", "10.1." + std::to_string(i) + ".1", t0));
  for (int i = 0; i < 20; ++i)
    EXPECT_FALSE(guard.Admit("8", "10.2." + std::to_string(i) + ".1", t0).admitted);
  const auto later = t0 + seconds(1);  // the refusals' hold over
  const auto seen = guard.Admit("7", "10.2.19.1", later);
  EXPECT_TRUE(seen.admitted);
  EXPECT_TRUE(seen.returning);
  EXPECT_FALSE(guard.Admit("7", "10.2.0.1", later).admitted);  // forgotten: the bucket's again
  EXPECT_FALSE(guard.Admit("7", "10.2.18.1", later + seconds(601)).admitted);  // past the window
}

// A network comes back once after its first refusal: within ten seconds
// it takes one of the turns kept for those coming back (two), later it is a
// first attempt again, and refusals after the first within the window
// give it no new return, so a guesser reusing its networks comes back
// with each of them once.
TEST(AbuseGuards, ANetworkComesBackOnceAfterItsFirstRefusal)
{
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const auto t0 = LoginGuard::Clock::now();
  LoginGuard guard{LoginGuardOptions{}};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(guard.Admit("9" + std::to_string(i), "10.1." + std::to_string(i) + ".1", t0).admitted);
  for (const char* from : {"10.2.0.1", "10.2.1.1", "10.2.2.1"})
    EXPECT_EQ(guard.Admit("8", from, t0).hold, milliseconds(1000)) << from;
  const auto back = t0 + seconds(1);
  const auto a = guard.Admit("7a", "10.2.0.1", back);
  const auto b = guard.Admit("7b", "10.2.1.1", back);
  EXPECT_TRUE(a.admitted && a.returning && b.admitted && b.returning);
  const auto c = guard.Admit("7c", "10.2.2.1", back);
  EXPECT_FALSE(c.admitted);
  EXPECT_EQ(c.hold, milliseconds(0));
  EXPECT_EQ(c.retryAfterSeconds, 1);
  guard.Failed(a, back);
  guard.Failed(b, back);
  // Past ten seconds: a first attempt, refused by the full bucket, and that
  // refusal brings no return.
  const auto late = guard.Admit("7c", "10.2.2.1", t0 + seconds(12));
  EXPECT_FALSE(late.admitted);
  EXPECT_FALSE(late.returning);
  EXPECT_FALSE(guard.Admit("7c", "10.2.2.1", t0 + seconds(14)).admitted);
}

// One operator's pairs never push out another's: each keeps its newest
// knownPerOperator, and past knownGoodMax in all a new pair of an operator
// with none to give up is not noted.
TEST(AbuseGuards, KnownPairsAreCappedPerOperator)
{
  using std::chrono::seconds;
  const auto t0 = LoginGuard::Clock::now();
  LoginGuardOptions options;
  options.knownGoodMax = 30;
  LoginGuard guard{options};
  guard.Remember("10.3.0.1", "000002", t0 - std::chrono::hours(24 * 7), t0);  // a week old
  for (int i = 0; i < 5; ++i)
    guard.Remember("10.3.1." + std::to_string(i), "000004", t0, t0);
  for (int i = 0; i < 25; ++i)
    guard.Remember("10.4." + std::to_string(i) + ".1", "000003", t0 + seconds(i), t0 + seconds(i));
  const auto now = t0 + seconds(30);
  EXPECT_TRUE(guard.Known("10.3.0.1", "000002", now));
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(guard.Known("10.3.1." + std::to_string(i), "000004", now)) << i;
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(guard.Known("10.4." + std::to_string(i) + ".1", "000003", now), i >= 5) << i;
  // Full (26 + 4 of a new operator): a fifth of that one is not noted, and
  // nobody's pair went for it.
  for (int i = 0; i < 5; ++i)
    guard.Remember("10.5.0." + std::to_string(i), "000005", now, now);
  EXPECT_FALSE(guard.Known("10.5.0.4", "000005", now));
  EXPECT_TRUE(guard.Known("10.5.0.3", "000005", now));
  EXPECT_TRUE(guard.Known("10.3.0.1", "000002", now));
  // A good login through the guard is noted the same way.
  const auto t = guard.Admit("000003", "10.4.30.1", now);
  ASSERT_TRUE(t.admitted);
  guard.Succeeded(t, now);
  EXPECT_TRUE(guard.Known("10.4.30.1", "000003", now));
  EXPECT_FALSE(guard.Known("10.4.5.1", "000003", now));
  EXPECT_TRUE(guard.Known("10.3.0.1", "000002", now));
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

// An operator known at an address of a network is known in the network
// (its check runs at the workers' priority) from the other addresses of it,
// while its pair lasts; not another operator, not another network, and the
// limits of the address and network still hold it.
TEST(AbuseGuards, AnOperatorKnownAtAnAddressIsKnownInItsNetwork)
{
  const auto t0 = LoginGuard::Clock::now();
  const auto day = std::chrono::hours(24);
  LoginGuard guard{LoginGuardOptions{}};
  guard.Remember("10.8.0.1", "000003", t0 - day, t0);
  guard.Remember("2001:db8:1:2::5", "000003", t0 - day, t0);
  guard.Remember("10.9.0.1", "000003", t0 - 31 * day, t0);  // too old
  guard.Remember("10.7.0.1", "000004", t0, t0);
  const struct {
    const char* account;
    const char* peer;
    bool knownNetwork;
  } cases[] = {
      {"000003", "10.8.0.2", true},         {"000003", "::ffff:10.8.0.77", true},
      {"000003", "2001:db8:1:2::9", true},  {"000003", "2001:db8:1:3::5", false},
      {"000003", "10.8.1.2", false},        {"000003", "10.9.0.2", false},
      {"000004", "10.8.0.2", false},        {"", "10.8.0.2", false},
      {"000003", "10.7.0.2", false},
  };
  for (const auto& c : cases) {
    const auto t = guard.Admit(c.account, c.peer, t0);
    EXPECT_TRUE(t.admitted) << c.account << " " << c.peer;
    EXPECT_EQ(t.knownNetwork, c.knownNetwork) << c.account << " " << c.peer;
    guard.Succeeded(t, t0);
  }
  // Its network's limits: four checks at once from the network.
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(guard.Admit("9" + std::to_string(i), "10.8.0." + std::to_string(100 + i), t0).admitted);
  EXPECT_EQ(guard.Admit("000003", "10.8.0.50", t0).reason, "too many password checks at once from this network");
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

// The runner's check threads ("hv-check") of this process now.
int CheckThreads()
{
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += name == "hv-check";
  }
  return count;
}

// Waits, at most `seconds`, until no check thread is left; whether none is.
bool NoCheckThreadWithin(double seconds)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (CheckThreads() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return CheckThreads() == 0;
}

// A check given to the runner runs on a thread whose priority is the
// runner's steps below the process's own (the thread that made the runner;
// the lowest at most), the caller's own priority staying; as many at once
// as it has threads; its answer or what it throws reaches the caller. No
// thread is left once the checks are done, so a stop never waits for an
// idle thread at the lowest priority to be scheduled.
TEST(LowPriorityRunner, ChecksRunBelowTheProcesssPriorityAndLeaveNoThreadBehind)
{
  const TScopeDeadline deadline(600000, "checks of four runners and the waits for their threads to end");
  for (const int own : {0, 3})
    for (const int nice : {5, 19}) {
      SCOPED_TRACE("own " + std::to_string(own) + ", nice " + std::to_string(nice));
      // A thread at the process's priority `own` makes the runner (a thread
      // may lower its own priority without privilege).
      std::thread([own, nice] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), own);
        const int callerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        appserver::LowPriorityRunner runner(2, nice);
        std::atomic<int> checkNice{-100};
        EXPECT_TRUE(runner.Run([&] {
          checkNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
          return true;
        }));
        EXPECT_EQ(checkNice, std::min(19, callerNice + nice));
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), callerNice);
        EXPECT_FALSE(runner.Run([] { return false; }));
        EXPECT_THROW(runner.Run([]() -> bool { throw std::runtime_error("no"); }), std::runtime_error);
        // Two at once, each waiting for the other to start.
        std::atomic<int> started{0};
        std::atomic<bool> both{true};
        const auto meet = [&] {
          ++started;
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (started < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          both = both && started >= 2;
          return true;
        };
        std::thread other([&] { runner.Run(meet); });
        runner.Run(meet);
        other.join();
        EXPECT_TRUE(both);
        // Between checks the runner holds no thread (each ends once no
        // check waits; at the lowest priority that may take a moment).
        EXPECT_TRUE(NoCheckThreadWithin(60)) << CheckThreads() << " check threads left";
      }).join();
    }
}

// A stop answers every caller at once: the one whose check waits for a
// thread and the one whose check runs, which goes on without its caller
// (the server's stop waits for neither); a check given after the stop is
// refused, and the runner's end waits for the check that still runs. A
// runner whose callers wait past the stop fails here within a minute
// instead of hanging.
TEST(LowPriorityRunner, AStopAnswersQueuedAndRunningChecksAtOnce)
{
  const TScopeDeadline deadline(120000, "a runner's stop with a check waiting and one running");
  std::atomic<bool> release{false};
  std::atomic<bool> runningEnded{false};
  std::atomic<bool> queuedRan{false};
  std::atomic<bool> started{false};
  {
    appserver::LowPriorityRunner runner(1, 19);
    std::atomic<int> stopped{0};
    std::atomic<bool> endedBeforeItsCaller{false};
    std::thread running([&] {
      try {
        runner.Run([&] {
          started = true;
          // Held until the test lets it go (at most 30 s).
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          runningEnded = true;
          return true;
        });
      } catch (const appserver::LowPriorityRunner::CheckStopped&) {
        ++stopped;
        endedBeforeItsCaller = runningEnded.load();
      }
    });
    while (!started)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> queuedGiven{false};
    std::thread queued([&] {
      try {
        queuedGiven = true;
        runner.Run([&] { return queuedRan = true; });
      } catch (const appserver::LowPriorityRunner::CheckStopped&) {
        ++stopped;
      }
    });
    while (!queuedGiven)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // in the queue by now, most likely
    runner.Stop();
    running.join();
    queued.join();
    EXPECT_EQ(stopped, 2);
    EXPECT_FALSE(endedBeforeItsCaller);  // its caller did not wait for it
    EXPECT_FALSE(queuedRan);
    EXPECT_THROW(runner.Run([] { return true; }), appserver::LowPriorityRunner::CheckStopped);
    release = true;
  }
  EXPECT_TRUE(runningEnded);  // the runner's end waited for it
  EXPECT_TRUE(NoCheckThreadWithin(60)) << CheckThreads() << " check threads left";
}

// The password check derives its key as the library's PBKDF2 does (a table
// of passwords and rounds, an empty password and one longer than a block of
// the hash among them), and a check of a server that stops ends at once,
// against an older hash of few rounds too.
TEST(PasswordCheck, TheKeyIsTheLibrarysPbkdf2AndAStopEndsTheCheck)
{
  const auto base64 = [](const unsigned char* data, size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    out.resize(static_cast<size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size))));
    return out;
  };
  const unsigned char salt[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (const std::string& plain : {std::string(), std::string("hunter2"), std::string(100, 'p')})
    for (const int rounds : {1, 2, 257, 1000}) {
      unsigned char key[24];
      ASSERT_EQ(PKCS5_PBKDF2_HMAC(plain.data(), static_cast<int>(plain.size()), salt, sizeof salt, rounds,
                                  EVP_sha256(), sizeof key, key),
                1);
      const std::string stored =
          "pbkdf2-sha256$" + std::to_string(rounds) + "$" + base64(salt, sizeof salt) + "$" + base64(key, sizeof key);
      EXPECT_TRUE(appserver::PasswordMatches(plain, stored)) << plain.size() << " bytes, " << rounds << " rounds";
      key[0] ^= 1;
      const std::string other =
          "pbkdf2-sha256$" + std::to_string(rounds) + "$" + base64(salt, sizeof salt) + "$" + base64(key, sizeof key);
      EXPECT_FALSE(appserver::PasswordMatches(plain, other, nullptr));
    }

  const std::string stored = appserver::HashPassword("hunter2");
  std::atomic<bool> stop{false};
  TThreadCpuStopwatch whole;
  EXPECT_FALSE(appserver::PasswordMatches("wrong", stored, &stop));
  const double wholeCpu = whole.Seconds();
  stop = true;
  TThreadCpuStopwatch stopped;
  EXPECT_THROW(appserver::PasswordMatches("wrong", stored, &stop), appserver::PasswordCheckStopped);
  EXPECT_THROW(appserver::PasswordMatches("wrong", "no hash", &stop), appserver::PasswordCheckStopped);
  // An older hash of fewer rounds than a stop check's step: the rounds a
  // wrong password pays beyond them end on the stop too.
  unsigned char key[24];
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("hunter2", 7, salt, sizeof salt, 100, EVP_sha256(), sizeof key, key), 1);
  const std::string older = "pbkdf2-sha256$100$" + base64(salt, sizeof salt) + "$" + base64(key, sizeof key);
  EXPECT_TRUE(appserver::PasswordMatches("hunter2", older, &stop));
  EXPECT_THROW(appserver::PasswordMatches("wrong", older, &stop), appserver::PasswordCheckStopped);
  std::printf("a wrong password: %.3f s of CPU; after the stop %.4f s\n", wholeCpu, stopped.Seconds());
  EXPECT_LT(stopped.Seconds(), 0.1 * wholeCpu);
}

// Each live thread of this process: its priority and the CPU seconds it used.
// (A check's thread may end while the list is read: it is left out.)
std::map<std::string, std::pair<int, double>> TaskTimes()
{
  std::map<std::string, std::pair<int, double>> times;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size())
      continue;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field && f.size() < 17;)
      f.push_back(field);
    if (f.size() == 17)
      times[task.path().filename().string()] = {
          std::stoi(f[16]), (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK))};
  }
  return times;
}

// CPU seconds used by this process's live threads of a priority.
double CpuSecondsAtNice(int nice)
{
  double seconds = 0;
  for (const auto& [task, time] : TaskTimes())
    if (time.first == nice)
      seconds += time.second;
  return seconds;
}

// The CPU seconds this process used at a priority since `before` (TaskTimes)
// and `processBefore` (ProcessCpuSeconds): all it used less what its live
// threads of other priorities used, since a check's thread ends with its
// check and leaves its time to the process.
double CpuAtNiceSince(int nice, const std::map<std::string, std::pair<int, double>>& before, double processBefore)
{
  double others = 0;
  for (const auto& [task, time] : TaskTimes()) {
    if (time.first == nice)
      continue;
    const auto was = before.find(task);
    others += time.second - (was == before.end() ? 0.0 : was->second.second);
  }
  return ProcessCpuSeconds() - processBefore - others;
}

// A login posted over plain HTTP from a loopback address; its status (0:
// no answer), and the answer's text in `answerOut` when given.
int PostLogin(int port, const std::string& from, const std::string& body, std::string* answerOut = nullptr)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval wait{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  int status = 0;
  std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status);
  if (answerOut)
    *answerOut = answer;
  return status;
}

class LoginPriorityTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    dir_ = std::filesystem::temp_directory_path() /
           ("hv-guess-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    options_.dbPath = (dir_ / "site.db").string();
    options_.port = 0;
    options_.plainHttp = true;
    options_.demo = true;
    server_ = std::make_unique<appserver::AppServer>(options_);
    server_->Start();
  }
  void TearDown() override
  {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  appserver::AppServerOptions options_;
  std::unique_ptr<appserver::AppServer> server_;
};

// A guess is hashed at the lowest priority, so that a crowd's guesses take
// only the processor the server's requests leave; the first login of a
// network never seen, or of a clean network that did not fail, a few steps
// below the workers (a new office is not starved by the machine's other
// work); an operator known at the address, or at another address of its
// network, on its worker. The threads of the
// priority expected use most of each login's CPU time.
TEST_F(LoginPriorityTest, EachPasswordCheckRunsAtItsPriority)
{
  appserver::SetOperatorPassword(options_.dbPath, "000003", "correct horse");
  const std::string good = R"({"tantocd":"000003","password":"correct horse"})";
  const std::string guess = R"({"tantocd":"987654","password":"wrong"})";
  const std::string guess2 = R"({"tantocd":"987655","password":"wrong"})";
  const struct {
    const char* what;
    const char* from;
    const std::string& body;
    int status;
    int nice;
  } cases[] = {
      {"the first login of a network never seen", "127.0.0.1", good, 200, 5},
      {"a first guess from that network, clean now", "127.0.0.3", guess, 401, 5},
      {"a second guess from it, failed once", "127.0.0.3", guess2, 401, 19},
      {"the operator from another address of its network", "127.0.0.2", good, 200, 0},
      {"the operator at its address", "127.0.0.1", good, 200, 0},
      {"a guess from a network never seen", "127.0.9.1", guess, 401, 5},
      {"a second guess from it", "127.0.9.1", guess2, 401, 19},
  };
  // The workers run at the process's priority, the checks steps below it.
  const int own = ::getpriority(PRIO_PROCESS, 0);
  for (const auto& c : cases) {
    const int nice = std::min(19, own + c.nice);
    const auto before = TaskTimes();
    const double cpuBefore = ProcessCpuSeconds();
    EXPECT_EQ(PostLogin(server_->Port(), c.from, c.body), c.status) << c.what;
    // (A check's thread, ended or ending, leaves its time to the process.)
    const double used = ProcessCpuSeconds() - cpuBefore;
    const double at = CpuAtNiceSince(nice, before, cpuBefore);
    std::printf("%s: %.2f s of CPU, %.2f s of it at nice %d\n", c.what, used, at, nice);
    EXPECT_GE(at, 0.5 * used) << c.what;
  }
}

// A stop does not wait for the password checks under way: wrong logins
// kept in flight on the checking threads are answered at once, 503 with a
// short Retry-After (written at once, not held: a client asks again across
// a restart), and the stop takes less CPU time than one check (it would take
// what was left of the four if it waited for them); the checks end on the
// stop, so that what they use after it is less than one check too (checks
// that ignored the stop would use what was left of the four: the test fails
// then, within its deadline, and does not hang).
TEST_F(LoginPriorityTest, AStopDoesNotWaitForThePasswordChecksUnderWay)
{
  const TScopeDeadline deadline(300000, "a stop with four password checks under way");
  const int checkNice = std::min(19, ::getpriority(PRIO_PROCESS, 0) + 5);
  // One check's CPU time, for scale.
  const double cpuBefore = ProcessCpuSeconds();
  ASSERT_EQ(PostLogin(server_->Port(), "127.0.0.1", R"({"tantocd":"987654","password":"wrong"})"), 401);
  const double oneCheck = ProcessCpuSeconds() - cpuBefore;
  // Four at once from networks never seen (the bucket checks four at once).
  std::vector<int> statuses(4, -1);
  std::vector<std::string> answers(4);
  std::vector<std::thread> guessers;
  const double checkingBefore = CpuSecondsAtNice(checkNice);
  for (int i = 0; i < 4; ++i)
    guessers.emplace_back([&, i] {
      statuses[static_cast<size_t>(i)] =
          PostLogin(server_->Port(), "127.0." + std::to_string(10 + i) + ".1",
                    R"({"tantocd":"98765)" + std::to_string(i) + R"(","password":"wrong"})",
                    &answers[static_cast<size_t>(i)]);
    });
  // Under way: the checking threads have done a little of their work.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (CpuSecondsAtNice(checkNice) - checkingBefore < 0.1 * oneCheck && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double stopBefore = ProcessCpuSeconds();
  server_->Stop();
  const double duringStop = ProcessCpuSeconds() - stopBefore;
  for (auto& t : guessers)
    t.join();
  // The checks end within a few hundred rounds of the stop.
  EXPECT_TRUE(NoCheckThreadWithin(120)) << CheckThreads() << " check threads left";
  const double afterStop = ProcessCpuSeconds() - stopBefore;
  std::printf("one check %.2f s of CPU; the stop with four under way %.3f s, until the checks ended %.3f s;"
              " answers %d %d %d %d\n",
              oneCheck, duringStop, afterStop, statuses[0], statuses[1], statuses[2], statuses[3]);
  EXPECT_LT(duringStop, oneCheck);
  EXPECT_LT(afterStop, oneCheck);
  int refused = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Refused, or closed by the stop before its answer.
    EXPECT_TRUE(statuses[i] == 503 || statuses[i] == 0) << statuses[i];
    if (statuses[i] == 503) {
      ++refused;
      EXPECT_NE(answers[i].find("\r\nRetry-After: 1\r\n"), std::string::npos) << answers[i];
    }
  }
  EXPECT_GT(refused, 0);
  // The server's end waits for the checks still under way: within the
  // deadline too.
  server_.reset();
}

}  // namespace
