#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <cstdio>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

#include "controls/hv_label.h"
#include "controls/hv_status_bar.h"
#include "import_window_test_env.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_csv_file_setting.h"
#include "qtxcommon/frm_base_import_grid.h"
#include "qtxcommon/frm_col_select.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/frm_base_import.h"
#include "support/test_helpers.h"
#include "support/timing.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/orvel_messages.h"

namespace {

class BaseImportTest : public ImportWidgetTest
{
protected:
    void SetUp() override
    {
        Folder = Env.Sub(QStringLiteral("in"));
        QDir().mkpath(Folder);
        Window = std::make_unique<TTestImportWindow>();
        Use(*Window, QStringLiteral("parts.csv"));
        Env.Dialogs().Clear();
    }
    void TearDown() override
    {
        Window.reset();
        ImportWidgetTest::TearDown();
    }
    void Use(TTestImportWindow& w, const QString& name)
    {
        w.ImpManager()->CsvFileFolderPath = Folder;
        w.ImpManager()->CsvFileNM = name;
    }
    QString LockPath(const QString& Suffix = QStringLiteral("Lockfile")) const
    {
        return Folder + QStringLiteral("/qtx4400-") + Suffix;
    }

    QString Folder;
    std::unique_ptr<TTestImportWindow> Window;
};

TEST_F(BaseImportTest, TheGridStartsWithTheFixedJudgeAndSelectedColumns)
{
    TImportPreviewModel* grid = Window->Preview();
    EXPECT_EQ(grid->ColCount(), 5);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(Window->stgImport->columnWidth(0), 18);
    EXPECT_EQ(grid->HeaderText(1), QStringLiteral("Result"));
    EXPECT_EQ(grid->HeaderText(2), QStringLiteral("Order"));
    EXPECT_EQ(grid->HeaderObject(2), Window->ImpManager()->GetAllColInfo(0));
    EXPECT_FALSE(Window->meiImport->isEnabled());
    EXPECT_FALSE(Window->tobImport->isEnabled());
    ShowActive(Window.get());
    Render(Window.get(), QStringLiteral("window_empty"));
}

// Without a stored size the window opens as wide as its columns (the message
// column an import adds included), cut to the screen; a stored size is kept.
TEST_F(BaseImportTest, AWindowWithoutAStoredSizeIsAsWideAsItsColumnsWithinTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int needed = ImportWindowWidthForColumns(*Window);
    // The result column, three default columns and the message column.
    EXPECT_GE(needed, 18 + 4 * kDefaultColWidth + kMessageColWidth);
    ASSERT_LT(needed, area.width());
    EXPECT_EQ(Window->width(), needed);
    EXPECT_TRUE(area.contains(Window->geometry())) << Window->x() << "," << Window->y();

    // Wider columns than the screen holds: the window is cut to the screen.
    Window.reset();
    {
        TCvMemIniFile ini(gloOrvelLib_GetFormIniFileName());
        // The first window stored its size when it closed: a first start again.
        ini.EraseSection(QStringLiteral("TTestImportWindow"));
        for (int c = 1; c <= 4; ++c)
            ini.WriteInteger(QStringLiteral("SelColInfo"), QStringLiteral("ColWidths[%1]").arg(c, 3, 10, QChar(u'0')), 400);
        ini.UpdateFile();
    }
    Window = std::make_unique<TTestImportWindow>();
    EXPECT_EQ(Window->stgImport->columnWidth(2), 400);
    EXPECT_GT(ImportWindowWidthForColumns(*Window), area.width());
    EXPECT_EQ(Window->width(), area.width());
    EXPECT_TRUE(area.contains(Window->geometry()));
    ShowActive(Window.get());
    Render(Window.get(), QStringLiteral("window_first_start_wide_columns"));

    // A size the window stored when it closed is the size it opens with.
    Window->resize(640, 480);
    Window.reset();
    Window = std::make_unique<TTestImportWindow>();
    EXPECT_EQ(Window->size(), QSize(640, 480));
}

// An ellipsis promises a dialog: the commands that open one have it, the
// others not, and the dialog is titled as the command.
TEST_F(BaseImportTest, CaptionsWithAnEllipsisAreTheCommandsThatOpenADialog)
{
    struct Case
    {
        QAction* Action;
        const char* Text;
    };
    const Case cases[] = {
        {Window->meiOpen, "&Open"},
        {Window->meiImport, "&Import"},
        {Window->meiFileSetting, "&File settings..."},
        {Window->meiColumnsSetting, "&Columns..."},
        {Window->meiClose, "&Close"},
        {Window->meiCsvSet, "&File settings..."},
        {Window->meiSetUp, "C&olumns..."},
        {Window->meiStatusBar, "&Status bar"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Action->text(), QString::fromUtf8(c.Text)) << c.Action->objectName().toStdString();
    for (const THVToolButton* b : {Window->tobOpen, Window->tobImport, Window->HVToolButton4})
        EXPECT_FALSE(b->text().endsWith(QStringLiteral("..."))) << b->objectName().toStdString();

    const std::unique_ptr<TFrmQtxCsvFileSetting> files = Window->PrepareFileSetting();
    QString caption = Window->meiFileSetting->text();
    caption.remove(u'&').chop(3);
    EXPECT_EQ(files->windowTitle(), caption);
    files->show();
    Render(files.get(), QStringLiteral("window_file_settings"));
    files->hide();

    ShowActive(Window.get());
    for (QMenu* menu : {Window->meiFile, Window->meiEdit}) {
        menu->popup(Window->mapToGlobal(QPoint(0, 20)));
        QApplication::processEvents();
        Render(menu, QStringLiteral("window_menu_") + menu->menuAction()->objectName());
        menu->hide();
    }
}

TEST_F(BaseImportTest, OpenFailuresShowOneMessageEachAndSetNoFile)
{
    struct Case
    {
        const char* Name;
        std::function<void(TImportManager&)> Arrange;
        QString Message;
    } cases[] = {
        {"no folder", [](TImportManager& m) { m.CsvFileFolderPath.clear(); }, "Import folder is not set."},
        {"no file name", [](TImportManager& m) { m.CsvFileNM.clear(); }, "File name is not set."},
        {"missing folder", [this](TImportManager& m) { m.CsvFileFolderPath = Folder + QStringLiteral("/gone"); },
         "Import folder was not found."},
        {"missing file", [](TImportManager& m) { m.CsvFileNM = QStringLiteral("none.csv"); },
         QStringLiteral("File \"%1/none.csv\" was not found.").arg(Folder)},
        {"name with path parts", [](TImportManager& m) { m.CsvFileNM = QStringLiteral("../parts.csv"); },
         QStringLiteral("File \"%1/../parts.csv\" was not found.").arg(Folder)},
    };
    Env.WriteFile(QStringLiteral("parts.csv"), "outside\r\n");
    for (const Case& c : cases) {
        Use(*Window, QStringLiteral("parts.csv"));
        c.Arrange(*Window->ImpManager());
        Env.Dialogs().Clear();
        Window->meiOpenClick();
        ASSERT_EQ(MessageTexts().size(), 1u) << c.Name;
        EXPECT_EQ(MessageTexts()[0], c.Message) << c.Name;
        EXPECT_EQ(Window->CsvFile(), nullptr) << c.Name;
        EXPECT_FALSE(QFile::exists(LockPath())) << c.Name;
        // The line is in the error log at once, not held for a run.
        EXPECT_TRUE(Window->LogList().isEmpty()) << c.Name;
        QFile log(Window->ImpManager()->ErrLogFilename());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.Name;
        const QStringList lines =
            plat::FromSystemCodePageLossy(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << c.Name;
        EXPECT_TRUE(lines.last().endsWith(c.Message)) << c.Name;
    }
}

TEST_F(BaseImportTest, ASecondWindowOnTheSameFolderFindsTheLockHeld)
{
    Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ1,P1\r\n");
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    EXPECT_TRUE(QFile::exists(LockPath()));
    EXPECT_TRUE(Window->meiImport->isEnabled());
    EXPECT_EQ(Window->ImpManager()->OpenedCsvFile(), Folder + QStringLiteral("/parts.csv"));

    TTestImportWindow second;
    Use(second, QStringLiteral("parts.csv"));
    Env.Dialogs().Clear();
    second.meiOpenClick();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("\"qtx4400-Lockfile\" is in use by another window or program."));
    EXPECT_EQ(second.CsvFile(), nullptr);
    EXPECT_TRUE(QFile::exists(LockPath()));
}

// What is at the lock file's place is said, and that it must go; it is not
// taken for another window's lock.
TEST_F(BaseImportTest, SomethingElseAtTheLockPlaceIsNamedAndMustBeRemoved)
{
    Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ1,P1\r\n");
    const QString target = Env.WriteFile(QStringLiteral("other.txt"), "x");
    struct TCase
    {
        const char* Name;
        bool Directory;
        const char* Kind;
    } cases[] = {
        {"directory", true, "LOCKPLACE_FOLDER"},
        {"link", false, "LOCKPLACE_LINK"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir().rmdir(LockPath());
        QFile::remove(LockPath());
        if (c.Directory)
            QDir().mkpath(LockPath());
        else
            QFile::link(target, LockPath());
        Env.Dialogs().Clear();
        Window->meiOpenClick();
        EXPECT_EQ(Window->CsvFile(), nullptr);
        ASSERT_EQ(MessageTexts().size(), 1u);
        EXPECT_EQ(MessageTexts()[0], QStringLiteral("\"qtx4400-Lockfile\" is ") +
                                         gloOrvelLib_GetCaption(QString::fromLatin1(c.Kind)) +
                                         QStringLiteral(", where the import puts its lock file: remove it, then try again."));
    }
    QFile::remove(LockPath());
    Window->meiOpenClick();
    EXPECT_NE(Window->CsvFile(), nullptr);
}

TEST_F(BaseImportTest, AnOpenSkipsTheTitleAndWidensTheGridForTheWidestLine)
{
    Window->ImpManager()->TitleRowCount = 1;
    Env.WriteFile(QStringLiteral("in/parts.csv"),
                  "Order,Part,Name\r\nSZ1,P1,Bolt\r\n\r\nSZ2,P2,Nut,extra,more,\"x,y\"\r\nSZ3\r\n");
    Window->meiOpenClick();
    TImportPreviewModel* grid = Window->Preview();
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->ColCount(), 8);
    EXPECT_EQ(grid->Cell(2, 1), QStringLiteral("SZ1"));
    EXPECT_EQ(grid->Cell(4, 1), QStringLiteral("Bolt"));
    EXPECT_EQ(grid->Cell(2, 2), QString());
    EXPECT_EQ(grid->Cell(7, 3), QStringLiteral("x,y"));
    EXPECT_EQ(grid->Cell(3, 4), QString()) << "a shorter line shows no field of a longer one";
    EXPECT_EQ(grid->HeaderText(5), QString());
    EXPECT_EQ(grid->HeaderObject(5), nullptr);
    EXPECT_EQ(Window->stgImport->model()->rowCount(), 4);
    ShowActive(Window.get());
    Render(Window.get(), QStringLiteral("window_opened"));

    // A file that holds only its title keeps one empty data row.
    Env.WriteFile(QStringLiteral("in/title.csv"), "Order,Part,Name\r\n");
    Window->ImpManager()->CsvFileNM = QStringLiteral("title.csv");
    Window->meiOpenClick();
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->DataRows(), 0);
    EXPECT_EQ(Window->stgImport->model()->rowCount(), 1);
    EXPECT_EQ(grid->Cell(2, 1), QString());
}

TEST_F(BaseImportTest, AReadErrorWhileFillingGivesTheLockBack)
{
    Env.WriteFile(QStringLiteral("in/parts.csv"), QByteArray("SZ1,P1\r\nSZ2,\x82\r\n"));
    Window->meiOpenClick();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_TRUE(MessageTexts()[0].startsWith(QStringLiteral("The file could not be read: "))) << MessageTexts()[0].toStdString();
    EXPECT_TRUE(MessageTexts()[0].endsWith(QStringLiteral(") (parts.csv)"))) << "a space between the two";
    EXPECT_EQ(Window->CsvFile(), nullptr);
    EXPECT_FALSE(Window->ImpManager()->Lock);
    EXPECT_FALSE(QFile::exists(LockPath()));
    EXPECT_FALSE(Window->meiImport->isEnabled());
}

// A UTF-8 file in the CP932 code page: Open reads it through, then refuses
// it with the message that says what to do, and nothing can be imported.
TEST_F(BaseImportTest, AUtf8FileIsRefusedAtOpen)
{
    Env.WriteFile(QStringLiteral("in/parts.csv"), QStringLiteral("SZ1,P1,フランジ\r\nSZ2,P2,ABC\r\n").toUtf8());
    Window->meiOpenClick();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("The file could not be read: ") +
                                     gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8FILE"),
                                                                {QStringLiteral("CP932"), CodePageSaveName()}) +
                                     QStringLiteral(" (parts.csv)"));
    EXPECT_EQ(Window->CsvFile(), nullptr);
    EXPECT_EQ(Window->Preview()->RowCount(), 2) << "no rows left in the grid";
    EXPECT_FALSE(QFile::exists(LockPath()));
    EXPECT_FALSE(Window->meiImport->isEnabled());
    // Saved as CP932 it opens.
    Env.Dialogs().Clear();
    Env.WriteFile(QStringLiteral("in/parts.csv"), plat::ToSystemCodePage(QStringLiteral("SZ1,P1,フランジ\r\nSZ2,P2,ABC\r\n")));
    Window->meiOpenClick();
    EXPECT_TRUE(MessageTexts().empty());
    ASSERT_NE(Window->CsvFile(), nullptr);
    EXPECT_TRUE(Window->meiImport->isEnabled());
}

