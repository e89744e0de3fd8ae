// Process groups: the step accessors, the manager's builds, the group-level
// links, the two group passes (with recording placement routines), writing
// and dissolving group numbers, and the link operations around groups.

#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/model/koutei_group.h"
#include "plan/plan_test_env.h"

namespace {

class KouteiGroupTest : public ::testing::Test
{
protected:
    // Plan is reset in TearDown, while Env, a member, is destroyed only after TearDown returns.
    void SetUp() override { Plan = std::make_unique<TKeikaku>(); }
    void TearDown() override { Plan.reset(); }

    TKoutei* K(int BNo, int KNo) const { return Plan->GetKoutei(BNo, KNo); }
    // Sets a step's any-order number, group number and kind; the kind is stored in RenzokuKakou.
    static void Group(TKoutei* K, int Junfudo, int Number = 0, int Kind = 0)
    {
        K->JUNFUDOGRSEQNO = Junfudo;
        K->GRSEQNO = Number;
        K->RenzokuKakou = Kind;
    }

    TPlanTestEnv Env;
    std::unique_ptr<TKeikaku> Plan;
};

// ---- Step accessors and builds -------------------------------------------------------------

TEST_F(KouteiGroupTest, GroupsHoldEveryKindUpToSeven)
{
    BuildChainedPlan(*Plan, 1, 1);
    TKoutei* k = K(1, 1);
    struct Case {
        int Junfudo, Number, Kind;
        std::vector<int> Expected;
    };
    // Each row sets (Junfudo, Number, Kind) and lists the expected Groups(): a non-zero Junfudo
    // adds kgJunfudo, and a number together with a kind from 1 to 7 adds that kind; a kind above
    // 7, 0x102 included, or a kind without a number adds nothing.
    const Case cases[] = {
        {0, 0, 0, {}},
        {7, 0, 0, {kgJunfudo}},
        {7, 12, 1, {kgJunfudo, kgMatome}},
        {0, 12, 4, {kgGaicyuKouho}},
        {0, 12, 5, {kgDouitsuTantoGR}},
        {0, 12, 6, {6}},
        {7, 12, 7, {kgJunfudo, 7}},
        {7, 12, 8, {kgJunfudo}},   // beyond 7: no kind
        {0, 0, 2, {}},             // a kind without a number
        {0, 12, 0x102, {}},        // the whole value counts here
    };
    for (const Case& c : cases) {
        Group(k, c.Junfudo, c.Number, c.Kind);
        TKouteiGroups expected;
        for (int v : c.Expected)
            expected.Include(static_cast<TKouteiGroup>(v));
        EXPECT_EQ(k->Groups(), expected) << c.Junfudo << "/" << c.Number << "/" << c.Kind;
    }
    // Kind 6 from server data is not "exactly any-order".
    Group(k, 7, 12, 6);
    EXPECT_FALSE(k->Groups() == TKouteiGroups{kgJunfudo});
}

TEST_F(KouteiGroupTest, AStepInTwoGroupsIsAMemberOfBoth)
{
    BuildChainedPlan(*Plan, 1, 3);
    Group(K(1, 1), 7);
    Group(K(1, 2), 7, 12, 1);
    Group(K(1, 3), 7, 12, 0x101); // only the low byte is a kind
    // Unlike Groups(), where 0x102 counted as a whole, the manager uses only the low byte, so
    // 0x101 is kind 1 and step 3 joins batch group 12 with step 2.
    TGroupManager& m = GroupManager();
    m.SetBuhin(Plan->GetBuhin(1));
    ASSERT_EQ(m.Count(), 2);
    TGroup* anyOrder = m.Search(7);
    TGroup* batch = m.Search(12);
    ASSERT_NE(anyOrder, nullptr);
    ASSERT_NE(batch, nullptr);
    EXPECT_NE(dynamic_cast<TJunfudoGroup*>(anyOrder), nullptr);
    EXPECT_NE(dynamic_cast<TMatomeGroup*>(batch), nullptr);
    EXPECT_EQ(anyOrder->Count(), 3);
    EXPECT_EQ(batch->Count(), 2);
    // KoSeqNoSt and KoSeqNoEd are the positions of the first and last members of the batch group:
    // 2 and 3.
    EXPECT_EQ(batch->KoSeqNoSt(), 2);
    EXPECT_EQ(batch->KoSeqNoEd(), 3);
    EXPECT_EQ(m.KouteiCount(), 5); // once per group
    EXPECT_EQ(m.Search(0), nullptr);
    EXPECT_TRUE(m.Exists(1, 3));
    EXPECT_TRUE(m.Exists(2, 3));
    EXPECT_FALSE(m.Exists(1, 2));
    EXPECT_TRUE(m.Exists(1, 1, kgJunfudo));
    EXPECT_FALSE(m.Exists(1, 1, kgMatome));
    EXPECT_TRUE(m.Exists(1, 2, kgMatome));
    EXPECT_FALSE(m.Exists(3, 2, kgMatome));
}

TEST_F(KouteiGroupTest, CreateGroupBuildsAnyOrderGroupsForUnknownKinds)
{
    TGroupManager& m = GroupManager();
    struct Case {
        int Kind;
        TKouteiGroup Expected;
        bool AnyOrderClass;
    };
    // Kinds 0, 5 and 6, and an unknown value such as 99, give a TJunfudoGroup reporting kgJunfudo;
    // kinds 1 to 4 give their own kind and a class other than TJunfudoGroup. Every group keeps the
    // number and owner passed in.
    const Case cases[] = {{0, kgJunfudo, true},    {1, kgMatome, false},     {2, kgRenzoku, false},
                          {3, kgJunkotei, false},  {4, kgGaicyuKouho, false}, {5, kgJunfudo, true},
                          {6, kgJunfudo, true},    {99, kgJunfudo, true}};
    for (const Case& c : cases) {
        std::unique_ptr<TGroup> g = CreateGroup(&m, c.Kind, 40);
        EXPECT_EQ(g->KouteiGroup(), c.Expected) << c.Kind;
        EXPECT_EQ(dynamic_cast<TJunfudoGroup*>(g.get()) != nullptr, c.AnyOrderClass) << c.Kind;
        EXPECT_EQ(g->GRSEQNO(), 40);
        EXPECT_EQ(g->Owner(), &m);
    }
}

TEST_F(KouteiGroupTest, EachWriterRebuildsAndForgetsThePreviousBuild)
{
    BuildChainedPlan(*Plan, 2, 3);
    Group(K(1, 1), 0, 5, kgMatome);
    Group(K(1, 2), 0, 5, kgMatome);
    Group(K(2, 1), 8);
    Group(K(2, 2), 8);
    TGroupManager& m = GroupManager();
    m.SetBuhin(Plan->GetBuhin(1));
    EXPECT_NE(m.Search(5), nullptr);
    // Each writer discards the previous build: after SetBuhin for part 2 only group 8 remains, and
    // part 1's batch group 5 is gone.
    m.SetBuhin(Plan->GetBuhin(2));
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Search(5), nullptr);
    EXPECT_EQ(m.Search(8)->Count(), 2);
    EXPECT_EQ(m.KouteiCount(), 2);

