#include "abuse_guards.h"

namespace appserver {

void LoginThrottle::Prune(Clock::time_point now)
{
  // Keeps the table small whatever number of addresses has tried.
  for (auto it = peers_.begin(); it != peers_.end();) {
    Peer& p = it->second;
    while (!p.failures.empty() && now - p.failures.front() > window_)
      p.failures.pop_front();
    if (p.failures.empty() && p.blockedUntil <= now)
      it = peers_.erase(it);
    else
      ++it;
  }
}

long long LoginThrottle::BlockedFor(const std::string& peer, Clock::time_point now)
{
  std::lock_guard lock(mutex_);
  const auto it = peers_.find(peer);
  if (it == peers_.end() || it->second.blockedUntil <= now)
    return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(it->second.blockedUntil - now).count() + 1;
}

bool LoginThrottle::Failed(const std::string& peer, Clock::time_point now)
{
  std::lock_guard lock(mutex_);
  Prune(now);
  Peer& p = peers_[peer];
  p.failures.push_back(now);
  if (static_cast<int>(p.failures.size()) < maxFailures_)
    return false;
  p.failures.clear();
  p.blockedUntil = now + block_;
  return true;
}

void LoginThrottle::Succeeded(const std::string& peer)
{
  std::lock_guard lock(mutex_);
  const auto it = peers_.find(peer);
  if (it != peers_.end() && it->second.blockedUntil <= Clock::now())
    peers_.erase(it);
}

bool SequenceQuota::Take(long long logId, long long count, Clock::time_point now)
{
  std::lock_guard lock(mutex_);
  for (auto it = drawn_.begin(); it != drawn_.end();) {
    auto& list = it->second;
    while (!list.empty() && now - list.front().first > std::chrono::minutes(1))
      list.pop_front();
    it = list.empty() ? drawn_.erase(it) : std::next(it);
  }
  auto& list = drawn_[logId];
  long long used = 0;
  for (const auto& entry : list)
    used += entry.second;
  if (used + count > perMinute_) {
    if (list.empty())
      drawn_.erase(logId);
    return false;
  }
  list.emplace_back(now, count);
  return true;
}

}  // namespace appserver
