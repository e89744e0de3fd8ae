#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QChar>
#include <QString>

#include "common/time_pattern.h"
#include "platform/datetime.h"

// The suite's calendar store: for a window of ten calendar years, which days
// are worked and under which working-time pattern, for the company as a whole
// (one array of day codes) and for seven kinds of resources (lists of month
// records), plus the person-to-group map and the three time-pattern tables.
//
// A month is a text of one day code per day: ' ' default pattern (for a
// person: the group's code of that day), '#' holiday, '@' pattern 0, 'A'-'Z'
// 1-26, 'a'-'z' 27-52, '0'-'9' 53-62.
//
// Filled on the main thread at start-up; read afterwards by one thread at a
// time (the day-pattern getters rewrite their caches, so there are no locks).

enum THVCalendarType
{
    hvcalAll,
    hvcalTanto,
    hvcalTantoGR,
    hvcalKikai,
    hvcalSiire,
    hvcalKoutei,
    hvcalKouza,
};

class TCalendarTbl;

using THVCalendarTableChangeEvent = std::function<void(TCalendarTbl* Sender, THVCalendarType TableType,
                                                       const QString& MstCode, std::uint16_t Year,
                                                       std::uint16_t Month)>;

// One month of one resource.
struct TCalendarRec
{
    std::int32_t SyutaiKbn = 0; // not filled by the store
    QString Code;               // the key as the setter built it
    QString GRCode;             // not filled by the store
    plat::TDateTime Date = 0;   // not filled by the store
    std::uint16_t Year = 0;
    std::uint16_t Month = 0;
    QString Table;              // one day code per day of the month (at most 31)
};

// A person and the person group whose month fills the person's blank days.
struct TTantoCalMst
{
    QString TantoCD;   // at most 10
    QString TantoGRCD; // at most 6
};

class TCalendarTbl
{
public:
    // Room of the company array; index 1 is ZensyaCalStart.
    static constexpr int ZensyaCalSize = 100000;
    // A kind's list never holds more records than this.
    static constexpr int CalRecLimit = 100000;

    TCalendarTbl();
    ~TCalendarTbl();
    TCalendarTbl(const TCalendarTbl&) = delete;
    TCalendarTbl& operator=(const TCalendarTbl&) = delete;

    // ---- Company calendar -----------------------------------------------------
    plat::TDateTime ZensyaCalStart = 0;
    plat::TDateTime ZensyaCalEnd = 0;
    // Day codes, 1-based: index k is the day ZensyaCalStart + k - 1; place 0
    // is unused. All NUL until the first load.
    std::vector<QChar> ZensyaCal;

    // Person-to-group map, ascending by TantoCD in ordinal order (the group
    // lookup halves over it).
    std::vector<TTantoCalMst> TantoMst;
    int TantoMstRecCount() const { return static_cast<int>(TantoMst.size()); }

    // ---- Time-pattern tables (index = pattern number 0..62) -------------------
    TTimeRecArray TTimeRecTbl{}; // persons
    TTimeRecArray KTimeRecTbl{}; // machines
    TTimeRecArray GTimeRecTbl{}; // suppliers

    // ---- Settings and flags ---------------------------------------------------
    // Calendar pattern numbers (0: none). When set, person and person-group
    // codes (CalendarPTN) and machine codes (CalendarKPTN) are stored and
    // looked up with ";" and the number's digit appended.
    int CalendarPTN = 0;
    int CalendarKPTN = 0;
    // When true every setter re-sorts its list after storing.
    bool EditingFlg = false;
    // Any setter call since the last load.
    bool ChangeFlag = false;
    // Holiday attendance: the month getters of persons, person groups and
    // processes read every '#' as 'Z' (pattern 26). The scheduler sets it per
    // order; a change drops the day patterns the person and process getters
    // remembered, so they never answer with months made under the old value.
    bool KyujitsuShukkin() const { return FKyujitsuShukkin; }
    void SetKyujitsuShukkin(bool Value);

