// The one parse of request bodies: its limits, counted before anything is
// built, and a build whose time follows the body's size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include <cstdlib>
#include <functional>
#include <unistd.h>

#include "json_body.h"
#include "json_stream.h"
#include "support/timing.h"

namespace {

using appserver::Json;
using appserver::JsonBodyLimits;
using appserver::ParseJsonBody;
using appserver::RequestError;
using appserver::BodySource;
using appserver::CheckJsonBody;

// {"m0":0,"m1":1,...} with `members` members.
std::string WideObject(size_t members, const std::string& prefix = "m")
{
  std::string text = "{";
  for (size_t i = 0; i < members; ++i)
    text += (i ? ",\"" : "\"") + prefix + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// The status and message of the refusal of `text`; 0 when it is taken.
std::pair<int, std::string> Refusal(const std::string& text, const JsonBodyLimits& limits = {})
{
  try {
    ParseJsonBody(text, limits);
    return {0, ""};
  } catch (const RequestError& e) {
    EXPECT_EQ(e.Field(), "body");
    return {e.Status(), e.Message()};
  }
}

TEST(JsonBody, BuildsTheDocumentInTheBodysOrder)
{
  const std::string text =
      R"({"z":1,"a":[true,null,-2,18446744073709551615,1.5,"t\u00e9xt",{}],"m":{"y":{"x":[[]]},"b":"c"}})";
  const Json built = ParseJsonBody(text);
  EXPECT_EQ(built, Json::parse(text));
  EXPECT_EQ(built.dump(), Json::parse(text).dump());  // member order kept
  EXPECT_EQ(built.begin().key(), "z");
  EXPECT_TRUE(built["a"][3].is_number_unsigned());
  for (const char* scalar : {"7", "\"x\"", "null", "[]", "{}"})
    EXPECT_EQ(ParseJsonBody(scalar), Json::parse(scalar)) << scalar;
}

TEST(JsonBody, RefusesBrokenBodiesAndBrokenLimits)
{
  JsonBodyLimits small;
  small.maxMembers = 3;
  small.maxValues = 20;
  small.maxDepth = 3;
  const struct {
    std::string text;
    const char* says;  // a part of the message
  } cases[] = {
      {"", "not JSON"},
      {"{\"a\":1", "not JSON"},
      {"{\"a\":1}x", "not JSON"},
      {"{\"a\":1,\"a\":2}", "names the member \"a\" twice"},
      {"{\"o\":{\"b\":1,\"c\":2,\"b\":3}}", "names the member \"b\" twice"},
      {WideObject(4), "more than 3 members"},
      {"{\"a\":" + WideObject(4) + "}", "more than 3 members"},
      {"[[[[1]]]]", "deeper than 3"},
  };
  for (const auto& c : cases) {
    const auto [status, message] = Refusal(c.text, small);
    EXPECT_EQ(status, 400) << c.text;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.text << ": " << message;
  }
  // An array's elements are no members, and members of sibling objects are
  // counted apart.
  EXPECT_EQ(Refusal("[1,2,3,4,5,6]", small).first, 0);
  EXPECT_EQ(Refusal("[{\"a\":1,\"b\":2,\"c\":3},{\"a\":1,\"b\":2,\"c\":3}]", small).first, 0);
  std::string many = "[0";
  for (int i = 0; i < 20; ++i)
    many += ",0";
  EXPECT_NE(Refusal(many + "]", small).second.find("more than 20 JSON values"), std::string::npos);
}

// The count before the build follows the JSON grammar itself: a body is
// taken exactly when the library's parser takes it, whatever its strings,
// numbers, words, spaces and nesting.
TEST(JsonBody, TakesWhatTheLibrarysParserTakes)
{
  const std::string cases[] = {
      // taken
      "0", "-0", "-12.5e+3", "1E5", "0.0e-0", "18446744073709551616", " \t\r\n[ ]\n", "\xEF\xBB\xBF{}",
      R"(["\"\\\/\b\f\n\r\t\u00E9\uD83D\uDE00"])", R"({"a":{"b":[{},[],"}",",",":"]}})", "\"\xE3\x81\x82\"",
      R"({"":0,"x":[true,false,null]})",
      // refused
      "01", "-", "1.", ".5", "1e", "+1", "0x10", "NaN", "tru", "nul", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}",
      "{\"a\" 1}", "{,}", "{'a':1}", "{a:1}", "[1 2]", "\"a\tb\"", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"",
      "\"open", "[\"a\"", "[1]]", "[]x", "\xEF\xBB{}", "\xEF\xBB\xBF", "\"\xFF\"", "\"\xC3\"", "[1]\n\x01",
      "{\"a\":1,}", "[\"\\\"]", "true false",
  };
  for (const std::string& text : cases) {
    const auto [status, message] = Refusal(text);
    EXPECT_EQ(status == 0, Json::accept(text)) << "[" << text << "]: " << message;
    if (status != 0) {
      EXPECT_EQ(message, "the body is not JSON") << text;
    }
  }
}

