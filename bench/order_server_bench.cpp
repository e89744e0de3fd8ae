// qtx-bench-order-server: how fast the stand-in server reads and saves large
// orders. Starts the server in process on a fresh demo site, then over HTTPS
// on loopback:
//   read  an order of 200 parts x 10 steps (a link per step, a set record on
//         every tenth step): the GET answered and parsed;
//   save  500 parts x 20 steps, consecutive steps linked (a body built here),
//         and 100 parts x 20 steps for the growth with the number of steps.
// Prints one figure a line: read_s, read_bytes, save_s, save_bytes,
// save_small_s, save_growth (time ratio for 5x the steps).
//
// With --parallel-largest it starts hv-appserver as a process of its own and
// saves eight orders at once, each with the largest body the server takes
// (as many parts of 20 steps as stay within the body's byte and value
// limits; QTX_BENCH_PARTS=N takes N parts instead), then prints each answer,
// the server's CPU time per save, its peak, its resident size after the load
// and 30 s later (QTX_BENCH_SETTLE_S).
//
// With --cycles it starts hv-appserver as a process of its own and has 8
// clients (QTX_BENCH_CLIENTS) lock, read and release an order each, over and
// over for 20 s (QTX_BENCH_SECONDS); prints the cycles per second and the
// server's CPU time per request.
//
// With --large-orders it starts hv-appserver as a process of its own and
// reads and saves orders of 1,000, 10,000 and 50,000 parts with the steps of
// the demo's process patterns (QTX_BENCH_SIZES): the server's CPU time of
// each read and save, the answer's and the body's bytes, the body's values
// and nesting (LargeOrders below). Extra server options come from
// QTX_BENCH_SERVER_ARGS (space-separated).
//
// With --four-at-once it starts hv-appserver as a process of its own and has
// four sessions save orders of 25,000 parts at the same moment (FourAtOnce
// below). Every save is sent with the headers of the program's own request
// code (bench_orders::ProgramHeaders).
//
// With --savers it starts hv-appserver as a process of its own and has 32
// clients on 5 operator codes save their orders with a progress stream each,
// over and over (Savers below): the streams refused. QTX_BENCH_SERVER names another hv-appserver
// binary to run in both modes (an older build, for a figure side by side).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "json_body.h"
#include "large_orders.h"
#include "order_read.h"
#include "server.h"
#include "server_process.h"
#include "server_util.h"
#include "session_store.h"

