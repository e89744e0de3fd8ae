/*
 * Tests THVQuery against a scripted HTTP server and, in one test, the application server process.
 * The tests cover how parameter names are found in SQL text, the exact JSON body and headers an
 * Open sends, and the retry after a 500 answer. They also cover the cursor and field reads over a
 * three-row answer, Locate's matching rules, ExecSQL, the multi-statement endpoint and an open on
 * a background thread. The fixture gives the session a bearer token, log id 12 and operator code
 * 000002, which TearDown clears. Base64 and Base64Lines build the encoded values the expected
 * request bodies contain.
 */
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include "util/orvel_dates.h"
#include "component/hv_query.h"
#include "platform/datetime.h"
#include "platform/json.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"
#include "support/test_session.h"
#include "support/timing.h"

namespace {

// Base64 of the UTF-8 text with CR LF after every 76 characters, written as
// the JSON escape the body carries.
std::string Base64Lines(const QString& text)
{
    // Encodes first, then cuts the Base64 text into 76-character pieces joined by the escaped CR
    // LF as it appears inside a JSON string; 100 encoded characters give 76, the escape, then 24.
    const QByteArray b = text.toUtf8().toBase64();
    std::string out;
    for (qsizetype i = 0; i < b.size(); i += 76) {
        if (i > 0)
            out += "\\r\\n";
        out += b.mid(i, 76).toStdString();
    }
    return out;
}

std::string Base64(const QString& text)
{
    // Single-line Base64, for values the body carries without breaks.
    return text.toUtf8().toBase64().toStdString();
}

class QueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Session.UseBearer(Server.BaseUrl(), QStringLiteral("secret-token"));
        Session.FLogID = 12;
        // Every request body in these tests therefore carries TANTOCD 000002.
        SetHVQueryOperatorCode([] { return QStringLiteral("000002"); });
    }
    void TearDown() override { SetHVQueryOperatorCode({}); }

    void ScriptRows(const std::string& body)
    {
        Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"), TScriptedAnswer::Json(200, body));
    }

    TScriptedServer Server;
    TTestSession Session;
};

// The three rows give buno as 3.0, 4 and the text "3", and suryo as text, null and a number. They
// add a padded hinnm and one null ymd, so the tests can see how reads and Locate convert between
// these kinds.
const char* const kThreeRows = R"({"data":[
    {"seizono":"SZ1","buno":3.0,"hinnm":"  Shaft  ","suryo":"12.5","ymd":"2024-03-05 00:00:00"},
    {"seizono":"SZ2","buno":4,"hinnm":"Flange","suryo":null,"ymd":null},
    {"seizono":"SZ3","buno":"3","hinnm":"shaft cover","suryo":7,"ymd":"2024-03-06 08:30:00"}],
  "metadata":[{"name":"seizono","type":"varchar"},{"name":"buno","type":"numeric"},
    {"name":"hinnm","type":"varchar"},{"name":"suryo","type":"numeric"},{"name":"ymd","type":"timestamp"}]})";

} // namespace

