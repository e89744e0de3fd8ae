// The step insertions and deletion of a part: they hand the links over to
// the new step or bridge the chain, and keep SeqNo equal to the position.

#include "plan/model/buhin.h"

#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"

// Creates, inserts and deletes the steps of a part. Every new step comes from NewKoutei, which
// picks the step class and fills defaults from the part. The insert methods then move a
// neighbouring step's links onto the new step, place it in KouteiList and call Renumber, so each
// SeqNo equals its 1-based position. KouteiDel unlinks a step on both sides, bridges its last
// same-part predecessor to its last same-part successor, flags its stored data as deleted and
// frees it. Every method but KouteiAdd ends by setting PRINTOUTFLG to 0.
std::unique_ptr<TKoutei> TBuhin::CreateKouteiObject()
{
    if (HVSetUp().GetUserCode(85))
        return std::make_unique<TKouteiUser85>();
    return std::make_unique<TKoutei>();
}

// Fills a fresh step from its part. The order quantity always comes from Suryo. The work code,
// name and colour are copied only when Kotei_SagyoCD_BToK is 0 and the step has no work code yet.
// The defect code, name and colour are copied only when the step has none. With Lookup and user
// code 22, opt1 is fetched through the parent; KouteiInsF passes false and so skips that call.
void TBuhin::NewKouteiDefaults(TKoutei* K, bool Lookup) const
{
    const THVSetUp& setup = HVSetUp();
    if (setup.GetUserCode(12))
        K->OptionFile1 = EXCELFILE;
    K->HacyuSuu = Suryo;
    if (setup.Kotei_SagyoCD_BToK == 0 && K->SagyoCode.isEmpty()) {
        K->SagyoCode = FSagyoCode;
        K->SagyoName = FSagyoName;
        K->SagyoColor = FSagyoColor;
    }
    if (K->FuryoCode.isEmpty()) {
        K->FuryoCode = FURYOCD;
        K->FuryoName = FURYONM;
        K->FuryoColor = FURYOCOLOR;
        if (Lookup && setup.GetUserCode(22) && Parent)
            K->opt1 = Parent->GetSeisakuBumonCD(Parent->opt1, Parent->Memo00, FURYOCD);
    }
}

std::unique_ptr<TKoutei> TBuhin::NewKoutei(bool Lookup) const
{
    std::unique_ptr<TKoutei> k = CreateKouteiObject();
    // const_cast lets the new step point back at this part even though NewKoutei is const.
    k->Parent = const_cast<TBuhin*>(this);
    NewKouteiDefaults(k.get(), Lookup);
    return k;
}

// Rewrites SeqNo from 1-based position FromIndex to the end. For example, FromIndex 3 on five
// steps sets the entries at indexes 2..4 to 3, 4 and 5. A FromIndex below 1 is raised to 1, so the
// whole list is renumbered.
void TBuhin::Renumber(int FromIndex)
{
    for (size_t i = static_cast<size_t>(std::max(FromIndex, 1) - 1); i < KouteiList.size(); ++i)
        KouteiList[i]->SeqNo = static_cast<int>(i) + 1;
}

namespace {

// Replaces the first occurrence of From by To in List.
void ReplaceFirst(TLinkList<TKoutei>& List, TKoutei* From, TKoutei* To)
{
    // Only the first match changes, so a duplicate entry of From stays as it is.
    const qsizetype at = List.indexOf(From);
    if (at >= 0)
        List[at] = To;
}

} // namespace

TKoutei* TBuhin::KouteiAdd()
{
    std::unique_ptr<TKoutei> k = NewKoutei(true);
    // KouteiAdd only appends: it makes no links and does not renumber.
    k->SeqNo = KouteiCount() + 1;
    k->ReadFlg = true;
    KouteiList.push_back(std::move(k));
    return KouteiList.back().get();
}

// Inserts a new step before step Index, handing S's incoming links to it and linking it to S. An
// Index outside 1..KouteiCount returns nullptr, so an empty part takes no insertion here. For
// example, with chain 1-2-3 and Index 2, the result is 1 links to N and N links to 2. N sits at
// position 2, and Renumber(2) turns the old 2 and 3 into 3 and 4.
TKoutei* TBuhin::KouteiInsB(int Index)
{
    if (Index < 1 || Index > KouteiCount())
        return nullptr;
    TKoutei* s = KouteiList[static_cast<size_t>(Index - 1)].get();
    std::unique_ptr<TKoutei> owned = NewKoutei(true);
    TKoutei* n = owned.get();
    n->Changed = true;
    n->Col = s->Col;
    // The new step takes every predecessor of S, cross-part ones included.
    for (TKoutei* p : s->KetugouBList) {
        ReplaceFirst(p->KetugouAList, s, n);
        n->KetugouBList.append(p);
    }
    // Emptied only after the loop has handed every entry to N, so S is reached afterwards only
    // through N.
    s->KetugouBList.clear();
    n->LinkTo(s);
    // Inserted at Index - 1, so N takes S's old place and S moves one place down.
    KouteiList.insert(KouteiList.begin() + (Index - 1), std::move(owned));
    Renumber(Index);
    n->KouteiColCalc();
    PRINTOUTFLG = 0;
    return n;
}

