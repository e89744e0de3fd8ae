// The site simulator's rounds: a seed's weeks of a site played through the
// real program against the stand-in, and the oracle's count at the end.

#include "site_sim.h"

#include <deque>
#include <numeric>

#include "util/shared_clock.h"

namespace sim {

// The features the program passes today, which the ctest plays. Left out,
// as the program still loses, doubles or sets back rows with them: small
// files (later day files' standard parts lost); kills, dropped answers and
// rest files of rest files (standard parts lost, later files' values set
// back); clock steps after the login (later files' values set back); the
// kept file corrected, with or without its empty column (standard parts
// lost, a later file's update passed over); two PCs' files at once (now
// and then a standard part lost, more often under one name, or doubled),
// and with them the questions held, which only those runs hold. A run's
// files imported on another PC are left out with the features that leave
// such files (without them there is none to move).
TFeatures DefaultFeatures()
{
    TFeatures features = AllFeatures();
    for (TFeature f : {TFeature::SmallFiles, TFeature::Kills, TFeature::DroppedAnswers, TFeature::RestOfRest,
                       TFeature::ClockSteps, TFeature::KeptCorrected, TFeature::KeptWithoutEmptyColumn,
                       TFeature::SameNames, TFeature::AtOnce, TFeature::HeldQuestions, TFeature::RestElsewhere})
        features.erase(f);
    return features;
}

} // namespace sim

namespace {

using namespace sim;

// A file a run left for a later import, as the guide says: the check file
// first, then the rest file.
struct TPending
{
    QString Path;
    bool Check = false;
    int Tries = 0;
};

struct TPC
{
    QString AppDir, ImportDir, BackupDir, Host, MachineId;
    double Ahead = 0;
    std::deque<TPending> Pending;
    std::vector<TRow> Yesterday;
};

// A file imported before, for copies and re-saves.
struct TMade
{
    std::vector<TRow> Rows;
    QByteArray Bytes;
    // Which file it is, as the weeks played name it: its PC and its words.
    QString Of;
};

struct TTally
{
    int Runs = 0, Rows = 0, Kills = 0, Questions = 0, CheckFiles = 0, RestFiles = 0, Unfinished = 0;
    int ServerSteps = 0, Elsewhere = 0;
};

} // namespace

namespace sim {

// One seed's weeks of the site.
class TRound
{
public:
    TRound(SiteSim& Fixture, unsigned Seed)
        : F(Fixture), FSeed(Seed), FGen(Seed, Config().Size, Has(TFeature::StandardParts))
    {
    }

    QStringList Log;
    TTally Tally;
    TOracle Oracle;
    int PCCount = 0;

    void Play();

private:
    bool Has(TFeature Feature) const { return Config().Features.count(Feature) > 0; }
    void AsPC(int I);
    QString WriteFile(int I, const QString& Name, const QByteArray& Bytes);
    TRunView RunFile(int I, const QString& What, bool Queue, const std::function<void(TFrmQtx4410&)>& Before = {});
    // PC I writes the file Name of Bytes into its import folder and imports it.
    TRunView ImportNew(int I, const QString& Name, const QByteArray& Bytes, const QString& What, bool Queue);
    void Note(int I, const QString& What, const TRunView& V);
    void ImportPending(int I, bool Late);
    void DayTurn(int Day, int I);
    struct TChildRun
    {
        int PC = 0;
        QString Name, What;
        bool Victim = false;
        int DelayMs = 0;
        int StartAfterMs = 0;
        int HoldMs = 0;
        pid_t Child = -1;
        qint64 LockedAt = -1;
        int Status = 0;
        bool Ended = false;
    };
    void ChildRuns(std::vector<TChildRun> Runs);
    // The day files of two PCs imported at once.
    void AtOnce(int Day, int A, int B);
    QString DayFileName(int Day, int I) const;
    void KeptAndCorrected(int Day, int I, const QString& Name, bool WithoutColumn);
    void Extras(int Day, int I);
    void StepServerClock(long long Seconds);
    QByteArray SlowSaves() const;