// European names saved as UTF-8, whose bytes are valid CP932 too ("Müller"
// reads "Mﾃｼller"): refused at Open naming the letters Shift_JIS cannot hold
// and what to write for each; a unit beside them ("μF") lets none of them in.
TEST_F(BaseImportTest, AUtf8FileOfEuropeanNamesIsRefusedNamingTheLettersCp932CannotHold)
{
    const QByteArray bytes =
        QStringLiteral("SZ1,P1,Kondensator 10 \u03bcF\r\nSZ1,P2,Geh\u00e4use\r\nSZ2,P3,L\u00f6t\u00f6se\r\n").toUtf8();
    ASSERT_NO_THROW(plat::FromSystemCodePage(bytes));
    Env.WriteFile(QStringLiteral("in/parts.csv"), bytes);
    Window->meiOpenClick();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0],
              QStringLiteral("The file could not be read: ") +
                  gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8LETTERS"),
                                             {QStringLiteral("CP932"), QStringLiteral("\u00e4 (U+00E4), \u00f6 (U+00F6)"),
                                              QStringLiteral("\u00e4 by ae, \u00f6 by oe"), CodePageSaveName()}) +
                  QStringLiteral(" (parts.csv)"));
    EXPECT_EQ(Window->CsvFile(), nullptr);
    EXPECT_FALSE(Window->meiImport->isEnabled());
}

