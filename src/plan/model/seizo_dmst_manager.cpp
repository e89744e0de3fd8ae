/*
 * Keeps an order's major-schedule rows, read by SQL on the plan data module's shared qCheck.
 * FSeizoDMstList owns the rows and stays sorted by code; FDispSeizoDMstList only points into it,
 * at rows whose code is still in the master. TableRead makes a row per master code, then lays the
 * order's stored rows over them; ListUpDispSeizoDMst re-checks the master, rebuilds the display
 * list and ends in SetKeiH, which sums each step's KousuK into its major code's row. SaveData
 * always throws.
 */
#include "plan/model/seizo_dmst_manager.h"

#include <algorithm>

#include "common/except_record.h"
#include "component/hv_query.h"
#include "plan/model/buhin.h"
#include "plan/model/datatype2.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"

namespace {

// Each line keeps a blank at its end so the words stay apart without the
// line breaks.
QStringList Lines(std::initializer_list<const char*> List)
{
    QStringList result;
    for (const char* line : List)
        result << QString::fromUtf8(line) + u' ';
    return result;
}

// Runs Text on the plan data module's qCheck and hands each row to Row.
template <class F>
void RunCheck(const QStringList& Text, const QString& SeizoNo, F Row)
{
    // Every query here shares qCheck, and RunCheck closes it before and after, so Row must not
    // start another RunCheck: that would close the query being read.
    THVQuery& q = damLQPDM->qCheck;
    q.Close();
    q.SQL().SetLines(Text);
    // A null SeizoNo leaves the parameter unbound, for statements with no :SEIZONO; an empty but
    // non-null string is still bound.
    if (!SeizoNo.isNull())
        q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SeizoNo);
    q.Open();
    while (!q.Eof()) {
        Row(q);
        q.Next();
    }
    q.Close();
}

} // namespace

TSeizoDMstManager::~TSeizoDMstManager()
{
    FDispSeizoDMstList.clear();
    FSeizoDMstList.clear();
    FKeikaku = nullptr;
}

void TSeizoDMstManager::Clear()
{
    FDispSeizoDMstList.clear();
    FSeizoDMstList.clear();
    FReadSeizoNo.clear();
}

