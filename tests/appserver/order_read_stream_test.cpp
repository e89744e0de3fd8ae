// The order read of the stand-in server as it streams: the same bytes as
// the answer built whole, its first bytes out before the order is read, in
// memory that does not grow with the order, and a build that ends when its
// client goes or the server stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "order_read.h"
#include "server.h"
#include "server_util.h"
#include "session_store.h"
#include "support/test_helpers.h"
#include "support/timing.h"
#include "temp_dir.h"

namespace {

using Json = nlohmann::ordered_json;
using appserver::AppServer;
using appserver::AppServerOptions;
using Clock = std::chrono::steady_clock;

constexpr const char* kDemoOrder = "S2026-001";

void ExecSql(const std::string& path, const std::string& sql)
{
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 10000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql.substr(0, 300);
  sqlite3_free(error);
  sqlite3_close(db);
}

long long OrderId(const std::string& path, const std::string& number)
{
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT ID FROM SEIZOMST WHERE SEIZONO = ?", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, number.c_str(), -1, SQLITE_TRANSIENT);
  const long long id = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return id;
}

// Adds `copies` copies of the demo order's own parts, steps and every row
// hung on them (results and links included) to it, under new part numbers
// and step ids, each copy's numbers shifted past the last copy's.
void GrowDemoOrder(const std::string& path, int copies)
{
  const std::string no = std::string("'") + kDemoOrder + "'";
  const std::string steps = "(SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = " + no + " AND KMSEQNO < 1000000)";
  int made = 0;  // the copies made before
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT MAX(BUNO) / 1000 FROM BUHINKOMST WHERE SEIZONO = " + no).c_str(), -1, &st,
                       nullptr);
    if (sqlite3_step(st) == SQLITE_ROW)
      made = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  struct Copy {
    const char* table;
    std::string where;
    std::string shift;
  };
  const std::vector<Copy> tables = {
      {"BUHINKOMST", "SEIZONO = " + no + " AND BUNO < 1000", "BUNO = BUNO + 1000"},
      {"BUHINKOOPT", "SEIZONO = " + no + " AND BUNO < 1000", "BUNO = BUNO + 1000"},
      {"KEIKAKUMST", "SEIZONO = " + no + " AND KMSEQNO < 1000000", "KMSEQNO = KMSEQNO + 1000000, BUNO = BUNO + 1000"},
      {"KEIKAKUOPT", "KMSEQNO IN " + steps, "KMSEQNO = KMSEQNO + 1000000"},
      {"KEIKAKUSUB", "KMSEQNO IN " + steps, "KMSEQNO = KMSEQNO + 1000000"},
      {"KEIKAKUJWMST", "KMSEQNO IN " + steps, "KMSEQNO = KMSEQNO + 1000000"},
      {"JISEKIDATA", "SEIZONO = " + no + " AND JDSEQNO < 1000000", "JDSEQNO = JDSEQNO + 1000000, KMSEQNO = KMSEQNO + 1000000, BUNO = BUNO + 1000"},
      {"LINKMST", "(MOTOSEIZONO = " + no + " OR SAKISEIZONO = " + no + ") AND MOTOKMSEQNO < 1000000",
       "MOTOKMSEQNO = MOTOKMSEQNO + 1000000, SAKIKMSEQNO = SAKIKMSEQNO + 1000000"},
  };
  std::string sql = "BEGIN;";
  for (const Copy& t : tables)
    sql += std::string("CREATE TEMP TABLE C_") + t.table + " AS SELECT * FROM " + t.table + " WHERE " + t.where + ";";
  for (int i = 0; i < made; ++i)
    for (const Copy& t : tables)
      sql += std::string("UPDATE C_") + t.table + " SET " + t.shift + ";";
  for (int i = 0; i < copies; ++i)
    for (const Copy& t : tables)
      sql += std::string("UPDATE C_") + t.table + " SET " + t.shift + "; INSERT INTO " + t.table + " SELECT * FROM C_" +
             t.table + ";";
  sql += "COMMIT;";
  ExecSql(path, sql);
}

