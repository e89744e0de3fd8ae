/*
 * Places a job of a given length on the calendar: one end is moved onto working time and the other
 * end is computed, with every position kept as minutes after the day change (K). The
 * working-period pair walks the numbered periods of each working day's time pattern, usable up to
 * an overtime level. The 24-hour pair counts whole working days of the company calendar, the
 * supplier pair picks a period of the supplier's pattern and counts its working days, and the
 * whole-day pair sets day-change bounds. TCalendarContext supplies the calendars, patterns,
 * rounding and search limits, and the period and supplier searches raise ECalendarNoWorkDay once
 * they pass a limit.
 */
#include "plan/work_time_alloc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/calendar_context.h"
#include "common/calendar_tbl.h"
#include "common/time_pattern.h"

using caltime::MomentOfStamp;
using caltime::WorkMinuteOf;
using caltime::WorkMoment;

namespace {

// Minutes in one day; every position below is counted from the day change, so a period may run up
// to kDay.
constexpr int kDay = plat::MinsPerDay;

// One usable period of a day: minutes after the day change.
struct TSpan
{
    // A period's length is End - Start, which is what the allocations subtract from the remaining
    // minutes.
    int Start = 0;
    int End = 0;
};

// The periods of a person pattern in number order, with their usability.
struct TDayPeriods
{
    // Indexed 1..MaxPeriods like TTimeRec::Periods; slot 0 stays zeroed and unusable.
    TSpan Span[TTimeRec::MaxPeriods + 1];
    bool Usable[TTimeRec::MaxPeriods + 1] = {};
};

// Forward reads an end of 0 before its start as the day change (1440); the
// pattern tables are never written. Backward takes the periods as stored.
TDayPeriods PeriodsOf(const TTimeRec& Rec, int ZangyoLevel, bool Forward)
{
    TDayPeriods out;
    for (int i = 1; i <= TTimeRec::MaxPeriods; ++i) {
        const TTimePeriod& p = Rec.Periods[static_cast<size_t>(i)];
        int end = p.EndMinute;
        // For example, a stored period of 1320 to 0 becomes 1320 to 1440, that is 120 minutes,
        // when searching forward.
        if (Forward && end == 0 && end < p.StartMinute)
            end = kDay;
        out.Span[i] = {p.StartMinute, end};
        // A period is usable only if its KBN is within ZangyoLevel and it has a positive length,
        // so higher-KBN periods are simply skipped by the searches.
        out.Usable[i] = p.KBN <= ZangyoLevel && end > p.StartMinute;
    }
    return out;
}

const TTimeRec& PersonPattern(const TCalendarContext& Ctx, int Ptn)
{
    // A pattern number outside the table falls back to pattern 0 instead of indexing past it.
    if (Ptn < 0 || Ptn >= TimeRecPatternCount)
        Ptn = 0;
    return Ctx.Store().TTimeRecTbl[static_cast<size_t>(Ptn)];
}

[[noreturn]] void NoUsableDay(const QString& Code, int FromDay)
{
    throw ECalendarNoWorkDay(QStringLiteral("No working period in the calendar \"%1\" from day %2 on")
                                 .arg(Code)
                                 .arg(FromDay),
                             Code, FromDay);
}

} // namespace

double WaritukeMinutesToDays(const TCalendarContext& Ctx, int Minutes)
{
    // For example, 720 minutes that rounding leaves as they are give 0.5 days.
    return static_cast<double>(Ctx.RoundMinutes(Minutes)) / kDay;
}

// ---- Working-period allocation -------------------------------------------------------------

