/*
 * Provides whole-minute arithmetic on moments and a calendar context that answers day-pattern and
 * working-day questions over the calendar store. Source registers each calendar once and hands out
 * its index as a handle. MonthByKey decodes a month lazily into pattern numbers and running
 * working-day counts, and MonthOf remembers the last month used, so nearby days skip the map
 * lookup. Every calendar query first calls CheckStore, which drops all decoded months once the
 * store's change counter has moved. Process and supplier master rows come through replaceable
 * lookups and are cached per code until BeginRun.
 */
#include "common/calendar_context.h"

#include <algorithm>
#include <cmath>

#include "common/calendar_tbl.h"
#include "common/kotei_lib.h"
#include "common/master_dm.h"
#include "component/hv_dataset.h"
#include "platform/date_format.h"
#include "platform/text.h"
#include "util/hv_setup.h"

// ---- Whole-minute arithmetic ------------------------------------------------------------

namespace caltime {

namespace {

// Truncating division stepped down by one when there is a remainder and the signs differ, so the
// quotient rounds toward minus infinity: FloorDiv(-1, 1440) is -1, not 0. b must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days to milliseconds, rounded to the nearest one: 0.5 gives 43200000.
std::int64_t MsStamp(plat::TDateTime Value)
{
    return std::llround(Value * static_cast<double>(plat::MSecsPerDay));
}

} // namespace

std::int64_t MinuteStamp(plat::TDateTime Value)
{
    // Floor division keeps a moment before the epoch on its earlier minute rather than rounding it
    // toward zero.
    return FloorDiv(MsStamp(Value), static_cast<std::int64_t>(plat::SecsPerMin) * plat::MSecsPerSec);
}

plat::TDateTime MomentOfStamp(std::int64_t Stamp)
{
    return static_cast<double>(Stamp) / plat::MinsPerDay;
}

std::int64_t MsOfDay(plat::TDateTime Value)
{
    const std::int64_t ms = MsStamp(Value);
    // Taking the remainder through FloorDiv keeps the result in 0 .. 86399999 for negative moments
    // too: -0.25 days is -21600000 ms and gives 64800000, which is 18:00.
    return ms - FloorDiv(ms, plat::MSecsPerDay) * plat::MSecsPerDay;
}

int DayOf(plat::TDateTime Value)
{
    return static_cast<int>(FloorDiv(MsStamp(Value), plat::MSecsPerDay));
}

int MinuteOfDay(plat::TDateTime Value)
{
    return static_cast<int>(MsOfDay(Value) / (plat::SecsPerMin * plat::MSecsPerSec));
}

int HHMM(plat::TDateTime Value)
{
    const int m = MinuteOfDay(Value);
    // Minute 615 of the day gives 10 * 100 + 15 = 1015.
    return m / 60 * 100 + m % 60;
}

TWorkMinute WorkMinuteOf(plat::TDateTime Value, int DayChgMinute)
{
    // Example with the day change at 06:00 (360): 01:30 on day D is D * 1440 + 90 - 360 = D * 1440
    // - 270. The floor gives day D - 1 and minute 1170, which is 19:30 after the day change of D -
    // 1.
    const std::int64_t shifted = MinuteStamp(Value) - DayChgMinute;
    const std::int64_t day = FloorDiv(shifted, plat::MinsPerDay);
    return {static_cast<int>(day), static_cast<int>(shifted - day * plat::MinsPerDay)};
}

plat::TDateTime WorkMoment(int Day, int Minute, int DayChgMinute)
{
    // Inverse of WorkMinuteOf for minutes 0 .. 1439; larger minutes simply carry into later dates
    // through the addition.
    return MomentOfStamp(static_cast<std::int64_t>(Day) * plat::MinsPerDay + DayChgMinute + Minute);
}

} // namespace caltime

// ---- Context ---------------------------------------------------------------------------------

TCalendarContext::TCalendarContext(TCalendarTbl& AStore) : FStore(AStore)
{
    ReadSettings();
    // Taken after the settings so that the first query finds the store unchanged and decodes
    // without a needless drop.
    FSeenChange = FStore.ChangeCount();
}

TCalendarContext::~TCalendarContext() = default;

