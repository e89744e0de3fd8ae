// Completion roll-up, block deadline and the chart columns of the steps.

#include <QSet>

#include <algorithm>
#include <cmath>

#include <optional>

#include "common/calendar_tbl.h"
#include "common/helvin_dm.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "util/hv_setup.h"

// ---- Completion roll-up ---------------------------------------------------------------------------

void TKeikaku::CalcBeforeSave()
{
    // Remaining hours are summed in 64 bits from KousuK of every step whose JoutaiKubun is not 4,
    // then clamped into int range for KeizanH; steps of 5, 7 and a complete 3 give 12.
    qint64 remaining = 0;
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList)
            if (k->JoutaiKubun != 4)
                remaining += k->KousuK();
    KeizanH = static_cast<int>(std::clamp<qint64>(remaining, INT32_MIN, INT32_MAX));
    // For ProgramKind 301 only KeizanH is refreshed; the completion flags of steps, parts and the
    // plan keep their previous values.
    if (ProgramKind == 301)
        return;
    bool anySteps = false;
    bool allComplete = true;
    for (const auto& b : BuhinList) {
        int done = 0;
        for (const auto& k : b->KouteiList) {
            const bool complete = k->JoutaiKubun == 4;
            k->Kanryoflg = complete ? 1 : 0;
            if (complete)
                ++done;
        }
        b->KanryoSu = done;
        // A part without steps gets KANRYOFLG 0 but does not hold the plan back: parts of 3 of 3
        // done and of no steps give KanryoFlg 1, while a plan of only empty parts gives 0 through
        // anySteps.
        b->KANRYOFLG = (b->KouteiCount() != 0 && done == b->KouteiCount()) ? 1 : 0;
        if (b->KouteiCount() != 0) {
            anySteps = true;
            if (b->KANRYOFLG != 1)
                allComplete = false;
        }
    }
    KanryoFlg = (anySteps && allComplete) ? 1 : 0;
}

// ---- Block deadline -----------------------------------------------------------------------------

namespace {

// True for a day that the site calendar marks as a day without work.
class TDayReader
{
public:
    // The month text is loaded only when year or month changes, so a day-by-day walk reads the
    // calendar once per month. Day d is a holiday when character d-1 is '#'; days past the text's
    // end, or with no calendar store, count as working days.
    bool IsHoliday(plat::TDateTime Day)
    {
        int y = 0, m = 0, d = 0;
        plat::DecodeDate(std::floor(Day), y, m, d);
        if (y != FYear || m != FMonth) {
            FYear = y;
            FMonth = m;
            const TCalendarTbl* store = HelvinDM ? HelvinDM->CalendarTbl() : nullptr;
            FMonthText = store ? store->GetCal(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m)) : QString();
        }
        return d >= 1 && d <= FMonthText.size() && FMonthText.at(d - 1) == u'#';
    }

private:
    int FYear = 0, FMonth = 0;
    QString FMonthText;
};

} // namespace

// The start day itself counts, and the result is the last counted working day: Monday with
// BlockNisu 3 and no holidays counts Mon, Tue and Wed, stops with d on Thursday and returns
// Wednesday. BlockNisu of 0 or less returns Cyakushu; the walk stops after 100 days however few
// were counted.
plat::TDateTime TKeikaku::CalcBlockNoki(plat::TDateTime Cyakushu, int BlockNisu) const
{
    TDayReader days;
    plat::TDateTime d = Cyakushu;
    int counted = 0;
    int walked = 0;
    while (counted < BlockNisu && walked < 100) {
        if (!days.IsHoliday(d))
            ++counted;
        ++walked;
        d += 1;
    }
    plat::TDateTime result = walked == 0 ? Cyakushu : d - 1;
    // With user code 3 a deadline followed by holidays moves onto the last of them, so a Friday
    // before a Saturday and Sunday marked '#' becomes Sunday.
    if (HVSetUp().GetUserCode(3))
        for (int i = 0; i < 100 && days.IsHoliday(result + 1); ++i)
            result += 1;
    return result;
}

// ---- Chart columns --------------------------------------------------------------------------------

