#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QHelpEvent>
#include <QThread>
#include <QToolTip>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>

#include "controls/hv_label.h"
#include "import_window_test_env.h"
#include "platform/codepage.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/machine_identity.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_stored_rows.h"
#include "row_keys.h"
#include "support/timing.h"
#include "util/orvel_messages.h"

namespace {

// A window whose row check answers from the line's first field, without a
// server: NEW, EDIT and SKIP pass, LOCK and FAIL fail, EXC raises an error of
// the program's own family, ESC one that escapes the row guard, WAIT holds the
// worker until the test lets it go, BASE runs the base check.
class TRunWindow : public TTestImportWindow
{
public:
    std::atomic<bool> Waiting{false};
    std::atomic<bool> Release{true};

    // Runs as an automatic run does from now on (asks nothing).
    void SetAutomatic(bool Automatic) { FAutoExecuteFlg = Automatic; }

    ~TRunWindow() override { WaitForRun(); }

protected:
    bool CheckRow(int RowIndex, bool Flag, QString& ErrMsg, TLogKbn& LogKbn) override
    {
        const QString mark = CsvFile()->GetFields(0).AsString();
        if (mark == QStringLiteral("BASE"))
            return TFrmBaseImport::CheckRow(RowIndex, Flag, ErrMsg, LogKbn);
        if (mark == QStringLiteral("WAIT")) {
            Waiting = true;
            while (!Release)
                QThread::msleep(1);
            LogKbn = lgNew;
            return true;
        }
        if (mark == QStringLiteral("EXC"))
            throw Exception(QStringLiteral("boom"));
        if (mark == QStringLiteral("UNKNOWN") && RunRecord()) {
            // A save of its own whose outcome is not known.
            RunRecord()->SaveSent(QStringLiteral("SZ"), {LineNoOfRow(RowIndex)});
            RunRecord()->SaveSettled(TImportRunRecord::TOutcome::Unknown);
            ErrMsg = QStringLiteral("may be stored");
            LogKbn = lgFailure;
            return false;
        }
        if (mark == QStringLiteral("ESC"))
            throw std::runtime_error("escaped");
        struct TMark
        {
            const char* Mark;
            bool Ok;
            TLogKbn Kind;
            const char* Msg;
        };
        static const TMark marks[] = {
            {"NEW", true, lgNew, ""},          {"EDIT", true, lgEdit, ""},
            {"SKIP", true, lgSkip, "skipped"}, {"LOCK", false, lgWarn, "locked"},
            {"FAIL", false, lgFailure, "bad part"},
        };
        for (const TMark& m : marks)
            if (mark == QLatin1String(m.Mark)) {
                ErrMsg = QString::fromUtf8(m.Msg);
                LogKbn = m.Kind;
                return m.Ok;
            }
        ErrMsg = QStringLiteral("unknown mark");
        LogKbn = lgFailure;
        return false;
    }
};

class ImportRunTest : public ImportWidgetTest
{
protected:
    void SetUp() override
    {
        // A test whose run does not end (a write that loops) fails within
        // two minutes, its waits for the run being unbounded (each test
        // takes a second or less).
        Deadline = std::make_unique<TScopeDeadline>(120000, "the test (a run that never ends?)");
        Folder = Env.Sub(QStringLiteral("in"));
        QDir().mkpath(Folder);
        Window = std::make_unique<TRunWindow>();
        TImportManager& m = *Window->ImpManager();
        m.CsvFileFolderPath = Folder;
        m.CsvFileNM = QStringLiteral("parts.csv");
        m.LogFolderPath = Env.Sub(QStringLiteral("logs"));
        m.ErrLogFolderPath = Env.Sub(QStringLiteral("errlogs"));
        QDir().mkpath(m.LogFolderPath);
        QDir().mkpath(m.ErrLogFolderPath);
        Env.Dialogs().Clear();
    }
    void TearDown() override
    {
        Window.reset();
        ImportWidgetTest::TearDown();
        Deadline.reset();
    }

    // Open, refused: the boxes it showed.
    std::vector<QString> OpenRefused()
    {
        Env.Dialogs().Clear();
        Window->meiOpenClick();
        EXPECT_EQ(Window->CsvFile(), nullptr);
        return MessageTexts();
    }

    // Opens the window's file from Folder as another PC ("pc-two") sharing
    // the error log's folder would, and gives the boxes that Open showed.
    std::vector<QString> OpenOnAnotherPc(const QString& Other)
    {
        auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
        pc2->FHostName = QStringLiteral("pc-two");
        std::unique_ptr<plat::IMachineIdentity> here = plat::SetMachineIdentity(std::move(pc2));
        Window->ImpManager()->CsvFileFolderPath = Other;
        Env.Dialogs().Clear();
        Window->meiOpenClick();
        plat::SetMachineIdentity(std::move(here));
        EXPECT_EQ(Window->CsvFile(), nullptr);
        return MessageTexts();
    }

    // Writes the file, opens it and runs the import to its finishing step.
    QString OpenAndRun(const QByteArray& Bytes, int TitleRows)
    {
        const QString path = Env.WriteFile(QStringLiteral("in/parts.csv"), Bytes);
        Window->ImpManager()->TitleRowCount = TitleRows;
        Window->meiOpenClick();
        EXPECT_NE(Window->CsvFile(), nullptr);
        Window->meiImportClick();
        Window->WaitForRun();
        return path;
    }

    // Runs a file whose second row's order is locked, copies the rest file
    // it left into the import folder and makes it the file to open: its
    // path where the run wrote it.
    QString RestOfALockedRow()
    {
        OpenAndRun("Order,Part,Name\r\nNEW,P1,A\r\nLOCK,P2,B\r\n", 1);
        const QString rest = Window->LastRestFile();
        EXPECT_FALSE(rest.isEmpty());
        const QString name = QFileInfo(rest).fileName();
        EXPECT_TRUE(QFile::copy(rest, Folder + u'/' + name));
        Window->ImpManager()->CsvFileNM = name;
        return rest;
    }

    QString Result(int Key) const
    {
        QString r;
        return Window->ImpManager()->Results().TryGetValue(Key, r) ? r : QStringLiteral("<none>");
    }

    QString ErrLogText() const
    {
        QFile f(Window->ImpManager()->ErrLogFilename());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return plat::FromSystemCodePageLossy(f.readAll());
    }

    std::vector<QAction*> RunCommands() const
    {
        return {Window->meiOpen, Window->meiImport, Window->meiFileSetting, Window->meiColumnsSetting,
                Window->meiCsvSet, Window->meiSetUp};
    }

