/*
 * Builds the modal column-selection dialog: a left list of columns not chosen, a right list of
 * chosen columns in import order, a file group (title row and date layout) and an auto-run group.
 * Each list item carries a raw TColumnInfo pointer under ColumnRole, so moving an item only moves
 * the pointer and its caption between lists. The arrow buttons and a double click on the left list
 * move or reorder items. The right list is painted through a delegate that hands each row to
 * OnDrawSelectItem when that is set. OK runs the date-layout check before closing, and the window
 * position is loaded when the dialog is built and saved when it is destroyed.
 */
#include "qtxcommon/frm_col_select.h"

#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include "controls/hv_edit_num.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_label.h"
#include "qtxcommon/import_column.h"
#include "qtxcommon/integer_list.h"
#include "util/form_position.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

namespace {

// The right list is drawn by the window's handler, rows 18 pixels high.
class TSelectDelegate : public QStyledItemDelegate
{
public:
    // The delegate's parent is the list, so Qt deletes it together with the list.
    TSelectDelegate(TFrmQtxColSelect* Dlg, QListWidget* List) : QStyledItemDelegate(List), FDlg(Dlg), FList(List) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (FDlg->OnDrawSelectItem)
            FDlg->OnDrawSelectItem(FList, index.row(), painter, option);
        else
            QStyledItemDelegate::paint(painter, option, index);
    }
    // Keeps the default width but fixes the height at 18, which goes with the uniform item sizes
    // set on the right list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 18};
    }

private:
    TFrmQtxColSelect* FDlg;
    QListWidget* FList;
};

// Creates a 32 by 28 button at x, y inside the parent, which owns and deletes it.
THVShineSpeedButton* Arrow(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto b = new THVShineSpeedButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setGeometry(x, y, 32, 28);
    return b;
}

} // namespace

