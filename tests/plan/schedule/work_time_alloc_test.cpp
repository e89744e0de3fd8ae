#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <random>
#include <vector>

#include "common/calendar_context.h"
#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "common/time_pattern.h"
#include "plan/schedule/work_time_alloc.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/json.h"
#include "plan/minute_assert.h"
#include "support/timing.h"
#include "work_time_alloc_reference.h"

namespace {

using plat::EncodeDate;
using plat::EncodeDateTime;

struct TPeriodDef
{
    int times;
    int timee;
    const char* kbn;
};

void BuildPattern(TTimeRec& Rec, TTimeRecTblCheckKind Kind, int K, const std::vector<TPeriodDef>& Periods)
{
    TimeRecReset(Rec);
    TTimeRecBuilder b(Rec, Kind, K, trrTable);
    b.Start(QStringLiteral("P"));
    int j = 1;
    for (const TPeriodDef& p : Periods)
        b.AddPeriod(j++, p.times, p.timee, QString::fromLatin1(p.kbn), 1);
    b.Finish();
}

plat::TDateTime At(int d, int h, int mi, int month = 3) { return EncodeDateTime(2024, month, d, h, mi, 0, 0); }

// March 2024, day change 08:00. Monday 4 to Sunday 10 is the week looked at.
// Person patterns:
//  0 (' '): 08-12, 13-17 (regular);
//  1 ('A'): 08-12, 13-17 regular, 17-19 level 1;
//  2 ('B'): a night shift 20:00-05:00;
//  3 ('C'): 20:00 to the day change 08:00.
// Process calendars: WEEK works 'A' with Wednesday 6 a holiday; NIGHT works
// 'B'; EDGE works 'C' with Saturdays as holidays. Supplier S1 works the
// supplier pattern 0 (08:00-17:00) on weekdays only.
class WorkTimeAllocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Store = std::make_unique<TCalendarTbl>();
        Store->PrepareLoad(2024);
        Ctx = std::make_unique<TCalendarContext>(*Store);
        Ctx->DayChgTime = 8.0 / 24;
        Ctx->DayChgTimeE = 17.0 / 24;
        Ctx->WaritukeTani = 0;

        BuildPattern(Store->TTimeRecTbl[0], tckTanto, 480, {{800, 1200, "0"}, {1300, 1700, "0"}});
        BuildPattern(Store->TTimeRecTbl[1], tckTanto, 480, {{800, 1200, "0"}, {1300, 1700, "0"}, {1700, 1900, "1"}});
        BuildPattern(Store->TTimeRecTbl[2], tckTanto, 480, {{2000, 500, "0"}});
        BuildPattern(Store->TTimeRecTbl[3], tckTanto, 480, {{2000, 800, "0"}});
        BuildPattern(Store->GTimeRecTbl[0], tckSiire, 480, {{800, 1700, "0"}});

        Store->SetKoteiCal(QStringLiteral("WEEK"), 2024, 3, Month(u'A', {3, 6, 10, 17, 24, 31}), false);
        Store->SetKoteiCal(QStringLiteral("NIGHT"), 2024, 3, Month(u'B', {3, 10, 17, 24, 31}), false);
        Store->SetKoteiCal(QStringLiteral("EDGE"), 2024, 3, Month(u'C', {2, 3, 9, 10, 16, 17, 23, 24, 30, 31}),
                           false);
        Store->SetGaicyuCal(QStringLiteral("S1"), 2024, 3, Month(u' ', {2, 3, 9, 10, 16, 17, 23, 24, 30, 31}),
                            false);
        // The halving lookups need the lists in key order, as the readers leave them.
        Store->SortCalendarLists();
    }

    // A month of 31 days of one code with holidays on the days given.
    static QString Month(char16_t Code, std::initializer_list<int> Holidays)
    {
        QString s(31, QChar(Code));
        for (int d : Holidays)
            s[d - 1] = QLatin1Char('#');
        return s;
    }

    struct TSpan
    {
        plat::TDateTime Start = 0;
        plat::TDateTime End = 0;
    };
    TSpan Forward(plat::TDateTime From, int Minutes, const QString& Koutei, int Zangyo = 0)
    {
        TSpan r{From, 0};
        AllocateWorkTimeForward(*Ctx, Zangyo, r.Start, r.End, Koutei, Minutes);
        return r;
    }
    TSpan Backward(plat::TDateTime To, int Minutes, const QString& Koutei, int Zangyo = 0)
    {
        TSpan r{0, To};
        AllocateWorkTimeBackward(*Ctx, Zangyo, nullptr, r.Start, r.End, Koutei, Minutes);
        return r;
    }

    std::unique_ptr<TCalendarTbl> Store;
    std::unique_ptr<TCalendarContext> Ctx;
};

TEST_F(WorkTimeAllocTest, AWeekWithAProcessHolidayAtBothOvertimeLevels)
{
    const QString week = QStringLiteral("WEEK");
    // Tuesday 15-17 (120), Wednesday off, Thursday 08-12 and 13-17.
    TSpan r = Forward(At(5, 15, 0), 600, week, 0);
    EXPECT_TRUE(SameMinute(r.Start, At(5, 15, 0)));
    EXPECT_TRUE(SameMinute(r.End, At(7, 17, 0)));
    // Level 1 adds Tuesday 17-19: 240 on Tuesday, 240 in the morning, 120 after lunch.
    r = Forward(At(5, 15, 0), 600, week, 1);
    EXPECT_TRUE(SameMinute(r.End, At(7, 15, 0)));

    r = Backward(At(7, 17, 0), 600, week, 0);
    EXPECT_TRUE(SameMinute(r.End, At(7, 17, 0)));
    EXPECT_TRUE(SameMinute(r.Start, At(5, 15, 0)));
    r = Backward(At(7, 15, 0), 600, week, 1);
    EXPECT_TRUE(SameMinute(r.Start, At(5, 15, 0)));
    // A latest end on the holiday moves back to the end of Tuesday's last
    // usable period.
    r = Backward(At(6, 12, 0), 60, week, 1);
    EXPECT_TRUE(SameMinute(r.End, At(5, 19, 0)));
    EXPECT_TRUE(SameMinute(r.Start, At(5, 18, 0)));
}

