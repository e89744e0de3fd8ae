/*
 * Reference allocation routines that turn a start or end moment and a length into the other end.
 * They work on a process or person calendar with time periods, on the company calendar by the
 * clock, or on a supplier calendar. Each one reads a moment as a serial day plus minutes counted
 * from the day-change minute K. It walks one day at a time over day codes taken from month texts
 * in the store, and builds the result moment back from the same day and minute. TRefEnv carries
 * the store, the minute settings and the rounding unit to every routine.
 */
#pragma once

// A literal version of the working-time allocation, step by step as the
// design writes it: one day at a time, every day code read from a month text
// fetched from the store's getters, the supplier count redone for every day
// the backward search steps back. The tests compare the fast routines of
// plan/schedule/work_time_alloc.h with it on random calendars.
//
// It shares only the whole-minute reading of moments with the fast code.
// A search that finds nothing within RefDayGuard days throws TRefHang.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QString>

#include "common/calendar_context.h"
#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "common/time_pattern.h"
#include "platform/datetime.h"

namespace ref {

struct TRefHang
{
};

// In the work-time and supplier routines, one counter per call is shared by every holiday skip and
// day step inside it. The limit therefore bounds the total days walked by the call, not each
// separate search.
constexpr int RefDayGuard = 12000;

// K and KE are minutes after midnight; Tani 0 turns rounding off.
struct TRefEnv
{
    TCalendarTbl& Store;
    int K = 0;     // day-change minute
    int KE = 0;    // day-end minute
    int Tani = 0;  // allocation unit
};

// Rounds up to a whole number of units: with Tani 15, 50 minutes become 60 and 45 stay 45.
inline int RoundMin(const TRefEnv& E, int m)
{
    if (E.Tani == 0)
        return m;
    return static_cast<int>(std::ceil(static_cast<double>(m) / E.Tani)) * E.Tani;
}

inline void Ymd(int Day, int& y, int& m, int& d)
{
    plat::DecodeDate(static_cast<double>(Day), y, m, d);
}

// A day outside the month text, including any day of an empty text, reads as a space; that is not
// '#', so such a day counts as working.
inline QChar CharAt(const QString& s, int d)
{
    return d >= 1 && d <= s.size() ? s.at(d - 1) : QChar(u' ');
}

// The month text is fetched again on every call, one day at a time.
inline QChar KouteiCode(const TRefEnv& E, const QString& Koutei, int W)
{
    int y, m, d;
    Ymd(W, y, m, d);
    return CharAt(E.Store.GetKouteiCal(Koutei, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m)), d);
}

inline QChar TantoCode(const TRefEnv& E, const QString& Tanto, int W)
{
    int y, m, d;
    Ymd(W, y, m, d);
    return CharAt(E.Store.GetTantoCal(Tanto, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m)), d);
}

// True only when the person's own table has a non-empty row for that year and month. With
// CalendarPTN 2 the key is the code followed by ";2". Rows are read from index 1 to the count
// inclusive.
inline bool OwnTantoMonth(const TRefEnv& E, const QString& Tanto, int W)
{
    int y, m, d;
    Ymd(W, y, m, d);
    QString key = Tanto;
    if (E.Store.CalendarPTN != 0)
        key = Tanto + QLatin1Char(';') + QChar(48 + E.Store.CalendarPTN);
    for (int i = 1; i <= E.Store.TantoCalRecCount(); ++i) {
        const TCalendarRec& r = E.Store.TantoCalRec()[static_cast<size_t>(i)];
        if (r.Code == key && r.Year == y && r.Month == m && !r.Table.isEmpty())
            return true;
    }
    return false;
}

// Callers index periods from 1 to 10.
inline const TTimePeriod& Per(const TRefEnv& E, int p, int i)
{
    return E.Store.TTimeRecTbl[static_cast<size_t>(p)].Periods[static_cast<size_t>(i)];
}

// The end of a period as the forward allocation reads it.
inline int FwdEnd(const TTimePeriod& pr)
{
    // With a non-zero start, an end of 0 reads as 1440, so a period that runs up to midnight keeps
    // its full length.
    return pr.EndMinute == 0 && pr.EndMinute < pr.StartMinute ? 1440 : pr.EndMinute;
}

