// Process groups: the group objects, the process-wide manager, the
// group-level links and the two group passes of the date calculation, and
// the group accessors of a step.

#include "plan/model/koutei_group.h"

#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"

namespace {

// Holds the process-wide manager in a function-local static, so it is built only when GroupManager
// asks for it and GroupManagerIfAny can read it without creating it.
std::unique_ptr<TGroupManager>& ManagerSlot()
{
    static std::unique_ptr<TGroupManager> manager;
    return manager;
}

// True only when the step's group set is exactly the any-order kind. That covers a step with only
// JUNFUDOGRSEQNO set, and also a step whose GRSEQNO group has RenzokuKakou 0, which Groups maps to
// the same kind.
bool OnlyJunfudo(const TKoutei* K)
{
    return K->Groups() == TKouteiGroups{kgJunfudo};
}

// Sets a flag for the life of a scope and clears it on every exit.
class TExecutingScope
{
public:
    explicit TExecutingScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TExecutingScope() { FFlag = false; }
    TExecutingScope(const TExecutingScope&) = delete;
    TExecutingScope& operator=(const TExecutingScope&) = delete;

private:
    bool& FFlag;
};

// Keeps the four current dates in the Temp fields so the chain placement in the group passes can
// run a placement routine on the step and then put back the dates it wants to keep.
void SaveDates(TKoutei* M)
{
    M->TempSaisouSt = M->SaisouSt;
    M->TempSaisouEd = M->SaisouEd;
    M->TempSaichiSt = M->SaichiSt;
    M->TempSaichiEd = M->SaichiEd;
}

} // namespace

// ---- TKoutei: group accessors ---------------------------------------------------------

TKouteiGroups TKoutei::Groups() const
{
    TKouteiGroups result;
    if (JUNFUDOGRSEQNO != 0)
        result.Include(kgJunfudo);
    // RenzokuKakou is used as the kind only inside 0..7, the set's range; for example, GRSEQNO 5
    // with RenzokuKakou 3 adds kgJunkotei, and a value of 9 adds nothing.
    if (GRSEQNO != 0 && RenzokuKakou >= 0 && RenzokuKakou <= 7)
        result.Include(static_cast<TKouteiGroup>(RenzokuKakou));
    return result;
}

bool TKoutei::GroupStart(int ARenzokuKakou) const
{
    // Kind 0 checks the any-order number; every other value checks GRSEQNO, so GroupStart(1) asks
    // about the inner group whatever its kind.
    const bool anyOrder = ARenzokuKakou == 0;
    const int number = anyOrder ? JUNFUDOGRSEQNO : GRSEQNO;
    if (number == 0)
        return false;
    // A step starts its group when no plain predecessor in the same part has the same number. For
    // example, with steps 3 and 4 both in group 5 and 3 linked before 4, step 4 is not a start.
    for (const TKoutei* p : KetugouBList)
        if (p->Parent == Parent && (anyOrder ? p->JUNFUDOGRSEQNO : p->GRSEQNO) == number)
            return false;
    return true;
}

bool TKoutei::GroupEnd(int ARenzokuKakou) const
{
    const bool anyOrder = ARenzokuKakou == 0;
    const int number = anyOrder ? JUNFUDOGRSEQNO : GRSEQNO;
    if (number == 0)
        return false;
    for (const TKoutei* s : KetugouAList)
        if (s->Parent == Parent && (anyOrder ? s->JUNFUDOGRSEQNO : s->GRSEQNO) == number)
            return false;
    return true;
}

TKoutei* TKoutei::GetGroupKetugouA(int Index) const
{
    // These readers are 1-based and throw on a bad index, unlike the 0-based readers of TGroup
    // that return nullptr.
    if (Index < 1 || Index > GroupKetugouACount())
        throw EListError(QStringLiteral("Group successor index out of bounds (%1)").arg(Index));
    return FGroupLinks->A[Index - 1];
}

TKoutei* TKoutei::GetGroupKetugouB(int Index) const
{
    if (Index < 1 || Index > GroupKetugouBCount())
        throw EListError(QStringLiteral("Group predecessor index out of bounds (%1)").arg(Index));
    return FGroupLinks->B[Index - 1];
}

