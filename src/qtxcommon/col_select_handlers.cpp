/*
 * Handlers for the column dialog's two lists: lbSelect on the right and lbNoSelect on the left.
 * They can reset both lists from each column's DefaultFlg, move selected or all entries back to
 * the left, add blank entries and draw the right list's rows. IsRequired reads the manager's
 * current selection, not the lists, to decide which entries may not leave the right list.
 * WireHandlers connects the handlers with the dialog as context object.
 */
#include "qtxcommon/col_select_handlers.h"

#include <QListWidget>
#include <QPainter>
#include <QStyleOptionViewItem>

#include "controls/hv_kit.h"
#include "controls/hv_label.h"
#include "qtxcommon/frm_col_select.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/integer_list.h"
#include "util/orvel_messages.h"

namespace ColSelect {

namespace {

// Suspends the drawing of both lists for the time of a change.
class TListsFrozen
{
public:
    // Drawing is switched back on in the destructor, so an exception thrown during a change still
    // leaves the lists drawable.
    explicit TListsFrozen(TFrmQtxColSelect& Dlg) : FDlg(Dlg)
    {
        FDlg.lbNoSelect->setUpdatesEnabled(false);
        FDlg.lbSelect->setUpdatesEnabled(false);
    }
    ~TListsFrozen()
    {
        FDlg.lbNoSelect->setUpdatesEnabled(true);
        FDlg.lbSelect->setUpdatesEnabled(true);
    }

private:
    TFrmQtxColSelect& FDlg;
};

// Position in the manager's full column list, or -1 when the column is not in it.
int DefinitionIndex(const TImportManager& Manager, const TColumnInfo* Column)
{
    for (int i = 0; i < Manager.AllColInfoCount(); ++i)
        if (Manager.GetAllColInfo(i) == Column)
            return i;
    return -1;
}

QString Quoted(QString text)
{
    // Doubles inner quotes and wraps the result, e.g. a"b becomes "a""b".
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

} // namespace

// The first selected column with this exact caption decides; false when no caption matches.
bool IsRequired(const TImportManager& Manager, const QString& Caption)
{
    for (int i = 0; i < Manager.SelColInfoCount(); ++i) {
        const TColumnInfo* c = Manager.GetSelColInfo(i);
        if (c->Caption == Caption)
            return c->MustFlg;
    }
    return false;
}

void DefaultSet(TFrmQtxColSelect& Dlg, TImportManager& Manager)
{
    TListsFrozen frozen(Dlg);
    Dlg.lbNoSelect->clear();
    Dlg.lbSelect->clear();
    for (int i = 0; i < Manager.AllColInfoCount(); ++i) {
        TColumnInfo* c = Manager.GetAllColInfo(i);
        // Each column goes to exactly one list, in definition order.
        TFrmQtxColSelect::AddItem(c->DefaultFlg ? Dlg.lbSelect : Dlg.lbNoSelect, c->Caption, c);
    }
}

void MoveLeft(TFrmQtxColSelect& Dlg, TImportManager& Manager)
{
    QListWidget* right = Dlg.lbSelect;
    QListWidget* left = Dlg.lbNoSelect;
    // All selected entries are checked before anything changes, so one required entry cancels the
    // whole move after the error message.
    for (int i = 0; i < right->count(); ++i) {
        QListWidgetItem* item = right->item(i);
        if (item->isSelected() && IsRequired(Manager, item->text())) {
            gloOrvelLib_MessageDlg(gloOrvelLib_GetMessage(QStringLiteral("MES_NULLERROR"), Quoted(item->text())),
                                   mtError, {mbOK}, 0);
            return;
        }
    }
    TListsFrozen frozen(Dlg);
    TIntegerList moved;
    for (int i = 0; i < right->count(); ++i) {
        QListWidgetItem* item = right->item(i);
        if (!item->isSelected())
            continue;
        TColumnInfo* column = TFrmQtxColSelect::ColumnOf(item);
        // The null column, the blank entry, is simply dropped instead of going to the left list.
        if (column != Manager.NullColumn()) {
            // The left list keeps definition order.
            const int d = DefinitionIndex(Manager, column);
            // Insert before the first left entry defined later than this column, else at the end;
            // e.g. d=3 with left indexes 1,2,5 gives at=2.
            int at = left->count();
            for (int k = 0; k < left->count(); ++k) {
                if (DefinitionIndex(Manager, TFrmQtxColSelect::ColumnAt(left, k)) > d) {
                    at = k;
                    break;
                }
            }
            TFrmQtxColSelect::InsertItem(left, at, item->text(), column);
        }
        moved.Add(i);
    }
    // Removed from the highest index down so the indexes still to remove stay valid.
    for (int k = moved.Count() - 1; k >= 0; --k)
        delete right->takeItem(moved[k]);
    bool any = false;
    // Each row now at a removed row's old index is selected, so selection stays in place; e.g.
    // removing rows 1 and 2 of five selects the former rows 3 and 4.
    for (int i = 0; i < right->count(); ++i) {
        const bool sel = moved.IndexOf(i) >= 0;
        right->item(i)->setSelected(sel);
        any = any || sel;
    }
    // When the removed rows were at the end, the last remaining row is selected instead.
    if (right->count() > 0 && !any)
        right->item(right->count() - 1)->setSelected(true);
}

void MoveLeftAll(TFrmQtxColSelect& Dlg, TImportManager& Manager)
{
    TListsFrozen frozen(Dlg);
    QListWidget* right = Dlg.lbSelect;
    for (int i = right->count() - 1; i >= 0; --i) {
        const TColumnInfo* c = TFrmQtxColSelect::ColumnAt(right, i);
        // Entries without a column, and columns that are not required, leave; required ones stay
        // on the right.
        if (!c || !c->MustFlg)
            delete right->takeItem(i);
    }
    // The left list is rebuilt from every non-required column in definition order, including those
    // just removed from the right.
    Dlg.lbNoSelect->clear();
    for (int i = 0; i < Manager.AllColInfoCount(); ++i) {
        TColumnInfo* c = Manager.GetAllColInfo(i);
        if (!c->MustFlg)
            TFrmQtxColSelect::AddItem(Dlg.lbNoSelect, c->Caption, c);
    }
}

void AddSpace(TFrmQtxColSelect& Dlg, TImportManager& Manager)
{
    // Each call appends another blank entry; repeats are allowed.
    TFrmQtxColSelect::AddItem(Dlg.lbSelect, Manager.NullColumn()->Caption, Manager.NullColumn());
}

void DrawItem(const TImportManager& Manager, QListWidget* List, int Index, QPainter* Painter,
              const QStyleOptionViewItem& Option)
{
    QListWidgetItem* item = List->item(Index);
    if (!item)
        return;
    QColor brush = HVColor(clWindow);
    QColor font = HVColor(clWindowText);
    // Required rows get a tinted background; the selection colours below override it.
    if (IsRequired(Manager, item->text()))
        brush = HVColor(0xFFB0B0);
    if (Option.state & QStyle::State_Selected) {
        brush = HVColor(clHighlight);
        font = HVColor(clHighlightText);
    }
    const QRect r = Option.rect;
    Painter->save();
    Painter->fillRect(r, brush);
    Painter->setPen(font);
    // Row number padded to two places: index 0 with text "Name" draws " 1 | Name".
    const QString text = QStringLiteral("%1 | ").arg(Index + 1, 2) + item->text();
    Painter->drawText(r.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    Painter->restore();
}

void WireHandlers(TFrmQtxColSelect& Dlg, TImportManager& Manager)
{
    TFrmQtxColSelect* dlg = &Dlg;
    TImportManager* manager = &Manager;
    // The dialog as context ends these connections when it is destroyed; the manager is held as a
    // raw pointer and must outlive the dialog.
    QObject::connect(Dlg.bibDefaultSet, &QPushButton::clicked, dlg, [dlg, manager] { DefaultSet(*dlg, *manager); });
    QObject::connect(Dlg.sbLeft, &QToolButton::clicked, dlg, [dlg, manager] { MoveLeft(*dlg, *manager); });
    QObject::connect(Dlg.lbSelect, &QListWidget::itemDoubleClicked, dlg, [dlg, manager] { MoveLeft(*dlg, *manager); });
    QObject::connect(Dlg.sbLeftAll, &QToolButton::clicked, dlg, [dlg, manager] { MoveLeftAll(*dlg, *manager); });
    QObject::connect(Dlg.bibSpace, &QPushButton::clicked, dlg, [dlg, manager] { AddSpace(*dlg, *manager); });
    Dlg.OnDrawSelectItem = [manager](QListWidget* List, int Index, QPainter* Painter, const QStyleOptionViewItem& Option) {
        DrawItem(*manager, List, Index, Painter, Option);
    };
}

} // namespace ColSelect
