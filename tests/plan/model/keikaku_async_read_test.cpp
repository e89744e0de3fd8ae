// The background order read against scripted answers: every way a read ends
// calls back once on the main thread, after its progress and error-page
// events, without a JSON task after a failure and with the release of a lock
// it took; the order-number rules; one read at a time; a module destroyed
// during a read.

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/threads.h"
#include "support/scripted_server.h"

namespace {

using plat::Json;

// The smallest order answer the readers take whole.
std::string Document(bool WithPartName = true)
{
    // Builds a minimal order answer from a key list. Each line that is not blank or a "#" comment
    // reads "object key type". int and float give 0, text gives "", array gives [], and anything
    // else gives null. Lines with fewer than three fields are skipped. One product F-1, one part
    // (buno 1, buseqno 1) and one step (kmseqno 101) are then filled in. Leaving out the part name
    // removes "bunm", which the reader must report.
    Json part = Json::object();
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/appserver/data/order_read_keys.txt"));
    // EXPECT rather than ASSERT, since the function returns a value. An unreadable file leaves
    // every object empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    Json objects = Json::object();
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() < 3)
            continue;
        // operator[] creates the object the first time a name is seen.
        Json& o = objects[f[0].toStdString()];
        const std::string key = f[1].toStdString();
        if (f[2] == QStringLiteral("int") || f[2] == QStringLiteral("float"))
            o[key] = 0;
        else if (f[2] == QStringLiteral("text"))
            o[key] = "";
        else if (f[2] == QStringLiteral("array"))
            o[key] = Json::array();
        else
            o[key] = nullptr;
    }
    Json product = objects["product"];
    product["seizono"] = "F-1";
    Json p = objects["parts"];
    p["buno"] = 1;
    p["buseqno"] = 1;
    if (!WithPartName)
        p.erase("bunm");
    Json step = objects["processes"];
    step["buno"] = 1;
    step["koteino"] = 1;
    step["kmseqno"] = 101;
    Json root = Json::object();
    root["gaicyukouho"] = Json::array();
    root["product"] = Json::array({product});
    root["parts"] = Json::array({p});
    root["processes"] = Json::array({step});
    root["sub"] = Json::array();
    root["links"] = Json::array();
    root["dnitteidata"] = Json::array();
    root["sagyosengen"] = Json::array();
    return plat::JsonDump(root);
}

// Shapes an SQL answer: one {"id": n} row per id, plus metadata for a number column named id. An
// empty list means that no order matches the number.
std::string IdAnswer(std::initializer_list<int> Ids)
{
    Json data = Json::array();
    for (int id : Ids)
        data.push_back({{"id", id}});
    return Json{{"data", data}, {"metadata", Json::array({{{"name", "id"}, {"type", "number"}}})}}.dump();
}

// What one read reported, in order.
struct TReadLog
{
    QStringList Events; // "progress:<stage>", "after", "callback:<status>"
    int Status = -1;
    QString Text;
    int Callbacks = 0;
    bool OnMainThread = false;
};

