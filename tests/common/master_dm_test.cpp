#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "common/master_dm.h"
#include "util/hv_setup.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"
#include "support/test_session.h"

namespace {

// The process-wide state the module touches, put in order for one test: a
// temporary executable folder (error pages are written below it), recorded
// dialogs, the test CA, the operator code of the statements and the customer
// switch 18.
class TMasterTestEnv
{
public:
    TMasterTestEnv()
    {
        plat::SetAppDirOverride(FDir.path());
        FPreviousCa = plat::HttpCaFile();
        // Points the HTTP client at the test CA, keeping the previous file to restore.
        plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        SetRequestLogParamsForTest(QStringList());
        SetHVQueryOperatorCode([] { return QStringLiteral("000002"); });
        FUserCode18 = HVSetUp().GetUserCode(18);
        // Switch 18 starts off, so the purchasing columns are absent unless a test turns it on.
        HVSetUp().SetUserCode(18, false);
    }
    ~TMasterTestEnv()
    {
        // Restores in reverse order and clears HTTP cookies so that none carry over to the next
        // test.
        HVSetUp().SetUserCode(18, FUserCode18);
        SetHVQueryOperatorCode({});
        SetRequestLogParamsForTest(std::nullopt);
        plat::SetHttpCaFile(FPreviousCa);
        plat::SetAppDirOverride(QString());
        plat::ClearHttpCookies();
    }
    TMasterTestEnv(const TMasterTestEnv&) = delete;
    TMasterTestEnv& operator=(const TMasterTestEnv&) = delete;

    // Counts the error pages the recorded dialogs saw; a failed master load shows one each, while
    // a failed save-tag load shows none.
    int ErrorPages() { return static_cast<int>(FDialogs->CallsOf(plat::RecordingDialogs::Kind::ErrorPage).size()); }

private:
    QTemporaryDir FDir;
    QString FPreviousCa;
    bool FUserCode18 = false;
    plat::ScopedRecordingDialogs FDialogs;
};

QString KeyOf(THVDataSet* T)
{
    // Empty when there is no set, when it is past its end or when it has no columns; otherwise the
    // current row's first field, which the tests take as the key.
    return T && !T->Eof() && T->FieldCount() > 0 ? HVCellAsString(T->Current()->CellOf(T->Fields(0))) : QString();
}

// ---- Against the stand-in ------------------------------------------------------------------

class MasterDMStandInTest : public ::testing::Test
{
protected:
    // The stand-in with the demo site; a test can change rows while it runs.
    static void SetUpTestSuite()
    {
        Server = std::make_unique<TStandInServer>(TStandInOptions::FixedAt(QStringLiteral("2024-03-05 10:00:00")));
    }
    static void TearDownTestSuite() { Server.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE(Server->BaseURL.isEmpty()) << "the stand-in did not start";
        // Log ID 12 goes out with requests as the exelogid header, as the scripted headers test
        // checks.
        Session.FLogID = 12;
        ASSERT_TRUE(Server->Login(Session));
        Env = std::make_unique<TMasterTestEnv>();
        Store.PrepareLoad(2024);
        Module = std::make_unique<TMasterDM>();
        // Counts every handover and reads the array into Store, fetching further paths with GET
        // requests over the logged-in session.
        Module->SetCalendarReader([this](const plat::Json& CalArray) {
            ++Handovers;
            CalendarRead(Store, CalArray, [this](const QString& Path) {
                return SendGetRequest(0, &Session.FIdHTTP, Path, Session.FSessionID, 0);
            });
        });
    }
    void TearDown() override
    {
        // The module is destroyed first, while the environment's overrides still hold.
        Module.reset();
        Env.reset();
    }