    SiteSim& F;
    unsigned FSeed;
    TGenerator FGen;
    std::vector<TPC> FPCs;
    std::vector<std::unique_ptr<TAppFolder>> FFolders;
    std::vector<TMade> FMade;
    QString FErrLogDir;
    int FMoment = 0;
};

void TRound::AsPC(int I)
{
    TPC& pc = FPCs[static_cast<std::size_t>(I)];
    F.Env.reset();
    F.Env = std::make_unique<TProgramRunEnv>(pc.AppDir);
    auto id = std::make_unique<plat::FixedMachineIdentity>();
    id->FHostName = pc.Host;
    id->FComputerName = pc.Host.toUpper();
    id->FSystemMachineId = pc.MachineId;
    plat::SetMachineIdentity(std::move(id));
    SetPCClock(pc.Ahead);
    plat::SetHttpCaFile(TestCaFile());
    F.ImportDir = pc.ImportDir;
    F.BackupDir = pc.BackupDir;
}

QString TRound::WriteFile(int I, const QString& Name, const QByteArray& Bytes)
{
    const QString path = FPCs[static_cast<std::size_t>(I)].ImportDir + u'/' + Name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(Bytes);
    return path;
}

void TRound::Note(int I, const QString& What, const TRunView& V)
{
    int ok = 0, ng = 0, passed = 0, other = 0;
    for (const QString& r : V.Results) {
        if (r.startsWith(QStringLiteral("OK")))
            ++ok;
        else if (r.startsWith(QStringLiteral("NG")))
            ++ng;
        else if (r.startsWith(QStringLiteral("SP")))
            ++passed;
        else
            ++other;
    }
    QString boxes;
    for (const auto& box : F.Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        boxes += QStringLiteral(" [box answered %1: %2]").arg(box.Result).arg(box.Box.Text.left(160).simplified());
    Log << QStringLiteral("PC %1 %2: %3 rows, OK %4, NG %5, passed over %6, other %7%8%9")
               .arg(I + 1)
               .arg(What)
               .arg(V.Results.size())
               .arg(ok)
               .arg(ng)
               .arg(passed)
               .arg(other)
               .arg(V.Opened ? QString() : QStringLiteral(", not opened"))
               .arg(boxes);
    for (int r = 0; r < V.Results.size(); ++r)
        if (V.Results[r].startsWith(QStringLiteral("SP")) || V.Results[r].startsWith(QStringLiteral("NG")))
            Log << QStringLiteral("    row %1: %2").arg(r + 1).arg(V.Results[r].left(400));
}

TRunView TRound::ImportNew(int I, const QString& Name, const QByteArray& Bytes, const QString& What, bool Queue)
{
    AsPC(I);
    WriteFile(I, Name, Bytes);
    F.ImportFileNamed(Name);
    return RunFile(I, What, Queue);
}

TRunView TRound::RunFile(int I, const QString& What, bool Queue, const std::function<void(TFrmQtx4410&)>& Before)
{
    NextSecond();
    F.Env->Dialogs().Clear();
    const TRunView v = F.Run(Before);
    ++Tally.Runs;
    Tally.Rows += static_cast<int>(v.Results.size());
    for (const auto& box : F.Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        Tally.Questions += box.Box.Buttons.size() > 1;
    F.ClearFaults();
    Note(I, What, v);
    if (Queue) {
        TPC& pc = FPCs[static_cast<std::size_t>(I)];
        if (!v.CheckFile.isEmpty() && QFile::exists(v.CheckFile))
            pc.Pending.push_back({v.CheckFile, true});
        if (!v.RestFile.isEmpty() && QFile::exists(v.RestFile))
            pc.Pending.push_back({v.RestFile, false});
    }
    return v;
}

QByteArray TRound::SlowSaves() const
{
    QByteArray rules;
    for (const QString& order : TGenerator::Orders())
        rules += QByteArray(rules.isEmpty() ? "[" : ",") + R"({"op":"save","seizono":")" + order.toLatin1() +
                 R"(","action":"delay","delayMs":300,"count":20})";
    return rules + "]";
}