    QString Folder;
    std::unique_ptr<TRunWindow> Window;
    std::unique_ptr<TScopeDeadline> Deadline;
};

TEST_F(ImportRunTest, EveryRowGetsItsResultTextCellsAndColours)
{
    const QString path =
        OpenAndRun("Order,Part,Name\r\nNEW,P1,A\r\nEDIT,P2,B\r\nSKIP,P3,C\r\nLOCK,P4,D\r\nFAIL,P5,E\r\nEXC,P6,F\r\n", 1);
    const QString newCap = gloOrvelLib_GetCaption(QStringLiteral("NEW"));
    const QString editCap = gloOrvelLib_GetCaption(QStringLiteral("SYUSEI"));
    const QString lockCap = gloOrvelLib_GetCaption(QStringLiteral("LOCK"));
    const QColor lightRed(255, 238, 238), lightBlue(240, 240, 255), navy(0, 0, 128), maroon(128, 0, 0);
    struct TRow
    {
        int Key;
        QString Result, Judge, Shown, Message;
        QColor JudgeBack, JudgeFore, MessageBack, MessageFore;
    };
    // The key is the file line less the title line, which is the grid row.
    const TRow rows[] = {
        {1, "OK:I", "OK " + newCap, "OK " + newCap, "", lightBlue, navy, lightRed, Qt::black},
        {2, "OK:U", "OK " + editCap, "OK " + editCap, "", lightBlue, navy, lightRed, Qt::black},
        {3, "SP:skipped", "SP", "SP", "skipped", lightBlue, navy, maroon, Qt::white},
        {4, "LK:locked", "LK", "NG " + lockCap, "locked", Qt::red, Qt::white, maroon, Qt::white},
        {5, "NG:bad part", "NG", "NG", "bad part", Qt::red, Qt::white, maroon, Qt::white},
        {6, "NG:Exception: boom", "NG", "NG", "Exception: boom", Qt::red, Qt::white, maroon, Qt::white},
    };
    const int msgCol = Window->MessageCol();
    ASSERT_EQ(msgCol, 5); // judge 1, three selected columns from 2, the message after them
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Key);
        EXPECT_EQ(Result(r.Key), r.Result);
        EXPECT_EQ(Window->GetCellText(1, r.Key), r.Judge);
        EXPECT_EQ(Window->GetCellText(msgCol, r.Key), r.Message);
        const TFrmBaseImport::TCellStyle judge = Window->CellStyle(1, r.Key);
        EXPECT_EQ(judge.Text, r.Shown);
        EXPECT_TRUE(judge.Bold);
        EXPECT_EQ(judge.Alignment, Qt::AlignCenter);
        EXPECT_EQ(judge.Background, r.JudgeBack);
        EXPECT_EQ(judge.Foreground, r.JudgeFore);
        const TFrmBaseImport::TCellStyle msg = Window->CellStyle(msgCol, r.Key);
        EXPECT_EQ(msg.Background, r.MessageBack);
        EXPECT_EQ(msg.Foreground, r.MessageFore);
        // The whole message as the cell's tool tip; none on other cells.
        const QAbstractItemModel* model = Window->stgImport->model();
        EXPECT_EQ(model->index(r.Key - 1, msgCol).data(Qt::ToolTipRole),
                  r.Message.isEmpty() ? QVariant() : QVariant(r.Message));
        EXPECT_EQ(model->index(r.Key - 1, 1).data(Qt::ToolTipRole), QVariant());
        EXPECT_EQ(model->index(r.Key - 1, 2).data(Qt::ToolTipRole), QVariant());
        EXPECT_EQ(Window->CellStyle(2, r.Key).Background, QColor(Qt::white));
    }
    EXPECT_EQ(Window->GetCellText(2, 1), QStringLiteral("NEW"));
    // A row without a result: empty judge on light red.
    EXPECT_EQ(Window->CellStyle(1, 7).Text, QString());
    EXPECT_EQ(Window->CellStyle(1, 7).Background, lightRed);
    // The headers of the judge and message columns on yellow.
    EXPECT_EQ(Window->CellStyle(1, 0).Background, QColor(Qt::yellow));
    EXPECT_EQ(Window->CellStyle(msgCol, 0).Text, gloOrvelLib_GetCaption(QStringLiteral("INF")));
    EXPECT_EQ(Window->Preview()->HeaderText(msgCol), gloOrvelLib_GetCaption(QStringLiteral("INF")));

    // Failed rows keep the file; the error log has the failed rows with their lines.
    EXPECT_TRUE(QFile::exists(path));
    const QString log = ErrLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("\t[testpc] Line 5:locked\r\nLOCK,P4,D\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\t[testpc] Line 6:bad part\r\nFAIL,P5,E\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("boom"))) << log.toStdString();
    // The summary names the file of the failed rows, written beside the error log.
    ASSERT_FALSE(Window->LastRestFile().isEmpty());
    EXPECT_EQ(Window->labProgress->Caption(),
              QStringLiteral("6 / 6 (100%) ") +
                  gloOrvelLib_GetMessage(QStringLiteral("MES_RESTFILE"), Window->LastRestFile()));
    EXPECT_EQ(Window->ProgressBar->text(), QStringLiteral("100%"));
    Render(Window.get(), QStringLiteral("import_run_results"));
}

TEST_F(ImportRunTest, TheLongMessageIsWholeInItsToolTip)
{
    const QString longText = QStringLiteral("a long message ") + QString(200, u'x') + QStringLiteral(" end");
    Env.WriteFile(QStringLiteral("in/parts.csv"), "FAIL,P1\r\nNEW,P2\r\n");
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    Window->meiImportClick();
    Window->WaitForRun();
    Window->ImpManager()->Results().Set(1, QStringLiteral("NG:") + longText);
    const int msgCol = Window->MessageCol();
    EXPECT_EQ(Window->stgImport->model()->index(0, msgCol).data(Qt::ToolTipRole).toString(), longText);
    EXPECT_EQ(Window->CellStyle(msgCol, 1).Text, longText);
    ShowActive(Window.get());
    Window->stgImport->viewport()->update();
    Render(Window.get(), QStringLiteral("import_run_long_message"));

    // The pointer resting on the cell shows the tool tip.
    QTableView* view = Window->stgImport;
    const QPoint at = view->visualRect(view->model()->index(0, msgCol)).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), longText);
    Render(tip, QStringLiteral("import_run_long_message_tip"));
    QToolTip::hideText();
}

TEST_F(ImportRunTest, TheBarAndTheLabelShowOneFigure)
{
    struct Case
    {
        int Done, Total, Percent;
    };
    // 1 of 6 is 16.7%: Qt's own bar text would say 16%.
    const Case cases[] = {{0, 6, 0}, {1, 6, 17}, {5, 6, 83}, {6, 6, 100}, {1, 3, 33}, {2, 3, 67}, {0, 0, 0}, {1, 200, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Done << " of " << c.Total);
        EXPECT_EQ(ImportProgressPercent(c.Done, c.Total), c.Percent);
    }
    Env.WriteFile(QStringLiteral("in/parts.csv"), "NEW,P1\r\nNEW,P2\r\nNEW,P3\r\nNEW,P4\r\nNEW,P5\r\nNEW,P6\r\n");
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    QProgressBar* bar = Window->ProgressBar;
    ASSERT_EQ(bar->maximum(), 6);
    for (int n = 0; n <= 6; ++n) {
        bar->setValue(n);
        EXPECT_EQ(bar->text(), QString::number(ImportProgressPercent(n, 6)) + u'%');
    }
    bar->setValue(1);
    bar->show();
    Window->labProgress->SetCaption(QStringLiteral("1 / 6 (17%)"));
    ShowActive(Window.get());
    Render(Window.get(), QStringLiteral("import_progress_1_of_6"));
    EXPECT_EQ(bar->text(), QStringLiteral("17%"));
}

TEST_F(ImportRunTest, TheRunShowsProgressKeepsCommandsOffAndDeletesACleanFile)
{
    const QString path = Env.WriteFile(QStringLiteral("in/parts.csv"), "NEW,P1\r\nWAIT,P2\r\nNEW,P3\r\n");
    Window->ImpManager()->FileOpeKbn = fokDelete;
    // An older error log keeps its lines.
    Window->ImpManager()->PrepareErrLogFile(QStringLiteral("log"), plat::Date());
    Env.WriteFile(QStringLiteral("errlogs/") + QFileInfo(Window->ImpManager()->ErrLogFilename()).fileName(),
                  "old line\r\n");
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    Window->Release = false;
    Window->meiImportClick();
    while (!Window->Waiting)
        QThread::msleep(1);
    EXPECT_TRUE(Window->Running());
    EXPECT_TRUE(Window->Timer->isActive());
    for (QAction* a : RunCommands())
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(Window->tobOpen->isEnabled());
    EXPECT_FALSE(Window->tobImport->isEnabled());
    // A command that still reaches the window changes nothing.
    TCsvFile* running = Window->CsvFile();
    Window->meiOpenClick();
    Window->meiImportClick();
    EXPECT_EQ(Window->CsvFile(), running);
    Window->TimerTimer();
    EXPECT_EQ(Window->labProgress->Caption(), QStringLiteral("1 / 3 (33%)"));

    Window->Release = true;
    Window->WaitForRun();
    EXPECT_FALSE(Window->Running());
    EXPECT_FALSE(Window->Timer->isActive());
    EXPECT_EQ(Window->labProgress->Caption(), QStringLiteral("3 / 3 (100%)"));
    EXPECT_EQ(Result(2), QStringLiteral("OK:I"));
    EXPECT_EQ(Window->CsvFile(), nullptr);
    EXPECT_TRUE(Window->meiOpen->isEnabled());
    EXPECT_TRUE(Window->meiSetUp->isEnabled());
    EXPECT_FALSE(Window->meiImport->isEnabled());
    EXPECT_FALSE(Window->tobImport->isEnabled());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(Window->LastAfterImport().Outcome, TAfterImportOutcome::Deleted);
    EXPECT_FALSE(Window->ImpManager()->Lock);
    // Nothing failed: the old error log is as it was.
    EXPECT_EQ(ErrLogText(), QStringLiteral("old line\r\n"));
}

