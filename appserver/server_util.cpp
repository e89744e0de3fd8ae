#include "server_util.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

namespace appserver {

std::string ErrorBody(const std::string& field, const std::string& message, bool base64Message)
{
  Json body;
  body["errorDetails"]["errorField"] = field;
  body["errorDetails"]["errorMessage"] = base64Message ? Base64Encode(message) : message;
  return DumpJson(body);
}

std::string ErrorPage(int status, const std::string& method, const std::string& path)
{
  const std::string title = std::to_string(status) + " Internal Server Error";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head>\n<body><h1>" + title + "</h1>\n<p>The server could not complete the request " +
         HtmlEscape(method) + " " + HtmlEscape(Printable(path)) +
         ". Please try again later or ask the system administrator.</p></body></html>\n";
}

std::string HtmlEscape(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Base64Encode(const std::string& bytes)
{
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Sha256Hex(const std::string& text)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0f];
  }
  return out;
}

std::string RandomToken()
{
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random bytes");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0x0f];
  }
  return out;
}

std::string Printable(const std::string& text, size_t maxLength)
{
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= maxLength) {
      out += "...";
      break;
    }
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  return out;
}

RequestError OutOfDescriptors()
{
  return RequestError(503, "server", "the server has no file descriptor free; try again shortly", 1);
}

namespace {

// Whether a failed call of `db` failed for want of a descriptor.
bool NoDescriptor(sqlite3* db, int rc)
{
  const int primary = rc & 0xff;
  if (!db || (primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR))
    return false;
  const int error = sqlite3_system_errno(db);
  return error == EMFILE || error == ENFILE;
}

// Throws what a failed call of `db` means: OutOfDescriptors() when it had no
// descriptor, else the library's message after `what`.
[[noreturn]] void Fail(sqlite3* db, int rc, const char* what)
{
  if (NoDescriptor(db, rc))
    throw OutOfDescriptors();
  throw std::runtime_error(std::string(what) + sqlite3_errmsg(db));
}

}  // namespace

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db)
{
  if (const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
      rc != SQLITE_OK)
    Fail(db, rc, "prepare failed: ");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, const std::string& value)
{
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int index, long long value)
{
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::BindNull(int index)
{
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::Step()
{
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  Fail(db_, rc, "step failed: ");
}

void Statement::Reset()
{
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }
std::string Statement::ColumnName(int i) const { return sqlite3_column_name(stmt_, i); }
bool Statement::IsNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
long long Statement::Int(int i) const { return sqlite3_column_int64(stmt_, i); }
double Statement::Real(int i) const { return sqlite3_column_double(stmt_, i); }
int Statement::Type(int i) const { return sqlite3_column_type(stmt_, i); }

std::string Statement::Text(int i) const
{
  const auto* p = sqlite3_column_text(stmt_, i);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
           : std::string();
}

void Exec(sqlite3* db, const std::string& sql)
{
  char* error = nullptr;
  if (const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    if (NoDescriptor(db, rc))
      throw OutOfDescriptors();
    throw std::runtime_error("statement failed: " + message);
  }
}

namespace {

// Handles a request has finished with, kept open for the next one of the same
// database and flags: opening a handle reads the whole schema again, and the
// last handle to close would checkpoint and remove the WAL file each time.
class IdleHandles {
 public:
  // A kept handle only while the path still names the file it has open: a
  // database moved or replaced under the server is opened anew.
  struct Handle {
    sqlite3* db;
    dev_t dev;
    ino_t ino;
  };

  Handle Take(const std::string& path, int flags, const std::string& use)
  {
    struct stat now {};
    const bool exists = ::stat(path.c_str(), &now) == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = idle_.find({path, flags, use});
    if (it == idle_.end())
      return {};
    while (!it->second.empty()) {
      const Handle h = it->second.back();
      it->second.pop_back();
      if (exists && h.dev == now.st_dev && h.ino == now.st_ino)
        return h;
      sqlite3_close(h.db);
    }
    return {};
  }
  // False when the handle should be closed instead.
  bool Give(const std::string& path, int flags, const std::string& use, const Handle& h)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& list = idle_[{path, flags, use}];
    if (list.size() >= kMaxIdle)
      return false;
    list.push_back(h);
    return true;
  }
  void CloseAll()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, list] : idle_)
      for (const Handle& h : list)
        sqlite3_close(h.db);
    idle_.clear();
  }

 private:
  static constexpr size_t kMaxIdle = 16;
  std::mutex mutex_;
  std::map<std::tuple<std::string, int, std::string>, std::vector<Handle>> idle_;
};

IdleHandles& Idle()
{
  static IdleHandles* handles = new IdleHandles;  // used until the process ends
  return *handles;
}

}  // namespace