// A body refused by its count costs next to nothing beside its build: the
// count copies no byte of its strings (a body of one large string was
// lexed twice, each byte copied into two growing buffers each time).
TEST(JsonBody, ABodyRefusedByItsCountCostsLittleBesideItsBuild)
{
  const std::string body = "[\"" + std::string(4 * 1000 * 1000, 'p') + "\",0,0]";
  JsonBodyLimits few;
  few.maxValues = 3;  // the outer array and the string
  const double ratio = CpuCostRatio([&] { EXPECT_EQ(Refusal(body, few).first, 400); }, 1.0,
                                    [&] { EXPECT_EQ(ParseJsonBody(body).size(), 3u); }, 1.0);
  EXPECT_LT(ratio, 0.25) << "a refusal by the count costs " << ratio << " times a build";
}

TEST(JsonBody, AWideObjectIsRefusedAtTheLimitAndAWideArrayIsNot)
{
  // The default limit: an order save's step holds about a hundred members.
  EXPECT_EQ(Refusal(WideObject(JsonBodyLimits{}.maxMembers)).first, 0);
  // CPU time of the parse alone: a busy machine stretches the wall clock.
  const std::string wide = WideObject(200000);
  const TThreadCpuStopwatch cpu;
  const auto [status, message] = Refusal(wide);
  EXPECT_LT(cpu.Seconds(), 1.0);
  EXPECT_EQ(status, 400);
  EXPECT_NE(message.find("more than 10000 members"), std::string::npos) << message;
  std::string array = "[0";
  for (int i = 1; i < 100000; ++i)
    array += ",0";
  EXPECT_EQ(ParseJsonBody(array + "]").size(), 100000u);
}

// The same 600,000 members in 60 objects at the member limit and in 240
// objects a quarter as wide: a build that looked each member up among the
// others cost four to six times as much a byte in the wider objects (and
// seconds for a body of them); a linear build costs the same a byte in both.
TEST(JsonBody, ManyWideObjectsParseInTimeLinearInTheBody)
{
  auto objects = [](int count, size_t members) {
    const std::string one = WideObject(members, "k");
    std::string text = "[";
    for (int i = 0; i < count; ++i)
      text += (i ? "," : "") + one;
    return text + "]";
  };
  const std::string wide = objects(60, 10000);
  const std::string narrow = objects(240, 2500);
  bool whole = true;
  const double ratio = CpuCostRatio(
      [&] {
        const Json built = ParseJsonBody(wide);
        whole = whole && built.size() == 60 && built[59]["k9999"] == 9999 && built[0].size() == 10000;
      },
      static_cast<double>(wide.size()),
      [&] {
        const Json built = ParseJsonBody(narrow);
        whole = whole && built.size() == 240 && built[239]["k2499"] == 2499;
      },
      static_cast<double>(narrow.size()));
  EXPECT_TRUE(whole);
  EXPECT_LT(ratio, 2.0) << "a byte in objects four times wider costs " << ratio << " times as much";
  std::printf("objects of 10000 against 2500 members: %.2f times the CPU time a byte\n", ratio);
}

TEST(JsonBody, AStoppingServerEndsAParseAt503)
{
  std::atomic<bool> stop{true};
  JsonBodyLimits limits;
  limits.stop = &stop;
  std::string array = "[0";
  for (int i = 1; i < 100000; ++i)
    array += ",0";
  EXPECT_EQ(Refusal(array + "]", limits).first, 503);
  EXPECT_EQ(Refusal("[1,2]", limits).first, 0);  // too small to look
  stop = false;
  EXPECT_EQ(Refusal(array + "]", limits).first, 0);
}

}  // namespace

