// Large saves as the program sends them: the stand-in spools the program's
// own save bodies (its headers from its own request code), large saves that
// arrive together take their turns in order, and a body that cannot go to
// its spool file is refused saying why.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "json_body.h"
#include "large_orders.h"
#include "server_util.h"
#include "stage_loop.h"
#include "support/test_helpers.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::filesystem::path NewDir(const std::string& name)
{
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("hv-large-saves-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The process's high-water mark of resident memory starts again from what
// it holds now.
void ResetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

std::string FirstValue(const std::string& db, const std::string& sql)
{
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(handle, 10000);
  sqlite3_stmt* st = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(handle);
  return value;
}

// The steps an order of `parts` parts with the demo's patterns has.
long long StepsOf(int parts)
{
  long long steps = 0;
  for (int p = 1; p <= parts; ++p)
    steps += static_cast<long long>(bench_orders::PatternOf(p).size());
  return steps;
}

// hv-appserver as a process of its own on a new demo site (its database at
// `db`), its standard output and error gathered; its pid, port and demo
// token once it listens.
class Stand {
 public:
  // `asPlainRoot`: without the capabilities that let root write where the
  // folder's mode forbids it (a folder not writable for the server).
  Stand(const std::string& db, std::vector<std::string> extra = {}, bool asPlainRoot = false) : db_(db)
  {
    std::vector<std::string> args;
    if (asPlainRoot)
      args = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"};
    args.insert(args.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                     QTX_BINARY_DIR "/appserver/hv-appserver",
                                     "--db", db, "--demo", "--listen", "127.0.0.1:0",
                                     "--cert", QTX_TEST_CERT_DIR "/server.pem", "--key",
                                     QTX_TEST_CERT_DIR "/server.key"});
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
      return;
    pid = SpawnTiedToTest(args, out[1]);
    ::close(out[1]);
    lines_ = fdopen(out[0], "r");
    char buffer[1024];
    while (pid > 0 && fgets(buffer, sizeof buffer, lines_)) {
      const std::string line(buffer);
      Keep(line);
      if (line.rfind("token ", 0) == 0)
        token = line.substr(6, 64);
      if (line.rfind("listening https://127.0.0.1:", 0) == 0) {
        port = std::stoi(line.substr(line.rfind(':') + 1));
        break;
      }
    }
    reader_ = std::thread([this] {
      char more[1024];
      while (fgets(more, sizeof more, lines_))
        Keep(more);
    });
  }
  ~Stand()
  {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (reader_.joinable())
      reader_.join();
    if (lines_)
      fclose(lines_);
  }

  // What the server wrote so far.
  std::string Log()
  {
    std::lock_guard lock(mutex_);
    return log_;
  }

  // A new session's headers as the program's request code sets them, with
  // its log id; empty when the login failed.
  httplib::Headers Login()
  {
    auto http = Client();
    auto login = http->Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + token}}, "{}",
                            "application/json");
    if (!login || login->status != 200)
      return {};
    const std::string logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
    return bench_orders::ProgramHeaders(token, logId, contentType);
  }

  bool Lock(const httplib::Headers& headers, long long id)
  {
    auto res = Client()->Post(("/api/lock/seizomst/" + headers.find("exelogid")->second).c_str(), headers,
                              "[{\"id\":\"" + std::to_string(id) + "\"}]", contentType.c_str());
    return res && res->status == 200;
  }

  // The save as the program sends it (its length declared), or chunked.
  httplib::Result Save(const httplib::Headers& headers, const std::string& body, bool chunked = false)
  {
    auto http = Client();
    if (chunked)
      return http->Post(
          "/api/processeditor", headers,
          [&body](size_t offset, httplib::DataSink& sink) {
            if (offset < body.size())
              sink.write(body.data() + offset, std::min<size_t>(65536, body.size() - offset));
            else
              sink.done();
            return true;
          },
          contentType.c_str());
    return http->Post(
        "/api/processeditor", headers, body.size(),
        [&body](size_t offset, size_t length, httplib::DataSink& sink) {
          return sink.write(body.data() + offset, std::min(length, body.size() - offset));
        },
        contentType.c_str());
  }

  std::unique_ptr<httplib::SSLClient> Client()
  {
    auto http = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    http->set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    http->enable_server_certificate_verification(true);
    http->set_read_timeout(600);
    http->set_write_timeout(600);
    return http;
  }

  pid_t pid = 0;
  int port = 0;
  std::string token;
  std::string contentType;

 private:
  void Keep(const std::string& line)
  {
    std::lock_guard lock(mutex_);
    log_ += line;
  }

  std::string db_;
  FILE* lines_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::string log_;
};

