/*
 * Checks formatting and parsing of TDateTime values against TFormatSettings, which are either
 * passed in or taken from the process-wide FormatSettings() at call time. The fixture resets the
 * settings before and after each test and pins the clock to 2024-11-21 noon, so missing years and
 * two-digit years resolve the same way every run. TDateTime counts days from 1899/12/30 at 0, and
 * its fraction is the time of day. The checks cover pattern letters, the 12-hour clock and
 * separator substitution. They also check that AppendIsoDateTime matches FormatDateTime, that
 * times round to the millisecond, and how parsing follows the short-date order and the century
 * window. Errors and the default-returning variants are covered too.
 */
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

using namespace plat;

namespace {

// Every case runs in 2024 with the start-up settings, whatever the machine's
// clock says, because two-digit years and missing years depend on the date.
class DateFormatTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetFormatSettings(); }
    void TearDown() override { ResetFormatSettings(); }

    // Starts from a default TFormatSettings and replaces only the short date format and the two
    // separators; timeSep may be a null QChar.
    static TFormatSettings settings(const QString& shortDate, QChar dateSep = u'/', QChar timeSep = u':')
    {
        TFormatSettings s;
        s.ShortDateFormat = shortDate;
        s.DateSeparator = dateSep;
        s.TimeSeparator = timeSep;
        return s;
    }

    // Set can move the clock within a test, as MissingYearAndCenturyComeFromTheClock does.
    FixedClock FClock{EncodeDateTime(2024, 11, 21, 12, 0, 0)};
};

// The 42 ms let the zzz and z letters show padded and unpadded milliseconds.
const TDateTime kSample = EncodeDateTime(2024, 11, 21, 9, 5, 7, 42); // a Thursday

} // namespace

// ---- Formatting ----------------------------------------------------------------

TEST_F(DateFormatTest, PatternLetters)
{
    struct Case
    {
        const char* pattern;
        const char* expected;
    };
    // One or two y letters give a two-digit year, and three or more give four digits. m or mm
    // right after an hour field means minutes, so in HH:MM:DD the DD is still the day, 21. An
    // unclosed quote takes the rest of the pattern as literal. An empty pattern and c both give
    // the short date and the long time.
    const Case cases[] = {
        {"yyyy/mm/dd", "2024/11/21"},
        {"YYYY/MM/DD", "2024/11/21"},
        {"yy/m/d", "24/11/21"},
        {"y", "24"},
        {"yyy", "2024"},
        {"yyyyy", "2024"},
        {"YYYY-MM-DD h:nn:ss", "2024-11-21 9:05:07"},
        {"YYYY-MM-DD HH:NN:SS", "2024-11-21 09:05:07"},
        {"YYYY-MM-DD HH:NN", "2024-11-21 09:05"},
        {"yyyymmddhhnnss_", "20241121090507_"},
        {"h:n:s", "9:5:7"},
        {"hh:nn:ss.zzz", "09:05:07.042"},
        {"s.z", "7.42"},
        // m or mm after an hour is minutes, also across separators and blanks.
        {"YYYY/MM/DD HH:MM:SS", "2024/11/21 09:05:07"},
        {"YYYY/MM/DD HH:MM:DD", "2024/11/21 09:05:21"},
        {"hh:mm", "09:05"},
        {"h m", "9 5"},
        {"m/d", "11/21"},
        {"mmm mmmm ddd dddd", "Nov November Thu Thursday"},
        // Literals.
        {"'yyyy' \"hh:nn\"", "yyyy hh:nn"},
        {"'Date: 'yyyy", "Date: 2024"},
        {"yyyy'/'mm", "2024/11"},
        {"'unterminated", "unterminated"},
        {"(yyyy)[mm] #dd", "(2024)[11] #21"},
        {"", "2024/11/21 09:05:07"},
        {"c", "2024/11/21 09:05:07"},
        {"t|tt", "09:05|09:05:07"},
        {"ddddd", "2024/11/21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), kSample), QString::fromUtf8(c.expected));
    }
}

TEST_F(DateFormatTest, TwelveHourClock)
{
    struct Case
    {
        int hour, min;
        const char* pattern;
        const char* expected;
    };
    // Hour 0 prints as 12 AM and 12 as 12 PM; an am/pm marker inside quotes is literal and does
    // not switch hh to the 12-hour clock.
    const Case cases[] = {
        {9, 5, "h:nn am/pm", "9:05 am"},   {21, 5, "h:nn am/pm", "9:05 pm"}, {21, 5, "hh:nn AM/PM", "09:05 PM"},
        {0, 30, "h:nn ampm", "12:30 AM"},  {12, 0, "h:nn ampm", "12:00 PM"}, {13, 0, "h a/p", "1 p"},
        {1, 0, "h A/P", "1 A"},            {13, 0, "hh:nn", "13:00"},         {13, 0, "'am/pm' hh", "am/pm 13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), EncodeDateTime(2024, 11, 21, c.hour, c.min, 0)),
                  QString::fromUtf8(c.expected));
    }
}

TEST_F(DateFormatTest, SeparatorsComeFromTheSettings)
{
    // Unquoted / and : are replaced by the settings' date and time separators; a quoted '/' stays
    // as written.
    const TFormatSettings s = settings(QStringLiteral("dd/mm/yyyy"), u'-', u'.');
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), kSample, s), QStringLiteral("2024-11-21 09.05.07"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy'/'mm"), kSample, s), QStringLiteral("2024/11"));
    EXPECT_EQ(DateToStr(kSample, s), QStringLiteral("21-11-2024"));

    // The process-wide settings are read at the moment of the call.
    FormatSettings().DateSeparator = u'.';
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd"), kSample), QStringLiteral("2024.11.21"));
}

