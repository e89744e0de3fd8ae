#pragma once

#include <string>

struct sqlite3;

namespace appserver {

// The server's number issuing: each key has a counter in a table of the
// server's own (HV_SEQUENCE_BLOCKS, a name the site schema does not use).
inline constexpr const char* kSequenceTable = "HV_SEQUENCE_BLOCKS";

void CreateSequenceTable(sqlite3* db);

// Sets where a key starts when nothing has been issued under it yet (the demo
// site starts its step ids above the steps it ships). Never lowers a counter.
void SeedSequence(sqlite3* db, const std::string& key, long long next);

struct NumberBlock {
  long long from = 0;
  long long to = 0;
};

// Reserves count consecutive numbers under key in one IMMEDIATE transaction,
// so two callers never receive the same number. Keys are compared exactly.
NumberBlock ReserveBlock(sqlite3* db, const std::string& key, long long count);

}  // namespace appserver