    static std::unique_ptr<TStandInServer> Server;
    TTestSession Session;
    std::unique_ptr<TMasterTestEnv> Env;
    TCalendarTbl Store;
    int Handovers = 0;
    std::unique_ptr<TMasterDM> Module;
};

// One server for the whole suite; the tests that change rows use codes of
// their own.
std::unique_ptr<TStandInServer> MasterDMStandInTest::Server;

TEST_F(MasterDMStandInTest, EveryKindLoadsFromTheDemoSiteWithItsKeyFirstAndInOrder)
{
    struct TCase
    {
        THVMasterType Kind;
        const char* Code; // a code of the demo site, or empty
    };
    // Each kind is opened and, when a code is given, located; kinds with an empty code are only
    // opened.
    const TCase cases[] = {
        {hvmstKouteiK, "K020"},   {hvmstTantoMst, "000003"}, {hvmstBumonMst, "D01"},   {hvmstFuryoMst, "F01"},
        {hvmstBuhinMst, "P0003"}, {hvmstBuhinSyubetu, "B2"}, {hvmstKikaiMst, "M003"},  {hvmstSiireMst, "S002"},
        {hvmstMakerMst, "MK01"},  {hvmstSagyoMst, "W01"},    {hvmstKouteiG, "G20"},    {hvmstGHimokuMst, "H02"},
        {hvmstTaniMst, "PCS"},    {hvmstZaisitu, "S45C"},    {hvmstJiguMst, "J001"},   {hvmstTokuiMst, ""},
        {hvmstSeizoKbn, "2"},     {hvmstRateMst, "USD"},     {hvmstHinsyuMst, "H02"},  {hvmstTantoGR, "G02"},
        {hvmstKouteiC, "C2"},     {hvmstKikaiGR, "MG2"},     {hvmstKouteiD, "D2"},     {hvmstKataClassA, ""},
        {hvmstKataClassB, ""},    {hvmstKataClassC, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(gloKoteiLib_GetMasterTableName(c.Kind, false).toStdString());
        const QString table = gloKoteiLib_GetMasterTableName(c.Kind, false);
        THVDataSet* t = Module->Open(c.Kind);
        ASSERT_TRUE(t->Active());
        // A non-empty table must have its key column first and its keys strictly ascending in byte
        // order.
        if (t->CurCount() > 0) {
            EXPECT_EQ(t->Fields(0)->FieldName(), gloKoteiLib_GetMasterTableName(c.Kind, true));
            for (int i = 1; i < t->CurCount(); ++i)
                EXPECT_LT(HVCellAsString(t->CurItems(i - 1)->Items(0)).toStdString(),
                          HVCellAsString(t->CurItems(i)->Items(0)).toStdString());
        }
        if (*c.Code == 0)
            continue;
        const QString code = QString::fromLatin1(c.Code);
        t = Module->Locate(c.Kind, code);
        ASSERT_FALSE(t->Eof());
        EXPECT_EQ(KeyOf(t), code);
        // GetRecord returns the very row object that Locate positioned on.
        EXPECT_EQ(Module->GetRecord(table, code), t->Current());
    }
    // The rates' fixed condition and the item kinds' name-master filter hold.
    EXPECT_EQ(Module->Open(hvmstHinsyuMst)->CurCount(), 2);
    EXPECT_EQ(Module->Open(hvmstRateMst)->CurCount(), 2);
    // The save tags come as a bare array without calendars.
    EXPECT_TRUE(Module->Open(hvmstSaveTag)->Active());
    EXPECT_EQ(Env->ErrorPages(), 0);
    // Each of the four endpoint masters handed its calendars over once.
    EXPECT_EQ(Handovers, 4);
}

TEST_F(MasterDMStandInTest, PersonsAreNumberedInAnswerOrderAndPurchasingColumnsFollowSwitch18)
{
    THVDataSet* tanto = Module->Open(hvmstTantoMst);
    // SORTNO numbers the persons 1 to 5 in the order the answer listed them, and GetRecord reads
    // the same number: 000004 is fourth.
    ASSERT_EQ(tanto->CurCount(), 5);
    for (int i = 0; i < tanto->CurCount(); ++i)
        EXPECT_EQ(HVCellAsInteger(tanto->CurItems(i)->GetColumns(QStringLiteral("SORTNO"))), i + 1);
    EXPECT_EQ(HVCellAsInteger(Module->GetRecord(QStringLiteral("TANTOMST"), QStringLiteral("000004"))
                                  ->GetColumns(QStringLiteral("SORTNO"))),
              4);

    THVDataSet* g = Module->Open(hvmstKouteiG);
    EXPECT_EQ(g->FindField(QStringLiteral("KKAMOKUCD")), nullptr);
    EXPECT_EQ(g->FindField(QStringLiteral("KKAMOKUNM")), nullptr);
    HVSetUp().SetUserCode(18, true);
    // Switch 18 takes effect only once Prepare(true) has run; the table opened after it has the
    // two purchasing columns.
    Module->Prepare(true);
    g = Module->Open(hvmstKouteiG);
    EXPECT_NE(g->FindField(QStringLiteral("KKAMOKUCD")), nullptr);
    EXPECT_NE(g->FindField(QStringLiteral("KKAMOKUNM")), nullptr);
    EXPECT_EQ(g->CurCount(), 3);
    // Prepare emptied the caches with the tables.
    EXPECT_NE(Module->GetRecord(QStringLiteral("KOUTEIGMST"), QStringLiteral("G10")), nullptr);
}

TEST_F(MasterDMStandInTest, ALaterMissReloadsOnceAndFindsARowAddedOnTheServer)
{
    // This first Locate loads the table, and a miss on the loading call does not reload.
    THVDataSet* t = Module->Locate(hvmstBuhinMst, QStringLiteral("P0901"));
    EXPECT_TRUE(t->Eof());
    const int rows = t->Count();
    ASSERT_NE(Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("P0006")), nullptr);

    // The server is shared by the suite, so the test undoes this change at its end.
    ASSERT_TRUE(Server->RunSql(QStringLiteral("INSERT INTO BUHINMST (BUCD, BUNM, DENFLG, JIGUFLG) "
                                           "VALUES ('P0901', 'Spacer', 0, 0); "
                                           "DELETE FROM BUHINMST WHERE BUCD = 'P0006';")));

    // A miss of GetRecord and a miss without reload leave the first load.
    EXPECT_EQ(Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("P0901")), nullptr);
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("P0901"), {mloNoReload})->Eof());
    // No reload happened: the set still has its first row count.
    EXPECT_EQ(t->Count(), rows);

    // A plain Locate after the first call reloads on a miss and now finds P0901.
    t = Module->Locate(hvmstBuhinMst, QStringLiteral("P0901"));
    ASSERT_FALSE(t->Eof());
    EXPECT_EQ(HVCellAsString(t->FieldByName(QStringLiteral("BUNM"))), QStringLiteral("Spacer"));
    EXPECT_EQ(Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("P0901")), t->Current());
    // The cache holds the new load only.
    EXPECT_EQ(Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("P0006")), nullptr);

    // Restores the demo rows for the tests that run later.
    ASSERT_TRUE(Server->RunSql(QStringLiteral("DELETE FROM BUHINMST WHERE BUCD = 'P0901'; "
                                           "INSERT INTO BUHINMST (BUCD, BUNM, DENFLG, JIGUFLG) "
                                           "VALUES ('P0006', 'Base plate', 0, 0);")));
}

