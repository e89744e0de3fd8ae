/*
 * Models bucket capacity calendars in memory and moves them to and from the database through one
 * shared query. A TBucketCalendarTbl owns the bucket masters, each master owns one calendar of
 * days, and each day owns its slots, so every slot can walk up to its day, calendar and master.
 * Slot times are fractions of a day and are placed on a working-day axis that starts at the
 * day-change time from the setup. Lettered templates live in a separate manager, in arrays indexed
 * by slot number 1..SlotCount. LoadCapacityBuckets reads masters before calendars, because
 * calendar rows are attached to masters by code.
 */
#include "common/capacity_bucket.h"

#include <algorithm>

#include "util/hv_setup.h"
#include "component/hv_query.h"
#include "platform/date_format.h"
#include "platform/exception.h"
#include "platform/float_format.h"
#include "platform/format_settings.h"

namespace {

// Slot times closer than this to the day-change time count as at it.
constexpr double kTimeEpsilon = 1e-7;

// Throws the argument exception used for every out-of-range index in this file, with the bad index
// in the message.
[[noreturn]] void RaiseListIndex(int Index)
{
    throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

// Bounds-checked access to an owning list; the returned pointer stays owned by the list and dies
// when the list drops it.
template <typename T>
T* ItemAt(const std::vector<std::unique_ptr<T>>& List, int Index)
{
    if (Index < 0 || Index >= static_cast<int>(List.size()))
        RaiseListIndex(Index);
    return List[static_cast<size_t>(Index)].get();
}

// Compares by address, so it finds only the very object given, and returns -1 when the list does
// not hold it.
template <typename T>
int IndexOf(const std::vector<std::unique_ptr<T>>& List, const T* Item)
{
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i].get() == Item)
            return static_cast<int>(i);
    return -1;
}

// Read from the setup on every call, so all derived slot times follow any change to the setup's
// day-change time.
plat::TDateTime DayChgTime()
{
    return HVSetUp().DayChgTime;
}

// The slot time on the working-day axis of day YMD.
plat::TDateTime ShiftedTime(plat::TDateTime YMD, plat::TDateTime Time)
{
    // Times before the day-change time wrap past the day's end: with a day change of 08:00 (one
    // third of a day) and a slot at 06:00, the offset is -2/24, so the result is YMD + 22/24,
    // twenty-two hours into the working day. The epsilon keeps a time equal to the change time at
    // offset 0 rather than wrapping it.
    const double offset = Time - DayChgTime();
    return offset > -kTimeEpsilon ? YMD + offset : YMD + offset + 1;
}

plat::TDateTime NaturalTime(plat::TDateTime YMD, plat::TDateTime Time)
{
    // Gives the calendar time instead: the same 06:00 slot with an 08:00 day change falls on the
    // next calendar day, so the result is YMD + 1 + 6/24.
    return Time - DayChgTime() <= -kTimeEpsilon ? YMD + Time + 1 : YMD + Time;
}

// ---- Statement texts of the saves ------------------------------------------------

QString SqlText(const QString& Value)
{
    // Doubles each single quote before wrapping the text in quotes, so a value such as it's
    // becomes 'it''s' inside the statement.
    QString quoted = Value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString SqlDate(plat::TDateTime Value)
{
    // The date separator is set because the slashes in the format are replaced by it, and the
    // TO_DATE mask expects slashes whatever the locale.
    plat::TFormatSettings settings;
    settings.DateSeparator = u'/';
    return QStringLiteral("TO_DATE(") + SqlText(plat::FormatDateTime(QStringLiteral("yyyy/mm/dd"), Value, settings)) +
           QStringLiteral(",'YYYY/MM/DD')");
}

QString SqlNumber(double Value)
{
    // A dot decimal separator keeps the number readable by the database when the locale uses a
    // comma.
    plat::TFormatSettings settings;
    settings.DecimalSeparator = u'.';
    return plat::FloatToStr(Value, settings);
}

// Times go out as HHMM integers, so they are rounded to whole minutes on the way.
QString SlotValues(int BucketNO, plat::TDateTime TimeS, plat::TDateTime TimeE, double Suryo, int Kousu)
{
    return QString::number(BucketNO) + QStringLiteral(", ") + QString::number(TimeToHHMM(TimeS)) +
           QStringLiteral(", ") + QString::number(TimeToHHMM(TimeE)) + QStringLiteral(", ") + SqlNumber(Suryo) +
           QStringLiteral(", ") + QString::number(Kousu);
}

void ExecBlock(THVQuery& Query, const QStringList& Lines)
{
    // Closing first and replacing all lines lets each call send a fresh block, no matter what the
    // query held before.
    Query.Close();
    Query.SQL().SetLines(Lines);
    Query.ExecSQL();
}

// Turns a store built without a query into an exception for the read methods; the save methods
// test for null themselves and return false instead.
THVQuery& RequireQuery(THVQuery* Query)
{
    if (!Query)
        throw EArgumentException(QStringLiteral("The capacity-bucket store has no query."));
    return *Query;
}

void SetStatement(THVQuery& Query, const QString& Text)
{
    Query.Close();
    Query.SQL().Clear();
    Query.SQL().Add(Text);
}

} // namespace

