/*
 * Tests the module's field validators: required, length, fixed length, numeric, cost digits,
 * allowed characters, key filtering and date completion. Each validator returns a bool and writes
 * a message string. Presetting the message to kOld shows which validators leave it alone on
 * success and which empty it. CheckDate raises an Exception instead of returning false. It depends
 * on HVSetUp().YMD, a fixed clock and the global ErrorShownFlag, which the test sets and restores.
 */
#include <gtest/gtest.h>

#include "common/dam_events.h"
#include "plan/plan_check_env.h"
#include "platform/clock.h"
#include "platform/datetime.h"

namespace {

// Sentinel text; if it survives a call, that call did not write the message.
const QString kOld = QStringLiteral("old message");

TEST(FieldChecksTest, RequiredAndLengthsWithAndWithoutCaption)
{
    TPlanCheckEnv env;
    TdamLQPDM& m = env.Module();
    QString msg = kOld;
    // A lone blank counts as filled in, so the value is not trimmed first.
    EXPECT_TRUE(m.CheckRequired(QStringLiteral(" "), QStringLiteral("Name"), msg));
    EXPECT_EQ(msg, kOld);
    EXPECT_FALSE(m.CheckRequired(QString(), QStringLiteral("Name"), msg));
    EXPECT_EQ(msg, env.Msg("MES_NULLERROR", QStringLiteral("Name")));

    msg = kOld;
    EXPECT_TRUE(m.CheckLength(QStringLiteral("abc"), 3, QStringLiteral("Code"), msg));
    EXPECT_EQ(msg, kOld);
    EXPECT_FALSE(m.CheckLength(QStringLiteral("abcd"), 3, QStringLiteral("Code"), msg));
    // With a caption, the caption is appended in brackets; without one, only the resource message
    // is written.
    EXPECT_EQ(msg, env.Msg("MES_KETAOVER", QStringLiteral("3")) + QStringLiteral(" [Code]"));
    EXPECT_FALSE(m.CheckLength(QStringLiteral("abcd"), 3, QString(), msg));
    EXPECT_EQ(msg, env.Msg("MES_KETAOVER", QStringLiteral("3")));
    // A surrogate pair counts as two units.
    EXPECT_FALSE(m.CheckLength(QString::fromUtf16(u"a\U00020BB7"), 2, QString(), msg));

    msg = kOld;
    EXPECT_TRUE(m.CheckLengthFixed(QStringLiteral("abc"), 3, QStringLiteral("Code"), msg));
    // Unlike CheckLength, the fixed-length check empties the message on success.
    EXPECT_EQ(msg, QString());
    EXPECT_FALSE(m.CheckLengthFixed(QStringLiteral("ab"), 3, QStringLiteral("Code"), msg));
    EXPECT_EQ(msg, env.Msg("MES_KETAINPUT", QStringLiteral("3")) + QStringLiteral(" [Code]"));

    msg = kOld;
    // A leading blank and a "$" hexadecimal form are accepted. A trailing blank, a fraction, a
    // value past the 32-bit range and empty text all fail.
    EXPECT_TRUE(m.CheckNumberInputOnly(QStringLiteral(" -12"), QStringLiteral("Qty"), msg));
    EXPECT_TRUE(m.CheckNumberInputOnly(QStringLiteral("$1F"), QStringLiteral("Qty"), msg));
    EXPECT_EQ(msg, kOld);
    for (const char* bad : {"", "12 ", "1.5", "2147483648", "x"}) {
        EXPECT_FALSE(m.CheckNumberInputOnly(QString::fromLatin1(bad), QStringLiteral("Qty"), msg)) << bad;
        // The failure text is the caption of the resource name, not a formatted message.
        EXPECT_EQ(msg, env.Cap("MES_NUMBERINPUTONLY") + QStringLiteral(" [Qty]"));
    }
}

TEST(FieldChecksTest, CostDigitsNeverRaise)
{
    TPlanCheckEnv env;
    struct Case {
        const char* text;
        int intLength, decimalLength;
        bool passes;
        const char* limit;
    };
    // The limit reads "int.dec", or just "int" when no decimals are allowed. For example, "12.05"
    // at 3,1 keeps the fraction "5" after dropping leading zeros; that is one digit, so it passes.
    // "12.50" keeps two digits and fails with "3.1".
    const Case cases[] = {
        {"1234.5", 3, 1, false, "3.1"},
        {"-123", 3, 1, false, "3.1"}, // the sign counts
        {"12.05", 3, 1, true, ""},     // leading zeros of the fraction do not count
        {"12.50", 3, 1, false, "3.1"}, // trailing zeros do
        {"12", 3, 1, true, ""},
        {"1,234", 4, 0, true, ""},     // thousands commas are dropped
        {"12.5", 3, 0, false, "3"},
        {"abc", 3, 0, true, ""},       // unreadable counts as 0
        {"anything", 0, 0, true, ""},
        {"12.", 3, 1, true, ""},       // no fraction digits, like 12.0
        {"12.0", 3, 0, true, ""},
        {"1.2.3", 3, 3, false, "3.3"}, // a fraction that is not all digits
        {"12.-5", 3, 3, false, "3.3"},
        {"1.123456789012345678901234567890", 3, 2, false, "3.2"}, // 30 fraction digits
        {"1.000000000000000000000000000001", 3, 2, true, ""},     // leading zeros dropped: one digit
        {"1.000000000000000000000000000000", 3, 2, true, ""},
        {"1e300", 18, 2, false, "18.2"}, // no 64-bit integer part
        {"99999999999999999999", 18, 0, false, "18"},
    };
    for (const Case& c : cases) {
        QString msg = kOld;
        bool result = false;
        // No input may raise, including text that cannot be read as a number or that overflows.
        EXPECT_NO_THROW(result = env.Module().CheckLength_Cost(QString::fromLatin1(c.text), c.intLength,
                                                                c.decimalLength, QStringLiteral("Cost"), msg))
            << c.text;
        EXPECT_EQ(result, c.passes) << c.text;
        EXPECT_EQ(msg, c.passes ? QString()
                                : env.Msg("MES_KETAOVER", QString::fromLatin1(c.limit)) + QStringLiteral(" [Cost]"))
            << c.text;
    }
}

TEST(FieldChecksTest, InputOnlyWalksCharactersAgainstTheCommaText)
{
    TPlanCheckEnv env;
    TdamLQPDM& m = env.Module();
    // pair is one code point stored as two units; high is a lone high surrogate.
    const QString pair = QString::fromUtf16(u"\U00020BB7");
    const QString high = QString(QChar(0xD842));
    const QString failText = env.Msg("MES_ERRORINPUTOUT", QStringLiteral("Code"));
    struct Case {
        QString text, list;
        bool passes;
    };
    // Each character of the text must match an item of the comma text. Letters match regardless of
    // case ("ab" against "A,B"), and a surrogate pair is compared as one character.
    const Case cases[] = {
        {QStringLiteral("ab"), QStringLiteral("A,B"), true},
        {QStringLiteral("a b"), QStringLiteral("A,B"), false},
        {QStringLiteral("a b"), QStringLiteral("A,B,\" \""), true}, // a quoted blank is an item
        {QString(), QStringLiteral("A"), true},
        {pair + QStringLiteral("a"), pair + QStringLiteral(",a"), true},
        {pair, high, false},                                       // a pair is one character
        {QStringLiteral("a") + high, QStringLiteral("a,") + high, true}, // a high surrogate at the end stands alone
        {QStringLiteral("a") + high, QStringLiteral("a"), false},
    };
    for (const Case& c : cases) {
        QString msg = kOld;
        EXPECT_EQ(m.CheckInputOnly(c.text, QStringLiteral("Code"), c.list, msg), c.passes) << c.text.toStdString();
        EXPECT_EQ(msg, c.passes ? QString() : failText);
    }
    QString msg = kOld;
    EXPECT_TRUE(m.CheckEnglishNumberInputOnly(QStringLiteral("Az09"), QStringLiteral("Code"), msg));
    EXPECT_EQ(msg, QString());
    EXPECT_FALSE(m.CheckEnglishNumberInputOnly(QStringLiteral("A-1"), QStringLiteral("Code"), msg));
    EXPECT_EQ(msg, failText);
}

TEST(FieldChecksTest, KeyPressOnlySwallowsKeysOutsideTheList)
{
    struct Case {
        char16_t key;
        const char* list;
        char16_t after;
    };
    // Control keys 8, 0, 3, 13, 22 and 27 pass even with an empty list. Keys 9 and 24 and unlisted
    // characters are set to 0.
    const Case cases[] = {
        {8, "", 8},        {0, "", 0},      {3, "", 3},       {13, "", 13},  {22, "", 22},
        {27, "", 27},      {9, "A", 0},     {24, "A", 0},     {u'a', "A,B", u'a'},
        {u'C', "A,B", 0},  {u' ', "\" \"", u' '},
    };
    for (const Case& c : cases) {
        QChar key(c.key);
        TdamLQPDM::KeyPressOnly(nullptr, QString::fromLatin1(c.list), key);
        EXPECT_EQ(key.unicode(), c.after) << int(c.key);
    }
    QChar tab(9);
    // Listing a quoted tab lets key 9 through.
    TdamLQPDM::KeyPressOnly(nullptr, QStringLiteral("\"\t\",A"), tab);
    EXPECT_EQ(tab.unicode(), 9);
}

TEST(FieldChecksTest, CheckDateCompletesShortDates)
{
    TPlanCheckEnv env;
    const QString savedYmd = HVSetUp().YMD;
    HVSetUp().YMD = QStringLiteral("yyyy/mm/dd");
    // The fixed clock supplies the year and month that short inputs are completed with. One or two
    // digits give a day, three or four a month and day, six a two-digit year, and eight a full
    // year.
    plat::FixedClock clock(plat::EncodeDateTime(2026, 11, 14, 9, 30, 0));
    struct Case {
        const char* text;
        const char* result; // nullptr: raises
    };
    const Case cases[] = {
        {"5", "2026/11/05"},          {"15", "2026/11/15"},       {"123", "2026/01/23"},
        {"1231", "2026/12/31"},       {"261121", "2026/11/21"},   {"20261121", "2026/11/21"},
        {"2026-11-21", "2026/11/21"}, {" 2026/11/21 ", "2026/11/21"},
        {"12/3", nullptr},            {"12345", nullptr},         {"2026/1/5", nullptr},
        {"0231", nullptr},            {"ab", nullptr},            {"1234567", nullptr},
    };
    // Every failing input raises the same text: a CRLF followed by the date-format message listing
    // three accepted forms.
    const QString failure =
        QStringLiteral("\r\n") + gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ERRFORMOFDATE"),
                                                            {"YYYY/MM/DD", "YYYYMMDD", "MM/DD"});
    for (const Case& c : cases) {
        QString result = QStringLiteral("unchanged");
        // Set before each case: a success leaves it true, a raise clears it.
        ErrorShownFlag = true;
        if (c.result) {
            EXPECT_TRUE(env.Module().CheckDate(QString::fromLatin1(c.text), result)) << c.text;
            EXPECT_EQ(result, QString::fromLatin1(c.result)) << c.text;
            EXPECT_TRUE(ErrorShownFlag) << c.text;
        } else {
            try {
                env.Module().CheckDate(QString::fromLatin1(c.text), result);
                ADD_FAILURE() << c.text << " did not raise";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), failure) << c.text;
            }
            EXPECT_FALSE(ErrorShownFlag) << c.text;
            EXPECT_EQ(result, QStringLiteral("unchanged"));
        }
    }
    // Empty or blank text passes without touching the result.
    for (const char* empty : {"", "   "}) {
        QString result = QStringLiteral("unchanged");
        EXPECT_TRUE(env.Module().CheckDate(QString::fromLatin1(empty), result));
        EXPECT_EQ(result, QStringLiteral("unchanged"));
    }
    HVSetUp().YMD = savedYmd;
    // Restored to true for later tests, since the flag is global.
    ErrorShownFlag = true;
}

} // namespace
