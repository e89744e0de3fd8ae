#pragma once

#include <functional>

#include <QPointer>
#include <QToolButton>

#include "controls/hv_labeled_edit.h"
#include "platform/datetime.h"

class QAbstractButton;
class THVEditTime;

enum TDateFormatType
{
    dftYearMonthDay,
    dftYearMonth,
};

using TCalendarSelectEvent = std::function<void(QObject* Sender, plat::TDateTime SelDate)>;

// The kit's date entry: digits and "/" typed, short texts completed into a
// full date in the configured order (util/date_completion.h) when the edit is
// left or Enter is pressed, the date shown in the site's layout, a wrong date
// reported with MES_ERRFORMOFDATE. With the site's calendar switch on it
// carries a button (and F12) that opens the shared calendar pop-up; a time
// edit set as BelongedControl stands between the edit and its button and
// receives the time chosen there. A dftYearMonth edit holds a month.
//
// Every edit with a button reaches the one pop-up (GetCalendarForm); edits
// without a button never touch it.
class THVEditDate : public THVLabeledEdit
{
    Q_OBJECT

public:
    // Follows the site's calendar switch (HVSetUp().Use_Calendar).
    explicit THVEditDate(QWidget* parent = nullptr);
    struct TWithoutCalendar
    {
    };
    // No calendar button until UseCalender is set.
    THVEditDate(QWidget* parent, TWithoutCalendar);
    ~THVEditDate() override;

    TDateFormatType DateFormatType() const { return FDateFormatType; }
    void SetDateFormatType(TDateFormatType value);
    // Reading converts the text without completing it (0 for an empty or
    // unreadable text) and never changes it.
    plat::TDateTime Value() const;
    void SetValue(plat::TDateTime x);
    int Decimal = 0;
    bool UseCalender() const { return FUseCalender; }
    // Ignored unless it equals the site's calendar switch; True again keeps
    // the button there is.
    void SetUseCalender(bool value);
    QWidget* BelongedControl() const { return FBelongedControl; }
    void SetBelongedControl(QWidget* value);
    TCalendarSelectEvent OnCalenderSelect;
    bool ReadOnly() const { return isReadOnly(); }
    virtual void SetReadOnly(bool value);
    void SetEnabled(bool value);

    int YMD() const;
    int Year() const;
    int Month() const;
    int Day() const;
    QToolButton* CalenderButton() const { return FCalenderButton; }

    // Completes, checks and formats the text; raises with the filled
    // MES_ERRFORMOFDATE text on a wrong date (the edit takes the focus back).
    void CheckDate();
    // Left := Left - the button width for each control.
    void MoveLeft(std::initializer_list<QWidget*> controls);
    void AlignCalendarButton();
    // The button's click and F12.
    void CalendarButtonClick();

    void FilterKeyPress(QChar& key) override;
    void SetError(bool value) override;

protected:
    void DoEnter() override;
    void DoExit() override;
    void KeyDown(int& key, Qt::KeyboardModifiers modifiers) override;
    void BoundsChanged() override;
    void FollowState() override;
    void changeEvent(QEvent* event) override;

private:
    void Init();
    void CreateCalendarButton();
    void FreeCalendarButton();
    QString DateLayout(bool upper) const;
    THVEditTime* CoupledTimeEdit() const;

    plat::TDateTime FValue = 0;
    QPointer<QWidget> FBelongedControl;
    bool FUseCalender = false;
    QPointer<QToolButton> FCalenderButton;
    TDateFormatType FDateFormatType = dftYearMonthDay;
    bool FSkipCheck = false;
    int FButtonWidth = 20;
};

// True while a kit edit gives the focus back after a failed check on
// leaving; the control that briefly had the focus runs no exit check then.
bool HVFocusReturning();
