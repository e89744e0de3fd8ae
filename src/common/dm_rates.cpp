/*
 * Converts values by a rate and reads the rate settings from TOKUIMST (the Customer case) and
 * SIIREMST, alongside helpers for Kosu units, a darkened colour, die production counts and date
 * parameters. RateCalc multiplies value and rate, takes the product as whole ten-thousandths and
 * does its cutting and rounding on 128-bit integers. The query helpers reuse the caller's
 * THVQuery: each replaces its SQL through Restart, binds parameters and reads at most the first
 * row through OpenFirst. The rate lookups return zeros or empty text without any query when
 * Rate_use is off.
 */
#include "common/dm_rates.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "util/hv_setup.h"
#include "util/orvel_numbers.h"
#include "platform/clock.h"
#include "platform/float_format.h"
#include "platform/text.h"

namespace {

using i128 = __int128;

constexpr i128 kUnit = 10000;

// Half to even division of a non-negative numerator by a positive divisor.
i128 DivRoundEven(i128 n, i128 d)
{
    // Example: 25/10 has q 2 and r 5, an exact half with q even, so the result is 2; 35/10 rounds
    // to 4.
    const i128 q = n / d;
    const i128 r = n % d;
    if (2 * r > d || (2 * r == d && (q % 2) != 0))
        return q + 1;
    return q;
}

// The amount in ten-thousandths, half to even; nothing when it does not fit
// 64 bits.
std::optional<std::int64_t> Ticks(double x)
{
    // nearbyint rounds under the current rounding mode, which is half to even by default. The
    // 9.2e18 bound keeps the cast below the int64 limit.
    const double t = std::nearbyint(x * 10000.0);
    if (!std::isfinite(t) || std::fabs(t) >= 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// Step 3 on the size of the amount: decimals by CALCKBN2, rounding by
// CALCKBN3. Nothing when a value cannot be formed.
std::optional<i128> RoundToDecimals(i128 v, int CALCKBN2, int CALCKBN3)
{
    // p is 10^(CALCKBN2-1), and scaling by p moves the rounding digit into the units. So CALCKBN2
    // 3 keeps two decimals, and CALCKBN2 0 rounds to tens.
    const float p = std::pow(10.0f, static_cast<float>(CALCKBN2 - 1));
    if (!std::isfinite(p) || p <= 0.0f)
        return std::nullopt;
    // A whole p up to 10^18 is multiplied exactly in integers; a fractional p (CALCKBN2 below 1)
    // goes through long double.
    const bool wholeP = p >= 1.0f && p < 1.0e18f && std::floor(p) == p;
    i128 scaled = 0;
    if (wholeP) {
        const i128 pi = static_cast<i128>(static_cast<long double>(p));
        // v is below 2^63 and p below 10^18: the product fits 128 bits.
        scaled = v * pi;
    } else {
        const long double x = std::nearbyint(static_cast<long double>(v) * static_cast<long double>(p));
        // The 1e36 bound keeps the cast within 128 bits.
        if (!std::isfinite(static_cast<double>(x)) || x >= 1.0e36L)
            return std::nullopt;
        scaled = static_cast<i128>(x);
    }

    const i128 whole = scaled / kUnit;
    const i128 rem = scaled % kUnit; // the fraction f in ten-thousandths
    // These steps work on a non-negative value. Case 1 cuts the fraction, case 2 raises any
    // fraction, case 3 raises from one half, and other values leave the value as it is. Example:
    // 12.3456 with CALCKBN2 3 gives scaled 12345600, whole 1234 and rem 5600; case 3 makes
    // 12350000, and dividing by 100 gives 123500, that is 12.35.
    switch (CALCKBN3) {
    case 1:
        scaled = whole * kUnit;
        break;
    case 2:
        if (rem > 0)
            scaled = (whole + 1) * kUnit;
        break;
    case 3:
        if (rem > 0)
            scaled = (rem < kUnit / 2 ? whole : whole + 1) * kUnit;
        break;
    default:
        break;
    }

    if (wholeP)
        return DivRoundEven(scaled, static_cast<i128>(static_cast<long double>(p)));
    const long double back = std::nearbyint(static_cast<long double>(scaled) / static_cast<long double>(p));
    if (!std::isfinite(static_cast<double>(back)) || back >= 9.2e18L)
        return std::nullopt;
    return static_cast<i128>(back);
}

void Restart(THVQuery& Q, std::initializer_list<const char*> Lines)
{
    Q.Close();
    Q.SQL().Clear();
    for (const char* line : Lines)
        Q.SQL().Add(QString::fromUtf8(line));
}

// Opens Q and hands its first row to Read (not called without a row); Q is
// closed on every exit.
template <class F>
void OpenFirst(THVQuery& Q, F&& Read)
{
    // The closer runs on every exit, also when Open or Read raises.
    struct TCloser
    {
        THVQuery& Q;
        ~TCloser() { Q.Close(); }
    } closer{Q};
    Q.Open();
    if (!Q.Eof())
        Read();
}

double ConvRateOf(THVQuery& Q, const THVSetUp& SetUp, bool Customer, const QString& Code, plat::TDateTime YMD)
{
    if (!SetUp.Rate_use)
        return 0;
    // Only rate rows whose YMDS to YMDE span contains YMD match, with a NULL YMDE counting as
    // open-ended. The first returned row is used, and no row gives 0.
    if (Customer)
        Restart(Q, {"SELECT", "RM.CONVRATE", "FROM", "TOKUIMST TM", ",RATEMST RM", "WHERE", "TM.RATECD = RM.RATECD",
                    "AND TM.TOKUICD = :TOKUICD", "AND YMDS <= :YMD", "AND ( YMDE >= :YMD OR YMDE IS NULL )"});
    else
        Restart(Q, {"SELECT", "RM.CONVRATE", "FROM", "SIIREMST SM", ",RATEMST RM", "WHERE", "SM.RATECD = RM.RATECD",
                    "AND SM.SICD = :SICD", "AND YMDS <= :YMD", "AND ( YMDE >= :YMD OR YMDE IS NULL )"});
    Q.ParamByName(Customer ? QStringLiteral("TOKUICD") : QStringLiteral("SICD"))->SetAsString(Code);
    Q.ParamByName(QStringLiteral("YMD"))->SetAsDate(YMD);
    double rate = 0;
    OpenFirst(Q, [&] { rate = Q.FieldByName(QStringLiteral("CONVRATE"))->AsFloat(); });
    return rate;
}

void KbnOf(THVQuery& Q, const THVSetUp& SetUp, bool Customer, const QString& Code, int& K1, int& K2, int& K3)
{
    // The outputs are zeroed first, so Rate_use off or a missing row gives 0, 0, 0, which RateCalc
    // reads as no cut.
    K1 = 0;
    K2 = 0;
    K3 = 0;
    if (!SetUp.Rate_use)
        return;
    if (Customer)
        Restart(Q, {"SELECT", "RATECALCKBN1", ",RATECALCKBN2", ",RATECALCKBN3", "FROM TOKUIMST",
                    "WHERE TOKUICD = :TOKUICD"});
    else
        Restart(Q, {"SELECT", "RATECALCKBN1", ",RATECALCKBN2", ",RATECALCKBN3", "FROM SIIREMST", "WHERE SICD = :SICD"});
    Q.ParamByName(Customer ? QStringLiteral("TOKUICD") : QStringLiteral("SICD"))->SetAsString(Code);
    OpenFirst(Q, [&] {
        K1 = Q.FieldByName(QStringLiteral("RATECALCKBN1"))->AsInteger();
        K2 = Q.FieldByName(QStringLiteral("RATECALCKBN2"))->AsInteger();
        K3 = Q.FieldByName(QStringLiteral("RATECALCKBN3"))->AsInteger();
    });
}

} // namespace

double RateCalc(double CONVRATE, int CALCKBN1, int CALCKBN2, int CALCKBN3, double Value)
{
    // A product outside 64 bits of ten-thousandths gives 0 instead of an error.
    const std::optional<std::int64_t> ticks = Ticks(Value * CONVRATE);
    if (!ticks)
        return 0;
    // Working on the magnitude makes every cut and rounding symmetric about zero. The sign is put
    // back at the end, so -4.5 cut to whole units gives -4.
    const bool negative = *ticks < 0;
    i128 v = negative ? -static_cast<i128>(*ticks) : static_cast<i128>(*ticks);
    // CALCKBN1 1 cuts to whole units and 2 rounds by CALCKBN2 and CALCKBN3. Any other value keeps
    // the four decimals from Ticks.
    switch (CALCKBN1) {
    case 1:
        v = (v / kUnit) * kUnit;
        break;
    case 2: {
        const std::optional<i128> r = RoundToDecimals(v, CALCKBN2, CALCKBN3);
        if (!r)
            return 0;
        v = *r;
        break;
    }
    default:
        break;
    }
    const double size = static_cast<double>(static_cast<long double>(v) / 10000.0L);
    return negative ? -size : size;
}

double ConvRate_Get(THVQuery& Q, const THVSetUp& SetUp, const QString& SICD, plat::TDateTime YMD)
{
    return ConvRateOf(Q, SetUp, false, SICD, YMD);
}

double ConvRate_Get_TokuiMst(THVQuery& Q, const THVSetUp& SetUp, const QString& TOKUICD, plat::TDateTime YMD)
{
    return ConvRateOf(Q, SetUp, true, TOKUICD, YMD);
}

void RateCalcKbn_Get(THVQuery& Q, const THVSetUp& SetUp, const QString& SICD, int& CALCKBN1, int& CALCKBN2,
                     int& CALCKBN3)
{
    KbnOf(Q, SetUp, false, SICD, CALCKBN1, CALCKBN2, CALCKBN3);
}

void RateCalcKbn_Get_TokuiMst(THVQuery& Q, const THVSetUp& SetUp, const QString& TOKUICD, int& CALCKBN1,
                              int& CALCKBN2, int& CALCKBN3)
{
    KbnOf(Q, SetUp, true, TOKUICD, CALCKBN1, CALCKBN2, CALCKBN3);
}

void RateCD_NM_Get_TokuiMst(THVQuery& Q, const THVSetUp& SetUp, const QString& TOKUICD, QString& RATECD,
                            QString& RATENM)
{
    RATECD.clear();
    RATENM.clear();
    if (!SetUp.Rate_use)
        return;
    // The (+) outer join keeps the customer row when its rate code has no RATEMST row, leaving
    // RATENM empty. An unknown customer leaves both outputs empty.
    Restart(Q, {"SELECT", "TM.RATECD", ",RM.RATENM", "FROM TOKUIMST TM", ",RATEMST RM", "WHERE TOKUICD = :TOKUICD",
                "AND TM.RATECD = RM.RATECD (+)"});
    Q.ParamByName(QStringLiteral("TOKUICD"))->SetAsString(TOKUICD);
    OpenFirst(Q, [&] {
        RATECD = Q.FieldByName(QStringLiteral("RATECD"))->AsString();
        RATENM = Q.FieldByName(QStringLiteral("RATENM"))->AsString();
    });
}

QString KosuTani(int KousuType)
{
    // Types 0 and 1 both give "H"; types other than 0 to 2 give empty text.
    switch (KousuType) {
    case 0:
    case 1:
        return QStringLiteral("H");
    case 2:
        return QStringLiteral("M");
    default:
        return QString();
    }
}

int KosuToMin(double Kosu, int KousuType)
{
    if (!std::isfinite(Kosu))
        return 0;
    int minutes = 0;
    // The conversion goes through text: the library turns the text of Kosu into a minute string,
    // which must parse as an integer, otherwise the result is 0.
    if (!plat::TryStrToInt(gloOrvelLib_KousuStrToMinuteStr(plat::FloatToStr(Kosu), KousuType), minutes))
        return 0;
    return minutes;
}

int KosuStrToMin(const QString& KosuStr, int KousuType)
{
    double kosu = 0;
    // Unreadable text counts as Kosu 0.
    if (!plat::TryStrToFloat(KosuStr, kosu))
        kosu = 0;
    return KosuToMin(kosu, KousuType);
}

double MinToKosu(int Min, int KousuType)
{
    return gloOrvelLib_MinuteToKousu(Min, KousuType);
}

QString MinToKosuStr(int Min, int KousuType)
{
    return gloOrvelLib_MinuteToKousuStr(Min, KousuType);
}

std::int32_t DarkColor(std::int32_t Color)
{
    const std::uint32_t c = static_cast<std::uint32_t>(Color);
    std::uint32_t result = 0;
    // Each of the low three bytes is scaled to two thirds, truncated, and the top byte always
    // comes out 0. Example: 0x00FF8040 gives 0x00AA552A, since 255 becomes 170, 128 becomes 85 and
    // 64 becomes 42.
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t byte = (c >> shift) & 0xFFu;
        result |= ((byte * 100u) / 150u) << shift;
    }
    return static_cast<std::int32_t>(result);
}

int SeizoCountUp(THVQuery& Q, const QString& KataCd, int SeizoKbn)
{
    Q.Close();
    Q.SQL().Clear();
    Q.SQL().Add(QStringLiteral("SELECT MAX(KAISUU) KAISUU     FROM KATASEIZOKBNMST       WHERE KATACD   = :KATACD      "
                               "AND SEIZOKBN = :SEIZOKBN "));
    Q.ParamByName(QStringLiteral("KATACD"))->SetAsString(KataCd);
    Q.ParamByName(QStringLiteral("SEIZOKBN"))->SetAsInteger(SeizoKbn);
    int count = 0;
    OpenFirst(Q, [&] { count = Q.FieldByName(QStringLiteral("KAISUU"))->AsInteger(); });
    // The result is one above the highest stored count. MAX without GROUP BY returns a row even
    // when no die row matches.
    return count + 1;
}

void SeizoCntUpdate(THVQuery& Q, const QString& TantoCD, int KAISUU, const QString& KATACD, int SEIZOKBN)
{
    Restart(Q, {"UPDATE KATASEIZOKBNMST SET", "KAISUU = :KAISUU", ",UPDTANTOCD = :UPDTANTOCD", ",UPDYMD = :UPDYMD",
                "WHERE KATACD = :KATACD", "AND SEIZOKBN = :SEIZOKBN"});
    Q.ParamByName(QStringLiteral("KAISUU"))->SetAsInteger(KAISUU);
    Q.ParamByName(QStringLiteral("UPDTANTOCD"))->SetAsString(TantoCD);
    Q.ParamByName(QStringLiteral("UPDYMD"))->SetAsDateTime(plat::Date());
    Q.ParamByName(QStringLiteral("KATACD"))->SetAsString(KATACD);
    Q.ParamByName(QStringLiteral("SEIZOKBN"))->SetAsInteger(SEIZOKBN);
    // The UPDATE is prepared with its parameters but not executed. The call always raises
    // EHVDatabaseError, naming the count, the die and the kind.
    throw EHVDatabaseError(QStringLiteral("The production count %1 of die %2 (kind %3) cannot be stored: this program "
                                          "does not write the die counters.")
                               .arg(KAISUU)
                               .arg(KATACD)
                               .arg(SEIZOKBN));
}

void DateTimeParam_ZeroToNull(THVQuery& Q)
{
    for (int i = 0; i < Q.Params().Count(); ++i) {
        THVParam* param = Q.Params().Items(i);
        // A non-null date-time value below 10 is cleared to NULL. The type is set again after
        // Clear, so the parameter stays a date-time.
        if (param->DataType() == ftDateTime && !param->IsNull() && param->AsDateTime() < 10) {
            param->Clear();
            param->SetDataType(ftDateTime);
        }
    }
}
