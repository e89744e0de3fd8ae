#include "sql_endpoint.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "json_body.h"
#include "schema.h"
#include "sql_dialect.h"
#include "statement_heap.h"

using json = nlohmann::ordered_json;

namespace {

// A refusal with its HTTP status and the error body's "errorField".
struct Refusal {
  int status;
  std::string field;
  std::string message;
};

// The request body through the server's one bounded parse.
json ParsedBody(const std::string& text, const SqlLimits& limits) {
  try {
    return appserver::ParseJsonBody(text, limits.body);
  } catch (const appserver::RequestError& e) {
    throw Refusal{e.Status(), e.Field(), e.Message()};
  }
}

SqlAnswer ErrorAnswer(const Refusal& r) {
  json body = {{"errorDetails", {{"errorField", r.field}, {"errorMessage", r.message}}}};
  SqlAnswer a;
  a.status = r.status;
  a.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return a;
}

// Base64 with the line breaks the client's encoder may leave in; anything
// else outside the alphabet is refused.
std::optional<std::string> DecodeBase64(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string clean;
  for (char c : in) {
    if (c == '\r' || c == '\n') continue;
    clean += c;
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < clean.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = clean[i + static_cast<size_t>(k)];
      if (c == '=') {
        if (i + 4 != clean.size() || k < 2) return std::nullopt;
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    unsigned triple = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                      (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out += static_cast<char>((triple >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((triple >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(triple & 0xFF);
  }
  return out;
}

std::string EncodeBase64(const unsigned char* data, size_t n) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    unsigned triple = static_cast<unsigned>(data[i]) << 16;
    if (i + 1 < n) triple |= static_cast<unsigned>(data[i + 1]) << 8;
    if (i + 2 < n) triple |= static_cast<unsigned>(data[i + 2]);
    out += kAlphabet[(triple >> 18) & 63];
    out += kAlphabet[(triple >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(triple >> 6) & 63] : '=';
    out += i + 2 < n ? kAlphabet[triple & 63] : '=';
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Param {
  std::string name;  // upper case, without the colon
  SqlParamValue value;
};

// ---------------------------------------------------------------------------
// The authorizer: reading and functions only, and only the site's tables.

struct AuthState {
  std::set<std::string> tables;  // upper case
};

AuthState& Auth() {
  static AuthState state = [] {
    AuthState s;
    for (const std::string& t : SchemaTableNames()) s.tables.insert(t);
    return s;
  }();
  return state;
}

// The functions a statement may call (lower case): the dialect's own, which
// the rewrite and the client's statements use, and the ordinary built-ins a
// SELECT of the client may reasonably use, each taking time at most linear in
// its arguments (REPLACE, TRIM, LTRIM, RTRIM and LIKE are the dialect's own
// versions, which look at the statement's stop) or a step per row. Every
// other function is refused: sqlite_version, sqlite_source_id and the other
// names of the build, load_extension, readfile, printf and format (a width
// of 2^31), zeroblob and randomblob (a blob of any size), json_*, fts*.
const std::set<std::string>& AllowedFunctions() {
  static const std::set<std::string> allowed = [] {
    std::set<std::string> names = {
        // Aggregates and windows (a step per row; group_concat is held to
        // the value limit).
        "count", "sum", "total", "avg", "min", "max", "group_concat", "row_number", "rank", "dense_rank",
        // Scalars of SQLite.
        "abs", "coalesce", "ifnull", "nullif", "iif", "length", "lower", "upper", "round", "typeof",
        "ceil", "ceiling", "floor", "mod", "sign",
    };
    for (const auto& [name, args] : DialectFunctions()) names.insert(Lower(name));
    return names;
  }();
  return allowed;
}

// The secret column the authorizer refused last on this thread, for the
// refusal's message (statements are prepared on the thread that runs them).
thread_local std::string refusedSecret;

// The names a statement cannot define for itself, per database file (upper
// case): what the database stores (the site's tables and views, the
// server's own tables) and the modules SQLite offers as tables. Set by
// PrepareSqlConnection.
std::mutex storedNamesMutex;
std::map<std::string, std::set<std::string>> storedNamesOf;

std::string FileOf(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  return file ? file : "";
}

// Whether `table` (upper case) names something of the database or of SQLite
// rather than a common table expression or subquery of the statement.
bool IsStoredName(sqlite3* db, const std::string& table) {
  if (table.rfind("SQLITE_", 0) == 0 || table.rfind("PRAGMA_", 0) == 0) return true;
  std::lock_guard lock(storedNamesMutex);
  const auto it = storedNamesOf.find(FileOf(db));
  return it == storedNamesOf.end() || it->second.count(table) > 0;
}

int Authorize(void* connection, int action, const char* a1, const char* a2, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      // a2 is the function's name: only those of the list, whatever else
      // the library may offer (its build, files, extensions, blobs of any
      // size, printf widths).
      return a2 && AllowedFunctions().count(Lower(a2)) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_READ: {
      std::string table = a1 ? Upper(a1) : std::string();
      // A statement may not read a secret in any form: a value that read as
      // NULL could still be compared with guesses (NATURAL JOIN, USING). No
      // view of the server reads one (the _ALL views show it as NULL), so
      // every read of one is refused, inside a view or a common table
      // expression of whatever name as much as in the statement itself.
      if (a2 && IsSecretColumn(a2) && Auth().tables.count(table)) {
        refusedSecret = a2;
        return SQLITE_DENY;
      }
      // Only the site's tables and views: SQLite's catalogue (the dictionary
      // views read the server's own lists), pragma and other virtual tables
      // are none of them.
      if (Auth().tables.count(table)) return SQLITE_OK;
      // A FROM item of which no column is read (count(*)) is named without
      // a column. When it is the statement's own (a common table expression,
      // a subquery), it reads nothing but what its own SELECT reads, and
      // that SELECT is asked about column by column; a name of the database
      // or of SQLite is refused as its columns would be.
      if (a2 && *a2 == '\0' && !table.empty() && !IsStoredName(static_cast<sqlite3*>(connection), table))
        return SQLITE_OK;
      return SQLITE_DENY;
    }
    default:
      return SQLITE_DENY;
  }
}

// ---------------------------------------------------------------------------
// Secrets the authorizer does not see: a NATURAL JOIN or JOIN ... USING
// compares its columns without asking it. The statement's program shows every
// read of a table's column, by the table's root page and the column's number.

using SecretPages = std::map<int, std::map<int, std::string>>;  // root page -> column number -> name

std::mutex secretPagesMutex;
std::map<sqlite3*, SecretPages> secretPagesOf;  // per connection, set by PrepareSqlConnection

// The site's tables that have a secret column.
const std::vector<std::string>& SecretTables() {
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> out;
    for (const std::string& t : SchemaTableNames())
      for (const auto& column : SchemaColumns(t))
        if (IsSecretColumn(column.first)) {
          out.push_back(t);
          break;
        }
    return out;
  }();
  return tables;
}

// Found on a connection without the authorizer (it may not read the catalogue).
SecretPages FindSecretPages(sqlite3* db) {
  SecretPages pages;
  for (const std::string& table : SecretTables()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT json_group_array(json_array(cid, name))"
                               " FROM pragma_table_info(?1)) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                           -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      continue;
    }
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      const int root = sqlite3_column_int(st, 0);
      const char* columns = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      for (const json& column : json::parse(columns ? columns : "[]", nullptr, false))
        if (column.is_array() && column.size() == 2 && column[1].is_string() &&
            IsSecretColumn(column[1].get<std::string>()))
          pages[root][column[0].get<int>()] = column[1].get<std::string>();
    }
    sqlite3_finalize(st);
  }
  return pages;
}

// The names of the database's catalogue and of SQLite's modules (upper case),
// found on a connection without the authorizer.
std::set<std::string> FindStoredNames(sqlite3* db) {
  std::set<std::string> names;
  for (const char* query : {"SELECT name FROM sqlite_schema", "SELECT name FROM sqlite_temp_schema",
                            "SELECT name FROM pragma_module_list"}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        if (const unsigned char* name = sqlite3_column_text(st, 0))
          names.insert(Upper(reinterpret_cast<const char*>(name)));
    sqlite3_finalize(st);
  }
  return names;
}

// ---------------------------------------------------------------------------
// Column types reported in "metadata"

enum class ColType { Timestamp, Numeric, Text, Blob };

const char* TypeName(ColType t) {
  switch (t) {
    case ColType::Timestamp: return "timestamp";
    case ColType::Numeric: return "numeric";
    case ColType::Blob: return "blob";
    default: return "varchar";
  }
}

// From the declared type of a table column.
std::optional<ColType> FromDeclared(const char* decl) {
  if (!decl) return std::nullopt;
  std::string d = Upper(decl);
  if (d.find("DATE") != std::string::npos || d.find("TIME") != std::string::npos) return ColType::Timestamp;
  if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos || d.find("CLOB") != std::string::npos)
    return ColType::Text;
  if (d.find("BLOB") != std::string::npos || d.find("RAW") != std::string::npos) return ColType::Blob;
  if (d.find("NUM") != std::string::npos || d.find("INT") != std::string::npos || d.find("DEC") != std::string::npos ||
      d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos || d.find("DOUB") != std::string::npos)
    return ColType::Numeric;
  return std::nullopt;
}

struct Cell {
  int type = SQLITE_NULL;
  sqlite3_int64 i = 0;
  double d = 0;
  std::string text;
};

// A real number as a "varchar" column shows it.
std::string FloatText(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}

json NumberJson(double x) {
  if (std::floor(x) == x && std::fabs(x) < 9e15) return static_cast<std::int64_t>(x);
  return x;
}

json CellJson(Cell&& c, ColType type) {
  if (c.type == SQLITE_NULL) return nullptr;
  switch (type) {
    case ColType::Timestamp: {
      if (c.type != SQLITE_TEXT) return nullptr;
      std::string date;
      if (c.text.empty()) return nullptr;
      if (NormaliseDateText(c.text, date)) return date;
      return std::move(c.text);
    }
    case ColType::Numeric:
      if (c.type == SQLITE_INTEGER) return static_cast<std::int64_t>(c.i);
      if (c.type == SQLITE_FLOAT) return NumberJson(c.d);
      if (c.type == SQLITE_TEXT) {
        if (c.text.empty()) return nullptr;
        char* end = nullptr;
        double x = std::strtod(c.text.c_str(), &end);
        if (end && *end == '\0') return NumberJson(x);
        return std::move(c.text);
      }
      return nullptr;
    case ColType::Blob:
      return std::move(c.text);  // already Base64
    default:
      if (c.type == SQLITE_INTEGER) return std::to_string(c.i);
      if (c.type == SQLITE_FLOAT) return FloatText(c.d);
      return std::move(c.text);
  }
}

Refusal AnswerTooLarge(const SqlLimits& limits) {
  return Refusal{400, "SQLDATA", "the answer would be larger than " + std::to_string(limits.maxBytes) +
                                     " bytes; narrow the statement"};
}

// Text written in pieces of one size, every piece full but the last: no
// byte is copied to make room (a string that grows by doubling holds its old
// and its new buffer at once and copies the old one whole), and the byte at
// an offset is found by a division.
class ChunkedText {
 public:
  explicit ChunkedText(size_t chunkBytes) : chunkBytes_(std::max<size_t>(1, chunkBytes)), used_(chunkBytes_) {}

  size_t Size() const { return size_; }

  void Append(char c) {
    if (used_ == chunkBytes_) NewChunk();
    chunks_.back()[used_++] = c;
    ++size_;
  }
  void Append(const char* s, size_t n) {
    while (n > 0) {
      if (used_ == chunkBytes_) NewChunk();
      const size_t take = std::min(n, chunkBytes_ - used_);
      std::memcpy(chunks_.back().get() + used_, s, take);
      used_ += take;
      size_ += take;
      s += take;
      n -= take;
    }
  }
  void Append(std::string_view s) { Append(s.data(), s.size()); }

  // Appends the n bytes at offset at to out; the text stays as it is.
  void CopyTo(size_t at, size_t n, std::string& out) const {
    while (n > 0) {
      const size_t offset = at % chunkBytes_;
      const size_t take = std::min(n, chunkBytes_ - offset);
      out.append(chunks_[at / chunkBytes_].get() + offset, take);
      at += take;
      n -= take;
    }
  }

  // Moves the bytes from where the last move ended up to offset end onto
  // out, and gives back each piece as soon as all its bytes are moved.
  void MoveTo(size_t end, std::string& out) {
    while (moved_ < end) {
      const size_t index = moved_ / chunkBytes_;
      const size_t offset = moved_ % chunkBytes_;
      const size_t take = std::min(end - moved_, chunkBytes_ - offset);
      out.append(chunks_[index].get() + offset, take);
      moved_ += take;
      if (offset + take == chunkBytes_) chunks_[index].reset();
    }
  }

 private:
  void NewChunk() {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunkBytes_));
    used_ = 0;
  }

  const size_t chunkBytes_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_;  // of the last piece
  size_t size_ = 0;
  size_t moved_ = 0;
};

// What the JSON serializer writes goes onto the end of a ChunkedText.
class ChunkedTextOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit ChunkedTextOutput(ChunkedText& text) : text_(text) {}
  void write_character(char c) override { text_.Append(c); }
  void write_characters(const char* s, std::size_t length) override { text_.Append(s, length); }

