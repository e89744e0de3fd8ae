#include <gtest/gtest.h>

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "util/hv_setup.h"
#include "util/orvel_numbers.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

namespace {

// A fresh settings object per test, so switches set by one test do not leak.
class OrvelNumbers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FreeHVSetUp();
        plat::ResetFormatSettings();
    }
    void TearDown() override
    {
        FreeHVSetUp();
        plat::ResetFormatSettings();
    }
};

struct RoundCase
{
    double x;
    int n;
    double expected;
};

TEST_F(OrvelNumbers, RoundHalfAwayFromZeroOnTheFourDecimalValue)
{
    const RoundCase cases[] = {
        {2.675, 2, 2.68},            // 2.67499999... fixed to 2.6750 first
        {-2.5, 0, -3},
        {2.5, 0, 3},
        {1.00005, 0, 1},
        {1.00005, 4, 1.0001},        // the fifth decimal of the exact value
        {0.03125, 4, 0.0312},        // an exact tie at the fourth decimal goes to even
        {0.03135, 3, 0.031},         // fixed to 0.0313 (below the tie), then rounded
        {1234.5, -2, 1235},          // negative decimals round to a whole number
        {12345678.5, 0, 12345679},   // upper 12, low 345678.5
        {12999999.9, 0, 13000000},   // carry out of the six digits
        {-12999999.9, 0, -13000000}, // the carry grows the magnitude
        {-123456.5, 0, -123457},     // the upper part is only "-"
        {-999999.9, 0, -1000000},    // carry with the upper part "-"
        {1000005.5, 0, 1000006},     // low part with leading zeros
        {1234567.25, 1, 1234567.3},
        {-1234567.25, 1, -1234567.3},
        {123456789012.3449, 2, 123456789012.34}, // the fraction beyond 15 digits is kept
        {1234567.999999999, 0, 1234568},          // its 15-digit text would read 1234568 without fraction
        {99999999999999.5, 0, 100000000000000},   // 14 integer digits are still rounded
        {1e20, 0, 1e20},                          // too long: unchanged
        {1234567890123456.0, 0, 1234567890123456.0},
        {123456789012345.5, 0, 123456789012345.5}, // 15 characters: unchanged without UserCode71
        {-12345678901234.5, 0, -12345678901234.5}, // 14 digits and a sign
        {0.0, 2, 0.0},
        {-0.4, 0, 0.0},
        // Ties typed with a fifth decimal 5 above a million go to the even
        // fourth decimal as they do below it, whatever the double's error.
        {0.04845, 4, 0.0484},
        {1000000.04845, 4, 1000000.0484},
        {1000000.04855, 4, 1000000.0486},
        {4654286.86445, 3, 4654286.864},
        {-4654286.86445, 3, -4654286.864},
        {4654286.86455, 3, 4654286.865},
        {12345678.00005, 4, 12345678.0},
        {12345678.00015, 4, 12345678.0002},
        {-98765432.12345, 4, -98765432.1234},
        {2345678901.23455, 4, 2345678901.2346},
        {10000000000123.357, 3, 10000000000123.357}, // more than 15 significant digits
    };
    for (const RoundCase& c : cases)
        EXPECT_EQ(gloOrvelLib_Round(c.x, c.n), c.expected) << c.x << " n=" << c.n;
}

TEST_F(OrvelNumbers, RoundUpAndRoundDown)
{
    const RoundCase up[] = {
        {1.00001, 0, 1}, {1.0002, 0, 2}, {-1.5, 0, -1}, {1.231, 2, 1.24}, {-1.239, 2, -1.23},
        {12999999.00001, 0, 12999999}, {12999999.1, 0, 13000000}, {-1000000.5, 0, -1000000},
        {-12345678.9, 0, -12345678}, {1000000.00005, 0, 1000000}, {1000000.00015, 0, 1000001},
    };
    for (const RoundCase& c : up)
        EXPECT_EQ(gloOrvelLib_RoundUp(c.x, c.n), c.expected) << "up " << c.x << " n=" << c.n;

    const RoundCase down[] = {
        {1.99999999, 0, 2}, {1.9999, 0, 2}, {1.9998, 0, 1}, {-1.9998, 0, -1}, {-1.99999999, 0, -2},
        {1.239, 2, 1.23}, {-1.239, 2, -1.23}, {1.2399999, 2, 1.24}, {12345678.9, 0, 12345678},
        {-12345678.9, 0, -12345678}, {12999999.99999, 0, 13000000}, {5.5, -1, 5},
        {1234567.99995, 0, 1234568}, {1234567.99985, 0, 1234567},
    };
    for (const RoundCase& c : down)
        EXPECT_EQ(gloOrvelLib_RoundDown(c.x, c.n), c.expected) << "down " << c.x << " n=" << c.n;
}

