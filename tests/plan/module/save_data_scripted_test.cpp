// The plan editor's background save against a scripted server: answers
// that are no save result, streams that fall silent or speak without a
// blank after "data:", a server that says nothing at all, a save slowed past
// the stall time while its stream is alive, and a module freed mid-save.

#include <chrono>

#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "plan/lqp_test_env.h"
#include "plan/plan_scripted_env.h"
#include "save_data_support.h"
#include "support/timing.h"

namespace {

// Tests run TdamLQPDM's background save against a scripted server that answers the POST to the
// save path and serves server-sent events on a GET to the order's progress path. Each test scripts
// both answers, runs a save through the shared helpers into a TSaveRun, then checks the single
// answer, the order of the reports, the module's ReadID and position, and the error pages the
// recording dialogs saw. ReadID starts at 77 in every test, so any other value after a save shows
// the answer's id was taken. The time bounds show that the stall time, the ceiling and freeing the
// module end a save promptly.
const char* const kSavePath = "/api/processeditor";
// The stream path ends in T-1, the SeizoNo given to Plan in SetUp; with another SeizoNo the save's
// stream would not match this script.
const char* const kStreamPath = "/api/processeditor/progress/T-1";

// Builds one event in the usual form, a blank after "data:" and an empty line to end it; the test
// for the form without the blank writes its text by hand.
std::string Event(const std::string& Data)
{
    return "data: " + Data + "\n\n";
}

class SaveDataScriptedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module = std::make_unique<TdamLQPDM>(Central.Central());
        Module->DataModuleCreate({}, 219);
        // Marker value: a save that takes no id from its answer leaves 77 in place.
        Module->Keikaku()->ReadID = 77;
        Plan = std::make_unique<TKeikaku>();
        Plan->SeizoNo = QStringLiteral("T-1");
    }
    void TearDown() override
    {
        // Plan is freed before Module, the reverse of the order SetUp made them in.
        Plan.reset();
        Module.reset();
    }

    void ScriptSave(const TScriptedAnswer& Answer)
    {
        // Every save in these tests posts to the same path, so one script per test, or per loop
        // case after a Reset, serves its save.
        Scripted.Server.Script(QStringLiteral("POST"), QString::fromLatin1(kSavePath), Answer);
    }
    void ScriptStream(const QList<QPair<std::string, int>>& Pieces, bool HoldOpen)
    {
        Scripted.Server.Script(QStringLiteral("GET"), QString::fromLatin1(kStreamPath),
                               TScriptedAnswer::Stream(200, "text/event-stream", Pieces, HoldOpen));
    }
    // Counts over the whole test, since these tests never clear the recording dialogs.
    int ErrorPages() { return static_cast<int>(Dialogs->CallsOf(plat::RecordingDialogs::Kind::ErrorPage).size()); }

    // Members are built top to bottom and destroyed in reverse, so the module and plan, freed in
    // TearDown, go before the scripted server and the dialogs.
    TLqpTestEnv Env;
    plat::ScopedRecordingDialogs Dialogs;
    TPlanScriptedEnv Scripted;
    TCentralObjects Central;
    std::unique_ptr<TdamLQPDM> Module;
    std::unique_ptr<TKeikaku> Plan;
};

