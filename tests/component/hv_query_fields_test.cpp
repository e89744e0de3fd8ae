/*
 * Tests fields declared on a query with AddField before it opens. While no row is current they
 * read empty or zero. Each open binds them to the matching column of the answer, and the same
 * field objects survive Open and Close. A row table takes only these fields from the query. The
 * fixture points the session at a scripted server with a bearer token, and a test scripts one JSON
 * answer before each Open. The last test checks which statement texts count as reading, and shows
 * that a statement which doesn't read is neither opened nor sent.
 */
#include <QString>

#include <gtest/gtest.h>

#include "component/hv_dataset.h"
#include "component/hv_query.h"
#include "platform/datetime.h"
#include "platform/json.h"
#include "support/scripted_server.h"
#include "support/test_session.h"

namespace {

class DeclaredFieldsTest : public ::testing::Test
{
protected:
    // Binds the session to the scripted server's base URL with a bearer token before any query in
    // the test is built.
    void SetUp() override { Session.UseBearer(Server.BaseUrl(), QStringLiteral("secret-token")); }

    void ScriptRows(const std::string& body)
    {
        // Queues a 200 JSON answer on the single-statement open path, which is why the round loop
        // below scripts again before every Open.
        Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"), TScriptedAnswer::Json(200, body));
    }

    TScriptedServer Server;
    TTestSession Session;
};

// Two rows with four described columns: the second row's ymd is null, and no test declares extra,
// so the rows show whether an undeclared column turns into a field.
const char* const kTwoRows = R"({"data":[
    {"seizono":"SZ1","buno":3,"extra":"x","ymd":"2024-03-05 00:00:00"},
    {"seizono":"SZ2","buno":4,"extra":"y","ymd":null}],
  "metadata":[{"name":"seizono","type":"varchar"},{"name":"buno","type":"numeric"},
    {"name":"extra","type":"varchar"},{"name":"ymd","type":"timestamp"}]})";

} // namespace

TEST_F(DeclaredFieldsTest, NeverOpenedReadsEmptyAndZero)
{
    THVQuery q;
    // The last argument becomes Name(), while lookups go by the first argument without regard to
    // case, so qd_sagyonm finds this field.
    THVReqField* name = q.AddField(QStringLiteral("QD_SAGYONM"), ftString, 0, QStringLiteral("KeikakuAQD_SAGYONM"));
    THVReqField* color = q.AddField(QStringLiteral("QD_DISPCOLOR"), ftFloat);
    THVReqField* ymd = q.AddField(QStringLiteral("maeend"), ftDateTime);
    EXPECT_EQ(q.FieldCount(), 3);
    EXPECT_EQ(q.FieldByName(QStringLiteral("qd_sagyonm")), name);
    EXPECT_EQ(name->Name(), QStringLiteral("KeikakuAQD_SAGYONM"));
    // FieldName is kept upper-cased: maeend reads back as MAEEND.
    EXPECT_EQ(ymd->FieldName(), QStringLiteral("MAEEND"));
    EXPECT_EQ(name->AsString(), QString());
    EXPECT_EQ(color->AsInteger(), 0);
    EXPECT_EQ(color->AsFloat(), 0.0);
    EXPECT_EQ(ymd->AsDateTime(), 0.0);
    // Declaring fields alone sends no request to the server.
    EXPECT_TRUE(Server.Requests().isEmpty());
    // Unknown names still raise; a second field of one name is refused.
    EXPECT_THROW(q.FieldByName(QStringLiteral("NOPE")), EHVDatabaseError);
    EXPECT_THROW(q.AddField(QStringLiteral("qd_sagyonm"), ftString), EHVDatabaseError);
}

TEST_F(DeclaredFieldsTest, SurviveOpenAndCloseAndTakeTheirColumn)
{
    THVQuery q;
    q.SQL().Add(QStringLiteral("SELECT SEIZONO, BUNO, EXTRA, YMD FROM T"));
    THVReqField* seizono = q.AddField(QStringLiteral("SEIZONO"), ftString, 12);
    THVReqField* buno = q.AddField(QStringLiteral("BUNO"), ftFloat);
    THVReqField* ymd = q.AddField(QStringLiteral("YMD"), ftDateTime);
    // A declared column that the answer lacks reads empty rather than failing.
    THVReqField* missing = q.AddField(QStringLiteral("MISSING"), ftString);

    // Two rounds show that Close keeps the declared fields and that a second Open binds the very
    // same objects to the fresh answer.
    for (int round = 0; round < 2; ++round) {
        ScriptRows(kTwoRows);
        q.Open();
        // The four declared fields, MISSING among them although the answer has no such column;
        // EXTRA is in the answer but gets no field.
        ASSERT_EQ(q.FieldCount(), 4) << "the answer's other columns make no field";
        EXPECT_EQ(q.FindField(QStringLiteral("EXTRA")), nullptr);
        EXPECT_EQ(q.Fields(0), seizono);
        EXPECT_EQ(seizono->AsString(), QStringLiteral("SZ1"));
        EXPECT_EQ(buno->AsInteger(), 3);
        EXPECT_EQ(ymd->AsDateTime(), plat::EncodeDate(2024, 3, 5));
        EXPECT_EQ(missing->AsString(), QString());
        plat::Json json = plat::Json::object();
        q.WriteJson(json);
        // Only the declared fields are written, under lower-case keys, the timestamp in its text
        // form and the absent column as null.
        EXPECT_EQ(plat::JsonDump(json), std::string(R"({"seizono":"SZ1","buno":3,"ymd":"2024-03-05 00:00:00","missing":null})"));
        q.Next();
        EXPECT_EQ(seizono->AsString(), QStringLiteral("SZ2"));
        EXPECT_EQ(ymd->AsDateTime(), 0.0);
        q.Next();
        ASSERT_TRUE(q.Eof());
        EXPECT_EQ(seizono->AsString(), QString()) << "no current row";
        EXPECT_EQ(buno->AsInteger(), 0);
        // Declaring a field while the query is open raises.
        EXPECT_THROW(q.AddField(QStringLiteral("LATE"), ftString), EHVDatabaseError);
        q.Close();
        EXPECT_EQ(q.FieldCount(), 4);
        EXPECT_EQ(q.FieldByName(QStringLiteral("BUNO")), buno);
        // After Close the field object is still found by name but reads zero.
        EXPECT_EQ(buno->AsInteger(), 0);
    }
}

