// The plan data module's files and external connection: the workbook handed
// to the desktop, the attached file's open dialog and the customer database,
// with recorded dialogs and a recorded desktop, against the stand-in server.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "component/hv_connect.h"
#include "platform/desktop_open.h"
#include "platform/dialogs_paths.h"
#include "plan/plan_check_standin_env.h"
#include "util/orvel_messages.h"

namespace {

class ModuleFilesTest : public TPlanCheckStandInTest
{
protected:
    void SetUp() override
    {
        TPlanCheckStandInTest::SetUp();
        ASSERT_TRUE(FDir.isValid());
    }

    // A file of the given name in the test folder.
    QString MakeFile(const QString& Name)
    {
        const QString path = FDir.filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }

    std::vector<plat::MessageBoxRequest> Boxes() const
    {
        std::vector<plat::MessageBoxRequest> boxes;
        for (const auto& call : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            boxes.push_back(call.Box);
        return boxes;
    }

    QTemporaryDir FDir;
    plat::ScopedRecordingPathDialogs FPaths;
    plat::ScopedRecordingDesktopOpen FDesktop;
};

TEST_F(ModuleFilesTest, WorkbookHandedToTheDesktop)
{
    TdamLQPDM& m = Module();
    const QString book = MakeFile(QStringLiteral("Plan.XLS"));
    EXPECT_TRUE(m.ExcelOpen(book));
    EXPECT_TRUE(m.XlAppFlg);
    EXPECT_EQ(m.XlAppFile, book);
    ASSERT_EQ(FDesktop->Calls().size(), 1u);
    EXPECT_TRUE(FDesktop->Calls()[0].isLocalFile());
    EXPECT_EQ(FDesktop->Calls()[0].toLocalFile(), QFileInfo(book).canonicalFilePath());
    EXPECT_TRUE(FPaths->Calls().empty()) << "an existing file needs no dialog";
    // Nothing sees the user's window: a second call hands it over again.
    EXPECT_TRUE(m.ExcelOpen(book));
    EXPECT_EQ(FDesktop->Calls().size(), 2u);
    EXPECT_TRUE(Boxes().empty());

    // A missing name runs the dialog, whose choice is opened.
    const QString other = MakeFile(QStringLiteral("other.xlsx"));
    FPaths->PushAnswer(other);
    EXPECT_TRUE(m.ExcelOpen(FDir.filePath(QStringLiteral("gone.xls"))));
    ASSERT_EQ(FPaths->Calls().size(), 1u);
    const plat::FileOpenRequest asked = FPaths->Calls()[0].File;
    EXPECT_EQ(asked.DefaultExt, QStringLiteral("xls"));
    EXPECT_EQ(asked.Filters, std::vector<QString>{QStringLiteral("*.xls")});
    EXPECT_TRUE(asked.FileName.isEmpty());
    EXPECT_EQ(m.XlAppFile, other);
    EXPECT_EQ(FDesktop->Calls().back().toLocalFile(), QFileInfo(other).canonicalFilePath());
}

TEST_F(ModuleFilesTest, WorkbookCancelledMissingAndRefused)
{
    TdamLQPDM& m = Module();
    m.XlAppFlg = true;

    // Cancelled: nothing shown, nothing started.
    EXPECT_FALSE(m.ExcelOpen(QString()));
    EXPECT_FALSE(m.XlAppFlg);
    EXPECT_EQ(FPaths->Calls().size(), 1u);
    EXPECT_TRUE(Boxes().empty());

    // The dialog names a file that is not there: the information box.
    const QString missing = FDir.filePath(QStringLiteral("missing.xls"));
    FPaths->PushAnswer(missing);
    EXPECT_FALSE(m.ExcelOpen(QString()));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].Type, plat::TMsgDlgType::mtInformation);
    EXPECT_EQ(Boxes()[0].Text, missing + QStringLiteral(" が見つかりません"));
    ASSERT_EQ(Boxes()[0].Buttons.size(), 1u);
    EXPECT_EQ(Boxes()[0].Buttons[0].ModalResult, plat::mr::Ok);

    // Refused with a warning, nothing started, no dialog.
    QDir().mkpath(FDir.filePath(QStringLiteral("folder.xls")));
    const QString script = MakeFile(QStringLiteral("run.sh"));
    const QString linked = FDir.filePath(QStringLiteral("linked.xls"));
    ASSERT_TRUE(QFile::link(script, linked));
    const QString refused[] = {
        MakeFile(QStringLiteral("setup.bat")),
        script,
        MakeFile(QStringLiteral("tool.exe")),
        MakeFile(QStringLiteral("book.xls.sh")),
        MakeFile(QStringLiteral("noperiod")),
        MakeFile(QStringLiteral(".xls")),
        FDir.filePath(QStringLiteral("folder.xls")),
        linked,
        QStringLiteral("https://example.invalid/book.xls"),
        QUrl::fromLocalFile(MakeFile(QStringLiteral("url.xls"))).toString(),
        QStringLiteral("//server/share/book.xls"),
    };
    const auto pathCalls = FPaths->Calls().size();
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        Env->Dialogs().Clear();
        m.XlAppFlg = true;
        EXPECT_FALSE(m.ExcelOpen(name));
        EXPECT_FALSE(m.XlAppFlg);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].Type, plat::TMsgDlgType::mtWarning);
        EXPECT_TRUE(Boxes()[0].Text.contains(name));
        EXPECT_FALSE(Boxes()[0].Text.startsWith(u'*')) << "a resource text";
    }
    EXPECT_EQ(FPaths->Calls().size(), pathCalls);

    // A script chosen in the dialog is refused too.
    Env->Dialogs().Clear();
    FPaths->PushAnswer(script);
    EXPECT_FALSE(m.ExcelOpen(QString()));
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(FDesktop->Calls().empty());
}

