// The site's limits on an order's read and what a save needs on the PC: the
// wait for a silent server read from setup.ini and named in the row, the
// reads of an answer that is cut off in transfer bounded, and a temporary
// folder that is full named in the rows of the order not saved.

#include "parts_import_fixture.h"

#include <QDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/helvin_dm.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/file_ops.h"
#include "platform/http_client.h"
#include "util/orvel_messages.h"

namespace {

// A resource text with <0>, <1>, ... filled in.
QString Filled(QString Text, const QStringList& Args)
{
    for (int i = 0; i < Args.size(); ++i)
        Text.replace(QStringLiteral("<%1>").arg(i), Args[i]);
    return Text;
}

QByteArray SetupIni(const QString& BaseUrl, const QByteArray& More)
{
    return "[Setting]\r\nHELVIN_URL=" + BaseUrl.toUtf8() + "\r\nHELVIN_CA_FILE=" + TestCaFile().toUtf8() + "\r\n" + More;
}

// HELVIN_SILENT_WAIT_SEC in setup.ini sets the stall time-out of the
// program's clients: 300 s without it, never less than the floor nor more
// than an hour; a text that is no decimal number in that range is taken as
// a stated bound or default and said once in the import's info log.
TEST_F(PartsImportTest, TheWaitForASilentServerIsReadFromSetupIniWithinItsBounds)
{
    const QString bound = QStringLiteral("HELVIN_SILENT_WAIT_SEC in Setup/setup.ini is %1, outside the 60 to 3600 seconds "
                                         "the program takes: it uses %2 seconds.");
    const QString notNumber = QStringLiteral("HELVIN_SILENT_WAIT_SEC in Setup/setup.ini is \"%1\", which is not a whole "
                                             "decimal number: the program uses its default, 300 seconds.");
    const struct
    {
        const char* Name;
        QByteArray Line; // in [Setting]
        int Seconds;
        QString Note;
    } cases[] = {
        {"not set", "", 300, QString()},
        {"within the bounds", "HELVIN_SILENT_WAIT_SEC=90\r\n", 90, QString()},
        {"below the floor", "HELVIN_SILENT_WAIT_SEC=10\r\n", 60, bound.arg(QStringLiteral("10"), QStringLiteral("60"))},
        {"negative", "HELVIN_SILENT_WAIT_SEC=-5\r\n", 60, bound.arg(QStringLiteral("-5"), QStringLiteral("60"))},
        {"above an hour", "HELVIN_SILENT_WAIT_SEC=99999\r\n", 3600,
         bound.arg(QStringLiteral("99999"), QStringLiteral("3600"))},
        {"hexadecimal", "HELVIN_SILENT_WAIT_SEC=0x3C\r\n", 300, notNumber.arg(QStringLiteral("0x3C"))},
        {"empty", "HELVIN_SILENT_WAIT_SEC=\r\n", 300, notNumber.arg(QString())},
    };
    plat::SetDefaultHttpStallTimeout(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        App->WriteFile(QStringLiteral("setup.ini"), SetupIni(Server->BaseURL, c.Line));
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
        int seconds = 0, planStall = 0, centralStall = 0;
        const TRunView v = Run([&](TFrmQtx4410&) {
            seconds = HelvinDM->SilentWaitSec();
            planStall = damLQPDM->IdHTTP.StallTimeout();
            centralStall = HelvinDM->IdHTTP()->StallTimeout();
        });
        EXPECT_EQ(seconds, c.Seconds);
        EXPECT_EQ(planStall, c.Seconds * 1000);
        EXPECT_EQ(centralStall, c.Seconds * 1000);
        EXPECT_EQ(v.Results.value(0), "OK:I") << v.Message.value(0).toStdString();
        EXPECT_EQ(v.InfoLog.count(QStringLiteral("HELVIN_SILENT_WAIT_SEC")), c.Note.isEmpty() ? 0 : 1)
            << v.InfoLog.toStdString();
        if (!c.Note.isEmpty()) {
            EXPECT_TRUE(v.InfoLog.contains(c.Note)) << c.Note.toStdString() << "\n" << v.InfoLog.toStdString();
        }
    }
    plat::SetHttpSilentWait(60000);
}

// A server that falls silent during an order's read for longer than the
// site's wait: the row names the setting, where it is, its value and what to
// do; the read is not sent again.
TEST_F(PartsImportTest, AnOrderReadPastTheSitesWaitNamesTheSettingAndItsValue)
{
    plat::SetDefaultHttpStallTimeout(0);
    const int floor = THelvinDM::SilentWaitFloorSec;
    struct TRestore
    {
        int Floor;
        ~TRestore()
        {
            THelvinDM::SilentWaitFloorSec = Floor;
            plat::SetHttpSilentWait(60000);
        }
    } restore{floor};
    // A floor this low is the test's only: the site's value stays at least 60.
    THelvinDM::SilentWaitFloorSec = 1;
    DefaultSettings();
    App->WriteFile(QStringLiteral("setup.ini"), SetupIni(Server->BaseURL, "HELVIN_SILENT_WAIT_SEC=2\r\n"));
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0002,B-900,追加品,1,PT01")});
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":6000})");
    });
    ASSERT_EQ(v.Results.size(), 2);
    const QString expected = Filled(v.Text("MES_ORDERREADSILENT"), {QStringLiteral("SZ0001"), QStringLiteral("2")});
    EXPECT_EQ(v.Results[0], "NG:" + expected) << v.Results[0].toStdString();
    for (const char* part : {"HELVIN_SILENT_WAIT_SEC", "Setup/setup.ini", "for 2 seconds", "administrator", "rest file"})
        EXPECT_TRUE(v.Results[0].contains(QLatin1String(part))) << part;
    EXPECT_TRUE(v.ErrLog.contains(expected)) << v.ErrLog.toStdString();
    EXPECT_EQ(v.Results[1], "OK:I") << v.Message[1].toStdString();
}

