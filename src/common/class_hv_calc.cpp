/*
 * Computes tax-free and tax-included unit prices and amounts, either from a unit price (by
 * quantity, by weight, or by quantity times Mensu) or back from an amount. Each public entry first
 * resets the calculator with prepareCalulate, sets its inputs as fields, and calls Run, which uses
 * Calculate to choose AmountFromPrice or PriceFromAmount. Those paths apply Kingaku_Calc and
 * Zeigaku_Calc, which round under the two rule fields. PropertyToResKingakuCalc copies the six
 * money fields out. KingakuCal creates one shared calculator on first use, on the main thread
 * only, and FreeOfKingakuCal destroys it.
 */
#include "common/class_hv_calc.h"

#include <memory>

#include "util/orvel_numbers.h"
#include "platform/exception.h"
#include "platform/threads.h"

namespace {

// The shared calculator. It is created by the first KingakuCal call and reset by FreeOfKingakuCal.
std::unique_ptr<TKingakuCal> gKingakuCal;

// Wraps a whole number of currency units, such as the value returned by a rounding function or by
// gloOrvelLib_TruncEps.
plat::Currency Whole(std::int64_t units)
{
    return plat::Currency::FromInt64(units);
}

} // namespace

// Defaults shared by every entry: tax rate 0, unit price times quantity, an amount as the target,
// weight in kg, KingakuIn set, and taxable.
void TCommonCalc::prepareCalulate()
{
    Zeiritu = 0;
    CalcKbn = ckTankaSuryo;
    CalcType = ctZeikomiKingaku;
    JyuryoTani = jtKg;
    Jyuryo = 0;
    KingakuIn = true;
    Taxkbn = tkKazei;
}

// Also clears every money field, the quantity, Mensu and the foreign rate. This means no input
// from an earlier call can reach the next entry.
void TKingakuCal::prepareCalulate()
{
    TCommonCalc::prepareCalulate();
    // Both rules default to pftRoundOff, so FcTankaSuryoToKingaku, which sets neither, rounds
    // under it.
    ZeinukiTanka = ZeinukiKingaku = ZeikomiTanka = ZeikomiKingaku = FcTanka = FcKingaku = plat::Currency();
    Suryo = 0;
    Mensu = 0;
    FcRate = 0;
    Kingaku_Rule = pftRoundOff;
    Zeigaku_Rule = pftRoundOff;
}

// Adds Zeiritu percent to Value in one step and keeps the result in whole units. For example, 1000
// at 10 gives 1000 * 1.1 = 1100.
plat::Currency TKingakuCal::WithTax(plat::Currency Value) const
{
    return Whole(gloOrvelLib_TruncEps(Value.ToDouble() * (1 + Zeiritu / 100.0)));
}

// A negative UserID counts as 0. Only the two amount types and ctZeinukiTanka compute anything;
// every other type leaves the fields as they are.
void TKingakuCal::Calculate(int UserID)
{
    if (UserID < 0)
        UserID = 0;
    switch (CalcType) {
    case ctZeinukiKingaku:
    case ctZeikomiKingaku:
        AmountFromPrice(UserID);
        break;
    case ctZeinukiTanka:
        PriceFromAmount();
        break;
    case ctZeikomiTanka:
    case ctNone:
    default:
        break;
    }
}