TEST(QueryParams, NamesOutsideQuotesAndComments)
{
    // Each SQL text comes with its expected names in first-seen order. A repeat that differs only
    // in case counts once. Colons inside quotes, inside double-quoted names, inside comments and
    // in :: casts give no name.
    struct Case
    {
        const char* sql;
        QStringList names;
    } cases[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b", {"A", "b"}},
        {"SELECT * FROM T WHERE A = :A OR A2 = :a", {"A"}},
        {"SELECT TO_CHAR(X, 'HH24:MI') FROM T WHERE Y = :Y", {"Y"}},
        {"SELECT 'it''s :NOT' FROM T WHERE Y = :Y", {"Y"}},
        {"SELECT \"A:B\" FROM T -- :COMMENT\nWHERE Y = :Y", {"Y"}},
        {"SELECT X /* :BLOCK\n :MORE */ FROM T WHERE Y=:Y_1", {"Y_1"}},
        {"SELECT X::TEXT FROM T WHERE Y = :Y", {"Y"}},
        {"SELECT 1 FROM T", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HVParseParamNames(QString::fromUtf8(c.sql)), c.names) << c.sql;

    // A changed statement keeps the values of parameters that stay.
    THVQuery q;
    q.SQL().Add(QStringLiteral("SELECT * FROM T WHERE A = :A"));
    // ParamByName matches without regard to case, so a sets the value of A.
    q.ParamByName(QStringLiteral("a"))->SetAsString(QStringLiteral("x"));
    q.SQL().Add(QStringLiteral("AND B = :B"));
    // The text is parsed again on Add: B joins while A keeps its value x.
    EXPECT_EQ(q.Params().Count(), 2);
    EXPECT_EQ(q.ParamByName(QStringLiteral("A"))->AsString(), QStringLiteral("x"));
    EXPECT_THROW(q.ParamByName(QStringLiteral("C")), EHVDatabaseError);
}

TEST_F(QueryTest, GoldenRequestBody)
{
    ScriptRows(R"({"data":[],"metadata":[]})");
    Session.FSaveTagID = 7;

    THVQuery q;
    q.SQL().Add(QStringLiteral("SELECT SEIZONO FROM SEIZOMST"));
    q.SQL().Add(QStringLiteral("WHERE CYAKUYMD >= :YMD AND HINNM1 = :LONG AND NOTE <> ':NOPARAM' -- :NONE"));
    q.SQL().Add(QStringLiteral("AND KANRYOYMD = :ZERO AND BIKOU = :EMPTY"));
    // Sixty characters of three-byte UTF-8 make 180 bytes and 240 Base64 characters, so this value
    // needs line breaks.
    const QString longText = QString(QStringLiteral("部品")).repeated(30);
    q.ParamByName(QStringLiteral("YMD"))->SetAsDateTime(plat::EncodeDateTime(2024, 3, 5, 9, 7, 0));
    q.ParamByName(QStringLiteral("LONG"))->SetAsString(longText);
    // A zero date-time is sent as eighteen spaces rather than as a date.
    q.ParamByName(QStringLiteral("ZERO"))->SetAsDateTime(0);
    // An empty string is sent as an empty value2, not as null.
    q.ParamByName(QStringLiteral("EMPTY"))->SetAsString(QString());
    q.Open();

    // The statement is sent as its lines each ended by CR LF; the ':NOPARAM' literal and the
    // commented :NONE add no parameters, leaving four PARAM entries.
    const QString sqlText = QStringLiteral(
        "SELECT SEIZONO FROM SEIZOMST\r\n"
        "WHERE CYAKUYMD >= :YMD AND HINNM1 = :LONG AND NOTE <> ':NOPARAM' -- :NONE\r\n"
        "AND KANRYOYMD = :ZERO AND BIKOU = :EMPTY\r\n");
    // Both guards make sure the test really covers breaking: the SQL's encoding is longer than 76
    // characters yet is expected unbroken, while the long parameter's value is broken.
    ASSERT_GT(sqlText.toUtf8().toBase64().size(), 76);
    ASSERT_NE(Base64Lines(longText).find("\\r\\n"), std::string::npos);
    // Each entry holds key, value1 and value2. SQLDATA carries the statement and TANTOCD the
    // operator code. Each PARAMn carries a name and its Base64 value, the date written with an
    // unpadded hour as 9:07:00.
    const std::string expected = "[{\"key\":\"SQLDATA\",\"value1\":\"" + Base64(sqlText) +
                                 "\",\"value2\":null},"
                                 "{\"key\":\"TANTOCD\",\"value1\":\"000002\",\"value2\":null},"
                                 "{\"key\":\"PARAM1\",\"value1\":\"YMD\",\"value2\":\"" +
                                 Base64(QStringLiteral("2024-03-05 9:07:00")) +
                                 "\"},"
                                 "{\"key\":\"PARAM2\",\"value1\":\"LONG\",\"value2\":\"" +
                                 Base64Lines(longText) +
                                 "\"},"
                                 "{\"key\":\"PARAM3\",\"value1\":\"ZERO\",\"value2\":\"" +
                                 Base64(QString(18, u' ')) +
                                 "\"},"
                                 "{\"key\":\"PARAM4\",\"value1\":\"EMPTY\",\"value2\":\"\"}]";
    const TRecordedRequest request = Server.LastRequest();
    EXPECT_EQ(request.Body.toStdString(), expected);

    // A Bearer token goes in Authorization with no SESSIONID; tagid carries the saved tag 7, and
    // no exelogid is sent although the log id is 12.
    EXPECT_EQ(request.Header("Authorization"), QByteArray("Bearer secret-token"));
    EXPECT_FALSE(request.HasHeader("SESSIONID"));
    EXPECT_EQ(request.Header("Cache-Control"), QByteArray("no-store"));
    EXPECT_EQ(request.Header("tagid"), QByteArray("7"));
    EXPECT_FALSE(request.HasHeader("exelogid"));
    EXPECT_EQ(request.Header("Content-Type"), QByteArray("application/json"));

    // Without a saved tag the header goes; with another token kind the token
    // travels as SESSIONID.
    Session.FSaveTagID = 0;
    Session.FTokenType = QStringLiteral("Session");
    THVQuery plain;
    plain.SQL().SetText(QStringLiteral("SELECT 1 FROM DUAL"));
    plain.Open();
    const TRecordedRequest second = Server.LastRequest();
    EXPECT_FALSE(second.HasHeader("tagid"));
    EXPECT_EQ(second.Header("SESSIONID"), QByteArray("secret-token"));
    // Only SQLDATA and TANTOCD remain, since the statement has no parameters.
    EXPECT_EQ(plat::JsonParse(second.Body).size(), 2u);
}

TEST_F(QueryTest, RetryOnceAfterServerError)
{
    const QString path = QStringLiteral("/api/sql/sqltool/open");
    // An HTML 500 answer comes first, then the rows, so Open waits and asks a second time.
    Server.Script(QStringLiteral("POST"), path, TScriptedAnswer::Html(500, "<html>busy</html>"));
    Server.Script(QStringLiteral("POST"), path, TScriptedAnswer::Json(200, kThreeRows));
    THVQuery q;
    q.SQL().SetText(QStringLiteral("SELECT * FROM SEIZOMST"));
    QElapsedTimer timer;
    timer.start();
    q.Open();
    // The retry follows a pause of about one second.
    EXPECT_GE(timer.elapsed(), 1000 - EarlySlackMs(1000));
    EXPECT_EQ(Server.RequestCount(), 2);
    EXPECT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 3);

    // Two failures: the second answer is the error.
    Server.Reset();
    Server.Script(QStringLiteral("POST"), path, TScriptedAnswer::Json(500, R"({"first":1})"));
    Server.Script(QStringLiteral("POST"), path, TScriptedAnswer::Json(500, R"({"second":2})"));
    THVQuery failing;
    failing.SQL().SetText(QStringLiteral("SELECT * FROM SEIZOMST"));
    try {
        failing.Open();
        ADD_FAILURE() << "no exception";
    } catch (const EHVReqException& e) {
        // The message is the body of the second failure, not of the first.
        EXPECT_EQ(e.Message(), QStringLiteral(R"({"second":2})"));
        EXPECT_EQ(e.Response().StatusCode, 500);
        EXPECT_TRUE(e.Response().RaiseException);
        EXPECT_EQ(e.Response().ContentType, QStringLiteral("application/json"));
    }
    EXPECT_FALSE(failing.Active());
    EXPECT_EQ(Server.RequestCount(), 2);

    // Any other error status is final at once.
    Server.Reset();
    Server.Script(QStringLiteral("POST"), path, TScriptedAnswer::Json(404, R"({"nf":1})"));
    timer.restart();
    EXPECT_THROW(failing.Open(), EHVReqException);
    // Under 900 ms shows that no one-second retry pause took place.
    EXPECT_LT(timer.elapsed(), 900);
    EXPECT_EQ(Server.RequestCount(), 1);

    // An answer that is no row set fails like a server error.
    Server.Reset();
    ScriptRows(R"({"rows":[]})");
    try {
        failing.Open();
        ADD_FAILURE() << "no exception";
    } catch (const EHVReqException& e) {
        // A body without data is reported with status 500 and a message naming data, although the
        // server answered 200.
        EXPECT_EQ(e.Response().StatusCode, 500);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("data")));
    }
    EXPECT_FALSE(failing.Active());

    // No answer at all: the transport error itself, query closed.
    Server.Reset();
    Server.Script(QStringLiteral("POST"), path, TScriptedAnswer::Dropped());
    // A dropped connection raises the transport exception itself rather than EHVReqException.
    EXPECT_THROW(failing.Open(), EHttpTransportError);
    EXPECT_FALSE(failing.Active());
}

