#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <initializer_list>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/json.h"

class THVQuery;
class TRttiJson;

// The kinds of column fields a record converts, one per declared type of the
// record classes: Integer (int), SmallInt (qint16), Int64 (qint64), Single
// (float), Double (double), Extended (long double), Currency
// (plat::Currency), TDateTime (plat::TDateTime), String (QString). Other
// (bool) fields are set and marked but never written.
enum TRttiFieldKind {
    rfkInteger,
    rfkSmallInt,
    rfkInt64,
    rfkSingle,
    rfkDouble,
    rfkExtended,
    rfkCurrency,
    rfkDateTime,
    rfkString,
    rfkOther,
};

using TRttiJsonKeyChangeEvent = std::function<void(QString& KeyName)>;

// One declared field of a record class: its name as declared ("FSEIZONO"),
// its kind and the member that holds it.
struct TRttiField
{
    using TMember = std::variant<int TRttiJson::*, qint16 TRttiJson::*, qint64 TRttiJson::*, float TRttiJson::*,
                                 double TRttiJson::*, long double TRttiJson::*, plat::Currency TRttiJson::*,
                                 QString TRttiJson::*, bool TRttiJson::*>;

    QString Name;
    TRttiFieldKind Kind;
    TMember Member;
};

// The fields of a record class in the order the conversion walks them: the
// class's own fields in declaration order, then those of its ancestors, so
// the base's "exelogid" always comes last.
using TRttiFieldList = std::vector<TRttiField>;

// Builds a class's list from its own fields and its parent's list.
TRttiFieldList RttiFieldList(std::initializer_list<TRttiField> Own, const TRttiFieldList& Parent);

// Base of the JSON record classes: each field F<COLUMN> becomes the member
// "<column>", and the record remembers which columns were assigned since the
// last conversion so that a save can send only those.
//
// C++ has no run-time field information, so every record class declares its
// fields once, in a table, and the table drives writing, marking and filling
// from query parameters:
//
//   class TRttiSeizoMst : public TRttiJson
//   {
//   public:
//       HV_RTTI_DECLARE_FIELDS
//       void SetSEIZONO(const QString& Value) { SetValue(FSEIZONO, Value, QStringLiteral("SEIZONO")); }
//   private:
//       QString FSEIZONO;
//       plat::TDateTime FNOUKI = 0;
//   };
//
//   const TRttiFieldList& TRttiSeizoMst::ClassFields()
//   {
//       static const TRttiFieldList fields = RttiFieldList({
//           HV_RTTI_FIELD(TRttiSeizoMst, FSEIZONO),
//           HV_RTTI_DATETIME(TRttiSeizoMst, FNOUKI),
//       }, TRttiJson::ClassFields());   // the parent's list
//       return fields;
//   }
class TRttiJson
{
public:
    TRttiJson() = default;
    virtual ~TRttiJson() = default;
    TRttiJson(const TRttiJson&) = default;
    TRttiJson& operator=(const TRttiJson&) = default;

    // True when at least one column is marked as written.
    bool Writed() const { return !FWriteValues.isEmpty(); }

    // May rename a key before it is lower-cased.
    const TRttiJsonKeyChangeEvent& OnChangeKeyName() const { return FOnChangeKeyName; }
    void SetOnChangeKeyName(TRttiJsonKeyChangeEvent Value) { FOnChangeKeyName = std::move(Value); }

    // Adds Name to the written columns unless it is there already (letter
    // case ignored); the list keeps the order of first writes.
    void MarkWritten(const QString& Name);

    // Stores Value in the field "F" + FieldName (letter case ignored) and
    // marks FieldName as written; nothing happens when there is no such
    // field. A value the field's type cannot take raises EConvertError and
    // changes nothing.
    void SetField(const QString& FieldName, const QVariant& Value);

    // For every field whose name (without its leading "F") is a parameter of
    // DataSet: marks it written and takes the parameter's value. Other
    // fields (bool) are marked but keep their value.
    void SetParams(THVQuery* DataSet);

    // A new JSON object, one member per convertible field in field order;
    // with OnlyWriteValue only the columns written since the last successful
    // conversion. The written list is emptied only when the conversion
    // succeeds, so a save that failed to convert can be retried with the
    // same columns.
    virtual plat::Json ToJson(bool OnlyWriteValue);

    // The record's fields (its class's list). Every record class overrides
    // it, most simply with HV_RTTI_DECLARE_FIELDS.
    virtual const TRttiFieldList& Fields() const { return ClassFields(); }
    static const TRttiFieldList& ClassFields();

protected:
    // The setter of a column property: assigns, then marks the column.
    template <class T, class V>
    void SetValue(T& Field, V&& Value, const QString& Name)
    {
        Field = std::forward<V>(Value);
        MarkWritten(Name);
    }

    int FEXELOGID = 0;

private:
    bool IsWritten(const QString& Name) const;
    const TRttiField* FindField(const QString& Name) const;

    QStringList FWriteValues;
    TRttiJsonKeyChangeEvent FOnChangeKeyName;
};

// ---- Declaring fields ------------------------------------------------------------

namespace rtti_json_detail {

template <class TValue>
constexpr TRttiFieldKind KindOf()
{
    if constexpr (std::is_same_v<TValue, int>)
        return rfkInteger;
    else if constexpr (std::is_same_v<TValue, qint16>)
        return rfkSmallInt;
    else if constexpr (std::is_same_v<TValue, qint64>)
        return rfkInt64;
    else if constexpr (std::is_same_v<TValue, float>)
        return rfkSingle;
    else if constexpr (std::is_same_v<TValue, double>)
        return rfkDouble;
    else if constexpr (std::is_same_v<TValue, long double>)
        return rfkExtended;
    else if constexpr (std::is_same_v<TValue, plat::Currency>)
        return rfkCurrency;
    else if constexpr (std::is_same_v<TValue, QString>)
        return rfkString;
    else if constexpr (std::is_same_v<TValue, bool>)
        return rfkOther;
    else
        static_assert(sizeof(TValue) == 0, "a record field must be int, qint16, qint64, float, double, long double, "
                                           "plat::Currency, plat::TDateTime, QString or bool");
}

} // namespace rtti_json_detail

// A field whose kind follows from its C++ type (a double is a Double).
template <class TClass, class TValue>
TRttiField RttiField(const char* Name, TValue TClass::*Member)
{
    static_assert(std::is_base_of_v<TRttiJson, TClass>, "record classes derive from TRttiJson");
    return TRttiField{QString::fromLatin1(Name), rtti_json_detail::KindOf<TValue>(),
                      static_cast<TValue TRttiJson::*>(Member)};
}

// A date-time field (plat::TDateTime is a double, so it is named apart).
template <class TClass>
TRttiField RttiDateTimeField(const char* Name, plat::TDateTime TClass::*Member)
{
    static_assert(std::is_base_of_v<TRttiJson, TClass>, "record classes derive from TRttiJson");
    return TRttiField{QString::fromLatin1(Name), rfkDateTime, static_cast<plat::TDateTime TRttiJson::*>(Member)};
}

// The field's name is written once, as the member's name.
#define HV_RTTI_FIELD(TClass, Member) RttiField(#Member, &TClass::Member)
#define HV_RTTI_DATETIME(TClass, Member) RttiDateTimeField(#Member, &TClass::Member)

// Declares ClassFields() and the Fields() override in a record class.
#define HV_RTTI_DECLARE_FIELDS                                                                                          \
    static const TRttiFieldList& ClassFields();                                                                        \
    const TRttiFieldList& Fields() const override { return ClassFields(); }
