/*
 * Checks three plan-module helpers: the order number used to select stored rows, the BOPTIONNUM1
 * part-column switch driven by user code 8, and SetJiguKousu, which rewrites a step's fixed
 * man-hours from its jig rows. The JiguKousuTest fixture builds one in-memory part of quantity 10
 * and hands out steps with preset hours, so every field SetJiguKousu overwrites, keeps or zeroes
 * shows in the five values Fixed returns.
 */
#include <gtest/gtest.h>

#include "plan/model/buhin.h"
#include "plan/model/datatype2.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/plan_test_env.h"

namespace {

TEST(CheckSupportTest, OrderNumberForStoredRows)
{
    TPlanTestEnv env;
    TKeikaku plan;
    plan.SeizoNo = QStringLiteral("S-NEW");
    EXPECT_EQ(env.Module().GetSEIZONOforSelData(&plan), QStringLiteral("S-NEW"));
    plan.ReadSeizoNo = QStringLiteral("S-OLD");
    // Once ReadSeizoNo is set it takes precedence over SeizoNo; a null order yields an empty
    // string.
    EXPECT_EQ(env.Module().GetSEIZONOforSelData(&plan), QStringLiteral("S-OLD"));
    EXPECT_EQ(env.Module().GetSEIZONOforSelData(nullptr), QString());
}

TEST(CheckSupportTest, BOptionNum1FollowsUserCode08)
{
    TPlanTestEnv env;
    EXPECT_FALSE(env.Module().Use_BuCol_BOPTIONNUM1());
    HVSetUp().SetUserCode(8, true);
    EXPECT_TRUE(env.Module().Use_BuCol_BOPTIONNUM1());
}

// A jig row with its four planned man-hours.
TJiguParam JiguRow(int MaedanH, int YujinH, int MujinH, int AtodanH)
{
    TJiguParam row;
    row.MaedanH = MaedanH;
    row.YujinH = YujinH;
    row.MujinH = MujinH;
    row.AtodanH = AtodanH;
    return row;
}

class JiguKousuTest : public ::testing::Test
{
protected:
    TPlanTestEnv Env;
    TKeikaku Plan;
    TBuhin* Part = nullptr;

    void SetUp() override
    {
        Part = Plan.BuhinAdd();
        Part->NewNo();
        // The quantity 10 is the divisor in the rolling-step figure of the first fixture test.
        Part->Suryo = 10;
    }
    TKoutei* Step(TWaritukeKbn Kbn, bool WithSub)
    {
        TKoutei* k = Part->KouteiInsL();
        k->SetWaritukeKbn(Kbn);
        // Distinct presets 11 to 15 reveal which of the five fixed fields a call replaced;
        // KEIYUJINH 5 lies outside them and is expected to survive.
        k->KEIKOMAEDANH = 11;
        k->KEIKOYUJINH = 12;
        k->KEIKOMUJINH = 13;
        k->KEIKOATODANH = 14;
        k->KEIKONAKADANH = 15;
        k->KEIYUJINH = 5;
        if (WithSub)
            k->KeikakuSub = std::make_unique<TKeikakuSub>(k, nullptr, dsNew);
        return k;
    }
    static std::array<int, 5> Fixed(const TKoutei* k)
    {
        return {k->KEIKOMAEDANH, k->KEIKOYUJINH, k->KEIKOMUJINH, k->KEIKOATODANH, k->KEIKONAKADANH};
    }
};

TEST_F(JiguKousuTest, RollingStepTakesThePipelineTotalsForThePartQuantity)
{
    // One row over 3 stations, 10 pieces in sets of 2: (r / 10 * 2) * (5 + 2).
    TKoutei* k = Step(wkKorogasi, true);
    k->SETSUU = 2;
    k->KeikakuSub->SetKOROGASISUU(3);
    k->KeikakuSub->JiguList[0] = JiguRow(50, 600, 100, 20);
    Env.Module().SetJiguKousu(k);
    // MaedanH 50 gives 50 / 10 * 2 = 10, times 7 = 70; 600, 100 and 20 give 840, 140 and 28 the
    // same way, and the NAKADAN field becomes 0.
    EXPECT_EQ(Fixed(k), (std::array<int, 5>{70, 840, 140, 28, 0}));
}

TEST_F(JiguKousuTest, ConsecutiveStepTakesTheRowTotals)
{
    TKoutei* k = Step(wkRenzoku, true);
    k->KeikakuSub->JiguList[0] = JiguRow(1, 2, 3, 4);
    k->KeikakuSub->JiguList[1] = JiguRow(10, 20, 30, 40);
    k->KeikakuSub->JiguList[3] = JiguRow(100, 100, 100, 100); // after the empty row 3: not counted
    Env.Module().SetJiguKousu(k);
    EXPECT_EQ(Fixed(k), (std::array<int, 5>{11, 22, 33, 44, 0}));
    // KousuK adds KEIYUJINH 5 to the four recomputed totals, NAKADAN now being 0.
    EXPECT_EQ(k->KousuK(), 5 + 11 + 22 + 33 + 44);
}

TEST_F(JiguKousuTest, NoSubRecordZeroesAndOtherKindsStay)
{
    TKoutei* rolling = Step(wkKorogasi, false);
    TKoutei* normal = Step(wkTujyo, true);
    TKoutei* outsourced = Step(wkSiireGaicyu, false);
    Env.Module().SetJiguKousu(Part);
    // A rolling step without a sub record is zeroed in all five fields, while the normal and
    // outsourced steps keep their presets whether or not they hold a sub record.
    EXPECT_EQ(Fixed(rolling), (std::array<int, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(rolling->KEIYUJINH, 5);
    EXPECT_EQ(Fixed(normal), (std::array<int, 5>{11, 12, 13, 14, 15}));
    EXPECT_EQ(Fixed(outsourced), (std::array<int, 5>{11, 12, 13, 14, 15}));
    // Both overloads must accept null and return normally.
    Env.Module().SetJiguKousu(static_cast<TKoutei*>(nullptr));
    Env.Module().SetJiguKousu(static_cast<TBuhin*>(nullptr));
}

} // namespace
