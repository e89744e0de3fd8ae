// Man-hours rescaled from quantities, the part selection helpers, the order
// quantity writer of a part and the order's parent flag.

#include <cmath>

#include "common/dm_formats.h"
#include "common/except_record.h"
#include "plan/model/keikaku.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// The overflow message is the MES_OVERFLOW caption, a CR, then the captions for What and Column
// joined by a comma, e.g. KOTEI,KOUSUU for a scaled step field.
QString OverflowText(const char* What, const char* Column)
{
    return gloOrvelLib_GetCaption(QStringLiteral("MES_OVERFLOW")) + QLatin1Char('\r') +
           gloOrvelLib_GetCaption(QLatin1String(What)) + QLatin1Char(',') +
           gloOrvelLib_GetCaption(QLatin1String(Column));
}

// Only CalcKousuFromSuuryo in this file catches what this throws, and that handler sets
// ExceptRecordFlg back to true after showing its own box.
[[noreturn]] void RaiseOverflow(const QString& Text)
{
    // The box below reports it; the error display must not record it.
    ExceptRecordFlg = false;
    throw EKousuOverflow(Text);
}

// Value rounded as CalcKbn says, after the utility layer's fix to four
// decimals (so 0.1 x 30 rounds up to 3); a result longer than MaxLen
// characters, or one without a 64-bit whole part, overflows.
std::int64_t RoundScaled(double Value, TCalcKbn CalcKbn, int MaxLen, const char* What, const char* Column)
{
    std::int64_t result = 0;
    try {
        switch (CalcKbn) {
        case ckRoundUp:
            result = gloOrvelLib_CeilToInt(Value);
            break;
        case ckRoundDown:
            result = gloOrvelLib_TruncEps(gloOrvelLib_RoundDown(Value, 0));
            break;
        // Half up on the first decimal of the fixed value: 2.46 gives whole 2 and digit 4, so 2;
        // 2.5 gives digit 5, so 3.
        case ckRoundOff: {
            const double fixed = gloOrvelLib_Round(Value, 4);
            const double whole = gloOrvelLib_RoundDown(fixed, 0);
            const double digit = gloOrvelLib_RoundDown((fixed - whole) * 10, 0);
            result = gloOrvelLib_TruncEps(whole) + (digit >= 5 ? 1 : 0);
            break;
        }
        }
        // A NaN or infinite Value is raised here so it takes the same overflow path as a failure
        // inside the utility calls.
        if (!std::isfinite(Value))
            throw Exception(QStringLiteral("not a number"));
    } catch (const EKousuOverflow&) {
        throw;
    } catch (const Exception&) {
        RaiseOverflow(OverflowText(What, Column));
    }
    // The length is that of the decimal text, minus sign included: with MaxLen 8, 99999999 passes
    // and 100000000 overflows.
    if (QString::number(result).size() > MaxLen)
        RaiseOverflow(OverflowText(What, Column));
    return static_cast<std::int64_t>(result);
}

int ScaleMinutes(int Minutes, double Factor, TCalcKbn CalcKbn)
{
    return static_cast<int>(RoundScaled(Minutes * Factor, CalcKbn, 8, "KOTEI", "KOUSUU"));
}

// State 4 is completion; CalcBeforeSave sets the completion flags on the same test.
bool Completed(const TKoutei* Step)
{
    return Step->JoutaiKubun == 4;
}

// q times Value over Divisor, raised to the next whole number, then passed to
// gloOrvelLib_RoundUpToKTani; e.g. q 3, Value 10, Divisor 4 gives 7.5, then 8 before that last
// call.
int ScaleUp(double q, int Value, double Divisor)
{
    return gloOrvelLib_RoundUpToKTani(static_cast<int>(gloOrvelLib_CeilToInt(q * Value / Divisor)));
}

} // namespace

// ---- Part order quantity -------------------------------------------------------------------

void TBuhin::SetJYUSURYO(int Value)
{
    if (Value == FJYUSURYO)
        return;
    const int old = FJYUSURYO;
    FJYUSURYO = Value;
    // The handler gets the field name and the old and new values as text; without a parent part or
    // a handler the change is silent.
    if (Parent && Parent->OnChangeField)
        Parent->OnChangeField(this, QStringLiteral("JYUSURYO"), QString::number(old), QString::number(Value));
}

// 1 when OYASEIZONO is blank after trimming or equals the order's own SeizoNo, else 0.
int TKeikaku::OYAFLG() const
{
    return OYASEIZONO.trimmed().isEmpty() || OYASEIZONO == SeizoNo ? 1 : 0;
}

// ---- Man-hours from quantity ---------------------------------------------------------------