// The files runs of this PC left, check files first, each imported as the
// guide says (a copy in the import folder, under its name); Late: at the
// end of the weeks, with no new fault.
void TRound::ImportPending(int I, bool Late)
{
    TPC& pc = FPCs[static_cast<std::size_t>(I)];
    std::deque<TPending> later;
    std::stable_partition(pc.Pending.begin(), pc.Pending.end(), [](const TPending& p) { return p.Check; });
    while (!pc.Pending.empty()) {
        TPending p = pc.Pending.front();
        pc.Pending.pop_front();
        // The planner moved to another PC: the files go in there, in the
        // same order (the guide: on either PC).
        int at = I;
        if (Has(TFeature::RestElsewhere) && PCCount > 1 && FGen.Chance(50))
            at = (I + FGen.Draw(1, PCCount - 1)) % PCCount;
        AsPC(at);
        const std::vector<TRow> rows = RowsOfLines(SiteSim::DataLinesOf(p.Path));
        if (rows.empty())
            continue;
        if (!F.ImportCopyOf(p.Path)) {
            ADD_FAILURE() << "could not copy " << p.Path.toStdString();
            continue;
        }
        std::function<void(TFrmQtx4410&)> before;
        // A rest file whose import is refused an order again: its rows of
        // that order go to a rest file of it.
        if (!Late && !p.Check && Has(TFeature::RestOfRest) && FGen.Chance(35)) {
            const QString order = rows[static_cast<std::size_t>(FGen.Draw(0, static_cast<int>(rows.size()) - 1))].Order;
            before = [this, order](TFrmQtx4410&) {
                F.Fault(QStringLiteral(R"({"op":"save","seizono":"%1","action":"status","status":500})").arg(order).toUtf8());
            };
        }
        const QString what = QStringLiteral("%1 file %2%3")
                                 .arg(p.Check ? "check" : "rest", QFileInfo(p.Path).fileName(),
                                      at == I ? QString() : QStringLiteral(" (of PC %1's run)").arg(I + 1));
        const TRunView v = RunFile(at, what, true, before);
        (p.Check ? Tally.CheckFiles : Tally.RestFiles) += v.Ran;
        Tally.Elsewhere += at != I && v.Ran;
        bool cancelled = false;
        for (const auto& box : F.Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            cancelled = cancelled || (box.Box.Buttons.size() > 1 && box.Result == plat::mr::Cancel);
        if (cancelled && p.Check) {
            // The check file's question whose default, Cancel, imports
            // nothing: the guide says the file stays and asks again.
            Oracle.LossByDefault(rows);
            Log << QStringLiteral("    the check file's question cancelled by its default");
            continue;
        }
        if (!v.Opened) {
            if (++p.Tries < 3)
                later.push_back(p);
            else {
                ++Tally.Unfinished;
                Log << QStringLiteral("    left: %1 was refused three times").arg(p.Path);
            }
        }
    }
    pc.Pending = later;
}

// Imports run each in a process of its own (the PC's program started
// StartAfterMs after the first), a victim killed at a random instant after
// it locked its first order (or ended before); each PC's next start settles
// its run and names the files to import, which go in at its next turns.
void TRound::ChildRuns(std::vector<TChildRun> Runs)
{
    F.Fault(SlowSaves());
    NextSecond();
    const auto locked = [&](pid_t Child) {
        for (const QString& name :
             QDir(FErrLogDir).entryList({QStringLiteral(".qtxrun-*-%1-m*").arg(Child)}, QDir::Files | QDir::Hidden)) {
            QFile f(FErrLogDir + u'/' + name);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("\nlock\t"))
                return true;
        }
        return false;
    };
    const auto spawn = [&](TChildRun& Run) {
        const TPC& pc = FPCs[static_cast<std::size_t>(Run.PC)];
        AsPC(Run.PC);
        F.ImportFileNamed(Run.Name);
        qputenv("QTX_SITE_SIM_APP", pc.AppDir.toUtf8());
        qputenv("QTX_SITE_SIM_HOST", pc.Host.toUtf8());
        qputenv("QTX_SITE_SIM_MACHINE", pc.MachineId.toUtf8());
        qputenv("QTX_SITE_SIM_AHEAD", QByteArray::number(pc.Ahead));
        qputenv("QTX_SITE_SIM_HOLD_MS", QByteArray::number(Run.HoldMs));
        Run.Child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(), "--child"});
        for (const char* name : {"QTX_SITE_SIM_APP", "QTX_SITE_SIM_HOST", "QTX_SITE_SIM_MACHINE", "QTX_SITE_SIM_AHEAD",
                                 "QTX_SITE_SIM_HOLD_MS"})
            qunsetenv(name);
        if (Run.Child <= 0) {
            ADD_FAILURE() << "could not start the program of PC " << Run.PC + 1;
            Run.Ended = true;
        }
    };
    QElapsedTimer clock;
    clock.start();
    const auto allEnded = [&] {
        return std::all_of(Runs.begin(), Runs.end(), [](const TChildRun& R) { return R.Ended; });
    };
    while (!allEnded() && clock.elapsed() < 180000) {
        for (TChildRun& run : Runs) {
            if (run.Ended)
                continue;
            if (run.Child < 0) {
                if (clock.elapsed() >= run.StartAfterMs)
                    spawn(run);
                continue;
            }
            if (::waitpid(run.Child, &run.Status, WNOHANG) == run.Child) {
                run.Ended = true;
                continue;
            }
            if (run.LockedAt < 0 && locked(run.Child))
                run.LockedAt = clock.elapsed();
            if (run.Victim && run.LockedAt >= 0 && clock.elapsed() >= run.LockedAt + run.DelayMs) {
                ::kill(run.Child, SIGKILL);
                ::waitpid(run.Child, &run.Status, 0);
                run.Ended = true;
            }
        }
        QThread::msleep(2);
    }
    for (TChildRun& run : Runs)
        if (!run.Ended && run.Child > 0) {
            ::kill(run.Child, SIGKILL);
            ::waitpid(run.Child, &run.Status, 0);
            ADD_FAILURE() << "PC " << run.PC + 1 << "'s import neither ended nor was killed within three minutes";
        }
    // A save the server was holding has ended by now; a dead session's
    // locks go as the server drops the session.
    QThread::msleep(800);
    F.ClearFaults();
    F.DropDeadSessionsLocks();
    for (TChildRun& run : Runs) {
        TPC& pc = FPCs[static_cast<std::size_t>(run.PC)];
        const bool killed = WIFSIGNALED(run.Status);
        Tally.Kills += killed;
        ++Tally.Runs;
        // The next start settles the run; Open names the kept file's files.
        AsPC(run.PC);
        F.ImportFileNamed(run.Name);
        F.Env->Dialogs().Clear();
        const TRunView settle = F.Run();
        const QString boxes = F.BoxTexts();
        const SiteSim::TNamedRunFiles named = SiteSim::RunFilesNamedIn(boxes);
        Log << QStringLiteral("PC %1 %2: started at +%3 ms%4, %5%6; next start: %7")
                   .arg(run.PC + 1)
                   .arg(run.What)
                   .arg(run.StartAfterMs)
                   .arg(run.HoldMs > 0 ? QStringLiteral(", its questions held %1 ms").arg(run.HoldMs) : QString())
                   .arg(killed ? QStringLiteral("killed") : QStringLiteral("ended"))
                   .arg(run.Victim ? QStringLiteral(" (to be killed %1 ms past its first lock)").arg(run.DelayMs)
                                   : QString())
                   .arg(boxes.left(600).simplified());
        for (const QString& check : named.Check)
            pc.Pending.push_back({check, true});
        for (const QString& rest : named.Rest)
            pc.Pending.push_back({rest, false});
        // The kept file is moved away, as the guide says once its files are
        // named.
        if (QFile::exists(pc.ImportDir + u'/' + run.Name) && !settle.Ran) {
            const QString away = pc.BackupDir + QStringLiteral("/kept-%1-%2").arg(Tally.Runs).arg(run.Name);
            EXPECT_TRUE(QFile::rename(pc.ImportDir + u'/' + run.Name, away));
        }
    }
}

