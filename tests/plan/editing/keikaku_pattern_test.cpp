// Process-pattern insertion over positions, quantities, master values and
// allocation kinds; the groups the rows mark; refusals that leave the part
// as it was. Numbers and masters come from a scripted server.

#include <QFile>
#include <QStringList>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/plan_scripted_env.h"
#include "plan/plan_test_env.h"
#include "platform/folders.h"
#include "util/hv_resource.h"

namespace {

// Builds a pattern row whose code and names carry padding, so the tests can check that insertion
// trims them: " P0 " must come back as "P0", "Turning  " as "Turning", and the short name "Tu " as
// "Tu". GroupKbn and JunKoKbn default to 0, which marks no group.
TKPtnMstRec Row(const char* Process, const char* Name, int GroupKbn = 0, int JunKoKbn = 0)
{
    TKPtnMstRec r;
    r.KoteiCd = QStringLiteral(" %1 ").arg(QString::fromLatin1(Process));
    r.KoteiNm = QString::fromLatin1(Name) + QStringLiteral("  ");
    r.KoteiNm_S = QString::fromLatin1(Name).left(2) + QStringLiteral(" ");
    r.GroupKbn = GroupKbn;
    r.JunKoKbn = JunKoKbn;
    return r;
}

// Each test starts from the scripted masters, a fresh plan holding one numbered part, and a
// cleared changed flag. The steps master has P0 with both gaps 0, P1 with gaps and flags, P3 with
// only a 45 gap, and P7 with only kind 7. PX is left out, so a row can have no master.
class KoteiPtnAddTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Scripted.ScriptMaster(
            QStringLiteral("kouteikmst"),
            {{"keikoteicd", "s"}, {"jikankakud", "n"}, {"jikankakuh", "n"}, {"allowmaedanh", "n"},
             {"allowyujinh", "n"}, {"allowmujinh", "n"}, {"allowatodanh", "n"}, {"waritukekbn", "i"}, {"camflg", "i"}, {"infoflg", "i"}, {"cammakeflg", "i"}, {"camlt", "n"},
             {"deploybucd", "s"}, {"deploykoteiptncd", "s"}, {"paletwariflg", "i"}, {"kikaiwarigr", "s"}},
            plat::Json::array({
                {{"keikoteicd", "P0"}, {"jikankakud", 0}, {"jikankakuh", 0}, {"waritukekbn", 0}, {"kikaiwarigr", "KW"}},
                {{"keikoteicd", "P1"}, {"jikankakud", 2}, {"jikankakuh", 30}, {"allowmaedanh", 1}, {"allowyujinh", 0},
                 {"allowmujinh", 0}, {"allowatodanh", 2}, {"waritukekbn", 1}, {"camflg", 1}, {"infoflg", 0},
                 {"cammakeflg", 1}, {"camlt", 5}, {"deploybucd", "DB"}, {"deploykoteiptncd", "DP"}},
                {{"keikoteicd", "P3"}, {"jikankakud", 0}, {"jikankakuh", 45}, {"waritukekbn", 3}},
                {{"keikoteicd", "P7"}, {"waritukekbn", 7}},
            }));
        Scripted.ScriptMaster(QStringLiteral("siiremst"), {{"sicd", "s"}, {"sinm_s", "s"}},
                              plat::Json::array({{{"sicd", "S1"}, {"sinm_s", "Plating Co"}}}));
        // The masters are created only after both tables are scripted, so the created masters are
        // served those rows.
        Scripted.CreateMasters();
        Plan = std::make_unique<TKeikaku>();
        Part = Plan->BuhinAdd();
        Part->NewNo();
        // Cleared after BuhinAdd and NewNo, so any later Changed() that reads true was set by the
        // insertion under test.
        Plan->SetChanged(false);
    }
    // The table test also resets Plan and calls SetUp itself for each case, so each case gets its
    // own plan.
    void TearDown() override { Plan.reset(); }

    // Step names in list order; comparing them with a list shows where the rows went in.
    QStringList Names() const
    {
        QStringList names;
        for (const auto& k : Part->KouteiList)
            names << k->KouteiName;
        return names;
    }
    // Adds Count steps named E1, E2 and so on, in that order. Their ids start at 901, so they
    // cannot match the scripted blocks at 501 or 1001 and above.
    void AddExisting(int Count)
    {
        for (int i = 1; i <= Count; ++i) {
            TKoutei* k = Part->KouteiInsL();
            k->NewKMSEQNO(900 + i);
            k->KouteiName = QStringLiteral("E%1").arg(i);
        }
    }

    TPlanTestEnv Env;
    TPlanScriptedEnv Scripted;
    std::unique_ptr<TKeikaku> Plan;
    TBuhin* Part = nullptr;
};