TEST_F(QueryTest, EmptyResultHasNoFieldsAndIsAtItsEnd)
{
    ScriptRows(R"({"data":[],"metadata":[{"name":"seizono","type":"varchar"}]})");
    THVQuery q;
    q.SQL().SetText(QStringLiteral("SELECT SEIZONO FROM SEIZOMST WHERE 1 = 0"));
    q.Open();
    EXPECT_TRUE(q.Active());
    // Metadata alone makes no fields: with no rows FieldCount is 0 although one column is
    // described.
    EXPECT_EQ(q.FieldCount(), 0);
    EXPECT_EQ(q.RecordCount(), 0);
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FindField(QStringLiteral("SEIZONO")), nullptr);
    int rows = 0;
    // AllNext calls back once per row, so an empty result never calls the callback.
    q.AllNext([&](const plat::Json&) { return ++rows > 0; });
    EXPECT_EQ(rows, 0);
}

TEST_F(QueryTest, FieldsCursorAndPrior)
{
    ScriptRows(kThreeRows);
    THVQuery q;
    q.SQL().SetText(QStringLiteral("SELECT * FROM T"));
    q.Open();
    ASSERT_EQ(q.FieldCount(), 5);
    EXPECT_EQ(q.Fields(0)->FieldName(), QStringLiteral("SEIZONO"));
    EXPECT_EQ(q.Fields(0)->DataType(), ftString);
    // numeric metadata maps to ftCurrency and timestamp to ftDateTime.
    EXPECT_EQ(q.Fields(1)->DataType(), ftCurrency);
    EXPECT_EQ(q.Fields(4)->DataType(), ftDateTime);
    EXPECT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("seizono"))->AsString(), QStringLiteral("SZ1"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("SURYO"))->AsCurrency(), plat::Currency::FromDouble(12.5));
    // The text "12.5" reads as Currency 12.5 and as the integer 12.
    EXPECT_EQ(q.FieldByName(QStringLiteral("SURYO"))->AsInteger(), 12);
    EXPECT_EQ(q.FieldByName(QStringLiteral("YMD"))->AsDateTime(), plat::EncodeDate(2024, 3, 5));

    // Prior from the first row stays on it.
    q.Prior();
    EXPECT_EQ(q.CurIndex(), 0);
    EXPECT_TRUE(q.Bof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("SZ1"));
    // At Bof there is still a current row, so CurrentJson doesn't raise as it does at Eof.
    EXPECT_NO_THROW(q.CurrentJson());

    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("SZ2"));
    // A null numeric reads as zero Currency and a null timestamp as 0.0.
    EXPECT_EQ(q.FieldByName(QStringLiteral("SURYO"))->AsCurrency(), plat::Currency());
    EXPECT_EQ(q.FieldByName(QStringLiteral("YMD"))->AsDateTime(), 0.0);
    q.Prior();
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("SZ1"));

    // Past the last row every field reads empty.
    q.Next();
    q.Next();
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QString());
    EXPECT_EQ(q.FieldByName(QStringLiteral("BUNO"))->AsInteger(), 0);
    EXPECT_THROW(q.CurrentJson(), EArgumentException);

    // Writing the current row and the parameters.
    q.First();
    plat::Json row = plat::Json::object();
    q.WriteJson(row);
    EXPECT_EQ(plat::JsonDump(row),
              R"({"seizono":"SZ1","buno":3,"hinnm":"  Shaft  ","suryo":12.5,"ymd":"2024-03-05 00:00:00"})");
    q.Next();
    plat::Json second = plat::Json::object();
    q.WriteJson(second);
    // A null suryo is written as 0, but a null ymd stays null.
    EXPECT_EQ(plat::JsonDump(second), R"({"seizono":"SZ2","buno":4,"hinnm":"Flange","suryo":0,"ymd":null})");

    q.Close();
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.FieldCount(), 0);
}

