/*
 * Validates one part or one step of a plan against master tables, item-setting rules and user-code
 * switches, and fills looked-up names and colours into the object as it goes. ErrorCheckBuhin
 * stops at the first failure, leaving the failing field in FieldName and the text in ErrMsg.
 * ErrorCheckKoutei runs every check and gathers the messages. It reports the first field whose
 * failure is marked as reportable. Both send master lookups to overloads of the same name that
 * take a row callback. QuotationModule supplies the quotation module that the part check asks
 * about quotation numbers.
 */
#include <cmath>

#include "common/calendar_read.h"
#include "common/helvin_dm.h"
#include "common/item_set_mst.h"
#include "common/kotei_lib.h"
#include "common/master_dm.h"
#include "component/hv_dataset.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/module/lqp_switches.h"
#include "plan/module/mitu_dm.h"
#include "platform/format.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// Lets callers pass plain Latin-1 keys to the message lookup.
QString Msg(const char* Key, const QString& Text)
{
    return gloOrvelLib_GetMessage(QString::fromLatin1(Key), Text);
}

QString Cap(const char* Key)
{
    return gloOrvelLib_GetCaption(QString::fromLatin1(Key));
}

// Blank means nothing remains after gloOrvelLib_TrimZen, so a padded code counts as absent.
bool Blank(const QString& s)
{
    return gloOrvelLib_TrimZen(s).isEmpty();
}

// A missing column yields an empty string here and 0 in RowInt, so a sparse master row never fails
// a fill.
QString RowText(const plat::Json& Row, const char* Key)
{
    const auto it = Row.find(Key);
    return it == Row.end() ? QString() : gloOrvelLib_JsonToStr(*it);
}

int RowInt(const plat::Json& Row, const char* Key)
{
    const auto it = Row.find(Key);
    return it == Row.end() ? 0 : gloOrvelLib_JsonToInt(*it);
}

QString StoppedFromTrading(const char* CaptionKey)
{
    return QStringLiteral("指定した") + Cap(CaptionKey) + QStringLiteral("は取引停止中です。");
}

} // namespace

// Uses the shared MituDM when it is set. Otherwise it creates one owned instance on the first call
// and returns that same instance afterwards.
TMituDM& TdamLQPDM::QuotationModule()
{
    if (MituDM)
        return *MituDM;
    if (!FOwnMituDM)
        FOwnMituDM = std::make_unique<TMituDM>();
    return *FOwnMituDM;
}

