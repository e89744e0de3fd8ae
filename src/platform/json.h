#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include "platform/exception.h"

// A text that is not valid JSON, or a JSON value that lacks what the caller
// requires (a member, an object where one is expected).
class EJsonError : public Exception
{
public:
    using Exception::Exception;
};

// A text refused for a limit every parse keeps (see JsonParse), or a parse
// stopped because the program is being ended; the text may be valid JSON.
class EJsonLimitError : public EJsonError
{
public:
    using EJsonError::EJsonError;
};

namespace plat {

// Members keep the order in which they were received and inserted: the server
// and the save bodies rely on that order.
using Json = nlohmann::ordered_json;

// --- Text <-> UTF-8 -------------------------------------------------------

std::string ToUtf8(const QString& text);
QString FromUtf8(std::string_view utf8);

// --- Parsing --------------------------------------------------------------

// Parses a whole JSON text, with the parser that also takes a text in pieces
// as it arrives (TJsonPushParser, platform/json_push.h). Any syntax error
// (and trailing garbage) raises EJsonError with the byte where it is and what
// is wrong; no parser exception type escapes. Invalid UTF-8 in strings is an
// error as well.
//
// Limits, each refused with EJsonLimitError naming it: arrays and objects
// nest at most kJsonMaxDepth levels; an object holds at most kJsonMaxMembers
// members. The time is linear in the text's length (a member costs constant
// time however many the object holds). Once the program is being ended
// (HttpRequestsCancelled()), a parse that has run for a grace time stops
// with EJsonLimitError (platform/json_limits.h).
inline constexpr int kJsonMaxDepth = 64;
inline constexpr int kJsonMaxMembers = 10000;

Json JsonParse(std::string_view utf8);
Json JsonParse(const char* utf8);
Json JsonParse(const std::string& utf8);
Json JsonParse(const QByteArray& utf8);
Json JsonParse(const QString& text);

// Parses as JsonParse does (the same limits and errors) and hands each
// element of the root object's arrays named in Members to Sink as soon as
// the parse has completed it, with the root as far as it is read (the
// members before that array complete). An element the sink takes (it
// returns true) is not kept: a large answer is read into its records while
// it is parsed, never held whole as a tree. An element it leaves (false)
// stays in its array, as JsonParse would have it. Such a member given twice
// in the root is refused: its first array's elements may have been taken.
// What the sink raises ends the parse.
using TJsonElementSink = std::function<bool(std::string_view Member, const Json& Root, Json& Element)>;
Json JsonParseStreaming(std::string_view utf8, std::initializer_list<std::string_view> Members,
                        const TJsonElementSink& Sink);

// The same without raising: false (and an explanation in *error when given)
// for a text that is not JSON; `out` is untouched then.
bool JsonTryParse(std::string_view utf8, Json& out, QString* error = nullptr);

// --- Writing --------------------------------------------------------------

// Compact JSON, non-ASCII written as UTF-8 (not \u escapes). Differs from
// Json::dump() in two ways, which is why every body that goes out must be
// written with this function or TJsonWriter, which it uses:
//  - exact fixed-point numbers made by JsonFixed4 are written as their decimal
//    text (dump() would show them as a byte array);
//  - floating numbers are written with at most 15 significant digits, the way
//    the runtime writes a float (0.1 stays 0.1, 1.1*3 becomes 3.3), not with the
//    17 digits that dump() uses.
// Invalid UTF-8 inside strings is replaced by U+FFFD instead of raising.
std::string JsonDump(const Json& value);

// The writer behind JsonDump, for texts written straight from a program's
// own records without building a tree: the same text for the same values
// (numbers, strings and their escapes). The caller gives the values in
// order; the writer puts the commas and colons. It keeps no record of the
// nesting: an object's member is a Key followed by one value.
//
// Without a sink the whole text stays in the writer (Text, TakeText). With
// one, what is written goes to the sink in pieces of about FlushBytes as it
// grows, and the rest at Flush(): a long text is never held whole. What the
// sink raises reaches the writer's caller.
class TJsonWriter
{
public:
    using TSink = std::function<void(std::string_view Piece)>;

    TJsonWriter() = default;
    explicit TJsonWriter(TSink Sink, std::size_t FlushBytes = 64 * 1024);

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view Name);

