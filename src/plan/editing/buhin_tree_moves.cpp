// Editing operations on the selection: clearing fields of the selected
// parts and their steps, ordering the selection ranges, shifting the
// selected steps, moving the selected parts up, down and between levels of
// the part tree.

#include <algorithm>
#include <utility>

#include "plan/model/keikaku.h"
#include "util/hv_setup.h"

namespace {

// Edits the plan's selection. The field-clearing entry point walks the selected parts and clears
// the chosen fields on each part and then on its steps. When the setup guard is on, it skips steps
// that hold purchase-order data. SelectCheck fills in and orders the selection bounds. KoteiRight
// and KoteiLeft shift a single-linked run of selected steps by one place through repeated
// KoteiMoveA calls, and move the selection with it. BuhinUp, BuhinDown and BuhinLvUpDown reorder
// parts. Under level management they swap siblings or change parents in the part tree and then
// call SetSEQNOwithParentChild; otherwise they use flat BuhinMove calls.
void ClearPartFields(TBuhin* B, const TClearFieldSet& Set)
{
    if (Set.Contains(cleBuCyakuNokiYmd)) {
        B->Cyakusyu = 0;
        B->Nouki = 0;
    }
    if (Set.Contains(cleBuImage))
        B->Image.clear();
    if (Set.Contains(cleBuExcelFile))
        B->EXCELFILE.clear();
    if (Set.Contains(cleSagyoCD)) {
        B->SetSagyoCode(QString());
        B->SetSagyoName(QString());
        B->SetSagyoColor(clPlanWhite);
    }
    if (Set.Contains(cleFuryoCD)) {
        B->FURYOCD.clear();
        B->FURYONM.clear();
        B->FURYOCOLOR = clPlanWhite;
    }
    B->Changed = true;
}

// Clears the step fields named in Set. The step is always marked changed, even when Set names none
// of its fields; ClearPartFields does the same for the part.
void ClearStepFields(TKoutei* K, const TClearFieldSet& Set)
{
    if (Set.Contains(cleSagyoCD)) {
        K->SagyoCode.clear();
        K->SagyoName.clear();
        K->SagyoColor = clPlanWhite;
    }
    if (Set.Contains(cleFuryoCD)) {
        K->FuryoCode.clear();
        K->FuryoName.clear();
        K->FuryoColor = clPlanWhite;
    }
    if (Set.Contains(cleWakuYmd)) {
        K->WakuSt = 0;
        K->WakuEd = 0;
    }
    // Dates are cleared only for steps with WaritukeKotei 1. The flag goes to 0, every plan and
    // machine date goes to 0, and a JoutaiKubun of 1 falls back to 0. Other steps keep their
    // dates.
    if ((Set.Contains(cleWarikoYmd) || Set.Contains(cleHacyuNyukaYmd)) && K->WaritukeKotei == 1) {
        K->WaritukeKotei = 0;
        K->KeikakuSt = K->KeikakuMd = K->KeikakuEd = 0;
        K->kkikaiSt = K->kkikaiKakoEd = K->kKikaiEd = K->kAtodanSt = 0;
        if (K->JoutaiKubun == 1)
            K->JoutaiKubun = 0;
    }
    if (Set.Contains(cleTantoMst)) {
        K->SetTantoFukaGr(QString());
        K->SetTantoCode(QString());
        K->TANTOFuKANM.clear();
        K->TantoName.clear();
    }
    if (Set.Contains(cleKikaiMst)) {
        K->SetKikaiFukaGr(QString());
        K->SetKikaiCode(QString());
        K->KIKAIFUKANM.clear();
        K->KikaiName.clear();
    }
    if (Set.Contains(cleSiireMst)) {
        K->SetSiCode(QString());
        K->SetSiWARICD(QString());
        K->SiName.clear();
        K->SiWARINM.clear();
    }
    if (Set.Contains(cleJiguMst)) {
        K->SetJiguwariGRCD(QString());
        K->SetJiguCD(QString());
        K->JiguwariGRNM.clear();
        K->JiguNm.clear();
    }
    if (Set.Contains(cleKoOptFile1))
        K->OptionFile1.clear();
    if (Set.Contains(cleKoOptFile2))
        K->OptionFile2.clear();
    if (Set.Contains(cleKeiH)) {
        // Zeroes all ten hour fields through pointers. It then zeroes the hour total through
        // SetKousuK, followed by the saved hours and the outsourcing hours.
        for (int* f : {&K->KEIMAEDANH, &K->KEIYUJINH, &K->KEIMUJINH, &K->KEIATODANH, &K->KEINAKADANH,
                       &K->KEIKOMAEDANH, &K->KEIKOYUJINH, &K->KEIKOMUJINH, &K->KEIKOATODANH, &K->KEIKONAKADANH})
            *f = 0;
        K->SetKousuK(0);
        K->SAVEMAEDANH = K->SAVEYUJINH = K->SAVEMUJINH = K->SAVEATODANH = 0;
        K->GAICYUH = K->SAVEGAICYUH = 0;
    }
    if (Set.Contains(cleKeiNissu))
        K->NissuK = 0;
    if (Set.Contains(cleNextInterval)) {
        K->KankakuD = 0;
        K->KankakuT = 0;
    }
    if (Set.Contains(cleBlockD))
        K->BlockNisuu = 0;
    K->Changed = true;
}

// True when every step from Top to Low (SeqNo, inclusive) has at most one successor and at most
// one predecessor. A run with a branch is not shifted. Callers check that Top..Low lies inside the
// part before calling.
bool SingleLinked(const TBuhin* Part, int Top, int Low)
{
    for (int c = Top; c <= Low; ++c) {
        const TKoutei* k = Part->GetKoutei(c);
        if (k->KetugouACount() > 1 || k->KetugouBCount() > 1)
            return false;
    }
    return true;
}

// Walks up the ParentBuhin chain. BuhinLvUpDown uses it so that only the topmost selected part of
// each branch is moved.
bool HasSelectedAncestor(const TBuhin* Part)
{
    for (const TBuhin* p = Part->ParentBuhin(); p; p = p->ParentBuhin())
        if (p->Selected)
            return true;
    return false;
}

} // namespace

