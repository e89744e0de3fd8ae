#include "progress_stream.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace appserver {

using Clock = std::chrono::steady_clock;

// What the hub and its streams' feeds share; a feed may outlive the hub.
struct ProgressHub::Shared {
  explicit Shared(const Options& o) : options(o) {}

  const Options options;
  mutable std::mutex mutex;
  bool shutdown = false;
  int total = 0;
  std::map<long long, int> perSession;
  std::map<std::string, int> perOperator;
  std::multimap<std::string, Feed*> feeds;  // by normalised order
};

// One open stream: the events posted for it that its client was not sent
// yet, and its timers. Every member but the constants is guarded by the
// shared mutex.
class ProgressHub::Feed : public stage::StreamFeed {
 public:
  Feed(std::shared_ptr<Shared> shared, std::string order, long long logId, std::string tantoCd)
      : shared_(std::move(shared)), order_(std::move(order)), logId_(logId), tantoCd_(std::move(tantoCd)),
        lastEvent_(Clock::now()), lastSent_(lastEvent_)
  {
  }

  ~Feed() override
  {
    std::lock_guard lock(shared_->mutex);
    --shared_->total;
    if (--shared_->perSession[logId_] <= 0)
      shared_->perSession.erase(logId_);
    if (--shared_->perOperator[tantoCd_] <= 0)
      shared_->perOperator.erase(tantoCd_);
    const auto range = shared_->feeds.equal_range(order_);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == this) {
        shared_->feeds.erase(it);
        break;
      }
    }
  }

  void Attach(std::function<void()> wake) override
  {
    std::lock_guard lock(shared_->mutex);
    wake_ = std::move(wake);
  }

  // Under the shared mutex: one event for this stream.
  void Post(const std::string& event, bool last)
  {
    if (behind_ || finished_ || lastQueued_)
      return;  // nothing goes after the last event
    if (queued_.size() + event.size() > shared_->options.maxQueuedBytes) {
      // The client does not take what it is sent: it is dropped, and what
      // waits for it goes at once.
      behind_ = true;
      std::string().swap(queued_);
    } else {
      queued_ += event;
      lastQueued_ = last;
    }
    if (wake_ && !woken_) {
      woken_ = true;
      wake_();
    }
  }

  Next Take(Clock::time_point now, size_t unsent, std::string& out) override
  {
    std::lock_guard lock(shared_->mutex);
    woken_ = false;
    if (behind_ || shared_->shutdown)
      return Next::Behind;
    if (unsent > 0)
      return Next::More;  // the client has not taken what it was sent: events wait here
    if (!queued_.empty()) {
      out += queued_;
      if (queued_.capacity() > 4096)
        std::string().swap(queued_);
      else
        queued_.clear();
      lastEvent_ = lastSent_ = now;
      if (lastQueued_) {
        finished_ = true;
        return Next::Last;
      }
      return Next::More;
    }
    if (now - lastEvent_ >= std::chrono::milliseconds(shared_->options.idleLimitMs)) {
      out += Event(0, 0, 4);  // no save came: the stream is over
      finished_ = true;
      return Next::Last;
    }
    if (now - lastSent_ >= std::chrono::milliseconds(shared_->options.keepAliveMs)) {
      out += ": keep-alive\n\n";
      lastSent_ = now;
    }
    return Next::More;
  }

  static std::string Event(long long buno, long long koteino, int status)
  {
    return "data: {\"buno\":" + std::to_string(buno) + ",\"koteino\":" + std::to_string(koteino) +
           ",\"status\":" + std::to_string(status) + "}\n\n";
  }

 private:
  const std::shared_ptr<Shared> shared_;
  const std::string order_;
  const long long logId_;
  const std::string tantoCd_;
  std::function<void()> wake_;
  bool woken_ = false;  // the loop was woken and has not looked since
  std::string queued_;       // whole events not sent yet, in order
  bool lastQueued_ = false;  // the last of them ends the stream
  bool behind_ = false;
  bool finished_ = false;
  Clock::time_point lastEvent_, lastSent_;
};

ProgressHub::ProgressHub(Options options) : options_(options), shared_(std::make_shared<Shared>(options)) {}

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

void ProgressHub::Post(const std::string& order, long long buno, long long koteino, int status)
{
  const std::string event = Feed::Event(buno, koteino, status);
  std::lock_guard lock(shared_->mutex);
  const auto range = shared_->feeds.equal_range(NormaliseOrder(order));
  for (auto it = range.first; it != range.second; ++it)
    it->second->Post(event, status == 4);
}

void ProgressHub::BeginSave(const std::string& orderNo) { Post(orderNo, 0, 0, 1); }

void ProgressHub::Publish(const std::string& orderNo, long long buno, long long koteino)
{
  Post(orderNo, buno, koteino, 1);
  if (options_.publishDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.publishDelayMs));
}

void ProgressHub::EndSave(const std::string& orderNo) { Post(orderNo, 0, 0, 4); }

void ProgressHub::Shutdown()
{
  std::lock_guard lock(shared_->mutex);
  shared_->shutdown = true;
}

int ProgressHub::OpenStreams() const
{
  std::lock_guard lock(shared_->mutex);
  return shared_->total;
}

ProgressHub::Opened ProgressHub::Open(const std::string& orderNo, long long logId, const std::string& tantoCd,
                                      std::shared_ptr<stage::StreamFeed>& feed)
{
  const std::string order = NormaliseOrder(orderNo);
  std::lock_guard lock(shared_->mutex);
  if (shared_->shutdown)
    return Opened::ServerFull;
  const auto session = shared_->perSession.find(logId);
  if (session != shared_->perSession.end() && session->second >= options_.maxPerSession)
    return Opened::SessionFull;
  const auto byOperator = shared_->perOperator.find(tantoCd);
  if (byOperator != shared_->perOperator.end() && byOperator->second >= options_.maxPerOperator)
    return Opened::OperatorFull;
  if (shared_->total >= options_.maxTotal)
    return Opened::ServerFull;
  ++shared_->total;
  ++shared_->perSession[logId];
  ++shared_->perOperator[tantoCd];
  auto opened = std::make_shared<Feed>(shared_, order, logId, tantoCd);
  shared_->feeds.emplace(order, opened.get());
  feed = std::move(opened);
  return Opened::Yes;
}

}  // namespace appserver
