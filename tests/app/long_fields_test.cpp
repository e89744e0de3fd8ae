// A file of few lines of very long fields through the program (in process,
// offscreen) against the stand-in: the Open shows its progress, Close during
// it is acted on within a second, and SIGTERM during the Open or the import
// ends the program within its 5 s with the session logged out.
//
// QTX_LONG_FIELD_LINES sets the number of 4 MB lines (12 by default; the
// figures of the closing note were taken with 50).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/frm_qtx4410.h"
#include "app/program_start.h"
#include "e2e/e2e_support.h"
#include "platform/codepage.h"
#include "platform/http_client.h"
#include "program_run_env.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_preview.h"
#include "support/test_helpers.h"
#include "support/timing.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"

namespace {

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class LongFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::ResetHttpCancelForTest();
        Server = std::make_unique<TStandInServer>(E2EStandInOptions());
        ASSERT_TRUE(Server->Running()) << "the stand-in server did not start";
        App = std::make_unique<TAppFolder>(Server->BaseURL);
        Env = std::make_unique<TProgramRunEnv>(App->Path());
        ImportDir = App->Path() + QStringLiteral("/in");
        QDir().mkpath(ImportDir);
        QDir().mkpath(App->Path() + QStringLiteral("/backup"));
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            const QString s = QStringLiteral("TFrmQtx4410");
            setup.WriteString(s, QStringLiteral("CsvFileFolderPath"), ImportDir);
            setup.WriteString(s, QStringLiteral("CsvFileNM"), QStringLiteral("parts.csv"));
            setup.WriteString(s, QStringLiteral("AfterMoveFolderPath"), App->Path() + QStringLiteral("/backup"));
            setup.UpdateFile();
        }
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        const QStringList columns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD"};
        grid.WriteInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), 1);
        grid.WriteInteger(QStringLiteral("SELECT_COLUMNS"), QStringLiteral("COLUMN_COUNT"), columns.size());
        for (int i = 0; i < columns.size(); ++i)
            grid.WriteString(QStringLiteral("SELECT_COLUMNS"), QString::asprintf("FIELDNAME%.3d", i + 1), columns[i]);
        grid.UpdateFile();
        WriteFile();
    }
    void TearDown() override
    {
        plat::SetHttpRequestObserver(nullptr);
        Env.reset();
        App.reset();
        Server.reset();
        // The tests after these start their program without a cancel.
        plat::ResetHttpCancelForTest();
    }

    // A title, then lines of about 4 MB: the five columns of the import and 63
    // more fields of 65,000 characters each (half-width katakana and ASCII).
    void WriteFile()
    {
        Lines = qEnvironmentVariableIntValue("QTX_LONG_FIELD_LINES");
        if (Lines <= 0)
            Lines = 12;
        QFile f(ImportDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePage(QStringLiteral("製造番号,部品番号,部品名,数量,工程パターン\r\n")));
        QByteArray field(65000, 'x');
        for (int i = 0; i < field.size(); i += 7)
            field[i] = '\xB1'; // "ｱ"
        for (int line = 0; line < Lines; ++line) {
            f.write("SZ0001,L-" + QByteArray::number(900 + line) + ",LONG" + QByteArray::number(line) + ",1,PT01");
            for (int k = 0; k < 63; ++k) {
                f.write(",");
                f.write(field);
            }
            f.write("\r\n");
        }
        Bytes = f.size();
    }

    // The sessions the stand-in still holds.
    int Sessions() const
    {
        QStringList rows;
        QString error;
        QuerySqliteRows(Server->DbPath() + QStringLiteral(".sessions"), QStringLiteral("SELECT COUNT(*) FROM HV_SESSIONS"),
                        rows, &error);
        return rows.isEmpty() ? -1 : rows.first().toInt();
    }

    std::unique_ptr<TStandInServer> Server;
    std::unique_ptr<TAppFolder> App;
    std::unique_ptr<TProgramRunEnv> Env;
    QString ImportDir;
    int Lines = 0;
    qint64 Bytes = 0;
};

struct TProgressAtOnce
{
    TProgressAtOnce() { TFrmBaseImport::OpenProgressAfterMs = 0; }
    ~TProgressAtOnce() { TFrmBaseImport::OpenProgressAfterMs = 500; }
};