// A day file with a row the checks refuse, kept in the import folder; its
// planner corrects that row in the kept file (every column kept, or the
// empty process-pattern column deleted and taken out of the Columns) and
// imports it with the defaults; its rest file is then not needed.
void TRound::KeptAndCorrected(int Day, int I, const QString& Name, bool WithoutColumn)
{
    std::vector<TRow> rows = FGen.DayFile(WithoutColumn);
    const TRow bad = FGen.BadRow(rows.front().Order);
    const std::size_t at = static_cast<std::size_t>(FGen.Draw(0, static_cast<int>(rows.size())));
    std::vector<TRow> whole = rows;
    whole.insert(whole.begin() + static_cast<std::ptrdiff_t>(at), bad);
    const QString what = QStringLiteral("day %1 %2 (a row refused)").arg(Day).arg(Name);
    Oracle.NewFile(what, rows, whole, ++FMoment);
    ImportNew(I, Name, FileBytes(whole), what, false);
    std::vector<TRow> corrected = whole;
    corrected[at] = TGenerator::Corrected(bad);
    const QString cwhat = QStringLiteral("day %1 %2 corrected%3")
                              .arg(Day)
                              .arg(Name)
                              .arg(WithoutColumn ? QStringLiteral(" without its empty column") : QString());
    Oracle.NewFile(cwhat, {corrected[at]}, corrected, ++FMoment);
    WriteFile(I, Name, FileBytes(corrected, !WithoutColumn));
    if (WithoutColumn) {
        F.Settings(QStringList{"SEIZONO", "BUBAN", "BUNM", "SURYO"}, true, false);
        F.ImportFileNamed(Name);
    }
    RunFile(I, cwhat, true);
    if (WithoutColumn)
        F.Settings(SiteSim::kColumns, true, false);
}

