/*
 * Converts record objects to JSON and fills them from variants or query parameters, driven by each
 * class's field table instead of run-time type information. SetField and SetParams look up a field
 * and convert the incoming value with the matching Variant or Param reader. Those readers raise
 * EConvertError on unreadable or out-of-range values. The value is then stored through the field's
 * member pointer and the column is marked written. ToJson walks the same table, offers each key to
 * the rename hook, lower-cases it and, with OnlyWriteValue, keeps only marked columns. The written
 * list is the state shared between the setters and ToJson.
 */
#include "component/rtti_json.h"

#include <cmath>
#include <limits>

#include "util/orvel_dates.h"
#include "component/hv_query.h"
#include "platform/exception.h"
#include "platform/float_format.h"
#include "platform/format_settings.h"
#include "platform/text.h"

namespace {

// Reaches the member a field-table entry points at; the const overload serves const records.
template <class T>
T& MemberOf(TRttiJson& Record, T TRttiJson::*Member)
{
    return Record.*Member;
}

template <class T>
const T& MemberOf(const TRttiJson& Record, T TRttiJson::*Member)
{
    return Record.*Member;
}

// The message names the refused text and the declared field name with its leading F, e.g. "'abc'
// is not a valid value for FSEIZONO".
[[noreturn]] void RaiseValue(const TRttiField& Field, const QString& Text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid value for %2").arg(Text, Field.Name));
}

// A number field's value as JSON. Single and Double go out with four
// decimals, a tie to the even neighbour; JSON has no NaN or infinity.
plat::Json FloatJson(const TRttiField& Field, double Value, bool FourDecimals)
{
    // A Single or Double field holding NaN therefore makes the whole ToJson call throw.
    if (!std::isfinite(Value))
        RaiseValue(Field, plat::FloatToStr(Value));
    plat::Currency fixed;
    // Extended fields pass false and always go out as the plain double, even inside the Currency
    // range.
    if (FourDecimals && plat::TryFloatToCurr(Value, fixed))
        return plat::JsonFixed4(fixed.Raw());
    // Beyond the fixed range a double has no fourth decimal left to round.
    return plat::Json(Value);
}

// ---- Reading a variant --------------------------------------------------------

bool IsEmptyVariant(const QVariant& Value)
{
    // Both invalid and null variants count as empty, and every variant reader turns empty into
    // zero instead of raising.
    return !Value.isValid() || Value.isNull();
}

qint64 VariantInteger(const TRttiField& Field, const QVariant& Value, qint64 Min, qint64 Max)
{
    if (IsEmptyVariant(Value))
        return 0;
    bool ok = false;
    qint64 result = 0;
    const int type = Value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = Value.toDouble();
        // A double is taken only when finite, whole and below 9.2e18 in magnitude, just inside the
        // qint64 range so the cast stays defined; 3.0 gives 3, 3.5 raises.
        ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
        result = ok ? static_cast<qint64>(d) : 0;
    } else if (type == QMetaType::QString) {
        std::int64_t parsed = 0;
        ok = plat::TryStrToInt64(Value.toString().trimmed(), parsed);
        result = parsed;
    } else {
        // Any other type relies on QVariant::toLongLong's own success flag.
        result = Value.toLongLong(&ok);
    }
    // The range check keeps the caller's narrowing cast exact: 40000 for a SmallInt field exceeds
    // 32767 and raises instead of wrapping.
    if (!ok || result < Min || result > Max)
        RaiseValue(Field, Value.toString());
    return result;
}

double VariantFloat(const TRttiField& Field, const QVariant& Value)
{
    if (IsEmptyVariant(Value))
        return 0;
    // A Currency variant is converted directly rather than through its text.
    if (Value.metaType() == QMetaType::fromType<plat::Currency>())
        return Value.value<plat::Currency>().ToDouble();
    double result = 0;
    bool ok = false;
    if (Value.typeId() == QMetaType::QString)
        ok = plat::TryStrToFloat(Value.toString().trimmed(), result);
    else
        result = Value.toDouble(&ok);
    if (!ok)
        RaiseValue(Field, Value.toString());
    return result;
}