TEST_F(MasterDMStandInTest, AMasterAnswersCalendarReachesTheStoreOncePerMonth)
{
    THVDataSet* kikai = Module->Locate(hvmstKikaiMst, QStringLiteral("M003"));
    ASSERT_FALSE(kikai->Eof());
    // Locating machine M003 loaded the machine master, which handed its calendar over once.
    EXPECT_EQ(Handovers, 1);
    // The demo site keeps 24 months of machine M003.
    EXPECT_EQ(Store.KikaiCalRecCount(), 24);
    const QString march = Store.GetKikaiCal(QStringLiteral("M003"), 2024, 3);
    // One character per day of March; index 4 is day 5.
    EXPECT_EQ(march.size(), 31);
    EXPECT_EQ(march.at(4), QLatin1Char('A')); // Tuesday 5 March, two shifts
    EXPECT_EQ(march.at(2), QLatin1Char('#')); // Sunday

    // A miss on a later call reloads the master and hands the months over
    // again; each month is still held once.
    EXPECT_TRUE(Module->Locate(hvmstKikaiMst, QStringLiteral("M999"))->Eof());
    EXPECT_EQ(Handovers, 2);
    // Still 24 months after the second handover, and March reads the same.
    EXPECT_EQ(Store.KikaiCalRecCount(), 24);
    EXPECT_EQ(Store.GetKikaiCal(QStringLiteral("M003"), 2024, 3), march);

    // The person master brings the person months and refreshes the person map.
    Module->Open(hvmstTantoMst);
    EXPECT_EQ(Handovers, 3);
    EXPECT_GT(Store.TantoCalRecCount(), 0);
    EXPECT_EQ(Store.GetTantoGRCD(QStringLiteral("000002")), QStringLiteral("G01"));
}

