// The memory of stored rows, end to end (import_stored_rows): a row a run
// stored is passed over by any later file on any PC, known by what it
// stores, its rank among equal rows kept; rows noted before their save goes.

#include "parts_import_fixture.h"

// Two programs import the same file (each its own copy) on one error-log
// folder at once: the second imports it whole after the first clicked
// Import and before the first locks its first order. The first passes
// every row over then, naming the second's import, and notes none of them:
// each row is stored once.
TEST_F(PartsImportTest, TwoProgramsImportingOneFileAtOnceStoreEachRowOnce)
{
    const QString errLogDir = App->Path() + QStringLiteral("/sharedlog");
    const QString otherDir = App->Path() + QStringLiteral("/in2");
    ASSERT_TRUE(QDir().mkpath(errLogDir) && QDir().mkpath(otherDir));
    const auto useFolder = [&](const QString& Folder) { UseFolders(Folder, errLogDir); };
    // A part number does not name a part to update: a row stored twice is
    // a part added twice.
    Settings(kColumns, false, false);
    useFolder(ImportDir);
    const QStringList lines = {kTitle, QStringLiteral("SZ0001,W-01,新規,1,"), QStringLiteral("SZ0001,W-02,新規,2,"),
                               QStringLiteral("SZ0002,W-03,新規,3,")};
    WriteCsv(lines);
    {
        QFile f(otherDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    std::atomic<bool> fired{false};
    int status = -1;
    const TRunView first = Run([&](TFrmQtx4410&) {
        // The first request after the click: the first order is not locked yet.
        plat::SetHttpRequestObserver([&](const char*, const QString& Url) {
            if (QUrl(Url).path().startsWith(QStringLiteral("/api/test/")) || fired.exchange(true))
                return;
            useFolder(otherDir);
            qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
            qputenv("QT_QPA_PLATFORM", "offscreen");
            const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                                 "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
            qunsetenv("QTX_KILLED_RUN_APP");
            if (child > 0)
                ::waitpid(child, &status, 0);
        });
    });
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_TRUE(fired);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program: " << status;
    ASSERT_EQ(first.Results.size(), 3);
    for (const QString& result : first.Results)
        EXPECT_TRUE(result.startsWith(QStringLiteral("SP:")) && result.contains(QStringLiteral("parts.csv")))
            << result.toStdString();
    for (const char* part : {"W-01", "W-02", "W-03"})
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN = '%1'").arg(QLatin1String(part))),
                  QStringList({QStringLiteral("1")}))
            << part;
    // The rows are the second program's, noted once: the first noted none
    // (it wrote no run line of its own).
    std::map<TRowKey, TStoredBy> stored;
    QString error;
    ASSERT_TRUE(ReadStoredRows(errLogDir, stored, &error)) << error.toStdString();
    EXPECT_EQ(stored.size(), 3u);
    for (const auto& [key, by] : stored)
        EXPECT_FALSE(by.Undecided);
    int runLines = 0;
    for (const QString& name : QDir(errLogDir).entryList({QStringLiteral(".qtxstored-*")}, QDir::Files | QDir::Hidden)) {
        QFile f(errLogDir + u'/' + name);
        if (f.open(QIODevice::ReadOnly))
            runLines += static_cast<int>(f.readAll().count("\nrun\t"));
    }
    EXPECT_EQ(runLines, 1);
}

// The rows stored found damaged between the click and the first order's
// lock: whether another import stored the rows since is unknown, so no row
// of any order is stored, each says why, and the rest file holds them all.
TEST_F(PartsImportTest, RowsStoredUnreadableJustBeforeTheSaveStoreNothing)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
    WriteCsv({kTitle, QStringLiteral("SZ0001,V-01,新規,1,"), QStringLiteral("SZ0001,V-02,新規,2,"),
              QStringLiteral("SZ0002,V-03,新規,3,")});
    std::atomic<bool> fired{false};
    const TRunView v = Run([&](TFrmQtx4410&) {
        plat::SetHttpRequestObserver([&](const char*, const QString& Url) {
            if (QUrl(Url).path().startsWith(QStringLiteral("/api/test/")) || fired.exchange(true))
                return;
            QFile f(QDir(errLogDir).filePath(StoredRowsMonthName(plat::Now())));
            EXPECT_TRUE(f.open(QIODevice::Append));
            f.write("damaged\n");
        });
    });
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_TRUE(fired);
    ASSERT_EQ(v.Results.size(), 3);
    EXPECT_TRUE(v.Results[0].startsWith(QStringLiteral("NG:Not imported: the list of rows stored before could not")))
        << v.Results[0].toStdString();
    EXPECT_TRUE(v.Results[2].startsWith(QStringLiteral("NG:Not imported: the list of rows stored before could not")))
        << v.Results[2].toStdString();
    EXPECT_TRUE(v.Results[1].startsWith(QStringLiteral("NG"))) << v.Results[1].toStdString();
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN LIKE 'V-0%'")),
              QStringList({QStringLiteral("0")}));
    EXPECT_EQ(DataLinesOf(v.RestFile).size(), 3) << v.RestFile.toStdString();
}

