/*
 * Decides whether parts and process steps of an order may be deleted. It counts result rows,
 * purchase rows and, under user code 12, order marks, then lets an administrator through. Anyone
 * else may delete a part or step with such rows only when Kotei_Delete_Permission is set, and may
 * delete anything only while its highest JKBN stays below the edit limit. Every check reuses
 * qCheck, rebound by Prepare for each statement and closed by a guard on every exit.
 */
#include <QVariant>

#include <algorithm>

#include "common/helvin_dm.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/module/query_close_guard.h"
#include "util/hv_setup.h"

namespace {

// One named query parameter; its QVariant type decides how Prepare binds it.
struct TParam
{
    const char* Name;
    QVariant Value;
};

void Prepare(THVQuery& Query, const QString& Sql, std::initializer_list<TParam> Params)
{
    // The shared query is closed before its text changes, since the previous statement may still
    // be open.
    Query.Close();
    Query.SQL().SetText(Sql);
    for (const TParam& p : Params) {
        // Only an Int value is bound as an integer; any other type goes through toString, so the
        // QString production number is bound as text.
        if (p.Value.typeId() == QMetaType::Int)
            Query.ParamByName(QString::fromLatin1(p.Name))->SetAsInteger(p.Value.toInt());
        else
            Query.ParamByName(QString::fromLatin1(p.Name))->SetAsString(p.Value.toString());
    }
}

// The first column of the first row; 0 without a row or for null.
int FirstValue(THVQuery& Query)
{
    if (Query.Eof() || Query.FieldCount() == 0)
        return 0;
    return Query.Fields(0)->AsInteger();
}

// The part numbers as an IN list, written from the integers only.
QString InList(const QList<int>& BNos)
{
    // The list holds only integers, so the text spliced into IN (%1) holds only digits, minus
    // signs and commas; {3, 12} gives "3,12".
    QStringList items;
    for (int no : BNos)
        items << QString::number(no);
    return items.join(u',');
}

bool UnderEditLimit(TKotei_Edit_Limit Limit)
{
    // Only these two limits bring in the work-state query of the delete checks; any other limit
    // skips it.
    return Limit == kmlWarituke || Limit == kmlCyakusyu;
}

} // namespace

bool TdamLQPDM::IamAdministrator() const
{
    if (!HelvinDM)
        return false;
    const QChar level = HelvinDM->MenuLevel();
    // A menu level of '-' or blank is never an administrator, whatever the level list holds.
    if (level == u'-' || level == u' ')
        return false;
    // An explicit AdminLevelList takes precedence over the list derived from the setup's edit
    // permission.
    const QStringList levels = AdminLevelList ? *AdminLevelList : LqpAdminLevels(HVSetUp().Kotei_Edit_Permission);
    return levels.contains(QString(level));
}

bool TdamLQPDM::IsDeleteKoutei(const TKoutei* AKoutei) const
{
    // With user code 74 off every step passes; with it on, only a non-null step whose JoutaiKubun
    // is 0 or 1 passes.
    return !HVSetUp().GetUserCode(74) || (AKoutei && AKoutei->JoutaiKubun < 2);
}