void TKeikaku::CalcKousuFromSuuryo(double CalcSuryo, TCalcKbn CalcKbn, const TKousuKinds& KousuKinds)
{
    // A zero quantity returns before any total is cleared, so every value stays as it was.
    if (CalcSuryo == 0)
        return;
    // The totals are rolled up once at the end, from cleared values, on
    // every way out.
    for (const auto& b : BuhinList)
        b->KousuK = b->DandoriK = b->YuujinK = b->MujinK = 0;
    KousuK = DandoriK = YuujinK = MujinK = 0;
    try {
        for (const auto& b : BuhinList) {
            // Only parts with no quantity yet and a nonzero LOTSURYO are scaled; the others only
            // count in the roll-up.
            if (b->Suryo != 0 || b->LOTSURYO == 0)
                continue;
            // One factor per part: LOTSURYO 2 and CalcSuryo 5 give 10, so a 30-minute component
            // becomes 300.
            const double f = b->LOTSURYO * CalcSuryo;
            for (const auto& k : b->KouteiList) {
                auto scale = [&](TKousuKind Kind, int& Field) {
                    if (KousuKinds.Contains(Kind))
                        Field = ScaleMinutes(Field, f, CalcKbn);
                };
                // A step with TADAISETKBN 0 scales its four KEIKO fields; any other step scales
                // the KEI fields, with KEIKONAKADANH following the kkMaeDan choice.
                if (k->TADAISETKBN == 0) {
                    scale(kkMaeDan, k->KEIKOMAEDANH);
                    scale(kkAtoDan, k->KEIKOATODANH);
                    scale(kkYujin, k->KEIKOYUJINH);
                    scale(kkMujin, k->KEIKOMUJINH);
                } else {
                    scale(kkMaeDan, k->KEIMAEDANH);
                    scale(kkMaeDan, k->KEIKONAKADANH);
                    scale(kkAtoDan, k->KEIATODANH);
                    scale(kkYujin, k->KEIYUJINH);
                    scale(kkMujin, k->KEIMUJINH);
                }
                k->SetKousuK(k->KousuK());
                if (!k->KousuCheck())
                    RaiseOverflow(OverflowText("KOTEI", "KEIH"));
                if (k->KeikakuSub)
                    for (TJiguParam& row : k->KeikakuSub->JiguList) {
                        if (KousuKinds.Contains(kkMaeDan))
                            row.MaedanH = ScaleMinutes(row.MaedanH, f, CalcKbn);
                        if (KousuKinds.Contains(kkAtoDan))
                            row.AtodanH = ScaleMinutes(row.AtodanH, f, CalcKbn);
                        if (KousuKinds.Contains(kkYujin))
                            row.YujinH = ScaleMinutes(row.YujinH, f, CalcKbn);
                        if (KousuKinds.Contains(kkMujin))
                            row.MujinH = ScaleMinutes(row.MujinH, f, CalcKbn);
                    }
            }
            // Set only after every step of the part is scaled, so an overflow leaves this part's
            // Suryo at 0 while the steps scaled before it keep their new values.
            b->Suryo = static_cast<double>(RoundScaled(f, CalcKbn, 10, "BUHIN", "SURYO"));
        }
    } catch (const EKousuOverflow& e) {
        // The roll-up still runs from the cleared totals so they match what was scaled before the
        // overflow; the flag RaiseOverflow cleared is then restored and the overflow shown in a
        // box rather than passed on.
        KeikakuKousuuCalc();
        ExceptRecordFlg = true;
        gloOrvelLib_MessageDlg(e.Message(), mtError, {mbOK}, 0);
        return;
    }
    KeikakuKousuuCalc();
}

