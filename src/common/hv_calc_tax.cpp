/*
 * Rounds money values and splits amounts into shares. MulCurrency and DivCurrency break the double
 * operand into an exact odd mantissa and power of two with Decompose, compute on __int128 raw
 * values, round once through the half-to-even DivRound and narrow back with Checked, which throws
 * instead of wrapping. DistributeByRatio shares by weight and then reuses DivideEqually,
 * unrounded, to spread whatever its rounding left over.
 */
#include "common/hv_calc_tax.h"

#include <cmath>
#include <vector>

#include "util/orvel_numbers.h"
#include "platform/exception.h"

namespace {

using i128 = __int128;

[[noreturn]] void OutOfRange()
{
    throw EArgumentException(QStringLiteral("The amount is out of the currency range"));
}

// Any 128-bit result outside the int64 raw range throws, instead of being truncated by the cast.
plat::Currency Checked(i128 raw)
{
    if (raw > INT64_MAX || raw < INT64_MIN)
        OutOfRange();
    return plat::Currency::FromRaw(static_cast<std::int64_t>(raw));
}

// A finite double as an odd (or zero) 53-bit integer times a power of two.
void Decompose(double value, std::int64_t& mantissa, int& exponent)
{
    if (!std::isfinite(value))
        throw EArgumentException(QStringLiteral("The quantity is not a finite number"));
    // frexp gives a fraction in [0.5, 1), and 53 bits of it form an exact integer; e.g. 1.5 gives
    // 0.75 and e 1, so mantissa 3·2^51 and exponent -52, which the loop reduces to 3 and -1. Zero
    // stays 0 and skips the loop.
    int e = 0;
    const double f = std::frexp(value, &e);
    mantissa = static_cast<std::int64_t>(std::ldexp(f, 53));
    exponent = e - 53;
    while (mantissa != 0 && (mantissa & 1) == 0) {
        mantissa /= 2;
        ++exponent;
    }
}

int BitLength(i128 v)
{
    if (v < 0)
        v = -v;
    int n = 0;
    while (v > 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

// n ÷ d rounded to the nearest integer, a tie to the even one.
i128 DivRound(i128 n, i128 d)
{
    // The step follows the sign of the true quotient, since C++ division truncates towards zero;
    // e.g. -30003 ÷ 2 gives q -15001, an exact half with q odd, so q steps to -15002.
    i128 q = n / d;
    i128 r = n % d;
    if (r < 0)
        r = -r;
    const i128 ad = d < 0 ? -d : d;
    if (2 * r > ad || (2 * r == ad && (q & 1) != 0))
        q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

} // namespace

std::function<std::int64_t(double)> RoundFuncOf(THVProcFracType Rule)
{
    switch (Rule) {
    case pftRoundDown:
        return gloOrvelLib_TruncEps;
    case pftRoundUp:
        return gloOrvelLib_CeilToInt;
    case pftRoundOff:
        return gloOrvelLib_RoundToInt;
    case pftNone:
    // pftNone gives an empty std::function; calling it without a check throws
    // std::bad_function_call.
    default:
        return {};
    }
}

plat::Currency RoundCurrencyBy(THVProcFracType Rule, plat::Currency Value, int Decimals)
{
    const double v = Value.ToDouble();
    switch (Rule) {
    case pftRoundDown:
        return plat::Currency::FromDouble(gloOrvelLib_RoundDown(v, Decimals));
    case pftRoundUp:
        return plat::Currency::FromDouble(gloOrvelLib_RoundUp(v, Decimals));
    case pftRoundOff:
        return plat::Currency::FromDouble(gloOrvelLib_Round(v, Decimals));
    // pftNone returns zero, not Value, which is why both splitting routines skip this call under
    // pftNone.
    case pftNone:
    default:
        return plat::Currency();
    }
}

plat::Currency MulCurrency(plat::Currency Value, double Factor)
{
    std::int64_t m = 0;
    int e = 0;
    Decompose(Factor, m, e);
    if (m == 0 || Value.Raw() == 0)
        return plat::Currency();
    // e.g. raw 10001 × 1.5: m 3, e -1, p 30003, halved and rounded to even gives 15002.
    const i128 p = static_cast<i128>(Value.Raw()) * m; // below 2^117
    if (e >= 0) {
        // A bit length above 64 after the shift cannot fit int64, so it throws before the shift
        // could overflow 128 bits.
        if (BitLength(p) + e > 64)
            OutOfRange();
        return Checked(p << e);
    }
    const int shift = -e;
    if (shift > 120)
        return plat::Currency(); // below half a ten-thousandth
    return Checked(DivRound(p, static_cast<i128>(1) << shift));
}

plat::Currency DivCurrency(plat::Currency Value, double Divisor)
{
    std::int64_t m = 0;
    int e = 0;
    Decompose(Divisor, m, e);
    if (m == 0)
        throw EArgumentException(QStringLiteral("Division by zero"));
    i128 n = Value.Raw();
    i128 d = m;
    // Value ÷ (m × 2^e): the power of two moves to whichever side keeps
    // the numbers within 128 bits.
    if (e >= 0) {
        if (e > 60)
            return plat::Currency();
        d <<= e;
    } else {
        const int shift = -e;
        // e.g. a divisor of 0.5 is 1·2^-1, so the raw value is doubled and divided by 1; the
        // numerator is shifted only while it stays within 125 bits.
        if (BitLength(n) + shift <= 125) {
            n <<= shift;
        } else {
            // Too large to be formed exactly; a double quotient is as good
            // as the input allows here.
            const double q = Value.ToDouble() / Divisor;
            plat::Currency c;
            if (!plat::Currency::TryFromDouble(q, c))
                OutOfRange();
            return c;
        }
    }
    return Checked(DivRound(n, d));
}

void DivideEqually(THVSimpleValueList* ResultList, plat::Currency Amount, int Count, bool RemainderFirst,
                   THVProcFracType Rule, int Decimals)
{
    if (!ResultList || Count < 1)
        return;
    plat::Currency remaining = Amount;
    int left = Count;
    std::vector<plat::Currency> shares(static_cast<size_t>(Count));
    // Each call divides what is left by the shares still to give, so rounding carries into later
    // shares; e.g. 100 in 3 rounded down to whole units gives 33, then 67 ÷ 2 = 33.5 down to 33,
    // and the rest, 34, goes to the remainder position.
    auto share = [&] {
        plat::Currency s;
        if (left != 0) {
            s = remaining / static_cast<std::int64_t>(left);
            if (Rule != pftNone)
                s = RoundCurrencyBy(Rule, s, Decimals);
        }
        --left;
        remaining -= s;
        return s;
    };
    if (RemainderFirst) {
        for (int i = Count - 1; i >= 1; --i)
            shares[static_cast<size_t>(i)] = share();
        // The remainder position receives exactly what the other shares left, unrounded, so the
        // total always equals Amount.
        shares[0] = remaining;
    } else {
        for (int i = 0; i <= Count - 2; ++i)
            shares[static_cast<size_t>(i)] = share();
        shares[static_cast<size_t>(Count) - 1] = remaining;
    }
    ResultList->clear();
    for (const plat::Currency& s : shares)
        ResultList->append(plat::CurrToStr(s));
}

void DistributeByRatio(const THVSimpleValueList* Weights, THVSimpleValueList* ResultList, plat::Currency Amount,
                       bool RemainderFirst, THVProcFracType Rule, int Decimals)
{
    if (!Weights || !ResultList || Weights->isEmpty())
        return;
    const int n = static_cast<int>(Weights->size());
    plat::Currency remainingWeight;
    for (int i = 0; i < n; ++i)
        remainingWeight += Weights->GetFloatValue(i);
    plat::Currency remainingAmount = Amount;
    std::vector<plat::Currency> shares(static_cast<size_t>(n));
    ResultList->clear();

    auto share = [&](int i) {
        const plat::Currency w = Weights->GetFloatValue(i);
        if (remainingWeight.IsZero() || remainingAmount.IsZero())
            return;
        plat::Currency s = plat::Currency::MulDiv(w, remainingAmount, remainingWeight);
        if (Rule != pftNone)
            s = RoundCurrencyBy(Rule, s, Decimals);
        remainingWeight -= w;
        remainingAmount -= s;
        shares[static_cast<size_t>(i)] = s;
    };
    if (RemainderFirst)
        for (int i = n - 1; i >= 0; --i)
            share(i);
    else
        for (int i = 0; i < n; ++i)
            share(i);

    plat::Currency sum;
    for (const plat::Currency& s : shares)
        sum += s;
    // Rounding up can give out more than the amount as well as less: either
    // difference is spread, so the shares always add up.
    const plat::Currency difference = Amount - sum;
    // e.g. 100.5 by weights 1 and 1, rounded down to whole units: 50, then 50.5 down to 50; the
    // 0.5 left is split unrounded as 0.25 each, giving 50.25 twice.
    if (!difference.IsZero())
        DivideEqually(ResultList, difference, n, RemainderFirst, pftNone, 0);

    // ResultList holds either the spread difference, which each share is added to, or nothing, in
    // which case the shares are appended.
    for (int i = 0; i < n; ++i) {
        const plat::Currency s = shares[static_cast<size_t>(i)];
        if (i < ResultList->size())
            ResultList->SetFloatValue(i, ResultList->GetFloatValue(i) + s);
        else
            ResultList->append(plat::CurrToStr(s));
    }
}