bool TdamLQPDM::BuhinDeleteCheck(TKeikaku* AKeikaku, int BNo)
{
    THVQuery& q = qCheck;
    const TQueryCloseGuard guard(q);
    const QString seizoNo = GetSEIZONOforSelData(AKeikaku);
    // Each count rebinds both parameters, opens, reads the first column and closes, so the
    // statements can follow one another on the one query.
    const auto count = [&](const QString& Sql) {
        Prepare(q, Sql, {{"SEIZONO", seizoNo}, {"BUNO", BNo}});
        q.Open();
        const int n = FirstValue(q);
        q.Close();
        return n;
    };
    const int results =
        count(QStringLiteral("SELECT COUNT(JDSEQNO) FROM JISEKIDATA WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO"));
    int purchases =
        count(QStringLiteral("SELECT COUNT(SDSEQNO) FROM SIIREDATA WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO"));
    // Order marks (HACYUKBN of 2 or more) stand in for purchases only when no purchase row exists.
    if (HVSetUp().GetUserCode(12) && purchases == 0)
        purchases = count(QStringLiteral("SELECT COUNT(HACYUKBN) HACYUU FROM KEIKAKUMST WHERE SEIZONO = :SEIZONO "
                                         "AND BUNO = :BUNO AND HACYUKBN >= 2"));
    const bool admin = IamAdministrator();
    bool allowed = true;
    // An administrator keeps allowed at true and, through !admin below, also skips the state
    // check.
    if (results + purchases > 0 && !admin)
        allowed = HVSetUp().Kotei_Delete_Permission;
    if (allowed && !admin && UnderEditLimit(Kotei_Edit_Limit())) {
        const int state = count(QStringLiteral("SELECT MAX(J.JKBN) JKBN FROM KEIKAKUMST K LEFT JOIN KEIKAKUJWMST J ON "
                                               "K.KMSEQNO = J.KMSEQNO WHERE K.SEIZONO = :SEIZONO AND K.BUNO = :BUNO"));
        // A part with no joined rows reads 0 and passes. With a limit worth 2, a highest JKBN of 1
        // passes and 2 refuses.
        allowed = state < static_cast<int>(Kotei_Edit_Limit());
    }
    return allowed;
}

// Unlike the single-part check, any result or purchase row refuses a part even for an
// administrator or with Kotei_Delete_Permission. A part may appear in the list more than once.
QList<int> TdamLQPDM::BuhinDeleteCheck(TKeikaku* AKeikaku, const QList<int>& BNos)
{
    QList<int> refused;
    if (BNos.isEmpty())
        return refused;
    THVQuery& q = qCheck;
    const TQueryCloseGuard guard(q);
    const QString seizoNo = GetSEIZONOforSelData(AKeikaku);
    const QString in = InList(BNos);
    const auto collect = [&](const QString& Sql, int MinimumState) {
        Prepare(q, Sql, {{"SEIZONO", seizoNo}});
        q.Open();
        // MinimumState -1 refuses every returned row, because grouped counts only return parts
        // that have rows. The state query refuses a part whose highest JKBN is at or above the
        // limit.
        for (q.First(); !q.Eof(); q.Next())
            if (MinimumState < 0 || q.Fields(1)->AsInteger() >= MinimumState)
                refused.append(q.Fields(0)->AsInteger());
        q.Close();
    };
    collect(QStringLiteral("SELECT BUNO, COUNT(JDSEQNO) FROM JISEKIDATA WHERE SEIZONO = :SEIZONO AND BUNO IN (%1) "
                           "GROUP BY BUNO")
                .arg(in),
            -1);
    collect(QStringLiteral("SELECT BUNO, COUNT(SDSEQNO) FROM SIIREDATA WHERE SEIZONO = :SEIZONO AND BUNO IN (%1) "
                           "GROUP BY BUNO")
                .arg(in),
            -1);
    if (!IamAdministrator() && UnderEditLimit(Kotei_Edit_Limit()))
        collect(QStringLiteral("SELECT K.BUNO, MAX(J.JKBN) JKBN FROM KEIKAKUMST K LEFT JOIN KEIKAKUJWMST J ON "
                               "K.KMSEQNO = J.KMSEQNO WHERE K.SEIZONO = :SEIZONO AND K.BUNO IN (%1) GROUP BY K.BUNO")
                    .arg(in),
                static_cast<int>(Kotei_Edit_Limit()));
    return refused;
}

