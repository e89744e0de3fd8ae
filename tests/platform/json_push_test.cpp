// The parser fed in pieces: whatever the split, the same tree as nlohmann's
// own parse of the whole text (the independent reference), the same refusal
// as the whole text's, each refusal naming what is wrong.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/json_push.h"

using plat::Json;

namespace {

// The tree's kinds, depth first: equal dumps may hide an unsigned number
// read as signed or an integer read as a double.
std::string Kinds(const Json& Value)
{
    std::string out(1, static_cast<char>('0' + static_cast<int>(Value.type())));
    if (Value.is_structured())
        for (const auto& element : Value)
            out += Kinds(element);
    return out;
}

std::string Describe(const Json& Value)
{
    return plat::JsonDump(Value) + " " + Kinds(Value);
}

// The parse of Text fed in the pieces Cuts marks (positions in ascending
// order); its tree described, or "refused: " and the message.
std::string Pieces(const std::string& Text, const std::vector<std::size_t>& Cuts,
                   const plat::TJsonKeep* Keep = nullptr)
{
    try {
        plat::TJsonPushParser parser({}, nullptr, Keep);
        std::size_t from = 0;
        for (const std::size_t cut : Cuts) {
            parser.Feed(std::string_view(Text).substr(from, cut - from));
            from = cut;
        }
        parser.Feed(std::string_view(Text).substr(from));
        return Describe(parser.Finish());
    } catch (const EJsonError& e) {
        return "refused: " + e.Message().toStdString();
    }
}

std::vector<std::size_t> EveryByte(std::size_t Size)
{
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < Size; ++i)
        cuts.push_back(i);
    return cuts;
}

const std::vector<std::string>& Documents()
{
    static const std::vector<std::string> documents = {
        // Kinds, numbers at their edges, blanks everywhere.
        R"( { "a" : [ 1 , -2 , 3.25 , -0 , 0 , -0.0 , 1E+2 , 2e-3 , 0.5e1 ] , "t" : true , "f" : false , "n" : null } )",
        R"([18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809,1e-400,-1e-400])",
        "[123456789012345678901234567890.5,4.9e-324,1.7976931348623157e308]",
        "0", "-12", "\"\"", "[]", "{}", "[[],{},[[{}]]]", "\t\r\n7\n",
        // Strings: escapes, a surrogate pair, UTF-8 of two to four bytes, DEL.
        R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u20AC\uD83D\uDE00\u0000x","abc\u1234def"])",
        "[\"\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80\x7F\xEF\xBF\xBD\xF4\x8F\xBF\xBF\"]",
        "\xEF\xBB\xBF{\"bom\":1}",
        // Names given twice: the first place, the last value; the same in
        // objects that follow one another at one depth, and in a wide one.
        R"({"a":1,"b":2,"a":{"c":3}})",
        R"([{"a":1,"b":2},{"a":3,"b":4,"a":5},{"b":1,"a":2,"b":3},{"a":1},{"a":1,"b":2,"c":3}])",
        R"({"m0":0,"m1":1,"m2":2,"m3":3,"m4":4,"m5":5,"m6":6,"m7":7,"m8":8,"m9":9,"m10":10,"m11":11,)"
        R"("m12":12,"m13":13,"m14":14,"m15":15,"m16":16,"m17":17,"m3":"again","m18":18})",
        // Refused.
        "", " ", "{", "[1,2", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "[1 2]", "[1}", "{\"a\":1]",
        "01", "1.", ".5", "-", "+1", "1e", "1e+", "--1", "1.5.2", "1e400", "-1e400", "NaN", "tru", "trux", "nul",
        "[true false]", "\"abc", "\"\x01\"", "\"\\x\"", "\"\\u12G4\"", "\"\\uD800\"", "\"\\uD800\\n\"",
        "\"\\uD800\\u0041\"", "\"\\uDC00\"", "\"\xC0\x80\"", "\"\xC3\x28\"", "\"\xED\xA0\x80\"", "\"\xE0\x9F\xBF\"",
        "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xE3\x81\"", "\"\x80\"", "1 2", "{} x", "[1]]",
        "\xEF\xBB", "\xEF\xBB\xBE{}", "{\"a\":1}\x00",
    };
    return documents;
}