 private:
  ChunkedText& text_;
};

// The answer's text {"data": [{column: value, ...}, ...], "metadata": [...]},
// written as the rows are read, byte for byte what one dump of the whole
// answer as a tree gives: no row is kept once it is written. A row is
// measured before any of its cells is copied, and refused whole over the row
// bound or where it would take the answer over its limit.
//
// The text is written in pieces of chunkBytes and joined once at the end into
// a string of its exact size, each piece given back as soon as it is copied:
// building an answer takes about its size plus one piece.
//
// A column without a declared type is typed by all its values (all numbers
// give "numeric", all date texts "timestamp", anything else "varchar", any
// blob "blob"), known only at the end. Its texts, blobs and NULLs are written
// the same under every type it can still get; its numbers are written as
// numbers and their places noted, and a column that ends as "varchar" or
// "blob" has them rewritten as the pieces are joined (the notes count
// against the limit).
class AnswerText {
 public:
  AnswerText(const std::vector<std::string>& names, const std::vector<std::optional<ColType>>& declared,
             const SqlLimits& limits, size_t chunkBytes = kAnswerChunkBytes)
      : limits_(limits),
        text_(chunkBytes),
        out_(std::make_shared<ChunkedTextOutput>(text_)),
        writer_(out_, ' ', json::error_handler_t::replace) {
    text_.Append("{\"data\":[");
    for (size_t c = 0; c < names.size(); ++c) {
      Column column;
      column.name = names[c];
      column.declared = declared[c];
      // The key as the answer's serializer writes it.
      column.key = json(names[c]).dump(-1, ' ', false, json::error_handler_t::replace) + ":";
      columns_.push_back(std::move(column));
    }
  }