    // SetKeikaku builds over the whole plan and finds both groups.
    m.SetKeikaku(Plan.get());
    EXPECT_EQ(m.Count(), 2);

    // Writer Koutei: the step's part's steps that share a number, where two
    // zeros count as equal.
    m.SetKoutei(K(2, 3));
    // The writer also sets Buhin() to the step's own part.
    EXPECT_EQ(m.Buhin(), Plan->GetBuhin(2));
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Search(8)->Count(), 2);
    m.SetKoutei(K(1, 1));
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Search(5)->Count(), 2);
}

TEST_F(KouteiGroupTest, FreeingWhatTheLastBuildCoversEmptiesTheManager)
{
    BuildChainedPlan(*Plan, 2, 2);
    Group(K(1, 1), 3);
    Group(K(1, 2), 3);
    TGroupManager& m = GroupManager();

    // The build covers part 1 only, so freeing a step of part 2 leaves it alone, while freeing
    // (1,2) drops the whole build, even though (1,1) remains, and resets Buhin() to null.
    m.SetBuhin(Plan->GetBuhin(1));
    Plan->GetBuhin(2)->KouteiDel(1); // not covered
    EXPECT_EQ(m.Count(), 1);
    Plan->GetBuhin(1)->KouteiDel(2);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.Buhin(), nullptr);
    EXPECT_EQ(m.KouteiCount(), 0);

    m.SetKeikaku(Plan.get());
    EXPECT_EQ(m.Count(), 1);
    // Clear frees the steps of a build made over the whole plan, so the manager empties and
    // forgets the plan.
    Plan->Clear();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.Keikaku(), nullptr);

    // Group-level neighbours never point at a freed step.
    BuildChainedPlan(*Plan, 2, 2);
    // (2,1) precedes (1,2), so (1,2) gets it as a group-level predecessor next to (1,1) from the
    // shared any-order group 3.
    K(2, 1)->LinkTo(K(1, 2));
    Group(K(1, 1), 3);
    Group(K(1, 2), 3);
    SetGroupKetugou(Plan.get());
    ASSERT_EQ(K(1, 2)->GroupKetugouBList(), (QList<TKoutei*>{K(2, 1), K(1, 1)}));
    // Freeing (2,1) removes it from (1,2)'s group-level predecessor list.
    Plan->GetBuhin(2)->KouteiDel(1);
    EXPECT_EQ(K(1, 2)->GroupKetugouBList(), (QList<TKoutei*>{K(1, 1)}));
    K(1, 2)->AddGroupKetugouB(K(2, 1));
    EXPECT_EQ(K(1, 2)->GroupKetugouBCount(), 2) << "the set forgot the freed step too";
}