// Split anywhere (in two at every position, and byte by byte), a text
// reads as nlohmann reads it whole, or is refused as it is whole.
TEST(JsonPushParser, AnySplitReadsAsTheWholeTextAndAsTheReferenceParser)
{
    for (const std::string& text : Documents()) {
        const std::string whole = Pieces(text, {});
        std::string reference;
        try {
            reference = Describe(Json::parse(text));
        } catch (const Json::exception&) {
            reference = "refused";
        }
        if (reference == "refused")
            EXPECT_EQ(whole.rfind("refused: ", 0), 0u) << text << " -> " << whole;
        else
            EXPECT_EQ(whole, reference) << text;
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            ASSERT_EQ(Pieces(text, {cut}), whole) << text << " cut at " << cut;
        ASSERT_EQ(Pieces(text, EveryByte(text.size())), whole) << text << " byte by byte";
    }
}

// An object of 20 members whose last gives again the name of an earlier
// one, each of them in turn: the name keeps its first place and the value
// is the last, as the reference parser has it, for an object searched
// member by member, one indexed once wide (the index told of every member
// after it was built) and one that follows the names of the object before.
TEST(JsonPushParser, ANameGivenAgainAtTheEndOfAWideObjectTakesTheLastValue)
{
    for (int again = 0; again < 19; ++again) {
        std::string object = "{";
        for (int i = 0; i < 19; ++i)
            object += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        object += "\"m" + std::to_string(again) + "\":\"last\"}";
        for (const std::string& text : {object, "[" + object + "," + object + "]", "[{\"x\":1}," + object + "]"}) {
            const std::string reference = Describe(Json::parse(text));
            ASSERT_NE(reference.find("\"m" + std::to_string(again) + "\":\"last\""), std::string::npos);
            EXPECT_EQ(Pieces(text, {}), reference) << text;
            EXPECT_EQ(Pieces(text, EveryByte(text.size())), reference) << text << " byte by byte";
        }
    }
}

// The reference parser's tree with what Keep does not name taken out.
Json KeptOf(const Json& Value, const plat::TJsonKeep* Keep)
{
    if (!Keep || !Value.is_structured())
        return Value;
    if (Value.is_array()) {
        Json out = Json::array();
        for (const Json& element : Value)
            out.push_back(KeptOf(element, Keep));
        return out;
    }
    Json out = Json::object();
    for (auto it = Value.begin(); it != Value.end(); ++it) {
        const plat::TJsonKeep* inner = nullptr;
        if (Keep->Kept(it.key(), inner))
            out[it.key()] = KeptOf(it.value(), inner);
    }
    return out;
}