TEST_F(ImportRunTest, AnEscapingErrorStillFinishesAndKeepsTheFile)
{
    const QString path = OpenAndRun("NEW,P1\r\nESC,P2\r\nNEW,P3\r\n", 0);
    EXPECT_FALSE(Window->Running());
    EXPECT_EQ(Result(1), QStringLiteral("OK:I"));
    EXPECT_EQ(Result(2), QStringLiteral("<none>"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Window->LastAfterImport().Outcome, TAfterImportOutcome::Kept);
    EXPECT_TRUE(ErrLogText().contains(QStringLiteral("escaped")));
    EXPECT_TRUE(Window->meiOpen->isEnabled());
    EXPECT_TRUE(Window->tobOpen->isEnabled());
    EXPECT_FALSE(Window->ImpManager()->Lock);
    // The window is usable again. The unchanged file, whose rows not stored
    // are in the rest file, is not opened again as a whole; changed, it is.
    Window->meiOpenClick();
    EXPECT_EQ(Window->CsvFile(), nullptr);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("NEW,P4\r\n");
    }
    Window->meiOpenClick();
    EXPECT_NE(Window->CsvFile(), nullptr);
}

TEST_F(ImportRunTest, ABlankLineEndsTheImport)
{
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        bool Kept;
    };
    const TCase cases[] = {
        {"blank line at the end", "NEW,P1\r\nNEW,P2\r\n\r\n", false},
        // Rows of their own: the first case's rows were stored, and a row
        // stored before is passed over.
        {"data after a blank line", "NEW,P4\r\n  \r\nNEW,P5\r\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = OpenAndRun(c.Bytes, 0);
        EXPECT_EQ(Result(1), QStringLiteral("OK:I"));
        EXPECT_EQ(Result(3), QStringLiteral("<none>"));
        EXPECT_EQ(QFile::exists(path), c.Kept);
        if (c.Kept) {
            EXPECT_TRUE(ErrLogText().contains(QStringLiteral("Line 2:"))) << ErrLogText().toStdString();
        }
    }
}

TEST_F(ImportRunTest, TheBaseCheckNamesTheFirstMissingRequiredColumn)
{
    // Order is required; a line that ends before it fails, one whose missing
    // columns are optional passes.
    Window->ImpManager()->SelColInfoSetting({QStringLiteral("BUNM"), QStringLiteral("SEIZONO")});
    OpenAndRun("BASE\r\n", 0);
    EXPECT_EQ(Result(1), QStringLiteral("NG:") + gloOrvelLib_GetMessage(QStringLiteral("MES_NULLERROR"),
                                                                        QStringLiteral("Order")));
}

TEST_F(ImportRunTest, AControlCharacterInATextFieldFailsTheRowNamingTheColumn)
{
    Window->ImpManager()->SelColInfoSetting({QStringLiteral("SEIZONO"), QStringLiteral("BUNM")});
    const QString refused =
        QStringLiteral("NG:") + gloOrvelLib_GetMessage(QStringLiteral("MES_CONTROLCHAR"), QStringLiteral("'Part name'"));
    // DEL, C1 controls and the line and paragraph separators, which the
    // server refuses in a stored text, are refused here as well (a UTF-8
    // file, so that each of them can stand in it), at the end of a field too.
    plat::TCodePageScope utf8(QStringLiteral("UTF-8"));
    static const char rows[] = "BASE,Sh\0aft\r\nBASE,Sh\taft\r\nBASE,Sh\x01" "aft\r\nBASE,Sh\x1F" "aft\r\n"
                               "BASE,Shaft\x7F\r\nBASE,Sh\x7F" "aft\r\nBASE,Sh\xC2\x85" "aft\r\n"
                               "BASE,Sh\xE2\x80\xA8" "aft\r\nBASE,Sh\xE2\x80\xA9" "aft\r\n"
                               "BASE,Sh\xC2\xA0" "aft\r\n";
    OpenAndRun(QByteArray(rows, sizeof rows - 1), 0);
    const char* expected[] = {"NG", "OK", "NG", "NG", "NG", "NG", "NG", "NG", "NG", "OK"};
    for (int row = 1; row <= 10; ++row)
        EXPECT_EQ(Result(row), expected[row - 1] == std::string("NG") ? refused : QStringLiteral("OK:")) << row;
}

// The rows imported are those read at Open: lines written to the file later
// are not, and a file that changed is kept with the change named.
TEST_F(ImportRunTest, TheRunTakesTheRowsReadAtOpenAndKeepsAChangedFile)
{
    Window->ImpManager()->FileOpeKbn = fokDelete;
    const QString growth = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_FILECHANGEDSIZE"),
                                                      {QStringLiteral("25"), QStringLiteral("49")});
    for (const bool duringTheRun : {false, true}) {
        SCOPED_TRACE(duringTheRun ? "appended during the run" : "appended before the run");
        // Rows of each round's own: a row stored before is passed over.
        const QByteArray rows = duringTheRun ? "NEW,Q1\r\nWAIT,Q2\r\nNEW,Q3\r\n" : "NEW,P1\r\nWAIT,P2\r\nNEW,P3\r\n";
        const QByteArray more = "NEW,P4\r\nNEW,P5\r\nNEW,P6\r\n";
        Window->ImpManager()->Results().Clear();
        const QString path = Env.WriteFile(QStringLiteral("in/parts.csv"), rows);
        Window->meiOpenClick();
        ASSERT_NE(Window->CsvFile(), nullptr);
        const auto append = [&] {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(more);
        };
        if (!duringTheRun)
            append();
        Window->Release = !duringTheRun;
        Window->meiImportClick();
        if (duringTheRun) {
            while (!Window->Waiting)
                QThread::msleep(1);
            append();
            Window->Release = true;
        }
        Window->WaitForRun();
        Window->Waiting = false;
        EXPECT_EQ(Result(3), QStringLiteral("OK:I"));
        EXPECT_EQ(Result(4), QStringLiteral("<none>"));
        EXPECT_EQ(Window->labProgress->Caption(), QStringLiteral("3 / 3 (100%) ") + growth);
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(Window->LastAfterImport().Outcome, TAfterImportOutcome::Kept);
        EXPECT_TRUE(ErrLogText().contains(growth)) << ErrLogText().toStdString();
    }

    // Written again with the same size: the time tells.
    const QString path = Env.WriteFile(QStringLiteral("in/parts.csv"), "NEW,P1\r\n");
    Window->meiOpenClick();
    Env.WriteFile(QStringLiteral("in/parts.csv"), "NEW,P9\r\n");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    Window->meiImportClick();
    Window->WaitForRun();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(ErrLogText().contains(gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDTIME"))));

    // Unchanged, the clean file goes as before.
    Window->meiOpenClick();
    Window->meiImportClick();
    Window->WaitForRun();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(Window->LastAfterImport().Outcome, TAfterImportOutcome::Deleted);
}

// A file without data rows: the grid's one empty row and its count stay, its
// message says why, and the file is neither deleted nor moved.
TEST_F(ImportRunTest, AFileWithoutDataRowsSaysSoAndStays)
{
    const QString noData = gloOrvelLib_GetCaption(QStringLiteral("MES_NODATAROWS"));
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        int TitleRows;
    } cases[] = {
        {"empty", "", 0},
        {"empty with a title expected", "", 1},
        {"title only", "Order,Part\r\n", 1},
        {"title and blank lines", "Order,Part\r\n\r\n  \r\n", 1},
        {"blank lines only", "\r\n\r\n", 0},
    };
    for (const TCase& c : cases) {
        for (const TFIleOperationKbn after : {fokDelete, fokMove}) {
            SCOPED_TRACE(std::string(c.Name) + (after == fokDelete ? " (delete)" : " (move)"));
            Window->ImpManager()->FileOpeKbn = after;
            Window->ImpManager()->Results().Clear();
            const QString path = OpenAndRun(c.Bytes, c.TitleRows);
            EXPECT_EQ(Window->Preview()->RowCount(), 2);
            EXPECT_EQ(Result(1), QStringLiteral("NG:") + noData);
            EXPECT_EQ(Window->GetCellText(Window->JudgeCol(), 1), QStringLiteral("NG"));
            EXPECT_EQ(Window->GetCellText(Window->MessageCol(), 1), noData);
            EXPECT_EQ(Window->labProgress->Caption(), QStringLiteral("0 / 1 (0%)"));
            EXPECT_TRUE(QFile::exists(path));
            EXPECT_EQ(Window->LastAfterImport().Outcome, TAfterImportOutcome::Kept);
            EXPECT_TRUE(ErrLogText().contains(noData)) << ErrLogText().toStdString();
        }
    }
    Render(Window.get(), QStringLiteral("import_run_no_data_rows"));
}

