// Two PCs sharing one error-log folder whose clocks run apart from the
// server's, end to end: the memory of stored rows compares every moment on
// the server's clock, so the file imported later keeps its values.

#include "parts_import_fixture.h"

#include "platform/date_format.h"
#include "qtxcommon/import_run_files.h"
#include "util/shared_clock.h"

namespace {

// The PC's host name and its clock, Ahead seconds from the real one (the
// stand-in's, see ServerOnRealClock), for as long as the object lives.
class TPCWithClock
{
public:
    TPCWithClock(const QString& Name, double Ahead)
    {
        auto pc = std::make_unique<plat::FixedMachineIdentity>();
        pc->FHostName = Name;
        FIdentity = plat::SetMachineIdentity(std::move(pc));
        FClock = plat::SetClockForTesting([Ahead] {
            return plat::FromQDateTime(QDateTime::currentDateTime()) + Ahead / plat::SecsPerDay;
        });
    }
    ~TPCWithClock()
    {
        plat::SetClockForTesting(std::move(FClock));
        plat::SetMachineIdentity(std::move(FIdentity));
    }

private:
    std::unique_ptr<plat::IMachineIdentity> FIdentity;
    plat::TClockFunc FClock;
};

} // namespace

// Day 1's file (three new parts) imported on PC 1, day 2's (the same part
// numbers, new values) on PC 2 a moment later, "Update the same part
// number" ticked and every question at its default; PC 1's clock 20 s or
// 10 min ahead of the server's, or PC 2's 2 min behind it: day 2's values
// hold, and a PC far off says so once in its info log with its offset. With
// each PC's own clock for its stamps (the fault: SharedNow() as plat::Now())
// day 1's rows look newer than day 2's file and its updates are passed over.
TEST_F(PartsImportTest, DayTwosValuesHoldWhateverEachPCsClockReads)
{
    ServerOnRealClock = true;
    StartAfresh();
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    struct TCase
    {
        double PC1, PC2; // seconds ahead of the server's clock
    };
    const TCase cases[] = {{20, 0}, {600, 0}, {0, -120}};
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "PC 1 " << c.PC1 << " s, PC 2 " << c.PC2 << " s");
        const QString order = QStringLiteral("SZ09%1").arg(40 + n);
        AddEmptyOrder(order);
        QStringList day1, day2;
        for (int k = 1; k <= 3; ++k) {
            day1 << QStringLiteral("%1,OC%2-%3,旧%3,%4,").arg(order).arg(n).arg(k).arg(k + 1);
            day2 << QStringLiteral("%1,OC%2-%3,新%3,%4,").arg(order).arg(n).arg(k).arg(k + 20);
        }
        ++n;
        // Each PC's program start learns its own offset: none is known yet.
        ResetSharedClockForTesting();
        const auto import = [&](const QString& PC, double Ahead, const QStringList& Rows, const QString& Name) {
            const TPCWithClock pc(PC, Ahead);
            WriteCsv(QStringList{kTitle} + Rows, Name);
            ImportFileNamed(Name);
            Env->Dialogs().Clear();
            // The info log of this run alone.
            const QDir logs(App->Path() + QStringLiteral("/LOG"));
            for (const QString& log : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
                QFile::remove(logs.filePath(log));
            QString notice;
            const TRunView v = Run({}, [&](TFrmQtx4410&, TRunView&) {
                notice = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SHAREDCLOCKOFF"), {QStringLiteral("\x01")});
            });
            // The offset said: once, within a second of the PC's.
            const QString head = notice.section(u'\x01', 0, 0), tail = notice.section(u'\x01', 1);
            const QRegularExpression said(QRegularExpression::escape(head) + QStringLiteral("(-?[0-9]+\\.[0-9]) ") +
                                          QRegularExpression::escape(tail.mid(1)));
            auto m = said.globalMatch(v.InfoLog);
            int times = 0;
            double offset = 0;
            for (; m.hasNext(); ++times)
                offset = m.next().captured(1).toDouble();
            EXPECT_EQ(times, std::abs(Ahead) > kSharedClockNoticeSeconds ? 1 : 0) << v.InfoLog.toStdString();
            if (times == 1) {
                EXPECT_NEAR(offset, Ahead, 1.0);
            }
            return v;
        };
        const TRunView first = import(QStringLiteral("pc-1"), c.PC1, day1, QStringLiteral("day1.csv"));
        ASSERT_EQ(first.Results, QStringList({"OK:I", "OK:I", "OK:I"})) << first.ErrLogAll.toStdString();
        NextSecond();
        const TRunView second = import(QStringLiteral("pc-2"), c.PC2, day2, QStringLiteral("day2.csv"));
        EXPECT_EQ(second.Results, QStringList({"OK:U", "OK:U", "OK:U"})) << second.ErrLogAll.toStdString();
        EXPECT_EQ(BoxTexts(), QString());
        for (const QString& row : day2)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
    }
}