namespace {

using Json = nlohmann::ordered_json;
using bench_orders::BeginOrder;
using bench_orders::Exec;
using bench_orders::GenerateLargeOrder;
using bench_orders::LargeSaveBody;
using bench_orders::PartMembers;
using bench_orders::PatternOf;
using bench_orders::StepMembers;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Lets the workers run for `seconds`, then stops them and waits for them.
void RunFor(double seconds, std::atomic<bool>& done, std::vector<std::thread>& workers)
{
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  done = true;
  for (auto& t : workers)
    t.join();
}



// Writes an order of `parts` x `steps` straight into the site database.
void GenerateOrder(const std::string& dbPath, long long id, const std::string& number, int parts, int steps,
                   long long firstStep)
{
  sqlite3* db = BeginOrder(dbPath, id, number, parts);
  long long k = firstStep;
  for (int p = 1; p <= parts; ++p) {
    const std::string bp = std::to_string(p);
    Exec(db, "INSERT INTO BUHINKOMST (SEIZONO, BUNO, BUSEQNO, BUCD, BUNM, SURYO, KOUTEISUU) VALUES ('" + number +
                 "', " + bp + ", " + bp + ", 'P0001', 'part " + bp + "', 2, " + std::to_string(steps) + ")");
    Exec(db, "INSERT INTO BUHINKOOPT (SEIZONO, BUNO, KANRYOFLG) VALUES ('" + number + "', " + bp + ", 0)");
    for (int s = 1; s <= steps; ++s, ++k) {
      const std::string ks = std::to_string(k);
      Exec(db, "INSERT INTO KEIKAKUMST (KMSEQNO, SEIZONO, BUSEQNO, KOTEISEQNO, BUNO, KOTEINO, KEIKOTEICD, KEIH,"
               " KEIKOMAEDANH, KEIKOYUJINH, WARITUKEKBN, SAISOUYMDS, SAISOUYMDE) VALUES (" +
                   ks + ", '" + number + "', " + bp + ", " + std::to_string(s) + ", " + bp + ", " +
                   std::to_string(s) + ", 'K020', 90, 30, 60, " + (s % 10 == 0 ? "4" : "0") +
                   ", '2025-03-05 08:00:00', '2025-03-05 09:30:00')");
      Exec(db, "INSERT INTO KEIKAKUOPT (KMSEQNO, KANRYOFLG) VALUES (" + ks + ", 0)");
      if (s % 10 == 0)
        Exec(db, "INSERT INTO KEIKAKUSUB (KMSEQNO, SEIZONO, KOROGASISUU, KEIMAEDANH1, KEIYUJINH1) VALUES (" + ks +
                     ", '" + number + "', 2, 30, 60)");
      // A link per step: to the next step, and from a part's last step to the next part.
      if (!(p == parts && s == steps))
        Exec(db, "INSERT INTO LINKMST (MOTOKMSEQNO, SAKIKMSEQNO, MOTOSEIZONO, SAKISEIZONO) VALUES (" + ks + ", " +
                     std::to_string(k + 1) + ", '" + number + "', '" + number + "')");
    }
  }
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

std::string SaveBody(const std::string& number, int parts, int steps, long long firstStep)
{
  Json body = Json::object();
  body["seizomst"] = {{"seizono", number}, {"keih", 0}, {"busuu", parts}, {"bulastno", parts}};
  body["seizoopt"] = {{"seizono", number}, {"keizanh", 0}, {"kanryoflg", 0}, {"color", 0}};
  Json ps = Json::array(), ss = Json::array(), links = Json::array();
  long long k = firstStep;
  for (int p = 1; p <= parts; ++p) {
    ps.push_back(PartMembers(p));
    for (int s = 1; s <= steps; ++s, ++k) {
      ss.push_back(StepMembers(k, p, s));
      if (s < steps)
        links.push_back({{"motokmseqno", k}, {"motokoteino", s}, {"motobuno", p}, {"sakikmseqno", k + 1},
                         {"sakikoteino", s + 1}, {"sakibuno", p}});
    }
  }
  body["parts"] = std::move(ps);
  body["processes"] = std::move(ss);
  body["links"] = std::move(links);
  body["delete_kmseqno"] = Json::array();
  body["delete_buno"] = Json::array();
  body["gaicyukouho"] = Json::array();
  return body.dump();
}

// Starts the process's high-water mark of resident memory again from what
// it holds now (VmHWM then tells the peak of what follows).
void ResetPeakRss(pid_t pid)
{
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// A session of the demo token; its headers, empty when the login failed.
httplib::Headers Session(const ServerProcess& server)
{
  httplib::SSLClient http("127.0.0.1", server.port);
  http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  http.enable_server_certificate_verification(true);
  auto login = http.Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + server.token}}, "{}",
                         "application/json");
  if (!login || login->status != 200)
    return {};
  const std::string logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
  return {{"Authorization", "Bearer " + server.token}, {"exelogid", logId}};
}

// Lock, read and release cycles of QTX_BENCH_CLIENTS clients (8), each on
// its own order of 10 parts x 5 steps and its own session and connection,
// for QTX_BENCH_SECONDS (20): cycles per second and the server's CPU time per
// request.
int Cycles()
{
  const int clients = std::max(1, std::atoi(std::getenv("QTX_BENCH_CLIENTS") ? std::getenv("QTX_BENCH_CLIENTS") : "8"));
  const double seconds =
      std::max(1.0, std::atof(std::getenv("QTX_BENCH_SECONDS") ? std::getenv("QTX_BENCH_SECONDS") : "20"));
  ServerProcess server;
  if (!server.Start("cycles"))
    return 1;
  std::vector<httplib::Headers> headers;
  for (int i = 0; i < clients; ++i) {
    GenerateOrder(server.dbPath, 300001 + i, "BENCH-CYC-" + std::to_string(i), 10, 5, 4000000 + 1000LL * i);
    headers.push_back(Session(server));
    if (headers.back().empty()) {
      std::fprintf(stderr, "bench: login failed\n");
      return 1;
    }
  }
  std::atomic<long long> cycles{0}, errors{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  const double cpuBefore = server.CpuSeconds();
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    workers.emplace_back([&, i] {
      httplib::SSLClient http("127.0.0.1", server.port);
      http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
      http.enable_server_certificate_verification(true);
      http.set_keep_alive(true);
      // As the program asks: small writes go out at once (without it every
      // lock waited for the server's delayed ACK of its header), and no
      // compressed answers.
      http.set_tcp_nodelay(true);
      http.set_decompress(false);
      headers[i].emplace("Accept-Encoding", "identity");
      const std::string id = std::to_string(300001 + i);
      const std::string logId = headers[i].find("exelogid")->second;
      while (!done) {
        auto lock = http.Post(("/api/lock/seizomst/" + logId).c_str(), headers[i], "[{\"id\":\"" + id + "\"}]",
                              "application/json");
        auto read = http.Get(("/api/processeditor/v2/" + id).c_str(), headers[i]);
        auto release = http.Delete(("/api/lock/seizomst/" + logId).c_str(), headers[i]);
        if (lock && lock->status == 200 && read && read->status == 200 && release && release->status == 200)
          ++cycles;
        else
          ++errors;
      }
    });
  }
  RunFor(seconds, done, workers);
  const double wall = Seconds(start);
  const double cpu = server.CpuSeconds() - cpuBefore;
  std::printf("cycles_clients %d\n", clients);
  std::printf("cycles %lld\n", cycles.load());
  std::printf("cycle_errors %lld\n", errors.load());
  std::printf("cycles_per_s %.1f\n", cycles.load() / wall);
  std::printf("requests_per_s %.1f\n", 3.0 * cycles.load() / wall);
  std::printf("server_cpu_ms_per_request %.2f\n", cycles.load() ? 1000.0 * cpu / (3.0 * cycles.load()) : 0.0);
  return 0;
}

