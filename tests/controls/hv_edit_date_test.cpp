/*
 * Tests the date edit, its calendar pop-up and the time edit under the fixed clock of the date
 * test environment. Set-up writes a resource file with the date and time error texts and reloads
 * the resources. It also routes exceptions raised on the main thread into Errors, so a failed
 * check can be asserted instead of ending the run; tear-down puts the previous handler back. Tests
 * type keys, leave with Tab, and read back the text, the values and which widget has focus. Beeps
 * and message boxes are read from the recording Dialogs, and the shared calendar form is driven
 * modally through DriveModal.
 */
#include "calendar_test_env.h"

#include <QApplication>
#include <QTableWidget>
#include <QToolButton>

#include "controls/frm_calender.h"
#include "controls/hv_edit_date.h"
#include "controls/hv_edit_time.h"
#include "controls/time_set_frame.h"
#include "util/orvel_excepted.h"
#include "platform/exception.h"
#include "platform/threads.h"

namespace {

using plat::EncodeDate;
using plat::EncodeTime;

class EditDateTest : public DateKitTest
{
protected:
    void SetUp() override
    {
        DateKitTest::SetUp();
        // The date message has placeholders <0>, <1> and <2> that the edit fills with the accepted
        // input formats.
        WriteResource(QStringLiteral("Resource.txt"),
                      NormalTexts() + "MES_ERRFORMOFDATE=Bad date: <0> or <1> or <2>\n"
                                      "ERRORTIMEVALUE=Bad time\n");
        // The resources are freed and loaded again, so the texts just written are the ones used.
        FreeHVResource();
        HVResource();
        // The kit's Exception adds its message to Errors; any other exception adds "?", so it is
        // still counted.
        FPrevious = plat::SetMainThreadExceptionHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const Exception& ex) {
                Errors << ex.Message();
            } catch (...) {
                Errors << QStringLiteral("?");
            }
        });
        // A plain edit that the date edit's Tab can move to, named so FocusName() can report it.
        Next = PlainEdit(QStringLiteral("next"), 300, 10);
    }
    void TearDown() override
    {
        // The previous handler is restored first, then the window and its edits are destroyed, and
        // only then is the calendar form freed.
        plat::SetMainThreadExceptionHandler(FPrevious);
        Window.reset();
        FreeCalendarForm();
        DateKitTest::TearDown();
    }

    THVEditDate* DateEdit(bool withCalendar, const QString& name = QStringLiteral("date"))
    {
        // The setting is read when the edit is constructed, so it has to be set before the new.
        HVSetUp().Use_Calendar = withCalendar;
        auto* e = new THVEditDate(Window.get());
        e->setObjectName(name);
        e->SetBounds(10, 10, 100, 22);
        return e;
    }

    // Leaves the edit by Tab and lets the posted steps run.
    static void Leave(QWidget* edit)
    {
        QTest::keyClick(edit, Qt::Key_Tab);
        QApplication::processEvents();
        QApplication::processEvents();
    }

    QStringList Errors;
    QLineEdit* Next = nullptr;
    plat::MainThreadExceptionHandler FPrevious;
};

