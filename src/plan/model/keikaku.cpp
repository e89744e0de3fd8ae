/*
 * Holds one production plan: its header fields, the parts it owns in BuhinList (each with its
 * steps), a display list of raw part pointers, a root part for the part tree, the selection and
 * the edit mode. The constructor needs the plan data module and creates the root and both managers
 * before Clear runs, because Clear uses the manufacturing master manager. FreeAllParts first cuts
 * every cross-link (candidate registrations, step links, parent and child pointers) and only then
 * destroys the parts. Parts are made by NewBuhin and placed by BuhinAdd, BuhinInsB or BuhinInsA,
 * which keep each SeqNo equal to its 1-based position. The setters store the new state and then
 * fire the plan's events.
 */
#include "plan/model/keikaku.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

#include "common/helvin_dm.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"

TKeikaku::TKeikaku()
{
    // Raises before anything is built; the candidate manager below takes its query from damLQPDM.
    Datatype2_RequirePlanDataModule();
    // The root part becomes the parent of top-level parts when level management is on (NewBuhin
    // appends to its children).
    FLv0Buhin = std::make_unique<TBuhin>();
    FLv0Buhin->Parent = this;
    FSeizoDMstManager = std::make_unique<TSeizoDMstManager>(this);
    FGaicyuKouhoManager = std::make_unique<TGaicyuKouhoManager>(&damLQPDM->queGaicyuKouho);
    FActiveGrid = agBuhin;
    Clear();
    LockSEIZONO.clear();
    // Clear sets this colour to clPlanBlack through ClearHeader, so a new plan starts white only
    // because of this line.
    BuhinSagyoColor = clPlanWhite;
}

TKeikaku::~TKeikaku()
{
    // A read under way ends (its callback says so) before the plan goes.
    CancelReadData();
    FTwinReferrers.ReleaseAll();
    OnAfterKeikakuChanged = nullptr;
    OnAfterChangeEditMode = nullptr;
    OnBeforeChangeEditMode = nullptr;
    OnSelBuSeqNoChange = nullptr;
    OnSelKoSeqNoChange = nullptr;
    // The root's child list holds raw pointers to the parts, so the parts are freed while the root
    // still exists and FreeAllParts empties that list.
    FreeAllParts();
    FLv0Buhin.reset();
    // The plan is itself a target of its candidate data; unregistering leaves that data no pointer
    // to the destroyed plan.
    if (GaicyuKouhoData)
        GaicyuKouhoData->RemoveTarget(this);
    GaicyuKouhoData = nullptr;
    FGaicyuKouhoManager.reset();
    FSeizoDMstManager.reset();
}

void TKeikaku::GaicyuKouhoFreed(THVGaicyuKouhoData* AData)
{
    // Called when candidate data is freed; the pointer is dropped only when it is the one this
    // plan holds.
    if (GaicyuKouhoData == AData)
        GaicyuKouhoData = nullptr;
}

// ---- Clear ----------------------------------------------------------------------------------