namespace {

// Day 1's file (three parts) and day 2's (the same part numbers, new values)
// for the order of case N.
struct TTwoDays
{
    QString Order;
    QStringList Day1, Day2, Day3;
};

TTwoDays TwoDays(int N)
{
    TTwoDays d;
    d.Order = QStringLiteral("SZ09%1").arg(60 + N);
    for (int k = 1; k <= 3; ++k) {
        d.Day1 << QStringLiteral("%1,OS%2-%3,旧%3,%4,").arg(d.Order).arg(N).arg(k).arg(k + 1);
        d.Day2 << QStringLiteral("%1,OS%2-%3,新%3,%4,").arg(d.Order).arg(N).arg(k).arg(k + 20);
        d.Day3 << QStringLiteral("%1,OS%2-%3,後%3,%4,").arg(d.Order).arg(N).arg(k).arg(k + 40);
    }
    return d;
}

// This PC's clock, Ahead seconds from the real one, from now on (an
// offset learnt at the login stays).
void StepPCClock(double Ahead)
{
    plat::SetClockForTesting(Ahead == 0 ? plat::TClockFunc() : plat::TClockFunc([Ahead] {
        return plat::FromQDateTime(QDateTime::currentDateTime()) + Ahead / plat::SecsPerDay;
    }));
}

} // namespace

// A PC's clock stepped while its window stays open, after the login learnt
// its offset (a time service, a user correcting it): -10 min or -30 s on
// PC 2 before it imports day 2, +10 min on PC 1 before it imports day 1.
// Every question at its default: day 2's values hold, and no box. The
// moment is the server's answer asked at the click. Fault seen failing: the
// click's moment taken from the offset learnt at the login (RunStamp() in
// TakeClickMoment in place of the answer): day 2's updates passed over as
// older (-10 min, -30 s) or day 1's rows taken as newer (+10 min).
TEST_F(PartsImportTest, AClockSteppedAfterTheLoginDoesNotDecide)
{
    ServerOnRealClock = true;
    StartAfresh();
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    struct TCase
    {
        double PC1, PC2; // the step, seconds, after the login
    };
    const TCase cases[] = {{0, -600}, {0, -30}, {600, 0}};
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "PC 1 " << c.PC1 << " s, PC 2 " << c.PC2 << " s");
        const TTwoDays d = TwoDays(n++);
        AddEmptyOrder(d.Order);
        const auto import = [&](double Step, const QStringList& Rows, const QString& Name) {
            ResetSharedClockForTesting(true);
            StepPCClock(0);
            WriteCsv(QStringList{kTitle} + Rows, Name);
            ImportFileNamed(Name);
            Env->Dialogs().Clear();
            const TRunView v = Run([&](TFrmQtx4410&) { StepPCClock(Step); });
            StepPCClock(0);
            return v;
        };
        const TRunView first = import(c.PC1, d.Day1, QStringLiteral("step1.csv"));
        ASSERT_EQ(first.Results, QStringList({"OK:I", "OK:I", "OK:I"})) << first.ErrLogAll.toStdString();
        NextSecond();
        const TRunView second = import(c.PC2, d.Day2, QStringLiteral("step2.csv"));
        EXPECT_EQ(second.Results, QStringList({"OK:U", "OK:U", "OK:U"})) << second.ErrLogAll.toStdString();
        EXPECT_EQ(BoxTexts(), QString());
        for (const QString& row : d.Day2)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
    }
    ResetSharedClockForTesting();
}

