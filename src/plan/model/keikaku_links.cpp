// Links between steps, the process dictionary, the header lock and the
// small header lookups of the plan.

#include "plan/model/keikaku.h"

#include <QSet>

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"

// Links exactly as given: no group edges are sought and no columns are recomputed.
void TKeikaku::OnReadKetugouAdd(int FromBNo, int FromKNo, int ToBNo, int ToKNo)
{
    GetKoutei(FromBNo, FromKNo)->LinkTo(GetKoutei(ToBNo, ToKNo));
}

void TKeikaku::KetugouAdd(int FromBNo, int FromKNo, int ToBNo, int ToKNo)
{
    TKoutei* const givenFrom = GetKoutei(FromBNo, FromKNo);
    TKoutei* const givenTo = GetKoutei(ToBNo, ToKNo);
    TKoutei* from = givenFrom;
    TKoutei* to = givenTo;
    const bool userCode03 = HVSetUp().GetUserCode(3);
    TGroupManager& manager = GroupManager();

    // A link leaves a group from its last step and enters it at its first;
    // sites with work sub-operations link nothing into a group's middle.
    if (from->RenzokuKakou != 0) {
        manager.SetKoutei(from);
        // If from lies in a group but is not its last step, user code 3 links nothing; otherwise
        // the link starts from the group's last step.
        if (const TGroup* g = manager.Search(from->GRSEQNO); g && g->LastKoutei() != from) {
            if (userCode03)
                return;
            from = g->LastKoutei();
        }
    }
    // With user code 3, a consecutive target reached from a part with BWWariFlg 1 keeps its given
    // step.
    const bool consecutiveKept = userCode03 && to->RenzokuKakou == kgRenzoku && from->Parent &&
                                 from->Parent->BWWariFlg == 1;
    if (to->RenzokuKakou != 0 && !consecutiveKept) {
        manager.SetKoutei(to);
        if (const TGroup* g = manager.Search(to->GRSEQNO); g && g->FirstKoutei() != to) {
            if (userCode03)
                return;
            to = g->FirstKoutei();
        }
    }
    // Complete steps of one group keep the link as given.
    if (givenFrom->GRSEQNO != 0 && givenFrom->GRSEQNO == givenTo->GRSEQNO && givenFrom->Kanryoflg == 1 &&
        givenTo->Kanryoflg == 1) {
        from = givenFrom;
        to = givenTo;
    }
    // Unlike KetugouDel, no column recomputation follows here.
    from->LinkTo(to);
}

// Columns are recomputed even when a number names no step and nothing is unlinked.
void TKeikaku::KetugouDel(int FromBNo, int FromKNo, int ToBNo, int ToKNo)
{
    TKoutei* from = StepAt(FromBNo, FromKNo);
    TKoutei* to = StepAt(ToBNo, ToKNo);
    if (from && to) {
        // Removing a link inside a group dissolves the groups of both ends.
        const bool shareGroup = (from->GRSEQNO != 0 && from->GRSEQNO == to->GRSEQNO) ||
                                (from->JUNFUDOGRSEQNO != 0 && from->JUNFUDOGRSEQNO == to->JUNFUDOGRSEQNO);
        // Both groups are dissolved only when the ends share a part, both belong to groups, and
        // they share GRSEQNO or JUNFUDOGRSEQNO.
        if (from->Parent == to->Parent && !from->Groups().Empty() && !to->Groups().Empty() && shareGroup) {
            DeleteKouteiGroup(from, true);
            DeleteKouteiGroup(to, true);
        }
        from->UnlinkFrom(to);
    }
    KouteiColCalc2();
}

bool TKeikaku::KetugouCheck(int FromBNo, int FromKNo, int ToBNo, int ToKNo) const
{
    const TKoutei* from = StepAt(FromBNo, FromKNo);
    const TKoutei* to = StepAt(ToBNo, ToKNo);
    // A number out of range gives false.
    return from && to && from->Precedes(to);
}

// True when any step of part ToBNo from ToKNo on (at least 1) has a successor whose FKoteiNo
// equals FromKNo; only the step number is compared, so a successor in any part matches, and
// FromBNo is unused.
bool TKeikaku::GroupCheck(int FromBNo, int FromKNo, int ToBNo, int ToKNo) const
{
    (void)FromBNo;
    if (ToBNo < 1 || ToBNo > BuhinCount())
        return false;
    const TBuhin* part = BuhinList[static_cast<size_t>(ToBNo - 1)].get();
    for (int k = std::max(ToKNo, 1); k <= part->KouteiCount(); ++k)
        for (const TKoutei* s : part->KouteiList[static_cast<size_t>(k - 1)]->KetugouAList)
            if (s->FKoteiNo == FromKNo)
                return true;
    return false;
}

