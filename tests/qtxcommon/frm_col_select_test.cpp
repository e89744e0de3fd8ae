/*
 * Drives the column-choice dialog and the programs dialog with mouse clicks and list selections,
 * and checks the two lists, the messages, the drawn rows and what the grid ini keeps afterwards.
 * Before each test the ColSelectTest fixture builds a test import window, asks it for a prepared
 * column dialog and shows it. TearDown destroys the dialog before the window. Texts, Selected and
 * Select read and set list rows by index, so expectations can be written as plain lists. The last
 * test goes through the window itself: a modal handler fills the dialog, then the grid, the import
 * entries and the ini file are read back, and a fresh window shows that the values survive.
 */
#include <QListWidget>
#include <QTableView>

#include "controls/hv_edit_num.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_label.h"
#include "import_window_test_env.h"
#include "qtxcommon/col_select_handlers.h"
#include "qtxcommon/frm_col_select.h"
#include "qtxcommon/frm_qtx4420.h"
#include "qtxcommon/import_preview.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"

namespace {

// Collects each row's caption in list order, so a comparison with a whole list also catches extra
// or missing rows; an empty list gives an empty QStringList.
QStringList Texts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Returns the indexes of the selected rows in ascending order, the order in which the expected
// QList<int> literals below are written.
QList<int> Selected(const QListWidget* list)
{
    QList<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            rows << i;
    return rows;
}

// Clears first so that the given rows become the whole selection; each row must be a valid index,
// because item(r) is used without a check.
void Select(QListWidget* list, QList<int> rows)
{
    list->clearSelection();
    for (int r : rows)
        list->item(r)->setSelected(true);
}

class ColSelectTest : public ImportWidgetTest
{
protected:
    // The dialog is prepared by the window rather than built alone, so its lists start from that
    // window's import manager, as the first test checks against GetAllColInfo.
    void SetUp() override
    {
        Window = std::make_unique<TTestImportWindow>();
        Dlg = Window->PrepareColSelectForm();
        ShowActive(Dlg.get());
    }
    // Resets in the reverse order of creation, so the dialog is gone before the window it was
    // prepared from; only then does the base tear-down run.
    void TearDown() override
    {
        Dlg.reset();
        Window.reset();
        ImportWidgetTest::TearDown();
    }
    std::unique_ptr<TTestImportWindow> Window;
    std::unique_ptr<TFrmQtxColSelect> Dlg;
};

// Before any click, the right list holds the three default columns in definition order and the
// left list holds the other five; the first right row must compare equal to definition 0.
TEST_F(ColSelectTest, TheListsStartFromTheSelectionAndTheDefinitions)
{
    EXPECT_EQ(Texts(Dlg->lbSelect), QStringList({"Order", "Part no", "Part name"}));
    EXPECT_EQ(Texts(Dlg->lbNoSelect), QStringList({"Quantity", "Material", "Start", "Due", "Pattern"}));
    EXPECT_EQ(TFrmQtxColSelect::ColumnAt(Dlg->lbSelect, 0), Window->ImpManager()->GetAllColInfo(0));
    Render(Dlg.get(), QStringLiteral("col_select_start"));
}

TEST_F(ColSelectTest, MoveRightSelectsTheItemsThatMovedUpAndUpFollowsTheSelection)
{
    // Left rows 1 and 2 are Material and Start; moving them right appends them after Part name.
    // The left selection stays on indexes 1 and 2, which now hold Due and Pattern, so the right
    // arrow stays enabled.
    Select(Dlg->lbNoSelect, {1, 2});
    QTest::mouseClick(Dlg->sbRight, Qt::LeftButton);
    EXPECT_EQ(Texts(Dlg->lbSelect), QStringList({"Order", "Part no", "Part name", "Material", "Start"}));
    EXPECT_EQ(Texts(Dlg->lbNoSelect), QStringList({"Quantity", "Due", "Pattern"}));
    EXPECT_EQ(Selected(Dlg->lbNoSelect), QList<int>({1, 2}));
    EXPECT_TRUE(Dlg->sbRight->isEnabled());

    // With rows 0 and 1 selected, only Part no can rise, so it swaps with Order, and the selection
    // is left on the single row it moved to, index 0.
    Select(Dlg->lbSelect, {0, 1});
    QTest::mouseClick(Dlg->sbUp, Qt::LeftButton);
    EXPECT_EQ(Texts(Dlg->lbSelect).mid(0, 3), QStringList({"Part no", "Order", "Part name"}));
    EXPECT_EQ(Selected(Dlg->lbSelect), QList<int>({0}));

    // Material at index 3 moves down past Start to index 4, and the selection follows it there.
    Select(Dlg->lbSelect, {3});
    QTest::mouseClick(Dlg->sbDown, Qt::LeftButton);
    EXPECT_EQ(Texts(Dlg->lbSelect).mid(3), QStringList({"Start", "Material"}));
    EXPECT_EQ(Selected(Dlg->lbSelect), QList<int>({4}));
    Render(Dlg.get(), QStringLiteral("col_select_moved"));
}

TEST_F(ColSelectTest, RemoveAllKeepsTheRequiredColumnsAndMovingOneBackIsRefused)
{
    // One blank entry is added before Remove All; afterwards only the required Order remains. The
    // blank is dropped rather than sent left, and the left list is rebuilt in definition order.
    QTest::mouseClick(Dlg->bibSpace, Qt::LeftButton);
    QTest::mouseClick(Dlg->sbLeftAll, Qt::LeftButton);
    EXPECT_EQ(Texts(Dlg->lbSelect), QStringList({"Order"}));
    EXPECT_EQ(Texts(Dlg->lbNoSelect),
              QStringList({"Part no", "Part name", "Quantity", "Material", "Start", "Due", "Pattern"}));

    // Moving the required column back on its own is refused with exactly one message, and the
    // right list is left as it was.
    Select(Dlg->lbSelect, {0});
    QTest::mouseClick(Dlg->sbLeft, Qt::LeftButton);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("\"Order\" is required."));
    EXPECT_EQ(Texts(Dlg->lbSelect), QStringList({"Order"}));
}

