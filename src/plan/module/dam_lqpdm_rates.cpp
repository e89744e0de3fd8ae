// The supplier's currency rate and the foreign amounts of an outsourced
// step: the supplier's rate kinds, the display text of a foreign amount,
// its home value and the foreign amount whose conversion reaches a home
// amount.

#include "plan/module/dam_lqpdm.h"

#include <cmath>
#include <cstdint>

#include "common/dm_formats.h"
#include "common/dm_rates.h"
#include "common/kotei_lib.h"
#include "common/master_dm.h"
#include "component/hv_dataset.h"
#include "platform/float_format.h"
#include "util/hv_setup.h"
#include "util/orvel_numbers.h"

namespace {

// The largest foreign amount the search looks at, by size: the amount range
// of the 4-decimal fixed point, rounded down.
constexpr double MaxForeignAmount = 9.0e14;

int IntCell(THVTableRow* Row, const char* Name)
{
    THVTableCell* cell = Row->GetColumns(QString::fromLatin1(Name));
    return cell ? cell->AsInteger() : 0;
}

} // namespace

void TdamLQPDM::GetRateInf(const QString& SICD, QString& RATECD, QString& RATENM)
{
    RATECD.clear();
    RATENM.clear();
    SiireInfo.RATECALCKBN1 = 0;
    SiireInfo.RATECALCKBN2 = 0;
    SiireInfo.RATECALCKBN3 = 0;
    if (!HVSetUp().Rate_use || gloOrvelLib_TrimZen(SICD).isEmpty() || !MasterDM)
        return;
    auto lock = MasterDM->LockTable(hvmstSiireMst);
    THVTableRow* row = MasterDM->GetRecord(gloKoteiLib_GetMasterTableName(hvmstSiireMst, false), SICD);
    if (!row)
        return;
    if (THVTableCell* cell = row->GetColumns(QStringLiteral("RATECD")))
        RATECD = cell->AsString();
    if (THVTableCell* cell = row->GetColumns(QStringLiteral("CONVRATE")))
        SiireInfo.CONVRATE = cell->AsCurrency().ToDouble();
    SiireInfo.RATECALCKBN1 = IntCell(row, "RATECALCKBN1");
    SiireInfo.RATECALCKBN2 = IntCell(row, "RATECALCKBN2");
    SiireInfo.RATECALCKBN3 = IntCell(row, "RATECALCKBN3");
}

QString TdamLQPDM::FormatFcKingaku(double Value, const QString& RateCD) const
{
    if (Value == 0)
        return QString();
    if (IsUsed_SpDecimalLenght(RateCD))
        return plat::FormatFloat(QStringLiteral("0.#0,"), Value);
    if (SiireInfo.RATECALCKBN1 == 2 && SiireInfo.RATECALCKBN2 == 2)
        return plat::FormatFloat(QStringLiteral("0.0;;0"), Value);
    if (SiireInfo.RATECALCKBN1 == 2 && SiireInfo.RATECALCKBN2 == 3)
        return plat::FormatFloat(QStringLiteral("0.00;;0"), Value);
    return plat::FormatFloat(QStringLiteral(",0;;0"), Value);
}

QString TdamLQPDM::GetGaikaKin(double Hacyusuu, double GaiTanka, const QString& RateCD) const
{
    const double suryo = OrvelSuryoCheck(Hacyusuu);
    const double kingaku = OrvelKingakuCheck(suryo * GaiTanka, true, true);
    return FormatFcKingaku(kingaku, RateCD);
}

QString TdamLQPDM::GetCalcGaikaKinToZikokuKin(double GaiKin) const
{
    const double kin = RateCalc(SiireInfo.CONVRATE, SiireInfo.RATECALCKBN1, SiireInfo.RATECALCKBN2,
                                SiireInfo.RATECALCKBN3, GaiKin);
    return OrvelKingakuFormatFloat(QString(), kin);
}

double TdamLQPDM::RateCalcBack(double CONVRATE, int CALCKBN1, int CALCKBN2, int CALCKBN3, double ZikokuKin,
                               const QString& RATECD, bool TankaFlg) const
{
    // A rate of 0 or below never grows with the amount: no stepping ends.
    if (!(CONVRATE > 0) || !std::isfinite(ZikokuKin))
        return 0;
    const THVSetUp& s = HVSetUp();
    int d = TankaFlg ? s.TankaDecimal : s.KingakuDecimal;
    // Unlike the special decimal length of the display, this rule does not
    // ask whether foreign currencies are in use.
    if (!RATECD.isEmpty() && RATECD != s.StdRateCD && s.GetUserCode(70))
        d = 2;
    const double scale = d == 1 ? 10.0 : d == 2 ? 100.0 : d == 3 ? 1000.0 : 1.0;
    // r = k / scale with k whole; k stays within the amount range.
    const double kLimit = MaxForeignAmount * scale;
    const double v = ZikokuKin / CONVRATE;
    const double k0d = std::trunc(v * scale);
    if (!std::isfinite(k0d) || std::fabs(k0d) > kLimit)
        return 0;
    const auto kMax = static_cast<std::int64_t>(kLimit);
    const auto conv = [&](std::int64_t k) {
        return RateCalc(CONVRATE, CALCKBN1, CALCKBN2, CALCKBN3, static_cast<double>(k) / scale);
    };
    const auto answer = [&](std::int64_t k) { return static_cast<double>(k) / scale; };

    std::int64_t k = static_cast<std::int64_t>(k0d);
    const double first = conv(k);
    if (first == ZikokuKin)
        return answer(k);

    if (first > ZikokuKin) {
        // The stepping down stops at the highest k below the start whose
        // conversion is at or below the amount. Gallop down to one, then
        // halve the stride between it and the last point still above.
        std::int64_t above = k; // conv(above) > ZikokuKin
        std::int64_t stride = 1;
        std::int64_t below;
        for (;;) {
            const std::int64_t next = above - stride;
            if (next < -kMax)
                return 0;
            if (conv(next) <= ZikokuKin) {
                below = next;
                break;
            }
            above = next;
            stride *= 2;
        }
        // conv(below) <= Z < conv(above), below < above.
        while (above - below > 1) {
            const std::int64_t mid = below + (above - below) / 2;
            if (conv(mid) <= ZikokuKin)
                below = mid;
            else
                above = mid;
        }
        return conv(below) < ZikokuKin ? answer(below + 1) : answer(below);
    }

    // The stepping up stops at the lowest k above the start whose conversion
    // reaches the amount.
    std::int64_t low = k; // conv(low) < ZikokuKin
    std::int64_t stride = 1;
    std::int64_t high;
    for (;;) {
        const std::int64_t next = low + stride;
        if (next > kMax)
            return 0;
        if (conv(next) >= ZikokuKin) {
            high = next;
            break;
        }
        low = next;
        stride *= 2;
    }
    while (high - low > 1) {
        const std::int64_t mid = low + (high - low) / 2;
        if (conv(mid) >= ZikokuKin)
            high = mid;
        else
            low = mid;
    }
    return answer(high);
}
