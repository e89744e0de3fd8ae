// The memory of stored rows, end to end (import_stored_rows): a row a run
// stored is passed over by any later file on any PC, known by what it
// stores, its rank among equal rows kept; rows noted before their save goes.

#include <QAbstractButton>
#include <QLayout>
#include <QMessageBox>

#include <algorithm>

#include "parts_import_fixture.h"
#include "qtxcommon/import_sent_saves.h"
#include "util/orvel_identity.h"
#include "util/shared_clock.h"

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
    // A part number does not name a part to update: a row stored twice is
    // a part added twice.
    Settings(kColumns, false, false);
    UseFolders(ImportDir, errLogDir);
    const QStringList lines = {kTitle, QStringLiteral("SZ0001,W-01,新規,1,"), QStringLiteral("SZ0001,W-02,新規,2,"),
                               QStringLiteral("SZ0002,W-03,新規,3,")};
    WriteCsv(lines);
    int status = -1;
    const TRunView first = RunWhileAnotherProgramImports(otherDir, QStringLiteral("parts.csv"), lines, errLogDir, status);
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
    std::atomic<bool> fired{false}, clickAsked{false};
    const TRunView v = Run([&](TFrmQtx4410&) {
        plat::SetHttpRequestObserver([&](const char*, const QString& Url) {
            if (QUrl(Url).path().startsWith(QStringLiteral("/api/test/")))
                return;
            // The click's own question of the server's time comes before
            // the rows are judged: the run's requests follow it.
            if (!clickAsked.exchange(true) && QUrl(Url).path() == QStringLiteral("/api/sysdate"))
                return;
            if (fired.exchange(true))
                return;
            QFile f(QDir(errLogDir).filePath(StoredRowsMonthName(SharedNow())));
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

// The rows a save carries are noted, and what decides the save is written
// beside them, before it goes; a note or a saves' file that cannot be
// written stops the run before that save: no save is sent, the order is
// given back, and the rest file holds every row. What decides a save is on
// the disk before its rows are noted sent: without it no row is.
TEST_F(PartsImportTest, ASaveWhoseRowsCannotBeNotedIsNotSent)
{
    for (const bool sentFile : {false, true}) {
        SCOPED_TRACE(sentFile ? "the saves' file cannot be written" : "the note cannot be written");
        const QString errLogDir = DefaultSettingsWithErrLogIn(sentFile ? QStringLiteral("sentlog") : QStringLiteral("sharedlog"));
        const QStringList rows = {QStringLiteral("SZ0001,N-01,新規,1,"), QStringLiteral("SZ0002,N-02,新規,2,")};
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        const QString note = errLogDir + u'/' + StoredRowsMonthName(SharedNow());
        // The note, or the run's saves' file, becomes a folder just before
        // the first save's rows are noted.
        QString unwritable;
        TImportRunRecord::SetEntryHookForTests([&](const QByteArray& Entry) {
            if (!Entry.startsWith("expect\t") || !unwritable.isEmpty())
                return 0;
            unwritable = note;
            if (sentFile) {
                const QStringList records =
                    QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden);
                // The run took its number as it began: the next one is the one after it.
                const quint64 runNo = gloOrvelLib_NextRunNumber() - 1;
                unwritable = errLogDir + u'/' +
                             SentSavesName(QStringLiteral("parts.csv"), records.value(0).mid(8, 15),
                                           plat::MachineIdentity().HostName(), gloOrvelLib_GetMachineId(), runNo);
            }
            QFile::remove(unwritable);
            QDir().mkpath(unwritable);
            return 0;
        });
        const TRunView v = Run();
        TImportRunRecord::SetEntryHookForTests({});
        QDir(unwritable).removeRecursively();
        ASSERT_TRUE(v.Ran);
        EXPECT_EQ(Count("POST /api/processeditor"), 0);
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
        // The row that went into the order shows that its order was not saved.
        EXPECT_EQ(v.Message.value(0), v.Text("MES_CANCELLEDUPDATE")) << v.Message.join(u' ').toStdString();
        // The run stopped there: the next order is not reached.
        EXPECT_EQ(v.Results.value(1), QStringLiteral("<none>")) << v.Results.join(u' ').toStdString();
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
        EXPECT_TRUE(v.ErrLogAll.contains(unwritable)) << v.ErrLogAll.toStdString();
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001"))) << "SZ0001 was left locked";
        ASSERT_FALSE(v.RestFile.isEmpty()) << v.ProgressAll.toStdString();
        EXPECT_EQ(DataLinesOf(v.RestFile), rows);
        EXPECT_TRUE(QFile::exists(path));
        if (sentFile) {
            QFile memory(note);
            EXPECT_TRUE(!memory.open(QIODevice::ReadOnly) || !memory.readAll().contains("\nsent\t"))
                << "rows noted sent without what decides their save";
        }
    }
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
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("Rows of this file that imports stored before: 2 rows")))
        << BoxTexts().toStdString();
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
    ASSERT_TRUE(ImportCopyOf(more.RestFile));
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
    // A file of one row cannot tell whose import stored it: Yes, it was this
    // file's; then Yes, store it again.
    Env->Dialogs().PushAnswer(plat::mr::Yes);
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
    ASSERT_TRUE(ImportCopyOf(first.RestFile));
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
    ASSERT_TRUE(ImportCopyOf(first.RestFile));
    Env->Dialogs().Clear();
    const int saves = Count(QStringLiteral("POST /api/processeditor"));
    QString said;
    const TRunView rest = Run([&](TFrmQtx4410&) {
        said = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTALLSTORED"),
                                          {name, QStringLiteral("2 rows"), QStringLiteral("again.csv"), QStringLiteral("@"),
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

// ---- How a file relates to the imports that stored its rows, and the key of a row ----

namespace {

struct TRun
{
    QStringList Results; // per data row
    QString Progress;
    QString InfoLog;
    QString Boxes; // the texts of the message boxes of this run
    // Captions, taken while the program's texts are loaded.
    std::map<QString, QString> Texts;
    QString Text(const char* Key) const
    {
        const auto it = Texts.find(QString::fromLatin1(Key));
        return it == Texts.end() ? QString() : it->second;
    }
};

// The memory of stored rows as a planner means it: the fixture of the
// tests below, the error log's folder shared as two PCs share it, and a
// run's boxes answered in turn.
class RowsStoredBeforeTest : public PartsImportTest
{
protected:
    void SetUp() override
    {
        // A signal an earlier test sent leaves the program's requests cancelled.
        plat::ResetHttpCancelForTest();
        PartsImportTest::SetUp();
        DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
        Columns(kColumns, false);
    }

    // The Columns dialog's choice: the columns in this order, one title
    // row, and "Update the same part number".
    void Columns(const QStringList& Names, bool UniqueBuban) { Settings(Names, UniqueBuban, false); }

    // The file Name in Folder (the import folder by default), a title line
    // and Lines, in the system code page with CR LF; the next start opens it.
    void File(const QString& Name, const QStringList& Lines, const QString& Folder = QString())
    {
        const QString dir = Folder.isEmpty() ? ImportDir : Folder;
        QFile f(dir + u'/' + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(plat::ToSystemCodePageLossy((QStringList{QStringLiteral("title")} + Lines).join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\n")));
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), dir);
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), Name);
        setup.UpdateFile();
    }

    // day.csv of Rows imported with the save of SZ0001 refused, then the
    // rest file it leaves, with that save refused again: the day file's rest
    // files in the shared log folder, oldest first (both holding Refused,
    // the refused order's rows); empty, with a failure, where they are not so.
    QStringList RefusedTwice(const QStringList& Rows, const QStringList& Refused)
    {
        const QString errLog = App->Path() + QStringLiteral("/sharedlog");
        const auto restsNow = [&] {
            return QDir(errLog).entryList({QStringLiteral("day-rest-*.csv")}, QDir::Files, QDir::Name);
        };
        const QByteArray refused = R"({"op":"save","seizono":"SZ0001","action":"status","status":500})";
        File(QStringLiteral("day.csv"), Rows);
        Fault(refused);
        Import();
        QStringList rests = restsNow();
        if (rests.size() != 1 || DataLinesOf(errLog + u'/' + rests.front()).mid(1) != Refused) {
            ADD_FAILURE() << "the day file's rest file: " << rests.join(u' ').toStdString();
            return {};
        }
        NextSecond();
        RestFileIntoImportFolder(errLog + u'/' + rests.front());
        Fault(refused);
        Import();
        rests = restsNow();
        if (rests.size() != 2 || DataLinesOf(errLog + u'/' + rests.back()).mid(1) != Refused) {
            ADD_FAILURE() << "the rest file's rest file: " << rests.join(u' ').toStdString();
            return {};
        }
        return rests;
    }

    // The rest file at Path imported the next second: every one of its Count
    // rows passed over, and each of Rows a part once.
    void RestFilePassesAllOver(const QString& Path, int Count, const QStringList& Rows)
    {
        NextSecond();
        RestFileIntoImportFolder(Path);
        const TRun rest = Import();
        ASSERT_EQ(rest.Results.size(), Count);
        for (const QString& result : rest.Results)
            EXPECT_TRUE(result.startsWith(QStringLiteral("SP:"))) << result.toStdString() << rest.Boxes.toStdString();
        for (const QString& row : Rows)
            EXPECT_EQ(Parts(row), 1) << row.toStdString();
    }

    // Rows as a spreadsheet saves them again: every field quoted, and (a
    // sort undone) backwards: other bytes, the same rows.
    static QStringList ReSaved(const QStringList& Rows)
    {
        QStringList resaved;
        for (const QString& row : Rows)
            resaved.prepend(u'"' + row.split(u',').join(QStringLiteral("\",\"")) + u'"');
        return resaved;
    }

    // Starts the program, opens the file, imports it (the boxes answered
    // by Answers in turn, then by their default buttons) and closes.
    TRun Import(const std::vector<int>& Answers = {})
    {
        Env->Dialogs().Clear();
        for (const int a : Answers)
            Env->Dialogs().PushAnswer(a);
        TRun r;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            for (const char* key : {"PASSEDOVER", "PASSEDOVEREQUAL", "KEN", "KEN1"})
                r.Texts[QString::fromLatin1(key)] = gloOrvelLib_GetCaption(QString::fromLatin1(key));
            w.meiOpenClick();
            EXPECT_NE(w.CsvFile(), nullptr);
            if (w.CsvFile()) {
                w.meiImportClick();
                w.WaitForRun();
            }
            for (int row = 1; row < w.Preview()->RowCount(); ++row) {
                QString result;
                r.Results << (w.ImpManager()->Results().TryGetValue(row, result) ? result : QStringLiteral("<none>"));
            }
            r.Progress = w.labProgress->Caption();
            QFile log(w.ImpManager()->LogFileName());
            if (log.open(QIODevice::ReadOnly))
                r.InfoLog = plat::FromSystemCodePageLossy(log.readAll());
            w.close();
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
        for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            r.Boxes += box.Box.Text + u'\n';
        return r;
    }

    // The rest file at Path copied into the import folder (a copy there
    // before replaced), as the guide says, and named for the next start.
    void RestFileIntoImportFolder(const QString& Path)
    {
        const QString name = QFileInfo(Path).fileName();
        QFile::remove(ImportDir + u'/' + name);
        ASSERT_TRUE(QFile::copy(Path, ImportDir + u'/' + name));
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), ImportDir);
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), name);
        setup.UpdateFile();
    }

    // How many parts of the order have this part number (empty: none) and
    // name.
    int Parts(const QString& Order, const QString& Number, const QString& Name) const
    {
        QStringList rows;
        QString error;
        EXPECT_TRUE(QuerySqliteRows(Server->DbPath(),
                                    QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = '%1' AND "
                                                   "COALESCE(BUBAN, '') = '%2' AND BUNM = '%3'")
                                        .arg(Order, Number, Name),
                                    rows, &error))
            << error.toStdString();
        return rows.value(0).toInt();
    }
    // Parts() of a row "order,number,name,...".
    int Parts(const QString& Row) const
    {
        return Parts(Row.section(u',', 0, 0), Row.section(u',', 1, 1), Row.section(u',', 2, 2));
    }
};

} // namespace

