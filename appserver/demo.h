#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace appserver {

class ServerClock;

// The operator whose bearer token a new demo site prints.
inline constexpr const char* kDemoTokenOperator = "000001";

struct DemoSite {
  std::vector<std::string> operators;  // every demo operator code
  // "TABLE.COLUMN" (or "TABLE") the demo wanted to fill but the schema lacks;
  // such values are left out.
  std::vector<std::string> gaps;
};

// Fills a new site database (after CreateSchema) with the demo site: one
// company, its operators, person groups, machines, processes, suppliers and
// masters, calendars and time patterns for this year and next, the site
// settings, production orders with parts and steps, and process patterns.
// Dates follow the server clock, so a pinned clock gives the same site.
DemoSite FillDemoSite(sqlite3* db, const ServerClock& clock);

}  // namespace appserver
