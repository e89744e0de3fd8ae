/*
 * Implements a date edit that accepts only digits and "/", turns the typed text into a date
 * through the completion helper when Enter is pressed or the edit is left, and rewrites the text
 * in the setup's layout. A failed check raises an exception. On leaving, the message and the
 * return of the focus are posted to the event loop, and a file-wide counter keeps the control that
 * briefly holds the focus from running its own check meanwhile. An optional tool button, or F12,
 * opens the shared calendar form, seeded with the current date and, for a coupled THVEditTime, its
 * time of day. The chosen value is written back to both and then handled as a typed Enter.
 */
#include "controls/hv_edit_date.h"

#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "controls/frm_calender.h"
#include "controls/hv_edit_time.h"
#include "util/date_completion.h"
#include "util/form_position.h"
#include "util/hv_setup.h"
#include "util/orvel_excepted.h"
#include "util/orvel_messages.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/threads.h"

namespace {

// Counts nested ReturnFocus calls rather than holding a flag, so HVFocusReturning stays true until
// every return in progress has finished.
int GFocusReturning = 0;

// Gives the focus back to an edit after a failed check on leaving; the
// control that had it meanwhile runs no exit check.
void ReturnFocus(QWidget* edit)
{
    ++GFocusReturning;
    gloOrvelLib_SafeSetFocus(edit);
    --GFocusReturning;
}

// Drops the day field from an uppercase layout: "YYYY/MM/DD" becomes "YYYY/MM" and "DD/MM/YYYY"
// becomes "MM/YYYY"; the match is case-sensitive, so callers uppercase first.
QString WithoutDay(QString s)
{
    return s.remove(QStringLiteral("/DD")).remove(QStringLiteral("DD/"));
}

} // namespace

bool HVFocusReturning()
{
    return GFocusReturning > 0;
}

THVEditDate::THVEditDate(QWidget* parent) : THVLabeledEdit(parent)
{
    Init();
    // Passing the site's own switch always gets past the equality test in SetUseCalender, so the
    // button exists exactly when the site enables the calendar.
    SetUseCalender(HVSetUp().Use_Calendar);
}

THVEditDate::THVEditDate(QWidget* parent, TWithoutCalendar) : THVLabeledEdit(parent)
{
    Init();
}