// The save's dates are written without reading a pattern; the text is
// FormatDateTime's for the same pattern, across years, times that round
// into the next day, dates before the epoch, and the settings' separator.
TEST_F(DateFormatTest, IsoDateTimeIsTheTextOfItsPattern)
{
    const TDateTime day = EncodeDate(2024, 11, 21);
    // These edges include the epoch, a negative fraction, times a fraction of a millisecond before
    // midnight or after it, years 1 and 9999, a value past 9999, a large negative value and the
    // last millisecond of a leap day.
    std::vector<TDateTime> values = {kSample, 0, -1.25, day + 86399999.6 / 86400000.0, day + 0.5 / 86400000.0,
                                     EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31) + 0.99999, 2958466.0 + 400,
                                     -700000.3, EncodeDateTime(2024, 2, 29, 23, 59, 59, 999)};
    // A spread of values, fractions of a day included.
    unsigned seed = 12345;
    // A fixed linear congruential sequence keeps the run repeatable; (seed mod 4000000 −
    // 1000000)/37 spreads values from about -27027 to 81081 days, with fractions.
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(static_cast<double>(static_cast<int>(seed % 4000000u) - 1000000) / 37.0);
    }
    // Time separators include '.', a null QChar and a character outside ASCII, so the fast writer
    // must substitute the same separator FormatDateTime does.
    const TFormatSettings separators[] = {settings(QStringLiteral("yyyy/mm/dd")),
                                          settings(QStringLiteral("yyyy/mm/dd"), u'/', u'.'),
                                          settings(QStringLiteral("yyyy/mm/dd"), u'/', QChar()),
                                          settings(QStringLiteral("yyyy/mm/dd"), u'/', QChar(0x6642))};
    for (const TFormatSettings& s : separators)
        for (const TDateTime v : values)
            for (const bool noSeconds : {false, true}) {
                std::string text;
                AppendIsoDateTime(text, v, noSeconds, s);
                const QString pattern =
                    noSeconds ? QStringLiteral("YYYY-MM-DD HH:NN") : QStringLiteral("YYYY-MM-DD HH:NN:SS");
                // ASSERT stops at the first mismatch rather than reporting thousands of failures.
                ASSERT_EQ(QString::fromStdString(text), FormatDateTime(pattern, v, s)) << v;
            }
}

