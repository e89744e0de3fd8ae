/*
 * Implements the four-decimal Currency amount, stored as a signed 64-bit count of ten-thousandths.
 * Arithmetic results are formed in 128-bit integers and passed through Checked, which raises
 * EArgumentException instead of wrapping. Products, quotients and rounding to fewer decimals go
 * through DivRoundEven or DivRound, so each result is rounded once. Text is read digit by digit
 * into an exact integer, never through a double, and written back as the shortest exact decimal
 * text with the settings' decimal separator.
 */
#include "platform/currency.h"

#include <cmath>
#include <limits>

#include "platform/exception.h"
#include "platform/format_settings.h"

namespace plat {

namespace {

using i128 = __int128;

[[noreturn]] void RaiseRange()
{
    throw EArgumentException(QStringLiteral("Currency value out of range"));
}

// Narrows a 128-bit intermediate back to the stored count; anything outside the int64 range raises
// EArgumentException instead of being truncated.
std::int64_t Checked(i128 v)
{
    if (v < std::numeric_limits<std::int64_t>::min() || v > std::numeric_limits<std::int64_t>::max())
        RaiseRange();
    return static_cast<std::int64_t>(v);
}

// num ÷ den rounded to the nearest integer, a tie to the even one.
i128 DivRoundEven(i128 num, i128 den)
{
    if (den == 0)
        throw EArgumentException(QStringLiteral("Division by zero"));
    // Truncating division, then the remainder decides a step away from zero. Example: -7 ÷ 2 gives
    // q = -3 and r = -1; twice |r| equals |den| and q is odd, so the tie moves q to -4, the even
    // neighbour of -3.5.
    i128 q = num / den;
    i128 r = num % den;
    if (r == 0)
        return q;
    const i128 absR2 = (r < 0 ? -r : r) * 2;
    const i128 absDen = den < 0 ? -den : den;
    const bool negative = (num < 0) != (den < 0);
    if (absR2 > absDen || (absR2 == absDen && (q % 2) != 0))
        q += negative ? -1 : 1;
    return q;
}

// Handles every TCurrRounding mode. C++ division already truncates towards zero, so crTruncate
// keeps q, and the other modes adjust it by one according to the sign of the exact quotient.
i128 DivRound(i128 num, i128 den, TCurrRounding mode)
{
    if (mode == TCurrRounding::crBankers)
        return DivRoundEven(num, den);
    i128 q = num / den; // towards zero
    const i128 r = num % den;
    if (r == 0)
        return q;
    const bool negative = (num < 0) != (den < 0);
    switch (mode) {
    case TCurrRounding::crHalfAwayFromZero: {
        const i128 absR2 = (r < 0 ? -r : r) * 2;
        const i128 absDen = den < 0 ? -den : den;
        if (absR2 >= absDen)
            q += negative ? -1 : 1;
        break;
    }
    case TCurrRounding::crTruncate:
        break;
    // A non-zero remainder puts the exact quotient strictly between q and the next integer away
    // from zero. For a positive quotient the ceiling is q + 1; for a negative one, q already is
    // the ceiling. Floor mirrors this.
    case TCurrRounding::crCeil:
        if (!negative)
            q += 1;
        break;
    case TCurrRounding::crFloor:
        if (negative)
            q -= 1;
        break;
    case TCurrRounding::crBankers:
        break;
    }
    return q;
}

// Nearest integer of a finite double, a tie to the even one, without
// depending on the floating-point environment's rounding mode.
double NearestEven(double v)
{
    // Example: 2.5 gives f = 2 and diff 0.5, and f is even, so 2; 3.5 gives 4; -2.5 gives f = -3
    // and diff 0.5, and f is odd, so -2.
    const double f = std::floor(v);
    const double diff = v - f; // exact for every double
    if (diff > 0.5)
        return f + 1.0;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

// Only U+0020 counts as a blank when trimming for TryStrToCurr; a tab at either end makes the text
// invalid.
bool IsBlank(QChar c)
{
    return c == u' ';
}

QString ConvertMessage(const QString& text)
{
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

} // namespace

Currency::Currency(double value) : FRaw(FromDouble(value).FRaw) {}

Currency Currency::FromInt64(std::int64_t units)
{
    return FromRaw(Checked(static_cast<i128>(units) * Scale));
}

bool Currency::TryFromDouble(double value, Currency& result)
{
    if (!std::isfinite(value))
        return false;
    // Scaling happens in double precision before rounding, so the count follows the double nearest
    // value × 10000; 1.25 gives 12500.
    const double scaled = NearestEven(value * static_cast<double>(Scale));
    // 2^63 is exactly representable; the valid range is [-2^63, 2^63).
    constexpr double limit = 9223372036854775808.0;
    // The rounded double is compared with 2^63 itself, so the cast below only sees values that fit
    // in int64.
    if (scaled >= limit || scaled < -limit)
        return false;
    result = FromRaw(static_cast<std::int64_t>(scaled));
    return true;
}

Currency Currency::FromDouble(double value)
{
    Currency c;
    if (!TryFromDouble(value, c))
        RaiseRange();
    return c;
}

double Currency::ToDouble() const
{
    constexpr std::int64_t exactLimit = std::int64_t(1) << 53;
    if (FRaw > -exactLimit && FRaw < exactLimit)
        return static_cast<double>(FRaw) / static_cast<double>(Scale);
    // Beyond 2^53 the count itself is not exact in a double: convert the
    // whole units and the decimals apart so only the final sum rounds.
    return static_cast<double>(FRaw / Scale) + static_cast<double>(FRaw % Scale) / static_cast<double>(Scale);
}

QString Currency::ToString() const
{
    return CurrToStr(*this);
}

// a × b is exact in 128 bits and only the division by c rounds; a zero c raises EArgumentException
// through DivRoundEven.
Currency Currency::MulDiv(Currency a, Currency b, Currency c)
{
    return FromRaw(Checked(DivRoundEven(static_cast<i128>(a.FRaw) * b.FRaw, c.FRaw)));
}

// Negating MinValue gives 2^63, which Checked rejects with EArgumentException.
Currency Currency::operator-() const
{
    return FromRaw(Checked(-static_cast<i128>(FRaw)));
}

// The compound operators reuse the binary ones. They raise on overflow the same way, and *this is
// left unchanged, because the assignment comes only after the result is formed.
Currency& Currency::operator+=(Currency other)
{
    *this = *this + other;
    return *this;
}

Currency& Currency::operator-=(Currency other)
{
    *this = *this - other;
    return *this;
}

Currency& Currency::operator*=(Currency other)
{
    *this = *this * other;
    return *this;
}

Currency& Currency::operator/=(Currency other)
{
    *this = *this / other;
    return *this;
}

Currency operator+(Currency a, Currency b)
{
    return Currency::FromRaw(Checked(static_cast<i128>(a.FRaw) + b.FRaw));
}

Currency operator-(Currency a, Currency b)
{
    return Currency::FromRaw(Checked(static_cast<i128>(a.FRaw) - b.FRaw));
}

Currency operator*(Currency a, Currency b)
{
    return Currency::FromRaw(Checked(DivRoundEven(static_cast<i128>(a.FRaw) * b.FRaw, Currency::Scale)));
}

Currency operator/(Currency a, Currency b)
{
    // The dividend is scaled up first so the quotient keeps four decimals. 1 ÷ 3 is 10000 × 10000
    // / 30000 = 3333.33, rounded to 3333, that is 0.3333.
    return Currency::FromRaw(Checked(DivRoundEven(static_cast<i128>(a.FRaw) * Currency::Scale, b.FRaw)));
}

Currency operator*(Currency a, std::int64_t n)
{
    return Currency::FromRaw(Checked(static_cast<i128>(a.FRaw) * n));
}

Currency operator*(std::int64_t n, Currency a)
{
    return a * n;
}

Currency operator/(Currency a, std::int64_t n)
{
    // A zero n raises EArgumentException through DivRoundEven.
    return Currency::FromRaw(Checked(DivRoundEven(a.FRaw, n)));
}

Currency RoundCurr(Currency value, int decimals, TCurrRounding mode)
{
    if (decimals >= 4)
        return value;
    if (decimals < -16)
        decimals = -16; // a unit of 10^20 ten-thousandths already exceeds every amount
    // unit is 10^(4 - decimals) ten-thousandths, the step of the target grid. With decimals 2 it
    // is 100, so 1.2350 (raw 12350) divides to 123.5: crBankers makes 124, that is 1.24, and
    // crTruncate makes 1.23. With decimals -1 it is 100000, which rounds to tens.
    i128 unit = 1;
    for (int i = decimals; i < 4; ++i)
        unit *= 10;
    const i128 q = DivRound(value.Raw(), unit, mode);
    return Currency::FromRaw(Checked(q * unit));
}

std::int64_t Round(Currency value)
{
    return static_cast<std::int64_t>(DivRoundEven(value.Raw(), Currency::Scale));
}

std::int64_t Trunc(Currency value)
{
    // Integer division truncates towards zero: -1.9999 gives -1.
    return value.Raw() / Currency::Scale;
}

bool TryStrToCurr(const QString& text, Currency& value, const TFormatSettings& settings)
{
    const int n = static_cast<int>(text.size());
    int i = 0;
    // Blanks are trimmed before the sign is read, so a blank between the sign and the digits makes
    // the text invalid.
    while (i < n && IsBlank(text[i]))
        ++i;
    int end = n;
    while (end > i && IsBlank(text[end - 1]))
        --end;

    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    // Significant digits (leading zeros dropped) and the count of digits that
    // stand before the decimal separator.
    std::string digits;
    int pointPos = 0;
    bool anyDigit = false;
    bool seenPoint = false;
    for (; i < end; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            // Leading zeros are not stored. Each one after the separator moves the point one place
            // left, so "0.005" ends with digits "5" and pointPos -2.
            if (digits.empty() && c == u'0') {
                if (seenPoint)
                    --pointPos;
                continue;
            }
            digits.push_back(static_cast<char>(c.unicode()));
            if (!seenPoint)
                ++pointPos;
        } else if (c == settings.DecimalSeparator && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return false;

    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            ++i;
        }
        if (i >= end)
            return false;
        long exponent = 0;
        for (; i < end; ++i) {
            const QChar c = text[i];
            if (c < u'0' || c > u'9')
                return false;
            // Digits past the cap are still checked but no longer grow the exponent, which stays
            // far beyond the 20 digits that can ever fit.
            if (exponent < 100000)
                exponent = exponent * 10 + (c.unicode() - u'0');
        }
        pointPos += static_cast<int>(expNegative ? -exponent : exponent);
    }
    if (i != end)
        return false;

    // The value is 0.<digits> × 10^pointPos; keep pointPos + 4 digits.
    i128 raw = 0;
    // Example: "-012.340" gives digits "12340" and pointPos 2, so keep is 6 and raw is 123400;
    // negated, that is -12.34.
    const int keep = pointPos + 4;
    if (digits.empty()) {
        value = Currency();
        return true;
    }
    if (keep > 20)
        return false; // more than 20 digits of ten-thousandths cannot fit
    for (int k = 0; k < keep; ++k) {
        raw = raw * 10 + (k < static_cast<int>(digits.size()) ? digits[k] - '0' : 0);
    }
    // Rounding looks at the first dropped digit and whether any later one is non-zero, and an
    // exact half goes to the even count. "0.00015" keeps raw 1, sees a 5 with nothing after it and
    // rounds to 2; "0.00025" stays at 2.
    if (keep >= 0 && keep < static_cast<int>(digits.size())) {
        const char next = digits[keep];
        bool restNonZero = false;
        for (size_t k = keep + 1; k < digits.size(); ++k)
            restNonZero = restNonZero || digits[k] != '0';
        if (next > '5' || (next == '5' && (restNonZero || (raw % 2) != 0)))
            raw += 1;
    }
    // keep < 0: below half a ten-thousandth, reads as zero.
    if (negative)
        raw = -raw;
    // The range is checked after the sign is applied, so -922337203685477.5808 is accepted while
    // its positive twin is not.
    if (raw < std::numeric_limits<std::int64_t>::min() || raw > std::numeric_limits<std::int64_t>::max())
        return false;
    value = Currency::FromRaw(static_cast<std::int64_t>(raw));
    return true;
}

bool TryStrToCurr(const QString& text, Currency& value)
{
    return TryStrToCurr(text, value, FormatSettings());
}

Currency StrToCurr(const QString& text, const TFormatSettings& settings)
{
    Currency c;
    if (!TryStrToCurr(text, c, settings))
        throw EConvertError(ConvertMessage(text));
    return c;
}

Currency StrToCurr(const QString& text)
{
    return StrToCurr(text, FormatSettings());
}

Currency StrToCurrDef(const QString& text, Currency defaultValue)
{
    Currency c;
    return TryStrToCurr(text, c) ? c : defaultValue;
}

QString CurrToStr(Currency value, const TFormatSettings& settings)
{
    const std::int64_t raw = value.Raw();
    // Magnitude as unsigned so that the lowest value has one too.
    const std::uint64_t mag = raw < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    QString result;
    if (raw < 0)
        result += u'-';
    result += QString::number(mag / Currency::Scale);
    std::uint64_t frac = mag % Currency::Scale;
    if (frac != 0) {
        // The fraction is padded to four digits before trailing zeros are dropped. Raw 15000 gives
        // frac 5000 and "1.5"; raw -1 gives "-0" then "0001", that is "-0.0001".
        QString decimals = QString::number(frac).rightJustified(4, u'0');
        while (decimals.endsWith(u'0'))
            decimals.chop(1);
        result += settings.DecimalSeparator;
        result += decimals;
    }
    return result;
}

QString CurrToStr(Currency value)
{
    return CurrToStr(value, FormatSettings());
}

} // namespace plat
