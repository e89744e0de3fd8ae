// The date passes of an order: earliest and latest dates of every step, the
// roll-ups to parts and order, and the critical path.
//
// The sweeps follow the suite's order exactly (sweep, then part, then step),
// because simultaneous processing groups steps placed one after the other in
// it. They are run event-driven: each part keeps a cursor at the step it
// waits on, and is visited again only when the step it waits on gets placed
// (in the same sweep when that step lies in an earlier part, in the next
// sweep otherwise). That gives the placements of the plain sweeps, in the
// same order, without rescanning every part in every sweep. A sweep that
// places nothing while steps still wait ends the run with an error naming
// the step that cannot be placed, or the cycle of steps waiting on each
// other.

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

#include "common/calendar_context.h"
#include "common/calendar_tbl.h"
#include "common/helvin_dm.h"
#include "common/master_dm.h"
#include "common/time_pattern.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/model/koutei_group.h"
#include "plan/schedule/keikaku_schedule.h"
#include "plan/schedule/step_placement.h"
#include "platform/exception.h"
#include "platform/clock.h"
#include "util/orvel_messages.h"

namespace {

constexpr double kMaxDate = 2958465.99999;
constexpr double kCPTolerance = 0.01; // 14.4 minutes

// A run that cannot finish; the message names the step or the cycle.
class EScheduleStuck : public Exception
{
public:
    using Exception::Exception;
};

QString StepName(const TKoutei* K)
{
    const TBuhin* b = K->Parent;
    QString part = QString::number(b ? b->SeqNo : 0);
    if (b && !b->Bangou.isEmpty())
        part += QStringLiteral(" (") + b->Bangou + QLatin1Char(')');
    QString step = QString::number(K->SeqNo);
    if (!K->KouteiCode().isEmpty())
        step += QStringLiteral(" (") + K->KouteiCode() + QLatin1Char(')');
    return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SCHEDULE_STEP"), {part, step});
}

// Puts a value back when the scope is left, whichever way.
template <class T>
class TRestore
{
public:
    explicit TRestore(T& Ref) : FRef(Ref), FSaved(Ref) {}
    ~TRestore() { FRef = FSaved; }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& FRef;
    T FSaved;
};

// The open group of simultaneous processing: steps of one part with
// DoujiKakou1 and one process code, placed one after the other, share the
// dates of the group.
struct TSimultaneous
{
    bool Open = false;
    QString Code;
    TBuhin* Part = nullptr;
    int First = 0, Last = 0;
    plat::TDateTime St = 0, Ed = 0;
};

// The group passes of the process groups: the group links before the
// sweeps, and one pass after each direction's sweeps with both placements.
void ScheduleSetGroupKetugou(TKeikaku* Plan)
{
    SetGroupKetugou(Plan);
}
void ScheduleGroupsSaisou(TKeikaku* Plan)
{
    GroupManager().SetKeikaku(Plan);
    GroupManager().CalcSaisou(CalcKouteiSaisou, CalcKouteiSaichi);
}
void ScheduleGroupsSaichi(TKeikaku* Plan)
{
    (void)Plan;
    GroupManager().CalcSaichi(CalcKouteiSaisou, CalcKouteiSaichi);
}

// One core run (both directions) over the order.
class TDatePass
{
public:
    TDatePass(TKeikaku& Plan, TCalendarContext& Ctx, THVUserSSCalcMode Mode, plat::TDateTime Base)
        : P(Plan), Ctx(Ctx), Mode(Mode), Base(Base)
    {
        for (const auto& b : P.BuhinList) {
            const int pi = static_cast<int>(Parts.size());
            Parts.push_back(b.get());
            PartIndex.insert(b.get(), pi);
            for (size_t i = 0; i < b->KouteiList.size(); ++i)
                StepIndex.emplace(b->KouteiList[i].get(), static_cast<int>(i));
        }
    }

