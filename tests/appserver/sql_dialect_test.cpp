// The statement rewrite and the registered functions that let the client's
// SELECT texts run on SQLite.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "schema.h"
#include "sql_dialect.h"
#include "support/timing.h"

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
      {"INSTR('aaaa', 'aa', 1, 3)", "3"},  // places may overlap
      {"INSTR('aaaa', 'aa', 1, 4)", "0"},
      {"INSTR('abcabc', 'c', -1)", "6"},
      {"INSTR('abcabc', 'c', -2)", "3"},
      {"INSTR('abcabc', 'bc', -2, 2)", "2"},
      {"INSTR('abcabc', 'c', 4)", "6"},
      {"INSTR('abc', 'c', 10)", "0"},
      {"INSTR('abc', 'abcd')", "0"},
      {"INSTR('あいあい', 'い', 1, 2)", "4"},
      {"INSTRB('あいあい', 'い', 1, 2)", "7"},
      {"INSTRB('あいあい', 'い', -1)", "7"},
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
      {"RPAD('a', 6, 'xy')", "axyxyx"},
      {"LPAD('abc', 5, 'あ')", "ああabc"},
      {"RPAD('あいう', 2)", "あい"},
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

// The old way of INSTR and INSTRB, kept as the reference: cut the text into
// characters, compare the needle at each one's start.
long ReferenceInstr(const std::string& s, const std::string& sub, long pos, long occ, bool byteBased) {
  if (s.empty() || sub.empty()) return -1;  // NULL
  if (occ < 1 || pos == 0) return 0;
  std::vector<std::pair<size_t, long>> chars;  // offset, position
  long unit = 1;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    len = std::min(len, s.size() - i);
    chars.emplace_back(i, unit);
    unsigned cp = c;
    if (len == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    if (len == 3)
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    unit += !byteBased || cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F) ? 1 : 2;
    i += len;
  }
  std::vector<long> hits;
  for (const auto& [offset, position] : chars)
    if (s.compare(offset, sub.size(), sub) == 0) hits.push_back(position);
  if (pos > 0) {
    long seen = 0;
    for (long h : hits)
      if (h >= pos && ++seen == occ) return h;
    return 0;
  }
  const long from = (unit - 1) + pos + 1;
  long seen = 0;
  for (auto it = hits.rbegin(); it != hits.rend(); ++it)
    if (*it <= from && ++seen == occ) return *it;
  return 0;
}

// The search of INSTR and INSTRB in one pass answers as the old comparison
// at every character, on random texts of a few letters, Japanese characters
// and bytes that are no UTF-8, from every kind of position.
TEST_F(DialectDb, InstrAnswersAsTheComparisonAtEveryCharacter) {
  const std::vector<std::string> pieces = {"a", "b", "ab", "あ", "ｱ", "\xE3", "\x81", "\xE3\x81"};
  std::mt19937 rng(20260105);
  const auto text = [&](int most) {
    std::string out;
    for (int n = static_cast<int>(rng() % static_cast<unsigned>(most)) + 1; n > 0; --n) out += pieces[rng() % pieces.size()];
    return out;
  };
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT INSTR(?1, ?2, ?3, ?4), INSTRB(?1, ?2, ?3, ?4)", -1, &st, nullptr), SQLITE_OK);
  for (int round = 0; round < 3000; ++round) {
    const std::string s = text(12), sub = text(3);
    const long pos = static_cast<long>(rng() % 17) - 8, occ = static_cast<long>(rng() % 4);
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, sub.data(), static_cast<int>(sub.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, pos);
    sqlite3_bind_int64(st, 4, occ);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    for (int byteBased = 0; byteBased < 2; ++byteBased)
      ASSERT_EQ(sqlite3_column_int64(st, byteBased), ReferenceInstr(s, sub, pos, occ, byteBased != 0))
          << (byteBased ? "INSTRB" : "INSTR") << " of [" << s << "] [" << sub << "] " << pos << " " << occ;
  }
  sqlite3_finalize(st);
}