Connection::Connection(const std::string& path, int flags, const std::string& use)
    : path_(path), flags_(flags), use_(use)
{
  const IdleHandles::Handle kept = Idle().Take(path, flags, use);
  if ((db_ = kept.db)) {
    dev_ = kept.dev;
    ino_ = kept.ino;
    return;
  }
  if (const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    const bool noDescriptor = NoDescriptor(db_, rc);
    sqlite3_close(db_);
    db_ = nullptr;
    if (noDescriptor)
      throw OutOfDescriptors();
    throw std::runtime_error("cannot open database " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_extended_result_codes(db_, 1);
  // The site database runs in WAL mode: a commit is atomic and survives a
  // crash of the server without a sync of its own (the checkpoints sync).
  // Syncing every commit made each number block and save wait for the disk.
  sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  // What a statement deletes or replaces is overwritten in the file, not
  // left in its free space (set here, whatever the library's build default).
  sqlite3_exec(db_, "PRAGMA secure_delete=ON", nullptr, nullptr, nullptr);
  // The file this handle has open (a new database is created by the open).
  struct stat opened {};
  reusable_ = ::stat(path.c_str(), &opened) == 0;
  dev_ = opened.st_dev;
  ino_ = opened.st_ino;
}

Connection::~Connection()
{
  // A handle goes back only in a clean state: no transaction left open and
  // no statement still prepared on it.
  if (db_ && reusable_ && sqlite3_get_autocommit(db_) && !sqlite3_next_stmt(db_, nullptr) &&
      Idle().Give(path_, flags_, use_, {db_, dev_, ino_}))
    return;
  sqlite3_close(db_);
}

void CloseIdleConnections() { Idle().CloseAll(); }

HandlePool::HandlePool(const std::string& path, int flags, int size, std::chrono::milliseconds wait) : wait_(wait)
{
  try {
    for (int i = 0; i < size; ++i) {
      sqlite3* db = nullptr;
      const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
      if (db)
        all_.push_back(db);
      if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open database " + path + ": " + sqlite3_errmsg(db));
      sqlite3_busy_timeout(db, 10000);
      sqlite3_extended_result_codes(db, 1);
      // One read opens what later reads need (the log of a database in WAL
      // mode); a read transaction is not kept.
      Statement(db, "SELECT count(*) FROM sqlite_schema").Step();
      idle_.push_back(db);
    }
  } catch (...) {
    for (sqlite3* db : all_)
      sqlite3_close(db);
    throw;
  }
}

HandlePool::~HandlePool()
{
  for (sqlite3* db : all_)
    sqlite3_close(db);
}

HandlePool::Lease HandlePool::Take()
{
  std::unique_lock lock(mutex_);
  if (!freed_.wait_for(lock, wait_, [this] { return !idle_.empty(); }))
    throw RequestError(503, "server", "the server is busy; try again shortly", 1);
  sqlite3* db = idle_.back();
  idle_.pop_back();
  return Lease(*this, db);
}

void HandlePool::Give(sqlite3* db)
{
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(db);
  }
  freed_.notify_one();
}

HandlePool::Lease::~Lease()
{
  if (!db_)
    return;
  // A statement left prepared or a transaction left open goes with the lease.
  for (sqlite3_stmt* st = nullptr; (st = sqlite3_next_stmt(db_, nullptr));)
    sqlite3_finalize(st);
  if (!sqlite3_get_autocommit(db_))
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  pool_->Give(db_);
}

Transaction::Transaction(sqlite3* db, bool immediate) : db_(db)
{
  Exec(db_, immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
  if (open_)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit()
{
  Exec(db_, "COMMIT");
  open_ = false;
}

bool TableExists(sqlite3* db, const std::string& table)
{
  Statement st(db, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND upper(name) = upper(?)");
  st.Bind(1, table);
  return st.Step();
}

size_t Utf8Length(const std::string& text)
{
  size_t n = 0;
  for (const char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool HoldsControlCharacter(const std::string& text)
{
  for (size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if ((u < 0x20 && u != '\t' && u != '\r' && u != '\n') || u == 0x7f)
      return true;
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // C1 controls U+0080..U+009F: C2 80..C2 9F.
    if (u == 0xc2 && next >= 0x80 && next <= 0x9f)
      return true;
    // The line and paragraph separators U+2028, U+2029: E2 80 A8, E2 80 A9.
    if (u == 0xe2 && next == 0x80 && i + 2 < text.size() &&
        (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9))
      return true;
  }
  return false;
}

void CheckStoredText(const std::string& member, const std::string& text, size_t maxChars, const std::string& where)
{
  const std::string prefix = where.empty() ? std::string() : where + ": ";
  if (HoldsControlCharacter(text))
    throw RequestError(400, member,
                       prefix + "\"" + member +
                           "\" holds a control character or a line separator (only TAB, CR and LF may stand in a text)");
  if (Utf8Length(text) > maxChars)
    throw RequestError(400, member,
                       prefix + "\"" + member + "\" is longer than its " + std::to_string(maxChars) + " characters");
}

bool KeepDatabaseFilesPrivate(const std::string& path)
{
  bool kept = true;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = path + suffix;
    // The database itself is created when missing (0600 from its first
    // byte); the files beside it are SQLite's to create.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (*suffix ? 0 : O_CREAT), 0600);
    if (fd < 0) {
      kept = kept && errno == ENOENT && *suffix;
      continue;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0))
      kept = false;
    ::close(fd);
  }
  return kept;
}

bool IsLoopbackAddress(const std::string& address)
{
  std::string v4 = address;
  const std::string mapped = "::ffff:";
  if (v4.size() > mapped.size() && v4.compare(0, mapped.size(), mapped) == 0)
    v4 = v4.substr(mapped.size());
  if (address == "::1")
    return true;
  // Four dotted numbers of 0-255, the first 127.
  int parts = 0;
  size_t at = 0;
  while (at <= v4.size()) {
    const size_t dot = v4.find('.', at);
    const std::string part = v4.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(part) > 255 || (parts == 0 && part != "127"))
      return false;
    ++parts;
    if (dot == std::string::npos)
      break;
    at = dot + 1;
  }
  return parts == 4;
}

}  // namespace appserver
