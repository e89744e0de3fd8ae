// qtx-bench-connections: whether slow, idle and reconnecting connections from
// other addresses leave the stand-in server to a normal client.
//
// Starts hv-appserver as a process of its own on a fresh demo site. A normal
// client from 127.0.0.1, in a process of its own (this program again), runs
// cycles of login (the demo token), lock, read,
// release and logout of an order, each request on a new HTTPS connection:
// first alone, then while 2 and 8 other addresses (127.0.10.1, ..., each of a
// network of its own) hold 48 connections each of one kind, each connection
// reopened as soon as the server closes it:
//   plain       plain TCP that never starts TLS
//   hello       a ClientHello trickled a byte a second
//   head        a request head trickled a line a second
//   body        a login body of 1000 bytes trickled a byte a second
//   idle        a keep-alive connection idle after one request
//   active      a keep-alive connection with a request every 1.5 s
//   chunkext    a chunked login body of 1-byte chunks with 250-byte extensions, sent flat out
//   pipeline    GETs pipelined flat out, no answer read
//   slowread    a logged-in statement whose answer is 24 MB, read 1 MiB every 8 s
// and last while one address reconnects in a loop: 48 connections held and
// one (then sixteen) past the address's bound, closed at once and opened
// again at once. The kinds "chunkext", "pipeline" and "slowread" run only
// when named in QTX_BENCH_KINDS ("slowread" with 1 and 4 addresses of 16).
// QTX_BENCH_KINDS=unread,justabove runs the figure for held answers: seven
// 16 MB statement answers from four addresses left unread,
// or read at 17,000 bytes a second, each asked again when the server ends
// it, while a normal client reads a 60-part order and a 400 KB statement
// answer in each cycle (beside the same client alone); it prints the 503s
// of each read, and the longest an unread answer was held from its head
// until the server ended it. QTX_BENCH_HELD_BYTES sets the size of the held answers
// (14350000: seven of them fill the whole budget when each is booked whole).
// The four other clients are of networks of their own (127.0.40.1 to
// 127.0.43.1): addresses of the reading client's /24 would count as one
// network with it. QTX_BENCH_KINDS=reserve has 26 fresh addresses of one
// network (127.0.60.x) book one answer each instead, 2 reading 40 MB at
// 24,000 bytes a second and 24 leaving 0.3 MB unread ("reserve26": each of
// a network of its own); "office" has a colleague's unread 16 MB answer and a
// statement that runs for seconds, each in a session of its own, at the
// reading client's own address.
// QTX_BENCH_KINDS=crowd runs the server with 1,024 descriptors and has 40
// addresses x 48 keep-alive connections send wrong logins of unknown codes
// (each sent as soon as the last is answered, reopened when closed; of
// networks of their own, then all of one /24) while the normal client runs
// in a process and a session of its own, beside the same alone, and
// servicestatus is asked once a second from 127.0.0.2 (a process of its
// own too); its line adds the crowd's connections a second, the probe's
// mean times to its connection, through the handshake (which waits for the
// server to accept it) and to the answer, and the threads of other
// processes ready to run (the machine's own load: the load average counts
// the crowd's threads). QTX_BENCH_CROWD_APART=1 has the normal client and
// the probe ask a second server that no crowd reaches, so that what the
// crowd costs them is the machine's CPU alone; QTX_BENCH_CROWD_CPUS=4-7
// keeps the crowd's threads on those cores and the servers and the normal
// client on the others.
// QTX_BENCH_KINDS=streammemory prints the server's resident memory per open
// progress stream (320 idle streams of 5 operators).
// QTX_BENCH_KINDS=steadyreader: one client reading a 62.8 MB statement
// answer at 24,000 bytes a second (SteadyReader) gets it whole or not.
// QTX_BENCH_KINDS=paused runs the figure for answers under way: 50 clients,
// each reading a 2 MB answer with pauses of up to 15 s, while busy loops load
// the machine to 4 times its cores; it prints how many got theirs whole.
// Prints one line a run: the cycles per second, the 503s and failed
// requests of the normal client, its slowest request, the server's CPU time,
// the attackers' connections opened per second and the listen overflows of
// the whole system (other servers' included: a normal request whose
// connection request was dropped shows as a slowest request of a second or
// more).
// The kind "streams" is one operator without a password that holds as many
// progress streams and large bodies as the server lets it: 32 sessions, each
// with a locked order of its own and 2 streams of it reopened as soon as
// they end or are refused (from 4 addresses), and 62 bodies of 1.1 MB posted
// over and over (from 8 addresses); its line adds the streams opened and
// refused and the bodies answered and refused during the run.
// QTX_BENCH_HOLD ("streams,bodies") names which of the two it holds.
// QTX_BENCH_SECONDS (10) sets the length of a run; QTX_BENCH_KINDS a
// comma-separated list of the kinds to run; QTX_BENCH_SERVER another
// hv-appserver binary (an older build, for a figure side by side);
// QTX_BENCH_SERVER_ARGS more options for it (separated by spaces).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <sqlite3.h>

#include "server_process.h"
#include "support/raw_socket.h"

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The system's count of connection requests a full listen queue dropped.
long long ListenOverflows()
{
  std::ifstream netstat("/proc/net/netstat");
  std::string names, values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0)
      continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
      if (name == "ListenOverflows")
        return std::stoll(value);
  }
  return -1;
}

// One attacking connection from a loopback address.
class Attacker {
 public:
  Attacker(SSL_CTX* ctx, int port, const std::string& from)
      : ctx_(ctx), fd_(ConnectFromLoopback(port, from, true, connected_))
  {
  }
  ~Attacker()
  {
    if (ssl_)
      SSL_free(ssl_);
    ::close(fd_);
  }

  bool Connected() const { return connected_; }

  bool Tls()
  {
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    return SSL_connect(ssl_) == 1;
  }

  bool Send(const std::string& data) { return SendOnce(fd_, ssl_, data); }

