#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace appserver {

// Login attempts, counted per operator code and per peer address. Every
// attempt is admitted (and booked as a failure) before its password is
// hashed, so attempts sent at once are counted as they arrive; a good login
// takes its booking back.
// - An operator code: at most accountPerHour failures within an hour
//   (OWASP ASVS 2.2.1) and accountPerMinute within a minute; past
//   accountFreeFailures failures in a row each further attempt must wait a
//   growing delay after the last one (doubling from a second up to
//   accountMaxDelay). Beyond these an attempt is refused (429) unchecked.
//   Codes that exist and codes that do not are counted alike.
// - A peer address: never blocked as a whole (many operators may share one
//   address behind a NAT or a terminal server). Past addressFreeFailures
//   failures within addressWindow its attempts are answered after a growing
//   delay (doubling from addressFirstDelay up to addressMaxDelay after the
//   address's last failure), and at most addressAtOnce of its attempts are
//   checked at once (429 beyond).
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
};

class LoginGuard {
 public:
  using Clock = std::chrono::steady_clock;

  struct Ticket {
    bool admitted = false;
    long long retryAfterSeconds = 0;   // when refused
    std::string reason;                // when refused
    std::chrono::milliseconds wait{0};  // when admitted: hold the answer this long before the check
    std::string account, peer;
    Clock::time_point booked{};
  };

  explicit LoginGuard(LoginGuardOptions options) : options_(options) {}

  // Admits an attempt of `account` (an operator code; empty for a login by
  // token) from `peer`, booking it as a failure, or refuses it.
  Ticket Admit(const std::string& account, const std::string& peer, Clock::time_point now = Clock::now());
  // The end of an admitted attempt.
  void Succeeded(const Ticket& ticket);
  void Failed(const Ticket& ticket, Clock::time_point now = Clock::now());

 private:
  struct Account {
    std::deque<Clock::time_point> failures;  // within the hour, bookings included
    int inARow = 0;
    Clock::time_point last{};
  };
  struct Address {
    std::deque<Clock::time_point> failures;  // within addressWindow
    int checking = 0;
  };
  void Prune(Clock::time_point now);

  LoginGuardOptions options_;
  std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, Address> addresses_;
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
