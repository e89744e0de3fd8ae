/*
 * Exercises the CSV file settings dialog: the checks run when an edit is left, when Enter is
 * pressed and when OK is clicked; which controls each switch enables; and how dropped paths and
 * browse answers fill the edits. Through the window, OK stores the values and Cancel leaves the
 * settings ini byte for byte unchanged. FileSettingTest creates an existing folder and builds a
 * comma-separated dialog filled with that folder and parts.csv, with logging on and
 * delete-after-import chosen. It shows the dialog and clears recorded dialogs so each test starts
 * with no messages. TypeAndLeave is the common driver; afterwards a test reads MessageTexts and
 * the focus widget.
 */
#include <QAbstractButton>
#include <QFile>

#include "controls/hv_combobox.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_label.h"
#include "import_window_test_env.h"
#include "qtxcommon/frm_csv_file_setting.h"
#include "util/cv_ini_file.h"

namespace {

class FileSettingTest : public ImportWidgetTest
{
protected:
    // The folder is created on disk so that leaving the folder edit with it passes the existence
    // check that the first test relies on.
    void SetUp() override
    {
        Folder = Env.Sub(QStringLiteral("in"));
        QDir().mkpath(Folder);
        Dlg = std::make_unique<TFrmQtxCsvFileSetting>();
        Dlg->SetFileType({fstCommaSep});
        Dlg->edsCsvFileFolder->setText(Folder);
        Dlg->edsCsvFileNM->setText(QStringLiteral("parts.csv"));
        Dlg->edsLogFolder->setText(Folder);
        Dlg->chbExportLogFile->setChecked(true);
        Dlg->rdbDeleteAfterImp->setChecked(true);
        ShowActive(Dlg.get());
        // Recorded dialogs are cleared after showing, so nothing shown while the dialog was filled
        // and shown counts in later expectations.
        Env.Dialogs().Clear();
    }
    void TearDown() override
    {
        Dlg.reset();
        ImportWidgetTest::TearDown();
    }

    // Types Text into the edit (replacing what it holds) and leaves it by Key.
    void TypeAndLeave(THVEditStr* edit, const QString& text, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // selectAll followed by Delete empties the edit through key events, so the typed text
        // replaces the old value; the leaving key goes to whichever widget holds focus at that
        // moment.
        Focus(edit);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        TypeText(edit, text);
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        Settle();
    }

    // Folder exists on disk and is the starting text of both the file folder edit and the log
    // folder edit.
    QString Folder;
    std::unique_ptr<TFrmQtxCsvFileSetting> Dlg;
};

// Tabbing out of a missing folder gives one message and returns focus to the folder edit.
// Shift+Tab backwards and a click on Cancel run no check, and Cancel rejects and hides the dialog
// even though the bad folder is still entered.
TEST_F(FileSettingTest, AMissingFolderLeftByTabGivesTheMessageAndTheFocusBack)
{
    const QString missing = Env.Sub(QStringLiteral("no-such-folder"));
    TypeAndLeave(Dlg->edsCsvFileFolder, missing, Qt::Key_Tab);
    const auto texts = MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], QStringLiteral("Folder was not found."));
    EXPECT_EQ(QApplication::focusWidget(), Dlg->edsCsvFileFolder);
    Render(Dlg.get(), QStringLiteral("file_settings_missing_folder"));

    // Backwards and to Cancel nothing is checked.
    Env.Dialogs().Clear();
    // Messages are cleared just before, so the empty-message check below is about the backwards
    // move only.
    QTest::keyClick(Dlg->edsCsvFileFolder, Qt::Key_Backtab, Qt::ShiftModifier);
    Settle();
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_NE(QApplication::focusWidget(), Dlg->edsCsvFileFolder);

    Focus(Dlg->edsCsvFileFolder);
    QTest::mouseClick(Dlg->bibCancel, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(Dlg->result(), QDialog::Rejected);
    EXPECT_FALSE(Dlg->isVisible());
}