  long long Rows() const { return rows_; }

  // Writes the row the statement stands on. Throws Refusal.
  void AddRow(sqlite3_stmt* stmt) {
    if (rows_ >= limits_.maxRows)
      throw Refusal{400, "SQLDATA", "the answer would hold more than " + std::to_string(limits_.maxRows) +
                                        " rows; narrow the statement"};
    // What the row will take, from the sizes SQLite knows, before a copy.
    long long rowBytes = 2;
    const int count = static_cast<int>(columns_.size());
    for (int c = 0; c < count; ++c) {
      rowBytes += static_cast<long long>(columns_[static_cast<size_t>(c)].key.size()) + 1;
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_TEXT: rowBytes += sqlite3_column_bytes(stmt, c) + 2; break;
        case SQLITE_BLOB: rowBytes += (sqlite3_column_bytes(stmt, c) + 2LL) / 3 * 4 + 2; break;
        case SQLITE_NULL: rowBytes += 4; break;
        default: rowBytes += 24; break;
      }
    }
    if (rowBytes > limits_.maxRowBytes)
      throw Refusal{400, "SQLDATA", "a row of the answer would be larger than " +
                                        std::to_string(limits_.maxRowBytes) + " bytes; narrow the statement"};
    if (Held() + rowBytes > limits_.maxBytes) throw AnswerTooLarge(limits_);