// BUNM is set only when a part is found; an index out of range returns 0 with BUNM untouched.
int TKeikaku::GetOYADENBNO(int Index, QString& BUNM) const
{
    // Electrode parts lead to the part of their last step's first
    // successor; a part met twice ends the walk with 0.
    QSet<int> seen;
    int index = Index;
    while (index >= 1 && index <= BuhinCount() && !seen.contains(index)) {
        seen.insert(index);
        const TBuhin* b = BuhinList[static_cast<size_t>(index - 1)].get();
        if (!b->DenKyoku) {
            BUNM = b->BuhinName;
            return index;
        }
        if (b->KouteiList.empty() || b->KouteiList.back()->KetugouAList.isEmpty())
            return 0;
        // An index from IndexOfBuhin outside 1..BuhinCount ends the loop with 0.
        index = IndexOfBuhin(b->KouteiList.back()->KetugouAList.first()->Parent);
    }
    return 0;
}

namespace {

// The runtime's Trim: characters up to the blank off both ends.
QString TrimBlank(const QString& S)
{
    // Every character up to U+0020, tabs and line breaks included, is cut: "  AB\t" becomes "AB".
    qsizetype start = 0;
    qsizetype end = S.size();
    while (start < end && S.at(start).unicode() <= 0x20)
        ++start;
    while (end > start && S.at(end - 1).unicode() <= 0x20)
        --end;
    return S.mid(start, end - start);
}

} // namespace

// Keys "0102", departments "D01D02", code "02": "01" is dropped with "D01" and "D02" is returned.
// Keys "1020" contain "02" across a pair boundary, so after one drop "20" no longer contains it
// and the result is empty.
QString TKeikaku::GetSeisakuBumonCD(const QString& AOPTION1, const QString& AMEMO00, const QString& AFuryoCD) const
{
    QString keys = TrimBlank(AOPTION1);
    QString departments = TrimBlank(AMEMO00);
    const QString code = TrimBlank(AFuryoCD);
    if (keys.isEmpty() || departments.isEmpty() || code.isEmpty())
        return QString();
    // Two-character keys pair with three-character departments.
    while (keys.contains(code)) {
        if (keys.startsWith(code))
            return TrimBlank(departments.left(3));
        keys.remove(0, 2);
        departments.remove(0, 3);
    }
    return QString();
}

plat::TDateTime TKeikaku::GetDayEndTime(const TKoutei* Koutei, plat::TDateTime Date)
{
    (void)Koutei;
    (void)Date;
    // Both arguments are ignored; the setup's day end time is returned for every step and date.
    return HVSetUp().DayChgTimeE;
}

// A nonblank number starts a transaction and locks the row with NOWAIT; a found row leaves the
// transaction open with LockSEIZONO set. No row, or an error such as a row another session holds,
// rolls back and returns false. A blank number releases: rollback, close, clear, true.
bool TKeikaku::KEIKAKUALock(const QString& SeiNo)
{
    THVNoConnection* db = HelvinDM ? HelvinDM->Database() : nullptr;
    THVQuery& q = damLQPDM->LockKEIKAKUA;
    auto rollBack = [db] {
        if (db && db->InTransaction())
            db->Rollback();
    };
    if (!TrimBlank(SeiNo).isEmpty()) {
        try {
            if (db)
                db->StartTransaction();
            q.Close();
            q.SQL().Clear();
            q.SQL().Add(QStringLiteral("SELECT SEIZONO FROM SEIZOMST WHERE SEIZONO=:PSEIZONO FOR UPDATE NOWAIT"));
            q.ParamByName(QStringLiteral("PSEIZONO"))->SetAsString(SeiNo);
            q.Open();
            if (!q.Eof()) {
                LockSEIZONO = SeiNo;
                return true;
            }
            rollBack();
            LockSEIZONO.clear();
            return false;
        } catch (const std::exception&) {
            rollBack();
            return false;
        }
    }
    try {
        rollBack();
        q.Close();
        LockSEIZONO.clear();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TKeikaku::ProcessDictionaryAdd(TKoutei* Koutei)
{
    const int id = Koutei->KMSeqNo();
    // One look-up: the slot of a new id is made empty.
    TKoutei*& slot = FProcessDictionary[id];
    if (slot)
        throw EDuplicateKMSeqNo(QStringLiteral("The process id %1 occurs twice in the order").arg(id));
    slot = Koutei;
}

void TKeikaku::ProcessDictionaryForget(const TKoutei* Koutei)
{
    const auto found = FProcessDictionary.find(Koutei->KMSeqNo());
    // Only the entry pointing at this very step is removed; another step registered under the same
    // id stays.
    if (found != FProcessDictionary.end() && found.value() == Koutei)
        FProcessDictionary.erase(found);
}