// ---- Writing and dissolving ---------------------------------------------------------------

TEST_F(KouteiGroupTest, SetKouteiGroupNoAsATable)
{
    BuildChainedPlan(*Plan, 1, 4);
    TBuhin* part = Plan->GetBuhin(1);
    struct Case {
        TBuhin* Part;
        int St, Ed, Number;
        TKouteiGroup Kind;
        bool Writes;
    };
    // Each row is (part, first, last, number, kind, writes). A zero number, a first step below 1,
    // a last step beyond the four steps, a reversed range or a null part write nothing. The
    // any-order kind stores the number in JUNFUDOGRSEQNO and the other kinds store it in GRSEQNO;
    // every write sets RenzokuKakou to the kind and marks the step Changed.
    const Case cases[] = {
        {part, 2, 3, 9, kgMatome, true},  {part, 1, 4, 9, kgJunfudo, true}, {part, 2, 3, 0, kgMatome, false},
        {part, 0, 3, 9, kgMatome, false}, {part, 2, 5, 9, kgMatome, false}, {part, 3, 2, 9, kgMatome, false},
        {nullptr, 1, 2, 9, kgMatome, false},
    };
    for (const Case& c : cases) {
        // Every row starts from number 4, kind kgRenzoku and Changed false on every step, so any
        // write shows.
        for (const auto& k : part->KouteiList) {
            Group(k.get(), 0, 4, kgRenzoku);
            k->Changed = false;
        }
        SetKouteiGroupNo(c.Part, c.St, c.Ed, c.Number, c.Kind);
        for (int j = 1; j <= 4; ++j) {
            const TKoutei* k = K(1, j);
            const bool inRange = c.Writes && j >= c.St && j <= c.Ed;
            EXPECT_EQ(k->Changed, inRange) << c.St << ".." << c.Ed << " step " << j;
            EXPECT_EQ(k->RenzokuKakou, inRange ? int(c.Kind) : int(kgRenzoku));
            EXPECT_EQ(k->GRSEQNO, inRange && c.Kind != kgJunfudo ? c.Number : 4);
            EXPECT_EQ(k->JUNFUDOGRSEQNO, inRange && c.Kind == kgJunfudo ? c.Number : 0);
        }
    }
}