// A window started as with "/AUTO": its row check is the base one; it counts
// the interval steps.
class TAutoWindow : public TTestImportWindow
{
public:
    explicit TAutoWindow(bool AutoParam) : TTestImportWindow(TDeferCreate{}), FAutoParam(AutoParam) { FormCreate(); }
    ~TAutoWindow() override { WaitForRun(); }
    void SetKankakuExecuteFlg(bool Value) { FKankakuExecuteFlg = Value; }
    int IntervalSteps = 0;

protected:
    bool IsAutoParam() override { return FAutoParam; }
    void OnIntervalTimer() override { ++IntervalSteps; }

private:
    bool FAutoParam = false;
};

class AutoRunTest : public ImportWidgetTest
{
protected:
    void SetUp() override
    {
        // As ImportRunTest's: a run that never ends fails the test.
        Deadline = std::make_unique<TScopeDeadline>(120000, "the test (a run that never ends?)");
        Keys = new plat::SettableKeyboardState;
        PreviousKeys = plat::SetKeyboardState(std::unique_ptr<plat::IKeyboardState>(Keys));
    }
    void TearDown() override
    {
        plat::SetKeyboardState(std::move(PreviousKeys));
        ImportWidgetTest::TearDown();
        Deadline.reset();
    }
    void Configure(TAutoWindow& w)
    {
        TImportManager& m = *w.ImpManager();
        m.CsvFileFolderPath = Env.Sub(QStringLiteral("in"));
        m.CsvFileNM = QStringLiteral("parts.csv");
        m.FileOpeKbn = fokDelete;
        m.LogFolderPath = Env.Sub(QStringLiteral("logs"));
        QDir().mkpath(m.LogFolderPath);
    }

    plat::SettableKeyboardState* Keys = nullptr;
    std::unique_ptr<plat::IKeyboardState> PreviousKeys;
    std::unique_ptr<TScopeDeadline> Deadline;
};

TEST_F(AutoRunTest, TheAutomaticRunOpensAndImportsWithoutTheUser)
{
    const QString path = Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ1,P1,Bolt\r\nSZ2,P2,Nut\r\n");
    QString logName;
    {
        TAutoWindow w(true);
        Configure(w);
        logName = w.ImpManager()->LogFileName();
        EXPECT_TRUE(w.AutoExecuteFlg());

        // Escape held down while the window comes up starts nothing.
        Keys->SetEscape(true);
        w.FormActivate();
        EXPECT_EQ(w.CsvFile(), nullptr);
        EXPECT_FALSE(w.Running());
        Keys->SetEscape(false);

        // The activation of the shown window runs the import to its end.
        ShowActive(&w);
        w.WaitForRun();
        QString r;
        EXPECT_TRUE(w.ImpManager()->Results().TryGetValue(1, r));
        EXPECT_EQ(r.left(2), QStringLiteral("OK"));
        EXPECT_TRUE(w.ImpManager()->Results().TryGetValue(2, r));
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(w.ImpManager()->Lock);
        // Without MultiImport the window closes after the run, asking nothing.
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(MessageTexts().empty());

        // Activations during a run start no second one.
        Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ3,P3,Pin\r\n");
        w.AutoExecute();
        ASSERT_TRUE(w.Running());
        w.FormActivate();
        w.AutoExecute();
        w.WaitForRun();
        EXPECT_FALSE(QFile::exists(path));
    }
    const QByteArray log = TImportTestEnv::ReadFile(logName);
    EXPECT_EQ(log.count("\t[testpc] Import:parts.csv"), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("Program started:automatic")) << log.toStdString();
    EXPECT_TRUE(log.contains("Program ended:automatic")) << log.toStdString();
    EXPECT_FALSE(log.contains(":manual")) << log.toStdString();
}

// The record of the run cannot be begun: an automatic run imports nothing,
// asks nothing, logs why (the folder and the reason), keeps the file and
// closes.
TEST_F(AutoRunTest, AnAutomaticRunWhoseRecordCannotBeBegunLogsItAndKeepsTheFile)
{
    const QString path = Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ1,P1,Bolt\r\n");
    TImportRunRecord::SetEntryHookForTests([](const QByteArray& Entry) { return Entry.startsWith("qtx-run") ? EROFS : 0; });
    QString logName;
    {
        TAutoWindow w(true);
        Configure(w);
        logName = w.ImpManager()->LogFileName();
        ShowActive(&w);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 20000));
        EXPECT_FALSE(w.Running());
        EXPECT_TRUE(MessageTexts().empty());
    }
    TImportRunRecord::SetEntryHookForTests({});
    EXPECT_TRUE(QFile::exists(path));
    const QString log = QString::fromLocal8Bit(TImportTestEnv::ReadFile(logName));
    const QString said = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNRECORDNOTBEGUN"), {QStringLiteral("<0>"), QStringLiteral("<1>")});
    EXPECT_TRUE(log.contains(said.left(said.indexOf(QStringLiteral("<0>"))))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromLocal8Bit(std::strerror(EROFS)))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("\t[testpc] Import:parts.csv"))) << log.toStdString();
}

TEST_F(AutoRunTest, AnAutomaticRunOverAFolderTakesEachFileOnceThenCloses)
{
    // b.csv has a row without its order: it is kept, and must not be taken
    // again by the same run.
    const QString a = Env.WriteFile(QStringLiteral("in/a.csv"), "SZ1,P1,Bolt\r\n");
    const QString b = Env.WriteFile(QStringLiteral("in/b.csv"), ",P2,Nut\r\n");
    const QString c = Env.WriteFile(QStringLiteral("in/c.csv"), "SZ3,P3,Pin\r\n");
    QString logName;
    {
        TAutoWindow w(true);
        Configure(w);
        w.ImpManager()->MultiImport = true;
        w.ImpManager()->SortType = fsortFileName;
        logName = w.ImpManager()->LogFileName();
        ShowActive(&w);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible() && !w.Running(); }, 20000));
        EXPECT_TRUE(MessageTexts().empty());
    }
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_FALSE(QFile::exists(c));
    const QByteArray log = TImportTestEnv::ReadFile(logName);
    EXPECT_EQ(log.count("\t[testpc] Import:a.csv"), 1) << log.toStdString();
    EXPECT_EQ(log.count("\t[testpc] Import:b.csv"), 1) << log.toStdString();
    EXPECT_EQ(log.count("\t[testpc] Import:c.csv"), 1) << log.toStdString();
    // The run's end is the folder's end, logged as such and not as a missing file.
    EXPECT_EQ(log.count("holds no more .csv files to import."), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("was not found")) << log.toStdString();
}