    text_.Append(rows_ == 0 ? std::string_view("{") : std::string_view(",{"));
    for (int c = 0; c < count; ++c) {
      Column& column = columns_[static_cast<size_t>(c)];
      if (c > 0) text_.Append(',');
      text_.Append(column.key);
      Cell cell;
      cell.type = sqlite3_column_type(stmt, c);
      switch (cell.type) {
        case SQLITE_INTEGER: cell.i = sqlite3_column_int64(stmt, c); break;
        case SQLITE_FLOAT: cell.d = sqlite3_column_double(stmt, c); break;
        case SQLITE_TEXT:
          cell.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
          break;
        case SQLITE_BLOB:
          cell.text = EncodeBase64(static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c)),
                                   static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
          break;
        default: break;
      }
      if (column.declared) {
        Write(CellJson(std::move(cell), *column.declared));
        continue;
      }
      column.Saw(cell);
      if (cell.type == SQLITE_INTEGER || cell.type == SQLITE_FLOAT) {
        // An infinity is written as null: its text is kept aside by its kind.
        const NumberKind kind = cell.type == SQLITE_INTEGER ? NumberKind::Whole
                                : std::isfinite(cell.d)     ? NumberKind::Real
                                : cell.d > 0                ? NumberKind::PlusInfinity
                                                            : NumberKind::MinusInfinity;
        const size_t at = text_.Size();
        Write(CellJson(std::move(cell), ColType::Numeric));
        NumberPlace place;
        place.at = at;
        place.length = static_cast<uint32_t>(text_.Size() - at);
        place.column = static_cast<uint32_t>(c);
        place.kind = kind;
        numbers_.push_back(place);
      } else {
        Write(CellJson(std::move(cell), ColType::Text));
      }
    }
    text_.Append('}');
    ++rows_;
    if (Held() > limits_.maxBytes) throw AnswerTooLarge(limits_);
  }

  // The whole answer's text. Throws Refusal.
  std::string Finish() {
    std::vector<ColType> types;
    for (const Column& column : columns_) types.push_back(column.declared ? *column.declared : column.Type());
    text_.Append("],\"metadata\":");
    json metadata = json::array();
    for (size_t c = 0; c < columns_.size(); ++c)
      metadata.push_back({{"name", columns_[c].name}, {"type", TypeName(types[c])}});
    Write(metadata);
    text_.Append('}');
    return Joined(types);
  }

 private:
  struct Column {
    std::string name;
    std::string key;  // "name":
    std::optional<ColType> declared;
    bool any = false, allNumbers = true, allDates = true, anyBlob = false;

    void Saw(const Cell& c) {
      if (c.type == SQLITE_NULL) return;
      any = true;
      if (c.type == SQLITE_BLOB) anyBlob = true;
      if (c.type != SQLITE_INTEGER && c.type != SQLITE_FLOAT) allNumbers = false;
      std::string date;
      if (c.type != SQLITE_TEXT || c.text.size() != 19 || !NormaliseDateText(c.text, date) || date != c.text)
        allDates = false;
    }
    ColType Type() const {
      if (!any) return ColType::Text;
      if (anyBlob) return ColType::Blob;
      if (allNumbers) return ColType::Numeric;
      if (allDates) return ColType::Timestamp;
      return ColType::Text;
    }
  };

  // A number written in a column of no declared type.
  enum class NumberKind : uint32_t { Whole, Real, PlusInfinity, MinusInfinity };
  struct NumberPlace {
    size_t at;
    uint32_t length;
    uint32_t column : 30;
    NumberKind kind : 2;
  };

  long long Held() const {
    return static_cast<long long>(text_.Size() + numbers_.size() * sizeof(NumberPlace));
  }

  void Write(const json& value) { writer_.dump(value, false, false, 0); }

  // What a number of a column that ended as "varchar" (the number as a
  // text) or "blob" (an empty text) becomes; written is the number as it
  // was written, which reads back as the value it was written from.
  static std::string Rewritten(const NumberPlace& n, ColType type, const std::string& written) {
    if (type == ColType::Blob) return "\"\"";
    switch (n.kind) {
      case NumberKind::Whole: return '"' + written + '"';
      case NumberKind::Real: return '"' + FloatText(std::strtod(written.c_str(), nullptr)) + '"';
      case NumberKind::PlusInfinity: return '"' + FloatText(HUGE_VAL) + '"';
      case NumberKind::MinusInfinity: return '"' + FloatText(-HUGE_VAL) + '"';
    }
    return written;
  }

  // The pieces joined into one string of the answer's exact size, the
  // numbers of columns that ended as "varchar" or "blob" rewritten on the
  // way. Throws Refusal where the answer ends over its limit.
  std::string Joined(const std::vector<ColType>& types) {
    const auto rewritten = [&](const NumberPlace& n) { return types[n.column] != ColType::Numeric; };
    long long size = static_cast<long long>(text_.Size());
    std::string written;
    for (const NumberPlace& n : numbers_) {
      if (!rewritten(n)) continue;
      written.clear();
      text_.CopyTo(n.at, n.length, written);
      size += static_cast<long long>(Rewritten(n, types[n.column], written).size()) - n.length;
    }
    if (size > limits_.maxBytes) throw AnswerTooLarge(limits_);
    std::string out;
    out.reserve(static_cast<size_t>(size));
    for (const NumberPlace& n : numbers_) {
      if (!rewritten(n)) continue;
      text_.MoveTo(n.at, out);
      written.clear();
      text_.MoveTo(n.at + n.length, written);
      out += Rewritten(n, types[n.column], written);
    }
    text_.MoveTo(text_.Size(), out);
    numbers_.clear();
    numbers_.shrink_to_fit();
    return out;
  }

  const SqlLimits& limits_;
  ChunkedText text_;
  nlohmann::detail::output_adapter_t<char> out_;
  nlohmann::detail::serializer<json> writer_;
  std::vector<Column> columns_;
  std::vector<NumberPlace> numbers_;
  long long rows_ = 0;
};

