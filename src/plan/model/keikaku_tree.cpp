// The part tree of an order: stored orderings, the rebuild from the parent
// part numbers, the depth-first numbering and the parent-child links with
// their cycle checks.

#include "plan/model/keikaku.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>

namespace {

// The parts of one run by their part number text, in list order, so that
// the nearest part with a number is found without walking the list.
class TBangouIndex
{
public:
    explicit TBangouIndex(const std::vector<std::unique_ptr<TBuhin>>& Parts)
    {
        for (size_t i = 0; i < Parts.size(); ++i)
            FPositions[Parts[i]->Bangou].append(static_cast<int>(i) + 1);
        FParts = &Parts;
    }

    // The part with Bangou nearest before Position, else nearest after it.
    TBuhin* Nearest(int Position, const QString& Bangou) const
    {
        const auto found = FPositions.constFind(Bangou);
        if (found == FPositions.constEnd())
            return nullptr;
        const QList<int>& positions = found.value();
        auto it = std::lower_bound(positions.begin(), positions.end(), Position);
        if (it != positions.begin())
            return (*FParts)[static_cast<size_t>(*(it - 1) - 1)].get();
        while (it != positions.end() && *it == Position)
            ++it;
        return it != positions.end() ? (*FParts)[static_cast<size_t>(*it - 1)].get() : nullptr;
    }

    // Every part with Bangou, in list order.
    QList<TBuhin*> All(const QString& Bangou) const
    {
        QList<TBuhin*> parts;
        for (int position : FPositions.value(Bangou))
            parts.append((*FParts)[static_cast<size_t>(position - 1)].get());
        return parts;
    }

private:
    QHash<QString, QList<int>> FPositions;
    const std::vector<std::unique_ptr<TBuhin>>* FParts = nullptr;
};

} // namespace

void TKeikaku::SaveBuseqNos(TBuseqType Type)
{
    if (Type == bstNone)
        return;
    for (const auto& b : BuhinList)
        b->SetBuSeqNos(Type, b->SeqNo);
    BuseqTypeSet.Include(Type);
}

int TKeikaku::CompareBuhinByBuseqType(const TBuhin* A, const TBuhin* B) const
{
    const int a = A->Level();
    const int b = B->Level();
    if (a == 1 && b == 1)
        return A->CompareBuSeqNo(B, FBuseqType);
    if (a > 1 && b == 1)
        return 1;
    if (a == 1 && b > 1)
        return -1;
    return 0;
}

void TKeikaku::LoadBuseqNos(TBuseqType Type)
{
    if (Type == bstNone || !BuseqTypeSet.Contains(Type))
        return;
    FBuseqType = Type;
    // The levels once, not per comparison.
    QHash<const TBuhin*, int> levels;
    for (const auto& b : BuhinList)
        levels.insert(b.get(), b->Level());
    std::stable_sort(BuhinList.begin(), BuhinList.end(), [&](const auto& x, const auto& y) {
        const int a = levels.value(x.get());
        const int b = levels.value(y.get());
        if (a == 1 && b == 1)
            return x->CompareBuSeqNo(y.get(), FBuseqType) < 0;
        return a == 1 && b > 1;
    });
    FLv0Buhin->ChildBuhinList.clear();
    for (size_t i = 0; i < BuhinList.size(); ++i) {
        TBuhin* b = BuhinList[i].get();
        if (levels.value(b) != 1)
            continue;
        b->SeqNo = static_cast<int>(i) + 1;
        b->FParentBuhin = FLv0Buhin.get();
        FLv0Buhin->ChildBuhinList.append(b);
    }
    SetSEQNOwithParentChild();
    DispBuhinList.clear();
    for (size_t i = 0; i < BuhinList.size(); ++i) {
        BuhinList[i]->SeqNo = static_cast<int>(i) + 1;
        DispBuhinList.append(BuhinList[i].get());
    }
    KouteiColCalc2();
    SetChanged(true);
}

void TKeikaku::SetSEQNOwithParentChild()
{
    FLv0Buhin->FBuNo = 0;
    // Depth-first, parent before children, children in list order; walked
    // with a stack of (part, next child) instead of recursion.
    int number = 0;
    QSet<const TBuhin*> seen;
    std::vector<std::pair<TBuhin*, int>> stack;
    FLv0Buhin->SeqNo = number++;
    seen.insert(FLv0Buhin.get());
    stack.emplace_back(FLv0Buhin.get(), 0);
    while (!stack.empty()) {
        auto& [part, next] = stack.back();
        if (next >= part->ChildBuhinList.size()) {
            stack.pop_back();
            continue;
        }
        TBuhin* child = part->ChildBuhinList.at(next++);
        if (seen.contains(child))
            continue;
        seen.insert(child);
        child->SeqNo = number++;
        stack.emplace_back(child, 0);
    }
    std::stable_sort(BuhinList.begin(), BuhinList.end(), [](const auto& a, const auto& b) {
        return Datatype2_CompareBuhinSeqNo(a.get(), b.get()) < 0;
    });
}

