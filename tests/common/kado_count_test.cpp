#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <vector>

#include "common/calendar_tbl.h"
#include "common/kado_count.h"
#include "common/time_pattern.h"
#include "util/hv_setup.h"
#include "platform/datetime.h"

namespace {

using plat::EncodeDate;
using plat::EncodeDateTime;

struct TPeriodDef
{
    int times;
    int timee;
    const char* kbn;
};

void BuildPattern(TTimeRec& Rec, TTimeRecTblCheckKind Kind, const std::vector<TPeriodDef>& Periods)
{
    TimeRecReset(Rec);
    TTimeRecBuilder b(Rec, Kind, 8 * 60, trrTable);
    b.Start(QStringLiteral("P"));
    int j = 1;
    for (const TPeriodDef& p : Periods)
        b.AddPeriod(j++, p.times, p.timee, QString::fromLatin1(p.kbn), 1);
    b.Finish();
}

// March 2024 with the day change at 08:00. Monday 4 to Sunday 10 is the week
// looked at; Wednesday 6 is a company holiday besides the Sundays.
//  - person T1: day shift 'A' (08-12, 13-17 regular, 17:30-20 level 1), the
//    holiday on Wednesday, a night shift 'B' (20:00-05:00) on Thursday and
//    Friday;
//  - machine M1 has no month (pattern 0, the whole day, every day); machine M2
//    works 'A' with the same periods as the person, '#' on Wednesday;
//  - supplier S1 works every day of March.
class KadoCountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedDayChg = HVSetUp().DayChgTime;
        HVSetUp().DayChgTime = 8.0 / 24;

        Store = std::make_unique<TCalendarTbl>();
        Store->PrepareLoad(2024);
        QString company = Store->GetCal(2024, 3);
        company[5] = QLatin1Char('#');
        Store->SetCal(2024, 3, company);

        const QString person = QStringLiteral("AA#AA#BBA#AAAAAA#AAAAAA#AAAAAA#");
        Store->SetTantoCal(QStringLiteral("T1"), 2024, 3, person, false);
        const QString machine = QStringLiteral("AAAAA#AAAAAAAAAAAAAAAAAAAAAAAAA");
        Store->SetKikaiCal(QStringLiteral("M2"), 2024, 3, machine, false);
        Store->SetGaicyuCal(QStringLiteral("S1"), 2024, 3, QString(31, QLatin1Char(' ')), false);

        const std::vector<TPeriodDef> day = {{800, 1200, "0"}, {1300, 1700, "0"}, {1730, 2000, "1"}};
        BuildPattern(Store->TTimeRecTbl[1], tckTanto, day);
        BuildPattern(Store->TTimeRecTbl[2], tckTanto, {{2000, 500, "0"}});
        TimeRecWholeDay(Store->KTimeRecTbl[0], 8 * 60);
        BuildPattern(Store->KTimeRecTbl[1], tckKikai, day);
    }
    void TearDown() override { HVSetUp().DayChgTime = FSavedDayChg; }

    std::unique_ptr<TCalendarTbl> Store;

private:
    plat::TDateTime FSavedDayChg = 0;
};