// All controls are placed at fixed pixel positions inside a 697 by 425 window. The background
// takes the setup's dark panel colour, and autoFillBackground makes Qt paint it.
TFrmQtxColSelect::TFrmQtxColSelect(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmQtxColSelect"));
    resize(697, 425);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HVColor(HVSetUp().ColPanelDark));
    setPalette(pal);
    setAutoFillBackground(true);

    HVTitle = new THVTitle(this);
    HVTitle->SetHVResourceKey(QStringLiteral("TORIKOMISYOUSAISET"));
    HVTitle->setGeometry(0, 0, 697, 30);

    grpColumns = new THVGroupBox(this);
    grpColumns->setObjectName(QStringLiteral("grpColumns"));
    grpColumns->SetHVCaptionKey(QStringLiteral("TORIKOMIKOUMOKU"));
    grpColumns->setGeometry(8, 36, 430, 340);
    hdrNoSelect = new THVLabel(grpColumns);
    hdrNoSelect->SetHVResourceKey(QStringLiteral("DISPITEM"));
    hdrNoSelect->SetBorderStyle(hvbsRaised);
    hdrNoSelect->SetAutoSize(false);
    hdrNoSelect->SetBounds(10, 22, 170, 20);
    lbNoSelect = new QListWidget(grpColumns);
    lbNoSelect->setObjectName(QStringLiteral("lbNoSelect"));
    lbNoSelect->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbNoSelect->setGeometry(10, 42, 170, 276);
    sbRight = Arrow(grpColumns, "sbRight", QStringLiteral(">"), 188, 90);
    sbRightAll = Arrow(grpColumns, "sbRightAll", QStringLiteral(">>"), 188, 122);
    sbLeft = Arrow(grpColumns, "sbLeft", QStringLiteral("<"), 188, 170);
    sbLeftAll = Arrow(grpColumns, "sbLeftAll", QStringLiteral("<<"), 188, 202);
    hdrSelect = new THVLabel(grpColumns);
    hdrSelect->SetHVResourceKey(QStringLiteral("SELECTITEM"));
    hdrSelect->SetBorderStyle(hvbsRaised);
    hdrSelect->SetAutoSize(false);
    hdrSelect->SetBounds(228, 22, 170, 20);
    lbSelect = new QListWidget(grpColumns);
    lbSelect->setObjectName(QStringLiteral("lbSelect"));
    lbSelect->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbSelect->setGeometry(228, 42, 170, 276);
    lbSelect->setUniformItemSizes(true);
    lbSelect->setItemDelegate(new TSelectDelegate(this, lbSelect));
    sbUp = Arrow(grpColumns, "sbUp", QStringLiteral("\u25B2"), 402, 130);
    sbDown = Arrow(grpColumns, "sbDown", QStringLiteral("\u25BC"), 402, 170);
    // Made narrower and moved left: at x 402 with width 32 they would end at 434, beyond the
    // 430-wide group box; at x 400 with width 26 they end at 426.
    sbUp->setGeometry(400, 130, 26, 28);
    sbDown->setGeometry(400, 170, 26, 28);

    bibDefaultSet = new THVBitBtn(this);
    bibDefaultSet->setObjectName(QStringLiteral("bibDefaultSet"));
    bibDefaultSet->SetHVResourceKey(QStringLiteral("RESET"));
    bibDefaultSet->setGeometry(18, 382, 100, 30);
    bibDefaultSet->setAutoDefault(false);
    bibSpace = new THVBitBtn(this);
    bibSpace->setObjectName(QStringLiteral("bibSpace"));
    bibSpace->SetHVResourceKey(QStringLiteral("KARAGYOU"));
    bibSpace->setGeometry(124, 382, 100, 30);
    bibSpace->setAutoDefault(false);
    panColor = new THVPanel(this);
    panColor->SetColorType(pctCustom);
    panColor->SetColor(0xFFB0B0);
    panColor->setGeometry(236, 388, 18, 18);
    labRequired = new THVLabel(this);
    labRequired->SetHVResourceKey(QStringLiteral("HISSUKOUMOKU"));
    labRequired->SetTransparent(true);
    labRequired->SetBounds(258, 390, 160, 16);

    grpFile = new THVGroupBox(this);
    grpFile->setObjectName(QStringLiteral("grpFile"));
    grpFile->SetHVCaptionKey(QStringLiteral("FILESETTEI"));
    grpFile->setGeometry(446, 36, 243, 178);
    chbFirstRowTitle = new THVCheckBox(grpFile);
    chbFirstRowTitle->setObjectName(QStringLiteral("chbFirstRowTitle"));
    chbFirstRowTitle->SetHVResourceKey(QStringLiteral("FIRSTROWTITLE"));
    chbFirstRowTitle->setGeometry(12, 24, 220, 22);
    edsDateFormat = new THVEditStr(grpFile);
    edsDateFormat->setObjectName(QStringLiteral("edsDateFormat"));
    edsDateFormat->setGeometry(12, 150, 120, 22);
    // Kept hidden, but accept still validates its text. CheckDateFormat moves focus to it only
    // when it is visible.
    edsDateFormat->hide();

    grpAutoRun = new THVGroupBox(this);
    grpAutoRun->setObjectName(QStringLiteral("grpAutoRun"));
    grpAutoRun->SetHVCaptionKey(QStringLiteral("AUTORUN"));
    grpAutoRun->setGeometry(446, 222, 243, 150);
    rbNotAutorun = new THVRadioButton(grpAutoRun);
    rbNotAutorun->SetHVResourceKey(QStringLiteral("NONE"));
    rbNotAutorun->setGeometry(12, 24, 200, 22);
    rbNotAutorun->setChecked(true);
    rbAutorun = new THVRadioButton(grpAutoRun);
    rbAutorun->SetHVResourceKey(QStringLiteral("KIDOUJIJIKKOU"));
    rbAutorun->setGeometry(12, 52, 200, 22);
    rdbTimer = new THVRadioButton(grpAutoRun);
    rdbTimer->SetHVResourceKey(QStringLiteral("KANKAKUSITEIJIKKOU"));
    rdbTimer->setGeometry(12, 80, 200, 22);
    enTimerCycle = new THVEditNum(grpAutoRun);
    enTimerCycle->setGeometry(40, 110, 80, 22);
    labMinute = new THVLabel(grpAutoRun);
    labMinute->SetHVResourceKey(QStringLiteral("MINUTE"));
    labMinute->SetTransparent(true);
    labMinute->SetBounds(126, 114, 60, 16);
    // Every toggle of any of the three buttons re-applies the enabling. A change fires toggled on
    // both the button turned off and the one turned on, so ApplyAutoRun runs twice; the result is
    // the same.
    for (THVRadioButton* r : {rbNotAutorun, rbAutorun, rdbTimer})
        connect(r, &QRadioButton::toggled, this, [this] { ApplyAutoRun(); });

    bibOK = new THVBitBtn(this);
    bibOK->setObjectName(QStringLiteral("bibOK"));
    bibOK->SetHVResourceKey(QStringLiteral("OK"));
    bibOK->setGeometry(496, 382, 90, 32);
    bibOK->setDefault(true);
    bibCancel = new THVBitBtn(this);
    bibCancel->setObjectName(QStringLiteral("bibCancel"));
    bibCancel->SetHVResourceKey(QStringLiteral("CANCEL"));
    bibCancel->setGeometry(596, 382, 90, 32);
    bibCancel->setAutoDefault(false);

    // Goes to the overridden accept, so the date check runs before the dialog can close with
    // Accepted.
    connect(bibOK, &QPushButton::clicked, this, &TFrmQtxColSelect::accept);
    connect(bibCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sbRight, &QToolButton::clicked, this, &TFrmQtxColSelect::MoveRight);
    connect(lbNoSelect, &QListWidget::itemDoubleClicked, this, [this] { MoveRight(); });
    connect(sbRightAll, &QToolButton::clicked, this, &TFrmQtxColSelect::MoveRightAll);
    connect(sbUp, &QToolButton::clicked, this, &TFrmQtxColSelect::MoveUp);
    connect(sbDown, &QToolButton::clicked, this, &TFrmQtxColSelect::MoveDown);

    // The signals were connected after rbNotAutorun was checked, so no toggle fired for it; this
    // call disables the minute edit and label at start.
    ApplyAutoRun();
    LoadedAll();
    setWindowTitle(HVTitle->Caption().trimmed());
    gloOrvelLib_LoadFormPosition(this, QString());
}

