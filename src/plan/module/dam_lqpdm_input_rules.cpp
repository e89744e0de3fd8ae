/*
 * Runs the item-setting master's rules over a part or a process. Each model field is turned into
 * the text its rule examines, and RunItems checks them in order and stops at the first rule that
 * fails, leaving its message in ErrMsg. Most helpers turn zero into an empty text, so a rule sees
 * "not entered" rather than "0". KoteiItemCheck picks the rules that apply from the process's
 * allocation kind and its TADAISETKBN flag, and a null part or process passes without any check.
 */
#include <utility>
#include <vector>

#include "common/dm_formats.h"
#include "common/item_set_mst.h"
#include "plan/model/buhin.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/date_format.h"
#include "platform/float_format.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_numbers.h"

namespace {

// The rule identifiers and the texts they examine, in the order examined.
using TItemTexts = std::vector<std::pair<const char*, QString>>;

// The check stops at the first failure, and an empty list passes. One identifier may appear more
// than once, and each occurrence is checked against its own text.
bool RunItems(const TItemTexts& Items, QString& ErrMsg)
{
    THVItemSetMstManager& store = ItemSetMstManager();
    for (const auto& [id, text] : Items)
        if (!store.ItemCheck(QString::fromLatin1(id), text, ErrMsg))
            return false;
    return true;
}

QString Count(std::int64_t Value)
{
    // Zero becomes "", while 5 gives "5" and negatives keep their sign.
    return Value == 0 ? QString() : QString::number(Value);
}

// Part dates in one fixed order, whatever order the site configures.
QString PartDate(plat::TDateTime Value)
{
    return Value == 0 ? QString() : plat::FormatDateTime(QStringLiteral("yyyy/mm/dd"), Value);
}

QString Size(double Value)
{
    // A size keeps three decimals, so 12.5 gives "12.500". Zero never reaches the format.
    return Value == 0 ? QString() : plat::FormatFloat(QStringLiteral("0.000;;#"), Value);
}

QString Suryo(double Value)
{
    return Value == 0 ? QString() : OrvelSuryoFormatFloat(QString(), Value);
}

QString Kousu(std::int64_t Minutes)
{
    // Unlike the other helpers, zero minutes are still passed to the formatter.
    return gloOrvelLib_FormatKousu(static_cast<double>(Minutes));
}

QString YmdDate(plat::TDateTime Value)
{
    return Value == 0 ? QString() : gloOrvelLib_FormatDate(HVSetUp().YMD, Value);
}

QString PlannedTime(plat::TDateTime Value)
{
    // The date uses the default short date layout, followed by hours and minutes.
    return Value == 0 ? QString()
                      : plat::DateToStr(Value) + QStringLiteral(" ") + plat::FormatDateTime(QStringLiteral("hh:nn"), Value);
}

} // namespace

bool TdamLQPDM::BuhinItemCheck(TBuhin* ABuhin, QString& ErrMsg) const
{
    if (!ABuhin)
        return true;
    const TBuhin& b = *ABuhin;
    const TItemTexts items = {
        {"BUCD", b.BuhinCode},
        {"BUNM1", b.BuhinName},
        {"BUBAN", b.Bangou},
        {"BUZAICD", b.BuzaiCD},
        {"ZAISITU", Count(b.ZaisituCd)},
        {"BUCYAKUYMD", PartDate(b.Cyakusyu)},
        {"BUNOUKIYMD", PartDate(b.Nouki)},
        {"LOTSURYO", Suryo(b.LOTSURYO)},
        {"BUHINSURYO", Suryo(b.Suryo)},
        {"ZUBAN1", b.Zuban1},
        {"ZUBAN2", b.Zuban2},
        {"BBIKOU", b.Bikou},
        {"BOPTION1", b.OPTION1},
        {"BOPTION2", b.OPTION2},
        {"BOPTION3", b.OPTION3},
        {"BOPTION4", b.OPTION4},
        {"BOPTION5", b.OPTION5},
        {"BOPTION6", b.OPTION6},
        {"BOPTION7", b.OPTION7},
        {"BOPTION8", b.OPTION8},
        {"BUSAGYOCD", b.SagyoCode()},
        {"FURYOCD", b.FURYOCD},
        {"FURYOBUMONCD", b.FuryoBumonCd},
        {"KSIZEW", Size(b.KSizeW)},
        {"KSIZED", Size(b.KSizeD)},
        {"KSIZEH", Size(b.KSizeH)},
        {"MSIZEP", Size(b.MSizeP)},
        {"MSIZEL", Size(b.MSizeL)},
        {"SIZEBIKOU", b.Sizebikou},
        {"OYABUBAN", b.OyaBuban},
        {"BSYUBETUCD", b.BSYUBETUCD},
        // The kinds are examined as numbers even when 0.
        {"BUHINKBN", QString::number(b.BuKBN)},
        {"SYANIKBN", QString::number(b.BSYUSYANIKBN)},
    };
    return RunItems(items, ErrMsg);
}

