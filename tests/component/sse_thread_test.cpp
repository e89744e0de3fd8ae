#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "component/hv_request_test_env.h"
#include "component/sse_thread.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/raw_session.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"
#include "support/test_helpers.h"
#include "support/test_session.h"
#include "support/timing.h"

namespace {

const QString kPath = QStringLiteral("/api/processeditor/progress/SZ0001");

// A reader whose work event keeps every message.
struct TReader
{
    TReader()
        : Reader(false, QString(), [this](TSSEThread* sender) {
              std::lock_guard lock(Mutex);
              Messages << sender->Msg();
          })
    {
        Reader.ReconnectPauseMs = 100;
    }
    QStringList Received()
    {
        std::lock_guard lock(Mutex);
        return Messages;
    }
    std::mutex Mutex;
    QStringList Messages;
    TSSEThread Reader;
};

class SseThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSession.UseBearer(FServer.BaseUrl(), QStringLiteral("secret-token"));
        FClient.SetCaFile(TScriptedServer::CaFile());
    }
    TRequestTestEnv FEnv;
    TScriptedServer FServer;
    TTestSession FSession;
    plat::THttpClient FClient;
};

} // namespace

TEST_F(SseThreadTest, SplitAndMergedPiecesGiveOneWorkEventPerEvent)
{
    FServer.Script("GET", kPath,
                   TScriptedAnswer::Stream(200, "text/event-stream",
                                           {{"data: {\"buno\":1,", 0},
                                            {"\"koteino\":2,\"status\":1}\n", 50},
                                            {"\ndata: {\"buno\":2}\n\ndata: {\"buno\":3}\r\n\r\n", 50},
                                            {": keep-alive\n\n", 50},
                                            {"data: {\"name\":\"\xc3\xa4\"}\n\n", 50}},
                                           true));
    TReader r;
    r.Reader.Execute(&FClient, kPath);
    ASSERT_TRUE(ProcessEventsUntil([&] { return r.Received().size() >= 4; }, 5000));
    r.Reader.Finish();
    ASSERT_TRUE(ProcessEventsUntil([&] { return r.Reader.Ended(); }, 2000));
    EXPECT_EQ(r.Received(), QStringList({"data: {\"buno\":1,\"koteino\":2,\"status\":1}", "data: {\"buno\":2}",
                                         "data: {\"buno\":3}", QString::fromUtf8("data: {\"name\":\"\xc3\xa4\"}")}));
    EXPECT_EQ(FServer.RequestCount(), 1);
    const TRecordedRequest get = FServer.LastRequest();
    EXPECT_EQ(get.Header("Accept"), "text/event-stream");
    EXPECT_EQ(get.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(get.Header("Authorization"), "Bearer secret-token");
    // Its handlers are off the client again.
    EXPECT_FALSE(static_cast<bool>(FClient.OnReceive));
    EXPECT_FALSE(static_cast<bool>(FClient.OnProgress));
    EXPECT_TRUE(FClient.CollectBody);
}

TEST_F(SseThreadTest, RefusalsEndTheReaderAfterOneGet)
{
    struct Case
    {
        int status;
        bool window;
    };
    for (const Case c : {Case{403, true}, Case{500, false}, Case{401, false}}) {
        FServer.Reset();
        FEnv.Dialogs().Clear();
        FServer.Script("GET", kPath, TScriptedAnswer::Text(c.status, "refused " + std::to_string(c.status)));
        TReader r;
        r.Reader.Execute(&FClient, kPath);
        ASSERT_TRUE(ProcessEventsUntil([&] { return r.Reader.Ended(); }, 3000)) << c.status;
        ProcessEventsUntil([] { return false; }, 100);
        EXPECT_EQ(FServer.RequestCount(), 1) << c.status;
        EXPECT_EQ(r.Reader.LastStatus(), c.status);
        EXPECT_EQ(r.Reader.ErrorText(), QStringLiteral("refused %1").arg(c.status));
        const auto windows = FEnv.Dialogs().CallsOf(plat::RecordingDialogs::Kind::TextWindow);
        ASSERT_EQ(windows.size(), c.window ? 1u : 0u) << c.status;
        if (c.window) {
            EXPECT_EQ(windows[0].Text, "refused 403");
            EXPECT_TRUE(windows[0].OnMainThread);
        }
        EXPECT_TRUE(r.Received().isEmpty());
    }
}

TEST_F(SseThreadTest, NotFoundReconnectsWithAPauseAndGivesUpAfterTenFailures)
{
    FServer.Script("GET", kPath, TScriptedAnswer::Text(404, "not yet"));
    FServer.Script("GET", kPath, TScriptedAnswer::Stream(200, "text/event-stream", {{"data: {\"buno\":5}\n\n", 0}}, true));
    TReader r;
    QElapsedTimer timer;
    timer.start();
    r.Reader.Execute(&FClient, kPath);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !r.Received().isEmpty(); }, 5000));
    EXPECT_GE(timer.elapsed(), 100 - EarlySlackMs(100)); // the pause before the second GET
    EXPECT_EQ(FServer.RequestCount(), 2);
    r.Reader.Finish();
    ASSERT_TRUE(ProcessEventsUntil([&] { return r.Reader.Ended(); }, 2000));

    FServer.Reset();
    FServer.Script("GET", kPath, TScriptedAnswer::Text(404, "never"));
    TReader r2;
    r2.Reader.ReconnectPauseMs = 1;
    r2.Reader.MaxReconnectPauseMs = 4;
    r2.Reader.Execute(&FClient, kPath);
    ASSERT_TRUE(ProcessEventsUntil([&] { return r2.Reader.Ended(); }, 5000));
    EXPECT_EQ(FServer.RequestCount(), 10);
    EXPECT_EQ(r2.Reader.LastStatus(), 404);
}

