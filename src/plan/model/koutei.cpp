/*
 * Implements the lifetime, property writers and list operations of a process step and its work
 * sub-operations. A step's destructor detaches it from everything that points at it: its part's
 * list, its neighbours' precedence lists, other steps' group-level lists, the group manager and
 * its outsourcing candidates. Sub-operations live in the step's SaGyoKList, and each one removes
 * itself from that list when deleted. So freeing one by raw pointer is the only teardown path, for
 * single deletes and for the step's own cleanup alike. KetugouAList and KetugouBList are kept
 * mutual by LinkTo, UnlinkFrom and the destructor.
 */
#include "plan/model/koutei.h"

#include <algorithm>

#include "component/hv_dataset.h"
#include "component/hv_query.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"
#include "util/orvel_fields.h"

namespace {

// Releases Item from an owning list without destroying it (the caller is its
// destructor); nothing when it is not there.
template <class T>
void ReleaseFrom(std::vector<std::unique_ptr<T>>& List, const T* Item)
{
    // Matched by pointer identity, so only the exact object is found.
    const auto it = std::find_if(List.begin(), List.end(), [Item](const auto& p) { return p.get() == Item; });
    if (it != List.end()) {
        (void)it->release();
        List.erase(it);
    }
}

} // namespace

// ---- TSagyoKotei -------------------------------------------------------------------------

TSagyoKotei::~TSagyoKotei()
{
    // Clears every twin pointer naming this sub-operation before it goes.
    FTwinReferrers.ReleaseAll();
    if (Parent && Parent->SaGyoKList)
        ReleaseFrom(*Parent->SaGyoKList, this);
}

int TSagyoKotei::KNo() const
{
    // 0 for a sub-operation with no step.
    return Parent ? Parent->SeqNo : 0;
}

QString TSagyoKotei::SeizoNO() const
{
    // An empty string comes back when there is no step or the step has no plan.
    const TKeikaku* plan = Parent ? Parent->ParentKeikaku() : nullptr;
    return plan ? plan->SeizoNo : QString();
}

QString TSagyoKotei::OldSeizoNO() const
{
    // Read through the twin in the other copy; empty when there is no twin.
    return Data ? Data->SeizoNO() : QString();
}

// ---- TKoutei: life -----------------------------------------------------------------------

TKoutei::TKoutei()
{
    // Raises before damLQPDM is read below when the plan data module does not exist.
    Datatype2_RequirePlanDataModule();
    const THVSetUp& setup = HVSetUp();
    // The intervals are copied at creation; later setup changes do not reach existing steps.
    KankakuD = setup.KankakuD;
    KankakuT = setup.KankakuT;
    // Without this list SagyoKAdd returns nullptr and GetSKoutei raises for every index.
    if (damLQPDM->UseSagyoKotei())
        SaGyoKList = std::make_unique<std::vector<std::unique_ptr<TSagyoKotei>>>();
}

TKoutei::~TKoutei()
{
    FTwinReferrers.ReleaseAll();
    if (Parent) {
        // Released from the part's list first so the part's owner does not delete the step again.
        ReleaseFrom(Parent->KouteiList, this);
        if (Parent->Parent)
            Parent->Parent->ProcessDictionaryForget(this);
    }

    // Every occurrence in every neighbour's list; the lists are taken out
    // first because a self-link makes a neighbour's list our own.
    const TLinkList<TKoutei> successors = std::move(KetugouAList);
    // Moving both lists out leaves the loops iterating stable copies even when removeAll edits
    // this step's own lists through a self-link.
    const TLinkList<TKoutei> predecessors = std::move(KetugouBList);
    for (TKoutei* s : successors)
        s->KetugouBList.removeAll(this);
    for (TKoutei* p : predecessors)
        p->KetugouAList.removeAll(this);
    // The group-level lists are not mutual: any step of the plan (of the
    // part without a plan) may list this one. A plan freeing all its parts
    // has emptied them already.
    const TKeikaku* plan = Parent ? Parent->Parent : nullptr;
    // The scan is skipped when the plan is freeing all parts or never used group links. A part
    // without a plan is always scanned. Example: FFreeingAll true gives no scan.
    if (Parent && !(plan && (plan->FFreeingAll || !plan->FGroupKetugouUsed))) {
        auto forget = [this](const TBuhin* part) {
            for (const auto& k : part->KouteiList)
                k->ForgetGroupKetugou(this);
        };
        if (Parent->Parent) {
            for (const auto& part : Parent->Parent->BuhinList)
                forget(part.get());
        } else {
            forget(Parent);
        }
    }
    // Empties this step's own group-level lists after others have forgotten it.
    ClearGroupKetugou();
    if (TGroupManager* manager = GroupManagerIfAny())
        manager->ObjectFreed(nullptr, nullptr, this);

    // Candidates drop this step from their targets, so a later freed candidate does not call back
    // into a dead step.
    DetachGaicyuKouho();

    // Each delete shrinks the list through ~TSagyoKotei, which is what ends this loop; taking the
    // back keeps each erase at the end.
    if (SaGyoKList) {
        // Each sub-operation leaves the list as it is freed; last first.
        while (!SaGyoKList->empty())
            delete SaGyoKList->back().get();
    }
}

