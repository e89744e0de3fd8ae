// The statement rewrite and the registered functions that let the client's
// SELECT texts run on SQLite.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "schema.h"
#include "sql_dialect.h"

namespace {

const char* const kFixedNow = "2026-01-05 09:30:00";

// An in-memory site database with the dialect functions, the way the
// endpoint's connections see it (writes are allowed here to set up rows).
class DialectDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    CreateSchema(db_);
    RegisterDialectFunctions(db_, kFixedNow);
  }
  void TearDown() override { sqlite3_close(db_); }

  void Exec(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << " in " << sql;
  }

  // Rows of a client SELECT after the rewrite, each row's columns joined by
  // "|" with NULL as "<null>".
  std::vector<std::string> Rows(const std::string& clientSql) {
    std::string sql = TranslateSelect(clientSql);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_) << " in " << sql;
    std::vector<std::string> rows;
    if (!st) return rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c > 0) row += "|";
        const unsigned char* t = sqlite3_column_text(st, c);
        row += t ? reinterpret_cast<const char*>(t) : "<null>";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }

  std::string Value(const std::string& expr) {
    auto rows = Rows("SELECT " + expr + " FROM DUAL");
    return rows.empty() ? "<no row>" : rows[0];
  }

  sqlite3* db_ = nullptr;
};

TEST(SqlTokenizer, KeepsQuotesCommentsAndParameters) {
  auto toks = TokenizeSql("SELECT 'it''s', \"A b\" -- note\nFROM X /* c */ WHERE Y = :P1 || 'x'");
  std::vector<std::string> significant;
  for (const SqlToken& t : toks) {
    if (t.kind != SqlTokenKind::Space) significant.push_back(t.text);
  }
  std::vector<std::string> expected = {"SELECT", "'it''s'", ",", "\"A b\"", "-- note", "FROM", "X", "/* c */",
                                       "WHERE",  "Y",       "=", ":P1",     "||",      "'x'"};
  EXPECT_EQ(significant, expected);
  EXPECT_THROW(TokenizeSql("SELECT 'open"), SqlDialectError);
  EXPECT_THROW(TokenizeSql("SELECT 1 /* open"), SqlDialectError);
}

TEST(SqlTranslate, RefusesAnythingButOneSelect) {
  const char* const refused[] = {
      "INSERT INTO DUAL VALUES ('Y')",
      "SELECT 1 FROM DUAL; SELECT 2 FROM DUAL",
      "SELECT 1 FROM DUAL; DELETE FROM DUAL",
      "ATTACH DATABASE 'x.db' AS x",
      "PRAGMA table_info(DUAL)",
      "UPDATE SEIZOMST SET HINNM1 = 'x'",
      "",
      "  -- only a comment",
      // Empty items (the rewrite once read past the statement's end on these).
      "SELECT SETTING, SEQNO FROM SETTINGMST ORDER BY ",
      "SELECT SETTING FROM SETTINGMST ORDER BY SEQNO, ",
      "SELECT SETTING, FROM SETTINGMST",
  };
  for (const char* sql : refused) EXPECT_THROW(TranslateSelect(sql), SqlDialectError) << sql;
  EXPECT_NO_THROW(TranslateSelect("SELECT 1 FROM DUAL;\r\n"));
  EXPECT_NO_THROW(TranslateSelect("WITH A AS (SELECT 1 X FROM DUAL) SELECT X FROM A"));
}

