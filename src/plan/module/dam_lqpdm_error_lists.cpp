/*
 * Keeps field error messages for part rows and process rows in two maps keyed by "number:field",
 * and checks entered codes against the master tables. ErrorCheckBuhin and ErrorCheckKoutei choose
 * a master kind from the field name, look the code up, set ErrMsg when the check fails, and
 * otherwise pass the found row as JSON to the caller's proc. A scope guard stores the final ErrMsg
 * in the matching list whenever the row number is positive, even when an exception escapes; an
 * empty message removes the entry. The *ErrorExists methods read those entries back, and
 * EraceKoteiError clears every field that ErrorCheckKoutei records.
 */
#include "common/kotei_lib.h"
#include "common/master_dm.h"
#include "component/hv_dataset.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/text.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// The key joins the row number and the field name with a colon. Part 3's BUCD becomes "3:BUCD",
// and the field name must match exactly, case included.
QString ErrKey(int No, const QString& FieldName)
{
    return QString::number(No) + u':' + FieldName;
}

void SetError(QMap<QString, QString>* List, int No, const QString& FieldName, const QString& Msg)
{
    // With no list nothing is recorded. An empty message removes the entry, so no stored entry
    // ever holds an empty message.
    if (!List)
        return;
    if (Msg.isEmpty())
        List->remove(ErrKey(No, FieldName));
    else
        List->insert(ErrKey(No, FieldName), Msg);
}

// ErrMsg is left untouched when the list is null or empty, and is cleared before the lookup
// otherwise.
bool ErrorExists(const QMap<QString, QString>* List, int No, const QString& FieldName, QString& ErrMsg)
{
    if (!List || List->isEmpty())
        return false;
    ErrMsg.clear();
    const auto it = List->constFind(ErrKey(No, FieldName));
    if (it == List->constEnd())
        return false;
    ErrMsg = it.value();
    return true;
}

// The master row of the kind with the code; nullptr when there is none.
THVTableRow* MasterRow(THVMasterType Kind, const QString& Code)
{
    // Throwing here keeps a missing data module apart from a code that simply is not found, which
    // gives nullptr.
    if (!MasterDM)
        throw Exception(QStringLiteral("The master data module does not exist."));
    return MasterDM->GetRecord(gloKoteiLib_GetMasterTableName(Kind, false), Code);
}

// Records the check's outcome whichever way it ends.
class TOutcomeGuard
{
public:
    TOutcomeGuard(std::function<void()> Record) : FRecord(std::move(Record)) {}
    ~TOutcomeGuard()
    {
        try {
            FRecord();
        } catch (...) {
            // Recording only fails when memory runs out; the check's own
            // outcome or exception goes on.
        }
    }
    // A copy would run the record callback a second time.
    TOutcomeGuard(const TOutcomeGuard&) = delete;
    TOutcomeGuard& operator=(const TOutcomeGuard&) = delete;

private:
    std::function<void()> FRecord;
};

} // namespace

void TdamLQPDM::SetBuhinError(int BuNo, const QString& FieldName, const QString& Msg)
{
    SetError(BuhinErrs(), BuNo, FieldName, Msg);
}

void TdamLQPDM::SetKoteiError(int KMSEQNO, const QString& FieldName, const QString& Msg)
{
    SetError(KoteiErrs(), KMSEQNO, FieldName, Msg);
}

bool TdamLQPDM::BuhinErrorExists(int BuNo, const QString& FieldName, QString& ErrMsg) const
{
    return ErrorExists(BuhinErrs(), BuNo, FieldName, ErrMsg);
}

bool TdamLQPDM::KoteiErrorExists(int KMSEQNO, const QString& FieldName, QString& ErrMsg) const
{
    return ErrorExists(KoteiErrs(), KMSEQNO, FieldName, ErrMsg);
}

// These nine names are exactly the fields that ErrorCheckKoutei picks a master for, so each of
// that row's entries is removed.
void TdamLQPDM::EraceKoteiError(int KMSEQNO)
{
    for (const char* field :
         {"KEIKOTEICD", "KIKAICD", "TANTOCD", "SAGYOCD", "FURYOCD", "SICD", "SIWARICD", "JIGUCD", "HACYUTANICD"})
        SetKoteiError(KMSEQNO, QString::fromLatin1(field), QString());
}