void TKeikaku::ClearHeader()
{
    // Each loop resets one kind of field: the texts become empty, the dates 0 (no date), the
    // amounts and the whole numbers 0.
    for (QString* text :
         {&ReadSeizoNo, &SeizoNo, &KanagataCD, &KanagataNm1, &KanagataNm2, &Hinmei1, &Hinmei2, &TokuiCode,
          &TokuiName, &KataTantoCD, &KataTantoNM, &KISYUCD, &SeizoKbnNm, &JyuNo, &KyakuHinban, &BuSize, &Zuban,
          &Memo00, &Memo01, &Memo02, &Memo03, &Memo04, &LongMemo00, &UserCo1, &UserCo2, &UserCo3, &UserCo4,
          &UserCo5, &UserCo6, &Memo, &opt1, &opt2, &opt3, &opt4, &opt5, &OptionFile1, &OptionFile2, &OptionFile3,
          &KatabunruiCD, &Mno, &Bikou, &ImageNo, &S_Yuusen, &S_Hinmei1, &SYSTEMOPTION, &EIGYOTANTOCD, &EIGYONM,
          &SEKKEITANTOCD, &SEKKEINM, &SEIZOTANTOCD, &SEIZOTANTONM, &HINSYUCD, &HINSYUNM, &SEIKYUTOKUICD,
          &OYASEIZONO, &ImageFileName, &BuhinSagyoCD, &BuhinSagyoNM})
        text->clear();
    for (plat::TDateTime* date :
         {&Jucyu, &Syutuzu, &Cyakusyu, &KakouNouki, &EigyoNouki, &KanryoYmd, &KensyuYmd, &SaisouSt, &SaisouEd,
          &SaichiSt, &SaichiEd, &KeikakuSt, &KeikakuEd, &JissekiSt, &JissekiEd, &KOUTEIINPYMD, &SVKOUTEIINPYMD,
          &TRYYMD1, &TRYYMD2, &SYUKKAYMD, &OptDate1, &OptDate2, &OptDate3, &OptDate4, &OptDate5, &OptDate6})
        *date = 0;
    for (double* amount : {&SuuRyo, &ReadSuuryo, &MitumoriGaku, &UserNo1, &UserNo2, &UserNo3, &UserNo4, &UserNo5,
                           &UserNo6, &JyuKin, &NounyuKin, &Mkansetuhi, &Mgenka, &Mkanrihi, &Msonota, &Msougenka,
                           &Mrieki, &Mkin, &Yokansetuhi, &Yogenka, &Yokanrihi, &Yosonota, &Yosougenka, &Yorieki,
                           &Yokingaku})
        *amount = 0;
    for (int* number :
         {&SeizoKbn, &SeizoKaisuu, &JYHSEQNO, &Busuu, &CyokuKanKbn, &FLastNoB, &MitumoriH, &Nyuryokukbn1,
          &Nyuryokukbn2, &Nyuryokukbn3, &OptNum1, &OptNum2, &OptNum3, &ZangyoLevel, &VESKO_kbn, &JH, &MaedanJ, &YujinJ, &MujinJ, &AtodanJ, &DenKyokuCount, &JiguCount,
          &SynaiBuhinCount, &GaicyuCount, &Koubaicount, &SyanaiStBuhin, &KanryoFlg, &SPAREFLG, &KYUSYUTSUKBN})
        *number = 0;
    KousuK = YuujinK = MujinK = DandoriK = 0;
    data = nullptr;
    // The priority and the manufacturing colour come from the setup rather than from 0.
    const THVSetUp& setup = HVSetUp();
    Yuusendo = setup.Yuusen;
    SeizoColor = setup.SeizoColor;
    BuhinSagyoColor = clPlanBlack;
    Coef = 100;
}

void TKeikaku::FreeAllParts()
{
    // One pass over the objects: the candidates lose every part and step of
    // the plan at once, and no step unlinks itself from neighbours that die
    // with it.
    if (TGroupManager* manager = GroupManagerIfAny())
        manager->ObjectFreed(this, nullptr, nullptr);
    QSet<IGaicyuKouhoTarget*> targets;
    QSet<THVGaicyuKouhoData*> candidates;
    // Only non-null candidates are noted, so each candidate is told once, with the whole set of
    // targets, rather than once per part or step.
    auto note = [&](IGaicyuKouhoTarget* target, THVGaicyuKouhoData* candidate) {
        if (candidate) {
            targets.insert(target);
            candidates.insert(candidate);
        }
    };
    for (const auto& b : BuhinList) {
        note(b.get(), b->GaicyuKouhoData);
        b->GaicyuKouhoData = nullptr;
        for (const auto& k : b->KouteiList) {
            note(k.get(), k->GaicyuKouhoData);
            note(k.get(), k->GaicyuKouhoDataGR);
            note(k.get(), k->GaicyuKouhoData_J);
            k->GaicyuKouhoData = k->GaicyuKouhoDataGR = k->GaicyuKouhoData_J = nullptr;
            k->KetugouAList.clear();
            k->KetugouBList.clear();
            k->ClearGroupKetugou();
        }
        b->FParentBuhin = nullptr;
        b->ChildBuhinList.clear();
    }
    for (THVGaicyuKouhoData* candidate : candidates)
        candidate->RemoveTargets(targets);

    // FFreeingAll is true only while the parts are destroyed.
    FFreeingAll = true;
    for (auto& b : BuhinList)
        b.reset();
    FFreeingAll = false;
    FGroupKetugouUsed = false;
    // The vector now holds only null pointers; it is emptied and its memory released.
    BuhinList.clear();
    BuhinList.shrink_to_fit();
    DispBuhinList.clear();
    if (FLv0Buhin)
        FLv0Buhin->ChildBuhinList.clear();
}

void TKeikaku::Clear()
{
    // The two setters fire the selection events, while the range fields are reset directly,
    // without events.
    SetSelBuSeqNo(0);
    FSelBuStSeqNo = 0;
    FSelBuEdSeqNo = 0;
    SetSelKoSeqNo(0);
    FSelKoStSeqNo = 0;
    FSelKoEdSeqNo = 0;

    ClearHeader();

    // Runs after ClearHeader and before the plan's own candidate registration is dropped, the same
    // order the destructor keeps.
    FreeAllParts();
    if (GaicyuKouhoData)
        GaicyuKouhoData->RemoveTarget(this);
    GaicyuKouhoData = nullptr;
    BuseqTypeSet = TBuseqTypeSet();
    FSeizoDMstManager->Clear();
    FIsForcedComplete = false;
    ImageFile = QImage();
    FProcessDictionary.clear();
    FKouteiColsHeld = false;
    FKouteiColsStale = false;
}

