/*
 * Checks IsPublicHoliday against the full expected holiday lists of chosen years, plus the two
 * equinox-day functions and single days. HolidaysOf passes every day of a year through
 * IsPublicHoliday and collects the hits as MMDD text. The first test compares that set with the
 * listed one, so both directions of mismatch fail.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <QStringList>

#include "component/holiday_rules.h"
#include "platform/datetime.h"

namespace {

// Every public holiday of a year as "MMDD" texts; a day the rules add
// beyond the list fails as much as a missing one.
struct YearCase
{
    int Year;
    const char* Days;
};

// Each list is MMDD texts separated by single spaces; order does not matter, since both sides
// become sets.
const YearCase kYears[] = {
        {1948, "0322 0429 0505 1103 1123"},
        {1949, "0101 0115 0321 0429 0503 0505 1103 1123"},
        {1966, "0101 0115 0321 0429 0503 0505 0915 0923 1010 1103 1123"},
        {1967, "0101 0115 0211 0321 0429 0503 0505 0915 0925 1010 1103 1123"},
        {1970, "0101 0115 0211 0321 0429 0503 0505 0915 0922 0923 1010 1103 1123"},
        {1979, "0101 0115 0212 0321 0430 0503 0505 0915 0924 1010 1103 1123"},
        {1985, "0101 0115 0211 0321 0429 0503 0505 0506 0916 0923 1010 1104 1123"},
        {1986, "0101 0115 0211 0321 0429 0503 0504 0505 0915 0923 1010 1103 1124"},
        {1989, "0101 0115 0211 0321 0429 0503 0504 0505 0915 0923 1010 1103 1123 1223"},
        {1996, "0101 0115 0212 0320 0429 0503 0504 0505 0506 0720 0916 0923 1010 1104 1123 1223"},
        {1999, "0101 0115 0211 0322 0429 0503 0504 0505 0720 0915 0923 1011 1103 1123 1223"},
        {2000, "0101 0110 0211 0320 0429 0503 0504 0505 0720 0915 0923 1009 1103 1123 1223"},
        {2002, "0101 0114 0211 0321 0429 0503 0504 0505 0506 0720 0916 0923 1014 1104 1123 1223"},
        {2003, "0101 0113 0211 0321 0429 0503 0504 0505 0721 0915 0923 1013 1103 1124 1223"},
        {2026, "0101 0112 0211 0320 0429 0503 0504 0505 0720 0921 0922 0923 1012 1103 1123 1223"},
        {2029, "0101 0108 0212 0320 0430 0503 0504 0505 0716 0917 0924 1008 1103 1123 1224"},
        {2099, "0101 0112 0211 0320 0429 0503 0504 0505 0720 0921 0922 0923 1012 1103 1123 1223"},
        {2100, "0101 0111 0211 0320 0429 0503 0504 0505 0719 0920 0923 1011 1103 1123 1223"},
        {2101, "0101 0110 0211 0321 0429 0503 0504 0505 0718 0919 0923 1010 1103 1123 1223"},
};

std::set<QString> HolidaysOf(int year)
{
    std::set<QString> found;
    for (int month = 1; month <= 12; ++month)
        for (int day = 1; day <= plat::DaysInAMonth(year, month); ++day)
            if (IsPublicHoliday(year, month, day))
                found.insert(QStringLiteral("%1%2").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0')));
    return found;
}

TEST(HolidayRulesTest, WholeYearsHaveExactlyTheirHolidays)
{
    for (const YearCase& c : kYears) {
        SCOPED_TRACE(c.Year);
        // The list is split on single spaces, so a double space would add an empty entry and fail
        // the comparison.
        const QStringList expected = QString::fromLatin1(c.Days).split(u' ');
        const std::set<QString> want(expected.begin(), expected.end());
        const std::set<QString> got = HolidaysOf(c.Year);
        // Sorted sets are joined into strings, so a failure prints both full lists side by side.
        EXPECT_EQ(QStringList(got.begin(), got.end()).join(u' ').toStdString(),
                  QStringList(want.begin(), want.end()).join(u' ').toStdString());
    }
}

TEST(HolidayRulesTest, EquinoxesTruncateTowardZero)
{
    // Before 1983 (Y - 1983) / 4 is negative: truncation keeps these days,
    // flooring would put them a day late.
    EXPECT_EQ(SpringEquinoxDay(1970), 21);
    EXPECT_EQ(AutumnEquinoxDay(1970), 23);
    EXPECT_EQ(AutumnEquinoxDay(1979), 24);
    EXPECT_EQ(SpringEquinoxDay(2026), 20);
    EXPECT_EQ(AutumnEquinoxDay(2026), 23);
    EXPECT_EQ(AutumnEquinoxDay(2029), 23);
}

TEST(HolidayRulesTest, MovedDaysAndInvalidDates)
{
    // 11 February 2024 is a Sunday: only the 12th counts.
    EXPECT_FALSE(IsPublicHoliday(2024, 2, 11));
    EXPECT_TRUE(IsPublicHoliday(2024, 2, 12));
    // 3 May is not moved.
    EXPECT_FALSE(IsPublicHoliday(2026, 5, 6));
    // Impossible dates (30 February, month 13) and a day before 1900 give false rather than an
    // error.
    EXPECT_FALSE(IsPublicHoliday(2026, 2, 30));
    EXPECT_FALSE(IsPublicHoliday(1899, 12, 30));
    EXPECT_FALSE(IsPublicHoliday(2026, 13, 1));
}

} // namespace
