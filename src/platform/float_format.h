#pragma once

#include <QString>

#include <cstdint>

#include "platform/currency.h"

namespace plat {

struct TFormatSettings;

// ---------------------------------------------------------------------------
// Number texts. Every routine uses the given settings or the process-wide
// ones (decimal and thousands separators); none depends on the C locale.
//
// Digits of a double are taken from its decimal expansion at 17 significant
// digits and then rounded once, half away from zero, to what the format asks
// for: 15 significant digits for the general format and for FormatFloat, the
// requested precision and decimals for FloatToStrF. So 2.675 (stored as
// 2.67499999999999982...) keeps 2.67 at two decimals, and 0.125 gives 0.13.
// A result that rounds to zero is written without a minus sign.
// NaN and infinities are written "NAN", "INF" and "-INF".
// ---------------------------------------------------------------------------

enum TFloatFormat
{
    ffGeneral,  // shortest form, exponent only for very large or small values
    ffExponent, // d.ddd...E+xx
    ffFixed,    // ddd.dd with exactly Digits decimals
    ffNumber,   // d,ddd.dd: ffFixed with thousands separators
};

// The runtime's general format with 15 significant digits:
// - trailing zeros and a bare decimal separator are dropped ("0.3" for 0.1+0.2);
// - with the value written 0.d1d2... × 10^e after rounding to 15 digits, plain
//   notation is used while -3 <= e <= 15, i.e. from 0.0001 up to below 1E15;
//   otherwise exponent notation: mantissa digits as above, "E", "-" only for
//   a negative exponent, no leading zeros: "1E15", "1.5E20", "1E-5",
//   "1.23456789012346E17".
QString FloatToStr(double value);
QString FloatToStr(double value, const TFormatSettings& settings);

// Precision: significant digits (1 to 18). Digits: ffGeneral/ffExponent the
// minimum exponent digits (0 to 4); ffFixed/ffNumber the number of decimals
// (0 to 18). ffFixed/ffNumber switch to ffExponent when the value has more
// integer digits than Precision.
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings& settings);
// The same for an amount, from its exact digits (precision 19).
QString CurrToStrF(Currency value, TFloatFormat format, int digits);
QString CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);

// Pattern formatting of the runtime's FormatFloat:
// - "0" a digit always shown, "#" a digit shown when significant; digits left
//   of the integer placeholders are all shown; integer zeros are forced from
//   the first "0" before the point, decimals up to the last "0" after it;
// - the first "." is the decimal separator (omitted when no decimal digit is
//   shown); a "," anywhere outside quotes turns on thousands separators;
// - text in "..." or '...' is copied, as is any other character;
// - up to three sections separated by ";": positive (and all values when
//   alone), negative (written without sign), zero; an empty or missing
//   section falls back to the first, which writes "-" in front of a negative
//   value. A non-zero value that rounds to zero uses the zero section when
//   there is one;
// - the value is rounded half away from zero to the decimals the section
//   allows (at most 15 significant digits for a double, exact for an amount);
// - an empty pattern, or a value of 1E18 or more, gives the general format.
// Exponent patterns ("E+00") are not supported; their letters are copied.
QString FormatFloat(const QString& pattern, double value);
QString FormatFloat(const QString& pattern, double value, const TFormatSettings& settings);
QString FormatCurr(const QString& pattern, Currency value);
QString FormatCurr(const QString& pattern, Currency value, const TFormatSettings& settings);

// Floating-point text: leading and trailing blanks (U+0020), an optional sign,
// digits with at most one decimal separator of the settings (at least one
// digit), an optional exponent "E"/"e" with optional sign and digits. No
// thousands separators, no "INF"/"NAN". A value too large for a double is
// invalid; one too small reads as 0. StrToFloat raises EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(const QString& text);
double StrToFloat(const QString& text, const TFormatSettings& settings);
bool TryStrToFloat(const QString& text, double& value);
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& settings);
double StrToFloatDef(const QString& text, double defaultValue);

// Double to amount (Currency::FromDouble); the Try form answers false for
// NaN, infinities and values outside the amount range.
Currency FloatToCurr(double value);
bool TryFloatToCurr(double value, Currency& result);

// ---------------------------------------------------------------------------
// Whole-number routines of the runtime. The 64-bit ones raise
// EArgumentException for NaN, infinities and values outside the 64-bit range.
// ---------------------------------------------------------------------------

// Nearest integer, a tie to the even one (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -2.5 -> -2).
std::int64_t Round(double value);
// Towards zero.
std::int64_t Trunc(double value);
// Smallest integer not below / largest integer not above the value.
std::int64_t Ceil(double value);
std::int64_t Floor(double value);
// The whole part and the fraction as doubles: Int(-1.25) = -1, Frac(-1.25) = -0.25.
double Int(double value);
double Frac(double value);

} // namespace plat
