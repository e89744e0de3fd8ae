#include "abuse_guards.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <pthread.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

namespace appserver {

namespace {

long long SecondsUntil(LoginGuard::Clock::time_point when, LoginGuard::Clock::time_point now)
{
  return std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(when - now).count() + 1);
}

// Codes longer than any column are counted by their first bytes.
std::string AccountKey(const std::string& account) { return account.substr(0, 64); }

}  // namespace

std::string AddressPrefix(const std::string& address)
{
  unsigned char bytes[16] = {};
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_pton(AF_INET, address.c_str(), bytes) == 1) {
    bytes[3] = 0;
    ::inet_ntop(AF_INET, bytes, text, sizeof text);
    return std::string(text) + "/24";
  }
  if (::inet_pton(AF_INET6, address.c_str(), bytes) != 1)
    return address;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0) {
    bytes[15] = 0;
    ::inet_ntop(AF_INET, bytes + 12, text, sizeof text);
    return std::string(text) + "/24";
  }
  std::memset(bytes + 8, 0, 8);
  ::inet_ntop(AF_INET6, bytes, text, sizeof text);
  return std::string(text) + "/64";
}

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
  for (auto* table : {&addresses_, &prefixes_})
    for (auto it = table->begin(); it != table->end();) {
      auto& list = it->second.failures;
      while (!list.empty() && now - list.front() > options_.addressWindow)
        list.pop_front();
      it = list.empty() && it->second.checking == 0 ? table->erase(it) : std::next(it);
    }
  while (!fresh_.failures.empty() && now - fresh_.failures.front() > options_.addressWindow)
    fresh_.failures.pop_front();
  for (auto it = knownGood_.begin(); it != knownGood_.end();)
    it = now - it->second > options_.knownGoodFor ? ErasePair(it) : std::next(it);
  // The networks the bucket refused, oldest first: gone after addressWindow
  // or when more than seenMax came after them.
  while (!seenOrder_.empty() &&
         (now - seenOrder_.front().second > options_.addressWindow || seenOrder_.size() > options_.seenMax)) {
    if (const auto it = seen_.find(seenOrder_.front().first); it != seen_.end() && it->second == seenOrder_.front().second)
      seen_.erase(it);
    seenOrder_.pop_front();
  }
}

bool LoginGuard::Clean(const std::string& prefix) const { return clean_.count(prefix) != 0; }

bool LoginGuard::KnownInNetwork(const std::string& account, const std::string& prefix, Clock::time_point now) const
{
  if (account.empty() || !Clean(prefix))
    return false;
  // The operator's pairs are knownPerOperator at most.
  for (auto it = knownGood_.lower_bound({account, std::string()});
       it != knownGood_.end() && it->first.first == account; ++it)
    if (now - it->second <= options_.knownGoodFor && AddressPrefix(it->first.second) == prefix)
      return true;
  return false;
}

void LoginGuard::AddPair(const std::pair<std::string, std::string>& key, Clock::time_point lastGood)
{
  if (knownGood_.emplace(key, lastGood).second)
    ++clean_[AddressPrefix(key.second)];
}

std::map<std::pair<std::string, std::string>, LoginGuard::Clock::time_point>::iterator LoginGuard::ErasePair(
    std::map<std::pair<std::string, std::string>, Clock::time_point>::iterator it)
{
  if (const auto clean = clean_.find(AddressPrefix(it->first.second)); clean != clean_.end() && --clean->second <= 0)
    clean_.erase(clean);
  return knownGood_.erase(it);
}

bool LoginGuard::Seen(const std::string& prefix, Clock::time_point now) const
{
  const auto it = seen_.find(prefix);
  return it != seen_.end() && it->second <= now && now - it->second <= options_.comeBackWithin;
}

