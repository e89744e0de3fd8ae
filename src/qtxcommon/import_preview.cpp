/*
 * Holds preview rows of an import for a Qt view, packed into large char16_t blocks instead of one
 * QString per cell. Reserve hands out room at the end of the last block and returns a 64-bit
 * position, block index in the high 32 bits and offset in the low 32, which FRows keeps per row.
 * Each row stores a 32-bit head, then each field's end offset, then the text as Latin-1 bytes or
 * UTF-16 units. FieldAt decodes a row for Cell and CellShown; rows are numbered from 1, and
 * columns before FStartCol come from OnCellText. BeginFill and EndFill wrap a bulk load in one
 * model reset.
 */
#include "qtxcommon/import_preview.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Low half first: 0x00012345 is stored as 0x2345 then 0x0001, and Get32 reads it back in that
// order.
inline void Put32(char16_t* p, std::uint32_t v)
{
    p[0] = static_cast<char16_t>(v & 0xFFFF);
    p[1] = static_cast<char16_t>(v >> 16);
}

inline std::uint32_t Get32(const char16_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 16);
}

// The row's first number: the field count and two marks of its form.
// Narrow: every character of the row is below U+0100 and its text is stored
// one byte a character. Short: the text is under 65,536 units and each field
// end takes one unit instead of two.
constexpr std::uint32_t kNarrowRow = 0x80000000u;
constexpr std::uint32_t kShortEnds = 0x40000000u;
constexpr std::uint32_t kCountMask = 0x3FFFFFFFu;

// ORing all units is below 0x100 exactly when every unit is, since any unit of 0x100 or more sets
// a bit at or above it; an empty string counts as narrow.
bool IsNarrow(const QString& Text)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(Text.constData());
    const char16_t* const end = p + Text.size();
    char16_t any = 0;
    for (; p < end; ++p)
        any |= *p;
    return any < 0x100;
}

} // namespace

void TImportPreviewModel::TBlockFree::operator()(char16_t* p) const
{
    // Matches the std::aligned_alloc in NewBlock.
    std::free(p);
}

// Uninitialised (every unit is written before it is read), aligned to 2 MiB
// and marked for transparent large pages.
TImportPreviewModel::TBlock TImportPreviewModel::NewBlock(std::size_t Chars)
{
    constexpr std::size_t align = std::size_t(2) << 20;
    // Rounded up to whole 2 MiB, which std::aligned_alloc needs: 1,500,000 characters are
    // 3,000,000 bytes and become 4,194,304.
    const std::size_t bytes = (Chars * sizeof(char16_t) + align - 1) / align * align;
    void* p = std::aligned_alloc(align, bytes);
    if (!p)
        throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint; its result is not checked.
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return TBlock(static_cast<char16_t*>(p));
}

TImportPreviewModel::TImportPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

TImportPreviewModel::~TImportPreviewModel() = default;

void TImportPreviewModel::SetColCount(int Value)
{
    // At least one column; growing from 3 to 5 inserts columns 3 and 4, shrinking from 5 to 2
    // removes 2 to 4, and FColCount changes between begin and end as Qt requires.
    if (Value < 1)
        Value = 1;
    if (Value == FColCount)
        return;
    if (Value > FColCount) {
        beginInsertColumns(QModelIndex(), FColCount, Value - 1);
        FColCount = Value;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), Value, FColCount - 1);
        FColCount = Value;
        endRemoveColumns();
    }
}

QString TImportPreviewModel::HeaderText(int Col) const
{
    // Columns without a header read as empty text, as HeaderObject gives nullptr.
    return Col >= 0 && Col < static_cast<int>(FHeaderText.size()) ? FHeaderText[static_cast<std::size_t>(Col)] : QString();
}

TColumnInfo* TImportPreviewModel::HeaderObject(int Col) const
{
    return Col >= 0 && Col < static_cast<int>(FHeaderObject.size()) ? FHeaderObject[static_cast<std::size_t>(Col)]
                                                                    : nullptr;
}

void TImportPreviewModel::SetHeader(int Col, const QString& Text, TColumnInfo* Object)
{
    // Negative columns are ignored; growing fills the new slots with empty text and nullptr.
    if (Col < 0)
        return;
    if (Col >= static_cast<int>(FHeaderText.size())) {
        FHeaderText.resize(static_cast<std::size_t>(Col) + 1);
        FHeaderObject.resize(static_cast<std::size_t>(Col) + 1, nullptr);
    }
    FHeaderText[static_cast<std::size_t>(Col)] = Text;
    FHeaderObject[static_cast<std::size_t>(Col)] = Object;
    emit headerDataChanged(Qt::Horizontal, Col, Col);
}

