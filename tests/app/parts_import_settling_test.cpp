// Killed runs, end to end (import_run_settling): a program killed (SIGKILL)
// at any moment of its import, settled at its next start from its run record;
// the settling's reads held by the server, and many damaged records.

#include "parts_import_fixture.h"

namespace {

// Waits, a minute at most, until a run record under Folder holds Text:
// whether one did.
bool RecordShows(const QString& Folder, const QByteArray& Text)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        QDirIterator it(Folder, {QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(Text))
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

} // namespace

// The import of a program that the kill test starts as a process of its own
// (test_app itself, this test alone, QTX_KILLED_RUN_APP naming the
// application folder); skipped in a normal run.
TEST(PartsImportKilledChild, ImportsTheFile)
{
    const QString appDir = qEnvironmentVariable("QTX_KILLED_RUN_APP");
    if (appDir.isEmpty())
        GTEST_SKIP() << "started only by PartsImportTest.AKilledRunIsSettledAtTheNextStart";
    TProgramRunEnv env(appDir);
    plat::SetHttpCaFile(TestCaFile());
    // QTX_KILLED_RUN_AT_MOVE: the program kills itself (SIGKILL) at that
    // moment of the move or delete at the end ("Copying": the move folder
    // taken as another disk).
    const QString atMove = qEnvironmentVariable("QTX_KILLED_RUN_AT_MOVE");
    if (!atMove.isEmpty()) {
        const std::map<QString, plat::TTakeAwayMoment> moments = {
            {QStringLiteral("SetAside"), plat::TTakeAwayMoment::SetAside},
            {QStringLiteral("Copying"), plat::TTakeAwayMoment::Copying},
            {QStringLiteral("BeforeRemove"), plat::TTakeAwayMoment::BeforeRemove}};
        ASSERT_TRUE(moments.count(atMove)) << atMove.toStdString();
        if (atMove == QStringLiteral("Copying"))
            plat::SimulateSmallDiskForTests(appDir + QStringLiteral("/backup"), qint64(1) << 30);
        plat::SetTakeAwayHookForTests([at = moments.at(atMove)](plat::TTakeAwayMoment Moment) {
            if (Moment == at)
                ::kill(::getpid(), SIGKILL);
        });
    }
    // QTX_KILLED_RUN_RECORD_FAIL: the run record's first entry that starts
    // so fails as on a full disk; QTX_KILLED_RUN_RECORD_KILL: the program
    // kills itself when an entry that starts so is to be written.
    const QByteArray failAt = qgetenv("QTX_KILLED_RUN_RECORD_FAIL");
    const QByteArray killAt = qgetenv("QTX_KILLED_RUN_RECORD_KILL");
    if (!failAt.isEmpty() || !killAt.isEmpty())
        TImportRunRecord::SetEntryHookForTests([failAt, killAt](const QByteArray& Entry) {
            if (!killAt.isEmpty() && Entry.startsWith(killAt))
                ::kill(::getpid(), SIGKILL);
            return !failAt.isEmpty() && Entry.startsWith(failAt) ? ENOSPC : 0;
        });
    // QTX_KILLED_RUN_TICK_UPDATE: "Update the same part number" is ticked
    // in the Columns dialog and confirmed with OK before Open, as a user
    // does (the dialog writes it at OK).
    std::function<void(TFrmQtx4410&)> beforeOpen;
    if (qEnvironmentVariableIsSet("QTX_KILLED_RUN_TICK_UPDATE"))
        beforeOpen = TickUniqueBubanInColumnsDialog;
    RunProgramImportingOnce(beforeOpen);
}

// A program killed (SIGKILL) while it imports: the next start settles the
// run from its record. A save in flight is decided by reading its order
// back (by the values its rows set, an update's too): the rest file holds
// the rows not stored, no check file is left, the order that may still be
// locked is named, the unchanged file is refused at Open, and the rest
// file, imported, stores every missing row once.
TEST_F(PartsImportTest, AKilledRunIsSettledAtTheNextStart)
{
    struct TCase
    {
        const char* Name;
        const char* Rule;    // set before the program starts
        const char* Trigger; // killed once the run record holds this
        int AfterMs;         // and this long after
        bool SaveInFlight;   // killed while SZ0002's save was sent
        const char* AtMove = nullptr; // else it kills itself at this moment of the move
        const char* Locked = nullptr; // the order the settling names as maybe locked ("": none)
        const char* AtEntry = nullptr; // else it kills itself before writing this entry of its record
        // A colleague's change after the kill, before the next start, and
        // the row whose part it changes: left as it is, in no file.
        const char* ChangedAfter = nullptr;
        int ChangedRow = -1;
    };
    const TCase cases[] = {
        // Every order was saved and released: none is named.
        {"after the last release", nullptr, nullptr, 0, false, nullptr, "", "files\t"},
        {"while a lock is held", R"({"op":"read","seizono":"SZ0002","action":"delay","delayMs":3000})", "lock\tSZ0002",
         300, false, nullptr, "SZ0002"},
        // The record names the lock before it is asked for.
        {"while a lock is asked for", R"({"op":"lock","seizono":"SZ0002","action":"delay","delayMs":3000})",
         "release\tSZ0001", 500, false, nullptr, "SZ0002"},
        // Killed once the save is on the server, which holds it a while.
        {"during a save that the server stores", R"({"op":"save","seizono":"SZ0002","action":"delay","delayMs":1500})",
         "save\tSZ0002", 400, true, nullptr, "SZ0002"},
        {"during a save that the server does not store",
         R"({"op":"save","seizono":"SZ0002","action":"drop-before","delayMs":1500})", "save\tSZ0002", 400, true,
         nullptr, "SZ0002"},
        {"during a save that the server does not store, its update changed since by a colleague",
         R"({"op":"save","seizono":"SZ0002","action":"drop-before","delayMs":1500})", "save\tSZ0002", 400, true,
         nullptr, "SZ0002", nullptr,
         "UPDATE BUHINKOMST SET SURYO = 9 WHERE SEIZONO = 'SZ0002' AND BUBAN = 'B-200'", 3},
        {"between two orders", R"({"op":"lock","seizono":"SZ0002","action":"delay","delayMs":3000})", "saved\n", 0,
         false},
        // The move follows the record's last lines within milliseconds: the
        // program kills itself there.
        {"during the move at the end", nullptr, nullptr, 0, false, "SetAside"},
    };
    // Rows that add parts, and one that updates SZ0002's part B-200.
    const QStringList rows = {QStringLiteral("SZ0001,K-01,新規,1,PT01"), QStringLiteral("SZ0001,K-02,新規,2,"),
                              QStringLiteral("SZ0002,K-03,新規,3,PT01"), QStringLiteral("SZ0002,B-200,ブラケット改,7,"),
                              QStringLiteral("SZ0003,K-05,新規,5,")};
    std::set<int> inFlightStored;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        if (c.Rule)
            Fault(c.Rule);
        // The program, killed once its run record shows the moment.
        const pid_t child = SpawnImportChild(
            App->Path(), {{"QTX_KILLED_RUN_AT_MOVE", c.AtMove}, {"QTX_KILLED_RUN_RECORD_KILL", c.AtEntry}});
        ASSERT_GT(child, 0);
        ASSERT_TRUE(!c.Trigger || RecordShows(App->Path(), c.Trigger)) << "the run record never showed " << c.Trigger;
        if (c.AfterMs > 0)
            QThread::msleep(static_cast<unsigned long>(c.AfterMs));
        if (c.Trigger)
            ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        // A save the server was holding has ended (stored or not) by now.
        if (c.SaveInFlight)
            QThread::msleep(2500);
        ClearFaults();
        if (c.ChangedAfter) {
            ASSERT_TRUE(Server->RunSql(QString::fromUtf8(c.ChangedAfter)));
        }
        std::vector<int> storedFirst;
        for (const QString& row : rows)
            storedFirst.push_back(StoredWithValues(row));
        // The next start settles the run; Open refuses the very file.
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_FALSE(boxes.empty());
        // The settling (none when the run had written its files before the
        // move), then Open's refusal of the unchanged file.
        const QString settled = BoxTexts();
        EXPECT_TRUE(settled.contains(QStringLiteral("parts.csv"))) << settled.toStdString();
        QStringList rest, check;
        QString restPath;
        // Each file once: Open's refusal names them again.
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        for (const QString& f : named.Rest) {
            rest << DataLinesOf(f);
            restPath = f;
        }
        for (const QString& f : named.Check)
            check << DataLinesOf(f);
        // The save in flight was decided: stored or not as a whole.
        EXPECT_TRUE(check.isEmpty()) << settled.toStdString();
        if (c.Locked) {
            const QString maybeLocked = OrderLeftLockedText(QStringLiteral("<o>"), QStringLiteral("@"));
            const QString after = maybeLocked.mid(maybeLocked.indexOf(QStringLiteral("<o>")) + 3).section(u'@', 0, 0);
            if (*c.Locked)
                EXPECT_TRUE(settled.contains(OrderLeftLockedText(QString::fromLatin1(c.Locked), QStringLiteral("@"))
                                                 .section(u'@', 0, 0)))
                    << settled.toStdString();
            else
                EXPECT_FALSE(settled.contains(after)) << settled.toStdString();
            EXPECT_EQ(settled.count(after), *c.Locked ? 1 : 0) << settled.toStdString();
        }
        if (c.SaveInFlight) {
            EXPECT_TRUE(settled.contains(QStringLiteral("SZ0002"))) << settled.toStdString();
            EXPECT_EQ(storedFirst[2], storedFirst[3]);
        }
        QStringList expectRest;
        for (int r = 0; r < rows.size(); ++r) {
            EXPECT_LE(storedFirst[r], 1) << rows[r].toStdString();
            if (storedFirst[r] == 0 && !check.contains(rows[r]) && r != c.ChangedRow)
                expectRest << rows[r];
        }
        EXPECT_EQ(rest, expectRest) << settled.toStdString();
        if (QFile::exists(path)) {
            EXPECT_TRUE(boxes.back().Box.Text.startsWith(path)) << settled.toStdString();
        }
        // The server drops the dead session's locks; the rest file imported.
        DropDeadSessionsLocks();
        if (!expectRest.isEmpty()) {
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(restPath, path)) << restPath.toStdString();
            const TRunView second = Run();
            EXPECT_EQ(second.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), expectRest.size())
                << second.Results.join(u' ').toStdString();
        }
        for (int r = 0; r < rows.size(); ++r)
            EXPECT_EQ(StoredWithValues(rows[r]), r == c.ChangedRow ? 0 : 1) << rows[r].toStdString();
        if (c.ChangedRow >= 0) {
            EXPECT_EQ(Query(QStringLiteral("SELECT SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0002' AND BUBAN = 'B-200'")),
                      QStringList({"9"}));
        }
        if (c.SaveInFlight)
            inFlightStored.insert(storedFirst[2]);
    }
    // The save in flight was met stored and not stored.
    EXPECT_EQ(inFlightStored, std::set<int>({0, 1}));
}