void TKingakuCal::AmountFromPrice(int UserID)
{
    // T aliases ZeinukiTanka, so every assignment to T below changes the calculator's tax-free
    // unit price.
    plat::Currency& T = ZeinukiTanka;
    plat::Currency& K = ZeinukiKingaku;
    const double S = Suryo;
    K = plat::Currency();
    ZeikomiKingaku = plat::Currency();

    // For UserID 17, the tax comes from WithTax whatever Taxkbn is, neither rounding rule is
    // applied, and the early return skips Kingaku_Calc and Zeigaku_Calc. If the foreign condition
    // fails, T keeps the unit price that was set.
    if (UserID == 17) {
        FcKingaku = plat::Currency();
        if ((FcRate > 0 && FcTanka > plat::Currency()) || !KingakuIn) {
            FcKingaku = MulCurrency(FcTanka, S);
            T = MulCurrency(FcTanka, FcRate);
        }
        if (T > plat::Currency())
            K = MulCurrency(T, S);
        ZeikomiTanka = WithTax(T);
        ZeikomiKingaku = WithTax(K);
        return;
    }
    // Run always passes 0, so this foreign-rate path is the one the public entries use. After
    // prepareCalulate, only FcTankaSuryoToKingaku can have a positive FcTanka here. Its results
    // are not rounded by either rule.
    if (UserID == 0 && FcRate > 0 && FcTanka > plat::Currency()) {
        FcKingaku = MulCurrency(FcTanka, S);
        T = MulCurrency(FcTanka, FcRate);
        K = MulCurrency(T, S);
        ZeikomiTanka = T;
        ZeikomiKingaku = K;
        if (Zeiritu > 0 && Taxkbn == tkKazei) {
            ZeikomiTanka = WithTax(T);
            ZeikomiKingaku = WithTax(K);
        }
        return;
    }
    // When the quantity is not positive or the price is zero (with KingakuIn set), the amount
    // stays 0 and only the tax step runs. In that case ZeikomiKingaku becomes 0 as well.
    if ((S > 0 && !T.IsZero()) || !KingakuIn) {
        switch (CalcKbn) {
        case ckTankaSuryo:
            K = MulCurrency(T, S);
            break;
        case ckTanakJyuryoSuryo: {
            // For example, T 500, Jyuryo 2 and S 3 give t = 3000. Then jtg gives 3, jtKg gives
            // 3000, and jtt gives 3,000,000. Any other unit leaves K at 0.
            const plat::Currency t = MulCurrency(T, Jyuryo * S);
            if (JyuryoTani == jtg)
                K = t / std::int64_t(1000);
            else if (JyuryoTani == jtKg)
                K = t;
            else if (JyuryoTani == jtt)
                K = t * std::int64_t(1000);
            break;
        }
        case ckSuryoTankaMensu:
            K = MulCurrency(T, S * Mensu);
            break;
        case ckNone:
        default:
            break;
        }
        Kingaku_Calc();
        Zeigaku_Calc();
    } else {
        Zeigaku_Calc();
    }
}

// K is a copy of the given amount, and T, an alias of ZeinukiTanka, is rebuilt from it. A
// non-positive quantity leaves the unit price at 0. Kingaku_Rule is not applied on this path.
void TKingakuCal::PriceFromAmount()
{
    plat::Currency& T = ZeinukiTanka;
    const plat::Currency K = ZeinukiKingaku;
    const double S = Suryo;
    T = plat::Currency();
    ZeikomiTanka = plat::Currency();
    if (S > 0) {
        switch (CalcKbn) {
        case ckTankaSuryo:
            T = DivCurrency(K, S);
            break;
        case ckTanakJyuryoSuryo:
            if (Jyuryo > 0) {
                // A total weight below half a ten-thousandth is 0: no unit
                // price can be derived from it, so it stays 0.
                const plat::Currency d = plat::Currency::FromDouble(Jyuryo * S);
                if (d.IsZero())
                    break;
                // The same unit scaling as in AmountFromPrice, run in reverse. For example, K 3
                // with a total weight of 6 under jtg gives 3 * 1000 / 6 = 500.
                if (JyuryoTani == jtg)
                    T = plat::Currency::MulDiv(K, plat::Currency(1000), d);
                else if (JyuryoTani == jtKg)
                    T = K / d;
                else if (JyuryoTani == jtt)
                    T = K / (d * std::int64_t(1000));
            }
            break;
        case ckSuryoTankaMensu:
            // With Mensu at 0 or below, the unit price stays 0 rather than dividing by zero.
            if (Mensu > 0)
                T = DivCurrency(K, S * Mensu);
            break;
        case ckNone:
        default:
            break;
        }
    }
    Zeigaku_Calc();
}