void TCalendarContext::ReadSettings()
{
    const THVSetUp& s = HVSetUp();
    DayChgTime = s.DayChgTime;
    DayChgTimeE = s.DayChgTimeE;
    WaritukeTani = s.WaritukeTani;
    SaisouSaichiCalKbn = s.SaisouSaichiCalKbn;
    UserCode03 = s.GetUserCode(3);
    UserCode54 = s.GetUserCode(54);
    UserCode82 = s.GetUserCode(82);
    UserCode89 = s.GetUserCode(89);
}

int TCalendarContext::DayChgMinute() const
{
    return caltime::MinuteOfDay(DayChgTime);
}

int TCalendarContext::DayChgMinuteE() const
{
    return caltime::MinuteOfDay(DayChgTimeE);
}

int TCalendarContext::RoundMinutes(int Minutes) const
{
    if (WaritukeTani <= 0)
        return Minutes;
    const int u = WaritukeTani;
    // Up to a multiple of the unit, negative amounts towards zero.
    const int q = Minutes >= 0 ? (Minutes + u - 1) / u : -((-Minutes) / u);
    return q * u;
}

// ---- Master columns ----------------------------------------------------------------------------

const TKouteiMstCols& TCalendarContext::KouteiMst(const QString& KouteiCode)
{
    auto it = FKouteiMst.constFind(KouteiCode);
    if (it != FKouteiMst.constEnd())
        return it.value();
    // A code the lookup does not find is cached with its defaults too, so each code reaches the
    // lookup at most once per run.
    TKouteiMstCols cols = KouteiMstLookup ? KouteiMstLookup(KouteiCode) : TKouteiMstCols{};
    return FKouteiMst.insert(KouteiCode, cols).value();
}

const TSiireMstCols& TCalendarContext::SiireMst(const QString& SiCode)
{
    auto it = FSiireMst.constFind(SiCode);
    if (it != FSiireMst.constEnd())
        return it.value();
    TSiireMstCols cols = SiireMstLookup ? SiireMstLookup(SiCode) : TSiireMstCols{};
    return FSiireMst.insert(SiCode, cols).value();
}

namespace {

int IntColumn(THVTableRow* Row, const char* Name, int Missing)
{
    THVTableCell* cell = Row->GetColumns(QString::fromLatin1(Name));
    // A missing column yields the caller's default instead of failing: 1 for PERSONS and MACHINES,
    // 0 for HNISUU.
    return cell ? cell->AsInteger() : Missing;
}

} // namespace

void TCalendarContext::UseMasterDM(TMasterDM& Master)
{
    // The row is read under the table's lock and its values copied: a later
    // reload of the master would free it.
    KouteiMstLookup = [&Master](const QString& Code) {
        TKouteiMstCols cols;
        auto lock = Master.LockTable(hvmstKouteiK);
        if (THVTableRow* row = Master.GetRecord(gloKoteiLib_GetMasterTableName(hvmstKouteiK, false), Code)) {
            cols.Found = true;
            cols.PERSONS = IntColumn(row, "PERSONS", 1);
            cols.MACHINES = IntColumn(row, "MACHINES", 1);
        }
        return cols;
    };
    SiireMstLookup = [&Master](const QString& Code) {
        TSiireMstCols cols;
        auto lock = Master.LockTable(hvmstSiireMst);
        if (THVTableRow* row = Master.GetRecord(gloKoteiLib_GetMasterTableName(hvmstSiireMst, false), Code)) {
            cols.Found = true;
            cols.HNISUU = IntColumn(row, "HNISUU", 0);
        }
        return cols;
    };
}

// ---- Run ------------------------------------------------------------------------------------------

void TCalendarContext::BeginRun()
{
    DropDecoded();
    FKouteiMst.clear();
    FSiireMst.clear();
}

void TCalendarContext::DropDecoded()
{
    // Source handles and their kinds and codes survive a drop; only their decoded months go. Last
    // is cleared because the month it points into is destroyed along with the map.
    for (TSourceData& s : FSources) {
        s.Months.clear();
        s.Last = nullptr;
    }
    FDecodedMonths = 0;
    FKouteiIndexBuilt = false;
    FKouteiIndex.clear();
    FOwnTantoMonth.clear();
    // The drop counts as having seen the store's present state, so CheckStore stays quiet until
    // the next change.
    FSeenChange = FStore.ChangeCount();
}

