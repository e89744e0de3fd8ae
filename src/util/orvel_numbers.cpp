#include "util/orvel_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/hv_setup.h"
#include "platform/exception.h"
#include "platform/float_format.h"
#include "platform/format_settings.h"
#include "platform/text.h"

namespace {

constexpr std::int64_t kLowModulus = 1000000; // the six integer digits rounded

std::int64_t PowerOfTen(int n)
{
    std::int64_t p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// nearest(v × 10000) of the double product, a tie going to the even integer:
// the value fixed to four decimals. Operators type decimal numbers, so a
// typed fifth decimal 5 is a tie here even though the double holding it lies
// a hair above or below (0.00035 fixes to 0.0004, 0.12345 to 0.1234 and then
// rounds to 0.123); deciding from the exact binary value would move such
// values by their representation error. |v| < 1E11 (the low part of a split
// value is below 1E6).
std::int64_t ScaledExact(double v)
{
    return static_cast<std::int64_t>(std::nearbyint(v * 10000.0));
}

// The value total × 10^-decimals, read from its exact decimal text so that the
// result is the double nearest to that decimal.
double DecimalToDouble(__int128 total, int decimals)
{
    const bool negative = total < 0;
    unsigned __int128 m = negative ? static_cast<unsigned __int128>(-total) : static_cast<unsigned __int128>(total);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    if (decimals > 0) {
        if (static_cast<int>(digits.size()) <= decimals)
            digits.insert(0, static_cast<std::size_t>(decimals + 1 - static_cast<int>(digits.size())), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    if (negative)
        digits.insert(0, 1, '-');
    double result = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), result);
    return result;
}

// The characters of the integer part written with its sign ("-0" never
// occurs: -0.5 has the integer part "0").
int IntegerPartLength(std::int64_t whole)
{
    return static_cast<int>(QString::number(whole).size());
}

// True when the value is returned unchanged by the rounding routines.
bool BeyondRoundingLimit(double x, std::int64_t& whole)
{
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18)
        return true;
    whole = static_cast<std::int64_t>(x);
    const int length = IntegerPartLength(whole);
    if (length >= 16)
        return true;
    if (length == 15) {
        try {
            return HVSetUp().IsKetaOver(x);
        } catch (...) {
            // Without the settings the stricter limit holds.
            return true;
        }
    }
    return false;
}

enum class TRoundRule
{
    HalfAwayFromZero,
    Ceiling,
    TowardsZeroWithGuard,
};

// The low part of a split value (its last six integer digits and its
// fraction, with the value's sign) fixed to four decimals, a tie going to the
// even one. The digits come from the shortest decimal text that reads back as
// x: the digits an operator typed, so a typed fifth decimal 5 is a tie
// however the double holding it lies, while a value with more than 15
// significant digits keeps the decimals a 15-digit text would lose.
std::int64_t ScaledLowFromText(double x)
{
    char buf[64];
    const std::to_chars_result res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t point = std::min(text.find('.'), text.size());
    const std::string_view intDigits = text.substr(0, point);
    const std::string_view fracDigits = point < text.size() ? text.substr(point + 1) : std::string_view();

    std::int64_t a = 0;
    for (char c : intDigits.substr(intDigits.size() > 6 ? intDigits.size() - 6 : 0))
        a = a * 10 + (c - '0');
    for (std::size_t i = 0; i < 4; ++i)
        a = a * 10 + (i < fracDigits.size() ? fracDigits[i] - '0' : 0);
    if (fracDigits.size() > 4) {
        const std::string_view rest = fracDigits.substr(4);
        const bool aboveTie = rest.find_first_not_of('0', 1) != std::string_view::npos;
        if (rest.front() > '5' || (rest.front() == '5' && (aboveTie || a % 2 != 0)))
            ++a;
    }
    return x < 0 ? -a : a;
}

// The shared body of the three rounding routines. A value with more than six
// integer characters is split into upper × 10^6 + low, and only low is
// rounded. The join is exact, a carry out of the six digits growing the upper
// part's magnitude.
double RoundValue(double x, int n, TRoundRule rule)
{
    std::int64_t whole = 0;
    if (BeyondRoundingLimit(x, whole))
        return x;

    std::int64_t upper = 0;
    std::int64_t fixed = 0;
    if (IntegerPartLength(whole) > 6) {
        upper = whole / kLowModulus;
        fixed = ScaledLowFromText(x);
    } else {
        fixed = ScaledExact(x);
    }

    // Beyond four decimals the fixed value has no further digits to round.
    const int decimals = std::clamp(n, 0, 4);
    const std::int64_t b = fixed * PowerOfTen(decimals);
    std::int64_t r = 0;
    switch (rule) {
    case TRoundRule::HalfAwayFromZero:
        r = b >= 0 ? (b + 5000) / 10000 : (b - 5000) / 10000;
        break;
    case TRoundRule::Ceiling:
        r = b >= 0 ? (b + 9999) / 10000 : b / 10000;
        break;
    case TRoundRule::TowardsZeroWithGuard:
        // One unit in the last fixed place: a value a hair below a boundary
        // (1.99999999 fixed to 2.0000, or 1.9999) counts as the boundary.
        r = (b >= 0 ? b + 1 : b - 1) / 10000;
        break;
    }
    const __int128 total = static_cast<__int128>(upper) * (static_cast<__int128>(kLowModulus) * PowerOfTen(decimals)) + r;
    return DecimalToDouble(total, decimals);
}

std::int64_t WholePart(double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        throw EArgumentException(QStringLiteral("Invalid floating point operation: %1 has no 64-bit whole part")
                                     .arg(plat::FloatToStr(v)));
    return static_cast<std::int64_t>(v);
}

// Half away from zero on the value fixed to four decimals.
std::int64_t RoundHalfToInt64(double v)
{
    const std::int64_t b = ScaledExact(v);
    return b >= 0 ? (b + 5000) / 10000 : (b - 5000) / 10000;
}

// Fixed-point ticks (ten-thousandths) as text with two decimals, half away
// from zero, with the program's decimal separator.
QString FormatTicks2(std::int64_t ticks)
{
    const bool negative = ticks < 0;
    std::int64_t m = negative ? -ticks : ticks;
    m = (m + 50) / 100; // hundredths
    QString text = QString::number(m / 100) + plat::FormatSettings().DecimalSeparator
        + QStringLiteral("%1").arg(m % 100, 2, 10, QLatin1Char('0'));
    if (negative && m != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

// Hours.minutes: a fraction of 60 or more hundredths (a fractional minute
// count rounded up to .60) is carried into the next hour.
std::int64_t CarryMinutes(std::int64_t ticks)
{
    const std::int64_t hundredths = (ticks % 10000) / 100;
    if (ticks > 0 && hundredths >= 60)
        return ticks + 4000;
    if (ticks <= 0 && hundredths <= -60)
        return ticks - 4000;
    return ticks;
}

int SettingsKousuType()
{
    return HVSetUp().KousuType;
}

bool IsZenBlank(QChar c)
{
    return c.unicode() <= 0x20 || c.unicode() == 0x3000;
}

const plat::TFormatSettings& PointSettings()
{
    static const plat::TFormatSettings settings;
    return settings;
}

} // namespace

double gloOrvelLib_Round(double x, int n)
{
    return RoundValue(x, n, TRoundRule::HalfAwayFromZero);
}

double gloOrvelLib_RoundUp(double x, int n)
{
    return RoundValue(x, n, TRoundRule::Ceiling);
}

double gloOrvelLib_RoundDown(double x, int n)
{
    return RoundValue(x, n, TRoundRule::TowardsZeroWithGuard);
}

std::int64_t gloOrvelLib_RoundToInt(double x)
{
    return WholePart(gloOrvelLib_Round(x, 0));
}

std::int64_t gloOrvelLib_CeilToInt(double x)
{
    return WholePart(gloOrvelLib_RoundUp(x, 0));
}

std::int64_t gloOrvelLib_TruncEps(double x)
{
    return WholePart(x < 0 ? x - 0.0001 : x + 0.0001);
}

double gloOrvelLib_FracPart(double x)
{
    const QString text = plat::FloatToStr(x);
    if (text.contains(QLatin1Char('E'), Qt::CaseInsensitive))
        return 0.0;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0.0;
    double frac = 0.0;
    if (!plat::TryStrToFloat(QStringLiteral("0.") + text.mid(dot + 1), frac, PointSettings()))
        return 0.0;
    return frac;
}

double gloOrvelLib_AddCheckDigit(double x)
{
    if (x == 0.0)
        return 0.0;
    const double a = std::fabs(x);
    const QString digits = plat::FloatToStr(a);
    int odd = 0;
    int even = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits.at(digits.size() - 1 - i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(digits));
        (i % 2 == 0 ? odd : even) += c.digitValue();
    }
    const int c = (3 * odd + even) % 10;
    const double result = a * 10 + (c != 0 ? 10 - c : 0);
    return x < 0 ? -result : result;
}

QString gloOrvelLib_RemoveComma(const QString& s)
{
    QString result = s;
    result.remove(QLatin1Char(','));
    return result;
}

int gloOrvelLib_StrToIntSafe(const QString& s)
{
    const QString text = gloOrvelLib_RemoveComma(s);
    if (gloOrvelLib_TrimZen(text).isEmpty())
        return 0;
    int value = 0;
    return plat::TryStrToInt(text, value) ? value : 0;
}

double gloOrvelLib_StrToFloatSafe(const QString& s)
{
    const QString text = gloOrvelLib_RemoveComma(s);
    if (gloOrvelLib_TrimZen(text).isEmpty())
        return 0.0;
    double value = 0.0;
    return plat::TryStrToFloat(text, value) ? value : 0.0;
}

int gloOrvelLib_HexToInt(const QString& s)
{
    return plat::StrToInt(QStringLiteral("$") + s);
}

QString gloOrvelLib_TrimZen(const QString& s)
{
    return gloOrvelLib_TrimLeftZen(gloOrvelLib_TrimRightZen(s));
}

QString gloOrvelLib_TrimLeftZen(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && IsZenBlank(s.at(i)))
        ++i;
    return s.mid(i);
}