bool TdamLQPDM::KoteiItemCheck(TKoutei* AKoutei, QString& Msg) const
{
    if (!AKoutei)
        return true;
    const TKoutei& k = *AKoutei;
    const TWaritukeKbn kbn = k.WaritukeKbn();
    const bool gaicyu = kbn == wkSiireGaicyu;
    TItemTexts items = {{"KOSAGYOCD", k.SagyoCode}, {"KOFURYOCD", k.FuryoCode}};
    // The man-hour group: one rule per component, for the fixed and the
    // planned value alike.
    if (k.TADAISETKBN == 1) {
        // The fixed (KEIKO*) and planned (KEI*) values run under the same identifiers. The fixed
        // values come first, so they are the first to report a failure.
        items.insert(items.end(), {{"MAEDAN", Kousu(k.KEIKOMAEDANH)},
                                   {"YUJIN", Kousu(k.KEIKOYUJINH)},
                                   {"MUJIN", Kousu(k.KEIKOMUJINH)},
                                   {"ATODAN", Kousu(k.KEIKOATODANH)},
                                   {"NAKADAN", Kousu(k.KEIKONAKADANH)},
                                   {"MAEDAN", Kousu(k.KEIMAEDANH)},
                                   {"YUJIN", Kousu(k.KEIYUJINH)},
                                   {"MUJIN", Kousu(k.KEIMUJINH)},
                                   {"ATODAN", Kousu(k.KEIATODANH)},
                                   {"NAKADAN", Kousu(k.KEINAKADANH)},
                                   {"JIOKURISUU", Count(k.JIOKURISUU)},
                                   {"TADAIKIKAIMIN", Count(k.TADAIMIN)},
                                   {"TADAIKIKAI", Count(k.TADAIMAX)},
                                   {"SETSUU", Count(k.SETSUU)}});
    } else if (!gaicyu) {
        // Outside that group, a process that is not outsourced checks only the four fixed
        // components.
        items.insert(items.end(), {{"MAEDAN", Kousu(k.KEIKOMAEDANH)},
                                   {"YUJIN", Kousu(k.KEIKOYUJINH)},
                                   {"MUJIN", Kousu(k.KEIKOMUJINH)},
                                   {"ATODAN", Kousu(k.KEIKOATODANH)}});
    }
    // Processes of kind wkRenzoku and wkKorogasi skip the day-count rule.
    if (kbn != wkRenzoku && kbn != wkKorogasi)
        items.push_back({"NISUU", Count(k.NissuK)});
    if (kbn == wkTujyo || kbn == wkTadai || gaicyu)
        items.insert(items.end(), {{"JIKANKAKUD", Count(k.KankakuD)}, {"JIKANKAKUH", Kousu(k.KankakuT)}});
    if (!gaicyu)
        items.insert(items.end(), {{"KIKAICD", k.KikaiCode()}, {"TANTOCD", k.TantoCode()}});
    if (kbn == wkTujyo || kbn == wkTadai)
        items.push_back({"KNOUKI", YmdDate(k.KOTEINOUKIYMD)});
    if (gaicyu) {
        // The unit's name and code share the one "HACYUTANI" rule.
        QString taniCd;
        // With user code 74 set, code 0 is checked as "0" and only a negative code counts as
        // empty. Otherwise 0 is empty too.
        if (HVSetUp().GetUserCode(74))
            taniCd = k.HACYUTANICD >= 0 ? QString::number(k.HACYUTANICD) : QString();
        else
            taniCd = Count(k.HACYUTANICD);
        items.insert(items.end(),
                     {{"SICD", k.SiCode()},
                      {"SIWARICD", k.SiWARICD()},
                      {"KNAIYOU", k.KakouMei},
                      {"KOTEIBIKOU", k.Bikou},
                      {"HACYUSUU", k.HacyuSuu == 0 ? QString() : plat::FloatToStr(k.HacyuSuu)},
                      {"HACYUTANKA", k.HacyuTanka == 0 ? QString() : OrvelTankaFormatFloat(QString(), k.HacyuTanka)},
                      {"HACYUKIN", k.HacyuKingaku == 0 ? QString() : OrvelKingakuFormatFloat(QString(), k.HacyuKingaku)},
                      {"MUJIN", Kousu(k.KEIKOMUJINH)},
                      {"HACYUTANI", k.HACYUTANI},
                      {"HACYUTANI", taniCd},
                      {"HACYUYOTEIBI", PlannedTime(k.KeikakuSt)},
                      {"NYUKAYOTEIYMD", PlannedTime(k.KeikakuEd)}});
    } else {
        items.push_back({"KEIH", Kousu(k.KousuK())});
    }
    // The window's start and end are both checked under SAGYOWAKUYMD, start first.
    items.insert(items.end(), {{"SAGYOWAKUYMD", YmdDate(k.WakuSt)},
                               {"SAGYOWAKUYMD", YmdDate(k.WakuEd)},
                               {"KOTEIOPT1", k.opt1},
                               {"KOTEIOPT2", k.opt2},
                               {"KOTEIOPT3", k.opt3}});
    return RunItems(items, Msg);
}
