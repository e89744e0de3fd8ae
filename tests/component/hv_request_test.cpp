/*
 * Runs the HV request functions against a scripted server and checks what comes back. Each test
 * scripts answers by method and path, then sends through the session's HTTP client. It then checks
 * the returned THVResponseRec, how many requests the server saw, the headers it recorded, the
 * error pages the environment captured and the request log file. GET is tried again on some
 * errors, while POST and DELETE send once. The last two tests build response records by hand and
 * check how HVRefusedForSize and HVBodyRefusal classify them, with no network involved.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <string>
#include <thread>
#include <vector>

#include "util/orvel_dates.h"
#include "component/hv_refusal.h"
#include "component/hv_request.h"
#include "hv_request_test_env.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/http_client.h"
#include "support/scripted_server.h"
#include "support/timing.h"

namespace {

// Builds the error body the request code reads, with errorDetails holding errorField and
// errorMessage. The values are pasted in without escaping, so callers pass text with no quotes or
// backslashes. For example, ErrorJson("BUCD", "m") gives
// {"errorDetails":{"errorField":"BUCD","errorMessage":"m"}}.
std::string ErrorJson(const std::string& field, const std::string& message)
{
    return R"({"errorDetails":{"errorField":")" + field + R"(","errorMessage":")" + message + R"("}})";
}

// Members are built in declaration order: environment, then server, then session. This means the
// app folder, CA and log seams are set before any client exists, and they are restored only after
// the session and server are gone.
class HVRequestTest : public ::testing::Test
{
protected:
    // Points the session at the server. It also gives the session a fixed ID, which the header
    // test expects POST to send as "sess-1".
    HVRequestTest()
    {
        FSession.FRestURL = FServer.BaseUrl();
        FSession.FSessionID = QStringLiteral("sess-1");
    }

    // The session's own client is shared by every request. Headers one request sets can therefore
    // stay for the next, which the tag id test relies on.
    plat::THttpClient* Http() { return &FSession.FIdHTTP; }

    // GET and DELETE take a path that the request functions place under "/api" of the REST URL,
    // plus the session ID. POST takes a full URL, so "/x" reaches the scripted "/api/x" either
    // way. Any method name other than GET or POST falls through to DELETE, and GET sends tag id 0.
    THVResponseRec Send(const QString& method, const QString& path)
    {
        if (method == QLatin1String("GET"))
            return SendGetRequest(0, Http(), path, FSession.SessionID(), 0);
        if (method == QLatin1String("POST"))
            return SendPostRequest(0, Http(), FServer.BaseUrl() + "/api" + path, QStringLiteral("{}"));
        return SendDeleteRequest(0, Http(), path, FSession.SessionID());
    }

    TRequestTestEnv FEnv;
    TScriptedServer FServer;
    TTestSession FSession;
};

// ---- Error answers -------------------------------------------------------------

TEST_F(HVRequestTest, Json500BodiesByMethod)
{
    // The field "Unexpected" makes the request code return only the message; any other field
    // leaves the whole body as the text.
    const std::string unexpected = ErrorJson("Unexpected", "品番が見つかりません");
    const std::string other = ErrorJson("BUCD", "品番が見つかりません");
    const std::string base64 =
        ErrorJson("Unexpected", gloOrvelLib_EncodeBase64UTF8(QStringLiteral("ロックされています")).toStdString());
    // Text that is not valid Base64 comes back from DELETE unchanged.
    const std::string notBase64 = ErrorJson("Unexpected", "not*base64!");
    // A body without errorDetails is returned whole.
    const std::string noDetails = R"({"message":"x"})";
    struct Case
    {
        const char* method;
        std::string body;
        QString expected;
        // Requests the server should see: GET tries a JSON 500 twice, POST and DELETE once.
        int attempts;
    } cases[] = {
        {"GET", unexpected, QStringLiteral("品番が見つかりません"), 2},
        {"GET", other, QString::fromStdString(other), 2},
        {"GET", noDetails, QString::fromStdString(noDetails), 2},
        {"POST", unexpected, QStringLiteral("品番が見つかりません"), 1},
        {"POST", other, QString::fromStdString(other), 1},
        // DELETE messages travel Base64-encoded.
        {"DELETE", base64, QStringLiteral("ロックされています"), 1},
        {"DELETE", other, QString::fromStdString(other), 1},
        {"DELETE", notBase64, QStringLiteral("not*base64!"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.body);
        // Reset before each case so that RequestCount counts only this case's requests.
        FServer.Reset();
        FServer.Script(c.method, "/api/x", TScriptedAnswer::Json(500, c.body));
        const THVResponseRec rec = Send(c.method, "/x");
        EXPECT_EQ(rec.StatusCode, 500);
        EXPECT_TRUE(rec.RaiseException);
        EXPECT_EQ(rec.ResultText, c.expected);
        EXPECT_EQ(rec.ContentType, "application/json");
        EXPECT_EQ(FServer.RequestCount(), c.attempts);
    }
    EXPECT_TRUE(FEnv.ShownPages().isEmpty()); // JSON errors are the caller's to show
}

// An HTML 500 to GET is tried again after a wait of about a second. Only the second page reaches
// the page viewer.
TEST_F(HVRequestTest, GetNonJson500TwiceWaitsAndShowsSecondPage)
{
    FServer.Script("GET", "/api/x", TScriptedAnswer::Html(500, "<html>first</html>"));
    FServer.Script("GET", "/api/x", TScriptedAnswer::Html(500, "<html>second</html>"));
    QElapsedTimer timer;
    timer.start();
    const THVResponseRec rec = Send("GET", "/x");
    const qint64 elapsed = timer.elapsed();

    // The lower bound allows the timing helper's early slack for a 1000 ms wait. The upper bound
    // only catches a much longer wait or a hang.
    EXPECT_GE(elapsed, 1000 - EarlySlackMs(1000));
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(FServer.RequestCount(), 2);
    EXPECT_EQ(rec.StatusCode, 500);
    EXPECT_TRUE(rec.RaiseException);
    EXPECT_EQ(rec.ResultText, "<html>second</html>");
    EXPECT_EQ(rec.ContentType, "text/html");
    EXPECT_EQ(rec.Method, "GET");
    // The first page is never shown, only the one from the attempt that decided.
    EXPECT_EQ(FEnv.ShownPages(), QStringList{"<html>second</html>"});
}

// POST and DELETE show an HTML 500 page at once, with no second attempt.
TEST_F(HVRequestTest, PostAndDeleteShowNonJson500AtOnce)
{
    for (const char* method : {"POST", "DELETE"}) {
        SCOPED_TRACE(method);
        FServer.Reset();
        // Clearing the recorded dialogs keeps ShownPages to this method's page alone.
        FEnv.Dialogs().Clear();
        FServer.Script(method, "/api/x", TScriptedAnswer::Html(500, "<html>page</html>"));
        const THVResponseRec rec = Send(method, "/x");
        EXPECT_EQ(FServer.RequestCount(), 1);
        EXPECT_EQ(rec.StatusCode, 500);
        EXPECT_TRUE(rec.RaiseException);
        EXPECT_EQ(rec.ResultText, "<html>page</html>");
        EXPECT_EQ(FEnv.ShownPages(), QStringList{"<html>page</html>"});
    }
}

TEST_F(HVRequestTest, GetErrorStatusesOtherThan500)
{
    struct Case
    {
        TScriptedAnswer answer;
        int attempts;
        QString expected;
    } cases[] = {
        // The status line, after one attempt.
        {TScriptedAnswer::Html(403, "<html>no</html>"), 1, QStringLiteral("HTTP/1.1 403 Forbidden")},
        // A JSON 403 is tried again and keeps its body.
        {TScriptedAnswer::Json(403, ErrorJson("Unexpected", "x")), 2,
         QString::fromStdString(ErrorJson("Unexpected", "x"))},
        {TScriptedAnswer::Text(404, "missing"), 2, QStringLiteral("missing")},
    };
    for (const Case& c : cases) {
        // Traced by status, since each case here has a different one.
        SCOPED_TRACE(c.answer.Status);
        FServer.Reset();
        FServer.Script("GET", "/api/x", c.answer);
        const THVResponseRec rec = Send("GET", "/x");
        EXPECT_EQ(FServer.RequestCount(), c.attempts);
        EXPECT_EQ(rec.StatusCode, c.answer.Status);
        EXPECT_TRUE(rec.RaiseException);
        EXPECT_EQ(rec.ResultText, c.expected);
    }
    // None of these statuses shows a page, not even the HTML 403.
    EXPECT_TRUE(FEnv.ShownPages().isEmpty());
}

TEST_F(HVRequestTest, GetSecondAttemptDecides)
{
    // JSON 500, then success: the second answer, without the error flag.
    FServer.Script("GET", "/api/x", TScriptedAnswer::Json(500, ErrorJson("Unexpected", "busy")));
    FServer.Script("GET", "/api/x", TScriptedAnswer::Json(200, R"({"ok":1})"));
    THVResponseRec rec = Send("GET", "/x");
    EXPECT_EQ(rec.StatusCode, 200);
    EXPECT_FALSE(rec.RaiseException);
    EXPECT_EQ(rec.ResultText, R"({"ok":1})");
    EXPECT_EQ(rec.ContentType, "application/json");

    // JSON 500, then no connection: the status stays, the text is the failure's.
    FServer.Reset();
    FServer.Script("GET", "/api/x", TScriptedAnswer::Json(500, ErrorJson("Unexpected", "busy")));
    // The second attempt gets no answer at all.
    FServer.Script("GET", "/api/x", TScriptedAnswer::Dropped());
    rec = Send("GET", "/x");
    EXPECT_EQ(rec.StatusCode, 500);
    EXPECT_TRUE(rec.RaiseException);
    EXPECT_FALSE(rec.ResultText.isEmpty());
    // The text is the transport failure's message, not the message from the first attempt's body.
    EXPECT_NE(rec.ResultText, "busy");
    // No answer arrived, so there is no content type.
    EXPECT_TRUE(rec.ContentType.isEmpty());
}

TEST_F(HVRequestTest, TransportFailureOfEveryMethod)
{
    // With no server to reach, every method fails before any status is known.
    FSession.FRestURL = UnreachableBaseUrl();
    for (const char* method : {"GET", "POST", "DELETE"}) {
        SCOPED_TRACE(method);
        // POST builds its URL from FRestURL here, because Send would build it from the server's
        // reachable base URL.
        const THVResponseRec rec = method == std::string("POST")
                                       ? SendPostRequest(0, Http(), FSession.FRestURL + "/api/x", QStringLiteral("{}"))
                                       : Send(method, "/x");
        // Status 0 marks a request that got no answer.
        EXPECT_EQ(rec.StatusCode, 0);
        EXPECT_TRUE(rec.RaiseException);
        EXPECT_FALSE(rec.ResultText.isEmpty());
        EXPECT_TRUE(rec.ContentType.isEmpty());
    }
}

TEST_F(HVRequestTest, NoSessionRaises)
{
    // With no session registered, the GET throws. The fixture's session is put back afterwards so
    // later tests find it.
    SetHVSession(nullptr);
    EXPECT_THROW(Send("GET", "/x"), Exception);
    SetHVSession(&FSession);
}

// ---- Headers -------------------------------------------------------------------

TEST_F(HVRequestTest, TokenHeadersByTokenType)
{
    // One answer per method is scripted up front, serving every token case.
    FServer.Script("GET", "/api/x", TScriptedAnswer::Json(200, "{}"));
    FServer.Script("POST", "/api/x", TScriptedAnswer::Json(200, "{}"));
    FServer.Script("DELETE", "/api/x", TScriptedAnswer::Json(200, "{}"));
    for (const char* method : {"GET", "POST", "DELETE"}) {
        // Only the exact text "Bearer" switches to the Authorization header: both the empty type
        // and "bearer" go out as SESSIONID.
        for (const QString& tokenType : {QStringLiteral("Bearer"), QString(), QStringLiteral("bearer")}) {
            SCOPED_TRACE(std::string(method) + " " + tokenType.toStdString());
            // A fresh client for each case, so no header from an earlier case can carry over.
            plat::THttpClient fresh;
            FSession.FTokenType = tokenType;
            const TRecordedRequest sent = [&] {
                if (method == std::string("GET"))
                    SendGetRequest(0, &fresh, "/x", "tok-9", 0);
                else if (method == std::string("POST"))
                    SendPostRequest(0, &fresh, FServer.BaseUrl() + "/api/x", QStringLiteral("{}"));
                else
                    SendDeleteRequest(0, &fresh, "/x", "tok-9");
                return FServer.LastRequest();
            }();
            // POST takes no token argument and sends the session's ID. GET and DELETE send the
            // token they were given.
            const QByteArray token = method == std::string("POST") ? "sess-1" : "tok-9";
            if (tokenType == "Bearer") {
                EXPECT_FALSE(sent.HasHeader("SESSIONID"));
                EXPECT_EQ(sent.Header("Authorization"), "Bearer " + token);
            } else {
                EXPECT_EQ(sent.Header("SESSIONID"), token);
                EXPECT_FALSE(sent.HasHeader("Authorization"));
            }
            // Every method and token type sends the JSON content type and the utf-8 content
            // encoding.
            EXPECT_EQ(sent.Header("Content-Type"), "application/json");
            EXPECT_EQ(sent.Header("Content-Encoding"), "utf-8");
        }
    }
}

TEST_F(HVRequestTest, TagIdAndLogIdHeadersPersistOnTheClient)
{
    FServer.Script("GET", "/api/x", TScriptedAnswer::Json(200, "{}"));
    FServer.Script("POST", "/api/x", TScriptedAnswer::Json(200, "{}"));
    FServer.Script("DELETE", "/api/x", TScriptedAnswer::Json(200, "{}"));
    FSession.FLogID = 4711;

    // Tag id 7 becomes a tagid header; GET adds no exelogid.
    SendGetRequest(0, Http(), "/x", "s", 7);
    EXPECT_EQ(FServer.LastRequest().Header("tagid"), "7");
    EXPECT_FALSE(FServer.LastRequest().HasHeader("exelogid"));

    // POST sets no tag id: the one left by the GET goes along.
    SendPostRequest(0, Http(), FServer.BaseUrl() + "/api/x", QStringLiteral("{}"));
    // POST sends the session's log id as exelogid.
    EXPECT_EQ(FServer.LastRequest().Header("exelogid"), "4711");
    EXPECT_EQ(FServer.LastRequest().Header("tagid"), "7");

    // A GET with tag id 0 removes the tagid header from the client.
    SendGetRequest(0, Http(), "/x", "s", 0);
    EXPECT_FALSE(FServer.LastRequest().HasHeader("tagid"));
    EXPECT_EQ(FServer.LastRequest().Header("exelogid"), "4711"); // left by the POST

    FSession.FLogID = 12;
    // DELETE sends the session's current log id, and the tagid removed by the last GET stays
    // absent.
    SendDeleteRequest(0, Http(), "/x", "s");
    EXPECT_EQ(FServer.LastRequest().Header("exelogid"), "12");
    EXPECT_FALSE(FServer.LastRequest().HasHeader("tagid"));
}

TEST_F(HVRequestTest, PostSendsContentsAsUtf8AndReturnsTheAnswer)
{
    FServer.Script("POST", "/api/x", TScriptedAnswer::Json(200, R"({"名":"値"})"));
    const QString contents = QStringLiteral(R"({"BUNM":"歯車①"})");
    const THVResponseRec rec = SendPostRequest(0, Http(), FServer.BaseUrl() + "/api/x", contents);
    // The body goes out as the contents' UTF-8 bytes.
    EXPECT_EQ(FServer.LastRequest().Body, contents.toUtf8());
    EXPECT_EQ(rec.StatusCode, 200);
    EXPECT_FALSE(rec.RaiseException);
    // The answer is decoded back to the same text.
    EXPECT_EQ(rec.ResultText, QStringLiteral(R"({"名":"値"})"));
    EXPECT_EQ(rec.Method, "POST");
}

// ---- Request log ---------------------------------------------------------------

TEST_F(HVRequestTest, NoLogFolderWithoutDebugSwitch)
{
    FServer.Script("GET", "/api/x", TScriptedAnswer::Json(200, "{}"));
    // The parameters hold "/DEBUGX" but not "/DEBUG" itself, so a switch that only begins with it
    // turns no logging on.
    SetRequestLogParamsForTest(QStringList{"000123", "/DEBUGX", "/sno=1"});
    Send("GET", "/x");
    Send("DELETE", "/x");
    // Neither request creates a log folder, under any letter case.
    EXPECT_TRUE(QDir(FEnv.AppDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter("LOG", Qt::CaseInsensitive).isEmpty());
}

TEST_F(HVRequestTest, LogLinesWithDebugSwitch)
{
    // The expected bytes are compared in this code page, the one the log is written in here.
    plat::TCodePageScope codePage(QStringLiteral("CP932"));
    // A fixed clock makes each line's time stamp known in advance.
    plat::FixedClock clock(plat::EncodeDateTime(2024, 3, 5, 7, 8, 9, 0));
    // The lower-case "/debug" turns logging on, so the switch is matched without regard to case.
    SetRequestLogParamsForTest(QStringList{"000123", "/debug"});
    FSession.FTokenType = QStringLiteral("Bearer");
    // The token must not reach the log, and neither must its type.
    FSession.FSessionID = QStringLiteral("secret-token");
    FSession.FLogID = 55;
    FServer.Script("GET", "/api/x", TScriptedAnswer::Json(200, "{}"));
    FServer.Script("POST", "/api/y", TScriptedAnswer::Json(500, ErrorJson("Unexpected", "m")));
    FServer.Script("DELETE", "/api/z/55", TScriptedAnswer::Json(200, "{}"));

    SendGetRequest(0, Http(), "/x", FSession.FSessionID, 3);
    SendPostRequest(0, Http(), FServer.BaseUrl() + "/api/y", QStringLiteral(R"({"品番":"A"})"));
    SendDeleteRequest(0, Http(), "/z/55", FSession.FSessionID);

    // The log lives in the LOG folder of the app folder, named after the executable.
    QFile file(FEnv.AppDir() + "/LOG/qtx4400.log");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString base = FServer.BaseUrl();
    // Each line has six tab-separated fields: time, status, method, full URL, body and an empty
    // last field, ended by CRLF. Only POST fills the body field, and the POST's 500 is logged like
    // any other status.
    const QString expected = "2024/03/05 07:08:09\t200\tGET\t" + base + "/api/x\t\t\r\n"
                             "2024/03/05 07:08:09\t500\tPOST\t" + base + "/api/y\t{\"品番\":\"A\"}\t\r\n"
                             "2024/03/05 07:08:09\t200\tDELETE\t" + base + "/api/z/55\t\t\r\n";
    EXPECT_EQ(bytes, plat::ToSystemCodePage(expected));
    EXPECT_FALSE(bytes.contains("secret-token"));
    EXPECT_FALSE(bytes.contains("Bearer"));
}

TEST_F(HVRequestTest, LogAppendsWholeLinesFromSeveralThreads)
{
    SetRequestLogParamsForTest(QStringList{"/DEBUG"});
    // The folder is made first so the earlier file can be written into it.
    QDir(FEnv.AppDir()).mkpath("LOG");
    {
        // An earlier line without its line end.
        QFile old(FEnv.AppDir() + "/LOG/qtx4400.log");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Since this earlier text has no line end, the log ends that line before appending, as the
        // "old line\r" check shows.
        old.write("old line");
    }
    std::vector<std::thread> threads;
    // Eight threads of 50 writes each give 400 lines.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                WriteRequestLog(200, "GET", QStringLiteral("https://h/api/%1/%2").arg(t).arg(i), QString());
        });
    }
    for (auto& thread : threads)
        thread.join();

    QFile file(FEnv.AppDir() + "/LOG/qtx4400.log");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 1 + 400 + 1); // the old line, 400 new ones, the empty rest
    EXPECT_EQ(lines.front(), "old line\r");
    EXPECT_TRUE(lines.back().isEmpty());
    for (int n = 1; n <= 400; ++n) {
        const QList<QByteArray> fields = lines[n].split('\t');
        // Six fields on every line show that no two writes were interleaved.
        ASSERT_EQ(fields.size(), 6) << lines[n].toStdString();
        EXPECT_EQ(fields[1], "200");
        EXPECT_EQ(fields[5], "\r");
    }
}

// ---- GET that raises -----------------------------------------------------------

TEST_F(HVRequestTest, SendGetOrRaise)
{
    FServer.Script("GET", "/api/master/a", TScriptedAnswer::Json(200, R"({"items":[]})"));
    FServer.Script("GET", "/api/master/b", TScriptedAnswer::Html(500, "<html>down</html>"));
    FServer.Script("GET", "/api/master/c", TScriptedAnswer::Dropped());
    // A client of its own, separate from the session's.
    plat::THttpClient http;

    // A success returns the body as it is.
    EXPECT_EQ(SendGetOrRaise(http, FServer.BaseUrl() + "/api/master/a"), R"({"items":[]})");
    try {
        SendGetOrRaise(http, FServer.BaseUrl() + "/api/master/b");
        FAIL() << "no exception";
    } catch (const EHVHttpProtocolException& e) {
        // The exception carries the status, the status line as its message and the body as its
        // error message.
        EXPECT_EQ(e.ErrorCode(), 500);
        EXPECT_EQ(e.Message(), "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(e.ErrorMessage(), "<html>down</html>");
    }
    EXPECT_EQ(FServer.RequestCount(), 2); // no second attempt
    // An answer that never arrives throws a transport error instead.
    EXPECT_THROW(SendGetOrRaise(http, FServer.BaseUrl() + "/api/master/c"), EHttpTransportError);
    // SendGetOrRaise shows no page, even for an HTML 500.
    EXPECT_TRUE(FEnv.ShownPages().isEmpty());
}

// Whether an answer refuses a request for its body's size, whatever server
// gave it: a 413 of any form, the stand-in's refusal of the body's values,
// nesting or members, a gateway's page that says so; not its other
// refusals of a body, nor a refusal of anything else.
TEST(HVRefusedForSize, TellsASizeRefusalOfAnyServerFromOtherRefusals)
{
    // Builds the same error body as ErrorJson, as a QString.
    const auto stand = [](const char* field, const char* message) {
        return QStringLiteral(R"({"errorDetails":{"errorField":"%1","errorMessage":"%2"}})")
            .arg(QLatin1String(field), QLatin1String(message));
    };
    const struct
    {
        const char* what;
        int status;
        const char* type;
        QString text;
        // Whether HVRefusedForSize should call this a refusal for the body's size.
        bool tooLarge;
    } cases[] = {
        {"the stand-in's values", 400, "application/json", stand("body", "the body holds more than 2000000 JSON values"),
         true},
        {"the stand-in's nesting", 400, "application/json", stand("body", "the body nests deeper than 64 levels"), true},
        {"the stand-in's members", 400, "application/json",
         stand("body", "an object of the body holds more than 10000 members"), true},
        {"the stand-in's bytes", 413, "application/json", stand("body", "the request's body is too large"), true},
        {"a gateway's 413 page", 413, "text/html", QStringLiteral("<html><h1>413 Request Entity Too Large</h1></html>"),
         true},
        {"a 413 without a body", 413, "", QString(), true},
        {"IIS's 404.13", 404, "text/html", QStringLiteral("<h3>HTTP Error 404.13 - Content Length Too Large</h3>"),
         true},
        {"a body that is no JSON", 400, "application/json", stand("body", "the body is not JSON"), false},
        {"a member named twice", 400, "application/json",
         stand("body", "an object of the body names the member \\\"a\\\" twice"), false},
        {"a value out of range", 400, "application/json", stand("suryo", "a part: \\\"suryo\\\" is out of range"),
         false},
        {"a text longer than its column, in a JSON refusal", 400, "application/json",
         stand("bunm", "the text is too large for its column"), false},
        {"a lock held by another session", 423, "application/json", stand("lock", "the order is not locked"), false},
        {"a gateway's 502", 502, "text/html", QStringLiteral("<html>Bad Gateway</html>"), false},
        {"a gateway's 502 after the save went on", 502, "text/html",
         QStringLiteral("<html>502 Bad Gateway: the upstream answer is too large</html>"), false},
        {"no answer", 0, "", QStringLiteral("Connection refused"), false},
        {"a success", 200, "application/json", QStringLiteral("{}"), false},
    };
    // Each record is filled in by hand, so only its status, content type and text are judged.
    for (const auto& c : cases) {
        THVResponseRec rec;
        rec.StatusCode = c.status;
        rec.ContentType = QString::fromLatin1(c.type);
        rec.ResultText = c.text;
        EXPECT_EQ(HVRefusedForSize(rec), c.tooLarge) << c.what;
    }
}

// A save's body the server did not take in for the moment: only its 503
// with its JSON refusal of the body that begins with the words agreed on;
// not its other refusals, a gateway's 503, nor another status.
TEST(HVBodyRefusal, TellsABusyServerAndOneWithoutRoomFromOtherRefusals)
{
    // Builds the same error body as ErrorJson, as a QString.
    const auto stand = [](const char* field, const char* message) {
        return QStringLiteral(R"({"errorDetails":{"errorField":"%1","errorMessage":"%2"}})")
            .arg(QLatin1String(field), QLatin1String(message));
    };
    // The two messages the classifier must recognise. Each case either matches one of them exactly
    // or sits near one without matching.
    const char* busy = "the server is busy with other large saves; try again in 12 seconds";
    const char* noRoom = "the server cannot spool the body: no space left on the database's disk";
    const struct
    {
        const char* what;
        int status;
        const char* type;
        QString text;
        // The expected kind; what it means for why is checked below.
        THVBodyRefusal kind;
    } cases[] = {
        {"busy", 503, "application/json", stand("body", busy), THVBodyRefusal::Busy},
        {"no spool file", 503, "application/json", stand("body", noRoom), THVBodyRefusal::NoRoom},
        {"busy, but another status", 429, "application/json", stand("body", busy), THVBodyRefusal::None},
        {"busy, but in a 500", 500, "application/json", stand("body", busy), THVBodyRefusal::None},
        {"busy, another field", 503, "application/json", stand("session", busy), THVBodyRefusal::None},
        {"the words not at the start", 503, "application/json",
         stand("body", "note: the server is busy with other large saves"), THVBodyRefusal::None},
        {"another 503 of the body", 503, "application/json",
         stand("body", "too many large requests are being served or waiting; try again shortly"),
         THVBodyRefusal::None},
        {"the server stopping", 503, "application/json", stand("server", "the server is stopping"),
         THVBodyRefusal::None},
        {"a gateway's page saying the words", 503, "text/html",
         QStringLiteral("<html>the server is busy with other large saves</html>"), THVBodyRefusal::None},
        {"a message that is no text", 503, "application/json",
         QStringLiteral(R"({"errorDetails":{"errorField":"body","errorMessage":7}})"), THVBodyRefusal::None},
        {"no answer", 0, "", QStringLiteral("Connection refused"), THVBodyRefusal::None},
    };
    for (const auto& c : cases) {
        THVResponseRec rec;
        rec.StatusCode = c.status;
        rec.ContentType = QString::fromLatin1(c.type);
        rec.ResultText = c.text;
        // Receives the matched message. It must stay empty when the kind is None.
        QString why;
        EXPECT_EQ(HVBodyRefusal(rec, &why), c.kind) << c.what;
        // For Busy and NoRoom, why returns the message text whole, without the surrounding JSON.
        EXPECT_EQ(why, c.kind == THVBodyRefusal::None         ? QString()
                       : c.kind == THVBodyRefusal::Busy       ? QString::fromLatin1(busy)
                                                              : QString::fromLatin1(noRoom))
            << c.what;
    }
}

} // namespace
