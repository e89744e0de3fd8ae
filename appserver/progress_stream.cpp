#include "progress_stream.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <httplib.h>

namespace appserver {

struct ProgressHub::Subscriber {
  std::deque<std::string> pending;  // whole events, ready to send
  bool finished = false;            // status 4 sent: close after it
};

namespace {

std::string Event(long long buno, long long koteino, int status)
{
  return "data: {\"buno\":" + std::to_string(buno) + ",\"koteino\":" + std::to_string(koteino) +
         ",\"status\":" + std::to_string(status) + "}\n\n";
}

}  // namespace

ProgressHub::ProgressHub(Options options) : options_(options) {}

ProgressHub::~ProgressHub() { Shutdown(); }

std::string ProgressHub::NormaliseOrder(const std::string& orderNo)
{
  std::string out;
  for (char c : orderNo) {
    if (c == ' ' || c == '\t')
      continue;
    out += c == '/' ? '-' : c;
  }
  return out;
}

void ProgressHub::Post(const std::string& order, const std::string& event)
{
  {
    std::lock_guard lock(mutex_);
    const auto range = subscribers_.equal_range(NormaliseOrder(order));
    for (auto it = range.first; it != range.second; ++it)
      it->second->pending.push_back(event);
  }
  changed_.notify_all();
}

void ProgressHub::BeginSave(const std::string& orderNo) { Post(orderNo, Event(0, 0, 1)); }

void ProgressHub::Publish(const std::string& orderNo, long long buno, long long koteino)
{
  Post(orderNo, Event(buno, koteino, 1));
  if (options_.publishDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.publishDelayMs));
}

void ProgressHub::EndSave(const std::string& orderNo) { Post(orderNo, Event(0, 0, 4)); }

void ProgressHub::Shutdown()
{
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  changed_.notify_all();
}

int ProgressHub::OpenStreams() const
{
  std::lock_guard lock(mutex_);
  return total_;
}

ProgressHub::Opened ProgressHub::Stream(const std::string& orderNo, long long logId, const std::string& tantoCd,
                                        std::chrono::steady_clock::time_point connectionEnd, httplib::Response& res)
{
  const std::string order = NormaliseOrder(orderNo);
  auto subscriber = std::make_shared<Subscriber>();
  {
    std::lock_guard lock(mutex_);
    const auto session = perSession_.find(logId);
    if (session != perSession_.end() && session->second >= options_.maxPerSession)
      return Opened::SessionFull;
    const auto byOperator = perOperator_.find(tantoCd);
    if (byOperator != perOperator_.end() && byOperator->second >= options_.maxPerOperator)
      return Opened::OperatorFull;
    if (total_ >= options_.maxTotal)
      return Opened::ServerFull;
    ++total_;
    ++perSession_[logId];
    ++perOperator_[tantoCd];
    subscribers_.emplace(order, subscriber);
  }

  const auto lastEvent = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, subscriber, lastEvent, connectionEnd](size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mutex_);
        if (subscriber->finished || std::chrono::steady_clock::now() >= connectionEnd) {
          lock.unlock();
          sink.done();
          return true;
        }
        const auto keepAlive = std::chrono::milliseconds(options_.keepAliveMs);
        const auto idleEnd = *lastEvent + std::chrono::milliseconds(options_.idleLimitMs);
        const auto wakeUp = std::min({std::chrono::steady_clock::now() + keepAlive, idleEnd, connectionEnd});
        changed_.wait_until(lock, wakeUp, [&] { return shutdown_ || !subscriber->pending.empty(); });
        if (shutdown_)
          return false;  // the server stops: cut the stream at once
        std::string out;
        while (!subscriber->pending.empty()) {
          out += subscriber->pending.front();
          if (subscriber->pending.front().find("\"status\":4") != std::string::npos)
            subscriber->finished = true;
          subscriber->pending.pop_front();
          if (subscriber->finished) {
            subscriber->pending.clear();
            break;
          }
        }
        if (!out.empty()) {
          *lastEvent = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() >= idleEnd) {
          out = Event(0, 0, 4);  // no save came: the stream is over
          subscriber->finished = true;
        } else if (std::chrono::steady_clock::now() >= connectionEnd) {
          lock.unlock();
          sink.done();  // the connection's time is up: the client follows again
          return true;
        } else {
          out = ": keep-alive\n\n";
        }
        lock.unlock();
        return sink.write(out.data(), out.size());
      },
      [this, order, subscriber, logId, tantoCd](bool) {
        std::lock_guard lock(mutex_);
        --total_;
        if (--perSession_[logId] <= 0)
          perSession_.erase(logId);
        if (--perOperator_[tantoCd] <= 0)
          perOperator_.erase(tantoCd);
        const auto range = subscribers_.equal_range(order);
        for (auto it = range.first; it != range.second; ++it) {
          if (it->second == subscriber) {
            subscribers_.erase(it);
            break;
          }
        }
      });
  return Opened::Yes;
}

}  // namespace appserver
