#include "plan/schedule/work_time_alloc.h"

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

constexpr int kDay = plat::MinsPerDay;

// One usable period of a day: minutes after the day change.
struct TSpan
{
    int Start = 0;
    int End = 0;
};

// The periods of a person pattern in number order, with their usability.
struct TDayPeriods
{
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
        if (Forward && end == 0 && end < p.StartMinute)
            end = kDay;
        out.Span[i] = {p.StartMinute, end};
        out.Usable[i] = p.KBN <= ZangyoLevel && end > p.StartMinute;
    }
    return out;
}

const TTimeRec& PersonPattern(const TCalendarContext& Ctx, int Ptn)
{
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
    return static_cast<double>(Ctx.RoundMinutes(Minutes)) / kDay;
}

// ---- Working-period allocation -------------------------------------------------------------

void AllocateWorkTimeForward(TCalendarContext& Ctx, int ZangyoLevel, plat::TDateTime& Start, plat::TDateTime& End,
                             const QString& KouteiCode, int Minutes, const QString& TantoCode)
{
    const int K = Ctx.DayChgMinute();
    const caltime::TWorkMinute at = WorkMinuteOf(Start, K);
    int W = at.Day;
    int cur = at.Minute;
    int minutes = Ctx.RoundMinutes(Minutes);

    const TCalSource koutei = Ctx.Source(cskKoutei, KouteiCode);
    const TCalSource tanto = TantoCode.isEmpty() ? TCalSource{} : Ctx.Source(cskTanto, TantoCode);
    TDayPeriods day;
    // The working day at or after FromDay and its periods. The calendar is
    // chosen once per search, by the month of the day it starts from.
    const auto seek = [&](int FromDay) {
        TCalSource src = koutei;
        if (tanto.Id >= 0) {
            int y = 0, m = 0, d = 0;
            plat::DecodeDate(static_cast<double>(FromDay), y, m, d);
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
        if (w > W)
            cur = 0;
        W = w;
        for (int i = 1; i <= TTimeRec::MaxPeriods; ++i) {
            if (!day.Usable[i] || cur >= day.Span[i].End)
                continue;
            cur = std::max(cur, day.Span[i].Start);
            minutes -= day.Span[i].End - cur;
            e = minutes < 0 ? day.Span[i].End + minutes : day.Span[i].End;
            taken = i;
            break;
        }
        if (taken)
            break;
        if (W > Ctx.ForwardLimit(firstDay))
            NoUsableDay(KouteiCode, firstDay);
        ++W;
        cur = 0;
    }
    Start = WorkMoment(W, cur, K);

    // The rest, period by period over the following working days.
    int next = taken + 1;
    int lastUsed = W;
    while (minutes > 0) {
        bool used = false;
        for (int i = next; i <= TTimeRec::MaxPeriods && minutes > 0; ++i) {
            if (!day.Usable[i])
                continue;
            used = true;
            minutes -= day.Span[i].End - day.Span[i].Start;
            if (minutes <= 0)
                e = day.Span[i].End + minutes;
        }
        if (used)
            lastUsed = W;
        if (minutes <= 0) {
            if (e < kDay)
                break;
            e -= kDay;
            W = seek(W + 1);
            break;
        }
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
        const int w = Ctx.PrevWorkDay(koutei, FromDay);
        day = PeriodsOf(PersonPattern(Ctx, Ctx.DayPtn(koutei, w)), ZangyoLevel, false);
        return w;
    };

    // An earlier working day is searched from the end itself, counted from
    // that day's start, so that a period of it running past the day change
    // (minutes 1440 to 2880) can still be taken up to the end and none after.
    const int endDay = W;
    const int endMinute = cur;
    const auto fromEnd = [&](int Day) {
        return static_cast<int>(std::min<std::int64_t>(
            2 * kDay, static_cast<std::int64_t>(endDay - Day) * kDay + endMinute));
    };
    const int firstDay = W;
    {
        const int w = seekBack(W);
        if (w < W)
            cur = fromEnd(w);
        W = w;
    }
    int taken = 0;
    int s = 0;
    for (;;) {
        for (int i = TTimeRec::MaxPeriods; i >= 1; --i) {
            if (!day.Usable[i] || cur <= day.Span[i].Start)
                continue;
            cur = std::min(cur, day.Span[i].End);
            minutes -= cur - day.Span[i].Start;
            s = minutes < 0 ? day.Span[i].Start - minutes : day.Span[i].Start;
            taken = i;
            break;
        }
        if (taken)
            break;
        if (W < Ctx.BackwardLimit(firstDay))
            NoUsableDay(KouteiCode, firstDay);
        W = seekBack(W - 1);
        cur = fromEnd(W);
    }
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
    const int K = Ctx.DayChgMinute();
    int day = caltime::DayOf(Start);
    int t = caltime::MinuteOfDay(Start) - K;
    if (t < 0) {
        --day;
        t += kDay;
    }
    std::int64_t minutes = Ctx.RoundMinutes(Minutes);
    const TCalSource company = Ctx.Source(cskZensya, QString());
    {
        const int w = Ctx.NextWorkDay(company, day);
        if (w > day)
            t = 0;
        day = w;
    }
    Start = static_cast<double>(day);
    int endDay = day;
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
        if (w < day)
            t = kDay;
        day = w;
    }
    End = static_cast<double>(day);
    int startDay = day;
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

namespace {

// The calendars and settings of one supplier, resolved once per call.
struct TSupplier
{
    TCalendarContext& Ctx;
    const QString& Code;
    TCalSource Days;    // the supplier's days (GetGaicyuKadoPtn)
    TCalSource Company; // the start day when there is no supplier code
    int K = 0;
    int KE = 0;

    TSupplier(TCalendarContext& ACtx, const QString& ACode)
        : Ctx(ACtx), Code(ACode), Days(ACtx.Source(cskGaicyu, ACode)), Company(ACtx.Source(cskZensya, QString())),
          K(ACtx.DayChgMinute()), KE(ACtx.DayChgMinuteE())
    {
    }
};

// The start day of an outsourced step and the period taken on it: minutes
// after midnight of its start and end, and its overtime level.
struct TSupplierStart
{
    int D = 0;
    int Chg = 0;
    int Te = 0;
    int F = 0;
    bool operator==(const TSupplierStart&) const = default;
};

TSupplierStart SupplierStart(const TSupplier& S, plat::TDateTime Date, int Days, bool Backward)
{
    TCalendarContext& ctx = S.Ctx;
    const TTimeRecArray& table = ctx.Store().GTimeRecTbl;
    constexpr std::int64_t msPerMin = static_cast<std::int64_t>(plat::SecsPerMin) * plat::MSecsPerSec;
    int D = caltime::DayOf(Date);
    std::int64_t eMs = caltime::MsOfDay(Date);
    const int firstDay = D;
    for (;;) {
        if (D > ctx.ForwardLimit(firstDay))
            NoUsableDay(S.Code, firstDay);
        // Holidays of the supplier (of the company without a supplier code).
        const int w = ctx.NextWorkDay(S.Code.isEmpty() ? S.Company : S.Days, D);
        if (w > D) {
            D = w;
            eMs = 0;
        }
        int p = S.Code.isEmpty() ? 0 : ctx.DayPtn(S.Days, D);
        if (p == 26) {
            ++D;
            eMs = 0;
            continue;
        }
        if (p < 0 || p >= TimeRecPatternCount || table[static_cast<size_t>(p)].PeriodCount == 0)
            p = 0;
        const TTimeRec& rec = table[static_cast<size_t>(p)];
        if (rec.PeriodCount == 0)
            return {D, S.K, S.KE, Days};
        // The first period starting at or after the date's time (within a
        // tenth of a second); backward the last one.
        const int c = std::min<int>(rec.PeriodCount, TTimeRec::MaxPeriods);
        int pick = 0;
        for (int i = 1; i <= c; ++i) {
            const TTimePeriod& pr = rec.Periods[static_cast<size_t>(i)];
            const bool qualifies = (pr.StartMinute + S.K) * msPerMin + 86 >= eMs && pr.KBN != -1 &&
                                   D + pr.EndDay + pr.KBN + ctx.DayChgTime < 99999999.0;
            if (!qualifies)
                continue;
            pick = i;
            if (!Backward)
                break;
        }
        if (pick) {
            const TTimePeriod& pr = rec.Periods[static_cast<size_t>(pick)];
            return {D, pr.StartMinute + S.K, pr.EndMinute + S.K, pr.KBN};
        }
        ++D;
        eMs = 0;
    }
}

// The end of the step that starts as Start says: the period's end on the
// supplier working day n working days after the start day, n being the
// period's level (or the days asked) less one, one more for a period that
// ends before it starts. Code 26 counts here; the count looks 366 days ahead.
std::int64_t SupplierEnd(const TSupplier& S, const TSupplierStart& Start, int Days)
{
    TCalendarContext& ctx = S.Ctx;
    int n = Start.F != 0 ? Start.F : Days;
    --n;
    if (Start.Chg > Start.Te)
        ++n;
    if (n < 0)
        n = 0;
    constexpr int kSpan = 366;
    const int D = Start.D;
    int h = 0;
    const int x = ctx.NthWorkDay(S.Days, D, std::max(n, 1), kSpan);
    if (x >= 0)
        h = n > 0 ? x - D + 1 - n : x - D;
    else
        h = kSpan - ctx.CountWorkDays(S.Days, D, D + kSpan - 1);
    const int endDay = ctx.NextWorkDay(S.Days, D + n + h);
    return static_cast<std::int64_t>(endDay) * kDay + Start.Te;
}

} // namespace

void GaicyuCalendarForward(TCalendarContext& Ctx, const QString& Gaicyu, plat::TDateTime Date, int Days,
                           plat::TDateTime& Start, plat::TDateTime& End, bool Backward)
{
    const TSupplier s(Ctx, Gaicyu);
    const TSupplierStart st = SupplierStart(s, Date, Days, Backward);
    Start = MomentOfStamp(static_cast<std::int64_t>(st.D) * kDay + st.Chg);
    End = MomentOfStamp(SupplierEnd(s, st, Days));
}

void GaicyuCalendarBackward(TCalendarContext& Ctx, const QString& Gaicyu, plat::TDateTime X, int Days,
                            plat::TDateTime& Start, plat::TDateTime& End)
{
    const TSupplier s(Ctx, Gaicyu);
    const int xDay = caltime::DayOf(X);
    const std::int64_t xMs = std::llround(X * static_cast<double>(plat::MSecsPerDay));
    // Going back far enough always finds a placement while the supplier has
    // working days; the bound only guards a calendar without any.
    const int lowest = Ctx.BackwardLimit(xDay) - 2 * std::max(Days, 0) - 400;
    // The placement depends only on the start day and period found, so a
    // step back that finds the one tried before (from a holiday, say) is
    // not counted again.
    TSupplierStart tried{-1, 0, 0, 0};
    for (int back = 0;; ++back) {
        if (xDay - back < lowest)
            NoUsableDay(Gaicyu, xDay);
        const TSupplierStart st = SupplierStart(s, X - back, Days, true);
        if (back > 0 && st == tried)
            continue;
        tried = st;
        const std::int64_t end = SupplierEnd(s, st, Days);
        const plat::TDateTime endMoment = MomentOfStamp(end);
        if (std::llround(endMoment * static_cast<double>(plat::MSecsPerDay)) <= xMs) {
            Start = MomentOfStamp(static_cast<std::int64_t>(st.D) * kDay + st.Chg);
            End = endMoment;
            return;
        }
    }
}

// ---- Steps planned in whole days ------------------------------------------------------------

void PlaceDaysForward(TCalendarContext& Ctx, const QString& KouteiCode, int Days, plat::TDateTime& Start,
                      plat::TDateTime& End, bool WholeLastDay)
{
    const int K = Ctx.DayChgMinute();
    const int KE = Ctx.DayChgMinuteE();
    int day = caltime::DayOf(Start);
    if (caltime::MinuteOfDay(Start) > K)
        ++day;
    day = Ctx.NextWorkDay(Ctx.Source(cskKotei, KouteiCode), day);
    Start = MomentOfStamp(static_cast<std::int64_t>(day) * kDay + K);

    int endDay = day;
    if (Days > 1)
        endDay = Ctx.NthWorkDay(Ctx.Source(cskKoutei, KouteiCode), day + 1, Days - 1, 0);
    if (WholeLastDay) {
        End = MomentOfStamp(static_cast<std::int64_t>(endDay + 1) * kDay + K);
        return;
    }
    if (K >= KE)
        ++endDay;
    End = MomentOfStamp(static_cast<std::int64_t>(endDay) * kDay + KE);
}

void PlaceDaysBackward(TCalendarContext& Ctx, const QString& KouteiCode, int Days, plat::TDateTime& Start,
                       plat::TDateTime& End)
{
    const int K = Ctx.DayChgMinute();
    const int KE = Ctx.DayChgMinuteE();
    const TCalSource koutei = Ctx.Source(cskKoutei, KouteiCode);
    int day = caltime::DayOf(End);
    if (caltime::MinuteOfDay(End) < KE)
        --day;
    day = Ctx.PrevWorkDay(koutei, day);
    const std::int64_t end = static_cast<std::int64_t>(day) * kDay + KE;
    End = MomentOfStamp(end);

    std::int64_t start = static_cast<std::int64_t>(day) * kDay + K;
    if (start == end)
        start -= kDay;
    if (Days > 1) {
        const int startDay = static_cast<int>((start - K) / kDay);
        start = static_cast<std::int64_t>(Ctx.NthWorkDayBack(koutei, startDay - 1, Days - 1)) * kDay + K;
    }
    Start = MomentOfStamp(start);
}