// Tries exact routes first: a Currency variant as is, a string parsed as currency, an integer
// variant scaled without passing through a double.
plat::Currency VariantCurrency(const TRttiField& Field, const QVariant& Value)
{
    if (IsEmptyVariant(Value))
        return plat::Currency();
    if (Value.metaType() == QMetaType::fromType<plat::Currency>())
        return Value.value<plat::Currency>();
    plat::Currency result;
    if (Value.typeId() == QMetaType::QString) {
        if (!plat::TryStrToCurr(Value.toString().trimmed(), result))
            RaiseValue(Field, Value.toString());
        return result;
    }
    bool ok = false;
    const qint64 whole = Value.toLongLong(&ok);
    // Doubles and floats are kept out of the integer route, which would drop their fraction; 2.5
    // goes through VariantFloat instead.
    if (ok && Value.typeId() != QMetaType::Double && Value.typeId() != QMetaType::Float)
        return plat::Currency::FromInt64(whole);
    // A value outside the Currency range raises rather than wrapping.
    if (!plat::TryFloatToCurr(VariantFloat(Field, Value), result))
        RaiseValue(Field, Value.toString());
    return result;
}

// ---- Reading a query parameter --------------------------------------------------
//
// A parameter gives its value as text (numbers written with the process
// settings) or as a date-time; the typed reads go through that text.

qint64 ParamInteger(const TRttiField& Field, const THVParam& Param, qint64 Min, qint64 Max)
{
    const QString text = Param.AsString();
    // A null parameter or empty text yields 0 without raising.
    if (Param.IsNull() || text.isEmpty())
        return 0;
    std::int64_t result = 0;
    // Text that is not an integer is tried as a float and rounded, so "12.7" gives 13; magnitudes
    // of 9.2e18 or more are refused before rounding.
    if (!plat::TryStrToInt64(text, result)) {
        double d = 0;
        if (!plat::TryStrToFloat(text, d) || !std::isfinite(d) || std::fabs(d) >= 9.2e18)
            RaiseValue(Field, text);
        result = plat::Round(d);
    }
    // The range check covers both routes, e.g. "70000" for a SmallInt field raises.
    if (result < Min || result > Max)
        RaiseValue(Field, text);
    return result;
}

double ParamFloat(const TRttiField& Field, const THVParam& Param)
{
    const QString text = Param.AsString();
    // Same empty rule as ParamInteger; otherwise the text must parse as a float.
    if (Param.IsNull() || text.isEmpty())
        return 0;
    double result = 0;
    if (!plat::TryStrToFloat(text, result))
        RaiseValue(Field, text);
    return result;
}

plat::Currency ParamCurrency(const TRttiField& Field, const THVParam& Param)
{
    const QString text = Param.AsString();
    if (Param.IsNull() || text.isEmpty())
        return plat::Currency();
    plat::Currency result;
    // Text is parsed straight to Currency, so no double rounding is involved.
    if (!plat::TryStrToCurr(text, result))
        RaiseValue(Field, text);
    return result;
}

} // namespace

// ---- Field lists ----------------------------------------------------------------------

TRttiFieldList RttiFieldList(std::initializer_list<TRttiField> Own, const TRttiFieldList& Parent)
{
    // Own fields come first, so FindField meets a class's own field before an ancestor's field of
    // the same name.
    TRttiFieldList list(Own);
    list.insert(list.end(), Parent.begin(), Parent.end());
    return list;
}

const TRttiFieldList& TRttiJson::ClassFields()
{
    // Built once on the first call and then shared; the base table holds only FEXELOGID.
    static const TRttiFieldList fields = RttiFieldList({HV_RTTI_FIELD(TRttiJson, FEXELOGID)}, {});
    return fields;
}

// ---- Written columns --------------------------------------------------------------------

