// Supplier working days and shifts, delivery dates, step starts on person and
// process calendars and the overtime-level search, worked by hand on March
// 2024 (March 1 is a Friday, March 4 a Monday). Day change 08:30, day end
// 17:00.

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <utility>
#include <vector>

#include "common/calendar_context.h"
#include "common/calendar_tbl.h"
#include "common/time_pattern.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/folders.h"
#include "plan/minute_assert.h"
#include "plan/plan_test_env.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"

namespace {

using plat::EncodeDateTime;

plat::TDateTime At(int d, int h, int mi) { return EncodeDateTime(2024, 3, d, h, mi, 0, 0); }
plat::TDateTime Day(int d) { return EncodeDateTime(2024, 3, d, 0, 0, 0, 0); }

void BuildPattern(TTimeRec& Rec, TTimeRecTblCheckKind Kind, int K,
                  const std::vector<std::pair<int, int>>& Periods, const char* Kbn = "0")
{
    TimeRecReset(Rec);
    TTimeRecBuilder b(Rec, Kind, K, trrTable);
    b.Start(QStringLiteral("P"));
    int j = 1;
    for (const auto& p : Periods)
        b.AddPeriod(j++, p.first, p.second, QString::fromLatin1(Kbn), 1);
    b.Finish();
}

// A March month text: blank days, with the given codes on the given days.
QString March(std::initializer_list<std::pair<int, char>> Codes, int Length = 31)
{
    QString m(Length, QLatin1Char(' '));
    for (const auto& c : Codes)
        m[c.first - 1] = QLatin1Char(c.second);
    return m;
}

class CalendarOpsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                    plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
        FreeHVResource();
        THVSetUp& s = HVSetUp();
        FSaved = {s.DayChgTime, s.DayChgTimeE};
        FSavedTani = s.WaritukeTani;
        s.DayChgTime = 8.5 / 24;
        s.DayChgTimeE = 17.0 / 24;
        s.WaritukeTani = 0;

        Store = std::make_unique<TCalendarTbl>();
        Store->PrepareLoad(2024);
        // Persons: 08:30-12:00 and 13:00-17:00.
        BuildPattern(Store->TTimeRecTbl[0], tckTanto, 510, {{830, 1200}, {1300, 1700}});
        BuildPattern(Store->TTimeRecTbl[1], tckTanto, 510, {{1000, 1100}});
        // Suppliers: A 09:00-18:00, N a night shift, '1' (pattern 54) and
        // 'a' (pattern 27) their own patterns; pattern 0 is empty.
        BuildPattern(Store->GTimeRecTbl[1], tckSiire, 510, {{900, 1800}});
        BuildPattern(Store->GTimeRecTbl[14], tckSiire, 510, {{2200, 600}});
        BuildPattern(Store->GTimeRecTbl[54], tckSiire, 510, {{700, 1500}});
        BuildPattern(Store->GTimeRecTbl[27], tckSiire, 510, {{1000, 1900}});
        Store->SetGaicyuCal(QStringLiteral("S1"), 2024, 3,
                            March({{2, '#'}, {3, '#'}, {4, 'A'}, {5, 'N'}, {6, '1'}, {7, 'a'}, {9, '#'}, {10, '#'}},
                                  12),
                            false);
        Store->SetGaicyuCal(QStringLiteral("SH"), 2024, 3, QString(31, QLatin1Char('#')), false);
        // Process P works Monday to Friday.
        Store->SetKoteiCal(QStringLiteral("P"), 2024, 3,
                           March({{2, '#'}, {3, '#'}, {9, '#'}, {10, '#'}, {16, '#'}, {17, '#'}}), false);
        // Person T1 has a month of his own: March 4 off, March 5 on pattern A.
        Store->SetTantoCal(QStringLiteral("T1"), 2024, 3, March({{4, '#'}, {5, 'A'}}), false);
        Store->SortCalendarLists();
        Env.Module().DataModuleCreate({}, 219);
        Env.Module().CalendarStore = Store.get();
    }
    void TearDown() override
    {
        THVSetUp& s = HVSetUp();
        s.DayChgTime = FSaved.first;
        s.DayChgTimeE = FSaved.second;
        s.WaritukeTani = FSavedTani;
        FreeHVResource();
    }

    TPlanTestEnv Env;
    std::unique_ptr<TCalendarTbl> Store;
    std::pair<double, double> FSaved;
    int FSavedTani = 0;
};

