/*
 * Checks TKeikaku operations on selected parts and steps: clearing chosen values, putting
 * selection ranges in order, moving a range of steps left or right in its chain, and moving parts
 * up, down and between levels. Parts are flat unless Tree() turns on BuhinLevelKanri and builds a
 * fresh plan. In that case SetParentBuhin builds the hierarchy and moves carry whole subtrees.
 * Results are read through PartNos, StepIds and LinkIds, and ExpectPlanConsistent runs after each
 * step move.
 */
#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/plan_edit_helpers.h"
#include "plan/plan_test_env.h"

namespace {

class BuhinTreeMovesTest : public ::testing::Test
{
protected:
    void Select(std::initializer_list<int> Positions)
    {
        for (int i : Positions)
            Plan->GetBuhin(i)->Selected = true;
    }
    // The flag is set before the plan is rebuilt, replacing the plan made by the member
    // initializer.
    void Tree()
    {
        HVSetUp().BuhinLevelKanri = true;
        Plan = std::make_unique<TKeikaku>();
    }

    TPlanTestEnv Env;
    std::unique_ptr<TKeikaku> Plan = std::make_unique<TKeikaku>();
};

TEST_F(BuhinTreeMovesTest, ClearTableWithThePurchaseGuard)
{
    BuildChainedPlan(*Plan, 2, 2);
    for (const auto& b : Plan->BuhinList) {
        b->Image = QStringLiteral("img");
        b->Cyakusyu = 10;
        for (const auto& k : b->KouteiList) {
            k->KEIMAEDANH = 5;
            k->KEIKOYUJINH = 6;
            k->SAVEMUJINH = 7;
            k->NissuK = 2;
            k->WaritukeKotei = 1;
            k->JoutaiKubun = 1;
            k->KeikakuSt = 3;
            k->SetTantoCode(QStringLiteral("T1"));
            k->TantoName = QStringLiteral("person");
            k->BlockNisuu = 4;
        }
    }
    Select({1});
    // With EditDeleteNG_ExistsHacyuData on, the clear skips a step that has a purchase order
    // number; HState >= 0 confirms this step counts as ordered.
    HVSetUp().EditDeleteNG_ExistsHacyuData = true;
    TKoutei* ordered = Plan->GetKoutei(1, 2);
    ordered->Hacyu.Edit().HHACYUNO = QStringLiteral("H-1"); // a purchase order exists
    ASSERT_GE(ordered->HState(), 0);

    Plan->SelectBuhinKouteiInfoClear({cleKeiH, cleBuImage, cleWarikoYmd, cleTantoMst, cleBlockD});
    HVSetUp().EditDeleteNG_ExistsHacyuData = false;

    const TBuhin* b1 = Plan->GetBuhin(1);
    EXPECT_TRUE(b1->Image.isEmpty());
    EXPECT_EQ(b1->Cyakusyu, 10) << "not in the set";
    EXPECT_TRUE(b1->Changed);
    // Of the values set on this step, only NissuK survives the chosen set of clears.
    const TKoutei* cleared = Plan->GetKoutei(1, 1);
    EXPECT_EQ(cleared->KousuK(), 0);
    EXPECT_EQ(cleared->SAVEMUJINH, 0);
    EXPECT_EQ(cleared->NissuK, 2);
    EXPECT_EQ(cleared->WaritukeKotei, 0);
    EXPECT_EQ(cleared->JoutaiKubun, 0);
    EXPECT_EQ(cleared->KeikakuSt, 0);
    EXPECT_TRUE(cleared->TantoCode().isEmpty());
    EXPECT_TRUE(cleared->TantoName.isEmpty());
    EXPECT_EQ(cleared->BlockNisuu, 0);
    EXPECT_EQ(ordered->KEIMAEDANH, 5) << "a step with a purchase order is spared";
    EXPECT_EQ(ordered->TantoCode(), "T1");
    EXPECT_EQ(Plan->GetKoutei(2, 1)->KEIMAEDANH, 5) << "an unselected part is untouched";
    EXPECT_EQ(Plan->GetBuhin(2)->Image, "img");
}

TEST_F(BuhinTreeMovesTest, AllocationClearOnlyTouchesFixedAllocations)
{
    BuildChainedPlan(*Plan, 1, 1);
    Select({1});
    TKoutei* k = Plan->GetKoutei(1, 1);
    k->WaritukeKotei = 0;
    k->KeikakuSt = 3;
    k->JoutaiKubun = 1;
    // With WaritukeKotei 0, this clear leaves KeikakuSt and JoutaiKubun as they were.
    Plan->SelectBuhinKouteiInfoClear({cleHacyuNyukaYmd});
    EXPECT_EQ(k->KeikakuSt, 3);
    EXPECT_EQ(k->JoutaiKubun, 1);
}

TEST_F(BuhinTreeMovesTest, SelectCheckOrdersTheRangesWithoutEvents)
{
    int events = 0;
    Plan->OnSelKoSeqNoChange = [&events](TKeikaku*) { ++events; };
    Plan->SetSelKoStSeqNo(5);
    Plan->SetSelKoEdSeqNo(3);
    Plan->SetSelBuStSeqNo(2);
    Plan->SetSelBuEdSeqNo(0);
    // SelectCheck turns 5..3 into 3..5 and, with a part end of 0, makes the part range 2..2. The
    // handler counts no event across the setters and the check.
    Plan->SelectCheck();
    EXPECT_EQ(Plan->SelKoStSeqNo(), 3);
    EXPECT_EQ(Plan->SelKoEdSeqNo(), 5);
    EXPECT_EQ(Plan->SelBuStSeqNo(), 2);
    EXPECT_EQ(Plan->SelBuEdSeqNo(), 2);
    EXPECT_EQ(events, 0);
}

TEST_F(BuhinTreeMovesTest, KoteiRightAndLeft)
{
    struct Case
    {
        const char* name;
        bool right;
        int top, low;
        bool fork; // step 3 gets a second successor (3 > 5)
        const char* steps;
        int selSt, selEd;
    };
    // Step ids run from 101 to 105. Moving 3..4 left puts steps 3 and 4 before step 2, and the
    // selection follows to 2..3. A move past the last or first step, or a range whose step has a
    // second successor, changes nothing.
    const Case cases[] = {
        {"left 3..4", false, 3, 4, false, "101,103,104,102,105", 2, 3},
        {"right 2..3", true, 2, 3, false, "101,104,102,103,105", 3, 4},
        {"right with the last step", true, 4, 5, false, "101,102,103,104,105", 4, 5},
        {"right with two successors", true, 2, 3, true, "101,102,103,104,105", 2, 3},
        {"left at the first step", false, 1, 1, false, "101,102,103,104,105", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan = std::make_unique<TKeikaku>();
        BuildChainedPlan(*Plan, 1, 5);
        if (c.fork)
            Plan->GetKoutei(1, 3)->LinkTo(Plan->GetKoutei(1, 5));
        Plan->SetSelBuSeqNo(1);
        Plan->SetSelKoStSeqNo(c.top);
        Plan->SetSelKoEdSeqNo(c.low);
        if (c.right)
            Plan->KoteiRight();
        else
            Plan->KoteiLeft();
        EXPECT_EQ(StepIds(Plan->GetBuhin(1)), c.steps);
        EXPECT_EQ(Plan->SelKoStSeqNo(), c.selSt);
        EXPECT_EQ(Plan->SelKoEdSeqNo(), c.selEd);
        ExpectPlanConsistent(*Plan);
        if (!c.fork) {
            // Four links across five steps means they still form a single chain.
            EXPECT_EQ(LinkIds(*Plan).count(u'>'), 4) << "one chain";
        }
    }
}

TEST_F(BuhinTreeMovesTest, FlatUpAndDown)
{
    BuildChainedPlan(*Plan, 4, 0);
    Select({3});
    Plan->SetSelBuSeqNo(3);
    // Part 3 swaps with part 2, and the range, the current part and the Selected flag all follow
    // it to position 2.
    EXPECT_TRUE(Plan->BuhinUp());
    EXPECT_EQ(PartNos(*Plan), "1,3,2,4");
    EXPECT_EQ(Plan->SelBuStSeqNo(), 2);
    EXPECT_EQ(Plan->SelBuEdSeqNo(), 2);
    EXPECT_EQ(Plan->SelBuSeqNo(), 2);
    EXPECT_TRUE(Plan->GetBuhin(2)->Selected);
    EXPECT_TRUE(Plan->BuhinDown());
    EXPECT_EQ(PartNos(*Plan), "1,2,3,4");
    EXPECT_EQ(Plan->SelBuSeqNo(), 3);

    // Kept as it was: at the top nothing moves, the current part still does.
    Plan->GetBuhin(3)->Selected = false;
    Select({1});
    Plan->SetSelBuSeqNo(3);
    EXPECT_FALSE(Plan->BuhinUp());
    EXPECT_EQ(PartNos(*Plan), "1,2,3,4");
    EXPECT_EQ(Plan->SelBuSeqNo(), 2);
}

TEST_F(BuhinTreeMovesTest, TreeUpAndDownSwapSiblings)
{
    Tree();
    BuildChainedPlan(*Plan, 5, 0);
    // 1 { 2, 3 { 4 } }, 5
    TBuhin* p1 = Plan->GetBuhin(1);
    TBuhin* p3 = Plan->GetBuhin(3);
    Plan->GetBuhin(2)->SetParentBuhin(p1);
    p3->SetParentBuhin(p1);
    Plan->GetBuhin(4)->SetParentBuhin(p3);
    Select({3});
    Plan->SetSelBuSeqNo(3);

    EXPECT_TRUE(Plan->BuhinUp());
    EXPECT_EQ(PartNos(*Plan), "1,3,4,2,5") << "the part moves with its subtree";
    EXPECT_EQ(Plan->SelBuStSeqNo(), 2);
    EXPECT_EQ(Plan->SelBuSeqNo(), 2);
    EXPECT_FALSE(Plan->BuhinUp()) << "the first child stays";
    EXPECT_TRUE(Plan->BuhinDown());
    EXPECT_EQ(PartNos(*Plan), "1,2,3,4,5");
    EXPECT_FALSE(Plan->BuhinDown()) << "the last child stays";
}

TEST_F(BuhinTreeMovesTest, LevelMovesAndTheRootCase)
{
    Tree();
    BuildChainedPlan(*Plan, 4, 0);
    // 1 { 2 { 3 } }, 4
    TBuhin* p1 = Plan->GetBuhin(1);
    TBuhin* p2 = Plan->GetBuhin(2);
    TBuhin* p3 = Plan->GetBuhin(3);
    TBuhin* p4 = Plan->GetBuhin(4);
    p2->SetParentBuhin(p1);
    p3->SetParentBuhin(p2);

    p3->Selected = true;
    // Moving p3 up makes its grandparent p1 its parent and marks the plan as changed.
    Plan->BuhinLvUpDown(true);
    EXPECT_EQ(p3->ParentBuhin(), p1);
    EXPECT_TRUE(Plan->Changed());

    p3->Selected = false;
    p2->Selected = true;
    Plan->BuhinLvUpDown(true);
    EXPECT_EQ(p2->ParentBuhin(), Plan->Lv0Buhin()) << "a child of a top part becomes a top part";
    p2->Selected = false;

    p4->Selected = true;
    Plan->BuhinLvUpDown(true);
    EXPECT_EQ(p4->ParentBuhin(), Plan->Lv0Buhin()) << "a top part stays in the tree";
    // After this move the list reads 1, 3, 2, 4: p3 under p1, then p2, then p4 under p2.
    Plan->BuhinLvUpDown(false);
    EXPECT_EQ(p4->ParentBuhin(), p2) << "down under the sibling before it";
    EXPECT_EQ(PartNos(*Plan), "1,3,2,4");
    p4->Selected = false;

    // A selected ancestor holds its descendants in place.
    p1->Selected = true;
    p3->Selected = true;
    Plan->BuhinLvUpDown(false);
    EXPECT_EQ(p3->ParentBuhin(), p1);

    // A part without parent moves neither way.
    p1->Selected = false;
    p3->SetParentBuhin(nullptr);
    Plan->BuhinLvUpDown(true);
    Plan->BuhinLvUpDown(false);
    EXPECT_EQ(p3->ParentBuhin(), nullptr);
}

} // namespace