TEST_F(QueryTest, StrictNumberReadsRefuseText)
{
    ScriptRows(kThreeRows);
    THVQuery q;
    q.SQL().SetText(QStringLiteral("SELECT * FROM T"));
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("SURYO"))->AsStrictFloat(), 12.5);
    EXPECT_EQ(q.FieldByName(QStringLiteral("BUNO"))->AsStrictFloat(), 3.0);
    // Where the lenient read gives 0, the strict one names the column.
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsInteger(), 0);
    EXPECT_THROW(q.FieldByName(QStringLiteral("SEIZONO"))->AsStrictFloat(), EJsonError);
    EXPECT_THROW(q.FieldByName(QStringLiteral("HINNM"))->AsStrictFloat(), EJsonError);
    q.Next();
    // A null reads 0.0 even strictly; only text that is present raises.
    EXPECT_EQ(q.FieldByName(QStringLiteral("YMD"))->AsStrictFloat(), 0.0); // NULL
}

TEST_F(QueryTest, LocateCases)
{
    ScriptRows(kThreeRows);
    THVQuery q;
    q.SQL().SetText(QStringLiteral("SELECT * FROM T"));
    q.Open();

    // A failed Locate leaves the cursor on startRow, and a search runs forward from the current
    // row and wraps. SHAFT from row 1 therefore matches row 0, and SURYO 12.5 from row 2 matches
    // row 0. Numbers are compared at four decimals: 3.0001 misses 3, but 3.00001 matches it.
    struct Case
    {
        const char* fields;
        QVariant keys;
        TLocateOptions options;
        int startRow;
        int expectedRow; // -1: not found, cursor stays
    } cases[] = {
        {"BUNO", 3, 0, 0, 0},                       // 3.0 in the row
        {"BUNO", 3, 0, 1, 2},                       // "3" as text, found going forward
        {"BUNO", QStringLiteral("4"), 0, 0, 1},     // key given as text
        {"BUNO", 3.0001, 0, 0, -1},                 // compared at four decimals
        {"BUNO", 3.00001, 0, 0, 0},                 // ... so a fifth decimal is lost
        {"HINNM", QStringLiteral("Shaft"), 0, 0, 0},     // row text trimmed
        {"HINNM", QStringLiteral("SHAFT"), loCaseInsensitive, 1, 0},  // wraps around
        {"HINNM", QStringLiteral("sha"), loPartialKey, 1, 2},
        {"HINNM", QString(), 0, 0, -1},             // an empty key never matches
        {"SEIZONO;BUNO", QVariantList{QStringLiteral("SZ3"), 3}, 0, 0, 2},
        {"SEIZONO;BUNO", QVariantList{QStringLiteral("SZ3"), 4}, 0, 0, -1},
        {"YMD", plat::EncodeDateTime(2024, 3, 6, 8, 30, 0), 0, 0, 2},
        {"NOSUCH", QStringLiteral("x"), 0, 1, -1},
        {"SURYO", 12.5, 0, 2, 0},
    };
    for (const Case& c : cases) {
        // First, then startRow calls to Next, put the cursor on the case's starting row.
        q.First();
        for (int i = 0; i < c.startRow; ++i)
            q.Next();
        const bool found = q.Locate(QString::fromUtf8(c.fields), c.keys, c.options);
        EXPECT_EQ(found, c.expectedRow >= 0) << c.fields << " " << c.keys.toString().toStdString();
        EXPECT_EQ(q.CurIndex(), found ? c.expectedRow : c.startRow) << c.fields;
        if (found) {
            EXPECT_FALSE(q.Eof());
        }
    }

    // A locate after Last (where fields read empty) makes the row readable again.
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QString());
    EXPECT_TRUE(q.Locate(QStringLiteral("SEIZONO"), QStringLiteral("SZ2"), 0));
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("SZ2"));
    // RefLocate finds SZ1 at row 0 when searching from row 1.
    EXPECT_TRUE(q.RefLocate(QStringLiteral("SEIZONO"), QStringLiteral("SZ1"), 0));
    EXPECT_EQ(q.CurIndex(), 0);
}

