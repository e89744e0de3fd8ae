// The plan editor's background save against the stand-in server: the
// session locks and reads an order, then saves it while the server's
// progress stream for the order moves the reported position.

#include <QThreadPool>
#include <QUrl>

#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_standin_env.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "save_data_support.h"
#include "support/timing.h"

namespace {

// Tests run the module's save against a local server with a database of orders: each test logs in,
// locks and reads an order as the import does, saves it, and checks the answer, the reports and
// ReadID against the order's id. Three suites start the server differently: with no pause, with a
// 350 ms pause after each published step, and with every progress stream refused. Fault rules
// posted to the server's test path make one order's save return a status or wait. The server's
// request log lets tests count the POSTs and the stream GETs a save made.
const QString kOrder = QStringLiteral("S2026-001");

// One server per suite; SlowSave's server pauses after each step it
// publishes, so a save of the order takes seconds.
class SaveDataStandInTest : public TPlanStandInTest
{
protected:
    // The server runs with a fixed clock, logs requests and accepts fault rules; a pause is only
    // passed when positive, and More is added last.
    static void StartServer(int PublishDelayMs, const QStringList& More = {})
    {
        TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"));
        options.LogRequests = true;
        options.ExtraArgs = QStringList{QStringLiteral("--faults")} + More;
        if (PublishDelayMs > 0)
            options.ExtraArgs << QStringLiteral("--progress-delay-ms") << QString::number(PublishDelayMs);
        Server = std::make_unique<TStandInServer>(options);
    }
    static void SetUpTestSuite() { StartServer(0); }

    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        // A fatal failure in the base setup (no server) stops here, so no login is tried.
        if (HasFatalFailure())
            return;
        LogID = LoginThroughModule();
        ASSERT_GT(LogID, 0);
        Env->Module().DataModuleCreate({}, 219);
        ASSERT_NE(Env->Module().Keikaku(), nullptr);
        Plan = std::make_unique<TKeikaku>();
    }
    void TearDown() override
    {
        // The order is unlocked while DM still exists, before the base teardown; UnlockData runs
        // whether or not the test locked an order.
        if (Plan && DM)
            Plan->UnlockData();
        Plan.reset();
        TPlanStandInTest::TearDown();
    }

    // The import's order: clear, number, lock, read, edit mode.
    void LockAndRead(const QString& SeizoNo)
    {
        // Id is the order's database id, which a successful save must copy into the module's
        // ReadID.
        Id = OrderId(SeizoNo);
        ASSERT_GT(Id, 0) << SeizoNo.toStdString();
        Plan->Clear();
        Plan->SeizoNo = SeizoNo;
        // A lock refused with a status other than 200 ends the test before anything is read.
        ASSERT_EQ(Plan->LockData(Id).StatusCode, 200);
        std::unique_ptr<plat::Json> root;
        const THVResponseRec r = Plan->RequestAPI(Id, root);
        ASSERT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
        // The plan's parts and steps are filled from the read's JSON, so Positions() reflects what
        // the server holds.
        Plan->ReadProcesses(SeizoNo, *root);
        Plan->SetEditMode(emEdit);
    }

    void AddFault(const plat::Json& Rule)
    {
        // A separate client, so the module's own client and its settings are untouched.
        plat::THttpClient http;
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        ASSERT_EQ(http.Post(Server->BaseURL + QStringLiteral("/api/test/faults"), QByteArray::fromStdString(Rule.dump()))
                      .StatusCode,
                  200);
    }

    int ErrorPages() { return static_cast<int>(Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::ErrorPage).size()); }

    // The (part, step) numbers of the order's steps, and (0, 0).
    std::set<std::pair<int, int>> Positions() const
    {
        // (0, 0) is allowed because a report may give the position before any step.
        std::set<std::pair<int, int>> positions{{0, 0}};
        for (int b = 1; b <= Plan->BuhinCount(); ++b)
            for (int k = 1; k <= Plan->GetBuhin(b)->KouteiCount(); ++k)
                positions.insert({Plan->GetBuhin(b)->No(), k});
        return positions;
    }

    int LogID = 0;
    // Set by LockAndRead for the order last read.
    int Id = 0;
};

