// What the import says where a planner has to act: the import and PC that
// hold an order, and until when; the order a killed run held; a kept file
// whose files went in; a check file re-saved by an editor. End to end, the
// real program against the stand-in.

#include "parts_import_fixture.h"

#include <cmath>

#include "util/shared_clock.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_run_settling.h"

#include <QDirIterator>

namespace {

// The killed child of the fixture's kill tests, killing itself when its run
// record is about to take an entry that starts with Entry: whether it died
// so.
bool ImportKilledAt(const QString& AppPath, const QByteArray& Entry)
{
    const pid_t child = SpawnImportChild(AppPath, {{"QTX_KILLED_RUN_RECORD_KILL", Entry}});
    if (child <= 0)
        return false;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Another PC for the length of a scope: its own host name and id.
struct TOtherPc
{
    std::unique_ptr<plat::IMachineIdentity> Before;
    TOtherPc()
    {
        auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
        pc2->FComputerName = QStringLiteral("PC-2");
        pc2->FHostName = QStringLiteral("pc-two");
        pc2->FSystemMachineId = QStringLiteral("fedcba9876543210fedcba9876543210");
        Before = plat::SetMachineIdentity(std::move(pc2));
    }
    ~TOtherPc() { plat::SetMachineIdentity(std::move(Before)); }
};

} // namespace

// PC 1's import killed while it holds SZ0002; PC 1's program started again
// settles it. PC 2's rows of SZ0002 then name PC 1's import and the time
// the server drops the dead session: its last call plus the session
// time-out, as the server tells it.
TEST_F(PartsImportTest, AnOrderHeldByAKilledImportNamesItAndTheServersTimeAfterTheSettling)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,H-1,新規,1,"), QStringLiteral("SZ0002,H-2,新規,2,")});
    ASSERT_TRUE(ImportKilledAt(App->Path(), "save\tSZ0002")) << "PC 1's import was not killed at its save of SZ0002";
    ASSERT_TRUE(LockHeldOnServer(QStringLiteral("SZ0002")));
    // PC 1's program started again: it settles the import.
    const TRunView settling = Run();
    EXPECT_FALSE(settling.Opened);
    ASSERT_TRUE(BoxTexts().contains(gloOrvelLib_GetMessage(QStringLiteral("MES_RUNNOTENDED"), path)))
        << BoxTexts().toStdString();
    // The dead session's last call, as the server keeps it.
    const QStringList lastSeen = Query(
        QStringLiteral("SELECT S.LAST_SEEN FROM HV_ORDER_LOCKS L JOIN HV_SESSIONS S ON S.LOGID = L.LOGID WHERE L.ORDERID = %1")
            .arg(OrderId(QStringLiteral("SZ0002"))),
        Server->DbPath() + QStringLiteral(".sessions"));
    ASSERT_EQ(lastSeen.size(), 1);
    const QString freeAt = QDateTime::fromSecsSinceEpoch(lastSeen.first().toLongLong() + 16 * 60)
                               .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));

    // PC 2: its own import folder, the same error log's folder.
    const QString pc2Dir = App->Path() + QStringLiteral("/pc2");
    ASSERT_TRUE(QDir().mkpath(pc2Dir));
    UseFolders(pc2Dir, errLogDir);
    {
        QFile f(pc2Dir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(kTitle + QStringLiteral("\r\nSZ0002,H-3,新規,3,\r\n")));
    }
    TRunView pc2;
    {
        TOtherPc other;
        pc2 = Run();
    }
    ASSERT_TRUE(pc2.Ran);
    ASSERT_EQ(pc2.Results.size(), 1);
    const QString expected =
        pc2.Text("MES_LOCKITEM") + u' ' +
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_LOCKHELDBYRUN"), {path, QStringLiteral("@"), QStringLiteral("testpc"), freeAt});
    const QString message = pc2.Message.value(0);
    const qsizetype at = expected.indexOf(u'@');
    EXPECT_TRUE(message.startsWith(expected.left(at)) && message.endsWith(expected.mid(at + 1)))
        << message.toStdString() << "\nwanted: " << expected.toStdString();
    EXPECT_TRUE(pc2.Results.value(0).startsWith(QStringLiteral("LK:"))) << pc2.Results.value(0).toStdString();
}