// A folder import whose folder holds no file of its kind (any more): a note
// that says so, not an error about a missing file, and no error-log line.
TEST_F(BaseImportTest, AFolderImportWithNoFileLeftSaysSoWithoutAnError)
{
    TImportManager& m = *Window->ImpManager();
    m.MultiImport = true;
    Env.WriteFile(QStringLiteral("in/notes.txt"), "not a csv\r\n");
    for (const bool tabs : {false, true}) {
        SCOPED_TRACE(tabs);
        m.FileType = tabs ? fstTabSep : fstCommaSep;
        Env.Dialogs().Clear();
        Window->meiOpenClick();
        const auto calls = Env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(calls.size(), 1u);
        const QString expected = QStringLiteral("The folder \"%1\" holds no more %2 files to import.")
                                     .arg(Folder, tabs ? QStringLiteral(".tsv") : QStringLiteral(".csv"));
        EXPECT_EQ(calls[0].Box.Text, expected);
        EXPECT_EQ(calls[0].Box.Type, plat::TMsgDlgType::mtInformation);
        EXPECT_EQ(Window->CsvFile(), nullptr);
        EXPECT_FALSE(QFile::exists(LockPath()));
        QFile errors(m.ErrLogFilename());
        if (!m.ErrLogFilename().isEmpty() && errors.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(plat::FromSystemCodePageLossy(errors.readAll()).contains(QStringLiteral("not found")));
        }
        QFile info(m.LogFileName());
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << m.LogFileName().toStdString();
        EXPECT_TRUE(plat::FromSystemCodePageLossy(info.readAll()).contains(expected));
    }
    // A file of the kind is taken as before.
    Env.WriteFile(QStringLiteral("in/a.csv"), "SZ1,P1\r\n");
    m.FileType = fstCommaSep;
    Env.Dialogs().Clear();
    Window->meiOpenClick();
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_NE(Window->CsvFile(), nullptr);
}

