#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json.h"
#include "util/orvel_dates.h"

// A member's name. From a literal its length is known where it is written,
// so that a look-up compares lengths before any bytes; a name made at run
// time says so.
struct TJsonKey
{
    template <std::size_t N> consteval TJsonKey(const char (&Text)[N]) : Name(Text, N - 1) {}
    explicit TJsonKey(std::string_view Text) : Name(Text) {}

    std::string_view Name;
};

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

    bool Has(TJsonKey Key) const { return Find(Key.Name) != nullptr; }
    const plat::Json& Value(TJsonKey Key) const
    {
        const plat::Json* found = Find(Key.Name);
        if (!found)
            throw EJsonError(QStringLiteral("The key \"%1\" is missing in the %2.").arg(Text(Key), FWhere));
        return *found;
    }
    // A member that must be an array; null is none.
    const plat::Json& Array(TJsonKey Key) const
    {
        const plat::Json& v = Value(Key);
        if (!v.is_array())
            throw WrongKind(Key, QStringLiteral("an array"));
        return v;
    }
    QString S(TJsonKey Key) const { return TextOf(Key, Value(Key)); }
    int I(TJsonKey Key) const { return IntOf(Key, Value(Key)); }
    // A count or number of a part, step or link: never below 0.
    int N(TJsonKey Key) const
    {
        const int value = I(Key);
        if (value < 0)
            throw EJsonError(QStringLiteral("The member \"%1\" of the %2 is below 0 (%3).")
                                 .arg(Text(Key), FWhere)
                                 .arg(value));
        return value;
    }
    double F(TJsonKey Key) const
    {
        const plat::Json& v = Value(Key);
        if (v.is_null())
            return 0;
        if (!v.is_number())
            throw WrongKind(Key, QStringLiteral("a number"));
        return gloOrvelLib_JsonToFloat(v);
    }
    plat::TDateTime D(TJsonKey Key) const
    {
        const plat::Json& v = Value(Key);
        if (v.is_null())
            return 0;
        if (!v.is_string())
            throw WrongKind(Key, QStringLiteral("a date text"));
        // A blank text is no date; it never reads as one.
        const std::string& text = v.get_ref<const std::string&>();
        plat::TDateTime value = 0;
        if (!gloOrvelLib_TryUtf8ToServerDateTime(text, value) && !plat::FromUtf8(text).trimmed().isEmpty())
            throw WrongKind(Key, QStringLiteral("a date text"));
        return value;
    }

private:
    static QString Text(TJsonKey Key)
    {
        return QString::fromUtf8(Key.Name.data(), static_cast<qsizetype>(Key.Name.size()));
    }

    // The member named Key. The readers ask for the members mostly in the
    // order the answer gives them, so the search starts after the member
    // found last and goes round once: an object of n members read whole
    // costs about n comparisons, not n * n / 2. A member asked for again
    // right after it was found (a check of its presence, then its value)
    // is found at once.
    const plat::Json* Find(std::string_view Key) const
    {
        const auto& members =
            static_cast<const plat::Json::object_t::Container&>(FObject.get_ref<const plat::Json::object_t&>());
        const std::size_t n = members.size();
        const auto named = [&](std::size_t i) {
            const std::string& name = members[i].first;
            return name.size() == Key.size() && std::memcmp(name.data(), Key.data(), Key.size()) == 0;
        };
        if (n == 0)
            return nullptr;
        const std::size_t next = FNext < n ? FNext : 0;
        if (named(next)) {
            FNext = next + 1;
            return &members[next].second;
        }
        if (FNext > 0 && named(FNext - 1))
            return &members[FNext - 1].second;
        for (std::size_t k = 1; k < n; ++k) {
            std::size_t i = next + k;
            if (i >= n)
                i -= n;
            if (named(i)) {
                FNext = i + 1;
                return &members[i].second;
            }
        }
        return nullptr;
    }

    EJsonError WrongKind(TJsonKey Key, const QString& Expected) const
    {
        return EJsonError(QStringLiteral("The member \"%1\" of the %2 is not %3.").arg(Text(Key), FWhere, Expected));
    }

    QString TextOf(TJsonKey Key, const plat::Json& V) const
    {
        if (V.is_null())
            return QString();
        if (!V.is_string())
            throw WrongKind(Key, QStringLiteral("a text"));
        return gloOrvelLib_JsonToStr(V);
    }

    // A number with a fraction gives its whole part, as an integer read of
    // a numeric column does.
    int IntOf(TJsonKey Key, const plat::Json& V) const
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
                                 .arg(Text(Key), FWhere, plat::JsonText(V)));
        return static_cast<int>(d);
    }

    const plat::Json& FObject;
    QString FWhere;
    mutable std::size_t FNext = 0;
};
