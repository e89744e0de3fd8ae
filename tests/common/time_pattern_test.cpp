/*
 * Tests the time-pattern code. Build resets a TTimeRec and runs a TTimeRecBuilder through Start,
 * one AddPeriod per period numbered from 1, and then Finish; the tests read the computed minutes,
 * capacities and sums from the result. The fixture tests write a one-line resource file holding
 * the calendar error text. They also give pattern 0 of each of the three TCalendarTbl tables a
 * first-period start, then break one table at a time and check the validation for each check kind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

#include "common/calendar_tbl.h"
#include "common/time_pattern.h"
#include "util/hv_resource.h"
#include "util/orvel_test_env.h"
#include "platform/exception.h"

namespace {

// One period as the builder takes it: start and end as HHMM numbers (900 is 540 minutes), the kind
// as text that the builder parses, and the capacity.
struct Period
{
    int times, timee;
    const char* kbn;
    int nouryoku;
};

TTimeRec Build(TTimeRecTblCheckKind kind, int dayChgMinute, TTimeRecRules rules,
               std::initializer_list<Period> periods)
{
    TTimeRec rec;
    TimeRecReset(rec);
    TTimeRecBuilder b(rec, kind, dayChgMinute, rules);
    b.Start(QStringLiteral("P"));
    // Period numbers start at 1, matching the Periods indexes the tests read.
    int j = 1;
    for (const Period& p : periods)
        b.AddPeriod(j++, p.times, p.timee, QString::fromUtf8(p.kbn), p.nouryoku);
    b.Finish();
    return rec;
}

TEST(TimePattern, CapacityRule)
{
    // Only 1 to 4 pass through CheckNouryoku unchanged; every other value, zero and negatives
    // included, maps to 9.
    const struct
    {
        int in;
        int out;
    } cases[] = {{-1, 9}, {0, 9}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 9}, {6, 9}, {7, 9}, {8, 9}, {9, 9}, {10, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckNouryoku(c.in), c.out) << c.in;

    // Level 0 with capacity "not set" gets 1; overtime keeps 9.
    const TTimeRec rec = Build(tckTanto, 0, trrTable, {{900, 1200, "0", 9}, {1300, 1400, "2", 9}, {1500, 1600, "0", 7}});
    // Period 3 is kind 0 with capacity 7, which lies outside 1 to 4, so it is handled like period
    // 1's 9 and also becomes 1.
    EXPECT_EQ(rec.Periods[1].NOURYOKU, 1);
    EXPECT_EQ(rec.Periods[2].NOURYOKU, 9);
    EXPECT_EQ(rec.Periods[3].NOURYOKU, 1);
    // Supplier periods never take a capacity.
    const TTimeRec supplier = Build(tckSiire, 0, trrTable, {{900, 1200, "0", 3}});
    EXPECT_EQ(supplier.Periods[1].NOURYOKU, 9);
}

TEST(TimePattern, DefaultCapacityFillsPatternsWithoutAny)
{
    // table{} zero-initialises and every record is then reset. Only pattern 3 gets a capacity, and
    // only on its second period.
    TTimeRecArray table{};
    for (TTimeRec& rec : table)
        TimeRecReset(rec);
    table[3].Periods[2].NOURYOKU = 2;
    // Patterns 0 and 62 had no capacity, so each gets 1 on period 1. Pattern 3 already had one, so
    // its period 1 keeps 9. Period 2 of an unfilled pattern also keeps 9.
    FillDefaultNouryoku(table, 62);
    EXPECT_EQ(table[0].Periods[1].NOURYOKU, 1);
    EXPECT_EQ(table[62].Periods[1].NOURYOKU, 1);
    EXPECT_EQ(table[3].Periods[1].NOURYOKU, 9);
    EXPECT_EQ(table[0].Periods[2].NOURYOKU, 9);
}

TEST(TimePattern, MinutesFromTheDayChange)
{
    // Minutes count from the day change k. With k=480, a 07:00 start gives 420−480+1440 = 1380. An
    // end at or before the start moves one day on: 2200 to 600 ends at 360+1440 = 1800. An end of
    // 0, or a whole day such as 800 to 800 with k=480, ends at 1440.
    const struct
    {
        const char* what;
        int k;
        int times, timee;
        int start, end;
    } cases[] = {
        {"day change 00:00", 0, 900, 1700, 540, 1020},
        {"end at the day change", 0, 900, 0, 540, 1440},
        {"whole day from 08:00", 480, 800, 800, 0, 1440},
        {"night across the day change", 0, 2200, 600, 1320, 1800},
        {"early start after the day change", 480, 700, 900, 1380, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TTimeRec rec = Build(tckTanto, c.k, trrStartUpAnswer, {{c.times, c.timee, "0", 1}});
        EXPECT_EQ(rec.Periods[1].StartMinute, c.start);
        EXPECT_EQ(rec.Periods[1].EndMinute, c.end);
        // The FirstDay fields clip to the first 1440 minutes. FirstDayEnd is that clipped minute
        // as a fraction of a day, e.g. 1020/1440.
        EXPECT_EQ(rec.Periods[1].FirstDayStartMinute, std::min(c.start, 1440));
        EXPECT_EQ(rec.Periods[1].FirstDayEndMinute, std::min(c.end, 1440));
        EXPECT_DOUBLE_EQ(rec.Periods[1].FirstDayEnd, std::min(c.end, 1440) / 1440.0);
    }
}

// Under trrTable, the machine's 2200–600 period ends at 1800 on the next day and counts 1800−1320
// = 480 minutes. Under trrStartUpAnswer, its end stays at 360, before its 1320 start.
TEST(TimePattern, OnlyTheTableRulesCorrectAMachinesNightEnd)
{
    const TTimeRec table = Build(tckKikai, 0, trrTable, {{2200, 600, "0", 1}});
    EXPECT_EQ(table.Periods[1].EndMinute, 1800);
    EXPECT_EQ(table.WorkMinutes, 480);
    const TTimeRec answer = Build(tckKikai, 0, trrStartUpAnswer, {{2200, 600, "0", 1}});
    EXPECT_EQ(answer.Periods[1].StartMinute, 1320);
    EXPECT_EQ(answer.Periods[1].EndMinute, 360);
}

TEST(TimePattern, TheTableRulesWorkedExample)
{
    // Day change 08:00: regular 08-12 and 13-17, overtime 17:30-20, 22-02 and 03-05.
    const TTimeRec rec = Build(tckTanto, 480, trrTable,
                               {{800, 1200, "0", 1}, {1300, 1700, "0", 1}, {1730, 2000, "1", 9},
                                {2200, 200, "2", 9}, {300, 500, "3", 9}});
    // With k=480: 800 gives 0, 1200 gives 240, 1300 gives 300, 1700 gives 540, 1730 gives 570 and
    // 2000 gives 720. 2200 gives 840, and 200 wraps to 120−480+1440 = 1080. 300 and 500 wrap the
    // same way to 1140 and 1260.
    const int expected[][2] = {{0, 240}, {300, 540}, {570, 720}, {840, 1080}, {1140, 1260}};
    for (int j = 1; j <= 5; ++j) {
        EXPECT_EQ(rec.Periods[static_cast<size_t>(j)].StartMinute, expected[j - 1][0]) << j;
        EXPECT_EQ(rec.Periods[static_cast<size_t>(j)].EndMinute, expected[j - 1][1]) << j;
    }
    // Only the two kind-0 periods count toward WorkMinutes (240 + 240), and RegularEndMinute is
    // the end of the last kind-0 period.
    EXPECT_EQ(rec.WorkMinutes, 480);
    EXPECT_EQ(rec.RegularEndMinute, 540);
    EXPECT_EQ(rec.PeriodCount, 5);
    EXPECT_EQ(rec.Periods[4].KBN, 2);
}

TEST(TimePattern, SumsAndNamesPerTable)
{
    const TTimeRec person = Build(tckTanto, 0, trrTable, {{800, 1200, "0", 1}, {1300, 1700, "0", 1}, {1700, 1900, "1", 1}});
    EXPECT_EQ(person.WorkMinutes, 480);
    EXPECT_EQ(person.RegularEndMinute, 1020);
    // A machine pattern whose periods are all 0–0 counts as a full 1440-minute day with no
    // periods, and FirstTIMES stays at 9999999. A supplier's 0–0 counts zero minutes.
    const TTimeRec machine = Build(tckKikai, 0, trrTable, {{0, 0, "0", 1}, {0, 0, "1", 1}});
    EXPECT_EQ(machine.WorkMinutes, 1440);
    EXPECT_EQ(machine.PeriodCount, 0);
    EXPECT_EQ(machine.FirstTIMES, 9999999);
    const TTimeRec supplier = Build(tckSiire, 0, trrTable, {{0, 0, "0", 1}});
    EXPECT_EQ(supplier.WorkMinutes, 0);
    // Kind text that is not a number makes Build throw EConvertError.
    EXPECT_THROW(Build(tckTanto, 0, trrTable, {{800, 900, "0x", 1}}), EConvertError);

    TTimeRec named;
    TTimeRecBuilder table(named, tckTanto, 0, trrTable);
    table.Start(QStringLiteral("日勤パターン長い名前です"));
    // The pattern name is cut to its first 16 characters.
    EXPECT_EQ(named.PTNM, QStringLiteral("日勤パターン長い名前です").left(16));
}

class TimeRecCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FreeHVResource();
        ASSERT_TRUE(QDir().mkpath(App.Sub(QStringLiteral("Setup"))));
        QFile file(App.Sub(QStringLiteral("Setup/Resource.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("MES_ERRORCALENDAR=The calendar is not loaded.\n");
        file.close();
        Store = std::make_unique<TCalendarTbl>();
        // In each of the three tables, pattern 0 gets a first-period start of 800, which every
        // check in these tests accepts.
        for (auto* table : {&Store->TTimeRecTbl, &Store->KTimeRecTbl, &Store->GTimeRecTbl}) {
            for (TTimeRec& rec : *table)
                TimeRecReset(rec);
            (*table)[0].Periods[1].TIMES = 800;
        }
    }
    void TearDown() override { FreeHVResource(); }

    TempAppDir App;
    FixedIdentity Identity;
    std::unique_ptr<TCalendarTbl> Store;
};

TEST_F(TimeRecCheckTest, ACompleteTablePasses)
{
    QString msg;
    Store->TTimeRecTbl[5].PTNM = QStringLiteral("Named");
    Store->TTimeRecTbl[5].Periods[1].TIMEE = 1700;
    // A named pattern 5 with only an end time passes alongside pattern 0, tckNone passes too, and
    // msg stays empty.
    EXPECT_TRUE(Store->CheckTimeRecTbl(tckTanto, msg));
    EXPECT_TRUE(Store->CheckTimeRecTbl_All(msg));
    EXPECT_TRUE(Store->CheckTimeRecTbl(tckNone, msg));
    EXPECT_TRUE(msg.isEmpty());
}

TEST_F(TimeRecCheckTest, AFailingTableReloadsOnceThenReportsAtOnce)
{
    // Zeroing pattern 0's start in KTimeRecTbl fails only the tckKikai check, with the resource
    // text as msg, and CheckTimeRecTbl_All then fails with the same text.
    Store->KTimeRecTbl[0].Periods[1].TIMES = 0;
    QString msg;
    EXPECT_TRUE(Store->CheckTimeRecTbl(tckTanto, msg));
    EXPECT_FALSE(Store->CheckTimeRecTbl(tckKikai, msg));
    EXPECT_EQ(msg, QStringLiteral("The calendar is not loaded."));
    msg.clear();
    EXPECT_FALSE(Store->CheckTimeRecTbl_All(msg));
    EXPECT_EQ(msg, QStringLiteral("The calendar is not loaded."));
}

TEST_F(TimeRecCheckTest, ANamedPatternNeedsAFirstPeriod)
{
    // Later periods do not make up for an empty first one.
    Store->GTimeRecTbl[7].PTNM = QStringLiteral("Half");
    // Pattern 7 is named and has period 2 but no period-1 start, so the tckSiire check of
    // GTimeRecTbl fails while tckTanto still passes.
    Store->GTimeRecTbl[7].Periods[2].TIMES = 800;
    Store->GTimeRecTbl[7].Periods[2].TIMEE = 1200;
    QString msg;
    EXPECT_TRUE(Store->CheckTimeRecTbl(tckTanto, msg));
    EXPECT_FALSE(Store->CheckTimeRecTbl(tckSiire, msg));
    EXPECT_FALSE(msg.isEmpty());
}

} // namespace