// CP932 bytes that are well-formed UTF-8 of two-byte sequences (half-width
// katakana part names): the file opens in the code page, and the status bar
// names the first field that could also be UTF-8 so that the user judges
// from the grid. A file of the code page alone leaves the bar empty.
TEST_F(BaseImportTest, AnOpenOfAFileThatCouldAlsoBeUtf8SaysSoInTheStatusBar)
{
    Window->ImpManager()->TitleRowCount = 1;
    Env.WriteFile(QStringLiteral("in/parts.csv"),
                  plat::ToSystemCodePage(QStringLiteral("SEIZONO,BUBAN,BUNM\r\nSZ0001,A-100,ROLLER\r\n"
                                                        "SZ0001,A-101,ﾛｰﾗｰ\r\nSZ0001,A-102,ﾜｲﾔｰ\r\n")));
    ShowActive(Window.get());
    Window->resize(1100, 400);
    Window->meiOpenClick();
    EXPECT_TRUE(MessageTexts().empty());
    ASSERT_NE(Window->CsvFile(), nullptr);
    EXPECT_EQ(Window->Preview()->Cell(4, 2), QStringLiteral("ﾛｰﾗｰ"));
    const QString note = Window->stbBase->Message();
    EXPECT_EQ(note, gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8LOOKALIKE"),
                                               {QStringLiteral("CP932"), QStringLiteral("3"), QStringLiteral("3"),
                                                QStringLiteral("ﾛｰﾗｰ"), QString::fromUtf8("\xDB\xB0\xD7\xB0"),
                                                QStringLiteral("Shift_JIS (CP932)")}));
    EXPECT_TRUE(note.contains(QStringLiteral("line 3, field 3"))) << note.toStdString();
    EXPECT_EQ(Window->stbBase->toolTip(), note) << "the whole note, however narrow the bar";
    // The info log, written in CP932, holds the note with the UTF-8 reading
    // (Arabic and Hebrew, which CP932 has no place for) as \u escapes.
    {
        QFile info(Window->ImpManager()->LogFileName());
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << Window->ImpManager()->LogFileName().toStdString();
        const QByteArray bytes = info.readAll();
        const QString logged = plat::FromSystemCodePage(bytes);
        const QString expected = QString(note).replace(QString::fromUtf8("\xDB\xB0\xD7\xB0"),
                                                       QStringLiteral("\\u06F0\\u05F0"));
        EXPECT_TRUE(logged.contains(expected)) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QStringLiteral("\"??\""))) << logged.toStdString();
    }
    QApplication::processEvents();
    Render(Window.get(), QStringLiteral("window_could_be_utf8"));

    // Kanji beside the names: CP932 beyond doubt, no note.
    Env.WriteFile(QStringLiteral("in/parts.csv"),
                  plat::ToSystemCodePage(QStringLiteral("SEIZONO,BUBAN,BUNM\r\nSZ0001,A-101,ﾛｰﾗｰ\r\n"
                                                        "SZ0001,A-102,軸受\r\n")));
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    EXPECT_EQ(Window->stbBase->Message(), QString());
    EXPECT_EQ(Window->stbBase->toolTip(), QString());
}

TEST_F(BaseImportTest, MultiImportTakesFilesByNameOrByTimeAndNeverTheLock)
{
    TImportManager& m = *Window->ImpManager();
    m.MultiImport = true;
    m.CsvFileNM = QStringLiteral("stored.csv");
    m.SuffixLockName = QStringLiteral("x.csv");
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    struct File
    {
        const char* Name;
        int Minutes;
    } files[] = {{"b.CSV", 10}, {"a.csv", 30}, {"c.csv", 5}, {"d.tsv", 1}};
    for (const File& f : files) {
        const QString path = Env.WriteFile(QStringLiteral("in/") + f.Name, "SZ1\r\n");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(base.addSecs(f.Minutes * 60), QFileDevice::FileModificationTime));
    }
    // The lock file itself ends in ".csv" and is the oldest: it is never taken.
    Env.WriteFile(QStringLiteral("in/qtx4400-x.csv"), "");
    {
        QFile lock(LockPath(QStringLiteral("x.csv")));
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        ASSERT_TRUE(lock.setFileTime(base.addDays(-3), QFileDevice::FileModificationTime));
    }
    m.SortType = fsortFileName;
    EXPECT_EQ(Window->GetNextCsvFile(), QStringLiteral("a.csv"));
    m.SortType = fsortFileAge;
    EXPECT_EQ(Window->GetNextCsvFile(), QStringLiteral("c.csv"));
    m.FileType = fstTabSep;
    EXPECT_EQ(Window->GetNextCsvFile(), QStringLiteral("d.tsv"));
    m.FileType = fstCommaSep;
    QFile::remove(LockPath(QStringLiteral("x.csv")));
    Window->meiOpenClick();
    EXPECT_EQ(m.CsvFileNM, QStringLiteral("c.csv"));
    EXPECT_EQ(m.OpenedCsvFile(), Folder + QStringLiteral("/c.csv"));
}

TEST_F(BaseImportTest, DialogsAfterAnOpenDisableTheImport)
{
    Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ1,P1\r\n");
    ShowActive(Window.get());
    Window->meiOpenClick();
    ASSERT_TRUE(Window->meiImport->isEnabled());
    WhenModal([](QWidget* modal) {
        Render(modal, QStringLiteral("window_col_dialog"));
        QTest::mouseClick(qobject_cast<TFrmQtxColSelect*>(modal)->bibOK, Qt::LeftButton);
    });
    Window->meiSetUpClick();
    EXPECT_FALSE(Window->meiImport->isEnabled());

    Window->meiOpenClick();
    ASSERT_TRUE(Window->meiImport->isEnabled());
    ASSERT_TRUE(QFile::exists(LockPath()));
    WhenModal([](QWidget* modal) { QTest::mouseClick(qobject_cast<TFrmQtxCsvFileSetting*>(modal)->bibOK, Qt::LeftButton); });
    EXPECT_EQ(Window->meiCsvSetClick(), QDialog::Accepted);
    EXPECT_FALSE(Window->meiImport->isEnabled());
    EXPECT_EQ(Window->CsvFile(), nullptr);
    EXPECT_FALSE(QFile::exists(LockPath()));
    EXPECT_EQ(Window->Preview()->DataRows(), 0);
}