// ---- Time conversions --------------------------------------------------------------

plat::TDateTime HHMMToTime(int Value)
{
    // Splits HHMM into hours and minutes: 1330 gives 30 + 13 * 60 = 810 minutes, and 810 / 1440 =
    // 0.5625 of a day.
    return (Value % 100 + (Value / 100) * 60) / static_cast<double>(plat::MinsPerDay);
}

int TimeToHHMM(plat::TDateTime Value)
{
    // Rounds to the nearest minute before splitting: 0.5625 of a day gives 810 minutes, and 810 %
    // 60 + (810 / 60) * 100 = 1330. A full day gives 2400.
    const auto m = static_cast<int>(plat::Round(Value * plat::MinsPerDay));
    return m % 60 + (m / 60) * 100;
}

// ---- TPSBucket -----------------------------------------------------------------------

TPSBucket::TPSBucket(TBucketCalendarItem* ABucketCalendarItem) : FBucketCalendarItem(ABucketCalendarItem) {}

TPSBucket::~TPSBucket() = default;

QString TPSBucket::BucketCD() const
{
    return FBucketCalendarItem ? FBucketCalendarItem->BucketCD() : QString();
}

plat::TDateTime TPSBucket::YMD() const
{
    // A slot without a day reads as date 0, so its derived times only carry the time-of-day part.
    return FBucketCalendarItem ? FBucketCalendarItem->YMD : 0;
}

plat::TDateTime TPSBucket::YMDS() const
{
    return ShiftedTime(YMD(), TimeS);
}

plat::TDateTime TPSBucket::YMDE() const
{
    return ShiftedTime(YMD(), TimeE);
}

plat::TDateTime TPSBucket::YMDSn() const
{
    return NaturalTime(YMD(), TimeS);
}

plat::TDateTime TPSBucket::YMDEn() const
{
    return NaturalTime(YMD(), TimeE);
}

int TPSBucket::Minutes() const
{
    // Both ends are taken on the working-day axis, so a slot from 22:00 to 02:00 with an 08:00 day
    // change measures 18/24 - 14/24 of a day, which is 240 minutes, although it crosses midnight.
    return static_cast<int>(plat::Round((YMDE() - YMDS()) * plat::MinsPerDay));
}

// Returns the slot before this one in list order; at the start of a day it steps back over earlier
// days, skipping days without slots, to the last slot of the nearest one. Returns null at the very
// start or when the slot has no day.
TPSBucket* TPSBucket::MaeBucket() const
{
    if (!FBucketCalendarItem)
        return nullptr;
    // When this slot is not in its day's list, the index is -1 and the search goes straight to
    // earlier days.
    const int i = FBucketCalendarItem->IndexOfBucket(this);
    if (i > 0)
        return FBucketCalendarItem->GetBucketByIndex(i - 1);
    for (TBucketCalendarItem* day = FBucketCalendarItem->MaeBucketCalendarItem(); day;
         day = day->MaeBucketCalendarItem())
        if (TPSBucket* last = day->LastBucket())
            return last;
    return nullptr;
}

// Mirror of MaeBucket: the next slot in list order, else the first slot of the nearest later day
// that has slots, else null.
TPSBucket* TPSBucket::AtoBucket() const
{
    if (!FBucketCalendarItem)
        return nullptr;
    const int i = FBucketCalendarItem->IndexOfBucket(this);
    if (i >= 0 && i + 1 < FBucketCalendarItem->GetBucketCount())
        return FBucketCalendarItem->GetBucketByIndex(i + 1);
    for (TBucketCalendarItem* day = FBucketCalendarItem->AtoBucketCalendarItem(); day;
         day = day->AtoBucketCalendarItem())
        if (TPSBucket* first = day->FirstBucket())
            return first;
    return nullptr;
}

void TPSBucket::BucketWariDataAdd(void* ABucketWariData)
{
    // The list does not own these pointers and accepts the same pointer more than once.
    FBucketWariDataList.push_back(ABucketWariData);
}

void TPSBucket::RemoveBucketWariData(void* ABucketWariData)
{
    // Removes only the first occurrence, so a pointer added twice must be removed twice.
    const auto it = std::find(FBucketWariDataList.begin(), FBucketWariDataList.end(), ABucketWariData);
    if (it != FBucketWariDataList.end())
        FBucketWariDataList.erase(it);
}

void TPSBucket::BucketWariDataListClear()
{
    FBucketWariDataList.clear();
}

void* TPSBucket::GetBucketWariData(int Index) const
{
    // Valid indexes are 0..BucketWariDataCount()-1; anything else throws.
    if (Index < 0 || Index >= BucketWariDataCount())
        RaiseListIndex(Index);
    return FBucketWariDataList[static_cast<size_t>(Index)];
}

// ---- TBucketCalendarItem ----------------------------------------------------------------

TBucketCalendarItem::TBucketCalendarItem(TBucketCalendar* ABucketCalendar) : FBucketCalendar(ABucketCalendar) {}

