#pragma once

#include <string>

struct sqlite3;

// What the SQL open endpoint answers: the HTTP status, its content type and
// the body (always JSON: the rows or an {"errorDetails": ...} refusal).
struct SqlAnswer {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
};

// Makes a connection fit for client statements: registers the dialect
// functions and an authorizer that lets a statement read and call functions
// only. The connection should be opened with SQLITE_OPEN_READONLY.
// fixedNow ("YYYY-MM-DD HH:NN:SS") pins SYSDATE; "" uses the local clock.
void PrepareSqlConnection(sqlite3* db, const std::string& fixedNow);

// POST sql/sqltool/open: runs the one SELECT of the body and answers
// {"data": [...], "metadata": [...]}. operatorCode is the caller's session
// operator; it never comes from the body.
SqlAnswer HandleSqlOpen(sqlite3* db, const std::string& requestBody, const std::string& operatorCode);

// POST sql/sqltool/open/multi: the same for several statements in one body.
SqlAnswer HandleSqlOpenMulti(sqlite3* db, const std::string& requestBody, const std::string& operatorCode);
