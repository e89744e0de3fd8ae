/*
 * Tests the date, JSON, Base64 and password helpers against hand-worked values. The fixture clears
 * the server's learned date and time separators before and after each test, and restores the
 * process-wide format settings afterwards, because learned separators persist between calls and
 * several tests change those settings. Date formatting and reading follow HVSetUp().YMD, which
 * each case sets. Server texts are compared with a local model of the general reading. The model
 * tries four separator pairs in order and keeps the first pair that reads. The Base64 and password
 * tests check lengths worked out from byte counts, and check that each value round-trips.
 */
#include <gtest/gtest.h>

#include "util/orvel_dates.h"
#include "orvel_test_env.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/date_format.h"
#include "platform/format_settings.h"

namespace {

// A date-only value that most cases share; adding plat::EncodeTime to it gives a moment on the
// same day.
const plat::TDateTime k21Nov2024 = plat::EncodeDate(2024, 11, 21);

class OrvelDatesTest : public ::testing::Test
{
protected:
    // Separators learned in an earlier test would make the first server text here be refused or
    // read differently, so each test starts with nothing learned.
    void SetUp() override { gloOrvelLib_ResetServerDateTimeSettingsForTest(); }
    void TearDown() override
    {
        gloOrvelLib_ResetServerDateTimeSettingsForTest();
        // Undoes the DateSeparator and ShortDateFormat changes made below, so they do not reach
        // later tests.
        plat::ResetFormatSettings();
    }
    // Built with the fixture and destroyed after TearDown, so it lasts through every step of each
    // test.
    SetupFieldsGuard FSetup;
};

TEST_F(OrvelDatesTest, FormatDateRewritesPatternsIntoTheConfiguredOrder)
{
    // Pattern may use either letter case and any order of year, month and day, and it is rewritten
    // into Order's sequence. So yyyy/mm/dd under dd/mm/yyyy prints 21/11/2024, while a partial
    // pattern keeps only its own parts: YY/MM gives 11/24.
    struct Case
    {
        const char* Order;
        const char* Pattern;
        plat::TDateTime Value;
        const char* Expected;
    };
    // 09:05 checks that hours and minutes keep their leading zeros in hh:nn.
    const plat::TDateTime at905 = k21Nov2024 + plat::EncodeTime(9, 5, 0);
    const Case cases[] = {
        {"dd/mm/yyyy", "yyyy/mm/dd", k21Nov2024, "21/11/2024"},
        {"dd/mm/yyyy", "YY/MM/DD", k21Nov2024, "21/11/24"},
        {"dd/mm/yyyy", "YYYY/MM", k21Nov2024, "11/2024"},
        {"dd/mm/yyyy", "YY/MM", k21Nov2024, "11/24"},
        {"dd/mm/yyyy", "MM/DD", k21Nov2024, "21/11"},
        {"dd/mm/yyyy", "yyyy/mm/dd hh:nn", at905, "21/11/2024 09:05"},
        {"dd/mm/yyyy", "mm/dd hh:nn", at905, "21/11 09:05"},
        {"mm/dd/yyyy", "DD/MM/YYYY", k21Nov2024, "11/21/2024"},
        {"mm/dd/yyyy", "MM/YYYY", k21Nov2024, "11/2024"},
        {"mm/dd/yyyy", "yy/mm/dd", k21Nov2024, "11/21/24"},
        {"yyyy/mm/dd", "yyyy/mm/dd hh:nn", at905, "2024/11/21 09:05"},
        {"yyyy/mm/dd", "dd/mm/yy", k21Nov2024, "24/11/21"},
        {"yyyy/mm/dd", "DD/MM", k21Nov2024, "11/21"},
        // No "/" date: used as it stands apart from the letter case.
        {"dd/mm/yyyy", "YYYY-MM-DD h:nn:ss", at905, "2024-11-21 9:05:00"},
        // No date: blanks as long as the pattern.
        {"yyyy/mm/dd", "YYYY/MM/DD", 0, "          "},
        {"dd/mm/yyyy", "yy/mm", 9.99, "     "},
    };
    for (const Case& c : cases) {
        // Each case sets its own order, because the result depends on the order in force when the
        // call is made.
        HVSetUp().YMD = QString::fromLatin1(c.Order);
        EXPECT_EQ(gloOrvelLib_FormatDate(QString::fromLatin1(c.Pattern), c.Value), QString::fromLatin1(c.Expected))
            << c.Order << " " << c.Pattern;
    }

    // The process-wide date separator is what "/" prints.
    HVSetUp().YMD = QStringLiteral("dd/mm/yyyy");
    // The separator changes only after the '/'-pattern cases, which all expect '/'; TearDown
    // resets it.
    plat::FormatSettings().DateSeparator = u'.';
    EXPECT_EQ(gloOrvelLib_FormatDate(QStringLiteral("yyyy/mm/dd"), k21Nov2024), "21.11.2024");
}

TEST_F(OrvelDatesTest, ServerSeparatorsAreLearnedOnceAndOthersRefusedAfterwards)
{
    // No successful read here gives -1, so the value shows whether a failing call wrote to it.
    plat::TDateTime value = -1;
    // The first text that reads fixes the separators for the rest of this test: '-' for the date
    // and ':' for the time.
    EXPECT_TRUE(gloOrvelLib_TryStrToServerDateTime("2024-11-21 10:30:45", value));
    EXPECT_DOUBLE_EQ(value, plat::EncodeDateTime(2024, 11, 21, 10, 30, 45));

    value = -1;
    // Refused because its date separator differs from the learned '-'; the next text is refused
    // for its time separator.
    EXPECT_FALSE(gloOrvelLib_TryStrToServerDateTime("2024/11/21 10:30:45", value));
    EXPECT_FALSE(gloOrvelLib_TryStrToServerDateTime("2024-11-21 10.30.45", value));
    EXPECT_DOUBLE_EQ(value, -1); // untouched on failure
    // A date without a time still reads under the learned date separator.
    EXPECT_TRUE(gloOrvelLib_TryStrToServerDateTime("2024-12-01", value));
    EXPECT_DOUBLE_EQ(value, plat::EncodeDate(2024, 12, 1));

    // The user's date order never changes how server texts are read.
    plat::FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    EXPECT_TRUE(gloOrvelLib_TryStrToServerDateTime("2024-11-21 10:30", value));
    EXPECT_DOUBLE_EQ(value, k21Nov2024 + plat::EncodeTime(10, 30, 0));
}

// The server's own form "YYYY-MM-DD HH:NN:SS" is read without the general
// reading; a model of the general one (its separators tried in order until
// one reads, then kept) must give the same answer, value and separators
// learned, for every text, from either overload, whether nothing, "-" and
// ":", or "/" and "." were learned before.
TEST_F(OrvelDatesTest, TheServersOwnFormReadsAsTheGeneralReadingDoes)
{
    struct Case
    {
        const char* Text;
        bool Reads; // with "-" and ":" learned
    };
    const Case cases[] = {
        {"2024-11-21 10:30:45", true},
        {"2024-02-29 00:00:00", true},
        {"0001-01-01 00:00:00", true},
        {"9999-12-31 23:59:59", true},
        {"1899-12-30 12:00:00", true},
        {"1800-06-15 06:00:00", true},
        {"2023-02-29 10:00:00", false},
        {"2024-00-10 10:00:00", false},
        {"2024-13-10 10:00:00", false},
        {"2024-11-00 10:00:00", false},
        {"2024-11-31 10:00:00", false},
        {"0000-01-01 00:00:00", false},
        {"2024-11-21 24:00:00", false},
        {"2024-11-21 10:60:00", false},
        {"2024-11-21 10:30:60", false},
        {"2024-11-21 10:30:4x", false},
        {"2024-11-21T10:30:45", false},
        {"2024-11-21  10:30:45", true},
        {" 2024-11-21 10:30:45", true},
        {"2024-11-21 10:30:45 ", true},
        {"2024-11-21 10:30:45.5", true},
        {"2024-1-21 10:30:45", true},
        {"2024-11-21 10:30", true},
        {"2024-11-21", true},
        {"2024/11/21 10:30:45", false},
        {"2024-11-21 10.30.45", false},
        {"2024-11-21 10:30:45\xef\xbc\x90", false},
        {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-11-21 10:30:45", false},
        {"", false},
    };

    // The general reading as the server's texts were read before.
    struct TModel
    {
        plat::TFormatSettings Settings;
        bool Learned = false;
        // Keeps the reading's state in Learned and Settings. Before anything reads, each pair is
        // tried in turn and the first that reads is kept; after that, only the kept pair is used.
        bool Read(const QString& Text, plat::TDateTime& Value)
        {
            // Set on every call, so the pattern is year-month-day whatever separators Settings
            // holds.
            Settings.ShortDateFormat = QStringLiteral("YYYY-MM-DD");
            if (Learned)
                return plat::TryStrToDateTime(Text, Value, Settings);
            // The order matters: a text that reads under two pairs learns the earlier one.
            for (const auto& [date, time] : {std::pair{u'/', u':'}, {u'/', u'.'}, {u'-', u':'}, {u'-', u'.'}}) {
                Settings.DateSeparator = date;
                Settings.TimeSeparator = time;
                if (plat::TryStrToDateTime(Text, Value, Settings))
                    return Learned = true;
            }
            return false;
        }
    };
    // Texts that read under one pair of separators only: read before a
    // case they set what is learned, read after it they show it.
    const char* const dash = "2000-01-02 03:04:05";
    // Reads under the second pair tried, while dash reads under the third.
    const char* const slash = "2000/01/02 03.04";
    // Checks every combination of what was learned before, each case, both overloads, and what a
    // later probe shows: 3 × 29 × 2 × 3 = 522 runs.
    for (const char* before : {static_cast<const char*>(nullptr), dash, slash}) {
        for (const Case& c : cases) {
            for (const bool utf8 : {false, true}) {
                for (const char* probe : {static_cast<const char*>(nullptr), dash, slash}) {
                    SCOPED_TRACE(testing::Message() << "\"" << c.Text << "\" after " << (before ? before : "nothing")
                                                    << (utf8 ? ", UTF-8" : ", QString") << ", then "
                                                    << (probe ? probe : "nothing"));
                    // Clears the learned separators so each combination starts fresh; the model is
                    // rebuilt on the next line for the same reason.
                    gloOrvelLib_ResetServerDateTimeSettingsForTest();
                    TModel model;
                    plat::TDateTime ignored = 0;
                    if (before) {
                        // Asserted because a failed before-text would leave the two sides having
                        // learned something unintended, and the rest of the combination would mean
                        // nothing.
                        ASSERT_TRUE(gloOrvelLib_TryStrToServerDateTime(QString::fromUtf8(before), ignored));
                        ASSERT_TRUE(model.Read(QString::fromUtf8(before), ignored));
                    }
                    const QString text = QString::fromUtf8(c.Text);
                    // Both start at -1, so when both sides refuse, the values compare equal only
                    // if neither side wrote.
                    plat::TDateTime value = -1, expected = -1;
                    // The UTF-8 overload gets the raw bytes of c.Text, while the model reads the
                    // decoded QString.
                    const bool read = utf8 ? gloOrvelLib_TryUtf8ToServerDateTime(c.Text, value)
                                           : gloOrvelLib_TryStrToServerDateTime(text, value);
                    const bool reads = model.Read(text, expected);
                    EXPECT_EQ(read, reads);
                    EXPECT_EQ(value, expected);
                    // Reads records the answer with '-' and ':' learned, so the model is checked
                    // against it only in that case.
                    if (before == dash) {
                        EXPECT_EQ(reads, c.Reads) << "the model itself";
                    }
                    // The probe is read after the case, so the separators the case made the
                    // reading learn must match what the model learned.
                    if (probe) {
                        plat::TDateTime p = 0, q = 0;
                        EXPECT_EQ(gloOrvelLib_TryStrToServerDateTime(QString::fromUtf8(probe), p),
                                  model.Read(QString::fromUtf8(probe), q));
                        EXPECT_EQ(p, q);
                    }
                }
            }
        }
    }
}

TEST_F(OrvelDatesTest, UnreadableTextLearnsNothing)
{
    plat::TDateTime value = -1;
    // Text that reads under no separator pair fails and leaves both pairs unlearned.
    EXPECT_FALSE(gloOrvelLib_TryStrToServerDateTime("not a date", value));
    EXPECT_DOUBLE_EQ(value, -1);
    // The next text still chooses: "/" for the date and "." for the time.
    EXPECT_TRUE(gloOrvelLib_TryStrToServerDateTime("2024/11/21 10.30", value));
    EXPECT_DOUBLE_EQ(value, k21Nov2024 + plat::EncodeTime(10, 30, 0));
    EXPECT_FALSE(gloOrvelLib_TryStrToServerDateTime("2024-11-21 10:30", value));
}

TEST_F(OrvelDatesTest, StrToDateReadsTheConfiguredOrder)
{
    struct Case
    {
        // Order decides which position holds day, month and year; a time after the date is read as
        // well.
        const char* Order;
        const char* Text;
        plat::TDateTime Expected;
    };
    const Case cases[] = {
        {"dd/mm/yyyy", "21/11/2024", k21Nov2024},
        {"dd/mm/yyyy", "21/11/2024 10:30", k21Nov2024 + plat::EncodeTime(10, 30, 0)},
        {"mm/dd/yyyy", "11/21/2024", k21Nov2024},
        {"yyyy/mm/dd", "2024/11/21", k21Nov2024},
        {"yyyy-mm-dd", "2024-11-21", k21Nov2024}, // any other order: year, month, day by position
        {"dd/mm/yyyy", "", 0},
        {"dd/mm/yyyy", " \u3000 ", 0},
    };
    for (const Case& c : cases) {
        HVSetUp().YMD = QString::fromLatin1(c.Order);
        // With false, a bad date throws instead of giving 0, as the calls below show; the empty
        // and blank texts still give 0.
        EXPECT_DOUBLE_EQ(gloOrvelLib_StrToDate(QString::fromUtf8(c.Text), false), c.Expected) << c.Order << " " << c.Text;
    }

    HVSetUp().YMD = QStringLiteral("dd/mm/yyyy");
    // 31 February is not a date; with true the call gives 0 instead of throwing.
    EXPECT_DOUBLE_EQ(gloOrvelLib_StrToDate("31/02/2024", true), 0);
    EXPECT_THROW(gloOrvelLib_StrToDate("31/02/2024", false), EConvertError);
    // An out-of-range time makes the whole text fail, not only its time part.
    EXPECT_THROW(gloOrvelLib_StrToDate("21/11/2024 25:99", false), EConvertError);
    HVSetUp().YMD = QStringLiteral("yyyy/mm/dd");
    // Under a '/' order a '-' text is refused, unlike the yyyy-mm-dd case above.
    EXPECT_THROW(gloOrvelLib_StrToDate("2024-11-21", false), EConvertError);
}

TEST_F(OrvelDatesTest, JsonValues)
{
    using plat::Json;
    // Null gives an empty string; a number or a bool gives its printed form.
    EXPECT_EQ(gloOrvelLib_JsonToStr(Json(nullptr)), "");
    EXPECT_EQ(gloOrvelLib_JsonToStr(Json("abc")), "abc");
    EXPECT_EQ(gloOrvelLib_JsonToStr(Json(12)), "12");
    EXPECT_EQ(gloOrvelLib_JsonToStr(Json(true)), "true");

    struct IntCase
    {
        Json Value;
        int Expected;
    };
    // Strings holding a decimal are cut toward zero, so 12.9 gives 12 and -3.7 gives -3. Strings
    // that are not numbers, null and bools give 0, and blanks around a number are ignored. The
    // parsed 2147483647 is the largest int and still fits.
    const IntCase ints[] = {
        {Json(42), 42},          {Json(-7), -7},          {Json("12.9"), 12}, {Json("-3.7"), -3},
        {Json("abc"), 0},        {Json(nullptr), 0},      {Json(true), 0},    {Json(" 5 "), 5},
        {plat::JsonParse(std::string_view("2147483647")), 2147483647},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(gloOrvelLib_JsonToInt(c.Value), c.Expected) << c.Value.dump();
    // Unlike the string forms, a JSON number that is not a whole int throws: a fraction, an
    // exponent form, or 3000000000, which is above the int range.
    EXPECT_THROW(gloOrvelLib_JsonToInt(plat::JsonParse(std::string_view("1.5"))), EConvertError);
    EXPECT_THROW(gloOrvelLib_JsonToInt(plat::JsonParse(std::string_view("1e3"))), EConvertError);
    EXPECT_THROW(gloOrvelLib_JsonToInt(plat::JsonParse(std::string_view("3000000000"))), EConvertError);

    // Numbers and numeric strings give their value; other strings and null give 0.
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToFloat(Json(1.25)), 1.25);
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToFloat(Json(7)), 7);
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToFloat(Json("2.5")), 2.5);
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToFloat(Json("x")), 0);
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToFloat(Json(nullptr)), 0);

    // Empty text becomes null, not an empty JSON string.
    EXPECT_TRUE(gloOrvelLib_StrToJson("").is_null());
    EXPECT_EQ(gloOrvelLib_StrToJson("品番"), Json("品番"));
    EXPECT_EQ(gloOrvelLib_IntToJson(5), Json(5));
    EXPECT_EQ(gloOrvelLib_FloatToJson(2.5), Json(2.5));
}

