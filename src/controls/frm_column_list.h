#pragma once

#include <vector>

#include <QDialog>
#include <QStringList>

#include "controls/hv_labeled_edit.h"

class QFrame;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;
class THVDataSet;
class THVField;

// The pop-up with which a user filters a grid column by its values: the
// values as a check list whose first entry stands for "all", an optional
// text filter above it, OK and Cancel. It returns the checked entries' texts
// (FilterValue, one per line, joined by a carriage return) and positions
// (SelectIndexes), keeps both for the next showing, and closes itself when
// it loses the focus. The modal result is mrFilterOk after OK, mrFilterCancel
// after Cancel and 0 when it closed by losing the focus.
class TFrmColumnList : public QDialog
{
    Q_OBJECT

public:
    static constexpr int mrFilterOk = 1;
    static constexpr int mrFilterCancel = 2;

    explicit TFrmColumnList(QWidget* parent = nullptr);
    ~TFrmColumnList() override;

    void SetColumn(THVField* value) { FColumn = value; }
    void SetDataSet(THVDataSet* value) { FDataSet = value; }
    THVDataSet* DataSet() const { return FDataSet; }
    QString FilterValue() const { return FFilterValue; }
    void SetFilterValue(const QString& value) { FFilterValue = value; }
    // The entries to offer, filled by the caller before showing; entry 0 is
    // the "all" entry.
    QStringList& AllItems() { return FAllItems; }
    QString InitialFilter() const { return FInitialValue; }
    // Checks or unchecks every entry.
    void CheckAll(Qt::CheckState State);
    // True while the pop-up is in "all" mode.
    bool AllMode() const { return FAllMode; }
    bool Checked(int Index) const;
    // One user action on an entry: its check toggles once and "all" follows.
    void ToggleEntry(int Index);

    // The positions checked at the last OK.
    std::vector<int> SelectIndexes;
    // The caller's text filter; raised when the pop-up shows with text in
    // the filter edit.
    TNotifyEvent OnFilterChange;

    QFrame* panFilter = nullptr;
    QLineEdit* edFilter = nullptr;
    QListWidget* CheckListBox = nullptr;
    QToolButton* spbOK = nullptr;
    QToolButton* spbCancel = nullptr;

    void spbOKClick();
    void spbCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SyncAllItem();
    void SetChecked(int Index, bool Checked);
    int Count() const;

    THVField* FColumn = nullptr;
    THVDataSet* FDataSet = nullptr;
    QString FFilterValue;
    QStringList FAllItems;
    QString FInitialValue;
    bool FAllMode = false;
    // Counts the showings, so that a delayed close only ends its own.
    int FShowing = 0;
};

// The kit's filter pop-up and its captions ("ALL" and "SPACE"), made at
// start-up (HVKitStartUp); nullptr before and after.
extern TFrmColumnList* ColumnListPopup;
extern QStringList* ColumnFilterCaptions;