// Minutes run only through periods whose KBN is at most Zangyo. The person calendar is used for a
// day when Tanto is set and has its own month row there; otherwise the process calendar is used.
// Example: periods 0–240 and 300–540, start at minute 0, 300 minutes. The first period leaves 60
// minutes, and the second ends at 300+60 = 360.
inline void AllocateWorkTimeForward(const TRefEnv& E, int Zangyo, plat::TDateTime& Start, plat::TDateTime& End,
                                    const QString& Koutei, int Minutes, const QString& Tanto)
{
    const int K = E.K;
    caltime::TWorkMinute a = caltime::WorkMinuteOf(Start, K);
    int W = a.Day;
    int cur = a.Minute;
    int minutes = RoundMin(E, Minutes);
    int p = 0;
    int guard = 0;
    // SeekWorkDayPattern: the calendar chosen at the call, holidays skipped
    // one day at a time.
    auto seek = [&](int date) {
        const bool person = !Tanto.isEmpty() && OwnTantoMonth(E, Tanto, date);
        auto code = [&](int w) { return person ? TantoCode(E, Tanto, w) : KouteiCode(E, Koutei, w); };
        while (code(date) == QLatin1Char('#')) {
            ++date;
            if (++guard > RefDayGuard)
                throw TRefHang();
        }
        p = TCalendarTbl::PTCDToInt(code(date));
        if (p < 0)
            p = 0;
        return date;
    };
    int taken = 0, e = 0;
    for (;;) {
        const int old = W;
        W = seek(W);
        // If seek skipped holidays, the allocation starts at the new day's first minute, not at
        // the old minute.
        if (W > old)
            cur = 0;
        for (int i = 1; i <= 10; ++i) {
            const TTimePeriod& pr = Per(E, p, i);
            if (pr.KBN > Zangyo)
                continue;
            const int end = FwdEnd(pr);
            if (end <= pr.StartMinute)
                continue;
            // This period has already passed the current minute, so it is skipped.
            if (cur >= end)
                continue;
            // A start inside a break moves to the next period: 270 becomes 300.
            cur = std::max(cur, pr.StartMinute);
            minutes -= end - cur;
            // A negative remainder means the job ends inside this period, that many minutes before
            // its end.
            e = minutes < 0 ? end + minutes : end;
            taken = i;
            break;
        }
        if (taken)
            break;
        // Nothing fits today, so try the next day from minute 0; seek at the loop top skips any
        // holidays.
        ++W;
        cur = 0;
        if (++guard > RefDayGuard)
            throw TRefHang();
    }
    Start = caltime::WorkMoment(W, cur, K);
    int i = taken + 1;
    while (minutes > 0) {
        for (; i <= 10; ++i) {
            const TTimePeriod& pr = Per(E, p, i);
            const int end = FwdEnd(pr);
            if (pr.KBN > Zangyo || end <= pr.StartMinute)
                continue;
            minutes -= end - pr.StartMinute;
            if (minutes <= 0) {
                e = end + minutes;
                break;
            }
        }
        // An end at or past 1440 lies after the next day change, so it is moved onto the next
        // working day.
        if (e >= 1440 && minutes <= 0) {
            e -= 1440;
            W = seek(W + 1);
            break;
        }
        if (minutes <= 0)
            break;
        if (e >= 1440)
            e -= 1440;
        W = seek(W + 1);
        i = 1;
        if (++guard > RefDayGuard)
            throw TRefHang();
    }
    if (e >= 1440) {
        e -= 1440;
        W = seek(W + 1);
    }
    End = caltime::WorkMoment(W, e, K);
}