void TKoutei::AddGroupKetugouA(TKoutei* Item)
{
    // Self-links and repeats are dropped through the set, so callers may offer the same step many
    // times; the list keeps first-added order.
    if (Item == this || FGroupLinks->ASet.contains(Item))
        return;
    TKouteiGroupLinks& links = FGroupLinks.Edit();
    links.ASet.insert(Item);
    links.A.append(Item);
    // Marks the step's part's parent as having group-level links; a step without a part, or a part
    // without a parent, marks nothing.
    if (Parent && Parent->Parent)
        Parent->Parent->FGroupKetugouUsed = true;
}

void TKoutei::AddGroupKetugouB(TKoutei* Item)
{
    if (Item == this || FGroupLinks->BSet.contains(Item))
        return;
    TKouteiGroupLinks& links = FGroupLinks.Edit();
    links.BSet.insert(Item);
    links.B.append(Item);
    if (Parent && Parent->Parent)
        Parent->Parent->FGroupKetugouUsed = true;
}

void TKoutei::ClearGroupKetugou()
{
    FGroupLinks.Reset();
}

void TKoutei::ForgetGroupKetugou(const TKoutei* Item)
{
    // With nothing held there is nothing to remove, so Edit is not reached.
    if (!FGroupLinks.IsHeld())
        return;
    TKouteiGroupLinks& links = FGroupLinks.Edit();
    if (links.ASet.remove(Item))
        links.A.removeAll(const_cast<TKoutei*>(Item));
    if (links.BSet.remove(Item))
        links.B.removeAll(const_cast<TKoutei*>(Item));
}

// ---- TGroup ---------------------------------------------------------------------------

TGroup::TGroup(TGroupManager* AOwner, TKouteiGroup AKind, int AGRSEQNO)
    : FGroupManager(AOwner), FKouteiGroup(AKind), FGRSEQNO(AGRSEQNO)
{
}

TKoutei* TGroup::GetKouteis(int Index) const
{
    // 0-based; for example, index 3 in a three-member group gives nullptr.
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

int TGroup::IndexOf(const TKoutei* Koutei) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == Koutei)
            return static_cast<int>(i);
    return -1;
}

int TGroup::KoSeqNoSt() const
{
    // An empty group reports 0 for both ends.
    return FItems.empty() ? 0 : FItems.front()->SeqNo;
}

int TGroup::KoSeqNoEd() const
{
    return FItems.empty() ? 0 : FItems.back()->SeqNo;
}

int TGroup::KetugouACount() const
{
    // The group's successors are those of its last member, and its predecessors are those of its
    // first member.
    return FItems.empty() ? 0 : static_cast<int>(FItems.back()->KetugouAList.size());
}

int TGroup::KetugouBCount() const
{
    return FItems.empty() ? 0 : static_cast<int>(FItems.front()->KetugouBList.size());
}

TKoutei* TGroup::GetKetugouA(int Index) const
{
    return Index >= 0 && Index < KetugouACount() ? FItems.back()->KetugouAList[Index] : nullptr;
}

TKoutei* TGroup::GetKetugouB(int Index) const
{
    return Index >= 0 && Index < KetugouBCount() ? FItems.front()->KetugouBList[Index] : nullptr;
}

void TGroup::Clear()
{
    FItems.clear();
    TempSaisouSt = TempSaisouEd = TempSaichiSt = TempSaichiEd = 0;
}

void TGroup::Delete()
{
    // Only the inner number and kind are cleared; JUNFUDOGRSEQNO stays, so the any-order group
    // around these steps survives.
    for (TKoutei* m : FItems) {
        m->GRSEQNO = 0;
        m->RenzokuKakou = 0;
    }
}

void TGroup::KetugouBKoutei(TKoutei* Koutei)
{
    if (FItems.empty())
        return;
    // A member links to the member before it, and the first member gets nothing from its own
    // group. For example, in [k3, k4, k5], k4 gets k3. A step outside the group gets the last
    // member.
    const int at = IndexOf(Koutei);
    if (at < 0)
        Koutei->AddGroupKetugouB(LastKoutei());
    else if (at > 0)
        Koutei->AddGroupKetugouB(FItems[static_cast<size_t>(at - 1)]);
}