// A refusal for load (429 or 503 with Retry-After) is no failure: the
// stream is asked again after Retry-After, within the pause's bounds, for as
// long as it takes, and the server counts as heard meanwhile; a 503 without
// Retry-After is a failure like any other.
TEST_F(SseThreadTest, ARefusalForLoadIsAskedAgainAfterItsRetryAfter)
{
    const auto stream = TScriptedAnswer::Stream(200, "text/event-stream", {{"data: {\"buno\":5}\n\n", 0}}, true);
    // More refusals than the failures that end a reader, then the stream;
    // Retry-After 0 waits the least pause (100 ms here).
    for (int i = 0; i < 12; ++i)
        FServer.Script("GET", kPath, TScriptedAnswer::Json(i % 2 ? 429 : 503, "{}").WithHeader("Retry-After", "0"));
    FServer.Script("GET", kPath, stream);
    TReader r;
    r.Reader.Execute(&FClient, kPath);
    ASSERT_TRUE(ProcessEventsUntil([&] { return FServer.RequestCount() >= 2; }, 5000));
    EXPECT_TRUE(r.Reader.HeardWithin(5000));
    EXPECT_FALSE(r.Reader.ReceivedWithin(5000));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !r.Received().isEmpty(); }, 10000));
    EXPECT_EQ(FServer.RequestCount(), 13);
    EXPECT_TRUE(r.Reader.ReceivedWithin(5000));
    r.Reader.Finish();
    ASSERT_TRUE(ProcessEventsUntil([&] { return r.Reader.Ended(); }, 2000));
    EXPECT_FALSE(r.Reader.HeardWithin(5000));  // an ended reader hears nothing

    struct Case
    {
        const char* RetryAfter;
        int MaxPauseMs;
        int AtLeastMs, PauseMs;  // the second GET's time: not before, and the pause it ends by
    } cases[] = {
        {"1", 10000, 1000, 1000},  // as the server says
        {"30", 300, 0, 300},       // at most the greatest pause
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.RetryAfter);
        FServer.Reset();
        FServer.Script("GET", kPath, TScriptedAnswer::Json(503, "{}").WithHeader("Retry-After", c.RetryAfter));
        FServer.Script("GET", kPath, stream);
        TReader timed;
        timed.Reader.MaxReconnectPauseMs = c.MaxPauseMs;
        QElapsedTimer timer;
        timer.start();
        timed.Reader.Execute(&FClient, kPath);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !timed.Received().isEmpty(); }, 10000));
        EXPECT_GE(timer.elapsed(), c.AtLeastMs - EarlySlackMs(c.AtLeastMs));
        EXPECT_LT(timer.elapsed(), c.PauseMs + BusySlackMs(c.PauseMs));
        timed.Reader.Finish();
        ASSERT_TRUE(ProcessEventsUntil([&] { return timed.Reader.Ended(); }, 2000));
    }

    FServer.Reset();
    FServer.Script("GET", kPath, TScriptedAnswer::Json(503, "{}"));
    TReader failing;
    failing.Reader.ReconnectPauseMs = 1;
    failing.Reader.MaxReconnectPauseMs = 4;
    failing.Reader.Execute(&FClient, kPath);
    ASSERT_TRUE(ProcessEventsUntil([&] { return failing.Reader.Ended(); }, 5000));
    EXPECT_EQ(FServer.RequestCount(), 10);
}