TEST_F(ColSelectTest, MovingBackKeepsDefinitionOrderAndBlankColumnsDisappear)
{
    // Two clicks add two blank entries, each with the manager's blank-column caption, after the
    // three defaults.
    QTest::mouseClick(Dlg->bibSpace, Qt::LeftButton);
    QTest::mouseClick(Dlg->bibSpace, Qt::LeftButton);
    const QString blank = Window->ImpManager()->NullColumn()->Caption;
    EXPECT_EQ(Texts(Dlg->lbSelect), QStringList({"Order", "Part no", "Part name", blank, blank}));
    // Rows 2 and 3 are selected first, so the click and double click on row 2 must narrow the
    // selection to that row; only Part name then leaves, and the selection rests on the blank now
    // at index 2.
    Select(Dlg->lbSelect, {2, 3});
    const QPoint at = Dlg->lbSelect->visualItemRect(Dlg->lbSelect->item(2)).center();
    QTest::mouseClick(Dlg->lbSelect->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(Dlg->lbSelect->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
    // The double click selected only the entry it hit.
    EXPECT_EQ(Texts(Dlg->lbNoSelect), QStringList({"Part name", "Quantity", "Material", "Start", "Due", "Pattern"}));
    EXPECT_EQ(Texts(Dlg->lbSelect), QStringList({"Order", "Part no", blank, blank}));
    EXPECT_EQ(Selected(Dlg->lbSelect), QList<int>({2}));

    // Part no is moved with a blank. Part no goes left and is placed ahead of Part name by
    // definition order, while the blank simply vanishes.
    Select(Dlg->lbSelect, {1, 2});
    QTest::mouseClick(Dlg->sbLeft, Qt::LeftButton);
    EXPECT_EQ(Texts(Dlg->lbNoSelect).mid(0, 2), QStringList({"Part no", "Part name"}));
    EXPECT_EQ(Texts(Dlg->lbSelect), QStringList({"Order", blank}));
    // The blank that moved up into a noted place is selected.
    EXPECT_EQ(Selected(Dlg->lbSelect), QList<int>({1}));

    // The default button restores the three default columns and drops the remaining blank.
    QTest::mouseClick(Dlg->bibDefaultSet, Qt::LeftButton);
    EXPECT_EQ(Texts(Dlg->lbSelect), QStringList({"Order", "Part no", "Part name"}));
}

TEST_F(ColSelectTest, ALayoutWithoutTheDayIsRefusedOnOk)
{
    // A layout with year and month but no day is refused on OK with one message, and the dialog
    // stays open; an upper-case layout with all three parts is then accepted.
    Dlg->edsDateFormat->setText(QStringLiteral("yyyy/mm"));
    QTest::mouseClick(Dlg->bibOK, Qt::LeftButton);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("[yyyy],[mm],[dd]は必須入力です"));
    EXPECT_TRUE(Dlg->isVisible());
    Dlg->edsDateFormat->setText(QStringLiteral("YYYY/MM/DD"));
    QTest::mouseClick(Dlg->bibOK, Qt::LeftButton);
    EXPECT_EQ(Dlg->result(), QDialog::Accepted);
}

TEST_F(ColSelectTest, TheRightListDrawsNumberedRowsWithRequiredOnesColoured)
{
    // Row 2 is selected so that neither measured row is drawn as selected; processEvents lets the
    // repaint happen before the viewport is grabbed.
    Select(Dlg->lbSelect, {2});
    QApplication::processEvents();
    const QImage shot = Dlg->lbSelect->viewport()->grab().toImage();
    const QRect first = Dlg->lbSelect->visualItemRect(Dlg->lbSelect->item(0));
    const QRect second = Dlg->lbSelect->visualItemRect(Dlg->lbSelect->item(1));
    EXPECT_EQ(first.height(), 18);
    // Each row is 18 pixels high. Two pixels in from its right edge, the required row 0 shows
    // (176,176,255) while the optional row 1 keeps the window colour.
    EXPECT_EQ(shot.pixelColor(first.right() - 2, first.center().y()), QColor(176, 176, 255));
    EXPECT_EQ(shot.pixelColor(second.right() - 2, second.center().y()), HVColor(clWindow));
}

// Checking chbUniqueBuban clears chbSameBubanNG. Checking chbSameBubanNG clears chbUniqueBuban but
// leaves chbBubanLengthCut, and unchecking it later does not bring chbUniqueBuban back; grpAutoRun
// stays hidden.
TEST_F(ImportWidgetTest, PartNumberOptionsOfTheProgramsDialogExcludeEachOther)
{
    TFrmQTX4420 dlg;
    ShowActive(&dlg);
    dlg.chbSameBubanNG->setChecked(true);
    // The click lands 6 pixels from the left at half the height, a point inside the check box
    // rather than its centre, so it toggles the box as a user click would.
    QTest::mouseClick(dlg.chbUniqueBuban, Qt::LeftButton, Qt::NoModifier, QPoint(6, dlg.chbUniqueBuban->height() / 2));
    EXPECT_TRUE(dlg.chbUniqueBuban->isChecked());
    EXPECT_FALSE(dlg.chbSameBubanNG->isChecked());
    dlg.chbBubanLengthCut->setChecked(true);
    dlg.chbSameBubanNG->setChecked(true);
    EXPECT_FALSE(dlg.chbUniqueBuban->isChecked());
    EXPECT_TRUE(dlg.chbBubanLengthCut->isChecked());
    dlg.chbSameBubanNG->setChecked(false);
    EXPECT_FALSE(dlg.chbUniqueBuban->isChecked());
    EXPECT_FALSE(dlg.grpAutoRun->isVisible());
    Render(&dlg, QStringLiteral("col_select_qtx4420"));

    // A column dialog built directly, without a window, starts with the timer cycle edit disabled
    // and enables it once the timer radio button is checked.
    TFrmQtxColSelect plain;
    ShowActive(&plain);
    EXPECT_FALSE(plain.enTimerCycle->isEnabled());
    plain.rdbTimer->setChecked(true);
    EXPECT_TRUE(plain.enTimerCycle->isEnabled());
    Render(&plain, QStringLiteral("col_select_plain_timer"));
}

// Through the window: OK changes the grid's columns, disables the import,
// and widths and selection persist in the grid ini.
TEST_F(ImportWidgetTest, ColumnDialogOkChangesTheGridAndTheGridIniKeepsIt)
{
    // One CSV row of three fields gives the window a file to open, so the import menu item is
    // enabled before the dialog runs.
    const QString folder = Env.Sub(QStringLiteral("in"));
    Env.WriteFile(QStringLiteral("in/parts.csv"), "SZ1,P1,Bolt\r\n");
    {
        TTestImportWindow window;
        window.ImpManager()->CsvFileFolderPath = folder;
        window.ImpManager()->CsvFileNM = QStringLiteral("parts.csv");
        ShowActive(&window);
        window.meiOpenClick();
        ASSERT_TRUE(window.meiImport->isEnabled());
        // The handler given to WhenModal runs on the dialog opened by meiSetUpClick. It adds a
        // blank, moves the first unselected column, Quantity, to the right, marks the first row as
        // a title and confirms.
        WhenModal([&](QWidget* modal) {
            auto dlg = qobject_cast<TFrmQtxColSelect*>(modal);
            ASSERT_NE(dlg, nullptr);
            QTest::mouseClick(dlg->bibSpace, Qt::LeftButton);
            Select(dlg->lbNoSelect, {0});
            QTest::mouseClick(dlg->sbRight, Qt::LeftButton);
            dlg->chbFirstRowTitle->setChecked(true);
            QTest::mouseClick(dlg->bibOK, Qt::LeftButton);
        });
        window.meiSetUpClick();
        TImportPreviewModel* grid = window.Preview();
        // The grid has two columns ahead of the five chosen ones, so chosen column i appears at
        // grid column i + 2: the blank at 5 and Quantity, backed by field SURYO, at 6.
        EXPECT_EQ(grid->ColCount(), 7);
        EXPECT_EQ(grid->HeaderText(5), window.ImpManager()->NullColumn()->Caption);
        EXPECT_EQ(grid->HeaderText(6), QStringLiteral("Quantity"));
        EXPECT_EQ(grid->HeaderObject(6)->FieldNM, QStringLiteral("SURYO"));
        // After the column change, both the import menu item and the import tool button are
        // disabled.
        EXPECT_FALSE(window.meiImport->isEnabled());
        EXPECT_FALSE(window.tobImport->isEnabled());
        EXPECT_EQ(window.ImpManager()->TitleRowCount, 1);
        {
            // Written at OK, not only when the window closes: a program
            // killed now keeps the choice.
            TCvMemIniFile written(gloOrvelLib_GetFormIniFileName());
            EXPECT_EQ(written.ReadInteger("SelColInfo", "FirstRowIsTitle", 0), 1);
            // Five stored columns: the three defaults, the blank and Quantity.
            EXPECT_EQ(written.ReadInteger("SELECT_COLUMNS", "COLUMN_COUNT", 0), 5);
        }
        // Grid column 2 is chosen column 0 because of the two-column offset. Its width is checked
        // only after the window's scope ends, and a new window later reports it as ColWidth of
        // selection 0.
        window.stgImport->setColumnWidth(2, 120);
    }
    TCvMemIniFile ini(gloOrvelLib_GetFormIniFileName());
    EXPECT_EQ(ini.ReadInteger("SelColInfo", "ColWidths[002]", 0), 120);
    // Untouched columns are stored as 64, under keys numbered with three digits from the grid
    // column index.
    EXPECT_EQ(ini.ReadInteger("SelColInfo", "ColWidths[001]", 0), 64);
    EXPECT_EQ(ini.ReadInteger("SelColInfo", "ColWidths[006]", 0), 64);
    // A fresh window reads everything back: five chosen columns with the blank at position 3, the
    // width 120 and one title row.
    TTestImportWindow again;
    EXPECT_EQ(again.ImpManager()->SelColInfoCount(), 5);
    EXPECT_EQ(again.ImpManager()->GetSelColInfo(3), again.ImpManager()->NullColumn());
    EXPECT_EQ(again.stgImport->columnWidth(2), 120);
    EXPECT_EQ(again.ImpManager()->GetSelColInfo(0)->ColWidth, 120);
    EXPECT_EQ(again.ImpManager()->TitleRowCount, 1);
}

} // namespace