TEST_F(BaseImportTest, ClosingRemovesTheLockAndWritesPositionGridAndLog)
{
    Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ1,P1\r\n");
    ShowActive(Window.get());
    Window->meiOpenClick();
    ASSERT_TRUE(QFile::exists(LockPath()));
    Window->meiStatusBarClick();
    EXPECT_FALSE(Window->meiStatusBar->isChecked());
    Window->close();
    const QString logName = Window->ImpManager()->LogFileName();
    Window.reset();
    EXPECT_FALSE(QFile::exists(LockPath()));
    TCvMemIniFile ini(gloOrvelLib_GetFormIniFileName());
    EXPECT_FALSE(ini.ReadBool("TTestImportWindow", "STATUSBAR", true));
    EXPECT_TRUE(ini.ReadBool("TTestImportWindow", "TOOLBAR", false));
    EXPECT_EQ(ini.ReadInteger("SelColInfo", "ColWidths[001]", 0), 64);
    EXPECT_NE(ini.ReadString("TTestImportWindow", "Top", QString()) + ini.ReadString("TTestImportWindow", "Left", QString()),
              QString());
    const QByteArray log = TImportTestEnv::ReadFile(logName);
    EXPECT_TRUE(log.contains("Program started:manual")) << log.toStdString();
    EXPECT_TRUE(log.contains("Program ended:manual")) << log.toStdString();

    TTestImportWindow again;
    EXPECT_FALSE(again.meiStatusBar->isChecked());
}

TEST_F(BaseImportTest, WriteLogRoutesByKind)
{
    Window->WriteLog(2, QStringLiteral("bad row"), {lgFailure}, 7);
    ASSERT_EQ(Window->LogList().size(), 1);
    EXPECT_TRUE(Window->LogList()[0].endsWith(QStringLiteral("\t[testpc] Line 7:bad row")));
    Window->WriteLog(1, QStringLiteral("note"), {lgInfo}, 0);
    EXPECT_EQ(Window->LogList().size(), 1);
    EXPECT_TRUE(TImportTestEnv::ReadFile(Window->ImpManager()->LogFileName()).contains("\t[testpc] note\r\n"));
    Window->WriteLog(1, QStringLiteral("nothing"), {lgNew}, 0);
    EXPECT_EQ(Window->LogList().size(), 1);
}

TEST_F(BaseImportTest, AReservedFieldNameIsRefused)
{
    EXPECT_THROW(Window->AddColumn(TImportManager::NullColumnName, "x", ftString, 1, 0, false, false, false, false),
                 EArgumentException);
}

// A folder where the lock file cannot be made (a read-only file system):
// Open says so and why, not that another window holds the folder.
TEST_F(BaseImportTest, AFolderWhereTheLockFileCannotBeMadeSaysWhy)
{
    const QString readOnly = Env.Sub(QStringLiteral("ro"));
    QDir().mkpath(readOnly);
    const QByteArray native = QFile::encodeName(readOnly);
    // Permission bits do not stop root: a file system mounted read-only does.
    if (::mount("tmpfs", native.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct TUnmount
    {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } unmount{native};
    {
        QFile f(readOnly + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SZ1,P1\r\n");
    }
    ASSERT_EQ(::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    Window->ImpManager()->CsvFileFolderPath = readOnly;
    Window->meiOpenClick();
    EXPECT_EQ(Window->CsvFile(), nullptr);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("The lock file \"qtx4400-Lockfile\" cannot be created in ") + readOnly +
                                     QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EROFS)));
}

// An Open's progress shown from its start (not after half a second) while
// it lives.
struct TProgressAtOnce
{
    TProgressAtOnce() { TFrmBaseImport::OpenProgressAfterMs = 0; }
    ~TProgressAtOnce() { TFrmBaseImport::OpenProgressAfterMs = 500; }
    TProgressAtOnce(const TProgressAtOnce&) = delete;
    TProgressAtOnce& operator=(const TProgressAtOnce&) = delete;
};

// An Open that takes a while shows its progress in the bar and the label
// and keeps the window's events going; Close during it stops the Open,
// gives the lock back and closes the window. What the open file holds is
// measured against the file's size.
TEST_F(BaseImportTest, ALongOpenShowsItsProgressAndCloseStopsIt)
{
    const TProgressAtOnce atOnce;
    QByteArray bytes;
    constexpr int kLines = 200000;
    bytes.reserve(kLines * 48);
    for (int i = 0; i < kLines; ++i)
        bytes += "SZ" + QByteArray::number(100000 + i) + ",P" + QByteArray::number(i) + ",Hexagon bolt M8x" +
                 QByteArray::number(i % 90) + ",2.5\r\n";
    const QString path = Env.WriteFile(QStringLiteral("in/parts.csv"), bytes);
    ShowActive(Window.get());

    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "Close during the Open" : "the whole Open");
        Env.Dialogs().Clear();
        QStringList captions;
        int ticks = 0;
        bool barShown = false;
        // Due at every pass of the event loop: it runs exactly when the Open
        // lets the window's events through.
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!Window->Opening())
                return;
            ++ticks;
            if (!Window->labProgress->Caption().isEmpty())
                captions << Window->labProgress->Caption();
            barShown = barShown || Window->ProgressBar->isVisible();
            if (captions.size() == 1)
                Render(Window.get(), close ? QStringLiteral("window_open_closed") : QStringLiteral("window_opening"));
            if (close && !captions.isEmpty())
                Window->close();
        });
        watch.start();
        long rssBefore = 0, rssAfter = 0;
        auto resident = [] {
            long pages = 0, rss = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2)
                    rss = 0;
                std::fclose(f);
            }
            return rss * ::sysconf(_SC_PAGESIZE);
        };
        rssBefore = resident();
        Window->meiOpenClick();
        rssAfter = resident();
        watch.stop();
        EXPECT_GT(ticks, 0) << "the window's events ran during the Open";
        ASSERT_FALSE(captions.isEmpty());
        EXPECT_TRUE(captions.first().startsWith(QStringLiteral("Reading the file: "))) << captions.first().toStdString();
        EXPECT_TRUE(barShown);
        EXPECT_FALSE(Window->Opening());
        EXPECT_FALSE(Window->ProgressBar->isVisible());
        EXPECT_TRUE(MessageTexts().empty());
        if (!close) {
            ASSERT_NE(Window->CsvFile(), nullptr);
            EXPECT_EQ(Window->Preview()->DataRows(), kLines);
            EXPECT_TRUE(Window->meiImport->isEnabled());
            EXPECT_TRUE(Window->meiOpen->isEnabled());
            const double held =
                double(Window->Preview()->StorageBytes() + std::size_t(Window->CsvFile()->RecordedBytes())) /
                double(bytes.size());
            RecordProperty("held_per_file_byte_x100", static_cast<int>(held * 100));
            std::printf("[ figure ] Open of %lld bytes: preview %zu + kept %lld bytes = %.2f x the file; resident "
                        "growth %ld bytes (%.2f x)\n",
                        static_cast<long long>(bytes.size()), Window->Preview()->StorageBytes(),
                        static_cast<long long>(Window->CsvFile()->RecordedBytes()), held, rssAfter - rssBefore,
                        double(rssAfter - rssBefore) / double(bytes.size()));
            EXPECT_LT(held, 4.0);
            // The next case opens again: the lock goes first.
            Window->ImpManager()->DeleteLockfile(QString());
        } else {
            EXPECT_EQ(Window->CsvFile(), nullptr);
            EXPECT_FALSE(Window->ImpManager()->Lock);
            EXPECT_FALSE(QFile::exists(LockPath()));
            EXPECT_TRUE(ProcessEventsUntil([&] { return !Window->isVisible(); }, 5000)) << "the window closes";
            EXPECT_TRUE(QFile::exists(path));
        }
    }
}

