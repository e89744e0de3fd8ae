#pragma once

#include <QString>
#include <QStringList>

// A list of "name=value" lines whose name and value are integers, the
// lookup of the history's pairing. Sorted and without dupAccept, names are
// written with ten digits ("%.10d=%d") so that the ordinal text order is
// the numeric order of names 0 to 9,999,999,999, and a binary search finds
// them; otherwise lines are "%d=%d" in the order added.
class TDatatype2_IntNameIntValueList
{
public:
    enum TDuplicates
    {
        dupIgnore, // an identical line is not added again
        dupAccept,
    };

    explicit TDatatype2_IntNameIntValueList(bool Sorted = true, TDuplicates Duplicates = dupIgnore)
        : FSorted(Sorted), FDuplicates(Duplicates)
    {
    }

    // Adds the line; answers its index (an identical line's under dupIgnore).
    int AddIntIniFmt(int IntName, int IntValue);
    // The value of the first line named by IntName's decimal text; -1 when
    // there is none or its value is no number.
    int GetIntValue(int IntName) const;
    // Sorted without dupAccept: a binary search for the ten-digit name, by
    // ordinal comparison (-1 when absent); otherwise GetIntValue.
    int GetIntValue_BS(int IntName) const;

    int Count() const { return static_cast<int>(FLines.size()); }
    const QStringList& Lines() const { return FLines; }
    void Clear() { FLines.clear(); }
    bool Sorted() const { return FSorted; }
    TDuplicates Duplicates() const { return FDuplicates; }

private:
    bool Padded() const { return FSorted && FDuplicates != dupAccept; }

    QStringList FLines;
    bool FSorted;
    TDuplicates FDuplicates;
};