TEST_F(OrvelNumbers, FifteenCharacterValuesFollowIsKetaOverWithUserCode71)
{
    HVSetUp().UserCode[71] = true;
    // 15 digits without fraction: within the limit, rounded.
    EXPECT_EQ(gloOrvelLib_Round(123456789012345.0, 0), 123456789012345.0);
    EXPECT_EQ(gloOrvelLib_RoundUp(99999999999999.25, 0), 100000000000000.0);
    // 14 digits, a sign and a fraction: over the limit, unchanged.
    EXPECT_EQ(gloOrvelLib_Round(-12345678901234.5, 0), -12345678901234.5);
}

TEST_F(OrvelNumbers, WholeNumberRoutines)
{
    EXPECT_EQ(gloOrvelLib_RoundToInt(2.5), 3);
    EXPECT_EQ(gloOrvelLib_RoundToInt(-2.5), -3);
    EXPECT_EQ(gloOrvelLib_RoundToInt(12345678.5), 12345679);
    EXPECT_EQ(gloOrvelLib_CeilToInt(1.00001), 1);
    EXPECT_EQ(gloOrvelLib_CeilToInt(-1.5), -1);
    EXPECT_EQ(gloOrvelLib_TruncEps(2.99995), 3);
    EXPECT_EQ(gloOrvelLib_TruncEps(2.9998), 2);
    EXPECT_EQ(gloOrvelLib_TruncEps(-2.99995), -3);
    EXPECT_THROW(gloOrvelLib_RoundToInt(1e20), EArgumentException);
    EXPECT_THROW(gloOrvelLib_CeilToInt(std::nan("")), EArgumentException);
}

TEST_F(OrvelNumbers, FracPartFromTheText)
{
    EXPECT_EQ(gloOrvelLib_FracPart(-3.25), 0.25);
    EXPECT_EQ(gloOrvelLib_FracPart(1e20), 0.0);
    EXPECT_EQ(gloOrvelLib_FracPart(7.0), 0.0);
    EXPECT_EQ(gloOrvelLib_FracPart(0.1 + 0.2), 0.3);
}