// A field of any length is painted and measured by its beginning, with a
// mark that it goes on: a grid of 64,000-character fields costs about what
// one of 1,000-character fields costs (CPU time of the paints, the column's
// size hint and the tool tips), while the whole text stays in the rows.
TEST_F(BaseImportTest, ALongFieldIsShownByItsBeginningAtACostIndependentOfItsLength)
{
    constexpr int kRows = 30;
    auto fileOf = [](int length) {
        // Half of the rows hold a character beyond U+00FF, stored two bytes a character.
        QString text;
        for (int r = 0; r < kRows; ++r) {
            QString name(length, QChar(u'A' + r % 26));
            if (r % 2)
                name[length / 2] = QChar(u'部');
            text += QStringLiteral("SZ%1,P%1,").arg(r) + name + QStringLiteral(",2.5,") + name + QStringLiteral("\r\n");
        }
        return plat::ToSystemCodePage(text);
    };
    ShowActive(Window.get());
    Window->resize(1200, 800);
    QTableView& grid = *Window->stgImport;
    TImportPreviewModel& model = *Window->Preview();
    double cpu[2] = {};
    const int lengths[2] = {1000, 64000};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(lengths[k]);
        Env.WriteFile(QStringLiteral("in/parts.csv"), fileOf(lengths[k]));
        Window->meiOpenClick();
        ASSERT_TRUE(MessageTexts().empty());
        ASSERT_EQ(model.DataRows(), kRows);
        Window->ImpManager()->DeleteLockfile(QString());
        // The columns of the long fields wide enough to show their beginning whole.
        grid.setColumnWidth(4, 700);
        QApplication::processEvents();

        const QString whole = model.Cell(4, 2);
        ASSERT_EQ(whole.size(), lengths[k]) << "the rows keep the whole text";
        const QString shown = model.data(model.index(1, 4), Qt::DisplayRole).toString();
        EXPECT_EQ(shown, whole.left(TImportPreviewModel::ShownChars) + QChar(TImportPreviewModel::ShownMark));
        EXPECT_EQ(Window->CellStyle(4, 2).Text, shown);
        EXPECT_EQ(Window->CellStyle(6, 2).Text, shown);
        EXPECT_EQ(Window->GetCellText(4, 2), whole);

        TThreadCpuStopwatch watch;
        for (int i = 0; i < 3; ++i) {
            grid.viewport()->repaint();
            grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum() * (i % 2));
        }
        // A double click on a column's edge: the width of its widest cell shown.
        for (int c = 2; c < model.ColCount(); ++c)
            grid.resizeColumnToContents(c);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < model.ColCount(); ++c)
                model.data(model.index(r, c), Qt::ToolTipRole);
        cpu[k] = watch.Seconds();
        if (k == 1)
            Render(Window.get(), QStringLiteral("window_long_fields"));
    }
    std::printf("[ figure ] paints, size hints and tool tips of %d rows: fields of %d characters %.3f s CPU, of %d "
                "characters %.3f s CPU\n",
                kRows, lengths[0], cpu[0], lengths[1], cpu[1]);
    // 64 times the length: the cost may not grow with it.
    EXPECT_LT(cpu[1], 3 * cpu[0] + 0.2);
}

