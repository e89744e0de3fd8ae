#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <string>

#include "e2e/e2e_support.h"
#include "support/scripted_server.h"
#include "support/timing.h"

namespace {

// The real program, offscreen, from an application folder, with the test
// switches that keep it from waiting on a dialog. Always bounded in time.
class TProgramRun
{
public:
    // KeepAliveMs and StallMs of zero remove the variables rather than leave them unset, so a
    // value exported in the shell that runs the tests cannot change the run.
    TProgramRun(const QString& AppDir, const QStringList& Args, int KeepAliveMs = 0, int StallMs = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QTX_APP_DIR"), AppDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Dialogs are recorded as "qtx4400 dialog: ..." lines on stderr, which is what the tests
        // search for.
        env.insert(QStringLiteral("QTX_DIALOGS"), QStringLiteral("record"));
        env.insert(QStringLiteral("QTX_TEST_TRACE"), QStringLiteral("1"));
        if (KeepAliveMs > 0)
            env.insert(QStringLiteral("QTX_KEEPALIVE_MS"), QString::number(KeepAliveMs));
        else
            env.remove(QStringLiteral("QTX_KEEPALIVE_MS"));
        if (StallMs > 0)
            env.insert(QStringLiteral("QTX_HTTP_STALL_MS"), QString::number(StallMs));
        else
            env.remove(QStringLiteral("QTX_HTTP_STALL_MS"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProgram(ProgramPath());
        FProcess.setArguments(Args);
        FProcess.start();
        // The result is not checked here; a program that did not start is seen later as NotRunning
        // by WaitForOutput and Finish.
        FProcess.waitForStarted(10000);
    }
    ~TProgramRun()
    {
        // A test that stops at a failed ASSERT still reaches this destructor, so the program is
        // killed instead of outliving the test; the wait is bounded at 5 s.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    // Waits until stderr holds Text (or the program ended, or the time is up).
    bool WaitForOutput(const QString& Text, int TimeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        // Stderr() appends whatever is new on each call, so every round tests the whole output so
        // far.
        while (!Stderr().contains(Text)) {
            // Once the program has ended or the time is up, one last read catches text written
            // just before the exit.
            if (FProcess.state() == QProcess::NotRunning || timer.elapsed() > TimeoutMs)
                return Stderr().contains(Text);
            // Blocks for at most 100 ms, making the loop a poll rather than a busy wait.
            FProcess.waitForReadyRead(100);
        }
        return true;
    }
    // The exit code; -1 when the program had to be killed.
    int Finish(int TimeoutMs = 20000)
    {
        // A program still running at the deadline is killed and reported as -1, the same as a
        // crash.
        if (!FProcess.waitForFinished(TimeoutMs)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
            return -1;
        }
        // Drains what the program wrote before it exited, so the callers' later Stderr() reads
        // include the tail.
        Stderr();
        // A death by signal gives -1, so it cannot pass for the exit code 0 that a handled SIGTERM
        // gives.
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }
    // Sends SIGTERM; the tests expect the program to treat it as a close, logging out and exiting
    // on its own.
    void Terminate() { FProcess.terminate(); }
    QString Stderr()
    {
        FStderr += QString::fromUtf8(FProcess.readAllStandardError());
        return FStderr;
    }

private:
    QProcess FProcess;
    QString FStderr;
};

// Returns an empty array for a missing file; the caller asserts it is not empty.
QByteArray ReadGolden(const QString& Name)
{
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/e2e/data/") + Name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The last request of the session. The stand-in notes a request once its
// answer is written, so the clock read that goes just before the logout (the
// window's closing log line, which needs no session) may be noted after it.
QString LastSessionRequest(const QStringList& Requests)
{
    // Walks back past the clock reads; for example ["...", "DELETE /api/setting/initialize/5 200",
    // "GET /api/sysdate 200"] gives the DELETE line.
    for (qsizetype i = Requests.size() - 1; i >= 0; --i)
        if (Requests[i] != QStringLiteral("GET /api/sysdate 200"))
            return Requests[i];
    // An empty list, or one holding only clock reads, gives an empty string, which no caller's
    // pattern matches.
    return QString();
}

TEST(Startup, LoginKeepAliveWindowAndLogoutOnSigterm)
{
    TStandInServer server(E2EStandInOptions());
    ASSERT_FALSE(server.BaseURL.isEmpty()) << "the stand-in server did not start";
    ASSERT_TRUE(server.Operators.contains("000001"));
    TAppFolder folder(server.BaseURL);

    // A 300 ms keep-alive makes the program send GET /api/setting/initialize/<id> soon enough for
    // the 10 s wait below.
    TProgramRun run(folder.Path(), {QStringLiteral("000001")}, 300);
    ASSERT_TRUE(run.WaitForOutput("qtx4400: main window shown")) << run.Stderr().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return server.CountRequests("GET /api/setting/initialize/") >= 1; }, 10000))
        << server.Requests().join('\n').toStdString();
    run.Terminate();
    EXPECT_EQ(run.Finish(), 0) << run.Stderr().toStdString();
    EXPECT_FALSE(run.Stderr().contains("qtx4400 dialog:")) << run.Stderr().toStdString();

    const QStringList requests = server.Requests();
    // At least the service status, the login, one keep-alive and the logout.
    ASSERT_GE(requests.size(), 4) << requests.join('\n').toStdString();
    EXPECT_EQ(requests[0], "GET /api/servicestatus 200");
    EXPECT_EQ(requests[1], "POST /api/setting/initialize 200");
    EXPECT_TRUE(requests.filter(QRegularExpression("^GET /api/setting/initialize/\\d+ 200$")).size() >= 1);
    EXPECT_TRUE(QRegularExpression("^DELETE /api/setting/initialize/\\d+ 200$").match(LastSessionRequest(requests)).hasMatch())
        << requests.join('\n').toStdString();

    // The site settings as the server sent them, byte for byte.
    const QByteArray golden = ReadGolden(QStringLiteral("ServerSetUp.Ini"));
    ASSERT_FALSE(golden.isEmpty());
    // The program must have written the site settings into Setup unchanged.
    EXPECT_EQ(folder.ReadFile(QStringLiteral("Setup/ServerSetUp.Ini")), golden);
}

TEST(Startup, TokenModeLogsInWithTheBearerToken)
{
    TStandInServer server(E2EStandInOptions());
    ASSERT_FALSE(server.BaseURL.isEmpty());
    ASSERT_FALSE(server.Token.isEmpty());
    TAppFolder folder(server.BaseURL);
    // The token file is written with a UTF-8 byte-order mark and CRLF line ends.
    folder.WriteFile(QStringLiteral("token.ini"), "\xEF\xBB\xBF[client]\r\naccess_token=" + server.Token.toUtf8() +
                                                      "\r\nlast_publish=2024/05/06 07:00:00\r\n");

    TProgramRun run(folder.Path(), {QStringLiteral("/TOKEN")});
    ASSERT_TRUE(run.WaitForOutput("qtx4400: main window shown")) << run.Stderr().toStdString();
    run.Terminate();
    EXPECT_EQ(run.Finish(), 0) << run.Stderr().toStdString();
    // The token never reaches the output.
    EXPECT_FALSE(run.Stderr().contains(server.Token));

    const QStringList requests = server.Requests();
    ASSERT_GE(requests.size(), 3) << requests.join('\n').toStdString();
    // In token mode the second request is the client login path, not the operator login that the
    // other test sees.
    EXPECT_EQ(requests[1], "POST /api/client/setting/initialize 200");
    EXPECT_TRUE(QRegularExpression("^DELETE /api/setting/initialize/\\d+ 200$").match(LastSessionRequest(requests)).hasMatch())
        << requests.join('\n').toStdString();
}

// ---- Failures ---------------------------------------------------------------------------

const std::string kServiceStatus = R"({"version.date":"2024-04-01","version.hash":"abc123"})";

// LogId goes into the JSON unquoted, so "77" yields a number and "\"abc\"" a string; WithSettings
// false leaves out the "settings" object.
std::string LoginAnswer(const std::string& LogId, bool WithSettings)
{
    std::string answer = R"({"setting_data":{"logid":)" + LogId +
                         R"(,"sysdate":"2024-11-21 15:30:00","menulevel":"b","tantonm":"Tester","tantogrcd":"G01",)"
                         R"("bumoncd":"D01","bumonnm":"Dept","securitypass":"","secure_key":"","length":6,"justify":0,"block":0},)"
                         R"("calendar":[{"cyear":2024,"cmonth":1,"ckbn":"Z","ccd":"ALL","ctable":"###"}],)";
    if (WithSettings)
        answer += R"("settings":{"CALSTART":"2024","DCHGTIME":"08:00:00"},)";
    answer += R"("tanto":{},"kikai":{},"gaicyu":{}})";
    return answer;
}

// One row of the failure table: how the server answers, and what the run must show and leave
// behind.
struct TFailureCase
{
    const char* Name;
    // Scripts the server; an empty script means no server at all.
    std::function<void(TScriptedServer&)> Script;
    int ExitCode;
    // Lines expected in the dialog output, and lines that must not be there.
    QStringList Shown;
    QStringList NotShown;
    // Whether exactly one DELETE (the logout) reaches the server; false expects none.
    bool Logout;
    // Whether the main window appears; such a case does not end by itself and is ended with
    // SIGTERM.
    bool WindowShows;
    // Text the error page written for the viewer holds, when one is shown.
    QByteArray Page = {};
};

TEST(Startup, FailuresEndAsTheRulesSay)
{
    // "log id not a number" expects a normal start with no dialog and exit 0 after SIGTERM, and no
    // DELETE, since none is scripted for it. "200 without settings" expects exit 217 and a logout
    // of log id 77.
    const TFailureCase cases[] = {
        {"no server", nullptr, 1, {"qtx4400 dialog: beep", "qtx4400 dialog: error page"}, {"qtx4400 dialog: message"}, false, false},
        {"401 with an HTML page",
         [](TScriptedServer& s) {
             s.Script("POST", "/api/setting/initialize", TScriptedAnswer::Html(401, "<html>no entry</html>"));
         },
         1, {"qtx4400 dialog: beep", "qtx4400 dialog: error page"}, {"qtx4400 dialog: message"}, false, false,
         "<html>no entry</html>"},
        {"JSON refusal",
         [](TScriptedServer& s) {
             s.Script("POST", "/api/setting/initialize",
                      TScriptedAnswer::Json(401, R"({"errorDetails":{"errorField":"tantocd","errorMessage":"unknown operator"}})"));
         },
         1, {"qtx4400 dialog: message error: unknown operator"}, {"qtx4400 dialog: error page", "qtx4400 dialog: beep"}, false, false},
        {"200 without settings",
         [](TScriptedServer& s) {
             s.Script("POST", "/api/setting/initialize", TScriptedAnswer::Json(200, LoginAnswer("77", false)));
             s.Script("DELETE", "/api/setting/initialize/77", TScriptedAnswer::Json(200, "{}"));
         },
         217, {"qtx4400 dialog: system message error:", "settings"}, {"qtx4400 dialog: error page"}, true, false},
        {"log id not a number",
         [](TScriptedServer& s) {
             s.Script("POST", "/api/setting/initialize", TScriptedAnswer::Json(200, LoginAnswer("\"abc\"", true)));
         },
         0, {}, {"qtx4400 dialog:"}, false, true},
    };
    for (const TFailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Stays null in the no-server case, which skips the DELETE count at the end.
        std::unique_ptr<TScriptedServer> server;
        QString baseUrl;
        if (c.Script) {
            server = std::make_unique<TScriptedServer>();
            // The service status check always succeeds, so each case's script decides only the
            // login's fate.
            server->Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, kServiceStatus));
            c.Script(*server);
            baseUrl = server->BaseUrl();
        } else {
            // A port on which nothing listens any more.
            baseUrl = TScriptedServer().BaseUrl();
        }
        // In the no-server case, setup.ini is rewritten below with a 2 s start limit so that the
        // repeated attempts end quickly.
        TAppFolder folder(baseUrl);
        // Nothing listening is asked again while the start's time lasts:
        // a short one, so the case ends as it would once that time is over.
        if (!c.Script)
            folder.WriteFile(QStringLiteral("setup.ini"), "[Setting]\r\nHELVIN_URL=" + baseUrl.toUtf8() +
                                                              "\r\nHELVIN_CA_FILE=" + TestCaFile().toUtf8() +
                                                              "\r\nHELVIN_START_LIMIT_SEC=2\r\n");
        TProgramRun run(folder.Path(), {QStringLiteral("000001")});
        // Only a case whose window shows needs to be terminated; every other case must exit by
        // itself within Finish's 20 s.
        if (c.WindowShows) {
            EXPECT_TRUE(run.WaitForOutput("qtx4400: main window shown")) << run.Stderr().toStdString();
            run.Terminate();
        }
        EXPECT_EQ(run.Finish(), c.ExitCode) << run.Stderr().toStdString();
        const QString output = run.Stderr();
        for (const QString& text : c.Shown)
            EXPECT_TRUE(output.contains(text)) << text.toStdString() << "\n" << output.toStdString();
        for (const QString& text : c.NotShown)
            EXPECT_FALSE(output.contains(text)) << text.toStdString() << "\n" << output.toStdString();
        // The window line must appear exactly when the case expects it, in both directions.
        EXPECT_EQ(output.contains("qtx4400: main window shown"), c.WindowShows) << output.toStdString();
        // Only the 401-with-HTML case sets Page; its HTML must appear in the error page file
        // written under ERRHTML.
        if (!c.Page.isEmpty()) {
            EXPECT_TRUE(folder.ReadFile(QStringLiteral("ERRHTML/qtx4400.html")).contains(c.Page)) << output.toStdString();
        }
        if (server) {
            int deletes = 0;
            for (const TRecordedRequest& r : server->Requests())
                if (r.Method == "DELETE")
                    ++deletes;
            EXPECT_EQ(deletes, c.Logout ? 1 : 0);
        }
    }
}

