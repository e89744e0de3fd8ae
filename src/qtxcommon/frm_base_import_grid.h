#pragma once

#include <QStyledItemDelegate>

#include "qtxcommon/frm_base_import.h"

// The preview grid of the import window: the column width that the settings do
// not name and the cell painter. The grid's own routines (columns, column
// widths in the ini, cell texts and styles) are frm_base_import_grid.cpp.
constexpr int kDefaultColWidth = 64;

// Draws every data cell of the import grid as the window's CellStyle says.
class TImportCellDelegate : public QStyledItemDelegate
{
public:
    explicit TImportCellDelegate(TFrmBaseImport* Window) : QStyledItemDelegate(Window), FWindow(Window) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const TFrmBaseImport::TCellStyle style = FWindow->CellStyle(index.column(), index.row() + 1);
        option->text = style.Text;
        if (!style.Text.isEmpty())
            option->features |= QStyleOptionViewItem::HasDisplay;
        option->backgroundBrush = QBrush(style.Background);
        option->palette.setColor(QPalette::Text, style.Foreground);
        option->font.setBold(style.Bold);
        option->displayAlignment = style.Alignment;
    }

private:
    TFrmBaseImport* FWindow;
};
