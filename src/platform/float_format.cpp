/*
 * Turns doubles and Currency amounts into text in the general, exponent, fixed, number and pattern
 * formats, parses floating-point text, and rounds doubles to 64-bit integers. Every formatting
 * path first makes the value a TDecimal (a digit string and a decimal exponent) through DecimalOf,
 * rounds it once with RoundDecimal, then lays the digits out with GeneralText, ExponentText or
 * FixedText, or for patterns with SplitSections, ParseSection and ApplySection. Separators come
 * only from the TFormatSettings passed down or from FormatSettings(). Parsing copies the accepted
 * characters into ASCII text for std::from_chars and tracks where the first significant digit
 * lies, to tell an out-of-range result as overflow or underflow.
 */
#include "platform/float_format.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/format_settings.h"

namespace plat {

namespace {

// A decimals limit meaning none: RoundDecimal adds d.Exp to maxDecimals only when it is below this
// value.
constexpr int NoLimit = INT_MAX / 4;

// A decimal number 0.<Digits> × 10^Exp. Digits has no leading or trailing
// zeros; an empty Digits is zero.
struct TDecimal
{
    bool Negative = false;
    std::string Digits;
    // Example: 123.45 is Digits "12345" with Exp 3, and 0.0012 is Digits "12" with Exp -2; when
    // positive, Exp counts the integer digits.
    int Exp = 0;