TEST_F(OrvelDatesTest, JsonDateTimes)
{
    using plat::Json;
    const plat::TDateTime moment = plat::EncodeDateTime(2024, 11, 21, 10, 30, 45);
    // 0 stands for no date and becomes null.
    EXPECT_TRUE(gloOrvelLib_DateTimeToJson(0, false).is_null());
    EXPECT_EQ(gloOrvelLib_DateTimeToJson(moment, false), Json("2024-11-21 10:30:45"));
    // With true the seconds are dropped, so 10:30:45 becomes 10:30.
    EXPECT_EQ(gloOrvelLib_DateTimeToJson(moment, true), Json("2024-11-21 10:30"));

    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToDateTime(Json("2024-11-21 10:30:45"), false), moment);
    // Reading with true also drops the seconds in the text, giving 10:30:00.
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToDateTime(Json("2024-11-21 10:30:45"), true),
                     k21Nov2024 + plat::EncodeTime(10, 30, 0));
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToDateTime(Json(nullptr), false), 0);
    // Blank or unreadable text gives 0 instead of throwing.
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToDateTime(Json("   "), false), 0);
    EXPECT_DOUBLE_EQ(gloOrvelLib_JsonToDateTime(Json("garbage"), false), 0);
}

TEST(OrvelBase64Test, LinesAndRoundTrip)
{
    // 100 one-byte characters make 34 three-byte groups, which is 136 characters. Each line holds
    // 76 characters (57 bytes), so a CRLF splits the text into 76 and 60.
    const QString hundred = QString(100, u'a');
    const QString encoded = gloOrvelLib_EncodeBase64UTF8(hundred);
    const QStringList lines = encoded.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 76);
    EXPECT_EQ(lines[1].size(), 136 - 76);
    EXPECT_EQ(gloOrvelLib_DecodeBase64UTF8(encoded), hundred);

    struct Case
    {
        QString Text;
        const char* Encoded;
    };
    // 57 bytes encode to exactly 76 characters, one full line, so no CRLF follows it.
    const Case cases[] = {
        {QString(), ""},
        {QStringLiteral("f"), "Zg=="},
        {QStringLiteral("日本"), "5pel5pys"},
        {QString(57, u'a'), nullptr}, // exactly one full line: no break
    };
    for (const Case& c : cases) {
        const QString e = gloOrvelLib_EncodeBase64UTF8(c.Text);
        if (c.Encoded) {
            EXPECT_EQ(e, QString::fromLatin1(c.Encoded));
        }
        // No case here reaches a second line, so no line break appears at all.
        EXPECT_FALSE(e.contains(u'\n'));
        EXPECT_EQ(gloOrvelLib_DecodeBase64UTF8(e), c.Text);
    }

    // Valid Base64 whose bytes are not valid UTF-8 throws EEncodingError, while text that is not
    // Base64 throws EConvertError.
    EXPECT_THROW(gloOrvelLib_DecodeBase64UTF8("/w=="), EEncodingError); // the byte FF
    EXPECT_THROW(gloOrvelLib_DecodeBase64UTF8("@@@@"), EConvertError);
}