namespace {

// The parts on display. A single step's column is computed after every
// insertion, so the set is made only when a lookup needs it, and not at all
// while every part of the plan is on display (the import's case).
class TShownParts
{
public:
    // FAll compares sizes only: equal lengths are taken as every part being shown, and contains
    // then accepts any non-null part.
    explicit TShownParts(const TKeikaku* Plan)
        : FPlan(Plan), FAll(Plan->DispBuhinList.size() == static_cast<qsizetype>(Plan->BuhinList.size()))
    {
    }
    bool contains(const TBuhin* B) const
    {
        if (FAll)
            return B != nullptr;
        if (!FSet) {
            FSet.emplace();
            for (const TBuhin* b : FPlan->DispBuhinList)
                FSet->insert(b);
        }
        return FSet->contains(B);
    }

private:
    const TKeikaku* FPlan;
    bool FAll;
    mutable std::optional<QSet<const TBuhin*>> FSet;
};

TShownParts ShownParts(const TKeikaku* Plan) { return TShownParts(Plan); }

// One column computation of a step O: the visit counter (never decreased,
// capped at 200) and the displayed parts.
struct TColCalc
{
    TKoutei* O = nullptr;
    const TShownParts* Shown = nullptr;
    bool UserCode143 = false;
    int Counter = 0;

    // SeqNo is trusted as a 1-based index when the step in that slot is K; otherwise the list is
    // searched, and -1 means K is not in its parent's list.
    int Position(const TKoutei* K) const
    {
        const auto& list = K->Parent->KouteiList;
        if (K->SeqNo >= 1 && K->SeqNo <= static_cast<int>(list.size()) &&
            list[static_cast<size_t>(K->SeqNo - 1)].get() == K)
            return K->SeqNo - 1;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == K)
                return static_cast<int>(i);
        return -1;
    }

    // A step already placed (CalcCount above 0) gives its stored Col without counting a visit.
    int Known(TKoutei* S) { return S->CalcCount > 0 ? S->Col : Visit(S); }

    int Visit(TKoutei* K)
    {
        ++Counter;
        // Past 200 visits in one computation, or for a step already visited, the stored Col comes
        // back unchanged, which ends recursion through cycles of links.
        if (Counter > 200 || K->CalcCount > 0) {
            K->CalcCount += 1;
            return K->Col;
        }
        int c = 1;
        const int pos = K->Parent ? Position(K) : -1;
        if (pos > 0) {
            const auto& list = K->Parent->KouteiList;
            for (int i = pos - 1; i >= 0; --i) {
                TKoutei* S = list[static_cast<size_t>(i)].get();
                // Reaching the step the computation started from replaces c with its Col minus one
                // (Col 5 gives 4) and stops the walk back.
                if (S == O) {
                    c = O->Col - 1;
                    break;
                }
                c = std::max(c, Known(S) + 1);
            }
        }
        for (TKoutei* P : K->KetugouBList)
            if (P != K && P->Parent && Shown->contains(P->Parent))
                c = std::max(c, Known(P) + 1);
        // Col and CalcCount are written before the successor pass so that a visit which comes back
        // to K reads this value instead of recursing.
        K->Col = c;
        K->CalcCount += 1;
        // The other successors of the step before K are visited; without user code 143 K takes the
        // largest of their columns (not one more), with it only those in a part whose SeqNo is not
        // after O's part can raise c.
        if (pos > 0) {
            TKoutei* B = K->Parent->KouteiList[static_cast<size_t>(pos - 1)].get();
            if (Shown->contains(B->Parent)) {
                for (TKoutei* A : B->KetugouAList) {
                    if (A == K || !A->Parent || !Shown->contains(A->Parent))
                        continue;
                    const int v = Visit(A);
                    if (!UserCode143)
                        c = std::max(c, v);
                    else if (v > c && O->Parent && A->Parent->SeqNo <= O->Parent->SeqNo)
                        c = v;
                }
            }
        }
        K->Col = c;
        K->CalcCount += 1;
        return c;
    }
};


// Each started step gets a fresh counter, so the 200-visit cap holds per start.
void KouteiColCalcWith(TKoutei* O, const TShownParts& Shown)
{
    TColCalc calc;
    calc.O = O;
    calc.Shown = &Shown;
    calc.UserCode143 = HVSetUp().GetUserCode(143);
    O->Col = calc.Visit(O);
}

} // namespace

// A step without a plan or part keeps its column.
void TKoutei::KouteiColCalc()
{
    const TKeikaku* plan = ParentKeikaku();
    if (!plan || !Parent)
        return;
    const TShownParts shown = ShownParts(plan);
    KouteiColCalcWith(this, shown);
}

// A hold is ended here; the full recomputation runs once, and only if one was asked for during the
// hold.
void TKeikaku::PlaceHeldKouteiCols()
{
    const bool stale = FKouteiColsStale;
    FKouteiColsHeld = false;
    FKouteiColsStale = false;
    if (stale)
        KouteiColCalc2();
}