void AllocateWorkTimeForward(TCalendarContext& Ctx, int ZangyoLevel, plat::TDateTime& Start, plat::TDateTime& End,
                             const QString& KouteiCode, int Minutes, const QString& TantoCode)
{
    // Start and End are in/out: Start moves to the first minute actually taken, and End follows
    // from consuming the rounded minutes period by period.
    const int K = Ctx.DayChgMinute();
    const caltime::TWorkMinute at = WorkMinuteOf(Start, K);
    int W = at.Day;
    int cur = at.Minute;
    int minutes = Ctx.RoundMinutes(Minutes);

    const TCalSource koutei = Ctx.Source(cskKoutei, KouteiCode);
    // seek uses the tanto's calendar only when this source's Id is not negative.
    const TCalSource tanto = TantoCode.isEmpty() ? TCalSource{} : Ctx.Source(cskTanto, TantoCode);
    TDayPeriods day;
    // The working day at or after FromDay and its periods. The calendar is
    // chosen once per search, by the month of the day it starts from.
    const auto seek = [&](int FromDay) {
        TCalSource src = koutei;
        if (tanto.Id >= 0) {
            int y = 0, m = 0, d = 0;
            plat::DecodeDate(static_cast<double>(FromDay), y, m, d);
            // The person's own calendar is used only for months where the person has entries;
            // otherwise the process calendar applies.
            if (Ctx.HasOwnTantoMonth(TantoCode, y, m))
                src = tanto;
        }
        const int w = Ctx.NextWorkDay(src, FromDay);
        day = PeriodsOf(PersonPattern(Ctx, Ctx.DayPtn(src, w)), ZangyoLevel, true);
        return w;
    };

    // The start period: the first usable period on the start's working day
    // that ends after the start, or the first of a later working day.
    const int firstDay = W;
    int taken = 0;
    int e = 0;
    for (;;) {
        const int w = seek(W);
        // When the start falls on a non-working day, the first working day after it is open from
        // minute 0.
        if (w > W)
            cur = 0;
        W = w;
        for (int i = 1; i <= TTimeRec::MaxPeriods; ++i) {
            // Periods ending at or before cur are passed over; a start inside a period keeps the
            // rest of that period.
            if (!day.Usable[i] || cur >= day.Span[i].End)
                continue;
            cur = std::max(cur, day.Span[i].Start);
            minutes -= day.Span[i].End - cur;
            // Example: periods 480–720 and 780–1020, cur 600, 180 minutes: minutes becomes 60, e
            // is 720 and taken is 1; had only 60 minutes been asked, minutes would be -60 and e
            // 660.
            e = minutes < 0 ? day.Span[i].End + minutes : day.Span[i].End;
            taken = i;
            break;
        }
        if (taken)
            break;
        // The limit is checked before stepping to the next day, measured from the first day
        // searched.
        if (W > Ctx.ForwardLimit(firstDay))
            NoUsableDay(KouteiCode, firstDay);
        ++W;
        cur = 0;
    }
    Start = WorkMoment(W, cur, K);

    // The rest, period by period over the following working days.
    int next = taken + 1;
    int lastUsed = W;
    // Each pass uses the remaining periods of the current day, from next on, then moves to the
    // next working day.
    while (minutes > 0) {
        bool used = false;
        for (int i = next; i <= TTimeRec::MaxPeriods && minutes > 0; ++i) {
            if (!day.Usable[i])
                continue;
            used = true;
            minutes -= day.Span[i].End - day.Span[i].Start;
            // Continuing the example: period 2 takes 240, minutes becomes -180, and e = 1020 - 180
            // = 840, the end.
            if (minutes <= 0)
                e = day.Span[i].End + minutes;
        }
        if (used)
            lastUsed = W;
        if (minutes <= 0) {
            // A period that reached past the day change (end read as 1440) carries its end over to
            // the next working day: e of 1440 becomes minute 0 there.
            if (e < kDay)
                break;
            e -= kDay;
            W = seek(W + 1);
            break;
        }
        // Measured from the last day that gave minutes, so a long job keeps going; only a stretch
        // of days without any usable period beyond the limit raises.
        if (W > Ctx.ForwardLimit(lastUsed))
            NoUsableDay(KouteiCode, firstDay);
        W = seek(W + 1);
        next = 1;
    }
    // A period that ends past the day change hands its end to the next
    // working day.
    if (e >= kDay) {
        e -= kDay;
        W = seek(W + 1);
    }
    End = WorkMoment(W, e, K);
}