void TKeikaku::SelectBuhinKouteiInfoClear(const TClearFieldSet& ClearFieldSet)
{
    // Read once before the loop. When it is set, steps whose HState() is 0 or more are skipped,
    // while their part's own fields are still cleared.
    const bool guard = HVSetUp().EditDeleteNG_ExistsHacyuData;
    for (const auto& b : BuhinList) {
        if (!b->Selected)
            continue;
        ClearPartFields(b.get(), ClearFieldSet);
        for (const auto& k : b->KouteiList) {
            // Steps with purchase-order data stay as they are.
            if (guard && k->HState() >= 0)
                continue;
            ClearStepFields(k.get(), ClearFieldSet);
        }
    }
}

// An end of 0 means a single-item selection and takes the start value; each pair is then ordered.
// For example, parts St 5 and Ed 0 become 5..5, and steps St 7 and Ed 3 become 3..7.
void TKeikaku::SelectCheck()
{
    if (FSelBuEdSeqNo == 0)
        FSelBuEdSeqNo = FSelBuStSeqNo;
    if (FSelKoEdSeqNo == 0)
        FSelKoEdSeqNo = FSelKoStSeqNo;
    if (FSelBuStSeqNo > FSelBuEdSeqNo)
        std::swap(FSelBuStSeqNo, FSelBuEdSeqNo);
    if (FSelKoStSeqNo > FSelKoEdSeqNo)
        std::swap(FSelKoStSeqNo, FSelKoEdSeqNo);
}

