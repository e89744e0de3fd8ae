/*
 * Tests the plat routines that round doubles to integers, turn doubles and Currency values into
 * text (general, fixed, number and exponent forms, and custom patterns), and read text back into
 * doubles and Currency. Several routines read a process-wide settings object returned by
 * FormatSettings(), and some tests change its separators. The fixture restores those settings
 * after every test, so a changed separator cannot leak into a later test. Expected strings are
 * exact, so each case also records where a tie or a binary rounding error falls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "platform/exception.h"
#include "platform/float_format.h"
#include "platform/format_settings.h"

using plat::Currency;

namespace {

// Every test uses this fixture so that ResetFormatSettings runs even when an expectation fails
// partway through a test.
class FloatFormatTest : public ::testing::Test
{
protected:
    void TearDown() override { plat::ResetFormatSettings(); }
};

TEST_F(FloatFormatTest, RoundGoesToTheEvenNeighbourOnTies)
{
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    // 0.49999999999999994 is the largest double below 0.5, and adding 0.5 to it rounds to 1.0 in
    // double arithmetic, so it must still give 0. -9223372036854775808.0 is exactly the int64
    // minimum and must convert without raising.
    const std::pair<double, std::int64_t> cases[] = {
        {0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},   {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.6, 3},   {-2.6, -3}, {2.4, 2},   {0.49999999999999994, 0},
        {4503599627370497.0, 4503599627370497}, // above 2^52: already whole
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(plat::Round(value), expected) << value;
}

TEST_F(FloatFormatTest, WholeNumberRoutines)
{
    EXPECT_EQ(plat::Trunc(-2.7), -2);
    EXPECT_EQ(plat::Trunc(2.7), 2);
    EXPECT_EQ(plat::Ceil(-1.5), -1);
    EXPECT_EQ(plat::Ceil(1.0000001), 2);
    EXPECT_EQ(plat::Floor(-1.5), -2);
    EXPECT_EQ(plat::Floor(1.9999), 1);
    EXPECT_EQ(plat::Int(-1.25), -1.0);
    EXPECT_EQ(plat::Frac(-1.25), -0.25);
    EXPECT_EQ(plat::Frac(3.75), 0.75);
    // NaN, both infinities and ±9.3e18 lie outside the int64 range of about ±9.22e18. Each integer
    // routine must raise EArgumentException for them instead of returning a wrapped value.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 9.3e18, -9.3e18}) {
        EXPECT_THROW(plat::Round(bad), EArgumentException) << bad;
        EXPECT_THROW(plat::Trunc(bad), EArgumentException) << bad;
        EXPECT_THROW(plat::Ceil(bad), EArgumentException) << bad;
        EXPECT_THROW(plat::Floor(bad), EArgumentException) << bad;
    }
}

TEST_F(FloatFormatTest, FloatToStrUsesTheGeneralFormatWith15Digits)
{
    // Values keep 15 significant digits, so 0.1 + 0.2 (stored as 0.30000000000000004) prints as
    // 0.3. The exponent form starts at 16 integer digits or below 0.0001, with no plus sign and no
    // padded exponent. -0.0 prints as 0.
    const std::pair<double, const char*> cases[] = {
        {0.1 + 0.2, "0.3"},
        {0.0, "0"},
        {-0.0, "0"},
        {100.0, "100"},
        {-3.25, "-3.25"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {12345678.5, "12345678.5"},
        {999999999999999.0, "999999999999999"},
        {999999999999999.9, "1E15"},           // rounds up to 16 integer digits
        {1e15, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {1.5e20, "1.5E20"},
        {1e-5, "1E-5"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {9.99999999999999e-5, "9.99999999999999E-5"},
        {0.00009999999999999999, "0.0001"},
        {-1.5e-7, "-1.5E-7"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {5e-324, "4.94065645841247E-324"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(plat::FloatToStr(value), QString::fromLatin1(text)) << value;
    EXPECT_EQ(plat::FloatToStr(std::nan("")), QStringLiteral("NAN"));
    EXPECT_EQ(plat::FloatToStr(INFINITY), QStringLiteral("INF"));
    EXPECT_EQ(plat::FloatToStr(-INFINITY), QStringLiteral("-INF"));
}

TEST_F(FloatFormatTest, FloatToStrUsesTheSettingsSeparator)
{
    // The separator also applies inside the exponent form. A default-built TFormatSettings passed
    // explicitly keeps '.', which shows that this overload ignores the changed global.
    plat::FormatSettings().DecimalSeparator = u',';
    EXPECT_EQ(plat::FloatToStr(1.5), QStringLiteral("1,5"));
    EXPECT_EQ(plat::FloatToStr(1.5e20), QStringLiteral("1,5E20"));
    plat::TFormatSettings own;
    EXPECT_EQ(plat::FloatToStr(1.5, own), QStringLiteral("1.5"));
}

TEST_F(FloatFormatTest, FloatToStrF)
{
    using plat::ffExponent;
    using plat::ffFixed;
    using plat::ffGeneral;
    using plat::ffNumber;
    struct Case
    {
        double value;
        plat::TFloatFormat format;
        int precision;
        int digits;
        const char* text;
    };
    // Fixed and Number round half away from zero on the stored value: 0.125 is exact and gives
    // 0.13, while 2.675 is stored just below the tie and gives 2.67. -0.001 rounds to zero and
    // loses its sign. For ffExponent, precision counts significant digits and digits sets the
    // minimum exponent width: 3 gives +004, 0 gives -4. 12345 needs 5 integer digits, so ffGeneral
    // with precision 3 switches to the exponent form.
    const Case cases[] = {
        {1234.5, ffFixed, 15, 2, "1234.50"},
        {1234.5, ffNumber, 15, 2, "1,234.50"},
        {-1234567.891, ffNumber, 15, 0, "-1,234,568"},
        {0.125, ffFixed, 15, 2, "0.13"},   // exact tie: half away from zero
        {-0.125, ffFixed, 15, 2, "-0.13"},
        {2.675, ffFixed, 15, 2, "2.67"},   // stored just below the tie
        {-0.001, ffFixed, 15, 2, "0.00"},  // no "-0.00"
        {0.5, ffFixed, 15, 0, "1"},
        {99.999, ffFixed, 15, 2, "100.00"},
        {1e20, ffFixed, 15, 2, "1E20"},
        {1.5, ffExponent, 4, 2, "1.500E+00"},
        {-12345.0, ffExponent, 3, 3, "-1.23E+004"},
        {0.00012, ffExponent, 2, 0, "1.2E-4"},
        {12345.0, ffGeneral, 3, 0, "1.23E4"},
        {12345.0, ffGeneral, 5, 0, "12345"},
        {1e-7, ffGeneral, 15, 2, "1E-07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::FloatToStrF(c.value, c.format, c.precision, c.digits), QString::fromLatin1(c.text))
            << c.value << " format " << c.format;
}

TEST_F(FloatFormatTest, CurrToStrFUsesTheExactDigits)
{
    using plat::ffFixed;
    using plat::ffNumber;
    // The raw value carries four implied decimals: 12345000 is 1234.5000 and 12350 is 1.2350. That
    // is an exact tie, so it rounds away from zero to 1.24, or -1.24 when negative. Being an
    // integer, the raw value prints the full 922337203685477.5807 with no binary error.
    EXPECT_EQ(plat::CurrToStrF(Currency::FromRaw(12345000), ffNumber, 2), QStringLiteral("1,234.50"));
    EXPECT_EQ(plat::CurrToStrF(Currency::FromRaw(12345), ffFixed, 2), QStringLiteral("1.23"));
    EXPECT_EQ(plat::CurrToStrF(Currency::FromRaw(12350), ffFixed, 2), QStringLiteral("1.24"));
    EXPECT_EQ(plat::CurrToStrF(Currency::FromRaw(-12350), ffFixed, 2), QStringLiteral("-1.24"));
    EXPECT_EQ(plat::CurrToStrF(Currency::FromRaw(-12350), ffFixed, 0), QStringLiteral("-1"));
    EXPECT_EQ(plat::CurrToStrF(Currency::MaxValue(), ffFixed, 4), QStringLiteral("922337203685477.5807"));
    EXPECT_EQ(plat::CurrToStrF(Currency::MinValue(), ffNumber, 2), QStringLiteral("-922,337,203,685,477.58"));
    EXPECT_EQ(plat::CurrToStrF(Currency::FromRaw(1), plat::ffGeneral, 0), QStringLiteral("0.0001"));
}

TEST_F(FloatFormatTest, FormatFloatPatterns)
{
    struct Case
    {
        const char* pattern;
        double value;
        const char* text;
    };
    // ';' splits a pattern into positive, negative and zero sections. An empty negative section
    // reuses the positive one with a leading minus. The zero section is chosen once the value
    // rounds to zero under the positive section: -0.4 with ",0;;0" gives "0", and 0.01 with "0.0"
    // gives "zero". Text in either kind of quote is copied as it is. '0' forces a digit and '#'
    // drops it. One comma turns on grouping. An empty pattern, or a value too large such as 1e20,
    // falls back to the general form.
    const Case cases[] = {
        // Display patterns built from numbers of decimals.
        {"0.##0,", 1.5, "1.500"},
        {"0.##0,", 1234.5678, "1,234.568"},
        {"0,", 1234.56, "1,235"},
        {"0,", 1234.4, "1,234"},
        {"0,", 0.0, "0"},
        {"0,", 999.5, "1,000"},
        {"#,", 0.0, ""},
        {"#,", 1234567.0, "1,234,567"},
        {"0.0,", -1234.56, "-1,234.6"},
        {"0.#0,", 1234.5, "1,234.50"},
        {"0.00,", 0.5, "0.50"},
        {"0.00,", 0.996, "1.00"},
        // Section patterns.
        {"0.00;;0", 0.0, "0"},
        {"0.00;;0", 12.5, "12.50"},
        {"0.00;;0", -12.5, "-12.50"},
        {"0.0;;0", -2.25, "-2.3"},
        {",0;;0", 1234567.5, "1,234,568"},
        {",0;;0", -1234.0, "-1,234"},
        {",0;;0", -0.4, "0"},           // rounds to zero: the zero section
        {"0.000;;#", 0.0, ""},
        {"0.000;;#", -1.5, "-1.500"},
        {"0.000;;#", 0.0004, ""},
        {"0.0;(0.0);\"zero\"", -1.25, "(1.3)"},
        {"0.0;(0.0);\"zero\"", 0.0, "zero"},
        {"0.0;(0.0);\"zero\"", 0.01, "zero"},
        {"0.0;(0.0)", 0.0, "0.0"},
        // Rounding half away from zero on the decimal digits.
        {"0.00", 0.125, "0.13"},
        {"0.00", -0.125, "-0.13"},
        {"0.00", 2.675, "2.67"},        // 2.67499999999999982...
        {"0.00", -0.001, "0.00"},
        {"0", 0.5, "1"},
        {"0", -0.5, "-1"},
        // Placeholders and literals.
        {"\"$\"#,##0", 1234.0, "$1,234"},
        {"'No. '000", 7.0, "No. 007"},
        {"00000", 42.0, "00042"},
        {"#.##", 0.5, ".5"},
        {"0.##", 1.0, "1"},
        {"0.##", 1.256, "1.26"},
        {"#", 123456.0, "123456"},
        // General format fallbacks.
        {"0", 1e20, "1E20"},
        {"", 1.5, "1.5"},
        {"0.000000000000000000", 0.1, "0.100000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.text))
            << c.pattern << " " << c.value;
}

TEST_F(FloatFormatTest, FormatFloatUsesTheSettingsSeparators)
{
    plat::FormatSettings().DecimalSeparator = u',';
    plat::FormatSettings().ThousandSeparator = u'.';
    EXPECT_EQ(plat::FormatFloat(QStringLiteral("#,##0.00"), 1234.5), QStringLiteral("1.234,50"));
    EXPECT_EQ(plat::FormatCurr(QStringLiteral("#,##0.00"), Currency::FromRaw(12345000)), QStringLiteral("1.234,50"));
}

TEST_F(FloatFormatTest, FormatCurr)
{
    EXPECT_EQ(plat::FormatCurr(QStringLiteral("#,##0.00"), Currency::FromRaw(12345678)), QStringLiteral("1,234.57"));
    EXPECT_EQ(plat::FormatCurr(QStringLiteral("0.0000"), Currency::MinValue()),
              QStringLiteral("-922337203685477.5808"));
    // A zero Currency takes the quoted third section.
    EXPECT_EQ(plat::FormatCurr(QStringLiteral("0.00;;\"-\""), Currency()), QStringLiteral("-"));
    EXPECT_EQ(plat::FormatCurr(QString(), Currency::FromRaw(15000)), QStringLiteral("1.5"));
}

// A nullopt value marks text that must be rejected.
struct FloatCase
{
    const char16_t* text;
    std::optional<double> value;
};

TEST_F(FloatFormatTest, StrToFloatReadsTheRuntimeGrammar)
{
    // Spaces may surround the number, but a tab may not. A separator needs a digit on at least one
    // side, and an exponent needs digits. Underflow (1e-400) reads as 0, while overflow (1e400) is
    // rejected. Group separators, hexadecimal, words and a fullwidth digit are all refused.
    const FloatCase cases[] = {
        {u"1.5", 1.5},
        {u"  -2.5e3  ", -2500.0},
        {u".5", 0.5},
        {u"5.", 5.0},
        {u"1E-2", 0.01},
        {u"+1", 1.0},
        {u"007", 7.0},
        {u"0.1", 0.1},
        {u"1e-400", 0.0},
        {u"123456789012345678901234567890", 1.2345678901234568e29},
        {u"1e400", std::nullopt},
        {u"", std::nullopt},
        {u"  ", std::nullopt},
        {u".", std::nullopt},
        {u"-", std::nullopt},
        {u"1e", std::nullopt},
        {u"1e+", std::nullopt},
        {u"1,5", std::nullopt},
        {u"1,000", std::nullopt},
        {u"1.5x", std::nullopt},
        {u"1.2.3", std::nullopt},
        {u"inf", std::nullopt},
        {u"nan", std::nullopt},
        {u"0x10", std::nullopt},
        {u"\t1", std::nullopt},
        {u"1 2", std::nullopt},
        {u"\uFF11", std::nullopt},
    };
    for (const FloatCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // The sentinel checks that a failed parse leaves the output untouched.
        double v = -999.0;
        EXPECT_EQ(plat::TryStrToFloat(text, v), c.value.has_value()) << text.toStdString();
        if (c.value) {
            EXPECT_EQ(v, *c.value) << text.toStdString();
        } else {
            EXPECT_EQ(v, -999.0) << text.toStdString();
        }
        // StrToFloatDef must return the default, 3.0, exactly when TryStrToFloat fails.
        EXPECT_EQ(plat::StrToFloatDef(text, 3.0), c.value.value_or(3.0)) << text.toStdString();
    }
}

TEST_F(FloatFormatTest, StrToFloatUsesTheSettingsSeparatorAndRaisesConvertError)
{
    // With ',' as the separator, '.' is no longer accepted, and the raised message quotes the
    // rejected text.
    plat::FormatSettings().DecimalSeparator = u',';
    EXPECT_EQ(plat::StrToFloat(QStringLiteral("1,5")), 1.5);
    try {
        plat::StrToFloat(QStringLiteral("1.5"));
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'1.5' is not a valid floating point value"));
    }
}

TEST_F(FloatFormatTest, FloatToCurr)
{
    // 0.00125 scaled by 10000 is 12.5, a tie that goes to the even 12. 1e16 exceeds the Currency
    // maximum of about 9.22e14, so TryFloatToCurr returns false.
    EXPECT_EQ(plat::FloatToCurr(0.00125).Raw(), 12); // scaled 12.5: tie to 12
    Currency c;
    EXPECT_FALSE(plat::TryFloatToCurr(1e16, c));
    EXPECT_THROW(plat::FloatToCurr(std::nan("")), EArgumentException);
}

} // namespace