void AllocateWorkTimeBackward(TCalendarContext& Ctx, int ZangyoLevel, plat::TDateTime* SaichiEdS,
                              plat::TDateTime& Start, plat::TDateTime& End, const QString& KouteiCode, int Minutes)
{
    // Mirror of the forward allocation: End moves back to the end of the latest usable time at or
    // before it, and Start is computed. Only the process calendar is consulted here.
    const int K = Ctx.DayChgMinute();
    const caltime::TWorkMinute at = WorkMinuteOf(End, K);
    int W = at.Day;
    int cur = at.Minute;
    if (cur == 0) {
        // An end exactly at a day change closes the day before.
        cur = kDay;
        --W;
    }
    int minutes = Ctx.RoundMinutes(Minutes);
    const TCalSource koutei = Ctx.Source(cskKoutei, KouteiCode);
    TDayPeriods day;
    const auto seekBack = [&](int FromDay) {
        // Like seek, this refills day with the periods of the returned day.
        const int w = Ctx.PrevWorkDay(koutei, FromDay);
        day = PeriodsOf(PersonPattern(Ctx, Ctx.DayPtn(koutei, w)), ZangyoLevel, false);
        return w;
    };

    const int firstDay = W;
    {
        const int w = seekBack(W);
        // If the end fell on a non-working day, the previous working day is open up to its end.
        if (w < W)
            cur = kDay;
        W = w;
    }
    int taken = 0;
    int s = 0;
    for (;;) {
        for (int i = TTimeRec::MaxPeriods; i >= 1; --i) {
            // Periods starting at or after cur are passed over; an end inside a period keeps the
            // part before it.
            if (!day.Usable[i] || cur <= day.Span[i].Start)
                continue;
            cur = std::min(cur, day.Span[i].End);
            minutes -= cur - day.Span[i].Start;
            // Example: periods 480–720 and 780–1020, cur 900, 180 minutes: minutes becomes 60 and
            // s is 780; with only 60 minutes asked, minutes would be -60 and s 840.
            s = minutes < 0 ? day.Span[i].Start - minutes : day.Span[i].Start;
            taken = i;
            break;
        }
        if (taken)
            break;
        if (W < Ctx.BackwardLimit(firstDay))
            NoUsableDay(KouteiCode, firstDay);
        W = seekBack(W - 1);
        cur = kDay;
    }
    // A non-zero *SaichiEdS replaces the computed End and is reset to 0 so that it applies once;
    // Start is still counted back from the computed position.
    if (SaichiEdS && *SaichiEdS != 0) {
        End = *SaichiEdS;
        *SaichiEdS = 0;
    } else {
        End = WorkMoment(W, cur, K);
    }

    int next = taken - 1;
    int lastUsed = W;
    while (minutes > 0) {
        bool used = false;
        for (int i = next; i >= 1 && minutes > 0; --i) {
            if (!day.Usable[i])
                continue;
            used = true;
            minutes -= day.Span[i].End - day.Span[i].Start;
            if (minutes <= 0)
                s = day.Span[i].Start - minutes;
        }
        if (used)
            lastUsed = W;
        if (minutes <= 0)
            break;
        // As forward, the bound is measured from the last day that gave minutes.
        if (W < Ctx.BackwardLimit(lastUsed))
            NoUsableDay(KouteiCode, firstDay);
        W = seekBack(W - 1);
        next = TTimeRec::MaxPeriods;
    }
    Start = WorkMoment(W, s, K);
}

// ---- 24-hour allocation ----------------------------------------------------------------------

