/*
 * Places a plan step on the calendars. CalcKouteiSaisou counts forward from the earliest start to
 * an earliest end, CalcKouteiSaichi counts backward from the latest end to a latest start, and
 * TKoutei::CalcSaisouEx fills the second-mode earliest pair. The first two pick one path in order:
 * an outsourced step goes on its supplier's calendar, a day count on whole days, a jig sub-record
 * row by row. Otherwise they place the manned, unmanned and post minutes, adjusted by batch sums,
 * machine division, sending quantity and chain gaps. While a TPlacementRunCache lives, batch sums
 * are shared per thread through gBatch.
 */
#include "plan/schedule/step_placement.h"

#include <QHash>
#include <QPair>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/calendar_context.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/model/koutei_group.h"
#include "plan/schedule/work_time_alloc.h"
#include "platform/exception.h"

namespace {

// A TDateTime here counts days, so N minutes are added as N / kDay; for example, a 90-minute gap
// adds 0.0625.
constexpr int kDay = plat::MinsPerDay;

// Puts the step's NissuK back when the placement is left, whichever way.
class TNissuKGuard
{
public:
    // OutsourcedDays may overwrite NissuK with a supplier's lead days; the destructor restores the
    // saved count even when placement throws, so the step's own day count survives.
    explicit TNissuKGuard(TKoutei& K) : FKoutei(K), FSaved(K.NissuK) {}
    ~TNissuKGuard() { FKoutei.NissuK = FSaved; }
    TNissuKGuard(const TNissuKGuard&) = delete;
    TNissuKGuard& operator=(const TNissuKGuard&) = delete;

private:
    TKoutei& FKoutei;
    int FSaved;
};

struct TMinutes
{
    int Manned = 0;
    int Unmanned = 0;
    int Post = 0;
};

TMinutes MinutesOf(const TKoutei& K)
{
    // Manned adds six fields and unmanned and post two each, with each KEIKO field joining its KEI
    // counterpart.
    return {K.KEIMAEDANH + K.KEIYUJINH + K.KEINAKADANH + K.KEIKOMAEDANH + K.KEIKOYUJINH + K.KEIKONAKADANH,
            K.KEIMUJINH + K.KEIKOMUJINH, K.KEIATODANH + K.KEIKOATODANH};
}

// ---- Batch sums, once per part and group while a run cache lives ------------------------

struct TBatchCache
{
    // Counts the living TPlacementRunCache objects, so nested caches share one Sums map, which is
    // cleared only when the outermost one ends.
    int Depth = 0;
    QHash<QPair<const TBuhin*, int>, TMinutes> Sums;
};
thread_local TBatchCache gBatch;

TMinutes BatchSum(const TKoutei& K)
{
    // Steps of one part with the same GRSEQNO share a sum; K.Parent must be set, since the loop
    // walks its steps, K itself included.
    const QPair<const TBuhin*, int> key(K.Parent, K.GRSEQNO);
    // With no run cache alive, every call sums afresh and nothing is stored.
    if (gBatch.Depth > 0) {
        const auto it = gBatch.Sums.constFind(key);
        if (it != gBatch.Sums.constEnd())
            return *it;
    }
    TMinutes sum;
    for (const auto& s : K.Parent->KouteiList) {
        if (s->GRSEQNO != K.GRSEQNO)
            continue;
        const TMinutes m = MinutesOf(*s);
        sum.Manned += m.Manned;
        sum.Unmanned += m.Unmanned;
        sum.Post += m.Post;
    }
    // A stored sum stays fixed until the outermost cache ends, so minutes changed during the run
    // are not seen by later steps of the group.
    if (gBatch.Depth > 0)
        gBatch.Sums.insert(key, sum);
    return sum;
}

// The part quantity scaling of a step sent on in lots (JIOKURISUU pieces).
void ScaleBySendingQuantity(const TKoutei& K, TMinutes& M)
{
    const double suryo = K.Parent ? K.Parent->Suryo : 0;
    // Only a positive lot smaller than the part quantity scales. Example: Suryo 100, JIOKURISUU 25
    // and 410 manned minutes give f = 0.25 and 102 minutes, with the cast cutting off the
    // fraction.
    if (K.JIOKURISUU <= 0 || !(suryo > K.JIOKURISUU) || !(suryo > 0))
        return;
    const double f = K.JIOKURISUU / suryo;
    M.Manned = static_cast<int>(M.Manned * f);
    M.Unmanned = static_cast<int>(M.Unmanned * f);
    M.Post = static_cast<int>(M.Post * f);
}

// The divisor of the multi-machine division, 0 for none.
int MachineDivisor(const TCalendarContext& Ctx, const TKoutei& K)
{
    // Kind 0 divides by TADAIMAX and kind 1 by TADAIMIN; any other kind, or a count of 0 or less,
    // gives 0 and the callers skip the division.
    if (Ctx.SaisouSaichiCalKbn == 0 && K.TADAIMAX > 0)
        return K.TADAIMAX;
    if (Ctx.SaisouSaichiCalKbn == 1 && K.TADAIMIN > 0)
        return K.TADAIMIN;
    return 0;
}

int ZangyoLevelOf(const TKoutei& K)
{
    const TKeikaku* plan = K.ParentKeikaku();
    return plan ? plan->ZangyoLevel : 0;
}

bool IsOutsourced(TCalendarContext& Ctx, const TKoutei& K)
{
    // A step counts as outsourced when its code has no master row, when a supplier code is set, or
    // when its allocation kind is wkSiireGaicyu.
    return !Ctx.KouteiMst(K.KouteiCode()).Found || !K.SiCode().isEmpty() || K.WaritukeKbn() == wkSiireGaicyu;
}

// With UserCode03 an outsourced step takes its supplier's lead days.
QString OutsourcedDays(TCalendarContext& Ctx, TKoutei& K)
{
    // NissuK changes only when UserCode03 is on and the supplier row exists; the returned calendar
    // code is SiWARICD when set, else SiCode.
    if (Ctx.UserCode03) {
        const TSiireMstCols& si = Ctx.SiireMst(K.SiCode());
        if (si.Found)
            K.NissuK = si.HNISUU;
    }
    return K.SiWARICD().isEmpty() ? K.SiCode() : K.SiWARICD();
}

int ClampMinutes(qint64 Value)
{
    // Example: a negative count gives 0, and 3,000,000,000 gives 2,147,483,647.
    return static_cast<int>(std::clamp<qint64>(Value, 0, std::numeric_limits<int>::max()));
}

plat::TDateTime MomentOfStamp(std::int64_t Stamp)
{
    return caltime::MomentOfStamp(Stamp);
}

// ---- Jig sub-records --------------------------------------------------------------------------
//
// A step with a jig sub-record is placed row by row (consecutive rows,
// wkRenzoku) or with the pipeline total of a rolling production (any other
// kind); neither uses the batch sum, the multi-machine division, the sending
// quantity, the chain wait nor the 24-hour mode.

TMinutes JigRowMinutes(const TKeikakuSub& Sub, int Row)
{
    return {Sub.GetMaedanH(Row) + Sub.GetYujinH(Row), Sub.GetMujinH(Row), Sub.GetAtodanH(Row)};
}

TMinutes RollingMinutes(const TKeikakuSub& Sub, const TKoutei& K)
{
    const double q = K.Parent ? K.Parent->Suryo : 0;
    return {Sub.TotalHForKorogasi(tktMaedan, q, true) + Sub.TotalHForKorogasi(tktYujin, q, true),
            Sub.TotalHForKorogasi(tktMujin, q, true), Sub.TotalHForKorogasi(tktAtodan, q, true)};
}

void PlaceJigForward(TCalendarContext& Ctx, TKoutei& K, const TKeikakuSub& Sub, int Zangyo)
{
    {
        const QString code = K.KouteiCode();
        // Manned minutes take the working periods from SaisouSt, unmanned minutes are added
        // through WaritukeMinutesToDays from their end, and post minutes take working periods
        // again.
        const auto place = [&](const TMinutes& M) {
            if (M.Manned == 0)
                K.SaisouEd = K.SaisouSt;
            else
                AllocateWorkTimeForward(Ctx, Zangyo, K.SaisouSt, K.SaisouEd, code, M.Manned);
            plat::TDateTime t = K.SaisouEd + WaritukeMinutesToDays(Ctx, M.Unmanned);
            if (M.Post == 0)
                K.SaisouEd = t;
            else
                AllocateWorkTimeForward(Ctx, Zangyo, t, K.SaisouEd, code, M.Post);
        };
        if (K.WaritukeKbn() != wkRenzoku) {
            place(RollingMinutes(Sub, K));
            return;
        }
        plat::TDateTime first = 0;
        // Handles at most ten rows and stops at the first row whose GetKeiH is 0; each later row
        // starts where the row above ended.
        for (int r = 1; r <= 10 && Sub.GetKeiH(r) != 0; ++r) {
            if (r > 1)
                K.SaisouSt = K.SaisouEd;
            place(JigRowMinutes(Sub, r));
            // A start at moment 0 cannot be told apart from no start yet, so first keeps the
            // earliest non-zero start.
            if (first == 0)
                first = K.SaisouSt;
        }
        if (first == 0)
            first = K.SaisouSt;
        // The step spans from the first row's start to the last row's end; with no rows, SaisouSt
        // stays and SaisouEd is raised to it if earlier.
        K.SaisouSt = first;
        if (first >= K.SaisouEd)
            K.SaisouEd = first;
    }
}

// Backward, row 1 is placed latest and each later row before the one above.
void PlaceJigBackward(TCalendarContext& Ctx, TKoutei& K, const TKeikakuSub& Sub, int Zangyo)
{
    {
        const QString code = K.KouteiCode();
        const auto place = [&](const TMinutes& M) {
            // Post minutes are counted back from SaichiEd, the unmanned minutes are taken off
            // their start, and the manned minutes are counted back to SaichiSt.
            plat::TDateTime t = K.SaichiEd;
            if (M.Post != 0)
                AllocateWorkTimeBackward(Ctx, Zangyo, &K.SaichiEdS, t, K.SaichiEd, code, M.Post);
            t = t - WaritukeMinutesToDays(Ctx, M.Unmanned);
            if (M.Manned == 0)
                K.SaichiSt = t;
            else
                AllocateWorkTimeBackward(Ctx, Zangyo, &K.SaichiEdS, K.SaichiSt, t, code, M.Manned);
        };
        if (K.WaritukeKbn() != wkRenzoku) {
            place(RollingMinutes(Sub, K));
            return;
        }
        plat::TDateTime first = 0;
        for (int r = 1; r <= 10 && Sub.GetKeiH(r) != 0; ++r) {
            if (r > 1)
                K.SaichiEd = K.SaichiSt;
            place(JigRowMinutes(Sub, r));
            if (first == 0)
                first = K.SaichiEd;
        }
        if (first == 0)
            first = K.SaichiEd;
        // The reported end is row 1's end, and SaichiSt, which holds the last row's start, drops
        // to it if later or still 0.
        K.SaichiEd = first;
        if (K.SaichiSt >= first || K.SaichiSt == 0)
            K.SaichiSt = first;
    }
}

} // namespace

