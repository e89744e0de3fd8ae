/*
 * Saves PNG images of the calendar pop-up, the date and time edits and the column filter pop-up
 * into the build tree's gallery folder, one image per state. Modal pop-ups are opened through
 * DriveModal; the action saves the image and then rejects the dialog so the modal loop ends. The
 * company calendar list is cleared in both set-up and tear-down, so months added by one test do
 * not change another test's images. Tear-down destroys the window before freeing the shared
 * calendar form.
 */
#include "calendar_test_env.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPainter>

#include "component/hv_cal_list.h"
#include "controls/frm_calender.h"
#include "controls/frm_column_list.h"
#include "controls/hv_edit_date.h"
#include "controls/hv_edit_time.h"

// Renders the date kit and the filter pop-up to build/gallery/*.png under the
// fixed clock of 14 November 2026, for a reviewer. Nothing is compared.
namespace {

class DateGallery : public DateKitTest
{
protected:
    void SetUp() override
    {
        DateKitTest::SetUp();
        // A fixed window size gives images of the same size on each run.
        Window->resize(480, 200);
        Window->setAutoFillBackground(true);
        HVCalList().Clear();
    }
    void TearDown() override
    {
        HVCalList().Clear();
        // The window and the edits it owns are destroyed first; only then is the shared calendar
        // form freed and the base fixture torn down.
        Window.reset();
        FreeCalendarForm();
        DateKitTest::TearDown();
    }

    static void SaveWidget(QWidget* w, const QString& name)
    {
        // Pending layout and paint events run first, so the grab shows the widget's current state.
        QApplication::processEvents();
        const QString dir = QStringLiteral(QTX_BINARY_DIR) + QStringLiteral("/gallery");
        QDir().mkpath(dir);
        // grab() renders only the widget and its children; the EXPECT fails the test if the file
        // cannot be written.
        EXPECT_TRUE(w->grab().save(dir + u'/' + name + QStringLiteral(".png")));
    }

    // Shows the pop-up modally just long enough to render it.
    void RenderCalendar(TFrmCalender* form, QWidget* anchor, const QString& name)
    {
        // Rejecting right after the save ends the ShowModal loop, so DriveModal returns and the
        // same form can be shown again.
        DriveModal(form, [&] { return form->ShowModal(anchor); }, [&] {
            SaveWidget(form, name);
            form->reject();
        });
    }
};

TEST_F(DateGallery, CalendarPopUp)
{
    ShowWindow();
    auto* anchor = PlainEdit(QStringLiteral("anchor"), 10, 10);
    anchor->show();
    TFrmCalender form;
    form.CalType = 1;
    form.UseHoliday = true;
    form.DateValue = plat::EncodeDate(2026, 11, 14) + plat::EncodeTime(9, 45, 0);
    RenderCalendar(&form, anchor, QStringLiteral("20_calendar_standard_colours"));

    // One character per day of the month, space by default. Days 1, 8, 13, 14, 15, 22 and 29 are
    // marked with '#', for example day 14 sets index 13.
    QString days(30, u' ');
    for (int d : {1, 8, 13, 14, 15, 22, 29})
        days[d - 1] = u'#';
    HVCalList().Add(2026, 11, days);
    RenderCalendar(&form, anchor, QStringLiteral("21_calendar_company_month"));

    // The same form, with its date and company month still set, is rendered a third time with the
    // time panel switched on.
    form.UseTimeSet = true;
    RenderCalendar(&form, anchor, QStringLiteral("22_calendar_time_panel"));
}

TEST_F(DateGallery, DateAndTimeEdits)
{
    // The flag is set before the edits are constructed, so each of them gets a calendar button.
    HVSetUp().Use_Calendar = true;
    auto* date = new THVEditDate(Window.get());
    date->SetBounds(90, 20, 90, 22);
    date->SetHVLabelCaption(QStringLiteral("Due"));
    auto* time = new THVEditTime(Window.get());
    time->SetBounds(182, 20, 50, 22);
    // Coupling the time edit moves the date edit's calendar button past the time edit's right
    // edge, as the date edit tests check.
    date->SetBelongedControl(time);
    date->SetValue(plat::EncodeDate(2026, 11, 20));
    // The integer is read as hhmm, so 1430 shows as 14:30.
    time->SetIntValue(1430);

    auto* month = new THVEditDate(Window.get());
    month->SetBounds(90, 60, 90, 22);
    month->SetHVLabelCaption(QStringLiteral("Month"));
    month->SetDateFormatType(dftYearMonth);
    month->SetValue(plat::EncodeDate(2026, 11, 1));

    auto* readOnly = new THVEditDate(Window.get());
    readOnly->SetBounds(90, 100, 90, 22);
    readOnly->SetHVLabelCaption(QStringLiteral("Fixed"));
    readOnly->SetValue(plat::EncodeDate(2026, 11, 14));
    readOnly->SetReadOnly(true);
    // ShowWindow gives the first date edit the focus, so the image shows its focused look.
    ShowWindow(date);
    SaveWidget(Window.get(), QStringLiteral("23_date_edits_time_year_month_read_only"));
}

TEST_F(DateGallery, ColumnFilterPopUp)
{
    TFrmColumnList popup;
    popup.AllItems() = {QStringLiteral("(All)"), QStringLiteral("Apple"), QStringLiteral("Pear"),
                        QStringLiteral("Plum"), QStringLiteral("Fig"), QStringLiteral("Kiwi")};
    DriveModal(&popup, [&] { return popup.exec(); }, [&] {
        SaveWidget(&popup, QStringLiteral("24_filter_all_mode"));
        popup.reject();
    });
    // Positions 2 and 5 make the second image show Pear and Kiwi checked instead of all mode.
    popup.SelectIndexes = {2, 5};
    DriveModal(&popup, [&] { return popup.exec(); }, [&] {
        SaveWidget(&popup, QStringLiteral("25_filter_two_entries"));
        popup.reject();
    });
}

} // namespace