// The same rows imported again from a file without its two empty columns
// (Drawing number, Material), the Columns set to match: every row passed
// over by the default answer, none stored twice. With "Update the same part
// number" the rows with a part number may clear those values on their part,
// so they are imported (as updates: still one part each), and the rows
// without part number are passed over.
TEST_F(RowsStoredBeforeTest, AFileWithoutItsEmptyColumnsStoresNoRowAgain)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "ZUBAN", "ZAISITU"};
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update the same part number" : "rows add parts");
        const QString order = update ? QStringLiteral("SZ0002") : QStringLiteral("SZ0003");
        // Most rows name their part: under the option those are updates,
        // keyed apart without the columns, and must not make the file's
        // rows without part number look like another file's.
        QStringList rows = {order + QStringLiteral(",,座金,4"), order + QStringLiteral(",,座金,4"),
                            order + QStringLiteral(",,ボルト,8")};
        for (int i = 1; i <= 8; ++i)
            rows << order + QStringLiteral(",E-%1,軸%1,%1").arg(i);
        QStringList withEmpty;
        for (const QString& row : rows)
            withEmpty << row + QStringLiteral(",,");
        Columns(wide, update);
        File(QStringLiteral("template.csv"), withEmpty);
        const TRun first = Import();
        for (const QString& result : first.Results)
            EXPECT_TRUE(result.startsWith(QStringLiteral("OK"))) << result.toStdString();

        Columns(kColumns.mid(0, 4), update);
        File(QStringLiteral("tidied.csv"), rows);
        const TRun again = Import();
        ASSERT_EQ(again.Results.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const bool updates = update && !rows[i].section(u',', 1, 1).isEmpty();
            EXPECT_TRUE(again.Results[i].startsWith(updates ? QStringLiteral("OK:U") : QStringLiteral("SP:")))
                << rows[i].toStdString() << ": " << again.Results[i].toStdString();
            EXPECT_EQ(Parts(rows[i]), rows[i].contains(QStringLiteral("座金")) ? 2 : 1) << rows[i].toStdString();
        }
    }
}

// PC 1 imports its day-3 file; PC 2's day-6 file holds new rows and one
// standard part without part number equal to one of day 3: the default
// answer stores it (a part of its own). A copy of the day-3 file under
// another name on PC 2 passes every row over, naming the import that stored
// it; the kept file re-saved passes its stored rows over; a week's file
// repeating two parts on purpose stores them. Rows passed over as equal to
// other files' rows are counted apart.
TEST_F(RowsStoredBeforeTest, ARowThatOnlyEqualsAnotherFilesRowIsStoredByTheDefaultAnswer)
{
    const QString here = plat::MachineIdentity().HostName();
    const QString standard = QStringLiteral("SZ0001,,標準ボルト,4,");
    QStringList day3;
    for (int i = 1; i <= 6; ++i)
        day3 << QStringLiteral("SZ0001,D3-%1,部品%1,%1,PT01").arg(i);
    day3.insert(3, standard);
    // One row fails (an unknown pattern): the file is kept.
    day3 << QStringLiteral("SZ0002,D3-9,部品9,9,PT99");
    File(QStringLiteral("day3.csv"), day3);
    const TRun first = Import();
    ASSERT_TRUE(first.Results.last().startsWith(QStringLiteral("NG"))) << first.Results.last().toStdString();
    ASSERT_EQ(Parts(standard), 1);

    {
        SCOPED_TRACE("a new day's file on PC 2 with one standard part equal to day 3's");
        const TOtherPC pc2;
        QStringList day6;
        for (int i = 1; i <= 5; ++i)
            day6 << QStringLiteral("SZ0001,D6-%1,部品%1,%1,PT01").arg(i);
        day6.insert(2, standard);
        const QString otherDir = App->Path() + QStringLiteral("/pc2");
        QDir().mkpath(otherDir);
        File(QStringLiteral("day6.csv"), day6, otherDir);
        const TRun day6Run = Import();
        for (const QString& result : day6Run.Results)
            EXPECT_EQ(result, QStringLiteral("OK:I"));
        EXPECT_EQ(Parts(standard), 2);
        // The question named the row and the import of the equal one.
        EXPECT_TRUE(day6Run.Boxes.contains(QStringLiteral("line 4: the import of day3.csv started at")))
            << day6Run.Boxes.toStdString();
        EXPECT_TRUE(day6Run.InfoLog.contains(QStringLiteral("line 4: the import of day3.csv"))) << day6Run.InfoLog.toStdString();

        SCOPED_TRACE("a copy of the day-3 file under another name, on PC 2");
        File(QStringLiteral("copy of day3.csv"), day3, otherDir);
        const TRun copy = Import();
        ASSERT_EQ(copy.Results.size(), day3.size());
        for (int i = 0; i + 1 < day3.size(); ++i) {
            EXPECT_TRUE(copy.Results[i].startsWith(QStringLiteral("SP:")) &&
                        copy.Results[i].contains(QStringLiteral("day3.csv (its line %1)").arg(i + 2)) &&
                        copy.Results[i].contains(here))
                << copy.Results[i].toStdString();
            EXPECT_EQ(Parts(day3[i]), day3[i] == standard ? 2 : 1) << day3[i].toStdString();
        }
        EXPECT_TRUE(copy.Progress.contains(copy.Text("PASSEDOVER") + QStringLiteral(": 7") + copy.Text("KEN")))
            << copy.Progress.toStdString();
    }

    {
        SCOPED_TRACE("the kept file re-saved by a spreadsheet");
        QStringList resaved;
        for (const QString& row : day3)
            resaved << u'"' + row.split(u',').join(QStringLiteral("\",\"")) + u'"';
        File(QStringLiteral("day3.csv"), resaved);
        const TRun kept = Import();
        ASSERT_EQ(kept.Results.size(), day3.size());
        for (int i = 0; i + 1 < day3.size(); ++i) {
            EXPECT_TRUE(kept.Results[i].startsWith(QStringLiteral("SP:"))) << kept.Results[i].toStdString();
            EXPECT_EQ(Parts(day3[i]), day3[i] == standard ? 2 : 1) << day3[i].toStdString();
        }
    }

    {
        SCOPED_TRACE("a week's file repeating two parts on purpose");
        QStringList week;
        for (int i = 1; i <= 8; ++i)
            week << QStringLiteral("SZ0003,W-%1,週部品%1,%1,").arg(i);
        week << day3[0] << day3[4];
        File(QStringLiteral("week.csv"), week);
        const TRun weekRun = Import();
        for (const QString& result : weekRun.Results)
            EXPECT_EQ(result, QStringLiteral("OK:I"));
        EXPECT_EQ(Parts(day3[0]), 2);
        EXPECT_EQ(Parts(day3[4]), 2);
    }

    {
        SCOPED_TRACE("No to All: the standard part taken for the same part, counted apart");
        QStringList day7 = {QStringLiteral("SZ0003,D7-1,部品1,1,"), QStringLiteral("SZ0003,D7-2,部品2,2,"),
                            QStringLiteral("SZ0003,D7-3,部品3,3,"), standard};
        File(QStringLiteral("day7.csv"), day7);
        const TRun day7Run = Import({plat::mr::NoToAll});
        EXPECT_TRUE(day7Run.Results.value(3).startsWith(QStringLiteral("SP:Passed over: this row equals a row")))
            << day7Run.Results.value(3).toStdString();
        EXPECT_EQ(Parts(standard), 2);
        EXPECT_TRUE(day7Run.Progress.contains(day7Run.Text("PASSEDOVEREQUAL") + QStringLiteral(": 1") +
                                              day7Run.Text("KEN1") + u')'))
            << day7Run.Progress.toStdString();
        EXPECT_FALSE(day7Run.Progress.contains(day7Run.Text("PASSEDOVER") + u':'))
            << day7Run.Progress.toStdString();
    }
}

// A row's key holds what its import stores, column by column: an empty
// value keys as the column not selected where the import stores the same
// either way (a new part's text columns, dates and pattern), and apart
// where it does not (a row that may update a part clears the value there;
// an empty quantity is 0, a new part without the column takes the suite's
// default). A value is always a value. Laid out as an earlier file that
// had the column, a row without it keys as that file's row with it empty,
// but for the quantity.
TEST_F(RowsStoredBeforeTest, AnEmptyValueKeysAsNoColumnWhereTheImportStoresTheSame)
{
    struct TColumn
    {
        QString Field;
        QString Value;
    };
    const std::vector<TColumn> all = {
        {"SEIZONO", "SZ0001"},         {"BUBAN", "K-1"},       {"BUCD", "P0001"},   {"BUNM", "軸"},
        {"ZUBAN", "DWG-1"},            {"SURYO", "2"},         {"ZAISITU", "S45C"}, {"CYAKUYMD", "2027/01/11"},
        {"NOUKIYMD", "2027/01/20"},    {"OPTION1", "o1"},      {"OPTION2", "o2"},   {"OPTIONFILE1", "f.pdf"},
        {"KOTEIPTNCD", "PT01"}};
    int cases = 0;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        // Every selectable column is in the table.
        QStringList defined;
        for (int j = 0; j < w.ImpManager()->AllColInfoCount(); ++j)
            defined << w.ImpManager()->GetAllColInfo(j)->FieldNM;
        QStringList listed;
        for (const TColumn& c : all)
            listed << c.Field;
        EXPECT_EQ(defined, listed);
        const QString path = ImportDir + QStringLiteral("/key.csv");
        // The key of a line of these fields under these columns.
        const auto key = [&](const QStringList& Fields, const QStringList& Columns, bool Update) {
            {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(plat::ToSystemCodePageLossy(Fields.join(u',')) + "\r\n");
            }
            TCsvFile csv(path);
            return w.RowKeyText(csv, {{QStringLiteral("columns"), Columns.join(u',')},
                                      {QStringLiteral("UNIQUE_BUBAN"), Update ? QStringLiteral("1") : QStringLiteral("0")}});
        };
        // The key of such a line laid out as a file of the columns Earlier
        // (LayoutRowKeyText).
        const auto laidKey = [&](const QStringList& Fields, const QStringList& Columns, bool Update,
                                 const QStringList& Earlier) {
            {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(plat::ToSystemCodePageLossy(Fields.join(u',')) + "\r\n");
            }
            TCsvFile csv(path);
            return w.LayoutRowKeyText(
                csv,
                {{QStringLiteral("columns"), Columns.join(u',')},
                 {QStringLiteral("UNIQUE_BUBAN"), Update ? QStringLiteral("1") : QStringLiteral("0")}},
                {{QStringLiteral("columns"), Earlier.join(u',')}});
        };
        // The order is never empty in a row that stores (the row fails).
        for (std::size_t at = 1; at < all.size(); ++at) {
            const QString field = all[at].Field;
            for (const bool update : {false, true})
                for (const bool partNumber : {false, true}) {
                    if (field == QStringLiteral("BUBAN") && partNumber)
                        continue;
                    QStringList columns, emptyHere, without, withValue;
                    for (std::size_t i = 0; i < all.size(); ++i) {
                        const QString value =
                            all[i].Field == QStringLiteral("BUBAN") && !partNumber ? QString() : all[i].Value;
                        columns << all[i].Field;
                        emptyHere << (i == at ? QString() : value);
                        withValue << (i == at ? all[i].Value : value);
                        if (i != at)
                            without << value;
                    }
                    QStringList others = columns;
                    others.removeAt(static_cast<qsizetype>(at));
                    const bool same = field == QStringLiteral("BUBAN") || field == QStringLiteral("KOTEIPTNCD") ||
                                      (field != QStringLiteral("SURYO") && !(update && partNumber));
                    const std::string what = field.toStdString() + (update ? ", updating" : ", adding") +
                                             (partNumber ? ", with a part number" : ", without part number");
                    EXPECT_EQ(key(emptyHere, columns, update) == key(without, others, update), same) << what;
                    EXPECT_NE(key(withValue, columns, update), key(without, others, update)) << what << ": a value";
                    // The line without the column, laid out as a file that
                    // had it: its key is that file's line with the column
                    // empty, but for the quantity (an empty one is 0, no
                    // column the suite's default: apart whatever the row;
                    // fault: every column it lacks keyed empty, whatever
                    // its kind); never that file's line with a value.
                    const QString laid = laidKey(without, others, update, columns);
                    EXPECT_EQ(laid == key(emptyHere, columns, update), field != QStringLiteral("SURYO"))
                        << what << ": laid out as the earlier file";
                    EXPECT_NE(laid, key(withValue, columns, update)) << what << ": laid out, a value";
                    ++cases;
                }
        }
        // Blanks in a date are no date.
        EXPECT_EQ(key({"SZ0001", "", "軸", "1", "  "}, {"SEIZONO", "BUBAN", "BUNM", "SURYO", "CYAKUYMD"}, false),
                  key({"SZ0001", "", "軸", "1"}, {"SEIZONO", "BUBAN", "BUNM", "SURYO"}, false));
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_EQ(cases, 11 * 4 + 2);
}