TEST_F(QueryTest, ExecSqlSendsNothingAndMultiOpen)
{
    THVQuery q;
    q.SQL().SetText(QStringLiteral("DELETE FROM SEIZOMST WHERE SEIZONO = :NO"));
    q.ParamByName(QStringLiteral("NO"))->SetAsString(QStringLiteral("SZ1"));
    // ExecSQL sends nothing; ParamsToJson then gives the parameters as a name-to-value object.
    q.ExecSQL();
    EXPECT_EQ(Server.RequestCount(), 0);
    EXPECT_EQ(plat::JsonDump(q.ParamsToJson()), R"({"NO":"SZ1"})");

    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open/multi"), TScriptedAnswer::Json(200, kThreeRows));
    THVQuery multi;
    multi.SQL().SetText(QStringLiteral("SELECT * FROM T WHERE A = :A"));
    // The callback appends one parameter object, so the body carries the Base64 sql, a paramcount
    // of 1 and that array.
    multi.Open([](plat::Json& params) { params.push_back(plat::Json{{"A", "1"}}); });
    EXPECT_EQ(multi.RecordCount(), 3);
    const plat::Json body = plat::JsonParse(Server.LastRequest().Body);
    EXPECT_EQ(plat::JsonText(body["sql"]).toStdString(),
              Base64(QStringLiteral("SELECT * FROM T WHERE A = :A\r\n")));
    EXPECT_EQ(body["paramcount"], 1);
    EXPECT_EQ(plat::JsonDump(body["params"]), R"([{"A":"1"}])");

    // The next open goes to the single-statement endpoint again.
    ScriptRows(kThreeRows);
    multi.Close();
    multi.Open();
    EXPECT_EQ(Server.LastRequest().Path, QStringLiteral("/api/sql/sqltool/open"));
}

