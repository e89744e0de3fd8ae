// The parts import's plain behaviour, end to end: rows added, updated and
// refused order by order, the order's requests, locks and releases, and what
// the server's answers and faults leave of an order.

#include "parts_import_fixture.h"

namespace {

// Sets an environment switch for one scope.
struct TEnvSwitch
{
    const char* Name;
    TEnvSwitch(const char* AName, const QByteArray& Value) : Name(AName) { qputenv(Name, Value); }
    ~TEnvSwitch() { qunsetenv(Name); }
};

} // namespace

TEST_F(PartsImportTest, ImportsUpdatesAndRefusesRowsOrderByOrder)
{
    DefaultSettings();
    AddEmptyOrder(QStringLiteral("SZ0900"));
    const QStringList sz0002 = OrderSnapshot(QStringLiteral("SZ0002"));
    const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
    ASSERT_FALSE(sz0003.isEmpty());
    // Another session edits SZ0002 all through the run.
    TRawSession other;
    ASSERT_TRUE(other.Open(*Server));
    ASSERT_EQ(other.Lock(*Server, OrderId(QStringLiteral("SZ0002"))), 200);

    const QStringList lines = {
        kTitle,
        QStringLiteral("SZ0001,A-100,シャフト改,5,"),
        QStringLiteral("SZ0001,A-900,新規カバー,2,PT01"),
        QStringLiteral("SZ0900,N-1,ベース,1,PT02"),
        QStringLiteral("SZ0900,N-2,組立,1,PT03"),
        QStringLiteral("SZ0002,B-900,追加品,1,PT01"),
        QStringLiteral("SZ0002,B-901,追加品,1,PT01"),
        QStringLiteral("ZZ9999,X-1,不明,1,PT01"),
        QStringLiteral("ZZ9999,X-2,不明,1,PT01"),
        QStringLiteral("SZ0003,C-900,新規,1,PT02"),
        QStringLiteral("SZ0003,C-901,数量不正,abc,PT02"),
    };
    const QString path = WriteCsv(lines);
    const TRunView v = Run();
    const int locks = Count("POST /api/lock/seizomst/") - 1, saves = Count("POST /api/processeditor"),
              releases = Count("DELETE /api/lock/seizomst/");
    other.Release(*Server);

    EXPECT_EQ(v.ExitCode, 0);
    ASSERT_TRUE(v.Ran);
    EXPECT_TRUE(v.CommandsOffWhileRunning);
    EXPECT_TRUE(v.CommandsBack);
    ASSERT_EQ(v.Results.size(), 10);
    const QString notFound = v.Text("MES_NOTFOUND");
    const QString lockItem = v.Text("MES_LOCKITEM");
    const QStringList results = {"OK:U", "OK:I", "OK:I", "OK:I", "LK:" + lockItem, "LK:" + lockItem,
                                 "NG:" + notFound, "NG:" + notFound, "OK:I"};
    for (int i = 0; i < results.size(); ++i)
        EXPECT_EQ(v.Results[i], results[i]) << "row " << i + 1;
    ASSERT_TRUE(v.Results[9].startsWith("NG:")) << v.Results[9].toStdString();
    const QString badQuantity = v.Results[9].mid(3);
    EXPECT_FALSE(badQuantity.isEmpty());

    const QString okNew = "OK " + v.Text("NEW"), okEdit = "OK " + v.Text("SYUSEI");
    const QString lockJudge = "NG " + v.Text("LOCK");
    const QStringList judge = {okEdit, okNew, okNew, okNew, lockJudge, lockJudge, "NG", "NG", okNew, "NG"};
    EXPECT_EQ(v.Judge, judge);
    const QString cancelled = v.Text("MES_CANCELLEDUPDATE");
    const QStringList message = {"", "", "", "", lockItem, lockItem, notFound, notFound, cancelled, badQuantity};
    EXPECT_EQ(v.Message, message);
    const QString ken = v.Text("KEN");
    EXPECT_EQ(v.Progress, "10 / 10 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 4" + ken + " / " +
                              v.Text("DLG_ERROR") + ": 5" + ken + " / " + v.Text("SKIP") + ": 1" + v.Text("KEN1") +
                              ") ");
    EXPECT_TRUE(v.Progress.endsWith(": 1 row) ")) << "one row is singular: " << v.Progress.toStdString();
    // The stand-in's time at the import (its clock starts at 07:08:09).
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2024/05/06 07:[0-5][0-9]:[0-5][0-9]$")).match(v.LastDate).hasMatch())
        << v.LastDate.toStdString();

    // On the server: the updated and the new parts, the new ones with the
    // steps of their pattern, numbered by the server and scheduled.
    EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
              QStringList({"A-100|シャフト改|5", "A-110|フランジ|10", "A-900|新規カバー|2"}));
    EXPECT_EQ(Query("SELECT B.BUBAN, K.KEIKOTEICD FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO "
                    "AND B.BUNO = K.BUNO WHERE K.SEIZONO IN ('SZ0001', 'SZ0900') AND B.BUBAN IN ('A-900', 'N-1', "
                    "'N-2') ORDER BY K.SEIZONO, K.BUNO, K.KOTEISEQNO"),
              QStringList({"A-900|K010", "A-900|K020", "A-900|K040", "A-900|K060", "N-1|K010", "N-1|K030",
                           "N-1|K060", "N-2|K050", "N-2|K060"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO IN ('SZ0001', 'SZ0900') AND (KMSEQNO IS NULL OR "
                    "KMSEQNO < 1 OR SAISOUYMDS IS NULL OR SAICHIYMDE IS NULL)"),
              QStringList({"0"}));
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0002")), sz0002);
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));

    // One lock request per order that got that far, none for the second
    // locked row or the unknown order; two saves; every lock given back.
    EXPECT_EQ(locks, 4);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(releases, 3);

    const QString line = v.Text("FMT_OF_LINE");
    auto at = [&](int n) { return QString(line).replace("%d", QString::number(n)) + ':'; };
    EXPECT_EQ(Masked(v.ErrLog), QStringList({kOwnLine + at(6) + lockItem, lines[5], kOwnLine + at(7) + lockItem,
                                             lines[6], kOwnLine + at(8) + notFound, lines[7],
                                             kOwnLine + at(9) + notFound, lines[8],
                                             kOwnLine + at(10) + v.Text("MES_CANCELLEDUPDATE"), lines[9],
                                             kOwnLine + at(11) + badQuantity, lines[10]}));
    EXPECT_TRUE(QFile::exists(path)) << "a file with failed rows stays";
    EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
    EXPECT_FALSE(v.LockFileHeld);
    EXPECT_EQ(QDir(ImportDir).entryList(QDir::Files), QStringList({"parts.csv"})) << "the lock file is gone";
    TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
    EXPECT_EQ(grid.ReadString("TFrmQtx4410", "LAST_DATE", QString()).left(10), "2024/05/06");
}

