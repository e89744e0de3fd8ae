// Group-kind rules over a table of selections and rule sets, the link-chain
// check and the same-person check, with the process master and the person
// groups served by a scripted server.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plan/editing/group_rules.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei_group.h"
#include "plan/plan_scripted_env.h"
#include "plan/plan_test_env.h"

namespace {

// Builds the JSON body that a SQL open call answers with: a "data" array holding one object per
// row, keyed by the two column names, and a "metadata" array that declares both columns as
// varchar. For example, Rows {{"K1","G2"}} with "keikoteicd" and "tantowarigr" gives data
// [{"keikoteicd":"K1","tantowarigr":"G2"}].
std::string SqlAnswer(const std::vector<std::pair<std::string, std::string>>& Rows, const char* First,
                      const char* Second)
{
    plat::Json data = plat::Json::array();
    for (const auto& [a, b] : Rows)
        data.push_back({{First, a}, {Second, b}});
    plat::Json answer = {{"data", data},
                         {"metadata",
                          plat::Json::array({{{"name", First}, {"type", "varchar"}}, {{"name", Second}, {"type", "varchar"}}})}};
    return answer.dump();
}

class GroupRulesTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The process master has three rows. K1 has no pallet split and machine group KW, K2 has
        // no machine group, and KP is pallet split with KW. Cases switch step 3 of part 1 to K2,
        // KP or an unlisted code to reach each rule.
        Scripted.ScriptMaster(QStringLiteral("kouteikmst"),
                              {{"keikoteicd", "s"}, {"paletwariflg", "i"}, {"kikaiwarigr", "s"}},
                              plat::Json::array({{{"keikoteicd", "K1"}, {"paletwariflg", 0}, {"kikaiwarigr", "KW"}},
                                                 {{"keikoteicd", "K2"}, {"paletwariflg", 0}, {"kikaiwarigr", nullptr}},
                                                 {{"keikoteicd", "KP"}, {"paletwariflg", 1}, {"kikaiwarigr", "KW"}}}));
        // Called only after the master rows are scripted, so those rows are in place when the
        // masters are created.
        Scripted.CreateMasters();
        Plan = std::make_unique<TKeikaku>();
        // Two parts of four chained steps each, every step on process K1, so by default the
        // selected steps 2 and 3 of part 1 are linked and backed by K1's machine group, which is
        // the setup that allows the four base kinds.
        BuildChainedPlan(*Plan, 2, 4);
        for (int b = 1; b <= 2; ++b)
            for (int k = 1; k <= 4; ++k)
                Plan->GetKoutei(b, k)->SetKouteiCode(QStringLiteral("K1"));
        // Selects steps 2 and 3 of part 1: two linked steps, the smallest range the table lets
        // form a group, since a single selected step yields no kinds.
        Select(2, 3);
    }
    void TearDown() override { Plan.reset(); }

    // Always part 1, the part every case edits; KNo runs 1..4.
    TKoutei* K(int KNo) const { return Plan->GetKoutei(1, KNo); }
    // Selects steps St..Ed of part 1 as the plan's selection.
    void Select(int St, int Ed)
    {
        // The part's own flag must be set as well: the "no selected part" case shows that clearing
        // it alone removes every kind.
        Plan->GetBuhin(1)->Selected = true;
        for (int j = 1; j <= 4; ++j)
            K(j)->Selected = j >= St && j <= Ed;
        // The plan's start and end sequence numbers are kept in step with the per-step flags.
        Plan->SetSelKoStSeqNo(St);
        Plan->SetSelKoEdSeqNo(Ed);
    }
    // A null Part checks the plan's selection; a given part is judged by its own selected steps.
    // The allowed kinds come back in the returned set.
    TKouteiGroups Check(TBuhin* Part = nullptr)
    {
        TKouteiGroups result;
        Plan->CheckGroupEnabled(result, Part);
        return result;
    }

    TPlanTestEnv Env;
    TPlanScriptedEnv Scripted;
    std::unique_ptr<TKeikaku> Plan;
};

// CheckKetugou(St, Ed) holds only when St < Ed, both lie within the part's steps 1..4, and each
// neighbouring pair between them is linked. Unlinking 2 from 3 breaks 1..4 but leaves 3..4 whole.
TEST_F(GroupRulesTest, CheckKetugouWantsASimpleChain)
{
    TBuhin* part = Plan->GetBuhin(1);
    EXPECT_TRUE(part->CheckKetugou(1, 4));
    EXPECT_TRUE(part->CheckKetugou(2, 3));
    EXPECT_FALSE(part->CheckKetugou(2, 2));
    EXPECT_FALSE(part->CheckKetugou(3, 2));
    EXPECT_FALSE(part->CheckKetugou(0, 2));
    EXPECT_FALSE(part->CheckKetugou(3, 5));
    K(2)->UnlinkFrom(K(3));
    EXPECT_FALSE(part->CheckKetugou(1, 4));
    EXPECT_TRUE(part->CheckKetugou(3, 4));
}