// A null part passes. Every check returns false at its first failure and keeps the outputs from
// that failure. Some checks also write back into the part: trimmed numbers and looked-up names and
// colours.
bool TdamLQPDM::ErrorCheckBuhin(TBuhin* ABuhin, QString& FieldName, QString& ErrMsg)
{
    if (!ABuhin)
        return true;
    TBuhin& b = *ABuhin;
    // For SeqNo 3 this gives "[<BUHIN caption> 3]". It is appended to failures from master lookups
    // and from the missing-code check.
    const QString label = plat::Format(QStringLiteral("[%s %d]"), {Cap("BUHIN"), std::int64_t{b.SeqNo}});
    // Sets FieldName before the lookup so that a failure names this field. The label is added only
    // when the lookup fails.
    const auto master = [&](const char* Field, const QString& Value, const TMasterRowProc& proc) {
        FieldName = QString::fromLatin1(Field);
        if (ErrorCheckBuhin(b.No(), FieldName, Value, ErrMsg, proc))
            return true;
        ErrMsg += label;
        return false;
    };
    THVItemSetMstManager& rules = ItemSetMstManager();
    const bool rulesInUse = rules.IsAvailable();

    if (!Blank(b.BuhinCode) && !master("BUCD", b.BuhinCode, nullptr))
        return false;
    // At least one of code, number and name must be present.
    if (Blank(b.BuhinCode) && Blank(b.Bangou) && Blank(b.BuhinName)) {
        FieldName = QStringLiteral("BUBAN");
        ErrMsg = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NULLERROR3ITEM"), {Cap("BUCD"), Cap("BUBAN"), Cap("BUNM")}) +
                 label;
        return false;
    }
    // With user code 70 the number is trimmed in place, and stays trimmed even when the check
    // passes. It must then be at most 5 characters: "ABC123" has 6 and fails.
    if (HVSetUp().GetUserCode(70)) {
        FieldName = QStringLiteral("BUBAN");
        b.Bangou = gloOrvelLib_TrimZen(b.Bangou);
        if (b.Bangou.size() > 5) {
            ErrMsg = plat::Format(QStringLiteral("%sは%d桁以下としてください。"), {Cap("BUBAN"), std::int64_t{5}});
            return false;
        }
    }
    // Rule checks run only when item-setting rules are available. The rule lambda sets FieldName
    // before ItemCheck writes ErrMsg. The checks are short-circuited in order: name, number, work
    // code.
    if (rulesInUse) {
        const auto rule = [&](const char* Field, const char* Id, const QString& Text) {
            FieldName = QString::fromLatin1(Field);
            return rules.ItemCheck(QString::fromLatin1(Id), Text, ErrMsg);
        };
        if (!rule("BUNM", "BUNM1", b.BuhinName) || !rule("BUBAN", "BUBAN", b.Bangou) ||
            !rule("SAGYOCD", "BUSAGYOCD", b.SagyoCode()))
            return false;
        if (!HVSetUp().GetUserCode(3) && !rule("SAGYOCD", "FURYOBUMONCD", b.FuryoBumonCd))
            return false;
    }
    // A material code of 0 or below means none, so it skips the lookup.
    if (b.ZaisituCd > 0 && !master("ZAISITUCD", QString::number(b.ZaisituCd), nullptr))
        return false;
    // Runs only when both dates are set. A start of 20 against a due date of 15 fails, while equal
    // dates pass. This message carries the line-style label.
    if (b.Cyakusyu > 0 && b.Nouki > 0) {
        FieldName = QStringLiteral("BUCYAKUYMD");
        if (b.Cyakusyu > b.Nouki) {
            ErrMsg = Msg("ERRHIDUKE2", plat::Format(Cap("FMT_A_AND_B"), {Cap("BUCYAKUYMD"), Cap("BUNOUKIYMD")})) +
                     QStringLiteral(" ") +
                     plat::Format(QStringLiteral("[%s %s]"),
                                  {Cap("BUHIN"), plat::Format(Cap("FMT_OF_LINE"), {std::int64_t{b.SeqNo}})});
            return false;
        }
    }
    // A blank work code resets the name and sets the colour to white. Otherwise the master row
    // supplies sagyonm and dispcolor.
    if (Blank(b.SagyoCode())) {
        b.SetSagyoName(QString());
        b.SetSagyoColor(clPlanWhite);
    } else if (!master("SAGYOCD", gloOrvelLib_TrimZen(b.SagyoCode()), [&](const plat::Json& Row) {
                   b.SetSagyoName(RowText(Row, "sagyonm"));
                   b.SetSagyoColor(static_cast<TPlanColor>(RowInt(Row, "dispcolor")));
               })) {
        return false;
    }
    if (Blank(b.FURYOCD)) {
        b.FURYONM.clear();
        b.FURYOCOLOR = clPlanWhite;
    } else if (!master("FURYOCD", gloOrvelLib_TrimZen(b.FURYOCD), [&](const plat::Json& Row) {
                   b.FURYONM = RowText(Row, "furyonm");
                   b.FURYOCOLOR = static_cast<TPlanColor>(RowInt(Row, "dispcolor"));
               })) {
        return false;
    }
    // Set once for both branches below, because the user-code-3 path reports failures without the
    // master lambda.
    FieldName = QStringLiteral("FURYOBUMONCD");
    // With user code 3, work codes 7, 8 and 9 require a department. This first test uses isEmpty,
    // not Blank, so a whitespace-only code passes it and is then skipped by the Blank test. The
    // name comes from the tanto-group table rather than through the master lambda.
    if (HVSetUp().GetUserCode(3)) {
        const QString missing = Msg("MES_NULLERROR", Cap("FURYOBUMONCD")) + label;
        const QString sagyo = b.SagyoCode();
        if ((sagyo == QLatin1String("7") || sagyo == QLatin1String("8") || sagyo == QLatin1String("9")) &&
            b.FuryoBumonCd.isEmpty()) {
            ErrMsg = missing;
            return false;
        }
        if (!Blank(b.FuryoBumonCd)) {
            if (!MasterDM)
                throw Exception(QStringLiteral("The master data module does not exist."));
            const THVTableRow* row = MasterDM->GetRecord(gloKoteiLib_GetMasterTableName(hvmstTantoGR, false),
                                                         gloOrvelLib_TrimZen(b.FuryoBumonCd));
            if (!row) {
                ErrMsg = missing;
                return false;
            }
            // The row is copied to JSON so that RowText can read tantogrnm.
            plat::Json json = plat::Json::object();
            row->WriteJson(json);
            b.FuryoBumonNM = RowText(json, "tantogrnm");
        }
    } else if (!Blank(b.FuryoBumonCd) &&
               !master("FURYOBUMONCD", gloOrvelLib_TrimZen(b.FuryoBumonCd),
                       [&](const plat::Json& Row) { b.FuryoBumonNM = RowText(Row, "bumonnm"); })) {
        return false;
    }
    if (Blank(b.BSYUBETUCD)) {
        b.BSYUBETUNM.clear();
    } else if (!master("BSYUBETUCD", gloOrvelLib_TrimZen(b.BSYUBETUCD),
                       [&](const plat::Json& Row) { b.BSYUBETUNM = RowText(Row, "bsyubetunm"); })) {
        return false;
    }
    // The truncated option number must divide evenly by the quantity. For example, 1000 with
    // quantity 3 leaves 1 and fails, while quantity 4 passes. A zero quantity with a positive
    // value fails first. A negative quantity skips the division test.
    if (Use_BuCol_BOPTIONNUM1()) {
        FieldName.clear();
        const double price = std::trunc(b.OPTIONNUM1);
        if (b.Suryo == 0 && price > 0) {
            ErrMsg = plat::Format(QStringLiteral("%sの値が0です。単価の計算が行えません。"), {Cap("SURYO")});
            return false;
        }
        const std::int64_t suryo = b.Suryo_Int();
        if (suryo > 0 && std::fmod(price, static_cast<double>(suryo)) != 0) {
            ErrMsg = plat::Format(QStringLiteral("%sを%sで割った値に端数があります。"), {Cap("BOPTIONNUM1"), Cap("SURYO")});
            return false;
        }
    }
    // As the order read does, the quotation switch as the login received it.
    if (LqpLoginUserCode(29) && QuotationModule().NotExistMituNo(GetSEIZONOforSelData(b.Keikaku()), b.OyaBuban)) {
        ErrMsg = u'[' + QString::number(b.SeqNo) + QStringLiteral("]番目の部品に存在しない見積NOが登録されています。");
        return false;
    }
    // The module's own order decides, not the part's.
    if (rulesInUse && Keikaku() && Keikaku()->EditMode() == emEdit)
        return BuhinItemCheck(&b, ErrMsg);
    return true;
}

