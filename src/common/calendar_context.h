#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QHash>
#include <QString>

#include "platform/datetime.h"
#include "platform/exception.h"

class TCalendarTbl;
class TMasterDM;
struct TTimeRec;

// What the date calculation needs besides the plan itself: the calendar
// store, the settings it reads, and the few master columns it looks up, in
// one object that a run of the calculation holds. Tests and the benchmark
// build one over a store of their own, with lookups of their own, and need
// no server.
//
// The context decodes each month of each calendar it is asked about once
// (into pattern numbers and running counts of working days), so that day
// searches jump over holidays and working-day counts cost one step per month.
// Decoded months are dropped by BeginRun, and whenever the store's
// ChangeCount moves (a setter, a load, the holiday attendance).
//
// Used by one thread at a time, like the store.

// Whole-minute arithmetic on moments. A moment is first rounded to the
// millisecond, as every date routine of the program does, and then cut to
// its minute (seconds dropped), so 10:00 is never read as 09:59.
namespace caltime {

// Minutes since the epoch (day 0 00:00) of a moment.
std::int64_t MinuteStamp(plat::TDateTime Value);
// The moment of a minute stamp.
plat::TDateTime MomentOfStamp(std::int64_t Stamp);
// Milliseconds of the time of day (0 .. 86399999) after rounding.
std::int64_t MsOfDay(plat::TDateTime Value);
// Whole day of a moment after rounding (Trunc of a positive date).
int DayOf(plat::TDateTime Value);
// Hours * 100 + minutes of the time of day.
int HHMM(plat::TDateTime Value);
// Hours * 60 + minutes of the time of day.
int MinuteOfDay(plat::TDateTime Value);

// A moment seen from the working day it belongs to: the working date W (the
// calendar date of t - day change) and the minute after W's day change.
struct TWorkMinute
{
    int Day = 0;
    int Minute = 0;
};
TWorkMinute WorkMinuteOf(plat::TDateTime Value, int DayChgMinute);
// Minute M of working date W: W + day change + M minutes. A minute of 1440
// or more lies after the next date's day change.
plat::TDateTime WorkMoment(int Day, int Minute, int DayChgMinute);

} // namespace caltime

// A day search that cannot succeed: every day the calendar can still show
// (the store's window and a week of the default month beyond it) was
// walked without finding a day to work on.
class ECalendarNoWorkDay : public Exception
{
public:
    ECalendarNoWorkDay(QString Message, QString ACode, int AFromDay)
        : Exception(std::move(Message)), Code(std::move(ACode)), FromDay(AFromDay)
    {
    }
    QString Code; // the calendar's resource code (process, person, supplier)
    int FromDay;  // the day the search started from
};

// The process-master columns the date calculation reads.
// A row without one of the columns counts as having persons and machines.
struct TKouteiMstCols
{
    bool Found = false; // the process master has a row for the code
    int PERSONS = 1;
    int MACHINES = 1;
};

// The supplier-master columns the date calculation reads.
// A missing row or column counts as 0 lead days.
struct TSiireMstCols
{
    bool Found = false;
    int HNISUU = 0; // lead days
};

using TKouteiMstLookup = std::function<TKouteiMstCols(const QString& KouteiCode)>;
using TSiireMstLookup = std::function<TSiireMstCols(const QString& SiCode)>;

// Which month getter of the store a calendar follows.
enum TCalSourceKind
{
    cskZensya, // company: GetCal
    cskKoutei, // process: GetKouteiCal (trimmed codes, first record wins)
    cskKotei,  // process: GetKoteiCal (exact code, halving search)
    cskTanto,  // person: GetTantoCal (over the person group)
    cskGaicyu, // supplier: GetGaicyuKadoPtn (0 when the month cannot be read)
};

// One calendar of the context (a kind and a code), as a small handle.
struct TCalSource
{
    int Id = -1;
};

class TCalendarContext
{
public:
    explicit TCalendarContext(TCalendarTbl& AStore);
    ~TCalendarContext();
    TCalendarContext(const TCalendarContext&) = delete;
    TCalendarContext& operator=(const TCalendarContext&) = delete;

    TCalendarTbl& Store() const { return FStore; }