TEST_F(ModuleFilesTest, WorkbookHandOverRefusedByTheDesktopRaises)
{
    TdamLQPDM& m = Module();
    const QString book = MakeFile(QStringLiteral("plan.xlsm"));
    FDesktop->SetResult(false);
    EXPECT_THROW(m.ExcelOpen(book), Exception);
    EXPECT_FALSE(m.XlAppFlg);
    EXPECT_EQ(FDesktop->Calls().size(), 1u);
    // The shutdown has nothing to close.
    m.DataModuleDestroy();
    EXPECT_FALSE(m.XlAppFlg);
    EXPECT_EQ(FDesktop->Calls().size(), 1u);
}

TEST(DesktopOpenTest, QtEntryRefusesAnythingButLocalFiles)
{
    plat::QtDesktopOpen open;
    EXPECT_FALSE(open.OpenUrl(QUrl(QStringLiteral("https://example.invalid/book.xls"))));
    EXPECT_FALSE(open.OpenUrl(QUrl()));
}

TEST_F(ModuleFilesTest, ExecFileOnlyRunsTheDialog)
{
    TdamLQPDM& m = Module();
    TLqpOpenDialog& dialog = m.OpenDlg();
    const QString folder = FDir.path();
    const QString full = QStringLiteral("\u3000 ") + folder + QStringLiteral("/report.pdf \u3000");

    // Blank: no dialog.
    EXPECT_FALSE(m.ExecFile(QStringLiteral(" \u3000 ")));
    EXPECT_TRUE(FPaths->Calls().empty());

    // A name in an existing folder is proposed there; the choice is the
    // dialog's file name; nothing is opened.
    const QString chosen = MakeFile(QStringLiteral("chosen.txt"));
    FPaths->PushAnswer(chosen);
    dialog.DefaultExt = QStringLiteral("pdf");
    EXPECT_TRUE(m.ExecFile(full));
    ASSERT_EQ(FPaths->Calls().size(), 1u);
    EXPECT_EQ(FPaths->Calls()[0].File.StartFolder, folder);
    EXPECT_EQ(FPaths->Calls()[0].File.FileName, QStringLiteral("report.pdf"));
    EXPECT_EQ(FPaths->Calls()[0].File.DefaultExt, QStringLiteral("pdf"));
    EXPECT_EQ(dialog.FileName, chosen);

    // No period: the whole path is the folder, no name proposed; cancelled.
    EXPECT_FALSE(m.ExecFile(folder));
    ASSERT_EQ(FPaths->Calls().size(), 2u);
    EXPECT_EQ(FPaths->Calls()[1].File.StartFolder, folder);
    EXPECT_TRUE(FPaths->Calls()[1].File.FileName.isEmpty());

    // A folder that does not exist: the default extension is cleared, the
    // dialog keeps its folder and name.
    EXPECT_FALSE(m.ExecFile(folder + QStringLiteral("/nowhere/a.doc")));
    ASSERT_EQ(FPaths->Calls().size(), 3u);
    EXPECT_TRUE(FPaths->Calls()[2].File.DefaultExt.isEmpty());
    EXPECT_EQ(FPaths->Calls()[2].File.StartFolder, folder);
    EXPECT_TRUE(FPaths->Calls()[2].File.FileName.isEmpty());

    EXPECT_TRUE(FDesktop->Calls().empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ModuleFilesTest, CustomerDatabaseIsNotConfigured)
{
    TdamLQPDM& m = Module();
    const auto requests = [] { return Server->Requests().size(); };
    const auto before = requests();
    const QString password = QStringLiteral("pw-Secret-42");
    const QString notFound =
        gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), gloOrvelLib_GetCaption(QStringLiteral("DBUSER")));
    const QString notConfigured = gloOrvelLib_GetCaption(QStringLiteral("MES_EXTDB_NOTCONFIGURED"));
    ASSERT_FALSE(notConfigured.startsWith(u'*'));
    ASSERT_FALSE(notFound.startsWith(u'*'));
    for (const QString& server : {QStringLiteral("dbhost:1521/CUST"), QStringLiteral("CUSTDB")}) {
        SCOPED_TRACE(server.toStdString());
        QString msg = QStringLiteral("old");
        EXPECT_FALSE(m.QuarneDBOpen(server, QStringLiteral("scott"), password, msg));
        EXPECT_EQ(msg, notFound + notConfigured);
        EXPECT_FALSE(msg.contains(password));
    }
    // The query on the connection raises the same, without a request.
    THVQuery& q = *m.queQuarne();
    q.SQL().SetLines({QStringLiteral("SELECT 1 FROM DUAL")});
    try {
        q.Open();
        ADD_FAILURE() << "opened";
    } catch (const EHVNotConfigured& e) {
        EXPECT_EQ(e.Message(), notConfigured);
    }
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(requests(), before) << "nothing reached the server";
    EXPECT_TRUE(Boxes().empty());

    // The central connection needs no connecting and is left alone.
    THVNoConnection central;
    EXPECT_NO_THROW(gloOrvelLib_Connect(&central, QStringLiteral("X"), QString(), password, QString()));
    EXPECT_NO_THROW(gloOrvelLib_ConnectDirect(&central, QStringLiteral("h:1/X"), QString(), password, QString()));
}

} // namespace