// Once a reader has ended (Ended, or its destructor returned) its task no
// longer touches it, so its owner may free it at once: the task's last steps
// are held up for a while, and neither Ended nor the destructor may return
// before they are done.
TEST_F(SseThreadTest, AnEndedReaderIsNoLongerTouchedByItsTask)
{
    FServer.Script("GET", kPath, TScriptedAnswer::Text(401, "no session")); // ends the reader after one GET
    std::atomic<int> ends{0};
    std::atomic<bool> inLastSteps{false};
    struct THook
    {
        THook(std::atomic<int>& Ends, std::atomic<bool>& InLastSteps)
        {
            TSSEThread::SetMomentHookForTests([&Ends, &InLastSteps](TSSEThread::TMoment Moment) {
                if (Moment != TSSEThread::TMoment::Ending)
                    return;
                InLastSteps = true;
                ++Ends;
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                InLastSteps = false;
            });
        }
        ~THook() { TSSEThread::SetMomentHookForTests(nullptr); }
    } hook(ends, inLastSteps);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "the destructor" : "Ended");
        const int before = ends;
        auto reader = std::make_unique<TSSEThread>(false, QString(), [](TSSEThread*) {});
        reader->Execute(&FClient, kPath);
        ASSERT_TRUE(ProcessEventsUntil([&] { return ends > before; }, 30000));
        if (destroy)
            reader.reset();
        else
            EXPECT_TRUE(reader->Ended());
        EXPECT_FALSE(inLastSteps) << "the task still uses the reader";
        reader.reset();
        // (Only where the task outlives its reader: not on after it.)
        ASSERT_TRUE(ProcessEventsUntil([&] { return !inLastSteps; }, 5000));
    }
}

// Finish during a pause between two attempts ends the reader at once, also
// when it comes just as the pause has looked for it and is about to wait
// (held there a while): the pause (a minute) is never waited out.
TEST_F(SseThreadTest, FinishJustAsAPauseBeginsEndsTheReaderAtOnce)
{
    FServer.Script("GET", kPath, TScriptedAnswer::Text(404, "not yet")); // a failure: the reader pauses
    std::atomic<bool> pausing{false};
    struct THook
    {
        explicit THook(std::atomic<bool>& Pausing)
        {
            TSSEThread::SetMomentHookForTests([&Pausing](TSSEThread::TMoment Moment) {
                if (Moment == TSSEThread::TMoment::PauseLooked && !Pausing.exchange(true))
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
            });
        }
        ~THook() { TSSEThread::SetMomentHookForTests(nullptr); }
    } hook(pausing);
    TReader r;
    r.Reader.ReconnectPauseMs = 60000;
    r.Reader.MaxReconnectPauseMs = 60000;
    r.Reader.Execute(&FClient, kPath);
    ASSERT_TRUE(ProcessEventsUntil([&] { return pausing.load(); }, 30000));
    r.Reader.Finish();
    EXPECT_TRUE(ProcessEventsUntil([&] { return r.Reader.Ended(); }, 30000)) << "the pause missed Finish";
    EXPECT_EQ(FServer.RequestCount(), 1);
}

TEST_F(SseThreadTest, FinishOnASilentStreamEndsWithinASecond)
{
    FServer.Script("GET", kPath, TScriptedAnswer::Stream(200, "text/event-stream", {}, true));
    auto r = std::make_unique<TReader>();
    r->Reader.Execute(&FClient, kPath);
    ProcessEventsUntil([&] { return FServer.RequestCount() > 0; }, 2000);
    ProcessEventsUntil([] { return false; }, 200);
    QElapsedTimer timer;
    timer.start();
    r->Reader.Finish();
    ASSERT_TRUE(ProcessEventsUntil([&] { return r->Reader.Ended(); }, 10000));
    EXPECT_LT(timer.elapsed(), 1000 + BusySlackMs(1000));
    // The destructor of a running reader finishes and waits too.
    auto again = std::make_unique<TReader>();
    again->Reader.Execute(&FClient, kPath);
    ProcessEventsUntil([&] { return FServer.RequestCount() > 1; }, 2000);
    timer.restart();
    again.reset();
    EXPECT_LT(timer.elapsed(), 1000 + BusySlackMs(1000));
}