// Only the process calendar is used. A non-zero *SaichiEdS replaces the computed end and is then
// cleared, so it acts for one call only.
inline void AllocateWorkTimeBackward(const TRefEnv& E, int Zangyo, plat::TDateTime* SaichiEdS,
                                     plat::TDateTime& Start, plat::TDateTime& End, const QString& Koutei,
                                     int Minutes)
{
    const int K = E.K;
    caltime::TWorkMinute a = caltime::WorkMinuteOf(End, K);
    int W = a.Day;
    int cur = a.Minute;
    int minutes = RoundMin(E, Minutes);
    // An end exactly at the day change belongs to the previous work day, as its minute 1440.
    if (cur == 0) {
        cur = 1440;
        --W;
    }
    // An earlier day is searched from the end, counted from that day's start.
    const int endDay = W;
    const int endMinute = cur;
    // Example: end day 10 at minute 300 gives day 9 the value 1740. The value is capped at 2880,
    // so every period of that day lies before it.
    auto fromEnd = [&](int w) {
        return static_cast<int>(std::min<std::int64_t>(2880, (endDay - w) * 1440LL + endMinute));
    };
    int guard = 0;
    while (KouteiCode(E, Koutei, W) == QLatin1Char('#')) {
        --W;
        cur = fromEnd(W);
        if (++guard > RefDayGuard)
            throw TRefHang();
    }
    auto seekBack = [&](int date) {
        while (KouteiCode(E, Koutei, date) == QLatin1Char('#')) {
            --date;
            if (++guard > RefDayGuard)
                throw TRefHang();
        }
        return date;
    };
    // Negative pattern codes fall back to pattern 0.
    auto ptn = [&](int w) { return std::max(0, TCalendarTbl::PTCDToInt(KouteiCode(E, Koutei, w))); };
    int p = ptn(W);
    int taken = 0, s = 0;
    for (;;) {
        for (int i = 10; i >= 1; --i) {
            const TTimePeriod& pr = Per(E, p, i);
            if (pr.KBN > Zangyo || pr.EndMinute <= pr.StartMinute)
                continue;
            // A period starting at or after the current minute lies after the end.
            if (cur <= pr.StartMinute)
                continue;
            cur = std::min(cur, pr.EndMinute);
            minutes -= cur - pr.StartMinute;
            // When the remainder goes negative, the start lies that many minutes after the
            // period's start.
            s = minutes < 0 ? pr.StartMinute - minutes : pr.StartMinute;
            taken = i;
            break;
        }
        if (taken)
            break;
        W = seekBack(W - 1);
        p = ptn(W);
        cur = fromEnd(W);
        if (++guard > RefDayGuard)
            throw TRefHang();
    }
    if (SaichiEdS && *SaichiEdS != 0) {
        End = *SaichiEdS;
        *SaichiEdS = 0;
    } else {
        End = caltime::WorkMoment(W, cur, K);
    }
    // Remaining minutes take whole periods from later to earlier, then move on to earlier working
    // days from period 10.
    int i = taken - 1;
    while (minutes > 0) {
        for (; i >= 1; --i) {
            const TTimePeriod& pr = Per(E, p, i);
            if (pr.KBN > Zangyo || pr.EndMinute <= pr.StartMinute)
                continue;
            minutes -= pr.EndMinute - pr.StartMinute;
            if (minutes <= 0) {
                s = pr.StartMinute - minutes;
                break;
            }
        }
        if (minutes <= 0)
            break;
        W = seekBack(W - 1);
        p = ptn(W);
        i = 10;
        if (++guard > RefDayGuard)
            throw TRefHang();
    }
    Start = caltime::WorkMoment(W, s, K);
}

inline bool CompanyHoliday(const TRefEnv& E, int Day)
{
    int y, m, d;
    Ymd(Day, y, m, d);
    return CharAt(E.Store.GetCal(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m)), d) ==
           QLatin1Char('#');
}

// Counts clock minutes from the day change, ignoring periods, and skips company holidays. A moment
// before the day change belongs to the previous day. Example with K 480: from 10:00 (t 120), 1500
// minutes take 1320 from that day and 180 from the next working day, so it ends at 11:00 there.
inline void AllocateDayTimeForward(const TRefEnv& E, plat::TDateTime& Start, plat::TDateTime& End, int Minutes)
{
    int t = caltime::MinuteOfDay(Start) - E.K;
    int day = caltime::DayOf(Start);
    if (t < 0) {
        --day;
        t += 1440;
    }
    int minutes = RoundMin(E, Minutes);
    while (CompanyHoliday(E, day)) {
        ++day;
        t = 0;
    }
    // Start is set to the day's serial with no time part.
    Start = day;
    int end = day;
    do {
        if (minutes > 1440 - t) {
            minutes -= 1440 - t;
        } else {
            t += minutes;
            minutes = 0;
        }
        if (minutes > 0) {
            ++end;
            t = 0;
            while (CompanyHoliday(E, end))
                ++end;
        }
    } while (minutes > 0);
    t += E.K;
    if (t >= 1440) {
        ++end;
        t -= 1440;
    }
    End = caltime::MomentOfStamp(static_cast<std::int64_t>(end) * 1440 + t);
}

// This mirrors the forward case: t is the minutes since the day change before End. A holiday sets
// t to 1440, so the whole earlier day is available.
inline void AllocateDayTimeBackward(const TRefEnv& E, plat::TDateTime& End, plat::TDateTime& Start, int Minutes)
{
    int t = caltime::MinuteOfDay(End) - E.K;
    int day = caltime::DayOf(End);
    if (t < 0) {
        --day;
        t += 1440;
    }
    int minutes = RoundMin(E, Minutes);
    while (CompanyHoliday(E, day)) {
        --day;
        t = 1440;
    }
    End = day;
    int start = day;
    do {
        if (t < minutes) {
            minutes -= t;
        } else {
            t -= minutes;
            minutes = 0;
        }
        if (minutes > 0) {
            --start;
            t = 1440;
            while (CompanyHoliday(E, start))
                --start;
        }
    } while (minutes > 0);
    // If the start minute plus K reaches 1440, it is moved onto the next calendar day.
    t += E.K;
    if (t >= 1440) {
        ++start;
        t -= 1440;
    }
    Start = caltime::MomentOfStamp(static_cast<std::int64_t>(start) * 1440 + t);
}

