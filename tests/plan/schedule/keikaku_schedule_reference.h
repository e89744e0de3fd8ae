/*
 * Recomputes the earliest (Saisou) and latest (Saichi) dates of every step, part and plan by
 * brute-force sweeps, then marks critical steps, as a reference for the tests. SaisouSaichi clears
 * all dates and runs Core twice: first with assigned-step pinning off, whose dates are copied into
 * the CP fields, then with pinning on, which leaves the reported dates. Core repeats a forward
 * pass until no step waits on an unplaced predecessor, then a backward pass against successors,
 * and folds step dates into part and plan spans. TSim groups runs of simultaneous steps; FWalk and
 * BWalk follow critical links recursively.
 */
#pragma once

// The date passes read literally: every sweep walks every part from its
// first step, the critical-path walks recurse and walk a step reached twice
// twice. Only the dusHelvin mode without UserCode54. The tests compare the
// event-driven passes with it on random orders. A sweep limit stands in for
// the endless loop of a cycle.

#include <cmath>
#include <stdexcept>

#include "common/calendar_context.h"
#include "common/calendar_tbl.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei_group.h"
#include "plan/schedule/step_placement.h"

namespace literal {

// Marks "no due date yet": d starts here, and while it still equals this value the latest end is
// not set from it.
constexpr double kMaxDate = 2958465.99999;

// A run of consecutive steps of one part sharing a process code with nonzero DoujiKakou1; St and
// Ed span the whole run and First to Last are SeqNo positions.
struct TSim
{
    bool Open = false;
    QString Code;
    TBuhin* Part = nullptr;
    int First = 0, Last = 0;
    plat::TDateTime St = 0, Ed = 0;
};

// Copies the run's shared span onto each step from First to Last, into the earliest dates going
// forward and the latest dates going back; a closed run is left alone.
inline void Close(TSim& Sim, bool Forward)
{
    if (!Sim.Open)
        return;
    Sim.Open = false;
    for (int k = Sim.First; k <= Sim.Last; ++k) {
        TKoutei* s = Sim.Part->GetKoutei(k);
        if (Forward) {
            s->SaisouSt = Sim.St;
            s->SaisouEd = Sim.Ed;
        } else {
            s->SaichiSt = Sim.St;
            s->SaichiEd = Sim.Ed;
        }
    }
}

// Forward passes go up the step list, so a matching step extends the end; backward passes go down,
// so it extends the start. Example: steps 2, 3, 4 of one part with one code, going forward, give
// First 2, Last 4, St of step 2 and Ed of step 4. A step that does not match closes the run and,
// if simultaneous itself, opens a new one.
inline void Simultaneous(TSim& Sim, TKoutei* K, bool Forward)
{
    if (Sim.Open) {
        if (K->DoujiKakou1 != 0 && K->KouteiCode() == Sim.Code && K->Parent == Sim.Part) {
            if (Forward) {
                Sim.Ed = K->SaisouEd;
                Sim.Last = K->SeqNo;
            } else {
                Sim.St = K->SaichiSt;
                Sim.First = K->SeqNo;
            }
            return;
        }
        Close(Sim, Forward);
    }
    if (K->DoujiKakou1 != 0)
        Sim = {true, K->KouteiCode(), K->Parent, K->SeqNo, K->SeqNo, Forward ? K->SaisouSt : K->SaichiSt,
               Forward ? K->SaisouEd : K->SaichiEd};
}

inline void Core(TKeikaku& P, TCalendarContext& Ctx)
{
    Ctx.Store().SetKyujitsuShukkin(P.KYUSYUTSUKBN == 1);
    SetGroupKetugou(&P);
    // Saved so the plan's start date is written back at the end of Core, whatever the calls in
    // between leave in it.
    const plat::TDateTime cyakusyu = P.Cyakusyu;
    if (P.Cyakusyu > 0) {
        TSim sim;
        // Steps already holding an end are skipped, so each pass only places steps whose
        // predecessors are all placed; a waiting step breaks off its part's later steps, sets
        // again and lets the pass go on to the next part.
        bool again = true;
        int sweeps = 0;
        while (again) {
            again = false;
            // More than 10000 passes means some step never becomes ready, as with a cycle of
            // links; throwing ends the test instead of hanging it.
            if (++sweeps > 10000)
                throw std::runtime_error("endless forward sweeps");
            for (int b = 1; b <= P.BuhinCount(); ++b) {
                TBuhin* B = P.GetBuhin(b);
                for (int s = 1; s <= B->KouteiCount(); ++s) {
                    TKoutei* K = B->GetKoutei(s);
                    if (K->SaisouEd > 0)
                        continue;
                    // The bound is the latest nonzero of the plan, part and step start dates; for
                    // example plan 100, part 0 and step 105 give t 105.
                    plat::TDateTime t = P.Cyakusyu;
                    if (B->Cyakusyu != 0 && B->Cyakusyu > t)
                        t = B->Cyakusyu;
                    if (K->KOTEICYAKUYMD != 0 && K->KOTEICYAKUYMD > t)
                        t = K->KOTEICYAKUYMD;
                    // An assigned step with pinning on may start at its planned KeikakuSt when
                    // that lies after the bound.
                    const bool fixed = K->WaritukeKotei == 1 && P.FSaisouSaichiWarikoKbn;
                    plat::TDateTime S;
                    if (t != 0 && t > P.Cyakusyu) {
                        const plat::TDateTime x = t + Ctx.DayChgTime;
                        S = x;
                        if (fixed)
                            S = (K->KeikakuSt != 0 && K->KeikakuSt > t) ? K->KeikakuSt : x;
                    } else {
                        S = P.Cyakusyu + Ctx.DayChgTime;
                        if (fixed && K->KeikakuSt != 0 && K->KeikakuSt > P.Cyakusyu)
                            S = K->KeikakuSt;
                    }
                    // One predecessor without an end makes S 0 and the step waits; otherwise S
                    // rises to the latest gap-adjusted predecessor end.
                    for (int i = 1; i <= K->KetugouBCount(); ++i) {
                        const TKoutei* pr = K->GetKetugouB(i);
                        if (pr->SaisouEd == 0) {
                            S = 0;
                            break;
                        }
                        const plat::TDateTime g = GapForward(Ctx, *pr, pr->SaisouEd);
                        if (g > S)
                            S = g;
                    }
                    if (S == 0) {
                        again = true;
                        break;
                    }
                    K->SaisouSt = S;
                    // With pinning on, any nonzero WaritukeKotei takes its planned span unchanged;
                    // other steps get their end from CalcKouteiSaisou.
                    if (K->WaritukeKotei != 0 && P.FSaisouSaichiWarikoKbn) {
                        K->SaisouSt = K->KeikakuSt;
                        K->SaisouEd = K->KeikakuEd;
                    } else {
                        CalcKouteiSaisou(K, false);
                    }
                    Simultaneous(sim, K, true);
                }
            }
        }
        // A run still open after the last pass is written out here, before the group recalculation
        // reads the steps.
        Close(sim, true);
        GroupManager().SetKeikaku(&P);
        GroupManager().CalcSaisou(CalcKouteiSaisou, CalcKouteiSaichi);
        // A zero start counts as unset, so the first step always sets it; part starts take the
        // smallest step start and ends the largest, and the plan takes the same over parts.
        for (int b = 1; b <= P.BuhinCount(); ++b) {
            TBuhin* B = P.GetBuhin(b);
            for (int s = 1; s <= B->KouteiCount(); ++s) {
                const TKoutei* K = B->GetKoutei(s);
                if (B->SaisouSt == 0 || B->SaisouSt > K->SaisouSt)
                    B->SaisouSt = K->SaisouSt;
                if (K->SaisouEd > B->SaisouEd)
                    B->SaisouEd = K->SaisouEd;
            }
            if (P.SaisouSt == 0 || P.SaisouSt > B->SaisouSt)
                P.SaisouSt = B->SaisouSt;
            if (B->SaisouEd > P.SaisouEd)
                P.SaisouEd = B->SaisouEd;
        }
    }
    if (P.KakouNouki > 0) {
        TSim sim;
        bool again = true;
        int sweeps = 0;
        while (again) {
            again = false;
            if (++sweeps > 10000)
                throw std::runtime_error("endless backward sweeps");
            for (int b = 1; b <= P.BuhinCount(); ++b) {
                TBuhin* B = P.GetBuhin(b);
                for (int s = B->KouteiCount(); s >= 1; --s) {
                    TKoutei* K = B->GetKoutei(s);
                    if (K->SaichiSt > 0)
                        continue;
                    // Mirrors the forward pass from each part's last step down: a successor
                    // without a latest start makes this step wait with its end cleared.
                    bool wait = false;
                    for (int i = 1; i <= K->KetugouACount(); ++i)
                        if (K->GetKetugouA(i)->SaichiSt == 0)
                            wait = true;
                    if (wait) {
                        K->SaichiEd = 0;
                        again = true;
                        break;
                    }
                    // d becomes the smaller nonzero of the plan and part due dates, then for
                    // unpinned steps of the step due date; for example plan 200, part 190 and step
                    // 195 give 190, so SaichiEd is 190 plus DayChgTimeE.
                    plat::TDateTime d = kMaxDate;
                    if (P.KakouNouki != 0)
                        d = P.KakouNouki;
                    if (B->Nouki != 0 && B->Nouki < d)
                        d = B->Nouki;
                    if (K->WaritukeKotei == 1 && P.FSaisouSaichiWarikoKbn) {
                        if (K->KeikakuEd != 0 && d > K->KeikakuEd)
                            K->SaichiEd = K->KeikakuEd;
                        else if (d != kMaxDate)
                            K->SaichiEd = d + Ctx.DayChgTimeE;
                    } else {
                        if (K->KOTEINOUKIYMD != 0 && K->KOTEINOUKIYMD < d)
                            d = K->KOTEINOUKIYMD;
                        if (d != kMaxDate)
                            K->SaichiEd = d + Ctx.DayChgTimeE;
                    }
                    // Each successor caps the end at its gap-adjusted latest start, with 0 treated
                    // as no cap yet.
                    for (int i = 1; i <= K->KetugouACount(); ++i) {
                        const plat::TDateTime g = GapBackward(Ctx, *K, K->GetKetugouA(i)->SaichiSt);
                        if (K->SaichiEd == 0 || K->SaichiEd > g)
                            K->SaichiEd = g;
                    }
                    if (K->SaichiEd == 0) {
                        again = true;
                        break;
                    }
                    // Only a part's last step with no successors keeps its end in SaichiEdS; every
                    // other step gets 0.
                    K->SaichiEdS = (s == B->KouteiCount() && K->KetugouACount() == 0) ? K->SaichiEd : 0;
                    if (K->WaritukeKotei != 0 && P.FSaisouSaichiWarikoKbn) {
                        K->SaichiSt = K->KeikakuSt;
                        K->SaichiEd = K->KeikakuEd;
                    } else {
                        CalcKouteiSaichi(K, false);
                    }
                    Simultaneous(sim, K, false);
                }
            }
        }
        Close(sim, false);
        GroupManager().CalcSaichi(CalcKouteiSaisou, CalcKouteiSaichi);
        for (int b = 1; b <= P.BuhinCount(); ++b) {
            TBuhin* B = P.GetBuhin(b);
            for (int s = 1; s <= B->KouteiCount(); ++s)
                if (B->SaichiSt == 0 || B->SaichiSt > B->GetKoutei(s)->SaichiSt)
                    B->SaichiSt = B->GetKoutei(s)->SaichiSt;
            if (P.SaichiSt == 0 || P.SaichiSt > B->SaichiSt)
                P.SaichiSt = B->SaichiSt;
            // The part end comes from SaichiEd(), while part starts were folded from steps just
            // above.
            if (B->SaichiEd() > P.SaichiEd)
                P.SaichiEd = B->SaichiEd();
        }
    }
    P.Cyakusyu = cyakusyu;
}

inline void FWalk(TKeikaku& P, TKoutei* K)
{
    // m starts one past the due date, so any successor's latest start becomes the minimum; every
    // successor within 0.01 of it is marked and walked, with no visited set, so a step reached
    // twice is walked twice.
    plat::TDateTime m = P.KakouNouki + 1;
    for (int i = 1; i <= K->KetugouACount(); ++i)
        if (K->GetKetugouA(i)->CPSaichiSt < m)
            m = K->GetKetugouA(i)->CPSaichiSt;
    for (int i = 1; i <= K->KetugouACount(); ++i) {
        TKoutei* a = K->GetKetugouA(i);
        if (std::fabs(a->CPSaichiSt - m) < 0.01) {
            a->CliticalPath = true;
            FWalk(P, a);
        }
    }
}

inline void BWalk(TKeikaku& P, TKoutei* K)
{
    // Same as FWalk towards predecessors, picking those with the largest earliest end, m starting
    // from 0.
    plat::TDateTime m = 0;
    for (int i = 1; i <= K->KetugouBCount(); ++i)
        if (K->GetKetugouB(i)->CPSaisouEd > m)
            m = K->GetKetugouB(i)->CPSaisouEd;
    for (int i = 1; i <= K->KetugouBCount(); ++i) {
        TKoutei* b = K->GetKetugouB(i);
        if (std::fabs(b->CPSaisouEd - m) < 0.01) {
            b->CliticalPath = true;
            BWalk(P, b);
        }
    }
}

// The whole recalculation (dusHelvin, no reload, no UserCode54/89).
inline void SaisouSaichi(TKeikaku& P, TCalendarContext& Ctx)
{
    P.CalendarContext = &Ctx;
    Ctx.BeginRun();
    // Every date and flag is cleared first, because the passes read 0 as "not yet placed".
    P.SaisouSt = P.SaisouEd = P.SaichiSt = P.SaichiEd = 0;
    for (int b = 1; b <= P.BuhinCount(); ++b) {
        TBuhin* B = P.GetBuhin(b);
        B->SaisouSt = B->SaisouEd = B->SaichiSt = 0;
        for (int s = 1; s <= B->KouteiCount(); ++s) {
            TKoutei* K = B->GetKoutei(s);
            K->SaisouSt = K->SaisouEd = K->SaichiSt = K->SaichiEd = 0;
            K->CPSaisouSt = K->CPSaisouEd = K->CPSaichiSt = K->CPSaichiEd = 0;
            K->CliticalPath = false;
        }
    }
    // With neither a start nor a due date the plan keeps its cleared dates and no critical path.
    if (P.KakouNouki == 0 && P.Cyakusyu == 0)
        return;
    // The first Core, with pinning off, gives the dates copied into the CP fields that the walks
    // compare; the second, with pinning on, leaves the reported dates.
    P.FSaisouSaichiWarikoKbn = false;
    Core(P, Ctx);
    for (int b = 1; b <= P.BuhinCount(); ++b)
        for (int s = 1; s <= P.GetBuhin(b)->KouteiCount(); ++s) {
            TKoutei* K = P.GetBuhin(b)->GetKoutei(s);
            K->CPSaisouSt = K->SaisouSt;
            K->CPSaisouEd = K->SaisouEd;
            K->CPSaichiSt = K->SaichiSt;
            K->CPSaichiEd = K->SaichiEd;
            K->CliticalPath = false;
        }
    P.FSaisouSaichiWarikoKbn = true;
    Core(P, Ctx);
    // Finds the smallest latest start of any step, starting one past the due date, and clears
    // every critical flag.
    plat::TDateTime m = P.KakouNouki + 1;
    for (int b = 1; b <= P.BuhinCount(); ++b)
        for (int s = 1; s <= P.GetBuhin(b)->KouteiCount(); ++s) {
            TKoutei* K = P.GetBuhin(b)->GetKoutei(s);
            if (K->CPSaichiSt < m)
                m = K->CPSaichiSt;
            K->CliticalPath = false;
        }
    // Critical steps are marked only when the plan has both a start and a due date.
    if (P.KakouNouki == 0 || P.Cyakusyu == 0)
        return;
    for (int b = 1; b <= P.BuhinCount(); ++b)
        for (int s = 1; s <= P.GetBuhin(b)->KouteiCount(); ++s) {
            TKoutei* K = P.GetBuhin(b)->GetKoutei(s);
            // Seeds use exact equality with m while the walks allow 0.01; hinted steps seed walks
            // in both directions.
            if (K->CPSaichiSt == m) {
                K->CliticalPath = true;
                FWalk(P, K);
            }
            if (K->CliticalHint) {
                K->CliticalPath = true;
                FWalk(P, K);
                BWalk(P, K);
            }
        }
}

} // namespace literal
