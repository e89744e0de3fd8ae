// The SQL open endpoint: request bodies, the answer's rows and metadata, and
// the refusals of everything that is not one reading SELECT.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "sql_dialect.h"
#include "sql_test_db.h"
#include "statement_heap.h"
#include "support/timing.h"

namespace {

using json = nlohmann::ordered_json;

class SqlEndpointTest : public SqlSchemaDbTest {
 protected:
  void SetUp() override {
    OpenSchemaDb("qtx_sql_endpoint",
                 "INSERT INTO SEIZOMST (ID, SEIZONO, HINNM1, HINNM2, KNOUKIYMD, SURYO, KEIH) VALUES"
                 " (1, 'S2026-001', 'Bracket', NULL, '2026-01-05 08:00:00', 12.5, 120),"
                 " (2, 'S2026-002', 'Cover', 'B', NULL, 3, 0);"
                 // A table of the server's own that client statements must not read.
                 "CREATE TABLE SESSIONTOKENS (TOKENHASH TEXT);");
  }

  json Open(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& params = {}) {
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(sql, params), "000001");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.contentType.find("application/json"), std::string::npos);
    return json::parse(a.body);
  }
};

TEST_F(SqlEndpointTest, AnswersRowsInMetadataOrderWithTypes) {
  json a = Open("SELECT SEIZONO, KNOUKIYMD, SURYO, KEIH, HINNM2 FROM SEIZOMST ORDER BY SEIZONO");
  json expectedMeta = json::parse(R"([{"name":"seizono","type":"varchar"},{"name":"knoukiymd","type":"timestamp"},
      {"name":"suryo","type":"numeric"},{"name":"keih","type":"numeric"},{"name":"hinnm2","type":"varchar"}])");
  EXPECT_EQ(a["metadata"], expectedMeta);
  ASSERT_EQ(a["data"].size(), 2u);
  EXPECT_EQ(a["data"][0].dump(),
            R"({"seizono":"S2026-001","knoukiymd":"2026-01-05 08:00:00","suryo":12.5,"keih":120,"hinnm2":null})");
  EXPECT_TRUE(a["data"][1]["suryo"].is_number_integer());  // 3, not 3.0
  EXPECT_TRUE(a["data"][1]["knoukiymd"].is_null());
}

TEST_F(SqlEndpointTest, TypesComputedColumnsByTheirValues) {
  json a = Open("SELECT SYSDATE, COUNT(*) CNT, NVL(KNOUKIYMD, SYSDATE) D, TO_CHAR(KEIH) T, NULL N FROM SEIZOMST");
  std::vector<std::string> types;
  for (const json& m : a["metadata"]) types.push_back(m["name"].get<std::string>() + ":" + m["type"].get<std::string>());
  EXPECT_EQ(types, (std::vector<std::string>{"sysdate:timestamp", "cnt:numeric", "d:timestamp", "t:varchar", "n:varchar"}));
  EXPECT_EQ(a["data"][0]["sysdate"], "2026-01-05 09:30:00");
}

TEST_F(SqlEndpointTest, BindsParametersAndNormalisesDatesAndEmptyTexts) {
  // The client's date form with an unpadded hour matches the stored date.
  json a = Open("SELECT SEIZONO FROM SEIZOMST WHERE KNOUKIYMD = :YMD", {{"YMD", "2026-01-05 8:00:00"}});
  ASSERT_EQ(a["data"].size(), 1u);
  EXPECT_EQ(a["data"][0]["seizono"], "S2026-001");
  // '' and the empty date (18 blanks) arrive as NULL, as in the original database.
  a = Open("SELECT NVL(:A, 'null') A, NVL(:B, 'null') B, :C C FROM DUAL",
           {{"A", ""}, {"B", std::string(18, ' ')}, {"C", "x"}});
  EXPECT_EQ(a["data"][0].dump(), R"({"a":"null","b":"null","c":"x"})");
  // Parameter names match without regard to case; a value is never spliced.
  a = Open("SELECT COUNT(*) CNT FROM SEIZOMST WHERE SEIZONO = :SeizoNo", {{"SEIZONO", "x' OR '1'='1"}});
  EXPECT_EQ(a["data"][0]["cnt"], 0);
}

TEST_F(SqlEndpointTest, ParameterValuesMayCarryLineBreaks) {
  std::string longText(100, 'a');
  std::string b64 = ClientBase64(longText);
  b64.insert(76, "\r\n");
  json body = json::array();
  body.push_back({{"key", "SQLDATA"}, {"value1", ClientBase64("SELECT LENGTH(:P) L FROM DUAL")}, {"value2", nullptr}});
  body.push_back({{"key", "PARAM1"}, {"value1", "P"}, {"value2", b64}});
  SqlAnswer a = HandleSqlOpen(db_, body.dump(), "000001");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(json::parse(a.body)["data"][0]["l"], 100);
}

TEST_F(SqlEndpointTest, DuplicateColumnNamesStayApart) {
  json a = Open("SELECT S1.SEIZONO, S2.SEIZONO FROM SEIZOMST S1, SEIZOMST S2 WHERE S1.ID = 1 AND S2.ID = 2");
  EXPECT_EQ(a["data"][0].dump(), R"({"seizono":"S2026-001","seizono_1":"S2026-002"})");
}

