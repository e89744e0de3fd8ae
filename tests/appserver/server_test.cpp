/*
 * Tests an HTTPS application server from outside, through a real TLS client. Each ServerTest
 * fixture builds an AppServer in demo mode with a fresh temporary directory, a system-chosen port,
 * the test certificate and a clock pinned to kFixedNow. Clients made by NewClient verify the
 * server against the test CA. A client logs in either as an operator, getting a session cookie, or
 * with the demo site's Bearer token; later requests carry one of these, and the tests check
 * session refusal, ownership of log ids, expiry, clock steps, sequence numbers under concurrency,
 * the shape of master answers, error pages and the request log. The ServerPieces tests call the
 * clock, address check, demo site and error page directly, and ServerProcess runs the built
 * executable as a child process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "demo.h"
#include "schema.h"
#include "server.h"
#include "server_clock.h"
#include "server_util.h"
#include "site_answers.h"
#include "support/test_helpers.h"
#include "temp_dir.h"

namespace {

using Json = nlohmann::ordered_json;
using appserver::AppServer;
using appserver::AppServerOptions;

// Every server and clock here starts at this instant, so answers that carry the time can be
// compared as exact strings, and the clock-step test derives each expected reading from it by
// adding its steps.
constexpr const char* kFixedNow = "2025-03-05 09:07:00";

// A client that verifies the server against the private test CA, as the real client does.
std::unique_ptr<httplib::SSLClient> NewClient(int port)
{
  // The client connects by numeric loopback address and must verify the certificate against
  // ca.pem, so a certificate that fails verification gives an empty Result rather than a response,
  // and every ASSERT_TRUE(res) fails.
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  client->set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  client->enable_server_certificate_verification(true);
  // Both timeouts are in seconds; the login test raises the read timeout for its slow path.
  client->set_connection_timeout(5);
  client->set_read_timeout(10);
  return client;
}

std::string Base64(const std::string& text) { return appserver::Base64Encode(text); }

// Keeps only the name=value pair before the first ';' and drops attributes such as HttpOnly and
// Secure, so it can be sent back as a Cookie header. With no Set-Cookie header the header text is
// empty and so is the result.
std::string CookieOf(const httplib::Result& res)
{
  const std::string header = res->get_header_value("Set-Cookie");
  return header.substr(0, header.find(';'));
}

// Json::parse throws on a body that is not JSON, which gtest reports as a failure of the test;
// ordered_json keeps the server's member order, which the master tests rely on when they read the
// first key.
Json Body(const httplib::Result& res) { return Json::parse(res->body); }

bool IsJson(const httplib::Result& res)
{
  // rfind at position 0 is a prefix test, so a type followed by a charset parameter still counts
  // as JSON.
  return res->get_header_value("Content-Type").rfind("application/json", 0) == 0;
}

class ServerTest : public ::testing::Test {
 protected:
  // Sessions last 16 minutes (960 seconds) by default; tests that need another timeout or clock
  // steps call StartServer again.
  void SetUp() override { StartServer(16 * 60); }
  void TearDown() override
  {
    // The server is destroyed before the directory holding its database and log is removed.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Any running server is destroyed first and a new temporary directory is made, so a restarted
  // server also begins with a freshly built demo database.
  void StartServer(int sessionTimeout, bool clockSteps = false)
  {
    server_.reset();
    dir_ = NewTempDir("hv-appserver-test");
    AppServerOptions options;
    options.dbPath = (dir_ / "site.db").string();
    options.demo = true;
    // Port 0 lets the system choose a free port, which Port() reports to the clients.
    options.port = 0;
    options.certFile = QTX_TEST_CERT_DIR "/server.pem";
    options.keyFile = QTX_TEST_CERT_DIR "/server.key";
    options.logFile = (dir_ / "requests.log").string();
    // Pins the clock to kFixedNow; clockSteps decides whether the /api/test/clock call exists at
    // all.
    options.fixedNow = kFixedNow;
    options.sessionTimeoutSeconds = sessionTimeout;
    options.clockSteps = clockSteps;
    server_ = std::make_unique<AppServer>(options);
    server_->Start();
  }

  std::unique_ptr<httplib::SSLClient> Client() { return NewClient(server_->Port()); }

  // Operator mode: an empty SESSIONID header and the operator code in the body.
  httplib::Result OperatorLogin(httplib::SSLClient& client, const std::string& tantocd)
  {
    // The body fields mimic a client terminal; the four address parts go as separate strings.
    const Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", tantocd},
                       {"ip1", "127"}, {"ip2", "0"}, {"ip3", "0"}, {"ip4", "1"}};
    return client.Post("/api/setting/initialize", {{"SESSIONID", ""}, {"Content-Encoding", "utf-8"}}, body.dump(),
                       "application/json");
  }

  httplib::Result TokenLogin(httplib::SSLClient& client, const std::string& token)
  {
    const Json body = {{"terminal", "PC01"}, {"exename", "QTX4400.exe"}, {"tantocd", nullptr}};
    // Token mode posts under /api/client with tantocd null; the operator is taken from the token.
    return client.Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + token}}, body.dump(),
                       "application/json");
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppServer> server_;
};

TEST_F(ServerTest, ServiceStatusNeedsNoSessionButEverythingElseDoes)
{
  auto client = Client();
  // The one route here answered without any session.
  auto status = client->Get("/api/servicestatus");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_TRUE(IsJson(status));
  const Json version = Body(status);
  // contains looks up single members whose names hold a dot, not nested paths.
  EXPECT_TRUE(version.contains("version.date"));
  EXPECT_TRUE(version.contains("version.hash"));

  // Each of these protected routes must answer 401 with a JSON error whose errorField names the
  // session.
  for (const char* path : {"/api/sysdate", "/api/master/tantomst", "/api/function/sequence/keikakumst/1",
                           "/api/setting/initialize/1"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 401) << path;
    ASSERT_TRUE(IsJson(res)) << path;
    EXPECT_EQ(Body(res)["errorDetails"]["errorField"], "session") << path;
  }
  // A POST to the SQL tool is refused the same way.
  auto sql = client->Post("/api/sql/sqltool/open", "[]", "application/json");
  ASSERT_TRUE(sql);
  EXPECT_EQ(sql->status, 401);

  // A DELETE carries its error message in Base64, as the client decodes it.
  auto logout = client->Delete("/api/setting/initialize/1");
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 401);
  EXPECT_EQ(Body(logout)["errorDetails"]["errorMessage"], Base64("no valid session"));

  // An unknown path still answers in JSON, with 404.
  auto unknown = client->Get("/api/nothing/here");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_TRUE(IsJson(unknown));
}

TEST_F(ServerTest, OperatorLoginSetsAnHttpOnlyCookieThatLaterRequestsMustCarry)
{
  auto client = Client();
  auto login = OperatorLogin(*client, "000002");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;
  EXPECT_TRUE(IsJson(login));
  const std::string setCookie = login->get_header_value("Set-Cookie");
  // Both attributes are found by substring in the raw Set-Cookie header.
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(setCookie.find("Secure"), std::string::npos);
  const std::string cookie = CookieOf(login);
  // The name=value pair must be longer than 40 characters.
  ASSERT_GT(cookie.size(), 40u);

  const Json answer = Body(login);
  const std::vector<std::string> members = {"setting_data", "calendar", "settings", "tanto", "kikai", "gaicyu"};
  for (const auto& m : members)
    EXPECT_TRUE(answer.contains(m)) << m;
  const Json& data = answer["setting_data"];
  // The log id must be a positive integer; it is later the last path part for keep-alive and
  // logout.
  EXPECT_TRUE(data["logid"].is_number_integer());
  EXPECT_GT(data["logid"].get<long long>(), 0);
  EXPECT_EQ(data["sysdate"], kFixedNow);
  EXPECT_EQ(data["tantonm"], "山田 太郎");
  EXPECT_EQ(data["tantogrcd"], "G01");
  EXPECT_EQ(data["menulevel"], "B");
  EXPECT_EQ(data["length"], 6);
  EXPECT_EQ(data["secure_key"], "");

  // Settings are the texts the client writes to its ini file.
  EXPECT_EQ(answer["settings"]["CALSTART"], "2025");
  EXPECT_EQ(answer["settings"]["DCHGTIME"], "08:00:00");
  // The check covers every setting, including ones that look numeric such as CALSTART.
  for (const auto& item : answer["settings"].items())
    EXPECT_TRUE(item.value().is_string()) << item.key();

  // Calendar entries: kind descending, then code, year, month.
  const Json& calendar = answer["calendar"];
  // Needs more than 48 entries, so the order check below covers many pairs.
  ASSERT_GT(calendar.size(), 48u);
  for (size_t i = 1; i < calendar.size(); ++i) {
    const Json& a = calendar[i - 1];
    const Json& b = calendar[i];
    const auto ka = a["ckbn"].get<std::string>(), kb = b["ckbn"].get<std::string>();
    const auto ca = a["ccd"].get<std::string>(), cb = b["ccd"].get<std::string>();
    // Kind must be strictly descending, then code, year and month ascending; two adjacent entries
    // equal in all four fail too, so duplicate entries are caught.
    const bool ordered = ka > kb || (ka == kb && (ca < cb || (ca == cb && (a["cyear"] < b["cyear"] ||
                                                                           (a["cyear"] == b["cyear"] &&
                                                                            a["cmonth"] < b["cmonth"])))));
    EXPECT_TRUE(ordered) << a.dump() << " before " << b.dump();
  }
  // 2025-01-05 is a Sunday; 1 to 3 January are company holidays.
  EXPECT_EQ(calendar[0]["ckbn"], "Z");
  // ctable holds one character per day of a 31-day month; per the note above, days 1 to 3 and day
  // 5 carry '#' and day 4 is blank.
  EXPECT_EQ(calendar[0]["ctable"].get<std::string>().substr(0, 5), "### #");
  EXPECT_EQ(calendar[0]["ctable"].get<std::string>().size(), 31u);

  // The person pattern "@" is the standard day of the time-pattern example.
  const Json& standard = answer["tanto"]["@"];
  // Four time bands, the last running from 2200 to 200 and so crossing midnight, with kind "2".
  EXPECT_EQ(standard["tbl"].size(), 4u);
  EXPECT_EQ(standard["tbl"][3]["times"], 2200);
  EXPECT_EQ(standard["tbl"][3]["timee"], 200);
  EXPECT_EQ(standard["tbl"][3]["kbn"], "2");
  // The first gaicyu row carries no nouryoku member at all.
  EXPECT_FALSE(answer["gaicyu"]["@"]["tbl"][0].contains("nouryoku"));

  auto withCookie = client->Get("/api/sysdate", {{"Cookie", cookie}});
  ASSERT_TRUE(withCookie);
  EXPECT_EQ(withCookie->status, 200);
  EXPECT_EQ(Body(withCookie)["sysdate"], kFixedNow);

  // A well-formed id of 64 'a's that no login issued is refused, and so is a request with no
  // cookie.
  auto forged = client->Get("/api/sysdate", {{"Cookie", "HVSESSIONID=" + std::string(64, 'a')}});
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 401);
  auto bare = client->Get("/api/sysdate");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 401);
}

TEST_F(ServerTest, LoginRefusesUnknownOperatorsTokensAndBadBodies)
{
  auto client = Client();
  // A code that does not exist costs a password check, which runs below the
  // workers' priority (a second one at the lowest): a busy machine's other
  // work slows it down many times.
  client->set_read_timeout(120);
  auto unknown = OperatorLogin(*client, "999999");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 401);
  EXPECT_TRUE(IsJson(unknown));
  // A failed login must not set any cookie.
  EXPECT_TRUE(unknown->get_header_value("Set-Cookie").empty());

  // No SESSIONID header and a null operator code: still 401.
  auto noCode = client->Post("/api/setting/initialize", R"({"terminal":"PC01","tantocd":null})", "application/json");
  ASSERT_TRUE(noCode);
  EXPECT_EQ(noCode->status, 401);

  // A token of the right length, 64 zeros, that no session has.
  auto badToken = TokenLogin(*client, std::string(64, '0'));
  ASSERT_TRUE(badToken);
  EXPECT_EQ(badToken->status, 401);

  // A body that is not JSON answers 400 with a JSON error, not 401.
  auto badBody = client->Post("/api/setting/initialize", "not json", "application/json");
  ASSERT_TRUE(badBody);
  EXPECT_EQ(badBody->status, 400);
  EXPECT_TRUE(IsJson(badBody));
}

TEST_F(ServerTest, TokenModeLogsInUnderClientAndOpensSql)
{
  // The demo site's token, 64 characters long.
  const std::string token = server_->Demo().token;
  ASSERT_EQ(token.size(), 64u);
  auto client = Client();
  auto login = TokenLogin(*client, token);
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;
  // Token login sets no cookie; the token itself is sent again on each later request.
  EXPECT_TRUE(login->get_header_value("Set-Cookie").empty());
  EXPECT_EQ(Body(login)["setting_data"]["tantonm"], "管理 一郎");

  // The operator comes from the token, whatever the body names.
  const std::string sql = "SELECT TANTOCD, TANTONM FROM TANTOMST ORDER BY TANTOCD\r\n";
  // The SQL tool takes key/value1/value2 entries: SQLDATA holds the statement in Base64, ending in
  // CRLF, and TANTOCD here names 999999, an operator that does not log in; the query still runs as
  // the token's operator.
  const Json request = Json::array({{{"key", "SQLDATA"}, {"value1", Base64(sql)}, {"value2", nullptr}},
                                    {{"key", "TANTOCD"}, {"value1", "999999"}, {"value2", nullptr}}});
  const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
  auto open = client->Post("/api/client/sql/sqltool/open", bearer, request.dump(), "application/json");
  ASSERT_TRUE(open);
  ASSERT_EQ(open->status, 200) << open->body;
  const Json rows = Body(open);
  // Five rows, one per operator, with column names answered in lower case.
  ASSERT_EQ(rows["data"].size(), 5u);
  EXPECT_EQ(rows["data"][0]["tantocd"], "000001");
  EXPECT_EQ(rows["metadata"][0]["name"], "tantocd");

  // The same open under /api (operator mode spelling) is served too.
  auto plain = client->Post("/api/sql/sqltool/open", bearer, request.dump(), "application/json");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);

  // A writing statement is refused with a JSON error, not run.
  const Json insert = Json::array(
      {{{"key", "SQLDATA"}, {"value1", Base64("INSERT INTO DUAL (DUMMY) VALUES ('Y')")}, {"value2", nullptr}},
       {{"key", "TANTOCD"}, {"value1", "000001"}, {"value2", nullptr}}});
  auto refused = client->Post("/api/client/sql/sqltool/open", bearer, insert.dump(), "application/json");
  ASSERT_TRUE(refused);
  // Any 4xx status will do, as long as the error comes as JSON.
  EXPECT_GE(refused->status, 400);
  EXPECT_LT(refused->status, 500);
  EXPECT_TRUE(IsJson(refused));

  // A token of 64 'f's that no session has.
  auto wrong = client->Post("/api/client/sql/sqltool/open", {{"Authorization", "Bearer " + std::string(64, 'f')}},
                            request.dump(), "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);

  // A session id given on the command line travels in SESSIONID.
  auto viaHeader = client->Get("/api/sysdate", {{"SESSIONID", token}});
  ASSERT_TRUE(viaHeader);
  EXPECT_EQ(viaHeader->status, 200);
}

TEST_F(ServerTest, KeepAliveAndLogoutActOnlyOnTheCallersOwnLogId)
{
  auto client = Client();
  auto a = OperatorLogin(*client, "000002");
  auto b = OperatorLogin(*client, "000003");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->status, 200);
  ASSERT_EQ(b->status, 200);
  const httplib::Headers cookieA = {{"Cookie", CookieOf(a)}};
  const httplib::Headers cookieB = {{"Cookie", CookieOf(b)}};
  // Two logins give two distinct log ids.
  const std::string logA = std::to_string(Body(a)["setting_data"]["logid"].get<long long>());
  const std::string logB = std::to_string(Body(b)["setting_data"]["logid"].get<long long>());
  ASSERT_NE(logA, logB);

  auto keepOwn = client->Get("/api/setting/initialize/" + logA, cookieA);
  ASSERT_TRUE(keepOwn);
  EXPECT_EQ(keepOwn->status, 200);
  // A valid session naming another's log id gets 403, not 401, for keep-alive and logout alike.
  auto keepOther = client->Get("/api/setting/initialize/" + logB, cookieA);
  ASSERT_TRUE(keepOther);
  EXPECT_EQ(keepOther->status, 403);
  auto logoutOther = client->Delete("/api/setting/initialize/" + logB, cookieA);
  ASSERT_TRUE(logoutOther);
  EXPECT_EQ(logoutOther->status, 403);

  // Logging out ends only A's session; B's cookie still works afterwards.
  auto logoutOwn = client->Delete("/api/setting/initialize/" + logA, cookieA);
  ASSERT_TRUE(logoutOwn);
  EXPECT_EQ(logoutOwn->status, 200);
  auto afterLogout = client->Get("/api/sysdate", cookieA);
  ASSERT_TRUE(afterLogout);
  EXPECT_EQ(afterLogout->status, 401);
  auto otherStillIn = client->Get("/api/sysdate", cookieB);
  ASSERT_TRUE(otherStillIn);
  EXPECT_EQ(otherStillIn->status, 200);

  // Token mode: the log id of the token's session, not another's.
  const std::string token = server_->Demo().token;
  auto t = TokenLogin(*client, token);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->status, 200);
  const std::string logT = std::to_string(Body(t)["setting_data"]["logid"].get<long long>());
  const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
  auto keepT = client->Get("/api/setting/initialize/" + logT, bearer);
  ASSERT_TRUE(keepT);
  EXPECT_EQ(keepT->status, 200);
  // The token's session cannot touch B's log id either.
  auto keepTOther = client->Get("/api/setting/initialize/" + logB, bearer);
  ASSERT_TRUE(keepTOther);
  EXPECT_EQ(keepTOther->status, 403);
  // Logging out the token's log id ends the token's session: the token then gets 401.
  auto logoutT = client->Delete("/api/setting/initialize/" + logT, bearer);
  ASSERT_TRUE(logoutT);
  EXPECT_EQ(logoutT->status, 200);
  auto afterT = client->Get("/api/sysdate", bearer);
  ASSERT_TRUE(afterT);
  EXPECT_EQ(afterT->status, 401);
}

TEST_F(ServerTest, SessionExpiresWithoutKeepAlive)
{
  // A one-second session timeout; the 2.2-second sleep passes it with margin, while the request
  // right after login is inside it.
  StartServer(1);
  auto client = Client();
  auto login = OperatorLogin(*client, "000002");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  const httplib::Headers cookie = {{"Cookie", CookieOf(login)}};
  auto fresh = client->Get("/api/sysdate", cookie);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  auto stale = client->Get("/api/sysdate", cookie);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 401);
}

// A test steps the server's clock forward and back while it runs: the
// login's sysdate, GET /sysdate and SQL's SYSDATE move with it; a step that
// is no whole number of seconds, or past a week, is refused and moves
// nothing; without --clock-steps there is no such call.
TEST_F(ServerTest, ATestStepsTheServersClockEverywhereItAnswersWithTime)
{
  {
    // Made in its own block against the server from SetUp, which was started without clock steps.
    auto client = Client();
    auto absent = client->Post("/api/test/clock", R"({"stepSeconds": 60})", "application/json");
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->status, 404);
  }
  StartServer(16 * 60, true);
  auto client = Client();
  // Returns -1 when there was no response, so a dead connection never matches an expected status.
  const auto step = [&](const std::string& body) {
    auto res = client->Post("/api/test/clock", body, "application/json");
    return res ? res->status : -1;
  };
  auto login = OperatorLogin(*client, "000002");
  ASSERT_TRUE(login);
  const httplib::Headers cookie = {{"Cookie", CookieOf(login)}};
  const auto sysdate = [&] {
    auto res = client->Get("/api/sysdate", cookie);
    return res && res->status == 200 ? Body(res)["sysdate"].get<std::string>() : std::string("no answer");
  };
  const auto sqlSysdate = [&] {
    // The SQL tool's SYSDATE must read the same stepped clock as GET /sysdate.
    const std::string sql = "SELECT TO_CHAR(SYSDATE, 'YYYY-MM-DD HH24:MI:SS') AS NOW FROM DUAL\r\n";
    const Json request = Json::array({{{"key", "SQLDATA"}, {"value1", Base64(sql)}, {"value2", nullptr}},
                                      {{"key", "TANTOCD"}, {"value1", "000002"}, {"value2", nullptr}}});
    auto res = client->Post("/api/sql/sqltool/open", cookie, request.dump(), "application/json");
    return res && res->status == 200 ? Body(res)["data"][0]["now"].get<std::string>()
                                     : std::string("no answer ") + (res ? res->body : "");
  };
  EXPECT_EQ(sysdate(), kFixedNow);

  // From the fixed instant, +90 seconds then -600 is a net -510, so 09:07:00 becomes 09:08:30 and
  // then 08:58:30.
  EXPECT_EQ(step(R"({"stepSeconds": 90})"), 200);
  EXPECT_EQ(sysdate(), "2025-03-05 09:08:30");
  EXPECT_EQ(sqlSysdate(), "2025-03-05 09:08:30");
  EXPECT_EQ(step(R"({"stepSeconds": -600})"), 200);
  EXPECT_EQ(sysdate(), "2025-03-05 08:58:30");
  // A fresh login reports the stepped time as well.
  auto again = OperatorLogin(*client, "000002");
  ASSERT_TRUE(again);
  EXPECT_EQ(Body(again)["setting_data"]["sysdate"], "2025-03-05 08:58:30");

  // Refused: a step given as a string or a fraction, a wrong key, an array, a bare number, 604801
  // seconds either way (a week is 604800), stands without a boolean, and stands together with a
  // step. None of them moves the clock.
  for (const char* bad : {R"({"stepSeconds": "60"})", R"({"stepSeconds": 1.5})", R"({"steps": 60})", "[60]",
                          R"({"stepSeconds": 604801})", R"({"stepSeconds": -604801})", "60", R"({"stands": 1})",
                          R"({"stands": "true"})", R"({"stands": true, "stepSeconds": 60})"})
    EXPECT_EQ(step(bad), 400) << bad;
  EXPECT_EQ(sysdate(), "2025-03-05 08:58:30");
  // On a clock pinned to a fixed instant, holding and letting go are both accepted and leave the
  // reading unchanged.
  EXPECT_EQ(step(R"({"stands": true})"), 200);
  EXPECT_EQ(sysdate(), "2025-03-05 08:58:30");
  EXPECT_EQ(step(R"({"stands": false})"), 200);
  EXPECT_EQ(sysdate(), "2025-03-05 08:58:30");
}

// A running clock held: it answers the second it stood at however long it
// stands, and once let go runs on as if it had never stood; held again
// while it stands, it keeps its first reading.
TEST(ServerPieces, ARunningClockStandsUntilLetGo)
{
  // The second argument makes the clock run from the given instant.
  appserver::ServerClock clock("2025-03-05 09:07:00", true);
  const auto seconds = [](const std::string& text) {
    // Reads hours, minutes and seconds from positions 11, 14 and 17 of "YYYY-MM-DD HH:MM:SS" into
    // seconds since midnight.
    return std::stoi(text.substr(11, 2)) * 3600 + std::stoi(text.substr(14, 2)) * 60 + std::stoi(text.substr(17, 2));
  };
  clock.Stand(true);
  const std::string stood = clock.NowText();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Held a second time while it stands; the first reading must be kept.
  clock.Stand(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(clock.NowText(), stood);
  clock.Stand(false);
  // About 2.2 seconds passed since the first reading, so a clock that runs on as if it had never
  // stood is at least 2 seconds ahead.
  EXPECT_GE(seconds(clock.NowText()) - seconds(stood), 2);
}

TEST(ServerPieces, OnlyThisMachinesAddressesAreLoopback)
{
  // Accepted: any 127 address with four parts of at most 255, ::1 and IPv4-mapped 127. Refused: a
  // longer first part, three or five parts, 256, an empty part, an empty string, ::, link-local
  // and mapped non-127 addresses.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},       {"127.255.3.4", true},  {"::1", true},          {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false},       {"1127.0.0.1", false},  {"127.0.0", false},     {"127.0.0.1.5", false},
      {"127.0.0.256", false},    {"", false},            {"::ffff:10.0.0.1", false}, {"::", false},
      {"127..0.1", false},       {"fe80::1", false},
  };
  for (const auto& [address, loopback] : cases)
    EXPECT_EQ(appserver::IsLoopbackAddress(address), loopback) << address;
}

TEST_F(ServerTest, ConcurrentClientsNeverReceiveTheSameNumber)
{
  // One session, made through a temporary client, whose cookie every thread shares, so the same
  // session is used concurrently.
  auto login = OperatorLogin(*Client(), "000001");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  const httplib::Headers cookie = {{"Cookie", CookieOf(login)}};

  // 6 clients × 15 blocks × 3 numbers = 270 numbers expected.
  constexpr int kClients = 6;
  constexpr int kBlocks = 15;
  constexpr int kCount = 3;
  std::mutex mutex;
  std::vector<long long> numbers;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    // Each thread opens its own connection; failures are counted and checked only after every
    // thread has joined.
    threads.emplace_back([&] {
      auto client = Client();
      for (int i = 0; i < kBlocks; ++i) {
        auto res = client->Get("/api/function/sequence/keikakumst/" + std::to_string(kCount), cookie);
        if (!res || res->status != 200) {
          ++failures;
          continue;
        }
        const Json block = Json::parse(res->body);
        const long long from = block["from"], to = block["to"];
        // A block runs from..to inclusive and must hold exactly kCount numbers.
        if (to - from + 1 != kCount)
          ++failures;
        // The mutex guards the shared vector that every thread appends to.
        std::lock_guard lock(mutex);
        for (long long n = from; n <= to; ++n)
          numbers.push_back(n);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  // A set as large as the vector means no number was handed out twice.
  const std::set<long long> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), numbers.size());
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kClients * kBlocks * kCount));
  // The demo's own steps keep their ids.
  EXPECT_GT(*distinct.begin(), 11);

  auto client = Client();
  // A count of 0, a count that is not a number, 1000001, and a key holding a space all answer 400.
  for (const char* bad : {"/api/function/sequence/keikakumst/0", "/api/function/sequence/keikakumst/abc",
                          "/api/function/sequence/keikakumst/1000001", "/api/function/sequence/bad%20key/1"}) {
    auto res = client->Get(bad, cookie);
    ASSERT_TRUE(res) << bad;
    EXPECT_EQ(res->status, 400) << bad;
  }
}

TEST_F(ServerTest, MasterAnswersBeginWithTheTypeHeaderInKeyOrderWithTheirCalendars)
{
  auto client = Client();
  auto login = OperatorLogin(*client, "000001");
  ASSERT_TRUE(login);
  const httplib::Headers cookie = {{"Cookie", CookieOf(login)}};

  // A master's name, its key column, its calendar kind and its number of data rows.
  struct Case {
    const char *name, *key, *kind;
    size_t rows;
  };
  for (const Case& c : {Case{"kikaimst", "kikaicd", "K", 4}, Case{"kouteikmst", "keikoteicd", "P", 13},
                        Case{"siiremst", "sicd", "G", 4}, Case{"tantomst", "tantocd", "T", 5}}) {
    auto res = client->Get(std::string("/api/master/") + c.name, cookie);
    ASSERT_TRUE(res) << c.name;
    ASSERT_EQ(res->status, 200) << c.name;
    const Json answer = Body(res);
    const Json& items = answer["items"];
    // items holds one type header row followed by the data rows.
    ASSERT_EQ(items.size(), c.rows + 1) << c.name;
    EXPECT_EQ(items[0].begin().key(), c.key) << c.name;
    EXPECT_EQ(items[0][c.key], "s") << c.name;
    // Each header value is a type letter: s, i, n or d.
    for (const auto& member : items[0].items())
      EXPECT_TRUE(member.value() == "s" || member.value() == "i" || member.value() == "n" || member.value() == "d")
          << c.name << "." << member.key();
    for (size_t i = 1; i < items.size(); ++i) {
      EXPECT_EQ(items[i].begin().key(), c.key);
      // From the second data row on, keys must be strictly ascending as strings.
      if (i > 1) {
        EXPECT_LT(items[i - 1][c.key].get<std::string>(), items[i][c.key].get<std::string>()) << c.name;
      }
    }
    for (const auto& entry : answer["calendar"])
      EXPECT_EQ(entry["ckbn"], c.kind) << c.name;
    // The process master carries the columns the pattern insertion and the
    // group rules read.
    // The supplier master says which supplier is stopped from trading.
    if (std::string(c.name) == "siiremst") {
      EXPECT_EQ(items[0]["torihikikbn"], "i");
      for (size_t i = 1; i < items.size(); ++i)
        EXPECT_EQ(items[i]["torihikikbn"], items[i]["sicd"] == "S004" ? 1 : 0) << items[i]["sicd"];
    }
    if (std::string(c.name) == "kouteikmst") {
      for (const char* column : {"jikankakud", "jikankakuh", "allowmaedanh", "allowatodanh", "waritukekbn",
                                 "paletwariflg", "kikaiwarigr", "camflg", "infoflg", "cammakeflg", "camlt",
                                 "deploybucd", "deploykoteiptncd", "delimiter"})
        EXPECT_TRUE(items[0].contains(column)) << column;
    }
  }

  auto tanto = Body(client->Get("/api/master/tantomst", cookie));
  // The operator master's header leaves out the password and sortno columns.
  EXPECT_FALSE(tanto["items"][0].contains("password"));
  EXPECT_FALSE(tanto["items"][0].contains("sortno"));
  // inpymd is typed d, and the first data row holds the fixed instant.
  EXPECT_EQ(tanto["items"][0]["inpymd"], "d");
  EXPECT_EQ(tanto["items"][1]["inpymd"], kFixedNow);
  EXPECT_EQ(tanto["calendar"].size(), 2u);  // the person's own July of two years

  auto kikai = Body(client->Get("/api/master/kikaimst", cookie));
  // 24 calendar entries, the first for M003 in month 1.
  EXPECT_EQ(kikai["calendar"].size(), 24u);
  EXPECT_EQ(kikai["calendar"][0]["ccd"], "M003");
  EXPECT_EQ(kikai["calendar"][0]["cmonth"], 1);
  EXPECT_EQ(kikai["calendar"][23]["cyear"], 2026);

  auto saveTag = client->Get("/api/master/savetagmst", cookie);
  ASSERT_TRUE(saveTag);
  EXPECT_EQ(saveTag->status, 200);
  const auto saveTags = Body(saveTag);
  // savetagmst answers a bare array instead of an object with items.
  ASSERT_TRUE(saveTags.is_array());
  ASSERT_FALSE(saveTags.empty());
  // A bare array that still begins with its type header, key column first.
  EXPECT_EQ(saveTags[0].begin().key(), "savetagid");
  EXPECT_EQ(saveTags[0]["savetagid"], "i");

  auto unknown = client->Get("/api/master/seizomst", cookie);
  ASSERT_TRUE(unknown);
  // seizomst is not among the served masters.
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(ServerTest, UnexpectedFailureAnswersAnEscapedHtmlPageWithoutDetails)
{
  auto client = Client();
  auto login = OperatorLogin(*client, "000001");
  ASSERT_TRUE(login);
  const httplib::Headers cookie = {{"Cookie", CookieOf(login)}};
  // The site database vanishes under the running server; sessions live elsewhere.
  std::filesystem::rename(dir_ / "site.db", dir_ / "moved.db");
  auto res = client->Get("/api/master/kikaimst", cookie);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  // The page must be HTML that names the requested path and contains neither the file name, the
  // cookie name nor SQL text.
  EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), 0u);
  EXPECT_NE(res->body.find("/api/master/kikaimst"), std::string::npos);
  EXPECT_EQ(res->body.find("site.db"), std::string::npos);
  EXPECT_EQ(res->body.find("HVSESSIONID"), std::string::npos);
  EXPECT_EQ(res->body.find("SELECT"), std::string::npos);
  // Moved back so the directory is as it was before TearDown.
  std::filesystem::rename(dir_ / "moved.db", dir_ / "site.db");
}

TEST_F(ServerTest, RequestLogHoldsNoSecrets)
{
  auto client = Client();
  auto login = OperatorLogin(*client, "000001");
  ASSERT_TRUE(login);
  const std::string cookie = CookieOf(login);
  const std::string token = server_->Demo().token;
  // Results are ignored; only the log lines these requests leave matter.
  client->Get("/api/sysdate", {{"Cookie", cookie}});
  TokenLogin(*client, token);
  // The server is stopped before the log is read.
  server_->Stop();

  std::ifstream in(dir_ / "requests.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  // Log lines are tab-separated: method, path and status, then further fields.
  EXPECT_NE(log.find("POST\t/api/setting/initialize\t200\t"), std::string::npos) << log;
  EXPECT_NE(log.find("GET\t/api/sysdate\t200\t"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);
  // Neither the token, the cookie's value after '=', nor the tantocd field from the login body may
  // appear in the log.
  EXPECT_EQ(log.find(cookie.substr(cookie.find('=') + 1)), std::string::npos);
  EXPECT_EQ(log.find("tantocd"), std::string::npos);
}

TEST(ServerPieces, DemoSiteFitsTheSchemaAndErrorPagesAreEscaped)
{
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // The demo site is filled into an in-memory database built from the schema.
  CreateSchema(db);
  const appserver::ServerClock clock(kFixedNow);
  const appserver::DemoSite site = appserver::FillDemoSite(db, clock);
  // gtest evaluates the streamed message only on failure, so front() is called only when gaps is
  // not empty.
  EXPECT_TRUE(site.gaps.empty()) << site.gaps.front();
  EXPECT_NE(std::find(site.operators.begin(), site.operators.end(), "000001"), site.operators.end());
  // A process pattern the import can expand: header row 0 and its steps.
  appserver::Statement patterns(db, "SELECT COUNT(*) FROM KPTNMST WHERE KOTEIPTNCD = 'PT01' AND KPSEQNO > 0");
  ASSERT_TRUE(patterns.Step());
  EXPECT_EQ(patterns.Int(0), 4);
  // More than five orders must have plan rows joined to them.
  appserver::Statement orders(db, "SELECT COUNT(*) FROM SEIZOMST S JOIN KEIKAKUMST K ON K.SEIZONO = S.SEIZONO");
  ASSERT_TRUE(orders.Step());
  EXPECT_GT(orders.Int(0), 5);
  sqlite3_close(db);

  // The script tags in the path must come back escaped.
  const std::string page = appserver::ErrorPage(500, "GET", "/api/<script>alert(1)</script>");
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
}

// The executable: prints the demo login, serves, and stops cleanly on SIGTERM.
TEST(ServerProcess, StopsCleanlyOnSigterm)
{
  const auto dir = NewTempDir("hv-appserver-test");
  const std::string binary = QTX_BINARY_DIR "/appserver/hv-appserver";
  // The executable must have been built before this test runs.
  ASSERT_TRUE(std::filesystem::exists(binary));
  const std::string db = (dir / "site.db").string();
  std::vector<std::string> args = {binary,          "--db",   db,
                                   "--demo",        "--listen", "127.0.0.1:0",
                                   "--cert",        QTX_TEST_CERT_DIR "/server.pem",
                                   "--key",         QTX_TEST_CERT_DIR "/server.key",
                                   "--fixed-now",   kFixedNow};
  int out[2];
  // Both ends of the pipe are close-on-exec, so neither leaks into a child through a plain exec.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t pid = SpawnTiedToTest(args, out[1]);
  ASSERT_GT(pid, 0);
  // The parent closes its write end so fgets sees end of file once the child's end closes, instead
  // of blocking forever if the child dies before printing its port.
  close(out[1]);

  FILE* lines = fdopen(out[0], "r");
  std::vector<std::string> printed;
  char buffer[512];
  int port = 0;
  // Lines are collected until the listening line, so the operator and token lines printed before
  // it are in printed.
  while (fgets(buffer, sizeof buffer, lines)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    printed.push_back(line);
    if (line.rfind("listening https://127.0.0.1:", 0) == 0) {
      port = std::stoi(line.substr(line.rfind(':') + 1));
      break;
    }
  }
  ASSERT_GT(port, 0);
  EXPECT_NE(std::find(printed.begin(), printed.end(), "operator 000001"), printed.end());
  std::string token;
  for (const auto& line : printed)
    if (line.rfind("token ", 0) == 0)
      token = line.substr(6);
  EXPECT_EQ(token.size(), 64u);

  auto client = NewClient(port);
  auto status = client->Get("/api/servicestatus");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);

  // SIGTERM must lead to a normal exit with status 0.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  fclose(lines);
  EXPECT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);

  // Without a certificate it refuses to start rather than serve plain HTTP.
  std::vector<std::string> noCert = {binary, "--db", db, "--listen", "127.0.0.1:0"};
  pid = SpawnTiedToTest(noCert);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(wstatus));
  // The process must exit with a nonzero status instead of serving.
  EXPECT_NE(WEXITSTATUS(wstatus), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
