/*
 * Converts between date-time values (a day count from 1899-12-30 whose fraction is the time of
 * day) and calendar fields, does arithmetic and comparisons on them, and maps them to and from
 * Qt's date types. Most routines first pass the value through toStamp, which rounds it to the
 * millisecond and splits it into a day and an unsigned millisecond of the day. Arithmetic and
 * comparison turn that pair into one linear millisecond count and rebuild a value with
 * fromLinearMs and fromDayAndMs. Calendar fields come from daysFromCivil and civilFromDays,
 * shifted from 1970-01-01 to the epoch. The Try encoders return false on bad fields; the plain
 * encoders throw EConvertError.
 */
#include "platform/datetime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "platform/exception.h"

namespace plat {

namespace {

constexpr std::int64_t kMSecsPerDay = MSecsPerDay;
// Julian day number of 1899-12-30, day 0 of the date-time scale.
constexpr std::int64_t kJulianDayOfEpoch = 2415019;
// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochFromUnixDays = -25569;
// Bounds used by FromQDate and FromQDateTime: a Qt date outside years 1..9999 gives 0 instead of a
// value.
constexpr std::int64_t kMinDay = -693593; // 0001-01-01
constexpr std::int64_t kMaxDay = 2958465; // 9999-12-31

// Rounds toward negative infinity, where C++ / truncates toward zero. For example, floorDiv(-1, 7)
// is -1 but -1 / 7 is 0. Negative millisecond counts and negative years need this to land in the
// right day or era.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// A value split into its day and its millisecond of the day, after rounding
// the whole value to the millisecond. The day is truncated toward zero and the
// time of day is taken from the absolute value, which is the runtime's sign
// rule for days before the epoch.
struct TStamp
{
    std::int64_t day = 0;
    std::int64_t msOfDay = 0;
};

TStamp toStamp(TDateTime value)
{
    // With -1.25, ms is -108000000. The day truncates to -1 and msOfDay is 108000000 % 86400000 =
    // 21600000 (06:00). Rounding first means a value a hair below a whole day reads as the next
    // midnight, not as 23:59:59.999.
    const std::int64_t ms = std::llround(value * static_cast<double>(kMSecsPerDay));
    return TStamp{ms / kMSecsPerDay, std::llabs(ms) % kMSecsPerDay};
}

// Milliseconds on a straight time line (day * MSecsPerDay + time of day), so
// that differences and additions work across the epoch as well.
std::int64_t toLinearMs(TDateTime value)
{
    const TStamp s = toStamp(value);
    // Day -1 at 06:00 becomes -86400000 + 21600000 = -64800000, so later times of any day always
    // get larger numbers.
    return s.day * kMSecsPerDay + s.msOfDay;
}

TDateTime fromDayAndMs(std::int64_t day, std::int64_t msOfDay)
{
    const double time = static_cast<double>(msOfDay) / static_cast<double>(kMSecsPerDay);
    const double d = static_cast<double>(day);
    // Inverse of toStamp's sign rule: before the epoch the time is subtracted, so day -1 with
    // 21600000 ms gives -1.25.
    return day >= 0 ? d + time : d - time;
}

TDateTime fromLinearMs(std::int64_t linear)
{
    // floorDiv keeps the remainder non-negative: -64800000 gives day -1 and 21600000 ms, which
    // undoes toLinearMs.
    const std::int64_t day = floorDiv(linear, kMSecsPerDay);
    return fromDayAndMs(day, linear - day * kMSecsPerDay);
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    // Jan and Feb count as the last months of the previous year, so a leap day ends the counted
    // year. Each era is a 400-year cycle of 146097 days.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    // Inverse of daysFromCivil: the same March-based year and 400-year eras, so the two functions
    // undo each other for any day.
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::int64_t dayNumber(int year, int month, int day)
{
    // Moves the origin from 1970-01-01 to 1899-12-30, so 1899-12-30 gives 0 and 1970-01-01 gives
    // 25569.
    return daysFromCivil(year, month, day) - kEpochFromUnixDays;
}

void decodeDay(std::int64_t dayNo, int& year, int& month, int& day)
{
    civilFromDays(dayNo + kEpochFromUnixDays, year, month, day);
}

int sign(std::int64_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

TDateTime incLinear(TDateTime value, std::int64_t amount, std::int64_t unitMs)
{
    return fromLinearMs(toLinearMs(value) + amount * unitMs);
}

std::int64_t linearDistance(TDateTime a, TDateTime b)
{
    return std::llabs(toLinearMs(a) - toLinearMs(b));
}

} // namespace

// ---- Encoding and decoding -------------------------------------------------

bool IsLeapYear(int year)
{
    // Gregorian rule: 1900 is not a leap year but 2000 is.
    return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0));
}

int DaysInAMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 for a bad month makes IsValidDate reject every day of it.
    if (month < 1 || month > 12)
        return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

int DaysInMonth(TDateTime value)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return DaysInAMonth(y, m);
}

