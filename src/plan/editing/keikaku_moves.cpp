// Editing operations that reorder parts and steps, delete a part and swap
// neighbouring steps. Parts and steps are addressed by position; SeqNo is
// kept equal to the position, the stable numbers never change here.

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"

namespace {

void RenumberSteps(TBuhin* Part)
{
    for (size_t i = 0; i < Part->KouteiList.size(); ++i)
        Part->KouteiList[i]->SeqNo = static_cast<int>(i) + 1;
}

// Removes, from both ends, every link between Step and a step of its own
// part: its successors (Successors) or its predecessors.
void UnlinkInPart(TKoutei* Step, bool Successors)
{
    const TLinkList<TKoutei> list = Successors ? Step->KetugouAList : Step->KetugouBList;
    for (TKoutei* other : list) {
        if (other->Parent != Step->Parent)
            continue;
        if (Successors)
            Step->UnlinkFrom(other);
        else
            other->UnlinkFrom(Step);
    }
}

void LinkOnce(TKoutei* From, TKoutei* To)
{
    if (From && To && !From->Precedes(To))
        From->LinkTo(To);
}

// Moves the owned element at From to To (0-based) in a vector.
template <class T>
void MoveItem(std::vector<std::unique_ptr<T>>& List, size_t From, size_t To)
{
    std::unique_ptr<T> item = std::move(List[From]);
    List.erase(List.begin() + static_cast<std::ptrdiff_t>(From));
    List.insert(List.begin() + static_cast<std::ptrdiff_t>(To), std::move(item));
}

struct TStepPos
{
    int BNo, KNo;
};

} // namespace

// ---- Parts ---------------------------------------------------------------------------------

void TKeikaku::BuhinMove(int FromNo, int ToNo)
{
    GetBuhin(FromNo);
    GetBuhin(ToNo);
    MoveItem(BuhinList, static_cast<size_t>(FromNo - 1), static_cast<size_t>(ToNo - 1));
    RenumberParts(1);
}

void TKeikaku::BuhinDel(int Index)
{
    TBuhin* part = GetBuhin(Index);
    const bool subOperations = damLQPDM && damLQPDM->UseSagyoKotei();
    if (TBuhin* twin = part->Data) {
        twin->DeleteFlg = true;
        for (const auto& k : part->KouteiList) {
            TKoutei* twinStep = k->Data;
            if (!twinStep)
                continue;
            twinStep->Deleteflg = true;
            if (subOperations && twinStep->SaGyoKList)
                for (const auto& sub : *twinStep->SaGyoKList)
                    sub->Deleteflg = true;
        }
    }
    if (HVSetUp().BuhinLevelKanri) {
        TBuhin* parent = part->ParentBuhin();
        const QList<TBuhin*> children = part->ChildBuhinList;
        for (TBuhin* child : children)
            child->SetParentBuhin(parent);
        part->SetParentBuhin(nullptr);
    }
    // The destructor takes the part out of the plan's lists and frees its
    // steps, which unlink themselves.
    std::unique_ptr<TBuhin> owned = std::move(BuhinList[static_cast<size_t>(Index - 1)]);
    BuhinList.erase(BuhinList.begin() + (Index - 1));
    DispBuhinList.removeOne(part);
    owned.reset();
    RenumberParts(Index);
    KouteiColCalc2();
}

// ---- Steps ---------------------------------------------------------------------------------

void TKeikaku::KoteiMoveA(int FromBno, int TopkNo, int LowKno, int ToNo)
{
    TBuhin* part = GetBuhin(FromBno);
    const int a = std::min({TopkNo, LowKno, ToNo});
    const int b = std::max({TopkNo, LowKno, ToNo});
    const int n = part->KouteiCount();
    auto step = [part](int c) { return part->GetKoutei(c); };

    // 1. Unlink the stretch inside the part. Each link goes from both ends,
    // so a step outside a-1..b+1 keeps no half of a link into the stretch.
    for (int c = a; c <= b; ++c) {
        if (c == 1) {
            UnlinkInPart(step(1), true);
            continue;
        }
        if (c == a)
            UnlinkInPart(step(c - 1), true);
        if (c < n) {
            if (c == b)
                UnlinkInPart(step(c + 1), false);
            UnlinkInPart(step(c), true);
        }
        UnlinkInPart(step(c), false);
    }

    // 2. Move.
    GetBuhin(FromBno)->GetKoutei(TopkNo);
    GetBuhin(FromBno)->GetKoutei(ToNo);
    MoveItem(part->KouteiList, static_cast<size_t>(TopkNo - 1), static_cast<size_t>(ToNo - 1));
    KouteiColCalc2();

    // 3. Chain the stretch by position again.
    auto at = [part, n](int c) { return c >= 1 && c <= n ? part->KouteiList[static_cast<size_t>(c - 1)].get() : nullptr; };
    if (a == 1)
        LinkOnce(at(1), at(2));
    for (int c = std::max(a, 2); c <= b; ++c)
        LinkOnce(at(c - 1), at(c));
    if (b < n)
        LinkOnce(at(b), at(b + 1));

    // 4.
    RenumberSteps(part);
}