// Each case rebuilds the fixture, sets user code 12 from SetB (rule set B when on), applies
// Arrange and compares the allowed kinds with Expected. The case name labels a failing comparison.
TEST_F(GroupRulesTest, KindsOverATableOfSelectionsAndRuleSets)
{
    const TKouteiGroups none;
    // What the default two-step K1 selection allows under either rule set.
    const TKouteiGroups base{kgJunfudo, kgMatome, kgRenzoku, kgGaicyuKouho};
    struct Case {
        const char* Name;
        bool SetB;
        std::function<void(GroupRulesTest&)> Arrange;
        TKouteiGroups Expected;
    };
    const std::vector<Case> cases = {
        {"two linked steps", false, [](GroupRulesTest&) {}, base},
        {"two linked steps, set B", true, [](GroupRulesTest&) {}, base},
        {"one selected step", false, [](GroupRulesTest& t) { t.Select(2, 2); }, none},
        {"no selected part", false, [](GroupRulesTest& t) { t.Plan->GetBuhin(1)->Selected = false; }, none},
        {"not linked", false, [](GroupRulesTest& t) { t.K(2)->UnlinkFrom(t.K(3)); }, none},
        {"already a group", false,
         [](GroupRulesTest& t) {
             // Marks steps 2..3 of part 1 as group 9 of the outsourcing-candidate kind, so the
             // selection is itself an existing group and no kind is offered.
             SetKouteiGroupNo(t.Plan->GetBuhin(1), 2, 3, 9, kgGaicyuKouho);
         },
         none},
        {"inside an any-order group", false,
         [](GroupRulesTest& t) { SetKouteiGroupNo(t.Plan->GetBuhin(1), 1, 4, 9, kgJunfudo); },
         TKouteiGroups{kgMatome, kgRenzoku, kgJunkotei, kgGaicyuKouho}},
        {"a batch member in the range", false,
         [](GroupRulesTest& t) { SetKouteiGroupNo(t.Plan->GetBuhin(1), 3, 4, 9, kgMatome); }, none},
        {"an outsourcing-candidate member, set A", false,
         [](GroupRulesTest& t) { SetKouteiGroupNo(t.Plan->GetBuhin(1), 3, 4, 9, kgGaicyuKouho); },
         TKouteiGroups{kgMatome, kgRenzoku, kgGaicyuKouho}},
        {"an outsourcing-candidate member, set B", true,
         [](GroupRulesTest& t) { SetKouteiGroupNo(t.Plan->GetBuhin(1), 3, 4, 9, kgGaicyuKouho); }, none},
        {"tujyo and tadai", false, [](GroupRulesTest& t) { t.K(3)->SetWaritukeKbn(wkTadai); },
         TKouteiGroups{kgJunfudo, kgGaicyuKouho}},
        {"tujyo and tadai, set B", true, [](GroupRulesTest& t) { t.K(3)->SetWaritukeKbn(wkTadai); }, base},
        {"outsourced, set A", false, [](GroupRulesTest& t) { t.K(3)->SetWaritukeKbn(wkSiireGaicyu); }, none},
        {"outsourced, set B", true, [](GroupRulesTest& t) { t.K(3)->SetWaritukeKbn(wkSiireGaicyu); }, base},
        {"rolling, set B", true, [](GroupRulesTest& t) { t.K(3)->SetWaritukeKbn(wkKorogasi); }, none},
        {"bucket", false, [](GroupRulesTest& t) { t.K(3)->SetWaritukeKbn(wkBucket); }, none},
        {"no machine anywhere", false, [](GroupRulesTest& t) { t.K(3)->SetKouteiCode(QStringLiteral("K2")); },
         TKouteiGroups{kgJunfudo, kgMatome, kgGaicyuKouho}},
        {"a machine on the step", false,
         [](GroupRulesTest& t) {
             // K2 alone drops the continuous kind (the case above); a machine code on the step
             // itself brings back all four base kinds.
             t.K(3)->SetKouteiCode(QStringLiteral("K2"));
             t.K(3)->SetKikaiCode(QStringLiteral("M1"));
         },
         base},
        {"completed step", false, [](GroupRulesTest& t) { t.K(2)->JoutaiKubun = 4; }, none},
        {"completed step, set B", true, [](GroupRulesTest& t) { t.K(2)->JoutaiKubun = 4; }, none},
        {"pallet split, set A", false, [](GroupRulesTest& t) { t.K(3)->SetKouteiCode(QStringLiteral("KP")); }, none},
        {"pallet split, set B", true, [](GroupRulesTest& t) { t.K(3)->SetKouteiCode(QStringLiteral("KP")); },
         TKouteiGroups{kgMatome, kgGaicyuKouho}},
        {"process without master row", false, [](GroupRulesTest& t) { t.K(3)->SetKouteiCode(QStringLiteral("KX")); },
         none},
        {"cross-part predecessor", false, [](GroupRulesTest& t) { t.Plan->GetKoutei(2, 1)->LinkTo(t.K(3)); },
         TKouteiGroups{kgGaicyuKouho}},
        {"cross-part predecessor of the first selected step", false,
         [](GroupRulesTest& t) { t.Plan->GetKoutei(2, 1)->LinkTo(t.K(2)); }, base},
        {"cross-part successor", false, [](GroupRulesTest& t) { t.K(2)->LinkTo(t.Plan->GetKoutei(2, 4)); },
         TKouteiGroups{kgJunfudo, kgGaicyuKouho}},
        {"cross-part successor, set B", true, [](GroupRulesTest& t) { t.K(2)->LinkTo(t.Plan->GetKoutei(2, 4)); },
         TKouteiGroups{kgJunfudo}},
        {"split part under UserCode03", false,
         [](GroupRulesTest& t) {
             // User code 3 is set inside this case and cleared after every comparison in the loop,
             // so it cannot reach later cases.
             HVSetUp().SetUserCode(3, true);
             t.Plan->GetBuhin(1)->BWWariFlg = 1;
         },
         none},
        {"multi-piece with person change", false,
         [](GroupRulesTest& t) {
             // Multi-piece setting 1 together with person change 2 leaves the same two kinds as a
             // tadai step under set A.
             t.K(3)->TADAISETKBN = 1;
             t.K(3)->SetTANTOGAEKBN(2);
         },
         TKouteiGroups{kgJunfudo, kgGaicyuKouho}},
    };
    // SetUp runs again for each case so every case starts from a fresh plan and selection. User
    // codes 3 and 12 are cleared and the plan is freed before the next case.
    for (const Case& c : cases) {
        SetUp();
        HVSetUp().SetUserCode(12, c.SetB);
        c.Arrange(*this);
        EXPECT_EQ(Check(), c.Expected) << c.Name;
        HVSetUp().SetUserCode(3, false);
        HVSetUp().SetUserCode(12, false);
        Plan.reset();
    }
    // Without the same-person kind no SELECT is sent.
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/sql/")), 0);
}

