#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "progress_stream.h"
#include "server.h"
#include "server_util.h"
#include "session_store.h"
#include "support/raw_socket.h"
#include "support/stream_events.h"
#include "support/timing.h"

namespace {

using appserver::AppServer;
using appserver::AppServerOptions;
using Clock = std::chrono::steady_clock;

long long Ms(Clock::time_point since)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

class ProgressStreamTest : public ::testing::Test {
 protected:
  void Start(int idleMs) { Start(idleMs, [](AppServerOptions&) {}); }

  template <class F>
  void Start(int idleMs, F&& more)
  {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("hv-progress-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    AppServerOptions options;
    options.dbPath = (dir_ / "site.db").string();
    options.demo = true;
    options.port = 0;
    options.certFile = QTX_TEST_CERT_DIR "/server.pem";
    options.keyFile = QTX_TEST_CERT_DIR "/server.key";
    options.fixedNow = "2025-03-05 09:07:00";
    options.progressIdleLimitMs = idleMs;
    more(options);
    server_ = std::make_unique<AppServer>(options);
    server_->Start();
    token_ = server_->Demo().token;
    logId_ = Login(token_);
    ASSERT_GT(logId_, 0);
  }

  // Opens a session of the token; its log id (0 when refused).
  long long Login(const std::string& token)
  {
    const auto login = Client()->Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + token}}, "{}",
                                      "application/json");
    if (!login || login->status != 200)
      return 0;
    return nlohmann::json::parse(login->body)["setting_data"]["logid"].get<long long>();
  }

  // Adds an order without parts that a session may lock and follow.
  void AddOrder(long long id, const std::string& number)
  {
    appserver::Connection db((dir_ / "site.db").string(), SQLITE_OPEN_READWRITE);
    appserver::Statement st(db.Get(), "INSERT INTO SEIZOMST (ID, SEIZONO) VALUES (?1, ?2)");
    st.Bind(1, id);
    st.Bind(2, number);
    st.Step();
  }

  // Locks an order (by its number) for the newest session of the token.
  int Lock(const std::string& token, long long logId, const std::string& number)
  {
    long long id = 0;
    {
      appserver::Connection db((dir_ / "site.db").string(), SQLITE_OPEN_READWRITE);
      appserver::Statement st(db.Get(), "SELECT ID FROM SEIZOMST WHERE SEIZONO = ?");
      st.Bind(1, number);
      if (st.Step())
        id = st.Int(0);
    }
    const auto res = Client()->Post(("/api/lock/seizomst/" + std::to_string(logId)).c_str(),
                                    {{"Authorization", "Bearer " + token}, {"exelogid", std::to_string(logId)}},
                                    "[{\"id\":\"" + std::to_string(id) + "\"}]", "application/json");
    return res ? res->status : 0;
  }
  void TearDown() override
  {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<httplib::SSLClient> Client()
  {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server_->Port());
    client->set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    client->enable_server_certificate_verification(true);
    client->set_read_timeout(60);
    return client;
  }

  // The whole streamed body of one GET and its status.
  struct Streamed {
    int status = 0;
    std::string body;
    std::string contentType;
    std::string retryAfter;
  };
  // `logId` picks one of the token's sessions (0: any).
  Streamed Get(const std::string& path, const std::string& token, long long logId = 0)
  {
    Streamed out;
    auto client = Client();
    httplib::Headers headers;
    if (!token.empty())
      headers.emplace("Authorization", "Bearer " + token);
    if (logId > 0)
      headers.emplace("exelogid", std::to_string(logId));
    const auto res = client->Get(path.c_str(), headers, [&](const char* data, size_t n) {
      out.body.append(data, n);
      return true;
    });
    if (res) {
      out.status = res->status;
      out.contentType = res->get_header_value("Content-Type");
      out.retryAfter = res->get_header_value("Retry-After");
      if (out.body.empty())
        out.body = res->body;
    }
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppServer> server_;
  std::string token_;
  long long logId_ = 0;
};