// The error of a JSON refusal: its field and message.
std::pair<std::string, std::string> ErrorOf(const httplib::Result& res)
{
  if (!res)
    return {};
  const Json body = Json::parse(res->body, nullptr, false);
  if (body.is_discarded() || !body.contains("errorDetails"))
    return {};
  return {body["errorDetails"].value("errorField", ""), body["errorDetails"].value("errorMessage", "")};
}

size_t Count(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

}  // namespace

// The program sends "Content-Encoding: utf-8" with every request: the body
// is as it came, so the stand-in reads it apart and spools a large save as
// it does one without a coding; only the codings the library undoes are
// left to it. And why a spool file cannot be made, as the client is told.
TEST(LargeSaves, TheProgramsCodingIsSpooledAndASpoolTroubleIsNamed)
{
  std::string type;
  const httplib::Headers program = bench_orders::ProgramHeaders("t", "1", type);
  ASSERT_EQ(program.count("Content-Encoding"), 1u);
  const std::string programCoding = program.find("Content-Encoding")->second;
  for (const auto& [coding, decoded] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {"identity", false}, {programCoding, false}, {"utf-8", false}, {"x-anything", false},
           {"gzip", true}, {"deflate", true}, {"br", true}})
    EXPECT_EQ(appserver::stage::DecodedCoding(coding), decoded) << "[" << coding << "]";
  for (const auto& [error, says] : std::vector<std::pair<int, std::string>>{
           {EACCES, "the database folder is not writable"},
           {EPERM, "the database folder is not writable"},
           {EROFS, "the database folder is not writable"},
           {ENOSPC, "no space is left"},
           {EDQUOT, "no space is left"},
           {EMFILE, "no file descriptors left"},
           {ENFILE, "no file descriptors left"},
           {EIO, std::strerror(EIO)}}) {
    EXPECT_NE(appserver::stage::SpoolTrouble(error).find(says), std::string::npos)
        << error << ": " << appserver::stage::SpoolTrouble(error);
    EXPECT_GE(appserver::stage::SpoolRetrySeconds(error), 1);
  }
}

// Large bodies take their turns in the order they came, each waiting as
// long as the bodies ahead of it may take, within the bound; one whose turn
// does not come by then is told when to come again.
TEST(LargeSaves, LargeBodiesTakeTheirTurnsInOrderWithAWaitThatGrowsWithTheBodiesAhead)
{
  constexpr size_t kMiB = 1024 * 1024;
  {
    appserver::LargeBodyGate gate(kMiB, 1, std::chrono::milliseconds(200), 8, std::chrono::milliseconds(60000));
    EXPECT_EQ(gate.WaitFor(0).count(), 200);
    EXPECT_EQ(gate.WaitFor(10 * kMiB).count(), 200 + 10 * appserver::LargeBodyGate::kWaitPerMiB);
    EXPECT_EQ(gate.WaitFor(10 * kMiB + 1).count(), 200 + 11 * appserver::LargeBodyGate::kWaitPerMiB);
    EXPECT_EQ(gate.WaitFor(1ULL << 50).count(), 60000);
    EXPECT_EQ(gate.WaitFor(~0ULL).count(), 60000);
  }
  // One turn, held by a body of 40 MiB; three more come in order, each
  // once the one before waits. Each waits its turn (far beyond the fixed wait of 200 ms) and
  // gets it in the order it came, a fourth that comes as the turn is given
  // back last.
  appserver::LargeBodyGate gate(kMiB, 1, std::chrono::milliseconds(200), 8, std::chrono::milliseconds(60000));
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::string> refusals;
  std::optional<appserver::LargeBodyGate::Turn> first(gate.Enter(40 * kMiB));
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      try {
        const appserver::LargeBodyGate::Turn turn = gate.Enter(2 * kMiB);
        std::lock_guard lock(mutex);
        order.push_back(i);
      } catch (const appserver::RequestError& e) {
        std::lock_guard lock(mutex);
        refusals.push_back(e.Message());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    // It waits once the gate counts its 2 MiB ahead of the next (1 s more
    // to come again).
    const auto started = Clock::now();
    while (gate.RetrySeconds() < 20 + 1 + i && Clock::now() - started < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The turn is given back, and at that moment a fourth body comes: it
  // takes its place behind the three waiting, not the turn left free.
  first.reset();
  try {
    const appserver::LargeBodyGate::Turn turn = gate.Enter(2 * kMiB);
    std::lock_guard lock(mutex);
    order.push_back(3);
  } catch (const appserver::RequestError& e) {
    std::lock_guard lock(mutex);
    refusals.push_back(e.Message());
  }
  for (auto& t : waiters)
    t.join();
  EXPECT_TRUE(refusals.empty()) << refusals.front();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));

  // With no bodies ahead but the one served, a waiter is refused once its
  // wait is over: the message says so and when to come again.
  appserver::LargeBodyGate small(kMiB, 1, std::chrono::milliseconds(100), 8, std::chrono::milliseconds(5000));
  const appserver::LargeBodyGate::Turn held = small.Enter(3 * kMiB);
  const auto asked = Clock::now();
  try {
    small.Enter(2 * kMiB);
    ADD_FAILURE() << "no refusal";
  } catch (const appserver::RequestError& e) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    EXPECT_GE(waited, 100 + 3 * appserver::LargeBodyGate::kWaitPerMiB - 20);
    EXPECT_EQ(e.Status(), 503);
    EXPECT_EQ(e.Field(), "body");
    EXPECT_EQ(e.Message().rfind("the server is busy with other large saves; try again in ", 0), 0u) << e.Message();
    EXPECT_EQ(e.RetryAfterSeconds(), 2);  // 3 MiB served: 1.5 s
    EXPECT_NE(e.Message().find("try again in 2 seconds"), std::string::npos) << e.Message();
  }
}