// An answer cut off in transfer every time: read three times in all, the
// third after a pause of 2 s (each read costs the server the whole answer),
// not again and again until the wait for a server away runs out; the row
// says the answer was cut off and how often.
TEST_F(PartsImportTest, AnOrderWhoseAnswerIsCutOffIsReadThreeTimesInAll)
{
    const int away = TFrmQtx4410::ServerAwayMs;
    std::atomic<int> reads{0};
    std::mutex readsAtLock;
    std::vector<std::chrono::steady_clock::time_point> readsAt;
    struct TRestore
    {
        int Away;
        ~TRestore()
        {
            TFrmQtx4410::ServerAwayMs = Away;
            plat::SetHttpRequestObserver(nullptr);
        }
    } restore{away};
    // Long enough for the pauses of three reads; a read sent without bound
    // would go on for all of it.
    TFrmQtx4410::ServerAwayMs = 20000;
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0002,B-900,追加品,1,PT01")});
    const QString readPath = QStringLiteral("/api/processeditor/v2/%1").arg(OrderId(QStringLiteral("SZ0001")));
    plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
        if (qstrcmp(Method, "GET") == 0 && Url.endsWith(readPath)) {
            ++reads;
            const std::lock_guard guard(readsAtLock);
            readsAt.push_back(std::chrono::steady_clock::now());
        }
    });
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"read","seizono":"SZ0001","action":"cut","count":100})");
    });
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_EQ(reads.load(), 3);
    // The second read at once (the read's own), the third after its pause:
    // a pause is a least time, which a busy machine only lengthens.
    ASSERT_EQ(readsAt.size(), 3u);
    const auto pauseMs = std::chrono::duration_cast<std::chrono::milliseconds>(readsAt[2] - readsAt[1]).count();
    RecordProperty("pause_before_third_read_ms", std::to_string(pauseMs));
    EXPECT_GE(pauseMs, 2000) << "the third read came " << pauseMs << " ms after the second";
    const QString expected = Filled(v.Text("MES_ORDERREADCUT"), {QStringLiteral("SZ0001"), QStringLiteral("3")});
    EXPECT_TRUE(v.Results[0].startsWith("NG:" + expected)) << v.Results[0].toStdString();
    EXPECT_EQ(v.Results[1], "OK:I") << v.Message[1].toStdString();
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
}

// A temporary folder whose disk is full when the save's body is written,
// or where the user's quota is used up (EDQUOT, a full disk as well):
// nothing is sent, the error log says which, with the folder, and each row
// of the order says why it was not saved and where to make room.
TEST_F(PartsImportTest, AFullTemporaryFolderIsNamedInTheRowsOfTheOrderNotSaved)
{
    struct TRestore
    {
        ~TRestore() { plat::SimulateSmallDiskForTests(QString(), 0); }
    } restore;
    const struct
    {
        const char* Name;
        int Error;
        const char* Logged;
    } cases[] = {
        {"a full disk", ENOSPC, "the disk is full"},
        {"a used-up quota", EDQUOT, "the user's disk quota there is used up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,PT01")});
        const QString folder = QDir::toNativeSeparators(QDir::tempPath());
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const TRunView v = Run([&](TFrmQtx4410&) { plat::SimulateSmallDiskForTests(QDir::tempPath(), 0, c.Error); });
        plat::SimulateSmallDiskForTests(QString(), 0);
        ASSERT_EQ(v.Results.size(), 2);
        const QString row = Filled(v.Text("MES_NOTSAVEDFULL"), {folder});
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(v.Results[i].startsWith("OK")) << v.Results[i].toStdString();
            EXPECT_EQ(v.Message[i], row) << v.Message[i].toStdString();
        }
        EXPECT_TRUE(v.ErrLog.contains(QString::fromUtf8(c.Logged))) << v.ErrLog.toStdString();
        EXPECT_TRUE(v.ErrLog.contains(folder)) << v.ErrLog.toStdString();
        EXPECT_FALSE(v.ErrLog.contains(QStringLiteral("Unknown error"))) << v.ErrLog.toStdString();
        EXPECT_EQ(Count(QStringLiteral("POST /api/processeditor ")), 0);
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

} // namespace