bool IsValidDate(int year, int month, int day)
{
    // The last test rejects dates such as 2023-02-29.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInAMonth(year, month);
}

bool IsValidTime(int hour, int min, int sec, int msec)
{
    return hour >= 0 && hour < HoursPerDay && min >= 0 && min < MinsPerHour && sec >= 0 && sec < SecsPerMin
           && msec >= 0 && msec < MSecsPerSec;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value)
{
    if (!IsValidDate(year, month, day))
        return false;
    value = static_cast<double>(dayNumber(year, month, day));
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value)
{
    if (!IsValidTime(hour, min, sec, msec))
        return false;
    // For example, 12:00:00.000 is 43200000 ms, which gives 0.5.
    const std::int64_t ms = ((static_cast<std::int64_t>(hour) * MinsPerHour + min) * SecsPerMin + sec) * MSecsPerSec + msec;
    value = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, min, sec, msec, result))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return result;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value)
{
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time))
        return false;
    value = ComposeDateTime(date, time);
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    // Keeps the whole days of date and the absolute fraction of time. Before the epoch the
    // fraction is subtracted: date -1 with time 0.25 gives -1.25.
    const double day = std::trunc(date);
    const double frac = std::fabs(time - std::trunc(time));
    return date < 0 ? day - frac : day + frac;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    decodeDay(toStamp(value).day, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec)
{
    // msOfDay is never negative, so the chain of % and / gives fields in range even before the
    // epoch.
    std::int64_t ms = toStamp(value).msOfDay;
    msec = static_cast<int>(ms % MSecsPerSec);
    ms /= MSecsPerSec;
    sec = static_cast<int>(ms % SecsPerMin);
    ms /= SecsPerMin;
    min = static_cast<int>(ms % MinsPerHour);
    hour = static_cast<int>(ms / MinsPerHour);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec)
{
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

// ---- Parts of a value --------------------------------------------------------

TDateTime DateOf(TDateTime value)
{
    return static_cast<double>(toStamp(value).day);
}

TDateTime TimeOf(TDateTime value)
{
    return static_cast<double>(toStamp(value).msOfDay) / static_cast<double>(kMSecsPerDay);
}

int YearOf(TDateTime value)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return y;
}

int MonthOf(TDateTime value)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return m;
}

int DayOf(TDateTime value)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return d;
}

int HourOf(TDateTime value)
{
    // kMSecsPerDay / HoursPerDay is 3600000 ms per hour, so the result is 0..23.
    return static_cast<int>(toStamp(value).msOfDay / (kMSecsPerDay / HoursPerDay));
}

int MinuteOf(TDateTime value)
{
    return static_cast<int>(toStamp(value).msOfDay / (SecsPerMin * MSecsPerSec) % MinsPerHour);
}

int SecondOf(TDateTime value)
{
    return static_cast<int>(toStamp(value).msOfDay / MSecsPerSec % SecsPerMin);
}

int MilliSecondOf(TDateTime value)
{
    return static_cast<int>(toStamp(value).msOfDay % MSecsPerSec);
}

int DayOfWeek(TDateTime value)
{
    // Day 0 (1899-12-30) was a Saturday.
    const std::int64_t day = toStamp(value).day;
    // 1 is Sunday, so day 0 gives 7. The second % 7 fixes C++'s negative remainders: day -7 gives
    // -1, then 6, then 7.
    return static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
}

int DayOfTheWeek(TDateTime value)
{
    const std::int64_t day = toStamp(value).day;
    // Same count with Monday as 1, so day 0 gives 6.
    return static_cast<int>(((day + 5) % 7 + 7) % 7) + 1;
}

TDateTime StartOfTheMonth(TDateTime value)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime value)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    // The last millisecond of the month, not the next midnight.
    return EncodeDateTime(y, m, DaysInAMonth(y, m), 23, 59, 59, 999);
}

// ---- Arithmetic --------------------------------------------------------------

TDateTime IncMonth(TDateTime value, int months)
{
    const TStamp s = toStamp(value);
    int y = 0, m = 0, d = 0;
    decodeDay(s.day, y, m, d);
    // Months count from year 0, so floorDiv also handles going backward. Adding 1 to 2024-01-31
    // gives 2024-02, and the day is clamped to 29. Subtracting 1 from 2024-01 gives 2023-12. The
    // time of day is carried over unchanged.
    const std::int64_t monthIndex = static_cast<std::int64_t>(y) * 12 + (m - 1) + months;
    const std::int64_t newYear = floorDiv(monthIndex, 12);
    const int newMonth = static_cast<int>(monthIndex - newYear * 12) + 1;
    // Leaving years 1..9999 (for example, December 9999 plus one month) throws like EncodeDate.
    if (newYear < 1 || newYear > 9999)
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    const int newDay = std::min(d, DaysInAMonth(static_cast<int>(newYear), newMonth));
    return fromDayAndMs(dayNumber(static_cast<int>(newYear), newMonth, newDay), s.msOfDay);
}

