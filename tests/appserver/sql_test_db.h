#pragma once

// What the SQL endpoint tests share: Base64 as the client writes it, the
// request body of an open, and a temporary site database with the schema.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "schema.h"
#include "sql_endpoint.h"

// Base64 as the client's encoder writes it; with lineBreaks, CR LF after
// every 76 characters.
inline std::string ClientBase64(const std::string& bytes, bool lineBreaks = false) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  if (!lineBreaks) return out;
  std::string broken;
  for (size_t i = 0; i < out.size(); i += 76) {
    if (i > 0) broken += "\r\n";
    broken += out.substr(i, 76);
  }
  return broken;
}

// The body of an open as the client sends it for operator 000001; with
// paramLineBreaks the parameter values are Base64 with line breaks.
inline std::string SqlOpenBody(const std::string& sql,
                               const std::vector<std::pair<std::string, std::string>>& params = {},
                               bool paramLineBreaks = false) {
  nlohmann::ordered_json body = nlohmann::ordered_json::array();
  body.push_back({{"key", "SQLDATA"}, {"value1", ClientBase64(sql)}, {"value2", nullptr}});
  body.push_back({{"key", "TANTOCD"}, {"value1", "000001"}, {"value2", nullptr}});
  int i = 0;
  for (const auto& [name, value] : params) {
    body.push_back(
        {{"key", "PARAM" + std::to_string(++i)}, {"value1", name}, {"value2", ClientBase64(value, paramLineBreaks)}});
  }
  return body.dump();
}

// A fixture base with a fresh site database in the temporary folder, opened
// read-only as the endpoint opens it, its clock at 2026-01-05 09:30:00.
class SqlSchemaDbTest : public ::testing::Test {
 protected:
  // Creates the schema, runs statements on it (may be null) and opens the
  // result read-only in db_.
  void OpenSchemaDb(const std::string& name, const char* statements) {
    path_ = std::filesystem::temp_directory_path() /
            (name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".db");
    std::filesystem::remove(path_);
    sqlite3* rw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &rw), SQLITE_OK);
    CreateSchema(rw);
    if (statements) {
      ASSERT_EQ(sqlite3_exec(rw, statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(rw);
    }
    sqlite3_close(rw);
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    PrepareSqlConnection(db_, "2026-01-05 09:30:00");
  }
  void TearDown() override {
    sqlite3_close(db_);
    std::filesystem::remove(path_);
  }

  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};