// With the plan-level selection cleared, passing the part still finds steps 2 and 3 by their own
// Selected flags, while the plan-wide check finds nothing. Deselecting step 3 leaves one step,
// which gives no kinds.
TEST_F(GroupRulesTest, AGivenPartIsJudgedByItsSelectedSteps)
{
    Plan->GetBuhin(1)->Selected = false;
    Plan->SetSelKoStSeqNo(0);
    Plan->SetSelKoEdSeqNo(0);
    const TKouteiGroups base{kgJunfudo, kgMatome, kgRenzoku, kgGaicyuKouho};
    EXPECT_EQ(Check(Plan->GetBuhin(1)), base);
    EXPECT_EQ(Check(), TKouteiGroups());
    K(3)->Selected = false;
    EXPECT_EQ(Check(Plan->GetBuhin(1)), TKouteiGroups());
}

// Turns user code 102 on for each test and off again in TearDown. With it on, CheckGroupEnabled
// considers the same-person kind and reads person groups over SQL.
class SamePersonTest : public GroupRulesTest
{
public:
    void SetUp() override
    {
        GroupRulesTest::SetUp();
        HVSetUp().SetUserCode(102, true);
    }
    void TearDown() override
    {
        HVSetUp().SetUserCode(102, false);
        GroupRulesTest::TearDown();
    }
    // Queues two answers on the same path, used in order. First come the person-group members (G1
    // = A, B; G2 = b, C), then the process-to-group map (K1 to G2, K2 to an empty group).
    void ScriptPersons()
    {
        Scripted.Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"),
                               TScriptedAnswer::Json(200, SqlAnswer({{"G1", "A"}, {"G1", "B"}, {"G2", "b"}, {"G2", "C"}},
                                                                    "tantowarigr", "tantocd")));
        Scripted.Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"),
                               TScriptedAnswer::Json(200, SqlAnswer({{"K1", "G2"}, {"K2", ""}}, "keikoteicd", "tantowarigr")));
    }
};

