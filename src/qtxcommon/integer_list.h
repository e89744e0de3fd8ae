#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "platform/exception.h"

// An index outside a TIntegerList's range.
class EIntegerListError : public Exception
{
public:
    using Exception::Exception;
};

// A growable list of 32-bit integers (indexes from 0), used by the column
// dialog's moves. The storage grows by 100 places at a time.
class TIntegerList
{
public:
    TIntegerList();

    int Count() const { return FCount; }
    int Capacity() const { return static_cast<int>(IntValue.size()); }
    void Clear();
    void Add(std::int32_t Value);
    void Add(std::int32_t Value, bool aDuplicationNGFlg);
    void Add(std::int32_t FromValue, std::int32_t ToValue);
    void Add(std::int32_t FromValue, std::int32_t ToValue, bool aDuplicationNGFlg);
    int IndexOf(std::int32_t Item) const;
    void Delete(int Index);
    void Insert(int index, std::int32_t NewValue);
    void Move(int CurIndex, int NewIndex);
    std::int32_t GetItems(int Index) const;
    void SetItems(int Index, std::int32_t Value);
    std::int32_t operator[](int Index) const { return GetItems(Index); }
    void DeleteDuplication();
    void DeleteOver(std::int32_t Value);
    void DeleteUnder(std::int32_t Value);
    void DeleteEqual(std::int32_t Value);
    QString CommaText() const;
    // Clears the list and adds every part of the comma text; a part that is
    // not an integer raises EConvertError, the parts before it staying added.
    void SetCommaText(const QString& Value);

private:
    void Check(int Index) const;
    void Grow();
    template <class Pred>
    void DeleteIf(Pred pred);

    std::vector<std::int32_t> IntValue;
    int FCount = 0;
};