// Normal clients saving with their progress streams: QTX_BENCH_CLIENTS (32)
// clients on 5 operator codes (000001 to 000005, no password), each with a
// session and an order of 10 parts x 5 steps of its own, run cycles of lock,
// progress stream (on a connection of its own, opened as the save is sent,
// as the plan data module does), save, the stream's end and release for
// QTX_BENCH_SECONDS (20). Prints the saves, the streams opened and refused
// (429 or 503) and the longest wait for a refusal.
int Savers()
{
  const int clients =
      std::max(1, std::atoi(std::getenv("QTX_BENCH_CLIENTS") ? std::getenv("QTX_BENCH_CLIENTS") : "32"));
  const double seconds =
      std::max(1.0, std::atof(std::getenv("QTX_BENCH_SECONDS") ? std::getenv("QTX_BENCH_SECONDS") : "20"));
  ServerProcess server;
  // The clients stand for machines of their own: all of them from one
  // loopback address must not meet the bound of one address's connections.
  server.extraArgs = {"--connections-per-peer", "256"};
  if (!server.Start("savers"))
    return 1;
  struct Client {
    httplib::Headers headers;
    std::string logId, id, number, body;
  };
  std::vector<Client> all(static_cast<size_t>(clients));
  {
    httplib::SSLClient http("127.0.0.1", server.port);
    http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    http.enable_server_certificate_verification(true);
    for (int i = 0; i < clients; ++i) {
      Client& c = all[static_cast<size_t>(i)];
      c.id = std::to_string(400001 + i);
      c.number = "BENCH-SAV-" + std::to_string(i);
      GenerateOrder(server.dbPath, 400001 + i, c.number, 10, 5, 5000000 + 1000LL * i);
      c.body = SaveBody(c.number, 10, 5, 5000000 + 1000LL * i);
      const std::string op = "00000" + std::to_string(1 + i % 5);
      auto login = http.Post("/api/setting/initialize", "{\"tantocd\":\"" + op + "\"}", "application/json");
      if (!login || login->status != 200) {
        std::fprintf(stderr, "bench: login of %s failed\n", op.c_str());
        return 1;
      }
      std::string cookie = login->get_header_value("Set-Cookie");
      cookie = cookie.substr(0, cookie.find(';'));
      c.logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
      c.headers = {{"Cookie", cookie}, {"exelogid", c.logId}, {"Accept-Encoding", "identity"}};
    }
  }
  std::atomic<long long> saves{0}, failed{0}, opened{0}, refused{0}, other{0}, longestRefusalMs{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  const double cpuBefore = server.CpuSeconds();
  const auto start = Clock::now();
  const auto newClient = [&] {
    auto http = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port);
    http->set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    http->enable_server_certificate_verification(true);
    http->set_keep_alive(true);
    http->set_tcp_nodelay(true);
    http->set_decompress(false);
    http->set_read_timeout(60);
    return http;
  };
  for (int i = 0; i < clients; ++i) {
    workers.emplace_back([&, i] {
      const Client& c = all[static_cast<size_t>(i)];
      auto http = newClient();
      auto sse = newClient();
      while (!done) {
        auto lock = http->Post(("/api/lock/seizomst/" + c.logId).c_str(), c.headers, "[{\"id\":\"" + c.id + "\"}]",
                               "application/json");
        if (!lock || lock->status != 200) {
          ++failed;
          std::fprintf(stderr, "lock: %s\n", lock ? lock->body.substr(0, 200).c_str() : httplib::to_string(lock.error()).c_str());
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        std::atomic<bool> ended{false}, streamDone{false};
        std::thread stream([&] {
          httplib::Headers headers = c.headers;
          headers.emplace("Accept", "text/event-stream");
          const auto asked = Clock::now();
          std::string events;
          auto res = sse->Get(("/api/processeditor/progress/" + c.number).c_str(), headers,
                              [&](const char* data, size_t n) {
                                events.append(data, n);
                                return events.find("\"status\":4") == std::string::npos;
                              });
          if (res && (res->status == 429 || res->status == 503)) {
            ++refused;
            const long long ms = static_cast<long long>(1000 * Seconds(asked));
            for (long long was = longestRefusalMs; ms > was && !longestRefusalMs.compare_exchange_weak(was, ms);) {
            }
          } else if (events.find("data:") != std::string::npos || (res && res->status == 200)) {
            ++opened;
          } else if (!ended) {
            ++other;
            std::fprintf(stderr, "stream: %s %s\n", res ? std::to_string(res->status).c_str() : "no answer",
                         res ? "" : httplib::to_string(res.error()).c_str());
          }
          streamDone = true;
        });
        auto save = http->Post("/api/processeditor", c.headers, c.body, "application/json");
        if (save && save->status == 200) {
          ++saves;
        } else {
          ++failed;
          std::fprintf(stderr, "save: %s\n",
                       save ? save->body.substr(0, 200).c_str() : httplib::to_string(save.error()).c_str());
        }
        // The stream ends with the save's last event; one that opened after
        // it is let go a moment later, as the client finishes its reader
        // (within the server's keep-alive time of the save's connection).
        for (int k = 0; k < 10 && !streamDone; ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = true;
        sse->stop();
        stream.join();
        auto release = http->Delete(("/api/lock/seizomst/" + c.logId).c_str(), c.headers);
        if (!release || release->status != 200) {
          ++failed;
          std::fprintf(stderr, "release: %s\n",
                       release ? release->body.substr(0, 200).c_str() : httplib::to_string(release.error()).c_str());
        }
      }
    });
  }
  RunFor(seconds, done, workers);
  const double wall = Seconds(start);
  const double cpu = server.CpuSeconds() - cpuBefore;
  std::printf("savers_clients %d  operators 5\n", clients);
  std::printf("saves %lld\n", saves.load());
  std::printf("save_failures %lld\n", failed.load());
  std::printf("streams_opened %lld\n", opened.load());
  std::printf("streams_refused %lld\n", refused.load());
  std::printf("streams_other %lld\n", other.load());
  std::printf("longest_refusal_ms %lld\n", longestRefusalMs.load());
  std::printf("saves_per_s %.1f\n", saves.load() / wall);
  std::printf("server_cpu_s %.2f\n", cpu);
  return 0;
}

// The stand-in's read and save of orders of 1,000, 10,000 and 50,000 parts
// (QTX_BENCH_SIZES, comma-separated) with their steps, each on an order of
// its own: the server's CPU time of the read (GET) and of the save (lock,
// POST of the whole order back), the answer's and the body's bytes, the
// body's values and nesting, the CPU per part of each and per record (a part
// or a step) of the read, the read's first byte (from the request) and its
// peak resident memory over what the server held before it.
int LargeOrders()
{
  std::vector<int> sizes;
  {
    std::stringstream list(std::getenv("QTX_BENCH_SIZES") ? std::getenv("QTX_BENCH_SIZES") : "1000,10000,50000");
    for (std::string item; std::getline(list, item, ',');)
      if (std::atoi(item.c_str()) > 0)
        sizes.push_back(std::atoi(item.c_str()));
  }
  ServerProcess server;
  if (const char* extra = std::getenv("QTX_BENCH_SERVER_ARGS")) {
    std::stringstream words(extra);
    for (std::string word; words >> word;)
      server.extraArgs.push_back(word);
  }
  if (!server.Start("large"))
    return 1;
  const httplib::Headers headers = Session(server);
  if (headers.empty()) {
    std::fprintf(stderr, "bench: login failed\n");
    return 1;
  }
  const std::string logId = headers.find("exelogid")->second;
  httplib::SSLClient http("127.0.0.1", server.port);
  http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  http.enable_server_certificate_verification(true);
  http.set_read_timeout(1800);
  http.set_write_timeout(1800);
  http.set_decompress(false);
  httplib::Headers asked = headers;
  asked.emplace("Accept-Encoding", "identity");
  long runPeak = 0;  // the server's peak before each save's measure starts anew
  std::printf("%8s %10s %12s %10s %12s %10s %6s %10s %10s %10s %10s %12s\n", "parts", "read_cpu_s", "answer_bytes",
              "save_cpu_s", "body_bytes", "values", "depth", "read_us/p", "save_us/p", "read_us/rec", "first_ms",
              "read_peak_mb");
  for (size_t i = 0; i < sizes.size(); ++i) {
    const int parts = sizes[i];
    const long long id = 600001 + static_cast<long long>(i);
    const std::string number = "BENCH-LARGE-" + std::to_string(parts);
    const long long firstStep = 60000000LL + 1000000LL * static_cast<long long>(i);
    GenerateLargeOrder(server.dbPath, id, number, parts, firstStep);
    auto lock = http.Post(("/api/lock/seizomst/" + logId).c_str(), asked, "[{\"id\":\"" + std::to_string(id) + "\"}]",
                          "application/json");
    if (!lock || lock->status != 200) {
      std::fprintf(stderr, "bench: no lock of %s\n", number.c_str());
      return 1;
    }
    // The read's own peak: the server's high-water mark starts again from
    // its resident memory now (what it holds after the sizes before).
    runPeak = std::max(runPeak, bench_orders::StatusKb(server.pid, "VmHWM"));
    ResetPeakRss(server.pid);
    const long rssBefore = bench_orders::StatusKb(server.pid, "VmRSS");
    double cpu = server.CpuSeconds();
    const auto asking = std::chrono::steady_clock::now();
    double firstByteMs = -1;
    size_t answerBytes = 0;
    std::string answerStart;
    auto read = http.Get(
        ("/api/processeditor/v2/" + std::to_string(id)).c_str(), asked,
        [&](const char* data, size_t length) {
          if (firstByteMs < 0)
            firstByteMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asking).count();
          if (answerStart.size() < 300)
            answerStart.append(data, std::min(length, 300 - answerStart.size()));
          answerBytes += length;
          return true;
        });
    const double readCpu = server.CpuSeconds() - cpu;
    const long readPeak = bench_orders::StatusKb(server.pid, "VmHWM");
    if (!read || read->status != 200) {
      std::fprintf(stderr, "bench: the read of %s failed: %s\n", number.c_str(),
                   read ? (std::to_string(read->status) + " " + answerStart).c_str()
                        : httplib::to_string(read.error()).c_str());
      return 1;
    }
    long long records = parts;  // parts and their steps
    for (int p = 1; p <= parts; ++p)
      records += static_cast<long long>(PatternOf(p).size());
    const std::string body = LargeSaveBody(number, parts, firstStep);
    appserver::JsonBodyLimits unlimited;
    unlimited.maxValues = SIZE_MAX;
    const appserver::JsonBodyFigures figures = appserver::MeasureJsonBody(body, unlimited);
    // The save over a connection of its own, as the program sends it: its
    // head at once after the handshake, then the body. (Given as a string,
    // the library copies the whole request after it connected and before
    // its first byte, over 2 s for the larger bodies on a busy machine,
    // and the stand-in closes a connection that sends no request within
    // its idle time: a write error.)
    httplib::SSLClient saver("127.0.0.1", server.port);
    saver.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    saver.enable_server_certificate_verification(true);
    saver.set_read_timeout(1800);
    saver.set_write_timeout(1800);
    // The save's own peak: the server's high-water mark starts anew at its
    // resident size before the save (the read's peak is past).
    runPeak = std::max(runPeak, bench_orders::StatusKb(server.pid, "VmHWM"));
    {
      std::ofstream clear("/proc/" + std::to_string(server.pid) + "/clear_refs");
      clear << "5";
    }
    const long saveBase = bench_orders::StatusKb(server.pid, "VmRSS");
    cpu = server.CpuSeconds();
    // The headers the program sends with its save, from its own code.
    std::string contentType;
    const httplib::Headers programHeaders = bench_orders::ProgramHeaders(server.token, logId, contentType);
    auto save = saver.Post(
        "/api/processeditor", programHeaders, body.size(),
        [&body](size_t offset, size_t length, httplib::DataSink& sink) {
          return sink.write(body.data() + offset, std::min(length, body.size() - offset));
        },
        contentType.c_str());
    const double saveCpu = server.CpuSeconds() - cpu;
    if (!save || save->status != 200) {
      int status = 0;
      const bool ended = ::waitpid(server.pid, &status, WNOHANG) == server.pid;
      std::fprintf(stderr, "bench: the save of %s failed: %s (the server %s)\n", number.c_str(),
                   save ? (std::to_string(save->status) + " " + save->body.substr(0, 300)).c_str()
                        : httplib::to_string(save.error()).c_str(),
                   !ended ? "runs" : WIFSIGNALED(status) ? ("ended by signal " + std::to_string(WTERMSIG(status))).c_str()
                                                          : ("exited " + std::to_string(WEXITSTATUS(status))).c_str());
      return 1;
    }
    std::printf("save_peak_growth_mb %d %.1f (resident before the save %.1f)\n", parts,
                (bench_orders::StatusKb(server.pid, "VmHWM") - saveBase) / 1024.0, saveBase / 1024.0);
    http.Delete(("/api/lock/seizomst/" + logId).c_str(), asked);
    std::printf("%8d %10.3f %12zu %10.3f %12zu %10zu %6d %10.1f %10.1f %10.1f %10.1f %12.1f\n", parts, readCpu,
                answerBytes, saveCpu, body.size(), figures.values, figures.depth, 1e6 * readCpu / parts,
                1e6 * saveCpu / parts, 1e6 * readCpu / static_cast<double>(records), firstByteMs,
                (readPeak - rssBefore) / 1024.0);
    std::fflush(stdout);
  }
  std::printf("server_peak_rss_mb %.1f\n", std::max(runPeak, bench_orders::StatusKb(server.pid, "VmHWM")) / 1024.0);
  server.Stop();
  return 0;
}

int ParallelLargest()
{
  ServerProcess server;
  if (!server.Start("parallel"))
    return 1;
  const std::string dbPath = server.dbPath;
  const std::string token = server.token;
  const int port = server.port;
  const auto stopServer = [&] { server.Stop(); };
  const pid_t pid = server.pid;

  // The largest body: parts of 20 steps while the body stays within 32 MiB
  // and the server's value limit.
  const auto bodyOf = [](int order, int parts) {
    return SaveBody("BENCH-PAR-" + std::to_string(order), parts, 20, 10000000LL * (order + 1));
  };
  const size_t one = bodyOf(0, 1).size();
  const size_t perPart = bodyOf(0, 2).size() - one;
  const auto fits = [&](int parts) {
    const std::string text = bodyOf(0, parts);
    if (text.size() > 32u * 1024 * 1024 - 1024)
      return false;
    try {
      appserver::ParseJsonBody(text);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  int parts = 1;
  if (const char* fixed = std::getenv("QTX_BENCH_PARTS"))
    parts = std::max(1, std::atoi(fixed));
  else
    for (int high = static_cast<int>((32u * 1024 * 1024 - one) / perPart) + 2; high - parts > 1;) {
      const int middle = (parts + high) / 2;
      (fits(middle) ? parts : high) = middle;
    }
  std::vector<std::string> bodies;
  for (int i = 0; i < 8; ++i) {
    GenerateOrder(dbPath, 200001 + i, "BENCH-PAR-" + std::to_string(i), 0, 0, 0);
    bodies.push_back(bodyOf(i, parts));
  }

  // Eight sessions of the token, each locking its order.
  std::vector<httplib::Headers> headers(8);
  std::string contentType;
  for (int i = 0; i < 8; ++i) {
    httplib::SSLClient http("127.0.0.1", port);
    http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    http.enable_server_certificate_verification(true);
    auto login = http.Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + token}}, "{}",
                           "application/json");
    if (!login || login->status != 200) {
      std::fprintf(stderr, "bench: login failed\n");
      stopServer();
      return 1;
    }
    const std::string logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
    headers[i] = bench_orders::ProgramHeaders(token, logId, contentType);
    auto lock = http.Post(("/api/lock/seizomst/" + logId).c_str(), headers[i],
                          "[{\"id\":\"" + std::to_string(200001 + i) + "\"}]", "application/json");
    if (!lock || lock->status != 200) {
      std::fprintf(stderr, "bench: no lock\n");
      stopServer();
      return 1;
    }
  }

  const long before = bench_orders::StatusKb(pid, "VmRSS");
  const double cpuBefore = server.CpuSeconds();
  std::vector<int> statuses(8, 0);
  std::vector<double> seconds(8, 0);
  std::vector<std::thread> savers;
  const auto start = Clock::now();
  for (int i = 0; i < 8; ++i) {
    savers.emplace_back([&, i] {
      httplib::SSLClient http("127.0.0.1", port);
      http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
      http.enable_server_certificate_verification(true);
      http.set_read_timeout(600);
      http.set_write_timeout(600);
      const auto t = Clock::now();
      auto res = http.Post("/api/processeditor", headers[i], bodies[i], contentType.c_str());
      seconds[i] = Seconds(t);
      statuses[i] = res ? res->status : 0;
      if (!res)
        std::fprintf(stderr, "bench: save %d: %s\n", i, httplib::to_string(res.error()).c_str());
      else if (res->status != 200)
        std::fprintf(stderr, "bench: save %d: %s\n", i, res->body.substr(0, 300).c_str());
    });
  }
  for (auto& t : savers)
    t.join();
  const double wall = Seconds(start);
  const double cpu = server.CpuSeconds() - cpuBefore;
  const long peak = bench_orders::StatusKb(pid, "VmHWM");
  const long after = bench_orders::StatusKb(pid, "VmRSS");
  // An idle server after the load (QTX_BENCH_SETTLE_S, 30 s by default).
  const int settle = std::getenv("QTX_BENCH_SETTLE_S") ? std::atoi(std::getenv("QTX_BENCH_SETTLE_S")) : 30;
  std::this_thread::sleep_for(std::chrono::seconds(settle));
  const long settled = bench_orders::StatusKb(pid, "VmRSS");

  std::printf("parallel_parts %d\n", parts);
  std::printf("parallel_body_bytes %zu\n", bodies[0].size());
  std::string list;
  for (int i = 0; i < 8; ++i)
    list += (i ? "," : "") + std::to_string(statuses[i]) + ":" + std::to_string(seconds[i]).substr(0, 5) + "s";
  std::printf("parallel_answers %s\n", list.c_str());
  std::printf("parallel_wall_s %.3f\n", wall);
  std::printf("parallel_server_cpu_ms_per_save %.1f\n", 1000.0 * cpu / 8);
  std::printf("parallel_rss_before_mb %.1f\n", before / 1024.0);
  std::printf("parallel_peak_rss_mb %.1f\n", peak / 1024.0);
  std::printf("parallel_rss_after_mb %.1f\n", after / 1024.0);
  std::printf("parallel_settle_s %d\n", settle);
  std::printf("parallel_rss_settled_mb %.1f\n", settled / 1024.0);
  stopServer();
  return 0;
}