    void Run();

private:
    bool Brome() const { return Mode == dusBrome; }
    bool PlacedForward(const TKoutei* K) const { return Brome() ? K->SaisouYmde_ex > 0 : K->SaisouEd > 0; }
    static bool PlacedBackward(const TKoutei* K) { return K->SaichiSt > 0; }
    bool Fixed(const TKoutei* K) const { return K->WaritukeKotei == 1 && P.FSaisouSaichiWarikoKbn; }

    void Forward();
    void Backward();
    void RollUpForward();
    void RollUpBackward();

    // Sweeps of one direction. Visit(p) goes on from the part's cursor; it
    // returns the step the part now waits on (nullptr when the part is done)
    // and stores the step it waits for in Blocker (nullptr: nothing it could
    // wait for ever comes).
    void Sweep(bool Forward);
    bool VisitForward(int PartNo);
    bool VisitBackward(int PartNo);
    void NotePlaced(const TKoutei* K, int PartNo);
    [[noreturn]] void Stuck(bool Forward);

    plat::TDateTime CandidateStart(const TKoutei* K, const TBuhin* B) const;
    void PlaceForward(TKoutei* K);
    void PlaceBackward(TKoutei* K);
    void SimultaneousForward(TKoutei* K);
    void SimultaneousBackward(TKoutei* K);
    void CloseSimultaneous(bool Forward);

    TKeikaku& P;
    TCalendarContext& Ctx;
    THVUserSSCalcMode Mode;
    plat::TDateTime Base;

    std::vector<TBuhin*> Parts;
    QHash<const TBuhin*, int> PartIndex;
    std::unordered_map<const TKoutei*, int> StepIndex;

    // Sweep state of the direction running.
    std::vector<int> Cursor;           // next step to look at (backward: from the end)
    std::vector<TKoutei*> WaitingStep; // the step a part waits at
    std::vector<const TKoutei*> WaitingFor;
    std::vector<char> Done;
    std::unordered_map<const TKoutei*, std::vector<int>> Waiters;
    std::priority_queue<int, std::vector<int>, std::greater<int>> ThisSweep;
    std::vector<int> NextSweep;
    std::vector<char> InThisSweep, InNextSweep;
    int CurrentPart = -1;