// ---- Against a scripted server --------------------------------------------------------------

// {"data": rows with the members code and name, "metadata": both as text}.
std::string SqlRows(const char* KeyMember, const std::vector<std::string>& Codes)
{
    // For example, the key member bucd with codes A and C gives the data
    // [{"bucd":"A","name":"nA"},{"bucd":"C","name":"nC"}]; the module's columns come out
    // upper-case, so tests read NAME.
    std::string data;
    for (const std::string& code : Codes)
        data += std::string(data.empty() ? "" : ",") + "{\"" + KeyMember + "\":\"" + code + "\",\"name\":\"n" + code +
                "\"}";
    return "{\"data\":[" + data + "],\"metadata\":[{\"name\":\"" + KeyMember +
           "\",\"type\":\"varchar\"},{\"name\":\"name\",\"type\":\"varchar\"}]}";
}

class MasterDMScriptedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bearer token is expected back as the SESSIONID header too, and log ID 12 as
        // exelogid.
        Session.UseBearer(Server.BaseUrl(), QStringLiteral("tok-1"));
        Session.FLogID = 12;
    }
    // The module is destroyed before the scripted server, the session and the environment it uses.
    void TearDown() override { Module.reset(); }

    void Create()
    {
        Module = std::make_unique<TMasterDM>();
        // Records each calendar array handed over instead of reading it, so tests check what
        // arrived.
        Module->SetCalendarReader([this](const plat::Json& CalArray) { Calendars.push_back(CalArray); });
    }

    int Count(const QString& Path)
    {
        int n = 0;
        // Counts recorded requests to one path, so a test sees how many loads a call caused.
        for (const TRecordedRequest& r : Server.Requests())
            n += r.Path == Path;
        return n;
    }

    static const QString SqlPath;

    TScriptedServer Server;
    TTestSession Session;
    TMasterTestEnv Env;
    std::vector<plat::Json> Calendars;
    std::unique_ptr<TMasterDM> Module;
};

const QString MasterDMScriptedTest::SqlPath = QStringLiteral("/api/sql/sqltool/open");

TEST_F(MasterDMScriptedTest, GetRecordLoadsOnceAndNeverReloadsOnAMiss)
{
    Server.Script(QStringLiteral("POST"), SqlPath, TScriptedAnswer::Json(200, SqlRows("bucd", {"A", "C"})));
    Create();
    // Creating the module sends nothing; the first lookup loads.
    EXPECT_EQ(Server.RequestCount(), 0); // creation loads nothing

    THVTableRow* a = Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(HVCellAsString(a->GetColumns(QStringLiteral("NAME"))), QStringLiteral("nA"));
    EXPECT_EQ(Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("A")), a);
    // GetRecord never reloads: a miss after the load just returns null.
    EXPECT_EQ(Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("B")), nullptr);
    // Table names are exact; kinds without a table answer nothing.
    EXPECT_EQ(Module->GetRecord(QStringLiteral("buhinmst"), QStringLiteral("A")), nullptr);
    EXPECT_EQ(Module->GetRecord(QStringLiteral("SEIZOMST"), QStringLiteral("A")), nullptr);
    EXPECT_EQ(Module->GetRecord(QStringLiteral("TANTOTBL"), QStringLiteral("A")), nullptr);
    // All six lookups above cost one load.
    EXPECT_EQ(Count(SqlPath), 1);

    // The statement went as declared: its key filter a comment, no parameter.
    const plat::Json body = plat::JsonParse(Server.LastRequest().Body);
    // The body holds two entries; the first carries the statement base64-encoded in value1.
    ASSERT_EQ(body.size(), 2u);
    const QString sql = QString::fromUtf8(
        QByteArray::fromBase64(QByteArray::fromStdString(body[0]["value1"].get<std::string>())));
    EXPECT_TRUE(sql.contains(QStringLiteral("\r\n--WHERE BUCD = :KEYCD\r\n")));
    EXPECT_TRUE(sql.startsWith(QStringLiteral("SELECT\r\n  BM.BUCD,\r\n")));
}