    void Null();
    void Bool(bool Value);
    void Integer(std::int64_t Value);
    void Unsigned(std::uint64_t Value);
    // At most 15 significant digits; a value that is not finite as null.
    void Float(double Value);
    // Valid UTF-8 as it stands (invalid bytes as U+FFFD).
    void String(std::string_view Utf8);
    void String(const QString& Text);
    // A number's text written as it stands (an exact decimal's text).
    void NumberText(std::string_view Text);
    // A date-time as a string: "YYYY-MM-DD HH:NN:SS" as FormatDateTime
    // writes it (without ":SS" with NoSeconds).
    void DateTime(double Value, bool NoSeconds);
    // A whole tree, as JsonDump writes it.
    void Value(const Json& Value);

    // Hands what is held to the sink (no-op without one).
    void Flush();
    // What is held: the whole text when there is no sink.
    const std::string& Text() const { return FOut; }
    std::string TakeText() { return std::move(FOut); }

private:
    void Separate()
    {
        if (FComma)
            FOut.push_back(',');
    }
    void Written()
    {
        FComma = true;
        if (FSink && FOut.size() >= FFlushBytes)
            Flush();
    }

    std::string FOut;
    std::string FScratch;
    TSink FSink;
    std::size_t FFlushBytes = 0;
    bool FComma = false;
};
QString JsonDumpText(const Json& value);
QByteArray JsonDumpBytes(const Json& value);

// --- Exact 4-decimal numbers ------------------------------------------------
//
// Amounts and quantities carry exactly four decimals. A double cannot hold
// every such value (-12345678901234.5678 has 18 significant digits), so these
// numbers are kept as a count of 1/10000 and stored in the Json tree as a
// binary value with the subtype kFixed4Subtype whose bytes are the decimal
// text. JsonDump writes that text as a bare JSON number: 1.2346, 0.1, 100,
// -0.5 (trailing zeros of the fraction and a bare point dropped).
// Such a value is not is_number() in the tree; the accessors below (JsonText,
// JsonTryFloat, JsonTryFixed4, ...) understand it. Build it only where a body
// is assembled for sending.

inline constexpr std::uint64_t kFixed4Subtype = 0x4634; // "F4"

Json JsonFixed4(std::int64_t units);
bool JsonIsFixed4(const Json& value);
// The decimal text of a count of 1/10000, as JsonDump writes it.
std::string Fixed4ToText(std::int64_t units);
// Reads a decimal text ("-12.5", "3", "1.23456", "1e3") into a count of
// 1/10000, rounding a fifth and later decimals half away from zero. False for
// anything else (empty, blanks inside, out of range of int64 units).
bool TextToFixed4(std::string_view text, std::int64_t& units);

// --- Reading values ---------------------------------------------------------

// The member `name` of an object, or nullptr when `object` is not an object or
// has no such member. Names compare exactly (case-sensitive), as the server
// sends them.
const Json* JsonMember(const Json& object, std::string_view name);

// The member, raising EJsonError naming it when `object` is not an object or
// lacks it.
const Json& JsonRequire(const Json& object, std::string_view name);

// True when the member is missing or JSON null.
bool JsonIsNullOrMissing(const Json* value);

// The text of a value: empty for null, a string's content, a number's text
// (integers in decimal, floats as JsonDump writes them, fixed numbers as
// their decimal text), "true"/"false"; an object or array as compact JSON.
QString JsonText(const Json& value);
// The text of a member; a missing member counts as null (empty text).
QString JsonMemberText(const Json& object, std::string_view name);

// Numbers: a JSON number or a text that holds a number (surrounding blanks
// allowed, '.' as decimal point, as the server writes them).
//
// JsonTryInteger: an integer number, or a text that is an integer ("12",
// " -3 "). A float number (the JSON text had a fraction or an exponent), a
// fixed number with a fraction, a text with a fraction, null, bool, object,
// array: false.
bool JsonTryInteger(const Json& value, std::int64_t& out);
// JsonTryFloat: any number, or a text that is a number ("1.5", "2", "1e3").
bool JsonTryFloat(const Json& value, double& out);
// JsonTryFixed4: any number or numeric text as a count of 1/10000 (exact for
// integers, fixed numbers and numeric text; a parsed float is taken by its
// shortest round-trip text, so "12.3456" read from the server stays exact).
bool JsonTryFixed4(const Json& value, std::int64_t& units);

// Member readers with the rule the server's answers need: a missing or null
// member, or an empty text, is 0; anything else that is not a number of the
// kind asked raises EConvertError naming the member.
std::int64_t JsonMemberInteger(const Json& object, std::string_view name);
double JsonMemberFloat(const Json& object, std::string_view name);
std::int64_t JsonMemberFixed4(const Json& object, std::string_view name);

} // namespace plat