TEST_F(KoteiPtnAddTest, RowsGoInAtThePositionWithIdsFromOneBlock)
{
    // Existing steps, the position passed, and the names expected afterwards. Per the table, 0
    // puts the rows first, 2 after the second step, -1 after the first, and 9 past the end
    // appends. With no steps, any position gives just the new rows.
    struct Case {
        int Existing, Position;
        QStringList Expected;
    };
    const std::vector<Case> cases = {
        {0, 5, {"a", "b"}},
        {0, -3, {"a", "b"}},
        {3, 0, {"a", "b", "E1", "E2", "E3"}},
        {3, -1, {"E1", "a", "b", "E2", "E3"}},
        {3, 2, {"E1", "E2", "a", "b", "E3"}},
        {3, 9, {"E1", "E2", "E3", "a", "b"}},
    };
    // Each case moves the block by 100, so an id left over from an earlier case would fail the
    // KMSeqNo checks.
    int block = 1000;
    for (const Case& c : cases) {
        // The server log, any cached id blocks and the fixture are all cleared. Otherwise a block
        // left from the previous case could serve the ids with no request, and the count of one
        // request would fail.
        Scripted.Server.Reset();
        ClearHatubanBlocksForTest();
        SetUp();
        // Exactly two ids, block+1 and block+2, one for each pattern row.
        Scripted.ScriptSequence(QStringLiteral("keikakumst"), block + 1, block + 2);
        AddExisting(c.Existing);
        int selectionEvents = 0;
        // Counts selection-change callbacks; a successful insertion must fire exactly one.
        Plan->OnSelBuSeqNoChange = [&selectionEvents](TKeikaku*) { ++selectionEvents; };
        Plan->KoteiPtnAdd(c.Position, {Row("P0", "a"), Row("P0", "b")});
        EXPECT_EQ(Names(), c.Expected) << c.Existing << "/" << c.Position;
        // After the insertion the part is selected: SelBuSeqNo is 1, where a refused insertion
        // leaves it at 0.
        EXPECT_EQ(Plan->SelBuSeqNo(), 1);
        EXPECT_EQ(selectionEvents, 1);
        EXPECT_TRUE(Plan->Changed());
        // One request for the pattern, a block as large as the pattern.
        ASSERT_EQ(Scripted.CountRequests(QStringLiteral("/api/function/sequence/")), 1);
        for (const TRecordedRequest& r : Scripted.Server.Requests()) {
            if (r.Path.startsWith(QStringLiteral("/api/function/sequence/"))) {
                // With no block size given, the size asked for is the row count, 2.
                EXPECT_EQ(r.Path, QStringLiteral("/api/function/sequence/keikakumst/2"));
            }
        }
        // GetKoutei is 1-based. For 3 existing steps and position -1, "a" is at index 1, so first
        // is 2 and ids 1001 and 1002 sit at steps 2 and 3.
        const int first = c.Expected.indexOf(QStringLiteral("a")) + 1;
        EXPECT_EQ(Part->GetKoutei(first)->KMSeqNo(), block + 1);
        EXPECT_EQ(Part->GetKoutei(first + 1)->KMSeqNo(), block + 2);
        EXPECT_TRUE(Part->GetKoutei(first)->AddFlg());
        // The chain runs through the new steps.
        EXPECT_TRUE(Part->CheckKetugou(1, Part->KouteiCount()));
        block += 100;
        // Drops the plan before the next SetUp builds a new one.
        Plan.reset();
    }
}