// Values whose text an answer must keep exactly: escapes and control
// characters, texts of several bytes a character, numbers whole and not,
// large and small, dates of every length, and values of another kind than
// their column's.
void MarkEdgeValues(const std::string& path)
{
  const std::string no = std::string("'") + kDemoOrder + "'";
  ExecSql(path,
          "UPDATE BUHINKOMST SET BUNM = 'a\"b\\c' || char(1) || char(8) || char(9) || char(10) || char(12) ||"
          " char(13) || char(31) || char(127) || 'é漢字𝄞', SURYO = 1e-7, KSIZEW = 1e21, KSIZED = -0.0,"
          " KSIZEH = 123.456, MSIZEP = 0.1, MSIZEL = 'not a number', BUSEQNO = 9007199254740993,"
          " ZAISITUCD = -5, DENFLG = 2.7, JIGUFLG = '12abc', CYAKUYMD = '2025-03-01',"
          " KNOUKIYMD1 = '2025-03-01 08:30:00.123', OPTIONDATE1 = '' WHERE SEIZONO = " + no + " AND BUNO = 1;"
          "UPDATE KEIKAKUMST SET BIKOU = 'tab' || char(9) || 'end', KEIH = -9223372036854775808,"
          " HACYUKIN = 1.5e300, HACYUSURYO = 100000000000000000000000.0, KOTEICYAKUYMD = '2025-03-0'"
          " WHERE SEIZONO = " + no + " AND BUNO = 1;"
          "UPDATE SEIZOMST SET HINNM1 = '\"quoted\" \\ back', MKIN = 0.30000000000000004 WHERE SEIZONO = " + no + ";");
}

std::string ReadWhole(httplib::SSLClient& client, const httplib::Headers& headers, long long id, int* status)
{
  auto res = client.Get(("/api/processeditor/v2/" + std::to_string(id)).c_str(), headers);
  *status = res ? res->status : -1;
  return res ? res->body : std::string();
}

class OrderReadStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  void SetUp() override
  {
    dir_ = NewTempDir("hv-order-stream");
    AppServerOptions options;
    options.dbPath = (dir_ / "site.db").string();
    options.demo = true;
    options.port = 0;
    options.certFile = QTX_TEST_CERT_DIR "/server.pem";
    options.keyFile = QTX_TEST_CERT_DIR "/server.key";
    options.fixedNow = "2025-03-05 09:07:00";
    server_ = std::make_unique<AppServer>(options);
    server_->Start();
    http_ = Http();
    const std::string token = server_->Sessions().IssueToken("000001");
    headers_ = {{"Authorization", "Bearer " + token}};
    auto res = http_->Post("/api/client/setting/initialize", headers_, R"({"tantocd":null})", "application/json");
    ASSERT_TRUE(res && res->status == 200);
  }
  void TearDown() override
  {
    http_.reset();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<httplib::SSLClient> Http()
  {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server_->Port());
    client->set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(5);
    client->set_read_timeout(60);
    return client;
  }

  std::string Db() const { return (dir_ / "site.db").string(); }

  std::filesystem::path dir_;
  std::unique_ptr<AppServer> server_;
  std::unique_ptr<httplib::SSLClient> http_;
  httplib::Headers headers_;
};

