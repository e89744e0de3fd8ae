#pragma once

#include <cstdint>
#include <functional>

#include "platform/currency.h"

class THVSimpleValueList;

// Rounding rules of money values and the split of an amount into shares.
// Money is plat::Currency; every product and quotient is formed exactly and
// rounded once to four decimals, and a result beyond the Currency range
// raises EArgumentException instead of wrapping.

enum THVProcFracType
{
    pftRoundDown, // towards zero, with the library's tolerance
    pftRoundUp,   // the ceiling
    pftRoundOff,  // half away from zero
    pftNone,      // no rounding
};

// The routine that brings a number to whole units under a rule; an empty
// function for pftNone.
std::function<std::int64_t(double)> RoundFuncOf(THVProcFracType Rule);

// Value rounded to Decimals decimals by the rule; pftNone gives 0.
plat::Currency RoundCurrencyBy(THVProcFracType Rule, plat::Currency Value, int Decimals);

// value × factor and value ÷ divisor, where the factor or divisor is a
// floating-point quantity: formed exactly in 128 bits from the double's own
// binary value and rounded once to four decimals, a tie to the even
// neighbour. A zero divisor, NaN or an infinity raises EArgumentException.
plat::Currency MulCurrency(plat::Currency Value, double Factor);
plat::Currency DivCurrency(plat::Currency Value, double Divisor);

// Amount in Count shares, every share but the one taking the rest rounded by
// the rule; the rest goes to the last position, or to the first with
// RemainderFirst. The shares always add up to Amount. Nothing happens for a
// null list or Count below 1.
void DivideEqually(THVSimpleValueList* ResultList, plat::Currency Amount, int Count, bool RemainderFirst,
                   THVProcFracType Rule, int Decimals);

// Amount in one share per weight, in proportion to the weights. Whatever the
// rounding leaves over or takes too much, of either sign, is spread over all
// positions, so the shares add up to Amount exactly. Items already in
// ResultList are added to. Nothing happens for a null list or no weights.
void DistributeByRatio(const THVSimpleValueList* Weights, THVSimpleValueList* ResultList, plat::Currency Amount,
                       bool RemainderFirst, THVProcFracType Rule, int Decimals);