// Whatever fails, the order stays as it was, nobody's lock is left and the
// file stays for another try.
TEST_F(PartsImportTest, AFailingOrderIsNeitherSavedNorLeftLocked)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Armed; // with the file open
        const char* Judge;                             // expected start of the first row's result
        const char* Log;                               // expected in the error log
    };
    const TCase cases[] = {
        {"refused save",
         [this] { Fault(R"({"op":"save","seizono":"SZ0001","action":"status","status":500})"); },
         "OK:I", "SZ0001"},
        {"save answer lost",
         [this] { Fault(R"({"op":"save","seizono":"SZ0001","action":"drop-before"})"); },
         "OK:I", "SZ0001"},
        {"failed read",
         [this] { Fault(R"({"op":"read","seizono":"SZ0001","action":"status","status":500})"); },
         "NG:", "SZ0001"},
        {"refused pattern query",
         [this] { ASSERT_TRUE(Server->RunSql("ALTER TABLE KPTNMST RENAME TO KPTNMST_OFF")); },
         "NG:Exception: ", ""},
        {"no step numbers",
         [this] {
             ASSERT_TRUE(Server->RunSql(
                 "CREATE TRIGGER NO_NUMBERS BEFORE UPDATE ON HV_SEQUENCE_BLOCKS BEGIN SELECT RAISE(ABORT, 'no"
                 " numbers'); END; CREATE TRIGGER NO_NEW_NUMBERS BEFORE INSERT ON HV_SEQUENCE_BLOCKS BEGIN SELECT"
                 " RAISE(ABORT, 'no numbers'); END;"));
         },
         "NG:", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-100,シャフト改,5,")});
        const TRunView v = Run([&](TFrmQtx4410&) { c.Armed(); });
        ASSERT_EQ(v.Results.size(), 2);
        EXPECT_TRUE(v.Results[0].startsWith(QString::fromUtf8(c.Judge))) << v.Results[0].toStdString();
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(v.ErrLog.contains(QString::fromUtf8(c.Log))) << v.ErrLog.toStdString();
        // The rows that went in show that their order was not saved.
        for (int i = 0; i < v.Results.size(); ++i) {
            if (v.Results[i].startsWith("OK")) {
                EXPECT_EQ(v.Message[i], v.Text("MES_CANCELLEDUPDATE"));
            }
        }
        EXPECT_TRUE(v.Progress.contains(v.Text("SKIP"))) << v.Progress.toStdString();
        EXPECT_TRUE(v.CommandsBack);
    }
}

// A read of an order cut off in transfer (the whole length announced, half
// of it sent) changes nothing on the server: it goes out once more over a new
// connection and the rows import. Cut twice, the server counts as away: the
// import waits for it and reads the order once more; without time left to
// wait, the order fails with its message and stays as it was. The next order
// imports either way.
TEST_F(PartsImportTest, AnOrderReadCutOffInTransferIsTriedOnceMore)
{
    struct TCase
    {
        const char* Name;
        int Cuts;
        int AwayMs; // how long the import waits for a server away
        bool Stored;
    };
    const TCase cases[] = {{"cut once", 1, 0, true},
                           {"cut twice, waited for", 2, 60000, true},
                           {"cut twice, no wait", 2, 0, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const int away = TFrmQtx4410::ServerAwayMs;
        struct TRestore
        {
            int Ms;
            ~TRestore() { TFrmQtx4410::ServerAwayMs = Ms; }
        } restore{away};
        TFrmQtx4410::ServerAwayMs = c.AwayMs;
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0002,B-900,追加品,1,PT01")});
        const QByteArray rule = R"({"op":"read","seizono":"SZ0001","action":"cut","count":)" +
                                QByteArray::number(c.Cuts) + "}";
        const TRunView v = Run([&](TFrmQtx4410&) { Fault(rule); });
        ASSERT_EQ(v.Results.size(), 2);
        const QStringList stored = Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-900'");
        if (c.Stored) {
            EXPECT_EQ(v.Results[0], "OK:I") << v.Message[0].toStdString();
            EXPECT_EQ(stored, QStringList({"1"}));
        } else {
            EXPECT_TRUE(v.Results[0].startsWith("NG:")) << v.Results[0].toStdString();
            EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
            EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("Order SZ0001 could not be read: "))) << v.ErrLog.toStdString();
        }
        EXPECT_EQ(v.Results[1], "OK:I") << v.Message[1].toStdString();
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// An order read that fails without a lost connection is sent once: an
// answer over the client's size limit (the same answer would come again)
// and a time-out (it has waited long already) are neither sent again nor
// waited for as a server away. The order's rows fail with the cause, the
// order stays as it was and unlocked, and the next order imports.
TEST_F(PartsImportTest, AnOrderReadOverTheSizeLimitOrTimedOutIsSentOnce)
{
    struct TCase
    {
        const char* Name;
        bool OverLimit; // else the read is held past the client's stall time-out
        const char* Cause;
    };
    const TCase cases[] = {{"an answer over the size limit", true, "larger than 1 MiB, the limit that HELVIN_MAX_ANSWER_MB"},
                           {"a time-out", false, "the server sent nothing for 3 seconds"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        struct TRestore
        {
            int StallMs = plat::HttpStallOverride();
            ~TRestore()
            {
                plat::SetHttpMaxAnswerBytes(0);
                plat::SetDefaultHttpStallTimeout(StallMs);
            }
        } restore;
        if (c.OverLimit) {
            // The site's limit of 1 MiB; SZ0001's answer grows past it with
            // its two parts' notes.
            App->WriteFile(QStringLiteral("setup.ini"), "[Setting]\r\nHELVIN_URL=" + Server->BaseURL.toUtf8() +
                                                            "\r\nHELVIN_CA_FILE=" + TestCaFile().toUtf8() +
                                                            "\r\nHELVIN_MAX_ANSWER_MB=1\r\n");
            ASSERT_TRUE(Server->RunSql(QStringLiteral("UPDATE BUHINKOMST SET BIKOU = "
                                                      "replace(hex(zeroblob(300000)), '0', 'x') WHERE SEIZONO = 'SZ0001'")));
        } else {
            // The program's clients are made with this stall time-out; the
            // server holds the read for longer.
            plat::SetDefaultHttpStallTimeout(3000);
            Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":7000})");
        }
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const QString read = QStringLiteral("GET /api/processeditor/v2/%1 ").arg(OrderId(QStringLiteral("SZ0001")));
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0002,B-900,追加品,1,PT01")});
        const TRunView v = Run();
        ASSERT_EQ(v.Results.size(), 2);
        EXPECT_TRUE(v.Results[0].startsWith("NG:")) << v.Results[0].toStdString();
        EXPECT_EQ(v.Results[1], "OK:I") << v.Message[1].toStdString();
        EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("Order SZ0001 could not be read: "))) << v.ErrLog.toStdString();
        EXPECT_TRUE(v.ErrLog.contains(QString::fromLatin1(c.Cause))) << v.ErrLog.toStdString();
        // The server logs a read once it has answered it (a held one late).
        QElapsedTimer waited;
        waited.start();
        while (Count(read) == 0 && waited.elapsed() < 30000)
            QThread::msleep(50);
        EXPECT_EQ(Count(read), 1) << Server->Requests().join(u'\n').toStdString();
        EXPECT_TRUE(OrderSnapshot(QStringLiteral("SZ0001")) == before) << "SZ0001 changed";
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

TEST_F(PartsImportTest, AColumnFailingBeforeTheOrderNumberMarksTheRowsOwnOrder)
{
    Settings({"SURYO", "SEIZONO", "BUBAN", "BUNM", "KOTEIPTNCD"}, true, false);
    const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
    WriteCsv({QStringLiteral("数量,製造番号,部品番号,部品名,工程パターン"), QStringLiteral("1,SZ0001,A-900,新規,PT03"),
              QStringLiteral("abc,SZ0003,C-900,新規,PT03"), QStringLiteral("1,SZ0003,C-901,新規,PT03"),
              QStringLiteral("2,SZ0001,A-901,新規,PT03")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 4);
    EXPECT_EQ(v.Results[0], "OK:I");
    EXPECT_TRUE(v.Results[1].startsWith("NG:"));
    // The order of the failed row is refused without a request.
    EXPECT_EQ(v.Results[2], "NG:");
    EXPECT_EQ(v.Results[3], "OK:I");
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
    // SZ0003 was never taken, but its failed row ended the visit of
    // SZ0001, which was saved then and is visited again for its last row:
    // a failure of that later visit cannot take the first one down.
    EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
              QStringList({"A-100", "A-110", "A-900", "A-901"}));
    EXPECT_EQ(Count("POST /api/lock/seizomst/"), 2);
    EXPECT_EQ(Count("POST /api/processeditor"), 2);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
}

TEST_F(PartsImportTest, AnOrderSplitByAnotherIsSavedTwice)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"), QStringLiteral("SZ0003,C-900,新規,1,PT03"),
              QStringLiteral("SZ0001,A-901,新規,1,PT03"), QStringLiteral("SZ0001,A-900,再取込,3,PT01")});
    const TRunView v = Run();
    EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I", "OK:I", "OK:U"}));
    EXPECT_EQ(Count("POST /api/lock/seizomst/"), 3);
    EXPECT_EQ(Count("POST /api/processeditor"), 3);
    EXPECT_EQ(Count("DELETE /api/lock/seizomst/"), 3);
    // The later rows went into the order as the first save left it; the
    // updated part kept the steps it had.
    EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
              QStringList({"A-100|シャフト|10", "A-110|フランジ|10", "A-900|再取込|3", "A-901|新規|1"}));
    EXPECT_EQ(Query("SELECT K.KEIKOTEICD FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND "
                    "B.BUNO = K.BUNO WHERE B.SEIZONO = 'SZ0001' AND B.BUBAN = 'A-900' ORDER BY K.KOTEISEQNO"),
              QStringList({"K050", "K060"}));
}