LoginGuard::Clock::time_point LoginGuard::MarkSeen(const std::string& prefix, Clock::time_point now)
{
  const auto from = now + std::max(options_.newNetworkWait, std::chrono::milliseconds::zero());
  if (options_.seenMax == 0)
    return from;
  // Refused again (another connection while the first refusal is held, or
  // a try after it): the first refusal says when it may come back, and for
  // how long, once within the window.
  if (const auto it = seen_.find(prefix); it != seen_.end() && now - it->second <= options_.addressWindow)
    return it->second;
  seen_[prefix] = from;
  seenOrder_.emplace_back(prefix, from);
  // Bounded at once, not only at the next prune: a flood of new networks
  // keeps the newest.
  while (seenOrder_.size() > options_.seenMax) {
    if (const auto it = seen_.find(seenOrder_.front().first); it != seen_.end() && it->second == seenOrder_.front().second)
      seen_.erase(it);
    seenOrder_.pop_front();
  }
  return from;
}

std::string LoginGuard::Refusal(Standing& standing, int atOnce, int freeFailures, const char* where,
                                Clock::time_point now, long long& retryAfter) const
{
  while (!standing.failures.empty() && now - standing.failures.front() > options_.addressWindow)
    standing.failures.pop_front();
  if (standing.checking >= atOnce) {
    retryAfter = 1;
    return std::string("too many password checks at once from ") + where;
  }
  // Attempts in flight count as failures until they prove good.
  const int booked = static_cast<int>(standing.failures.size()) + standing.checking;
  if (booked >= freeFailures) {
    const int doublings = std::min(booked - freeFailures, 20);
    const auto delay =
        std::min<std::chrono::milliseconds>(options_.addressFirstDelay * (1LL << doublings), options_.addressMaxDelay);
    if (now < standing.last + delay) {
      retryAfter = SecondsUntil(standing.last + delay, now);
      return std::string("too many failed logins from ") + where;
    }
  }
  return {};
}

