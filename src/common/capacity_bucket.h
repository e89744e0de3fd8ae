#pragma once

#include <array>
#include <memory>
#include <vector>

#include <QString>

#include "platform/datetime.h"

class THVQuery;
class TBucketCalendarTbl;
class TBucketMst;
class TBucketCalendar;
class TBucketCalendarItem;
class TPSBucket;

// Capacity buckets of a site that plans by bucket: every bucket has a calendar
// of days, every day a list of numbered time slots with a capacity as a
// quantity and as man-hours. Besides the days the site keeps 26 day templates
// "A" to "Z" and a default template, each with slots 1 to 24.
//
// Slot times are times of day (fractions); on the working-day axis a slot
// time before the day-change time (HVSetUp().DayChgTime) belongs to the end of
// its working day, that is to the next calendar day.
//
// Allocation objects and process-control objects of the planning layer are
// registered here by identity only (void*): the store never reads or frees
// them.

// HHMM (hours * 100 + minutes) as a fraction of a day: 830 gives 510/1440,
// 2400 gives 1.
plat::TDateTime HHMMToTime(int Value);
// A fraction of a day as HHMM, the minutes rounded half to even.
int TimeToHHMM(plat::TDateTime Value);

// One time slot of a bucket day.
class TPSBucket
{
public:
    explicit TPSBucket(TBucketCalendarItem* ABucketCalendarItem);
    ~TPSBucket();
    TPSBucket(const TPSBucket&) = delete;
    TPSBucket& operator=(const TPSBucket&) = delete;

    TBucketCalendarItem* BucketCalendarItem() const { return FBucketCalendarItem; }
    QString BucketCD() const;
    // The date of the slot's day (0 without a day).
    plat::TDateTime YMD() const;
    // Start and end on the working-day axis: the day plus the slot time minus
    // the day-change time, a day later for a time before the day change.
    plat::TDateTime YMDS() const;
    plat::TDateTime YMDE() const;
    // Start and end as natural date-times: the day plus the slot time, a day
    // later for a time before the day change.
    plat::TDateTime YMDSn() const;
    plat::TDateTime YMDEn() const;
    // (YMDE - YMDS) in whole minutes.
    int Minutes() const;

    // The previous and next slot of the bucket's days (across days, skipping
    // days without slots); nullptr at either end.
    TPSBucket* MaeBucket() const;
    TPSBucket* AtoBucket() const;

    // Allocation objects registered on the slot; the same object may stand
    // twice. The list refers to them only.
    void BucketWariDataAdd(void* ABucketWariData);
    // Removes the first occurrence.
    void RemoveBucketWariData(void* ABucketWariData);
    void BucketWariDataListClear();
    int BucketWariDataCount() const { return static_cast<int>(FBucketWariDataList.size()); }
    // 0-based; EArgumentException outside the list.
    void* GetBucketWariData(int Index) const;
    void* BucketWariData(int Index) const { return GetBucketWariData(Index); }

    int BucketNO = 0;
    plat::TDateTime TimeS = 0; // time of day
    plat::TDateTime TimeE = 0; // time of day
    double Suryo = 0;          // capacity as a quantity
    int Kousu = 0;             // capacity as man-hours
    int MitumoriKousu = 0;     // estimated man-hours; never loaded, only copied

private:
    TBucketCalendarItem* FBucketCalendarItem;
    std::vector<void*> FBucketWariDataList;
};

// One day of a bucket with its slots in slot-number order.
class TBucketCalendarItem
{
public:
    explicit TBucketCalendarItem(TBucketCalendar* ABucketCalendar);
    ~TBucketCalendarItem();
    TBucketCalendarItem(const TBucketCalendarItem&) = delete;
    TBucketCalendarItem& operator=(const TBucketCalendarItem&) = delete;

    TBucketCalendar* BucketCalendar() const { return FBucketCalendar; }
    TBucketMst* BucketMst() const;
    QString BucketCD() const;