QString gloOrvelLib_TrimRightZen(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && IsZenBlank(s.at(n - 1)))
        --n;
    return s.left(n);
}

QString gloOrvelLib_LeftStr(const QString& s, int n)
{
    if (n <= 0)
        return QString();
    return s.left(n);
}

double gloOrvelLib_MinuteToKousu(double minutes, int kousuType)
{
    if (minutes == 0.0)
        return 0.0;
    switch (kousuType) {
    case 0: {
        const std::int64_t m = ScaledExact(minutes);
        const std::int64_t hours = m / 600000;
        return static_cast<double>(hours) + static_cast<double>(m - hours * 600000) / 1000000.0;
    }
    case 1: {
        const double hours = minutes / 60.0;
        if (HVSetUp().UserCode[30])
            return gloOrvelLib_Round(hours, 2);
        return static_cast<double>(ScaledExact(hours)) / 10000.0;
    }
    default:
        return minutes;
    }
}

QString gloOrvelLib_MinuteToKousuStr(double minutes, int kousuType)
{
    if (minutes == 0.0)
        return QString();
    switch (kousuType) {
    case 0:
        return FormatTicks2(CarryMinutes(ScaledExact(gloOrvelLib_MinuteToKousu(minutes, 0))));
    case 1:
        return FormatTicks2(ScaledExact(gloOrvelLib_MinuteToKousu(minutes, 1)));
    default:
        return QString::number(WholePart(minutes));
    }
}

