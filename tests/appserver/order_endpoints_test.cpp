// The order endpoints of the stand-in server: edit locks, the whole-order
// read and the order save, against an in-process server on a demo site.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "progress_stream.h"
#include "schema.h"
#include "server.h"
#include "server_clock.h"
#include "server_util.h"
#include "session_store.h"
#include "support/stream_events.h"
#include "support/timing.h"
#include "temp_dir.h"

namespace {

using Json = nlohmann::ordered_json;
using appserver::AppServer;
using appserver::AppServerOptions;
using appserver::ServerClock;

// The server is started with this as its fixed clock (options.fixedNow), so the save test can
// expect UPDYMD to equal this exact text; changing it changes that expectation too.
constexpr const char* kFixedNow = "2025-03-05 09:07:00";
// Used to find the demo order's id through DemoOrderId and to open its progress stream. Several
// SQL queries below repeat the same number as a literal, so a change here must be made there as
// well.
constexpr const char* kDemoOrder = "S2026-001";

// One logged-in client session (a bearer token of its own).
struct Client {
  // Each Client owns its own TLS connection, so sessions in the race test send requests on
  // separate connections instead of sharing one.
  std::unique_ptr<httplib::SSLClient> http;
  // Issued straight from the server's session store in Login; every request sends it as a bearer
  // token.
  std::string token;
  // Taken from the login answer's setting_data.logid; it stays 0 if that login failed.
  long long logId = 0;

  // Both headers go with every call. The tests expect a 403 when the exelogid (or the log id in a
  // lock path) belongs to another session than the token's.
  httplib::Headers Headers() const
  {
    return {{"Authorization", "Bearer " + token}, {"exelogid", std::to_string(logId)}};
  }
  // The log id in the path defaults to the client's own. A nonzero asLogId lets a test act in
  // another session's name, which the lock tests expect to be refused with 403.
  httplib::Result Lock(const std::string& body, long long asLogId = 0)
  {
    return http->Post(("/api/lock/seizomst/" + std::to_string(asLogId ? asLogId : logId)).c_str(), Headers(), body,
                      "application/json");
  }
  // Sends the only body shape the lock endpoint accepts: an array of exactly one object whose id
  // is a string of digits. For example, id 7 becomes [{"id":"7"}].
  httplib::Result LockOrder(long long id) { return Lock("[{\"id\":\"" + std::to_string(id) + "\"}]"); }
  // DELETE on the session's lock path; the lock tests show that it frees every lock of the
  // session, and that it answers 200 even when none is held.
  httplib::Result Release(long long asLogId = 0)
  {
    return http->Delete(("/api/lock/seizomst/" + std::to_string(asLogId ? asLogId : logId)).c_str(), Headers());
  }
  // The id is passed as raw text, so tests can send ids that are not valid numbers and check for
  // the 400.
  httplib::Result Read(const std::string& id)
  {
    return http->Get(("/api/processeditor/v2/" + id).c_str(), Headers());
  }
  httplib::Result Save(const Json& body) { return Save(body.dump()); }
  // This overload sends the text unchanged, which lets tests post bodies that are not objects, or
  // numbers that a Json value could not hold exactly.
  httplib::Result Save(const std::string& body)
  {
    return http->Post("/api/processeditor", Headers(), body, "application/json");
  }
  httplib::Result Logout()
  {
    // Ends the session. LogoutAndExpiryReleaseTheSessionsLocks shows that this frees the session's
    // locks.
    return http->Delete(("/api/setting/initialize/" + std::to_string(logId)).c_str(), Headers());
  }
};

class OrderEndpointsTest : public ::testing::Test {
 protected:
  // The drop faults close connections mid-exchange. Ignoring SIGPIPE keeps a write to a closed
  // socket from killing the whole test process; the write fails instead.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  // A session life of 960 seconds is long enough that no session expires during a test, unless the
  // test restarts the server with a shorter one.
  void SetUp() override { StartServer(16 * 60); }
  void TearDown() override
  {
    // The server is destroyed before its directory is removed, so its database is still in place
    // while the server shuts down.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  void StartServer(int sessionTimeout)
  {
    // Tearing down the old server and its directory means each restart begins from fresh demo
    // data. Sessions, tokens and locks from before a restart do not carry over, so tests log in
    // again afterwards.
    server_.reset();
    if (!dir_.empty())
      std::filesystem::remove_all(dir_);
    dir_ = NewTempDir("hv-order-test");
    AppServerOptions options;
    options.dbPath = (dir_ / "site.db").string();
    options.demo = true;
    // Port 0 leaves the choice of port to the server; clients read the chosen port back through
    // Port().
    options.port = 0;
    options.certFile = QTX_TEST_CERT_DIR "/server.pem";
    options.keyFile = QTX_TEST_CERT_DIR "/server.key";
    options.fixedNow = kFixedNow;
    options.sessionTimeoutSeconds = sessionTimeout;
    // This enables /api/test/faults. OrderFaultSwitch shows that the endpoint answers 404 when the
    // flag is left off.
    options.faults = true;
    server_ = std::make_unique<AppServer>(options);
    server_->Start();
  }

  std::unique_ptr<httplib::SSLClient> Http()
  {
    // Each call gives a fresh client that checks the server's certificate against the test CA. The
    // connection and read timeouts bound every request, so a stalled server shows up as a failed
    // Result rather than a hung test.
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server_->Port());
    client->set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(5);
    client->set_read_timeout(20);
    return client;
  }

  // A new session of an operator, through a token of its own.
  Client Login(const std::string& tantoCd = "000001")
  {
    // The token comes straight from the session store, with no credential check. The initialize
    // call then opens the session and returns its log id. If that call fails, EXPECT_TRUE records
    // the failure and the Client is returned with logId 0.
    Client c;
    c.http = Http();
    c.token = server_->Sessions().IssueToken(tantoCd);
    auto res = c.http->Post("/api/client/setting/initialize", {{"Authorization", "Bearer " + c.token}},
                            R"({"tantocd":null})", "application/json");
    EXPECT_TRUE(res && res->status == 200);
    if (res && res->status == 200)
      c.logId = Json::parse(res->body)["setting_data"]["logid"].get<long long>();
    return c;
  }

  std::string Query(const std::string& sql)
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir_ / "site.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Waits up to ten seconds while the server holds a write lock, instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    std::string out;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* p, int n, char** values, char**) {
          auto& text = *static_cast<std::string*>(p);
          // A null value is written as "NULL". The separator is "|" between columns and "\n" after
          // the last one.
          for (int i = 0; i < n; ++i)
            text += std::string(values[i] ? values[i] : "NULL") + (i + 1 < n ? "|" : "\n");
          return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
  }

  void Exec(const std::string& sql)
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir_ / "site.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // Every row of the tables a save may touch, as text.
  std::string Snapshot()
  {
    // Every table is listed in a fixed order with its rows ordered by rowid. Two equal snapshots
    // therefore mean that no row in these tables was added, removed or changed. The refusal tests
    // compare a snapshot taken before with one taken after each save.
    std::string all;
    for (const char* table : {"SEIZOMST", "SEIZOOPT", "SEIZODMST", "BUHINKOMST", "BUHINKOOPT", "KEIKAKUMST",
                              "KEIKAKUOPT", "KEIKAKUSUB", "KEIKAKUJWMST", "KEIKAKUSMST", "LINKMST", "GAICYUKOUHODATA",
                              "JISEKIDATA", "BUCKETWARIDATA"})
      all += std::string(table) + ":\n" + Query(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    return all;
  }

  // Query returns the id followed by a newline, which stoll stops at. An empty result (no such
  // order) makes stoll throw.
  long long DemoOrderId() { return std::stoll(Query(std::string("SELECT ID FROM SEIZOMST WHERE SEIZONO = '") + kDemoOrder + "'")); }

  Json ReadOrder(Client& c, long long id)
  {
    // Reads do not need a lock. On a missing response this returns a null Json after recording the
    // failure; a body that is not JSON makes parse throw.
    auto res = c.Read(std::to_string(id));
    EXPECT_TRUE(res);
    if (!res)
      return nullptr;
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body);
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppServer> server_;
};

// ---- the read --------------------------------------------------------------

struct KeyList {
  // Member pairs keep the file's order for each object name. CheckMembers looks an object name up
  // with at(), so a name missing from the file throws.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> objects;  // object -> (key, kind)
};

KeyList LoadKeyList()
{
  KeyList list;
  std::ifstream in(QTX_SOURCE_DIR "/tests/appserver/data/order_read_keys.txt");
  EXPECT_TRUE(in.good());
  std::string line;
  // Each line holds three whitespace-separated fields: object, member and kind. Blank lines and
  // lines starting with # are skipped.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    std::string object, key, kind;
    fields >> object >> key >> kind;
    list.objects[object].emplace_back(key, kind);
  }
  return list;
}

// Accepts only text of exactly this shape: a 'd' position must be a digit, and every other
// position must match the shape's character. A date without its time, only ten characters long,
// fails on length.
bool IsDateText(const Json& v)
{
  if (!v.is_string())
    return false;
  const std::string s = v.get<std::string>();
  static const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (s.size() != shape.size())
    return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i])
      return false;
  return true;
}

bool KindMatches(const Json& v, const std::string& kind, bool nullable)
{
  // A null passes when the caller allows nulls, or when the listed kind itself is "object|null".
  if (v.is_null())
    return nullable || kind == "object|null";
  if (kind == "int")
    return v.is_number_integer();
  // The kind "float" accepts integers as well, because a whole amount may come back without a
  // fraction.
  if (kind == "float")
    return v.is_number();
  if (kind == "text")
    return v.is_string();
  if (kind == "date")
    return IsDateText(v);
  if (kind == "array")
    return v.is_array();
  // Any other kind, "object" and a non-null "object|null" among them, must be a JSON object.
  return v.is_object();
}

// Checks that `object` holds exactly the listed members, each of its kind.
void CheckMembers(const KeyList& list, const std::string& name, const Json& object, bool nullable = true)
{
  // ASSERT inside a void helper returns only from this helper. A missing member stops the checks
  // of this object, but the test goes on to the next one.
  ASSERT_TRUE(object.is_object()) << name;
  const auto& keys = list.objects.at(name);
  std::set<std::string> listed;
  for (const auto& [key, kind] : keys) {
    listed.insert(key);
    ASSERT_TRUE(object.contains(key)) << name << " lacks \"" << key << "\"";
    EXPECT_TRUE(KindMatches(object.at(key), kind, nullable)) << name << "." << key << " is " << object.at(key).dump()
                                                             << ", not " << kind;
  }
  // The second pass catches members the key list does not name, so the read may have neither fewer
  // nor more members than listed.
  for (auto it = object.begin(); it != object.end(); ++it)
    EXPECT_TRUE(listed.count(it.key())) << name << " has the unlisted member \"" << it.key() << "\"";
}

TEST_F(OrderEndpointsTest, TheReadAnswersEveryMemberOfTheKeyListWithItsKind)
{
  const KeyList list = LoadKeyList();
  Client a = Login();
  const Json order = ReadOrder(a, DemoOrderId());
  // The root, "unplanned", the sets and the links are checked with nullable false: none of their
  // listed members may be null.
  CheckMembers(list, "root", order, false);
  ASSERT_EQ(order["product"].size(), 1u);
  CheckMembers(list, "product", order["product"][0]);
  CheckMembers(list, "unplanned", order["unplanned"], false);
  // These count the nested objects that are present (not null), so the checks at the end can
  // confirm that the demo order exercises every kind.
  int jw = 0, jiseki = 0, purchase = 0, sets = 0;
  for (const Json& part : order["parts"])
    CheckMembers(list, "parts", part);
  for (const Json& step : order["processes"]) {
    CheckMembers(list, "processes", step);
    if (!step["jw"].is_null()) {
      CheckMembers(list, "jw", step["jw"]);
      ++jw;
    }
    if (!step["jiseki"].is_null()) {
      CheckMembers(list, "jiseki", step["jiseki"]);
      ++jiseki;
    }
    if (!step["order"].is_null()) {
      CheckMembers(list, "order", step["order"]);
      ++purchase;
    }
  }
  for (const Json& sub : order["sub"]) {
    CheckMembers(list, "sub", sub);
    for (const Json& set : sub["jw"]) {
      CheckMembers(list, "subjw", set, false);
      ++sets;
    }
  }
  for (const Json& link : order["links"])
    CheckMembers(list, "links", link, false);
  for (const Json& candidate : order["gaicyukouho"])
    CheckMembers(list, "gaicyukouho", candidate);
  // For nlohmann JSON, empty() is true for null as well as for an empty array or object, so either
  // form passes here.
  EXPECT_TRUE(order["dnitteidata"].empty());
  EXPECT_TRUE(order["sagyosengen"].empty());

  // The demo order fills every kind of nested object.
  EXPECT_EQ(order["parts"].size(), 2u);
  // If any of these counts falls, some kind of nested object is no longer type-checked, because
  // the loops above check only what is present.
  EXPECT_EQ(order["processes"].size(), 6u);
  EXPECT_EQ(jw, 4);
  EXPECT_EQ(jiseki, 3);
  EXPECT_EQ(purchase, 1);
  EXPECT_EQ(sets, 2);
  EXPECT_EQ(order["links"].size(), 6u);
  EXPECT_EQ(order["gaicyukouho"].size(), 2u);
}

