#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/json.h"
#include "util/orvel_dates.h"

// The required members of one JSON object from the server, read strictly: a
// missing member, or one of the wrong kind, raises EJsonError naming the
// member and the object, so that a damaged answer never reads as an order
// with empty or zero values that a save would then store (or that the
// plan takes over). Any member may be
// null (an empty column): empty text, 0, no date.
class TJsonReader
{
public:
    TJsonReader(const plat::Json& AObject, QString AWhere) : FObject(AObject), FWhere(std::move(AWhere))
    {
        if (!FObject.is_object())
            throw EJsonError(QStringLiteral("The %1 is not a JSON object.").arg(FWhere));
    }

    bool Has(const char* Key) const { return Find(Key) != nullptr; }
    const plat::Json& Value(const char* Key) const
    {
        const plat::Json* found = Find(Key);
        if (!found)
            throw EJsonError(
                QStringLiteral("The key \"%1\" is missing in the %2.").arg(QString::fromUtf8(Key), FWhere));
        return *found;
    }
    const plat::Json& Value(const QString& Key) const { return Value(Key.toUtf8().constData()); }
    // A member that must be an array; null is none.
    const plat::Json& Array(const char* Key) const
    {
        const plat::Json& v = Value(Key);
        if (!v.is_array())
            throw WrongKind(Key, QStringLiteral("an array"));
        return v;
    }
    QString S(const char* Key) const { return TextOf(Key, Value(Key)); }
    QString S(const QString& Key) const { return S(Key.toUtf8().constData()); }
    int I(const char* Key) const { return IntOf(Key, Value(Key)); }
    int I(const QString& Key) const { return I(Key.toUtf8().constData()); }
    // A count or number of a part, step or link: never below 0.
    int N(const char* Key) const
    {
        const int value = I(Key);
        if (value < 0)
            throw EJsonError(QStringLiteral("The member \"%1\" of the %2 is below 0 (%3).")
                                 .arg(QString::fromUtf8(Key), FWhere)
                                 .arg(value));
        return value;
    }
    double F(const char* Key) const
    {
        const plat::Json& v = Value(Key);
        if (v.is_null())
            return 0;
        if (!v.is_number())
            throw WrongKind(Key, QStringLiteral("a number"));
        return gloOrvelLib_JsonToFloat(v);
    }
    plat::TDateTime D(const char* Key) const
    {
        const plat::Json& v = Value(Key);
        if (v.is_null())
            return 0;
        if (!v.is_string())
            throw WrongKind(Key, QStringLiteral("a date text"));
        const QString text = gloOrvelLib_JsonToStr(v);
        plat::TDateTime value = 0;
        if (!text.trimmed().isEmpty() && !gloOrvelLib_TryStrToServerDateTime(text, value))
            throw WrongKind(Key, QStringLiteral("a date text"));
        return value;
    }

private:
    // The member named Key. The readers ask for the members mostly in the
    // order the answer gives them, so the search starts after the member
    // found last and goes round once: an object of n members read whole
    // costs about n comparisons, not n * n / 2.
    const plat::Json* Find(const char* Key) const
    {
        const auto& members =
            static_cast<const plat::Json::object_t::Container&>(FObject.get_ref<const plat::Json::object_t&>());
        const std::size_t n = members.size();
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t i = FNext + k;
            if (i >= n)
                i -= n;
            if (members[i].first == Key) {
                FNext = i + 1;
                return &members[i].second;
            }
        }
        return nullptr;
    }

    EJsonError WrongKind(const char* Key, const QString& Expected) const
    {
        return EJsonError(QStringLiteral("The member \"%1\" of the %2 is not %3.")
                              .arg(QString::fromUtf8(Key), FWhere, Expected));
    }

    QString TextOf(const char* Key, const plat::Json& V) const
    {
        if (V.is_null())
            return QString();
        if (!V.is_string())
            throw WrongKind(Key, QStringLiteral("a text"));
        return gloOrvelLib_JsonToStr(V);
    }

    // A number with a fraction gives its whole part, as an integer read of
    // a numeric column does.
    int IntOf(const char* Key, const plat::Json& V) const
    {
        if (V.is_null())
            return 0;
        if (!V.is_number())
            throw WrongKind(Key, QStringLiteral("a number"));
        // Whole numbers and a fraction's whole part alike must fit an int.
        const double d = V.is_number_float()      ? std::trunc(V.get<double>())
                         : V.is_number_unsigned() ? static_cast<double>(V.get<std::uint64_t>())
                                                  : static_cast<double>(V.get<std::int64_t>());
        if (!std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0)
            throw EJsonError(QStringLiteral("The member \"%1\" of the %2 is out of the integer range (%3).")
                                 .arg(QString::fromUtf8(Key), FWhere, plat::JsonText(V)));
        return static_cast<int>(d);
    }

    const plat::Json& FObject;
    QString FWhere;
    mutable std::size_t FNext = 0;
};
