#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "platform/currency.h"

// Rounding of amounts, unit prices, quantities and rates. Every routine first
// fixes the value to four decimals (nearest(x × 10000) of the double product, a tie to the
// even one) and then rounds that to N decimals; N <= 0 rounds to a whole
// number. Values with more than six integer characters are split: the digits
// above the last six stay exact and only the low part is rounded, a carry
// growing the upper part's magnitude.
//
// A value whose integer part, written with its sign, has 16 or more characters
// (15 when the settings' IsKetaOver says so), or that is not a finite number
// with a 64-bit integer part, is returned unchanged.

// Half away from zero.
double gloOrvelLib_Round(double x, int n);
// The ceiling: negative values move towards zero.
double gloOrvelLib_RoundUp(double x, int n);
// Digits beyond N decimals dropped (towards zero). A value within one
// ten-thousandth below the next whole number counts as that number when N <= 0,
// so 1.99999999 and 1.9999 give 2 while 1.9998 gives 1.
double gloOrvelLib_RoundDown(double x, int n);

// The whole part of gloOrvelLib_Round(x, 0) / gloOrvelLib_RoundUp(x, 0).
// A value that has no 64-bit whole part raises EArgumentException.
std::int64_t gloOrvelLib_RoundToInt(double x);
std::int64_t gloOrvelLib_CeilToInt(double x);
// The whole part of x moved 0.0001 away from zero.
std::int64_t gloOrvelLib_TruncEps(double x);
// The fraction of x taken from its general-format text, sign ignored; 0 when
// the text is in exponent notation.
double gloOrvelLib_FracPart(double x);

// x with the GS1 modulus-10 check digit (weights 3, 1, ... from the right)
// appended, sign kept; 0 stays 0. A value with a fraction or in exponent
// notation raises EConvertError.
double gloOrvelLib_AddCheckDigit(double x);

// ---- Forgiving conversions and text ------------------------------------------

QString gloOrvelLib_RemoveComma(const QString& s);
// The text without commas as a number; 0 when blank or unreadable. Never raise.
int gloOrvelLib_StrToIntSafe(const QString& s);
double gloOrvelLib_StrToFloatSafe(const QString& s);
// Hexadecimal digits (up to 32 bits); other text raises EConvertError.
int gloOrvelLib_HexToInt(const QString& s);

// Trimming of characters up to U+0020 and of the ideographic space U+3000.
QString gloOrvelLib_TrimZen(const QString& s);
QString gloOrvelLib_TrimLeftZen(const QString& s);
QString gloOrvelLib_TrimRightZen(const QString& s);
// The first N characters; S when N >= its length; "" when N <= 0.
QString gloOrvelLib_LeftStr(const QString& s, int n);

// ---- Man-hours ----------------------------------------------------------------
// Display types: 0 hours.minutes (1.30 is one hour thirty minutes), 1 decimal
// hours, 2 minutes.

double gloOrvelLib_MinuteToKousu(double minutes, int kousuType);
QString gloOrvelLib_MinuteToKousuStr(double minutes, int kousuType);
// In the configured KousuType of the settings.
QString gloOrvelLib_FormatKousu(double minutes);
// A man-hour text in the configured KousuType as whole minutes ("" for "").
QString gloOrvelLib_KousuStrToMinuteStr(const QString& s);
// The same in the given unit.
QString gloOrvelLib_KousuStrToMinuteStr(const QString& s, int kousuType);
// Minutes rounded up to a multiple of the settings' KeikakuTani (0: unchanged).
int gloOrvelLib_RoundUpToKTani(int minutes);

// A list of numbers kept as their general-format texts.
class THVSimpleValueList : public QStringList
{
public:
    // Appends the value's text; answers its index.
    int Add(double value);
    // Ascending by the values fixed to four decimals (unreadable text as 0).
    void Sort_Number();
    plat::Currency GetFloatValue(int index) const;
    void SetFloatValue(int index, plat::Currency value);
    // 0 when the item is not an integer.
    int GetIntValue(int index) const;
    void SetIntValue(int index, int value);
};