// Rows an earlier version noted, which wrote every empty column into a
// row's key: a file imported before the update is known after it, so its
// rows are not stored a second time.
TEST_F(RowsStoredBeforeTest, RowsAnEarlierVersionNotedAreKnownAfterTheUpdate)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "ZUBAN", "ZAISITU"};
    const QStringList rows = {QStringLiteral("SZ0003,V-1,軸,1,,"), QStringLiteral("SZ0003,,座金,4,,"),
                              QStringLiteral("SZ0003,,座金,4,,")};
    Columns(wide, false);
    File(QStringLiteral("before.csv"), rows);
    // The earlier version's import: its rows noted under their former keys
    // (the parts themselves are left out: only what the memory holds counts).
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        TCsvFile csv(ImportDir + QStringLiteral("/before.csv"));
        const TRunSettings settings = {{QStringLiteral("columns"), wide.join(u',')},
                                       {QStringLiteral("UNIQUE_BUBAN"), QStringLiteral("0")}};
        const std::map<int, TRowKey> keys =
            RowKeysOfFile(csv, {2, 3, 4}, settings, {}, [&](const TCsvFile& Line, const TRunSettings& Settings) {
                return w.FormerRowKeyText(Line, Settings);
            });
        // An hour before the stand-in's clock starts: a moment of the site.
        TStoredRowsNote note;
        note.Begin(App->Path() + QStringLiteral("/sharedlog"), ImportDir + QStringLiteral("/before.csv"),
                   QStringLiteral("20240506-060000"), keys);
        QString error;
        EXPECT_TRUE(note.Note({2, 3, 4}, error)) << error.toStdString();
        w.close();
    };
    ASSERT_EQ(ProgramMain(hooks), 0);
    const TRun again = Import();
    ASSERT_EQ(again.Results.size(), rows.size());
    for (const QString& result : again.Results)
        EXPECT_TRUE(result.startsWith(QStringLiteral("SP:")) && result.contains(QStringLiteral("before.csv")))
            << result.toStdString();
    EXPECT_EQ(Parts(rows[1]), 0);
}

// PC 1's import stores its first 4 rows (2 without part number) and stops
// at a blank line; PC 2's file holds those 4 rows after a blank line among
// 9 new ones: at the click they are PC 2's file's rows stored before (4 of
// the 4 PC 1's import stored), passed over. PC 2's run stops at the blank
// line; PC 1's rest file then goes in, and PC 2's rest file after it:
// the 4 rows are in no rest file, so none is judged again against PC 1's
// import grown to 10 rows, and each part is stored once.
TEST_F(RowsStoredBeforeTest, ARowPassedOverAtTheClickIsNoRestOfARunThatStopsBeforeIt)
{
    const QString errLog = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    Settings(kColumns, false, false);
    const QStringList common = {QStringLiteral("SZ0001,R-1,共通1,1,"), QStringLiteral("SZ0001,,共通2,2,"),
                                QStringLiteral("SZ0001,R-3,共通3,3,"), QStringLiteral("SZ0001,,共通4,4,")};
    QStringList pc1Rest, pc2Rest;
    for (int i = 5; i <= 10; ++i)
        pc1Rest << QStringLiteral("SZ0002,R-%1,一%1,%1,").arg(i);
    for (int i = 2; i <= 9; ++i)
        pc2Rest << QStringLiteral("SZ0003,S-%1,二%1,%1,").arg(i);
    WriteCsv(QStringList{kTitle} + common + QStringList{QString()} + pc1Rest);
    const TRunView pc1 = Run();
    ASSERT_FALSE(pc1.RestFile.isEmpty()) << pc1.ErrLogAll.toStdString();
    ASSERT_EQ(DataLinesOf(pc1.RestFile), pc1Rest);
    QThread::msleep(1100);

    const QString home = ImportDir, other = App->Path() + QStringLiteral("/pc2");
    ASSERT_TRUE(QDir().mkpath(other));
    QString pc2RestFile;
    {
        const TOtherPC pc2;
        ImportDir = other;
        UseFolders(other, errLog);
        WriteCsv(QStringList{kTitle, QStringLiteral("SZ0003,S-1,二1,1,"), QString()} + common + pc2Rest);
        Env->Dialogs().Clear();
        const TRunView run = Run();
        ASSERT_EQ(run.Results.value(0), QStringLiteral("OK:I"));
        pc2RestFile = run.RestFile;
        ASSERT_FALSE(pc2RestFile.isEmpty()) << run.ErrLogAll.toStdString();
        ImportDir = home;
    }
    QThread::msleep(1100);
    UseFolders(home, errLog);
    const QString pc1Name = QFileInfo(pc1.RestFile).fileName();
    ASSERT_TRUE(QFile::copy(pc1.RestFile, home + u'/' + pc1Name));
    ImportFileNamed(pc1Name);
    for (const QString& r : Run().Results)
        EXPECT_EQ(r, QStringLiteral("OK:I"));
    {
        const TOtherPC pc2;
        UseFolders(other, errLog);
        EXPECT_EQ(DataLinesOf(pc2RestFile), pc2Rest);
        const QString name = QFileInfo(pc2RestFile).fileName();
        ASSERT_TRUE(QFile::copy(pc2RestFile, other + u'/' + name));
        ImportFileNamed(name);
        Env->Dialogs().Clear();
        Run();
    }
    for (const QString& row : common + pc1Rest + pc2Rest)
        EXPECT_EQ(Parts(row), 1) << row.toStdString();
}

// A small day's file: yesterday's daily-1214.csv held a bolt and a washer
// without part number and two new parts, today's daily-1215.csv the same two
// standard parts and two other new parts. Two rows of four, half of either
// file and no more: another file's, both standard parts stored by the
// default answer (fault: at least half of either taken for this file's, as
// before, passes both over). A file of the same name every day whose two
// rows are the daily grease and one new part stores the grease too (fault:
// its one row of yesterday's many left untold, asked, and passed over by
// the default answer).
TEST_F(RowsStoredBeforeTest, ASmallNewDaysFileStoresYesterdaysStandardParts)
{
    const QString bolt = QStringLiteral("SZ0001,,標準ボルト,4,");
    const QString washer = QStringLiteral("SZ0001,,標準座金,8,");
    File(QStringLiteral("daily-1214.csv"),
         {bolt, washer, QStringLiteral("SZ0001,N14-1,部品1,1,"), QStringLiteral("SZ0001,N14-2,部品2,2,")});
    for (const QString& result : Import().Results)
        ASSERT_EQ(result, QStringLiteral("OK:I"));
    File(QStringLiteral("daily-1215.csv"),
         {bolt, washer, QStringLiteral("SZ0001,N15-1,部品3,3,"), QStringLiteral("SZ0001,N15-2,部品4,4,")});
    const TRun today = Import();
    EXPECT_EQ(today.Results, QStringList(4, QStringLiteral("OK:I"))) << today.Boxes.toStdString();
    EXPECT_EQ(Parts(bolt), 2);
    EXPECT_EQ(Parts(washer), 2);

    const QString grease = QStringLiteral("SZ0002,,グリス,1,");
    QStringList yesterday = {grease};
    for (int i = 1; i <= 5; ++i)
        yesterday << QStringLiteral("SZ0002,G-%1,部品%1,%1,").arg(i);
    File(QStringLiteral("parts.csv"), yesterday);
    for (const QString& result : Import().Results)
        ASSERT_EQ(result, QStringLiteral("OK:I"));
    File(QStringLiteral("parts.csv"), {grease, QStringLiteral("SZ0002,G-9,部品9,9,")});
    const TRun again = Import();
    EXPECT_EQ(again.Results, QStringList(2, QStringLiteral("OK:I"))) << again.Boxes.toStdString();
    EXPECT_EQ(Parts(grease), 2);
}

// The kept file of a run with one failed row, its empty Material column
// deleted and the failed row corrected (the Columns set to match): with or
// without "Update the same part number", every row stored before is passed
// over or updates its own part, the corrected row is stored, and no row is
// stored twice. With the option, the numbered rows key apart without the
// column (an empty value clears, no column leaves) and are found by their
// parts: the file is this file's, so its rows without part number are
// passed over (fault: numbered rows not found left out of the file's
// shares, or counted toward its size only, stores those twice).
TEST_F(RowsStoredBeforeTest, TheKeptFileCorrectedWithoutItsEmptyColumnStoresNoRowTwice)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "ZAISITU"};
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update the same part number" : "rows add parts");
        const QString order = update ? QStringLiteral("SZ0002") : QStringLiteral("SZ0003");
        // A name of each round's own: the two rounds' runs may start in one
        // second on one PC, and a run is known by its file, start and PC.
        const QString name = update ? QStringLiteral("kept-u.csv") : QStringLiteral("kept.csv");
        QStringList rows = {order + QStringLiteral(",,座金,4,"), order + QStringLiteral(",,ボルト,8,")};
        for (int i = 1; i <= 10; ++i)
            rows << order + QStringLiteral(",K-%1,軸%1,%1,").arg(i);
        QStringList kept;
        for (const QString& row : rows)
            kept << row + u',';
        // One row of another order fails (an unknown pattern): the file is
        // kept.
        const QString failed = update ? QStringLiteral("SZ0001,K-98,軸98,9,") : QStringLiteral("SZ0001,K-99,軸99,9,");
        kept << failed + QStringLiteral("PT99,");
        Columns(wide, update);
        File(name, kept);
        const TRun first = Import();
        ASSERT_TRUE(first.Results.last().startsWith(QStringLiteral("NG"))) << first.Results.last().toStdString();

        Columns(kColumns, update);
        QStringList corrected = rows;
        corrected << failed + QStringLiteral("PT01");
        File(name, corrected);
        const TRun again = Import();
        ASSERT_EQ(again.Results.size(), corrected.size());
        for (int i = 0; i + 1 < corrected.size(); ++i) {
            const bool updates = update && !corrected[i].section(u',', 1, 1).isEmpty();
            EXPECT_TRUE(again.Results[i].startsWith(updates ? QStringLiteral("OK:U") : QStringLiteral("SP:")))
                << corrected[i].toStdString() << ": " << again.Results[i].toStdString();
        }
        EXPECT_TRUE(again.Results.last().startsWith(QStringLiteral("OK"))) << again.Results.last().toStdString();
        for (const QString& row : corrected)
            EXPECT_EQ(Parts(row), 1) << row.toStdString();
    }
}

