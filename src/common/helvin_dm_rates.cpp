/*
 * Exposes the conversion-rate, man-hour and production-counter routines as THelvinDM members, so
 * callers need not supply the legacy check query, the setup settings or the login's TantoCD
 * themselves. Only RateCD_NM_Get does its own work, looking the supplier and its rate up through
 * MasterDM rather than through the query.
 */
#include "common/helvin_dm.h"

#include "common/class_hv_calc.h"
#include "common/dm_rates.h"
#include "common/helvin_dm_legacy.h"
#include "common/master_dm.h"
#include "component/hv_dataset.h"
#include "util/hv_setup.h"

// The central data module's rate, man-hour and counter helpers: each member
// is the routine of the same name (common/dm_rates.h) on the module's query
// and settings.

double THelvinDM::ConvRate_Get(const QString& SICD, plat::TDateTime YMD)
{
    return ::ConvRate_Get(Legacy().qCheck(), HVSetUp(), SICD, YMD);
}

double THelvinDM::ConvRate_Get_TokuiMst(const QString& TOKUICD, plat::TDateTime YMD)
{
    return ::ConvRate_Get_TokuiMst(Legacy().qCheck(), HVSetUp(), TOKUICD, YMD);
}

double THelvinDM::RateCalc(double CONVRATE, int CALCKBN1, int CALCKBN2, int CALCKBN3, double Value) const
{
    return ::RateCalc(CONVRATE, CALCKBN1, CALCKBN2, CALCKBN3, Value);
}

void THelvinDM::RateCalcKbn_Get(const QString& SICD, int& CALCKBN1, int& CALCKBN2, int& CALCKBN3)
{
    ::RateCalcKbn_Get(Legacy().qCheck(), HVSetUp(), SICD, CALCKBN1, CALCKBN2, CALCKBN3);
}

void THelvinDM::RateCalcKbn_Get_TokuiMst(const QString& TOKUICD, int& CALCKBN1, int& CALCKBN2, int& CALCKBN3)
{
    ::RateCalcKbn_Get_TokuiMst(Legacy().qCheck(), HVSetUp(), TOKUICD, CALCKBN1, CALCKBN2, CALCKBN3);
}

void THelvinDM::RateCD_NM_Get(const QString& SICD, QString& RATECD, QString& RATENM)
{
    // Both outputs are emptied first, so every early return below leaves empty strings rather than
    // the caller's old values.
    RATECD.clear();
    RATENM.clear();
    // With rate use switched off in the setup, or no master module loaded, no code or name is
    // given.
    if (!HVSetUp().Rate_use || !MasterDM)
        return;
    const THVTableRow* supplier = MasterDM->GetRecord(QStringLiteral("SIIREMST"), SICD);
    if (!supplier)
        return;
    RATECD = HVCellAsString(supplier->GetColumns(QStringLiteral("RATECD")));
    if (RATECD.isEmpty())
        return;
    // A rate code with no RATEMST row keeps RATECD set while RATENM stays empty.
    if (const THVTableRow* rate = MasterDM->GetRecord(QStringLiteral("RATEMST"), RATECD))
        RATENM = HVCellAsString(rate->GetColumns(QStringLiteral("RATENM")));
}

void THelvinDM::RateCD_NM_Get_TokuiMst(const QString& TOKUICD, QString& RATECD, QString& RATENM)
{
    ::RateCD_NM_Get_TokuiMst(Legacy().qCheck(), HVSetUp(), TOKUICD, RATECD, RATENM);
}

// Each man-hour conversion follows the setup's KousuType, so changing that setting changes the
// unit of every value these return.
QString THelvinDM::KosuTani() const { return ::KosuTani(HVSetUp().KousuType); }
int THelvinDM::KosuStrToMin(const QString& KosuStr) const { return ::KosuStrToMin(KosuStr, HVSetUp().KousuType); }
int THelvinDM::KosuToMin(double Kosu) const { return ::KosuToMin(Kosu, HVSetUp().KousuType); }
double THelvinDM::MinToKosu(int Min) const { return ::MinToKosu(Min, HVSetUp().KousuType); }
QString THelvinDM::MinToKosuStr(int Min) const { return ::MinToKosuStr(Min, HVSetUp().KousuType); }
std::int32_t THelvinDM::DarkColor(std::int32_t Color) const { return ::DarkColor(Color); }

int THelvinDM::SeizoCountUp(const QString& KataCd, int SeizoKbn)
{
    return ::SeizoCountUp(Legacy().qCheck(), KataCd, SeizoKbn);
}

// The counter update is stamped with the current TantoCD.
void THelvinDM::SeizoCntUpdate(int KAISUU, const QString& KATACD, int SEIZOKBN)
{
    ::SeizoCntUpdate(Legacy().qCheck(), TantoCD(), KAISUU, KATACD, SEIZOKBN);
}

void THelvinDM::DateTimeParam_ZeroToNull(THVQuery* Q) const
{
    // A null query is ignored rather than dereferenced.
    if (Q)
        ::DateTimeParam_ZeroToNull(*Q);
}

TKingakuCal* THelvinDM::GetKingakuCal() { return ::KingakuCal(); }