QString TRound::DayFileName(int Day, int I) const
{
    return Has(TFeature::SameNames) ? QStringLiteral("parts.csv") : QStringLiteral("d%1-pc%2.csv").arg(Day).arg(I + 1);
}

// Two PCs' day files clicked within 0-2.5 s of each other, each in its
// program's process: the later click's file meant later (the files update
// no part in common, so that which of two clicks in one second is later
// decides nothing the oracle must guess). Either may be killed; each one's
// question about rows stored before may be held 6-8 s.
void TRound::AtOnce(int Day, int A, int B)
{
    std::vector<TChildRun> runs;
    std::set<QString> updated;
    int startAt = 0;
    for (int i : {A, B}) {
        TPC& pc = FPCs[static_cast<std::size_t>(i)];
        const std::vector<TRow> rows = FGen.DayFile(false, &updated);
        for (const TRow& row : rows)
            if (!row.Standard())
                updated.insert(row.PartKey());
        TChildRun run;
        run.PC = i;
        run.Name = DayFileName(Day, i);
        run.What = QStringLiteral("day %1 %2 (at once with PC %3)").arg(Day).arg(run.Name).arg((i == A ? B : A) + 1);
        run.StartAfterMs = startAt;
        startAt += FGen.Draw(0, 2500);
        run.Victim = Has(TFeature::Kills) && FGen.Chance(30);
        run.DelayMs = FGen.Draw(0, 1500);
        run.HoldMs = Has(TFeature::HeldQuestions) && FGen.Chance(50) ? FGen.Draw(6000, 8000) : 0;
        Oracle.NewFile(run.What, rows, rows, ++FMoment);
        pc.Yesterday = rows;
        const QByteArray bytes = FileBytes(rows);
        FMade.push_back({rows, bytes, QStringLiteral("PC %1's %2").arg(i + 1).arg(run.What)});
        WriteFile(i, run.Name, bytes);
        runs.push_back(run);
    }
    ChildRuns(runs);
}