void TGroup::KetugouAKoutei(TKoutei* Koutei)
{
    if (FItems.empty())
        return;
    const int at = IndexOf(Koutei);
    // A step outside the group (only broken numbering leads here) mirrors
    // KetugouBKoutei: it follows the group's first member.
    if (at < 0)
        Koutei->AddGroupKetugouA(FirstKoutei());
    else if (at < Count() - 1)
        Koutei->AddGroupKetugouA(FItems[static_cast<size_t>(at + 1)]);
}

void TGroup::KetugouOuterKoutei(TKoutei* AKoutei)
{
    if (FItems.empty())
        return;
    // A neighbour's any-order group that does not exist (broken numbering)
    // adds nothing.
    if (AKoutei == FirstKoutei()) {
        // The loop runs over a copy of the step's plain predecessors.
        const TLinkList<TKoutei> predecessors = AKoutei->KetugouBList;
        for (TKoutei* p : predecessors) {
            // A plain predecessor becomes a group predecessor directly. One inside an any-order
            // group hands the linking to that group, which adds its own members' ends, and then to
            // that group's outer routine, which goes on to the group's own outside neighbours.
            if (!p->Groups().Contains(kgJunfudo)) {
                AKoutei->AddGroupKetugouB(p);
            } else if (TGroup* g = Owner()->Search(p->JUNFUDOGRSEQNO)) {
                g->KetugouBKoutei(AKoutei);
                g->KetugouOuterKoutei(AKoutei);
            }
        }
    } else if (AKoutei == LastKoutei()) {
        const TLinkList<TKoutei> successors = AKoutei->KetugouAList;
        for (TKoutei* s : successors) {
            if (!s->Groups().Contains(kgJunfudo)) {
                AKoutei->AddGroupKetugouA(s);
            } else if (TGroup* g = Owner()->Search(s->JUNFUDOGRSEQNO)) {
                g->KetugouAKoutei(AKoutei);
                g->KetugouOuterKoutei(AKoutei);
            }
        }
    }
}

bool TGroup::Compare(const TBuhin* Buhin, int KoSeqNoSt, int KoSeqNoEd) const
{
    if (!Buhin || Buhin->KouteiList.empty())
        return false;
    // Part step k (1-based) must equal member k - KoSeqNoSt. For example, St 3 and Ed 5 match
    // members 0..2 against KouteiList[2..4]. The range is clamped to the part's steps, so a range
    // wholly outside them checks nothing and returns true.
    const int first = std::max(KoSeqNoSt, 1);
    const int last = std::min(KoSeqNoEd, Buhin->KouteiCount());
    for (int k = first; k <= last; ++k) {
        const int member = k - KoSeqNoSt;
        if (member < 0 || member >= Count() ||
            FItems[static_cast<size_t>(member)] != Buhin->KouteiList[static_cast<size_t>(k - 1)].get())
            return false;
    }
    return true;
}

// ---- TJunfudoGroup ---------------------------------------------------------------------

TJunfudoGroup::TJunfudoGroup(TGroupManager* AOwner, int AGRSEQNO) : TGroup(AOwner, kgJunfudo, AGRSEQNO) {}

void TJunfudoGroup::Delete()
{
    for (TKoutei* m : FItems) {
        m->JUNFUDOGRSEQNO = 0;
        m->GRSEQNO = 0;
        m->RenzokuKakou = 0;
    }
}

void TJunfudoGroup::KetugouBKoutei(TKoutei* Koutei)
{
    for (TKoutei* m : FItems) {
        // A plain any-order member is linked directly. A member of an inner group contributes that
        // group's last member, so the inner group counts as one unit; the set drops the repeats.
        if (OnlyJunfudo(m)) {
            Koutei->AddGroupKetugouB(m);
        } else if (TGroup* inner = Owner()->Search(m->GRSEQNO)) {
            // A step in the same inner group as the member gets no link from it, so a unit never
            // precedes itself.
            if (inner->Count() > 0 && Koutei->GRSEQNO != m->GRSEQNO)
                Koutei->AddGroupKetugouB(inner->LastKoutei());
        }
    }
}

