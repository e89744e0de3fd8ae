// A person's elapsed working minutes (TCalendarTbl::TKeikaJikanGet): periods
// placed by their clock times, holidays, a night shift over the day change
// and the pattern of an empty person code.

#include <gtest/gtest.h>

#include "common/calendar_tbl.h"
#include "platform/datetime.h"
#include "util/hv_setup.h"

namespace {

plat::TDateTime At(int Day, int Hour, int Minute = 0)
{
    return plat::EncodeDateTime(2024, 4, Day, Hour, Minute, 0);
}

void SetPattern(TTimeRec& Rec, std::initializer_list<std::pair<int, int>> Periods)
{
    Rec.PeriodCount = static_cast<int>(Periods.size());
    int i = 1;
    for (const auto& [start, end] : Periods) {
        Rec.Periods[static_cast<size_t>(i)].TIMES = start;
        Rec.Periods[static_cast<size_t>(i)].TIMEE = end;
        ++i;
    }
}

class KeikaJikanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedDayChg = HVSetUp().DayChgTime;
        HVSetUp().DayChgTime = 8.0 / 24;
        Store.PrepareLoad(2024);
        // April 2024: day 3 a holiday, day 5 a night shift, the rest day shifts.
        QString april(30, u'A');
        april[2] = u'#';
        april[4] = u'B';
        Store.SetTantoCal(QStringLiteral("T1"), 2024, 4, april, false);
        SetPattern(Store.TTimeRecTbl[1], {{800, 1200}, {1300, 1700}});
        // Starts and ends before the first start lie on the next day.
        SetPattern(Store.TTimeRecTbl[2], {{2000, 0}, {100, 500}});
        SetPattern(Store.TTimeRecTbl[26], {{900, 1800}});
    }
    void TearDown() override { HVSetUp().DayChgTime = FSavedDayChg; }

    TCalendarTbl Store;
    plat::TDateTime FSavedDayChg = 0;
};

TEST_F(KeikaJikanTest, CountsTheWorkingPeriodsInsideTheSpan)
{
    struct
    {
        const char* Name;
        const char* Tanto;
        plat::TDateTime Start, End;
        int Minutes;
    } cases[] = {
        {"whole day", "T1", At(1, 8), At(1, 17), 480},
        {"start and end inside periods", "T1", At(1, 10), At(1, 14), 180},
        {"end in the break", "T1", At(1, 9), At(1, 12, 30), 180},
        {"before the periods", "T1", At(1, 6), At(1, 7, 59), 0},
        {"after the periods", "T1", At(1, 17, 30), At(1, 23), 0},
        {"from before to after", "T1", At(1, 0), At(2, 7), 480},
        {"across a holiday", "T1", At(2, 8), At(4, 17), 960},
        {"night shift over the day change", "T1", At(5, 19), At(6, 6), 480},
        {"part of the night shift", "T1", At(5, 23), At(6, 2), 120},
        {"empty code works pattern 26 every day", "", At(7, 0), At(7, 23, 59), 540},
        {"empty code over two days", "", At(6, 12), At(7, 12), 360 + 180},
        {"end before start", "T1", At(1, 17), At(1, 8), 0},
        {"no span", "T1", At(1, 10), At(1, 10), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Store.TKeikaJikanGet(QString::fromLatin1(c.Tanto), c.Start, c.End), c.Minutes);
    }
}

} // namespace
