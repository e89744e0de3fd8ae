/*
 * Implements the calendar store: a ten-year company array of day codes, seven per-kind lists of
 * month records, the day-pattern caches and the working-minute count. A load starts with
 * PrepareLoad, which sets the window, marks Sundays and empties the lists. The month setters then
 * go through SetMonth, which stores, replaces or drops a month and tracks whether each list is
 * still in ascending (code, year, month) order. Every month getter but GetKouteiCal finds records
 * by halving, so it relies on that order, which in-order appending, SortCalendarLists or
 * EditingFlg provide. The day-pattern getters remember the last month fetched per kind; in-window
 * setter calls, loads, sorts and the holiday-attendance switch raise FChangeCount.
 */
#include "common/calendar_tbl.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QThread>

#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "util/hv_setup.h"

namespace {

// Lists start with 500 places and grow 500 at a time; a stored month text is cut to 31 day codes,
// the longest month.
constexpr int kInitialCapacity = 500;
constexpr int kCapacityStep = 500;
constexpr int kMaxTableLength = 31;
constexpr int kSunday = 1; // plat::DayOfWeek

// One strict order shared by sorting, halving and lower_bound: code by CompareStr first, then
// year, then month; e.g. ("A", 2025, 1) sorts before ("B", 2020, 12) because the code decides.
bool RecLess(const TCalendarRec& a, const QString& code, std::uint16_t year, std::uint16_t month)
{
    const int c = plat::CompareStr(a.Code, code);
    if (c != 0)
        return c < 0;
    if (a.Year != year)
        return a.Year < year;
    return a.Month < month;
}

bool CompareCalendarRec(const TCalendarRec& a, const TCalendarRec& b)
{
    return RecLess(a, b.Code, b.Year, b.Month);
}

// The middle of lo..hi with a half rounded to the even neighbour, as the
// runtime's rounding does.
int HalvingMiddle(int lo, int hi)
{
    const int sum = lo + hi;
    if (sum % 2 == 0)
        return sum / 2;
    // An odd sum falls between two indices and the even one wins: lo 1, hi 4 gives 2.5, down 2,
    // answer 2; lo 1, hi 6 gives 3.5, down 3 (odd), answer 4.
    const int down = (sum - 1) / 2;
    return down % 2 == 0 ? down : down + 1;
}

int DayIndex(plat::TDateTime day, plat::TDateTime start)
{
    // The difference of two serial dates rounded to whole days; e.g. 1 February against a window
    // starting 1 January is 31.
    return static_cast<int>(std::lround(day - start));
}

} // namespace

// How the setters of the kinds differ.
struct TCalendarTbl::TSetterRule
{
    bool CompareCompany;           // a month equal to the company month is not kept
    const char* LimitKind;         // kind text of the record-limit message
    // With HasEvent false, OnTableChange is never raised for the kind; EventType is the type
    // passed when it is.
    bool HasEvent;
    THVCalendarType EventType;
    bool EventWhenInside;          // fired for every month inside the window, not only after storing
    bool TrimCodes;                // keys and stored codes compared trimmed
};

// One place more than ZensyaCalSize, so indices 1..ZensyaCalSize fit behind the unused place 0;
// each list starts with 500 blank records, count 0 and marked ordered.
TCalendarTbl::TCalendarTbl() : ZensyaCal(static_cast<size_t>(ZensyaCalSize) + 1, QChar(0))
{
    for (TListKind k : {lkTanto, lkTantoGR, lkKotei, lkKikai, lkGaicyu, lkJigu, lkKouza}) {
        TListRef l = List(k);
        l.Max = kInitialCapacity;
        l.Rec.assign(static_cast<size_t>(kInitialCapacity), TCalendarRec());
        l.Count = 0;
        l.Ordered = true;
    }
}

TCalendarTbl::~TCalendarTbl() = default;

// ---- Lists ------------------------------------------------------------------------

TCalendarTbl::TListRef TCalendarTbl::List(TListKind Kind)
{
    // Bundles references to one kind's vector, count, capacity and order flag so the shared code
    // can work on any kind; lkKouza and any value outside the enum reach the Kouza list.
    switch (Kind) {
    case lkTanto:
        return {FTantoCalRec, FTantoCalRecCount, FTantoCalMax, FOrdered[lkTanto]};
    case lkTantoGR:
        return {FTantoGRCalRec, FTantoGRCalRecCount, FTantoGRCalMax, FOrdered[lkTantoGR]};
    case lkKotei:
        return {FKoteiCalRec, FKoteiCalRecCount, FKoteiCalMax, FOrdered[lkKotei]};
    case lkKikai:
        return {FKikaiCalRec, FKikaiCalRecCount, FKikaiCalMax, FOrdered[lkKikai]};
    case lkGaicyu:
        return {FGaicyuCalRec, FGaicyuCalRecCount, FGaicyuCalMax, FOrdered[lkGaicyu]};
    case lkJigu:
        return {FJiguCalRec, FJiguCalRecCount, FJiguCalMax, FOrdered[lkJigu]};
    case lkKouza:
    default:
        return {FKouzaCalRec, FKouzaCalRecCount, FKouzaCalMax, FOrdered[lkKouza]};
    }
}