TEST_F(FileSettingTest, TheFileNameMustNameTheKindAndNoOtherFolder)
{
    // The message says what is wrong.
    const QString noFolder = QStringLiteral("File name is not valid. Give only a file name, without a folder.");
    const QString noCsv = QStringLiteral("File name is not valid. The name must contain .csv for this file kind.");
    // An empty Message means the name passes and focus moves on to the lock name edit; otherwise
    // exactly one message is expected and focus stays in the file name edit.
    struct Case
    {
        QString Name;
        QString Message; // empty: the name passes
    } cases[] = {
        {"data.txt", noCsv},         {"data.csv.bak", ""},         {"PARTS.CSV", ""},
        {"../parts.csv", noFolder},  {"sub/parts.csv", noFolder},  {"C:parts.csv", noFolder},
        {"..", noFolder},            {"../data.txt", noFolder},    {"", noCsv},
    };
    // The extension only has to be contained, in any letter case, so data.csv.bak and PARTS.CSV
    // pass. A folder part or drive prefix is reported before the extension (../data.txt gets the
    // folder message), and an empty name fails the extension check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        Env.Dialogs().Clear();
        TypeAndLeave(Dlg->edsCsvFileNM, c.Name, Qt::Key_Tab);
        const auto texts = MessageTexts();
        if (c.Message.isEmpty()) {
            EXPECT_TRUE(texts.empty()) << c.Name.toStdString();
            EXPECT_EQ(QApplication::focusWidget(), Dlg->edsSuffixLockNm) << c.Name.toStdString();
        } else {
            ASSERT_EQ(texts.size(), 1u) << c.Name.toStdString();
            EXPECT_EQ(texts[0], c.Message) << c.Name.toStdString();
            EXPECT_EQ(QApplication::focusWidget(), Dlg->edsCsvFileNM) << c.Name.toStdString();
        }
    }
    // A tab-separated window asks for ".tsv".
    Dlg->SetFileType({fstTabSep});
    Env.Dialogs().Clear();
    // parts.csv is refused once the dialog is tab-separated; the type is then set back to
    // comma-separated for the remaining checks.
    TypeAndLeave(Dlg->edsCsvFileNM, QStringLiteral("parts.csv"), Qt::Key_Tab);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("File name is not valid. The name must contain .tsv for this file kind."));
    Dlg->SetFileType({fstCommaSep});

    // A suffix with path parts gets the same message with its caption.
    Dlg->edsCsvFileNM->setText(QStringLiteral("parts.csv"));
    Env.Dialogs().Clear();
    // The file name is first reset to a passing value so the only message comes from the lock name
    // edit, where ../x gets the folder message under the lock caption.
    TypeAndLeave(Dlg->edsSuffixLockNm, QStringLiteral("../x"), Qt::Key_Tab);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("Lock file name is not valid. Give only a file name, without a folder."));
}

// Enter in the file name edit with data.txt leaves the dialog open and not accepted, with one
// message and focus kept in the edit; after a valid name, the same key accepts.
TEST_F(FileSettingTest, EnterInAnEditWithABadValueDoesNotClose)
{
    Focus(Dlg->edsCsvFileNM);
    // selectAll without Delete is enough here, because the typed text replaces the selected text.
    Dlg->edsCsvFileNM->selectAll();
    TypeText(Dlg->edsCsvFileNM, QStringLiteral("data.txt"));
    QTest::keyClick(Dlg->edsCsvFileNM, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(Dlg->isVisible());
    EXPECT_NE(Dlg->result(), QDialog::Accepted);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), Dlg->edsCsvFileNM);

    // With a good value, Enter closes by OK.
    Env.Dialogs().Clear();
    Dlg->edsCsvFileNM->setText(QStringLiteral("data.csv"));
    QTest::keyClick(Dlg->edsCsvFileNM, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(Dlg->result(), QDialog::Accepted);
}