// Four planners saving large orders at the same moment: QTX_BENCH_SAVERS
// sessions (4) each lock an order of QTX_BENCH_PARTS parts (25,000) with the
// demo's patterns and send its whole save at once, with the program's own
// headers. Prints each answer and its seconds, the server's CPU time and its
// peak over what it held before the saves.
int FourAtOnce()
{
  const int savers = std::max(1, std::getenv("QTX_BENCH_SAVERS") ? std::atoi(std::getenv("QTX_BENCH_SAVERS")) : 4);
  const int parts = std::max(1, std::getenv("QTX_BENCH_PARTS") ? std::atoi(std::getenv("QTX_BENCH_PARTS")) : 25000);
  ServerProcess server;
  if (const char* extra = std::getenv("QTX_BENCH_SERVER_ARGS")) {
    std::stringstream words(extra);
    for (std::string word; words >> word;)
      server.extraArgs.push_back(word);
  }
  if (!server.Start("four"))
    return 1;
  std::vector<httplib::Headers> headers;
  std::vector<std::string> bodies;
  std::string contentType;
  for (int i = 0; i < savers; ++i) {
    const long long id = 700001 + i;
    const std::string number = "BENCH-FOUR-" + std::to_string(i);
    const long long firstStep = 70000000LL + 10000000LL * i;
    GenerateLargeOrder(server.dbPath, id, number, parts, firstStep);
    const httplib::Headers session = Session(server);
    if (session.empty()) {
      std::fprintf(stderr, "bench: login failed\n");
      return 1;
    }
    const std::string logId = session.find("exelogid")->second;
    headers.push_back(bench_orders::ProgramHeaders(server.token, logId, contentType));
    httplib::SSLClient http("127.0.0.1", server.port);
    http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    http.enable_server_certificate_verification(true);
    auto lock = http.Post(("/api/lock/seizomst/" + logId).c_str(), headers.back(),
                          "[{\"id\":\"" + std::to_string(id) + "\"}]", contentType.c_str());
    if (!lock || lock->status != 200) {
      std::fprintf(stderr, "bench: no lock of %s\n", number.c_str());
      return 1;
    }
    bodies.push_back(LargeSaveBody(number, parts, firstStep));
  }
  ResetPeakRss(server.pid);
  const long before = bench_orders::StatusKb(server.pid, "VmRSS");
  const double cpuBefore = server.CpuSeconds();
  std::vector<std::string> answers(static_cast<size_t>(savers));
  std::vector<double> seconds(static_cast<size_t>(savers), 0);
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < savers; ++i)
    threads.emplace_back([&, i] {
      httplib::SSLClient http("127.0.0.1", server.port);
      http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
      http.enable_server_certificate_verification(true);
      http.set_read_timeout(1800);
      http.set_write_timeout(1800);
      const std::string& body = bodies[static_cast<size_t>(i)];
      const auto t = Clock::now();
      auto res = http.Post(
          "/api/processeditor", headers[static_cast<size_t>(i)], body.size(),
          [&body](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(body.data() + offset, std::min(length, body.size() - offset));
          },
          contentType.c_str());
      seconds[static_cast<size_t>(i)] = Seconds(t);
      answers[static_cast<size_t>(i)] =
          res ? std::to_string(res->status) + (res->status == 200 ? "" : " " + res->body.substr(0, 200))
              : httplib::to_string(res.error());
    });
  for (auto& t : threads)
    t.join();
  const double wall = Seconds(start);
  const double cpu = server.CpuSeconds() - cpuBefore;
  const long peak = bench_orders::StatusKb(server.pid, "VmHWM");
  std::printf("four_parts %d  savers %d  body_bytes %zu\n", parts, savers, bodies[0].size());
  for (int i = 0; i < savers; ++i)
    std::printf("four_answer %d: %s after %.1f s\n", i, answers[static_cast<size_t>(i)].c_str(),
                seconds[static_cast<size_t>(i)]);
  std::printf("four_wall_s %.1f\n", wall);
  std::printf("four_server_cpu_s %.2f\n", cpu);
  std::printf("four_rss_before_mb %.1f\n", before / 1024.0);
  std::printf("four_peak_growth_mb %.1f\n", (peak - before) / 1024.0);
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc > 1 && std::strcmp(argv[1], "--four-at-once") == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    return FourAtOnce();
  }
  if (argc > 1 && std::strcmp(argv[1], "--parallel-largest") == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    return ParallelLargest();
  }
  if (argc > 1 && std::strcmp(argv[1], "--large-orders") == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    return LargeOrders();
  }
  if (argc > 1 && std::strcmp(argv[1], "--savers") == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    return Savers();
  }
  if (argc > 1 && std::strcmp(argv[1], "--cycles") == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    return Cycles();
  }
  std::signal(SIGPIPE, SIG_IGN);
  const auto dir = std::filesystem::temp_directory_path() / ("qtx-bench-order-server-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  appserver::AppServerOptions options;
  options.dbPath = (dir / "site.db").string();
  options.demo = true;
  options.port = 0;
  options.certFile = QTX_TEST_CERT_DIR "/server.pem";
  options.keyFile = QTX_TEST_CERT_DIR "/server.key";
  options.fixedNow = "2025-03-05 09:00:00";
  appserver::AppServer server(options);
  server.Start();

  httplib::SSLClient http("127.0.0.1", server.Port());
  http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  http.enable_server_certificate_verification(true);
  http.set_read_timeout(120);
  const std::string token = server.Sessions().IssueToken("000001");
  auto login = http.Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + token}}, "{}",
                         "application/json");
  if (!login || login->status != 200) {
    std::fprintf(stderr, "bench: login failed\n");
    return 1;
  }
  const long long logId = Json::parse(login->body)["setting_data"]["logid"].get<long long>();
  std::string contentType;
  const httplib::Headers headers = bench_orders::ProgramHeaders(token, std::to_string(logId), contentType);
  const auto lock = [&](long long id) {
    auto res = http.Post(("/api/lock/seizomst/" + std::to_string(logId)).c_str(), headers,
                         "[{\"id\":\"" + std::to_string(id) + "\"}]", "application/json");
    return res && res->status == 200;
  };

  // Read: 200 parts x 10 steps.
  GenerateOrder(options.dbPath, 100001, "BENCH-READ", 200, 10, 1000000);
  // The server's own share: the statements and the JSON text.
  auto start = Clock::now();
  {
    appserver::Connection db(options.dbPath, SQLITE_OPEN_READONLY);
    appserver::OrderAnswer direct(db.Get(), 100001);
    std::string text;
    while (direct.Next(text, std::string::npos)) {
    }
    std::printf("read_server_s %.3f\n", Seconds(start));
  }
  start = Clock::now();
  auto read = http.Get("/api/processeditor/v2/100001", headers);
  if (!read || read->status != 200) {
    std::fprintf(stderr, "bench: the read failed\n");
    return 1;
  }
  const double answerSeconds = Seconds(start);
  const Json order = Json::parse(read->body);
  const double readSeconds = Seconds(start);
  if (order["processes"].size() != 2000 || order["links"].size() != 1999 || order["sub"].size() != 200) {
    std::fprintf(stderr, "bench: the read answer is incomplete\n");
    return 1;
  }

  // Saves: 100 x 20 and 500 x 20, each a new order.
  const auto save = [&](long long id, const std::string& number, int parts, long long firstStep, size_t& bytes) {
    GenerateOrder(options.dbPath, id, number, 0, 0, 0);
    if (!lock(id)) {
      std::fprintf(stderr, "bench: no lock\n");
      std::exit(1);
    }
    const std::string body = SaveBody(number, parts, 20, firstStep);
    bytes = body.size();
    const auto t = Clock::now();
    auto res = http.Post("/api/processeditor", headers, body, contentType.c_str());
    const double s = Seconds(t);
    if (!res || res->status != 200) {
      std::fprintf(stderr, "bench: the save failed: %s\n", res ? res->body.substr(0, 300).c_str() : "no answer");
      std::exit(1);
    }
    return s;
  };
  size_t smallBytes = 0, bigBytes = 0;
  const double small = save(100002, "BENCH-SAVE-S", 100, 2000000, smallBytes);
  const double big = save(100003, "BENCH-SAVE-L", 500, 3000000, bigBytes);

  std::printf("read_answer_s %.3f\n", answerSeconds);
  std::printf("read_s %.3f\n", readSeconds);
  std::printf("read_bytes %zu\n", read->body.size());
  std::printf("save_s %.3f\n", big);
  std::printf("save_bytes %zu\n", bigBytes);
  std::printf("save_small_s %.3f\n", small);
  std::printf("save_growth %.2f\n", small > 0 ? big / small : 0.0);
  server.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