// The error log's folder is the import folder: the rest file a run writes
// there (and a check file an earlier run left) is not the next file to
// import; an automatic run would otherwise take each new rest file in turn.
// A file of that name in an import folder of its own is the user's to import.
TEST_F(AutoRunTest, AFolderRunDoesNotTakeTheRestFilesItWritesThere)
{
    for (const bool logsInImportFolder : {true, false}) {
        SCOPED_TRACE(logsInImportFolder ? "error log in the import folder" : "error log elsewhere");
        const QString in = Env.Sub(logsInImportFolder ? QStringLiteral("in1") : QStringLiteral("in2"));
        QDir().mkpath(in);
        const QString a = Env.WriteFile(QFileInfo(in).fileName() + QStringLiteral("/a.csv"), "SZ1,P1,Bolt\r\n");
        const QString b = Env.WriteFile(QFileInfo(in).fileName() + QStringLiteral("/b.csv"), ",P2,Nut\r\n");
        const QString check =
            Env.WriteFile(QFileInfo(in).fileName() + QStringLiteral("/b-check-20240101-000000.csv"), "SZ4,P4,Pin\r\n");
        QString logName;
        QString rest;
        {
            TAutoWindow w(true);
            Configure(w);
            TImportManager& m = *w.ImpManager();
            m.CsvFileFolderPath = in;
            m.ErrLogFolderPath = logsInImportFolder ? in : Env.Sub(QStringLiteral("errlogs"));
            m.LogFolderPath = in + QStringLiteral("-logs");
            QDir().mkpath(m.ErrLogFolderPath);
            QDir().mkpath(m.LogFolderPath);
            m.PrepareLogFile(QStringLiteral("log"), plat::Date());
            m.PrepareErrLogFile(QStringLiteral("log"), plat::Date());
            m.MultiImport = true;
            m.SortType = fsortFileName;
            logName = m.LogFileName();
            ShowActive(&w);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible() && !w.Running(); }, 20000));
            rest = w.LastRestFile();
        }
        EXPECT_FALSE(QFile::exists(a));
        EXPECT_TRUE(QFile::exists(b));
        ASSERT_FALSE(rest.isEmpty());
        EXPECT_TRUE(QFile::exists(rest));
        const QByteArray log = TImportTestEnv::ReadFile(logName);
        EXPECT_EQ(log.count("\t[testpc] Import:a.csv"), 1) << log.toStdString();
        EXPECT_EQ(log.count("\t[testpc] Import:b.csv"), 1) << log.toStdString();
        EXPECT_EQ(log.count("\t[testpc] Import:b-check-20240101-000000.csv"), logsInImportFolder ? 0 : 1) << log.toStdString();
        EXPECT_EQ(QFile::exists(check), logsInImportFolder);
        EXPECT_EQ(log.count("\t[testpc] Import:b-rest-"), 0) << log.toStdString();
    }
}

TEST_F(AutoRunTest, TheIntervalRunFiresOnlyWithItsFlag)
{
    TAutoWindow w(false);
    EXPECT_FALSE(w.AutoExecuteFlg());
    // Without the flag an activation neither imports nor starts the timer.
    w.FormActivate();
    EXPECT_FALSE(w.KankakuTimer->isActive());
    EXPECT_EQ(w.CsvFile(), nullptr);

    w.SetKankakuExecuteFlg(true);
    Keys->SetEscape(true);
    w.FormActivate();
    EXPECT_FALSE(w.KankakuTimer->isActive());
    Keys->SetEscape(false);
    w.KankakuTimer->setInterval(5);
    w.FormActivate();
    ASSERT_TRUE(w.KankakuTimer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.IntervalSteps >= 2; }, 2000));

    // With the flag off the next tick stops the timer (its step still runs).
    w.SetKankakuExecuteFlg(false);
    const int before = w.IntervalSteps;
    w.KankakuTimerTimer();
    EXPECT_FALSE(w.KankakuTimer->isActive());
    EXPECT_EQ(w.IntervalSteps, before + 1);
    QTest::qWait(30);
    EXPECT_EQ(w.IntervalSteps, before + 1);
}

} // namespace

// The summary after a run whose rest and check files lie deep in the folder
// tree, in a window 1250 pixels wide: it wraps beside the progress bar (no
// part of it under the bar, nothing past the right edge) and shows whole;
// a summary longer than the area's lines can be scrolled.
TEST_F(ImportRunTest, TheWholeSummaryShowsBesideTheProgressBar)
{
    QString deep = Env.Sub(QStringLiteral("errlogs"));
    for (const char* part : {"/production-planning-department", "/parts-information-imports", "/error-logs-of-the-night-runs",
                             "/2026-december", "/line-4-assembly-and-welding"})
        deep += QLatin1String(part);
    QDir().mkpath(deep);
    Window->ImpManager()->ErrLogFolderPath = deep;
    Window->ImpManager()->PrepareErrLogFile(QStringLiteral("log"), plat::Date());
    Window->resize(1250, 600);
    Window->show();
    QByteArray file = "NEW,P1,A\r\nFAIL,P2,B\r\nUNKNOWN,P3,C\r\n";
    for (int i = 4; i <= 40; ++i)
        file += "NEW,P" + QByteArray::number(i) + ",D\r\n";
    OpenAndRun(file, 0);
    ASSERT_FALSE(Window->LastRestFile().isEmpty());
    ASSERT_FALSE(Window->LastCheckFile().isEmpty());
    QApplication::processEvents();
    THVLabel* label = Window->labProgress;
    const auto* area = Window->panProgress->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(Window->ProgressBar->isVisible());
    const QString summary = label->Caption();
    EXPECT_TRUE(Window->LastRestFile().startsWith(deep)) << Window->LastRestFile().toStdString();
    EXPECT_TRUE(summary.contains(Window->LastRestFile()) && summary.contains(Window->LastCheckFile()))
        << summary.toStdString();
    Render(Window.get(), QStringLiteral("import_summary_long_paths_1250"));
    // Beside the bar, within the window, and every line of it shown.
    const QRect bar(Window->ProgressBar->mapTo(Window.get(), QPoint(0, 0)), Window->ProgressBar->size());
    const QRect shown(area->viewport()->mapTo(Window.get(), QPoint(0, 0)), area->viewport()->size());
    EXPECT_FALSE(shown.intersects(bar)) << "the bar covers the summary";
    EXPECT_LE(shown.right(), Window->width() - 1);
    EXPECT_LE(label->width(), area->viewport()->width());
    EXPECT_LE(label->heightForWidth(label->width()), area->viewport()->height()) << "a part of the summary is hidden";
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());

    // Much longer: it scrolls to its end.
    label->SetCaption(summary + u' ' + summary + u' ' + summary);
    QApplication::processEvents();
    Render(Window.get(), QStringLiteral("import_summary_scrolled_1250"));
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_GE(area->verticalScrollBar()->maximum() + area->viewport()->height(), label->heightForWidth(label->width()));
    const QRect tall(area->viewport()->mapTo(Window.get(), QPoint(0, 0)), area->viewport()->size());
    EXPECT_FALSE(tall.intersects(bar));
    EXPECT_GT(Window->stgImport->height(), 200) << "the summary took the grid's place";
}

// A run that leaves both files names the check file first, in its summary,
// its error log and the box that refuses its kept file at the next Open, and
// says that the rest file goes in after it: Open refuses the rest file until
// the check file is imported, so the other order is the one a planner tries
// first and is sent back from.
TEST_F(ImportRunTest, ARunWithBothFilesNamesTheCheckFileFirst)
{
    OpenAndRun("NEW,P1,A\r\nFAIL,P2,B\r\nUNKNOWN,P3,C\r\n", 0);
    const QString rest = Window->LastRestFile(), check = Window->LastCheckFile();
    ASSERT_FALSE(rest.isEmpty());
    ASSERT_FALSE(check.isEmpty());
    const QString restAfter = gloOrvelLib_GetMessage(QStringLiteral("MES_RESTFILEAFTERCHECK"), rest);
    ASSERT_TRUE(restAfter.contains(QStringLiteral("after the check file"))) << restAfter.toStdString();
    std::vector<std::pair<const char*, QString>> texts = {{"the summary", Window->labProgress->Caption()},
                                                          {"the error log", ErrLogText()}};
    Window->meiOpenClick();
    EXPECT_EQ(Window->CsvFile(), nullptr);
    const std::vector<QString> boxes = MessageTexts();
    ASSERT_EQ(boxes.size(), 1u);
    texts.emplace_back("the kept file's refusal", boxes[0]);
    for (const auto& [where, text] : texts) {
        EXPECT_TRUE(text.contains(restAfter)) << where << ": " << text.toStdString();
        EXPECT_LT(text.indexOf(check), text.indexOf(rest)) << where << ": " << text.toStdString();
    }
}