// REPLACE, TRIM, LTRIM, RTRIM and LIKE are the dialect's own (they look at
// the statement's stop, and REPLACE searches in one pass): they answer as
// SQLite's own do, NULLs, empty texts and errors included.
TEST_F(DialectDb, ReplaceTrimAndLikeAnswerAsSqlitesOwn) {
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(plain, sqlite3_close);
  const char* const expressions[] = {
      "replace('abcabc', 'b', 'XY')", "replace('aaaa', 'aa', 'b')", "replace('aaa', 'aa', 'b')",
      "replace('abc', '', 'x')", "replace(NULL, 'a', 'b')", "replace('abc', 'b', NULL)", "replace('abc', NULL, 'x')",
      "replace('aあaあ', 'あ', 'い')", "replace(123, 2, 9)", "replace('abc', 'abcd', 'x')", "replace('abab', 'ab', '')",
      "trim('  ab  ')", "ltrim('  ab  ')", "rtrim('  ab  ')", "trim('xxabyx', 'xy')", "ltrim('ééaé', 'é')",
      "rtrim('aéé', 'é')", "trim('abc', '')", "trim(NULL)", "trim('a', NULL)", "trim('   ')", "rtrim('aあいあ', 'あい')",
      "trim(12.5, '1')", "ltrim('ab', 'abc')", "rtrim('aéb', 'éb')",
      "'abc' LIKE 'a%'", "'ABC' LIKE 'a_c'", "'abc' LIKE '%c%'", "'abc' LIKE 'b%'", "'a%c' LIKE 'a\\%c' ESCAPE '\\'",
      "'abc' LIKE 'a\\%c' ESCAPE '\\'", "'aあc' LIKE 'a_c'", "'aXbXc' LIKE '%b%c'", "'abc' LIKE ''", "'' LIKE '%'",
      "'mississippi' LIKE '%iss%ppi'", "'ab' LIKE 'a%%%b%'", "'É' LIKE 'é'", "'abc' LIKE 'abc\\' ESCAPE '\\'",
      "'a%' LIKE 'a%%' ESCAPE '%'", "'ab' LIKE 'a%%' ESCAPE '%'", "'a_' LIKE 'a__' ESCAPE '_'", "NULL LIKE 'a'",
      "'a' LIKE NULL", "'a' LIKE 'a' ESCAPE NULL", "'a' LIKE 'a' ESCAPE 'ab'", "'a' LIKE 'a' ESCAPE ''",
      "'aaab' LIKE '%ab'", "'abcabd' LIKE '%abd'", "'ab' NOT LIKE 'A%'", "12 LIKE '1_'", "'x' LIKE '_%_'",
  };
  const auto answer = [](sqlite3* db, const std::string& expr) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT " + expr).c_str(), -1, &st, nullptr) != SQLITE_OK) return std::string("error");
    std::string out;
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
      out = std::string("error: ") + sqlite3_errmsg(db);
    } else {
      const int type = sqlite3_column_type(st, 0);
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = std::to_string(type) + ":" + (t ? reinterpret_cast<const char*>(t) : "<null>");
    }
    sqlite3_finalize(st);
    return out;
  };
  for (const char* expr : expressions) EXPECT_EQ(answer(db_, expr), answer(plain, expr)) << expr;
}

// A function's work grows linearly with its texts: a needle that matches
// all but its last character at every place of the text (the work of
// comparing it at every place grows with the product of the two). A text
// sixteen times as long costs the comparison at every place about sixteen
// times as much a character; a linear search two to five times (its buffers
// leave the caches and its large blocks are fresh pages, which a machine busy
// with other tests' memory makes dearer).
TEST_F(DialectDb, SearchesTakeTimeLinearInTheirTexts) {
  // The small shape runs as often as makes the same work as the large one
  // would if linear, so that both take long enough to measure alike.
  const auto run = [this](const char* form, long n, int times) {
    return [this, form, n, times] {
      char sql[256];
      std::snprintf(sql, sizeof sql, form, n, n / 2);
      for (int i = 0; i < times; ++i) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), SQLITE_OK) << sql;
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
      }
    };
  };
  for (const char* form : {"SELECT INSTR(RPAD('a', %ld, 'a'), RPAD('a', %ld, 'a') || 'b')",
                           "SELECT INSTRB(RPAD('a', %ld, 'a'), RPAD('a', %ld, 'a') || 'b', -1)",
                           "SELECT length(replace(RPAD('a', %ld, 'a'), RPAD('a', %ld, 'a') || 'b', 'x'))"}) {
    const double ratio = CpuCostRatio(run(form, 640000, 1), 640000, run(form, 40000, 16), 16 * 40000, 5);
    EXPECT_LT(ratio, 8.0) << form;
  }
}

// Every function whose work grows with its texts asks the statement's stop
// during a long call (here a check that always answers "stop"), and a short
// call ends before it asks.
TEST_F(DialectDb, LongCallsEndAtTheStatementsStop) {
  static int asked = 0;
  const SqlStopScope stop([](void*) { return ++asked, 1; }, nullptr);
  struct Case {
    const char* call;  // ?1 is the text
    bool shortIsQuick;  // with a short text the call ends before it asks
  };
  const Case cases[] = {
      {"INSTR(?1, 'ab')", true},   {"INSTRB(?1, 'ab', -1)", true},  {"SUBSTR(?1, -3)", true},
      {"SUBSTRB(?1, 2)", true},    {"LENGTHB(?1)", true},           {"replace(?1, 'a', 'bb')", true},
      {"trim(?1, 'a')", true},     {"rtrim(?1, 'a')", true},        {"?1 LIKE '%b'", true},
      {"TO_CHAR(ORA_SYSDATE(), ?1)", true}, {"TO_DATE('2026-01-05', 'YYYY-MM-DD' || ?1)", true},
      {"RPAD(?1, 2000000, 'xy')", false}, {"LPAD('x', 2000000, ?1)", false},
  };
  const std::string longText(1000000, 'a');
  for (const Case& c : cases) {
    for (const std::string& text : {std::string("aa"), longText}) {
      const std::string sql = std::string("SELECT ") + c.call;
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
      sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      const int rc = sqlite3_step(st);
      sqlite3_finalize(st);
      EXPECT_EQ(rc, text.size() > 2 || !c.shortIsQuick ? SQLITE_INTERRUPT : SQLITE_ROW) << sql << " of " << text.size();
    }
  }
  EXPECT_GT(asked, 0);
}

}  // namespace