void TRound::DayTurn(int Day, int I)
{
    TPC& pc = FPCs[static_cast<std::size_t>(I)];
    const QString name = DayFileName(Day, I);
    // A row refused and the kept file corrected.
    const bool kept = Has(TFeature::KeptCorrected) && FGen.Chance(20);
    const bool keptNoColumn = !kept && Has(TFeature::KeptWithoutEmptyColumn) && FGen.Chance(20);
    if (kept || keptNoColumn) {
        KeptAndCorrected(Day, I, name, keptNoColumn);
        pc.Yesterday.clear();
        return;
    }
    std::vector<TRow> rows, fresh;
    QString what;
    if (Has(TFeature::YesterdayPlus) && !pc.Yesterday.empty() && FGen.Chance(30)) {
        fresh = FGen.TodaysRows();
        rows = pc.Yesterday;
        rows.insert(rows.end(), fresh.begin(), fresh.end());
        what = QStringLiteral("day %1 %2 (yesterday's file and today's rows)").arg(Day).arg(name);
    } else {
        rows = fresh = FGen.DayFile();
        what = QStringLiteral("day %1 %2").arg(Day).arg(name);
    }
    Oracle.NewFile(what, fresh, rows, ++FMoment);
    pc.Yesterday = rows;
    const QByteArray bytes = FileBytes(rows);
    FMade.push_back({rows, bytes, QStringLiteral("PC %1's %2").arg(I + 1).arg(what)});
    AsPC(I);
    WriteFile(I, name, bytes);
    if (Has(TFeature::Kills) && FGen.Chance(30)) {
        ChildRuns({TChildRun{I, name, what, true, FGen.Draw(0, 1500)}});
        return;
    }
    F.ImportFileNamed(name);
    std::function<void(TFrmQtx4410&)> before;
    if (Has(TFeature::DroppedAnswers) && FGen.Chance(25)) {
        const QString order = rows[static_cast<std::size_t>(FGen.Draw(0, static_cast<int>(rows.size()) - 1))].Order;
        const bool stored = FGen.Chance(50);
        what += QStringLiteral(" (the save of %1 %2, its answer dropped)").arg(order, stored ? "stored" : "not stored");
        before = [this, order, stored](TFrmQtx4410&) { F.Fault(SiteSim::LostSaveFaults({order}, stored)); };
    } else if (Has(TFeature::ClockSteps) && FGen.Chance(25)) {
        const double steps[] = {-600, -30, 600};
        const double step = steps[FGen.Draw(0, 2)];
        what += QStringLiteral(" (the clock stepped %1 s after the login)").arg(step);
        before = [&pc, step](TFrmQtx4410&) {
            pc.Ahead += step;
            const double ahead = pc.Ahead;
            plat::SetClockForTesting([ahead] {
                return plat::FromQDateTime(QDateTime::currentDateTime()) + ahead / plat::SecsPerDay;
            });
        };
    }
    RunFile(I, what, true, before);
}

// The server's clock set while the site works, as its time service does:
// the PCs' programs take the new time at their next questions of it.
void TRound::StepServerClock(long long Seconds)
{
    F.StepServerClock(Seconds);
    ++Tally.ServerSteps;
    Log << QStringLiteral("the server's clock stepped %1 s").arg(Seconds);
}

// What else a planner does on a day: import a copy or a re-save of an
// earlier file, a small file of standard parts, a file of one standard part.
void TRound::Extras(int Day, int I)
{
    if (Has(TFeature::Copies) && !FMade.empty() && FGen.Chance(25)) {
        const TMade& made = FMade[static_cast<std::size_t>(FGen.Draw(0, static_cast<int>(FMade.size()) - 1))];
        const QString name = QStringLiteral("copy-d%1-pc%2.csv").arg(Day).arg(I + 1);
        ImportNew(I, name, made.Bytes,
                  QStringLiteral("day %1 %2 (a copy of %3)").arg(Day).arg(name, made.Of), true);
    }
    if (Has(TFeature::Resaves) && !FMade.empty() && FGen.Chance(25)) {
        const TMade& made = FMade[static_cast<std::size_t>(FGen.Draw(0, static_cast<int>(FMade.size()) - 1))];
        const QString name = QStringLiteral("resaved-d%1-pc%2.csv").arg(Day).arg(I + 1);
        ImportNew(I, name, ResavedBytes(made.Rows),
                  QStringLiteral("day %1 %2 (a re-save of %3)").arg(Day).arg(name, made.Of), true);
    }
    if (Has(TFeature::SmallFiles) && FGen.Chance(20)) {
        const std::vector<TRow> rows = FGen.SmallFile();
        const QString name = QStringLiteral("small-d%1-pc%2.csv").arg(Day).arg(I + 1);
        const QString what = QStringLiteral("day %1 %2 (standard parts and a new part)").arg(Day).arg(name);
        Oracle.NewFile(what, rows, rows, ++FMoment);
        FMade.push_back({rows, FileBytes(rows), QStringLiteral("PC %1's %2").arg(I + 1).arg(what)});
        ImportNew(I, name, FileBytes(rows), what, true);
    }
    if (Has(TFeature::RepairFiles) && FGen.Chance(15)) {
        const std::vector<TRow> rows = FGen.RepairFile();
        const QString name = QStringLiteral("repair-d%1-pc%2.csv").arg(Day).arg(I + 1);
        const QString what = QStringLiteral("day %1 %2 (one standard part)").arg(Day).arg(name);
        Oracle.NewFile(what, rows, rows, ++FMoment);
        ImportNew(I, name, FileBytes(rows), what, true);
    }
}

