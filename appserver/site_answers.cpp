#include "site_answers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

#include <sqlite3.h>

#include "schema.h"
#include "server_clock.h"

namespace appserver {

namespace {

std::string Upper(std::string text)
{
  // The lambda takes unsigned char so bytes above 0x7F reach toupper as non-negative values; the
  // by-value copy is changed and returned.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct ColumnInfo {
  std::string name;  // upper case
  std::string declaredType;
};

std::vector<ColumnInfo> TableColumns(sqlite3* db, const std::string& table)
{
  std::vector<ColumnInfo> columns;
  // The table name is bound as a parameter; a table that does not exist yields no rows and so an
  // empty list.
  Statement st(db, "SELECT name, type FROM pragma_table_info(?)");
  st.Bind(1, table);
  while (st.Step())
    columns.push_back({Upper(st.Text(0)), Upper(st.Text(1))});
  return columns;
}

// The type letter of the master answers' header: "d" date, "i" integer,
// "n" number, "s" text.
char TypeLetter(const std::string& declaredType)
{
  // Expects the upper-case type from TableColumns, and the order of the tests matters: DATETIME is
  // caught here before the INT test, and NUMBER(p) before the broad NUM test. NUMBER(5) gives 'i',
  // NUMBER(10,2) and plain NUMBER give 'n', VARCHAR2(20) gives 's'.
  if (declaredType.find("DATE") != std::string::npos || declaredType.find("TIME") != std::string::npos)
    return 'd';
  if (declaredType.find("INT") != std::string::npos)
    return 'i';
  // NUMBER(p) without a scale holds whole numbers.
  if (declaredType.rfind("NUMBER(", 0) == 0 && declaredType.find(',') == std::string::npos)
    return 'i';
  if (declaredType.find("NUM") != std::string::npos || declaredType.find("DEC") != std::string::npos ||
      declaredType.find("REAL") != std::string::npos || declaredType.find("FLOA") != std::string::npos ||
      declaredType.find("DOUB") != std::string::npos || declaredType.find("CURR") != std::string::npos)
    return 'n';
  return 's';
}

Json CellValue(const Statement& st, int i, char letter)
{
  // The value's storage class decides the JSON type, not the letter: an integer in a date column
  // goes out as a number. Only text in a 'd' column is normalised, and empty text there becomes
  // null.
  switch (st.Type(i)) {
    case SQLITE_NULL:
    case SQLITE_BLOB:
      return nullptr;
    case SQLITE_INTEGER:
      return st.Int(i);
    case SQLITE_FLOAT:
      return st.Real(i);
    default: {
      const std::string text = st.Text(i);
      if (letter == 'd')
        return text.empty() ? Json(nullptr) : Json(NormaliseDateText(text));
      return text;
    }
  }
}

int HhmmValue(const Statement& st, int i)
{
  // A NULL time counts as 0, the same as an unset period in TimePatterns.
  if (st.IsNull(i))
    return 0;
  return static_cast<int>(st.Int(i));
}

struct MasterEndpoint {
  const char* table;
  const char* keyColumn;
  const char* calendarKinds;
};

const std::map<std::string, MasterEndpoint>& MasterEndpoints()
{
  // Built once on first use. Keys are the lower-case names of GET master/<name>; each character of
  // calendarKinds is one CKBN value for CalendarEntries.
  static const std::map<std::string, MasterEndpoint> endpoints = {
      {"kikaimst", {"KIKAIMST", "KIKAICD", "K"}},
      {"kouteikmst", {"KOUTEIKMST", "KEIKOTEICD", "P"}},
      {"siiremst", {"SIIREMST", "SICD", "G"}},
      {"tantomst", {"TANTOMST", "TANTOCD", "T"}},
  };
  return endpoints;
}

// Columns that never leave the server in a master answer: secrets, and the
// person sort number that the client numbers itself.
bool Withheld(const std::string& table, const std::string& column)
{
  if (IsSecretColumn(column))
    return true;
  return table == "TANTOMST" && column == "SORTNO";
}

Json MasterRows(sqlite3* db, const std::string& table, const std::string& keyColumn)
{
  std::vector<ColumnInfo> columns;
  for (const auto& column : TableColumns(db, table)) {
    if (Withheld(table, column.name) || column.declaredType == "BLOB")
      continue;
    // The key column is moved to the front, so it is the first field of the header and of each
    // row; the others keep table order.
    if (column.name == keyColumn)
      columns.insert(columns.begin(), column);
    else
      columns.push_back(column);
  }
  Json items = Json::array();
  // With no sendable column the answer is an empty array, without a header.
  if (columns.empty())
    return items;

  Json header = Json::object();
  std::string select;
  std::vector<char> letters;
  for (const auto& column : columns) {
    const char letter = TypeLetter(column.declaredType);
    letters.push_back(letter);
    header[Lower(column.name)] = std::string(1, letter);
    select += (select.empty() ? "" : ", ") + ("\"" + column.name + "\"");
  }
  items.push_back(header);

  std::string sql = "SELECT " + select + " FROM \"" + table + "\"";
  // IS NULL is 0 for set keys, so rows with a NULL key sort last; BINARY orders the rest by their
  // bytes.
  if (!keyColumn.empty())
    sql += " ORDER BY \"" + keyColumn + "\" IS NULL, \"" + keyColumn + "\" COLLATE BINARY";
  Statement st(db, sql);
  while (st.Step()) {
    Json row = Json::object();
    for (size_t i = 0; i < columns.size(); ++i)
      row[Lower(columns[i].name)] = CellValue(st, static_cast<int>(i), letters[i]);
    items.push_back(std::move(row));
  }
  return items;
}

struct CodeFormat {
  // Defaults when the site keeps no TANTOCDLENGTH rows: six characters, justify and block 0.
  int length = 6;
  int justify = 0;
  int block = 0;
};

// The operator-code format of the site, when the site keeps one.
CodeFormat OperatorCodeFormat(sqlite3* db)
{
  CodeFormat format;
  if (!TableExists(db, "SETTINGDATA"))
    return format;
  Statement st(db,
               "SELECT ITEMNAME, CDINT, CDKBN FROM SETTINGDATA WHERE SETNAME = 'TANTOCDLENGTH' ORDER BY ORDERNO");
  while (st.Step()) {
    const std::string item = Upper(st.Text(0));
    // CDLENGTH is held at 6 or more: 4 becomes 6, 8 stays 8. Rows come in ORDERNO order, so a
    // later row of the same item overrides an earlier one.
    if (item == "CDLENGTH")
      format.length = std::max(6, static_cast<int>(st.Int(1)));
    else if (item == "JUSTIFY")
      format.justify = static_cast<int>(st.Int(2));
    else if (item == "BLOCK")
      format.block = static_cast<int>(st.Int(2));
  }
  return format;
}

}  // namespace

std::string NormaliseDateText(const std::string& text)
{
  std::string out = text;
  // Only the shape is checked, not the digits: a 'T' at index 10 becomes a blank, a text longer
  // than 19 with '-' at 4 and ':' at 13 is cut to 19 characters, and a 10-character date gets
  // midnight. "YYYY-MM-DDTHH:NN:SS.123" becomes "YYYY-MM-DD HH:NN:SS"; other texts pass unchanged.
  if (out.size() >= 19 && out[10] == 'T')
    out[10] = ' ';
  if (out.size() > 19 && out[4] == '-' && out[13] == ':')
    out.resize(19);  // fractions of a second
  if (out.size() == 10 && out[4] == '-' && out[7] == '-')
    out += " 00:00:00";
  return out;
}

std::optional<OperatorRow> FindOperator(sqlite3* db, const std::string& tantoCd)
{
  // The LEFT JOIN keeps an operator whose BUMONCD has no row in BUMONMST.
  Statement st(db,
               "SELECT T.TANTOCD, T.TANTONM, T.TANTOGRCD, T.BUMONCD, B.BUMONNM, T.MENULEVEL"
               " FROM TANTOMST T LEFT JOIN BUMONMST B ON T.BUMONCD = B.BUMONCD WHERE T.TANTOCD = ?");
  st.Bind(1, tantoCd);
  if (!st.Step())
    return std::nullopt;
  return OperatorRow{st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5)};
}

