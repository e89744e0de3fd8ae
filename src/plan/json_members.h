#pragma once

#include <utility>

#include "platform/json.h"

// Appends a member to a JSON object that is being built and cannot already
// hold the key. The ordered object's own insertion looks the key up first,
// which makes building an object of n members O(n^2); the save writers
// build objects of about a hundred members for every step of an order.
inline void JsonAppendMember(plat::Json& Object, const char* Key, plat::Json Value)
{
    Object.get_ref<plat::Json::object_t&>().emplace_back(Key, std::move(Value));
}