// Clears both outputs first. A null step passes with no message. Returns true only when no check
// added a message.
bool TdamLQPDM::ErrorCheckKoutei(TKoutei* AKoutei, QString& AFieldName, QString& ErrMsg,
                                 const TKouteiMasterRowProc& proc)
{
    AFieldName.clear();
    ErrMsg.clear();
    if (!AKoutei)
        return true;
    TKoutei& k = *AKoutei;
    QStringList messages;
    // A message with Reports false still lands in ErrMsg but never sets AFieldName. AFieldName
    // keeps the first reportable field.
    const auto fail = [&](const char* Field, const QString& Message, bool Reports) {
        if (Reports && AFieldName.isEmpty())
            AFieldName = QString::fromLatin1(Field);
        messages << Message;
    };
    // Each master check has its own message, so a later pass cannot wipe an
    // earlier failure.
    const auto master = [&](const char* Field, const QString& Value, const std::function<void(const plat::Json&)>& Fill) {
        const QString field = QString::fromLatin1(Field);
        QString message;
        const bool ok = ErrorCheckKoutei(k.KMSeqNo(), field, Value, message, [&](const plat::Json& Row) {
            if (Fill)
                Fill(Row);
            if (proc)
                proc(&k, field, Row);
        });
        if (!ok)
            fail(Field, message, true);
    };
    const auto trimmed = [](const QString& s) { return gloOrvelLib_TrimZen(s); };

    // Every lookup is called, even with an empty value. The name resets just before the lookups
    // make sure a blank code leaves no stale name.
    master("KEIKOTEICD", trimmed(k.KouteiCode()), nullptr);
    if (trimmed(k.SagyoCode).isEmpty()) {
        k.SagyoName.clear();
        k.SagyoColor = clPlanWhite;
    }
    master("SAGYOCD", trimmed(k.SagyoCode), [&](const plat::Json& Row) {
        k.SagyoName = RowText(Row, "sagyonm");
        k.SagyoColor = static_cast<TPlanColor>(RowInt(Row, "dispcolor"));
    });
    if (trimmed(k.FuryoCode).isEmpty()) {
        k.FuryoName.clear();
        k.FuryoColor = clPlanWhite;
    }
    master("FURYOCD", trimmed(k.FuryoCode), [&](const plat::Json& Row) {
        k.FuryoName = RowText(Row, "furyonm");
        k.FuryoColor = static_cast<TPlanColor>(RowInt(Row, "dispcolor"));
    });
    if (trimmed(k.KikaiCode()).isEmpty())
        k.KikaiName.clear();
    master("KIKAICD", trimmed(k.KikaiCode()), [&](const plat::Json& Row) { k.KikaiName = RowText(Row, "kikainm"); });
    // The name is cleared according to gloOrvelLib_FormatTantoCD, while the lookup uses the
    // trimmed code.
    if (gloOrvelLib_FormatTantoCD(k.TantoCode()).isEmpty())
        k.TantoName.clear();
    master("TANTOCD", trimmed(k.TantoCode()), [&](const plat::Json& Row) { k.TantoName = RowText(Row, "tantonm"); });
    master("JIGUCD", trimmed(k.JiguCD()), nullptr);
    master("SICD", trimmed(k.SiCode()), [&](const plat::Json& Row) {
        // A complete step keeps its supplier even when it stopped trading.
        if (k.JoutaiKubun != 4 && HVSetUp().GetUserCode(74) && RowInt(Row, "torihikikbn") == 1)
            throw EMasterRowRefused(StoppedFromTrading("SICD"));
    });
    master("SIWARICD", trimmed(k.SiWARICD()), nullptr);

    // Checked against 9 digits after truncation: 1234567890.5 becomes 1234567890, which exceeds
    // 999999999. This failure names no field.
    if (k.HacyuTanka > 0 && std::trunc(k.HacyuTanka) > 999999999.0)
        fail("HACYUTANKA", Msg("MES_KETASUERROR", Cap("HACYUTANKA")), false);
    if (k.HacyuKingaku > 0 && HVSetUp().IsKetaOver(k.HacyuKingaku))
        fail("HACYUKIN", Msg("MES_KETASUERROR", Cap("HACYUKIN")), true);
    // Applies only to a purchased-outsourced step with fixed allocation. Any date requires a
    // supplier. Of the three date cases, at most one message is added.
    if (k.WaritukeKbn() == wkSiireGaicyu && k.WaritukeKotei == 1) {
        if ((k.KeikakuSt > 0 || k.KeikakuEd > 0) && trimmed(k.SiCode()).isEmpty())
            fail("SICD", Msg("MES_NULLERROR", Cap("SICD")), true);
        if (k.KeikakuSt > 0 && k.KeikakuEd == 0)
            fail("HACYUYMD", Msg("MES_NULLERROR", Cap("KAKOUAGARIYMD")), true);
        else if (k.KeikakuEd > 0 && k.KeikakuSt == 0)
            fail("HACYUYMD", Msg("MES_NULLERROR", Cap("KAKOUDASIYMD")), false);
        else if (k.KeikakuSt > k.KeikakuEd)
            fail("HACYUYMD", Cap("MES_ERRHIDUKE"), false);
    }
    // Kind 2 is allowed only with the normal allocation kind.
    if (k.TANTOGAEKBN() == 2 && k.WaritukeKbn() != wkTujyo)
        fail("TANTOGAEKBN", Cap("MES_CANTSETWITHDOUITSUTANTO"), true);
    // ErrorCheckCalDate returning true is treated as a failure. The message is cleared between the
    // two calls so the end date's text does not carry the start date's.
    if (HelvinDM) {
        QString message;
        if (ErrorCheckCalDate(k.WakuSt, HelvinDM->CalEndDate, message))
            fail("WAKUYMDS", message, true);
        message.clear();
        if (ErrorCheckCalDate(k.WakuEd, HelvinDM->CalEndDate, message))
            fail("WAKUYMDE", message, true);
    }
    if (k.WakuSt > 0 && k.WakuEd > 0 && k.WakuSt > k.WakuEd)
        fail("WAKUYMDS", Cap("MES_ERRHIDUKE"), true);

    // Joined with CRLF, so two failures read as two lines.
    ErrMsg = messages.join(QStringLiteral("\r\n"));
    return messages.isEmpty();
}