TEST_F(SqlEndpointTest, RefusesWithJsonErrors) {
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {SqlOpenBody("INSERT INTO SEIZOMST (SEIZONO) VALUES ('X')"), 400},
      {SqlOpenBody("DELETE FROM SEIZOMST"), 400},
      {SqlOpenBody("SELECT 1 FROM DUAL; SELECT 2 FROM DUAL"), 400},
      {SqlOpenBody("SELECT 1 FROM DUAL; DROP TABLE SEIZOMST"), 400},
      {SqlOpenBody("ATTACH DATABASE '/tmp/other.db' AS other"), 400},
      {SqlOpenBody("PRAGMA table_info(SEIZOMST)"), 400},
      {SqlOpenBody("SELECT * FROM SESSIONTOKENS"), 403},
      {SqlOpenBody("SELECT name FROM sqlite_master"), 403},
      {SqlOpenBody("SELECT * FROM pragma_table_info('SEIZOMST')"), 403},
      // How the server's SQLite was built is none of a client's business.
      {SqlOpenBody("SELECT sqlite_version() AS V FROM DUAL"), 400},
      {SqlOpenBody("SELECT SQLITE_SOURCE_ID() AS V FROM DUAL"), 400},
      {SqlOpenBody("SELECT sqlite_compileoption_get(0) AS V FROM DUAL"), 400},
      {SqlOpenBody("SELECT sqlite_compileoption_used('THREADSAFE') AS V FROM DUAL"), 400},
      {SqlOpenBody("SELECT load_extension('/tmp/x') AS V FROM DUAL"), 400},
      {SqlOpenBody("SELECT NOSUCHCOLUMN FROM SEIZOMST"), 400},
      {SqlOpenBody("SELECT TO_NUMBER('abc') FROM DUAL"), 400},
      {"not json", 400},
      {"{}", 400},
      {R"([{"key":"SQLDATA","value1":"***","value2":null}])", 400},
      {R"([{"key":"TANTOCD","value1":"000001","value2":null}])", 400},
      {R"([{"key":"SQLDATA","value1":")" + ClientBase64("SELECT :P FROM DUAL") +
           R"(","value2":null},{"key":"PARAM1","value1":"P","value2":"%%"}])",
       400},
  };
  for (const Case& c : cases) {
    SqlAnswer a = HandleSqlOpen(db_, c.body, "000001");
    EXPECT_EQ(a.status, c.status) << c.body << " -> " << a.body;
    EXPECT_NE(a.contentType.find("application/json"), std::string::npos);
    json body = json::parse(a.body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << a.body;
    EXPECT_TRUE(body["errorDetails"]["errorField"].is_string()) << a.body;
    EXPECT_TRUE(body["errorDetails"]["errorMessage"].is_string()) << a.body;
  }
  // Nothing was changed by the refused statements.
  json a = Open("SELECT COUNT(*) CNT FROM SEIZOMST");
  EXPECT_EQ(a["data"][0]["cnt"], 2);
}

// A statement may call the functions of one list and no other: what tells
// how the server's SQLite was built, reaches files or extensions, or builds
// a value of any size in one call is refused whatever its name, while the
// dialect's functions and the ordinary built-ins run.
TEST_F(SqlEndpointTest, FunctionsOfTheListRunAndEveryOtherIsRefused) {
  const char* const refused[] = {
      "fts5_source_id()", "sqlite_source_id()", "SQLITE_VERSION()", "sqlite_compileoption_get(0)",
      "sqlite_compileoption_used('THREADSAFE')", "load_extension('/tmp/x')", "printf('%.*c', 2147483647, 'x')",
      "format('%d', 1)", "zeroblob(1000000000)", "randomblob(1000000000)", "hex('a')", "quote('a')", "char(65)",
      "unicode('a')", "json('{}')", "substring('abc', 2)", "likelihood(1, 0.5)", "changes()", "total_changes()",
      "last_insert_rowid()", "date('now')", "strftime('%Y', 'now')", "glob('a', 'a')", "instr('abc', 'b', 1, 1, 1)",
  };
  for (const char* call : refused) {
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(std::string("SELECT ") + call + " AS V FROM DUAL"), "000001");
    EXPECT_EQ(a.status, 400) << call << " -> " << a.body;
    // Refused by the list (a name that does not exist answers otherwise).
    if (std::string(call).rfind("instr", 0) != 0) {
      EXPECT_NE(a.body.find("not authorized"), std::string::npos) << call << " -> " << a.body;
    }
  }
  const std::pair<const char*, const char*> allowed[] = {
      {"COUNT(*)", "2"}, {"SUM(SURYO)", "15.5"}, {"TOTAL(KEIH)", "120"}, {"AVG(KEIH)", "60"},
      {"MIN(SEIZONO)", "S2026-001"}, {"MAX(SEIZONO)", "S2026-002"}, {"GROUP_CONCAT(HINNM1)", "Bracket,Cover"},
      {"abs(-2)", "2"}, {"coalesce(HINNM2, 'x')", "x"}, {"ifnull(HINNM2, 'x')", "x"}, {"nullif(1, 1)", "<null>"},
      {"iif(1, 'a', 'b')", "a"}, {"length('abc')", "3"}, {"lower('AB')", "ab"}, {"upper('ab')", "AB"},
      {"round(2.5)", "3"}, {"typeof(1)", "integer"}, {"max(1, 3, 2)", "3"}, {"min(1, 3, 2)", "1"},
      {"replace('abc', 'b', 'x')", "axc"}, {"trim(' a ')", "a"}, {"ltrim('xa', 'x')", "a"}, {"rtrim('ax', 'x')", "a"},
      {"iif('abc' LIKE 'a%', 'y', 'n')", "y"}, {"NVL(HINNM2, 'n')", "n"}, {"DECODE(1, 1, 'one')", "one"},
      {"TO_CHAR(12)", "12"}, {"SUBSTRB('abc', 2)", "bc"}, {"INSTRB('abc', 'c')", "3"}, {"LENGTHB('abc')", "3"},
      {"RPAD('a', 3, 'b')", "abb"}, {"TRUNC(2.5)", "2"}, {"TO_NUMBER('7')", "7"},
  };
  for (const auto& [call, expected] : allowed) {
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(std::string("SELECT ") + call + " AS V FROM SEIZOMST ORDER BY ID"),
                                "000001");
    ASSERT_EQ(a.status, 200) << call << " -> " << a.body;
    const json v = json::parse(a.body)["data"][0]["v"];
    EXPECT_EQ(v.is_string() ? v.get<std::string>() : v.is_null() ? "<null>" : v.dump(), expected) << call;
  }
}

// A single call that runs long (here LIKE, whose steps grow with the text
// times the pattern) ends at the statement's deadline and at its stop, as
// the statement does between calls.
TEST_F(SqlEndpointTest, ALongFunctionCallEndsAtTheDeadlineAndTheStop) {
  const std::string sql = "SELECT CASE WHEN RPAD('a', 250000, 'a') LIKE '%' || RPAD('a', 20000, 'a') || 'b'"
                          " THEN 1 ELSE 0 END AS M FROM DUAL";
  SqlLimits limits;
  limits.deadline = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  SqlAnswer late = HandleSqlOpen(db_, SqlOpenBody(sql), "000001", limits);
  const auto lateMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(late.status, 504) << late.body;
  EXPECT_LT(lateMs, 300 + BusySlackMs(300));

  std::atomic<bool> cancel{false};
  limits.deadline = std::chrono::milliseconds(60000);
  limits.cancel = &cancel;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  started = std::chrono::steady_clock::now();
  SqlAnswer stopped = HandleSqlOpen(db_, SqlOpenBody(sql), "000001", limits);
  const auto stoppedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  stopper.join();
  EXPECT_EQ(stopped.status, 503) << stopped.body;
  EXPECT_LT(stoppedMs, 200 + BusySlackMs(1000));
}