    bool IsZero() const { return Digits.empty(); }
};

void Normalize(TDecimal& d)
{
    // Trailing zeros go without changing the value; each leading zero removed lowers Exp by one,
    // so "0012" with Exp 5 (120) becomes "12" with Exp 3.
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    size_t lead = 0;
    while (lead < d.Digits.size() && d.Digits[lead] == '0')
        ++lead;
    d.Digits.erase(0, lead);
    d.Exp -= static_cast<int>(lead);
    // Zero gets Exp 0 too, so it has a single form and IsZero alone decides it.
    if (d.Digits.empty())
        d.Exp = 0;
}

// The value's decimal expansion at 17 significant digits: enough to tell
// every double apart, and what the rounding below starts from.
TDecimal DecimalOf(double value)
{
    TDecimal d;
    d.Negative = std::signbit(value);
    if (value == 0.0) {
        // Negative zero loses its sign here, so it is written without a minus.
        d.Negative = false;
        return d;
    }
    char buf[64];
    // Scientific format with 16 digits after the point gives 17 significant digits, e.g. 2.675
    // becomes "2.6749999999999998e+00".
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 16);
    const std::string text(buf, res.ptr);
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            d.Digits.push_back(text[i]);
    // d.ddd × 10^x equals 0.dddd × 10^(x+1), hence the added one: 2.675 gives Digits
    // "26749999999999998", Exp 1.
    d.Exp = std::stoi(text.substr(e + 1)) + 1;
    Normalize(d);
    return d;
}

TDecimal DecimalOf(Currency value)
{
    TDecimal d;
    const std::int64_t raw = value.Raw();
    d.Negative = raw < 0;
    // The magnitude is negated in unsigned arithmetic, so the most negative raw value does not
    // overflow.
    const std::uint64_t mag = raw < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    if (mag == 0) {
        d.Negative = false;
        return d;
    }
    d.Digits = std::to_string(mag);
    // The raw value counts ten-thousandths: raw 12345 gives Digits "12345" with Exp 1, that is
    // 1.2345.
    d.Exp = static_cast<int>(d.Digits.size()) - 4;
    Normalize(d);
    return d;
}

// Rounds half away from zero to at most MaxSignificant digits and at most
// MaxDecimals digits after the point (the stricter one wins).
void RoundDecimal(TDecimal& d, int maxSignificant, int maxDecimals)
{
    if (d.IsZero())
        return;
    // keep is the count of leading digits that stay; d.Exp + maxDecimals is the integer digits
    // plus the allowed decimals. 0.125 at two decimals: Exp 0, keep 2, and the dropped '5' rounds
    // "12" up to "13".
    int keep = maxSignificant;
    if (maxDecimals < NoLimit)
        keep = std::min(keep, d.Exp + maxDecimals);
    if (keep >= static_cast<int>(d.Digits.size()))
        return;
    // A negative keep means the first digit lies more than one place past the last allowed
    // decimal, so the value is zero; with keep 0 the first digit alone decides, and 0.006 at two
    // decimals becomes 0.01.
    if (keep < 0) {
        d.Digits.clear();
        Normalize(d);
        return;
    }
    const bool up = d.Digits[keep] >= '5';
    d.Digits.resize(keep);
    if (up) {
        int i = keep - 1;
        // The carry runs over nines; when all are nines a leading one is added and Exp grows:
        // 0.995 at two decimals turns "99" into "100" with Exp 1, normalized to "1".
        while (i >= 0 && d.Digits[i] == '9') {
            d.Digits[i] = '0';
            --i;
        }
        if (i < 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            d.Exp += 1;
        } else {
            d.Digits[i] = static_cast<char>(d.Digits[i] + 1);
        }
    }
    Normalize(d);
}

char DigitAt(const TDecimal& d, int index)
{
    // Positions past the stored digits read as zeros, which supplies the integer zeros of 1200
    // (Digits "12", Exp 4) and the padding decimals of the fixed format.
    return (index >= 0 && index < static_cast<int>(d.Digits.size())) ? d.Digits[index] : '0';
}

QString Latin(const std::string& s)
{
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Integer digits of a decimal number ("" when below one).
std::string IntegerDigits(const TDecimal& d)
{
    std::string r;
    for (int i = 0; i < d.Exp; ++i)
        r.push_back(DigitAt(d, i));
    return r;
}

// A separator follows a digit whenever the digits still to its right are a positive multiple of
// three: "1234567" becomes 1,234,567 with a comma.
QString Grouped(const std::string& digits, const TFormatSettings& settings)
{
    QString r;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        r += QChar(digits[i]);
        const int left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            r += settings.ThousandSeparator;
    }
    return r;
}

QString SpecialText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString ExponentText(const TDecimal& d, int mantissaDigits, bool padMantissa, bool plusSign, int expDigits,
                     const TFormatSettings& settings)
{
    QString r;
    if (d.Negative && !d.IsZero())
        r += u'-';
    // A zero mantissa is "0"; with padMantissa it is padded to mantissaDigits, so zero at
    // precision 4 gives "0.000E+00".
    std::string mantissa = d.IsZero() ? std::string("0") : d.Digits;
    if (padMantissa && static_cast<int>(mantissa.size()) < mantissaDigits)
        mantissa.append(mantissaDigits - mantissa.size(), '0');
    r += QChar(mantissa[0]);
    if (mantissa.size() > 1) {
        r += settings.DecimalSeparator;
        r += Latin(mantissa.substr(1));
    }
    // The exponent is Exp - 1 since the mantissa is written d.ddd: 1234.5 at precision 4 rounds to
    // "1235" with Exp 4 and, in the exponent format with two digits, gives "1.235E+03".
    const int e = d.IsZero() ? 0 : d.Exp - 1;
    r += u'E';
    if (e < 0)
        r += u'-';
    else if (plusSign)
        r += u'+';
    r += QString::number(std::abs(e)).rightJustified(expDigits, u'0');
    return r;
}

QString GeneralText(TDecimal d, int precision, int expDigits, const TFormatSettings& settings)
{
    RoundDecimal(d, precision, NoLimit);
    if (d.IsZero())
        return QStringLiteral("0");
    // 0.0001 (Exp -3) stays plain, 0.00001 (Exp -4) gives "1E-5", and 1E15 (Exp 16) gives "1E15"
    // at precision 15.
    if (d.Exp > precision || d.Exp < -3)
        return ExponentText(d, precision, false, false, expDigits, settings);
    QString r;
    if (d.Negative)
        r += u'-';
    // Below one: "0", the separator, -Exp zeros and the digits, so Digits "12" with Exp -2 is
    // "0.0012".
    if (d.Exp <= 0) {
        r += u'0';
        r += settings.DecimalSeparator;
        r += QString(-d.Exp, u'0');
        r += Latin(d.Digits);
        return r;
    }
    r += Latin(IntegerDigits(d));
    if (static_cast<int>(d.Digits.size()) > d.Exp) {
        r += settings.DecimalSeparator;
        r += Latin(d.Digits.substr(d.Exp));
    }
    return r;
}

QString FixedText(TDecimal d, int precision, int decimals, bool grouping, const TFormatSettings& settings)
{
    // With more integer digits than precision the general format takes over, and since Exp still
    // exceeds precision it writes exponent notation, ignoring decimals.
    if (d.Exp > precision)
        return GeneralText(d, precision, 0, settings);
    // 2.675 at two decimals keeps "267" because the dropped digit is '4', giving "2.67".
    RoundDecimal(d, precision, decimals);
    QString r;
    if (d.Negative && !d.IsZero())
        r += u'-';
    std::string intDigits = IntegerDigits(d);
    if (intDigits.empty())
        intDigits.push_back('0');
    r += grouping ? Grouped(intDigits, settings) : Latin(intDigits);
    if (decimals > 0) {
        r += settings.DecimalSeparator;
        for (int k = 0; k < decimals; ++k)
            r += QChar(DigitAt(d, d.Exp + k));
    }
    return r;
}

QString FormatDecimal(const TDecimal& d, TFloatFormat format, int precision, int digits,
                      const TFormatSettings& settings)
{
    switch (format) {
    case ffGeneral:
        // Digits are clamped to the documented ranges before use.
        return GeneralText(d, precision, std::clamp(digits, 0, 4), settings);
    case ffExponent: {
        TDecimal r = d;
        RoundDecimal(r, precision, NoLimit);
        return ExponentText(r, precision, true, true, std::clamp(digits, 0, 4), settings);
    }
    case ffFixed:
    case ffNumber:
        return FixedText(d, precision, std::clamp(digits, 0, 18), format == ffNumber, settings);
    }
    return QString();
}

// ----- pattern formatting -------------------------------------------------

struct TPatternToken
{
    enum Kind { IntDigit, FracDigit, Point, Literal } K;
    QString Text; // the literal
};

struct TPatternSection
{
    std::vector<TPatternToken> Tokens;
    int IntCount = 0;
    int FracCount = 0;
    // ForcedInt counts integer placeholders from the first "0" to the point, ForcedFrac is the
    // position of the last "0" after it: "#,#00.0#" gives IntCount 4, ForcedInt 2, FracCount 2,
    // ForcedFrac 1.
    int ForcedInt = 0;
    int ForcedFrac = 0;
    bool Thousands = false;
    bool HasPoint = false;
};

// Splits at ";" outside quotes.
std::vector<QString> SplitSections(const QString& pattern)
{
    // There is always at least one section; a ";" inside quotes stays in the text, and the quote
    // characters are kept for ParseSection.
    std::vector<QString> sections(1);
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

TPatternSection ParseSection(const QString& text)
{
    TPatternSection s;
    int firstIntZero = -1;
    auto literal = [&s](const QString& t) {
        // Adjacent literal characters are merged into one token.
        if (!s.Tokens.empty() && s.Tokens.back().K == TPatternToken::Literal)
            s.Tokens.back().Text += t;
        else
            s.Tokens.push_back({TPatternToken::Literal, t});
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            // An unclosed quote runs to the end of the section; quoted text becomes a literal
            // without its quotes.
            const qsizetype close = text.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? text.size() : close;
            literal(text.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == u'0' || c == u'#') {
            if (!s.HasPoint) {
                if (c == u'0' && firstIntZero < 0)
                    firstIntZero = s.IntCount;
                ++s.IntCount;
                s.Tokens.push_back({TPatternToken::IntDigit, {}});
            } else {
                ++s.FracCount;
                if (c == u'0')
                    s.ForcedFrac = s.FracCount;
                s.Tokens.push_back({TPatternToken::FracDigit, {}});
            }
        } else if (c == u'.') {
            // A second "." is dropped, neither separator nor literal.
            if (!s.HasPoint) {
                s.HasPoint = true;
                s.Tokens.push_back({TPatternToken::Point, {}});
            }
        } else if (c == u',') {
            s.Thousands = true;
        } else {
            literal(QString(c));
        }
    }
    s.ForcedInt = firstIntZero < 0 ? 0 : s.IntCount - firstIntZero;
    return s;
}

QString ApplySection(const TPatternSection& s, const TDecimal& rounded, bool writeMinus,
                     const TFormatSettings& settings)
{
    std::string intDigits = IntegerDigits(rounded);
    // Integer zeros are added in front until ForcedInt digits are there.
    if (static_cast<int>(intDigits.size()) < s.ForcedInt)
        intDigits.insert(0, s.ForcedInt - intDigits.size(), '0');
    std::string fracDigits;
    for (int k = 0; k < s.FracCount; ++k)
        fracDigits.push_back(DigitAt(rounded, rounded.Exp + k));
    // Decimals past the last forced position are dropped while they are zeros; FracDigit tokens
    // beyond what remains write nothing.
    while (static_cast<int>(fracDigits.size()) > s.ForcedFrac && fracDigits.back() == '0')
        fracDigits.pop_back();

    const int n = static_cast<int>(intDigits.size());
    QString r;
    if (writeMinus && !rounded.IsZero())
        r += u'-';

    auto emitDigit = [&](int j) {
        r += QChar(intDigits[j]);
        const int left = n - 1 - j;
        if (s.Thousands && left > 0 && left % 3 == 0)
            r += settings.ThousandSeparator;
    };
    auto emitAllInt = [&]() {
        for (int j = 0; j < n; ++j)
            emitDigit(j);
    };

    int intIndex = 0;
    int fracIndex = 0;
    for (const TPatternToken& t : s.Tokens) {
        switch (t.K) {
        case TPatternToken::IntDigit: {
            // Digits beyond the placeholders all come out at the first one.
            const int j = intIndex - (s.IntCount - n);
            // Digits are right-aligned to the placeholders. For "#0" and 12345 (n 5) the first
            // placeholder writes "1234" and the second, with j = 1 - (2 - 5) = 4, writes "5"; with
            // fewer digits than placeholders the leading ones get a negative j and write nothing.
            if (intIndex == 0 && n > s.IntCount) {
                for (int k = 0; k <= n - s.IntCount; ++k)
                    emitDigit(k);
            } else if (j >= 0) {
                emitDigit(j);
            }
            ++intIndex;
            break;
        }
        case TPatternToken::Point:
            // With no integer placeholder (".00"), the integer digits all come out at the point.
            if (s.IntCount == 0)
                emitAllInt();
            if (!fracDigits.empty())
                r += settings.DecimalSeparator;
            break;
        case TPatternToken::FracDigit:
            if (fracIndex < static_cast<int>(fracDigits.size()))
                r += QChar(fracDigits[fracIndex]);
            ++fracIndex;
            break;
        case TPatternToken::Literal:
            r += t.Text;
            break;
        }
    }
    return r;
}

QString FormatPattern(const QString& pattern, const TDecimal& value, int precision,
                      const TFormatSettings& settings)
{
    const std::vector<QString> sections = SplitSections(pattern);
    auto present = [&sections](size_t i) { return i < sections.size() && !sections[i].isEmpty(); };

    size_t index = 0;
    bool writeMinus = false;
    // Zero takes the third section when present, else the first; a negative value takes the second
    // without sign, or the first with a minus.
    if (value.IsZero()) {
        index = present(2) ? 2 : 0;
    } else if (value.Negative) {
        if (present(1))
            index = 1;
        else
            writeMinus = true;
    }
    // An empty chosen section, as in a pattern starting with ";", falls back to the general
    // format.
    if (sections[index].isEmpty())
        return GeneralText(value, precision, 0, settings);

    const TPatternSection section = ParseSection(sections[index]);
    TDecimal rounded = value;
    RoundDecimal(rounded, precision, section.FracCount);
    // A non-zero value rounded to zero is written by the zero section as plain zero; without one,
    // ApplySection omits the minus because the rounded value is zero.
    if (rounded.IsZero() && !value.IsZero() && present(2)) {
        const TPatternSection zero = ParseSection(sections[2]);
        return ApplySection(zero, TDecimal(), false, settings);
    }
    return ApplySection(section, rounded, writeMinus, settings);
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

double NearestEven(double v)
{
    const double f = std::floor(v);
    const double diff = v - f;
    if (diff > 0.5)
        return f + 1.0;
    if (diff < 0.5)
        return f;
    // A tie goes to the even neighbour: 2.5 has floor 2, even, so 2; -2.5 has floor -3, odd, so
    // -2.
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

std::int64_t ToInt64(double whole)
{
    // 2^63 is exact as a double; the accepted range is [-2^63, 2^63), and NaN fails both
    // comparisons, so it raises too.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!(whole >= -limit && whole < limit))
        throw EArgumentException(QStringLiteral("Floating point value out of the integer range"));
    return static_cast<std::int64_t>(whole);
}

} // namespace

QString FloatToStr(double value, const TFormatSettings& settings)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    return GeneralText(DecimalOf(value), 15, 0, settings);
}

QString FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings());
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& settings)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    return FormatDecimal(DecimalOf(value), format, std::clamp(precision, 1, 18), digits, settings);
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    return FloatToStrF(value, format, precision, digits, FormatSettings());
}