// The kept file of a run whose last row failed, its empty Material column
// deleted, the failed row corrected and ten new numbered parts added, with
// "Update the same part number": its ten numbered rows of the earlier run
// are found only keyed as that run laid out its file (the Material column
// empty), so they are shares of that import and the file is still its
// file: its rows without part number are passed over, nothing is stored
// twice and every new part once (fault: the rows keyed in the corrected
// file's own layout, not the earlier run's; the numbered rows then count
// toward no share, two standard parts are under half of the file's rows
// with the new parts, and they are stored twice).
TEST_F(RowsStoredBeforeTest, TheKeptFileCorrectedWithoutItsEmptyColumnAndGrownIsKeyedInTheEarlierLayout)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "ZAISITU"};
    const QString order = QStringLiteral("SZ0002");
    QStringList rows = {order + QStringLiteral(",,座金,4,"), order + QStringLiteral(",,ボルト,8,")};
    for (int i = 1; i <= 10; ++i)
        rows << order + QStringLiteral(",G-%1,軸%1,%1,").arg(i);
    QStringList kept;
    for (const QString& row : rows)
        kept << row + u',';
    const QString failed = QStringLiteral("SZ0001,G-99,軸99,9,");
    kept << failed + QStringLiteral("PT99,");
    Columns(wide, true);
    File(QStringLiteral("grown.csv"), kept);
    const TRun first = Import();
    ASSERT_EQ(first.Results.size(), kept.size());
    ASSERT_TRUE(first.Results.last().startsWith(QStringLiteral("NG"))) << first.Results.last().toStdString();

    Columns(kColumns, true);
    QStringList corrected = rows;
    corrected << failed + QStringLiteral("PT01");
    QStringList added;
    for (int i = 1; i <= 10; ++i)
        added << order + QStringLiteral(",H-%1,新%1,%1,").arg(i);
    corrected << added;
    File(QStringLiteral("grown.csv"), corrected);
    const TRun again = Import();
    ASSERT_EQ(again.Results.size(), corrected.size());
    for (int i = 0; i < corrected.size(); ++i) {
        const bool standard = corrected[i].section(u',', 1, 1).isEmpty();
        const bool earlier = i < rows.size();
        EXPECT_TRUE(again.Results[i].startsWith(standard  ? QStringLiteral("SP:")
                                                : earlier ? QStringLiteral("OK:U")
                                                          : QStringLiteral("OK")))
            << corrected[i].toStdString() << ": " << again.Results[i].toStdString() << "\n"
            << again.Boxes.toStdString();
    }
    for (const QString& row : corrected)
        EXPECT_EQ(Parts(row), 1) << row.toStdString();
}

// Another day's file in a narrower layout (no Material column), with
// "Update the same part number": it holds 4 of an earlier file's 10
// numbered rows, found only keyed as that file was laid out, and one of its
// standard parts, beside 6 new parts. Of that import it shares 5 rows (one
// without part number) of 11, of its own 11 rows: another file, and its
// standard part is stored as its own (fault: the rows found in the earlier
// layout also taken out of this file's rows, N 7, so that 10 > 7 takes it
// for the earlier file's and passes the standard part over).
TEST_F(RowsStoredBeforeTest, RowsFoundInAnEarlierLayoutCountAmongTheFilesRows)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "ZAISITU"};
    const QString washer = QStringLiteral("SZ0002,,座金,4,");
    QStringList first = {washer + u','};
    for (int i = 1; i <= 10; ++i)
        first << QStringLiteral("SZ0002,L-%1,軸%1,%1,,").arg(i);
    Columns(wide, true);
    File(QStringLiteral("day1.csv"), first);
    for (const QString& result : Import().Results)
        ASSERT_TRUE(result.startsWith(QStringLiteral("OK"))) << result.toStdString();
    Columns(kColumns, true);
    QStringList next = {washer};
    for (int i = 1; i <= 4; ++i)
        next << QStringLiteral("SZ0002,L-%1,軸%1,%1,").arg(i);
    for (int i = 1; i <= 6; ++i)
        next << QStringLiteral("SZ0002,M-%1,新%1,%1,").arg(i);
    File(QStringLiteral("day2.csv"), next);
    const TRun run = Import();
    ASSERT_EQ(run.Results.size(), next.size());
    EXPECT_TRUE(run.Results[0].startsWith(QStringLiteral("OK"))) << run.Results[0].toStdString() << "\n"
                                                                 << run.Boxes.toStdString();
    EXPECT_EQ(Parts(washer), 2);
    for (const QString& row : next.mid(1))
        EXPECT_EQ(Parts(row), 1) << row.toStdString();
}

// A day file under "Update the same part number" holding yesterday's five
// standard parts, new values for three of yesterday's four parts, and four
// new parts (12 rows); yesterday's file was those standard parts and four
// parts (9 rows). The three updating rows are found neither by their keys
// nor in an earlier layout; the run record of the import that set their
// parts keeps its layout (this file's own), so nothing hides them: they
// carry this file's values and count among its rows. Of yesterday's import
// it shares its 5 standard parts alone, of 12 rows: another file, its
// standard parts stored as its own, and its re-save passes every row over
// as its file's (fault put back: rows whose part another import set taken
// out of the file's rows though that import's layout is known, N 9, so
// that 10 > 9 of both files took the day file for yesterday's and passed
// its 5 standard parts over, each stored once, not twice).
TEST_F(RowsStoredBeforeTest, RowsUpdatingPartsOfAKnownLayoutCountAmongTheFilesRows)
{
    const QStringList standard = {QStringLiteral("SZ0001,,標準ボルト,4,"), QStringLiteral("SZ0001,,標準座金,8,"),
                                  QStringLiteral("SZ0001,,標準ナット,4,"), QStringLiteral("SZ0001,,標準ピン,2,"),
                                  QStringLiteral("SZ0001,,グリス,1,")};
    Columns(kColumns, true);
    QStringList yesterday = standard;
    for (int i = 1; i <= 4; ++i)
        yesterday << QStringLiteral("SZ0001,U-%1,部品%1,%1,").arg(i);
    File(QStringLiteral("parts.csv"), yesterday);
    for (const QString& result : Import().Results)
        ASSERT_TRUE(result.startsWith(QStringLiteral("OK"))) << result.toStdString();
    QStringList today = standard;
    for (int i = 1; i <= 3; ++i)
        today << QStringLiteral("SZ0001,U-%1,部品%1,%2,").arg(i).arg(10 * i);
    for (int i = 5; i <= 8; ++i)
        today << QStringLiteral("SZ0001,U-%1,部品%1,%1,").arg(i);
    File(QStringLiteral("parts.csv"), today);
    const TRun run = Import();
    ASSERT_EQ(run.Results.size(), today.size());
    for (int i = 0; i < today.size(); ++i)
        EXPECT_TRUE(run.Results[i].startsWith(QStringLiteral("OK"))) << today[i].toStdString() << ": "
                                                                     << run.Results[i].toStdString() << "\n"
                                                                     << run.Boxes.toStdString();
    for (const QString& row : standard)
        EXPECT_EQ(Parts(row), 2) << row.toStdString();
    for (const QString& row : today.mid(standard.size()))
        EXPECT_EQ(Parts(row), 1) << row.toStdString();

    // The day file re-saved (its rows in another order): its file's.
    QStringList resaved = today;
    std::reverse(resaved.begin(), resaved.end());
    File(QStringLiteral("resaved.csv"), resaved);
    const TRun again = Import();
    ASSERT_EQ(again.Results.size(), resaved.size());
    for (const QString& result : again.Results)
        EXPECT_TRUE(result.startsWith(QStringLiteral("SP:"))) << result.toStdString();
    for (const QString& row : standard)
        EXPECT_EQ(Parts(row), 2) << row.toStdString();
}

// The same with a whole order failing (every row of it an unknown
// pattern): the corrected file changed, its run's record goes at its Open,
// and the earlier run's layout is read from the memory of rows stored,
// which keeps it beside that run's rows (the fault "only the run's record
// keeps its columns" lists the file's own earlier import as another file's,
// and the rows without part number are stored twice).
TEST_F(RowsStoredBeforeTest, TheKeptFileCorrectedWithoutItsEmptyColumnAfterAWholeOrderFailedStoresNoRowTwice)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "ZAISITU"};
    const QString order = QStringLiteral("SZ0003");
    QStringList rows = {order + QStringLiteral(",,座金,4,"), order + QStringLiteral(",,ボルト,8,")};
    for (int i = 1; i <= 10; ++i)
        rows << order + QStringLiteral(",K-%1,軸%1,%1,").arg(i);
    const QStringList failed = {QStringLiteral("SZ0001,K-97,軸97,9,"), QStringLiteral("SZ0001,K-98,軸98,9,"),
                                QStringLiteral("SZ0001,,座金,9,")};
    QStringList kept;
    for (const QString& row : rows)
        kept << row + u',';
    for (const QString& row : failed)
        kept << row + QStringLiteral("PT99,");
    Columns(wide, true);
    File(QStringLiteral("kept.csv"), kept);
    const TRun first = Import();
    ASSERT_EQ(first.Results.size(), kept.size());
    for (int i = 0; i < failed.size(); ++i)
        ASSERT_TRUE(first.Results[rows.size() + i].startsWith(QStringLiteral("NG")))
            << first.Results[rows.size() + i].toStdString();

    Columns(kColumns, true);
    QStringList corrected = rows;
    for (const QString& row : failed)
        corrected << row + QStringLiteral("PT01");
    File(QStringLiteral("kept.csv"), corrected);
    const TRun again = Import();
    ASSERT_EQ(again.Results.size(), corrected.size());
    for (int i = 0; i < corrected.size(); ++i) {
        const bool updates = i < rows.size() && !corrected[i].section(u',', 1, 1).isEmpty();
        const bool fresh = i >= rows.size();
        EXPECT_TRUE(again.Results[i].startsWith(updates ? QStringLiteral("OK:U")
                                                : fresh ? QStringLiteral("OK")
                                                        : QStringLiteral("SP:")))
            << corrected[i].toStdString() << ": " << again.Results[i].toStdString();
    }
    for (const QString& row : rows)
        EXPECT_EQ(Parts(row), 1) << row.toStdString();
    // Its earlier import is this file's, never listed as another file's.
    EXPECT_TRUE(again.Boxes.contains(QStringLiteral("Stored by earlier imports of this file"))) << again.Boxes.toStdString();
    EXPECT_FALSE(again.Boxes.contains(QStringLiteral("Equal only to rows of other files"))) << again.Boxes.toStdString();
}

// A rest file holds a part of its run's file: its rows another PC's import
// stored since that run began are this file's only when that import is of
// this file. PC 1's file has an order whose save fails (its rows go to the
// rest file): three standard parts without part number. Then PC 2 imports
// either the same file (it stores the order) or its own different file
// holding the same three standard parts; PC 1's rest file imported after it
// passes them over in the first case (nothing twice) and stores them in the
// second (each file's own parts; fault: any import noting them after the
// run began taken for this file's, as before, loses three parts).
TEST_F(RowsStoredBeforeTest, ARestFileTakesTheOtherPCsImportOfItsFileNotItsOtherFile)
{
    const QString errLog = App->Path() + QStringLiteral("/sharedlog");
    const QString otherDir = App->Path() + QStringLiteral("/pc2");
    QDir().mkpath(otherDir);
    for (const bool sameFile : {true, false}) {
        SCOPED_TRACE(sameFile ? "the same file on PC 2" : "PC 2's different file");
        const QString order = sameFile ? QStringLiteral("SZ0002") : QStringLiteral("SZ0003");
        const QString name = sameFile ? QStringLiteral("d01-pc1.csv") : QStringLiteral("d02-pc1.csv");
        const QStringList standard = {order + QStringLiteral(",,標準ボルト,4,"), order + QStringLiteral(",,標準座金,8,"),
                                      order + QStringLiteral(",,標準ピン,2,")};
        QStringList mine = standard;
        for (int i = 1; i <= 3; ++i)
            mine << QStringLiteral("SZ0001,%1-%2,部品%2,%2,").arg(name.left(3)).arg(i);
        Fault(QStringLiteral(R"({"op":"save","seizono":"%1","action":"status","status":500})").arg(order).toUtf8());
        File(name, mine);
        const TRun first = Import();
        ClearFaults();
        const QStringList rests =
            QDir(errLog).entryList({name.section(u'.', 0, 0) + QStringLiteral("-rest-*.csv")}, QDir::Files);
        ASSERT_EQ(rests.size(), 1) << first.Progress.toStdString();
        for (const QString& row : standard)
            ASSERT_EQ(Parts(row), 0);
        NextSecond();
        {
            const TOtherPC pc2;
            QStringList theirs = standard;
            if (sameFile)
                theirs = mine;
            else
                for (int i = 1; i <= 3; ++i)
                    theirs << QStringLiteral("SZ0004,P2-%1,部品%1,%1,").arg(i);
            File(sameFile ? name : QStringLiteral("d02-pc2.csv"), theirs, otherDir);
            const TRun pc2Run = Import();
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(pc2Run.Results.value(i), QStringLiteral("OK:I")) << pc2Run.Boxes.toStdString();
        }
        RestFileIntoImportFolder(errLog + u'/' + rests.front());
        const TRun rest = Import();
        ASSERT_EQ(rest.Results.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(rest.Results[i].startsWith(sameFile ? QStringLiteral("SP:") : QStringLiteral("OK:I")))
                << rest.Results[i].toStdString();
            EXPECT_EQ(Parts(standard[i]), sameFile ? 1 : 2) << standard[i].toStdString();
        }
    }
}

