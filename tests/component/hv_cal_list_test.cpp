/*
 * Tests THVCal, where each character of a month's day text marks a day and '#' marks a holiday.
 * Also tests THVCalList, which holds such months and is shared process-wide through HVCalList().
 */
#include <gtest/gtest.h>

#include "component/hv_cal_list.h"

namespace {

TEST(HVCalTest, GetHoliDayReadsTheDayCodeOfThatDay)
{
    // 30 days: day 1 and day 30 are company holidays.
    const QString days = QStringLiteral("#") + QString(28, u' ') + QStringLiteral("#");
    const THVCal cal(2026, 4, days);
    // Days below 1 or past the end of the text answer false; they are not treated as errors.
    struct Case { int Day; bool Holiday; } cases[] = {
        {1, true}, {2, false}, {29, false}, {30, true},
        {31, false}, // beyond the text
        {0, false}, {-1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cal.GetHoliDay(c.Day), c.Holiday) << "day " << c.Day;

    // A default THVCal has no day text, and year and month are 0.
    EXPECT_FALSE(THVCal().GetHoliDay(1));
    EXPECT_EQ(THVCal().Year, 0);
    EXPECT_EQ(THVCal().Month, 0);
}

TEST(HVCalListTest, AddAppendsClearEmptiesGetHVCalFindsTheFirst)
{
    THVCalList list;
    EXPECT_EQ(list.GetHVCal(2026, 1), nullptr);
    // Add returns the index of the new entry.
    EXPECT_EQ(list.Add(2026, 1, QStringLiteral("#  ")), 0);
    EXPECT_EQ(list.Add(2026, 2, QStringLiteral(" # ")), 1);
    // A second entry for January is kept, but the first one answers.
    EXPECT_EQ(list.Add(2026, 1, QStringLiteral("  #")), 2);
    EXPECT_EQ(list.Count(), 3);

    ASSERT_NE(list.GetHVCal(2026, 1), nullptr);
    EXPECT_EQ(list.GetHVCal(2026, 1), list.Items(0));
    EXPECT_TRUE(list.GetHVCal(2026, 1)->GetHoliDay(1));
    EXPECT_TRUE(list.GetHVCal(2026, 2)->GetHoliDay(2));
    EXPECT_EQ(list.GetHVCal(2025, 1), nullptr);
    // An index past the end gives nullptr.
    EXPECT_EQ(list.Items(3), nullptr);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetHVCal(2026, 1), nullptr);
}

TEST(HVCalListTest, TheProcessListIsOneList)
{
    THVCalList& list = HVCalList();
    EXPECT_EQ(&list, &HVCalList());
    // The list is shared by the whole process, so it is cleared before and after, leaving no
    // entries for other tests.
    list.Clear();
    list.Add(2024, 5, QStringLiteral("  #"));
    EXPECT_TRUE(HVCalList().GetHVCal(2024, 5)->GetHoliDay(3));
    list.Clear();
}

} // namespace
