/*
 * Checks the capacity-bucket model. TBucketCalendarTbl holds bucket masters (TBucketMst), each
 * with a TBucketCalendar of days (TBucketCalendarItem); each day holds numbered slots (TPSBucket),
 * and a TBucketTimeTblManager holds slot templates. The first tests build this tree in memory and
 * check time conversions, slot times shifted by the day-change hour, stepping and searching across
 * days, totals, allocation lists, template comparison and saves that report failure. Later
 * fixtures fill a TStandInServer database with rows, load the tree through LoadCapacityBuckets,
 * and log a THelvinDM in to show that the store is built only when the site's settings turn bucket
 * mode on.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

#include "common/capacity_bucket.h"
#include "common/helvin_dm.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"
#include "component/hv_request_test_env.h"
#include "component/hv_query.h"
#include "component/hv_session.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/standin_server.h"
#include "support/test_session.h"

namespace {

using plat::EncodeDate;
using plat::EncodeDateTime;

// One hour as a fraction of a day, the unit in which plat::TDateTime counts time.
constexpr double kHour = 1.0 / 24;

// The day change at 08:00 for the slot times; restored afterwards.
class TDayChangeAt8
{
public:
    // Saves the global DayChgTime and sets it to 08:00. The destructor restores the saved value so
    // that later tests see the original setting.
    TDayChangeAt8() : FSaved(HVSetUp().DayChgTime) { HVSetUp().DayChgTime = 8 * kHour; }
    ~TDayChangeAt8() { HVSetUp().DayChgTime = FSaved; }

private:
    plat::TDateTime FSaved;
};

// Appends a slot to Day with the given number and HHMM start and end converted to day fractions.
// Kousu defaults to 60 and Suryo is 1; the slot is returned so tests can change it further.
TPSBucket* AddSlot(TBucketCalendarItem* Day, int No, int TimeS, int TimeE, int Kousu = 60)
{
    TPSBucket* b = Day->AddBucket();
    b->BucketNO = No;
    b->TimeS = HHMMToTime(TimeS);
    b->TimeE = HHMMToTime(TimeE);
    b->Kousu = Kousu;
    b->Suryo = 1;
    return b;
}

TEST(CapacityBucket, TimeConversions)
{
    // HHMM values become fractions of a day, e.g. 830 is 8 * 60 + 30 = 510 minutes, or 510/1440.
    // 2400 maps to exactly 1.0 and back, so a slot can end at midnight.
    EXPECT_EQ(HHMMToTime(0), 0.0);
    EXPECT_DOUBLE_EQ(HHMMToTime(830), 510.0 / 1440);
    EXPECT_DOUBLE_EQ(HHMMToTime(2400), 1.0);
    EXPECT_EQ(TimeToHHMM(510.0 / 1440), 830);
    EXPECT_EQ(TimeToHHMM(HHMMToTime(2359)), 2359);
    EXPECT_EQ(TimeToHHMM(1.0), 2400);
}

TEST(CapacityBucket, SlotTimesFollowTheDayChange)
{
    TDayChangeAt8 dayChange;
    TBucketCalendarTbl store(nullptr);
    TBucketMst* mst = store.AddBucketMst();
    TBucketCalendarItem* day = mst->BucketCalendar()->AddBucketCalendarItem();
    const plat::TDateTime d = EncodeDate(2024, 3, 4);
    day->YMD = d;

    const TPSBucket* morning = AddSlot(day, 1, 900, 1000);
    // With the day change at 08:00, slot times count from 08:00, so 09:00-10:00 lies at
    // d+1h..d+2h. YMDSn gives the plain clock time d+9h.
    EXPECT_NEAR(morning->YMDS(), d + 1 * kHour, 1e-9);
    EXPECT_NEAR(morning->YMDE(), d + 2 * kHour, 1e-9);
    EXPECT_NEAR(morning->YMDSn(), d + 9 * kHour, 1e-9);
    EXPECT_EQ(morning->Minutes(), 60);

    // 23:00-01:00 crosses midnight. Shifted, it lies 15h..17h after the day change; its plain end
    // is 01:00 of the next calendar day, and it lasts 120 minutes.
    const TPSBucket* night = AddSlot(day, 2, 2300, 100);
    EXPECT_NEAR(night->YMDS(), d + 15 * kHour, 1e-9);
    EXPECT_NEAR(night->YMDE(), d + 17 * kHour, 1e-9);
    EXPECT_NEAR(night->YMDEn(), d + 1 + 1 * kHour, 1e-9);
    EXPECT_EQ(night->Minutes(), 120);

    // A slot starting exactly at the day change begins at d itself on the shifted axis.
    const TPSBucket* atChange = AddSlot(day, 3, 800, 900);
    EXPECT_NEAR(atChange->YMDS(), d, 1e-9);
    EXPECT_NEAR(atChange->YMDSn(), d + 8 * kHour, 1e-9);

    // GetMinutes takes a slot number: number 2 is the night slot, and the unknown number 7 gives
    // 0. The total is 60 + 120 + 60 = 240.
    EXPECT_EQ(day->GetMinutes(2), 120);
    EXPECT_EQ(day->GetMinutes(7), 0);
    EXPECT_EQ(day->TotalMinutes(), 240);
}

// Days 4, 5 (no slots) and 6 of one bucket; slots 09-10 and 10-12 on the 4th,
// 09-11 on the 6th.
class BucketNavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TBucketMst* mst = Store.AddBucketMst();
        mst->BucketCD = QStringLiteral("B01");
        Cal = mst->BucketCalendar();
        for (int day = 4; day <= 6; ++day)
            Cal->AddBucketCalendarItem()->YMD = EncodeDate(2024, 3, day);
        // GetItem takes a zero-based index, so item 0 is the 4th and item 2 is the 6th, while the
        // 5th stays without slots.
        S1 = AddSlot(Cal->GetItem(0), 1, 900, 1000, 60);
        S2 = AddSlot(Cal->GetItem(0), 2, 1000, 1200, 120);
        S3 = AddSlot(Cal->GetItem(2), 1, 900, 1100, 120);
    }

    // Declared first, so the 08:00 day change is in place before SetUp and is restored only after
    // the store is destroyed.
    TDayChangeAt8 DayChange;
    TBucketCalendarTbl Store{nullptr};
    TBucketCalendar* Cal = nullptr;
    TPSBucket *S1 = nullptr, *S2 = nullptr, *S3 = nullptr;
};

TEST_F(BucketNavigationTest, StepsAcrossDaysWithoutSlots)
{
    EXPECT_EQ(Cal->FirstBucket(), S1);
    EXPECT_EQ(Cal->LastBucket(), S3);
    // MaeBucket and AtoBucket step back and forward across days, passing over the empty 5th, and
    // give nullptr past either end.
    EXPECT_EQ(S1->MaeBucket(), nullptr);
    EXPECT_EQ(S1->AtoBucket(), S2);
    EXPECT_EQ(S2->AtoBucket(), S3);
    EXPECT_EQ(S3->MaeBucket(), S2);
    EXPECT_EQ(S3->AtoBucket(), nullptr);
    EXPECT_EQ(Cal->GetItem(1)->FirstBucket(), nullptr);
    EXPECT_EQ(Cal->GetItem(1)->MaeBucketCalendarItem(), Cal->GetItem(0));
    EXPECT_EQ(Cal->GetItem(2)->AtoBucketCalendarItem(), nullptr);
    EXPECT_EQ(S3->BucketCD(), QStringLiteral("B01"));

    // A separate calendar with one day and no slots has no first or last slot, finds nothing and
    // reports an empty bucket code.
    TBucketCalendar empty(nullptr);
    empty.AddBucketCalendarItem();
    EXPECT_EQ(empty.FirstBucket(), nullptr);
    EXPECT_EQ(empty.LastBucket(), nullptr);
    EXPECT_EQ(empty.GetBWBucket(EncodeDate(2024, 3, 4)), nullptr);
    EXPECT_EQ(empty.BucketCD(), QString());
}

TEST_F(BucketNavigationTest, BackwardAndForwardSearchEdges)
{
    const plat::TDateTime d4 = EncodeDate(2024, 3, 4), d6 = EncodeDate(2024, 3, 6);
    // Slots on the shifted axis: S1 d4+1h..2h, S2 d4+2h..4h, S3 d6+1h..3h.
    const struct
    {
        plat::TDateTime at;
        TPSBucket* bw;
        TPSBucket* fw;
        const char* what;
    } cases[] = {
        {d4, nullptr, S1, "before the first slot"},
        {d4 + 1 * kHour, nullptr, S1, "at the first slot's start"},
        {d4 + 1.5 * kHour, S1, S1, "inside the first slot"},
        {d4 + 2 * kHour, S1, S2, "at the boundary of the first two"},
        {d4 + 3 * kHour, S2, S2, "inside the second"},
        {d6, S2, S3, "between the days"},
        {d6 + 2 * kHour, S3, S3, "inside the last slot"},
        {d6 + 3 * kHour, S3, nullptr, "at the last slot's end"},
        {d6 + 5 * kHour, S3, nullptr, "after everything"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cal->GetBWBucket(c.at), c.bw) << c.what;
        EXPECT_EQ(Cal->GetFWBucket(c.at), c.fw) << c.what;
    }
}

TEST_F(BucketNavigationTest, LookupsTotalsAndRegistration)
{
    // GetBucket takes a date and a slot number; a missing number or a day not in the calendar
    // gives nullptr.
    EXPECT_EQ(Cal->GetBucket(EncodeDate(2024, 3, 4), 2), S2);
    EXPECT_EQ(Cal->GetBucket(EncodeDate(2024, 3, 4), 3), nullptr);
    EXPECT_EQ(Cal->GetBucket(EncodeDate(2024, 3, 7), 1), nullptr);
    // TotalKousu looks at the date only: 4 March sums 60 + 120 = 180, while the slotless 5th and
    // the unknown 9th give 0.
    EXPECT_EQ(Cal->TotalKousu(EncodeDateTime(2024, 3, 4, 15, 30, 0)), 180);
    EXPECT_EQ(Cal->TotalKousu(EncodeDate(2024, 3, 5)), 0);
    EXPECT_EQ(Cal->TotalKousu(EncodeDate(2024, 3, 9)), 0);
    // The largest slot Kousu is 120. With only negative values the maximum stays at 0.
    EXPECT_EQ(Cal->GetMaxKousu(), 120);
    S1->Kousu = S2->Kousu = S3->Kousu = -5;
    EXPECT_EQ(Cal->GetMaxKousu(), 0);

    // The allocation list keeps duplicates: after adding a, b, a, removing &a drops the first a,
    // leaving b then a. An index past the end throws EArgumentException.
    int a = 0, b = 0;
    S1->BucketWariDataAdd(&a);
    S1->BucketWariDataAdd(&b);
    S1->BucketWariDataAdd(&a);
    S1->RemoveBucketWariData(&a);
    ASSERT_EQ(S1->BucketWariDataCount(), 2);
    EXPECT_EQ(S1->GetBucketWariData(0), &b);
    EXPECT_EQ(S1->GetBucketWariData(1), &a);
    EXPECT_THROW(S1->GetBucketWariData(2), EArgumentException);
    S1->BucketWariDataListClear();
    EXPECT_EQ(S1->BucketWariDataCount(), 0);

    // Unlike allocations, adding the same KoteiKanri entry twice counts only once.
    Cal->KoteiKanriDataAdd(&a);
    Cal->KoteiKanriDataAdd(&a);
    EXPECT_EQ(Cal->KoteiKanriDataCount(), 1);
    Cal->RemoveKoteiKanriData(&a);
    EXPECT_EQ(Cal->KoteiKanriDataCount(), 0);

    // Without a query there are no allocations to protect: the copy goes ahead.
    Cal->GetItem(1)->CopyFrom(Cal->GetItem(0));
    // The 5th now has both slots of the 4th, and the 4th's last slot steps forward into the copied
    // day.
    ASSERT_EQ(Cal->GetItem(1)->GetBucketCount(), 2);
    EXPECT_EQ(Cal->GetItem(1)->GetTimeE(2), HHMMToTime(1200));
    EXPECT_EQ(S2->AtoBucket(), Cal->GetItem(1)->FirstBucket());
    // Copying a day onto itself keeps its two slots, and copying from nullptr empties the day.
    Cal->GetItem(0)->CopyFrom(Cal->GetItem(0));
    EXPECT_EQ(Cal->GetItem(0)->GetBucketCount(), 2);
    Cal->GetItem(1)->CopyFrom(nullptr);
    EXPECT_EQ(Cal->GetItem(1)->GetBucketCount(), 0);
}

TEST(CapacityBucket, TemplatesAndComparisons)
{
    TBucketCalendarTbl store(nullptr);
    TBucketTimeTblManager* m = store.BucketTimeTblManager();
    // Templates 1..26 carry the codes A..Z and the default template has an empty code. Numbers 0
    // and 27 throw, and an untouched template counts as blank.
    EXPECT_EQ(m->GetBucketTimeTbl(1)->TimeTblPTNCD, QStringLiteral("A"));
    EXPECT_EQ(m->GetBucketTimeTbl(26)->TimeTblPTNCD, QStringLiteral("Z"));
    EXPECT_EQ(m->DefaultBucketTimeTbl()->TimeTblPTNCD, QString());
    EXPECT_THROW(m->GetBucketTimeTbl(0), EArgumentException);
    EXPECT_THROW(m->GetBucketTimeTbl(27), EArgumentException);
    EXPECT_TRUE(store.CheckBlankBacketTimeTbl(m->GetBucketTimeTbl(3)));

    // Once slot 1 has times and Kousu, template 1 is no longer blank.
    TBucketTimeTbl* a = m->GetBucketTimeTbl(1);
    a->TimeTblPTNNM = QStringLiteral("Day");
    a->TimeS[1] = HHMMToTime(900);
    a->TimeE[1] = HHMMToTime(1000);
    a->Kousu[1] = 60;
    EXPECT_FALSE(store.CheckBlankBacketTimeTbl(a));

    TBucketCalendar cal(nullptr);
    TBucketCalendarItem* day = cal.AddBucketCalendarItem();
    // Two nullptrs compare equal and so does a day against nullptr. An empty day against A and
    // nullptr against A differ.
    EXPECT_TRUE(store.BucketCalendarEqualTimeTbl(nullptr, nullptr));
    EXPECT_TRUE(store.BucketCalendarEqualTimeTbl(day, nullptr));
    EXPECT_FALSE(store.BucketCalendarEqualTimeTbl(day, a));
    EXPECT_FALSE(store.BucketCalendarEqualTimeTbl(nullptr, a));
    // Once slot 1 has the same times and Kousu as A's slot 1, and Suryo 0, the day equals A.
    TPSBucket* slot = AddSlot(day, 1, 900, 1000, 60);
    slot->Suryo = 0;
    EXPECT_TRUE(store.BucketCalendarEqualTimeTbl(day, a));
    // A slot numbered outside 1..24 is not compared.
    AddSlot(day, 25, 100, 200);
    EXPECT_TRUE(store.BucketCalendarEqualTimeTbl(day, a));

    // CopyFrom takes the slot values but not the name, and copying from nullptr leaves a blank
    // template.
    TBucketTimeTbl copy;
    copy.CopyFrom(a);
    EXPECT_EQ(copy.Kousu[1], 60);
    EXPECT_EQ(copy.TimeTblPTNNM, QString());
    copy.CopyFrom(nullptr);
    EXPECT_TRUE(store.CheckBlankBacketTimeTbl(&copy));

    // Clear blanks every template and its name but keeps code A at number 1.
    m->Clear();
    EXPECT_TRUE(store.CheckBlankBacketTimeTbl(a));
    EXPECT_EQ(a->TimeTblPTNNM, QString());
    EXPECT_EQ(a->TimeTblPTNCD, QStringLiteral("A"));
}

// Writing statements never reach the server, so neither save may claim to
// have stored anything.
TEST(CapacityBucket, SavesReportFailure)
{
    THVQuery query;
    TBucketCalendarTbl store(&query);
    TBucketMst* mst = store.AddBucketMst();
    // The apostrophe shows that the generated SQL doubles quotes ('O''B'). The statement then
    // writes the date through TO_DATE in YYYY/MM/DD form, followed by slot number, start and end
    // as HHMM.
    mst->BucketCD = QStringLiteral("O'B");
    TBucketCalendarItem* day = mst->BucketCalendar()->AddBucketCalendarItem();
    day->YMD = EncodeDate(2024, 3, 4);
    AddSlot(day, 1, 900, 1000);
    store.BucketTimeTblManager()->GetBucketTimeTbl(1)->TimeTblPTNNM = QStringLiteral("Day");

    EXPECT_FALSE(store.BucketCalendarSave());
    EXPECT_TRUE(query.SQL().Text().contains(QStringLiteral("'O''B', TO_DATE('2024/03/04','YYYY/MM/DD'), 1, 900, 1000")))
        << query.SQL().Text().toStdString();
    EXPECT_FALSE(store.BucketTimeTblSave());
    // Both saves leave the query inactive.
    EXPECT_FALSE(query.Active());

    // Without a query, both saves return false and the allocation check finds nothing, but
    // BucketMstRead throws EArgumentException.
    TBucketCalendarTbl noQuery(nullptr);
    EXPECT_FALSE(noQuery.BucketCalendarSave());
    EXPECT_FALSE(noQuery.BucketTimeTblSave());
    EXPECT_FALSE(noQuery.CheckBucketWariDataExists(QStringLiteral("B01"), EncodeDate(2024, 3, 4)));
    EXPECT_THROW(noQuery.BucketMstRead(), EArgumentException);
}

// ---- Against the stand-in server ----------------------------------------------------

// The stand-in with the demo site plus the bucket rows of each test (the
// server opens the database per request, so it sees them at once).
class BucketStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server's clock is fixed at 10:00 on 5 March 2024, and the session must log in before
        // each test.
        Server = std::make_unique<TStandInServer>(TStandInOptions::FixedAt(QStringLiteral("2024-03-05 10:00:00")));
        ASSERT_TRUE(Server->Running());
        // The demo token opens its session with the settings request.
        ASSERT_TRUE(Server->Login(Session));
    }

    // Runs statements on the server's database and fails the test with the server's error text if
    // they are refused.
    void Sql(const QString& Statements)
    {
        QString error;
        ASSERT_TRUE(Server->RunSql(Statements, &error)) << error.toStdString();
    }

    // Declared before the server, so the day change is set first and restored last.
    TDayChangeAt8 DayChange;
    std::unique_ptr<TStandInServer> Server;
    TTestSession Session;
};

TEST_F(BucketStandInTest, LoginStepLoadsBucketsDaysAndTemplates)
{
    // The rows cover the awkward cases: B02 inserted before B01, a bucket B03 without days, and
    // B99 rows with no master. The 4th has slots out of number order, including a night slot, and
    // the 5th has no slot rows. There are template rows for '#' and '@' and for slot numbers 0, 24
    // and 25, plus one allocation on the 6th.
    Sql(QStringLiteral(
        "INSERT INTO BUCKETMST (BUCKETCD, BUCKETNM, UNYOKBN) VALUES ('B02', 'Paint', 2), ('B01', 'Press', 1),"
        " ('B03', 'Idle', 0);"
        "INSERT INTO BUCKETCALENDAR (BUCKETCD, CALYMD) VALUES ('B01', '2024-03-04 00:00:00'),"
        " ('B01', '2024-03-05 00:00:00'), ('B01', '2024-03-06 00:00:00'), ('B02', '2024-03-04 00:00:00'),"
        " ('B99', '2024-03-04 00:00:00');"
        "INSERT INTO BUCKETCALENDARITEM (BUCKETCD, CALYMD, BUCKETNO, TIMES, TIMEE, SURYO, KOUSU) VALUES"
        " ('B01', '2024-03-04 00:00:00', 2, 1300, 1700, 2.5, 240),"
        " ('B01', '2024-03-04 00:00:00', 1, 800, 1200, 1.5, 240),"
        " ('B01', '2024-03-04 00:00:00', 3, 2300, 100, 1, 120),"
        " ('B01', '2024-03-06 00:00:00', 1, 900, 1000, 1, 60),"
        " ('B02', '2024-03-04 00:00:00', 1, 900, 1000, 3, 60),"
        " ('B99', '2024-03-04 00:00:00', 1, 900, 1000, 9, 999);"
        // "#" sorts before every other code, so it is the first template row.
        "INSERT INTO BUCKETTIMETBL (TIMETBLPTNCD, TIMETBLPTNNM) VALUES ('#', 'Hash'), ('@', 'Standard'),"
        " ('A', 'Day'), ('B', 'No slots'), ('Z', 'Last');"
        "INSERT INTO BUCKETTIMETBLITEM (TIMETBLPTNCD, BUCKETNO, TIMES, TIMEE, SURYO, KOUSU) VALUES"
        " ('#', 1, 700, 730, 7, 7), ('@', 1, 800, 1200, 1, 240), ('A', 1, 900, 1000, 1.25, 60),"
        " ('A', 0, 100, 200, 5, 5), ('A', 25, 300, 400, 5, 5), ('A', 24, 700, 800, 2, 60),"
        " ('Z', 24, 600, 700, 1, 60);"
        "INSERT INTO BUCKETWARIDATA (BWSEQNO, BUCKETCD, BUCKETYMD, BUCKETNO, KOUSU) VALUES"
        " (1, 'B01', '2024-03-06 00:00:00', 1, 30);"));

    THVQuery queBucket;
    std::unique_ptr<TBucketCalendarTbl> tbl;
    // Fills tbl using queBucket for every read.
    LoadCapacityBuckets(tbl, &queBucket);
    ASSERT_TRUE(tbl);

    // Buckets in code order; the calendar rows of an unknown bucket add nothing.
    ASSERT_EQ(tbl->BucketMstCount(), 3);
    // Index 0 is B01 although it was inserted second, and index 1 is B02 with UNYOKBN 2.
    EXPECT_EQ(tbl->BucketMst(0)->BucketCD, QStringLiteral("B01"));
    EXPECT_EQ(tbl->BucketMst(0)->BucketNM, QStringLiteral("Press"));
    EXPECT_EQ(tbl->BucketMst(1)->UnyoKbn, 2);
    EXPECT_EQ(tbl->SearchBucketMst(QStringLiteral("B99")), nullptr);
    // Neither the orphan code B99 nor an empty code finds a master, and B03 has no days.
    EXPECT_EQ(tbl->SearchBucketMst(QString()), nullptr);
    EXPECT_EQ(tbl->BucketMst(2)->BucketCalendar()->GetItemCount(), 0);

    const plat::TDateTime d4 = EncodeDate(2024, 3, 4), d5 = EncodeDate(2024, 3, 5), d6 = EncodeDate(2024, 3, 6);
    TBucketCalendar* b01 = tbl->BucketMst(0)->BucketCalendar();
    ASSERT_EQ(b01->GetItemCount(), 3);
    TBucketCalendarItem* day4 = b01->GetBucketCalendarItem(d4);
    ASSERT_NE(day4, nullptr);
    ASSERT_EQ(day4->GetBucketCount(), 3);
    // Slots are ordered by number, so index 0 is slot 1. Suryo keeps its fraction, the day totals
    // 240 + 240 + 120 = 600 Kousu, and MitumoriKousu starts at 0.
    EXPECT_EQ(day4->GetBucketByIndex(0)->BucketNO, 1);
    EXPECT_DOUBLE_EQ(day4->GetSuryo(1), 1.5);
    EXPECT_EQ(day4->GetKousu(2), 240);
    EXPECT_EQ(day4->TotalKousu(), 600);
    EXPECT_EQ(day4->GetBucketByIndex(0)->MitumoriKousu, 0);

    // The day change at 08:00: the night slot 23:00-01:00 lies at 15:00-17:00
    // of the working day and ends on the next calendar day.
    const TPSBucket* night = day4->GetBuckets(3);
    EXPECT_NEAR(night->YMDS(), d4 + 15 * kHour, 1e-9);
    EXPECT_NEAR(night->YMDE(), d4 + 17 * kHour, 1e-9);
    EXPECT_NEAR(night->YMDEn(), d5 + 1 * kHour, 1e-9);
    // 08:00-12:00 and 13:00-17:00 are 240 minutes each, plus 120 for the night slot.
    EXPECT_EQ(day4->TotalMinutes(), 240 + 240 + 120);
    // Slot 1 starts exactly at the 08:00 day change, so its shifted start is d4.
    EXPECT_NEAR(day4->FirstBucket()->YMDS(), d4, 1e-9);

    // A day without slot rows has one slot 0 with nothing in it.
    TBucketCalendarItem* day5 = b01->GetBucketCalendarItem(d5);
    ASSERT_NE(day5, nullptr);
    ASSERT_EQ(day5->GetBucketCount(), 1);
    EXPECT_EQ(day5->GetBucketByIndex(0)->BucketNO, 0);
    EXPECT_EQ(day5->GetBucketByIndex(0)->Kousu, 0);
    // The 5th's single empty slot counts as blank; the 4th does not.
    EXPECT_TRUE(tbl->CheckBlankBacketTimeTbl(day5));
    EXPECT_FALSE(tbl->CheckBlankBacketTimeTbl(day4));
    // The night slot, last on the 4th, steps forward into the 5th's slot 0.
    EXPECT_EQ(night->AtoBucket(), day5->FirstBucket());

    // Nothing starts before d4. At d4+10h the last slot started is slot 2 (13:00, shifted to 5h).
    // From d6+2h nothing lies ahead, because the 6th's slot ends exactly at 2h.
    EXPECT_EQ(b01->GetBWBucket(d4), nullptr);
    EXPECT_EQ(b01->GetBWBucket(d4 + 10 * kHour), day4->GetBuckets(2));
    EXPECT_EQ(b01->GetFWBucket(d6 + 2 * kHour), nullptr);
    EXPECT_EQ(b01->GetMaxKousu(), 240);
    // B02's only slot on the 4th gives 60; adding noon to the date does not change the result.
    EXPECT_EQ(tbl->BucketMst(1)->BucketCalendar()->TotalKousu(d4 + 0.5), 60);

    // Allocations on the 6th keep that day as it is; the 5th takes a copy.
    TBucketCalendarItem* day6 = b01->GetBucketCalendarItem(d6);
    EXPECT_TRUE(tbl->CheckBucketWariDataExists(QStringLiteral("B01"), d6));
    EXPECT_FALSE(tbl->CheckBucketWariDataExists(QStringLiteral("B01"), d4));
    // The 6th has an allocation row, so copying the 4th onto it is refused and it keeps its single
    // slot. The 5th has none and takes all three slots.
    day6->CopyFrom(day4);
    EXPECT_EQ(day6->GetBucketCount(), 1);
    day5->CopyFrom(day4);
    EXPECT_EQ(day5->GetBucketCount(), 3);
    EXPECT_EQ(day5->GetKousu(3), 120);

    // Templates: "A" is 1, "Z" 26, "@" the default. The "#" row came first
    // and had no template to go to; slots 0 and 25 set nothing.
    TBucketTimeTblManager* m = tbl->BucketTimeTblManager();
    TBucketTimeTbl* def = m->DefaultBucketTimeTbl();
    // '@' fills the default template and 'A' fills template 1, including its slot 24.
    EXPECT_EQ(def->TimeTblPTNNM, QStringLiteral("Standard"));
    EXPECT_EQ(TimeToHHMM(def->TimeS[1]), 800);
    TBucketTimeTbl* a = m->GetBucketTimeTbl(1);
    EXPECT_EQ(a->TimeTblPTNNM, QStringLiteral("Day"));
    EXPECT_EQ(TimeToHHMM(a->TimeE[1]), 1000);
    EXPECT_DOUBLE_EQ(a->Suryo[1], 1.25);
    EXPECT_EQ(a->Kousu[24], 60);
    EXPECT_EQ(a->Kousu[0], 0);
    // Only slots 1 and 24 of A had usable rows, so slots 2..23 stay at 0.
    for (int n = 2; n <= 23; ++n)
        EXPECT_EQ(a->Kousu[static_cast<size_t>(n)], 0) << n;
    // B has a name but no slot rows, so it is blank. Number 3 has no template row and keeps an
    // empty name.
    TBucketTimeTbl* b = m->GetBucketTimeTbl(2);
    EXPECT_EQ(b->TimeTblPTNNM, QStringLiteral("No slots"));
    EXPECT_TRUE(tbl->CheckBlankBacketTimeTbl(b));
    EXPECT_EQ(m->GetBucketTimeTbl(26)->TimeTblPTNNM, QStringLiteral("Last"));
    EXPECT_EQ(m->GetBucketTimeTbl(26)->Kousu[24], 60);
    EXPECT_EQ(m->GetBucketTimeTbl(3)->TimeTblPTNNM, QString());
    for (int t = 1; t <= 26; ++t)
        EXPECT_NE(m->GetBucketTimeTbl(t)->TimeTblPTNNM, QStringLiteral("Hash")) << t;

    // A reload replaces what was read.
    Sql(QStringLiteral("DELETE FROM BUCKETMST WHERE BUCKETCD = 'B02'; DELETE FROM BUCKETTIMETBL WHERE TIMETBLPTNCD = 'A';"));
    // Each read replaces its part: the master count drops to 2, B01 keeps its three days, and
    // template 1 loses its name and slots once its row is deleted.
    tbl->BucketMstRead();
    tbl->BucketCalendarRead();
    tbl->BucketTimeTblRead();
    EXPECT_EQ(tbl->BucketMstCount(), 2);
    EXPECT_EQ(tbl->BucketMst(0)->BucketCalendar()->GetItemCount(), 3);
    EXPECT_EQ(m->GetBucketTimeTbl(1)->TimeTblPTNNM, QString());
    EXPECT_TRUE(tbl->CheckBlankBacketTimeTbl(m->GetBucketTimeTbl(1)));
}

TEST_F(BucketStandInTest, ATemplateCodeThatNamesNoTemplateStopsTheRead)
{
    // 'b' names no template among 1..26 or the default, so the read throws after 'A' has been
    // stored.
    Sql(QStringLiteral("INSERT INTO BUCKETTIMETBL (TIMETBLPTNCD, TIMETBLPTNNM) VALUES ('A', 'Day'), ('b', 'Lower');"));
    THVQuery queBucket;
    std::unique_ptr<TBucketCalendarTbl> tbl;
    EXPECT_THROW(LoadCapacityBuckets(tbl, &queBucket), EArgumentException);
    // The store stays with what was read before the failing row.
    ASSERT_TRUE(tbl);
    EXPECT_EQ(tbl->BucketTimeTblManager()->GetBucketTimeTbl(1)->TimeTblPTNNM, QStringLiteral("Day"));
}

// The central data module logging in to the stand-in as a demo operator:
// an application folder whose setup.ini names the stand-in, and the settings
// and resources read afresh from what the login writes.
class BucketLoginTest : public BucketStandInTest
{
protected:
    BucketLoginTest()
    {
        // Frees the global setup and resource objects and resets the application's terminated
        // state so that each login reads them afresh. The destructor does the same after dropping
        // the data module.
        FreeHVSetUp();
        FreeHVResource();
        ApplicationResetTerminated();
    }
    ~BucketLoginTest() override
    {
        FDM.reset();
        FreeHVSetUp();
        FreeHVResource();
        ApplicationResetTerminated();
    }

    THelvinDM& Login()
    {
        // Drops any earlier data module and writes a setup.ini whose HELVIN_URL points at the
        // server. It then creates a THelvinDM with the argument 000001 and runs SettingInitialize,
        // expecting the completion callback to fire.
        FDM.reset();
        QDir().mkpath(FEnv.AppDir() + QStringLiteral("/Setup"));
        QFile setup(FEnv.AppDir() + QStringLiteral("/Setup/setup.ini"));
        EXPECT_TRUE(setup.open(QIODevice::WriteOnly));
        setup.write("[Setting]\r\nHELVIN_URL=" + Server->BaseURL.toUtf8() + "\r\n");
        setup.close();
        FDM = std::make_unique<THelvinDM>();
        FDM->DataModuleCreate({QStringLiteral("000001")});
        bool started = false;
        FDM->SettingInitialize([&](const plat::Json&) { started = true; }, QString());
        EXPECT_TRUE(started);
        return *FDM;
    }

    // Supplies the application folder and the recorded dialogs used by the final check.
    TRequestTestEnv FEnv;
    std::unique_ptr<THelvinDM> FDM;
};

TEST_F(BucketLoginTest, OnlyABucketModeLoginLoadsTheBuckets)
{
    Sql(QStringLiteral(
        "INSERT INTO BUCKETMST (BUCKETCD, BUCKETNM, UNYOKBN) VALUES ('B02', 'Paint', 2), ('B01', 'Press', 1);"
        "INSERT INTO BUCKETCALENDAR (BUCKETCD, CALYMD) VALUES ('B01', '2024-03-04 00:00:00');"
        "INSERT INTO BUCKETCALENDARITEM (BUCKETCD, CALYMD, BUCKETNO, TIMES, TIMEE, SURYO, KOUSU) VALUES"
        " ('B01', '2024-03-04 00:00:00', 1, 800, 1200, 1.5, 240);"
        "INSERT INTO BUCKETTIMETBL (TIMETBLPTNCD, TIMETBLPTNNM) VALUES ('A', 'Day');"
        "INSERT INTO BUCKETTIMETBLITEM (TIMETBLPTNCD, BUCKETNO, TIMES, TIMEE, SURYO, KOUSU) VALUES"
        " ('A', 1, 900, 1000, 1, 60);"));

    // The demo site plans without buckets: no store.
    {
        // The first login still has USERCODE51=0, so bucket mode is off and the data module has no
        // store.
        THelvinDM& dm = Login();
        EXPECT_TRUE(dm.LoginInfo().LoginOK);
        EXPECT_FALSE(IsBucketMode());
        EXPECT_EQ(dm.BucketCalendarTbl, nullptr);
    }

    // The switch comes with the login's settings.
    Sql(QStringLiteral("UPDATE SETTINGMST SET SETTING = 'USERCODE51=1' WHERE SETTING = 'USERCODE51=0';"));
    // The second login reads the changed setting and builds the store on the data module's
    // queBucket query.
    THelvinDM& dm = Login();
    ASSERT_TRUE(IsBucketMode());
    ASSERT_NE(dm.BucketCalendarTbl, nullptr);
    TBucketCalendarTbl& tbl = *dm.BucketCalendarTbl;
    EXPECT_EQ(tbl.Query(), dm.queBucket());
    ASSERT_EQ(tbl.BucketMstCount(), 2);
    EXPECT_EQ(tbl.BucketMst(0)->BucketCD, QStringLiteral("B01"));
    EXPECT_EQ(tbl.BucketMst(1)->BucketNM, QStringLiteral("Paint"));
    const TBucketCalendarItem* day = tbl.BucketMst(0)->BucketCalendar()->GetBucketCalendarItem(EncodeDate(2024, 3, 4));
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->GetKousu(1), 240);
    EXPECT_EQ(TimeToHHMM(day->GetTimeE(1)), 1200);
    EXPECT_EQ(tbl.BucketTimeTblManager()->GetBucketTimeTbl(1)->TimeTblPTNNM, QStringLiteral("Day"));
    EXPECT_EQ(tbl.BucketTimeTblManager()->GetBucketTimeTbl(1)->Kousu[1], 60);
    // The whole login raised no dialog.
    EXPECT_TRUE(FEnv.Dialogs().Calls().empty());
}

} // namespace
