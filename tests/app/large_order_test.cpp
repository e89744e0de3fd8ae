// An order too large for the server: the program against the stand-in
// started with a small limit on a save's body (its JSON values, or its
// bytes), so that the save of a demo order is refused for its size as the
// save of an order of tens of thousands of parts is by a server's limits.
// The error log, each row and the rest file's note say that the order is too
// large for the server, with its size and what to do.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

#include "app/frm_qtx4410.h"
#include "app/program_start.h"
#include "controls/hv_label.h"
#include "e2e/e2e_support.h"
#include "platform/codepage.h"
#include "platform/http_client.h"
#include "program_run_env.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_preview.h"
#include "support/test_helpers.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/orvel_messages.h"

namespace {

class LargeOrderTest : public ::testing::Test
{
protected:
    void StartWith(const QStringList& ServerArgs)
    {
        plat::ResetHttpCancelForTest();
        TStandInOptions options = E2EStandInOptions();
        options.LogRequests = true;
        options.ExtraArgs << ServerArgs;
        Server = std::make_unique<TStandInServer>(options);
        ASSERT_TRUE(Server->Running()) << "the stand-in server did not start";
        App = std::make_unique<TAppFolder>(Server->BaseURL);
        Env = std::make_unique<TProgramRunEnv>(App->Path());
        const QString importDir = App->Path() + QStringLiteral("/in");
        QDir().mkpath(importDir);
        QDir().mkpath(App->Path() + QStringLiteral("/backup"));
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            const QString s = QStringLiteral("TFrmQtx4410");
            setup.WriteString(s, QStringLiteral("CsvFileFolderPath"), importDir);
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
        QFile f(importDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePage(QStringLiteral("製造番号,部品番号,部品名,数量,工程パターン\r\n")));
        f.write("SZ0001,L-901,Shaft,2,PT01\r\nSZ0001,L-902,Cover,1,PT02\r\nSZ0001,L-903,Unit,1,PT03\r\n");
    }
    void TearDown() override
    {
        Env.reset();
        App.reset();
        Server.reset();
        plat::ResetHttpCancelForTest();
    }

    // A count of the site database (one number).
    int Count(const QString& Sql) const
    {
        QStringList rows;
        QString error;
        EXPECT_TRUE(QuerySqliteRows(Server->DbPath(), Sql, rows, &error)) << error.toStdString();
        return rows.isEmpty() ? -1 : rows.first().toInt();
    }

    std::unique_ptr<TStandInServer> Server;
    std::unique_ptr<TAppFolder> App;
    std::unique_ptr<TProgramRunEnv> Env;
};

// The stand-in refuses the save for its JSON values (400 naming them) or for
// its bytes (413, as a gateway's limit would): the error log says the order
// is too large for the server, with its parts and steps and what to do; each
// row says so instead of "The order was not saved"; the summary and the log
// add it after the rest file's name; the order is not read back (a refusal
// for its size was not carried out) and stays as it was.
TEST_F(LargeOrderTest, ASaveRefusedForItsSizeSaysTheOrderIsTooLargeForTheServer)
{
    const struct
    {
        const char* name;
        QStringList args;
        const char* answer;  // in the error log, from the server's answer
    } cases[] = {
        {"over the body's values", {QStringLiteral("--max-body-values"), QStringLiteral("1000")}, "400 "},
        {"over the body's bytes", {QStringLiteral("--max-body-bytes"), QStringLiteral("8192")}, "413 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        StartWith(c.args);
        // The order's size once the three rows are in: the parts and steps it
        // holds, and three parts of 4, 3 and 2 steps (the demo's patterns).
        const int parts = Count(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001'")) + 3;
        const int steps = Count(QStringLiteral("SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'SZ0001'")) + 9;
        QString tooLarge, rowText, restNote, notSaved, cancelled, summary, errLog, restFile;
        QStringList messages, results;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            const QStringList size = {QStringLiteral("SZ0001"), QString::number(parts), QString::number(steps)};
            tooLarge = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ORDERTOOLARGE"), size);
            rowText = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_TOOLARGEUPDATE"), size);
            restNote = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTTOOLARGE"), size);
            notSaved = gloOrvelLib_GetMessage(QStringLiteral("MES_ORDERNOTSAVED"), QStringLiteral("SZ0001"));
            cancelled = gloOrvelLib_GetMessage(QStringLiteral("MES_CANCELLEDUPDATE"),
                                               gloOrvelLib_GetCaption(QStringLiteral("DATA")));
            w.meiOpenClick();
            if (!w.CsvFile())
                return;
            w.meiImportClick();
            w.WaitForRun();
            for (int row = 1; row < w.Preview()->RowCount(); ++row) {
                QString r;
                results << (w.ImpManager()->Results().TryGetValue(row, r) ? r : QStringLiteral("<none>"));
                messages << w.GetCellText(w.MessageCol(), row);
            }
            summary = w.labProgress->Caption();
            restFile = w.LastRestFile();
            QFile log(w.ImpManager()->ErrLogFilename());
            if (log.open(QIODevice::ReadOnly))
                errLog = plat::FromSystemCodePageLossy(log.readAll());
            w.close();
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
        ASSERT_EQ(messages.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(results[i].startsWith(QStringLiteral("OK"))) << results[i].toStdString();
            EXPECT_EQ(messages[i], rowText);
            // Each row in the error log, with its line.
            EXPECT_TRUE(errLog.contains(QStringLiteral("Line %1:").arg(i + 2) + rowText)) << errLog.toStdString();
        }
        EXPECT_TRUE(errLog.contains(tooLarge + u' ' + QString::fromLatin1(c.answer))) << errLog.toStdString();
        // Not the line of any other failed save ("… was not saved: 400 …").
        EXPECT_FALSE(errLog.contains(notSaved + u' ' + QString::fromLatin1(c.answer))) << errLog.toStdString();
        EXPECT_FALSE(errLog.contains(cancelled)) << errLog.toStdString();
        // The rest file's note: named, then what its rows wait for.
        ASSERT_FALSE(restFile.isEmpty());
        const QString restNamed = gloOrvelLib_GetMessage(QStringLiteral("MES_RESTFILE"), restFile);
        EXPECT_GT(summary.indexOf(restNote), summary.indexOf(restNamed)) << summary.toStdString();
        EXPECT_GE(summary.indexOf(restNamed), 0) << summary.toStdString();
        EXPECT_TRUE(errLog.contains(restNote)) << errLog.toStdString();
        // The order's read of its visit, and no read-back after the save.
        EXPECT_EQ(Server->CountRequests(QStringLiteral("GET /api/processeditor/v2/")), 1)
            << Server->Requests().join(u'\n').toStdString();
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001'")), parts - 3);
    }
}

} // namespace
