/*
 * Turns TDateTime values into text by pattern and reads dates and times back from text, both
 * driven by the layouts and separators of TFormatSettings. TFormatter splits the value into its
 * parts once, then walks a pattern token by token. A run of the same letter in any case is one
 * token, and the tokens c, t, ddddd and dddddd expand other layouts of the settings, nested at
 * most kMaxNesting deep. TScanner reads text left to right through a shared position: Date takes
 * two or three numbers in the order of ShortDateFormat, and Time takes hours, minutes, seconds and
 * a fraction with an optional AM/PM marker. AppendIsoDateTime writes a fixed year-month-day layout
 * into a byte string.
 */
#include "platform/date_format.h"

#include <array>
#include <charconv>

#include "platform/clock.h"
#include "platform/exception.h"

namespace plat {

namespace {

// ---- Formatting ----------------------------------------------------------------

constexpr std::array<const char*, 12> kShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Month names are indexed by month - 1 and day names by dayOfWeek - 1, so a day of week of 1 picks
// Sunday.
constexpr std::array<const char*, 12> kLongMonthNames = {"January", "February", "March",     "April",
                                                         "May",     "June",     "July",      "August",
                                                         "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// Nested layouts (c, t, ddddd ...) may refer to further layouts; like the
// runtime, stop after two levels so that a layout naming itself cannot loop.
constexpr int kMaxNesting = 2;

// The fields of one TDateTime as DecodeDateTime and DayOfWeek give them, read by every token of a
// pattern.
struct TParts
{
    int year = 0, month = 0, day = 0;
    int hour = 0, min = 0, sec = 0, msec = 0;
    int dayOfWeek = 1;
};

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Only a to z are folded; every other character comes back unchanged.
char16_t upper(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - (u'a' - u'A')) : u;
}

// An empty marker never matches, so an empty TimeAMString or TimePMString in the settings does not
// match at every position.
bool startsWithNoCase(const QString& text, qsizetype pos, QStringView what)
{
    return !what.isEmpty() && QStringView(text).mid(pos).startsWith(what, Qt::CaseInsensitive);
}

// A number longer than digits keeps all its digits: year 12345 padded to four stays "12345".
void appendNumber(QString& out, int value, int digits)
{
    out += QString::number(value).rightJustified(digits, u'0');
}

// True when the pattern holds a 12-hour marker outside quoted text, which
// switches every hour of the pattern to the 12-hour clock.
bool hasAmPm(const QString& format)
{
    // An unterminated quote ends the search, since the rest of the pattern is literal text and
    // holds no marker.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = format.indexOf(c, i + 1);
            if (end < 0)
                return false;
            i = end;
            continue;
        }
        if (startsWithNoCase(format, i, u"am/pm") || startsWithNoCase(format, i, u"a/p")
            || startsWithNoCase(format, i, u"ampm"))
            return true;
    }
    return false;
}

class TFormatter
{
public:
    TFormatter(TDateTime value, const TFormatSettings& settings) : FSettings(settings)
    {
        DecodeDateTime(value, FParts.year, FParts.month, FParts.day, FParts.hour, FParts.min, FParts.sec,
                       FParts.msec);
        FParts.dayOfWeek = DayOfWeek(value);
    }

