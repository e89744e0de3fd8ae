#pragma once

#include <QStyledItemDelegate>

#include "qtxcommon/frm_base_import.h"

// The preview grid of the import window: the column width that the settings do
// not name and the cell painter. The grid's own routines (columns, column
// widths in the ini, cell texts and styles) are frm_base_import_grid.cpp.
constexpr int kDefaultColWidth = 64;
// The message column's width when an import adds it.
constexpr int kMessageColWidth = 256;

// The width the window needs to show every column of its grid: the columns
// up to the last selected one at their widths, the message column that an
// import adds, the grid's frame and its vertical scroll bar.
int ImportWindowWidthForColumns(const TFrmBaseImport& Window);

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