TEST_F(KouteiGroupTest, DeleteKouteiGroupInnermostOrAll)
{
    BuildChainedPlan(*Plan, 1, 4);
    // Any-order group 7 covers all four steps, and batch group 9 covers steps 2 and 3.
    auto build = [this] {
        for (int j = 1; j <= 4; ++j)
            Group(K(1, j), 7);
        Group(K(1, 2), 7, 9, kgMatome);
        Group(K(1, 3), 7, 9, kgMatome);
    };
    struct Case {
        int Step;
        bool All;
        std::vector<int> Junfudo, Number;
    };
    const Case cases[] = {
        {2, false, {7, 7, 7, 7}, {0, 0, 0, 0}}, // the batch group only
        {2, true, {0, 0, 0, 0}, {0, 0, 0, 0}},  // both, and so every member's numbers
        {1, false, {0, 0, 0, 0}, {0, 0, 0, 0}}, // its innermost is the any-order group, inner groups go with it
        {4, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        build();
        DeleteKouteiGroup(K(1, c.Step), c.All);
        for (int j = 1; j <= 4; ++j) {
            EXPECT_EQ(K(1, j)->JUNFUDOGRSEQNO, c.Junfudo[j - 1]) << "step " << c.Step << " all " << c.All << " j " << j;
            EXPECT_EQ(K(1, j)->GRSEQNO, c.Number[j - 1]) << "step " << c.Step << " all " << c.All << " j " << j;
        }
    }
    // A null step must return without throwing.
    DeleteKouteiGroup(nullptr, true);
}

// ---- Group-level links ------------------------------------------------------------------------

// Part 1: s1 -> s2 -> s3 -> s4 -> s5; s2..s4 any-order group 7 holding the
// batch group 12 (s3, s4). Part 2: a -> s2.
TEST_F(KouteiGroupTest, SetGroupKetugouOnAnAnyOrderGroupHoldingABatchGroup)
{
    BuildChainedPlan(*Plan, 2, 5);
    TKoutei *s1 = K(1, 1), *s2 = K(1, 2), *s3 = K(1, 3), *s4 = K(1, 4), *s5 = K(1, 5), *a = K(2, 1);
    a->LinkTo(s2);
    Group(s2, 7);
    Group(s3, 7, 12, kgMatome);
    Group(s4, 7, 12, kgMatome);
    s1->AddGroupKetugouA(s5); // emptied by the rebuild

    // Traced result: s2 and the batch (s3, s4) act as two units of group 7. s2 gets the outside
    // predecessors a and s1 plus the batch's last step s4, and has s3 and the exit s5 as
    // successors. Inside the batch s3 leads to s4, and only s4 leads on to s5. s1 is in no group
    // and keeps nothing.
    SetGroupKetugou(Plan.get());
    EXPECT_EQ(s1->GroupKetugouAList(), QList<TKoutei*>());
    EXPECT_EQ(s2->GroupKetugouBList(), (QList<TKoutei*>{a, s4, s1}));
    EXPECT_EQ(s2->GroupKetugouAList(), (QList<TKoutei*>{s3, s5}));
    EXPECT_EQ(s3->GroupKetugouBList(), (QList<TKoutei*>{s2, s1, a}));
    EXPECT_EQ(s3->GroupKetugouAList(), (QList<TKoutei*>{s4}));
    EXPECT_EQ(s4->GroupKetugouBList(), (QList<TKoutei*>{s3}));
    EXPECT_EQ(s4->GroupKetugouAList(), (QList<TKoutei*>{s5}));
    EXPECT_EQ(s5->GroupKetugouBCount(), 0);
    // GetGroupKetugouB is 1-based: index 1 is a, and index 4 is past the three entries and throws.
    EXPECT_EQ(s2->GetGroupKetugouB(1), a);
    EXPECT_THROW(s2->GetGroupKetugouB(4), EListError);

    // A second run gives the same lists.
    SetGroupKetugou(Plan.get());
    EXPECT_EQ(s2->GroupKetugouBList(), (QList<TKoutei*>{a, s4, s1}));
}

TEST_F(KouteiGroupTest, AddGroupKetugouRefusesTheStepItselfAndDuplicates)
{
    BuildChainedPlan(*Plan, 1, 3);
    TKoutei *s1 = K(1, 1), *s2 = K(1, 2), *s3 = K(1, 3);
    // The step itself and entries already present are ignored; the A and B lists are kept apart,
    // so s2 can be in both, and ClearGroupKetugou empties both lists.
    s1->AddGroupKetugouA(s1);
    s1->AddGroupKetugouA(s2);
    s1->AddGroupKetugouA(s3);
    s1->AddGroupKetugouA(s2);
    s1->AddGroupKetugouB(s2);
    EXPECT_EQ(s1->GroupKetugouAList(), (QList<TKoutei*>{s2, s3}));
    EXPECT_EQ(s1->GroupKetugouBList(), (QList<TKoutei*>{s2}));
    s1->ClearGroupKetugou();
    s1->AddGroupKetugouA(s2);
    EXPECT_EQ(s1->GroupKetugouACount(), 1);
}

TEST_F(KouteiGroupTest, GroupStartAndEndLookAtSamePartNeighbours)
{
    BuildChainedPlan(*Plan, 2, 3);
    Group(K(1, 1), 7);
    Group(K(1, 2), 7, 9, kgMatome);
    Group(K(1, 3), 7, 9, kgMatome);
    Group(K(2, 1), 7); // another part carrying the same number by accident
    K(2, 1)->LinkTo(K(1, 1));
    // Only same-part neighbours count: (2,1) carries number 7 and precedes (1,1), yet (1,1) still
    // starts the group.
    EXPECT_TRUE(K(1, 1)->GroupStart(0));
    EXPECT_FALSE(K(1, 2)->GroupStart(0));
    EXPECT_TRUE(K(1, 2)->GroupStart(3));
    EXPECT_FALSE(K(1, 3)->GroupStart(1));
    EXPECT_FALSE(K(1, 1)->GroupStart(1)); // no GRSEQNO
    EXPECT_TRUE(K(1, 3)->GroupEnd(0));
    EXPECT_TRUE(K(1, 3)->GroupEnd(1));
    EXPECT_FALSE(K(1, 2)->GroupEnd(1));

    TGroupManager& m = GroupManager();
    // (1,1), the first step of the any-order group, passes with true, and (1,3), its last step,
    // passes with false.
    EXPECT_TRUE(m.CheckKoteiIns(K(1, 1), true));
    EXPECT_FALSE(m.CheckKoteiIns(K(1, 1), false));
    EXPECT_FALSE(m.CheckKoteiIns(K(1, 2), true)); // first of the batch, not of the any-order group
    EXPECT_TRUE(m.CheckKoteiIns(K(1, 3), false));
}

// ---- Group passes ---------------------------------------------------------------------------

struct TRecorder
{
    // Records each placement call in order, tagged 'S' for forward and 'C' for backward, and moves
    // the step's dates so the pass has results to copy or restore.
    QList<QPair<char, TKoutei*>> Calls;
    TWaritukeFunc Saisou()
    {
        return [this](TKoutei* K, bool GroupFlg) {
            EXPECT_TRUE(GroupFlg);
            // Placement runs while the manager reports Executing().
            EXPECT_TRUE(GroupManager().Executing());
            Calls.append({'S', K});
            // Forward placement: end = start + 1.
            K->SaisouEd = K->SaisouSt + 1;
        };
    }
    TWaritukeFunc Saichi()
    {
        return [this](TKoutei* K, bool GroupFlg) {
            EXPECT_TRUE(GroupFlg);
            Calls.append({'C', K});
            // Backward placement moves the end 0.5 earlier and puts the start one before it; from
            // SaichiEd 203 this gives 202.5 and 201.5.
            K->SaichiEd = K->SaichiEd - 0.5;
            K->SaichiSt = K->SaichiEd - 1;
        };
    }
};

TEST_F(KouteiGroupTest, BatchGroupsPlaceOneMemberAndCopyItsDates)
{
    BuildChainedPlan(*Plan, 1, 3);
    for (int j = 1; j <= 3; ++j) {
        Group(K(1, j), 0, 9, kgMatome);
        K(1, j)->SaisouSt = 100 + j;
        K(1, j)->SaichiEd = 200 + j;
    }
    TRecorder r;
    GroupManager().SetKeikaku(Plan.get());
    // A batch group is placed once, from one member: forward from its first step (1,1), where
    // SaisouSt 101 gives an end of 102, and that member's dates are copied to every member.
    GroupManager().CalcSaisou(r.Saisou(), r.Saichi());
    ASSERT_EQ(r.Calls.size(), 1);
    EXPECT_EQ(r.Calls[0], qMakePair('S', K(1, 1)));
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(K(1, j)->SaisouSt, 101);
        EXPECT_EQ(K(1, j)->SaisouEd, 102);
    }
    r.Calls.clear();
    GroupManager().CalcSaichi(r.Saisou(), r.Saichi());
    ASSERT_EQ(r.Calls.size(), 1);
    EXPECT_EQ(r.Calls[0], qMakePair('C', K(1, 3)));
    for (int j = 1; j <= 3; ++j) {
        // The backward pass places the last step (1,3), so every member gets 203 - 0.5 = 202.5 and
        // 201.5.
        EXPECT_EQ(K(1, j)->SaichiEd, 202.5);
        EXPECT_EQ(K(1, j)->SaichiSt, 201.5);
    }
    // The flag is cleared once the passes return.
    EXPECT_FALSE(GroupManager().Executing());
}