  // Waits up to a minute for what it reads (a statement under load), and
  // keeps what the system buffers for it small: on loopback the buffers
  // would take a whole answer, here it waits at the server as it does for a
  // client across a network.
  void Patient()
  {
    timeval tv{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int size = 64 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // Reads up to `bytes`; what came (0 when the connection ended).
  size_t Take(size_t bytes, std::string* kept = nullptr)
  {
    char buf[16384];
    size_t got = 0;
    while (got < bytes) {
      const int n = ReadSome(fd_, ssl_, buf, static_cast<int>(std::min(sizeof buf, bytes - got)));
      if (n <= 0)
        break;
      if (kept)
        kept->append(buf, static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
    return got;
  }

  // Reads one answer with a Content-Length; false when the connection ended.
  bool ReadAnswer()
  {
    std::string got;
    char buf[4096];
    for (;;) {
      const auto head = got.find("\r\n\r\n");
      if (head != std::string::npos) {
        const auto at = got.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
        if (got.size() >= head + 4 + length)
          return true;
      }
      const int n = ReadSome(fd_, ssl_, buf, sizeof buf);
      if (n <= 0)
        return false;
      got.append(buf, static_cast<size_t>(n));
    }
  }

  // Waits up to `ms` for the server to close the connection without reading
  // anything; true when it did.
  bool GoneWithin(int ms)
  {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  // Whether the server (listening on 127.0.0.1:`port`) still holds this
  // connection: its end in /proc/net/tcp belongs to a process (an inode
  // other than 0). A connection the server closed with its answer unread
  // stays in the kernel, its FIN behind the bytes the client does not take.
  bool HeldByServer(int port) const
  {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      return false;
    char ends[64];
    std::snprintf(ends, sizeof ends, "%08X:%04X %08X:%04X", htonl(INADDR_LOOPBACK), static_cast<unsigned>(port),
                  local.sin_addr.s_addr, ntohs(local.sin_port));
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);)
      if (line.find(ends) != std::string::npos) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 10 && fields >> field; ++i) {
        }
        return field != "0";
      }
    return false;
  }

  // Waits up to `ms` for the server to close the connection; true when it did.
  // The bytes that arrive meanwhile are appended to *kept (dropped when null).
  bool ClosedWithin(int ms, std::string* kept = nullptr) { return ::ClosedWithin(fd_, ssl_, ms, kept); }

 private:
  SSL_CTX* ctx_;
  bool connected_ = false;  // set by fd_'s initializer
  int fd_ = -1;
  SSL* ssl_ = nullptr;
};

std::string Base64(const std::string& in)
{
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
  }
  if (i < in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) << 8 : 0);
    out += {digits[v >> 18], digits[(v >> 12) & 63], i + 1 < in.size() ? digits[(v >> 6) & 63] : '=', '='};
  }
  return out;
}

// A session of its own for the demo token; its log id ("" when the login failed).
std::string Login(int port, const std::string& token)
{
  httplib::SSLClient http("127.0.0.1", port);
  http.enable_server_certificate_verification(false);
  http.set_read_timeout(30);
  auto res = http.Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + token}}, "{}",
                       "application/json");
  if (!res || res->status != 200)
    return std::string();
  return std::to_string(Json::parse(res->body)["setting_data"]["logid"].get<long long>());
}

