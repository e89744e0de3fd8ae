#pragma once

#include <QString>

#include "platform/datetime.h"
#include "platform/json.h"

// The save writers' members, written straight into the body's text: text
// (empty as null), whole numbers, amounts and dates (no date as null) in the
// suite's JSON forms, the same text the suite's JSON values give.
namespace savejson {
inline void Null(plat::TJsonWriter& W, const char* Key)
{
    W.Key(Key);
    W.Null();
}
inline void Str(plat::TJsonWriter& W, const char* Key, const QString& S)
{
    W.Key(Key);
    if (S.isEmpty())
        W.Null();
    else
        W.String(S);
}
// A text that is a string even when empty.
inline void Text(plat::TJsonWriter& W, const char* Key, const QString& S)
{
    W.Key(Key);
    W.String(S);
}
inline void Int(plat::TJsonWriter& W, const char* Key, std::int64_t I)
{
    W.Key(Key);
    W.Integer(I);
}
inline void Amount(plat::TJsonWriter& W, const char* Key, double F)
{
    W.Key(Key);
    W.Float(F);
}
inline void Date(plat::TJsonWriter& W, const char* Key, plat::TDateTime D)
{
    W.Key(Key);
    if (D == 0)
        W.Null();
    else
        W.DateTime(D, false);
}

// A record's members as an object value, read back from the text they
// write: a record has one list of members, for the body and for its callers
// that want a value.
template <class TMembers>
plat::Json ObjectOf(TMembers&& Members)
{
    plat::TJsonWriter writer;
    writer.BeginObject();
    Members(writer);
    writer.EndObject();
    return plat::JsonParse(writer.Text());
}
} // namespace savejson