// Steps 1..3 form the any-order group 7; steps 2 and 3 the chain group 9.
TEST_F(KouteiGroupTest, ChainGroupsKeepOnlyTheEndTheyReach)
{
    BuildChainedPlan(*Plan, 2, 3);
    Group(K(1, 1), 7);
    Group(K(1, 2), 7, 9, kgJunkotei);
    Group(K(1, 3), 7, 9, kgJunkotei);
    for (int j = 1; j <= 3; ++j) {
        K(1, j)->SaisouSt = 10 * j;
        K(1, j)->SaisouEd = 10 * j + 5;
        K(1, j)->SaichiSt = 100 + j;
        K(1, j)->SaichiEd = 200 + j;
    }
    // A predecessor in another part ending after the window's start.
    K(2, 1)->SaisouEd = 12;
    K(2, 1)->LinkTo(K(1, 1));

    // Group 7's steps start at 10, 20 and 30 and end at 15, 25 and 35, so its window is 10..35.
    TRecorder r;
    SetGroupKetugou(Plan.get());
    GroupManager().CalcSaisou(r.Saisou(), r.Saichi());
    // Window 10..35 on every member; the first moved to the predecessor's end.
    EXPECT_EQ(K(1, 1)->SaisouSt, 12);
    EXPECT_EQ(K(1, 1)->SaisouEd, 35);
    EXPECT_EQ(GroupManager().Search(7)->TempSaisouEd, 35);
    const QList<QPair<char, TKoutei*>> expected = {
        {'S', K(1, 2)}, {'S', K(1, 3)}, {'C', K(1, 3)}, {'C', K(1, 2)}};
    // The chain is placed forward and then backward. SaisouEd keeps the backward end, 35 - 0.5 =
    // 34.5, while each Saichi date is put back afterwards.
    EXPECT_EQ(r.Calls, expected);
    // Step 2 starts the chain, so the cross-part predecessor reaches it too.
    EXPECT_EQ(K(1, 2)->SaisouSt, 12);
    EXPECT_EQ(K(1, 3)->SaisouSt, 10);
    for (int j = 2; j <= 3; ++j) {
        EXPECT_EQ(K(1, j)->SaisouEd, 34.5) << j;    // the end the backward placement reached
        EXPECT_EQ(K(1, j)->SaichiSt, 100 + j) << j; // restored
        EXPECT_EQ(K(1, j)->SaichiEd, 200 + j) << j;
    }

    // The mirror: placed backwards, then forwards from the window's start.
    r.Calls.clear();
    GroupManager().CalcSaichi(r.Saisou(), r.Saichi());
    const QList<QPair<char, TKoutei*>> mirrored = {
        {'C', K(1, 3)}, {'C', K(1, 2)}, {'S', K(1, 2)}, {'S', K(1, 3)}};
    EXPECT_EQ(r.Calls, mirrored);
    EXPECT_EQ(K(1, 2)->SaisouSt, 12); // restored
    EXPECT_EQ(K(1, 2)->SaisouEd, 34.5);
    EXPECT_EQ(K(1, 2)->SaichiSt, GroupManager().Search(7)->TempSaichiSt);
    // The window 101..203 places backward from 203 to 202.5, then forward from the window start,
    // which leaves SaichiSt at 101.
    EXPECT_EQ(K(1, 2)->SaichiSt, 101);
    EXPECT_EQ(K(1, 2)->SaichiEd, 202.5);
}