// keyPress without a release models a held Enter; the comments below trace which presses may show
// a message.
TEST_F(FileSettingTest, TheEnterThatClosesTheBoxShowsNoSecondBox)
{
    Focus(Dlg->edsCsvFileNM);
    Dlg->edsCsvFileNM->selectAll();
    TypeText(Dlg->edsCsvFileNM, QStringLiteral("data.txt"));
    // Enter goes down: OK's check shows its box, which that key closes.
    QTest::keyPress(Dlg->edsCsvFileNM, Qt::Key_Return);
    Settle();
    ASSERT_EQ(MessageTexts().size(), 1u);
    // The same press reaching the dialog again checks without a second box.
    QTest::keyPress(Dlg->edsCsvFileNM, Qt::Key_Return);
    Settle();
    EXPECT_EQ(MessageTexts().size(), 1u);
    EXPECT_TRUE(Dlg->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Dlg->edsCsvFileNM);
    // Only the release ends the held key. After it, a fresh Enter and a mouse click on OK each add
    // a message, bringing the totals to two and then three.
    QTest::keyRelease(Dlg->edsCsvFileNM, Qt::Key_Return);
    Settle();
    EXPECT_EQ(MessageTexts().size(), 1u);

    // A new press of Enter is a new check with its box.
    QTest::keyClick(Dlg->edsCsvFileNM, Qt::Key_Return);
    Settle();
    EXPECT_EQ(MessageTexts().size(), 2u);
    // So is a box after the mouse was used.
    QTest::mouseClick(Dlg->bibOK, Qt::LeftButton);
    Settle();
    EXPECT_EQ(MessageTexts().size(), 3u);
    EXPECT_NE(Dlg->result(), QDialog::Accepted);
}

// At the start the single file name is editable and the extension and order combos are not;
// checking multi-import swaps that, and each log folder edit follows its own log switch.
TEST_F(FileSettingTest, MultiImportAndLogSwitchesEnableTheirControls)
{
    EXPECT_TRUE(Dlg->edsCsvFileNM->isEnabled());
    EXPECT_FALSE(Dlg->cobFileExt->isEnabled());
    EXPECT_FALSE(Dlg->cobFileOrd->isEnabled());
    // The click is placed 6 pixels in at half height, inside the check box, so it toggles the box
    // like a user click.
    QTest::mouseClick(Dlg->chbMultiImport, Qt::LeftButton, Qt::NoModifier, QPoint(6, Dlg->chbMultiImport->height() / 2));
    EXPECT_TRUE(Dlg->chbMultiImport->isChecked());
    EXPECT_FALSE(Dlg->edsCsvFileNM->isEnabled());
    EXPECT_TRUE(Dlg->cobFileExt->isEnabled());
    EXPECT_TRUE(Dlg->cobFileOrd->isEnabled());
    EXPECT_TRUE(Dlg->edsLogFolder->isEnabled());
    EXPECT_FALSE(Dlg->edsErrLogFolder->isEnabled());
    // Turning the log switch off and the error log switch on flips which of the two folder edits
    // is enabled.
    Dlg->chbExportLogFile->setChecked(false);
    Dlg->chbExportErrorLog->setChecked(true);
    EXPECT_FALSE(Dlg->edsLogFolder->isEnabled());
    EXPECT_TRUE(Dlg->edsErrLogFolder->isEnabled());
    Render(Dlg.get(), QStringLiteral("file_settings_multi_import"));
}

// Each log switch names its own log, and the delete choice reads as a sentence.
TEST_F(FileSettingTest, TheSwitchesNameWhatTheyActOn)
{
    EXPECT_EQ(Dlg->chbExportLogFile->text().toStdString(), "Write the log file");
    EXPECT_EQ(Dlg->chbExportErrorLog->text().toStdString(), "Write the error log file");
    EXPECT_EQ(Dlg->rdbDeleteAfterImp->text().toStdString(), "Delete the file");
    // Each caption must fit: a button narrower than its size hint would show its text cut off.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(Dlg->chbExportLogFile),
                               static_cast<QAbstractButton*>(Dlg->chbExportErrorLog),
                               static_cast<QAbstractButton*>(Dlg->rdbDeleteAfterImp)})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " is cut";
    Render(Dlg.get(), QStringLiteral("file_settings_captions"));
}