void TKeikaku::KouteiColCalc2()
{
    // While columns are held a request only marks them stale.
    if (FKouteiColsHeld) {
        FKouteiColsStale = true;
        return;
    }
    // The reset runs even with NoKouteiColCalcFlg, which therefore leaves every step in column 1.
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList) {
            k->Col = 1;
            k->CalcCount = 0;
        }
    if (NoKouteiColCalcFlg)
        return;
    const TShownParts shown = ShownParts(this);
    // CalcCount is not reset between starts, so a step already visited from an earlier start keeps
    // the column it got there.
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList)
            KouteiColCalcWith(k.get(), shown);
    // With user code 3, in parts with BWWariFlg 1, each step with successors is put one column
    // before its earliest successor (successors in 6 and 8 give 5); walking backwards lets later
    // steps move first.
    if (HVSetUp().GetUserCode(3)) {
        for (const auto& b : BuhinList) {
            if (b->BWWariFlg != 1)
                continue;
            for (auto it = b->KouteiList.rbegin(); it != b->KouteiList.rend(); ++it) {
                TKoutei* k = it->get();
                if (k->KetugouAList.isEmpty())
                    continue;
                int smallest = 99999;
                for (const TKoutei* a : k->KetugouAList)
                    smallest = std::min(smallest, a->Col);
                k->Col = smallest - 1;
            }
        }
    }
    // Columns within a part are forced strictly rising after the first step: 3, 3, 2 becomes 3, 4,
    // 5.
    for (const auto& b : BuhinList) {
        int reached = 0;
        bool first = true;
        for (const auto& k : b->KouteiList) {
            if (!first && k->Col <= reached)
                k->Col = reached + 1;
            reached = k->Col;
            first = false;
        }
    }
}

// Column 0 marks an unplaced step. Each sweep places a step once the step before it in its part
// and all its displayed predecessors are placed; Col2 on a step records how far its successors
// reached, pushing the next step of its part at least that far.
void TKeikaku::KouteiColCalc()
{
    int total = 0;
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList) {
            k->Col = 0;
            k->Col2 = 0;
            ++total;
        }
    if (total == 0)
        return;
    const TShownParts shown = ShownParts(this);
    auto displayed = [&shown](const TKoutei* k) { return k->Parent && shown.contains(k->Parent); };
    int placed = 0;
    // A sweep that places nothing more ends the computation: the steps left
    // stand behind a cycle of links and keep column 0.
    while (placed < total) {
        int placedNow = 0;
        for (const auto& b : BuhinList) {
            for (size_t i = 0; i < b->KouteiList.size(); ++i) {
                TKoutei* k = b->KouteiList[i].get();
                if (k->Col == 0) {
                    int candidate = 0;
                    if (i == 0) {
                        candidate = 1;
                    } else {
                        const TKoutei* before = b->KouteiList[i - 1].get();
                        if (before->Col == 0)
                            continue;
                        // SeqNo 2, previous Col 3 and previous Col2 5 give max(2, 5, 4) = 5.
                        candidate = std::max({k->SeqNo, before->Col2, before->Col + 1});
                    }
                    bool ready = true;
                    for (const TKoutei* p : k->KetugouBList)
                        if (displayed(p) && p->Col == 0)
                            ready = false;
                    if (!ready)
                        continue;
                    for (const TKoutei* p : k->KetugouBList)
                        if (displayed(p))
                            candidate = std::max(candidate, p->Col + 1);
                    // Each displayed predecessor learns this column, so its part's next step lands
                    // no earlier.
                    for (TKoutei* p : k->KetugouBList)
                        if (displayed(p))
                            p->Col2 = std::max(p->Col2, candidate);
                    k->Col = candidate;
                    ++placed;
                    ++placedNow;
                    // A step without predecessors whose displayed successors are at most the next
                    // step of its part (none also qualifies) gets Col2 one past its column.
                    bool onlyNext = true;
                    for (const TKoutei* a : k->KetugouAList)
                        if (displayed(a) && !(a->Parent == b.get() && i + 1 < b->KouteiList.size() &&
                                              b->KouteiList[i + 1].get() == a))
                            onlyNext = false;
                    if (onlyNext && k->KetugouBList.isEmpty())
                        k->Col2 = k->Col + 1;
                } else if (k->Col2 == 0) {
                    // A placed step whose Col2 is still 0 passes its column on to its displayed
                    // predecessors' Col2.
                    for (TKoutei* p : k->KetugouBList)
                        if (displayed(p))
                            p->Col2 = std::max(p->Col2, k->Col);
                }
            }
        }
        if (placedNow == 0)
            break;
    }
}
