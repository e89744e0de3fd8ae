/*
 * Shows the column's values as a check list and hands the checked ones back. Each showing rebuilds
 * the entries from FAllItems and restores the checks from SelectIndexes, else from the lines of
 * FFilterValue, else checks every entry in "all" mode. Mouse presses and Space are caught in
 * eventFilter and go through ToggleEntry, which flips one check and lets SyncAllItem keep entry 0
 * and the other entries consistent. OK stores the checked texts and positions for the next
 * showing. Losing the activation, or the list's focus, ends the showing with result 0.
 */
#include "controls/frm_column_list.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include "component/hv_dataset.h"
#include "controls/hv_kit.h"
#include "util/orvel_messages.h"

TFrmColumnList* ColumnListPopup = nullptr;
QStringList* ColumnFilterCaptions = nullptr;

namespace {

const TColor kActiveFilter = 0xD0FFFF;

void Colour(QLineEdit* edit, TColor color)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, HVColor(color));
    edit->setPalette(pal);
}

} // namespace

TFrmColumnList::TFrmColumnList(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmColumnList"));
    resize(257, 240);
    panFilter = new QFrame(this);
    panFilter->setObjectName(QStringLiteral("panFilter"));
    panFilter->setGeometry(0, 0, 257, 28);
    edFilter = new QLineEdit(panFilter);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setGeometry(3, 3, 251, 22);
    CheckListBox = new QListWidget(this);
    CheckListBox->setObjectName(QStringLiteral("CheckListBox"));
    CheckListBox->setGeometry(0, 28, 257, 184);
    spbOK = new QToolButton(this);
    spbOK->setText(QStringLiteral("OK"));
    spbOK->setGeometry(133, 215, 60, 22);
    // The buttons take no focus. Otherwise a click on one would move the focus off the list, and
    // the list's focus-out branch in eventFilter would end the showing with 0 before the click
    // lands.
    spbOK->setFocusPolicy(Qt::NoFocus);
    spbCancel = new QToolButton(this);
    spbCancel->setText(QStringLiteral("Cancel"));
    spbCancel->setGeometry(195, 215, 60, 22);
    spbCancel->setFocusPolicy(Qt::NoFocus);

    CheckListBox->clear();
    edFilter->setPlaceholderText(QString());
    // spbOKClick shows this caption as the placeholder and as an error when filter text leaves
    // nothing checked.
    edFilter->setToolTip(gloOrvelLib_GetCaption(QStringLiteral("NOITEM")));
    connect(spbOK, &QToolButton::clicked, this, [this] { spbOKClick(); });
    connect(spbCancel, &QToolButton::clicked, this, [this] { spbCancelClick(); });
    connect(edFilter, &QLineEdit::returnPressed, this, [this] { spbOKClick(); });
    edFilter->installEventFilter(this);
    CheckListBox->installEventFilter(this);
    CheckListBox->viewport()->installEventFilter(this);
}

TFrmColumnList::~TFrmColumnList() = default;

int TFrmColumnList::Count() const
{
    return CheckListBox->count();
}

bool TFrmColumnList::Checked(int Index) const
{
    const QListWidgetItem* item = CheckListBox->item(Index);
    return item && item->checkState() == Qt::Checked;
}