void TJunfudoGroup::KetugouAKoutei(TKoutei* Koutei)
{
    for (TKoutei* m : FItems) {
        if (OnlyJunfudo(m)) {
            Koutei->AddGroupKetugouA(m);
        } else if (TGroup* inner = Owner()->Search(m->GRSEQNO)) {
            if (inner->Count() > 0 && Koutei->GRSEQNO != m->GRSEQNO)
                Koutei->AddGroupKetugouA(inner->FirstKoutei());
        }
    }
}

void TJunfudoGroup::KetugouOuterKoutei(TKoutei* AKoutei)
{
    if (FItems.empty())
        return;
    // The step's own inner group, or nullptr when it has none.
    TGroup* own = Owner()->Search(AKoutei->GRSEQNO);
    const TLinkList<TKoutei> predecessors = FirstKoutei()->KetugouBList;
    for (TKoutei* p : predecessors) {
        // A predecessor of the any-order group that is itself a plain any-order step brings its
        // whole any-order group in as predecessors. Any other predecessor reaches the step only
        // when the step has no inner group or starts its inner group.
        if (OnlyJunfudo(p)) {
            if (TGroup* g = Owner()->Search(p->JUNFUDOGRSEQNO))
                g->KetugouBKoutei(AKoutei);
        } else if (!own || own->FirstKoutei() == AKoutei) {
            AKoutei->AddGroupKetugouB(p);
        }
    }
    const TLinkList<TKoutei> successors = LastKoutei()->KetugouAList;
    for (TKoutei* s : successors) {
        if (OnlyJunfudo(s)) {
            if (TGroup* g = Owner()->Search(s->JUNFUDOGRSEQNO))
                g->KetugouAKoutei(AKoutei);
        } else if (!own || own->LastKoutei() == AKoutei) {
            AKoutei->AddGroupKetugouA(s);
        }
    }
}

int TJunfudoGroup::InnerGroupCount() const
{
    int n = 0;
    // Counts every manager group but this one, whether or not its members lie inside this group.
    for (int i = 0; i < Owner()->Count(); ++i)
        n += Owner()->GetGroup(i) != this;
    return n;
}

TGroup* TJunfudoGroup::GetInnerGroups(int Index) const
{
    int n = 0;
    for (int i = 0; i < Owner()->Count(); ++i) {
        TGroup* g = Owner()->GetGroup(i);
        // Index counts only the other groups; for example, with groups [G0, this, G2], index 1
        // gives G2.
        if (g != this && n++ == Index)
            return g;
    }
    return nullptr;
}

// ---- TGroupManager ----------------------------------------------------------------------

TGroupManager::TGroupManager() = default;

TGroupManager::~TGroupManager()
{
    Clear();
}

TGroupManager& GroupManager()
{
    std::unique_ptr<TGroupManager>& slot = ManagerSlot();
    if (!slot)
        slot = std::make_unique<TGroupManager>();
    return *slot;
}

TGroupManager* GroupManagerIfAny()
{
    return ManagerSlot().get();
}

void FreeGroupManager()
{
    ManagerSlot().reset();
}

std::unique_ptr<TGroup> CreateGroup(TGroupManager* Owner, int Kind, int Number)
{
    // Kind 0, 5, 6, 7 or any other value falls to the default and builds an any-order group.
    switch (Kind) {
    case kgMatome:
        return std::make_unique<TMatomeGroup>(Owner, Number);
    case kgRenzoku:
        return std::make_unique<TRenzokuGroup>(Owner, Number);
    case kgJunkotei:
        return std::make_unique<TJunkoteiGroup>(Owner, Number);
    case kgGaicyuKouho:
        return std::make_unique<TGaicyuKouhoGroup>(Owner, Number);
    default:
        return std::make_unique<TJunfudoGroup>(Owner, Number);
    }
}

TGroup* TGroupManager::GetGroup(int Index) const
{
    return Index >= 0 && Index < Count() ? FGroups[static_cast<size_t>(Index)].get() : nullptr;
}

TKoutei* TGroupManager::GetKouteis(int Index) const
{
    return Index >= 0 && Index < KouteiCount() ? FKouteiList[static_cast<size_t>(Index)] : nullptr;
}

