#include "abuse_guards.h"

#include <algorithm>

namespace appserver {

namespace {

long long SecondsUntil(LoginGuard::Clock::time_point when, LoginGuard::Clock::time_point now)
{
  return std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(when - now).count() + 1);
}

// Codes longer than any column are counted by their first bytes.
std::string AccountKey(const std::string& account) { return account.substr(0, 64); }

}  // namespace

void LoginGuard::Prune(Clock::time_point now)
{
  // Once a second at most: keeps the tables small whatever number of codes
  // and addresses has tried, at a cost that does not grow per attempt.
  if (now - pruned_ < std::chrono::seconds(1))
    return;
  pruned_ = now;
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    auto& list = it->second.failures;
    while (!list.empty() && now - list.front() > std::chrono::hours(1))
      list.pop_front();
    it = list.empty() ? accounts_.erase(it) : std::next(it);
  }
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    auto& list = it->second.failures;
    while (!list.empty() && now - list.front() > options_.addressWindow)
      list.pop_front();
    it = list.empty() && it->second.checking == 0 ? addresses_.erase(it) : std::next(it);
  }
  for (auto it = knownGood_.begin(); it != knownGood_.end();)
    it = now - it->second > options_.knownGoodFor ? knownGood_.erase(it) : std::next(it);
}

LoginGuard::Ticket LoginGuard::Admit(const std::string& account, const std::string& peer, Clock::time_point now)
{
  std::lock_guard lock(mutex_);
  Prune(now);
  Ticket ticket;
  ticket.account = AccountKey(account);
  ticket.peer = peer;

  // An operator that logged in from this address before is no guess of the
  // address's: only its own limits hold it.
  if (!ticket.account.empty())
    if (const auto known = knownGood_.find({peer, ticket.account});
        known != knownGood_.end() && now - known->second <= options_.knownGoodFor)
      ticket.knownGood = true;

  Address* address = nullptr;
  if (!ticket.knownGood) {
    address = &addresses_[peer];
    while (!address->failures.empty() && now - address->failures.front() > options_.addressWindow)
      address->failures.pop_front();
    if (address->checking >= options_.addressAtOnce || checking_ >= options_.allAtOnce) {
      ticket.retryAfterSeconds = 1;
      ticket.reason = address->checking >= options_.addressAtOnce ? "too many password checks at once from this address"
                                                                  : "too many password checks at once";
      return ticket;
    }
    // Attempts in flight count as failures until they prove good.
    const int booked = static_cast<int>(address->failures.size()) + address->checking;
    if (booked >= options_.addressFreeFailures) {
      const int doublings = std::min(booked - options_.addressFreeFailures, 20);
      const auto delay =
          std::min<std::chrono::milliseconds>(options_.addressFirstDelay * (1LL << doublings), options_.addressMaxDelay);
      if (now < address->last + delay) {
        ticket.retryAfterSeconds = SecondsUntil(address->last + delay, now);
        ticket.reason = "too many failed logins from this address";
        return ticket;
      }
    }
  }

  Account* acc = nullptr;
  if (!ticket.account.empty()) {
    acc = &accounts_[ticket.account];
    auto& list = acc->failures;
    while (!list.empty() && now - list.front() > std::chrono::hours(1))
      list.pop_front();
    const auto refuse = [&](Clock::time_point until) {
      ticket.retryAfterSeconds = SecondsUntil(until, now);
      ticket.reason = "too many failed logins of this operator";
      if (list.empty())
        accounts_.erase(ticket.account);
      return ticket;
    };
    const auto perHour = static_cast<size_t>(options_.accountPerHour);
    const auto perMinute = static_cast<size_t>(options_.accountPerMinute);
    if (list.size() >= perHour)
      return refuse(list[list.size() - perHour] + std::chrono::hours(1));
    if (list.size() >= perMinute && now - list[list.size() - perMinute] <= std::chrono::minutes(1))
      return refuse(list[list.size() - perMinute] + std::chrono::minutes(1));
    if (acc->inARow >= options_.accountFreeFailures) {
      const int doublings = std::min(acc->inARow - options_.accountFreeFailures, 20);
      const auto delay = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings), options_.accountMaxDelay);
      if (now < acc->last + delay)
        return refuse(acc->last + delay);
    }
  }

  // Admitted: booked as a failure until it proves good.
  ticket.admitted = true;
  ticket.booked = now;
  if (address) {
    ++checking_;
    ++address->checking;
    address->last = std::max(address->last, now);
  }
  if (acc) {
    acc->failures.push_back(now);
    ++acc->inARow;
    acc->last = now;
  }
  return ticket;
}

void LoginGuard::Succeeded(const Ticket& ticket, Clock::time_point now)
{
  if (!ticket.admitted)
    return;
  std::lock_guard lock(mutex_);
  if (!ticket.knownGood) {
    --checking_;
    if (const auto address = addresses_.find(ticket.peer); address != addresses_.end())
      --address->second.checking;
  }
  if (const auto acc = accounts_.find(ticket.account); acc != accounts_.end()) {
    auto& list = acc->second.failures;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (*it == ticket.booked) {
        list.erase(std::next(it).base());
        break;
      }
    acc->second.inARow = 0;
    if (list.empty())
      accounts_.erase(acc);
  }
  if (ticket.account.empty() || options_.knownGoodMax == 0)
    return;
  const std::pair<std::string, std::string> key{ticket.peer, ticket.account};
  if (knownGood_.size() >= options_.knownGoodMax && !knownGood_.count(key))
    knownGood_.erase(std::min_element(knownGood_.begin(), knownGood_.end(), [](const auto& a, const auto& b) {
      return a.second < b.second;
    }));
  knownGood_[key] = now;
}

void LoginGuard::Failed(const Ticket& ticket, Clock::time_point now)
{
  if (!ticket.admitted)
    return;
  std::lock_guard lock(mutex_);
  Address& address = addresses_[ticket.peer];
  if (!ticket.knownGood) {
    --checking_;
    --address.checking;
  }
  address.failures.push_back(now);
  address.last = std::max(address.last, now);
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
