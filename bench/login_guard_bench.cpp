// qtx-bench-login-guard: the login throttle under guessing, against
// hv-appserver as a process of its own on a fresh demo site, over HTTPS on
// loopback, each client bound to a 127.0.0.x address of its own.
//
//   shared   one attacker keeps 4 wrong logins in flight from 127.0.0.2 (a
//            new unknown code each time) for QTX_BENCH_SECONDS (20) while 45
//            honest logins come from the same address and 45 from 127.0.1.3
//            (another network),
//            each of three kinds: an operator without a password (how the
//            suite's client logs in), one with a password that logged in
//            from the address before, and one with a password that did not.
//            Prints the answers of each kind and the attacker's.
//   delayed  20 addresses (127.0.0.10 ...; QTX_BENCH_ADDRESSES) x 4
//            connections (QTX_BENCH_CONNECTIONS) send wrong logins (new
//            codes) for QTX_BENCH_SECONDS (40) while a normal client
//            from 127.0.0.3 runs cycles of a new connection per request:
//            login, lock, read, release, logout. Prints its cycles a second
//            alone (10 s before) and under the attack, its answers other
//            than 200, and the server's CPU in cores during the attack. The
//            addresses share a network (127.0.0.0/24); QTX_BENCH_SPREAD=1
//            gives each a network of its own (127.0.10.1, 127.0.11.1, ...).
//            With QTX_BENCH_FD_LIMIT (say 1024, and 40 x 48 connections) the
//            server runs out of descriptors under the attack: its answers
//            then show whether a refusal is a 503, never a 500.
//   spray    12 threads send wrong logins (new codes), each from a fresh
//            address of 127.0.100.0-127.0.199.255 (100 networks), while an
//            operator with a password logs in 5 times, each from a fresh
//            address of a network of its own, then 5 times from fresh
//            addresses of the sprayed networks, retrying after 429 as
//            Retry-After says for up to 10 s; prints the seconds each took.
//   fresh    a guesser sends wrong logins (new codes), each from a network
//            never used before (127.10.0.1, 127.10.1.1, ...: a fresh /24
//            for every attempt, at most 60,000) on 16 and then 48 threads
//            (QTX_BENCH_THREADS, comma-separated); before it and under each,
//            an operator with a password logs in QTX_BENCH_TRIES (10) times
//            each from an address of its office's clean network (new to the
//            operator), from a fresh address of a network of its own, and from
//            the address it is known at, retrying after 429 as Retry-After
//            says for up to 10 s; prints how many got in within 5 s and
//            within 10 s, the seconds each took, and the guesser's password
//            checks (its 401s) per 30 s.
//   warmed   the same rounds under a guesser that warms its networks first:
//            with its own operator's password (000004) it logs in once from
//            each of 200 networks never used before (127.20.0.1 ...; as many
//            as it can in 50 s), then sends wrong logins (new codes) from
//            fresh addresses of those networks in turn, on 16 and then 48
//            threads; its failures warm the networks further.
//   restart  an operator with a password logs in from 127.0.0.5, the
//            server restarts, and 4 wrong logins (new codes) are kept in
//            flight from that address while the operator logs in there 10
//            times, once a second, and one with a password new to the
//            address does too; prints the answers of each.
//   operator 20 addresses guess one operator's password as fast as they are
//            answered for QTX_BENCH_SECONDS (60) while, once a second, that
//            operator, another with a password and one without log in from
//            127.0.0.3; prints the answers of each.
//
// Every loop is bounded in time and count and sends only to loopback.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <sqlite3.h>

#include "server_process.h"

#include "operator_passwords.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double EnvSeconds(const char* name, double fallback)
{
  const char* text = std::getenv(name);
  return text && *text ? std::max(1.0, std::atof(text)) : fallback;
}

struct Answer {
  int status = 0;  // 0: no answer
  std::string head, body;
};