void TGroupManager::Clear()
{
    FIndex.clear();
    FGroups.clear();
    FExecuting = false;
}

void TGroupManager::Reset()
{
    Clear();
    FKouteiList.clear();
}

void TGroupManager::Append(std::unique_ptr<TGroup> Group)
{
    // Only the first group with a number goes into the index. A later group with the same number
    // is still kept and is reachable through GetGroup but not through Search.
    if (!FIndex.contains(Group->GRSEQNO()))
        FIndex.insert(Group->GRSEQNO(), Group.get());
    FGroups.push_back(std::move(Group));
}

void TGroupManager::SetKeikaku(TKeikaku* Value)
{
    // Each writer first frees the previous build, but only the pointer it sets is written; the
    // other two keep their earlier values.
    Reset();
    FKeikaku = Value;
    if (!Value)
        return;
    for (const auto& part : Value->BuhinList)
        for (const auto& k : part->KouteiList)
            AddKoutei(k.get());
}

void TGroupManager::SetBuhin(TBuhin* Value)
{
    Reset();
    FBuhin = Value;
    if (!Value)
        return;
    for (const auto& k : Value->KouteiList)
        AddKoutei(k.get());
}

void TGroupManager::SetKoutei(TKoutei* Value)
{
    Reset();
    FKoutei = Value;
    if (!Value || !Value->Parent)
        return;
    FBuhin = Value->Parent;
    // A step whose GRSEQNO and JUNFUDOGRSEQNO are both 0 matches every other ungrouped step, but
    // AddKoutei then adds those steps to no group.
    for (const auto& k : FBuhin->KouteiList)
        if (k->GRSEQNO == Value->GRSEQNO || k->JUNFUDOGRSEQNO == Value->JUNFUDOGRSEQNO)
            AddKoutei(k.get());
}

void TGroupManager::AddKoutei(TKoutei* Koutei)
{
    // Finds or creates the group for the number and appends the step to it. The step also goes to
    // the manager's list once per group joined, so a step in both an inner group and an any-order
    // group appears twice.
    auto join = [this, Koutei](int Number, int Kind) {
        TGroup* g = Search(Number);
        if (!g) {
            std::unique_ptr<TGroup> created = CreateGroup(this, Kind, Number);
            g = created.get();
            Append(std::move(created));
        }
        g->Add(Koutei);
        FKouteiList.push_back(Koutei);
    };
    // The kind is the low byte of RenzokuKakou; kinds from 5 up build any-order groups through
    // CreateGroup's default.
    if (Koutei->GRSEQNO != 0)
        join(Koutei->GRSEQNO, Koutei->RenzokuKakou & 0xFF);
    if (Koutei->JUNFUDOGRSEQNO != 0)
        join(Koutei->JUNFUDOGRSEQNO, kgJunfudo);
}

TGroup* TGroupManager::Search(int SearchGRSEQNO) const
{
    // Number 0 means no group and never reaches the index.
    return SearchGRSEQNO == 0 ? nullptr : FIndex.value(SearchGRSEQNO, nullptr);
}

bool TGroupManager::Exists(int KoSeqNoSt, int KoSeqNoEd) const
{
    for (const auto& g : FGroups)
        if (g->KoSeqNoSt() == KoSeqNoSt && g->KoSeqNoEd() == KoSeqNoEd)
            return true;
    return false;
}

bool TGroupManager::Exists(int KoSeqNoSt, int KoSeqNoEd, TKouteiGroup SearchGroup) const
{
    if (KoSeqNoEd < KoSeqNoSt || !FBuhin)
        return false;
    const int first = std::max(KoSeqNoSt, 1);
    const int last = std::min(KoSeqNoEd, FBuhin->KouteiCount());
    // Steps are 1-based in the part; the range is clamped to 1..KouteiCount, so an inverted range
    // or an unset part gives false.
    for (int k = first; k <= last; ++k)
        if (FBuhin->KouteiList[static_cast<size_t>(k - 1)]->Groups().Contains(SearchGroup))
            return true;
    return false;
}