// Stops a running statement (through SQLite's progress handler) at its
// deadline or when it is cancelled.
struct StatementWatch {
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<bool>* cancel = nullptr;
  bool timedOut = false;
  bool cancelled = false;

  static int Check(void* p) {
    auto* w = static_cast<StatementWatch*>(p);
    if (w->cancel && w->cancel->load()) {
      w->cancelled = true;
      return 1;
    }
    if (std::chrono::steady_clock::now() >= w->deadline) {
      w->timedOut = true;
      return 1;
    }
    return 0;
  }
};

// Removes the progress handler again whatever way the statement ends.
struct WatchInstall {
  sqlite3* db;
  WatchInstall(sqlite3* d, StatementWatch& w) : db(d) {
    sqlite3_progress_handler(db, kStatementCheckSteps, &StatementWatch::Check, &w);
  }
  ~WatchInstall() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
};

Refusal StoppedRefusal(const StatementWatch& w, const SqlLimits& limits) {
  if (w.cancelled) return Refusal{503, "SQLDATA", "the statement was stopped: the request ended"};
  return Refusal{504, "SQLDATA",
                 "the statement ran longer than " + std::to_string(limits.deadline.count()) + " ms and was stopped"};
}

// Refuses (403) a statement whose program reads a secret column of a site
// table (naming the column) or SQLite's catalogue in any way the authorizer
// did not see. Every statement is looked at, whatever its text names: a
// table can be named in more spellings than any reading of the text knows.
void ExpectNoSecretRead(sqlite3* db, const std::string& sql) {
  SecretPages pages;
  {
    std::lock_guard lock(secretPagesMutex);
    const auto it = secretPagesOf.find(db);
    if (it != secretPagesOf.end()) pages = it->second;
  }
  sqlite3_stmt* raw = nullptr;
  const std::string explain = "EXPLAIN " + sql;
  if (sqlite3_prepare_v2(db, explain.c_str(), static_cast<int>(explain.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    throw Refusal{400, "SQLDATA", std::string("the statement cannot run: ") + sqlite3_errmsg(db)};
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> program(raw, sqlite3_finalize);
  std::map<int, int> cursorPage;  // cursor -> root page of the main database's table it reads
  while (sqlite3_step(program.get()) == SQLITE_ROW) {
    const char* op = reinterpret_cast<const char*>(sqlite3_column_text(program.get(), 1));
    if (!op) continue;
    const std::string opcode = op;
    const int p1 = sqlite3_column_int(program.get(), 2);
    const int p2 = sqlite3_column_int(program.get(), 3);
    const int p3 = sqlite3_column_int(program.get(), 4);
    if (opcode == "OpenRead" || opcode == "OpenWrite" || opcode == "ReopenIdx") {
      // Page 1 of every schema holds its catalogue.
      if (p2 == 1) throw Refusal{403, "SQLDATA", "the statement reads the schema catalogue, which no statement may read"};
      if (p3 == 0)
        cursorPage[p1] = p2;
      else
        cursorPage.erase(p1);
    } else if (opcode == "OpenDup") {
      const auto from = cursorPage.find(p2);
      if (from != cursorPage.end()) cursorPage[p1] = from->second;
    } else if (opcode.rfind("Open", 0) == 0 || opcode == "SorterOpen") {
      cursorPage.erase(p1);  // an ephemeral table, a sorter, a pseudo-table
    } else if (opcode == "Column") {
      const auto cursor = cursorPage.find(p1);
      if (cursor == cursorPage.end()) continue;
      const auto table = pages.find(cursor->second);
      if (table == pages.end()) continue;
      const auto column = table->second.find(p2);
      if (column != table->second.end())
        throw Refusal{403, "SQLDATA", "the statement reads the column " + Upper(column->second) +
                                          ", which no statement may read"};
    }
  }
}

// The names (upper case, without the colon) of a statement's parameters by
// their numbers (index 0 unused), read from its tokens: SQLite numbers named
// parameters in the order they first appear. Empty when the statement has
// parameters of another form or the numbering does not match SQLite's.
std::vector<std::string> ParameterNames(const std::string& sql, sqlite3_stmt* stmt) {
  const int count = sqlite3_bind_parameter_count(stmt);
  std::vector<std::string> names(1);
  if (count == 0) return names;
  std::unordered_map<std::string, int> numbers;
  std::vector<std::string> raw(1);
  try {
    for (const SqlToken& token : TokenizeSql(sql)) {
      if (token.kind != SqlTokenKind::Parameter) continue;
      if (numbers.emplace(token.text, static_cast<int>(raw.size())).second) {
        raw.push_back(token.text);
        names.push_back(Upper(token.text.substr(1)));
      }
    }
  } catch (const SqlDialectError&) {
    return {};
  }
  if (static_cast<int>(raw.size()) - 1 != count) return {};
  for (const int i : {1, (count + 1) / 2, count}) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    if (!name || raw[static_cast<size_t>(i)] != name) return {};
  }
  return names;
}

// SQLite numbers at most this many parameters in one statement; a body that
// brings more could never be bound whole.
constexpr size_t kMaxParams = 32766;

Refusal TooManyParams(size_t count) {
  return Refusal{400, "params", "the body brings " + std::to_string(count) + " parameters; at most " +
                                    std::to_string(kMaxParams) + " are accepted in one statement"};
}

Refusal HeapRefusal(const SqlLimits& limits) {
  return Refusal{400, "SQLDATA", "the statement needs more than " + std::to_string(limits.maxHeapBytes / (1024 * 1024)) +
                                     " MiB of memory; narrow the statement"};
}

// Prepares the translated statement once and runs it for each parameter set,
// writing the rows into the answer's text as they come. Throws Refusal.
// The deadline counts from `arrived`, the moment the handler took the body.
std::string RunStatement(sqlite3* db, const std::string& clientSql, const std::vector<std::vector<Param>>& paramSets,
                         const SqlLimits& limits, std::chrono::steady_clock::time_point arrived) {
  // What SQLite takes for the statement, from its prepare to its end.
  appserver::StatementHeapScope heap(limits.maxHeapBytes);
  StatementWatch watch;
  watch.deadline = arrived + limits.deadline;
  watch.cancel = limits.cancel;
  WatchInstall installed(db, watch);
  // The dialect's functions ask the same check during a long call.
  SqlStopScope functionStop(&StatementWatch::Check, &watch);
  std::string sql;
  try {
    // SQLite's prepare takes time that grows with the square of the named
    // parameters, and it does not look at the deadline meanwhile: count
    // them first, in every form SQLite takes (?, ?NNN, :NAME, @NAME, $NAME).
    size_t parameters = 0;
    for (const SqlToken& token : TokenizeSql(clientSql))
      if (token.kind == SqlTokenKind::Parameter ||
          (token.kind == SqlTokenKind::Symbol && (token.text == "?" || token.text == "@" || token.text == "$")))
        ++parameters;
    if (parameters > kMaxStatementParameters)
      throw Refusal{400, "SQLDATA", "the statement has " + std::to_string(parameters) + " parameters; at most " +
                                        std::to_string(kMaxStatementParameters) + " are accepted in one statement"};
    sql = TranslateSelect(clientSql);
  } catch (const SqlDialectError& e) {
    throw Refusal{400, "SQLDATA", e.what()};
  }

  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  refusedSecret.clear();
  int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), 0, &raw, &tail);
  if ((rc & 0xFF) == SQLITE_INTERRUPT) {
    sqlite3_finalize(raw);
    throw StoppedRefusal(watch, limits);
  }
  if ((rc & 0xFF) == SQLITE_NOMEM && heap.Refused()) {
    sqlite3_finalize(raw);
    throw HeapRefusal(limits);
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  // A refusal of the authorizer comes back as SQLITE_AUTH or, from some
  // parts of SQLite, as a plain error with this message.
  if (rc == SQLITE_AUTH || (rc != SQLITE_OK && std::strcmp(sqlite3_errmsg(db), "not authorized") == 0)) {
    if (!refusedSecret.empty())
      throw Refusal{403, "SQLDATA", "the statement reads the column " + Upper(refusedSecret) +
                                        ", which no statement may read"};
    throw Refusal{403, "SQLDATA", "the statement reads something it may not read"};
  }
  if (rc != SQLITE_OK) throw Refusal{400, "SQLDATA", std::string("the statement cannot run: ") + sqlite3_errmsg(db)};
  if (!stmt) throw Refusal{400, "SQLDATA", "the statement is empty"};
  for (const char* p = tail; p && *p; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) throw Refusal{400, "SQLDATA", "only one statement is accepted"};
  }
  if (!sqlite3_stmt_readonly(stmt.get())) throw Refusal{403, "SQLDATA", "only reading statements are accepted"};

  const int columns = sqlite3_column_count(stmt.get());
  std::vector<std::optional<ColType>> declared(static_cast<size_t>(columns));
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (int c = 0; c < columns; ++c) {
    std::string name = Lower(sqlite3_column_name(stmt.get(), c) ? sqlite3_column_name(stmt.get(), c) : "");
    // Duplicate names get a suffix, as the client's dataset does: a row
    // object cannot hold one member twice.
    int n = seen[name]++;
    if (n > 0) name += "_" + std::to_string(n);
    names.push_back(name);
    declared[static_cast<size_t>(c)] = FromDeclared(sqlite3_column_decltype(stmt.get(), c));
  }

  ExpectNoSecretRead(db, sql);
  AnswerText answer(names, declared, limits, limits.answerChunkBytes);

  // The statement's parameter names, read once; each set's values are
  // found by name in an index of the set, so binding costs the statement's
  // parameters plus the set's, and it counts against the deadline.
  const auto checkDeadline = [&] {
    if (StatementWatch::Check(&watch)) throw StoppedRefusal(watch, limits);
  };
  const int paramCount = sqlite3_bind_parameter_count(stmt.get());
  std::vector<std::string> paramNames = ParameterNames(sql, stmt.get());
  if (paramNames.empty()) {
    // SQLite finds a parameter's name by a walk through all of them.
    paramNames.assign(static_cast<size_t>(paramCount) + 1, std::string());
    for (int i = 1; i <= paramCount; ++i) {
      if (i % 64 == 0) checkDeadline();
      const char* pname = sqlite3_bind_parameter_name(stmt.get(), i);
      if (pname) paramNames[static_cast<size_t>(i)] = Upper(pname + 1);
    }
  }
  static const std::vector<Param> kNoParams;
  const size_t setCount = paramSets.empty() ? 1 : paramSets.size();
  for (size_t s = 0; s < setCount; ++s) {
    const std::vector<Param>& set = paramSets.empty() ? kNoParams : paramSets[s];
    checkDeadline();
    std::unordered_map<std::string_view, const Param*> byName;
    byName.reserve(set.size());
    for (const Param& p : set) {
      byName[p.name] = &p;  // a name given twice: the last value counts
      if (byName.size() % 1024 == 0) checkDeadline();
    }
    sqlite3_reset(stmt.get());
    sqlite3_clear_bindings(stmt.get());
    for (int i = 1; i <= paramCount; ++i) {
      if (i % 1024 == 0) checkDeadline();
      const std::string& name = paramNames[static_cast<size_t>(i)];
      if (name.empty()) continue;
      const auto found = byName.find(name);
      if (found == byName.end()) continue;
      const Param& p = *found->second;
      const int bound = p.value.isNull ? sqlite3_bind_null(stmt.get(), i)
                                       : sqlite3_bind_text64(stmt.get(), i, p.value.text.c_str(), p.value.text.size(),
                                                             SQLITE_TRANSIENT, SQLITE_UTF8);
      if (bound == SQLITE_TOOBIG)
        throw Refusal{400, "params", "the value of the parameter " + name + " is larger than " +
                                         std::to_string(kMaxSqlValueBytes) + " bytes"};
      if (bound == SQLITE_NOMEM && heap.Refused()) throw HeapRefusal(limits);
      if (bound != SQLITE_OK) throw Refusal{500, "Unexpected", "the parameter " + name + " could not be bound"};
    }
    for (;;) {
      rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        int primary = rc & 0xFF;
        if (primary == SQLITE_INTERRUPT && (watch.timedOut || watch.cancelled)) throw StoppedRefusal(watch, limits);
        if (primary == SQLITE_NOMEM && heap.Refused()) throw HeapRefusal(limits);
        if (primary == SQLITE_NOMEM)
          throw Refusal{503, "SQLDATA", "the server is short of memory for statements; try again shortly"};
        std::string message = sqlite3_errmsg(db);
        if (primary == SQLITE_ERROR || primary == SQLITE_MISMATCH || primary == SQLITE_RANGE ||
            primary == SQLITE_TOOBIG || primary == SQLITE_AUTH)
          throw Refusal{400, "SQLDATA", "the statement failed: " + message};
        throw Refusal{500, "Unexpected", "the database could not be read: " + message};
      }
      answer.AddRow(stmt.get());
    }
  }

  return answer.Finish();
}

