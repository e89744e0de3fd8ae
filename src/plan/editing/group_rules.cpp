// Which group kinds a selection of steps may form, and the operations that
// write and dissolve a group over the selection.

#include "plan/editing/group_rules.h"

#include <QHash>
#include <QStringList>

#include "common/master_dm.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei_group.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"

namespace {

// What the rules read of a step's process-master row.
struct TMasterRow
{
    // Decides which group kinds a selection of a part's steps may form, and writes or dissolves
    // groups over that selection. CheckGroupEnabled starts from a fixed set of kinds and empties
    // it when the range is not a two-way linked chain, already holds a group or contains a
    // forbidden kind. It then walks the selected steps in table order and removes kinds by each
    // step's allocation kind, group numbers, master row and cross-part links. Two rule sets apply,
    // chosen by user code 12. Rule set A may add the same-person kind and then test it with
    // SamePersonCheck.
    bool Found = false;
    // A value of 1 empties the set in rule set A and drops kgJunfudo and kgRenzoku in the other
    // rule set.
    int PALETWARIFLG = 0;
    // When this, the step's machine code and the step's machine group are all empty, kgRenzoku is
    // dropped.
    QString KIKAIWARIGR;
};

// The row is read while the table is locked: the main thread may look up
// the same kind and move the table's cursor.
TMasterRow ProcessRow(const QString& KouteiCode)
{
    // A default row with Found false comes back when MasterDM is missing or no row is found. The
    // caller treats such a step as one that allows no group.
    TMasterRow row;
    if (!MasterDM)
        return row;
    // The lock is held until return, so Locate and both field reads see one cursor position.
    auto lock = MasterDM->LockTable(hvmstKouteiK);
    THVDataSet* ds = MasterDM->Locate(hvmstKouteiK, KouteiCode);
    if (!ds || ds->Eof())
        return row;
    row.Found = true;
    row.PALETWARIFLG = HVCellAsInteger(ds->FieldByName(QStringLiteral("PALETWARIFLG")));
    row.KIKAIWARIGR = HVCellAsString(ds->FieldByName(QStringLiteral("KIKAIWARIGR")));
    return row;
}

// The kinds that rule set A checks together when it decides on kgMatome and kgRenzoku.
bool IsTadaiKind(TWaritukeKbn Kind)
{
    return Kind == wkTadai || Kind == wkRenzoku || Kind == wkKorogasi;
}

void Remove(TKouteiGroups& Set, std::initializer_list<TKouteiGroup> Kinds)
{
    for (TKouteiGroup k : Kinds)
        Set.Exclude(k);
}

// Closes both queries when the check ends, also by an exception.
class TCloseQueries
{
public:
    explicit TCloseQueries(TGroupRuleQueries& Q) : FQ(Q) {}
    ~TCloseQueries()
    {
        // Exceptions are swallowed because this runs in a destructor, where an escaping exception
        // would end the program.
        try {
            FQ.qCheck.Close();
            FQ.qWork.Close();
        } catch (...) {
            // Closing a query sends nothing; nothing to report here.
        }
    }
    TCloseQueries(const TCloseQueries&) = delete;
    TCloseQueries& operator=(const TCloseQueries&) = delete;

private:
    TGroupRuleQueries& FQ;
};

// The same-person check of rule set A: the selected steps must share at
// least one possible person. Removes kgDouitsuTantoGR when they do not.
void SamePersonCheck(TKouteiGroups& Enabled, const QList<TKoutei*>& Selected, TGroupRuleQueries& Q)
{
    // qWork is closed and reopened with the person query on each call, so any earlier text or
    // position does not matter.
    Q.qWork.Close();
    Q.qWork.SQL().SetText(TGroupRuleQueries::WorkText());
    Q.qWork.Open();
    // Person group -> its persons, in the query's order.
    QHash<QString, QStringList> members;
    for (Q.qWork.First(); !Q.qWork.Eof(); Q.qWork.Next())
        members[Q.qWork.FieldByName(QStringLiteral("TANTOWARIGR"))->AsString()].append(
            Q.qWork.FieldByName(QStringLiteral("TANTOCD"))->AsString());

    // qCheck is opened lazily on first use: CheckGroupEnabled sets its text but does not open it.
    // Each lookup scans the result from the start, and the first matching process code wins.
    auto processGroup = [&Q](const QString& KouteiCode) -> QString {
        if (!Q.qCheck.Active()) {
            Q.qCheck.SQL().SetText(TGroupRuleQueries::CheckText());
            Q.qCheck.Open();
        }
        for (Q.qCheck.First(); !Q.qCheck.Eof(); Q.qCheck.Next())
            if (Q.qCheck.FieldByName(QStringLiteral("KEIKOTEICD"))->AsString() == KouteiCode)
                return Q.qCheck.FieldByName(QStringLiteral("TANTOWARIGR"))->AsString();
        return QString();
    };

    QStringList common;
    const int last = static_cast<int>(Selected.size()) - 1;
    for (int j = 0; j <= last; ++j) {
        const TKoutei* k = Selected[j];
        // Any step that is not wkTujyo, already has a group number, has TANTOGAEKBN 1 or has
        // TantoRes set rules the kind out at once.
        if (k->WaritukeKbn() != wkTujyo || k->GRSEQNO != 0 || k->JUNFUDOGRSEQNO != 0 || k->TANTOGAEKBN() == 1 ||
            k->TantoRes != 0) {
            Enabled.Exclude(kgDouitsuTantoGR);
            return;
        }
        // A link into another part drops the kind, but the walk goes on. The first step's
        // predecessors and the last step's successors are not checked.
        bool crossPart = false;
        if (j > 0)
            for (const TKoutei* p : k->KetugouBList)
                crossPart = crossPart || p->BUSEQNO() != k->BUSEQNO();
        if (j < last)
            for (const TKoutei* s : k->KetugouAList)
                crossPart = crossPart || s->BUSEQNO() != k->BUSEQNO();
        if (crossPart)
            Enabled.Exclude(kgDouitsuTantoGR);

        QStringList candidates;
        QString person;
        // The first non-empty of the four person codes is used, in this order. Only when all four
        // are empty does a person group supply the candidates: first the step's own group, then
        // its process's group from the master query.
        for (const QString& code : {k->AtodantantoCDJ.Str(), k->TantoCodeJ.Str(), k->JMaeTantoCD(), k->TantoCode()})
            if (person.isEmpty() && !code.isEmpty())
                person = code;
        if (!person.isEmpty())
            candidates << person;
        else if (!k->TantoFukaGr().isEmpty())
            candidates = members.value(k->TantoFukaGr());
        else if (const QString group = processGroup(k->KouteiCode()); !group.isEmpty())
            candidates = members.value(group);

        if (candidates.isEmpty())
            continue;
        // Steps with no candidates are skipped. The first step with candidates seeds the common
        // set, and later steps narrow it, ignoring case. For example, common {A,B,C} and
        // candidates {b,D} leave {B}; a later {C} then empties it, which rules the kind out.
        if (common.isEmpty()) {
            common = candidates;
            continue;
        }
        common.removeIf([&candidates](const QString& code) { return !candidates.contains(code, Qt::CaseInsensitive); });
        if (common.isEmpty()) {
            Enabled.Exclude(kgDouitsuTantoGR);
            return;
        }
    }
}

} // namespace