void TImportPreviewModel::ClearHeaders(int FromCol)
{
    // Headers from FromCol on are dropped only if they exist, yet the view is told every column
    // changed.
    if (FromCol < static_cast<int>(FHeaderText.size())) {
        FHeaderText.resize(static_cast<std::size_t>(FromCol));
        FHeaderObject.resize(static_cast<std::size_t>(FromCol));
    }
    emit headerDataChanged(Qt::Horizontal, 0, FColCount - 1);
}

char16_t* TImportPreviewModel::Reserve(std::size_t Units, std::uint64_t& Pos)
{
    // When the request does not fit, a new block is started and the rest of the old one stays
    // unused.
    if (FBlocks.empty() || FUsed + Units > FBlockSize.back()) {
        // A line longer than a block gets a block of its own size.
        const std::size_t size = Units > BlockChars ? Units : BlockChars;
        FBlocks.push_back(NewBlock(size));
        FBlockSize.push_back(size);
        FUsed = 0;
    }
    // Block index 2 at offset 100 gives (2 << 32) | 100; At splits it back.
    Pos = (static_cast<std::uint64_t>(FBlocks.size() - 1) << 32) | FUsed;
    char16_t* p = FBlocks.back().get() + FUsed;
    FUsed += Units;
    return p;
}

const char16_t* TImportPreviewModel::At(std::uint64_t Pos) const
{
    return FBlocks[static_cast<std::size_t>(Pos >> 32)].get() + (Pos & 0xFFFFFFFFu);
}

void TImportPreviewModel::ClearRows()
{
    beginResetModel();
    FRows.clear();
    // Also releases the row vector's capacity, which StorageBytes counts.
    FRows.shrink_to_fit();
    FBlocks.clear();
    FBlockSize.clear();
    FUsed = 0;
    endResetModel();
}

// Must be paired with EndFill; rows added in between are not announced one by one.
void TImportPreviewModel::BeginFill()
{
    beginResetModel();
    FFilling = true;
}

void TImportPreviewModel::AppendRow(const QString* Fields, int Count)
{
    // Builds a pointer per field so both overloads share the packing below.
    std::vector<const QString*> pointers(static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i)
        pointers[static_cast<std::size_t>(i)] = Fields + i;
    AppendRow(pointers.data(), Count);
}

void TImportPreviewModel::AppendRow(const QString* const* Fields, int Count)
{
    // Trailing empty fields are not stored: they read empty anyway.
    while (Count > 0 && Fields[Count - 1]->isEmpty())
        --Count;
    std::size_t text = 0;
    bool narrow = true;
    for (int i = 0; i < Count; ++i) {
        text += static_cast<std::size_t>(Fields[i]->size());
        narrow = narrow && IsNarrow(*Fields[i]);
    }
    // Every end offset is at most text, so below 65,536 each fits in one unit.
    const bool shortEnds = text < 0x10000;
    const std::size_t endUnits = (shortEnds ? 1 : 2) * static_cast<std::size_t>(Count);
    // Narrow text takes a byte per character, rounded up to whole units: "ab", "", "c" has 3
    // characters, 2 units, 3 one-unit ends and a 2-unit head, 7 units in all, with ends 2, 2, 3.
    const std::size_t textUnits = narrow ? (text + 1) / 2 : text;
    std::uint64_t pos = 0;
    char16_t* p = Reserve(2 + endUnits + textUnits, pos);
    Put32(p, static_cast<std::uint32_t>(Count) | (narrow ? kNarrowRow : 0) | (shortEnds ? kShortEnds : 0));
    char16_t* ends = p + 2;
    char16_t* out = ends + endUnits;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    std::uint32_t end = 0;
    for (int i = 0; i < Count; ++i) {
        const QString& f = *Fields[i];
        const char16_t* units = reinterpret_cast<const char16_t*>(f.constData());
        if (narrow) {
            for (qsizetype k = 0; k < f.size(); ++k)
                bytes[end + k] = static_cast<unsigned char>(units[k]);
        } else {
            std::memcpy(out + end, units, static_cast<std::size_t>(f.size()) * sizeof(char16_t));
        }
        end += static_cast<std::uint32_t>(f.size());
        if (shortEnds)
            ends[i] = static_cast<char16_t>(end);
        else
            Put32(ends + 2 * i, end);
    }
    // Outside a fill each row is announced to the view; during one the reset covers it.
    if (!FFilling)
        beginInsertRows(QModelIndex(), static_cast<int>(FRows.size()), static_cast<int>(FRows.size()));
    FRows.push_back(pos);
    if (!FFilling)
        endInsertRows();
}

void TImportPreviewModel::EndFill()
{
    FFilling = false;
    endResetModel();
}

std::size_t TImportPreviewModel::StorageBytes() const
{
    // Counts the row vector's capacity and each block's length, the last one only up to FUsed,
    // without the rounding to 2 MiB or the header vectors.
    std::size_t bytes = FRows.capacity() * sizeof(std::uint64_t);
    for (std::size_t i = 0; i < FBlockSize.size(); ++i)
        bytes += (i + 1 == FBlockSize.size() ? FUsed : FBlockSize[i]) * sizeof(char16_t);
    return bytes;
}