// With a rule of what is kept, the tree is the reference parser's without
// the members the rule does not name, whatever the split: those are read
// (nested, escaped, long, their names longer than any kept) and let go;
// a rule holds for every object of its array, also where an object follows
// one of the same names under another rule or none. What is not JSON is
// refused inside a member let go as anywhere else.
TEST(JsonPushParser, WhatARuleDoesNotNameIsReadAndNotKept)
{
    const plat::TJsonKeep leaf({"k"});
    const plat::TJsonKeep inner({"b", "c"}, {{"c", &leaf}});
    const plat::TJsonKeep root({"a", "list", "whole", "n"}, {{"a", &inner}, {"list", &inner}});
    const std::string long_(300, 'x');
    const std::vector<std::string> texts = {
        R"({"skip":"text \u00e9 \"q\" \uD83D\uDE00)" + long_ + R"(","a":{"b":1,"gone":[1,{"x":"y"},"z\n"],)"
        R"("c":{"k":"\u00e9","drop":[{"k":1}]}},"n":null,"whole":{"b":{"drop":1},"c":{"drop":2}},)"
        R"("list":[{"b":2,"an unknown name longer than any kept":"v","c":{"k":[1,{"deep":"all"}],"drop":3}},)"
        R"({"b":3,"c":{"drop":4,"k":5}},{"b":4,"c":{"k":6,"drop":7}},{"c":{"drop":8},"b":{"any":1}},)"
        R"({"b":5,"c":null}],"skip":{"again":[true,false,null,-1.5e3]},"a":{"c":{"k":9},"b":"last"},)"
        R"(")" + long_ + R"(":1})",
        R"({"list":[{"b":1,"c":{"k":1}},{"b":2,"c":{"k":2}}],"a":{"b":1,"c":{"k":1}}})",
        R"([{"a":{"b":1}},{"list":[]}])",
    };
    for (const std::string& text : texts) {
        const std::string reference = Describe(KeptOf(Json::parse(text), &root));
        EXPECT_EQ(Pieces(text, {}, &root), reference) << text;
        for (const std::size_t cut : {std::size_t{1}, text.size() / 3, text.size() / 2, text.size() - 2})
            ASSERT_EQ(Pieces(text, {cut}, &root), reference) << text << " cut at " << cut;
        EXPECT_EQ(Pieces(text, EveryByte(text.size()), &root), reference) << text << " byte by byte";
    }
    for (const std::string text : {"{\"skip\":\"a\x01\"}", "{\"skip\":[1,]}", "{\"skip\":\"\\uD800\"}",
                                   "{\"skip\":\"\xC0\x80\"}", "{\"skip\":{\"a\" 1}}", "{\"skip\":\"abc",
                                   "{\"a\":{\"gone\":01}}", "{\"a\":{\"gone\":\"\\x\"}}"}) {
        const std::string refused = Pieces(text, {});
        ASSERT_EQ(refused.rfind("refused: ", 0), 0u) << text;
        EXPECT_EQ(Pieces(text, {}, &root), refused) << text;
        EXPECT_EQ(Pieces(text, EveryByte(text.size()), &root), refused) << text;
    }
}

// Each refusal names what is wrong and where.
TEST(JsonPushParser, RefusalsNameWhatIsWrong)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "the text holds no value"},
        {" \n", "the text holds no value"},
        {"[1,2", "the text ends at byte 4 before its value is complete"},
        {"\"abc", "the text ends at byte 4 before its value is complete"},
        {"[1,]", "a value expected, ']' found at byte 3"},
        {"{\"a\":1,}", "a member name expected, '}' found at byte 7"},
        {"{\"a\" 1}", "':' expected after a member name, '1' found at byte 5"},
        {"[1 2]", "',' or ']' expected, '2' found at byte 3"},
        {"{\"a\":1]", "',' or '}' expected, ']' found at byte 6"},
        {"[01]", "'01' is not a number, ending at byte 3"},
        {"1.", "'1.' is not a number, ending at byte 2"},
        {"+1", "a value expected, '+' found at byte 0"},
        {"1e400", "number overflow parsing '1e400'"},
        {"[trux]", "an invalid literal (not true) at byte 4"},
        {"\"a\x01\"", "a control character (byte 0x01) in a string at byte 2"},
        {"\"\\x\"", "an invalid escape \\'x' in a string at byte 2"},
        {"\"\\u12G4\"", "\\u must be followed by four hex digits, 'G' found at byte 5"},
        {"\"\\uD800\"", "a high surrogate not followed by a low one in a string at byte 7"},
        {"\"\\uDC00\"", "a lone low surrogate \\udc00 in a string at byte 6"},
        {"\"\xC0\x80\"", "invalid UTF-8 (byte 0xc0) in a string at byte 1"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 (byte 0xa0) in a string at byte 2"},
        {"\"\xE3\x81\"", "invalid UTF-8 ('\"') in a string at byte 3"},
        {"{} x", "'x' after the value at byte 3"},
        {"\xEF\xBB\xBE{}", "an incomplete byte order mark at byte 2"},
    };
    for (const auto& [text, what] : cases) {
        EXPECT_EQ(Pieces(text, EveryByte(text.size())), "refused: Invalid JSON: " + what + ".") << text;
        EXPECT_EQ(Pieces(text, {}), "refused: Invalid JSON: " + what + ".") << text;
    }
}