// SIGKILL at random instants of an import that adds and updates parts, from
// its first lock to the move at the end, with "Update the same part number"
// ticked in the killed program's Columns dialog (not in the settings file),
// each followed by what the program and the guide say to do: the next start
// settles the run (a save in flight decided by reading its order back), its
// check file is imported through the program, then its rest file. Over all
// kills no row is lost, none is stored twice and no update is lost.
// QTX_RANDOM_KILLS sets the number of kills (3 by default; the figure takes
// 30; a run that ends before its kill comes is checked the same, but is no
// kill), QTX_RANDOM_SEED the seed.
TEST_F(PartsImportTest, RandomKillsLoseAndDoubleNoRow)
{
    const int kills = qEnvironmentVariableIntValue("QTX_RANDOM_KILLS") > 0 ? qEnvironmentVariableIntValue("QTX_RANDOM_KILLS") : 3;
    const unsigned seed = qEnvironmentVariableIsSet("QTX_RANDOM_SEED")
                              ? static_cast<unsigned>(qEnvironmentVariableIntValue("QTX_RANDOM_SEED"))
                              : 66u;
    std::mt19937 random(seed);
    int lost = 0, doubled = 0, rowsCounted = 0, endedBeforeTheKill = 0, checkFiles = 0, decidedInFlight = 0;
    int updates = 0, updatesLost = 0;
    // Runs that end before their instant come do not count as kills: the
    // runs go on until that many were killed (at most four times as many).
    int killed = 0;
    for (int k = 0; killed < kills && k < 4 * kills; ++k) {
        SCOPED_TRACE(k);
        StartAfresh();
        // The option is off in the file: the killed program ticks it.
        Settings(kColumns, false, false);
        AddEmptyOrder(QStringLiteral("SZ0900"));
        // Per order new parts (some with a pattern) and updates of its own
        // parts, with values of this kill only.
        QStringList rows;
        const QString n = QString::number(k);
        for (const QString& order : {QStringLiteral("SZ0001"), QStringLiteral("SZ0900"), QStringLiteral("SZ0002"),
                                     QStringLiteral("SZ0003")}) {
            for (int i = 0; i < 4; ++i)
                rows << QStringLiteral("%1,%1-N%2,新規%3,%4,%5").arg(order).arg(i).arg(n).arg(i + 1).arg(i % 2 ? "" : "PT01");
        }
        rows.insert(2, QStringLiteral("SZ0001,A-100,シャフト改%1,%2,").arg(n).arg(k + 11));
        rows.insert(3, QStringLiteral("SZ0001,A-110,フランジ改%1,%2,").arg(n).arg(k + 12));
        rows.insert(12, QStringLiteral("SZ0002,B-200,ブラケット改%1,%2,").arg(n).arg(k + 13));
        rows << QStringLiteral("SZ0003,C-300,Base plate %1,%2,").arg(n).arg(k + 14);
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        // Saves take a while, so that kills meet them too. Every other time
        // the server drops the saves without storing them: one in flight at
        // the kill is not stored.
        const QByteArray late = k % 2 == 1 ? "drop-before" : "delay";
        Fault(R"([{"op":"save","seizono":"SZ0001","action":")" + late + R"(","delayMs":300},
                  {"op":"save","seizono":"SZ0900","action":")" + late + R"(","delayMs":300},
                  {"op":"save","seizono":"SZ0002","action":")" + late + R"(","delayMs":300},
                  {"op":"save","seizono":"SZ0003","action":")" + late + R"(","delayMs":300}])");
        const pid_t child = SpawnImportChild(App->Path(), {{"QTX_KILLED_RUN_TICK_UPDATE", "1"}});
        ASSERT_GT(child, 0);
        // From the first lock, a random instant within the run's usual span.
        QElapsedTimer waited;
        waited.start();
        bool locked = false;
        int status = 0;
        bool ended = false;
        while (!locked && !ended && waited.elapsed() < 60000) {
            QDirIterator it(App->Path(), {QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains("\nlock\t"))
                    locked = true;
            }
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!locked && !ended)
                QThread::msleep(2);
        }
        ASSERT_TRUE(locked || ended) << "the run never locked an order";
        if (!ended) {
            QThread::msleep(std::uniform_int_distribution<unsigned>(0, 2500)(random));
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        if (!WIFSIGNALED(status))
            ++endedBeforeTheKill;
        else
            ++killed;
        {
            TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
            ASSERT_TRUE(grid.ReadBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), false))
                << "the dialog's choice was not written at OK";
        }
        // A save the server was holding has ended by now; the dead
        // session's locks are dropped as the server would.
        QThread::msleep(800);
        ClearFaults();
        DropDeadSessionsLocks();
        // The next start settles the run and names its files. Every other
        // time its reads of the orders fail: a save in flight stays not
        // known, and its rows go to the check file.
        Env->Dialogs().Clear();
        if (k % 2 == 1)
            Fault(R"([{"op":"read","seizono":"SZ0001","action":"status","status":500},
                      {"op":"read","seizono":"SZ0900","action":"status","status":500},
                      {"op":"read","seizono":"SZ0002","action":"status","status":500},
                      {"op":"read","seizono":"SZ0003","action":"status","status":500}])");
        const TRunView again = Run();
        ClearFaults();
        const QString settled = BoxTexts();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        const QString restPath = named.Rest.isEmpty() ? QString() : named.Rest.last();
        QStringList check;
        for (const QString& f : named.Check)
            check << DataLinesOf(f);
        if (settled.contains(QStringLiteral("SZ0")) && !settled.contains(QStringLiteral("-check-")))
            ++decidedInFlight;
        if (again.Opened) {
            // The killed run had ended and moved its file: the start opened
            // nothing of it (the file is gone from the import folder).
            ADD_FAILURE() << "the kept file was opened again: " << settled.toStdString();
        }
        // The check file imported first, through the program under its own
        // name, as the guide says; then the rest file.
        if (!check.isEmpty()) {
            ++checkFiles;
            for (const QString& f : named.Check) {
                ASSERT_TRUE(ImportCopyOf(f));
                const TRunView checked = Run();
                EXPECT_EQ(checked.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(),
                          DataLinesOf(f).size())
                    << checked.ErrLogAll.toStdString();
                EXPECT_TRUE(checked.RestFile.isEmpty() && checked.CheckFile.isEmpty()) << checked.ErrLogAll.toStdString();
            }
        }
        const QStringList toImport = restPath.isEmpty() ? QStringList() : DataLinesOf(restPath);
        if (!toImport.isEmpty()) {
            // Under the rest file's own name, as the guide says: when the
            // kill came before any save, its rows are the whole file, which
            // under the file's own name is refused as the run's file again.
            QFile::remove(path);
            const QString name = restPath.isEmpty() ? QStringLiteral("parts-again.csv") : QFileInfo(restPath).fileName();
            WriteCsv(QStringList{kTitle} + toImport, name);
            ImportFileNamed(name);
            const TRunView rest = Run();
            EXPECT_EQ(rest.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), toImport.size())
                << rest.ErrLog.toStdString();
        }
        for (const QString& row : rows) {
            // An update is lost when its part lacks its values, doubled
            // when its number was added as a second part.
            const bool update = !row.section(u',', 1, 1).contains(QStringLiteral("-N"));
            const int stored = StoredWithValues(row);
            const int parts = StoredCount(row);
            ++rowsCounted;
            if (update) {
                ++updates;
                updatesLost += stored == 0 ? 1 : 0;
                doubled += parts > 1 ? 1 : 0;
            } else if (stored == 0) {
                ++lost;
            } else if (stored > 1) {
                ++doubled;
            }
            EXPECT_EQ(stored, 1) << row.toStdString() << "\n" << settled.toStdString();
            EXPECT_EQ(parts, 1) << row.toStdString() << "\n" << settled.toStdString();
        }
    }
    std::printf("[ figure ] %d random kills (seed %u) of a file that adds and updates parts, \"Update the same part "
                "number\" ticked in the Columns dialog, each settled at the next start, its check file and then its "
                "rest file imported through the program: %d rows counted (%d updates), %d lost, %d stored twice, %d "
                "updates lost (%d runs ended before their kill, %d check files, %d settlings named an order)\n",
                killed, seed, rowsCounted, updates, lost, doubled, updatesLost, endedBeforeTheKill, checkFiles,
                decidedInFlight);
    EXPECT_EQ(killed, kills) << "too many runs ended before their kill";
    RecordProperty("RowsLost", lost);
    RecordProperty("RowsDoubled", doubled);
    RecordProperty("UpdatesLost", updatesLost);
}