TEST(QueryStandIn, SelectWithDateAndTextParameters)
{
    // A real server process with its clock fixed; Login must succeed before any query can reach
    // it.
    TStandInServer server(TStandInOptions::FixedAt(QStringLiteral("2024-03-05 10:00:00")));
    ASSERT_TRUE(server.Running());
    TTestSession session;
    ASSERT_TRUE(server.Login(session));
    SetHVQueryOperatorCode([] { return QStringLiteral("000001"); });

    THVQuery q;
    q.SQL().Add(QStringLiteral("SELECT SEIZONO, HINNM1, SURYO, CYAKUYMD"));
    q.SQL().Add(QStringLiteral("  FROM SEIZOMST"));
    q.SQL().Add(QStringLiteral(" WHERE CYAKUYMD >= :FROMYMD -- orders starting from the day"));
    q.SQL().Add(QStringLiteral("   AND TOKUICD = :TOKUICD"));
    q.SQL().Add(QStringLiteral(" ORDER BY SEIZONO"));
    // The demo data is expected to hold two rows whose CYAKUYMD is on or after this date and whose
    // TOKUICD is C0001.
    q.ParamByName(QStringLiteral("FROMYMD"))->SetAsDateTime(plat::EncodeDate(2024, 3, 5));
    q.ParamByName(QStringLiteral("TOKUICD"))->SetAsString(QStringLiteral("C0001"));
    q.Open();
    // The operator code is cleared right after Open, so later tests don't inherit it.
    SetHVQueryOperatorCode({});

    ASSERT_EQ(q.RecordCount(), 2);
    ASSERT_EQ(q.FieldCount(), 4);
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->DataType(), ftString);
    EXPECT_EQ(q.FieldByName(QStringLiteral("SURYO"))->DataType(), ftCurrency);
    EXPECT_EQ(q.FieldByName(QStringLiteral("CYAKUYMD"))->DataType(), ftDateTime);

    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("SZ0001"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("HINNM1"))->AsString(), QStringLiteral("減速機ユニット"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("SURYO"))->AsCurrency(), plat::Currency(1));
    EXPECT_EQ(q.FieldByName(QStringLiteral("CYAKUYMD"))->AsDateTime(), plat::EncodeDate(2024, 3, 5));
    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("SZ0003"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("CYAKUYMD"))->AsDateTime(), plat::EncodeDate(2024, 3, 15));
    q.Next();
    EXPECT_TRUE(q.Eof());

    // A value with a quote stays a value: no row, no error.
    q.Close();
    q.ParamByName(QStringLiteral("TOKUICD"))->SetAsString(QStringLiteral("C0001' OR '1'='1"));
    q.Open();
    EXPECT_EQ(q.RecordCount(), 0);

    // A statement the server refuses raises with the server's answer.
    THVQuery bad;
    bad.SQL().SetText(QStringLiteral("SELECT NOSUCHCOLUMN FROM SEIZOMST"));
    try {
        bad.Open();
        ADD_FAILURE() << "no exception";
    } catch (const EHVReqException& e) {
        // The refused statement comes back as a 400 whose message includes errorDetails.
        EXPECT_EQ(e.Response().StatusCode, 400);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("errorDetails")));
    }
}

TEST_F(QueryTest, BackgroundOpenReportsItsOutcome)
{
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"), TScriptedAnswer::Json(403, R"({"no":1})"));
    int errors = 0;
    // The hook is global, so it is cleared again before the checks.
    TSQLThread::SetOnOpenError([&] { ++errors; });
    THVQuery q;
    q.SQL().SetText(QStringLiteral("SELECT 1 FROM DUAL"));
    // Create opens q on another thread; the loop polls Reading for up to ten seconds.
    TSQLThread::Create(&q);
    QElapsedTimer timer;
    timer.start();
    while (q.Reading() && timer.elapsed() < 10000)
        QThread::msleep(10);
    TSQLThread::SetOnOpenError({});
    EXPECT_FALSE(q.Reading());
    EXPECT_TRUE(q.ThreadErrorFlg());
    // The failure is kept as the answer's body in ThreadErrorMsg, and the hook fires exactly once.
    EXPECT_EQ(q.ThreadErrorMsg(), QStringLiteral(R"({"no":1})"));
    EXPECT_EQ(errors, 1);
}