// A TLS connection of its own, read and written byte for byte.
class RawTls {
 public:
  explicit RawTls(int port) : fd_(ConnectFromLoopback(port, "127.0.0.1", true, connected_))
  {
    ctx_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    connected_ = connected_ && SSL_connect(ssl_) == 1;
  }
  ~RawTls()
  {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    ::close(fd_);
  }
  bool Connected() const { return connected_; }
  bool Send(const std::string& data) { return SendOnce(fd_, ssl_, data); }
  // Reads until `text` ends what was received (within the socket's 5 s
  // receive time-out per read); all of it, or what came before the end.
  std::string ReadUntil(const std::string& text)
  {
    char buf[4096];
    while (received_.size() < text.size() || received_.compare(received_.size() - text.size(), text.size(), text) != 0) {
      const int n = ReadSome(fd_, ssl_, buf, sizeof buf);
      if (n <= 0)
        break;
      received_.append(buf, static_cast<size_t>(n));
    }
    std::string out;
    out.swap(received_);
    return out;
  }
  // Keeps what the system buffers for this client small.
  void SmallReceiveBuffer()
  {
    const int size = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

 private:
  bool connected_ = false;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string received_;
};

}  // namespace

TEST_F(ProgressStreamTest, KeepAlivesThenTheFinalEventWhenNoSaveComes)
{
  Start(2500);
  ASSERT_EQ(Lock(token_, logId_, "SZ0001"), 200);
  const auto start = Clock::now();
  const Streamed s = Get("/api/processeditor/progress/SZ0001", token_);
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.contentType.rfind("text/event-stream", 0), 0u) << s.contentType;
  EXPECT_NE(s.body.find(": keep-alive\n\n"), std::string::npos) << s.body;
  const std::string last = "data: {\"buno\":0,\"koteino\":0,\"status\":4}\n\n";
  ASSERT_GE(s.body.size(), last.size());
  EXPECT_EQ(s.body.substr(s.body.size() - last.size()), last);
  EXPECT_GE(Ms(start), 2500 - EarlySlackMs(2500));
  // The server lets the stream go just after its last bytes.
  for (int i = 0; i < 200 && server_->Progress().OpenStreams() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_->Progress().OpenStreams(), 0);
}

TEST_F(ProgressStreamTest, ASaveIsStreamedUnderTheNormalisedNumber)
{
  Start(30000);
  {
    appserver::Connection db((dir_ / "site.db").string(), SQLITE_OPEN_READWRITE);
    appserver::Exec(db.Get(), "INSERT INTO SEIZOMST (ID, SEIZONO) VALUES (990001, 'SZ/0001')");
  }
  ASSERT_EQ(Lock(token_, logId_, "SZ/0001"), 200);
  Streamed s;
  std::thread reader([&] { s = Get("/api/processeditor/progress/SZ-0001", token_); });
  for (int i = 0; i < 200 && server_->Progress().OpenStreams() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->Progress().OpenStreams(), 1);
  server_->Progress().BeginSave("SZ/0001 ");
  server_->Progress().Publish("SZ/ 0001", 1, 10);
  server_->Progress().Publish("OTHER", 9, 9);
  server_->Progress().Publish("SZ/0001", 2, 20);
  server_->Progress().EndSave("SZ/0001");
  reader.join();
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.body,
            "data: {\"buno\":0,\"koteino\":0,\"status\":1}\n\n"
            "data: {\"buno\":1,\"koteino\":10,\"status\":1}\n\n"
            "data: {\"buno\":2,\"koteino\":20,\"status\":1}\n\n"
            "data: {\"buno\":0,\"koteino\":0,\"status\":4}\n\n");
}

TEST_F(ProgressStreamTest, OnlyTheLockHolderFollowsAnOrderTwoStreamsASession)
{
  Start(1500);
  EXPECT_EQ(Get("/api/processeditor/progress/SZ0001", "").status, 401);
  EXPECT_EQ(Get("/api/processeditor/progress/SZ0001", "not-a-token").status, 401);
  // No lock yet, an order that does not exist, an order another session holds.
  EXPECT_EQ(Get("/api/processeditor/progress/SZ0001", token_).status, 403);
  EXPECT_EQ(Get("/api/processeditor/progress/NOSUCH", token_).status, 403);
  const std::string other = server_->Sessions().IssueToken("000002");
  const long long otherLog = Login(other);
  ASSERT_GT(otherLog, 0);
  ASSERT_EQ(Lock(other, otherLog, "SZ0002"), 200);
  EXPECT_EQ(Get("/api/processeditor/progress/SZ0002", token_).status, 403);
  ASSERT_EQ(Lock(token_, logId_, "SZ0001"), 200);

  std::vector<std::thread> readers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&] {
      if (Get("/api/processeditor/progress/SZ0001", token_).status == 200)
        ++ok;
    });
  for (int i = 0; i < 200 && server_->Progress().OpenStreams() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->Progress().OpenStreams(), 2);
  // A third stream of the session is refused; another session still gets its own.
  const Streamed third = Get("/api/processeditor/progress/SZ0001", token_);
  EXPECT_EQ(third.status, 429);
  EXPECT_FALSE(third.retryAfter.empty());
  EXPECT_EQ(Get("/api/processeditor/progress/SZ0002", other).status, 200);
  for (auto& t : readers)
    t.join();
  EXPECT_EQ(ok, 2);
  for (int i = 0; i < 200 && server_->Progress().OpenStreams() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Once they have ended, streams may open again.
  EXPECT_EQ(Get("/api/processeditor/progress/SZ0001", token_).status, 200);
}