    // Counts every change the getters could answer differently for: a month
    // setter, a load, a sort of the lists, the holiday attendance. Readers
    // that keep decoded months compare it to learn when to drop them. Direct
    // writes into ZensyaCal or the pattern tables are not counted unless the
    // writer calls NoteDirectChange.
    std::uint64_t ChangeCount() const { return FChangeCount; }
    void NoteDirectChange() { ++FChangeCount; }

    QString KikaiName;
    QString TantoName;
    QString GaicyuName;
    QString JiguName;

    THVCalendarTableChangeEvent OnTableChange;

    // The day-change time in minutes after midnight, as the database load of
    // the patterns sets it.
    int KijunTime() const { return FKijun; }

    // ---- Month records (entries 1..count; place 0 holds none) -----------------
    const std::vector<TCalendarRec>& TantoCalRec() const { return FTantoCalRec; }
    const std::vector<TCalendarRec>& TantoGRCalRec() const { return FTantoGRCalRec; }
    const std::vector<TCalendarRec>& KoteiCalRec() const { return FKoteiCalRec; }
    const std::vector<TCalendarRec>& KikaiCalRec() const { return FKikaiCalRec; }
    const std::vector<TCalendarRec>& GaicyuCalRec() const { return FGaicyuCalRec; }
    const std::vector<TCalendarRec>& JiguCalRec() const { return FJiguCalRec; }
    const std::vector<TCalendarRec>& KouzaCalRec() const { return FKouzaCalRec; }

    int TantoCalRecCount() const { return FTantoCalRecCount; }
    int TantoGRCalRecCount() const { return FTantoGRCalRecCount; }
    int KoteiCalRecCount() const { return FKoteiCalRecCount; }
    int KikaiCalRecCount() const { return FKikaiCalRecCount; }
    int GaicyuCalRecCount() const { return FGaicyuCalRecCount; }
    int JiguCalRecCount() const { return FJiguCalRecCount; }
    int KouzaCalRecCount() const { return FKouzaCalRecCount; }
    // Growing setters: a count of at least capacity - 1 grows the list by 500
    // places first; lowering the count never shrinks it.
    void SetTantoCalRecCount(int Value);
    void SetTantoGRCalRecCount(int Value);
    void SetKoteiCalRecCount(int Value);
    void SetKikaiCalRecCount(int Value);
    void SetGaicyuCalRecCount(int Value);
    void SetJiguCalRecCount(int Value);
    void SetKouzaCalRecCount(int Value);
    // Places allocated to a list (500 at creation).
    int TantoCalMax() const { return FTantoCalMax; }

    // ---- Loading ------------------------------------------------------------------
    // The first steps of every load: the window from 1 January of ACalStart to
    // 31 December nine years later, every company day '#' on Sundays and ' '
    // otherwise, and all seven counts 0. TantoMst, the pattern tables and the
    // caches are left alone.
    void PrepareLoad(int ACalStart);
    // Brings every list into ascending (code, year, month) order whatever
    // EditingFlg says; readers that cannot promise the order of arrival call
    // it at the end of their load.
    void SortCalendarLists();

    // ---- Month getters --------------------------------------------------------
    QString GetCal(std::uint16_t Year, std::uint16_t Month) const;
    QString GetDefCal(std::uint16_t Year, std::uint16_t Month) const;
    QString GetTantoCal(const QString& Tanto, std::uint16_t Year, std::uint16_t Month) const;
    QString GetTantoGRCal(const QString& TantoGR, std::uint16_t Year, std::uint16_t Month) const;
    QString GetKoteiCal(const QString& Kotei, std::uint16_t Year, std::uint16_t Month) const;
    QString GetKouteiCal(const QString& Koutei, std::uint16_t Year, std::uint16_t Month) const;
    QString GetKikaiCal(const QString& Kikai, std::uint16_t Year, std::uint16_t Month) const;
    QString GetGaicyuCal(const QString& Gaicyu, std::uint16_t Year, std::uint16_t Month) const;
    QString GetJiguCal(const QString& Jigu, std::uint16_t Year, std::uint16_t Month) const;
    QString GetKouzaCal(const QString& KouzaCD, std::uint16_t Year, std::uint16_t Month) const;
    QString GetTantoGRCD(const QString& ATantoCD) const;