TEST_F(SqlEndpointTest, MultiFormRunsOncePerParameterSet) {
  json body = {{"sql", ClientBase64("SELECT SEIZONO, HINNM1 FROM SEIZOMST WHERE SEIZONO = :SEIZONO")},
               {"paramcount", 1},
               {"params", json::array({json{{"SEIZONO", "S2026-002"}}, json{{"SEIZONO", "S2026-001"}}})}};
  SqlAnswer a = HandleSqlOpenMulti(db_, body.dump(), "000001");
  ASSERT_EQ(a.status, 200) << a.body;
  json answer = json::parse(a.body);
  ASSERT_EQ(answer["data"].size(), 2u);
  EXPECT_EQ(answer["data"][0]["seizono"], "S2026-002");
  EXPECT_EQ(answer["data"][1]["hinnm1"], "Bracket");

  json bad = {{"sql", ClientBase64("DELETE FROM SEIZOMST")}, {"paramcount", 0}, {"params", json::array()}};
  EXPECT_EQ(HandleSqlOpenMulti(db_, bad.dump(), "000001").status, 400);
  EXPECT_EQ(HandleSqlOpenMulti(db_, "[]", "000001").status, 400);
}

// One statement used to test any number of guesses: a password that read as
// NULL still took part in NATURAL JOIN and USING, a FULL JOIN ... USING
// merged the column without asking the authorizer, and a table or a view
// could be named in spellings that a reading of the text did not know.
// Every read of a secret column or of SQLite's catalogue, in any form and
// any spelling, refuses the whole statement, and no answer carries a secret
// or a text of the catalogue. (The site's passwords live elsewhere; the
// column here holds a marker to show that nothing of it comes out.)
TEST_F(SqlEndpointTest, StatementsThatReadAPasswordOrTheCatalogueInAnySpellingAreRefused) {
  {
    sqlite3* rw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &rw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(rw,
                           "INSERT INTO TANTOMST (TANTOCD, TANTONM, PASSWORD) VALUES"
                           " ('000001', 'One', 'pbkdf2-sha256$600000$MARKSECRETSALT00$MARKSECRETKEY'),"
                           " ('000002', 'Two', NULL)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(rw);
    sqlite3_close(rw);
  }
  struct Case {
    const char* sql;
    const char* named;  // what the refusal names
  };
  const Case cases[] = {
      {"SELECT PASSWORD FROM TANTOMST", "PASSWORD"},
      {"SELECT * FROM TANTOMST", "PASSWORD"},
      {"SELECT T.* FROM TANTOMST T", "PASSWORD"},
      {"SELECT COUNT(*) AS N FROM TANTOMST WHERE PASSWORD = 'x'", "PASSWORD"},
      {"SELECT TANTOCD, G.PASSWORD AS GUESS FROM TANTOMST NATURAL JOIN"
       " (SELECT '123456' AS PASSWORD UNION ALL SELECT 'secret-pw') G",
       "PASSWORD"},
      {"SELECT T.TANTOCD FROM TANTOMST T JOIN (SELECT 'x' AS PASSWORD) G USING (PASSWORD)", "PASSWORD"},
      {"SELECT TANTOCD FROM TANTOMST_ALL WHERE PASSWORD LIKE 'a%'", "PASSWORD"},
      {"SELECT * FROM TANTOMST_ALL", "PASSWORD"},
      {"SELECT N FROM (SELECT LENGTH(PASSWORD) AS N FROM TANTOMST)", "PASSWORD"},
      {"WITH P AS (SELECT PASSWORD FROM TANTOMST) SELECT COUNT(*) AS N FROM P", "PASSWORD"},
      {"SELECT TANTOCD FROM TANTOMST ORDER BY PASSWORD", "PASSWORD"},
      {"SELECT MAX(TANTOCD) AS M FROM TANTOMST GROUP BY substr(PASSWORD, 1, 1)", "PASSWORD"},
      // The merged column of FULL JOIN ... USING, with the table named by a
      // string literal.
      {"SELECT TANTOCD, PASSWORD FROM 'TANTOMST' FULL JOIN (SELECT NULL AS PASSWORD WHERE 0) USING (PASSWORD)",
       "PASSWORD"},
      {"SELECT TANTOCD, PASSWORD FROM TANTOMST FULL JOIN (SELECT NULL AS PASSWORD WHERE 0) USING (PASSWORD)",
       "PASSWORD"},
      {"SELECT TANTOCD FROM 'TANTOMST' NATURAL JOIN (SELECT 'x' AS PASSWORD)", "PASSWORD"},
      {"SELECT TANTOCD FROM main.'TANTOMST' NATURAL JOIN (SELECT 'x' AS PASSWORD)", "PASSWORD"},
      {"SELECT TANTOCD FROM 'tantomst' JOIN (SELECT 'x' AS PASSWORD) USING (PASSWORD)", "PASSWORD"},
      {"SELECT PASSWORD FROM main.'TANTOMST'", "PASSWORD"},
      {"SELECT PASSWORD FROM 'tantomst'", "PASSWORD"},
      // A quote inside a backtick or bracket name is part of the name.
      {"SELECT `'`, TANTOCD, PASSWORD FROM (SELECT 1 AS `'`, NULL AS PASSWORD WHERE 0) FULL JOIN TANTOMST"
       " USING (PASSWORD)",
       "PASSWORD"},
      {"SELECT `'` AS Q, TANTOCD FROM (SELECT 1 AS `'`) NATURAL JOIN TANTOMST NATURAL JOIN (SELECT 'x' AS PASSWORD)",
       "PASSWORD"},
      {"SELECT 1 AS `'`, TANTOCD, PASSWORD FROM TANTOMST", "PASSWORD"},
      {"SELECT ['] AS Q, TANTOCD FROM (SELECT 1 AS [']) NATURAL JOIN 'TANTOMST' NATURAL JOIN (SELECT 'x' AS PASSWORD)",
       "PASSWORD"},
      {"SELECT ['] FROM (SELECT 1 AS [']) NATURAL JOIN (SELECT TANTOCD, 1 AS ['] FROM TANTOMST WHERE PASSWORD > '')",
       "PASSWORD"},
      // Common table expressions named like the site's tables and views.
      {"WITH TANTOMST_ALL AS (SELECT TANTOCD, PASSWORD FROM TANTOMST) SELECT * FROM TANTOMST_ALL", "PASSWORD"},
      {"WITH TANTOMST AS (SELECT * FROM main.TANTOMST) SELECT TANTOCD, PASSWORD FROM TANTOMST", "PASSWORD"},
      {"WITH USER_TABLES AS (SELECT PASSWORD AS TABLE_NAME FROM TANTOMST) SELECT * FROM USER_TABLES", "PASSWORD"},
      // SQLite's catalogue, directly, through a CTE of any name and in any spelling.
      {"SELECT name FROM sqlite_master", "reads something"},
      {"SELECT sql FROM sqlite_schema", "reads something"},
      {"SELECT sql FROM main.sqlite_master", "reads something"},
      {"SELECT sql FROM 'sqlite_master'", "reads something"},
      {"SELECT sql FROM [sqlite_master]", "reads something"},
      {"SELECT sql FROM `sqlite_schema`", "reads something"},
      {"SELECT sql FROM sqlite_temp_master", "reads something"},
      {"WITH M AS (SELECT sql FROM sqlite_master) SELECT * FROM M", "reads something"},
      {"WITH USER_TABLES AS (SELECT sql AS TABLE_NAME FROM sqlite_master) SELECT * FROM USER_TABLES",
       "reads something"},
      {"WITH ALL_OBJECTS AS (SELECT sql FROM 'sqlite_schema') SELECT * FROM ALL_OBJECTS", "reads something"},
      {"WITH X AS (SELECT * FROM pragma_table_info('TANTOMST')) SELECT * FROM X", "reads something"},
      {"SELECT * FROM pragma_table_info('TANTOMST')", "reads something"},
      {"SELECT * FROM main.pragma_table_xinfo('TANTOMST')", "reads something"},
  };
  for (const Case& c : cases) {
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(c.sql), "000001");
    EXPECT_EQ(a.status, 403) << c.sql << " -> " << a.body;
    const json body = json::parse(a.body);
    EXPECT_NE(body["errorDetails"]["errorMessage"].get<std::string>().find(c.named), std::string::npos)
        << c.sql << " -> " << a.body;
    for (const char* never : {"MARKSECRET", "pbkdf2", "CREATE", "rootpage"})
      EXPECT_EQ(a.body.find(never), std::string::npos) << c.sql << " -> " << a.body;
  }
  // What does not touch the column still reads, through the views too, and
  // the dictionary views list the site's tables without SQLite's catalogue.
  for (const char* sql : {"SELECT TANTOCD FROM TANTOMST", "SELECT COUNT(*) AS N FROM TANTOMST",
                          "SELECT DISTINCT BUMONCD FROM TANTOMST_ALL", "SELECT T.TANTONM FROM TANTOMST_ALL T",
                          "SELECT TANTOCD FROM 'TANTOMST' WHERE TANTOCD = '000001'"})
    Open(sql);
  const json tables = Open("SELECT TABLE_NAME FROM USER_TABLES WHERE TABLE_NAME IN ('TANTOMST', 'DICT_OBJECTS')");
  ASSERT_EQ(tables["data"].size(), 1u);
  EXPECT_EQ(tables["data"][0]["table_name"], "TANTOMST");
  const json views = Open("SELECT OWNER, OBJECT_TYPE FROM ALL_OBJECTS WHERE OBJECT_NAME = 'TANTOMST_ALL'");
  EXPECT_EQ(views["data"].dump(), R"([{"owner":"HELVIN_PRO_DATA","object_type":"VIEW"}])");
  const json columns = Open("SELECT COUNT(*) AS N FROM INFORMATION_SCHEMA_COLUMNS WHERE TABLE_NAME = 'tantomst'");
  EXPECT_GT(columns["data"][0]["n"].get<int>(), 10);
}