    TSimultaneous Sim;
};

void TDatePass::Run()
{
    // Holiday attendance for this order; it stays set afterwards.
    Ctx.Store().SetKyujitsuShukkin(P.KYUSYUTSUKBN == 1);
    ScheduleSetGroupKetugou(&P);

    TRestore<plat::TDateTime> keepCyakusyu(P.Cyakusyu);
    if (P.Cyakusyu > 0) {
        Forward();
        ScheduleGroupsSaisou(&P);
        RollUpForward();
    }
    if (Brome())
        return;
    if (P.KakouNouki > 0 || Ctx.UserCode54) {
        Backward();
        ScheduleGroupsSaichi(&P);
        RollUpBackward();
    }
}

// ---- Sweeps -------------------------------------------------------------------------------------

void TDatePass::Sweep(bool Forward)
{
    const size_t n = Parts.size();
    Cursor.assign(n, 0);
    WaitingStep.assign(n, nullptr);
    WaitingFor.assign(n, nullptr);
    Done.assign(n, 0);
    Waiters.clear();
    InThisSweep.assign(n, 0);
    InNextSweep.assign(n, 0);
    NextSweep.clear();
    for (size_t p = 0; p < n; ++p) {
        Cursor[p] = Forward ? 0 : static_cast<int>(Parts[p]->KouteiList.size()) - 1;
        ThisSweep.push(static_cast<int>(p));
        InThisSweep[p] = 1;
    }
    Sim = TSimultaneous();

    for (;;) {
        while (!ThisSweep.empty()) {
            CurrentPart = ThisSweep.top();
            ThisSweep.pop();
            InThisSweep[static_cast<size_t>(CurrentPart)] = 0;
            if (Forward)
                VisitForward(CurrentPart);
            else
                VisitBackward(CurrentPart);
        }
        CurrentPart = -1;
        if (NextSweep.empty())
            break;
        for (int p : NextSweep) {
            InNextSweep[static_cast<size_t>(p)] = 0;
            ThisSweep.push(p);
            InThisSweep[static_cast<size_t>(p)] = 1;
        }
        NextSweep.clear();
    }
    for (size_t p = 0; p < n; ++p)
        if (WaitingStep[p])
            Stuck(Forward);
    // A group still open when the sweeps end shares its dates as well.
    CloseSimultaneous(Forward);
}

void TDatePass::NotePlaced(const TKoutei* K, int PartNo)
{
    const auto it = Waiters.find(K);
    if (it == Waiters.end())
        return;
    for (int w : it->second) {
        if (w > PartNo) {
            if (!InThisSweep[static_cast<size_t>(w)]) {
                InThisSweep[static_cast<size_t>(w)] = 1;
                ThisSweep.push(w);
            }
        } else if (!InNextSweep[static_cast<size_t>(w)]) {
            InNextSweep[static_cast<size_t>(w)] = 1;
            NextSweep.push_back(w);
        }
    }
    Waiters.erase(it);
}

// No sweep can place another step: follow the waits from the first waiting
// part until they end at a step nothing will ever place, or come round.
void TDatePass::Stuck(bool Forward)
{
    (void)Forward;
    size_t first = 0;
    while (!WaitingStep[first])
        ++first;
    QList<const TKoutei*> chain;    // waiting steps in the order followed
    QList<const TKoutei*> blockers; // the step each of them waits for
    QHash<const TKoutei*, int> pos;
    const TKoutei* at = WaitingStep[first];
    for (;;) {
        if (pos.contains(at)) {
            QStringList names;
            for (qsizetype i = pos.value(at); i < chain.size(); ++i) {
                names << StepName(chain[i]);
                const TKoutei* next = i + 1 < chain.size() ? chain[i + 1] : at;
                if (blockers[i] != next)
                    names << StepName(blockers[i]);
            }
            names << StepName(at);
            throw EScheduleStuck(gloOrvelLib_GetMessage(QStringLiteral("MES_SCHEDULE_CYCLE"),
                                                        names.join(QStringLiteral(" -> "))));
        }
        const int pi = PartIndex.value(at->Parent, -1);
        const TKoutei* blocker = pi >= 0 ? WaitingFor[static_cast<size_t>(pi)] : nullptr;
        const int bp = blocker ? PartIndex.value(blocker->Parent, -1) : -1;
        if (bp < 0 || !WaitingStep[static_cast<size_t>(bp)])
            throw EScheduleStuck(gloOrvelLib_GetMessage(QStringLiteral("MES_SCHEDULE_NOTPLACED"), StepName(at)));
        pos.insert(at, static_cast<int>(chain.size()));
        chain << at;
        blockers << blocker;
        // The step waited for is placed by its own part's sweep, which waits
        // at its cursor: that step itself or one before it.
        at = WaitingStep[static_cast<size_t>(bp)];
    }
}

// ---- Forward ----------------------------------------------------------------------------------

plat::TDateTime TDatePass::CandidateStart(const TKoutei* K, const TBuhin* B) const
{
    const plat::TDateTime order = P.Cyakusyu;
    plat::TDateTime t = order;
    if (B->Cyakusyu != 0 && B->Cyakusyu > t)
        t = B->Cyakusyu;
    if (K->KOTEICYAKUYMD != 0 && K->KOTEICYAKUYMD > t)
        t = K->KOTEICYAKUYMD;
    plat::TDateTime s;
    if (t != 0 && t > order) {
        const plat::TDateTime x = t + Ctx.DayChgTime;
        s = Brome() ? (t > Base ? x : order) : x;
        if (Fixed(K))
            s = (K->KeikakuSt != 0 && K->KeikakuSt > t) ? K->KeikakuSt : x;
    } else {
        s = order + Ctx.DayChgTime;
        if (Fixed(K) && K->KeikakuSt != 0 && K->KeikakuSt > order)
            s = K->KeikakuSt;
    }
    return s;
}

void TDatePass::PlaceForward(TKoutei* K)
{
    try {
        if (K->WaritukeKotei != 0 && P.FSaisouSaichiWarikoKbn) {
            if (Brome()) {
                K->SaisouYmds_ex = K->KeikakuSt;
                K->SaisouYmde_ex = K->KeikakuEd;
            } else {
                K->SaisouSt = K->KeikakuSt;
                K->SaisouEd = K->KeikakuEd;
            }
        } else if (Brome()) {
            K->CalcSaisouEx();
        } else {
            CalcKouteiSaisou(K, false);
        }
    } catch (const Exception& e) {
        throw EScheduleStuck(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SCHEDULE_CALENDAR"),
                                                        {StepName(K), e.Message()}));
    }
}

