#pragma once

#include <QFrame>

#include "platform/datetime.h"

class QLabel;
class QPushButton;
class QToolButton;
class THVCombobox;

// The time panel of the calendar pop-up: an hour and a minute box filled
// with the mouse through a keypad, digit by digit, with a marker under the
// digit that comes next; the current time, undo to the value given, clear,
// and OK, Cancel and X buttons that the host wires.
//
// The keypad's speed buttons take no focus, so a click leaves the focus in
// the box; entering a box again puts the cursor on its first digit. The
// boxes take no typing, paste, drop or input method: only their lists and
// the keypad change them.
class TFrame_TimeSet : public QFrame
{
    Q_OBJECT

public:
    explicit TFrame_TimeSet(QWidget* parent = nullptr);

    // Writing remembers the value as the one undo returns to and shows its
    // hour and minute; reading gives the boxes' hour and minute with the
    // seconds of the time decoded last.
    plat::TDateTime TimeValue() const;
    void SetTimeValue(plat::TDateTime value);
    // 0 first hour digit, 1 second hour digit, 2 first minute digit, 3 second
    // minute digit.
    int ActionPos() const { return FActionPos; }
    void SetActionPos(int value);

    void SetFontValue(const QFont& font);
    void SetCalCaption(const QString& sOk, const QString& sCancel, const QString& sClear, const QString& sNowTime,
                       const QString& sReturn);

    // The keypad's actions (the buttons call them).
    void NumBtnClick(int digit);
    void spbBSClick();
    void spbClearClick();
    void spbNowClick();
    void spbReturnClick();

    THVCombobox* cobHour = nullptr;
    THVCombobox* cobMin = nullptr;
    QLabel* labMark = nullptr;
    QToolButton* btnX = nullptr;
    QToolButton* spbDigits[10] = {};
    QToolButton* spbBS = nullptr;
    QToolButton* spbClear = nullptr;
    QToolButton* spbNow = nullptr;
    QToolButton* spbReturn = nullptr;
    QPushButton* bibOk = nullptr;
    QPushButton* bibCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NextActionPos();
    void PrevActionPos();
    void DecodeInto(plat::TDateTime value);

    mutable int AHour = 0;
    mutable int AMin = 0;
    int ASec = 0;
    int AMSec = 0;
    plat::TDateTime FTimeGiven = 0;
    int FActionPos = 0;
};