// A statement request, in a session of its own, whose answer is about
// `bytes` long.
// `recursive`: the rows come from one recursive statement, whose values
// SQLite holds one at a time (the arms of a UNION ALL are held at once: more
// than a statement's memory for an answer over 32 MB).
std::string LargeAnswerRequest(int port, const std::string& token, size_t bytes, bool recursive = false)
{
  const std::string logId = Login(port, token);
  // Values of 200 KB: a single value is bounded at 256 KiB.
  const size_t rows = std::max<size_t>(1, bytes / 200000);
  std::string sql;
  if (recursive)
    sql = "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < " +
          std::to_string(rows) + ") SELECT RPAD('a', " + std::to_string(bytes / rows) + " + n * 0, 'b') AS X FROM r";
  for (size_t i = 0; i < rows && !recursive; ++i)
    sql += (i ? " UNION ALL " : "") + std::string("SELECT RPAD('a', ") + std::to_string(bytes / rows) +
           ", 'b') AS X FROM DUAL";
  const std::string body = R"([{"key":"SQLDATA","value1":")" + Base64(sql) + R"(","value2":null}])";
  return "POST /api/client/sql/sqltool/open HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
         "\r\nexelogid: " + logId + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The longest time, in ms, from an unread answer's head to the server
// ending it, over the answers it ended during the run.
std::atomic<long long> unreadHeldLongestMs{0};
// The crowd's connections open now and the answers it got; the long
// statements answered.
std::atomic<long long> crowdOpen{0}, crowdAnswers{0}, longStatements{0};

// Holds one connection of `kind` until the server closes it (or the run
// ends), then opens the next; counts the connections opened.
void Attack(const std::string& kind, SSL_CTX* ctx, int port, const std::string& token, const std::string& from,
            const std::atomic<bool>& done, std::atomic<long long>& opened)
{
  const auto hold = [&](Attacker& a, int stepMs, const std::string& step) {
    while (!done) {
      if (a.ClosedWithin(stepMs))
        return;
      if (!step.empty() && !a.Send(step))
        return;
    }
  };
  while (!done) {
    Attacker a(ctx, port, from);
    if (!a.Connected()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    ++opened;
    if (kind == "plain") {
      hold(a, 1000, "");
    } else if (kind == "hello") {
      // A TLS record header that announces a ClientHello of 512 bytes.
      if (a.Send(std::string("\x16\x03\x01\x02\x00", 5)))
        hold(a, 1000, std::string(1, '\x01'));
    } else if (kind == "reconnect") {
      hold(a, 200, "");
    } else {
      if (!a.Tls())
        continue;
      if (kind == "head") {
        if (a.Send("GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n"))
          hold(a, 1000, "X-Slow: 1\r\n");
      } else if (kind == "body") {
        if (a.Send("POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   "Content-Length: 1000\r\n\r\n{"))
          hold(a, 1000, " ");
      } else if (kind == "idle") {
        if (a.Send("GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n\r\n") && a.ReadAnswer())
          hold(a, 1000, "");
      } else if (kind == "chunkext") {
        if (a.Send("POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n")) {
          const std::string chunk = "1;" + std::string(250, 'e') + "\r\n \r\n";
          while (!done && a.Send(chunk)) {
          }
        }
      } else if (kind == "pipeline") {
        std::string many;
        for (int i = 0; i < 1000; ++i)
          many += "GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n\r\n";
        while (!done && a.Send(many)) {
        }
      } else if (kind == "slowread") {
        a.Patient();
        std::string head;
        // A refusal (503 when the server holds all the answer bytes it will)
        // ends the connection, and the next is opened at once.
        if (a.Send(LargeAnswerRequest(port, token, 24 * 1000 * 1000)) && a.Take(12, &head) == 12 &&
            head == "HTTP/1.1 200")
          while (!done && a.Take(1 << 20) > 0 && !a.ClosedWithin(0))
            for (int i = 0; i < 80 && !done; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } else if (kind == "unread" || kind == "justabove" || kind == "hold300k" || kind == "read24k") {
        // A 16 MB answer left unread, or read at 17,000 bytes a second (just
        // above the least rate); a 0.3 MB one left unread; a 40 MB one read
        // at 24,000 bytes a second; asked again when the server ends it.
        a.Patient();
        std::string head;
        const char* bytes = std::getenv("QTX_BENCH_HELD_BYTES");
        const size_t size = kind == "hold300k" ? 300 * 1000
                            : kind == "read24k" ? 40 * 1000 * 1000
                            : bytes             ? std::strtoull(bytes, nullptr, 10)
                                                : 16 * 1000 * 1000;
        const size_t rate = kind == "read24k" ? 24000 : 17000;
        if (a.Send(LargeAnswerRequest(port, token, size)) && a.Take(12, &head) == 12 && head == "HTTP/1.1 200") {
          if (kind == "unread" || kind == "hold300k") {
            const auto headAt = Clock::now();
            while (!done && !a.GoneWithin(500) && a.HeldByServer(port)) {
            }
            if (!done) {
              const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - headAt).count();
              for (long long longest = unreadHeldLongestMs; ms > longest &&
                                                            !unreadHeldLongestMs.compare_exchange_weak(longest, ms);) {
              }
            }
          } else {
            auto next = Clock::now();
            while (!done && a.Take(rate) == rate) {
              next += std::chrono::seconds(1);
              while (!done && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
          }
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
      } else if (kind == "active") {
        while (!done && a.Send("GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n\r\n") && a.ReadAnswer() &&
               !a.ClosedWithin(1500)) {
        }
      } else if (kind == "wronglogin") {
        // Wrong password logins of codes that do not exist, one after the
        // other on a keep-alive connection, each sent as soon as the last
        // (refused) is answered, however long the server holds it.
        a.Patient();
        ++crowdOpen;
        for (unsigned n = 0; !done; ++n) {
          const std::string body = R"({"terminal":"PC01","exename":"QTX4400.exe","tantocd":")" +
                                   std::to_string(900000 + (n * 7919 + static_cast<unsigned>(from.size())) % 99999) +
                                   R"(","password":"wrong"})";
          if (!a.Send("POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body) ||
              !a.ReadAnswer())
            break;
          ++crowdAnswers;
        }
        --crowdOpen;
      } else if (kind == "longstatement") {
        // A statement that runs for seconds and answers one row, in a
        // session of its own, asked again as soon as it is answered.
        a.Patient();
        const std::string logId = Login(port, token);
        const std::string sql = "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 20000000) "
                                "SELECT COUNT(*) AS N FROM C";
        const std::string body = R"([{"key":"SQLDATA","value1":")" + Base64(sql) + R"(","value2":null}])";
        while (!done && a.Send("POST /api/client/sql/sqltool/open HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                               token + "\r\nexelogid: " + logId +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body) &&
               a.ReadAnswer())
          ++longStatements;
      }
    }
  }
}

// What the operator holding streams and large bodies got.
struct Held {
  std::atomic<long long> streams{0};         // streams opened (200)
  std::atomic<long long> streamsRefused{0};  // 429 or 503
  std::atomic<long long> bodies{0};          // large bodies answered otherwise
  std::atomic<long long> bodiesRefused{0};   // 503
  std::atomic<long long> other{0};           // no answer or another status
};

struct HeldSession {
  std::string cookie;  // "name=value"
  std::string logId;
  std::string order;
};

// Sessions of an operator without a password (000002), each holding the
// lock of an order of its own, added to the site for it (numbered from
// `first`).
std::vector<HeldSession> OperatorSessions(const ServerProcess& server, int count, const std::string& tantoCd = "000002",
                                          int first = 0)
{
  std::vector<HeldSession> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(server.dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return out;
  sqlite3_busy_timeout(db, 5000);
  for (int i = first; i < first + count; ++i) {
    const std::string sql = "INSERT OR IGNORE INTO SEIZOMST (ID, SEIZONO) VALUES (" + std::to_string(700001 + i) +
                            ", 'BENCH-ST-" + std::to_string(i) + "')";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  httplib::SSLClient http("127.0.0.1", server.port);
  http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  http.enable_server_certificate_verification(true);
  for (int i = first; i < first + count; ++i) {
    auto login = http.Post("/api/setting/initialize", "{\"tantocd\":\"" + tantoCd + "\"}", "application/json");
    if (!login || login->status != 200)
      break;
    HeldSession s;
    s.cookie = login->get_header_value("Set-Cookie");
    s.cookie = s.cookie.substr(0, s.cookie.find(';'));
    s.logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
    s.order = "BENCH-ST-" + std::to_string(i);
    auto lock = http.Post(("/api/lock/seizomst/" + s.logId).c_str(), {{"Cookie", s.cookie}, {"exelogid", s.logId}},
                          "[{\"id\":\"" + std::to_string(700001 + i) + "\"}]", "application/json");
    if (!lock || lock->status != 200)
      break;
    out.push_back(s);
  }
  return out;
}

// Sends one request on a new connection from `from` (with "Connection:
// close"), counts its answer's status as soon as it arrives (0 for none) and
// holds the connection until the server closes it or the run ends.
void HoldRequest(SSL_CTX* ctx, int port, const std::string& from, const std::string& request,
                 const std::atomic<bool>& done, const std::function<void(int)>& count)
{
  Attacker a(ctx, port, from);
  if (!a.Connected() || !a.Tls() || !a.Send(request))
    return count(0);
  std::string got;
  int status = 0;
  while (!done) {
    const bool closed = a.ClosedWithin(1000, &got);
    if (status == 0 && got.size() >= 12 && got.rfind("HTTP/1.1 ", 0) == 0) {
      status = std::atoi(got.c_str() + 9);
      count(status);
    }
    if (status != 0)
      got.clear();  // a stream's events are not kept
    if (closed)
      break;
  }
  if (status == 0 && !done)
    count(0);
}

// The holding threads run at the lowest priority: they stand for clients on
// other machines, whose own CPU is not the server's or the normal client's.
void LowestPriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19); }

void HoldStream(SSL_CTX* ctx, int port, const std::string& from, const HeldSession& s, const std::atomic<bool>& done,
                Held& held)
{
  LowestPriority();
  const std::string request = "GET /api/processeditor/progress/" + s.order + " HTTP/1.1\r\nHost: x\r\nCookie: " +
                              s.cookie + "\r\nexelogid: " + s.logId + "\r\nConnection: close\r\n\r\n";
  while (!done)
    HoldRequest(ctx, port, from, request, done, [&](int status) {
      if (status == 200)
        ++held.streams;
      else if (status == 429 || status == 503)
        ++held.streamsRefused;
      else
        ++held.other;
    });
}

void PostLargeBodies(SSL_CTX* ctx, int port, const std::string& from, const HeldSession& s,
                     const std::atomic<bool>& done, Held& held)
{
  LowestPriority();
  const std::string body = "{\"padding\":\"" + std::string(1100000, 'p') + "\"}";
  const std::string request = "POST /api/processeditor HTTP/1.1\r\nHost: x\r\nCookie: " + s.cookie +
                              "\r\nexelogid: " + s.logId +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  while (!done)
    HoldRequest(ctx, port, from, request, done, [&](int status) {
      if (status == 503)
        ++held.bodiesRefused;
      else if (status != 0)
        ++held.bodies;
      else
        ++held.other;
    });
}

struct Figures {
  double cyclesPerSecond = 0;
  long long refused = 0;  // 503s
  long long failed = 0;   // no answer, or another status than expected
  double slowestMs = 0;
};

// The normal client's cycles for `seconds`, each request on a new connection.
Figures NormalClient(int port, const std::string& token, long long orderId, double seconds)
{
  httplib::SSLClient http("127.0.0.1", port);
  http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  http.enable_server_certificate_verification(true);
  http.set_keep_alive(false);
  http.set_connection_timeout(10);
  http.set_read_timeout(10);
  http.set_tcp_nodelay(true);
  Figures f;
  long long cycles = 0;
  const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
  const auto count = [&](const httplib::Result& res, Clock::time_point since) {
    f.slowestMs = std::max(f.slowestMs, 1000.0 * Seconds(since));
    if (res && res->status == 503)
      ++f.refused;
    else if (!res || res->status != 200)
      ++f.failed;
    return res && res->status == 200;
  };
  const auto start = Clock::now();
  while (Seconds(start) < seconds) {
    auto t = Clock::now();
    auto login = http.Post("/api/client/setting/initialize", bearer, "{}", "application/json");
    if (!count(login, t))
      continue;
    const std::string logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
    httplib::Headers session = bearer;
    session.emplace("exelogid", logId);
    t = Clock::now();
    const bool locked = count(http.Post(("/api/lock/seizomst/" + logId).c_str(), session,
                                        "[{\"id\":\"" + std::to_string(orderId) + "\"}]", "application/json"),
                              t);
    t = Clock::now();
    const bool read = count(http.Get(("/api/processeditor/v2/" + std::to_string(orderId)).c_str(), session), t);
    t = Clock::now();
    const bool released = count(http.Delete(("/api/lock/seizomst/" + logId).c_str(), session), t);
    t = Clock::now();
    const bool out = count(http.Delete(("/api/setting/initialize/" + logId).c_str(), session), t);
    if (locked && read && released && out)
      ++cycles;
  }
  f.cyclesPerSecond = static_cast<double>(cycles) / Seconds(start);
  return f;
}

// One client that reads a statement answer of QTX_BENCH_READ_BYTES
// (62,800,000) at QTX_BENCH_READ_RATE (24,000) bytes a second from its
// start, over TLS with small buffers; prints whether it got the answer whole.
void SteadyReader(SSL_CTX* ctx, const ServerProcess& server)
{
  const double rate = std::getenv("QTX_BENCH_READ_RATE") ? std::atof(std::getenv("QTX_BENCH_READ_RATE")) : 24000;
  const size_t bytes =
      std::getenv("QTX_BENCH_READ_BYTES") ? std::strtoull(std::getenv("QTX_BENCH_READ_BYTES"), nullptr, 10) : 62800000;
  Attacker a(ctx, server.port, "127.0.0.50");
  a.Patient();
  if (!a.Connected() || !a.Tls() || !a.Send(LargeAnswerRequest(server.port, server.token, bytes, true))) {
    std::fprintf(stderr, "bench: the steady reader could not ask\n");
    return;
  }
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos && a.Take(1, &head) == 1)
    ;
  const auto start = Clock::now();
  const auto at = head.find("Content-Length: ");
  const size_t length = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 16, nullptr, 10);
  size_t got = 0;
  bool ended = false;
  if (head.compare(0, 12, "HTTP/1.1 200") != 0) {
    std::string refusal;
    got = a.Take(std::min<size_t>(length, 4096), &refusal);
    std::fprintf(stderr, "bench: %s%s\n", head.c_str(), refusal.c_str());
  }
  while (length > 0 && got < length && !ended) {
    const auto due = std::min(length, static_cast<size_t>(rate * Seconds(start)));
    if (due > got) {
      const size_t want = due - got;
      const size_t took = a.Take(want);
      got += took;
      ended = took < want;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("steadyreader rate %.0f  status %d  answer_bytes %zu  got %zu  whole %s  seconds %.0f\n", rate,
              std::atoi(head.c_str() + std::min<size_t>(head.size(), 9)), length, got,
              length > 0 && got == length ? "yes" : "no", Seconds(start));
  std::fflush(stdout);
}

// This program again as a process in a session of its own (the scheduler's
// group per session gives it its own share of the CPU, as a client on a
// machine of its own), told what to do by `variable`=`task`; reads what it
// prints on stdout. Empty when it could not run.
std::string RunApart(const std::string& variable, const std::string& task)
{
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return std::string();
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::string();
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    env.emplace_back(*e);
  env.push_back(variable + "=" + task);
  std::vector<char*> envp;
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {self, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self, &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; rc == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  if (rc != 0)
    return std::string();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// The normal client in a process of its own (this program again, told by
// QTX_BENCH_NORMAL_CLIENT), as a user's program is: a thread beside the
// attackers' shares their process's CPU and understates its cycles.
Figures NormalClientApart(const ServerProcess& server, long long orderId, double seconds)
{
  Figures f;
  f.failed = -1;  // the process did not run or said nothing
  const std::string said = RunApart("QTX_BENCH_NORMAL_CLIENT", std::to_string(server.port) + " " + server.token + " " +
                                                                   std::to_string(orderId) + " " +
                                                                   std::to_string(seconds));
  std::sscanf(said.c_str(), "%lf %lld %lld %lf", &f.cyclesPerSecond, &f.refused, &f.failed, &f.slowestMs);
  return f;
}

// The child's side of NormalClientApart: its figures on stdout.
int RunNormalClient(const char* task)
{
  int port = 0;
  char token[256] = {};
  long long orderId = 0;
  double seconds = 0;
  if (std::sscanf(task, "%d %255s %lld %lf", &port, token, &orderId, &seconds) != 4)
    return 2;
  std::signal(SIGPIPE, SIG_IGN);
  const Figures f = NormalClient(port, token, orderId, seconds);
  std::printf("%f %lld %lld %f\n", f.cyclesPerSecond, f.refused, f.failed, f.slowestMs);
  return 0;
}

// What servicestatus asked once a second from 127.0.0.2 got, with the time
// to the connection (TCP), through the TLS handshake (which waits for the
// server to accept the connection) and to the answer's head.
struct Probe {
  int asked = 0, answered = 0;
  double connectMs = 0, handshakeMs = 0, handshakeMostMs = 0, answerMs = 0;  // means of the answered
};

// The child's side of ProbeApart (QTX_BENCH_PROBE="port seconds"): its
// figures on stdout.
int RunProbe(const char* task)
{
  int port = 0;
  double seconds = 0;
  if (std::sscanf(task, "%d %lf", &port, &seconds) != 2)
    return 2;
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  Probe p;
  const auto start = Clock::now();
  while (Seconds(start) < seconds) {
    const auto t = Clock::now();
    Attacker a(ctx, port, "127.0.0.2");
    const double connected = 1000.0 * Seconds(t);
    std::string head;
    ++p.asked;
    const bool tls = a.Connected() && a.Tls();
    const double shaken = 1000.0 * Seconds(t);
    if (tls && a.Send("GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n\r\n") && a.Take(12, &head) == 12 &&
        head == "HTTP/1.1 200") {
      ++p.answered;
      p.connectMs += connected;
      p.handshakeMs += shaken - connected;
      p.handshakeMostMs = std::max(p.handshakeMostMs, shaken - connected);
      p.answerMs += 1000.0 * Seconds(t) - shaken;
    }
    while (Seconds(start) < seconds && Seconds(t) < 1.0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  SSL_CTX_free(ctx);
  const double n = std::max(1, p.answered);
  std::printf("%d %d %f %f %f %f\n", p.asked, p.answered, p.connectMs / n, p.handshakeMs / n, p.handshakeMostMs,
              p.answerMs / n);
  return 0;
}

// The probe in a process of its own, for `seconds`.
Probe ProbeApart(int port, double seconds)
{
  Probe p;
  const std::string said = RunApart("QTX_BENCH_PROBE", std::to_string(port) + " " + std::to_string(seconds));
  std::sscanf(said.c_str(), "%d %d %lf %lf %lf %lf", &p.asked, &p.answered, &p.connectMs, &p.handshakeMs,
              &p.handshakeMostMs, &p.answerMs);
  return p;
}

// Writes an order of `parts` x `steps` straight into the site database; false
// when it could not.
bool GenerateOrder(const std::string& dbPath, long long id, const std::string& number, int parts, int steps,
                   long long firstStep)
{
  sqlite3* db = nullptr;
  if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK)
    return false;
  sqlite3_busy_timeout(db, 10000);
  bool ok = true;
  const auto exec = [&](const std::string& sql) {
    if (ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
      ok = false;
    }
  };
  exec("BEGIN");
  exec("INSERT INTO SEIZOMST (ID, SEIZONO, HINNM1, TOKUICD, BUSUU, BULASTNO) VALUES (" + std::to_string(id) + ", '" +
       number + "', 'bench', 'C0002', " + std::to_string(parts) + ", " + std::to_string(parts) + ")");
  exec("INSERT INTO SEIZOOPT (SEIZONO, KANRYOFLG) VALUES ('" + number + "', 0)");
  long long k = firstStep;
  for (int p = 1; p <= parts; ++p) {
    const std::string bp = std::to_string(p);
    exec("INSERT INTO BUHINKOMST (SEIZONO, BUNO, BUSEQNO, BUCD, BUNM, SURYO, KOUTEISUU) VALUES ('" + number + "', " +
         bp + ", " + bp + ", 'P0001', 'part " + bp + "', 2, " + std::to_string(steps) + ")");
    exec("INSERT INTO BUHINKOOPT (SEIZONO, BUNO, KANRYOFLG) VALUES ('" + number + "', " + bp + ", 0)");
    for (int st = 1; st <= steps; ++st, ++k) {
      const std::string ks = std::to_string(k);
      exec("INSERT INTO KEIKAKUMST (KMSEQNO, SEIZONO, BUSEQNO, KOTEISEQNO, BUNO, KOTEINO, KEIKOTEICD, KEIH,"
           " KEIKOMAEDANH, KEIKOYUJINH, WARITUKEKBN, SAISOUYMDS, SAISOUYMDE) VALUES (" +
           ks + ", '" + number + "', " + bp + ", " + std::to_string(st) + ", " + bp + ", " + std::to_string(st) +
           ", 'K020', 90, 30, 60, 0, '2025-03-05 08:00:00', '2025-03-05 09:30:00')");
      exec("INSERT INTO KEIKAKUOPT (KMSEQNO, KANRYOFLG) VALUES (" + ks + ", 0)");
      if (!(p == parts && st == steps))
        exec("INSERT INTO LINKMST (MOTOKMSEQNO, SAKIKMSEQNO, MOTOSEIZONO, SAKISEIZONO) VALUES (" + ks + ", " +
             std::to_string(k + 1) + ", '" + number + "', '" + number + "')");
    }
  }
  exec(ok ? "COMMIT" : "ROLLBACK");
  sqlite3_close(db);
  return ok;
}

// What the normal client of large reads got: each read's answers and 503s.
struct LargeFigures {
  double cyclesPerSecond = 0;
  long long orderReads = 0, order503 = 0, statements = 0, statement503 = 0, failed = 0;
  size_t orderBytes = 0, statementBytes = 0;
  double slowestMs = 0;
};

// A normal client's cycles for `seconds`: login, lock, read of the order
// (60 parts), release, a statement whose answer is 400 KB (two values of
// 200,000 bytes: one value is bounded at 256 KiB), logout; each request on
// a new connection.
LargeFigures LargeReader(const ServerProcess& server, long long orderId, double seconds)
{
  httplib::SSLClient http("127.0.0.1", server.port);
  http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  http.enable_server_certificate_verification(true);
  http.set_keep_alive(false);
  http.set_connection_timeout(10);
  http.set_read_timeout(30);
  LargeFigures f;
  long long cycles = 0;
  const httplib::Headers bearer = {{"Authorization", "Bearer " + server.token}};
  const std::string statement = R"([{"key":"SQLDATA","value1":")" +
                                Base64("SELECT RPAD('a', 200000, 'b') AS X, RPAD('c', 200000, 'd') AS Y FROM DUAL") +
                                R"(","value2":null}])";
  const auto start = Clock::now();
  while (Seconds(start) < seconds) {
    auto login = http.Post("/api/client/setting/initialize", bearer, "{}", "application/json");
    if (!login || login->status != 200) {
      ++f.failed;
      continue;
    }
    const std::string logId = std::to_string(Json::parse(login->body)["setting_data"]["logid"].get<long long>());
    httplib::Headers session = bearer;
    session.emplace("exelogid", logId);
    bool ok = true;
    const auto check = [&](const httplib::Result& res) {
      if (!res || res->status != 200) {
        ok = false;
        if (!res || res->status != 503)
          ++f.failed;
      }
    };
    check(http.Post(("/api/lock/seizomst/" + logId).c_str(), session, "[{\"id\":\"" + std::to_string(orderId) + "\"}]",
                    "application/json"));
    auto t = Clock::now();
    auto read = http.Get(("/api/processeditor/v2/" + std::to_string(orderId)).c_str(), session);
    f.slowestMs = std::max(f.slowestMs, 1000.0 * Seconds(t));
    ++f.orderReads;
    const auto why = [](const char* what, const httplib::Result& res) {
      std::fprintf(stderr, "%s 503: %s\n", what, res->body.substr(0, 200).c_str());
    };
    if (read && read->status == 503) {
      ++f.order503;
      why("order read", read);
    }
    else if (read && read->status == 200)
      f.orderBytes = read->body.size();
    check(read);
    check(http.Delete(("/api/lock/seizomst/" + logId).c_str(), session));
    t = Clock::now();
    auto answer = http.Post("/api/client/sql/sqltool/open", session, statement, "application/json");
    f.slowestMs = std::max(f.slowestMs, 1000.0 * Seconds(t));
    ++f.statements;
    if (answer && answer->status == 503) {
      ++f.statement503;
      why("statement", answer);
    }
    else if (answer && answer->status == 200)
      f.statementBytes = answer->body.size();
    check(answer);
    check(http.Delete(("/api/setting/initialize/" + logId).c_str(), session));
    if (ok)
      ++cycles;
  }
  f.cyclesPerSecond = static_cast<double>(cycles) / Seconds(start);
  return f;
}

// 50 clients, each reading a 2 MB answer with pauses of up to 15 s, while
// busy loops load the machine to 4 times its cores; how many got it whole.
void PausedReaders(SSL_CTX* ctx, const ServerProcess& server)
{
  std::atomic<bool> done{false};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < 4 * std::max(1u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&] {
      volatile unsigned long long spin = 0;
      const auto end = Clock::now() + std::chrono::seconds(300);  // bounded whatever happens
      while (!done && Clock::now() < end)
        for (int k = 0; k < 1000000; ++k)
          spin = spin + 1;
    });
  std::atomic<int> whole{0};
  std::vector<std::thread> readers;
  const auto start = Clock::now();
  for (int r = 0; r < 50; ++r)
    readers.emplace_back([&, r] {
      // Not all at once: the statement pool runs four and queues sixteen; a
      // 503 of it is tried again a second later, as the client does.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 * r));
      for (int attempt = 0; attempt < 30; ++attempt) {
        Attacker a(ctx, server.port, "127.0." + std::to_string(10 + r) + ".1");
        if (!a.Connected() || !a.Tls() || !a.Send(LargeAnswerRequest(server.port, server.token, 2 * 1000 * 1000)))
          return;
        a.Patient();
        std::string got;
        const auto asked = Clock::now();
        if (a.Take(12, &got) < 12) {
          std::fprintf(stderr, "reader %d: no answer\n", r);
          return;
        }
        if (r % 10 == 0)
          std::fprintf(stderr, "reader %d: %s after %.1f s\n", r, got.c_str(), Seconds(asked));
        if (got == "HTTP/1.1 503") {
          std::this_thread::sleep_for(std::chrono::seconds(1));
          continue;
        }
        unsigned seed = 7u * static_cast<unsigned>(r) + 1u;
        // Three pauses: after the first bytes, in the middle and near the end.
        for (const size_t upTo : {size_t{64 * 1024}, size_t{1000 * 1000}, size_t{1900 * 1000}}) {
          if (a.Take(upTo - std::min(upTo, got.size()), &got) == 0)
            break;
          seed = seed * 1103515245u + 12345u;
          std::this_thread::sleep_for(std::chrono::milliseconds(5000 + (seed >> 8) % 10001));
        }
        const auto head = got.find("\r\n\r\n");
        const auto at = got.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
        if (head != std::string::npos && got.size() < head + 4 + length)
          a.Take(head + 4 + length - got.size(), &got);
        if (head != std::string::npos && got.rfind("HTTP/1.1 200", 0) == 0 && got.size() == head + 4 + length &&
            length > 2 * 1000 * 1000)
          ++whole;
        else
          std::fprintf(stderr, "reader %d: %s\n", r, got.substr(0, 200).c_str());
        return;
      }
    });
  for (auto& t : readers)
    t.join();
  done = true;
  for (auto& t : load)
    t.join();
  std::printf("paused readers 50  whole %d  seconds %.0f  load_threads %zu\n", whole.load(), Seconds(start),
              load.size());
  std::fflush(stdout);
}

long long FirstOrderId(const std::string& dbPath)
{
  sqlite3* db = nullptr;
  long long id = 0;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT MIN(ID) FROM SEIZOMST", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      id = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return id;
}

}  // namespace

int main()
{
  if (const char* task = std::getenv("QTX_BENCH_NORMAL_CLIENT"))
    return RunNormalClient(task);
  if (const char* task = std::getenv("QTX_BENCH_PROBE"))
    return RunProbe(task);
  std::signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 16);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  const double seconds =
      std::max(2.0, std::atof(std::getenv("QTX_BENCH_SECONDS") ? std::getenv("QTX_BENCH_SECONDS") : "10"));
  std::vector<std::string> kinds = {"plain", "hello", "head", "body", "idle", "active", "streams"};
  if (const char* chosen = std::getenv("QTX_BENCH_KINDS"); chosen && *chosen) {
    kinds.clear();
    std::istringstream list(chosen);
    for (std::string k; std::getline(list, k, ',');)
      kinds.push_back(k);
  }
  ServerProcess server;
  if (kinds.size() == 1 && kinds[0] == "crowd") {
    server.descriptorLimit = 1024;
    server.ownSession = true;
  }
  // QTX_BENCH_SERVER_ARGS: more options for the server, separated by spaces.
  if (const char* more = std::getenv("QTX_BENCH_SERVER_ARGS")) {
    std::istringstream words(more);
    for (std::string w; words >> w;)
      server.extraArgs.push_back(w);
  }
  if (!server.Start("connections"))
    return 1;
  const long long orderId = FirstOrderId(server.dbPath);
  if (orderId <= 0) {
    std::fprintf(stderr, "bench: the demo site has no order\n");
    return 1;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());

  const auto run = [&](const std::string& kind, int addresses, int perAddress) {
    std::atomic<bool> done{false};
    std::atomic<long long> opened{0};
    std::vector<std::thread> attackers;
    for (int a = 0; a < addresses; ++a)
      for (int i = 0; i < perAddress; ++i)
        attackers.emplace_back(Attack, kind, ctx, server.port, server.token,
                               "127.0." + std::to_string(10 + a) + ".1", std::cref(done), std::ref(opened));
    // The server's resident memory, at its highest during the run.
    std::atomic<long> rssKb{0};
    std::thread watch([&] {
      while (!done) {
        std::ifstream status("/proc/" + std::to_string(server.pid) + "/status");
        for (std::string line; std::getline(status, line);)
          if (line.rfind("VmRSS:", 0) == 0)
            rssKb = std::max(rssKb.load(), std::atol(line.c_str() + 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    if (addresses > 0)
      std::this_thread::sleep_for(std::chrono::seconds(2));  // the connections are up
    const double cpu = server.CpuSeconds();
    const long long overflows = ListenOverflows();
    const long long openedBefore = opened;
    const auto start = Clock::now();
    const Figures f = NormalClientApart(server, orderId, seconds);
    const double wall = Seconds(start);
    const double used = server.CpuSeconds() - cpu;
    const long long dropped = ListenOverflows() - overflows;
    const long long connections = opened - openedBefore;
    done = true;
    for (auto& t : attackers)
      t.join();
    watch.join();
    std::printf("%-9s %d x %-3d cycles_per_s %6.1f  503 %lld  failed %lld  slowest_ms %6.0f  server_cpu_s %5.2f"
                "  attacker_connections_per_s %7.1f  listen_overflows %lld  server_rss_max_mb %ld\n",
                kind.c_str(), addresses, perAddress, f.cyclesPerSecond, f.refused, f.failed, f.slowestMs, used,
                static_cast<double>(connections) / wall, dropped, rssKb.load() / 1024);
    std::fflush(stdout);
  };

  // One operator holding streams and large bodies, besides the normal client.
  const auto runStreams = [&] {
    const std::vector<HeldSession> sessions = OperatorSessions(server, 32);
    if (sessions.size() != 32) {
      std::fprintf(stderr, "bench: the operator's sessions could not be opened\n");
      return;
    }
    std::atomic<bool> done{false};
    Held held;
    std::vector<std::thread> attackers;
    const std::string hold = std::getenv("QTX_BENCH_HOLD") ? std::getenv("QTX_BENCH_HOLD") : "streams,bodies";
    for (int i = 0; i < (hold.find("streams") != std::string::npos ? 64 : 0); ++i)
      attackers.emplace_back(HoldStream, ctx, server.port, "127.0." + std::to_string(20 + i % 4) + ".1",
                             std::cref(sessions[static_cast<size_t>(i / 2)]), std::cref(done), std::ref(held));
    for (int i = 0; i < (hold.find("bodies") != std::string::npos ? 62 : 0); ++i)
      attackers.emplace_back(PostLargeBodies, ctx, server.port, "127.0." + std::to_string(30 + i % 8) + ".1",
                             std::cref(sessions[static_cast<size_t>(i % 32)]), std::cref(done), std::ref(held));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the streams are up
    const double cpu = server.CpuSeconds();
    const Held before{held.streams.load(), held.streamsRefused.load(), held.bodies.load(), held.bodiesRefused.load(),
                      held.other.load()};
    const Figures f = NormalClientApart(server, orderId, seconds);
    const double used = server.CpuSeconds() - cpu;
    const long long streams = held.streams - before.streams, streamsRefused = held.streamsRefused - before.streamsRefused,
                    bodies = held.bodies - before.bodies, bodiesRefused = held.bodiesRefused - before.bodiesRefused,
                    other = held.other - before.other;
    done = true;
    for (auto& t : attackers)
      t.join();
    std::printf("%-9s 1 x %-3d cycles_per_s %6.1f  503 %lld  failed %lld  slowest_ms %6.0f  server_cpu_s %5.2f"
                "  streams_opened %lld  streams_refused %lld  bodies_answered %lld  bodies_503 %lld"
                "  attacker_failed %lld\n",
                "streams", 32, f.cyclesPerSecond, f.refused, f.failed, f.slowestMs, used, streams, streamsRefused,
                bodies, bodiesRefused, other);
    std::fflush(stdout);
  };

  // The server's memory per open progress stream: 5 operators x 32 sessions
  // x 2 streams held open (idle, keep-alives only) from 8 addresses; the
  // resident size before and with them, and a normal request meanwhile.
  const auto runStreamMemory = [&] {
    std::vector<HeldSession> sessions;
    for (int op = 1; op <= 5; ++op) {
      const auto some = OperatorSessions(server, 32, "00000" + std::to_string(op), 1000 + 32 * op);
      sessions.insert(sessions.end(), some.begin(), some.end());
    }
    if (sessions.size() != 160) {
      std::fprintf(stderr, "bench: the sessions could not be opened\n");
      return;
    }
    const auto rss = [&] {
      std::ifstream status("/proc/" + std::to_string(server.pid) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
          return std::atol(line.c_str() + 6);
      return 0L;
    };
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = rss();
    std::vector<std::unique_ptr<Attacker>> streams;
    int open = 0;
    for (size_t i = 0; i < 2 * sessions.size(); ++i) {
      const HeldSession& h = sessions[i / 2];
      auto a = std::make_unique<Attacker>(ctx, server.port, "127.0." + std::to_string(50 + i % 8) + ".1");
      std::string head;
      if (a->Connected() && a->Tls() &&
          a->Send("GET /api/processeditor/progress/" + h.order + " HTTP/1.1\r\nHost: x\r\nCookie: " + h.cookie +
                  "\r\nexelogid: " + h.logId + "\r\n\r\n") &&
          a->Take(12, &head) == 12 && head == "HTTP/1.1 200")
        ++open;
      streams.push_back(std::move(a));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long with = rss();
    httplib::SSLClient http("127.0.0.1", server.port);
    http.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    http.enable_server_certificate_verification(true);
    const auto t = Clock::now();
    auto probe = http.Get("/api/servicestatus");
    const double probeMs = 1000.0 * Seconds(t);
    std::printf("stream_memory streams_open %d of %zu  rss_before_kb %ld  rss_with_kb %ld  per_stream_kb %.1f"
                "  probe_status %d  probe_ms %.0f\n",
                open, streams.size(), before, with, open ? static_cast<double>(with - before) / open : 0.0,
                probe ? probe->status : 0, probeMs);
    std::fflush(stdout);
  };

  // Seven 16 MB answers from four addresses left unread (or read just above
  // the least rate), while the normal client reads a 60-part order and a
  // 400 KB statement answer.
  long long largeOrder = 0;
  const auto runLarge = [&](const std::string& kind) {
    if (largeOrder == 0) {
      largeOrder = 790001;
      if (!GenerateOrder(server.dbPath, largeOrder, "BENCH-LARGE-60", 60, 3, 7900000))
        return;
    }
    std::atomic<bool> done{false};
    std::atomic<long long> opened{0};
    std::vector<std::thread> attackers;
    int held = 0;
    unreadHeldLongestMs = 0;
    const auto attack = [&](const std::string& what, const std::string& from) {
      attackers.emplace_back(Attack, what, ctx, server.port, server.token, from, std::cref(done), std::ref(opened));
      ++held;
    };
    if (kind == "reserve" || kind == "reserve26") {
      // 26 fresh addresses, one answer each: 2 read 40 MB at 24,000 bytes a
      // second, 24 leave 0.3 MB unread; of one network apart from the
      // reading client's, or each of a network of its own.
      for (int i = 0; i < 26; ++i)
        attack(i < 2 ? "read24k" : "hold300k", kind == "reserve" ? "127.0.60." + std::to_string(10 + i)
                                                                 : "127.0." + std::to_string(60 + i) + ".1");
    } else if (kind == "office") {
      // Behind the reading client's own address: a colleague's 16 MB answer
      // left unread, and another's statement that runs for seconds, each in
      // a session of its own.
      attack("unread", "127.0.0.1");
      attack("longstatement", "127.0.0.1");
    } else if (kind != "alone") {
      // Four other clients, each of a network of its own.
      for (int i = 0; i < 7; ++i)
        attack(kind, "127.0." + std::to_string(40 + i % 4) + ".1");
    }
    std::atomic<long> rssKb{0};
    std::thread watch([&] {
      while (!done) {
        std::ifstream status("/proc/" + std::to_string(server.pid) + "/status");
        for (std::string line; std::getline(status, line);)
          if (line.rfind("VmRSS:", 0) == 0)
            rssKb = std::max(rssKb.load(), std::atol(line.c_str() + 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    if (held > 0)
      std::this_thread::sleep_for(std::chrono::seconds(5));  // the answers are held
    const double cpu = server.CpuSeconds();
    const LargeFigures f = LargeReader(server, largeOrder, seconds);
    const double used = server.CpuSeconds() - cpu;
    done = true;
    for (auto& t : attackers)
      t.join();
    watch.join();
    std::printf("large/%-9s held %d  cycles_per_s %5.2f  order_reads %lld  order_503 %lld  statements %lld"
                "  statement_503 %lld  failed %lld  order_bytes %zu  statement_bytes %zu  slowest_ms %6.0f"
                "  server_cpu_s %5.2f  held_answers_asked %lld  server_rss_max_mb %ld  unread_held_longest_s %.1f"
                "  long_statements %lld\n",
                kind.c_str(), held, f.cyclesPerSecond, f.orderReads, f.order503, f.statements, f.statement503,
                f.failed, f.orderBytes, f.statementBytes, f.slowestMs, used, opened.load(), rssKb.load() / 1024,
                unreadHeldLongestMs.load() / 1000.0, longStatements.load());
    std::fflush(stdout);
  };
  const auto large = [](const std::string& kind) {
    return kind == "unread" || kind == "justabove" || kind == "reserve" || kind == "reserve26" || kind == "office";
  };
  if (std::any_of(kinds.begin(), kinds.end(), large)) {
    runLarge("alone");
    for (const auto& kind : kinds)
      if (large(kind))
        runLarge(kind);
    runLarge("alone");
    SSL_CTX_free(ctx);
    return 0;
  }

  if (kinds.size() == 1 && kinds[0] == "streammemory") {
    runStreamMemory();
    SSL_CTX_free(ctx);
    return 0;
  }
  // 40 addresses x 48 keep-alive connections sending wrong logins of
  // unknown codes at a server whose descriptor limit is 1,024, the
  // addresses in networks of their own or all in one /24 apart from the
  // normal client's; the normal client in a process of its own beside the
  // same alone, and servicestatus asked once a second from another address.
  // QTX_BENCH_CROWD_APART=1: the normal client and the probe ask a second
  // server of their own that no crowd reaches, so that what the crowd costs
  // them is the machine's CPU alone. QTX_BENCH_CROWD_CPUS="first-last": the
  // crowd's threads run on those cores only (the server and the normal
  // client on the others), as clients on other machines would.
  const bool apart = std::getenv("QTX_BENCH_CROWD_APART") && std::atoi(std::getenv("QTX_BENCH_CROWD_APART")) != 0;
  ServerProcess quiet;
  long long quietOrder = orderId;
  if (kinds.size() == 1 && kinds[0] == "crowd" && apart) {
    quiet.descriptorLimit = 1024;
    quiet.ownSession = true;
    if (!quiet.Start("connections-quiet") || (quietOrder = FirstOrderId(quiet.dbPath)) <= 0)
      return 1;
  }
  int crowdFirstCpu = -1, crowdLastCpu = -1;
  if (const char* cpus = std::getenv("QTX_BENCH_CROWD_CPUS"))
    std::sscanf(cpus, "%d-%d", &crowdFirstCpu, &crowdLastCpu);
  if (crowdFirstCpu >= 0 && crowdLastCpu >= crowdFirstCpu) {
    // The server, the quiet one and this thread (whose normal clients
    // inherit it) keep to the other cores.
    cpu_set_t others;
    CPU_ZERO(&others);
    for (int c = 0; c < CPU_SETSIZE && c < static_cast<int>(std::thread::hardware_concurrency()); ++c)
      if (c < crowdFirstCpu || c > crowdLastCpu)
        CPU_SET(c, &others);
    ::sched_setaffinity(0, sizeof others, &others);
    // Each of a server's threads is a task of its own.
    for (const pid_t p : {server.pid, quiet.pid})
      if (p > 0)
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(p) + "/task"))
          ::sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof others, &others);
  }
  const ServerProcess& target = apart ? quiet : server;
  const long long targetOrder = apart ? quietOrder : orderId;
  const auto runCrowd = [&](const std::string& layout) {
    const int addresses = layout == "alone" ? 0 : 40;
    std::atomic<bool> done{false};
    std::atomic<long long> opened{0};
    std::vector<std::thread> attackers;
    crowdAnswers = 0;
    for (int a = 0; a < addresses; ++a) {
      const std::string from = layout == "networks" ? "127.0." + std::to_string(10 + a) + ".1"
                                                    : "127.0.9." + std::to_string(10 + a);
      for (int i = 0; i < 48; ++i)
        attackers.emplace_back([&, from] {
          LowestPriority();  // they stand for clients on other machines
          if (crowdFirstCpu >= 0 && crowdLastCpu >= crowdFirstCpu) {
            cpu_set_t mine;
            CPU_ZERO(&mine);
            for (int c = crowdFirstCpu; c <= crowdLastCpu && c < CPU_SETSIZE; ++c)
              CPU_SET(c, &mine);
            ::sched_setaffinity(0, sizeof mine, &mine);
          }
          Attack("wronglogin", ctx, server.port, server.token, from, done, opened);
        });
    }
    if (addresses > 0)
      std::this_thread::sleep_for(std::chrono::seconds(5));  // the connections are up
    // servicestatus asked once a second, in a process of its own too.
    Probe p;
    std::thread probe([&] { p = ProbeApart(target.port, seconds); });
    // Threads ready to run elsewhere on the machine (other processes than
    // the bench and its servers; the normal client and the probe, one
    // thread each, are counted), sampled twice a second: the machine's own
    // load, which the load average mixes with the crowd's 1,920 threads.
    std::atomic<long long> busySamples{0}, busyThreads{0};
    std::thread busy([&] {
      const pid_t self = ::getpid();
      while (!done) {
        long long running = 0;
        std::error_code ec;
        for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
          const pid_t p = std::atoi(proc.path().filename().c_str());
          if (p <= 0 || p == self || p == server.pid || p == quiet.pid)
            continue;
          std::error_code tec;
          for (const auto& task : std::filesystem::directory_iterator(proc.path() / "task", tec)) {
            // Read with plain calls: a thread that ends meanwhile is an
            // error of the read, not an exception.
            const int fd = ::open((task.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
              continue;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            ::close(fd);
            const std::string text(buf, static_cast<size_t>(std::max<ssize_t>(0, n)));
            const auto close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R')
              ++running;
          }
        }
        busyThreads += running;
        ++busySamples;
        for (int i = 0; i < 10 && !done; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    const long long heldAtStart = crowdOpen, answersBefore = crowdAnswers, openedBefore = opened;
    const double cpu = server.CpuSeconds();
    const auto start = Clock::now();
    const Figures f = NormalClientApart(target, targetOrder, seconds);
    const double wall = Seconds(start);
    const double used = server.CpuSeconds() - cpu;
    const long long answers = crowdAnswers - answersBefore, connections = opened - openedBefore;
    const long long heldAtEnd = crowdOpen;
    done = true;
    probe.join();
    busy.join();
    for (auto& t : attackers)
      t.join();
    std::printf("crowd/%-8s %d x 48 cycles_per_s %6.1f  503 %lld  failed %lld  slowest_ms %6.0f"
                "  servicestatus %d of %d  server_cpu_s %5.2f  crowd_held %lld-%lld  crowd_answers_per_s %7.1f"
                "  crowd_connections_per_s %7.1f  probe_ms connect %.1f handshake %.1f (most %.0f) answer %.1f"
                "  others_running %.1f%s\n",
                layout.c_str(), addresses, f.cyclesPerSecond, f.refused, f.failed, f.slowestMs, p.answered, p.asked,
                used, heldAtStart, heldAtEnd, static_cast<double>(answers) / wall,
                static_cast<double>(connections) / wall, p.connectMs, p.handshakeMs, p.handshakeMostMs, p.answerMs, static_cast<double>(busyThreads) / static_cast<double>(std::max(1LL, busySamples.load())),
                apart ? "  (client and probe on a server apart)" : "");
    std::fflush(stdout);
  };
  if (kinds.size() == 1 && kinds[0] == "crowd") {
    for (const char* layout : {"alone", "networks", "network", "alone"})
      runCrowd(layout);
    SSL_CTX_free(ctx);
    return 0;
  }
  if (kinds.size() == 1 && kinds[0] == "paused") {
    PausedReaders(ctx, server);
    SSL_CTX_free(ctx);
    return 0;
  }
  if (kinds.size() == 1 && kinds[0] == "steadyreader") {
    SteadyReader(ctx, server);
    SSL_CTX_free(ctx);
    return 0;
  }
  run("alone", 0, 0);
  for (const auto& kind : kinds) {
    if (kind == "streams") {
      runStreams();
      continue;
    }
    if (kind == "slowread") {
      run(kind, 1, 16);
      run(kind, 4, 16);
      continue;
    }
    for (const int addresses : {2, 8})
      run(kind, addresses, 48);
  }
  // One address reconnecting in a loop: its connections past the bound are
  // closed at once, and it opens the next at once (one connection past the
  // bound, then sixteen).
  run("reconnect", 1, 49);
  run("reconnect", 1, 64);
  run("alone", 0, 0);
  SSL_CTX_free(ctx);
  return 0;
}