bool TGroupManager::Compare(const TBuhin* Buhin, int KoSeqNoSt, int KoSeqNoEd) const
{
    // With no groups there is nothing to match, which gives false; otherwise every group must
    // match the same range.
    if (FGroups.empty())
        return false;
    for (const auto& g : FGroups)
        if (!g->Compare(Buhin, KoSeqNoSt, KoSeqNoEd))
            return false;
    return true;
}

bool TGroupManager::CheckKoteiIns(TKoutei* Koutei, bool BeforeFlg)
{
    SetKoutei(Koutei);
    if (!Koutei)
        return true;
    // Rebuilds around the step, then requires the step to be the first member of each of its
    // groups for an insertion before it, or the last member for one after it. For example, the
    // middle step of a three-step group gives false either way.
    auto endsHere = [this, Koutei, BeforeFlg](int Number) {
        const TGroup* g = Search(Number);
        return g && (BeforeFlg ? g->FirstKoutei() : g->LastKoutei()) == Koutei;
    };
    if (Koutei->JUNFUDOGRSEQNO != 0 && !endsHere(Koutei->JUNFUDOGRSEQNO))
        return false;
    if (Koutei->GRSEQNO != 0 && !endsHere(Koutei->GRSEQNO))
        return false;
    return true;
}

void TGroupManager::GroupKetugouInitialize()
{
    // The plan takes priority; the part is used only when no plan is set.
    if (FKeikaku) {
        for (const auto& part : FKeikaku->BuhinList)
            for (const auto& k : part->KouteiList)
                k->ClearGroupKetugou();
    } else if (FBuhin) {
        for (const auto& k : FBuhin->KouteiList)
            k->ClearGroupKetugou();
    }
}

void TGroupManager::CalcSaisou(const TWaritukeFunc& PSaisouFunc, const TWaritukeFunc& PSaichiFunc)
{
    TExecutingScope executing(FExecuting);
    if (!PSaisouFunc)
        return;

    // Window pass: the any-order groups spread their window over the members
    // that start a unit inside them, and cross-part predecessors push them.
    for (const auto& g : FGroups) {
        if (g->Count() == 0)
            return;
        g->TempSaisouSt = 0;
        g->TempSaisouEd = 0;
        if (g->KouteiGroup() != kgJunfudo)
            continue;
        // The window runs from the first member's earliest start to the last member's earliest
        // end. Members that start an inner unit, that belong to a chain, or that have no inner
        // group take the whole window.
        const plat::TDateTime s = g->FirstKoutei()->SaisouSt;
        const plat::TDateTime e = g->LastKoutei()->SaisouEd;
        g->TempSaisouSt = s;
        g->TempSaisouEd = e;
        for (int i = 0; i < g->Count(); ++i) {
            TKoutei* m = g->GetKouteis(i);
            if (OnlyJunfudo(m) || m->GroupStart(1) || m->Groups().Contains(kgJunkotei)) {
                m->SaisouSt = s;
                m->SaisouEd = e;
            }
            // Group predecessors in another part push the start later. For example, with a window
            // of 10..20 and a cross-part predecessor ending at 12, SaisouSt becomes 12.
            for (const TKoutei* p : m->GroupKetugouBList())
                if (p->Parent != m->Parent && p->SaisouEd > m->SaisouSt)
                    m->SaisouSt = p->SaisouEd;
        }
    }

    // Placement pass over the groups of the other kinds.
    for (const auto& g : FGroups) {
        if (g->Count() == 0)
            return;
        if (g->KouteiGroup() == kgJunfudo)
            continue;
        // A batch is placed once through its first member, and every other member copies that
        // member's dates.
        if (g->KouteiGroup() == kgMatome) {
            TKoutei* first = g->FirstKoutei();
            PSaisouFunc(first, true);
            for (int i = 1; i < g->Count(); ++i) {
                g->GetKouteis(i)->SaisouSt = first->SaisouSt;
                g->GetKouteis(i)->SaisouEd = first->SaisouEd;
            }
        } else {
            for (int i = 0; i < g->Count(); ++i)
                PSaisouFunc(g->GetKouteis(i), true);
        }
        if (g->KouteiGroup() == kgJunkotei && PSaichiFunc) {
            // The chain's members are placed back from the end of their
            // any-order group's window; only the end they reach is kept.
            for (int i = g->Count() - 1; i >= 0; --i) {
                TKoutei* m = g->GetKouteis(i);
                if (const TGroup* outer = Search(m->JUNFUDOGRSEQNO)) {
                    // Members without an any-order group are not placed here.
                    SaveDates(m);
                    m->SaichiEd = outer->TempSaisouEd;
                    PSaichiFunc(m, true);
                }
            }
            // Each member keeps its saved start, takes as its earliest end the latest end the
            // routine reached, and gets back its saved latest dates.
            for (int i = g->Count() - 1; i >= 0; --i) {
                TKoutei* m = g->GetKouteis(i);
                m->SaisouSt = m->TempSaisouSt;
                m->SaisouEd = m->SaichiEd;
                m->SaichiSt = m->TempSaichiSt;
                m->SaichiEd = m->TempSaichiEd;
            }
        }
    }
}