namespace {

// The refusal of `text` by the check that builds nothing, from memory and
// from a file; {0, ""} when it is taken.
std::pair<int, std::string> CheckRefusal(const std::string& text, bool fromFile, const JsonBodyLimits& limits = {})
{
  char name[] = "/tmp/hv-json-check-XXXXXX";
  int fd = -1;
  if (fromFile) {
    fd = ::mkstemp(name);
    ::unlink(name);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  const BodySource source = fromFile ? BodySource::File(fd, text.size()) : BodySource::Memory(text);
  std::pair<int, std::string> out{0, ""};
  try {
    CheckJsonBody(source, limits);
  } catch (const RequestError& e) {
    EXPECT_EQ(e.Field(), "body");
    out = {e.Status(), e.Message()};
  }
  if (fd >= 0)
    ::close(fd);
  return out;
}

}  // namespace

// A save's body is checked without a document and read where it lies: the
// check refuses exactly what the parse that builds refuses, with the same
// words, the limits first over the whole body, then the first fault the
// build meets (a name given twice is told when its object closes).
TEST(JsonBody, TheCheckWithoutADocumentRefusesWhatTheBuildRefuses)
{
  JsonBodyLimits small;
  small.maxMembers = 3;
  small.maxValues = 20;
  small.maxDepth = 3;
  const std::string longName(300, 'n');
  const std::vector<std::string> cases = {
      "0", "-0", "-12.5e+3", "18446744073709551616", "1e400", "-1e400", "[1e308,2e308]", " \t\r\n[ ]\n",
      "\xEF\xBB\xBF{}", R"(["\"\\\/\b\f\n\r\t\u00E9\uD83D\uDE00"])", R"(["\uD83D"])", R"(["\uD83Dx"])",
      R"(["\uD83D\u0041"])", R"(["\uDE00"])", R"(["\uD83D\n"])", "\"\xE3\x81\x82\"", "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"", "\"\xE0\x80\xAF\"", "\"\xC0\xAF\"", "\"\xFF\"", "\"\xC3\"", "01", "[1,]", "{\"a\"}",
      "\"a\tb\"", "\"\\u12G4\"", "[1]]", "{\"a\":1,\"a\":2}", "{\"o\":{\"b\":1,\"c\":2,\"b\":3}}",
      // The inner object closes first: its name given twice is the one told.
      "{\"a\":1,\"a\":{\"b\":1,\"b\":2}}",
      // The first fault the build meets wins, the limits over both.
      "[\"\xFF\",{\"a\":1,\"a\":2}]", "[{\"a\":1,\"a\":2},\"\xFF\"]", "[{\"a\":1,\"a\":2},1e999]",
      "[{\"a\":1,\"a\":2},[[[[1]]]]]", "[\"\xFF\",1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]",
      "[{\"a\":1,\"a\":2},{\"a\":1,\"b\":2,\"c\":3,\"d\":4}]", "{\"a\":1,\"a\":2,\"a\":3,\"a\":4}",
      "{\"" + longName + "\":1,\"" + longName + "\":2}", "{\"" + longName + "x\":1,\"" + longName + "\":2}",
      "{\"" + longName + "\\u00e9\":1,\"" + longName + "\xC3\xA9\":2}",
  };
  for (const std::string& text : cases)
    for (const JsonBodyLimits& limits : {JsonBodyLimits{}, small}) {
      const auto built = Refusal(text, limits);
      for (const bool fromFile : {false, true})
        EXPECT_EQ(CheckRefusal(text, fromFile, limits), built) << "[" << text << "]" << (fromFile ? " from a file" : "");
    }
}

// The value limit is the last value taken, by the check and the build
// alike: a body of exactly that many values (containers counted) is taken,
// one more is refused naming the limit.
TEST(JsonBody, TheValueLimitTakesExactlyItsNumberOfValues)
{
  JsonBodyLimits limits;
  limits.maxValues = 20;
  // An array of n - 1 numbers: n values with the array itself.
  const auto values = [](int n) {
    std::string text = "[0";
    for (int i = 2; i < n; ++i)
      text += ",0";
    return text + "]";
  };
  const auto objects = [](int n) {
    // {"a":[...]} holds n values for an array of n - 2 numbers.
    std::string text = "{\"a\":[0";
    for (int i = 3; i < n; ++i)
      text += ",0";
    return text + "]}";
  };
  for (const auto& make : {std::function<std::string(int)>(values), std::function<std::string(int)>(objects)}) {
    const std::string at = make(20);
    const std::string over = make(21);
    EXPECT_EQ(Refusal(at, limits).first, 0) << at;
    EXPECT_EQ(Refusal(over, limits), std::make_pair(400, std::string("the body holds more than 20 JSON values")))
        << over;
    for (const bool fromFile : {false, true}) {
      EXPECT_EQ(CheckRefusal(at, fromFile, limits).first, 0) << at;
      EXPECT_EQ(CheckRefusal(over, fromFile, limits),
                std::make_pair(400, std::string("the body holds more than 20 JSON values")))
          << over;
    }
  }
}

// The check of a save's body where it lies looks at the stop as the build
// does: a stopping server ends it at 503 within a few thousand values.
TEST(JsonBody, AStoppingServerEndsTheCheckAt503)
{
  std::atomic<bool> stop{true};
  JsonBodyLimits limits;
  limits.stop = &stop;
  std::string array = "{\"a\":[0";
  for (int i = 1; i < 100000; ++i)
    array += ",0";
  array += "]}";
  for (const bool fromFile : {false, true}) {
    stop = true;
    EXPECT_EQ(CheckRefusal(array, fromFile, limits), std::make_pair(503, std::string("the server is stopping")));
    EXPECT_EQ(CheckRefusal("{\"a\":[1,2]}", fromFile, limits).first, 0);  // too small to look
    stop = false;
    EXPECT_EQ(CheckRefusal(array, fromFile, limits).first, 0);
  }
}