// The requests of an import are few and fixed per order: the order row
// (one statement for its check and its id), lock, read, save and release,
// one number request for the steps of all its new parts; the patterns and
// master tables once per run. The step ids are the service's next ones, in
// the order the steps were inserted.
TEST_F(PartsImportTest, EachOrderCostsAFixedFewRequests)
{
    DefaultSettings();
    AddEmptyOrder(QStringLiteral("SZ0900"));
    AddEmptyOrder(QStringLiteral("SZ0901"));
    const QStringList stepsBefore = Query("SELECT KMSEQNO FROM KEIKAKUMST ORDER BY KMSEQNO");
    WriteCsv({
        kTitle,
        QStringLiteral("SZ0001,A-100,シャフト改,5,PT03"), // has steps: keeps them
        QStringLiteral("SZ0001,A-901,新規1,1,PT01"),
        QStringLiteral("SZ0001,A-901,新規1改,2,PT02"), // the same part again: keeps its steps
        QStringLiteral("SZ0001,A-902,新規2,1,"),
        QStringLiteral("SZ0001,A-903,新規3,1,PT03"),
        QStringLiteral("SZ0900,N-1,ベース,1,PT02"),
        QStringLiteral("SZ0900,N-2,組立,1,PT01"),
        QStringLiteral("SZ0901,M-1,部品,1,"),
        QStringLiteral("SZ0003,C-1,部品,1,"),
    });
    // The requests the program starts during the import, as it starts them
    // ("METHOD path"). The stand-in's log would not do: it writes a line
    // after the answer has gone out, so on a busy machine a request answered
    // before the import (the window's read of the pattern codes) may be
    // logged inside it.
    std::mutex requestsMutex;
    QStringList requests;
    bool observing = false;
    plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
        const std::lock_guard<std::mutex> lock(requestsMutex);
        if (observing)
            requests << QString::fromLatin1(Method) + u' ' + QUrl(Url).path();
    });
    struct TNoObserver
    {
        ~TNoObserver() { plat::SetHttpRequestObserver(nullptr); }
    } noObserver;
    const auto observe = [&](bool On) {
        const std::lock_guard<std::mutex> lock(requestsMutex);
        observing = On;
    };
    const TRunView v = Run([&](TFrmQtx4410&) { observe(true); }, [&](TFrmQtx4410&, TRunView&) { observe(false); });
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_EQ(v.Results, QStringList({"OK:U", "OK:I", "OK:U", "OK:I", "OK:I", "OK:I", "OK:I", "OK:I", "OK:I"}));
    // Every request the server has logged was answered with success.
    for (const QString& r : Server->Requests())
        EXPECT_TRUE(r.section(u' ', 2, 2).startsWith(u'2')) << r.toStdString();

    std::map<QString, int> kinds;
    for (const QString& r : requests) {
        QString kind = r;
        kind.replace(QRegularExpression(QStringLiteral("/\\d+$")), QStringLiteral("/N"));
        ++kinds[kind];
    }
    auto count = [&](const char* Kind) { return kinds[QString::fromLatin1(Kind)]; };
    const int orders = 4;
    EXPECT_EQ(count("POST /api/lock/seizomst/N"), orders);
    EXPECT_EQ(count("GET /api/processeditor/v2/N"), orders);
    EXPECT_EQ(count("POST /api/processeditor"), orders);
    EXPECT_EQ(count("DELETE /api/lock/seizomst/N"), orders);
    // One number request per order with new steps.
    EXPECT_EQ(count("GET /api/function/sequence/keikakumst/N"), 2);
    // Per order its row; per run each of the three patterns once and two
    // statements of the first order's read.
    EXPECT_EQ(count("POST /api/sql/sqltool/open"), orders + 3 + 2) << requests.join(u'\n').toStdString();
    // The master tables load (and reload for codes they lack) while the
    // first order is handled, never again for a later one.
    qsizetype firstSave = 0;
    while (firstSave < requests.size() && requests[firstSave] != QStringLiteral("POST /api/processeditor"))
        ++firstSave;
    ASSERT_LT(firstSave, requests.size());
    for (qsizetype i = firstSave; i < requests.size(); ++i)
        EXPECT_FALSE(requests[i].contains(QStringLiteral("/api/master/"))) << requests[i].toStdString();
    // The server's date, a few times a run: each line of the info log asks
    // it, and the test's server runs from a fixed moment, so the PC's clock
    // is far off its own and the run's first import says so in one line more;
    // and once at the click, for the import's moment.
    EXPECT_LE(count("GET /api/sysdate"), 6) << requests.join(u'\n').toStdString();
    int other = 0;
    for (const auto& [kind, n] : kinds)
        if (!kind.contains(QStringLiteral("lock/")) && !kind.contains(QStringLiteral("processeditor")) &&
            !kind.contains(QStringLiteral("sequence/")) && !kind.contains(QStringLiteral("sqltool")) &&
            !kind.contains(QStringLiteral("/api/master/")) && !kind.contains(QStringLiteral("/api/sysdate")))
            other += n;
    EXPECT_EQ(other, 0) << requests.join(u'\n').toStdString();

    // The new steps, in the order they were inserted, hold the numbers that
    // follow the site's last one, without a gap.
    const QStringList ids = Query(
        "SELECT K.KMSEQNO FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND B.BUNO = K.BUNO "
        "WHERE B.BUBAN IN ('A-901', 'A-903', 'N-1', 'N-2') ORDER BY K.SEIZONO, K.BUNO, K.KOTEISEQNO");
    ASSERT_EQ(ids.size(), 4 + 2 + 3 + 4);
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i].toLongLong(), ids[0].toLongLong() + i) << "step " << i;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST").first().toInt(), stepsBefore.size() + ids.size());
    EXPECT_EQ(Query("SELECT K.KEIKOTEICD FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND "
                    "B.BUNO = K.BUNO WHERE B.BUBAN = 'A-901' ORDER BY K.KOTEISEQNO"),
              QStringList({"K010", "K020", "K040", "K060"}));
}