void TKoutei::GaicyuKouhoFreed(THVGaicyuKouhoData* AData)
{
    // Each of the three slots is checked on its own, since one candidate may fill several.
    if (GaicyuKouhoData == AData)
        GaicyuKouhoData = nullptr;
    if (GaicyuKouhoDataGR == AData)
        GaicyuKouhoDataGR = nullptr;
    if (GaicyuKouhoData_J == AData)
        GaicyuKouhoData_J = nullptr;
}

void TKoutei::DetachGaicyuKouho()
{
    for (THVGaicyuKouhoData* d : {GaicyuKouhoData, GaicyuKouhoDataGR, GaicyuKouhoData_J})
        if (d)
            d->RemoveTarget(this);
    // Nulled after the loop, so a candidate listed in two slots is still visited for each.
    GaicyuKouhoData = GaicyuKouhoDataGR = GaicyuKouhoData_J = nullptr;
}

// ---- TKoutei: writers ------------------------------------------------------------------------

void TKoutei::SetKikaiFukaGr(const QString& Value)
{
    // Cut to 6 characters. Emptying the code also clears its name, so a name never outlives its
    // code.
    FKikaiFukaGr = Datatype2_CopyMaxLen(Value, 6);
    if (FKikaiFukaGr.isEmpty())
        KIKAIFUKANM.clear();
}

void TKoutei::SetTantoFukaGr(const QString& Value)
{
    FTantoFukaGr = Datatype2_CopyMaxLen(Value, 6);
    if (FTantoFukaGr.isEmpty())
        TANTOFuKANM.clear();
}

void TKoutei::SetKikaiCode(const QString& Value)
{
    FKikaiCode = Datatype2_CopyMaxLen(Value, 6);
    if (FKikaiCode.isEmpty())
        KikaiName.clear();
}

void TKoutei::SetTantoCode(const QString& Value)
{
    FTantoCode = Datatype2_CopyMaxLen(Value, 10);
    if (FTantoCode.isEmpty())
        TantoName.clear();
}

void TKoutei::SetJiguwariGRCD(const QString& Value)
{
    // The cut length comes from the field's defined maximum, not a fixed count.
    FJiguwariGRCD = Datatype2_CopyMaxLen(Value, gloOrvelLib_GetMaxLength(QStringLiteral("JIGUWARIGR")));
    if (FJiguwariGRCD.isEmpty())
        JiguwariGRNM.clear();
}

void TKoutei::SetJiguCD(const QString& Value)
{
    FJiguCD = Datatype2_CopyMaxLen(Value, gloOrvelLib_GetMaxLength(QStringLiteral("JIGUCD")));
    if (FJiguCD.isEmpty())
        JiguNm.clear();
}

void TKoutei::SetSiCode(const QString& Value)
{
    FSiCode = Datatype2_CopyMaxLen(Value, 8);
    if (FSiCode.isEmpty())
        SiName.clear();
}

void TKoutei::SetSiWARICD(const QString& Value)
{
    FSiWariCD = Datatype2_CopyMaxLen(Value, 8);
    if (FSiWariCD.isEmpty())
        SiWARINM.clear();
}