    plat::TDateTime YMD = 0; // the day (date only)

    // Appends a slot.
    TPSBucket* AddBucket();
    int GetBucketCount() const { return static_cast<int>(FBucketList.size()); }
    // 0-based; EArgumentException outside the list.
    TPSBucket* GetBucketByIndex(int Index) const;
    // The first slot numbered ABucketNO, or nullptr.
    TPSBucket* GetBuckets(int ABucketNO) const;
    // The values of slot BucketNO; 0 when the day has no such slot.
    plat::TDateTime GetTimeS(int BucketNO) const;
    plat::TDateTime GetTimeE(int BucketNO) const;
    double GetSuryo(int BucketNO) const;
    int GetKousu(int BucketNO) const;
    int GetMinutes(int BucketNO) const;
    plat::TDateTime TimeS(int BucketNO) const { return GetTimeS(BucketNO); }
    plat::TDateTime TimeE(int BucketNO) const { return GetTimeE(BucketNO); }
    double Suryo(int BucketNO) const { return GetSuryo(BucketNO); }
    int Kousu(int BucketNO) const { return GetKousu(BucketNO); }
    int Minutes(int BucketNO) const { return GetMinutes(BucketNO); }

    TPSBucket* FirstBucket() const;
    TPSBucket* LastBucket() const;
    // The next and previous day of the bucket's list, or nullptr.
    TBucketCalendarItem* AtoBucketCalendarItem() const;
    TBucketCalendarItem* MaeBucketCalendarItem() const;
    int TotalKousu() const;
    int TotalMinutes() const;

    // Replaces the slots by copies of ABucketCalendarItem's (none when it is
    // nullptr), unless allocations are stored on the server for this day: a
    // day that has allocations keeps its slots. The server check may raise.
    void CopyFrom(const TBucketCalendarItem* ABucketCalendarItem);

    // The position of a slot in this day, -1 when it is not one of them.
    int IndexOfBucket(const TPSBucket* ABucket) const;

private:
    TBucketCalendar* FBucketCalendar;
    std::vector<std::unique_ptr<TPSBucket>> FBucketList;
};

// The days of one bucket in date order.
class TBucketCalendar
{
public:
    // A free-standing day list of ABucketMst (which may be nullptr); the
    // bucket's own list is made by TBucketMst::CreateBucketCalendar.
    explicit TBucketCalendar(TBucketMst* ABucketMst);
    ~TBucketCalendar();
    TBucketCalendar(const TBucketCalendar&) = delete;
    TBucketCalendar& operator=(const TBucketCalendar&) = delete;

    TBucketMst* BucketMst() const { return FBucketMst; }
    TBucketCalendarTbl* BucketCalendarTbl() const { return FBucketCalendarTbl; }
    // The bucket's code; empty without a bucket.
    QString BucketCD() const;

    // Appends a day.
    TBucketCalendarItem* AddBucketCalendarItem();
    int GetItemCount() const { return static_cast<int>(FBucketCalendarItemList.size()); }
    // 0-based; EArgumentException outside the list.
    TBucketCalendarItem* GetItem(int Index) const;
    // The first day whose YMD equals AYMD exactly, or nullptr.
    TBucketCalendarItem* GetBucketCalendarItem(plat::TDateTime AYMD) const;
    // Slot ABucketNO of the day AYMD, or nullptr.
    TPSBucket* GetBucket(plat::TDateTime AYMD, int ABucketNO) const;
    // The first slot of the first day with slots and the last slot of the last
    // day with slots; nullptr when no day has a slot.
    TPSBucket* FirstBucket() const;
    TPSBucket* LastBucket() const;
    // The last slot that starts (YMDS) before AYMD: nullptr when the first
    // slot starts at or after it.
    TPSBucket* GetBWBucket(plat::TDateTime AYMD) const;
    // The earliest slot of the trailing run of slots that end (YMDE) after
    // AYMD: nullptr when the last slot ends at or before it.
    TPSBucket* GetFWBucket(plat::TDateTime AYMD) const;
    // The largest Kousu of all slots, at least 0.
    int GetMaxKousu() const;
    // The TotalKousu of the day of AYMD's date, 0 when there is no such day.
    int TotalKousu(plat::TDateTime AYMD) const;