TEST_F(OrderEndpointsTest, TheReadTakesEachMemberFromItsSource)
{
  Client a = Login();
  const Json order = ReadOrder(a, DemoOrderId());
  const Json& product = order["product"][0];
  EXPECT_EQ(product["seizono"], kDemoOrder);
  EXPECT_EQ(product["tokuicd"], "C0002");
  EXPECT_EQ(product["katanm1"], "搬送台車");     // the die master
  EXPECT_EQ(product["usercd7"], "U7");
  EXPECT_EQ(product["seizocolor"], 255);        // the option row
  EXPECT_EQ(product["keizanh"], 480);
  EXPECT_EQ(product["jyhseqno"], 5);
  EXPECT_EQ(product["memo00"], "メモ0");
  EXPECT_EQ(product["mkin"], 950000.5);
  EXPECT_EQ(product["savetagid"], nullptr);     // stored nowhere

  const Json& parts = order["parts"];
  EXPECT_EQ(parts[0]["buno"], 1);
  EXPECT_EQ(parts[1]["buno"], 2);
  EXPECT_EQ(parts[1]["buhinlevel"], 2);
  EXPECT_EQ(parts[1]["oyabuno"], 1);
  EXPECT_EQ(parts[1]["zaisitucd"], 3);
  EXPECT_EQ(parts[0]["sagyonm"], "通常作業");
  EXPECT_EQ(parts[0]["bsyubetunm"], "加工品");
  EXPECT_EQ(parts[0]["printoutflg"], 1);
  EXPECT_EQ(parts[0]["atomexcel"], parts[0]["excelfile"]);
  EXPECT_EQ(parts[1]["gkseqno"], order["gaicyukouho"][0]["gkseqno"]);

  // Steps by part, then position; allocation, results and purchase nested.
  const Json& steps = order["processes"];
  std::vector<std::pair<long long, long long>> places;
  for (const Json& s : steps)
    places.emplace_back(s["buno"].get<long long>(), s["koteino"].get<long long>());
  // Pairs compare by part first, then by place, so this checks the read's order of steps: grouped
  // by part, and rising within each part.
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
  EXPECT_EQ(steps[0]["jw"]["jkbn"], 4);
  EXPECT_EQ(steps[1]["jw"]["jkbn"], 2);
  EXPECT_EQ(steps[2]["jw"]["jkbn"], 0);
  EXPECT_EQ(steps[0]["jw"]["jjigunm"], "旋盤チャック");
  EXPECT_EQ(steps[0]["jiseki"]["jmaedanh"], 10);      // two rows summed
  EXPECT_EQ(steps[0]["jiseki"]["jyujinh"], 25);
  // These check the merge of several result rows: the earliest start and the latest end across the
  // rows, not the values of one row.
  EXPECT_EQ(steps[0]["jiseki"]["ymds"], "2025-03-01 08:30:00");  // earliest start, latest end
  EXPECT_EQ(steps[0]["jiseki"]["ymde"], "2025-03-02 11:00:00");
  EXPECT_EQ(steps[0]["koteinm"], "切断");
  EXPECT_EQ(steps[0]["keikomaedanh"], 10);
  EXPECT_EQ(steps[0]["keimaedanh"], 0);
  EXPECT_EQ(steps[2]["order"]["hacyuno"], "PO-2026-001");
  EXPECT_EQ(steps[2]["order"]["sinm"], "大和メッキ");
  EXPECT_EQ(steps[2]["hacyutanicd"], 1);
  EXPECT_EQ(steps[2]["gkseqno"], order["gaicyukouho"][1]["gkseqno"]);
  EXPECT_EQ(steps[3]["kanryoflg"], 0);
  EXPECT_EQ(steps[3]["groupmark"], "A");
  EXPECT_EQ(steps[4]["jw"], nullptr);
  EXPECT_EQ(steps[4]["jiseki"], nullptr);
  EXPECT_EQ(steps[4]["order"], nullptr);

  // Json is ordered_json, so comparing whole objects checks the members' order as well as their
  // values.
  EXPECT_EQ(order["unplanned"], Json({{"jmaedanh", 5}, {"jyujinh", 25}, {"jmujinh", 0}, {"jatodanh", 0}}));
  ASSERT_EQ(order["sub"].size(), 1u);
  const Json& sub = order["sub"][0];
  EXPECT_EQ(sub["kmseqno"], steps[3]["kmseqno"]);
  EXPECT_EQ(sub["korogasisuu"], 3);
  EXPECT_EQ(sub["keimujinh2"], 200);
  EXPECT_EQ(sub["jiguwarigr2"], "JG01");
  EXPECT_EQ(sub["jmaedanh"], 20);  // the step's booked actuals
  // The sets of a step come back as an array with one entry per stored set, numbered from 0.
  EXPECT_EQ(sub["jw"], Json::parse(R"([{"setno":0},{"setno":1}])"));

  std::set<std::pair<long long, long long>> links;
  for (const Json& l : order["links"])
    links.emplace(l["motokmseqno"].get<long long>(), l["sakikmseqno"].get<long long>());
  // k(i) is the stored step id of the i-th step of the read. The expected links are five from each
  // step to the next, plus one from the first step to the third.
  const auto k = [&](int i) { return steps[i]["kmseqno"].get<long long>(); };
  EXPECT_EQ(links, (std::set<std::pair<long long, long long>>{
                       {k(0), k(1)}, {k(1), k(2)}, {k(2), k(3)}, {k(3), k(4)}, {k(4), k(5)}, {k(0), k(2)}}));

  // Ids continue above the other demo orders, and the counter above them.
  Client b = Login();
  // Asks the sequence endpoint for a block of one id. It must start right after the demo order's
  // last step id, k(5), so a new step can never reuse a stored id.
  auto block = b.http->Get("/api/function/sequence/keikakumst/1", b.Headers());
  ASSERT_TRUE(block);
  EXPECT_EQ(Json::parse(block->body)["from"].get<long long>(), k(5) + 1);
}

TEST_F(OrderEndpointsTest, TheReadRefusesWithoutSessionForBadIdsAndUnknownOrders)
{
  auto anonymous = Http();
  // A read without a bearer token is refused before the id is looked at.
  auto res = anonymous->Get("/api/processeditor/v2/1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  Client a = Login();
  // Each of these is rejected as malformed (400): trailing letters, a sign, zero, a fraction and a
  // percent-encoded space. Only positive whole digits pass.
  for (const char* id : {"12a", "-1", "0", "1.5", "%20"}) {
    res = a.Read(id);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << id;
  }
  // A well-formed id with no order behind it is 404, and the error names the "id" field.
  res = a.Read("999999");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(Json::parse(res->body)["errorDetails"]["errorField"], "id");
  // No lock is needed to read.
  EXPECT_EQ(ReadOrder(a, 1)["product"][0]["seizono"], "SZ0001");
}

// ---- locks -----------------------------------------------------------------

TEST_F(OrderEndpointsTest, ALockedOrderIsRefusedToOtherSessionsUntilReleased)
{
  // Two operators log in, so the two sessions belong to different people. The race test shows that
  // locks are per session even for the same operator.
  Client a = Login("000001");
  Client b = Login("000002");
  const long long id = DemoOrderId();
  auto res = a.LockOrder(id);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;

  res = b.LockOrder(id);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 423);
  const Json error = Json::parse(res->body);
  EXPECT_TRUE(error["errorDetails"]["errorMessage"].is_string());
  // The refusal body must contain neither session's bearer token.
  EXPECT_EQ(res->body.find(a.token), std::string::npos);
  EXPECT_EQ(res->body.find(b.token), std::string::npos);

  // B may neither release nor lock in A's name.
  res = b.Release(a.logId);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // Locking through a path that carries another session's log id is refused with 403, even when
  // the order itself is free.
  res = b.Lock("[{\"id\":\"1\"}]", a.logId);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);

  // The same session again, and a second order: both granted.
  EXPECT_EQ(a.LockOrder(id)->status, 200);
  // Locking again an order the session already holds is granted again, and one session may hold
  // several orders at once.
  EXPECT_EQ(a.LockOrder(1)->status, 200);
  EXPECT_EQ(b.LockOrder(1)->status, 423);
  EXPECT_EQ(b.LockOrder(2)->status, 200);

  // A release frees every lock of the session, and answers 200 with none held.
  res = a.Release();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // A second release, with nothing held, still answers 200.
  EXPECT_EQ(a.Release()->status, 200);
  EXPECT_EQ(b.LockOrder(id)->status, 200);
  EXPECT_EQ(b.LockOrder(1)->status, 200);
  // After b locked order 2, a is refused it, showing that a's earlier release did not free b's
  // locks.
  EXPECT_EQ(a.LockOrder(2)->status, 423);
}

// A refusal names the session that holds the order, its last call and
// when the server drops it: counted from that last call, not from the lock.
TEST_F(OrderEndpointsTest, ALockRefusalNamesTheHolderAndWhenItsSessionIsDropped)
{
  // A session life of 600 seconds makes the expected distance between the last call and the drop
  // time exactly 600.
  StartServer(600);
  Client a = Login("000001");
  Client b = Login("000002");
  const long long id = DemoOrderId();
  ASSERT_EQ(a.LockOrder(id)->status, 200);
  // Epoch seconds, truncated to whole seconds, which matches the second resolution of the server's
  // time texts.
  const auto secondsNow = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const long long locked = secondsNow();
  // A calls the server again, a second or more after its lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // After the sleep of over a second, this read's whole-second time is at least one second above
  // locked. For example, a lock at 100.9 s and a read at 102.0 s or later gives lastCall ≥ 102 >
  // 100. This lets the test tell the time of the last call from the time of the lock.
  ASSERT_EQ(a.Read(std::to_string(id))->status, 200);
  const long long called = secondsNow();
  auto res = b.LockOrder(id);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 423);
  const Json holder = Json::parse(res->body)["errorDetails"]["lockHolder"];
  ASSERT_TRUE(holder.is_object()) << res->body;
  EXPECT_EQ(holder["logId"], a.logId);
  // Parses "YYYY-MM-DD hh:mm:ss" as local time through mktime, with tm_isdst -1 so that mktime
  // decides on daylight saving. The comparisons with secondsNow hold only if the server writes its
  // texts in the test machine's local time.
  const auto seconds = [](const Json& text) {
    std::tm t{};
    const std::string s = text.get<std::string>();
    EXPECT_TRUE(ServerClock::IsDateTimeText(s)) << s;
    t.tm_year = std::stoi(s.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(s.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(s.substr(8, 2));
    t.tm_hour = std::stoi(s.substr(11, 2));
    t.tm_min = std::stoi(s.substr(14, 2));
    t.tm_sec = std::stoi(s.substr(17, 2));
    t.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&t));
  };
  const long long lastCall = seconds(holder["lastCall"]);
  EXPECT_GT(lastCall, locked) << res->body;
  EXPECT_LE(lastCall, called) << res->body;
  // The drop time is exactly the session life after the holder's last call, not after the moment
  // of locking.
  EXPECT_EQ(seconds(holder["dropAt"]) - lastCall, 600) << res->body;
  // The refusal names no secret of either session.
  EXPECT_EQ(res->body.find(a.token), std::string::npos);
}

