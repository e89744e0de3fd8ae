#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace appserver {

// Password checks, counted per operator code and per peer address. Only an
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
// - A peer address: its limits fall only on attempts that may be guesses,
//   never on an operator that logged in from the address before
//   (knownGoodFor, kept in memory): many operators may share one address
//   behind a NAT or a terminal server, and an attacker among them must not
//   shut them out. Of the other attempts at most addressAtOnce are checked
//   at once, and past addressFreeFailures failures (attempts in flight
//   count as failures) within addressWindow each must come a growing delay
//   after the address's last one (doubling from addressFirstDelay up to
//   addressMaxDelay). An unknown code and a code that exists are counted
//   alike here too, so a refusal tells nothing about the codes.
// - All addresses together: at most allAtOnce such guesses are hashed at
//   once, so that guessing from many addresses holds neither the workers nor
//   the processor; the operators above are not counted.
struct LoginGuardOptions {
  int accountPerMinute = 20;
  int accountPerHour = 100;
  int accountFreeFailures = 5;
  std::chrono::seconds accountMaxDelay{60};
  int addressFreeFailures = 10;
  std::chrono::seconds addressWindow{600};
  std::chrono::milliseconds addressFirstDelay{250};
  std::chrono::milliseconds addressMaxDelay{15000};
  int addressAtOnce = 4;
  int allAtOnce = 8;
  std::chrono::hours knownGoodFor{24 * 30};
  size_t knownGoodMax = 100000;  // (address, operator) pairs remembered
};

class LoginGuard {
 public:
  using Clock = std::chrono::steady_clock;

  struct Ticket {
    bool admitted = false;
    long long retryAfterSeconds = 0;   // when refused
    std::string reason;                // when refused
    std::string account, peer;
    bool knownGood = false;  // admitted past the address's limits
    Clock::time_point booked{};
  };

  explicit LoginGuard(LoginGuardOptions options) : options_(options) {}

  // Admits a password check of `account` (an operator code) from `peer`,
  // booking it as a failure, or refuses it.
  Ticket Admit(const std::string& account, const std::string& peer, Clock::time_point now = Clock::now());
  // The end of an admitted attempt.
  void Succeeded(const Ticket& ticket, Clock::time_point now = Clock::now());
  void Failed(const Ticket& ticket, Clock::time_point now = Clock::now());

 private:
  struct Account {
    std::deque<Clock::time_point> failures;  // within the hour, bookings included
    int inARow = 0;
    Clock::time_point last{};
  };
  struct Address {
    std::deque<Clock::time_point> failures;  // within addressWindow
    int checking = 0;                        // admitted under the address's limits, not ended
    Clock::time_point last{};                // the last such admission or failure
  };
  void Prune(Clock::time_point now);

  LoginGuardOptions options_;
  std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, Address> addresses_;
  int checking_ = 0;  // admitted under the addresses' limits, not ended
  std::map<std::pair<std::string, std::string>, Clock::time_point> knownGood_;  // (peer, account) -> last good
  Clock::time_point pruned_{};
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