void TCalendarContext::CheckStore()
{
    if (FStore.ChangeCount() != FSeenChange)
        DropDecoded();
}

// ---- Calendars ---------------------------------------------------------------------------------

TCalSource TCalendarContext::Source(TCalSourceKind Kind, const QString& Code)
{
    // The company calendar has no code.
    const QString code = Kind == cskZensya ? QString() : Code;
    // The kind's number and the code, joined by '|', key the handle, so the same kind and code
    // always return the same id. Sources are never removed, so ids stay valid for the context's
    // lifetime.
    const QString key = QString::number(static_cast<int>(Kind)) + QLatin1Char('|') + code;
    auto it = FSourceIndex.constFind(key);
    if (it != FSourceIndex.constEnd())
        return {it.value()};
    TSourceData s;
    s.Kind = Kind;
    s.Code = code;
    FSources.push_back(std::move(s));
    const int id = static_cast<int>(FSources.size()) - 1;
    FSourceIndex.insert(key, id);
    return {id};
}

QString TCalendarContext::KouteiMonth(const QString& Code, int Year, int Month)
{
    // The same month as the store's linear walk: the first record whose
    // trimmed code, year and month match; the company month otherwise.
    const auto keyOf = [](const QString& code, int y, int m) {
        // The 0x1f separator keeps the code's text from running into the month number; year * 12 +
        // month makes each month distinct.
        return code + QLatin1Char('\x1f') + QString::number(y * 12 + m);
    };
    if (!FKouteiIndexBuilt) {
        const auto& recs = FStore.KoteiCalRec();
        const int count = FStore.KoteiCalRecCount();
        // Records are read from index 1 through the count. Only the first index per key is kept,
        // so a later duplicate record never replaces an earlier one.
        for (int i = 1; i <= count; ++i) {
            const TCalendarRec& r = recs[static_cast<size_t>(i)];
            const QString k = keyOf(plat::Trim(r.Code), r.Year, r.Month);
            if (!FKouteiIndex.contains(k))
                FKouteiIndex.insert(k, i);
        }
        FKouteiIndexBuilt = true;
    }
    QString text;
    auto it = FKouteiIndex.constFind(keyOf(plat::Trim(Code), Year, Month));
    if (it != FKouteiIndex.constEnd())
        text = FStore.KoteiCalRec()[static_cast<size_t>(it.value())].Table;
    else
        text = FStore.GetCal(static_cast<std::uint16_t>(Year), static_cast<std::uint16_t>(Month));
    if (FStore.KyujitsuShukkin())
        text.replace(QLatin1Char('#'), QLatin1Char('Z'));
    return text;
}

QString TCalendarContext::MonthText(const TSourceData& S, int Year, int Month)
{
    const auto y = static_cast<std::uint16_t>(Year);
    const auto m = static_cast<std::uint16_t>(Month);
    switch (S.Kind) {
    case cskZensya:
        return FStore.GetCal(y, m);
    case cskKoutei:
        return KouteiMonth(S.Code, Year, Month);
    case cskKotei:
        return FStore.GetKoteiCal(S.Code, y, m);
    case cskTanto:
        return FStore.GetTantoCal(S.Code, y, m);
    case cskGaicyu:
        try {
            return FStore.GetGaicyuCal(S.Code, y, m);
        } catch (const Exception&) {
            // MonthByKey reads empty text as a space on every day of the month.
            return QString(); // the default pattern on every day
        }
    }
    return QString();
}