// The limits of every parse hold in pieces, counted: the deepest nesting
// and the widest object taken, one more refused, a text split byte by byte.
TEST(JsonPushParser, LimitsHoldInPieces)
{
    // A refusal's text, or "read" for a text taken.
    const auto verdict = [](const std::string& Text, const std::vector<std::size_t>& Cuts) {
        const std::string read = Pieces(Text, Cuts);
        return read.rfind("refused: ", 0) == 0 ? read : std::string("read");
    };
    const auto nested = [](int Depth) { return std::string(Depth, '[') + std::string(Depth, ']'); };
    EXPECT_EQ(verdict(nested(plat::kJsonMaxDepth), EveryByte(2 * plat::kJsonMaxDepth)), "read");
    EXPECT_EQ(verdict(nested(plat::kJsonMaxDepth + 1), EveryByte(2 * plat::kJsonMaxDepth + 2)),
              "refused: Invalid JSON: arrays and objects nest deeper than 64 levels.");

    const auto wide = [](int Count) {
        std::string text = "{";
        for (int i = 0; i < Count; ++i)
            text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
        return text + "}";
    };
    std::vector<std::size_t> cuts;
    const std::string widest = wide(plat::kJsonMaxMembers + 1);
    for (std::size_t i = 7; i < widest.size() - 16; i += 7)
        cuts.push_back(i);
    EXPECT_EQ(verdict(wide(plat::kJsonMaxMembers), cuts), "read");
    EXPECT_EQ(verdict(widest, cuts), "refused: Invalid JSON: an object holds more than 10000 members.");
}

// The elements of the named arrays reach the sink as they complete,
// whatever the split, and a refusal after some of them ends the parse with
// nothing more offered; a parser that refused takes nothing more.
TEST(JsonPushParser, ElementsReachTheSinkAsTheyCompleteWhateverTheSplit)
{
    const std::string text = R"({"head":1,"parts":[{"a":"x\u00e9"},[2],3],"processes":[{"b":1}],"tail":[4]})";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        std::vector<std::string> seen;
        plat::TJsonPushParser parser({"parts", "processes"}, [&](std::string_view Member, const Json&, Json& Element) {
            seen.push_back(std::string(Member) + plat::JsonDump(Element));
            return true;
        });
        parser.Feed(std::string_view(text).substr(0, cut));
        const std::size_t early = seen.size();
        parser.Feed(std::string_view(text).substr(cut));
        EXPECT_EQ(plat::JsonDump(parser.Finish()), R"({"head":1,"parts":[],"processes":[],"tail":[4]})");
        ASSERT_EQ(seen, (std::vector<std::string>{"parts{\"a\":\"x\xC3\xA9\"}", "parts[2]", "parts3",
                                                  "processes{\"b\":1}"}))
            << cut;
        // An element is offered within the piece that completes it: at the
        // byte that closes it, or for a number at the byte after it.
        std::size_t complete = 0;
        for (const std::size_t last : {text.find('}'), text.find("[2]") + 2, text.find("3]") + 1, text.find("1}]") + 1})
            complete += cut > last ? 1 : 0;
        EXPECT_EQ(early, complete) << cut;
    }

    int offered = 0;
    plat::TJsonPushParser parser({"parts"}, [&](std::string_view, const Json&, Json&) { return ++offered > 0; });
    parser.Feed(R"({"parts":[1,2,)");
    EXPECT_THROW(parser.Feed("x]}"), EJsonError);
    EXPECT_EQ(offered, 2);
    EXPECT_THROW(parser.Feed("3]}"), EJsonError);
    EXPECT_THROW(parser.Finish(), EJsonError);
    EXPECT_EQ(offered, 2);
}

} // namespace
