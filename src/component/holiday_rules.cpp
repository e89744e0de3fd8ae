/*
 * Decides whether a date is a public holiday from a fixed table of rules, each bound to one month
 * and a year range. IsPublicHoliday tries every rule of the date's month whose range holds the
 * year. RuleDay turns such a rule into the single day it names that year, or 0 for none, using
 * weekday lookups through the platform date functions and the equinox formula. Several rules may
 * share a month; the first whose day matches answers true.
 */
#include "component/holiday_rules.h"

#include <climits>
#include <cmath>

#include "platform/datetime.h"

namespace {

// How a rule finds its day; Day of THolidayRule is used only by Fixed, Moved and NthMonday (as the
// count of Mondays).
enum class TRuleKind {
    Fixed,          // day Day
    Moved,          // day Day, or the next day instead when Day is a Sunday
    NthMonday,      // the Day-th Monday of the month
    SpringEquinox,  // the spring equinox day, moved
    AutumnEquinox,  // the autumn equinox day, moved
    AfterSundayMay5,    // 6 May when 5 May is a Sunday
    BeforeWedEquinox,   // the Tuesday before a Wednesday autumn equinox
};

// One rule; it applies only in Month and only for years FromYear..ToYear, both ends included.
struct THolidayRule
{
    int Month;
    int FromYear;
    int ToYear;
    TRuleKind Kind;
    int Day;
};

// Open ends of a year range: FromYear kEver and ToYear kAny let every int year pass that side of
// the range test.
constexpr int kAny = INT_MAX;
constexpr int kEver = INT_MIN;

// Read only, in order. A holiday whose kind changed over the years appears as two rules with
// adjoining year ranges, so at most one of them applies in a given year.
const THolidayRule kRules[] = {
    {1, 1949, kAny, TRuleKind::Fixed, 1},
    {1, 1949, 1999, TRuleKind::Fixed, 15},
    {1, 2000, kAny, TRuleKind::NthMonday, 2},
    {2, 1967, kAny, TRuleKind::Moved, 11},
    {3, kEver, kAny, TRuleKind::SpringEquinox, 0},
    {4, kEver, kAny, TRuleKind::Moved, 29},
    {5, 1949, kAny, TRuleKind::Fixed, 3},
    {5, 1986, kAny, TRuleKind::Fixed, 4},
    {5, kEver, kAny, TRuleKind::Fixed, 5},
    {5, kEver, kAny, TRuleKind::AfterSundayMay5, 6},
    {7, 1996, 2002, TRuleKind::Moved, 20},
    {7, 2003, kAny, TRuleKind::NthMonday, 3},
    {9, 1966, 2002, TRuleKind::Moved, 15},
    {9, 2003, kAny, TRuleKind::NthMonday, 3},
    {9, 1966, kAny, TRuleKind::AutumnEquinox, 0},
    {9, 1966, kAny, TRuleKind::BeforeWedEquinox, 0},
    {10, 1966, 1999, TRuleKind::Moved, 10},
    {10, 2000, kAny, TRuleKind::NthMonday, 2},
    {11, 1948, kAny, TRuleKind::Moved, 3},
    {11, 1948, kAny, TRuleKind::Moved, 23},
    {12, 1989, kAny, TRuleKind::Moved, 23},
};

// Monday 1 .. Sunday 7.
int Weekday(int Year, int Month, int Day)
{
    return plat::DayOfTheWeek(plat::EncodeDate(Year, Month, Day));
}

constexpr int kSunday = 7;
constexpr int kMonday = 1;
constexpr int kWednesday = 3;

int MovedDay(int Year, int Month, int Day)
{
    // A holiday falling on a Sunday is kept one day later; for example, 11 Feb on a Sunday yields
    // 12.
    return Weekday(Year, Month, Day) == kSunday ? Day + 1 : Day;
}

int NthMonday(int Year, int Month, int N)
{
    const int first = Weekday(Year, Month, 1);
    // The days from the 1st forward to the first Monday, plus whole weeks. If the 1st is a
    // Wednesday (3), (1 - 3 + 7) % 7 = 5, so the first Monday is day 6 and the second (N = 2) is
    // day 13.
    return 1 + (kMonday - first + 7) % 7 + 7 * (N - 1);
}

// Int of the rules drops the fraction toward zero, for negative values too.
int EquinoxDay(int Year, double C, int Base)
{
    // Example for 2024 with the 1980..2099 constants: 20.8431 + 0.242194 * 44 - trunc(44 / 4.0) =
    // 20.499636, giving day 20.
    return static_cast<int>(std::trunc(C + 0.242194 * (Year - 1980) - std::trunc((Year - Base) / 4.0)));
}

// The day a rule names in that month, or 0 for none.
int RuleDay(const THolidayRule& rule, int Year)
{
    switch (rule.Kind) {
    case TRuleKind::Fixed:
        return rule.Day;
    case TRuleKind::Moved:
        return MovedDay(Year, rule.Month, rule.Day);
    case TRuleKind::NthMonday:
        return NthMonday(Year, rule.Month, rule.Day);
    case TRuleKind::SpringEquinox:
        return MovedDay(Year, 3, SpringEquinoxDay(Year));
    case TRuleKind::AutumnEquinox:
        return MovedDay(Year, 9, AutumnEquinoxDay(Year));
    case TRuleKind::AfterSundayMay5:
        return Weekday(Year, 5, 5) == kSunday ? 6 : 0;
    case TRuleKind::BeforeWedEquinox: {
        const int day = MovedDay(Year, 9, AutumnEquinoxDay(Year));
        // The equinox day after its Sunday move; only when that day is a Wednesday is the day
        // before it returned.
        return Weekday(Year, 9, day) == kWednesday ? day - 1 : 0;
    }
    }
    // Reached only for a Kind outside the cases above; 0 matches no day.
    return 0;
}

} // namespace

int SpringEquinoxDay(int Year)
{
    if (Year < 1980)
        return EquinoxDay(Year, 20.8357, 1983);
    if (Year <= 2099)
        return EquinoxDay(Year, 20.8431, 1980);
    return EquinoxDay(Year, 21.851, 1980);
}

int AutumnEquinoxDay(int Year)
{
    if (Year < 1980)
        return EquinoxDay(Year, 23.2588, 1983);
    if (Year <= 2099)
        return EquinoxDay(Year, 23.2488, 1980);
    return EquinoxDay(Year, 24.2488, 1980);
}

bool IsPublicHoliday(int Year, int Month, int Day)
{
    // Invalid dates stop here, so a day of 0 from RuleDay can never equal Day below.
    if (!plat::IsValidDate(Year, Month, Day))
        return false;
    for (const THolidayRule& rule : kRules)
        if (rule.Month == Month && Year >= rule.FromYear && Year <= rule.ToYear && RuleDay(rule, Year) == Day)
            return true;
    return false;
}
