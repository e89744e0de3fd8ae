/*
 * Tests how the plan rescales step minutes, order values and part quantities. CalcKousuFromSuuryo
 * multiplies a part's LOTSURYO by a requested count. It writes the rounded product into the part's
 * quantity, scales the requested minute fields by it, and rolls the totals up to the part and the
 * plan. ChangeBuhinSuryo scales selected parts by new over old quantity; with switch 74 on, an
 * outsourced step divides by its own order quantity instead. The remaining tests cover the
 * selection helpers, the change event of JYUSURYO and the OYAFLG rule.
 */
#include <gtest/gtest.h>

#include "common/except_record.h"
#include "plan/model/keikaku.h"
#include "plan/plan_test_env.h"

namespace {

class KeikakuQuantityTest : public ::testing::Test
{
protected:
    // Declared before Plan, so the environment is built first and destroyed after the plan.
    TPlanTestEnv Env;
    TKeikaku Plan;
};

TEST_F(KeikakuQuantityTest, CalcKousuFromSuuryoCases)
{
    // One row per rounding or multi-machine variant; the exp fields hold the values expected after
    // the call.
    struct Case
    {
        const char* name;
        double lot, calc;
        TCalcKbn kbn;
        int tadai; // TADAISETKBN
        int fixed, variable, nakadan;
        int expFixed, expVariable, expNakadan;
        double expSuryo;
    };
    // Worked: row 1 gives 2 × 3 = 6, so 10 fixed minutes become 60 and the quantity 6. 0.1 × 30
    // must come out as exactly 3 under round-up. 5 × 2.5 = 12.5 rounds off to 13 while the
    // quantity 2.5 becomes 3. With TADAISETKBN 1 the factor 4 leaves the fixed 10 alone and scales
    // variable 10 to 40 and middle 3 to 12.
    const Case cases[] = {
        {"fixed minutes scaled", 2, 3, ckRoundUp, 0, 10, 10, 10, 60, 10, 10, 6},
        {"round up through the four-decimal fix", 0.1, 30, ckRoundUp, 0, 1, 0, 0, 3, 0, 0, 3},
        {"round off up", 1, 2.5, ckRoundOff, 0, 5, 0, 0, 13, 0, 0, 3},
        {"round off down", 1, 2.48, ckRoundOff, 0, 5, 0, 0, 12, 0, 0, 2},
        {"round down", 1, 2.9, ckRoundDown, 0, 1, 0, 0, 2, 0, 0, 2},
        {"multi-machine: variable and middle minutes", 2, 2, ckRoundUp, 1, 10, 10, 3, 10, 40, 12, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty plan so no value of the previous case carries over.
        Plan.Clear();
        // Two parts with one step each: part 1 is rescaled, part 2 is the control.
        BuildChainedPlan(Plan, 2, 1);
        TBuhin* scaled = Plan.GetBuhin(1);
        // Part 1 starts at quantity 0; part 2 below keeps a quantity of 5 and must come out
        // unchanged.
        scaled->Suryo = 0;
        scaled->LOTSURYO = c.lot;
        TKoutei* k = scaled->GetKoutei(1);
        k->TADAISETKBN = c.tadai;
        k->KEIKOMAEDANH = c.fixed;
        k->KEIMAEDANH = c.variable;
        k->KEIKONAKADANH = c.nakadan;
        TBuhin* untouched = Plan.GetBuhin(2);
        untouched->Suryo = 5;
        untouched->LOTSURYO = 2;
        untouched->GetKoutei(1)->KEIKOMAEDANH = 10;

        // Only the pre-setup minute group is requested; the count c.calc is multiplied by the
        // part's LOTSURYO to give the factor.
        Plan.CalcKousuFromSuuryo(c.calc, c.kbn, {kkMaeDan});

        EXPECT_EQ(k->KEIKOMAEDANH, c.expFixed);
        EXPECT_EQ(k->KEIMAEDANH, c.expVariable);
        EXPECT_EQ(k->KEIKONAKADANH, c.expNakadan);
        EXPECT_EQ(scaled->Suryo, c.expSuryo);
        EXPECT_EQ(untouched->GetKoutei(1)->KEIKOMAEDANH, 10);
        EXPECT_EQ(untouched->Suryo, 5);
        EXPECT_EQ(scaled->KousuK, k->KousuK()) << "rolled up once, from cleared totals";
        // The plan total is part 1's new step total plus part 2's unchanged 10 fixed minutes.
        EXPECT_EQ(Plan.KousuK, k->KousuK() + 10);
    }
}

TEST_F(KeikakuQuantityTest, CalcKousuFromSuuryoScalesJigRowsAndSkipsZero)
{
    BuildChainedPlan(Plan, 1, 1);
    TBuhin* b = Plan.GetBuhin(1);
    b->Suryo = 0;
    b->LOTSURYO = 2;
    TKoutei* k = b->GetKoutei(1);
    k->KEIKOYUJINH = 4;
    // The step gets a sub-plan with one jig row, so the jig's minutes are checked alongside the
    // step's.
    k->KeikakuSub = std::make_unique<TKeikakuSub>(k, &Env.Module().queJiguUpdate, dsNew);
    k->KeikakuSub->JiguList[0].YujinH = 7;
    k->KeikakuSub->JiguList[0].MujinH = 7;
    // A count of 0 is tried first and must leave every value as set.
    Plan.CalcKousuFromSuuryo(0, ckRoundUp, {kkYujin});
    EXPECT_EQ(k->KEIKOYUJINH, 4) << "a quantity of 0 changes nothing";
    // Factor 2 × 3 = 6: the step's 4 manned minutes become 24 and the jig row's 7 become 42. The
    // jig's unmanned 7 stay because only kkYujin is requested.
    Plan.CalcKousuFromSuuryo(3, ckRoundUp, {kkYujin});
    EXPECT_EQ(k->KEIKOYUJINH, 24);
    EXPECT_EQ(k->KeikakuSub->JiguList[0].YujinH, 42);
    EXPECT_EQ(k->KeikakuSub->JiguList[0].MujinH, 7);
}

TEST_F(KeikakuQuantityTest, OverflowShowsTheBoxKeepsEarlierChangesAndTotals)
{
    BuildChainedPlan(Plan, 2, 1);
    for (const auto& b : Plan.BuhinList) {
        b->Suryo = 0;
        b->LOTSURYO = 1;
    }
    Plan.GetKoutei(1, 1)->KEIKOMAEDANH = 10;
    Plan.GetKoutei(2, 1)->KEIKOMAEDANH = 123456789; // nine digits after scaling by 1
    Plan.GetBuhin(1)->KousuK = 999;                 // stale totals
    Plan.KousuK = 999;
    // Recording is switched on before the call; the test expects it on again after the message
    // box.
    ExceptRecordFlg = true;

    // With LOTSURYO 1 the factor is 1: part 1 keeps its 10 minutes, and part 2's nine-digit value
    // brings up the single message box expected below.
    Plan.CalcKousuFromSuuryo(1, ckRoundUp, {kkMaeDan});

    ASSERT_EQ(Env.Dialogs().Calls().size(), 1u);
    EXPECT_TRUE(ExceptRecordFlg) << "recording is on again after the box";
    EXPECT_EQ(Plan.GetBuhin(1)->Suryo, 1) << "the part before stays changed";
    // Part 2, where the overflow happened, keeps its quantity of 0.
    EXPECT_EQ(Plan.GetBuhin(2)->Suryo, 0);
    // Part 1's stale 999 is replaced by its 10 minutes, and the plan total adds part 2's unscaled
    // value.
    EXPECT_EQ(Plan.GetBuhin(1)->KousuK, 10);
    EXPECT_EQ(Plan.KousuK, 10 + 123456789) << "totals from the values as they stand";
}

TEST_F(KeikakuQuantityTest, ChangeBuhinSuryoCases)
{
    struct Case
    {
        const char* name;
        bool userCode74;
        double moto, henko;
        int expPlainFixed, expPlainVariable, expOutMujin;
        double expHacyuSuu, expKingaku, expSuryo;
    };
    // Part 1 (selected) has a plain step (10 fixed, 6 variable pre-setup)
    // and an outsourced step (order of 4 pieces for 400, 8 unmanned fixed).
    const Case cases[] = {
        {"10 to 20 doubles the plain step", false, 10, 20, 20, 12, 8, 4, 400, 20},
        {"MOTOSURYO 0 changes nothing", false, 0, 20, 10, 6, 8, 4, 400, 1},
        {"outsourced step divides by its own order quantity", true, 10, 20, 20, 12, 40, 20, 2000, 20},
    };
    // Case 1: 20 / 10 = 2 doubles 10 and 6 to 20 and 12, and with switch 74 off the outsourced
    // step keeps its values. Case 2: a former quantity of 0 changes nothing, and the part's
    // quantity stays 1. Case 3: switch 74 on divides 20 by the order quantity 4, so 8 unmanned
    // minutes become 40, the order 20 pieces and the amount 2000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switch 74 is global settings state, so it is set for each case before the plan is
        // rebuilt.
        HVSetUp().SetUserCode(74, c.userCode74);
        Plan.Clear();
        BuildChainedPlan(Plan, 2, 2);
        TBuhin* b = Plan.GetBuhin(1);
        // Only part 1 is selected; part 2's step checks that unselected parts are left alone.
        b->Selected = true;
        b->Suryo = 1;
        TKoutei* plain = b->GetKoutei(1);
        plain->KEIKOMAEDANH = 10;
        plain->KEIMAEDANH = 6;
        TKoutei* out = b->GetKoutei(2);
        out->SetWaritukeKbn(wkSiireGaicyu);
        out->HacyuSuu = 4;
        out->HacyuKingaku = 400;
        out->HacyuTanka = 100;
        out->KEIKOMUJINH = 8;
        Plan.GetKoutei(2, 1)->KEIKOMAEDANH = 10;

        // Rescales from c.moto to c.henko for the pre-setup group, with the same krGaiKousu and
        // krHacyuKin kinds requested in every case.
        Plan.ChangeBuhinSuryo(c.moto, c.henko, {kkMaeDan}, false, {krGaiKousu, krHacyuKin});

        EXPECT_EQ(plain->KEIKOMAEDANH, c.expPlainFixed);
        EXPECT_EQ(plain->KEIMAEDANH, c.expPlainVariable);
        EXPECT_EQ(out->KEIKOMUJINH, c.expOutMujin);
        EXPECT_EQ(out->HacyuSuu, c.expHacyuSuu);
        EXPECT_EQ(out->HacyuKingaku, c.expKingaku);
        EXPECT_EQ(b->Suryo, c.expSuryo);
        EXPECT_EQ(Plan.GetKoutei(2, 1)->KEIKOMAEDANH, 10) << "an unselected part is untouched";
    }
}

TEST_F(KeikakuQuantityTest, OutsourcedStepWithoutFormerQuantity)
{
    struct Case
    {
        const char* name;
        int optionFlg1;
        double tanka, kingaku, expKingaku;
    };
    // The outsourced step was ordered with quantity 0; the part goes from 5
    // to 10 units.
    const Case cases[] = {
        {"a proportional amount keeps its value", 0, 0, 500, 500},
        {"an amount below 1 at a unit price becomes 1", 0, 30, 0.5, 1},
        {"priced per unit: unit price x new quantity", 1, 150, 500, 1500},
        {"priced per unit, no amount before", 1, 12, 0, 120},
        {"priced per unit, below 1 becomes 1", 1, 0.04, 0, 1},
        {"priced per unit without a unit price", 1, 0, 500, 0},
    };
    // The former order quantity is 0. Case 1 keeps the amount 500, and case 2 raises 0.5 to 1
    // since a unit price is set. With OPTIONFLG1 at 1 the amount is unit price × 10: 150 gives
    // 1500, 12 gives 120, and 0.04 gives 0.4, raised to 1. A unit price of 0 gives 0.
    HVSetUp().SetUserCode(74, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan.Clear();
        BuildChainedPlan(Plan, 1, 2);
        TBuhin* b = Plan.GetBuhin(1);
        b->Selected = true;
        TKoutei* first = b->GetKoutei(1);
        first->SetWaritukeKbn(wkSiireGaicyu);
        first->HacyuSuu = 0;
        first->OPTIONFLG1 = c.optionFlg1;
        first->HacyuTanka = c.tanka;
        first->HacyuKingaku = c.kingaku;
        TKoutei* plain = b->GetKoutei(2);
        plain->KEIKOMAEDANH = 10;

        // 5 to 10 units: the plain step doubles 10 to 20, and the order quantity becomes the new
        // 10.
        Plan.ChangeBuhinSuryo(5, 10, {kkMaeDan}, false, {krGaiKousu, krHacyuKin});

        EXPECT_EQ(first->HacyuKingaku, c.expKingaku);
        EXPECT_EQ(first->HacyuTanka, c.tanka) << "the unit price stays";
        EXPECT_EQ(first->HacyuSuu, 10);
        EXPECT_EQ(plain->KEIKOMAEDANH, 20) << "plain steps divide by MOTOSURYO, not by an order quantity";
    }
}

TEST_F(KeikakuQuantityTest, SelectionHelpers)
{
    BuildChainedPlan(Plan, 3, 2);
    int buEvents = 0;
    // Counts every change notification of the selected part from here on; two are expected once
    // SelectTopBuhin has run.
    Plan.OnSelBuSeqNoChange = [&buEvents](TKeikaku*) { ++buEvents; };
    Plan.GetBuhin(2)->Selected = true;
    Plan.GetKoutei(2, 1)->Selected = true;
    // Setting Selected directly is enough for SelectedBuhinCount to see the part.
    EXPECT_EQ(Plan.SelectedBuhinCount(), 1);
    Plan.SelectTopBuhin();
    EXPECT_FALSE(Plan.GetBuhin(2)->Selected);
    EXPECT_FALSE(Plan.GetKoutei(2, 1)->Selected);
    EXPECT_TRUE(Plan.GetBuhin(1)->Selected);
    EXPECT_TRUE(Plan.GetKoutei(1, 1)->Selected);
    EXPECT_EQ(Plan.SelBuSeqNo(), 1);
    EXPECT_EQ(Plan.SelKoEdSeqNo(), 1);
    EXPECT_EQ(buEvents, 2);
    Plan.AllSelectCancel();
    EXPECT_EQ(Plan.SelectedBuhinCount(), 0);
    EXPECT_EQ(Plan.SelKoSeqNo(), 0);
}

TEST_F(KeikakuQuantityTest, JyusuryoReportsOnlyARealChange)
{
    BuildChainedPlan(Plan, 1, 0);
    QStringList events;
    Plan.OnChangeField = [&events](TBuhin* Sender, const QString& Field, const QVariant& Old, const QVariant& New) {
        events << QStringLiteral("%1 %2 %3>%4").arg(Sender->Bangou, Field, Old.toString(), New.toString());
    };
    TBuhin* b = Plan.GetBuhin(1);
    // Setting the value it already holds, 0, reports nothing; only the change to 12 is reported,
    // and the repeated 12 is not.
    b->SetJYUSURYO(0);
    b->SetJYUSURYO(12);
    b->SetJYUSURYO(12);
    EXPECT_EQ(events, QStringList{"B1 JYUSURYO 0>12"});
    EXPECT_EQ(b->JYUSURYO(), 12);

    // A TBuhin built on its own belongs to no plan, so no handler can be called.
    TBuhin loose;
    loose.SetJYUSURYO(4);
    EXPECT_EQ(loose.JYUSURYO(), 4) << "a part of no order stores it quietly";
}

TEST_F(KeikakuQuantityTest, OyaFlg)
{
    Plan.SeizoNo = QStringLiteral("A1");
    // Empty, blank and equal to SeizoNo all give 1; only a different number, B2, gives 0.
    for (const auto& [oya, flag] : std::vector<std::pair<QString, int>>{
             {QString(), 1}, {QStringLiteral("  "), 1}, {QStringLiteral("A1"), 1}, {QStringLiteral("B2"), 0}}) {
        Plan.OYASEIZONO = oya;
        EXPECT_EQ(Plan.OYAFLG(), flag) << oya.toStdString();
    }
}

} // namespace