void TRttiJson::MarkWritten(const QString& Name)
{
    // The case-insensitive check keeps "SEIZONO" and "seizono" from being listed twice.
    if (!IsWritten(Name))
        FWriteValues.append(Name);
}

bool TRttiJson::IsWritten(const QString& Name) const
{
    return FWriteValues.contains(Name, Qt::CaseInsensitive);
}

const TRttiField* TRttiJson::FindField(const QString& Name) const
{
    // Searches the virtual Fields() list, so the most derived class's table is used; the first
    // case-insensitive match wins.
    for (const TRttiField& field : Fields()) {
        if (field.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &field;
    }
    return nullptr;
}

// ---- Assigning -------------------------------------------------------------------------------

void TRttiJson::SetField(const QString& FieldName, const QVariant& Value)
{
    // FieldName comes without the prefix: SetField("seizono", ...) finds FSEIZONO.
    const TRttiField* field = FindField(QStringLiteral("F") + FieldName);
    // An unknown name is ignored and nothing is marked.
    if (!field)
        return;
    // Every value is converted before anything is stored, so a refused value
    // leaves the record as it was.
    switch (field->Kind) {
    case rfkInteger:
        // A field's kind and its member type come from one declaration, so std::get selects the
        // alternative the entry holds.
        MemberOf(*this, std::get<int TRttiJson::*>(field->Member)) = static_cast<int>(
            VariantInteger(*field, Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        break;
    case rfkSmallInt:
        MemberOf(*this, std::get<qint16 TRttiJson::*>(field->Member)) = static_cast<qint16>(
            VariantInteger(*field, Value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
        break;
    case rfkInt64:
        MemberOf(*this, std::get<qint64 TRttiJson::*>(field->Member)) =
            VariantInteger(*field, Value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        break;
    case rfkSingle:
        MemberOf(*this, std::get<float TRttiJson::*>(field->Member)) = static_cast<float>(VariantFloat(*field, Value));
        break;
    case rfkDouble:
    // A date-time is stored as a double, so its variant is read as a plain number.
    case rfkDateTime:
        MemberOf(*this, std::get<double TRttiJson::*>(field->Member)) = VariantFloat(*field, Value);
        break;
    case rfkExtended:
        MemberOf(*this, std::get<long double TRttiJson::*>(field->Member)) = VariantFloat(*field, Value);
        break;
    case rfkCurrency:
        MemberOf(*this, std::get<plat::Currency TRttiJson::*>(field->Member)) = VariantCurrency(*field, Value);
        break;
    case rfkString:
        // Strings take any variant's text form and are never refused.
        MemberOf(*this, std::get<QString TRttiJson::*>(field->Member)) = Value.toString();
        break;
    case rfkOther:
        MemberOf(*this, std::get<bool TRttiJson::*>(field->Member)) = Value.toBool();
        break;
    }
    // The caller's spelling is stored in the list; later checks compare case-insensitively.
    MarkWritten(FieldName);
}

void TRttiJson::SetParams(THVQuery* DataSet)
{
    if (!DataSet)
        return;
    for (const TRttiField& field : Fields()) {
        QString name = field.Name;
        // Strips the leading F so FSEIZONO matches parameter SEIZONO; a name that is just "F" is
        // kept whole.
        if (name.size() > 1 && name.startsWith(QLatin1Char('F')))
            name.remove(0, 1);
        const THVParam* param = DataSet->Params().FindParam(name);
        if (!param)
            continue;
        // Marked before its value is read, so a parameter that raises leaves this column marked
        // and earlier fields already filled.
        MarkWritten(name);
        switch (field.Kind) {
        case rfkInteger:
            MemberOf(*this, std::get<int TRttiJson::*>(field.Member)) = static_cast<int>(
                ParamInteger(field, *param, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            break;
        case rfkSmallInt:
            MemberOf(*this, std::get<qint16 TRttiJson::*>(field.Member)) = static_cast<qint16>(
                ParamInteger(field, *param, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
            break;
        case rfkInt64:
            MemberOf(*this, std::get<qint64 TRttiJson::*>(field.Member)) =
                ParamInteger(field, *param, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
            break;
        case rfkSingle:
            MemberOf(*this, std::get<float TRttiJson::*>(field.Member)) = static_cast<float>(ParamFloat(field, *param));
            break;
        case rfkDouble:
            MemberOf(*this, std::get<double TRttiJson::*>(field.Member)) = ParamFloat(field, *param);
            break;
        case rfkExtended:
            MemberOf(*this, std::get<long double TRttiJson::*>(field.Member)) = ParamFloat(field, *param);
            break;
        case rfkCurrency:
            MemberOf(*this, std::get<plat::Currency TRttiJson::*>(field.Member)) = ParamCurrency(field, *param);
            break;
        case rfkDateTime:
            // Dates use AsDateTime, not the text route; a null parameter gives 0.
            MemberOf(*this, std::get<double TRttiJson::*>(field.Member)) = param->IsNull() ? 0 : param->AsDateTime();
            break;
        case rfkString:
            MemberOf(*this, std::get<QString TRttiJson::*>(field.Member)) = param->AsString();
            break;
        // bool fields stay as they were, though marked above.
        case rfkOther:
            break;
        }
    }
}

// ---- Writing -----------------------------------------------------------------------------------

plat::Json TRttiJson::ToJson(bool OnlyWriteValue)
{
    plat::Json result = plat::Json::object();
    for (const TRttiField& field : Fields()) {
        // A field named FDataSet is never written, whatever its kind.
        if (field.Name.compare(QStringLiteral("FDataSet"), Qt::CaseInsensitive) == 0)
            continue;
        // Drops the first character: FSEIZONO becomes SEIZONO, the same name the written list
        // holds.
        QString key = field.Name.mid(1);
        if (OnlyWriteValue && !IsWritten(key))
            continue;
        plat::Json value;
        switch (field.Kind) {
        case rfkInteger:
            value = MemberOf(*this, std::get<int TRttiJson::*>(field.Member));
            break;
        case rfkSmallInt:
            value = MemberOf(*this, std::get<qint16 TRttiJson::*>(field.Member));
            break;
        case rfkInt64:
            value = MemberOf(*this, std::get<qint64 TRttiJson::*>(field.Member));
            break;
        case rfkSingle:
            // The float is widened to double before the four-decimal rounding.
            value = FloatJson(field, MemberOf(*this, std::get<float TRttiJson::*>(field.Member)), true);
            break;
        case rfkDouble:
            value = FloatJson(field, MemberOf(*this, std::get<double TRttiJson::*>(field.Member)), true);
            break;
        case rfkExtended:
            value = FloatJson(
                field, static_cast<double>(MemberOf(*this, std::get<long double TRttiJson::*>(field.Member))), false);
            break;
        case rfkCurrency:
            value = plat::JsonFixed4(MemberOf(*this, std::get<plat::Currency TRttiJson::*>(field.Member)).Raw());
            break;
        case rfkDateTime:
            value = gloOrvelLib_DateTimeToJson(MemberOf(*this, std::get<double TRttiJson::*>(field.Member)), false);
            break;
        case rfkString:
            value = plat::ToUtf8(MemberOf(*this, std::get<QString TRttiJson::*>(field.Member)));
            break;
        case rfkOther:
            // Skips both the rename hook and the key, so bool fields never appear in the JSON.
            continue;
        }
        // The hook sees the key before lower-casing; the written check has already used the old
        // name.
        if (FOnChangeKeyName)
            FOnChangeKeyName(key);
        // SEIZONO becomes "seizono"; two fields that map to the same key leave only the later one.
        result[plat::ToUtf8(plat::LowerCase(key))] = std::move(value);
    }
    // Every ToJson call ends the batch, also a full conversion without OnlyWriteValue.
    FWriteValues.clear();
    return result;
}
