/*
 * Tests the parent and child tree of parts in TKeikaku, with BuhinLevelKanri switched on through
 * HVSetUp by the fixture. Trees are built either by calling SetParentBuhin on live parts or from
 * OyaBuban part numbers through CalcLevelByOyaBuban. SetSEQNOwithParentChild then renumbers the
 * flat part list in tree order. Further tests cover storing and restoring orderings by type,
 * finding a part by number near a position, linking a child's last step to its parent's first
 * step, and the two loop checks between steps, one of them over a chain of 12,000 steps.
 */
#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/plan_test_env.h"

namespace {

class KeikakuTreeTest : public ::testing::Test
{
protected:
    KeikakuTreeTest() { HVSetUp().BuhinLevelKanri = true; }

    // Reads the flat list by 1-based position, which is the order that SetSEQNOwithParentChild and
    // LoadBuseqNos rewrite.
    QList<TBuhin*> Order() const
    {
        QList<TBuhin*> parts;
        for (int i = 1; i <= Plan->BuhinCount(); ++i)
            parts << Plan->GetBuhin(i);
        return parts;
    }

    TPlanTestEnv Env;
    // Created after Env, following member order, so the environment is in place when the plan is
    // built.
    std::unique_ptr<TKeikaku> Plan = std::make_unique<TKeikaku>();
};

TEST_F(KeikakuTreeTest, AddedPartsHangUnderTheRootAndHaveLevelZeroUntilNumbered)
{
    TBuhin* b = Plan->BuhinAdd();
    EXPECT_EQ(b->ParentBuhin(), Plan->Lv0Buhin());
    // Level stays 0 until NewNo numbers the part.
    EXPECT_EQ(b->Level(), 0);
    b->NewNo();
    EXPECT_EQ(b->Level(), 1) << "the root's level (0) + 1";
}

TEST_F(KeikakuTreeTest, ParentWriterKeepsChildrenSortedAndRefusesCircles)
{
    BuildChainedPlan(*Plan, 4, 1);
    TBuhin* root = Plan->Lv0Buhin();
    TBuhin* a = Plan->GetBuhin(1);
    TBuhin* b = Plan->GetBuhin(2);
    TBuhin* c = Plan->GetBuhin(3);
    TBuhin* d = Plan->GetBuhin(4);
    // Children are attached in the order d, b, c but read back as b, c, d, so the child list is
    // kept sorted by plan position.
    d->SetParentBuhin(a);
    b->SetParentBuhin(a);
    c->SetParentBuhin(a);
    ASSERT_EQ(a->ChildBuhinCount(), 3);
    EXPECT_EQ(a->GetChildBuhins(0), b);
    EXPECT_EQ(a->GetChildBuhins(1), c);
    EXPECT_EQ(a->GetChildBuhins(2), d);
    EXPECT_EQ(root->ChildBuhinCount(), 1);
    // Moving c under b removes it from a's children and sets its level to 3 (root 0, a 1, b 2, c
    // 3); OyaBuNO gives the parent's No(), or 0 for a part under the root.
    c->SetParentBuhin(b);
    EXPECT_EQ(c->Level(), 3);
    EXPECT_EQ(c->OyaBuNO(), b->No());
    EXPECT_EQ(a->OyaBuNO(), 0);
    // Making a a child of its own descendant c, or of itself, throws EPlanTreeError and leaves a's
    // parent unchanged.
    EXPECT_THROW(a->SetParentBuhin(c), EPlanTreeError);
    EXPECT_THROW(a->SetParentBuhin(a), EPlanTreeError);
    EXPECT_EQ(a->ParentBuhin(), root);
    EXPECT_THROW(a->GetChildBuhins(5), EListError);

    // Renumbering walks the tree depth-first: a, then b with its child c, then d.
    Plan->SetSEQNOwithParentChild();
    EXPECT_EQ(Order(), (QList<TBuhin*>{a, b, c, d}));
    EXPECT_EQ(d->SeqNo, 4);
}

TEST_F(KeikakuTreeTest, StoredOrderingIsRestoredWithNewPartsAfterwards)
{
    BuildChainedPlan(*Plan, 3, 1);
    TBuhin* a = Plan->GetBuhin(1);
    TBuhin* b = Plan->GetBuhin(2);
    TBuhin* c = Plan->GetBuhin(3);
    // Nothing is stored under bst3rd yet, so loading it changes neither the order nor Changed.
    Plan->LoadBuseqNos(bst3rd);
    EXPECT_EQ(Order(), (QList<TBuhin*>{a, b, c})) << "nothing stored: nothing changes";
    EXPECT_FALSE(Plan->Changed());

    // Stores the current order a, b, c under bst2nd.
    Plan->SaveBuseqNos(bst2nd);
    EXPECT_TRUE(Plan->BuseqTypeSet.Contains(bst2nd));
    // Move the parts around: c, a, b; then add d.
    c->SeqNo = 0;
    Plan->SetSEQNOwithParentChild();
    // Replacing the root's child list directly and then renumbering reorders the flat list to c,
    // a, b.
    Plan->Lv0Buhin()->ChildBuhinList = {c, a, b};
    Plan->SetSEQNOwithParentChild();
    ASSERT_EQ(Order(), (QList<TBuhin*>{c, a, b}));
    TBuhin* d = Plan->BuhinAdd();
    d->NewNo();
    // Loading bst2nd restores a, b, c from the stored numbers and appends d, which has no stored
    // number, at the end; SeqNo is renumbered 1..4 and the plan is marked changed.
    Plan->LoadBuseqNos(bst2nd);
    EXPECT_EQ(Order(), (QList<TBuhin*>{a, b, c, d}));
    EXPECT_EQ(Plan->DispBuhinCount(), 4);
    EXPECT_TRUE(Plan->Changed());
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(Plan->GetBuhin(i)->SeqNo, i);
}

TEST_F(KeikakuTreeTest, RebuildFromParentNumbersLeavesACircleUnderTheRoot)
{
    BuildChainedPlan(*Plan, 5, 1);
    // B2 under B1, B3 under B2; B4 and B5 name each other.
    Plan->GetBuhin(2)->OyaBuban = QStringLiteral("B1");
    Plan->GetBuhin(3)->OyaBuban = QStringLiteral("B2");
    Plan->GetBuhin(4)->OyaBuban = QStringLiteral("B5");
    Plan->GetBuhin(5)->OyaBuban = QStringLiteral("B4");
    Plan->GetBuhin(1)->OyaBuban = QStringLiteral("B1"); // itself: ignored
    // B2 under B1 and B3 under B2 give levels 1, 2 and 3; B4 and B5 name each other, so only one
    // of them can take the other as parent.
    Plan->CalcLevelByOyaBuban();
    TBuhin* b1 = Plan->GetBuhin(1);
    EXPECT_EQ(b1->Level(), 1);
    EXPECT_EQ(Plan->GetBuhin(3)->Level(), 3);
    TBuhin* b4 = Plan->GetBuhin(4);
    TBuhin* b5 = Plan->GetBuhin(5);
    // One of the two takes the other as parent; the second stays at the root.
    const bool b4UnderB5 = b4->ParentBuhin() == b5;
    const bool b5UnderB4 = b5->ParentBuhin() == b4;
    EXPECT_NE(b4UnderB5, b5UnderB4);
    EXPECT_TRUE(b4->ParentBuhin() == Plan->Lv0Buhin() || b5->ParentBuhin() == Plan->Lv0Buhin());
    for (int i = 1; i <= 5; ++i)
        EXPECT_GE(Plan->GetBuhin(i)->Level(), 1);
}

TEST_F(KeikakuTreeTest, NearestPartByNumberPrefersTheOneBefore)
{
    BuildChainedPlan(*Plan, 5, 0);
    Plan->GetBuhin(1)->Bangou = QStringLiteral("P");
    Plan->GetBuhin(4)->Bangou = QStringLiteral("P");
    // From position 3, the P at position 1 wins even though position 4 is nearer; from position 1,
    // part 1 itself is skipped and part 4 is returned.
    EXPECT_EQ(Plan->FindBuhinByBangou(3, QStringLiteral("P")), Plan->GetBuhin(1));
    EXPECT_EQ(Plan->FindBuhinByBangou(1, QStringLiteral("P")), Plan->GetBuhin(4));
    EXPECT_EQ(Plan->FindBuhinByBangou(1, QStringLiteral("Q")), nullptr);
}

TEST_F(KeikakuTreeTest, ChildLastStepLinksToParentFirstStepOnce)
{
    BuildChainedPlan(*Plan, 3, 2);
    Plan->GetBuhin(2)->OyaBuban = QStringLiteral("B1");
    Plan->GetBuhin(3)->OyaBuban = QStringLiteral("B1");
    // Run twice, each child's last step still links to its parent's first step exactly once, so
    // the second run adds no duplicate.
    Plan->OyakoKetugou();
    Plan->OyakoKetugou();
    TKoutei* parentFirst = Plan->GetKoutei(1, 1);
    EXPECT_EQ(Plan->GetKoutei(2, 2)->KetugouAList.count(parentFirst), 1);
    EXPECT_EQ(Plan->GetKoutei(3, 2)->KetugouAList.count(parentFirst), 1);
}

TEST_F(KeikakuTreeTest, NoLinkWhenTheParentAlreadyLeadsToTheChild)
{
    BuildChainedPlan(*Plan, 2, 2);
    Plan->GetBuhin(2)->OyaBuban = QStringLiteral("B1");
    // B1's first step already leads to B2's last one through B1's second.
    Plan->GetKoutei(1, 2)->LinkTo(Plan->GetKoutei(2, 1));
    // (1,1) already reaches (2,2) through (1,2) and (2,1), so a link from (2,2) to (1,1) would
    // close a circle, and none is added.
    Plan->OyakoKetugou();
    EXPECT_TRUE(Plan->GetKoutei(2, 2)->KetugouAList.isEmpty());
}

TEST_F(KeikakuTreeTest, LoopChecksFindACycleBeyondTenThousandSteps)
{
    // One part of 12,000 chained steps: linking the last to the first closes
    // a circle that a walk capped at 9,999 queued steps would miss.
    BuildChainedPlan(*Plan, 1, 12000);
    TBuhin* part = Plan->GetBuhin(1);
    TKoutei* first = part->GetKoutei(1);
    TKoutei* last = part->GetKoutei(12000);
    // Linking last to first is a loop because first already reaches last through the whole chain;
    // the reverse pair follows the chain and finds no loop.
    EXPECT_TRUE(Plan->KetugouLoopCheck(last, first));
    EXPECT_TRUE(Plan->KetugouLoopCheck2(last, first));
    EXPECT_FALSE(Plan->KetugouLoopCheck(first, last));
    EXPECT_FALSE(Plan->KetugouLoopCheck2(first, last));
}

TEST_F(KeikakuTreeTest, LoopChecksAcrossParts)
{
    BuildChainedPlan(*Plan, 2, 3);
    TKoutei* a2 = Plan->GetKoutei(1, 2);
    TKoutei* b2 = Plan->GetKoutei(2, 2);
    // The two parts are separate chains, so neither check finds a loop for a2 and b2.
    EXPECT_FALSE(Plan->KetugouLoopCheck(a2, b2));
    EXPECT_FALSE(Plan->KetugouLoopCheck2(a2, b2));
    Plan->GetKoutei(1, 1)->LinkTo(Plan->GetKoutei(2, 3));
    // b3 already has a predecessor in part 1.
    EXPECT_TRUE(Plan->KetugouLoopCheck(a2, Plan->GetKoutei(2, 3)));
    // a1 already has a successor in part 2 other than b1.
    EXPECT_TRUE(Plan->KetugouLoopCheck2(Plan->GetKoutei(1, 1), Plan->GetKoutei(2, 1)));
}

} // namespace