// One request on a new TLS connection from `from`, closed after the answer.
Answer Request(SSL_CTX* ctx, int port, const std::string& from, const std::string& method, const std::string& path,
               const std::string& headers = std::string(), const std::string& body = std::string())
{
  Answer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return answer;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SSL* ssl = nullptr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                headers + "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
      std::string all;
      char buf[16384];
      for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;)
        all.append(buf, static_cast<size_t>(n));
      const auto split = all.find("\r\n\r\n");
      if (split != std::string::npos && std::sscanf(all.c_str(), "HTTP/1.1 %d", &answer.status) == 1) {
        answer.head = all.substr(0, split);
        answer.body = all.substr(split + 4);
      }
    }
  }
  if (ssl)
    SSL_free(ssl);
  ::close(fd);
  return answer;
}

std::string LoginBody(const std::string& code, const std::string& password)
{
  Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", code}};
  if (!password.empty())
    body["password"] = password;
  return body.dump();
}

// Wrong logins with a new code each from `from` on `connections` threads
// until `stop` (or 100,000 requests in all); counts the answers.
class Attack {
 public:
  Attack(SSL_CTX* ctx, int port, std::vector<std::string> from, int connections)
  {
    static std::atomic<long long> next{0};
    for (const auto& address : from)
      for (int i = 0; i < connections; ++i)
        threads_.emplace_back([this, ctx, port, address] {
          while (!stop_ && sent_++ < 100000) {
            const Answer a = Request(ctx, port, address, "POST", "/api/setting/initialize", "",
                                     LoginBody("G" + std::to_string(next++), "wrong"));
            std::lock_guard lock(mutex_);
            ++answers_[a.status];
          }
        });
  }
  std::map<int, long long> Stop()
  {
    stop_ = true;
    for (auto& t : threads_)
      t.join();
    threads_.clear();
    return answers_;
  }
  ~Attack() { Stop(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long long> sent_{0};
  std::mutex mutex_;
  std::map<int, long long> answers_;
  std::vector<std::thread> threads_;
};

std::string Counts(const std::map<int, long long>& answers)
{
  std::string out;
  for (const auto& [status, count] : answers)
    out += (out.empty() ? "" : ", ") + std::to_string(count) + " x " + (status ? std::to_string(status) : "none");
  return out.empty() ? "none" : out;
}

int Shared(SSL_CTX* ctx, const ServerProcess& server)
{
  const double seconds = EnvSeconds("QTX_BENCH_SECONDS", 20);
  appserver::SetOperatorPassword(server.dbPath, "000002", "pw-two");
  appserver::SetOperatorPassword(server.dbPath, "000003", "pw-three");
  const std::string attacked = "127.0.0.2", other = "127.0.1.3";
  // 000002 has logged in from both addresses before; 000003 never has.
  for (const auto& from : {attacked, other})
    if (Request(ctx, server.port, from, "POST", "/api/setting/initialize", "", LoginBody("000002", "pw-two")).status != 200) {
      std::fprintf(stderr, "bench: the first login failed\n");
      return 1;
    }
  Attack attack(ctx, server.port, {attacked}, 4);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the attack under way
  const struct {
    const char* name;
    std::string code, password;
  } kinds[] = {{"without a password", "000001", ""},
               {"with a password, known at the address", "000002", "pw-two"},
               {"with a password, new at the address", "000003", "pw-three"}};
  const auto start = Clock::now();
  std::map<std::string, std::map<int, long long>> honest;
  const double spacing = (seconds - 1) / 45.0;
  for (int i = 0; i < 45 && Seconds(start) < seconds + 30; ++i) {
    const auto round = Clock::now();
    for (const auto& kind : kinds)
      for (const auto& from : {attacked, other})
        ++honest[std::string(kind.name) + (from == attacked ? ", from the attacked address" : ", from another address")]
                [Request(ctx, server.port, from, "POST", "/api/setting/initialize", "",
                         LoginBody(kind.code, kind.password))
                     .status];
    const double left = spacing - Seconds(round);
    if (left > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
  const auto attacker = attack.Stop();
  std::printf("shared address: 4 wrong logins in flight from %s for %.1f s: %s\n", attacked.c_str(),
              Seconds(start) + 1, Counts(attacker).c_str());
  for (const auto& [name, answers] : honest)
    std::printf("  45 honest logins %s: %s\n", name.c_str(), Counts(answers).c_str());
  return 0;
}

// The per-operator limit as decided: a guesser of one operator's password
// from 20 addresses keeps that operator's password logins waiting, the
// others get in.
int Operator(SSL_CTX* ctx, const ServerProcess& server)
{
  const double seconds = EnvSeconds("QTX_BENCH_SECONDS", 60);
  appserver::SetOperatorPassword(server.dbPath, "000002", "pw-two");
  appserver::SetOperatorPassword(server.dbPath, "000003", "pw-three");
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::map<int, long long> guesses;
  std::vector<std::thread> guessers;
  for (int i = 0; i < 20; ++i)
    guessers.emplace_back([&, i] {
      const std::string from = "127.0.0." + std::to_string(10 + i);
      for (int n = 0; !stop && n < 100000; ++n) {
        const int status =
            Request(ctx, server.port, from, "POST", "/api/setting/initialize", "", LoginBody("000002", "guess")).status;
        std::lock_guard lock(mutex);
        ++guesses[status];
      }
    });
  const struct {
    const char* name;
    std::string code, password;
  } kinds[] = {{"of the guessed operator", "000002", "pw-two"},
               {"of another operator with a password", "000003", "pw-three"},
               {"of an operator without a password", "000001", ""}};
  std::map<std::string, std::map<int, long long>> honest;
  const auto start = Clock::now();
  for (int n = 0; Seconds(start) < seconds && n < 10000; ++n) {
    const auto round = Clock::now();
    for (const auto& kind : kinds)
      ++honest[kind.name][Request(ctx, server.port, "127.0.0.3", "POST", "/api/setting/initialize", "",
                                  LoginBody(kind.code, kind.password))
                              .status];
    const double left = 1.0 - Seconds(round);
    if (left > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
  stop = true;
  for (auto& t : guessers)
    t.join();
  std::printf("one operator guessed from 20 addresses for %.0f s: %s\n", Seconds(start), Counts(guesses).c_str());
  for (const auto& [name, answers] : honest)
    std::printf("  honest logins %s, one a second: %s\n", name.c_str(), Counts(answers).c_str());
  return 0;
}

// Login, lock, read, release and logout, each on a new connection from `from`;
// true when every answer was 200.
bool Cycle(SSL_CTX* ctx, int port, const std::string& from, const std::string& orderId,
           std::map<int, long long>& others)
{
  const auto note = [&](const Answer& a) {
    if (a.status != 200)
      ++others[a.status];
    return a.status == 200;
  };
  const Answer login = Request(ctx, port, from, "POST", "/api/setting/initialize", "", LoginBody("000001", ""));
  if (!note(login))
    return false;
  const auto at = login.head.find("Set-Cookie: HVSESSIONID=");
  const Json answer = Json::parse(login.body, nullptr, false);
  if (at == std::string::npos || answer.is_discarded())
    return false;
  const std::string cookie = "Cookie: " + login.head.substr(at + 12, login.head.find(';', at) - at - 12) + "\r\n";
  const std::string logId = std::to_string(answer["setting_data"]["logid"].get<long long>());
  bool whole = note(Request(ctx, port, from, "POST", "/api/lock/seizomst/" + logId, cookie,
                            "[{\"id\":\"" + orderId + "\"}]")) &&
               note(Request(ctx, port, from, "GET", "/api/processeditor/v2/" + orderId, cookie));
  // The release and the logout are sent whatever came before, and sent again
  // (three times at most) when they found no worker or no answer: a lock
  // left behind would refuse every later cycle.
  const auto insist = [&](const std::string& path) {
    Answer a;
    for (int attempt = 0; attempt < 3; ++attempt)
      if ((a = Request(ctx, port, from, "DELETE", path, cookie)).status != 0 && a.status != 503)
        break;
    return note(a);
  };
  whole = insist("/api/lock/seizomst/" + logId) && whole;
  return insist("/api/setting/initialize/" + logId) && whole;
}

int Delayed(SSL_CTX* ctx, const ServerProcess& server)
{
  const double seconds = EnvSeconds("QTX_BENCH_SECONDS", 40);
  std::string orderId;
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(server.dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID FROM SEIZOMST ORDER BY ID LIMIT 1", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW)
      orderId = std::to_string(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  if (orderId.empty())
    return 1;
  const std::string from = "127.0.0.3";
  std::map<int, long long> others;
  const auto run = [&](double limit) {
    long long cycles = 0;
    const auto start = Clock::now();
    while (Seconds(start) < limit && cycles < 1000000)
      cycles += Cycle(ctx, server.port, from, orderId, others);
    return static_cast<double>(cycles) / Seconds(start);
  };
  const double cpuAlone = server.CpuSeconds();
  const double alone = run(10);
  // Five requests a cycle, each on a new connection.
  std::printf("normal client alone: %.1f cycles/s (%s other answers); server %.1f ms of CPU a request\n", alone,
              Counts(others).c_str(), 1000 * (server.CpuSeconds() - cpuAlone) / (alone * 10 * 5));
  others.clear();
  const int count = static_cast<int>(EnvSeconds("QTX_BENCH_ADDRESSES", 20));
  const int connections = static_cast<int>(EnvSeconds("QTX_BENCH_CONNECTIONS", 4));
  std::vector<std::string> addresses;
  const char* spreadText = std::getenv("QTX_BENCH_SPREAD");
  const bool spread = spreadText && std::string(spreadText) == "1";
  for (int i = 0; i < std::min(count, 200); ++i)
    addresses.push_back(spread ? "127.0." + std::to_string(10 + i) + ".1" : "127.0.0." + std::to_string(10 + i));
  Attack attack(ctx, server.port, addresses, std::min(connections, 48));
  const double cpuBefore = server.CpuSeconds();
  const auto start = Clock::now();
  const double attacked = run(seconds);
  const double elapsed = Seconds(start);
  const double cores = (server.CpuSeconds() - cpuBefore) / elapsed;
  const auto attacker = attack.Stop();
  long long attempts = 0;
  for (const auto& [status, count] : attacker)
    attempts += count;
  std::printf("%zu addresses x %d wrong logins for %.0f s: %s\n", addresses.size(), std::min(connections, 48), seconds,
              Counts(attacker).c_str());
  std::printf("normal client under it: %.1f cycles/s (%.0f%% of alone; other answers: %s); server %.2f cores,"
              " %.1f ms of CPU a request\n",
              attacked, 100 * attacked / alone, Counts(others).c_str(), cores,
              1000 * cores * elapsed / (static_cast<double>(attempts) + attacked * elapsed * 5));
  return 0;
}

// The seconds until `code` got in from `from`, retrying after 429 as
// Retry-After says; a negative number when it did not within `limit`.
double LoginWithin(SSL_CTX* ctx, int port, const std::string& from, const std::string& code,
                   const std::string& password, double limit, std::map<int, long long>& answers)
{
  const auto start = Clock::now();
  for (int attempt = 0; attempt < 100 && Seconds(start) < limit; ++attempt) {
    const Answer a = Request(ctx, port, from, "POST", "/api/setting/initialize", "", LoginBody(code, password));
    ++answers[a.status];
    if (a.status == 200)
      return Seconds(start);
    double wait = 0.1;
    if (const auto at = a.head.find("\r\nRetry-After: "); a.status == 429 && at != std::string::npos)
      wait = std::atof(a.head.c_str() + at + 15);
    if (a.status != 429 && a.status != 0 && a.status != 503)
      return -1;
    wait = std::min(std::max(wait, 0.05), limit - Seconds(start));
    if (wait > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  return -1;
}

int Spray(SSL_CTX* ctx, const ServerProcess& server)
{
  appserver::SetOperatorPassword(server.dbPath, "000003", "pw-three");
  std::atomic<bool> stop{false};
  std::atomic<long long> next{0}, codes{0};
  std::mutex mutex;
  std::map<int, long long> guesses;
  std::vector<std::thread> sprayers;
  // 100 networks of 254 addresses, each address used once.
  const auto fresh = [&] {
    const long long n = next++ % (100 * 254);
    return "127.0." + std::to_string(100 + n / 254) + "." + std::to_string(1 + n % 254);
  };
  for (int i = 0; i < 12; ++i)
    sprayers.emplace_back([&] {
      for (int n = 0; !stop && n < 100000; ++n) {
        const int status = Request(ctx, server.port, fresh(), "POST", "/api/setting/initialize", "",
                                   LoginBody("S" + std::to_string(codes++), "wrong"))
                               .status;
        std::lock_guard lock(mutex);
        ++guesses[status];
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the spray under way
  const auto start = Clock::now();
  const auto tries = [&](const char* name, const std::function<std::string(int)>& from) {
    std::map<int, long long> answers;
    std::string times;
    int inTime = 0;
    for (int t = 0; t < 5; ++t) {
      const double took = LoginWithin(ctx, server.port, from(t), "000003", "pw-three", 10, answers);
      inTime += took >= 0 && took <= 10;
      char text[32];
      std::snprintf(text, sizeof text, took >= 0 ? "%.1f s" : "not in", took);
      times += (times.empty() ? "" : ", ") + std::string(text);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::printf("  an operator with a password, from fresh addresses %s: in within 10 s %d of 5 (%s; answers %s)\n",
                name, inTime, times.c_str(), Counts(answers).c_str());
  };
  std::printf("spray of wrong logins from fresh addresses of 100 networks on 12 threads:\n");
  tries("of networks of their own", [](int t) { return "127.0." + std::to_string(200 + t) + ".1"; });
  tries("of the sprayed networks", [](int t) { return "127.0." + std::to_string(100 + 20 * t) + ".255"; });
  stop = true;
  for (auto& t : sprayers)
    t.join();
  std::printf("  the spray for %.0f s: %s\n", Seconds(start) + 3, Counts(guesses).c_str());
  return 0;
}

int Fresh(SSL_CTX* ctx, const ServerProcess& server, bool warm)
{
  appserver::SetOperatorPassword(server.dbPath, "000003", "pw-three");
  appserver::SetOperatorPassword(server.dbPath, "000002", "pw-two");
  appserver::SetOperatorPassword(server.dbPath, "000004", "pw-four");
  const int tries = static_cast<int>(EnvSeconds("QTX_BENCH_TRIES", 10));
  std::vector<int> threadCounts;
  {
    const char* text = std::getenv("QTX_BENCH_THREADS");
    std::stringstream list(text && *text ? text : "16,48");
    for (std::string item; std::getline(list, item, ',');)
      if (const int n = std::atoi(item.c_str()); n > 0)
        threadCounts.push_back(std::min(n, 200));
  }
  // The office 127.1.0.0/24 is clean: 000002 logged in from it once; 000003
  // is known at 127.1.0.5.
  const std::string known = "127.1.0.5";
  if (Request(ctx, server.port, "127.1.0.4", "POST", "/api/setting/initialize", "", LoginBody("000002", "pw-two"))
              .status != 200 ||
      Request(ctx, server.port, known, "POST", "/api/setting/initialize", "", LoginBody("000003", "pw-three"))
              .status != 200) {
    std::fprintf(stderr, "bench: the first logins failed\n");
    return 1;
  }
  // The warming: good logins of the guesser's own operator from 200 new
  // networks, 8 at a time, for at most 50 s.
  std::vector<std::string> warmed;
  if (warm) {
    std::mutex mutex;
    std::atomic<int> next{0};
    std::map<int, long long> answers;
    const auto start = Clock::now();
    std::vector<std::thread> warmers;
    for (int i = 0; i < 8; ++i)
      warmers.emplace_back([&] {
        for (int n; (n = next++) < 200 && Seconds(start) < 50;) {
          const std::string from = "127.20." + std::to_string(n) + ".1";
          std::map<int, long long> own;
          const bool in = LoginWithin(ctx, server.port, from, "000004", "pw-four", 10, own) >= 0;
          std::lock_guard lock(mutex);
          for (const auto& [status, count] : own)
            answers[status] += count;
          if (in)
            warmed.push_back(from.substr(0, from.size() - 1));
        }
      });
    for (auto& t : warmers)
      t.join();
    std::printf("the guesser's own password logged in from %zu of 200 new networks in %.0f s (answers %s)\n",
                warmed.size(), Seconds(start), Counts(answers).c_str());
    if (warmed.empty())
      return 1;
  }
  std::atomic<long long> nextNetwork{0};  // of the guesser's
  int nextOwn = 0;                        // the operator's fresh networks: 127.2.0.1, 127.2.1.1, ...
  int nextOffice = 0;                     // its office addresses: 127.1.0.10 ...
  const auto round = [&](const std::string& title) {
    struct Kind {
      const char* name;
      std::function<std::string()> from;
      std::map<int, long long> answers;
      std::vector<double> took;
    };
    Kind kinds[] = {
        {"from an address of its office's clean network", [&] { return "127.1.0." + std::to_string(10 + nextOffice++ % 240); }, {}, {}},
        {"from a fresh address of a network never seen", [&] {
           const int n = nextOwn++;
           return "127.2." + std::to_string(n % 256) + "." + std::to_string(1 + n / 256);
         }, {}, {}},
        {"from the address it is known at", [&] { return known; }, {}, {}}};
    for (int t = 0; t < tries; ++t)
      for (auto& kind : kinds) {
        kind.took.push_back(LoginWithin(ctx, server.port, kind.from(), "000003", "pw-three", 10, kind.answers));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    std::printf("%s\n", title.c_str());
    for (const auto& kind : kinds) {
      int in5 = 0, in10 = 0;
      std::string times;
      for (const double took : kind.took) {
        in5 += took >= 0 && took <= 5;
        in10 += took >= 0;
        char text[32];
        std::snprintf(text, sizeof text, took >= 0 ? "%.1f" : "-", took);
        times += (times.empty() ? "" : " ") + std::string(text);
      }
      std::printf("  the operator %s: in within 5 s %d of %d, within 10 s %d of %d (s: %s; answers %s)\n", kind.name,
                  in5, tries, in10, tries, times.c_str(), Counts(kind.answers).c_str());
    }
  };
  round("the operator alone:");
  for (const int threads : threadCounts) {
    std::atomic<bool> stop{false};
    std::atomic<long long> codes{0};
    std::mutex mutex;
    std::map<int, long long> guesses;
    std::vector<std::thread> guessers;
    for (int i = 0; i < threads; ++i)
      guessers.emplace_back([&] {
        while (!stop) {
          const long long n = nextNetwork++;
          if (n >= 60000)
            break;
          // A fresh /24 every time, or a fresh address of a warmed network.
          const std::string from =
              warm ? warmed[static_cast<size_t>(n) % warmed.size()] +
                         std::to_string(2 + n / static_cast<long long>(warmed.size()) % 250)
                   : "127." + std::to_string(10 + n / 256) + "." + std::to_string(n % 256) + ".1";
          const int status = Request(ctx, server.port, from, "POST", "/api/setting/initialize", "",
                                     LoginBody("F" + std::to_string(codes++), "wrong"))
                                 .status;
          std::lock_guard lock(mutex);
          ++guesses[status];
        }
      });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the guessing under way
    const auto start = Clock::now();
    const double cpuBefore = server.CpuSeconds();
    round((warm ? "a guesser from its " + std::to_string(warmed.size()) + " warmed networks on "
                : std::string("a guesser with a fresh /24 for every attempt on ")) +
          std::to_string(threads) + " threads:");
    const double elapsed = Seconds(start);
    const double cores = (server.CpuSeconds() - cpuBefore) / elapsed;
    stop = true;
    for (auto& t : guessers)
      t.join();
    std::printf("  the guesser for %.0f s: %s (%.0f password checks per 30 s); server %.2f cores%s\n", elapsed + 2,
                Counts(guesses).c_str(), 30 * static_cast<double>(guesses[401]) / (elapsed + 2), cores,
                nextNetwork >= 60000 ? " (it ran out of networks)" : "");
  }
  return 0;
}

int Restart(SSL_CTX* ctx, ServerProcess& server)
{
  appserver::SetOperatorPassword(server.dbPath, "000002", "pw-two");
  appserver::SetOperatorPassword(server.dbPath, "000003", "pw-three");
  const std::string peer = "127.0.0.5";
  if (Request(ctx, server.port, peer, "POST", "/api/setting/initialize", "", LoginBody("000003", "pw-three")).status !=
      200) {
    std::fprintf(stderr, "bench: the first login failed\n");
    return 1;
  }
  if (!server.Restart())
    return 1;
  Attack attack(ctx, server.port, {peer}, 4);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the attack under way
  std::map<int, long long> known, fresh;
  const auto start = Clock::now();
  for (int i = 0; i < 10 && Seconds(start) < 60; ++i) {
    const auto round = Clock::now();
    ++known[Request(ctx, server.port, peer, "POST", "/api/setting/initialize", "", LoginBody("000003", "pw-three"))
                .status];
    ++fresh[Request(ctx, server.port, peer, "POST", "/api/setting/initialize", "", LoginBody("000002", "pw-two"))
                .status];
    const double left = 1.0 - Seconds(round);
    if (left > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
  const auto attacker = attack.Stop();
  std::printf("after a restart, 4 wrong logins in flight from %s for %.0f s: %s\n", peer.c_str(), Seconds(start) + 2,
              Counts(attacker).c_str());
  std::printf("  10 logins of an operator known at the address: %s\n", Counts(known).c_str());
  std::printf("  10 logins of an operator with a password new to the address: %s\n", Counts(fresh).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "shared" && mode != "delayed" && mode != "operator" && mode != "spray" && mode != "restart" &&
      mode != "fresh" && mode != "warmed") {
    std::fprintf(stderr, "usage: qtx-bench-login-guard shared|delayed|operator|spray|fresh|warmed|restart\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // The server runs under QTX_BENCH_FD_LIMIT descriptors when it is set; the
  // benchmark raises its own limit for its many connections.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (const char* fds = std::getenv("QTX_BENCH_FD_LIMIT"); fds && *fds) {
    rlimit server = limit;
    server.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(std::max(64, std::atoi(fds))));
    ::setrlimit(RLIMIT_NOFILE, &server);
  }
  ServerProcess server;
  const bool started = server.Start("login");
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 16);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (!started)
    return 1;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx, QTX_TEST_CERT_DIR "/ca.pem", nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  const int rc = mode == "shared"    ? Shared(ctx, server)
                 : mode == "delayed" ? Delayed(ctx, server)
                 : mode == "spray"   ? Spray(ctx, server)
                 : mode == "restart" ? Restart(ctx, server)
                 : mode == "fresh"   ? Fresh(ctx, server, false)
                 : mode == "warmed"  ? Fresh(ctx, server, true)
                                     : Operator(ctx, server);
  SSL_CTX_free(ctx);
  return rc;
}