void TKeikaku::KoteiSwap(int BuSeqNo, int KoteiSeqNo, bool OtherBuhin_KouteiFollowFlg)
{
    TBuhin* part = GetBuhin(BuSeqNo);
    const int k = KoteiSeqNo;
    TKoutei* stepA = part->GetKoutei(k);
    TKoutei* stepB = part->GetKoutei(k + 1);

    // Records the links of Step on one side and removes them; every link is
    // kept (no cap on their number).
    auto take = [&](TKoutei* Step, bool Successors) {
        std::vector<TStepPos> ends;
        const TLinkList<TKoutei> list = Successors ? Step->KetugouAList : Step->KetugouBList;
        for (TKoutei* other : list) {
            if (OtherBuhin_KouteiFollowFlg && other->Parent != Step->Parent)
                continue;
            const TStepPos pos{other->BUSEQNO(), other->SeqNo};
            if (pos.BNo <= 0 || pos.KNo <= 0)
                continue;
            ends.push_back(pos);
        }
        for (const TStepPos& e : ends) {
            if (Successors)
                KetugouDel(BuSeqNo, Step->SeqNo, e.BNo, e.KNo);
            else
                KetugouDel(e.BNo, e.KNo, BuSeqNo, Step->SeqNo);
        }
        return ends;
    };
    const std::vector<TStepPos> predA = take(stepA, false);
    const std::vector<TStepPos> succA = take(stepA, true);
    const std::vector<TStepPos> predB = take(stepB, false);
    const std::vector<TStepPos> succB = take(stepB, true);

    MoveItem(part->KouteiList, static_cast<size_t>(k - 1), static_cast<size_t>(k));
    RenumberSteps(part);

    for (const TStepPos& e : predA)
        KetugouAdd(e.BNo, e.KNo, BuSeqNo, k);
    for (const TStepPos& e : succA)
        KetugouAdd(BuSeqNo, k, e.BNo, e.KNo);
    for (const TStepPos& e : predB)
        KetugouAdd(e.BNo, e.KNo, BuSeqNo, k + 1);
    for (const TStepPos& e : succB)
        KetugouAdd(BuSeqNo, k + 1, e.BNo, e.KNo);

    if (!(HVSetUp().GetUserCode(78) && OtherBuhin_KouteiFollowFlg))
        return;
    // CAM steps: the steps of another part that feed the swapped steps
    // follow the new order.
    TKoutei* x = part->GetKoutei(k + 1);
    TKoutei* p = nullptr;
    for (TKoutei* pred : x->KetugouBList)
        if (pred->Parent == part) {
            p = pred;
            break;
        }
    if (!p || !(x->CAMMAKEFLG || p->CAMMAKEFLG))
        return;
    const TLinkList<TKoutei> feeders = x->KetugouBList;
    for (TKoutei* e : feeders) {
        TBuhin* q = e->Parent;
        if (!q || q == part || !x->KetugouBList.contains(e))
            continue;
        const int f = e->SeqNo + 1;
        if (f > q->KouteiCount())
            continue;
        // The chains are walked along single links inside q; a step met
        // twice ends the walk.
        QSet<const TKoutei*> seen;
        TKoutei* g = q->GetKoutei(f);
        seen.insert(g);
        while (g->KetugouAList.size() == 1 && g->KetugouAList.first()->Parent == q &&
               !seen.contains(g->KetugouAList.first())) {
            g = g->KetugouAList.first();
            seen.insert(g);
        }
        if (!g->KetugouAList.contains(p))
            continue;
        seen.clear();
        TKoutei* h = e;
        seen.insert(h);
        while (h->KetugouBList.size() == 1 && h->KetugouBList.first()->Parent == q &&
               !seen.contains(h->KetugouBList.first())) {
            h = h->KetugouBList.first();
            seen.insert(h);
        }
        const int from = f, to = g->SeqNo, before = h->SeqNo;
        if (to < from || before >= from)
            continue;
        for (int i = 0; i <= to - from; ++i)
            MoveItem(q->KouteiList, static_cast<size_t>(from - 1 + i), static_cast<size_t>(before - 1 + i));
        RenumberSteps(q);
    }
}