    void Append(QString& out, const QString& format, int level)
    {
        // Decided once per layout: a nested layout decides for itself, so a marker inside
        // LongTimeFormat does not switch hours written by the outer pattern.
        const bool twelveHour = hasAmPm(format);
        char16_t lastToken = 0;
        qsizetype i = 0;
        const qsizetype n = format.size();
        while (i < n) {
            const QChar c = format[i];
            if (!isAsciiLetter(c)) {
                i = AppendOther(out, format, i);
                continue;
            }
            // An M run right after an H run means minutes. In "hh:mm" the colon is no letter and
            // leaves lastToken at H, so mm becomes N; in "dd/mm" it stays the month.
            char16_t token = upper(c);
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
            // The run counts following letters equal to the first one ignoring case, so "Yy" is
            // one token of length two.
            qsizetype count = 1;
            while (i + count < n && upper(format[i + count]) == upper(c))
                ++count;
            switch (token) {
            case u'Y':
                // Two letters or fewer give the year modulo 100 (2024 gives "24"); any longer run
                // gives at least four digits.
                if (count <= 2)
                    appendNumber(out, FParts.year % 100, 2);
                else
                    appendNumber(out, FParts.year, 4);
                break;
            case u'M':
                // m and mm pad to one or two digits, mmm gives the short name, and four or more
                // give the long one.
                if (count <= 2)
                    appendNumber(out, FParts.month, static_cast<int>(count));
                else if (count == 3)
                    out += QLatin1String(kShortMonthNames[FParts.month - 1]);
                else
                    out += QLatin1String(kLongMonthNames[FParts.month - 1]);
                break;
            case u'D':
                // Five d's expand ShortDateFormat; six or more expand LongDateFormat.
                if (count <= 2)
                    appendNumber(out, FParts.day, static_cast<int>(count));
                else if (count == 3)
                    out += QLatin1String(kShortDayNames[FParts.dayOfWeek - 1]);
                else if (count == 4)
                    out += QLatin1String(kLongDayNames[FParts.dayOfWeek - 1]);
                else
                    Nested(out, count == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat, level);
                break;
            case u'H': {
                int hour = FParts.hour;
                // The 12-hour clock maps 0 and 12 to 12, and 13 to 1.
                if (twelveHour) {
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                appendNumber(out, hour, count == 1 ? 1 : 2);
                break;
            }
            case u'N':
                appendNumber(out, FParts.min, count == 1 ? 1 : 2);
                break;
            case u'S':
                appendNumber(out, FParts.sec, count == 1 ? 1 : 2);
                break;
            case u'Z':
                // z and zz write milliseconds unpadded, and three or more pad to three digits: 5
                // ms is "5" or "005".
                appendNumber(out, FParts.msec, count < 3 ? 1 : 3);
                break;
            case u'T':
                Nested(out, count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, level);
                break;
            case u'C':
                Nested(out, FSettings.ShortDateFormat, level);
                // The time follows the date only when some part of it is non-zero, so a value at
                // midnight prints as its date alone.
                if (FParts.hour != 0 || FParts.min != 0 || FParts.sec != 0 || FParts.msec != 0) {
                    out += u' ';
                    Nested(out, FSettings.LongTimeFormat, level);
                }
                break;
            case u'A':
                // The run count is replaced by what AppendAmPm took: in "am/pm" the a-run is one
                // letter long, but the marker spans five characters.
                count = AppendAmPm(out, format, i);
                break;
            default:
                // Any other letter run is copied as it stands.
                out += format.mid(i, count);
                break;
            }
            i += count;
        }
    }

private:
    void Nested(QString& out, const QString& format, int level)
    {
        // Level 0 is the given pattern; layouts expand at levels 1 and 2, and a layout named at
        // level 2 writes nothing.
        if (level < kMaxNesting)
            Append(out, format, level + 1);
    }

    // Separators, quoted literals and any other character; returns the
    // position after what was consumed.
    qsizetype AppendOther(QString& out, const QString& format, qsizetype i)
    {
        const QChar c = format[i];
        // A null separator in the settings writes nothing for its placeholder.
        if (c == u'/') {
            if (!FSettings.DateSeparator.isNull())
                out += FSettings.DateSeparator;
            return i + 1;
        }
        if (c == u':') {
            if (!FSettings.TimeSeparator.isNull())
                out += FSettings.TimeSeparator;
            return i + 1;
        }
        if (c == u'\'' || c == u'"') {
            // An unterminated quote takes the rest of the pattern as literal text; end + 1 then
            // lies past the end and stops the caller's loop.
            qsizetype end = format.indexOf(c, i + 1);
            if (end < 0)
                end = format.size();
            out += QStringView(format).mid(i + 1, end - i - 1);
            return end + 1;
        }
        out += c;
        return i + 1;
    }

    // The 12-hour markers; returns how many pattern characters they took. An
    // "a" that starts none of them is copied as it stands.
    qsizetype AppendAmPm(QString& out, const QString& format, qsizetype i)
    {
        const bool pm = FParts.hour >= 12;
        // am/pm and a/p copy the pattern's own letters, keeping their case: "AM/PM" at 14:00
        // writes "PM", and "a/p" at 9:00 writes "a". Only ampm writes the settings' strings.
        if (startsWithNoCase(format, i, u"am/pm")) {
            out += format.mid(pm ? i + 3 : i, 2);
            return 5;
        }
        if (startsWithNoCase(format, i, u"a/p")) {
            out += format[pm ? i + 2 : i];
            return 3;
        }
        if (startsWithNoCase(format, i, u"ampm")) {
            out += pm ? FSettings.TimePMString : FSettings.TimeAMString;
            return 4;
        }
        out += format[i];
        return 1;
    }

    const TFormatSettings& FSettings;
    TParts FParts;
};

// ---- Reading -------------------------------------------------------------------

enum class TDatePart { Year, Month, Day };

// The order of year, month and day in a date layout: the order in which their
// letters first appear, quoted text skipped; a part the layout lacks is put
// after the others in year, month, day order.
std::array<TDatePart, 3> dateOrder(const QString& format)
{
    // Example: "yyyy/mm/dd" gives year, month, day; "dd.mm.yy" gives day, month, year; "mmm d"
    // lacks a year and gives month, day, year.
    std::array<TDatePart, 3> order{};
    int found = 0;
    bool seen[3] = {false, false, false};
    auto add = [&](TDatePart part) {
        const int k = static_cast<int>(part);
        if (!seen[k]) {
            seen[k] = true;
            order[found++] = part;
        }
    };
    // Letters are folded so any case counts, and the scan stops once all three parts are seen.
    for (qsizetype i = 0; i < format.size() && found < 3; ++i) {
        const QChar c = format[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = format.indexOf(c, i + 1);
            if (end < 0)
                break;
            i = end;
            continue;
        }
        switch (upper(c)) {
        case u'Y':
            add(TDatePart::Year);
            break;
        case u'M':
            add(TDatePart::Month);
            break;
        case u'D':
            add(TDatePart::Day);
            break;
        default:
            break;
        }
    }
    // These calls append the parts the layout lacked; parts already seen are skipped.
    add(TDatePart::Year);
    add(TDatePart::Month);
    add(TDatePart::Day);
    return order;
}

// Pos is the shared read position. Number, Char, AmPm and Time leave it where they found it when
// they fail, blanks included; Date does not restore it.
class TScanner
{
public:
    TScanner(const QString& text, const TFormatSettings& settings) : FText(text), FSettings(settings) {}

