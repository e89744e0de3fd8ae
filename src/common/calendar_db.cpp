/*
 * Loads the calendar store and its time pattern tables from the database, and saves both to the
 * server as JSON. CalendarDBRead fills a separate fresh store from the person table and the
 * calendar table, then swaps its calendars into this one. A query that throws before the swap
 * therefore leaves the current calendars as they were. TimeTblRead works the same way: it builds
 * three pattern tables locally and assigns them together at the end. CalendarSave and TimeTblSave
 * each collect rows into a JSON array and post it through PostAndReport, which shows any failure
 * itself and returns false.
 */
#include "common/calendar_tbl.h"

#include <algorithm>
#include <utility>

#include "component/hv_query.h"
#include "component/hv_request.h"
#include "component/hv_session.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_messages.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/json.h"
#include "platform/text.h"

// The calendar store's own database load and its save to the server.

namespace {

// Person codes are cut to this many characters when loaded, and group codes to kTantoGRCDLength
// characters.
constexpr int kTantoCDLength = 10;
constexpr int kTantoGRCDLength = 6;

// Throws rather than return null so callers can hold a reference; PostAndReport catches the
// exception and shows its message.
IHVSession& Session()
{
    IHVSession* session = HVSession();
    if (!session)
        throw Exception(QStringLiteral("No session to reach the server with"));
    return *session;
}

// A float member is truncated toward zero, so 12.9 gives 12. A missing or non-numeric member gives
// 0. Integers beyond the int range are clamped, so 3000000000 becomes 2147483647 and the lower
// bound is -2147483647.
int MemberInt(const plat::Json& row, const char* name)
{
    const plat::Json* v = plat::JsonMember(row, name);
    std::int64_t i = 0;
    if (!v || !plat::JsonTryInteger(*v, i)) {
        double d = 0;
        if (!v || !plat::JsonTryFloat(*v, d))
            return 0;
        i = static_cast<std::int64_t>(d);
    }
    return static_cast<int>(std::clamp<std::int64_t>(i, -2147483647, 2147483647));
}

// A null or missing member gives an empty QString instead of a text.
QString MemberText(const plat::Json& row, const char* name)
{
    const plat::Json* v = plat::JsonMember(row, name);
    return plat::JsonIsNullOrMissing(v) ? QString() : plat::JsonText(*v);
}

// Posts Body to RestURL + "/api" + RestURL2 + Path and shows what went
// wrong; true only for a stored answer.
bool PostAndReport(const QString& Path, const plat::Json& Body)
{
    try {
        IHVSession& session = Session();
        const QString url = session.RestURL() + QStringLiteral("/api") + session.RestURL2() + Path;
        const THVResponseRec rec =
            SendPostRequest(session.MainWindowHandle(), session.IdHTTP(), url, plat::JsonDumpText(Body));
        if (rec.StatusCode == 200 && !rec.RaiseException)
            return true;
        // A status other than 200 means the server did answer, so its text is shown as an HTML
        // error page.
        if (rec.StatusCode != 200)
            gloOrvelLib_ShowErrorHtml(rec.ResultText);
        else
            // No answer came (connection, certificate, time-out).
            gloOrvelLib_MessageDlg(rec.ResultText, mtError, {mbOK}, 0);
    } catch (const Exception& e) {
        gloOrvelLib_MessageDlg(e.Message(), mtError, {mbOK}, 0);
    }
    return false;
}

// Builds one calendar row whose keys match the CALENDAR columns the load selects. Year and month
// go out as numbers, while code and table go through StrToJson.
plat::Json CalendarObject(const char* kind, const QString& code, int year, int month, const QString& table)
{
    plat::Json o = plat::Json::object();
    o["ckbn"] = kind;
    o["ccd"] = gloOrvelLib_StrToJson(code);
    o["cyear"] = year;
    o["cmonth"] = month;
    o["ctable"] = gloOrvelLib_StrToJson(table);
    return o;
}

// The pattern a PTCD names: "@" is 0, otherwise the day code of its first
// character; -1 for an empty code.
int PatternIndexOf(const QString& ptcd)
{
    if (ptcd.isEmpty())
        return -1;
    if (ptcd == QLatin1String("@"))
        return 0;
    // The clamp keeps any first character inside the pattern tables: a day code past the last
    // pattern maps to the last one.
    return std::clamp(TCalendarTbl::PTCDToInt(ptcd[0]), 0, TimeRecPatternCount - 1);
}

} // namespace

// ---- Load ------------------------------------------------------------------------------

void TCalendarTbl::CalendarRead()
{
    // Delegates to the database load.
    CalendarDBRead();
}

