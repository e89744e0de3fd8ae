/*
 * Parses, writes and reads the JSON tree (nlohmann ordered_json) of the platform layer. Parsing
 * hands the text in one piece to TJsonPushParser and returns what Finish gives. Writing goes
 * through TJsonWriter, which appends text to one buffer, puts commas from a single flag and passes
 * the buffer to an optional sink when it grows past a threshold. Exact 4-decimal numbers live in
 * the tree as binary nodes whose bytes are their decimal text: JsonFixed4 stores them,
 * TextToFixed4 reads them back, and the writer and the readers check the subtype before using the
 * bytes. The only mutable shared state is the atomic grace time.
 */
#include "platform/json.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/date_format.h"
#include "platform/json_limits.h"
#include "platform/json_push.h"

namespace plat {

namespace {

// Only space, tab, CR and LF count as blanks; any other whitespace makes a text not a number.
constexpr std::string_view kBlanks = " \t\r\n";

// An all-blank or empty text gives an empty view; " 12 \n" gives "12".
std::string_view TrimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The pieces of a decimal number text: sign, its digits without the point
// and leading zeros, and the power of ten that the digits are scaled by.
struct DecimalParts
{
    // A value equals Digits read as an integer times 10^Exponent; a sign of Negative applies on
    // top.
    bool Negative = false;
    // Leading zeros are stripped, so a zero of any spelling leaves this empty.
    std::string Digits;
    long long Exponent = 0;
};

// Grammar: [+-] digits [. digits] [(e|E) [+-] digits], with at least one
// digit before or after the point. Nothing else, no blanks.
bool SplitDecimal(std::string_view text, DecimalParts& parts)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        parts.Negative = text[i] == '-';
        ++i;
    }
    // Counts digits on both sides of the point, so "5." and ".5" pass and a lone "." fails.
    std::size_t mantissaDigits = 0;
    long long fractionDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        parts.Digits.push_back(text[i]);
        ++i;
        ++mantissaDigits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            parts.Digits.push_back(text[i]);
            ++i;
            ++mantissaDigits;
            ++fractionDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    long long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            // The exponent stops growing at six digits, so a very long exponent cannot overflow;
            // such scales are far beyond what TextToFixed4 accepts.
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i] - '0');
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    // Any leftover character, a blank included, refuses the text.
    if (i != n)
        return false;
    const auto firstNonZero = parts.Digits.find_first_not_of('0');
    parts.Digits = firstNonZero == std::string::npos ? std::string() : parts.Digits.substr(firstNonZero);
    // Fraction digits lower the power: "1.25" becomes Digits "125", Exponent -2.
    parts.Exponent = exponent - fractionDigits;
    return true;
}

bool IsNumberText(std::string_view text)
{
    DecimalParts parts;
    return SplitDecimal(text, parts);
}

// A float's text as every writer here gives it: at most 15 significant
// digits, null for a value that is not finite. Returns the end of the text.
char* WriteFloat(char (&buffer)[64], double value)
{
    if (!std::isfinite(value)) {
        std::memcpy(buffer, "null", 4);
        return buffer + 4;
    }
    return std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15).ptr;
}

std::string FloatText(double value)
{
    char buffer[64];
    return std::string(buffer, WriteFloat(buffer, value));
}