    // Process-control objects registered on the bucket; each object once.
    void KoteiKanriDataAdd(void* AKoteiKanriData);
    void RemoveKoteiKanriData(void* AKoteiKanriData);
    int KoteiKanriDataCount() const { return static_cast<int>(FKoteiKanriDataList.size()); }
    void* GetKoteiKanriData(int Index) const;

    // The position of a day in this list, -1 when it is not one of them.
    int IndexOfItem(const TBucketCalendarItem* AItem) const;

private:
    TBucketCalendarTbl* FBucketCalendarTbl;
    TBucketMst* FBucketMst;
    std::vector<std::unique_ptr<TBucketCalendarItem>> FBucketCalendarItemList;
    std::vector<void*> FKoteiKanriDataList;
};

// One bucket of the master.
class TBucketMst
{
public:
    explicit TBucketMst(TBucketCalendarTbl* ABucketCalendarTbl);
    ~TBucketMst();
    TBucketMst(const TBucketMst&) = delete;
    TBucketMst& operator=(const TBucketMst&) = delete;

    TBucketCalendarTbl* BucketCalendarTbl() const { return FBucketCalendarTbl; }
    TBucketCalendar* BucketCalendar() const { return FBucketCalendar.get(); }
    // Gives the bucket a new, empty day list; the list it had is released.
    TBucketCalendar* CreateBucketCalendar();

    QString BucketCD;
    QString BucketNM;
    int UnyoKbn = 0;

private:
    TBucketCalendarTbl* FBucketCalendarTbl;
    std::unique_ptr<TBucketCalendar> FBucketCalendar;
};

// One day template: slots 1 to 24 (index 0 is not used).
class TBucketTimeTbl
{
public:
    static constexpr int SlotCount = 24;

    TBucketTimeTbl() = default;

    QString TimeTblPTNCD; // "A" to "Z"; empty for the default template
    QString TimeTblPTNNM;
    std::array<plat::TDateTime, SlotCount + 1> TimeS{};
    std::array<plat::TDateTime, SlotCount + 1> TimeE{};
    std::array<double, SlotCount + 1> Suryo{};
    std::array<int, SlotCount + 1> Kousu{};

    // Copies the 24 slots (not code or name); nullptr sets them all to 0.
    void CopyFrom(const TBucketTimeTbl* ABucketTimeTbl);
};

// The 26 templates "A" to "Z" and the default template.
class TBucketTimeTblManager
{
public:
    static constexpr int TemplateCount = 26;

    TBucketTimeTblManager();
    ~TBucketTimeTblManager();
    TBucketTimeTblManager(const TBucketTimeTblManager&) = delete;
    TBucketTimeTblManager& operator=(const TBucketTimeTblManager&) = delete;

    // Empties every name and every slot; the codes stay.
    void Clear();
    // The template at position Index, 1 ("A") to 26 ("Z"); EArgumentException
    // for any other position.
    TBucketTimeTbl* GetBucketTimeTbl(int Index) const;
    TBucketTimeTbl* BucketTimeTbl(int Index) const { return GetBucketTimeTbl(Index); }
    TBucketTimeTbl* DefaultBucketTimeTbl() const { return FDefaultBucketTimeTbl.get(); }
    // Creates a template and appends it.
    TBucketTimeTbl* AddBucketTimeTbl();

private:
    std::vector<std::unique_ptr<TBucketTimeTbl>> FBucketTimeTblList;
    std::unique_ptr<TBucketTimeTbl> FDefaultBucketTimeTbl;
};