QString CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings)
{
    // Precision 19 covers every digit a raw amount can have, so only the decimals limit rounds an
    // amount.
    return FormatDecimal(DecimalOf(value), format, 19, digits, settings);
}

QString CurrToStrF(Currency value, TFloatFormat format, int digits)
{
    return CurrToStrF(value, format, digits, FormatSettings());
}

QString FormatFloat(const QString& pattern, double value, const TFormatSettings& settings)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    const TDecimal d = DecimalOf(value);
    // Exp above 18 means a magnitude of 1E18 or more.
    if (pattern.isEmpty() || d.Exp > 18)
        return GeneralText(d, 15, 0, settings);
    return FormatPattern(pattern, d, 15, settings);
}

QString FormatFloat(const QString& pattern, double value)
{
    return FormatFloat(pattern, value, FormatSettings());
}

QString FormatCurr(const QString& pattern, Currency value, const TFormatSettings& settings)
{
    const TDecimal d = DecimalOf(value);
    if (pattern.isEmpty())
        return GeneralText(d, 19, 0, settings);
    return FormatPattern(pattern, d, 19, settings);
}

QString FormatCurr(const QString& pattern, Currency value)
{
    return FormatCurr(pattern, value, FormatSettings());
}

bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& settings)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Only U+0020 counts as a blank.
    while (i < n && text[i] == u' ')
        ++i;
    qsizetype end = n;
    while (end > i && text[end - 1] == u' ')
        --end;

    std::string ascii;
    // A plus sign is dropped and a minus kept for from_chars.
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            ascii.push_back('-');
        ++i;
    }
    // Decimal position of the first significant digit, to tell an underflow
    // from an overflow when the value is out of a double's range.
    long magnitude = 0;
    bool significant = false;
    bool anyDigit = false;
    bool seenPoint = false;
    for (; i < end; ++i) {
        const QChar c = text[i];
        if (IsDigit(c)) {
            anyDigit = true;
            if (c != u'0')
                significant = true;
            // Before the point each digit from the first non-zero one adds one; after it each zero
            // before the first significant digit subtracts one. "0.00012" gives -3 and "123" gives
            // 3, so the value is 0.d × 10^(magnitude + exponent).
            if (!seenPoint && significant)
                ++magnitude;
            else if (seenPoint && !significant)
                --magnitude;
            ascii.push_back(static_cast<char>(c.unicode()));
        } else if (c == settings.DecimalSeparator && !seenPoint) {
            seenPoint = true;
            ascii.push_back('.');
        } else {
            break;
        }
    }
    if (!anyDigit)
        return false;
    long exponent = 0;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        bool expNegative = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            if (expNegative)
                ascii.push_back('-');
            ++i;
        }
        if (i >= end || !IsDigit(text[i]))
            return false;
        for (; i < end && IsDigit(text[i]); ++i) {
            ascii.push_back(static_cast<char>(text[i].unicode()));
            // The exponent stops growing at a million so a long digit run cannot overflow it;
            // every digit still goes into the text for from_chars.
            if (exponent < 1000000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (i != end)
        return false;

    double result = 0.0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), result);
    if (res.ptr != ascii.data() + ascii.size())
        return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range with a positive decimal position is an overflow, rejected; otherwise an
        // underflow, read as zero with the sign kept.
        if (magnitude + exponent > 0)
            return false;
        result = ascii[0] == '-' ? -0.0 : 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    value = result;
    return true;
}