TEST(ProgressHubCaps, StreamsAreBoundedPerSessionPerOperatorAndInAll)
{
  using Opened = appserver::ProgressHub::Opened;
  appserver::ProgressHub::Options options;
  options.maxPerOperator = 3;
  options.maxTotal = 5;
  appserver::ProgressHub hub(options);
  {
    std::vector<std::shared_ptr<appserver::stage::StreamFeed>> open;
    const auto stream = [&](long long logId, const std::string& tantoCd) {
      std::shared_ptr<appserver::stage::StreamFeed> feed;
      const Opened opened = hub.Open("SZ0001", logId, tantoCd, feed);
      EXPECT_EQ(opened == Opened::Yes, feed != nullptr);
      if (feed)
        open.push_back(std::move(feed));
      return opened;
    };
    const struct {
      long long logId;
      const char* tantoCd;
      Opened expected;
    } cases[] = {
        {1, "A", Opened::Yes},          {1, "A", Opened::Yes},
        {1, "A", Opened::SessionFull},  // two a session
        {2, "A", Opened::Yes},          {2, "A", Opened::OperatorFull},  // three of operator A, over its sessions
        {3, "A", Opened::OperatorFull}, {4, "B", Opened::Yes},
        {5, "C", Opened::Yes},          {6, "D", Opened::ServerFull},  // five in all
    };
    for (const auto& c : cases)
      EXPECT_EQ(stream(c.logId, c.tantoCd), c.expected) << c.logId << " " << c.tantoCd;
    EXPECT_EQ(hub.OpenStreams(), 5);
  }
  // A stream is given back when its feed goes, to its session and its operator.
  EXPECT_EQ(hub.OpenStreams(), 0);
  std::shared_ptr<appserver::stage::StreamFeed> again;
  EXPECT_EQ(hub.Open("SZ0001", 1, "A", again), Opened::Yes);
  EXPECT_EQ(appserver::ProgressHub::Options().maxPerSession, 2);
}

std::string EventText(long long buno, long long koteino, int status)
{
  return "data: {\"buno\":" + std::to_string(buno) + ",\"koteino\":" + std::to_string(koteino) +
         ",\"status\":" + std::to_string(status) + "}\n\n";
}