// SQLite's prepare grows with the square of a statement's named parameters
// and does not look at the deadline meanwhile; the statement is refused
// before it is prepared, in every form of parameter.
TEST_F(SqlEndpointTest, AStatementOfTooManyParametersIsRefusedBeforeItIsPrepared) {
  const auto inList = [](size_t count, const std::string& mark) {
    std::string sql = "SELECT COUNT(*) AS N FROM SEIZOMST WHERE ID IN (";
    for (size_t i = 0; i < count; ++i) sql += (i ? "," : "") + mark + (mark == "?" ? "" : "P" + std::to_string(i));
    return sql + ")";
  };
  for (const char* mark : {":", "?"}) {
    SqlAnswer at = HandleSqlOpen(db_, SqlOpenBody(inList(kMaxStatementParameters, mark)), "000001");
    EXPECT_EQ(at.status, 200) << mark << " " << at.body.substr(0, 300);
  }
  for (const char* mark : {":", "@", "$", "?"}) {
    SqlAnswer over = HandleSqlOpen(db_, SqlOpenBody(inList(kMaxStatementParameters + 1, mark)), "000001");
    EXPECT_EQ(over.status, 400) << mark;
    EXPECT_NE(over.body.find("at most " + std::to_string(kMaxStatementParameters)), std::string::npos)
        << mark << " " << over.body.substr(0, 300);
  }
  // SQLite's own bound is the same.
  EXPECT_EQ(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1), static_cast<int>(kMaxStatementParameters));
  // The refusal costs a reading of the text, not a prepare: 62,500 names
  // (about 0.6 MB) take a small part of the thread's time that a prepare
  // took (tens of seconds).
  const std::string many = inList(62500, ":");
  const TThreadCpuStopwatch cpu;
  SqlAnswer refused = HandleSqlOpen(db_, SqlOpenBody(many), "000001");
  const double seconds = cpu.Seconds();
  EXPECT_EQ(refused.status, 400);
  EXPECT_LT(seconds, 2.0);
  std::printf("62,500 names refused after %.3f s of CPU\n", seconds);
}

