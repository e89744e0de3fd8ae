#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace appserver {

// Password checks, counted per operator code, per peer address and per the
// address's network (AddressPrefix: a /24 of IPv4, a /64 of IPv6). Only an
// attempt that costs a password hash comes here: a login by token and one of
// an operator without a password check nothing worth guessing at. Every
// attempt is admitted (and booked as a failure) before its password is
// hashed, so attempts sent at once are counted as they arrive; a good login
// takes its booking back. A refusal is answered at once (429 with
// Retry-After), never by holding a worker.
// - An operator code: at most accountPerHour failures within an hour
//   (OWASP ASVS 2.2.1) and accountPerMinute within a minute; past
//   accountFreeFailures failures in a row each further attempt must wait a
//   growing delay after the last one (doubling from a second up to
//   accountMaxDelay). Codes that exist and codes that do not are counted
//   alike. A guesser at this rate keeps that operator's password logins
//   waiting; other operators are not affected.
// - A peer address and its network: their limits fall only on attempts that
//   may be guesses, never on an operator that logged in from the address
//   before (knownGoodFor; the pairs are kept by the caller across restarts,
//   see Remember): many operators may share one address behind a NAT or a
//   terminal server, and an attacker among them must not shut them out. Of
//   the other attempts at most addressAtOnce of an address and prefixAtOnce
//   of a network are checked at once, and past addressFreeFailures failures
//   of the address, or prefixFreeFailures of its network, within
//   addressWindow (attempts in flight count as failures) each must come a
//   growing delay after the last one of the address or network (doubling
//   from addressFirstDelay up to addressMaxDelay). A network full of fresh
//   addresses is thus one guesser. The failures of an operator known at the
//   address count here too (they are no guesses of the address's, but they
//   are failures from it). An unknown code and a code that exists are
//   counted alike, so a refusal tells nothing about the codes.
// - All addresses together: at most allAtOnce such attempts are hashed at
//   once, so that guessing from many addresses holds neither the workers nor
//   the processor; the operators known at their address are not counted.
//   A network is clean while an operator is known at one of its addresses
//   (a good password login from there within knownGoodFor, the pairs kept
//   across restarts among them): clean networks are thus counted per
//   operator as the pairs are, and one operator's password makes at most
//   knownPerOperator networks clean. Of the turns cleanTurns are kept for
//   clean networks with no failure within addressWindow and nothing in
//   flight, and freshTurns of the rest for networks never seen (not clean
//   and no failure within addressWindow): a network warmed by failures or
//   made clean never takes those. The networks never seen
//   share one bucket, counted as one network is (at most prefixAtOnce at
//   once, past prefixFreeFailures failures the growing delay), so a
//   guesser taking a fresh network for every guess is one guesser. A
//   network the bucket refused is still never seen (a refusal warms
//   nothing), but it comes back: its refusal is held newNetworkWait
//   (Ticket::hold) and asks for no wait beyond it (Retry-After 0), and
//   coming back within comeBackWithin it has paid the bucket's wait (only
//   the first refusal within addressWindow counts, so that a guesser
//   reusing its networks comes back with each of them once). Of the
//   turns kept for the networks never seen, the first attempts leave one
//   to those that come back, and those pass the bucket's delay (their
//   failures count in it), so a new office's login gets in at its second
//   try whatever a guesser that never comes back sends. One that comes
//   back sooner (another connection while its refusal is held) is still a
//   first attempt.
// - The (address, operator) pairs: at most knownPerOperator of one operator
//   (its newest), so that an operator logging in from many addresses never
//   pushes out another's pair; all together at most knownGoodMax (past it a
//   new pair of an operator that has none to give up is not noted).
struct LoginGuardOptions {
  int accountPerMinute = 20;
  int accountPerHour = 100;
  int accountFreeFailures = 5;
  std::chrono::seconds accountMaxDelay{60};
  int addressFreeFailures = 10;
  int prefixFreeFailures = 20;
  std::chrono::seconds addressWindow{600};
  std::chrono::milliseconds addressFirstDelay{250};
  std::chrono::milliseconds addressMaxDelay{15000};
  int addressAtOnce = 4;
  int prefixAtOnce = 4;
  int allAtOnce = 8;
  int cleanTurns = 2;  // of allAtOnce
  int freshTurns = 2;  // of the rest
  std::chrono::hours knownGoodFor{24 * 30};
  size_t knownPerOperator = 20;   // (address, operator) pairs of one operator remembered
  size_t knownGoodMax = 100000;   // ... of all operators together
  size_t seenMax = 65536;         // networks remembered as refused by the bucket of new ones
  // A network the bucket refused is seen this long after (at most the
  // stage's hold of a refusal, a second).
  std::chrono::milliseconds newNetworkWait{1000};
  // ... and comes back as such within this time after; later it is a first
  // attempt again until addressWindow after that refusal.
  std::chrono::milliseconds comeBackWithin{10000};
};