TEST_F(KouteiGroupTest, ThePassesEndNotExecutingOnEveryExit)
{
    BuildChainedPlan(*Plan, 1, 2);
    Group(K(1, 1), 0, 9, kgRenzoku);
    Group(K(1, 2), 0, 9, kgRenzoku);
    K(1, 1)->SaisouSt = 5;
    TGroupManager& m = GroupManager();
    m.SetKeikaku(Plan.get());

    // An empty placement function leaves the dates untouched: SaisouSt stays 5 and SaisouEd stays
    // 0.
    m.CalcSaisou(TWaritukeFunc());
    EXPECT_FALSE(m.Executing());
    EXPECT_EQ(K(1, 1)->SaisouSt, 5);
    EXPECT_EQ(K(1, 1)->SaisouEd, 0);
    m.CalcSaichi(TWaritukeFunc());
    EXPECT_FALSE(m.Executing());

    // A throwing placement propagates out of the pass, and Executing() is still reset.
    const TWaritukeFunc throwing = [](TKoutei*, bool) { throw std::runtime_error("placement failed"); };
    EXPECT_THROW(m.CalcSaisou(throwing), std::runtime_error);
    EXPECT_FALSE(m.Executing());
    EXPECT_THROW(m.CalcSaichi(throwing), std::runtime_error);
    EXPECT_FALSE(m.Executing());

    // A consecutive group places every member.
    TRecorder r;
    // The backward function is omitted here. Unlike the batch group, each of the two
    // consecutive-group members is placed.
    m.CalcSaisou(r.Saisou());
    EXPECT_EQ(r.Calls.size(), 2);
}