void TKingakuCal::Kingaku_Calc()
{
    // When RoundFuncOf returns no function for the rule, the amount keeps its fraction.
    if (const auto round = RoundFuncOf(Kingaku_Rule))
        ZeinukiKingaku = Whole(round(ZeinukiKingaku.ToDouble()));
}

void TKingakuCal::Zeigaku_Calc()
{
    // The tax-included values start as the tax-free ones, so a tkHikazei call ends with the two
    // equal.
    ZeikomiTanka = ZeinukiTanka;
    ZeikomiKingaku = ZeinukiKingaku;
    if (Taxkbn == tkHikazei)
        return;
    // Tax is computed in currency as value * Zeiritu / 100. For example, an amount of 1234 at 10
    // gives 123.4. A rule function that turns this into 123 makes ZeikomiKingaku 1357; with no
    // function, the result is 1357.4.
    plat::Currency taxTanka = ZeinukiTanka * static_cast<std::int64_t>(Zeiritu) / std::int64_t(100);
    plat::Currency taxKingaku = ZeinukiKingaku * static_cast<std::int64_t>(Zeiritu) / std::int64_t(100);
    if (const auto round = RoundFuncOf(Zeigaku_Rule)) {
        taxTanka = Whole(round(taxTanka.ToDouble()));
        taxKingaku = Whole(round(taxKingaku.ToDouble()));
    }
    ZeikomiTanka = ZeinukiTanka + taxTanka;
    ZeikomiKingaku = ZeinukiKingaku + taxKingaku;
}

void TKingakuCal::PropertyToResKingakuCalc(TResKingakuCalc& AResKingakuCalc) const
{
    AResKingakuCalc.ZeinukiTanka = ZeinukiTanka;
    AResKingakuCalc.ZeinukiKingaku = ZeinukiKingaku;
    AResKingakuCalc.ZeikomiTanka = ZeikomiTanka;
    AResKingakuCalc.ZeikomiKingaku = ZeikomiKingaku;
    AResKingakuCalc.FcTanka = FcTanka;
    AResKingakuCalc.FcKingaku = FcKingaku;
}

// Runs as UserID 0 and returns a snapshot; the calculator fields keep the same values afterwards.
TResKingakuCalc TKingakuCal::Run(THVKingakuCalcType AType, THVKingakuCalcKbn AKbn)
{
    CalcType = AType;
    CalcKbn = AKbn;
    Calculate(0);
    TResKingakuCalc res;
    PropertyToResKingakuCalc(res);
    return res;
}

// When FcRate or AFcTanka is not positive, the tax-free unit price is still 0 from
// prepareCalulate. Every result then comes out 0.
TResKingakuCalc TKingakuCal::FcTankaSuryoToKingaku(plat::Currency AFcTanka, double ASuryo, double AFcRate,
                                                   int AZeiritu, THVTaxKbn ATaxkbn)
{
    prepareCalulate();
    FcTanka = AFcTanka;
    Suryo = ASuryo;
    FcRate = AFcRate;
    Zeiritu = AZeiritu;
    Taxkbn = ATaxkbn;
    return Run(ctZeinukiKingaku, ckTankaSuryo);
}

TResKingakuCalc TKingakuCal::TankaSuryoToKingaku(plat::Currency AZeinukiTanka, double ASuryo, int AZeiritu,
                                                 THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                                 THVProcFracType AZeigaku_Rule)
{
    prepareCalulate();
    ZeinukiTanka = AZeinukiTanka;
    Suryo = ASuryo;
    Zeiritu = AZeiritu;
    Taxkbn = ATaxkbn;
    Kingaku_Rule = AKingaku_Rule;
    Zeigaku_Rule = AZeigaku_Rule;
    return Run(ctZeinukiKingaku, ckTankaSuryo);
}