TEST_F(MasterDMScriptedTest, LocateReloadsExactlyOnceOnAMissOfALaterCall)
{
    Server.Script(QStringLiteral("POST"), SqlPath, TScriptedAnswer::Json(200, SqlRows("bucd", {"A", "C"})));
    // Each load takes the next scripted answer: first A and C, then A, B and C, then B, C and D.
    Server.Script(QStringLiteral("POST"), SqlPath, TScriptedAnswer::Json(200, SqlRows("bucd", {"A", "B", "C"})));
    Server.Script(QStringLiteral("POST"), SqlPath, TScriptedAnswer::Json(200, SqlRows("bucd", {"B", "C", "D"})));
    Create();

    // The call that loads does not reload on its miss.
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("B"))->Eof());
    EXPECT_EQ(Count(SqlPath), 1);
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("B"), {mloNoReload})->Eof());
    // An empty code does not reload either.
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QString())->Eof());
    EXPECT_EQ(Count(SqlPath), 1);
    EXPECT_EQ(KeyOf(Module->Locate(hvmstBuhinMst, QStringLiteral("C"))), QStringLiteral("C"));
    EXPECT_EQ(Count(SqlPath), 1);

    // A later miss reloads once and finds the new row.
    EXPECT_EQ(KeyOf(Module->Locate(hvmstBuhinMst, QStringLiteral("B"))), QStringLiteral("B"));
    EXPECT_EQ(Count(SqlPath), 2);

    // A code that is nowhere: one reload per call, no more.
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("Z"))->Eof());
    // The third answer has no A and holds D, so the cache reflects only that load.
    EXPECT_EQ(Count(SqlPath), 3);
    EXPECT_EQ(Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("A")), nullptr);
    EXPECT_NE(Module->GetRecord(QStringLiteral("BUHINMST"), QStringLiteral("D")), nullptr);
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("Z"))->Eof());
    EXPECT_EQ(Count(SqlPath), 4);
}

TEST_F(MasterDMScriptedTest, InALookupRoundAMissingCodeReloadsOncePerCode)
{
    for (int i = 0; i < 6; ++i)
        Server.Script(QStringLiteral("POST"), SqlPath, TScriptedAnswer::Json(200, SqlRows("bucd", {"A", "C"})));
    Create();
    EXPECT_EQ(KeyOf(Module->Locate(hvmstBuhinMst, QStringLiteral("A"))), QStringLiteral("A"));
    ASSERT_EQ(Count(SqlPath), 1);

    // Within a round each missing code reloads once: Z and Y give loads 2 and 3, and the next two
    // passes find them already tried.
    Module->BeginLookupRound();
    // Each missing code reloads once in the round, however often it is asked.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("Z"))->Eof());
        EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("Y"))->Eof());
        EXPECT_EQ(KeyOf(Module->Locate(hvmstBuhinMst, QStringLiteral("C"))), QStringLiteral("C"));
    }
    EXPECT_EQ(Count(SqlPath), 3);
    Module->EndLookupRound();

    // Outside a round every miss reloads again; a new round starts afresh.
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("Z"))->Eof());
    EXPECT_EQ(Count(SqlPath), 4);
    Module->BeginLookupRound();
    // The new round forgets Z: one reload, then none.
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("Z"))->Eof());
    EXPECT_TRUE(Module->Locate(hvmstBuhinMst, QStringLiteral("Z"))->Eof());
    EXPECT_EQ(Count(SqlPath), 5);
    Module->EndLookupRound();
}