// ---- Links around groups ------------------------------------------------------------------------

class KetugouGroupTest : public KouteiGroupTest
{
protected:
    // Part 1: four chained steps, 2..4 a consecutive group; part 2: one step.
    void SetUp() override
    {
        KouteiGroupTest::SetUp();
        BuildChainedPlan(*Plan, 2, 4);
        // Steps 2..4 of part 1 share number 5 as a consecutive group.
        for (int j = 2; j <= 4; ++j)
            Group(K(1, j), 0, 5, kgRenzoku);
    }
};

TEST_F(KetugouGroupTest, ALinkIntoTheMiddleOfAConsecutiveGroupEndsAtItsFirstStep)
{
    // The target (1,3) lies inside the group, so the link is redirected to the group's first step
    // (1,2).
    Plan->KetugouAdd(2, 1, 1, 3);
    EXPECT_TRUE(K(2, 1)->Precedes(K(1, 2)));
    EXPECT_FALSE(K(2, 1)->Precedes(K(1, 3)));

    // Leaving from the middle starts at the last step.
    Plan->KetugouAdd(1, 3, 2, 4);
    EXPECT_TRUE(K(1, 4)->Precedes(K(2, 4)));
    EXPECT_FALSE(K(1, 3)->Precedes(K(2, 4)));

    // Complete steps of one group are linked as given.
    K(1, 2)->Kanryoflg = 1;
    K(1, 4)->Kanryoflg = 1;
    // Both ends are complete and in the same group, so the link goes exactly from (1,2) to (1,4).
    Plan->KetugouAdd(1, 2, 1, 4);
    EXPECT_TRUE(K(1, 2)->Precedes(K(1, 4)));
}

