#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "progress_stream.h"
#include "server.h"
#include "server_util.h"
#include "session_store.h"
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
  const auto never = std::chrono::steady_clock::time_point::max();
  {
    std::vector<std::unique_ptr<httplib::Response>> open;
    const auto stream = [&](long long logId, const std::string& tantoCd) {
      auto res = std::make_unique<httplib::Response>();
      const Opened opened = hub.Stream("SZ0001", logId, tantoCd, never, *res);
      if (opened == Opened::Yes)
        open.push_back(std::move(res));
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
  // A stream is given back when its answer ends, to its session and its operator.
  EXPECT_EQ(hub.OpenStreams(), 0);
  httplib::Response again;
  EXPECT_EQ(hub.Stream("SZ0001", 1, "A", never, again), Opened::Yes);
  EXPECT_EQ(appserver::ProgressHub::Options().maxPerSession, 2);
}

TEST_F(ProgressStreamTest, OneOperatorsStreamsLeaveTheServerToOthers)
{
  // 16 workers: at most 4 streams in all, 3 of one operator.
  Start(10000, [](AppServerOptions& o) {
    o.httpWorkers = 16;
    o.progressStreamsPerOperator = 3;
  });
  // One operator opens 10 sessions, each locking an order and asking for
  // two streams of it: 20 streams, more than the server has workers.
  const std::string greedy = server_->Sessions().IssueToken("000002");
  std::vector<long long> sessions;
  for (int i = 0; i < 10; ++i) {
    const std::string number = "SZ9" + std::to_string(100 + i);
    AddOrder(990100 + i, number);
    sessions.push_back(Login(greedy));
    ASSERT_GT(sessions.back(), 0);
    ASSERT_EQ(Lock(greedy, sessions.back(), number), 200);
  }
  std::atomic<int> opened{0}, tooMany{0}, other{0};
  std::atomic<bool> toldWhen{true};
  std::vector<std::thread> readers;
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 2; ++k)
      readers.emplace_back([&, i] {
        const Streamed s = Get("/api/processeditor/progress/SZ9" + std::to_string(100 + i), greedy, sessions[i]);
        if (s.status == 200)
          ++opened;
        else if (s.status == 429 || s.status == 503) {
          ++tooMany;
          if (s.retryAfter.empty())
            toldWhen = false;
        } else
          ++other;
      });
  const auto settled = Clock::now();
  while (tooMany + server_->Progress().OpenStreams() < 20 && Ms(settled) < 20000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // While the operator holds what it may, others are served: a probe, a
  // login, another operator's stream.
  EXPECT_EQ(server_->Progress().OpenStreams(), 3);
  auto client = Client();
  for (int i = 0; i < 5; ++i) {
    const auto probe = client->Get("/api/servicestatus");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 200);
  }
  const long long someone = Login(token_);
  EXPECT_GT(someone, 0);
  ASSERT_EQ(Lock(token_, someone, "SZ0001"), 200);
  Streamed theirs;
  std::thread reader([&] { theirs = Get("/api/processeditor/progress/SZ0001", token_, someone); });
  const auto waited = Clock::now();
  while (server_->Progress().OpenStreams() < 4 && Ms(waited) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server_->Progress().OpenStreams(), 4);
  // The server's bound: a third operator waits its turn.
  const std::string third = server_->Sessions().IssueToken("000003");
  const long long thirdLog = Login(third);
  ASSERT_EQ(Lock(third, thirdLog, "SZ0002"), 200);
  const Streamed full = Get("/api/processeditor/progress/SZ0002", third, thirdLog);
  EXPECT_EQ(full.status, 503);
  EXPECT_FALSE(full.retryAfter.empty());
  reader.join();
  for (auto& t : readers)
    t.join();
  EXPECT_EQ(theirs.status, 200);
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(tooMany, 17);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(toldWhen);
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
  const auto ended = Clock::now();
  while (server_->Progress().OpenStreams() != 0 && Ms(ended) < 2000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_->Progress().OpenStreams(), 0);
}

TEST_F(ProgressStreamTest, StopEndsTheStreamsAtOnce)
{
  Start(30000);
  ASSERT_EQ(Lock(token_, logId_, "SZ0001"), 200);
  Streamed s;
  std::thread reader([&] { s = Get("/api/processeditor/progress/SZ0001", token_); });
  for (int i = 0; i < 200 && server_->Progress().OpenStreams() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->Progress().OpenStreams(), 1);
  const auto start = Clock::now();
  server_->Stop();
  reader.join();
  EXPECT_LT(Ms(start), 2000);
}

TEST(ProgressHub, NormalisesOrderNumbers)
{
  EXPECT_EQ(appserver::ProgressHub::NormaliseOrder(" SZ/2024/ 01 "), "SZ-2024-01");
  EXPECT_EQ(appserver::ProgressHub::NormaliseOrder("SZ0001"), "SZ0001");
}