TBucketCalendarItem::~TBucketCalendarItem() = default;

TBucketMst* TBucketCalendarItem::BucketMst() const
{
    return FBucketCalendar ? FBucketCalendar->BucketMst() : nullptr;
}

QString TBucketCalendarItem::BucketCD() const
{
    return FBucketCalendar ? FBucketCalendar->BucketCD() : QString();
}

TPSBucket* TBucketCalendarItem::AddBucket()
{
    // The day owns its slots; the new slot starts with the defaults of TPSBucket, and its BucketNO
    // is set by the caller.
    FBucketList.push_back(std::make_unique<TPSBucket>(this));
    return FBucketList.back().get();
}

TPSBucket* TBucketCalendarItem::GetBucketByIndex(int Index) const
{
    return ItemAt(FBucketList, Index);
}

// Looks a slot up by its BucketNO, not by its position, and returns the first match or null.
TPSBucket* TBucketCalendarItem::GetBuckets(int ABucketNO) const
{
    for (const auto& bucket : FBucketList)
        if (bucket->BucketNO == ABucketNO)
            return bucket.get();
    return nullptr;
}

// These getters read a missing slot as zero, which lets the blank and equality checks treat absent
// slots as empty ones.
plat::TDateTime TBucketCalendarItem::GetTimeS(int BucketNO) const
{
    const TPSBucket* b = GetBuckets(BucketNO);
    return b ? b->TimeS : 0;
}

plat::TDateTime TBucketCalendarItem::GetTimeE(int BucketNO) const
{
    const TPSBucket* b = GetBuckets(BucketNO);
    return b ? b->TimeE : 0;
}

double TBucketCalendarItem::GetSuryo(int BucketNO) const
{
    const TPSBucket* b = GetBuckets(BucketNO);
    return b ? b->Suryo : 0;
}

int TBucketCalendarItem::GetKousu(int BucketNO) const
{
    const TPSBucket* b = GetBuckets(BucketNO);
    return b ? b->Kousu : 0;
}

int TBucketCalendarItem::GetMinutes(int BucketNO) const
{
    const TPSBucket* b = GetBuckets(BucketNO);
    return b ? b->Minutes() : 0;
}

TPSBucket* TBucketCalendarItem::FirstBucket() const
{
    // First and last follow list order, which matches slot-number order only when slots were added
    // in that order.
    return FBucketList.empty() ? nullptr : FBucketList.front().get();
}

TPSBucket* TBucketCalendarItem::LastBucket() const
{
    return FBucketList.empty() ? nullptr : FBucketList.back().get();
}

// Neighbours are by position in the calendar's list; after BucketCalendarRead that is date order
// because the rows come sorted by date.
TBucketCalendarItem* TBucketCalendarItem::AtoBucketCalendarItem() const
{
    if (!FBucketCalendar)
        return nullptr;
    const int i = FBucketCalendar->IndexOfItem(this);
    return i >= 0 && i + 1 < FBucketCalendar->GetItemCount() ? FBucketCalendar->GetItem(i + 1) : nullptr;
}

TBucketCalendarItem* TBucketCalendarItem::MaeBucketCalendarItem() const
{
    if (!FBucketCalendar)
        return nullptr;
    const int i = FBucketCalendar->IndexOfItem(this);
    return i > 0 ? FBucketCalendar->GetItem(i - 1) : nullptr;
}

int TBucketCalendarItem::TotalKousu() const
{
    int total = 0;
    for (const auto& bucket : FBucketList)
        total += bucket->Kousu;
    return total;
}

int TBucketCalendarItem::TotalMinutes() const
{
    int total = 0;
    // Each slot contributes its working-day length, so overnight slots count in full.
    for (const auto& bucket : FBucketList)
        total += bucket->Minutes();
    return total;
}

void TBucketCalendarItem::CopyFrom(const TBucketCalendarItem* ABucketCalendarItem)
{
    // A day that already has allocation data in the store is left unchanged. Note that this check
    // runs a statement on the shared query, replacing whatever it held.
    const TBucketCalendarTbl* store = FBucketCalendar ? FBucketCalendar->BucketCalendarTbl() : nullptr;
    if (store && store->CheckBucketWariDataExists(BucketCD(), YMD))
        return;
    struct TSlot
    {
        int BucketNO;
        plat::TDateTime TimeS, TimeE;
        double Suryo;
        int Kousu, MitumoriKousu;
    };
    // Taken before the slots go, so that a day may be copied onto itself.
    std::vector<TSlot> source;
    if (ABucketCalendarItem)
        for (const auto& b : ABucketCalendarItem->FBucketList)
            source.push_back({b->BucketNO, b->TimeS, b->TimeE, b->Suryo, b->Kousu, b->MitumoriKousu});
    // Destroys the day's old slot objects, so any pointer kept to them, including their allocation
    // lists, must not be used afterwards. A null source leaves the day with no slots.
    FBucketList.clear();
    // Only number, times, quantity and the two Kousu fields are copied; the new slots start with
    // empty allocation lists.
    for (const TSlot& s : source) {
        TPSBucket* b = AddBucket();
        b->BucketNO = s.BucketNO;
        b->TimeS = s.TimeS;
        b->TimeE = s.TimeE;
        b->Suryo = s.Suryo;
        b->Kousu = s.Kousu;
        b->MitumoriKousu = s.MitumoriKousu;
    }
}