// The same for a run that did not end: the box that settles it and the
// refusal of its kept file name the check file first.
TEST_F(ImportRunTest, ARunThatDidNotEndNamesItsCheckFileFirst)
{
    const QString path = Env.WriteFile(QStringLiteral("in/parts.csv"), "NEW,P1\r\nNEW,P2\r\nNEW,P3\r\n");
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    const plat::TFileIdentity identity = Window->CsvFile()->ReadIdentity();
    {
        // Line 1 stored, line 2's save without an answer, line 3 not
        // reached; closed without its end, as a kill leaves it.
        const TImportManager& m = *Window->ImpManager();
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(m.ErrLogFilename().isEmpty() ? m.ErrLogFolderPath : QFileInfo(m.ErrLogFilename()).absolutePath(), path, identity, QStringLiteral("20261214-223000"), 0,
                                 {1, 2, 3}));
        record.Stored({1});
        record.OrderLocked(QStringLiteral("NEW"));
        record.SaveSent(QStringLiteral("NEW"), {2});
    }
    const std::vector<QString> boxes = OpenRefused();
    ASSERT_EQ(boxes.size(), 2u);
    const QString joined = boxes[0] + u'\n' + boxes[1];
    const QRegularExpression named(QStringLiteral("/\\S*parts-(rest|check)-20261214-223000\\.csv"));
    for (const QString& box : boxes) {
        QStringList order;
        for (auto it = named.globalMatch(box); it.hasNext();)
            order << it.next().captured(1);
        EXPECT_EQ(order, QStringList({QStringLiteral("check"), QStringLiteral("rest")})) << joined.toStdString();
    }
    EXPECT_TRUE(boxes[1].startsWith(gloOrvelLib_GetMessage(QStringLiteral("MES_RUNNOTENDEDBOTH"), path))) << joined.toStdString();
}

namespace {

// The start of a message, before its first blank to fill.
QString MessageStart(const char* Key)
{
    const QString text =
        gloOrvelLib_GetMessageArgs(QString::fromLatin1(Key), {QStringLiteral("<0>"), QStringLiteral("<1>"), QStringLiteral("<2>")});
    return text.left(text.indexOf(QStringLiteral("<")));
}

// The text after the first blank filled (the rest and check files' names
// come first).
QString MessageAfterName(const char* Key)
{
    const QString text = gloOrvelLib_GetMessageArgs(QString::fromLatin1(Key), {QStringLiteral("<0>"), QStringLiteral("<1>")});
    const QString afterName = text.mid(text.indexOf(QStringLiteral("<0>")) + 3);
    return afterName.left(afterName.indexOf(QStringLiteral("<1>")));
}

} // namespace

// A rest file whose import could not begin its record (the error log's
// folder full) is not noted as imported: the box's advice holds, and once
// there is room the rest file goes in, then only once.
TEST_F(ImportRunTest, ARestFileWhoseRecordCannotBeBegunIsImportedOnceThereIsRoom)
{
    const QString name = QStringLiteral("parts-rest-20270104-090000.csv");
    const QByteArray rows = "NEW,P1\r\nNEW,P2\r\n";
    TImportManager& m = *Window->ImpManager();
    m.CsvFileNM = name;
    m.FileOpeKbn = fokDelete;
    Env.WriteFile(QStringLiteral("in/") + name, rows);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        TImportRunRecord::SetEntryHookForTests([](const QByteArray& Entry) { return Entry.startsWith("qtx-run") ? ENOSPC : 0; });
        Window->meiOpenClick();
        ASSERT_NE(Window->CsvFile(), nullptr) << QStringList(MessageTexts().begin(), MessageTexts().end()).join(u'\n').toStdString();
        Window->meiImportClick();
        Window->WaitForRun();
        TImportRunRecord::SetEntryHookForTests({});
        const std::vector<QString> boxes = MessageTexts();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].startsWith(MessageStart("MES_RUNRECORDNOTBEGUN"))) << boxes[0].toStdString();
        EXPECT_EQ(Result(1), QStringLiteral("<none>"));
        Env.Dialogs().Clear();
    }
    // Room again.
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr) << QStringList(MessageTexts().begin(), MessageTexts().end()).join(u'\n').toStdString();
    Window->meiImportClick();
    Window->WaitForRun();
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_TRUE(Result(1).startsWith(QStringLiteral("OK"))) << Result(1).toStdString();
    EXPECT_TRUE(Result(2).startsWith(QStringLiteral("OK"))) << Result(2).toStdString();
    EXPECT_FALSE(QFile::exists(Folder + u'/' + name));
    // The same file again: refused as imported.
    Env.WriteFile(QStringLiteral("in/") + name, rows);
    Window->meiOpenClick();
    EXPECT_EQ(Window->CsvFile(), nullptr);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_TRUE(MessageTexts()[0].startsWith(name + MessageAfterName("MES_RESTIMPORTED"))) << MessageTexts()[0].toStdString();
}

// The note of imported rest files cannot be used (a link or a folder at its
// name, damaged, oversized): Open of a rest file is refused with a box that
// names the note, why, and what to do; once mended, the file opens.
TEST_F(ImportRunTest, ANoteOfImportedFilesThatCannotBeUsedIsNamedWithWhatToDo)
{
    const QString name = QStringLiteral("parts-rest-20270104-090000.csv");
    Window->ImpManager()->CsvFileNM = name;
    Env.WriteFile(QStringLiteral("in/") + name, "NEW,P1\r\n");
    Window->ImpManager()->PrepareErrLogFile(QStringLiteral("log"), plat::Date());
    const QString note = QFileInfo(Window->ImpManager()->ErrLogFilename()).absolutePath() + QStringLiteral("/.qtximported");
    const auto write = [&](const QByteArray& Bytes) {
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    };
    struct TCase
    {
        const char* Name;
        std::function<void()> Make;
        const char* Why;
    };
    const std::vector<TCase> cases = {
        {"a link", [&] { QFile::link(Folder + u'/' + name, note); }, "not a regular file"},
        {"a folder", [&] { QDir().mkpath(note); }, "not a regular file"},
        {"damaged", [&] { write("other.csv\t" + QByteArray(64, 'a') + "\t2027%2F01%2F04\nnot a note\n"); },
         "line 2 cannot be read"},
        {"oversized", [&] { write(QByteArray()); QFile(note).resize((qint64(16) << 20) + 1); }, "larger than"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Make();
        const std::vector<QString> boxes = OpenRefused();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].startsWith(name + MessageAfterName("MES_RESTNOTEFAILED") + note + QStringLiteral(": ")))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QString::fromLatin1(c.Why))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("then import again."))) << boxes[0].toStdString();
        // Mended: the file opens.
        QDir(note).removeRecursively();
        QFile::remove(note);
        Env.Dialogs().Clear();
        Window->meiOpenClick();
        EXPECT_NE(Window->CsvFile(), nullptr);
        EXPECT_TRUE(MessageTexts().empty());
    }
}