TFrmQtxColSelect::~TFrmQtxColSelect()
{
    try {
        gloOrvelLib_SaveFormPosition(this, QString());
    } catch (...) {
        // A position that cannot be stored is not worth an error at closing.
    }
}

// findChildren searches all descendants, so labels and edits inside the group boxes get Loaded as
// well.
void TFrmQtxColSelect::LoadedAll()
{
    for (THVLabeledEdit* e : findChildren<THVLabeledEdit*>())
        e->Loaded();
    for (THVLabel* l : findChildren<THVLabel*>())
        l->Loaded();
}

void TFrmQtxColSelect::ApplyAutoRun()
{
    const bool timer = rdbTimer->isChecked();
    enTimerCycle->setEnabled(timer);
    labMinute->setEnabled(timer);
}

void TFrmQtxColSelect::AddItem(QListWidget* List, const QString& Caption, TColumnInfo* Column)
{
    InsertItem(List, List->count(), Caption, Column);
}

void TFrmQtxColSelect::InsertItem(QListWidget* List, int Row, const QString& Caption, TColumnInfo* Column)
{
    auto item = new QListWidgetItem(Caption);
    // Only the raw pointer is stored: the lists never own the column infos, and those infos must
    // outlive the items.
    item->setData(ColumnRole, QVariant::fromValue(static_cast<void*>(Column)));
    List->insertItem(Row, item);
}

TColumnInfo* TFrmQtxColSelect::ColumnOf(const QListWidgetItem* Item)
{
    // A null item gives a null column. QListWidget::item returns null for a row out of range, so
    // ColumnAt then returns null too.
    return Item ? static_cast<TColumnInfo*>(Item->data(ColumnRole).value<void*>()) : nullptr;
}