// ---- TGroupRuleQueries ---------------------------------------------------------------------

TGroupRuleQueries::TGroupRuleQueries()
{
    // Both queries share the connection of damLQPDM's qCheck; without the module they have no
    // connection.
    THVNoConnection* connection = damLQPDM ? damLQPDM->qCheck.Connection : nullptr;
    qCheck.Connection = connection;
    qWork.Connection = connection;
}

QString TGroupRuleQueries::CheckText()
{
    return QStringLiteral(
        "SELECT KEIKOTEICD, TANTOWARIGR, KIKAIWARIGR, TANTOGRCD, YUUJINKBN, TORIKBN, SICD, "
        "NOUKIOVERTANTOWARIGR, NOUKIOVERTANTOCD, NOUKIOVERKIKAIWARIGR, NOUKIOVERKIKAICD, DISPCOL, MAEDANCD, "
        "ATODANCD, SIWARICD, HYOUJIJYUN, PALETWARIFLG, TANTOGAEKBN, GANTDISPFLG, STSIZE, CHECKKBN, MAXTADAISUU, "
        "TADAISTEPSUU, JIGUWARIGR, WARITUKEKBN FROM KOUTEIKMST ORDER BY KEIKOTEICD");
}

QString TGroupRuleQueries::WorkText()
{
    return QStringLiteral("SELECT TANTOWARIGR, TANTOCD FROM TANTOTBL WHERE TGSEQNO > 0 ORDER BY TANTOWARIGR, TANTOCD");
}

// ---- TBuhin ---------------------------------------------------------------------------------

