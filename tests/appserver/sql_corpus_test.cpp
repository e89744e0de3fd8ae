// Every SELECT text the client sends, run through the SQL endpoint against
// the site schema: each must prepare and run, and answer rows as JSON.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "sql_test_db.h"

namespace {

using json = nlohmann::ordered_json;

struct CorpusEntry {
  std::string name;
  std::string sql;
  std::vector<std::pair<std::string, std::string>> params;
};

std::vector<CorpusEntry> LoadCorpus() {
  std::ifstream in(std::string(QTX_SOURCE_DIR) + "/tests/appserver/data/select_corpus.sql");
  std::vector<CorpusEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-- @@ ", 0) == 0) {
      entries.push_back({line.substr(6), {}, {}});
      continue;
    }
    if (entries.empty()) continue;
    if (line.rfind("-- :", 0) == 0) {
      std::string item = line.substr(4);
      size_t eq = item.find('=');
      std::string value = item.substr(eq + 1);
      if (value == "<EMPTYDATE>") value = std::string(18, ' ');
      entries.back().params.emplace_back(item.substr(0, eq), value);
      continue;
    }
    entries.back().sql += line + "\r\n";  // the client ends every line with CR LF
  }
  for (CorpusEntry& e : entries) {
    while (e.sql.size() >= 4 && e.sql.compare(e.sql.size() - 4, 4, "\r\n\r\n") == 0) e.sql.resize(e.sql.size() - 2);
  }
  return entries;
}

class SqlCorpusTest : public SqlSchemaDbTest {
 protected:
  void SetUp() override { OpenSchemaDb("qtx_sql_corpus", nullptr); }
};

TEST_F(SqlCorpusTest, CorpusIsComplete) {
  // The corpus is read from the source tree; a missing or mangled file would
  // let the run below pass without checking anything.
  std::vector<CorpusEntry> corpus = LoadCorpus();
  ASSERT_FALSE(corpus.empty());
  for (const CorpusEntry& e : corpus) {
    EXPECT_NE(e.sql.find_first_not_of(" \r\n"), std::string::npos) << e.name;
  }
}

TEST_F(SqlCorpusTest, EveryStatementRunsOnTheEmptySchema) {
  for (const CorpusEntry& e : LoadCorpus()) {
    SCOPED_TRACE(e.name);
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(e.sql, e.params, true), "000001");
    ASSERT_EQ(a.status, 200) << a.body;
    json body = json::parse(a.body);
    ASSERT_TRUE(body["data"].is_array());
    ASSERT_TRUE(body["metadata"].is_array());
    EXPECT_FALSE(body["metadata"].empty());
    for (const json& m : body["metadata"]) {
      std::string name = m["name"].get<std::string>();
      for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    }
  }
}

TEST_F(SqlCorpusTest, EveryStatementRunsOnRows) {
  // One row in every table, so that joins, functions and the outer-join
  // rewrite meet values and NULLs, not only empty tables.
  sqlite3* rw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &rw), SQLITE_OK);
  for (const std::string& table : SchemaTableNames()) {
    std::vector<std::pair<std::string, std::string>> columns = SchemaColumns(table);
    if (columns.empty() || table == "DUAL" || table == "SCHEMAINFO" || table == "DICT_COLUMNS") continue;
    std::string names, values;
    for (const auto& [name, type] : columns) {
      names += (names.empty() ? "" : ", ") + name;
      std::string v = type == "DATE" ? "'2026-01-05 08:00:00'"
                      : type.rfind("NUMBER", 0) == 0 ? "1"
                      : type == "BLOB" ? "x'00ff'"
                                       : "'1'";
      values += (values.empty() ? "" : ", ") + v;
    }
    std::string sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")";
    ASSERT_EQ(sqlite3_exec(rw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(rw);
  }
  sqlite3_close(rw);

  for (const CorpusEntry& e : LoadCorpus()) {
    SCOPED_TRACE(e.name);
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(e.sql, e.params, true), "000001");
    ASSERT_EQ(a.status, 200) << a.body;
    json body = json::parse(a.body);
    ASSERT_TRUE(body["data"].is_array());
    for (const json& row : body["data"]) {
      ASSERT_EQ(row.size(), body["metadata"].size());
      size_t i = 0;
      for (auto it = row.begin(); it != row.end(); ++it, ++i) {
        EXPECT_EQ(it.key(), body["metadata"][i]["name"].get<std::string>());
      }
    }
  }
}

