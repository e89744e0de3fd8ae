/*
 * Tests the month calendar pop-up: how a month is laid out in its grid, how keys move the current
 * cell across rows, months and the years 1900 to 9999, how cells are coloured from weekdays,
 * public holidays and company months, where the pop-up is placed, and what each way of closing it
 * returns. Each test gets a new form, and the company-month list is emptied before and after so no
 * test sees another's months. Modal runs go through DriveModal, whose action runs inside the
 * dialog's own event loop.
 */
#include "calendar_test_env.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "component/hv_cal_list.h"
#include "controls/frm_calender.h"
#include "controls/hv_combobox.h"
#include "controls/hv_edit_str.h"
#include "controls/time_set_frame.h"

namespace {

using plat::EncodeDate;
using plat::EncodeTime;

// The fixture's clock is fixed at Saturday 14 November 2026 10:30, and dates are shown as
// yyyy/mm/dd.
class CalenderTest : public DateKitTest
{
protected:
    void SetUp() override
    {
        DateKitTest::SetUp();
        // Cleared before the form is built, so a month added by an earlier test cannot colour this
        // one.
        HVCalList().Clear();
        Form = std::make_unique<TFrmCalender>();
    }
    void TearDown() override
    {
        Form.reset();
        HVCalList().Clear();
        DateKitTest::TearDown();
    }

    QString Shown() const
    {
        // Folds the shown month and the current cell into one string so each case compares one
        // value: 10 June 2026 gives "2026/06 c2 r2" (Wednesday, second week row).
        return QStringLiteral("%1/%2 c%3 r%4")
            .arg(Form->ShownYear())
            .arg(Form->ShownMonth(), 2, 10, QLatin1Char('0'))
            .arg(Form->CurrentCol())
            .arg(Form->CurrentRow());
    }