TEST_F(MasterDMScriptedTest, AFailingMasterEndpointLeavesTheModuleUsable)
{
    const QString path = QStringLiteral("/api/master/kikaimst");
    // Four answers for the machine endpoint: two server errors, one without a calendar, and one
    // good answer.
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Html(500, "<html>down</html>"));
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Html(500, "<html>down</html>"));
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"items":[{"kikaicd":"s"}],"x":1})"));
    Server.Script(QStringLiteral("GET"), path,
                  TScriptedAnswer::Json(200, R"({"items":[{"kikaicd":"s","kikainm":"s","tanka":"n"},
                      {"kikaicd":"M1","kikainm":"Lathe","tanka":2500}],
                      "calendar":[{"cyear":2024,"cmonth":3,"ckbn":"K","ccd":"M1","ctable":"A"}]})"));
    Create();

    THVDataSet* t = Module->Locate(hvmstKikaiMst, QStringLiteral("M1"));
    EXPECT_TRUE(t->Eof());
    // A failed load leaves the set inactive and shows one error page.
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(Env.ErrorPages(), 1);
    // GetRecord also loads a table that is not loaded, and its failure shows another page.
    EXPECT_EQ(Module->GetRecord(QStringLiteral("KIKAIMST"), QStringLiteral("M1")), nullptr);
    EXPECT_EQ(Env.ErrorPages(), 2);
    // An answer without its calendar counts as a failed load too.
    EXPECT_TRUE(Module->Locate(hvmstKikaiMst, QStringLiteral("M1"))->Eof());
    EXPECT_EQ(Env.ErrorPages(), 3);
    EXPECT_TRUE(Calendars.empty());

    // The fourth answer loads; TANKA comes back as currency 2500 and its one calendar entry is
    // handed over.
    t = Module->Locate(hvmstKikaiMst, QStringLiteral("M1"));
    ASSERT_FALSE(t->Eof());
    EXPECT_EQ(HVCellAsString(t->FieldByName(QStringLiteral("KIKAINM"))), QStringLiteral("Lathe"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("TANKA"))->AsCurrency(), plat::Currency(2500));
    EXPECT_EQ(Env.ErrorPages(), 3);
    ASSERT_EQ(Calendars.size(), 1u);
    EXPECT_EQ(Calendars[0].size(), 1u);
    // Four GETs in all: each call after a failure tried again.
    EXPECT_EQ(Count(path), 4);

    // The session's headers went with the request.
    const TRecordedRequest last = Server.LastRequest();
    EXPECT_EQ(last.Header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_EQ(last.Header("SESSIONID"), QByteArray("tok-1"));
    EXPECT_EQ(last.Header("exelogid"), QByteArray("12"));
    EXPECT_EQ(last.Header("Cache-Control"), QByteArray("no-store"));
}

TEST_F(MasterDMScriptedTest, TheSaveTagsLoadFromABareArrayAndFailSilently)
{
    const QString path = QStringLiteral("/api/master/savetagmst");
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Html(500, "<html>down</html>"));
    Server.Script(QStringLiteral("GET"), path,
                  TScriptedAnswer::Json(200, R"([{"savetagid":"i","savetagnm":"s"},
                      {"savetagid":1,"savetagnm":"Plan A"},{"savetagid":2,"savetagnm":"Plan B"}])"));
    Create();

    // A failed save-tag load shows no error page and leaves the set inactive, so the next Open
    // tries again.
    EXPECT_FALSE(Module->Open(hvmstSaveTag)->Active());
    EXPECT_EQ(Env.ErrorPages(), 0);
    THVDataSet* t = Module->Open(hvmstSaveTag);
    ASSERT_TRUE(t->Active());
    // Three array elements give two rows: the first element, whose values are letters, is not
    // counted as a row.
    EXPECT_EQ(t->CurCount(), 2);
    // The numeric id 2 is found by the text code 2.
    EXPECT_EQ(KeyOf(Module->Locate(hvmstSaveTag, QStringLiteral("2"))), QStringLiteral("2"));
    EXPECT_TRUE(Calendars.empty());
}