LoginGuard::Ticket LoginGuard::Admit(const std::string& account, const std::string& peer, Clock::time_point now)
{
  std::lock_guard lock(mutex_);
  Prune(now);
  Ticket ticket;
  ticket.account = AccountKey(account);
  ticket.peer = peer;
  ticket.prefix = AddressPrefix(peer);

  // An operator that logged in from this address before is no guess of the
  // address's: only its own limits hold it.
  if (!ticket.account.empty())
    if (const auto known = knownGood_.find({ticket.account, peer});
        known != knownGood_.end() && now - known->second <= options_.knownGoodFor)
      ticket.knownGood = true;

  Standing* address = nullptr;
  Standing* prefix = nullptr;
  if (!ticket.knownGood) {
    address = &addresses_[peer];
    prefix = &prefixes_[ticket.prefix];
    ticket.reason = Refusal(*address, options_.addressAtOnce, options_.addressFreeFailures, "this address", now,
                            ticket.retryAfterSeconds);
    if (ticket.reason.empty())
      ticket.reason = Refusal(*prefix, options_.prefixAtOnce, options_.prefixFreeFailures, "this network", now,
                              ticket.retryAfterSeconds);
    // A network is new while it is not clean and has not failed within the
    // window (its own checks in flight are the bucket's); one the bucket
    // refused comes back as new.
    while (!prefix->failures.empty() && now - prefix->failures.front() > options_.addressWindow)
      prefix->failures.pop_front();
    const bool clean = Clean(ticket.prefix);
    ticket.knownNetwork = KnownInNetwork(ticket.account, ticket.prefix, now);
    ticket.fresh = !clean && prefix->failures.empty();
    ticket.returning = ticket.fresh && Seen(ticket.prefix, now);
    // A clean network with a failure or a check in flight takes its turn
    // among the others; the turns kept for the rest stay free.
    ticket.suspect = !clean || !prefix->failures.empty() || prefix->checking > 0;
    const int suspectTurns = std::max(1, options_.allAtOnce - std::max(0, options_.cleanTurns));
    const int freshTurns = std::clamp(options_.freshTurns, 1, suspectTurns);
    // Those coming back keep the last turn of the new networks' for them.
    const int firstTurns = std::max(1, suspectTurns - 1);
    if (ticket.reason.empty() && ticket.fresh && !ticket.returning)
      ticket.reason = Refusal(fresh_, std::max(1, std::min(options_.prefixAtOnce, firstTurns)),
                              options_.prefixFreeFailures, "new networks", now, ticket.retryAfterSeconds);
    if (ticket.reason.empty() &&
        (checking_ >= options_.allAtOnce ||
         (ticket.suspect && suspectChecking_ >= (ticket.returning ? suspectTurns : firstTurns)) ||
         (!ticket.fresh && checking_ - fresh_.checking - returningChecking_ >=
                               std::max(1, options_.allAtOnce - freshTurns)) ||
         (ticket.suspect && !ticket.fresh && warmedChecking_ >= std::max(1, suspectTurns - freshTurns)) ||
         (ticket.returning && returningChecking_ >= freshTurns))) {
      ticket.retryAfterSeconds = 1;
      ticket.reason = "too many password checks at once";
    }
    if (!ticket.reason.empty()) {
      // A new network refused may come back as soon as its refusal has been
      // held.
      if (ticket.fresh) {
        ticket.hold = std::max(std::chrono::milliseconds::zero(),
                               std::chrono::ceil<std::chrono::milliseconds>(MarkSeen(ticket.prefix, now) - now));
        // Come back when the refusal is answered; one that came back and
        // found the turns taken, a second later.
        ticket.retryAfterSeconds = ticket.hold > std::chrono::milliseconds::zero() ? 0 : 1;
      }
      return ticket;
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
    suspectChecking_ += ticket.suspect;
    warmedChecking_ += ticket.suspect && !ticket.fresh;
    returningChecking_ += ticket.returning;
    if (ticket.fresh && !ticket.returning) {
      ++fresh_.checking;
      fresh_.last = std::max(fresh_.last, now);
    }
    for (Standing* standing : {address, prefix}) {
      ++standing->checking;
      standing->last = std::max(standing->last, now);
    }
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
  Release(ticket);
  if (!ticket.knownGood) {
    if (const auto address = addresses_.find(ticket.peer); address != addresses_.end())
      --address->second.checking;
    if (const auto prefix = prefixes_.find(ticket.prefix); prefix != prefixes_.end())
      --prefix->second.checking;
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
  Note(ticket.peer, ticket.account, now);
}

void LoginGuard::Failed(const Ticket& ticket, Clock::time_point now)
{
  if (!ticket.admitted)
    return;
  std::lock_guard lock(mutex_);
  Release(ticket);
  if (ticket.fresh) {
    fresh_.failures.push_back(now);
    fresh_.last = std::max(fresh_.last, now);
  }
  for (Standing* standing : {&addresses_[ticket.peer], &prefixes_[ticket.prefix]}) {
    if (!ticket.knownGood)
      --standing->checking;
    standing->failures.push_back(now);
    standing->last = std::max(standing->last, now);
  }
}

void LoginGuard::Release(const Ticket& ticket)
{
  if (ticket.knownGood)
    return;
  --checking_;
  suspectChecking_ -= ticket.suspect;
  warmedChecking_ -= ticket.suspect && !ticket.fresh;
  returningChecking_ -= ticket.returning;
  fresh_.checking -= ticket.fresh && !ticket.returning;
}

void LoginGuard::Remember(const std::string& peer, const std::string& account, Clock::time_point lastGood,
                          Clock::time_point now)
{
  if (now - lastGood > options_.knownGoodFor)
    return;
  std::lock_guard lock(mutex_);
  Note(peer, AccountKey(account), lastGood);
}

bool LoginGuard::Known(const std::string& peer, const std::string& account, Clock::time_point now)
{
  std::lock_guard lock(mutex_);
  const auto it = knownGood_.find({AccountKey(account), peer});
  return it != knownGood_.end() && now - it->second <= options_.knownGoodFor;
}

void LoginGuard::Note(const std::string& peer, const std::string& account, Clock::time_point lastGood)
{
  if (account.empty() || options_.knownGoodMax == 0)
    return;
  const std::pair<std::string, std::string> key{account, peer};
  if (const auto it = knownGood_.find(key); it != knownGood_.end()) {
    it->second = std::max(it->second, lastGood);
    return;
  }
  // The operator's own oldest pair makes room: never another operator's.
  const auto first = knownGood_.lower_bound({account, std::string()});
  auto end = first;
  size_t own = 0;
  auto oldest = knownGood_.end();
  for (; end != knownGood_.end() && end->first.first == account; ++end, ++own)
    if (oldest == knownGood_.end() || end->second < oldest->second)
      oldest = end;
  if (own >= std::max<size_t>(1, options_.knownPerOperator)) {
    if (oldest->second >= lastGood)
      return;  // older than every pair it has
    ErasePair(oldest);
  } else if (knownGood_.size() >= options_.knownGoodMax) {
    return;
  }
  // Its network is clean from here on.
  AddPair(key, lastGood);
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

LowPriorityRunner::LowPriorityRunner(int threads, int nice) : state_(std::make_shared<State>())
{
  state_->most = std::max(1, threads);
  // Steps below the process's own priority (the thread that makes the
  // runner, as the server's start does, has it), the lowest at most: a
  // server started at a lower priority keeps its checks below its workers.
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  state_->nice = std::min(19, (errno == 0 ? own : 0) + std::max(0, nice));
}

LowPriorityRunner::~LowPriorityRunner()
{
  Stop();
  // The checks under way read what the runner's owner may free next; a
  // thread between checks or ending is not waited for.
  std::unique_lock lock(state_->mutex);
  state_->finished.wait(lock, [this] { return state_->checking == 0; });
}

bool LowPriorityRunner::Run(std::function<bool()> check)
{
  auto job = std::make_shared<Job>();
  job->check = std::move(check);
  std::unique_lock lock(state_->mutex);
  if (state_->over)
    throw CheckStopped();
  state_->jobs.push_back(job);
  if (state_->threads < state_->most) {
    ++state_->threads;
    try {
      std::thread([state = state_] { Serve(state); }).detach();
    } catch (...) {
      --state_->threads;
      // No thread left to take it: the check is not run.
      if (state_->threads == 0) {
        state_->jobs.pop_back();
        throw;
      }
    }
  }
  state_->finished.wait(lock, [&] { return job->done || state_->over; });
  if (!job->done)
    throw CheckStopped();
  if (job->error)
    std::rethrow_exception(job->error);
  return job->answer;
}

void LowPriorityRunner::Stop()
{
  {
    std::lock_guard lock(state_->mutex);
    state_->over = true;
    state_->jobs.clear();
  }
  state_->finished.notify_all();
}

void LowPriorityRunner::Serve(const std::shared_ptr<State>& state)
{
  ::pthread_setname_np(::pthread_self(), "hv-check");
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), state->nice);
  std::unique_lock lock(state->mutex);
  while (!state->over && !state->jobs.empty()) {
    std::shared_ptr<Job> job = std::move(state->jobs.front());
    state->jobs.pop_front();
    ++state->checking;
    lock.unlock();
    bool answer = false;
    std::exception_ptr error;
    try {
      answer = job->check();
    } catch (...) {
      error = std::current_exception();
    }
    // What the check holds goes with it, before the runner's end may free
    // what it refers to.
    job->check = nullptr;
    lock.lock();
    --state->checking;
    job->answer = answer;
    job->error = error;
    job->done = true;
    state->finished.notify_all();
  }
  --state->threads;
}

}  // namespace appserver