TEST_F(OrvelNumbers, AddCheckDigit)
{
    const struct
    {
        double x, expected;
    } cases[] = {
        {12345, 123457},                   // 3 × (5 + 3 + 1) + (4 + 2) = 33 -> 7
        {0, 0},
        {-12345, -123457},
        {400638133393.0, 4006381333931.0}, // an EAN-13 number
        {5, 55},                           // 15 -> 5
        {37, 376},                         // 3 × 7 + 3 = 24 -> 6
        {10, 109},                         // 3 × 0 + 1 = 1 -> 9
        {55, 550},                         // 3 × 5 + 5 = 20 -> 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(gloOrvelLib_AddCheckDigit(c.x), c.expected) << c.x;
}

TEST_F(OrvelNumbers, AddCheckDigitRefusesFractions)
{
    EXPECT_THROW(gloOrvelLib_AddCheckDigit(12.5), EConvertError);
    EXPECT_THROW(gloOrvelLib_AddCheckDigit(1e20), EConvertError);
}

TEST_F(OrvelNumbers, SafeConversionsAndTrims)
{
    EXPECT_EQ(gloOrvelLib_StrToIntSafe(QStringLiteral("1,234")), 1234);
    EXPECT_EQ(gloOrvelLib_StrToIntSafe(QString(QChar(0x3000))), 0);
    EXPECT_EQ(gloOrvelLib_StrToIntSafe(QStringLiteral("12a")), 0);
    EXPECT_EQ(gloOrvelLib_StrToIntSafe(QString()), 0);
    EXPECT_EQ(gloOrvelLib_StrToIntSafe(QStringLiteral("-7")), -7);
    EXPECT_EQ(gloOrvelLib_StrToFloatSafe(QStringLiteral("1,234.5")), 1234.5);
    EXPECT_EQ(gloOrvelLib_StrToFloatSafe(QStringLiteral("x")), 0.0);
    EXPECT_EQ(gloOrvelLib_StrToFloatSafe(QStringLiteral(" \t")), 0.0);
    EXPECT_EQ(gloOrvelLib_HexToInt(QStringLiteral("1F")), 31);
    EXPECT_EQ(gloOrvelLib_HexToInt(QStringLiteral("FFFFFFFF")), -1);
    EXPECT_THROW(gloOrvelLib_HexToInt(QStringLiteral("G1")), EConvertError);
    EXPECT_THROW(gloOrvelLib_HexToInt(QString()), EConvertError);
    EXPECT_EQ(gloOrvelLib_RemoveComma(QStringLiteral("1,2,,3")), QStringLiteral("123"));

    const QString zen(QChar(0x3000));
    const QString padded = QStringLiteral(" \t") + zen + QStringLiteral("a") + zen + QStringLiteral(" b") + zen
        + QStringLiteral("\r\n ");
    EXPECT_EQ(gloOrvelLib_TrimZen(padded), QStringLiteral("a") + zen + QStringLiteral(" b"));
    EXPECT_EQ(gloOrvelLib_TrimLeftZen(padded), QStringLiteral("a") + zen + QStringLiteral(" b") + zen + QStringLiteral("\r\n "));
    EXPECT_EQ(gloOrvelLib_TrimRightZen(padded), QStringLiteral(" \t") + zen + QStringLiteral("a") + zen + QStringLiteral(" b"));
    EXPECT_EQ(gloOrvelLib_LeftStr(QStringLiteral("abc"), 2), QStringLiteral("ab"));
    EXPECT_EQ(gloOrvelLib_LeftStr(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(gloOrvelLib_LeftStr(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(gloOrvelLib_LeftStr(QStringLiteral("abc"), -1), QString());
}

TEST_F(OrvelNumbers, ManHourRoutines)
{
    const struct
    {
        double minutes;
        int type;
        bool userCode30;
        const char* text;
    } cases[] = {
        {0, 0, false, ""},         {0, 1, false, ""},         {0, 2, false, ""},
        {90, 0, false, "1.30"},    {-90, 0, false, "-1.30"},  {125, 0, false, "2.05"},
        {59.999, 0, false, "1.00"}, {90, 1, false, "1.50"},   {100, 1, false, "1.67"},
        {100, 1, true, "1.67"},    {125, 1, false, "2.08"},   {90.7, 2, false, "90"},
        {-90.7, 2, false, "-90"},
    };
    for (const auto& c : cases) {
        HVSetUp().UserCode[30] = c.userCode30;
        EXPECT_EQ(gloOrvelLib_MinuteToKousuStr(c.minutes, c.type), QString::fromLatin1(c.text))
            << c.minutes << " type " << c.type;
    }
    HVSetUp().UserCode[30] = false;
    EXPECT_DOUBLE_EQ(gloOrvelLib_MinuteToKousu(90, 0), 1.3);
    EXPECT_DOUBLE_EQ(gloOrvelLib_MinuteToKousu(-90, 0), -1.3);
    EXPECT_DOUBLE_EQ(gloOrvelLib_MinuteToKousu(100, 1), 1.6667);
    EXPECT_DOUBLE_EQ(gloOrvelLib_MinuteToKousu(42.5, 2), 42.5);

    HVSetUp().KousuType = 0;
    EXPECT_EQ(gloOrvelLib_FormatKousu(150), QStringLiteral("2.30"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QStringLiteral("1.30")), QStringLiteral("90"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QStringLiteral("2.5")), QStringLiteral("170"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QStringLiteral("-1.30")), QStringLiteral("-90"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QStringLiteral("-0.30")), QStringLiteral("-30"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QStringLiteral("3")), QStringLiteral("180"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QString()), QString());
    HVSetUp().KousuType = 1;
    EXPECT_EQ(gloOrvelLib_FormatKousu(150), QStringLiteral("2.50"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QStringLiteral("1.5")), QStringLiteral("90"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QStringLiteral("0.0125")), QStringLiteral("1")); // 0.75 -> 1
    HVSetUp().KousuType = 2;
    EXPECT_EQ(gloOrvelLib_FormatKousu(150), QStringLiteral("150"));
    EXPECT_EQ(gloOrvelLib_KousuStrToMinuteStr(QStringLiteral("150")), QStringLiteral("150"));

    HVSetUp().KeikakuTani = 0;
    EXPECT_EQ(gloOrvelLib_RoundUpToKTani(61), 61);
    HVSetUp().KeikakuTani = 15;
    EXPECT_EQ(gloOrvelLib_RoundUpToKTani(61), 75);
    EXPECT_EQ(gloOrvelLib_RoundUpToKTani(60), 60);
}

TEST_F(OrvelNumbers, SimpleValueList)
{
    THVSimpleValueList list;
    EXPECT_EQ(list.Add(10), 0);
    EXPECT_EQ(list.Add(2.5), 1);
    list.append(QStringLiteral("junk"));
    EXPECT_EQ(list.Add(-1), 3);
    list.Sort_Number();
    EXPECT_EQ(list, QStringList({"-1", "junk", "2.5", "10"}));
    EXPECT_EQ(list.GetFloatValue(2), plat::Currency::FromRaw(25000));
    list.SetFloatValue(1, plat::Currency::FromRaw(12345));
    EXPECT_EQ(list.at(1), QStringLiteral("1.2345"));
    EXPECT_EQ(list.GetIntValue(3), 10);
    EXPECT_EQ(list.GetIntValue(2), 0);
    list.SetIntValue(0, 42);
    EXPECT_EQ(list.at(0), QStringLiteral("42"));
    EXPECT_THROW(list.GetIntValue(4), EArgumentException);
}

// ---- Randomized cross-check ---------------------------------------------------
//
// The reference fixes the value to four decimals (below, in Reference), then
// applies the rule in exact integer arithmetic: the limits (16 integer characters, or 15 under the default
// settings' IsKetaOver), the split into upper × 10^6 + low, the rule on the
// low part (with RoundDown's guard unit) and the join with its carry.

enum class Rule
{
    Half,
    Up,
    Down
};

std::string ToText(__int128 total, int decimals)
{
    const bool negative = total < 0;
    unsigned __int128 v = negative ? -total : total;
    std::string s;
    do {
        s.insert(s.begin(), char('0' + int(v % 10)));
        v /= 10;
    } while (v);
    if (decimals > 0) {
        while (int(s.size()) <= decimals)
            s.insert(s.begin(), '0');
        s.insert(s.size() - decimals, 1, '.');
    }
    return negative ? "-" + s : s;
}

// The ticks (ten-thousandths) of the last six integer digits and the
// fraction of x, read from the shortest text that reads back as x, a tie at
// the fifth decimal going to the even tick.
__int128 LowTicksFromText(double x)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
    const std::string t(buf, res.ptr);
    const std::size_t dot = t.find('.');
    std::string ip = t.substr(0, dot);
    const std::string fp = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    if (ip.size() > 6)
        ip = ip.substr(ip.size() - 6);
    __int128 v = 0;
    for (char c : ip + fp)
        v = v * 10 + (c - '0');
    __int128 ticks = v;
    const int k = int(fp.size());
    if (k <= 4) {
        for (int i = k; i < 4; ++i)
            ticks *= 10;
    } else {
        __int128 p = 1;
        for (int i = 4; i < k; ++i)
            p *= 10;
        ticks = v / p;
        const __int128 rem = v % p;
        if (2 * rem > p || (2 * rem == p && (ticks & 1)))
            ++ticks;
    }
    return x < 0 ? -ticks : ticks;
}

double Reference(double x, int n, Rule rule)
{
    const std::int64_t whole = static_cast<std::int64_t>(x);
    const int chars = int(std::to_string(whole).size());
    if (chars >= 15) // 15 characters: IsKetaOver without UserCode71 is always true there
        return x;
    const int d = std::min(std::max(n, 0), 4);
    __int128 p = 1;
    for (int i = 0; i < d; ++i)
        p *= 10;
    const std::int64_t upper = chars > 6 ? whole / 1000000 : 0;
    // A value of six integer characters or fewer is fixed to four decimals as
    // nearest(x × 10000) of the double product, a tie to even; the low part of
    // a larger one from the digits of its shortest text, a tie to even.
    const __int128 low = chars > 6 ? LowTicksFromText(x)
                                   : static_cast<__int128>(std::nearbyint(x * 10000.0)); // ticks of the low part
    const __int128 scaled = low * p;                                           // in 10^-(4+d)
    __int128 r = 0;
    switch (rule) {
    case Rule::Half:
        r = scaled >= 0 ? (scaled + 5000) / 10000 : (scaled - 5000) / 10000;
        break;
    case Rule::Up:
        r = scaled >= 0 ? (scaled + 9999) / 10000 : scaled / 10000;
        break;
    case Rule::Down:
        r = (scaled >= 0 ? scaled + 1 : scaled - 1) / 10000;
        break;
    }
    const __int128 total = static_cast<__int128>(upper) * 1000000 * p + r;
    const std::string text = ToText(total, d);
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

double RandomValue(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> intDigits(0, 16);
    std::uniform_int_distribution<int> fracDigits(0, 9);
    std::uniform_int_distribution<int> digit(0, 9);
    const bool negative = rng() & 1;
    std::string text;
    const int k = kind(rng);
    const int id = intDigits(rng);
    for (int i = 0; i < id; ++i)
        text += char('0' + (i == 0 ? 1 + digit(rng) % 9 : digit(rng)));
    if (text.empty())
        text = "0";
    if (k == 0) {
        // Random decimals, including ties and near-ties at the fifth.
        text += '.';
        const int fd = fracDigits(rng);
        for (int i = 0; i < fd; ++i)
            text += char('0' + digit(rng));
        if (fd == 5)
            text.back() = '5';
    } else if (k == 1) {
        text += ".9999" + std::string(std::size_t(digit(rng)), '9'); // a hair below the next whole number
    } else if (k == 2) {
        text += ".9999" + std::to_string(digit(rng));
    } else {
        // Plain double fractions.
        std::uniform_real_distribution<double> frac(0.0, 1.0);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        value += frac(rng);
        return negative ? -value : value;
    }
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return negative ? -value : value;
}

// A typed fifth decimal 5 is a tie of the four-decimal fix when the double
// product lands on it, decided to the even ten-thousandth whatever way the
// double holding the value leans.
TEST_F(OrvelNumbers, TiesOfTheFourDecimalFixGoToEven)
{
    HVSetUp();
    const struct
    {
        double x;
        int n;
        double round, up, down;
    } cases[] = {
        {0.00035, 4, 0.0004, 0.0004, 0.0004},
        {0.12345, 3, 0.123, 0.124, 0.123},
        {0.00005, 0, 0.0, 0.0, 0.0},
        {0.00025, 4, 0.0002, 0.0002, 0.0002},
        {0.00045, 4, 0.0004, 0.0004, 0.0004},
        {-0.00035, 4, -0.0004, -0.0004, -0.0004},
        {0.01235, 3, 0.012, 0.013, 0.012},
        {2.50005, 0, 3.0, 3.0, 2.0},
        // Where the double product itself lies off the tie, it decides.
        {0.00015, 4, 0.0001, 0.0001, 0.0001},
        {1.00005, 4, 1.0001, 1.0001, 1.0001},
        // Large values: the low six digits and the fraction as the value is written, ties to even.
        {1234567.00015, 4, 1234567.0002, 1234567.0002, 1234567.0002},
        {1234567.00005, 4, 1234567.0, 1234567.0, 1234567.0},
        {123456789012.3449, 2, 123456789012.34, 123456789012.35, 123456789012.34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.x, 'g', 17).toStdString() + ", " + std::to_string(c.n));
        EXPECT_EQ(gloOrvelLib_Round(c.x, c.n), c.round);
        EXPECT_EQ(gloOrvelLib_RoundUp(c.x, c.n), c.up);
        EXPECT_EQ(gloOrvelLib_RoundDown(c.x, c.n), c.down);
    }
}

TEST_F(OrvelNumbers, RoundingMatchesTheExactDecimalReference)
{
    HVSetUp(); // default settings: UserCode71 off
    std::mt19937_64 rng(20241121);
    std::uniform_int_distribution<int> decimals(-2, 6);
    int mismatches = 0;
    for (int i = 0; i < 6000 && mismatches < 20; ++i) {
        const double x = RandomValue(rng);
        const int n = decimals(rng);
        const struct
        {
            Rule rule;
            double actual;
            const char* name;
        } results[] = {
            {Rule::Half, gloOrvelLib_Round(x, n), "Round"},
            {Rule::Up, gloOrvelLib_RoundUp(x, n), "RoundUp"},
            {Rule::Down, gloOrvelLib_RoundDown(x, n), "RoundDown"},
        };
        for (const auto& r : results) {
            const double expected = Reference(x, n, r.rule);
            if (r.actual != expected) {
                ++mismatches;
                ADD_FAILURE() << r.name << "(" << QString::number(x, 'g', 17).toStdString() << ", " << n
                              << ") = " << QString::number(r.actual, 'g', 17).toStdString() << ", expected "
                              << QString::number(expected, 'g', 17).toStdString();
            }
        }
    }
}

} // namespace