// A write to the run's record fails mid-run: the run stops before its next
// row (no later row is taken), says where, and the rest file holds the rows
// not reached.
TEST_F(ImportRunTest, ARecordWriteThatFailsStopsTheRunAtTheNextRow)
{
    TImportRunRecord::SetEntryHookForTests([](const QByteArray& Entry) { return Entry == "stored\t2" ? ENOSPC : 0; });
    OpenAndRun("NEW,P1\r\nNEW,P2\r\nNEW,P3\r\nNEW,P4\r\n", 0);
    TImportRunRecord::SetEntryHookForTests({});
    EXPECT_TRUE(Result(1).startsWith(QStringLiteral("OK")));
    EXPECT_TRUE(Result(2).startsWith(QStringLiteral("OK")));
    EXPECT_EQ(Result(3), QStringLiteral("<none>"));
    EXPECT_EQ(Result(4), QStringLiteral("<none>"));
    EXPECT_TRUE(ErrLogText().contains(gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPPED")))) << ErrLogText().toStdString();
    ASSERT_FALSE(Window->LastRestFile().isEmpty());
    EXPECT_EQ(TImportTestEnv::ReadFile(Window->LastRestFile()), QByteArray("NEW,P3\r\nNEW,P4\r\n"));
    const std::vector<QString> boxes = MessageTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(MessageStart("MES_RUNRECORDFAILED"))) << boxes[0].toStdString();
}

// A rest file is opened only under the settings of the import that wrote
// it: under others Open names each one that differs (the value the file
// needs and the window's now); under its own it goes in. The settings are
// kept beside the rest file, so the rest file copied into the import folder
// finds them.
TEST_F(ImportRunTest, ARestFileOpensOnlyUnderTheSettingsOfTheImportThatWroteIt)
{
    TImportManager& m = *Window->ImpManager();
    const QString rest = RestOfALockedRow();
    ASSERT_FALSE(rest.isEmpty());
    const QString name = QFileInfo(rest).fileName();
    Env.Dialogs().Clear();
    // Other settings: no title line, a column less.
    m.TitleRowCount = 0;
    m.SelColInfoSetting({QStringLiteral("SEIZONO"), QStringLiteral("BUBAN")});
    Window->meiOpenClick();
    EXPECT_EQ(Window->CsvFile(), nullptr);
    std::vector<QString> boxes = MessageTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(name + MessageAfterName("MES_RESTSETTINGS"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral(": Selected columns: Order, Part no, Part name (now: Order, Part no); "
                                                 "First line is a title: ticked (now: not ticked).")))
        << boxes[0].toStdString();
    // One setting left to differ: it alone is named.
    m.SelColInfoSetting({QStringLiteral("SEIZONO"), QStringLiteral("BUBAN"), QStringLiteral("BUNM")});
    boxes = OpenRefused();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral(": First line is a title: ticked (now: not ticked)."))) << boxes[0].toStdString();
    // Its own settings: it goes in.
    m.TitleRowCount = 1;
    Env.Dialogs().Clear();
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    Window->meiImportClick();
    Window->WaitForRun();
    EXPECT_TRUE(Result(1).startsWith(QStringLiteral("LK"))) << Result(1).toStdString();
    // The rest of the rest file keeps the settings too.
    ASSERT_FALSE(Window->LastRestFile().isEmpty());
    TRunSettings kept;
    EXPECT_TRUE(ReadRunSettings(QFileInfo(Window->LastRestFile()).absolutePath(),
                                QFileInfo(Window->LastRestFile()).fileName(), kept));
    EXPECT_EQ(kept, TRunSettings({{QStringLiteral("columns"), QStringLiteral("SEIZONO,BUBAN,BUNM")},
                                  {QStringLiteral("title"), QStringLiteral("1")},
                                  {QStringLiteral("kind"), QStringLiteral("csv")}}));
}

// A rest file whose settings note is gone keeps the settings of the run
// that wrote it, with its record kept and with the record gone too (the
// register in the error log's folder holds them): under other settings
// Open still names each that differs. Without note, record and register
// (a file named so by hand), it opens under the window's settings.
TEST_F(ImportRunTest, ARestFileWithoutItsSettingsNoteTakesThemFromItsRunsRecord)
{
    TImportManager& m = *Window->ImpManager();
    const QString rest = RestOfALockedRow();
    ASSERT_FALSE(rest.isEmpty());
    const QString name = QFileInfo(rest).fileName();
    const QString errLogs = QFileInfo(rest).absolutePath();
    ASSERT_TRUE(QFile::remove(RunSettingsNotePath(errLogs, name)));
    m.TitleRowCount = 0;
    std::vector<QString> boxes = OpenRefused();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(name + MessageAfterName("MES_RESTSETTINGS"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral(": First line is a title: ticked (now: not ticked)."))) << boxes[0].toStdString();
    // The record gone too (with its kept file): the register's settings.
    const QStringList records = QDir(errLogs).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(records.size(), 1);
    ASSERT_TRUE(QFile::remove(errLogs + u'/' + records[0]));
    boxes = OpenRefused();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(name + MessageAfterName("MES_RESTSETTINGS"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral(": First line is a title: ticked (now: not ticked)."))) << boxes[0].toStdString();
    // Without the register too: the window's settings.
    ASSERT_TRUE(QFile::remove(errLogs + QStringLiteral("/.qtxleft")));
    Env.Dialogs().Clear();
    Window->meiOpenClick();
    EXPECT_NE(Window->CsvFile(), nullptr);
    EXPECT_TRUE(MessageTexts().empty());
}

// A rest file's note edited after its run wrote it (a setting turned, the
// window set to match) is refused naming the note; once the note is deleted
// the file opens under the settings registered for it. A damaged register
// refuses rest files, naming it.
TEST_F(ImportRunTest, ARestFileWhoseNoteWasEditedIsRefusedAndTheRegisterDecides)
{
    TImportManager& m = *Window->ImpManager();
    const QString rest = RestOfALockedRow();
    ASSERT_FALSE(rest.isEmpty());
    const QString name = QFileInfo(rest).fileName();
    const QString errLogs = QFileInfo(rest).absolutePath();
    const QString note = RunSettingsNotePath(errLogs, name);
    QByteArray edited = TImportTestEnv::ReadFile(note);
    ASSERT_TRUE(edited.contains("setting\ttitle\t1\n"));
    edited.replace("setting\ttitle\t1\n", "setting\ttitle\t0\n");
    {
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(edited);
    }
    m.TitleRowCount = 0;
    std::vector<QString> boxes = OpenRefused();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTNOTEEDITED"), {name, note}));
    // The note deleted: the registered settings name the title line.
    ASSERT_TRUE(QFile::remove(note));
    boxes = OpenRefused();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral(": First line is a title: ticked (now: not ticked)."))) << boxes[0].toStdString();
    m.TitleRowCount = 1;
    Env.Dialogs().Clear();
    Window->meiOpenClick();
    EXPECT_NE(Window->CsvFile(), nullptr);
    EXPECT_TRUE(MessageTexts().empty());
    // A damaged line in the register.
    const QString registerPath = errLogs + QStringLiteral("/.qtxleft");
    {
        QFile f(registerPath);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("damaged\n");
    }
    boxes = OpenRefused();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(name + MessageAfterName("MES_RESTREGISTERBAD") + registerPath +
                                    QStringLiteral(": line ")))
        << boxes[0].toStdString();
}

// A row of a save whose answer was lost waits for that save's check file:
// passed over, naming it, even when the user answers Yes to store the rows
// stored before again.
TEST_F(ImportRunTest, ARowOfAnUndecidedSaveIsPassedOverWhenRowsStoredBeforeAreStoredAgain)
{
    const QByteArray bytes = "Order,Part,Name\r\nNEW,P1,A\r\nNEW,P2,B\r\nNEW,P3,C\r\n";
    // Beside the error log, where the window looks.
    const QString errLogs = QFileInfo(Window->ImpManager()->ErrLogFilename()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(errLogs));
    const QString check = errLogs + QStringLiteral("/parts-check-20261215-101500.csv");
    {
        QFile f(check);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Order,Part,Name\r\nNEW,P2,B\r\n");
    }
    TStoredRowsNote earlier;
    earlier.Begin(errLogs, QStringLiteral("/elsewhere/parts.csv"), QStringLiteral("20261215-101500"),
                  FieldKeysOf(bytes, {2, 3, 4}));
    QString error;
    ASSERT_TRUE(earlier.Note({2}, error)) << error.toStdString();
    ASSERT_TRUE(earlier.Note({3}, error, TRowNote::Sent)) << error.toStdString();
    Env.Dialogs().PushAnswer(plat::mr::Yes);
    OpenAndRun(bytes, 1);
    EXPECT_TRUE(Result(1).startsWith(QStringLiteral("OK"))) << Result(1).toStdString();
    EXPECT_EQ(Result(2), QStringLiteral("SP:") + gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSAVEUNDECIDED"),
                                                                         {QStringLiteral("parts.csv"), QStringLiteral("3"),
                                                                          Result(2).section(QStringLiteral(" at "), 1).left(19),
                                                                          plat::MachineIdentity().HostName(), check}))
        << Result(2).toStdString();
    EXPECT_TRUE(Result(3).startsWith(QStringLiteral("OK"))) << Result(3).toStdString();
}