void TGroupManager::CalcSaichi(const TWaritukeFunc& PSaisouFunc, const TWaritukeFunc& PSaichiFunc)
{
    TExecutingScope executing(FExecuting);
    if (!PSaichiFunc)
        return;

    for (const auto& g : FGroups) {
        if (g->Count() == 0)
            return;
        g->TempSaichiSt = 0;
        g->TempSaichiEd = 0;
        if (g->KouteiGroup() != kgJunfudo)
            continue;
        const plat::TDateTime s = g->FirstKoutei()->SaichiSt;
        const plat::TDateTime e = g->LastKoutei()->SaichiEd;
        g->TempSaichiSt = s;
        g->TempSaichiEd = e;
        // Runs back from the last member, mirroring the forward window pass, with the window taken
        // from the latest dates.
        for (int i = g->Count() - 1; i >= 0; --i) {
            TKoutei* m = g->GetKouteis(i);
            if (OnlyJunfudo(m) || m->GroupStart(1) || m->Groups().Contains(kgJunkotei)) {
                m->SaichiSt = s;
                m->SaichiEd = e;
            }
            // Group successors in another part pull the latest end earlier, to the successor's
            // latest start.
            for (const TKoutei* a : m->GroupKetugouAList())
                if (a->Parent != m->Parent && m->SaichiEd > a->SaichiSt)
                    m->SaichiEd = a->SaichiSt;
        }
    }

    for (const auto& g : FGroups) {
        if (g->Count() == 0)
            return;
        if (g->KouteiGroup() == kgJunfudo)
            continue;
        // A batch is placed once through its last member, and every other member copies that
        // member's latest dates.
        if (g->KouteiGroup() == kgMatome) {
            TKoutei* last = g->LastKoutei();
            PSaichiFunc(last, true);
            for (int i = g->Count() - 2; i >= 0; --i) {
                g->GetKouteis(i)->SaichiSt = last->SaichiSt;
                g->GetKouteis(i)->SaichiEd = last->SaichiEd;
            }
        } else {
            for (int i = g->Count() - 1; i >= 0; --i)
                PSaichiFunc(g->GetKouteis(i), true);
        }
        // Each chain member with an any-order group is placed forward from that group's latest
        // start. The second loop keeps the start it reached as SaichiSt and puts back the other
        // saved dates.
        if (g->KouteiGroup() == kgJunkotei && PSaisouFunc) {
            for (int i = 0; i < g->Count(); ++i) {
                TKoutei* m = g->GetKouteis(i);
                if (const TGroup* outer = Search(m->JUNFUDOGRSEQNO)) {
                    SaveDates(m);
                    m->SaisouSt = outer->TempSaichiSt;
                    PSaisouFunc(m, true);
                }
            }
            for (int i = 0; i < g->Count(); ++i) {
                TKoutei* m = g->GetKouteis(i);
                m->SaichiSt = m->SaisouSt;
                m->SaichiEd = m->TempSaichiEd;
                m->SaisouSt = m->TempSaisouSt;
                m->SaisouEd = m->TempSaisouEd;
            }
        }
    }
}

