#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace appserver {

// Failed logins per peer address: after `maxFailures` failures within
// `window`, every login from that address is refused (429) for `block`.
// The operator code is the suite's only credential, so this is what keeps
// it from being guessed.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  LoginThrottle(int maxFailures, std::chrono::seconds window, std::chrono::seconds block)
      : maxFailures_(maxFailures), window_(window), block_(block)
  {
  }

  // Seconds the address must still wait; 0 when it may try.
  long long BlockedFor(const std::string& peer, Clock::time_point now = Clock::now());
  // Records a failure; true when this failure starts a block.
  bool Failed(const std::string& peer, Clock::time_point now = Clock::now());
  void Succeeded(const std::string& peer);

 private:
  struct Peer {
    std::deque<Clock::time_point> failures;
    Clock::time_point blockedUntil{};
  };
  void Prune(Clock::time_point now);

  int maxFailures_;
  std::chrono::seconds window_;
  std::chrono::seconds block_;
  std::mutex mutex_;
  std::map<std::string, Peer> peers_;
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