// The third argument sets the size of the block to request. The first pattern asks for 5 and uses
// 501 and 502. The second, inserted after b, takes 503 to 505 from the same block with no request.
TEST_F(KoteiPtnAddTest, ALargerBlockServesTheFollowingPatternsFromOneRequest)
{
    // The first pattern asks for the ids of both; the second is served from
    // the block, its ids following the first's in insertion order.
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/5"),
                           TScriptedAnswer::Json(200, R"({"from":501,"to":505})"));
    Plan->KoteiPtnAdd(0, {Row("P0", "a"), Row("P0", "b")}, 5);
    Plan->KoteiPtnAdd(2, {Row("P0", "c"), Row("P0", "d"), Row("P0", "e")}, 3);
    EXPECT_EQ(Names(), (QStringList{"a", "b", "c", "d", "e"}));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(Part->GetKoutei(i)->KMSeqNo(), 500 + i);
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/function/sequence/")), 1);

    // A block too small for what follows: the next request follows on.
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/2"),
                           TScriptedAnswer::Json(200, R"({"from":506,"to":507})"));
    // The block is used up, so two new ids are requested: f gets 506 and g, at step 7, gets 507.
    Plan->KoteiPtnAdd(5, {Row("P0", "f"), Row("P0", "g")});
    EXPECT_EQ(Part->GetKoutei(7)->KMSeqNo(), 507);
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/function/sequence/")), 2);
}

TEST_F(KoteiPtnAddTest, CodesNamesAndMinutesComeFromTheRows)
{
    // One hundred ids are plenty for the four appended single rows.
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    struct Case {
        double Quantity;
        int MaeDanCal;
        int Expected;
    };
    // Front minutes are MaedanH 10 times the quantity when MaeDanCal is 1. For 2.6 the quantity
    // counts as 2, giving 20; 2.99995 counts as 3, giving 30. MaeDanCal 0 keeps 10, and a zero
    // quantity gives 0.
    const Case cases[] = {{2.6, 1, 20}, {2.99995, 1, 30}, {2.6, 0, 10}, {0, 1, 0}};
    for (const Case& c : cases) {
        Part->Suryo = c.Quantity;
        TKPtnMstRec r = Row("P0", "Turning");
        r.KoteiSiCd = QStringLiteral(" ");
        r.MaedanH = 10;
        r.MaeDanCal = c.MaeDanCal;
        r.YujinH = 7;
        r.YujinCal = 0;
        r.MujinH = 3;
        r.MujinCal = 1;
        r.AtodanH = 1;
        r.Nisuu = 2;
        r.KoteiToriKbn = 0;
        // Position 99 is past the end, so the new step is always the last one, read via back().
        Plan->KoteiPtnAdd(99, {r});
        const TKoutei* k = Part->KouteiList.back().get();
        EXPECT_EQ(k->KouteiCode(), QStringLiteral("P0"));
        EXPECT_EQ(k->KouteiName, QStringLiteral("Turning"));
        EXPECT_EQ(k->KouteiRyaku, QStringLiteral("Tu"));
        EXPECT_EQ(k->KEIKOMAEDANH, c.Expected) << c.Quantity;
        EXPECT_EQ(k->KEIKOYUJINH, 7);
        // Mirrors how the quantity counts: 2.99995 counts as 3, 2.6 as 2 and 0 as 0. MujinCal 1
        // multiplies 3 by it, while YujinCal 0 keeps 7 unscaled.
        const int q = c.Quantity > 2.9 ? 3 : c.Quantity > 0 ? 2 : 0;
        EXPECT_EQ(k->KEIKOMUJINH, 3 * q);
        EXPECT_EQ(k->KEIKOATODANH, 1);
        // Total minutes are the sum of the four parts. For 2.6 with MaeDanCal 1 that is 20 + 7 + 6
        // + 1 = 34.
        EXPECT_EQ(k->KousuK(), c.Expected + 7 + 3 * q + 1);
        EXPECT_EQ(k->NissuK, 2);
    }
}