// Shifts the selected run Top..Low of the current part one place right, with To = Low + 1. Nothing
// happens when the part is out of range, when the run already ends at the last step, or when the
// run branches. For example, Top 3 and Low 5 give To 6: KoteiMoveA is called three times with
// (3,5,6), and the selection becomes 4..6.
void TKeikaku::KoteiRight()
{
    if (FSelBuStSeqNo > FSelBuEdSeqNo)
        std::swap(FSelBuStSeqNo, FSelBuEdSeqNo);
    if (SelBuSeqNo() < 1 || SelBuSeqNo() > BuhinCount())
        return;
    TBuhin* part = GetBuhin(SelBuSeqNo());
    const int top = SelKoStSeqNo(), low = SelKoEdSeqNo();
    const int to = low + 1;
    if (to == 0 || to > part->KouteiCount() || top < 1 || top > low || !SingleLinked(part, top, low))
        return;
    for (int i = 0; i < low - top + 1; ++i)
        KoteiMoveA(SelBuSeqNo(), top, low, to);
    SetSelKoSeqNo(to + top - low);
    FSelKoStSeqNo = to + top - low;
    FSelKoEdSeqNo = to;
    KouteiColCalc2();
    SetChanged(true);
}

// Shifts the run one place left so that it starts at V = Top - 1. The source and target advance
// together on each call. For example, Top 4 and Low 6 call KoteiMoveA with (4,6,3), (5,6,4) and
// (6,6,5), and the selection becomes 3..5.
void TKeikaku::KoteiLeft()
{
    if (FSelBuStSeqNo > FSelBuEdSeqNo)
        std::swap(FSelBuStSeqNo, FSelBuEdSeqNo);
    if (SelBuSeqNo() < 1 || SelBuSeqNo() > BuhinCount())
        return;
    TBuhin* part = GetBuhin(SelBuSeqNo());
    const int top = SelKoStSeqNo(), low = SelKoEdSeqNo();
    const int v = top - 1;
    const int n = part->KouteiCount();
    if (top <= 1 || v > n || low > n || top > low || !SingleLinked(part, top, low))
        return;
    // If the step after the run has more than one predecessor, nothing moves.
    if (low < n && part->GetKoutei(low + 1)->KetugouBCount() > 1)
        return;
    for (int c = 0; c <= low - top; ++c)
        KoteiMoveA(SelBuSeqNo(), top + c, low, v + c);
    SetSelKoSeqNo(v);
    FSelKoEdSeqNo = v + low - top;
    FSelKoStSeqNo = v;
    KouteiColCalc2();
    SetChanged(true);
}

// Moves each selected part one place up and returns whether any part moved. The walk stops at once
// when the first list entry is selected. Under level management, a part swaps with its previous
// sibling under the same parent. The swap is skipped when the part is the first child or when that
// sibling is also selected.
bool TKeikaku::BuhinUp()
{
    bool moved = false;
    if (HVSetUp().BuhinLevelKanri) {
        TBuhin* current = nullptr;
        TBuhin* last = nullptr;
        for (size_t i = 0; i < BuhinList.size(); ++i) {
            TBuhin* b = BuhinList[i].get();
            if (b->SeqNo == SelBuSeqNo())
                current = b;
            if (!b->Selected)
                continue;
            if (i == 0)
                break;
            TBuhin* parent = b->ParentBuhin();
            if (!parent)
                continue;
            QList<TBuhin*>& siblings = parent->ChildBuhinList;
            const qsizetype at = siblings.indexOf(b);
            if (at <= 0 || siblings.at(at - 1)->Selected)
                continue;
            // Exchanged in the child list itself: the parent writer would
            // sort it back by position.
            siblings.swapItemsAt(at - 1, at);
            last = b;
            moved = true;
        }
        // SeqNo is rebuilt from the tree only after all swaps. For that reason, current and last
        // are held as pointers, and the selection is read back from them.
        SetSEQNOwithParentChild();
        if (last) {
            FSelBuStSeqNo = last->SeqNo;
            FSelBuEdSeqNo = last->SeqNo;
        }
        if (current)
            SetSelBuSeqNo(current->SeqNo);
    } else {
        // Without level management, each selected part trades places with the one above through
        // BuhinMove. The walk goes downward from part 1, so a contiguous selected block moves up
        // together, and the selection ends on the last part moved.
        for (int i = 1; i <= BuhinCount(); ++i) {
            if (!GetBuhin(i)->Selected)
                continue;
            if (i == 1)
                break;
            BuhinMove(i, i - 1);
            FSelBuStSeqNo = i - 1;
            FSelBuEdSeqNo = i - 1;
            moved = true;
        }
        // Kept as it was: the current part moves up even when nothing moved.
        if (SelBuSeqNo() > 1)
            SetSelBuSeqNo(SelBuSeqNo() - 1);
    }
    KouteiColCalc2();
    SetChanged(true);
    return moved;
}