// With an empty Gaicyu, only whether the company day works is used, through pattern 0. Days with
// pattern -1 or 26 are skipped. A pattern with no periods falls back to pattern 0, and if that has
// none too, the day runs from K to KE for Days days.
inline void GaicyuCalendarForward(const TRefEnv& E, const QString& Gaicyu, plat::TDateTime Date, int Days,
                                  plat::TDateTime& Start, plat::TDateTime& End, bool Backward)
{
    const double DayChg = E.K / 1440.0;
    int D = caltime::DayOf(Date);
    std::int64_t eMs = caltime::MsOfDay(Date);
    int chg = 0, te = 0, f = 0;
    int guard = 0;
    for (;;) {
        if (++guard > RefDayGuard)
            throw TRefHang();
        int p;
        if (Gaicyu.isEmpty())
            p = GetZenshaKadoPtn(E.Store, D) == -1 ? -1 : 0;
        else
            p = E.Store.GetGaicyuKadoPtn(Gaicyu, D);
        if (p == -1 || p == 26) {
            ++D;
            eMs = 0;
            continue;
        }
        if (E.Store.GTimeRecTbl[static_cast<size_t>(p)].PeriodCount == 0)
            p = 0;
        const TTimeRec& rec = E.Store.GTimeRecTbl[static_cast<size_t>(p)];
        bool taken = false;
        if (rec.PeriodCount > 0) {
            int pick = 0;
            for (int i = 1; i <= rec.PeriodCount && i <= 10; ++i) {
                const TTimePeriod& pr = rec.Periods[static_cast<size_t>(i)];
                // Forward takes the first period that starts at or after the moment's time of day,
                // allowing a few milliseconds of slack. Backward takes the last such period. A KBN
                // of -1 rules the period out.
                if ((pr.StartMinute + E.K) * 60000LL + 86 >= eMs && pr.KBN != -1 &&
                    D + pr.EndDay + pr.KBN + DayChg < 99999999) {
                    if (!Backward) {
                        pick = i;
                        break;
                    }
                    pick = i;
                }
            }
            if (pick) {
                const TTimePeriod& pr = rec.Periods[static_cast<size_t>(pick)];
                chg = pr.StartMinute + E.K;
                te = pr.EndMinute + E.K;
                f = pr.KBN;
                taken = true;
            }
        } else {
            chg = E.K;
            te = E.KE;
            f = Days;
            taken = true;
        }
        if (taken)
            break;
        ++D;
        eMs = 0;
    }
    // The period's KBN, when non-zero, replaces Days. One more day is added when the period's
    // start lies after its end.
    int n = f != 0 ? f : Days;
    n -= 1;
    if (chg > te)
        n += 1;
    if (n < 0)
        n = 0;
    // Scans at most 366 days from D. It counts holidays in h until n working days are reached, D
    // included. Example: n 2 with D+1 a holiday gives h 1 and an end on D+3.
    int j = 0, h = 0;
    for (int d = D; d <= D + 365; ++d) {
        if (E.Store.GetGaicyuKadoPtn(Gaicyu, d) == -1) {
            ++h;
        } else {
            ++j;
            if (j >= n)
                break;
        }
    }
    while (E.Store.GetGaicyuKadoPtn(Gaicyu, D + n + h) == -1) {
        ++h;
        if (++guard > RefDayGuard)
            throw TRefHang();
    }
    Start = caltime::MomentOfStamp(static_cast<std::int64_t>(D) * 1440 + chg);
    End = caltime::MomentOfStamp(static_cast<std::int64_t>(D + n + h) * 1440 + te);
}

// Moves the base moment back one whole day at a time and reruns the forward search in backward
// mode. It stops once the end is at or before X, compared in whole milliseconds, and Start and End
// keep the values from that last run.
inline void GaicyuCalendarBackward(const TRefEnv& E, const QString& Gaicyu, plat::TDateTime X, int Days,
                                   plat::TDateTime& Start, plat::TDateTime& End)
{
    plat::TDateTime b = X;
    for (int guard = 0;; ++guard) {
        if (guard > RefDayGuard)
            throw TRefHang();
        GaicyuCalendarForward(E, Gaicyu, b, Days, Start, End, true);
        if (std::llround(End * 86400000.0) <= std::llround(X * 86400000.0))
            return;
        b -= 1;
    }
}

} // namespace ref