// The rows a save carries are noted before it goes; a note that cannot be
// written stops the run before that save: no save is sent, the order is
// given back, and the rest file holds every row.
TEST_F(PartsImportTest, ASaveWhoseRowsCannotBeNotedIsNotSent)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    const QStringList rows = {QStringLiteral("SZ0001,N-01,新規,1,"), QStringLiteral("SZ0002,N-02,新規,2,")};
    const QString path = WriteCsv(QStringList{kTitle} + rows);
    const QString note = errLogDir + u'/' + StoredRowsMonthName(plat::Now());
    // The note becomes a folder just before the first save's rows are noted.
    TImportRunRecord::SetEntryHookForTests([note](const QByteArray& Entry) {
        if (Entry.startsWith("expect\t") && !QFileInfo(note).isDir()) {
            QFile::remove(note);
            QDir().mkpath(note);
        }
        return 0;
    });
    const TRunView v = Run();
    TImportRunRecord::SetEntryHookForTests({});
    QDir(note).removeRecursively();
    ASSERT_TRUE(v.Ran);
    EXPECT_EQ(Count("POST /api/processeditor"), 0);
    for (const QString& row : rows)
        EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
    // The row that went into the order shows that its order was not saved.
    EXPECT_EQ(v.Message.value(0), v.Text("MES_CANCELLEDUPDATE")) << v.Message.join(u' ').toStdString();
    // The run stopped there: the next order is not reached.
    EXPECT_EQ(v.Results.value(1), QStringLiteral("<none>")) << v.Results.join(u' ').toStdString();
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001"))) << "SZ0001 was left locked";
    ASSERT_FALSE(v.RestFile.isEmpty()) << v.ProgressAll.toStdString();
    EXPECT_EQ(DataLinesOf(v.RestFile), rows);
    EXPECT_TRUE(QFile::exists(path));
}