    qsizetype Pos = 0;

    // Only U+0020 counts as a blank.
    void SkipBlanks()
    {
        while (Pos < FText.size() && FText[Pos] == u' ')
            ++Pos;
    }

    // Trailing blanks are consumed, so text may end with blanks after its last part.
    bool AtEnd()
    {
        SkipBlanks();
        return Pos >= FText.size();
    }

    // Up to four digits after optional blanks.
    bool Number(int& value, int& length)
    {
        // A run of five or more digits fails as a whole rather than being split, so "12345" is
        // never read as 1234 and 5, and the value stays below 10000.
        const qsizetype save = Pos;
        SkipBlanks();
        const qsizetype start = Pos;
        int v = 0;
        while (Pos < FText.size() && FText[Pos] >= u'0' && FText[Pos] <= u'9') {
            v = v * 10 + (FText[Pos].unicode() - u'0');
            ++Pos;
            if (Pos - start > 4) {
                Pos = save;
                return false;
            }
        }
        if (Pos == start) {
            Pos = save;
            return false;
        }
        value = v;
        length = static_cast<int>(Pos - start);
        return true;
    }

    // The character after optional blanks; a blank separator needs at least
    // one blank. The position stays where it was when the character is not
    // there.
    bool Char(QChar ch)
    {
        // A null separator never matches, so any part that needs one cannot be read.
        if (ch.isNull())
            return false;
        const qsizetype save = Pos;
        SkipBlanks();
        // So "1 2 2024" reads with a blank date separator.
        if (ch == u' ') {
            if (Pos > save)
                return true;
        } else if (Pos < FText.size() && FText[Pos] == ch) {
            ++Pos;
            return true;
        }
        Pos = save;
        return false;
    }

    bool Date(TDateTime& value)
    {
        int n[3] = {0, 0, 0};
        int len[3] = {0, 0, 0};
        // The first two numbers and the separator between them are required; a third number is
        // read only when a second separator follows.
        if (!Number(n[0], len[0]) || !Char(FSettings.DateSeparator) || !Number(n[1], len[1]))
            return false;
        int count = 2;
        if (Char(FSettings.DateSeparator)) {
            if (!Number(n[2], len[2]))
                return false;
            count = 3;
        }

        // The clock is read only for a text without its year or with a
        // short one: a full date needs no clock.
        const auto currentYear = [] { return YearOf(Now()); };
        int year = 0;
        bool yearGiven = false;
        int yearLength = 4;
        int month = 0;
        int day = 0;
        // Numbers are assigned in the order of ShortDateFormat, and with two numbers the year is
        // skipped and takes the current one. With "yyyy/mm/dd", "3/4" gives month 3, day 4 of this
        // year, and "24/3/4" gives a two-digit year that WidenYear widens.
        const std::array<TDatePart, 3> order = dateOrder(FSettings.ShortDateFormat);
        int k = 0;
        for (const TDatePart part : order) {
            if (part == TDatePart::Year && count == 2)
                continue;
            switch (part) {
            case TDatePart::Year:
                year = n[k];
                yearLength = len[k];
                yearGiven = true;
                break;
            case TDatePart::Month:
                month = n[k];
                break;
            case TDatePart::Day:
                day = n[k];
                break;
            }
            ++k;
        }
        // A year written with one or two digits is widened around the current year; three or four
        // digits stand as written.
        if (!yearGiven)
            year = currentYear();
        else if (yearLength <= 2)
            year = WidenYear(year, currentYear());
        // The date stands only when TryEncodeDate accepts the three parts.
        return TryEncodeDate(year, month, day, value);
    }