TEST_F(SaveDataScriptedTest, AnswersWithoutAnIdCallBackOnceAndKeepReadID)
{
    // Four answers without a usable id (plain text, JSON without "id", the id as text, a negative
    // id); each must still call back once with 200 and leave ReadID at 77.
    for (const TScriptedAnswer& answer : {TScriptedAnswer::Text(200, "stored"), TScriptedAnswer::Json(200, "{}"),
                                          TScriptedAnswer::Json(200, R"({"id":"12"})"),
                                          TScriptedAnswer::Json(200, R"({"id":-4})")}) {
        SCOPED_TRACE(answer.Body);
        // The server is reset before each case so one case's script does not answer the next.
        Scripted.Server.Reset();
        ScriptSave(answer);
        // A single event sent at once on a stream that then closes (HoldOpen false).
        ScriptStream({{Event(R"({"buno":0,"koteino":0,"status":4})"), 0}}, false);
        TSaveRun run;
        RunSave(*Module, nullptr, Plan.get(), run);
        ASSERT_EQ(run.Answers.size(), 1u);
        EXPECT_EQ(run.Answers[0].StatusCode, 200);
        EXPECT_TRUE(run.InOrder());
        EXPECT_EQ(Module->Keikaku()->ReadID, 77);
    }
    // After the loop a numeric id is taken: ReadID becomes 31, with no stream scripted and no
    // error page.
    Scripted.Server.Reset();
    ScriptSave(TScriptedAnswer::Json(200, R"({"id":31})"));
    TSaveRun run;
    RunSave(*Module, nullptr, Plan.get(), run);
    EXPECT_EQ(Module->Keikaku()->ReadID, 31);
    EXPECT_EQ(ErrorPages(), 0);
}

TEST_F(SaveDataScriptedTest, EventsMoveThePositionWithOrWithoutABlankAfterData)
{
    // Reports come about once a second: each position is held long enough
    // to be seen. A part of 0 takes no step; texts of numbers count; the
    // event that cannot be read changes nothing.
    ScriptSave(TScriptedAnswer::Json(200, R"({"id":8})").WithDelay(5200));
    // The first event has no blank after "data:" and must still give (2, 3); the second, with a
    // part of 0, gives (0, 0); the "x" event is skipped; the texts "3" and "12" give (3, 12).
    ScriptStream({{"data:{\"buno\":2,\"koteino\":3,\"status\":1}\n\n", 0},
                  {Event(R"({"buno":0,"koteino":5,"status":1})"), 1300},
                  {Event(R"({"buno":"x","koteino":1})"), 50},
                  {Event(R"({"buno":"3","koteino":"12","status":4})"), 1300}},
                 true);
    TSaveRun run;
    RunSave(*Module, nullptr, Plan.get(), run);
    ASSERT_EQ(run.Answers.size(), 1u);
    EXPECT_TRUE(run.InOrder());
    // Repeated reports of a position held for a while count once, so the list holds only each
    // change.
    std::vector<std::pair<int, int>> seen;
    for (const TSaveReport& r : run.Reports)
        if (r.Type == prgRead && (seen.empty() || seen.back() != std::make_pair(r.X, r.Y)))
            seen.push_back({r.X, r.Y});
    const std::vector<std::pair<int, int>> expected = {{2, 3}, {0, 0}, {3, 12}};
    EXPECT_EQ(seen, expected);
    // After the answer the module's position is still the last event's, and ReadID takes the
    // answer's id 8.
    EXPECT_EQ(Module->ProgressPos().X, 3);
    EXPECT_EQ(Module->ProgressPos().Y, 12);
    EXPECT_EQ(Module->Keikaku()->ReadID, 8);
}