// The file kind is tab-separated for these drops. A drop of a folder and a file puts the folder,
// without its trailing slash, into the log folder edit, while a drop of only a file leaves the
// error log folder empty.
TEST_F(FileSettingTest, DroppedFoldersAndFilesFollowTheDropRules)
{
    const QString logs = Env.Sub(QStringLiteral("logs"));
    QDir().mkpath(logs);
    const QString tsv = Env.WriteFile(QStringLiteral("elsewhere/PARTS.TSV"), "a\tb\r\n");
    const QString txt = Env.WriteFile(QStringLiteral("elsewhere/notes.txt"), "x");
    Dlg->SetFileType({fstTabSep});
    Dlg->chbExportErrorLog->setChecked(true);

    EXPECT_TRUE(DropFiles(Dlg->edsLogFolder, {logs + u'/', tsv}));
    EXPECT_EQ(Dlg->edsLogFolder->text(), logs);
    EXPECT_TRUE(DropFiles(Dlg->edsErrLogFolder, {tsv}));
    EXPECT_EQ(Dlg->edsErrLogFolder->text(), QString()) << "a file is no folder";

    // A dropped file of the right kind puts only its name, in its own case, into the name edit and
    // leaves the folder edit unchanged although the file sits elsewhere; a wrong-kind file and a
    // folder change nothing and show no message.
    EXPECT_TRUE(DropFiles(Dlg->edsCsvFileNM, {tsv}));
    EXPECT_EQ(Dlg->edsCsvFileNM->text(), QStringLiteral("PARTS.TSV"));
    EXPECT_EQ(Dlg->edsCsvFileFolder->text(), Folder);
    DropFiles(Dlg->edsCsvFileNM, {txt});
    DropFiles(Dlg->edsCsvFileNM, {logs});
    EXPECT_EQ(Dlg->edsCsvFileNM->text(), QStringLiteral("PARTS.TSV"));
    EXPECT_TRUE(MessageTexts().empty());
}

// Browse buttons ask Paths, which replies with what was pushed and records each request; a folder
// answer ending in a slash comes back in the edit without it.
TEST_F(FileSettingTest, BrowsingIsAnsweredThroughTheSeam)
{
    const QString chosen = Env.Sub(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    Paths->PushAnswer(chosen + u'/');
    Dlg->edsMoveDiffFolder->OwnRefBtn()->Click();
    EXPECT_EQ(Dlg->edsMoveDiffFolder->text(), chosen);
    auto calls = Paths->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].What, plat::RecordingPathDialogs::Kind::SelectFolder);
    // The folder request made for the move folder edit is titled with the CSV folder edit's label
    // caption.
    EXPECT_EQ(calls[0].Title, Dlg->edsCsvFileFolder->HVLabelCaption());

    // Cancel changes nothing.
    Dlg->edsLogFolder->OwnRefBtn()->Click();
    EXPECT_EQ(Dlg->edsLogFolder->text(), Folder);

    // Opening a file fills both edits from the one path: new.csv as the name, and the folder with
    // its trailing slash kept.
    Paths->PushAnswer(chosen + QStringLiteral("/new.csv"));
    Dlg->edsCsvFileNM->OwnRefBtn()->Click();
    EXPECT_EQ(Dlg->edsCsvFileNM->text(), QStringLiteral("new.csv"));
    EXPECT_EQ(Dlg->edsCsvFileFolder->text(), chosen + u'/');
    calls = Paths->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].What, plat::RecordingPathDialogs::Kind::OpenFile);
    // The open-file request starts in the current folder with the current name and carries two
    // filters.
    EXPECT_EQ(calls[2].File.StartFolder, Folder);
    EXPECT_EQ(calls[2].File.FileName, QStringLiteral("parts.csv"));
    EXPECT_EQ(calls[2].File.Filters.size(), 2u);
}

