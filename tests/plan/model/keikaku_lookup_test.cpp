/*
 * Checks how TKeikaku finds parts and steps in small plans built by BuildChainedPlan or BuhinAdd.
 * Steps are found by FKMSEQNO through a full walk and through the process dictionary. Parts are
 * found by number, and steps by part and step number. It also checks how a step's state fields map
 * to a display number. The dictionary search sees only steps added with ProcessDictionaryAdd, but
 * it reports their positions as they stand after later inserts.
 */
#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/plan_test_env.h"

namespace {

class KeikakuLookupTest : public ::testing::Test
{
protected:
    TPlanTestEnv Env;
    TKeikaku Plan;
};

TEST_F(KeikakuLookupTest, SearchSeqNoVisitsEveryStepAndTheLastOneWins)
{
    BuildChainedPlan(Plan, 2, 2);
    int b = 0, k = 0, bt = 0, kt = 0;
    // 999 matches no step, so its pair comes back as -1, -1, while 102 is found at part 1, step 2.
    Plan.SearchSeqNo(102, 999, b, k, bt, kt);
    EXPECT_EQ(std::tie(b, k, bt, kt), std::make_tuple(1, 2, -1, -1));
    // Now two steps carry 102. The walk reaches part 2 step 2 after part 1 step 2, and the
    // expected (2, 2) shows that the later match overwrites the earlier one.
    Plan.GetKoutei(2, 2)->FKMSEQNO = 102;
    Plan.SearchSeqNo(101, 102, b, k, bt, kt);
    EXPECT_EQ(std::tie(b, k, bt, kt), std::make_tuple(1, 1, 2, 2));
}

TEST_F(KeikakuLookupTest, SearchSeqNo2UsesOnlyTheDictionary)
{
    BuildChainedPlan(Plan, 2, 2);
    for (int bn = 1; bn <= 2; ++bn)
        for (int kn = 1; kn <= 2; ++kn)
            Plan.ProcessDictionaryAdd(Plan.GetKoutei(bn, kn));
    int b = 0, k = 0, bt = 0, kt = 0;
    Plan.SearchSeqNo2(102, 201, b, k, bt, kt);
    EXPECT_EQ(std::tie(b, k, bt, kt), std::make_tuple(1, 2, 2, 1));
    // A step added by editing is not in the dictionary.
    Plan.GetBuhin(1)->KouteiInsF()->FKMSEQNO = 500;
    // Id 500 is on a step never passed to ProcessDictionaryAdd. The expected result clears all
    // four outputs, including the pair for 201, which is in the dictionary.
    Plan.SearchSeqNo2(500, 201, b, k, bt, kt);
    EXPECT_EQ(std::tie(b, k, bt, kt), std::make_tuple(-1, -1, -1, -1));
    // Positions follow the insertion.
    Plan.SearchSeqNo2(102, 201, b, k, bt, kt);
    // The inserted step now stands ahead of 102 in part 1, so the same dictionary entry reports
    // step 3.
    EXPECT_EQ(std::tie(b, k, bt, kt), std::make_tuple(1, 3, 2, 1));
}

TEST_F(KeikakuLookupTest, SearchBuhinByBuNoStopsAtAGreaterNumber)
{
    for (int no : {1, 2, 5}) {
        TBuhin* b = Plan.BuhinAdd();
        b->FBuNo = no;
    }
    int cursor = 0;
    EXPECT_EQ(Plan.SearchBuhinByBuNo(5, cursor), Plan.GetBuhin(3));
    // Parts carry numbers 1, 2 and 5 at positions 1 to 3, and the cursor comes back as 2, the
    // zero-based index of the match.
    EXPECT_EQ(cursor, 2);
    cursor = 0;
    // The search for 3 stops at part 5, a greater number, so it gives nullptr and leaves the
    // cursor at 0.
    EXPECT_EQ(Plan.SearchBuhinByBuNo(3, cursor), nullptr);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(Plan.SearchBuhinByBuNo(9, cursor), nullptr);
}

TEST_F(KeikakuLookupTest, StepByPartAndStepNumberAndThePlaceholders)
{
    BuildChainedPlan(Plan, 2, 2);
    TKoutei* found = nullptr;
    EXPECT_TRUE(Plan.SearchKouteiFromNo(2, 1, found));
    EXPECT_EQ(found, Plan.GetKoutei(2, 1));
    EXPECT_FALSE(Plan.SearchKouteiFromNo(3, 1, found));
    EXPECT_EQ(found, nullptr);
    int b = 7, k = 7;
    // On a miss the plain lookup leaves b at 7, while the _Core lookup below sets it to -1.
    EXPECT_FALSE(Plan.SearchKMSEQNO_to_SeqNo_Read_BS(101, b, k));
    EXPECT_EQ(b, 7);
    EXPECT_FALSE(Plan.SearchKMSEQNO_to_SeqNo_Read_BS_Core(101, 0, 1, b, k));
    EXPECT_EQ(b, -1);
    EXPECT_FALSE(Plan.SearchKMSEQNO_Read_BS(101, found));
}

TEST_F(KeikakuLookupTest, DisplayStateOfAStep)
{
    BuildChainedPlan(Plan, 1, 1);
    TKoutei* k = Plan.GetKoutei(1, 1);
    EXPECT_EQ(TKeikaku::GetKouteiJKbnNum(nullptr), 0);
    struct Case {
        int state, allocated, startKind, planKind, hidden, expected;
    } cases[] = {
        {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}, {3, 0, 0, 0, 0, 2},
        {4, 0, 9, 1, 0, 4}, {1, 0, 0, 1, 0, 9}, {2, 0, 9, 0, 1, 0}, {2, 0, 9, 0, 0, 9},
    };
    for (const Case& c : cases) {
        k->JoutaiKubun = static_cast<qint16>(c.state);
        k->WaritukeKotei = c.allocated;
        k->JoutaiCyakuKbn = c.startKind;
        k->KJyoutaiKbn = c.planKind;
        k->NonDisplayFlg = c.hidden;
        EXPECT_EQ(TKeikaku::GetKouteiJKbnNum(k), c.expected) << c.state << c.allocated << c.startKind << c.planKind;
    }
}

} // namespace