TEST_F(SaveDataScriptedTest, SilentStreamsDoNotHoldTheSave)
{
    struct Case
    {
        const char* Name;
        QList<QPair<std::string, int>> Pieces;
    } cases[] = {
        {"silent from the start", {}},
        {"silent after its end", {{Event(R"({"buno":1,"koteino":1,"status":4})"), 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Scripted.Server.Reset();
        // The answer is held 1.5 s while the stream stays open: with nothing sent at all in the
        // first case, and nothing after its last event in the second.
        ScriptSave(TScriptedAnswer::Json(200, R"({"id":9})").WithDelay(1500));
        ScriptStream(c.Pieces, true);
        TSaveRun run;
        RunSave(*Module, nullptr, Plan.get(), run);
        ASSERT_EQ(run.Answers.size(), 1u);
        EXPECT_EQ(run.Answers[0].StatusCode, 200);
        // Ending well under 4 s shows that the save ends on its own answer and does not wait for
        // an open, quiet stream to close.
        EXPECT_LT(run.Seconds, 4.0);
        EXPECT_TRUE(run.InOrder());
    }
}

TEST_F(SaveDataScriptedTest, ASaveSlowerThanTheStallTimeLivesWhileItsStreamSpeaks)
{
    // An 800 ms stall time, well below the 2.5 s answer delay.
    Module->IdHTTP.SetStallTimeout(800);
    QList<QPair<std::string, int>> pieces;
    // Twelve events 250 ms apart span 3 s, outlast the 2.5 s delay, and leave no gap near 800 ms,
    // so the live stream must keep the save from being cut.
    for (int i = 1; i <= 12; ++i)
        pieces.append({Event("{\"buno\":1,\"koteino\":" + std::to_string(i) + ",\"status\":1}"), 250});
    ScriptSave(TScriptedAnswer::Json(200, R"({"id":41})").WithDelay(2500));
    ScriptStream(pieces, true);
    TSaveRun run;
    RunSave(*Module, nullptr, Plan.get(), run);
    ASSERT_EQ(run.Answers.size(), 1u);
    EXPECT_EQ(run.Answers[0].StatusCode, 200) << run.Answers[0].ResultText.toStdString();
    EXPECT_FALSE(run.Answers[0].RaiseException);
    EXPECT_EQ(Module->Keikaku()->ReadID, 41);
    // After the save the client's stall time and exemption are as before, so the stream's liveness
    // only counted for that save.
    EXPECT_EQ(Module->IdHTTP.StallTimeout(), 800);
    EXPECT_FALSE(static_cast<bool>(Module->IdHTTP.StallExempt));

    // Nothing on either channel: the stall ends the save as a failure.
    Scripted.Server.Reset();
    // With a 6 s delay and a silent stream, nothing is heard within 800 ms; the save fails with
    // status 0 before 4 s, one error page, and ReadID still 41.
    ScriptSave(TScriptedAnswer::Json(200, R"({"id":42})").WithDelay(6000));
    ScriptStream({}, true);
    TSaveRun silent;
    RunSave(*Module, nullptr, Plan.get(), silent);
    ASSERT_EQ(silent.Answers.size(), 1u);
    EXPECT_EQ(silent.Answers[0].StatusCode, 0);
    EXPECT_TRUE(silent.Answers[0].RaiseException);
    EXPECT_LT(silent.Seconds, 4.0);
    EXPECT_EQ(Module->Keikaku()->ReadID, 41);
    EXPECT_EQ(ErrorPages(), 1);
}

// A server that never answers the save while its stream goes on talking:
// the save ends at its ceiling as one whose answer was lost.
TEST_F(SaveDataScriptedTest, ASaveHeldOpenByALiveStreamEndsAtItsCeiling)
{
    Module->IdHTTP.SetStallTimeout(800);
    // The 2 s ceiling falls far below the 9 s answer delay.
    Module->SaveCeilingMs = 2000;
    QList<QPair<std::string, int>> pieces;
    // Forty pieces every 250 ms last 10 s; odd ones are comment lines (": keep-alive") and even
    // ones are events, so the stream never falls silent for 800 ms.
    for (int i = 1; i <= 40; ++i)
        pieces.append({i % 2 ? std::string(": keep-alive\n\n")
                             : Event("{\"buno\":1,\"koteino\":" + std::to_string(i) + ",\"status\":1}"),
                       250});
    ScriptSave(TScriptedAnswer::Json(200, R"({"id":43})").WithDelay(9000));
    ScriptStream(pieces, true);
    TSaveRun run;
    RunSave(*Module, nullptr, Plan.get(), run);
    ASSERT_EQ(run.Answers.size(), 1u);
    EXPECT_EQ(run.Answers[0].StatusCode, 0);
    EXPECT_TRUE(run.Answers[0].RaiseException);
    // The lower bound lets the ceiling end up to EarlySlackMs(2000) early; the upper 5 s shows the
    // 9 s delay was not waited out.
    EXPECT_GE(run.Seconds, (2000 - EarlySlackMs(2000)) / 1000.0);
    EXPECT_LT(run.Seconds, 5.0);
    EXPECT_NE(Module->Keikaku()->ReadID, 43);
    // The client is as it was before the save.
    EXPECT_EQ(Module->IdHTTP.TransferTimeout(), 0);
    EXPECT_FALSE(static_cast<bool>(Module->IdHTTP.StallExempt));
}

TEST_F(SaveDataScriptedTest, ABodyThatCannotBeBuiltEndsTheSaveWithStatus0AndSendsNothing)
{
    // The body builder throws before anything is sent; its message must come back as the answer's
    // ResultText.
    Module->OnCreatePostContents = [](TKeikaku*, TKeikaku*, plat::Json&) {
        throw Exception(QStringLiteral("no body today"));
    };
    // Only the stream is scripted; no POST script is needed because the save must never post.
    ScriptStream({}, true);
    TSaveRun run;
    RunSave(*Module, nullptr, Plan.get(), run);
    ASSERT_EQ(run.Answers.size(), 1u);
    EXPECT_EQ(run.Answers[0].StatusCode, 0);
    EXPECT_TRUE(run.Answers[0].RaiseException);
    EXPECT_EQ(run.Answers[0].ResultText, QStringLiteral("no body today"));
    EXPECT_TRUE(run.InOrder());
    // No read reports and no recorded POST: the failure comes before either transfer starts its
    // work.
    EXPECT_EQ(run.Count(prgRead), 0);
    for (const TRecordedRequest& r : Scripted.Server.Requests())
        EXPECT_NE(r.Method, QStringLiteral("POST"));
}

TEST_F(SaveDataScriptedTest, AHandlerThatRaisesDoesNotStopTheSave)
{
    ScriptSave(TScriptedAnswer::Json(200, R"({"id":3})"));
    std::vector<QString> shown;
    // Exceptions thrown on the main thread go to this handler, which keeps each Exception's
    // message; the previous handler is put back after the wait.
    const auto previous = plat::SetMainThreadExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& ex) {
            shown.push_back(ex.Message());
        }
    });
    int answers = 0;
    // Every progress report throws, with the report type as a number in its message.
    Module->OnProgress = [](THVRequestType, TD2ProgressType Type, TKeikaku*, int, int) {
        throw Exception(QStringLiteral("handler %1").arg(Type));
    };
    // SaveData is called directly here, so the callback counts the answers itself.
    Module->SaveData(nullptr, Plan.get(), QString(), [&](const THVResponseRec&) { ++answers; });
    TSaveRun run;
    WaitForAnswer(*Module, run);
    plat::SetMainThreadExceptionHandler(previous);
    EXPECT_EQ(answers, 1);
    ASSERT_GE(shown.size(), 2u);
    // The first and last messages show that reports went on after the first handler threw, up to
    // type 3.
    EXPECT_EQ(shown.front(), QStringLiteral("handler 0"));
    EXPECT_EQ(shown.back(), QStringLiteral("handler 3"));

    // Without a progress handler the save reports nothing and still ends.
    Module->OnProgress = nullptr;
    Module->SaveData(nullptr, Plan.get(), QString(), [&](const THVResponseRec&) { ++answers; });
    WaitForAnswer(*Module, run);
    EXPECT_EQ(answers, 2);
}

TEST_F(SaveDataScriptedTest, FreeingTheModuleMidSaveCutsBothTransfersAndDropsTheCallback)
{
    // The answer is held 15 s, far past the test, so the save is still running when the module is
    // freed.
    ScriptSave(TScriptedAnswer::Json(200, R"({"id":5})").WithDelay(15000));
    ScriptStream({{Event(R"({"buno":1,"koteino":1,"status":1})"), 0}}, true);
    TSaveRun run;
    StartSave(*Module, nullptr, Plan.get(), run);
    // Events are pumped for 400 ms so the save starts and the stream's first event can arrive
    // before the module goes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    Module.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Freeing must take under 3 s, not wait for the 15 s answer; the callback is never called and
    // no Finalize report is sent.
    EXPECT_LT(seconds, 3.0);
    EXPECT_TRUE(run.Answers.empty());
    ASSERT_FALSE(run.Reports.empty());
    EXPECT_EQ(run.Reports.front().Type, prgInitialize);
    EXPECT_EQ(run.Count(prgFinalize), 0);
}

} // namespace