SqlAnswer TextAnswer(std::string text) {
  SqlAnswer a;
  a.status = 200;
  a.body = std::move(text);
  return a;
}

std::string DecodeSql(const json& value) {
  if (!value.is_string()) throw Refusal{400, "SQLDATA", "the statement is missing"};
  auto sql = DecodeBase64(value.get<std::string>());
  if (!sql) throw Refusal{400, "SQLDATA", "the statement is not valid Base64"};
  return *sql;
}

// A parameter value of the multi form: a text, a number or null.
SqlParamValue PlainParamValue(const json& v) {
  if (v.is_null()) return SqlParamValue{true, {}};
  if (v.is_string()) return NormaliseParamValue(v.get<std::string>());
  if (v.is_number_integer()) return SqlParamValue{false, std::to_string(v.get<std::int64_t>())};
  if (v.is_number()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v.get<double>());
    return SqlParamValue{false, buf};
  }
  if (v.is_boolean()) return SqlParamValue{false, v.get<bool>() ? "1" : "0"};
  throw Refusal{400, "params", "a parameter value must be a text, a number or null"};
}

}  // namespace

void PrepareSqlConnection(sqlite3* db, const std::string& fixedNow) {
  RegisterDialectFunctions(db, fixedNow);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  // A statement's scratch (temporary tables, the rows a recursive UNION has
  // seen, sorters) stays in memory, where the statement's heap bound counts
  // it, never in a temporary file that could fill the disk.
  sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
  SecretPages pages = FindSecretPages(db);
  {
    std::lock_guard lock(secretPagesMutex);
    secretPagesOf[db] = std::move(pages);
  }
  std::set<std::string> stored = FindStoredNames(db);
  {
    std::lock_guard lock(storedNamesMutex);
    storedNamesOf[FileOf(db)] = std::move(stored);
  }
  sqlite3_set_authorizer(db, Authorize, db);
  // SQLite's own bound of the parameters of a statement, the same as the count before it.
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, static_cast<int>(kMaxStatementParameters));
  // Belt and braces: no ATTACH of other files, no extension loading.
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  // No single value (a pad, a concatenation, a parameter), and no record of
  // a sorter or a temporary table, may take more than this; so no step of a
  // statement's program builds more (see kMaxSqlValueBytes).
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaxSqlValueBytes));
  // Nor may a statement answer, sort or group by more columns than this.
  sqlite3_limit(db, SQLITE_LIMIT_COLUMN, kMaxSqlColumns);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

