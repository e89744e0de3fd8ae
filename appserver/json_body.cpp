#include "json_body.h"

#include <malloc.h>

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace appserver {

namespace {

// How often (in values) a parse looks whether the server is stopping.
constexpr size_t kStopCheckValues = 4096;

// Follows the parse without keeping anything: counts values and each open
// object's members, watches the nesting, and stops the parser at the first
// limit it breaks.
class BodyMeasure : public nlohmann::json_sax<Json> {
 public:
  explicit BodyMeasure(const JsonBodyLimits& limits) : limits_(limits) {}

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(); }
  bool key(string_t&) override
  {
    if (++members_.back() > limits_.maxMembers) {
      broken_ = "an object of the body holds more than " + std::to_string(limits_.maxMembers) + " members";
      return false;
    }
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
  {
    broken_ = "the body is not JSON";
    return false;
  }

  const std::string& Broken() const { return broken_; }
  bool Stopped() const { return stopped_; }

 private:
  bool Value()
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
  bool Open()
  {
    if (++depth_ > limits_.maxDepth) {
      broken_ = "the body nests deeper than " + std::to_string(limits_.maxDepth) + " levels";
      return false;
    }
    // Arrays hold elements, not members: only an object's keys count.
    members_.push_back(0);
    return Value();
  }
  bool Close()
  {
    --depth_;
    members_.pop_back();
    return true;
  }

  JsonBodyLimits limits_;
  size_t values_ = 0;
  int depth_ = 0;
  std::vector<size_t> members_;  // of each open container (arrays get no keys)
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
  if (!Json::sax_parse(text, &measure) || !measure.Broken().empty())
    Refuse(measure.Stopped(), measure.Broken());
  // Within its limits the body is built.
  BodyBuilder builder(limits);
  if (!Json::sax_parse(text, &builder) || !builder.Broken().empty())
    Refuse(builder.Stopped(), builder.Broken());
  return builder.Take();
}

LargeBodyGate::Turn LargeBodyGate::Enter(size_t bytes)
{
  if (bytes <= largeBytes_)
    return Turn();
  std::unique_lock lock(mutex_);
  if (free_ <= 0) {
    if (waitersLeft_ <= 0)
      throw RequestError(503, "body", "too many large requests are being served or waiting; try again shortly");
    --waitersLeft_;
    const bool turn = changed_.wait_for(lock, wait_, [this] { return free_ > 0; });
    ++waitersLeft_;
    if (!turn)
      throw RequestError(503, "body", "too many large requests are being served; try again shortly");
  }
  --free_;
  return Turn(this);
}

bool LargeBodyGate::MayCome(unsigned long long bytes)
{
  if (bytes <= largeBytes_)
    return true;
  std::lock_guard lock(mutex_);
  return free_ > 0 || waitersLeft_ > 0;
}

void LargeBodyGate::Leave()
{
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  changed_.notify_one();
  // The document of a large body is many small blocks spread over the
  // allocator's arenas; without this the peak stays held.
  ::malloc_trim(0);
}

LargeBodyGate::Turn::~Turn()
{
  if (gate_)
    gate_->Leave();
}

}  // namespace appserver
