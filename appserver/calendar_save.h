#pragma once

#include <string>

#include "server_util.h"

struct sqlite3;

namespace appserver {

class ServerClock;

// POST /api/calendar (the body as ParseJsonBody made it): {"calendar": [{"ckbn","ccd","cyear","cmonth","ctable"}, ...]}.
// The client leaves out default months, blank machine months and the like,
// so the body stands for the whole window: every CALENDAR row of the years
// CALSTART..CALSTART+9 is replaced by the body's rows. Years outside the
// window stay. Throws RequestError(400) for any bad element, before writing.
void SaveCalendar(sqlite3* db, const Json& body, const std::string& tantoCd, const ServerClock& clock);

// POST /api/timetbl: {"timetbl": [{"rkbn","ptcd","ptnm","times01".., "timee01"..,
// "kbn01"..,"nouryoku01"..}, ...]}. Per kind, the patterns in the range the
// site's USERCODE83, USERCODE03 and USERCODE12 select are replaced by the
// body's; patterns beyond that range stay. Throws RequestError(400) as above.
void SaveTimeTable(sqlite3* db, const Json& body, const std::string& tantoCd, const ServerClock& clock);

}  // namespace appserver
