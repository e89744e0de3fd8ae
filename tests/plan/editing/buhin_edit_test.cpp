/*
 * Checks step editing on TBuhin: inserting before, after, first and last, and deleting. Each edit
 * must keep links between steps correct, including links across parts. The fixture builds two
 * parts of three chained steps with two cross-part links, and ExpectConsistent checks positions,
 * parents and both link lists after an edit. Further tests cover the defaults a new step takes
 * from its part and plan, how a work code spreads to steps, whole-number quantities, the step
 * class chosen by UserCode 85, and marking twins on delete.
 */
#include <gtest/gtest.h>

#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/plan_test_env.h"

namespace {

// Two parts of three chained steps each, with cross-part links
// A2 -> B1 and B3 -> A3.
class BuhinEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Plan = std::make_unique<TKeikaku>();
        BuildChainedPlan(*Plan, 2, 3);
        A = Plan->GetBuhin(1);
        B = Plan->GetBuhin(2);
        A->GetKoutei(2)->LinkTo(B->GetKoutei(1));
        B->GetKoutei(3)->LinkTo(A->GetKoutei(3));
    }

    // Every link recorded in both directions, and SeqNo equal to the position.
    void ExpectConsistent()
    {
        for (TBuhin* part : {A, B})
            for (int i = 1; i <= part->KouteiCount(); ++i) {
                TKoutei* k = part->GetKoutei(i);
                EXPECT_EQ(k->SeqNo, i);
                EXPECT_EQ(k->Parent, part);
                // KetugouAList holds successors and KetugouBList predecessors. Comparing counts
                // rather than presence also catches a duplicate link recorded on one side only.
                for (TKoutei* s : k->KetugouAList)
                    EXPECT_EQ(s->KetugouBList.count(k), k->KetugouAList.count(s));
                for (TKoutei* p : k->KetugouBList)
                    EXPECT_EQ(p->KetugouAList.count(k), k->KetugouBList.count(p));
            }
    }

    TPlanTestEnv Env;
    std::unique_ptr<TKeikaku> Plan;
    TBuhin* A = nullptr;
    TBuhin* B = nullptr;
};

TEST_F(BuhinEditTest, InsertBeforeTakesThePredecessorsAcrossParts)
{
    TKoutei* b1 = B->GetKoutei(1);
    TKoutei* a2 = A->GetKoutei(2);
    // Inserting before b1 moves its predecessor a2, from the other part, onto the new step, so n
    // becomes b1's only predecessor.
    TKoutei* n = B->KouteiInsB(1);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->Changed);
    EXPECT_EQ(B->GetKoutei(1), n);
    EXPECT_TRUE(a2->Precedes(n)) << "the cross-part predecessor now precedes the new step";
    EXPECT_FALSE(a2->Precedes(b1));
    EXPECT_TRUE(n->Precedes(b1));
    EXPECT_EQ(b1->KetugouBCount(), 1);
    EXPECT_EQ(B->PRINTOUTFLG, 0);
    ExpectConsistent();
}

TEST_F(BuhinEditTest, InsertAfterTheLastStepTakesItsCrossPartSuccessor)
{
    TKoutei* b3 = B->GetKoutei(3);
    TKoutei* a3 = A->GetKoutei(3);
    // In the mirror case, the new last step takes over b3's successor a3 in part A.
    TKoutei* n = B->KouteiInsA(3);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(B->GetKoutei(4), n);
    EXPECT_TRUE(b3->Precedes(n));
    EXPECT_TRUE(n->Precedes(a3));
    EXPECT_FALSE(b3->Precedes(a3));
    ExpectConsistent();
}

TEST_F(BuhinEditTest, InsertFirstAndLastLinkToTheFormerEnds)
{
    TKoutei* first = A->GetKoutei(1);
    TKoutei* f = A->KouteiInsF();
    EXPECT_TRUE(f->Precedes(first));
    EXPECT_EQ(f->Col, 1);
    TKoutei* last = A->GetKoutei(A->KouteiCount());
    last->Col = 4;
    TKoutei* l = A->KouteiInsL();
    // Unlike KouteiInsB, KouteiInsL leaves Changed false.
    EXPECT_FALSE(l->Changed);
    EXPECT_TRUE(last->Precedes(l));
    // The appended step gets the former last step's Col plus one: 4 + 1 = 5.
    EXPECT_EQ(l->Col, 5);
    EXPECT_EQ(A->KouteiCount(), 5);
    ExpectConsistent();
}