class SlowSaveDataStandInTest : public SaveDataStandInTest
{
protected:
    // The 350 ms pause after each published step makes a save of the order take seconds, so its
    // stream has time to report.
    static void SetUpTestSuite() { StartServer(350); }
};

// A server that refuses every progress stream (503 with Retry-After).
class RefusedStreamSaveDataStandInTest : public SaveDataStandInTest
{
protected:
    // "--progress-streams 0" lets no stream through, so every progress GET is refused.
    static void SetUpTestSuite() { StartServer(0, {QStringLiteral("--progress-streams"), QStringLiteral("0")}); }
};

TEST_F(SlowSaveDataStandInTest, ReportsFollowTheServersProgressAndEndWithTheAnswer)
{
    // Three rounds check that a save can follow another on the same module.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // Each round saves the order as read again, like the editor after a save.
        Plan->UnlockData();
        LockAndRead(kOrder);
        // Zeroed so the check below shows ReadID came from this save's answer.
        Env->Module().Keikaku()->ReadID = 0;
        TSaveRun run;
        RunSave(Env->Module(), nullptr, Plan.get(), run);
        ASSERT_EQ(run.Answers.size(), 1u);
        const THVResponseRec& answer = run.Answers[0];
        EXPECT_EQ(answer.StatusCode, 200) << answer.ResultText.toStdString();
        EXPECT_FALSE(answer.RaiseException);
        EXPECT_TRUE(run.InOrder());
        EXPECT_GE(run.Count(prgRead), 1) << "a save of seconds reports its progress";
        EXPECT_EQ(Env->Module().Keikaku()->ReadID, Id);
        const auto positions = Positions();
        bool moved = false;
        for (const TSaveReport& r : run.Reports) {
            EXPECT_EQ(r.Order, Plan.get());
            // Initialize is the only type exempt from the main-thread check.
            if (r.Type == prgInitialize)
                continue;
            EXPECT_TRUE(r.OnMainThread);
            if (r.Type == prgRead) {
                EXPECT_TRUE(positions.count({r.X, r.Y})) << r.X << "," << r.Y;
                // A part number above 0 shows events from the stream, not just the starting (0,
                // 0), reached the reports.
                moved = moved || r.X > 0;
            }
        }
        EXPECT_TRUE(moved) << "the stream's events reach the reports";
        EXPECT_EQ(ErrorPages(), 0);
    }
}

TEST_F(SlowSaveDataStandInTest, ASecondSaveWhileOneRunsIsRefusedAndSendsNothing)
{
    LockAndRead(kOrder);
    TSaveRun run;
    StartSave(Env->Module(), nullptr, Plan.get(), run);
    // Counted after the first save has started; the count below must be one higher, so the refused
    // call adds no POST.
    const int posts = Server->CountRequests(QStringLiteral("POST /api/processeditor"));
    // A second SaveData while one runs throws at once rather than queueing.
    EXPECT_THROW(Env->Module().SaveData(nullptr, Plan.get(), QStringLiteral("SYUSEI"), [](const THVResponseRec&) {}),
                 Exception);
    ASSERT_TRUE(WaitForAnswer(Env->Module(), run));
    EXPECT_EQ(run.Answers.size(), 1u);
    EXPECT_EQ(Server->CountRequests(QStringLiteral("POST /api/processeditor")), posts + 1);
}

TEST_F(SlowSaveDataStandInTest, AOneThreadPoolStillCompletesTheSave)
{
    LockAndRead(kOrder);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    // With one thread the save and its stream reader cannot run side by side there; the save must
    // still end with read reports.
    pool->setMaxThreadCount(1);
    TSaveRun run;
    RunSave(Env->Module(), nullptr, Plan.get(), run);
    // The pool is restored before the asserts so a failed assert cannot leave it at one thread.
    pool->setMaxThreadCount(before);
    ASSERT_EQ(run.Answers.size(), 1u);
    EXPECT_EQ(run.Answers[0].StatusCode, 200);
    EXPECT_TRUE(run.InOrder());
    EXPECT_GE(run.Count(prgRead), 1);
}