const std::vector<TCalendarRec>& TCalendarTbl::ListRec(TListKind Kind) const
{
    // The const_cast only lets the const readers reuse List; nothing is written through it.
    return const_cast<TCalendarTbl*>(this)->List(Kind).Rec;
}

int TCalendarTbl::ListCount(TListKind Kind) const
{
    return const_cast<TCalendarTbl*>(this)->List(Kind).Count;
}

void TCalendarTbl::SetListCount(TListKind Kind, int Value)
{
    ++FChangeCount;
    TListRef l = List(Kind);
    Value = std::max(0, Value);
    // Grown in steps until the new last entry has room behind it, so a jump
    // of more than one step cannot index past the end.
    while (Value >= l.Max - 1) {
        // E.g. Max 500 and Value 499 grows to 1000; Value 1200 grows twice, to 1500.
        l.Max += kCapacityStep;
        l.Rec.resize(static_cast<size_t>(l.Max));
    }
    // Raising the count exposes entries of unknown order, so the list counts as ordered only when
    // it then holds at most one; lowering keeps the flag, since a prefix of an ordered list stays
    // ordered.
    if (Value > l.Count)
        l.Ordered = Value <= 1;
    l.Count = Value;
    if (Value == 0)
        l.Ordered = true;
}

void TCalendarTbl::SetKyujitsuShukkin(bool Value)
{
    // An unchanged value returns at once, so ChangeCount and the caches move only on a real
    // change.
    if (Value == FKyujitsuShukkin)
        return;
    FKyujitsuShukkin = Value;
    ++FChangeCount;
    // These two kinds read '#' as 'Z' while the flag is set.
    FTantoCache = TKadoCache();
    FKoteiCache = TKadoCache();
}

void TCalendarTbl::SetTantoCalRecCount(int Value) { SetListCount(lkTanto, Value); }
void TCalendarTbl::SetTantoGRCalRecCount(int Value) { SetListCount(lkTantoGR, Value); }
void TCalendarTbl::SetKoteiCalRecCount(int Value) { SetListCount(lkKotei, Value); }
void TCalendarTbl::SetKikaiCalRecCount(int Value) { SetListCount(lkKikai, Value); }
void TCalendarTbl::SetGaicyuCalRecCount(int Value) { SetListCount(lkGaicyu, Value); }
void TCalendarTbl::SetJiguCalRecCount(int Value) { SetListCount(lkJigu, Value); }
void TCalendarTbl::SetKouzaCalRecCount(int Value) { SetListCount(lkKouza, Value); }

// ---- Loading ------------------------------------------------------------------------

void TCalendarTbl::PrepareLoad(int ACalStart)
{
    ++FChangeCount;
    // E.g. ACalStart 2020 gives 2020-01-01 to 2029-12-31, 3653 days with the three leap years, far
    // below ZensyaCalSize.
    ZensyaCalStart = plat::EncodeDate(ACalStart, 1, 1);
    ZensyaCalEnd = plat::EncodeDate(ACalStart + 9, 12, 31);
    const int days = DayIndex(ZensyaCalEnd, ZensyaCalStart) + 1;
    for (int i = 0; i < days; ++i) {
        const plat::TDateTime day = ZensyaCalStart + i;
        // Day i of the window goes to place i + 1; a Sunday is a holiday and any other day the
        // default pattern until SetCal writes the month.
        ZensyaCal[static_cast<size_t>(i) + 1] = plat::DayOfWeek(day) == kSunday ? QChar('#') : QChar(' ');
    }
    for (TListKind k : {lkTanto, lkTantoGR, lkKotei, lkKikai, lkGaicyu, lkJigu, lkKouza})
        SetListCount(k, 0);
}

void TCalendarTbl::SortCalendarLists()
{
    ++FChangeCount;
    for (TListKind k : {lkTanto, lkTantoGR, lkKotei, lkKikai, lkGaicyu, lkJigu, lkKouza}) {
        TListRef l = List(k);
        if (!l.Ordered)
            std::stable_sort(l.Rec.begin() + 1, l.Rec.begin() + 1 + l.Count, CompareCalendarRec);
        l.Ordered = true;
    }
}

void TCalendarTbl::CalendarRecSort(std::vector<TCalendarRec>& AArray, int ACount) const
{
    if (!EditingFlg)
        return;
    // ACount is clipped to the places behind place 0; with fewer than two entries there is nothing
    // to order. std::sort is not stable, so equal keys may swap.
    ACount = std::min(ACount, static_cast<int>(AArray.size()) - 1);
    if (ACount < 2)
        return;
    std::sort(AArray.begin() + 1, AArray.begin() + 1 + ACount, CompareCalendarRec);
}