int TSeizoDMstManager::CompareSeizoDMst(const TSeizoDMst* A, const TSeizoDMst* B)
{
    const int c = QString::compare(A->FDAINITEICD, B->FDAINITEICD, Qt::CaseSensitive);
    // Case-sensitive QString comparison orders by UTF-16 code unit, so "Z" sorts before "a"; the
    // result is folded to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TSeizoDMstManager::Sort()
{
    // stable_sort keeps rows with equal codes in the order they were added. The vector holds
    // unique_ptrs, so sorting moves pointers, not rows, and pointers handed out earlier stay
    // valid.
    std::stable_sort(FSeizoDMstList.begin(), FSeizoDMstList.end(),
                     [](const std::unique_ptr<TSeizoDMst>& a, const std::unique_ptr<TSeizoDMst>& b) {
                         return CompareSeizoDMst(a.get(), b.get()) < 0;
                     });
}

TSeizoDMst* TSeizoDMstManager::AddSeizoDMst(const QString& ADainiteiCD)
{
    auto row = std::make_unique<TSeizoDMst>();
    row->FDAINITEICD = ADainiteiCD;
    TSeizoDMst* result = row.get();
    FSeizoDMstList.push_back(std::move(row));
    Sort();
    return result;
}

TSeizoDMst* TSeizoDMstManager::SearchSeizoDMst(const QString& ADainiteiCD) const
{
    // Linear scan; with duplicate codes the first in list order wins, which after the stable sort
    // is the one added earliest.
    for (const auto& row : FSeizoDMstList)
        if (row->FDAINITEICD == ADainiteiCD)
            return row.get();
    return nullptr;
}

TSeizoDMst* TSeizoDMstManager::GetSeizoDMst(int Index) const
{
    if (Index < 0 || Index >= SeizoDMstCount())
        throw EListError(QStringLiteral("Major-schedule row index out of bounds (%1)").arg(Index));
    return FSeizoDMstList[static_cast<size_t>(Index)].get();
}

TSeizoDMst* TSeizoDMstManager::GetDispSeizoDMst(int Index) const
{
    if (Index < 0 || Index >= DispSeizoDMstCount())
        throw EListError(QStringLiteral("Major-schedule row index out of bounds (%1)").arg(Index));
    return FDispSeizoDMstList[Index];
}

QStringList TSeizoDMstManager::MasterText()
{
    return Lines({"SELECT", "DAINITEICD", ",DAINITEINM", "FROM", "KOUTEIDMST", "ORDER BY", "DAINITEICD"});
}

QStringList TSeizoDMstManager::RowsText()
{
    return Lines({"SELECT", "SDM.DAINITEICD", ",KDM.DAINITEINM", ",SDM.KEIYMDS", ",SDM.KEIYMDE", ",SDM.KEIH",
                  ",SDM.WARIYMDS", ",SDM.WARIYMDE", ",SDM.JYMDS", ",SDM.JYMDE", ",SDM.JH", ",SDM.KEIZANH",
                  ",SDM.JKBN", "FROM", "SEIZODMST   SDM", ",KOUTEIDMST  KDM", "WHERE SDM.SEIZONO =:SEIZONO",
                  "AND SDM.DAINITEICD =KDM.DAINITEICD", "ORDER BY", "SDM.DAINITEICD"});
}

QStringList TSeizoDMstManager::PerProcessText()
{
    return Lines({"SELECT", "KOK.KEIKOTEICD", ",KOD.DAINITEICD", ",KOD.DAINITEINM", "FROM", "KOUTEIKMST KOK",
                  ",KOUTEIDMST KOD", "WHERE KOK.DAINITEICD =KOD.DAINITEICD", "ORDER BY", "KOK.KEIKOTEICD"});
}

void TSeizoDMstManager::TableRead()
{
    Clear();
    FReadSeizoNo = FKeikaku ? FKeikaku->SeizoNo : QString();
    RunCheck(MasterText(), QString(), [this](THVQuery& q) {
        TSeizoDMst* row = AddSeizoDMst(q.FieldByName(QStringLiteral("DAINITEICD"))->AsString());
        row->FDAINITEINM = q.FieldByName(QStringLiteral("DAINITEINM"))->AsString();
    });
    // Without a plan the order number is null; an empty string is passed instead, so :SEIZONO is
    // still bound.
    RunCheck(RowsText(), FReadSeizoNo.isNull() ? QStringLiteral("") : FReadSeizoNo, [this](THVQuery& q) {
        const QString code = q.FieldByName(QStringLiteral("DAINITEICD"))->AsString();
        TSeizoDMst* row = SearchSeizoDMst(code);
        // A stored code with no master row gets a new row, flagged as deleted from the master.
        if (!row) {
            row = AddSeizoDMst(code);
            row->FDAINITEINM = q.FieldByName(QStringLiteral("DAINITEINM"))->AsString();
            row->FKouteiDMstDeletedFlg = true;
        }
        row->FWARIYMDSTART = q.FieldByName(QStringLiteral("WARIYMDS"))->AsDateTime();
        row->FWARIYMDEND = q.FieldByName(QStringLiteral("WARIYMDE"))->AsDateTime();
        row->FJYMDSTART = q.FieldByName(QStringLiteral("JYMDS"))->AsDateTime();
        row->FJYMDEND = q.FieldByName(QStringLiteral("JYMDE"))->AsDateTime();
        row->FJH = q.FieldByName(QStringLiteral("JH"))->AsInteger();
        row->FZANKOUSU = q.FieldByName(QStringLiteral("KEIZANH"))->AsInteger();
        row->FSTATE = q.FieldByName(QStringLiteral("JKBN"))->AsInteger();
        row->FKEIYMDSTART = q.FieldByName(QStringLiteral("KEIYMDS"))->AsDateTime();
        row->FKEIYMDEND = q.FieldByName(QStringLiteral("KEIYMDE"))->AsDateTime();
        row->FKEIH = q.FieldByName(QStringLiteral("KEIH"))->AsInteger();
        // The Read copies let Changed() tell whether the planned dates or KEIH were edited after
        // this read.
        row->FReadKEIYMDSTART = row->FKEIYMDSTART;
        row->FReadKEIYMDEND = row->FKEIYMDEND;
        row->FReadKEIH = row->FKEIH;
        row->FReadFlg = true;
    });
}

void TSeizoDMstManager::ListUpDispSeizoDMst()
{
    // Every row is marked deleted first; the master pass clears the flag on codes it returns, so a
    // row whose code left the master stays owned but is not displayed.
    for (const auto& row : FSeizoDMstList)
        row->FKouteiDMstDeletedFlg = true;
    RunCheck(MasterText(), QString(), [this](THVQuery& q) {
        const QString code = q.FieldByName(QStringLiteral("DAINITEICD"))->AsString();
        TSeizoDMst* row = SearchSeizoDMst(code);
        if (!row)
            row = AddSeizoDMst(code);
        row->FKouteiDMstDeletedFlg = false;
        row->FDAINITEINM = q.FieldByName(QStringLiteral("DAINITEINM"))->AsString();
    });
    FDispSeizoDMstList.clear();
    for (const auto& row : FSeizoDMstList)
        if (!row->FKouteiDMstDeletedFlg)
            FDispSeizoDMstList.append(row.get());
    SetKeiH();
}

void TSeizoDMstManager::SetKeiH()
{
    // Every KEIH is zeroed even when there is no plan, so without FKeikaku all rows end at 0.
    for (const auto& row : FSeizoDMstList)
        row->FKEIH = 0;
    // The major-schedule code of each process code, in the statement's order.
    QList<QPair<QString, QString>> codes;
    RunCheck(PerProcessText(), QString(), [&codes](THVQuery& q) {
        codes.append({q.FieldByName(QStringLiteral("KEIKOTEICD"))->AsString(),
                      q.FieldByName(QStringLiteral("DAINITEICD"))->AsString()});
    });
    if (!FKeikaku)
        return;
    for (const auto& b : FKeikaku->BuhinList)
        for (const auto& k : b->KouteiList)
            for (const auto& [process, major] : codes) {
                // A step's hours go to the first pair with its code whose major row exists: with
                // pairs (A, X) and (A, Y) and no row for X, a step of code A adds to Y only.
                if (process != k->KouteiCode())
                    continue;
                TSeizoDMst* row = SearchSeizoDMst(major);
                if (!row)
                    continue;
                row->FKEIH += static_cast<int>(k->KousuK());
                break;
            }
}

void TSeizoDMstManager::SaveData()
{
    ExceptRecordFlg = false;
    // Raises every time, with the plan's order number, or an empty one when there is no plan.
    throw Exception(QStringLiteral("The major-schedule rows of order %1 cannot be stored by this program.")
                        .arg(FKeikaku ? FKeikaku->SeizoNo : QString()));
}