// Streams are written by the connection stage, not by workers: with four
// workers, twelve streams are open at once while probes, a login and a lock
// are answered, and each stream gets its order's events in order. Beyond
// the bounds a stream is refused at once, with Retry-After: 429 for an
// operator that follows as many as it may, 503 for the server.
TEST_F(ProgressStreamTest, StreamsHoldNoWorker)
{
  Start(20000, [](AppServerOptions& o) {
    o.httpWorkers = 4;
    o.progressStreams = 13;
    o.progressStreamsPerOperator = 12;
  });
  const std::string greedy = server_->Sessions().IssueToken("000002");
  constexpr int kSessions = 6;
  std::vector<long long> sessions;
  for (int i = 0; i < kSessions; ++i) {
    const std::string number = "SZ9" + std::to_string(100 + i);
    AddOrder(990100 + i, number);
    sessions.push_back(Login(greedy));
    ASSERT_GT(sessions.back(), 0);
    ASSERT_EQ(Lock(greedy, sessions.back(), number), 200);
  }
  std::vector<Streamed> got(kSessions * 2);
  std::vector<std::thread> readers;
  for (int i = 0; i < kSessions; ++i)
    for (int k = 0; k < 2; ++k)
      readers.emplace_back([&, i, k] {
        got[i * 2 + k] = Get("/api/processeditor/progress/SZ9" + std::to_string(100 + i), greedy, sessions[i]);
      });
  const auto opening = Clock::now();
  while (server_->Progress().OpenStreams() < kSessions * 2 && Ms(opening) < 20000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(server_->Progress().OpenStreams(), kSessions * 2);

  // Three times as many streams as workers, and the server answers others.
  auto client = Client();
  for (int i = 0; i < 5; ++i) {
    const auto probe = client->Get("/api/servicestatus");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 200);
  }
  const long long someone = Login(token_);
  ASSERT_GT(someone, 0);
  EXPECT_EQ(Lock(token_, someone, "SZ0001"), 200);

  // The operator's thirteenth stream (another session) is refused; another
  // operator gets the last place of the server, and a third operator none.
  AddOrder(990199, "SZ9199");
  const long long extra = Login(greedy);
  ASSERT_EQ(Lock(greedy, extra, "SZ9199"), 200);
  const Streamed perOperator = Get("/api/processeditor/progress/SZ9199", greedy, extra);
  EXPECT_EQ(perOperator.status, 429);
  EXPECT_FALSE(perOperator.retryAfter.empty());
  Streamed theirs;
  std::thread other([&] { theirs = Get("/api/processeditor/progress/SZ0001", token_, someone); });
  const auto waited = Clock::now();
  while (server_->Progress().OpenStreams() < kSessions * 2 + 1 && Ms(waited) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(server_->Progress().OpenStreams(), kSessions * 2 + 1);
  const std::string third = server_->Sessions().IssueToken("000003");
  const long long thirdLog = Login(third);
  ASSERT_EQ(Lock(third, thirdLog, "SZ0002"), 200);
  const Streamed full = Get("/api/processeditor/progress/SZ0002", third, thirdLog);
  EXPECT_EQ(full.status, 503);
  EXPECT_FALSE(full.retryAfter.empty());

  // Each order's save reaches both of its streams, in order, and ends them.
  for (int i = 0; i < kSessions; ++i) {
    const std::string number = "SZ9" + std::to_string(100 + i);
    server_->Progress().BeginSave(number);
    for (int step = 1; step <= 20; ++step)
      server_->Progress().Publish(number, i + 1, step * 10);
    server_->Progress().EndSave(number);
  }
  server_->Progress().EndSave("SZ0001");
  for (auto& t : readers)
    t.join();
  other.join();
  for (int i = 0; i < kSessions; ++i) {
    std::string expected = EventText(0, 0, 1);
    for (int step = 1; step <= 20; ++step)
      expected += EventText(i + 1, step * 10, 1);
    expected += EventText(0, 0, 4);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(got[i * 2 + k].status, 200) << i << "/" << k;
      EXPECT_EQ(StreamEventsOf(got[i * 2 + k].body), expected) << i << "/" << k;
    }
  }
  EXPECT_EQ(theirs.status, 200);
  EXPECT_EQ(StreamEventsOf(theirs.body), EventText(0, 0, 4));
  const auto ended = Clock::now();
  while (server_->Progress().OpenStreams() != 0 && Ms(ended) < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_->Progress().OpenStreams(), 0);
}

TEST_F(ProgressStreamTest, AStreamEndsWithItsConnectionsTime)
{
  Start(20000, [](AppServerOptions& o) { o.connectionSeconds = 2; });
  ASSERT_EQ(Lock(token_, logId_, "SZ0001"), 200);
  const auto start = Clock::now();
  const Streamed s = Get("/api/processeditor/progress/SZ0001", token_);
  const long long took = Ms(start);
  EXPECT_EQ(s.status, 200);
  EXPECT_GE(took, 2000 - EarlySlackMs(2000));
  EXPECT_LT(took, 2000 + BusySlackMs(2000));
  // Not the end of a save: the client follows the order again.
  EXPECT_EQ(s.body.find("status"), std::string::npos) << s.body;
  // Its stream is gone once the connection ended: a stream left behind
  // stays, so the wait is one any busy machine meets, not a bound.
  const auto ended = Clock::now();
  while (server_->Progress().OpenStreams() != 0 && Ms(ended) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_->Progress().OpenStreams(), 0);
}