TEST(SseThreadStandIn, FollowsTheProgressStreamToItsEndWithOneGet)
{
    TRequestTestEnv env;
    TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"));
    options.LogRequests = true;
    options.ExtraArgs = QStringList{"--progress-idle-ms", "2500"};
    TStandInServer server(options);
    ASSERT_TRUE(server.Running());
    TTestSession session;
    ASSERT_TRUE(server.Login(session));
    plat::THttpClient client;
    client.SetCaFile(TScriptedServer::CaFile());
    // Only the session that holds an order's lock follows its save: the
    // token's newest session locks the order.
    TRawSession holder;
    ASSERT_TRUE(holder.Open(server));
    const plat::THttpResponse found = holder.Http.Post(
        server.BaseURL + QStringLiteral("/api/client/sql/sqltool/open"),
        "[{\"key\":\"SQLDATA\",\"value1\":\"" +
            QByteArray("SELECT ID FROM SEIZOMST WHERE SEIZONO = 'SZ0001'").toBase64() + "\",\"value2\":null}]");
    ASSERT_EQ(found.StatusCode, 200) << found.Body.toStdString();
    ASSERT_EQ(holder.Lock(server, plat::JsonParse(found.Body)["data"][0]["id"].get<int>()), 200);

    // The raw stream: keep-alives, then the final event.
    QByteArray raw;
    plat::THttpClient rawClient;
    rawClient.SetCaFile(TScriptedServer::CaFile());
    rawClient.SetHeader("Authorization", "Bearer " + server.Token);
    rawClient.CollectBody = false;
    rawClient.OnReceive = [&](plat::THttpClient*, const QByteArray& chunk) {
        raw += chunk;
        return true;
    };
    const plat::THttpResponse answer = rawClient.Get(server.BaseURL + QStringLiteral("/api/processeditor/progress/SZ0001"));
    EXPECT_EQ(answer.StatusCode, 200);
    EXPECT_EQ(answer.MediaType, "text/event-stream");
    EXPECT_TRUE(answer.Body.isEmpty());
    EXPECT_TRUE(raw.contains(": keep-alive\n\n")) << raw.toStdString();
    EXPECT_TRUE(raw.endsWith("data: {\"buno\":0,\"koteino\":0,\"status\":4}\n\n")) << raw.toStdString();

    // The reader ends itself on status 4, as the save does.
    QStringList messages;
    TSSEThread reader(false, QString(), [&](TSSEThread* sender) {
        messages << sender->Msg();
        const plat::Json event = plat::JsonParse(sender->Msg().mid(6));
        if (event["status"].get<int>() == 4)
            sender->Finish();
    });
    reader.Execute(&client, QStringLiteral("/api/processeditor/progress/SZ0001"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return reader.Ended(); }, 10000));
    EXPECT_EQ(messages, QStringList({"data: {\"buno\":0,\"koteino\":0,\"status\":4}"}));
    ProcessEventsUntil([&] { return server.CountRequests("GET /api/processeditor/progress") >= 2; }, 2000);
    EXPECT_EQ(server.CountRequests("GET /api/processeditor/progress"), 2); // the raw GET and the reader's one

    // Without a session the reader ends after one GET.
    session.FSessionID = QStringLiteral("not-a-token");
    TSSEThread refused(false, QString(), [](TSSEThread*) {});
    refused.Execute(&client, QStringLiteral("/api/processeditor/progress/SZ0001"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return refused.Ended(); }, 5000));
    EXPECT_EQ(refused.LastStatus(), 401);
    ProcessEventsUntil([&] { return server.CountRequests("GET /api/processeditor/progress") >= 3; }, 2000);
    EXPECT_EQ(server.CountRequests("GET /api/processeditor/progress"), 3);
}