// Mirrors BuhinUp. The walk starts at the end of the list, so lower selected parts make room
// first, and it stops when the last entry is selected.
bool TKeikaku::BuhinDown()
{
    bool moved = false;
    if (HVSetUp().BuhinLevelKanri) {
        TBuhin* current = nullptr;
        TBuhin* last = nullptr;
        for (size_t i = BuhinList.size(); i-- > 0;) {
            TBuhin* b = BuhinList[i].get();
            if (b->SeqNo == SelBuSeqNo())
                current = b;
            if (!b->Selected)
                continue;
            if (i + 1 == BuhinList.size())
                break;
            TBuhin* parent = b->ParentBuhin();
            if (!parent)
                continue;
            QList<TBuhin*>& siblings = parent->ChildBuhinList;
            const qsizetype at = siblings.indexOf(b);
            if (at < 0 || at + 1 >= siblings.size() || siblings.at(at + 1)->Selected)
                continue;
            siblings.swapItemsAt(at, at + 1);
            last = b;
            moved = true;
        }
        SetSEQNOwithParentChild();
        if (last) {
            FSelBuStSeqNo = last->SeqNo;
            FSelBuEdSeqNo = last->SeqNo;
        }
        if (current)
            SetSelBuSeqNo(current->SeqNo);
    } else {
        for (int i = BuhinCount(); i >= 1; --i) {
            if (!GetBuhin(i)->Selected)
                continue;
            if (i == BuhinCount())
                break;
            BuhinMove(i, i + 1);
            FSelBuStSeqNo = i + 1;
            FSelBuEdSeqNo = i + 1;
            moved = true;
        }
        // As in BuhinUp, the current part moves down even when nothing moved.
        if (SelBuSeqNo() < BuhinCount())
            SetSelBuSeqNo(SelBuSeqNo() + 1);
    }
    KouteiColCalc2();
    SetChanged(true);
    return moved;
}

// Raises (true) or lowers (false) each selected part by one level. Part 1 is skipped, as are parts
// under a selected ancestor. Raising reattaches a part to its grandparent, but not when its parent
// is the root part or when Level() is 1 or less. Lowering reattaches a part under its previous
// sibling, so a first child stays where it is. Fewer than two parts do nothing, and SeqNo is
// rebuilt from the tree afterwards.
void TKeikaku::BuhinLvUpDown(bool wLvUpFlg)
{
    if (BuhinCount() < 2)
        return;
    TBuhin* root = Lv0Buhin();
    for (int i = 2; i <= BuhinCount(); ++i) {
        TBuhin* b = GetBuhin(i);
        if (!b->Selected || HasSelectedAncestor(b))
            continue;
        TBuhin* parent = b->ParentBuhin();
        // A part without parent would leave the tree either way.
        if (!parent)
            continue;
        if (wLvUpFlg) {
            // A part under the root has nowhere to go up to.
            TBuhin* grandparent = parent->ParentBuhin();
            if (parent == root || !grandparent || b->Level() <= 1)
                continue;
            b->SetParentBuhin(grandparent);
        } else {
            const qsizetype at = parent->ChildBuhinList.indexOf(b);
            if (at <= 0)
                continue;
            b->SetParentBuhin(parent->ChildBuhinList.at(at - 1));
        }
    }
    SetSEQNOwithParentChild();
    SetChanged(true);
}
