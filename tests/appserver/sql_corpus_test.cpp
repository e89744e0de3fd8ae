// Every SELECT text the client sends, run through the SQL endpoint against
// the site schema: each must prepare and run, and answer rows as JSON.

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

}  // namespace
