#include "json_body.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace appserver {

namespace {

// How often (in values) a parse looks whether the server is stopping.
constexpr size_t kStopCheckValues = 4096;

// Walks the body by the JSON grammar without building anything or copying a
// byte: counts values and each open object's members, watches the nesting,
// and stops at the first limit it breaks or the first byte that cannot be
// JSON. A string's bytes are only looked at (its escapes' form, no control
// character); whether they are UTF-8 is left to the build, which follows the
// same grammar, so what the build makes before any error of its own is
// within what was counted here.
class BodyMeasure {
 public:
  explicit BodyMeasure(const JsonBodyLimits& limits) : limits_(limits) {}

  // False when the body breaks a limit or is not JSON (Broken() says why).
  bool Run(const std::string& text)
  {
    p_ = text.data();
    end_ = p_ + text.size();
    // A byte order mark may open the body, as the build allows.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
      p_ += 3;
    if (!Value())
      return false;
    Space();
    return p_ == end_ || NotJson();
  }

  const std::string& Broken() const { return broken_; }
  bool Stopped() const { return stopped_; }
  JsonBodyFigures Figures() const { return {values_, deepest_, widest_, broken_}; }

 private:
  bool NotJson()
  {
    if (broken_.empty())
      broken_ = "the body is not JSON";
    return false;
  }

  void Space()
  {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
      ++p_;
  }

  bool Count()
  {
    if (++values_ > limits_.maxValues) {
      broken_ = "the body holds more than " + std::to_string(limits_.maxValues) + " JSON values";
      return false;
    }
    if (values_ % kStopCheckValues == 0 && limits_.stop && limits_.stop->load()) {
      stopped_ = true;
      broken_ = "the server is stopping";
      return false;
    }
    return true;
  }

  bool Value()
  {
    Space();
    if (p_ == end_)
      return NotJson();
    switch (*p_) {
      case '{':
      case '[':
        return Container();
      case '"':
        return String() && Count();
      case 't':
        return Word("true") && Count();
      case 'f':
        return Word("false") && Count();
      case 'n':
        return Word("null") && Count();
      default:
        return Number() && Count();
    }
  }

  bool Container()
  {
    const bool object = *p_++ == '{';
    if (++depth_ > limits_.maxDepth) {
      broken_ = "the body nests deeper than " + std::to_string(limits_.maxDepth) + " levels";
      return false;
    }
    deepest_ = std::max(deepest_, depth_);
    if (!Count())
      return false;
    const char close = object ? '}' : ']';
    Space();
    if (p_ < end_ && *p_ == close) {
      ++p_;
      --depth_;
      return true;
    }
    size_t members = 0;
    for (;;) {
      if (object) {
        Space();
        if (p_ == end_ || *p_ != '"' || !String())
          return NotJson();
        if (++members > limits_.maxMembers) {
          broken_ = "an object of the body holds more than " + std::to_string(limits_.maxMembers) + " members";
          return false;
        }
        widest_ = std::max(widest_, members);
        Space();
        if (p_ == end_ || *p_++ != ':')
          return NotJson();
      }
      if (!Value())
        return false;
      Space();
      if (p_ == end_)
        return NotJson();
      const char next = *p_++;
      if (next == close)
        break;
      if (next != ',')
        return NotJson();
    }
    --depth_;
    return true;
  }

  // A string from its opening quote.
  bool String()
  {
    ++p_;
    while (p_ < end_) {
      const unsigned char c = static_cast<unsigned char>(*p_++);
      if (c == '"')
        return true;
      if (c < 0x20)
        return NotJson();
      if (c != '\\')
        continue;
      if (p_ == end_)
        return NotJson();
      const char e = *p_++;
      if (e == 'u') {
        for (int i = 0; i < 4; ++i, ++p_)
          if (p_ == end_ || !std::isxdigit(static_cast<unsigned char>(*p_)))
            return NotJson();
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return NotJson();
      }
    }
    return NotJson();
  }

  bool Word(std::string_view word)
  {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return NotJson();
    p_ += word.size();
    return true;
  }

