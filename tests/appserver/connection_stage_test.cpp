// The stand-in's connection stage: connections that are slow, idle or many
// hold no worker; a worker takes only a request that arrived whole; the
// per-address bound, the total time of a connection, the listen queue and a
// start with clients already waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/ssl.h>

#include "guarded_server.h"
#include "request_limits.h"
#include "stage_book.h"
#include "stage_connection.h"
#include "stage_gate.h"
#include "stage_stream.h"
#include "server.h"
#include "support/raw_socket.h"
#include "support/timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using appserver::AppServer;
using appserver::AppServerOptions;
using appserver::GuardedServer;

long long ElapsedMs(Clock::time_point since)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// How long a test waits for what is sure to come (a request it sent to
// reach its handler, a connection to be made or closed) when a fault would
// keep it from coming at all: not a bound the server is held to, only long
// enough for any busy machine.
constexpr long long kArrivalMs = 20000;

// A client connection from a loopback address (127.0.0.x), plain or TLS
// without checking the certificate: these clients are the slow ones.
class Peer {
 public:
  Peer(int port, const std::string& from, bool blocking = true)
      : fd_(ConnectFromLoopback(port, from, blocking, connected_))
  {
  }
  ~Peer()
  {
    if (ssl_)
      SSL_free(ssl_);
    if (ctx_)
      SSL_CTX_free(ctx_);
    ::close(fd_);
  }

  bool Connected() const { return connected_; }

  // A non-blocking connect: true once it is established (within `ms`).
  bool EstablishedWithin(int ms)
  {
    pollfd p{fd_, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    return ::poll(&p, 1, ms) > 0 && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }

  void Blocking() { ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK); }

  bool Tls()
  {
    ctx_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    return SSL_connect(ssl_) == 1;
  }

  bool Send(const std::string& data) { return SendOnce(fd_, ssl_, data); }

  // Reads until a whole answer with a Content-Length is there; its status
  // line and body, empty when the connection ended first.
  std::string Answer()
  {
    char buf[4096];
    for (;;) {
      const auto head = pending_.find("\r\n\r\n");
      if (head != std::string::npos) {
        // The length is read in place: a copy of what follows it on every
        // read made taking a 16 MB answer quadratic (gigabytes of copying,
        // longer than the keep-alive time on a busy machine).
        const auto at = pending_.find("Content-Length: ");
        const size_t length =
            at == std::string::npos || at > head ? 0 : std::strtoul(pending_.c_str() + at + 16, nullptr, 10);
        if (pending_.size() >= head + 4 + length) {
          std::string answer = pending_.substr(0, head + 4 + length);
          pending_.erase(0, head + 4 + length);
          return answer;
        }
      }
      const int n = ReadSome(fd_, ssl_, buf, sizeof buf);
      if (n <= 0)
        return std::string();
      pending_.append(buf, static_cast<size_t>(n));
    }
  }

