/*
 * Tests the plat serial date-time functions. A TDateTime is a double: its whole part counts days
 * from day zero and its fraction is the time of day. The tests cover encoding with validation,
 * decoding with rounding to the millisecond, calendar and unit arithmetic, conversion to and from
 * Qt values, and the replaceable clock behind Now, Date and Time. The helpers decode and isDate
 * turn a serial back into fields so that a failure prints them. The clock tests install FixedClock
 * or SetClockForTesting and expect each to restore the previous clock when it goes, so that later
 * tests read the system clock again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/exception.h"

using namespace plat;

namespace {

// Holds a year, month and day, used both as a decoding result and as test case data.
struct TYmd
{
    int y, m, d;
};

TYmd decode(TDateTime value)
{
    // The braces zero-initialise the three fields before DecodeDate writes them through its
    // reference parameters.
    TYmd r{};
    DecodeDate(value, r.y, r.m, r.d);
    return r;
}

::testing::AssertionResult isDate(TDateTime value, int y, int m, int d)
{
    // Returns an AssertionResult rather than a bool, so a failing EXPECT_TRUE prints the decoded
    // date beside the expected one.
    const TYmd r = decode(value);
    if (r.y == y && r.m == m && r.d == d)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << value << " is " << r.y << "-" << r.m << "-" << r.d << ", expected " << y
                                         << "-" << m << "-" << d;
}

} // namespace

// ---- Encoding -------------------------------------------------------------------

TEST(DateTimeEncode, KnownDayNumbersRoundTrip)
{
    // Pairs a calendar date with its serial day number so that both directions can be checked from
    // one table.
    struct Case
    {
        int y, m, d;
        double serial;
    };
    // The first row is day zero. Negative serials count back from it, down to -693593 for the
    // first day of year 1, and the last row, 2958465, is the top of the range that the
    // invalid-date test bounds at year 10000.
    const Case cases[] = {
        {1899, 12, 30, 0},     {1899, 12, 31, 1},     {1900, 1, 1, 2},        {1900, 2, 28, 60},
        {1900, 3, 1, 61}, // 1900 is not a leap year
        {2000, 2, 29, 36585},  {2000, 3, 1, 36586},   {2024, 2, 29, 45351},   {2024, 11, 21, 45617},
        {1899, 12, 29, -1},    {1, 1, 1, -693593},    {9999, 12, 31, 2958465},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        // Exact equality is meant here: whole day counts are exact doubles.
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
        // Checks the reverse direction, from serial back to the same fields.
        EXPECT_TRUE(isDate(c.serial, c.y, c.m, c.d));
    }
}

TEST(DateTimeEncode, InvalidDatesAreRejected)
{
    // Covers leap days in non-leap years (a century year not divisible by 400, and an ordinary
    // year), days past a month's length, months 0 and 13, day 0, and the years 0 and 10000 that
    // lie outside 1..9999.
    const TYmd cases[] = {{1900, 2, 29}, {2100, 2, 29}, {2023, 2, 29}, {2024, 2, 30}, {2024, 4, 31},
                          {2024, 13, 1}, {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const TYmd& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        // Seeded with 123.0 to show that a failed TryEncodeDate leaves its out-parameter
        // untouched.
        TDateTime value = 123.0;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, value));
        EXPECT_EQ(value, 123.0);
        // The throwing form must reject the same input with EConvertError.
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
    }
}

TEST(DateTimeEncode, LeapYearsAndMonthLengths)
{
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2100, 2), 28);
    EXPECT_EQ(DaysInAMonth(2024, 4), 30);
    EXPECT_EQ(DaysInAMonth(2024, 12), 31);
    // An out-of-range month yields 0 rather than an exception.
    EXPECT_EQ(DaysInAMonth(2024, 13), 0);
    // DaysInMonth takes a serial and looks up the month it falls in: a day of February in 2000
    // gives 29.
    EXPECT_EQ(DaysInMonth(EncodeDate(2000, 2, 10)), 29);
}

TEST(DateTimeEncode, TimesAndTheirLimits)
{
    // A time is a fraction of a day: 12 hours is 12/24 = 0.5, which is an exact double.
    EXPECT_EQ(EncodeTime(12, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0), 0.25);
    // 8/24 is not exact in binary, so this check allows the last-bit tolerance of
    // EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(EncodeTime(8, 0, 0), 8.0 / 24);
    TDateTime value = 0;
    // Valid ranges are hour 0..23, minute and second 0..59 and millisecond 0..999; each of the
    // following lines steps one field just past its range.
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
    EXPECT_FALSE(TryEncodeTime(10, 60, 0, 0, value));
    EXPECT_FALSE(TryEncodeTime(10, 0, 60, 0, value));
    EXPECT_FALSE(TryEncodeTime(10, 0, 0, 1000, value));
    EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, value));
    EXPECT_THROW(EncodeTime(25, 0, 0), EConvertError);
    EXPECT_THROW(EncodeDateTime(2024, 2, 30, 10, 0, 0), EConvertError);
}

// ---- Decoding and rounding to the millisecond ---------------------------------

TEST(DateTimeDecode, ComputedTimesNeverFallShortOfTheMinute)
{
    const TDateTime day = EncodeDate(2024, 11, 21);
    // 08:00 reached by adding one minute at a time, and from a minute count.
    TDateTime summed = day;
    // Adding 1/1440 480 times builds up rounding error, so this sum need not equal the exact
    // fraction for 08:00.
    for (int i = 0; i < 480; ++i)
        summed += 1.0 / 1440;
    // The three values reach 08:00 by different floating-point paths and may differ in their last
    // bits. Each must still decode to 08:00:00.000, not to 07:59:59.999.
    for (TDateTime value : {summed, day + 480 / 1440.0, day + 0.1 + 0.2 + (8.0 / 24 - 0.3)}) {
        int h = -1, n = -1, s = -1, ms = -1;
        DecodeTime(value, h, n, s, ms);
        EXPECT_EQ(h, 8);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(ms, 0);
        EXPECT_EQ(HourOf(value), 8);
        EXPECT_EQ(MinuteOf(value), 0);
    }
    // Every minute of a day built as a fraction decodes to exactly that minute.
    for (int minute = 0; minute < 1440; ++minute) {
        int h = 0, n = 0, s = 0, ms = 0;
        DecodeTime(day + minute / 1440.0, h, n, s, ms);
        // ASSERT stops the loop at the first bad minute instead of reporting up to 1440 failures.
        ASSERT_EQ(h * 60 + n, minute);
        ASSERT_EQ(s + ms, 0);
    }
}

TEST(DateTimeDecode, LastFractionOfADayRollsIntoTheNext)
{
    const TDateTime day = EncodeDate(2024, 2, 29);
    // 86399999.6 ms rounds to 86400000 ms, a whole day, so decoding moves on to the next date at
    // midnight.
    const TDateTime almost = day + 86399999.6 / 86400000.0; // 23:59:59.9996
    int y, m, d, h, n, s, ms;
    DecodeDateTime(almost, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{2024, 3, 1, 0, 0, 0, 0}));
    // DateOf and TimeOf round the same way as DecodeDateTime, so they agree on the rollover.
    EXPECT_EQ(DateOf(almost), day + 1);
    EXPECT_EQ(TimeOf(almost), 0.0);
    EXPECT_EQ(DayOf(almost), 1);

    // 86399999.4 ms rounds down to 999 ms and stays on the same day.
    const TDateTime stillToday = day + 86399999.4 / 86400000.0; // 23:59:59.9994
    DecodeDateTime(stillToday, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{2024, 2, 29, 23, 59, 59, 999}));
    EXPECT_EQ(DateOf(stillToday), day);
}

TEST(DateTimeDecode, NegativeValuesKeepTheTimeAsTheFractionOfTheAbsoluteValue)
{
    int y, m, d, h, n, s, ms;
    // For -1.25 the whole part -1 gives the day, and the fraction 0.25 of the absolute value gives
    // 06:00.
    DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{1899, 12, 29, 6, 0, 0, 0}));
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    // For a negative day the time is added away from zero: day -2 at 0.75 composes to -2.75, not
    // -1.25.
    EXPECT_EQ(ComposeDateTime(-2, 0.75), -2.75);
    EXPECT_EQ(ComposeDateTime(45617, 0.75), 45617.75);
    // -0.25 lies on day 0 like +0.25.
    EXPECT_TRUE(SameDateTime(-0.25, 0.25));
    // Adding 24 hours moves from day -1 at 06:00 to day 0 at 06:00, that is 0.25, not the plain
    // sum -0.25.
    EXPECT_EQ(IncHour(-1.25, 24), 0.25);
}

TEST(DateTimeDecode, DayOfWeek)
{
    struct Case
    {
        int y, m, d;
        // The two functions number the days differently, as the two fields show: DayOfWeek starts
        // the week on Sunday, DayOfTheWeek on Monday.
        int dayOfWeek;    // 1 = Sunday
        int dayOfTheWeek; // 1 = Monday
    };
    const Case cases[] = {
        {1899, 12, 30, 7, 6}, {1899, 12, 31, 1, 7}, {1900, 1, 1, 2, 1},   {1899, 12, 29, 6, 5},
        {2024, 2, 11, 1, 7},  {2024, 11, 21, 5, 4}, {2029, 12, 23, 1, 7}, {2000, 2, 29, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        // A time of 13:30 is added to show that the fraction does not change the weekday.
        const TDateTime value = EncodeDateTime(c.y, c.m, c.d, 13, 30, 0);
        EXPECT_EQ(DayOfWeek(value), c.dayOfWeek);
        EXPECT_EQ(DayOfTheWeek(value), c.dayOfTheWeek);
    }
}

TEST(DateTimeDecode, PartsAndMonthBounds)
{
    const TDateTime v = EncodeDateTime(2024, 2, 14, 17, 45, 30, 250);
    EXPECT_EQ(YearOf(v), 2024);
    EXPECT_EQ(MonthOf(v), 2);
    EXPECT_EQ(DayOf(v), 14);
    EXPECT_EQ(HourOf(v), 17);
    EXPECT_EQ(MinuteOf(v), 45);
    EXPECT_EQ(SecondOf(v), 30);
    EXPECT_EQ(MilliSecondOf(v), 250);
    EXPECT_EQ(DateOf(v), EncodeDate(2024, 2, 14));
    // SameTime compares the two times instead of their raw doubles, which are built along
    // different arithmetic paths.
    EXPECT_TRUE(SameTime(TimeOf(v), EncodeTime(17, 45, 30, 250)));
    EXPECT_EQ(StartOfTheMonth(v), EncodeDate(2024, 2, 1));
    // The end of a month is its last millisecond. Here that is day 29, since 2024 is a leap year.
    EXPECT_EQ(EndOfTheMonth(v), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ(CompareDate(v, EncodeDate(2024, 2, 14)), 0);
    EXPECT_EQ(CompareDate(v, EncodeDate(2024, 2, 15)), -1);
    // CompareDateTime returns 1 because v carries a time of day, while CompareDate above ignored
    // the time.
    EXPECT_EQ(CompareDateTime(v, EncodeDate(2024, 2, 14)), 1);
    // CompareTime looks only at the fraction, so 09:00 is later than 08:00 whatever the dates.
    EXPECT_EQ(CompareTime(EncodeDateTime(2020, 1, 1, 9, 0, 0), EncodeDateTime(2030, 1, 1, 8, 0, 0)), 1);
    // SameDate ignores the fraction, so any time on the same day matches.
    EXPECT_TRUE(SameDate(v, EncodeDate(2024, 2, 14) + 0.99));
    EXPECT_FALSE(SameDate(v, EncodeDate(2024, 2, 15)));
}

// ---- Arithmetic -------------------------------------------------------------------

TEST(DateTimeArithmetic, IncMonthClampsTheDayAndKeepsTheTime)
{
    struct Case
    {
        // The start date, the number of months to add (negative goes back), and the expected date
        // after clamping.
        TYmd from;
        int months;
        TYmd to;
    };
    const Case cases[] = {
        {{2024, 1, 31}, 1, {2024, 2, 29}},  {{2023, 1, 31}, 1, {2023, 2, 28}},   {{2100, 1, 31}, 1, {2100, 2, 28}},
        {{2024, 3, 31}, -1, {2024, 2, 29}}, {{2024, 12, 15}, 1, {2025, 1, 15}},  {{2024, 1, 15}, -1, {2023, 12, 15}},
        {{2024, 1, 31}, -13, {2022, 12, 31}}, {{2024, 2, 29}, 12, {2025, 2, 28}}, {{2024, 5, 31}, 36, {2027, 5, 31}},
        {{2024, 8, 31}, -6, {2024, 2, 29}}, {{2024, 10, 31}, 0, {2024, 10, 31}}, {{2024, 11, 30}, 25, {2026, 12, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.y << "-" << c.from.m << "-" << c.from.d << " + " << c.months);
        // Starting at 10:30 lets the test check that the time part survives the month step.
        const TDateTime from = EncodeDateTime(c.from.y, c.from.m, c.from.d, 10, 30, 0);
        const TDateTime to = IncMonth(from, c.months);
        EXPECT_TRUE(isDate(to, c.to.y, c.to.m, c.to.d));
        EXPECT_TRUE(SameTime(to, EncodeTime(10, 30, 0)));
    }
    // Without a count IncMonth adds one month, clamping 31 down to 29 in a leap February.
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31)), EncodeDate(2024, 2, 29));
    EXPECT_TRUE(isDate(IncYear(EncodeDate(2024, 2, 29)), 2025, 2, 28));
    // One month past the last month of year 9999 leaves the valid range and throws.
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(DateTimeArithmetic, IncrementsByUnits)
{
    const TDateTime start = EncodeDateTime(2024, 12, 31, 23, 30, 0);
    EXPECT_TRUE(SameDateTime(IncMinute(start, 45), EncodeDateTime(2025, 1, 1, 0, 15, 0)));
    EXPECT_TRUE(SameDateTime(IncMinute(start, -90), EncodeDateTime(2024, 12, 31, 22, 0, 0)));
    EXPECT_TRUE(SameDateTime(IncHour(start, 25), EncodeDateTime(2025, 1, 2, 0, 30, 0)));
    // 1800 seconds is the 30 minutes left to midnight, so the result is exactly the next day at
    // 00:00.
    EXPECT_TRUE(SameDateTime(IncSecond(start, 1800), EncodeDate(2025, 1, 1)));
    EXPECT_TRUE(SameDateTime(IncMilliSecond(start, -1), EncodeDateTime(2024, 12, 31, 23, 29, 59, 999)));
    // From the last day of 2024, 31 days of January plus 28 of February make 59, so the sixtieth
    // day is 1 March.
    EXPECT_TRUE(SameDateTime(IncDay(start, 60), EncodeDateTime(2025, 3, 1, 23, 30, 0)));
    // Going back 366 days crosses the leap year 2024 and lands on the same day-month one year
    // earlier.
    EXPECT_TRUE(SameDateTime(IncDay(start, -366), EncodeDateTime(2023, 12, 31, 23, 30, 0)));

    // Minute steps do not drift: 480 single steps land exactly on 08:00.
    TDateTime t = EncodeDate(2024, 11, 21);
    for (int i = 0; i < 480; ++i)
        t = IncMinute(t);
    // Unlike the summed fractions in the decoding test, repeated IncMinute must hit 08:00 exactly
    // as a double.
    EXPECT_EQ(t, EncodeDateTime(2024, 11, 21, 8, 0, 0));
}

TEST(DateTimeArithmetic, SpansTruncateAfterRoundingToTheMillisecond)
{
    const TDateTime day = EncodeDate(2024, 11, 21);
    // A plain (b - a) * 1440 truncated loses a minute for some of these pairs.
    for (int minute = 0; minute < 1440; ++minute) {
        // ASSERT stops the loop at the first minute that counts wrong. The second check measures
        // the same spans from the other end of the day.
        ASSERT_EQ(MinutesBetween(day + minute / 1440.0, day), minute);
        ASSERT_EQ(MinutesBetween(EncodeDateTime(2024, 11, 21, 23, 59, 0), day + minute / 1440.0), 1439 - minute);
    }
    EXPECT_EQ(MinutesBetween(EncodeDateTime(2024, 11, 21, 10, 0, 0), EncodeDateTime(2024, 11, 21, 9, 59, 0)), 1);
    // The span is 59 seconds, which truncates to 0 whole minutes; only a full minute counts.
    EXPECT_EQ(MinutesBetween(EncodeDateTime(2024, 11, 21, 9, 59, 59), EncodeDateTime(2024, 11, 21, 9, 59, 0)), 0);

    EXPECT_EQ(DaysBetween(day, day + 1.5), 1);
    // The order of the arguments does not matter, and 1.5 days truncates to 1.
    EXPECT_EQ(DaysBetween(day + 1.5, day), 1);
    EXPECT_EQ(DaysBetween(EncodeDate(2024, 1, 1), EncodeDate(2025, 1, 1)), 366);
    // Three steps of 8/24 may sum to a hair below 1.0, and the span must still count as one day.
    EXPECT_EQ(DaysBetween(day, day + 8.0 / 24 * 3), 1);
    EXPECT_EQ(HoursBetween(day, day + 0.5), 12);
    EXPECT_EQ(SecondsBetween(day, EncodeDateTime(2024, 11, 22, 0, 0, 1)), 86401);
    EXPECT_EQ(MilliSecondsBetween(day, IncMilliSecond(day, 7)), 7);
    // Across the epoch with the sign rule: 1899-12-29 06:00 to 1899-12-30 06:00.
    EXPECT_EQ(HoursBetween(-1.25, 0.25), 24);
}

// ---- Qt values -------------------------------------------------------------------

TEST(DateTimeQt, RoundTrips)
{
    const TYmd dates[] = {{1899, 12, 30}, {1900, 3, 1}, {2000, 2, 29}, {2024, 11, 21}, {1, 1, 1}, {9999, 12, 31}};
    for (const TYmd& c : dates) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        const TDateTime value = EncodeDate(c.y, c.m, c.d);
        // Each date must map to the same QDate and back to the same serial, day zero and the edges
        // of the year range included.
        EXPECT_EQ(ToQDate(value), QDate(c.y, c.m, c.d));
        EXPECT_EQ(FromQDate(QDate(c.y, c.m, c.d)), value);
    }

    // 02:30 on 31 March 2024 does not exist in Central European time; the
    // fields must survive the trip whatever the machine's time zone.
    const TDateTime moment = EncodeDateTime(2024, 3, 31, 2, 30, 15, 123);
    const QDateTime qdt = ToQDateTime(moment);
    EXPECT_EQ(qdt.date(), QDate(2024, 3, 31));
    EXPECT_EQ(qdt.time(), QTime(2, 30, 15, 123));
    // The converted value carries Qt::LocalTime, so its fields are local wall-clock time.
    EXPECT_EQ(qdt.timeSpec(), Qt::LocalTime);
    EXPECT_TRUE(SameDateTime(FromQDateTime(qdt), moment));
    // The conversion also works from a QDateTime that is built directly rather than produced by
    // ToQDateTime.
    EXPECT_TRUE(SameDateTime(FromQDateTime(QDateTime(QDate(2024, 3, 31), QTime(2, 30, 15, 123))), moment));
    EXPECT_EQ(ToQTime(EncodeTime(8, 0, 0)), QTime(8, 0));
    // 480/1440 is not exact, yet it must map to 08:00 and not to 07:59:59.999.
    EXPECT_EQ(ToQTime(480 / 1440.0), QTime(8, 0));
    EXPECT_EQ(FromQTime(QTime(18, 0)), 0.75);
    // Serial 0 maps to midnight of day zero.
    EXPECT_EQ(ToQDateTime(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // The wall-clock fields count, whatever time zone kind the value carries.
    EXPECT_EQ(FromQDateTime(QDateTime(QDate(2024, 11, 21), QTime(12, 0), Qt::UTC)), EncodeDate(2024, 11, 21) + 0.5);

    // Invalid (default-constructed) Qt values all map to 0.0.
    EXPECT_EQ(FromQDate(QDate()), 0.0);
    EXPECT_EQ(FromQTime(QTime()), 0.0);
    EXPECT_EQ(FromQDateTime(QDateTime()), 0.0);
}

// ---- Clock -------------------------------------------------------------------------

TEST(Clock, SystemClockIsLocalWallTime)
{
    // Now is read between two Qt readings of local time, so it has to fall between them.
    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime now = Now();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_GE(CompareDateTime(now, FromQDateTime(before)), 0);
    EXPECT_LE(CompareDateTime(now, FromQDateTime(after)), 0);
}

TEST(Clock, FixedClockIsInstalledForItsLifetimeAndNests)
{
    const TDateTime outerMoment = EncodeDateTime(2026, 11, 21, 8, 30, 0);
    {
        // The FixedClock replaces the clock for as long as the object lives; Date and Time are
        // derived from the fixed moment.
        FixedClock outer(outerMoment);
        EXPECT_EQ(Now(), outerMoment);
        EXPECT_EQ(Date(), EncodeDate(2026, 11, 21));
        EXPECT_TRUE(SameTime(Time(), EncodeTime(8, 30, 0)));
        {
            FixedClock inner(EncodeDate(2000, 1, 1));
            EXPECT_EQ(Now(), EncodeDate(2000, 1, 1));
            // Set changes the moment of the clock that is installed now, and Date follows it.
            inner.Set(EncodeDate(2001, 1, 1));
            EXPECT_EQ(Date(), EncodeDate(2001, 1, 1));
        }
        // Destroying the inner clock restores the outer one, not the system clock.
        EXPECT_EQ(Now(), outerMoment);
    }
    // A loose check that the real system clock is back once every FixedClock is gone.
    EXPECT_GT(YearOf(Now()), 2020); // back on the system clock
}

TEST(Clock, SetClockForTestingReturnsThePreviousClockAndEmptyRestores)
{
    // An empty previous function means that nothing else held the clock at this point.
    const TClockFunc previous = SetClockForTesting([] { return 42.5; });
    EXPECT_FALSE(previous);
    EXPECT_EQ(Now(), 42.5);
    // Date truncates the fixed 42.5 to its whole day, 42.
    EXPECT_EQ(Date(), 42.0);
    // Passing an empty function returns to the system clock and hands back the function that was
    // installed.
    const TClockFunc mine = SetClockForTesting({});
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine(), 42.5);
    EXPECT_GT(YearOf(Now()), 2020);
}

TEST(Clock, ReadsAreSafeWhileTheClockChanges)
{
    // Four reader threads call Now while the main thread keeps changing the fixed value. Each
    // value they read must lie within 1000..2000.
    FixedClock clock(1000.0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const TDateTime v = Now();
                if (v < 1000.0 || v > 2000.0)
                    ++bad;
            }
        });
    }
    // The loop runs to i == 1000, so the last value set is 2000, the upper bound of the accepted
    // range.
    for (int i = 0; i <= 1000; ++i)
        clock.Set(1000.0 + i);
    {
        // Installing and removing a nested clock at 1500 also swaps the active clock while the
        // readers run.
        FixedClock nested(1500.0);
    }
    // Stops the readers before joining them; without it the loops would never end.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
}