// Kept says whether kgDouitsuTantoGR stays among the allowed kinds, given the candidate persons of
// steps 2 and 3.
TEST_F(SamePersonTest, SharedPersonsKeepTheKind)
{
    struct Case {
        const char* Name;
        std::function<void(SamePersonTest&)> Arrange;
        bool Kept;
    };
    const std::vector<Case> cases = {
        {"{A,B} and {b,C}", [](SamePersonTest& t) {
             // The only overlap between G1 and G2 is B against b, and the kind is still kept.
             t.K(2)->SetTantoFukaGr(QStringLiteral("G1"));
             t.K(3)->SetTantoFukaGr(QStringLiteral("G2"));
         }, true},
        {"{A} and {C}", [](SamePersonTest& t) {
             t.K(2)->SetTantoCode(QStringLiteral("A"));
             t.K(3)->SetTantoCode(QStringLiteral("C"));
         }, false},
        {"actual person first", [](SamePersonTest& t) {
             t.K(2)->SetTantoCode(QStringLiteral("C"));
             // The actual person A, not the planned C, is matched against G1.
             t.K(2)->TantoCodeJ = QStringLiteral("A");
             t.K(3)->SetTantoFukaGr(QStringLiteral("G1"));
         }, true},
        {"the process's person group", [](SamePersonTest& t) {
             // Step 3 has no person of its own, so its process K1 supplies group G2, whose b
             // matches B.
             t.K(2)->SetTantoCode(QStringLiteral("B"));
         }, true},
        {"no candidates constrain nothing", [](SamePersonTest& t) {
             t.K(2)->SetTantoCode(QStringLiteral("Z"));
             // K2 maps to an empty group, so step 3 has no candidates and does not block the kind.
             t.K(3)->SetKouteiCode(QStringLiteral("K2"));
         }, true},
        {"a person change", [](SamePersonTest& t) { t.K(3)->SetTANTOGAEKBN(1); }, false},
    };
    for (const Case& c : cases) {
        // The scripted answers are cleared and queued again for each case, so each check finds
        // both answers waiting.
        Scripted.Server.Reset();
        SetUp();
        ScriptPersons();
        c.Arrange(*this);
        // Passed in so the test can check that both queries are left inactive once the check
        // returns.
        TGroupRuleQueries queries;
        TKouteiGroups result;
        Plan->CheckGroupEnabled(result, nullptr, queries);
        EXPECT_EQ(result.Contains(kgDouitsuTantoGR), c.Kept) << c.Name;
        EXPECT_FALSE(queries.qCheck.Active()) << c.Name;
        EXPECT_FALSE(queries.qWork.Active()) << c.Name;
        Plan.reset();
    }
}

TEST_F(SamePersonTest, TheQueriesAreClosedAfterAFailure)
{
    // The person groups load, then the second open is refused with 400, which makes
    // CheckGroupEnabled throw.
    Scripted.Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"),
                           TScriptedAnswer::Json(200, SqlAnswer({{"G1", "A"}}, "tantowarigr", "tantocd")));
    Scripted.Server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"),
                           TScriptedAnswer::Json(400, R"({"message":"refused"})"));
    TGroupRuleQueries queries;
    TKouteiGroups result;
    EXPECT_ANY_THROW(Plan->CheckGroupEnabled(result, nullptr, queries));
    EXPECT_FALSE(queries.qWork.Active());
    EXPECT_FALSE(queries.qCheck.Active());
    // The person groups were read before the failure.
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/sql/sqltool/open")), 2);
}

// GroupAdd(No, Kind) gives the selected steps 2..3 group number No and stores the kind in
// RenzokuKakou, leaving step 4 at 0. GroupDel clears the numbers again. With one step selected
// GroupAdd changes nothing.
TEST_F(GroupRulesTest, GroupAddAndGroupDelWorkOnTheSelection)
{
    Plan->GroupAdd(31, kgRenzoku);
    EXPECT_EQ(K(2)->GRSEQNO, 31);
    EXPECT_EQ(K(3)->RenzokuKakou, kgRenzoku);
    EXPECT_EQ(K(4)->GRSEQNO, 0);
    Plan->GroupDel();
    EXPECT_EQ(K(2)->GRSEQNO, 0);
    EXPECT_EQ(K(3)->GRSEQNO, 0);
    Select(2, 2);
    Plan->GroupAdd(32, kgMatome); // one selected step: nothing
    EXPECT_EQ(K(2)->GRSEQNO, 0);
}

} // namespace
