#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace appserver {

// Client statements run here, on a few threads of their own, so that long
// statements never take the HTTP workers that short requests need. At most
// `workers` statements run at once and at most `maxWaiting` wait for a turn;
// beyond that a statement is refused at once, as is a statement of a session
// that has `maxPerSession` running or waiting already.
class StatementPool {
 public:
  using Clock = std::chrono::steady_clock;

  StatementPool(int workers, int maxWaiting, int maxPerSession = 2);
  ~StatementPool();
  StatementPool(const StatementPool&) = delete;
  StatementPool& operator=(const StatementPool&) = delete;

  enum class Outcome { Ran, Busy, SessionBusy, Expired, Stopped };

  // Runs job on a pool thread and waits for it. While waiting, gone() is asked
  // about every 50 ms; once it answers true the flag handed to the job is set
  // (a job that has not started yet is skipped). The job must end soon after
  // its flag is set. Busy: the pool is full; SessionBusy: the session (any
  // key, 0 for none) has as many statements as it may; Expired: the job could
  // not start before `deadline` and never will; Stopped: the pool is shutting
  // down, or the job was skipped.
  Outcome Run(const std::function<void(const std::atomic<bool>& cancel)>& job, const std::function<bool()>& gone,
              long long session = 0, Clock::time_point deadline = Clock::time_point::max());

  // Sets the flag of every waiting and running job and refuses new ones;
  // returns at once. The destructor waits for the threads.
  void CancelAll();

 private:
  struct Task;
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Task>> waiting_;
  std::set<std::shared_ptr<Task>> running_;
  size_t maxWaiting_;
  int maxPerSession_;
  std::map<long long, int> perSession_;  // statements running or waiting
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace appserver