int TBucketCalendarItem::IndexOfBucket(const TPSBucket* ABucket) const
{
    return IndexOf(FBucketList, ABucket);
}

// ---- TBucketCalendar ----------------------------------------------------------------------

TBucketCalendar::TBucketCalendar(TBucketMst* ABucketMst)
    : FBucketCalendarTbl(ABucketMst ? ABucketMst->BucketCalendarTbl() : nullptr), FBucketMst(ABucketMst)
{
}

TBucketCalendar::~TBucketCalendar() = default;

QString TBucketCalendar::BucketCD() const
{
    return FBucketMst ? FBucketMst->BucketCD : QString();
}

TBucketCalendarItem* TBucketCalendar::AddBucketCalendarItem()
{
    FBucketCalendarItemList.push_back(std::make_unique<TBucketCalendarItem>(this));
    return FBucketCalendarItemList.back().get();
}

TBucketCalendarItem* TBucketCalendar::GetItem(int Index) const
{
    // Index is 0-based and checked; an out-of-range index throws.
    return ItemAt(FBucketCalendarItemList, Index);
}

TBucketCalendarItem* TBucketCalendar::GetBucketCalendarItem(plat::TDateTime AYMD) const
{
    // Matches the stored date exactly, so a date value carrying a time part finds nothing;
    // TotalKousu strips the time first for this reason.
    for (const auto& item : FBucketCalendarItemList)
        if (item->YMD == AYMD)
            return item.get();
    return nullptr;
}

TPSBucket* TBucketCalendar::GetBucket(plat::TDateTime AYMD, int ABucketNO) const
{
    const TBucketCalendarItem* item = GetBucketCalendarItem(AYMD);
    return item ? item->GetBuckets(ABucketNO) : nullptr;
}

TPSBucket* TBucketCalendar::FirstBucket() const
{
    for (const auto& item : FBucketCalendarItemList)
        if (TPSBucket* b = item->FirstBucket())
            return b;
    return nullptr;
}

TPSBucket* TBucketCalendar::LastBucket() const
{
    for (auto it = FBucketCalendarItemList.rbegin(); it != FBucketCalendarItemList.rend(); ++it)
        if (TPSBucket* b = (*it)->LastBucket())
            return b;
    return nullptr;
}

// Walks all slots forward in list order and returns the last one starting before AYMD. It returns
// null when the very first slot already starts at or after AYMD, and the last slot of all when
// none does. The answer is meaningful only while the slots are held in time order.
TPSBucket* TBucketCalendar::GetBWBucket(plat::TDateTime AYMD) const
{
    TPSBucket* visited = nullptr;
    for (const auto& item : FBucketCalendarItemList)
        for (int i = 0; i < item->GetBucketCount(); ++i) {
            TPSBucket* b = item->GetBucketByIndex(i);
            if (b->YMDS() >= AYMD)
                return visited;
            visited = b;
        }
    return visited;
}

// Walks backward and returns the earliest slot, in list order, of the run at the end of the
// calendar whose working-day end lies after AYMD. It returns null when the last slot ends at or
// before AYMD.
TPSBucket* TBucketCalendar::GetFWBucket(plat::TDateTime AYMD) const
{
    TPSBucket* visited = nullptr;
    for (auto it = FBucketCalendarItemList.rbegin(); it != FBucketCalendarItemList.rend(); ++it)
        for (int i = (*it)->GetBucketCount() - 1; i >= 0; --i) {
            TPSBucket* b = (*it)->GetBucketByIndex(i);
            if (b->YMDE() <= AYMD)
                return visited;
            visited = b;
        }
    return visited;
}

int TBucketCalendar::GetMaxKousu() const
{
    // Starting from zero means an empty calendar, or one with only negative Kousu values, reports
    // 0.
    int result = 0;
    for (const auto& item : FBucketCalendarItemList)
        for (int i = 0; i < item->GetBucketCount(); ++i)
            result = std::max(result, item->GetBucketByIndex(i)->Kousu);
    return result;
}

int TBucketCalendar::TotalKousu(plat::TDateTime AYMD) const
{
    // DateOf drops the time part so a full timestamp still finds its day.
    const TBucketCalendarItem* item = GetBucketCalendarItem(plat::DateOf(AYMD));
    return item ? item->TotalKousu() : 0;
}

void TBucketCalendar::KoteiKanriDataAdd(void* AKoteiKanriData)
{
    // Unlike the allocation list of a slot, this list keeps each pointer once; a repeated add does
    // nothing.
    if (std::find(FKoteiKanriDataList.begin(), FKoteiKanriDataList.end(), AKoteiKanriData) ==
        FKoteiKanriDataList.end())
        FKoteiKanriDataList.push_back(AKoteiKanriData);
}