// Close and SIGTERM while the file is being opened.
TEST_F(LongFieldsTest, CloseAndASignalDuringTheOpenAreActedOnInTime)
{
    const TProgressAtOnce atOnce;
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGTERM during the Open" : "Close during the Open");
        if (signal) {
            TearDown();
            SetUp();
        }
        // After the first progress has shown, past a quarter of the file.
        long long actedMs = 0, openEndedMs = 0;
        bool progressSeen = false;
        QTimer watch;
        watch.setInterval(0);
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (!w.Opening() || actedMs != 0)
                    return;
                progressSeen = progressSeen || w.ProgressBar->isVisible();
                if (!progressSeen)
                    return;
                actedMs = NowMs();
                if (signal)
                    std::raise(SIGTERM);
                else
                    w.close();
            });
            watch.start();
            w.meiOpenClick();
            openEndedMs = NowMs();
            watch.stop();
            // Not reached in time: the window goes all the same.
            if (actedMs == 0)
                w.close();
        };
        const int exitCode = ProgramMain(hooks);
        const long long endedMs = NowMs();
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(progressSeen) << "the Open showed its progress";
        ASSERT_GT(actedMs, 0) << "the window's events never ran during the Open";
        if (signal) {
            std::printf("[ figure ] %d lines of 4 MB: SIGTERM during the Open ended the program in %lld ms\n", Lines,
                        endedMs - actedMs);
            EXPECT_LE(endedMs - actedMs, 5000 + BusySlackMs(5000));
        } else {
            std::printf("[ figure ] %d lines of 4 MB: Close during the Open acted on in %lld ms\n", Lines,
                        openEndedMs - actedMs);
            EXPECT_LE(openEndedMs - actedMs, 1000 + BusySlackMs(1000));
        }
        EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, 5000)) << "the session was logged out";
    }
}

// SIGTERM during the import of the long lines (as the first order is
// locked), while the window shows them. The release and the logout are the
// first requests after the signal, one right after the other: no row of the
// long lines, no log and no file of the run's end comes between them and
// the signal (on a busy machine they took the whole budget, and the session
// stayed on the server).
TEST_F(LongFieldsTest, ASignalDuringTheImportEndsTheProgramInTime)
{
    std::atomic<long long> signalMs{0};
    std::mutex afterMutex;
    QStringList afterSignal; // "METHOD path" of each request started after the signal
    plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
        if (signalMs != 0) {
            const std::lock_guard<std::mutex> lock(afterMutex);
            afterSignal << QString::fromLatin1(Method) + u' ' + QUrl(Url).path();
        }
        if (signalMs == 0 && QByteArray(Method) == "POST" && QUrl(Url).path().startsWith(QStringLiteral("/api/lock/"))) {
            signalMs = NowMs();
            std::raise(SIGTERM);
        }
    });
    bool opened = false;
    double paintCpu = -1;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        w.meiOpenClick();
        opened = w.CsvFile() != nullptr;
        if (!opened)
            return;
        TThreadCpuStopwatch paint;
        w.stgImport->viewport()->repaint();
        paintCpu = paint.Seconds();
        QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/import"));
        w.grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/import/qtx4410_long_fields.png"));
        w.meiImportClick();
        w.WaitForRun();
    };
    const int exitCode = ProgramMain(hooks);
    const long long endedMs = NowMs();
    plat::SetHttpRequestObserver(nullptr);
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(opened);
    ASSERT_GT(signalMs.load(), 0) << "the signal never came";
    std::printf("[ figure ] %d lines of 4 MB (%lld bytes): a repaint of the grid %.3f s CPU; SIGTERM during the "
                "import ended the program in %lld ms\n",
                Lines, static_cast<long long>(Bytes), paintCpu, endedMs - signalMs);
    EXPECT_LE(endedMs - signalMs, 5000 + BusySlackMs(5000));
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }, 5000)) << "the session was logged out";
    {
        const std::lock_guard<std::mutex> lock(afterMutex);
        ASSERT_GE(afterSignal.size(), 2) << afterSignal.join(u'\n').toStdString();
        EXPECT_TRUE(afterSignal[0].startsWith(QStringLiteral("DELETE /api/lock/seizomst/")))
            << afterSignal.join(u'\n').toStdString();
        EXPECT_TRUE(afterSignal[1].startsWith(QStringLiteral("DELETE ")) &&
                    afterSignal[1].contains(QStringLiteral("/setting/initialize/")))
            << afterSignal.join(u'\n').toStdString();
        // No lock, order, statement or second release or logout after it:
        // the session is gone (the logs' date may still be asked).
        for (qsizetype i = 2; i < afterSignal.size(); ++i)
            EXPECT_TRUE(afterSignal[i] == QStringLiteral("GET /api/sysdate")) << afterSignal.join(u'\n').toStdString();
    }
}

} // namespace