bool TDatePass::VisitForward(int PartNo)
{
    const size_t pi = static_cast<size_t>(PartNo);
    TBuhin* B = Parts[pi];
    const int n = static_cast<int>(B->KouteiList.size());
    if (Brome())
        P.Cyakusyu = (B->JissekiEd == 0 || Base > B->JissekiEd) ? Base
                                                                : std::trunc(B->JissekiEd) + 1 + Ctx.DayChgTime;
    WaitingStep[pi] = nullptr;
    WaitingFor[pi] = nullptr;
    for (int c = Cursor[pi]; c < n; ++c) {
        TKoutei* K = B->KouteiList[static_cast<size_t>(c)].get();
        if (Brome()) {
            const TKoutei* prev = c > 0 ? B->KouteiList[static_cast<size_t>(c - 1)].get() : nullptr;
            if (prev && prev->SaisouYmde_ex > 0)
                P.Cyakusyu = prev->SaisouYmde_ex;
            if (K->JoutaiKubun >= 2 && K->JoutaiKubun <= 4) {
                K->SaisouYmds_ex = P.Cyakusyu;
                K->SaisouYmde_ex = P.Cyakusyu;
                NotePlaced(K, PartNo);
                continue;
            }
        }
        if (PlacedForward(K))
            continue;
        plat::TDateTime s = CandidateStart(K, B);
        const TKoutei* blocker = nullptr;
        for (const TKoutei* pred : K->KetugouBList) {
            if (!PlacedForward(pred)) {
                blocker = pred;
                s = 0;
                break;
            }
            const plat::TDateTime t = GapForward(Ctx, *pred, Brome() ? pred->SaisouYmde_ex : pred->SaisouEd);
            if (t > s)
                s = t;
        }
        if (s == 0) {
            Cursor[pi] = c;
            WaitingStep[pi] = K;
            WaitingFor[pi] = blocker;
            if (blocker)
                Waiters[blocker].push_back(PartNo);
            return false;
        }
        if (Brome())
            K->SaisouYmds_ex = s;
        else
            K->SaisouSt = s;
        PlaceForward(K);
        if (PlacedForward(K))
            NotePlaced(K, PartNo);
        if (!Brome())
            SimultaneousForward(K);
    }
    Cursor[pi] = n;
    Done[pi] = 1;
    return true;
}

void TDatePass::Forward()
{
    Sweep(true);
}

void TDatePass::RollUpForward()
{
    for (TBuhin* B : Parts) {
        for (const auto& k : B->KouteiList) {
            if (B->SaisouSt == 0 || B->SaisouSt > k->SaisouSt)
                B->SaisouSt = k->SaisouSt;
            if (k->SaisouEd > B->SaisouEd)
                B->SaisouEd = k->SaisouEd;
        }
        if (P.SaisouSt == 0 || P.SaisouSt > B->SaisouSt)
            P.SaisouSt = B->SaisouSt;
        if (B->SaisouEd > P.SaisouEd)
            P.SaisouEd = B->SaisouEd;
    }
}

// ---- Backward ---------------------------------------------------------------------------------

void TDatePass::PlaceBackward(TKoutei* K)
{
    try {
        if (K->WaritukeKotei != 0 && P.FSaisouSaichiWarikoKbn) {
            K->SaichiSt = K->KeikakuSt;
            K->SaichiEd = K->KeikakuEd;
        } else {
            CalcKouteiSaichi(K, false);
        }
    } catch (const Exception& e) {
        throw EScheduleStuck(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SCHEDULE_CALENDAR"),
                                                        {StepName(K), e.Message()}));
    }
}

