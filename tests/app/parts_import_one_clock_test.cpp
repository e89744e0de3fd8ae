// Two PCs sharing one error-log folder whose clocks run apart from the
// server's, end to end: the memory of stored rows compares every moment on
// the server's clock, so the file imported later keeps its values.

#include "parts_import_fixture.h"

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