TEST_F(PartsImportTest, PartNumberOptionsDecideWhetherARepeatedNumberUpdatesOrFails)
{
    struct TCase
    {
        bool UniqueBuban, SameBubanNG;
        QStringList Results;
        QStringList Parts;
    };
    const QString rows[] = {QStringLiteral("SZ0001,A-900,新規,1,PT03"), QStringLiteral("SZ0001,A-900,二度目,2,PT03"),
                            QStringLiteral("SZ0001,A-100,既存,4,PT03")};
    const TCase cases[] = {
        // UniqueBuban wins over SameBubanNG; the existing part keeps its steps.
        {true, true, {"OK:I", "OK:U", "OK:U"}, {"A-100|既存|4", "A-110|フランジ|10", "A-900|二度目|2"}},
        // A refused row does not stop its order.
        {false, true, {"OK:I", "NG:", "NG:"}, {"A-100|シャフト|10", "A-110|フランジ|10", "A-900|新規|1"}},
        {false, false, {"OK:I", "OK:I", "OK:I"},
         {"A-100|シャフト|10", "A-110|フランジ|10", "A-900|新規|1", "A-900|二度目|2", "A-100|既存|4"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("unique %1, same NG %2").arg(c.UniqueBuban).arg(c.SameBubanNG).toStdString());
        StartAfresh();
        Settings(kColumns, c.UniqueBuban, c.SameBubanNG);
        WriteCsv({kTitle, rows[0], rows[1], rows[2]});
        const TRunView v = Run();
        QStringList results = v.Results;
        for (QString& r : results)
            if (r == "NG:" + v.Text("MES_BUBANCHECK"))
                r = "NG:";
        EXPECT_EQ(results, c.Results);
        EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"), c.Parts);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND B.BUNO = "
                        "K.BUNO WHERE B.SEIZONO = 'SZ0001' AND B.BUBAN = 'A-100'"),
                  QStringList({c.UniqueBuban || c.SameBubanNG ? "4" : "6"}));
    }
}

TEST_F(PartsImportTest, WithoutTheOrderNumberColumnTheImportDoesNotStart)
{
    Settings({"BUBAN", "BUNM", "SURYO"}, false, false);
    const QString path = WriteCsv({QStringLiteral("部品番号,部品名,数量"), QStringLiteral("A-900,新規,1")});
    const TRunView v = Run();
    EXPECT_FALSE(v.Ran);
    EXPECT_EQ(v.Results, QStringList({"<none>"}));
    EXPECT_TRUE(QFile::exists(path));
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Text, v.Text("MES_NULLERROR"));
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_NULLERROR")));
    EXPECT_EQ(Count("POST /api/lock/"), 0);
}

TEST_F(PartsImportTest, ABlankLineEndsTheImportAndKeepsTheFileWhenRowsFollow)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"), QString(),
                                   QStringLiteral("SZ0003,C-900,新規,1,PT03")});
    const TRunView v = Run();
    ASSERT_GE(v.Results.size(), 1);
    EXPECT_EQ(v.Results[0], "OK:I");
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-900'"), QStringList({"1"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN = 'C-900'"), QStringList({"0"}));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
}

TEST_F(PartsImportTest, AnErrorEscapingTheRowsLeavesTheWindowUsable)
{
    DefaultSettings();
    // The pattern codes cannot be read when the window is made nor when the
    // import starts: the run ends before its first row.
    ASSERT_TRUE(Server->RunSql("ALTER TABLE KPTNMST RENAME TO KPTNMST_OFF"));
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")});
    // The unchanged file left its row to the rest file, so it is not opened
    // again as a whole; a changed one opens.
    bool refused = false;
    const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView& view) {
        w.meiOpenClick();
        refused = w.CsvFile() == nullptr;
        QFile f(path);
        if (f.open(QIODevice::Append))
            f.write("SZ0001,A-901,\x90\x56\x8b\x4b,1,PT03\r\n");
        f.close();
        w.meiOpenClick();
        view.Reopened = w.CsvFile() != nullptr && w.meiImport->isEnabled();
    });
    EXPECT_TRUE(v.CommandsBack);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(v.Reopened);
    EXPECT_EQ(v.Results, QStringList({"<none>"}));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(v.ErrLog.contains("Exception: ")) << v.ErrLog.toStdString();
    EXPECT_EQ(Count("POST /api/lock/"), 0);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
}