// The grid's cut of a text never splits a surrogate pair, and text that
// fits is shown as it is.
TEST(ImportPreviewShown, CutsBeforeTheLimitAndKeepsPairsWhole)
{
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const QString mark(QChar(TImportPreviewModel::ShownMark));
    struct Case
    {
        const char* name;
        QString text;
        int limit;
        QString shown;
    } cases[] = {
        {"fits", QStringLiteral("abcd"), 4, QStringLiteral("abcd")},
        {"empty", QString(), 4, QString()},
        {"one more", QStringLiteral("abcde"), 4, QStringLiteral("abcd") + mark},
        {"pair across the limit", QStringLiteral("abc") + pair + QStringLiteral("x"), 4, QStringLiteral("abc") + mark},
        {"pair before the limit", QStringLiteral("ab") + pair + QStringLiteral("xy"), 4, QStringLiteral("ab") + pair + mark},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TImportPreviewModel::ShownText(c.text, c.limit), c.shown) << c.name;

    TImportPreviewModel model;
    const QString longField = QString(TImportPreviewModel::ShownChars - 1, u'x') + pair + QStringLiteral("tail");
    const QString fields[] = {QStringLiteral("a"), longField};
    model.AppendRow(fields, 2);
    EXPECT_EQ(model.CellShown(3, 1), QString(TImportPreviewModel::ShownChars - 1, u'x') + mark);
    EXPECT_EQ(model.Cell(3, 1), longField);

    // Around the limit, in rows kept narrow (Latin-1) and wide: a text of
    // exactly the limit is shown whole, without the mark.
    const int limit = TImportPreviewModel::ShownChars;
    for (const QChar c : {QChar(u'x'), QChar(u'部')}) {
        for (int length : {limit - 1, limit, limit + 1}) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(c.unicode()) << std::dec << " length " << length);
            const QString text(length, c);
            const QString expected = length <= limit ? text : QString(limit, c) + mark;
            TImportPreviewModel cells;
            const QString row[] = {text};
            cells.AppendRow(row, 1);
            EXPECT_EQ(cells.CellShown(2, 1), expected);
            EXPECT_EQ(TImportPreviewModel::ShownText(text), expected);
        }
    }
}

// The result and message columns come from the row's result, cut for the
// grid as a field is; the whole message stays the cell's text.
TEST_F(BaseImportTest, TheMessageColumnIsShownByItsBeginning)
{
    Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ1,P1\r\nSZ2,P2\r\n");
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    const int limit = TImportPreviewModel::ShownChars;
    const QString mark(QChar(TImportPreviewModel::ShownMark));
    const QString longMessage = QString(limit, u'm') + QStringLiteral("tail");
    const QString exactMessage(limit, u'e');
    Window->ImpManager()->Results().Set(1, QStringLiteral("NG:") + longMessage);
    Window->ImpManager()->Results().Set(2, QStringLiteral("OK:") + exactMessage);
    const int col = Window->MessageCol();
    EXPECT_EQ(Window->GetCellText(col, 1), longMessage);
    EXPECT_EQ(Window->GetCellTextShown(col, 1), QString(limit, u'm') + mark);
    EXPECT_EQ(Window->GetCellTextShown(col, 2), exactMessage);
    EXPECT_EQ(Window->GetCellTextShown(Window->JudgeCol(), 1), QStringLiteral("NG"));
}

// A file of few, very long lines: the Open shows its progress and lets the
// window's events through as one of many short lines does.
TEST_F(BaseImportTest, AnOpenOfFewLongLinesShowsItsProgress)
{
    const TProgressAtOnce atOnce;
    // 8 lines of 32 fields of 64,000 characters: 2 MB a line.
    QByteArray bytes;
    const QByteArray field(64000, 'x');
    for (int line = 0; line < 8; ++line) {
        bytes += "SZ" + QByteArray::number(line) + ",P" + QByteArray::number(line);
        for (int f = 0; f < 32; ++f)
            bytes += ',' + field;
        bytes += "\r\n";
    }
    Env.WriteFile(QStringLiteral("in/parts.csv"), bytes);
    ShowActive(Window.get());
    int ticks = 0;
    QStringList captions;
    QTimer watch;
    watch.setInterval(0);
    // The label's figure and the bar's, as seen together.
    QStringList figures;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Window->Opening())
            return;
        ++ticks;
        const QString caption = Window->labProgress->Caption();
        if (!caption.isEmpty()) {
            captions << caption;
            figures << caption.section(u'(', -1).section(u')', 0, 0) + QStringLiteral(" / ") +
                           Window->ProgressBar->text();
        }
    });
    watch.start();
    Window->meiOpenClick();
    watch.stop();
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(Window->Preview()->DataRows(), 8);
    EXPECT_GT(ticks, 0) << "the window's events ran during the Open";
    ASSERT_FALSE(captions.isEmpty());
    EXPECT_TRUE(captions.first().startsWith(QStringLiteral("Reading the file: "))) << captions.first().toStdString();
    for (const QString& f : figures)
        EXPECT_EQ(f.section(QStringLiteral(" / "), 0, 0), f.section(QStringLiteral(" / "), 1, 1)) << "label / bar";
}

// A stored size of zero or below, or below the smallest size the window is
// designed for (wide enough for its commands, high enough for its layout),
// is taken as absent: the window opens as it does without one, not as a
// sliver that hides Import and Close. A size at least that is kept.
TEST_F(BaseImportTest, AStoredSizeBelowTheDesignedSizeIsTakenAsAbsent)
{
    const QString section = QStringLiteral("TTestImportWindow");
    const auto store = [&](const QSize* size) {
        Window.reset(); // a closing window stores its own place and size
        TCvMemIniFile ini(gloOrvelLib_GetFormIniFileName());
        ini.EraseSection(section);
        if (size) {
            ini.WriteInteger(section, QStringLiteral("Left"), 20);
            ini.WriteInteger(section, QStringLiteral("Top"), 20);
            ini.WriteInteger(section, QStringLiteral("Width"), size->width());
            ini.WriteInteger(section, QStringLiteral("Height"), size->height());
            ini.WriteString(section, QStringLiteral("WindowState"), QStringLiteral("wsNormal"));
        }
        ini.UpdateFile();
        Window = std::make_unique<TTestImportWindow>();
    };
    store(nullptr);
    const QSize absent = Window->size();
    const QSize least = Window->minimumSize().expandedTo(Window->minimumSizeHint());
    // Open, Import and Close side by side.
    EXPECT_GE(least.width(), Window->tobOpen->width() + Window->tobImport->width() + Window->HVToolButton4->width());
    const QSize sizes[] = {{0, 0},
                           {-1, -1},
                           {-800, 600},
                           {108, 290},
                           {least.width() - 1, 600},
                           {640, least.height() - 1},
                           {640, 0}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        store(&size);
        EXPECT_EQ(Window->size(), absent);
    }
    for (const QSize& kept : {least, QSize(640, 480)}) {
        SCOPED_TRACE(testing::Message() << kept.width() << "x" << kept.height());
        store(&kept);
        EXPECT_EQ(Window->size(), kept);
    }
    store(&sizes[3]);
    ShowActive(Window.get());
    Render(Window.get(), QStringLiteral("window_stored_sliver"));
}