TEST(OrvelPasswordTest, RoundTripAndStoredLength)
{
    // Lengths 0 to 4 cover every remainder of the byte count divided by 3, including the empty
    // password.
    const QString passwords[] = {QString(), "a", "ab", "abc", "abcd", "secret-123", QString(300, u'x'),
                                 QStringLiteral("ｱｲｳ")};
    for (const QString& password : passwords) {
        const QString stored = gloOrvelLib_EncodePassword(password);
        // The stored length follows the byte count in the system code page, not the character
        // count.
        const int n = plat::SystemByteLength(password);
        // Base64 length with the padding dropped: for secret-123, n = 10 gives 4 × 3 + 2 = 14.
        const int expectedLength = 4 * (n / 3) + (n % 3 == 1 ? 2 : n % 3 == 2 ? 3 : 0);
        EXPECT_EQ(stored.size(), expectedLength) << password.toStdString();
        // Only letters, digits, '+' and '/' may appear, so no '=' padding is stored.
        for (QChar c : stored)
            EXPECT_TRUE(c.isLetterOrNumber() || c == u'+' || c == u'/');
        EXPECT_EQ(gloOrvelLib_DecodePassword(stored), password);
    }

    // The key is a setting: another key gives another stored form.
    const QString stored = gloOrvelLib_EncodePassword("secret");
    // Changes a process-wide setting; it is set back to the default below so later tests see the
    // default key.
    gloOrvelLib_SetPasswordKey({1, 2, 3});
    EXPECT_NE(gloOrvelLib_EncodePassword("secret"), stored);
    // Decoding uses the key in force, so a round trip still works under the new key.
    EXPECT_EQ(gloOrvelLib_DecodePassword(gloOrvelLib_EncodePassword("secret")), "secret");
    gloOrvelLib_SetPasswordKey(gloOrvelLib_DefaultPasswordKey());
    EXPECT_EQ(gloOrvelLib_EncodePassword("secret"), stored);

    EXPECT_THROW(gloOrvelLib_DecodePassword("A"), EConvertError);
    EXPECT_THROW(gloOrvelLib_DecodePassword("ab!c"), EConvertError);
    // A password of 65536 characters is refused outright.
    EXPECT_THROW(gloOrvelLib_EncodePassword(QString(65536, u'x')), EArgumentException);
}

} // namespace
