/*
 * Checks Currency, a fixed-point amount held as a signed 64-bit raw value in units of 0.0001, so
 * 1.5 is raw 15000. Text parsing rounds exactly to four decimals, ties to even, and leaves the
 * output untouched on failure. Writing gives the shortest exact text, and conversion from double
 * rounds the scaled double. Arithmetic rounds products and quotients once and throws
 * EArgumentException instead of wrapping. Comparison, RoundCurr's modes and whole-unit Round and
 * Trunc are also covered. The fixture resets the process-wide format settings after each test
 * because one test changes the decimal separator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "platform/currency.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

using plat::Currency;
using plat::TCurrRounding;

namespace {

// These raw bounds are the amounts 922337203685477.5807 and -922337203685477.5808.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Takes the raw scaled integer, so C(15000) is 1.5, unlike the Currency(int) constructor, which
// takes whole units: Currency(1) equals C(10000).
Currency C(std::int64_t raw)
{
    return Currency::FromRaw(raw);
}

class CurrencyTest : public ::testing::Test
{
protected:
    void TearDown() override { plat::ResetFormatSettings(); }
};

struct ParseCase
{
    const char16_t* text;
    std::optional<std::int64_t> raw; // nullopt: not a number
};

TEST_F(CurrencyTest, ParsesTextExactlyWithTiesToEven)
{
    // Rounding works on the exact decimal text: 0.00015 scales to 1.5 and goes to the even 2, and
    // the long 0.1000…0001 rounds down to 1000. For 0.58075 the tie goes to the even 5808, which
    // is past kMax, so the text is rejected. An exponent on zero, as in 0e999999, is fine. Spaces
    // are trimmed, but tabs, grouping and full-width digits are not accepted.
    const ParseCase cases[] = {
        {u"0", 0},
        {u"1.5", 15000},
        {u"  -1.25  ", -12500},
        {u"+3", 30000},
        {u".5", 5000},
        {u"5.", 50000},
        {u"007.10", 71000},
        {u"1e2", 1000000},
        {u"1.5E-2", 150},
        {u"0.00005", 0},      // tie, 0 is even
        {u"0.00015", 2},      // tie, up to the even 2
        {u"0.00025", 2},      // tie, down to the even 2
        {u"0.000251", 3},     // above the tie
        {u"-0.00015", -2},
        {u"1.23456", 12346},
        {u"0.000049999", 0},
        {u"0.1000000000000000000001", 1000},
        {u"922337203685477.5807", kMax},
        {u"922337203685477.58074", kMax},
        {u"-922337203685477.5808", kMin},
        {u"922337203685477.5808", std::nullopt},
        {u"922337203685477.58075", std::nullopt}, // rounds past the top
        {u"10000000000000000000", std::nullopt},
        {u"1e15", std::nullopt},
        {u"0e999999", 0},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"-", std::nullopt},
        {u".", std::nullopt},
        {u"1,000", std::nullopt},
        {u"1 000", std::nullopt},
        {u"1.2.3", std::nullopt},
        {u"1e", std::nullopt},
        {u"1e+", std::nullopt},
        {u"abc", std::nullopt},
        {u"\t1", std::nullopt},
        {u"\uFF11", std::nullopt}, // full-width digit
    };
    for (const ParseCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // The sentinel -999 shows whether a failed parse wrote to the output.
        Currency value = C(-999);
        const bool ok = plat::TryStrToCurr(text, value);
        EXPECT_EQ(ok, c.raw.has_value()) << text.toStdString();
        if (c.raw && ok) {
            EXPECT_EQ(value.Raw(), *c.raw) << text.toStdString();
        }
        if (!c.raw) {
            EXPECT_EQ(value.Raw(), -999) << "value touched on failure: " << text.toStdString();
        }
    }
}

TEST_F(CurrencyTest, ParseUsesTheDecimalSeparatorOfTheSettings)
{
    // Both reading and writing follow the separator, so once ',' is set a '.' no longer parses.
    plat::FormatSettings().DecimalSeparator = u',';
    EXPECT_EQ(plat::StrToCurr(QStringLiteral("1,5")).Raw(), 15000);
    Currency c;
    EXPECT_FALSE(plat::TryStrToCurr(QStringLiteral("1.5"), c));
    EXPECT_EQ(plat::CurrToStr(C(15000)), QStringLiteral("1,5"));
}

TEST_F(CurrencyTest, StrToCurrRaisesConvertErrorWithTheText)
{
    try {
        plat::StrToCurr(QStringLiteral("12x"));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The message quotes the text exactly as given.
        EXPECT_EQ(e.Message(), QStringLiteral("'12x' is not a valid floating point value"));
    }
    EXPECT_EQ(plat::StrToCurrDef(QStringLiteral("12x"), C(7)).Raw(), 7);
}

TEST_F(CurrencyTest, WritesShortestExactText)
{
    // No trailing zeros or trailing point is written, and every row must also read back to the
    // same raw value.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {15000, "1.5"},
        {-1, "-0.0001"},
        {-12340, "-1.234"},
        {10000000, "1000"},
        {kMax, "922337203685477.5807"},
        {kMin, "-922337203685477.5808"},
    };
    for (const auto& [raw, text] : cases)
        EXPECT_EQ(plat::CurrToStr(C(raw)), QString::fromLatin1(text)) << raw;
    // Text written and read back gives the same amount.
    for (const auto& [raw, text] : cases)
        EXPECT_EQ(plat::StrToCurr(plat::CurrToStr(C(raw))).Raw(), raw);
}

TEST_F(CurrencyTest, FromDoubleRoundsTheScaledValueTiesToEven)
{
    // FromDouble multiplies in double first, so the result depends on binary representation:
    // 0.00015 scales to just below 1.5 and gives 1, while the text "0.00015" parses to 2.
    const std::pair<double, std::int64_t> cases[] = {
        {2.675, 26750},     // 2.675 × 10000 is 26750 in double precision
        {0.00005, 0},       // scaled 0.5: tie to 0
        {0.00025, 2},       // scaled 2.5: tie to 2
        {0.00375, 38},      // scaled 37.5: tie to 38
        {1.23455, 12346},   // scaled 12345.5: tie to 12346
        {0.12345, 1234},    // scaled 1234.5: tie to 1234
        {0.00015, 1},       // scaled 1.4999999999999998
        {-0.00375, -38},
        {-1.5, -15000},
        {100000000000.0, 1000000000000000},
    };
    for (const auto& [value, raw] : cases)
        EXPECT_EQ(Currency::FromDouble(value).Raw(), raw) << value;
    // The double and integer constructors take whole units: 2.5 gives 25000 and -3 gives -30000.
    EXPECT_EQ(Currency(2.5).Raw(), 25000);
    EXPECT_EQ(Currency(-3).Raw(), -30000);
}

TEST_F(CurrencyTest, FromDoubleRejectsWhatDoesNotFit)
{
    // 922337203685477.6 is above the top amount, and NaN and the infinities have no amount;
    // TryFromDouble leaves c at 5, while FromDouble throws.
    const double bad[] = {1e15, -1e15, 922337203685477.6, std::nan(""), INFINITY, -INFINITY};
    for (double v : bad) {
        Currency c = C(5);
        EXPECT_FALSE(Currency::TryFromDouble(v, c)) << v;
        EXPECT_EQ(c.Raw(), 5);
        EXPECT_THROW(Currency::FromDouble(v), EArgumentException) << v;
    }
    // 922337203685477 whole units times 10000 still fits in 64 bits; one more does not.
    EXPECT_THROW(Currency::FromInt64(922337203685478), EArgumentException);
    EXPECT_EQ(Currency::FromInt64(922337203685477).Raw(), 9223372036854770000);
}

TEST_F(CurrencyTest, ToDouble)
{
    // Each expected double is the nearest double to the raw value divided by 10000.
    EXPECT_EQ(C(15000).ToDouble(), 1.5);
    EXPECT_EQ(C(-1).ToDouble(), -0.0001);
    EXPECT_EQ(C(kMax).ToDouble(), 922337203685477.5807);
    EXPECT_EQ(C(kMin).ToDouble(), -922337203685477.5808);
}

TEST_F(CurrencyTest, ArithmeticRoundsProductsAndQuotientsOnceTiesToEven)
{
    struct Case
    {
        const char* op;
        Currency result;
        std::int64_t expected;
    };
    // A product is raw·raw/10000 rounded once: 3×5000/10000 is 1.5, which goes to 2. 3e11×3e11
    // needs 128 bits before the division brings it back to 9e18. A quotient is raw·10000/raw:
    // 10000·10000/30000 gives 3333.3 and rounds to 3333. MulDiv forms a·b/c with one rounding:
    // 10000·1000000/30000 gives 333333.3 and rounds to 333333.
    const Case cases[] = {
        {"1.5 * 1.5", C(15000) * C(15000), 22500},
        {"0.0001 * 0.5", C(1) * C(5000), 0},        // 0.00005: tie to 0
        {"0.0003 * 0.5", C(3) * C(5000), 2},        // 0.00015: tie to 0.0002
        {"-0.0003 * 0.5", C(-3) * C(5000), -2},
        {"0.0001 * 0.6", C(1) * C(6000), 1},
        {"30000000 * 30000000", C(300000000000) * C(300000000000), 9000000000000000000}, // product needs 128 bits
        {"max * 1", C(kMax) * C(10000), kMax},
        {"1 / 3", C(10000) / C(30000), 3333},
        {"2 / 3", C(20000) / C(30000), 6667},
        {"10 / 4", C(100000) / C(40000), 25000},
        {"0.0001 / 2", C(1) / C(20000), 0},         // tie to 0
        {"0.0003 / 2", C(3) / C(20000), 2},         // tie to 0.0002
        {"100 / 3 (whole)", C(1000000) / std::int64_t(3), 333333},
        {"0.0003 / 2 (whole)", C(3) / std::int64_t(2), 2},
        {"-0.0005 / 2 (whole)", C(-5) / std::int64_t(2), -2},
        {"1.5 * 3 (whole)", C(15000) * std::int64_t(3), 45000},
        {"max / max", C(kMax) / C(kMax), 10000},
        {"sum", C(15000) + C(-2), 14998},
        {"difference", C(1) - C(3), -2},
        {"negate min+1", -C(kMin + 1), kMax},
        // w × remaining / weight formed exactly: 1 × 100 / 3
        {"MulDiv", Currency::MulDiv(C(10000), C(1000000), C(30000)), 333333},
        {"MulDiv large", Currency::MulDiv(C(kMax), C(kMax), C(kMax)), kMax},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.Raw(), c.expected) << c.op;

    // Worked: 1 + 0.5 = 1.5, times 2 = 3, minus 1 = 2, divided by 4 = 0.5, which is raw 5000.
    Currency acc = C(10000);
    acc += C(5000);
    acc *= C(20000);
    acc -= C(10000);
    acc /= C(40000);
    EXPECT_EQ(acc.Raw(), 5000);
}

TEST_F(CurrencyTest, ArithmeticOutsideTheRangeRaisesInsteadOfWrapping)
{
    // -kMin has no positive counterpart, kMax divided by 0.5 doubles past the range, and any zero
    // divisor throws the same exception as an overflow.
    EXPECT_THROW(C(kMax) + C(1), EArgumentException);
    EXPECT_THROW(C(kMin) - C(1), EArgumentException);
    EXPECT_THROW(-C(kMin), EArgumentException);
    EXPECT_THROW(C(1000000000000) * C(1000000000000), EArgumentException); // 1e8 × 1e8
    EXPECT_THROW(C(kMax) * std::int64_t(2), EArgumentException);
    EXPECT_THROW(C(kMax) / C(5000), EArgumentException);
    EXPECT_THROW(C(1) / C(0), EArgumentException);
    EXPECT_THROW(C(1) / std::int64_t(0), EArgumentException);
    EXPECT_THROW(Currency::MulDiv(C(1), C(1), C(0)), EArgumentException);
}

TEST_F(CurrencyTest, ComparesByValue)
{
    EXPECT_LT(C(-1), C(0));
    EXPECT_GT(C(kMax), C(kMax - 1));
    EXPECT_EQ(Currency(1), C(10000));
    EXPECT_NE(C(1), C(2));
    EXPECT_TRUE(Currency().IsZero());
}

TEST_F(CurrencyTest, RoundCurrInEachMode)
{
    struct Case
    {
        std::int64_t raw;
        int decimals;
        TCurrRounding mode;
        std::int64_t expected;
    };
    // The decimals argument is the number of digits kept. Negative values round to tens or
    // hundreds, so 1234.5 with -2 gives 1200. Four or more decimals change nothing, since the raw
    // value holds only four. kMax with -20 truncates to 0.
    const Case cases[] = {
        {25000, 0, TCurrRounding::crBankers, 20000},
        {35000, 0, TCurrRounding::crBankers, 40000},
        {-25000, 0, TCurrRounding::crBankers, -20000},
        {25000, 0, TCurrRounding::crHalfAwayFromZero, 30000},
        {-25000, 0, TCurrRounding::crHalfAwayFromZero, -30000},
        {24999, 0, TCurrRounding::crHalfAwayFromZero, 20000},
        {12345, 3, TCurrRounding::crBankers, 12340},
        {12355, 3, TCurrRounding::crBankers, 12360},
        {12345, 3, TCurrRounding::crHalfAwayFromZero, 12350},
        {-19999, 0, TCurrRounding::crTruncate, -10000},
        {19999, 0, TCurrRounding::crTruncate, 10000},
        {-10001, 0, TCurrRounding::crCeil, -10000},
        {10001, 0, TCurrRounding::crCeil, 20000},
        {-10001, 0, TCurrRounding::crFloor, -20000},
        {10001, 0, TCurrRounding::crFloor, 10000},
        {12345000, -2, TCurrRounding::crHalfAwayFromZero, 12000000}, // 1234.5 -> 1200
        {12345, 4, TCurrRounding::crBankers, 12345},
        {12345, 9, TCurrRounding::crCeil, 12345},
        {kMax, -20, TCurrRounding::crTruncate, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::RoundCurr(C(c.raw), c.decimals, c.mode).Raw(), c.expected)
            << c.raw << " decimals " << c.decimals << " mode " << static_cast<int>(c.mode);
    // Rounding kMax up to a whole unit would go past the range, so it throws.
    EXPECT_THROW(plat::RoundCurr(C(kMax), 0, TCurrRounding::crCeil), EArgumentException);
}

TEST_F(CurrencyTest, WholeUnits)
{
    // Round gives whole units with ties to even: 2.5 gives 2, 3.5 gives 4, and 2.5001 gives 3.
    EXPECT_EQ(plat::Round(C(25000)), 2);
    EXPECT_EQ(plat::Round(C(35000)), 4);
    EXPECT_EQ(plat::Round(C(-25000)), -2);
    EXPECT_EQ(plat::Round(C(25001)), 3);
    // Trunc drops the fraction toward zero; kMin's whole part, -922337203685477, fits an int64.
    EXPECT_EQ(plat::Trunc(C(-27000)), -2);
    EXPECT_EQ(plat::Trunc(C(kMin)), -922337203685477);
}

} // namespace