TEST_F(KadoCountTest, CompanyWorkingDays)
{
    const struct
    {
        plat::TDateTime s, e;
        int expected;
        const char* what;
    } cases[] = {
        {EncodeDate(2024, 3, 4), EncodeDate(2024, 3, 4), 1, "the same working day"},
        {EncodeDate(2024, 3, 6), EncodeDate(2024, 3, 6), 0, "the same holiday"},
        {EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 4), 0, "end before start"},
        {EncodeDate(2024, 3, 4), EncodeDate(2024, 3, 10), 5, "week with Wednesday and Sunday off"},
        {EncodeDate(2024, 3, 11), EncodeDate(2024, 3, 17), 6, "week with Sunday off"},
        {EncodeDateTime(2024, 3, 4, 23, 0, 0), EncodeDateTime(2024, 3, 5, 1, 0, 0), 2, "time parts are dropped"},
        {EncodeDateTime(2024, 3, 5, 12, 0, 0), EncodeDate(2024, 3, 5), 1, "end earlier on the same day"},
        {EncodeDate(2035, 3, 5), EncodeDate(2035, 3, 11), 6, "outside the window: the default month"},
        {EncodeDate(2024, 2, 26), EncodeDate(2024, 3, 10), 11, "across a month end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetKadoNissu(*Store, c.s, c.e), c.expected) << c.what;
}

TEST_F(KadoCountTest, PersonWorkingMinutesOverAWeekWithAHolidayAndANightShift)
{
    const struct
    {
        plat::TDateTime s, e;
        int level;
        int expected;
        const char* what;
    } cases[] = {
        // Minutes 100 to 600 of Monday: 140 + 240 regular, 30 more at level 1.
        {EncodeDateTime(2024, 3, 4, 9, 40, 0), EncodeDateTime(2024, 3, 4, 18, 0, 0), 0, 380, "one day, level 0"},
        {EncodeDateTime(2024, 3, 4, 9, 40, 0), EncodeDateTime(2024, 3, 4, 18, 0, 0), 1, 410, "one day, level 1"},
        // Monday's overtime counts at level 1, Tuesday (between) only its
        // regular minutes, Wednesday is a holiday.
        {EncodeDateTime(2024, 3, 4, 8, 0, 0), EncodeDateTime(2024, 3, 6, 12, 0, 0), 0, 960, "holiday at the end"},
        {EncodeDateTime(2024, 3, 4, 8, 0, 0), EncodeDateTime(2024, 3, 6, 12, 0, 0), 1, 1110, "between days at level 1"},
        {EncodeDateTime(2024, 3, 6, 9, 0, 0), EncodeDateTime(2024, 3, 7, 8, 0, 0), 0, 0, "holiday at the start"},
        // The night shift runs 20:00 to 05:00 on Thursday's operating day.
        {EncodeDateTime(2024, 3, 7, 20, 0, 0), EncodeDateTime(2024, 3, 8, 5, 0, 0), 0, 540, "night shift whole"},
        {EncodeDateTime(2024, 3, 7, 22, 0, 0), EncodeDateTime(2024, 3, 8, 3, 0, 0), 0, 300, "night shift across midnight"},
        {EncodeDateTime(2024, 3, 8, 4, 0, 0), EncodeDateTime(2024, 3, 8, 23, 0, 0), 0, 60 + 180,
         "the last hour of Thursday's night, then Friday's night until 23:00"},
        // Monday 480 + Tuesday 480 + Wednesday off + Thursday and Friday 540
        // each + Saturday 480 + Sunday off; the next Monday starts at 08:00.
        {EncodeDateTime(2024, 3, 4, 8, 0, 0), EncodeDateTime(2024, 3, 11, 8, 0, 0), 0, 2520, "the week"},
        {EncodeDateTime(2024, 3, 4, 8, 0, 0), EncodeDateTime(2024, 3, 11, 8, 0, 0), 1, 2670, "the week, level 1"},
        {EncodeDateTime(2024, 3, 5, 12, 0, 0), EncodeDateTime(2024, 3, 4, 12, 0, 0), 0, 0, "end before start"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTantoKadoM(*Store, QStringLiteral("T1"), c.s, c.e, c.level), c.expected) << c.what;
}

TEST_F(KadoCountTest, MachineWorkingMinutes)
{
    const struct
    {
        const char* machine;
        plat::TDateTime s, e;
        int level;
        int expected;
        const char* what;
    } cases[] = {
        {"M1", EncodeDateTime(2024, 3, 4, 8, 0, 0), EncodeDateTime(2024, 3, 4, 20, 0, 0), 0, 720, "day, whole-day pattern"},
        {"M1", EncodeDateTime(2024, 3, 4, 20, 0, 0), EncodeDateTime(2024, 3, 5, 8, 0, 0), 0, 720,
         "night into the next operating day"},
        {"M1", EncodeDateTime(2024, 3, 9, 8, 0, 0), EncodeDateTime(2024, 3, 11, 8, 0, 0), 0, 2880,
         "a machine without a month works Sunday too"},
        // The middle day counts its periods up to the level: 480 or 630.
        {"M2", EncodeDateTime(2024, 3, 3, 8, 0, 0), EncodeDateTime(2024, 3, 5, 8, 0, 0), 0, 960, "level 0"},
        {"M2", EncodeDateTime(2024, 3, 3, 8, 0, 0), EncodeDateTime(2024, 3, 5, 8, 0, 0), 1, 1260, "level 1"},
        {"M2", EncodeDateTime(2024, 3, 5, 8, 0, 0), EncodeDateTime(2024, 3, 7, 8, 0, 0), 1, 630, "machine holiday"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetKikaiKadoM(*Store, QString::fromLatin1(c.machine), c.s, c.e, c.level), c.expected) << c.what;
}

TEST_F(KadoCountTest, SupplierWorkingDays)
{
    const struct
    {
        const char* supplier;
        plat::TDateTime s, e;
        int expected;
        const char* what;
    } cases[] = {
        {"S1", EncodeDateTime(2024, 3, 4, 15, 0, 0), EncodeDateTime(2024, 3, 11, 9, 0, 0), 7,
         "ordered later in the day than the arrival"},
        {"S1", EncodeDateTime(2024, 3, 4, 9, 0, 0), EncodeDateTime(2024, 3, 11, 15, 0, 0), 8, "ordered earlier"},
        {"S1", EncodeDateTime(2024, 3, 11, 9, 0, 0), EncodeDateTime(2024, 3, 4, 15, 0, 0), 0, "arrival before order"},
        // A supplier without a month keeps the company's holidays only.
        {"S9", EncodeDateTime(2024, 3, 4, 9, 0, 0), EncodeDateTime(2024, 3, 11, 15, 0, 0), 6, "company holidays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalcGaicyuNissu(*Store, QString::fromLatin1(c.supplier), c.s, c.e), c.expected) << c.what;
}

} // namespace