bool TryStrToFloat(const QString& text, double& value)
{
    return TryStrToFloat(text, value, FormatSettings());
}

double StrToFloat(const QString& text, const TFormatSettings& settings)
{
    double v = 0.0;
    if (!TryStrToFloat(text, v, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

double StrToFloat(const QString& text)
{
    return StrToFloat(text, FormatSettings());
}

double StrToFloatDef(const QString& text, double defaultValue)
{
    double v = 0.0;
    return TryStrToFloat(text, v) ? v : defaultValue;
}

Currency FloatToCurr(double value)
{
    return Currency::FromDouble(value);
}

bool TryFloatToCurr(double value, Currency& result)
{
    return Currency::TryFromDouble(value, result);
}

std::int64_t Round(double value)
{
    // NaN and infinities reach ToInt64 as NaN, which raises.
    if (!std::isfinite(value))
        return ToInt64(std::nan(""));
    return ToInt64(NearestEven(value));
}

std::int64_t Trunc(double value)
{
    return ToInt64(std::trunc(value));
}

std::int64_t Ceil(double value)
{
    return ToInt64(std::ceil(value));
}

std::int64_t Floor(double value)
{
    return ToInt64(std::floor(value));
}

double Int(double value)
{
    return std::trunc(value);
}

double Frac(double value)
{
    // Keeps the value's sign: Frac(-1.25) is -0.25.
    return value - std::trunc(value);
}

} // namespace plat