// The rows a run stored are known by the shared error-log folder: the kept
// file corrected, a rest file corrected after its own import and a copy of
// the kept file on another PC store only the rows not stored yet; the rows
// stored before are passed over, each naming the import that stored it, and
// a user who deleted such a part meanwhile stores it again by answering Yes.
TEST_F(PartsImportTest, ARowARunStoredIsNeverStoredAgainByAnyFileOnAnyPC)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    // Rows add parts: a row stored twice is a part twice.
    Settings(kColumns, false, false);
    const QString here = plat::MachineIdentity().HostName();
    const QString a = QStringLiteral("SZ0001,W-1,新規,1,PT01"), b = QStringLiteral("SZ0002,W-2,新規,2,PT99"),
                  bFixed = QStringLiteral("SZ0002,W-2,新規,2,PT01"), c = QStringLiteral("SZ0003,W-3,新規,3,");
    // Stored before: SP, naming the file, its line, and the PC.
    const auto passedOver = [](const TRunView& V, int Row, const QString& File, int Line, const QString& Machine) {
        const QString r = V.Results.value(Row - 1);
        EXPECT_TRUE(r.startsWith(QStringLiteral("SP:")) && r.contains(File) && r.contains(Machine) &&
                    r.contains(QStringLiteral("(its line %1)").arg(Line)))
            << "row " << Row << ": " << r.toStdString();
    };
    int doubled = 0, lost = 0;
    const auto count = [&](const QString& Figure, const QStringList& Rows) {
        int d = 0, l = 0;
        for (const QString& row : Rows) {
            const int n = StoredWithValues(row);
            EXPECT_EQ(n, 1) << Figure.toStdString() << ": " << row.toStdString();
            d += n > 1;
            l += n == 0;
        }
        std::printf("%s: %d rows, %d stored once, %d doubled, %d lost\n", Figure.toUtf8().constData(),
                    static_cast<int>(Rows.size()), static_cast<int>(Rows.size()) - d - l, d, l);
        doubled += d;
        lost += l;
    };

    // The first import: b's pattern is unknown, the file is kept.
    const QString path = WriteCsv({kTitle, a, b, c});
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_TRUE(first.Results.value(1).startsWith(QStringLiteral("NG:"))) << first.Results.value(1).toStdString();
    // The planner corrects b in the kept file and imports it: only b goes in.
    WriteCsv({kTitle, a, bFixed, c});
    Env->Dialogs().Clear();
    const TRunView kept = Run();
    ASSERT_TRUE(kept.Ran);
    passedOver(kept, 1, QStringLiteral("parts.csv"), 2, here);
    passedOver(kept, 3, QStringLiteral("parts.csv"), 4, here);
    EXPECT_EQ(kept.Results.value(1), QStringLiteral("OK:I"));
    EXPECT_EQ(kept.Message.value(0), kept.Results.value(0).mid(3));
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("2 rows of this file were stored before"))) << BoxTexts().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path)); // every row is in: the file moved
    // The rows passed over are their own kind in the summary, not errors.
    const QString ken = kept.Text("KEN");
    EXPECT_TRUE(kept.Progress.startsWith("3 / 3 " + kept.Text("SYORIKANRYO") + " (" + kept.Text("TORIKOMI") + ": 1" +
                                         kept.Text("KEN1") + " / " + kept.Text("DLG_ERROR") + ": 0" + ken + " / " +
                                         kept.Text("SKIP") + ": 0" + ken + " / " + kept.Text("PASSEDOVER") + ": 2" +
                                         ken + ") "))
        << kept.Progress.toStdString();
    count(QStringLiteral("the corrected kept file"), {a, bFixed, c});

    // A rest file of two rows, one failing again: imported, then corrected
    // itself (not its own rest file) and imported again.
    const QString d = QStringLiteral("SZ0001,W-4,新規,4,"), e = QStringLiteral("SZ0003,W-5,新規,5,PT99"),
                  eFixed = QStringLiteral("SZ0003,W-5,新規,5,PT01");
    TRawSession holder;
    ASSERT_TRUE(holder.Open(*Server));
    ASSERT_EQ(holder.Lock(*Server, OrderId(QStringLiteral("SZ0001"))), 200);
    // The record of a run of another PC that holds SZ0001 and did not end.
    const QString otherRecord = errLogDir + QStringLiteral("/.qtxrun-20261215-090000-4242-m0123abcd");
    {
        QFile f(otherRecord);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("qtx-run\t1\npath\t%2Fpc2%2Fparts.csv\nidentity\t1\t2\t3\t4\nstart\t20261215-090000\ntitles\t1\n"
                "lines\t2\npid\t4242\nowner\tpc-two\t%2Fpc2\nlock\tSZ0001\n");
    }
    WriteCsv({kTitle, d, e}, QStringLiteral("more.csv"));
    ImportFileNamed(QStringLiteral("more.csv"));
    const TRunView more = Run();
    holder.Logout(*Server);
    QFile::remove(otherRecord);
    EXPECT_TRUE(more.Results.value(0).contains(
        QStringLiteral("The import of /pc2/parts.csv started at 2026/12/15 09:00:00 on pc-two holds it")))
        << more.Results.value(0).toStdString();
    ASSERT_EQ(DataLinesOf(more.RestFile), (QStringList{d, e}));
    const QString restName = QFileInfo(more.RestFile).fileName();
    ASSERT_TRUE(QFile::copy(more.RestFile, ImportDir + u'/' + restName));
    ImportFileNamed(restName);
    const TRunView rest = Run();
    ASSERT_TRUE(rest.Ran);
    EXPECT_EQ(rest.Results.value(0), QStringLiteral("OK:I"));
    WriteCsv({kTitle, d, eFixed}, restName);
    const TRunView restFixed = Run();
    ASSERT_TRUE(restFixed.Ran);
    passedOver(restFixed, 1, restName, 2, here);
    EXPECT_EQ(restFixed.Results.value(1), QStringLiteral("OK:I"));
    count(QStringLiteral("the corrected rest file"), {d, eFixed});

    // The kept file as it was first, copied to another PC sharing the
    // error-log folder (its own import folder): nothing goes in twice.
    const QString otherDir = App->Path() + QStringLiteral("/pc2");
    ASSERT_TRUE(QDir().mkpath(otherDir));
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), otherDir);
        setup.UpdateFile();
    }
    ImportFileNamed(QStringLiteral("copy.csv"));
    {
        QFile f(otherDir + QStringLiteral("/copy.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(QStringList{kTitle, a, bFixed, c}.join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\n")));
    }
    auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
    pc2->FHostName = QStringLiteral("pc-two");
    std::unique_ptr<plat::IMachineIdentity> pc1 = plat::SetMachineIdentity(std::move(pc2));
    const TRunView other = Run();
    ASSERT_TRUE(other.Ran);
    passedOver(other, 1, QStringLiteral("parts.csv"), 2, here);
    passedOver(other, 2, QStringLiteral("parts.csv"), 3, here);
    passedOver(other, 3, QStringLiteral("parts.csv"), 4, here);
    count(QStringLiteral("the kept file on another PC"), {a, bFixed, c});

    // W-3 (no steps) deleted since: stored again when the user answers Yes.
    ASSERT_TRUE(Server->RunSql(QStringLiteral("DELETE FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN = 'W-3'")));
    {
        QFile f(otherDir + QStringLiteral("/copy.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(QStringList{kTitle, c}.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    Env->Dialogs().PushAnswer(plat::mr::Yes);
    const TRunView again = Run();
    plat::SetMachineIdentity(std::move(pc1));
    EXPECT_EQ(again.Results.value(0), QStringLiteral("OK:I"));
    EXPECT_EQ(StoredWithValues(c), 1);
    RecordProperty("RowsDoubled", doubled);
    RecordProperty("RowsLost", lost);
}

// A row is known by what it stores: the program's key of a row is the same
// for a spreadsheet's re-save of it and another for a correction.
TEST_F(PartsImportTest, ARowIsKnownByWhatItStoresNotByItsBytes)
{
    DefaultSettings();
    const QStringList columns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "CYAKUYMD"};
    const QString row = QStringLiteral("SZ0001,W-1,新規,1000,2027/01/11");
    struct TCase
    {
        const char* What;
        QString Line;
        bool Same;
        QStringList Columns = {}; // empty: columns
    };
    const std::vector<TCase> cases = {
        {"a date without its leading zeros", QStringLiteral("SZ0001,W-1,新規,1000,2027/1/11"), true},
        {"a thousands comma", QStringLiteral("SZ0001,W-1,新規,\"1,000\",2027/01/11"), true},
        {"a number with decimals", QStringLiteral("SZ0001,W-1,新規,1000.00,2027/01/11"), true},
        {"every field quoted", QStringLiteral("\"SZ0001\",\"W-1\",\"新規\",\"1000\",\"2027/01/11\""), true},
        {"blanks after the fields", QStringLiteral("SZ0001 ,W-1  ,新規 ,1000 ,2027/01/11 "), true},
        {"empty fields after the last column", QStringLiteral("SZ0001,W-1,新規,1000,2027/01/11,,"), true},
        {"the columns in another order", QStringLiteral("W-1,SZ0001,2027/1/11,新規,1000"), true,
         {"BUBAN", "SEIZONO", "CYAKUYMD", "BUNM", "SURYO"}},
        {"the quantity corrected", QStringLiteral("SZ0001,W-1,新規,1001,2027/01/11"), false},
        {"the date corrected", QStringLiteral("SZ0001,W-1,新規,1000,2027/01/12"), false},
        {"the name corrected", QStringLiteral("SZ0001,W-1,新規品,1000,2027/01/11"), false},
        {"the part number corrected", QStringLiteral("SZ0001,W-2,新規,1000,2027/01/11"), false},
        {"another order", QStringLiteral("SZ0002,W-1,新規,1000,2027/01/11"), false},
        {"a blank before the name (stored so)", QStringLiteral("SZ0001,W-1, 新規,1000,2027/01/11"), false},
        {"no part number", QStringLiteral("SZ0001,,新規,1000,2027/01/11"), false},
    };
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        const QString path = ImportDir + QStringLiteral("/key.csv");
        const auto key = [&](const QString& Line, const QStringList& Columns, const char* Break = "\r\n") {
            {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(plat::ToSystemCodePageLossy(Line) + Break);
            }
            TCsvFile csv(path);
            return w.RowKeyText(csv, {{QStringLiteral("columns"), Columns.join(u',')}});
        };
        const QString base = key(row, columns);
        EXPECT_EQ(key(row, columns, "\n"), base) << "LF for CR LF";
        EXPECT_EQ(key(row, columns, ""), base) << "no line break at the end";
        for (const TCase& c : cases)
            EXPECT_EQ(key(c.Line, c.Columns.isEmpty() ? columns : c.Columns) == base, c.Same)
                << c.What << ": " << key(c.Line, c.Columns.isEmpty() ? columns : c.Columns).toStdString() << " / "
                << base.toStdString();
        // No part number: the same whether the column is empty or not there.
        EXPECT_EQ(key(QStringLiteral("SZ0001,,新規,1000,2027/01/11"), columns),
                  key(QStringLiteral("SZ0001,新規,1000,2027/01/11"), {"SEIZONO", "BUNM", "SURYO", "CYAKUYMD"}));
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
}

// The kept file opened in a spreadsheet, its failed row corrected and saved
// again (dates without their leading zeros): only the corrected row goes
// in, every other row is passed over as stored before.
TEST_F(PartsImportTest, TheKeptFileResavedBySpreadsheetStoresOnlyItsCorrectedRow)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
    // Rows add parts: a row stored twice is a part twice.
    const QStringList columns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "CYAKUYMD"};
    Settings(columns, false, false);
    const QString title = kTitle + QStringLiteral(",着手日");
    const QStringList rows = {QStringLiteral("SZ0001,R-1,新規,1,PT01,2027/01/11"),
                              QStringLiteral("SZ0002,R-2,新規,2,PT99,2027/01/12"),
                              QStringLiteral("SZ0003,R-3,新規,1000,,2027/02/01")};
    WriteCsv(QStringList{title} + rows);
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_TRUE(first.Results.value(1).startsWith(QStringLiteral("NG:"))) << first.Results.value(1).toStdString();
    ASSERT_EQ(StoredCount(rows[0]), 1);
    ASSERT_EQ(StoredCount(rows[2]), 1);
    // As a spreadsheet writes it back: dates without leading zeros, the
    // quantity with its thousands comma, R-2's pattern corrected.
    {
        const QString path = ImportDir + QStringLiteral("/parts.csv");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(plat::ToSystemCodePageLossy(title + QStringLiteral("\r\nSZ0001,R-1,新規,1,PT01,2027/1/11\r\n"
                                                                   "SZ0002,R-2,新規,2,PT01,2027/1/12\r\n"
                                                                   "SZ0003,R-3,新規,\"1,000\",,2027/2/1\r\n")));
    }
    Env->Dialogs().Clear();
    const TRunView kept = Run();
    ASSERT_TRUE(kept.Ran);
    EXPECT_TRUE(kept.Results.value(0).startsWith(QStringLiteral("SP:"))) << kept.Results.value(0).toStdString();
    EXPECT_EQ(kept.Results.value(1), QStringLiteral("OK:I"));
    EXPECT_TRUE(kept.Results.value(2).startsWith(QStringLiteral("SP:"))) << kept.Results.value(2).toStdString();
    for (const QString& r : rows)
        EXPECT_EQ(StoredCount(r), 1) << r.toStdString();
}