    std::unique_ptr<TFrmCalender> Form;
};

TEST_F(CalenderTest, MonthsStartingOnMondayAndOnSunday)
{
    // June 2026 begins on a Monday: row 1 starts with the 1st.
    Form->SetDate(EncodeDate(2026, 6, 10));
    // Row 0 holds the weekday names and columns run Monday (0) to Sunday (6); the six week rows
    // run past the month's end, so cell (6,6) of June is 12 July.
    EXPECT_EQ(Form->CellText(0, 1), "2026/06/01");
    EXPECT_EQ(Form->CellText(6, 6), "2026/07/12");
    EXPECT_EQ(Form->CellText(0, 0), "月");
    EXPECT_EQ(Shown(), "2026/06 c2 r2");
    // February 2026 begins on a Sunday: six days of January before it.
    Form->SetDate(EncodeDate(2026, 2, 1));
    EXPECT_EQ(Form->CellText(0, 1), "2026/01/26");
    EXPECT_EQ(Form->CellText(5, 1), "2026/01/31");
    EXPECT_EQ(Form->CellText(6, 1), "2026/02/01");
    // 1 February is a Sunday, so it lands in column 6 of row 1 and January's last six days fill
    // that row.
    EXPECT_EQ(Shown(), "2026/02 c6 r1");
    // StrToYMD reads a cell's text back into a date, and FormatYMD with "d" gives the day without
    // a leading zero.
    EXPECT_EQ(Form->StrToYMD(Form->CellText(6, 1)), EncodeDate(2026, 2, 1));
    EXPECT_EQ(Form->FormatYMD(QStringLiteral("d"), EncodeDate(2026, 2, 1)), "1");
}

TEST_F(CalenderTest, KeysAtTheEdgesOfRowsColumnsAndMonths)
{
    struct Case
    {
        const char* Title;
        plat::TDateTime Start;
        int Col, Row;
        QWidget* (*Target)(TFrmCalender*);
        int Key;
        const char* Expected;
    };
    auto grid = [](TFrmCalender* f) -> QWidget* { return f->stgMain; };
    auto month = [](TFrmCalender* f) -> QWidget* { return f->cobMonth; };
    auto year = [](TFrmCalender* f) -> QWidget* { return f->edtYear; };
    const plat::TDateTime nov = EncodeDate(2026, 11, 14);
    // Moving off the grid's top or bottom row, or past its first or last cell, changes the month
    // and keeps the column. At January 1900 and December 9999 such a key leaves month and cell
    // unchanged. In the month box, up or left at 01 and down or right at 12 step into the
    // neighbouring year; in the year box, up goes back a year and right forward.
    const Case cases[] = {
        {"down from row 6", nov, 2, 6, grid, Qt::Key_Down, "2026/12 c2 r1"},
        {"up from row 1", nov, 2, 1, grid, Qt::Key_Up, "2026/10 c2 r6"},
        {"down inside", nov, 2, 3, grid, Qt::Key_Down, "2026/11 c2 r4"},
        {"right from Sunday", nov, 6, 3, grid, Qt::Key_Right, "2026/11 c0 r4"},
        {"right from the last cell", nov, 6, 6, grid, Qt::Key_Right, "2026/12 c0 r1"},
        {"left from Monday", nov, 0, 3, grid, Qt::Key_Left, "2026/11 c6 r2"},
        {"left from the first cell", nov, 0, 1, grid, Qt::Key_Left, "2026/10 c6 r6"},
        {"right inside", nov, 3, 3, grid, Qt::Key_Right, "2026/11 c4 r3"},
        {"left in January 1900", EncodeDate(1900, 1, 1), 0, 1, grid, Qt::Key_Left, "1900/01 c0 r1"},
        {"up in January 1900", EncodeDate(1900, 1, 1), 3, 1, grid, Qt::Key_Up, "1900/01 c3 r1"},
        {"down in December 9999", EncodeDate(9999, 12, 31), 3, 6, grid, Qt::Key_Down, "9999/12 c3 r6"},
        {"month box up at 01", EncodeDate(2026, 1, 14), 2, 3, month, Qt::Key_Up, "2025/12 c2 r3"},
        {"month box left at 01", EncodeDate(2026, 1, 14), 2, 3, month, Qt::Key_Left, "2025/12 c2 r3"},
        {"month box down at 12", EncodeDate(2026, 12, 14), 2, 3, month, Qt::Key_Down, "2027/01 c2 r3"},
        {"month box right at 12", EncodeDate(2026, 12, 14), 2, 3, month, Qt::Key_Right, "2027/01 c2 r3"},
        {"month box up in January 1900", EncodeDate(1900, 1, 14), 2, 3, month, Qt::Key_Up, "1900/01 c2 r3"},
        {"month box down in December 9999", EncodeDate(9999, 12, 14), 2, 3, month, Qt::Key_Down,
         "9999/12 c2 r3"},
        {"year box up", nov, 2, 3, year, Qt::Key_Up, "2025/11 c2 r3"},
        {"year box right", nov, 2, 3, year, Qt::Key_Right, "2027/11 c2 r3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        Form->SetDate(c.Start);
        Form->SetCurrentCell(c.Col, c.Row);
        QTest::keyClick(c.Target(Form.get()), static_cast<Qt::Key>(c.Key));
        EXPECT_EQ(Shown(), c.Expected);
        // No key may land on row 0, the weekday header.
        EXPECT_GE(Form->CurrentRow(), 1);
    }
}

TEST_F(CalenderTest, CellColoursWithAndWithoutACompanyMonth)
{
    Form->CalType = 1;
    Form->UseHoliday = true;
    // The fixture's clock makes today Saturday 14 November, so that cell gets the today
    // background.
    Form->TodayValue = plat::Now();
    Form->SetDate(EncodeDate(2026, 11, 14));
    // November 2026 starts on a Sunday: row 1 is 26 October to 1 November.
    struct Case
    {
        int Col, Row;
        TCalCellColors Expected;
    };
    // Days outside the shown month take the pale colours, and days inside it take the full ones.
    const TColor paleGrey = 0xA4A4A4, paleRed = 0xA4A4FF, paleBlue = 0xFF7575, today = 0x8080FF;
    const Case standard[] = {
        {0, 1, {paleGrey, clWindow}}, // 26 October
        {5, 1, {paleBlue, clWindow}}, // Saturday 31 October
        {6, 1, {clRed, clWindow}},    // Sunday 1 November
        {1, 2, {clRed, clWindow}},    // 3 November, a public holiday
        {5, 2, {clBlue, clWindow}},   // Saturday 7 November
        {5, 3, {clBlue, today}},      // Saturday 14 November, today
        {4, 3, {clWindowText, clWindow}},
        {0, 5, {clRed, clWindow}},    // 23 November, a public holiday
        {1, 6, {paleGrey, clWindow}}, // 1 December
        {6, 6, {paleRed, clWindow}},  // Sunday 6 December
    };
    for (const Case& c : standard) {
        SCOPED_TRACE(Form->CellText(c.Col, c.Row).toStdString());
        EXPECT_EQ(Form->CellColors(c.Col, c.Row), c.Expected);
    }
    // Without UseHoliday the public holidays are ordinary days.
    Form->UseHoliday = false;
    EXPECT_EQ(Form->CellColors(1, 2), (TCalCellColors{clWindowText, clWindow}));
    EXPECT_FALSE(Form->IsHoliDay(QStringLiteral("2026/11/03")));
    Form->UseHoliday = true;
    EXPECT_TRUE(Form->IsHoliDay(QStringLiteral("2026/11/03")));

    // A company month: only its "#" days are red, no weekday colour applies.
    QString days(30, u' ');
    // Index i is day i+1, so these mark 13, 14 and 15 November.
    days[12] = days[13] = days[14] = u'#';
    HVCalList().Add(2026, 11, days);
    const Case company[] = {
        {5, 2, {clWindowText, clWindow}}, // Saturday 7 November
        {6, 2, {clWindowText, clWindow}}, // Sunday 8 November
        {1, 2, {clWindowText, clWindow}}, // 3 November
        {4, 3, {clRed, clWindow}},        // 13 November
        {5, 3, {clRed, today}},           // 14 November
        {0, 1, {paleGrey, clWindow}},     // 26 October: no company month, standard rules
        {5, 1, {paleBlue, clWindow}},     // Saturday 31 October
    };
    for (const Case& c : company) {
        SCOPED_TRACE(Form->CellText(c.Col, c.Row).toStdString());
        EXPECT_EQ(Form->CellColors(c.Col, c.Row), c.Expected);
    }
    // Without the list the standard rules apply again, so Saturday 7 November turns blue once
    // more.
    Form->UseHVCalList = false;
    EXPECT_EQ(Form->CellColors(5, 2), (TCalCellColors{clBlue, clWindow}));
}

TEST_F(CalenderTest, PlacementBelowAboveShiftedAndUnderAGridCell)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize popup(192, 229);
    // Below the anchor at its left edge: y = 200 + 22 = 222.
    EXPECT_EQ(CalendarPlacement(QRect(100, 200, 80, 22), popup, screen), QPoint(100, 222));
    // No room below (722 + 229 > 768), so above: y = 700 - 229 = 471.
    EXPECT_EQ(CalendarPlacement(QRect(100, 700, 80, 22), popup, screen), QPoint(100, 471));
    // Past the right edge (950 + 192 > 1024), so shifted left to 1024 - 192 = 832.
    EXPECT_EQ(CalendarPlacement(QRect(950, 200, 60, 22), popup, screen), QPoint(832, 222));
    // A second screen to the right keeps the pop-up on it.
    EXPECT_EQ(CalendarPlacement(QRect(1900, 100, 60, 22), popup, QRect(1024, 0, 1024, 768)), QPoint(1856, 122));

    // Under the current cell of a grid.
    ShowWindow();
    auto* grid = new QTableWidget(5, 4, Window.get());
    grid->setGeometry(20, 30, 300, 150);
    grid->show();
    grid->setCurrentCell(2, 1);
    QApplication::processEvents();
    const QRect cell = grid->visualRect(grid->currentIndex());
    // For a grid anchor the pop-up goes one pixel below the bottom-left corner of the grid's
    // current cell, in global coordinates.
    const QPoint expected = grid->viewport()->mapToGlobal(cell.bottomLeft()) + QPoint(0, 1);
    QPoint placed;
    // The position is read while the dialog is open, then it is rejected.
    const int result = DriveModal(Form.get(), [&] { return Form->ShowModal(grid); }, [&] {
        placed = Form->pos();
        Form->reject();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(placed, expected);
}

TEST_F(CalenderTest, ChoosingCarriesTheOpeningTimeWithoutTheTimePanel)
{
    ShowWindow();
    auto* anchor = PlainEdit(QStringLiteral("anchor"), 10, 10);
    anchor->show();
    // The time of day set before opening must survive choosing a day when the panel is hidden.
    Form->DateValue = EncodeDate(2026, 11, 14) + EncodeTime(9, 45, 0);
    Form->UseTimeSet = false;
    int width = 0;
    const int result = DriveModal(Form.get(), [&] { return Form->ShowModal(anchor); }, [&] {
        // The width is read while open: 192 without the time panel, 362 with it.
        width = Form->width();
        // Row 4, column 4 of November 2026 is Friday 20 November.
        Form->SetCurrentCell(4, 4); // 20 November
        QTest::keyClick(Form->stgMain, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(width, 192);
    EXPECT_EQ(Form->DateValue, EncodeDate(2026, 11, 20) + EncodeTime(9, 45, 0));

    // With the panel the keypad's time goes with the day.
    Form->UseTimeSet = true;
    const int withPanel = DriveModal(Form.get(), [&] { return Form->ShowModal(anchor); }, [&] {
        width = Form->width();
        // Digits 1, 4, 3, 0 on the keypad enter 14:30, which replaces the opening time.
        for (int d : {1, 4, 3, 0})
            Form->Frame_TimeSet1->spbDigits[d]->click();
        Form->SetCurrentCell(5, 3); // 14 November
        // The panel's OK accepts with the current cell's day and the keypad's time.
        Form->Frame_TimeSet1->bibOk->click();
    });
    EXPECT_EQ(withPanel, QDialog::Accepted);
    EXPECT_EQ(width, 362);
    EXPECT_EQ(Form->DateValue, EncodeDate(2026, 11, 14) + EncodeTime(14, 30, 0));
}

TEST_F(CalenderTest, EveryClosingGivesCancel)
{
    ShowWindow();
    auto* anchor = PlainEdit(QStringLiteral("anchor"), 10, 10);
    anchor->show();
    const std::vector<std::pair<const char*, std::function<void(TFrmCalender*)>>> ways = {
        {"Esc in the grid", [](TFrmCalender* f) { QTest::keyClick(f->stgMain, Qt::Key_Escape); }},
        {"F12 in the grid", [](TFrmCalender* f) { QTest::keyClick(f->stgMain, Qt::Key_F12); }},
        {"F12 in the month box", [](TFrmCalender* f) { QTest::keyClick(f->cobMonth, Qt::Key_F12); }},
        {"Esc in the year box", [](TFrmCalender* f) { QTest::keyClick(f->edtYear, Qt::Key_Escape); }},
        {"the X button", [](TFrmCalender* f) { f->btnX->click(); }},
        {"the panel's X", [](TFrmCalender* f) { f->Frame_TimeSet1->btnX->click(); }},
        {"the panel's Cancel", [](TFrmCalender* f) { f->Frame_TimeSet1->bibCancel->click(); }},
        {"a double click on the form", [](TFrmCalender* f) { QTest::mouseDClick(f, Qt::LeftButton); }},
    };
    for (const auto& [title, close] : ways) {
        SCOPED_TRACE(title);
        // Reset on each round so the check after it shows a closed dialog left the value as it
        // was.
        Form->DateValue = EncodeDate(2026, 11, 14);
        // The panel is on so its X and Cancel buttons are shown and can be clicked.
        Form->UseTimeSet = true;
        const int result = DriveModal(Form.get(), [&] { return Form->ShowModal(anchor); }, [&] { close(Form.get()); });
        // Every way of closing, including a double click on the form itself, must reject rather
        // than accept.
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(Form->DateValue, EncodeDate(2026, 11, 14));
    }
}

} // namespace
