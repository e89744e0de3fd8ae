#pragma once

#include <cstdint>

class QDate;
class QDateTime;
class QTime;

// Date-time values as the original runtime keeps them: a floating day count
// since 1899-12-30, the time of day as the fraction. 0 stands for "no date"
// wherever the program stores dates. A negative value is a day before the
// epoch whose time of day is the fraction of its absolute value, so -1.25 is
// 1899-12-29 06:00 (not 1899-12-28 18:00).
//
// Every routine that splits a value into fields first rounds it to the
// millisecond, so a moment built from sums of fractions (480 / 1440.0 for
// 08:00) never shows as 07:59:59.999, and 23:59:59.9996 belongs to the next
// day.
//
// Invalid arguments to the Encode routines raise EConvertError, as the
// runtime's date and time encoders do. All routines are pure functions and
// may be called from any thread.
namespace plat {

using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerHour = 60;
inline constexpr int SecsPerMin = 60;
inline constexpr int MSecsPerSec = 1000;
inline constexpr int MinsPerDay = HoursPerDay * MinsPerHour;
inline constexpr int SecsPerDay = MinsPerDay * SecsPerMin;
inline constexpr int MSecsPerDay = SecsPerDay * MSecsPerSec;

// Day numbers of DayOfTheWeek (ISO: 1 = Monday ... 7 = Sunday). DayOfWeek
// counts differently: 1 = Sunday ... 7 = Saturday.
inline constexpr int DayMonday = 1;
inline constexpr int DaySaturday = 6;
inline constexpr int DaySunday = 7;

// ---- Encoding and decoding -------------------------------------------------

bool IsLeapYear(int year);
// Days of a month, 28 to 31; 0 when the month is not 1..12.
int DaysInAMonth(int year, int month);
// Days of the month the value lies in.
int DaysInMonth(TDateTime value);

bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int min, int sec, int msec);

// Years 1..9999. The result has no time part.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
// Hours 0..23, minutes and seconds 0..59, milliseconds 0..999.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
TDateTime EncodeTime(int hour, int min, int sec, int msec = 0);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec = 0);

// Joins a date (its whole days) and a time of day (its fraction), minding the
// sign rule for days before the epoch.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

// ---- Parts of a value --------------------------------------------------------

// The day without its time (rounded to the millisecond first, so 23:59:59.9996
// gives the next day).
TDateTime DateOf(TDateTime value);
// The time of day as a fraction in [0, 1).
TDateTime TimeOf(TDateTime value);
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime value);

TDateTime StartOfTheMonth(TDateTime value);
// The last day of the month at 23:59:59.999.
TDateTime EndOfTheMonth(TDateTime value);

// ---- Arithmetic --------------------------------------------------------------

// Moves by whole months; the day is clamped to the target month's length
// (31 January + 1 month = 28/29 February) and the time of day is kept.
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime IncYear(TDateTime value, int years = 1);
TDateTime IncDay(TDateTime value, int days = 1);
TDateTime IncHour(TDateTime value, std::int64_t hours = 1);
TDateTime IncMinute(TDateTime value, std::int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, std::int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, std::int64_t msecs = 1);

// Whole units between two moments, never negative, whatever their order.
// Both moments are rounded to the millisecond before the difference is
// truncated, so 08:00 computed as 480 / 1440.0 is exactly 480 minutes after
// midnight.
int DaysBetween(TDateTime now, TDateTime then);
std::int64_t HoursBetween(TDateTime now, TDateTime then);
std::int64_t MinutesBetween(TDateTime now, TDateTime then);
std::int64_t SecondsBetween(TDateTime now, TDateTime then);
std::int64_t MilliSecondsBetween(TDateTime now, TDateTime then);

// -1, 0 or 1, comparing at millisecond precision (CompareDateTime), the days
// only (CompareDate) or the times of day only (CompareTime).
int CompareDateTime(TDateTime a, TDateTime b);
int CompareDate(TDateTime a, TDateTime b);
int CompareTime(TDateTime a, TDateTime b);
bool SameDateTime(TDateTime a, TDateTime b);
bool SameDate(TDateTime a, TDateTime b);
bool SameTime(TDateTime a, TDateTime b);

// ---- Qt values ---------------------------------------------------------------
// Plain calendar arithmetic: a QDateTime is taken as the wall-clock time it
// shows (date() and time()), no time zone or daylight-saving offset is
// applied either way. The value 0 converts to 1899-12-30 like any other day;
// deciding that 0 means "no date" is the caller's business. An invalid Qt
// date or time converts to 0. ToQDateTime gives a Qt::LocalTime value; where
// that wall time does not exist locally (a daylight-saving gap) Qt reports it
// as not valid, yet its date() and time() keep the fields and FromQDateTime
// reads them back unchanged.

QDate ToQDate(TDateTime value);
QTime ToQTime(TDateTime value);
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDate(const QDate& date);
TDateTime FromQTime(const QTime& time);
TDateTime FromQDateTime(const QDateTime& dateTime);

} // namespace plat
