// A short seeded round of the SQL fuzz driver; bench/qtx-bench-sqlfuzz runs
// the long one.
#include <gtest/gtest.h>

#include <unistd.h>

#include "server_clock.h"
#include "demo.h"
#include "sql_fuzz.h"
#include "sql_test_db.h"

namespace {

// The demo site, opened read-only as the endpoint opens it.
class SqlFuzzTest : public SqlSchemaDbTest {
 protected:
  void SetUp() override
  {
    path_ = std::filesystem::temp_directory_path() / ("qtx_sql_fuzz_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path_);
    sqlite3* rw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &rw), SQLITE_OK);
    CreateSchema(rw);
    appserver::FillDemoSite(rw, appserver::ServerClock("2026-01-05 09:30:00"));
    sqlite3_close(rw);
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    PrepareSqlConnection(db_, "2026-01-05 09:30:00");
  }
};

TEST_F(SqlFuzzTest, RandomCallsAndMutatedStatementsAreAnsweredAsJson)
{
  const auto corpus = LoadSelectCorpus(QTX_SOURCE_DIR "/tests/appserver/data/select_corpus.sql");
  ASSERT_GT(corpus.size(), 100u);
  for (const std::uint64_t seed : {1u, 20261213u}) {
    const SqlFuzzReport report = RunSqlFuzz(db_, corpus, seed, 1500);
    EXPECT_EQ(report.statements, 1500);
    for (const std::string& failure : report.failures)
      ADD_FAILURE() << failure;
    // Both kinds of outcome occur: the round is not all refusals.
    EXPECT_GT(report.answered, 100);
    EXPECT_GT(report.refused, 100);
  }
}

}  // namespace