TEST_F(DateFormatTest, ComputedTimesPrintAsTheirMinute)
{
    const TDateTime day = EncodeDate(2024, 11, 21);
    // Adding 1/1440 480 times builds up floating error, yet the time still prints as 08:00:00, and
    // 86399999.6 ms into a day prints as the next midnight; both show that the value is rounded to
    // the millisecond before it is split into fields.
    EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn:ss"), day + 480 / 1440.0), QStringLiteral("08:00:00"));
    TDateTime summed = day;
    for (int i = 0; i < 480; ++i)
        summed += 1.0 / 1440;
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), summed), QStringLiteral("2024/11/21 08:00:00"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz"), day + 86399999.6 / 86400000.0),
              QStringLiteral("2024/11/22 00:00:00.000"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd"), 0), QStringLiteral("1899/12/30"));
    // For -1.25 the date is 1899/12/29 and the fraction .25 is read as 06:00.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn"), -1.25), QStringLiteral("1899/12/29 06:00"));
}

TEST_F(DateFormatTest, DateTimeAndTimeTexts)
{
    EXPECT_EQ(DateToStr(kSample), QStringLiteral("2024/11/21"));
    EXPECT_EQ(TimeToStr(kSample), QStringLiteral("09:05:07"));
    EXPECT_EQ(DateTimeToStr(kSample), QStringLiteral("2024/11/21 09:05:07"));
    // DateTimeToStr leaves out the time only when it is exactly midnight; 1 ms after midnight
    // prints 00:00:00, since the long time shows no milliseconds.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 11, 21)), QStringLiteral("2024/11/21"));
    // Only a time of exactly midnight is left out.
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 11, 21, 0, 0, 0, 1)), QStringLiteral("2024/11/21 00:00:00"));

    // A layout that names itself ends instead of looping.
    TFormatSettings s;
    // ShortDateFormat c and LongTimeFormat tt expand into each other, so the expansion must stop
    // rather than recurse without end.
    s.ShortDateFormat = QStringLiteral("c");
    s.LongTimeFormat = QStringLiteral("tt");
    EXPECT_NO_THROW(DateTimeToStr(kSample, s));
}

// ---- Reading dates ---------------------------------------------------------------

