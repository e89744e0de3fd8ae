/*
 * Holds the company calendar, one entry per year and month, whose Days text marks each holiday by
 * '#' at its day's position. HVCalList gives the one process-wide list; GetHVCal finds a month by
 * scanning in insertion order.
 */
#include "component/hv_cal_list.h"

bool THVCal::GetHoliDay(int Day) const
{
    // Day is 1-based; for Days "..#", day 3 is a holiday, and days past the text's end are not.
    if (Day < 1 || Days.size() < Day)
        return false;
    return Days.at(Day - 1) == u'#';
}

int THVCalList::Add(int Year, int Month, const QString& Days)
{
    FItems.push_back(std::make_unique<THVCal>(Year, Month, Days));
    // Duplicates are accepted; GetHVCal returns the first one added.
    return static_cast<int>(FItems.size()) - 1;
}

void THVCalList::Clear()
{
    FItems.clear();
}

THVCal* THVCalList::GetHVCal(int Year, int Month) const
{
    for (const auto& cal : FItems) {
        if (cal->Year == Year && cal->Month == Month)
            return cal.get();
    }
    return nullptr;
}

THVCal* THVCalList::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(Index)].get();
}

THVCalList& HVCalList()
{
    // Built on the first call; C++ makes that start thread-safe.
    static THVCalList list;
    return list;
}