// The same file on both PCs, then its rest file, where an older day's
// other file stored its three standard parts first: PC 2's d00 file stores
// them with three parts of its own; PC 1's import of d01 fails to save
// their order (a rest file); PC 2 imports d01 too and stores them (d00's
// rows are another file's). PC 1's rest file then finds each row noted by
// d00 first and by PC 2's d01 later: judged against every import, it is
// this file's (the other PC's import of its file since its run began), and
// passed over naming that import. Every file's rows once (fault: a row
// judged against the import that stored it first only, d00, another file's:
// stored a third time).
TEST_F(RowsStoredBeforeTest, ARestFileTakesTheOtherPCsImportOfItsFileThoughAnOlderOtherFileStoredItsRowsFirst)
{
    const QString errLog = App->Path() + QStringLiteral("/sharedlog");
    const QString otherDir = App->Path() + QStringLiteral("/pc2");
    QDir().mkpath(otherDir);
    const QStringList standard = {QStringLiteral("SZ0002,,標準ボルト,4,"), QStringLiteral("SZ0002,,標準座金,8,"),
                                  QStringLiteral("SZ0002,,標準ピン,2,")};
    {
        const TOtherPC pc2;
        QStringList older = standard;
        for (int i = 1; i <= 3; ++i)
            older << QStringLiteral("SZ0003,D0-%1,部品%1,%1,").arg(i);
        File(QStringLiteral("d00-pc2.csv"), older, otherDir);
        const TRun run = Import();
        ASSERT_EQ(run.Results, QStringList(6, QStringLiteral("OK:I"))) << run.Boxes.toStdString();
    }
    NextSecond();
    const QString name = QStringLiteral("d01-pc1.csv");
    QStringList mine = standard;
    for (int i = 1; i <= 3; ++i)
        mine << QStringLiteral("SZ0001,D1-%1,部品%1,%1,").arg(i);
    Fault(QByteArrayLiteral(R"({"op":"save","seizono":"SZ0002","action":"status","status":500})"));
    File(name, mine);
    const TRun first = Import();
    ClearFaults();
    const QStringList rests = QDir(errLog).entryList({QStringLiteral("d01-pc1-rest-*.csv")}, QDir::Files);
    ASSERT_EQ(rests.size(), 1) << first.Progress.toStdString();
    for (const QString& row : standard)
        ASSERT_EQ(Parts(row), 1) << "d00's";
    NextSecond();
    {
        const TOtherPC pc2;
        File(name, mine, otherDir);
        const TRun pc2Run = Import();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(pc2Run.Results.value(i), QStringLiteral("OK:I")) << pc2Run.Boxes.toStdString();
    }
    RestFileIntoImportFolder(errLog + u'/' + rests.front());
    const TRun rest = Import();
    // Judged so at the click: every row of it stored by this file's
    // imports, it says so naming PC 2's import, and sends nothing.
    EXPECT_TRUE(rest.Boxes.contains(name) && rest.Boxes.contains(QStringLiteral("pc-two")) &&
                !rest.Boxes.contains(QStringLiteral("d00-pc2.csv")))
        << rest.Boxes.toStdString();
    ASSERT_EQ(rest.Results.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(rest.Results[i].startsWith(QStringLiteral("SP:"))) << rest.Results[i].toStdString();
        EXPECT_TRUE(rest.Results[i].contains(QStringLiteral("pc-two")) && rest.Results[i].contains(name))
            << "names PC 2's import of d01: " << rest.Results[i].toStdString();
        EXPECT_EQ(Parts(standard[i]), 2) << standard[i].toStdString();
    }
}

// Two PCs' day files of one name, each of two orders: PC 1's holds 4
// numbered parts and a bolt and a washer of each, PC 2's the bolt, the
// washer and 2 of those numbered parts, another numbered part and a pin
// (8 of its 12 rows equal to PC 1's: 2s > N). PC 1's import stores order
// SZ0001 and its save of SZ0002 fails (its rest file); PC 2 clicks after
// that run has ended, and both its saves fail (its rest file holds all 12
// rows); PC 1's rest file goes in, then PC 2's. PC 2's run judged PC 1's
// import at its click by the 6 rows it had noted: another file's. Its rest
// file, the rest of that same file, judges PC 1's family, which started
// before its writer's last row and noted rows since through its rest file,
// as an import at once: by the numbered rows alone (4 of 8), another file's,
// and stores its bolts and washers. Each file's standard parts once for each
// file. Fault: a family at once only through one of its imports that both
// started before the writer's last row and noted rows since (the judgement
// by all its shares: 8 of 12, this file's): PC 2's 4 bolts and washers
// passed over as stored by an earlier import of its file, stored once.
TEST_F(RowsStoredBeforeTest, ARestFileJudgesTheFamilyOfAnImportEndedBeforeItsWritersClickAsItsWriterDid)
{
    const QString errLog = App->Path() + QStringLiteral("/sharedlog");
    const QString otherDir = App->Path() + QStringLiteral("/pc2");
    QDir().mkpath(otherDir);
    Columns(kColumns, true);
    const QStringList orders = {QStringLiteral("SZ0001"), QStringLiteral("SZ0002")};
    QStringList mine, theirs, standard;
    for (const QString& o : orders) {
        const QString bolt = o + QStringLiteral(",,標準ボルト,4,"), washer = o + QStringLiteral(",,標準座金,8,");
        const QString k3 = QStringLiteral("%1,%1-K3,部品3,3,").arg(o), k4 = QStringLiteral("%1,%1-K4,部品4,5,").arg(o);
        mine << QStringLiteral("%1,%1-K0,部品0,1,").arg(o) << QStringLiteral("%1,%1-K1,部品1,2,").arg(o) << bolt << k3
             << k4 << washer;
        theirs << bolt << k3 << k4 << washer << QStringLiteral("%1,%1-K6,部品6,6,").arg(o)
               << o + QStringLiteral(",,標準ピン,2,");
        standard << bolt << washer;
    }
    const auto restFiles = [&] {
        return QDir(errLog).entryList({QStringLiteral("parts-rest-*.csv")}, QDir::Files);
    };
    Fault(QByteArrayLiteral(R"({"op":"save","seizono":"SZ0002","action":"status","status":500})"));
    File(QStringLiteral("parts.csv"), mine);
    const TRun first = Import();
    const QStringList afterFirst = restFiles();
    ASSERT_EQ(afterFirst.size(), 1) << first.Progress.toStdString();
    NextSecond();
    Fault(QByteArrayLiteral(R"([{"op":"save","seizono":"SZ0001","action":"status","status":500},)"
                            R"({"op":"save","seizono":"SZ0002","action":"status","status":500}])"));
    QString theirRest;
    {
        const TOtherPC pc2;
        File(QStringLiteral("parts.csv"), theirs, otherDir);
        const TRun run = Import();
        for (const QString& name : restFiles())
            if (!afterFirst.contains(name))
                theirRest = name;
        ASSERT_FALSE(theirRest.isEmpty()) << run.Progress.toStdString();
    }
    ClearFaults();
    for (const QString& row : standard)
        ASSERT_EQ(Parts(row), row.startsWith(QStringLiteral("SZ0001")) ? 1 : 0) << row.toStdString();
    NextSecond();
    RestFileIntoImportFolder(errLog + u'/' + afterFirst.front());
    const TRun mineRest = Import();
    ASSERT_EQ(mineRest.Results.size(), 6);
    for (const QString& result : mineRest.Results)
        ASSERT_TRUE(result.startsWith(QStringLiteral("OK"))) << result.toStdString();
    NextSecond();
    {
        const TOtherPC pc2;
        RestFileIntoImportFolder(errLog + u'/' + theirRest);
        const TRun rest = Import();
        ASSERT_EQ(rest.Results.size(), theirs.size());
        for (int i = 0; i < theirs.size(); ++i)
            EXPECT_TRUE(rest.Results[i].startsWith(QStringLiteral("OK")) || rest.Results[i].startsWith(QStringLiteral("SP:")))
                << theirs[i].toStdString() << ": " << rest.Results[i].toStdString();
        EXPECT_FALSE(rest.Boxes.contains(QStringLiteral("Stored by earlier imports of this file"))) << rest.Boxes.toStdString();
    }
    for (const QString& row : standard)
        EXPECT_EQ(Parts(row), 2) << row.toStdString();
    for (const QString& row : theirs) {
        if (!standard.contains(row)) {
            EXPECT_EQ(Parts(row), 1) << row.toStdString();
        }
    }
}

namespace {

// Two PCs importing at once, their error log's folder shared ("sharedlog"),
// the second PC's import folder "in2"; every row adds a part (a part
// number names none to update); three standard parts without part number
// in order SZ0001, as each day's file holds them.
class TwoPCsAtOnceTest : public PartsImportTest
{
protected:
    void SetUp() override
    {
        PartsImportTest::SetUp();
        ErrLogDir = App->Path() + QStringLiteral("/sharedlog");
        OtherDir = App->Path() + QStringLiteral("/in2");
        ASSERT_TRUE(QDir().mkpath(ErrLogDir) && QDir().mkpath(OtherDir));
        Settings(kColumns, false, false);
        UseFolders(ImportDir, ErrLogDir);
    }

    // The parts of SZ0001 without part number named as the standard part
    // Row is.
    QStringList StandardPartsStored(const QString& Row)
    {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND "
                                    "COALESCE(BUBAN, '') = '' AND BUNM = '%1'")
                         .arg(Row.section(u',', 2, 2)));
    }

    QString ErrLogDir, OtherDir;
    const QStringList Standard = {QStringLiteral("SZ0001,,標準ボルト,4,"), QStringLiteral("SZ0001,,標準座金,8,"),
                                  QStringLiteral("SZ0001,,標準ピン,2,")};
};

} // namespace

// The same file on two PCs at once, where an older day's other file stored
// its three standard parts first: the second program imports the whole
// file after the first clicked Import and before the first locks its order
// (it stores the standard parts, d00's being another file's, and the rest).
// The first then finds each of its rows noted by the other PC's import of
// this very file, its standard parts by d00 first: judged against every
// import that noted them, all are this file's and passed over, naming that
// import. Every file's rows once (fault: a row judged against the import
// that stored it first only, d00, another file's: the standard parts
// stored a third time).
TEST_F(TwoPCsAtOnceTest, TheSameFileOnTwoPCsAtOnceStoresItsRowsOnceThoughAnOlderOtherFileStoredSomeFirst)
{
    QStringList older = {kTitle}, file = {kTitle};
    older << Standard;
    file << Standard;
    for (int i = 1; i <= 3; ++i) {
        older << QStringLiteral("SZ0002,D0-%1,部品%1,%1,").arg(i);
        file << QStringLiteral("SZ0001,D6-%1,部品%1,%1,").arg(i);
    }
    WriteCsv(older, QStringLiteral("d00.csv"));
    ImportFileNamed(QStringLiteral("d00.csv"));
    ASSERT_EQ(Run().Results, QStringList(6, QStringLiteral("OK:I")));
    NextSecond();
    WriteCsv(file, QStringLiteral("d06.csv"));
    ImportFileNamed(QStringLiteral("d06.csv"));
    int status = -1;
    const TRunView first = RunWhileAnotherProgramImports(OtherDir, QStringLiteral("d06.csv"), file, ErrLogDir, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program: " << status;
    ASSERT_EQ(first.Results.size(), 6);
    for (const QString& result : first.Results)
        EXPECT_TRUE(result.startsWith(QStringLiteral("SP:")) && result.contains(QStringLiteral("d06.csv")))
            << result.toStdString() << "\n" << first.ErrLogAll.toStdString();
    for (int i = 1; i < file.size(); ++i)
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND "
                                       "COALESCE(BUBAN, '') = '%1' AND BUNM = '%2'")
                            .arg(file[i].section(u',', 1, 1), file[i].section(u',', 2, 2))),
                  QStringList({i <= 3 ? QStringLiteral("2") : QStringLiteral("1")}))
            << file[i].toStdString();
}