  bool Digits()
  {
    const char* from = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
      ++p_;
    return p_ > from;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool Number()
  {
    if (p_ < end_ && *p_ == '-')
      ++p_;
    if (p_ < end_ && *p_ == '0')
      ++p_;
    else if (!Digits())
      return NotJson();
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!Digits())
        return NotJson();
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
        ++p_;
      if (!Digits())
        return NotJson();
    }
    return true;
  }

  JsonBodyLimits limits_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  size_t values_ = 0;
  int depth_ = 0;
  int deepest_ = 0;
  size_t widest_ = 0;
  bool stopped_ = false;
  std::string broken_;
};

// Builds the document of a body the measure has passed. A container's
// elements are gathered in a frame of their own and moved into the container
// once it closes, sized at once: no member is looked up among the others,
// and no finished subtree is copied when its parent grows.
class BodyBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit BodyBuilder(const JsonBodyLimits& limits) : limits_(limits) {}

  bool null() override { return Add(Json(nullptr)); }
  bool boolean(bool v) override { return Add(Json(v)); }
  bool number_integer(number_integer_t v) override { return Add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Add(Json(v)); }
  bool string(string_t& v) override { return Add(Json(std::move(v))); }
  bool binary(binary_t&) override
  {
    broken_ = "the body is not JSON";
    return false;
  }
  bool start_object(std::size_t) override
  {
    frames_.emplace_back();
    frames_.back().object = true;
    return true;
  }
  bool key(string_t& name) override
  {
    frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() override
  {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    std::unordered_set<std::string_view> names;
    names.reserve(frame.members.size());
    for (const auto& member : frame.members)
      if (!names.insert(member.first).second) {
        broken_ = "an object of the body names the member \"" + Printable(member.first, 80) + "\" twice";
        return false;
      }
    Json object(Json::value_t::object);
    auto& map = object.get_ref<Json::object_t&>();
    map.reserve(frame.members.size());
    for (auto& member : frame.members)
      map.emplace_back(std::move(member.first), std::move(member.second));
    return Add(std::move(object));
  }
  bool start_array(std::size_t) override
  {
    frames_.emplace_back();
    return true;
  }
  bool end_array() override
  {
    Json array(Json::value_t::array);
    array.get_ref<Json::array_t&>() = std::move(frames_.back().items);
    frames_.pop_back();
    return Add(std::move(array));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
  {
    broken_ = "the body is not JSON";
    return false;
  }

  const std::string& Broken() const { return broken_; }
  bool Stopped() const { return stopped_; }
  Json Take() { return std::move(root_); }

 private:
  struct Frame {
    bool object = false;
    std::string key;
    std::vector<std::pair<std::string, Json>> members;
    Json::array_t items;
  };

  bool Add(Json value)
  {
    if (++values_ % kStopCheckValues == 0 && limits_.stop && limits_.stop->load()) {
      stopped_ = true;
      broken_ = "the server is stopping";
      return false;
    }
    if (frames_.empty())
      root_ = std::move(value);
    else if (frames_.back().object)
      frames_.back().members.emplace_back(std::move(frames_.back().key), std::move(value));
    else
      frames_.back().items.push_back(std::move(value));
    return true;
  }

  JsonBodyLimits limits_;
  std::vector<Frame> frames_;
  Json root_;
  size_t values_ = 0;
  bool stopped_ = false;
  std::string broken_;
};

[[noreturn]] void Refuse(bool stopped, const std::string& why)
{
  if (stopped)
    throw RequestError(503, "body", why);
  throw RequestError(400, "body", why.empty() ? "the body is not JSON" : why);
}

}  // namespace

Json ParseJsonBody(const std::string& text, const JsonBodyLimits& limits)
{
  BodyMeasure measure(limits);
  if (!measure.Run(text))
    Refuse(measure.Stopped(), measure.Broken());
  // Within its limits the body is built.
  BodyBuilder builder(limits);
  if (!Json::sax_parse(text, &builder) || !builder.Broken().empty())
    Refuse(builder.Stopped(), builder.Broken());
  return builder.Take();
}