TBuhin* TKeikaku::FindBuhinByBangou(int Position, const QString& Bangou) const
{
    for (int i = std::min(Position - 1, BuhinCount()); i >= 1; --i)
        if (BuhinList[static_cast<size_t>(i - 1)]->Bangou == Bangou)
            return BuhinList[static_cast<size_t>(i - 1)].get();
    for (int i = std::max(Position + 1, 1); i <= BuhinCount(); ++i)
        if (BuhinList[static_cast<size_t>(i - 1)]->Bangou == Bangou)
            return BuhinList[static_cast<size_t>(i - 1)].get();
    return nullptr;
}

void TKeikaku::CalcLevelByOyaBuban()
{
    if (BuhinCount() < 2)
        return;
    FLv0Buhin->ChildBuhinList.clear();
    for (const auto& b : BuhinList) {
        b->ChildBuhinList.clear();
        b->FParentBuhin = FLv0Buhin.get();
        FLv0Buhin->ChildBuhinList.append(b.get());
    }
    const TBangouIndex index(BuhinList);
    for (size_t i = 0; i < BuhinList.size(); ++i) {
        TBuhin* b = BuhinList[i].get();
        if (b->OyaBuban.isEmpty() || b->OyaBuban == b->Bangou)
            continue;
        TBuhin* parent = index.Nearest(static_cast<int>(i) + 1, b->OyaBuban);
        // A parent text that would close a circle leaves the part under
        // the root.
        if (parent && !b->IsSelfOrDescendant(parent))
            b->SetParentBuhin(parent);
    }
    SetSEQNOwithParentChild();
    DispBuhinList.clear();
    for (size_t i = 0; i < BuhinList.size(); ++i) {
        BuhinList[i]->SeqNo = static_cast<int>(i) + 1;
        DispBuhinList.append(BuhinList[i].get());
    }
    KouteiColCalc2();
    SetChanged(true);
}

void TKeikaku::OyakoKetugou()
{
    const TBangouIndex index(BuhinList);
    for (const auto& p : BuhinList) {
        if (p->OyaBuban.isEmpty() || p->KouteiList.empty())
            continue;
        TKoutei* from = p->KouteiList.back().get();
        for (TBuhin* q : index.All(p->OyaBuban)) {
            if (q == p.get() || q->KouteiList.empty())
                continue;
            TKoutei* to = q->KouteiList.front().get();
            if (KetugouLoopCheck(from, to) || KetugouLoopCheck2(from, to))
                break;
            if (!from->Precedes(to))
                from->LinkTo(to);
        }
    }
    KouteiColCalc2();
}

namespace {

// True when Target is reached from Start through Next (Start included); a
// visited set makes every walk end with a real answer.
template <class NextOf, class Accept>
bool Reaches(const TKoutei* Start, const TKoutei* Target, NextOf nextOf, Accept accept)
{
    QSet<const TKoutei*> seen{Start};
    std::deque<const TKoutei*> queue{Start};
    while (!queue.empty()) {
        const TKoutei* step = queue.front();
        queue.pop_front();
        if (step == Target)
            return true;
        for (const TKoutei* next : nextOf(step))
            if (accept(next) && !seen.contains(next)) {
                seen.insert(next);
                queue.push_back(next);
            }
    }
    return false;
}

} // namespace

bool TKeikaku::KetugouLoopCheck(const TKoutei* From, const TKoutei* To) const
{
    auto predecessors = [](const TKoutei* k) -> const TLinkList<TKoutei>& { return k->KetugouBList; };
    // Adding From -> To closes a circle when To already leads to From.
    if (Reaches(From, To, predecessors, [](const TKoutei*) { return true; }))
        return true;
    if (From->Parent == To->Parent)
        return false;
    // To precedes From or a step that leads to From inside From's part.
    const TBuhin* part = From->Parent;
    QSet<const TKoutei*> seen{From};
    std::deque<const TKoutei*> queue{From};
    while (!queue.empty()) {
        const TKoutei* step = queue.front();
        queue.pop_front();
        for (const TKoutei* p : step->KetugouBList) {
            if (p == To)
                return true;
            if (p->Parent == part && !seen.contains(p)) {
                seen.insert(p);
                queue.push_back(p);
            }
        }
    }
    // To has a direct predecessor in From's part already.
    return std::any_of(To->KetugouBList.begin(), To->KetugouBList.end(),
                       [part](const TKoutei* p) { return p->Parent == part; });
}

bool TKeikaku::KetugouLoopCheck2(const TKoutei* From, const TKoutei* To) const
{
    auto successors = [](const TKoutei* k) -> const TLinkList<TKoutei>& { return k->KetugouAList; };
    if (Reaches(To, From, successors, [](const TKoutei*) { return true; }))
        return true;
    if (From->Parent == To->Parent)
        return false;
    // From has a direct successor in To's part other than To.
    const TBuhin* part = To->Parent;
    return std::any_of(From->KetugouAList.begin(), From->KetugouAList.end(),
                       [part, To](const TKoutei* s) { return s->Parent == part && s != To; });
}