// A stored place and size come back as stored where they lie within the
// screen, else cut and moved only as far as the screen needs; a second
// window reading the same settings opens the same way.
TEST_F(BaseImportTest, AStoredPlaceAndSizeAreRestoredWithinTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize half = area.size() / 2;
    struct Case
    {
        const char* name;
        QRect stored;
        QRect expected;
    } cases[] = {
        {"the whole screen from its corner", area, area},
        {"within the screen", QRect(area.topLeft() + QPoint(area.width() / 8, area.height() / 8), half),
         QRect(area.topLeft() + QPoint(area.width() / 8, area.height() / 8), half)},
        {"over the right and bottom edges", QRect(QPoint(area.right() - 100, area.bottom() - 50), half),
         QRect(QPoint(area.left() + area.width() - half.width(), area.top() + area.height() - half.height()), half)},
        {"larger than the screen, above and left of it", area.adjusted(-50, -60, 100, 120), area},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window.reset();
        {
            TCvMemIniFile ini(gloOrvelLib_GetFormIniFileName());
            const QString section = QStringLiteral("TTestImportWindow");
            ini.WriteInteger(section, QStringLiteral("Left"), c.stored.x());
            ini.WriteInteger(section, QStringLiteral("Top"), c.stored.y());
            ini.WriteInteger(section, QStringLiteral("Width"), c.stored.width());
            ini.WriteInteger(section, QStringLiteral("Height"), c.stored.height());
            ini.WriteString(section, QStringLiteral("WindowState"), QStringLiteral("wsNormal"));
            ini.UpdateFile();
        }
        Window = std::make_unique<TTestImportWindow>();
        TTestImportWindow second;
        ShowActive(Window.get());
        // The window's place (of its frame, where it has one) and size.
        EXPECT_EQ(QRect(Window->pos(), Window->size()), c.expected);
        EXPECT_EQ(QRect(second.pos(), second.size()), c.expected);
        if (c.stored == area)
            Render(Window.get(), QStringLiteral("window_stored_whole_screen"));
    }
}

} // namespace

// The File settings and Columns dialogs write their settings file at OK; a
// write that fails (a folder in the file's place) is shown, naming the file,
// and a write that works shows nothing.
TEST_F(BaseImportTest, ASettingsFileThatCannotBeWrittenAtOkIsShown)
{
    struct TCase
    {
        const char* Name;
        QString Path;
        std::function<void()> Ok; // the dialog prepared and taken as after OK
    };
    const TCase cases[] = {
        {"File settings", TFrmBaseImport::SetUpIniFileName(),
         [this] {
             const std::unique_ptr<TFrmQtxCsvFileSetting> dlg = Window->PrepareFileSetting();
             Window->TakeFileSetting(*dlg);
         }},
        {"Columns", gloOrvelLib_GetFormIniFileName(),
         [this] {
             const std::unique_ptr<TFrmQtxColSelect> dlg = Window->PrepareColSelectForm();
             Window->TakeColSelectResult(*dlg);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString aside = c.Path + QStringLiteral(".aside");
        QFile::remove(aside);
        const bool existed = QFile::exists(c.Path);
        if (existed) {
            ASSERT_TRUE(QFile::rename(c.Path, aside));
        }
        ASSERT_TRUE(QDir().mkpath(c.Path));
        Env.Dialogs().Clear();
        c.Ok();
        const std::vector<QString> boxes = MessageTexts();
        ASSERT_TRUE(QDir(c.Path).removeRecursively());
        if (existed) {
            ASSERT_TRUE(QFile::rename(aside, c.Path));
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].contains(c.Path)) << boxes[0].toStdString();
        // Written as usual once the place is free again.
        Env.Dialogs().Clear();
        c.Ok();
        EXPECT_TRUE(MessageTexts().empty());
        EXPECT_TRUE(QFileInfo(c.Path).isFile());
    }
}

// A release the server did not confirm says what its code means and that
// the order stays locked, and until when should the program end now: the
// session's time-out after this last call. (Fault: every code read as the
// server's refusal, or no time.)
TEST(OrderNotReleasedTextTest, SaysWhatTheCodeMeansAndUntilWhenTheOrderStaysLocked)
{
    const TImportTestEnv env;
    const qint64 now = QDateTime(QDate(2027, 1, 4), QTime(9, 0, 0)).toSecsSinceEpoch();
    const QString freeBy = QStringLiteral("2027/01/04 09:16:00");
    const struct
    {
        int Code;
        const char* Means;
    } cases[] = {
        {0, "no answer came (the connection failed or timed out)"},
        {401, "the server refused the release"},
        {423, "the server refused the release"},
        {500, "the server (or a gateway before it) failed on the release"},
        {502, "the server (or a gateway before it) failed on the release"},
        {302, "answered as a release never does"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const QString text = OrderNotReleasedText(QStringLiteral("SZ0001"), c.Code, now);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Order SZ0001 could not be released: %1, ").arg(c.Code)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.Means))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("It stays locked until a release gets through"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("the server frees it at %1 at the latest, its session time-out (16 "
                                                 "minutes) after the program's last call.")
                                      .arg(freeBy)))
            << text.toStdString();
    }
}
