// The SQL open endpoint: request bodies, the answer's rows and metadata, and
// the refusals of everything that is not one reading SELECT.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "sql_test_db.h"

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

}  // namespace