// A body that is not JSON in a 200 answer at start-up (a web server that is
// not the application server): one clear message, exit 1.
TEST(Startup, AnswersThatAreNotJsonEndWithOneClearMessage)
{
    // StatusIsJson false makes the service status answer HTML, so the login is never posted (Posts
    // 0); the other two cases get as far as one POST.
    const struct
    {
        const char* Name;
        bool StatusIsJson;
        const char* Expected;
        int Posts;
    } cases[] = {
        {"service status", false, "did not answer the service status with JSON (it sent text/html", 0},
        {"login", true, "did not answer the login with JSON (it sent text/html", 1},
        // JSON, but nested deeper than any answer: said so, not "not JSON".
        {"deep login", true, "answered the login with JSON that is nested too deep or too wide to be read: arrays "
                             "and objects nest deeper than 64 levels", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server;
        server.Script("GET", "/api/servicestatus",
                      c.StatusIsJson ? TScriptedAnswer::Json(200, kServiceStatus)
                                     : TScriptedAnswer::Html(200, "<html>portal</html>"));
        const bool deep = std::string_view(c.Name) == "deep login";
        // 100 nested arrays go past the 64-level limit that the expected message names, so the
        // answer is JSON yet still refused.
        server.Script("POST", "/api/setting/initialize",
                      deep ? TScriptedAnswer::Json(200, "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}")
                           : TScriptedAnswer::Html(200, "<html>portal</html>"));
        TAppFolder folder(server.BaseUrl());
        TProgramRun run(folder.Path(), {QStringLiteral("000001")});
        EXPECT_EQ(run.Finish(), 1) << run.Stderr().toStdString();
        const QString output = run.Stderr();
        // Exactly one dialog line: the failure is reported once, not once per layer that saw it.
        EXPECT_EQ(output.count(QStringLiteral("qtx4400 dialog:")), 1) << output.toStdString();
        if (deep) {
            EXPECT_FALSE(output.contains(QStringLiteral("did not answer"))) << output.toStdString();
        }
        EXPECT_TRUE(output.contains(c.Expected)) << output.toStdString();
        int posts = 0;
        for (const TRecordedRequest& r : server.Requests())
            if (r.Method == "POST")
                ++posts;
        EXPECT_EQ(posts, c.Posts);
    }
}

// A server that accepts and then falls silent: the start-up ends by itself
// (the stall time-out, shortened here by the test switch) with exit 1, and a
// SIGTERM during the silent login ends the program within seconds.
TEST(Startup, ASilentServerNeitherHoldsTheProgramNorItsEnd)
{
    {
        // Both answers are held back for 60 s; StallMs 700 shortens the stall time-out, so the
        // status check alone ends the start, well under 10 s.
        TScriptedServer server;
        server.Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, kServiceStatus).WithDelay(60000));
        server.Script("POST", "/api/setting/initialize", TScriptedAnswer::Json(200, "{}").WithDelay(60000));
        TAppFolder folder(server.BaseUrl());
        QElapsedTimer timer;
        timer.start();
        TProgramRun run(folder.Path(), {QStringLiteral("000001")}, 0, 700);
        EXPECT_EQ(run.Finish(15000), 1) << run.Stderr().toStdString();
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_TRUE(run.Stderr().contains(QStringLiteral("qtx4400 dialog:"))) << run.Stderr().toStdString();
        EXPECT_FALSE(run.Stderr().contains(QStringLiteral("main window shown")));
        // A start-up check that ran out of time is not sent again.
        int checks = 0;
        for (const TRecordedRequest& r : server.Requests())
            if (r.Method == "GET")
                ++checks;
        // The timed-out status check must not be retried.
        EXPECT_EQ(checks, 1);
    }
    {
        // With the usual stall time the start's own deadline (a setting)
        // ends the wait.
        TScriptedServer server;
        // Again both answers are held back for 60 s, but here the 3 s start limit from setup.ini
        // is what ends the wait.
        server.Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, kServiceStatus).WithDelay(60000));
        server.Script("POST", "/api/setting/initialize", TScriptedAnswer::Json(200, "{}").WithDelay(60000));
        TAppFolder folder(server.BaseUrl());
        folder.WriteFile(QStringLiteral("setup.ini"), "[Setting]\r\nHELVIN_URL=" + server.BaseUrl().toUtf8() +
                                                          "\r\nHELVIN_CA_FILE=" + TestCaFile().toUtf8() +
                                                          "\r\nHELVIN_START_LIMIT_SEC=3\r\n");
        QElapsedTimer timer;
        timer.start();
        TProgramRun run(folder.Path(), {QStringLiteral("000001")});
        EXPECT_EQ(run.Finish(20000), 1) << run.Stderr().toStdString();
        // Well below the 60 s stall time (the program's own start counts too).
        EXPECT_LT(timer.elapsed(), 15000);
        // A lower bound as well: the start limit must have run out, not cut the wait short. For
        // 3000 ms the bound is 3000 minus the early slack.
        EXPECT_GE(timer.elapsed(), 3000 - EarlySlackMs(3000));
        EXPECT_FALSE(run.Stderr().contains(QStringLiteral("main window shown")));
        // Only the status check was recorded; the login was never sent.
        EXPECT_EQ(server.Requests().size(), 1) << "the login is not sent once the deadline has passed";
    }
    {
        TScriptedServer server;
        server.Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, kServiceStatus));
        // Here the status answers at once and only the login hangs, so the SIGTERM below lands
        // during the login.
        server.Script("POST", "/api/setting/initialize", TScriptedAnswer::Json(200, "{}").WithDelay(60000));
        TAppFolder folder(server.BaseUrl());
        TProgramRun run(folder.Path(), {QStringLiteral("000001")});
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const TRecordedRequest& r : server.Requests())
                    if (r.Method == "POST")
                        return true;
                return false;
            },
            10000));
        // A short pause so the program is inside its wait for the login answer when SIGTERM
        // arrives.
        QThread::msleep(300);
        QElapsedTimer timer;
        timer.start();
        run.Terminate();
        // Ending during the login gives exit 1, not the 0 of a close from the main window.
        EXPECT_EQ(run.Finish(15000), 1) << run.Stderr().toStdString();
        // The 5 s exit budget, with slack for a busy machine.
        EXPECT_LT(timer.elapsed(), 5000 + BusySlackMs(5000));
    }
}

} // namespace