// A step that names a part the order does not have: the read fails, the row
// fails, and the order stays exactly as it was, unlocked.
TEST_F(PartsImportTest, AnOrderAnswerOfTheWrongShapeLeavesTheOrderUntouched)
{
    DefaultSettings();
    QString error;
    ASSERT_TRUE(Server->RunSql(
        QStringLiteral("CREATE TEMP TABLE K AS SELECT * FROM KEIKAKUMST WHERE SEIZONO = 'SZ0001' LIMIT 1;"
                       "UPDATE K SET BUNO = 99, KMSEQNO = (SELECT MAX(KMSEQNO) + 1000 FROM KEIKAKUMST);"
                       "INSERT INTO KEIKAKUMST SELECT * FROM K;"),
        &error))
        << error.toStdString();
    const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                   QStringLiteral("SZ0001,A-901,新規,1,PT01")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_TRUE(v.Results[0].startsWith("NG:")) << v.Results[0].toStdString();
    EXPECT_TRUE(v.Results[0].contains("names the part 99")) << v.Results[0].toStdString();
    EXPECT_EQ(v.Results[1], "NG:");
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
    EXPECT_EQ(Count("POST /api/processeditor"), 0);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(QFile::exists(path));
}

// A server that is away (it closes the connection without an answer) or
// busy (503 or 429 with Retry-After) at an order's lock or read is waited
// for, and the status bar says so; the rows go in once it answers. A stop
// (Close) ends the wait at once: the rows are not reached, and are in the
// rest file.
TEST_F(PartsImportTest, AServerAwayOrBusyIsWaitedForAndAStopEndsTheWait)
{
    struct TCase
    {
        const char* Name;
        const char* Rule;
        bool CloseDuringTheWait;
        int Locks; // lock requests of SZ0001
    };
    const TCase cases[] = {
        {"a lock answered 503 with Retry-After twice",
         R"({"op":"lock","seizono":"SZ0001","action":"gateway","status":503,"retryAfter":1,"count":2})", false, 3},
        {"a lock answered 429 with Retry-After",
         R"({"op":"lock","seizono":"SZ0001","action":"status","status":429,"retryAfter":1})", false, 2},
        {"a lock without an answer three times", R"({"op":"lock","seizono":"SZ0001","action":"drop-before","count":3})",
         false, 4},
        {"a read answered 503 with Retry-After",
         R"({"op":"read","seizono":"SZ0001","action":"gateway","status":503,"retryAfter":1})", false, 1},
        {"a read without an answer four times", R"({"op":"read","seizono":"SZ0001","action":"drop-before","count":4})",
         false, 1},
        {"Close while a lock waits for 30 s",
         R"({"op":"lock","seizono":"SZ0001","action":"gateway","status":503,"retryAfter":30})", true, 1},
    };
    const QStringList rows = {QStringLiteral("SZ0001,W-01,新規,1,PT01"), QStringLiteral("SZ0001,A-110,フランジ改,3,")};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        WriteCsv(QStringList{kTitle} + rows);
        QString waitNote;
        QElapsedTimer run;
        long long ranMs = 0;
        const TRunView v = Run(
            [&](TFrmQtx4410& w) {
                Fault(c.Rule);
                // The status bar, looked at while the import runs.
                const QString prefix =
                    gloOrvelLib_GetMessage(QStringLiteral("MES_SERVERWAIT"), QStringLiteral("#")).section(u'#', 0, 0);
                auto* poll = new QTimer(&w);
                QObject::connect(poll, &QTimer::timeout, &w, [&w, &waitNote, &c, poll, prefix] {
                    const QString m = w.stbBase->Message();
                    if (waitNote.isEmpty() && m.startsWith(prefix)) {
                        waitNote = m;
                        if (c.CloseDuringTheWait)
                            w.close();
                    }
                    if (!w.Running())
                        poll->stop();
                });
                poll->start(20);
                run.start();
            },
            [&](TFrmQtx4410&, TRunView&) { ranMs = run.elapsed(); });
        EXPECT_FALSE(waitNote.isEmpty()) << "the status bar never said that the import waits";
        EXPECT_EQ(Count(QStringLiteral("POST /api/lock/seizomst/")), c.Locks);
        if (c.CloseDuringTheWait) {
            EXPECT_LT(ranMs, 15000);
            EXPECT_EQ(v.Results, QStringList({"<none>", "<none>"}));
            QFile rest(v.RestFile);
            ASSERT_TRUE(rest.open(QIODevice::ReadOnly)) << v.ErrLog.toStdString();
            EXPECT_EQ(plat::FromSystemCodePageLossy(rest.readAll()),
                      QStringList({kTitle, rows[0], rows[1]}).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
            for (const QString& row : rows)
                EXPECT_EQ(StoredWithValues(row), 0);
        } else {
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:U"})) << v.ErrLog.toStdString();
            for (const QString& row : rows)
                EXPECT_EQ(StoredWithValues(row), 1);
            EXPECT_TRUE(v.RestFile.isEmpty());
        }
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// A lock request refused with anything but 423 says so (a lock without an
// answer: ALateLockAnswerLeavesNoLock).
TEST_F(PartsImportTest, ALockFailureNamesItsCause)
{
    struct TCase
    {
        const char* Rule;
        const char* Key;
        const char* Detail;
    };
    const TCase cases[] = {
        {R"({"op":"lock","seizono":"SZ0001","action":"status","status":500})", "MES_LOCKFAILED", " 500 "},
        {R"({"op":"lock","seizono":"SZ0001","action":"status","status":503})", "MES_LOCKFAILED", " 503 "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        StartAfresh();
        DefaultSettings();
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,PT01")});
        const TRunView v = Run([&](TFrmQtx4410&) { Fault(c.Rule); });
        ASSERT_EQ(v.Results.size(), 2);
        const QString text = v.Text(QString::fromLatin1(c.Key));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(v.Results[i].startsWith("LK:" + text)) << v.Results[i].toStdString();
            EXPECT_TRUE(v.Results[i].contains(QString::fromLatin1(c.Detail))) << v.Results[i].toStdString();
            EXPECT_EQ(v.Judge[i], "NG " + v.Text("LOCK"));
        }
        EXPECT_FALSE(v.Results[0].contains(v.Text("MES_LOCKITEM")));
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// A failed release is sent again at the end of the run and with the
// keep-alive until the server confirms it.
TEST_F(PartsImportTest, AFailedReleaseIsRetriedUntilConfirmed)
{
    const TEnvSwitch keepAlive("QTX_KEEPALIVE_MS", "700");
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    bool lockedWhilePending = false, confirmed = false, freeAfter = false;
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"release","seizono":"*","action":"status","status":500,"count":2})");
    },
                           [&](TFrmQtx4410& w, TRunView&) {
                               lockedWhilePending = w.ReleasePending() && LockHeldOnServer(QStringLiteral("SZ0001"));
                               confirmed = ProcessEventsUntil([&] { return !w.ReleasePending(); }, 15000);
                               freeAfter = !LockHeldOnServer(QStringLiteral("SZ0001"));
                           });
    EXPECT_EQ(v.Results, QStringList({"OK:I"}));
    EXPECT_TRUE(lockedWhilePending);
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(freeAfter) << "free while the window stays open\n" << Server->Requests().join(u'\n').toStdString();
    EXPECT_EQ(Count("DELETE /api/lock/seizomst/"), 3);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(v.ErrLog.contains("SZ0001")) << v.ErrLog.toStdString();
}