void AllocateDayTimeForward(TCalendarContext& Ctx, plat::TDateTime& Start, plat::TDateTime& End, int Minutes)
{
    // Every minute of a company working day counts here, from the day change to the next one.
    const int K = Ctx.DayChgMinute();
    int day = caltime::DayOf(Start);
    int t = caltime::MinuteOfDay(Start) - K;
    if (t < 0) {
        --day;
        // A moment before the day change belongs to the previous calendar day: with K 480, 06:00
        // gives t = -120, so the previous day at t 1320.
        t += kDay;
    }
    std::int64_t minutes = Ctx.RoundMinutes(Minutes);
    const TCalSource company = Ctx.Source(cskZensya, QString());
    {
        const int w = Ctx.NextWorkDay(company, day);
        // A later working day is entered at its day change.
        if (w > day)
            t = 0;
        day = w;
    }
    // Start becomes the working day's date with no time of day.
    Start = static_cast<double>(day);
    int endDay = day;
    // Example: K 480, start at 10:00 (t 120), 3000 minutes: 1320 fill the first day, leaving 1680;
    // q = 2; endDay = NthWorkDay(company, day+1, 2, 0); t = 240; and after adding K, the end is
    // 12:00.
    if (minutes > kDay - t) {
        minutes -= kDay - t;
        // Whole working days, then the rest on the last one.
        const std::int64_t q = (minutes + kDay - 1) / kDay;
        endDay = Ctx.NthWorkDay(company, day + 1, static_cast<int>(q), 0);
        t = static_cast<int>(minutes - (q - 1) * kDay);
    } else {
        t += static_cast<int>(minutes);
    }
    t += K;
    // Before adding K, t lies in 1..1440, so the end can pass the day change; it then moves to the
    // calendar day after endDay, not the next working day.
    if (t >= kDay) {
        ++endDay;
        t -= kDay;
    }
    End = MomentOfStamp(static_cast<std::int64_t>(endDay) * kDay + t);
}

void AllocateDayTimeBackward(TCalendarContext& Ctx, plat::TDateTime& End, plat::TDateTime& Start, int Minutes)
{
    const int K = Ctx.DayChgMinute();
    int day = caltime::DayOf(End);
    int t = caltime::MinuteOfDay(End) - K;
    if (t < 0) {
        --day;
        t += kDay;
    }
    std::int64_t minutes = Ctx.RoundMinutes(Minutes);
    const TCalSource company = Ctx.Source(cskZensya, QString());
    {
        const int w = Ctx.PrevWorkDay(company, day);
        // An earlier working day is open from its end, so t is a full day.
        if (w < day)
            t = kDay;
        day = w;
    }
    End = static_cast<double>(day);
    int startDay = day;
    // Example: K 480, end at 12:00 (t 240), 3000 minutes: 2760 remain, q = 2, t = 1440 - 1320 =
    // 120, and after adding K the start is 10:00 on startDay.
    if (t < minutes) {
        minutes -= t;
        const std::int64_t q = (minutes + kDay - 1) / kDay;
        startDay = Ctx.NthWorkDayBack(company, day - 1, static_cast<int>(q));
        t = static_cast<int>(kDay - (minutes - (q - 1) * kDay));
    } else {
        t -= static_cast<int>(minutes);
    }
    t += K;
    if (t >= kDay) {
        ++startDay;
        t -= kDay;
    }
    Start = MomentOfStamp(static_cast<std::int64_t>(startDay) * kDay + t);
}

// ---- Supplier days ------------------------------------------------------------------------------

