/*
 * Fills the calendar store from server answers instead of the database, and answers working-day
 * questions on the company calendar. CalendarRead fetches the person table through the GET
 * function it is given, then merges each month of a JSON calendar array into the live store.
 * Months read before a failure stay in the store, and the lists are sorted on exit either way.
 * ReadTimePatterns resets the three time pattern tables and rebuilds them from a start-up answer.
 * GetZenshaKadoPtn underlies IncKadoDays and DecKadoDays, which step over days marked "#".
 */
#include "common/calendar_read.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/calendar_tbl.h"
#include "common/time_pattern.h"
#include "util/orvel_messages.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/text.h"

namespace {

// Unlike the database load, codes here are cut by bytes in the system code page rather than by
// characters.
constexpr int kTantoCDBytes = 10;
constexpr int kTantoGRCDBytes = 6;
// The start-up answer only names patterns 0 to 26; the reset covers one more.
constexpr int kAnswerPatternsReset = 27;

// A code as the system code page stores it: characters it lacks become "?"
// and the cut never splits a double-byte character.
QString StoredCode(const QString& text, int bytes)
{
    return plat::CutToSystemBytes(plat::FromSystemCodePage(plat::ToSystemCodePageLossy(text)), bytes);
}

// Returns its argument so checks can be chained. Any other JSON type throws an EJsonError naming
// what.
const plat::Json& RequireObject(const plat::Json& value, const char* what)
{
    if (!value.is_object())
        throw EJsonError(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    return value;
}

const plat::Json& RequireArray(const plat::Json& value, const char* what)
{
    if (!value.is_array())
        throw EJsonError(QStringLiteral("%1 is not a JSON array").arg(QLatin1String(what)));
    return value;
}

// "cyear" and "cmonth": a number, or a text holding a decimal number, with
// the fraction dropped; anything else is 0 (which no date accepts).
int YearMonthValue(const plat::Json& value)
{
    if (!value.is_number() && !value.is_string())
        return 0;
    double d = 0;
    // Non-finite values and values beyond 1e9 give 0, so the int cast cannot overflow. The text
    // "2024.7" gives 2024, and -3.5 gives -3.
    if (!plat::JsonTryFloat(value, d) || !std::isfinite(d) || std::fabs(d) > 1e9)
        return 0;
    return static_cast<int>(std::trunc(d));
}

// Period values are integers written as numbers or texts; anything else
// (null and the empty text included) is a conversion error.
int PeriodInteger(const plat::Json& period, const char* name)
{
    return plat::StrToInt(plat::JsonText(plat::JsonRequire(period, name)));
}

// The map is built aside and moved in only once every row has parsed. A bad row therefore leaves
// the map CalendarRead just cleared.
void ReadTantoMst(TCalendarTbl& Store, const THVResponseRec& Response)
{
    const plat::Json answer = plat::JsonParse(Response.ResultText);
    const plat::Json& items = RequireArray(plat::JsonRequire(RequireObject(answer, "The person table answer"),
                                                             "items"),
                                           "\"items\"");
    std::vector<TTantoCalMst> map;
    map.reserve(items.size());
    // Element 0 describes the columns' types; the persons follow it.
    for (size_t i = 1; i < items.size(); ++i) {
        const plat::Json& row = RequireObject(items[i], "A person row");
        TTantoCalMst m;
        m.TantoCD = StoredCode(plat::JsonText(plat::JsonRequire(row, "tantocd")), kTantoCDBytes);
        m.TantoGRCD = StoredCode(plat::JsonText(plat::JsonRequire(row, "tantogrcd")), kTantoGRCDBytes);
        map.push_back(std::move(m));
    }
    // The group lookup halves over the map in ordinal order of the person code.
    std::stable_sort(map.begin(), map.end(), [](const TTantoCalMst& a, const TTantoCalMst& b) {
        return plat::CompareStr(a.TantoCD, b.TantoCD) < 0;
    });
    Store.TantoMst = std::move(map);
}

// ZensyaCal is indexed from ZensyaCalStart with day d at k0 + d, where k0 is the rounded day
// offset of the month's first day. A table shorter than the month pads the remaining days with
// spaces: a 28-character table in a 31-day month leaves days 29 to 31 blank.
void WriteCompanyMonth(TCalendarTbl& Store, plat::TDateTime first, int year, int month, const QString& table)
{
    const int k0 = static_cast<int>(std::lround(first - Store.ZensyaCalStart));
    const int days = std::min(plat::DaysInAMonth(year, month), 31);
    for (int d = 1; d <= days; ++d)
        Store.ZensyaCal[static_cast<size_t>(k0 + d)] = d <= table.size() ? table[d - 1] : QChar(' ');
    Store.NoteDirectChange();
}

// Sorts the lists even when a month fails half-way, so that what was read
// stays searchable.
class TSortOnExit
{
public:
    explicit TSortOnExit(TCalendarTbl& store) : FStore(store) {}
    // The destructor also runs while an exception unwinds the loop in CalendarRead.
    ~TSortOnExit() { FStore.SortCalendarLists(); }
    TSortOnExit(const TSortOnExit&) = delete;
    TSortOnExit& operator=(const TSortOnExit&) = delete;

private:
    TCalendarTbl& FStore;
};

// The pattern a key of the start-up answer names: "@" is 0, a key beginning
// with a capital letter 1..26; -1 for every other key.
int AnswerPatternIndex(const QString& key)
{
    if (key == QLatin1String("@"))
        return 0;
    if (!key.isEmpty() && key[0] >= QLatin1Char('A') && key[0] <= QLatin1Char('Z'))
        return key[0].unicode() - 64;
    return -1;
}

// Removes every double quote, not only those at the ends.
QString WithoutQuotes(QString text)
{
    return text.remove(QLatin1Char('"'));
}

void ReadPatternTable(TTimeRecArray& Table, TTimeRecTblCheckKind Kind, const plat::Json& Patterns,
                      const char* what, int DayChgMinute)
{
    RequireObject(Patterns, what);
    for (auto it = Patterns.begin(); it != Patterns.end(); ++it) {
        const int p = AnswerPatternIndex(WithoutQuotes(plat::FromUtf8(it.key())));
        if (p < 0)
            continue;
        TTimeRec& rec = Table[static_cast<size_t>(p)];
        if (Kind == tckKikai && p == 0) {
            // Machine pattern 0 is the whole day whatever the answer says.
            rec.WorkMinutes = 1440;
            continue;
        }
        // A later key naming the same pattern replaces the earlier one.
        TimeRecReset(rec, true);

        const plat::Json& pattern = RequireObject(it.value(), "A time pattern");
        TTimeRecBuilder builder(rec, Kind, DayChgMinute, trrStartUpAnswer);
        builder.Start(WithoutQuotes(plat::JsonText(plat::JsonRequire(pattern, "ptnm"))));
        const plat::Json& tbl = RequireArray(plat::JsonRequire(pattern, "tbl"), "\"tbl\"");
        // At most MaxPeriods periods are read and extra elements are ignored. With fewer elements,
        // the later periods keep the values the reset gave them. Period numbers start at 1.
        const size_t periods = std::min<size_t>(tbl.size(), TTimeRec::MaxPeriods);
        for (size_t j = 0; j < periods; ++j) {
            const plat::Json& period = RequireObject(tbl[j], "A time period");
            const int times = PeriodInteger(period, "times");
            const int timee = PeriodInteger(period, "timee");
            const QString kbn = plat::JsonText(plat::JsonRequire(period, "kbn"));
            const int nouryoku = Kind == tckSiire ? 0 : PeriodInteger(period, "nouryoku");
            builder.AddPeriod(static_cast<int>(j) + 1, times, timee, kbn, nouryoku);
        }
        builder.Finish();
    }
}

} // namespace

void CalendarRead(TCalendarTbl& Store, const plat::Json& CalArray, const THVGetRequestFunc& GetRequest)
{
    if (!GetRequest)
        throw EArgumentException(QStringLiteral("CalendarRead needs the GET primitive"));
    // The array is checked before the person map is cleared, so a wrong type changes nothing.
    RequireArray(CalArray, "\"calendar\"");

    // A status other than 200 leaves the person map empty without raising an error.
    Store.TantoMst.clear();
    const THVResponseRec response = GetRequest(QStringLiteral("/master/tantomst"));
    if (response.StatusCode == 200)
        ReadTantoMst(Store, response);

    {
        TSortOnExit sortAtEnd(Store);
        for (const plat::Json& element : CalArray) {
            const plat::Json& entry = RequireObject(element, "A calendar month");
            const int year = YearMonthValue(plat::JsonRequire(entry, "cyear"));
            const int month = YearMonthValue(plat::JsonRequire(entry, "cmonth"));
            const QString kind = plat::JsonText(plat::JsonRequire(entry, "ckbn"));
            const QString code = plat::JsonText(plat::JsonRequire(entry, "ccd"));
            const QString table = plat::JsonText(plat::JsonRequire(entry, "ctable"));

            const plat::TDateTime first = plat::EncodeDate(year, month, 1);
            // Months whose first day lies outside the company range are skipped. For a range
            // starting 2024-04-15, April 2024 is dropped because 2024-04-01 is before the start.
            if (first < Store.ZensyaCalStart || first > Store.ZensyaCalEnd)
                continue;
            const auto y = static_cast<std::uint16_t>(year);
            const auto m = static_cast<std::uint16_t>(month);

            // Repeated loads (every master answer carries its calendars again)
            // replace the months they repeat instead of appending them twice.
            if (kind == QLatin1String("Z"))
                WriteCompanyMonth(Store, first, year, month, table);
            else if (kind == QLatin1String("P"))
                Store.SetKoteiCal(code, y, m, table, true);
            else if (kind == QLatin1String("T"))
                Store.SetTantoCal(code, y, m, table, true);
            else if (kind == QLatin1String("U"))
                Store.SetTantoGRCal(code, y, m, table, true);
            else if (kind == QLatin1String("K"))
                Store.SetKikaiCal(code, y, m, table, true);
            else if (kind == QLatin1String("G"))
                Store.SetGaicyuCal(code, y, m, table, true);
            else if (kind == QLatin1String("B"))
                Store.SetKouzaCal(code, y, m, table);
            else if (kind == QLatin1String("J"))
                Store.SetJiguCal(code, y, m, table);
        }
    }
    // The flag is cleared only when every entry was read; an exception leaves it as the setters
    // left it.
    Store.ChangeFlag = false;
}

// The person table is reset whole, but the machine and outsource tables only for patterns 0 to 27.
// The three sections are then read in order, so a failure in "kikai" leaves "tanto" already read.
void ReadTimePatterns(TCalendarTbl& Store, const plat::Json& Answer, plat::TDateTime DayChgTime)
{
    const int k = DayChgMinuteOf(DayChgTime);

    for (TTimeRec& rec : Store.TTimeRecTbl)
        TimeRecReset(rec, true);
    for (int p = 0; p <= kAnswerPatternsReset; ++p) {
        TimeRecReset(Store.KTimeRecTbl[static_cast<size_t>(p)], true);
        TimeRecReset(Store.GTimeRecTbl[static_cast<size_t>(p)], true);
    }
    TimeRecWholeDay(Store.KTimeRecTbl[0], k);

    ReadPatternTable(Store.TTimeRecTbl, tckTanto, plat::JsonRequire(Answer, "tanto"), "\"tanto\"", k);
    ReadPatternTable(Store.KTimeRecTbl, tckKikai, plat::JsonRequire(Answer, "kikai"), "\"kikai\"", k);
    ReadPatternTable(Store.GTimeRecTbl, tckSiire, plat::JsonRequire(Answer, "gaicyu"), "\"gaicyu\"", k);
}

int GetZenshaKadoPtn(const TCalendarTbl& Store, plat::TDateTime KadoYMD)
{
    int y = 0, m = 0, d = 0;
    plat::DecodeDate(KadoYMD, y, m, d);
    const QString cal = Store.GetCal(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m));
    // A day beyond the month's text reads as a space. "#" marks a day off and gives -1; every
    // other character goes through PTCDToInt.
    const QChar c = d >= 1 && d <= cal.size() ? cal[d - 1] : QChar(' ');
    if (c == QLatin1Char('#'))
        return -1;
    return TCalendarTbl::PTCDToInt(c);
}

