/*
 * Implements a part's life cycle and the queries over its steps. The constructor takes the default
 * quantity and, when user setting 12 is on, the default work code from the setup. The destructor
 * undoes each link to the part in turn: twin pointers, group manager, the plan's owning and
 * display lists, the part tree, then its steps and its candidate. The work code, name and colour
 * writers push a changed value down to every step when setting 12 is on.
 */
#include "plan/model/buhin.h"

#include <algorithm>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "util/hv_setup.h"
#include "util/orvel_identity.h"
#include "util/orvel_numbers.h"

TBuhin::TBuhin()
{
    const THVSetUp& setup = HVSetUp();
    Suryo = setup.Kotei_Parts_DefSuryo;
    // Written to the field directly: a new part has no steps yet that could receive the value.
    if (setup.GetUserCode(12))
        FSagyoCode = setup.DefaultSagyoCD;
}

TBuhin::~TBuhin()
{
    // Cleared first, so no twin in the other copy of the plan keeps pointing at this part.
    FTwinReferrers.ReleaseAll();
    if (TGroupManager* manager = GroupManagerIfAny())
        manager->ObjectFreed(nullptr, this, nullptr);
    // While the plan frees all its parts it tears down its own lists, so the part neither searches
    // nor edits them.
    if (Parent && !Parent->FFreeingAll) {
        const auto it = std::find_if(Parent->BuhinList.begin(), Parent->BuhinList.end(),
                                     [this](const auto& p) { return p.get() == this; });
        if (it != Parent->BuhinList.end()) {
            (void)it->release();
            Parent->BuhinList.erase(it);
            Parent->DispBuhinList.removeOne(this);
        }
        // No part keeps a pointer to a freed one: leave the parent's child
        // list, and the children lose their parent.
        if (FParentBuhin)
            FParentBuhin->ChildBuhinList.removeAll(this);
        for (TBuhin* child : ChildBuhinList)
            if (child->FParentBuhin == this)
                child->FParentBuhin = nullptr;
    }

    // The steps leave a list that is no longer ours, so none of them
    // searches it.
    std::vector<std::unique_ptr<TKoutei>> steps = std::move(KouteiList);
    // A moved-from vector is only guaranteed to be valid, not empty; clear makes it empty.
    KouteiList.clear();
    // The steps are destroyed here, before the candidate is detached.
    steps.clear();

    DetachGaicyuKouho();
}

void TBuhin::GaicyuKouhoFreed(THVGaicyuKouhoData* AData)
{
    // A notice about some other candidate leaves the held pointer as it is.
    if (GaicyuKouhoData == AData)
        GaicyuKouhoData = nullptr;
}

void TBuhin::DetachGaicyuKouho()
{
    // Deregisters from the candidate so it no longer notifies this part; the pointer is cleared in
    // either case.
    if (GaicyuKouhoData)
        GaicyuKouhoData->RemoveTarget(this);
    GaicyuKouhoData = nullptr;
}

// ---- Properties ----------------------------------------------------------------------------

void TBuhin::SetSagyoCode(const QString& Value)
{
    // An unchanged value skips the loop, so steps that hold their own work code keep it.
    if (HVSetUp().GetUserCode(12) && Value != FSagyoCode)
        for (const auto& k : KouteiList)
            k->SagyoCode = Value;
    FSagyoCode = Value;
}

void TBuhin::SetSagyoName(const QString& Value)
{
    if (HVSetUp().GetUserCode(12) && Value != FSagyoName)
        for (const auto& k : KouteiList)
            k->SagyoName = Value;
    FSagyoName = Value;
}

void TBuhin::SetSagyoColor(TPlanColor Value)
{
    if (HVSetUp().GetUserCode(12) && Value != FSagyoColor)
        for (const auto& k : KouteiList)
            k->SagyoColor = Value;
    FSagyoColor = Value;
}

void TBuhin::SetTantoCD(const QString& Value)
{
    FTantoCD = gloOrvelLib_FormatTantoCD(Value);
    QString name, message;
    bool error = false;
    // Only the name is kept from the check; its message and error flag are not read here.
    THelvinDM::ErrorCheckTanto(FTantoCD, name, message, error);
    FTantoNM = name;
}

std::int64_t TBuhin::Suryo_Int() const
{
    return gloOrvelLib_TruncEps(Suryo);
}

std::int64_t TBuhin::LotSuryo_Int() const
{
    return gloOrvelLib_TruncEps(LOTSURYO);
}

std::int64_t TBuhin::CalcSuryo() const
{
    const std::int64_t n = Suryo_Int();
    // A zero quantity counts as one, e.g. Suryo 0 gives 1 and Suryo 3 gives 3.
    return n == 0 ? 1 : n;
}

plat::TDateTime TBuhin::SaichiEd() const
{
    // Starting from 0, a part without steps yields 0.
    plat::TDateTime latest = 0;
    for (const auto& k : KouteiList)
        latest = std::max(latest, k->SaichiEd);
    return latest;
}

void TBuhin::NewNo()
{
    if (!Parent)
        return;
    // Increment first, then take the value: with FLastNoB at 7 the part gets number 8. Without a
    // plan the number stays unchanged.
    ++Parent->FLastNoB;
    FBuNo = Parent->FLastNoB;
}

// ---- Steps: lookups ----------------------------------------------------------------------------

TKoutei* TBuhin::GetKoutei(int Index) const
{
    if (Index < 1 || Index > KouteiCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    // Position 1 maps to KouteiList[0].
    return KouteiList[static_cast<size_t>(Index - 1)].get();
}

int TBuhin::SelectedKouteiCount() const
{
    return static_cast<int>(std::count_if(KouteiList.begin(), KouteiList.end(),
                                          [](const auto& k) { return k->Selected; }));
}

TKoutei* TBuhin::GetSelectKouteis(int Index) const
{
    int seen = 0;
    for (const auto& k : KouteiList)
        if (k->Selected && seen++ == Index)
            return k.get();
    return nullptr;
}

void TBuhin::AllSelectCancel()
{
    // The plan's selected step sequence numbers are reset along with the steps' flags.
    if (Parent) {
        Parent->SetSelKoSeqNo(0);
        Parent->SetSelKoStSeqNo(0);
        Parent->SetSelKoEdSeqNo(0);
    }
    for (const auto& k : KouteiList)
        k->Selected = false;
}

bool TBuhin::HitKeiKoteiCD(const QString& KeiKoteiCD) const
{
    // An empty filter matches every part; otherwise any step whose code contains the text is a
    // match.
    if (KeiKoteiCD.isEmpty())
        return true;
    return std::any_of(KouteiList.begin(), KouteiList.end(),
                       [&](const auto& k) { return k->KouteiCode().contains(KeiKoteiCD); });
}

bool TBuhin::CliticalBuhin() const
{
    return std::any_of(KouteiList.begin(), KouteiList.end(), [](const auto& k) { return k->CliticalPath; });
}

bool TBuhin::GK_EBuhinKetugo() const
{
    for (const auto& k : KouteiList)
        for (const TKoutei* p : k->KetugouBList)
            if (p->Parent && p->Parent != this && p->Parent->DenKyoku)
                return true;
    return false;
}

int TBuhin::DispIndex() const
{
    // The position is 1-based; the result is 0 without a plan, and also when the part is missing
    // from the display list (indexOf gives -1).
    return Parent ? static_cast<int>(Parent->DispBuhinList.indexOf(const_cast<TBuhin*>(this))) + 1 : 0;
}
