// qtx-bench-sqlfuzz [ITERATIONS [SEED]]: the long round of the SQL endpoint's
// fuzz driver on a fresh demo site (default 200000 statements, a seed from
// the clock). Prints the seed, the rate and every failure; exit 1 on one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <unistd.h>

#include "demo.h"
#include "schema.h"
#include "server_clock.h"
#include "sql_endpoint.h"
#include "sql_fuzz.h"

int main(int argc, char** argv)
{
  // An argument that is not a number gives 0 statements.
  const long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
  // The seed is printed, so a failing run can be repeated by passing it back.
  const unsigned long long seed =
      argc > 2 ? std::strtoull(argv[2], nullptr, 10)
               : static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count());
  // The process id keeps concurrent runs on separate files; a leftover one is removed first.
  const auto path = std::filesystem::temp_directory_path() / ("qtx-bench-sqlfuzz-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  sqlite3* rw = nullptr;
  // Status 2 for a setup failure keeps it apart from 1, which means the fuzz found a failure.
  if (sqlite3_open(path.c_str(), &rw) != SQLITE_OK)
    return 2;
  CreateSchema(rw);
  appserver::FillDemoSite(rw, appserver::ServerClock("2026-01-05 09:30:00"));
  // The site is written through a read-write connection that is closed before the fuzz gets a
  // read-only one on the same file.
  sqlite3_close(rw);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return 2;
  // The same fixed time as the demo site was filled with.
  PrepareSqlConnection(db, "2026-01-05 09:30:00");

  const auto corpus = LoadSelectCorpus(QTX_SOURCE_DIR "/tests/appserver/data/select_corpus.sql");
  std::printf("seed %llu, %ld statements, %zu corpus entries\n", seed, iterations, corpus.size());
  const auto start = std::chrono::steady_clock::now();
  const SqlFuzzReport report = RunSqlFuzz(db, corpus, seed, iterations);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld statements in %.1f s (%.0f/s): %ld answered, %ld refused, %zu failures\n", report.statements,
              seconds, report.statements / seconds, report.answered, report.refused, report.failures.size());
  for (const auto& failure : report.failures)
    std::printf("FAILURE %s\n", failure.c_str());
  sqlite3_close(db);
  std::filesystem::remove(path);
  // Any failure makes the exit status 1.
  return report.failures.empty() ? 0 : 1;
}
