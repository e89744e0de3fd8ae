/*
 * Tests the JSON layer under plat. It covers fixed-point amounts in units of 1/10000, written and
 * read back as exact decimals, and parsing that keeps member order while enforcing limits on depth
 * and member count. It also covers streaming parses that hand the elements of named root arrays to
 * a sink, and dumping and the piecewise writer, which must give identical text. Last come the
 * member accessors that read numbers, numeric text, null and missing members alike. Texts are
 * built by helpers such as WideObject, and timing checks measure CPU time so a busy machine does
 * not fail them. One test runs in a forked child because the ending state it triggers is
 * process-wide.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/datetime.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/json_limits.h"
#include "support/timing.h"

using plat::Json;

namespace {

// One amount as a count of units and the exact decimal text it must dump as; e.g. 12346 gives
// "1.2346", 1000 gives "0.1" and 1000000 gives "100", so trailing zeros and a bare point are
// dropped.
struct Fixed4Case
{
    std::int64_t Units;
    const char* Text;
};

class JsonFixed4Dump : public ::testing::TestWithParam<Fixed4Case>
{
};

// Three views must agree: the dumped body, JsonText of the member alone, and the count read back
// from the dumped body.
TEST_P(JsonFixed4Dump, WritesTheExactDecimalAndReadsItBack)
{
    const auto& c = GetParam();
    Json body = Json::object();
    body["kingaku"] = plat::JsonFixed4(c.Units);
    EXPECT_EQ(plat::JsonDump(body), std::string("{\"kingaku\":") + c.Text + "}");
    EXPECT_EQ(plat::JsonText(body["kingaku"]), QString::fromLatin1(c.Text));

    // What goes out parses back to the same count (through the server's eyes).
    const Json back = plat::JsonParse(plat::JsonDump(body));
    EXPECT_TRUE(back["kingaku"].is_number());
    std::int64_t units = 0;
    // For -123456789012345678 (18 digits) the number parsed back holds too few digits, so only the
    // exact text path below is checked for it.
    if (c.Units > -100000000000000LL && c.Units < 100000000000000LL) { // within a double's 15 digits
        ASSERT_TRUE(plat::JsonTryFixed4(back["kingaku"], units));
        EXPECT_EQ(units, c.Units);
    }
    // TextToFixed4 reads the decimal text itself, so both int64 extremes must come back whole
    // here.
    ASSERT_TRUE(plat::TextToFixed4(c.Text, units));
    EXPECT_EQ(units, c.Units);
}

// The cases cover zero, the smallest unit, negatives below one, whole values and both int64
// extremes, where INT64_MIN ends in ...5808 and INT64_MAX in ...5807.
INSTANTIATE_TEST_SUITE_P(Values, JsonFixed4Dump,
                         ::testing::Values(Fixed4Case{12346, "1.2346"}, Fixed4Case{1000, "0.1"},
                                           Fixed4Case{-123456789012345678LL, "-12345678901234.5678"},
                                           Fixed4Case{1000000, "100"}, Fixed4Case{-5000, "-0.5"},
                                           Fixed4Case{0, "0"}, Fixed4Case{1, "0.0001"},
                                           Fixed4Case{INT64_MIN, "-922337203685477.5808"},
                                           Fixed4Case{INT64_MAX, "922337203685477.5807"}));

// One text for TextToFixed4, whether it must be accepted, and the units expected when it is.
struct TextCase
{
    const char* Text;
    bool Ok;
    std::int64_t Units;
};

TEST(JsonFixed4, TextToFixed4RoundsHalfAwayFromZeroAndRejectsWhatIsNotANumber)
{
    // Worked: "1.23455" has a fifth decimal of 5 and rounds away from zero to 12346, and
    // "-1.23455" to -12346. "1.23454999" stays 12345. "922337203685477.5808" is one unit past
    // INT64_MAX and is refused, while its negative is exactly INT64_MIN. Blanks around the number
    // are accepted, inner ones and a comma are not, and "1e-400" rounds to 0 while "1e400" is
    // refused.
    const TextCase cases[] = {
        {"1.23455", true, 12346},   {"-1.23455", true, -12346},   {"1.23454999", true, 12345},
        {" 12 ", true, 120000},     {"+3", true, 30000},          {"1e3", true, 10000000},
        {"1.5E-2", true, 150},      {".5", true, 5000},           {"0.00004", true, 0},
        {"0.00005", true, 1},       {"000123.4500", true, 1234500}, {"", false, 0},
        {"abc", false, 0},          {"1 2", false, 0},            {"1,5", false, 0},
        {"-", false, 0},            {"1e", false, 0},             {"922337203685477.5808", false, 0},
        {"-922337203685477.5808", true, INT64_MIN},               {"1e400", false, 0},
        {"1e-400", true, 0},        {"inf", false, 0},            {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that an accepted text which should read 0 really wrote 0.
        std::int64_t units = -1;
        EXPECT_EQ(plat::TextToFixed4(c.Text, units), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(units, c.Units) << c.Text;
        }
    }
}

TEST(JsonParse, KeepsMemberOrderFromTheTextAndFromInsertion)
{
    // The parsed members keep the text's order ("zeta" before "alpha"), and members added later go
    // after them; nothing is sorted by name.
    Json object = plat::JsonParse(R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2}})");
    object["beta"] = "x";
    object["aaa"] = nullptr;
    EXPECT_EQ(plat::JsonDump(object), R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2},"beta":"x","aaa":null})");
}

TEST(JsonParse, InvalidTextRaisesEJsonErrorAndTryParseReportsIt)
{
    // Each text fails differently: empty, unclosed, a missing value, an unclosed array, text after
    // the value, a broken literal and bad bytes inside a string.
    const char* bad[] = {"", "{", "{\"a\":}", "[1,2", "{\"a\":1} x", "tru", "\"\xC3\x28\""};
    for (const char* text : bad) {
        EXPECT_THROW(plat::JsonParse(std::string_view(text)), EJsonError) << text;
        // The 42 shows that a failed JsonTryParse leaves its output as it was.
        Json out = 42;
        QString error;
        EXPECT_FALSE(plat::JsonTryParse(text, out, &error)) << text;
        EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid JSON"))) << error.toStdString();
        EXPECT_EQ(out, Json(42));
    }
}

TEST(JsonParse, NestingIsLimitedWithoutBuildingTheDeepPart)
{
    // This matches the "nest deeper than 64" text checked in the refusal messages below.
    constexpr int kMaxDepth = 64;
    // Builds depth openings, then inner, then depth closings; e.g. nested(2, "[", "]", "1") gives
    // "[[1]]", and with "{\"a\":" each level is a one-member object.
    const auto nested = [](int depth, const std::string& open, const std::string& close, const std::string& inner) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += inner;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    // At the limit: parses; one deeper, arrays or objects, anywhere: refused.
    EXPECT_NO_THROW(plat::JsonParse(nested(kMaxDepth, "[", "]", "1")));
    EXPECT_NO_THROW(plat::JsonParse(nested(kMaxDepth, "{\"a\":", "}", "1")));
    // Each text is one level past the limit or far beyond it. The last is never closed, yet the
    // depth message is expected, so the depth is refused before the missing end is met.
    const std::string tooDeep[] = {
        nested(kMaxDepth + 1, "[", "]", ""),
        nested(kMaxDepth + 1, "{\"a\":", "}", "null"),
        // Deep inside a member after ordinary ones, and unterminated.
        R"({"product":[],"processes":[{"bikou":)" + nested(100000, "[", "]", "") + "}]}",
        std::string(100000, '['),
    };
    for (const std::string& text : tooDeep) {
        QString error;
        // As with 42 above, a refusal must leave 7 in place.
        Json out = 7;
        EXPECT_FALSE(plat::JsonTryParse(text, out, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("nest deeper than 64"))) << error.toStdString();
        EXPECT_EQ(out, Json(7));
        EXPECT_THROW(plat::JsonParse(text), EJsonError);
    }
}

// One object of `count` members "m0".."m<count-1>", each the number of its place.
std::string WideObject(int count)
{
    // E.g. WideObject(3) gives {"m0":0,"m1":1,"m2":2}.
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += "\"m" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

// CPU seconds of the parse: a busy machine stretches its wall-clock time.
double SecondsToParse(const std::string& text, QString& error)
{
    const TThreadCpuStopwatch cpu;
    Json out;
    // The result is ignored; callers judge the outcome by the message left in error.
    plat::JsonTryParse(text, out, &error);
    return cpu.Seconds();
}

TEST(JsonParse, ObjectsHoldAtMostTheMemberLimitAndAreRefusedQuickly)
{
    // Pins the limit so that the 10000 members, the key "m9999" and the "more than 10000 members"
    // message below agree with it.
    ASSERT_EQ(plat::kJsonMaxMembers, 10000);
    const Json full = plat::JsonParse(WideObject(plat::kJsonMaxMembers));
    ASSERT_EQ(full.size(), 10000u);
    // The order of the text stays, and every member is found by name.
    EXPECT_EQ(full.begin().key(), "m0");
    // Stepping back from end() reaches the last member, which must be the last one written.
    EXPECT_EQ((--full.end()).key(), "m9999");
    EXPECT_EQ(plat::JsonMemberInteger(full, "m5000"), 5000);

    // One more, at the root or deep inside an answer: refused, naming the limit.
    const std::string tooWide[] = {
        WideObject(plat::kJsonMaxMembers + 1),
        R"({"product":[],"processes":[{"bikou":)" + WideObject(200000) + "}]}",
    };
    // The second text hides 200000 members deep inside an answer; the 2 s CPU bound checks that
    // its refusal costs little.
    for (const std::string& text : tooWide) {
        QString error;
        const double seconds = SecondsToParse(text, error);
        EXPECT_TRUE(error.contains(QStringLiteral("more than 10000 members"))) << error.toStdString();
        EXPECT_LT(seconds, 2.0);
        std::printf("%zu bytes with an object of too many members: refused after %.4f s of CPU time\n", text.size(),
                    seconds);
        // JsonParse must raise the limit-specific error for the same text that JsonTryParse
        // reported.
        EXPECT_THROW(plat::JsonParse(text), EJsonLimitError);
    }
}

TEST(JsonParse, ManyWideObjectsParseInLinearTime)
{
    // The same 600,000 members (about 9 MB) in 60 objects of 9,999 members
    // and in 240 objects of 2,500: a member looked up among those before it
    // costs four to six times as much a byte in the wider objects (seconds
    // for the whole text); with constant-time members a byte costs the same
    // in both.
    auto objects = [](int Count, int Members) {
        // Worked: 60 objects of 9999 members hold 599,940 members, and 240 of 2500 hold 600,000,
        // so both texts are about the same size.
        const std::string one = WideObject(Members);
        std::string text = "[";
        for (int i = 0; i < Count; ++i)
            text += (i ? "," : "") + one;
        return text + "]";
    };
    const std::string wide = objects(60, plat::kJsonMaxMembers - 1);
    const std::string narrow = objects(240, 2500);
    QString error;
    // The element count is checked too, so a text refused early, and therefore cheaply, cannot
    // pass the cost comparison.
    auto parse = [&](const std::string& Text, std::size_t Objects) {
        Json out;
        if (!plat::JsonTryParse(Text, out, &error) || out.size() != Objects)
            ADD_FAILURE() << "not parsed whole: " << error.toStdString();
    };
    // Each run's cost is weighed against its byte count; per the failure message, the result is
    // what a byte in the wider objects costs relative to the narrower.
    const double ratio = CpuCostRatio([&] { parse(wide, 60); }, static_cast<double>(wide.size()),
                                      [&] { parse(narrow, 240); }, static_cast<double>(narrow.size()));
    EXPECT_LT(ratio, 2.0) << "a byte in objects four times wider costs " << ratio << " times as much";
    std::printf("objects of 9999 against 2500 members: %.2f times the CPU time a byte\n", ratio);
}

TEST(JsonParse, ANameGivenTwiceKeepsItsFirstPlaceAndTakesTheLastValue)
{
    // Small objects are searched, larger ones indexed: both behave alike.
    for (const int count : {3, 40}) {
        // For count 3 the text becomes
        // {"m0":0,"m1":1,"m2":2,"m1":"again","extra":true,"m1":{"last":1}}: four members, "m1"
        // still second with {"last":1}, and "extra" last.
        std::string text = WideObject(count);
        // Drops the closing brace so further members can be appended.
        text.pop_back();
        text += R"(,"m1":"again","extra":true,"m1":{"last":1}})";
        const Json object = plat::JsonParse(text);
        ASSERT_EQ(object.size(), static_cast<std::size_t>(count + 1)) << count;
        auto it = object.begin();
        ++it;
        EXPECT_EQ(it.key(), "m1");
        EXPECT_EQ(it.value(), Json({{"last", 1}}));
        EXPECT_EQ((--object.end()).key(), "extra");
    }
}

// The elements of the named root arrays go to the sink as each completes,
// in order, with the root as read so far; what the sink takes is not kept,
// what it leaves stays where JsonParse would put it. Arrays of other names,
// a named member deeper down or one that is not an array are parsed as
// usual.
TEST(JsonParseStreaming, HandsTheNamedArraysElementsOverAsTheyCompleteAndKeepsWhatIsLeft)
{
    // Only the root's "parts" and "steps" are streamed. The "parts" inside an element and under
    // "x" sit deeper and stay, and "other" is not named.
    const std::string text = R"({"head":{"n":1},"parts":[{"a":1,"parts":[9]},2,[3],{"a":4}],"other":[5],)"
                             R"("steps":[{"b":1}],"x":{"parts":[7]}})";
    std::vector<std::string> seen;
    const Json root = plat::JsonParseStreaming(
        text, {"parts", "steps"}, [&](std::string_view Member, const Json& Root, Json& Element) {
            // "before" or "after" records whether the root as read so far already holds "other":
            // the parts elements come before it, and the steps element after.
            seen.push_back(std::string(Member) + " " + plat::JsonDump(Element) + " " +
                           (plat::JsonMember(Root, "other") ? "after" : "before"));
            // True means the sink took the element and it is left out of the tree; the number 2
            // gets false, so "parts" ends as [2].
            return !Element.is_number();
        });
    EXPECT_EQ(seen, (std::vector<std::string>{R"(parts {"a":1,"parts":[9]} before)", "parts 2 before",
                                              "parts [3] before", R"(parts {"a":4} before)",
                                              R"(steps {"b":1} after)"}));
    EXPECT_EQ(plat::JsonDump(root), R"({"head":{"n":1},"parts":[2],"other":[5],"steps":[],"x":{"parts":[7]}})");

    int offered = 0;
    // Counts every offer and takes every element; both texts below must offer none, since their
    // named members are not arrays or not at the root.
    const auto count = [&](std::string_view, const Json&, Json&) { return ++offered > 0; };
    EXPECT_EQ(plat::JsonDump(plat::JsonParseStreaming(R"({"parts":{"a":[1]},"steps":3})", {"parts", "steps"}, count)),
              R"({"parts":{"a":[1]},"steps":3})");
    EXPECT_EQ(plat::JsonDump(plat::JsonParseStreaming(R"([{"parts":[1]}])", {"parts"}, count)), R"([{"parts":[1]}])");
    EXPECT_EQ(offered, 0);
}

// Wide elements, each indexed while it is built (the index's room kept from
// one to the next): a name given twice in a later element still keeps its
// first place and takes the last value.
TEST(JsonParseStreaming, WideElementsKeepTheRuleForANameGivenTwice)
{
    std::string second = WideObject(40);
    second.pop_back();
    second += R"(,"m1":"again","extra":true,"m1":{"last":1}})";
    const std::string text = R"({"parts":[)" + WideObject(70) + "," + second + "]}";
    std::vector<Json> elements;
    plat::JsonParseStreaming(text, {"parts"}, [&](std::string_view, const Json&, Json& Element) {
        // The sink may move the element out, since returning true means it is not kept.
        elements.push_back(std::move(Element));
        return true;
    });
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0], plat::JsonParse(WideObject(70)));
    // 40 distinct names plus "extra": the repeated "m1" adds no member.
    ASSERT_EQ(elements[1].size(), 41u);
    EXPECT_EQ(elements[1]["m1"], Json({{"last", 1}}));
    EXPECT_EQ((--elements[1].end()).key(), "extra");
}

// The limits and errors of JsonParse hold; a streamed member given twice is
// refused (its first elements may be gone); what the sink raises ends the
// parse and no later element is offered.
TEST(JsonParseStreaming, RefusesWhatJsonParseRefusesAndANamedArrayGivenTwice)
{
    // Takes every element, so the refusals below come from the parser itself.
    const auto take = [](std::string_view, const Json&, Json&) { return true; };
    // The text stops after a comma, so it is refused as incomplete even after elements were
    // offered.
    EXPECT_THROW(plat::JsonParseStreaming(R"({"parts":[1,2],)", {"parts"}, take), EJsonError);
    EXPECT_THROW(plat::JsonParseStreaming(R"({"parts":[1]} x)", {"parts"}, take), EJsonError);
    // The root object, the parts array and kJsonMaxDepth more openings exceed the limit. The text
    // is never closed, yet the limit error is expected, so the depth is refused first.
    std::string deep = R"({"parts":[)";
    for (int i = 0; i < plat::kJsonMaxDepth; ++i)
        deep += "[";
    EXPECT_THROW(plat::JsonParseStreaming(deep, {"parts"}, take), EJsonLimitError);
    try {
        // The exact message is required; it names the member given twice.
        plat::JsonParseStreaming(R"({"parts":[1],"a":2,"parts":[3]})", {"parts"}, take);
        ADD_FAILURE() << "a streamed member given twice was read";
    } catch (const EJsonError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid JSON: the member \"parts\" is given twice."));
    }
    // A repeated name that is not streamed is still accepted under the last-value rule.
    EXPECT_NO_THROW(plat::JsonParseStreaming(R"({"a":[1],"a":[3]})", {"parts"}, take));
    int offered = 0;
    EXPECT_THROW(plat::JsonParseStreaming(R"({"parts":[1,2,3]})", {"parts"},
                                          [&](std::string_view, const Json&, Json&) -> bool {
                                              ++offered;
                                              throw EJsonError(QStringLiteral("no"));
                                          }),
                 EJsonError);
    // A count of 1 shows that the sink's exception stopped the parse before the second and third
    // elements.
    EXPECT_EQ(offered, 1);
}

// The end of the program is process-wide and cannot be undone: checked in a
// child process. (The grace is shortened there, as a parse of that size
// takes far less than it.)
TEST(JsonParse, ALongParseStopsWhenTheProgramIsBeingEnded)
{
    // 100000 small objects give a parse long enough for the ending state to be checked during it.
    std::string big = "[";
    for (int i = 0; i < 100000; ++i)
        big += (i ? ",{\"a\":" : "{\"a\":") + std::to_string(i) + "}";
    big += "]";
    // The child reports by exit code: 6 means the parse within the grace failed, 1 means the
    // graceless parse succeeded, 2 means a limit error without the ending text, 3 means another
    // exception, and 4 or 5 mean the short answer failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Puts the child into the ending state that the parses below are expected to react to.
        plat::CancelHttpRequests();
        int code = 0;
        // Within the grace, an answer is still read.
        plat::SetJsonEndGraceMs(60000);
        try {
            plat::JsonParse(big);
        } catch (...) {
            code = 6;
        }
        // With no grace left, the same long parse must end in a limit error naming the program's
        // end.
        plat::SetJsonEndGraceMs(0);
        try {
            plat::JsonParse(big);
            code = 1;
        } catch (const EJsonLimitError& e) {
            if (!e.Message().contains(QStringLiteral("program is being ended")))
                code = 2;
        } catch (...) {
            code = 3;
        }
        // A short answer (a log-out on the way out) is still read.
        try {
            // Its two members are "result" and "list".
            if (plat::JsonParse(std::string(R"({"result":"ok","list":[1,2,3]})")).size() != 2)
                code = 4;
        } catch (...) {
            code = 5;
        }
        ::_exit(code);
    }
    int status = 0;
    // The parent requires a normal exit with code 0; any other code names the step that failed.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(JsonDump, WritesNonAsciiAsUtf8AndEscapesOnlyWhatJsonNeeds)
{
    Json object = Json::object();
    // The name and value are built from QStrings through ToUtf8; the value holds a quote, a
    // backslash, a slash, a newline, a tab and byte 0x01.
    object[plat::ToUtf8(QStringLiteral("品名"))] = plat::ToUtf8(QStringLiteral("部品A\u3000①\"\\/\n\t\x01"));
    EXPECT_EQ(plat::JsonDump(object), "{\"品名\":\"部品A\u3000①\\\"\\\\/\\n\\t\\u0001\"}");
    EXPECT_EQ(plat::JsonDumpText(object), QString::fromUtf8("{\"品名\":\"部品A\u3000①\\\"\\\\/\\n\\t\\u0001\"}"));
    // A damaged byte does not make the body unsendable.
    EXPECT_EQ(plat::JsonDump(Json(std::string("a\xFF" "b"))), "\"a\xEF\xBF\xBD" "b\"");
    // JsonDumpBytes must give text that parses back to an equal tree.
    const Json back = plat::JsonParse(plat::JsonDumpBytes(object));
    EXPECT_EQ(back, object);
}

TEST(JsonDump, FloatsUseFifteenSignificantDigits)
{
    EXPECT_EQ(plat::JsonDump(Json(0.1)), "0.1");
    // 1.1 * 3 is not exactly 3.3 as a double; fifteen significant digits round it back to "3.3".
    EXPECT_EQ(plat::JsonDump(Json(1.1 * 3)), "3.3");
    EXPECT_EQ(plat::JsonDump(Json(100.0)), "100");
    // The exponent is written with a sign and at least two digits.
    EXPECT_EQ(plat::JsonDump(Json(-2.5e-7)), "-2.5e-07");
    // NaN has no JSON form and is written as null.
    EXPECT_EQ(plat::JsonDump(Json(std::nan(""))), "null");
    EXPECT_EQ(plat::JsonDump(Json::array({1, -2, true, nullptr})), "[1,-2,true,null]");
}

// The writer gives the text JsonDump gives for the same values, with its
// text handed to a sink in pieces that add up to it.
TEST(JsonWriter, WritesWhatJsonDumpWritesAndHandsItOverInPieces)
{
    // The texts include an empty QString and a lone high surrogate, so the writer and ToUtf8 with
    // JsonDump must agree on these too.
    const QString texts[] = {QString(), QStringLiteral("plain"), QStringLiteral("q\"b\\s/"),
                             QStringLiteral("tab\tnl\n\x01"), QStringLiteral("部品A\u3000①"),
                             QString(QChar(0xD800)) + QStringLiteral("lone")};
    Json tree = Json::object();
    plat::TJsonWriter whole;
    std::string pieces;
    int pieceCount = 0;
    std::size_t largest = 0;
    // With 256 passed here, the checks below require several pieces, none of 512 bytes or more,
    // and nothing left in Text() once flushed.
    plat::TJsonWriter sunk(
        [&](std::string_view Piece) {
            pieces += Piece;
            ++pieceCount;
            largest = std::max(largest, Piece.size());
        },
        256);
    // Both writers receive the same calls, so the text held and the text handed over can be
    // compared.
    for (plat::TJsonWriter* w : {&whole, &sunk}) {
        w->BeginObject();
        w->Key("texts");
        w->BeginArray();
        for (int round = 0; round < 40; ++round)
            for (const QString& t : texts)
                w->String(t);
        w->EndArray();
        w->Key("numbers");
        w->BeginArray();
        for (const double d : {0.1, 1.1 * 3, 100.0, -2.5e-7, 1e300, std::nan("")})
            w->Float(d);
        // -9007199254740993 lies past a double's exact integers, so Integer must write every
        // digit, as the tree's integer does.
        w->Integer(-9007199254740993LL);
        w->Unsigned(18446744073709551615ULL);
        w->Integer(0);
        w->EndArray();
        w->Key("exact");
        w->Value(plat::JsonFixed4(-123456789012345678LL));
        w->Key("empty");
        w->BeginObject();
        w->EndObject();
        w->Key("none");
        w->Null();
        w->Key("flag");
        w->Bool(false);
        w->Key("when");
        // The tree side expects the plain text "2024-03-04 05:06:07" for this call.
        w->DateTime(plat::EncodeDateTime(2024, 3, 4, 5, 6, 7), false);
        w->EndObject();
    }
    // Hands over what is still held; afterwards the sinking writer's own text is empty.
    sunk.Flush();

    Json texts_ = Json::array();
    for (int round = 0; round < 40; ++round)
        for (const QString& t : texts)
            texts_.push_back(plat::ToUtf8(t));
    tree["texts"] = texts_;
    tree["numbers"] = Json::array({0.1, 1.1 * 3, 100.0, -2.5e-7, 1e300, std::nan(""), -9007199254740993LL,
                                   18446744073709551615ULL, 0});
    tree["exact"] = plat::JsonFixed4(-123456789012345678LL);
    tree["empty"] = Json::object();
    tree["none"] = nullptr;
    tree["flag"] = false;
    tree["when"] = "2024-03-04 05:06:07";
    // The writer must match JsonDump of the equal tree byte for byte.
    EXPECT_EQ(whole.Text(), plat::JsonDump(tree));
    EXPECT_EQ(pieces, whole.Text());
    EXPECT_GT(pieceCount, 3) << "a long text goes to the sink as it grows";
    EXPECT_LT(largest, 512u);
    EXPECT_TRUE(sunk.Text().empty());
}

// One member case: the body, the text JsonMemberText must give, and for each of the integer, float
// and fixed accessors whether it succeeds and what it returns.
struct MemberCase
{
    const char* Body;       // {"v": ...} or {} for missing
    const char* Text;       // JsonMemberText
    bool IntegerOk;         // JsonMemberInteger does not raise
    std::int64_t Integer;
    bool FloatOk;
    double Float;
    bool FixedOk;
    std::int64_t Fixed;
};

TEST(JsonMember, NumbersAndNumericTextNullAndMissing)
{
    // Worked: 12.5 and even 5.0 make the integer accessor raise, while the float and fixed
    // accessors read them, 5.0 as 50000 units. Null, a missing member and "" read as 0 everywhere
    // with empty text, and "+5" is read while "+-5" is refused.
    const MemberCase cases[] = {
        {R"({"v":12})", "12", true, 12, true, 12, true, 120000},
        {R"({"v":"12"})", "12", true, 12, true, 12, true, 120000},
        {R"({"v":" -7 "})", " -7 ", true, -7, true, -7, true, -70000},
        {R"({"v":12.5})", "12.5", false, 0, true, 12.5, true, 125000},
        {R"({"v":"12.5"})", "12.5", false, 0, true, 12.5, true, 125000},
        {R"({"v":5.0})", "5", false, 0, true, 5, true, 50000},
        {R"({"v":1e2})", "100", false, 0, true, 100, true, 1000000},
        {R"({"v":12.3456})", "12.3456", false, 0, true, 12.3456, true, 123456},
        {R"({"v":null})", "", true, 0, true, 0, true, 0},
        {R"({})", "", true, 0, true, 0, true, 0},
        {R"({"v":""})", "", true, 0, true, 0, true, 0},
        {R"({"v":"abc"})", "abc", false, 0, false, 0, false, 0},
        {R"({"v":true})", "true", false, 0, false, 0, false, 0},
        {R"({"v":[1]})", "[1]", false, 0, false, 0, false, 0},
        {R"({"v":"+5"})", "+5", true, 5, true, 5, true, 50000},
        {R"({"v":"+-5"})", "+-5", false, 0, false, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const Json object = plat::JsonParse(std::string_view(c.Body));
        EXPECT_EQ(plat::JsonMemberText(object, "v"), QString::fromUtf8(c.Text));
        if (c.IntegerOk)
            EXPECT_EQ(plat::JsonMemberInteger(object, "v"), c.Integer);
        else
            EXPECT_THROW(plat::JsonMemberInteger(object, "v"), EConvertError);
        if (c.FloatOk)
            EXPECT_DOUBLE_EQ(plat::JsonMemberFloat(object, "v"), c.Float);
        else
            EXPECT_THROW(plat::JsonMemberFloat(object, "v"), EConvertError);
        if (c.FixedOk)
            EXPECT_EQ(plat::JsonMemberFixed4(object, "v"), c.Fixed);
        else
            EXPECT_THROW(plat::JsonMemberFixed4(object, "v"), EConvertError);
    }
}

TEST(JsonMember, RequireNamesTheMissingMember)
{
    const Json object = plat::JsonParse(std::string_view(R"({"items":[]})"));
    // A member that is present is returned as it stands.
    EXPECT_TRUE(plat::JsonRequire(object, "items").is_array());
    try {
        plat::JsonRequire(object, "calendar");
        FAIL() << "no exception";
    } catch (const EJsonError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"calendar\""))) << e.what();
    }
    // JsonRequire raises on an array as well as on a missing member, while JsonMember returns
    // nullptr for both and for a name differing only in case.
    EXPECT_THROW(plat::JsonRequire(Json::array(), "items"), EJsonError);
    EXPECT_EQ(plat::JsonMember(Json::array(), "items"), nullptr);
    EXPECT_EQ(plat::JsonMember(object, "Items"), nullptr); // names are case-sensitive
    // A missing member's nullptr counts as null or missing.
    EXPECT_TRUE(plat::JsonIsNullOrMissing(plat::JsonMember(object, "x")));
}

TEST(JsonFixed4, AFixedValueIsReadByTheAccessorsLikeANumber)
{
    // 1230000 units is exactly 123, so the integer accessor accepts it; -5000 is -0.5, which only
    // the float accessor reads.
    const Json whole = plat::JsonFixed4(1230000);
    const Json part = plat::JsonFixed4(-5000);
    std::int64_t i = 0;
    double f = 0;
    EXPECT_TRUE(plat::JsonIsFixed4(whole));
    EXPECT_FALSE(plat::JsonIsFixed4(Json(1.5)));
    EXPECT_TRUE(plat::JsonTryInteger(whole, i));
    EXPECT_EQ(i, 123);
    EXPECT_FALSE(plat::JsonTryInteger(part, i));
    EXPECT_TRUE(plat::JsonTryFloat(part, f));
    EXPECT_DOUBLE_EQ(f, -0.5);
}

TEST(JsonText, QStringRoundTripsThroughUtf8)
{
    // The text includes a character outside the Basic Multilingual Plane, which a QString holds as
    // a surrogate pair, to exercise the four-byte UTF-8 path.
    const QString text = QStringLiteral("製番-①\U0001F600");
    EXPECT_EQ(plat::FromUtf8(plat::ToUtf8(text)), text);
    // JsonParse also takes a QString and gives the same UTF-8 bytes as ToUtf8.
    EXPECT_EQ(plat::JsonParse(QStringLiteral("{\"s\":\"製番\"}"))["s"], Json(plat::ToUtf8(QStringLiteral("製番"))));
}

} // namespace