// Binding looked every statement parameter up among all the body's; a body
// of hundreds of thousands of parameters bound for minutes past the deadline.
TEST_F(SqlEndpointTest, ParametersAreBoundByNameWithinTheLimitAndTheDeadline) {
  // A statement of many parameters and a body that names each of them and
  // more, up to SQLite's limit.
  const auto inList = [](int count) {
    std::string sql = "SELECT COUNT(*) AS N FROM SEIZOMST WHERE ID IN (";
    for (int i = 0; i < count; ++i) sql += (i ? ",:P" : ":P") + std::to_string(i);
    return sql + ")";
  };
  const int named = static_cast<int>(kMaxStatementParameters);
  const std::string sql = inList(named);
  std::vector<std::pair<std::string, std::string>> params;
  for (int i = 0; i < named; ++i) params.emplace_back("P" + std::to_string(i), std::to_string(i % 3));
  for (int i = named; i < 32766; ++i) params.emplace_back("X" + std::to_string(i), "0");
  const TThreadCpuStopwatch cpu;
  json a = Open(sql, params);
  EXPECT_EQ(a["data"][0]["n"], 2);
  // A walk of the body for every statement parameter took seconds here.
  EXPECT_LT(cpu.Seconds(), 10.0);
  // A name given twice: the last value counts.
  json twice = Open("SELECT SEIZONO FROM SEIZOMST WHERE ID = :ID", {{"ID", "1"}, {"ID", "2"}});
  EXPECT_EQ(twice["data"][0]["seizono"], "S2026-002");

  // One more than SQLite numbers is refused, in both forms.
  params.emplace_back("Y", "0");
  SqlAnswer over = HandleSqlOpen(db_, SqlOpenBody("SELECT 1 AS ONE FROM DUAL", params), "000001");
  EXPECT_EQ(over.status, 400) << over.body.substr(0, 300);
  EXPECT_NE(over.body.find("at most 32766"), std::string::npos) << over.body.substr(0, 300);
  json set = json::array();
  for (int i = 0; i < 32767; ++i) set.push_back({{"name", "P" + std::to_string(i)}, {"value", i}});
  json multi = {{"sql", ClientBase64("SELECT 1 AS ONE FROM DUAL")}, {"paramcount", 0}, {"params", {set}}};
  SqlAnswer overMulti = HandleSqlOpenMulti(db_, multi.dump(), "000001");
  EXPECT_EQ(overMulti.status, 400);
  EXPECT_NE(overMulti.body.find("at most 32766"), std::string::npos) << overMulti.body.substr(0, 300);

  // Binding counts against the deadline: many sets of many parameters are
  // stopped at it instead of being bound on.
  json one = json::array();
  for (int i = 0; i < named; ++i) one.push_back({{"name", "P" + std::to_string(i)}, {"value", i}});
  json sets = json::array();
  for (int i = 0; i < 150; ++i) sets.push_back(one);
  const std::string slow = json({{"sql", ClientBase64(inList(named))}, {"paramcount", named}, {"params", sets}}).dump();
  SqlLimits limits;
  limits.deadline = std::chrono::milliseconds(50);
  const auto slowStart = std::chrono::steady_clock::now();
  SqlAnswer stopped = HandleSqlOpenMulti(db_, slow, "000001", limits);
  EXPECT_EQ(stopped.status, 504) << stopped.body;
  EXPECT_LT(std::chrono::steady_clock::now() - slowStart, std::chrono::seconds(20));
  // Within a deadline they are all bound and run.
  SqlAnswer whole = HandleSqlOpenMulti(db_, slow, "000001");
  ASSERT_EQ(whole.status, 200) << whole.body.substr(0, 300);
  EXPECT_EQ(json::parse(whole.body)["data"].size(), 150u);
}

}  // namespace

namespace {

// The answer is written as the rows come, without a tree of them: its bytes
// are those one dump of the whole answer gives, also for columns of no
// declared type whose numbers turn out to be texts ("varchar") or nothing
// ("blob") only at a later row, for infinities and for a text that is not
// UTF-8. (The text below is what the answer built as a tree was.)
TEST_F(SqlEndpointTest, AnswerTextIsTheDumpOfTheWholeAnswer) {
  const std::string sql =
      "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 3)"
      " SELECT CASE WHEN n = 1 THEN 1.5 WHEN n = 2 THEN 'x' ELSE 7 END AS M,"
      " CASE WHEN n = 3 THEN CAST('ab' AS BLOB) ELSE n END AS B, n * 1.0 AS F, 1e308 * 10 AS I,"
      " CASE WHEN n = 1 THEN -1e308 * 10 ELSE 'a\"\x01' END AS J,"
      " CASE WHEN n = 2 THEN 12345678901234567 ELSE 0.1 END AS K,"
      " CASE WHEN n = 2 THEN 2e15 ELSE 'b' END AS L, 'a\xff' || 'b' AS U, SEIZONO, SURYO"
      " FROM r LEFT JOIN SEIZOMST ON ID = n ORDER BY n";
  SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(sql), "000001");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body,
            "{\"data\":[{\"m\":\"1.5\",\"b\":\"\",\"f\":1,\"i\":null,\"j\":\"-inf\",\"k\":0.1,\"l\":\"b\",\"u\":\"a\xEF""\xBF""\xBD""b\",\"seizono\":\"S2026-001\",\"suryo\":12.5},"
            "{\"m\":\"x\",\"b\":\"\",\"f\":2,\"i\":null,\"j\":\"a\\\"\\u0001\",\"k\":12345678901234567,\"l\":\"2e+15\",\"u\":\"a\xEF""\xBF""\xBD""b\",\"seizono\":\"S2026-002\",\"suryo\":3},"
            "{\"m\":\"7\",\"b\":\"YWI=\",\"f\":3,\"i\":null,\"j\":\"a\\\"\\u0001\",\"k\":0.1,\"l\":\"b\",\"u\":\"a\xEF""\xBF""\xBD""b\",\"seizono\":null,\"suryo\":null}],"
            "\"metadata\":[{\"name\":\"m\",\"type\":\"varchar\"},{\"name\":\"b\",\"type\":\"blob\"},{\"name\":\"f\",\"type\":\"numeric\"},{\"name\":\"i\",\"type\":\"numeric\"},"
            "{\"name\":\"j\",\"type\":\"varchar\"},{\"name\":\"k\",\"type\":\"numeric\"},{\"name\":\"l\",\"type\":\"varchar\"},{\"name\":\"u\",\"type\":\"varchar\"},{\"name\":\"seizono\",\"type\":\"varchar\"},{\"name\":\"suryo\",\"type\":\"numeric\"}]}");
}