// Counting includes StartYMD itself, and the result is the day after the Days-th working day. For
// Days 2, a working start and a working next day return the day after that. Days of 0 or less
// return StartYMD unchanged, time part included.
plat::TDateTime IncKadoDays(const TCalendarTbl& Store, plat::TDateTime StartYMD, int Days)
{
    int n = 0;
    plat::TDateTime d = StartYMD;
    while (n < Days) {
        if (GetZenshaKadoPtn(Store, d) != -1)
            ++n;
        d = plat::DateOf(d) + 1;
    }
    return d;
}

// Mirrors IncKadoDays backwards and returns the day before the Days-th working day.
plat::TDateTime DecKadoDays(const TCalendarTbl& Store, plat::TDateTime StartYMD, int Days)
{
    int n = 0;
    plat::TDateTime d = StartYMD;
    while (n < Days) {
        if (GetZenshaKadoPtn(Store, d) != -1)
            ++n;
        d = plat::DateOf(d) - 1;
    }
    return d;
}

bool ErrorCheckCalDate(plat::TDateTime Date, plat::TDateTime CalEndDate, QString& ErrMsg)
{
    // A date equal to the end date passes. ErrMsg is written only when the check fails, with "3"
    // and the year caption as the message argument.
    if (Date <= CalEndDate)
        return false;
    ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_ERRORHIDUKEHANI"),
                                    QStringLiteral("3") + gloOrvelLib_GetCaption(QStringLiteral("YEAR")));
    return true;
}

bool ErrorCheckCalDate(plat::TDateTime Date, plat::TDateTime CalEndDate)
{
    // For callers that need only the result; the message is dropped.
    QString discarded;
    return ErrorCheckCalDate(Date, CalEndDate, discarded);
}