class KeikakuAsyncReadTest : public ::testing::Test
{
protected:
    // Points HTTP at the scripted server's CA file and restores the earlier file in TearDown. The
    // scripted lock paths end in 7, the same number as the log ID set here.
    void SetUp() override
    {
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(TScriptedServer::CaFile());
        Env = std::make_unique<TPlanTestEnv>();
        DM = std::make_unique<THelvinDM>();
        DM->SetRestURL(Server.BaseUrl());
        DM->SetLogID(7);
        DM->SetSessionID(QStringLiteral("tok"));
        DM->SetTokenType(QStringLiteral("Bearer"));
        Plan = std::make_unique<TKeikaku>();
        // Stage names are looked up by the stage value. Progress, "after" and the callback all
        // append to one list, so their relative order can be checked.
        Env->Module().OnProgress = [this](THVRequestType, TD2ProgressType Type, TKeikaku*, int, int) {
            static const char* names[] = {"initialize", "request", "read", "finalize", "abort"};
            Log.Events << QStringLiteral("progress:") + QString::fromLatin1(names[Type]);
        };
        Plan->OnAfterReadData = [this](TKeikaku*) { Log.Events << QStringLiteral("after"); };
        // Lets the lock release that a failed locked read sends get an answer.
        Server.Script(QStringLiteral("DELETE"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
    }
    void TearDown() override
    {
        // Destroys the plan, then DM, then the environment. Clearing cookies keeps session state
        // from reaching the next test.
        Plan.reset();
        DM.reset();
        Env.reset();
        plat::SetHttpCaFile(FPreviousCa);
        plat::ClearHttpCookies();
    }

    // Starts a read whose callback logs its status and text, counts the call, and notes whether it
    // ran on the main thread.
    void Start(int TagID, const QString& SeizoNo, int SeizoID, bool ExecLock)
    {
        Plan->ReadData(TagID, SeizoNo, SeizoID, ExecLock, [this](int Status, const QString& Text) {
            Log.Events << QStringLiteral("callback:") + QString::number(Status);
            Log.Status = Status;
            Log.Text = Text;
            ++Log.Callbacks;
            Log.OnMainThread = plat::IsMainThread();
        });
    }

    // Lets the main thread run until the read has called back, then a little
    // longer so that a second call would show.
    void WaitForCallback(int TimeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (Log.Callbacks == 0 && t.elapsed() < TimeoutMs) {
            plat::ProcessMessages();
            QThread::msleep(5);
        }
        for (int i = 0; i < 20; ++i) {
            plat::ProcessMessages();
            QThread::msleep(5);
        }
    }

    // Counts requests with the given method and path prefix, starting at FBase.
    int Count(const char* Method, const QString& Path) const
    {
        int n = 0;
        const QList<TRecordedRequest> requests = Server.Requests();
        for (int i = FBase; i < requests.size(); ++i)
            n += requests[i].Method == QString::fromLatin1(Method) && requests[i].Path.startsWith(Path);
        return n;
    }

    TScriptedServer Server;
    QString FPreviousCa;
    std::unique_ptr<TPlanTestEnv> Env;
    std::unique_ptr<THelvinDM> DM;
    std::unique_ptr<TKeikaku> Plan;
    TReadLog Log;
    // Requests before this index belong to earlier cases.
    int FBase = 0;
};

// Each case gives the lock answer, the order answer, and what must follow. That covers status,
// events, error page, lock release, and parts. With "unknown number", SeizoID 0 and an empty SQL
// answer end in 423 before any lock. With "lock then failed read" and "missing key", the lock was
// taken, so a 500 shows the error page and sends one DELETE. With "read without lock", the 423
// lock answer is never asked for.
TEST_F(KeikakuAsyncReadTest, EveryEndingCallsBackOnce)
{
    struct
    {
        const char* Name;
        int SeizoID;
        bool ExecLock;
        TScriptedAnswer Lock;
        TScriptedAnswer Order;
        int Status;
        QStringList Events;
        bool ErrorPage;
        bool Released;
        int Parts;
    } cases[] = {
        {"read with lock", 57, true, TScriptedAnswer::Json(200, "{}"), TScriptedAnswer::Json(200, Document()), 200,
         {"progress:initialize", "progress:read", "progress:finalize", "after", "callback:200"}, false, false, 1},
        {"unknown number", 0, true, TScriptedAnswer::Json(200, "{}"), TScriptedAnswer::Json(200, Document()), 423,
         {"progress:initialize", "progress:abort", "after", "callback:423"}, false, false, 0},
        {"lock refused", 57, true, TScriptedAnswer::Json(423, "{\"message\":\"locked\"}"),
         TScriptedAnswer::Json(200, Document()), 423,
         {"progress:initialize", "progress:abort", "after", "callback:423"}, false, false, 0},
        {"lock forbidden", 57, true, TScriptedAnswer::Json(403, "{}"), TScriptedAnswer::Json(200, Document()), 403,
         {"progress:initialize", "progress:abort", "after", "callback:403"}, false, false, 0},
        {"lock unauthorized", 57, true, TScriptedAnswer::Json(401, "{}"), TScriptedAnswer::Json(200, Document()), 401,
         {"progress:initialize", "progress:abort", "after", "callback:401"}, false, false, 0},
        {"lock then failed read", 57, true, TScriptedAnswer::Json(200, "{}"), TScriptedAnswer::Html(500, "<html>no</html>"),
         500, {"progress:initialize", "after", "callback:500"}, true, true, 0},
        {"missing key", 57, true, TScriptedAnswer::Json(200, "{}"), TScriptedAnswer::Json(200, Document(false)), 500,
         {"progress:initialize", "after", "callback:500"}, true, true, 0},
        {"read without lock", 57, false, TScriptedAnswer::Json(423, "{}"), TScriptedAnswer::Json(200, Document()), 200,
         {"progress:initialize", "progress:read", "progress:finalize", "after", "callback:200"}, false, false, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Reset();
        // Reset is followed by scripting the release answer again.
        Server.Script(QStringLiteral("DELETE"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
        Env->Dialogs().Clear();
        Log = TReadLog();
        Server.Script(QStringLiteral("POST"), QStringLiteral("/api/lock/seizomst/7"), c.Lock);
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"), c.Order);
        Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/"), TScriptedAnswer::Json(200, IdAnswer({})), true);
        Start(0, QStringLiteral("F-1"), c.SeizoID, c.ExecLock);
        // ReadData returns while the read is still running.
        EXPECT_TRUE(Plan->ReadDataRunning());
        WaitForCallback();
        EXPECT_EQ(Log.Callbacks, 1);
        EXPECT_TRUE(Log.OnMainThread);
        EXPECT_EQ(Log.Status, c.Status);
        EXPECT_EQ(Log.Events, c.Events);
        EXPECT_FALSE(Plan->ReadDataRunning());
        EXPECT_EQ(Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::ErrorPage).size(), c.ErrorPage ? 1u : 0u);
        EXPECT_EQ(Count("DELETE", QStringLiteral("/api/lock/")), c.Released ? 1 : 0);
        // A lock is posted only for a locked read with a known SeizoID. The unknown-number case
        // ends before locking.
        EXPECT_EQ(Count("POST", QStringLiteral("/api/lock/")), c.ExecLock && c.SeizoID ? 1 : 0);
        // The order is fetched only when the read succeeds or ends on the error page.
        EXPECT_EQ(Count("GET", QStringLiteral("/api/processeditor/")), c.Status == 200 || c.ErrorPage ? 1 : 0);
        EXPECT_EQ(Plan->BuhinCount(), c.Parts);
        EXPECT_EQ(Plan->ReadID, c.Status == 200 ? 57 : 0);
        // Only a successful locked read leaves the lock held and ReadID set to 57.
        EXPECT_EQ(Plan->LockHeld(), c.Status == 200 && c.ExecLock);
        if (c.Status == 500 && QString(c.Name) == QStringLiteral("missing key")) {
            EXPECT_TRUE(Log.Text.contains(QStringLiteral("bunm"))) << Log.Text.toStdString();
        }
        // Releasing the lock lets the next case start without one.
        if (Plan->LockHeld())
            Plan->UnlockData();
    }
}

// The SQL answer gives id 57 for every number. With a nonzero TagID, a number longer than six
// characters that contains "-" gets OriginNo cut before the "-": "A-12345" becomes "A". A number
// without "-", or a read with TagID 0, keeps the whole number. OriginNo is set before the read
// ends.
TEST_F(KeikakuAsyncReadTest, NumberLookupAndCopyNumbers)
{
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/"), TScriptedAnswer::Json(200, IdAnswer({57})), true);
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"), TScriptedAnswer::Json(200, Document()));
    struct
    {
        int TagID;
        const char* SeizoNo;
        const char* OriginNo;
    } cases[] = {
        {3, "ABCD-12345", "ABCD"},
        {0, "ABCD-12345", "ABCD-12345"},
        {3, "ABCDE12345", "ABCDE12345"},
        {3, "-12345", "-12345"}, // not longer than six characters
        {3, "A-12345", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SeizoNo);
        Log = TReadLog();
        // A tagged read never locks.
        Start(c.TagID, QString::fromLatin1(c.SeizoNo), 0, true);
        EXPECT_EQ(Plan->OriginNo, QString::fromLatin1(c.OriginNo));
        WaitForCallback();
        EXPECT_EQ(Log.Status, 200);
        EXPECT_EQ(Plan->ReadID, 57);
    }
    // That case has TagID 0 and ExecLock true, so it locks once the lookup finds 57.
    EXPECT_EQ(Count("POST", QStringLiteral("/api/lock/")), 1); // only the untagged read
    Plan->UnlockData();
}

// The order answer is held back for 300 ms so the first read is still running when the second
// Start throws EReadDataRunning. The first read still calls back once, with 200.
TEST_F(KeikakuAsyncReadTest, ASecondReadWhileOneRunsRaises)
{
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"),
                  TScriptedAnswer::Json(200, Document()).WithDelay(300));
    Start(0, QStringLiteral("F-1"), 57, false);
    EXPECT_THROW(Start(0, QStringLiteral("F-1"), 57, false), EReadDataRunning);
    WaitForCallback();
    EXPECT_EQ(Log.Callbacks, 1);
    EXPECT_EQ(Log.Status, 200);
    // Once ended, the plan reads again.
    Log = TReadLog();
    Start(0, QStringLiteral("F-1"), 57, false);
    WaitForCallback();
    EXPECT_EQ(Log.Callbacks, 1);
}

// The order answer is held back for 20 s. The loop waits until the server has logged the GET, so
// the read is in flight when the module is destroyed.
TEST_F(KeikakuAsyncReadTest, DestroyingTheModuleDuringAReadDoesNotHang)
{
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"),
                  TScriptedAnswer::Json(200, Document()).WithDelay(20000));
    Start(0, QStringLiteral("F-1"), 57, true);
    QElapsedTimer t;
    t.start();
    while (Count("GET", QStringLiteral("/api/processeditor/")) == 0 && t.elapsed() < 5000)
        QThread::msleep(5);
    t.restart();
    // Destruction must return within 5 s. By then the callback has run once with status 0, without
    // any message pumping, and the lock was released with one DELETE.
    Env.reset();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(Log.Callbacks, 1);
    EXPECT_EQ(Log.Status, 0);
    EXPECT_EQ(Log.Events.last(), QStringLiteral("callback:0"));
    // The lock the read took went with it.
    EXPECT_EQ(Count("DELETE", QStringLiteral("/api/lock/")), 1);
    EXPECT_FALSE(Plan->ReadDataRunning());
}

} // namespace