void TGroupManager::ObjectFreed(const TKeikaku* Keikaku, const TBuhin* Buhin, const TKoutei* Koutei)
{
    // With nothing built there is nothing that could point at the freed object.
    if (!FKeikaku && !FBuhin && !FKoutei)
        return;
    const TBuhin* kouteiPart = FKoutei ? FKoutei->Parent : nullptr;
    bool covered = false;
    // An object counts as covered when it is the built plan, part or step, or its parent or
    // grandparent. For example, freeing a part whose plan is the built plan empties the manager.
    if (Keikaku)
        covered = FKeikaku == Keikaku || (FBuhin && FBuhin->Parent == Keikaku) ||
                  (kouteiPart && kouteiPart->Parent == Keikaku);
    if (Buhin)
        covered = covered || FBuhin == Buhin || kouteiPart == Buhin || (FKeikaku && Buhin->Parent == FKeikaku);
    if (Koutei)
        covered = covered || FKoutei == Koutei || (FBuhin && Koutei->Parent == FBuhin) ||
                  (FKeikaku && Koutei->Parent && Koutei->Parent->Parent == FKeikaku);
    if (!covered)
        return;
    Reset();
    FKeikaku = nullptr;
    FBuhin = nullptr;
    FKoutei = nullptr;
}

// ---- Unit routines -----------------------------------------------------------------------

void SetGroupKetugou(TKeikaku* Keikaku)
{
    // Rebuilds the groups for the whole plan and clears every step's group links before deriving
    // them again. With no groups, the links stay empty.
    TGroupManager& manager = GroupManager();
    manager.SetKeikaku(Keikaku);
    manager.GroupKetugouInitialize();
    if (manager.Count() == 0 || !Keikaku)
        return;
    for (const auto& part : Keikaku->BuhinList) {
        for (const auto& owned : part->KouteiList) {
            TKoutei* k = owned.get();
            if (k->Groups().Empty())
                continue;
            // Plain links that cross parts are copied into the group links as they are; links
            // inside the part come only from the group routines below.
            for (TKoutei* s : k->KetugouAList)
                if (s->Parent != k->Parent)
                    k->AddGroupKetugouA(s);
            for (TKoutei* p : k->KetugouBList)
                if (p->Parent != k->Parent)
                    k->AddGroupKetugouB(p);
            // The innermost group is used: the inner group when the step has one, otherwise its
            // any-order group.
            TGroup* g = manager.Search(k->GRSEQNO != 0 ? k->GRSEQNO : k->JUNFUDOGRSEQNO);
            if (g) {
                g->KetugouBKoutei(k);
                g->KetugouAKoutei(k);
                g->KetugouOuterKoutei(k);
            }
        }
    }
}

void SetKouteiGroupNo(TBuhin* Buhin, int KoSeqNoSt, int KoSeqNoEd, int Number, TKouteiGroup Kind)
{
    if (!Buhin || KoSeqNoSt < 1 || KoSeqNoEd > Buhin->KouteiCount() || KoSeqNoSt > KoSeqNoEd || Number == 0)
        return;
    for (int k = KoSeqNoSt; k <= KoSeqNoEd; ++k) {
        TKoutei* step = Buhin->KouteiList[static_cast<size_t>(k - 1)].get();
        step->Changed = true;
        // RenzokuKakou takes Kind in both cases; only the number field written differs.
        step->RenzokuKakou = Kind;
        if (Kind == kgJunfudo)
            step->JUNFUDOGRSEQNO = Number;
        else
            step->GRSEQNO = Number;
    }
}

void DeleteKouteiGroup(TKoutei* Koutei, bool AllFlg)
{
    if (!Koutei)
        return;
    TGroupManager& manager = GroupManager();
    manager.SetKoutei(Koutei);
    do {
        // Deletes the innermost group first. For example, a step in inner group 4 and any-order
        // group 9 loses group 4, and with AllFlg the next round finds group 9.
        const int number = Koutei->GRSEQNO != 0 ? Koutei->GRSEQNO : Koutei->JUNFUDOGRSEQNO;
        if (number == 0)
            break;
        TGroup* g = manager.Search(number);
        if (!g)
            break;
        g->Delete();
        if (!AllFlg)
            break;
        // Delete changes only the steps' numbers, so the manager is rebuilt before the next round.
        // The loop ends when the step has no number left or no groups remain.
        manager.SetKoutei(Koutei);
    } while (manager.Count() > 0);
}
