#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TColumnInfo;

// The rows of the import window's preview grid, kept compact: the fields of
// each line are stored one after another in large shared text blocks with a
// small table of field ends, one index entry per line, so that a file of a
// million lines costs about its own size in memory and no object per cell.
//
// Rows and columns are those of the original grid: grid row 0 is the header,
// data rows are 1..RowCount()-1 (the view shows them as rows 0..); there is
// always at least one (empty) data row.
class TImportPreviewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TImportPreviewModel(QObject* parent = nullptr);
    ~TImportPreviewModel() override;

    // ---- Grid shape --------------------------------------------------------------
    int ColCount() const { return FColCount; }
    void SetColCount(int Value);
    // Grid rows including the header row (at least 2).
    int RowCount() const { return static_cast<int>(FRows.size()) + 1 < 2 ? 2 : static_cast<int>(FRows.size()) + 1; }
    int DataRows() const { return static_cast<int>(FRows.size()); }
    // The column where the line's fields start.
    void SetStartCol(int Value) { FStartCol = Value; }
    int StartCol() const { return FStartCol; }

    // ---- Header ------------------------------------------------------------------
    QString HeaderText(int Col) const;
    TColumnInfo* HeaderObject(int Col) const;
    void SetHeader(int Col, const QString& Text, TColumnInfo* Object);
    void ClearHeaders(int FromCol);

    // ---- Cells -------------------------------------------------------------------
    // The text of a data cell (Row from 1); empty outside the stored fields.
    QString Cell(int Col, int Row) const;
    // What the grid shows of a cell: its beginning, at most ShownChars
    // characters (a surrogate pair is kept or dropped whole), followed by
    // ShownMark when the text goes on. Only that much is copied, so painting
    // and measuring a cell cost the same for a field of any length; the
    // whole text stays in Cell().
    static constexpr int ShownChars = 256;
    static constexpr char16_t ShownMark = u'\u2026';
    QString CellShown(int Col, int Row) const;
    // The same cut for any text (a message, a tool tip: Limit characters).
    static QString ShownText(const QString& Text, int Limit = ShownChars);
    // Empties every data row (one empty row stays).
    void ClearRows();
    // Fills: BeginFill, AppendRow per line, EndFill (the view is told once).
    void BeginFill();
    void AppendRow(const QString* Fields, int Count);
    // The same from pointers to the texts (no copy of a QString is kept, so
    // a reader can reuse its field buffers).
    void AppendRow(const QString* const* Fields, int Count);
    void EndFill();
    // Bytes the rows take (the index and the blocks, the last one as far
    // as it is filled).
    std::size_t StorageBytes() const;

    // The text of a cell left of the fields (the judge and other columns the
    // import run fills); empty when unset.
    std::function<QString(int Col, int Row)> OnCellText;
    // The tool tip of a data cell (any column); none when unset or empty.
    std::function<QString(int Col, int Row)> OnCellToolTip;

    // ---- QAbstractTableModel ----------------------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // 8 MiB blocks: large pages where the system offers them, so that filling
    // a block costs a few page faults instead of thousands.
    static constexpr std::size_t BlockChars = std::size_t(1) << 22;

    struct TBlockFree
    {
        void operator()(char16_t* p) const;
    };
    using TBlock = std::unique_ptr<char16_t[], TBlockFree>;
    static TBlock NewBlock(std::size_t Chars);
    // The stored field of a data cell as a start and a length (false when
    // the cell is no stored field); Narrow: one byte a character.
    bool FieldAt(int Col, int Row, const char16_t*& Text, std::uint32_t& Length, bool& Narrow) const;

    char16_t* Reserve(std::size_t Units, std::uint64_t& Pos);
    const char16_t* At(std::uint64_t Pos) const;

    int FColCount = 2;
    int FStartCol = 2;
    std::vector<QString> FHeaderText;
    std::vector<TColumnInfo*> FHeaderObject;
    // Blocks of text: [field count and form][end offset of each field][text],
    // two code units per number; a row of text under 65,536 units has
    // one-unit ends, and a row whose characters are all below U+0100 keeps
    // one byte a character (a file of Latin letters and digits costs about
    // its own size).
    std::vector<TBlock> FBlocks;
    std::vector<std::size_t> FBlockSize;
    std::size_t FUsed = 0; // units used in the last block
    std::vector<std::uint64_t> FRows; // block << 32 | offset
    bool FFilling = false;
};
