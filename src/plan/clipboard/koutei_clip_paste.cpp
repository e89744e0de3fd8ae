// The step paste: the clipboard's step rows become new steps of the selected
// part, next to its selected step.

#include <QStringList>

#include <vector>

#include "common/dm_formats.h"
#include "common/dm_rates.h"
#include "plan/clipboard/koutei_clip_rows.h"
#include "plan/model/buhin.h"
#include "plan/model/datatype2.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/model/koutei_group.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/format.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

const QString kNotConnect = QStringLiteral("NotConnect");

// One line of the pasted text after the header.
struct TPasteLine
{
    bool Sagyo = false; // an "@" row
    QStringList Fields;
};

// The lines after the header, split into the row's fields. Blank lines and
// "@" rows before the first step row are left out: they belong to no step.
std::vector<TPasteLine> ReadPasteLines(const QString& Text)
{
    std::vector<TPasteLine> lines;
    bool stepSeen = false;
    int position = static_cast<int>(KoteiClipHeader().size()) + 1;
    QStringList fields(KoteiClipFieldCount);
    while (gloKoteiLib_ReadTabLine(Text, position, fields)) {
        bool blank = true;
        for (const QString& f : fields)
            blank = blank && f.isEmpty();
        if (blank)
            continue;
        const bool sagyo = fields.first() == QStringLiteral("@");
        if (sagyo && !stepSeen)
            continue;
        stepSeen = stepSeen || !sagyo;
        lines.push_back({sagyo, fields});
    }
    return lines;
}

int StrToIntDef0(const QString& Text)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString Code3(qint64 Value)
{
    return plat::Format(QStringLiteral("%.3d"), {static_cast<std::int64_t>(Value)});
}

// The order quantity of a pasted step, and its amounts when it changes.
void SetOrderQuantity(TKoutei* K, const TBuhin* Part, const QStringList& Fields)
{
    const THVSetUp& setup = HVSetUp();
    const double pasted = K->HacyuSuu;
    if (KoteiClipSwitches().HacyuSuuFromBuhinFlg)
        K->HacyuSuu = Part->Suryo;
    else
        K->HacyuSuu = setup.GetUserCode(70) ? 1 : 0;
    if (K->HacyuSuu != pasted && K->HacyuSuu != 0) {
        if (setup.Rate_use)
            K->GaikaKingaku = Datatype2_KingakuCheck(OrvelSuryoCheck(K->HacyuSuu) * K->GaikaTanka, K->RateCD, 1, 1);
        double amount = K->HacyuTanka * K->HacyuSuu;
        if (amount == 0)
            amount = RateCalc(K->ConvRate, K->RateCalcKbn1, K->RateCalcKbn2, K->RateCalcKbn3, K->GaikaKingaku);
        K->HacyuKingaku = OrvelKingakuCheck(amount, true, true);
    }
    if (setup.GetUserCode(12)) {
        K->HacyuTanka = gloOrvelLib_StrToFloatSafe(Fields.value(58));
        K->HacyuKingaku = K->HacyuSuu * K->HacyuTanka;
    }
}

} // namespace

void KoteiPaste(TKeikaku* Plan, TInsMode InsMode)
{
    const QString text = ClipPasteText();
    const int partNo = Plan->SelBuSeqNo();
    if (partNo < 1 || Plan->BuhinCount() < partNo)
        return;
    TBuhin* part = Plan->GetBuhin(partNo);
    if (Plan->SelKoSeqNo() <= 0)
        Plan->SetSelKoSeqNo(1);
    int i = Plan->SelKoSeqNo();
    const THVSetUp& setup = HVSetUp();

    // The refusals: a paste that would split a group of the current step.
    if (part->KouteiCount() >= i && !GroupManager().CheckKoteiIns(part->GetKoutei(i), InsMode == imAfter)) {
        if (KoteiClipSwitches().ShowMessageFlg)
            gloOrvelLib_MessageDlg(gloOrvelLib_GetCaption(QStringLiteral("MES_GROUPINSERROR")), mtWarning, {mbAbort},
                                   0);
        return;
    }

    const std::vector<TPasteLine> lines = ReadPasteLines(text);

    // Sequence codes between two existing steps: the gap must leave room for
    // every pasted line ("@" rows counted as the suite counts them).
    int codeLines = 0, lo = 0, hi = 0;
    const int count = part->KouteiCount();
    if (setup.GetUserCode(74) && (i < count || (i == count && InsMode == imAfter))) {
        auto w = [part](int k) { return StrToIntDef0(part->GetKoutei(k)->opt2); };
        codeLines = static_cast<int>(lines.size());
        if (InsMode == imBefore) {
            lo = w(i);
            hi = w(i + 1);
        } else {
            lo = i == 1 ? 0 : w(i - 1);
            hi = w(i);
        }
        if (codeLines >= hi - lo) {
            gloOrvelLib_MessageDlg(gloOrvelLib_GetCaption(QStringLiteral("MES_KOJUNAKINASHI")), mtError, {mbOK}, 0);
            return;
        }
    }

    // Every id before the first change, in the order of use: a refused
    // number leaves the plan as it was.
    int stepRows = 0;
    for (const TPasteLine& line : lines)
        stepRows += line.Sagyo ? 0 : 1;
    if (stepRows == 0)
        return;
    std::vector<int> ids;
    ids.reserve(static_cast<size_t>(stepRows));
    for (int n = 0; n < stepRows; ++n)
        ids.push_back(DrawPlanNumber(QStringLiteral("KEIKAKUMST"), stepRows));

    const bool sagyoInUse = damLQPDM && damLQPDM->UseSagyoKotei();
    int pasted = 0, codeNo = 1;
    for (const TPasteLine& line : lines) {
        if (line.Sagyo) {
            if (sagyoInUse)
                SagyoKFromText(part->GetKoutei(i), line.Fields, KoteiClipFieldCount - 1, 175, 190);
            continue;
        }
        // imBefore puts the rows after the current step, imAfter before it
        // (the suite's clipboards use the two values this way round).
        if (InsMode == imAfter && pasted > 0)
            ++i;
        if (i > part->KouteiCount()) {
            part->KouteiInsL();
            i = part->KouteiCount();
        } else if (InsMode == imBefore) {
            part->KouteiInsA(i);
            ++i;
        } else {
            part->KouteiInsB(i);
        }
        TKoutei* k = part->GetKoutei(i);
        KoteiPasteRow(k, line.Fields, -1, ids[static_cast<size_t>(pasted)]);
        if (codeLines > 0) {
            k->opt2 = Code3(lo + (static_cast<qint64>(hi - lo) * codeNo) / (codeLines + 1));
            ++codeNo;
        }
        SetOrderQuantity(k, part, line.Fields);
        // A link the insertion made that the copied steps did not have; on
        // the first row it would be a link of the target part's own.
        if (pasted > 0 && line.Fields.value(94) == kNotConnect)
            Plan->KetugouDel(partNo, i - 1, partNo, i);
        ++pasted;
    }

    if (InsMode == imAfter)
        Plan->SetSelKoSeqNo(i + 1);
    Plan->KouteiColCalc2();
    Plan->SetChanged(true);
}