TEST_F(EditDateTest, TypingAndLeaving)
{
    THVEditDate* edit = DateEdit(false);
    ShowWindow(edit);
    TypeText(edit, QStringLiteral("7"));
    Leave(edit);
    // A single typed day is completed with the fixed clock's month and year; YMD packs the date as
    // year * 10000 + month * 100 + day.
    EXPECT_EQ(edit->text(), "2026/11/07");
    EXPECT_EQ(edit->Value(), EncodeDate(2026, 11, 7));
    EXPECT_EQ(edit->YMD(), 20261107);
    EXPECT_EQ(FocusName(), "next");
    EXPECT_TRUE(Errors.isEmpty());

    // A letter beeps and inserts nothing.
    edit->setFocus();
    QApplication::processEvents();
    edit->clear();
    TypeText(edit, QStringLiteral("a-"));
    EXPECT_EQ(edit->text(), "");
    // One beep for each refused character, 'a' and '-'.
    EXPECT_EQ(Dialogs->CallsOf(plat::RecordingDialogs::Kind::Beep).size(), 2u);

    // Empty: Value 0 and no message.
    Leave(edit);
    EXPECT_EQ(edit->Value(), 0);
    // An empty edit gives zero for each part of the date, not just for Value.
    EXPECT_EQ(edit->Year() + edit->Month() + edit->Day() + edit->YMD(), 0);
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(EditDateTest, AWrongDateShowsOneFilledMessageAndKeepsTheFocus)
{
    THVEditDate* edit = DateEdit(false);
    // The neighbour is a date edit whose own check would fail: it must not run.
    auto* other = new THVEditDate(Window.get(), THVEditDate::TWithoutCalendar{});
    other->setObjectName(QStringLiteral("other"));
    other->SetBounds(150, 10, 100, 22);
    // The neighbour holds text that would fail its own check and comes next in tab order, so a
    // wrongly moved focus would show up as a second error.
    other->setText(QStringLiteral("99999"));
    QWidget::setTabOrder(edit, other);
    ShowWindow(edit);
    TypeText(edit, QStringLiteral("0231"));
    // The flag is set before leaving, and the check is expected to clear it while reporting
    // exactly one error.
    ErrorShownFlag = true;
    Leave(edit);
    ASSERT_EQ(Errors.size(), 1);
    // The message starts with CR LF, and its placeholders are filled with the three accepted
    // formats.
    EXPECT_EQ(Errors[0], "\r\nBad date: YYYY/MM/DD or YYYYMMDD or MM/DD");
    EXPECT_FALSE(ErrorShownFlag.load());
    EXPECT_EQ(FocusName(), "date");
    EXPECT_EQ(edit->text(), "0231");
    EXPECT_EQ(other->text(), "99999");
    ErrorShownFlag = true;

    // Enter runs the check at once.
    edit->setText(QStringLiteral("12-31"));
    // Return checks and reformats the text at once, completing "12-31" with the fixed clock's
    // year.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "2026/12/31");
}

TEST_F(EditDateTest, YearMonthEditAndF12WhenReadOnly)
{
    THVEditDate* edit = DateEdit(true);
    edit->SetDateFormatType(dftYearMonth);
    ShowWindow(edit);
    TypeText(edit, QStringLiteral("202611"));
    Leave(edit);
    EXPECT_EQ(edit->text(), "2026/11");
    // A year-month edit shows only year and month, and its value is the first day of that month.
    EXPECT_EQ(edit->Value(), EncodeDate(2026, 11, 1));

    int f12 = 0;
    edit->OnFKeyEvent(12) = [&](QObject*) { ++f12; };
    // Making the edit read-only disables its calendar button; F12 then neither calls the F12
    // handler nor opens the calendar.
    edit->SetReadOnly(true);
    EXPECT_FALSE(edit->CalenderButton()->isEnabled());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F12);
    EXPECT_EQ(f12, 0);
    EXPECT_FALSE(GetCalendarForm()->isVisible());
}