void THVEditDate::Init()
{
    setObjectName(QStringLiteral("HVEditDate"));
    // Ten characters fit a four-digit year, a two-digit month and day, and two slashes.
    SetMaxLength(10);
    // Dates are digits and "/": no input-method composition.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

THVEditDate::~THVEditDate()
{
    // The time edit is unlinked only while it still points back here, so a time edit already
    // coupled to another date edit is left alone.
    if (auto* time = CoupledTimeEdit(); time && time->HVEditDate() == this)
        time->SetHVEditDate(nullptr);
    FreeCalendarButton();
}

THVEditTime* THVEditDate::CoupledTimeEdit() const
{
    return qobject_cast<THVEditTime*>(FBelongedControl.data());
}

// ---- Properties ---------------------------------------------------------------

void THVEditDate::SetDateFormatType(TDateFormatType value)
{
    if (value == FDateFormatType)
        return;
    FDateFormatType = value;
    // Switching between day and month precision clears the text, since the old text is in the
    // other layout.
    SetValue(0);
}

QString THVEditDate::DateLayout(bool upper) const
{
    QString layout = HVSetUp().YMD;
    if (FDateFormatType == dftYearMonth)
        layout = WithoutDay(layout.toUpper());
    return upper ? layout.toUpper() : layout;
}

plat::TDateTime THVEditDate::Value() const
{
    QString text = this->text().trimmed();
    if (text.isEmpty())
        return 0;
    // A month-only text is first expanded into a full date text in the setup's order, so the same
    // date parser reads it.
    if (FDateFormatType == dftYearMonth)
        text = YearMonthToDateText(text, HVSetUp().YMD);
    plat::TDateTime value = 0;
    if (!plat::TryStrToDate(text, value))
        return 0;
    return value;
}

void THVEditDate::SetValue(plat::TDateTime x)
{
    // Zero and negative values both give an empty text.
    if (x > 0) {
        QString layout = plat::FormatSettings().ShortDateFormat.toUpper();
        if (FDateFormatType == dftYearMonth)
            layout = WithoutDay(layout);
        setText(plat::FormatDateTime(layout, x));
    } else {
        setText(QString());
    }
    // FValue keeps only the day part: for 45000.75 it holds 45000, while the calendar form below
    // still receives 45000.75 so its time of day survives; a negative value seeds the form with
    // the current time instead.
    FValue = std::trunc(x);
    if (FCalenderButton) {
        TFrmCalender* form = GetCalendarForm();
        form->DateValue = FValue < 0 ? plat::Now() : FValue + (x > 0 ? x - std::trunc(x) : 0);
    }
}

int THVEditDate::Year() const
{
    const plat::TDateTime v = Value();
    return v == 0 ? 0 : plat::YearOf(v);
}

int THVEditDate::Month() const
{
    const plat::TDateTime v = Value();
    return v == 0 ? 0 : plat::MonthOf(v);
}

int THVEditDate::Day() const
{
    const plat::TDateTime v = Value();
    return v == 0 ? 0 : plat::DayOf(v);
}

int THVEditDate::YMD() const
{
    const plat::TDateTime v = Value();
    // Packs the date as year*10000 + month*100 + day, so two results compare in the same order as
    // the dates; an empty or unreadable text gives 0.
    if (v == 0)
        return 0;
    int y = 0, m = 0, d = 0;
    plat::DecodeDate(v, y, m, d);
    return y * 10000 + m * 100 + d;
}

void THVEditDate::SetUseCalender(bool value)
{
    // A request that differs from the site's switch is dropped, so an edit can neither gain a
    // button the site disabled nor lose one it enabled.
    if (value != HVSetUp().Use_Calendar)
        return;
    FUseCalender = value;
    if (value) {
        if (!FCalenderButton)
            CreateCalendarButton();
    } else {
        FreeCalendarButton();
    }
}

void THVEditDate::SetBelongedControl(QWidget* value)
{
    // The former time edit is unlinked before the new one is linked; a widget that is not a time
    // edit can be set and only moves the button.
    if (auto* former = CoupledTimeEdit(); former && former->HVEditDate() == this)
        former->SetHVEditDate(nullptr);
    FBelongedControl = value;
    if (auto* time = CoupledTimeEdit())
        time->SetHVEditDate(this);
    AlignCalendarButton();
}

void THVEditDate::SetReadOnly(bool value)
{
    setReadOnly(value);
    // Reapplying the current enabled state runs FollowState, which disables the button of a
    // read-only edit.
    SetEnabled(isEnabled());
}

void THVEditDate::SetEnabled(bool value)
{
    setEnabled(value);
    FollowState();
}

void THVEditDate::SetError(bool value)
{
    // Restoring the border is no leaving of the edit.
    FSkipCheck = true;
    THVLabeledEdit::SetError(value);
    FSkipCheck = false;
}

void THVEditDate::MoveLeft(std::initializer_list<QWidget*> controls)
{
    for (QWidget* w : controls)
        if (w)
            w->move(w->x() - FButtonWidth, w->y());
}

// ---- The button ---------------------------------------------------------------

void THVEditDate::CreateCalendarButton()
{
    TFrmCalender* form = GetCalendarForm();
    // The button is a sibling in the edit's parent, so it can sit outside the edit's rectangle;
    // NoFocus keeps a click from taking the focus and starting the exit check.
    FCalenderButton = new QToolButton(parentWidget());
    FCalenderButton->setObjectName(QStringLiteral("CalenderButton"));
    FCalenderButton->setIcon(form->ButtonImg());
    FCalenderButton->setFocusPolicy(Qt::NoFocus);
    HVMarkOwnedPart(FCalenderButton, this);
    connect(FCalenderButton, &QToolButton::clicked, this, [this] { CalendarButtonClick(); });
    AlignCalendarButton();
    FollowState();
}

void THVEditDate::FreeCalendarButton()
{
    HVDeleteOwned(FCalenderButton);
}

void THVEditDate::AlignCalendarButton()
{
    if (!FCalenderButton)
        return;
    const QWidget* beside = FBelongedControl ? FBelongedControl.data() : this;
    // With a coupled control the button goes right of that control, not of this edit. With no
    // coupled control, an edit at x 100 that is 80 wide puts the 20-pixel button at x 180. The y
    // and height always come from this edit.
    FCalenderButton->setGeometry(beside->x() + beside->width(), y(), FButtonWidth, contentsRect().height() + 4);
}

void THVEditDate::BoundsChanged()
{
    THVLabeledEdit::BoundsChanged();
    AlignCalendarButton();
}

void THVEditDate::FollowState()
{
    THVLabeledEdit::FollowState();
    if (!FCalenderButton)
        return;
    // The button must follow the edit into a new parent, since its position is in the parent's
    // coordinates.
    if (FCalenderButton->parentWidget() != parentWidget())
        FCalenderButton->setParent(parentWidget());
    // A read-only edit keeps its button visible but disabled.
    FCalenderButton->setEnabled(isEnabled() && !isReadOnly());
    FCalenderButton->setVisible(!isHidden() && parentWidget());
    AlignCalendarButton();
}

void THVEditDate::changeEvent(QEvent* event)
{
    THVLabeledEdit::changeEvent(event);
    if (event->type() == QEvent::ReadOnlyChange)
        FollowState();
}

// ---- Checking -----------------------------------------------------------------

void THVEditDate::CheckDate()
{
    const QString S = text().trimmed();
    if (S.isEmpty()) {
        setText(QString());
        SetValue(0);
        return;
    }
    try {
        const QString O = HVSetUp().YMD.toUpper();
        QString typed = S;
        if (FDateFormatType == dftYearMonth)
            typed = YearMonthToDateText(typed, O);
        // Short inputs are completed from today's date in the setup's order before parsing.
        const QString completed = CompleteDateText(typed, O, plat::FormatSettings().ShortDateFormat, plat::Date(),
                                                   TDateCompletion::dcDateEdit);
        plat::TDateTime date = 0;
        if (!plat::TryStrToDate(completed, date)) {
            ErrorShownFlag = false;
            HVResetLangFromCommandLine();
            // With an order of "YYYY/MM/DD" the message receives that order, "YYYYMMDD" and
            // "MM/DD" as its three arguments.
            QString withoutYear = O;
            withoutYear.remove(QStringLiteral("YYYY/")).remove(QStringLiteral("/YYYY"));
            QString withoutSlash = O;
            withoutSlash.remove(u'/');
            const QString message =
                gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ERRFORMOFDATE"), {O, withoutSlash, withoutYear});
            throw Exception(QStringLiteral("\r\n") + message);
        }
        SetValue(date);
    } catch (...) {
        // Any failure, including one raised by the completion helper, sends the focus back here
        // and propagates, so the caller decides when the message appears.
        ErrorShownFlag = false;
        gloOrvelLib_SafeSetFocus(this);
        throw;
    }
    // A successful value is shown again in the setup's layout, which may differ from the
    // format-settings layout SetValue has just written.
    if (FValue > 0)
        setText(plat::FormatDateTime(DateLayout(false), FValue));
}

// ---- Keys and focus -------------------------------------------------------------

void THVEditDate::FilterKeyPress(QChar& key)
{
    // Enter checks first; if the check throws, the key is never filtered or passed on.
    if (key == u'\r')
        CheckDate();
    // Control characters such as Backspace pass. Anything other than a digit or "/" beeps, is
    // cleared and never reaches the base filter.
    if (key.unicode() < 32 || key == u'/' || (key >= u'0' && key <= u'9')) {
        setModified(true);
    } else {
        plat::Beep();
        key = QChar();
        return;
    }
    THVLabeledEdit::FilterKeyPress(key);
}

void THVEditDate::DoEnter()
{
    THVLabeledEdit::DoEnter();
    // Starting each visit unmodified lets the setModified in FilterKeyPress tell whether anything
    // was typed during it.
    setModified(false);
}

void THVEditDate::DoExit()
{
    // No check runs while SetError redraws the border or while an edit is getting its focus back,
    // which avoids a second message for one failure.
    if (!FSkipCheck && !HVFocusReturning()) {
        try {
            CheckDate();
        } catch (...) {
            // The focus change is still under way: the message and the return
            // of the focus come after it, and the exit steps do not run.
            QPointer<THVEditDate> self(this);
            std::exception_ptr error = std::current_exception();
            QTimer::singleShot(0, this, [self, error] {
                // The guarded pointer means an edit deleted before the event loop runs is skipped,
                // and only the exception is reported.
                if (self)
                    ReturnFocus(self);
                plat::HandleMainThreadException(error);
            });
            return;
        }
    }
    THVLabeledEdit::DoExit();
}

void THVEditDate::KeyDown(int& key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_F12) {
        if (!isReadOnly())
            CalendarButtonClick();
        // F12 is consumed even on a read-only edit, so it never reaches the base handler.
        key = 0;
    }
    THVLabeledEdit::KeyDown(key, modifiers);
}