bool TBuhin::CheckKetugou(int KoSeqNoSt, int KoSeqNoEd) const
{
    // True only when St < Ed, both lie within 1..KouteiCount, and each adjacent pair is linked
    // both ways. That means step k lists k-1 among its predecessors and k+1 among its successors.
    // A single-step range returns false. Extra links are allowed, because contains only needs the
    // neighbour to be present.
    if (KouteiList.empty() || KoSeqNoSt >= KoSeqNoEd || KoSeqNoSt < 1 || KoSeqNoEd > KouteiCount())
        return false;
    for (int k = KoSeqNoSt; k <= KoSeqNoEd; ++k) {
        const TKoutei* step = KouteiList[static_cast<size_t>(k - 1)].get();
        if (k > KoSeqNoSt && !step->KetugouBList.contains(KouteiList[static_cast<size_t>(k - 2)].get()))
            return false;
        if (k < KoSeqNoEd && !step->KetugouAList.contains(KouteiList[static_cast<size_t>(k)].get()))
            return false;
    }
    return true;
}

// ---- TKeikaku -------------------------------------------------------------------------------

void TKeikaku::CheckGroupEnabled(TKouteiGroups& EnabledGroups, TBuhin* ABuhin)
{
    // This overload owns its queries, and the inner call closes them when it ends.
    TGroupRuleQueries queries;
    CheckGroupEnabled(EnabledGroups, ABuhin, queries);
}

