/*
 * Expands a pattern in one left-to-right pass, copying plain characters and consuming the
 * arguments in order for each % directive. A directive is parsed as an optional '-', a width, a
 * '.precision' and then the kind letter. Each kind builds a piece, which the width then pads with
 * blanks. Any parse error or argument mismatch goes through BadFormat, which throws.
 */
#include "platform/format.h"

#include <cmath>
#include <vector>

#include "platform/exception.h"
#include "platform/float_format.h"

namespace plat {

namespace {

// It never returns, which lets the lambdas below end after calling it without a return statement.
[[noreturn]] void BadFormat(const QString& pattern)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
}

// "0." followed by n zeros, with a comma for thousands separators when asked.
QString FixedPattern(int decimals, bool thousands)
{
    // For example, 2 decimals give "0.00", or "#,##0.00" with thousands separators.
    QString p = thousands ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0)
        p += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    return p;
}

} // namespace

QString Format(const QString& pattern, std::initializer_list<TFormatArg> args)
{
    const std::vector<TFormatArg> list(args);
    size_t next = 0;
    // Arguments are used strictly in order. Running out raises, and any left over are ignored.
    auto take = [&]() -> const TFormatArg& {
        if (next >= list.size())
            BadFormat(pattern);
        return list[next++];
    };
    // Only an int64 argument serves for "*" and %d; a double raises.
    auto takeInt = [&]() -> std::int64_t {
        const TFormatArg& a = take();
        if (const auto* i = std::get_if<std::int64_t>(&a))
            return *i;
        BadFormat(pattern);
    };

    QString out;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // A lone '%' at the end of the pattern raises.
        if (++i >= n)
            BadFormat(pattern);
        if (pattern[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        bool left = false;
        if (pattern[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        // A "*" reads the value from the next argument, ahead of the directive's own value:
        // Format("%*.*f", {8, 3, 1.5}) uses 8 and 3. Otherwise decimal digits accumulate.
        auto number = [&](int& value, bool& given) {
            given = false;
            value = 0;
            if (i < n && pattern[i] == QLatin1Char('*')) {
                value = static_cast<int>(takeInt());
                given = true;
                ++i;
                return;
            }
            while (i < n && pattern[i].isDigit()) {
                value = value * 10 + pattern[i].digitValue();
                given = true;
                ++i;
            }
        };
        int width = 0, precision = 0;
        bool hasWidth = false, hasPrecision = false;
        number(width, hasWidth);
        if (i < n && pattern[i] == QLatin1Char('.')) {
            ++i;
            number(precision, hasPrecision);
            // A '.' with no number after it still means precision 0.
            hasPrecision = true;
        }
        // A pattern cut off after its width or precision raises.
        if (i >= n)
            BadFormat(pattern);
        // Kind letters ignore case, so "%D" acts as "%d".
        const QChar kind = pattern[i].toLower();
        QString piece;
        if (kind == QLatin1Char('d')) {
            const std::int64_t v = takeInt();
            // Computes the magnitude without overflow: -5 gives -(-4)+1 = 5, and INT64_MIN gives
            // INT64_MAX + 1 as an unsigned value.
            QString digits = QString::number(v < 0 ? -(v + 1) + 1ULL : static_cast<unsigned long long>(v));
            // Zeros go after the sign: "%.3d" of -5 gives "-005".
            if (hasPrecision && digits.size() < precision)
                digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
            piece = v < 0 ? QLatin1Char('-') + digits : digits;
        } else if (kind == QLatin1Char('s')) {
            const TFormatArg& a = take();
            const auto* s = std::get_if<QString>(&a);
            if (!s)
                BadFormat(pattern);
            piece = hasPrecision ? s->left(precision) : *s;
        } else if (kind == QLatin1Char('f') || kind == QLatin1Char('n')) {
            // Integers are accepted here and converted to double.
            const TFormatArg& a = take();
            double v = 0;
            if (const auto* d = std::get_if<double>(&a))
                v = *d;
            else if (const auto* k = std::get_if<std::int64_t>(&a))
                v = static_cast<double>(*k);
            else
                BadFormat(pattern);
            // No precision means 2 decimals; a negative one from "*" becomes 0, and the pattern is
            // capped at 18.
            const int decimals = hasPrecision ? std::max(0, precision) : 2;
            // NaN and infinities raise.
            if (!std::isfinite(v))
                BadFormat(pattern);
            // For %n the pattern gets thousands separators: "%.1n" of 1234.5 uses "#,##0.0".
            piece = FormatFloat(FixedPattern(std::min(decimals, 18), kind == QLatin1Char('n')), v);
        } else {
            BadFormat(pattern);
        }
        // Pads with blanks, on the right when '-' is given: "%-5d" of 42 gives "42   ". A piece
        // that is already wide enough, or a negative width from "*", is left as is.
        if (hasWidth && piece.size() < width) {
            const QString pad(width - piece.size(), QLatin1Char(' '));
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

} // namespace plat