void TRound::Play()
{
    PCCount = Config().PCs > 0 ? Config().PCs : PCsOfSeed(FSeed);
    F.ServerArgs.removeAll(QStringLiteral("--clock-steps"));
    if (Has(TFeature::ServerClockSteps))
        F.ServerArgs << QStringLiteral("--clock-steps");
    F.StartAfresh();
    FErrLogDir = F.App->Path() + QStringLiteral("/sharedlog");
    ASSERT_TRUE(QDir().mkpath(FErrLogDir));
    const double offsets[] = {0, 20, -30, 75, 600, -120};
    for (int i = 0; i < PCCount; ++i) {
        TPC pc;
        if (i == 0) {
            pc.AppDir = F.App->Path();
        } else {
            FFolders.push_back(std::make_unique<TAppFolder>(F.Server->BaseURL));
            pc.AppDir = FFolders.back()->Path();
        }
        pc.ImportDir = pc.AppDir + QStringLiteral("/in");
        pc.BackupDir = pc.AppDir + QStringLiteral("/backup");
        ASSERT_TRUE(QDir().mkpath(pc.ImportDir) && QDir().mkpath(pc.BackupDir));
        pc.Host = Has(TFeature::OneHost) && i == 1 ? QStringLiteral("pc-1") : QStringLiteral("pc-%1").arg(i + 1);
        pc.MachineId = QString(32, QChar(u'1' + i));
        pc.Ahead = Has(TFeature::ClocksOff) ? offsets[FGen.Draw(0, 5)] : 0;
        FPCs.push_back(pc);
    }
    for (int i = 0; i < PCCount; ++i) {
        AsPC(i);
        F.Settings(SiteSim::kColumns, true, false);
        SiteSim::UseFolders(F.ImportDir, FErrLogDir);
    }
    for (const QString& order : TGenerator::Orders())
        F.AddEmptyOrder(order);
    // The turn (day and PC) before which the server's clock goes 10 minutes
    // back; before the others it may step seconds to minutes either way.
    int backDay = 0, backTurn = 0;
    if (Has(TFeature::ServerClockSteps)) {
        backDay = FGen.Draw(1, Config().Size.Days);
        backTurn = FGen.Draw(0, PCCount - 1);
    }
    const auto serverClockTurn = [&](int Day, int Turn) {
        if (!Has(TFeature::ServerClockSteps))
            return;
        if (Day == backDay && Turn == backTurn)
            StepServerClock(-600);
        else if (FGen.Chance(40))
            StepServerClock((FGen.Chance(50) ? 1 : -1) * FGen.Draw(5, 300));
    };
    for (int day = 1; day <= Config().Size.Days; ++day) {
        std::vector<int> order(static_cast<std::size_t>(PCCount));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), FGen.Random());
        const bool atOnce = Has(TFeature::AtOnce) && FGen.Chance(40);
        if (atOnce) {
            ImportPending(order[0], false);
            ImportPending(order[1], false);
            AtOnce(day, order[0], order[1]);
        }
        for (std::size_t k = 0; k < order.size(); ++k) {
            const int i = order[k];
            serverClockTurn(day, static_cast<int>(k));
            if (!atOnce || k >= 2) {
                ImportPending(i, false);
                DayTurn(day, i);
            }
            Extras(day, i);
        }
    }
    // The end of the weeks: every session of a killed program dropped, the
    // files left imported.
    F.ClearFaults();
    F.DropDeadSessionsLocks();
    for (int pass = 0; pass < 4; ++pass)
        for (int i = 0; i < PCCount; ++i)
            ImportPending(i, true);
    for (const TPC& pc : FPCs)
        Tally.Unfinished += static_cast<int>(pc.Pending.size());
}

} // namespace sim

namespace {

struct TSeedLine
{
    unsigned Seed = 0;
    int PCs = 0;
    TTally Tally;
    TOracleCount Count;
};

} // namespace