// The value, row and column bounds of client statements (sql_endpoint.h)
// hold what the client's own statements need with room: every column of
// every table filled to its declared width with characters of three bytes
// (the widest the client's code page gives in UTF-8), two rows a table, and
// every statement of the corpus answers within them. The figures measured
// are printed beside the bounds.
TEST_F(SqlCorpusTest, EveryStatementAnswersFullWidthRowsWithinTheBounds) {
  sqlite3* rw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &rw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(rw, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto wide = [](const std::string& type) {
    const size_t open = type.find('(');
    const size_t width = open == std::string::npos ? 1 : std::stoul(type.substr(open + 1));
    std::string text;
    for (size_t i = 0; i < width; ++i) text += "\xE3\x81\x82";  // a character of three bytes
    return "'" + text + "'";
  };
  for (const std::string& table : SchemaTableNames()) {
    std::vector<std::pair<std::string, std::string>> columns = SchemaColumns(table);
    if (columns.empty() || table == "DUAL" || table == "SCHEMAINFO" || table == "DICT_COLUMNS") continue;
    for (int row = 0; row < 2; ++row) {
      std::string names, values;
      for (const auto& [name, type] : columns) {
        names += (names.empty() ? "" : ", ") + name;
        std::string v = type == "DATE" ? "'2026-01-05 08:00:00'"
                        : type == "NUMBER(10)" ? std::to_string(row + 1)
                        : type.rfind("NUMBER", 0) == 0 ? std::to_string(row) + "12345678901.1234"
                        : type == "BLOB" ? "randomblob(4096)"
                                         : wide(type);
        values += (values.empty() ? "" : ", ") + v;
      }
      // A key of the same value twice is skipped: one row is enough there.
      const std::string sql = "INSERT OR IGNORE INTO " + table + " (" + names + ") VALUES (" + values + ")";
      ASSERT_EQ(sqlite3_exec(rw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(rw);
    }
  }
  ASSERT_EQ(sqlite3_exec(rw, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(rw);

  // Each statement runs within a quarter of the row bound and of the
  // statement's memory.
  SqlLimits quarter;
  quarter.maxRowBytes /= 4;
  quarter.maxHeapBytes /= 4;
  size_t widestValue = 0, widestRow = 0, mostColumns = 0;
  std::string widestValueOf, widestRowOf;
  for (const CorpusEntry& e : LoadCorpus()) {
    SCOPED_TRACE(e.name);
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(e.sql, e.params, true), "000001", quarter);
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    json body = json::parse(a.body);
    mostColumns = std::max(mostColumns, body["metadata"].size());
    for (const json& row : body["data"]) {
      const size_t rowBytes = row.dump().size();
      if (rowBytes > widestRow) widestRow = rowBytes, widestRowOf = e.name;
      for (const auto& [name, value] : row.items()) {
        const size_t bytes = value.is_string() ? value.get<std::string>().size() : 0;
        if (bytes > widestValue) widestValue = bytes, widestValueOf = e.name + " " + name;
      }
    }
  }
  std::printf("widest value %zu bytes (%s; bound %zu), widest row %zu bytes (%s; bound %lld), most columns %zu"
              " (bound %d)\n", widestValue, widestValueOf.c_str(), kMaxSqlValueBytes, widestRow, widestRowOf.c_str(),
              SqlLimits{}.maxRowBytes, mostColumns, kMaxSqlColumns);
  // Room of a few times what the client needs, not a bound at the edge.
  EXPECT_LT(widestValue * 4, kMaxSqlValueBytes);
  EXPECT_LT(static_cast<long long>(widestRow) * 4, SqlLimits{}.maxRowBytes);
  EXPECT_LT(mostColumns * 2, static_cast<size_t>(kMaxSqlColumns));
}

}  // namespace