// The save of a 25,000-part order sent as the program sends it (its headers
// from the program's request code): the stand-in writes the body to its
// spool file as it arrives and reads it there, so its growth stays far
// within 256 MB while the body is about 130 MB; a body held in memory, or
// written only once whole, costs more than the body itself.
TEST(LargeSaves, TheProgramsSaveOfALargeOrderIsSpooledWithinTheBound)
{
  const auto dir = NewDir("spooled");
  const std::string db = (dir / "site.db").string();
  Stand server(db, {"--request-timeout", "600"});
  ASSERT_GT(server.port, 0);
  const int parts = 25000;
  const long long id = 800001;
  const long long firstStep = 80000000;
  bench_orders::GenerateLargeOrder(db, id, "TEST-LARGE", parts, firstStep);
  const httplib::Headers headers = server.Login();
  ASSERT_FALSE(headers.empty());
  ASSERT_TRUE(server.Lock(headers, id));
  const std::string body = bench_orders::LargeSaveBody("TEST-LARGE", parts, firstStep);
  ASSERT_GT(body.size(), 100u * 1024 * 1024);
  ResetPeak(server.pid);
  const long before = bench_orders::StatusKb(server.pid, "VmRSS");
  auto res = server.Save(headers, body);
  const long growthKb = bench_orders::StatusKb(server.pid, "VmHWM") - before;
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  ASSERT_EQ(res->status, 200) << res->body.substr(0, 300);
  std::printf("a %d-part save of %zu bytes with the program's headers: the stand-in grew %.1f MiB\n", parts,
              body.size(), growthKb / 1024.0);
  EXPECT_LT(growthKb, 64 * 1024) << "KiB";
  EXPECT_EQ(FirstValue(db, "SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'TEST-LARGE'"),
            std::to_string(StepsOf(parts)));
  std::filesystem::remove_all(dir);
}

// Four planners save large orders at the same moment, one turn at a time
// and a fixed wait (200 ms) shorter than a save: each waits its turn for as
// long as the saves ahead of it take, and every order is stored whole.
TEST(LargeSaves, FourLargeSavesAtOnceAreEachSavedInTheirTurn)
{
  const auto dir = NewDir("four");
  const std::string db = (dir / "site.db").string();
  Stand server(db, {"--request-timeout", "300", "--large-bodies", "1", "--large-body-wait-ms", "200"});
  ASSERT_GT(server.port, 0);
  const int parts = 2000;
  std::vector<httplib::Headers> headers;
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) {
    const std::string number = "TEST-FOUR-" + std::to_string(i);
    const long long firstStep = 81000000LL + 100000LL * i;
    bench_orders::GenerateLargeOrder(db, 810001 + i, number, parts, firstStep);
    headers.push_back(server.Login());
    ASSERT_FALSE(headers.back().empty());
    ASSERT_TRUE(server.Lock(headers.back(), 810001 + i));
    bodies.push_back(bench_orders::LargeSaveBody(number, parts, firstStep));
  }
  std::vector<int> statuses(4, 0);
  std::vector<std::string> answers(4);
  std::vector<double> seconds(4, 0);
  std::vector<std::thread> savers;
  for (size_t i = 0; i < 4; ++i) {
    savers.emplace_back([&, i] {
      const auto t = Clock::now();
      auto res = server.Save(headers[i], bodies[i]);
      seconds[i] = std::chrono::duration<double>(Clock::now() - t).count();
      statuses[i] = res ? res->status : 0;
      answers[i] = res ? res->body.substr(0, 300) : httplib::to_string(res.error());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& t : savers)
    t.join();
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(statuses[i], 200) << "save " << i << " after " << seconds[i] << " s: " << answers[i];
    std::printf("save %zu of %zu bytes answered %d after %.2f s\n", i, bodies[i].size(), statuses[i], seconds[i]);
    EXPECT_EQ(FirstValue(db, "SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'TEST-FOUR-" + std::to_string(i) + "'"),
              std::to_string(StepsOf(parts)));
  }
  // They took turns: the last answer came after more than one save's time.
  EXPECT_GT(*std::max_element(seconds.begin(), seconds.end()), 1.5 * *std::min_element(seconds.begin(), seconds.end()));
}

