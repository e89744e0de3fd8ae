// Two PCs sharing one error-log folder, end to end: each with its own
// program folder (its SetUp and install id) and import folder, importing
// overlapping files at once, one or both killed; and each PC named in the
// shared logs' lines.

#include "parts_import_fixture.h"

#include "util/shared_clock.h"

namespace {

// The identity of PC 1 or PC 2: a host name and a system id of its own;
// OneHost, both PCs of one image (cloned): PC 1's host name and system id,
// told apart only by their programs' install ids (each program folder's).
std::unique_ptr<plat::IMachineIdentity> PCIdentity(int PC, bool OneHost = false)
{
    const int as = OneHost ? 1 : PC;
    auto pc = std::make_unique<plat::FixedMachineIdentity>();
    pc->FHostName = QStringLiteral("pc-%1").arg(as);
    pc->FComputerName = pc->FHostName.toUpper();
    pc->FSystemMachineId = QString(32, QChar(u'0' + as));
    return pc;
}

// A case of the two-PC kill test: PC 1's clock Ahead seconds ahead of PC 2's
// (both far off the server's), whether the files' updates cross (see the test),
// the kills of a run in CI.
struct TKillClockCase
{
    const char* Name;
    double Ahead;
    int Crossing;
    int Kills;
    bool OneHost = false; // both PCs of one host name (see PCIdentity)
    bool NoKill = false;  // Kills rounds, neither PC killed
};

void PrintTo(const TKillClockCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class PartsImportTwoPCsKillTest : public PartsImportTest, public testing::WithParamInterface<TKillClockCase>
{
};

} // namespace

// The import of one PC's program that the two-PC kill test starts as a
// process of its own (QTX_TWO_PCS_APP naming its program folder,
// QTX_TWO_PCS_PC the PC, 1 or 2, QTX_TWO_PCS_AHEAD the seconds its clock is
// off this machine's, QTX_TWO_PCS_GO, where set, a file it waits for before
// Open, QTX_TWO_PCS_READY one it writes then), "Update the same part number"
// ticked in its Columns dialog; skipped in a normal run.
TEST(PartsImportTwoPCsChild, ImportsTheFile)
{
    const QString appDir = qEnvironmentVariable("QTX_TWO_PCS_APP");
    if (appDir.isEmpty())
        GTEST_SKIP() << "started only by PartsImportTwoPCsKillTest.RandomKillsWithTwoPCsLoseAndDoubleNoRow";
    SetPCClock(qEnvironmentVariable("QTX_TWO_PCS_AHEAD").toDouble());
    TProgramRunEnv env(appDir);
    plat::SetMachineIdentity(PCIdentity(qEnvironmentVariableIntValue("QTX_TWO_PCS_PC"),
                                        qEnvironmentVariableIntValue("QTX_TWO_PCS_ONE_HOST") == 1));
    plat::SetHttpCaFile(TestCaFile());
    // QTX_TWO_PCS_GO: a file whose coming says when to open and import
    // (the program started and logged in long before, as a planner's);
    // QTX_TWO_PCS_READY: a file it writes once it waits so.
    const QString go = qEnvironmentVariable("QTX_TWO_PCS_GO");
    const QString ready = qEnvironmentVariable("QTX_TWO_PCS_READY");
    RunProgramImportingOnce([go, ready](TFrmQtx4410& W) {
        TickUniqueBubanInColumnsDialog(W);
        if (!ready.isEmpty()) {
            QFile f(ready);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QElapsedTimer waited;
        waited.start();
        while (!go.isEmpty() && !QFile::exists(go) && waited.elapsed() < 120000)
            QThread::msleep(2);
    });
}

// Two PCs (two identities, each its own program and import folder, one
// error-log folder, one server) import overlapping files at once: of each
// order PC 1's file holds rows 0..5 and PC 2's rows 2..7 (adds with and
// without a part number, updates of the order's parts), PC 2 taking the
// orders the other way round so that each meets orders the other has just
// saved. At a random instant after its first lock PC 1, PC 2 or both are
// killed (SIGKILL). Then each PC does what the program and the guide say:
// its next start settles its own run, never the other's; the check files
// go in first, then the rest files, each on its PC; a row the other PC
// stored stays passed over, and the question about rows stored before is
// answered No (its default). Counted over all kills: every row of the union
// stored once (a standard part both files hold once for each file: they are
// different files), every update kept. QTX_RANDOM_KILLS sets the number of kills
// of each case (the case's own by default; the figure takes 30; a round
// where neither was killed before its end is checked the same, but is no
// kill), QTX_RANDOM_SEED the seed.
//
// The cases: both PCs' clocks the same, and PC 1's 20 s or 10 min ahead of
// PC 2's (its program's clock, in its killed process and in its runs of the
// recovery; both PCs' clocks are far off the server's, whose clock runs from
// an old moment), the updates crossing: the memory compares
// the moments PCs write on the server's clock, so PC 1's stamps, taken on a
// clock ahead, never make day 1's values newer than day 2's. With each PC's
// own clock for its stamps (the fault: SharedNow() as plat::Now()) PC 2's
// updates are passed over as older than PC 1's and its rest and check rows
// set back, or left at, day 1's values.
//
// QTX_CROSSING_UPDATES=1 makes the files' updates cross: each order has a
// part stored before the round, which PC 1's file (the earlier day's)
// updates to values of its own and PC 2's file (the next day's, imported
// a second after PC 1's import holds its first order: the memory tells
// imports apart by the second) to others, so that one file's
// rest or check file meets the other's newer values. The part must end with
// PC 2's values, the last meant; a part that does not is an update lost by
// the order the files were meant, named with the round's seed and kills.
// With the value 2 the standard parts (no part number) of the overlap are
// each file's own: the files share only rows with a part number, which the
// option makes updates, so that PC 2's later start cannot make PC 2's
// import take PC 1's common rows for another file's equal ones (its share
// of them under half) and store them again. Unset, each case's own.
TEST_P(PartsImportTwoPCsKillTest, RandomKillsWithTwoPCsLoseAndDoubleNoRow)
{
    const TKillClockCase& clockCase = GetParam();
    const int kills = qEnvironmentVariableIntValue("QTX_RANDOM_KILLS") > 0 ? qEnvironmentVariableIntValue("QTX_RANDOM_KILLS")
                                                                           : clockCase.Kills;
    const unsigned seed = qEnvironmentVariableIsSet("QTX_RANDOM_SEED")
                              ? static_cast<unsigned>(qEnvironmentVariableIntValue("QTX_RANDOM_SEED"))
                              : 79u;
    const int crossingMode = qEnvironmentVariableIsSet("QTX_CROSSING_UPDATES")
                                 ? qEnvironmentVariableIntValue("QTX_CROSSING_UPDATES")
                                 : clockCase.Crossing;
    const bool crossing = crossingMode >= 1;
    const bool ownStandardParts = crossingMode == 2;
    // The seconds each PC's clock is ahead of this machine's.
    const double ahead[2] = {clockCase.Ahead, 0};
    // This process's clock is its own again after the test.
    struct TOwnClockAgain
    {
        ~TOwnClockAgain() { SetPCClock(0); }
    } ownClockAgain;
    // One host name: the stand-in's clock stands while the two programs
    // run, so that both clicks fall in one server second every round (two
    // runs of one host name, one file name and one second), and runs on
    // for the recovery.
    if (clockCase.OneHost)
        ServerArgs << QStringLiteral("--clock-steps");
    std::mt19937 random(seed);
    int lost = 0, doubled = 0, rowsCounted = 0, updates = 0, updatesLost = 0, runs = 0, endedBeforeTheKill = 0;
    int checkFiles = 0, restFiles = 0, passedOverInRest = 0, passedOverInCheck = 0, questions = 0;
    // Standard parts both files hold (meant once for each file): how many,
    // how many were stored once only, how many neither once nor twice.
    int sharedStandard = 0, sharedStandardOnce = 0, sharedStandardOther = 0;
    // The crossing updates: counted, lost by the order meant (the part
    // holding PC 1's values, or neither's), and of those the ones the runs
    // themselves already left so, before any check or rest file.
    int crossed = 0, crossedLost = 0, crossedLostByTheRuns = 0;
    // Orders a killed run left locked, and of those the ones its PC's next
    // start named; orders still locked after the recovery.
    int lockedAtKill = 0, lockedNamed = 0, lockedAfter = 0;
    QStringList crossedLostRounds;
    // Each row of a check file passed over, and why.
    QStringList checkPassedOver;
    int killedPC[2] = {0, 0}, killedBoth = 0;
    // One host name: the rounds whose memory holds two run lines of
    // parts.csv in one second (the road the case is for).
    int oneSecondRounds = 0;
    // The demo site's orders and three without parts, taken turn about.
    const QStringList orders = {QStringLiteral("SZ0001"), QStringLiteral("SZ0900"), QStringLiteral("SZ0002"),
                                QStringLiteral("SZ0901"), QStringLiteral("SZ0003"), QStringLiteral("SZ0902")};
    const QStringList emptyOrders = {QStringLiteral("SZ0900"), QStringLiteral("SZ0901"), QStringLiteral("SZ0902")};
    // The parts of the demo site that rows update: order -> row index -> part.
    const std::map<QString, std::map<int, QString>> updated = {
        {QStringLiteral("SZ0001"), {{1, QStringLiteral("A-100")}, {3, QStringLiteral("A-110")}}},
        {QStringLiteral("SZ0002"), {{4, QStringLiteral("B-200")}}},
        {QStringLiteral("SZ0003"), {{6, QStringLiteral("C-300")}}}};
    int killed = 0;
    for (int k = 0; clockCase.NoKill ? k < kills : killed < kills && k < 4 * kills; ++k) {
        SCOPED_TRACE(k);
        StartAfresh();
        const QString errLogDir = App->Path() + QStringLiteral("/sharedlog");
        ASSERT_TRUE(QDir().mkpath(errLogDir));
        TAppFolder app2(Server->BaseURL);
        struct TPC
        {
            QString AppDir, ImportDir, BackupDir;
            QStringList Rows;
            pid_t Child = -1;
            bool Victim = false;
            unsigned DelayMs = 0;
            qint64 LockedAt = -1;
            bool Ended = false;
            int Status = 0;
            QString Settled;
            TNamedRunFiles Named;
        };
        TPC pcs[2];
        pcs[0].AppDir = App->Path();
        pcs[1].AppDir = app2.Path();
        for (TPC& pc : pcs) {
            pc.ImportDir = pc.AppDir + QStringLiteral("/in");
            pc.BackupDir = pc.AppDir + QStringLiteral("/backup");
            ASSERT_TRUE(QDir().mkpath(pc.ImportDir) && QDir().mkpath(pc.BackupDir));
        }
        // The program folder, identity and dialogs of PC 1 (0) or PC 2 (1)
        // for the program runs in this process.
        const auto asPC = [&](int PC) {
            Env.reset();
            Env = std::make_unique<TProgramRunEnv>(pcs[PC].AppDir);
            plat::SetMachineIdentity(PCIdentity(PC + 1, clockCase.OneHost));
            SetPCClock(ahead[PC]);
            plat::SetHttpCaFile(TestCaFile());
            ImportDir = pcs[PC].ImportDir;
            BackupDir = pcs[PC].BackupDir;
        };
        // The union, order by order, with values of this round only.
        const QString n = QString::number(k);
        QStringList all;
        std::map<QString, QStringList> rowsOf; // order -> its eight rows
        for (const QString& order : orders) {
            for (int i = 0; i < 8; ++i) {
                QString row, part;
                if (const auto o = updated.find(order); o != updated.end() && o->second.count(i))
                    part = o->second.at(i);
                if (!part.isEmpty())
                    row = QStringLiteral("%1,%2,改%3-%4,%5,").arg(order, part, n).arg(i).arg(k + 11 + i);
                else if (i == 2 || i == 5 || i == 7)
                    row = QStringLiteral("%1,,無番%2-%3,%4,").arg(order, n).arg(i).arg(i + 1);
                else
                    row = QStringLiteral("%1,%1-N%2,新規%3,%4,%5").arg(order).arg(i).arg(n).arg(i + 1).arg(i % 2 ? "" : "PT01");
                rowsOf[order] << row;
                all << row;
            }
        }
        // The crossing updates of each order's part "<order>-X": PC 1's
        // values and PC 2's, last in each order's rows.
        std::map<QString, QString> crossOf[2];
        for (const QString& order : orders) {
            crossOf[0][order] = QStringLiteral("%1,%1-X,旧%2,%3,").arg(order, n).arg(k + 21);
            crossOf[1][order] = QStringLiteral("%1,%1-X,新%2,%3,").arg(order, n).arg(k + 41);
        }
        for (const QString& order : orders)
            pcs[0].Rows << rowsOf[order].mid(0, 6) << (crossing ? QStringList{crossOf[0][order]} : QStringList());
        for (auto it = orders.rbegin(); it != orders.rend(); ++it) {
            QStringList rows = rowsOf[*it].mid(2, 6);
            // Crossing, "2": the standard parts of PC 2's file (no part
            // number) are its own, not the same as PC 1's.
            if (ownStandardParts)
                for (QString& row : rows)
                    if (row.section(u',', 1, 1).isEmpty() && rowsOf[*it].indexOf(row) <= 5) {
                        row = row.section(u',', 0, 1) + u',' + row.section(u',', 2, 2) + QStringLiteral("b,") +
                              row.section(u',', 3);
                        all << row;
                    }
            pcs[1].Rows << rows << (crossing ? QStringList{crossOf[1][*it]} : QStringList());
        }
        // Both PCs' settings as the guide sets them up: the same columns, one
        // error-log folder, an import folder each; the option is off in the
        // files, each killed program ticks it.
        for (int pc = 0; pc < 2; ++pc) {
            asPC(pc);
            Settings(kColumns, false, false);
            UseFolders(ImportDir, errLogDir);
            WriteCsv(QStringList{kTitle} + pcs[pc].Rows);
        }
        for (const QString& order : emptyOrders)
            AddEmptyOrder(order);
        if (crossing) {
            // The parts both files update, stored on PC 1 the day before.
            asPC(0);
            QStringList before;
            for (const QString& order : orders)
                before << QStringLiteral("%1,%1-X,基%2,1,").arg(order, n);
            WriteCsv(QStringList{kTitle} + before, QStringLiteral("day0.csv"));
            ImportFileNamed(QStringLiteral("day0.csv"));
            const TRunView day0 = Run();
            ASSERT_EQ(day0.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), before.size())
                << day0.ErrLogAll.toStdString();
            ImportFileNamed(QStringLiteral("parts.csv"));
        }
        // Saves take a while, so that kills meet them too. Every other time
        // the server drops the saves of the orders without parts without
        // storing them: one in flight at the kill is not stored. The other
        // orders' saves store, so that each PC meets orders the other has
        // stored since its Import.
        QByteArray rules;
        for (const QString& order : orders) {
            const QByteArray late = k % 2 == 1 && emptyOrders.contains(order) ? "drop-before" : "delay";
            rules += QByteArray(rules.isEmpty() ? "[" : ",") + R"({"op":"save","seizono":")" + order.toLatin1() +
                     R"(","action":")" + late + R"(","delayMs":300})";
        }
        Fault(rules + "]");
        // PC 1, PC 2 or both are killed, each at an instant of its own.
        const int victims = clockCase.NoKill ? 0 : std::uniform_int_distribution<int>(1, 3)(random);
        for (int pc = 0; pc < 2; ++pc) {
            pcs[pc].Victim = (victims >> pc) & 1;
            pcs[pc].DelayMs = std::uniform_int_distribution<unsigned>(0, 1500)(random);
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QString goFile = App->Path() + QStringLiteral("/go");
        const QString readyFile[2] = {App->Path() + QStringLiteral("/ready-pc1"),
                                      App->Path() + QStringLiteral("/ready-pc2")};
        for (const QString& f : {goFile, readyFile[0], readyFile[1]})
            QFile::remove(f);
        const auto spawn = [&](int PC) {
            qputenv("QTX_TWO_PCS_APP", pcs[PC].AppDir.toUtf8());
            qputenv("QTX_TWO_PCS_PC", QByteArray::number(PC + 1));
            qputenv("QTX_TWO_PCS_AHEAD", QByteArray::number(ahead[PC]));
            qputenv("QTX_TWO_PCS_ONE_HOST", clockCase.OneHost ? "1" : "0");
            if (!crossing || PC == 1)
                qputenv("QTX_TWO_PCS_GO", goFile.toUtf8());
            qputenv("QTX_TWO_PCS_READY", readyFile[PC].toUtf8());
            pcs[PC].Child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportTwoPCsChild.ImportsTheFile"});
            qunsetenv("QTX_TWO_PCS_GO");
            qunsetenv("QTX_TWO_PCS_READY");
            qunsetenv("QTX_TWO_PCS_APP");
            qunsetenv("QTX_TWO_PCS_PC");
            qunsetenv("QTX_TWO_PCS_AHEAD");
            qunsetenv("QTX_TWO_PCS_ONE_HOST");
        };
        if (clockCase.OneHost)
            StandServerClock(true);
        // Not crossing: both files are opened and imported when both
        // programs wait for it. Crossing: PC 2's file, the next day's, is
        // imported a second after PC 1's import holds its first order (or
        // once it has ended). Its
        // program starts with PC 1's and waits for the go file to open it,
        // as a planner's program open on the desk: a start of a second or
        // more on a busy machine would let PC 1's import end first, and
        // the two files would no longer be imported at once (PC 2's then
        // most of PC 1's rows, its standard parts passed over as the
        // guide's table says of such a file).
        spawn(0);
        ASSERT_GT(pcs[0].Child, 0);
        spawn(1);
        ASSERT_GT(pcs[1].Child, 0);
        runs += 2;
        // Each run's record bears its program's pid in its name.
        const auto lockedYet = [&](pid_t Child) {
            for (const QString& name : QDir(errLogDir).entryList(
                     {QStringLiteral(".qtxrun-*-%1-m*").arg(Child)}, QDir::Files | QDir::Hidden)) {
                QFile f(errLogDir + u'/' + name);
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains("\nlock\t"))
                    return true;
            }
            return false;
        };
        QElapsedTimer clock;
        clock.start();
        while ((!pcs[0].Ended || !pcs[1].Ended) && clock.elapsed() < 120000) {
            // At once: both programs open their files when both wait, not
            // as each happens to be started: on a busy machine one start
            // can take most of a second longer than the other, and the two
            // clicks then fall in two seconds.
            if (!QFile::exists(goFile) &&
                (crossing ? (pcs[0].LockedAt >= 0 && clock.elapsed() >= pcs[0].LockedAt + 1000) || pcs[0].Ended
                          : (QFile::exists(readyFile[0]) || pcs[0].Ended) &&
                                (QFile::exists(readyFile[1]) || pcs[1].Ended))) {
                QFile go(goFile);
                ASSERT_TRUE(go.open(QIODevice::WriteOnly));
            }
            for (TPC& pc : pcs) {
                if (pc.Ended || pc.Child < 0)
                    continue;
                if (::waitpid(pc.Child, &pc.Status, WNOHANG) == pc.Child) {
                    pc.Ended = true;
                    continue;
                }
                if (pc.LockedAt < 0 && lockedYet(pc.Child))
                    pc.LockedAt = clock.elapsed();
                if (pc.Victim && pc.LockedAt >= 0 && clock.elapsed() >= pc.LockedAt + pc.DelayMs) {
                    ::kill(pc.Child, SIGKILL);
                    ::waitpid(pc.Child, &pc.Status, 0);
                    pc.Ended = true;
                }
            }
            QThread::msleep(2);
        }
        for (TPC& pc : pcs)
            if (!pc.Ended && pc.Child > 0) {
                ::kill(pc.Child, SIGKILL);
                ::waitpid(pc.Child, &pc.Status, 0);
                ADD_FAILURE() << "a program neither ended nor locked an order within two minutes";
            }
        if (clockCase.OneHost)
            StandServerClock(false);
        const bool wasKilled[2] = {WIFSIGNALED(pcs[0].Status), WIFSIGNALED(pcs[1].Status)};
        for (int pc = 0; pc < 2; ++pc) {
            if (!wasKilled[pc]) {
                EXPECT_TRUE(WIFEXITED(pcs[pc].Status) && WEXITSTATUS(pcs[pc].Status) == 0)
                    << "PC " << pc + 1 << ": " << pcs[pc].Status;
            }
            killedPC[pc] += wasKilled[pc];
        }
        killedBoth += wasKilled[0] && wasKilled[1];
        if (wasKilled[0] || wasKilled[1])
            ++killed;
        else
            ++endedBeforeTheKill;
        // A save the server was holding has ended by now; the dead sessions'
        // locks are dropped as the server would.
        QThread::msleep(800);
        ClearFaults();
        QStringList heldAtKill;
        for (const QString& id : Query(QStringLiteral("SELECT ORDERID FROM HV_ORDER_LOCKS"),
                                       Server->DbPath() + QStringLiteral(".sessions")))
            heldAtKill << Query(QStringLiteral("SELECT SEIZONO FROM SEIZOMST WHERE ID = %1").arg(id)).value(0);
        DropDeadSessionsLocks();
        // What the runs left of the crossing parts, before any check or
        // rest file: PC 1's values, PC 2's, or the day before's.
        // The crossing part of each order as it is now ("name/quantity").
        const auto crossNow = [&](const QString& Order) {
            return Query(QStringLiteral("SELECT BUNM || '/' || SURYO FROM BUHINKOMST WHERE SEIZONO = '%1' AND "
                                        "BUBAN = '%1-X'")
                             .arg(Order))
                .join(u' ');
        };
        std::map<QString, QString> crossAfterRuns;
        // Each step of the recovery that changed a crossing part.
        std::map<QString, QStringList> crossSteps;
        const auto noteCrossSteps = [&](const QString& Step) {
            if (!crossing)
                return;
            for (const QString& order : orders) {
                const QString now = crossNow(order);
                QStringList& steps = crossSteps[order];
                if (steps.isEmpty() || !steps.back().endsWith(QStringLiteral(": ") + now))
                    steps << Step + QStringLiteral(": ") + now;
            }
        };
        if (crossing)
            for (const QString& order : orders)
                crossAfterRuns[order] = crossNow(order);
        noteCrossSteps(QStringLiteral("after the runs"));
        // Each PC's next start settles its own run (every other round its
        // reads of the orders fail: a save in flight stays not known and its
        // rows go to the check file) and Open names the files of the kept
        // file; the other PC's run is none of its business.
        if (k % 2 == 1) {
            QByteArray reads;
            for (const QString& order : orders)
                reads += QByteArray(reads.isEmpty() ? "[" : ",") + R"({"op":"read","seizono":")" + order.toLatin1() +
                         R"(","action":"status","status":500})";
            Fault(reads + "]");
        }
        for (int pc = 0; pc < 2; ++pc) {
            asPC(pc);
            ASSERT_TRUE(TCvMemIniFile(gloOrvelLib_GetFormIniFileName())
                            .ReadBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), false))
                << "PC " << pc + 1 << ": the dialog's choice was not written at OK";
            const TRunView again = Run();
            noteCrossSteps(QStringLiteral("PC %1's next start").arg(pc + 1));
            pcs[pc].Settled = BoxTexts();
            pcs[pc].Named = RunFilesNamedIn(pcs[pc].Settled);
            EXPECT_FALSE(again.Opened) << "PC " << pc + 1 << " opened its kept file again: "
                                       << pcs[pc].Settled.toStdString();
            const QString otherFile = pcs[1 - pc].ImportDir + QStringLiteral("/parts.csv");
            EXPECT_FALSE(pcs[pc].Settled.contains(otherFile)) << "PC " << pc + 1 << " settled the other's run: "
                                                              << pcs[pc].Settled.toStdString();
            if (wasKilled[pc]) {
                EXPECT_TRUE(pcs[pc].Settled.contains(ImportDir + QStringLiteral("/parts.csv")))
                    << "PC " << pc + 1 << ": " << pcs[pc].Settled.toStdString();
            }
        }
        // Each order a dead session held is named by its PC's start.
        for (const QString& order : heldAtKill) {
            ++lockedAtKill;
            lockedNamed += pcs[0].Settled.contains(order) || pcs[1].Settled.contains(order);
        }
        ClearFaults();
        // The only question an import asks here, about rows stored before,
        // answered No as the guide says (its default button).
        const auto answeredNo = [&] {
            for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox)) {
                if (box.Box.Buttons.size() < 2)
                    continue;
                ++questions;
                EXPECT_EQ(box.Result, plat::mr::No) << box.Box.Text.toStdString();
            }
        };
        QStringList restCrossResults;
        // The check files first, each on its PC under its own name; then
        // the rest files.
        for (int pc = 0; pc < 2; ++pc) {
            for (const QString& f : pcs[pc].Named.Check) {
                const QStringList lines = DataLinesOf(f);
                if (lines.isEmpty())
                    continue;
                ++checkFiles;
                asPC(pc);
                const QString name = QFileInfo(f).fileName();
                ASSERT_TRUE(ImportCopyOf(f));
                const TRunView checked = Run();
                noteCrossSteps(QStringLiteral("PC %1's check file %2").arg(pc + 1).arg(name));
                // Each row stored now, or passed over as the other PC
                // stored it since (or, crossing, set its part with newer
                // values): the count of rows below says whether any is lost.
                int done = 0;
                for (int i = 0; i < checked.Results.size() && i < lines.size(); ++i) {
                    const bool cross = crossing && lines[i].section(u',', 1, 1).endsWith(QStringLiteral("-X"));
                    done += checked.Results[i].startsWith(QStringLiteral("OK")) ||
                            checked.Results[i].startsWith(QStringLiteral("SP:"));
                    if (checked.Results[i].startsWith(QStringLiteral("SP:"))) {
                        ++passedOverInCheck;
                        checkPassedOver << QStringLiteral("round %1, PC %2's %3: %4: %5")
                                               .arg(k)
                                               .arg(pc + 1)
                                               .arg(name, lines[i], checked.Results[i].left(200));
                    }
                    if (cross)
                        restCrossResults << QStringLiteral("PC %1 check %2: %3")
                                                .arg(pc + 1)
                                                .arg(lines[i].section(u',', 0, 2))
                                                .arg(checked.Results[i].left(160));
                }
                EXPECT_EQ(done, lines.size()) << "PC " << pc + 1 << ", " << name.toStdString() << ": "
                                              << checked.ErrLogAll.toStdString() << BoxTexts().toStdString();
                EXPECT_TRUE(checked.RestFile.isEmpty() && checked.CheckFile.isEmpty())
                    << checked.ErrLogAll.toStdString();
                answeredNo();
            }
        }
        for (int pc = 0; pc < 2; ++pc) {
            const QString restPath = pcs[pc].Named.Rest.isEmpty() ? QString() : pcs[pc].Named.Rest.last();
            const QStringList lines = restPath.isEmpty() ? QStringList() : DataLinesOf(restPath);
            if (lines.isEmpty())
                continue;
            ++restFiles;
            asPC(pc);
            const QString name = QFileInfo(restPath).fileName();
            ASSERT_TRUE(ImportCopyOf(restPath));
            const TRunView rest = Run();
            noteCrossSteps(QStringLiteral("PC %1's rest file %2").arg(pc + 1).arg(name));
            const QString boxes = BoxTexts();
            EXPECT_TRUE(rest.Ran) << "PC " << pc + 1 << ", " << name.toStdString() << ": " << boxes.toStdString();
            // Each row stored now, or passed over as the other PC stored it.
            for (const QString& r : rest.Results) {
                EXPECT_TRUE(r.startsWith(QStringLiteral("OK")) || r.startsWith(QStringLiteral("SP:")))
                    << "PC " << pc + 1 << ", " << name.toStdString() << ": " << r.toStdString() << "\n"
                    << rest.ErrLogAll.toStdString();
                passedOverInRest += r.startsWith(QStringLiteral("SP:"));
            }
            if (crossing)
                for (int i = 0; i < rest.Results.size() && i < lines.size(); ++i)
                    if (lines[i].section(u',', 1, 1).endsWith(QStringLiteral("-X")))
                        restCrossResults << QStringLiteral("PC %1 rest %2: %3")
                                                .arg(pc + 1)
                                                .arg(lines[i].section(u',', 0, 2))
                                                .arg(rest.Results[i].left(160));
            EXPECT_EQ(rest.Results.size(), lines.size());
            EXPECT_TRUE(rest.RestFile.isEmpty() && rest.CheckFile.isEmpty()) << rest.ErrLogAll.toStdString();
            answeredNo();
        }
        asPC(0);
        lockedAfter += static_cast<int>(
            Query(QStringLiteral("SELECT ORDERID FROM HV_ORDER_LOCKS"), Server->DbPath() + QStringLiteral(".sessions"))
                .size());
        if (crossing)
            for (const QString& order : orders) {
                ++crossed;
                const QString meant = crossOf[1][order];
                const QString now = Query(QStringLiteral("SELECT BUNM || '/' || SURYO FROM BUHINKOMST WHERE SEIZONO = "
                                                         "'%1' AND BUBAN = '%1-X'")
                                              .arg(order))
                                        .join(u' ');
                const QString meantValues = meant.section(u',', 2, 2) + u'/' + meant.section(u',', 3, 3);
                if (now == meantValues)
                    continue;
                ++crossedLost;
                crossedLostByTheRuns += crossAfterRuns[order] != meantValues;
                const QString line =
                    QStringLiteral("round %1 (PC 1 %2, PC 2 %3), %4: after the runs %5, at the end %6, meant %7")
                        .arg(k)
                        .arg(wasKilled[0] ? QStringLiteral("killed") : QStringLiteral("ended"))
                        .arg(wasKilled[1] ? QStringLiteral("killed") : QStringLiteral("ended"))
                        .arg(order, crossAfterRuns[order], now, meantValues);
                crossedLostRounds << line;
                for (const QString& r : restCrossResults)
                    if (r.contains(order + u','))
                        crossedLostRounds << QStringLiteral("    ") + r;
                for (const QString& step : crossSteps[order])
                    crossedLostRounds << QStringLiteral("    ") + step;
                ADD_FAILURE() << "an update lost by the order meant: " << line.toStdString();
            }
        if (clockCase.OneHost) {
            // The run lines of parts.csv in the folder's month files, by
            // their second: two lines of one second are the two PCs' runs.
            std::map<QString, QSet<QString>> runLinesAt;
            for (const QString& name :
                 QDir(errLogDir).entryList({QStringLiteral(".qtxstored-*")}, QDir::Files | QDir::Hidden)) {
                if (name.contains(QStringLiteral(".idx")))
                    continue;
                QFile f(errLogDir + u'/' + name);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (line.startsWith("run\tparts.csv\t"))
                        runLinesAt[QString::fromUtf8(line.split('\t').value(2))] << QString::fromUtf8(line);
            }
            // Read as the memory reads them: two runs, each its own install's
            // (fault: a run known by its file, second and host name alone,
            // the two PCs' runs one import).
            std::vector<TStoredRun> runs;
            QString error;
            EXPECT_TRUE(StoredRuns(errLogDir, runs, &error)) << error.toStdString();
            bool met = false;
            for (const auto& [stamp, lines] : runLinesAt) {
                if (lines.size() < 2)
                    continue;
                met = true;
                QSet<QString> installs;
                for (const TStoredRun& run : runs)
                    if (run.File == QStringLiteral("parts.csv") && run.Stamp == stamp)
                        installs << run.MachineId;
                EXPECT_EQ(installs.size(), 2) << "the runs of parts.csv at " << stamp.toStdString() << " read as "
                                              << installs.size() << " of " << lines.size() << " run lines";
            }
            oneSecondRounds += met;
            if (clockCase.NoKill) {
                EXPECT_TRUE(met) << "the two PCs' runs not in one second";
            }
        }
        for (const QString& row : all) {
            const QStringList f = row.split(u',');
            const bool update = !f[1].isEmpty() && !f[1].contains(QStringLiteral("-N"));
            ++rowsCounted;
            // A row without a part number is a new part known by its values.
            const int stored =
                f[1].isEmpty() ? Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = '%1' AND "
                                                      "IFNULL(BUBAN, '') = '' AND BUNM = '%2' AND SURYO = %3")
                                           .arg(f[0], f[2], f[3]))
                                     .value(0)
                                     .toInt()
                               : StoredWithValues(row);
            const int parts = f[1].isEmpty() ? stored : StoredCount(row);
            // A standard part (no part number) both files hold is each
            // file's own: the two are different files, and rows that recur
            // are no evidence of one holding the other. It is stored once
            // for each file.
            const int meant = f[1].isEmpty() && pcs[0].Rows.contains(row) && pcs[1].Rows.contains(row) ? 2 : 1;
            // Counted apart too, and printed: a rest or check file that took
            // the other file's import (run at the same time) for its own
            // would pass them over.
            if (meant == 2) {
                ++sharedStandard;
                sharedStandardOnce += stored == 1;
                sharedStandardOther += stored != 1 && stored != 2;
            }
            if (update) {
                ++updates;
                updatesLost += stored == 0;
            } else {
                lost += stored < meant;
            }
            doubled += parts > meant;
            EXPECT_EQ(stored, meant) << row.toStdString() << "\nPC 1: " << pcs[0].Settled.toStdString()
                                     << "\nPC 2: " << pcs[1].Settled.toStdString();
            EXPECT_EQ(parts, meant) << row.toStdString();
        }
    }
    std::printf("[ figure ] %s: PC 1's clock %.0f s ahead of PC 2's (both PCs' far off the server's, which runs from "
                "%s)\n",
                clockCase.Name, clockCase.Ahead, kE2EServerStart);
    std::printf("[ figure ] %d random kills (seed %u) of two PCs importing overlapping files at once (PC 1 killed in %d "
                "rounds, PC 2 in %d, both in %d), \"Update the same part number\" ticked in each Columns dialog, each PC "
                "settling its own run at its next start, the check files and then the rest files imported through "
                "the program: %d import runs killed or ended, %d rows counted (%d updates), %d lost, %d stored twice, %d updates lost (%d "
                "rounds ended before their kill, %d check files, %d rest files, %d rest rows and %d check rows passed "
                "over as the other PC stored them, %d questions answered No)\n",
                killed, seed, killedPC[0], killedPC[1], killedBoth, runs, rowsCounted, updates, lost, doubled,
                updatesLost, endedBeforeTheKill, checkFiles, restFiles, passedOverInRest, passedOverInCheck, questions);
    for (const QString& line : checkPassedOver)
        std::printf("  check row passed over: %s\n", line.toUtf8().constData());
    std::printf("[ figure ] standard parts both files hold, meant once for each file: %d, stored once only %d, "
                "neither once nor twice %d\n",
                sharedStandard, sharedStandardOnce, sharedStandardOther);
    if (clockCase.OneHost)
        std::printf("[ figure ] one host name: %d rounds whose two runs of parts.csv share one second\n",
                    oneSecondRounds);
    if (crossing) {
        std::printf("[ figure ] crossing updates (seed %u): %d parts updated by both files, %d lost by the order meant "
                    "(%d left so by the runs before any check or rest file); %d orders held by a killed run, %d of "
                    "them named at its PC's next start; %d orders locked after the recovery\n",
                    seed, crossed, crossedLost, crossedLostByTheRuns, lockedAtKill, lockedNamed, lockedAfter);
        for (const QString& line : crossedLostRounds)
            std::printf("  %s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
    EXPECT_EQ(lockedAfter, 0);
    EXPECT_EQ(killed, clockCase.NoKill ? 0 : kills) << "too many rounds ended before their kill";
    RecordProperty("RowsLost", lost);
    RecordProperty("RowsDoubled", doubled);
    RecordProperty("UpdatesLost", updatesLost);
}

// Same clocks: the PCs start at once, the updates not crossing; a PC's
// clock ahead: the updates crossing. One host name: both PCs copies of one
// disk image (one host name and system id, each program folder its own
// install id), started at once on the same file name, killed or not:
// nothing lost or stored twice, no order left locked, each PC settling only
// its own run. Ten kills a case keep a case within a
// couple of minutes on a busy machine, twenty over the clocks' cases.
INSTANTIATE_TEST_SUITE_P(PCClocks, PartsImportTwoPCsKillTest,
                         testing::Values(TKillClockCase{"SameClocks", 0, 0, 3},
                                         TKillClockCase{"PC1Ahead20s", 20, 1, 10},
                                         TKillClockCase{"PC1Ahead10min", 600, 1, 10},
                                         TKillClockCase{"OneHostName", 0, 0, 3, true},
                                         TKillClockCase{"OneHostNameNoKill", 0, 0, 3, true, true}),
                         [](const testing::TestParamInfo<TKillClockCase>& Info) { return std::string(Info.param.Name); });

// Two PCs share the log's and the error log's folders, each with its own
// import folder, and import a file with a row of no order and an order whose
// save fails. Every stamped line either program writes (start and end, the
// import's start and summary, the row's and the order's lines, the rest
// file's sentence) names its own PC at the head of its text, after the
// columns other tools read: date and time, and in the log the version. The
// file's line quoted below an error line stays the file's own text.
TEST_F(PartsImportTest, EachPcNamesItselfInTheLinesOfSharedLogs)
{
    const QString logDir = App->Path() + QStringLiteral("/sharedlog");
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharederr"));
    const QString otherDir = App->Path() + QStringLiteral("/in2");
    ASSERT_TRUE(QDir().mkpath(logDir) && QDir().mkpath(otherDir));
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("LogFolderPath"), logDir);
        setup.UpdateFile();
    }
    const auto logLines = [](const QString& Folder) {
        QStringList lines;
        for (const QFileInfo& info : QDir(Folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile f(info.filePath());
            if (f.open(QIODevice::ReadOnly))
                lines << plat::FromSystemCodePageLossy(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    };
    const QRegularExpression infoLine(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d\\t\\d\\d:\\d\\d:\\d\\d\\t1\\.0\\.0\\.0\\t(.*)$"));
    const QRegularExpression errorLine(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d\\t\\d\\d:\\d\\d:\\d\\d\\t(.*)$"));
    QString notSaved; // read while the program's texts are loaded
    struct TPc
    {
        QString Name, Folder;
        QStringList Rows;
        qsizetype InfoFrom = 0, ErrorFrom = 0;
    };
    std::vector<TPc> pcs = {
        {QStringLiteral("testpc"), ImportDir, {QStringLiteral("SZ9999,N-1,新規,1,"), QStringLiteral("SZ0001,N-2,新規,2,PT01")}},
        {QStringLiteral("pc-two"), otherDir, {QStringLiteral("SZ9999,N-3,新規,3,"), QStringLiteral("SZ0001,N-4,新規,4,PT01")}}};
    std::unique_ptr<plat::IMachineIdentity> pc1;
    for (TPc& pc : pcs) {
        SCOPED_TRACE(pc.Name.toStdString());
        if (&pc != &pcs.front()) {
            auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
            pc2->FHostName = pc.Name;
            pc1 = plat::SetMachineIdentity(std::move(pc2));
        }
        ASSERT_EQ(plat::MachineIdentity().HostName(), pc.Name);
        UseFolders(pc.Folder, errLogDir);
        {
            QFile f(pc.Folder + QStringLiteral("/parts.csv"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(plat::ToSystemCodePageLossy((QStringList{kTitle} + pc.Rows).join(QStringLiteral("\r\n")) +
                                                QStringLiteral("\r\n")));
        }
        pc.InfoFrom = logLines(logDir).size();
        pc.ErrorFrom = logLines(errLogDir).size();
        const TRunView v = Run([&](TFrmQtx4410&) {
            notSaved = gloOrvelLib_GetMessage(QStringLiteral("MES_ORDERNOTSAVED"), QStringLiteral("SZ0001"));
            Fault(R"({"op":"save","seizono":"SZ0001","action":"status","status":500})");
        });
        ASSERT_TRUE(v.Ran);
        EXPECT_EQ(QFileInfo(v.ErrLogPath).absolutePath(), QFileInfo(errLogDir).absoluteFilePath());
        EXPECT_FALSE(v.RestFile.isEmpty());
        ASSERT_NO_FATAL_FAILURE(ClearFaults());
    }
    plat::SetMachineIdentity(std::move(pc1));

    const QStringList info = logLines(logDir);
    const QStringList errors = logLines(errLogDir);
    for (std::size_t i = 0; i < pcs.size(); ++i) {
        const TPc& pc = pcs[i];
        SCOPED_TRACE(pc.Name.toStdString());
        const QString head = u'[' + pc.Name + QStringLiteral("] ");
        const QStringList own = info.mid(pc.InfoFrom, i + 1 < pcs.size() ? pcs[i + 1].InfoFrom - pc.InfoFrom : -1);
        ASSERT_GE(own.size(), 5) << info.join(u'\n').toStdString();
        for (const QString& l : own) {
            const QRegularExpressionMatch m = infoLine.match(l);
            EXPECT_TRUE(m.hasMatch() && m.captured(1).startsWith(head)) << l.toStdString();
        }
        EXPECT_TRUE(own.first().endsWith(head + QStringLiteral("Program started:manual"))) << own.first().toStdString();
        const QStringList ownErrors =
            errors.mid(pc.ErrorFrom, i + 1 < pcs.size() ? pcs[i + 1].ErrorFrom - pc.ErrorFrom : -1);
        QStringList quoted;
        bool orderLine = false;
        for (const QString& l : ownErrors) {
            const QRegularExpressionMatch m = errorLine.match(l);
            if (!m.hasMatch()) {
                quoted << l;
                continue;
            }
            EXPECT_TRUE(m.captured(1).startsWith(head)) << l.toStdString();
            orderLine = orderLine || m.captured(1).startsWith(head + notSaved);
        }
        EXPECT_TRUE(!notSaved.isEmpty() && orderLine) << ownErrors.join(u'\n').toStdString();
        EXPECT_EQ(quoted, pc.Rows) << ownErrors.join(u'\n').toStdString();
    }
}