TEST_F(KetugouGroupTest, UnderUserCode03NothingIsLinkedIntoAGroupsMiddle)
{
    // With user code 3 switched on, a link into the middle of the group is dropped rather than
    // redirected.
    HVSetUp().SetUserCode(3, true);
    Plan->KetugouAdd(2, 1, 1, 3);
    EXPECT_FALSE(K(2, 1)->Precedes(K(1, 3)));
    EXPECT_FALSE(K(2, 1)->Precedes(K(1, 2)));
    Plan->KetugouAdd(1, 3, 2, 4);
    // (1,3) keeps only its chained successor, so no link from the middle was added to it.
    EXPECT_TRUE(K(1, 3)->KetugouAList.size() == 1);
    // The consecutive-group exception for a part split by pieces.
    Plan->GetBuhin(2)->BWWariFlg = 1;
    Plan->KetugouAdd(2, 1, 1, 3);
    EXPECT_TRUE(K(2, 1)->Precedes(K(1, 3)));
}

TEST_F(KetugouGroupTest, RemovingALinkInsideAGroupDissolvesTheGroupsOfBothSteps)
{
    // (1,1) joins any-order group 6, and (1,2) is in both 6 and consecutive group 5.
    Group(K(1, 1), 6);
    Group(K(1, 2), 6, 5, kgRenzoku);
    // Removing the link from (1,3) to (1,4), both in group 5, clears GRSEQNO and the kind on every
    // member of group 5 and of group 6, the group (1,2) also belongs to; the any-order number 6 on
    // (1,1) survives.
    Plan->KetugouDel(1, 3, 1, 4);
    EXPECT_FALSE(K(1, 3)->Precedes(K(1, 4)));
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(K(1, j)->GRSEQNO, 0) << j;
        EXPECT_EQ(K(1, j)->RenzokuKakou, 0) << j;
    }
    EXPECT_EQ(K(1, 1)->JUNFUDOGRSEQNO, 6);

    // Steps that share no group keep their groups.
    Group(K(1, 3), 0, 5, kgRenzoku);
    // After the dissolution (1,2) keeps only any-order number 6 and (1,3) is alone in group 5, so
    // they share no group and both keep their numbers when the link is removed.
    Plan->KetugouDel(1, 2, 1, 3);
    EXPECT_EQ(K(1, 3)->GRSEQNO, 5);
    EXPECT_EQ(K(1, 2)->JUNFUDOGRSEQNO, 6);
    EXPECT_FALSE(K(1, 2)->Precedes(K(1, 3)));
}

} // namespace
