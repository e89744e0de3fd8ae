#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace plat {

// Case mapping of the runtime's plain routines: ASCII letters only; every
// other character (accented, full-width, ...) is left as it is.
QString UpperCase(const QString& s);
QString LowerCase(const QString& s);
// Full Unicode case mapping (the runtime's Ansi... routines).
QString AnsiUpperCase(const QString& s);
QString AnsiLowerCase(const QString& s);

// Ordinal comparison of UTF-16 code units; < 0, 0 or > 0.
int CompareStr(const QString& a, const QString& b);
bool SameStr(const QString& a, const QString& b);
// Comparison with ASCII letters folded to upper case; other characters
// compare by code unit. < 0, 0 or > 0.
int CompareText(const QString& a, const QString& b);
bool SameText(const QString& a, const QString& b);

// Remove characters up to U+0020 (control characters and the blank) at the
// ends. The ideographic space U+3000 is not removed here.
QString Trim(const QString& s);
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);

// Integer text, read as the runtime's Val reads it:
// - leading blanks (U+0020 only) are skipped; anything after the number,
//   trailing blanks included, makes the text invalid;
// - an optional "+" or "-";
// - decimal digits, or hexadecimal digits after "$", "0x", "0X", "x" or "X";
// - decimal values outside the type's range are invalid; hexadecimal texts
//   take up to the type's full width of bits, so "$FFFFFFFF" reads as -1 for
//   the 32-bit routines; wider values are invalid.
// StrToInt/StrToInt64 raise EConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString& s);
bool TryStrToInt(const QString& s, int& value);
int StrToIntDef(const QString& s, int defaultValue);
std::int64_t StrToInt64(const QString& s);
bool TryStrToInt64(const QString& s, std::int64_t& value);
std::int64_t StrToInt64Def(const QString& s, std::int64_t defaultValue);

QString IntToStr(std::int64_t value);

// 1-based substring of at most Count UTF-16 units from Index. An Index below 1
// counts as 1; an Index beyond the end or a Count below 1 gives "".
QString Copy(const QString& s, int index, int count);
// 1-based position of the first Sub in S at or after Offset; 0 when absent or
// when Sub is empty.
int Pos(const QString& sub, const QString& s, int offset = 1);
// First / last Count units; "" for Count <= 0; S itself when Count >= length.
QString LeftStr(const QString& s, int count);
QString RightStr(const QString& s, int count);
// Same as Copy.
QString MidStr(const QString& s, int start, int count);

// The first N UTF-16 units of S, one fewer when the cut would separate a
// surrogate pair (the lone high surrogate is dropped).
QString LeftCut(const QString& s, int n);

enum TReplaceFlag : unsigned
{
    rfReplaceAll = 1,
    rfIgnoreCase = 2,
};
using TReplaceFlags = unsigned;

// Replaces the first (or, with rfReplaceAll, every) occurrence of OldPattern;
// rfIgnoreCase compares with full Unicode case folding. An empty OldPattern
// replaces nothing.
QString StringReplace(const QString& s, const QString& oldPattern, const QString& newPattern,
                      TReplaceFlags flags = 0);

// S between quotes, each quote inside doubled.
QString QuotedStr(const QString& s);
QString AnsiQuotedStr(const QString& s, QChar quote);

// The items of a comma text as the runtime's string list reads it: items are
// separated by commas and, outside double quotes, by characters up to U+0020;
// an item in double quotes may hold blanks and commas, a doubled quote inside
// stands for one. Separators at the ends are skipped, a comma between two
// separators gives an empty item and so does a comma at the very end. A NUL
// character ends the text.
QStringList CommaTextItems(const QString& s);

} // namespace plat