QString gloOrvelLib_FormatKousu(double minutes)
{
    return gloOrvelLib_MinuteToKousuStr(minutes, SettingsKousuType());
}

QString gloOrvelLib_KousuStrToMinuteStr(const QString& s)
{
    return gloOrvelLib_KousuStrToMinuteStr(s, SettingsKousuType());
}

QString gloOrvelLib_KousuStrToMinuteStr(const QString& s, int kousuType)
{
    if (s.isEmpty())
        return QString();
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    const QString hourText = dot > 0 ? s.left(dot) : s;
    int h = 0;
    if (!plat::TryStrToInt(hourText, h))
        h = 0;
    int mm = 0;
    if (dot >= 0 && !plat::TryStrToInt((s.mid(dot + 1) + QLatin1Char('0')).left(2), mm))
        mm = 0;

    // Minutes are formed in 64 bits: a large hour count gives a number that a
    // caller reading an integer refuses, never an overflow.
    const std::int64_t h64 = h;
    switch (kousuType) {
    case 0: {
        // "-0.30" is thirty minutes below zero although its hour reads as 0.
        const bool negative = h < 0 || plat::Trim(s).startsWith(QLatin1Char('-'));
        return QString::number(negative ? h64 * 60 - mm : h64 * 60 + mm);
    }
    case 1: {
        double hours = 0.0;
        if (!plat::TryStrToFloat(s, hours))
            hours = 0.0;
        const double minutes = hours * 60;
        if (!(std::fabs(minutes) < 9.0e14))
            return QString::number(minutes, 'f', 0);
        return QString::number(RoundHalfToInt64(minutes));
    }
    default:
        return QString::number(h);
    }
}

int gloOrvelLib_RoundUpToKTani(int minutes)
{
    const int unit = HVSetUp().KeikakuTani;
    if (unit == 0)
        return minutes;
    return unit * ((minutes + unit - 1) / unit);
}

int THVSimpleValueList::Add(double value)
{
    append(plat::FloatToStr(value));
    return static_cast<int>(size() - 1);
}

void THVSimpleValueList::Sort_Number()
{
    std::vector<std::pair<std::int64_t, QString>> items;
    items.reserve(static_cast<std::size_t>(size()));
    for (const QString& text : std::as_const(*this)) {
        plat::Currency value;
        if (!plat::TryStrToCurr(text, value))
            value = plat::Currency();
        items.emplace_back(value.Raw(), text);
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < size(); ++i)
        (*this)[i] = items[static_cast<std::size_t>(i)].second;
}

namespace {
void CheckIndex(const QStringList& list, int index)
{
    if (index < 0 || index >= list.size())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(index));
}
} // namespace

plat::Currency THVSimpleValueList::GetFloatValue(int index) const
{
    CheckIndex(*this, index);
    return plat::StrToCurr(at(index));
}

void THVSimpleValueList::SetFloatValue(int index, plat::Currency value)
{
    CheckIndex(*this, index);
    (*this)[index] = plat::CurrToStr(value);
}

int THVSimpleValueList::GetIntValue(int index) const
{
    CheckIndex(*this, index);
    int value = 0;
    return plat::TryStrToInt(at(index), value) ? value : 0;
}

void THVSimpleValueList::SetIntValue(int index, int value)
{
    CheckIndex(*this, index);
    (*this)[index] = QString::number(value);
}