void TBucketCalendar::RemoveKoteiKanriData(void* AKoteiKanriData)
{
    const auto it = std::find(FKoteiKanriDataList.begin(), FKoteiKanriDataList.end(), AKoteiKanriData);
    if (it != FKoteiKanriDataList.end())
        FKoteiKanriDataList.erase(it);
}

void* TBucketCalendar::GetKoteiKanriData(int Index) const
{
    if (Index < 0 || Index >= KoteiKanriDataCount())
        RaiseListIndex(Index);
    return FKoteiKanriDataList[static_cast<size_t>(Index)];
}

int TBucketCalendar::IndexOfItem(const TBucketCalendarItem* AItem) const
{
    return IndexOf(FBucketCalendarItemList, AItem);
}

// ---- TBucketMst -------------------------------------------------------------------------------

TBucketMst::TBucketMst(TBucketCalendarTbl* ABucketCalendarTbl)
    : FBucketCalendarTbl(ABucketCalendarTbl), FBucketCalendar(std::make_unique<TBucketCalendar>(this))
{
}

TBucketMst::~TBucketMst() = default;

TBucketCalendar* TBucketMst::CreateBucketCalendar()
{
    // Replaces the calendar, destroying the old one with all its days and slots; pointers into it
    // become invalid.
    FBucketCalendar = std::make_unique<TBucketCalendar>(this);
    return FBucketCalendar.get();
}

// ---- TBucketTimeTbl -----------------------------------------------------------------------------

void TBucketTimeTbl::CopyFrom(const TBucketTimeTbl* ABucketTimeTbl)
{
    // Copying onto itself would be harmless but is skipped; the code and name of the target table
    // are never touched by this copy.
    if (ABucketTimeTbl == this)
        return;
    // A null source clears all four arrays, which is how the manager's Clear blanks a template.
    if (!ABucketTimeTbl) {
        TimeS.fill(0);
        TimeE.fill(0);
        Suryo.fill(0);
        Kousu.fill(0);
        return;
    }
    TimeS = ABucketTimeTbl->TimeS;
    TimeE = ABucketTimeTbl->TimeE;
    Suryo = ABucketTimeTbl->Suryo;
    Kousu = ABucketTimeTbl->Kousu;
}

// ---- TBucketTimeTblManager ----------------------------------------------------------------------

TBucketTimeTblManager::TBucketTimeTblManager()
{
    // Templates get codes 'A', 'B' and on, one per position, so template n (1-based) has code 'A'
    // + n - 1; the codes are kept for the life of the manager.
    for (int i = 0; i < TemplateCount; ++i)
        AddBucketTimeTbl()->TimeTblPTNCD = QString(QChar(u'A' + i));
    FDefaultBucketTimeTbl = std::make_unique<TBucketTimeTbl>();
}

TBucketTimeTblManager::~TBucketTimeTblManager() = default;

void TBucketTimeTblManager::Clear()
{
    // Names are cleared and slots zeroed, but the templates themselves and their codes stay, so
    // index lookups keep working after a clear.
    for (const auto& tbl : FBucketTimeTblList) {
        tbl->TimeTblPTNNM.clear();
        tbl->CopyFrom(nullptr);
    }
    FDefaultBucketTimeTbl->TimeTblPTNNM.clear();
    FDefaultBucketTimeTbl->CopyFrom(nullptr);
}

TBucketTimeTbl* TBucketTimeTblManager::GetBucketTimeTbl(int Index) const
{
    // Indexes are 1-based here, matching the letter codes: 1 is 'A'.
    if (Index < 1 || Index > static_cast<int>(FBucketTimeTblList.size()))
        RaiseListIndex(Index);
    return FBucketTimeTblList[static_cast<size_t>(Index - 1)].get();
}

TBucketTimeTbl* TBucketTimeTblManager::AddBucketTimeTbl()
{
    FBucketTimeTblList.push_back(std::make_unique<TBucketTimeTbl>());
    return FBucketTimeTblList.back().get();
}

// ---- TBucketCalendarTbl --------------------------------------------------------------------------

TBucketCalendarTbl::TBucketCalendarTbl(THVQuery* AQuery)
    : FQuery(AQuery), FNilBucketMst(std::make_unique<TBucketMst>(this)),
      FBucketTimeTblManager(std::make_unique<TBucketTimeTblManager>())
{
}

TBucketCalendarTbl::~TBucketCalendarTbl() = default;

void TBucketCalendarTbl::BucketMstRead()
{
    // Destroys the old masters and their calendars before the query is checked, so a missing query
    // still leaves the list empty.
    FBucketMstManager.clear();
    THVQuery& q = RequireQuery(FQuery);
    // Closed first all the same: an open query would not send the new text.
    SetStatement(q, QStringLiteral("SELECT BUCKETCD, BUCKETNM, UNYOKBN FROM BUCKETMST ORDER BY BUCKETCD"));
    q.Open();
    while (!q.Eof()) {
        TBucketMst* mst = AddBucketMst();
        mst->BucketCD = q.FieldByName(QStringLiteral("BUCKETCD"))->AsString();
        mst->BucketNM = q.FieldByName(QStringLiteral("BUCKETNM"))->AsString();
        mst->UnyoKbn = q.FieldByName(QStringLiteral("UNYOKBN"))->AsInteger();
        q.Next();
    }
}