void TKeikaku::ChangeBuhinSuryo(double MOTOSURYO, double HENKOGOSURYO, const TKousuKinds& AKousuKinds,
                                bool OnlyMikanKotei, const TKousuRecalcItems& AKousuRecalcItems)
{
    // This user code decides both whether a zero new quantity stops the change and whether
    // wkSiireGaicyu steps get their order quantity and amount updated.
    const bool userCode74 = HVSetUp().GetUserCode(74);
    // The new quantity is cut toward zero: 12.7 becomes 12.
    const double q = std::trunc(HENKOGOSURYO);
    // Nothing can be scaled from a quantity of 0.
    if (MOTOSURYO == 0 || (userCode74 && q == 0))
        return;
    const int tankaDecimal = HVSetUp().TankaDecimal;
    for (const auto& b : BuhinList) {
        if (!b->Selected)
            continue;
        b->Suryo = q;
        if (userCode74) {
            for (const auto& k : b->KouteiList) {
                if (k->WaritukeKbn() != wkSiireGaicyu || (OnlyMikanKotei && Completed(k.get())))
                    continue;
                // The former order quantity is kept as the divisor before the step takes the
                // part's new quantity.
                const double divisor = k->HacyuSuu;
                k->HacyuSuu = b->Suryo;
                // Only KEIKOMUJINH is scaled, by new over former order quantity: 40 with 4 before
                // and 6 now gives 60 before unit rounding; the total is then the sum of the eight
                // components.
                if (AKousuRecalcItems.Contains(krGaiKousu) && divisor != 0) {
                    k->KEIKOMUJINH = ScaleUp(q, k->KEIKOMUJINH, divisor);
                    k->SetKousuK(qint64(k->KEIMAEDANH) + k->KEIYUJINH + k->KEIMUJINH + k->KEIATODANH +
                                 k->KEIKOMAEDANH + k->KEIKOYUJINH + k->KEIKOMUJINH + k->KEIKOATODANH);
                }
                if (!AKousuRecalcItems.Contains(krHacyuKin))
                    continue;
                // A priced step with an amount below 1 is raised to 1 first, so the proportional
                // branch scales from at least 1.
                if (k->HacyuKingaku < 1 && k->HacyuTanka > 0)
                    k->HacyuKingaku = 1;
                if (k->OPTIONFLG1 == 1) {
                    // Priced per unit: the amount follows the new quantity
                    // whatever the former one was.
                    k->HacyuKingaku = gloOrvelLib_Round(OrvelTankaCheck(k->HacyuTanka) * k->HacyuSuu, 0);
                    if (k->HacyuKingaku < 1 && k->HacyuTanka > 0)
                        k->HacyuKingaku = 1;
                } else if (divisor != 0) {
                    // Scaled in proportion; an order without a former quantity
                    // has nothing to scale by and keeps its amount.
                    k->HacyuKingaku = OrvelKingakuCheck(k->HacyuKingaku * q / divisor, true, true);
                    // With a positive quantity the unit price is amount over quantity at
                    // tankaDecimal places: 1000 over 3 with 2 places gives 333.33.
                    if (k->HacyuSuu > 0)
                        k->HacyuTanka = gloOrvelLib_Round(
                            OrvelKingakuCheck(k->HacyuKingaku, true, true) / k->HacyuSuu, tankaDecimal);
                }
            }
        }
        if (AKousuKinds.Empty())
            continue;
        for (const auto& k : b->KouteiList) {
            if (k->WaritukeKbn() != wkTujyo || (OnlyMikanKotei && Completed(k.get())))
                continue;
            // Both fields of a chosen kind scale by new over former part quantity, rounded up: 20
            // with 10 before and 15 now gives 30 before unit rounding; the nakadan fields are
            // neither scaled nor counted.
            auto scale = [&](TKousuKind Kind, int& Fixed, int& Variable) {
                if (!AKousuKinds.Contains(Kind))
                    return;
                Fixed = ScaleUp(q, Fixed, MOTOSURYO);
                Variable = ScaleUp(q, Variable, MOTOSURYO);
            };
            scale(kkMaeDan, k->KEIKOMAEDANH, k->KEIMAEDANH);
            scale(kkYujin, k->KEIKOYUJINH, k->KEIYUJINH);
            scale(kkMujin, k->KEIKOMUJINH, k->KEIMUJINH);
            scale(kkAtoDan, k->KEIKOATODANH, k->KEIATODANH);
            k->SetKousuK(qint64(k->KEIMAEDANH) + k->KEIYUJINH + k->KEIMUJINH + k->KEIATODANH + k->KEIKOMAEDANH +
                         k->KEIKOYUJINH + k->KEIKOMUJINH + k->KEIKOATODANH);
        }
    }
}

// ---- Selection helpers -------------------------------------------------------------------

void TKeikaku::AllSelectCancel()
{
    SetSelBuSeqNo(0);
    FSelBuStSeqNo = 0;
    FSelBuEdSeqNo = 0;
    SetSelKoSeqNo(0);
    FSelKoStSeqNo = 0;
    FSelKoEdSeqNo = 0;
    for (const auto& b : BuhinList) {
        // Steps are cleared only under parts that are selected.
        if (!b->Selected)
            continue;
        for (const auto& k : b->KouteiList)
            k->Selected = false;
        b->Selected = false;
    }
}

void TKeikaku::SelectTopBuhin()
{
    if (BuhinList.empty())
        return;
    AllSelectCancel();
    TBuhin* first = BuhinList.front().get();
    first->Selected = true;
    SetSelBuSeqNo(1);
    FSelBuStSeqNo = 1;
    FSelBuEdSeqNo = 1;
    // A first part without steps leaves the step selection at the 0 set by AllSelectCancel.
    if (first->KouteiCount() > 0) {
        first->KouteiList.front()->Selected = true;
        SetSelKoSeqNo(1);
        FSelKoStSeqNo = 1;
        FSelKoEdSeqNo = 1;
    }
}

int TKeikaku::SelectedBuhinCount() const
{
    int n = 0;
    for (const auto& b : BuhinList)
        n += b->Selected ? 1 : 0;
    return n;
}
