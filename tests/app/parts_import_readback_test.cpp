// Saves without an answer, end to end: the order read back decides them,
// within the save's and the read-back's ceilings, and a server gone during a
// save leaves only that save uncertain.

#include "parts_import_fixture.h"

// A save whose answer was lost is read back during the run and judged as
// the settling and the check file judge it, with "Update the same part
// number": the update's values there, stored (OK, sent once); its values
// from before, not stored (both rows in the rest file); anything else, the
// part changed since by someone: left as it is, named in its grid row and
// the logs, and in no file, so that no later import overwrites it.
TEST_F(PartsImportTest, ASaveWithoutAnswerIsJudgedByReadingTheOrderBack)
{
    enum class TOutcome { Stored, NotStored, Changed };
    struct TCase
    {
        const char* Name;
        const char* Rule;
        TOutcome Outcome;
    };
    const TCase cases[] = {
        {"dropped after the work", R"({"op":"save","seizono":"SZ0001","action":"drop-after"})", TOutcome::Stored},
        {"dropped before the work", R"({"op":"save","seizono":"SZ0001","action":"drop-before"})", TOutcome::NotStored},
        {"dropped before the work, the part changed meanwhile",
         R"({"op":"save","seizono":"SZ0001","action":"drop-before"})", TOutcome::Changed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const QStringList rows = {QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-100,シャフト改,5,")};
        WriteCsv(QStringList{kTitle} + rows);
        // A colleague changes the part while the save is on its way.
        std::atomic<bool> changed{false};
        if (c.Outcome == TOutcome::Changed)
            plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
                if (std::strcmp(Method, "POST") == 0 && QUrl(Url).path() == QStringLiteral("/api/processeditor") &&
                    !changed.exchange(true)) {
                    EXPECT_TRUE(Server->RunSql(QStringLiteral(
                        "UPDATE BUHINKOMST SET BUNM = '同僚' WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100';")));
                }
            });
        QString changedSince;
        const TRunView v = Run([&](TFrmQtx4410&) {
            Fault(c.Rule);
            changedSince = gloOrvelLib_GetMessageArgs(gloOrvelLib_CountKey(QStringLiteral("MES_SAVECHANGEDSINCE"), 1),
                                                      {QStringLiteral("SZ0001"), QStringLiteral("3")});
        });
        plat::SetHttpRequestObserver(nullptr);
        EXPECT_EQ(Count("POST /api/processeditor"), 1);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(v.CheckFile.isEmpty());
        const QString ken = v.Text("KEN");
        switch (c.Outcome) {
        case TOutcome::Stored:
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:U"}));
            EXPECT_EQ(v.Message, QStringList({"", ""}));
            EXPECT_TRUE(v.Progress.contains(v.Text("TORIKOMI") + ": 2" + ken)) << v.Progress.toStdString();
            EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
                      QStringList({"A-100|シャフト改|5", "A-110|フランジ|10", "A-900|新規|1"}));
            EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEANSWERLOST"))) << v.ErrLog.toStdString();
            EXPECT_TRUE(v.RestFile.isEmpty()) << v.RestFile.toStdString();
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved);
            break;
        case TOutcome::NotStored:
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:U"}));
            EXPECT_EQ(v.Message, QStringList({v.Text("MES_CANCELLEDUPDATE"), v.Text("MES_CANCELLEDUPDATE")}));
            EXPECT_TRUE(v.Progress.contains(v.Text("SKIP") + ": 2" + ken)) << v.Progress.toStdString();
            EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
            EXPECT_FALSE(v.ErrLog.contains(v.Text("MES_SAVEANSWERLOST")));
            EXPECT_EQ(DataLinesOf(v.RestFile), rows);
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
            break;
        case TOutcome::Changed: {
            ASSERT_TRUE(changed);
            // The new part is not stored and goes to the rest file; the
            // colleague's part is left and named, in no file.
            EXPECT_EQ(v.Results.value(0), QStringLiteral("OK:I"));
            EXPECT_EQ(v.Message.value(0), v.Text("MES_CANCELLEDUPDATE"));
            const QString left = v.Text("MES_CHECKROWCHANGED");
            EXPECT_TRUE(v.Results.value(1).startsWith(QStringLiteral("NG:") + left.left(left.indexOf(u'<'))))
                << v.Results.value(1).toStdString();
            EXPECT_TRUE(v.ErrLog.contains(v.Results.value(1).mid(3, 60))) << v.ErrLog.toStdString();
            EXPECT_TRUE(v.ErrLog.contains(changedSince)) << v.ErrLog.toStdString();
            EXPECT_EQ(Query("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"),
                      QStringList({"同僚|10"}));
            EXPECT_EQ(DataLinesOf(v.RestFile), rows.mid(0, 1));
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
            // The rest file imported adds the new part and leaves the
            // colleague's values.
            QFile::remove(ImportDir + QStringLiteral("/parts.csv"));
            ASSERT_TRUE(QFile::copy(v.RestFile, ImportDir + QStringLiteral("/parts.csv")));
            EXPECT_EQ(Run().Results, QStringList({"OK:I"}));
            EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
                      QStringList({"A-100|同僚|10", "A-110|フランジ|10", "A-900|新規|1"}));
            break;
        }
        }
    }
}