  // Reads until at least `bytes` are kept for Answer(); false when the
  // connection ended first.
  bool Receive(size_t bytes)
  {
    char buf[4096];
    while (pending_.size() < bytes) {
      const int n = ReadSome(fd_, ssl_, buf, sizeof buf);
      if (n <= 0)
        return false;
      pending_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Keeps what the system buffers for this client small: a large answer
  // waits at the server.
  void SmallReceiveBuffer()
  {
    const int size = 64 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // Waits up to `seconds` for each read and write, not 5 s: for a client
  // whose answer is sure to come and whose test does not time it.
  void Patient(int seconds)
  {
    timeval tv{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }

  // What was received and not taken by Answer() yet.
  const std::string& Received() const { return pending_; }

  // Ends the sending side with a bare FIN (no TLS close_notify).
  void Fin() { ::shutdown(fd_, SHUT_WR); }

  // True when the server closes the connection within `ms`; bytes that
  // arrive first are kept for Answer().
  bool ClosedWithin(long long ms) { return ::ClosedWithin(fd_, ssl_, ms, &pending_); }

 private:
  bool connected_ = false;  // set by fd_'s initializer
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;
};

unsigned long long BodySum(const std::string& body)
{
  unsigned long long sum = 0;
  for (size_t i = 0; i < body.size(); ++i)
    sum = sum * 31 + static_cast<unsigned char>(body[i]) + i % 7;
  return sum;
}

int StatusOf(const std::string& answer)
{
  int status = 0;
  return std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status) == 1 ? status : 0;
}

// A stand-in without a site database of interest: only the connection
// handling counts here.
class ConnectionStage : public ::testing::Test {
 protected:
  void TearDown() override
  {
    server_.reset();
    if (!dir_.empty())
      std::filesystem::remove_all(dir_);
  }

  AppServerOptions Options(bool tls)
  {
    dir_ = std::filesystem::temp_directory_path() / ("hv-stage-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    AppServerOptions options;
    options.dbPath = (dir_ / "site.db").string();
    options.port = 0;
    options.plainHttp = !tls;
    if (tls) {
      options.certFile = QTX_TEST_CERT_DIR "/server.pem";
      options.keyFile = QTX_TEST_CERT_DIR "/server.key";
    }
    return options;
  }

  void Start(const AppServerOptions& options)
  {
    server_ = std::make_unique<AppServer>(options);
    server_->Start();
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppServer> server_;
};

// Two workers, and from another address connections of every kind that
// once held a worker each: plain TCP that never starts TLS, a trickled
// ClientHello, a slow head, a slow body, an idle and an active keep-alive.
// A normal client is answered every time, never 503.
TEST_F(ConnectionStage, SlowAndIdleConnectionsHoldNoWorker)
{
  AppServerOptions options = Options(true);
  options.httpWorkers = 2;
  Start(options);
  const int port = server_->Port();
  const std::string get = "GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n\r\n";
  const struct {
    const char* kind;
    std::function<bool(Peer&)> open;  // false: the connection could not be set up
    std::string step;                 // sent while it is held
  } kinds[] = {
      {"plain TCP", [](Peer&) { return true; }, ""},
      {"a trickled ClientHello", [](Peer& p) { return p.Send(std::string("\x16\x03\x01\x02\x00", 5)); },
       std::string(1, '\x01')},
      {"a slow head", [](Peer& p) { return p.Tls() && p.Send("GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n"); },
       "X-Slow: 1\r\n"},
      {"a slow body",
       [](Peer& p) {
         return p.Tls() && p.Send("POST /api/setting/initialize HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n{");
       },
       " "},
      {"an idle keep-alive", [&](Peer& p) { return p.Tls() && p.Send(get) && StatusOf(p.Answer()) == 200; }, ""},
      {"an active keep-alive", [&](Peer& p) { return p.Tls() && p.Send(get) && StatusOf(p.Answer()) == 200; }, get},
  };
  std::atomic<bool> done{false};
  std::atomic<int> up{0};
  std::vector<std::thread> slow;
  for (const auto& kind : kinds)
    for (int i = 0; i < 3; ++i)
      slow.emplace_back([&, name = kind.kind, open = kind.open, step = kind.step] {
        // The keep-alive ones need an answer first: while the others take
        // both workers it may be a 503, and they try again.
        std::unique_ptr<Peer> peer;
        for (int attempt = 0; attempt < 50 && !peer; ++attempt) {
          auto candidate = std::make_unique<Peer>(port, "127.0.0.2");
          if (candidate->Connected() && open(*candidate))
            peer = std::move(candidate);
          else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!peer) {
          ADD_FAILURE() << name << " could not be set up";
          return;
        }
        Peer& p = *peer;
        ++up;
        // A trickle every 300 ms, a keep-alive request every 1.5 s.
        const int every = step == get ? 5 : 1;
        const auto start = Clock::now();
        for (int turn = 1; !done && ElapsedMs(start) < 8000 && !p.ClosedWithin(300); ++turn)
          if (!step.empty() && turn % every == 0 &&
              (!p.Send(step) || (step == get && StatusOf(p.Answer()) != 200)))
            return;
      });
  const auto upBy = Clock::now() + std::chrono::seconds(10);
  while (up < 18 && Clock::now() < upBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(up.load(), 18);

  httplib::Client client(server_->BaseUrl());
  client.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  client.enable_server_certificate_verification(true);
  client.set_keep_alive(false);  // a new connection for every request
  client.set_read_timeout(10);
  for (int i = 0; i < 10; ++i) {
    auto res = client.Get("/api/servicestatus");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200) << i << " " << res->body;
  }
  done = true;
  for (auto& t : slow)
    t.join();
}

// One address past its bound: the next connection is closed by the server at
// once, while the ones it holds stay open and another address is not
// affected; once one of them ends, the address gets a connection again.
TEST_F(ConnectionStage, AConnectionPastTheAddressBoundIsClosedAtOnce)
{
  AppServerOptions options = Options(false);
  options.connectionsPerPeer = 3;
  options.headSeconds = 20;
  options.requestSeconds = 20;
  Start(options);
  const int port = server_->Port();
  const std::string partial = "GET /api/servicestatus HTTP/1.1\r\n";
  std::vector<std::unique_ptr<Peer>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Peer>(port, "127.0.0.3"));
    ASSERT_TRUE(held.back()->Connected() && held.back()->Send(partial));
  }
  // The server has taken the three before the fourth comes.
  EXPECT_FALSE(held.back()->ClosedWithin(300));

  // Closed at its accept; one kept would wait for its head for 20 s (the
  // wait is half of that, for a loop a busy machine wakes late).
  Peer fourth(port, "127.0.0.3");
  ASSERT_TRUE(fourth.Connected());
  fourth.Send(partial);  // may meet the close already
  EXPECT_TRUE(fourth.ClosedWithin(options.headSeconds * 1000LL / 2));
  Peer other(port, "127.0.0.4");
  ASSERT_TRUE(other.Connected() && other.Send(partial));
  EXPECT_FALSE(other.ClosedWithin(500));
  for (auto& peer : held)
    EXPECT_FALSE(peer->ClosedWithin(0));

  held.front().reset();  // one ends: its place is free again
  const auto deadline = Clock::now() + std::chrono::milliseconds(BusySlackMs(2000));
  bool taken = false;
  while (!taken && Clock::now() < deadline) {
    Peer again(port, "127.0.0.3");
    taken = again.Connected() && again.Send(partial) && !again.ClosedWithin(500);
  }
  EXPECT_TRUE(taken);
}

// An active keep-alive connection is closed after the connection time, its
// answers whole until then.
TEST_F(ConnectionStage, AConnectionEndsAfterItsTimeWhateverItDoes)
{
  AppServerOptions options = Options(false);
  options.connectionSeconds = 2;
  Start(options);
  Peer p(server_->Port(), "127.0.0.5");
  ASSERT_TRUE(p.Connected());
  const std::string get = "GET /api/servicestatus HTTP/1.1\r\nHost: x\r\n\r\n";
  const auto start = Clock::now();
  int answered = 0;
  bool closed = false;
  while (!closed && ElapsedMs(start) < 2000 + BusySlackMs(2000)) {
    const std::string answer = p.Send(get) ? p.Answer() : std::string();
    if (answer.empty()) {
      closed = true;
      break;
    }
    EXPECT_EQ(StatusOf(answer), 200);
    ++answered;
    closed = p.ClosedWithin(200);
  }
  const long long ms = ElapsedMs(start);
  EXPECT_TRUE(closed) << "still open after " << ms << " ms";
  EXPECT_GE(answered, 3);
  EXPECT_GE(ms, 2000);
  EXPECT_LE(ms, 2000 + BusySlackMs(2000));
}

// An answer of 16 MB, its bytes telling where they stand.
const std::string& BigAnswer()
{
  static const std::string big = [] {
    std::string text(16 * 1000 * 1000, ' ');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
  }();
  return big;
}

// The connection stage's server alone, with a route that answers at once, one
// of 16 MB, one that takes 1.3 s, one that waits until released and one that
// tells the body's length.
// A stream's feed that gives a numbered line of `kib` KiB each time the
// client took what it was sent, `chunks` times, then ends; the feeds alive.
class HoseFeed : public appserver::stage::StreamFeed {
 public:
  HoseFeed(int chunks, int kib) : chunks_(chunks), kib_(kib) { ++alive; }
  ~HoseFeed() override { --alive; }
  void Attach(std::function<void()>) override {}
  Next Take(std::chrono::steady_clock::time_point, size_t unsent, std::string& out) override
  {
    if (unsent > 0)
      return Next::More;
    out += Chunk(given_++, kib_);
    return given_ >= chunks_ ? Next::Last : Next::More;
  }
  static std::string Chunk(int n, int kib)
  {
    std::string line = std::to_string(n) + ":";
    line.resize(static_cast<size_t>(kib) * 1024 - 1, 'x');
    return line + "\n";
  }
  static inline std::atomic<int> alive{0};

 private:
  const int chunks_;
  const int kib_;
  int given_ = 0;
};

class Stage {
 public:
  Stage(int workers, bool tls = false, int connectionSeconds = 300, const char* host = "127.0.0.1")
      : server_(appserver::RequestLimits{}, tls ? QTX_TEST_CERT_DIR "/server.pem" : "",
                tls ? QTX_TEST_CERT_DIR "/server.key" : "", workers, 1000, connectionSeconds)
  {
    server_.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    server_.Get(R"(/stream/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      GuardedServer::AnswerByStream(res, "text/plain",
                                    std::make_shared<HoseFeed>(std::stoi(req.matches[1]), std::stoi(req.matches[2])));
    });
    // A stream its worker writes as it makes it (as the order read is):
    // `n` pieces of `kib` KiB.
    server_.Get(R"(/pieces/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int pieces = std::stoi(req.matches[1]);
      auto piece = std::make_shared<std::string>(static_cast<size_t>(std::stoi(req.matches[2])) * 1024, 'p');
      auto given = std::make_shared<int>(0);
      res.set_chunked_content_provider("text/plain", [pieces, piece, given](size_t, httplib::DataSink& sink) {
        if (*given >= pieces) {
          sink.done();
          return true;
        }
        ++*given;
        return sink.write(piece->data(), piece->size());
      });
    });
    server_.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      ++bigBuilt_;
      res.set_content(BigAnswer(), "application/octet-stream");
    });
    // The first N bytes of the 16 MB answer.
    server_.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(BigAnswer().substr(0, std::stoul(req.matches[1])), "application/octet-stream");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      const int now = ++slowNow_;
      for (int most = slowMost_; now > most && !slowMost_.compare_exchange_weak(most, now);)
        ;
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      --slowNow_;
      res.set_content("slow", "text/plain");
    });
    // Waits until released, then answers as `then` says: "big" the 16 MB
    // answer, "refuse" a 429 with Retry-After, else a short text.
    server_.Get("/hold", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++holding_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      const std::string then = req.get_param_value("then");
      if (then == "big") {
        res.set_content(BigAnswer(), "application/octet-stream");
      } else if (then == "refuse") {
        res.status = 429;
        res.set_header("Retry-After", "3");
        res.set_content("come again", "text/plain");
      } else {
        res.set_content("held", "text/plain");
      }
    });
    // 200 KB: a small answer, written by the library itself.
    server_.Get("/mid", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(200 * 1000, 'm'), "application/octet-stream");
    });
    // 300 KB (more than a small answer) after up to 30 ms.
    server_.Get("/quick", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 31));
      res.set_content(std::string(300 * 1000, 'q'), "application/octet-stream");
    });
    server_.Get("/refuse", [](const httplib::Request&, httplib::Response& res) {
      res.status = 429;
      res.set_header("Retry-After", "3");
      res.set_content("come again", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    // The body as the handler got it: its length, the room it sits in and a
    // sum of its bytes by position.
    server_.Post("/body", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()) + " " + std::to_string(req.body.capacity()) + " " +
                          std::to_string(BodySum(req.body)),
                      "text/plain");
    });
    server_.set_keep_alive_timeout(2);
    server_.set_keep_alive_max_count(100);
    port_ = server_.Listen(host, 0);
  }
  ~Stage()
  {
    Release();
    server_.BeginStop();
    server_.Stop();
  }

  int Port() const { return port_; }
  void Start() { server_.Start(); }
  void Stop()
  {
    server_.BeginStop();
    server_.Stop();
  }
  void SetAnswerRules(const appserver::stage::AnswerRules& rules) { server_.SetAnswerRules(rules); }
  void SetLargeBodies(std::function<bool(unsigned long long)> mayCome) { server_.SetLargeBodies(std::move(mayCome)); }
  void SetLargeAnswers(std::function<bool(const std::string&, const std::string&)> mayBeLarge)
  {
    server_.SetLargeAnswers(std::move(mayBeLarge));
  }
  // The worker of a request for `path` lingers this long after its answer
  // went out (in the library's logger, as the stand-in logs), before it is
  // done with the request.
  void LingerAfter(const std::string& path, int ms)
  {
    server_.set_logger([path, ms](const httplib::Request& req, const httplib::Response&) {
      if (req.path == path)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
  }
  // How many times the 16 MB answer was built.
  int BigBuilt() const { return bigBuilt_; }
  // The most requests for the 1.3 s answer served at once since the last
  // call.
  int SlowMostAtOnce() { return slowMost_.exchange(0); }
  // Only the 16 MB answer counts as one that may be large.
  void OnlyBigIsLarge()
  {
    server_.SetLargeAnswers([](const std::string&, const std::string& path) { return path == "/big"; });
  }
  bool Holding(int count, long long ms)
  {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return holding_ >= count; });
  }
  void Release()
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  GuardedServer server_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0;
  bool released_ = false;
  std::atomic<int> bigBuilt_{0};
  std::atomic<int> slowNow_{0}, slowMost_{0};
};

// Clients that connected and sent their requests before the server started
// wait in the listen queue (a backlog of 5 would have dropped most of them)
// and are all served at the start, none refused as busy: a worker counts as
// free from the start, not only once its thread waits.
TEST(ConnectionStageAlone, ClientsWaitingAtTheStartAreAllServed)
{
  constexpr int kClients = 64;
  Stage stage(kClients);
  ASSERT_GT(stage.Port(), 0);
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kClients; ++i)
    peers.push_back(std::make_unique<Peer>(stage.Port(), "127.0.0.6", false));
  const auto deadline = Clock::now() + std::chrono::milliseconds(kArrivalMs);
  int established = 0;
  for (auto& p : peers) {
    established += p->EstablishedWithin(std::max<long long>(0, -ElapsedMs(deadline))) ? 1 : 0;
    p->Blocking();
    p->Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  ASSERT_EQ(established, kClients);  // else the rest would wait for connections the system dropped
  stage.Start();
  std::map<int, int> statuses;
  for (auto& p : peers)
    ++statuses[StatusOf(p->Answer())];
  EXPECT_EQ(statuses[200], kClients) << "503: " << statuses[503] << ", none: " << statuses[0];
}

