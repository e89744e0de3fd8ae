#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

// A fuzz driver for the SQL endpoint: random calls of every dialect function
// with NULL, empty, blob, huge, negative and malformed arguments, and random
// mutations of the client's SELECT texts, each sent through the endpoint as a
// client would. A crash ends the process, which is what the driver looks for;
// besides, every answer must be JSON with a status the endpoint may give.
// The test command runs a short seeded round, bench/qtx-bench-sqlfuzz a long one.

struct SqlFuzzReport {
  long statements = 0;
  long answered = 0;  // 200
  long refused = 0;   // 4xx and 503/504
  std::vector<std::string> failures;  // statement and what was wrong, at most 20
};

// The client's SELECT texts from a corpus file ("-- @@ name" starts one).
std::vector<std::string> LoadSelectCorpus(const std::string& path);

// Runs `iterations` statements on db (opened read-only and prepared with
// PrepareSqlConnection), drawn from seed. Statements get a short deadline.
SqlFuzzReport RunSqlFuzz(sqlite3* db, const std::vector<std::string>& corpus, std::uint64_t seed, long iterations);
