#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace appserver {

using Json = nlohmann::ordered_json;

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";
inline constexpr const char* kHtmlContentType = "text/html; charset=utf-8";

// A refusal the server can name: answered as JSON {"errorDetails": ...} with
// a 4xx status (or 503 for load, with Retry-After when retryAfterSeconds is
// given). Anything else that escapes a handler is an unexpected failure.
class RequestError : public std::exception {
 public:
  RequestError(int status, std::string field, std::string message, int retryAfterSeconds = 0)
      : status_(status), field_(std::move(field)), message_(std::move(message)), retryAfter_(retryAfterSeconds) {}
  int Status() const { return status_; }
  const std::string& Field() const { return field_; }
  const std::string& Message() const { return message_; }
  int RetryAfterSeconds() const { return retryAfter_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int status_;
  std::string field_;
  std::string message_;
  int retryAfter_ = 0;
};

// What a request meets when the process has no file descriptor left (a
// database handle or a file it needs cannot be opened): 503 with
// Retry-After, a refusal for load like the others, never an unexpected
// failure. Connection and Statement throw it on EMFILE and ENFILE.
RequestError OutOfDescriptors();

// {"errorDetails": {"errorField", "errorMessage"}}; a DELETE answer carries the
// message in Base64, which is how the client reads the error of a DELETE.
std::string ErrorBody(const std::string& field, const std::string& message, bool base64Message);

// The page of an unexpected failure: says what failed, never why.
std::string ErrorPage(int status, const std::string& method, const std::string& path);

// The JSON text of an answer; texts from the database that are not valid
// UTF-8 are sent with replacement characters instead of failing the answer.
inline std::string DumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string HtmlEscape(const std::string& text);
std::string Base64Encode(const std::string& bytes);

// Lower-case hex SHA-256 of a text; tokens and session ids are kept only so.
std::string Sha256Hex(const std::string& text);

// 32 random bytes from the system generator as 64 hex characters.
std::string RandomToken();

// Path components and header values reach the log: keep them to one printable line.
std::string Printable(const std::string& text, size_t maxLength = 200);

// Characters of a UTF-8 text (the bytes that do not continue a sequence).
size_t Utf8Length(const std::string& text);
// Whether a UTF-8 text holds a control character other than TAB, CR and LF
// (C0, DEL, C1) or the line or paragraph separator U+2028, U+2029; no stored
// text may (the client refuses them in its files too).
bool HoldsControlCharacter(const std::string& text);
// Refuses (400, naming the member) a text to be stored that holds such a
// control character or is longer than maxChars characters; `where` starts
// the message ("" for none).
void CheckStoredText(const std::string& member, const std::string& text, size_t maxChars,
                     const std::string& where = std::string());

// Makes a SQLite database file of the server the owner's alone (0600)
// before it is opened, whatever the umask: created so when missing, and an
// existing one (an older database may be 0644) set so, with the -wal, -shm
// and -journal files beside it (SQLite gives new ones the database's mode).
// False when a file's mode could not be set (the server does not own it).
bool KeepDatabaseFilesPrivate(const std::string& path);

// Thin RAII and helpers over SQLite for the server's own statements.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& value);
  Statement& Bind(int index, long long value);
  Statement& BindNull(int index);
  bool Step();  // true while a row is there
  void Reset();
  int ColumnCount() const;
  std::string ColumnName(int i) const;
  bool IsNull(int i) const;
  long long Int(int i) const;
  double Real(int i) const;
  std::string Text(int i) const;
  int Type(int i) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  sqlite3_stmt* Raw() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const std::string& sql);

// An open SQLite connection that closes itself, or keeps the handle for the
// next connection to the same database with the same flags.
class Connection {
 public:
  // Use names what the caller sets up on the handle beyond the defaults
  // (functions, an authorizer): a handle goes back only to callers of the
  // same use.
  Connection(const std::string& path, int flags, const std::string& use = std::string());
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* Get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
  int flags_ = 0;
  std::string use_;
  bool reusable_ = true;
  unsigned long long dev_ = 0, ino_ = 0;
};

// Closes the handles kept for reuse (when the server stops).
void CloseIdleConnections();

// Handles of one database opened once and kept open, for a route that must
// work when the process has no descriptor left (the login): each has read
// the database once, so its files (the write-ahead log among them) are open.
// A caller takes one for a short read and gives it back; when all are taken
// it waits for one (at most `wait`, then 503 with Retry-After).
class HandlePool {
 public:
  HandlePool(const std::string& path, int flags, int size, std::chrono::milliseconds wait);
  ~HandlePool();
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  class Lease {
   public:
    Lease(HandlePool& pool, sqlite3* db) : pool_(&pool), db_(db) {}
    Lease(Lease&& other) noexcept : pool_(other.pool_), db_(other.db_) { other.db_ = nullptr; }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    sqlite3* Get() const { return db_; }

   private:
    HandlePool* pool_;
    sqlite3* db_;
  };
  Lease Take();

 private:
  void Give(sqlite3* db);

  std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<sqlite3*> all_, idle_;
};

// Runs a block in BEGIN IMMEDIATE ... COMMIT, rolling back on an exception.
class Transaction {
 public:
  explicit Transaction(sqlite3* db, bool immediate = true);
  ~Transaction();
  void Commit();

 private:
  sqlite3* db_;
  bool open_ = true;
};

bool TableExists(sqlite3* db, const std::string& table);

// Whether a peer's address (as the HTTP server gives it) is this machine's
// loopback: 127.0.0.0/8, ::1, or 127.x mapped into IPv6.
bool IsLoopbackAddress(const std::string& address);

}  // namespace appserver