// A rest file imported before is refused naming the rest file that import
// wrote, on another PC sharing the error-log folder.
TEST_F(ImportRunTest, ARestFileImportedOnAnotherPCIsRefusedNamingTheRestFileItsImportWrote)
{
    const QString rest = RestOfALockedRow();
    ASSERT_FALSE(rest.isEmpty());
    const QString name = QFileInfo(rest).fileName();
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    Window->meiImportClick();
    Window->WaitForRun();
    const QString restOfRest = Window->LastRestFile();
    ASSERT_FALSE(restOfRest.isEmpty());
    ASSERT_NE(restOfRest, rest);
    // The other PC: the rest file copied into its own import folder (this
    // PC's Open names the rest of its kept run already).
    const QString other = Env.Sub(QStringLiteral("pc2"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(rest, other + u'/' + name));
    const std::vector<QString> boxes = OpenOnAnotherPc(other);
    ASSERT_EQ(boxes.size(), 1u);
    const QString when = boxes[0].section(u'(', 1).section(u')', 0, 0);
    EXPECT_EQ(boxes[0], gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTIMPORTEDREST"), {name, when, restOfRest}));
}

// A rest file imported before is refused naming what that import left,
// whichever it left: its rest file, its check file, or both.
TEST_F(ImportRunTest, ARestFileImportedBeforeIsRefusedNamingEachFileItsImportLeft)
{
    struct TCase
    {
        const char* Name; // the rest file's, as a user may have named it
        QByteArray Rows;
        bool Rest, Check; // what its import leaves
        const char* Refusal;
    };
    const TCase cases[] = {
        {"a-rest-20270104-090000.csv", "LOCK,P1\r\nNEW,P2\r\n", true, false, "MES_RESTIMPORTEDREST"},
        {"b-rest-20270104-090000.csv", "NEW,P3\r\nUNKNOWN,P4\r\n", false, true, "MES_RESTIMPORTEDCHECK"},
        {"c-rest-20270104-090000.csv", "LOCK,P5\r\nUNKNOWN,P6\r\n", true, true, "MES_RESTIMPORTEDBOTH"},
    };
    TImportManager& m = *Window->ImpManager();
    const QString other = Env.Sub(QStringLiteral("pc2"));
    ASSERT_TRUE(QDir().mkpath(other));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        m.CsvFileFolderPath = Folder;
        m.CsvFileNM = name;
        m.TitleRowCount = 0;
        Env.WriteFile(QStringLiteral("in/") + name, c.Rows);
        Env.WriteFile(QStringLiteral("pc2/") + name, c.Rows);
        Env.Dialogs().Clear();
        Window->meiOpenClick();
        ASSERT_NE(Window->CsvFile(), nullptr);
        Window->meiImportClick();
        Window->WaitForRun();
        const QString rest = Window->LastRestFile(), check = Window->LastCheckFile();
        ASSERT_EQ(!rest.isEmpty(), c.Rest);
        ASSERT_EQ(!check.isEmpty(), c.Check);
        // Another PC sharing the error-log folder opens its own copy.
        const std::vector<QString> boxes = OpenOnAnotherPc(other);
        ASSERT_EQ(boxes.size(), 1u);
        const QString when = boxes[0].section(u'(', 1).section(u')', 0, 0);
        QStringList args = {name, when};
        for (const QString& left : {rest, check})
            if (!left.isEmpty())
                args << left;
        EXPECT_EQ(boxes[0], gloOrvelLib_GetMessageArgs(QString::fromLatin1(c.Refusal), args));
    }
}

// A row passed over as stored before (or as carried by a save not yet
// decided) is in no rest file: only the rows this run did not store are.
TEST_F(ImportRunTest, ARowPassedOverIsInNoRestFile)
{
    const QString errLogs = QFileInfo(Window->ImpManager()->ErrLogFilename()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(errLogs));
    const QByteArray bytes = "Order,Part,Name\r\nNEW,P1,A\r\nLOCK,P2,B\r\nNEW,P3,C\r\n";
    TStoredRowsNote earlier;
    earlier.Begin(errLogs, QStringLiteral("/elsewhere/parts.csv"), QStringLiteral("20261215-101500"), FieldKeysOf(bytes, {2, 3, 4}));
    QString error;
    ASSERT_TRUE(earlier.Note({2}, error)) << error.toStdString();
    ASSERT_TRUE(earlier.Note({4}, error, TRowNote::Sent)) << error.toStdString();
    Env.Dialogs().PushAnswer(plat::mr::No);
    OpenAndRun(bytes, 1);
    EXPECT_TRUE(Result(1).startsWith(QStringLiteral("SP:"))) << Result(1).toStdString();
    EXPECT_TRUE(Result(2).startsWith(QStringLiteral("LK"))) << Result(2).toStdString();
    EXPECT_TRUE(Result(3).startsWith(QStringLiteral("SP:"))) << Result(3).toStdString();
    ASSERT_FALSE(Window->LastRestFile().isEmpty());
    EXPECT_EQ(TImportTestEnv::ReadFile(Window->LastRestFile()), QByteArray("Order,Part,Name\r\nLOCK,P2,B\r\n"));
    EXPECT_TRUE(Window->LastCheckFile().isEmpty());
}

// A check file whose rows no save can decide (the file of what decides
// their saves is gone): the question about them defaults to Cancel, which
// ends the import there: no row goes on, no file is written, the check file
// stays. An automatic run asks nothing and names the rows in both logs.
TEST_F(ImportRunTest, RowsNoSaveCanDecideAreAskedWithCancelAsDefaultWhichEndsTheImportAnAutomaticRunLogsThem)
{
    OpenAndRun("NEW,P1,A\r\nUNKNOWN,P2,B\r\nUNKNOWN,P3,C\r\n", 0);
    const QString check = Window->LastCheckFile();
    ASSERT_FALSE(check.isEmpty());
    const QDir errLogs(QFileInfo(Window->ImpManager()->ErrLogFilename()).absolutePath());
    const QStringList sent = errLogs.entryList({QStringLiteral(".qtxsent-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_TRUE(QFile::remove(errLogs.filePath(sent.first())));
    const QString name = QFileInfo(check).fileName();
    ASSERT_TRUE(QFile::copy(check, Folder + u'/' + name));
    const auto checkFiles = [&] { return errLogs.entryList({QStringLiteral("*-check-*")}, QDir::Files).size(); };
    const qsizetype checkFilesBefore = checkFiles();
    // Each row named as the question and the logs name it.
    const auto named = [](const char* Line, const char* Part) {
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_CHECKROWUNDECIDABLE"),
                                          {QLatin1String(Line), QStringLiteral("UNKNOWN"), QLatin1String(Part),
                                           QStringLiteral("#")})
            .section(u'#', 0, 0);
    };

    Window->ImpManager()->CsvFileNM = name;
    Window->ImpManager()->Results().Clear();
    Env.Dialogs().Clear();
    Env.Dialogs().PushAnswer(plat::mr::Cancel);
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    Window->meiImportClick();
    Window->WaitForRun();
    const auto boxes = Env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    const auto asked = std::find_if(boxes.begin(), boxes.end(), [&](const plat::RecordingDialogs::Call& Box) {
        return Box.Box.Text.contains(named("1", "P2")) && Box.Box.Text.contains(named("2", "P3"));
    });
    ASSERT_NE(asked, boxes.end()) << (boxes.empty() ? std::string("no box") : boxes.back().Box.Text.toStdString());
    const plat::MessageBoxRequest& box = asked->Box;
    ASSERT_GE(box.DefaultButton, 0);
    ASSERT_LT(box.DefaultButton, static_cast<int>(box.Buttons.size()));
    EXPECT_EQ(box.Buttons[static_cast<std::size_t>(box.DefaultButton)].ModalResult, plat::mr::Cancel);
    EXPECT_EQ(Result(1), QStringLiteral("<none>"));
    EXPECT_EQ(Result(2), QStringLiteral("<none>"));
    EXPECT_EQ(checkFiles(), checkFilesBefore) << "a check file written after Cancel";
    EXPECT_TRUE(QFile::exists(Folder + u'/' + name));

    // The same import run as an automatic one: no question.
    Window->SetAutomatic(true);
    Env.Dialogs().Clear();
    Window->meiOpenClick();
    ASSERT_NE(Window->CsvFile(), nullptr);
    Window->meiImportClick();
    Window->WaitForRun();
    EXPECT_TRUE(MessageTexts().empty());
    const QString infoLog = QString::fromLocal8Bit(TImportTestEnv::ReadFile(Window->ImpManager()->LogFileName()));
    const QString errLog = ErrLogText();
    for (const QString& row : {named("1", "P2"), named("2", "P3")}) {
        EXPECT_TRUE(infoLog.contains(row)) << row.toStdString() << " not in the log:\n" << infoLog.toStdString();
        EXPECT_TRUE(errLog.contains(row)) << row.toStdString() << " not in the error log:\n" << errLog.toStdString();
    }
}
