#include "statement_pool.h"

#include <algorithm>
#include <chrono>

namespace appserver {

struct StatementPool::Task {
  std::function<void(const std::atomic<bool>&)> job;
  std::atomic<bool> cancel{false};
  bool done = false;
  bool skipped = false;
  std::condition_variable finished;
};

StatementPool::StatementPool(int workers, int maxWaiting) : maxWaiting_(static_cast<size_t>(std::max(0, maxWaiting)))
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
                                          const std::function<bool()>& gone)
{
  auto task = std::make_shared<Task>();
  task->job = job;
  std::unique_lock lock(mutex_);
  if (stopping_)
    return Outcome::Stopped;
  const size_t idle = threads_.size() - running_.size();
  if (waiting_.size() >= maxWaiting_ + idle)
    return Outcome::Busy;
  waiting_.push_back(task);
  wake_.notify_one();
  // The job refers to the caller's objects: wait until it is over, whatever
  // happens to the client meanwhile.
  while (!task->done) {
    if (task->finished.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout && !task->cancel &&
        gone && gone())
      task->cancel = true;
  }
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