TPlacementRunCache::TPlacementRunCache()
{
    ++gBatch.Depth;
}

TPlacementRunCache::~TPlacementRunCache()
{
    if (--gBatch.Depth == 0)
        gBatch.Sums.clear();
}

// Every placement calls this first, so a step without a plan or calendar context throws before any
// date changes.
TCalendarContext& PlacementContext(const TKoutei* Koutei)
{
    const TKeikaku* plan = Koutei ? Koutei->ParentKeikaku() : nullptr;
    if (!plan || !plan->CalendarContext)
        throw Exception(QStringLiteral("The step has no plan with calendars to be placed on"));
    return *plan->CalendarContext;
}

// ---- Gap rules ----------------------------------------------------------------------------------

plat::TDateTime GapForward(const TCalendarContext& Ctx, const TKoutei& Pred, plat::TDateTime T)
{
    // Example: KankakuD 2 with a day change at minute 480 moves any T on day D to day D + 2 at
    // 08:00, even when T's own time is later; KankakuT is then added on top.
    if (Pred.KankakuD > 0) {
        // Whole minutes: the day change of T's calendar date, whether T lies
        // before or after it.
        const std::int64_t day = caltime::DayOf(T);
        T = MomentOfStamp((day + Pred.KankakuD) * kDay + Ctx.DayChgMinute());
    }
    // Only gaps of 1 to 1439 minutes count; a KankakuT of a full day or more is ignored.
    if (Pred.KankakuT > 0 && Pred.KankakuT < kDay)
        T = T + static_cast<double>(Pred.KankakuT) / kDay;
    return T;
}