// A run killed while it held SZ0001, just after the server refused it
// SZ0002 (another session holds that): the next start names SZ0001 as the
// order that may stay locked, not SZ0002, and until when: the session's
// time-out after the run's last entry. (Fault: the order named without it.)
TEST_F(PartsImportTest, TheStartAfterAKillNamesTheOrderTheRunHeldNotTheOneRefused)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0002,R-1,新規,1,"), QStringLiteral("SZ0001,R-2,新規,2,")});
    TRawSession other;
    ASSERT_TRUE(other.Open(*Server));
    ASSERT_EQ(other.Lock(*Server, OrderId(QStringLiteral("SZ0002"))), 200);
    ASSERT_TRUE(ImportKilledAt(App->Path(), "save\tSZ0001")) << "the import was not killed at its save of SZ0001";
    other.Logout(*Server);
    // The killed run's last entry: the box names the session's time-out
    // after it as the time the order is free at the latest.
    QDirIterator records(App->Path(), {QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
    ASSERT_TRUE(records.hasNext());
    const qint64 lastEntry = QFileInfo(records.next()).lastModified().toSecsSinceEpoch();
    const TRunView again = Run();
    EXPECT_FALSE(again.Opened);
    const QString boxes = BoxTexts();
    EXPECT_TRUE(boxes.contains(OrderLeftLockedText(QStringLiteral("SZ0001"), LockFreeByText(lastEntry))))
        << boxes.toStdString();
    // On the server's clock (the stand-in's runs from 2024): this PC's time
    // of the last entry plus the offset the program learnt.
    const qint64 offset = static_cast<qint64>(std::llround(SharedClockState().Offset));
    EXPECT_TRUE(boxes.contains(
        QDateTime::fromSecsSinceEpoch(lastEntry + offset + 16 * 60).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))))
        << boxes.toStdString();
    EXPECT_FALSE(boxes.contains(QStringLiteral("Order SZ0002 may stay locked"))) << boxes.toStdString();
}

// The kept file of an import that left rows not stored, once its rest file
// went in: Open says so and what to do with the file, naming no file that
// is imported already.
TEST_F(PartsImportTest, AKeptFileWhoseRestFileWentInSaysSoAndWhatToDoWithIt)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,F-1,新規,1,"), QStringLiteral("SZ9999,F-2,新規,2,")});
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_FALSE(first.RestFile.isEmpty());
    ASSERT_TRUE(QFile::exists(path));
    // The rest file's row corrected (the order's number), then imported.
    const QString restName = QFileInfo(first.RestFile).fileName();
    WriteCsv({kTitle, QStringLiteral("SZ0002,F-2,新規,2,")}, restName);
    ImportFileNamed(restName);
    const TRunView rest = Run();
    ASSERT_TRUE(rest.Ran);
    EXPECT_TRUE(rest.RestFile.isEmpty() && rest.CheckFile.isEmpty()) << rest.ProgressAll.toStdString();
    // The kept file again.
    ImportFileNamed(QStringLiteral("parts.csv"));
    Env->Dialogs().Clear();
    const TRunView again = Run();
    EXPECT_FALSE(again.Opened);
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u) << BoxTexts().toStdString();
    EXPECT_EQ(boxes[0].Box.Text, gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNFILESIMPORTED"), {path, restName}));
    EXPECT_FALSE(boxes[0].Box.Text.contains(first.RestFile)) << boxes[0].Box.Text.toStdString();
}

// A check file re-saved by an editor (other line ends, a field quoted) and
// imported under its name counts as that check file: its run's rest file
// opens after it.
TEST_F(PartsImportTest, ACheckFileReSavedByAnEditorCountsAsThatCheckFile)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,C-1,新規,1,"), QStringLiteral("SZ9999,C-2,新規,2,")});
    // The save's answer lost and its order not readable to the run's end:
    // its row goes to the check file, the failed row to the rest file.
    const TRunView first = Run([this](TFrmQtx4410&) {
        Fault(LostSaveFaults({QStringLiteral("SZ0001")}, true));
    });
    ClearFaults();
    ASSERT_TRUE(first.Ran);
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ProgressAll.toStdString();
    ASSERT_FALSE(first.RestFile.isEmpty()) << first.ProgressAll.toStdString();
    // The check file copied into the import folder and saved again by a
    // spreadsheet: LF line ends, the order's number quoted.
    const QString checkName = QFileInfo(first.CheckFile).fileName();
    {
        QFile original(first.CheckFile);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        QString text = plat::FromSystemCodePageLossy(original.readAll());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("SZ0001,"), QStringLiteral("\"SZ0001\","));
        QFile copy(ImportDir + u'/' + checkName);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(plat::ToSystemCodePageLossy(text));
    }
    ImportFileNamed(checkName);
    const TRunView check = Run();
    ASSERT_TRUE(check.Ran);
    EXPECT_EQ(StoredCount(QStringLiteral("SZ0001,C-1")), 1);
    // The rest file opens now.
    ASSERT_TRUE(ImportCopyOf(first.RestFile));
    Env->Dialogs().Clear();
    const TRunView rest = Run();
    EXPECT_TRUE(rest.Opened) << BoxTexts().toStdString();
    EXPECT_FALSE(BoxTexts().contains(checkName)) << BoxTexts().toStdString();
}