// Two programs share one error-log folder, each with its own import folder;
// one is killed while it imports. The other one's starts and Opens leave
// that run alone (no box of it, no rest file, its record untouched); the
// killed program's next start settles it, and its rest file imported once
// stores the missing rows. Rows lost and doubled are counted and reported.
TEST_F(PartsImportTest, TwoProgramsOnOneErrorLogFolderWithOneKilled)
{
    const QString errLogDir = App->Path() + QStringLiteral("/sharedlog");
    const QString otherDir = App->Path() + QStringLiteral("/in2");
    ASSERT_TRUE(QDir().mkpath(errLogDir) && QDir().mkpath(otherDir));
    const auto useFolder = [&](const QString& Folder) { UseFolders(Folder, errLogDir); };
    DefaultSettings();
    useFolder(ImportDir);
    const QStringList rows = {QStringLiteral("SZ0001,T-01,新規,1,PT01"), QStringLiteral("SZ0001,T-02,新規,2,"),
                              QStringLiteral("SZ0002,T-03,新規,3,PT01"), QStringLiteral("SZ0002,T-04,新規,4,"),
                              QStringLiteral("SZ0003,T-05,新規,5,")};
    const QStringList others = {QStringLiteral("SZ0003,O-01,新規,1,"), QStringLiteral("SZ0001,O-02,新規,2,")};
    const QString path = WriteCsv(QStringList{kTitle} + rows);
    Fault(R"({"op":"read","seizono":"SZ0002","action":"delay","delayMs":3000})");
    const pid_t child = SpawnImportChild(App->Path());
    ASSERT_GT(child, 0);
    QString record;
    QElapsedTimer waited;
    waited.start();
    while (record.isEmpty() && waited.elapsed() < 60000) {
        for (const QString& name : QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden)) {
            QFile f(errLogDir + u'/' + name);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("lock\tSZ0002"))
                record = f.fileName();
        }
        if (record.isEmpty())
            QThread::msleep(5);
    }
    ASSERT_FALSE(record.isEmpty()) << "the run record never showed the lock of SZ0002";
    QThread::msleep(300);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ClearFaults();
    const QByteArray recordBytes = [&] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const auto restFiles = [&] {
        return QDir(errLogDir).entryList({QStringLiteral("*-rest-*"), QStringLiteral("*-check-*")}, QDir::Files);
    };
    // The other program, started twice and importing its own file: the
    // killed run is none of its business.
    useFolder(otherDir);
    {
        QFile f(otherDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy((QStringList{kTitle} + others).join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\n")));
    }
    Env->Dialogs().Clear();
    const TRunView other = Run();
    EXPECT_TRUE(other.Opened && other.Ran);
    const TRunView otherAgain = Run();
    EXPECT_FALSE(otherAgain.Opened); // its own file was moved at its end
    for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        EXPECT_FALSE(box.Box.Text.contains(path)) << box.Box.Text.toStdString();
    EXPECT_TRUE(restFiles().isEmpty()) << restFiles().join(u' ').toStdString();
    {
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), recordBytes);
    }
    // The killed program again: its start settles the run, its Open
    // refuses the unchanged file.
    useFolder(ImportDir);
    Env->Dialogs().Clear();
    {
        // Its start alone settles it: no Open is needed for the box.
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [] { FrmQtx4410->close(); };
        ProgramMain(hooks);
    }
    EXPECT_EQ(restFiles().size(), 1) << restFiles().join(u' ').toStdString();
    const auto startBoxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(startBoxes.size(), 1u);
    EXPECT_TRUE(startBoxes[0].Box.Text.contains(path)) << startBoxes[0].Box.Text.toStdString();
    const TRunView again = Run();
    EXPECT_FALSE(again.Opened);
    QString boxes;
    for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        boxes += box.Box.Text + u'\n';
    EXPECT_TRUE(boxes.contains(path)) << boxes.toStdString();
    static const QRegularExpression named(QStringLiteral("(/\\S+-rest-\\d{8}-\\d{6}\\.csv)"));
    const QString restPath = named.match(boxes).captured(1);
    ASSERT_FALSE(restPath.isEmpty()) << boxes.toStdString();
    DropDeadSessionsLocks();
    // The rest file, copied in, is imported once; a second copy is refused.
    QFile::remove(path);
    const QString restCopy = ImportDir + u'/' + QFileInfo(restPath).fileName();
    ASSERT_TRUE(QFile::copy(restPath, restCopy));
    ImportFileNamed(QFileInfo(restPath).fileName());
    const TRunView rest = Run();
    EXPECT_TRUE(rest.Opened && rest.Ran);
    ASSERT_TRUE(QFile::copy(restPath, restCopy));
    Env->Dialogs().Clear();
    const TRunView restAgain = Run();
    EXPECT_FALSE(restAgain.Opened);
    const auto refusals = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_FALSE(refusals.empty());
    EXPECT_TRUE(refusals.back().Box.Text.startsWith(QFileInfo(restPath).fileName())) << refusals.back().Box.Text.toStdString();
    int lost = 0, doubled = 0;
    for (const QString& row : rows + others) {
        const int n = StoredCount(row);
        lost += n == 0;
        doubled += n > 1;
        EXPECT_EQ(n, 1) << row.toStdString();
    }
    std::printf("two programs on one error-log folder, one killed: %d rows, %d lost, %d doubled\n",
                static_cast<int>((rows + others).size()), lost, doubled);
    RecordProperty("RowsLost", lost);
    RecordProperty("RowsDoubled", doubled);
}

