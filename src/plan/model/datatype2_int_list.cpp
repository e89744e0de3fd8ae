/*
 * Writes and looks up the integer "name=value" lines of TDatatype2_IntNameIntValueList.
 * AddIntIniFmt picks the padded or plain form from the sort and duplicate settings and keeps a
 * sorted list in text order. GetIntValue scans every line, while GetIntValue_BS binary-searches
 * padded lists and otherwise falls back to the scan. Both read a value through ValueOr, so a value
 * that is not a number reads as -1.
 */
#include "plan/model/datatype2_int_list.h"

#include <algorithm>

#include "plan/model/datatype2.h"

namespace {

// Text's integer, or Default when toInt fails, as for empty or non-numeric text.
int ValueOr(const QString& Text, int Default)
{
    bool ok = false;
    const int v = Text.toInt(&ok);
    return ok ? v : Default;
}

} // namespace

int TDatatype2_IntNameIntValueList::AddIntIniFmt(int IntName, int IntValue)
{
    const QString line = Padded() ? QString::asprintf("%.10d=%d", IntName, IntValue)
                                  : QString::asprintf("%d=%d", IntName, IntValue);
    // An unsorted list appends every line, duplicates included, and answers the last index.
    if (!FSorted) {
        FLines.append(line);
        return Count() - 1;
    }
    // Lines mostly come in ascending order: the end is tried first.
    if (FLines.isEmpty() || FLines.constLast() < line) {
        FLines.append(line);
        return Count() - 1;
    }
    // lower_bound gives the first line not less than the new one; under dupAccept an identical
    // line is inserted before the existing copy.
    const auto at = std::lower_bound(FLines.begin(), FLines.end(), line);
    if (at != FLines.end() && *at == line && FDuplicates == dupIgnore)
        return static_cast<int>(at - FLines.begin());
    const int index = static_cast<int>(at - FLines.begin());
    FLines.insert(index, line);
    return index;
}

int TDatatype2_IntNameIntValueList::GetIntValue(int IntName) const
{
    const QString name = QString::number(IntName);
    for (const QString& line : FLines) {
        const qsizetype eq = line.indexOf(u'=');
        // The name is compared as unpadded decimal text, so a padded name such as "0000000005"
        // does not match 5 here.
        if (eq >= 0 && QStringView(line).left(eq) == name)
            return ValueOr(line.mid(eq + 1), -1);
    }
    return -1;
}

int TDatatype2_IntNameIntValueList::GetIntValue_BS(int IntName) const
{
    if (!Padded())
        return GetIntValue(IntName);
    // The binary search of Datatype2_IndexOfName_BS (ordinal, on the text
    // before the first "="), on views: the pairing asks once per step.
    const QString name = QString::asprintf("%.10d", IntName);
    auto namePart = [](const QString& line) {
        const qsizetype eq = line.indexOf(u'=');
        return eq < 0 ? QStringView(line) : QStringView(line).left(eq);
    };
    // An empty list gives hi -1, so the loop is skipped and the answer is -1.
    qsizetype lo = 0, hi = FLines.size() - 1;
    while (lo <= hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        const int c = QStringView(namePart(FLines.at(mid))).compare(QStringView(name));
        if (c == 0)
            return ValueOr(FLines.at(mid).mid(name.size() + 1), -1);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}
