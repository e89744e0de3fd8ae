/*
 * Tests the plat text helpers. Plain case mapping and CompareText touch only ASCII letters, while
 * the Ansi variants map all of Unicode. It also covers ordinal comparison by UTF-16 code unit,
 * trimming, and integer parsing in decimal and hex with exact range limits. The rest are 1-based
 * substring and search helpers, cutting that keeps surrogate pairs whole, replacement flags,
 * quoting and comma-text splitting. Most tests are tables of input and expected result, and each
 * failure reports the row's text, index or count.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "platform/exception.h"
#include "platform/text.h"

namespace {

// Builds a QString from a NUL-terminated UTF-16 literal, so non-ASCII cases can be written as
// escapes.
QString U(const char16_t* s)
{
    return QString::fromUtf16(s);
}

int Sign(int v)
{
    // Reduces a comparison result to -1, 0 or 1, because the compare functions are checked only
    // for sign; e.g. 7 gives 1 - 0 = 1 and -3 gives 0 - 1 = -1.
    return (v > 0) - (v < 0);
}

TEST(TextTest, PlainCaseMappingTouchesAsciiLettersOnly)
{
    const std::pair<const char16_t*, const char16_t*> upper[] = {
        {u"abcXYZ019_", u"ABCXYZ019_"},
        {u"\u00E4bc", u"\u00E4BC"},               // ä stays
        {u"\uFF41\uFF42", u"\uFF41\uFF42"},       // full-width a, b stay
        {u"stra\u00DFe", u"STRA\u00DFE"},         // ß stays, no expansion
        {u"", u""},
    };
    for (const auto& [in, out] : upper)
        EXPECT_EQ(plat::UpperCase(U(in)), U(out));
    // LowerCase likewise folds only A to Z, so Ä and full-width A come back unchanged.
    EXPECT_EQ(plat::LowerCase(U(u"\u00C4BC-Q")), U(u"\u00C4bc-q"));
    EXPECT_EQ(plat::LowerCase(U(u"\uFF21")), U(u"\uFF21"));
}

TEST(TextTest, AnsiCaseMappingIsFullUnicode)
{
    // Unlike UpperCase and LowerCase, the Ansi variants map ä and full-width a as well as ASCII
    // letters.
    EXPECT_EQ(plat::AnsiUpperCase(U(u"\u00E4\uFF41x")), U(u"\u00C4\uFF21X"));
    EXPECT_EQ(plat::AnsiLowerCase(U(u"\u00C4\uFF21X")), U(u"\u00E4\uFF41x"));
}

TEST(TextTest, CompareStrIsOrdinalOverUtf16Units)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const Case cases[] = {
        {u"a", u"b", -1},
        {u"B", u"a", -1},         // upper case sorts first
        {u"abc", u"abcd", -1},
        {u"abc", u"abc", 0},
        {u"", u"", 0},
        {u"b", u"", 1},
        // A surrogate (U+D83D of U+1F600) sorts below U+FF5E by code unit,
        // although the code point is higher.
        {u"\U0001F600", u"\uFF5E", -1},
        {u"\u00E4", u"z", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(plat::CompareStr(U(c.a), U(c.b))), c.sign);
        // Swapping the arguments must negate the sign, so each row also checks that the order is
        // antisymmetric.
        EXPECT_EQ(Sign(plat::CompareStr(U(c.b), U(c.a))), -c.sign);
        EXPECT_EQ(plat::SameStr(U(c.a), U(c.b)), c.sign == 0);
    }
}

TEST(TextTest, CompareTextFoldsAsciiLettersOnly)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const Case cases[] = {
        {u"abc", u"ABC", 0},
        {u"a", u"B", -1},
        {u"_", u"a", 1},              // compared as "_" (5F) against "A" (41)
        {u"\u00E4", u"\u00C4", 1},    // ä and Ä are not folded
        {u"abc", u"ABCD", -1},
        {u"", u"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(plat::CompareText(U(c.a), U(c.b))), c.sign) << QString::fromUtf16(c.a).toStdString();
        // SameText must agree exactly with CompareText returning zero.
        EXPECT_EQ(plat::SameText(U(c.a), U(c.b)), c.sign == 0);
    }
}

TEST(TextTest, TrimRemovesControlCharactersAndBlanksButNotIdeographicSpace)
{
    // Control characters and spaces go from both ends only: the inner space stays, and the U+0001
    // before the final space is removed.
    EXPECT_EQ(plat::Trim(U(u" \t\r\n a b\u0001 ")), U(u"a b"));
    EXPECT_EQ(plat::Trim(U(u"\u3000a\u3000")), U(u"\u3000a\u3000"));
    // Input made only of blanks trims to an empty string.
    EXPECT_EQ(plat::Trim(U(u"  ")), QString());
    EXPECT_EQ(plat::TrimLeft(U(u" \ta ")), U(u"a "));
    EXPECT_EQ(plat::TrimRight(U(u" a\t ")), U(u" a"));
    EXPECT_EQ(plat::Trim(U(u"\u00A0x\u00A0")), U(u"\u00A0x\u00A0")); // no-break space stays
}

// One parse case: the text and its expected value, or nullopt when parsing must fail.
struct IntCase
{
    const char16_t* text;
    std::optional<int> value;
};

TEST(TextTest, StrToIntReadsLikeTheRuntime)
{
    // Hex may be marked by $, 0x, 0X or a bare x after an optional sign, and it uses the full 32
    // bits, so $FFFFFFFF wraps to -1 while decimal must fit in int. Only leading U+0020 blanks are
    // skipped, and any other stray character fails the parse.
    const IntCase cases[] = {
        {u"123", 123},
        {u"007", 7},
        {u"0", 0},
        {u"-0", 0},
        {u"   42", 42},
        {u"+7", 7},
        {u"-7", -7},
        {u"$1F", 31},
        {u"$1f", 31},
        {u"0x1f", 31},
        {u"0X10", 16},
        {u"x10", 16},
        {u"-$10", -16},
        {u"$7FFFFFFF", 2147483647},
        {u"$FFFFFFFF", -1},          // full 32 bits, two's complement
        {u"$000000001", 1},
        {u"2147483647", 2147483647},
        {u"-2147483648", std::numeric_limits<int>::min()},
        {u"$100000000", std::nullopt},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"42 ", std::nullopt},      // trailing blanks are not allowed
        {u"\t42", std::nullopt},     // only U+0020 is skipped
        {u"", std::nullopt},
        {u" ", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"$", std::nullopt},
        {u"0x", std::nullopt},
        {u"$G", std::nullopt},
        {u"1.5", std::nullopt},
        {u"1,000", std::nullopt},
        {u"12a", std::nullopt},
        {u"--1", std::nullopt},
        {u"\uFF11\uFF12", std::nullopt}, // full-width digits
    };
    for (const IntCase& c : cases) {
        const QString text = U(c.text);
        // The -999 sentinel shows that a failed parse leaves the output variable untouched.
        int v = -999;
        EXPECT_EQ(plat::TryStrToInt(text, v), c.value.has_value()) << text.toStdString();
        if (c.value) {
            EXPECT_EQ(v, *c.value) << text.toStdString();
        } else {
            EXPECT_EQ(v, -999) << text.toStdString();
        }
        // StrToIntDef must give the parsed value when TryStrToInt succeeds, and the default
        // exactly when it fails.
        EXPECT_EQ(plat::StrToIntDef(text, 0xFFFFFF), c.value.value_or(0xFFFFFF)) << text.toStdString();
    }
}

TEST(TextTest, StrToInt64ReadsTheFullRange)
{
    // The 64-bit parser keeps the same syntax; hex takes up to 64 bits, so sixteen F digits give
    // -1 and seventeen significant digits fail.
    const std::pair<const char16_t*, std::optional<std::int64_t>> cases[] = {
        {u"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {u"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"$FFFFFFFFFFFFFFFF", -1},
        {u"$10000000000000000", std::nullopt},
        {u"2147483648", 2147483648LL},
        {u" -12", -12},
        {u"12 ", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        std::int64_t v = -999;
        EXPECT_EQ(plat::TryStrToInt64(U(text), v), value.has_value()) << U(text).toStdString();
        if (value) {
            EXPECT_EQ(v, *value);
        }
        EXPECT_EQ(plat::StrToInt64Def(U(text), 5), value.value_or(5));
    }
}

TEST(TextTest, StrToIntRaisesConvertErrorWithTheText)
{
    try {
        // The error message quotes the text exactly as given, trailing blank included.
        plat::StrToInt(QStringLiteral("12 "));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'12 ' is not a valid integer value"));
    }
    EXPECT_THROW(plat::StrToInt64(QStringLiteral("abc")), EConvertError);
    EXPECT_EQ(plat::StrToInt(QStringLiteral("-5")), -5);
    EXPECT_EQ(plat::StrToInt64(QStringLiteral("$10")), 16);
}

TEST(TextTest, IntToStr)
{
    EXPECT_EQ(plat::IntToStr(-5), QStringLiteral("-5"));
    EXPECT_EQ(plat::IntToStr(std::numeric_limits<std::int64_t>::min()), QStringLiteral("-9223372036854775808"));
}

TEST(TextTest, CopyAndFriendsClampLikeTheRuntime)
{
    const QString s = QStringLiteral("abcdef");
    struct Case
    {
        int index;
        int count;
        const char* expected;
    };
    // Copy counts from 1: an index below 1 acts as 1, and the count is cut at the end. An index
    // past the length, or a count of 0 or less, gives an empty string; e.g. {5,10} starts at e and
    // yields "ef".
    const Case cases[] = {
        {2, 3, "bcd"}, {1, 6, "abcdef"}, {0, 2, "ab"}, {-1, 2, "ab"}, {5, 10, "ef"},
        {6, 1, "f"},   {7, 1, ""},       {2, 0, ""},   {2, -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::Copy(s, c.index, c.count), QString::fromLatin1(c.expected)) << c.index << "," << c.count;
        // MidStr must clamp exactly like Copy.
        EXPECT_EQ(plat::MidStr(s, c.index, c.count), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(plat::LeftStr(s, 2), QStringLiteral("ab"));
    EXPECT_EQ(plat::LeftStr(s, 9), s);
    EXPECT_EQ(plat::LeftStr(s, 0), QString());
    EXPECT_EQ(plat::LeftStr(s, -3), QString());
    EXPECT_EQ(plat::RightStr(s, 2), QStringLiteral("ef"));
    EXPECT_EQ(plat::RightStr(s, 9), s);
    EXPECT_EQ(plat::RightStr(s, -1), QString());
}

TEST(TextTest, PosIsOneBased)
{
    // Pos returns a 1-based position or 0 when there is no match, matches case-sensitively and
    // gives 0 for an empty needle. The optional third argument is a 1-based start, so searching
    // "a" from 2 in "abca" finds 4.
    EXPECT_EQ(plat::Pos(QStringLiteral("cd"), QStringLiteral("abcdef")), 3);
    EXPECT_EQ(plat::Pos(QStringLiteral("a"), QStringLiteral("abc")), 1);
    EXPECT_EQ(plat::Pos(QStringLiteral("x"), QStringLiteral("abc")), 0);
    EXPECT_EQ(plat::Pos(QString(), QStringLiteral("abc")), 0);
    EXPECT_EQ(plat::Pos(QStringLiteral("A"), QStringLiteral("abc")), 0);
    EXPECT_EQ(plat::Pos(QStringLiteral("a"), QStringLiteral("abca"), 2), 4);
    EXPECT_EQ(plat::Pos(QStringLiteral("a"), QStringLiteral("abca"), 5), 0);
}

TEST(TextTest, LeftCutNeverSplitsASurrogatePair)
{
    const QString s = U(u"a\U0001F600b"); // a, high, low, b
    ASSERT_EQ(s.size(), 4);
    // LeftCut keeps at most n code units but drops a high surrogate whose low half would be cut
    // off. So n=2 would end between the two halves of the emoji and keeps only "a".
    const std::pair<int, const char16_t*> cases[] = {
        {-1, u""}, {0, u""}, {1, u"a"}, {2, u"a"}, {3, u"a\U0001F600"}, {4, u"a\U0001F600b"}, {10, u"a\U0001F600b"},
    };
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(plat::LeftCut(s, n), U(expected)) << n;
}

TEST(TextTest, StringReplace)
{
    using plat::rfIgnoreCase;
    using plat::rfReplaceAll;
    const QString s = QStringLiteral("aXbxcX");
    // Without flags only the first case-sensitive match is replaced, and rfIgnoreCase alone still
    // replaces just once. An empty pattern leaves the text unchanged.
    EXPECT_EQ(plat::StringReplace(s, QStringLiteral("X"), QStringLiteral("-")), QStringLiteral("a-bxcX"));
    EXPECT_EQ(plat::StringReplace(s, QStringLiteral("X"), QStringLiteral("-"), rfReplaceAll), QStringLiteral("a-bxc-"));
    EXPECT_EQ(plat::StringReplace(s, QStringLiteral("x"), QStringLiteral("-"), rfReplaceAll | rfIgnoreCase),
              QStringLiteral("a-b-c-"));
    EXPECT_EQ(plat::StringReplace(s, QStringLiteral("x"), QStringLiteral("-"), rfIgnoreCase), QStringLiteral("a-bxcX"));
    EXPECT_EQ(plat::StringReplace(s, QString(), QStringLiteral("-"), rfReplaceAll), s);
    // The replacement is not searched again.
    EXPECT_EQ(plat::StringReplace(QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("aa"), rfReplaceAll),
              QStringLiteral("aaaa"));
}

TEST(TextTest, QuotedStrDoublesTheQuote)
{
    // The text is wrapped in quotes and each inner quote is doubled; AnsiQuotedStr takes the quote
    // character as an argument.
    EXPECT_EQ(plat::QuotedStr(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    EXPECT_EQ(plat::QuotedStr(QString()), QStringLiteral("''"));
    EXPECT_EQ(plat::AnsiQuotedStr(QStringLiteral("a\"b"), u'"'), QStringLiteral("\"a\"\"b\""));
}

TEST(TextTest, CommaTextItemsReadAsTheRuntimeList)
{
    struct Case {
        const char* text;
        QStringList items;
    };
    // Items split at commas and, outside quotes, at blanks, and blanks around items are dropped.
    // Inside quotes a doubled quote stands for one quote character, and text right after a closing
    // quote starts a new item.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"A,B,C", {"A", "B", "C"}},
        {" A , B ", {"A", "B"}},
        {"a b,c", {"a", "b", "c"}},          // a blank separates outside quotes
        {"\"a b\",\"c,d\"", {"a b", "c,d"}},  // quoted items keep blanks and commas
        {"\" \"", {" "}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},                 // an unclosed quote runs to the end
        {"\"a\"b", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"a, ", {"a"}},                        // blanks after the last comma: no item
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::CommaTextItems(QString::fromUtf8(c.text)), c.items) << c.text;
    // A NUL ends the text; surrogate pairs are plain characters of an item.
    EXPECT_EQ(plat::CommaTextItems(QStringLiteral("a,b") + QChar(0) + QStringLiteral(",c")),
              (QStringList{"a", "b"}));
    const QString pair = QString::fromUtf16(u"\U00020BB7");
    EXPECT_EQ(plat::CommaTextItems(pair + QStringLiteral(",x")), (QStringList{pair, "x"}));
}

} // namespace