// A thousand records in the error-log folder, damaged or hostile (FIFOs,
// links, garbage, records claiming 2^28 lines, records of another program,
// a few of 32 MiB): the window appears within a second of a start without
// them, one box says what was settled, and a SIGTERM while the program
// settles ends it within its 5 seconds.
TEST_F(PartsImportTest, ManyRecordsHoldNeitherTheWindowNorTheEnd)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("manylog"));
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,M-01,新規,1,")});
    // The time from the start to the window's showing.
    struct TShowWatch : QObject
    {
        QElapsedTimer Since;
        qint64 ShownMs = -1;
        bool eventFilter(QObject* Watched, QEvent* Event) override
        {
            if (Event->type() == QEvent::Show && ShownMs < 0 && Watched == FrmQtx4410)
                ShownMs = Since.elapsed();
            return false;
        }
    };
    const auto startToWindow = [&] {
        TShowWatch watch;
        qApp->installEventFilter(&watch);
        watch.Since.start();
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        // What the start left to settle after the window showed, settled
        // as Open would.
        hooks.OnMainWindowShown = [] {
            FrmQtx4410->SettleUnfinishedRuns();
            FrmQtx4410->close();
        };
        ProgramMain(hooks);
        qApp->removeEventFilter(&watch);
        return watch.ShownMs;
    };
    const qint64 without = startToWindow();
    const QString here = plat::MachineIdentity().HostName();
    const QByteArray header = QStringLiteral("qtx-run\t1\npath\t%1\nidentity\t1\t2\t268435456\t3\nstart\t20261214-223000\n"
                                             "titles\t1\nlines\t2-268435456\npid\t1\nowner\t%2\t%3\n")
                                  .arg(path, here, ImportDir)
                                  .toUtf8();
    const QString heavy = App->Path() + QStringLiteral("/heavy-record");
    {
        QFile f(heavy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes = header;
        while (bytes.size() < (qint64(32) << 20))
            bytes += "lock\tSZ0001\nrelease\tSZ0001\n";
        f.write(bytes);
    }
    for (int i = 0; i < 1000; ++i) {
        const QString name = errLogDir + QStringLiteral("/.qtxrun-20261214-%1-4242").arg(100000 + i);
        const QByteArray encodedName = QFile::encodeName(name);
        switch (i % 10) {
        case 0: ASSERT_EQ(::mkfifo(encodedName.constData(), 0600), 0); break;
        case 1: ASSERT_TRUE(QFile::link(path, name)); break;
        case 2: {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(header).replace(here.toUtf8(), "another-pc"));
            break;
        }
        case 3:
            if (i < 30) {
                ASSERT_EQ(::link(QFile::encodeName(heavy).constData(), encodedName.constData()), 0);
                break;
            }
            [[fallthrough]];
        case 4: case 5: case 6: {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(header);
            break;
        }
        default: {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("garbage\n");
        }
        }
    }
    Env->Dialogs().Clear();
    const qint64 with = startToWindow();
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    std::printf("start to window: %lld ms without records, %lld ms with 1,000 records in the folder; %d box(es)\n",
                static_cast<long long>(without), static_cast<long long>(with), static_cast<int>(boxes.size()));
    RecordProperty("StartToWindowMs", static_cast<int>(with));
    EXPECT_GE(with, 0);
    EXPECT_LT(with - without, 1000 + 2000) << "generous for a loaded machine; the figure is printed above";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Box.Text.contains(gloOrvelLib_GetMessage(QStringLiteral("MES_RUNSMORE"), QString())
                                               .section(u' ', 1, 3)))
        << boxes[0].Box.Text.toStdString();
    // None is settled twice; the FIFOs, the links and another PC's records stay.
    EXPECT_EQ(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden | QDir::System).size(),
              1000);
    EXPECT_EQ(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size(), 700);

    // A SIGTERM while the program settles ends it within its 5 seconds:
    // 3,000 links to a record of 32 MiB take minutes to read.
    for (const QString& name : QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(errLogDir + u'/' + name);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(::link(QFile::encodeName(heavy).constData(),
                         QFile::encodeName(errLogDir + QStringLiteral("/.qtxrun-20261214-%1-4242").arg(100000 + i))
                             .constData()),
                  0);
    const pid_t child = SpawnImportChild(App->Path());
    ASSERT_GT(child, 0);
    // Settling is under way once the first records are kept aside.
    QElapsedTimer waited;
    waited.start();
    bool began = false;
    while (!(began = QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size() >= 3) &&
           waited.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_TRUE(began) << "the settling never began";
    ::kill(child, SIGTERM);
    QElapsedTimer ending;
    ending.start();
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0 && ending.elapsed() < 30000)
        QThread::msleep(10);
    const qint64 endedMs = ending.elapsed();
    if (endedMs >= 30000) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::printf("SIGTERM while settling: the program ended after %lld ms, %d of 3,000 records settled\n",
                static_cast<long long>(endedMs),
                static_cast<int>(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size()));
    EXPECT_LT(endedMs, 5000);
    EXPECT_LT(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size(), 2000);
}