bool TDatePass::VisitBackward(int PartNo)
{
    const size_t pi = static_cast<size_t>(PartNo);
    TBuhin* B = Parts[pi];
    const int n = static_cast<int>(B->KouteiList.size());
    WaitingStep[pi] = nullptr;
    WaitingFor[pi] = nullptr;
    if (Ctx.UserCode54) {
        // Parts that have nothing to count back from are passed over.
        const TKoutei* last = n > 0 ? B->KouteiList.back().get() : nullptr;
        if (!last || (last->KetugouACount() == 0 && B->Nouki == 0 && P.KakouNouki == 0)) {
            Done[pi] = 1;
            return true;
        }
    }
    for (int c = Cursor[pi]; c >= 0; --c) {
        TKoutei* K = B->KouteiList[static_cast<size_t>(c)].get();
        if (PlacedBackward(K))
            continue;
        if (Ctx.UserCode54 && K->SaichiCalcSkipFlg)
            break;
        const TKoutei* blocker = nullptr;
        for (const TKoutei* succ : K->KetugouAList)
            if (!PlacedBackward(succ)) {
                blocker = succ;
                break;
            }
        if (!blocker) {
            plat::TDateTime d;
            if (Ctx.UserCode54) {
                d = B->Nouki != 0 ? B->Nouki : (P.KakouNouki != 0 ? P.KakouNouki : kMaxDate);
            } else {
                d = kMaxDate;
                if (P.KakouNouki != 0)
                    d = P.KakouNouki;
                if (B->Nouki != 0 && B->Nouki < d)
                    d = B->Nouki;
            }
            if (Fixed(K)) {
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
            for (const TKoutei* succ : K->KetugouAList) {
                const plat::TDateTime t = GapBackward(Ctx, *K, succ->SaichiSt);
                if (K->SaichiEd == 0 || K->SaichiEd > t)
                    K->SaichiEd = t;
            }
        }
        if (blocker || K->SaichiEd == 0) {
            K->SaichiEd = 0;
            Cursor[pi] = c;
            WaitingStep[pi] = K;
            WaitingFor[pi] = blocker;
            if (blocker)
                Waiters[blocker].push_back(PartNo);
            return false;
        }
        K->SaichiEdS = (c == n - 1 && K->KetugouACount() == 0) ? K->SaichiEd : 0;
        PlaceBackward(K);
        if (PlacedBackward(K))
            NotePlaced(K, PartNo);
        SimultaneousBackward(K);
    }
    Cursor[pi] = -1;
    Done[pi] = 1;
    return true;
}

void TDatePass::Backward()
{
    if (Ctx.UserCode54) {
        for (TBuhin* B : Parts)
            for (const auto& k : B->KouteiList)
                k->SaichiCalcSkipFlg = false;
        for (TBuhin* B : Parts) {
            for (auto it = B->KouteiList.rbegin(); it != B->KouteiList.rend(); ++it) {
                TKoutei* k = it->get();
                if (k->KetugouACount() == 0 && B->Nouki == 0 && P.KakouNouki == 0) {
                    k->SaichiCalcSkipFlg = true;
                    MarkPredecessorsRecursive(k);
                }
            }
        }
    }
    Sweep(false);
}

void TDatePass::RollUpBackward()
{
    for (TBuhin* B : Parts) {
        for (const auto& k : B->KouteiList)
            if (B->SaichiSt == 0 || B->SaichiSt > k->SaichiSt)
                B->SaichiSt = k->SaichiSt;
        if (P.SaichiSt == 0 || P.SaichiSt > B->SaichiSt)
            P.SaichiSt = B->SaichiSt;
        const plat::TDateTime ed = B->SaichiEd();
        if (ed > P.SaichiEd)
            P.SaichiEd = ed;
    }
}

// ---- Simultaneous processing ------------------------------------------------------------------

void TDatePass::CloseSimultaneous(bool Forward)
{
    if (!Sim.Open)
        return;
    Sim.Open = false;
    TBuhin* B = Sim.Part;
    for (int k = Sim.First; k <= Sim.Last && k <= B->KouteiCount(); ++k) {
        if (k < 1)
            continue;
        TKoutei* s = B->KouteiList[static_cast<size_t>(k - 1)].get();
        if (Forward) {
            s->SaisouSt = Sim.St;
            s->SaisouEd = Sim.Ed;
        } else {
            s->SaichiSt = Sim.St;
            s->SaichiEd = Sim.Ed;
        }
    }
}

void TDatePass::SimultaneousForward(TKoutei* K)
{
    if (Sim.Open) {
        if (K->DoujiKakou1 != 0 && K->KouteiCode() == Sim.Code && K->Parent == Sim.Part) {
            Sim.Ed = K->SaisouEd;
            Sim.Last = K->SeqNo;
            return;
        }
        CloseSimultaneous(true);
    }
    if (K->DoujiKakou1 != 0)
        Sim = {true, K->KouteiCode(), K->Parent, K->SeqNo, K->SeqNo, K->SaisouSt, K->SaisouEd};
}

void TDatePass::SimultaneousBackward(TKoutei* K)
{
    if (Sim.Open) {
        if (K->DoujiKakou1 != 0 && K->KouteiCode() == Sim.Code && K->Parent == Sim.Part) {
            Sim.St = K->SaichiSt;
            Sim.First = K->SeqNo;
            return;
        }
        CloseSimultaneous(false);
    }
    if (K->DoujiKakou1 != 0)
        Sim = {true, K->KouteiCode(), K->Parent, K->SeqNo, K->SeqNo, K->SaichiSt, K->SaichiEd};
}

// ---- Critical-path walks ----------------------------------------------------------------------
//
// A walk marks, from a step, every successor whose CPSaichiSt lies within
// 0.01 day of the smallest among that step's successors, and goes on from
// each (predecessors and the largest CPSaisouEd backward). The marks depend
// only on the fixed CP dates, so each step is expanded once per direction.

enum TWalkDir
{
    wdForward,
    wdBackward
};

void Walk(const TKeikaku& P, TKoutei* Start, TWalkDir Dir, QSet<const TKoutei*>& Expanded,
          const std::function<void(TKoutei*)>& Reach)
{
    std::vector<TKoutei*> stack;
    if (Expanded.contains(Start))
        return;
    Expanded.insert(Start);
    stack.push_back(Start);
    while (!stack.empty()) {
        TKoutei* s = stack.back();
        stack.pop_back();
        const TLinkList<TKoutei>& next = Dir == wdForward ? s->KetugouAList : s->KetugouBList;
        plat::TDateTime m;
        if (Dir == wdForward) {
            m = P.KakouNouki + 1;
            for (const TKoutei* a : next)
                m = std::min(m, a->CPSaichiSt);
        } else {
            m = 0;
            for (const TKoutei* b : next)
                m = std::max(m, b->CPSaisouEd);
        }
        for (TKoutei* x : next) {
            const plat::TDateTime v = Dir == wdForward ? x->CPSaichiSt : x->CPSaisouEd;
            if (std::fabs(v - m) >= kCPTolerance)
                continue;
            Reach(x);
            if (!Expanded.contains(x)) {
                Expanded.insert(x);
                stack.push_back(x);
            }
        }
    }
}

void MarkCriticalPath(TKeikaku& P)
{
    plat::TDateTime m = P.KakouNouki + 1;
    for (const auto& b : P.BuhinList)
        for (const auto& k : b->KouteiList)
            if (k->CPSaichiSt < m)
                m = k->CPSaichiSt;
    for (const auto& b : P.BuhinList)
        for (const auto& k : b->KouteiList)
            k->CliticalPath = false;
    if (P.KakouNouki == 0 || P.Cyakusyu == 0)
        return;
    QSet<const TKoutei*> forward, backward;
    const auto mark = [](TKoutei* x) { x->CliticalPath = true; };
    for (const auto& b : P.BuhinList) {
        for (const auto& kp : b->KouteiList) {
            TKoutei* k = kp.get();
            if (k->CPSaichiSt == m) {
                k->CliticalPath = true;
                Walk(P, k, wdForward, forward, mark);
            }
            if (k->CliticalHint) {
                k->CliticalPath = true;
                Walk(P, k, wdForward, forward, mark);
                Walk(P, k, wdBackward, backward, mark);
            }
        }
    }
}

// The context of a run: the plan's own, or one made over the central data
// module's store for this run.
struct TRunContext
{
    std::unique_ptr<TCalendarContext> Own;
    TCalendarContext* Ctx = nullptr;
};

TRunContext ContextFor(TKeikaku& P)
{
    TRunContext r;
    if (P.CalendarContext) {
        r.Ctx = P.CalendarContext;
        return r;
    }
    TCalendarTbl* store = HelvinDM ? HelvinDM->CalendarTbl() : nullptr;
    if (!store)
        return r;
    r.Own = std::make_unique<TCalendarContext>(*store);
    if (MasterDM)
        r.Own->UseMasterDM(*MasterDM);
    r.Ctx = r.Own.get();
    return r;
}

} // namespace