// A file holds the same row twice; the first is stored, the second reaches
// the rest file (a blank line stopped the run): the rest file's import
// stores it, for it is the second of the two, not the first again.
TEST_F(PartsImportTest, TheSecondOfTwoEqualRowsIsStoredByTheRestFile)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
    Settings(kColumns, false, false);
    const QString twice = QStringLiteral("SZ0001,E-1,新規,1,");
    WriteCsv({kTitle, twice, QString(), twice, QStringLiteral("SZ0002,E-2,新規,2,")});
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_EQ(StoredCount(twice), 1);
    ASSERT_FALSE(first.RestFile.isEmpty());
    ASSERT_EQ(DataLinesOf(first.RestFile), (QStringList{twice, QStringLiteral("SZ0002,E-2,新規,2,")}));
    const QString restName = QFileInfo(first.RestFile).fileName();
    ASSERT_TRUE(QFile::copy(first.RestFile, ImportDir + u'/' + restName));
    ImportFileNamed(restName);
    Env->Dialogs().Clear();
    const TRunView rest = Run();
    ASSERT_TRUE(rest.Ran);
    EXPECT_EQ(rest.Results.value(0), QStringLiteral("OK:I"));
    EXPECT_EQ(StoredCount(twice), 2);
    EXPECT_EQ(StoredCount(QStringLiteral("SZ0002,E-2,新規,2,")), 1);
    EXPECT_FALSE(BoxTexts().contains(QStringLiteral("stored before"))) << BoxTexts().toStdString();
}