namespace {

// The entries of a comma text: double quotes group (a doubled quote is one
// quote), blanks do not separate; each entry trimmed of half- and
// full-width blanks.
QStringList SplitMemoList(const QString& Text)
{
    QStringList entries;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c == u'"') {
            if (quoted && i + 1 < Text.size() && Text.at(i + 1) == u'"') {
                current += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == u',' && !quoted) {
            entries << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!Text.isEmpty())
        entries << current;
    for (QString& e : entries) {
        qsizetype s = 0, t = e.size();
        auto blank = [](QChar ch) { return ch == u' ' || ch == QChar(0x3000); };
        while (s < t && blank(e.at(s)))
            ++s;
        while (t > s && blank(e.at(t - 1)))
            --t;
        e = e.mid(s, t - s);
    }
    return entries;
}

} // namespace

bool TKeikaku::IsKoteiSwap(int BuSeqNo, int KoteiSeqNo, int StKoteiSeqNo, int EdKoteiSeqNo, bool BA,
                           bool OtherBuhin_KouteiFollowFlg) const
{
    if (!OtherBuhin_KouteiFollowFlg)
        return true;
    const TBuhin* part = GetBuhin(BuSeqNo);

    // 1. Per other part: the latest predecessor and the earliest successor
    // of the stretch.
    QHash<int, int> predMap, succMap;
    for (int c = StKoteiSeqNo; c <= EdKoteiSeqNo; ++c) {
        const TKoutei* s = part->GetKoutei(c);
        for (const TKoutei* u : s->KetugouBList)
            if (u->Parent != part) {
                const int q = u->BUSEQNO();
                if (!predMap.contains(q) || u->SeqNo > predMap.value(q))
                    predMap.insert(q, u->SeqNo);
            }
        for (const TKoutei* v : s->KetugouAList)
            if (v->Parent != part) {
                const int q = v->BUSEQNO();
                if (!succMap.contains(q) || v->SeqNo < succMap.value(q))
                    succMap.insert(q, v->SeqNo);
            }
    }

    // 2. CAM steps.
    if (HVSetUp().GetUserCode(78)) {
        const QStringList names = SplitMemoList(Memo);
        const int at = names.indexOf(part->Bangou);
        bool otherNamedLater = false;
        for (int i = 1; i < names.size(); ++i)
            if (names.at(i) != part->Bangou && GetBuhin_Buban(names.at(i)))
                otherNamedLater = true;
        const bool free = at < 0 || (at == 0 && !otherNamedLater);
        if (free) {
            bool allCam = true;
            for (int c = StKoteiSeqNo; c <= EdKoteiSeqNo; ++c)
                allCam = allCam && part->GetKoutei(c)->CAMMAKEFLG;
            if (allCam && predMap.size() == 1 && succMap.isEmpty())
                return true;
        } else {
            const int side = BA ? KoteiSeqNo + 1 : KoteiSeqNo - 1;
            const bool sideCam = side >= 1 && side <= part->KouteiCount() && part->GetKoutei(side)->CAMMAKEFLG;
            if (part->GetKoutei(KoteiSeqNo)->CAMMAKEFLG || sideCam)
                return false;
        }
    }

    // 3. General test on the in-part neighbours on the side of the swap.
    const TKoutei* step = part->GetKoutei(KoteiSeqNo);
    const TLinkList<TKoutei>& neighbours = BA ? step->KetugouAList : step->KetugouBList;
    auto breaks = [BA](int SeqNo, int m) { return BA ? SeqNo > m : SeqNo <= m; };
    for (const TKoutei* nb : neighbours) {
        if (nb->Parent != part)
            continue;
        for (const TKoutei* u : nb->KetugouBList) {
            if (u->Parent == part)
                continue;
            const int m = predMap.value(u->BUSEQNO(), 0);
            if (m > 0 && breaks(u->SeqNo, m))
                return false;
        }
        for (const TKoutei* v : nb->KetugouAList) {
            if (v->Parent == part)
                continue;
            const int m = succMap.value(v->BUSEQNO(), 0);
            if (m > 0 && breaks(v->SeqNo, m))
                return false;
        }
    }
    return true;
}