TEST_F(KoteiPtnAddTest, MasterValuesAndAllocationKinds)
{
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    // The setup gaps 4 and 15 are the new step's own. User code 78 allows CAM data to be copied
    // from the master.
    HVSetUp().KankakuD = 4;
    HVSetUp().KankakuT = 15;
    HVSetUp().SetUserCode(78, true);
    TKPtnMstRec outsourced = Row("P0", "plating");
    outsourced.KoteiSiCd = QStringLiteral(" S1 ");
    TKPtnMstRec unknownSupplier = Row("P0", "other");
    unknownSupplier.KoteiSiCd = QStringLiteral("S9");
    TKPtnMstRec personChange = Row("P0", "person change");
    personChange.TantoGaeKBN = 1;
    personChange.Tadaikbn = 1;
    TKPtnMstRec multiPiece = Row("P1", "multi piece");
    multiPiece.TantoGaeKBN = 1;
    multiPiece.Tadaikbn = 1;
    Plan->KoteiPtnAdd(0, {Row("P0", "plain"), Row("P1", "tadai"), Row("P3", "renzoku"), Row("P7", "seven"),
                          Row("PX", "unknown"), outsourced, unknownSupplier, personChange, multiPiece});
    // Steps in row order; n is 1-based.
    auto k = [this](int n) { return Part->GetKoutei(n); };

    // P0: both gaps 0 keep the step's own; every allowance flag set.
    EXPECT_EQ(k(1)->KankakuD, 4);
    EXPECT_EQ(k(1)->KankakuT, 15);
    EXPECT_TRUE(k(1)->ALLOWMAEDANH && k(1)->ALLOWYUJINH && k(1)->ALLOWMUJINH && k(1)->ALLOWATODANH);
    EXPECT_EQ(k(1)->WaritukeKbn(), wkTujyo);
    EXPECT_FALSE(k(1)->CAMFLG);
    // P1: the gap, the inverted flags, the kind, the CAM data.
    EXPECT_EQ(k(2)->KankakuD, 2);
    EXPECT_EQ(k(2)->KankakuT, 30);
    // P1's allowance values 1 and 2 clear their flags, while 0 sets the flag. The P0 row gives no
    // values, and all four of its flags stay set.
    EXPECT_FALSE(k(2)->ALLOWMAEDANH);
    EXPECT_TRUE(k(2)->ALLOWYUJINH);
    EXPECT_FALSE(k(2)->ALLOWATODANH);
    // Master kind 0 gives wkTujyo, 1 gives wkTadai and 3 gives wkRenzoku; the value read is kept
    // in ReadWaritukeKbn too.
    EXPECT_EQ(k(2)->WaritukeKbn(), wkTadai);
    EXPECT_EQ(k(2)->ReadWaritukeKbn, wkTadai);
    EXPECT_TRUE(k(2)->CAMFLG);
    EXPECT_FALSE(k(2)->INFOFLG);
    EXPECT_TRUE(k(2)->CAMMAKEFLG);
    EXPECT_EQ(k(2)->CAMLT, 5);
    EXPECT_EQ(k(2)->DEPLOYBUCD, QStringLiteral("DB"));
    EXPECT_EQ(k(2)->DEPLOYKOTEIPTNCD, QStringLiteral("DP"));
    // P3: one gap value sets both.
    EXPECT_EQ(k(3)->KankakuD, 0);
    EXPECT_EQ(k(3)->KankakuT, 45);
    EXPECT_EQ(k(3)->WaritukeKbn(), wkRenzoku);
    // P7: a kind outside 0-4 keeps the new step's.
    EXPECT_EQ(k(4)->WaritukeKbn(), wkTujyo);
    // No master row.
    EXPECT_EQ(k(5)->WaritukeKbn(), wkTujyo);
    EXPECT_EQ(k(5)->KankakuD, 4);
    EXPECT_TRUE(k(5)->ALLOWMAEDANH);
    // Outsourced steps end as supplier steps; the name when the supplier is known.
    EXPECT_EQ(k(6)->SiCode(), QStringLiteral("S1"));
    EXPECT_EQ(k(6)->WaritukeKbn(), wkSiireGaicyu);
    EXPECT_EQ(k(6)->SiName, QStringLiteral("Plating Co"));
    EXPECT_EQ(k(7)->WaritukeKbn(), wkSiireGaicyu);
    EXPECT_TRUE(k(7)->SiName.isEmpty());
    // The person change is written after the kind, the multi-piece mark after it.
    EXPECT_EQ(k(8)->TANTOGAEKBN(), 1);
    EXPECT_EQ(k(8)->TADAISETKBN, 0);
    EXPECT_EQ(k(9)->TANTOGAEKBN(), 0);
    EXPECT_EQ(k(9)->TADAISETKBN, 1);

    // Without UserCode78 the CAM data stay untouched.
    HVSetUp().SetUserCode(78, false);
    // P1 again, now with user code 78 off: its CAM flag and deploy code are not copied.
    Plan->KoteiPtnAdd(99, {Row("P1", "again")});
    EXPECT_FALSE(Part->KouteiList.back()->CAMFLG);
    EXPECT_TRUE(Part->KouteiList.back()->DEPLOYBUCD.isEmpty());
}