const TCalendarContext::TMonth& TCalendarContext::MonthByKey(TSourceData& S, int Year, int Month)
{
    // Consecutive months get consecutive keys: December 2024 is 24299 and January 2025 is 24300.
    const int key = Year * 12 + (Month - 1);
    auto it = S.Months.find(key);
    if (it != S.Months.end())
        return *it->second;
    auto month = std::make_unique<TMonth>();
    month->First = static_cast<int>(plat::EncodeDate(Year, Month, 1));
    month->Days = plat::DaysInAMonth(Year, Month);
    const QString text = MonthText(S, Year, Month);
    // WorkBefore[i] counts the days other than holidays among the first i days, so
    // WorkBefore[Days] is the month's total. Patterns -1, 0, 2 for days 1 to 3 give 0, 0, 1, 2.
    month->WorkBefore[0] = 0;
    for (int d = 0; d < month->Days; ++d) {
        // When the text is shorter than the month, the missing days are read as spaces, and
        // PTCDToInt decides their pattern.
        const QChar c = d < text.size() ? text.at(d) : QChar(u' ');
        const int p = TCalendarTbl::PTCDToInt(c);
        month->Ptn[d] = static_cast<std::int8_t>(p);
        month->WorkBefore[d + 1] = static_cast<std::uint8_t>(month->WorkBefore[d] + (p >= 0 ? 1 : 0));
    }
    ++FDecodedMonths;
    // The months are held through unique_ptr, so their addresses stay fixed when the map grows;
    // S.Last and the references callers hold rely on this.
    return *S.Months.emplace(key, std::move(month)).first->second;
}

const TCalendarContext::TMonth& TCalendarContext::MonthOf(TSourceData& S, int Day)
{
    // Fast path: Day lies in the month used last.
    if (S.Last && Day >= S.Last->First && Day < S.Last->First + S.Last->Days)
        return *S.Last;
    int y = 0, m = 0, d = 0;
    plat::DecodeDate(static_cast<double>(Day), y, m, d);
    const TMonth& month = MonthByKey(S, y, m);
    S.Last = &month;
    return month;
}

int TCalendarContext::DayPtn(TCalSource Src, int Day)
{
    CheckStore();
    TSourceData& s = FSources[static_cast<size_t>(Src.Id)];
    const TMonth& month = MonthOf(s, Day);
    return month.Ptn[Day - month.First];
}

int TCalendarContext::ForwardLimit(int FromDay) const
{
    return std::max(FromDay, static_cast<int>(FStore.ZensyaCalEnd)) + 7;
}

int TCalendarContext::BackwardLimit(int FromDay) const
{
    return std::min(FromDay, static_cast<int>(FStore.ZensyaCalStart)) - 7;
}

namespace {

[[noreturn]] void NoWorkDay(const QString& Code, int FromDay)
{
    throw ECalendarNoWorkDay(QStringLiteral("No working day in the calendar \"%1\" from %2 on")
                                 .arg(Code, plat::DateToStr(static_cast<double>(FromDay))),
                             Code, FromDay);
}

} // namespace

int TCalendarContext::NextWorkDay(TCalSource Src, int Day)
{
    CheckStore();
    TSourceData& s = FSources[static_cast<size_t>(Src.Id)];
    const int limit = ForwardLimit(Day);
    int d = Day;
    for (;;) {
        const TMonth& month = MonthOf(s, d);
        const int o = d - month.First;
        // The difference counts the working days at offsets o .. Days - 1; when it is zero, the
        // month is passed over without scanning its days.
        if (month.WorkBefore[month.Days] > month.WorkBefore[o]) {
            for (int i = o; i < month.Days; ++i)
                if (month.Ptn[i] >= 0)
                    return month.First + i;
        }
        d = month.First + month.Days;
        if (d > limit)
            NoWorkDay(s.Code, Day);
    }
}

int TCalendarContext::PrevWorkDay(TCalSource Src, int Day)
{
    CheckStore();
    TSourceData& s = FSources[static_cast<size_t>(Src.Id)];
    const int limit = BackwardLimit(Day);
    int d = Day;
    for (;;) {
        const TMonth& month = MonthOf(s, d);
        const int o = d - month.First;
        // WorkBefore[o + 1] counts the working days at offsets 0 .. o.
        if (month.WorkBefore[o + 1] > 0) {
            for (int i = o; i >= 0; --i)
                if (month.Ptn[i] >= 0)
                    return month.First + i;
        }
        d = month.First - 1;
        if (d < limit)
            NoWorkDay(s.Code, Day);
    }
}

