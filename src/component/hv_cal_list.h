#pragma once

#include <QString>

#include <memory>
#include <vector>

// The company's own holiday calendar as the calendar pop-up knows it: one
// entry per month with a day code per day. The login fills the process-wide
// list; the pop-up only reads it and treats each month it holds as complete.

// One company month.
class THVCal
{
public:
    THVCal() = default;
    THVCal(int AYear, int AMonth, const QString& ADays) : Year(AYear), Month(AMonth), Days(ADays) {}

    // True when Days has at least Day characters and the code of day Day
    // (1-based) is '#'.
    bool GetHoliDay(int Day) const;

    int Year = 0;
    int Month = 0;
    // One day code per day of the month, character n for day n.
    QString Days;
};

// The company months, in the order they were added; owns them.
class THVCalList
{
public:
    THVCalList() = default;
    THVCalList(const THVCalList&) = delete;
    THVCalList& operator=(const THVCalList&) = delete;

    // Appends a new month and returns its 0-based index. Nothing prevents two
    // entries for one month; GetHVCal finds the first.
    int Add(int Year, int Month, const QString& Days);
    // Frees and removes every month.
    void Clear();
    // The first month, in list order, of that year and month; nullptr when
    // the list holds none.
    THVCal* GetHVCal(int Year, int Month) const;

    int Count() const { return static_cast<int>(FItems.size()); }
    // The month at a 0-based index; nullptr outside the list.
    THVCal* Items(int Index) const;

private:
    std::vector<std::unique_ptr<THVCal>> FItems;
};

// The one list of the process, created empty on first use. Filled on the
// main thread by the login; read afterwards.
THVCalList& HVCalList();