void GaicyuCalendarForward(TCalendarContext& Ctx, const QString& Gaicyu, plat::TDateTime Date, int Days,
                           plat::TDateTime& Start, plat::TDateTime& End, bool Backward)
{
    // Date gives the first day and the earliest time of day. The loop finds a day and a period of
    // the supplier's pattern, and then the days of the job are counted on from that day.
    const int K = Ctx.DayChgMinute();
    const int KE = Ctx.DayChgMinuteE();
    int D = caltime::DayOf(Date);
    // Milliseconds into the calendar day, compared below with each period's start plus K.
    std::int64_t eMs = caltime::MsOfDay(Date);
    const TCalSource supplier = Ctx.Source(cskGaicyu, Gaicyu);
    const TCalSource company = Ctx.Source(cskZensya, QString());
    const TTimeRecArray& table = Ctx.Store().GTimeRecTbl;
    const std::int64_t msPerMin = static_cast<std::int64_t>(plat::SecsPerMin) * plat::MSecsPerSec;

    // The start day and period.
    const int firstDay = D;
    // chg and te are the chosen period's start and end as minutes of the calendar day, and f is
    // that period's KBN.
    int chg = 0, te = 0, f = 0;
    for (;;) {
        if (D > Ctx.ForwardLimit(firstDay))
            NoUsableDay(Gaicyu, firstDay);
        int p = 0;
        if (Gaicyu.isEmpty()) {
            const int w = Ctx.NextWorkDay(company, D);
            // Once moved to a later day, the earliest-time restriction no longer applies.
            if (w > D) {
                D = w;
                eMs = 0;
            }
            p = 0;
        } else {
            const int w = Ctx.NextWorkDay(supplier, D);
            if (w > D) {
                D = w;
                eMs = 0;
            }
            p = Ctx.DayPtn(supplier, D);
        }
        // A pattern of 26 is never taken as a start day; the search moves to the next calendar
        // day.
        if (p == 26) {
            ++D;
            eMs = 0;
            continue;
        }
        // An unknown pattern, or one without periods, falls back to pattern 0.
        if (p < 0 || p >= TimeRecPatternCount || table[static_cast<size_t>(p)].PeriodCount == 0)
            p = 0;
        const TTimeRec& rec = table[static_cast<size_t>(p)];
        bool found = false;
        if (rec.PeriodCount > 0) {
            const int c = std::min<int>(rec.PeriodCount, TTimeRec::MaxPeriods);
            int pick = 0;
            for (int i = 1; i <= c; ++i) {
                const TTimePeriod& pr = rec.Periods[static_cast<size_t>(i)];
                // Start at or after the date's time (within a tenth of a second).
                const bool qualifies = (pr.StartMinute + K) * msPerMin + 86 >= eMs && pr.KBN != -1 &&
                                       D + pr.EndDay + pr.KBN + Ctx.DayChgTime < 99999999.0;
                if (!qualifies)
                    continue;
                pick = i;
                // Forward takes the first qualifying period; Backward takes the last one, the
                // latest start on that day.
                if (!Backward)
                    break;
            }
            if (pick) {
                const TTimePeriod& pr = rec.Periods[static_cast<size_t>(pick)];
                chg = pr.StartMinute + K;
                te = pr.EndMinute + K;
                f = pr.KBN;
                found = true;
            }
        } else {
            chg = K;
            te = KE;
            f = Days;
            found = true;
        }
        if (found)
            break;
        // No period starts late enough on this day, so try the next calendar day from its start;
        // NextWorkDay at the top moves on from there.
        ++D;
        eMs = 0;
    }

    // A non-zero KBN of the chosen period replaces Days. n is the count of further days: Days 3
    // gives n = 2, and a period ending before it starts (chg > te) adds one, giving 3.
    int n = f != 0 ? f : Days;
    --n;
    if (chg > te)
        ++n;
    if (n < 0)
        n = 0;

    // Supplier working days from D (code 26 counts), 366 days at most.
    constexpr int kSpan = 366;
    int h = 0;
    // At least 1 is asked for, even when n is 0.
    const int x = Ctx.NthWorkDay(supplier, D, std::max(n, 1), kSpan);
    // Example: n = 2 and x = D + 3 give h = 3 + 1 - 2 = 2, so endDay = NextWorkDay(supplier, D +
    // 4); with n = 0, h = x - D.
    if (x >= 0)
        h = n > 0 ? x - D + 1 - n : x - D;
    else
        h = kSpan - Ctx.CountWorkDays(supplier, D, D + kSpan - 1);
    const int endDay = Ctx.NextWorkDay(supplier, D + n + h);

    // chg and te include K and may pass 1440; the minute stamp carries them into the next day.
    Start = MomentOfStamp(static_cast<std::int64_t>(D) * kDay + chg);
    End = MomentOfStamp(static_cast<std::int64_t>(endDay) * kDay + te);
}