TEST_F(ProgressStreamTest, StopEndsTheStreamsAtOnce)
{
  // More streams than workers, all ended by the stop at once: a stream the
  // stop left would last until its idle limit.
  constexpr int kIdleMs = 30000;
  Start(kIdleMs, [](AppServerOptions& o) { o.httpWorkers = 2; });
  std::vector<long long> sessions;
  for (int i = 0; i < 3; ++i) {
    const std::string number = "SZ9" + std::to_string(200 + i);
    AddOrder(990200 + i, number);
    sessions.push_back(Login(token_));
    ASSERT_EQ(Lock(token_, sessions.back(), number), 200);
  }
  std::vector<std::thread> readers;
  for (int i = 0; i < 6; ++i)
    readers.emplace_back([&, i] { Get("/api/processeditor/progress/SZ9" + std::to_string(200 + i / 2), token_, sessions[i / 2]); });
  const auto opening = Clock::now();
  while (server_->Progress().OpenStreams() < 6 && Ms(opening) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->Progress().OpenStreams(), 6);
  const auto start = Clock::now();
  server_->Stop();
  for (auto& t : readers)
    t.join();
  EXPECT_LT(Ms(start), kIdleMs / 10 + BusySlackMs(kIdleMs / 10));
  EXPECT_EQ(server_->Progress().OpenStreams(), 0);
}

TEST(ProgressHub, NormalisesOrderNumbers)
{
  EXPECT_EQ(appserver::ProgressHub::NormaliseOrder(" SZ/2024/ 01 "), "SZ-2024-01");
  EXPECT_EQ(appserver::ProgressHub::NormaliseOrder("SZ0001"), "SZ0001");
}