// Exchanges the company calendar range and days, the person map, and the records, count, max and
// ordered flag of each of the seven lists. CalendarPTN, CalendarKPTN, EditingFlg and ChangeFlag
// stay with their own stores.
void TCalendarTbl::SwapCalendars(TCalendarTbl& Other)
{
    std::swap(ZensyaCalStart, Other.ZensyaCalStart);
    std::swap(ZensyaCalEnd, Other.ZensyaCalEnd);
    ZensyaCal.swap(Other.ZensyaCal);
    TantoMst.swap(Other.TantoMst);
    for (TListKind k : {lkTanto, lkTantoGR, lkKotei, lkKikai, lkGaicyu, lkJigu, lkKouza}) {
        TListRef mine = List(k);
        TListRef theirs = Other.List(k);
        mine.Rec.swap(theirs.Rec);
        std::swap(mine.Count, theirs.Count);
        std::swap(mine.Max, theirs.Max);
        std::swap(mine.Ordered, theirs.Ordered);
    }
}

void TCalendarTbl::CalendarDBRead()
{
    // The fresh store keys its months the way this one does and sorts only
    // at the end; it has no change handler, so the load fires no events.
    TCalendarTbl fresh;
    fresh.CalendarPTN = CalendarPTN;
    fresh.CalendarKPTN = CalendarKPTN;
    fresh.EditingFlg = false;

    // The load covers a ten-year window starting at this year.
    const int calStart = HVSetUp().CalStart;
    fresh.PrepareLoad(calStart);

    {
        THVQuery q;
        q.SQL().Add(QStringLiteral("SELECT TANTOCD, TANTOGRCD FROM TANTOMST"));
        q.SQL().Add(QStringLiteral("ORDER BY TANTOCD"));
        q.Open();
        q.AllNext([&](const plat::Json& row) {
            TTantoCalMst m;
            // Codes longer than the fixed lengths are cut, so that lookups compare the same widths
            // the store keeps.
            m.TantoCD = MemberText(row, "tantocd").left(kTantoCDLength);
            m.TantoGRCD = MemberText(row, "tantogrcd").left(kTantoGRCDLength);
            fresh.TantoMst.push_back(std::move(m));
            return true;
        });
        // The group lookup halves in ordinal order, which a database
        // collation need not give.
        std::stable_sort(fresh.TantoMst.begin(), fresh.TantoMst.end(),
                         [](const TTantoCalMst& a, const TTantoCalMst& b) {
                             return plat::CompareStr(a.TantoCD, b.TantoCD) < 0;
                         });
    }

    {
        THVQuery q;
        q.SQL().Add(QStringLiteral("SELECT CKBN, CCD, CYEAR, CMONTH, CTABLE"));
        q.SQL().Add(QStringLiteral("  FROM CALENDAR"));
        q.SQL().Add(QStringLiteral(" WHERE CYEAR BETWEEN :YEARS AND :YEARE"));
        // Rows arrive grouped by kind, then code, year and month.
        q.SQL().Add(QStringLiteral(" ORDER BY CKBN DESC, CCD, CYEAR, CMONTH"));
        q.ParamByName(QStringLiteral("YEARS"))->SetAsInteger(calStart);
        // The window is inclusive: a start of 2020 loads the years 2020 to 2029.
        q.ParamByName(QStringLiteral("YEARE"))->SetAsInteger(calStart + 9);
        q.Open();
        q.AllNext([&](const plat::Json& row) {
            const int year = MemberInt(row, "cyear");
            const int month = MemberInt(row, "cmonth");
            // A month that is no month cannot lie inside the window.
            if (month < 1 || month > 12 || year < 1 || year > 9999)
                return true;
            // The range check above guarantees that both values fit the unsigned 16-bit fields.
            const auto y = static_cast<std::uint16_t>(year);
            const auto m = static_cast<std::uint16_t>(month);
            const QString kind = MemberText(row, "ckbn");
            const QString code = MemberText(row, "ccd");
            const QString table = MemberText(row, "ctable");
            // "Z" rows carry the company calendar and ignore the code. B and J go through setters
            // without the extra flag. A row of any other kind is skipped.
            if (kind == QLatin1String("Z"))
                fresh.SetCal(y, m, table);
            else if (kind == QLatin1String("P"))
                fresh.SetKoteiCal(code, y, m, table, true);
            else if (kind == QLatin1String("T"))
                fresh.SetTantoCal(code, y, m, table, true);
            else if (kind == QLatin1String("U"))
                fresh.SetTantoGRCal(code, y, m, table, true);
            else if (kind == QLatin1String("K"))
                fresh.SetKikaiCal(code, y, m, table, true);
            else if (kind == QLatin1String("G"))
                fresh.SetGaicyuCal(code, y, m, table, true);
            else if (kind == QLatin1String("B"))
                fresh.SetKouzaCal(code, y, m, table);
            else if (kind == QLatin1String("J"))
                fresh.SetJiguCal(code, y, m, table);
            return true;
        });
    }
    // Sorting once after all rows are in avoids keeping the lists ordered during the load.
    fresh.SortCalendarLists();

    // The old calendars end up in fresh and are dropped with it. The flag is cleared because the
    // store now matches the database.
    SwapCalendars(fresh);
    ChangeFlag = false;
}