// ---- Steps marked before the backward sweeps -------------------------------------------------

void MarkPredecessorsRecursive(TKoutei* Koutei)
{
    // Every flagged step has had its predecessors flagged as well, so the
    // walk stops at a flagged one: each step is visited once, a cycle ends.
    std::vector<TKoutei*> stack{Koutei};
    while (!stack.empty()) {
        TKoutei* s = stack.back();
        stack.pop_back();
        for (TKoutei* b : s->KetugouBList) {
            if (b->SaichiCalcSkipFlg)
                continue;
            b->SaichiCalcSkipFlg = true;
            stack.push_back(b);
        }
    }
}

// ---- The order's operations -------------------------------------------------------------------

bool TKeikaku::SaisouSaichi(plat::TDateTime ASysdate, THVUserSSCalcMode HVUser, QString& ResErrorMsg,
                            bool ReloadCalendar)
{
    ResErrorMsg.clear();
    TRunContext run = ContextFor(*this);
    if (!run.Ctx) {
        ResErrorMsg = gloOrvelLib_GetCaption(QStringLiteral("MES_SCHEDULE_NOCALENDAR"));
        return false;
    }
    TCalendarContext& Ctx = *run.Ctx;
    TRestore<TCalendarContext*> keepContext(CalendarContext);
    CalendarContext = &Ctx;
    Ctx.BeginRun();
    TPlacementRunCache batchSums;
    const plat::TDateTime base = std::trunc(ASysdate) + Ctx.DayChgTime;

    std::vector<TKoutei*> steps;
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList)
            steps.push_back(k.get());

    if (HVUser == dusBrome) {
        if (!Ctx.Store().CheckTimeRecTbl(tckTanto, ResErrorMsg))
            return false;
        for (TKoutei* k : steps) {
            k->SaisouYmds_ex = 0;
            k->SaisouYmde_ex = 0;
        }
        try {
            TDatePass(*this, Ctx, dusBrome, base).Run();
        } catch (const Exception& e) {
            ResErrorMsg = e.Message();
            return false;
        }
        ResErrorMsg.clear();
        return true;
    }

    if (ReloadCalendar) {
        Ctx.Store().ReloadCalendars();
        if (!Ctx.Store().CheckTimeRecTbl(tckTanto, ResErrorMsg))
            return false;
        ResErrorMsg.clear();
    }

    SaisouSt = SaisouEd = SaichiSt = SaichiEd = 0;
    for (const auto& b : BuhinList)
        b->SaisouSt = b->SaisouEd = b->SaichiSt = 0;
    for (TKoutei* k : steps) {
        k->SaisouSt = k->SaisouEd = k->SaichiSt = k->SaichiEd = 0;
        k->CPSaisouSt = k->CPSaisouEd = k->CPSaichiSt = k->CPSaichiEd = 0;
        k->CliticalPath = false;
    }

    bool partNouki = false;
    if (Ctx.UserCode54)
        for (const auto& b : BuhinList)
            partNouki = partNouki || b->Nouki > 0;
    if (KakouNouki == 0 && Cyakusyu == 0 && !partNouki)
        return true;

    {
        // The CAM lead time lengthens the steps for the calculation only; the
        // steps' own values are back on every way out.
        std::vector<int> nissu(steps.size());
        for (size_t i = 0; i < steps.size(); ++i)
            nissu[i] = steps[i]->NissuK;
        struct TPutBack
        {
            std::vector<TKoutei*>& Steps;
            std::vector<int>& Values;
            ~TPutBack()
            {
                for (size_t i = 0; i < Steps.size(); ++i)
                    Steps[i]->NissuK = Values[i];
            }
        } putBack{steps, nissu};
        if (Ctx.UserCode89)
            for (TKoutei* k : steps)
                if (k->CAMFLG)
                    k->NissuK += k->CAMLT;

        try {
            FSaisouSaichiWarikoKbn = false;
            TDatePass(*this, Ctx, dusHelvin, base).Run();
            for (TKoutei* k : steps) {
                k->CPSaisouSt = k->SaisouSt;
                k->CPSaisouEd = k->SaisouEd;
                k->CPSaichiSt = k->SaichiSt;
                k->CPSaichiEd = k->SaichiEd;
                k->CliticalPath = false;
            }
            FSaisouSaichiWarikoKbn = true;
            TDatePass(*this, Ctx, dusHelvin, base).Run();
        } catch (const Exception& e) {
            ResErrorMsg = e.Message();
            return false;
        }
    }

    MarkCriticalPath(*this);
    return true;
}