// Inserts a new step after step Index. The new step takes over S's outgoing links, and S then
// links to it. It lands at position Index + 1, and renumbering starts there, so S and the steps
// before it keep their numbers.
TKoutei* TBuhin::KouteiInsA(int Index)
{
    if (Index < 1 || Index > KouteiCount())
        return nullptr;
    TKoutei* s = KouteiList[static_cast<size_t>(Index - 1)].get();
    std::unique_ptr<TKoutei> owned = NewKoutei(true);
    TKoutei* n = owned.get();
    n->Changed = true;
    // The new step takes every successor of S, cross-part ones included.
    for (TKoutei* q : s->KetugouAList) {
        ReplaceFirst(q->KetugouBList, s, n);
        n->KetugouAList.append(q);
    }
    s->KetugouAList.clear();
    s->LinkTo(n);
    KouteiList.insert(KouteiList.begin() + Index, std::move(owned));
    Renumber(Index + 1);
    // The new step's column waits for the plan-wide column pass.
    s->KouteiColCalc();
    PRINTOUTFLG = 0;
    return n;
}

// Puts a new step at the front and links it to the old first step. It takes over no predecessors,
// and its defaults skip the parent lookup.
TKoutei* TBuhin::KouteiInsF()
{
    std::unique_ptr<TKoutei> owned = NewKoutei(false);
    TKoutei* n = owned.get();
    n->Changed = true;
    if (!KouteiList.empty())
        n->LinkTo(KouteiList.front().get());
    KouteiList.insert(KouteiList.begin(), std::move(owned));
    Renumber(1);
    n->Col = 1;
    n->KouteiColCalc();
    PRINTOUTFLG = 0;
    return n;
}

// Appends a new step one column right of the last step and links that step to it. No renumbering
// is needed, because its SeqNo is already the count plus one. On an empty part it becomes step 1
// in column 1.
TKoutei* TBuhin::KouteiInsL()
{
    std::unique_ptr<TKoutei> owned = NewKoutei(true);
    TKoutei* n = owned.get();
    n->SeqNo = KouteiCount() + 1;
    n->Col = 1;
    if (!KouteiList.empty()) {
        TKoutei* last = KouteiList.back().get();
        n->Col = last->Col + 1;
        last->LinkTo(n);
        last->KouteiColCalc();
    }
    KouteiList.push_back(std::move(owned));
    PRINTOUTFLG = 0;
    return n;
}

void TBuhin::KouteiDel(int Index)
{
    // An Index out of range does nothing.
    if (Index < 1 || Index > KouteiCount())
        return;
    TKoutei* s = KouteiList[static_cast<size_t>(Index - 1)].get();

    // Drop every link of S, remembering its last same-part neighbours.
    TKoutei* p = nullptr;
    for (TKoutei* pred : s->KetugouBList) {
        pred->KetugouAList.removeAll(s);
        // pred != s skips a self-link. When there are several same-part predecessors, the last one
        // in the list wins; the same holds for successors.
        if (pred->Parent == this && pred != s)
            p = pred;
    }
    s->KetugouBList.clear();
    TKoutei* q = nullptr;
    for (TKoutei* succ : s->KetugouAList) {
        succ->KetugouBList.removeAll(s);
        if (succ->Parent == this && succ != s)
            q = succ;
    }
    s->KetugouAList.clear();
    // Bridge the chain, unless P already precedes Q: a second link would be
    // sent twice by the save.
    if (p && q && !p->Precedes(q))
        p->LinkTo(q);

    // Sub-operations are touched only when damLQPDM exists and reports UseSagyoKotei.
    const bool subOperations = damLQPDM && damLQPDM->UseSagyoKotei();
    if (subOperations && s->SaGyoKList)
        while (!s->SaGyoKList->empty())
            delete s->SaGyoKList->back().get();
    // The stored record is flagged with Deleteflg rather than removed, together with its
    // sub-operation records when those are in use.
    if (s->Data) {
        s->Data->Deleteflg = true;
        if (subOperations && s->Data->SaGyoKList)
            for (const auto& sub : *s->Data->SaGyoKList)
                sub->Deleteflg = true;
    }

    // The owner is moved out before the erase, so the step is destroyed only after it has left
    // KouteiList.
    std::unique_ptr<TKoutei> freed = std::move(KouteiList[static_cast<size_t>(Index - 1)]);
    KouteiList.erase(KouteiList.begin() + (Index - 1));
    freed.reset();
    Renumber(Index);
    if (Parent)
        Parent->KouteiColCalc2();
    PRINTOUTFLG = 0;
}