// The three tables are filled locally, so a query that throws leaves TTimeRecTbl, KTimeRecTbl,
// GTimeRecTbl and FKijun untouched.
void TCalendarTbl::TimeTblRead(int)
{
    // Period times are read relative to this day-change minute, which is also stored as FKijun at
    // the end.
    const int k = DayChgMinuteOf(HVSetUp().DayChgTime);

    TTimeRecArray tanto{}, kikai{}, gaicyu{};
    for (TTimeRecArray* table : {&tanto, &kikai, &gaicyu})
        for (TTimeRec& rec : *table)
            TimeRecReset(rec, false);
    // Machine pattern 0 is set to the whole day before reading, and machine rows for pattern 0 are
    // skipped below.
    TimeRecWholeDay(kikai[0], k);

    THVQuery q;
    q.SQL().Add(QStringLiteral("SELECT * FROM TIMETBL ORDER BY PTCD"));
    q.Open();
    q.AllNext([&](const plat::Json& row) {
        // Only TIMETBL rows whose rkbn is T, K or G are used; rows of any other kind are skipped.
        const int p = PatternIndexOf(MemberText(row, "ptcd"));
        if (p < 0)
            return true; // a row without a pattern code names no pattern
        const QString rkbn = MemberText(row, "rkbn");
        TTimeRecArray* table = nullptr;
        TTimeRecTblCheckKind kind = tckNone;
        if (rkbn == QLatin1String("T")) {
            table = &tanto;
            kind = tckTanto;
        } else if (rkbn == QLatin1String("K")) {
            if (p == 0)
                return true; // machine pattern 0 is always the whole day
            table = &kikai;
            kind = tckKikai;
        } else if (rkbn == QLatin1String("G")) {
            table = &gaicyu;
            kind = tckSiire;
        } else {
            return true;
        }
        // p is already clamped to the table range by PatternIndexOf.
        TTimeRec& rec = (*table)[static_cast<size_t>(p)];
        // A later row naming the same pattern replaces the earlier one whole.
        TimeRecReset(rec, false);
        TTimeRecBuilder builder(rec, kind, k, trrTable);
        builder.Start(MemberText(row, "ptnm"));
        for (int j = 1; j <= TTimeRec::MaxPeriods; ++j) {
            // nn is the two-digit period suffix: period 3 reads times03, timee03, kbn03 and
            // nouryoku03.
            const std::string nn = plat::ToUtf8(plat::Format(QStringLiteral("%2.2d"), {std::int64_t(j)}));
            const int times = MemberInt(row, ("times" + nn).c_str());
            const int timee = MemberInt(row, ("timee" + nn).c_str());
            const QString kbn = MemberText(row, ("kbn" + nn).c_str());
            // Purchase patterns take no capacity, so 0 is passed instead of reading the column.
            const int nouryoku = kind == tckSiire ? 0 : MemberInt(row, ("nouryoku" + nn).c_str());
            builder.AddPeriod(j, times, timee, kbn, nouryoku);
        }
        builder.Finish();
        return true;
    });
    // Default capacities are filled for the person and machine tables only, up to the last
    // pattern.
    FillDefaultNouryoku(tanto, TimeRecPatternCount - 1);
    FillDefaultNouryoku(kikai, TimeRecPatternCount - 1);

    TTimeRecTbl = tanto;
    KTimeRecTbl = kikai;
    GTimeRecTbl = gaicyu;
    FKijun = k;
}

// ---- Save --------------------------------------------------------------------------------

