// The run record and the error log, end to end: appended as rows are done,
// and an error-log folder that takes no record (a full disk) stopping the
// import.

#include "parts_import_fixture.h"

// The error log is appended as the rows are done: a line of a failed row is
// in the file while the run still goes on (a program killed then keeps it),
// and lines another program appends meanwhile are kept too.
TEST_F(PartsImportTest, TheErrorLogIsAppendedAsRowsAreDone)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ9999,X-900,新規,1,"), QStringLiteral("SZ0001,A-900,新規,1,PT03")});
    QString logPath;
    QString duringRun;
    std::atomic<bool> fired{false};
    const QByteArray other = "2024/05/06\t07:08:09\tanother program's line\r\n";
    plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
        if (fired || qstrcmp(Method, "POST") != 0 || QUrl(Url).path() != QStringLiteral("/api/processeditor"))
            return;
        fired = true;
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            duringRun = plat::FromSystemCodePageLossy(log.readAll());
        plat::AppendLinesToFileLocked(logPath, other);
    });
    const TRunView v = Run([&](TFrmQtx4410& w) {
        logPath = w.ImpManager()->ErrLogFilename();
        plat::AppendLinesToFileLocked(logPath, "2024/05/06\t07:08:00\tan earlier line\r\n");
    });
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_TRUE(fired);
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_TRUE(duringRun.contains(v.Text("FMT_OF_LINE").replace("%d", "2") + ":" + v.Text("MES_NOTFOUND")))
        << duringRun.toStdString();
    EXPECT_TRUE(duringRun.contains(QStringLiteral("\r\nSZ9999,X-900,新規,1,\r\n"))) << duringRun.toStdString();
    EXPECT_EQ(Masked(v.ErrLog), QStringList({"D\tT\tan earlier line",
                                             kOwnLine + v.Text("FMT_OF_LINE").replace("%d", "2") + ":" +
                                                 v.Text("MES_NOTFOUND"),
                                             "SZ9999,X-900,新規,1,", "D\tT\tanother program's line"}));
}

// An error log that cannot be written (its folder on a full disk): the
// window says so once and the summary marks the logs as incomplete.
// The error log's folder is full when the import starts, so the import's
// record cannot be begun there: the import does not start. The box names
// the folder, the reason and where to set another; the file stays, nothing
// is stored. Ended (killed) then and started again with room, the file is
// imported as usual, every row once.
TEST_F(PartsImportTest, AnErrorLogFolderThatTakesNoRecordKeepsTheImportFromStarting)
{
    const QString errLogDir = App->Path() + QStringLiteral("/fullerr");
    const QStringList rows = {QStringLiteral("SZ0001,K-01,新規,1,PT01"), QStringLiteral("SZ0002,K-03,新規,3,PT01"),
                              QStringLiteral("SZ0003,K-05,新規,5,")};
    int total = 0, lost = 0, doubled = 0;
    {
        const TSmallDisk disk(errLogDir, "size=64k");
        disk.Fill(0);
        DefaultSettings();
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("ErrLogFolderPath"), errLogDir);
            setup.UpdateFile();
        }
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        QString status;
        const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) {
            QCoreApplication::processEvents();
            status = w.stbBase->Message();
        });
        EXPECT_TRUE(v.Opened);
        EXPECT_FALSE(v.Ran);
        EXPECT_EQ(v.Results, QStringList({"<none>", "<none>", "<none>"}));
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        const QString said = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNRECORDNOTBEGUN"),
                                                        {errLogDir, QString::fromLocal8Bit(std::strerror(ENOSPC))});
        EXPECT_EQ(boxes[0].Box.Text, said);
        EXPECT_TRUE(said.contains(QStringLiteral("File settings"))) << said.toStdString();
        // The error log cannot take it either: the status bar says so.
        const QString logFailed = gloOrvelLib_GetMessage(QStringLiteral("MES_LOGWRITEFAILED"), QStringLiteral("<reason>"));
        EXPECT_TRUE(status.startsWith(logFailed.left(logFailed.indexOf(QStringLiteral("<reason>"))))) << status.toStdString();
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden).isEmpty());
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
    }
    {
        // The program is killed now: nothing to settle. Started again with
        // room, the file goes in.
        const TRunView v = Run();
        EXPECT_TRUE(v.Ran);
        EXPECT_EQ(v.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), rows.size())
            << v.Results.join(u' ').toStdString();
        EXPECT_EQ(Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).size(), 1u) << "a box at the second start";
        for (const QString& row : rows) {
            const int n = StoredCount(row);
            ++total;
            lost += n == 0 ? 1 : 0;
            doubled += n > 1 ? 1 : 0;
            EXPECT_EQ(n, 1) << row.toStdString();
        }
    }
    std::printf("[ figures  ] a record that cannot be begun: %d rows, %d lost, %d doubled\n", total, lost, doubled);
}