// A lock granted after the client gave up waiting for it is freed by the
// next keep-alive's release.
TEST_F(PartsImportTest, ALateLockAnswerLeavesNoLock)
{
    const TEnvSwitch keepAlive("QTX_KEEPALIVE_MS", "9000");
    plat::SetDefaultHttpStallTimeout(2000);
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    bool confirmed = false, freeAfter = false;
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"lock","seizono":"SZ0001","action":"delay","delayMs":4000})");
    },
                           [&](TFrmQtx4410& w, TRunView&) {
                               confirmed = ProcessEventsUntil([&] { return !w.ReleasePending(); }, 20000);
                               freeAfter = !LockHeldOnServer(QStringLiteral("SZ0001"));
                           });
    plat::SetDefaultHttpStallTimeout(0);
    ASSERT_EQ(v.Results.size(), 1);
    EXPECT_TRUE(v.Results[0].startsWith("LK:" + v.Text("MES_LOCKNOANSWER"))) << v.Results[0].toStdString();
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(freeAfter) << "free while the window stays open";
}

// An order whose rows come in two visits: a failure in the second visit does
// not cancel the rows the first visit saved.
TEST_F(PartsImportTest, AFailureInALaterVisitKeepsTheEarlierVisitsRows)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0003,C-900,新規,1,PT03"), QStringLiteral("SZ0001,A-900,新規,1,PT03"),
              QStringLiteral("SZ0003,C-901,新規,1,PT03"), QStringLiteral("SZ0003,C-902,数量不正,abc,PT03")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 4);
    EXPECT_EQ(v.Results[0], "OK:I");
    EXPECT_EQ(v.Results[1], "OK:I");
    EXPECT_EQ(v.Results[2], "OK:I");
    EXPECT_TRUE(v.Results[3].startsWith("NG:"));
    const QString cancelled = v.Text("MES_CANCELLEDUPDATE");
    EXPECT_EQ(v.Message[0], "");
    EXPECT_EQ(v.Message[1], "");
    EXPECT_EQ(v.Message[2], cancelled);
    const QString ken = v.Text("KEN"), ken1 = v.Text("KEN1");
    EXPECT_TRUE(v.Progress.contains(v.Text("TORIKOMI") + ": 2" + ken + " / " + v.Text("DLG_ERROR") + ": 1" + ken1 +
                                    " / " + v.Text("SKIP") + ": 1" + ken1))
        << v.Progress.toStdString();
    EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN LIKE 'C-9%' ORDER BY BUNO"),
              QStringList({"C-900"}));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
}

// Blank lines at the very end are no rows: the file is clean.
TEST_F(PartsImportTest, BlankLinesAtTheEndAreNoRows)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"),
                                   QStringLiteral("SZ0001,A-901,新規,1,PT03"), QString(), QStringLiteral("  ")});
    const TRunView v = Run();
    EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I"}));
    const QString ken = v.Text("KEN");
    EXPECT_EQ(v.Progress, "2 / 2 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 2" + ken + " / " +
                              v.Text("DLG_ERROR") + ": 0" + ken + " / " + v.Text("SKIP") + ": 0" + ken + ") ");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved);
}

// A text with a control character fails its row, naming the column, and
// nothing of the row is stored (its order is not saved, as for any failed
// row); a TAB is text, and the row of another order goes in.
TEST_F(PartsImportTest, AControlCharacterInAFieldFailsTheRowAndStoresNothingOfIt)
{
    DefaultSettings();
    const QString path =
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,Sh") + QChar(0) + QStringLiteral("aft,1,PT03"),
                  QStringLiteral("SZ0003,C-901,Bolt\tM8,1,PT03")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_EQ(v.Results[0], "NG:" + v.Text("MES_CONTROLCHAR"));
    EXPECT_EQ(v.Results[1], "OK:I");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN = 'A-900'"), QStringList({"0"}));
    EXPECT_EQ(Query("SELECT BUNM FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN = 'C-901'"),
              QStringList({"Bolt\tM8"}));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_CONTROLCHAR"))) << v.ErrLog.toStdString();
}

// Every fault of every order request: the order ends either saved and
// reported OK, or unchanged and reported failed, and never locked.
TEST_F(PartsImportTest, EveryFaultEndsSavedOrUnchangedAndNeverLocked)
{
    const TEnvSwitch keepAlive("QTX_KEEPALIVE_MS", "700");
    // A lock whose answer was lost is released again until twice the stall
    // time has passed (the server may still grant it): keep that window short.
    struct TShortStall
    {
        TShortStall() { plat::SetDefaultHttpStallTimeout(3000); }
        ~TShortStall() { plat::SetDefaultHttpStallTimeout(0); }
    } shortStall;
    const char* ops[] = {"lock", "read", "save", "release"};
    const char* actions[] = {R"("action":"status","status":500)", R"("action":"drop-before")",
                             R"("action":"drop-after")"};
    for (const char* op : ops) {
        for (const char* action : actions) {
            const QByteArray rule = QByteArray("{\"op\":\"") + op + "\",\"seizono\":\"" +
                                    (qstrcmp(op, "release") == 0 ? "*" : "SZ0001") + "\"," + action + "}";
            SCOPED_TRACE(rule.toStdString());
            StartAfresh();
            DefaultSettings();
            const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
            WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-100,シャフト改,5,")});
            bool released = false, freeAfter = false;
            const TRunView v = Run([&](TFrmQtx4410&) { Fault(rule); },
                                   [&](TFrmQtx4410& w, TRunView&) {
                                       released = ProcessEventsUntil([&] { return !w.ReleasePending(); }, 15000);
                                       freeAfter = !LockHeldOnServer(QStringLiteral("SZ0001"));
                                   });
            EXPECT_TRUE(released);
            EXPECT_TRUE(freeAfter) << "free while the window stays open";
            const bool saved =
                Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-900'") == QStringList({"1"});
            ASSERT_EQ(v.Results.size(), 2);
            for (int i = 0; i < 2; ++i) {
                const bool reportedOk = v.Results[i].startsWith("OK") && v.Message[i].isEmpty();
                EXPECT_EQ(reportedOk, saved) << v.Results[i].toStdString() << " / " << v.Message[i].toStdString();
            }
            if (!saved) {
                EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
            }
        }
    }
}