    bool Time(TDateTime& value)
    {
        const qsizetype save = Pos;
        // A marker may stand before the hour ("PM 5:30") as well as after it; the second AmPm call
        // looks after the number only when none came first.
        int amPm = AmPm();
        int hour = 0, min = 0, sec = 0, msec = 0;
        int length = 0;
        bool haveMinutes = false;
        if (!Number(hour, length)) {
            Pos = save;
            return false;
        }
        if (Char(FSettings.TimeSeparator)) {
            if (!Number(min, length)) {
                Pos = save;
                return false;
            }
            haveMinutes = true;
            if (Char(FSettings.TimeSeparator)) {
                if (!Number(sec, length)) {
                    Pos = save;
                    return false;
                }
                // A fraction is read only after the seconds, and its digits must follow the
                // separator with no blanks between.
                if (Char(FSettings.DecimalSeparator) && !Fraction(msec)) {
                    Pos = save;
                    return false;
                }
            }
        }
        if (amPm < 0)
            amPm = AmPm();
        // With a marker, hours above 12 fail, and 12 counts as 0 before PM adds 12: "12 AM" is 0,
        // "12 PM" is 12, "5 PM" is 17. Without a marker, an hour alone is not a time.
        if (amPm >= 0) {
            if (hour > 12) {
                Pos = save;
                return false;
            }
            if (hour == 12)
                hour = 0;
            hour += amPm * 12;
        } else if (!haveMinutes) {
            Pos = save;
            return false;
        }
        // Ranges are left to TryEncodeTime; its failure restores Pos like the other failures.
        if (!TryEncodeTime(hour, min, sec, msec, value)) {
            Pos = save;
            return false;
        }
        return true;
    }

private:
    // A second's fraction right after the decimal separator: one to three
    // digits, read as tenths, hundredths or thousandths.
    bool Fraction(int& msec)
    {
        // Short fractions are scaled up to thousandths: "5" is 500 ms, "05" is 50 and "123" is
        // 123; four digits fail.
        int digits = 0;
        int v = 0;
        while (Pos < FText.size() && FText[Pos] >= u'0' && FText[Pos] <= u'9') {
            if (++digits > 3)
                return false;
            v = v * 10 + (FText[Pos].unicode() - u'0');
            ++Pos;
        }
        if (digits == 0)
            return false;
        while (digits++ < 3)
            v *= 10;
        msec = v;
        return true;
    }

    // 0 for AM, 1 for PM, -1 when neither marker stands at the position.
    int AmPm()
    {
        const qsizetype save = Pos;
        SkipBlanks();
        // The settings' strings are tried before the English ones, all ignoring case; an empty
        // settings string is skipped by startsWithNoCase.
        const std::array<std::pair<QString, int>, 4> markers = {
            std::pair<QString, int>{FSettings.TimeAMString, 0}, std::pair<QString, int>{FSettings.TimePMString, 1},
            std::pair<QString, int>{QStringLiteral("AM"), 0}, std::pair<QString, int>{QStringLiteral("PM"), 1}};
        for (const auto& [marker, kind] : markers) {
            if (startsWithNoCase(FText, Pos, marker)) {
                Pos += marker.size();
                return kind;
            }
        }
        Pos = save;
        return -1;
    }

    int WidenYear(int year, int currentYear) const
    {
        // Example: a window of 50 in 2024 gives base 1974, so 30 becomes 1930, which is below the
        // base, and then 2030; 80 becomes 1980. A window of 0 puts every year in the current
        // century.
        const int window = FSettings.TwoDigitYearCenturyWindow;
        const int base = currentYear - window;
        year += base / 100 * 100;
        if (window > 0 && year < base)
            year += 100;
        return year;
    }

