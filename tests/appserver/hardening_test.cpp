// The stand-in server under hostile requests: statements that crash, run
// forever or answer too much; requests too big or too slow; secrets through
// SQL; login guessing; number keys; bytes that are not UTF-8; SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <sqlite3.h>

#include "json_body.h"
#include "operator_passwords.h"
#include "server.h"
#include "server_util.h"
#include "session_store.h"
#include "stage_connection.h"
#include "support/raw_socket.h"
#include "support/test_helpers.h"
#include "support/timing.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using appserver::AppServer;
using appserver::AppServerOptions;

constexpr const char* kEndless = "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT MAX(x) AS M FROM r";

std::filesystem::path NewTempDir()
{
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("hv-hardening-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The first moment something happened, of several threads that mark it.
struct FirstMoment {
  std::mutex mutex;
  std::optional<Clock::time_point> at;
  void Mark()
  {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    if (!at || now < *at)
      at = now;
  }
};

long long ElapsedMs(Clock::time_point since)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

long StatusKb(const char* field, const std::string& process = "self")
{
  std::ifstream status("/proc/" + process + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0)
      return std::stol(line.substr(prefix.size()));
  return 0;
}

long ResidentKb() { return StatusKb("VmRSS"); }

// Starts a new measure of the peak resident size; false where the system
// keeps no resettable peak.
bool ResetPeakResident()
{
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear) && StatusKb("VmHWM") <= ResidentKb() + 1024;
}

long PeakResidentKb() { return StatusKb("VmHWM"); }

std::string SqlBody(const std::string& sql)
{
  return Json::array({{{"key", "SQLDATA"}, {"value1", appserver::Base64Encode(sql)}, {"value2", nullptr}}}).dump();
}

// A raw connection: plain TCP, or TLS without checking the certificate (these
// clients are the attackers).
class RawClient {
 public:
  // from: the loopback address (127.0.0.x) the connection comes from.
  // connectMs: how long the connection request may wait for its answer (a
  // request of an address the server just refused at accept gets none for
  // a moment); the system's own time when negative.
  RawClient(int port, bool tls, const std::string& from = std::string(), int connectMs = -1)
  {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (connectMs >= 0) {
      const timeval wait{connectMs / 1000, (connectMs % 1000) * 1000};
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    }
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connected_ && tls) {
      ctx_ = SSL_CTX_new(TLS_client_method());
      ssl_ = SSL_new(ctx_);
      SSL_set_fd(ssl_, fd_);
      connected_ = SSL_connect(ssl_) == 1;
    }
  }
  ~RawClient()
  {
    if (ssl_)
      SSL_free(ssl_);
    if (ctx_)
      SSL_CTX_free(ctx_);
    ::close(fd_);
  }
  bool Connected() const { return connected_; }
  bool Send(const std::string& data)
  {
    if (ssl_)
      return SSL_write(ssl_, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
    size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // What arrives until the server closes (or 5 s of silence).
  std::string ReadAll()
  {
    std::string all;
    char buf[4096];
    for (;;) {
      const int n = ReadSome(fd_, ssl_, buf, sizeof buf);
      if (n <= 0)
        return all;
      all.append(buf, static_cast<size_t>(n));
    }
  }
  void Close() { ::shutdown(fd_, SHUT_RDWR); }
  // Waits up to `seconds` of silence for each read and write, not 5 s: for
  // an answer that is sure to come and whose test does not time it.
  void Patient(int seconds)
  {
    const timeval tv{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  // True when the server closes the connection within `ms` (what it sends
  // first is read and dropped).
  bool ClosedWithin(int ms) { return ::ClosedWithin(fd_, ssl_, ms); }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
};

// One request on a new plain connection from a loopback address: the
// answer's status (0 for none) and body.
// How long a test waits for a login's answer: a guess is checked at the
// lowest priority, which a busy machine's other work slows down many times.
constexpr int kLoginWaitSeconds = 120;

std::pair<int, std::string> RawRequest(int port, const std::string& from, const std::string& request)
{
  RawClient raw(port, false, from);
  raw.Patient(kLoginWaitSeconds);
  if (!raw.Connected() || !raw.Send(request))
    return {0, ""};
  const std::string answer = raw.ReadAll();
  int status = 0;
  if (std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status) != 1)
    return {0, answer};
  const auto body = answer.find("\r\n\r\n");
  return {status, body == std::string::npos ? std::string() : answer.substr(body + 4)};
}

std::string LoginRequest(const std::string& code, const Json& password)
{
  Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", code}};
  if (!password.is_null())
    body["password"] = password;
  const std::string text = body.dump();
  return "POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
         "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
}

class HardeningTest : public ::testing::Test {
 protected:
  void TearDown() override
  {
    server_.reset();
    if (!dir_.empty())
      std::filesystem::remove_all(dir_);
  }

  AppServerOptions Options(bool plain = false)
  {
    dir_ = NewTempDir();
    AppServerOptions options;
    options.dbPath = (dir_ / "site.db").string();
    options.demo = true;
    options.port = 0;
    options.plainHttp = plain;
    if (!plain) {
      options.certFile = QTX_TEST_CERT_DIR "/server.pem";
      options.keyFile = QTX_TEST_CERT_DIR "/server.key";
    }
    options.fixedNow = "2025-03-05 09:07:00";
    return options;
  }

  void Start(const AppServerOptions& options)
  {
    server_ = std::make_unique<AppServer>(options);
    server_->Start();
    bearer_ = {{"Authorization", "Bearer " + server_->Demo().token}};
    // The token's session opens with the settings request of a token client.
    const Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", nullptr}};
    auto login = Client()->Post("/api/client/setting/initialize", bearer_, body.dump(), "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200);
  }

  std::unique_ptr<httplib::Client> Client(int readSeconds = 10)
  {
    auto client = std::make_unique<httplib::Client>(server_->BaseUrl());
    client->set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(5);
    client->set_read_timeout(readSeconds);
    return client;
  }

  httplib::Result Sql(httplib::Client& client, const std::string& sql)
  {
    return client.Post("/api/client/sql/sqltool/open", bearer_, SqlBody(sql), "application/json");
  }

  bool Serving()
  {
    auto res = Client()->Get("/api/servicestatus");
    return res && res->status == 200;
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppServer> server_;
  httplib::Headers bearer_;
};

bool IsJsonError(const httplib::Result& res, int status)
{
  if (!res || res->status != status)
    return false;
  const Json body = Json::parse(res->body, nullptr, false);
  return !body.is_discarded() && body.contains("errorDetails");
}

TEST_F(HardeningTest, StatementsThatCrashedTheServerAreAnsweredAndItKeepsServing)
{
  Start(Options());
  auto client = Client();
  for (const char* pad : {"LPAD", "RPAD"}) {
    // A zero-length blob as the pad (zeroblob() is no function a statement may call).
    auto res = Sql(*client, std::string("SELECT ") + pad + "('a', 5, CAST('' || '' AS BLOB)) AS P FROM DUAL");
    ASSERT_TRUE(res) << pad;
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_TRUE(Json::parse(res->body)["data"][0]["p"].is_null()) << res->body;
    // A pad longer than any value may be is refused, not allocated.
    EXPECT_TRUE(IsJsonError(Sql(*client, std::string("SELECT ") + pad + "('a', 1e12) FROM DUAL"), 400)) << pad;
  }
  for (int levels : {1000, 5000, 20000}) {
    std::string sql = "SELECT 1 FROM DUAL";
    for (int i = 0; i < levels; ++i)
      sql = "SELECT (" + sql + ") FROM DUAL";
    EXPECT_TRUE(IsJsonError(Sql(*client, sql), 400)) << levels;
  }
  EXPECT_TRUE(IsJsonError(Sql(*client, "SELECT '" + std::string(2 * 1024 * 1024, 'x') + "' FROM DUAL"), 400));
  EXPECT_TRUE(Serving());
}

TEST_F(HardeningTest, EndlessStatementsEndAtTheirDeadlineAndLeaveTheServerFree)
{
  AppServerOptions options = Options();
  options.statementTimeoutMs = 2000;
  options.sqlPerSession = 6;
  Start(options);
  std::vector<std::thread> endless;
  std::atomic<int> stopped{0};
  FirstMoment firstStopped;
  for (int i = 0; i < 6; ++i) {
    endless.emplace_back([&] {
      auto client = Client();
      auto res = Sql(*client, kEndless);
      if (IsJsonError(res, 504)) {
        firstStopped.Mark();
        ++stopped;
      } else {
        std::fprintf(stderr, "endless: %d %s\n", res ? res->status : -1, res ? res->body.c_str() : "");
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Answered while the statements run, before the first of them reaches its
  // deadline: a server they held would answer only after it.
  EXPECT_TRUE(Serving());
  const auto served = Clock::now();
  for (auto& t : endless)
    t.join();
  ASSERT_TRUE(firstStopped.at);
  EXPECT_LT(served, *firstStopped.at);
  // Four ran at once and two waited their turn (or were told the pool is busy).
  EXPECT_GE(stopped.load(), 4);
}

TEST_F(HardeningTest, AStatementWhoseClientLeftIsStopped)
{
  constexpr long long kStatementMs = 60000;
  AppServerOptions options = Options(true);
  options.statementTimeoutMs = kStatementMs;
  options.sqlWorkers = 1;
  options.sqlQueue = 0;
  Start(options);
  {
    RawClient gone(server_->Port(), false);
    ASSERT_TRUE(gone.Connected());
    const std::string body = SqlBody(kEndless);
    ASSERT_TRUE(gone.Send("POST /api/client/sql/sqltool/open HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                          server_->Demo().token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // The only statement worker is free again soon after the client went, not
  // once the statement's time is up (a minute): within a tenth of it and a
  // busy machine's slack.
  auto client = Client();
  const auto asked = Clock::now();
  const long long soon = kStatementMs / 10 + BusySlackMs(kStatementMs / 10);
  int status = 0;
  do {
    auto res = Sql(*client, "SELECT 1 AS ONE FROM DUAL");
    status = res ? res->status : 0;
  } while (status == 503 && ElapsedMs(asked) < soon);
  EXPECT_EQ(status, 200);
  EXPECT_LT(ElapsedMs(asked), soon);
}

TEST_F(HardeningTest, AnswersOverTheCapsAreRefusedWhole)
{
  AppServerOptions options = Options();
  options.maxAnswerRows = 10;
  options.maxAnswerBytes = 4096;
  Start(options);
  auto client = Client();
  auto rows = Sql(*client, "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 50) SELECT x FROM r");
  EXPECT_TRUE(IsJsonError(rows, 400));
  EXPECT_NE(rows->body.find("10 rows"), std::string::npos) << rows->body;
  EXPECT_TRUE(IsJsonError(Sql(*client, "SELECT RPAD('a', 10000, 'b') AS B FROM DUAL"), 400));
  auto fits = Sql(*client, "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 10) SELECT x FROM r");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
}

TEST_F(HardeningTest, OversizedRequestsAreRefusedWithoutBeingHeld)
{
  AppServerOptions options = Options(true);
  options.maxBodyBytes = 1024 * 1024;
  Start(options);
  const long before = ResidentKb();

  // A chunked body of up to 256 MiB: the connection ends after the first MiB.
  {
    RawClient raw(server_->Port(), false);
    ASSERT_TRUE(raw.Connected());
    ASSERT_TRUE(raw.Send("POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                         "Content-Type: application/json\r\n\r\n"));
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'a') + "\r\n";
    int sent = 0;
    while (sent < 256 && raw.Send(chunk))
      ++sent;
    EXPECT_LT(sent, 64);
  }
  // 50,000 header lines of 8 KiB: refused after the first hundred.
  {
    RawClient raw(server_->Port(), false);
    ASSERT_TRUE(raw.Connected());
    ASSERT_TRUE(raw.Send("GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n"));
    const std::string line = "X-Filler: " + std::string(8000, 'h') + "\r\n";
    int sent = 0;
    while (sent < 50000 && raw.Send(line))
      ++sent;
    EXPECT_LT(sent, 5000);
  }
  EXPECT_LT(ResidentKb() - before, 48 * 1024);
  EXPECT_TRUE(Serving());
}

TEST_F(HardeningTest, SlowClientsDoNotShutOutANormalRequest)
{
  AppServerOptions options = Options();
  options.requestSeconds = 2;  // the head's time too
  Start(options);
  constexpr long long kHeadMs = 2000;
  std::mutex mutex;
  std::vector<long long> closedAfter;  // ms from the first byte; -1: still open at the end
  std::vector<std::thread> slow;
  for (int i = 0; i < 20; ++i) {
    slow.emplace_back([&] {
      RawClient raw(server_->Port(), true);
      // Idle for half the head's time first (within the keep-alive time):
      // a head time counted from the connection's start instead of the
      // first byte ends it a whole second early.
      std::this_thread::sleep_for(std::chrono::milliseconds(kHeadMs / 2));
      const auto start = Clock::now();
      if (!raw.Connected() || !raw.Send("GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n"))
        return;
      // A header line every 250 ms until the server closes the connection.
      long long ms = -1;
      while (ms < 0 && ElapsedMs(start) < kHeadMs + BusySlackMs(kHeadMs) + 2000) {
        if (raw.ClosedWithin(250) || !raw.Send("X-Slow: 1\r\n"))
          ms = ElapsedMs(start);
      }
      std::lock_guard lock(mutex);
      closedAfter.push_back(ms);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kHeadMs / 2 + 500));
  const auto asked = Clock::now();
  EXPECT_TRUE(Serving());
  EXPECT_LE(ElapsedMs(asked), BusySlackMs(1000));
  for (auto& t : slow)
    t.join();
  // Each was closed by the server once its head's time was up, not before.
  ASSERT_EQ(closedAfter.size(), 20u);
  for (const long long ms : closedAfter) {
    EXPECT_GE(ms, kHeadMs);
    EXPECT_LE(ms, kHeadMs + BusySlackMs(kHeadMs));
  }
}

// A body has the request's time and a second more for each MiB it declares
// (the save of a large order over a slower network): 3 MiB sent at an even
// pace over 2 s arrive whole and are answered where the request's own time
// is 1 s.
TEST_F(HardeningTest, ALargeBodyHasASecondMoreForEachMebibyteItDeclares)
{
  AppServerOptions options = Options(true);
  options.requestSeconds = 1;
  Start(options);
  const std::string body = "[\"" + std::string(3 * 1024 * 1024 - 4, 'p') + "\"]";
  std::string head = "POST /api/client/sql/sqltool/open HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  for (const auto& [name, value] : bearer_)
    head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  RawClient raw(server_->Port(), false);
  ASSERT_TRUE(raw.Connected() && raw.Send(head));
  // Sixteen pieces 125 ms apart: the last 2 s after the head, within its
  // 4 s and past the request's own second.
  const size_t piece = body.size() / 16 + 1;
  for (size_t at = 0; at < body.size(); at += piece) {
    std::this_thread::sleep_for(std::chrono::milliseconds(125));
    ASSERT_TRUE(raw.Send(body.substr(at, piece))) << "closed after " << at << " bytes";
  }
  const std::string answer = raw.ReadAll();
  // The route's answer to the body (not a statement it runs), not a close.
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer.substr(0, 300);
}

// The first answer of a statement on the site database (as text), for
// looking at what the server stored.
std::string FirstValue(const std::string& dbPath, const std::string& sql)
{
  sqlite3* db = nullptr;
  std::string value = "(none)";
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

// The operators' password hashes live in a store of their own that only the
// login opens: an older database's passwords (plain, or hashes of fewer
// rounds) move there at start-up, a hash of fewer rounds is made anew at the
// next good login, and no statement reaches the store or a trace of it.
TEST_F(HardeningTest, PasswordsLiveInAStoreOfTheirOwnThatNoStatementReaches)
{
  const AppServerOptions options = Options();
  Start(options);
  server_.reset();
  const std::string site = options.dbPath;
  // An older database: a password in plain and a hash of 100,000 rounds
  // ("correct horse") in the site table.
  const std::string oldHash = "pbkdf2$2GAEU6vx8rC7qdX4$KNinXBqIZfEw2DgOAZhRY4w9ZIiZa59u";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(site.c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE TANTOMST SET PASSWORD = 'hunter2' WHERE TANTOCD = '000002';"
                            "UPDATE TANTOMST SET PASSWORD = '" + oldHash + "' WHERE TANTOCD = '000003'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  server_ = std::make_unique<AppServer>(options);
  server_->Start();
  bearer_ = {{"Authorization", "Bearer " + server_->Sessions().IssueToken("000001")}};
  ASSERT_EQ(Client()->Post("/api/client/setting/initialize", bearer_, "{}", "application/json")->status, 200);
  EXPECT_EQ(FirstValue(site, "SELECT COUNT(*) FROM TANTOMST WHERE PASSWORD IS NOT NULL"), "0");
  const std::string store = appserver::SecretsPathOf(site);
  struct stat info{};
  ASSERT_EQ(::stat(store.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  appserver::OperatorSecrets secrets(store);
  EXPECT_EQ(appserver::PasswordHashRounds(secrets.Stored("000002")), 600000);
  EXPECT_TRUE(appserver::PasswordMatches("hunter2", secrets.Stored("000002")));
  EXPECT_EQ(secrets.Stored("000003"), oldHash);
  EXPECT_EQ(secrets.Stored("000001"), "");

  auto client = Client(kLoginWaitSeconds);  // a refused login is checked at the lowest priority
  const auto login = [&](const std::string& code, const Json& password) {
    Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", code}};
    if (!password.is_null())
      body["password"] = password;
    return client->Post("/api/setting/initialize", {{"SESSIONID", ""}}, body.dump(), "application/json");
  };
  const auto status = [](const httplib::Result& res) { return res ? res->status : 0; };
  EXPECT_EQ(status(login("000001", nullptr)), 200);  // it has none: the code alone
  EXPECT_EQ(status(login("000002", "hunter2")), 200);
  EXPECT_EQ(status(login("000003", "correct horse")), 200);
  // The good login made the hash anew with today's rounds.
  EXPECT_EQ(appserver::PasswordHashRounds(secrets.Stored("000003")), 600000);
  EXPECT_TRUE(appserver::PasswordMatches("correct horse", secrets.Stored("000003")));
  EXPECT_EQ(status(login("000003", "correct horse")), 200);
  // A wrong password, none, and a code that does not exist: one answer.
  const auto wrong = login("000002", "hunter3");
  ASSERT_TRUE(IsJsonError(wrong, 401));
  EXPECT_NE(wrong->body.find("unknown operator"), std::string::npos) << wrong->body;
  for (const auto& res : {login("000002", nullptr), login("999999", "hunter2")}) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(res->body, wrong->body);
  }
  EXPECT_EQ(status(login("000002", 2)), 400);
  // The site set-up writes to the store.
  appserver::SetOperatorPassword(site, "000001", "pw-one");
  EXPECT_TRUE(appserver::PasswordMatches("pw-one", secrets.Stored("000001")));
  EXPECT_EQ(status(login("000001", nullptr)), 401);

  // No statement reads a hash, the store or the catalogue, whatever it names.
  // The store's table is not even there for a statement.
  const std::pair<const char*, int> statements[] = {
      {"SELECT TANTOCD, PASSWORD FROM 'TANTOMST' FULL JOIN (SELECT NULL AS PASSWORD WHERE 0) USING (PASSWORD)", 403},
      {"SELECT * FROM TANTOMST", 403},
      {"WITH M AS (SELECT sql FROM sqlite_master) SELECT * FROM M", 403},
      {"SELECT * FROM OPERATOR_PASSWORDS", 400},
      {"SELECT * FROM main.OPERATOR_PASSWORDS", 400},
      {"SELECT * FROM secrets.OPERATOR_PASSWORDS", 400},
  };
  for (const auto& [sql, expected] : statements) {
    auto res = Sql(*client, sql);
    EXPECT_TRUE(IsJsonError(res, expected)) << sql << ": " << (res ? res->body : "no answer");
    if (res) {
      EXPECT_EQ(res->body.find("pbkdf2"), std::string::npos) << res->body;
    }
  }
}

bool FileHolds(const std::string& path, const std::string& text)
{
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(text) != std::string::npos;
}

// Passwords moved out of an older database leave no trace in the site
// database's files while the server runs (a copy taken then holds none):
// neither the page the move replaced nor free space an earlier move left.
// The files are the owner's alone, for an older 0644 database and under a
// umask of 000 as well.
TEST_F(HardeningTest, MovedPasswordsLeaveNoTraceAndTheSiteFilesAreTheOwners)
{
  const AppServerOptions options = Options();
  Start(options);
  server_.reset();
  const std::string site = options.dbPath;
  const std::string plain = "Plain-Password-7f3a9c";
  const std::string earlier = "Earlier-Password-51d2e";
  {
    // An older database: a password in plain, and one that an earlier move
    // set to NULL without clearing the space it took (a long one, whose
    // overflow pages went to the free list as they were).
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(site.c_str(), &db), SQLITE_OK);
    const std::string sql = "PRAGMA secure_delete = OFF;"
                            "UPDATE TANTOMST SET PASSWORD = '" + earlier + std::string(6000, 'x') + earlier +
                            "' WHERE TANTOCD = '000004';"
                            "UPDATE TANTOMST SET PASSWORD = NULL WHERE TANTOCD = '000004';"
                            "UPDATE TANTOMST SET PASSWORD = '" + plain + "' WHERE TANTOCD = '000002'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_TRUE(FileHolds(site, plain));
  ASSERT_TRUE(FileHolds(site, earlier));
  std::filesystem::remove(appserver::SecretsPathOf(site));
  std::filesystem::remove(site + ".sessions");
  ASSERT_EQ(::chmod(site.c_str(), 0644), 0);
  struct UmaskScope {
    mode_t previous = ::umask(0);
    ~UmaskScope() { ::umask(previous); }
  } openUmask;

  server_ = std::make_unique<AppServer>(options);
  server_->Start();
  const Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", "000002"}, {"password", plain}};
  auto login = Client()->Post("/api/setting/initialize", {{"SESSIONID", ""}}, body.dump(), "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200) << login->body;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(FileHolds(site + suffix, plain)) << "site.db" << suffix;
    EXPECT_FALSE(FileHolds(site + suffix, earlier)) << "site.db" << suffix;
  }
  for (const std::string& path : {site, site + "-wal", site + "-shm", appserver::SecretsPathOf(site), site + ".sessions"}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }

  // A later move, after the store noted the first clearing done (an older
  // tool of the site wrote a password again, and left an earlier one in
  // free pages): it clears the traces again.
  server_.reset();
  const std::string again = "Again-Password-9b04e";
  const std::string freed = "Freed-Password-c7a13";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(site.c_str(), &db), SQLITE_OK);
    const std::string sql = "PRAGMA secure_delete = OFF;"
                            "UPDATE TANTOMST SET PASSWORD = '" + freed + std::string(6000, 'x') + freed +
                            "' WHERE TANTOCD = '000004';"
                            "UPDATE TANTOMST SET PASSWORD = NULL WHERE TANTOCD = '000004';"
                            "UPDATE TANTOMST SET PASSWORD = '" + again + "' WHERE TANTOCD = '000003'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_TRUE(FileHolds(site, freed));
  server_ = std::make_unique<AppServer>(options);
  server_->Start();
  EXPECT_TRUE(appserver::PasswordMatches(again, appserver::OperatorSecrets(appserver::SecretsPathOf(site)).Stored("000003")));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(FileHolds(site + suffix, again)) << "site.db" << suffix;
    EXPECT_FALSE(FileHolds(site + suffix, freed)) << "site.db" << suffix;
  }
}

// A code that does not exist is checked against a hash as a wrong password
// is, and a wrong password costs the same work whatever the form of the
// stored hash (an older one of 100,000 rounds, a value that is no hash):
// the same answer and the same work (the server's CPU time, measured in
// this process, tells it better than the wall clock on a busy machine).
TEST_F(HardeningTest, AnUnknownCodeAndAWrongPasswordGetOneAnswerInTextAndTime)
{
  AppServerOptions options = Options();
  options.loginAddressFreeFailures = 1000;  // no delay of the address in the way
  Start(options);
  appserver::SetOperatorPassword(options.dbPath, "000002", "hunter2");
  appserver::OperatorSecrets secrets(appserver::SecretsPathOf(options.dbPath));
  for (const char* code : {"000003", "000004"})
    appserver::SetOperatorPassword(options.dbPath, code, "placeholder");
  // "correct horse" in the older form, and a stored value that is no hash.
  secrets.Replace("000003", secrets.Stored("000003"), "pbkdf2$2GAEU6vx8rC7qdX4$KNinXBqIZfEw2DgOAZhRY4w9ZIiZa59u");
  secrets.Replace("000004", secrets.Stored("000004"), "not a hash");
  ASSERT_EQ(appserver::PasswordHashRounds(secrets.Stored("000003")), 100000);
  const char* const kinds[] = {"unknown code", "today's hash", "an older hash", "no hash"};
  constexpr int kKinds = 4;
  auto client = Client(kLoginWaitSeconds);
  double cpu[kKinds] = {};
  long long wall[kKinds] = {};
  std::string bodies[kKinds];
  for (int round = 0; round < 3; ++round)
    for (int kind = 0; kind < kKinds; ++kind) {
      const std::string code = kind == 0 ? "99999" + std::to_string(round) : "00000" + std::to_string(kind + 1);
      const Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", code},
                         {"password", "guess" + std::to_string(round)}};
      const double cpuBefore = ProcessCpuSeconds();
      const auto start = Clock::now();
      auto res = client->Post("/api/setting/initialize", {{"SESSIONID", ""}}, body.dump(), "application/json");
      wall[kind] += ElapsedMs(start);
      cpu[kind] += ProcessCpuSeconds() - cpuBefore;
      ASSERT_TRUE(IsJsonError(res, 401)) << kinds[kind];
      if (round == 0)
        bodies[kind] = res->body;
      else
        EXPECT_EQ(res->body, bodies[kind]);
    }
  for (int kind = 0; kind < kKinds; ++kind) {
    std::printf("3 wrong logins, %s: %.3f s CPU, %lld ms\n", kinds[kind], cpu[kind], wall[kind]);
    EXPECT_EQ(bodies[kind], bodies[0]) << kinds[kind];
    EXPECT_GT(cpu[kind], 0.5 * cpu[0]) << kinds[kind];
    EXPECT_LT(cpu[kind], 2.0 * cpu[0]) << kinds[kind];
  }
  // The older hash still lets its operator in, and is made anew then.
  const Json good = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", "000003"},
                     {"password", "correct horse"}};
  auto res = client->Post("/api/setting/initialize", {{"SESSIONID", ""}}, good.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(appserver::PasswordHashRounds(secrets.Stored("000003")), appserver::kPasswordIterations);
}

// Guessing is counted per operator as well as per address: an address that
// guesses wrong never shuts out the operators behind it (those without a
// password, and those that logged in from it before), one operator's
// password gets only so many checks whatever the addresses, and wrong
// logins sent at once are booked before their hashes and refused at once
// past the address's limits. (The exact rules are the login guard's own
// test, on injected time.)
TEST_F(HardeningTest, LoginGuessingIsHeldPerOperatorWithoutShuttingOutAnAddress)
{
  const AppServerOptions options = Options(true);
  Start(options);
  appserver::SetOperatorPassword(options.dbPath, "000002", "hunter2");
  appserver::SetOperatorPassword(options.dbPath, "000003", "correct horse");
  const int port = server_->Port();

  // An operator with a password logs in from an address; then ten wrong
  // guesses from it ...
  EXPECT_EQ(RawRequest(port, "127.0.0.1", LoginRequest("000003", "correct horse")).first, 200);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(RawRequest(port, "127.0.0.1", LoginRequest("9" + std::to_string(10000 + i), "x")).first, 401) << i;
  // ... and the operators behind it still log in.
  EXPECT_EQ(RawRequest(port, "127.0.0.1", LoginRequest("000003", "correct horse")).first, 200);
  EXPECT_EQ(RawRequest(port, "127.0.0.1", LoginRequest("000001", nullptr)).first, 200);

  // One operator from rotating addresses of as many networks: most tries
  // are refused unchecked (at most 20 checks a minute). A refusal comes
  // after its Retry-After (at most a second), so four guessers take turns.
  std::map<int, int> rotating;
  std::mutex rotatingMutex;
  const auto rotatingStart = Clock::now();
  std::vector<std::thread> guessers;
  for (int g = 0; g < 4; ++g)
    guessers.emplace_back([&, g] {
      for (int i = g; i < 40 && ElapsedMs(rotatingStart) < 30000; i += 4) {
        const int status =
            RawRequest(port, "127.0." + std::to_string(100 + i) + ".1", LoginRequest("000002", "guess")).first;
        std::lock_guard lock(rotatingMutex);
        ++rotating[status];
      }
    });
  for (auto& t : guessers)
    t.join();
  std::printf("40 wrong logins of one operator from 40 addresses in %lld ms: %d checked, %d refused unchecked\n",
              ElapsedMs(rotatingStart), rotating[401], rotating[429]);
  EXPECT_LE(rotating[401], 20);
  EXPECT_GE(rotating[401], 1);
  EXPECT_EQ(rotating[401] + rotating[429], 40);

  // 40 wrong logins at once from a new address of a network of its own
  // (within its 48 connections, with room for the honest ones) while the
  // operators behind it log in.
  const std::string attacked = "127.0.1.250";
  EXPECT_EQ(RawRequest(port, attacked, LoginRequest("000003", "correct horse")).first, 200);
  std::mutex mutex;
  std::map<int, int> atOnce;
  int withoutRetryAfter = 0;
  std::vector<std::thread> threads;
  const auto burstStart = Clock::now();
  for (int i = 0; i < 40; ++i)
    threads.emplace_back([&, i] {
      RawClient raw(port, false, attacked);
      raw.Patient(kLoginWaitSeconds);
      const std::string answer =
          raw.Connected() && raw.Send(LoginRequest("8" + std::to_string(10000 + i), "x")) ? raw.ReadAll() : "";
      int status = 0;
      std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status);
      std::lock_guard lock(mutex);
      ++atOnce[status];
      withoutRetryAfter += status == 429 && answer.find("\r\nRetry-After: ") == std::string::npos;
    });
  std::vector<int> honest;
  for (int round = 0; round < 3; ++round) {
    honest.push_back(RawRequest(port, attacked, LoginRequest("000001", nullptr)).first);
    honest.push_back(RawRequest(port, attacked, LoginRequest("000003", "correct horse")).first);
  }
  for (auto& t : threads)
    t.join();
  const long long burstMs = ElapsedMs(burstStart);
  std::printf("40 wrong logins at once from one address in %lld ms: %d checked, %d refused unchecked\n", burstMs,
              atOnce[401], atOnce[429]);
  EXPECT_EQ(honest, std::vector<int>(6, 200));
  // Ten failures of an address come free; each further check waits a delay
  // doubling from 250 ms after the address's last attempt, so within the
  // burst's time at most this many were checked, however the threads came.
  const int bound = 10 + static_cast<int>(std::floor(std::log2(static_cast<double>(burstMs) / 250.0 + 1.0)));
  EXPECT_LE(atOnce[401], bound);
  EXPECT_EQ(atOnce[401] + atOnce[429], 40);
  EXPECT_EQ(withoutRetryAfter, 0);
}

// A guesser taking a fresh network for every guess keeps the bucket of
// networks never seen refusing. An operator with a password from a fresh
// address is refused once, the refusal held a second by the stage and
// asking for no wait beyond it (Retry-After: 0), and gets in as soon as it
// asks again; another connection of its network sent while that refusal is
// held is still the bucket's, so the second's wait is paid whole.
TEST_F(HardeningTest, ALoginFromANewNetworkPaysOneHeldRefusalAndNoWaitBeyondIt)
{
  AppServerOptions options = Options(true);
  options.loginPrefixFreeFailures = 1;  // the bucket's delay after one failure, doubling from 250 ms
  Start(options);
  appserver::SetOperatorPassword(options.dbPath, "000003", "correct horse");
  const int port = server_->Port();
  int network = 0;
  const auto fresh = [&network] {
    ++network;
    return "127." + std::to_string(100 + network / 250) + "." + std::to_string(network % 250) + ".1";
  };
  // Four failures of the bucket: its delay is two seconds after the last.
  int failures = 0;
  const auto filling = Clock::now();
  for (int i = 0; i < 5000 && failures < 4 && ElapsedMs(filling) < 30000; ++i)
    failures += RawRequest(port, fresh(), LoginRequest("9" + std::to_string(i), "x")).first == 401;
  ASSERT_EQ(failures, 4);

  const auto status = [](const std::string& answer) {
    int code = 0;
    std::sscanf(answer.c_str(), "HTTP/1.1 %d", &code);
    return code;
  };
  const std::string login = LoginRequest("000003", "correct horse");
  const auto asked = Clock::now();
  RawClient first(port, false, "127.0.250.7");
  RawClient sooner(port, false, "127.0.250.8");
  ASSERT_TRUE(first.Connected() && first.Send(login));
  ASSERT_TRUE(sooner.Connected() && sooner.Send(login));
  const std::string refusal = first.ReadAll();
  const long long heldMs = ElapsedMs(asked);
  const std::string soonerAnswer = sooner.ReadAll();
  EXPECT_EQ(status(refusal), 429) << refusal;
  EXPECT_NE(refusal.find("\r\nRetry-After: 0\r\n"), std::string::npos) << refusal;
  EXPECT_GE(heldMs, 1000 - EarlySlackMs(1000));
  EXPECT_EQ(status(soonerAnswer), 429) << soonerAnswer;
  // Asked again as soon as it is answered: in.
  EXPECT_EQ(RawRequest(port, "127.0.250.7", login).first, 200);
  EXPECT_EQ(RawRequest(port, "127.0.250.9", login).first, 200);  // its network is seen
}

// An operator that logged in from an address stays known there across a
// restart for thirty days: wrong logins in flight from the address, which
// hold the operators new to it, do not hold that one.
TEST_F(HardeningTest, AnOperatorKnownAtAnAddressStaysKnownThereAfterARestart)
{
  AppServerOptions options = Options(true);
  options.loginAddressFreeFailures = 2;  // few hashes before the address's delay
  Start(options);
  appserver::SetOperatorPassword(options.dbPath, "000002", "hunter2");
  appserver::SetOperatorPassword(options.dbPath, "000003", "correct horse");
  const std::string peer = "127.0.3.5";
  ASSERT_EQ(RawRequest(server_->Port(), peer, LoginRequest("000003", "correct horse")).first, 200);
  server_.reset();
  // 000002 logged in there 31 days ago: no longer known.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((options.dbPath + ".sessions").c_str(), &db), SQLITE_OK);
    const std::string sql = "INSERT INTO HV_KNOWN_LOGINS (PEER, TANTOCD, LAST_GOOD) VALUES ('" + peer +
                            "', '000002', CAST(strftime('%s', 'now') AS INTEGER) - 31 * 86400)";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  server_ = std::make_unique<AppServer>(options);
  server_->Start();
  const int port = server_->Port();
  // Purged at the start, before any login.
  const std::string sessions = options.dbPath + ".sessions";
  EXPECT_EQ(FirstValue(sessions, "SELECT count(*) FROM HV_KNOWN_LOGINS"
                                 " WHERE LAST_GOOD < CAST(strftime('%s', 'now') AS INTEGER) - 30 * 86400"),
            "0");

  // Four wrong logins kept in flight from the address (new codes), until the
  // address has failed more than its free failures.
  std::atomic<bool> stop{false};
  std::atomic<int> failed{0};
  std::vector<std::thread> guessers;
  for (int g = 0; g < 4; ++g)
    guessers.emplace_back([&, g] {
      for (int n = 0; !stop && n < 500; ++n) {
        if (RawRequest(port, peer, LoginRequest("9" + std::to_string(1000 * g + n), "x")).first == 401)
          ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  const auto start = Clock::now();
  while (failed < 3 && ElapsedMs(start) < 60000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(failed.load(), 3);
  const int forgotten = RawRequest(port, peer, LoginRequest("000002", "hunter2")).first;
  std::vector<int> known;
  for (int i = 0; i < 2; ++i)
    known.push_back(RawRequest(port, peer, LoginRequest("000003", "correct horse")).first);
  stop = true;
  for (auto& t : guessers)
    t.join();
  EXPECT_EQ(known, std::vector<int>(2, 200));
  EXPECT_EQ(forgotten, 429);
  // The old pair is gone from the store; the known one is there.
  EXPECT_EQ(FirstValue(sessions, "SELECT group_concat(TANTOCD) FROM HV_KNOWN_LOGINS WHERE PEER = '" + peer + "'"),
            "000003");
}

// The sessions store keeps the 20 newest pairs of each operator: one
// operator logging in from ever new addresses never pushes out another's
// week-old pair, and a store of an earlier version that holds more of one
// operator is cut to its newest at the start.
TEST_F(HardeningTest, KnownPairsAreKeptPerOperator)
{
  const auto dir = NewTempDir();
  const std::string path = (dir / "site.db.sessions").string();
  const auto keepFor = std::chrono::seconds(30 * 86400);
  {
    appserver::SessionStore store(path, 960);
    store.RememberGoodLogin("10.3.0.1", "000002", keepFor, 20);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = "UPDATE HV_KNOWN_LOGINS SET LAST_GOOD = LAST_GOOD - 7 * 86400;";
    for (int i = 0; i < 25; ++i)  // an older store: more than 20 of one operator
      sql += "INSERT INTO HV_KNOWN_LOGINS VALUES ('10.5.0." + std::to_string(i) +
             "', '000005', CAST(strftime('%s', 'now') AS INTEGER) - 86400 + " + std::to_string(i) + ");";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    for (int i = 0; i < 25; ++i)
      store.RememberGoodLogin("10.4." + std::to_string(i) + ".1", "000003", keepFor, 20);
    EXPECT_EQ(FirstValue(path, "SELECT count(*) FROM HV_KNOWN_LOGINS WHERE TANTOCD = '000003'"), "20");
    EXPECT_EQ(FirstValue(path, "SELECT group_concat(PEER) FROM HV_KNOWN_LOGINS WHERE TANTOCD = '000002'"),
              "10.3.0.1");
    const auto known = store.KnownLogins(keepFor, 20);
    EXPECT_EQ(known.size(), 41u);
    EXPECT_EQ(FirstValue(path, "SELECT count(*) || ' from ' || min(PEER) FROM HV_KNOWN_LOGINS WHERE TANTOCD = '000005'"),
              "20 from 10.5.0.10");
  }
  std::filesystem::remove_all(dir);
}

// SQLite's prepare of a statement of many named parameters took minutes and
// held a statement worker: such a statement is refused before it is
// prepared, and another session is answered meanwhile.
TEST_F(HardeningTest, AStatementOfManyParametersIsRefusedWhileAnotherSessionIsAnswered)
{
  Start(Options());
  const std::string token = server_->Sessions().IssueToken("000002");
  const httplib::Headers other = {{"Authorization", "Bearer " + token}};
  auto otherLogin = Client()->Post("/api/client/setting/initialize", other, "{}", "application/json");
  ASSERT_TRUE(otherLogin && otherLogin->status == 200);
  std::string sql = "SELECT COUNT(*) AS N FROM SEIZOMST WHERE SEIZONO IN (";
  for (int i = 0; i < 62500; ++i)
    sql += (i ? ",:P" : ":P") + std::to_string(i);
  sql += ")";
  std::atomic<bool> done{false};
  std::atomic<int> answered{0}, failed{0};
  std::thread probe([&] {
    auto client = Client();
    while (!done) {
      auto res = client->Post("/api/client/sql/sqltool/open", other, SqlBody("SELECT 1 AS ONE FROM DUAL"),
                              "application/json");
      ++(res && res->status == 200 ? answered : failed);
    }
  });
  long long slowest = 0;
  for (int i = 0; i < 2; ++i) {
    const auto start = Clock::now();
    auto res = Sql(*Client(30), sql);
    slowest = std::max(slowest, ElapsedMs(start));
    EXPECT_TRUE(IsJsonError(res, 400)) << (res ? res->body.substr(0, 300) : "no answer");
    if (res) {
      EXPECT_NE(res->body.find("at most 2000"), std::string::npos) << res->body.substr(0, 300);
    }
  }
  done = true;
  probe.join();
  std::printf("62,500 names refused in at most %lld ms; the other session answered %d times meanwhile\n", slowest,
              answered.load());
  EXPECT_LT(slowest, 5000);
  EXPECT_GE(answered.load(), 1);
  EXPECT_EQ(failed.load(), 0);
}

// Slow connections from one address held every worker: an address has at
// most so many connections served at once, a request's head must come within
// a few seconds, and a probe on a fresh connection is answered meanwhile.
TEST_F(HardeningTest, SlowConnectionsFromOneAddressLeaveAProbeAnswered)
{
  const AppServerOptions options = Options();
  Start(options);
  std::atomic<bool> done{false};
  // Taken on in all (those the server refused at once come again when it
  // lets them, as it ends the slow ones), and the most held at once.
  std::atomic<int> opened{0}, open{0}, most{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 200; ++i)
    slow.emplace_back([&] {
      RawClient raw(server_->Port(), true, "127.0.0.2");
      if (!raw.Connected() || !raw.Send("POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\n"))
        return;
      ++opened;
      for (int now = ++open, seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // A head that never ends: a line every half second, for ten seconds at
      // most, until the server ends it.
      const auto start = Clock::now();
      while (!done && ElapsedMs(start) < 10000 && !raw.ClosedWithin(500) && raw.Send("X-Slow: 1\r\n")) {
      }
      --open;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // Each probe is answered well before the slow heads' time (5 s) is up,
  // when a worker held by one of them would be free: within half of it and
  // a busy machine's slack.
  const long long headMs = options.headSeconds * 1000LL;
  long long slowest = 0;
  for (int i = 0; i < 4; ++i) {
    const auto start = Clock::now();
    auto res = Client(10)->Get("/api/servicestatus");
    const long long ms = ElapsedMs(start);
    slowest = std::max(slowest, ms);
    EXPECT_TRUE(res && res->status == 200) << i;
    EXPECT_LT(ms, headMs / 2 + BusySlackMs(0)) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  done = true;
  for (auto& t : slow)
    t.join();
  std::printf("200 slow connections from one address (%d taken on, at most %d at once): slowest of 4 probes %lld ms\n",
              opened.load(), most.load(), slowest);
  EXPECT_LE(most.load(), 48 + 8);  // the address's own bound (a few more as the slow ones end)
}

// A request that finds every worker busy with a request is told so (after
// the second a refusal is held) instead of waiting in a queue for a worker.
TEST_F(HardeningTest, WhenEveryWorkerIsBusyANewConnectionIsAnswered503WithoutWaitingForOne)
{
  AppServerOptions options = Options(true);
  options.httpWorkers = 2;
  options.sqlWorkers = 2;
  options.statementTimeoutMs = 5000;
  Start(options);
  // Two endless statements hold both workers until their deadline.
  std::vector<std::thread> busy;
  for (int i = 0; i < 2; ++i)
    busy.emplace_back([&] { Sql(*Client(), kEndless); });
  const std::string probe = "GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n\r\n";
  std::pair<int, std::string> refused{0, ""};
  long long ms = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(2500);
  while (refused.first != 503 && Clock::now() < deadline) {
    const auto start = Clock::now();
    refused = RawRequest(server_->Port(), "127.0.0.1", probe);
    ms = ElapsedMs(start);
  }
  EXPECT_EQ(refused.first, 503) << refused.second;
  EXPECT_NE(refused.second.find("busy"), std::string::npos) << refused.second;
  // The moment a worker finishing its answer may take it, and the hold.
  EXPECT_LE(ms, 250 + std::chrono::milliseconds(appserver::stage::kRefusalHold).count() + BusySlackMs(0));
  for (auto& t : busy)
    t.join();
  // The workers are free again.
  EXPECT_EQ(RawRequest(server_->Port(), "127.0.0.1", probe).first, 200);
  std::printf("503 with every worker busy after %lld ms\n", ms);
}

// Stored texts of the calendar and time-pattern saves: control characters
// refused, each text held to its column in characters.
TEST_F(HardeningTest, TimePatternAndCalendarTextsAreHeldToTheirColumnsWithoutControlCharacters)
{
  Start(Options());
  auto login = Client()->Post("/api/client/setting/initialize", bearer_, "{}", "application/json");
  ASSERT_TRUE(login && login->status == 200);
  const std::string logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
  const httplib::Headers headers = {{"Authorization", "Bearer " + server_->Demo().token}, {"exelogid", logId}};
  const auto pattern = [](const std::string& name) {
    Json p = {{"rkbn", "T"}, {"ptcd", "A"}, {"ptnm", name}};
    for (int j = 1; j <= 10; ++j) {
      char nn[3];
      std::snprintf(nn, sizeof nn, "%02d", j);
      p[std::string("times") + nn] = j == 1 ? 800 : 0;
      p[std::string("timee") + nn] = j == 1 ? 1700 : 0;
      p[std::string("kbn") + nn] = "";
      p[std::string("nouryoku") + nn] = 0;
    }
    return Json{{"timetbl", Json::array({p})}};
  };
  std::string fortyOne;
  for (int i = 0; i < 41; ++i)
    fortyOne += "漢";
  auto client = Client();
  struct Case {
    std::string name;
    int status;
  };
  const Case cases[] = {
      {std::string(41, 'a'), 400},
      {fortyOne, 400},
      {std::string(160, 'a'), 400},
      {std::string("Early\0shift", 11), 400},
      {"Early\x1b[31m", 400},
      {"Early\x7f", 400},
      {"Early\xc2\x9f", 400},
      {"Early\xe2\x80\xa9shift", 400},
      {fortyOne.substr(3), 200},  // 40 characters of three bytes
      {"Early\tshift\r\nand late", 200},
  };
  for (const Case& c : cases) {
    auto res = client->Post("/api/client/timetbl", headers, pattern(c.name).dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    if (c.status == 400) {
      EXPECT_TRUE(IsJsonError(res, 400));
      EXPECT_EQ(Json::parse(res->body)["errorDetails"]["errorField"], "ptnm") << res->body;
    }
  }
  EXPECT_EQ(FirstValue((dir_ / "site.db").string(), "SELECT PTNM FROM TIMETBL WHERE RKBN = 'T' AND PTCD = 'A'"),
            "Early\tshift\r\nand late");
  for (const std::string& code : {std::string("000\x01", 4), std::string("000\xc2\x85"), std::string("0\xe2\x80\xa8")}) {
    const Json calendar = {{"calendar", Json::array({{{"ckbn", "T"}, {"ccd", code},
                                                      {"cyear", 2025}, {"cmonth", 3}, {"ctable", ""}}})}};
    auto res = client->Post("/api/client/calendar", headers, calendar.dump(), "application/json");
    EXPECT_TRUE(IsJsonError(res, 400)) << (res ? res->body : "no answer");
  }
}

TEST_F(HardeningTest, SequenceKeysAreTheSuitesAndDrawsAreBounded)
{
  AppServerOptions options = Options();
  options.maxSequenceBlock = 50;
  options.maxSequencePerMinute = 100;
  Start(options);
  auto client = Client();
  EXPECT_TRUE(IsJsonError(client->Get("/api/function/sequence/anything/1", bearer_), 400));
  EXPECT_TRUE(IsJsonError(client->Get("/api/function/sequence/KEIKAKUMST/1", bearer_), 400));
  EXPECT_TRUE(IsJsonError(client->Get("/api/function/sequence/grseqno/51", bearer_), 400));
  for (const char* key : {"keikakumst", "grseqno"}) {
    auto res = client->Get(std::string("/api/function/sequence/") + key + "/50", bearer_);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << key;
  }
  EXPECT_TRUE(IsJsonError(client->Get("/api/function/sequence/keikakumst/1", bearer_), 429));
}

TEST_F(HardeningTest, TextsThatAreNotUtf8AreSentWithReplacementAndTheDatabaseIsPrivate)
{
  Start(Options());
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "site.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "site.db").string().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE TANTOMST SET TANTONM = CAST(X'41FF42' AS TEXT) WHERE TANTOCD = '000002'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto client = Client();
  auto sql = Sql(*client, "SELECT TANTONM FROM TANTOMST WHERE TANTOCD = '000002'");
  ASSERT_TRUE(sql);
  ASSERT_EQ(sql->status, 200) << sql->body;
  EXPECT_EQ(Json::parse(sql->body)["data"][0]["tantonm"], "A\xEF\xBF\xBD" "B");
  auto master = client->Get("/api/master/tantomst", bearer_);
  ASSERT_TRUE(master);
  EXPECT_EQ(master->status, 200);
}

// The real program: SIGTERM while a statement runs and slow clients hold
// connections ends it within a few seconds, with exit 0 and a whole database.
// hv-appserver as a process of its own on a new demo site in `dir`: its
// pid, port and demo token once it listens.
struct ServerProcess {
  explicit ServerProcess(const std::filesystem::path& dir, std::vector<std::string> extra = {})
  {
    const std::string binary = QTX_BINARY_DIR "/appserver/hv-appserver";
    db = (dir / "site.db").string();
    std::vector<std::string> args = {binary, "--db", db, "--demo", "--listen", "127.0.0.1:0",
                                     "--cert", QTX_TEST_CERT_DIR "/server.pem", "--key",
                                     QTX_TEST_CERT_DIR "/server.key"};
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
      return;
    pid = SpawnTiedToTest(args, out[1]);
    close(out[1]);
    lines = fdopen(out[0], "r");
    char buffer[512];
    while (pid > 0 && fgets(buffer, sizeof buffer, lines)) {
      std::string line(buffer);
      if (line.rfind("token ", 0) == 0)
        token = line.substr(6, 64);
      if (line.rfind("listening https://127.0.0.1:", 0) == 0) {
        port = std::stoi(line.substr(line.rfind(':') + 1));
        break;
      }
    }
  }
  ~ServerProcess()
  {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (lines)
      fclose(lines);
  }

  pid_t pid = 0;
  int port = 0;
  std::string token;
  std::string db;
  FILE* lines = nullptr;
};

TEST(HardeningProcess, SigtermEndsTheServerQuicklyWhateverIsInFlight)
{
  const auto dir = NewTempDir();
  ServerProcess server(dir, {"--request-timeout", "60"});
  ASSERT_GT(server.port, 0);
  const int port = server.port;
  const std::string token = server.token;
  const std::string db = server.db;
  pid_t& pid = server.pid;

  std::thread statement([&] {
    httplib::SSLClient client("127.0.0.1", port);
    client.enable_server_certificate_verification(false);
    client.set_read_timeout(30);
    client.Post("/api/client/sql/sqltool/open", {{"Authorization", "Bearer " + token}}, SqlBody(kEndless),
                "application/json");
  });
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<RawClient>(port, true));
    slow.back()->Send("GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const auto signalled = Clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int wstatus = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &wstatus, WNOHANG)) == 0 && ElapsedMs(signalled) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    ADD_FAILURE() << "the server did not end within 10 s";
  }
  pid = 0;
  EXPECT_LT(ElapsedMs(signalled), 3000);
  EXPECT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  statement.join();
  slow.clear();

  sqlite3* check = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &check), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(check, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
  sqlite3_finalize(stmt);
  sqlite3_close(check);
  std::filesystem::remove_all(dir);
}

// Statements whose one function call would run for minutes: a search of a
// long needle that matches but for its last character everywhere (INSTR
// once compared it at every character, 171 s), and a LIKE whose steps grow
// with the text times the pattern. While four searches run over and over
// (two sessions, every statement thread), another session's statement is
// answered at once; every search answers well within its deadline; the
// LIKEs end at their deadline (504); SIGTERM during one ends the server
// with exit 0 within a few seconds.
TEST(HardeningProcess, NoFunctionCallOutlivesTheDeadlineOrTheStop)
{
  const auto dir = NewTempDir();
  constexpr long long kDeadlineMs = 8000;
  ServerProcess server(dir, {"--statement-timeout-ms", std::to_string(kDeadlineMs)});
  ASSERT_GT(server.port, 0);
  const int port = server.port;
  const auto client = [port] {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(5);
    c->set_read_timeout(60);
    return c;
  };
  // Two sessions of operators without a password, and the demo token's.
  std::vector<httplib::Headers> sessions;
  for (const char* code : {"000001", "000002"}) {
    const Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", code}};
    auto login = client()->Post("/api/setting/initialize", {{"SESSIONID", ""}}, body.dump(), "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200) << login->body;
    const std::string cookie = login->get_header_value("Set-Cookie");
    sessions.push_back({{"Cookie", cookie.substr(0, cookie.find(';'))}});
  }
  const httplib::Headers other = {{"Authorization", "Bearer " + server.token}};
  {
    auto login = client()->Post("/api/client/setting/initialize", other, "{}", "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200) << login->body;
  }
  const auto post = [](httplib::SSLClient& c, const httplib::Headers& headers, const std::string& sql) {
    return c.Post("/api/client/sql/sqltool/open", headers, SqlBody(sql), "application/json");
  };

  const std::string search =
      "SELECT INSTR(RPAD('a', 250000, 'a'), RPAD('a', 125000, 'a') || 'b') AS X FROM DUAL";
  std::atomic<bool> searching{true};
  std::mutex mutex;
  long long slowestSearchMs = 0;
  int searches = 0;
  std::vector<std::string> wrong;
  std::vector<std::thread> searchers;
  for (int i = 0; i < 4; ++i)
    searchers.emplace_back([&, i] {
      auto c = client();
      while (searching) {
        const auto sent = Clock::now();
        auto res = post(*c, sessions[static_cast<size_t>(i % 2)], search);
        const long long ms = ElapsedMs(sent);
        std::lock_guard lock(mutex);
        ++searches;
        slowestSearchMs = std::max(slowestSearchMs, ms);
        if (!res || res->status != 200 || res->body.find("\"x\":0") == std::string::npos)
          wrong.push_back(res ? std::to_string(res->status) + " " + res->body.substr(0, 200) : "no answer");
      }
    });
  long long slowestCountMs = 0;
  int counts = 0;
  {
    auto c = client();
    const auto started = Clock::now();
    while (ElapsedMs(started) < 3000) {
      const auto sent = Clock::now();
      auto res = post(*c, other, "SELECT count(*) AS N FROM TANTOMST");
      slowestCountMs = std::max(slowestCountMs, ElapsedMs(sent));
      ++counts;
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200) << res->body;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  searching = false;
  for (auto& t : searchers)
    t.join();
  std::printf("%d searches, slowest %lld ms; %d counts beside them, slowest %lld ms\n", searches, slowestSearchMs,
              counts, slowestCountMs);
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  EXPECT_GE(searches, 4);
  EXPECT_LT(slowestCountMs, 5000 + BusySlackMs(5000));
  EXPECT_LT(slowestSearchMs, kDeadlineMs);

  // Four LIKEs of minutes each end at their deadline.
  const std::string like = "SELECT CASE WHEN RPAD('a', 250000, 'a') LIKE '%' || RPAD('a', 45000, 'a') || 'b'"
                           " THEN 1 ELSE 0 END AS M FROM DUAL";
  std::vector<std::thread> likes;
  std::vector<std::pair<int, long long>> ended(4);
  for (int i = 0; i < 4; ++i)
    likes.emplace_back([&, i] {
      const auto sent = Clock::now();
      auto res = post(*client(), sessions[static_cast<size_t>(i % 2)], like);
      ended[static_cast<size_t>(i)] = {res ? res->status : 0, ElapsedMs(sent)};
    });
  for (auto& t : likes)
    t.join();
  for (const auto& [status, ms] : ended) {
    EXPECT_EQ(status, 504);
    EXPECT_GT(ms, kDeadlineMs - EarlySlackMs(kDeadlineMs));
    EXPECT_LT(ms, kDeadlineMs + BusySlackMs(kDeadlineMs));
    std::printf("a LIKE of minutes ended %d after %lld ms\n", status, ms);
  }

  // SIGTERM during one.
  std::thread running([&] { post(*client(), sessions[0], like); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto signalled = Clock::now();
  ASSERT_EQ(kill(server.pid, SIGTERM), 0);
  int wstatus = 0;
  pid_t gone = 0;
  while ((gone = waitpid(server.pid, &wstatus, WNOHANG)) == 0 && ElapsedMs(signalled) < 20000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const long long stopMs = ElapsedMs(signalled);
  if (gone == 0) {
    kill(server.pid, SIGKILL);
    waitpid(server.pid, &wstatus, 0);
  }
  server.pid = 0;
  running.join();
  std::printf("SIGTERM during a LIKE: ended after %lld ms, exit %d\n", stopMs,
              WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1);
  EXPECT_LT(stopMs, 5000 + BusySlackMs(5000));
  EXPECT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  std::filesystem::remove_all(dir);
}

// Large bodies left hundreds of MB held by an idle server. After them the
// server holds no more than 50 MB above what it held before.
TEST(HardeningProcess, MemoryGoesBackAfterLargeBodies)
{
  const auto dir = NewTempDir();
  // A busy machine takes longer than the usual 10 s to send each 25 MB body
  // whole; the request time is not what this test is about.
  ServerProcess server(dir, {"--request-timeout", "120"});
  ASSERT_GT(server.port, 0);
  const std::string process = std::to_string(server.pid);
  // A statement run once for each of 200 000 parameter sets: a body of about
  // 25 MB that the server takes whole.
  std::string body = "{\"sql\":\"" + appserver::Base64Encode("SELECT 1 AS ONE FROM DUAL WHERE :P IS NULL") +
                     "\",\"paramcount\":1,\"params\":[";
  const std::string pad(100, 'x');
  for (int i = 0; i < 200000; ++i)
    body += std::string(i ? "," : "") + "{\"P\":\"" + pad + std::to_string(i) + "\"}";
  body += "]}";
  httplib::SSLClient client("127.0.0.1", server.port);
  client.enable_server_certificate_verification(false);
  client.set_read_timeout(120);
  client.set_write_timeout(120);
  const httplib::Headers bearer = {{"Authorization", "Bearer " + server.token}};
  ASSERT_TRUE(client.Post("/api/client/setting/initialize", bearer, "{\"tantocd\":null}", "application/json"));
  const long before = StatusKb("VmRSS", process);
  for (int i = 0; i < 3; ++i) {
    auto res = client.Post("/api/client/sql/sqltool/open/multi", bearer, body, "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << res->body.substr(0, 300);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long after = StatusKb("VmRSS", process);
  EXPECT_GT(StatusKb("VmHWM", process), before + 50 * 1024);  // the bodies did cost memory
  EXPECT_LT(after, before + 50 * 1024) << "before " << before << " kB, after " << after << " kB";
  std::filesystem::remove_all(dir);
}

// SIGTERM while a large save's body arrives (written to its file) and while
// a large save is checked against the database: the server ends within its
// 4 s watchdog with exit code 0 and the order as it was; a body still
// arriving is answered 503 "the server is stopping".
TEST(HardeningProcess, AStopDuringALargeSaveEndsTheServerCleanly)
{
  for (const bool arriving : {true, false}) {
    SCOPED_TRACE(arriving ? "while the body arrives" : "while the save is applied");
    const auto dir = NewTempDir();
    ServerProcess server(dir, {"--request-timeout", "120"});
    ASSERT_GT(server.port, 0);
    const std::string orderId = FirstValue(server.db, "SELECT ID FROM SEIZOMST WHERE SEIZONO = 'S2026-001'");
    const std::string step = FirstValue(server.db, "SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = 'S2026-001'");
    const std::string steps = FirstValue(server.db, "SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'S2026-001'");
    httplib::SSLClient client("127.0.0.1", server.port);
    client.enable_server_certificate_verification(false);
    const httplib::Headers bearer = {{"Authorization", "Bearer " + server.token}};
    auto login = client.Post("/api/client/setting/initialize", bearer, R"({"tantocd":null})", "application/json");
    ASSERT_TRUE(login && login->status == 200);
    const std::string logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
    auto lock = client.Post(("/api/lock/seizomst/" + logId).c_str(), bearer, "[{\"id\":\"" + orderId + "\"}]",
                            "application/json");
    ASSERT_TRUE(lock && lock->status == 200);

    // A save that deletes one stored step three million times over: every
    // id is looked up in the database before anything is written.
    std::string body = R"({"seizomst":{"seizono":"S2026-001"},"seizoopt":{"seizono":"S2026-001","keizanh":0,)"
                       R"("kanryoflg":0,"color":0},"parts":[],"processes":[],"links":[],"delete_buno":[],)"
                       R"("gaicyukouho":[],"delete_kmseqno":[)";
    for (int i = 0; i < 3000000; ++i)
      body += (i ? "," : "") + step;
    body += "]}";
    const size_t declared = arriving ? 64 * 1024 * 1024 : body.size();
    RawClient raw(server.port, true);
    ASSERT_TRUE(raw.Connected());
    raw.Patient(30);
    const std::string head = "POST /api/processeditor HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + server.token +
                             "\r\nexelogid: " + logId + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(declared) + "\r\n\r\n";
    ASSERT_TRUE(raw.Send(head + (arriving ? body.substr(0, 4 * 1024 * 1024) : body)));
    std::this_thread::sleep_for(std::chrono::milliseconds(arriving ? 300 : 1500));

    const auto signalled = Clock::now();
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    int wstatus = 0;
    pid_t ended = 0;
    while ((ended = waitpid(server.pid, &wstatus, WNOHANG)) == 0 && ElapsedMs(signalled) < 10000)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
      kill(server.pid, SIGKILL);
      waitpid(server.pid, &wstatus, 0);
      ADD_FAILURE() << "the server did not end within 10 s";
    }
    server.pid = 0;
    // Within the server's own watchdog (4 s), with the slack of a busy
    // machine; past the watchdog the exit code below says so as well.
    EXPECT_LT(ElapsedMs(signalled), 4000 + BusySlackMs(4000));
    EXPECT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    // A body still arriving is answered as a stop during the save's check is.
    const std::string answer = raw.ReadAll();
    std::printf("%s: %s\n", arriving ? "arriving" : "applied", answer.substr(0, answer.find("\r\n")).c_str());
    if (arriving) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer.substr(0, 300);
      EXPECT_NE(answer.find("the server is stopping"), std::string::npos) << answer.substr(0, 300);
    }
    EXPECT_EQ(FirstValue(server.db, "SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'S2026-001'"), steps);
    std::filesystem::remove_all(dir);
  }
}

// Connections held open fill the descriptor table of a server whose limit
// is 256: a login (by token, with a password and without) is answered on the
// handles it keeps open from the start, and a request that needs a new
// handle is refused 503 with Retry-After, never 500. Once the connections
// are gone the server reads again.
TEST(HardeningProcess, OutOfDescriptorsALoginGetsInAndNothingIsA500)
{
  const auto dir = NewTempDir();
  const std::string db = (dir / "site.db").string();
  constexpr rlim_t kLimit = 256;
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const std::vector<std::string> args = {QTX_BINARY_DIR "/appserver/hv-appserver", "--db", db, "--demo", "--listen",
                                         "127.0.0.1:0", "--plain-http", "--head-timeout", "30", "--request-timeout",
                                         "30"};
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit limit{kLimit, kLimit};
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || setrlimit(RLIMIT_NOFILE, &limit) != 0 ||
        dup2(out[1], STDOUT_FILENO) < 0)
      _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  std::string token;
  int port = 0;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, lines)) {
    const std::string line(buffer);
    if (line.rfind("token ", 0) == 0)
      token = line.substr(6, 64);
    if (line.rfind("listening http://127.0.0.1:", 0) == 0) {
      port = std::stoi(line.substr(line.rfind(':') + 1));
      break;
    }
  }
  const auto end = [&] {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    fclose(lines);
    std::filesystem::remove_all(dir);
  };
  if (port <= 0) {
    end();
    FAIL() << "the server did not start";
  }
  appserver::SetOperatorPassword(db, "000003", "correct horse");
  const auto descriptors = [pid] {
    std::error_code ec;
    const std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
    return ec ? 0L : static_cast<long>(std::distance(it, std::filesystem::directory_iterator()));
  };

  // The requests' connections first, then the filling ones (twelve of an
  // address, the most one may hold under this limit, each silent within its
  // head's time) until the table is full.
  const std::string bearer = "Authorization: Bearer " + token + "\r\n";
  // The token's login opens the session of the reads.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"login by token", "POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nConnection: close\r\nSESSIONID: " +
                             token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
      {"login without a password", LoginRequest("000001", nullptr)},
      {"login with a password", LoginRequest("000003", "correct horse")},
      {"master read", "GET /api/master/tantomst HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + bearer + "\r\n"},
      {"number draw", "GET /api/function/sequence/keikakumst/1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                          bearer + "\r\n"}};
  // Each sends its request line at once (a connection idle before its
  // first byte is closed after the keep-alive time), the rest later. The
  // password's check runs at the lowest priority: on a busy machine its
  // answer comes after far more than 5 s of silence (it came after none).
  std::vector<std::unique_ptr<RawClient>> asking;
  for (size_t i = 0; i < requests.size(); ++i) {
    asking.push_back(std::make_unique<RawClient>(port, false, "127.0.0.2"));
    asking.back()->Patient(60);
    ASSERT_TRUE(asking.back()->Send(requests[i].second.substr(0, requests[i].second.find("\r\n") + 2)));
  }
  std::vector<std::unique_ptr<RawClient>> filling;
  int address = 0, ofAddress = 0;
  const auto fill = [&] {
    for (int tries = 0; tries < 480 && address < 250 && descriptors() < static_cast<long>(kLimit); ++tries) {
      // An address the server refused at accept is not let in again for a
      // moment: the filling goes on from the next one.
      auto raw = std::make_unique<RawClient>(port, false, "127.0." + std::to_string(1 + address) + ".1", 200);
      const bool made = raw->Connected();
      if (made) {
        raw->Send("GET /api/servicestatus HTTP/1.1\r\n");
        filling.push_back(std::move(raw));
      }
      if (!made || ++ofAddress == 12) {
        ++address;
        ofAddress = 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ofAddress == 0 ? 20 : 2));
    }
  };
  fill();
  const long full = descriptors();
  std::printf("%zu connections held, the server has %ld of %d descriptors open\n", filling.size() + asking.size(),
              full, static_cast<int>(kLimit));
  EXPECT_GE(full, static_cast<long>(kLimit));

  std::map<std::string, int> statuses;
  for (size_t i = 0; i < requests.size(); ++i) {
    fill();  // the descriptor an answered request gave back is taken again
    ASSERT_TRUE(asking[i]->Send(requests[i].second.substr(requests[i].second.find("\r\n") + 2)))
        << requests[i].first;
    const std::string answer = asking[i]->ReadAll();
    int status = 0;
    std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status);
    statuses[requests[i].first] = status;
    if (status == 503)
      EXPECT_NE(answer.find("\r\nRetry-After: "), std::string::npos) << requests[i].first;
    else
      EXPECT_EQ(status, 200) << requests[i].first << ": " << answer.substr(0, 300);
  }
  std::printf("answers with the table full: login by token %d, without a password %d, with one %d, master read %d,"
              " number draw %d; %ld descriptors open\n",
              statuses["login by token"], statuses["login without a password"], statuses["login with a password"],
              statuses["master read"], statuses["number draw"], descriptors());
  EXPECT_EQ(statuses["login by token"], 200);
  EXPECT_EQ(statuses["login without a password"], 200);
  EXPECT_EQ(statuses["login with a password"], 200);
  EXPECT_EQ(statuses["master read"], 503);  // it needs a handle of its own

  filling.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(RawRequest(port, "127.0.0.3", requests[3].second).first, 200);
  end();
}

// The library set SO_REUSEPORT, and a second server on a taken port shared
// its connections with the first. It refuses to start, naming the port, and
// the demo script shows why it did not start.
TEST(HardeningProcess, ASecondServerOnATakenPortRefusesToStartAndTheDemoSaysWhy)
{
  const auto dir = NewTempDir();
  AppServerOptions options;
  options.dbPath = (dir / "site.db").string();
  options.demo = true;
  options.port = 0;
  options.certFile = QTX_TEST_CERT_DIR "/server.pem";
  options.keyFile = QTX_TEST_CERT_DIR "/server.key";
  AppServer first(options);
  first.Start();
  const std::string port = std::to_string(first.Port());

  AppServerOptions again = options;
  again.dbPath = (dir / "other.db").string();
  again.port = first.Port();
  try {
    AppServer second(again);
    second.Start();
    ADD_FAILURE() << "a second server started on port " << port;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("port " + port + " "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }

  const std::string command = "QTX_DEMO_NO_BUILD=1 QTX_BUILD_DIR='" QTX_BINARY_DIR "' QTX_DEMO_RUN_DIR='" +
                              (dir / "demo-run").string() + "' QTX_DEMO_PORT=" + port +
                              " QT_QPA_PLATFORM=offscreen bash '" QTX_SOURCE_DIR "/scripts/demo' 2>&1 </dev/null";
  FILE* demo = ::popen(command.c_str(), "r");
  ASSERT_NE(demo, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, demo))
    output += buffer;
  const int status = ::pclose(demo);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << output;
  EXPECT_NE(output.find("hv-appserver: the port " + port + " of 127.0.0.1 is in use"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("stand-in server: listening"), std::string::npos) << output;
  // The first server serves on, alone.
  httplib::SSLClient client("127.0.0.1", first.Port());
  client.enable_server_certificate_verification(false);
  auto res = client.Get("/api/servicestatus");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  first.Stop();
  std::filesystem::remove_all(dir);
}

}  // namespace

// ---- bodies built to hurt --------------------------------------------------

// {"a":[[[...]]],"b":1}: an array nested `depth` deep, then one more member.
std::string DeepBody(int depth)
{
  return "{\"a\":" + std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']') +
         ",\"b\":1}";
}

TEST_F(HardeningTest, DeepNestingIsAJsonRefusalOnEveryRouteThatTakesABody)
{
  Start(Options());
  const httplib::Headers none;
  // The session's log id names the lock route and the saves.
  auto login = Client()->Post("/api/client/setting/initialize", bearer_, "{}", "application/json");
  ASSERT_TRUE(login && login->status == 200);
  const std::string logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
  const httplib::Headers loggedIn = {{"Authorization", "Bearer " + server_->Demo().token}, {"exelogid", logId}};
  const std::vector<std::string> routes = {"/api/setting/initialize", "/api/client/setting/initialize",
                                           "/api/calendar", "/api/client/calendar", "/api/timetbl",
                                           "/api/client/timetbl", "/api/lock/seizomst/" + logId,
                                           "/api/sql/sqltool/open", "/api/client/sql/sqltool/open/multi",
                                           "/api/processeditor"};
  auto client = Client();
  for (const std::string& route : routes) {
    const bool isLogin = route.find("setting/initialize") != std::string::npos;
    // Before login: the login parses (a body that fits a request without a
    // session), the others want a session first.
    auto res = client->Post(route.c_str(), none, DeepBody(30000), "application/json");
    EXPECT_TRUE(IsJsonError(res, isLogin ? 400 : 401)) << route << ": " << (res ? res->body : "no answer");
    // With a session every route refuses the body before building any of it.
    res = client->Post(route.c_str(), loggedIn, DeepBody(100000), "application/json");
    EXPECT_TRUE(IsJsonError(res, 400)) << route << ": " << (res ? res->body : "no answer");
    if (res && !isLogin) {
      EXPECT_NE(res->body.find("nests deeper than 64"), std::string::npos) << route << ": " << res->body;
    }
  }
  // Just within the limit is a body like any other.
  std::string fits = "{\"calendar\":";
  for (int i = 0; i < 63; ++i)
    fits += "[";
  fits += std::string(63, ']') + "}";
  EXPECT_TRUE(IsJsonError(client->Post("/api/calendar", loggedIn, fits, "application/json"), 400));
  EXPECT_TRUE(Serving());
}

TEST_F(HardeningTest, ARequestWithoutASessionBringsAtMost64KiBOfBody)
{
  AppServerOptions options = Options(true);
  Start(options);
  // The declared length alone is refused, before any of the body is read.
  {
    RawClient raw(server_->Port(), false);
    ASSERT_TRUE(raw.Connected());
    ASSERT_TRUE(raw.Send("POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         "Content-Length: 65537\r\n\r\n"));
    const std::string answer = raw.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_NE(answer.find("errorDetails"), std::string::npos) << answer;
  }
  // A chunked one ends as its chunks pass the limit; a token that opens no session is no session.
  {
    RawClient raw(server_->Port(), false);
    ASSERT_TRUE(raw.Connected());
    ASSERT_TRUE(raw.Send("POST /api/client/calendar HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer not-a-token\r\n"
                         "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"));
    const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
    int sent = 0;
    while (sent < 256 && raw.Send(chunk))
      ++sent;
    EXPECT_LT(sent, 64);
  }
  // Up to the limit, and with a session beyond it, bodies are read as always.
  auto client = Client();
  const std::string padded = "{\"tantocd\":\"000001\",\"pad\":\"" + std::string(60000, 'p') + "\"}";
  auto res = client->Post("/api/setting/initialize", padded, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  const std::string large = "{\"calendar\":[],\"pad\":\"" + std::string(200000, 'p') + "\"}";
  res = client->Post("/api/client/calendar", bearer_, large, "application/json");
  ASSERT_TRUE(res);
  EXPECT_NE(res->status, 413) << res->body;
}

// A client that sends its whole body before it reads met a reset when the
// server closed on the refused body: the rest of it is now read and dropped
// (up to 2 MiB), so the 413 arrives.
TEST_F(HardeningTest, ARefusedBodyBeforeLoginIsAnsweredNotReset)
{
  Start(Options());
  for (const size_t size : {200u * 1000, 1000u * 1000, 1900u * 1000}) {
    const std::string body = "{\"tantocd\":\"000001\",\"pad\":\"" + std::string(size, 'p') + "\"}";
    RawClient raw(server_->Port(), true);
    ASSERT_TRUE(raw.Connected());
    ASSERT_TRUE(raw.Send("POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
        << size;
    const std::string answer = raw.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << size << ": " << answer;
    EXPECT_NE(answer.find("errorDetails"), std::string::npos) << answer;
    // The library's client as well.
    auto res = Client()->Post("/api/setting/initialize", body, "application/json");
    ASSERT_TRUE(res) << size << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 413);
  }
  EXPECT_TRUE(Serving());
}

TEST_F(HardeningTest, ABodyOverTheValueLimitIsRefusedWithoutItsMemory)
{
  AppServerOptions options = Options(true);
  options.maxBodyValues = 2000000;  // a body of this test's size breaks it
  Start(options);
  auto client = Client(60);
  std::string body = "[";
  body.reserve(3 * 2000001 + 2);
  for (int i = 0; i < 2000001; ++i)
    body += i ? ",{}" : "{}";
  body += "]";
  const bool peak = ResetPeakResident();
  const long before = ResidentKb();
  auto res = client->Post("/api/client/sql/sqltool/open", bearer_, body, "application/json");
  const long growth = (peak ? PeakResidentKb() : ResidentKb()) - before;
  EXPECT_TRUE(IsJsonError(res, 400)) << (res ? res->body : "no answer");
  EXPECT_NE(res->body.find("more than 2000000 JSON values"), std::string::npos) << res->body;
  EXPECT_LT(growth, 64 * 1024) << (peak ? "peak" : "resident") << " growth in KiB";
  // Within the limit (the outer array counts too) it is a body like any other, and no statement.
  body.replace(1, 6, "");
  res = client->Post("/api/client/sql/sqltool/open", bearer_, body, "application/json");
  EXPECT_TRUE(IsJsonError(res, 400)) << (res ? res->body : "no answer");
  EXPECT_NE(res->body.find("every element needs"), std::string::npos) << res->body;
  EXPECT_TRUE(Serving());
}

// A save's body is read where it lies, never built as a document: millions
// of empty objects or of tiny values (near the values limit) cost the
// server a few bytes each at most, whether they are refused at once or
// walked through before the refusal (here the lock the session lacks).
TEST_F(HardeningTest, AHostileSaveBodyCostsTheServerNoDocument)
{
  AppServerOptions options = Options(true);
  Start(options);
  auto client = Client(120);
  auto login = client->Post("/api/client/setting/initialize", bearer_, R"({"tantocd":null})", "application/json");
  ASSERT_TRUE(login && login->status == 200);
  httplib::Headers headers = bearer_;
  headers.emplace("exelogid", std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>()));
  const std::string order = R"("seizomst":{"seizono":"S2026-001"},"seizoopt":{"seizono":"S2026-001","keizanh":0,)"
                            R"("kanryoflg":0,"color":0},"parts":[],"processes":[],"links":[],)";
  struct Case {
    const char* name;
    std::string head;
    const char* value;
    int count;
    std::string tail;
    int status;
    const char* says;
    bool chunked = false;
  };
  const std::vector<Case> cases = {
      {"empty objects", "{\"parts\":[", "{}", 3000000, "]}", 400, "the body has no \\\"seizomst\\\""},
      {"tiny ids walked to the end", "{" + order + "\"delete_buno\":[],\"gaicyukouho\":[],\"delete_kmseqno\":[", "1",
       4500000, "]}", 423, "not locked by this session"},
      {"empty objects in chunks", "{\"parts\":[", "{}", 10000000, "]}", 400, "the body has no \\\"seizomst\\\"", true},
  };
  for (const Case& c : cases) {
    std::string body = c.head;
    body.reserve(c.head.size() + (std::strlen(c.value) + 1) * c.count + c.tail.size());
    for (int i = 0; i < c.count; ++i) {
      if (i)
        body += ',';
      body += c.value;
    }
    body += c.tail;
    const bool peak = ResetPeakResident();
    const long before = ResidentKb();
    auto res = !c.chunked ? client->Post("/api/processeditor", headers, body, "application/json")
                          : client->Post(
                                "/api/processeditor", headers,
                                [&body](size_t offset, httplib::DataSink& sink) {
                                  if (offset < body.size())
                                    sink.write(body.data() + offset, std::min<size_t>(65536, body.size() - offset));
                                  else
                                    sink.done();
                                  return true;
                                },
                                "application/json");
    const long growth = (peak ? PeakResidentKb() : ResidentKb()) - before;
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body.substr(0, 300);
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.name << ": " << res->body.substr(0, 300);
    // The client's own copy of a body it sends by its length (9 MB) counts here too.
    EXPECT_LT(growth, 48 * 1024) << c.name << ": " << (peak ? "peak" : "resident") << " growth in KiB";
  }
  EXPECT_TRUE(Serving());
}

TEST_F(HardeningTest, AtMostTwoLargeBodiesAtOnceOthersWaitForTheBodiesAheadThen503SayingWhen)
{
  AppServerOptions options = Options(true);
  options.statementTimeoutMs = 7000;
  options.largeBodyWaitMs = 2500;
  options.largeBodyWaiters = 1;
  Start(options);
  // An endless statement carried by a body over 1 MiB holds its turn until its deadline.
  Json items = Json::parse(SqlBody(kEndless));
  items.push_back({{"key", "PADDING"}, {"value1", std::string(1100000, 'p')}, {"value2", nullptr}});
  const std::string large = items.dump();
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i)
    holders.emplace_back([&] { Client()->Post("/api/client/sql/sqltool/open", bearer_, large, "application/json"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // Two more: one waits for a turn, 2.5 s and 0.5 s for each MiB of the
  // bodies ahead of it (3 MiB, rounded up), and is refused after its wait,
  // before the holders reach their deadline; a waiter holds a worker, so
  // the other, past the one waiter allowed, is refused at once. Both are
  // told the server is busy with other large saves and when to come again
  // (the bodies then served and waiting, 0.5 s a MiB: 2 s).
  const long long wait = 2500 + 3 * appserver::LargeBodyGate::kWaitPerMiB;
  struct Refusal {
    bool json503 = false;
    std::string retryAfter;
    std::string message;
    long long ms = 0;
  };
  Refusal refusals[2];
  std::vector<std::thread> late;
  for (Refusal& r : refusals)
    late.emplace_back([&] {
      const auto asked = Clock::now();
      auto res = Client()->Post("/api/client/calendar", bearer_, large, "application/json");
      r.ms = ElapsedMs(asked);
      r.json503 = IsJsonError(res, 503);
      if (res) {
        r.retryAfter = res->get_header_value("Retry-After");
        if (r.json503)
          r.message = Json::parse(res->body)["errorDetails"].value("errorMessage", "");
      }
    });
  for (auto& t : late)
    t.join();
  const auto [first, last] = std::minmax(refusals[0].ms, refusals[1].ms);
  EXPECT_LT(first, 2500);
  EXPECT_GE(last, wait);
  EXPECT_LT(last, wait + BusySlackMs(wait));
  for (const Refusal& r : refusals) {
    EXPECT_TRUE(r.json503);
    EXPECT_EQ(r.retryAfter, "2");
    EXPECT_EQ(r.message, "the server is busy with other large saves; try again in 2 seconds");
  }
  // Small bodies do not wait.
  auto res = Client()->Post("/api/client/calendar", bearer_, "{\"calendar\":7}", "application/json");
  EXPECT_TRUE(IsJsonError(res, 403)) << (res ? res->body : "no answer");
  for (auto& t : holders)
    t.join();
  res = Client()->Post("/api/client/sql/sqltool/open", bearer_, large, "application/json");
  EXPECT_TRUE(IsJsonError(res, 504)) << (res ? res->body : "no answer");
}

TEST_F(HardeningTest, StatementsOfFourSessionsEndWithinTheDeadlineCountedFromArrival)
{
  AppServerOptions options = Options(true);
  options.statementTimeoutMs = 1500;
  Start(options);
  std::vector<httplib::Headers> sessions;
  for (const char* op : {"000001", "000002", "000003", "000001"}) {
    const std::string token = server_->Sessions().IssueToken(op);
    auto login = Client()->Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + token}}, "{}",
                                "application/json");
    ASSERT_TRUE(login && login->status == 200);
    sessions.push_back({{"Authorization", "Bearer " + token}});
  }
  std::mutex mutex;
  std::map<int, int> statuses;
  long long slowest = 0;
  FirstMoment firstStopped;
  std::vector<std::thread> clients;
  const auto start = Clock::now();
  for (const auto& headers : sessions) {
    for (int i = 0; i < 4; ++i) {
      clients.emplace_back([&, headers] {
        auto res = Client(30)->Post("/api/client/sql/sqltool/open", headers, SqlBody(kEndless), "application/json");
        if (res && res->status == 504)
          firstStopped.Mark();
        std::lock_guard lock(mutex);
        ++statuses[res ? res->status : 0];
        slowest = std::max(slowest, ElapsedMs(start));
      });
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Answered while the statements run, before the first of them reaches its
  // deadline.
  EXPECT_TRUE(Serving());
  const auto served = Clock::now();
  for (auto& t : clients)
    t.join();
  ASSERT_TRUE(firstStopped.at);
  EXPECT_LT(served, *firstStopped.at);
  // Two of each session's four ran or waited; the others were told at once.
  EXPECT_EQ(statuses[429], 8);
  EXPECT_EQ(statuses[504], 8);
  EXPECT_LT(slowest, 1500 + 2000);
}