namespace {

bool HasInPart(const TLinkList<TKoutei>& List, const TBuhin* Part)
{
    return std::any_of(List.begin(), List.end(), [Part](const TKoutei* k) { return k->Parent == Part; });
}

// Whether the stretch St..Ed of the part may move one position (Right:
// later, else earlier): no process group in the stretch or the step it
// passes, a link at the end that leads on, every step linked inside the part
// on that side, and, when the other parts follow, no order broken there.
bool StretchMovable(const TKeikaku& Plan, const TBuhin* Part, int St, int Ed, bool Right, bool Follow)
{
    const int passed = Right ? Ed + 1 : St - 1;
    for (int c = std::min(St, passed); c <= std::max(Ed, passed); ++c)
        if (!Part->GetKoutei(c)->Groups().Empty())
            return false;
    const TKoutei* end = Part->GetKoutei(Right ? Ed : St);
    if ((Right ? end->KetugouACount() : end->KetugouBCount()) == 0)
        return false;
    for (int c = St; c <= Ed; ++c) {
        const TKoutei* k = Part->GetKoutei(c);
        if (!HasInPart(Right ? k->KetugouAList : k->KetugouBList, Part))
            return false;
    }
    if (Follow)
        for (int c = St; c <= Ed; ++c)
            if (!Plan.IsKoteiSwap(Part->SeqNo, c, St, Ed, Right, Follow))
                return false;
    return true;
}

// The closing steps of a stretch move: columns, the selection moved by
// Delta, the change marks.
void FinishStretchMove(TKeikaku& Plan, TBuhin* Part, int Delta)
{
    Plan.KouteiColCalc2();
    Plan.SetSelKoSeqNo(Plan.SelKoSeqNo() + Delta);
    Plan.SetSelKoStSeqNo(Plan.SelKoStSeqNo() + Delta);
    Plan.SetSelKoEdSeqNo(Plan.SelKoEdSeqNo() + Delta);
    Plan.SetChanged(true);
    Part->PRINTOUTFLG = 0;
}

} // namespace

void TKeikaku::SelectKoteiRight(bool OtherBuhin_KouteiFollowFlg)
{
    if (SelBuSeqNo() < 1 || SelBuSeqNo() > BuhinCount())
        return;
    TBuhin* part = GetBuhin(SelBuSeqNo());
    int st = SelKoStSeqNo(), ed = SelKoEdSeqNo();
    if (st > ed)
        std::swap(st, ed);
    const int n = part->KouteiCount();
    if (ed == 0 || ed > n || ed == n || st < 1 || !StretchMovable(*this, part, st, ed, true, OtherBuhin_KouteiFollowFlg))
        return;
    for (int c = ed; c >= st; --c)
        KoteiSwap(SelBuSeqNo(), c, OtherBuhin_KouteiFollowFlg);
    FinishStretchMove(*this, part, 1);
}

void TKeikaku::SelectKoteiLeft(bool OtherBuhin_KouteiFollowFlg)
{
    if (SelBuSeqNo() < 1 || SelBuSeqNo() > BuhinCount())
        return;
    TBuhin* part = GetBuhin(SelBuSeqNo());
    int st = SelKoStSeqNo(), ed = SelKoEdSeqNo();
    if (st > ed)
        std::swap(st, ed);
    if (st <= 1 || ed > part->KouteiCount() || !StretchMovable(*this, part, st, ed, false, OtherBuhin_KouteiFollowFlg))
        return;
    for (int c = st; c <= ed; ++c)
        KoteiSwap(SelBuSeqNo(), c - 1, OtherBuhin_KouteiFollowFlg);
    FinishStretchMove(*this, part, -1);
}