// Two PCs import different files at once whose one order holds the same
// three standard parts without part number: the second program imports its
// whole file after the first clicked Import and before the first locks its
// order. The first then finds its standard parts noted by the other import,
// judges that import by the same rules (another file: three of its six
// rows, half of each file) and stores them: each file's standard parts once
// per file (fault: an import noting a row during the run taken for this
// file's, as before, passes them over).
TEST_F(TwoPCsAtOnceTest, TwoPCsDifferentFilesAtOnceEachStoreTheirStandardParts)
{
    QStringList pc1 = {kTitle}, pc2 = {kTitle};
    pc1 << Standard;
    pc2 << Standard;
    for (int i = 1; i <= 3; ++i) {
        pc1 << QStringLiteral("SZ0001,P1-%1,部品%1,%1,").arg(i);
        pc2 << QStringLiteral("SZ0001,P2-%1,部品%1,%1,").arg(i);
    }
    WriteCsv(pc1, QStringLiteral("d05-pc1.csv"));
    ImportFileNamed(QStringLiteral("d05-pc1.csv"));
    int status = -1;
    const TRunView first =
        RunWhileAnotherProgramImports(OtherDir, QStringLiteral("d05-pc2.csv"), pc2, ErrLogDir, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program: " << status;
    EXPECT_EQ(first.Results, QStringList(6, QStringLiteral("OK:I"))) << first.ErrLogAll.toStdString();
    for (const QString& row : Standard)
        EXPECT_EQ(StandardPartsStored(row), QStringList({QStringLiteral("2")})) << row.toStdString();
}

// Two different day files of one name (an export names every day's file
// parts.csv) on two PCs at once, both holding the same three standard
// parts: the second program imports its whole file after the first clicked
// Import; the first meets that import at the recheck and judges it by its
// rows, not its name: each file's standard parts stored (fault: an import
// of this file's name running at once taken for this file whatever it
// holds: the three passed over).
TEST_F(TwoPCsAtOnceTest, TwoDifferentFilesOfOneNameAtOnceEachStoreTheirs)
{
    {
        SCOPED_TRACE("two different files of one name");
        QStringList pc1 = {kTitle}, pc2 = {kTitle};
        pc1 << Standard;
        pc2 << Standard;
        for (int i = 1; i <= 4; ++i) {
            pc1 << QStringLiteral("SZ0001,N1-%1,部品%1,%1,").arg(i);
            pc2 << QStringLiteral("SZ0001,N2-%1,部品%1,%1,").arg(i);
        }
        WriteCsv(pc1, QStringLiteral("parts.csv"));
        ImportFileNamed(QStringLiteral("parts.csv"));
        int status = -1;
        // The first program on a PC of another name than the second's.
        const TOtherPC other;
        const TRunView first =
            RunWhileAnotherProgramImports(OtherDir, QStringLiteral("parts.csv"), pc2, ErrLogDir, status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program: " << status;
        EXPECT_EQ(first.Results, QStringList(7, QStringLiteral("OK:I"))) << first.ErrLogAll.toStdString();
        for (const QString& row : Standard)
            EXPECT_EQ(StandardPartsStored(row), QStringList({QStringLiteral("2")})) << row.toStdString();
    }
}

// The other PC's import still running at the click: its file (the three
// standard parts in SZ0001, then two parts of SZ0003, whose save the
// stand-in holds 12 s) has stored its SZ0001 rows when this PC clicks
// Import on a file of those standard parts and two parts of its own. The
// judgement at the click meets that import, whose run has not ended: it
// runs at the same time as this one, so its content tells, not the five
// rows it noted so far (its three standard parts, more than half of them
// and of this file): another file, each file's standard parts stored
// (fault: an import still running at the click not taken as running at
// the same time; the three passed over as this file's).
TEST_F(TwoPCsAtOnceTest, AnImportStillRunningAtTheClickIsToldByItsContent)
{
    QStringList pc1 = {kTitle}, pc2 = {kTitle};
    pc1 << Standard;
    pc2 << Standard;
    for (int i = 1; i <= 2; ++i) {
        pc1 << QStringLiteral("SZ0001,R1-%1,部品%1,%1,").arg(i);
        pc2 << QStringLiteral("SZ0003,R2-%1,部品%1,%1,").arg(i);
    }
    {
        QFile f(OtherDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(plat::ToSystemCodePageLossy(pc2.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    Fault(QByteArrayLiteral(R"({"op":"save","seizono":"SZ0003","action":"delay","delayMs":12000})"));
    UseFolders(OtherDir, ErrLogDir);
    ImportFileNamed(QStringLiteral("parts.csv"));
    const pid_t child = SpawnImportChild(App->Path());
    ASSERT_GT(child, 0);
    // Its SZ0001 rows stored, and noted a moment later; its SZ0003 save held.
    for (int waited = 0; waited < 600 && StandardPartsStored(Standard[2]) != QStringList({QStringLiteral("1")});
         ++waited)
        QThread::msleep(50);
    QThread::msleep(1500);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the other PC's import ended before the click";
    UseFolders(ImportDir, ErrLogDir);
    WriteCsv(pc1, QStringLiteral("parts.csv"));
    ImportFileNamed(QStringLiteral("parts.csv"));
    TRunView first;
    {
        const TOtherPC other;
        first = Run();
    }
    const bool stillRunning = ::waitpid(child, &status, WNOHANG) == 0;
    ::waitpid(child, &status, 0);
    ClearFaults();
    EXPECT_TRUE(stillRunning) << "the other PC's import ended before this one";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program: " << status;
    EXPECT_EQ(first.Results, QStringList(5, QStringLiteral("OK:I"))) << first.ErrLogAll.toStdString();
    for (const QString& row : Standard)
        EXPECT_EQ(StandardPartsStored(row), QStringList({QStringLiteral("2")})) << row.toStdString();
}

// Beside it, the same bytes under another name on two PCs at once: every
// row once.
TEST_F(TwoPCsAtOnceTest, TheSameBytesUnderAnotherNameAtOnceStoreEachRowOnce)
{
    {
        QStringList same = {kTitle, QStringLiteral("SZ0003,,標準ボルト,4,"), QStringLiteral("SZ0003,,標準座金,8,")};
        for (int i = 1; i <= 4; ++i)
            same << QStringLiteral("SZ0003,M-%1,部品%1,%1,").arg(i);
        const int before =
            Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0003'")).value(0).toInt();
        WriteCsv(same, QStringLiteral("mine.csv"));
        ImportFileNamed(QStringLiteral("mine.csv"));
        int status = -1;
        const TRunView first =
            RunWhileAnotherProgramImports(OtherDir, QStringLiteral("theirs.csv"), same, ErrLogDir, status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program: " << status;
        for (const QString& result : first.Results)
            EXPECT_TRUE(result.startsWith(QStringLiteral("SP:")) && result.contains(QStringLiteral("theirs.csv")))
                << result.toStdString();
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0003'")).value(0).toInt(),
                  before + 6);
    }
}

// Two one-row files of other names and other bytes (one re-saved with its
// fields quoted) holding the same row, on two PCs at once: the second
// program imports its file after the first clicked Import, so the first
// meets that import only at the recheck before its save, where one row of
// a one-row import cannot be told and no question can be asked: taken as
// this file's, the row is stored once (fault: taken as another file's
// there, the row is stored twice).
TEST_F(TwoPCsAtOnceTest, AnImportMetAtTheRecheckThatCannotBeToldIsNotTakenForAnotherFile)
{
    WriteCsv({kTitle, QStringLiteral("SZ0001,U-1,部品,1,")}, QStringLiteral("one-a.csv"));
    ImportFileNamed(QStringLiteral("one-a.csv"));
    int status = -1;
    const TRunView first = RunWhileAnotherProgramImports(
        OtherDir, QStringLiteral("one-b.csv"), {kTitle, QStringLiteral("\"SZ0001\",\"U-1\",\"部品\",\"1\",\"\"")},
        ErrLogDir, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program: " << status;
    ASSERT_EQ(first.Results.size(), 1);
    EXPECT_TRUE(first.Results[0].startsWith(QStringLiteral("SP:")) && first.Results[0].contains(QStringLiteral("one-b.csv")))
        << first.Results[0].toStdString();
    EXPECT_EQ(StoredCount(QStringLiteral("SZ0001,U-1")), 1);
}

// A small file of standard parts (three of them and a new part into
// SZ0001), then three day files into that order, each holding the same
// three standard parts among its own numbered parts: every day's standard
// parts stored by the default answers (fault: rows without part number
// counted toward "more than half of that import", 3 of its 4: each day's
// three passed over). Then the planner's repair file of one standard part,
// alone in its file: stored (fault: a single row without part number of an
// import of more rows left untold, and the default answer passes it over);
// and the day after, its standard parts stored again, the repair file no
// kin of it (fault: the repair file's one row taken as not to be told).
TEST_F(RowsStoredBeforeTest, DayFilesAfterASmallFileOfStandardPartsStoreTheirs)
{
    const QStringList standard = {QStringLiteral("SZ0001,,標準ボルト,4,"), QStringLiteral("SZ0001,,標準座金,8,"),
                                  QStringLiteral("SZ0001,,標準ピン,2,")};
    File(QStringLiteral("s04-pc2.csv"), standard + QStringList{QStringLiteral("SZ0001,S-1,新部品,1,")});
    for (const QString& result : Import().Results)
        ASSERT_EQ(result, QStringLiteral("OK:I"));
    const auto day = [&](int Day) {
        QStringList rows = standard;
        for (int i = 1; i <= 8; ++i)
            rows << QStringLiteral("SZ0001,D%1-%2,部品%2,%2,").arg(Day).arg(i);
        return rows;
    };
    for (int d = 1; d <= 3; ++d) {
        SCOPED_TRACE("day " + std::to_string(d));
        File(QStringLiteral("d%1.csv").arg(d), day(d));
        const TRun run = Import();
        EXPECT_EQ(run.Results, QStringList(11, QStringLiteral("OK:I"))) << run.Boxes.toStdString();
        for (const QString& row : standard)
            EXPECT_EQ(Parts(row), 1 + d) << row.toStdString();
    }
    {
        SCOPED_TRACE("the repair file of one standard part");
        File(QStringLiteral("repair.csv"), {standard[0]});
        const TRun repair = Import();
        EXPECT_EQ(repair.Results, QStringList{QStringLiteral("OK:I")}) << repair.Boxes.toStdString();
        EXPECT_EQ(Parts(standard[0]), 5);
    }
    {
        SCOPED_TRACE("the day after the repair file");
        File(QStringLiteral("d4.csv"), day(4));
        const TRun run = Import();
        EXPECT_EQ(run.Results, QStringList(11, QStringLiteral("OK:I"))) << run.Boxes.toStdString();
        EXPECT_EQ(Parts(standard[0]), 6);
        EXPECT_EQ(Parts(standard[1]), 5);
    }
}

// A day file whose order is refused by the server, its rest file refused
// again, then the rest file of that rest file: a part of the day file of
// twelve rows, never the small file whose three standard parts it holds
// (s = u = 3, r = 4). Fault: a rest file of a rest file measured by the
// rows of its writer's file (the first rest file, 4 rows: 2s > N and
// 2s > r) rather than by the day file its rows come from, or a rest file
// that fails again carrying its writer's file as its whole file: the three
// standard parts passed over as the small file's, lost.
TEST_F(RowsStoredBeforeTest, ARestFileOfARestFileIsMeasuredByTheFirstImportsWholeFile)
{
    const QString errLog = App->Path() + QStringLiteral("/sharedlog");
    const QStringList standard = {QStringLiteral("SZ0001,,標準ボルト,4,"), QStringLiteral("SZ0001,,標準座金,8,"),
                                  QStringLiteral("SZ0001,,標準ピン,2,")};
    File(QStringLiteral("small.csv"), standard + QStringList{QStringLiteral("SZ0001,S-1,新部品,1,")});
    for (const QString& result : Import().Results)
        ASSERT_EQ(result, QStringLiteral("OK:I"));
    NextSecond();
    QStringList day = standard;
    day << QStringLiteral("SZ0001,D-1,部品1,1,");
    for (int i = 2; i <= 9; ++i)
        day << QStringLiteral("SZ0002,D-%1,部品%1,%1,").arg(i);
    const QStringList rests = RefusedTwice(day, standard + QStringList{day[3]});
    ASSERT_EQ(rests.size(), 2);
    NextSecond();
    RestFileIntoImportFolder(errLog + u'/' + rests.back());
    const TRun rest = Import();
    EXPECT_EQ(rest.Results, QStringList(4, QStringLiteral("OK:I"))) << rest.Boxes.toStdString();
    for (const QString& row : standard)
        EXPECT_EQ(Parts(row), 2) << row.toStdString();
    EXPECT_EQ(Parts(day[3]), 1);
}

// A day file of two orders (14 rows, two standard parts in each) whose
// saves are both refused: its rest file holds every row. That rest file's
// import stores one order and is refused the other, whose 7 rows it read
// only (a rest file of them left). A re-save of the day file (every field
// quoted, its rows in another order: other bytes) holds every row that
// family read: this file's, its stored order passed over and the other
// stored; the last rest file then finds its rows stored by the re-save:
// passed over. Each part once. The family is measured by the rows its
// imports noted (7 of 7), or, where those are not known, by the day file's
// 14 rows with the 7 read only counted in its share (the table shows that
// half). Fault: measured by the day file's 14 rows, the rows read only left
// out of its share (7 of 14, no more than half): the re-save stored all 14
// rows (the stored order's parts twice), and the last rest file, whose 7
// rows the re-save holds among 14, its 7 again.
TEST_F(RowsStoredBeforeTest, AReSaveHoldsTheRowsARestFilesImportReadOnly)
{
    const QString errLog = App->Path() + QStringLiteral("/sharedlog");
    QStringList day;
    for (const QString& order : {QStringLiteral("SZ0001"), QStringLiteral("SZ0002")}) {
        day << order + QStringLiteral(",,標準ボルト,4,") << order + QStringLiteral(",,標準座金,8,");
        for (int i = 1; i <= 5; ++i)
            day << QStringLiteral("%1,P-%2,部品%2,%2,").arg(order).arg(i);
    }
    const auto refused = [](const QString& Order) {
        return QStringLiteral(R"({"op":"save","seizono":"%1","action":"status","status":500})").arg(Order).toUtf8();
    };
    File(QStringLiteral("parts.csv"), day);
    Fault("[" + refused(QStringLiteral("SZ0001")) + "," + refused(QStringLiteral("SZ0002")) + "]");
    Import();
    ASSERT_NO_FATAL_FAILURE(ClearFaults());
    const auto restsNow = [&] {
        return QDir(errLog).entryList({QStringLiteral("parts-rest-*.csv")}, QDir::Files, QDir::Name);
    };
    QStringList rests = restsNow();
    ASSERT_EQ(rests.size(), 1);
    const QString first = rests.front();
    ASSERT_EQ(DataLinesOf(errLog + u'/' + first).size(), 15);
    for (const QString& row : day)
        ASSERT_EQ(Parts(row), 0) << row.toStdString();
    // The rest file: SZ0001 stored, SZ0002 refused again.
    NextSecond();
    RestFileIntoImportFolder(errLog + u'/' + first);
    Fault(refused(QStringLiteral("SZ0002")));
    Import();
    ASSERT_NO_FATAL_FAILURE(ClearFaults());
    rests = restsNow();
    rests.removeAll(first);
    ASSERT_EQ(rests.size(), 1) << rests.join(u' ').toStdString();
    const QString last = rests.front();
    ASSERT_EQ(DataLinesOf(errLog + u'/' + last).mid(1), day.mid(7)) << last.toStdString();
    for (int i = 0; i < day.size(); ++i)
        ASSERT_EQ(Parts(day[i]), i < 7 ? 1 : 0) << day[i].toStdString();
    // The day file re-saved by a spreadsheet.
    NextSecond();
    File(QStringLiteral("resaved.csv"), ReSaved(day));
    const TRun again = Import();
    ASSERT_EQ(again.Results.size(), 14);
    for (int i = 0; i < 14; ++i) {
        // Its rows are the day file's backwards: SZ0002 first.
        if (i < 7)
            EXPECT_EQ(again.Results[i], QStringLiteral("OK:I")) << i << " " << again.Boxes.toStdString();
        else
            EXPECT_TRUE(again.Results[i].startsWith(QStringLiteral("SP:"))) << again.Results[i].toStdString();
    }
    for (const QString& row : day)
        EXPECT_EQ(Parts(row), 1) << row.toStdString();
    // The refused order's rest file: stored by the re-save.
    RestFilePassesAllOver(errLog + u'/' + last, 7, day);
}

// A day file of two orders, the second only standard parts, its save
// refused: a rest file of those 3 rows. A re-save of the day file (every
// field quoted, its rows backwards) takes the day file's import for its own
// file's: its 4 numbered rows passed over, the 3 standard parts stored. The
// rest file then finds its 3 rows stored by the re-save's import, a file of
// another name and other bytes that noted those 3 rows alone: by its shares
// another file's (3 standard parts of the day file's 7 rows, none of the
// re-save's numbered rows), by what its run took for its file (kept in its
// run line) the rest file's own. Each part once. Fault: the re-save's run
// line without the family it took for its own, or the judgement not reading
// it: the 3 standard parts stored twice. The second case takes the rest
// file's import refused again first, the third the day file's import
// refused both orders (its rest file all 7 rows, whose import stores the
// 4 numbered rows and is refused the standard parts again): the rest file
// of the rest file is its writer's run family, not the day file's, and
// finds the re-save's import by the content the day file's import read,
// which it carries. Fault: the families taken compared with this file's
// own run family and the families judged this file's alone, not by their
// content, and the first run its writer's run line leads up to not taken
// for its own run family either (TBeforeFile::WriterFirst; either rule
// alone passes these cases): in the second and third cases 3 results OK,
// not passed over, and the 3 standard parts stored twice.
TEST_F(RowsStoredBeforeTest, ARestFileFindsTheRowsAReSaveOfItsFileStoredAsItsOwn)
{
    QStringList day;
    for (int i = 1; i <= 4; ++i)
        day << QStringLiteral("SZ0001,P-%1,部品%1,%1,").arg(i);
    const QStringList standard = {QStringLiteral("SZ0002,,標準ボルト,4,"), QStringLiteral("SZ0002,,標準座金,8,"),
                                  QStringLiteral("SZ0002,,標準ピン,2,")};
    day << standard;
    const QByteArray refused = QByteArrayLiteral(R"({"op":"save","seizono":"SZ0002","action":"status","status":500})");
    const QByteArray bothRefused = QByteArrayLiteral(
        R"([{"op":"save","seizono":"SZ0001","action":"status","status":500},)"
        R"({"op":"save","seizono":"SZ0002","action":"status","status":500}])");
    for (const int way : {0, 1, 2}) {
        const bool refusedAgain = way > 0;
        SCOPED_TRACE(way == 0   ? "the rest file"
                     : way == 1 ? "the rest file's import refused again first"
                                : "the day file's import storing nothing, its rest file's refused again");
        if (refusedAgain) {
            StartAfresh();
            DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
            Columns(kColumns, false);
        }
        const QString errLog = App->Path() + QStringLiteral("/sharedlog");
        File(QStringLiteral("parts.csv"), day);
        Fault(way == 2 ? bothRefused : refused);
        Import();
        ASSERT_NO_FATAL_FAILURE(ClearFaults());
        QStringList rests = QDir(errLog).entryList({QStringLiteral("parts-rest-*.csv")}, QDir::Files);
        ASSERT_EQ(rests.size(), 1);
        ASSERT_EQ(DataLinesOf(errLog + u'/' + rests.front()).mid(1), way == 2 ? day : standard);
        if (refusedAgain) {
            NextSecond();
            RestFileIntoImportFolder(errLog + u'/' + rests.front());
            Fault(refused);
            Import();
            ASSERT_NO_FATAL_FAILURE(ClearFaults());
            rests = QDir(errLog).entryList({QStringLiteral("parts-rest-*.csv")}, QDir::Files, QDir::Name);
            ASSERT_EQ(rests.size(), 2);
            ASSERT_EQ(DataLinesOf(errLog + u'/' + rests.back()).mid(1), standard);
            for (const QString& row : standard)
                ASSERT_EQ(Parts(row), 0) << row.toStdString();
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(Parts(day[i]), 1) << i;
        }
        NextSecond();
        File(QStringLiteral("resaved.csv"), ReSaved(day));
        const TRun again = Import();
        ASSERT_EQ(again.Results.size(), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_TRUE(again.Results[i].startsWith(i < 3 ? QStringLiteral("OK") : QStringLiteral("SP:")))
                << i << " " << again.Results[i].toStdString() << again.Boxes.toStdString();
        for (const QString& row : day)
            ASSERT_EQ(Parts(row), 1) << row.toStdString();
        RestFilePassesAllOver(errLog + u'/' + rests.back(), 3, day);
    }
}

// A day file whose order of standard parts is refused, its rest file
// refused again: a rest file of that rest file left, written by an import
// that stored nothing. Yesterday's file with today's rows (another name,
// other bytes) takes the day file's import for its own file's: its 4
// numbered rows passed over, the 3 standard parts no import stored and
// today's 2 rows stored. The rest file of the rest file then finds its 3
// rows stored by that import, which noted 5 rows and none of the day
// file's numbered rows: by its shares another file's (s = u = 3, r = 5,
// N = 7); by what its run took for its file (kept in its run line), the
// rest file's own, as that family is the rest file's family's first run,
// which the memory's run lines lead to from the import that wrote it. Each
// part once. Fault: this file's own run family found by its writer alone
// (the import of the first rest file), not by the first run, and the
// families that import took not compared by the content the rest file
// carries either (either rule alone passes it): the 3 standard parts
// stored twice.
TEST_F(RowsStoredBeforeTest, ARestFileOfARestFileFindsTheRowsAnImportThatTookItsFirstRunStoredAsItsOwn)
{
    const QString errLog = App->Path() + QStringLiteral("/sharedlog");
    const QStringList standard = {QStringLiteral("SZ0001,,標準ボルト,4,"), QStringLiteral("SZ0001,,標準座金,8,"),
                                  QStringLiteral("SZ0001,,標準ピン,2,")};
    QStringList day = standard;
    for (int i = 1; i <= 4; ++i)
        day << QStringLiteral("SZ0002,D-%1,部品%1,%1,").arg(i);
    const QStringList rests = RefusedTwice(day, standard);
    ASSERT_EQ(rests.size(), 2);
    for (const QString& row : standard)
        ASSERT_EQ(Parts(row), 0) << row.toStdString();
    NextSecond();
    const QStringList today = {QStringLiteral("SZ0003,D-5,部品5,5,"), QStringLiteral("SZ0003,D-6,部品6,6,")};
    File(QStringLiteral("day2.csv"), day + today);
    const TRun plus = Import();
    ASSERT_EQ(plus.Results.size(), 9);
    EXPECT_EQ(plus.Results.count(QStringLiteral("OK:I")), 5) << plus.Boxes.toStdString();
    for (const QString& row : day + today)
        ASSERT_EQ(Parts(row), 1) << row.toStdString();
    RestFilePassesAllOver(errLog + u'/' + rests.back(), 3, day + today);
}

// A day file whose two orders are both refused (its run stores nothing),
// its rest file imported with one order refused again: that order's rows go
// to a rest file of the rest file, not imported yet, and the family of the
// day file noted the other order's 4 rows. Then yesterday's file with
// today's 2 rows, and the rest file of the rest file. Fault: the rest
// file's family measured by the day file's 9 rows, though no import of it
// stored 5 of them (4 of 9, 2 standard parts: another file): the other
// order's 4 rows stored again, and the rest file of the rest file, finding
// its 5 rows stored by that file, stored them again too (each of the 4
// standard parts twice). With 2 numbered rows in the rest file of the rest
// file (2 of the 4 numbered rows that file stored: not more than half) it
// would be another file's by the share rules alone.
TEST_F(RowsStoredBeforeTest, ARestFilesFamilyIsMeasuredByTheRowsItsImportsStoredNotRowsLeftToARestFile)
{
    const QString errLog = App->Path() + QStringLiteral("/sharedlog");
    const QStringList first = {QStringLiteral("SZ0001,,標準ボルト,4,"), QStringLiteral("SZ0001,,標準座金,8,"),
                               QStringLiteral("SZ0001,D-1,部品1,1,"), QStringLiteral("SZ0001,D-2,部品2,2,"),
                               QStringLiteral("SZ0001,D-3,部品3,3,")};
    const QStringList second = {QStringLiteral("SZ0002,,標準ボルト,4,"), QStringLiteral("SZ0002,,標準座金,8,"),
                                QStringLiteral("SZ0002,D-4,部品4,4,"), QStringLiteral("SZ0002,D-5,部品5,5,")};
    const QStringList day = first + second;
    File(QStringLiteral("parts.csv"), day);
    Fault(R"([{"op":"save","seizono":"SZ0001","action":"status","status":500},)"
          R"({"op":"save","seizono":"SZ0002","action":"status","status":500}])");
    Import();
    const auto restsNow = [&] {
        return QDir(errLog).entryList({QStringLiteral("parts-rest-*.csv")}, QDir::Files, QDir::Time | QDir::Reversed);
    };
    QStringList rests = restsNow();
    ASSERT_EQ(rests.size(), 1);
    ASSERT_EQ(DataLinesOf(errLog + u'/' + rests.front()).mid(1), day);
    NextSecond();
    const QString firstRest = rests.front();
    RestFileIntoImportFolder(errLog + u'/' + firstRest);
    Fault(R"({"op":"save","seizono":"SZ0001","action":"status","status":500})");
    Import();
    rests = restsNow();
    rests.removeAll(firstRest);
    ASSERT_EQ(rests.size(), 1);
    ASSERT_EQ(DataLinesOf(errLog + u'/' + rests.front()).mid(1), first);
    for (const QString& row : second)
        ASSERT_EQ(Parts(row), 1) << row.toStdString();
    const QString restOfRest = errLog + u'/' + rests.front();
    {
        SCOPED_TRACE("yesterday's file with today's rows");
        NextSecond();
        File(QStringLiteral("parts.csv"),
             day + QStringList{QStringLiteral("SZ0002,D-6,部品6,6,"), QStringLiteral("SZ0002,D-7,部品7,7,")});
        const TRun run = Import();
        EXPECT_EQ(run.Results.count(QStringLiteral("OK:I")), 7) << run.Boxes.toStdString();
        for (const QString& row : first + second)
            EXPECT_EQ(Parts(row), 1) << row.toStdString();
    }
    {
        SCOPED_TRACE("the rest file of the rest file");
        NextSecond();
        RestFileIntoImportFolder(restOfRest);
        const TRun run = Import();
        EXPECT_EQ(run.Results.count(QStringLiteral("OK:I")), 0) << run.Boxes.toStdString();
        for (const QString& row : day)
            EXPECT_EQ(Parts(row), 1) << row.toStdString();
    }
}

// A day file whose order of standard parts is refused, its rest file
// refused again; then the rest file of that rest file and a copy of the day
// file (the same bytes, another name), in either order. The first of them
// stores the standard parts the day file's runs never stored; the other, a
// part of that very file or that very file, passes them over. Faults: a
// rest file of a rest file told by the content its writer read (the first
// rest file) rather than by the day file it carries, the copy's import
// (which noted only the two standard parts of a file of six rows: s = u =
// 2, r = 2, N = 6) then taken for another file's; and, the other way, the
// import of that rest file, whose writer's import stored nothing and is not
// met, not taken for the day file's by the content it carries. Either way
// the standard parts were stored twice.
TEST_F(RowsStoredBeforeTest, ARestFileOfARestFileIsToldByTheFirstImportsContent)
{
    const QStringList standard = {QStringLiteral("SZ0001,,標準ボルト,4,"), QStringLiteral("SZ0001,,標準座金,8,")};
    QStringList day = standard;
    for (int i = 1; i <= 4; ++i)
        day << QStringLiteral("SZ0002,D-%1,部品%1,%1,").arg(i);
    for (const bool copyFirst : {true, false}) {
        SCOPED_TRACE(copyFirst ? "the copy first" : "the rest file first");
        if (!copyFirst) {
            StartAfresh();
            DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
            Columns(kColumns, false);
        }
        const QString errLog = App->Path() + QStringLiteral("/sharedlog");
        const QStringList rests = RefusedTwice(day, standard);
        ASSERT_EQ(rests.size(), 2);
        for (const QString& row : standard)
            ASSERT_EQ(Parts(row), 0) << row.toStdString();
        const auto copy = [&] {
            NextSecond();
            File(QStringLiteral("copy.csv"), day);
            return Import();
        };
        const auto rest = [&] {
            NextSecond();
            RestFileIntoImportFolder(errLog + u'/' + rests.back());
            return Import();
        };
        const TRun first = copyFirst ? copy() : rest();
        EXPECT_EQ(first.Results.count(QStringLiteral("OK:I")), 2) << first.Boxes.toStdString();
        for (const QString& row : standard)
            EXPECT_EQ(Parts(row), 1) << row.toStdString();
        const TRun then = copyFirst ? rest() : copy();
        EXPECT_EQ(then.Results.count(QStringLiteral("OK:I")), 0) << then.Boxes.toStdString();
        for (const QString& row : standard)
            EXPECT_EQ(Parts(row), 1) << row.toStdString();
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(Parts(day[1 + i]), 1) << i;
    }
}

// A row that only equals a row of another file's save not decided yet (its
// answer lost): the other file's standard part, in this day file a part of
// its own, is stored, not passed over naming a check file that holds the
// other file's row (fault: such a row waits for that check file, which never
// stores it). The other file's check file then decides its own row: each
// file's standard part once.
TEST_F(RowsStoredBeforeTest, ARowBesideAnotherFilesUndecidedSaveIsStoredAsItsOwn)
{
    const QString bolt = QStringLiteral("SZ0001,,標準ボルト,4,");
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "the lost save stored its rows" : "the lost save stored nothing");
        StartAfresh();
        const QString errLog = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
        Settings(kColumns, false, false);
        QStringList x = {kTitle, bolt};
        for (int i = 1; i <= 4; ++i)
            x << QStringLiteral("SZ0001,X-%1,部品%1,%1,").arg(i);
        WriteCsv(x, QStringLiteral("x.csv"));
        ImportFileNamed(QStringLiteral("x.csv"));
        const TRunView first = Run([&](TFrmQtx4410&) { Fault(LostSaveFaults({QStringLiteral("SZ0001")}, stored)); });
        ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_NO_FATAL_FAILURE(ClearFaults());
        ASSERT_EQ(Parts(bolt), stored ? 1 : 0);

        QStringList y = {kTitle, bolt};
        for (int i = 1; i <= 8; ++i)
            y << QStringLiteral("SZ0001,Y-%1,部品%1,%1,").arg(i);
        WriteCsv(y, QStringLiteral("y.csv"));
        ImportFileNamed(QStringLiteral("y.csv"));
        Env->Dialogs().Clear();
        const TRunView day = Run();
        EXPECT_EQ(day.Results, QStringList(9, QStringLiteral("OK:I"))) << day.ErrLogAll.toStdString();
        EXPECT_EQ(Parts(bolt), stored ? 2 : 1);

        // The check file of a save that stored nothing, after another
        // file's save into the same order, is judged by the saves' judge,
        // not by the memory of rows: left to its own tests.
        if (!stored)
            continue;
        Env->Dialogs().Clear();
        ASSERT_TRUE(ImportCopyOf(first.CheckFile));
        const TRunView check = Run();
        ASSERT_TRUE(check.Ran) << BoxTexts().toStdString();
        EXPECT_EQ(Parts(bolt), 2) << check.Results.join(u'\n').toStdString();
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(StoredCount(QStringLiteral("SZ0001,X-%1").arg(i)), 1) << i;
        (void)errLog;
    }
}

namespace {

// Shows each message box the recording seam took as the real box (its
// text, buttons and default) and renders it into the build tree for
// review: Name_1.png, Name_2.png, … Each is closed by its default button.
void RenderRecordedBoxes(const std::vector<plat::RecordingDialogs::Call>& Calls, const QString& Name)
{
    const QString dir = QStringLiteral(QTX_BINARY_DIR "/gallery/import");
    QDir().mkpath(dir);
    int n = 0;
    for (const auto& call : Calls) {
        const QString path = dir + u'/' + Name + QStringLiteral("_%1.png").arg(++n);
        bool saved = false;
        std::function<void(int)> look = [&](int Attempt) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                if (Attempt < 200)
                    QTimer::singleShot(10, [&look, Attempt] { look(Attempt + 1); });
                return;
            }
            box->layout()->activate();
            saved = box->grab().save(path);
            if (QAbstractButton* def = box->defaultButton())
                def->click();
            else
                box->reject();
        };
        QTimer::singleShot(0, [&look] { look(0); });
        plat::QtDialogs dialogs;
        dialogs.MessageBox(call.Box);
        EXPECT_TRUE(saved) << path.toStdString();
    }
}

} // namespace

// A rest file whose rows hold both groups: its standard part equals the
// next day's (another file's, stored by the default) and its three update
// rows are older than the next day's (passed over by the default). Each
// group is asked in a box of its own, each with its own default (No): the
// planner answers Yes to the first, as the guide once said for standard
// parts, and the second keeps its default: the next day's values hold and
// the standard part is stored (fault: one box whose Yes decides both groups
// sets the three parts back to the older values). Both boxes rendered.
TEST_F(RowsStoredBeforeTest, ARestFilesTwoGroupsAreAskedApartEachWithItsDefault)
{
    const QString errLog = App->Path() + QStringLiteral("/sharedlog");
    Columns(kColumns, true);
    const QString bolt = QStringLiteral("SZ0001,,標準ボルト,4,");
    File(QStringLiteral("day1.csv"), {QStringLiteral("SZ0003,A-1,部品1,1,"), QString(), QStringLiteral("SZ0001,X-1,部品1,1,"),
                                      QStringLiteral("SZ0001,X-2,部品2,2,"), QStringLiteral("SZ0001,X-3,部品3,3,"), bolt});
    Import();
    const QStringList rests = QDir(errLog).entryList({QStringLiteral("day1-rest-*.csv")}, QDir::Files);
    ASSERT_EQ(rests.size(), 1);
    NextSecond();
    const QStringList day2 = {QStringLiteral("SZ0001,X-1,部品1,10,"), QStringLiteral("SZ0001,X-2,部品2,20,"),
                              QStringLiteral("SZ0001,X-3,部品3,30,"), bolt, QStringLiteral("SZ0001,Z-1,部品9,9,")};
    File(QStringLiteral("day2.csv"), day2);
    for (const QString& result : Import().Results)
        ASSERT_TRUE(result.startsWith(QStringLiteral("OK"))) << result.toStdString();
    NextSecond();

    RestFileIntoImportFolder(errLog + u'/' + rests.front());
    const TRun rest = Import({plat::mr::Yes});
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 2u) << rest.Boxes.toStdString();
    EXPECT_TRUE(boxes[0].Box.Text.startsWith(QStringLiteral("Rows of this file that imports stored before")))
        << boxes[0].Box.Text.toStdString();
    EXPECT_FALSE(boxes[0].Box.Text.contains(QStringLiteral("Update rows of this file"))) << boxes[0].Box.Text.toStdString();
    EXPECT_TRUE(boxes[1].Box.Text.startsWith(QStringLiteral("Update rows of this file"))) << boxes[1].Box.Text.toStdString();
    for (const auto& box : boxes) {
        ASSERT_GE(box.Box.DefaultButton, 0);
        EXPECT_EQ(box.Box.Buttons.at(static_cast<std::size_t>(box.Box.DefaultButton)).ModalResult, plat::mr::No);
    }
    EXPECT_EQ(boxes[1].Result, plat::mr::No);
    ASSERT_EQ(rest.Results.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rest.Results[i].startsWith(QStringLiteral("SP:"))) << rest.Results[i].toStdString();
    EXPECT_EQ(rest.Results[3], QStringLiteral("OK:I"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(StoredWithValues(day2[i]), 1) << day2[i].toStdString();
    EXPECT_EQ(Parts(bolt), 2);
    RenderRecordedBoxes(boxes, QStringLiteral("qtx4410_rest_file_two_questions"));
}
