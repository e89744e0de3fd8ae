/*
 * Tests the completion of partly typed dates. CompleteDateText fills a short or separator-free
 * text out to a full date in the configured order, taking missing parts from today's date, and
 * TryStrToDate then converts the result under the same short date format. Three variants accept
 * different texts: the date edit, the calendar pop-up and the field check. DateCompletionTemplate
 * widens single format letters into two-letter tokens, and YearMonthToDateText turns year-month
 * texts into dates that fall on day one. The fixture pins a fixed clock and resets the format
 * settings after each test.
 */
#include <gtest/gtest.h>

#include "util/date_completion.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/format_settings.h"

namespace {

// Today for every test. A completed text takes its year 2026 and month 11 wherever the text gives
// none, so "7" becomes 2026/11/07.
const plat::TDateTime kToday = plat::EncodeDate(2026, 11, 14);

struct Case
{
    const char* Order;   // the configured order, also the short date format
    TDateCompletion Variant;
    const char* Text;
    // A year of 0 marks a case that must fail to convert; the month and day are then ignored.
    int Year, Month, Day; // 0 when the text must not convert
};

class DateCompletionTest : public ::testing::Test
{
protected:
    void TearDown() override { plat::ResetFormatSettings(); }

    // Completes and converts under the format settings of the case's order,
    // with the clock at kToday (the two-digit-year rule reads it as well).
    static bool Convert(const QString& Text, const QString& Order, TDateCompletion Variant, plat::TDateTime& Value)
    {
        // Set before completing, because TryStrToDate parses by the short date format. The order
        // also serves as the template.
        plat::FormatSettings().ShortDateFormat = Order;
        const QString completed = CompleteDateText(Text, Order, Order, kToday, Variant);
        return plat::TryStrToDate(completed, Value);
    }