TEST_F(KoteiPtnAddTest, AnEmptyPatternOnlyMarksTheOrderChanged)
{
    // No rows means no step and no id request, yet the plan still reads as changed.
    Plan->KoteiPtnAdd(0, {});
    EXPECT_EQ(Part->KouteiCount(), 0);
    EXPECT_TRUE(Plan->Changed());
    EXPECT_EQ(Scripted.Server.RequestCount(), 0);
}

TEST_F(KoteiPtnAddTest, ARefusedNumberLeavesThePartUnchanged)
{
    AddExisting(2);
    Plan->SetChanged(false);
    // The part's own flag is cleared too, alongside the plan's.
    Part->Changed = false;
    // The first row gets a number, the second is refused: nothing goes in.
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/3"),
                           TScriptedAnswer::Json(200, R"({"from":41,"to":41})"));
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/3"),
                           TScriptedAnswer::Json(403, R"({"message":"no"})"));
    // The shipped texts, so that the message is the real one.
    QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
    // Drops the loaded texts so the copied file is read. The second call after the exception drops
    // them again, so later tests do not keep them.
    FreeHVResource();
    try {
        Plan->KoteiPtnAdd(1, {Row("P0", "a"), Row("P0", "b"), Row("P0", "c")});
        ADD_FAILURE() << "no exception";
    } catch (const EPatternInsertError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No step ids could be obtained"))) << e.Message().toStdString();
    }
    FreeHVResource();
    // The refusal leaves no trace: the names, last number, part selection and changed flag are all
    // as before.
    EXPECT_EQ(Names(), (QStringList{"E1", "E2"}));
    EXPECT_EQ(Part->LastNoK(), 2);
    EXPECT_EQ(Plan->SelBuSeqNo(), 0);
    EXPECT_FALSE(Plan->Changed());
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/function/sequence/")), 2);
}

TEST_F(KoteiPtnAddTest, MinutesBeyondThirtyTwoBitsRefuseTheInsertion)
{
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
    // 100000 minutes times quantity 100000 gives 10^10, which is beyond 32 bits. The whole pattern
    // is refused before any id is drawn, so the "fine" row does not go in either.
    Part->Suryo = 100000;
    TKPtnMstRec r = Row("P0", "huge");
    r.MaedanH = 100000;
    r.MaeDanCal = 1;
    EXPECT_THROW(Plan->KoteiPtnAdd(0, {Row("P0", "fine"), r}), EPatternInsertError);
    EXPECT_EQ(Part->KouteiCount(), 0);
    EXPECT_EQ(Scripted.Server.RequestCount(), 0) << "no number is drawn for a pattern that cannot go in";
    r.MaedanH = 20000; // 2,000,000,000 fits
    // 20000 times 100000 is 2,000,000,000, below 2,147,483,647, so it fits in both the front
    // minutes and the total.
    Plan->KoteiPtnAdd(0, {r});
    EXPECT_EQ(Part->GetKoutei(1)->KEIKOMAEDANH, 2000000000);
    EXPECT_EQ(Part->GetKoutei(1)->KousuK(), 2000000000);
}

// ---- Group marks ---------------------------------------------------------------------------------

class PatternGroupTest : public KoteiPtnAddTest
{
protected:
    void SetUp() override
    {
        KoteiPtnAddTest::SetUp();
        // Group marks are tested with user code 71 on. Ids come from 1 to 100, and group numbers
        // are scripted as 50 for the first request and 51 for the second.
        HVSetUp().SetUserCode(71, true);
        Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1, 100);
        Scripted.ScriptSequence(QStringLiteral("grseqno"), 50, 50);
        Scripted.ScriptSequence(QStringLiteral("grseqno"), 51, 51);
    }
    // Reads one int member of every step, in list order, through a pointer to member.
    std::vector<int> Field(int TKoutei::*Member) const
    {
        std::vector<int> values;
        for (const auto& k : Part->KouteiList)
            values.push_back((*k).*Member);
        return values;
    }
};