void TKoutei::SetKouteiCode(const QString& Value)
{
    const THVSetUp& setup = HVSetUp();
    // Only a change from a non-empty code counts. The first assignment onto an empty code leaves
    // FKoteiCDChanged as it was.
    if (!FKouteiCode.isEmpty() && FKouteiCode != Value) {
        FKoteiCDChanged = true;
        if (!setup.GetUserCode(13) && JoutaiKubun == 1)
            JoutaiKubun = 0;
    }
    // Department mode: the process's department from the process master.
    // A query that fails raises here, before the code is stored.
    if (setup.GetUserCode(84) && !Value.isEmpty() && Value != FKouteiCode && damLQPDM) {
        THVQuery& q = damLQPDM->queKOUTEIKMST;
        q.Close();
        q.ParamByName(QStringLiteral("KEIKOTEICD"))->SetAsString(Value);
        q.Open();
        // When the master has no row, FBumonCD keeps its previous value.
        if (!q.Eof()) {
            if (THVReqField* f = q.FindField(QStringLiteral("BUMONCD")))
                FBumonCD = f->AsString();
            // Business fields are filled only when the object really is a TKouteiUser85.
            if (auto* user85 = dynamic_cast<TKouteiUser85*>(this)) {
                if (THVReqField* f = q.FindField(QStringLiteral("BIZCD")))
                    user85->FBizCD = f->AsString();
                if (THVReqField* f = q.FindField(QStringLiteral("BIZNM")))
                    user85->FBizNM = f->AsString();
            }
        }
        q.Close();
    }
    // Stored last, so a raising query leaves the old code.
    FKouteiCode = Value;
}

void TKoutei::SetWaritukeKbn(TWaritukeKbn Value)
{
    FWaritukeKbn = Value;
    // Example: switching to wkSiireGaicyu sets TANTOGAEKBN to 0, and it stays 0 until WaritukeKbn
    // returns to wkTujyo.
    if (Value != wkTujyo)
        FTANTOGAEKBN = 0;
}

void TKoutei::SetTANTOGAEKBN(int Value)
{
    FTANTOGAEKBN = FWaritukeKbn == wkTujyo ? Value : 0;
}

qint64 TKoutei::KousuK() const
{
    // Summed in 64 bits: ten 32-bit minute counts can pass 2^31, and the
    // 8-digit check must see the true total.
    return qint64(KEIMAEDANH) + KEIMUJINH + KEIYUJINH + KEIATODANH + KEINAKADANH + KEIKOMAEDANH + KEIKOMUJINH +
           KEIKOYUJINH + KEIKOATODANH + KEIKONAKADANH;
}

void TKoutei::SetKousuK(qint64 Value)
{
    // Any non-zero value returns without change; a sum cannot be spread back over its parts.
    if (Value != 0)
        return;
    KEIMAEDANH = KEIMUJINH = KEIYUJINH = KEIATODANH = KEINAKADANH = 0;
    KEIKOMAEDANH = KEIKOMUJINH = KEIKOYUJINH = KEIKOATODANH = KEIKONAKADANH = 0;
}

qint64 TKoutei::KousuJ() const
{
    // Summed in 64 bits like KousuK.
    return qint64(MaedanJ) + YuujinJ + MujinJ + AtodanJ;
}

void TKoutei::SetKousuJ(qint64 Value)
{
    if (Value == 0)
        MaedanJ = YuujinJ = MujinJ = AtodanJ = 0;
}

qint64 TKoutei::JCYOUKAH() const
{
    return qint64(JCYOUKAMAEDANH) + JCYOUKAYUJINH + JCYOUKAMUJINH + JCYOUKAATODANH;
}

// ---- TKoutei: read-only properties ------------------------------------------------------

int TKoutei::HState() const
{
    const TKouteiHacyu& h = *Hacyu;
    // Ladder: -1 with no order number, 0 once ordered, 1 or 2 for the receipt kind, 3 or 4 for the
    // inspection kind, which wins. Example: HNYUKAKBN 2 and HKENSYUKBN 1 give 3.
    int state = h.HHACYUNO.isEmpty() ? -1 : 0;
    if (h.HNYUKAKBN == 1 || h.HNYUKAKBN == 2)
        state = h.HNYUKAKBN;
    if (h.HKENSYUKBN == 1 || h.HKENSYUKBN == 2)
        state = h.HKENSYUKBN + 2;
    return state;
}

int TKoutei::BUSEQNO() const
{
    return Parent ? Parent->SeqNo : 0;
}

TKeikaku* TKoutei::ParentKeikaku() const
{
    return Parent ? Parent->Parent : nullptr;
}

int TKoutei::CalcSetSuu() const
{
    // 0 means one set. Otherwise the value is capped at the part's quantity: SETSUU 10 with
    // CalcSuryo 4 gives 4.
    if (SETSUU == 0)
        return 1;
    if (!Parent)
        return SETSUU;
    return static_cast<int>(std::min<std::int64_t>(SETSUU, Parent->CalcSuryo()));
}

int TKoutei::CalcTadaiMax() const
{
    if (TADAIMAX == 0)
        return 1;
    if (!Parent)
        return TADAIMAX;
    return static_cast<int>(std::min<std::int64_t>(TADAIMAX, Parent->CalcSuryo()));
}

// ---- TKoutei: operations ---------------------------------------------------------------------