// While the read-back of a save without answer waits for the server, the
// status bar says so with its seconds left counting down, and the
// progress bar runs as busy; both are put back when it is decided.
TEST_F(PartsImportTest, AReadBackWaitingForTheServerIsShownInTheStatusAndProgressBars)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-100,シャフト改,5,")});
    QStringList notes;
    bool busy = false;
    int barMaximum = -1;
    // The texts are looked up before the run: the program's store is gone after it.
    const QString prefix =
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_READBACKWAIT"), {QStringLiteral("SZ0001"), QStringLiteral("#")})
            .section(u'#', 0, 0);
    const QString firstNote =
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_READBACKWAIT"), {QStringLiteral("SZ0001"), QStringLiteral("60")});
    const TRunView v = Run(
        [&](TFrmQtx4410& w) {
            barMaximum = -1;
            Fault(R"([{"op":"save","seizono":"SZ0001","action":"drop-after"},)"
                  R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":2500,"count":2}])");
            auto* poll = new QTimer(&w);
            QObject::connect(poll, &QTimer::timeout, &w, [&w, &notes, &busy, prefix, poll] {
                const QString m = w.stbBase->Message();
                if (m.startsWith(prefix) && !notes.contains(m))
                    notes << m;
                if (m.startsWith(prefix) && w.ProgressBar->minimum() == 0 && w.ProgressBar->maximum() == 0)
                    busy = true;
                if (!w.Running())
                    poll->stop();
            });
            poll->start(20);
        },
        [&](TFrmQtx4410& w, TRunView&) {
            barMaximum = w.ProgressBar->maximum();
            EXPECT_FALSE(w.stbBase->Message().startsWith(prefix)) << "the wait is still shown after the run";
        });
    ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:U"})) << v.ErrLog.toStdString();
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEANSWERLOST"))) << v.ErrLog.toStdString();
    ASSERT_FALSE(notes.isEmpty()) << "the status bar never said that the read-back waits";
    EXPECT_EQ(notes.first(), firstNote);
    // The seconds left go down while the read-back's answer is slow in coming
    // (2.5 s).
    EXPECT_GE(notes.size(), 2) << notes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(busy) << "the progress bar stood still during the wait";
    EXPECT_EQ(barMaximum, 2) << "the progress bar's range was not put back";
}