void THVEditDate::CalendarButtonClick()
{
    try {
        // On a failure CheckDate still puts the focus back, but no message appears; the calendar
        // then opens from whatever Value() can read.
        CheckDate();
    } catch (...) {
        // A wrong date before the pop-up opens is dropped.
    }
    // Without a button, for example F12 on a button-less edit, only the check runs.
    if (!FCalenderButton)
        return;
    QPointer<THVEditDate> self(this);
    TFrmCalender* form = GetCalendarForm();
    if (Value() <= 0)
        form->DateValue = plat::Now();
    form->UseTimeSet = false;
    THVEditTime* time = CoupledTimeEdit();
    // Only an exact THVEditTime, not a subclass, lends its time of day: the form gets the date
    // part of its value plus the time's fraction.
    if (time && time->metaObject() == &THVEditTime::staticMetaObject) {
        const plat::TDateTime t = time->Value();
        form->DateValue = std::trunc(form->DateValue) + (t - std::trunc(t));
        form->UseTimeSet = HVSetUp().Use_TimePanel;
    } else {
        time = nullptr;
    }
    const int result = form->ShowModal(this);
    // The modal loop can destroy this edit; nothing is touched after that.
    if (!self)
        return;
    if (result != QDialog::Accepted) {
        gloOrvelLib_SafeSetFocus(this);
        return;
    }
    const plat::TDateTime chosen = form->DateValue;
    if (OnCalenderSelect)
        OnCalenderSelect(this, chosen);
    SetValue(chosen);
    // The time edit is written only if it is still the coupled one after the modal loop.
    if (time && CoupledTimeEdit() == time)
        time->SetValue(chosen);
    gloOrvelLib_SafeSetFocus(this);
    // Enter as if typed: the check runs again and, with moReturn, the focus
    // moves on.
    QChar key = u'\r';
    KeyPress(key);
}
