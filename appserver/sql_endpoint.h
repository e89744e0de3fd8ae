#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "json_body.h"

struct sqlite3;

inline constexpr size_t kMaxStatementParameters = 2000;

// What one statement may take. Over the deadline the statement is stopped and
// answered 504; over a cap the answer is refused (400) rather than cut short.
// cancel, when given, stops the statement as soon as it is set (the client
// went away, the server is stopping); the answer then says so (503).
struct SqlLimits {
  std::chrono::milliseconds deadline{30000};
  long long maxRows = 100000;
  long long maxBytes = 64LL * 1024 * 1024;  // of the JSON answer
  const std::atomic<bool>* cancel = nullptr;
  appserver::JsonBodyLimits body;  // what the request body may hold
};

// What the SQL open endpoint answers: the HTTP status, its content type and
// the body (always JSON: the rows or an {"errorDetails": ...} refusal).
struct SqlAnswer {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
};

// Makes a connection fit for client statements: registers the dialect
// functions and an authorizer that lets a statement read and call the
// functions of one list only (the dialect's and the ordinary built-ins). A statement that reads a password-like column in any form (selected,
// compared, joined by NATURAL JOIN or USING) is refused whole with a 403
// naming the column. No value may grow beyond 32 MiB.
// The connection should be opened with SQLITE_OPEN_READONLY.
// fixedNow ("YYYY-MM-DD HH:NN:SS") pins SYSDATE; "" uses the local clock.
void PrepareSqlConnection(sqlite3* db, const std::string& fixedNow);

// A statement may hold at most kMaxStatementParameters parameters (400
// beyond, before it is prepared: SQLite's prepare grows with their square).
// A body may bring at most 32 766 parameter values (400 beyond); binding them
// counts against the deadline.
//
// POST sql/sqltool/open: runs the one SELECT of the body and answers
// {"data": [...], "metadata": [...]}. operatorCode is the caller's session
// operator; it never comes from the body.
SqlAnswer HandleSqlOpen(sqlite3* db, const std::string& requestBody, const std::string& operatorCode,
                        const SqlLimits& limits = {});

// POST sql/sqltool/open/multi: the same for several statements in one body.
SqlAnswer HandleSqlOpenMulti(sqlite3* db, const std::string& requestBody, const std::string& operatorCode,
                             const SqlLimits& limits = {});