TEST_F(DeclaredFieldsTest, RemoveFreesExactlyTheDeclaredFieldAndRenumbers)
{
    THVQuery q;
    THVReqField* a = q.AddField(QStringLiteral("A"), ftString);
    THVReqField* b = q.AddField(QStringLiteral("B"), ftFloat);
    THVReqField* c = q.AddField(QStringLiteral("C"), ftString);
    // Removing the middle field shifts C from index 2 down to 1.
    q.RemoveField(b);
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.Fields(0), a);
    EXPECT_EQ(q.Fields(1), c);
    EXPECT_EQ(c->Index(), 1);
    THVQuery other;
    // A null field is ignored as well.
    q.RemoveField(nullptr);
    other.RemoveField(a); // not other's field: nothing happens
    EXPECT_EQ(q.FieldCount(), 2);
    q.RemoveField(a);
    q.RemoveField(c);
    EXPECT_FALSE(q.HasDeclaredFields());

    // Without declared fields the answer's columns are the fields again, and
    // the close drops them.
    q.SQL().Add(QStringLiteral("SELECT * FROM T"));
    ScriptRows(kTwoRows);
    q.Open();
    EXPECT_EQ(q.FieldCount(), 4);
    q.Close();
    EXPECT_EQ(q.FieldCount(), 0);
}

TEST_F(DeclaredFieldsTest, RowTableTakesTheDeclaredFields)
{
    THVQuery q;
    q.SQL().Add(QStringLiteral("SELECT * FROM T"));
    q.AddField(QStringLiteral("SEIZONO"), ftString);
    q.AddField(QStringLiteral("BUNO"), ftFloat);
    THVDataSet table;
    // With AutoField set, the table builds its columns from the query's fields, so only the two
    // declared ones appear although the answer describes four.
    table.AutoField = true;
    table.SetSource(&q);
    ScriptRows(kTwoRows);
    q.Open();
    ASSERT_EQ(table.Count(), 2);
    ASSERT_EQ(table.FieldCount(), 2);
    // Items(1) is the second row; cells are looked up by the declared upper-case names.
    EXPECT_EQ(HVCellAsString(table.Items(1)->GetColumns(QStringLiteral("SEIZONO"))), QStringLiteral("SZ2"));
    EXPECT_EQ(HVCellAsInteger(table.Items(0)->GetColumns(QStringLiteral("BUNO"))), 3);
}

TEST_F(DeclaredFieldsTest, OnlyReadingStatementsAreSent)
{
    // Each statement text is paired with the result HVIsReadingStatement should give. Leading
    // blanks and comments are skipped, and an opening parenthesis or WITH may start a reading
    // statement. A keyword that only sits inside a comment doesn't count, and SELECTED is not
    // SELECT. An unterminated comment or an empty text is not reading.
    struct Case
    {
        const char* Sql;
        bool Reads;
    } cases[] = {
        {"SELECT 1 FROM DUAL", true},
        {"  select * from t", true},
        {"-- note\n/* block */ (SELECT A FROM T) UNION (SELECT B FROM U)", true},
        {"WITH X AS (SELECT 1 A) SELECT A FROM X", true},
        {"INSERT INTO T (A) VALUES (:A)", false},
        {"UPDATE T SET A = :A", false},
        {"DELETE FROM T", false},
        {"-- SELECT\nDELETE FROM T", false},
        {"/* unterminated SELECT", false},
        {"SELECTED FROM T", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HVIsReadingStatement(QString::fromLatin1(c.Sql)), c.Reads) << c.Sql;

    THVQuery q;
    q.SQL().SetText(QStringLiteral("UPDATE SEIZOMST SET MEMO = :MEMO WHERE SEIZONO = :SEIZONO"));
    // Open refuses the UPDATE with EHVDatabaseError and leaves the query closed; ExecSQL on it
    // then sends no request either.
    EXPECT_THROW(q.Open(), EHVDatabaseError);
    EXPECT_FALSE(q.Active());
    q.ExecSQL();
    EXPECT_TRUE(Server.Requests().isEmpty());
}