TColumnInfo* TFrmQtxColSelect::ColumnAt(const QListWidget* List, int Row)
{
    return ColumnOf(List->item(Row));
}

// Selected left entries go to the end of the right list in their order; the
// entries that move up into the vacated places become selected.
void TFrmQtxColSelect::MoveRight()
{
    // The button is disabled during the move and enabled again on both the normal path and the
    // rethrow path.
    sbRight->setEnabled(false);
    try {
        TIntegerList moved;
        for (int i = 0; i < lbNoSelect->count(); ++i) {
            QListWidgetItem* item = lbNoSelect->item(i);
            if (!item->isSelected())
                continue;
            AddItem(lbSelect, item->text(), ColumnOf(item));
            moved.Add(i);
        }
        // Items are removed from the highest index down, so earlier indexes in moved still point
        // at the right rows. With A, B, C, D and B, D selected, B and D are appended to the right
        // list, moved is {1, 3}, the left list becomes A, C, and only C at row 1 ends up selected.
        for (int k = moved.Count() - 1; k >= 0; --k)
            delete lbNoSelect->takeItem(moved[k]);
        for (int i = 0; i < lbNoSelect->count(); ++i)
            lbNoSelect->item(i)->setSelected(moved.IndexOf(i) >= 0);
    } catch (...) {
        sbRight->setEnabled(true);
        throw;
    }
    sbRight->setEnabled(true);
}

// Moves every left item in order, whatever is selected, appending each to the right list and
// freeing the old item.
void TFrmQtxColSelect::MoveRightAll()
{
    while (lbNoSelect->count() > 0) {
        QListWidgetItem* item = lbNoSelect->takeItem(0);
        AddItem(lbSelect, item->text(), ColumnOf(item));
        delete item;
    }
}

// Walks downward from row 1, so the top row never moves. An item moved up leaves an unselected
// item at row i, so the next pass does not move it again. With A, B, C and C selected the result
// is A, C, B with C selected.
void TFrmQtxColSelect::MoveUp()
{
    if (lbSelect->count() < 2)
        return;
    for (int i = 1; i < lbSelect->count(); ++i) {
        if (!lbSelect->item(i)->isSelected())
            continue;
        QListWidgetItem* item = lbSelect->takeItem(i);
        lbSelect->insertItem(i - 1, item);
        item->setSelected(true);
        lbSelect->item(i)->setSelected(false);
    }
}

void TFrmQtxColSelect::MoveDown()
{
    if (lbSelect->count() < 2)
        return;
    // Walks upward from the second-to-last row, so the last row never moves down. An item moved
    // down is not visited again because the loop has already passed its new row.
    for (int i = lbSelect->count() - 2; i >= 0; --i) {
        if (!lbSelect->item(i)->isSelected())
            continue;
        QListWidgetItem* item = lbSelect->takeItem(i);
        lbSelect->insertItem(i + 1, item);
        item->setSelected(true);
        lbSelect->item(i)->setSelected(false);
    }
}

bool TFrmQtxColSelect::CheckDateFormat()
{
    // The check ignores case and needs YYYY, MM and DD only as substrings in any order.
    // "yyyy/mm/dd" and "YYYYMMDD" pass, while "yy-mm-dd" fails for lack of YYYY.
    const QString layout = edsDateFormat->text().toUpper();
    if (layout.contains(QStringLiteral("YYYY")) && layout.contains(QStringLiteral("MM")) &&
        layout.contains(QStringLiteral("DD")))
        return true;
    gloOrvelLib_MessageDlg(QStringLiteral("[yyyy],[mm],[dd]は必須入力です"), mtError, {mbOK}, 0);
    if (edsDateFormat->isVisible())
        edsDateFormat->setFocus(Qt::OtherFocusReason);
    return false;
}

// When the check fails the dialog stays open, and exec does not return Accepted.
void TFrmQtxColSelect::accept()
{
    if (CheckDateFormat())
        QDialog::accept();
}