// A rest file left over after its rows went in from another file: imported
// later, it says at once that every row of it is stored already, asks no
// question about storing them again, sends nothing and writes no rest file
// of its own.
TEST_F(PartsImportTest, ARestFileWhoseRowsAreAllStoredSinceSaysSoAndLeavesNoRest)
{
    DefaultSettings();
    const QStringList rows = {QStringLiteral("SZ0001,Y-1,新規,1,PT01"), QStringLiteral("SZ0002,Y-2,新規,2,"),
                              QStringLiteral("SZ0002,Y-3,新規,3,PT01")};
    WriteCsv(QStringList{kTitle} + rows);
    const TRunView first = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"save","seizono":"SZ0002","action":"status","status":500})");
    });
    ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLogAll.toStdString();
    ASSERT_EQ(DataLinesOf(first.RestFile), rows.mid(1));
    // The same rows go in from another file.
    WriteCsv({kTitle, rows[1], rows[2]}, QStringLiteral("again.csv"));
    ImportFileNamed(QStringLiteral("again.csv"));
    ASSERT_EQ(Run().Results, QStringList({"OK:I", "OK:I"}));

    const QString name = QFileInfo(first.RestFile).fileName();
    ASSERT_TRUE(QFile::copy(first.RestFile, ImportDir + u'/' + name));
    ImportFileNamed(name);
    Env->Dialogs().Clear();
    const int saves = Count(QStringLiteral("POST /api/processeditor"));
    QString said;
    const TRunView rest = Run([&](TFrmQtx4410&) {
        said = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTALLSTORED"),
                                          {name, QStringLiteral("2"), QStringLiteral("again.csv"), QStringLiteral("@"),
                                           QStringLiteral("@")})
                   .section(u'@', 0, 0);
    });
    ASSERT_TRUE(rest.Ran);
    EXPECT_TRUE(BoxTexts().startsWith(said)) << BoxTexts().toStdString();
    EXPECT_EQ(BoxTexts().count(u'\n'), 1) << "one box, no question: " << BoxTexts().toStdString();
    for (const QString& r : rest.Results)
        EXPECT_TRUE(r.startsWith(QStringLiteral("SP:"))) << r.toStdString();
    EXPECT_EQ(Count(QStringLiteral("POST /api/processeditor")), saves);
    EXPECT_TRUE(rest.RestFile.isEmpty() && rest.CheckFile.isEmpty()) << rest.ProgressAll.toStdString();
    for (const QString& row : rows)
        EXPECT_EQ(StoredCount(row), 1) << row.toStdString();
}