// The capacity-bucket store: buckets with their days and slots, and the day
// templates, loaded from the bucket tables through one query.
class TBucketCalendarTbl
{
public:
    // AQuery is used by every read and check; it is not owned.
    explicit TBucketCalendarTbl(THVQuery* AQuery);
    ~TBucketCalendarTbl();
    TBucketCalendarTbl(const TBucketCalendarTbl&) = delete;
    TBucketCalendarTbl& operator=(const TBucketCalendarTbl&) = delete;

    THVQuery* Query() const { return FQuery; }

    // ---- Loads (in this order: the day load looks the buckets up). A failing
    // query raises; what was read before stays.
    // Replaces all buckets (and with them their days) by BUCKETMST in code order.
    void BucketMstRead();
    // Gives every bucket that has rows in BUCKETCALENDAR a fresh day list with
    // its days and slots. A day without slot rows gets one slot numbered 0
    // with zero values; rows of unknown buckets are skipped.
    void BucketCalendarRead();
    // Clears the templates and reads their names and slots. A slot number
    // outside 1..24 (a template without slot rows gives 0) sets only the name;
    // "#" rows select no template and go to the one the row before selected,
    // or nowhere when they come first; a code that names no template raises
    // EArgumentException.
    void BucketTimeTblRead();

    // ---- Saves. Writing statements are never sent by the query, so the saves
    // cannot store anything: they build their statements and answer False.
    bool BucketCalendarSave();
    bool BucketTimeTblSave();

    // ---- Buckets
    TBucketMst* AddBucketMst();
    // 0-based; EArgumentException outside the list.
    TBucketMst* GetBucketMst(int Index) const;
    TBucketMst* BucketMst(int Index) const { return GetBucketMst(Index); }
    int BucketMstCount() const { return static_cast<int>(FBucketMstManager.size()); }
    // The first bucket whose code equals BucketCD exactly; none for the empty code.
    bool SearchBucketMst(const QString& BucketCD, TBucketMst*& ABucketMst) const;
    TBucketMst* SearchBucketMst(const QString& BucketCD) const;
    // An empty bucket with an empty day list, for callers that need one.
    TBucketMst* NilBucketMst() const { return FNilBucketMst.get(); }

    TBucketTimeTblManager* BucketTimeTblManager() const { return FBucketTimeTblManager.get(); }

    // ---- Comparisons
    // A template: all 24 slots zero. A day: slots 1..24 all zero (slots
    // numbered otherwise are not looked at). nullptr: true.
    bool CheckBlankBacketTimeTbl(const TBucketTimeTbl* ATimeTbl) const;
    bool CheckBlankBacketTimeTbl(const TBucketCalendarItem* AItem) const;
    // True when slots 1..24 of the day equal the template's exactly; a
    // missing side compares as blank.
    bool BucketCalendarEqualTimeTbl(const TBucketCalendarItem* ABucketCalendarItem,
                                    const TBucketTimeTbl* ABucketTimeTbl) const;
    // True when BUCKETWARIDATA holds allocations of the bucket on that day;
    // False without a query. A failing query raises.
    bool CheckBucketWariDataExists(const QString& ABucketCD, plat::TDateTime ABucketYMD) const;

private:
    THVQuery* FQuery;
    std::vector<std::unique_ptr<TBucketMst>> FBucketMstManager;
    std::unique_ptr<TBucketMst> FNilBucketMst;
    std::unique_ptr<TBucketTimeTblManager> FBucketTimeTblManager;
};

// The bucket-mode step of the login: a new store on AQuery (the central
// module's queBucket) goes into BucketCalendarTbl, then its masters, days and
// templates are read in that order. A failing read raises and leaves the
// store, with what it read, in BucketCalendarTbl.
void LoadCapacityBuckets(std::unique_ptr<TBucketCalendarTbl>& BucketCalendarTbl, THVQuery* AQuery);
