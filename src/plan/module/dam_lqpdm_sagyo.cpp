// A step's work sub-operations rebuilt from the same process of another
// order: the source step whose minutes fit gives the list and the
// proportions in which the step's own minutes are spread.

#include "plan/module/dam_lqpdm.h"

#include <array>
#include <vector>

#include "common/helvin_dm.h"
#include "common/helvin_dm_legacy.h"
#include "common/hv_calc_tax.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "util/hv_setup.h"
#include "util/orvel_fields.h"
#include "util/orvel_numbers.h"

namespace {

// The four kinds of fixed minutes: set-up, manned, unmanned, finishing.
constexpr int kKinds = 4;

struct TSourceRow
{
    int SSeqNo = 0;
    QString Code;
    QString Name;
    std::array<int, kKinds> Minutes{};
    std::array<int, kKinds> Shares{};
};

// Runs the statement on Query and hands each row to Row; the query is
// closed afterwards, also when the open fails.
template <typename F>
void ForEachRow(THVQuery& Query, const QString& Text, const std::function<void(THVQuery&)>& Bind, F&& Row)
{
    Query.Close();
    Query.SQL().SetLines({Text});
    Bind(Query);
    struct TCloser
    {
        THVQuery& Q;
        ~TCloser() { Q.Close(); }
    } closer{Query};
    Query.Open();
    while (!Query.Eof()) {
        if (!Row(Query))
            break;
        Query.Next();
    }
}

} // namespace

QString TdamLQPDM::SourceStepsText()
{
    return QStringLiteral(
        "SELECT KSM.SEIZONO, KSM.BUNO, KSM.KOTEINO, KSM.BUSEQNO, KSM.KOTEISEQNO, KSM.KMSEQNO, KEM.KEIKOTEICD, "
        "SUM(KSM.KEIKOMAEDANH) SUM_KEIKOMAEDANH, SUM(KSM.KEIKOYUJINH) SUM_KEIKOYUJINH, SUM(KSM.KEIKOMUJINH) "
        "SUM_KEIKOMUJINH, SUM(KSM.KEIKOATODANH) SUM_KEIKOATODANH FROM KEIKAKUSMST KSM, KEIKAKUMST KEM WHERE "
        "KSM.KMSEQNO = KEM.KMSEQNO AND KSM.SEIZONO = :SEIZONO AND KEM.KEIKOTEICD = :KEIKOTEICD GROUP BY "
        "KSM.SEIZONO, KSM.BUNO, KSM.KOTEINO, KSM.BUSEQNO, KSM.KOTEISEQNO, KSM.KMSEQNO, KEM.KEIKOTEICD ORDER BY "
        "SEIZONO, BUSEQNO, KOTEISEQNO");
}

QString TdamLQPDM::SourceSubOperationsText()
{
    return QStringLiteral(
        "SELECT KSM.SEIZONO, KSM.BUNO, KSM.KOTEINO, KSM.BUSEQNO, KSM.KOTEISEQNO, KSM.KMSEQNO, KEM.KEIKOTEICD, "
        "KSM.SSEQNO, KSM.SAGYOKOTEI SAGYOKOTEICD, MSM.MNAME SAGYOKOTEINM, KSM.KEIKOMAEDANH, KSM.KEIKOYUJINH, "
        "KSM.KEIKOMUJINH, KSM.KEIKOATODANH FROM KEIKAKUSMST KSM, KEIKAKUMST KEM, (SELECT * FROM MEISYOMST WHERE "
        "MID = 'SKOTEI') MSM WHERE KSM.KMSEQNO = KEM.KMSEQNO AND KSM.SAGYOKOTEI = MSM.MCODE AND KSM.KMSEQNO = "
        ":KMSEQNO ORDER BY SEIZONO, BUSEQNO, KOTEISEQNO, SSEQNO");
}