    // ---- Day-pattern getters (-1 holiday, 0 default, 1..62) -------------------
    int GetTantoKadoPtn(const QString& Tanto, plat::TDateTime KadoYMD);
    int GetKoteiKadoPtn(const QString& Kotei, plat::TDateTime KadoYMD);
    int GetKikaiKadoPtn(const QString& Kikai, plat::TDateTime KadoYMD);
    int GetGaicyuKadoPtn(const QString& Gaicyu, plat::TDateTime KadoYMD);
    int GetKouzaKadoPtn(const QString& KouzaCD, plat::TDateTime KadoYMD);
    int GetZensyaKadoPtn(plat::TDateTime KadoYMD) const;

    // ---- Month setters ----------------------------------------------------------
    void SetCal(std::uint16_t Year, std::uint16_t Month, const QString& Cal);
    void SetTantoCal(const QString& Tanto, std::uint16_t Year, std::uint16_t Month, const QString& Cal,
                     bool CheckExists);
    void SetTantoGRCal(const QString& TantoGR, std::uint16_t Year, std::uint16_t Month, const QString& Cal,
                       bool CheckExists);
    void SetKoteiCal(const QString& Kotei, std::uint16_t Year, std::uint16_t Month, const QString& Cal,
                     bool CheckExists);
    void SetKikaiCal(const QString& Kikai, std::uint16_t Year, std::uint16_t Month, const QString& Cal,
                     bool CheckExists);
    void SetGaicyuCal(const QString& Gaicyu, std::uint16_t Year, std::uint16_t Month, const QString& Cal,
                      bool CheckExists);
    void SetJiguCal(const QString& Jigu, std::uint16_t Year, std::uint16_t Month, const QString& Cal);
    void SetKouzaCal(const QString& KouzaCD, std::uint16_t Year, std::uint16_t Month, const QString& Cal);

    // ---- Elapsed working time of a person --------------------------------------
    // The person's working minutes between two moments. Operating day D
    // (beginning at D + DayChgTime of the settings) has the pattern of the
    // person's month (GetTantoCal; pattern 26 for an empty TantoCD, nothing on
    // a '#' day). Its periods are placed by their clock times TIMES and
    // TIMEE on D, except that a start or end earlier than the day's first
    // period start lies on D + 1 (night shifts). Counting rule: every period
    // of every level adds the minutes it shares with [StartDate, EndDate];
    // minutes outside periods and holidays add nothing. 0 when EndDate is not
    // after StartDate.
    int TKeikaJikanGet(const QString& TantoCD, plat::TDateTime StartDate, plat::TDateTime EndDate) const;

    // ---- Time-pattern checks ----------------------------------------------------
    // True when the table of that kind is complete: pattern 0, and every
    // pattern with a name, has a time in period 1. The first failure ever
    // asks for one reload of the store and checks again; later failures
    // answer at once with the text of "MES_ERRORCALENDAR".
    bool CheckTimeRecTbl(TTimeRecTblCheckKind ACheckKind, QString& ErrorMsg);
    // Persons, machines, suppliers; stops at the first False.
    bool CheckTimeRecTbl_All(QString& ErrorMsg);
    // Reloads the calendars and time patterns from their source (the date
    // passes ask for it before a recalculation with reload); false when
    // nothing was reloaded, as long as the store has no loader of its own.
    bool ReloadCalendars() { return ReloadStore(); }

    // ---- Database load and server save (calendar_db.cpp) ---------------------
    // The load runs SELECTs on the server through the session's general
    // client; the saves post through it. A load fills a fresh store and takes
    // its content over only when every row was read: a failing query raises
    // and leaves this store as it was.
    // CalendarRead is CalendarDBRead: the person-to-group map and every month
    // of the window (CALENDAR rows of the years CalStart..CalStart+9, with
    // CheckExists), lists sorted at the end, ChangeFlag False. EditingFlg and
    // the pattern tables stay as they are.
    void CalendarRead();
    void CalendarDBRead();
    // Posts every month that differs from the default to "/calendar"; True
    // when the server stored them. Every failure is shown (error page for an
    // error answer, message box otherwise) and answers False.
    bool CalendarSave();
    // Rebuilds the three pattern tables from TIMETBL with the tables' own
    // rules; ZangyoLevel is not consulted. Raises and leaves the tables as
    // they were when the query fails.
    void TimeTblRead(int ZangyoLevel = 0);
    // Posts the patterns that have times to "/timetbl"; as CalendarSave.
    bool TimeTblSave();
    void TimeTblLock() {}
    void TimeTblUnlock() {}