// The answers of the demo order (a small one, sent with its length) and of
// the same order grown to about 2 MB (streamed), with values whose text is
// easy to get wrong, are the bytes the server built whole before it
// streamed: their SHA-256 was taken from that build.
TEST_F(OrderReadStreamTest, TheAnswerIsTheBytesOfTheAnswerBuiltWhole)
{
  MarkEdgeValues(Db());
  const long long id = OrderId(Db(), kDemoOrder);
  int status = 0;
  const std::string small = ReadWhole(*http_, headers_, id, &status);
  ASSERT_EQ(status, 200) << small.substr(0, 500);
  EXPECT_TRUE(Json::parse(small).dump() == small);  // the formatter's own text
  GrowDemoOrder(Db(), 150);
  const std::string large = ReadWhole(*http_, headers_, id, &status);
  ASSERT_EQ(status, 200) << large.substr(0, 500);
  EXPECT_GT(large.size(), 1000000u);
  EXPECT_TRUE(Json::parse(large).dump() == large);
  EXPECT_EQ(small.size(), 27627u);
  EXPECT_EQ(appserver::Sha256Hex(small), "49e6bedfb043b7a46db8c5c95510f65d20c667e6510d72b6d073ebbe24fe42b3");
  EXPECT_EQ(large.size(), 3816565u);
  EXPECT_EQ(appserver::Sha256Hex(large), "3a33b74bdb049ec49387087a1e7f7fd42f944676d33b85de4956af41fdddefd0");
  if (HasFailure()) {
    std::ofstream(dir_.parent_path() / "order-read-small.json") << small;
    std::ofstream(dir_.parent_path() / "order-read-large.json") << large;
  }

  // A text that is not UTF-8 goes with replacement characters, as in every
  // other answer of the server.
  ExecSql(Db(), "UPDATE BUHINKOMST SET BUNM = 'a' || CAST(x'ff' AS TEXT) || 'b' WHERE SEIZONO = '" +
                    std::string(kDemoOrder) + "' AND BUNO = 1");
  const std::string replaced = ReadWhole(*http_, headers_, id, &status);
  ASSERT_EQ(status, 200) << replaced.substr(0, 500);
  EXPECT_NE(replaced.find("\"bunm\":\"a\xEF\xBF\xBD" "b\""), std::string::npos);
}