TEST(SqlTranslate, RewritesTheDialect) {
  struct Case {
    const char* in;
    const char* contains;
    const char* absent;
  };
  const Case cases[] = {
      {"SELECT SYSDATE FROM DUAL", "ORA_SYSDATE() AS SYSDATE", nullptr},
      {"SELECT SEIZONO FROM SEIZOMST WHERE SEIZONO=:PSEIZONO FOR UPDATE NOWAIT", ":PSEIZONO", "FOR"},
      {"SELECT BUCD FROM BUHINMST MINUS SELECT BUCD FROM BUHINKOMST", "EXCEPT", "MINUS"},
      {"SELECT '' X FROM DUAL", "NULL X", "''"},
      {"SELECT TABLE_NAME FROM information_schema.columns", "INFORMATION_SCHEMA_COLUMNS", "information_schema"},
      {"SELECT SUM(JMAEDANH) FROM JISEKIDATA", "AS JMAEDANH", nullptr},
      {"SELECT A.X FROM DUAL A ORDER BY A.X DESC", "DESC NULLS FIRST", nullptr},
      {"SELECT 1 FROM DUAL ORDER BY 1", "NULLS LAST", nullptr},
      {"SELECT 'x--y' A FROM DUAL --WHERE A = :KEYCD", "'x--y'", "KEYCD"},
  };
  for (const Case& c : cases) {
    std::string out = TranslateSelect(c.in);
    EXPECT_NE(out.find(c.contains), std::string::npos) << c.in << " -> " << out;
    if (c.absent) {
      EXPECT_EQ(out.find(c.absent), std::string::npos) << c.in << " -> " << out;
    }
  }
}

TEST(SqlTranslate, OuterJoinMarkersBecomeLeftJoins) {
  std::string out = TranslateSelect(
      "SELECT TM.RATECD ,RM.RATENM FROM TOKUIMST TM ,RATEMST RM WHERE TOKUICD = :TOKUICD AND TM.RATECD = RM.RATECD (+)");
  EXPECT_NE(out.find("FROM TOKUIMST TM LEFT JOIN RATEMST RM ON TM.RATECD = RM.RATECD WHERE TOKUICD = :TOKUICD"),
            std::string::npos)
      << out;
  // An unqualified marked column is placed by the schema.
  out = TranslateSelect("SELECT BCT.BUCKETNM FROM KEIKAKUMST KEI ,BUCKETMST BCT WHERE KEI.SEIZOBUCKET =BUCKETCD(+)");
  EXPECT_NE(out.find("LEFT JOIN BUCKETMST BCT ON KEI.SEIZOBUCKET = BUCKETCD"), std::string::npos) << out;
  // Chained: C is optional to B, B to A; the optional tables follow what they need.
  out = TranslateSelect("SELECT 1 FROM C, B, A WHERE A.X = B.X(+) AND B.Y = C.Y(+)");
  EXPECT_NE(out.find("FROM A LEFT JOIN B ON A.X = B.X LEFT JOIN C ON B.Y = C.Y"), std::string::npos) << out;
  EXPECT_THROW(TranslateSelect("SELECT 1 FROM A, B WHERE A.X = B.X(+) OR A.Y = 1"), SqlDialectError);
  EXPECT_THROW(TranslateSelect("SELECT 1 FROM A, B WHERE A.X(+) = B.X(+)"), SqlDialectError);
}

TEST_F(DialectDb, OuterJoinKeepsRowsAndAPlainConditionMakesItInner) {
  Exec("INSERT INTO KEIKAKUSMST (KMSEQNO, SNO, SEIZONO, BUNO, KOTEINO, SSEQNO, SAGYOKOTEI) VALUES "
       "(1, 1, 'S1', 1, 1, 1, 'A'), (1, 2, 'S1', 1, 1, 2, 'B')");
  Exec("INSERT INTO MEISYOMST (MID, MCODE, MNAME) VALUES ('SKOTEI', 'A', 'Cutting'), ('OTHER', 'B', 'Other kind')");
  // Markers only: every sub-operation, with a name where the master has one.
  EXPECT_EQ(Rows("SELECT KKS.SSEQNO, MIM.MNAME FROM KEIKAKUSMST KKS, MEISYOMST MIM "
                 "WHERE KKS.SEIZONO = 'S1' AND KKS.SAGYOKOTEI = MIM.MCODE (+) AND MIM.MID (+) = 'SKOTEI' "
                 "ORDER BY KKS.SSEQNO"),
            (std::vector<std::string>{"1|Cutting", "2|<null>"}));
  // The same with MIM.MID = 'SKOTEI' written without (+): the null-extended
  // row fails the condition, so the join is an inner one.
  EXPECT_EQ(Rows("SELECT KKS.SSEQNO, MIM.MNAME FROM KEIKAKUSMST KKS, MEISYOMST MIM "
                 "WHERE KKS.SEIZONO = 'S1' AND MIM.MID = 'SKOTEI' AND KKS.SAGYOKOTEI = MIM.MCODE (+) "
                 "ORDER BY KKS.SSEQNO"),
            (std::vector<std::string>{"1|Cutting"}));
}

