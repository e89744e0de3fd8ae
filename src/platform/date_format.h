#pragma once

#include <QString>

#include <string>

#include "platform/datetime.h"
#include "platform/format_settings.h"

// Date-time texts as the original runtime writes and reads them. Every routine
// takes its separators and layouts from a TFormatSettings, by default the
// process-wide one as it stands at the moment of the call.
namespace plat {

// ---- Formatting ----------------------------------------------------------------
//
// Pattern letters (case-insensitive):
//   y, yy          two-digit year; yyy or longer: four-digit year
//   m, mm          month (mm zero-padded); mmm / mmmm short / long English month
//                  name. Directly after an hour token (h or hh, separators and
//                  literals in between do not count) m and mm mean minutes.
//   d, dd          day; ddd / dddd short / long English day name;
//                  ddddd the short date format, dddddd the long date format
//   h, hh          hour (0-23, or 1-12 when the pattern holds am/pm, a/p or ampm)
//   n, nn          minutes;  s, ss  seconds
//   z, zz          milliseconds unpadded; zzz or longer: three digits
//   am/pm, a/p     the 12-hour marker in the letter case written in the pattern;
//   ampm           TimeAMString / TimePMString of the settings
//   c              the short date format, then a blank and the long time format
//                  unless the time of day is 00:00:00.000
//   t, tt          the short / long time format
//   /              the settings' DateSeparator;  :  the settings' TimeSeparator
//   '...' "..."    copied without the quotes
//   anything else  copied as it stands
// An empty pattern means "c".
QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& settings = FormatSettings());

// Appends the UTF-8 text that FormatDateTime gives for "YYYY-MM-DD HH:NN:SS"
// (or "YYYY-MM-DD HH:NN" with NoSeconds) to out, without reading a pattern:
// the form every date of a body sent to the server takes, written for
// thousands of records at a time.
void AppendIsoDateTime(std::string& out, TDateTime value, bool NoSeconds,
                       const TFormatSettings& settings = FormatSettings());

// The value with the short date format, with the long time format, and with
// "c" (the date, plus the time when it is not midnight).
QString DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
QString TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
QString DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// ---- Reading -------------------------------------------------------------------
//
// A date text is two or three numbers joined by the settings' DateSeparator
// (blanks around the numbers are allowed; no other separator is accepted, so
// with "/" configured the text 2024-11-21 is not a date). The order of year,
// month and day follows the order of the letters y, m and d in the settings'
// ShortDateFormat. With two numbers the year is the current year of the clock
// (clock.h) and the two are month and day in the format's order. Numbers have
// at most four digits. A year written with one or two digits is widened by the
// century window: with TwoDigitYearCenturyWindow w and current year c, the
// year lands in the century that puts it at or after c - w (w = 0 puts it in
// the current century).
//
// A time text is hour, TimeSeparator, minutes, optionally TimeSeparator and
// seconds, optionally the DecimalSeparator and up to three digits of a second's
// fraction (".5" is 500 ms); an AM/PM marker (the settings' TimeAMString /
// TimePMString, or "AM"/"PM", any letter case) may stand before or after it,
// and then the hour alone is enough and must be 1..12.
//
// A date-time text is a date, optionally followed by blanks and a time; a
// time alone is read as a time on day 0. Leading and trailing blanks are
// ignored everywhere; any other leftover text makes the text unreadable.
//
// The Try forms never raise and leave value untouched on failure. The plain
// forms raise EConvertError with the runtime's message
// ("'<text>' is not a valid date" / "... time" / "... date and time").
bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& settings = FormatSettings());

TDateTime StrToDate(const QString& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(const QString& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings = FormatSettings());

// The value read, or def when the text is not readable.
TDateTime StrToDateDef(const QString& text, TDateTime def, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTimeDef(const QString& text, TDateTime def, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTimeDef(const QString& text, TDateTime def, const TFormatSettings& settings = FormatSettings());

} // namespace plat