void TBucketCalendarTbl::BucketCalendarRead()
{
    THVQuery& q = RequireQuery(FQuery);
    // The outer join with the sort by code, date and slot number lets the loop build each calendar
    // in one pass, switching calendars whenever the code changes.
    SetStatement(q, QStringLiteral("SELECT BCL.BUCKETCD, BCL.CALYMD, BCI.BUCKETNO, BCI.TIMES, BCI.TIMEE, BCI.SURYO, "
                                   "BCI.KOUSU FROM BUCKETCALENDAR BCL LEFT OUTER JOIN BUCKETCALENDARITEM BCI ON "
                                   "BCL.BUCKETCD = BCI.BUCKETCD AND BCL.CALYMD = BCI.CALYMD ORDER BY BCL.BUCKETCD, "
                                   "BCL.CALYMD, BCI.BUCKETNO"));
    q.Open();
    TBucketCalendar* current = nullptr;
    while (!q.Eof()) {
        const QString code = q.FieldByName(QStringLiteral("BUCKETCD"))->AsString();
        // A new code calls CreateBucketCalendar, which discards whatever calendar the master had;
        // the sort keeps each code's rows together, so each master is reset once per read.
        if (!current || current->BucketCD() != code) {
            TBucketMst* mst = SearchBucketMst(code);
            // Rows whose code has no master are skipped one by one; the current calendar stays as
            // it was, and the search is repeated on each such row.
            if (!mst) {
                q.Next();
                continue;
            }
            current = mst->CreateBucketCalendar();
        }
        const plat::TDateTime ymd = q.FieldByName(QStringLiteral("CALYMD"))->AsDateTime();
        // Days are found by exact date so that several slot rows of one day join the same day.
        TBucketCalendarItem* day = current->GetBucketCalendarItem(ymd);
        if (!day) {
            day = current->AddBucketCalendarItem();
            day->YMD = ymd;
        }
        // A day without slot rows comes with empty slot columns: one slot 0.
        TPSBucket* slot = day->AddBucket();
        slot->BucketNO = q.FieldByName(QStringLiteral("BUCKETNO"))->AsInteger();
        slot->TimeS = HHMMToTime(q.FieldByName(QStringLiteral("TIMES"))->AsInteger());
        slot->TimeE = HHMMToTime(q.FieldByName(QStringLiteral("TIMEE"))->AsInteger());
        slot->Suryo = q.FieldByName(QStringLiteral("SURYO"))->AsFloat();
        slot->Kousu = q.FieldByName(QStringLiteral("KOUSU"))->AsInteger();
        q.Next();
    }
}