TEST_F(DialectDb, OrderByPutsNullsLastAscendingAndFirstDescending) {
  Exec("INSERT INTO BUCKETMST (BUCKETCD, BUCKETNM) VALUES ('B', NULL), ('A', 'a'), ('C', 'c')");
  EXPECT_EQ(Rows("SELECT BUCKETCD FROM BUCKETMST ORDER BY BUCKETNM"), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(Rows("SELECT BUCKETCD FROM BUCKETMST ORDER BY BUCKETNM DESC"), (std::vector<std::string>{"B", "C", "A"}));
  // Codes sort ordinally (binary), not case-folded.
  Exec("INSERT INTO BUCKETMST (BUCKETCD, BUCKETNM) VALUES ('a', 'x')");
  EXPECT_EQ(Rows("SELECT BUCKETCD FROM BUCKETMST ORDER BY BUCKETCD"), (std::vector<std::string>{"A", "B", "C", "a"}));
}

TEST_F(DialectDb, FunctionsAnswerAsTheOriginalDatabase) {
  struct Case {
    const char* expr;
    const char* expected;
  };
  const Case cases[] = {
      {"SYSDATE", "2026-01-05 09:30:00"},
      {"TRUNC(SYSDATE)", "2026-01-05 00:00:00"},
      {"TRUNC('2026-03-17 10:11:12', 'MM')", "2026-03-01 00:00:00"},
      {"TRUNC('2026-03-17 10:11:12', 'YYYY')", "2026-01-01 00:00:00"},
      {"TRUNC(2.75)", "2"},
      {"TRUNC(-2.75)", "-2"},
      {"TRUNC(1.2345, 2)", "1.23"},
      {"NVL(NULL, 'x')", "x"},
      {"NVL('', 'x')", "x"},  // '' is NULL
      {"NVL('a', 'x')", "a"},
      {"NVL2(NULL, 'set', 'unset')", "unset"},
      {"DECODE(NULL, NULL, 'n', 'o')", "n"},
      {"DECODE(2, 1, 'a', 2, 'b', 'c')", "b"},
      {"DECODE(3, 1, 'a', 'c')", "c"},
      {"DECODE(3, 1, 'a')", "<null>"},
      {"DECODE('1', 1, 'num', 'x')", "num"},
      {"TO_CHAR('2026-01-05 08:07:09', 'YYYY/MM/DD HH24:MI:SS')", "2026/01/05 08:07:09"},
      {"TO_CHAR('2026-01-05 08:07:09', 'YYYYMMDD')", "20260105"},
      {"TO_CHAR('2026-01-05 18:07:09', 'FMMM/DD HH:MI AM')", "1/5 6:7 PM"},
      {"TO_CHAR(SYSDATE, 'YYYY-MM-DD')", "2026-01-05"},
      {"TO_CHAR(5, '00')", " 05"},
      {"TO_CHAR(5, 'FM00')", "05"},
      {"TO_CHAR(-5, '990')", "  -5"},
      {"TO_CHAR(1234.5, '9,999.00')", " 1,234.50"},
      {"TO_CHAR(12)", "12"},
      {"TO_CHAR(NVL(NULL, 0))", "0"},
      {"TO_DATE('2026/01/05', 'YYYY/MM/DD')", "2026-01-05 00:00:00"},
      {"TO_DATE('20260105 0830', 'YYYYMMDD HH24MI')", "2026-01-05 08:30:00"},
      {"TO_DATE(NULL)", "<null>"},
      {"TO_NUMBER('12.5')", "12.5"},
      {"TO_NUMBER(' 1,234 ')", "1234"},
      {"ADD_MONTHS('2026-01-31 00:00:00', 1)", "2026-02-28 00:00:00"},
      {"LAST_DAY('2024-02-10 07:00:00')", "2024-02-29 07:00:00"},
      {"SUBSTR('abcdef', 0, 2)", "ab"},
      {"SUBSTR('abcdef', -2)", "ef"},
      {"SUBSTR('abcdef', 3, 0)", "<null>"},
      {"SUBSTR('あいう', 2, 1)", "い"},
      {"INSTR('abcabc', 'c', 1, 2)", "6"},
      {"INSTR('abc', 'x')", "0"},
      {"SUBSTRB('あいう', 3, 2)", "い"},
      {"SUBSTRB('aあb', 2, 2)", "あ"},
      {"SUBSTRB('aあb', 3, 2)", " b"},  // the cut half of あ becomes a blank
      {"SUBSTRB('ｱｲｳ', 2, 1)", "ｲ"},    // half-width katakana take one byte
      {"LENGTHB('aあｱ')", "4"},
      {"INSTRB('aあb', 'b')", "4"},
      {"SUBSTRB('JISKIKAN=1', 1, INSTRB('JISKIKAN=1', '=') - 1)", "JISKIKAN"},
      {"SUBSTRB('JISKIKAN=1', INSTRB('JISKIKAN=1', '=') + 1)", "1"},
      {"LPAD('7', 3, '0')", "007"},
      {"RPAD('ab', 4) || '|'", "ab  |"},
      {"LPAD('abcd', 2)", "ab"},
      {"'a' || 'b'", "ab"},
      {"'a' || ''", "a"},  // beside || the empty literal stays text
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.expr), c.expected) << c.expr;
}