    // ---- Helpers ------------------------------------------------------------------
    static int PTCDToInt(QChar Value);
    static QString IntToPTCD(int Value);
    // Days of the month (28..31); EConvertError for a month outside 1..12.
    static int GetTukiNissu(std::uint16_t Year, std::uint16_t Month);
    // CD up to its first ";".
    static QString CommaCut(const QString& CD);
    // Sorts entries 1..ACount by (code ordinal, year, month); only while EditingFlg is set.
    void CalendarRecSort(std::vector<TCalendarRec>& AArray, int ACount) const;

private:
    enum TListKind { lkTanto, lkTantoGR, lkKotei, lkKikai, lkGaicyu, lkJigu, lkKouza, lkCount };

    struct TListRef
    {
        std::vector<TCalendarRec>& Rec;
        int& Count;
        int& Max;
        bool& Ordered;
    };
    TListRef List(TListKind Kind);
    const std::vector<TCalendarRec>& ListRec(TListKind Kind) const;
    int ListCount(TListKind Kind) const;
    void SetListCount(TListKind Kind, int Value);

    struct TSetterRule;
    void SetMonth(TListKind Kind, const TSetterRule& Rule, const QString& Key, std::uint16_t Year,
                  std::uint16_t Month, const QString& Cal, bool CheckExists);
    int FindRec(TListKind Kind, const QString& Key, std::uint16_t Year, std::uint16_t Month, bool TrimCodes);
    // Halving search; the matching entry's index or 0.
    int SearchRec(TListKind Kind, const QString& Key, std::uint16_t Year, std::uint16_t Month) const;

    bool MonthInWindow(std::uint16_t Year, std::uint16_t Month) const;
    QString CompanyHolidaysOnly(std::uint16_t Year, std::uint16_t Month) const;
    QString HolidayAttendance(QString Cal) const;
    QString TantoKey(const QString& Code) const;
    QString TantoGRKey(const QString& Code) const;
    QString KikaiKey(const QString& Code) const;
    void CalendarOverLimit(const QString& KindText) const;
    // The reload that a failing pattern check asks for; false when nothing
    // was reloaded.
    bool ReloadStore();
    // Takes the company days, the window, the person map and the month lists
    // of Other, giving it this store's.
    void SwapCalendars(TCalendarTbl& Other);

    std::vector<TCalendarRec> FTantoCalRec, FTantoGRCalRec, FKoteiCalRec, FKikaiCalRec, FGaicyuCalRec,
        FJiguCalRec, FKouzaCalRec;
    int FTantoCalRecCount = 0, FTantoGRCalRecCount = 0, FKoteiCalRecCount = 0, FKikaiCalRecCount = 0,
        FGaicyuCalRecCount = 0, FJiguCalRecCount = 0, FKouzaCalRecCount = 0;
    int FTantoCalMax = 500, FTantoGRCalMax = 500, FKoteiCalMax = 500, FKikaiCalMax = 500, FGaicyuCalMax = 500,
        FJiguCalMax = 500, FKouzaCalMax = 500;
    // Whether entries 1..count are known to be in ascending key order, so
    // that a search for an existing month may halve instead of walking.
    std::array<bool, lkCount> FOrdered{};

    int FKijun = 0;
    bool FErrorFlg = false;
    bool FKyujitsuShukkin = false;
    std::uint64_t FChangeCount = 0;

    // Day-pattern caches: last code, year and month asked and the month found.
    struct TKadoCache
    {
        QString Code;
        std::uint16_t Year = 0;
        std::uint16_t Month = 0;
        QString KadoPtn;
    };
    TKadoCache FKikaiCache, FTantoCache, FKoteiCache, FGaicyuCache, FKouzaCache;
};
