#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "json_body.h"

struct sqlite3;

inline constexpr size_t kMaxStatementParameters = 2000;

// The most bytes one value of a client statement may hold (a column, a pad,
// a concatenation, a parameter), and with it one record of a sorter or a
// temporary table: so no step of a statement's program copies or builds
// more. The client's largest column holds 2000 characters (6 000 bytes); the
// corpus test fills every column to its width and measures what the client's
// statements build.
inline constexpr size_t kMaxSqlValueBytes = 256 * 1024;
// The most columns a client statement may answer, sort or group by (the
// client's widest answer has about a fifth of them).
inline constexpr int kMaxSqlColumns = 1000;
// SQLite looks at a statement's deadline and stop every this many steps of
// its program; a step builds at most kMaxSqlValueBytes, a function call asks
// the stop itself (SqlStopScope), so the stop is seen within milliseconds.
inline constexpr int kStatementCheckSteps = 100;

// A statement's answer is written in pieces of this many bytes and joined
// once at the end (sql_endpoint.cpp, AnswerText).
inline constexpr size_t kAnswerChunkBytes = 1024 * 1024;

// What one statement may take. Over the deadline the statement is stopped and
// answered 504; over a cap the answer is refused (400) rather than cut short.
// cancel, when given, stops the statement as soon as it is set (the client
// went away, the server is stopping); the answer then says so (503).
// A row is measured as SQLite hands it over, before any cell is copied: over
// maxRowBytes, or where it would take the answer over maxBytes, the answer is
// refused. maxHeapBytes bounds what SQLite itself allocates for the statement
// (its values, sorters and pages; statement_heap.h), at the allocation.
struct SqlLimits {
  std::chrono::milliseconds deadline{30000};
  long long maxRows = 100000;
  long long maxBytes = 64LL * 1024 * 1024;  // of the JSON answer
  long long maxRowBytes = 1024 * 1024;  // of one row in the JSON answer
  long long maxHeapBytes = 32LL * 1024 * 1024;
  const std::atomic<bool>* cancel = nullptr;
  appserver::JsonBodyLimits body;  // what the request body may hold
  size_t answerChunkBytes = kAnswerChunkBytes;  // not a bound: how the answer is written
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
// naming the column. No value may grow beyond kMaxSqlValueBytes, no answer
// beyond kMaxSqlColumns columns.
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