TEST_F(DateFormatTest, DatesByTheOrderOfTheShortDateFormat)
{
    struct Case
    {
        const char* format;
        char sep;
        const char* text;
        int y, m, d; // y = 0: not a date
    };
    // Reading follows the order of the y, m and d letters, not their widths. Two fields mean month
    // and day, with the year from the clock. Only the DateSeparator splits fields. Two-digit years
    // go through the window, while 0099 is the year 99 as written. Impossible dates such as Feb 29
    // in 1900 fail, as does any trailing text or time. A quoted literal in the format does not
    // change the order.
    const Case cases[] = {
        {"yyyy/mm/dd", '/', "2024/11/21", 2024, 11, 21},
        {"yyyy/mm/dd", '/', "2024/2/29", 2024, 2, 29},
        {"yyyy/mm/dd", '/', "  2024 / 11 / 21  ", 2024, 11, 21},
        {"yyyy/mm/dd", '/', "11/21", 2024, 11, 21},
        {"yyyy/mm/dd", '/', "24/11/21", 2024, 11, 21},
        {"yyyy/mm/dd", '/', "0099/11/21", 99, 11, 21},
        {"yyyy/mm/dd", '/', "2024/02/30", 0, 0, 0},
        {"yyyy/mm/dd", '/', "2023/02/29", 0, 0, 0},
        {"yyyy/mm/dd", '/', "1900/02/29", 0, 0, 0},
        {"yyyy/mm/dd", '/', "2024-11-21", 0, 0, 0},
        {"yyyy/mm/dd", '/', "2024.11.21", 0, 0, 0},
        {"yyyy/mm/dd", '/', "2024/11", 0, 0, 0},
        {"yyyy/mm/dd", '/', "2024/11/", 0, 0, 0},
        {"yyyy/mm/dd", '/', "20241121", 0, 0, 0},
        {"yyyy/mm/dd", '/', "02024/11/21", 0, 0, 0},
        {"yyyy/mm/dd", '/', "2024/11/21x", 0, 0, 0},
        {"yyyy/mm/dd", '/', "2024/11/21 10:00", 0, 0, 0},
        {"yyyy/mm/dd", '/', "-2024/11/21", 0, 0, 0},
        {"yyyy/mm/dd", '/', "abc", 0, 0, 0},
        {"yyyy/mm/dd", '/', "", 0, 0, 0},
        {"yyyy/mm/dd", '/', "   ", 0, 0, 0},
        {"dd/mm/yyyy", '/', "21/11/2024", 2024, 11, 21},
        {"dd/mm/yyyy", '/', "5/3/24", 2024, 3, 5},
        {"dd/mm/yyyy", '/', "21/11", 2024, 11, 21},
        {"dd/mm/yyyy", '/', "31/04/2024", 0, 0, 0},
        {"dd/mm/yyyy", '/', "11/21/2024", 0, 0, 0},
        {"mm/dd/yy", '/', "11/21/24", 2024, 11, 21},
        {"mm/dd/yy", '/', "02/29/24", 2024, 2, 29},
        {"mm/dd/yy", '/', "11/21", 2024, 11, 21},
        {"mm/dd/yy", '/', "12/31/1973", 1973, 12, 31},
        {"MM/DD/YYYY", '/', "12/31/2024", 2024, 12, 31},
        {"yyyy-mm-dd", '-', "2024-11-21", 2024, 11, 21},
        {"yyyy-mm-dd", '-', "2024/11/21", 0, 0, 0},
        {"yyyy/dd/mm", '/', "2024/21/11", 2024, 11, 21},
        {"'d:'yyyy/mm/dd", '/', "2024/11/21", 2024, 11, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.text);
        const TFormatSettings s = settings(QString::fromUtf8(c.format), QChar(c.sep));
        // The sentinel -7 shows whether a failed parse wrote to the output.
        TDateTime value = -7;
        const bool ok = TryStrToDate(QString::fromUtf8(c.text), value, s);
        if (c.y == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(value, -7); // untouched
            EXPECT_THROW(StrToDate(QString::fromUtf8(c.text), s), EConvertError);
        } else {
            ASSERT_TRUE(ok);
            EXPECT_EQ(value, EncodeDate(c.y, c.m, c.d));
            EXPECT_EQ(StrToDate(QString::fromUtf8(c.text), s), value);
        }
    }
}

TEST_F(DateFormatTest, TwoDigitYearsFollowTheCenturyWindow)
{
    struct Case
    {
        int window;
        const char* text;
        int year;
    };
    // Current year 2024: window 50 puts two-digit years into 1974..2073.
    const Case cases[] = {
        {50, "73/01/01", 2073}, {50, "74/01/01", 1974}, {50, "99/01/01", 1999}, {50, "00/01/01", 2000},
        {50, "5/01/01", 2005},  {0, "99/01/01", 2099},  {0, "73/01/01", 2073},  {10, "13/01/01", 2113},
        {10, "14/01/01", 2014}, {50, "0073/01/01", 73},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << " " << c.text);
        TFormatSettings s = settings(QStringLiteral("yy/mm/dd"));
        s.TwoDigitYearCenturyWindow = c.window;
        EXPECT_EQ(YearOf(StrToDate(QString::fromUtf8(c.text), s)), c.year);
    }
}

TEST_F(DateFormatTest, MissingYearAndCenturyComeFromTheClock)
{
    // With the clock in 2031, a missing year is 2031, and window 50 covers 1981..2080: 80 gives
    // 2080 and 81 gives 1981.
    FClock.Set(EncodeDate(2031, 6, 1));
    EXPECT_EQ(StrToDate(QStringLiteral("11/21")), EncodeDate(2031, 11, 21));
    EXPECT_EQ(StrToDate(QStringLiteral("80/1/2")), EncodeDate(2080, 1, 2)); // window base 1981
    EXPECT_EQ(StrToDate(QStringLiteral("81/1/2")), EncodeDate(1981, 1, 2));
}