// The read of one order answered with another order's data (a proxy or a
// server that mixes answers up): the row fails, nothing is applied to either
// order, and no lock is left.
TEST_F(PartsImportTest, AnOrderAnswerForAnotherOrderIsRefused)
{
    DefaultSettings();
    const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0003,B-210,新規,1,PT01")});
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"read","seizono":"SZ0003","action":"answer-other","other":"SZ0001"})");
    });
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_EQ(v.Results[0], "OK:I");
    EXPECT_TRUE(v.Results[1].startsWith("NG:")) << v.Results[1].toStdString();
    EXPECT_TRUE(v.Results[1].contains("SZ0001") && v.Results[1].contains("SZ0003")) << v.Results[1].toStdString();
    EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN IN ('A-900', 'B-210')"),
              QStringList({"A-900"}));
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
    EXPECT_EQ(Count("POST /api/processeditor "), 1);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
}

// A release that fails is tried again within seconds, not at the next
// keep-alive (five minutes here): the order is free soon after the server
// answers again.
TEST_F(PartsImportTest, AFailedReleaseIsRetriedWithinSeconds)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    bool pending = false, freed = false, freeAfter = false;
    qint64 waited = 0;
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"release","seizono":"*","action":"status","status":503,"count":2})");
    },
                           [&](TFrmQtx4410& w, TRunView&) {
                               pending = w.ReleasePending();
                               QElapsedTimer timer;
                               timer.start();
                               freed = ProcessEventsUntil([&] { return !w.ReleasePending(); }, 30000);
                               waited = timer.elapsed();
                               freeAfter = !LockHeldOnServer(QStringLiteral("SZ0001"));
                           });
    EXPECT_EQ(v.Results, QStringList({"OK:I"}));
    EXPECT_TRUE(pending);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(freeAfter);
    // Two failures (after the save, at the end of the run), then 2 s and 4 s.
    EXPECT_LT(waited, 10000);
    EXPECT_EQ(Count("DELETE /api/lock/seizomst/"), 3);
}

// An empty part number names no part: with either part-number option the
// row is added as a new part, and the order's parts without a number stay.
TEST_F(PartsImportTest, AnEmptyPartNumberIsAlwaysANewPart)
{
    for (const bool unique : {true, false}) {
        SCOPED_TRACE(unique ? "a known part number updates the part" : "a known part number fails the row");
        StartAfresh();
        Settings(kColumns, unique, !unique);
        const QString parts = QStringLiteral("SELECT BUNO, BUBAN, BUCD, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = "
                                             "'SZ0012' ORDER BY BUNO");
        const QStringList before = Query(parts);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0012' AND IFNULL(BUBAN, '') = ''"),
                  QStringList({QString::number(before.size())}));
        const QStringList steps =
            Query("SELECT BUNO, COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'SZ0012' GROUP BY BUNO ORDER BY BUNO");
        WriteCsv({kTitle, QStringLiteral("SZ0012,,空番号,7,PT03")});
        const TRunView v = Run();
        EXPECT_EQ(v.Results, QStringList({"OK:I"}));
        const QStringList after = Query(parts);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.mid(0, before.size()), before) << "the existing parts are untouched";
        EXPECT_TRUE(after.last().endsWith(QStringLiteral("|空番号|7"))) << after.last().toStdString();
        const QStringList stepsAfter =
            Query("SELECT BUNO, COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'SZ0012' GROUP BY BUNO ORDER BY BUNO");
        EXPECT_EQ(stepsAfter.mid(0, steps.size()), steps);
    }
}

// A line that ends before the last columns leaves their fields empty. The
// columns live as long as the window: a second file of short lines, opened
// and imported after a first one, takes no quantity or pattern of the first.
TEST_F(PartsImportTest, AShortLineOfALaterFileTakesNoValueOfAnEarlierFile)
{
    DefaultSettings();
    const QList<QStringList> files = {
        {kTitle, QStringLiteral("SZ0001,A-900,新規,5,PT01")},
        {QStringLiteral("製造番号,部品番号,部品名"), QStringLiteral("SZ0003,C-900,短い行")},
    };
    QList<QStringList> results;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        for (const QStringList& lines : files) {
            WriteCsv(lines);
            w.meiOpenClick();
            if (!w.CsvFile()) {
                ADD_FAILURE() << "not opened: " << lines.join(u'|').toStdString();
                break;
            }
            w.meiImportClick();
            w.WaitForRun();
            QStringList r;
            for (int row = 1; row < w.Preview()->RowCount(); ++row) {
                QString result;
                r << (w.ImpManager()->Results().TryGetValue(row, result) ? result : QStringLiteral("<none>"));
            }
            results << r;
        }
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_EQ(results, QList<QStringList>({{"OK:I"}, {"OK:I"}}));
    // Quantity and steps of each new part.
    EXPECT_EQ(Query("SELECT B.BUBAN, B.SURYO, (SELECT COUNT(*) FROM KEIKAKUMST K WHERE K.SEIZONO = B.SEIZONO AND "
                    "K.BUNO = B.BUNO) FROM BUHINKOMST B WHERE B.BUBAN IN ('A-900', 'C-900') ORDER BY B.BUBAN"),
              QStringList({"A-900|5|4", "C-900|0|0"}));
}

