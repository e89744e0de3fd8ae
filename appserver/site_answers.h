#pragma once

#include <optional>
#include <string>

#include "server_util.h"

struct sqlite3;

namespace appserver {

class ServerClock;

// One operator of the person master, as the login needs it.
struct OperatorRow {
  std::string tantoCd;
  std::string tantoNm;
  std::string tantoGrCd;
  std::string bumonCd;
  std::string bumonNm;
  std::string menuLevel;
};

std::optional<OperatorRow> FindOperator(sqlite3* db, const std::string& tantoCd);

// The answer of POST setting/initialize for a session that has just begun.
Json BuildLoginAnswer(sqlite3* db, const OperatorRow& op, long long logId, const ServerClock& clock);

// The month calendars of the given kinds (all kinds when empty), in the order
// the client's store needs: kind descending, then code, year, month.
Json CalendarEntries(sqlite3* db, const std::string& kinds);

// The time patterns of one table ("T" persons, "K" machines, "G" suppliers),
// keyed "@" or "A".."Z" as the client reads them.
Json TimePatterns(sqlite3* db, const std::string& rkbn);

// The site settings as the texts the client writes to its ini file, in their stored order.
Json SiteSettings(sqlite3* db);

// GET master/<name>: {"items": [type header, rows in key order], "calendar": [...]}
// or, for savetagmst, the bare array. Throws RequestError(404) for other names.
Json BuildMasterAnswer(sqlite3* db, const std::string& name);

// Dates go out as "YYYY-MM-DD HH:NN:SS"; a bare date gets midnight.
std::string NormaliseDateText(const std::string& text);

}  // namespace appserver