// The network an address is counted with: "a.b.c.0/24" for IPv4 (an IPv4
// address mapped into IPv6 among them), the first 64 bits and "/64" for
// IPv6; a text that is no address is its own network.
std::string AddressPrefix(const std::string& address);

class LoginGuard {
 public:
  using Clock = std::chrono::steady_clock;

  struct Ticket {
    bool admitted = false;
    long long retryAfterSeconds = 0;   // when refused: counted from the end of `hold`
    std::chrono::milliseconds hold{};  // when refused: held this long before it is answered (none: Retry-After)
    std::string reason;                // when refused
    std::string account, peer, prefix;
    bool knownGood = false;  // admitted past the limits of the address and its network
    bool knownNetwork = false;  // not so, but the operator is known at another address of the network
    bool suspect = false;    // took a turn of the networks under suspicion
    bool fresh = false;      // of a network never seen: took a turn of their bucket
    bool returning = false;  // ... coming back after the bucket refused it
    Clock::time_point booked{};
  };

  explicit LoginGuard(LoginGuardOptions options) : options_(options) {}
  const LoginGuardOptions& Options() const { return options_; }

  // Admits a password check of `account` (an operator code) from `peer`,
  // booking it as a failure, or refuses it.
  Ticket Admit(const std::string& account, const std::string& peer, Clock::time_point now = Clock::now());
  // The end of an admitted attempt.
  void Succeeded(const Ticket& ticket, Clock::time_point now = Clock::now());
  void Failed(const Ticket& ticket, Clock::time_point now = Clock::now());
  // Notes a good login of `account` from `peer` at `lastGood` (one kept from
  // before a restart): the pair is known, the network clean; one older than
  // knownGoodFor is not noted.
  void Remember(const std::string& peer, const std::string& account, Clock::time_point lastGood,
                Clock::time_point now = Clock::now());
  // Whether `account` is known at `peer` now.
  bool Known(const std::string& peer, const std::string& account, Clock::time_point now = Clock::now());

 private:
  struct Account {
    std::deque<Clock::time_point> failures;  // within the hour, bookings included
    int inARow = 0;
    Clock::time_point last{};
  };
  // An address or a network.
  struct Standing {
    std::deque<Clock::time_point> failures;  // within addressWindow
    int checking = 0;                        // admitted under the limits, not ended
    Clock::time_point last{};                // the last such admission or failure
  };
  void Prune(Clock::time_point now);
  // Why `standing` refuses a check now (empty when it does not), with the
  // seconds to wait; `where` ends the reason ("this address").
  std::string Refusal(Standing& standing, int atOnce, int freeFailures, const char* where, Clock::time_point now,
                      long long& retryAfter) const;
  void Note(const std::string& peer, const std::string& account, Clock::time_point lastGood);
  bool Clean(const std::string& prefix) const;
  // Whether `account` is known at an address of the network `prefix`.
  bool KnownInNetwork(const std::string& account, const std::string& prefix, Clock::time_point now) const;
  // Ends the count of an admitted check in flight.
  void Release(const Ticket& ticket);
  // Notes or forgets a pair of the known ones, with its network's count.
  void AddPair(const std::pair<std::string, std::string>& key, Clock::time_point lastGood);
  std::map<std::pair<std::string, std::string>, Clock::time_point>::iterator ErasePair(
      std::map<std::pair<std::string, std::string>, Clock::time_point>::iterator it);
  bool Seen(const std::string& prefix, Clock::time_point now) const;
  // Notes a network the bucket refused; when it is seen from.
  Clock::time_point MarkSeen(const std::string& prefix, Clock::time_point now);

