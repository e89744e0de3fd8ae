#include "common/kado_count.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "common/calendar_tbl.h"
#include "common/time_pattern.h"
#include "util/hv_setup.h"
#include "platform/float_format.h"

namespace {

// The month text of one resource (or of the company), fetched once per month
// while a count walks its days.
class TMonthWalker
{
public:
    using TFetch = std::function<QString(std::uint16_t Year, std::uint16_t Month)>;
    explicit TMonthWalker(TFetch AFetch) : FFetch(std::move(AFetch)) {}

    // The day code of a day; a blank where the text is too short.
    QChar DayCode(plat::TDateTime Day)
    {
        int y = 0, m = 0, d = 0;
        plat::DecodeDate(Day, y, m, d);
        if (y != FYear || m != FMonth) {
            FText = FFetch(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m));
            FYear = y;
            FMonth = m;
        }
        return d >= 1 && d <= FText.size() ? FText.at(d - 1) : QChar(u' ');
    }

private:
    TFetch FFetch;
    int FYear = 0;
    int FMonth = 0;
    QString FText;
};

// A moment on the shifted time axis: its operating day (the day whose day
// change it follows) and its minute from that day change.
struct TOperatingMoment
{
    std::int64_t Day = 0;
    int Minute = 0;
};

TOperatingMoment OperatingMoment(plat::TDateTime Value, plat::TDateTime DayChgTime)
{
    const double shifted = Value - DayChgTime;
    const double day = std::floor(shifted);
    // Halves go to the even minute, as the runtime's rounding does.
    return {static_cast<std::int64_t>(day), static_cast<int>(plat::Round((shifted - day) * plat::MinsPerDay))};
}

using TPatternOfDay = std::function<int(plat::TDateTime Day)>;

// The minutes of the periods of one resource between two moments. Persons
// count a whole day between the two ends by its regular minutes; machines by
// every period up to the overtime level.
int CountWorkMinutes(const TTimeRecArray& Table, const TPatternOfDay& PatternOfDay, plat::TDateTime StartDate,
                     plat::TDateTime EndDate, int ZangyoLevel, bool Person)
{
    // An end at or before the start works no time; the period formulas below
    // would give negative minutes for it.
    if (!(EndDate > StartDate))
        return 0;
    const plat::TDateTime dayChg = HVSetUp().DayChgTime;
    const TOperatingMoment s = OperatingMoment(StartDate, dayChg);
    const TOperatingMoment e = OperatingMoment(EndDate, dayChg);
    const int ms = s.Minute;
    const int me = e.Minute;

    const auto pattern = [&](std::int64_t Day) -> const TTimeRec* {
        const int n = PatternOfDay(static_cast<plat::TDateTime>(Day));
        if (n < 0 || n >= TimeRecPatternCount)
            return nullptr;
        return &Table[static_cast<size_t>(n)];
    };
    // Calls Fn(start, end) for every period up to the overtime level.
    const auto forPeriods = [&](const TTimeRec& Rec, const auto& Fn) {
        const int count = std::min<int>(Rec.PeriodCount, TTimeRec::MaxPeriods);
        for (int j = 1; j <= count; ++j) {
            const TTimePeriod& p = Rec.Periods[static_cast<size_t>(j)];
            if (p.KBN <= ZangyoLevel)
                Fn(p.StartMinute, p.EndMinute);
        }
    };

    int sum = 0;
    if (s.Day == e.Day) {
        if (const TTimeRec* rec = pattern(s.Day))
            forPeriods(*rec, [&](int st, int en) {
                if ((st <= ms && ms <= en) || (st <= me && me <= en))
                    sum += std::min(en, me) - std::max(st, ms);
                else if (st >= ms && en <= me)
                    sum += en - st;
            });
        return sum;
    }

    if (const TTimeRec* rec = pattern(s.Day))
        forPeriods(*rec, [&](int st, int en) {
            if (st <= ms && ms <= en)
                sum += en - std::max(st, ms);
            else if (st >= ms)
                sum += en - st;
        });
    for (std::int64_t d = s.Day + 1; d < e.Day; ++d) {
        const TTimeRec* rec = pattern(d);
        if (!rec)
            continue;
        if (Person)
            sum += rec->WorkMinutes;
        else
            forPeriods(*rec, [&](int st, int en) { sum += en - st; });
    }
    if (const TTimeRec* rec = pattern(e.Day))
        forPeriods(*rec, [&](int st, int en) {
            if (st <= me && me <= en)
                sum += std::min(en, me) - st;
            else if (en <= me)
                sum += en - st;
        });
    return sum;
}

} // namespace

int GetKadoNissu(const TCalendarTbl& Store, plat::TDateTime YMDS, plat::TDateTime YMDE)
{
    const plat::TDateTime s = plat::DateOf(YMDS);
    const plat::TDateTime e = plat::DateOf(YMDE);
    if (e < s)
        return 0;
    TMonthWalker company([&](std::uint16_t y, std::uint16_t m) { return Store.GetCal(y, m); });
    int count = 0;
    for (plat::TDateTime d = s; d <= e; d += 1)
        if (company.DayCode(d) != QLatin1Char('#'))
            ++count;
    return count;
}

int GetKikaiKadoM(TCalendarTbl& Store, const QString& KikaiCD, plat::TDateTime StartDate, plat::TDateTime EndDate,
                  int ZangyoLevel)
{
    return CountWorkMinutes(
        Store.KTimeRecTbl, [&](plat::TDateTime Day) { return Store.GetKikaiKadoPtn(KikaiCD, Day); }, StartDate,
        EndDate, ZangyoLevel, false);
}

int GetTantoKadoM(TCalendarTbl& Store, const QString& TantoCD, plat::TDateTime StartDate, plat::TDateTime EndDate,
                  int ZangyoLevel)
{
    return CountWorkMinutes(
        Store.TTimeRecTbl, [&](plat::TDateTime Day) { return Store.GetTantoKadoPtn(TantoCD, Day); }, StartDate,
        EndDate, ZangyoLevel, true);
}

int CalcGaicyuNissu(const TCalendarTbl& Store, const QString& SiCD, plat::TDateTime HacyuDate,
                    plat::TDateTime NyukaDate)
{
    const plat::TDateTime s = plat::DateOf(HacyuDate);
    const plat::TDateTime e = plat::DateOf(NyukaDate);
    if (e < s)
        return 0;
    TMonthWalker supplier([&](std::uint16_t y, std::uint16_t m) { return Store.GetGaicyuCal(SiCD, y, m); });
    // An order placed later in the day than the goods arrive cannot use its
    // own day.
    const bool skipFirst = plat::TimeOf(HacyuDate) > plat::TimeOf(NyukaDate);
    int count = 0;
    for (plat::TDateTime d = s; d <= e; d += 1) {
        if (d == s && skipFirst)
            continue;
        if (supplier.DayCode(d) != QLatin1Char('#'))
            ++count;
    }
    return count;
}