void TFrmColumnList::SetChecked(int Index, bool Checked)
{
    if (QListWidgetItem* item = CheckListBox->item(Index))
        item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

void TFrmColumnList::CheckAll(Qt::CheckState State)
{
    for (int i = 0; i < Count(); ++i)
        SetChecked(i, State == Qt::Checked);
}

void TFrmColumnList::ToggleEntry(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    SetChecked(Index, !Checked(Index));
    SyncAllItem();
}

// Runs after one entry was toggled, with FAllMode still holding the mode from before. If "all" is
// unchecked outside the mode, checking the last value turns "all" on, but only while the filter
// edit is empty. If "all" was unchecked in the mode, every value is unchecked. If "all" was
// checked outside the mode, every value is checked. Otherwise a value was unchecked in the mode,
// so "all" goes off and the other values stay: with A, B and C checked, a click on B leaves A and
// C.
void TFrmColumnList::SyncAllItem()
{
    if (Count() == 0)
        return;
    const bool all = Checked(0);
    if (!all && !FAllMode) {
        bool every = true;
        for (int i = 1; i < Count() && every; ++i)
            every = Checked(i);
        if (every && edFilter->text().isEmpty()) {
            SetChecked(0, true);
            FAllMode = true;
        }
    } else if (!all && FAllMode) {
        for (int i = 1; i < Count(); ++i)
            SetChecked(i, false);
        FAllMode = false;
    } else if (all && !FAllMode) {
        for (int i = 1; i < Count(); ++i)
            SetChecked(i, true);
        FAllMode = true;
    } else {
        SetChecked(0, false);
        FAllMode = false;
    }
}

void TFrmColumnList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Counts this showing, so that a delayed close from changeEvent that was meant for an earlier
    // showing does nothing.
    ++FShowing;
    FInitialValue = FFilterValue;
    // To changeEvent and its timer, result 0 means the showing is still open; a result left over
    // from the last showing would stop both.
    setResult(0);
    FAllMode = false;
    CheckListBox->clear();
    for (const QString& text : FAllItems) {
        // The list draws the box; the clicks are the pop-up's own, so that one
        // action toggles an entry once wherever it hits.
        auto* item = new QListWidgetItem(text, CheckListBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    if (!edFilter->text().isEmpty()) {
        if (OnFilterChange)
            OnFilterChange(edFilter);
        CheckAll(Qt::Unchecked);
    }
    if (!SelectIndexes.empty()) {
        // Positions beyond the entries (the caller offers fewer now) are skipped.
        for (int index : SelectIndexes)
            if (index >= 0 && index < Count())
                SetChecked(index, true);
    } else if (!FFilterValue.isEmpty()) {
        // Lines match without regard to case, and also against the trimmed entry text, so the line
        // "abc" checks an entry " ABC". Entry 0 is never matched.
        const QStringList lines = FFilterValue.split(u'\r');
        auto listed = [&lines](const QString& text) {
            return lines.contains(text, Qt::CaseInsensitive) || lines.contains(text.trimmed(), Qt::CaseInsensitive);
        };
        for (int i = 1; i < Count(); ++i)
            if (listed(CheckListBox->item(i)->text()))
                SetChecked(i, true);
    } else {
        CheckAll(Qt::Checked);
        FAllMode = true;
    }
    if (panFilter->isVisible()) {
        edFilter->setFocus();
        edFilter->selectAll();
    }
}

void TFrmColumnList::spbOKClick()
{
    if (Count() == 0)
        return;
    QString filter;
    std::vector<int> indexes;
    // With "all" checked, the result is an empty filter and no positions, which the next showing
    // turns back into every entry checked; OK with nothing checked has the same effect. With
    // entries all, A, B and C, and A and C checked, the filter is A and C joined by a carriage
    // return, and the positions are 1 and 3.
    if (!Checked(0)) {
        QStringList texts;
        for (int i = 1; i < Count(); ++i)
            if (Checked(i)) {
                texts << CheckListBox->item(i)->text();
                indexes.push_back(i);
            }
        filter = texts.join(u'\r');
        // For a string column with filter text and no entry checked, OK is refused: the pop-up
        // stays open and shows the hint as its placeholder and as an error message.
        if (FColumn && FColumn->FieldType() == dcftString && !edFilter->text().isEmpty() && indexes.empty()) {
            const QString hint = edFilter->toolTip();
            edFilter->setPlaceholderText(hint);
            gloOrvelLib_MessageDlg(hint, mtError, {mbOK}, 0);
            return;
        }
    }
    FFilterValue = filter;
    SelectIndexes = indexes;
    if (panFilter->isVisible())
        edFilter->setFocus();
    done(mrFilterOk);
}

void TFrmColumnList::spbCancelClick()
{
    if (panFilter->isVisible())
        edFilter->setFocus();
    done(mrFilterCancel);
}

void TFrmColumnList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        spbCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmColumnList::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible() || result() != 0)
        return;
    // Clicked elsewhere: close this showing a moment later, unless it has
    // ended or another showing has begun meanwhile.
    const int showing = FShowing;
    QTimer::singleShot(100, this, [this, showing] {
        if (showing == FShowing && isVisible() && result() == 0)
            done(0);
    });
}

bool TFrmColumnList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edFilter) {
        if (event->type() == QEvent::FocusIn)
            Colour(edFilter, kActiveFilter);
        else if (event->type() == QEvent::FocusOut)
            Colour(edFilter, clWindow);
    } else if (watched == CheckListBox) {
        // Focus moving from the list to another widget of the pop-up, other than the filter edit,
        // ends the showing with 0. Focus leaving the window is handled by changeEvent.
        if (event->type() == QEvent::FocusOut) {
            QWidget* to = QApplication::focusWidget();
            if (to && to != edFilter && to->window() == this && isVisible())
                done(0);
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            ToggleEntry(CheckListBox->currentRow());
            return true;
        }
    } else if (watched == CheckListBox->viewport()) {
        // Every press and double click is swallowed, so the list neither selects nor checks on its
        // own. Only a left press on an entry toggles it, and a double click toggles it once, on
        // its first press.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
                if (QListWidgetItem* item = CheckListBox->itemAt(mouse->position().toPoint())) {
                    CheckListBox->setCurrentItem(item);
                    CheckListBox->setFocus();
                    ToggleEntry(CheckListBox->row(item));
                }
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