// Saves that killed runs left not known are decided at the next start by
// reading their orders back, on the window's thread. Against a server that
// takes each read and never answers it, no step of the settling holds the
// window's events for more than about a second (the longest gap between the
// turns of a 10 ms timer, from the window's creation until the settling's
// box; each read used to wait up to 3 s), Open's settling of two more runs
// takes less than a second or so as well, and no save is decided: the rows
// go to the check files, none to a rest file, and none is stored.
TEST_F(PartsImportTest, AServerThatNeverAnswersTheSettlingsReadsHoldsTheWindowUnderASecond)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("hanglog"));
    const QStringList rows = {QStringLiteral("SZ0001,H-01,新規,1,"), QStringLiteral("SZ0001,H-02,新規,2,")};
    const QString path = WriteCsv(QStringList{kTitle} + rows);
    plat::TFileIdentity id;
    {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        id.Known = true;
        id.Device = st.st_dev;
        id.Inode = st.st_ino;
        id.Size = st.st_size;
        id.ModifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        id.Digest = plat::DigestOfFile(path);
    }
    // Read back normally, the order would show the saves absent (no part 90).
    const QByteArray expect =
        QStringLiteral(R"({"seizono":"SZ0001","id":%1,"parts":[{"buno":90}]})").arg(OrderId(QStringLiteral("SZ0001"))).toUtf8();
    const int killedRuns = 3;
    const auto killedRun = [&](const QString& Stamp) {
        TImportRunRecord record;
        EXPECT_TRUE(record.Begin(errLogDir, path, id, Stamp, 1, {2, 3}));
        EXPECT_TRUE(record.OrderLocked(QStringLiteral("SZ0001")));
        EXPECT_TRUE(record.SaveSent(QStringLiteral("SZ0001"), {2, 3}, expect));
    };
    for (int run = 0; run < killedRuns; ++run)
        killedRun(QStringLiteral("20261214-2230%1").arg(run, 2, 10, QChar(u'0')));
    // The server takes every read of the order and holds it (past the old
    // ceiling of 3 s, then answers to a client long gone).
    Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":4000,"count":20})");
    const int readsBefore = Count(QStringLiteral("GET /api/processeditor/v2/"));

    QElapsedTimer clock;
    clock.start();
    qint64 last = -1, longest = 0, settledAtMs = -1, createdAtMs = -1, openMs = -1;
    QString openSettled;
    bool watching = true;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // Gaps that end once the window exists (its creation runs the
        // first slice of the settling) and before the box.
        if (watching && FrmQtx4410 && last >= 0) {
            if (createdAtMs < 0)
                createdAtMs = last;
            longest = std::max(longest, now - last);
        }
        last = now;
    });
    tick.start();
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        ProcessEventsUntil([&] { return !Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).empty(); },
                           60000);
        watching = false;
        settledAtMs = clock.elapsed();
        // Two more killed runs, settled at once as Open does: its reads
        // take one step's time in all.
        const QString started = BoxTexts();
        killedRun(QStringLiteral("20261214-223100"));
        killedRun(QStringLiteral("20261214-223101"));
        QElapsedTimer open;
        open.start();
        FrmQtx4410->SettleUnfinishedRuns();
        openMs = open.elapsed();
        openSettled = BoxTexts().mid(started.size());
        FrmQtx4410->close();
    };
    ProgramMain(hooks);
    tick.stop();
    // The server logs a read once it has answered it (to no one).
    int reads = 0;
    for (QElapsedTimer waited; reads == 0 && (!waited.isValid() || waited.elapsed() < 30000); QThread::msleep(50)) {
        if (!waited.isValid())
            waited.start();
        reads = Count(QStringLiteral("GET /api/processeditor/v2/")) - readsBefore;
    }
    std::printf("settling against a server that never answers: longest gap of the window's events %lld ms, "
                "%lld ms from the window's creation to the box; two runs at Open: %lld ms\n",
                static_cast<long long>(longest), static_cast<long long>(settledAtMs - createdAtMs),
                static_cast<long long>(openMs));
    RecordProperty("LongestGapMs", static_cast<int>(longest));
    EXPECT_GT(reads, 0) << "the settling read no order: the server's silence was not met";
    // A settling step's reads end by their shared ceiling; the slack of a
    // busy machine on top (the old ceiling of 3 s a read is past it).
    const long long stepMs = TFrmBaseImport::SettleStepReadMs;
    EXPECT_LT(longest, stepMs + BusySlackMs(stepMs)) << "the figure is printed above";
    EXPECT_LT(openMs, stepMs + BusySlackMs(stepMs)) << "the figure is printed above";
    // Not decided: every run's two rows are in its check file.
    for (const auto& [settled, runs] : {std::pair{BoxTexts().left(BoxTexts().size() - openSettled.size()), killedRuns},
                                        std::pair{openSettled, 2}}) {
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        EXPECT_TRUE(named.Rest.isEmpty()) << settled.toStdString();
        EXPECT_EQ(named.Check.size(), runs) << settled.toStdString();
        for (const QString& check : named.Check)
            EXPECT_EQ(DataLinesOf(check), rows) << check.toStdString();
    }
    for (const QString& row : rows)
        EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
}