    // Half a day past kToday, so the clock reads kToday's date without sitting on a day boundary.
    plat::FixedClock FClock{kToday + 0.5};
};

void Check(const Case& c, bool converted, plat::TDateTime value)
{
    SCOPED_TRACE(std::string(c.Order) + " " + c.Text + " variant " + std::to_string(int(c.Variant)));
    if (c.Year == 0) {
        EXPECT_FALSE(converted);
        return;
    }
    ASSERT_TRUE(converted);
    EXPECT_EQ(value, plat::EncodeDate(c.Year, c.Month, c.Day));
}

// One-letter names keep the case tables narrow.
constexpr auto E = TDateCompletion::dcDateEdit;
constexpr auto C = TDateCompletion::dcCalendar;
constexpr auto F = TDateCompletion::dcFieldCheck;

TEST_F(DateCompletionTest, CompletesShortTextsInTheConfiguredOrder)
{
    // In a year-first order, three or four digits read as month then day ("123" is 1/23), six
    // digits as yy mm dd and eight as yyyy mm dd. Day-first orders read the same lengths day
    // first, so "311" is 31/1. Other lengths, such as "1234567" or "20261", do not give a date
    // that converts.
    const Case cases[] = {
        {"yyyy/mm/dd", E, "7", 2026, 11, 7},
        {"yyyy/mm/dd", E, "15", 2026, 11, 15},
        {"yyyy/mm/dd", E, "123", 2026, 1, 23},
        {"yyyy/mm/dd", E, "1231", 2026, 12, 31},
        {"yyyy/mm/dd", E, "1/31", 2026, 1, 31},
        {"yyyy/mm/dd", E, "12/3", 2026, 12, 3},
        {"yyyy/mm/dd", E, "12/31", 2026, 12, 31},
        {"yyyy/mm/dd", E, "12-31", 2026, 12, 31},
        {"yyyy/mm/dd", E, "261121", 2026, 11, 21},
        {"yyyy/mm/dd", E, "20261121", 2026, 11, 21},
        {"yyyy/mm/dd", E, "26/11/21", 2026, 11, 21},
        {"yyyy/mm/dd", E, "2026-11-21", 2026, 11, 21},
        {"yyyy/mm/dd", E, "2026/11/21", 2026, 11, 21},
        {"yyyy/mm/dd", E, "1/5", 0, 0, 0},      // "/5" is the day
        {"yyyy/mm/dd", E, "2026/1/5", 0, 0, 0}, // eight characters, places of 26/01/05
        {"yyyy/mm/dd", E, "1234567", 0, 0, 0},
        {"yyyy/mm/dd", E, "202611211", 0, 0, 0},
        {"yyyy/mm/dd", E, "20261", 0, 0, 0},
        {"yyyy/mm/dd", E, "0231", 0, 0, 0}, // 31 February: no check of the digits, the conversion fails
        {"yyyy/mm/dd", E, "2026/11/211", 0, 0, 0},
        {"dd/mm/yyyy", E, "3112", 2026, 12, 31},
        {"dd/mm/yyyy", E, "3/12", 2026, 12, 3},
        {"dd/mm/yyyy", E, "31/1", 2026, 1, 31},
        {"dd/mm/yyyy", E, "311", 2026, 1, 31},
        {"dd/mm/yyyy", E, "21112026", 2026, 11, 21},
        {"dd/mm/yyyy", E, "211126", 2026, 11, 21},
        {"dd/mm/yyyy", E, "21/11/26", 2026, 11, 21},
        {"mm/dd/yyyy", E, "11/21/2026", 2026, 11, 21},
        {"mm/dd/yyyy", E, "11212026", 2026, 11, 21},
        {"yy/mm/dd", E, "261121", 2026, 11, 21},
        {"yy/mm/dd", E, "26/11/21", 2026, 11, 21},
        {"yy/mm/dd", E, "7", 2026, 11, 7},
        // Letters typed or pasted where digits belong are never read as tokens.
        {"yy/mm/dd", E, "DD1121", 0, 0, 0},
        {"yyyy/mm/dd", E, "MM", 0, 0, 0},
        {"yyyy/mm/dd", E, "1DD", 0, 0, 0},
        {"yyyy/mm/dd", E, "YYYY1121", 0, 0, 0},
        {"yyyy/mm/dd", E, "a", 0, 0, 0},
        // The pop-up compares eight separated characters for equality with the
        // four-digit-year orders.
        {"yyyy/mm/dd", C, "26/11/21", 2026, 11, 21},
        {"yy/mm/dd", C, "26/11/21", 0, 0, 0},
        {"yyyy/mm/dd", C, "12/3", 2026, 12, 3},
        {"yyyy/mm/dd", C, "12/31", 2026, 12, 31},
        // The field check completes nothing for five characters, nor for four
        // or eight characters with a separator.
        {"yyyy/mm/dd", F, "5", 2026, 11, 5},
        {"yyyy/mm/dd", F, "123", 2026, 1, 23},
        {"yyyy/mm/dd", F, "1231", 2026, 12, 31},
        {"yyyy/mm/dd", F, "261121", 2026, 11, 21},
        {"yyyy/mm/dd", F, "20261121", 2026, 11, 21},
        {"yyyy/mm/dd", F, "2026-11-21", 2026, 11, 21},
        {"yyyy/mm/dd", F, "12/3", 0, 0, 0},
        {"yyyy/mm/dd", F, "12/31", 0, 0, 0},
        {"yyyy/mm/dd", F, "12345", 0, 0, 0},
        {"yyyy/mm/dd", F, "26/11/21", 0, 0, 0},
        {"yyyy/mm/dd", F, "2026/1/5", 0, 0, 0},
    };
    for (const Case& c : cases) {
        plat::TDateTime value = -1;
        const bool converted = Convert(QString::fromLatin1(c.Text), QString::fromLatin1(c.Order), c.Variant, value);
        Check(c, converted, value);
    }
}

TEST_F(DateCompletionTest, TemplateWidensLoneMonthAndDayLetters)
{
    // Single "m" and "d" become "MM" and "DD". Year letters are only upper-cased, so "yy" stays
    // two letters.
    EXPECT_EQ(DateCompletionTemplate(QStringLiteral("yyyy/m/d")), QStringLiteral("YYYY/MM/DD"));
    EXPECT_EQ(DateCompletionTemplate(QStringLiteral("d.m.yy")), QStringLiteral("DD.MM.YY"));
    EXPECT_EQ(DateCompletionTemplate(QStringLiteral("dd/mm/yyyy")), QStringLiteral("DD/MM/YYYY"));
}

TEST_F(DateCompletionTest, YearFromTodayOnlyWhereTheYearTokenIsJoinedBySlashOrDash)
{
    // The result takes the template's separators; a template joining its
    // year by a point keeps the token for the short texts.
    EXPECT_EQ(CompleteDateText(QStringLiteral("7"), QStringLiteral("yyyy/mm/dd"), QStringLiteral("yyyy-m-d"), kToday,
                               E),
              QStringLiteral("2026-11-07"));
    // A point before the year keeps "YYYY" unfilled, so this result would not convert.
    EXPECT_EQ(CompleteDateText(QStringLiteral("7"), QStringLiteral("dd/mm/yyyy"), QStringLiteral("dd.mm.yyyy"), kToday,
                               E),
              QStringLiteral("07.11.YYYY"));
    // Two-digit-year template gets the four-digit current year.
    EXPECT_EQ(CompleteDateText(QStringLiteral("7"), QStringLiteral("yy/mm/dd"), QStringLiteral("yy/mm/dd"), kToday, E),
              QStringLiteral("2026/11/07"));
    // The separators typed in a ten-character text play no part.
    EXPECT_EQ(CompleteDateText(QStringLiteral("2026x11y21"), QStringLiteral("yyyy/mm/dd"), QStringLiteral("yyyy/mm/dd"),
                               kToday, E),
              QStringLiteral("2026/11/21"));
}

TEST_F(DateCompletionTest, YearMonthTextsGetDayOne)
{
    struct YmCase
    {
        const char* Order;
        const char* Text;
        int Year, Month; // 0 when the text must not convert
    };
    // YearMonthToDateText turns the typed year-month text into a text that CompleteDateText
    // finishes, and each result must convert to the first of its month. A lone "5" or "11" is read
    // as a month of the current year, while "20261" and "123" fail.
    const YmCase cases[] = {
        {"yyyy/mm/dd", "5", 2026, 5},
        {"yyyy/mm/dd", "11", 2026, 11},
        {"yyyy/mm/dd", "2611", 2026, 11},
        {"yyyy/mm/dd", "202611", 2026, 11},
        {"yyyy/mm/dd", "2026/11", 2026, 11},
        {"yyyy/mm/dd", "26/11", 2026, 11},
        {"yyyy/mm/dd", "20261", 0, 0},
        {"yyyy/mm/dd", "123", 0, 0},
        {"dd/mm/yyyy", "5", 2026, 5},
        {"dd/mm/yyyy", "112026", 2026, 11},
        {"dd/mm/yyyy", "11/2026", 2026, 11},
        {"dd/mm/yyyy", "1126", 2026, 11},
        {"mm/dd/yyyy", "112026", 2026, 11},
        {"mm/dd/yyyy", "11/2026", 2026, 11},
        {"yyyy/dd/mm", "2026/11", 2026, 11},
    };
    for (const YmCase& c : cases) {
        SCOPED_TRACE(std::string(c.Order) + " " + c.Text);
        const QString order = QString::fromLatin1(c.Order);
        plat::FormatSettings().ShortDateFormat = order;
        const QString text = YearMonthToDateText(QString::fromLatin1(c.Text), order);
        plat::TDateTime value = -1;
        const bool converted = plat::TryStrToDate(CompleteDateText(text, order, order, kToday, E), value);
        if (c.Year == 0) {
            EXPECT_FALSE(converted);
            continue;
        }
        ASSERT_TRUE(converted) << text.toStdString();
        EXPECT_EQ(value, plat::EncodeDate(c.Year, c.Month, 1));
    }
}

} // namespace