// The answer is written in pieces and joined once at the end. With pieces of
// every small size a number, an escape or a multibyte character falls across
// a boundary at each of its offsets, and the text is still the one the
// server's own pieces give (itself the dump of the answer as a tree), also
// where the numbers of a column of no declared type become texts ("varchar")
// or nothing ("blob") as the pieces are joined. The answer's limit holds to
// the byte of the joined text, and the text is joined into a string of its
// size, not a grown one.
TEST_F(SqlEndpointTest, AnAnswerWrittenInSmallPiecesIsTheSameText) {
  const std::vector<std::string> statements = {
      // V ends as "varchar", B as "blob", R as "varchar" (with infinities),
      // N stays "numeric"; T has escapes and characters of 2 and 4 bytes.
      "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 40)"
      " SELECT CASE WHEN n % 7 = 3 THEN '\xC3\xA4\"\\' || n ELSE n * 1000003 END AS V,"
      " CASE WHEN n = 40 THEN CAST('ab' AS BLOB) WHEN n % 2 = 0 THEN n / 3.0 ELSE n END AS B,"
      " CASE WHEN n % 5 = 0 THEN 1e308 * 10 WHEN n % 5 = 1 THEN -1e308 * 10 WHEN n = 13 THEN 'z'"
      " ELSE n * 0.25 + 1e-7 END AS R,"
      " 'x\x01\t' || RPAD('\xF0\x9D\x84\x9E', n, '\xC3\xA9') AS T, n * 1.5 AS N FROM r",
      "SELECT SEIZONO, HINNM1, SURYO, KEIH, HINNM2 FROM SEIZOMST ORDER BY ID",
      "SELECT SEIZONO, 1 AS X FROM SEIZOMST WHERE 1 = 0",
  };
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    const SqlAnswer reference = HandleSqlOpen(db_, SqlOpenBody(sql), "000001");
    ASSERT_EQ(reference.status, 200) << reference.body;
    EXPECT_EQ(reference.body, json::parse(reference.body).dump(-1, ' ', false, json::error_handler_t::replace));
    for (size_t chunk : {1, 2, 3, 5, 7, 8, 11, 13, 16, 17, 64, 1000}) {
      SqlLimits limits;
      limits.answerChunkBytes = chunk;
      const SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(sql), "000001", limits);
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.body, reference.body) << "pieces of " << chunk << " bytes";
      EXPECT_LE(a.body.capacity(), std::max<size_t>(a.body.size(), 15)) << "pieces of " << chunk << " bytes";
    }
  }
  // The first statement has numbers rewritten in three columns and none in
  // the fourth.
  const json parsed = json::parse(HandleSqlOpen(db_, SqlOpenBody(statements[0]), "000001").body);
  std::string types;
  for (const json& m : parsed["metadata"]) types += m["type"].get<std::string>() + " ";
  EXPECT_EQ(types, "varchar blob varchar varchar numeric ");
  EXPECT_EQ(parsed["data"][0].dump(),
            "{\"v\":\"1000003\",\"b\":\"\",\"r\":\"-inf\",\"t\":\"x\\u0001\\t\xF0\x9D\x84\x9E\",\"n\":1.5}");
  // An answer whose rewritten numbers grow ("varchar") and shrink ("blob")
  // fits a limit of its own size and not one byte less.
  const std::string rewritten =
      "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 2)"
      " SELECT CASE WHEN n = 1 THEN 123456789 ELSE 'a' END AS COLUMN_OF_NUMBERS_AND_TEXTS,"
      " CASE WHEN n = 1 THEN 12.5 ELSE CAST('ab' AS BLOB) END AS COLUMN_OF_NUMBERS_AND_BLOBS FROM r";
  const SqlAnswer reference = HandleSqlOpen(db_, SqlOpenBody(rewritten), "000001");
  ASSERT_EQ(reference.status, 200) << reference.body;
  EXPECT_NE(reference.body.find(R"({"column_of_numbers_and_texts":"123456789","column_of_numbers_and_blobs":""})"),
            std::string::npos)
      << reference.body;
  SqlLimits limits;
  limits.answerChunkBytes = 7;
  limits.maxBytes = static_cast<long long>(reference.body.size());
  SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(rewritten), "000001", limits);
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, reference.body);
  limits.maxBytes -= 1;
  a = HandleSqlOpen(db_, SqlOpenBody(rewritten), "000001", limits);
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("the answer would be larger than"), std::string::npos) << a.body;
}

// The peak resident size of this process in KiB, and its reset; -1 or false
// where the system keeps none.
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear) && StatusKb("VmHWM:") >= 0 && StatusKb("VmHWM:") <= StatusKb("VmRSS:") + 1024;
}

// Building an answer of 24 MB takes about its size and one piece more: no
// string grown by doubling holds an old and a new copy of the text at once
// (that took over a third more), and the pieces go back as they are joined. Large
// blocks are mapped on their own as in the server (appserver/main.cpp), so
// what is freed leaves the resident size.
TEST_F(SqlEndpointTest, BuildingAnAnswerTakesAboutItsSize) {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::string sql =
      "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 120)"
      " SELECT RPAD('a', 200000 + n * 0, 'b') AS X, n AS N FROM r";
  // What a first run sets up stays.
  HandleSqlOpen(db_, SqlOpenBody("SELECT RPAD('a', 200000, 'b') AS X FROM DUAL"), "000001");
  if (!ResetPeakResident()) GTEST_SKIP() << "the system keeps no resettable peak resident size";
  const long before = StatusKb("VmRSS:");
  const SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(sql), "000001");
  const long growth = StatusKb("VmHWM:") - before;
  ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
  const long answerKb = static_cast<long>(a.body.size() / 1024);
  EXPECT_GT(answerKb, 23000);
  EXPECT_LT(growth, answerKb + 4 * 1024) << "answer " << answerKb << " KiB, peak growth " << growth << " KiB";
}

// A row is measured as SQLite hands it over, before a cell of it is copied:
// one over the row bound, or one that would take the answer over its
// limit, refuses the answer whole; the rows before it fit.
TEST_F(SqlEndpointTest, ARowOverTheRowBoundOrTheAnswerLimitIsRefusedBeforeItIsCopied) {
  SqlLimits limits;
  limits.maxRowBytes = 100000;
  limits.maxBytes = 1000000;
  const auto open = [&](const std::string& sql) { return HandleSqlOpen(db_, SqlOpenBody(sql), "000001", limits); };
  // Twenty columns of 6,000 bytes: 120,000 bytes in one row.
  std::string wide = "SELECT ";
  for (int c = 0; c < 20; ++c) wide += std::string(c ? ", " : "") + "RPAD('a', 6000, 'b') AS C" + std::to_string(c);
  SqlAnswer a = open(wide + " FROM DUAL");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("a row of the answer would be larger than 100000 bytes"), std::string::npos) << a.body;
  // Fifteen columns fit a row; eleven such rows fit the answer, twelve do not.
  std::string rows = "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < %d) SELECT ";
  for (int c = 0; c < 15; ++c) rows += std::string(c ? ", " : "") + "RPAD('a', 6000, 'b') AS C" + std::to_string(c);
  rows += " FROM r";
  char sql[4096];
  std::snprintf(sql, sizeof sql, rows.c_str(), 12);
  a = open(sql);
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("the answer would be larger than 1000000 bytes"), std::string::npos) << a.body;
  std::snprintf(sql, sizeof sql, rows.c_str(), 11);
  EXPECT_EQ(open(sql).status, 200);

  // Measured, not copied: a row of 40 values of 250,000 control characters
  // (10 MB as SQLite holds it, 60 MB once copied as JSON escapes) is refused
  // over either bound while the memory grows by what SQLite holds, not by
  // the copy; so is such a row after two rows of plain text that fit the
  // answer (8 MB held): the rows before it are held, it is not copied.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const auto columns = [](const std::string& value) {
    std::string list;
    for (int c = 0; c < 40; ++c) list += std::string(c ? ", " : "") + value + " AS E" + std::to_string(c);
    return list;
  };
  const std::string escaped = "SELECT " + columns("RPAD('\x01', 250000, '\x01')") + " FROM DUAL";
  const std::string afterPlain =
      "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT " +
      columns("CASE WHEN n < 3 THEN RPAD('a', 100000, 'a') ELSE RPAD('\x01', 250000, '\x01') END") + " FROM r";
  const struct {
    const char* bound;
    const std::string& sql;
    long long maxRowBytes, maxBytes;
    const char* refusal;
    long heldKb;  // the rows that fit, held until the refusal
  } bounds[] = {
      {"the row bound", escaped, 4000000, 1LL << 40, "a row of the answer would be larger than 4000000 bytes", 0},
      {"the answer limit", escaped, 1LL << 40, 4000000, "the answer would be larger than 4000000 bytes", 0},
      {"the answer limit after rows that fit", afterPlain, 1LL << 40, 12000000,
       "the answer would be larger than 12000000 bytes", 8000},
  };
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.bound);
    limits.maxRowBytes = b.maxRowBytes;
    limits.maxBytes = b.maxBytes;
    open(b.sql);  // what a first run sets up stays
    if (!ResetPeakResident()) GTEST_SKIP() << "the system keeps no resettable peak resident size";
    const long before = StatusKb("VmRSS:");
    a = open(b.sql);
    const long growth = StatusKb("VmHWM:") - before;
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find(b.refusal), std::string::npos) << a.body.substr(0, 300);
    EXPECT_LT(growth, b.heldKb + 30 * 1024) << "peak growth " << growth << " KiB";
    std::printf("refused over %s: peak growth %ld KiB\n", b.bound, growth);
  }
}