bool TdamLQPDM::CreateEditKeikakuS(TKoutei* AKoutei, const QString& SrcSEIZONO)
{
    if (!HVSetUp().GetUserCode(3) || !AKoutei)
        return true;
    TKeikaku* plan = AKoutei->ParentKeikaku();
    if (!plan || plan->SeizoNo == SrcSEIZONO)
        return true;
    if (SrcSEIZONO.isEmpty())
        return false;
    if (!HelvinDM)
        throw Exception(QStringLiteral("No central data module to read the source order with"));
    THVQuery& q = HelvinDM->Legacy().qCheck();

    const std::array<int, kKinds> own = {AKoutei->KEIKOMAEDANH, AKoutei->KEIKOYUJINH, AKoutei->KEIKOMUJINH,
                                         AKoutei->KEIKOATODANH};
    static const char* const kSums[kKinds] = {"SUM_KEIKOMAEDANH", "SUM_KEIKOYUJINH", "SUM_KEIKOMUJINH",
                                              "SUM_KEIKOATODANH"};
    static const char* const kColumns[kKinds] = {"KEIKOMAEDANH", "KEIKOYUJINH", "KEIKOMUJINH", "KEIKOATODANH"};

    // Both answers are read before the step changes: a refused query leaves
    // it as it was.
    int sourceKm = 0;
    ForEachRow(
        q, SourceStepsText(),
        [&](THVQuery& Q) {
            gloOrvelLib_SetParamString(&Q, QStringLiteral("SEIZONO"), SrcSEIZONO);
            gloOrvelLib_SetParamString(&Q, QStringLiteral("KEIKOTEICD"), AKoutei->KouteiCode());
        },
        [&](THVQuery& Q) {
            // Set-up, manned and finishing minutes each present on both sides
            // or on neither; unmanned minutes are not compared.
            for (int k : {0, 1, 3}) {
                const int sum = gloOrvelLib_FieldAsInteger(&Q, QString::fromLatin1(kSums[k]), 0);
                if ((own[static_cast<size_t>(k)] > 0) != (sum > 0))
                    return true;
            }
            sourceKm = gloOrvelLib_FieldAsInteger(&Q, QStringLiteral("KMSEQNO"), 0);
            return false;
        });

    std::vector<TSourceRow> rows;
    if (sourceKm > 0) {
        ForEachRow(
            q, SourceSubOperationsText(),
            [&](THVQuery& Q) { gloOrvelLib_SetParamInteger(&Q, QStringLiteral("KMSEQNO"), sourceKm); },
            [&](THVQuery& Q) {
                TSourceRow row;
                row.SSeqNo = gloOrvelLib_StrToIntSafe(gloOrvelLib_FieldAsString(&Q, QStringLiteral("SSEQNO"), QString()));
                row.Code = gloOrvelLib_FieldAsString(&Q, QStringLiteral("SAGYOKOTEICD"), QString());
                row.Name = gloOrvelLib_FieldAsString(&Q, QStringLiteral("SAGYOKOTEINM"), QString());
                for (size_t k = 0; k < kKinds; ++k)
                    row.Minutes[k] = gloOrvelLib_FieldAsInteger(&Q, QString::fromLatin1(kColumns[k]), 0);
                rows.push_back(std::move(row));
                return true;
            });
    }

    // The shares of each kind: the step's minutes over the rows that have
    // some, rounded up to whole minutes, adding up to the step's minutes.
    for (size_t k = 0; k < kKinds; ++k) {
        THVSimpleValueList weights;
        std::vector<size_t> owners;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].Minutes[k] > 0) {
                weights.Add(rows[r].Minutes[k]);
                owners.push_back(r);
            }
        }
        if (owners.empty())
            continue;
        THVSimpleValueList shares;
        DistributeByRatio(&weights, &shares, plat::Currency(own[k]), false, pftRoundUp, 0);
        for (size_t i = 0; i < owners.size() && i < static_cast<size_t>(shares.size()); ++i)
            rows[owners[i]].Shares[k] = static_cast<int>(plat::Round(shares.GetFloatValue(static_cast<int>(i))));
    }

    // Every sub-operation starts from no minutes; each row rebuilds one of
    // its own (at its SSEQNO while that position is free, else a new one),
    // and those no row rebuilt are marked deleted.
    for (int i = 1; i <= AKoutei->SagyoKCount(); ++i) {
        TSagyoKotei* sub = AKoutei->GetSKoutei(i);
        sub->Maedanh = sub->Yujinh = sub->Mujinh = sub->Atodanh = 0;
    }
    std::vector<bool> rebuilt(static_cast<size_t>(AKoutei->SagyoKCount()), false);
    int number = 0;
    for (const TSourceRow& row : rows) {
        ++number;
        TSagyoKotei* sub = nullptr;
        if (row.SSeqNo >= 1 && row.SSeqNo <= AKoutei->SagyoKCount() && !rebuilt[static_cast<size_t>(row.SSeqNo - 1)]) {
            sub = AKoutei->GetSKoutei(row.SSeqNo);
            rebuilt[static_cast<size_t>(row.SSeqNo - 1)] = true;
        } else {
            sub = AKoutei->SagyoKAdd();
            if (!sub)
                break; // sub-operations are not in use
            sub->Data = nullptr;
            rebuilt.push_back(true);
        }
        sub->Deleteflg = false;
        sub->SNo = number;
        sub->SagyoCd = row.Code;
        sub->SagyoNm = row.Name;
        sub->Maedanh = row.Shares[0];
        sub->Yujinh = row.Shares[1];
        sub->Mujinh = row.Shares[2];
        sub->Atodanh = row.Shares[3];
    }
    for (int i = 1; i <= AKoutei->SagyoKCount(); ++i) {
        if (!rebuilt[static_cast<size_t>(i - 1)])
            AKoutei->GetSKoutei(i)->Deleteflg = true;
    }
    return true;
}
