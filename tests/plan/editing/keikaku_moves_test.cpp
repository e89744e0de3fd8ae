/*
 * Exercises the TKeikaku edits that reorder or remove parts and steps: part moves and deletes,
 * step range moves and swaps, selection shifts, the swap guard, and the roll-ups of actual dates
 * and planned man-hours. Each test builds its plan with BuildChainedPlan, where the steps of each
 * part are chained and read as ids part * 100 + position in the expected strings. It then edits
 * the plan and compares part numbers, step ids and links rendered as text, usually ending with
 * ExpectPlanConsistent. Table tests replace Plan for each case so that no case sees another's
 * edits.
 */
#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/plan_edit_helpers.h"
#include "plan/plan_test_env.h"

namespace {

class KeikakuMovesTest : public ::testing::Test
{
protected:
    // The edited plan E and its read copy R: R is a copy of E, so E's
    // parts, steps and sub-operations point at their twins in R.
    void MakeReadCopy()
    {
        Read = std::make_unique<TKeikaku>();
        Read->CopyData(Plan.get());
    }

    TPlanTestEnv Env;
    std::unique_ptr<TKeikaku> Plan = std::make_unique<TKeikaku>();
    // Stays null until MakeReadCopy runs; only the deletion test needs the twins.
    std::unique_ptr<TKeikaku> Read;
};

TEST_F(KeikakuMovesTest, BuhinMoveShiftsThePartsAndKeepsTheirNumbers)
{
    BuildChainedPlan(*Plan, 5, 1);
    // Part 4 is taken out and put in front of position 1, giving 4,1,2,3,5: the parts keep their
    // numbers instead of being renumbered by position.
    Plan->BuhinMove(4, 1);
    EXPECT_EQ(PartNos(*Plan), "4,1,2,3,5");
    ExpectPlanConsistent(*Plan);
    // A five-part plan has no position 6, so the move throws EListError.
    EXPECT_THROW(Plan->BuhinMove(6, 1), EListError);
}

TEST_F(KeikakuMovesTest, BuhinDelMarksTheTwinsOfPartStepsAndSubOperations)
{
    HVSetUp().SetUserCode(13, true); // sub-operations in use
    BuildChainedPlan(*Plan, 4, 2);
    // A cross-part link from step 2 of part 1 into step 1 of part 2, so the delete has a link to
    // cut that starts outside the deleted part.
    Plan->GetBuhin(1)->GetKoutei(2)->LinkTo(Plan->GetBuhin(2)->GetKoutei(1));
    // One sub-operation on each step of part 2, so the twin check below can reach GetSKoutei(1) on
    // every step.
    for (const auto& k : Plan->GetBuhin(2)->KouteiList)
        k->SagyoKAdd()->SNo = 1;
    // The read copy is taken after all the setup, so its twins include the link and the
    // sub-operations.
    MakeReadCopy();
    // The pointer is taken before the delete and dereferenced after it; the test relies on Read
    // only marking its records, not freeing them.
    TBuhin* twin = Read->GetBuhin(2);

    Plan->BuhinDel(2);

    EXPECT_EQ(PartNos(*Plan), "1,3,4");
    ExpectPlanConsistent(*Plan);
    EXPECT_EQ(Plan->FLastNoB, 4) << "a deleted part's number is not issued again";
    EXPECT_TRUE(twin->DeleteFlg);
    for (const auto& k : twin->KouteiList) {
        EXPECT_TRUE(k->Deleteflg);
        EXPECT_TRUE(k->GetSKoutei(1)->Deleteflg);
    }
    // Part 1 and its step 2, the step that carried the link, stay unmarked: only the deleted
    // part's twins are flagged.
    EXPECT_FALSE(Read->GetBuhin(1)->DeleteFlg);
    EXPECT_FALSE(Read->GetBuhin(1)->GetKoutei(2)->Deleteflg);
    EXPECT_EQ(twin->Data, nullptr) << "the read copy's part no longer points at the freed one";
    EXPECT_EQ(Plan->GetBuhin(1)->GetKoutei(2)->KetugouACount(), 0) << "the link into the part went with it";
}

TEST_F(KeikakuMovesTest, BuhinDelHandsTheChildrenToTheParent)
{
    // With BuhinLevelKanri on, the parent tree is 1 over 2, and 2 over 3 and 4.
    HVSetUp().BuhinLevelKanri = true;
    BuildChainedPlan(*Plan, 4, 1);
    TBuhin* p1 = Plan->GetBuhin(1);
    TBuhin* p2 = Plan->GetBuhin(2);
    TBuhin* p3 = Plan->GetBuhin(3);
    TBuhin* p4 = Plan->GetBuhin(4);
    p2->SetParentBuhin(p1);
    p3->SetParentBuhin(p2);
    p4->SetParentBuhin(p2);

    // Deleting part 2 must move 3 and 4 up under part 1 in their old order, and must leave 2 in no
    // child list, including the level-0 part's.
    Plan->BuhinDel(2);

    EXPECT_EQ(p3->ParentBuhin(), p1);
    EXPECT_EQ(p4->ParentBuhin(), p1);
    EXPECT_EQ(p1->ChildBuhinList, (QList<TBuhin*>{p3, p4}));
    EXPECT_FALSE(Plan->Lv0Buhin()->ChildBuhinList.contains(p2));
    EXPECT_EQ(PartNos(*Plan), "1,3,4");
}

TEST_F(KeikakuMovesTest, KoteiMoveALeavesNoHalfLink)
{
    BuildChainedPlan(*Plan, 1, 6);
    TBuhin* part = Plan->GetBuhin(1);
    // A link into the stretch from beyond it: 101 -> 105.
    part->GetKoutei(1)->LinkTo(part->GetKoutei(5));

    // Step 4 moves past step 5, giving 101,102,103,105,104,106.
    Plan->KoteiMoveA(1, 4, 4, 5);

    EXPECT_EQ(StepIds(part), "101,102,103,105,104,106");
    ExpectPlanConsistent(*Plan);
    // The chain is rebuilt along the new order, and the outside link 101>105 is gone altogether,
    // with neither end keeping its half of it.
    EXPECT_EQ(LinkIds(*Plan), "101>102 102>103 103>105 104>106 105>104");
    // The step that lost the link can go without leaving anything behind.
    part->KouteiDel(4);
    ExpectPlanConsistent(*Plan);
}

TEST_F(KeikakuMovesTest, KoteiMoveAKeepsCrossPartLinks)
{
    BuildChainedPlan(*Plan, 2, 4);
    TBuhin* a = Plan->GetBuhin(1);
    // Cross-part link 101 > 202, which the move must leave alone.
    a->GetKoutei(1)->LinkTo(Plan->GetBuhin(2)->GetKoutei(2));

    // Positions 2 and 3 of part 1 swap: part 1 is rechained as 101>103>102>104, while 101>202 and
    // the chain of part 2 stay as they were.
    Plan->KoteiMoveA(1, 2, 2, 3);

    EXPECT_EQ(StepIds(a), "101,103,102,104");
    EXPECT_EQ(LinkIds(*Plan), "101>103 101>202 102>104 103>102 201>202 202>203 203>204");
    ExpectPlanConsistent(*Plan);
}

TEST_F(KeikakuMovesTest, KoteiSwapTable)
{
    struct Case
    {
        const char* name;
        // True lets cross-part links travel with their steps; false leaves them at the positions,
        // as the case names state.
        bool follow;
        const char* stepsA;
        const char* links;
    };
    // Part 1 chained 101..104, part 2 chained 201..203, cross links
    // 102 > 201 and 203 > 103; steps 2 and 3 of part 1 swap.
    const Case cases[] = {
        {"all links stay with the positions", false, "101,103,102,104",
         "101>103 102>104 103>102 103>201 201>202 202>203 203>102"},
        {"only in-part links move", true, "101,103,102,104",
         "101>103 102>104 102>201 103>102 201>202 202>203 203>103"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plan per case, because the swap changes it.
        Plan = std::make_unique<TKeikaku>();
        BuildChainedPlan(*Plan, 2, 4);
        // Dropping step 4 of part 2 leaves the chain 201..203 that the case comment describes.
        Plan->GetBuhin(2)->KouteiDel(4);
        Plan->GetBuhin(1)->GetKoutei(2)->LinkTo(Plan->GetBuhin(2)->GetKoutei(1));
        Plan->GetBuhin(2)->GetKoutei(3)->LinkTo(Plan->GetBuhin(1)->GetKoutei(3));

        Plan->KoteiSwap(1, 2, c.follow);

        EXPECT_EQ(StepIds(Plan->GetBuhin(1)), c.stepsA);
        EXPECT_EQ(LinkIds(*Plan), c.links);
        ExpectPlanConsistent(*Plan);
    }
}

TEST_F(KeikakuMovesTest, SelectKoteiRightAndLeftMoveTheStretchOrRefuse)
{
    struct Case
    {
        const char* name;
        bool right;
        int st, ed;
        bool group; // step 3 in a batch group
        const char* steps;
        // The expected selection afterwards: it follows the moved stretch, or stays as it was when
        // the move refuses.
        int selSt, selEd;
    };
    const Case cases[] = {
        {"right moves 2..3 after 4", true, 2, 3, false, "101,104,102,103,105", 3, 4},
        {"left moves 3..4 before 2", false, 3, 4, false, "101,103,104,102,105", 2, 3},
        {"right with the last step refuses", true, 5, 5, false, "101,102,103,104,105", 5, 5},
        {"left with the first step refuses", false, 1, 2, false, "101,102,103,104,105", 1, 2},
        {"a grouped step refuses", true, 2, 3, true, "101,102,103,104,105", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan = std::make_unique<TKeikaku>();
        BuildChainedPlan(*Plan, 1, 5);
        if (c.group) {
            // kgMatome together with a nonzero GRSEQNO puts step 3 in a batch group, and that
            // makes the shift refuse.
            Plan->GetKoutei(1, 3)->RenzokuKakou = kgMatome;
            Plan->GetKoutei(1, 3)->GRSEQNO = 9;
        }
        // The shift acts on the current selection, which is part 1, steps st..ed.
        Plan->SetSelBuSeqNo(1);
        Plan->SetSelKoStSeqNo(c.st);
        Plan->SetSelKoEdSeqNo(c.ed);
        if (c.right)
            Plan->SelectKoteiRight(true);
        else
            Plan->SelectKoteiLeft(true);
        EXPECT_EQ(StepIds(Plan->GetBuhin(1)), c.steps);
        EXPECT_EQ(Plan->SelKoStSeqNo(), c.selSt);
        EXPECT_EQ(Plan->SelKoEdSeqNo(), c.selEd);
        // A five-step chain has four links whatever the order, so counting '>' shows that no link
        // was lost or doubled.
        EXPECT_EQ(LinkIds(*Plan).count(u'>'), 4) << "still one chain";
        ExpectPlanConsistent(*Plan);
    }
}

TEST_F(KeikakuMovesTest, IsKoteiSwapGuardsTheOrderInOtherParts)
{
    // Part 1 chained 101..103; part 2 chained 201..203 with 201 > 101 and
    // 203 > 102: moving 101 after 102 would put 102 before its feeder.
    BuildChainedPlan(*Plan, 2, 3);
    Plan->GetBuhin(2)->GetKoutei(1)->LinkTo(Plan->GetBuhin(1)->GetKoutei(1));
    Plan->GetBuhin(2)->GetKoutei(3)->LinkTo(Plan->GetBuhin(1)->GetKoutei(2));
    EXPECT_FALSE(Plan->IsKoteiSwap(1, 1, 1, 1, true, true));
    EXPECT_TRUE(Plan->IsKoteiSwap(1, 1, 1, 1, true, false)) << "without following, always";
    // The same guarded check on step 2 alone passes.
    EXPECT_TRUE(Plan->IsKoteiSwap(1, 2, 2, 2, true, true));
}

TEST_F(KeikakuMovesTest, IsKoteiSwapReadsTheCamListFromTheMemo)
{
    HVSetUp().SetUserCode(78, true);
    BuildChainedPlan(*Plan, 2, 3);
    Plan->GetBuhin(1)->Bangou = QStringLiteral("A 1");
    Plan->GetBuhin(2)->Bangou = QStringLiteral("B2");
    // Part 1 holds a CAM step, so whether step 1 may move depends on how the memo lists the parts.
    Plan->GetKoutei(1, 2)->CAMMAKEFLG = true;
    struct Case
    {
        const char* memo;
        bool expected;
    };
    // The part is not free when it is a later entry, or the first with
    // another part of the order named later; then a CAM step refuses.
    const Case cases[] = {
        {"", true},
        {"\"A 1\"", true},
        {"\u3000A 1 ,B2", false},
        {"B2, A 1", false},
        {"A 1,ZZ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memo);
        Plan->Memo = QString::fromUtf8(c.memo);
        EXPECT_EQ(Plan->IsKoteiSwap(1, 1, 1, 1, true, true), c.expected);
    }
}

TEST_F(KeikakuMovesTest, KeikakuJWCalcWithAFirstPartWithoutDates)
{
    BuildChainedPlan(*Plan, 3, 2);
    // Part 1 has no dates; part 2 starts earliest, part 3 ends latest.
    auto set = [this](int b, int k, double st, double ed, int maedan) {
        TKoutei* s = Plan->GetKoutei(b, k);
        s->JissekiSt = st;
        s->JissekiEd = ed;
        s->KeikakuSt = st > 0 ? st + 1 : 0;
        s->KeikakuEd = ed > 0 ? ed + 1 : 0;
        // Each step adds MaedanJ + MujinJ to its part's actual man-hours even without dates: part
        // 2 gives (5 + 1) * 2 = 12, part 3 gives (7 + 1) * 2 = 16.
        s->MaedanJ = maedan;
        s->MujinJ = 1;
    };
    set(2, 1, 100, 110, 5);
    set(2, 2, 0, 0, 5);
    set(3, 1, 120, 130, 7);
    set(3, 2, 105, 140, 7);

    Plan->KeikakuJWCalc();

    const TBuhin* p1 = Plan->GetBuhin(1);
    const TBuhin* p2 = Plan->GetBuhin(2);
    const TBuhin* p3 = Plan->GetBuhin(3);
    EXPECT_EQ(p1->JissekiSt, 0);
    EXPECT_EQ(p2->JissekiSt, 100) << "a first step without dates does not hold the start at 0";
    EXPECT_EQ(p2->JissekiEd, 110);
    // Part 3 starts at its earliest step, 105, not at its first step, 120.
    EXPECT_EQ(p3->JissekiSt, 105);
    EXPECT_EQ(p3->JissekiEd, 140);
    EXPECT_EQ(p2->KousuJ, 12);
    EXPECT_EQ(p3->KousuJ, 16);
    EXPECT_EQ(Plan->JissekiSt, 100) << "from the parts as rolled up, past the part without dates";
    EXPECT_EQ(Plan->JissekiEd, 140);
    EXPECT_EQ(Plan->KeikakuSt, 101);
    EXPECT_EQ(Plan->KeikakuEd, 141);
}

TEST_F(KeikakuMovesTest, KeikakuKousuuCalcAddsIn64Bits)
{
    BuildChainedPlan(*Plan, 2, 2);
    for (const auto& b : Plan->BuhinList)
        for (const auto& k : b->KouteiList) {
            // At 2000000000 per step, a 32-bit sum overflows by the second step. The totals come
            // out right only when added in 64 bits: part 1 gets 2 * (2000000000 + 3 + 4), and the
            // plan four times that per step.
            k->KEIMAEDANH = 2000000000;
            k->KEIKOYUJINH = 3;
            k->KEIMUJINH = 4;
        }
    Plan->KeikakuKousuuCalc();
    EXPECT_EQ(Plan->GetBuhin(1)->KousuK, 2 * (2000000000LL + 7));
    // DandoriK sums only KEIMAEDANH, 2 * 2000000000.
    EXPECT_EQ(Plan->GetBuhin(1)->DandoriK, 4000000000LL);
    EXPECT_EQ(Plan->GetBuhin(1)->YuujinK, 6);
    EXPECT_EQ(Plan->GetBuhin(1)->MujinK, 8);
    EXPECT_EQ(Plan->KousuK, 4 * (2000000000LL + 7));
    EXPECT_EQ(Plan->DandoriK, 8000000000LL);
}

} // namespace
