#pragma once

#include <functional>

#include <QDialog>
#include <QStyleOptionViewItem>

class QListWidget;
class QListWidgetItem;
class QPainter;
class TColumnInfo;
class THVBitBtn;
class THVCheckBox;
class THVEditNum;
class THVEditStr;
class THVGroupBox;
class THVLabel;
class THVPanel;
class THVRadioButton;
class THVShineSpeedButton;
class THVTitle;

// Draws one entry of the right list (the import window supplies it).
using TColSelectDrawItem =
    std::function<void(QListWidget* List, int Index, QPainter* Painter, const QStyleOptionViewItem& Option)>;

// The column selection dialog: which CSV field feeds which import column, in
// which order, with blank columns for fields to skip, and whether the file's
// first line is a title. Each list entry carries its TColumnInfo (the item's
// data under ColumnRole). The dialog moves entries between and within its
// lists; what needs the import manager (default selection, move back, remove
// all, blank column, drawing of the right list) the window wires in before
// showing it (WireColSelectHandlers).
class TFrmQtxColSelect : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ColumnRole = Qt::UserRole + 1;

    explicit TFrmQtxColSelect(QWidget* owner = nullptr);
    ~TFrmQtxColSelect() override;

    static void AddItem(QListWidget* List, const QString& Caption, TColumnInfo* Column);
    static void InsertItem(QListWidget* List, int Row, const QString& Caption, TColumnInfo* Column);
    static TColumnInfo* ColumnOf(const QListWidgetItem* Item);
    static TColumnInfo* ColumnAt(const QListWidget* List, int Row);

    void MoveRight();
    void MoveRightAll();
    void MoveUp();
    void MoveDown();
    // The date layout must hold year, month and day; shows the message otherwise.
    bool CheckDateFormat();
    void accept() override;

    TColSelectDrawItem OnDrawSelectItem;

    THVTitle* HVTitle = nullptr;
    THVGroupBox* grpColumns = nullptr;
    THVLabel* hdrNoSelect = nullptr;
    THVLabel* hdrSelect = nullptr;
    QListWidget* lbNoSelect = nullptr;
    QListWidget* lbSelect = nullptr;
    THVShineSpeedButton* sbRight = nullptr;
    THVShineSpeedButton* sbRightAll = nullptr;
    THVShineSpeedButton* sbLeft = nullptr;
    THVShineSpeedButton* sbLeftAll = nullptr;
    THVShineSpeedButton* sbUp = nullptr;
    THVShineSpeedButton* sbDown = nullptr;
    THVBitBtn* bibDefaultSet = nullptr;
    THVBitBtn* bibSpace = nullptr;
    THVPanel* panColor = nullptr;
    THVLabel* labRequired = nullptr;
    THVGroupBox* grpFile = nullptr;
    THVCheckBox* chbFirstRowTitle = nullptr;
    THVEditStr* edsDateFormat = nullptr; // hidden: carried through unchanged
    THVGroupBox* grpAutoRun = nullptr;
    THVRadioButton* rbNotAutorun = nullptr;
    THVRadioButton* rbAutorun = nullptr;
    THVRadioButton* rdbTimer = nullptr;
    THVEditNum* enTimerCycle = nullptr;
    THVLabel* labMinute = nullptr;
    THVBitBtn* bibOK = nullptr;
    THVBitBtn* bibCancel = nullptr;

protected:
    void LoadedAll();

private:
    void ApplyAutoRun();
};