bool TImportPreviewModel::FieldAt(int Col, int Row, const char16_t*& Text, std::uint32_t& Length, bool& Narrow) const
{
    // Row is 1-based and Col must be at or after FStartCol; column Col - FStartCol is field j.
    if (Row < 1 || Row > static_cast<int>(FRows.size()) || Col < FStartCol)
        return false;
    const char16_t* p = At(FRows[static_cast<std::size_t>(Row - 1)]);
    const std::uint32_t head = Get32(p);
    const int count = static_cast<int>(head & kCountMask);
    const int j = Col - FStartCol;
    if (j >= count)
        return false;
    const char16_t* ends = p + 2;
    const bool shortEnds = (head & kShortEnds) != 0;
    const auto endOf = [&](int k) -> std::uint32_t { return shortEnds ? ends[k] : Get32(ends + 2 * k); };
    const char16_t* text = ends + (shortEnds ? 1 : 2) * count;
    // For field 2 of the example row: begin is the end of field 1, 2, and Length is 3 - 2 = 1.
    const std::uint32_t begin = j == 0 ? 0 : endOf(j - 1);
    Length = endOf(j) - begin;
    Narrow = (head & kNarrowRow) != 0;
    // In a narrow row Text points at a byte and must be read as bytes, as Narrow tells the caller.
    Text = Narrow ? reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(text) + begin) : text + begin;
    return true;
}

QString TImportPreviewModel::Cell(int Col, int Row) const
{
    const char16_t* text = nullptr;
    std::uint32_t length = 0;
    bool narrow = false;
    // Columns before FStartCol, for a valid row, come from OnCellText; all other misses read
    // empty.
    if (!FieldAt(Col, Row, text, length, narrow)) {
        if (OnCellText && Row >= 1 && Col >= 0 && Col < FStartCol)
            return OnCellText(Col, Row);
        return QString();
    }
    if (narrow)
        return QString::fromLatin1(reinterpret_cast<const char*>(text), static_cast<qsizetype>(length));
    return QString(reinterpret_cast<const QChar*>(text), static_cast<qsizetype>(length));
}

// Like Cell, but text longer than ShownChars is cut to ShownChars and ends with ShownMark.
QString TImportPreviewModel::CellShown(int Col, int Row) const
{
    const char16_t* text = nullptr;
    std::uint32_t length = 0;
    bool narrow = false;
    if (!FieldAt(Col, Row, text, length, narrow)) {
        if (OnCellText && Row >= 1 && Col >= 0 && Col < FStartCol)
            return ShownText(OnCellText(Col, Row));
        return QString();
    }
    if (length <= static_cast<std::uint32_t>(ShownChars)) {
        if (narrow)
            return QString::fromLatin1(reinterpret_cast<const char*>(text), static_cast<qsizetype>(length));
        return QString(reinterpret_cast<const QChar*>(text), static_cast<qsizetype>(length));
    }
    if (narrow)
        return QString::fromLatin1(reinterpret_cast<const char*>(text), ShownChars) + QChar(ShownMark);
    qsizetype keep = ShownChars;
    // Stepping back over a high surrogate keeps a surrogate pair from being cut in half; narrow
    // text holds none.
    if (QChar::isHighSurrogate(text[keep - 1]))
        --keep;
    return QString(reinterpret_cast<const QChar*>(text), keep) + QChar(ShownMark);
}

// Text up to Limit is returned whole; longer text keeps Limit units, one fewer to avoid splitting
// a surrogate pair, plus ShownMark.
QString TImportPreviewModel::ShownText(const QString& Text, int Limit)
{
    if (Text.size() <= Limit)
        return Text;
    qsizetype keep = Limit;
    if (keep > 0 && Text.at(keep - 1).isHighSurrogate())
        --keep;
    return Text.left(keep) + QChar(ShownMark);
}

int TImportPreviewModel::rowCount(const QModelIndex& parent) const
{
    // The view sees one row fewer than RowCount() reports, and data maps view row r to model row r
    // + 1.
    return parent.isValid() ? 0 : RowCount() - 1;
}

int TImportPreviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FColCount;
}

QVariant TImportPreviewModel::data(const QModelIndex& index, int role) const
{
    // Tool tips go to OnCellToolTip with a 1-based row; an empty answer gives no tool tip.
    if (role == Qt::ToolTipRole && index.isValid() && OnCellToolTip) {
        const QString tip = OnCellToolTip(index.column(), index.row() + 1);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return CellShown(index.column(), index.row() + 1);
}

QVariant TImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Vertical headers number rows from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    return HeaderText(section);
}