TEST_F(EditDateTest, CalendarWithACoupledTimeEditAndCancel)
{
    // With the time panel enabled and a coupled time edit, the calendar opens with its time frame
    // in use.
    HVSetUp().Use_TimePanel = true;
    THVEditDate* edit = DateEdit(true);
    auto* time = new THVEditTime(Window.get());
    time->setObjectName(QStringLiteral("time"));
    time->SetBounds(112, 10, 50, 22);
    edit->SetBelongedControl(time);
    time->setText(QStringLiteral("0930"));
    edit->setText(QStringLiteral("2026/11/14"));
    ShowWindow(edit);
    TFrmCalender* form = GetCalendarForm();
    plat::TDateTime selected = -1;
    edit->OnCalenderSelect = [&](QObject*, plat::TDateTime d) { selected = d; };

    const int result = DriveModal(form, [&] {
        edit->CalendarButtonClick();
        return form->result();
    }, [&] {
        EXPECT_TRUE(form->UseTimeSet);
        EXPECT_EQ(form->Frame_TimeSet1->TimeValue(), EncodeTime(9, 30, 0));
        // The frame is cleared and the digits 1, 4, 3 and 0 are entered, giving 14:30.
        form->Frame_TimeSet1->spbClearClick();
        for (int d : {1, 4, 3, 0})
            form->Frame_TimeSet1->spbDigits[d]->click();
        form->SetCurrentCell(4, 4); // 20 November
        // OK on the time frame accepts the dialog. The selection handler then gets the date plus
        // the time, and both edits are updated.
        form->Frame_TimeSet1->bibOk->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(selected, EncodeDate(2026, 11, 20) + EncodeTime(14, 30, 0));
    EXPECT_EQ(edit->text(), "2026/11/20");
    EXPECT_EQ(time->text(), "14:30");

    // Cancel leaves the value and puts the focus back in the edit.
    Next->setFocus();
    QApplication::processEvents();
    const int cancelled = DriveModal(form, [&] {
        edit->CalendarButtonClick();
        return form->result();
    }, [&] { QTest::keyClick(form->stgMain, Qt::Key_Escape); });
    EXPECT_EQ(cancelled, QDialog::Rejected);
    EXPECT_EQ(edit->Value(), EncodeDate(2026, 11, 20));
    // The window's focus is back in the edit (the offscreen platform need not
    // make the window active again).
    EXPECT_EQ(Window->focusWidget(), edit);
}

TEST_F(EditDateTest, ButtonFollowsTheEditAndItsTimeEdit)
{
    THVEditDate* edit = DateEdit(true);
    ShowWindow(edit);
    QToolButton* button = edit->CalenderButton();
    ASSERT_NE(button, nullptr);
    // The button is placed at the edit's right edge: 10 + 100 = 110. It moves with SetBounds, so
    // 20 + 90 = 110 again.
    EXPECT_EQ(button->geometry().topLeft(), QPoint(110, 10));
    EXPECT_EQ(button->width(), 20);
    edit->SetEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    edit->SetEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    edit->hide();
    EXPECT_FALSE(button->isVisible());
    edit->show();
    EXPECT_TRUE(button->isVisible());
    edit->SetBounds(20, 40, 90, 22);
    EXPECT_EQ(button->geometry().topLeft(), QPoint(110, 40));

    auto* time = new THVEditTime(Window.get());
    time->SetBounds(112, 40, 50, 22);
    edit->SetBelongedControl(time);
    // Once a time edit is coupled, the button follows the time edit's right edge instead: 112 + 50
    // = 162, then 120 + 60 = 180. The time edit also links back to the date edit.
    EXPECT_EQ(button->x(), 162);
    time->SetBounds(120, 40, 60, 22);
    EXPECT_EQ(button->x(), 180);
    EXPECT_EQ(time->HVEditDate(), edit);

    // True again keeps the button; switching the site's calendar off has no
    // effect on an edit, switching the edit off frees the button.
    edit->SetUseCalender(true);
    EXPECT_EQ(edit->CalenderButton(), button);
    HVSetUp().Use_Calendar = false;
    edit->SetUseCalender(true);
    EXPECT_EQ(edit->CalenderButton(), button);
    edit->SetUseCalender(false);
    EXPECT_EQ(edit->CalenderButton(), nullptr);
}

TEST_F(EditDateTest, ALaterEditWithoutCalendarLeavesTheButtonsWorking)
{
    THVEditDate* edit = DateEdit(true);
    ShowWindow(edit);
    auto* plain = new THVEditDate(Window.get(), THVEditDate::TWithoutCalendar{});
    plain->SetBounds(10, 60, 100, 22);
    EXPECT_EQ(plain->CalenderButton(), nullptr);
    TFrmCalender* form = GetCalendarForm();
    bool opened = false;
    DriveModal(form, [&] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F12);
        return form->result();
    }, [&] {
        opened = form->isVisible();
        form->reject();
    });
    EXPECT_TRUE(opened);
}