// What SQLite builds for a statement is bounded as it allocates, and no
// value may pass the value bound: the statement that once took gigabytes
// (a value of 30 MB copied into every column of a row) is refused at its
// first value, and the same with values within the bound stops at the
// statement's memory before its row is whole.
TEST_F(SqlEndpointTest, AStatementIsHeldToItsValueAndMemoryBounds) {
  ASSERT_TRUE(appserver::StatementHeapBudgetsWork());
  const auto statement = [](long chars, int columns) {
    std::string sql = "WITH v(x) AS MATERIALIZED (SELECT RPAD('a', " + std::to_string(chars) +
                      ", '\xF0\x9D\x84\x9E') AS x FROM DUAL) SELECT ";
    for (int c = 0; c < columns; ++c)
      sql += std::string(c ? ", " : "") + "x || '" + std::to_string(c) + "' AS C" + std::to_string(c);
    return sql + " FROM v";
  };
  SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(statement(7500000, 20)), "000001");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("too big"), std::string::npos) << a.body;
  SqlLimits limits;
  limits.maxHeapBytes = 8 * 1024 * 1024;
  limits.maxRowBytes = 1LL << 40;
  a = HandleSqlOpen(db_, SqlOpenBody(statement(65535, 60)), "000001", limits);
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("needs more than 8 MiB of memory"), std::string::npos) << a.body;
  // The connection answers the next statement.
  EXPECT_EQ(Open("SELECT COUNT(*) AS N FROM SEIZOMST")["data"][0]["n"], 2);
}

// A statement's scratch stays in its memory: a recursive UNION that keeps
// every row it has seen (a million rows of a kilobyte) ends at the
// statement's heap bound, and SQLite creates no file in the temporary
// directory meanwhile (it unlinks its files as it opens them: their
// creation is what shows).
TEST_F(SqlEndpointTest, AStatementsScratchStaysInItsMemory) {
  ASSERT_TRUE(appserver::StatementHeapBudgetsWork());
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qtx-sql-scratch-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  char* const before = sqlite3_temp_directory;
  sqlite3_temp_directory = sqlite3_mprintf("%s", dir.c_str());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);

  SqlLimits limits;
  limits.maxHeapBytes = 8 * 1024 * 1024;
  limits.deadline = std::chrono::milliseconds(5000);
  const SqlAnswer a = HandleSqlOpen(
      db_,
      SqlOpenBody("WITH RECURSIVE r(n, pad) AS (SELECT 1, RPAD('a', 1000, 'b') FROM DUAL"
                  " UNION SELECT n + 1, pad FROM r WHERE n < 1000000) SELECT COUNT(*) AS C FROM r"),
      "000001", limits);
  char events[4096];
  const ssize_t created = ::read(watch, events, sizeof events);
  ::close(watch);
  sqlite3_free(sqlite3_temp_directory);
  sqlite3_temp_directory = before;
  std::filesystem::remove_all(dir);
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("needs more than 8 MiB of memory"), std::string::npos) << a.body;
  EXPECT_LE(created, 0) << "SQLite created a file in the temporary directory";
  EXPECT_EQ(Open("SELECT COUNT(*) AS N FROM SEIZOMST")["data"][0]["n"], 2);
}

// Statements heavy with function calls on values at the value bound, over
// a million rows, end at their deadline, and a row of many steps that each
// copy such a value answers or ends there too: no function or step runs
// long past it (two function-heavy statements ended 2-3 s past a 10 s
// deadline under load, and one row of steps that each copied 30 MB ran
// 50 s past, when the deadline was looked at every thousand steps). The
// statement's thread spends little more CPU than the deadline.
TEST_F(SqlEndpointTest, FunctionHeavyStatementsEndAtTheirDeadline) {
  // x: about the most characters of four bytes a value may hold, a pad of
  // a 64th of them doubled six times (a pad of them all would take the
  // deadline itself where values are large).
  const std::string chars = std::to_string(kMaxSqlValueBytes / 4 - 1);
  std::string value = "WITH v0(x) AS (SELECT RPAD('a', " + std::to_string(kMaxSqlValueBytes / 4 / 64 - 1) +
                      ", '\xF0\x9D\x84\x9E') AS x FROM DUAL)";
  for (int k = 1; k <= 6; ++k)
    value += std::string(", ") + (k == 6 ? "v" : "v" + std::to_string(k)) + "(x) AS " +
             (k == 6 ? "MATERIALIZED " : "") + "(SELECT x || x AS x FROM v" + std::to_string(k - 1) + ")";
  const std::string rows = ", r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 1000000)";
  std::vector<std::string> statements;
  for (const std::string& call : std::vector<std::string>{
           "TO_CHAR(ORA_SYSDATE(), SUBSTR(x, 1, 60000))",
           "TO_DATE('2026-01-05', 'YYYY-MM-DD' || RPAD(' ', " + std::to_string(kMaxSqlValueBytes - 100) + ", ' '))",
           std::string("INSTR(x, 'b')"), std::string("INSTRB(x, 'b', -1)"), std::string("SUBSTR(x, -3)"),
           std::string("SUBSTRB(x, 2)"), std::string("LENGTHB(x)"), std::string("replace(x, 'a', 'b')"),
           std::string("trim(x)"), std::string("CASE WHEN x LIKE '%b' THEN 1 END"), "LPAD(x, " + chars + ", 'xy')",
           std::string("upper(x) || lower('a')"), std::string("NVL(x, 'a') || DECODE(1, 1, 'b')"),
           std::string("x || 'b'")})
    statements.push_back(value + rows + " SELECT max(length(" + call + ")) AS A FROM v, r");
  // One row: length(x || '0') + length(x || '1') + ... (four steps a term).
  std::string sum = "0";
  for (int k = 0; k < 400; ++k) sum += " + length(x || '" + std::to_string(k) + "')";
  statements.push_back(value + " SELECT " + sum + " AS A FROM v");

  SqlLimits limits;
  limits.deadline = std::chrono::milliseconds(300);
  limits.maxHeapBytes = 512LL * 1024 * 1024;  // time is the matter here, not memory
  for (const std::string& sql : statements) {
    const auto started = std::chrono::steady_clock::now();
    const TThreadCpuStopwatch cpu;
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(sql), "000001", limits);
    const double seconds = cpu.Seconds();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::string what = sql.substr(value.size(), 120);
    EXPECT_TRUE(a.status == 504 || a.status == 200) << what << " -> " << a.body;
    EXPECT_LT(ms, 300 + BusySlackMs(300)) << what;
    EXPECT_LT(seconds, 0.3 + 0.5) << what;
  }
}