TEST_F(SaveDataStandInTest, AQuickSaveReportsNoProgressBetween)
{
    LockAndRead(QStringLiteral("SZ0003"));
    TSaveRun run;
    RunSave(Env->Module(), nullptr, Plan.get(), run);
    ASSERT_EQ(run.Answers.size(), 1u);
    EXPECT_EQ(run.Answers[0].StatusCode, 200);
    // Only a save under 0.9 s must report no read position; a slower run may see a report arrive.
    if (run.Seconds < 0.9) {
        EXPECT_EQ(run.Count(prgRead), 0);
    }
    EXPECT_TRUE(run.InOrder());
}

TEST_F(SaveDataStandInTest, RefusalsShowAPageExceptForALockedOrderAndAGoneServerIsStatus0)
{
    LockAndRead(QStringLiteral("SZ0003"));
    struct Case
    {
        int Status;
        int Pages;
    } cases[] = {{423, 0}, {400, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        Env->Dialogs().Clear();
        AddFault({{"op", "save"}, {"seizono", "SZ0003"}, {"action", "status"}, {"status", c.Status}});
        Env->Module().Keikaku()->ReadID = 5;
        TSaveRun run;
        RunSave(Env->Module(), nullptr, Plan.get(), run);
        ASSERT_EQ(run.Answers.size(), 1u);
        EXPECT_EQ(run.Answers[0].StatusCode, c.Status);
        EXPECT_TRUE(run.Answers[0].RaiseException);
        EXPECT_TRUE(run.InOrder());
        EXPECT_EQ(ErrorPages(), c.Pages);
        EXPECT_EQ(Env->Module().Keikaku()->ReadID, 5);
    }

    // Nobody listens at the address any more.
    Env->Dialogs().Clear();
    // Port 1 on the loopback address, where nothing listens; the URL is restored before the
    // asserts so a failure cannot leave the rest of the suite pointed there.
    DM->SetRestURL(QStringLiteral("https://127.0.0.1:1"));
    TSaveRun run;
    RunSave(Env->Module(), nullptr, Plan.get(), run);
    DM->SetRestURL(Server->BaseURL);
    ASSERT_EQ(run.Answers.size(), 1u);
    EXPECT_EQ(run.Answers[0].StatusCode, 0);
    EXPECT_TRUE(run.Answers[0].RaiseException);
    EXPECT_TRUE(run.InOrder());
    EXPECT_EQ(ErrorPages(), 1);
}

TEST_F(SaveDataStandInTest, StreamPathsOfUnusualOrderNumbers)
{
    // The slash becomes a hyphen and the space is dropped; ".." is fully percent-encoded while
    // "A." stays; non-ASCII text is percent-encoded as UTF-8.
    EXPECT_EQ(TdamLQPDM::ProgressPath(QStringLiteral("AB/12 3")), QStringLiteral("/api/processeditor/progress/AB-123"));
    EXPECT_EQ(TdamLQPDM::ProgressPath(QStringLiteral("..")), QStringLiteral("/api/processeditor/progress/%2E%2E"));
    EXPECT_EQ(TdamLQPDM::ProgressPath(QStringLiteral("A.")), QStringLiteral("/api/processeditor/progress/A."));
    EXPECT_EQ(TdamLQPDM::ProgressPath(QStringLiteral("受注/1")),
              QStringLiteral("/api/processeditor/progress/%E5%8F%97%E6%B3%A8-1"));

    // Each number as an order of the site: the save's stream is the one the
    // server publishes the save under, so the reader hears its end.
    int id = 900;
    // Each number gets a new order row with ids from 901 upward, so it is locked, read and saved
    // like a real order.
    for (const QString& number : {QStringLiteral("AB/12 3"), QStringLiteral("受注/1"), QStringLiteral("..")}) {
        SCOPED_TRACE(number.toStdString());
        ++id;
        ASSERT_TRUE(Server->RunSql(QStringLiteral("INSERT INTO SEIZOMST (ID, SEIZONO, BUSUU, BULASTNO) VALUES (%1, '%2', 0, 0);"
                                                  "INSERT INTO SEIZOOPT (SEIZONO, KANRYOFLG) VALUES ('%2', 0)")
                                       .arg(id)
                                       .arg(number)));
        LockAndRead(number);
        // The stream is connected before the server starts to store.
        AddFault({{"op", "save"}, {"seizono", number.toStdString()}, {"action", "delay"}, {"delayMs", 1500}});
        TSaveRun run;
        RunSave(Env->Module(), nullptr, Plan.get(), run);
        ASSERT_EQ(run.Answers.size(), 1u);
        EXPECT_EQ(run.Answers[0].StatusCode, 200) << run.Answers[0].ResultText.toStdString();
        EXPECT_EQ(Env->Module().Keikaku()->ReadID, id);
        Plan->UnlockData();
        // The path the module derives is the one that must appear in the log as a GET answered
        // with 200.
        const QString path = TdamLQPDM::ProgressPath(number);
        // The log may hold the path as sent or decoded.
        const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
        bool served = false;
        for (const QString& line : Server->Requests())
            served = served || ((line.startsWith(QStringLiteral("GET ") + path + u' ')
                                 || line.startsWith(QStringLiteral("GET ") + decoded + u' '))
                                && line.endsWith(QLatin1String(" 200")));
        EXPECT_TRUE(served) << path.toStdString() << "\n" << Server->Requests().join(u'\n').toStdString();
    }
}

// The server refuses the save's stream for load and stores the save for
// longer than the stall time: the refused stream is asked again after its
// Retry-After, each refusal shows the server is there, and the save gets
// its answer instead of being cut for silence.
TEST_F(RefusedStreamSaveDataStandInTest, ASaveWhoseStreamIsRefusedOutlivesTheStallTime)
{
    LockAndRead(kOrder);
    // The stall time is changed on the module's own client and put back right after the save,
    // before any assert can stop the test.
    plat::THttpClient& http = Env->Module().IdHTTP;
    const int stallBefore = http.StallTimeout();
    http.SetStallTimeout(5000);
    // The server holds the save 9 s, longer than the 5 s stall time.
    AddFault({{"op", "save"}, {"seizono", kOrder.toStdString()}, {"action", "delay"}, {"delayMs", 9000}});
    const int streamsBefore = Server->CountRequests(QStringLiteral("GET /api/processeditor/progress"));
    TSaveRun run;
    // 60000 is passed to RunSave, well above the 9 s the save is held.
    RunSave(Env->Module(), nullptr, Plan.get(), run, 60000);
    http.SetStallTimeout(stallBefore);
    ASSERT_EQ(run.Answers.size(), 1u);
    EXPECT_EQ(run.Answers[0].StatusCode, 200) << run.Answers[0].ResultText.toStdString();
    EXPECT_FALSE(run.Answers[0].RaiseException);
    EXPECT_TRUE(run.InOrder());
    EXPECT_EQ(Env->Module().Keikaku()->ReadID, Id);
    // The answer came only after the held 9 s, less EarlySlackMs(9000), so the refused stream did
    // not end the save early.
    EXPECT_GE(run.Seconds, (9000 - EarlySlackMs(9000)) / 1000.0);
    EXPECT_EQ(ErrorPages(), 0);
    // Refused every time, and asked again meanwhile.
    int refused = 0;
    // Counts stream GETs answered 503; at least two show the refused stream was asked again.
    for (const QString& line : Server->Requests())
        refused += line.startsWith(QStringLiteral("GET /api/processeditor/progress/")) && line.endsWith(QLatin1String(" 503"));
    EXPECT_GE(refused, 2) << Server->Requests().join(u'\n').toStdString();
    // Every stream GET made during the save was refused, so none reached the stream.
    EXPECT_EQ(Server->CountRequests(QStringLiteral("GET /api/processeditor/progress")) - streamsBefore, refused);
}

} // namespace