void TKeikaku::CheckGroupEnabled(TKouteiGroups& EnabledGroups, TBuhin* ABuhin, TGroupRuleQueries& Queries)
{
    // Cleared first, so every early return leaves no kind enabled.
    EnabledGroups = TKouteiGroups();
    // Without ABuhin, the first selected part is used together with the plan's step selection
    // bounds. With ABuhin, the bounds come from the SeqNo of its first and last selected steps.
    TBuhin* part = ABuhin ? ABuhin : GetSelectBuhins(0);
    if (!part || part->SelectedKouteiCount() < 2)
        return;
    int st = FSelKoStSeqNo;
    int ed = FSelKoEdSeqNo;
    if (ABuhin) {
        st = part->GetSelectKouteis(0)->SeqNo;
        ed = part->GetSelectKouteis(part->SelectedKouteiCount() - 1)->SeqNo;
    }

    // Declared before any query work, so both queries are closed on every return path, exceptions
    // included.
    TCloseQueries closeAtEnd(Queries);
    Queries.qCheck.Close();
    Queries.qCheck.SQL().SetText(TGroupRuleQueries::CheckText());

    const THVSetUp& setup = HVSetUp();
    // setA is true when user code 12 is off; most rules below depend on it.
    const bool setA = !setup.GetUserCode(12);
    const bool userCode03 = setup.GetUserCode(3);
    const bool userCode67 = setup.GetUserCode(67);
    const bool userCode102 = setup.GetUserCode(102);
    EnabledGroups = TKouteiGroups{kgJunfudo, kgMatome, kgRenzoku, kgJunkotei, kgGaicyuKouho};
    if (setA && userCode102)
        EnabledGroups.Include(kgDouitsuTantoGR);

    // Range conditions. CheckKetugou comes first: it also keeps St..Ed
    // inside the part for the lookups after it.
    TGroupManager& manager = GroupManager();
    manager.SetBuhin(part);
    auto rangeHasKind = [part, st, ed](std::initializer_list<TWaritukeKbn> Kinds) {
        for (int k = st; k <= ed; ++k)
            for (TWaritukeKbn kind : Kinds)
                if (part->KouteiList[static_cast<size_t>(k - 1)]->WaritukeKbn() == kind)
                    return true;
        return false;
    };
    // An existing group over St..Ed, or a forbidden allocation kind anywhere in the range, empties
    // the set.
    if (!part->CheckKetugou(st, ed) || manager.Exists(st, ed) || manager.Exists(st, ed, kgMatome) ||
        manager.Exists(st, ed, kgRenzoku) || manager.Exists(st, ed, kgJunkotei) ||
        (!setA && manager.Exists(st, ed, kgGaicyuKouho)) || (setA && rangeHasKind({wkSiireGaicyu})) ||
        (!setA && rangeHasKind({wkRenzoku, wkKorogasi}))) {
        EnabledGroups = TKouteiGroups();
        return;
    }

    // Step rules in table order; an "empty" rule ends the walk.
    QList<TKoutei*> selected;
    for (const auto& k : part->KouteiList)
        if (k->Selected)
            selected.append(k.get());
    const int last = static_cast<int>(selected.size()) - 1;
    // The first selected step's kind is the reference. In rule set A, any other kind drops
    // kgMatome and kgRenzoku.
    const TWaritukeKbn firstKind = selected.first()->WaritukeKbn();
    for (int j = 0; j <= last; ++j) {
        const TKoutei* k = selected[j];
        const TWaritukeKbn kind = k->WaritukeKbn();
        const TMasterRow master = ProcessRow(k->KouteiCode());
        // A step with no master row, or of kind wkBucket, empties the set in both rule sets.
        const bool empty =
            !master.Found || kind == wkBucket ||
            (setA && (master.PALETWARIFLG == 1 || k->JoutaiKubun == 4 || kind == wkSiireGaicyu)) ||
            (!setA && (k->JoutaiKubun == 4 || kind == wkRenzoku || kind == wkKorogasi));
        if (empty) {
            EnabledGroups = TKouteiGroups();
            return;
        }
        if (setA) {
            if (kind != firstKind)
                Remove(EnabledGroups, {kgMatome, kgRenzoku});
            if (userCode67 && IsTadaiKind(kind))
                EnabledGroups.Exclude(kgMatome);
            if (userCode67 && kind == wkKorogasi)
                EnabledGroups.Exclude(kgRenzoku);
            if (userCode67 && IsTadaiKind(kind) && k->TADAIMAX > 1)
                EnabledGroups.Exclude(kgRenzoku);
            if (!userCode67 && IsTadaiKind(kind))
                Remove(EnabledGroups, {kgMatome, kgRenzoku});
        }
        if (k->GRSEQNO != 0 || k->JUNFUDOGRSEQNO != 0)
            EnabledGroups.Exclude(kgJunfudo);
        if (setA && k->DKSEQNO != 0)
            EnabledGroups.Exclude(kgJunfudo);
        if (!setA && master.PALETWARIFLG == 1)
            Remove(EnabledGroups, {kgJunfudo, kgRenzoku});
        if (setA && k->TADAISETKBN == 1 && k->TANTOGAEKBN() > 0)
            Remove(EnabledGroups, {kgMatome, kgRenzoku});
        if (!setA && k->TADAISETKBN == 1 && k->TANTOGAEKBN() == 1)
            Remove(EnabledGroups, {kgMatome, kgRenzoku});
        if (k->KikaiCode().isEmpty() && k->KikaiFukaGr().isEmpty() && master.KIKAIWARIGR.isEmpty())
            EnabledGroups.Exclude(kgRenzoku);
        if (setA && k->TANTOGAEKBN() > 0 && !userCode03)
            EnabledGroups.Exclude(kgRenzoku);
        if (k->JUNFUDOGRSEQNO == 0)
            EnabledGroups.Exclude(kgJunkotei);
        // For every step but the first, a predecessor in another part removes kinds. Rule set A
        // with user code 3 keeps kgRenzoku when that predecessor's part has BWWariFlg 1.
        if (j > 0) {
            for (const TKoutei* p : k->KetugouBList) {
                if (p->BUSEQNO() == k->BUSEQNO())
                    continue;
                if (!setA)
                    Remove(EnabledGroups, {kgMatome, kgRenzoku, kgJunkotei, kgGaicyuKouho});
                else if (userCode03 && p->Parent && p->Parent->BWWariFlg == 1)
                    Remove(EnabledGroups, {kgJunfudo, kgMatome});
                else
                    Remove(EnabledGroups, {kgJunfudo, kgMatome, kgRenzoku});
            }
        }
        // Successors in other parts are checked for every step but the last, so links leaving the
        // end of the range are allowed.
        if (j < last) {
            for (const TKoutei* s : k->KetugouAList) {
                if (s->BUSEQNO() == k->BUSEQNO())
                    continue;
                if (setA)
                    Remove(EnabledGroups, {kgMatome, kgRenzoku, kgJunkotei});
                else
                    Remove(EnabledGroups, {kgMatome, kgRenzoku, kgJunkotei, kgGaicyuKouho});
            }
        }
    }

    if (setA) {
        // Runs after the walk, so it only narrows the set the step rules left.
        if (userCode102)
            SamePersonCheck(EnabledGroups, selected, Queries);
        // With user code 3, a part whose BWWariFlg is 1 allows no group at all, whatever the walk
        // found.
        if (userCode03 && part->BWWariFlg == 1)
            EnabledGroups = TKouteiGroups();
    }
}

// Writes a group of kind KouteiGroup numbered ASEQNO over the plan's step selection on the first
// selected part. Fewer than two selected steps do nothing, and CheckGroupEnabled is not called
// here.
void TKeikaku::GroupAdd(int ASEQNO, TKouteiGroup KouteiGroup)
{
    TBuhin* part = GetSelectBuhins(0);
    if (part && part->SelectedKouteiCount() >= 2)
        SetKouteiGroupNo(part, FSelKoStSeqNo, FSelKoEdSeqNo, ASEQNO, KouteiGroup);
}

// Passes only the first selected step of the first selected part to DeleteKouteiGroup. Nothing
// happens when no step is selected.
void TKeikaku::GroupDel()
{
    TBuhin* part = GetSelectBuhins(0);
    if (part && part->SelectedKouteiCount() > 0)
        DeleteKouteiGroup(part->GetSelectKouteis(0), false);
}