bool TCalendarTbl::CalendarSave()
{
    // Items are collected first; nothing is posted if collecting throws.
    plat::Json items = plat::Json::array();
    try {
        int y0 = 0, m0 = 0, d0 = 0, y1 = 0, m1 = 0, d1 = 0;
        plat::DecodeDate(ZensyaCalStart, y0, m0, d0);
        plat::DecodeDate(ZensyaCalEnd, y1, m1, d1);
        // The walk covers whole years: a range from 2024-04 to 2025-03 visits every month from
        // 2024-01 to 2025-12. Only months whose table differs from GetDefCal are sent.
        if (ZensyaCalStart > 0 && ZensyaCalEnd >= ZensyaCalStart) {
            for (int y = y0; y <= y1; ++y) {
                for (int m = 1; m <= 12; ++m) {
                    const auto yy = static_cast<std::uint16_t>(y);
                    const auto mm = static_cast<std::uint16_t>(m);
                    const QString cal = GetCal(yy, mm);
                    if (cal != GetDefCal(yy, mm))
                        items.push_back(CalendarObject("Z", QStringLiteral("ALL"), y, m, cal));
                }
            }
        }
        // Pairs each list with the same kind letter the load dispatches on.
        struct TKindOut
        {
            const char* Kind;
            TListKind List;
        };
        for (const TKindOut& k : {TKindOut{"P", lkKotei}, TKindOut{"T", lkTanto}, TKindOut{"U", lkTantoGR},
                                  TKindOut{"K", lkKikai}, TKindOut{"G", lkGaicyu}, TKindOut{"J", lkJigu},
                                  TKindOut{"B", lkKouza}}) {
            const std::vector<TCalendarRec>& rec = ListRec(k.List);
            const int count = ListCount(k.List);
            // Records are read from index 1 to count, so element 0 of each list is never sent.
            for (int i = 1; i <= count; ++i) {
                const TCalendarRec& r = rec[static_cast<size_t>(i)];
                // Machine records are skipped when their code is empty or their table is blank.
                // Outsource and jig records are skipped only for an empty code. Records of the
                // other kinds are always sent.
                if (k.List == lkKikai && (r.Code.isEmpty() || plat::Trim(r.Table).isEmpty()))
                    continue;
                if ((k.List == lkGaicyu || k.List == lkJigu) && r.Code.isEmpty())
                    continue;
                items.push_back(CalendarObject(k.Kind, r.Code, r.Year, r.Month, r.Table));
            }
        }
    } catch (const Exception& e) {
        gloOrvelLib_MessageDlg(e.Message(), mtError, {mbOK}, 0);
        return false;
    }
    plat::Json body = plat::Json::object();
    body["calendar"] = std::move(items);
    return PostAndReport(QStringLiteral("/calendar"), body);
}

bool TCalendarTbl::TimeTblSave()
{
    const THVSetUp& setUp = HVSetUp();
    // The last pattern number sent defaults to 26, so 27 patterns go out. User code 83 raises it
    // to 52 for all tables. Otherwise user code 3 raises it to 62 for all tables. Otherwise user
    // code 12 raises it to 52 for the person table only.
    int lastTanto = 26, lastOther = 26;
    if (setUp.UserCode[83]) {
        lastTanto = lastOther = 52;
    } else if (setUp.UserCode[3]) {
        lastTanto = lastOther = 62;
    } else if (setUp.UserCode[12]) {
        lastTanto = 52;
    }

    plat::Json items = plat::Json::array();
    struct TTableOut
    {
        const char* Kind;
        const TTimeRecArray* Table;
        int Last;
    };
    for (const TTableOut& t : {TTableOut{"K", &KTimeRecTbl, lastOther}, TTableOut{"T", &TTimeRecTbl, lastTanto},
                               TTableOut{"G", &GTimeRecTbl, lastOther}}) {
        for (int p = 0; p <= t.Last; ++p) {
            const TTimeRec& rec = (*t.Table)[static_cast<size_t>(p)];
            bool hasTimes = false;
            for (int j = 1; j <= TTimeRec::MaxPeriods; ++j)
                hasTimes = hasTimes || rec.Periods[j].TIMES != 0 || rec.Periods[j].TIMEE != 0;
            // A pattern with no start or end time in any period is not sent.
            if (!hasTimes)
                continue;
            plat::Json o = plat::Json::object();
            o["rkbn"] = t.Kind;
            o["ptcd"] = gloOrvelLib_StrToJson(IntToPTCD(p));
            o["ptnm"] = gloOrvelLib_StrToJson(rec.PTNM);
            for (int j = 1; j <= TTimeRec::MaxPeriods; ++j) {
                const TTimePeriod& period = rec.Periods[j];
                const std::string nn = plat::ToUtf8(plat::Format(QStringLiteral("%2.2d"), {std::int64_t(j)}));
                const bool timed = period.TIMES != 0 || period.TIMEE != 0;
                int nouryoku = period.NOURYOKU;
                // A timed period with KBN 0 and capacity 9 is sent with capacity 1; every other
                // period keeps its capacity.
                if (timed && period.KBN == 0 && period.NOURYOKU == 9)
                    nouryoku = 1;
                o["times" + nn] = gloOrvelLib_IntToJson(period.TIMES);
                o["timee" + nn] = gloOrvelLib_IntToJson(period.TIMEE);
                // The period kind goes out as the text of its number, while the times and the
                // capacity go out as integers.
                o["kbn" + nn] = gloOrvelLib_StrToJson(QString::number(period.KBN));
                o["nouryoku" + nn] = gloOrvelLib_IntToJson(nouryoku);
            }
            items.push_back(std::move(o));
        }
    }
    plat::Json body = plat::Json::object();
    body["timetbl"] = std::move(items);
    return PostAndReport(QStringLiteral("/timetbl"), body);
}
