/*
 * Keeps a list of 32-bit integers in a vector that is always at least as long as the list and
 * grows by 100 places, with FCount marking how many leading places are in use. Places past FCount
 * are spare, which lets Add, Insert and Delete keep the vector's length stable instead of resizing
 * on every change. Each indexed access goes through Check, which throws EIntegerListError outside
 * 0..FCount-1. The filter deletes share DeleteIf, which compacts kept values to the front in one
 * pass. The comma-text pair turns the list into and out of text.
 */
#include "qtxcommon/integer_list.h"

#include <QStringList>

namespace {
constexpr int kGrowBy = 100;
}

TIntegerList::TIntegerList()
{
    IntValue.resize(kGrowBy);
}

void TIntegerList::Clear()
{
    FCount = 0;
    // The capacity drops back to 100 zeroed places, however large the list had grown.
    IntValue.assign(kGrowBy, 0);
}

void TIntegerList::Check(int Index) const
{
    if (Index < 0 || Index >= FCount)
        throw EIntegerListError(QStringLiteral(" Errof of List Index"));
}

void TIntegerList::Grow()
{
    // Grows only when every place is in use, so after Grow there is always at least one spare
    // place past FCount.
    if (FCount >= Capacity())
        IntValue.resize(static_cast<std::size_t>(FCount) + kGrowBy);
}

void TIntegerList::Add(std::int32_t Value)
{
    Grow();
    IntValue[static_cast<std::size_t>(FCount++)] = Value;
}

void TIntegerList::Add(std::int32_t Value, bool aDuplicationNGFlg)
{
    if (aDuplicationNGFlg && IndexOf(Value) >= 0)
        return;
    Add(Value);
}

void TIntegerList::Add(std::int32_t FromValue, std::int32_t ToValue)
{
    Add(FromValue, ToValue, false);
}

void TIntegerList::Add(std::int32_t FromValue, std::int32_t ToValue, bool aDuplicationNGFlg)
{
    // A 64-bit counter lets ToValue be the largest int32 without the increment overflowing;
    // FromValue greater than ToValue adds nothing, and Add(3, 5) adds 3, 4 and 5.
    for (std::int64_t v = FromValue; v <= ToValue; ++v)
        Add(static_cast<std::int32_t>(v), aDuplicationNGFlg);
}

int TIntegerList::IndexOf(std::int32_t Item) const
{
    // A linear search that looks only at the used places, so stale values in the spare places are
    // never found.
    for (int i = 0; i < FCount; ++i)
        if (IntValue[static_cast<std::size_t>(i)] == Item)
            return i;
    return -1;
}

void TIntegerList::Delete(int Index)
{
    Check(Index);
    IntValue.erase(IntValue.begin() + Index);
    // The zero pushed back keeps the vector's length, so the capacity does not shrink.
    IntValue.push_back(0);
    --FCount;
}

void TIntegerList::Insert(int index, std::int32_t NewValue)
{
    if (index < 0 || index > FCount)
        throw EIntegerListError(QStringLiteral(" Errof of List Index"));
    Grow();
    IntValue.insert(IntValue.begin() + index, NewValue);
    // Grow left a spare place, so the value popped here is unused and the length stays the same.
    IntValue.pop_back();
    ++FCount;
}

void TIntegerList::Move(int CurIndex, int NewIndex)
{
    Check(CurIndex);
    Check(NewIndex);
    const std::int32_t v = IntValue[static_cast<std::size_t>(CurIndex)];
    // With NewIndex taken after the erase, moving 0 to 2 in 10,20,30 gives 20,30,10.
    IntValue.erase(IntValue.begin() + CurIndex);
    IntValue.insert(IntValue.begin() + NewIndex, v);
}

std::int32_t TIntegerList::GetItems(int Index) const
{
    Check(Index);
    return IntValue[static_cast<std::size_t>(Index)];
}

void TIntegerList::SetItems(int Index, std::int32_t Value)
{
    Check(Index);
    IntValue[static_cast<std::size_t>(Index)] = Value;
}

template <class Pred>
void TIntegerList::DeleteIf(Pred pred)
{
    // Predicates get the count kept so far, so DeleteDuplication can compare a value against the
    // kept places 0..kept-1 only.
    int kept = 0;
    for (int i = 0; i < FCount; ++i) {
        const std::int32_t v = IntValue[static_cast<std::size_t>(i)];
        if (!pred(kept, v))
            IntValue[static_cast<std::size_t>(kept++)] = v;
    }
    FCount = kept;
}

void TIntegerList::DeleteDuplication()
{
    DeleteIf([this](int kept, std::int32_t v) {
        // Keeps the first occurrence of each value: 5,3,5,3,7 becomes 5,3,7.
        for (int j = 0; j < kept; ++j)
            if (IntValue[static_cast<std::size_t>(j)] == v)
                return true;
        return false;
    });
}

void TIntegerList::DeleteOver(std::int32_t Value)
{
    DeleteIf([Value](int, std::int32_t v) { return v > Value; });
}

void TIntegerList::DeleteUnder(std::int32_t Value)
{
    DeleteIf([Value](int, std::int32_t v) { return v < Value; });
}

void TIntegerList::DeleteEqual(std::int32_t Value)
{
    DeleteIf([Value](int, std::int32_t v) { return v == Value; });
}

QString TIntegerList::CommaText() const
{
    QStringList parts;
    for (int i = 0; i < FCount; ++i)
        parts << QString::number(IntValue[static_cast<std::size_t>(i)]);
    // An empty list gives an empty string.
    return parts.join(u',');
}

// The string list's comma-text rules: parts separated by commas (and, outside
// quotes, blanks); a double-quoted part may hold commas and doubled quotes.
void TIntegerList::SetCommaText(const QString& Value)
{
    Clear();
    QStringList parts;
    qsizetype i = 0;
    const qsizetype n = Value.size();
    auto skipBlanks = [&] {
        while (i < n && Value[i] <= u' ')
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString part;
        if (Value[i] == u'"') {
            ++i;
            while (i < n) {
                if (Value[i] == u'"') {
                    if (i + 1 < n && Value[i + 1] == u'"') {
                        part += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                part += Value[i++];
            }
        } else {
            // An unquoted part ends at a blank or comma, so "1 2" gives two parts, like "1,2".
            while (i < n && Value[i] > u' ' && Value[i] != u',')
                part += Value[i++];
        }
        parts << part;
        skipBlanks();
        if (i < n && Value[i] == u',') {
            ++i;
            skipBlanks();
            // A comma at the very end adds an empty part, so "1,2," adds 1 and 2, then raises
            // EConvertError for the empty part.
            if (i >= n)
                parts << QString();
        }
    }
    for (const QString& p : parts) {
        bool ok = false;
        // Trimming lets a quoted part such as "" 4"" be read as 4.
        const int v = p.trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(p));
        Add(v);
    }
}