// The run record's disk fills during the import (a write to the record
// fails). In the window: the import stops there as a stop does, no order is
// locked and no save sent after it, the end says so in a box and writes the
// rest file from the run's own account. Killed after the failure (at once,
// or once the run's own files are written): the next start's settling
// offers no row that was stored and no second rest file; importing what it
// offers stores every row once.
TEST_F(PartsImportTest, ARecordWhoseDiskFillsStopsTheRunAndAKillAfterItDoublesNothing)
{
    const QStringList rows = {QStringLiteral("SZ0001,K-01,新規,1,PT01"), QStringLiteral("SZ0001,K-02,新規,2,"),
                              QStringLiteral("SZ0002,K-03,新規,3,PT01"), QStringLiteral("SZ0002,K-04,新規,4,"),
                              QStringLiteral("SZ0003,K-05,新規,5,")};
    int total = 0, lost = 0, doubled = 0;
    const auto count = [&](const char* What) {
        for (const QString& row : rows) {
            const int n = StoredCount(row);
            ++total;
            lost += n == 0 ? 1 : 0;
            doubled += n > 1 ? 1 : 0;
            EXPECT_EQ(n, 1) << What << ": " << row.toStdString();
        }
    };
    const QString recordFailed = gloOrvelLib_GetMessage(QStringLiteral("MES_RUNRECORDFAILED"), QStringLiteral("<why>"));
    const QString recordFailedStart = recordFailed.left(recordFailed.indexOf(QStringLiteral("<why>")));
    // A record write that never ends (one that loops on its failure) fails
    // the test within a minute, in the window and in the killed program.
    RunDeadlineMs = 60000;
    {
        SCOPED_TRACE("in the window, the lock of SZ0002 cannot be recorded");
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        TImportRunRecord::SetEntryHookForTests(
            [](const QByteArray& Entry) { return Entry.startsWith("lock\tSZ0002") ? ENOSPC : 0; });
        const TRunView v = Run();
        TImportRunRecord::SetEntryHookForTests({});
        ASSERT_EQ(v.Results.size(), rows.size());
        EXPECT_TRUE(v.Results[0].startsWith(QStringLiteral("OK")) && v.Results[1].startsWith(QStringLiteral("OK")))
            << v.Results.join(u' ').toStdString();
        // The run stops at the failure: the rows after it are not reached
        // (not failed one by one as their orders' locks cannot be recorded).
        EXPECT_EQ(v.Results.mid(3), QStringList({"<none>", "<none>"})) << v.Results.join(u' ').toStdString();
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), row.startsWith(QStringLiteral("SZ0001")) ? 1 : 0) << row.toStdString();
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0002"))) << "SZ0002 was left locked";
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].Box.Text.startsWith(recordFailedStart)) << boxes[0].Box.Text.toStdString();
        EXPECT_TRUE(boxes[0].Box.Text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << boxes[0].Box.Text.toStdString();
        ASSERT_FALSE(v.RestFile.isEmpty()) << v.ProgressAll.toStdString();
        EXPECT_TRUE(boxes[0].Box.Text.contains(v.RestFile)) << boxes[0].Box.Text.toStdString();
        EXPECT_TRUE(v.ProgressAll.contains(recordFailedStart)) << v.ProgressAll.toStdString();
        EXPECT_EQ(DataLinesOf(v.RestFile), rows.mid(2));
        EXPECT_TRUE(QFile::exists(path));
        // The record ended with the run.
        EXPECT_FALSE(QDirIterator(App->Path(), {QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden,
                                  QDirIterator::Subdirectories)
                         .hasNext());
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(v.RestFile, path));
        const TRunView rest = Run();
        EXPECT_EQ(rest.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), 3)
            << rest.Results.join(u' ').toStdString();
        count("in the window");
    }
    {
        // Only the stop itself ends this run: the failure comes within an
        // order's visit, where no lock or save would be refused until the
        // order's end.
        SCOPED_TRACE("in the window, a row stored before cannot be recorded as passed over");
        StartAfresh();
        DefaultSettings();
        const QStringList passed = {QStringLiteral("SZ0001,P-01,新規,1,"), QStringLiteral("SZ0001,P-02,新規,2,"),
                                    QStringLiteral("SZ0001,P-03,新規,3,"), QStringLiteral("SZ0002,P-04,新規,4,")};
        WriteCsv({kTitle, passed[1]}, QStringLiteral("before.csv"));
        ImportFileNamed(QStringLiteral("before.csv"));
        ASSERT_EQ(Run().Results, QStringList({"OK:I"}));
        WriteCsv(QStringList{kTitle} + passed);
        ImportFileNamed(QStringLiteral("parts.csv"));
        TImportRunRecord::SetEntryHookForTests(
            [](const QByteArray& Entry) { return Entry.startsWith("stored\t") ? ENOSPC : 0; });
        const TRunView v = Run();
        TImportRunRecord::SetEntryHookForTests({});
        ASSERT_EQ(v.Results.size(), passed.size());
        EXPECT_TRUE(v.Results[1].startsWith(QStringLiteral("SP:"))) << v.Results[1].toStdString();
        EXPECT_EQ(v.Results.mid(2), QStringList({"<none>", "<none>"})) << v.Results.join(u' ').toStdString();
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
        EXPECT_EQ(StoredCount(passed[1]), 1);
        for (const QString& row : {passed[0], passed[2], passed[3]})
            EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
    }
    struct TCase
    {
        const char* Name;
        const char* FailAt; // the first entry that cannot be written
        const char* KillAt; // the program kills itself before this entry
        QStringList Check;  // what the settling's check file holds
    };
    const TCase cases[] = {
        // The save in flight is decided at the next start by reading its
        // order back: stored, so neither file holds its rows.
        {"the outcome of a stored save fails, killed at once", "saved", "release\tSZ0001", {}},
        {"the outcome of a stored save fails, killed after the run's files", "saved", "files\t", {}},
        {"a save cannot be recorded, killed at once", "save\tSZ0002", "release\tSZ0002", {}},
        {"a save cannot be recorded, killed after the run's files", "save\tSZ0002", "files\t", {}},
        {"a lock cannot be recorded, killed after the run's files", "lock\tSZ0003", "files\t", {}},
        {"a release cannot be recorded, killed after the run's files", "release\tSZ0001", "files\t", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        const pid_t child = SpawnImportChild(
            App->Path(), {{"QTX_KILLED_RUN_RECORD_FAIL", c.FailAt}, {"QTX_KILLED_RUN_RECORD_KILL", c.KillAt}});
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_TRUE(WaitChildFor(child, RunDeadlineMs, status)) << "the program did not end within a minute";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the program was not killed at " << c.KillAt;
        DropDeadSessionsLocks();
        std::vector<int> storedFirst;
        for (const QString& row : rows)
            storedFirst.push_back(StoredCount(row));
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const QString settled = BoxTexts();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        const QStringList& restFiles = named.Rest;
        const QStringList& checkFiles = named.Check;
        // One rest file: the run's own when it wrote it.
        int restFilesThere = 0;
        for (QDirIterator it(App->Path(), {QStringLiteral("parts-rest-*")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++restFilesThere;
        EXPECT_EQ(restFilesThere, restFiles.size()) << settled.toStdString();
        ASSERT_LE(restFiles.size(), 1) << settled.toStdString();
        QStringList check;
        for (const QString& f : checkFiles)
            check << DataLinesOf(f);
        EXPECT_EQ(check, c.Check) << settled.toStdString();
        const QStringList rest = restFiles.isEmpty() ? QStringList() : DataLinesOf(restFiles[0]);
        for (int r = 0; r < rows.size(); ++r) {
            EXPECT_LE(storedFirst[r], 1) << rows[r].toStdString();
            // Offered again only when not stored.
            EXPECT_EQ(rest.contains(rows[r]), storedFirst[r] == 0 && !check.contains(rows[r]))
                << rows[r].toStdString() << "\n" << settled.toStdString();
        }
        if (!rest.isEmpty()) {
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(restFiles[0], path));
            const TRunView second = Run();
            EXPECT_EQ(second.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), rest.size())
                << second.Results.join(u' ').toStdString();
        }
        count(c.Name);
    }
    std::printf("[ figures  ] a record whose disk fills, %zu runs (1 in the window, %zu killed): %d rows, %d lost, "
                "%d doubled\n",
                std::size(cases) + 1, std::size(cases), total, lost, doubled);
}