SqlAnswer HandleSqlOpen(sqlite3* db, const std::string& requestBody, const std::string& /*operatorCode*/,
                        const SqlLimits& limits) {
  // The operator of the session is the caller's; the body's TANTOCD entry is
  // the client's own claim and plays no part in what the statement reads.
  const auto arrived = std::chrono::steady_clock::now();
  try {
    const json body = ParsedBody(requestBody, limits);
    if (!body.is_array()) throw Refusal{400, "body", "the body must be a JSON array"};
    std::optional<std::string> sql;
    std::vector<Param> params;
    for (const json& item : body) {
      if (!item.is_object() || !item.contains("key") || !item["key"].is_string())
        throw Refusal{400, "body", "every element needs a \"key\""};
      std::string key = item["key"].get<std::string>();
      json value1 = item.value("value1", json());
      json value2 = item.value("value2", json());
      if (key == "SQLDATA") {
        if (sql) throw Refusal{400, "SQLDATA", "only one statement is accepted"};
        sql = DecodeSql(value1);
      } else if (key.rfind("PARAM", 0) == 0 && key.size() > 5) {
        if (params.size() >= kMaxParams) throw TooManyParams(params.size() + 1);
        if (!value1.is_string() || value1.get<std::string>().empty())
          throw Refusal{400, key, "the parameter has no name"};
        Param p;
        p.name = Upper(value1.get<std::string>());
        if (!p.name.empty() && p.name[0] == ':') p.name.erase(0, 1);
        if (value2.is_null()) {
          p.value.isNull = true;
        } else if (value2.is_string()) {
          auto decoded = DecodeBase64(value2.get<std::string>());
          if (!decoded) throw Refusal{400, key, "the parameter value is not valid Base64"};
          p.value = NormaliseParamValue(*decoded);
        } else {
          throw Refusal{400, key, "the parameter value must be a Base64 text"};
        }
        params.push_back(std::move(p));
      }
      // TANTOCD and unknown keys are ignored.
    }
    if (!sql) throw Refusal{400, "SQLDATA", "the statement is missing"};
    return TextAnswer(RunStatement(db, *sql, {params}, limits, arrived));
  } catch (const Refusal& r) {
    return ErrorAnswer(r);
  } catch (const std::exception&) {
    return ErrorAnswer(Refusal{500, "Unexpected", "the statement could not be run"});
  }
}