    // ---- Settings -------------------------------------------------------------
    // Read from HVSetUp() by the constructor and by ReadSettings; tests may
    // set them directly.
    plat::TDateTime DayChgTime = 0;  // day-change time of day
    plat::TDateTime DayChgTimeE = 0; // day-end time of day
    int WaritukeTani = 0;            // allocation unit in minutes, 0 = none
    int SaisouSaichiCalKbn = 0;
    bool UserCode03 = false; // outsourced steps take the supplier's lead days
    bool UserCode54 = false;
    bool UserCode82 = false; // unmanned minutes round the clock
    bool UserCode89 = false;
    void ReadSettings();
    // K: hours * 60 + minutes of DayChgTime; and the same of DayChgTimeE.
    int DayChgMinute() const;
    int DayChgMinuteE() const;
    // Minutes rounded up to a multiple of WaritukeTani (unchanged for 0).
    int RoundMinutes(int Minutes) const;

    // ---- Master columns -------------------------------------------------------
    // Lookups of the rows; each code is asked once per run and its values
    // copied. Without a lookup every code is missing.
    TKouteiMstLookup KouteiMstLookup;
    TSiireMstLookup SiireMstLookup;
    const TKouteiMstCols& KouteiMst(const QString& KouteiCode);
    const TSiireMstCols& SiireMst(const QString& SiCode);
    // Lookups through the master-data module's cached rows.
    void UseMasterDM(TMasterDM& Master);

    // ---- Run ------------------------------------------------------------------
    // Starts a calculation: forgets decoded months and master rows, so a run
    // sees the store and the masters as they are now.
    void BeginRun();

    // ---- Calendars ------------------------------------------------------------
    TCalSource Source(TCalSourceKind Kind, const QString& Code);
    // Pattern number of a day: -1 holiday, else 0..62.
    int DayPtn(TCalSource Src, int Day);
    bool IsHoliday(TCalSource Src, int Day) { return DayPtn(Src, Day) < 0; }
    // The first day at or after Day (at or before, backward) that is no
    // holiday. ECalendarNoWorkDay when there is none.
    int NextWorkDay(TCalSource Src, int Day);
    int PrevWorkDay(TCalSource Src, int Day);
    // Working days (no holiday) from From through To, both included; 0 when
    // To < From.
    int CountWorkDays(TCalSource Src, int From, int To);
    // The N-th working day counted from From itself, looking no further than
    // From + MaxSpan - 1 (-1 when it lies beyond); MaxSpan 0 looks as far as
    // a working day can still follow (ECalendarNoWorkDay beyond). From
    // itself for N <= 0.
    int NthWorkDay(TCalSource Src, int From, int N, int MaxSpan);
    // Mirror: the N-th working day counted backward from From itself.
    int NthWorkDayBack(TCalSource Src, int From, int N);

    // Whether the person has a month record of his own, with a non-empty
    // table, for the year and month (the person-calendar choice).
    bool HasOwnTantoMonth(const QString& TantoCode, int Year, int Month);

    // Bounds of the day searches. Outside the store's window every getter
    // answers with the weekly default month, so a forward search that has
    // passed both its start and the window's end by a week without a usable
    // day never finds one (backward: the start and the window's start).
    int ForwardLimit(int FromDay) const;
    int BackwardLimit(int FromDay) const;

    // Number of months decoded since the last drop (for tests).
    int DecodedMonthCount() const { return FDecodedMonths; }

private:
    struct TMonth
    {
        int First = 0;     // day number of day 1
        int Days = 0;
        std::int8_t Ptn[31] = {};
        std::uint8_t WorkBefore[32] = {}; // working days among days 1..i
    };
    struct TSourceData
    {
        TCalSourceKind Kind = cskZensya;
        QString Code;
        std::unordered_map<int, std::unique_ptr<TMonth>> Months;
        const TMonth* Last = nullptr;
    };

    void CheckStore();
    void DropDecoded();
    const TMonth& MonthOf(TSourceData& S, int Day);
    const TMonth& MonthByKey(TSourceData& S, int Year, int Month);
    QString MonthText(const TSourceData& S, int Year, int Month);
    QString KouteiMonth(const QString& Code, int Year, int Month);

    TCalendarTbl& FStore;
    std::uint64_t FSeenChange = 0;
    std::vector<TSourceData> FSources;
    QHash<QString, int> FSourceIndex;
    int FDecodedMonths = 0;
    // Process months by trimmed code, year and month: the first record.
    bool FKouteiIndexBuilt = false;
    QHash<QString, int> FKouteiIndex;
    QHash<QString, bool> FOwnTantoMonth;
    QHash<QString, TKouteiMstCols> FKouteiMst;
    QHash<QString, TSiireMstCols> FSiireMst;
};