// A settling read ends by what its step has left (the decider's ceiling),
// not by the longest a read may take (SettleReadMs), against a server that
// holds the read: the save stays not known.
TEST_F(PartsImportTest, ASettlingReadEndsByWhatItsStepHasLeft)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0003,L-01,新規,1,")});
    const QByteArray expect =
        QStringLiteral(R"({"seizono":"SZ0001","id":%1,"parts":[{"buno":90}]})").arg(OrderId(QStringLiteral("SZ0001"))).toUtf8();
    const int before = TFrmQtx4410::SettleReadMs;
    TFrmQtx4410::SettleReadMs = 5000;
    constexpr int kLeftMs = 200;
    qint64 tookMs = -1;
    TImportRunRecord::TOutcome outcome = TImportRunRecord::TOutcome::Stored;
    Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":8000})");
        QString why;
        std::vector<int> changed;
        QElapsedTimer clock;
        clock.start();
        outcome = TFrmQtx4410::DecideRecordedSave(expect, kLeftMs, why, changed);
        tookMs = clock.elapsed();
    });
    TFrmQtx4410::SettleReadMs = before;
    EXPECT_EQ(outcome, TImportRunRecord::TOutcome::Unknown);
    EXPECT_GE(tookMs, kLeftMs - EarlySlackMs(kLeftMs));
    EXPECT_LT(tookMs, kLeftMs + BusySlackMs(kLeftMs));
}