SqlAnswer HandleSqlOpenMulti(sqlite3* db, const std::string& requestBody, const std::string& /*operatorCode*/,
                             const SqlLimits& limits) {
  // {"sql": Base64 text, "paramcount": n, "params": [set, ...]}: the statement
  // runs once per parameter set and the rows of all runs form one answer. A
  // set is an object {"NAME": value, ...} or an array of {"name", "value"}
  // objects; values are plain JSON texts, numbers or null.
  const auto arrived = std::chrono::steady_clock::now();
  try {
    const json body = ParsedBody(requestBody, limits);
    if (!body.is_object()) throw Refusal{400, "body", "the body must be a JSON object"};
    std::string sql = DecodeSql(body.value("sql", json()));
    std::vector<std::vector<Param>> sets;
    json params = body.value("params", json::array());
    if (!params.is_array()) throw Refusal{400, "params", "\"params\" must be an array"};
    for (const json& set : params) {
      std::vector<Param> ps;
      if (set.is_object()) {
        for (auto it = set.begin(); it != set.end(); ++it) {
          std::string name = Upper(it.key());
          if (!name.empty() && name[0] == ':') name.erase(0, 1);
          ps.push_back({name, PlainParamValue(it.value())});
        }
      } else if (set.is_array()) {
        for (const json& p : set) {
          if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
            throw Refusal{400, "params", "a parameter needs a \"name\""};
          std::string name = Upper(p["name"].get<std::string>());
          if (!name.empty() && name[0] == ':') name.erase(0, 1);
          ps.push_back({name, PlainParamValue(p.value("value", json()))});
        }
      } else {
        throw Refusal{400, "params", "a parameter set must be an object or an array"};
      }
      if (ps.size() > kMaxParams) throw TooManyParams(ps.size());
      sets.push_back(std::move(ps));
    }
    return TextAnswer(RunStatement(db, sql, sets, limits, arrived));
  } catch (const Refusal& r) {
    return ErrorAnswer(r);
  } catch (const std::exception&) {
    return ErrorAnswer(Refusal{500, "Unexpected", "the statement could not be run"});
  }
}