TEST_F(CalendarOpsTest, SupplierWorkingDays)
{
    TdamLQPDM& m = Env.Module();
    // Friday March 1 plus 3 working days over a weekend: Tuesday the 5th,
    // with the start's time of day.
    EXPECT_TRUE(SameMinute(m.KadoubiGet(QStringLiteral("S1"), At(1, 10, 15), 3), At(5, 10, 15)));
    // Counting starts on the start day itself; a second weekend is skipped.
    EXPECT_TRUE(SameMinute(m.KadoubiGet(QStringLiteral("S1"), Day(8), 2), Day(11)));
    // Days past the end of a short month text are blank, so worked.
    EXPECT_TRUE(SameMinute(m.KadoubiGet(QStringLiteral("S1"), Day(13), 3), Day(15)));
    EXPECT_TRUE(SameMinute(m.KadoubiGet(QStringLiteral("S1"), At(1, 9, 0), 0), At(1, 9, 0)));
    EXPECT_TRUE(SameMinute(m.KadoubiGet(QStringLiteral("S1"), At(1, 9, 0), -2), At(1, 9, 0)));
    // A month of holidays: the walk stops after 100 days examined (March 1
    // to June 8, the April and later months being the weekly default).
    Store->SetGaicyuCal(QStringLiteral("SH"), 2024, 4, QString(30, QLatin1Char('#')), false);
    Store->SetGaicyuCal(QStringLiteral("SH"), 2024, 5, QString(31, QLatin1Char('#')), false);
    Store->SetGaicyuCal(QStringLiteral("SH"), 2024, 6, QString(30, QLatin1Char('#')), false);
    Store->SortCalendarLists();
    EXPECT_TRUE(SameMinute(m.KadoubiGet(QStringLiteral("SH"), Day(1), 5), Day(1) + 99));
}

TEST_F(CalendarOpsTest, SupplierShifts)
{
    TdamLQPDM& m = Env.Module();
    struct TCase
    {
        int Day;
        int Start, End;
        const char* What;
    };
    const TCase cases[] = {
        {2, 830, 1700, "holiday with pattern 0 empty: the day-change times"},
        {1, 830, 1700, "blank day"},
        {4, 900, 1800, "pattern A"},
        {5, 2200, 600, "night shift"},
        {6, 700, 1500, "a digit names pattern 54"},
        {7, 1000, 1900, "a lower-case letter names pattern 27"},
        {20, 830, 1700, "past a short month text: blank"},
    };
    for (const TCase& c : cases) {
        int s = -1, e = -1;
        m.DecodeGaicyuTime(QStringLiteral("S1"), At(c.Day, 11, 0), s, e);
        EXPECT_EQ(s, c.Start) << c.What;
        EXPECT_EQ(e, c.End) << c.What;
    }
    // Pattern 0 with a period is taken as it is on blank and '#' days.
    BuildPattern(Store->GTimeRecTbl[0], tckSiire, 510, {{800, 1630}});
    int s = -1, e = -1;
    m.DecodeGaicyuTime(QStringLiteral("S1"), Day(2), s, e);
    EXPECT_EQ(s, 800);
    EXPECT_EQ(e, 1630);
}

TEST_F(CalendarOpsTest, DeliveryDates)
{
    TdamLQPDM& m = Env.Module();
    plat::TDateTime hs = 0, dl = 0;
    QString msg;
    // Pattern A on Monday the 4th, 2 days: the 5th at 18:00. The order's
    // time of day is dropped.
    ASSERT_TRUE(m.CalcDeliveryDate(QStringLiteral("S1"), At(4, 15, 30), 2, hs, dl, msg));
    EXPECT_TRUE(SameMinute(hs, At(4, 9, 0)));
    EXPECT_TRUE(SameMinute(dl, At(5, 18, 0)));
    // The night shift of the 5th counts one day more: 5, 6, 7, at 06:00.
    ASSERT_TRUE(m.CalcDeliveryDate(QStringLiteral("S1"), At(5, 23, 0), 2, hs, dl, msg));
    EXPECT_TRUE(SameMinute(hs, At(5, 22, 0)));
    EXPECT_TRUE(SameMinute(dl, At(7, 6, 0)));
    // No days: no delivery.
    ASSERT_TRUE(m.CalcDeliveryDate(QStringLiteral("S1"), Day(4), 0, hs, dl, msg));
    EXPECT_EQ(dl, 0.0);
    // A date outside the calendar: False with the message, nothing touched.
    hs = dl = 123;
    msg.clear();
    EXPECT_FALSE(m.CalcDeliveryDate(QStringLiteral("S1"), EncodeDateTime(2040, 1, 5, 0, 0, 0, 0), 2, hs, dl, msg));
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_EQ(hs, 123.0);
    EXPECT_EQ(dl, 123.0);
}