    const QString& FText;
    const TFormatSettings& FSettings;
};

[[noreturn]] void raiseConvert(const char* what, const QString& text)
{
    // Raises EConvertError with a message such as "'31/2' is not a valid date".
    throw EConvertError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

} // namespace

// ---- Formatting ----------------------------------------------------------------

QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& settings)
{
    QString out;
    // An empty pattern means c: the short date and, when the time is not midnight, the long time.
    TFormatter(value, settings).Append(out, format.isEmpty() ? QStringLiteral("c") : format, 0);
    return out;
}

namespace {

// As appendNumber: the decimal text, '0's before it up to `digits`
// characters (a minus sign counts among them).
void appendPadded(std::string& out, int value, int digits)
{
    char text[16];
    // to_chars writes at most 11 characters for an int, so 16 is enough.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    const int length = static_cast<int>(end - text);
    if (length < digits)
        out.append(static_cast<std::size_t>(digits - length), '0');
    out.append(text, end);
}

void appendSeparator(std::string& out, QChar separator)
{
    if (separator.isNull())
        return;
    // ASCII separators go in as one byte; others are appended in UTF-8 through toStdString.
    if (separator.unicode() < 0x80) {
        out.push_back(static_cast<char>(separator.unicode()));
        return;
    }
    out += QString(separator).toStdString();
}

} // namespace

void AppendIsoDateTime(std::string& out, TDateTime value, bool NoSeconds, const TFormatSettings& settings)
{
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    DecodeDateTime(value, year, month, day, hour, min, sec, msec);
    appendPadded(out, year, 4);
    out.push_back('-');
    appendPadded(out, month, 2);
    out.push_back('-');
    appendPadded(out, day, 2);
    out.push_back(' ');
    appendPadded(out, hour, 2);
    appendSeparator(out, settings.TimeSeparator);
    appendPadded(out, min, 2);
    if (!NoSeconds) {
        appendSeparator(out, settings.TimeSeparator);
        appendPadded(out, sec, 2);
    }
}

QString DateToStr(TDateTime value, const TFormatSettings& settings)
{
    // DateToStr uses ShortDateFormat, TimeToStr uses LongTimeFormat, and DateTimeToStr uses the c
    // token.
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

QString TimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(settings.LongTimeFormat, value, settings);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

// ---- Reading -------------------------------------------------------------------

bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& settings)
{
    TScanner scanner(text, settings);
    // value is written only when the whole text, blanks aside, was read as a date.
    TDateTime date = 0;
    if (!scanner.Date(date) || !scanner.AtEnd())
        return false;
    value = date;
    return true;
}

bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& settings)
{
    TScanner scanner(text, settings);
    TDateTime time = 0;
    if (!scanner.Time(time) || !scanner.AtEnd())
        return false;
    value = time;
    return true;
}

bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& settings)
{
    TScanner scanner(text, settings);
    TDateTime date = 0;
    // A date may be followed by a time. When no date can be read, the whole text is read as a time
    // alone; a date followed by anything that is not a time fails.
    if (scanner.Date(date)) {
        if (scanner.AtEnd()) {
            value = date;
            return true;
        }
        TDateTime time = 0;
        if (!scanner.Time(time) || !scanner.AtEnd())
            return false;
        value = ComposeDateTime(date, time);
        return true;
    }
    return TryStrToTime(text, value, settings);
}

TDateTime StrToDate(const QString& text, const TFormatSettings& settings)
{
    TDateTime value = 0;
    if (!TryStrToDate(text, value, settings))
        raiseConvert("date", text);
    return value;
}

TDateTime StrToTime(const QString& text, const TFormatSettings& settings)
{
    TDateTime value = 0;
    if (!TryStrToTime(text, value, settings))
        raiseConvert("time", text);
    return value;
}

TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value, settings))
        raiseConvert("date and time", text);
    return value;
}

TDateTime StrToDateDef(const QString& text, TDateTime def, const TFormatSettings& settings)
{
    // Each Def variant answers def whenever the Try reading fails.
    TDateTime value = def;
    return TryStrToDate(text, value, settings) ? value : def;
}

TDateTime StrToTimeDef(const QString& text, TDateTime def, const TFormatSettings& settings)
{
    TDateTime value = def;
    return TryStrToTime(text, value, settings) ? value : def;
}

TDateTime StrToDateTimeDef(const QString& text, TDateTime def, const TFormatSettings& settings)
{
    TDateTime value = def;
    return TryStrToDateTime(text, value, settings) ? value : def;
}

} // namespace plat
