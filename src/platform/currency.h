#pragma once

#include <QString>

#include <compare>
#include <cstdint>

namespace plat {

struct TFormatSettings;

// The ways an amount can be brought to fewer decimals.
enum class TCurrRounding
{
    crBankers,          // nearest, a tie to the even neighbour (the runtime's Round)
    crHalfAwayFromZero, // nearest, a tie away from zero (commercial rounding)
    crTruncate,         // towards zero
    crCeil,             // towards plus infinity
    crFloor,            // towards minus infinity
};

// Fixed-point amount with four decimals: a signed 64-bit count of
// ten-thousandths, the range -922337203685477.5808 to 922337203685477.5807.
//
// Sums and differences are exact. Products and quotients are formed exactly
// (128-bit intermediates) and rounded once to four decimals, a tie going to
// the even neighbour, as the runtime rounds when it stores into its currency
// type. A result outside the range raises EArgumentException instead of
// wrapping; so do NaN, infinities and division by zero. Text that cannot be
// read raises EConvertError.
//
// Mixed arithmetic with doubles is deliberately not offered: write
// Currency::FromDouble(q * c.ToDouble()) where the original multiplied a
// floating quantity by an amount, so the one rounding step stays visible.
class Currency
{
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Currency() = default;
    // Whole units; every int fits.
    explicit constexpr Currency(int units) : FRaw(static_cast<std::int64_t>(units) * Scale) {}
    // Same as FromDouble.
    explicit Currency(double value);

    // From the count of ten-thousandths.
    static constexpr Currency FromRaw(std::int64_t raw)
    {
        Currency c;
        c.FRaw = raw;
        return c;
    }
    // Whole units; EArgumentException beyond the range.
    static Currency FromInt64(std::int64_t units);
    // value × 10000 (in double precision) rounded to the nearest integer, a
    // tie to the even one: the runtime's double-to-currency assignment.
    static Currency FromDouble(double value);
    static bool TryFromDouble(double value, Currency& result);

    static constexpr Currency MinValue() { return FromRaw(INT64_MIN); }
    static constexpr Currency MaxValue() { return FromRaw(INT64_MAX); }

    constexpr std::int64_t Raw() const { return FRaw; }
    double ToDouble() const;
    // CurrToStr with the process-wide settings.
    QString ToString() const;
    constexpr bool IsZero() const { return FRaw == 0; }

    // a × b ÷ c formed exactly, rounded once (ties to even).
    static Currency MulDiv(Currency a, Currency b, Currency c);

    Currency operator-() const;
    Currency& operator+=(Currency other);
    Currency& operator-=(Currency other);
    Currency& operator*=(Currency other);
    Currency& operator/=(Currency other);

    friend Currency operator+(Currency a, Currency b);
    friend Currency operator-(Currency a, Currency b);
    friend Currency operator*(Currency a, Currency b);
    friend Currency operator/(Currency a, Currency b);
    // By a whole number: exact product; quotient rounded ties to even.
    friend Currency operator*(Currency a, std::int64_t n);
    friend Currency operator*(std::int64_t n, Currency a);
    friend Currency operator/(Currency a, std::int64_t n);

    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

private:
    std::int64_t FRaw = 0;
};

// Brings an amount to Decimals decimals (0 to 4; a negative count rounds to
// tens, hundreds, ...; 4 or more leaves it unchanged).
Currency RoundCurr(Currency value, int decimals, TCurrRounding mode);

// Whole units: Round ties to even like the runtime's Round; Trunc towards zero.
std::int64_t Round(Currency value);
std::int64_t Trunc(Currency value);

// Text to amount, read exactly (never through a double). Accepted: leading
// and trailing blanks (U+0020), a sign, digits with at most one decimal
// separator of the settings, an optional exponent (E or e, sign, digits).
// Digits beyond the fourth decimal are rounded to the nearest ten-thousandth,
// a tie to the even neighbour (the runtime's text-to-currency rounding).
// No thousands separators. StrToCurr raises EConvertError
// "'<text>' is not a valid floating point value".
Currency StrToCurr(const QString& text);
Currency StrToCurr(const QString& text, const TFormatSettings& settings);
bool TryStrToCurr(const QString& text, Currency& value);
bool TryStrToCurr(const QString& text, Currency& value, const TFormatSettings& settings);
Currency StrToCurrDef(const QString& text, Currency defaultValue);

// Shortest exact text: no trailing zeros, no decimal separator for whole
// amounts, "-" for negatives ("1.5", "-0.0001", "922337203685477.5807").
QString CurrToStr(Currency value);
QString CurrToStr(Currency value, const TFormatSettings& settings);

} // namespace plat