// The server answers one import's click with a time no clock of the site
// comes near (2099): the import does not start and its box gives the
// server's time, this PC's and what to ask the administrator; nothing is
// stamped 2099, so day 2 imported next and day 3 after it keep their
// values. The server's clock set back 10 min at day 2's click: day 2's
// moment stays after day 1's (the info log says so) and its values hold,
// and day 3's after it. Every question at its default. Faults seen
// failing: the far time taken (day 2's and day 3's updates passed over as
// older than 2099's rows, no box); the moment not raised past the folder's
// newest (day 2's updates passed over as older than day 1's).
TEST_F(PartsImportTest, AServerTimeNoClockComesNearIsRefusedAndOneSetBackDoesNotGoBack)
{
    ServerOnRealClock = true;
    StartAfresh();
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    ResetSharedClockForTesting(true);
    // The server's answer at the click, Shift seconds off its own (Text
    // instead when given), once.
    const auto answering = [](double Shift, const QString& Text) {
        return [Shift, Text](TFrmQtx4410& W) {
            W.ImpManager()->SetServerTimeSource(
                [Shift, Text](QString& Answer, plat::TDateTime& Sent, plat::TDateTime& Received) {
                    Sent = plat::Now();
                    const plat::TDateTime real = plat::FromQDateTime(QDateTime::currentDateTime());
                    Answer = !Text.isEmpty() ? Text
                                             : plat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"),
                                                                    real + Shift / plat::SecsPerDay);
                    Received = plat::Now();
                    return true;
                });
        };
    };
    int n = 10;
    for (const bool far : {true, false}) {
        SCOPED_TRACE(far ? "2099" : "set back 10 min");
        const TTwoDays d = TwoDays(n++);
        AddEmptyOrder(d.Order);
        const auto import = [&](const QStringList& Rows, const QString& Name,
                                const std::function<void(TFrmQtx4410&)>& Before = {}) {
            WriteCsv(QStringList{kTitle} + Rows, Name);
            ImportFileNamed(Name);
            Env->Dialogs().Clear();
            return Run(Before);
        };
        const TRunView first = import(d.Day1, QStringLiteral("far1.csv"));
        ASSERT_EQ(first.Results, QStringList({"OK:I", "OK:I", "OK:I"})) << first.ErrLogAll.toStdString();
        NextSecond();
        if (far) {
            const TRunView refused =
                import(d.Day2, QStringLiteral("far2.csv"), answering(0, QStringLiteral("2099-01-01 00:00:00")));
            EXPECT_FALSE(refused.Ran);
            const QString box = BoxTexts();
            EXPECT_TRUE(box.contains(QStringLiteral("2099/01/01 00:00:00"))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("administrator"))) << box.toStdString();
            for (const QString& row : d.Day1)
                EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
            const TRunView second = import(d.Day2, QStringLiteral("far2.csv"));
            EXPECT_EQ(second.Results, QStringList({"OK:U", "OK:U", "OK:U"})) << second.ErrLogAll.toStdString();
        } else {
            const TRunView second = import(d.Day2, QStringLiteral("far2.csv"), answering(-600, QString()));
            EXPECT_EQ(second.Results, QStringList({"OK:U", "OK:U", "OK:U"})) << second.ErrLogAll.toStdString();
            const QString said = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SERVERTIMEBEHIND"),
                                                            {QStringLiteral("\x01"), QStringLiteral("\x01"),
                                                             QStringLiteral("\x01")});
            EXPECT_TRUE(second.InfoLog.contains(said.section(u'\x01', 0, 0))) << second.InfoLog.toStdString();
        }
        EXPECT_EQ(BoxTexts(), QString());
        for (const QString& row : d.Day2)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
        NextSecond();
        const TRunView third = import(d.Day3, QStringLiteral("far3.csv"));
        EXPECT_EQ(third.Results, QStringList({"OK:U", "OK:U", "OK:U"})) << third.ErrLogAll.toStdString();
        for (const QString& row : d.Day3)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
    }
    ResetSharedClockForTesting();
}