  LoginGuardOptions options_;
  std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, Standing> addresses_;
  std::map<std::string, Standing> prefixes_;
  int checking_ = 0;         // admitted under the addresses' limits, not ended
  int suspectChecking_ = 0;  // of those, admitted from networks under suspicion
  int warmedChecking_ = 0;   // ... of those, from networks not new
  int returningChecking_ = 0;  // ... from new networks that came back
  Standing fresh_;  // the networks never seen, together (checking: their first attempts)
  std::map<std::pair<std::string, std::string>, Clock::time_point> knownGood_;  // (account, peer) -> last good
  std::map<std::string, int> clean_;  // network -> known pairs at its addresses
  std::map<std::string, Clock::time_point> seen_;   // network -> seen from (refused by the bucket + newNetworkWait)
  std::deque<std::pair<std::string, Clock::time_point>> seenOrder_;  // oldest first
  Clock::time_point pruned_{};
};

// Runs password checks on threads of a lower priority than the process's
// own (`nice` steps below it, at most the lowest, 19) and waits for them:
// the checks of attempts that may be guesses (LoginGuard's allAtOnce of them
// at most) take only the processor the server's other threads leave, so a
// crowd's guesses do not slow the requests of clients that are logged in.
// Lowering a thread's priority needs no privilege; raising it again would,
// so the work moves to threads of their own: a thread is started for a check
// when fewer than `threads` run, takes the checks waiting after it and ends
// when none waits (named "hv-check"). No thread stays idle, so nothing waits
// for a thread at the lowest priority to be scheduled only to end it.
//
// Stop() answers every caller at once, whether its check waits for a thread
// or runs: the caller gets CheckStopped and its worker is free, so the
// server's stop never waits for the checks. A check that runs then goes on
// without its caller (it must own what it reads, and should end soon once
// the server stops, as PasswordMatches does) and the destructor waits for
// the checks that run, never for a thread that has none.
class LowPriorityRunner {
 public:
  class CheckStopped : public std::runtime_error {
   public:
    CheckStopped() : std::runtime_error("the server is stopping") {}
  };

  LowPriorityRunner(int threads, int nice);
  ~LowPriorityRunner();
  LowPriorityRunner(const LowPriorityRunner&) = delete;
  LowPriorityRunner& operator=(const LowPriorityRunner&) = delete;

  // Runs `check` on one of the threads (after the checks given before it)
  // and returns its answer once it is done; what it throws is thrown here.
  bool Run(std::function<bool()> check);
  void Stop();

 private:
  struct Job {
    std::function<bool()> check;
    bool done = false;
    bool answer = false;
    std::exception_ptr error;
  };
  // What the runner's threads share with it: a thread that ends after the
  // runner touches nothing else.
  struct State {
    int most = 1;   // threads at once
    int nice = 0;   // the priority of the checks
    std::mutex mutex;
    std::condition_variable finished;  // a job done, a check ended, or the stop
    std::deque<std::shared_ptr<Job>> jobs;
    int threads = 0;   // started and not ended
    int checking = 0;  // of those, running a check
    bool over = false;
  };
  static void Serve(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

// Sequence numbers drawn per session within a sliding minute: one session
// cannot use up a key.
class SequenceQuota {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SequenceQuota(long long perMinute) : perMinute_(perMinute) {}

  // Books count numbers for the session; false (nothing booked) when that
  // would pass the limit.
  bool Take(long long logId, long long count, Clock::time_point now = Clock::now());

 private:
  long long perMinute_;
  std::mutex mutex_;
  std::map<long long, std::deque<std::pair<Clock::time_point, long long>>> drawn_;
};

}  // namespace appserver