JsonBodyFigures MeasureJsonBody(const std::string& text, const JsonBodyLimits& limits)
{
  BodyMeasure measure(limits);
  measure.Run(text);
  return measure.Figures();
}

std::string BusyWithLargeSaves(int seconds)
{
  return "the server is busy with other large saves; try again in " + std::to_string(seconds) +
         (seconds == 1 ? " second" : " seconds");
}

std::chrono::milliseconds LargeBodyGate::WaitFor(unsigned long long aheadBytes) const
{
  const unsigned long long mib = (aheadBytes >> 20) + ((aheadBytes & ((1u << 20) - 1)) != 0 ? 1 : 0);
  const long long most = longest_.count();
  const long long more = mib >= static_cast<unsigned long long>(most / kWaitPerMiB + 1)
                             ? most
                             : static_cast<long long>(mib) * kWaitPerMiB;
  return std::chrono::milliseconds(std::min(most, wait_.count() + more));
}

int LargeBodyGate::RetrySecondsLocked() const
{
  unsigned long long ahead = servedBytes_;
  for (const auto& waiting : queue_)
    ahead += waiting.second;
  const unsigned long long mib = (ahead >> 20) + ((ahead & ((1u << 20) - 1)) != 0 ? 1 : 0);
  const long long ms = std::min<long long>(longest_.count(),
                                           static_cast<long long>(std::min<unsigned long long>(mib, 1ULL << 40)) *
                                               kWaitPerMiB);
  return static_cast<int>(std::max<long long>(1, (ms + 999) / 1000));
}

int LargeBodyGate::RetrySeconds()
{
  std::lock_guard lock(mutex_);
  return RetrySecondsLocked();
}

LargeBodyGate::Turn LargeBodyGate::Enter(size_t bytes)
{
  if (bytes <= largeBytes_)
    return Turn();
  std::unique_lock lock(mutex_);
  if (free_ <= 0 || !queue_.empty()) {
    if (waitersLeft_ <= 0) {
      const int seconds = RetrySecondsLocked();
      throw RequestError(503, "body", BusyWithLargeSaves(seconds), seconds);
    }
    // Behind the bodies being served and those that came before it.
    unsigned long long ahead = servedBytes_;
    for (const auto& waiting : queue_)
      ahead += waiting.second;
    const unsigned long long ticket = nextTicket_++;
    queue_.emplace_back(ticket, bytes);
    --waitersLeft_;
    const bool turn =
        changed_.wait_for(lock, WaitFor(ahead), [&] { return free_ > 0 && queue_.front().first == ticket; });
    ++waitersLeft_;
    queue_.erase(std::find_if(queue_.begin(), queue_.end(), [&](const auto& w) { return w.first == ticket; }));
    if (!turn) {
      // The next one may be first now.
      changed_.notify_all();
      const int seconds = RetrySecondsLocked();
      throw RequestError(503, "body", BusyWithLargeSaves(seconds), seconds);
    }
  }
  --free_;
  servedBytes_ += bytes;
  // A turn left free goes to the next in line.
  if (free_ > 0 && !queue_.empty())
    changed_.notify_all();
  return Turn(this, bytes);
}

bool LargeBodyGate::MayCome(unsigned long long bytes)
{
  if (bytes <= largeBytes_)
    return true;
  std::lock_guard lock(mutex_);
  return free_ > 0 || waitersLeft_ > 0;
}

void LargeBodyGate::Leave(size_t bytes)
{
  {
    std::lock_guard lock(mutex_);
    ++free_;
    servedBytes_ -= std::min<unsigned long long>(servedBytes_, bytes);
  }
  // Every waiter looks; the first in line takes the turn.
  changed_.notify_all();
  // The document of a large body is many small blocks spread over the
  // allocator's arenas; without this the peak stays held.
  TrimFreedMemory();
}

void TrimFreedMemory()
{
  static std::atomic<long long> last{0};
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  long long seen = last.load();
  if (now - seen < kTrimEveryMs || !last.compare_exchange_strong(seen, now))
    return;
  ::malloc_trim(0);
}

LargeBodyGate::Turn::~Turn()
{
  if (gate_)
    gate_->Leave(bytes_);
}

}  // namespace appserver
