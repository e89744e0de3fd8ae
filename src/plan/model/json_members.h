#pragma once

#include <utility>

#include "platform/datetime.h"
#include "platform/json.h"
#include "util/orvel_dates.h"

// Appends a member to a JSON object that is being built and cannot already
// hold the key. The ordered object's own insertion looks the key up first,
// which makes building an object of n members O(n^2); the save writers
// build objects of about a hundred members for every step of an order.
inline void JsonAppendMember(plat::Json& Object, const char* Key, plat::Json Value)
{
    Object.get_ref<plat::Json::object_t&>().emplace_back(Key, std::move(Value));
}

// The save writers' member values: text (empty as null), whole numbers,
// amounts and dates (no date as null) in the suite's JSON forms.
namespace savejson {
inline void Put(plat::Json& Object, const char* Key, plat::Json Value) { JsonAppendMember(Object, Key, std::move(Value)); }
inline plat::Json Str(const QString& S) { return gloOrvelLib_StrToJson(S); }
inline plat::Json Int(std::int64_t I) { return gloOrvelLib_IntToJson(I); }
inline plat::Json Amount(double F) { return gloOrvelLib_FloatToJson(F); }
inline plat::Json Date(plat::TDateTime D) { return gloOrvelLib_DateTimeToJson(D, false); }
} // namespace savejson