TEST_F(PatternGroupTest, MarkedRowsFormGroupsOnTheSelectedPart)
{
    Part->Selected = true;
    // Every row here got JUNFUDOGRSEQNO 50 and GRSEQNO 51, so the JunKo group number is drawn
    // first. With closing mark 2 on e, rows a to d get RenzokuKakou 3 and e stays 0.
    Plan->KoteiPtnAdd(0, {Row("P0", "a", 1, 1), Row("P0", "b", 0, 0), Row("P0", "c", 0, 1), Row("P0", "d", 0, 1),
                          Row("P0", "e", 2, 0)});
    EXPECT_EQ(Field(&TKoutei::JUNFUDOGRSEQNO), (std::vector<int>{50, 50, 50, 50, 50}));
    // The chain runs over the first four rows: the unmarked row keeps its start.
    EXPECT_EQ(Field(&TKoutei::GRSEQNO), (std::vector<int>{51, 51, 51, 51, 0}));
    EXPECT_EQ(Field(&TKoutei::RenzokuKakou), (std::vector<int>{3, 3, 3, 3, 0}));
    // The selection is what it was.
    EXPECT_EQ(Plan->SelKoStSeqNo(), 0);
    EXPECT_EQ(Plan->SelKoEdSeqNo(), 0);
    EXPECT_EQ(Part->SelectedKouteiCount(), 0);
}

TEST_F(PatternGroupTest, TheClosingRowDecidesTheKindAndUnpairedMarksMakeNothing)
{
    Part->Selected = true;
    // The step index selected before insertion stays 2, and step 2, now row b, is selected, even
    // though six rows went in at the front.
    Plan->SetSelKoSeqNo(2);
    Plan->KoteiPtnAdd(0, {Row("P0", "a", 2), Row("P0", "b", 1), Row("P0", "c", 5), Row("P0", "d", 0),
                          Row("P0", "e", 4), Row("P0", "f", 3)});
    // 2 before any opening row: nothing; 1 then 5 moves the start; 5..4 is a batch.
    EXPECT_EQ(Field(&TKoutei::GRSEQNO), (std::vector<int>{0, 0, 50, 50, 50, 0}));
    EXPECT_EQ(Field(&TKoutei::RenzokuKakou), (std::vector<int>{0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(Field(&TKoutei::JUNFUDOGRSEQNO), (std::vector<int>(6, 0)));
    EXPECT_EQ(Plan->SelKoSeqNo(), 2);
    EXPECT_TRUE(Part->GetKoutei(2)->Selected);
    EXPECT_EQ(Part->SelectedKouteiCount(), 1);
}

TEST_F(PatternGroupTest, WithoutASelectedPartNoGroupIsMade)
{
    // The part is not selected, so no group number is requested. The step index stays 1, though no
    // step counts as selected.
    Plan->SetSelKoSeqNo(1);
    Plan->KoteiPtnAdd(0, {Row("P0", "a", 1, 1), Row("P0", "b", 0, 1), Row("P0", "c", 2, 0)});
    EXPECT_EQ(Field(&TKoutei::JUNFUDOGRSEQNO), (std::vector<int>(3, 0)));
    EXPECT_EQ(Field(&TKoutei::GRSEQNO), (std::vector<int>(3, 0)));
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/function/sequence/grseqno")), 0);
    EXPECT_EQ(Plan->SelKoSeqNo(), 1);
    EXPECT_EQ(Part->SelectedKouteiCount(), 0);
}

TEST_F(PatternGroupTest, ARefusedGroupNumberRaisesAfterRestoringTheSelection)
{
    // An exact script wins over the fixture's prefix script.
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/grseqno/1"),
                           TScriptedAnswer::Json(403, R"({"message":"no"})"));
    Part->Selected = true;
    Plan->SetSelKoStSeqNo(1);
    Plan->SetSelKoEdSeqNo(1);
    EXPECT_THROW(Plan->KoteiPtnAdd(0, {Row("P0", "a", 1), Row("P0", "b", 2)}), EPatternInsertError);
    // The two steps stay in; only the group numbers are missing. The selected range 1 to 1 is
    // restored before the exception reaches the test.
    EXPECT_EQ(Field(&TKoutei::JUNFUDOGRSEQNO), (std::vector<int>{0, 0}));
    EXPECT_EQ(Plan->SelKoStSeqNo(), 1);
    EXPECT_EQ(Plan->SelKoEdSeqNo(), 1);
    EXPECT_TRUE(Part->GetKoutei(1)->Selected);
    EXPECT_FALSE(Part->GetKoutei(2)->Selected);
}

} // namespace
