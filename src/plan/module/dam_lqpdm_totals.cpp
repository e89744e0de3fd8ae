// Plan totals of the plan data module: the man-hour roll-up into the parts
// and the order, the batch completion of an order, and the part quantities
// from the order's child orders.

#include "plan/module/dam_lqpdm.h"

#include <cmath>

#include "common/helvin_dm.h"
#include "common/helvin_dm_legacy.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/lqp_switches.h"
#include "plan/module/query_close_guard.h"
#include "platform/clock.h"

namespace {

// Clears exactly the six order figures that AddPartToOrder adds into; the order's actual figures
// are not part of this.
void ResetOrderTotals(TKeikaku* K)
{
    K->KousuZ = K->KousuK = K->DandoriK = K->YuujinK = K->MujinK = K->MissJ = 0;
}

// Start and end dates go back to 0, meaning no date, so AddStep's earliest and latest comparisons
// start fresh for each pass.
void ResetPartTotals(TBuhin* B)
{
    B->KanryoSu = 0;
    B->KousuZ = B->KousuK = B->DandoriK = B->YuujinK = B->MujinK = 0;
    B->KousuJ = B->DandoriJ = B->YuujinJ = B->MujinJ = B->MissJ = 0;
    B->JissekiSt = B->JissekiEd = 0;
}

// One step's figures added to its part. The batch completion counts the
// set-up in between as set-up; the plain roll-up counts it only in KousuK.
void AddStep(TBuhin* B, const TKoutei* k, bool WithNakadan)
{
    // KanryoSu counts the part's steps in state 4, the completed state.
    if (k->JoutaiKubun == 4)
        ++B->KanryoSu;
    // Widening the first operand makes each addition run in 64 bits instead of adding two ints
    // first.
    B->KousuZ += qint64(k->YuujinZ) + k->MujinZ;
    B->KousuK += k->KousuK();
    B->DandoriK += qint64(k->KEIMAEDANH) + k->KEIATODANH + k->KEIKOMAEDANH + k->KEIKOATODANH;
    if (WithNakadan)
        B->DandoriK += qint64(k->KEINAKADANH) + k->KEIKONAKADANH;
    B->YuujinK += qint64(k->KEIYUJINH) + k->KEIKOYUJINH;
    B->MujinK += qint64(k->KEIMUJINH) + k->KEIKOMUJINH;
    B->KousuJ += k->KousuJ();
    B->DandoriJ += qint64(k->MaedanJ) + k->AtodanJ;
    B->YuujinJ += k->YuujinJ;
    B->MujinJ += k->MujinJ;
    B->MissJ += k->MissJ;
    // Keeps the earliest non-zero start: with the part at 0, starts 0, 10, 5 give 0, then 10, then
    // 5.
    if (B->JissekiSt == 0 || (k->JissekiSt != 0 && k->JissekiSt < B->JissekiSt))
        B->JissekiSt = k->JissekiSt;
    // Keeps the latest end; a step with no end (0) never lowers it.
    if (B->JissekiEd == 0 || k->JissekiEd > B->JissekiEd)
        B->JissekiEd = k->JissekiEd;
}

// Only planned, remaining and miss figures reach the order; the actual figures stay on the parts.
void AddPartToOrder(TKeikaku* K, const TBuhin* B)
{
    K->KousuZ += B->KousuZ;
    K->KousuK += B->KousuK;
    K->DandoriK += B->DandoriK;
    K->YuujinK += B->YuujinK;
    K->MujinK += B->MujinK;
    K->MissJ += B->MissJ;
}

} // namespace

void TdamLQPDM::KousuuAllCalc(TKeikaku* AKeikaku)
{
    if (!AKeikaku)
        return;
    ResetOrderTotals(AKeikaku);
    // Each part is cleared, filled from its steps and only then added, so the order's figures are
    // the sum of its parts.
    for (const auto& b : AKeikaku->BuhinList) {
        ResetPartTotals(b.get());
        for (const auto& k : b->KouteiList) {
            // A step with an actual start keeps its remaining figures; only steps not yet started
            // take them from the plan.
            if (k->JissekiSt == 0) {
                // Nothing done yet: what remains is the plan.
                k->NissuZ = k->NissuK;
                // Every planned minute except the unmanned ones counts as manned remaining time,
                // set-up and in-between set-up included.
                k->YuujinZ = static_cast<int>(qint64(k->KEIMAEDANH) + k->KEIYUJINH + k->KEIATODANH + k->KEINAKADANH +
                                              k->KEIKOMAEDANH + k->KEIKOYUJINH + k->KEIKOATODANH +
                                              k->KEIKONAKADANH);
                k->MujinZ = k->KEIMUJINH + k->KEIKOMUJINH;
            }
            // False leaves the in-between set-up out of DandoriK.
            AddStep(b.get(), k.get(), false);
        }
        AddPartToOrder(AKeikaku, b.get());
    }
}

