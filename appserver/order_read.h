#pragma once

#include <optional>
#include <string>

#include "server_util.h"

struct sqlite3;

namespace appserver {

// The answer of GET /api/processeditor/v2/<id>: the whole order whose
// SEIZOMST.ID is `id`, read in one read transaction with one statement per
// table (never one per part or step):
//   {"gaicyukouho": [...], "product": [{...}], "parts": [...],
//    "processes": [...], "unplanned": {...}, "sub": [...], "links": [...],
//    "dnitteidata": [], "sagyosengen": []}
// Every member the client's readers look up is present, whatever the site's
// settings; values are JSON numbers (whole or not, by the member's kind),
// strings, "YYYY-MM-DD HH:NN:SS" dates, or null for NULL and for members this
// site stores nowhere. nullopt when no order has that id.
std::optional<Json> ReadOrder(sqlite3* db, long long id);

// The order number of an order id, nullopt when there is none.
std::optional<std::string> OrderNumberOfId(sqlite3* db, long long id);

}  // namespace appserver