TEST_F(DialectDb, BadArgumentsFailTheStatement) {
  for (const char* expr : {"TO_NUMBER('x1')", "TO_DATE('2026-13-01', 'YYYY-MM-DD')", "TRUNC('abc')"}) {
    std::string sql = TranslateSelect(std::string("SELECT ") + expr + " FROM DUAL");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ERROR) << expr;
    sqlite3_finalize(st);
  }
}

TEST(SqlDialect, FixedNowMustBeADate) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  EXPECT_THROW(RegisterDialectFunctions(db, "tomorrow"), std::invalid_argument);
  EXPECT_NO_THROW(RegisterDialectFunctions(db, ""));
  sqlite3_close(db);
}

TEST(SqlDialect, ParameterValuesAreNormalised) {
  struct Case {
    std::string in;
    bool isNull;
    std::string text;
  };
  const Case cases[] = {
      {"2026-01-05 8:00:00", false, "2026-01-05 08:00:00"},
      {"2026-01-05 18:05:09", false, "2026-01-05 18:05:09"},
      {std::string(18, ' '), true, ""},
      {"", true, ""},
      {" ", false, " "},
      {"2026-01-05", false, "2026-01-05"},  // not the client's date form: left as text
      {"000001", false, "000001"},
  };
  for (const Case& c : cases) {
    SqlParamValue v = NormaliseParamValue(c.in);
    EXPECT_EQ(v.isNull, c.isNull) << "[" << c.in << "]";
    EXPECT_EQ(v.text, c.text) << "[" << c.in << "]";
  }
  EXPECT_EQ(Cp932ByteLength("abc"), 3);
  EXPECT_EQ(Cp932ByteLength("製造ｾｲｿﾞｳ"), 9);  // the voiced mark is a character of its own
}

}  // namespace