// Shortest text that reads back to the same double, so 12.3456 gives "12.3456", not a 17-digit
// expansion.
std::string ShortestFloatText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A view into the node's own bytes: valid only while that node lives and is unchanged. Every
// caller checks JsonIsFixed4 first.
std::string_view Fixed4Bytes(const Json& value)
{
    const auto& bytes = value.get_binary();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Writes a JSON string literal. Valid UTF-8 passes through unescaped; an
// invalid byte becomes U+FFFD so that one damaged text cannot make a whole
// body unsendable.
void WriteString(std::string& out, std::string_view text)
{
    static const char* const hex = "0123456789abcdef";
    out.push_back('"');
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // A run of characters that need no escape goes in at once.
            std::size_t run = i;
            // A run stops at a control byte, a quote, a backslash or any byte of 0x80 or more.
            while (run < n && s[run] >= 0x20 && s[run] < 0x80 && s[run] != '"' && s[run] != '\\')
                ++run;
            if (run > i) {
                out.append(text.data() + i, run - i);
                i = run;
                continue;
            }
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0x0F]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned int lowest = 0;
        // Lead bytes: 0xC2-0xDF start two bytes (0xC0 and 0xC1 could only start overlong forms),
        // 0xE0-0xEF three, 0xF0-0xF4 four; a stray continuation byte or 0xF5 and up leaves length
        // 0 and is invalid.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            lowest = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            lowest = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            lowest = 0x10000;
        }
        // A sequence cut off by the end of the text is invalid.
        bool valid = length != 0 && i + length <= n;
        unsigned int code = 0;
        if (valid) {
            // Keeps only the payload bits of the lead byte for its length.
            code = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
            for (std::size_t k = 1; k < length; ++k) {
                const unsigned char cc = s[i + k];
                if ((cc & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                code = (code << 6) | (cc & 0x3F);
            }
            // Refuses overlong forms (E0 80 80 decodes below 0x800), code points past U+10FFFF,
            // and UTF-16 surrogates (ED A0 80).
            if (valid && (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
                valid = false;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only the bad lead byte is replaced and the scan resumes at the next byte: "\xE2("
            // gives U+FFFD followed by "(".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out.push_back('"');
}

// Process-wide and atomic so that one thread can set it while parses on others read it through
// JsonEndGraceMs.
std::atomic<int> GJsonEndGraceMs{kJsonEndGraceMs};

QString MemberName(std::string_view name)
{
    return FromUtf8(name);
}

} // namespace

std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromUtf8(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The whole text is one Feed; Finish returns the tree and reports whatever the parser found wrong.
Json JsonParse(std::string_view utf8)
{
    TJsonPushParser parser;
    parser.Feed(utf8);
    return parser.Finish();
}

Json JsonParseStreaming(std::string_view utf8, std::initializer_list<std::string_view> Members,
                        const TJsonElementSink& Sink)
{
    TJsonPushParser parser(Members, Sink);
    parser.Feed(utf8);
    return parser.Finish();
}

void SetJsonEndGraceMs(int ms)
{
    // A negative value restores the default; 0 is kept as given.
    GJsonEndGraceMs = ms >= 0 ? ms : kJsonEndGraceMs;
}

int JsonEndGraceMs()
{
    return GJsonEndGraceMs.load();
}

Json JsonParse(const char* utf8)
{
    // A null pointer is parsed as an empty text.
    return JsonParse(std::string_view(utf8 ? utf8 : ""));
}

Json JsonParse(const std::string& utf8)
{
    return JsonParse(std::string_view(utf8));
}

Json JsonParse(const QByteArray& utf8)
{
    return JsonParse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

Json JsonParse(const QString& text)
{
    return JsonParse(text.toUtf8());
}

// EJsonLimitError derives from EJsonError and is caught here too; any other exception passes
// through. `out` is assigned only once the parse has succeeded.
bool JsonTryParse(std::string_view utf8, Json& out, QString* error)
{
    try {
        out = JsonParse(utf8);
        return true;
    } catch (const EJsonError& e) {
        if (error)
            *error = e.Message();
        return false;
    }
}

// A writer without a sink keeps the whole text, which TakeText then moves out.
std::string JsonDump(const Json& value)
{
    TJsonWriter writer;
    writer.Value(value);
    return writer.TakeText();
}

TJsonWriter::TJsonWriter(TSink Sink, std::size_t FlushBytes) : FSink(std::move(Sink)), FFlushBytes(FlushBytes)
{
    // The extra quarter lets the buffer pass FlushBytes before the next Written flushes it without
    // reallocating.
    FOut.reserve(FlushBytes + FlushBytes / 4);
}

void TJsonWriter::BeginObject()
{
    // The comma goes before the brace when a sibling came before; clearing FComma keeps a comma
    // off the first member or element.
    Separate();
    FOut.push_back('{');
    FComma = false;
}

void TJsonWriter::EndObject()
{
    // No Separate on closing; Written makes the next sibling get its comma and may flush.
    FOut.push_back('}');
    Written();
}

void TJsonWriter::BeginArray()
{
    Separate();
    FOut.push_back('[');
    FComma = false;
}

void TJsonWriter::EndArray()
{
    FOut.push_back(']');
    Written();
}

// After the colon FComma is false so the member's value gets no comma; that value's Written sets
// it again.
void TJsonWriter::Key(std::string_view Name)
{
    Separate();
    WriteString(FOut, Name);
    FOut.push_back(':');
    FComma = false;
}

void TJsonWriter::Null()
{
    Separate();
    FOut += "null";
    Written();
}

void TJsonWriter::Bool(bool Value)
{
    Separate();
    FOut += Value ? "true" : "false";
    Written();
}

void TJsonWriter::Integer(std::int64_t Value)
{
    Separate();
    char text[24];
    // 24 chars hold any int64 or uint64 with its sign (at most 20).
    FOut.append(text, std::to_chars(text, text + sizeof text, Value).ptr);
    Written();
}

void TJsonWriter::Unsigned(std::uint64_t Value)
{
    Separate();
    char text[24];
    FOut.append(text, std::to_chars(text, text + sizeof text, Value).ptr);
    Written();
}

void TJsonWriter::Float(double Value)
{
    Separate();
    char text[64];
    FOut.append(text, WriteFloat(text, Value));
    Written();
}

void TJsonWriter::String(std::string_view Utf8)
{
    Separate();
    WriteString(FOut, Utf8);
    Written();
}

// Fast path: when every UTF-16 unit is printable ASCII other than a quote or backslash, the units
// are copied straight as bytes, so "abc" becomes "abc" in quotes with no UTF-8 copy. Any other
// character sends the whole text through the UTF-8 escaping writer.
void TJsonWriter::String(const QString& Text)
{
    // Text of ASCII without control characters (most of a body) needs no
    // conversion through a UTF-8 copy.
    const char16_t* chars = reinterpret_cast<const char16_t*>(Text.constData());
    const qsizetype n = Text.size();
    qsizetype plain = 0;
    while (plain < n && chars[plain] >= 0x20 && chars[plain] < 0x80 && chars[plain] != u'"' && chars[plain] != u'\\')
        ++plain;
    if (plain < n) {
        // Converted once, not once more into a std::string.
        const QByteArray utf8 = Text.toUtf8();
        String(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        return;
    }
    Separate();
    FOut.push_back('"');
    const std::size_t at = FOut.size();
    // The buffer is grown once and filled in place.
    FOut.resize(at + static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        FOut[at + static_cast<std::size_t>(i)] = static_cast<char>(chars[i]);
    FOut.push_back('"');
    Written();
}

void TJsonWriter::NumberText(std::string_view Text)
{
    Separate();
    FOut.append(Text);
    Written();
}

// FScratch is reused by each call so a date does not allocate a new string.
void TJsonWriter::DateTime(double Value, bool NoSeconds)
{
    // Through the string writer: a separator of the settings may need an
    // escape.
    FScratch.clear();
    AppendIsoDateTime(FScratch, Value, NoSeconds);
    String(std::string_view(FScratch));
}

void TJsonWriter::Value(const Json& Value)
{
    // A discarded value is written as null, as JsonText gives it as empty.
    switch (Value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        Null();
        break;
    case Json::value_t::boolean:
        Bool(Value.get<bool>());
        break;
    case Json::value_t::number_integer:
        Integer(Value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        Unsigned(Value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        Float(Value.get<double>());
        break;
    case Json::value_t::string:
        String(std::string_view(Value.get_ref<const std::string&>()));
        break;
    case Json::value_t::binary:
        // A fixed number's bytes are already its decimal text and go out bare; any other binary is
        // written as the library's dump() of it.
        if (JsonIsFixed4(Value))
            NumberText(Fixed4Bytes(Value));
        else
            NumberText(Value.dump());
        break;
    case Json::value_t::array:
        BeginArray();
        for (const auto& element : Value)
            this->Value(element);
        EndArray();
        break;
    case Json::value_t::object:
        BeginObject();
        // ordered_json iterates in insertion order, so members go out in the order they were put
        // in.
        for (auto it = Value.begin(); it != Value.end(); ++it) {
            Key(it.key());
            this->Value(it.value());
        }
        EndObject();
        break;
    }
}

// FOut is cleared only after the sink returns, so when the sink raises, the held text remains.
void TJsonWriter::Flush()
{
    if (!FSink || FOut.empty())
        return;
    FSink(FOut);
    FOut.clear();
}

QString JsonDumpText(const Json& value)
{
    return FromUtf8(JsonDump(value));
}

QByteArray JsonDumpBytes(const Json& value)
{
    const std::string text = JsonDump(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Examples: -12345 units gives "-1.2345", 50000 gives "5", 5000 gives "0.5" (the four digits
// "5000" lose their trailing zeros).
std::string Fixed4ToText(std::int64_t units)
{
    const bool negative = units < 0;
    // Through unsigned so that the smallest int64 has a magnitude too.
    const std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 10000);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        char digits[5] = {'0', '0', '0', '0', '\0'};
        for (int i = 3; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        std::string fractionText(digits);
        // The fraction is not zero here, so a non-zero digit always exists and find_last_not_of
        // never returns npos.
        fractionText.erase(fractionText.find_last_not_of('0') + 1);
        text += '.';
        text += fractionText;
    }
    return text;
}

// "1.23456": Digits 123456, Exponent -5, scale -1, one digit dropped, kept 12345, dropped '6'
// rounds up to 12346 units (1.2346). "1e3": Digits 1, scale 7, 10000000 units.
bool TextToFixed4(std::string_view text, std::int64_t& units)
{
    DecimalParts parts;
    if (!SplitDecimal(TrimBlanks(text), parts))
        return false;
    if (parts.Digits.empty()) {
        units = 0;
        return true;
    }
    const long long scale = parts.Exponent + 4; // digits * 10^scale = units
    const long long count = static_cast<long long>(parts.Digits.size());
    unsigned __int128 magnitude = 0;
    if (scale >= 0) {
        // More than 19 digits exceeds int64 units anyway; 10^19 still fits in the 128-bit
        // magnitude, and the limit check below settles the rest.
        if (count + scale > 19)
            return false;
        for (char c : parts.Digits)
            magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        for (long long i = 0; i < scale; ++i)
            magnitude *= 10;
    } else {
        const long long dropped = -scale;
        // When every digit is dropped the magnitude stays 0: "1e-9" has scale -5 and one digit, so
        // it reads as 0. "0.00005" keeps no digit but its first dropped one is '5', giving 1 unit.
        if (dropped <= count) {
            const long long kept = count - dropped;
            if (kept > 19)
                return false;
            for (long long i = 0; i < kept; ++i)
                magnitude = magnitude * 10 + static_cast<unsigned>(parts.Digits[static_cast<std::size_t>(i)] - '0');
            // Half away from zero: the magnitude rounds up on a first dropped digit of 5 or more.
            if (parts.Digits[static_cast<std::size_t>(kept)] >= '5')
                magnitude += 1;
        }
        // dropped > count: every kept digit is zero and the first dropped one too.
    }
    // A negative value may reach one unit further, to INT64_MIN.
    const unsigned __int128 limit = parts.Negative ? static_cast<unsigned __int128>(INT64_MAX) + 1 : INT64_MAX;
    if (magnitude > limit)
        return false;
    if (parts.Negative)
        units = magnitude == static_cast<unsigned __int128>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    else
        units = static_cast<std::int64_t>(magnitude);
    return true;
}

Json JsonFixed4(std::int64_t units)
{
    const std::string text = Fixed4ToText(units);
    // The node holds the text, not the integer, so every reader parses the bytes again.
    return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kFixed4Subtype);
}

bool JsonIsFixed4(const Json& value)
{
    if (!value.is_binary())
        return false;
    const auto& bytes = value.get_binary();
    // A binary without a subtype or with another subtype is not a fixed number.
    return bytes.has_subtype() && bytes.subtype() == kFixed4Subtype;
}

const Json* JsonMember(const Json& object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    // find takes a std::string key, so each lookup copies the name.
    const auto it = object.find(std::string(name));
    return it == object.end() ? nullptr : &*it;
}

const Json& JsonRequire(const Json& object, std::string_view name)
{
    if (!object.is_object())
        throw EJsonError(QStringLiteral("JSON object expected where member \"%1\" is read").arg(MemberName(name)));
    const Json* member = JsonMember(object, name);
    if (!member)
        throw EJsonError(QStringLiteral("JSON member \"%1\" is missing").arg(MemberName(name)));
    return *member;
}

bool JsonIsNullOrMissing(const Json* value)
{
    return !value || value->is_null();
}

// Floats go through the same 15-digit text as JsonDump; a fixed number gives its decimal text.
QString JsonText(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::string:
        return FromUtf8(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return FromUtf8(FloatText(value.get<double>()));
    case Json::value_t::binary:
        if (JsonIsFixed4(value))
            return FromUtf8(Fixed4Bytes(value));
        return JsonDumpText(value);
    case Json::value_t::array:
    case Json::value_t::object:
        return JsonDumpText(value);
    }
    return {};
}

QString JsonMemberText(const Json& object, std::string_view name)
{
    const Json* member = JsonMember(object, name);
    return member ? JsonText(*member) : QString();
}

// Unsigned values above INT64_MAX fail; a fixed number counts only when it is whole: 12 is 120000
// units and gives 12, while 12.5 fails.
bool JsonTryInteger(const Json& value, std::int64_t& out)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        out = value.get<std::int64_t>();
        return true;
    case Json::value_t::number_unsigned: {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    case Json::value_t::binary: {
        std::int64_t units = 0;
        if (!JsonIsFixed4(value) || !TextToFixed4(Fixed4Bytes(value), units) || units % 10000 != 0)
            return false;
        out = units / 10000;
        return true;
    }
    case Json::value_t::string: {
        std::string_view text = TrimBlanks(value.get_ref<const std::string&>());
        // std::from_chars accepts '-' but not '+', so a '+' is stripped here; "+", "+-3" and "+ 3"
        // fail the digit check.
        if (!text.empty() && text.front() == '+') {
            text.remove_prefix(1);
            if (text.empty() || text.front() < '0' || text.front() > '9')
                return false;
        }
        std::int64_t v = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
        // Out-of-range text sets an error code and trailing text stops the parse early, so "12.0"
        // and "99999999999999999999" both fail.
        if (result.ec != std::errc() || result.ptr != text.data() + text.size())
            return false;
        out = v;
        return true;
    }
    default:
        return false;
    }
}

bool JsonTryFloat(const Json& value, double& out)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Integers above 2^53 round to the nearest double.
        out = value.get<double>();
        return true;
    case Json::value_t::binary: {
        std::int64_t units = 0;
        if (!JsonIsFixed4(value) || !TextToFixed4(Fixed4Bytes(value), units))
            return false;
        // The division gives a double, so the result is not exact.
        out = static_cast<double>(units) / 10000.0;
        return true;
    }
    case Json::value_t::string: {
        std::string_view text = TrimBlanks(value.get_ref<const std::string&>());
        // This grammar check refuses texts that from_chars alone would take, such as "inf" and
        // "nan".
        if (!IsNumberText(text))
            return false;
        // The check above leaves the text non-empty, so front() is valid.
        if (text.front() == '+')
            text.remove_prefix(1);
        double v = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
        // An overflowing text such as "1e400" fails through the error code.
        if (result.ec != std::errc() || result.ptr != text.data() + text.size())
            return false;
        out = v;
        return true;
    }
    default:
        return false;
    }
}

bool JsonTryFixed4(const Json& value, std::int64_t& units)
{
    switch (value.type()) {
    case Json::value_t::number_integer: {
        std::int64_t result = 0;
        // Integers beyond about ±922337203685477 overflow when scaled to units and fail.
        if (__builtin_mul_overflow(value.get<std::int64_t>(), std::int64_t{10000}, &result))
            return false;
        units = result;
        return true;
    }
    case Json::value_t::number_unsigned:
        // Going through text lets TextToFixed4 refuse values beyond int64 units.
        return TextToFixed4(std::to_string(value.get<std::uint64_t>()), units);
    case Json::value_t::number_float: {
        const double v = value.get<double>();
        if (!std::isfinite(v))
            return false;
        // Shortest round-trip text keeps 12.3456 as 123456 units; an exponent form like "1e+20"
        // parses but fails the range check.
        return TextToFixed4(ShortestFloatText(v), units);
    }
    case Json::value_t::binary:
        return JsonIsFixed4(value) && TextToFixed4(Fixed4Bytes(value), units);
    case Json::value_t::string:
        // TextToFixed4 trims surrounding blanks itself.
        return TextToFixed4(value.get_ref<const std::string&>(), units);
    default:
        return false;
    }
}

namespace {

// Null, missing and an empty (or blank) text read as 0.
bool ReadsAsZero(const Json* member)
{
    // JsonMember gives nullptr for a non-object too, so reading from something that is not an
    // object gives 0.
    if (JsonIsNullOrMissing(member))
        return true;
    // "  " reads as 0; any other text must pass the number check.
    return member->is_string() && TrimBlanks(member->get_ref<const std::string&>()).empty();
}

[[noreturn]] void ThrowNotNumber(std::string_view name, const Json& value, const char* kind)
{
    // The message quotes the value as JsonText gives it.
    throw EConvertError(QStringLiteral("JSON member \"%1\": '%2' is not %3")
                            .arg(MemberName(name), JsonText(value), QString::fromLatin1(kind)));
}

} // namespace

// The zero rule goes first, then the conversion; a failure raises EConvertError naming the member.
std::int64_t JsonMemberInteger(const Json& object, std::string_view name)
{
    const Json* member = JsonMember(object, name);
    if (ReadsAsZero(member))
        return 0;
    std::int64_t out = 0;
    if (!JsonTryInteger(*member, out))
        ThrowNotNumber(name, *member, "an integer");
    return out;
}

double JsonMemberFloat(const Json& object, std::string_view name)
{
    const Json* member = JsonMember(object, name);
    if (ReadsAsZero(member))
        return 0;
    double out = 0;
    if (!JsonTryFloat(*member, out))
        ThrowNotNumber(name, *member, "a number");
    return out;
}

// Same rule as JsonMemberInteger, with JsonTryFixed4's rounding to four decimals and range check.
std::int64_t JsonMemberFixed4(const Json& object, std::string_view name)
{
    const Json* member = JsonMember(object, name);
    if (ReadsAsZero(member))
        return 0;
    std::int64_t out = 0;
    if (!JsonTryFixed4(*member, out))
        ThrowNotNumber(name, *member, "a number in range");
    return out;
}

} // namespace plat