plat::TDateTime GapBackward(const TCalendarContext& Ctx, const TKoutei& Pred, plat::TDateTime T)
{
    // Mirrors GapForward in reverse order: the minutes come off first, then the days.
    if (Pred.KankakuT > 0 && Pred.KankakuT < kDay)
        T = T - static_cast<double>(Pred.KankakuT) / kDay;
    if (Pred.KankakuD > 0) {
        const int K = Ctx.DayChgMinute();
        const std::int64_t w = caltime::WorkMinuteOf(T, K).Day;
        // Adds one day back when T lies at or after the day change, so KankakuD is counted from
        // the work day holding T and the result lands on a day change.
        const int extra = caltime::MinuteOfDay(T) < K ? 0 : 1;
        T = MomentOfStamp((w - Pred.KankakuD + extra) * kDay + K);
    }
    return T;
}

// ---- Earliest dates ---------------------------------------------------------------------------

void CalcKouteiSaisou(TKoutei* Koutei, bool GroupFlg)
{
    TCalendarContext& Ctx = PlacementContext(Koutei);
    TKoutei& K = *Koutei;
    TNissuKGuard keep(K);
    const QString code = K.KouteiCode();
    const int zangyo = ZangyoLevelOf(K);

    // The paths are tried in this order, and the first that applies ends the placement:
    // outsourced, whole days, jig sub-record, then minutes.
    if (IsOutsourced(Ctx, K)) {
        const QString supplier = OutsourcedDays(Ctx, K);
        plat::TDateTime s = 0, e = 0;
        // NissuK may hold the supplier's lead days set by OutsourcedDays here; the guard puts the
        // step's own count back on return.
        GaicyuCalendarForward(Ctx, supplier, K.SaisouSt, K.NissuK, s, e, false);
        K.SaisouSt = s;
        K.SaisouEd = e;
        return;
    }
    if (K.NissuK >= 1) {
        PlaceDaysForward(Ctx, code, K.NissuK, K.SaisouSt, K.SaisouEd);
        return;
    }

    // The three kinds of minutes, each in its own time: manned and post on
    // the working periods, unmanned on the clock right after the manned.
    const auto place = [&](const TMinutes& M, bool AllowDayTime) {
        // With no manned minutes the end is set to the start, so the unmanned time begins there.
        if (M.Manned >= 1)
            AllocateWorkTimeForward(Ctx, zangyo, K.SaisouSt, K.SaisouEd, code, M.Manned);
        else
            K.SaisouEd = K.SaisouSt;
        plat::TDateTime t;
        if (AllowDayTime && Ctx.UserCode82) {
            t = K.SaisouEd;
            AllocateDayTimeForward(Ctx, t, K.SaisouEd, M.Unmanned);
            t = K.SaisouEd;
        } else {
            t = K.SaisouEd + WaritukeMinutesToDays(Ctx, M.Unmanned);
        }
        if (M.Post == 0)
            K.SaisouEd = t;
        else
            AllocateWorkTimeForward(Ctx, zangyo, t, K.SaisouEd, code, M.Post);
    };

    if (const TKeikakuSub* sub = K.KeikakuSub.get(); sub) {
        PlaceJigForward(Ctx, K, *sub, zangyo);
        return;
    }

    TMinutes m = MinutesOf(K);
    // Only the step that starts a kgMatome group takes the group's summed minutes; the other
    // members keep their own.
    if (GroupFlg && K.Groups().Contains(kgMatome) && K.GroupStart(kgMatome))
        m = BatchSum(K);
    // Earliest dates divide only when TADAISETKBN is 1; the integer division truncates, so 100
    // minutes over 3 machines give 33.
    if (K.TADAISETKBN == 1) {
        if (const int d = MachineDivisor(Ctx, K)) {
            m.Manned /= d;
            m.Unmanned /= d;
            m.Post /= d;
        }
    }
    ScaleBySendingQuantity(K, m);
    // A kgJunkotei step may not start before any same-group predecessor's earliest end plus that
    // predecessor's gap; the start is only ever moved later.
    if (K.Groups().Contains(kgJunkotei)) {
        for (const TKoutei* p : K.GroupKetugouBList()) {
            if (p->GRSEQNO != K.GRSEQNO)
                continue;
            const plat::TDateTime t = GapForward(Ctx, *p, p->SaisouEd);
            if (t > K.SaisouSt)
                K.SaisouSt = t;
        }
    }
    // Passing true lets UserCode82 place the unmanned minutes with AllocateDayTimeForward instead
    // of WaritukeMinutesToDays.
    place(m, true);
}