// ---- Helpers ------------------------------------------------------------------------

int TCalendarTbl::PTCDToInt(QChar Value)
{
    // Worked codes: 'A' 65 - 64 = 1, 'Z' 26, 'a' 97 - 70 = 27, '0' 48 + 5 = 53, '9' 62; '#' is -1
    // and every other character, '@' and ' ' included, is 0.
    const char16_t c = Value.unicode();
    if (c == u'#')
        return -1;
    if (c >= u'A' && c <= u'Z')
        return c - 64;
    if (c >= u'a' && c <= u'z')
        return c - 70;
    if (c >= u'0' && c <= u'9')
        return c + 5;
    return 0;
}

QString TCalendarTbl::IntToPTCD(int Value)
{
    // The inverse for 0..62: 0 gives '@', 26 'Z', 27 'a', 53 '0'; any other value an empty string.
    if (Value >= 0 && Value <= 26)
        return QString(QChar(Value + 64));
    if (Value >= 27 && Value <= 52)
        return QString(QChar(Value + 70));
    if (Value >= 53 && Value <= 62)
        return QString(QChar(Value - 5));
    return QString();
}

int TCalendarTbl::GetTukiNissu(std::uint16_t Year, std::uint16_t Month)
{
    plat::EncodeDate(Year, Month, 1); // raises for a month that does not exist
    return plat::DaysInAMonth(Year, Month);
}

QString TCalendarTbl::CommaCut(const QString& CD)
{
    // E.g. "T01;3" gives "T01"; a code without ';' comes back whole.
    const int p = CD.indexOf(QLatin1Char(';'));
    return p < 0 ? CD : CD.left(p);
}

bool TCalendarTbl::MonthInWindow(std::uint16_t Year, std::uint16_t Month) const
{
    // Only the first of the month is tested; since the window runs from 1 January to 31 December,
    // a month is wholly inside or wholly outside. EncodeDate raises for a month that does not
    // exist.
    const plat::TDateTime first = plat::EncodeDate(Year, Month, 1);
    return first >= ZensyaCalStart && first <= ZensyaCalEnd;
}

QString TCalendarTbl::HolidayAttendance(QString Cal) const
{
    // Cal is taken by value, so the stored month keeps its '#' codes.
    if (FKyujitsuShukkin)
        Cal.replace(QLatin1Char('#'), QLatin1Char('Z'));
    return Cal;
}

QString TCalendarTbl::TantoKey(const QString& Code) const
{
    // With CalendarPTN 3, "T01" becomes "T01;3" and "T01;" becomes "T01;3"; the result is not
    // trimmed, unlike the group and machine keys of their getters.
    if (CalendarPTN == 0)
        return Code;
    const QChar digit(48 + CalendarPTN);
    if (Code.endsWith(QLatin1Char(';')))
        return Code + digit;
    return Code + QLatin1Char(';') + digit;
}

QString TCalendarTbl::TantoGRKey(const QString& Code) const
{
    if (CalendarPTN == 0)
        return Code;
    return Code + QLatin1Char(';') + QChar(48 + CalendarPTN);
}

QString TCalendarTbl::KikaiKey(const QString& Code) const
{
    if (CalendarKPTN == 0)
        return Code;
    return Code + QLatin1Char(';') + QChar(48 + CalendarKPTN);
}

// ---- Month getters ------------------------------------------------------------------

QString TCalendarTbl::GetDefCal(std::uint16_t Year, std::uint16_t Month) const
{
    // Independent of the window and of the company array: Sundays '#', other days ' '.
    const int days = GetTukiNissu(Year, Month);
    const plat::TDateTime first = plat::EncodeDate(Year, Month, 1);
    QString cal;
    cal.reserve(days);
    for (int d = 0; d < days; ++d)
        cal.append(plat::DayOfWeek(first + d) == kSunday ? QChar('#') : QChar(' '));
    return cal;
}

QString TCalendarTbl::GetCal(std::uint16_t Year, std::uint16_t Month) const
{
    if (!MonthInWindow(Year, Month))
        return GetDefCal(Year, Month);
    const int days = GetTukiNissu(Year, Month);
    // Offset of the month's first day in the window; day d sits at place k0 + d. E.g. window from
    // 2020-01-01 and February 2020: k0 31, 1 February at place 32.
    const int k0 = DayIndex(plat::EncodeDate(Year, Month, 1), ZensyaCalStart);
    QString cal;
    cal.reserve(days);
    for (int d = 1; d <= days; ++d)
        cal.append(ZensyaCal[static_cast<size_t>(k0 + d)]);
    return cal;
}

QString TCalendarTbl::CompanyHolidaysOnly(std::uint16_t Year, std::uint16_t Month) const
{
    if (!MonthInWindow(Year, Month))
        return GetDefCal(Year, Month);
    QString cal = GetCal(Year, Month);
    for (QChar& c : cal) {
        // Only the company's holidays survive; every other code becomes the default pattern, so a
        // resource without a month of its own rests on company holidays and works pattern 0
        // otherwise.
        if (c != QLatin1Char('#'))
            c = QLatin1Char(' ');
    }
    return cal;
}

