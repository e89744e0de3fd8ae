#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace bench_orders {

// Runs a statement on the site database; ends the process (with a line on
// stderr) when it fails.
void Exec(sqlite3* db, const std::string& sql);

// Opens the site database in a transaction that holds a new order of
// `parts` parts (its header rows; the caller adds the parts and commits).
sqlite3* BeginOrder(const std::string& dbPath, long long id, const std::string& number, int parts);

// Every member of a step and of a part as the program's writers send them.
nlohmann::ordered_json StepMembers(long long kmseqno, int buno, int koteino);
nlohmann::ordered_json PartMembers(int buno);

// Orders as an import leaves them: every part from a row (its number, name,
// quantity, drawing number, material and dates) with the steps of one of the
// demo's process patterns in turn (PT01 four steps, PT02 three, PT03 two:
// three a part on average), each step linked to the next in its part.
struct PatternStep {
  const char* process;
  const char* supplier;
  int setup, manned;
};
const std::vector<std::vector<PatternStep>>& DemoPatterns();
const std::vector<PatternStep>& PatternOf(int part);

// Writes an order of `parts` parts with their pattern's steps straight into
// the site database (prepared statements, one transaction).
void GenerateLargeOrder(const std::string& dbPath, long long id, const std::string& number, int parts,
                        long long firstStep);

// The save of such an order as the program writes it: every member of a
// part and a step (the member lists of the program's writers), the values
// an import sets, the links within each part.
std::string LargeSaveBody(const std::string& number, int parts, long long firstStep);

// The headers the program sends with a request of a session of `token` (a
// Bearer token), as its own request code sets them (PrepareSessionHeaders),
// and the log id a save carries; the content type apart in `contentType`
// (the library sends it with the body).
httplib::Headers ProgramHeaders(const std::string& token, const std::string& logId, std::string& contentType);

// A field of /proc/<pid>/status in KiB (0 when it is not there).
long StatusKb(pid_t pid, const char* field);

}  // namespace bench_orders