// ---- Latest dates -------------------------------------------------------------------------------

void CalcKouteiSaichi(TKoutei* Koutei, bool GroupFlg)
{
    TCalendarContext& Ctx = PlacementContext(Koutei);
    TKoutei& K = *Koutei;
    TNissuKGuard keep(K);
    const QString code = K.KouteiCode();
    const int zangyo = ZangyoLevelOf(K);

    if (IsOutsourced(Ctx, K)) {
        const QString supplier = OutsourcedDays(Ctx, K);
        plat::TDateTime s = 0, e = 0;
        GaicyuCalendarBackward(Ctx, supplier, K.SaichiEd, K.NissuK, s, e);
        K.SaichiSt = s;
        K.SaichiEd = e;
        return;
    }
    if (K.NissuK >= 1) {
        PlaceDaysBackward(Ctx, code, K.NissuK, K.SaichiSt, K.SaichiEd);
        return;
    }
    if (const TKeikakuSub* sub = K.KeikakuSub.get(); sub) {
        PlaceJigBackward(Ctx, K, *sub, zangyo);
        return;
    }

    TMinutes m = MinutesOf(K);
    // Backward, the step that ends a kgMatome group takes the summed minutes instead of the one
    // that starts it.
    if (GroupFlg && K.Groups().Contains(kgMatome) && K.GroupEnd(kgMatome))
        m = BatchSum(K);
    // Unlike the earliest dates, the latest dates divide whatever
    // TADAISETKBN holds: the suite's own asymmetry, kept.
    if (const int d = MachineDivisor(Ctx, K)) {
        m.Manned /= d;
        m.Unmanned /= d;
        m.Post /= d;
    }
    ScaleBySendingQuantity(K, m);
    if (K.Groups().Contains(kgJunkotei)) {
        for (const TKoutei* a : K.GroupKetugouAList()) {
            if (a->GRSEQNO != K.GRSEQNO)
                continue;
            // A successor without a latest start clears SaichiEd and stops the walk; otherwise the
            // end is pulled to the earliest successor start less this step's own gap.
            if (a->SaichiSt == 0) {
                K.SaichiEd = 0;
                break;
            }
            const plat::TDateTime t = GapBackward(Ctx, K, a->SaichiSt);
            if (K.SaichiEd > t)
                K.SaichiEd = t;
            if (K.SaichiEd == 0)
                break;
        }
        // A chain member whose successor has no latest start yet has no end
        // to count back from: it stays without latest dates (counting back
        // from day 0 would only run off the calendars).
        if (K.SaichiEd == 0) {
            K.SaichiSt = 0;
            return;
        }
    }

    // Counts back in the reverse of the forward order: post, then unmanned, then manned.
    plat::TDateTime t = K.SaichiEd;
    if (m.Post != 0)
        AllocateWorkTimeBackward(Ctx, zangyo, &K.SaichiEdS, t, K.SaichiEd, code, m.Post);
    if (Ctx.UserCode82) {
        AllocateDayTimeBackward(Ctx, t, K.SaichiSt, m.Unmanned);
        t = K.SaichiSt;
    } else {
        t = t - WaritukeMinutesToDays(Ctx, m.Unmanned);
    }
    if (m.Manned != 0)
        AllocateWorkTimeBackward(Ctx, zangyo, &K.SaichiEdS, K.SaichiSt, t, code, m.Manned);
    else
        K.SaichiSt = t;
}

