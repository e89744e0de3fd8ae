// The import window's preview grid: its columns, their widths in the ini, and
// the text and style of each cell.
#include "qtxcommon/frm_base_import_grid.h"

#include <QStyle>
#include <QTableView>

#include "controls/hv_status_bar.h"
#include "qtxcommon/import_preview.h"
#include "util/cv_ini_file.h"
#include "util/orvel_messages.h"

namespace {

// Builds the ini key for one grid column's width, with the index zero-padded to three digits:
// column 7 gives "ColWidths[007]", while 1234 keeps all four digits.
QString ColWidthKey(int Col)
{
    return QStringLiteral("ColWidths[%1]").arg(Col, 3, 10, QChar(u'0'));
}

} // namespace

// ---- Grid ---------------------------------------------------------------------------------

void TFrmBaseImport::SetGridColumns(int)
{
    TImportManager* m = ImpManager();
    // The grid holds FStartCol leading columns and then one column per selected column, so
    // selected column i sits at grid column FStartCol + i.
    FPreview->SetColCount(FStartCol + m->SelColInfoCount());
    FPreview->ClearHeaders(FStartCol);
    for (int i = 0; i < m->SelColInfoCount(); ++i) {
        TColumnInfo* c = m->GetSelColInfo(i);
        FPreview->SetHeader(FStartCol + i, c->Caption, c);
        stgImport->setColumnWidth(FStartCol + i, c->ColWidth);
    }
    // Set after the loop, so column 0 keeps this width even if a selected column's ColWidth was
    // applied to it.
    stgImport->setColumnWidth(0, 18);
}

int ImportWindowWidthForColumns(const TFrmBaseImport& Window)
{
    const QTableView& grid = *Window.stgImport;
    // The frame is counted twice, once for each side, and the vertical scroll bar's width comes
    // from the current style.
    int width = 2 * grid.frameWidth() + grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &grid);
    for (int c = 0; c < Window.MessageCol(); ++c)
        width += grid.columnWidth(c);
    // The message column is counted at its fixed width, not its current one. For example, a frame
    // of 1, a bar of 17 and columns of 18+64+64 give 2+17+146+256 = 421.
    return width + kMessageColWidth;
}

void TFrmBaseImport::ClearGrid()
{
    FPreview->ClearRows();
}

void TFrmBaseImport::ReadGridIni(TCvMemIniFile& Ini)
{
    const QString section = ClassSection();
    meiToolbar->setChecked(Ini.ReadBool(section, QStringLiteral("TOOLBAR"), meiToolbar->isChecked()));
    meiStatusBar->setChecked(Ini.ReadBool(section, QStringLiteral("STATUSBAR"), meiStatusBar->isChecked()));
    stbBase->setVisible(meiStatusBar->isChecked());
    // The selection must be read before SetGridColumns, which sizes the grid from it.
    ImpManager()->GRDReadIni(Ini);
    SetGridColumns(0);
    // Column 0 is skipped, so it keeps the width SetGridColumns gave it. The keys are grid column
    // indexes, offset by FStartCol, not selection indexes.
    for (int i = 1; i < FPreview->ColCount(); ++i) {
        const int w = Ini.ReadInteger(QStringLiteral("SelColInfo"), ColWidthKey(i), kDefaultColWidth);
        stgImport->setColumnWidth(i, w);
        if (TColumnInfo* c = FPreview->HeaderObject(i))
            c->ColWidth = w;
    }
}

void TFrmBaseImport::WriteGridIni(TCvMemIniFile& Ini)
{
    ImpManager()->GRDWriteIni(Ini);
    // Saves the grid's live widths under the same keys that ReadGridIni reads.
    for (int i = 1; i < FPreview->ColCount(); ++i)
        Ini.WriteInteger(QStringLiteral("SelColInfo"), ColWidthKey(i), stgImport->columnWidth(i));
}

QString TFrmBaseImport::GetCellText(int ACol, int ARow) const
{
    TImportManager* m = ImpManager();
    // A result holds the judge in its first two characters and the message from index 3 on.
    if (ACol == FJudgeCol) {
        QString r;
        // A row with no result, or an empty one, shows the not-reached caption only when
        // RowNotReached says so.
        if (!m->Results().TryGetValue(ARow, r) || r.isEmpty()) {
            if (RowNotReached(ARow)) {
                const auto it = FCaptionDic.find(QStringLiteral("NOTREACHED"));
                return it != FCaptionDic.end() ? it->second : QString();
            }
            return QString();
        }
        if (r.startsWith(QStringLiteral("OK"))) {
            // For "OK I...", character 3 is 'I', so the cell shows "OK " plus the NEW caption; any
            // other OK result gets the SYUSEI caption.
            const auto it = FCaptionDic.find(r.size() > 3 && r.at(3) == u'I' ? QStringLiteral("NEW") : QStringLiteral("SYUSEI"));
            return QStringLiteral("OK ") + (it != FCaptionDic.end() ? it->second : QString());
        }
        return r.left(2);
    }
    if (ACol == MessageCol()) {
        QString r;
        if (!m->Results().TryGetValue(ARow, r))
            return RowNotReached(ARow) ? gloOrvelLib_GetCaption(QStringLiteral("MES_NOTREACHED")) : QString();
        // Results shorter than 5 characters carry no message. "NG xyz" gives "xyz".
        if (r.size() < 5)
            return QString();
        return r.mid(3);
    }
    return FPreview->Cell(ACol, ARow);
}