void TBucketCalendarTbl::BucketTimeTblRead()
{
    // The templates are blanked first, so templates without rows in the store read as empty with
    // no name.
    FBucketTimeTblManager->Clear();
    TBucketTimeTbl* target = nullptr;
    THVQuery& q = RequireQuery(FQuery);
    SetStatement(q, QStringLiteral("SELECT BTT.TIMETBLPTNCD, BTT.TIMETBLPTNNM, BTI.BUCKETNO, BTI.TIMES, BTI.TIMEE, "
                                   "BTI.SURYO, BTI.KOUSU FROM BUCKETTIMETBL BTT LEFT OUTER JOIN BUCKETTIMETBLITEM BTI "
                                   "ON BTT.TIMETBLPTNCD = BTI.TIMETBLPTNCD ORDER BY BTT.TIMETBLPTNCD, BTI.BUCKETNO"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const QString code = q.FieldByName(QStringLiteral("TIMETBLPTNCD"))->AsString();
        if (code == QLatin1String("@")) {
            target = FBucketTimeTblManager->DefaultBucketTimeTbl();
        } else if (code == QLatin1String("#")) {
            // "#" names no template of its own: it goes on with the template
            // of the row before, and has nowhere to go when it comes first.
            if (!target)
                continue;
        } else {
            // A longer code counts by its first character; anything but 'A'..'Z'
            // names no template and raises.
            const int index = code.isEmpty() ? 0 : code.at(0).unicode() - 64;
            // 'A' gives 65 - 64 = 1 and 'B' gives 2, the 1-based index the manager expects; an
            // empty code gives 0, which it rejects.
            target = FBucketTimeTblManager->GetBucketTimeTbl(index);
        }
        // Set on every row of the template, so the name from its last row wins.
        target->TimeTblPTNNM = q.FieldByName(QStringLiteral("TIMETBLPTNNM"))->AsString();
        // A template has slots 1..24 only; the empty slot number of a
        // template without slot rows (and any other number) leaves the slots alone.
        const int n = q.FieldByName(QStringLiteral("BUCKETNO"))->AsInteger();
        if (n < 1 || n > TBucketTimeTbl::SlotCount)
            continue;
        // Slot n is stored at array index n, so index 0 of each array stays unused.
        const auto i = static_cast<size_t>(n);
        target->TimeS[i] = HHMMToTime(q.FieldByName(QStringLiteral("TIMES"))->AsInteger());
        target->TimeE[i] = HHMMToTime(q.FieldByName(QStringLiteral("TIMEE"))->AsInteger());
        target->Suryo[i] = q.FieldByName(QStringLiteral("SURYO"))->AsFloat();
        target->Kousu[i] = q.FieldByName(QStringLiteral("KOUSU"))->AsInteger();
    }
}

bool TBucketCalendarTbl::BucketCalendarSave()
{
    if (!FQuery)
        return false;
    // Each master is written in full: its stored rows are deleted, then each non-blank day is
    // inserted again, so days found blank disappear from the store.
    for (const auto& mst : FBucketMstManager) {
        const QString code = SqlText(mst->BucketCD);
        ExecBlock(*FQuery, {QStringLiteral("BEGIN"), QStringLiteral("DELETE BUCKETCALENDAR WHERE BUCKETCD=") + code +
                                                         QStringLiteral(" ;"),
                            QStringLiteral("DELETE BUCKETCALENDARITEM WHERE BUCKETCD=") + code + QStringLiteral(" ;"),
                            QStringLiteral("END;")});
        const TBucketCalendar* cal = mst->BucketCalendar();
        for (int d = 0; d < cal->GetItemCount(); ++d) {
            const TBucketCalendarItem* day = cal->GetItem(d);
            // A day counts as blank when its slots numbered 1..SlotCount are all zero; slots with
            // other numbers are ignored by the check, so a day holding only such slots is not
            // written.
            if (CheckBlankBacketTimeTbl(day))
                continue;
            const QString date = SqlDate(day->YMD);
            QStringList lines{QStringLiteral("BEGIN"),
                              QStringLiteral("INSERT INTO BUCKETCALENDAR (BUCKETCD, CALYMD, INPYMD, UPDYMD) VALUES (") +
                                  code + QStringLiteral(", ") + date + QStringLiteral(", SYSDATE, SYSDATE);")};
            for (int i = 0; i < day->GetBucketCount(); ++i) {
                const TPSBucket* b = day->GetBucketByIndex(i);
                // A slot with both times zero is not written, even if its quantity or Kousu is
                // set.
                if (b->TimeS == 0 && b->TimeE == 0)
                    continue;
                lines << QStringLiteral("INSERT INTO BUCKETCALENDARITEM (BUCKETCD, CALYMD, BUCKETNO, TIMES, TIMEE, "
                                        "SURYO, KOUSU) VALUES (") +
                             code + QStringLiteral(", ") + date + QStringLiteral(", ") +
                             SlotValues(b->BucketNO, b->TimeS, b->TimeE, b->Suryo, b->Kousu) + QStringLiteral(");");
            }
            lines << QStringLiteral("END;");
            ExecBlock(*FQuery, lines);
        }
    }
    // The query sends no writing statement, so nothing was stored.
    return false;
}

bool TBucketCalendarTbl::BucketTimeTblSave()
{
    if (!FQuery)
        return false;
    // All templates are deleted from the store, then the lettered ones are written again.
    ExecBlock(*FQuery, {QStringLiteral("BEGIN"), QStringLiteral("DELETE BUCKETTIMETBL;"),
                        QStringLiteral("DELETE BUCKETTIMETBLITEM;"), QStringLiteral("END;")});
    for (int t = 1; t <= TBucketTimeTblManager::TemplateCount; ++t) {
        const TBucketTimeTbl* tbl = FBucketTimeTblManager->GetBucketTimeTbl(t);
        // A template without a name is not written, whatever its slots hold.
        if (tbl->TimeTblPTNNM.isEmpty())
            continue;
        const QString code = SqlText(tbl->TimeTblPTNCD);
        QStringList lines{QStringLiteral("BEGIN"),
                          QStringLiteral("INSERT INTO BUCKETTIMETBL (TIMETBLPTNCD, TIMETBLPTNNM) VALUES (") + code +
                              QStringLiteral(", ") + SqlText(tbl->TimeTblPTNNM) + QStringLiteral(");")};
        for (int n = 1; n <= TBucketTimeTbl::SlotCount; ++n) {
            const auto i = static_cast<size_t>(n);
            // As for calendar days, a slot with both times zero is not written, even with a
            // quantity or Kousu set.
            if (tbl->TimeS[i] == 0 && tbl->TimeE[i] == 0)
                continue;
            lines << QStringLiteral("INSERT INTO BUCKETTIMETBLITEM (TIMETBLPTNCD, BUCKETNO, TIMES, TIMEE, SURYO, "
                                    "KOUSU) VALUES (") +
                         code + QStringLiteral(", ") +
                         SlotValues(n, tbl->TimeS[i], tbl->TimeE[i], tbl->Suryo[i], tbl->Kousu[i]) +
                         QStringLiteral(");");
        }
        lines << QStringLiteral("END;");
        ExecBlock(*FQuery, lines);
    }
    // The query sends no writing statement, so nothing was stored.
    return false;
}

TBucketMst* TBucketCalendarTbl::AddBucketMst()
{
    // Each master is created with this store as its owner and comes with an empty calendar.
    FBucketMstManager.push_back(std::make_unique<TBucketMst>(this));
    return FBucketMstManager.back().get();
}

TBucketMst* TBucketCalendarTbl::GetBucketMst(int Index) const
{
    return ItemAt(FBucketMstManager, Index);
}

// Same lookup as the single-argument overload; the out parameter is always assigned, null when
// nothing matches.
bool TBucketCalendarTbl::SearchBucketMst(const QString& BucketCD, TBucketMst*& ABucketMst) const
{
    ABucketMst = SearchBucketMst(BucketCD);
    return ABucketMst != nullptr;
}

TBucketMst* TBucketCalendarTbl::SearchBucketMst(const QString& BucketCD) const
{
    // An empty code matches nothing, even a master whose code is empty.
    if (BucketCD.isEmpty())
        return nullptr;
    for (const auto& mst : FBucketMstManager)
        if (mst->BucketCD == BucketCD)
            return mst.get();
    return nullptr;
}

bool TBucketCalendarTbl::CheckBlankBacketTimeTbl(const TBucketTimeTbl* ATimeTbl) const
{
    // A null template counts as blank.
    if (!ATimeTbl)
        return true;
    // Only slots 1..SlotCount are checked; all four values of each must be zero for the template
    // to be blank.
    for (int n = 1; n <= TBucketTimeTbl::SlotCount; ++n) {
        const auto i = static_cast<size_t>(n);
        if (ATimeTbl->TimeS[i] != 0 || ATimeTbl->TimeE[i] != 0 || ATimeTbl->Suryo[i] != 0 || ATimeTbl->Kousu[i] != 0)
            return false;
    }
    return true;
}

bool TBucketCalendarTbl::CheckBlankBacketTimeTbl(const TBucketCalendarItem* AItem) const
{
    if (!AItem)
        return true;
    // Slots are looked up by BucketNO through GetBuckets, so missing slots read as zero and slots
    // outside 1..SlotCount are never seen.
    for (int n = 1; n <= TBucketTimeTbl::SlotCount; ++n)
        if (AItem->GetTimeS(n) != 0 || AItem->GetTimeE(n) != 0 || AItem->GetSuryo(n) != 0 || AItem->GetKousu(n) != 0)
            return false;
    return true;
}

bool TBucketCalendarTbl::BucketCalendarEqualTimeTbl(const TBucketCalendarItem* ABucketCalendarItem,
                                                    const TBucketTimeTbl* ABucketTimeTbl) const
{
    // With one side null, the other must be blank to count as equal; both null count as equal,
    // because a null template is blank.
    if (!ABucketCalendarItem)
        return CheckBlankBacketTimeTbl(ABucketTimeTbl);
    if (!ABucketTimeTbl)
        return CheckBlankBacketTimeTbl(ABucketCalendarItem);
    // Calendar slot n is found by BucketNO and compared with template index n; values are compared
    // exactly, so a time that has been through a different rounding breaks the equality.
    for (int n = 1; n <= TBucketTimeTbl::SlotCount; ++n) {
        const auto i = static_cast<size_t>(n);
        if (ABucketCalendarItem->GetTimeS(n) != ABucketTimeTbl->TimeS[i] ||
            ABucketCalendarItem->GetTimeE(n) != ABucketTimeTbl->TimeE[i] ||
            ABucketCalendarItem->GetSuryo(n) != ABucketTimeTbl->Suryo[i] ||
            ABucketCalendarItem->GetKousu(n) != ABucketTimeTbl->Kousu[i])
            return false;
    }
    return true;
}

bool TBucketCalendarTbl::CheckBucketWariDataExists(const QString& ABucketCD, plat::TDateTime ABucketYMD) const
{
    if (!FQuery)
        return false;
    // Replaces the statement on the shared query, so calling this while another result is being
    // read through the same query ends that read.
    SetStatement(*FQuery,
                 QStringLiteral("SELECT BUCKETYMD FROM BUCKETWARIDATA WHERE BUCKETCD = :BUCKETCD AND BUCKETYMD = :BUCKETYMD"));
    FQuery->ParamByName(QStringLiteral("BUCKETCD"))->SetAsString(ABucketCD);
    FQuery->ParamByName(QStringLiteral("BUCKETYMD"))->SetAsDateTime(ABucketYMD);
    FQuery->Open();
    // True when at least one allocation row exists for that code and date; the query is left open
    // on the result.
    return !FQuery->Eof();
}

// ---- The login's bucket-mode step ------------------------------------------------------------

void LoadCapacityBuckets(std::unique_ptr<TBucketCalendarTbl>& BucketCalendarTbl, THVQuery* AQuery)
{
    // The old store is destroyed first, so pointers into it become invalid; if a read throws, the
    // new store is kept, partly loaded.
    BucketCalendarTbl = std::make_unique<TBucketCalendarTbl>(AQuery);
    // Masters must be read before calendars, because calendar rows are attached to masters by code
    // and rows without a master are dropped.
    BucketCalendarTbl->BucketMstRead();
    BucketCalendarTbl->BucketCalendarRead();
    BucketCalendarTbl->BucketTimeTblRead();
}
