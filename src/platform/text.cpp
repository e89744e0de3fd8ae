/*
 * Implements runtime-style string routines over QString's UTF-16 code units. ASCII-only case
 * helpers back UpperCase, LowerCase and CompareText, while the Ansi variants use Qt's own case
 * mapping. The six integer routines all go through ParseInteger and differ only in width and in
 * how a failure shows: a false result, a default value, or EConvertError from RaiseInvalidInteger.
 * Copy and Pos take 1-based positions and turn them into Qt's 0-based ones. CommaTextItems is a
 * small hand-written scanner for quoted and unquoted items.
 */
#include "platform/text.h"

#include <limits>

#include "platform/exception.h"

namespace plat {

namespace {

char16_t AsciiUpper(char16_t c)
{
    // Only a to z shift; 'é' (U+00E9) and every unit of a surrogate pair pass unchanged.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool IsTrimmed(QChar c)
{
    // Everything from U+0000 to U+0020 counts, NUL and tab included.
    return c.unicode() <= u' ';
}

// The runtime's Val for a signed integer of Bits bits (32 or 64).
template <typename T>
bool ParseInteger(const QString& s, T& value)
{
    using U = std::make_unsigned_t<T>;
    const int n = static_cast<int>(s.size());
    int i = 0;
    // Only U+0020 is skipped; a leading tab reaches the digit loops and makes the text invalid.
    while (i < n && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // An empty text, blanks alone or a lone sign are invalid.
    if (i >= n)
        return false;

    const char16_t c0 = s[i].unicode();
    // "0x" needs the x right after the zero; a lone "0" goes to the decimal branch.
    const bool zeroX = c0 == u'0' && i + 1 < n && (s[i + 1] == u'x' || s[i + 1] == u'X');
    if (zeroX || c0 == u'$' || c0 == u'x' || c0 == u'X') {
        i += zeroX ? 2 : 1;
        // A prefix with no digits after it ("$", "0x") is invalid.
        if (i >= n)
            return false;
        U acc = 0;
        for (; i < n; ++i) {
            const char16_t c = s[i].unicode();
            unsigned digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return false;
            // The full width of bits is accepted (two's complement), as the
            // runtime does for hexadecimal texts; one more digit is invalid.
            if (acc > (std::numeric_limits<U>::max() >> 4))
                return false;
            // For 32 bits with "$FFFFFFFF": after seven digits acc is 0x0FFFFFFF, which equals max
            // >> 4 and is not greater, so the eighth digit is taken and gives 0xFFFFFFFF; a ninth
            // digit would fail.
            acc = static_cast<U>((acc << 4) | digit);
        }
        const T v = static_cast<T>(acc);
        // Negation is done in unsigned arithmetic, so it cannot overflow: "-$1" gives -1, and
        // "-$FFFFFFFF" gives 1.
        value = negative ? static_cast<T>(U(0) - static_cast<U>(v)) : v;
        return true;
    }

    // Decimal: the magnitude may reach |min| for a negative value only.
    const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1u
                             : static_cast<U>(std::numeric_limits<T>::max());
    U acc = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const unsigned digit = c - u'0';
        // acc * 10 + digit <= limit exactly when acc <= (limit - digit) / 10. For int,
        // "2147483648" stops at acc 214748364 with digit 8: (2147483647 - 8) / 10 = 214748363, so
        // it is rejected, while the negative limit 2147483648 gives 214748364 and "-2147483648"
        // passes.
        if (acc > (limit - digit) / 10)
            return false;
        acc = static_cast<U>(acc * 10 + digit);
    }
    // For "-2147483648", acc is 2147483648; 0 - acc in unsigned arithmetic, cast to int, is
    // INT_MIN.
    value = negative ? static_cast<T>(U(0) - acc) : static_cast<T>(acc);
    return true;
}

[[noreturn]] void RaiseInvalidInteger(const QString& s)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
}

} // namespace

QString UpperCase(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        c = QChar(AsciiUpper(c.unicode()));
    return r;
}

QString LowerCase(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        c = QChar(AsciiLower(c.unicode()));
    return r;
}

QString AnsiUpperCase(const QString& s)
{
    // QString::toUpper maps case the same way whatever the locale.
    return s.toUpper();
}

QString AnsiLowerCase(const QString& s)
{
    return s.toLower();
}

int CompareStr(const QString& a, const QString& b)
{
    // The comparison is by code unit, so 'Z' (0x5A) sorts before 'a' (0x61).
    return QString::compare(a, b, Qt::CaseSensitive);
}

bool SameStr(const QString& a, const QString& b)
{
    return a == b;
}

int CompareText(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Folding to upper case decides the order of characters between 'Z' and 'a': '_' (0x5F)
        // against 'a', folded to 'A' (0x41), gives +30, so "_" sorts after "a".
        const int ca = AsciiUpper(a[i].unicode());
        const int cb = AsciiUpper(b[i].unicode());
        if (ca != cb)
            return ca - cb;
    }
    // When one text is a prefix of the other, the shorter comes first: "ab" before "ABC".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(const QString& a, const QString& b)
{
    // Texts of different lengths can never compare equal, so the length test only spares the scan.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

QString Trim(const QString& s)
{
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && IsTrimmed(s[first]))
        ++first;
    // Both loops stop when first meets last, so a text of blanks alone gives "".
    while (last > first && IsTrimmed(s[last - 1]))
        --last;
    return s.mid(first, last - first);
}

QString TrimLeft(const QString& s)
{
    qsizetype first = 0;
    while (first < s.size() && IsTrimmed(s[first]))
        ++first;
    return s.mid(first);
}

QString TrimRight(const QString& s)
{
    qsizetype last = s.size();
    while (last > 0 && IsTrimmed(s[last - 1]))
        --last;
    return s.left(last);
}

bool TryStrToInt(const QString& s, int& value)
{
    return ParseInteger<int>(s, value);
}

int StrToInt(const QString& s)
{
    int v = 0;
    if (!ParseInteger<int>(s, v))
        RaiseInvalidInteger(s);
    return v;
}

int StrToIntDef(const QString& s, int defaultValue)
{
    int v = 0;
    return ParseInteger<int>(s, v) ? v : defaultValue;
}

bool TryStrToInt64(const QString& s, std::int64_t& value)
{
    return ParseInteger<std::int64_t>(s, value);
}

std::int64_t StrToInt64(const QString& s)
{
    std::int64_t v = 0;
    if (!ParseInteger<std::int64_t>(s, v))
        RaiseInvalidInteger(s);
    return v;
}

std::int64_t StrToInt64Def(const QString& s, std::int64_t defaultValue)
{
    std::int64_t v = 0;
    return ParseInteger<std::int64_t>(s, v) ? v : defaultValue;
}

QString IntToStr(std::int64_t value)
{
    return QString::number(value);
}

QString Copy(const QString& s, int index, int count)
{
    // Copy("abcdef", 0, 3) gives "abc" because 0 counts as 1; a count past the end is clipped by
    // mid.
    if (index < 1)
        index = 1;
    if (count < 1 || index > s.size())
        return QString();
    return s.mid(index - 1, count);
}

int Pos(const QString& sub, const QString& s, int offset)
{
    if (sub.isEmpty() || offset < 1 || offset > s.size())
        return 0;
    // Offset is 1-based, hence offset - 1; indexOf's -1 for "absent" becomes 0 after the + 1.
    return static_cast<int>(s.indexOf(sub, offset - 1, Qt::CaseSensitive)) + 1;
}

QString LeftStr(const QString& s, int count)
{
    if (count <= 0)
        return QString();
    return s.left(count);
}

QString RightStr(const QString& s, int count)
{
    if (count <= 0)
        return QString();
    return s.right(count);
}

QString MidStr(const QString& s, int start, int count)
{
    return Copy(s, start, count);
}

QString LeftCut(const QString& s, int n)
{
    if (n <= 0)
        return QString();
    if (n >= s.size())
        return s;
    QString r = s.left(n);
    // r is not empty here because 0 < n < size. A trailing high surrogate means its low half was
    // cut off: "a" followed by a pair, with n = 2, gives "a".
    if (r.back().isHighSurrogate())
        r.chop(1);
    return r;
}

QString StringReplace(const QString& s, const QString& oldPattern, const QString& newPattern,
                      TReplaceFlags flags)
{
    if (oldPattern.isEmpty())
        return s;
    const Qt::CaseSensitivity cs = (flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result;
    qsizetype from = 0;
    while (true) {
        // The search resumes after the replaced text in s, so newPattern is never scanned again:
        // replacing "a" by "aa" in "aa" with rfReplaceAll gives "aaaa".
        const qsizetype at = s.indexOf(oldPattern, from, cs);
        if (at < 0)
            break;
        result += QStringView(s).mid(from, at - from);
        result += newPattern;
        from = at + oldPattern.size();
        if (!(flags & rfReplaceAll))
            break;
    }
    // Appends the tail after the last match, or all of s when nothing matched.
    result += QStringView(s).mid(from);
    return result;
}

QString QuotedStr(const QString& s)
{
    return AnsiQuotedStr(s, u'\'');
}

QString AnsiQuotedStr(const QString& s, QChar quote)
{
    QString r;
    r.reserve(s.size() + 2);
    r += quote;
    for (QChar c : s) {
        r += c;
        // QuotedStr("it's") gives 'it''s'.
        if (c == quote)
            r += quote;
    }
    r += quote;
    return r;
}

namespace {

bool CommaSpace(QChar c)
{
    // Unlike IsTrimmed, NUL is not a separator here; the scan ends at the first NUL anyway.
    return c.unicode() >= 1 && c.unicode() <= 0x20;
}

} // namespace

QStringList CommaTextItems(const QString& s)
{
    QStringList items;
    const int n = static_cast<int>(s.indexOf(QChar(0)) < 0 ? s.size() : s.indexOf(QChar(0)));
    int p = 0;
    while (p < n && CommaSpace(s[p]))
        ++p;
    while (p < n) {
        QString item;
        if (s[p] == u'"') {
            // A quoted item runs to the quote that is not doubled, or to the end.
            ++p;
            while (p < n) {
                if (s[p] == u'"') {
                    // A doubled quote adds one quote to the item and keeps the item open.
                    if (p + 1 < n && s[p + 1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                // An unclosed quote makes the rest of the text one item.
                item += s[p++];
            }
        } else {
            const int start = p;
            // An unquoted item ends at a separator or a comma; a quote inside it is kept as it is.
            while (p < n && s[p].unicode() > 0x20 && s[p] != u',')
                ++p;
            item = s.mid(start, p - start);
        }
        items.append(item);
        while (p < n && CommaSpace(s[p]))
            ++p;
        if (p < n && s[p] == u',') {
            // Only a comma that is the last character adds this empty item: "a," gives "a" and "",
            // while "a, " gives only "a".
            if (p + 1 >= n)
                items.append(QString());
            // A second comma is not skipped here, so "a,,b" gives "a", "" and "b": the next round
            // reads an empty unquoted item at that comma.
            do
                ++p;
            while (p < n && CommaSpace(s[p]));
        }
    }
    return items;
}

} // namespace plat