// The elements the answer of the grown demo order lists (candidates,
// parts, steps, step details, links): what a read counts when it is whole.
long long AnswerElements(const std::string& path)
{
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string no = std::string("'") + kDemoOrder + "'";
  const std::string sql =
      "SELECT (SELECT COUNT(*) FROM GAICYUKOUHODATA WHERE SEIZONO = " + no +
      ") + (SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = " + no +
      ") + (SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = " + no +
      ") + (SELECT COUNT(*) FROM KEIKAKUSUB WHERE KMSEQNO IN (SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = " + no +
      ")) + (SELECT COUNT(*) FROM LINKMST WHERE MOTOSEIZONO = " + no + " OR SAKISEIZONO = " + no + ")";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  const long long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// The process's heap in use (the arenas' and the mapped blocks').
long long HeapInUse()
{
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

// The first bytes of a large answer reach the client while most of the
// order is still to be read (an answer built whole is read to its end
// first).
TEST_F(OrderReadStreamTest, TheFirstBytesLeaveBeforeTheOrderIsRead)
{
  GrowDemoOrder(Db(), 400);
  const long long elements = AnswerElements(Db());
  const long long before = appserver::OrderRecordsRead();
  long long atFirst = -1;
  size_t bytes = 0;
  auto res = http_->Get(("/api/processeditor/v2/" + std::to_string(OrderId(Db(), kDemoOrder))).c_str(), headers_,
                        [&](const char*, size_t length) {
                          if (atFirst < 0)
                            atFirst = appserver::OrderRecordsRead() - before;
                          bytes += length;
                          return true;
                        });
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const long long whole = appserver::OrderRecordsRead() - before;
  std::printf("elements %lld, read at the first bytes %lld, answer %zu bytes\n", whole, atFirst, bytes);
  EXPECT_EQ(whole, elements);
  EXPECT_GE(atFirst, 0);
  EXPECT_LT(atFirst, elements / 10);
}

// What the server holds while it answers does not grow with the order: the
// heap's growth during the read of an order six times larger stays within
// a small share of what its answer grew by (an answer built whole holds
// its text at least, and its document before).
TEST_F(OrderReadStreamTest, TheReadsMemoryDoesNotGrowWithTheOrder)
{
  const long long id = OrderId(Db(), kDemoOrder);
  const auto peakGrowth = [&](size_t* answer) {
    malloc_trim(0);
    const long long base = HeapInUse();
    long long peak = base;
    *answer = 0;
    auto res = http_->Get(("/api/processeditor/v2/" + std::to_string(id)).c_str(), headers_,
                          [&](const char*, size_t length) {
                            peak = std::max(peak, HeapInUse());
                            *answer += length;
                            return true;
                          });
    EXPECT_TRUE(res && res->status == 200);
    return peak - base;
  };
  GrowDemoOrder(Db(), 100);
  size_t smallAnswer = 0, largeAnswer = 0;
  const long long small = peakGrowth(&smallAnswer);
  GrowDemoOrder(Db(), 500);
  const long long large = peakGrowth(&largeAnswer);
  std::printf("heap growth %lld bytes for an answer of %zu, %lld for %zu\n", small, smallAnswer, large, largeAnswer);
  ASSERT_GT(largeAnswer, 5 * smallAnswer);
  EXPECT_LT(large - small, static_cast<long long>(largeAnswer - smallAnswer) / 8);
  EXPECT_LT(large, 8LL << 20);
}

// A read whose client has gone stops: the elements it reads stop growing
// soon after the close, far from the order's end.
TEST_F(OrderReadStreamTest, AReadWhoseClientWentStops)
{
  GrowDemoOrder(Db(), 1500);
  const long long elements = AnswerElements(Db());
  const long long before = appserver::OrderRecordsRead();
  {
    auto client = Http();
    auto res = client->Get(("/api/processeditor/v2/" + std::to_string(OrderId(Db(), kDemoOrder))).c_str(), headers_,
                           [](const char*, size_t) { return false; });  // gone at the first bytes
    EXPECT_FALSE(res);
  }
  // Stopped: nothing more read for half a second, within a few seconds.
  const auto start = Clock::now();
  long long seen = appserver::OrderRecordsRead();
  auto still = Clock::now();
  while (Clock::now() - still < std::chrono::milliseconds(500) && Clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long long now = appserver::OrderRecordsRead();
    if (now != seen) {
      seen = now;
      still = Clock::now();
    }
  }
  const long long read = seen - before;
  std::printf("read %lld of %lld elements, stopped after %lld ms\n", read, elements,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(still - start).count()));
  EXPECT_LT(still - start, std::chrono::milliseconds(BusySlackMs(1000)));
  EXPECT_LT(read, elements / 2);
}

// hv-appserver as a process of its own: SIGTERM while it streams a large
// order to a client that reads it ends it with exit code 0 well within its
// watchdog (4 s, which ends it with exit code 1).
TEST(OrderReadStreamProcess, ASigtermDuringALargeReadEndsWithExitZero)
{
  std::signal(SIGPIPE, SIG_IGN);
  const auto dir = NewTempDir("hv-order-stream");
  const std::string db = (dir / "site.db").string();
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t pid = SpawnTiedToTest({QTX_BINARY_DIR "/appserver/hv-appserver", "--db", db, "--demo", "--listen",
                               "127.0.0.1:0", "--cert", QTX_TEST_CERT_DIR "/server.pem", "--key",
                               QTX_TEST_CERT_DIR "/server.key"},
                              out[1]);
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  int port = 0;
  std::string token;
  char buffer[512];
  while (pid > 0 && fgets(buffer, sizeof buffer, lines)) {
    const std::string line(buffer);
    if (line.rfind("token ", 0) == 0)
      token = line.substr(6, 64);
    if (line.rfind("listening https://127.0.0.1:", 0) == 0) {
      port = std::stoi(line.substr(line.rfind(':') + 1));
      break;
    }
  }
  ASSERT_GT(port, 0);
  GrowDemoOrder(db, 2000);
  const long long id = OrderId(db, kDemoOrder);

  httplib::SSLClient client("127.0.0.1", port);
  client.enable_server_certificate_verification(false);
  client.set_read_timeout(60);
  const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  auto login = client.Post("/api/client/setting/initialize", headers, R"({"tantocd":null})", "application/json");
  ASSERT_TRUE(login && login->status == 200);
  std::atomic<size_t> received{0};
  std::thread reader([&] {
    client.Get(("/api/processeditor/v2/" + std::to_string(id)).c_str(), headers, [&](const char*, size_t length) {
      received += length;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return true;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto signalled = Clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int wstatus = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &wstatus, WNOHANG)) == 0 && Clock::now() - signalled < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    ADD_FAILURE() << "the server did not end within 10 s";
  }
  const long long stopMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
  reader.join();
  std::printf("SIGTERM during a read: ended after %lld ms with %zu bytes sent, exit %d\n", stopMs, received.load(),
              WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1);
  EXPECT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_LT(stopMs, 3000);
  fclose(lines);
  std::filesystem::remove_all(dir);
}

}  // namespace