// What the client's reader gets on the wire: the head as the library
// writes it, each write of the stream one chunk, the last chunk after the
// final event, and the connection kept for the next request.
TEST_F(ProgressStreamTest, TheStreamsBytesOnTheWire)
{
  Start(2500);
  ASSERT_EQ(Lock(token_, logId_, "SZ0001"), 200);
  RawTls raw(server_->Port());
  ASSERT_TRUE(raw.Connected());
  ASSERT_TRUE(raw.Send("GET /api/processeditor/progress/SZ0001 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                       token_ + "\r\nAccept: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n"));
  const std::string streamed = raw.ReadUntil("0\r\n\r\n");
  EXPECT_EQ(streamed,
            "HTTP/1.1 200 OK\r\nCache-Control: no-cache\r\nContent-Type: text/event-stream\r\n"
            "Keep-Alive: timeout=2, max=10000\r\nTransfer-Encoding: chunked\r\n\r\n"
            "e\r\n: keep-alive\n\n\r\n"
            "29\r\ndata: {\"buno\":0,\"koteino\":0,\"status\":4}\n\n\r\n"
            "0\r\n\r\n");
  ASSERT_TRUE(raw.Send("GET /api/servicestatus HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const std::string next = raw.ReadUntil("}");
  EXPECT_EQ(next.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << next;
}

// A client that takes nothing of its stream is dropped once the events
// waiting for it pass their bound, and its place is given back; a client
// that reads the same order's stream gets every event.
TEST_F(ProgressStreamTest, AStreamWhoseClientTakesNothingIsDropped)
{
  Start(60000);
  ASSERT_EQ(Lock(token_, logId_, "SZ0001"), 200);
  RawTls unread(server_->Port());
  ASSERT_TRUE(unread.Connected());
  unread.SmallReceiveBuffer();
  ASSERT_TRUE(unread.Send("GET /api/processeditor/progress/SZ0001 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                          token_ + "\r\n\r\n"));
  const auto opened = Clock::now();
  while (server_->Progress().OpenStreams() < 1 && Ms(opened) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->Progress().OpenStreams(), 1);
  // Events until the stream is dropped: the kernel's buffers, then the
  // feed's bound. Bounded in count and time.
  server_->Progress().BeginSave("SZ0001");
  long long posted = 0;
  const auto posting = Clock::now();
  while (server_->Progress().OpenStreams() > 0 && posted < 4000000 && Ms(posting) < 60000) {
    for (int i = 0; i < 1000; ++i, ++posted)
      server_->Progress().Publish("SZ0001", 1 + posted % 1000, posted);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server_->Progress().OpenStreams(), 0) << posted << " events posted";

  // The place is free again, and a reading client gets its events.
  Streamed s;
  std::thread reader([&] { s = Get("/api/processeditor/progress/SZ0001", token_); });
  const auto again = Clock::now();
  while (server_->Progress().OpenStreams() < 1 && Ms(again) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->Progress().OpenStreams(), 1);
  std::string expected;
  for (int i = 1; i <= 300; ++i) {
    server_->Progress().Publish("SZ0001", 7, i);
    expected += EventText(7, i, 1);
  }
  server_->Progress().EndSave("SZ0001");
  expected += EventText(0, 0, 4);
  reader.join();
  EXPECT_EQ(s.status, 200);
  const std::string events = StreamEventsOf(s.body);
  EXPECT_TRUE(events == expected) << events.size() << " bytes of events, " << expected.size() << " expected";
}

// A stream's feed on its own, at chosen times: events in order, nothing
// taken while the client holds unsent bytes, a keep-alive after a silence,
// the final event after the idle limit, the last event ending the stream
// with what follows it dropped, and the bound on what waits.
TEST(ProgressHubFeed, TakesEventsKeepAlivesAndTheEnd)
{
  using Next = appserver::stage::StreamFeed::Next;
  appserver::ProgressHub::Options options;
  options.keepAliveMs = 2000;
  options.idleLimitMs = 10000;
  options.maxQueuedBytes = 200;
  appserver::ProgressHub hub(options);
  const auto t0 = Clock::now();
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  std::shared_ptr<appserver::stage::StreamFeed> feed;
  ASSERT_EQ(hub.Open("SZ/1", 1, "A", feed), appserver::ProgressHub::Opened::Yes);
  int wakes = 0;
  feed->Attach([&] { ++wakes; });
  std::string out;

  EXPECT_EQ(feed->Take(at(1000), 0, out), Next::More);
  EXPECT_EQ(out, "");
  EXPECT_EQ(feed->Take(at(2100), 0, out), Next::More);
  EXPECT_EQ(out, ": keep-alive\n\n");
  out.clear();
  hub.BeginSave("SZ-1");
  hub.Publish("SZ/1", 3, 30);
  EXPECT_EQ(wakes, 1);  // woken once until it looks
  // The client has not taken what it was sent: events wait, no keep-alive.
  EXPECT_EQ(feed->Take(at(9000), 17, out), Next::More);
  EXPECT_EQ(out, "");
  hub.Publish("SZ/1", 4, 40);
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(feed->Take(at(9100), 0, out), Next::More);
  EXPECT_EQ(out, EventText(0, 0, 1) + EventText(3, 30, 1) + EventText(4, 40, 1));
  out.clear();
  // Idle counts from the last event sent.
  EXPECT_EQ(feed->Take(at(18000), 0, out), Next::More);
  EXPECT_EQ(out, ": keep-alive\n\n");
  out.clear();
  EXPECT_EQ(feed->Take(at(19200), 0, out), Next::Last);
  EXPECT_EQ(out, EventText(0, 0, 4));

  // The save's end ends the stream; what follows it is not sent.
  std::shared_ptr<appserver::stage::StreamFeed> second;
  ASSERT_EQ(hub.Open("SZ/1", 1, "A", second), appserver::ProgressHub::Opened::Yes);
  hub.Publish("SZ/1", 5, 50);
  hub.EndSave("SZ/1");
  hub.Publish("SZ/1", 6, 60);
  out.clear();
  EXPECT_EQ(second->Take(Clock::now(), 0, out), Next::Last);
  EXPECT_EQ(out, EventText(5, 50, 1) + EventText(0, 0, 4));
  second.reset();

  // More than the bound waiting for a client that takes nothing: dropped.
  std::shared_ptr<appserver::stage::StreamFeed> third;
  ASSERT_EQ(hub.Open("SZ/1", 1, "A", third), appserver::ProgressHub::Opened::Yes);
  for (int i = 0; i < 4; ++i)
    hub.Publish("SZ/1", 1, i);  // 4 x 45 bytes: within 200
  out.clear();
  EXPECT_EQ(third->Take(Clock::now(), 1, out), Next::More);
  hub.Publish("SZ/1", 1, 99);
  EXPECT_EQ(third->Take(Clock::now(), 1, out), Next::Behind);
  EXPECT_EQ(out, "");
}