// A request goes to a worker only once it arrived whole, and a request that
// finds every worker busy with a request is answered 503 after its moment of
// grace and the hold of a refusal, not when a worker is free.
TEST(ConnectionStageAlone, EveryWorkerBusyWithARequestIsA503WithoutWaitingForAWorker)
{
  Stage stage(2);
  stage.Start();
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i)
    holders.emplace_back([&] {
      Peer p(stage.Port(), "127.0.0.7");
      ASSERT_TRUE(p.Connected() && p.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
      EXPECT_EQ(StatusOf(p.Answer()), 200);
    });
  ASSERT_TRUE(stage.Holding(2, 5000));
  Peer busy(stage.Port(), "127.0.0.8");
  ASSERT_TRUE(busy.Connected());
  const auto start = Clock::now();
  ASSERT_TRUE(busy.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string answer = busy.Answer();
  EXPECT_EQ(StatusOf(answer), 503) << answer;
  EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos) << answer;
  const long long due = std::chrono::milliseconds(appserver::stage::kRefusalHold).count() + 250;
  EXPECT_GE(ElapsedMs(start), due - EarlySlackMs(due));
  EXPECT_LE(ElapsedMs(start), due + BusySlackMs(0));
  stage.Release();
  for (auto& t : holders)
    t.join();
  Peer after(stage.Port(), "127.0.0.8");
  ASSERT_TRUE(after.Connected() && after.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(StatusOf(after.Answer()), 200);
}

// A refusal that says when to come again (429 with Retry-After: 3) is
// written after the stage held it for a second, not before; meanwhile it
// holds no worker (the one worker serves another client at once), and the
// connection goes on after it as the answer says.
TEST(ConnectionStageAlone, ARefusalIsWrittenAfterItsHoldWhileTheWorkerServesOthers)
{
  Stage stage(1, true);
  stage.Start();
  const long long hold = std::chrono::milliseconds(appserver::stage::kRefusalHold).count();
  std::vector<std::unique_ptr<Peer>> refused;
  std::vector<Clock::time_point> sent;
  for (int i = 0; i < 4; ++i) {
    refused.push_back(std::make_unique<Peer>(stage.Port(), "127.0.0.30"));
    ASSERT_TRUE(refused.back()->Connected() && refused.back()->Tls());
    sent.push_back(Clock::now());
    ASSERT_TRUE(refused.back()->Send("GET /refuse HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  Peer other(stage.Port(), "127.0.0.31");
  ASSERT_TRUE(other.Connected() && other.Tls() && other.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string ping = other.Answer();
  EXPECT_EQ(StatusOf(ping), 200) << ping;
  for (size_t i = 0; i < refused.size(); ++i) {
    const std::string answer = refused[i]->Answer();
    const long long ms = ElapsedMs(sent[i]);
    EXPECT_EQ(StatusOf(answer), 429) << answer;
    EXPECT_GE(ms, hold - EarlySlackMs(hold)) << i;
    EXPECT_LE(ms, hold + BusySlackMs(hold)) << i;
  }
  ASSERT_TRUE(refused[0]->Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(StatusOf(refused[0]->Answer()), 200);
}

// A stop while refusals are held ends their connections at once, without
// waiting for their time to write them.
TEST(ConnectionStageAlone, AStopDuringHeldRefusalsEndsThemAtOnce)
{
  Stage stage(1);
  stage.Start();
  std::vector<std::unique_ptr<Peer>> refused;
  for (int i = 0; i < 16; ++i) {
    refused.push_back(std::make_unique<Peer>(stage.Port(), "127.0.0.32"));
    ASSERT_TRUE(refused.back()->Connected() && refused.back()->Send("GET /refuse HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  // Time for the worker to refuse each (a refusal written at once would be
  // read below).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopped = Clock::now();
  stage.Stop();
  const long long stopMs = ElapsedMs(stopped);
  for (auto& p : refused)
    EXPECT_EQ(p->Answer(), "");
  std::printf("stop with 16 held refusals: %lld ms\n", stopMs);
  EXPECT_LT(stopMs, std::chrono::milliseconds(appserver::stage::kRefusalHold).count() + BusySlackMs(0));
}

// A client that waits for "100 Continue" before its body gets it from the
// stage, once, and then its answer; a pipelined second request follows.
TEST(ConnectionStageAlone, ABodyAfterContinueAndPipelinedRequestsAreServed)
{
  Stage stage(2, true);
  stage.Start();
  Peer p(stage.Port(), "127.0.0.9");
  ASSERT_TRUE(p.Connected() && p.Tls());
  ASSERT_TRUE(p.Send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  const std::string interim = p.Answer();
  EXPECT_EQ(StatusOf(interim), 100) << interim;
  ASSERT_TRUE(p.Send("hello" + std::string("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n")));
  const std::string echo = p.Answer();
  EXPECT_EQ(StatusOf(echo), 200) << echo;
  EXPECT_EQ(echo.substr(echo.size() - 1), "5") << echo;
  const std::string ping = p.Answer();
  EXPECT_EQ(StatusOf(ping), 200) << ping;
  EXPECT_EQ(ping.substr(ping.size() - 4), "pong") << ping;
}

// A body of declared length reaches the handler whole and in order however
// it arrives (with its head in one piece, in pieces of odd sizes, after a
// 100 Continue), sitting in the room the stage read it into (no second
// copy grown as it came), and the pipelined request after it is served.
TEST(ConnectionStageAlone, ABodyReachesTheHandlerAsTheStageReadIt)
{
  Stage stage(2, true);
  stage.Start();
  const struct {
    size_t size;
    size_t piece;  // 0: the head, the body and the next request in one send
    bool expect;
  } cases[] = {{5, 0, false}, {40000, 0, false}, {300000, 0, false}, {300000, 7777, false}, {1100000, 65536, true}};
  for (const auto& c : cases) {
    std::string body(c.size, ' ');
    for (size_t i = 0; i < body.size(); ++i)
      body[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    const std::string head = "POST /body HTTP/1.1\r\nHost: x\r\n" +
                             std::string(c.expect ? "Expect: 100-continue\r\n" : "") +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::string next = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
    Peer p(stage.Port(), "127.0.0.9");
    ASSERT_TRUE(p.Connected() && p.Tls());
    if (c.piece == 0) {
      ASSERT_TRUE(p.Send(head + body + next));
    } else {
      ASSERT_TRUE(p.Send(head));
      if (c.expect) {
        ASSERT_EQ(StatusOf(p.Answer()), 100);
      }
      const std::string rest = body + next;
      for (size_t at = 0; at < rest.size(); at += c.piece)
        ASSERT_TRUE(p.Send(rest.substr(at, c.piece)));
    }
    const std::string answer = p.Answer();
    ASSERT_EQ(StatusOf(answer), 200) << c.size << ": " << answer;
    const std::string got = answer.substr(answer.find("\r\n\r\n") + 4);
    unsigned long long size = 0, room = 0, sum = 0;
    ASSERT_EQ(std::sscanf(got.c_str(), "%llu %llu %llu", &size, &room, &sum), 3) << got;
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(sum, BodySum(body)) << c.size;
    if (c.size > 16 * 1024) {
      EXPECT_EQ(room, c.size) << "a body of " << c.size << " bytes was copied into room grown as it came";
    }
    const std::string ping = p.Answer();
    EXPECT_EQ(StatusOf(ping), 200) << c.size << ": " << ping;
  }
}

// A client that takes a large answer slowly, pausing past the connection's
// time, gets it whole and the connection ends after it; while it pauses it
// holds no worker: the one worker serves another client.
TEST(ConnectionStageAlone, ALargeAnswerReachesASlowReaderWholeAndHoldsNoWorker)
{
  Stage stage(1, true, 2);
  stage.Start();
  Peer reader(stage.Port(), "127.0.0.10");
  ASSERT_TRUE(reader.Connected() && reader.Tls());
  reader.SmallReceiveBuffer();
  const auto start = Clock::now();
  ASSERT_TRUE(reader.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(reader.Receive(64 * 1024));
  // The worker is free once it has handed the rest of the answer to the
  // stage: on a busy machine that may take a moment, so another client asks
  // again after a 503 until the reader's pause is nearly over.
  int status = 0;
  while (status != 200 && Clock::now() < start + std::chrono::milliseconds(2000)) {
    Peer other(stage.Port(), "127.0.0.11");
    ASSERT_TRUE(other.Connected() && other.Tls() && other.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    status = StatusOf(other.Answer());
    if (status != 200)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, 200);
  std::this_thread::sleep_until(start + std::chrono::milliseconds(2500));
  const std::string answer = reader.Answer();
  ASSERT_EQ(StatusOf(answer), 200) << answer.substr(0, 200);
  EXPECT_TRUE(answer.compare(answer.find("\r\n\r\n") + 4, std::string::npos, BigAnswer()) == 0);
  EXPECT_TRUE(reader.ClosedWithin(BusySlackMs(1000)));
}

// Answers held for slow readers are bounded per address: two of 16 MB wait
// for one address's readers, its third is refused 503 before any of it is
// sent (and its connection ends), while an address of another network gets
// its answer.
TEST(ConnectionStageAlone, AnswersHeldForSlowReadersAreBoundedPerAddress)
{
  Stage stage(4);
  stage.Start();
  std::vector<std::unique_ptr<Peer>> readers;
  const auto statusOf = [&](const std::string& from) {
    readers.push_back(std::make_unique<Peer>(stage.Port(), from));
    Peer& p = *readers.back();
    p.SmallReceiveBuffer();
    if (!p.Connected() || !p.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n") || !p.Receive(12))
      return 0;
    return StatusOf(p.Received());
  };
  EXPECT_EQ(statusOf("127.0.0.18"), 200);
  EXPECT_EQ(statusOf("127.0.0.18"), 200);
  EXPECT_EQ(statusOf("127.0.0.18"), 503);
  EXPECT_TRUE(readers.back()->ClosedWithin(BusySlackMs(1000)));
  EXPECT_EQ(statusOf("127.0.1.19"), 200);
}

// Once an address's slow readers hold its share of answer bytes, and one
// large answer was refused to it, its next requests that may build a large
// answer are refused 503 by the stage before any worker builds them; its
// small requests go on, and an address of another network gets its large
// answer.
TEST(ConnectionStageAlone, AnAddressWithoutRoomGetsNoLargeAnswerBuilt)
{
  Stage stage(4);
  stage.OnlyBigIsLarge();
  stage.Start();
  std::vector<std::unique_ptr<Peer>> readers;
  const auto answerTo = [&](const std::string& from, const std::string& path) {
    readers.push_back(std::make_unique<Peer>(stage.Port(), from));
    Peer& p = *readers.back();
    p.SmallReceiveBuffer();
    if (!p.Connected() || !p.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n") || !p.Receive(12))
      return 0;
    return StatusOf(p.Received());
  };
  // Two slow readers hold the address's share; the third answer was built
  // before the stage knew it would not fit.
  EXPECT_EQ(answerTo("127.0.0.20", "/big"), 200);
  EXPECT_EQ(answerTo("127.0.0.20", "/big"), 200);
  EXPECT_EQ(answerTo("127.0.0.20", "/big"), 503);
  EXPECT_EQ(stage.BigBuilt(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answerTo("127.0.0.20", "/big"), 503);
    EXPECT_TRUE(readers.back()->ClosedWithin(BusySlackMs(1000)));
    EXPECT_NE(readers.back()->Received().find("Retry-After:"), std::string::npos);
  }
  EXPECT_EQ(stage.BigBuilt(), 3);
  EXPECT_EQ(answerTo("127.0.0.20", "/ping"), 200);
  EXPECT_EQ(answerTo("127.0.1.21", "/big"), 200);
  EXPECT_EQ(stage.BigBuilt(), 4);
}

// A client of `from` that asked for the 16 MB answer and took nothing past
// its first bytes: its address holds answer bytes in the stage.
std::unique_ptr<Peer> SlowReader(int port, const std::string& from)
{
  auto reader = std::make_unique<Peer>(port, from);
  reader->SmallReceiveBuffer();
  reader->Patient(kArrivalMs / 1000);
  if (!reader->Connected() || !reader->Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n") || !reader->Receive(12))
    return nullptr;
  return reader;
}

// While an address holds answer bytes in the stage, its requests that may
// build a large answer are built one at a time (the next waits in the stage,
// holding no worker); an address that holds nothing has two built at once.
TEST(ConnectionStageAlone, AnAddressHoldingAnswerBytesHasOneLargeAnswerBuiltAtATime)
{
  Stage stage(4);
  stage.SetLargeAnswers([](const std::string&, const std::string& path) { return path == "/big" || path == "/slow"; });
  stage.Start();
  // Two requests of an address at once: how many were built at once.
  const auto twoSlow = [&](const std::string& from) {
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i)
      clients.emplace_back([&, from] {
        Peer p(stage.Port(), from);
        EXPECT_TRUE(p.Connected() && p.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n") && StatusOf(p.Answer()) == 200);
      });
    for (auto& t : clients)
      t.join();
    return stage.SlowMostAtOnce();
  };
  EXPECT_EQ(twoSlow("127.0.0.33"), 2);
  const auto reader = SlowReader(stage.Port(), "127.0.0.34");
  ASSERT_TRUE(reader);
  EXPECT_EQ(twoSlow("127.0.0.34"), 1);
}

// A request that waits for its address's turn is built as soon as the one
// that holds the turn is done, whatever became of that one: answered, its
// client gone before the answer, its answer handed to the stage for a slow
// reader, or a refusal the stage holds.
TEST(ConnectionStageAlone, ARequestWaitingForItsAddresssTurnIsBuiltOnceTheTurnIsDone)
{
  const struct {
    const char* how;
    const char* then;
    bool clientGoes;
  } endings[] = {
      {"answered", "", false},
      {"its client gone", "", true},
      {"handed to a slow reader", "big", false},
      {"refused and held", "refuse", false},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.how);
    Stage stage(4);
    appserver::stage::AnswerRules rules;
    rules.perPeer = rules.perNetwork = 64 * 1024 * 1024;  // room for the holder's answer too
    rules.budget = 160 * 1024 * 1024;
    // Long enough that a busy machine's delays stay far within it: a
    // request not built once the turn is done would wait all of it.
    rules.turnWait = std::chrono::seconds(30);
    stage.SetAnswerRules(rules);
    stage.SetLargeAnswers([](const std::string&, const std::string& path) { return path == "/big" || path == "/hold"; });
    stage.Start();
    const std::string from = "127.0.0.35";
    const auto reader = SlowReader(stage.Port(), from);
    ASSERT_TRUE(reader);
    auto holder = std::make_unique<Peer>(stage.Port(), from);
    holder->SmallReceiveBuffer();
    holder->Patient(kArrivalMs / 1000);
    ASSERT_TRUE(holder->Connected() &&
                holder->Send(std::string("GET /hold?then=") + ending.then + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(stage.Holding(1, kArrivalMs));
    Peer waiter(stage.Port(), from);
    waiter.SmallReceiveBuffer();
    waiter.Patient(kArrivalMs / 1000);
    ASSERT_TRUE(waiter.Connected() && waiter.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stage.BigBuilt(), 1);  // it waits for the turn
    if (ending.clientGoes)
      holder.reset();
    const auto released = Clock::now();
    stage.Release();
    ASSERT_TRUE(waiter.Receive(12));
    EXPECT_EQ(StatusOf(waiter.Received()), 200) << waiter.Received().substr(0, 300);
    EXPECT_LT(std::chrono::milliseconds(ElapsedMs(released)), rules.turnWait / 2);
    EXPECT_EQ(stage.BigBuilt(), 2);
    if (holder) {
      ASSERT_TRUE(holder->Receive(12));
      EXPECT_EQ(StatusOf(holder->Received()), *ending.then == 'r' ? 429 : 200);
    }
    // The connection that waited goes on: its next request is read.
    const size_t head = waiter.Received().find("\r\n\r\n") + 4;
    EXPECT_EQ(waiter.Answer().size(), head + BigAnswer().size());
    ASSERT_TRUE(waiter.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(StatusOf(waiter.Answer()), 200);
  }
}

// A request that waits for its address's turn longer than the turn's wait
// is answered 503 with Retry-After; meanwhile it holds no worker (the
// second of two serves another address).
TEST(ConnectionStageAlone, ARequestThatWaitsPastTheTurnsWaitIsRefusedAndHeldNoWorker)
{
  Stage stage(2);
  appserver::stage::AnswerRules rules;
  rules.turnWait = std::chrono::seconds(1);
  stage.SetAnswerRules(rules);
  stage.SetLargeAnswers([](const std::string&, const std::string& path) { return path == "/big" || path == "/hold"; });
  stage.Start();
  const std::string from = "127.0.0.36";
  const auto reader = SlowReader(stage.Port(), from);
  ASSERT_TRUE(reader);
  std::thread holder([&] {
    Peer p(stage.Port(), from);
    ASSERT_TRUE(p.Connected() && p.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(StatusOf(p.Answer()), 200);
  });
  ASSERT_TRUE(stage.Holding(1, kArrivalMs));
  Peer waiter(stage.Port(), from);
  ASSERT_TRUE(waiter.Connected());
  const auto start = Clock::now();
  ASSERT_TRUE(waiter.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Peer other(stage.Port(), "127.0.0.37");
  ASSERT_TRUE(other.Connected() && other.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(StatusOf(other.Answer()), 200);
  const std::string answer = waiter.Answer();
  EXPECT_EQ(StatusOf(answer), 503) << answer;
  EXPECT_NE(answer.find("Retry-After: 2"), std::string::npos) << answer;
  const long long due = 1000 + std::chrono::milliseconds(appserver::stage::kRefusalHold).count();
  EXPECT_GE(ElapsedMs(start), due - EarlySlackMs(due));
  EXPECT_LE(ElapsedMs(start), due + BusySlackMs(due));
  EXPECT_EQ(stage.BigBuilt(), 1);
  stage.Release();
  holder.join();
}

// Many clients of one address that holds answer bytes, each asking for two
// answers on one connection, some gone before their answers: every request
// whose client stays is answered (200, or 503 when it waited too long),
// the second of a connection too, none is left unanswered, and afterwards
// the address's turn is free. Once with the asked-for answer needing the
// turn, once with only a moment's wait for one of the workers.
TEST(ConnectionStageAlone, EveryRequestThatWaitedIsAnsweredAndSoIsTheNext)
{
  for (const bool needsTurn : {true, false}) {
    SCOPED_TRACE(needsTurn ? "waiting for the turn" : "waiting for a worker");
    Stage stage(4);
    appserver::stage::AnswerRules rules;
    rules.turnWait = std::chrono::seconds(2);
    stage.SetAnswerRules(rules);
    stage.SetLargeAnswers([needsTurn](const std::string&, const std::string& path) {
      return path == "/big" || (needsTurn && path == "/quick");
    });
    stage.Start();
    const std::string from = "127.0.0.38";
    auto reader = SlowReader(stage.Port(), from);
    ASSERT_TRUE(reader);
    std::atomic<int> answered{0}, refused{0}, lost{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 12; ++t)
      clients.emplace_back([&, t] {
        for (int i = 0; i < 12; ++i) {
          Peer p(stage.Port(), from);
          const std::string quick = "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n";
          if (!p.Connected() || !p.Send(quick + quick)) {
            ++lost;
            continue;
          }
          if ((t + i) % 4 == 0)
            continue;  // leaves before its answers
          for (int k = 0; k < 2; ++k) {
            const int status = StatusOf(p.Answer());
            ++(status == 200 ? answered : status == 503 ? refused : lost);
            if (status != 200)
              break;  // a refusal ends its connection
          }
        }
      });
    for (auto& c : clients)
      c.join();
    EXPECT_EQ(lost.load(), 0) << answered << " answered, " << refused << " refused";
    EXPECT_GT(answered.load(), 0);
    // The turn is free again: with answer bytes held anew, one more large
    // request of the address is built at once.
    reader.reset();
    const auto again = SlowReader(stage.Port(), from);
    ASSERT_TRUE(again);
    Peer last(stage.Port(), from);
    const auto start = Clock::now();
    ASSERT_TRUE(last.Connected() && last.Send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(StatusOf(last.Answer()), 200);
    EXPECT_LT(ElapsedMs(start), BusySlackMs(0));
  }
}

// A client that takes each answer at once and asks again at once, on
// another of its connections, is never refused for want of room while other
// addresses' slow readers hold all but the reserve of the budget: what the
// kernel took of its last answer is no longer booked when its next request
// reaches the stage, even while the worker that wrote it is not done yet
// (here it lingers 100 ms after each answer, as the stand-in logs it).
TEST(ConnectionStageAlone, AClientThatTakesItsAnswersIsNeverRefusedForOthersUnreadOnes)
{
  Stage stage(4);
  stage.LingerAfter("/mid", 100);
  appserver::stage::AnswerRules rules;
  rules.budget = 40 * 1024 * 1024;
  rules.reserve = 16 * 1024 * 1024;
  stage.SetAnswerRules(rules);
  stage.SetLargeAnswers([](const std::string&, const std::string& path) { return path == "/big" || path == "/mid"; });
  stage.Start();
  const auto first = SlowReader(stage.Port(), "127.0.0.39");
  const auto second = SlowReader(stage.Port(), "127.0.0.40");
  ASSERT_TRUE(first && second);
  Peer a(stage.Port(), "127.0.0.41"), b(stage.Port(), "127.0.0.41");
  ASSERT_TRUE(a.Connected() && b.Connected());
  const std::string mid = "GET /mid HTTP/1.1\r\nHost: x\r\n\r\n";
  std::map<int, int> statuses;
  for (int i = 0; i < 20; ++i) {
    Peer& p = i % 2 ? b : a;
    ASSERT_TRUE(p.Send(mid));
    const int status = StatusOf(p.Answer());
    ++statuses[status];
    if (status != 200)
      break;  // the connection ends after a refusal
  }
  EXPECT_EQ(statuses[200], 20) << "503: " << statuses[503] << ", none: " << statuses[0];
}

// The turn's count outlives the connection that took it: closed during its
// build and the address back with a new connection, the turn stays taken
// until the worker gives it back.
TEST(ConnectionStageBook, AnAddresssTurnIsGivenBackOnlyByItsWorker)
{
  using appserver::stage::Connection;
  const appserver::RequestLimits limits;
  appserver::stage::PeerBook book(10);
  const std::string peer = "10.0.0.9";
  Connection holding(limits);
  holding.peer = peer;
  ASSERT_TRUE(book.EnterPeer(peer));
  EXPECT_TRUE(book.StartLarge(peer, peer));
  EXPECT_TRUE(book.StartLarge(peer, peer));  // it holds nothing: as many as it asks for
  book.EndLarge(peer, peer);
  book.LeavePeer(peer);  // the builder's connection ends mid-build
  ASSERT_TRUE(book.EnterPeer(peer));
  ASSERT_TRUE(book.BookAnswer(holding, 1024 * 1024));
  EXPECT_FALSE(book.StartLarge(peer, peer));  // it holds bytes, and one is being built
  book.EndLarge(peer, peer);
  EXPECT_TRUE(book.StartLarge(peer, peer));
  EXPECT_FALSE(book.StartLarge(peer, peer));
  book.EndLarge(peer, peer);
  book.ReleaseAnswer(holding);
  book.LeavePeer(peer);
  EXPECT_TRUE(book.StartLarge(peer, peer));
  EXPECT_TRUE(book.StartLarge(peer, peer));
}

// The budget of answer bytes: an address that holds nothing may book one
// answer of any size within the whole budget (one past an address's share
// among them); addresses that hold bytes stop at the budget less its
// reserve, which stays for addresses that hold nothing; what went to the
// client is given back.
TEST(ConnectionStageBook, TheReserveStaysForAddressesThatHoldNothing)
{
  using appserver::stage::Connection;
  constexpr size_t MiB = 1024 * 1024;
  const appserver::RequestLimits limits;
  appserver::stage::PeerBook book(100);
  const appserver::stage::AnswerRules rules;  // 96 MiB, 32 MiB an address, 32 MiB kept
  ASSERT_EQ(rules.budget, 96 * MiB);
  std::vector<std::unique_ptr<Connection>> held;
  const auto book_ = [&](const std::string& peer, size_t bytes) {
    held.push_back(std::make_unique<Connection>(limits));
    held.back()->peer = peer;
    return book.BookAnswer(*held.back(), bytes);
  };

  EXPECT_TRUE(book_("10.0.0.1", 40 * MiB));  // holds nothing: past its share
  EXPECT_FALSE(book_("10.0.0.1", 1 * MiB));  // holds 40 MiB: nothing more
  book.ReleaseAnswer(*held.front());
  EXPECT_EQ(book.Booked(), 0u);

  // Four addresses that hold 1 MiB each add 8 MiB answers while they may.
  // (of networks of their own).
  for (int a = 0; a < 4; ++a)
    ASSERT_TRUE(book_("10.1." + std::to_string(a) + ".1", 1 * MiB));
  int more = 0;
  for (int round = 0; round < 4; ++round)
    for (int a = 0; a < 4; ++a)
      more += book_("10.1." + std::to_string(a) + ".1", 8 * MiB) ? 1 : 0;
  EXPECT_EQ(more, 7);  // 4 + 7 x 8 = 60 MiB of the 64 they may hold
  EXPECT_EQ(book.Booked(), 60 * MiB);
  // An address that holds nothing gets its 16 MiB answer from the reserve.
  EXPECT_TRUE(book_("10.0.2.1", 16 * MiB));
  EXPECT_EQ(book.BookedBy("10.0.2.1"), 16 * MiB);
  // What the stage sent is given back as it goes.
  book.ReleasePart(*held.back(), 10 * MiB);
  EXPECT_EQ(book.BookedBy("10.0.2.1"), 6 * MiB);
  EXPECT_EQ(book.Booked(), 66 * MiB);
  for (auto& c : held)
    book.ReleaseAnswer(*c);
  EXPECT_EQ(book.Booked(), 0u);
}

// Fresh addresses of one network, one answer each, are one client: the
// first books within the whole budget, the others within the network's
// share and the budget less the reserve, so the reserve stays for a client
// of another network; an address of their network that holds nothing is
// held to the same.
TEST(ConnectionStageBook, FreshAddressesOfOneNetworkDoNotTakeTheReserve)
{
  using appserver::stage::Connection;
  constexpr size_t MiB = 1024 * 1024;
  const appserver::RequestLimits limits;
  appserver::stage::PeerBook book(100);
  book.SetRules(appserver::stage::AnswerRules{});  // 96 MiB, 32 MiB an address or a network, 32 MiB kept
  std::vector<std::unique_ptr<Connection>> held;
  const auto book_ = [&](const std::string& peer, size_t bytes) {
    held.push_back(std::make_unique<Connection>(limits));
    held.back()->peer = peer;
    return book.BookAnswer(*held.back(), bytes);
  };
  // Two large unread answers and 24 of 0.3 MB, each from a fresh address of
  // 10.9.9.0/24.
  EXPECT_TRUE(book_("10.9.9.1", 20 * MiB));
  EXPECT_TRUE(book_("10.9.9.2", 10 * MiB));
  int small = 0;
  for (int a = 3; a < 27; ++a)
    small += book_("10.9.9." + std::to_string(a), 300 * 1000) ? 1 : 0;
  EXPECT_EQ(small, 6);  // up to the network's 32 MiB
  EXPECT_LE(book.Booked(), 32 * MiB);
  EXPECT_FALSE(book_("10.9.9.200", 1 * MiB));  // holds nothing, its network does
  // A client of another network reads a 60 MiB answer.
  EXPECT_TRUE(book_("10.9.10.1", 60 * MiB));
  book.ReleaseAnswer(*held.back());
  // IPv6: a /64 is one network.
  EXPECT_TRUE(book_("2001:db8:0:1::1", 30 * MiB));
  book.ReleaseAnswer(*held.back());
  EXPECT_TRUE(book_("2001:db8:0:1::1", 1 * MiB));
  EXPECT_FALSE(book_("2001:db8:0:1::2", 32 * MiB));
  EXPECT_TRUE(book_("2001:db8:0:2::2", 2 * MiB));
  for (auto& c : held)
    book.ReleaseAnswer(*c);
  EXPECT_EQ(book.Booked(), 0u);
  EXPECT_TRUE(book_("10.9.9.200", 40 * MiB));  // its network holds nothing again
}

// Connections are bounded per address and per network; past the reserve
// line only an address that holds a few gets one more and the refusals of
// the others are held longer, and past the line near the end the book says
// how many held refusals to close.
TEST(ConnectionStageBook, ConnectionsAreBoundedPerAddressAndNetworkAndTheReserveGoesToFewHolders)
{
  appserver::stage::PeerBook book(8);
  book.SetPerNetwork(12);
  book.SetDescriptors(40, 10, 4);  // the reserve from 30 on, crowded past 36
  const auto enter = [&](const std::string& peer, int count) {
    int in = 0;
    for (int i = 0; i < count; ++i)
      in += book.EnterPeer(peer) ? 1 : 0;
    return in;
  };
  EXPECT_EQ(enter("10.0.0.1", 10), 8);  // its address's bound
  EXPECT_EQ(enter("10.0.0.2", 10), 4);  // its network's bound
  EXPECT_EQ(enter("::ffff:10.0.0.3", 1), 0);  // the same network, mapped into IPv6
  EXPECT_EQ(enter("10.0.1.1", 8), 8);
  EXPECT_EQ(enter("10.0.2.1", 8), 8);
  EXPECT_EQ(enter("10.0.3.1", 8), 4);  // two to the line at 30, two more while it holds a few
  EXPECT_EQ(book.Connections(), 32);
  EXPECT_EQ(book.Crowded(), 0);
  EXPECT_EQ(enter("10.0.4.1", 8), appserver::stage::PeerBook::kFewConnections);
  EXPECT_EQ(enter("10.0.5.1", 8), appserver::stage::PeerBook::kFewConnections);
  EXPECT_EQ(book.Connections(), 40);
  EXPECT_EQ(book.Crowded(), 4);
  // Past the line a refusal of an address that holds many waits longer
  // before it is written; one of an address that holds a few does not.
  const auto second = std::chrono::seconds(1);
  EXPECT_EQ(book.RefusalHold("10.0.1.1", second), appserver::stage::PeerBook::kCrowdHold);
  EXPECT_EQ(book.RefusalHold("10.0.3.9", second), second);
  book.LeavePeer("10.0.0.1");
  book.LeavePeer("10.0.0.2");
  EXPECT_EQ(book.Crowded(), 2);
  // Past the line: one that holds seven gets none, below its bound; one
  // that holds three gets one, within its network's bound.
  EXPECT_EQ(enter("10.0.0.1", 1), 0);
  EXPECT_EQ(enter("10.0.0.2", 2), 1);
  EXPECT_EQ(book.ConnectionsOf("10.0.0.2"), 4);
}

// Near the end of the descriptors the held refusals of the addresses that
// hold the most connections are closed first, a client's that holds one or
// two last, however the held ones are listed.
TEST(ConnectionStageBook, TheHeldRefusalsOfTheAddressesHoldingTheMostAreClosedFirst)
{
  using appserver::stage::Connection;
  const appserver::RequestLimits limits;
  appserver::stage::PeerBook book(16);
  // Connections open: a crowd's address 7, another's 4, a client's 1.
  const std::pair<const char*, int> open[] = {{"10.0.0.1", 7}, {"10.0.1.1", 4}, {"10.0.2.1", 1}};
  for (const auto& [peer, count] : open)
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(book.EnterPeer(peer));
  // One held refusal of the client, two of the crowd's, one of the other.
  std::vector<std::unique_ptr<Connection>> connections;
  for (const char* peer : {"10.0.2.1", "10.0.0.1", "10.0.1.1", "10.0.0.1"}) {
    connections.push_back(std::make_unique<Connection>(limits));
    connections.back()->peer = peer;
  }
  const struct {
    int most;
    std::vector<std::string> first;  // the addresses of the refusals closed, in any order
  } cases[] = {
      {0, {}},
      {1, {"10.0.0.1"}},
      {2, {"10.0.0.1", "10.0.0.1"}},
      {3, {"10.0.0.1", "10.0.0.1", "10.0.1.1"}},
      {10, {"10.0.0.1", "10.0.0.1", "10.0.1.1", "10.0.2.1"}},
  };
  for (const bool reversed : {false, true}) {
    std::vector<Connection*> held;
    for (auto& c : connections)
      held.push_back(c.get());
    if (reversed)
      std::reverse(held.begin(), held.end());
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.most) + (reversed ? " of the list reversed" : ""));
      std::vector<std::string> first;
      for (const Connection* shed : book.FirstToShed(held, c.most))
        first.push_back(shed->peer);
      std::sort(first.begin(), first.end());
      EXPECT_EQ(first, c.first);
    }
  }
}

// An office behind one address whose answers are being read slowly: while
// one session's large answer is being built, another session's request of
// a large route is built at once, and the first session's next one waits
// for its own turn.
TEST(ConnectionStageAlone, OneSessionsLargeBuildHoldsUpNoOtherSessionOfTheAddress)
{
  Stage stage(4);
  stage.SetLargeAnswers(
      [](const std::string&, const std::string& path) { return path == "/big" || path == "/hold" || path == "/mid"; });
  stage.Start();
  const std::string from = "127.0.0.42";
  const auto reader = SlowReader(stage.Port(), from);
  ASSERT_TRUE(reader);
  const auto asking = [&](const std::string& path, const std::string& session) {
    auto p = std::make_unique<Peer>(stage.Port(), from);
    EXPECT_TRUE(p->Connected() && p->Send("GET " + path + " HTTP/1.1\r\nHost: x\r\nCookie: s=" + session +
                                          "\r\nexelogid: 7\r\n\r\n"));
    return p;
  };
  const auto building = asking("/hold", "a");
  ASSERT_TRUE(stage.Holding(1, kArrivalMs));
  const auto other = asking("/mid", "b");
  EXPECT_EQ(StatusOf(other->Answer()), 200);
  const auto same = asking("/mid", "a");
  EXPECT_FALSE(same->ClosedWithin(300));
  EXPECT_TRUE(same->Received().empty());  // it waits for its session's turn
  stage.Release();
  EXPECT_EQ(StatusOf(building->Answer()), 200);
  EXPECT_EQ(StatusOf(same->Answer()), 200);
}

// Reads `bytes` of an answer (its head included) at `rate` bytes a second
// from the start, catching up after any pause the machine makes; false when
// the connection ended first.
bool ReadAtRate(Peer& p, size_t bytes, double rate)
{
  const auto start = Clock::now();
  while (p.Received().size() < bytes) {
    const auto due = static_cast<size_t>(rate * static_cast<double>(ElapsedMs(start)) / 1000.0);
    if (!p.Receive(std::min(bytes, std::max(due, p.Received().size() + 1))))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The least rate is a running rate, over the last window: a client that
// took the first part of a large answer steadily, well above the least
// rate over two windows, and then stops reading is dropped once a rate
// window passes without its share of bytes, long before the answer's
// deadline (here four minutes) and long before the rate since the hand-over
// (or since the first look at it) falls below the least; a client that
// reads steadily above the rate gets its answer whole even though that
// takes longer than the first window.
TEST(ConnectionStageAlone, AHandedAnswerIsTakenAtTheRunningRateOrDropped)
{
  appserver::stage::AnswerRules rules;
  rules.firstWindow = std::chrono::seconds(1);
  rules.rateWindow = std::chrono::seconds(2);
  rules.minRate = 64 * 1024;  // a deadline of 1 + 244 s for the 16 MB answer
  Stage stage(2);
  stage.SetAnswerRules(rules);
  stage.Start();

  // 4 MB at 1 MB a second, sixteen times the least rate (a pause of the
  // machine of a second and a half still leaves its share in every
  // window), then nothing for three windows: the running rate drops it
  // after one, while the rate since the start would be 4 MB over 10 s, six
  // times the least.
  Peer stalled(stage.Port(), "127.0.0.30");
  ASSERT_TRUE(stalled.Connected());
  stalled.SmallReceiveBuffer();
  stalled.Patient(kArrivalMs / 1000);
  ASSERT_TRUE(stalled.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto reading = Clock::now();
  ASSERT_TRUE(ReadAtRate(stalled, 4 * 1000 * 1000, 1000 * 1000)) << ElapsedMs(reading) << " ms";
  std::this_thread::sleep_for(3 * rules.rateWindow);
  EXPECT_TRUE(stalled.ClosedWithin(kArrivalMs));
  EXPECT_LT(stalled.Received().size(), BigAnswer().size())
      << "a reader that stopped for three rate windows got the answer whole";

  // 128 KiB every 20 ms at most: about 6 MB a second, a few seconds for the
  // answer, well above the least rate in any window.
  Peer steady(stage.Port(), "127.0.0.31");
  ASSERT_TRUE(steady.Connected());
  steady.SmallReceiveBuffer();
  ASSERT_TRUE(steady.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto start = Clock::now();
  while (steady.Received().size() < BigAnswer().size() &&
         steady.Receive(std::min(steady.Received().size() + 128 * 1024, BigAnswer().size())))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string answer = steady.Answer();
  ASSERT_EQ(StatusOf(answer), 200) << ElapsedMs(start) << " ms";
  EXPECT_TRUE(answer.compare(answer.find("\r\n\r\n") + 4, std::string::npos, BigAnswer()) == 0);
  EXPECT_GT(ElapsedMs(start), 1000);  // past the first window
}

// What reaches the client is what counts, not what the stage puts into the
// kernel: a reader at twice the least rate gets its answer whole, though
// the last part of it (the system's buffers) waits in the kernel far longer
// than a rate window after the stage wrote it; and its connection then
// serves the next request. Over TLS, where the kernel holds records.
TEST(ConnectionStageAlone, AReaderAtTwiceTheLeastRateGetsItsAnswerWhole)
{
  appserver::stage::AnswerRules rules;
  rules.firstWindow = std::chrono::seconds(1);
  rules.rateWindow = std::chrono::seconds(3);
  rules.minRate = 128 * 1024;
  Stage stage(2, true);
  stage.SetAnswerRules(rules);
  stage.Start();
  constexpr size_t kBytes = 2 * 1000 * 1000;
  Peer reader(stage.Port(), "127.0.0.41");
  ASSERT_TRUE(reader.Connected());
  reader.SmallReceiveBuffer();
  ASSERT_TRUE(reader.Tls());
  ASSERT_TRUE(reader.Send("GET /bytes/" + std::to_string(kBytes) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(reader.Receive(1));
  const auto start = Clock::now();
  EXPECT_TRUE(ReadAtRate(reader, kBytes, 2.0 * rules.minRate)) << ElapsedMs(start) << " ms";
  const std::string answer = reader.Answer();
  ASSERT_EQ(StatusOf(answer), 200) << reader.Received().size() << " bytes in " << ElapsedMs(start) << " ms";
  EXPECT_TRUE(answer.compare(answer.find("\r\n\r\n") + 4, std::string::npos, BigAnswer(), 0, kBytes) == 0);
  ASSERT_TRUE(reader.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(StatusOf(reader.Answer()), 200);
}

// A stream the stage writes from its feed: a client that reads gets every
// chunk in order and the last chunk, and its connection goes on; one that
// stops reading is dropped once a rate window passes without its taking
// anything, and its feed is freed; the workers are free meanwhile.
TEST(ConnectionStageAlone, AStreamReachesAReaderWholeAndAClientThatTakesNothingIsDropped)
{
  appserver::stage::AnswerRules rules;
  rules.rateWindow = std::chrono::seconds(2);
  Stage stage(1);
  stage.SetAnswerRules(rules);
  stage.Start();

  Peer reader(stage.Port(), "127.0.0.32");
  ASSERT_TRUE(reader.Connected());
  ASSERT_TRUE(reader.Send("GET /stream/10/16 HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string expected;
  for (int n = 0; n < 10; ++n)
    expected += "4000\r\n" + HoseFeed::Chunk(n, 16) + "\r\n";
  expected += "0\r\n\r\n";
  size_t head = std::string::npos;
  while ((head = reader.Received().find("\r\n\r\n")) == std::string::npos)
    ASSERT_TRUE(reader.Receive(reader.Received().size() + 1));
  EXPECT_NE(reader.Received().substr(0, head).find("Transfer-Encoding: chunked"), std::string::npos)
      << reader.Received().substr(0, head);
  ASSERT_TRUE(reader.Receive(head + 4 + expected.size()));
  EXPECT_TRUE(reader.Received().compare(head + 4, std::string::npos, expected) == 0);
  // The one worker is free, and the connection serves its next request.
  ASSERT_TRUE(reader.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  while (reader.Received().find("pong", head + 4 + expected.size()) == std::string::npos)
    ASSERT_TRUE(reader.Receive(reader.Received().size() + 1));

  Peer stalled(stage.Port(), "127.0.0.33");
  ASSERT_TRUE(stalled.Connected());
  stalled.SmallReceiveBuffer();
  ASSERT_TRUE(stalled.Send("GET /stream/1000000/1024 HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(stalled.Receive(64 * 1024));
  EXPECT_EQ(HoseFeed::alive, 1);
  // Others are served while it streams.
  Peer other(stage.Port(), "127.0.0.34");
  ASSERT_TRUE(other.Connected());
  ASSERT_TRUE(other.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(other.Answer().find("pong"), std::string::npos);
  // Without reading: the system's buffers fill, then nothing is taken for
  // a rate window.
  const auto stalling = Clock::now();
  while (HoseFeed::alive != 0 && ElapsedMs(stalling) < 3000 + BusySlackMs(3000))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(HoseFeed::alive, 0);
  EXPECT_GE(ElapsedMs(stalling), 2000 - EarlySlackMs(2000));
  // Its connection went with its feed (one left open would stay for the
  // connection's time, five minutes): what the system buffered, then the end.
  EXPECT_TRUE(stalled.ClosedWithin(kArrivalMs));
}

// A stream its worker writes as it makes it (the order read) must be taken
// by the deadline of an answer of its size so far, counted from its head,
// not a piece at a time: a reader at half the least rate takes each piece
// within a piece's own deadline (the first window again: the system's
// buffers take the next piece once a third of them is free, a fraction of a
// second at this rate), yet falls behind the stream's and is dropped within
// seconds, long before the stream ends.
TEST(ConnectionStageAlone, AStreamItsWorkerWritesIsTakenByTheDeadlineOfTheStreamSoFar)
{
  appserver::stage::AnswerRules rules;
  rules.firstWindow = std::chrono::seconds(1);
  rules.minRate = 4 * 1024 * 1024;
  Stage stage(2);
  stage.SetAnswerRules(rules);
  stage.Start();
  Peer reader(stage.Port(), "127.0.0.52");
  ASSERT_TRUE(reader.Connected());
  reader.SmallReceiveBuffer();
  ASSERT_TRUE(reader.Send("GET /pieces/8192/16 HTTP/1.1\r\nHost: x\r\n\r\n"));  // 128 MiB
  const auto start = Clock::now();
  bool ended = false;
  while (!ended && ElapsedMs(start) < 20000) {
    const auto due = static_cast<size_t>(2.0 * 1024 * 1024 * static_cast<double>(ElapsedMs(start)) / 1000.0);
    ended = !reader.Receive(std::max(due, reader.Received().size() + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("dropped %s after %lld ms and %zu bytes\n", ended ? "yes" : "no", ElapsedMs(start),
              reader.Received().size());
  EXPECT_TRUE(ended) << reader.Received().size() << " bytes in " << ElapsedMs(start) << " ms";
  EXPECT_LT(reader.Received().size(), 64u * 1024 * 1024);
}

// A piece of such a stream that waits for its client is booked for its
// address meanwhile: the address then has no room for a large answer (its
// share here a small answer and a few KiB), and its next large request is
// refused before it is built, as behind any answer held for it; once the
// stream is gone the address is served again.
TEST(ConnectionStageAlone, AStreamsPieceThatWaitsForItsClientIsBookedForItsAddress)
{
  appserver::stage::AnswerRules rules;
  rules.smallAnswer = 64 * 1024;
  rules.perPeer = 72 * 1024;
  rules.perNetwork = 72 * 1024;
  Stage stage(3);
  stage.SetAnswerRules(rules);
  stage.OnlyBigIsLarge();
  stage.Start();
  const auto bigStatus = [&] {
    Peer p(stage.Port(), "127.0.0.53");
    if (!p.Connected() || !p.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n") || !p.Receive(12))
      return 0;
    return StatusOf(p.Received());
  };
  {
    Peer stalled(stage.Port(), "127.0.0.53");
    ASSERT_TRUE(stalled.Connected());
    stalled.SmallReceiveBuffer();
    ASSERT_TRUE(stalled.Send("GET /pieces/100000/16 HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(stalled.Receive(1));
    // It reads no more: the system's buffers fill and the worker waits with a piece.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(bigStatus(), 503);
  }
  // The stream's client went: its worker gives the piece back.
  int status = 0;
  const auto start = Clock::now();
  while ((status = bigStatus()) != 200 && ElapsedMs(start) < kArrivalMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(status, 200);
}

// A body that may not come now (no turn and no waiting place for a large
// one) is refused 503 with Retry-After on its head, without a 100 Continue
// and before any of it is read; a small body on the same server is served.
TEST(ConnectionStageAlone, ALargeBodyWithoutRoomIsRefusedOnItsHead)
{
  Stage stage(2);
  stage.SetLargeBodies([](unsigned long long bytes) { return bytes <= 1000; });
  stage.Start();
  Peer large(stage.Port(), "127.0.0.32");
  ASSERT_TRUE(large.Connected());
  ASSERT_TRUE(large.Send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2000000\r\n\r\n"));
  const std::string answer = large.Answer();
  EXPECT_EQ(StatusOf(answer), 503) << answer;
  EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos);
  EXPECT_EQ(answer.find("100 Continue"), std::string::npos);
  EXPECT_TRUE(large.ClosedWithin(BusySlackMs(2000)));
  Peer small(stage.Port(), "127.0.0.32");
  ASSERT_TRUE(small.Connected() && small.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"));
  EXPECT_EQ(StatusOf(small.Answer()), 200);
}

// The connection's time is looked at before each answer: a request that
// waited behind one that ran past it is answered "Connection: close" and
// the connection ends.
TEST(ConnectionStageAlone, ARequestPastTheConnectionsTimeGetsTheLastAnswer)
{
  Stage stage(2, false, 1);
  stage.Start();
  Peer p(stage.Port(), "127.0.0.12");
  ASSERT_TRUE(p.Connected());
  ASSERT_TRUE(p.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\nGET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string slow = p.Answer();
  EXPECT_EQ(StatusOf(slow), 200) << slow;
  EXPECT_EQ(slow.find("Connection: close"), std::string::npos) << slow;
  const std::string ping = p.Answer();
  EXPECT_EQ(StatusOf(ping), 200) << ping;
  EXPECT_NE(ping.find("Connection: close"), std::string::npos) << ping;
  EXPECT_TRUE(p.ClosedWithin(BusySlackMs(500)));
}

// The keep-alive time (2 s) counts from the last answer, not from the
// connection's start.
TEST(ConnectionStageAlone, AKeepAliveConnectionsIdleTimeStartsAfterEachAnswer)
{
  Stage stage(2);
  stage.Start();
  Peer p(stage.Port(), "127.0.0.13");
  ASSERT_TRUE(p.Connected());
  for (int i = 0; i < 4; ++i) {
    if (i > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(p.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n")) << i;
    EXPECT_EQ(StatusOf(p.Answer()), 200) << i;
  }
}

// The keep-alive time (2 s) starts once the client took the answer, not
// when the stage put its last byte into the kernel: a client that pauses
// 3 s before the last megabyte of an answer has its next request answered
// on the same connection.
TEST(ConnectionStageAlone, AKeepAliveConnectionsIdleTimeStartsOnceTheClientTookTheAnswer)
{
  Stage stage(2);
  stage.Start();
  Peer p(stage.Port(), "127.0.0.42");
  ASSERT_TRUE(p.Connected());
  p.SmallReceiveBuffer();
  ASSERT_TRUE(p.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(p.Receive(BigAnswer().size() - 1000 * 1000));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string answer = p.Answer();
  ASSERT_EQ(StatusOf(answer), 200);
  EXPECT_EQ(answer.size(), answer.find("\r\n\r\n") + 4 + BigAnswer().size());
  ASSERT_TRUE(p.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(StatusOf(p.Answer()), 200);
}

// A request over a limit is told why at once, before any 100 Continue and
// before the rest of it, and the connection ends after the answer.
TEST(ConnectionStageAlone, RequestsOverTheLimitsAreToldWhyAtOnceAndTheConnectionEnds)
{
  std::string manyLines = "GET /ping HTTP/1.1\r\n";
  for (int i = 0; i < 120; ++i)
    manyLines += "X-Line: 1\r\n";
  const struct {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"a declared body over the limit, waiting for 100 Continue",
       "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(appserver::RequestLimits{}.maxBodyBytes + 1) + "\r\n\r\n",
       413},
      {"too many header lines", manyLines + "\r\n", 431},
      {"a header over 64 KiB", "GET /ping HTTP/1.1\r\n" + std::string(40, 'X') + ": " + std::string(70000, 'v'), 431},
      {"a chunk extension over its cap",
       "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(1000, 'e') + "\r\n", 400},
  };
  Stage stage(2);
  stage.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer p(stage.Port(), "127.0.0.14");
    ASSERT_TRUE(p.Connected() && p.Send(c.request));
    const std::string answer = p.Answer();
    EXPECT_EQ(StatusOf(answer), c.status) << answer;
    EXPECT_TRUE(p.ClosedWithin(BusySlackMs(1000)));
  }
}

// A TLS client that sends a request and then a bare FIN (no close_notify)
// gets its answer: the request arrived whole.
TEST(ConnectionStageAlone, ARequestFollowedByAFinWithoutCloseNotifyIsAnswered)
{
  Stage stage(2, true);
  stage.Start();
  for (int i = 0; i < 5; ++i) {
    Peer p(stage.Port(), "127.0.0.15");
    ASSERT_TRUE(p.Connected() && p.Tls());
    ASSERT_TRUE(p.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    p.Fin();
    const std::string answer = p.Answer();
    EXPECT_EQ(StatusOf(answer), 200) << i << ": " << answer;
  }
}

// Sets the process's descriptor limit for a while.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t most)
  {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit low = old_;
    low.rlim_cur = most;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }

  // The lowest descriptor number free now.
  static int LowestFree()
  {
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
  }

 private:
  rlimit old_{};
};

// Out of descriptors, a new connection is taken with the spare one and
// closed at once, not left waiting in the queue. Without the spare it
// would wait as long as the descriptors stay taken, here as long as the
// test waits: the wait is one any busy machine meets (a loop woken late
// closed it after 1.5 s at load 30), not a bound the stage is held to.
TEST(ConnectionStageAlone, OutOfDescriptorsANewConnectionIsClosedAtOnce)
{
  Stage stage(2);
  stage.Start();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(stage.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool closed = false;
  long long ms = 0;
  {
    DescriptorLimit limit(static_cast<rlim_t>(DescriptorLimit::LowestFree()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const auto connected = Clock::now();
    closed = ClosedWithin(fd, nullptr, kArrivalMs);
    ms = ElapsedMs(connected);
  }
  ::close(fd);
  EXPECT_TRUE(closed) << "still open after " << ms << " ms";
  std::printf("out of descriptors, a new connection closed after %lld ms\n", ms);
}

// With few descriptors, one address may take only its share of them (a
// sixteenth after a reserve of 64): the next is closed at once, while
// another address still gets in.
TEST(ConnectionStageAlone, TheAddressBoundFollowsTheDescriptorLimit)
{
  DescriptorLimit limit(64 + 16 * 4);
  Stage stage(2);
  stage.Start();
  const std::string partial = "GET /ping HTTP/1.1\r\n";
  std::vector<std::unique_ptr<Peer>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<Peer>(stage.Port(), "127.0.0.16"));
    ASSERT_TRUE(held.back()->Connected() && held.back()->Send(partial));
  }
  EXPECT_FALSE(held.back()->ClosedWithin(300));
  // Closed at its accept; one kept would wait for its head (the wait is
  // half of that, for a loop a busy machine wakes late).
  Peer fifth(stage.Port(), "127.0.0.16");
  ASSERT_TRUE(fifth.Connected());
  fifth.Send(partial);  // may meet the close already
  EXPECT_TRUE(fifth.ClosedWithin(appserver::RequestLimits{}.headSeconds * 1000LL / 2));
  Peer other(stage.Port(), "127.0.0.17");
  ASSERT_TRUE(other.Connected() && other.Send(partial));
  EXPECT_FALSE(other.ClosedWithin(300));
}

// A numeric address and a port as a socket address; its length (0 when
// the text is no address).
socklen_t SocketAddress(const std::string& address, int port, sockaddr_storage& out)
{
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    return 0;
  const socklen_t length = found->ai_addrlen;
  std::memcpy(&out, found->ai_addr, length);
  ::freeaddrinfo(found);
  return length;
}

// A connection request from `from` to `host`:`port`, not waited for (a
// non-blocking socket); -1 when no socket was made.
int ConnectionRequest(const std::string& from, const std::string& host, int port)
{
  sockaddr_storage local{}, remote{};
  const socklen_t localLength = SocketAddress(from, 0, local);
  const socklen_t length = SocketAddress(host, port, remote);
  if (localLength == 0 || length == 0)
    return -1;
  const int fd = ::socket(remote.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return -1;
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), localLength);
  ::connect(fd, reinterpret_cast<sockaddr*>(&remote), length);
  return fd;
}

// Whether the connection request on `fd` was answered (the connection made)
// within `ms`.
bool MadeWithin(int fd, long long ms)
{
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, static_cast<int>(ms)) <= 0)
    return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// An address whose connection was closed at once for its bound is not let
// in again for a moment: its next connection requests get no answer from
// the kernel (no handshake, no accept, no close for the stage to do),
// while another address connects at once; after the moment the address's
// client, sending its request again as a client does, gets in. Over IPv4
// and IPv6.
TEST(ConnectionStageAlone, AnAddressRefusedAtAcceptIsLetInAgainOnlyAfterAMoment)
{
  const struct {
    const char* host;
    const char* from;
    const char* other;  // another address; none on IPv6's loopback
  } cases[] = {{"127.0.0.1", "127.0.0.18", "127.0.0.19"}, {"::1", "::1", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    DescriptorLimit limit(64 + 16 * 2);  // two connections an address
    Stage stage(2, false, 300, c.host);
    if (stage.Port() <= 0) {
      ADD_FAILURE() << "cannot listen on " << c.host;
      continue;
    }
    stage.Start();
    const std::string partial = "GET /ping HTTP/1.1\r\n";
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) {
      held.push_back(ConnectionRequest(c.from, c.host, stage.Port()));
      ASSERT_TRUE(MadeWithin(held.back(), kArrivalMs));
      ASSERT_EQ(::send(held.back(), partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    }
    EXPECT_FALSE(ClosedWithin(held.back(), nullptr, 300));
    // The third is closed at once; a request made at once after it is not
    // answered (the gate lasts a second: a round whose request came later
    // than half of it on a busy machine is done again).
    int next = -1;
    bool unanswered = false;
    for (int round = 0; round < 3 && next < 0; ++round) {
      const int third = ConnectionRequest(c.from, c.host, stage.Port());
      ASSERT_TRUE(MadeWithin(third, BusySlackMs(3000)));
      EXPECT_TRUE(ClosedWithin(third, nullptr, BusySlackMs(0)));
      const auto closed = Clock::now();
      ::close(third);
      next = ConnectionRequest(c.from, c.host, stage.Port());
      if (ElapsedMs(closed) > 500) {
        ::close(next);
        next = -1;
        continue;
      }
      unanswered = !MadeWithin(next, 400);
    }
    ASSERT_GE(next, 0) << "no round came in time";
    EXPECT_TRUE(unanswered);
    if (c.other) {
      const int other = ConnectionRequest(c.other, c.host, stage.Port());
      EXPECT_TRUE(MadeWithin(other, BusySlackMs(0)));
      ::close(other);
    }
    // One held connection ends: the waiting request is answered once the
    // moment is over (at the client's next sending of it, one to three
    // seconds on) and the connection is kept.
    ::close(held.front());
    held.erase(held.begin());
    EXPECT_TRUE(MadeWithin(next, BusySlackMs(5000)));
    EXPECT_EQ(::send(next, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    EXPECT_FALSE(ClosedWithin(next, nullptr, 300));
    ::close(next);
    for (const int fd : held)
      ::close(fd);
  }
}

// The gate lists at most 256 addresses: the connection requests of every
// listed one are dropped by the kernel, those of an address refused past
// them are answered (it is closed at accept as before); once the listed
// ones' time is up, a refused address is listed again.
TEST(ConnectionStageGate, AtMost256AddressesAreListed)
{
  using appserver::stage::AcceptGate;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), length), 0);
  ASSERT_EQ(::listen(listener, 1024), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const int port = ntohs(addr.sin_port);
  // Loopback addresses of many networks.
  const auto address = [](size_t i) {
    return "127.1." + std::to_string(i / 200 + 1) + "." + std::to_string(i % 200 + 1);
  };
  const size_t most = AcceptGate::kMostListed;
  ASSERT_EQ(most, 256u);
  std::vector<int> requests;
  const auto request = [&](const std::string& from) {
    requests.push_back(ConnectionRequest(from, "127.0.0.1", port));
    return requests.back();
  };
  {
    AcceptGate gate(listener);
    const auto now = Clock::now();
    for (size_t i = 0; i < most + 20; ++i)
      gate.Refused(address(i), now);
    gate.Update(now);
    EXPECT_EQ(gate.Listed(), most);
    // The first and the last listed are dropped; past them, answered at once.
    EXPECT_FALSE(MadeWithin(request(address(0)), 300));
    EXPECT_FALSE(MadeWithin(request(address(most - 1)), 300));
    EXPECT_TRUE(MadeWithin(request(address(most)), kArrivalMs));
    EXPECT_TRUE(MadeWithin(request(address(most + 19)), kArrivalMs));
    // Their time is up: the list has room again.
    const auto later = now + AcceptGate::kGateTime;
    gate.Update(later);
    EXPECT_EQ(gate.Listed(), 0u);
    EXPECT_TRUE(MadeWithin(request(address(0)), kArrivalMs));
    gate.Refused(address(most + 19), later);
    gate.Update(later + std::chrono::milliseconds(500));
    EXPECT_EQ(gate.Listed(), 1u);
    EXPECT_FALSE(MadeWithin(request(address(most + 19)), 300));
  }
  for (const int fd : requests)
    ::close(fd);
  ::close(listener);
}

// The stage hands a worker exactly one request: Take stops at its end,
// whatever follows in the same bytes.
TEST(ConnectionStageFraming, TakeStopsAtTheEndOfEachRequest)
{
  const std::string next = "GET /next HTTP/1.1\r\n\r\n";
  const struct {
    const char* name;
    std::string request;
  } cases[] = {
      {"no body", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"blank lines before it", "\r\n\r\nGET /a HTTP/1.1\r\n\r\n"},
      {"a body by length", "POST /b HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"},
      {"chunks and a trailer", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nabcd\r\n0\r\nT: v\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.request + next + "GET /partial";
    // Whole, and in pieces of three bytes as they may arrive.
    for (const size_t piece : {bytes.size(), size_t{3}}) {
      appserver::RequestFraming framing{appserver::RequestLimits{}};
      std::vector<size_t> ends;
      size_t at = 0;
      while (at < bytes.size()) {
        const size_t took = framing.Take(bytes.data() + at, std::min(piece, bytes.size() - at));
        ASSERT_GT(took, 0u);
        at += took;
        if (!framing.InRequest())
          ends.push_back(at);
      }
      EXPECT_FALSE(framing.Broken());
      EXPECT_TRUE(framing.InRequest());  // the partial one
      ASSERT_EQ(ends.size(), 2u);
      EXPECT_EQ(ends[0], c.request.size());
      EXPECT_EQ(ends[1], c.request.size() + next.size());
    }
  }
  // A broken request stops the taking where it broke.
  appserver::RequestLimits small;
  small.maxHeaderLines = 2;
  appserver::RequestFraming framing{small};
  const std::string many = "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n";
  EXPECT_LT(framing.Take(many.data(), many.size()), many.size());
  EXPECT_TRUE(framing.Broken());
}

}  // namespace