bool TdamLQPDM::ErrorCheckBuhin(int BNo, const QString& FieldName, const QString& Value, QString& ErrMsg,
                                const TMasterRowProc& proc)
{
    ErrMsg.clear();
    // The lambda captures ErrMsg by reference, so it records the message as it stands when the
    // check ends. BNo <= 0 records nothing.
    const TOutcomeGuard guard([&] {
        if (BNo > 0)
            SetBuhinError(BNo, FieldName, ErrMsg);
    });

    THVMasterType kind = hvmstNone;
    QString code = Value;
    QString captionKey = FieldName;
    // Only the part code is trimmed, and its message uses the BUHINCD caption. The other fields
    // are looked up exactly as entered.
    if (FieldName == QLatin1String("BUCD")) {
        kind = hvmstBuhinMst;
        code = plat::Trim(Value);
        captionKey = QStringLiteral("BUHINCD");
    } else if (FieldName == QLatin1String("ZAISITUCD")) {
        // A material code is checked only when it parses as a positive integer. "0" or non-numeric
        // text keeps kind at none and passes.
        if (plat::StrToIntDef(Value, 0) > 0)
            kind = hvmstZaisitu;
    } else if (FieldName == QLatin1String("SAGYOCD")) {
        kind = hvmstSagyoMst;
    } else if (FieldName == QLatin1String("FURYOCD")) {
        kind = hvmstFuryoMst;
    } else if (FieldName == QLatin1String("BSYUBETUCD")) {
        kind = hvmstBuhinSyubetu;
    } else if (FieldName == QLatin1String("FURYOBUMONCD")) {
        // User code 3 decides whether the department field is checked against the person-in-charge
        // groups or the department master.
        kind = HVSetUp().GetUserCode(3) ? hvmstTantoGR : hvmstBumonMst;
    }
    // The emptiness test uses the untrimmed Value, so a BUCD of spaces is trimmed to "" and looked
    // up.
    if (kind == hvmstNone || Value.isEmpty())
        return true;

    const THVTableRow* row = MasterRow(kind, code);
    if (!row) {
        ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), gloOrvelLib_GetCaption(captionKey));
        return false;
    }
    // The row is handed over as JSON so that the caller's proc can take values from the master.
    plat::Json json = plat::Json::object();
    row->WriteJson(json);
    if (proc)
        proc(json);
    return true;
}

bool TdamLQPDM::ErrorCheckKoutei(int KMSEQNO, const QString& FieldName, const QString& Value, QString& ErrMsg,
                                 const TMasterRowProc& proc)
{
    ErrMsg.clear();
    const TOutcomeGuard guard([&] {
        if (KMSEQNO > 0)
            SetKoteiError(KMSEQNO, FieldName, ErrMsg);
    });

    THVMasterType kind = hvmstNone;
    // TANTOCD and HACYUTANICD replace this trimmed code with their own form below.
    QString code = gloOrvelLib_TrimZen(Value);
    bool required = false;
    if (FieldName == QLatin1String("KEIKOTEICD")) {
        kind = hvmstKouteiK;
        required = true;
    } else if (FieldName == QLatin1String("SAGYOCD")) {
        kind = hvmstSagyoMst;
        required = HVSetUp().LQPSAGYO;
    } else if (FieldName == QLatin1String("FURYOCD")) {
        kind = hvmstFuryoMst;
        required = HVSetUp().LQPFURYO;
    } else if (FieldName == QLatin1String("KIKAICD")) {
        kind = hvmstKikaiMst;
    } else if (FieldName == QLatin1String("TANTOCD")) {
        kind = hvmstTantoMst;
        code = gloOrvelLib_FormatTantoCD(Value);
    } else if (FieldName == QLatin1String("JIGUCD")) {
        kind = hvmstJiguMst;
    } else if (FieldName == QLatin1String("SICD") || FieldName == QLatin1String("SIWARICD")) {
        kind = hvmstSiireMst;
    } else if (FieldName == QLatin1String("HACYUTANICD")) {
        kind = hvmstTaniMst;
        // A unit code counts only when it is a positive integer. "0" or text becomes empty and is
        // then treated as not entered.
        code = plat::StrToIntDef(Value, 0) > 0 ? Value : QString();
    }
    if (kind == hvmstNone)
        return true;
    // A process code is missing only when nothing was entered; blanks are
    // looked up (and not found).
    const bool empty = FieldName == QLatin1String("KEIKOTEICD") ? Value.isEmpty() : code.isEmpty();
    if (empty) {
        if (!required)
            return true;
        ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NULLERROR"), gloOrvelLib_GetCaption(FieldName));
        return false;
    }

    const THVTableRow* row = MasterRow(kind, code);
    if (!row) {
        ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), gloOrvelLib_GetCaption(FieldName));
        return false;
    }
    plat::Json json = plat::Json::object();
    row->WriteJson(json);
    if (FieldName == QLatin1String("SIWARICD")) {
        const auto it = json.find("torihikikbn");
        // With user code 74 set, a supplier whose torihikikbn is 1 is refused. The proc is never
        // called for SIWARICD.
        if (HVSetUp().GetUserCode(74) && it != json.end() && gloOrvelLib_JsonToInt(*it) == 1) {
            ErrMsg = QStringLiteral("指定した") + gloOrvelLib_GetCaption(FieldName) + QStringLiteral("は取引停止中です。");
            return false;
        }
        return true;
    }
    if (FieldName == QLatin1String("SICD")) {
        // The proc may refuse a supplier by throwing EMasterRowRefused, whose message becomes the
        // error. Any other exception propagates, and the guard still records ErrMsg.
        try {
            if (proc)
                proc(json);
        } catch (const EMasterRowRefused& e) {
            ErrMsg = e.Message();
            return false;
        }
        return true;
    }
    if (proc)
        proc(json);
    return true;
}