// The statement's deadline and stop are looked at every hundred steps of
// its program (a step builds at most a value's bound), not every thousand:
// a stop raised during a statement of a few hundred steps is seen. (abs()
// raises it here, a function of the list that the authorizer lets run.)
std::atomic<bool> raisedStop{false};

TEST_F(SqlEndpointTest, TheStopIsSeenWithinAHundredSteps) {
  ASSERT_EQ(sqlite3_create_function(
                db_, "abs", 1, SQLITE_UTF8, nullptr,
                [](sqlite3_context* ctx, int, sqlite3_value** v) {
                  raisedStop = true;
                  sqlite3_result_value(ctx, v[0]);
                },
                nullptr, nullptr),
            SQLITE_OK);
  SqlLimits limits;
  limits.cancel = &raisedStop;
  const std::string sql = "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 30)"
                          " SELECT CASE WHEN n = 1 THEN abs(n) ELSE n END AS A FROM r";
  raisedStop = false;
  SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(sql), "000001", limits);
  EXPECT_EQ(a.status, 503) << a.body;
  // Without the stop the statement answers whole.
  const std::string quiet = "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 30)"
                            " SELECT n AS A FROM r";
  raisedStop = false;
  a = HandleSqlOpen(db_, SqlOpenBody(quiet), "000001", limits);
  EXPECT_EQ(a.status, 200) << a.body;
}

// count(*) reads no column of its FROM item: over a common table expression
// or a subquery of the statement it answers as count(n) does, while over a
// table of the server or of SQLite (its catalogue, its modules) it is
// refused as a read of a column of them is.
TEST_F(SqlEndpointTest, CountOfAStatementsOwnTableAnswersAndOfOthersIsRefused) {
  const char* const answered[] = {
      "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT count(*) AS C FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT count(n) AS C FROM r",
      "WITH v(x) AS MATERIALIZED (SELECT 1 FROM DUAL UNION ALL SELECT 2 FROM DUAL) SELECT count(*) + 3 AS C FROM v",
      "SELECT count(*) + 2 AS C FROM (SELECT DISTINCT ID FROM SEIZOMST UNION ALL SELECT 7 FROM DUAL) s, DUAL",
      "SELECT count(*) + 3 AS C FROM SEIZOMST, DUAL",
  };
  for (const char* sql : answered) EXPECT_EQ(Open(sql)["data"][0]["c"], 5) << sql;
  const char* const refused[] = {
      "SELECT count(*) AS C FROM SESSIONTOKENS",
      "SELECT count(*) AS C FROM sqlite_master",
      "SELECT count(*) AS C FROM sqlite_temp_master",
      "SELECT count(*) AS C FROM pragma_function_list",
      "SELECT count(*) AS C FROM json_each('[1, 2]')",
      "SELECT count(*) AS C FROM dbstat",
  };
  for (const char* sql : refused) {
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody(sql), "000001");
    EXPECT_TRUE(a.status == 403 || a.status == 400) << sql << " -> " << a.body;
    EXPECT_EQ(a.body.find("\"data\""), std::string::npos) << sql << " -> " << a.body;
  }
}

// Every function of the server's SQLite build (its own list, not one kept
// by hand) is refused unless it is one of the functions a statement may
// call; a name added to the list without a thought is seen here.
TEST_F(SqlEndpointTest, EveryFunctionOfTheBuildOutsideTheListIsRefused) {
  std::set<std::string> mayCall = {
      "count", "sum", "total", "avg", "min", "max", "group_concat", "row_number", "rank", "dense_rank", "abs",
      "coalesce", "ifnull", "nullif", "iif", "length", "lower", "upper", "round", "typeof", "ceil", "ceiling",
      "floor", "mod", "sign"};
  for (const auto& [name, args] : DialectFunctions()) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    mayCall.insert(lower);
  }
  // The build's functions, read on a connection of their own without the authorizer.
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
  std::vector<std::pair<std::string, int>> functions;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(plain, "SELECT DISTINCT name, narg FROM pragma_function_list", -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    functions.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int(st, 1));
  sqlite3_finalize(st);
  sqlite3_close(plain);
  ASSERT_GT(functions.size(), 100u);
  int refused = 0;
  for (const auto& [name, narg] : functions) {
    if (mayCall.count(name)) continue;
    std::string call = name + "(";
    for (int i = 0; i < narg || (narg < 0 && i == 0); ++i) call += i ? ", '1'" : "'1'";
    call += ")";
    // Functions SQLite spells as keywords or operators.
    if (name.rfind("current_", 0) == 0) call = name;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') call = "'1' " + name + " '1'";
    SqlAnswer a = HandleSqlOpen(db_, SqlOpenBody("SELECT " + call + " AS V FROM DUAL"), "000001");
    EXPECT_NE(a.status, 200) << call << " -> " << a.body;
    // (An operator such as -> is no syntax of the dialect at all.)
    if (call.rfind("'1' ", 0) != 0) {
      EXPECT_NE(a.body.find("not authorized"), std::string::npos) << call << " -> " << a.body;
    }
    ++refused;
  }
  EXPECT_GT(refused, 50);
}

}  // namespace