TEST_F(OrderEndpointsTest, TheLockBodyIsOneObjectWithTheIdAsDigits)
{
  Client a = Login();
  // Only the first case is granted. A numeric id, a bare object, non-digit or empty text, an empty
  // array, two entries, a string element and a wrongly cased key are all 400. A well-formed id of
  // an unknown order is 404.
  const struct {
    const char* body;
    int status;
  } cases[] = {
      {R"([{"id":"1"}])", 200},         {R"([{"id":1}])", 400},     {R"({"id":"1"})", 400},
      {R"([{"id":"1a"}])", 400},        {R"([{"id":""}])", 400},    {R"([])", 400},
      {R"([{"id":"1"},{"id":"2"}])", 400}, {R"(["1"])", 400},       {R"([{"ID":"1"}])", 400},
      {"not json", 400},                {R"([{"id":"999999"}])", 404},
  };
  for (const auto& c : cases) {
    auto res = a.Lock(c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body << " -> " << res->body;
  }
  // Without a bearer token the lock is refused with 401, before the body is judged.
  auto anonymous = Http();
  auto res = anonymous->Post(("/api/lock/seizomst/" + std::to_string(a.logId)).c_str(), R"([{"id":"1"}])",
                             "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST_F(OrderEndpointsTest, LogoutAndExpiryReleaseTheSessionsLocks)
{
  Client a = Login("000001");
  Client b = Login("000002");
  ASSERT_EQ(a.LockOrder(1)->status, 200);
  ASSERT_EQ(b.LockOrder(1)->status, 423);
  // Logging out frees the session's locks, so the other session then gets the order at once.
  ASSERT_EQ(a.Logout()->status, 200);
  EXPECT_EQ(b.LockOrder(1)->status, 200);

  // Expiry: a session that stays silent loses its locks.
  StartServer(1);
  // The restart with a one-second life drops a and b along with the old server, so new sessions
  // are opened.
  Client c = Login("000001");
  Client d = Login("000002");
  ASSERT_EQ(c.LockOrder(1)->status, 200);
  ASSERT_EQ(d.LockOrder(1)->status, 423);
  // 2.6 seconds is more than twice the one-second life, so both sessions have been silent long
  // enough to be dropped. d expires too, which is why it logs in again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  d = Login("000002");
  EXPECT_EQ(d.LockOrder(1)->status, 200);
  // The expired session's token is refused outright (401), not merely refused the order.
  EXPECT_EQ(c.LockOrder(2)->status, 401);
}

TEST_F(OrderEndpointsTest, OfSessionsRacingForOneOrderExactlyOneGetsIt)
{
  constexpr int kSessions = 6;
  std::vector<Client> clients;
  for (int i = 0; i < kSessions; ++i)
    clients.push_back(Login(i % 2 ? "000002" : "000003"));
  for (int round = 0; round < 5; ++round) {
    // go holds every thread at the start line until all have been created, so the lock requests
    // arrive as close together as possible.
    std::atomic<int> granted{0}, refused{0}, go{0};
    std::vector<std::thread> threads;
    for (auto& c : clients)
      threads.emplace_back([&, cl = &c] {
        while (go.load() == 0)
          std::this_thread::yield();
        // Each round races for order 1, 2 or 3 in turn (round % 3), so three rounds start with a
        // free order and two take one that was just released.
        auto res = cl->LockOrder(1 + round % 3);
        if (res && res->status == 200)
          ++granted;
        else if (res && res->status == 423)
          ++refused;
      });
    // Setting go lets all spinning threads proceed together.
    go = 1;
    for (auto& t : threads)
      t.join();
    EXPECT_EQ(granted.load(), 1) << "round " << round;
    EXPECT_EQ(refused.load(), kSessions - 1) << "round " << round;
    // Every session releases after each round. For the refused sessions this is the "none held"
    // release, which answers 200.
    for (auto& c : clients)
      c.Release();
  }
}

// ---- the save --------------------------------------------------------------

Json Or(const Json& v, Json fallback) { return v.is_null() ? fallback : v; }

// The body of a save as the client's writers make it, from an order as read.
Json HeaderBody(const Json& product, long long keih)
{
  // Text members that read null are sent as "" and number members as 0, while dates are sent as
  // read, null included.
  Json h = Json::object();
  const auto text = [&](const char* key) { h[key] = Or(product[key], ""); };
  const auto num = [&](const char* key) { h[key] = Or(product[key], 0); };
  text("seizono");
  text("hinnm1");
  text("hinnm2");
  text("katacd");
  text("tokuicd");
  text("seikyutokuicd");
  text("jyuno");
  text("tantocd");
  text("hinsyucd");
  text("eigyotantocd");
  text("sekkeitantocd");
  text("seizotantocd");
  text("kyakuhinban");
  num("mh");
  // keih is the sum of the ten planned minute members of every step, taken modulo 10^8. The save
  // test then expects this same value in the KEIH column.
  h["keih"] = keih % 100000000;
  text("yuusendo");
  // busuu is always sent as 2, whatever the read said. The save test lists it among the members
  // that are not read back and checks it by query.
  h["busuu"] = 2;
  num("bulastno");
  for (const char* d : {"jyuymd", "syutuzuymd", "kouteiinpymd", "cyakuymd", "knoukiymd", "enoukiymd", "kanryoymd",
                        "kensyuymd"})
    h[d] = product[d];
  num("seizokbn");
  num("seizokaisuu");
  text("katabunruicd");
  text("zuban");
  num("jyukin");
  num("mkin");
  num("jkakaku");
  text("mno");
  text("busize");
  num("suryo");
  num("kansetukbn");
  text("imageno");
  for (const char* k : {"memo00", "memo01", "memo02", "memo03", "memo04"})
    text(k);
  for (int i = 1; i <= 6; ++i)
    num(("userno" + std::to_string(i)).c_str());
  for (int i = 1; i <= 6; ++i)
    text(("userco" + std::to_string(i)).c_str());
  text("longmemo00");
  // These header members are always sent as 0 and oyaflg as 1; none of them is read back.
  for (const char* k : {"nyuryokukbn1", "nyuryokukbn2", "nyuryokukbn3"})
    h[k] = 0;
  for (const char* k : {"optionfile1", "optionfile2", "optionfile3", "option1", "option2", "option3", "option4",
                        "option5"})
    text(k);
  for (const char* k : {"optionnum1", "optionnum2", "optionnum3"})
    num(k);
  for (const char* k : {"optiondate1", "optiondate2", "optiondate3"})
    h[k] = product[k];
  num("zangyolevel");
  text("systemoption");
  text("bikou");
  text("memo");
  text("oyaseizono");
  h["oyaflg"] = 1;
  num("kyusyutsukbn");
  num("spareflg");
  text("kisyucd");
  text("seihincd");
  text("koteipcd");
  num("gkseqno");
  text("bumoncd");
  num("coef");
  return h;
}

Json PartBody(const Json& p, int position, int stepCount)
{
  // Number members that read null are sent as 0; other members are copied as read, nulls included.
  const auto num = [&](const char* key) { return Or(p[key], 0); };
  Json b = Json::object();
  b["updseqkey"] = 0;
  b["optseqkey"] = 0;
  b["buno"] = p["buno"];
  // buseqno is the part's 1-based position in the read's order of parts.
  b["buseqno"] = position;
  b["jkbn"] = 0;
  b["bucd"] = p["bucd"];
  b["buban"] = p["buban"];
  b["bunm"] = Or(p["bunm"], "");
  b["oyabuban"] = Or(p["oyabuban"], "");
  b["lotsuryo"] = num("lotsuryo");
  b["suryo"] = num("suryo");
  b["zaisitucd"] = num("zaisitucd");
  b["zaisitu"] = p["zaisitu"];
  // The read and save names differ here: cyakuymd is sent as bucyakuymd and knoukiymd1 as
  // bunoukiymd. The tests' partNames maps hold the same pairs in the other direction.
  b["bucyakuymd"] = p["cyakuymd"];
  b["bunoukiymd"] = p["knoukiymd1"];
  b["zuban"] = p["zuban"];
  b["zuban2"] = p["zuban2"];
  b["buyuusendo"] = p["buyuusendo"];
  b["denflg"] = num("denflg");
  b["denkyokuoyabuno"] = num("denkyokuoyabuno");
  // kouteisuu is the number of steps the read listed under this part, as SaveBody counted them.
  b["kouteisuu"] = stepCount;
  b["bikou"] = p["bikou"];
  // Read members option1..option8 are sent as boption1..boption8.
  for (int i = 1; i <= 8; ++i)
    b["boption" + std::to_string(i)] = p["option" + std::to_string(i)];
  b["sagyocd"] = p["sagyocd"];
  b["sagyonm"] = p["sagyonm"];
  b["furyobumoncd"] = p["furyobumoncd"];
  // These are always sent as null, whatever was read; the tests list them as not read back.
  b["furyobumon"] = nullptr;
  for (const char* k : {"ksizew", "ksized", "ksizeh", "msizep", "msizel"})
    b[k] = num(k);
  b["sizebikou"] = p["sizebikou"];
  b["furyocd"] = p["furyocd"];
  b["furyonm"] = p["furyonm"];
  b["bsyubetucd"] = p["bsyubetucd"];
  b["bsyubetunm"] = p["bsyubetunm"];
  b["bukbn"] = num("bukbn");
  b["syanikbn"] = num("syanikbn");
  b["image"] = p["image"];
  b["excelfile"] = p["excelfile"];
  b["clearance"] = num("clearance");
  b["layout"] = p["layout"];
  b["gkseqno"] = num("gkseqno");
  b["kanryoflg"] = num("kanryoflg");
  b["saichiymde"] = nullptr;
  b["printoutflg"] = num("printoutflg");
  return b;
}

Json StepBody(const Json& s, int position, const Json* sub)
{
  // The step's allocation object is copied once, so the jkbn and warikokbn members can be taken
  // from it. A null jw gives 0 for both.
  const auto num = [&](const char* key) { return Or(s[key], 0); };
  const Json jw = s["jw"];
  Json b = Json::object();
  // sagyosijino is derived from the step id; step id 12, for example, gives 120.
  b["sagyosijino"] = s["kmseqno"].get<long long>() * 10;
  b["kmseqno"] = s["kmseqno"];
  b["buno"] = s["buno"];
  b["koteino"] = s["koteino"];
  b["koteiseqno"] = position;
  b["keikoteicd"] = s["keikoteicd"];
  b["sagyocd"] = s["sagyocd"];
  b["furyocd"] = s["furyocd"];
  b["keikbn"] = num("keikbn");
  b["waritukekbn"] = num("waritukekbn");
  b["jkbn"] = jw.is_null() ? Json(0) : Or(jw["jkbn"], 0);
  b["tadaisetkbn"] = num("tadaisetkbn");
  // When tadaisetkbn is nonzero or waritukekbn is 1, all ten planned minute members are copied.
  // Otherwise n++ < 4 passes only the first four (the keiko* trio and keikoatodanh), and the other
  // six are sent as 0. For example, with both flags 0 the fifth member, keikonakadanh, meets n ==
  // 4 and is set to 0.
  const bool all = b["tadaisetkbn"] != 0 || b["waritukekbn"] == 1;
  int n = 0;
  for (const char* k : {"keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh", "keikonakadanh", "keimaedanh",
                        "keiyujinh", "keimujinh", "keiatodanh", "keinakadanh"})
    b[k] = all || n++ < 4 ? num(k) : Json(0);
  for (const char* k : {"keikakunisuu", "blocknisuu", "jikankakud", "jikankakuh", "jiokurisuryo", "tadaimin",
                        "tadaimax", "setsuryo"})
    b[k] = num(k);
  for (const char* k : {"kikaicd", "tantocd", "jigucd", "kikaiwarigr", "tantowarigr", "sicd", "siwaricd", "knaiyou",
                        "bikou", "wakuymds", "wakuymde"})
    b[k] = s[k];
  // sagyowakuymd always repeats wakuymde.
  b["sagyowakuymd"] = s["wakuymde"];
  for (const char* k : {"saisouymds", "saisouymde", "saichiymds", "saichiymde", "option1", "option2", "option3",
                        "koteicyakuymd", "koteinoukiymd", "optionfile1", "optionfile2", "optionfile3"})
    b[k] = s[k];
  b["hacyusuryo"] = num("hacyusuryo");
  b["hacyutanka"] = num("hacyutanka");
  b["hacyukin"] = num("hacyukin");
  b["hacyutanicd"] = num("hacyutanicd");
  b["hacyutani"] = s["hacyutani"];
  // kousuu is always taken from keikomujinh.
  b["kousuu"] = num("keikomujinh");
  b["tantogaekbn"] = num("tantogaekbn");
  b["warikokbn"] = jw.is_null() ? Json(0) : Or(jw["warikokbn"], 0);
  b["jisekiflg"] = s["jiseki"].is_null() ? 0 : 1;
  // Dates come from the results when there are any. Otherwise they come from the allocation when
  // warikokbn is 1, and otherwise they are null. kakoudasi/kakouagari are set only for the
  // allocation case with waritukekbn 2.
  if (!s["jiseki"].is_null()) {
    b["jymds"] = s["jiseki"]["ymds"];
    b["jymde"] = s["jiseki"]["ymde"];
    b["jmaeymde"] = s["jiseki"]["ymde"];
    b["jatoymds"] = s["jiseki"]["ymds"];
  } else if (b["warikokbn"] == 1) {
    b["jymds"] = jw["wariymds"];
    b["jymde"] = jw["wariymde"];
    if (b["waritukekbn"] == 2) {
      b["kakoudasiymd"] = jw["wariymds"];
      b["kakouagariymd"] = jw["wariymde"];
    }
    b["jkikaiymds"] = jw["warikikaiymds"];
    b["jkikaiymde"] = jw["warikikaiymde"];
    b["jmaeymde"] = jw["warimaedanymde"];
    b["jatoymds"] = jw["wariatodanymds"];
  } else {
    b["jymds"] = nullptr;
    b["jymde"] = nullptr;
  }
  b["ratecd"] = s["ratecd"];
  b["fchacyutanka"] = num("fchacyutanka");
  b["fchacyukin"] = num("fchacyukin");
  b["convrate"] = num("convrate");
  for (const char* k : {"ratecalckbn1", "ratecalckbn2", "ratecalckbn3"})
    b[k] = num(k);
  b["hacyuno"] = s["hacyuno"];
  // The purchase date comes from the nested order object; without one it is null.
  b["hacyuymd"] = s["order"].is_null() ? Json(nullptr) : s["order"]["hacyuymd"];
  b["motoseizono"] = s["motoseizono"];
  b["motobuno"] = num("motobuno");
  b["motokoteino"] = num("motokoteino");
  b["criticalflg"] = num("criticalflg");
  for (const char* k : {"grseqno", "junfudogrseqno", "renzokukkbn", "renzokukoteino", "kanryoflg"})
    b[k] = num(k);
  b["grouptitle"] = s["grouptitle"];
  b["groupmark"] = s["groupmark"];
  for (const char* k : {"optionflg1", "optionflg2", "optionflg3"})
    b[k] = num(k);
  b["qtx4500key"] = s["qtx4500key"];
  // get<int> is safe here because num() turned a null waritukekbn into 0.
  const int kind = b["waritukekbn"].get<int>();
  // Only steps of kind 3 or 4 that have a set record carry korogasisuu and "sub". Steps of other
  // kinds never send sets, even when the read has a record for them.
  if (sub && (kind == 3 || kind == 4)) {
    b["korogasisuu"] = Or((*sub)["korogasisuu"], 0);
    Json entries = Json::array();
    // The read's numbered members 1..10 are turned into an array of entries. An entry is dropped
    // when all four minute values are 0 and both jig members are null, so only used sets are sent,
    // in their numbered order.
    for (int i = 1; i <= 10; ++i) {
      const std::string n = std::to_string(i);
      Json e = {{"keimaedanh", Or((*sub)["keimaedanh" + n], 0)}, {"keiyujinh", Or((*sub)["keiyujinh" + n], 0)},
                {"keimujinh", Or((*sub)["keimujinh" + n], 0)},   {"keiatodanh", Or((*sub)["keiatodanh" + n], 0)},
                {"jigucd", (*sub)["jigucd" + n]},                {"jiguwarigr", (*sub)["jiguwarigr" + n]}};
      const long long total = e["keimaedanh"].get<long long>() + e["keiyujinh"].get<long long>() +
                              e["keimujinh"].get<long long>() + e["keiatodanh"].get<long long>();
      if (total != 0 || !e["jigucd"].is_null() || !e["jiguwarigr"].is_null())
        entries.push_back(e);
    }
    b["sub"] = entries;
  }
  return b;
}

// The whole body: header, options, parts, steps, the links the client keeps
// (within a part only to the next step), no deletions, the candidates.
Json SaveBody(const Json& order)
{
  // This first pass counts steps per part, for kouteisuu, and records each step's part and place,
  // which the links need for both their ends.
  std::map<long long, int> stepCount;
  std::map<long long, std::pair<long long, long long>> place;  // kmseqno -> (buno, koteino)
  for (const Json& s : order["processes"]) {
    ++stepCount[s["buno"].get<long long>()];
    place[s["kmseqno"].get<long long>()] = {s["buno"].get<long long>(), s["koteino"].get<long long>()};
  }
  // The pointers point into the order argument, which outlives this call.
  std::map<long long, const Json*> subs;
  for (const Json& s : order["sub"])
    subs[s["kmseqno"].get<long long>()] = &s;

  Json body = Json::object();
  Json parts = Json::array(), steps = Json::array(), links = Json::array();
  long long keih = 0;
  int position = 0;
  // Parts are numbered 1..n in the read's order.
  for (const Json& p : order["parts"]) {
    ++position;
    parts.push_back(PartBody(p, position, stepCount[p["buno"].get<long long>()]));
  }
  std::map<long long, int> stepPosition;
  for (const Json& s : order["processes"]) {
    const long long kmseqno = s["kmseqno"].get<long long>();
    const auto sub = subs.find(kmseqno);
    // Steps get a 1-based position within their own part. The read returns steps sorted by part
    // and place, so this numbering follows their places.
    Json step = StepBody(s, ++stepPosition[s["buno"].get<long long>()], sub == subs.end() ? nullptr : sub->second);
    // keih adds up the values after StepBody, so the six members it zeroed count as 0, just as
    // they are sent.
    for (const char* k : {"keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh", "keikonakadanh",
                          "keimaedanh", "keiyujinh", "keimujinh", "keiatodanh", "keinakadanh"})
      keih += step[k].get<long long>();
    steps.push_back(step);
    // A link is emitted while handling its origin step, so the links follow the order of the
    // steps.
    for (const Json& l : order["links"]) {
      if (l["motokmseqno"] != kmseqno)
        continue;
      const auto from = place[kmseqno];
      const auto to = place[l["sakikmseqno"].get<long long>()];
      // A link within one part is kept only when it goes to the very next place; links between
      // parts are always kept. The demo order's link from the first step to the third is dropped
      // here, which the save and rename tests rely on.
      if (from.first == to.first && to.second != from.second + 1)
        continue;
      links.push_back({{"motokmseqno", kmseqno}, {"motokoteino", from.second}, {"motobuno", from.first},
                       {"sakikmseqno", l["sakikmseqno"]}, {"sakikoteino", to.second}, {"sakibuno", to.first}});
    }
  }
  const Json& product = order["product"][0];
  body["seizomst"] = HeaderBody(product, keih);
  body["seizoopt"] = {{"seizono", product["seizono"]}, {"keizanh", Or(product["keizanh"], 0)},
                      {"kanryoflg", Or(product["kanryoflg"], 0)}, {"color", Or(product["seizocolor"], 0)}};
  body["parts"] = parts;
  body["processes"] = steps;
  body["links"] = links;
  // Nothing is deleted, so a save of this body changes only what the body itself changes.
  body["delete_kmseqno"] = Json::array();
  body["delete_buno"] = Json::array();
  Json candidates = Json::array();
  // Each candidate is copied and given "links": the part numbers that share its gkseqno when
  // gaicyudasitype is 1, the step ids that share it when the type is 2 or 3, and an empty list for
  // any other type.
  for (const Json& c : order["gaicyukouho"]) {
    Json e = c;
    Json targets = Json::array();
    if (c["gaicyudasitype"] == 1) {
      for (const Json& p : order["parts"])
        if (p["gkseqno"] == c["gkseqno"])
          targets.push_back(p["buno"]);
    } else if (c["gaicyudasitype"] == 2 || c["gaicyudasitype"] == 3) {
      for (const Json& s : order["processes"])
        if (s["gkseqno"] == c["gkseqno"])
          targets.push_back(s["kmseqno"]);
    }
    e["links"] = targets;
    candidates.push_back(e);
  }
  body["gaicyukouho"] = candidates;
  return body;
}

bool SameValue(const Json& a, const Json& b)
{
  // Numbers are compared as doubles within 1e-9, so 2 and 2.0 count as equal; all other values
  // must be exactly equal.
  if (a.is_number() && b.is_number())
    return std::abs(a.get<double>() - b.get<double>()) < 1e-9;
  return a == b;
}

// Every member a save stored comes back under its read name.
void ExpectReadBack(const Json& sent, const Json& read, const std::map<std::string, std::string>& renamed,
                    const std::set<std::string>& notRead, const std::string& what)
{
  // Each sent member is looked up under its read name, given by renamed, or else under the same
  // name. Members in notRead are skipped, and a missing member stops this call at the first one.
  for (auto it = sent.begin(); it != sent.end(); ++it) {
    if (notRead.count(it.key()))
      continue;
    const auto r = renamed.find(it.key());
    const std::string key = r == renamed.end() ? it.key() : r->second;
    ASSERT_TRUE(read.contains(key)) << what << " lacks " << key;
    EXPECT_TRUE(SameValue(it.value(), read[key]))
        << what << "." << it.key() << ": sent " << it.value().dump() << ", read " << read[key].dump();
  }
}

// Every test of the save starts with operator 000002 holding the lock on the demo order. read_ is
// the order as read and body_ is its save body; each test edits body_ and keeps read_ for
// comparison.
class OrderSaveTest : public OrderEndpointsTest {
 protected:
  void SetUp() override
  {
    OrderEndpointsTest::SetUp();
    a_ = Login("000002");
    id_ = DemoOrderId();
    // Without the lock every save would be refused with 423, so a failed lock stops the test here.
    ASSERT_EQ(a_.LockOrder(id_)->status, 200);
    read_ = ReadOrder(a_, id_);
    body_ = SaveBody(read_);
  }

  Client a_;
  long long id_ = 0;
  Json read_, body_;
};

TEST_F(OrderSaveTest, ASaveOfWhatWasReadWithANewPartReadsBackAsSent)
{
  // A new part 3 with two steps linked to each other and from part 2's last step.
  Json part = body_["parts"][1];
  // The copy keeps part 2's other members and changes only its number, position, codes and step
  // count.
  part["buno"] = 3;
  part["buseqno"] = 3;
  part["bucd"] = "P0006";
  part["buban"] = "S-120";
  part["bunm"] = "";
  part["oyabuban"] = "";
  part["zaisitucd"] = 12;
  part["gkseqno"] = 0;
  part["kouteisuu"] = 2;
  body_["parts"].push_back(part);
  const long long k1 = 5001, k2 = 5002;
  Json step = body_["processes"][4];  // a normal step
  step["kmseqno"] = k1;
  // The value deliberately breaks the kmseqno × 10 rule, so the query further down shows that the
  // sent value is stored rather than derived.
  step["sagyosijino"] = k1 * 10 + 3;
  step["buno"] = 3;
  step["koteino"] = 1;
  step["koteiseqno"] = 1;
  step["keikomaedanh"] = 12;
  step["keikoyujinh"] = 34;
  step["hacyutanicd"] = 7;
  step["qtx4500key"] = "NEW";
  step["optionflg3"] = 1;
  body_["processes"].push_back(step);
  // The second new step reuses the first one's edited copy, so only its id, place and group mark
  // differ.
  step["kmseqno"] = k2;
  step["koteino"] = 2;
  step["koteiseqno"] = 2;
  step["groupmark"] = "B";
  body_["processes"].push_back(step);
  // read_ step 5 is the third and last step of part 2, which is why the link below names place 3
  // of part 2 as its origin.
  const long long lastOfPart2 = read_["processes"][5]["kmseqno"].get<long long>();
  body_["links"].push_back({{"motokmseqno", k1}, {"motokoteino", 1}, {"motobuno", 3}, {"sakikmseqno", k2},
                            {"sakikoteino", 2}, {"sakibuno", 3}});
  body_["links"].push_back({{"motokmseqno", lastOfPart2}, {"motokoteino", 3}, {"motobuno", 2},
                            {"sakikmseqno", k1}, {"sakikoteino", 1}, {"sakibuno", 3}});
  // A changed set record: one entry, so the other sets are cleared.
  Json& rolling = body_["processes"][3];
  // Step 3 carries a set record in SaveBody, because it is a kind 3 or 4 step with a read sub
  // record.
  ASSERT_TRUE(rolling.contains("sub"));
  rolling["sub"] = Json::parse(R"([{"keimaedanh":1,"keiyujinh":2,"keimujinh":3,"keiatodanh":4,"jigucd":null,"jiguwarigr":"JG9"}])");
  rolling["korogasisuu"] = 2;
  body_["seizomst"]["hinnm2"] = "changed";
  // busuu is changed so that the query below can tell the stored value from the fixed 2 that
  // HeaderBody sends.
  body_["seizomst"]["busuu"] = 3;
  body_["seizoopt"]["color"] = 77;
  body_["gaicyukouho"][0]["title"] = "new title";

  auto res = a_.Save(body_);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // The success answer is exactly an object holding the order's id and nothing else.
  EXPECT_EQ(Json::parse(res->body), Json({{"id", id_}}));

  const Json again = ReadOrder(a_, id_);
  const Json& product = again["product"][0];
  // These header members are sent but not returned by the read, so they are checked by query or
  // not at all.
  const std::set<std::string> headerNotRead = {"keih", "busuu", "nyuryokukbn1", "nyuryokukbn2", "nyuryokukbn3",
                                               "oyaflg"};
  ExpectReadBack(body_["seizomst"], product, {}, headerNotRead, "seizomst");
  // KEIH must equal the body's keih, UPDTANTOCD the saving operator, and UPDYMD the server's fixed
  // clock text.
  EXPECT_EQ(Query("SELECT BUSUU, KEIH, UPDTANTOCD, UPDYMD FROM SEIZOMST WHERE ID = " + std::to_string(id_)),
            "3|" + std::to_string(body_["seizomst"]["keih"].get<long long>()) + "|000002|" + kFixedNow + "\n");
  // The option row's color is read back as seizocolor.
  ExpectReadBack(body_["seizoopt"], product, {{"color", "seizocolor"}}, {}, "seizoopt");

  ASSERT_EQ(again["parts"].size(), 3u);
  const std::map<std::string, std::string> partNames = {
      {"bucyakuymd", "cyakuymd"}, {"bunoukiymd", "knoukiymd1"}, {"boption1", "option1"}, {"boption2", "option2"},
      {"boption3", "option3"},    {"boption4", "option4"},      {"boption5", "option5"}, {"boption6", "option6"},
      {"boption7", "option7"},    {"boption8", "option8"}};
  // These part members are sent but either not read back, or read from elsewhere (names come from
  // the masters), so they are skipped.
  const std::set<std::string> partNotRead = {"updseqkey", "optseqkey", "jkbn", "kouteisuu", "sagyonm",
                                             "furyobumon", "furyonm", "bsyubetunm", "saichiymde"};
  for (size_t i = 0; i < 3; ++i)
    ExpectReadBack(body_["parts"][i], again["parts"][i], partNames, partNotRead, "part " + std::to_string(i + 1));
  // The new part was copied from part 2, so its sagyonm comes from the master code it carries, not
  // from the body.
  EXPECT_EQ(again["parts"][2]["sagyonm"], "通常作業");  // names come from the masters
  EXPECT_EQ(Query("SELECT KOUTEISUU FROM BUHINKOMST WHERE SEIZONO = 'S2026-001' AND BUNO = 3"), "2\n");

  // Six stored steps plus the two new ones.
  ASSERT_EQ(again["processes"].size(), 8u);
  const std::set<std::string> stepNotRead = {"sagyosijino", "koteiseqno", "jkbn", "sagyowakuymd", "kousuu",
                                             "warikokbn", "jisekiflg", "jymds", "jymde", "jmaeymde", "jatoymds",
                                             "kakoudasiymd", "kakouagariymd", "jkikaiymds", "jkikaiymde", "hacyuymd",
                                             "korogasisuu", "sub"};
  std::map<long long, const Json*> readSteps;
  for (const Json& s : again["processes"])
    readSteps[s["kmseqno"].get<long long>()] = &s;
  // Steps are matched by id, not by position, because the read orders them by part and place.
  for (const Json& s : body_["processes"]) {
    const Json& r = *readSteps.at(s["kmseqno"].get<long long>());
    ExpectReadBack(s, r, {}, stepNotRead, "step " + s["kmseqno"].dump());
    long long total = 0;
    for (const char* k : {"keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh", "keikonakadanh",
                          "keimaedanh", "keiyujinh", "keimujinh", "keiatodanh", "keinakadanh"})
      total += s[k].get<long long>();
    // The read's keih of each step is the sum of its ten planned minute members as sent.
    EXPECT_EQ(r["keih"], total);
  }
  // Stored columns the body does not carry keep their values.
  EXPECT_EQ(readSteps.at(k1)->at("buno"), 3);
  // BUSEQNO is the new part's position (3) and INPTANTOCD the operator who inserted the step.
  EXPECT_EQ(Query("SELECT SAGYOSIJINO, BUSEQNO, INPTANTOCD FROM KEIKAKUMST WHERE KMSEQNO = 5001"),
            std::to_string(k1 * 10 + 3) + "|3|000002\n");
  const long long first = read_["processes"][0]["kmseqno"].get<long long>();
  // A stored step keeps its initial dates, allocation and results across a save that does not
  // carry them.
  EXPECT_EQ(readSteps.at(first)->at("initialymds"), read_["processes"][0]["initialymds"]);
  EXPECT_EQ(readSteps.at(first)->at("jw"), read_["processes"][0]["jw"]);
  EXPECT_EQ(readSteps.at(first)->at("jiseki"), read_["processes"][0]["jiseki"]);

  // Set records: entries as sets 1..n in arrival order, the rest cleared.
  ASSERT_EQ(again["sub"].size(), 1u);
  // The one entry sent becomes set 1. The sets the demo order had beyond it come back as 0 minutes
  // and null jigs.
  const Json& sub = again["sub"][0];
  EXPECT_EQ(sub["korogasisuu"], 2);
  EXPECT_EQ(sub["keimaedanh1"], 1);
  EXPECT_EQ(sub["keiatodanh1"], 4);
  EXPECT_EQ(sub["jiguwarigr1"], "JG9");
  EXPECT_EQ(sub["jigucd1"], nullptr);
  EXPECT_EQ(sub["keimujinh2"], 0);
  EXPECT_EQ(sub["jiguwarigr2"], nullptr);

  // Links as sent: the link from step 1 to step 3 of part 1, which the body
  // left out, is gone.
  std::set<std::pair<long long, long long>> sentLinks, readLinks;
  // Links are compared as (from, to) id pairs, so their order and their place members do not
  // matter.
  for (const Json& l : body_["links"])
    sentLinks.emplace(l["motokmseqno"].get<long long>(), l["sakikmseqno"].get<long long>());
  for (const Json& l : again["links"])
    readLinks.emplace(l["motokmseqno"].get<long long>(), l["sakikmseqno"].get<long long>());
  EXPECT_EQ(readLinks, sentLinks);

  // Candidates keep their order, and the changed title reads back; their links are not read, so
  // they are skipped.
  ASSERT_EQ(again["gaicyukouho"].size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    ExpectReadBack(body_["gaicyukouho"][i], again["gaicyukouho"][i], {}, {"links"}, "candidate");
}

TEST_F(OrderSaveTest, TheSaveIsStreamedStepByStepToTheOrdersProgressStream)
{
  std::string streamed;
  int status = 0;
  // The reader opens the order's progress stream and blocks until the server ends it, so the body
  // it receives holds the whole stream.
  std::thread reader([&] {
    auto http = Http();
    auto res = http->Get((std::string("/api/processeditor/progress/") + kDemoOrder).c_str(),
                         {{"Authorization", "Bearer " + a_.token}});
    if (res) {
      status = res->status;
      streamed = res->body;
    }
  });
  // Waits up to five seconds (500 × 10 ms) for the server to register the stream. Without the wait
  // the save could start before the subscriber, and its events would be missed.
  for (int i = 0; i < 500 && server_->Progress().OpenStreams() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Exactly one stream must be open, or the events checked below would not be known to belong to
  // this reader.
  ASSERT_EQ(server_->Progress().OpenStreams(), 1);

  auto res = a_.Save(body_);
  reader.join();
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(status, 200);
  // Every step of the body, in the order written, then the end.
  std::string expected = "data: {\"buno\":0,\"koteino\":0,\"status\":1}\n\n";
  // One status-1 event per step of the body, in the body's order, between the buno 0 start event
  // and the status-4 end event.
  for (const Json& step : body_["processes"])
    expected += "data: {\"buno\":" + std::to_string(step["buno"].get<long long>()) + ",\"koteino\":" +
                std::to_string(step["koteino"].get<long long>()) + ",\"status\":1}\n\n";
  expected += "data: {\"buno\":0,\"koteino\":0,\"status\":4}\n\n";
  // Keep-alive comments may come between the events.
  EXPECT_EQ(StreamEventsOf(streamed), expected);
}

// A refused save ends its order's streams as well, and a save that renames
// the order is published under the number it was read under, which the
// stream may name percent-encoded.
TEST_F(OrderSaveTest, RefusedAndRenamingSavesEndTheStreamOfTheirKeyNumber)
{
  std::string encoded;
  // Every hyphen in the number becomes %2D, so the stream is opened under a percent-encoded form
  // of the same number.
  for (char c : std::string(kDemoOrder))
    encoded += c == '-' ? std::string("%2D") : std::string(1, c);
  struct Case {
    const char* name;
    int status;
    std::function<void(Json&)> change;
  };
  // A body refused before any work, a rename refused for a clash, and a rename that succeeds. The
  // rename must stay last, since after it the order no longer has the number the stream is opened
  // under.
  const std::vector<Case> cases = {
      {"unknown root member", 400, [](Json& b) { b["extra"] = 1; }},
      {"new number in use", 409, [](Json& b) { b["change_seizono"] = "SZ0002"; }},
      {"renamed", 200, [](Json& b) { b["change_seizono"] = "S2026-778"; }},
  };
  // Each case opens a new stream, because the previous save ended the last one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string streamed;
    std::thread reader([&] {
      auto http = Http();
      auto res = http->Get(("/api/processeditor/progress/" + encoded).c_str(), {{"Authorization", "Bearer " + a_.token}});
      if (res)
        streamed = res->body;
    });
    for (int i = 0; i < 500 && server_->Progress().OpenStreams() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server_->Progress().OpenStreams(), 1);
    // Each case starts from an unchanged copy of body_, so its change does not carry into the next
    // case.
    Json body = body_;
    c.change(body);
    auto res = a_.Save(body);
    reader.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    // Whatever the outcome, the stream's last event must be the status-4 end.
    const std::string last = "data: {\"buno\":0,\"koteino\":0,\"status\":4}\n\n";
    ASSERT_GE(streamed.size(), last.size()) << streamed;
    EXPECT_EQ(streamed.substr(streamed.size() - last.size()), last);
    // The first data event in the stream must be the start event; equal find results mean that no
    // other event came before it.
    EXPECT_EQ(streamed.find("data:"), streamed.find("data: {\"buno\":0,\"koteino\":0,\"status\":1}")) << streamed;
  }
}

TEST_F(OrderSaveTest, EveryRefusalAnswersItsStatusAndChangesNothing)
{
  Client b = Login("000003");
  // The smallest step id of another order, used to try deleting, or reusing, a step that is not
  // this order's.
  const long long stepOfOtherOrder = std::stoll(Query("SELECT MIN(KMSEQNO) FROM KEIKAKUMST WHERE SEIZONO = 'SZ0001'"));
  const long long firstStep = body_["processes"][0]["kmseqno"].get<long long>();
  const long long secondStep = body_["processes"][1]["kmseqno"].get<long long>();
  struct Case {
    const char* name;
    int status;
    std::function<void(Json&)> change;
  };
  // Each case changes one thing in an otherwise valid body. 400 cases are judged on the body
  // alone, 404 means the order was not found, 409 means the body clashes with stored rows, and the
  // last case is a valid body that fails while writing.
  const std::vector<Case> cases = {
      {"unknown root member", 400, [](Json& b) { b["extra"] = 1; }},
      {"missing parts", 400, [](Json& b) { b.erase("parts"); }},
      {"missing step member", 400, [](Json& b) { b["processes"][0].erase("keikoteicd"); }},
      {"unknown part member", 400, [](Json& b) { b["parts"][0]["colour"] = 1; }},
      {"text for a whole number", 400, [](Json& b) { b["processes"][0]["keikbn"] = "0"; }},
      {"fraction for a whole number", 400, [](Json& b) { b["parts"][0]["denflg"] = 0.5; }},
      {"bad date", 400, [](Json& b) { b["processes"][0]["wakuymds"] = "2025-03-05"; }},
      {"number for a text", 400, [](Json& b) { b["parts"][0]["bucd"] = 12; }},
      {"empty change_seizono", 400, [](Json& b) { b["change_seizono"] = ""; }},
      {"null change_seizono", 400, [](Json& b) { b["change_seizono"] = nullptr; }},
      {"seizoopt of another order", 400, [](Json& b) { b["seizoopt"]["seizono"] = "SZ0001"; }},
      {"part number 0", 400, [](Json& b) { b["parts"][0]["buno"] = 0; }},
      {"part listed twice", 400, [](Json& b) { b["parts"].push_back(b["parts"][0]); }},
      {"step id -1", 400, [](Json& b) { b["processes"][0]["kmseqno"] = -1; }},
      {"step listed twice", 400, [](Json& b) { b["processes"].push_back(b["processes"][0]); }},
      {"step of an unlisted part", 400, [](Json& b) { b["processes"][0]["buno"] = 9; }},
      {"two steps at one place", 400, [](Json& b) { b["processes"][1]["koteino"] = b["processes"][0]["koteino"]; }},
      {"link to an unlisted step", 400, [](Json& b) { b["links"][0]["sakikmseqno"] = 999999; }},
      {"link to itself", 400, [](Json& b) { b["links"][0]["sakikmseqno"] = b["links"][0]["motokmseqno"]; }},
      {"candidate without number", 400, [](Json& b) { b["gaicyukouho"][0].erase("gkseqno"); }},
      {"candidate number 0", 400, [](Json& b) { b["gaicyukouho"][0]["gkseqno"] = 0; }},
      {"candidate on an unlisted part", 400, [](Json& b) { b["gaicyukouho"][0]["links"] = Json::array({7}); }},
      {"candidate on an unlisted step", 400, [](Json& b) { b["gaicyukouho"][1]["links"] = Json::array({999999}); }},
      {"deleting a step not stored", 400, [](Json& b) { b["delete_kmseqno"] = Json::array({999999}); }},
      {"deleting another order's step", 400,
       [&](Json& b) { b["delete_kmseqno"] = Json::array({stepOfOtherOrder}); }},
      {"deleting a listed step", 400, [&](Json& b) { b["delete_kmseqno"] = Json::array({firstStep}); }},
      {"deleting a part not stored", 400, [](Json& b) { b["delete_buno"] = Json::array({9}); }},
      {"deleting a listed part", 400, [](Json& b) { b["delete_buno"] = Json::array({1}); }},
      {"unknown order", 404,
       [](Json& b) {
         // Both the header and the option row are renamed, so that the unknown order is not caught
         // earlier as a mismatch between the two.
         b["seizomst"]["seizono"] = "NO-SUCH";
         b["seizoopt"]["seizono"] = "NO-SUCH";
       }},
      {"another order's step id", 409,
       [&](Json& b) {
         // The reused id would clash through links as well, so the links are emptied to leave the
         // id clash as the only fault.
         b["processes"][1]["kmseqno"] = stepOfOtherOrder;
         b["links"] = Json::array();
       }},
      {"new number in use", 409, [](Json& b) { b["change_seizono"] = "SZ0002"; }},
      // The last write would succeed: the whole save is rolled back.
      {"a failure after the first writes", 500,
       [&](Json& b) { b["processes"][1]["kmseqno"] = secondStep; }},
  };
  // From here on any insert into the candidate table aborts. Every save that reaches that write
  // therefore fails, and the test can see that the writes before it are rolled back.
  Exec("CREATE TRIGGER FAIL_LAST BEFORE INSERT ON GAICYUKOUHODATA BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Deleting the second candidate forces the save to insert it again, rather than update it, so
  // the trigger fires after the other writes have been made.
  Exec("DELETE FROM GAICYUKOUHODATA WHERE GKSEQNO = " + body_["gaicyukouho"][1]["gkseqno"].dump());
  // The snapshot is taken after the trigger and the deletion, so every case is compared against
  // this state.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    Json body = body_;
    c.change(body);
    auto res = a_.Save(body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
    // A 500 answer need not carry errorDetails; every other refusal must.
    if (c.status != 500) {
      // With exceptions off, a body that is not JSON parses to a discarded value, whose contains()
      // is false, so the check fails instead of throwing.
      const Json error = Json::parse(res->body, nullptr, false);
      EXPECT_TRUE(error.contains("errorDetails")) << c.name;
    }
    // Every case, the rolled-back 500 included, must leave every table as it was.
    EXPECT_EQ(Snapshot(), before) << c.name;
  }

  // Not a JSON object; no lock; another session's lock; someone else's log id; no session.
  auto res = a_.Save(std::string("[1,2]"));
  ASSERT_TRUE(res);
  // A top-level array is refused (400) although the request otherwise has a lock and a session.
  EXPECT_EQ(res->status, 400);
  // b is logged in but holds no lock on this order, so its save is refused with 423.
  res = b.Save(body_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 423);
  // After its release, a's own save is refused (423) in the same way.
  a_.Release();
  res = a_.Save(body_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 423);
  // b now holds the lock, so a's save is refused with 423 even though a once held it.
  ASSERT_EQ(b.LockOrder(id_)->status, 200);
  res = a_.Save(body_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 423);
  // b's token sent with a's log id is refused (403) before the lock is considered.
  res = b.http->Post("/api/processeditor",
                     {{"Authorization", "Bearer " + b.token}, {"exelogid", std::to_string(a_.logId)}}, body_.dump(),
                     "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // A save with no token at all is refused with 401.
  res = Http()->Post("/api/processeditor", body_.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  // None of the session or lock refusals wrote anything either.
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(OrderSaveTest, ARenamedOrderKeepsItsIdAndReadsBackUnderItsNewNumber)
{
  // The rename travels as change_seizono, while seizomst.seizono still names the order as it was
  // read.
  body_["change_seizono"] = "S2026-777";
  auto res = a_.Save(body_);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(Json::parse(res->body)["id"], id_);

  // The id stays the same across the rename, so the order is read under the same id.
  const Json again = ReadOrder(a_, id_);
  EXPECT_EQ(again["product"][0]["seizono"], "S2026-777");
  EXPECT_EQ(again["parts"].size(), read_["parts"].size());
  EXPECT_EQ(again["processes"].size(), read_["processes"].size());
  EXPECT_EQ(again["gaicyukouho"][0]["seizono"], "S2026-777");
  EXPECT_EQ(again["unplanned"], read_["unplanned"]);
  EXPECT_EQ(again["processes"][0]["jiseki"], read_["processes"][0]["jiseki"]);
  EXPECT_EQ(again["sub"].size(), 1u);
  // Five, not six: SaveBody dropped the link that skips a place within part 1, and the save
  // removed it.
  EXPECT_EQ(again["links"].size(), 5u);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM LINKMST WHERE MOTOSEIZONO = 'S2026-777' AND SAKISEIZONO = 'S2026-777'"),
            "5\n");
  // The related rows are moved to the new number as well.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SEIZODMST WHERE SEIZONO = 'S2026-777'"), "2\n");
  // No step rows are left under the old number.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'S2026-001'"), "0\n");

  // The lock still holds under the new number: the next save needs no new lock.
  Json next = SaveBody(again);
  // The new body is built from the renamed read, so its header names the new number. Its save
  // succeeds without any new lock.
  res = a_.Save(next);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  // Another session is still refused the order by its id after the rename.
  Client b = Login("000003");
  EXPECT_EQ(b.LockOrder(id_)->status, 423);
}

// A save of a few MB (over the 1 MiB from which the stage writes a save's
// body to a file and the save reads it there): 800 new parts of two linked
// steps each, with texts of escapes and multi-byte characters that fall
// across the pieces the body is read in, read back as sent; sent again in
// chunks with other texts, it reads back as sent again.
TEST_F(OrderSaveTest, ALargeSaveReadWhereItLiesReadsBackAsSent)
{
  // The templates are taken before the loop, so every added part and step is built from the demo
  // order's own part 2 and step 4.
  const Json partTemplate = body_["parts"][1];
  const Json stepTemplate = body_["processes"][4];
  // 800 parts with two steps each make a body of several MiB, which the size check below requires.
  const int added = 800;
  // Step ids start far above the demo order's, so none of them clashes with a stored step.
  long long k = 7000001;
  for (int n = 0; n < added; ++n) {
    // Part numbers start at 10, clear of the demo order's parts 1 and 2.
    const long long buno = 10 + n;
    Json part = partTemplate;
    part["buno"] = buno;
    part["buseqno"] = buno;
    // Quotes, a tab and a backslash become escape sequences in the JSON text, and the accented
    // letter and the snowman are multi-byte, so both kinds of sequence may be split where the body
    // is read in pieces.
    part["bunm"] = "部品 \"" + std::to_string(n) + "\"\t\\ é ☃";
    part["buban"] = "B-" + std::to_string(n);
    part["kouteisuu"] = 2;
    body_["parts"].push_back(part);
    // k rises by one per step, so after a part's two steps the ids k - 2 and k - 1 are that part's
    // first and second steps, as the link below uses.
    for (int s = 1; s <= 2; ++s, ++k) {
      Json step = stepTemplate;
      step["kmseqno"] = k;
      step["sagyosijino"] = k * 10;
      step["buno"] = buno;
      step["koteino"] = s;
      step["koteiseqno"] = s;
      step["keikomaedanh"] = n % 97;
      step["keikoyujinh"] = s * 7;
      step["qtx4500key"] = "K" + std::to_string(k) + "\u00e9";
      body_["processes"].push_back(step);
    }
    // One link per new part, from its first step to its second.
    body_["links"].push_back({{"motokmseqno", k - 2}, {"motokoteino", 1}, {"motobuno", buno},
                              {"sakikmseqno", k - 1}, {"sakikoteino", 2}, {"sakibuno", buno}});
  }
  // The same link twice: the pair is stored once.
  body_["links"].push_back(body_["links"].back());
  // The same body is saved twice, first with a Content-Length and then in chunks. Between the two
  // the added parts get new names, so the second read-back proves the second save was stored.
  for (const bool chunked : {false, true}) {
  SCOPED_TRACE(chunked ? "in chunks" : "by its length");
  if (chunked)
    for (size_t i = body_["parts"].size() - added; i < body_["parts"].size(); ++i)
      body_["parts"][i]["bunm"] = "チャンク \\ \"" + std::to_string(i) + "\"\n ü";
  // The text is built once per pass, and the chunk provider reads from it by offset.
  const std::string text = body_.dump();
  // More than 2 MiB, well above the 1 MiB point named in the comment above the test.
  ASSERT_GT(text.size(), 2u * 1024 * 1024);
  // A content provider with no length makes httplib send the body in chunked encoding. Each call
  // writes up to 70000 bytes from offset; for example, 140001 bytes go out as 70000, 70000 and 1,
  // and then done() ends the body.
  auto res = !chunked ? a_.Save(text)
                      : a_.http->Post(
                            "/api/processeditor", a_.Headers(),
                            [&text](size_t offset, httplib::DataSink& sink) {
                              if (offset < text.size())
                                sink.write(text.data() + offset, std::min<size_t>(70000, text.size() - offset));
                              else
                                sink.done();
                              return true;
                            },
                            "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body.substr(0, 500);

  // The second pass re-saves the parts and steps of the first pass with the same ids, so the
  // counts must still match the body exactly.
  const Json again = ReadOrder(a_, id_);
  ASSERT_EQ(again["parts"].size(), body_["parts"].size());
  ASSERT_EQ(again["processes"].size(), body_["processes"].size());
  const std::map<std::string, std::string> partNames = {
      {"bucyakuymd", "cyakuymd"}, {"bunoukiymd", "knoukiymd1"}, {"boption1", "option1"}, {"boption2", "option2"},
      {"boption3", "option3"},    {"boption4", "option4"},      {"boption5", "option5"}, {"boption6", "option6"},
      {"boption7", "option7"},    {"boption8", "option8"}};
  const std::set<std::string> partNotRead = {"updseqkey", "optseqkey", "jkbn", "kouteisuu", "sagyonm",
                                             "furyobumon", "furyonm", "bsyubetunm", "saichiymde"};
  // Parts are matched by number, since the read need not list them in the body's order.
  std::map<long long, const Json*> readParts;
  for (const Json& p : again["parts"])
    readParts[p["buno"].get<long long>()] = &p;
  for (const Json& p : body_["parts"])
    ExpectReadBack(p, *readParts.at(p["buno"].get<long long>()), partNames, partNotRead, "part " + p["buno"].dump());
  const std::set<std::string> stepNotRead = {"sagyosijino", "koteiseqno", "jkbn", "sagyowakuymd", "kousuu",
                                             "warikokbn", "jisekiflg", "jymds", "jymde", "jmaeymde", "jatoymds",
                                             "kakoudasiymd", "kakouagariymd", "jkikaiymds", "jkikaiymde", "hacyuymd",
                                             "korogasisuu", "sub"};
  std::map<long long, const Json*> readSteps;
  for (const Json& s : again["processes"])
    readSteps[s["kmseqno"].get<long long>()] = &s;
  for (const Json& s : body_["processes"])
    ExpectReadBack(s, *readSteps.at(s["kmseqno"].get<long long>()), {}, stepNotRead, "step " + s["kmseqno"].dump());
  // The repeated link is stored once, so exactly one link per added part exists.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM LINKMST WHERE MOTOSEIZONO = 'S2026-001' AND MOTOKMSEQNO >= 7000001"),
            std::to_string(added) + "\n");
  // The read has one link fewer than the body, the duplicate.
  EXPECT_EQ(again["links"].size(), body_["links"].size() - 1);
  }
}

TEST_F(OrderSaveTest, ANewStepAtAStoredStepsPlaceIsAClashAndTheOrderStillSaves)
{
  // A new step at the place of the first stored step, which the body leaves out.
  Json body = body_;
  // The new step copies the first stored step, including its part and place, under an id that is
  // not stored.
  Json added = body["processes"][0];
  const long long left = added["kmseqno"].get<long long>();
  added["kmseqno"] = 9000001;
  body["processes"][0] = added;
  // Links touching the left-out step are removed, so the only fault left is the clash of places.
  Json links = Json::array();
  for (const Json& l : body["links"])
    if (l["motokmseqno"] != left && l["sakikmseqno"] != left)
      links.push_back(l);
  body["links"] = links;
  const std::string before = Snapshot();
  auto res = a_.Save(body);
  ASSERT_TRUE(res);
  // The clash is with a stored step that the body neither lists nor deletes, so it is a conflict
  // (409), not a malformed body.
  EXPECT_EQ(res->status, 409) << res->body;
  const Json error = Json::parse(res->body, nullptr, false);
  EXPECT_EQ(error["errorDetails"]["errorField"], "koteino");
  const std::string message = error["errorDetails"]["errorMessage"].get<std::string>();
  // The message names the part and the place of the clash, as the text "part N" and "place M".
  EXPECT_NE(message.find("part " + added["buno"].dump()), std::string::npos) << message;
  EXPECT_NE(message.find("place " + added["koteino"].dump()), std::string::npos) << message;
  EXPECT_EQ(Snapshot(), before);

  // Deleting the stored step frees its place; the whole order saves as before.
  body["delete_kmseqno"] = Json::array({left});
  // With the stored step deleted in the same save, its place is free and the same body is
  // accepted.
  res = a_.Save(body);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  // Rebuilding from a fresh read and saving again shows the stored order is consistent after the
  // deletion and insertion.
  Json again = SaveBody(ReadOrder(a_, id_));
  res = a_.Save(again);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
}

TEST_F(OrderSaveTest, NumbersOutsideTheirColumnsAreRefusedByName)
{
  // Each case puts its number into the body's text (some have no exact double).
  struct Case {
    const char* name;
    std::function<void(Json&)> mark;  // sets the members to the placeholder 7777777
    const char* number;
    const char* field;
  };
  // Returns a marker that sets one member of the first step to the placeholder.
  const auto step = [](const char* key) { return [key](Json& b) { b["processes"][0][key] = 7777777; }; };
  // The number text replaces every placeholder in the dumped body. Ten values of 9999999999 are
  // each within NUMBER(10), but their sum, 99999999990, is not, so the refusal names keih instead.
  // Ten values of 2^62 are each within a 64-bit integer but not within their own column, so
  // keikomaedanh is named first.
  const std::vector<Case> cases = {
      {"2^63", step("keikbn"), "9223372036854775808", "keikbn"},
      {"2^64-1", step("keikbn"), "18446744073709551615", "keikbn"},
      {"-2^63-1", step("keikbn"), "-9223372036854775809", "keikbn"},
      {"10^10 in NUMBER(10)", step("keikbn"), "10000000000", "keikbn"},
      {"-10^10 in NUMBER(10)", step("koteino"), "-10000000000", "koteino"},
      {"a part's 2^63", [](Json& b) { b["parts"][0]["kouteisuu"] = 7777777; }, "9223372036854775808", "kouteisuu"},
      {"10^11 in NUMBER(15,4)", [](Json& b) { b["parts"][0]["suryo"] = 7777777; }, "100000000000", "suryo"},
      {"a header's 10^10", [](Json& b) { b["seizomst"]["keih"] = 7777777; }, "10000000000", "keih"},
      {"ten planned minutes of 2^62",
       [](Json& b) {
         for (const char* k : {"keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh", "keikonakadanh",
                               "keimaedanh", "keiyujinh", "keimujinh", "keiatodanh", "keinakadanh"})
           b["processes"][0][k] = 7777777;
       },
       "4611686018427387904", "keikomaedanh"},
      {"a planned total beyond its column",
       [](Json& b) {
         for (const char* k : {"keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh", "keikonakadanh",
                               "keimaedanh", "keiyujinh", "keimujinh", "keiatodanh", "keinakadanh"})
           b["processes"][0][k] = 7777777;
       },
       "9999999999", "keih"},
  };
  // One snapshot serves all cases, because each refusal must leave every table unchanged.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    Json body = body_;
    c.mark(body);
    std::string text = body.dump();
    // The search resumes at the replaced text, which holds no placeholder. The placeholder must
    // not appear anywhere else in the body, or that value would be replaced too.
    for (size_t at = text.find("7777777"); at != std::string::npos; at = text.find("7777777", at))
      text.replace(at, 7, c.number);
    auto res = a_.Save(text);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 400) << c.name << ": " << res->body;
    const Json error = Json::parse(res->body, nullptr, false);
    // Each refusal names the member whose value is out of range.
    EXPECT_EQ(error["errorDetails"]["errorField"], c.field) << c.name << ": " << res->body;
    EXPECT_EQ(Snapshot(), before) << c.name;
  }
  // The column's largest value is stored as it is.
  body_["processes"][0]["keikbn"] = 9999999999LL;
  // 10^10 - 1, the largest value of NUMBER(10), is accepted and stored unchanged, while 10^10 was
  // refused above.
  auto res = a_.Save(body_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  // The value is checked in the database, where it is compared as text.
  EXPECT_EQ(Query("SELECT KEIKBN FROM KEIKAKUMST WHERE KMSEQNO = " + body_["processes"][0]["kmseqno"].dump()),
            "9999999999\n");
}

// Three saves of 33 million characters in a remark made an order too large
// to read. Every stored text is held to its column's declared length, in
// characters, and a longer one refuses the save by member and limit.
TEST_F(OrderSaveTest, TextsLongerThanTheirColumnsAreRefusedByMemberAndLength)
{
  // The limit comes from the schema's declared VARCHAR2(n), so the test follows any change to a
  // column. A column not found, or declared in another form, leaves n at 0 and fails the check.
  const auto length = [](const char* table, const char* column) {
    size_t n = 0;
    for (const auto& [name, declared] : SchemaColumns(table))
      if (name == column) {
        EXPECT_EQ(std::sscanf(declared.c_str(), "VARCHAR2(%zu)", &n), 1) << declared;
      }
    EXPECT_GT(n, 0u) << table << "." << column;
    return n;
  };
  const auto repeat = [](const std::string& unit, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
      text += unit;
    return text;
  };
  struct Case {
    const char* table;
    const char* column;
    const char* member;
    // Picks, by reference, the object inside the body that holds the member, so the case can write
    // into it.
    std::function<Json&(Json&)> object;
  };
  const std::vector<Case> cases = {
      {"SEIZOMST", "BIKOU", "bikou", [](Json& b) -> Json& { return b["seizomst"]; }},
      {"SEIZOMST", "HINNM1", "hinnm1", [](Json& b) -> Json& { return b["seizomst"]; }},
      {"BUHINKOMST", "BIKOU", "bikou", [](Json& b) -> Json& { return b["parts"][0]; }},
      {"BUHINKOMST", "OPTION2", "boption2", [](Json& b) -> Json& { return b["parts"][1]; }},
      {"KEIKAKUMST", "KNAIYOU", "knaiyou", [](Json& b) -> Json& { return b["processes"][2]; }},
      {"KEIKAKUOPT", "GROUPTITLE", "grouptitle", [](Json& b) -> Json& { return b["processes"][0]; }},
      {"GAICYUKOUHODATA", "TITLE", "title", [](Json& b) -> Json& { return b["gaicyukouho"][0]; }},
  };
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    // The limit is read afresh for each column.
    const size_t limit = length(c.table, c.column);
    // One-byte and three-byte characters are both refused at limit + 1, which shows the length is
    // counted in characters, not bytes.
    for (const std::string unit : {"a", "漢"}) {
      Json body = body_;
      // repeat builds limit + 1 copies of the unit. For a limit of 4000 that is 4001 characters,
      // or 12003 bytes for the three-byte unit.
      c.object(body)[c.member] = repeat(unit, limit + 1);
      auto res = a_.Save(body);
      ASSERT_TRUE(res) << c.member;
      EXPECT_EQ(res->status, 400) << c.table << "." << c.column << ": " << res->body;
      const Json error = Json::parse(res->body, nullptr, false);
      EXPECT_EQ(error["errorDetails"]["errorField"], c.member) << res->body;
      // The message states the limit as "<n> characters".
      EXPECT_NE(res->body.find(std::to_string(limit) + " characters"), std::string::npos) << res->body;
      EXPECT_EQ(Snapshot(), before) << c.member;
    }
  }
  // A control character other than TAB, CR and LF (C0, DEL, C1) and the line
  // and paragraph separators are refused in any stored text, naming the member.
  for (const Case& c : cases) {
    // The NUL string gets an explicit length of 6, since a literal would end at the NUL. Literals
    // such as "Sh\x7f" "aft" are split so that the hex escape does not swallow the following hex
    // letter.
    for (const std::string& text : {std::string("Sh\0aft", 6), std::string("a\x01"), std::string("\x1f"),
                                    std::string("Sh\x7f" "aft"), std::string("Sh\xc2\x80" "aft"),
                                    std::string("\xc2\x9f"), std::string("a\xe2\x80\xa8" "b"),
                                    std::string("a\xe2\x80\xa9")}) {
      Json body = body_;
      c.object(body)[c.member] = text;
      auto res = a_.Save(body);
      ASSERT_TRUE(res) << c.member;
      EXPECT_EQ(res->status, 400) << c.member << ": " << res->body;
      const Json error = Json::parse(res->body, nullptr, false);
      EXPECT_EQ(error["errorDetails"]["errorField"], c.member) << res->body;
      EXPECT_NE(res->body.find("control character"), std::string::npos) << res->body;
    }
  }
  // None of the control-character refusals wrote anything.
  EXPECT_EQ(Snapshot(), before);
  // At the limit, counted in characters (three bytes each), the text is
  // stored, TAB, CR and LF among them, and the neighbours of the refused
  // characters (U+00A0 after the C1 controls, U+2027 before the separators).
  const size_t limit = length("SEIZOMST", "BIKOU");
  // limit - 5 three-byte characters, plus U+00A0, U+2027, TAB, CR and LF, make exactly limit
  // characters. For a limit of 4000 that is 3995 + 5.
  body_["seizomst"]["bikou"] = repeat("漢", limit - 5) + "\xc2\xa0\xe2\x80\xa7\t\r\n";
  auto res = a_.Save(body_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  // SQLite's length() counts characters in text, so this confirms the stored text has exactly
  // limit characters.
  EXPECT_EQ(Query("SELECT length(BIKOU) FROM SEIZOMST WHERE ID = " + std::to_string(id_)),
            std::to_string(limit) + "\n");
}

TEST_F(OrderSaveTest, ANewOrderNumberMustFitTheColumnAndStandApart)
{
  struct Case {
    const char* name;
    std::string number;
    int status;
  };
  // Twenty-one characters, whether one or three bytes each, are refused, while twenty three-byte
  // characters are accepted below, so the limit is twenty characters. A clash with another order's
  // number is found regardless of case and answers 409.
  const std::vector<Case> cases = {
      {"1,000 characters", std::string(1000, 'A'), 400},
      {"21 characters", std::string(21, 'A'), 400},
      {"21 characters of three bytes", [] { std::string t; for (int i = 0; i < 21; ++i) t += "\xE6\xA1\x88"; return t; }(), 400},
      {"a NUL inside", std::string("SZ\0" "9", 4), 400},
      {"a tab", "SZ\t9", 400},
      {"a delete", "SZ\x7F" "9", 400},
      {"a C1 control", "SZ\xC2\x85" "9", 400},
      {"a line separator", "SZ\xE2\x80\xA8" "9", 400},
      {"a slash", "SZ/9", 400},
      {"a backslash", "SZ\\9", 400},
      {"another order's number in other case", "sz0001", 409},
      {"another order's number", "SZ0001", 409},
  };
  // Every case is refused, so one snapshot serves all of them.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    Json body = body_;
    body["change_seizono"] = c.number;
    auto res = a_.Save(body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
    const Json error = Json::parse(res->body, nullptr, false);
    // Every refusal, malformed or clashing, names change_seizono as the field.
    EXPECT_EQ(error["errorDetails"]["errorField"], "change_seizono") << c.name;
    EXPECT_EQ(Snapshot(), before) << c.name;
  }
  // The order's own number in another case is its own; twenty characters of three bytes fit.
  body_["change_seizono"] = "s2026-001";
  // A change that differs from the order's own number only in case is not a clash, and is stored
  // as sent.
  auto res = a_.Save(body_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(Query("SELECT SEIZONO FROM SEIZOMST WHERE ID = " + std::to_string(id_)), "s2026-001\n");
  // Twenty three-byte characters, the largest number that fits.
  std::string twenty;
  for (int i = 0; i < 20; ++i)
    twenty += "\xE6\xA1\x88";
  // The body is rebuilt from a fresh read, so it names the order by the lower-case number it now
  // has.
  Json again = SaveBody(ReadOrder(a_, id_));
  again["change_seizono"] = twenty;
  res = a_.Save(again);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(Query("SELECT SEIZONO FROM SEIZOMST WHERE ID = " + std::to_string(id_)), twenty + "\n");
}

TEST_F(OrderSaveTest, DeletionsTakeStepsAndPartsWithTheirRows)
{
  // Delete part 2 (its three steps go with it) and step 2 of part 1.
  const Json& steps = read_["processes"];
  // The id of the second step of part 1, deleted explicitly.
  const long long doomed = steps[1]["kmseqno"].get<long long>();
  Json body = body_;
  // The kept body lists part 1 and its first and third steps. Part 2 and its steps are neither
  // listed nor deleted one by one: deleting part 2 takes them with it.
  Json keptParts = Json::array({body["parts"][0]});
  Json keptSteps = Json::array({body["processes"][0], body["processes"][2]});
  body["parts"] = keptParts;
  body["processes"] = keptSteps;
  body["links"] = Json::array();
  body["gaicyukouho"] = Json::array();
  body["delete_kmseqno"] = Json::array({doomed});
  // Part 2's three steps are not in delete_kmseqno, so the check below shows that they go with
  // their part.
  body["delete_buno"] = Json::array({2});
  auto res = a_.Save(body);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json again = ReadOrder(a_, id_);
  ASSERT_EQ(again["parts"].size(), 1u);
  ASSERT_EQ(again["processes"].size(), 2u);
  // The only set record belonged to a step of part 2, so it goes as well.
  EXPECT_EQ(again["sub"].size(), 0u);
  EXPECT_EQ(again["links"].size(), 0u);
  // The ids are the explicitly deleted step and the three steps of part 2 (read steps 3 to 5).
  // None of them may remain in any step table.
  const std::string ids = std::to_string(doomed) + "," + steps[3]["kmseqno"].dump() + "," + steps[4]["kmseqno"].dump() +
                          "," + steps[5]["kmseqno"].dump();
  for (const char* table : {"KEIKAKUMST", "KEIKAKUOPT", "KEIKAKUJWMST", "KEIKAKUSMST", "KEIKAKUSUB"})
    EXPECT_EQ(Query(std::string("SELECT COUNT(*) FROM ") + table + " WHERE KMSEQNO IN (" + ids + ")"), "0\n")
        << table;
  // The part's option row goes with the part.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOOPT WHERE SEIZONO = 'S2026-001' AND BUNO = 2"), "0\n");
  // Results stay: the shop floor's bookings are not the plan's to delete.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM JISEKIDATA WHERE SEIZONO = 'S2026-001'"), "5\n");
  // The candidates the body left out stay too.
  EXPECT_EQ(again["gaicyukouho"].size(), 2u);
}

// ---- test faults -----------------------------------------------------------

TEST_F(OrderSaveTest, FaultsFailDropOrDelayTheNextRequestOfAnOrder)
{
  // Fault rules are posted without a session, so they apply to requests of any client.
  auto faults = [&](const Json& rules) {
    return Http()->Post("/api/test/faults", rules.dump(), "application/json");
  };
  // The rule makes the next read of this order answer 503.
  auto res = faults({{"op", "read"}, {"seizono", kDemoOrder}, {"action", "status"}, {"status", 503}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  // A status action without a status is rejected (400), so that no half-made rule is stored.
  EXPECT_EQ(faults({{"op", "write"}, {"seizono", kDemoOrder}, {"action", "status"}})->status, 400);
  res = a_.Read(std::to_string(id_));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  // The rule is used up by the first matching request.
  EXPECT_EQ(a_.Read(std::to_string(id_))->status, 200);  // once only
  EXPECT_EQ(a_.Read("1")->status, 200);                  // other orders untouched

  // Lock rules name the order the same way; the second lock, after the rule is used up, is
  // granted.
  ASSERT_EQ(faults({{"op", "lock"}, {"seizono", "SZ0001"}, {"action", "status"}, {"status", 423}})->status, 200);
  EXPECT_EQ(a_.LockOrder(1)->status, 423);
  EXPECT_EQ(a_.LockOrder(1)->status, 200);

  // Dropped before the work: no answer, nothing saved.
  const std::string before = Snapshot();
  // The changed name lets the check after drop-after tell whether the save was committed.
  Json body = body_;
  body["seizomst"]["hinnm2"] = "dropped";
  // With drop-before the connection is dropped before the save runs, so the client gets no answer
  // and the snapshot stays the same.
  ASSERT_EQ(faults({{"op", "save"}, {"seizono", kDemoOrder}, {"action", "drop-before"}})->status, 200);
  res = a_.Save(body);
  EXPECT_FALSE(res) << (res ? std::to_string(res->status) : "");
  EXPECT_EQ(Snapshot(), before);

  // Dropped after the work: no answer, but the save is committed.
  ASSERT_EQ(faults({{"op", "save"}, {"seizono", kDemoOrder}, {"action", "drop-after"}})->status, 200);
  // With drop-after the save is committed first, so there is no answer, but the read shows the
  // change.
  res = a_.Save(body);
  EXPECT_FALSE(res);
  EXPECT_EQ(ReadOrder(a_, id_)["product"][0]["hinnm2"], "dropped");

  // Delayed: served normally, later.
  ASSERT_EQ(faults(Json::array({{{"op", "read"}, {"seizono", kDemoOrder}, {"action", "delay"}, {"delayMs", 600}}}))
                ->status,
            200);
  // A steady clock measures the delay, so changes of wall-clock time cannot affect it.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(a_.Read(std::to_string(id_))->status, 200);
  // The read must take at least the 600 ms, less the early margin EarlySlackMs allows for timers
  // that fire slightly early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600 - EarlySlackMs(600)));

  // The release names no order: its rules take "*".
  EXPECT_EQ(faults({{"op", "release"}, {"seizono", "SZ0001"}, {"action", "status"}})->status, 400);
  // Release rules must name the order as "*"; a specific number is rejected with 400.
  ASSERT_EQ(faults({{"op", "release"}, {"seizono", "*"}, {"action", "status"}, {"status", 500}})->status, 200);
  ASSERT_EQ(a_.LockOrder(1)->status, 200);
  EXPECT_EQ(a_.Release()->status, 500);
  // After the status rule was used up, locking again answers 200 as before.
  EXPECT_EQ(a_.LockOrder(1)->status, 200);
  // The dropped release gives no answer; the next release answers 200.
  ASSERT_EQ(faults({{"op", "release"}, {"seizono", "*"}, {"action", "drop-after"}})->status, 200);
  EXPECT_FALSE(a_.Release());
  EXPECT_EQ(a_.Release()->status, 200);

  // Cleared rules no longer apply.
  ASSERT_EQ(faults({{"op", "read"}, {"seizono", kDemoOrder}, {"action", "status"}})->status, 200);
  // DELETE clears every rule, including the unused read rule just set.
  ASSERT_EQ(Http()->Delete("/api/test/faults")->status, 200);
  EXPECT_EQ(a_.Read(std::to_string(id_))->status, 200);
}

TEST(OrderFaultSwitch, IsAbsentWithoutTheFlag)
{
  const auto dir = NewTempDir("hv-order-test");
  AppServerOptions options;
  options.dbPath = (dir / "site.db").string();
  options.demo = true;
  options.port = 0;
  options.certFile = QTX_TEST_CERT_DIR "/server.pem";
  options.keyFile = QTX_TEST_CERT_DIR "/server.key";
  // This server is built without the faults flag and outside the fixture, in a directory of its
  // own.
  AppServer server(options);
  server.Start();
  httplib::SSLClient client("127.0.0.1", server.Port());
  client.set_ca_cert_path(QTX_TEST_CERT_DIR "/ca.pem");
  client.enable_server_certificate_verification(true);
  auto res = client.Post("/api/test/faults", R"({"op":"read","seizono":"SZ0001","action":"status"})",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  // The server is stopped before its directory is removed.
  server.Stop();
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A save pins the lock it checked: a release, a logout or an expiry of the
// session waits for the commit instead of slipping in between.
TEST(OrderLockPin, ReleaseLogoutAndExpiryWaitForThePinnedSave)
{
  const auto dir = NewTempDir("hv-order-test");
  // The second argument is the session life that the 2300 ms sleep below outlasts.
  appserver::SessionStore store((dir / "sessions.db").string(), 1);
  const auto a = store.OpenOperatorSession("000001").session.logId;
  const auto b = store.OpenOperatorSession("000002").session.logId;
  // Session a holds order 7.
  ASSERT_EQ(store.Lock(a, 7), appserver::SessionStore::LockResult::Locked);
  // A pin succeeds only for the session that holds the lock, and only on the order it holds.
  EXPECT_FALSE(store.Pin(b, 7));
  EXPECT_FALSE(store.Pin(a, 8));
  ASSERT_TRUE(store.Pin(a, 7));

  std::atomic<bool> released{false}, ended{false};
  // Both threads call into the store while a's lock is pinned. The checks below expect them to
  // block, not to return.
  std::thread release([&] {
    store.ReleaseLocks(a);
    released = true;
  });
  std::thread logout([&] {
    store.End(a);
    ended = true;
  });
  // Longer than the session's life: the pinned session neither expires nor lets go.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  // Neither the release nor the end has returned, and a still holds order 7 although its life has
  // passed.
  EXPECT_FALSE(released.load());
  EXPECT_FALSE(ended.load());
  EXPECT_EQ(store.LockHolder(7), a);
  // A new session is refused the pinned order.
  const auto c = store.OpenOperatorSession("000003").session.logId;
  EXPECT_EQ(store.Lock(c, 7), appserver::SessionStore::LockResult::HeldByOther);

  // Unpinning lets the waiting release and end go through.
  store.Unpin(a);
  release.join();
  logout.join();
  EXPECT_TRUE(released.load());
  EXPECT_TRUE(ended.load());
  // A holder of 0 means that order 7 is no longer locked by anyone.
  EXPECT_EQ(store.LockHolder(7), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