TEST_F(EditDateTest, DestructionInEitherOrder)
{
    for (bool dateFirst : {true, false}) {
        SCOPED_TRACE(dateFirst);
        THVEditDate* edit = DateEdit(true);
        auto* time = new THVEditTime(Window.get());
        edit->SetBelongedControl(time);
        QPointer<QToolButton> button = edit->CalenderButton();
        if (dateFirst) {
            delete edit;
            // Deleting the date edit clears the time edit's link and frees the button, so moving
            // the time edit afterwards does not touch the deleted edit.
            EXPECT_EQ(time->HVEditDate(), nullptr);
            EXPECT_TRUE(button.isNull());
            time->SetBounds(1, 1, 50, 22);
            delete time;
        } else {
            delete time;
            // Deleting the time edit clears the date edit's link before the date edit is moved and
            // deleted.
            EXPECT_EQ(edit->BelongedControl(), nullptr);
            edit->SetBounds(1, 1, 100, 22);
            delete edit;
            EXPECT_TRUE(button.isNull());
        }
    }
}

// ---- The time edit -------------------------------------------------------------

TEST_F(EditDateTest, TimeEditCompletesReformatsAndReports)
{
    auto* time = new THVEditTime(Window.get());
    time->setObjectName(QStringLiteral("time"));
    time->SetBounds(10, 10, 60, 22);
    int exits = 0;
    // Counts OnExit, which the test expects once for each accepted time that is left with Tab.
    time->OnExit = [&](QObject*) { ++exits; };
    ShowWindow(time);
    struct Case
    {
        const char* Typed;
        const char* Shown;
    };
    for (const Case& c : {Case{"930", "09:30"}, Case{"1745", "17:45"}, Case{"9:05", "09:05"}, Case{"a1b", "1"}}) {
        SCOPED_TRACE(c.Typed);
        time->setFocus();
        QApplication::processEvents();
        time->clear();
        TypeText(time, QString::fromLatin1(c.Typed));
        // The case with letters checks only the typed text and skips Leave, which is why three
        // exits are expected and not four.
        if (QString::fromLatin1(c.Shown) == "1") {
            // Letters are dropped without a sound.
            EXPECT_EQ(time->text(), "1");
            EXPECT_TRUE(Dialogs->CallsOf(plat::RecordingDialogs::Kind::Beep).empty());
            continue;
        }
        Leave(time);
        EXPECT_EQ(time->text(), c.Shown);
    }
    EXPECT_EQ(exits, 3);

    time->setFocus();
    QApplication::processEvents();
    time->clear();
    // "2561" is reformatted to 25:61 but refused when leaving: one "Bad time" box appears, the
    // focus stays, and OnExit does not fire.
    TypeText(time, QStringLiteral("2561"));
    Leave(time);
    const auto boxes = Dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Text, "Bad time");
    EXPECT_EQ(FocusName(), "time");
    EXPECT_EQ(exits, 3);
    EXPECT_EQ(time->text(), "25:61");
}

TEST_F(EditDateTest, TimeEditValuesBothWays)
{
    auto* time = new THVEditTime(Window.get());
    // A new time edit shows 00:00.
    EXPECT_EQ(time->text(), "00:00");
    // The integer is read as hhmm, so 905 shows as 09:05.
    time->SetIntValue(905);
    EXPECT_EQ(time->text(), "09:05");
    time->SetIntValue(2575);
    EXPECT_EQ(time->text(), "25:75");
    time->setText(QStringLiteral("17:45"));
    EXPECT_EQ(time->IntValue(), 1745);
    // Seconds are dropped when shown: 8:07:59 appears as 08:07.
    time->SetValue(EncodeTime(8, 7, 59));
    EXPECT_EQ(time->text(), "08:07");
    time->setText(QStringLiteral("1745"));
    // Reading the value parses "1745" as 17:45 but leaves the text as typed.
    EXPECT_EQ(time->Value(), EncodeTime(17, 45, 0));
    EXPECT_EQ(time->text(), "1745");
    // Reading junk gives 0 and keeps the text; IntValue raises.
    time->setText(QStringLiteral("ab"));
    EXPECT_EQ(time->Value(), 0);
    EXPECT_EQ(time->text(), "ab");
    EXPECT_THROW(time->IntValue(), EConvertError);
    time->clear();
    EXPECT_EQ(time->IntValue(), 0);
}

} // namespace
