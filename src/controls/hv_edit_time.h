#pragma once

#include <QPointer>

#include "controls/hv_labeled_edit.h"
#include "platform/datetime.h"

class THVEditDate;

// The kit's entry for a time of day, shown as "hh:mm": digits and ":"
// typed, three or four digits completed (930 is 09:30), the text
// reformatted on leaving, an unreadable time reported with ERRORTIMEVALUE.
// Beside a date edit (its BelongedControl) it receives the time chosen in
// the calendar pop-up, and the date edit's button follows it.
class THVEditTime : public THVLabeledEdit
{
    Q_OBJECT

public:
    explicit THVEditTime(QWidget* parent = nullptr);
    ~THVEditTime() override;

    // Reading completes a copy of the text and converts it; an empty or
    // unreadable text gives 0. The text never changes by a read.
    plat::TDateTime Value() const;
    void SetValue(plat::TDateTime value);
    // hour × 100 + minute; reading an unreadable text raises EConvertError,
    // writing has no range check (2575 shows 25:75).
    int IntValue() const;
    void SetIntValue(int value);
    int Decimal = 0;
    plat::TDateTime Min = 0;
    plat::TDateTime Max = 0;

    // The date edit whose BelongedControl this edit is (set by it).
    THVEditDate* HVEditDate() const { return FHVEditDate; }
    void SetHVEditDate(THVEditDate* value) { FHVEditDate = value; }

    void FilterKeyPress(QChar& key) override;
    // The completion of a typed time: 930 → 9:30, 1745 → 17:45.
    static QString CompleteTime(const QString& text);

protected:
    void DoExit() override;
    void BoundsChanged() override;

private:
    QPointer<THVEditDate> FHVEditDate;
};