// ---- Earliest dates of the second mode -----------------------------------------------------

void TKoutei::CalcSaisouEx()
{
    TCalendarContext& Ctx = PlacementContext(this);
    const QString code = KouteiCode();
    const int zangyo = ZangyoLevelOf(*this);
    const TKouteiMstCols mst = Ctx.KouteiMst(code);

    // Unlike IsOutsourced, this ignores wkSiireGaicyu and UserCode03 and leaves NissuK alone.
    if (!mst.Found || !SiCode().isEmpty()) {
        // A supplier without a row (an empty code included) has 0 lead days.
        const int n = Ctx.SiireMst(SiCode()).HNISUU;
        // With no lead days, the whole KousuK, clamped, goes on the working periods.
        if (n == 0)
            AllocateWorkTimeForward(Ctx, zangyo, SaisouYmds_ex, SaisouYmde_ex, code, ClampMinutes(KousuK()));
        else
            PlaceDaysForward(Ctx, code, n, SaisouYmds_ex, SaisouYmde_ex);
        return;
    }
    if (NissuK > 0) {
        PlaceDaysForward(Ctx, code, NissuK, SaisouYmds_ex, SaisouYmde_ex, mst.PERSONS == 0);
        return;
    }

    int total = ClampMinutes(KousuK());
    TMinutes m = MinutesOf(*this);
    // Divides the total too, and only when TADAISETKBN is 1.
    if (TADAISETKBN == 1) {
        if (const int d = MachineDivisor(Ctx, *this)) {
            total /= d;
            m.Manned /= d;
            m.Unmanned /= d;
            m.Post /= d;
        }
    }
    // Computed from the undivided values: KousuK minus the two unmanned fields.
    const qint64 attended = KousuK() - KEIMUJINH - KEIKOMUJINH;
    if (mst.PERSONS != 0 && attended != 0) {
        // attended < KousuK means some unmanned minutes exist; with machines, the three kinds are
        // placed apart as in CalcKouteiSaisou, and otherwise the whole total runs on working
        // periods.
        if (mst.MACHINES != 0 && attended < KousuK()) {
            AllocateWorkTimeForward(Ctx, zangyo, SaisouYmds_ex, SaisouYmde_ex, code, m.Manned);
            plat::TDateTime t;
            if (Ctx.UserCode82) {
                t = SaisouYmde_ex;
                AllocateDayTimeForward(Ctx, t, SaisouYmde_ex, m.Unmanned);
                t = SaisouYmde_ex;
            } else {
                t = SaisouYmde_ex + WaritukeMinutesToDays(Ctx, m.Unmanned);
            }
            if (m.Post == 0)
                SaisouYmde_ex = t;
            else
                AllocateWorkTimeForward(Ctx, zangyo, t, SaisouYmde_ex, code, m.Post);
        } else {
            AllocateWorkTimeForward(Ctx, zangyo, SaisouYmds_ex, SaisouYmde_ex, code, total);
        }
        // Falling through, a total of 720 minutes ends exactly half a day after SaisouYmds_ex.
        return;
    }
    // No persons, or only unmanned minutes: round the clock.
    SaisouYmde_ex = SaisouYmds_ex + static_cast<double>(total) / kDay;
}