void TdamLQPDM::BatchComplete()
{
    TKeikaku* plan = Keikaku();
    if (!plan)
        return;
    // Every step completed in this run is stamped with the same date.
    const plat::TDateTime today = plat::Date();
    // Totals are counted again over every step, complete before or now, so
    // that they never depend on how often the order was completed.
    ResetOrderTotals(plan);
    for (const auto& b : plan->BuhinList) {
        ResetPartTotals(b.get());
        for (const auto& k : b->KouteiList) {
            // Steps already complete keep their state and dates but are still counted.
            if (k->JoutaiKubun != 4) {
                k->Changed = true;
                k->JoutaiKubun = 4;
                // Existing actual dates are kept; only missing ones become today.
                if (k->JissekiSt == 0)
                    k->JissekiSt = today;
                if (k->JissekiEd == 0)
                    k->JissekiEd = today;
                k->NissuZ = k->YuujinZ = k->MujinZ = 0;
                k->JisekiFlg = true;
            }
            AddStep(b.get(), k.get(), true);
        }
        AddPartToOrder(plan, b.get());
    }
    // Flags the order as completed in one batch.
    plan->SetIsForcedComplete(true);
}

QStringList TdamLQPDM::CalcBuhinSuryoLines(bool OnePart)
{
    // Sums the ordered quantity per part code over orders whose parent is the given order, leaving
    // out that order itself.
    QStringList lines = {
        QStringLiteral("SELECT BM.BUCD, SUM(BM.JYUSURYO) SUMSURYO"),
        QStringLiteral("  FROM BUHINKOMST BM"),
        QStringLiteral("  LEFT JOIN SEIZOMST SM ON BM.SEIZONO = SM.SEIZONO"),
        QStringLiteral(" WHERE SM.SEIZONO <> :SEIZONO AND SM.OYASEIZONO = :SEIZONO"),
    };
    // With one part, the query returns at most that part's row.
    if (OnePart)
        lines << QStringLiteral(" AND BM.BUCD = :BUCD");
    lines << QStringLiteral(" GROUP BY BM.BUCD");
    return lines;
}

int TdamLQPDM::CalcBuhinSuryo(TKeikaku* AKeikaku, TBuhin* ABuhin)
{
    if (!AKeikaku || AKeikaku->BuhinList.empty())
        return 0;
    if (!HelvinDM)
        throw Exception(QStringLiteral("The part quantities need the central data module."));
    THVQuery& q = HelvinDM->Legacy().qCheck();
    const TQueryCloseGuard guard(q);
    q.Close();
    q.SQL().SetLines(CalcBuhinSuryoLines(ABuhin != nullptr));
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(GetSEIZONO(AKeikaku));
    if (ABuhin)
        q.ParamByName(QStringLiteral("BUCD"))->SetAsString(ABuhin->BuhinCode);
    q.Open();

    QList<TBuhin*> parts;
    if (ABuhin)
        parts << ABuhin;
    else
        for (const auto& b : AKeikaku->BuhinList)
            parts << b.get();
    const bool userCode37 = LqpLoginUserCode(37);
    int changed = 0;
    for (TBuhin* b : parts) {
        const double before = b->Suryo;
        if (b->BuhinCode.isEmpty())
            continue;
        // A part with child rows gets their total cut to a whole number plus its own quantity:
        // 12.7 and 3 give 15.
        if (q.Locate(QStringLiteral("BUCD"), b->BuhinCode.Str(), 0))
            b->Suryo = std::trunc(q.FieldByName(QStringLiteral("SUMSURYO"))->AsStrictFloat()) + b->JYUSURYO();
        else if (userCode37 && b->Bikou == AKeikaku->SeizoNo)
            continue;
        else
            b->Suryo = b->JYUSURYO();
        // Only parts whose quantity really changed count toward the returned number.
        if (b->Suryo != before)
            ++changed;
    }
    return changed;
}