TResKingakuCalc TKingakuCal::TankaSuryoJyuryoToKingaku(plat::Currency AZeinukiTanka, double ASuryo, double AJyuryo,
                                                       int AZeiritu, THVTaxKbn ATaxkbn,
                                                       THVProcFracType AKingaku_Rule, THVProcFracType AZeigaku_Rule)
{
    prepareCalulate();
    ZeinukiTanka = AZeinukiTanka;
    Suryo = ASuryo;
    Jyuryo = AJyuryo;
    Zeiritu = AZeiritu;
    Taxkbn = ATaxkbn;
    Kingaku_Rule = AKingaku_Rule;
    Zeigaku_Rule = AZeigaku_Rule;
    return Run(ctZeinukiKingaku, ckTanakJyuryoSuryo);
}

TResKingakuCalc TKingakuCal::TankaSuryoMensuToKingaku(plat::Currency AZeinukiTanka, double ASuryo, int AMensu,
                                                      int AZeiritu, THVTaxKbn ATaxkbn,
                                                      THVProcFracType AKingaku_Rule, THVProcFracType AZeigaku_Rule)
{
    prepareCalulate();
    ZeinukiTanka = AZeinukiTanka;
    Suryo = ASuryo;
    Mensu = AMensu;
    Zeiritu = AZeiritu;
    Taxkbn = ATaxkbn;
    Kingaku_Rule = AKingaku_Rule;
    Zeigaku_Rule = AZeigaku_Rule;
    return Run(ctZeinukiKingaku, ckSuryoTankaMensu);
}

// The only entry group that computes a unit price from an amount. This goes through ctZeinukiTanka
// to PriceFromAmount.
TResKingakuCalc TKingakuCal::KingakuSuryoToTanka(plat::Currency AZeinukiKingaku, double ASuryo, int AZeiritu,
                                                 THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                                 THVProcFracType AZeigaku_Rule)
{
    prepareCalulate();
    ZeinukiKingaku = AZeinukiKingaku;
    Suryo = ASuryo;
    Zeiritu = AZeiritu;
    Taxkbn = ATaxkbn;
    Kingaku_Rule = AKingaku_Rule;
    Zeigaku_Rule = AZeigaku_Rule;
    return Run(ctZeinukiTanka, ckTankaSuryo);
}

TResKingakuCalc TKingakuCal::KingakuSuryoJyuryoTanka(plat::Currency AZeinukiKingaku, double ASuryo, double AJyuryo,
                                                     int AZeiritu, THVTaxKbn ATaxkbn, THVProcFracType AKingaku_Rule,
                                                     THVProcFracType AZeigaku_Rule)
{
    prepareCalulate();
    ZeinukiKingaku = AZeinukiKingaku;
    Suryo = ASuryo;
    Jyuryo = AJyuryo;
    Zeiritu = AZeiritu;
    Taxkbn = ATaxkbn;
    Kingaku_Rule = AKingaku_Rule;
    Zeigaku_Rule = AZeigaku_Rule;
    return Run(ctZeinukiTanka, ckTanakJyuryoSuryo);
}

TResKingakuCalc TKingakuCal::KingakuSuryoMensuToTanka(plat::Currency AZeinukiKingaku, double ASuryo, int AMensu,
                                                      int AZeiritu, THVTaxKbn ATaxkbn,
                                                      THVProcFracType AKingaku_Rule, THVProcFracType AZeigaku_Rule)
{
    prepareCalulate();
    ZeinukiKingaku = AZeinukiKingaku;
    Suryo = ASuryo;
    Mensu = AMensu;
    Zeiritu = AZeiritu;
    Taxkbn = ATaxkbn;
    Kingaku_Rule = AKingaku_Rule;
    Zeigaku_Rule = AZeigaku_Rule;
    return Run(ctZeinukiTanka, ckSuryoTankaMensu);
}

// Raises when called off the main thread. The pointer it returns remains valid until
// FreeOfKingakuCal is called.
TKingakuCal* KingakuCal()
{
    if (!plat::IsMainThread())
        throw Exception(QStringLiteral("The shared amount calculator is for the main thread only"));
    if (!gKingakuCal)
        gKingakuCal = std::make_unique<TKingakuCal>();
    return gKingakuCal.get();
}

// Pointers obtained earlier dangle after this call. The next KingakuCal call creates a new
// calculator.
void FreeOfKingakuCal()
{
    gKingakuCal.reset();
}