TEST_F(CalendarOpsTest, StepStartsOnPersonAndProcessCalendars)
{
    TdamLQPDM& m = Env.Module();
    TKeikaku* order = m.Keikaku();
    ASSERT_NE(order, nullptr);
    TBuhin* part = order->BuhinAdd();
    part->NewNo();
    TKoutei* step = part->KouteiInsL();

    // The process calendar, allocation unit 15: 50 minutes take 60.
    HVSetUp().WaritukeTani = 15;
    plat::TDateTime st = At(4, 8, 30), ed = 0;
    m.GetStart(step, st, ed, QStringLiteral("P"), 50, QString());
    EXPECT_TRUE(SameMinute(st, At(4, 8, 30)));
    EXPECT_TRUE(SameMinute(ed, At(4, 9, 30)));
    HVSetUp().WaritukeTani = 0;

    // Across the lunch break and over the weekend: from Friday 16:30, 90
    // minutes end on Monday at 09:30.
    st = At(1, 16, 30);
    m.GetStart(step, st, ed, QStringLiteral("P"), 90, QString());
    EXPECT_TRUE(SameMinute(st, At(1, 16, 30)));
    EXPECT_TRUE(SameMinute(ed, At(4, 9, 30)));

    // The person's own month: the 4th is off, the 5th has 10:00-11:00.
    st = At(4, 8, 30);
    m.GetStart(step, st, ed, QStringLiteral("P"), 30, QStringLiteral("T1"));
    EXPECT_TRUE(SameMinute(st, At(5, 10, 0)));
    EXPECT_TRUE(SameMinute(ed, At(5, 10, 30)));
    // A person without a month follows the process.
    st = At(4, 8, 30);
    m.GetStart(step, st, ed, QStringLiteral("P"), 30, QStringLiteral("T9"));
    EXPECT_TRUE(SameMinute(st, At(4, 8, 30)));
    EXPECT_TRUE(SameMinute(ed, At(4, 9, 0)));

    // A default pattern above the order's overtime level is never usable:
    // the search stops, naming the process, and the dates stay.
    BuildPattern(Store->TTimeRecTbl[0], tckTanto, 510, {{830, 1200}}, "5");
    Store->NoteDirectChange();
    st = At(4, 8, 30);
    ed = 7;
    try {
        m.GetStart(step, st, ed, QStringLiteral("P"), 30, QString());
        FAIL() << "no working time, yet an answer";
    } catch (const ECalendarNoWorkDay& e) {
        EXPECT_EQ(e.Code, QStringLiteral("P"));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("P")));
    }
    EXPECT_TRUE(SameMinute(st, At(4, 8, 30)));
    EXPECT_EQ(ed, 7.0);
    // At level 5 it is usable again.
    order->ZangyoLevel = 5;
    m.GetStart(step, st, ed, QStringLiteral("P"), 30, QString());
    EXPECT_TRUE(SameMinute(ed, At(4, 9, 0)));
}

TEST_F(CalendarOpsTest, OvertimeLevelSearch)
{
    TdamLQPDM& m = Env.Module();
    TKeikaku* order = m.Keikaku();
    TCalendarContext ctx(*Store);
    ctx.KouteiMstLookup = [](const QString&) {
        TKouteiMstCols c;
        c.Found = true;
        return c;
    };
    order->CalendarContext = &ctx;
    TBuhin* part = order->BuhinAdd();
    part->NewNo();
    TKoutei* step = part->KouteiInsL();
    step->FKouteiCode = QStringLiteral("P");
    step->KEIYUJINH = 60;
    order->Cyakusyu = Day(4);

    // Without a delivery date no trial is reversed: level 0.
    int level = 3;
    bool holiday = true;
    QString msg;
    m.AutoCalcSaisouSaichi(nullptr, false, 4, level, holiday, msg);
    EXPECT_EQ(level, 0);
    EXPECT_FALSE(holiday);
    EXPECT_EQ(order->ZangyoLevel, 0);

    // With holiday work allowed and the incoming level 1: levels 0 and 1
    // without holiday work, the first passes.
    level = 1;
    m.AutoCalcSaisouSaichi(nullptr, true, 4, level, holiday, msg);
    EXPECT_EQ(level, 0);
    EXPECT_FALSE(holiday);
    EXPECT_EQ(order->KYUSYUTSUKBN, 0);

    // A failing calculation (no person period usable at any level) ends the
    // search at once with its message.
    BuildPattern(Store->TTimeRecTbl[0], tckTanto, 510, {{830, 1200}}, "9");
    Store->NoteDirectChange();
    level = 2;
    msg.clear();
    m.AutoCalcSaisouSaichi(nullptr, false, 4, level, holiday, msg);
    EXPECT_EQ(level, 0);
    EXPECT_FALSE(msg.isEmpty());
    order->CalendarContext = nullptr;
}

} // namespace
