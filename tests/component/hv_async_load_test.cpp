/*
 * Tests loading a THVDataSet from a THVQuery in the background, against a scripted HTTP server.
 * Each test scripts answers for the SQL open path and builds a TTable. It then hooks the dataset's
 * callbacks, calls Open, and pumps the event loop with ProcessEventsUntil until a flag is set. The
 * checks cover event order, which thread each step runs on, how a query merge updates rows by key,
 * failure reports, a second Open replacing the first, and stopping a load by close or destruction.
 * The last test checks THVWorkerThread's split between work and completion.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <memory>

#include "component/hv_async_load.h"
#include "component/hv_dataset.h"
#include "component/hv_query.h"
#include "platform/exception.h"
#include "platform/json.h"
#include "platform/threads.h"
#include "support/scripted_server.h"
#include "support/test_helpers.h"
#include "support/test_session.h"

namespace {

// Every load and every merge query posts here. When a path is scripted twice, the tests expect the
// first answer to go to the load and the second to the merge.
const QString kSqlPath = QStringLiteral("/api/sql/sqltool/open");

// An SQL answer with the columns A (number), B (text) and N (number).
std::string Rows(const std::string& rows)
{
    // Callers pass row objects separated by commas, with no brackets. For example,
    // Rows(R"({"a":1})") becomes {"data":[{"a":1}],"metadata":[...]}, with the metadata naming the
    // lower-case columns a, b and n.
    return R"({"data":[)" + rows +
           R"(],"metadata":[{"name":"a","type":"numeric"},{"name":"b","type":"varchar"},{"name":"n","type":"numeric"}]})";
}

// A table with the fields A (integer key), B (text), N (integer), M (amount).
class TTable
{
public:
    // The query selects A, B and N only, so field M has no column and stays empty unless a merge
    // writes it. Async chooses between a background load and a fill that finishes inside
    // Query.Open.
    explicit TTable(bool Async = true)
    {
        for (const char* name : {"A", "B", "N", "M"})
            FFields.Add()->SetFieldName(QString::fromLatin1(name));
        FFields.GetField(0)->SetFieldType(dcftInteger);
        FFields.GetField(2)->SetFieldType(dcftInteger);
        FFields.GetField(3)->SetFieldType(dcftCurrency);
        Table = std::make_unique<THVDataSet>();
        Table->SetFields(&FFields);
        Table->AsyncLoad = Async;
        // The scripted answers list their rows in ascending A, matching this ORDER BY. The merge
        // walk in QueryMergeCases relies on that order.
        Query.SQL().SetText(QStringLiteral("SELECT A, B, N FROM T ORDER BY A"));
        // Binding the source makes opening the table open this query and fill rows from its
        // answer.
        Table->SetSource(&Query);
    }
    // The dataset keeps pointers to FFields and Query, so it is released before either of them.
    ~TTable() { Table.reset(); }

    // Returns the text of each cell of the named field, in Items order.
    QStringList Column(const char* name) const
    {
        QStringList out;
        for (int i = 0; i < Table->Count(); ++i)
            out << HVCellAsString(Table->Items(i)->GetColumns(QString::fromLatin1(name)));
        return out;
    }

    THVFields FFields;
    THVQuery Query;
    std::unique_ptr<THVDataSet> Table;
};

class AsyncLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Points the session at the scripted server with bearer authentication, so every request
        // in the fixture reaches FServer.
        FSession.UseBearer(FServer.BaseUrl(), QStringLiteral("secret-token"));
        FSession.FLogID = 12;
    }
    TScriptedServer FServer;
    TTestSession FSession;
};

} // namespace

// The load gets rows a=1 and a=2, and the merge gets a=2,b=z,n=5. Row a=2 has its B replaced (y
// becomes z) and its N added to (2+5=7), while row a=1 is untouched.
TEST_F(AsyncLoadTest, EventsComeInOrderAndTheMergeRunsOnTheTask)
{
    FServer.Script("POST", kSqlPath, TScriptedAnswer::Json(200, Rows(R"({"a":1,"b":"x","n":1},{"a":2,"b":"y","n":2})")));
    FServer.Script("POST", kSqlPath, TScriptedAnswer::Json(200, Rows(R"({"a":2,"b":"z","n":5})")));
    TTable t;
    QStringList events;
    bool mergeOnMain = true;
    // Open passes this pointer back to OnAfterLoad as its sender. "afterload?" would record a
    // wrong sender or a run off the main thread.
    int sender = 7;
    THVQuery merge;
    merge.SQL().SetText(QStringLiteral("SELECT A, B, N FROM U"));
    t.Table->OnBeforeOpen = [&](void*) { events << "before"; };
    t.Table->OnLoading = [&](const plat::Json&, THVTableRow*, THVLoadingStatus s) {
        events << (s == dlstCrossingTab ? "merged" : "row");
    };
    t.Table->SetOnAfterSourceOpen([&](void*) { events << "sourceopen"; });
    t.Table->OnAfterLoad = [&](void* s) {
        events << (s == &sender && plat::IsMainThread() ? "afterload" : "afterload?");
    };
    t.Table->OnCrossTab = [&](void* table) {
        mergeOnMain = plat::IsMainThread();
        events << "crosstab";
        // Keys on A and updates B and N. Running ExecCrossTab inside OnCrossTab puts the merge
        // query on the same worker as the merge.
        static_cast<THVDataSet*>(table)->ExecCrossTab(merge, {"A"}, {"B", "N"});
    };
    bool done = false;
    t.Table->OnAfterCrossTab = [&](QObject*, const THVResponseRec& r) {
        events << QStringLiteral("aftercrosstab %1").arg(r.StatusCode);
        done = true;
    };
    t.Table->Open(&sender);
    // ProcessEventsUntil returns whether the condition came true before its wait ended.
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    EXPECT_EQ(events, QStringList({"before", "row", "row", "sourceopen", "afterload", "crosstab", "merged",
                                   "aftercrosstab 200"}));
    // OnCrossTab ran on a worker thread, while OnAfterLoad ran on the main thread.
    EXPECT_FALSE(mergeOnMain);
    EXPECT_EQ(t.Table->LoadingStatus(), dlstNotLoading);
    EXPECT_EQ(t.Column("B"), QStringList({"x", "z"}));
    EXPECT_EQ(t.Column("N"), QStringList({"1", "7"}));
    // The merge query is closed again once the merge ends.
    EXPECT_FALSE(merge.Active());
    EXPECT_EQ(FServer.RequestCount(), 2);
}

// Case 1: key 2 matches two merged rows, so N becomes 1+10+20=31 and M becomes 1.5+2.25=3.75. B
// ends as the last text, "t", and key 4 lies past the last table row. Case 2: merged key 1 is
// below row 5 and is skipped, and key 6 gives N 1+2=3. Case 3: (1,b) falls between (1,a) and (1,c)
// and matches neither, while (1,c) gives N 1+5=6.
TEST_F(AsyncLoadTest, QueryMergeCases)
{
    struct Case
    {
        const char* name;
        std::string table;
        std::string merged;
        QStringList keys;
        QStringList b, n, m;
    };
    // Table rows and merged rows as {"a","b","n"}; M is filled from "n" too.
    const Case cases[] = {
        {"keys 1 2 3 with 2 2 4: both 2s add, 4 ends the walk",
         R"({"a":1,"b":"p","n":1},{"a":2,"b":"q","n":1},{"a":3,"b":"r","n":1})",
         R"({"a":2,"b":"s","n":10,"m":"1.5"},{"a":2,"b":"t","n":20,"m":"2.25"},{"a":4,"b":"u","n":1,"m":"9"})",
         {"A"}, {"p", "t", "r"}, {"1", "31", "1"}, {"0", "3.75", "0"}},
        {"a first row below every row is skipped",
         R"({"a":5,"b":"p","n":1},{"a":6,"b":"q","n":1})",
         R"({"a":1,"b":"s","n":10,"m":"0"},{"a":6,"b":"t","n":2,"m":"0"})",
         {"A"}, {"p", "t"}, {"1", "3"}, {"0", "0"}},
        {"whole key tuple: (1,a) (1,c) (2,a) with (1,b) (1,c)",
         R"({"a":1,"b":"a","n":1},{"a":1,"b":"c","n":1},{"a":2,"b":"a","n":1})",
         R"({"a":1,"b":"b","n":10,"m":"0"},{"a":1,"b":"c","n":5,"m":"0"})",
         {"A", "B"}, {"a", "c", "a"}, {"1", "6", "1"}, {"0", "0", "0"}},
    };
    for (const Case& c : cases) {
        // Clears the scripts and the request count, so each case starts with exactly its own two
        // answers.
        FServer.Reset();
        FServer.Script("POST", kSqlPath, TScriptedAnswer::Json(200, Rows(c.table)));
        // The merged answer carries an extra m column, so its metadata is written out here instead
        // of with Rows.
        FServer.Script("POST", kSqlPath,
                       TScriptedAnswer::Json(200, R"({"data":[)" + c.merged +
                                                      R"(],"metadata":[{"name":"a","type":"numeric"},{"name":"b","type":"varchar"},{"name":"n","type":"numeric"},{"name":"m","type":"numeric"}]})"));
        TTable t;
        THVQuery merge;
        merge.SQL().SetText(QStringLiteral("SELECT A, B, N, M FROM U"));
        QStringList updates{"N", "M"};
        // A key field is never updated, so B is added to the updates only when it is not part of
        // the key.
        if (!c.keys.contains("B"))
            updates.prepend("B");
        t.Table->OnCrossTab = [&](void*) { t.Table->ExecCrossTab(merge, c.keys, updates); };
        bool done = false;
        int status = 0;
        t.Table->OnAfterCrossTab = [&](QObject*, const THVResponseRec& r) {
            status = r.StatusCode;
            done = true;
        };
        t.Table->Open(nullptr);
        ASSERT_TRUE(ProcessEventsUntil([&] { return done; })) << c.name;
        EXPECT_EQ(status, 200) << c.name;
        EXPECT_EQ(t.Column("B"), c.b) << c.name;
        EXPECT_EQ(t.Column("N"), c.n) << c.name;
        EXPECT_EQ(t.Column("M"), c.m) << c.name;
    }
}

// The table rows are B = "", "k" and "c". Only c and k have a match in the merged rows, and z has
// none. The table ends up ordered by the key with the blank last, and the callback sees matches in
// that order.
TEST_F(AsyncLoadTest, JsonMergeSortsByTheKeysWithBlanksLast)
{
    FServer.Script("POST", kSqlPath,
                   TScriptedAnswer::Json(200, Rows(R"({"a":2,"b":"","n":0},{"a":1,"b":"k","n":0},{"a":3,"b":"c","n":0})")));
    TTable t(false);
    // With AsyncLoad false, the rows are in the table as soon as Query.Open returns.
    t.Query.Open();
    ASSERT_EQ(t.Table->Count(), 3);
    const plat::Json rows = plat::Json::parse(R"([{"b":"c","n":5},{"b":"k","n":6},{"b":"z","n":7}])");
    QStringList seen;
    t.Table->ExecCrossTab(rows, {"B"}, [&](THVTableRow* row, const plat::Json& e) {
        seen << HVCellAsString(row->GetColumns("B")) + "=" + QString::number(e["n"].get<int>());
    });
    EXPECT_EQ(seen, QStringList({"c=5", "k=6"}));
    EXPECT_EQ(t.Column("B"), QStringList({"c", "k", ""}));
    t.Query.Close();
}

// Runs with and without an OnAfterLoad handler, to show that the single failure report does not
// depend on it.
TEST_F(AsyncLoadTest, AFailedLoadReportsOnceWithTheFailure)
{
    for (const bool withAfterLoad : {true, false}) {
        FServer.Reset();
        FServer.Script("POST", kSqlPath,
                       TScriptedAnswer::Json(400, R"({"errorDetails":{"errorField":"sql","errorMessage":"bad table"}})"));
        TTable t;
        QStringList afterLoad;
        if (withAfterLoad)
            t.Table->OnAfterLoad = [&](void* s) { afterLoad << *static_cast<QStringList*>(s); };
        int crossTab = 0;
        int calls = 0;
        int status = 0;
        t.Table->OnCrossTab = [&](void*) { ++crossTab; };
        t.Table->OnAfterCrossTab = [&](QObject*, const THVResponseRec& r) {
            ++calls;
            status = r.StatusCode;
        };
        t.Table->Open(nullptr);
        ASSERT_TRUE(ProcessEventsUntil([&] { return calls > 0; }));
        // Pumps for another 200 ms, so that a second, late report would be counted.
        ProcessEventsUntil([] { return false; }, 200);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(status, 400);
        // A failed load never reaches the merge.
        EXPECT_EQ(crossTab, 0);
        EXPECT_EQ(afterLoad.size(), withAfterLoad ? 1 : 0);
        if (withAfterLoad) {
            EXPECT_TRUE(afterLoad[0].contains("bad table")) << afterLoad[0].toStdString();
        }
        EXPECT_EQ(t.Table->LoadingStatus(), dlstNotLoading);
        EXPECT_EQ(t.Table->Count(), 0);
    }
}

// Repeated five times, so that a timing race between the two loads is likely to show up in at
// least one run.
TEST_F(AsyncLoadTest, ASecondOpenSupersedesTheFirstOverRepeatedRuns)
{
    for (int run = 0; run < 5; ++run) {
        FServer.Reset();
        // The first load's answer takes long; its request is cancelled.
        FServer.Script("POST", kSqlPath, TScriptedAnswer::Json(200, Rows(R"({"a":1,"b":"old","n":1})")).WithDelay(3000));
        FServer.Script("POST", kSqlPath, TScriptedAnswer::Json(200, Rows(R"({"a":2,"b":"new","n":2})")));
        TTable t;
        int afterLoad = 0;
        int afterCrossTab = 0;
        t.Table->OnAfterLoad = [&](void*) { ++afterLoad; };
        t.Table->OnAfterCrossTab = [&](QObject*, const THVResponseRec&) { ++afterCrossTab; };
        QElapsedTimer timer;
        timer.start();
        t.Table->Open(nullptr);
        // Waits until the first request reaches the server, so the second Open always has a load
        // in flight to replace.
        ProcessEventsUntil([&] { return FServer.RequestCount() > 0; }, 2000);
        t.Table->Open(nullptr);
        ASSERT_TRUE(ProcessEventsUntil([&] { return afterLoad > 0; })) << run;
        // The first answer is delayed 3000 ms. Finishing under 2500 ms shows that the second load
        // did not wait for it.
        EXPECT_LT(timer.elapsed(), 2500) << run;
        ProcessEventsUntil([] { return false; }, 100);
        EXPECT_EQ(afterLoad, 1) << run;
        // No OnCrossTab handler is set, and a successful load then sends no after-cross-tab
        // report.
        EXPECT_EQ(afterCrossTab, 0) << run;
        EXPECT_EQ(t.Column("B"), QStringList({"new"})) << run;
        EXPECT_EQ(t.Table->LoadingStatus(), dlstNotLoading) << run;
    }
}

TEST_F(AsyncLoadTest, DestroyingOrClosingMidLoadStopsTheLoadFirst)
{
    for (int run = 0; run < 5; ++run) {
        FServer.Reset();
        FServer.Script("POST", kSqlPath, TScriptedAnswer::Json(200, Rows(R"({"a":1,"b":"old","n":1})")).WithDelay(3000));
        auto t = std::make_unique<TTable>();
        int events = 0;
        t->Table->OnAfterLoad = [&](void*) { ++events; };
        t->Table->OnAfterCrossTab = [&](QObject*, const THVResponseRec&) { ++events; };
        t->Table->Open(nullptr);
        ProcessEventsUntil([&] { return FServer.RequestCount() > 0; }, 2000);
        QElapsedTimer timer;
        timer.start();
        // Even runs destroy the table while it is loading. Odd runs close it with Close(true)
        // first, which ends the load at once.
        if (run % 2 == 0) {
            t.reset();
        } else {
            t->Table->Close(true);
            EXPECT_EQ(t->Table->LoadingStatus(), dlstNotLoading);
            t.reset();
        }
        // Returning within 2000 ms while the answer takes 3000 ms shows that the stop does not
        // wait for the delayed reply.
        EXPECT_LT(timer.elapsed(), 2000) << run;
        ProcessEventsUntil([] { return false; }, 100);
        EXPECT_EQ(events, 0) << run;
    }
}

TEST_F(AsyncLoadTest, AbortLoadingOnAnIdleTableReturnsAtOnce)
{
    TTable t;
    QElapsedTimer timer;
    timer.start();
    t.Table->AbortLoading();
    // At once: an abort of a running load waits for it up to 3 s, and an
    // idle table's abort that waited so would take at least that long.
    constexpr qint64 kRunningLoadWaitMs = 3000;
    EXPECT_LT(timer.elapsed(), kRunningLoadWaitMs);
}

TEST_F(AsyncLoadTest, ASynchronousLoadMergesToo)
{
    FServer.Script("POST", kSqlPath, TScriptedAnswer::Json(200, Rows(R"({"a":1,"b":"x","n":1})")));
    // A synchronous table runs the merge and its final report inside Query.Open.
    TTable t(false);
    int crossTab = 0;
    QList<int> statuses;
    t.Table->OnCrossTab = [&](void*) { ++crossTab; };
    t.Table->OnAfterCrossTab = [&](QObject*, const THVResponseRec& r) { statuses << r.StatusCode; };
    t.Query.Open();
    EXPECT_EQ(crossTab, 1);
    EXPECT_EQ(statuses, QList<int>({200}));
    EXPECT_EQ(t.Table->LoadingStatus(), dlstNotLoading);
    // Closes the query so the next Open fills the table again and runs the throwing merge.
    t.Query.Close();

    // A merge that fails becomes the assertion failure, and the end of the
    // merge does not run.
    t.Table->OnCrossTab = [&](void*) { throw Exception(QStringLiteral("merge broke")); };
    try {
        t.Query.Open();
        ADD_FAILURE() << "no assertion failure";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().contains("merge broke"));
        EXPECT_TRUE(e.Message().contains("1023"));
    }
    // The throwing merge added no second status.
    EXPECT_EQ(statuses.size(), 1);
}

// Create runs the first callable off the main thread and the second on the main thread, and
// Finished reports the end. When the work throws, the completion is skipped, ErrorMsg keeps the
// message, and the main-thread exception handler receives an EAssertionFailed.
TEST(HVWorkerThread, RunsTheWorkThenTheCompletionAndReportsFailures)
{
    // Atomic because the worker thread writes it while the main thread reads it. completedOnMain
    // is written only on the main thread.
    std::atomic<bool> workOnMain{true};
    bool completedOnMain = false;
    auto t = THVWorkerThread::Create([&] { workOnMain = plat::IsMainThread(); },
                                     [&] { completedOnMain = plat::IsMainThread(); });
    ASSERT_TRUE(ProcessEventsUntil([&] { return t->Finished(); }));
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(completedOnMain);

    std::exception_ptr reported;
    // Captures the reported exception, and keeps the previous handler so it can be restored for
    // later tests.
    const auto previous = plat::SetMainThreadExceptionHandler([&](std::exception_ptr e) { reported = e; });
    bool completed = false;
    auto failing = THVWorkerThread::Create([] { throw Exception(QStringLiteral("boom")); }, [&] { completed = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return failing->Finished() && reported; }));
    plat::SetMainThreadExceptionHandler(previous);
    EXPECT_FALSE(completed);
    EXPECT_EQ(failing->ErrorMsg(), "boom");
    try {
        std::rethrow_exception(reported);
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().contains("4156"));
    } catch (...) {
        ADD_FAILURE() << "not an assertion failure";
    }
}