TEST_F(DateFormatTest, ProcessWideSettingsAreUsedByDefault)
{
    EXPECT_EQ(StrToDate(QStringLiteral("2024/11/21")), EncodeDate(2024, 11, 21));
    // The change reaches calls that pass no settings; TearDown restores the defaults afterwards.
    FormatSettings().ShortDateFormat = QStringLiteral("DD/MM/YYYY");
    EXPECT_EQ(StrToDate(QStringLiteral("21/11/2024")), EncodeDate(2024, 11, 21));
    EXPECT_THROW(StrToDate(QStringLiteral("2024/11/21")), EConvertError);
}

TEST_F(DateFormatTest, FormattedDatesReadBack)
{
    // 2073 is the last year of the 1974..2073 window, so it survives the two-digit formats.
    const char* formats[] = {"yyyy/mm/dd", "dd/mm/yyyy", "mm/dd/yyyy", "yy/mm/dd", "dd/mm/yy", "mm/dd/yy"};
    for (const char* f : formats) {
        SCOPED_TRACE(f);
        const TFormatSettings s = settings(QString::fromUtf8(f));
        for (TDateTime d : {EncodeDate(2024, 2, 29), EncodeDate(2001, 12, 31), EncodeDate(2073, 1, 1)})
            EXPECT_EQ(StrToDate(DateToStr(d, s), s), d);
    }
}

// ---- Reading times and date-times -----------------------------------------------------

TEST_F(DateFormatTest, Times)
{
    struct Case
    {
        const char* text;
        int h, n, s, ms; // h = -1: not a time
    };
    // Hours run 0..23 and minutes and seconds 0..59, with at most three fraction digits, so .5 is
    // 500 ms. AM or PM may come before or after the time, with or without a space. 12 AM is hour
    // 0, 13 with PM fails, and a bare hour is accepted only with AM or PM.
    const Case cases[] = {
        {"10:30", 10, 30, 0, 0},
        {"9:07:05", 9, 7, 5, 0},
        {" 23 : 59 : 59 ", 23, 59, 59, 0},
        {"00:00", 0, 0, 0, 0},
        {"10:30:45.5", 10, 30, 45, 500},
        {"10:30:45.123", 10, 30, 45, 123},
        {"1:30 PM", 13, 30, 0, 0},
        {"1:30pm", 13, 30, 0, 0},
        {"12:00 AM", 0, 0, 0, 0},
        {"12:15 pm", 12, 15, 0, 0},
        {"PM 3:00", 15, 0, 0, 0},
        {"3 PM", 15, 0, 0, 0},
        {"13:00 PM", -1, 0, 0, 0},
        {"10", -1, 0, 0, 0},
        {"24:00", -1, 0, 0, 0},
        {"10:60", -1, 0, 0, 0},
        {"10:30:60", -1, 0, 0, 0},
        {"10:30:45.1234", -1, 0, 0, 0},
        {"10:30:45.", -1, 0, 0, 0},
        {"10:", -1, 0, 0, 0},
        {"10.30", -1, 0, 0, 0},
        {"10:30 x", -1, 0, 0, 0},
        {"", -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime value = -7;
        const bool ok = TryStrToTime(QString::fromUtf8(c.text), value);
        if (c.h < 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(value, -7);
        } else {
            ASSERT_TRUE(ok);
            EXPECT_EQ(value, EncodeTime(c.h, c.n, c.s, c.ms));
        }
    }

    // The settings' time separator replaces ':', which is then rejected.
    const TFormatSettings dotted = settings(QStringLiteral("yyyy/mm/dd"), u'/', u'.');
    EXPECT_EQ(StrToTime(QStringLiteral("10.30.15"), dotted), EncodeTime(10, 30, 15));
    EXPECT_THROW(StrToTime(QStringLiteral("10:30"), dotted), EConvertError);
}

TEST_F(DateFormatTest, DateTimes)
{
    struct Case
    {
        const char* text;
        TDateTime expected; // < 0: not a date-time
    };
    const TDateTime day = EncodeDate(2024, 11, 21);
    // A date alone, a time alone (day 0) or a date followed by a time is accepted. A T between
    // them, or the wrong date separator, fails. Every valid expectation here is non-negative, so
    // -1 can mark failure.
    const Case cases[] = {
        {"2024/11/21 10:30:45", day + EncodeTime(10, 30, 45)},
        {"2024/11/21  9:05", day + EncodeTime(9, 5, 0)},
        {"2024/11/21", day},
        {" 2024/11/21 ", day},
        {"11/21 10:30", day + EncodeTime(10, 30, 0)},
        {"2024/11/21 1:30 PM", day + EncodeTime(13, 30, 0)},
        {"10:30", EncodeTime(10, 30, 0)},
        {"2024/11/21 25:00", -1},
        {"2024/11/21 10:30 xyz", -1},
        {"2024/11/21 10", -1},
        {"2024/11/21T10:30", -1},
        {"2024-11-21 10:30:45", -1},
        {"abc", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime value = -7;
        const bool ok = TryStrToDateTime(QString::fromUtf8(c.text), value);
        if (c.expected < 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(value, -7);
            EXPECT_THROW(StrToDateTime(QString::fromUtf8(c.text)), EConvertError);
        } else {
            ASSERT_TRUE(ok);
            // SameDateTime is used because a date plus a time may differ from the expectation in
            // the last bits of the double.
            EXPECT_TRUE(SameDateTime(value, c.expected)) << value;
        }
    }
}

// The server's texts are read by trying separator pairs in turn; only the
// pair the text really uses may read it.
TEST_F(DateFormatTest, ServerTextsReadOnlyWithTheirOwnSeparators)
{
    // Only '-' with ':' reads the text; that pair also reads the first 16 characters, which lack
    // seconds, as 10:30:00.
    const QString text = QStringLiteral("2024-11-21 10:30:45");
    const struct
    {
        QChar date, time;
        bool reads;
    } pairs[] = {{u'/', u':', false}, {u'/', u'.', false}, {u'-', u':', true}, {u'-', u'.', false}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << QString(p.date).toStdString() << " " << QString(p.time).toStdString());
        const TFormatSettings s = settings(QStringLiteral("YYYY-MM-DD"), p.date, p.time);
        TDateTime value = 0;
        EXPECT_EQ(TryStrToDateTime(text, value, s), p.reads);
        if (p.reads) {
            EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), value), QStringLiteral("2024/11/21 10:30:45"));
            EXPECT_TRUE(TryStrToDateTime(text.left(16), value, s)); // seconds cut off
            EXPECT_TRUE(SameDateTime(value, EncodeDateTime(2024, 11, 21, 10, 30, 0)));
        }
    }
}