void GaicyuCalendarBackward(TCalendarContext& Ctx, const QString& Gaicyu, plat::TDateTime X, int Days,
                            plat::TDateTime& Start, plat::TDateTime& End)
{
    const int xDay = caltime::DayOf(X);
    // Compared in rounded milliseconds, so moments equal to the millisecond compare as equal.
    const std::int64_t xMs = std::llround(X * static_cast<double>(plat::MSecsPerDay));
    // Going back far enough always finds a placement while the supplier has
    // working days; the bound only guards a calendar without any.
    const int lowest = Ctx.BackwardLimit(xDay) - 2 * std::max(Days, 0) - 400;
    // Each try steps back one whole day from X, keeping X's time of day. The first placement
    // ending at or before X is kept, so the result is the latest one found by that stepping.
    for (int back = 0;; ++back) {
        const plat::TDateTime b = X - back;
        GaicyuCalendarForward(Ctx, Gaicyu, b, Days, Start, End, true);
        if (std::llround(End * static_cast<double>(plat::MSecsPerDay)) <= xMs)
            return;
        // The bound lies below BackwardLimit by twice Days plus 400 days.
        if (xDay - back < lowest)
            NoUsableDay(Gaicyu, xDay);
    }
}

// ---- Steps planned in whole days ------------------------------------------------------------

void PlaceDaysForward(TCalendarContext& Ctx, const QString& KouteiCode, int Days, plat::TDateTime& Start,
                      plat::TDateTime& End, bool WholeLastDay)
{
    // Start goes to the day change of the first working day from Start. End goes to KE of the
    // Days-th working day, or to the next day's change when WholeLastDay is set.
    const int K = Ctx.DayChgMinute();
    const int KE = Ctx.DayChgMinuteE();
    int day = caltime::DayOf(Start);
    // Only a start after the day change moves to the next day: with K 480, 08:00 keeps the day and
    // 09:00 moves on.
    if (caltime::MinuteOfDay(Start) > K)
        ++day;
    day = Ctx.NextWorkDay(Ctx.Source(cskKotei, KouteiCode), day);
    Start = MomentOfStamp(static_cast<std::int64_t>(day) * kDay + K);

    int endDay = day;
    if (Days > 1)
        endDay = Ctx.NthWorkDay(Ctx.Source(cskKoutei, KouteiCode), day + 1, Days - 1, 0);
    if (WholeLastDay) {
        // The whole last day is taken: the end is the day change of the calendar day after endDay.
        End = MomentOfStamp(static_cast<std::int64_t>(endDay + 1) * kDay + K);
        return;
    }
    // When KE is not after K, the day's end falls on the following calendar day: K = KE = 480 ends
    // at 08:00 of the next day.
    if (K >= KE)
        ++endDay;
    End = MomentOfStamp(static_cast<std::int64_t>(endDay) * kDay + KE);
}

void PlaceDaysBackward(TCalendarContext& Ctx, const QString& KouteiCode, int Days, plat::TDateTime& Start,
                       plat::TDateTime& End)
{
    // Mirror of PlaceDaysForward: End snaps to KE of the latest working day at or before it, and
    // Start to the day change Days - 1 working days earlier.
    const int K = Ctx.DayChgMinute();
    const int KE = Ctx.DayChgMinuteE();
    const TCalSource koutei = Ctx.Source(cskKoutei, KouteiCode);
    int day = caltime::DayOf(End);
    // An end before KE belongs to the previous day; one at or after KE keeps its day.
    if (caltime::MinuteOfDay(End) < KE)
        --day;
    day = Ctx.PrevWorkDay(koutei, day);
    const std::int64_t end = static_cast<std::int64_t>(day) * kDay + KE;
    End = MomentOfStamp(end);

    std::int64_t start = static_cast<std::int64_t>(day) * kDay + K;
    // When K equals KE, the start goes back one day so that the day has a length.
    if (start == end)
        start -= kDay;
    if (Days > 1) {
        // Recovers the day of start, which may be the day before day after the step above.
        const int startDay = static_cast<int>((start - K) / kDay);
        start = static_cast<std::int64_t>(Ctx.NthWorkDayBack(koutei, startDay - 1, Days - 1)) * kDay + K;
    }
    Start = MomentOfStamp(start);
}