TEST_F(MasterDMScriptedTest, KeyOnlyModeSendsTheCodeAsAParameter)
{
    Server.Script(QStringLiteral("POST"), SqlPath, TScriptedAnswer::Json(200, SqlRows("ratecd", {"USD"})));
    Create();
    // UnPrepare puts the module in key-only loading, where each Locate sends its own filtered
    // statement.
    Module->UnPrepare();
    EXPECT_FALSE(Module->Prepared());

    // The code holds quotes; the test checks that it travels only as the PARAM1 value and never
    // inside the statement text.
    const QString code = QStringLiteral("X' OR '1'='1");
    EXPECT_TRUE(Module->Locate(hvmstRateMst, code)->Eof());
    const plat::Json body = plat::JsonParse(Server.LastRequest().Body);
    ASSERT_EQ(body.size(), 3u);
    const QString sql = QString::fromUtf8(
        QByteArray::fromBase64(QByteArray::fromStdString(body[0]["value1"].get<std::string>())));
    EXPECT_FALSE(sql.contains(code));
    // The rates' own condition stays the one WHERE; the filter joins it.
    EXPECT_TRUE(sql.contains(QStringLiteral("WHERE YMDE IS NULL\r\nAND RATECD = :KEYCD\r\n")));
    EXPECT_EQ(body[2]["key"], "PARAM1");
    EXPECT_EQ(body[2]["value1"], "KEYCD");
    // The value is base64 that may be wrapped; CR LF pairs are removed before decoding.
    QByteArray value = QByteArray::fromStdString(body[2]["value2"].get<std::string>());
    value.replace("\r\n", "");
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(value)), code);

    // Every Locate loads afresh in this mode, and the hit is found.
    EXPECT_EQ(KeyOf(Module->Locate(hvmstRateMst, QStringLiteral("USD"))), QStringLiteral("USD"));
    // The second Locate loaded again, though the first had loaded the same table.
    EXPECT_EQ(Count(SqlPath), 2);

    // A statement without a filter line loads whole.
    Server.Script(QStringLiteral("POST"), SqlPath, TScriptedAnswer::Json(200, SqlRows("katabunruiacd", {"A1"})));
    EXPECT_EQ(KeyOf(Module->Locate(hvmstKataClassA, QStringLiteral("A1"))), QStringLiteral("A1"));
}

TEST_F(MasterDMScriptedTest, LookupsOfKindsWithoutATableAreRefused)
{
    Create();
    // Kinds the module has no table for throw before any request is sent.
    EXPECT_THROW(Module->Locate(hvmstSeizoMst, QStringLiteral("A")), EArgumentException);
    EXPECT_THROW(Module->Open(hvmstZeiritu), EArgumentException);
    EXPECT_EQ(Server.RequestCount(), 0);
}

TEST_F(MasterDMScriptedTest, TwoThreadsNeverSeeAHalfFilledTable)
{
    std::vector<std::string> codes;
    // Codes P0000 to P0399, zero-padded to four digits.
    for (int i = 0; i < 400; ++i)
        codes.push_back(QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')).toStdString());
    Server.Script(QStringLiteral("POST"), SqlPath, TScriptedAnswer::Json(200, SqlRows("bucd", codes)));
    Create();
    // Open loaded the 400 rows, one request so far.
    ASSERT_EQ(Module->Open(hvmstBuhinMst)->Count(), 400);

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<int> lookups{0};
    // One thread keeps missing, so that every call reloads the table...
    std::thread reloader([&] {
        for (int i = 0; i < 25; ++i) {
            // Both threads hold LockTable on the part kind for a whole iteration, so a reload and
            // a lookup never overlap; the test checks that under this lock a reader sees 400 rows
            // every time.
            auto lock = Module->LockTable(hvmstBuhinMst);
            // ZZZ is never present, so each call is a miss on a later call and reloads, 25 reloads
            // in all.
            if (!Module->Locate(hvmstBuhinMst, QStringLiteral("ZZZ"))->Eof())
                ++bad;
        }
        done = true;
    });
    // ...while the other looks rows up through both doors.
    std::thread reader([&] {
        int i = 0;
        while (!done) {
            const QString code = QString::fromStdString(codes[static_cast<size_t>(i++ % 400)]);
            auto lock = Module->LockTable(hvmstBuhinMst);
            // No reload here, so only the other thread loads.
            THVDataSet* t = Module->Locate(hvmstBuhinMst, code, {mloNoReload});
            if (t->Count() != 400 || KeyOf(t) != code)
                ++bad;
            THVTableRow* row = Module->GetRecord(QStringLiteral("BUHINMST"), code);
            if (!row || HVCellAsString(row->GetColumns(QStringLiteral("NAME"))) != QStringLiteral("n") + code)
                ++bad;
            ++lookups;
        }
    });
    reloader.join();
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(lookups, 0);
    // One first load plus 25 reloads; the reader's lookups add none.
    EXPECT_EQ(Count(SqlPath), 26);
}

} // namespace