TEST_F(BuhinEditTest, PositionsBeyondTheStepsChangeNothing)
{
    // Positions count from 1. With three steps, inserting before 4 or after 0 returns nullptr,
    // deleting 9 does nothing, and GetKoutei throws outside 1 to 3.
    EXPECT_EQ(A->KouteiInsB(4), nullptr);
    EXPECT_EQ(A->KouteiInsA(0), nullptr);
    A->KouteiDel(9);
    EXPECT_EQ(A->KouteiCount(), 3);
    EXPECT_THROW(A->GetKoutei(4), EListError);
    EXPECT_THROW(A->GetKoutei(0), EListError);
}

TEST_F(BuhinEditTest, DeleteBridgesTheChainWithoutADuplicateAndDropsCrossPartLinks)
{
    TKoutei* a1 = A->GetKoutei(1);
    TKoutei* a3 = A->GetKoutei(3);
    TKoutei* b1 = B->GetKoutei(1);
    A->PRINTOUTFLG = 1;
    // Deleting a2 links a1 to a3 once, drops a2's link to b1 and resets PRINTOUTFLG to 0.
    A->KouteiDel(2);
    EXPECT_EQ(A->KouteiCount(), 2);
    EXPECT_TRUE(a1->Precedes(a3));
    EXPECT_EQ(a1->KetugouAList.count(a3), 1);
    EXPECT_EQ(b1->KetugouBCount(), 0) << "the cross-part link of the deleted step is gone";
    EXPECT_EQ(A->PRINTOUTFLG, 0);
    ExpectConsistent();

    // P already precedes Q: no second link.
    TKoutei* b2 = B->GetKoutei(2);
    TKoutei* b3 = B->GetKoutei(3);
    TKoutei* b1again = B->GetKoutei(1);
    // b1 already precedes b3 before b2 is deleted, so bridging the gap adds no second b1 -> b3
    // link.
    b1again->LinkTo(b3);
    B->KouteiDel(2);
    EXPECT_EQ(b1again->KetugouAList.count(b3), 1);
    (void)b2;
    ExpectConsistent();
}

TEST_F(BuhinEditTest, DeleteOfALastStepWithOnlyAPredecessorAddsNoLink)
{
    TKoutei* a2 = A->GetKoutei(2);
    const int before = a2->KetugouACount();
    // a3 has no successor in its part, so deleting it only removes links: a2 loses one successor
    // and b3 loses a3.
    A->KouteiDel(3);
    EXPECT_EQ(a2->KetugouACount(), before - 1);
    EXPECT_TRUE(B->GetKoutei(3)->KetugouAList.isEmpty());
}

TEST_F(BuhinEditTest, DeleteMarksTheTwin)
{
    TKoutei twin;
    // Data pairs the step and its twin in both directions. Deleting the step sets the twin's
    // Deleteflg and clears its Data.
    A->GetKoutei(1)->Data = &twin;
    twin.Data = A->GetKoutei(1);
    A->KouteiDel(1);
    EXPECT_TRUE(twin.Deleteflg);
    EXPECT_EQ(twin.Data, nullptr) << "the twin forgets the freed step";
}

