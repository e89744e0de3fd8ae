#pragma once

#include <string>
#include <utility>
#include <vector>

struct sqlite3;

// The site database the stand-in server reads and writes: every table the
// client's statements read, the masters, the plan tables, the one-row DUAL and
// the dictionary views (USER_TABLES, ALL_OBJECTS, INFORMATION_SCHEMA_COLUMNS).
// Code columns keep SQLite's default BINARY collation so keys sort ordinally.
// Column types are declared the way the original database names them
// (VARCHAR2(n), NUMBER(p,s), DATE): the SQL endpoint reports "timestamp" for
// DATE and "numeric" for NUMBER columns. Dates are stored as the text
// "YYYY-MM-DD HH:NN:SS". The one row of SCHEMAINFO names the owner and the
// catalogue that ALL_OBJECTS and INFORMATION_SCHEMA_COLUMNS report.
// Safe to call on an existing database (CREATE ... IF NOT EXISTS).
void CreateSchema(sqlite3* db);

// Names (upper case) of the tables and views CreateSchema makes, in creation order.
std::vector<std::string> SchemaTableNames();

// Columns of one schema table (name, declared type) in their order; empty for
// an unknown table. The statement rewrite uses it to place unqualified columns.
std::vector<std::pair<std::string, std::string>> SchemaColumns(const std::string& table);

// The kind a column gets from its name when its definition gives none:
// 'd' date, 's' text, 'n' number.
char ColumnKindFromName(const std::string& name);

// Password-like columns (PASSWORD, PASSWD, SECURE, SECRET in the name, any
// letter case): no answer of the server ever carries their values.
bool IsSecretColumn(const std::string& column);

// The number keys the suite draws sequence numbers under (lower case, as the
// client sends them); the sequence endpoint refuses any other key.
const std::vector<std::string>& SequenceKeys();