// A save answered with an error status that is not the server's own
// refusal (a gateway's page) says nothing of its outcome: the order is read
// back and decides, by the values the rows set (an update's too). The
// server's own refusal (its JSON error) is not read back.
TEST_F(PartsImportTest, ASaveAnsweredByAGatewayIsDecidedByReadingTheOrderBack)
{
    struct TCase
    {
        const char* Name;
        const char* Rule;
        bool Stored;
        int ReadBacks;
    };
    const TCase cases[] = {
        {"a gateway's 504 after the save was stored",
         R"({"op":"save","seizono":"SZ0001","action":"gateway-after","status":504})", true, 1},
        {"a gateway's 502 after the save was stored",
         R"({"op":"save","seizono":"SZ0001","action":"gateway-after","status":502})", true, 1},
        {"a gateway's 503 without the save", R"({"op":"save","seizono":"SZ0001","action":"gateway","status":503})",
         false, 1},
        {"the server's own 503", R"({"op":"save","seizono":"SZ0001","action":"status","status":503})", false, 0},
    };
    const QStringList rows = {QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-110,フランジ改,3,"),
                              QStringLiteral("SZ0002,B-900,新規,2,")};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        const TRunView v = Run([&](TFrmQtx4410&) { Fault(c.Rule); });
        ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:U", "OK:I"}));
        EXPECT_EQ(Count(QStringLiteral("GET /api/processeditor/v2/%1 ").arg(OrderId(QStringLiteral("SZ0001")))),
                  1 + c.ReadBacks);
        EXPECT_EQ(Count("POST /api/processeditor"), 2);
        EXPECT_TRUE(v.CheckFile.isEmpty());
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(StoredWithValues(rows[r]), c.Stored ? 1 : 0) << rows[r].toStdString();
        EXPECT_EQ(StoredWithValues(rows[2]), 1);
        if (c.Stored) {
            EXPECT_EQ(v.Message, QStringList({"", "", ""}));
            EXPECT_TRUE(v.RestFile.isEmpty());
            EXPECT_FALSE(QFile::exists(path));
        } else {
            EXPECT_EQ(v.Message[0], v.Text("MES_CANCELLEDUPDATE"));
            QFile rest(v.RestFile);
            ASSERT_TRUE(rest.open(QIODevice::ReadOnly)) << v.ErrLog.toStdString();
            EXPECT_EQ(plat::FromSystemCodePageLossy(rest.readAll()),
                      QStringList({kTitle, rows[0], rows[1]}).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        }
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

namespace {

// An answer's pieces that never end it by themselves: a blank every 100 ms
// for a minute.
QList<QPair<std::string, int>> TrickledBlanks()
{
    QList<QPair<std::string, int>> pieces;
    for (int i = 0; i < 600; ++i)
        pieces.append({std::string(" "), 100});
    return pieces;
}

} // namespace

// A save whose answer is a 200 that trickles a blank now and then never
// ends by itself: the import's save ends at the save ceiling, and the order
// read back decides, as for a lost answer.
TEST_F(PartsImportTest, ATrickledSaveAnswerEndsAtTheSaveCeilingAndTheReadBackDecides)
{
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "the server stored the save" : "the server did not store it");
        StartAfresh();
        DefaultSettings();
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,")});
        constexpr int kCeilingMs = 1500;
        TScriptedServer trickle;
        TScriptedAnswer answer = TScriptedAnswer::Stream(200, "application/json", TrickledBlanks());
        std::atomic<int> forwarded{0};
        std::atomic<long long> arrivedMs{0};
        const QString standIn = Server->BaseURL;
        answer.OnArrival = [&, stored](const TRecordedRequest& Request) {
            arrivedMs = SteadyMs();
            if (stored) {
                plat::THttpClient http;
                http.SetCaFile(TestCaFile());
                for (const auto& [name, value] : Request.Headers) {
                    const QByteArray lower = name.toLower();
                    if (lower != "host" && lower != "content-length" && lower != "connection" &&
                        lower != "accept-encoding" && lower != "transfer-encoding")
                        http.SetHeader(QString::fromLatin1(name), QString::fromLatin1(value));
                }
                forwarded = http.Post(standIn + QStringLiteral("/api/processeditor"), Request.Body).StatusCode;
            }
            // The read-back goes to the stand-in again.
            HelvinDM->SetRestURL(standIn);
        };
        trickle.Script("POST", "/api/processeditor", answer);
        long long endedMs = 0;
        // The save (only it) goes to the trickling server.
        const TRunView v = RunSavingTo(trickle, kCeilingMs, endedMs);
        ASSERT_GT(arrivedMs.load(), 0) << "the save never reached the trickling server";
        if (stored) {
            EXPECT_EQ(forwarded.load(), 200);
        }
        // Ended at the ceiling, not before it, within generous slack.
        EXPECT_GE(endedMs - arrivedMs, kCeilingMs - 200);
        EXPECT_LT(endedMs - arrivedMs, kCeilingMs + 15000) << "the run ended " << endedMs - arrivedMs << " ms after the save";
        ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:I"}));
        const bool saved =
            Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN IN ('A-900', 'A-901')") ==
            QStringList({"2"});
        EXPECT_EQ(saved, stored);
        for (const QString& m : v.Message)
            EXPECT_EQ(m, stored ? QString() : v.Text("MES_CANCELLEDUPDATE"));
        if (stored) {
            EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEANSWERLOST"))) << v.ErrLog.toStdString();
        } else {
            EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
        }
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// After a save without answer, the reading back of the order ends at its
// own ceiling however the server trickles it: the order is released, its
// rows say that the outcome is not known and the error log names them.
TEST_F(PartsImportTest, AReadBackThatTricklesEndsAtItsCeiling)
{
    DefaultSettings();
    const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
    const QStringList rows = {QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,")};
    WriteCsv(QStringList{kTitle} + rows);
    constexpr int kSaveCeilingMs = 1500;
    constexpr int kReadBackCeilingMs = 1500;
    struct TCeiling
    {
        TCeiling() { TFrmQtx4410::ReadBackCeilingMs = kReadBackCeilingMs; }
        ~TCeiling() { TFrmQtx4410::ReadBackCeilingMs = 60 * 1000; }
    } ceiling;
    TScriptedServer trickle;
    const QList<QPair<std::string, int>> pieces = TrickledBlanks();
    const QString standIn = Server->BaseURL;
    std::atomic<long long> saveArrivedMs{0}, readArrivedMs{0};
    TScriptedAnswer save = TScriptedAnswer::Stream(200, "application/json", pieces);
    save.OnArrival = [&](const TRecordedRequest&) { saveArrivedMs = SteadyMs(); };
    TScriptedAnswer read = TScriptedAnswer::Stream(200, "application/json", pieces);
    // The release goes to the stand-in again.
    read.OnArrival = [&](const TRecordedRequest&) {
        readArrivedMs = SteadyMs();
        HelvinDM->SetRestURL(standIn);
    };
    trickle.Script("POST", "/api/processeditor", save);
    trickle.Script("GET", "/api/processeditor/v2/", read, true);
    long long endedMs = 0;
    const TRunView v = RunSavingTo(trickle, kSaveCeilingMs, endedMs);
    ASSERT_GT(saveArrivedMs.load(), 0) << "the save never reached the trickling server";
    ASSERT_GT(readArrivedMs.load(), 0) << "the order was not read back";
    // Ended at the read-back's ceiling, not before it, within generous slack
    // (the trickle itself would last 60 s).
    EXPECT_GE(endedMs - readArrivedMs, kReadBackCeilingMs - 200);
    EXPECT_LT(endedMs - readArrivedMs, kReadBackCeilingMs + 15000)
        << "the run ended " << endedMs - readArrivedMs << " ms after the read-back began";
    RecordProperty("EndAfterReadBackMs", static_cast<int>(endedMs - readArrivedMs));
    ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:I"}));
    // Read back once more at the run's end (from the stand-in, which never
    // got the save): not stored after all, so the rows are in the rest file
    // and no check file is left.
    EXPECT_EQ(v.Message, QStringList({v.Text("MES_CANCELLEDUPDATE"), v.Text("MES_CANCELLEDUPDATE")}));
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEUNKNOWN"))) << v.ErrLog.toStdString();
    EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("was read back at the end of the import: it does not hold")))
        << v.ErrLog.toStdString();
    EXPECT_TRUE(v.CheckFile.isEmpty());
    EXPECT_FALSE(v.RestFile.isEmpty());
    const TErrLogRead log = ReadErrLog(v.ErrLog);
    EXPECT_EQ(log.Named, (std::map<int, QString>{{2, rows[0]}, {3, rows[1]}})) << v.ErrLog.toStdString();
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
}

// The server goes away in the middle of an import, during the first order's
// save: killed while it holds the save (not stored), or gone right after
// storing it, before its answer. It comes back for the read-back, later in
// the run, or only after the run. Whatever it does, only the rows of the
// save in flight are uncertain: the order read back decides them, and only
// when it cannot be read do they go to the check file. Every row that was
// never sent (the later runs of rows, of other orders and of the same one)
// goes to the rest file and none to the check file; the record names one
// save and says what was decided of it; the window's summary counts the rows
// as they ended. The check file and the rest file imported afterwards store
// every row once, with its values.
TEST_F(PartsImportTest, AServerGoneDuringASaveLeavesOnlyThatSaveUncertain)
{
    struct TCase
    {
        const char* Name;
        bool Stored;      // the save was stored before the server went
        int BackAfterMs;  // the server starts again this long after it went (-1: after the run)
        int ReadBackMs;   // the read-back's ceiling
        int AwayMs;       // how long an order's lookup waits for the server
        bool Uncertain;   // the save's rows are left to the check file
        const char* Decided; // the record's entry for the save decided at the run's end ("" none)
    };
    const TCase cases[] = {
        {"killed while it held the save, back for the read-back", false, 800, 60000, 60000, false, ""},
        {"gone after storing the save, back for the read-back", true, 800, 60000, 60000, false, ""},
        {"killed while it held the save, back after the read-back gave up", false, 2500, 1000, 60000, false,
         "notstored"},
        {"gone after storing the save, back after the read-back gave up", true, 2500, 1000, 60000, false, "stored"},
        {"killed while it held the save, not back during the run", false, -1, 1000, 800, true, ""},
        {"gone after storing the save, not back during the run", true, -1, 1000, 800, true, ""},
    };
    const TServerGoneFile file;
    const QStringList& rows = file.Rows;
    const QStringList firstRun = rows.mid(0, file.FirstRun);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        AddEmptyOrder(QStringLiteral("SZ0900"));
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        const int readBack = TFrmQtx4410::ReadBackCeilingMs, away = TFrmQtx4410::ServerAwayMs;
        struct TRestore
        {
            int ReadBack, Away;
            ~TRestore()
            {
                TFrmQtx4410::ReadBackCeilingMs = ReadBack;
                TFrmQtx4410::ServerAwayMs = Away;
            }
        } restore{readBack, away};
        TFrmQtx4410::ReadBackCeilingMs = c.ReadBackMs;
        TFrmQtx4410::ServerAwayMs = c.AwayMs;

        // The server goes: killed 300 ms into the save it holds, or at once
        // when the order is read back after a save it stored and dropped.
        std::atomic<bool> saveSeen{false}, gone{false};
        const auto goNow = [&] {
            Server->Kill();
            gone = true;
            if (c.BackAfterMs >= 0)
                QTimer::singleShot(c.BackAfterMs, qApp, [&] { ASSERT_TRUE(Server->Restart()); });
        };
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            const QString p = QUrl(Url).path();
            if (gone || p.startsWith(QStringLiteral("/api/test/")))
                return;
            if (!saveSeen && QByteArray(Method) == "POST" && p == QStringLiteral("/api/processeditor")) {
                saveSeen = true;
                if (!c.Stored)
                    QMetaObject::invokeMethod(qApp, [&] { QTimer::singleShot(300, qApp, goNow); }, Qt::QueuedConnection);
            } else if (saveSeen && c.Stored && QByteArray(Method) == "GET" &&
                       p.startsWith(QStringLiteral("/api/processeditor/v2/"))) {
                QMetaObject::invokeMethod(qApp, goNow, Qt::BlockingQueuedConnection);
            }
        });
        struct TNoObserver
        {
            ~TNoObserver() { plat::SetHttpRequestObserver(nullptr); }
        } noObserver;
        QByteArray record;
        const TRunView v = Run(
            [&](TFrmQtx4410&) {
                Fault(c.Stored ? R"({"op":"save","seizono":"SZ0001","action":"drop-after"})"
                               : R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":6000})");
            },
            [&](TFrmQtx4410&, TRunView& View) {
                record = KeptRecordIn(QFileInfo(View.ErrLogPath).absolutePath());
                // Back for the program's end (its release and logout).
                if (c.BackAfterMs < 0) {
                    ASSERT_TRUE(Server->Restart());
                }
            });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(gone) << "the server never went";
        ASSERT_TRUE(Server->Running());
        plat::ResetHttpCancelForTest();
        ClearFaults();

        // The save in flight went in or not as a whole; nothing else of its
        // order's later run was sent once its outcome was in doubt.
        std::vector<int> storedFirst;
        int stored = 0;
        for (const QString& row : rows) {
            storedFirst.push_back(StoredWithValues(row));
            stored += storedFirst.back();
        }
        for (int r = 0; r < file.FirstRun; ++r)
            EXPECT_EQ(storedFirst[r], c.Stored ? 1 : 0) << rows[r].toStdString();
        const QStringList check = DataLinesOf(v.CheckFile);
        const QStringList rest = DataLinesOf(v.RestFile);
        EXPECT_EQ(check, c.Uncertain ? firstRun : QStringList()) << v.ErrLog.toStdString();
        QStringList expectRest;
        for (int r = 0; r < rows.size(); ++r)
            if (storedFirst[r] == 0 && !check.contains(rows[r]))
                expectRest << rows[r];
        EXPECT_EQ(rest, expectRest) << v.ErrLog.toStdString();
        if (c.BackAfterMs < 0) {
            // Not back during the run: every later row was never sent.
            EXPECT_EQ(rest, rows.mid(file.FirstRun));
        }
        std::printf("[ figure ] %s: %lld rows, %d in the save in flight: %d stored, %lld in the rest file, %lld in "
                    "the check file\n",
                    c.Name, static_cast<long long>(rows.size()), file.FirstRun, stored,
                    static_cast<long long>(rest.size()), static_cast<long long>(check.size()));

        // The record (kept with the run's files): one save of the first run,
        // each save named with what decides it, and what the run's end
        // decided of it.
        const QString firstLines = QStringLiteral("%1-%2").arg(TServerGoneFile::LineOf(0)).arg(
            TServerGoneFile::LineOf(file.FirstRun - 1));
        if (v.RestFile.isEmpty() && v.CheckFile.isEmpty()) {
            EXPECT_TRUE(record.isEmpty()) << record.toStdString();
        } else {
            EXPECT_EQ(record.count("\nsave\tSZ0001\t"), 1) << record.toStdString();
            EXPECT_TRUE(record.contains("\nsave\tSZ0001\t" + firstLines.toLatin1() + '\n')) << record.toStdString();
            EXPECT_EQ(record.count("\nexpect\t"), record.count("\nsave\t")) << record.toStdString();
            EXPECT_EQ(record.contains("\nunknown\n"), c.Uncertain || *c.Decided)
                << record.toStdString() << v.ErrLogAll.toStdString();
            EXPECT_EQ(record.count("\nnotstored\t"), QByteArray(c.Decided) == "notstored" ? 1 : 0)
                << record.toStdString();
            if (*c.Decided) {
                EXPECT_TRUE(record.contains('\n' + QByteArray(c.Decided) + '\t' + firstLines.toLatin1() + '\n'))
                    << record.toStdString();
            }
        }

        // The summary counts each row as it ended: in, failed, or not
        // stored (its save not stored or not known).
        int in = 0, failed = 0, notStored = 0;
        for (int r = 0; r < rows.size(); ++r) {
            if (!v.Results[r].startsWith(QStringLiteral("OK")))
                ++failed;
            else if (storedFirst[r] == 1 && !check.contains(rows[r]))
                ++in;
            else
                ++notStored;
        }
        const QString ken = v.Text("KEN");
        EXPECT_TRUE(v.Progress.contains(v.Text("TORIKOMI") + QStringLiteral(": %1").arg(in) + ken + QStringLiteral(" / ") +
                                        v.Text("DLG_ERROR") + QStringLiteral(": %1").arg(failed) + ken +
                                        QStringLiteral(" / ") + v.Text("SKIP") + QStringLiteral(": %1").arg(notStored) +
                                        ken))
            << v.Progress.toStdString() << " " << in << "/" << failed << "/" << notStored;
        EXPECT_EQ(QFile::exists(path), !rest.isEmpty() || !check.isEmpty());

        // The check file under its name (its rows stored are passed over),
        // then the rest file in the file's place.
        if (!v.CheckFile.isEmpty()) {
            ASSERT_TRUE(ImportCopyOf(v.CheckFile));
            const TRunView third = Run();
            EXPECT_TRUE(third.RestFile.isEmpty() && third.CheckFile.isEmpty()) << third.ErrLog.toStdString();
            ImportFileNamed(QStringLiteral("parts.csv"));
        }
        if (!v.RestFile.isEmpty()) {
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(v.RestFile, path));
            const TRunView second = Run();
            EXPECT_EQ(second.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), rest.size())
                << second.ErrLog.toStdString();
            EXPECT_TRUE(second.RestFile.isEmpty() && second.CheckFile.isEmpty());
        }
        for (const QString& row : rows)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
        for (const char* order : {"SZ0001", "SZ0002", "SZ0003", "SZ0900"})
            EXPECT_TRUE(Lockable(QString::fromLatin1(order))) << order;
    }
}
