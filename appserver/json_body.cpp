#include "json_body.h"

#include <malloc.h>

namespace appserver {

namespace {

// Follows the parse without keeping anything: counts values, watches the
// nesting, and stops the parser at the first limit it breaks.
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
  bool key(string_t&) override { return true; }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
  {
    broken_ = "the body is not JSON";
    return false;
  }

  const std::string& Broken() const { return broken_; }

 private:
  bool Value()
  {
    if (++values_ > limits_.maxValues) {
      broken_ = "the body holds more than " + std::to_string(limits_.maxValues) + " JSON values";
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
    return Value();
  }
  bool Close()
  {
    --depth_;
    return true;
  }

  JsonBodyLimits limits_;
  size_t values_ = 0;
  int depth_ = 0;
  std::string broken_;
};

}  // namespace

Json ParseJsonBody(const std::string& text, const JsonBodyLimits& limits)
{
  BodyMeasure measure(limits);
  if (!Json::sax_parse(text, &measure) || !measure.Broken().empty())
    throw RequestError(400, "body", measure.Broken().empty() ? "the body is not JSON" : measure.Broken());
  // Within its limits the body is built the plain way.
  Json body = Json::parse(text, nullptr, false);
  if (body.is_discarded())
    throw RequestError(400, "body", "the body is not JSON");
  return body;
}

LargeBodyGate::Turn LargeBodyGate::Enter(size_t bytes)
{
  if (bytes <= largeBytes_)
    return Turn();
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, wait_, [this] { return free_ > 0; }))
    throw RequestError(503, "body", "too many large requests are being served; try again shortly");
  --free_;
  return Turn(this);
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