// The program killed (SIGKILL) while it waits to read back the save the
// server went away during: the next start settles the run. The order read
// back decides the save's rows; only when it cannot be read in time are
// they left to the check file. Every row that was never sent is in the rest
// file and none in the check file; the rest imported afterwards stores every
// row once.
TEST_F(PartsImportTest, AKillWhileTheServerIsGoneLeavesOnlyTheSaveInFlightUncertain)
{
    struct TCase
    {
        const char* Name;
        const char* SettleRule; // a fault on the read that settles the save ("": none)
        bool Uncertain;         // the save's rows are left to the check file
    };
    const TCase cases[] = {
        {"the order read back at the next start", "", false},
        {"the order too slow to read at the next start",
         R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":4500,"count":1})", true},
    };
    const TServerGoneFile file;
    const QStringList& rows = file.Rows;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        AddEmptyOrder(QStringLiteral("SZ0900"));
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        Fault(R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":6000})");
        const pid_t child = SpawnImportChild(App->Path());
        ASSERT_GT(child, 0);
        // The save is sent: the server goes away while it holds it, and the
        // program is killed while it waits to read the order back.
        ASSERT_TRUE(RecordShows(App->Path(), "\nsave\tSZ0001\t")) << "the run record never showed the save";
        QThread::msleep(300);
        Server->Kill();
        QThread::msleep(1000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(Server->Restart());
        // The dead session's locks dropped, as the server would.
        DropDeadSessionsLocks();
        if (*c.SettleRule)
            Fault(c.SettleRule);
        for (const QString& row : rows)
            ASSERT_EQ(StoredWithValues(row), 0) << row.toStdString();

        Env->Dialogs().Clear();
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const QString settled = BoxTexts();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        QStringList rest, check;
        for (const QString& f : named.Rest)
            rest << DataLinesOf(f);
        for (const QString& f : named.Check)
            check << DataLinesOf(f);
        EXPECT_EQ(check, c.Uncertain ? rows.mid(0, file.FirstRun) : QStringList()) << settled.toStdString();
        EXPECT_EQ(rest, c.Uncertain ? rows.mid(file.FirstRun) : rows) << settled.toStdString();
        std::printf("[ figure ] killed while the server was gone during the save, %s: %lld rows, 0 stored, %lld in "
                    "the rest file, %lld in the check file\n",
                    c.Name, static_cast<long long>(rows.size()), static_cast<long long>(rest.size()),
                    static_cast<long long>(check.size()));
        ClearFaults();
        // The rest file's rows and the check file's in a file of their own
        // (the kept file, whose bytes they may equal, stays refused): the
        // rest goes in. The check file's rows equal only the rows of the
        // killed import's save not decided: 6 of its 58 rows, neither more
        // than half of this file nor of that import, so another file's rows,
        // stored as such (none was stored by that save); the check file then
        // finds them in the order and stores nothing again.
        WriteCsv(QStringList{kTitle} + rest + check, QStringLiteral("again.csv"));
        ImportFileNamed(QStringLiteral("again.csv"));
        EXPECT_TRUE(QFile::exists(path));
        Env->Dialogs().Clear();
        const TRunView second = Run();
        EXPECT_EQ(second.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), rest.size() + check.size())
            << second.ErrLog.toStdString() << BoxTexts().toStdString()
            << second.Results.filter(QRegularExpression(QStringLiteral("^(?!OK)"))).join(u'\n').toStdString();
        if (!named.Check.isEmpty()) {
            ASSERT_TRUE(ImportCopyOf(named.Check.first()));
            const TRunView checked = Run();
            EXPECT_TRUE(checked.Results.filter(QRegularExpression(QStringLiteral("^OK:[IU]$"))).isEmpty())
                << checked.ErrLogAll.toStdString();
        }
        for (const QString& row : rows)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
    }
}