bool TdamLQPDM::KouteiDeleteCheck(int BNo, int KNo)
{
    THVQuery& q = qCheck;
    const TQueryCloseGuard guard(q);
    // The module's own order is used, not a caller's.
    const QString seizoNo = GetSEIZONOforSelData(Keikaku());
    const auto prepare = [&](const QString& Sql) {
        Prepare(q, Sql, {{"SEIZONO", seizoNo}, {"BUNO", BNo}, {"KOTEINO", KNo}});
        q.Open();
    };
    bool results = false;
    bool purchases = false;
    // UNION ALL tags each row 'J' or 'S'; the row object is read under the lowercase key "tblrec".
    prepare(QStringLiteral("SELECT JDSEQNO SEQNO, 'J' TBLREC FROM JISEKIDATA WHERE SEIZONO = :SEIZONO AND BUNO = "
                           ":BUNO AND KOTEINO = :KOTEINO UNION ALL SELECT SDSEQNO SEQNO, 'S' TBLREC FROM SIIREDATA "
                           "WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO AND KOTEINO = :KOTEINO"));
    q.AllNext([&](const plat::Json& Row) {
        const auto it = Row.find("tblrec");
        if (it != Row.end() && it->is_string()) {
            if (it->get<std::string>() == "J")
                results = true;
            else if (it->get<std::string>() == "S")
                purchases = true;
        }
        return true;
    });
    q.Close();
    if (HVSetUp().GetUserCode(12) && !purchases) {
        prepare(QStringLiteral("SELECT COUNT(HACYUKBN) HACYUU FROM KEIKAKUMST WHERE SEIZONO = :SEIZONO AND BUNO = "
                               ":BUNO AND KOTEINO = :KOTEINO AND HACYUKBN >= 2"));
        purchases = FirstValue(q) != 0;
        q.Close();
    }
    const bool admin = IamAdministrator();
    bool allowed = true;
    if ((results || purchases) && !admin)
        allowed = HVSetUp().Kotei_Delete_Permission;
    // Under user code 74 the in-memory step must be below 3 and pass IsDeleteKoutei, which then
    // needs below 2. So only states 0 and 1 pass, even for an administrator.
    if (HVSetUp().GetUserCode(74) && Keikaku()) {
        const TKeikaku& plan = *Keikaku();
        for (int b = 1; b <= plan.BuhinCount(); ++b) {
            const TBuhin* part = plan.GetBuhin(b);
            if (part->No() != BNo)
                continue;
            for (const auto& step : part->KouteiList)
                if (step->No() == KNo) {
                    allowed = allowed && step->JoutaiKubun < 3 && IsDeleteKoutei(step.get());
                    break;
                }
            // Only the first part with the matching number is searched.
            break;
        }
    }
    if (allowed && !admin && UnderEditLimit(Kotei_Edit_Limit())) {
        prepare(QStringLiteral("SELECT MAX(J.JKBN) JKBN FROM KEIKAKUMST K LEFT JOIN KEIKAKUJWMST J ON K.KMSEQNO = "
                               "J.KMSEQNO WHERE K.SEIZONO = :SEIZONO AND K.BUNO = :BUNO AND KOTEINO = :KOTEINO"));
        allowed = FirstValue(q) < static_cast<int>(Kotei_Edit_Limit());
        q.Close();
    }
    return allowed;
}

bool TdamLQPDM::CheckSelKoutei_ExistsHacyuData(TKeikaku* AKeikaku) const
{
    // Without the setting the answer is always false.
    if (!AKeikaku || !HVSetUp().EditDeleteNG_ExistsHacyuData)
        return false;
    const int buSeqNo = AKeikaku->SelBuSeqNo();
    if (buSeqNo < 1 || buSeqNo > AKeikaku->BuhinCount())
        return false;
    const TBuhin* part = AKeikaku->GetBuhin(buSeqNo);
    // Start and end may be selected in either order: 5 and 3 give the range 3..5.
    int from = std::min(AKeikaku->SelKoStSeqNo(), AKeikaku->SelKoEdSeqNo());
    int to = std::max(AKeikaku->SelKoStSeqNo(), AKeikaku->SelKoEdSeqNo());
    // If either end is unset (0), only the single selected step is checked.
    if (AKeikaku->SelKoStSeqNo() == 0 || AKeikaku->SelKoEdSeqNo() == 0)
        from = to = AKeikaku->SelKoSeqNo();
    if (from == 0)
        return false;
    for (int k = from; k <= to; ++k) {
        if (k < 1)
            continue;
        // Steps are checked in order, so a range running past the part's last step ends with false
        // at that point, even if a later index was meant.
        if (k > part->KouteiCount())
            return false;
        // The first step with a non-negative HState decides true.
        if (part->GetKoutei(k)->HState() >= 0)
            return true;
    }
    return false;
}