TEST_F(WorkTimeAllocTest, TheSingleDayCasesWithTheDayChangeAt0800)
{
    struct TCase
    {
        const char* what;
        plat::TDateTime from;
        int minutes;
        plat::TDateTime start, end;
    };
    // Pattern 0 days: a process without months of its own follows the
    // company month, blanks on weekdays.
    const QString plain = QStringLiteral("PLAIN");
    const TCase cases[] = {
        {"300 minutes from 10:00", At(5, 10, 0), 300, At(5, 10, 0), At(5, 16, 0)},
        {"from between the periods", At(5, 12, 30), 60, At(5, 13, 0), At(5, 14, 0)},
        {"from after the last period", At(5, 18, 0), 60, At(6, 8, 0), At(6, 9, 0)},
        {"from before the day change", At(6, 7, 0), 60, At(6, 8, 0), At(6, 9, 0)},
        {"0 minutes inside a period", At(5, 10, 0), 0, At(5, 10, 0), At(5, 10, 0)},
        {"0 minutes between the periods", At(5, 12, 30), 0, At(5, 13, 0), At(5, 13, 0)},
        {"0 minutes after the last period", At(5, 17, 30), 0, At(6, 8, 0), At(6, 8, 0)},
        {"exactly one period", At(5, 8, 0), 240, At(5, 8, 0), At(5, 12, 0)},
        {"Saturday's rest runs into Monday", At(9, 16, 0), 120, At(9, 16, 0), At(11, 9, 0)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TSpan r = Forward(c.from, c.minutes, plain);
        EXPECT_TRUE(SameMinute(r.Start, c.start));
        EXPECT_TRUE(SameMinute(r.End, c.end));
    }

    TSpan r = Backward(At(5, 16, 0), 300, plain);
    EXPECT_TRUE(SameMinute(r.End, At(5, 16, 0)));
    EXPECT_TRUE(SameMinute(r.Start, At(5, 10, 0)));
    // An end exactly at the day change closes the previous working day: from
    // Monday 08:00 back to Saturday (Sunday is a holiday), 17:00.
    r = Backward(At(11, 8, 0), 60, plain);
    EXPECT_TRUE(SameMinute(r.End, At(9, 17, 0)));
    EXPECT_TRUE(SameMinute(r.Start, At(9, 16, 0)));
    // Between the periods the end moves back to the morning's end.
    r = Backward(At(5, 12, 30), 30, plain);
    EXPECT_TRUE(SameMinute(r.End, At(5, 12, 0)));
    EXPECT_TRUE(SameMinute(r.Start, At(5, 11, 30)));
    // Before the first period: the previous working day, up to the end.
    r = Backward(At(5, 8, 0), 30, plain);
    EXPECT_TRUE(SameMinute(r.End, At(4, 17, 0)));

    // The fixed latest end is kept (and cleared); the minutes still run from
    // the fitted end.
    plat::TDateTime fixed = At(5, 18, 0);
    TSpan f{0, At(5, 18, 0)};
    AllocateWorkTimeBackward(*Ctx, 0, &fixed, f.Start, f.End, plain, 60);
    EXPECT_EQ(fixed, 0.0);
    EXPECT_TRUE(SameMinute(f.End, At(5, 18, 0)));
    EXPECT_TRUE(SameMinute(f.Start, At(5, 16, 0)));
}

TEST_F(WorkTimeAllocTest, AllocationUnitAndMinutesToDays)
{
    Ctx->WaritukeTani = 15;
    EXPECT_EQ(Ctx->RoundMinutes(301), 315);
    EXPECT_DOUBLE_EQ(WaritukeMinutesToDays(*Ctx, 301), 315.0 / 1440);
    TSpan r = Forward(At(5, 8, 0), 301, QStringLiteral("PLAIN"));
    EXPECT_TRUE(SameMinute(r.End, At(5, 14, 15))); // 240 + 75
    r = Backward(At(5, 14, 15), 301, QStringLiteral("PLAIN"));
    EXPECT_TRUE(SameMinute(r.Start, At(5, 8, 0)));
    plat::TDateTime s = At(5, 8, 0), e = 0;
    AllocateDayTimeForward(*Ctx, s, e, 301);
    EXPECT_TRUE(SameMinute(e, At(5, 13, 15)));

    Ctx->WaritukeTani = 0;
    EXPECT_DOUBLE_EQ(WaritukeMinutesToDays(*Ctx, 301), 301.0 / 1440);
}

TEST_F(WorkTimeAllocTest, NightShiftAndTheDayChange)
{
    const QString night = QStringLiteral("NIGHT");
    // Monday 20:00 - Tuesday 05:00 is 540 minutes; 60 more on Tuesday evening.
    TSpan r = Forward(At(4, 20, 0), 600, night);
    EXPECT_TRUE(SameMinute(r.Start, At(4, 20, 0)));
    EXPECT_TRUE(SameMinute(r.End, At(5, 21, 0)));
    r = Backward(At(5, 21, 0), 600, night);
    EXPECT_TRUE(SameMinute(r.Start, At(4, 20, 0)));
    EXPECT_TRUE(SameMinute(r.End, At(5, 21, 0)));

    // The rest after a night period moves to the next working day of its
    // own calendar: Sunday 10 is off, so from Saturday 20:00 the last hour
    // runs on Monday evening.
    r = Forward(At(9, 20, 0), 600, night);
    EXPECT_TRUE(SameMinute(r.End, At(11, 21, 0)));
    r = Backward(At(11, 21, 0), 600, night);
    EXPECT_TRUE(SameMinute(r.Start, At(9, 20, 0)));

    // 02:00 on Tuesday belongs to Monday's working day: 180 minutes until
    // 05:00, the rest on Tuesday evening.
    r = Forward(At(5, 2, 0), 240, night);
    EXPECT_TRUE(SameMinute(r.Start, At(5, 2, 0)));
    EXPECT_TRUE(SameMinute(r.End, At(5, 21, 0)));
    // Sunday 10 is a holiday: a start at Monday 02:00 belongs to it and
    // waits for Monday evening.
    r = Forward(At(11, 2, 0), 60, night);
    EXPECT_TRUE(SameMinute(r.Start, At(11, 20, 0)));
    EXPECT_TRUE(SameMinute(r.End, At(11, 21, 0)));
    // Before the night period of its own day the end moves back to the
    // previous working day's period, searched from the end.
    r = Backward(At(5, 15, 0), 60, night);
    EXPECT_TRUE(SameMinute(r.End, At(5, 5, 0)));
    EXPECT_TRUE(SameMinute(r.Start, At(5, 4, 0)));
    // Backward from Tuesday 03:00 (Monday's working day).
    r = Backward(At(5, 3, 0), 60, night);
    EXPECT_TRUE(SameMinute(r.Start, At(5, 2, 0)));

    // A period that ends at the day change: using it up exactly ends at the
    // day change of the next working day, after the holidays (Friday 8,
    // then Saturday 9 and Sunday 10 are off, Monday 11 works).
    const QString edge = QStringLiteral("EDGE");
    r = Forward(At(8, 20, 0), 720, edge);
    EXPECT_TRUE(SameMinute(r.Start, At(8, 20, 0)));
    EXPECT_TRUE(SameMinute(r.End, At(11, 8, 0)));
    // One minute short stays on Friday's shift.
    r = Forward(At(8, 20, 0), 719, edge);
    EXPECT_TRUE(SameMinute(r.End, At(9, 7, 59)));
}

TEST_F(WorkTimeAllocTest, TwentyFourHourAllocation)
{
    // 07:00 of Tuesday belongs to Monday's working day: 60 minutes fill it,
    // 60 more run from Tuesday's day change.
    plat::TDateTime s = At(5, 7, 0), e = 0;
    AllocateDayTimeForward(*Ctx, s, e, 120);
    EXPECT_EQ(s, EncodeDate(2024, 3, 4));
    EXPECT_TRUE(SameMinute(e, At(5, 9, 0)));

    // The mirror.
    e = At(5, 9, 0);
    s = 0;
    AllocateDayTimeBackward(*Ctx, e, s, 120);
    EXPECT_EQ(e, EncodeDate(2024, 3, 5));
    EXPECT_TRUE(SameMinute(s, At(5, 7, 0)));

    // Over a company holiday: Saturday 9 22:00 with 1440 minutes; Sunday off,
    // so 600 minutes run on Saturday's working day and 840 from Monday 08:00.
    s = At(9, 22, 0);
    AllocateDayTimeForward(*Ctx, s, e, 1440);
    EXPECT_TRUE(SameMinute(e, At(11, 22, 0)));
    // Starting on the holiday itself begins at Monday's day change.
    s = At(10, 12, 0);
    AllocateDayTimeForward(*Ctx, s, e, 2880);
    EXPECT_EQ(s, EncodeDate(2024, 3, 11));
    EXPECT_TRUE(SameMinute(e, At(13, 8, 0)));
    // Backward from Monday 09:00 over Sunday: 60 on Monday, the rest on Saturday.
    e = At(11, 9, 0);
    AllocateDayTimeBackward(*Ctx, e, s, 120);
    EXPECT_TRUE(SameMinute(s, At(10, 7, 0))); // Saturday's working day ends Sunday 08:00
    // An end on the holiday counts back from Saturday's working day's end.
    e = At(10, 15, 0);
    AllocateDayTimeBackward(*Ctx, e, s, 60);
    EXPECT_EQ(e, EncodeDate(2024, 3, 9));
    EXPECT_TRUE(SameMinute(s, At(10, 7, 0)));
}

TEST_F(WorkTimeAllocTest, StepsPlannedInWholeDays)
{
    // Day end 17:00; PLAIN follows the company calendar (Sundays off), WEEK
    // is off on Wednesday 6.
    const QString plain = QStringLiteral("PLAIN");
    struct TCase
    {
        const char* what;
        plat::TDateTime from;
        int days;
        const char* koutei;
        plat::TDateTime start, end;
    };
    const TCase cases[] = {
        {"after the day change: the next day", At(5, 10, 0), 2, "PLAIN", At(6, 8, 0), At(7, 17, 0)},
        {"at the day change", At(5, 8, 0), 2, "PLAIN", At(5, 8, 0), At(6, 17, 0)},
        {"before the day change", At(5, 6, 0), 2, "PLAIN", At(5, 8, 0), At(6, 17, 0)},
        {"a holiday inside", At(5, 7, 0), 2, "WEEK", At(5, 8, 0), At(7, 17, 0)},
        {"a holiday at the start", At(6, 7, 0), 1, "WEEK", At(7, 8, 0), At(7, 17, 0)},
        {"over a Sunday", At(9, 8, 0), 2, "PLAIN", At(9, 8, 0), At(11, 17, 0)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        plat::TDateTime s = c.from, e = 0;
        PlaceDaysForward(*Ctx, QString::fromLatin1(c.koutei), c.days, s, e);
        EXPECT_TRUE(SameMinute(s, c.start));
        EXPECT_TRUE(SameMinute(e, c.end));
    }
    // The whole last day (a step without persons).
    plat::TDateTime s = At(5, 8, 0), e = 0;
    PlaceDaysForward(*Ctx, plain, 2, s, e, true);
    EXPECT_TRUE(SameMinute(e, At(7, 8, 0)));

    // Backward: a latest end before the day end belongs to the day before.
    e = At(5, 12, 0);
    PlaceDaysBackward(*Ctx, plain, 1, s, e);
    EXPECT_TRUE(SameMinute(e, At(4, 17, 0)));
    EXPECT_TRUE(SameMinute(s, At(4, 8, 0)));
    e = At(7, 18, 0);
    PlaceDaysBackward(*Ctx, QStringLiteral("WEEK"), 2, s, e);
    EXPECT_TRUE(SameMinute(e, At(7, 17, 0)));
    EXPECT_TRUE(SameMinute(s, At(5, 8, 0)));
    e = At(6, 18, 0); // on the holiday
    PlaceDaysBackward(*Ctx, QStringLiteral("WEEK"), 1, s, e);
    EXPECT_TRUE(SameMinute(e, At(5, 17, 0)));

    // A day end of 02:00 lies before the day change: the step ends at 02:00
    // of the calendar day after its last working day.
    Ctx->DayChgTimeE = 2.0 / 24;
    s = At(5, 8, 0);
    PlaceDaysForward(*Ctx, plain, 2, s, e);
    EXPECT_TRUE(SameMinute(e, At(7, 2, 0)));
    // Day change and day end together: the start is a day before the end.
    Ctx->DayChgTimeE = 8.0 / 24;
    e = At(5, 12, 0);
    PlaceDaysBackward(*Ctx, plain, 1, s, e);
    EXPECT_TRUE(SameMinute(e, At(5, 8, 0)));
    EXPECT_TRUE(SameMinute(s, At(4, 8, 0)));
}

TEST_F(WorkTimeAllocTest, SupplierDays)
{
    const QString s1 = QStringLiteral("S1");
    plat::TDateTime s = 0, e = 0;
    // No period starts at or after 10:00 on Friday 1: Monday 08:00 to
    // Wednesday 17:00.
    GaicyuCalendarForward(*Ctx, s1, At(1, 10, 0), 3, s, e, false);
    EXPECT_TRUE(SameMinute(s, At(4, 8, 0)));
    EXPECT_TRUE(SameMinute(e, At(6, 17, 0)));
    // From 08:00 the day itself counts.
    GaicyuCalendarForward(*Ctx, s1, At(1, 8, 0), 3, s, e, false);
    EXPECT_TRUE(SameMinute(s, At(1, 8, 0)));
    EXPECT_TRUE(SameMinute(e, At(5, 17, 0)));

    // Backward to a latest end of Wednesday 6 12:00: the previous Friday
    // 08:00 to Tuesday 17:00.
    GaicyuCalendarBackward(*Ctx, s1, At(6, 12, 0), 3, s, e);
    EXPECT_TRUE(SameMinute(s, At(1, 8, 0)));
    EXPECT_TRUE(SameMinute(e, At(5, 17, 0)));

    // A period's overtime level replaces the number of days.
    BuildPattern(Store->GTimeRecTbl[1], tckSiire, 480, {{800, 1700, "2"}});
    Store->SetGaicyuCal(QStringLiteral("S2"), 2024, 3, Month(u'A', {2, 3, 9, 10}), false);
    GaicyuCalendarForward(*Ctx, QStringLiteral("S2"), At(4, 8, 0), 5, s, e, false);
    EXPECT_TRUE(SameMinute(e, At(5, 17, 0)));
    // Code 26 is no start day (Friday 1) but counts as a working day (Sunday 3).
    BuildPattern(Store->GTimeRecTbl[26], tckSiire, 480, {{800, 1700, "0"}});
    Store->SetGaicyuCal(QStringLiteral("S3"), 2024, 3, QStringLiteral("Z Z") + QString(28, QLatin1Char(' ')),
                        false);
    GaicyuCalendarForward(*Ctx, QStringLiteral("S3"), At(1, 8, 0), 3, s, e, false);
    EXPECT_TRUE(SameMinute(s, At(2, 8, 0)));
    EXPECT_TRUE(SameMinute(e, At(4, 17, 0)));

    // A supplier pattern without periods: start at the day change of the
    // first working day, end at the day end n working days later.
    TimeRecReset(Store->GTimeRecTbl[0]);
    GaicyuCalendarForward(*Ctx, s1, At(1, 10, 0), 3, s, e, false);
    EXPECT_TRUE(SameMinute(s, At(1, 8, 0)));
    EXPECT_TRUE(SameMinute(e, At(5, 17, 0)));
    // With the day end before the day change the end moves one working day on.
    Ctx->DayChgTimeE = 6.0 / 24;
    GaicyuCalendarForward(*Ctx, s1, At(1, 10, 0), 3, s, e, false);
    EXPECT_TRUE(SameMinute(e, At(6, 6, 0)));

    // No supplier code: the company calendar chooses the start day.
    Ctx->DayChgTimeE = 17.0 / 24;
    GaicyuCalendarForward(*Ctx, QString(), At(3, 10, 0), 1, s, e, false);
    EXPECT_TRUE(SameMinute(s, At(4, 8, 0)));
    EXPECT_TRUE(SameMinute(e, At(4, 17, 0)));
}

TEST_F(WorkTimeAllocTest, SupplierCountLooksAYearAhead)
{
    // S4 works Tuesday 2 January 2024 only; every other day of 2024 is off,
    // 2025 follows the company's default weeks. The second working day,
    // 1 January 2025, is the last day the count looks at (D + 365), so the
    // step ends on the next working day, 2 January 2025.
    BuildPattern(Store->GTimeRecTbl[1], tckSiire, 480, {{800, 1700, "0"}});
    for (int m = 1; m <= 12; ++m) {
        QString text(plat::DaysInAMonth(2024, m), QLatin1Char('#'));
        if (m == 1)
            text[1] = QLatin1Char('A');
        Store->SetGaicyuCal(QStringLiteral("S4"), 2024, static_cast<std::uint16_t>(m), text, false);
    }
    plat::TDateTime s = 0, e = 0;
    GaicyuCalendarForward(*Ctx, QStringLiteral("S4"), EncodeDateTime(2024, 1, 2, 8, 0, 0, 0), 3, s, e, false);
    EXPECT_TRUE(SameMinute(s, EncodeDateTime(2024, 1, 2, 8, 0, 0, 0)));
    EXPECT_TRUE(SameMinute(e, EncodeDateTime(2025, 1, 2, 17, 0, 0, 0)));
    // Backward to that end finds the same placement.
    GaicyuCalendarBackward(*Ctx, QStringLiteral("S4"), EncodeDateTime(2025, 1, 2, 17, 0, 0, 0), 3, s, e);
    EXPECT_TRUE(SameMinute(s, EncodeDateTime(2024, 1, 2, 8, 0, 0, 0)));
}

TEST_F(WorkTimeAllocTest, CalendarsWithoutAUsableDayFailPromptly)
{
    // CPU time: a busy machine stretches the wall clock.
    const TThreadCpuStopwatch cpu;
    const QString plain = QStringLiteral("PLAIN");
    // Pattern 0 entirely above the order's overtime level.
    BuildPattern(Store->TTimeRecTbl[0], tckTanto, 480, {{800, 1200, "2"}});
    EXPECT_THROW(Forward(At(5, 10, 0), 60, plain, 1), ECalendarNoWorkDay);
    EXPECT_THROW(Backward(At(5, 10, 0), 60, plain, 1), ECalendarNoWorkDay);
    EXPECT_NO_THROW(Forward(At(5, 10, 0), 60, plain, 2));

    // An empty person table.
    for (TTimeRec& rec : Store->TTimeRecTbl)
        TimeRecReset(rec);
    EXPECT_THROW(Forward(At(5, 10, 0), 60, QStringLiteral("WEEK")), ECalendarNoWorkDay);
    EXPECT_THROW(Backward(At(5, 10, 0), 60, QStringLiteral("WEEK")), ECalendarNoWorkDay);
    // With minutes left after a usable start day: only that day works.
    BuildPattern(Store->TTimeRecTbl[5], tckTanto, 480, {{800, 1200, "0"}});
    Store->SetKoteiCal(QStringLiteral("ONCE"), 2024, 3, QString(31, QLatin1Char('#')).replace(4, 1, u'E'), false);
    EXPECT_THROW(Forward(At(5, 8, 0), 600, QStringLiteral("ONCE")), ECalendarNoWorkDay);
    EXPECT_THROW(Backward(At(5, 12, 0), 600, QStringLiteral("ONCE")), ECalendarNoWorkDay);

    // A supplier without months of its own follows the company's holidays.
    plat::TDateTime s = 0, e = 0;
    EXPECT_NO_THROW(GaicyuCalendarForward(*Ctx, QStringLiteral("NONE"), At(5, 8, 0), 2, s, e, false));

    EXPECT_LT(cpu.Seconds(), 2.0);
}

TEST_F(WorkTimeAllocTest, PersonCalendarChosenByItsOwnMonth)
{
    // Person T1 has a month of his own in March: 'B' (night) on Tuesday 5.
    Store->SetTantoCal(QStringLiteral("T1"), 2024, 3, QString(4, QLatin1Char(' ')) + QStringLiteral("B"), false);
    plat::TDateTime s = At(5, 10, 0), e = 0;
    AllocateWorkTimeForward(*Ctx, 0, s, e, QStringLiteral("WEEK"), 60, QStringLiteral("T1"));
    EXPECT_TRUE(SameMinute(s, At(5, 20, 0)));
    EXPECT_TRUE(SameMinute(e, At(5, 21, 0)));
    // A person without a month follows the process calendar.
    s = At(5, 10, 0);
    AllocateWorkTimeForward(*Ctx, 0, s, e, QStringLiteral("WEEK"), 60, QStringLiteral("T2"));
    EXPECT_TRUE(SameMinute(e, At(5, 11, 0)));
}

TEST_F(WorkTimeAllocTest, HolidayAttendanceDropsDecodedMonths)
{
    BuildPattern(Store->TTimeRecTbl[26], tckTanto, 480, {{900, 1000, "0"}});
    const QString week = QStringLiteral("WEEK");
    TSpan r = Forward(At(6, 10, 0), 60, week);
    EXPECT_TRUE(SameMinute(r.Start, At(7, 8, 0)));
    EXPECT_EQ(Store->GetKoteiKadoPtn(week, EncodeDate(2024, 3, 6)), -1);

    // The holiday becomes pattern 26 ('Z') for the process, in the context
    // and in the store's own day-pattern cache alike.
    Store->SetKyujitsuShukkin(true);
    EXPECT_EQ(Store->GetKoteiKadoPtn(week, EncodeDate(2024, 3, 6)), 26);
    r = Forward(At(6, 8, 30), 60, week);
    EXPECT_TRUE(SameMinute(r.Start, At(6, 9, 0)));
    EXPECT_TRUE(SameMinute(r.End, At(6, 10, 0)));
    Store->SetKyujitsuShukkin(false);
    EXPECT_EQ(Store->GetKoteiKadoPtn(week, EncodeDate(2024, 3, 6)), -1);
    r = Forward(At(6, 8, 30), 60, week);
    EXPECT_TRUE(SameMinute(r.Start, At(7, 8, 0)));
}

TEST_F(WorkTimeAllocTest, WorkingDayCountsOfTheContext)
{
    const TCalSource s1 = Ctx->Source(cskGaicyu, QStringLiteral("S1"));
    const int fri = static_cast<int>(EncodeDate(2024, 3, 1));
    EXPECT_EQ(Ctx->CountWorkDays(s1, fri, fri + 13), 10);
    EXPECT_EQ(Ctx->NthWorkDay(s1, fri, 2, 0), fri + 3);
    EXPECT_EQ(Ctx->NthWorkDay(s1, fri, 2, 3), -1);
    EXPECT_EQ(Ctx->NthWorkDayBack(s1, fri + 3, 2), fri);
    EXPECT_EQ(Ctx->NextWorkDay(s1, fri + 1), fri + 3);
    EXPECT_EQ(Ctx->PrevWorkDay(s1, fri + 2), fri);
    // Across the month end into April (default weeks: only Sundays off).
    EXPECT_EQ(Ctx->NthWorkDay(s1, fri + 28, 3, 0), static_cast<int>(EncodeDate(2024, 4, 2)));
    // Months are decoded once.
    const int decoded = Ctx->DecodedMonthCount();
    Ctx->CountWorkDays(s1, fri, fri + 40);
    EXPECT_EQ(Ctx->DecodedMonthCount(), decoded);
    Store->SetGaicyuCal(QStringLiteral("S1"), 2024, 4, QString(30, QLatin1Char('#')), false);
    EXPECT_EQ(Ctx->NthWorkDay(s1, fri + 28, 3, 0), static_cast<int>(EncodeDate(2024, 5, 2)));
}

// ---- Calendars loaded as the start-up loads them -------------------------------------------

// A month of March 2024 as the server sends it: Code on working days, '#' on
// the days given.
std::string MarchText(char Code, std::initializer_list<int> Holidays)
{
    std::string s(31, Code);
    for (int d : Holidays)
        s[static_cast<size_t>(d - 1)] = '#';
    return s;
}

TEST(WorkTimeAllocStartUp, CalendarsFromTheStartUpAnswer)
{
    plat::Json answer = plat::JsonParse(QStringLiteral(R"({
      "tanto": {
        "@": {"ptnm": "Day", "tbl": [
          {"times": 800, "timee": 1200, "kbn": "0", "nouryoku": 1},
          {"times": 1300, "timee": 1700, "kbn": "0", "nouryoku": 1},
          {"times": 1700, "timee": 1900, "kbn": "1", "nouryoku": 1}]},
        "B": {"ptnm": "Night", "tbl": [{"times": 2000, "timee": 500, "kbn": "0", "nouryoku": 1}]}
      },
      "kikai": {},
      "gaicyu": {
        "@": {"ptnm": "Supplier", "tbl": [{"times": 800, "timee": 1700, "kbn": "0"}]}
      },
      "calendar": []
    })"));
    const auto month = [](const char* kind, const char* code, const std::string& text) {
        plat::Json m = plat::Json::object();
        m["cyear"] = 2024;
        m["cmonth"] = 3;
        m["ckbn"] = kind;
        m["ccd"] = code;
        m["ctable"] = text;
        return m;
    };
    const std::initializer_list<int> sundays = {3, 10, 17, 24, 31};
    answer["calendar"].push_back(month("Z", "", MarchText(' ', sundays)));
    answer["calendar"].push_back(month("P", "WELD", MarchText(' ', {3, 6, 10, 17, 24, 31})));
    answer["calendar"].push_back(month("P", "NIGHT", MarchText('B', sundays)));
    answer["calendar"].push_back(month("G", "SUP", MarchText(' ', {2, 3, 9, 10, 16, 17, 23, 24, 30, 31})));
    TCalendarTbl store;
    store.PrepareLoad(2024);
    ReadTimePatterns(store, answer, plat::EncodeTime(8, 0, 0));
    CalendarRead(store, answer.at("calendar"), [](const QString&) {
        THVResponseRec r;
        r.StatusCode = 200;
        r.ResultText = QStringLiteral(R"({"items": [{"tantocd": "C", "tantogrcd": "C"}]})");
        return r;
    });

    TCalendarContext ctx(store);
    ctx.DayChgTime = 8.0 / 24;
    ctx.DayChgTimeE = 17.0 / 24;
    ctx.WaritukeTani = 0;
    ctx.BeginRun();

    // WELD is off on Sunday 3 and on Wednesday 6: Tuesday 15-17, Thursday.
    plat::TDateTime s = At(5, 15, 0), e = 0;
    AllocateWorkTimeForward(ctx, 0, s, e, QStringLiteral("WELD"), 600);
    EXPECT_TRUE(SameMinute(e, At(7, 17, 0)));
    AllocateWorkTimeForward(ctx, 1, s, e, QStringLiteral("WELD"), 600);
    EXPECT_TRUE(SameMinute(e, At(7, 15, 0)));
    // The night process works pattern 'B'.
    s = At(4, 20, 0);
    AllocateWorkTimeForward(ctx, 0, s, e, QStringLiteral("NIGHT"), 600);
    EXPECT_TRUE(SameMinute(e, At(5, 21, 0)));
    // The supplier is off on Saturdays and Sundays.
    GaicyuCalendarForward(ctx, QStringLiteral("SUP"), At(1, 10, 0), 3, s, e, false);
    EXPECT_TRUE(SameMinute(s, At(4, 8, 0)));
    EXPECT_TRUE(SameMinute(e, At(6, 17, 0)));
    // The company calendar for 24 hours: Sunday 3 is off.
    s = At(2, 20, 0);
    AllocateDayTimeForward(ctx, s, e, 1440);
    EXPECT_TRUE(SameMinute(e, At(4, 20, 0)));
}

// Day change 00:00; every working day runs a night period 22:00-06:00 at
// overtime level 1 and 07:00-09:00 of the next morning at level 0, stored as
// minutes 1860-1980 of the working day. May 2024, weekends off.
TEST(WorkTimeAllocPastTheDayChange, PeriodsAfterTheDayChangeBothWays)
{
    TCalendarTbl store;
    store.PrepareLoad(2024);
    BuildPattern(store.TTimeRecTbl[0], tckTanto, 0, {{2200, 600, "1"}, {700, 900, "0"}});
    const TTimeRec& rec = store.TTimeRecTbl[0];
    ASSERT_EQ(rec.Periods[1].StartMinute, 1320);
    ASSERT_EQ(rec.Periods[1].EndMinute, 1800);
    ASSERT_EQ(rec.Periods[2].StartMinute, 1860);
    ASSERT_EQ(rec.Periods[2].EndMinute, 1980);
    for (std::uint16_t m = 4; m <= 6; ++m) {
        QString month;
        for (int d = 1; d <= plat::DaysInAMonth(2024, m); ++d)
            month.append(plat::DayOfTheWeek(EncodeDate(2024, m, static_cast<std::uint16_t>(d))) >= 6
                             ? QLatin1Char('#')
                             : QLatin1Char(' '));
        store.SetCal(2024, m, month);
    }
    TCalendarContext ctx(store);
    ctx.DayChgTime = 0;
    ctx.DayChgTimeE = 0;
    ctx.WaritukeTani = 0;
    ctx.BeginRun();
    const QString koutei = QStringLiteral("P");
    const auto may = [](int d, int h, int mi) { return At(d, h, mi, 5); };

    struct TCase
    {
        const char* what;
        bool backward;
        int level;
        plat::TDateTime from;
        int minutes;
        plat::TDateTime start;
        plat::TDateTime end;
    };
    const TCase cases[] = {
        {"60 back to Thu 08:00", true, 0, may(9, 8, 0), 60, may(9, 7, 0), may(9, 8, 0)},
        {"60 back to Thu 12:00", true, 0, may(9, 12, 0), 60, may(9, 8, 0), may(9, 9, 0)},
        {"150 back to Fri 12:00", true, 0, may(10, 12, 0), 150, may(9, 8, 30), may(10, 9, 0)},
        {"90 back to Thu 08:00 at level 1", true, 1, may(9, 8, 0), 90, may(9, 5, 30), may(9, 8, 0)},
        // Monday's end reaches back over the weekend to Friday's morning
        // period on Saturday, and no further than the day after.
        {"60 back to Mon 08:00", true, 0, may(13, 8, 0), 60, may(11, 8, 0), may(11, 9, 0)},
        {"60 back to Sat 08:00", true, 0, may(11, 8, 0), 60, may(11, 7, 0), may(11, 8, 0)},
        {"60 forward from Wed 23:00", false, 0, may(8, 23, 0), 60, may(9, 7, 0), may(9, 8, 0)},
        {"90 forward from Wed 23:00 at level 1", false, 1, may(8, 23, 0), 90, may(8, 23, 0), may(9, 0, 30)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        plat::TDateTime s = c.from, e = c.from;
        if (c.backward)
            AllocateWorkTimeBackward(ctx, c.level, nullptr, s, e, koutei, c.minutes);
        else
            AllocateWorkTimeForward(ctx, c.level, s, e, koutei, c.minutes);
        EXPECT_TRUE(SameMinute(s, c.start));
        EXPECT_TRUE(SameMinute(e, c.end));

        // The literal reading agrees.
        const ref::TRefEnv env{store, 0, 0, 0};
        plat::TDateTime rs = c.from, re = c.from;
        if (c.backward)
            ref::AllocateWorkTimeBackward(env, c.level, nullptr, rs, re, koutei, c.minutes);
        else
            ref::AllocateWorkTimeForward(env, c.level, rs, re, koutei, c.minutes, QString());
        EXPECT_TRUE(SameMinute(rs, c.start));
        EXPECT_TRUE(SameMinute(re, c.end));
    }
}

// ---- The fast routines against the literal reading -------------------------------------------

class WorkTimeAllocCompare : public ::testing::TestWithParam<int>
{
};

QString RandomMonth(std::mt19937& rng, int days, double holidayRate, const QString& codes)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(codes.size()) - 1);
    QString s;
    for (int d = 0; d < days; ++d)
        s.append(u(rng) < holidayRate ? QChar(u'#') : codes.at(pick(rng)));
    return s;
}

void RandomPattern(std::mt19937& rng, TTimeRec& rec, TTimeRecTblCheckKind kind, int K)
{
    std::uniform_int_distribution<int> count(0, 4);
    std::uniform_int_distribution<int> hour(0, 23);
    std::uniform_int_distribution<int> quarter(0, 3);
    std::uniform_int_distribution<int> len(1, 10);
    std::uniform_int_distribution<int> level(0, 2);
    TimeRecReset(rec);
    TTimeRecBuilder b(rec, kind, K, trrTable);
    b.Start(QStringLiteral("R"));
    const int n = count(rng);
    int clock = hour(rng) * 60;
    for (int j = 1; j <= n; ++j) {
        const int st = clock % 1440;
        const int en = (st + len(rng) * 60 + quarter(rng) * 15) % 1440;
        b.AddPeriod(j, st / 60 * 100 + st % 60, en / 60 * 100 + en % 60, QString::number(level(rng)), 1);
        clock = en + quarter(rng) * 30 + 15;
    }
    b.Finish();
}

TEST_P(WorkTimeAllocCompare, SameDatesAsTheLiteralReading)
{
    std::mt19937 rng(static_cast<unsigned>(GetParam()));
    const int Ks[] = {0, 480, 510, 1200};
    const int K = Ks[GetParam() % 4];
    TCalendarTbl store;
    store.PrepareLoad(2024);
    // 'E' works a night period at level 1 and a morning period after the
    // day change at level 0, stored past minute 1440 for most day changes.
    const QString codes = QStringLiteral(" @ABCDE");
    for (int m = 1; m <= 8; ++m) {
        const int days = plat::DaysInAMonth(2024, m);
        store.SetCal(2024, static_cast<std::uint16_t>(m), RandomMonth(rng, days, 0.2, codes));
        store.SetKoteiCal(QStringLiteral("P1"), 2024, static_cast<std::uint16_t>(m),
                          RandomMonth(rng, days, 0.3, codes), false);
        if (m % 2 == 0)
            store.SetTantoCal(QStringLiteral("T1"), 2024, static_cast<std::uint16_t>(m),
                              RandomMonth(rng, days, 0.3, codes), false);
        store.SetGaicyuCal(QStringLiteral("S1"), 2024, static_cast<std::uint16_t>(m),
                           RandomMonth(rng, days, 0.35, QStringLiteral(" ABZ")), false);
    }
    for (int p = 0; p <= 4; ++p) {
        RandomPattern(rng, store.TTimeRecTbl[static_cast<size_t>(p)], tckTanto, K);
        RandomPattern(rng, store.GTimeRecTbl[static_cast<size_t>(p)], tckSiire, K);
    }
    RandomPattern(rng, store.TTimeRecTbl[26], tckTanto, K);
    BuildPattern(store.TTimeRecTbl[5], tckTanto, K, {{2200, 600, "1"}, {700, 900, "0"}});
    RandomPattern(rng, store.GTimeRecTbl[26], tckSiire, K);
    std::uniform_int_distribution<int> coin(0, 1);
    store.SetKyujitsuShukkin(coin(rng) == 1);

    TCalendarContext ctx(store);
    ctx.DayChgTime = K / 1440.0;
    ctx.DayChgTimeE = (K + 540) % 1440 / 1440.0;
    const int tanis[] = {0, 1, 15};
    ctx.WaritukeTani = tanis[GetParam() % 3];
    ctx.BeginRun();
    const ref::TRefEnv env{store, K, ctx.DayChgMinuteE(), ctx.WaritukeTani};

    std::uniform_int_distribution<int> day(static_cast<int>(EncodeDate(2024, 2, 1)),
                                           static_cast<int>(EncodeDate(2024, 6, 1)));
    std::uniform_int_distribution<int> minuteOfDay(0, 1439);
    std::uniform_int_distribution<int> amount(0, 4000);
    std::uniform_int_distribution<int> level(0, 2);
    std::uniform_int_distribution<int> days(0, 8);

    const auto same = [](plat::TDateTime a, plat::TDateTime b) {
        return std::llround(a * 86400000.0) == std::llround(b * 86400000.0);
    };
    // Half the moments lie on a period's edge or on the day change, where
    // the off-by-ones live.
    std::vector<int> edges = {K, (K + 1439) % 1440};
    for (int p = 0; p <= 5; ++p) {
        const auto n = static_cast<size_t>(p);
        for (const TTimeRec* rec : {&store.TTimeRecTbl[n], &store.GTimeRecTbl[n]})
            for (int i = 1; i <= rec->PeriodCount; ++i) {
                edges.push_back((rec->Periods[static_cast<size_t>(i)].StartMinute + K) % 1440);
                edges.push_back((rec->Periods[static_cast<size_t>(i)].EndMinute + K) % 1440);
            }
    }
    std::uniform_int_distribution<size_t> edge(0, edges.size() - 1);
    // A working-period allocation must succeed when every day pattern the
    // calendars can show has a usable period at the level; the other
    // routines always find days in these calendars.
    const auto everyDayWorks = [&](int Zangyo) {
        std::vector<int> patterns = {0, 1, 2, 3, 4, 5};
        if (store.KyujitsuShukkin())
            patterns.push_back(26);
        for (int p : patterns) {
            const TTimeRec& rec = store.TTimeRecTbl[static_cast<size_t>(p)];
            bool usable = false;
            for (int i = 1; i <= TTimeRec::MaxPeriods; ++i) {
                const TTimePeriod& pr = rec.Periods[static_cast<size_t>(i)];
                usable = usable || (pr.KBN <= Zangyo && pr.EndMinute > pr.StartMinute);
            }
            if (!usable)
                return false;
        }
        return true;
    };
    int compared = 0;
    for (int round = 0; round < 150; ++round) {
        const int minute = coin(rng) ? edges[edge(rng)] : minuteOfDay(rng);
        const plat::TDateTime from = day(rng) + minute / 1440.0;
        const int minutes = amount(rng) % (round % 5 == 0 ? 5 : 4001);
        const int zangyo = level(rng);
        SCOPED_TRACE(QStringLiteral("round %1 from %2 minutes %3 level %4")
                         .arg(round)
                         .arg(plat::DateTimeToStr(from))
                         .arg(minutes)
                         .arg(zangyo)
                         .toStdString());
        const QString tanto = coin(rng) ? QStringLiteral("T1") : QString();

        // Each routine: both give the same moments, or neither finds a day
        // where finding none is possible.
        const auto check = [&](const char* what, auto fast, auto literal, bool mustSucceed = true) {
            SCOPED_TRACE(what);
            plat::TDateTime fs = 0, fe = 0, rs = 0, re = 0;
            bool fastFailed = false, refFailed = false;
            try {
                fast(fs, fe);
            } catch (const ECalendarNoWorkDay&) {
                fastFailed = true;
            }
            try {
                literal(rs, re);
            } catch (const ref::TRefHang&) {
                refFailed = true;
            }
            ASSERT_EQ(fastFailed, refFailed);
            ASSERT_FALSE(fastFailed && mustSucceed) << "both found no day";
            if (!fastFailed) {
                EXPECT_TRUE(same(fs, rs)) << plat::DateTimeToStr(fs).toStdString() << " / "
                                          << plat::DateTimeToStr(rs).toStdString();
                EXPECT_TRUE(same(fe, re)) << plat::DateTimeToStr(fe).toStdString() << " / "
                                          << plat::DateTimeToStr(re).toStdString();
                ++compared;
            }
        };
        check(
            "forward",
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                s = from;
                AllocateWorkTimeForward(ctx, zangyo, s, e, QStringLiteral("P1"), minutes, tanto);
            },
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                s = from;
                ref::AllocateWorkTimeForward(env, zangyo, s, e, QStringLiteral("P1"), minutes, tanto);
            },
            everyDayWorks(zangyo));
        check(
            "backward",
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                e = from;
                AllocateWorkTimeBackward(ctx, zangyo, nullptr, s, e, QStringLiteral("P1"), minutes);
            },
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                e = from;
                ref::AllocateWorkTimeBackward(env, zangyo, nullptr, s, e, QStringLiteral("P1"), minutes);
            },
            everyDayWorks(zangyo));
        check(
            "24 hours forward",
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                s = from;
                AllocateDayTimeForward(ctx, s, e, minutes);
            },
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                s = from;
                ref::AllocateDayTimeForward(env, s, e, minutes);
            });
        check(
            "24 hours backward",
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                e = from;
                AllocateDayTimeBackward(ctx, e, s, minutes);
            },
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                e = from;
                ref::AllocateDayTimeBackward(env, e, s, minutes);
            });
        const int n = days(rng);
        const QString supplier = round % 7 == 0 ? QString() : QStringLiteral("S1");
        const bool back = coin(rng) == 1;
        check(
            "supplier forward",
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                GaicyuCalendarForward(ctx, supplier, from, n, s, e, back);
            },
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                ref::GaicyuCalendarForward(env, supplier, from, n, s, e, back);
            });
        check(
            "supplier backward",
            [&](plat::TDateTime& s, plat::TDateTime& e) { GaicyuCalendarBackward(ctx, supplier, from, n, s, e); },
            [&](plat::TDateTime& s, plat::TDateTime& e) {
                ref::GaicyuCalendarBackward(env, supplier, from, n, s, e);
            });
    }
    EXPECT_GT(compared, 300);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorkTimeAllocCompare, ::testing::Range(1, 25));

} // namespace