void TKoutei::NewKMSEQNO(int Value)
{
    if (Parent) {
        // The part's counter advances and gives the step number; without a part FKoteiNo stays as
        // it was.
        ++Parent->FLastNoK;
        FKoteiNo = Parent->FLastNoK;
    }
    FKMSEQNO = Value;
    FAddFlg = true;
}

namespace {

TKoutei* At(const TLinkList<TKoutei>& List, int Index)
{
    // Takes a 1-based index, so index 0 raises as well as size+1.
    if (Index < 1 || Index > List.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return List.at(Index - 1);
}

} // namespace

TKoutei* TKoutei::GetKetugouA(int Index) const
{
    return At(KetugouAList, Index);
}

TKoutei* TKoutei::GetKetugouB(int Index) const
{
    return At(KetugouBList, Index);
}

TSagyoKotei* TKoutei::SagyoKAdd()
{
    if (!SaGyoKList)
        return nullptr;
    auto sub = std::make_unique<TSagyoKotei>(this);
    // SeqNo is the 1-based position at the end of the list.
    sub->SeqNo = static_cast<int>(SaGyoKList->size()) + 1;
    SaGyoKList->push_back(std::move(sub));
    return SaGyoKList->back().get();
}

TSagyoKotei* TKoutei::GetSKoutei(int Index) const
{
    if (!SaGyoKList || Index < 1 || Index > static_cast<int>(SaGyoKList->size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return (*SaGyoKList)[static_cast<size_t>(Index - 1)].get();
}

void TKoutei::SKoteiDel(int Index)
{
    TSagyoKotei* sub = GetSKoutei(Index);
    // The twin is flagged deleted before this sub-operation is freed.
    if (sub->Data)
        sub->Data->Deleteflg = true;
    delete sub;
    // Renumbering starts at the freed position: deleting 2 of 4 turns the old 3 and 4 into 2 and
    // 3.
    for (size_t i = static_cast<size_t>(Index - 1); i < SaGyoKList->size(); ++i)
        (*SaGyoKList)[i]->SeqNo = static_cast<int>(i) + 1;
}

bool TKoutei::KousuCheck() const
{
    // Example: 99,999,999 passes and 100,000,000 fails.
    return KousuK() < 100000000;
}

bool TKoutei::IsOutSourcing() const
{
    // Outsourced when Torikbn is 1 to 3, the allocation is purchase outsourcing, or a supplier
    // code is set.
    return (Torikbn >= 1 && Torikbn <= 3) || FWaritukeKbn == wkSiireGaicyu || !FSiCode.isEmpty();
}

bool TKoutei::CanDeploy() const
{
    return CAMMAKEFLG && !DEPLOYKOTEIPTNCD.isEmpty() && (JoutaiKubun == 0 || JoutaiKubun == 1) &&
           (!HVSetUp().LQPBUCD || !DEPLOYBUCD.isEmpty());
}

bool TKoutei::ExdMaeKoteiCopyFlg() const
{
    // True only when this step became purchase outsourcing while its twin was not. The previous
    // step in the part must also be purchase outsourcing, with opt3 set and not completed. The
    // bound check keeps GetKoutei within the part.
    if (!Data || Data->WaritukeKbn() == wkSiireGaicyu || FWaritukeKbn != wkSiireGaicyu || SeqNo <= 1 || !Parent ||
        SeqNo - 1 > Parent->KouteiCount())
        return false;
    const TKoutei* previous = Parent->GetKoutei(SeqNo - 1);
    return previous->WaritukeKbn() == wkSiireGaicyu && !previous->opt3.isEmpty() && previous->Kanryoflg == 0;
}

void TKoutei::Import(THVDataSet* ADataSet)
{
    // APPROVFLG is read only under UserCode78; otherwise FApprovFlg is untouched.
    if (ADataSet && HVSetUp().GetUserCode(78))
        FApprovFlg = ADataSet->FieldByName(QStringLiteral("APPROVFLG"))->AsInteger() > 0;
}

void TKoutei::LinkTo(TKoutei* To)
{
    // Duplicates are allowed here; UnlinkFrom removes them all together.
    KetugouAList.append(To);
    To->KetugouBList.append(this);
}

void TKoutei::UnlinkFrom(TKoutei* To)
{
    KetugouAList.removeAll(To);
    To->KetugouBList.removeAll(this);
}

bool TKoutei::Precedes(const TKoutei* To) const
{
    // The cast only meets contains' parameter type; nothing is modified.
    return KetugouAList.contains(const_cast<TKoutei*>(To));
}
