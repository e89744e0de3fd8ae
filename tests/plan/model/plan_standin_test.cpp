// The plan model against the stand-in server and its demo site.

#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "common/master_dm.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "plan/model/keikaku.h"
#include "plan/plan_standin_env.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "support/standin_server.h"

namespace {

class PlanStandInTest : public TPlanStandInTest
{
protected:
    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        // A fatal failure in the base SetUp leaves no server to log into, so the login assertion
        // is skipped.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Server->Login());
    }

    // A plan of order SZ0001 with its two parts numbered 1 and 2.
    TKeikaku& OrderSZ0001()
    {
        // A fresh plan replaces any earlier one and is kept in Plan so the returned reference
        // outlives the call. BuildChainedPlan gives it two parts of one step each.
        Plan = std::make_unique<TKeikaku>();
        Plan->SeizoNo = QStringLiteral("SZ0001");
        BuildChainedPlan(*Plan, 2, 1);
        return *Plan;
    }
};

TEST_F(PlanStandInTest, ProcessCodeTakesTheDepartmentAndBusinessFunctionInSectoralMode)
{
    HVSetUp().SetUserCode(84, true);
    HVSetUp().SetUserCode(85, true);
    // Both user codes are set and the module is recreated before the plan is built. Only then does
    // KouteiInsL make a TKouteiUser85, which the cast checks.
    Env->RecreateModule();
    TKeikaku& plan = OrderSZ0001();
    auto* step = dynamic_cast<TKouteiUser85*>(plan.GetBuhin(1)->KouteiInsL());
    ASSERT_NE(step, nullptr);
    // K020 is found in the master, and the row supplies department D01 together with the business
    // code and name.
    step->SetKouteiCode(QStringLiteral("K020"));
    EXPECT_EQ(step->KouteiCode(), QStringLiteral("K020"));
    EXPECT_EQ(step->BumonCD(), QStringLiteral("D01"));
    EXPECT_EQ(step->BizCD(), QStringLiteral("BZ01"));
    EXPECT_EQ(step->BizNM(), QStringLiteral("旋削工程"));
    // A code the master lacks leaves the department as it was.
    step->SetKouteiCode(QStringLiteral("K999"));
    EXPECT_EQ(step->KouteiCode(), QStringLiteral("K999"));
    EXPECT_EQ(step->BumonCD(), QStringLiteral("D01"));
    // A lookup the server refuses leaves the code unstored.
    Env->Module().queKOUTEIKMST.SQL().SetLines({QStringLiteral("SELECT NOPE FROM NOWHERE WHERE X = :KEIKOTEICD")});
    // The query is replaced by SQL the server rejects. The writer throws before storing, so K999
    // stays.
    EXPECT_ANY_THROW(step->SetKouteiCode(QStringLiteral("K010")));
    EXPECT_EQ(step->KouteiCode(), QStringLiteral("K999"));
}

TEST_F(PlanStandInTest, WithoutSectoralModeNoLookupIsMade)
{
    TKeikaku& plan = OrderSZ0001();
    TKoutei* step = plan.GetBuhin(1)->KouteiInsL();
    // A step made without user codes 84 and 85 is a plain TKoutei, and its writer fills no
    // department.
    EXPECT_EQ(dynamic_cast<TKouteiUser85*>(step), nullptr);
    step->SetKouteiCode(QStringLiteral("K020"));
    EXPECT_TRUE(step->BumonCD().isEmpty());
}

TEST_F(PlanStandInTest, PrintedMarksAreReadForTheParts)
{
    TKeikaku& plan = OrderSZ0001();
    // The two checks give true and false for the argument pairs shown. Afterwards part 2 carries
    // PRINTOUTFLG 1 and part 1 carries 0, and qCheck is left closed.
    EXPECT_TRUE(plan.CheckPrintOutFlg(1, 1));
    EXPECT_FALSE(plan.CheckPrintOutFlg(1, 2));
    EXPECT_EQ(plan.GetBuhin(2)->PRINTOUTFLG, 1);
    EXPECT_EQ(plan.GetBuhin(1)->PRINTOUTFLG, 0);
    EXPECT_FALSE(Env->Module().qCheck.Active());
}

TEST_F(PlanStandInTest, CandidatesAreReadThroughSql)
{
    TKeikaku& plan = OrderSZ0001();
    TGaicyuKouhoManager* manager = plan.GaicyuKouhoManager();
    // The candidates of SZ0001 come back as a part candidate (type 1) followed by a step candidate
    // (type 2). Freshly read items are not marked Changed, and an absent delivery date reads as 0.
    manager->ReadData(QStringLiteral("SZ0001"));
    EXPECT_EQ(manager->SeizoNo(), QStringLiteral("SZ0001"));
    ASSERT_EQ(manager->Count(), 2);
    const THVGaicyuKouhoData* parts = manager->GetItems(0);
    const THVGaicyuKouhoData* steps = manager->GetItems(1);
    EXPECT_EQ(parts->GKSEQNO(), 1);
    EXPECT_EQ(parts->GAICYUDASITYPE(), 1);
    EXPECT_DOUBLE_EQ(parts->TANKA(), 1200);
    EXPECT_NE(parts->HACYUYMD(), 0);
    EXPECT_EQ(steps->GAICYUDASITYPE(), 2);
    EXPECT_EQ(steps->KEIKOTEICD(), QStringLiteral("K040"));
    EXPECT_EQ(steps->NOUKIYMD(), 0);
    EXPECT_FALSE(steps->Changed);
    // An order with no candidates empties the list rather than keeping the earlier items.
    manager->ReadData(QStringLiteral("SZ9999"));
    EXPECT_EQ(manager->Count(), 0);
}

TEST_F(PlanStandInTest, HeaderRowLockInATransaction)
{
    TKeikaku& plan = OrderSZ0001();
    // Locking opens a transaction and records the order in LockSEIZONO, and an empty order number
    // releases both. An order with no header row fails and leaves neither lock nor transaction.
    EXPECT_TRUE(plan.KEIKAKUALock(QStringLiteral("SZ0001")));
    EXPECT_EQ(plan.LockSEIZONO, QStringLiteral("SZ0001"));
    EXPECT_TRUE(DM->Database()->InTransaction());
    EXPECT_TRUE(plan.KEIKAKUALock(QString()));
    EXPECT_TRUE(plan.LockSEIZONO.isEmpty());
    EXPECT_FALSE(DM->Database()->InTransaction());

    EXPECT_FALSE(plan.KEIKAKUALock(QStringLiteral("NOSUCH")));
    EXPECT_TRUE(plan.LockSEIZONO.isEmpty());
    EXPECT_FALSE(DM->Database()->InTransaction()) << "no transaction stays open after a failure";
}

TEST_F(PlanStandInTest, APartsPersonCodeTakesItsNameFromThePersonMaster)
{
    // A TMasterDM is created before the plan. A known person code fills the part's person name,
    // while an unknown code is stored but leaves the name empty.
    TMasterDM masters;
    TKeikaku& plan = OrderSZ0001();
    TBuhin* part = plan.GetBuhin(1);
    part->SetTantoCD(QStringLiteral("000002"));
    EXPECT_EQ(part->TantoCD(), QStringLiteral("000002"));
    EXPECT_EQ(part->TantoNM(), QStringLiteral("山田 太郎"));
    part->SetTantoCD(QStringLiteral("999999"));
    EXPECT_EQ(part->TantoCD(), QStringLiteral("999999"));
    EXPECT_TRUE(part->TantoNM().isEmpty());
}

} // namespace