// The server's answers to the time request held back 7 s after its clock
// was read (a slow way back; the run's first three, the click's among them):
// each is noted with the moments the request went and came back, so it
// still agrees with the login's answer
// (the stand-in runs on this machine's clock) and the run's info log says
// nothing of a clock apart. Fault seen failing: the answer noted without its
// round trip (taken as read when it came back: the server 7 s behind, said
// in the info log as this PC's clock apart).
TEST_F(PartsImportTest, TheClicksTimeAnswerIsNotedWithItsRoundTrip)
{
    ServerOnRealClock = true;
    StartAfresh();
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    ResetSharedClockForTesting();
    const TTwoDays d = TwoDays(31);
    AddEmptyOrder(d.Order);
    WriteCsv(QStringList{kTitle} + d.Day1, QStringLiteral("trip.csv"));
    ImportFileNamed(QStringLiteral("trip.csv"));
    Fault(R"({"op":"sysdate","seizono":"*","action":"delay","delayMs":7000,"count":3})");
    const TRunView v = Run();
    ClearFaults();
    ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:I", "OK:I"})) << v.ErrLogAll.toStdString();
    const QString apart =
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SHAREDCLOCKOFF"), {QStringLiteral("\x01")}).section(u'\x01', 0, 0);
    ASSERT_FALSE(apart.isEmpty());
    EXPECT_FALSE(v.InfoLog.contains(apart)) << v.InfoLog.toStdString();
    ResetSharedClockForTesting();
}

// A run killed before it noted a row leaves no line in the memory, only
// its record and the rest file it left (here the rest file of a run begun 5
// minutes after day 1, its values not imported yet). The server's clock then
// set back 10 min at day 2's click: day 2's moment goes past that run's, not
// only past day 1's, so the killed run's rest file, imported later, does not
// count as newer than day 2. Fault seen failing: the folder's newest taken
// from the memory's lines alone (day 2's moment raised to the second after
// day 1, before the killed run's).
TEST_F(PartsImportTest, AServerClockSetBackGoesPastARunTheMemoryHoldsNoLineOf)
{
    ServerOnRealClock = true;
    StartAfresh();
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    ResetSharedClockForTesting(true);
    const TTwoDays d = TwoDays(30);
    AddEmptyOrder(d.Order);
    WriteCsv(QStringList{kTitle} + d.Day1, QStringLiteral("kill1.csv"));
    ImportFileNamed(QStringLiteral("kill1.csv"));
    const TRunView first = Run();
    ASSERT_EQ(first.Results, QStringList({"OK:I", "OK:I", "OK:I"})) << first.ErrLogAll.toStdString();
    const plat::TDateTime killed = plat::FromQDateTime(QDateTime::currentDateTime()) + 300.0 / plat::SecsPerDay;
    const QString stamp = plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), killed);
    const QString rest = errLogDir + QStringLiteral("/other-rest-") + stamp + QStringLiteral(".csv");
    ASSERT_TRUE(IsRestFileName(QFileInfo(rest).fileName()));
    {
        QFile f(rest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTitle.toUtf8() + "\r\n");
    }
    NextSecond();
    WriteCsv(QStringList{kTitle} + d.Day2, QStringLiteral("kill2.csv"));
    ImportFileNamed(QStringLiteral("kill2.csv"));
    Env->Dialogs().Clear();
    const TRunView second = Run([](TFrmQtx4410& W) {
        W.ImpManager()->SetServerTimeSource([](QString& Answer, plat::TDateTime& Sent, plat::TDateTime& Received) {
            Sent = plat::Now();
            Answer = plat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"),
                                          plat::FromQDateTime(QDateTime::currentDateTime()) - 600.0 / plat::SecsPerDay);
            Received = plat::Now();
            return true;
        });
    });
    EXPECT_EQ(second.Results, QStringList({"OK:U", "OK:U", "OK:U"})) << second.ErrLogAll.toStdString();
    const QString shown = QStringLiteral("yyyy/mm/dd hh:nn:ss");
    EXPECT_TRUE(second.InfoLog.contains(plat::FormatDateTime(shown, killed)) &&
                second.InfoLog.contains(plat::FormatDateTime(shown, killed + 1.0 / plat::SecsPerDay)))
        << "the killed run's moment " << plat::FormatDateTime(shown, killed).toStdString()
        << " not gone past: " << second.InfoLog.toStdString();
    QFile::remove(rest);
    ResetSharedClockForTesting();
}

