#pragma once

#include <QString>

class QListWidget;
class QPainter;
class QStyleOptionViewItem;
class TFrmQtxColSelect;
class TImportManager;

// The import window's handlers of the column dialog, working on its import
// manager. The manager's selection is still the one from before the dialog:
// the required test looks at it, not at the dialog's lists.
namespace ColSelect {

// Wires the five handlers into the dialog (default selection, move back by
// button and double click, remove all, blank column, right-list drawing).
void WireHandlers(TFrmQtxColSelect& Dlg, TImportManager& Manager);

// An entry text is required when the first selected column of that exact
// caption has MustFlg.
bool IsRequired(const TImportManager& Manager, const QString& Caption);
void DefaultSet(TFrmQtxColSelect& Dlg, TImportManager& Manager);
void MoveLeft(TFrmQtxColSelect& Dlg, TImportManager& Manager);
void MoveLeftAll(TFrmQtxColSelect& Dlg, TImportManager& Manager);
void AddSpace(TFrmQtxColSelect& Dlg, TImportManager& Manager);
void DrawItem(const TImportManager& Manager, QListWidget* List, int Index, QPainter* Painter,
              const QStyleOptionViewItem& Option);

} // namespace ColSelect