int TCalendarTbl::SearchRec(TListKind Kind, const QString& Key, std::uint16_t Year, std::uint16_t Month) const
{
    // Halving over entries 1..count, correct only while the list is in ascending order; 0 means
    // not found, since place 0 never holds a record.
    const std::vector<TCalendarRec>& rec = ListRec(Kind);
    int lo = 1;
    int hi = ListCount(Kind);
    while (lo <= hi) {
        const int mid = HalvingMiddle(lo, hi);
        const TCalendarRec& r = rec[static_cast<size_t>(mid)];
        if (r.Code == Key && r.Year == Year && r.Month == Month)
            return mid;
        if (RecLess(r, Key, Year, Month))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

QString TCalendarTbl::GetTantoGRCD(const QString& ATantoCD) const
{
    // Halving over the 0-based map, which must be ascending by CompareStr; an unknown person gives
    // an empty group code, whose lookup then falls back to the company month.
    int lo = 0;
    int hi = static_cast<int>(TantoMst.size()) - 1;
    while (lo <= hi) {
        const int mid = HalvingMiddle(lo, hi);
        const TTantoCalMst& m = TantoMst[static_cast<size_t>(mid)];
        const int c = plat::CompareStr(m.TantoCD, ATantoCD);
        if (c == 0)
            return m.TantoGRCD;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return QString();
}

QString TCalendarTbl::GetTantoGRCal(const QString& TantoGR, std::uint16_t Year, std::uint16_t Month) const
{
    // The key is the group code with the pattern suffix, trimmed; without a record the company
    // month answers, and both answers go through holiday attendance.
    const int i = SearchRec(lkTantoGR, plat::Trim(TantoGRKey(TantoGR)), Year, Month);
    if (i > 0)
        return HolidayAttendance(FTantoGRCalRec[static_cast<size_t>(i)].Table);
    return HolidayAttendance(GetCal(Year, Month));
}

QString TCalendarTbl::GetTantoCal(const QString& Tanto, std::uint16_t Year, std::uint16_t Month) const
{
    const int i = SearchRec(lkTanto, TantoKey(Tanto), Year, Month);
    if (i == 0)
        return GetTantoGRCal(GetTantoGRCD(Tanto), Year, Month);
    const QString& own = FTantoCalRec[static_cast<size_t>(i)].Table;
    if (own.isEmpty())
        return HolidayAttendance(GetDefCal(Year, Month));
    // Blank days of the person follow the group (or the company) on that day.
    QString merged = own + QStringLiteral("    ");
    const QString group = GetTantoGRCal(GetTantoGRCD(Tanto), Year, Month) + QStringLiteral("   ");
    // The person text is padded by four blanks and the group by three so positions past the month
    // stay blank and in range; e.g. own "  #A" and group "#Z  " merge to "#Z#A". The result may
    // run a few blanks past the month's last day.
    for (int p = 0; p < kMaxTableLength && p < merged.size() && p < group.size(); ++p) {
        if (merged[p] == QLatin1Char(' '))
            merged[p] = group[p];
    }
    // The group part already had holiday attendance applied; this pass converts the person's own
    // '#' days as well.
    return HolidayAttendance(merged);
}

QString TCalendarTbl::GetKoteiCal(const QString& Kotei, std::uint16_t Year, std::uint16_t Month) const
{
    // The process code is used exactly as given, without trimming or pattern suffix.
    const int i = SearchRec(lkKotei, Kotei, Year, Month);
    if (i > 0)
        return HolidayAttendance(FKoteiCalRec[static_cast<size_t>(i)].Table);
    return HolidayAttendance(GetCal(Year, Month));
}

QString TCalendarTbl::GetKouteiCal(const QString& Koutei, std::uint16_t Year, std::uint16_t Month) const
{
    const QString key = plat::Trim(Koutei);
    // A linear walk comparing trimmed codes, so it needs no order and answers the first matching
    // record in list order.
    for (int i = 1; i <= FKoteiCalRecCount; ++i) {
        const TCalendarRec& r = FKoteiCalRec[static_cast<size_t>(i)];
        if (r.Year == Year && r.Month == Month && plat::Trim(r.Code) == key)
            return HolidayAttendance(r.Table);
    }
    return HolidayAttendance(GetCal(Year, Month));
}

QString TCalendarTbl::GetKikaiCal(const QString& Kikai, std::uint16_t Year, std::uint16_t Month) const
{
    const int i = SearchRec(lkKikai, plat::Trim(KikaiKey(Kikai)), Year, Month);
    if (i > 0)
        return FKikaiCalRec[static_cast<size_t>(i)].Table;
    // A machine without a month works pattern 0 every day.
    return QString(kMaxTableLength, QLatin1Char(' '));
}

QString TCalendarTbl::GetGaicyuCal(const QString& Gaicyu, std::uint16_t Year, std::uint16_t Month) const
{
    const int i = SearchRec(lkGaicyu, plat::Trim(Gaicyu), Year, Month);
    if (i > 0)
        return FGaicyuCalRec[static_cast<size_t>(i)].Table;
    // A supplier without a record follows only the company holidays.
    return CompanyHolidaysOnly(Year, Month);
}

QString TCalendarTbl::GetJiguCal(const QString& Jigu, std::uint16_t Year, std::uint16_t Month) const
{
    const int i = SearchRec(lkJigu, plat::Trim(Jigu), Year, Month);
    if (i > 0)
        return FJiguCalRec[static_cast<size_t>(i)].Table;
    return QString(kMaxTableLength, QLatin1Char(' '));
}

QString TCalendarTbl::GetKouzaCal(const QString& KouzaCD, std::uint16_t Year, std::uint16_t Month) const
{
    const int i = SearchRec(lkKouza, plat::Trim(KouzaCD), Year, Month);
    if (i > 0)
        return FKouzaCalRec[static_cast<size_t>(i)].Table;
    return CompanyHolidaysOnly(Year, Month);
}

// ---- Day-pattern getters --------------------------------------------------------------

namespace {

template <typename Fetch>
int CachedDayPattern(QString& cacheCode, std::uint16_t& cacheYear, std::uint16_t& cacheMonth, QString& cacheText,
                     const QString& code, plat::TDateTime kadoYMD, Fetch fetch)
{
    // The month is fetched again only when code, year or month differ from the last call;
    // otherwise the remembered text answers. Only SetKyujitsuShukkin resets a cache, and only the
    // person and process ones.
    int y = 0, m = 0, d = 0;
    plat::DecodeDate(kadoYMD, y, m, d);
    const auto year = static_cast<std::uint16_t>(y);
    const auto month = static_cast<std::uint16_t>(m);
    if (cacheCode != code || cacheYear != year || cacheMonth != month) {
        // The fetch runs before any cache field is written, so a fetch that raises leaves the
        // previous cache whole.
        QString text = fetch(code, year, month);
        cacheCode = code;
        cacheYear = year;
        cacheMonth = month;
        cacheText = std::move(text);
    }
    // A day past the end of the text answers 0; e.g. day 15 reads text[14], and a 'B' there gives
    // 2.
    if (d < 1 || d > cacheText.size())
        return 0;
    return TCalendarTbl::PTCDToInt(cacheText[d - 1]);
}

} // namespace

int TCalendarTbl::GetTantoKadoPtn(const QString& Tanto, plat::TDateTime KadoYMD)
{
    return CachedDayPattern(FTantoCache.Code, FTantoCache.Year, FTantoCache.Month, FTantoCache.KadoPtn, Tanto,
                            KadoYMD, [this](const QString& c, std::uint16_t y, std::uint16_t m) {
                                return GetTantoCal(c, y, m);
                            });
}

int TCalendarTbl::GetKoteiKadoPtn(const QString& Kotei, plat::TDateTime KadoYMD)
{
    return CachedDayPattern(FKoteiCache.Code, FKoteiCache.Year, FKoteiCache.Month, FKoteiCache.KadoPtn, Kotei,
                            KadoYMD, [this](const QString& c, std::uint16_t y, std::uint16_t m) {
                                return GetKoteiCal(c, y, m);
                            });
}

int TCalendarTbl::GetKikaiKadoPtn(const QString& Kikai, plat::TDateTime KadoYMD)
{
    return CachedDayPattern(FKikaiCache.Code, FKikaiCache.Year, FKikaiCache.Month, FKikaiCache.KadoPtn, Kikai,
                            KadoYMD, [this](const QString& c, std::uint16_t y, std::uint16_t m) {
                                return GetKikaiCal(c, y, m);
                            });
}

int TCalendarTbl::GetGaicyuKadoPtn(const QString& Gaicyu, plat::TDateTime KadoYMD)
{
    // Any Exception raised while fetching the month answers 0, the default pattern, instead of
    // reaching the caller; the person, process and machine getters let it through.
    try {
        return CachedDayPattern(FGaicyuCache.Code, FGaicyuCache.Year, FGaicyuCache.Month, FGaicyuCache.KadoPtn,
                                Gaicyu, KadoYMD, [this](const QString& c, std::uint16_t y, std::uint16_t m) {
                                    return GetGaicyuCal(c, y, m);
                                });
    } catch (const Exception&) {
        return 0;
    }
}

int TCalendarTbl::GetKouzaKadoPtn(const QString& KouzaCD, plat::TDateTime KadoYMD)
{
    try {
        return CachedDayPattern(FKouzaCache.Code, FKouzaCache.Year, FKouzaCache.Month, FKouzaCache.KadoPtn,
                                KouzaCD, KadoYMD, [this](const QString& c, std::uint16_t y, std::uint16_t m) {
                                    return GetKouzaCal(c, y, m);
                                });
    } catch (const Exception&) {
        return 0;
    }
}

int TCalendarTbl::GetZensyaKadoPtn(plat::TDateTime KadoYMD) const
{
    // DateOf drops the time, so any moment of a day reads that day; outside the window only
    // Sundays are holidays.
    const plat::TDateTime day = plat::DateOf(KadoYMD);
    if (day >= ZensyaCalStart && day <= ZensyaCalEnd)
        return PTCDToInt(ZensyaCal[static_cast<size_t>(DayIndex(day, ZensyaCalStart)) + 1]);
    return plat::DayOfWeek(day) == kSunday ? -1 : 0;
}

// ---- Month setters ----------------------------------------------------------------------

void TCalendarTbl::SetCal(std::uint16_t Year, std::uint16_t Month, const QString& Cal)
{
    // A month outside the window stores nothing and raises no event, yet still sets ChangeFlag.
    if (MonthInWindow(Year, Month)) {
        const int days = GetTukiNissu(Year, Month);
        const int k0 = DayIndex(plat::EncodeDate(Year, Month, 1), ZensyaCalStart);
        // A short text leaves blanks rather than reading past its end.
        for (int d = 1; d <= days; ++d)
            ZensyaCal[static_cast<size_t>(k0 + d)] = d <= Cal.size() ? Cal[d - 1] : QChar(' ');
        ++FChangeCount;
        if (OnTableChange)
            OnTableChange(this, hvcalAll, QString(), Year, Month);
    }
    ChangeFlag = true;
}

int TCalendarTbl::FindRec(TListKind Kind, const QString& Key, std::uint16_t Year, std::uint16_t Month,
                          bool TrimCodes)
{
    TListRef l = List(Kind);
    if (l.Ordered) {
        // Same answer as the walk from entry 1 (the first match) on an ordered
        // list. Codes compared trimmed are stored trimmed by their setter, so
        // the exact comparison finds them too.
        const auto first = l.Rec.begin() + 1;
        const auto last = first + l.Count;
        // lower_bound finds the first record not less than (Key, Year, Month); the int argument is
        // unused, the key being captured.
        const auto it = std::lower_bound(first, last, 0, [&](const TCalendarRec& r, int) {
            return RecLess(r, Key, Year, Month);
        });
        if (it != last && it->Code == Key && it->Year == Year && it->Month == Month)
            return static_cast<int>(it - l.Rec.begin());
        return 0;
    }
    // Unordered: walk every entry and answer the first that matches; with TrimCodes the stored
    // code is trimmed before comparing against Key.
    for (int i = 1; i <= l.Count; ++i) {
        const TCalendarRec& r = l.Rec[static_cast<size_t>(i)];
        if (r.Year != Year || r.Month != Month)
            continue;
        if (TrimCodes ? plat::Trim(r.Code) == Key : r.Code == Key)
            return i;
    }
    return 0;
}

void TCalendarTbl::CalendarOverLimit(const QString& KindText) const
{
    // The store fills its message itself and shows the key as the text: it
    // has no resource lookup of its own.
    QString text = QStringLiteral("MES_CAL_KIKANOVER");
    text.replace(QStringLiteral("<0>"), KindText);
    text.replace(QStringLiteral("<1>"), QString::number(CalRecLimit));

    // Pending events are processed only when an application exists and this is its thread; from a
    // worker the box is shown directly.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();

    plat::MessageBoxRequest box;
    box.Type = plat::TMsgDlgType::mtError;
    box.Title = QStringLiteral("DLG_ERROR");
    box.Text = text;
    box.Buttons.push_back({plat::mr::Ok, QStringLiteral("E_OK")});
    box.DefaultButton = 0;
    box.EscapeButton = 0;
    plat::ShowMessageBox(box);
}

void TCalendarTbl::SetMonth(TListKind Kind, const TSetterRule& Rule, const QString& Key, std::uint16_t Year,
                            std::uint16_t Month, const QString& Cal, bool CheckExists)
{
    if (!MonthInWindow(Year, Month)) {
        ChangeFlag = true;
        return;
    }
    const int days = GetTukiNissu(Year, Month);
    // The text is cut or blank-padded to exactly the month's length before it is compared or
    // stored; e.g. a 33-code text for April keeps its first 30.
    QString text = Cal.left(days);
    if (text.size() < days)
        text.append(QString(days - text.size(), QLatin1Char(' ')));

    ++FChangeCount;
    // Without CheckExists no lookup is made, so every call appends a new record even for a month
    // already held.
    int found = CheckExists ? FindRec(Kind, Key, Year, Month, Rule.TrimCodes) : 0;
    bool stored = false;

    // The comparison uses the raw company month, without holiday attendance.
    if (Rule.CompareCompany && text == GetCal(Year, Month)) {
        // A month like the company's needs no record of its own.
        if (found > 0) {
            TListRef l = List(Kind);
            // Entries after the found one move down a place and the count drops by one; the order
            // of the remaining entries is unchanged.
            std::move(l.Rec.begin() + found + 1, l.Rec.begin() + l.Count + 1, l.Rec.begin() + found);
            SetListCount(Kind, l.Count - 1);
        }
    } else {
        if (found == 0) {
            // A new record is refused once the list holds CalRecLimit entries: at 99999 the
            // 100000th is added, at 100000 the message is shown and the call returns without
            // ChangeFlag, event or sort.
            if (ListCount(Kind) > CalRecLimit - 1) {
                CalendarOverLimit(QString::fromLatin1(Rule.LimitKind));
                return;
            }
            TListRef l = List(Kind);
            // SetListCount marks a growing list unordered, so the flag is saved first and restored
            // below when the new key does not sort before the last one: after ("K1", 2024, 3),
            // ("K1", 2024, 4) keeps the list ordered and ("K0", 2024, 5) does not.
            const bool wasOrdered = l.Ordered;
            const int n = l.Count + 1;
            SetListCount(Kind, n);
            // The reference is taken after SetListCount, whose resize may move the records.
            TCalendarRec& r = l.Rec[static_cast<size_t>(n)];
            r = TCalendarRec();
            r.Code = Key;
            r.Year = Year;
            r.Month = Month;
            l.Ordered = wasOrdered && (n == 1 || !CompareCalendarRec(r, l.Rec[static_cast<size_t>(n) - 1]));
            found = n;
        }
        // The month text goes to the record found or just appended; a replacement keeps the
        // record's place.
        List(Kind).Rec[static_cast<size_t>(found)].Table = text.left(kMaxTableLength);
        stored = true;
    }

    TListRef l = List(Kind);
    // Sorts only while EditingFlg is set; the list is then known to be in order.
    CalendarRecSort(l.Rec, l.Count);
    if (EditingFlg)
        l.Ordered = true;

    // Kinds with EventWhenInside report every in-window call, including a removal or a month equal
    // to the company's; the others report only a stored month.
    if (Rule.HasEvent && (stored || Rule.EventWhenInside) && OnTableChange)
        OnTableChange(this, Rule.EventType, Key, Year, Month);
    ChangeFlag = true;
}

void TCalendarTbl::SetTantoCal(const QString& Tanto, std::uint16_t Year, std::uint16_t Month, const QString& Cal,
                               bool CheckExists)
{
    // Field order: CompareCompany, LimitKind, HasEvent, EventType, EventWhenInside, TrimCodes. A
    // person's month is kept even when it equals the company's; its blanks take the group's codes
    // when read.
    static const TSetterRule rule{false, "TANTO", true, hvcalTanto, false, false};
    // With a pattern number the code is cut at its first ';' and the number's digit appended:
    // "T01;5" with CalendarPTN 3 is stored as "T01;3"; the key is not trimmed.
    const QString key = CalendarPTN != 0 ? CommaCut(Tanto) + QLatin1Char(';') + QChar(48 + CalendarPTN) : Tanto;
    SetMonth(lkTanto, rule, key, Year, Month, Cal, CheckExists);
}

void TCalendarTbl::SetTantoGRCal(const QString& TantoGR, std::uint16_t Year, std::uint16_t Month,
                                 const QString& Cal, bool CheckExists)
{
    // Group months equal to the company's are not kept (a held one is removed), and every
    // in-window call raises hvcalTantoGR.
    static const TSetterRule rule{true, "TANTOGR", true, hvcalTantoGR, true, false};
    const QString key =
        CalendarPTN != 0 ? CommaCut(TantoGR) + QLatin1Char(';') + QChar(48 + CalendarPTN) : TantoGR;
    SetMonth(lkTantoGR, rule, key, Year, Month, Cal, CheckExists);
}

void TCalendarTbl::SetKoteiCal(const QString& Kotei, std::uint16_t Year, std::uint16_t Month, const QString& Cal,
                               bool CheckExists)
{
    // Process months behave like group months; the event type is hvcalKoutei and the code is
    // stored exactly as given.
    static const TSetterRule rule{true, "KOTEI", true, hvcalKoutei, true, false};
    SetMonth(lkKotei, rule, Kotei, Year, Month, Cal, CheckExists);
}

void TCalendarTbl::SetKikaiCal(const QString& Kikai, std::uint16_t Year, std::uint16_t Month, const QString& Cal,
                               bool CheckExists)
{
    static const TSetterRule rule{false, "KIKAI", true, hvcalKikai, false, true};
    // Machine keys are trimmed after the suffix is added, and FindRec's walk compares stored codes
    // trimmed too.
    const QString key =
        plat::Trim(CalendarKPTN != 0 ? CommaCut(Kikai) + QLatin1Char(';') + QChar(48 + CalendarKPTN) : Kikai);
    SetMonth(lkKikai, rule, key, Year, Month, Cal, CheckExists);
}

void TCalendarTbl::SetGaicyuCal(const QString& Gaicyu, std::uint16_t Year, std::uint16_t Month,
                                const QString& Cal, bool CheckExists)
{
    // Supplier months are always kept and reported as hvcalSiire.
    static const TSetterRule rule{false, "SIIRESAKI", true, hvcalSiire, false, false};
    SetMonth(lkGaicyu, rule, Gaicyu, Year, Month, Cal, CheckExists);
}

void TCalendarTbl::SetJiguCal(const QString& Jigu, std::uint16_t Year, std::uint16_t Month, const QString& Cal)
{
    // Tool months always check for an existing record, are not kept when equal to the company
    // month and raise no event.
    static const TSetterRule rule{true, "JIGU", false, hvcalAll, false, false};
    SetMonth(lkJigu, rule, Jigu, Year, Month, Cal, true);
}

void TCalendarTbl::SetKouzaCal(const QString& KouzaCD, std::uint16_t Year, std::uint16_t Month,
                               const QString& Cal)
{
    // Lines stop at the same record limit as the other kinds.
    static const TSetterRule rule{false, "KOUZA", false, hvcalAll, false, false};
    // Always checked for an existing record, kept even when equal to the company month, and raise
    // no event.
    SetMonth(lkKouza, rule, KouzaCD, Year, Month, Cal, true);
}

bool TCalendarTbl::ReloadStore()
{
    // Runs on the thread of the check (the import's worker during an
    // import). A failed load leaves the store as it was, and the check that
    // asked then reports its own message.
    try {
        // Only the suite's Exception becomes false; anything else thrown passes through.
        CalendarRead();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

int TCalendarTbl::TKeikaJikanGet(const QString& TantoCD, plat::TDateTime StartDate, plat::TDateTime EndDate) const
{
    if (!(EndDate > StartDate))
        return 0;
    // Only the time-of-day part of the setting counts; e.g. a DayChgTime fraction of 0.25 (06:00)
    // shifts operating days by a quarter day.
    const double dayChange = HVSetUp().DayChgTime - std::floor(HVSetUp().DayChgTime);
    // HHMM to a fraction of a day: 830 is 510 minutes, 510 / 1440 ≈ 0.354.
    auto clockDays = [](int HHMM) { return (HHMM / 100 * 60 + HHMM % 100) / 1440.0; };
    double total = 0;
    // A day's periods may reach into the next day, and a moment before the
    // day change belongs to the day before: walk one day more on each side.
    const int first = static_cast<int>(std::floor(StartDate - dayChange)) - 1;
    // E.g. StartDate 100.3 with day change 0.25 gives floor(100.05) = 100, so the walk starts at
    // day 99.
    const int last = static_cast<int>(std::floor(EndDate - dayChange)) + 1;
    for (int day = first; day <= last; ++day) {
        // No person code: pattern 26 on every day, holidays included.
        int pattern = 26;
        if (!TantoCD.isEmpty()) {
            int y = 0, m = 0, d = 0;
            plat::DecodeDate(day, y, m, d);
            const QString month = GetTantoCal(TantoCD, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m));
            // A day beyond the month text reads as the default pattern 0; a '#' day adds nothing.
            const QChar code = d - 1 < month.size() ? month[d - 1] : QChar(u' ');
            if (code == u'#')
                continue;
            pattern = PTCDToInt(code);
        }
        // A pattern outside the table's range adds nothing.
        if (pattern < 0 || pattern >= TimeRecPatternCount)
            continue;
        const TTimeRec& rec = TTimeRecTbl[static_cast<size_t>(pattern)];
        const int count = std::min<int>(rec.PeriodCount, TTimeRec::MaxPeriods);
        int firstStart = -1;
        // Periods 1..count, capped at MaxPeriods; a period with both times 0 is empty and skipped.
        for (int i = 1; i <= count; ++i) {
            const TTimePeriod& p = rec.Periods[static_cast<size_t>(i)];
            if (p.TIMES == 0 && p.TIMEE == 0)
                continue;
            const double start = clockDays(p.TIMES);
            const double end = clockDays(p.TIMEE);
            if (firstStart < 0)
                firstStart = p.TIMES;
            const double firstClock = clockDays(firstStart);
            // Times earlier than the first period's start belong to the next calendar day: with
            // TIMES 2200 and TIMEE 0200 the end 0.083 lies before 0.917, so the period runs day +
            // 0.917 to day + 1.083, 240 minutes when fully inside.
            const double ps = day + start + (start < firstClock ? 1 : 0);
            double pe = day + end + (end < firstClock ? 1 : 0);
            // An end still before its start crosses midnight once more.
            if (pe < ps)
                pe += 1;
            // Only the part shared with [StartDate, EndDate] counts.
            const double from = std::max(ps, StartDate);
            const double to = std::min(pe, EndDate);
            if (to > from)
                total += to - from;
        }
    }
    // The day fractions are summed and rounded to whole minutes only once, at the end.
    return static_cast<int>(std::lround(total * 1440.0));
}