namespace {

// The dialogs as a planner reads them: a question (a box with more than one
// button) held HoldMs before the recording seam answers it.
class THeldQuestions : public plat::IDialogs
{
public:
    explicit THeldQuestions(int HoldMs) : FHoldMs(HoldMs) {}
    void Wrap(std::unique_ptr<plat::IDialogs> Recording) { FRecording = std::move(Recording); }
    std::unique_ptr<plat::IDialogs> Release() { return std::move(FRecording); }
    int MessageBox(const plat::MessageBoxRequest& Request) override
    {
        if (Request.Buttons.size() > 1) {
            ++Held;
            QThread::msleep(static_cast<unsigned long>(FHoldMs));
        }
        return FRecording->MessageBox(Request);
    }
    void SystemMessageBox(plat::TMsgDlgType Type, const QString& Title, const QString& Text) override
    {
        FRecording->SystemMessageBox(Type, Title, Text);
    }
    bool ShowErrorPage(const plat::ErrorPageRequest& Request) override { return FRecording->ShowErrorPage(Request); }
    void WaitForErrorPagesClosed() override { FRecording->WaitForErrorPagesClosed(); }
    void ShowTextWindow(const QString& Caption, const QString& Text) override
    {
        FRecording->ShowTextWindow(Caption, Text);
    }
    void Beep() override { FRecording->Beep(); }
    int Held = 0;

private:
    std::unique_ptr<plat::IDialogs> FRecording;
    int FHoldMs;
};

} // namespace

// The question about rows stored before held 2.5 s by the planner (the file
// imported again with a new row, its earlier rows asked about, No): the
// run's moment, as its record, its line in the memory of stored rows and
// its rows say it, is the click's second, not the answer's. Fault seen
// failing: the run's stamp taken at its record's begin (RunStamp() in
// BeginRunRecord), 2-3 s after the click.
TEST_F(PartsImportTest, AQuestionHeldDoesNotMoveTheImportsMoment)
{
    ServerOnRealClock = true;
    StartAfresh();
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    AddEmptyOrder(QStringLiteral("SZ0980"));
    const QStringList day1 = {QStringLiteral("SZ0980,QH-1,保持1,2,"), QStringLiteral("SZ0980,QH-2,保持2,3,")};
    WriteCsv(QStringList{kTitle} + day1, QStringLiteral("held.csv"));
    ImportFileNamed(QStringLiteral("held.csv"));
    const TRunView first = Run();
    ASSERT_EQ(first.Results, QStringList({"OK:I", "OK:I"})) << first.ErrLogAll.toStdString();
    NextSecond();
    WriteCsv(QStringList{kTitle} + day1 + QStringList{QStringLiteral("SZ0980,QH-3,保持3,4,")},
             QStringLiteral("held.csv"));
    Env->Dialogs().Clear();
    THeldQuestions* holding = nullptr;
    QString clicked;
    const TRunView second = Run([&](TFrmQtx4410&) {
        auto held = std::make_unique<THeldQuestions>(2500);
        holding = held.get();
        holding->Wrap(plat::SetDialogs(std::move(held)));
        clicked = RunStamp();
    });
    ASSERT_NE(holding, nullptr);
    const int heldQuestions = holding->Held;
    // The recording seam back in place (the holder goes with the one it
    // replaces).
    const std::unique_ptr<plat::IDialogs> holder = plat::SetDialogs(holding->Release());
    EXPECT_EQ(heldQuestions, 1);
    EXPECT_EQ(second.Results.mid(2), QStringList({"OK:I"})) << second.ErrLogAll.toStdString();
    // The memory's run line of this import: its start.
    QString started;
    for (const QString& name : QDir(errLogDir).entryList({QStringLiteral(".qtxstored-??????")}, QDir::Files | QDir::Hidden)) {
        QFile f(QDir(errLogDir).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("run\theld.csv\t"))
                started = QString::fromLatin1(line.split('\t').value(2));
    }
    ASSERT_FALSE(clicked.isEmpty());
    // Within a second of the test's own reading at the click (the shared
    // clock's estimate lies within half a second of the server's time, the
    // stamp is the server's whole second), never the answer's, 2.5 s on.
    const QDateTime click = QDateTime::fromString(clicked, QStringLiteral("yyyyMMdd-HHmmss"));
    const QDateTime stamp = QDateTime::fromString(started, QStringLiteral("yyyyMMdd-HHmmss"));
    ASSERT_TRUE(stamp.isValid()) << started.toStdString();
    EXPECT_GE(click.secsTo(stamp), -1) << started.toStdString() << " clicked " << clicked.toStdString();
    EXPECT_LE(click.secsTo(stamp), 1) << started.toStdString() << " clicked " << clicked.toStdString();
}