// The spool folder (the database's) on a small disk of its own, the
// database itself elsewhere: a large save's body that cannot go there is
// refused with 503, Retry-After and a text that says why, whether its
// length is declared or it comes in chunks, never held in memory instead;
// each reason is told once in the log; with room again the save is stored.
TEST(LargeSaves, ABodyThatCannotBeSpooledIsRefusedSayingWhy)
{
  const auto dir = NewDir("nospool");
  const auto spool = dir / "spool";
  const auto real = dir / "real";
  std::filesystem::create_directories(spool);
  std::filesystem::create_directories(real);
  if (::mount("tmpfs", spool.c_str(), "tmpfs", 0, "size=32m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{spool.string()};
  // The site's database lives elsewhere, so that filling the spool's disk
  // leaves its rows alone.
  std::filesystem::create_symlink(real / "site.db", spool / "site.db");
  const std::string db = (spool / "site.db").string();
  if (::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "no setpriv to run the server without root's file capabilities";
  Stand server(db, {"--request-timeout", "120"}, true);
  ASSERT_GT(server.port, 0);
  // Over the spool threshold (1 MiB) and within what the stage reads and
  // drops after a refusal (2 MiB): the client sends it whole and reads the
  // answer (a client that reads while it sends sees it whatever the size).
  const int parts = 300;
  const long long id = 820001;
  bench_orders::GenerateLargeOrder(db, id, "TEST-SPOOL", parts, 82000000);
  const httplib::Headers headers = server.Login();
  ASSERT_FALSE(headers.empty());
  ASSERT_TRUE(server.Lock(headers, id));
  const std::string body = bench_orders::LargeSaveBody("TEST-SPOOL", parts, 82000000);
  ASSERT_GT(body.size(), 1024u * 1024);
  ASSERT_LT(body.size(), 2u * 1024 * 1024 - 64 * 1024);

  // The folder's mode forbids the server to make files in it (the server
  // runs without root's file capabilities).
  const auto writable = [&](bool yes) {
    std::filesystem::permissions(spool, yes ? std::filesystem::perms::all : std::filesystem::perms::owner_read |
                                                                              std::filesystem::perms::owner_exec |
                                                                              std::filesystem::perms::group_read |
                                                                              std::filesystem::perms::group_exec |
                                                                              std::filesystem::perms::others_read |
                                                                              std::filesystem::perms::others_exec);
  };
  // Leaves `leave` bytes free on the spool's disk.
  const auto fill = [&](long long leave) {
    writable(true);
    std::filesystem::remove(spool / "filler");
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(spool.c_str(), &fs), 0);
    const long long free = static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
    const int fd = ::open((spool / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::posix_fallocate(fd, 0, free - leave), 0);
    ::close(fd);
  };
  struct Case {
    const char* name;
    const char* says;
    bool chunked;
  };
  const std::vector<Case> cases = {
      {"a full disk, by its length", "no space is left for it in the database folder", false},
      {"a full disk, in chunks", "no space is left for it in the database folder", true},
      {"a folder not writable, by its length", "the database folder is not writable for the server", false},
      {"a folder not writable, in chunks", "the database folder is not writable for the server", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.says[0] == 'n') {
      fill(64 * 1024);
    } else {
      writable(true);
      std::filesystem::remove(spool / "filler");
      writable(false);
    }
    ResetPeak(server.pid);
    const long before = bench_orders::StatusKb(server.pid, "VmRSS");
    auto res = server.Save(headers, body, c.chunked);
    const long growthKb = bench_orders::StatusKb(server.pid, "VmHWM") - before;
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 503) << res->body.substr(0, 300);
    const auto [field, message] = ErrorOf(res);
    EXPECT_EQ(field, "body");
    EXPECT_EQ(message.rfind(std::string("the server cannot spool the body: ") + c.says, 0), 0u) << message;
    EXPECT_NE(message.find("try again in"), std::string::npos) << message;
    EXPECT_GE(std::atoi(res->get_header_value("Retry-After").c_str()), 1);
    EXPECT_LT(growthKb, 16 * 1024) << "KiB";
  }
  writable(true);
  auto res = server.Save(headers, body);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body.substr(0, 300);
  EXPECT_EQ(FirstValue(db, "SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'TEST-SPOOL'"),
            std::to_string(StepsOf(parts)));
  const std::string log = server.Log();
  EXPECT_EQ(Count(log, "cannot be spooled"), 2u) << log;
  EXPECT_EQ(Count(log, "no space is left"), 1u) << log;
  EXPECT_EQ(Count(log, "not writable"), 1u) << log;
}