// An order visited twice, with a row of another order between the visits,
// whatever becomes of that row: it fails its check before any order is
// taken (a line of a cell holding a line break, a pattern code not found),
// its order failed, is locked or is not found on an earlier row, or it is a
// blank line. The first visit is saved when that row comes, as a row that
// passes would leave it, so that the second visit failing takes only its
// own rows down. The rest file holds the failed rows and the second visit,
// and nothing of the first.
TEST_F(PartsImportTest, ARowOfAnotherOrderEndsTheVisitOfTheOrderHeldWhateverItsFate)
{
    struct TCase
    {
        const char* Name;
        QStringList Before;  // lines ahead of the first visit
        QStringList Between; // the lines of another order between the visits
        bool LockSZ0002 = false;
        bool BlankStops = false;   // the second visit is not reached
        bool StoredBefore = false; // Between was stored by an earlier import: passed over
    };
    const QStringList breakInCell = {QStringLiteral("SZ0002,V-20,\"Bolt"), QStringLiteral("M6, zinc\",2,")};
    const QStringList mid = {QStringLiteral("SZ0002,V-21,mid,1,")};
    const TCase cases[] = {
        {"a cell holding a line break", {}, breakInCell + mid},
        {"a pattern code not found", {}, QStringList{QStringLiteral("SZ0002,V-20,Bolt,2,PTXX")} + mid},
        {"an order that failed before", breakInCell, mid},
        {"an order locked by another session", {QStringLiteral("SZ0002,V-20,Bolt,2,")}, mid, true},
        {"an order not found", {QStringLiteral("ZZ9999,X-1,x,1,")}, {QStringLiteral("ZZ9999,X-2,x,1,")}},
        {"a blank line", {}, {QString()}, false, true},
        {"a row stored before", {}, mid, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        if (c.StoredBefore) {
            WriteCsv(QStringList{kTitle} + c.Between, QStringLiteral("before.csv"));
            ImportFileNamed(QStringLiteral("before.csv"));
            ASSERT_EQ(Run().Results, QStringList({"OK:I"}));
            ImportFileNamed(QStringLiteral("parts.csv"));
        }
        TRawSession other;
        if (c.LockSZ0002) {
            ASSERT_TRUE(other.Open(*Server));
            ASSERT_EQ(other.Lock(*Server, OrderId(QStringLiteral("SZ0002"))), 200);
        }
        const QStringList first = {QStringLiteral("SZ0001,V-10,first,1,PT01"), QStringLiteral("SZ0001,V-11,first,2,"),
                                   QStringLiteral("SZ0001,A-100,シャフト改,4,")};
        const QStringList second = {QStringLiteral("SZ0001,V-12,second,1,"), QStringLiteral("SZ0001,V-13,bad,1,PTXX")};
        const QStringList last = {QStringLiteral("SZ0003,V-30,last,1,")};
        WriteCsv(QStringList{kTitle} + c.Before + first + c.Between + second + last);
        const TRunView v = Run();
        if (c.LockSZ0002)
            other.Release(*Server);
        // Each line is a row (a line break in a cell ends it).
        const auto rowsOf = [](const QStringList& Lines) { return static_cast<int>(Lines.size()); };
        const int firstAt = rowsOf(c.Before);
        ASSERT_GE(v.Results.size(), firstAt + first.size()) << v.ErrLogAll.toStdString();
        for (int r = 0; r < first.size(); ++r) {
            EXPECT_TRUE(v.Results[firstAt + r].startsWith(QStringLiteral("OK:"))) << v.Results[firstAt + r].toStdString();
            EXPECT_EQ(v.Message[firstAt + r], QString()) << first[r].toStdString();
            EXPECT_EQ(StoredWithValues(first[r]), 1) << first[r].toStdString();
        }
        EXPECT_EQ(StoredCount(second[0]), 0);
        EXPECT_EQ(StoredCount(mid[0]), c.StoredBefore ? 1 : 0);
        QStringList notStored =
            c.Before + (c.StoredBefore ? QStringList() : c.Between) + second + (c.BlankStops ? last : QStringList());
        notStored.removeAll(QString());
        EXPECT_EQ(DataLinesOf(v.RestFile), notStored) << v.ErrLogAll.toStdString();
        if (c.BlankStops)
            continue;
        const int secondAt = firstAt + static_cast<int>(first.size()) + rowsOf(c.Between);
        ASSERT_EQ(v.Results.size(), secondAt + second.size() + last.size()) << v.ErrLogAll.toStdString();
        EXPECT_EQ(v.Message[secondAt], v.Text("MES_CANCELLEDUPDATE"));
        EXPECT_EQ(StoredWithValues(last[0]), 1);
    }
}

// A blank line in the middle ends the import: the lines after it are not
// reached (counted and shown so), the info log says that the import
// stopped, and the error log's line quotes the blank line, not the next.
TEST_F(PartsImportTest, ABlankLineStopCountsTheRestAsNotReached)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"),
                                   QStringLiteral("SZ0001,A-901,新規,1,"), QString(),
                                   QStringLiteral("SZ0003,C-900,新規,1,PT03"), QStringLiteral("SZ0003,C-901,新規,1,")});
    const TRunView v = Run();
    const QString& infoLog = v.InfoLog;
    ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:I", "<none>", "<none>", "<none>"}));
    const QString notReached = gloOrvelLib_GetCaption(QStringLiteral("NOTREACHED"));
    EXPECT_EQ(v.Judge.mid(3), QStringList({notReached, notReached}));
    const QString ken = v.Text("KEN");
    EXPECT_EQ(v.Progress, "2 / 5 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 2" + ken + " / " +
                              v.Text("DLG_ERROR") + ": 0" + ken + " / " + v.Text("SKIP") + ": 0" + ken + " / " +
                              notReached + ": 3" + ken + ") ");
    EXPECT_EQ(Masked(v.ErrLog),
              QStringList({kOwnLine + v.Text("FMT_OF_LINE").replace("%d", "4") + ":" +
                           gloOrvelLib_GetCaption(QStringLiteral("MES_BLANKLINESTOP"))}));
    EXPECT_TRUE(infoLog.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPPEDLOG")))) << infoLog.toStdString();
    EXPECT_FALSE(infoLog.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTFINISHED")))) << infoLog.toStdString();
    EXPECT_TRUE(infoLog.contains(v.Progress.trimmed())) << infoLog.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN LIKE 'C-90%'"), QStringList({"0"}));
}

// The Columns dialog's choices are written when OK is pressed, not only when
// the window closes: read while the window is still open (as a program
// killed then would leave them), they are the ones chosen.
TEST_F(PartsImportTest, TheColumnsDialogsChoicesAreWrittenAtOk)
{
    Settings(kColumns, false, false);
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    bool unique = false;
    int title = -1;
    Run({}, [&](TFrmQtx4410& w, TRunView&) {
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<TFrmQTX4420*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->chbUniqueBuban->setChecked(true);
            dlg->chbFirstRowTitle->setChecked(false);
            dlg->bibOK->click();
        });
        w.meiSetUpClick();
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        unique = grid.ReadBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), false);
        title = grid.ReadInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), -1);
    });
    EXPECT_TRUE(unique);
    EXPECT_EQ(title, 0);
}
