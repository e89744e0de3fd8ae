// A part's place in the part tree and its stored orderings.

#include "plan/model/buhin.h"

#include <algorithm>

#include "plan/model/keikaku.h"

namespace {

// No tree is this deep unless it has a circle, which the parent writer
// refuses; the walks stop there rather than loop.
constexpr int kMaxTreeDepth = 1000000;

} // namespace

bool TBuhin::IsSelfOrDescendant(const TBuhin* Other) const
{
    int depth = 0;
    for (const TBuhin* p = Other; p; p = p->FParentBuhin) {
        if (p == this)
            return true;
        if (++depth > kMaxTreeDepth)
            throw EPlanTreeError(QStringLiteral("The part tree has a circle"));
    }
    return false;
}

void TBuhin::SetParentBuhin(TBuhin* Value)
{
    if (Value && IsSelfOrDescendant(Value))
        throw EPlanTreeError(QStringLiteral("A part cannot be placed under itself or one of its own children"));
    if (FParentBuhin)
        FParentBuhin->ChildBuhinList.removeOne(this);
    FParentBuhin = Value;
    if (!Value)
        return;
    // Inserted at its place by SeqNo (after those with the same position),
    // so the list stays sorted without sorting it again.
    QList<TBuhin*>& children = Value->ChildBuhinList;
    const auto at = std::upper_bound(children.begin(), children.end(), this, [](const TBuhin* a, const TBuhin* b) {
        return Datatype2_CompareBuhinSeqNo(a, b) < 0;
    });
    children.insert(at, this);
}

TBuhin* TBuhin::GetChildBuhins(int Index) const
{
    if (Index < 0 || Index >= ChildBuhinCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return ChildBuhinList.at(Index);
}

int TBuhin::Level() const
{
    // 0 for a part without number, 1 without parent, else the parent's
    // level + 1; walked upwards instead of recursing.
    int level = 0;
    const TBuhin* p = this;
    while (true) {
        if (p->FBuNo == 0)
            return level;
        if (!p->FParentBuhin)
            return level + 1;
        if (++level > kMaxTreeDepth)
            throw EPlanTreeError(QStringLiteral("The part tree has a circle"));
        p = p->FParentBuhin;
    }
}

int TBuhin::OyaBuNO() const
{
    return Level() >= 2 ? FParentBuhin->FBuNo : 0;
}

int TBuhin::GetBuSeqNos(TBuseqType Type) const
{
    if (Type < bst1st || Type > bst5th)
        return 0;
    return FBuseqNos[static_cast<size_t>(Type - bst1st)];
}

void TBuhin::SetBuSeqNos(TBuseqType Type, int Value)
{
    if (Type >= bst1st && Type <= bst5th)
        FBuseqNos[static_cast<size_t>(Type - bst1st)] = Value;
}

int TBuhin::CompareBuSeqNo(const TBuhin* Other, TBuseqType Type) const
{
    auto sign = [](int a, int b) { return a < b ? -1 : (a == b ? 0 : 1); };
    const int a = Type != bstNone ? GetBuSeqNos(Type) : SeqNo;
    const int b = Type != bstNone ? Other->GetBuSeqNos(Type) : Other->SeqNo;
    if (Type != bstNone && a == 0 && b == 0)
        return sign(SeqNo, Other->SeqNo);
    if (a > 0 && b == 0)
        return -1;
    if (a == 0 && b > 0)
        return 1;
    return sign(a, b);
}
