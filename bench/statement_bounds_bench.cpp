// What one client statement may take from hv-appserver: statements that
// build a value of megabytes and copy it into every column of a row (20, 60
// and 2,000 columns), four sessions at once, and the same with values that
// fit the value limit, and with many rows of costly steps that run into the
// deadline. For each: the answers' statuses and times against the deadline,
// and the server's RSS growth at its peak; then SIGTERM during the costly
// statements: time to end and exit code.
//
// With "answers": only four answers of 24 MB at once (rows of a text of
// 240 characters), RSS growth and times; safe to run against an older server
// (QTX_BENCH_SERVER) for a figure side by side.
//
//   qtx-bench-statement-bounds [answers]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server_process.h"
#include "server_util.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::unique_ptr<httplib::SSLClient> Client(int port) {
  auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  c->enable_server_certificate_verification(false);
  c->set_connection_timeout(5);
  c->set_read_timeout(120);
  return c;
}

std::string SqlBody(const std::string& sql) {
  return Json::array({{{"key", "SQLDATA"}, {"value1", appserver::Base64Encode(sql)}, {"value2", nullptr}}}).dump();
}

// WITH v(x) AS MATERIALIZED (SELECT RPAD('a', n, <4-byte character>) ...)
// SELECT <column k> AS Ck, ... FROM v [, rows]
std::string Statement(long padChars, int columns, const char* column, long rows) {
  std::string sql = "WITH v(x) AS MATERIALIZED (SELECT RPAD('a', " + std::to_string(padChars) +
                    ", '\xF0\x9D\x84\x9E') AS x FROM DUAL)";
  if (rows > 0)
    sql += ", r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < " + std::to_string(rows) + ")";
  sql += " SELECT ";
  for (int c = 0; c < columns; ++c) {
    char item[128];
    std::snprintf(item, sizeof item, column, c);
    sql += std::string(c ? ", " : "") + item + " AS C" + std::to_string(c);
  }
  sql += rows > 0 ? " FROM v, r" : " FROM v";
  return sql;
}

struct Outcome {
  std::vector<std::pair<int, long long>> answers;  // status, ms
  std::string firstBody;
  long peakGrowthKb = 0;
};

// Runs sql in every session at once; samples the server's RSS meanwhile.
Outcome RunAtOnce(const ServerProcess& server, const std::vector<httplib::Headers>& sessions, const std::string& sql) {
  Outcome out;
  const long before = RssKb(server.pid);
  std::atomic<bool> running{true};
  long peak = before;
  std::thread sampler([&] {
    while (running) {
      peak = std::max(peak, RssKb(server.pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::mutex mutex;
  std::vector<std::thread> clients;
  for (const auto& headers : sessions)
    clients.emplace_back([&, headers] {
      const auto sent = Clock::now();
      auto res = Client(server.port)->Post("/api/client/sql/sqltool/open", headers, SqlBody(sql), "application/json");
      std::lock_guard lock(mutex);
      out.answers.emplace_back(res ? res->status : 0, MsSince(sent));
          if (out.firstBody.empty() && res)
        out.firstBody = res->body.substr(0, 120) + " ... (" + std::to_string(res->body.size()) + " bytes)";
    });
  for (auto& t : clients) t.join();
  running = false;
  sampler.join();
  out.peakGrowthKb = peak - before;
  return out;
}

void Report(const char* what, int columns, const Outcome& o) {
  std::printf("%-44s %5d columns: RSS +%6.1f MB;", what, columns, o.peakGrowthKb / 1024.0);
  for (const auto& [status, ms] : o.answers) std::printf(" %d in %lld ms;", status, ms);
  std::printf("\n    %s\n", o.firstBody.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool answersOnly = argc > 1 && std::string(argv[1]) == "answers";
  ServerProcess server;
  if (!server.Start("statement-bounds")) return 1;
  // Four sessions of operators without a password (a session runs two
  // statements at once at most).
  std::vector<httplib::Headers> sessions;
  for (const char* code : {"000001", "000002", "000003", "000004"}) {
    const Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", code}};
    auto login = Client(server.port)->Post("/api/setting/initialize", body.dump(), "application/json");
    if (!login || login->status != 200) {
      std::fprintf(stderr, "login of %s failed: %d\n", code, login ? login->status : 0);
      return 1;
    }
    const std::string cookie = login->get_header_value("Set-Cookie");
    sessions.push_back({{"Cookie", cookie.substr(0, cookie.find(';'))}});
  }
  std::printf("server pid %d, RSS %.1f MB at rest, the statement deadline 30000 ms\n", server.pid,
              RssKb(server.pid) / 1024.0);

  const std::string answer = "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 99000)"
                             " SELECT n AS N, RPAD('x', 240, 'y') AS T FROM r";
  for (int round = 0; round < 2; ++round) Report("an answer of 24 MB", 2, RunAtOnce(server, sessions, answer));
  if (answersOnly) return 0;

  for (int columns : {20, 60, 2000})
    Report("30 MB value into every column", columns,
           RunAtOnce(server, sessions, Statement(7500000, columns, "x || '%d'", 0)));
  for (int columns : {20, 60, 400, 1000, 2000})
    Report("the largest value into every column", columns,
           RunAtOnce(server, sessions, Statement(65535, columns, "x || '%d'", 0)));
  for (int columns : {20, 60, 2000})
    Report("costly steps on 1e6 rows", columns,
           RunAtOnce(server, sessions, Statement(65535, columns, "length(x || '%d')", 1000000)));

  // SIGTERM while four costly statements run.
  std::vector<std::thread> running;
  for (const auto& headers : sessions)
    running.emplace_back([&, headers] {
      Client(server.port)->Post("/api/client/sql/sqltool/open", headers,
                                SqlBody(Statement(65535, 60, "length(x || '%d')", 1000000)), "application/json");
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto signalled = Clock::now();
  kill(server.pid, SIGTERM);
  int status = 0;
  pid_t gone = 0;
  while ((gone = waitpid(server.pid, &status, WNOHANG)) == 0 && MsSince(signalled) < 20000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const long long stopMs = MsSince(signalled);
  if (gone == 0) {
    kill(server.pid, SIGKILL);
    waitpid(server.pid, &status, 0);
  }
  server.pid = 0;
  for (auto& t : running) t.join();
  std::printf("SIGTERM during four costly statements: ended after %lld ms, exit %d\n", stopMs,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