TEST_F(DateFormatTest, ErrorMessagesNameTheText)
{
    // Returns the message, or a fixed text when nothing is thrown, so a missing exception shows up
    // as a mismatch instead of escaping.
    auto messageOf = [](auto&& call) -> QString {
        try {
            call();
        } catch (const EConvertError& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    };
    EXPECT_EQ(messageOf([] { StrToDate(QStringLiteral("2024/02/30")); }),
              QStringLiteral("'2024/02/30' is not a valid date"));
    EXPECT_EQ(messageOf([] { StrToTime(QStringLiteral("25:00")); }), QStringLiteral("'25:00' is not a valid time"));
    EXPECT_EQ(messageOf([] { StrToDateTime(QStringLiteral("abc")); }),
              QStringLiteral("'abc' is not a valid date and time"));
    // An empty text is still quoted, as ''.
    EXPECT_EQ(messageOf([] { StrToDate(QString()); }), QStringLiteral("'' is not a valid date"));
}

TEST_F(DateFormatTest, DefaultsForUnreadableTexts)
{
    // Each Def variant returns the parsed value on success and the given default on failure; month
    // 13 fails, so 0 comes back.
    EXPECT_EQ(StrToDateDef(QStringLiteral("x"), 5.0), 5.0);
    EXPECT_EQ(StrToDateDef(QStringLiteral("2024/11/21"), 5.0), EncodeDate(2024, 11, 21));
    EXPECT_EQ(StrToTimeDef(QString(), 0.25), 0.25);
    EXPECT_EQ(StrToDateTimeDef(QStringLiteral("2024/11/21 12:00"), 0), EncodeDate(2024, 11, 21) + 0.5);
    EXPECT_EQ(StrToDateTimeDef(QStringLiteral("2024/13/21"), 0), 0.0);
}