Json CalendarEntries(sqlite3* db, const std::string& kinds)
{
  std::string sql = "SELECT CYEAR, CMONTH, CKBN, CCD, CTABLE FROM CALENDAR";
  if (!kinds.empty()) {
    sql += " WHERE CKBN IN (";
    // One placeholder per kind character: "KP" builds "CKBN IN (?, ?)" and binds "K" and "P".
    // Empty kinds add no WHERE, so every calendar is returned.
    for (size_t i = 0; i < kinds.size(); ++i)
      sql += i ? ", ?" : "?";
    sql += ")";
  }
  sql += " ORDER BY CKBN COLLATE BINARY DESC, CCD COLLATE BINARY, CYEAR, CMONTH";
  Statement st(db, sql);
  for (size_t i = 0; i < kinds.size(); ++i)
    st.Bind(static_cast<int>(i + 1), std::string(1, kinds[i]));
  Json entries = Json::array();
  while (st.Step()) {
    Json entry;
    entry["cyear"] = st.Int(0);
    entry["cmonth"] = st.Int(1);
    entry["ckbn"] = st.Text(2);
    // A NULL CCD stays JSON null instead of becoming text.
    entry["ccd"] = st.IsNull(3) ? Json(nullptr) : Json(st.Text(3));
    entry["ctable"] = st.Text(4);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Json TimePatterns(sqlite3* db, const std::string& rkbn)
{
  std::string columns = "PTCD, PTNM";
  for (int p = 1; p <= 10; ++p) {
    char suffix[3];
    std::snprintf(suffix, sizeof suffix, "%02d", p);
    // Adds TIMES01, TIMEE01, KBN01 and NOURYOKU01 through the 10 columns: forty columns after PTCD
    // and PTNM.
    columns += std::string(", TIMES") + suffix + ", TIMEE" + suffix + ", KBN" + suffix + ", NOURYOKU" + suffix;
  }
  Statement st(db, "SELECT " + columns + " FROM TIMETBL WHERE RKBN = ? ORDER BY PTCD COLLATE BINARY");
  st.Bind(1, rkbn);
  const bool withCapacity = rkbn != "G";
  Json patterns = Json::object();
  while (st.Step()) {
    const std::string code = st.Text(0);
    // The client reads only pattern 0 and the capital letters from this answer.
    if (code.size() != 1 || !(code[0] == '@' || (code[0] >= 'A' && code[0] <= 'Z')))
      continue;
    int last = 0;
    for (int p = 1; p <= 10; ++p) {
      // Period p's four columns start at 2 + (p - 1) * 4: period 1 at 2, period 10 at 38. last is
      // the highest period with a nonzero start or end, so with periods 1 and 3 set, period 2 is
      // still sent as zeros and periods 4 to 10 are not sent.
      const int base = 2 + (p - 1) * 4;
      if (HhmmValue(st, base) != 0 || HhmmValue(st, base + 1) != 0)
        last = p;
    }
    Json table = Json::array();
    for (int p = 1; p <= last; ++p) {
      const int base = 2 + (p - 1) * 4;
      Json period;
      period["times"] = HhmmValue(st, base);
      period["timee"] = HhmmValue(st, base + 1);
      // A NULL kind goes out as "0".
      period["kbn"] = st.IsNull(base + 2) ? std::string("0") : st.Text(base + 2);
      // Supplier patterns ("G") carry no capacity; in the other tables a NULL capacity becomes 9.
      if (withCapacity)
        period["nouryoku"] = st.IsNull(base + 3) ? 9 : st.Int(base + 3);
      table.push_back(std::move(period));
    }
    Json pattern;
    pattern["ptnm"] = st.Text(1);
    pattern["tbl"] = std::move(table);
    patterns[code] = std::move(pattern);
  }
  return patterns;
}

Json SiteSettings(sqlite3* db)
{
  Json settings = Json::object();
  Statement st(db, "SELECT SETTING FROM SETTINGMST WHERE TYPE = 0 ORDER BY SEQNO");
  while (st.Step()) {
    const std::string line = st.Text(0);
    const auto eq = line.find('=');
    // Lines without "=" or beginning with it are skipped. The split is at the first "=", so
    // "A=B=C" gives key A with value "B=C"; a repeated key keeps the later line's value.
    if (eq == std::string::npos || eq == 0)
      continue;
    settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return settings;
}

Json BuildLoginAnswer(sqlite3* db, const OperatorRow& op, long long logId, const ServerClock& clock)
{
  // The format is read on each login, so a SETTINGDATA change applies from the next login on.
  const CodeFormat format = OperatorCodeFormat(db);
  Json data;
  data["logid"] = logId;
  data["sysdate"] = clock.NowText();
  data["menulevel"] = op.menuLevel;
  data["tantonm"] = op.tantoNm;
  data["tantogrcd"] = op.tantoGrCd;
  data["bumoncd"] = op.bumonCd;
  data["bumonnm"] = op.bumonNm;
  // The suite's security texts are never handed to a terminal.
  data["securitypass"] = "";
  data["secure_key"] = "";
  data["length"] = format.length;
  data["justify"] = format.justify;
  data["block"] = format.block;

  Json answer;
  answer["setting_data"] = std::move(data);
  answer["calendar"] = CalendarEntries(db, "");
  answer["settings"] = SiteSettings(db);
  answer["tanto"] = TimePatterns(db, "T");
  answer["kikai"] = TimePatterns(db, "K");
  answer["gaicyu"] = TimePatterns(db, "G");
  return answer;
}

Json BuildMasterAnswer(sqlite3* db, const std::string& name)
{
  // savetagmst answers with the bare rows, without the items wrapper or calendars.
  if (name == "savetagmst")
    return MasterRows(db, "SAVETAGMST", "SAVETAGID");
  const auto& endpoints = MasterEndpoints();
  const auto found = endpoints.find(name);
  // An unknown name throws the 404 before any query runs.
  if (found == endpoints.end())
    throw RequestError(404, "name", "no such master: " + Printable(name, 40));
  Json answer;
  answer["items"] = MasterRows(db, found->second.table, found->second.keyColumn);
  answer["calendar"] = CalendarEntries(db, found->second.calendarKinds);
  return answer;
}

}  // namespace appserver