QString TFrmBaseImport::GetCellTextShown(int ACol, int ARow) const
{
    // The judge and message columns come from the row's result (and a
    // derived window's words for them); every other cell from the rows kept.
    if (ARow >= 1 && ACol != FJudgeCol && ACol != MessageCol())
        return FPreview->CellShown(ACol, ARow);
    return TImportPreviewModel::ShownText(GetCellText(ACol, ARow));
}

TFrmBaseImport::TCellStyle TFrmBaseImport::CellStyle(int ACol, int ARow) const
{
    static const QColor kFixed(240, 240, 240);
    static const QColor kLightRed(255, 238, 238);
    static const QColor kLightBlue(240, 240, 255);
    // A row a stopped run did not reach: neither done nor failed.
    static const QColor kNotReached(96, 96, 96);
    TCellStyle s;
    s.Background = Qt::white;
    s.Foreground = Qt::black;
    const int selCount = ImpManager()->SelColInfoCount();
    // True only when the grid has exactly two columns beyond FJudgeCol plus the selected ones, and
    // ACol is the last of them. For example, FJudgeCol 1 and 5 selected columns give 8 columns, so
    // column 7 qualifies.
    const bool lastIsMessage = FPreview->ColCount() == FJudgeCol + selCount + 2 && ACol == FPreview->ColCount() - 1;
    // Row 0 is the header row and column 0 the fixed column; both are drawn grey.
    if (ARow == 0 || ACol == 0) {
        s.Background = kFixed;
        // The judge header gets its caption only when FStartCol > 1.
        if (ARow == 0 && ACol == FJudgeCol && FStartCol > 1) {
            s.Text = FCap_JudgeCol;
            s.Background = Qt::yellow;
            s.Alignment = Qt::AlignCenter;
        } else if (ARow == 0 && lastIsMessage) {
            const auto it = FCaptionDic.find(QStringLiteral("INF"));
            s.Text = it != FCaptionDic.end() ? it->second : QString();
            s.Background = Qt::yellow;
        } else if (ARow == 0) {
            s.Text = FPreview->HeaderText(ACol);
        }
        return s;
    }
    s.Text = GetCellTextShown(ACol, ARow);
    // An empty judge cell of a reached row stays light red. The not-reached check comes before any
    // text check.
    if (ACol == FJudgeCol) {
        s.Bold = true;
        s.Alignment = Qt::AlignCenter;
        s.Background = kLightRed;
        if (RowNotReached(ARow)) {
            s.Foreground = kNotReached;
            s.Background = kFixed;
        } else if (s.Text == QStringLiteral("NG") || s.Text == QStringLiteral("LK")) {
            s.Foreground = Qt::white;
            s.Background = Qt::red;
            // "LK" is shown as "NG " plus the LOCK caption, on the same red as NG.
            if (s.Text == QStringLiteral("LK")) {
                const auto it = FCaptionDic.find(QStringLiteral("LOCK"));
                s.Text = QStringLiteral("NG ") + (it != FCaptionDic.end() ? it->second : QString());
            }
        } else if (!s.Text.isEmpty()) {
            s.Foreground = QColor(0, 0, 128);
            s.Background = kLightBlue;
        }
        return s;
    }
    if (lastIsMessage) {
        s.Background = kLightRed;
        // The column is narrower than most messages.
        s.ToolTip = TImportPreviewModel::ShownText(GetCellText(ACol, ARow), ToolTipChars);
        if (RowNotReached(ARow)) {
            s.Foreground = kNotReached;
            s.Background = kFixed;
        } else if (!s.Text.isEmpty()) {
            s.Foreground = Qt::white;
            s.Background = QColor(128, 0, 0);
        }
        return s;
    }
    if (TColumnInfo* c = FPreview->HeaderObject(ACol)) {
        // Numeric field types are right-aligned; every other type keeps the default alignment.
        switch (c->FieldType) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            s.Alignment = Qt::AlignRight | Qt::AlignVCenter;
            break;
        default:
            break;
        }
    }
    return s;
}