void TKeikaku::FCliticalPath(int BNo, int KNo)
{
    QSet<const TKoutei*> expanded;
    Walk(*this, GetKoutei(BNo, KNo), wdForward, expanded, [](TKoutei* x) { x->CliticalPath = true; });
}

void TKeikaku::BCliticalPath(int BNo, int KNo)
{
    QSet<const TKoutei*> expanded;
    Walk(*this, GetKoutei(BNo, KNo), wdBackward, expanded, [](TKoutei* x) { x->CliticalPath = true; });
}

void TKeikaku::FCliticalPathDel(int BNo, int KNo)
{
    QSet<const TKoutei*> expanded;
    Walk(*this, GetKoutei(BNo, KNo), wdForward, expanded, [](TKoutei* x) { x->CliticalHint = false; });
}

void TKeikaku::BCliticalPathDel(int BNo, int KNo)
{
    QSet<const TKoutei*> expanded;
    Walk(*this, GetKoutei(BNo, KNo), wdBackward, expanded, [](TKoutei* x) { x->CliticalHint = false; });
}

namespace {
plat::TDateTime SysDate()
{
    return HelvinDM ? HelvinDM->GetSysDate() : plat::Now();
}
} // namespace

void TKeikaku::AddCliticalPath()
{
    GetKoutei(SelBuSeqNo(), SelKoSeqNo())->CliticalHint = true;
    QString msg;
    SaisouSaichi(SysDate(), dusHelvin, msg, true);
}

void TKeikaku::DelCliticalPath()
{
    GetKoutei(SelBuSeqNo(), SelKoSeqNo())->CliticalHint = false;
    FCliticalPathDel(SelBuSeqNo(), SelKoSeqNo());
    BCliticalPathDel(SelBuSeqNo(), SelKoSeqNo());
    QString msg;
    SaisouSaichi(SysDate(), dusHelvin, msg, true);
}

bool TKeikaku::CheckReverseSaisouSaichi(int& BuSeqNo, int& KoSeqNo) const
{
    if (Cyakusyu == 0 || KakouNouki == 0)
        return false;
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList)
            if (k->SaisouEd - k->SaichiEd > 0.00001) {
                BuSeqNo = b->SeqNo;
                KoSeqNo = k->SeqNo;
                return true;
            }
    return false;
}
