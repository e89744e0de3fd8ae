/*
 * Tests THelvinDM, the module that owns the HTTP clients, session headers, server date, calendar
 * store and login. The fixture tests aim one module at a TScriptedServer and check the headers and
 * URLs that GetRequest, PostRequest and DeleteRequest send, the date fallback, asynchronous
 * delivery and calendar counts. One test runs a whole session against TStandInServer.
 * HelvinDMStartTest builds an application folder with Setup/setup.ini, so DataModuleCreate and
 * SettingInitialize are driven end to end: switches, token files, service status, login answer,
 * retries, keep-alive and logout on destruction. The module registers itself as HelvinDM and
 * HVSession, and HVSetUp, HVResource and the server date settings are process-wide, so fixtures
 * reset them around each test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <QDir>
#include <QFile>

#include <atomic>
#include <memory>

#include <QElapsedTimer>
#include <QTimer>

#include "common/calendar_tbl.h"
#include "common/frm_splash.h"
#include "common/helvin_dm.h"
#include "common/kado_count.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"
#include "component/hv_cal_list.h"
#include "component/hv_query.h"
#include "util/orvel_dates.h"
#include "component/hv_request_test_env.h"
#include "component/hv_session.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/threads.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"
#include "support/timing.h"

namespace {

// Each test gets a fresh server and a module already aimed at it with session id sid-1; no login
// is done, so LogID and SaveTagID start at 0.
class HelvinDMTest : public ::testing::Test
{
protected:
    HelvinDMTest()
    {
        // The server date settings are process-wide; resetting them at both ends keeps one test's
        // date from reaching the next.
        gloOrvelLib_ResetServerDateTimeSettingsForTest();
        FDM.SetRestURL(FServer.BaseUrl());
        FDM.SetSessionID(QStringLiteral("sid-1"));
    }
    ~HelvinDMTest() override { gloOrvelLib_ResetServerDateTimeSettingsForTest(); }

    // Members are built in this order and destroyed in reverse, so the module goes before the
    // server it talks to and the environment outlives both.
    TRequestTestEnv FEnv;
    TScriptedServer FServer;
    THelvinDM FDM;
};

// Nothing is registered before or after the block; while dm lives it is both HelvinDM and the
// HVSession.
TEST(HelvinDMLifetime, RegistersItselfAsTheSession)
{
    EXPECT_EQ(HelvinDM, nullptr);
    EXPECT_EQ(HVSession(), nullptr);
    {
        THelvinDM dm;
        EXPECT_EQ(HelvinDM, &dm);
        EXPECT_EQ(HVSession(), &dm);
        EXPECT_EQ(dm.LogID(), 0);
        EXPECT_EQ(dm.SaveTagID(), 0);
        // Four distinct clients.
        EXPECT_NE(dm.IdHTTP(), nullptr);
        EXPECT_NE(dm.IdHTTP(), dm.httpSeq());
        EXPECT_NE(dm.httpJob(), dm.httpDate());
        EXPECT_NE(dm.IdHTTP(), dm.httpDate());
    }
    EXPECT_EQ(HelvinDM, nullptr);
    EXPECT_EQ(HVSession(), nullptr);
}

// SetCaFile decides which issuer the clients trust. With none, the scripted server's certificate
// is not accepted and the request gets status 0; with the server's CA, both IdHTTP and httpDate
// reach it.
TEST(HelvinDMLifetime, CaFileIsTrustedByEveryClient)
{
    TScriptedServer server;
    server.Script("GET", "/api/sysdate", TScriptedAnswer::Json(200, R"({"sysdate":"2024-01-02 03:04:05"})"));
    // The process-wide CA file is kept here and written back at the end, so later tests start from
    // the same value.
    const QString previous = plat::HttpCaFile();
    THelvinDM dm;
    dm.SetRestURL(server.BaseUrl());

    dm.SetCaFile(QString());
    EXPECT_EQ(dm.GetRequest(0, "/sysdate").StatusCode, 0); // unknown issuer: no answer
    dm.SetCaFile(TScriptedServer::CaFile());
    EXPECT_EQ(dm.GetRequest(0, "/sysdate").StatusCode, 200);
    EXPECT_EQ(dm.GetRequest(0, "/sysdate", dm.httpDate()).StatusCode, 200);
    plat::SetHttpCaFile(previous);
}

TEST_F(HelvinDMTest, GetRequestSendsTheSavedTagIdOnTheChosenClient)
{
    FServer.Script("GET", "/api/x", TScriptedAnswer::Json(200, "{}"));
    // A nonzero saved tag id goes out as the tagid header and stays set on the client used.
    FDM.SetSaveTagID(7);
    EXPECT_EQ(FDM.GetRequest(0, "/x").StatusCode, 200);
    EXPECT_EQ(FServer.LastRequest().Header("tagid"), "7");
    EXPECT_EQ(FServer.LastRequest().Header("SESSIONID"), "sid-1");
    EXPECT_EQ(FDM.IdHTTP()->Header("tagid"), "7");

    // Tag id 0 removes the header the client still carries.
    FDM.SetSaveTagID(0);
    FDM.GetRequest(0, "/x");
    EXPECT_FALSE(FServer.LastRequest().HasHeader("tagid"));
    EXPECT_FALSE(FDM.IdHTTP()->HasHeader("tagid"));

    // Another client gets the headers, IdHTTP keeps its own.
    FDM.SetSaveTagID(3);
    // Passing httpDate as the client puts the headers on it alone.
    FDM.GetRequest(0, "/x", FDM.httpDate());
    EXPECT_EQ(FDM.httpDate()->Header("tagid"), "3");
    EXPECT_FALSE(FDM.IdHTTP()->HasHeader("tagid"));
}

// A relative URL is built as RestURL, then /api, then RestURL2, then the path. With RestURL2
// /client, /setting/initialize goes to /api/client/setting/initialize; with RestURL2 empty, to
// /api/setting/initialize. An absolute URL is used as given, and every post carries the log id as
// exelogid.
TEST_F(HelvinDMTest, PostRequestUrls)
{
    FServer.Script("POST", "/api/client/setting/initialize", TScriptedAnswer::Json(200, "{}"));
    FServer.Script("POST", "/api/setting/initialize", TScriptedAnswer::Json(200, "{}"));
    FServer.Script("POST", "/elsewhere/save", TScriptedAnswer::Json(200, "{}"));
    FDM.SetLogID(31);
    struct Case
    {
        QString restUrl2;
        QString url;
        bool absolute;
        QString expectedPath;
    } cases[] = {
        {"/client", "/setting/initialize", false, "/api/client/setting/initialize"},
        {"", "/setting/initialize", false, "/api/setting/initialize"},
        {"/client", FServer.BaseUrl() + "/elsewhere/save", true, "/elsewhere/save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedPath.toStdString());
        FDM.SetRestURL2(c.restUrl2);
        const THVResponseRec rec = FDM.PostRequest(nullptr, c.url, QStringLiteral(R"({"a":1})"), c.absolute);
        EXPECT_EQ(rec.StatusCode, 200);
        EXPECT_EQ(FServer.LastRequest().Path, c.expectedPath);
        EXPECT_EQ(FServer.LastRequest().Header("exelogid"), "31");
        EXPECT_EQ(FServer.LastRequest().Body, R"({"a":1})");
    }

    // A client given as the sender carries the request.
    plat::THttpClient own;
    FDM.PostRequest(&own, "/setting/initialize", "{}", false);
    EXPECT_EQ(own.Header("exelogid"), "31");
}

TEST_F(HelvinDMTest, DeleteRequestUsesTheSessionId)
{
    FServer.Script("DELETE", "/api/setting/initialize/31", TScriptedAnswer::Json(200, "{}"));
    FDM.SetLogID(31);
    // With a token type set, Authorization is the token type, a blank and the session id: Bearer
    // sid-1.
    FDM.SetTokenType(QStringLiteral("Bearer"));
    const THVResponseRec rec = FDM.DeleteRequest("/setting/initialize/31");
    EXPECT_EQ(rec.StatusCode, 200);
    EXPECT_EQ(rec.Method, "DELETE");
    EXPECT_EQ(FServer.LastRequest().Header("Authorization"), "Bearer sid-1");
    EXPECT_EQ(FServer.LastRequest().Header("exelogid"), "31");
}

TEST_F(HelvinDMTest, GetSysDateFromServerOrLocalClock)
{
    const plat::TDateTime local = plat::EncodeDateTime(2023, 12, 31, 23, 59, 58);
    // The local clock is pinned so the fallback value is known exactly.
    plat::FixedClock clock(local);
    // The server's sysdate is read as year-month-day hour:minute:second whatever the status. An
    // absent member, unreadable text, a body that is not JSON or a JSON array all fall back to the
    // local clock.
    struct Case
    {
        const char* name;
        TScriptedAnswer answer;
        plat::TDateTime expected;
    } cases[] = {
        {"server", TScriptedAnswer::Json(200, R"({"sysdate":"2024-05-06 07:08:09"})"),
         plat::EncodeDateTime(2024, 5, 6, 7, 8, 9)},
        // The status is not looked at.
        {"status ignored", TScriptedAnswer::Json(503, R"({"sysdate":"2024-05-06 07:08:09"})"),
         plat::EncodeDateTime(2024, 5, 6, 7, 8, 9)},
        {"no member", TScriptedAnswer::Json(200, R"({"date":"2024-05-06 07:08:09"})"), local},
        {"unreadable", TScriptedAnswer::Json(200, R"({"sysdate":"soon"})"), local},
        {"not JSON", TScriptedAnswer::Text(200, "2024-05-06"), local},
        {"array", TScriptedAnswer::Json(200, "[1]"), local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset clears the scripts and recorded requests, so each case's answer is the only one.
        FServer.Reset();
        FServer.Script("GET", "/api/sysdate", c.answer);
        EXPECT_DOUBLE_EQ(FDM.GetSysDate(), c.expected);
        EXPECT_TRUE(FDM.httpDate()->HasHeader("SESSIONID")); // asked through the date client
        EXPECT_FALSE(FDM.IdHTTP()->HasHeader("SESSIONID"));
    }

    // With no server at all the local clock is used as well, and nothing is shown to the user.
    FDM.SetRestURL(UnreachableBaseUrl());
    EXPECT_DOUBLE_EQ(FDM.GetSysDate(), local);
    EXPECT_TRUE(FEnv.Dialogs().Calls().empty()); // no message of any kind
}

// The three calls return at once and each event is queued to the main thread, so the test pumps
// events until the count reaches the calls made.
TEST_F(HelvinDMTest, AsynchronousFormsDeliverOnTheMainThread)
{
    FServer.Script("GET", "/api/a", TScriptedAnswer::Json(200, R"({"a":1})"));
    FServer.Script("POST", "/api/b", TScriptedAnswer::Json(201, R"({"b":2})"));
    FServer.Script("DELETE", "/api/c", TScriptedAnswer::Json(500, R"({"errorDetails":{"errorField":"X","errorMessage":"Y"}})"));
    QWidget sender;

    struct Delivery
    {
        QObject* Sender = nullptr;
        THVResponseRec Response;
        bool OnMainThread = false;
    };
    std::vector<Delivery> deliveries;
    // Records the sender, the answer and whether the event ran on the main thread.
    const auto event = [&](QObject* s, const THVResponseRec& r) {
        deliveries.push_back({s, r, plat::IsMainThread()});
    };

    FDM.GetRequest(&sender, "/a", event, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return deliveries.size() == 1; }));
    FDM.PostRequest(&sender, "/b", "{}", event);
    ASSERT_TRUE(ProcessEventsUntil([&] { return deliveries.size() == 2; }));
    FDM.DeleteRequest(nullptr, "/c", event);
    ASSERT_TRUE(ProcessEventsUntil([&] { return deliveries.size() == 3; }));

    EXPECT_EQ(deliveries[0].Sender, &sender);
    EXPECT_EQ(deliveries[0].Response.ResultText, R"({"a":1})");
    EXPECT_EQ(deliveries[1].Response.StatusCode, 201);
    EXPECT_EQ(deliveries[2].Sender, nullptr);
    EXPECT_EQ(deliveries[2].Response.StatusCode, 500);
    // A 500 answer is marked RaiseException and still delivered to the event instead of thrown.
    EXPECT_TRUE(deliveries[2].Response.RaiseException);
    for (const Delivery& d : deliveries)
        EXPECT_TRUE(d.OnMainThread);

    // An empty event is refused at once with EArgumentException.
    EXPECT_THROW(FDM.GetRequest(&sender, "/a", THVHttpResponseEvent(), nullptr), EArgumentException);
}

// When the background work fails, here while writing the request log, the failure goes to the main
// thread's exception handler and the event is not called.
TEST_F(HelvinDMTest, AsynchronousFailureGoesToTheMainThreadHandler)
{
    std::atomic<int> handled{0};
    const auto previous = plat::SetMainThreadExceptionHandler([&](std::exception_ptr) { ++handled; });
    // /DEBUG turns the request log on, so the request tries to write under LOG.
    SetRequestLogParamsForTest(QStringList{"/DEBUG"});
    // A file where the LOG folder should be: writing the log fails.
    {
        QFile blocker(FEnv.AppDir() + "/LOG");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    FServer.Script("GET", "/api/a", TScriptedAnswer::Json(200, "{}"));
    bool called = false;
    FDM.GetRequest(nullptr, "/a", [&](QObject*, const THVResponseRec&) { called = true; }, nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return handled.load() == 1; }));
    EXPECT_FALSE(called);
    // The previous handler is put back for later tests.
    plat::SetMainThreadExceptionHandler(previous);
}

TEST_F(HelvinDMTest, CountsRunOnTheModulesCalendarStore)
{
    const plat::TDateTime savedDayChange = HVSetUp().DayChgTime;
    // The day change is set to 8/24 of a day, 08:00; the old value is put back at the end.
    HVSetUp().DayChgTime = 8.0 / 24;
    TCalendarTbl& store = *FDM.CalendarTbl();
    store.PrepareLoad(2024);
    // March 2024: Wednesday the 6th off besides the Sundays.
    QString march = store.GetCal(2024, 3);
    march[5] = u'#';
    store.SetCal(2024, 3, march);
    // Empty time patterns for operators, machines and outsourcers, so no machine or operator has
    // months of its own.
    FDM.ReadTimePatterns(plat::JsonParse(R"({"tanto":{},"kikai":{},"gaicyu":{}})"));

    const plat::TDateTime monday = plat::EncodeDate(2024, 3, 4);
    // Monday the 4th to Sunday the 10th spans 7 days; taking away Wednesday the 6th and the Sunday
    // leaves 5.
    EXPECT_EQ(FDM.GetKadoNissu(monday, monday + 6), 5);
    // A range that ends before it starts counts 0 days.
    EXPECT_EQ(FDM.GetKadoNissu(monday + 6, monday), 0);
    // A machine without months works the whole day: 08:00 to 20:00 is 720 minutes.
    EXPECT_EQ(FDM.GetKikaiKadoM("M1", monday + 8.0 / 24, monday + 20.0 / 24, 0), 720);
    // The module's operator count must equal GetTantoKadoM run directly on the module's own store.
    EXPECT_EQ(FDM.GetTantoKadoM("T1", monday, monday + 3, 0), GetTantoKadoM(store, "T1", monday, monday + 3, 0));
    HVSetUp().DayChgTime = savedDayChange;
}

// ---- Against the stand-in application server ----------------------------------

int FindLogId(const plat::Json& value)
{
    // Searches depth-first through objects and arrays and returns the first integer member named
    // logid. 0 means none was found, so a logid of 0 or one given as text counts as absent.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "logid" && it->is_number_integer())
                return it->get<int>();
            if (const int id = FindLogId(*it))
                return id;
        }
    } else if (value.is_array()) {
        for (const auto& item : value)
            if (const int id = FindLogId(item))
                return id;
    }
    return 0;
}

// Login returns a log id somewhere in its answer; that id names the session path used by the
// keep-alive GET and the logout DELETE.
TEST(HelvinDMAppServer, GetPostAndDeleteOfATokenSession)
{
    TRequestTestEnv env;
    gloOrvelLib_ResetServerDateTimeSettingsForTest();
    // The server's date is pinned so GetSysDate can be compared exactly.
    TStandInServer server(TStandInOptions::FixedAt(QStringLiteral("2024-05-06 07:08:09")));
    ASSERT_FALSE(server.BaseURL.isEmpty()) << "the stand-in server did not start";
    ASSERT_FALSE(server.Token.isEmpty());

    THelvinDM dm;
    dm.SetRestURL(server.BaseURL);
    dm.SetSessionID(server.Token);
    dm.SetTokenType(QStringLiteral("Bearer"));
    // Token type and RestURL2 together send the login to /api/client/setting/initialize with a
    // bearer token.
    dm.SetRestURL2(QStringLiteral("/client"));

    const THVResponseRec login = dm.PostRequest(
        nullptr, "/setting/initialize", QStringLiteral(R"({"terminal":"TESTPC","exename":"qtx4400","tantocd":null})"),
        false);
    ASSERT_EQ(login.StatusCode, 200) << login.ResultText.toStdString();
    EXPECT_FALSE(login.RaiseException);
    EXPECT_EQ(login.ContentType, "application/json");
    const int logId = FindLogId(plat::JsonParse(login.ResultText));
    ASSERT_GT(logId, 0);
    dm.SetLogID(logId);

    EXPECT_DOUBLE_EQ(dm.GetSysDate(), plat::EncodeDateTime(2024, 5, 6, 7, 8, 9));
    const QString sessionPath = "/setting/initialize/" + QString::number(logId);
    const THVResponseRec alive = dm.GetRequest(0, sessionPath);
    EXPECT_EQ(alive.StatusCode, 200);
    EXPECT_FALSE(alive.RaiseException);

    const THVResponseRec logout = dm.DeleteRequest(sessionPath);
    EXPECT_EQ(logout.StatusCode, 200);
    EXPECT_FALSE(logout.RaiseException);

    // The session is gone: the server refuses it now.
    const THVResponseRec after = dm.GetRequest(0, sessionPath);
    EXPECT_NE(after.StatusCode, 200);
    EXPECT_TRUE(after.RaiseException);
    EXPECT_TRUE(env.ShownPages().isEmpty());
}


// ---- Creation, login, keep-alive and logout against a scripted server ------------------

const std::string kStatusAnswer = R"({"version.date":"2024-04-01","version.hash":"abc123"})";

// A login answer with every required member; Patch changes it first.
plat::Json LoginAnswerJson()
{
    // cyear and cmonth appear both as numbers and as text, the kinds are Z, P and K, and settings
    // mix text, number, true and null. LoginAppliesTheAnswerAndStartsTheKeepAlive checks how each
    // is read.
    return plat::JsonParse(std::string(R"({"setting_data":{"logid":41,"sysdate":"2024-11-21 15:30:00","menulevel":"a",)"
                                       R"("tantonm":"Tester","tantogrcd":"G01","bumoncd":"D01","bumonnm":"Dept",)"
                                       R"("securitypass":"pw","secure_key":"key","length":"8","justify":1,"block":"x"},)"
                                       R"("calendar":[{"cyear":2020,"cmonth":1,"ckbn":"Z","ccd":"ALL","ctable":"#### "},)"
                                       R"({"cyear":"2020","cmonth":"2","ckbn":"P","ccd":"P1","ctable":"AAAA"},)"
                                       R"({"cyear":2020,"cmonth":3,"ckbn":"K","ccd":"M1","ctable":"BBBB"},)"
                                       R"({"cyear":2020,"cmonth":4,"ckbn":"Z","ccd":"ALL","ctable":"    "}],)"
                                       R"("settings":{"CALSTART":"2020","DCHGTIME":"08:00:00","NUM":12,"FLAG":true,"NOTHING":null},)"
                                       R"("tanto":{},"kikai":{},"gaicyu":{}})"));
}

// An application folder with Setup/setup.ini naming the scripted server, the
// settings and resource singletons fresh, the application's end request
// cleared; everything put back afterwards.
class HelvinDMStartTest : public ::testing::Test
{
protected:
    // The singletons are freed so this test's Setup folder is read afresh, and an end request left
    // by an earlier test is cleared. DataModuleCreate asks /api/servicestatus, so a good answer is
    // scripted by default.
    HelvinDMStartTest()
    {
        FreeHVSetUp();
        FreeHVResource();
        ApplicationResetTerminated();
        QDir().mkpath(SetupFolder());
        WriteSetup(FServer.BaseUrl());
        FServer.Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, kStatusAnswer));
    }
    ~HelvinDMStartTest() override
    {
        // The module goes first, since its destructor may still send the logout DELETE while the
        // server and settings exist.
        FDM.reset();
        FreeHVSetUp();
        FreeHVResource();
        ApplicationResetTerminated();
        gloOrvelLib_ResetServerDateTimeSettingsForTest();
    }

    QString SetupFolder() const { return FEnv.AppDir() + "/Setup"; }
    void WriteFile(const QString& Path, const QByteArray& Bytes)
    {
        QFile file(Path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Bytes);
    }
    QByteArray ReadFile(const QString& Path)
    {
        QFile file(Path);
        // An absent or unreadable file reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A one-key INI with CRLF line ends, naming the scripted server as HELVIN_URL.
    void WriteSetup(const QString& Url) { WriteFile(SetupFolder() + "/setup.ini", "[Setting]\r\nHELVIN_URL=" + Url.toUtf8() + "\r\n"); }
    THelvinDM& Create(const QStringList& Params)
    {
        // Tests reset FDM before creating again, so only one module is registered at a time.
        FDM = std::make_unique<THelvinDM>();
        FDM->DataModuleCreate(Params);
        return *FDM;
    }
    void ScriptLogin(const plat::Json& Answer)
    {
        FServer.Script("POST", "/api/setting/initialize", TScriptedAnswer::Json(200, plat::JsonDump(Answer)));
    }
    // Counts recorded requests of Method whose path starts with PathPrefix; an empty prefix counts
    // every request of that method.
    int CountRequests(const QString& Method, const QString& PathPrefix = QString())
    {
        int n = 0;
        for (const TRecordedRequest& r : FServer.Requests())
            if (r.Method == Method && r.Path.startsWith(PathPrefix))
                ++n;
        return n;
    }

    TRequestTestEnv FEnv;
    TScriptedServer FServer;
    std::unique_ptr<THelvinDM> FDM;
};

TEST_F(HelvinDMStartTest, CommandLineSwitches)
{
    // Operator "1" is padded on the left with blanks to six characters, while "000001" already has
    // six. /kmseqno takes a comma list, trims each item and drops empty and non-numeric ones,
    // writing numbers without leading zeros: "12, x ,7" gives 12 and 7, "007" gives 7. Switch
    // names match in any case, /tab with text gives 0, and /TOKENX is not /TOKEN.
    struct Case
    {
        QStringList params;
        QString seizoNo;
        int tabNo;
        QStringList kmSeqNo;
        bool tokenMode;
        QString tantoCD;
    } cases[] = {
        {{}, "", 0, {}, false, ""},
        {{"000001", "/kmseqno=12, x ,7"}, "", 0, {"12", "7"}, false, "000001"},
        {{"1", "/kmseqno=5,"}, "", 0, {"5"}, false, "     1"},
        {{"1", "/KMSEQNO=007"}, "", 0, {"7"}, false, "     1"},
        {{"1", "/tab=abc", "/sno=A123"}, "A123", 0, {}, false, "     1"},
        {{"1", "/SNO=A123", "/TAB=3"}, "A123", 3, {}, false, "     1"},
        {{"1", "/token"}, "", 0, {}, true, "     1"},
        {{"1", "/TOKENX"}, "", 0, {}, false, "     1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.join(' ').toStdString());
        THelvinDM& dm = Create(c.params);
        EXPECT_EQ(dm.ParamSeizoNo(), c.seizoNo);
        EXPECT_EQ(dm.ParamTabNo(), c.tabNo);
        EXPECT_EQ(dm.ParamKmSeqNo(), c.kmSeqNo);
        EXPECT_EQ(dm.TokenMode(), c.tokenMode);
        EXPECT_EQ(dm.TantoCD(), c.tantoCD);
        // RestURL comes from setup.ini in every case.
        EXPECT_EQ(dm.RestURL(), FServer.BaseUrl());
        FDM.reset();
    }
}

TEST_F(HelvinDMStartTest, TokenRuleTakesTheLaterTokenAndTokenIniOnATie)
{
    const QString grdIni = FEnv.AppDir() + "/GRD/qtx4400.ini";
    QDir().mkpath(FEnv.AppDir() + "/GRD");
    // The later last_publish wins, and token.ini wins on a tie. /sessionid= overrides both and
    // leaves token type and RestURL2 empty. Without token mode no token is read; in token mode the
    // type is Bearer and RestURL2 is /client.
    struct Case
    {
        const char* name;
        QByteArray grdTime;
        QStringList params;
        QString session;
        QString tokenType;
        QString restUrl2;
    } cases[] = {
        {"equal times", "2024/05/06 07:00:00", {"/TOKEN"}, "from-token-ini", "Bearer", "/client"},
        {"later GRD", "2024/05/06 08:00:00", {"/token"}, "from-grd", "Bearer", "/client"},
        {"session id given", "2024/05/06 08:00:00", {"/TOKEN", "/sessionid=abc"}, "abc", "", ""},
        {"no token mode", "2024/05/06 08:00:00", {"000001"}, "", "", ""},
    };
    // token.ini is written once; only the GRD file's time changes per case.
    WriteFile(SetupFolder() + "/token.ini", "[client]\r\naccess_token=from-token-ini\r\nlast_publish=2024/05/06 07:00:00\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(grdIni, "[client]\r\naccess_token=from-grd\r\nlast_publish=" + c.grdTime + "\r\n");
        THelvinDM& dm = Create(c.params);
        EXPECT_EQ(dm.SessionID(), c.session);
        EXPECT_EQ(dm.TokenType(), c.tokenType);
        EXPECT_EQ(dm.RestURL2(), c.restUrl2);
        FDM.reset();
    }
}

TEST_F(HelvinDMStartTest, ServiceStatusAnswers)
{
    // A 503 raises nothing and leaves both versions alone. A null date keeps the old date but
    // takes the hash. An absent hash raises after the date was taken, and an answer that is no
    // object or no JSON raises and changes nothing.
    struct Case
    {
        const char* name;
        TScriptedAnswer answer;
        bool raises;
        QString date;
        QString hash;
    } cases[] = {
        {"both", TScriptedAnswer::Json(200, kStatusAnswer), false, "2024-04-01", "abc123"},
        {"503", TScriptedAnswer::Json(503, R"({"errorDetails":{}})"), false, "old-date", "old-hash"},
        {"null date", TScriptedAnswer::Json(200, R"({"version.date":null,"version.hash":"h2"})"), false, "old-date", "h2"},
        {"missing hash", TScriptedAnswer::Json(200, R"({"version.date":"d3"})"), true, "d3", "old-hash"},
        {"not an object", TScriptedAnswer::Json(200, "[1]"), true, "old-date", "old-hash"},
        {"not JSON", TScriptedAnswer::Text(200, "up"), true, "old-date", "old-hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FServer.Reset();
        FServer.Script("GET", "/api/servicestatus", c.answer);
        // Old values are set before each case so an untouched field is visible.
        HVSetUp().version.date = "old-date";
        HVSetUp().version.hash = "old-hash";
        FDM = std::make_unique<THelvinDM>();
        if (c.raises) {
            EXPECT_THROW(FDM->DataModuleCreate({"1"}), Exception);
        } else {
            EXPECT_NO_THROW(FDM->DataModuleCreate({"1"}));
        }
        EXPECT_EQ(HVSetUp().version.date, c.date);
        EXPECT_EQ(HVSetUp().version.hash, c.hash);
        FDM.reset();
    }
}

TEST_F(HelvinDMStartTest, ClientCertificateOnlyForHttpsWithAFileForTheHost)
{
    THelvinDM& plain = Create({"1"});
    EXPECT_TRUE(plain.IdHTTP()->ClientCertFile().isEmpty());
    FDM.reset();

    // The PEM is named after the host in HELVIN_URL. When it exists, IdHTTP and httpSeq use it as
    // both certificate and key, while httpJob and httpDate get none.
    const QString pem = SetupFolder() + "/127.0.0.1.pem";
    WriteFile(pem, "not used for a request here");
    THelvinDM& dm = Create({"1"});
    EXPECT_TRUE(dm.IdHTTP()->ClientCertFile().endsWith("/127.0.0.1.pem"));
    EXPECT_EQ(dm.IdHTTP()->ClientKeyFile(), dm.IdHTTP()->ClientCertFile());
    EXPECT_EQ(dm.httpSeq()->ClientCertFile(), dm.IdHTTP()->ClientCertFile());
    EXPECT_TRUE(dm.httpJob()->ClientCertFile().isEmpty());
    EXPECT_TRUE(dm.httpDate()->ClientCertFile().isEmpty());
    QFile::remove(pem);
}

TEST_F(HelvinDMStartTest, LoginBodyMembersInOrder)
{
    FEnv.Identity().FComputerName = "TESTPC";
    FEnv.Identity().FIPv4Address = "10.0.x.7";
    // Operator "12" is sent as "    12", six characters wide.
    THelvinDM& dm = Create({"12"});
    const plat::Json body = plat::JsonParse(dm.MakeInitializeContents("secure"));
    std::vector<std::string> names;
    for (auto it = body.begin(); it != body.end(); ++it)
        names.push_back(it.key());
    // Member order is part of the body; option is present because "secure" is not empty.
    EXPECT_EQ(names, (std::vector<std::string>{"terminal", "exename", "tantocd", "ip1", "ip2", "ip3", "ip4",
                                               "macaddress", "username", "version", "option"}));
    EXPECT_EQ(body["terminal"], "TESTPC");
    EXPECT_EQ(body["tantocd"], "    12");
    // The unreadable third part of the address becomes 0, both in ip3 and in the module's
    // IPAddress.
    EXPECT_EQ(body["ip3"], "0");
    EXPECT_EQ(dm.IPAddress, "10.0.0.7");
    FDM.reset();

    // A computer name over 15 characters is replaced by UnKnownComputer; in token mode tantocd is
    // null, and an empty option leaves the member out.
    FEnv.Identity().FComputerName = "A-NAME-LONGER-THAN-15";
    const plat::Json token = plat::JsonParse(Create({"/token"}).MakeInitializeContents(""));
    EXPECT_TRUE(token["tantocd"].is_null());
    EXPECT_EQ(token["terminal"], "UnKnownComputer");
    EXPECT_FALSE(token.contains("option"));
}

TEST_F(HelvinDMStartTest, LoginAppliesTheAnswerAndStartsTheKeepAlive)
{
    ScriptLogin(LoginAnswerJson());
    THelvinDM& dm = Create({"1", "/debugmode@r"});
    bool called = false;
    // The callback runs with the whole answer once it has been applied.
    dm.SettingInitialize([&](const plat::Json& answer) { called = answer.contains("setting_data"); }, "secure");
    ASSERT_TRUE(called);
    EXPECT_TRUE(dm.LoginInfo().LoginOK);
    EXPECT_EQ(dm.LogID(), 41);
    // menulevel "a" is stored upper case.
    EXPECT_EQ(dm.FMenuLevel, "A");
    EXPECT_EQ(dm.MenuLevel(), u'A');
    EXPECT_EQ(dm.LoginInfo().TantoNM, "Tester");
    EXPECT_EQ(dm.LoginInfo().SecurityPass, "pw");
    EXPECT_EQ(dm.LoginInfo().SecureKey, "key");
    // length "8" given as text is read as 8; block "x" is no number and reads as 0.
    EXPECT_EQ(HVSetUp().TantoCDLength, 8);
    EXPECT_EQ(HVSetUp().TantoCDJustify, 1);
    EXPECT_EQ(HVSetUp().TantoCDBlock, 0);
    EXPECT_EQ(HVSetUp().CalStart, 2020);
    EXPECT_EQ(HVSetUp().DirectDBName, FServer.BaseUrl());
    // Three years after the answer's sysdate, by the expected value.
    EXPECT_EQ(dm.CalEndDate, plat::EncodeDate(2027, 11, 21));
    EXPECT_TRUE(dm.UsedDrawFlg);
    EXPECT_TRUE(dm.V3SShiftUsedFlg);
    EXPECT_TRUE(static_cast<bool>(HVSetUp().OnWriteSetUp));

    // Only the "Z" months reach the pop-up's list.
    ASSERT_EQ(HVCalList().Count(), 2);
    EXPECT_EQ(HVCalList().Items(0)->Days, "#### ");
    EXPECT_EQ(HVCalList().Items(1)->Month, 4);
    // The window starts with Sundays; a server month overrides them.
    EXPECT_EQ(dm.CalendarTbl()->ZensyaCalStart, plat::EncodeDate(2020, 1, 1));
    EXPECT_EQ(dm.CalendarTbl()->ZensyaCalEnd, plat::EncodeDate(2029, 12, 31));
    // January is a Z month with the text "#### ": its characters decide days 1 to 5, and every
    // later day of the month reads as blank. February, sent with kind P, keeps the Sunday default.
    EXPECT_EQ(dm.GetZenshaKadoPtn(plat::EncodeDate(2020, 1, 2)), -1);
    EXPECT_EQ(dm.GetZenshaKadoPtn(plat::EncodeDate(2020, 1, 5)), 0);  // a Sunday the server's month works
    EXPECT_EQ(dm.GetZenshaKadoPtn(plat::EncodeDate(2020, 1, 12)), 0); // beyond the month's text: blank
    EXPECT_EQ(dm.GetZenshaKadoPtn(plat::EncodeDate(2020, 2, 2)), -1);  // Sunday of a month the server left alone

    // ServerSetUp.Ini in the answer's order, values as the JSON wrote them.
    EXPECT_EQ(ReadFile(SetupFolder() + "/ServerSetUp.Ini"),
              QByteArray("\xEF\xBB\xBF[Setting]\r\nCALSTART=2020\r\nDCHGTIME=08:00:00\r\nNUM=12\r\nFLAG=true\r\nNOTHING=null\r\n"));

    // After login the keep-alive timer runs with tag 2 every 300000 ms, that is five minutes.
    EXPECT_EQ(dm.JobTimerTag(), 2);
    EXPECT_TRUE(dm.JobTimerEnabled());
    EXPECT_EQ(dm.JobTimerInterval(), 300000);
    EXPECT_TRUE(FEnv.Dialogs().Calls().empty());
}

TEST_F(HelvinDMStartTest, AnswerEdgeCases)
{
    // An empty or null menulevel becomes "-". A logid given as text is read when it is all digits
    // and becomes 0 otherwise. With option "" or "plain", SecureKey and SecurityPass stay empty.
    struct Case
    {
        const char* name;
        std::function<void(plat::Json&)> patch;
        QString option;
        int logId;
        QString menuLevel;
        QString secureKey;
    } cases[] = {
        {"menulevel empty", [](plat::Json& a) { a["setting_data"]["menulevel"] = ""; }, "", 41, "-", ""},
        {"menulevel null", [](plat::Json& a) { a["setting_data"]["menulevel"] = nullptr; }, "", 41, "-", ""},
        {"logid text", [](plat::Json& a) { a["setting_data"]["logid"] = "123"; }, "", 123, "A", ""},
        {"logid not a number", [](plat::Json& a) { a["setting_data"]["logid"] = "12x"; }, "", 0, "A", ""},
        {"other option", [](plat::Json&) {}, "plain", 41, "A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a clean recording, so the DELETE count below belongs to this case
        // alone.
        FServer.Reset();
        FServer.Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, kStatusAnswer));
        plat::Json answer = LoginAnswerJson();
        c.patch(answer);
        ScriptLogin(answer);
        THelvinDM& dm = Create({"1"});
        dm.SettingInitialize([](const plat::Json&) {}, c.option);
        EXPECT_EQ(dm.LogID(), c.logId);
        EXPECT_EQ(dm.FMenuLevel, c.menuLevel);
        EXPECT_EQ(dm.LoginInfo().SecureKey, c.secureKey);
        EXPECT_TRUE(dm.LoginInfo().SecurityPass.isEmpty());
        // Destroying the module is what logs out.
        FDM.reset();
        // A log id of 0 means no session to end.
        EXPECT_EQ(CountRequests("DELETE"), c.logId > 0 ? 1 : 0);
    }
}

TEST_F(HelvinDMStartTest, EmptySettingsKeepThePreviousFile)
{
    // An earlier file the login must leave alone.
    WriteFile(SetupFolder() + "/ServerSetUp.Ini", "[Setting]\r\nCALSTART=2019\r\n");
    plat::Json answer = LoginAnswerJson();
    answer["settings"] = plat::Json::object();
    ScriptLogin(answer);
    THelvinDM& dm = Create({"1"});
    // Set to another value so the check below shows the file was read again.
    HVSetUp().CalStart = 1999;
    dm.SettingInitialize([](const plat::Json&) {}, "");
    EXPECT_EQ(ReadFile(SetupFolder() + "/ServerSetUp.Ini"), QByteArray("[Setting]\r\nCALSTART=2019\r\n"));
    EXPECT_EQ(HVSetUp().CalStart, 2019); // read again all the same
}

TEST_F(HelvinDMStartTest, AnswerWithoutARequiredMemberRaises)
{
    for (const char* member : {"setting_data", "calendar", "settings"}) {
        SCOPED_TRACE(member);
        FServer.Reset();
        FServer.Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, kStatusAnswer));
        plat::Json answer = LoginAnswerJson();
        // Drops one top-level member of the answer per case.
        answer.erase(member);
        ScriptLogin(answer);
        THelvinDM& dm = Create({"1"});
        bool called = false;
        // The answer is refused before the callback runs and before the keep-alive starts.
        EXPECT_THROW(dm.SettingInitialize([&](const plat::Json&) { called = true; }, ""), EJsonError);
        EXPECT_FALSE(called);
        EXPECT_FALSE(dm.JobTimerEnabled());
        FDM.reset();
    }
}

TEST_F(HelvinDMStartTest, RefusedLoginsShowWhatTheRulesSay)
{
    // A 401 with an HTML page beeps and shows the page. A 401 with JSON error details shows a
    // message box holding the errorMessage, and a 500 page is shown without a beep. Each case ends
    // the application.
    struct Case
    {
        const char* name;
        TScriptedAnswer answer;
        int beeps;
        int pages;
        int boxes;
    } cases[] = {
        {"401 HTML", TScriptedAnswer::Html(401, "<html>no</html>"), 1, 1, 0},
        {"401 JSON", TScriptedAnswer::Json(401, R"({"errorDetails":{"errorField":"tantocd","errorMessage":"unknown operator"}})"), 0, 0, 1},
        {"500 HTML", TScriptedAnswer::Html(500, "<html>boom</html>"), 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FEnv.Dialogs().Clear();
        // The previous case's end request is cleared so ApplicationTerminated reflects this one.
        ApplicationResetTerminated();
        FServer.Script("POST", "/api/setting/initialize", c.answer);
        THelvinDM& dm = Create({"1"});
        bool called = false;
        dm.SettingInitialize([&](const plat::Json&) { called = true; }, "");
        EXPECT_FALSE(called);
        EXPECT_FALSE(dm.LoginInfo().LoginOK);
        EXPECT_TRUE(ApplicationTerminated());
        EXPECT_FALSE(dm.JobTimerEnabled());
        EXPECT_EQ(FEnv.Dialogs().CallsOf(plat::RecordingDialogs::Kind::Beep).size(), size_t(c.beeps));
        EXPECT_EQ(FEnv.Dialogs().CallsOf(plat::RecordingDialogs::Kind::ErrorPage).size(), size_t(c.pages));
        const auto boxes = FEnv.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), size_t(c.boxes));
        if (c.boxes) {
            EXPECT_TRUE(boxes[0].Box.Text.contains("unknown operator"));
        }
        FDM.reset();
        // With the module gone, the server is reset and the status scripted again for the next
        // Create.
        FServer.Reset();
        FServer.Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, kStatusAnswer));
    }
    // No login succeeded, so no log id and no logout request.
    EXPECT_EQ(CountRequests("DELETE"), 0);
}

// A login the server refuses for a moment (429 or 503 with a Retry-After of
// a few seconds) is asked again when it says, the splash saying so, at most
// five times and within 10 s of waits (a server that then does not answer,
// restarting after its stop, too); a longer Retry-After, none or a date
// shows the refusal at once, and the end of the session ends the wait.
TEST_F(HelvinDMStartTest, ALoginRefusedForAMomentIsAskedAgain)
{
    const std::string busyBody = R"({"errorDetails":{"errorField":"request","errorMessage":"the server is busy"}})";
    // A refusal with the busy body; Retry-After is added only when given.
    const auto busy = [&](int Status, const std::string& RetryAfter) {
        TScriptedAnswer answer = TScriptedAnswer::Json(Status, busyBody);
        if (!RetryAfter.empty())
            answer.WithHeader("Retry-After", RetryAfter);
        return answer;
    };
    const TScriptedAnswer in = TScriptedAnswer::Json(200, plat::JsonDump(LoginAnswerJson()));
    // A stop's refusal is the last answer of its connection (the stand-in
    // closes every connection as it stops), and so is the status read
    // before the login here: a login post that gets no answer was sent on a
    // fresh connection, as after a restart. (A post dropped on a connection
    // kept from an earlier answer is sent again at once by libcurl on a new
    // one, which would take the next answer without the program's pause.)
    const auto closing = [](TScriptedAnswer answer) { return answer.WithHeader("Connection", "close"); };
    const TScriptedAnswer status = closing(TScriptedAnswer::Json(200, kStatusAnswer));
    // The shipped texts: the note is the program's own.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                            SetupFolder() + QStringLiteral("/Resource.txt")));
    // 503 with 1 s every time stops at five posts, that is four waits of at least 1 s. 503 with 4
    // s stops at three posts, since a third wait would bring 4 + 4 + 4 = 12 s past the 10 s limit.
    // Retry-After 0 is shown as 1 s, and three such waits take at least 750 ms together. 6 s, no
    // Retry-After, a date or status 500 each give one post and the refusal at once.
    struct Case
    {
        const char* name;
        std::vector<TScriptedAnswer> answers;
        int posts;
        bool loggedIn;
        long long waitsMs;  // at least
        QString firstNote;  // the splash's first note while it waits
        bool endWhileWaiting = false;
    } cases[] = {
        {"503, 2 s", {busy(503, "2"), in}, 2, true, 2000, QStringLiteral("The server is busy; trying again in 2 s.")},
        {"429, 0 s three times", {busy(429, "0"), busy(429, "0"), busy(429, "0"), in}, 4, true, 750,
         QStringLiteral("The server is busy; trying again in 1 s.")},
        {"503 of a stop, then no answer while the server restarts",
         {closing(busy(503, "1")), TScriptedAnswer::Dropped(), in},
         3, true, 2000, QStringLiteral("The server is busy; trying again in 1 s.")},
        {"no answer without a refusal before it", {TScriptedAnswer::Dropped(), in}, 1, false, 0, QString()},
        {"429, 6 s", {busy(429, "6"), in}, 1, false, 0, QString()},
        {"429 without Retry-After", {busy(429, ""), in}, 1, false, 0, QString()},
        {"503 with a date", {busy(503, "Wed, 21 Oct 2015 07:28:00 GMT"), in}, 1, false, 0, QString()},
        {"500, 1 s", {busy(500, "1"), in}, 1, false, 0, QString()},
        {"503, 1 s every time", std::vector<TScriptedAnswer>(6, busy(503, "1")), 5, false, 4000,
         QStringLiteral("The server is busy; trying again in 1 s.")},
        {"503, 4 s every time", std::vector<TScriptedAnswer>(4, busy(503, "4")), 3, false, 8000,
         QStringLiteral("The server is busy; trying again in 4 s.")},
        {"the end of the session while waiting", {busy(503, "5"), in}, 1, false, 0,
         QStringLiteral("The server is busy; trying again in 5 s."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FEnv.Dialogs().Clear();
        ApplicationResetTerminated();
        FServer.Reset();
        FServer.Script("GET", "/api/servicestatus", status);
        for (const TScriptedAnswer& answer : c.answers)
            FServer.Script("POST", "/api/setting/initialize", answer);
        THelvinDM& dm = Create({"1"});
        // SettingInitialize writes its waiting notes on this splash.
        ShowSplash(QStringLiteral("PRO"));
        ASSERT_TRUE(FrmSplash);
        QStringList notes;
        QElapsedTimer clock;
        clock.start();
        long long endAskedMs = -1;
        QTimer watch;
        watch.setInterval(20);
        // SettingInitialize blocks, yet this timer fires every 20 ms during it, so the wait
        // processes events; only changes of the note are recorded.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString note = FrmSplash ? FrmSplash->Note() : QString();
            if (!note.isEmpty() && (notes.isEmpty() || notes.last() != note))
                notes << note;
            // In the end-of-session case, the first note asks the application to end, once.
            if (c.endWhileWaiting && !note.isEmpty() && endAskedMs < 0) {
                endAskedMs = clock.elapsed();
                ApplicationTerminate();
            }
        });
        watch.start();
        bool called = false;
        dm.SettingInitialize([&](const plat::Json&) { called = true; }, "");
        const long long took = clock.elapsed();
        watch.stop();
        EXPECT_EQ(CountRequests("POST", "/api/setting/initialize"), c.posts);
        EXPECT_EQ(called, c.loggedIn);
        EXPECT_EQ(dm.LoginInfo().LoginOK, c.loggedIn);
        // The elapsed time may fall short of the waits only by the EarlySlackMs margin.
        EXPECT_GE(took, c.waitsMs - EarlySlackMs(c.waitsMs));
        if (c.endWhileWaiting) {
            // The wait ends as soon as the end is asked, not after its 5 s.
            ASSERT_GE(endAskedMs, 0);
            EXPECT_LT(took - endAskedMs, BusySlackMs(0));
        }
        EXPECT_EQ(notes.value(0), c.firstNote) << notes.join(" | ").toStdString();
        ASSERT_TRUE(FrmSplash);
        EXPECT_TRUE(FrmSplash->Note().isEmpty());
        // A refusal is shown as before, once; the end of the session shows none.
        const size_t shown = FEnv.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).size() +
                             FEnv.Dialogs().CallsOf(plat::RecordingDialogs::Kind::ErrorPage).size();
        EXPECT_EQ(shown, size_t(c.loggedIn || c.endWhileWaiting ? 0 : 1));
        // The test created the splash, so it deletes it before the next case.
        delete FrmSplash;
        FDM.reset();
    }
}

TEST_F(HelvinDMStartTest, TokenLoginSendsTheBearerHeaderToTheClientPath)
{
    WriteFile(SetupFolder() + "/token.ini", "[client]\r\naccess_token=tok-1\r\n");
    FServer.Script("POST", "/api/client/setting/initialize", TScriptedAnswer::Json(200, plat::JsonDump(LoginAnswerJson())));
    THelvinDM& dm = Create({"/TOKEN"});
    dm.SettingInitialize([](const plat::Json&) {}, "");
    TRecordedRequest login;
    for (const TRecordedRequest& r : FServer.Requests())
        if (r.Method == "POST")
            login = r;
    EXPECT_EQ(login.Path, "/api/client/setting/initialize");
    EXPECT_EQ(login.Header("Authorization"), "Bearer tok-1");
    // Token mode sends the bearer header instead of SESSIONID.
    EXPECT_FALSE(login.HasHeader("SESSIONID"));
    EXPECT_EQ(plat::JsonParse(login.Body)["tantocd"], "/TOKEN");
}

TEST_F(HelvinDMStartTest, KeepAliveSwallowsFailuresAndLogoutEndsTheSession)
{
    ScriptLogin(LoginAnswerJson());
    FServer.Script("GET", "/api/setting/initialize/41",
                   TScriptedAnswer::Json(401, R"({"errorDetails":{"errorField":"session","errorMessage":"gone"}})"));
    FServer.Script("DELETE", "/api/setting/initialize/41", TScriptedAnswer::Json(200, "{}"));
    THelvinDM& dm = Create({"1"});
    dm.SettingInitialize([](const plat::Json&) {}, "");
    dm.SetSaveTagID(5);
    // jobTimerTimer is called directly. Each 401 answer is swallowed and the tag goes back to 0,
    // while the timer stays on at the same interval.
    for (int i = 0; i < 3; ++i) {
        dm.jobTimerTimer();
        EXPECT_EQ(dm.JobTimerTag(), 0);
    }
    EXPECT_TRUE(dm.JobTimerEnabled());
    EXPECT_EQ(dm.JobTimerInterval(), 300000);
    const TRecordedRequest alive = FServer.LastRequest();
    EXPECT_EQ(alive.Method, "GET");
    EXPECT_EQ(alive.Path, "/api/setting/initialize/41");
    // The keep-alive leaves the tag id out even though SaveTagID is 5.
    EXPECT_FALSE(alive.HasHeader("tagid"));
    EXPECT_TRUE(FEnv.Dialogs().Calls().empty());

    FDM.reset();
    // Destruction sends exactly one logout for log id 41.
    EXPECT_EQ(CountRequests("DELETE", "/api/setting/initialize/41"), 1);
}

TEST_F(HelvinDMStartTest, TheTimerFiresTheKeepAlive)
{
    // The interval is read from QTX_KEEPALIVE_MS during SettingInitialize; the variable is removed
    // right after and the interval stays 50 ms.
    qputenv("QTX_KEEPALIVE_MS", "50");
    ScriptLogin(LoginAnswerJson());
    FServer.Script("GET", "/api/setting/initialize/41", TScriptedAnswer::Json(200, "{}"));
    THelvinDM& dm = Create({"1"});
    dm.SettingInitialize([](const plat::Json&) {}, "");
    qunsetenv("QTX_KEEPALIVE_MS");
    EXPECT_EQ(dm.JobTimerInterval(), 50);
    // At least two keep-alives within 5000 ms show that the timer repeats.
    EXPECT_TRUE(ProcessEventsUntil([&] { return CountRequests("GET", "/api/setting/initialize/41") >= 2; }, 5000));
}

// A session standing in for the module once it is gone.
class TPlainSession : public IHVSession
{
public:
    // Registers itself as the session for its lifetime and offers a URL and session id sid, but no
    // operator.
    explicit TPlainSession(const QString& Url) : FUrl(Url) { SetHVSession(this); }
    ~TPlainSession() override { SetHVSession(nullptr); }
    QString RestURL() const override { return FUrl; }
    QString RestURL2() const override { return QString(); }
    QString SessionID() const override { return QStringLiteral("sid"); }
    QString TokenType() const override { return QString(); }
    int LogID() const override { return 0; }
    int SaveTagID() const override { return 0; }
    THVWindowHandle MainWindowHandle() const override { return 0; }
    plat::THttpClient* IdHTTP() const override { return &FHttp; }
    plat::THttpClient* httpSeq() const override { return &FHttp; }

private:
    QString FUrl;
    // mutable because the const getters hand out a non-const client.
    mutable plat::THttpClient FHttp;
};

TEST_F(HelvinDMStartTest, StatementsNameTheOperatorOfTheRunWhileTheModuleLives)
{
    FServer.Script("POST", "/api/sql/sqltool/open", TScriptedAnswer::Json(200, R"({"data":[]})"));
    // Opens a statement and returns value1 of the TANTOCD entry in the request body, a JSON array
    // of key/value entries, or a null JSON when no such entry exists.
    const auto sentOperator = [&](THVQuery& Query) -> plat::Json {
        Query.Close();
        Query.SQL().SetText(QStringLiteral("SELECT 1 FROM DUAL"));
        Query.Open();
        const plat::Json body = plat::JsonParse(FServer.LastRequest().Body.toStdString());
        for (const plat::Json& entry : body)
            if (entry["key"] == "TANTOCD")
                return entry["value1"];
        return plat::Json();
    };

    THelvinDM& dm = Create({"12"});
    THVQuery query;
    // Operator "12", six characters wide, goes with a query of its own just as with one of the
    // module.
    EXPECT_EQ(sentOperator(query), "    12");
    EXPECT_EQ(sentOperator(*dm.queBucket()), "    12");

    // With the module gone and only TPlainSession registered, the same query sends an empty
    // operator.
    FDM.reset();
    TPlainSession session(FServer.BaseUrl());
    EXPECT_EQ(sentOperator(query), "");
}

} // namespace