// A missing move folder passes while delete-after-import is chosen; once moving is chosen, the
// same text gives the folder message and keeps focus in the edit.
TEST_F(FileSettingTest, TheMoveFolderIsCheckedOnlyWhenMovingIsChosen)
{
    const QString missing = Env.Sub(QStringLiteral("gone"));
    TypeAndLeave(Dlg->edsMoveDiffFolder, missing, Qt::Key_Tab);
    EXPECT_TRUE(MessageTexts().empty());
    Dlg->rdbMoveAfterImp->setChecked(true);
    TypeAndLeave(Dlg->edsMoveDiffFolder, missing, Qt::Key_Tab);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("Folder was not found."));
    EXPECT_EQ(QApplication::focusWidget(), Dlg->edsMoveDiffFolder);
}

// Through the window: OK stores into the settings ini, a new window reads the
// values back, Cancel stores nothing; the file kind is refreshed for the next dialog.
TEST_F(ImportWidgetTest, FileSettingsOkStoresTheValuesAndCancelNothing)
{
    const QString folder = Env.Sub(QStringLiteral("imports"));
    QDir().mkpath(folder);
    {
        TTestImportWindow window;
        ShowActive(&window);
        // The handler fills in a tab-separated, multi-import setup with move-after-import and
        // presses OK; index 1 of the order combo is expected to read back as fsortFileAge.
        WhenModal([&](QWidget* modal) {
            auto dlg = qobject_cast<TFrmQtxCsvFileSetting*>(modal);
            ASSERT_NE(dlg, nullptr);
            dlg->edsCsvFileFolder->setText(folder);
            dlg->edsCsvFileNM->setText(QStringLiteral("parts.tsv"));
            dlg->edsSuffixLockNm->setText(QStringLiteral("A1"));
            dlg->chbMultiImport->setChecked(true);
            dlg->cobFileExt->setCurrentIndex(1);
            dlg->cobFileOrd->setCurrentIndex(1);
            dlg->rdbMoveAfterImp->setChecked(true);
            dlg->edsMoveDiffFolder->setText(folder);
            Render(dlg, QStringLiteral("file_settings_filled"));
            QTest::mouseClick(dlg->bibOK, Qt::LeftButton);
        });
        EXPECT_EQ(window.meiCsvSetClick(), QDialog::Accepted);
        // After OK, the window's open-type set holds the tab-separated kind and not the
        // comma-separated one.
        EXPECT_TRUE(window.FileOpenTypeSet().Contains(fstTabSep));
        EXPECT_FALSE(window.FileOpenTypeSet().Contains(fstCommaSep));
    }
    {
        // A second window reads the stored values back from the settings ini when it is
        // constructed, before it is shown.
        TTestImportWindow window;
        TImportManager& m = *window.ImpManager();
        EXPECT_EQ(m.CsvFileFolderPath, folder);
        EXPECT_EQ(m.CsvFileNM, QStringLiteral("parts.tsv"));
        EXPECT_EQ(m.SuffixLockName, QStringLiteral("A1"));
        EXPECT_TRUE(m.MultiImport);
        EXPECT_EQ(m.FileType, fstTabSep);
        EXPECT_EQ(m.SortType, fsortFileAge);
        EXPECT_EQ(m.FileOpeKbn, fokMove);
        EXPECT_EQ(m.AfterMoveFolderPath, folder);

        ShowActive(&window);
        // The settings ini bytes are captured before the dialog opens, so the comparison after
        // Cancel shows that nothing at all was written.
        const QByteArray before = TImportTestEnv::ReadFile(TFrmBaseImport::SetUpIniFileName());
        WhenModal([&](QWidget* modal) {
            auto dlg = qobject_cast<TFrmQtxCsvFileSetting*>(modal);
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->edsSuffixLockNm->HVLabel()->Caption(), QStringLiteral("Lock file name  qtx4400-"));
            dlg->edsCsvFileNM->setText(QStringLiteral("other.tsv"));
            // Escape closes the dialog after the name was changed, so the manager keeps parts.tsv
            // and the ini file stays identical.
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        EXPECT_EQ(window.meiCsvSetClick(), QDialog::Rejected);
        EXPECT_EQ(m.CsvFileNM, QStringLiteral("parts.tsv"));
        EXPECT_EQ(TImportTestEnv::ReadFile(TFrmBaseImport::SetUpIniFileName()), before);
    }
}

} // namespace