TEST_F(BuhinEditTest, NewStepDefaultsComeFromThePart)
{
    TPlanTestEnv& env = Env;
    (void)env;
    A->Suryo = 7;
    A->SetSagyoCode(QStringLiteral("W1"));
    A->FURYOCD = QStringLiteral("F1");
    A->EXCELFILE = QStringLiteral("sheet.xlsx");
    HVSetUp().SetUserCode(12, true);
    HVSetUp().SetUserCode(22, true);
    Plan->opt1 = QStringLiteral("F0F1");
    Plan->Memo00 = QStringLiteral("D00D01");
    TKoutei* n = A->KouteiInsL();
    EXPECT_DOUBLE_EQ(n->HacyuSuu, 7);
    EXPECT_EQ(n->SagyoCode, QStringLiteral("W1"));
    EXPECT_EQ(n->FuryoCode, QStringLiteral("F1"));
    EXPECT_EQ(n->OptionFile1, QStringLiteral("sheet.xlsx"));
    // With UserCode 22 on and these plan values, the appended step's opt1 comes out as "D01".
    EXPECT_EQ(n->opt1, QStringLiteral("D01"));
    TKoutei* f = A->KouteiInsF();
    EXPECT_TRUE(f->opt1.isEmpty()) << "the first-step insertion makes no department lookup";
    // KouteiAdd makes a step as if it had been read: ReadFlg is set, Changed is clear and it has
    // no predecessor.
    TKoutei* read = A->KouteiAdd();
    EXPECT_TRUE(read->ReadFlg);
    EXPECT_FALSE(read->Changed);
    EXPECT_TRUE(read->KetugouBList.isEmpty());
}

TEST_F(BuhinEditTest, WorkKindReachesTheStepsOnlyWhenItChanges)
{
    HVSetUp().SetUserCode(12, true);
    A->SetSagyoCode(QStringLiteral("W1"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(A->GetKoutei(i)->SagyoCode, QStringLiteral("W1"));
    A->GetKoutei(2)->SagyoCode = QStringLiteral("OWN");
    // Setting the same code again leaves a step's own code alone. Only a different code reaches
    // every step, and only while UserCode 12 is on.
    A->SetSagyoCode(QStringLiteral("W1"));
    EXPECT_EQ(A->GetKoutei(2)->SagyoCode, QStringLiteral("OWN"));
    A->SetSagyoCode(QStringLiteral("W2"));
    EXPECT_EQ(A->GetKoutei(2)->SagyoCode, QStringLiteral("W2"));
    HVSetUp().SetUserCode(12, false);
    A->SetSagyoCode(QStringLiteral("W3"));
    EXPECT_EQ(A->GetKoutei(1)->SagyoCode, QStringLiteral("W2"));
}

TEST_F(BuhinEditTest, QuantitiesAsWholeNumbers)
{
    struct Case {
        double suryo;
        std::int64_t whole, calc;
    } cases[] = {{2.99995, 3, 3}, {-1.5, -1, -1}, {0.5, 0, 1}, {0, 0, 1}, {12, 12, 12}};
    for (const Case& c : cases) {
        A->Suryo = c.suryo;
        EXPECT_EQ(A->Suryo_Int(), c.whole) << c.suryo;
        EXPECT_EQ(A->CalcSuryo(), c.calc) << c.suryo;
    }
}

TEST_F(BuhinEditTest, CreatingTheStepClassFollowsUserCode85)
{
    // With UserCode 85 off, the factory makes a plain step; with it on, it makes a TKouteiUser85.
    EXPECT_EQ(dynamic_cast<TKouteiUser85*>(TBuhin::CreateKouteiObject().get()), nullptr);
    HVSetUp().SetUserCode(85, true);
    EXPECT_NE(dynamic_cast<TKouteiUser85*>(TBuhin::CreateKouteiObject().get()), nullptr);
}

} // namespace

namespace {

TEST(BuhinEditSubOperationsTest, DeletingAStepFreesItsSubOperationsAndMarksTheTwins)
{
    TPlanTestEnv env;
    HVSetUp().SetUserCode(13, true);
    TKeikaku plan;
    TBuhin* part = plan.BuhinAdd();
    TKoutei* k = part->KouteiInsL();
    k->SagyoKAdd();
    k->SagyoKAdd();
    TKoutei twin;
    twin.SagyoKAdd();
    twin.SagyoKAdd();
    k->Data = &twin;
    twin.Data = k;
    // Deleting k also sets Deleteflg on each sub-operation of its twin.
    part->KouteiDel(1);
    EXPECT_EQ(part->KouteiCount(), 0);
    EXPECT_TRUE(twin.Deleteflg);
    EXPECT_TRUE(twin.GetSKoutei(1)->Deleteflg);
    EXPECT_TRUE(twin.GetSKoutei(2)->Deleteflg);
    EXPECT_EQ(twin.Data, nullptr);
}

} // namespace
