#include "statement_pool.h"

#include <algorithm>
#include <chrono>

namespace appserver {

struct StatementPool::Task {
  std::function<void(const std::atomic<bool>&)> job;
  std::atomic<bool> cancel{false};
  bool started = false;
  bool done = false;
  bool skipped = false;
  std::condition_variable finished;
};

StatementPool::StatementPool(int workers, int maxWaiting, int maxPerSession)
    : maxWaiting_(static_cast<size_t>(std::max(0, maxWaiting))), maxPerSession_(std::max(1, maxPerSession))
{
  for (int i = 0; i < std::max(1, workers); ++i)
    threads_.emplace_back([this] { Work(); });
}

StatementPool::~StatementPool()
{
  CancelAll();
  for (auto& t : threads_)
    t.join();
}

void StatementPool::CancelAll()
{
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& task : waiting_)
    task->cancel = true;
  for (auto& task : running_)
    task->cancel = true;
  wake_.notify_all();
}

StatementPool::Outcome StatementPool::Run(const std::function<void(const std::atomic<bool>&)>& job,
                                          const std::function<bool()>& gone, long long session,
                                          Clock::time_point deadline)
{
  auto task = std::make_shared<Task>();
  task->job = job;
  std::unique_lock lock(mutex_);
  if (stopping_)
    return Outcome::Stopped;
  if (session != 0 && perSession_[session] >= maxPerSession_)
    return Outcome::SessionBusy;
  const size_t idle = threads_.size() - running_.size();
  if (waiting_.size() >= maxWaiting_ + idle)
    return Outcome::Busy;
  waiting_.push_back(task);
  ++perSession_[session];
  wake_.notify_one();
  // The job refers to the caller's objects: wait until it is over, whatever
  // happens to the client meanwhile. A job still waiting at its deadline is
  // taken out of the queue.
  bool expired = false;
  while (!task->done) {
    const auto wake = std::min(deadline, Clock::now() + std::chrono::milliseconds(50));
    task->finished.wait_until(lock, wake);
    if (task->done)
      break;
    if (!task->started && Clock::now() >= deadline) {
      const auto it = std::find(waiting_.begin(), waiting_.end(), task);
      if (it != waiting_.end()) {
        waiting_.erase(it);
        expired = true;
        break;
      }
    }
    if (!task->cancel && gone && gone())
      task->cancel = true;
  }
  if (--perSession_[session] <= 0)
    perSession_.erase(session);
  if (expired)
    return Outcome::Expired;
  return task->skipped ? Outcome::Stopped : Outcome::Ran;
}

void StatementPool::Work()
{
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) {
      if (stopping_)
        return;
      continue;
    }
    auto task = waiting_.front();
    waiting_.pop_front();
    if (task->cancel) {
      task->skipped = true;
    } else {
      task->started = true;
      running_.insert(task);
      lock.unlock();
      try {
        task->job(task->cancel);
      } catch (...) {
        // The job answers its own failures; nothing may end this thread.
      }
      lock.lock();
      running_.erase(task);
    }
    task->done = true;
    task->finished.notify_all();
  }
}

}  // namespace appserver
