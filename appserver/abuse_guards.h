#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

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
//   Of these turns cleanTurns are kept for networks with no failure within
//   addressWindow and nothing in flight: attempts from networks under
//   suspicion share the others (each network at most prefixAtOnce), so a
//   spray from many addresses of one network, or from many networks, cannot
//   take every turn from a login of a network that has not failed.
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
  std::chrono::hours knownGoodFor{24 * 30};
  size_t knownGoodMax = 100000;  // (address, operator) pairs remembered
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
    long long retryAfterSeconds = 0;   // when refused
    std::string reason;                // when refused
    std::string account, peer, prefix;
    bool knownGood = false;  // admitted past the limits of the address and its network
    bool suspect = false;    // took a turn of the networks under suspicion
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
  // before a restart); one older than knownGoodFor is not noted.
  void Remember(const std::string& peer, const std::string& account, Clock::time_point lastGood,
                Clock::time_point now = Clock::now());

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
  // seconds to wait.
  std::string Refusal(Standing& standing, int atOnce, int freeFailures, const char* where, Clock::time_point now,
                      long long& retryAfter) const;
  void Note(const std::string& peer, const std::string& account, Clock::time_point lastGood);

  LoginGuardOptions options_;
  std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, Standing> addresses_;
  std::map<std::string, Standing> prefixes_;
  int checking_ = 0;         // admitted under the addresses' limits, not ended
  int suspectChecking_ = 0;  // of those, admitted from networks under suspicion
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