void TKeikaku::Invalidate()
{
    if (UpdateEvent)
        UpdateEvent(this);
}

// ---- Parts ------------------------------------------------------------------------------------

TBuhin* TKeikaku::GetBuhin(int Index) const
{
    // Positions are 1-based: with 3 parts, Index 3 reads BuhinList[2], and 0 or 4 raise
    // EListError.
    if (Index < 1 || Index > BuhinCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return BuhinList[static_cast<size_t>(Index - 1)].get();
}

TKoutei* TKeikaku::GetKoutei(int BNo, int KNo) const
{
    return GetBuhin(BNo)->GetKoutei(KNo);
}

TKoutei* TKeikaku::StepAt(int BNo, int KNo) const
{
    // Same ranges as GetKoutei, but a bad part or step number answers nullptr instead of raising.
    if (BNo < 1 || BNo > BuhinCount())
        return nullptr;
    const TBuhin* b = BuhinList[static_cast<size_t>(BNo - 1)].get();
    if (KNo < 1 || KNo > b->KouteiCount())
        return nullptr;
    return b->KouteiList[static_cast<size_t>(KNo - 1)].get();
}

TBuhin* TKeikaku::GetDispBuhin(int Index) const
{
    if (Index < 1 || Index > DispBuhinCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return DispBuhinList.at(Index - 1);
}

TBuhin* TKeikaku::GetBuhin_Buban(const QString& BUBAN, const QList<TBuhin*>* List) const
{
    // An empty part number never matches, even a part whose Bangou is empty.
    if (BUBAN.isEmpty())
        return nullptr;
    // When a list is given, only that list is searched and BuhinList is not.
    if (List) {
        for (TBuhin* b : *List)
            if (b->Bangou == BUBAN)
                return b;
        return nullptr;
    }
    for (const auto& b : BuhinList)
        if (b->Bangou == BUBAN)
            return b.get();
    return nullptr;
}

int TKeikaku::IndexOfBuhin(const TBuhin* Buhin) const
{
    if (!Buhin)
        return 0;
    // SeqNo is tried first as a hint; when it is stale (a part moved but not yet renumbered) a
    // linear scan follows. The answer is 0 for nullptr or for a part not in the plan.
    const int seq = Buhin->SeqNo;
    if (seq >= 1 && seq <= BuhinCount() && BuhinList[static_cast<size_t>(seq - 1)].get() == Buhin)
        return seq;
    for (size_t i = 0; i < BuhinList.size(); ++i)
        if (BuhinList[i].get() == Buhin)
            return static_cast<int>(i) + 1;
    return 0;
}

std::unique_ptr<TBuhin> TKeikaku::NewBuhin(bool SetSaveSeqNo)
{
    auto b = std::make_unique<TBuhin>();
    b->Changed = true;
    // The position after the last part; the inserting callers renumber afterwards. The caller owns
    // the result and must place it in BuhinList.
    b->SeqNo = BuhinCount() + 1;
    b->Parent = this;
    const THVSetUp& setup = HVSetUp();
    if (setup.BuhinLevelKanri) {
        // Appended to the root: a new part has the highest position.
        b->FParentBuhin = FLv0Buhin.get();
        FLv0Buhin->ChildBuhinList.append(b.get());
    }
    b->Yuusendo = setup.Yuusen;
    if (SetSaveSeqNo)
        b->SaveSeqNo = b->SeqNo;
    // With user code 3 the part takes the plan's SeizoKbn as its work code, and the plan's work
    // name and colour.
    if (setup.GetUserCode(3)) {
        b->SetSagyoCode(QString::number(SeizoKbn));
        b->SetSagyoName(BuhinSagyoNM);
        b->SetSagyoColor(BuhinSagyoColor);
    }
    return b;
}

void TKeikaku::RenumberParts(int FromIndex)
{
    // A FromIndex below 1 counts as 1. For example, FromIndex 3 on 5 parts sets SeqNo 3, 4 and 5
    // on the elements at indices 2 to 4.
    for (size_t i = static_cast<size_t>(std::max(FromIndex, 1) - 1); i < BuhinList.size(); ++i)
        BuhinList[i]->SeqNo = static_cast<int>(i) + 1;
}

TBuhin* TKeikaku::BuhinAdd()
{
    std::unique_ptr<TBuhin> owned = NewBuhin();
    TBuhin* b = owned.get();
    BuhinList.push_back(std::move(owned));
    // Only BuhinAdd puts the part in the display list and reports acAdd; the two insert routines
    // do neither.
    DispBuhinList.append(b);
    if (OnAction)
        OnAction(QCoreApplication::instance(), b, nullptr, acAdd);
    return b;
}

TBuhin* TKeikaku::BuhinInsB(int Index)
{
    std::unique_ptr<TBuhin> owned = NewBuhin();
    TBuhin* b = owned.get();
    // Index is clamped to 1..count+1: with 4 parts, Index 9 becomes 5 and appends the part.
    const int at = std::clamp(Index, 1, BuhinCount() + 1);
    BuhinList.insert(BuhinList.begin() + (at - 1), std::move(owned));
    RenumberParts(at);
    // Under level management the new part goes under the part before it when that part shows its
    // children, otherwise under that part's parent. At position 1 the part stays under the root,
    // where NewBuhin put it.
    if (HVSetUp().BuhinLevelKanri && at > 1) {
        TBuhin* before = BuhinList[static_cast<size_t>(at - 2)].get();
        TBuhin* parent = (before->ChildBuhinCount() > 0 && before->ChildDispFlg) ? before : before->ParentBuhin();
        b->SetParentBuhin(parent);
    }
    return b;
}

TBuhin* TKeikaku::BuhinInsA(int Index)
{
    std::unique_ptr<TBuhin> owned = NewBuhin(false);
    TBuhin* b = owned.get();
    // Inserts after position Index, clamped to 0..count. With 4 parts, Index 2 puts the new part
    // at position 3 and renumbers from there; Index 0 puts it first. SaveSeqNo stays unset.
    const int after = std::clamp(Index, 0, BuhinCount());
    BuhinList.insert(BuhinList.begin() + after, std::move(owned));
    RenumberParts(after + 1);
    return b;
}

TBuhin* TKeikaku::GetSelectBuhins(int Index) const
{
    // Index is 0-based among the selected parts only; seen grows only for selected parts because
    // && short-circuits. The answer is nullptr when fewer parts are selected.
    int seen = 0;
    for (const auto& b : BuhinList)
        if (b->Selected && seen++ == Index)
            return b.get();
    return nullptr;
}

// ---- Modes, change and selection ------------------------------------------------------------

void TKeikaku::SetEditMode(TEditMode Value)
{
    const TEditMode previous = FEditMode;
    if (OnBeforeChangeEditMode)
        OnBeforeChangeEditMode(this, previous, Value);
    // From emJiseki or emView the mode never changes: any requested value is replaced by the
    // current mode.
    if (previous == emJiseki || previous == emView)
        Value = previous;
    FEditMode = Value;
    // The lock is released only once the final mode is known: a handler that
    // keeps the order in edit keeps its lock too.
    if (Value != emEdit && (previous == emEdit || FLockHeld))
        UnlockData();
    // Leaving every mode (emNone) resets the save tag id of the central data module.
    if (Value == emNone && HelvinDM)
        HelvinDM->SetSaveTagID(0);
    if (OnAfterChangeEditMode)
        OnAfterChangeEditMode(this, previous, Value);
}

void TKeikaku::SetChanged(bool Value)
{
    const bool previous = FChanged;
    if (Value) {
        // Invalidate fires only when the flag goes from false to true. Clearing the flag also
        // clears Changed on every part and step, while setting it touches only the plan.
        if (!FChanged)
            Invalidate();
        FChanged = true;
    } else {
        FChanged = false;
        for (const auto& b : BuhinList) {
            b->Changed = false;
            for (const auto& k : b->KouteiList)
                k->Changed = false;
        }
    }
    if (OnAfterKeikakuChanged) {
        // The handler receives a copy, so a change it makes to newValue is not applied.
        bool newValue = Value;
        OnAfterKeikakuChanged(this, previous, newValue);
    }
}

void TKeikaku::SetSelBuSeqNo(int Value)
{
    // The event fires on every set, even when the value is the same, with a null sender.
    FSelBuSeqNo = Value;
    if (OnSelBuSeqNoChange)
        OnSelBuSeqNoChange(nullptr);
}

void TKeikaku::SetSelKoSeqNo(int Value)
{
    FSelKoSeqNo = Value;
    if (OnSelKoSeqNoChange)
        OnSelKoSeqNoChange(nullptr);
}

void TKeikaku::SetActiveGrid(TActiveGrid Value)
{
    FActiveGrid = Value;
    if (OnChangeActiveGrid)
        OnChangeActiveGrid(this);
}

bool TKeikaku::IsForcedComplete() const
{
    // True only when the forced flag is set and no part has steps; a plan with no parts and the
    // flag set counts as complete.
    return FIsForcedComplete &&
           std::none_of(BuhinList.begin(), BuhinList.end(), [](const auto& b) { return b->KouteiCount() > 0; });
}