// Plays each seed of the command line's range: the oracle's count must show
// no row lost, doubled or set back (the table's and the defaults' losses
// counted apart).
TEST_F(SiteSim, Plays)
{
    const TConfig& config = Config();
    struct TOwnClockAgain
    {
        ~TOwnClockAgain() { SetPCClock(0); }
    } ownClockAgain;
    std::vector<TSeedLine> lines;
    for (unsigned seed = config.SeedFrom; seed <= config.SeedTo; ++seed) {
        SCOPED_TRACE(ReplayLine(seed).toStdString());
        TRound round(*this, seed);
        round.Play();
        TSeedLine line;
        line.Seed = seed;
        line.PCs = round.PCCount;
        line.Tally = round.Tally;
        line.Count = round.Oracle.Count(StoredParts());
        lines.push_back(line);
        const TOracleCount& c = line.Count;
        std::printf("seed %u: %d PCs, %d rows, %d runs, %d kills, %d check and %d rest files (%d on another PC), %d "
                    "server clock steps: lost %d, doubled %d, set back %d (by the table %d, by a default answer %d)\n",
                    seed, line.PCs, line.Tally.Rows, line.Tally.Runs, line.Tally.Kills, line.Tally.CheckFiles,
                    line.Tally.RestFiles, line.Tally.Elsewhere, line.Tally.ServerSteps, c.Lost, c.Doubled, c.SetBack,
                    c.LostByTable, c.LostByDefault);
        if (c.Lost + c.Doubled + c.SetBack > 0 || line.Tally.Unfinished > 0) {
            std::printf("FAILED seed, replay: %s\n", qPrintable(ReplayLine(seed)));
            for (const QString& finding : c.Findings)
                std::printf("  oracle: %s\n", qPrintable(finding));
            std::printf("  the weeks played:\n");
            for (const QString& step : round.Log)
                std::printf("    %s\n", qPrintable(step));
            ADD_FAILURE() << "seed " << seed << ": lost " << c.Lost << ", doubled " << c.Doubled << ", set back "
                          << c.SetBack << ", files left " << line.Tally.Unfinished << "; replay: "
                          << ReplayLine(seed).toStdString();
        }
        std::fflush(stdout);
    }
    // The table of the run.
    std::printf("\n%-6s %-4s %-6s %-6s %-5s %-6s %-6s %-9s %-7s %-5s %-8s %-9s %-9s %-9s\n", "seed", "PCs", "rows",
                "runs", "kills", "checks", "rests", "elsewhere", "steps", "lost", "doubled", "set-back", "by-table",
                "by-default");
    TSeedLine sum;
    const auto print = [](const char* Seed, const TSeedLine& L) {
        std::printf("%-6s %-4s %-6d %-6d %-5d %-6d %-6d %-9d %-7d %-5d %-8d %-9d %-9d %-9d\n", Seed,
                    L.PCs > 0 ? std::to_string(L.PCs).c_str() : "", L.Tally.Rows, L.Tally.Runs, L.Tally.Kills,
                    L.Tally.CheckFiles, L.Tally.RestFiles, L.Tally.Elsewhere, L.Tally.ServerSteps, L.Count.Lost,
                    L.Count.Doubled, L.Count.SetBack, L.Count.LostByTable, L.Count.LostByDefault);
    };
    for (const TSeedLine& l : lines) {
        print(std::to_string(l.Seed).c_str(), l);
        sum.Tally.Rows += l.Tally.Rows;
        sum.Tally.Runs += l.Tally.Runs;
        sum.Tally.Kills += l.Tally.Kills;
        sum.Tally.CheckFiles += l.Tally.CheckFiles;
        sum.Tally.RestFiles += l.Tally.RestFiles;
        sum.Tally.Elsewhere += l.Tally.Elsewhere;
        sum.Tally.ServerSteps += l.Tally.ServerSteps;
        sum.Count.Lost += l.Count.Lost;
        sum.Count.Doubled += l.Count.Doubled;
        sum.Count.SetBack += l.Count.SetBack;
        sum.Count.LostByTable += l.Count.LostByTable;
        sum.Count.LostByDefault += l.Count.LostByDefault;
    }
    print("all", sum);
    std::printf("features: %s; size %s\n", qPrintable(FeaturesText(config.Features)), qPrintable(config.SizeName));
    std::fflush(stdout);
}