// A program killed during its first order's save, then its kept file
// corrected (one row of a later order) or moved away before the next start:
// the start settles the save from what the run record kept (the order read
// back too slowly, so its rows go into a check file, which the start's box
// names), the corrected or moved file's import passes that save's rows over
// naming the check file and stores the rest, and the check file's import
// stores its rows (or passes them over when the save stored them). Killed
// between the note of the save's rows and the record's save entry, the
// save was never sent: its rows are not stored, and the corrected file's
// import stores them. Every row once, with its values.
TEST_F(PartsImportTest, AKilledRunWhoseKeptFileChangedSettlesItsSaveInFlight)
{
    struct TCase
    {
        const char* Name;
        const char* SaveRule; // the server holds SZ0001's save (nullptr: killed before it is sent)
        bool Stored;          // the server stores the save it held
        bool Moved;           // the kept file moved to another name (else corrected in place)
    };
    const TCase cases[] = {
        {"a save the server does not store, the kept file corrected",
         R"({"op":"save","seizono":"SZ0001","action":"drop-before","delayMs":1500})", false, false},
        {"a save the server stores, the kept file corrected",
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":1500})", true, false},
        {"a save the server does not store, the kept file moved away",
         R"({"op":"save","seizono":"SZ0001","action":"drop-before","delayMs":1500})", false, true},
        {"killed between the rows' note and the save's entry", nullptr, false, false},
    };
    const QStringList rows = {QStringLiteral("SZ0001,W-01,新規,1,PT01"), QStringLiteral("SZ0001,W-02,新規,2,"),
                              QStringLiteral("SZ0002,W-03,新規,3,PT01"), QStringLiteral("SZ0003,W-04,新規,4,")};
    QStringList corrected = rows;
    corrected[3] = QStringLiteral("SZ0003,W-04,新規,5,");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        if (c.SaveRule)
            Fault(c.SaveRule);
        const pid_t child =
            SpawnImportChild(App->Path(), {{"QTX_KILLED_RUN_RECORD_KILL", c.SaveRule ? nullptr : "save\tSZ0001"}});
        ASSERT_GT(child, 0);
        if (c.SaveRule) {
            // Killed while the server holds the save.
            ASSERT_TRUE(RecordShows(App->Path(), "\nsave\tSZ0001\t")) << "the run record never showed the save";
            QThread::msleep(400);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The held save has ended (stored or not); the dead session's locks
        // dropped, as the server would.
        if (c.SaveRule)
            QThread::msleep(2500);
        ClearFaults();
        DropDeadSessionsLocks();
        ASSERT_EQ(StoredWithValues(rows[0]), c.Stored ? 1 : 0);
        // The order too slow to read back at the next start: the save stays
        // in doubt.
        if (c.SaveRule)
            Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":4500,"count":1})");
        if (c.Moved) {
            ASSERT_TRUE(QFile::rename(path, ImportDir + QStringLiteral("/moved.csv")));
            ImportFileNamed(QStringLiteral("moved.csv"));
        } else {
            WriteCsv(QStringList{kTitle} + corrected);
        }
        const QStringList now = c.Moved ? rows : corrected;

        // The next start settles the run, then imports the file as it is now.
        Env->Dialogs().Clear();
        const TRunView again = Run();
        const QString settled = BoxTexts();
        ASSERT_TRUE(again.Ran) << settled.toStdString();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        EXPECT_TRUE(named.Rest.isEmpty()) << settled.toStdString();
        ASSERT_EQ(named.Check.size(), c.SaveRule ? 1 : 0) << settled.toStdString();
        const QString checkFile = named.Check.value(0);
        if (c.SaveRule) {
            EXPECT_EQ(DataLinesOf(checkFile), rows.mid(0, 2)) << settled.toStdString();
        }
        for (int r = 0; r < now.size(); ++r) {
            const QString result = again.Results.value(r);
            if (r < 2 && c.SaveRule)
                EXPECT_TRUE(result.startsWith(QStringLiteral("SP:")) && result.contains(checkFile))
                    << r << ": " << result.toStdString();
            else
                EXPECT_EQ(result, QStringLiteral("OK:I")) << r << ": " << again.ErrLogAll.toStdString();
        }
        ClearFaults();
        // The check file, as the guide says: its rows stored once.
        if (!checkFile.isEmpty()) {
            ASSERT_TRUE(ImportCopyOf(checkFile));
            const TRunView checked = Run();
            const QString ok = c.Stored ? "OK:" + checked.Text("MES_CHECKROWSTORED") : QStringLiteral("OK:I");
            EXPECT_EQ(checked.Results, QStringList({ok, ok})) << checked.ErrLogAll.toStdString();
        }
        for (const QString& row : now)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
        if (!c.Moved) {
            EXPECT_EQ(StoredWithValues(rows[3]), 0);
        }
    }
}