TDateTime IncYear(TDateTime value, int years)
{
    return IncMonth(value, years * 12);
}

TDateTime IncDay(TDateTime value, int days)
{
    // Linear counting crosses the epoch correctly: -1.25 (day -1 06:00) plus one day is -64800000
    // + 86400000 ms, which gives 0.25.
    return incLinear(value, days, kMSecsPerDay);
}

TDateTime IncHour(TDateTime value, std::int64_t hours)
{
    return incLinear(value, hours, kMSecsPerDay / HoursPerDay);
}

TDateTime IncMinute(TDateTime value, std::int64_t minutes)
{
    return incLinear(value, minutes, static_cast<std::int64_t>(SecsPerMin) * MSecsPerSec);
}

TDateTime IncSecond(TDateTime value, std::int64_t seconds)
{
    return incLinear(value, seconds, MSecsPerSec);
}

TDateTime IncMilliSecond(TDateTime value, std::int64_t msecs)
{
    return incLinear(value, msecs, 1);
}

int DaysBetween(TDateTime now, TDateTime then)
{
    // Whole days of the absolute distance, truncated: 1.9 days apart gives 1, in either argument
    // order.
    return static_cast<int>(linearDistance(now, then) / kMSecsPerDay);
}

std::int64_t HoursBetween(TDateTime now, TDateTime then)
{
    return linearDistance(now, then) / (kMSecsPerDay / HoursPerDay);
}

std::int64_t MinutesBetween(TDateTime now, TDateTime then)
{
    return linearDistance(now, then) / (static_cast<std::int64_t>(SecsPerMin) * MSecsPerSec);
}

std::int64_t SecondsBetween(TDateTime now, TDateTime then)
{
    return linearDistance(now, then) / MSecsPerSec;
}

std::int64_t MilliSecondsBetween(TDateTime now, TDateTime then)
{
    return linearDistance(now, then);
}

int CompareDateTime(TDateTime a, TDateTime b)
{
    // Comparing on the time line, not the raw doubles: -1.25 (06:00) sorts before -1.5 (12:00) of
    // the same day.
    return sign(toLinearMs(a) - toLinearMs(b));
}

int CompareDate(TDateTime a, TDateTime b)
{
    // Only the truncated day counts, so two times on one date compare equal; CompareTime below
    // looks only at the time of day.
    return sign(toStamp(a).day - toStamp(b).day);
}

int CompareTime(TDateTime a, TDateTime b)
{
    return sign(toStamp(a).msOfDay - toStamp(b).msOfDay);
}

bool SameDateTime(TDateTime a, TDateTime b)
{
    return CompareDateTime(a, b) == 0;
}

bool SameDate(TDateTime a, TDateTime b)
{
    return CompareDate(a, b) == 0;
}

bool SameTime(TDateTime a, TDateTime b)
{
    return CompareTime(a, b) == 0;
}

// ---- Qt values ---------------------------------------------------------------

QDate ToQDate(TDateTime value)
{
    // Julian day numbers make the epoch offset a single addition.
    return QDate::fromJulianDay(toStamp(value).day + kJulianDayOfEpoch);
}

QTime ToQTime(TDateTime value)
{
    // msOfDay is below 86400000, so the cast to int cannot overflow.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(toStamp(value).msOfDay));
}

QDateTime ToQDateTime(TDateTime value)
{
    return QDateTime(ToQDate(value), ToQTime(value));
}

TDateTime FromQDate(const QDate& date)
{
    // An invalid date gives 0, the same value as 1899-12-30 at midnight.
    if (!date.isValid())
        return 0;
    const std::int64_t day = date.toJulianDay() - kJulianDayOfEpoch;
    if (day < kMinDay || day > kMaxDay)
        return 0;
    return static_cast<double>(day);
}

TDateTime FromQTime(const QTime& time)
{
    if (!time.isValid())
        return 0;
    return static_cast<double>(time.msecsSinceStartOfDay()) / static_cast<double>(kMSecsPerDay);
}

TDateTime FromQDateTime(const QDateTime& dateTime)
{
    // The wall-clock fields, not isValid(): a local time that falls into a
    // daylight-saving gap is "invalid" to Qt but still names a moment here.
    const QDate date = dateTime.date();
    if (!date.isValid())
        return 0;
    const std::int64_t day = date.toJulianDay() - kJulianDayOfEpoch;
    if (day < kMinDay || day > kMaxDay)
        return 0;
    const QTime time = dateTime.time();
    // An invalid time counts as midnight; fromDayAndMs applies the pre-epoch sign rule to the
    // time.
    return fromDayAndMs(day, time.isValid() ? time.msecsSinceStartOfDay() : 0);
}

} // namespace plat