int TCalendarContext::CountWorkDays(TCalSource Src, int From, int To)
{
    CheckStore();
    TSourceData& s = FSources[static_cast<size_t>(Src.Id)];
    int count = 0;
    int d = From;
    while (d <= To) {
        const TMonth& month = MonthOf(s, d);
        const int lo = d - month.First;
        // hi clamps To to this month. When To < From the loop body never runs and the count is 0.
        // From the 5th to the 20th of one month gives WorkBefore[20] - WorkBefore[4].
        const int hi = std::min(To - month.First, month.Days - 1);
        count += month.WorkBefore[hi + 1] - month.WorkBefore[lo];
        d = month.First + month.Days;
    }
    return count;
}

int TCalendarContext::NthWorkDay(TCalSource Src, int From, int N, int MaxSpan)
{
    CheckStore();
    TSourceData& s = FSources[static_cast<size_t>(Src.Id)];
    if (N <= 0)
        return From;
    // last is the final day allowed, or -1 for an unbounded search.
    const int last = MaxSpan > 0 ? From + MaxSpan - 1 : -1;
    int left = N;
    int d = From;
    int lastFound = From;
    for (;;) {
        if (last >= 0 && d > last)
            return -1;
        const TMonth& month = MonthOf(s, d);
        const int lo = d - month.First;
        const int hi = last >= 0 ? std::min(last - month.First, month.Days - 1) : month.Days - 1;
        const int c = month.WorkBefore[hi + 1] - month.WorkBefore[lo];
        // The days are scanned only when the N-th working day lies within this month's range;
        // otherwise the whole count is subtracted in one step.
        if (c >= left) {
            for (int i = lo; i <= hi; ++i)
                if (month.Ptn[i] >= 0 && --left == 0)
                    return month.First + i;
        }
        left -= c;
        if (c > 0)
            lastFound = month.First + hi;
        d = month.First + month.Days;
        // Unbounded counts stop where no working day can follow.
        if (last < 0 && d > ForwardLimit(lastFound))
            NoWorkDay(s.Code, From);
    }
}

int TCalendarContext::NthWorkDayBack(TCalSource Src, int From, int N)
{
    CheckStore();
    if (N <= 0)
        return From;
    TSourceData& s = FSources[static_cast<size_t>(Src.Id)];
    int left = N;
    int d = From;
    int lastFound = From;
    for (;;) {
        const TMonth& month = MonthOf(s, d);
        const int hi = d - month.First;
        // Counts the working days from day 1 through offset hi of this month.
        const int c = month.WorkBefore[hi + 1];
        if (c >= left) {
            for (int i = hi; i >= 0; --i)
                if (month.Ptn[i] >= 0 && --left == 0)
                    return month.First + i;
        }
        left -= c;
        // The first day of the last month that held work is the point the backward limit is
        // measured from.
        if (c > 0)
            lastFound = month.First;
        d = month.First - 1;
        if (d < BackwardLimit(lastFound))
            NoWorkDay(s.Code, From);
    }
}

bool TCalendarContext::HasOwnTantoMonth(const QString& TantoCode, int Year, int Month)
{
    CheckStore();
    // Cached per person code, year and month; a false answer is cached as well.
    const QString cacheKey = TantoCode + QLatin1Char('\x1f') + QString::number(Year * 12 + Month);
    auto it = FOwnTantoMonth.constFind(cacheKey);
    if (it != FOwnTantoMonth.constEnd())
        return it.value();
    // The key the store's person getter looks up.
    QString key = TantoCode;
    if (FStore.CalendarPTN != 0) {
        const QChar digit(48 + FStore.CalendarPTN);
        // CalendarPTN 2 turns "T01" into "T01;2", and "T01;" into "T01;2"; digit is the character
        // '0' + CalendarPTN.
        key = TantoCode.endsWith(QLatin1Char(';')) ? TantoCode + digit : TantoCode + QLatin1Char(';') + digit;
    }
    bool found = false;
    const auto& recs = FStore.TantoCalRec();
    const int count = FStore.TantoCalRecCount();
    for (int i = 1; i <= count && !found; ++i) {
        const TCalendarRec& r = recs[static_cast<size_t>(i)];
        // The scan stops at the first match. Codes are compared exactly, without the trimming the
        // process index applies.
        found = r.Year == Year && r.Month == Month && r.Code == key && !r.Table.isEmpty();
    }
    FOwnTantoMonth.insert(cacheKey, found);
    return found;
}
