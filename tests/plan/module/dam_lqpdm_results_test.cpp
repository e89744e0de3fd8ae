// The results read: a step's progress, allocation, actuals and purchase
// orders taken into the plan and rolled up into its part.

#include <gtest/gtest.h>

#include <functional>

#include "common/gaicyu_kouho.h"
#include "plan/lqp_test_env.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/datetime.h"
#include "platform/date_format.h"
#include "platform/json.h"

namespace {

using plat::Json;

plat::TDateTime Day(int D, int Hour = 8) { return plat::EncodeDateTime(2026, 3, D, Hour, 0, 0); }

// Gives the text form of Day(D, Hour) that the results rows carry, so a row member such as jymds =
// DayText(3) should read back as Day(3) on the step.
std::string DayText(int D, int Hour = 8)
{
    return plat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Day(D, Hour)).toStdString();
}

// Each member has its own value so a check shows where it went: jmaedanh 11 becomes MaedanJ,
// jatodanh 14 AtodanJ, jmissh 7 MissJ, and wariymds, warimaedanymde and wariymde become KeikakuSt,
// KeikakuMd and KeikakuEd. warikokbn 1 marks the allocation as fixed.
Json Jw(int State)
{
    return Json{{"jkbn", State},          {"ko_kanryoflg", 0},     {"jdankbn", 3},         {"jmaedanh", 11},
                {"jyujinh", 12},          {"jmujinh", 13},         {"jatodanh", 14},       {"warikokbn", 1},
                {"wariymds", DayText(2)}, {"wariymde", DayText(4)}, {"warimaedanymde", DayText(2, 10)},
                {"jnisuu", 2},            {"jmissh", 7},           {"jymds", DayText(3)},  {"jymde", DayText(5)},
                {"gtehaikbn", 2},         {"dkseqno", 501},        {"dkdispno", 5}};
}

Json Jiseki()
{
    // The part-level checks are built from these numbers: set-up time is jmaedanh + jatodanh = 15,
    // and work is 10 + 100 + 50 + 5 = 165. With UserCode67 on, each overrun is subtracted, so
    // jyujinh 100 less jcyoukayujinh 30 gives 70.
    return Json{{"jmaedanh", 10},       {"jyujinh", 100},       {"jmujinh", 50},       {"jatodanh", 5},
                {"jcyoukamaedanh", 1},  {"jcyoukayujinh", 30},  {"jcyoukamujinh", 0},  {"jcyoukaatodanh", 0},
                {"kakosuryo", 4},       {"kinsum", 1500.5},     {"ymds", DayText(6)},  {"ymde", DayText(7)}};
}

// Two orders built from this differ only in their number, so a test can tell which one was kept on
// the step.
Json Hacyu(const char* No)
{
    return Json{{"hacyuno", No},        {"nyukakbn", 1},          {"kensyukbn", 2},        {"hacyuymd", DayText(1)},
                {"knoukiymd", DayText(9)}, {"sicd", "S001"},      {"sinm", "Supplier"},    {"hacyusuryo", 3},
                {"hacyutanka", 12.5},   {"hacyukin", 37.5},       {"makercd", "MK"},       {"makernm", "Maker"},
                {"buzainm1", "B1"},     {"buzainm2", "B2"},       {"zuban", "Z1"},         {"zuban2", "Z2"}};
}

Json Root(Json JwRows, Json JisekiRows, Json HacyuRows)
{
    return Json{{"keikakujw", std::move(JwRows)}, {"jiseki", std::move(JisekiRows)}, {"hacyu", std::move(HacyuRows)}};
}

class ResultsReadTest : public ::testing::Test
{
protected:
    // The module's order: part 1 with steps 101, 102, 103, part 2 with 201.
    void SetUp() override
    {
        // Cases call SetUp again to start afresh, so the old module is destroyed before the next
        // one is made.
        Module.reset();
        Module = std::make_unique<TdamLQPDM>(Central.Central());
        Module->DataModuleCreate({}, 219);
        TKeikaku* plan = Module->Keikaku();
        // Steps get the id b * 100 + k, so Step(1, 2) carries 102, the id the outside-order test
        // reuses on a foreign step.
        for (int b = 1; b <= 2; ++b) {
            TBuhin* part = plan->BuhinAdd();
            part->NewNo();
            for (int k = 1; k <= (b == 1 ? 3 : 1); ++k)
                part->KouteiInsL()->NewKMSEQNO(b * 100 + k);
        }
    }
    void TearDown() override { Module.reset(); }

    TKoutei* Step(int B, int K) { return Module->Keikaku()->GetKoutei(B, K); }
    TBuhin* Part(int B) { return Module->Keikaku()->GetBuhin(B); }

    TLqpTestEnv Env;
    TCentralObjects Central;
    std::unique_ptr<TdamLQPDM> Module;
};

TEST_F(ResultsReadTest, ProgressRowsByState)
{
    struct Case
    {
        const char* Name;
        std::function<Json()> Row;
        std::function<void(TKoutei*)> Before;
        std::function<void(const TKoutei*)> Check;
    };
    // For cases that preset nothing; every field then starts at its fresh value.
    const auto none = [](TKoutei*) {};
    const Case cases[] = {
        {"allocated and fixed: start, set-up end and end",
         [] { return Jw(1); }, none,
         [](const TKoutei* k) {
             EXPECT_EQ(k->JoutaiKubun, 1);
             EXPECT_EQ(k->ReadJoutaiKubun, 1);
             EXPECT_EQ(k->WaritukeKotei, 1);
             EXPECT_EQ(k->ReadWaritukeKotei, 1);
             EXPECT_EQ(k->KeikakuSt, Day(2));
             EXPECT_EQ(k->KeikakuMd, Day(2, 10));
             EXPECT_EQ(k->KeikakuEd, Day(4));
             EXPECT_EQ(k->JoutaiCyakuKbn, 3);
             EXPECT_EQ(k->NissuJ, 2);
             EXPECT_EQ(k->MissJ, 7);
             EXPECT_EQ(k->MaedanJ, 11);
             EXPECT_EQ(k->AtodanJ, 14);
             EXPECT_EQ(k->JissekiSt, 0);  // not started
             EXPECT_EQ(k->Kanryoflg, 0);
         }},
        {"allocated, not fixed: the set-up end stays",
         [] {
             Json r = Jw(1);
             // With the allocation not fixed, the planned start is still taken but the set-up end
             // is not.
             r["warikokbn"] = 0;
             return r;
         },
         [](TKoutei* k) { k->KeikakuMd = Day(20); },
         [](const TKoutei* k) {
             EXPECT_EQ(k->KeikakuSt, Day(2));
             EXPECT_EQ(k->KeikakuMd, Day(20));
         }},
        {"state 0: the sub-state and minutes, no allocation",
         [] { return Jw(0); },
         [](TKoutei* k) {
             // These presets differ from what the row holds, so the checks show that state 0
             // writes no allocation fields.
             k->KeikakuSt = Day(20);
             k->NissuJ = 9;
         },
         [](const TKoutei* k) {
             EXPECT_EQ(k->JoutaiCyakuKbn, 3);
             EXPECT_EQ(k->YuujinJ, 12);
             EXPECT_EQ(k->KeikakuSt, Day(20));
             EXPECT_EQ(k->NissuJ, 9);
             EXPECT_EQ(k->WaritukeKotei, 0);
         }},
        {"state 5: minutes only",
         [] { return Jw(5); },
         [](TKoutei* k) {
             // The preset sub-state 1 stays although the row holds 3, and MissJ stays 0 although
             // the row holds 7: state 5 takes only the minutes.
             k->KeikakuSt = Day(20);
             k->JoutaiCyakuKbn = 1;
         },
         [](const TKoutei* k) {
             EXPECT_EQ(k->JoutaiKubun, 5);
             EXPECT_EQ(k->JoutaiCyakuKbn, 1);
             EXPECT_EQ(k->KeikakuSt, Day(20));
             EXPECT_EQ(k->MujinJ, 13);
             EXPECT_EQ(k->MissJ, 0);
         }},
        {"a fraction of a state is cut",
         [] {
             Json r = Jw(0);
             // 1.9 reads as state 1, so the value is truncated, not rounded to 2.
             r["jkbn"] = 1.9;
             return r;
         },
         none, [](const TKoutei* k) { EXPECT_EQ(k->JoutaiKubun, 1); }},
        {"a completion flag not 0 stays when the step is open",
         [] {
             Json r = Jw(2);
             r["ko_kanryoflg"] = 1;
             return r;
         },
         [](TKoutei* k) { k->Kanryoflg = 1; }, [](const TKoutei* k) { EXPECT_EQ(k->Kanryoflg, 1); }},
        {"started: overruns and purchase fields cleared, no end",
         [] { return Jw(3); },
         [](TKoutei* k) {
             // Each preset is non-zero, so the checks show that state 3 clears overruns, the
             // actual end and the purchase fields.
             k->JCYOUKAYUJINH = 9;
             k->JissekiEd = Day(20);
             k->Hacyu.Edit().HHACYUNO = QStringLiteral("PO");
             k->Hacyu.Edit().HHACYUKIN = 5;
             k->Hacyu.Edit().HZUBAN2 = QStringLiteral("Z");
         },
         [](const TKoutei* k) {
             EXPECT_EQ(k->JissekiSt, Day(3));
             EXPECT_EQ(k->JissekiEd, 0);
             EXPECT_EQ(k->JCYOUKAYUJINH, 0);
             EXPECT_TRUE(k->Hacyu->HHACYUNO.isEmpty());
             EXPECT_EQ(k->Hacyu->HHACYUKIN, 0);
             EXPECT_TRUE(k->Hacyu->HZUBAN2.isEmpty());
         }},
        {"complete: actual dates, major-schedule row",
         [] { return Jw(4); }, none,
         [](const TKoutei* k) {
             EXPECT_EQ(k->Kanryoflg, 1);
             EXPECT_EQ(k->JissekiSt, Day(3));
             EXPECT_EQ(k->JissekiEd, Day(5));
             EXPECT_EQ(k->DKSEQNO, 501);
             EXPECT_EQ(k->DKDISPNO, 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // SetUp rebuilds the module here so no case sees an earlier case's writes; TearDown runs
        // only once, at the end.
        SetUp();
        TKoutei* k = Step(1, 2);
        c.Before(k);
        // Only the progress array has a row, so nothing here comes from actuals or purchase
        // orders.
        Module->ReadJisseki(k, Root(Json::array({c.Row()}), Json::array(), Json::array()));
        c.Check(k);
    }
}

TEST_F(ResultsReadTest, PartSpanFromProgressRows)
{
    // Part 1 holds day 10 to day 12 before each case.
    struct Case
    {
        const char* Name;
        int Step;
        int State;
        Json Start;
        plat::TDateTime PartSt, PartEd;
    };
    const Case cases[] = {
        {"complete, later step: earlier start and later end", 2, 4, DayText(3), Day(3), Day(12)},
        {"complete, first step: its dates whatever they are", 1, 4, DayText(11), Day(11), Day(5)},
        {"complete, null start: the part's start stays", 2, 4, nullptr, Day(10), Day(12)},
        {"complete, first step, null start: the part's start stays", 1, 4, nullptr, Day(10), Day(5)},
        {"started, later step: the end stays", 2, 2, DayText(3), Day(3), Day(12)},
        {"started, first step: no end", 1, 3, DayText(11), Day(11), 0},
        {"started, null start: the part's start stays", 3, 2, nullptr, Day(10), Day(12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        // The part starts at day 10 to day 12, so each case shows which end moves. A later step's
        // start of day 3 pulls the start back, and the end moves only when a value replaces it.
        Part(1)->JissekiSt = Day(10);
        Part(1)->JissekiEd = Day(12);
        Json row = Jw(c.State);
        // Start may be JSON null, which the cases expect to leave the part's start alone.
        row["jymds"] = c.Start;
        Module->ReadJisseki(Step(1, c.Step), Root(Json::array({row}), Json::array(), Json::array()));
        EXPECT_EQ(Part(1)->JissekiSt, c.PartSt);
        EXPECT_EQ(Part(1)->JissekiEd, c.PartEd);
    }
}

TEST_F(ResultsReadTest, ActualsAddToThePartAndKeepAStartedStepOpen)
{
    TKoutei* k = Step(1, 2);
    // State 2 counts as started, so the actuals' end date is not taken.
    k->JoutaiKubun = 2;
    TBuhin* part = Part(1);
    part->DandoriJ = 1000;
    const Json root = Root(Json::array(), Json::array({Jiseki()}), Json::array());
    Module->ReadJisseki(k, root);
    EXPECT_EQ(k->MaedanJ, 10);
    EXPECT_EQ(k->YuujinJ, 100);
    EXPECT_EQ(k->JCYOUKAYUJINH, 30);
    EXPECT_EQ(k->KakoSuryoJ, 4);
    EXPECT_EQ(k->JissekiSt, Day(6));
    EXPECT_EQ(k->JissekiEd, 0);  // started: ymde not taken
    EXPECT_EQ(k->KinSum, 0);     // UserCode29 off
    // Starts at 1000 and grows by jmaedanh 10 + jatodanh 5 = 15.
    EXPECT_EQ(part->DandoriJ, 1015);
    EXPECT_EQ(part->KousuJ, 165);
    EXPECT_EQ(part->JissekiSt, Day(6));
    // A second read of the same object adds again.
    Module->ReadJisseki(k, root);
    // There is no guard against the same row: 1015 + 15 = 1030 and 165 + 165 = 330, and the part's
    // minutes double too (MujinJ 2 × 50, YuujinJ 2 × 100).
    EXPECT_EQ(part->DandoriJ, 1030);
    EXPECT_EQ(part->KousuJ, 330);
    EXPECT_EQ(part->MujinJ, 100);
    EXPECT_EQ(part->YuujinJ, 200);
}

TEST_F(ResultsReadTest, SwitchesOnTheActuals)
{
    // UserCode67 stores the actual minus its overrun; UserCode29 is the
    // login's copy, not the settings object.
    TKoutei* k = Step(1, 1);
    // Turning the code on in the settings object alone leaves KinSum at 0, because only the
    // login's copy is read.
    HVSetUp().SetUserCode(29, true);
    Module->ReadJisseki(k, Root(Json::array(), Json::array({Jiseki()}), Json::array()));
    EXPECT_EQ(k->KinSum, 0);
    EXPECT_EQ(k->YuujinJ, 100);
    // Step 1 is in state 0, not started, so the end date is taken here.
    EXPECT_EQ(k->JissekiEd, Day(7));

    TLqpTestEnv::LoginCodes()[29] = true;
    HVSetUp().SetUserCode(67, true);
    Module->ReadJisseki(k, Root(Json::array(), Json::array({Jiseki()}), Json::array()));
    // On the step, the second read replaces the values rather than adding to them: YuujinJ is 100
    // − 30 = 70, not 170, and MaedanJ is 10 − 1 = 9. MujinJ keeps 50 because its overrun is 0.
    EXPECT_EQ(k->KinSum, 1500.5);
    EXPECT_EQ(k->YuujinJ, 70);
    EXPECT_EQ(k->MaedanJ, 9);
    EXPECT_EQ(k->MujinJ, 50);
}

TEST_F(ResultsReadTest, ActualsWithANullStartKeepThePartsStart)
{
    Part(1)->JissekiSt = Day(10);
    Json row = Jiseki();
    row["ymds"] = nullptr;
    row["ymde"] = "";
    // A null start leaves both the step's start and the part's start alone, and the empty end text
    // gives no end.
    Module->ReadJisseki(Step(1, 2), Root(Json::array(), Json::array({row}), Json::array()));
    EXPECT_EQ(Step(1, 2)->JissekiSt, 0);
    EXPECT_EQ(Part(1)->JissekiSt, Day(10));
    EXPECT_EQ(Part(1)->JissekiEd, 0);
}

TEST_F(ResultsReadTest, PurchaseOrders)
{
    TKoutei* k = Step(2, 1);
    // Both orders go to the same step, and the last one, H2, is what remains.
    Module->ReadJisseki(k, Root(Json::array(), Json::array(), Json::array({Hacyu("H1"), Hacyu("H2")})));
    EXPECT_EQ(k->Hacyu->HHACYUNO, QStringLiteral("H2"));
    EXPECT_EQ(k->Hacyu->HSINM_S, QStringLiteral("Supplier"));
    EXPECT_EQ(k->Hacyu->HMAKERNM_S, QStringLiteral("Maker"));
    EXPECT_EQ(k->Hacyu->HHACYUTANKA, 12.5);
    EXPECT_EQ(k->Hacyu->HKNOUKIYMD, Day(9));
    EXPECT_EQ(k->Hacyu->HKENSYUKBN, 2);

    // None: only the number and the two states go.
    Module->ReadJisseki(k, Root(Json::array(), Json::array(), Json::array()));
    EXPECT_TRUE(k->Hacyu->HHACYUNO.isEmpty());
    EXPECT_EQ(k->Hacyu->HNYUKAKBN, 0);
    EXPECT_EQ(k->Hacyu->HKENSYUKBN, 0);
    EXPECT_EQ(k->Hacyu->HSICD, QStringLiteral("S001"));
    EXPECT_EQ(k->Hacyu->HHACYUKIN, 37.5);
    EXPECT_EQ(k->Hacyu->HZUBAN2, QStringLiteral("Z2"));
}

TEST_F(ResultsReadTest, CompletionOfThePartAndTheCandidates)
{
    // The step is linked both ways to a step-level candidate record and to a group-level one, so
    // both should take the row's gtehaikbn of 2.
    TGaicyuKouhoManager* manager = Module->Keikaku()->GaicyuKouhoManager();
    THVGaicyuKouhoData* step = manager->AddGaicyuKouhoData();
    THVGaicyuKouhoData* group = manager->AddGaicyuKouhoData();
    TKoutei* k = Step(2, 1);
    k->GaicyuKouhoData = step;
    step->AddTarget(k);
    k->GaicyuKouhoDataGR = group;
    group->AddTarget(k);

    // Part 2 has this as its only step, so completing it completes the part.
    Module->ReadJisseki(k, Root(Json::array({Jw(4)}), Json::array(), Json::array()));
    EXPECT_EQ(Part(2)->KANRYOFLG, 1);
    EXPECT_EQ(step->GTEHAIKBN(), 2);
    EXPECT_EQ(group->GTEHAIKBN(), 2);

    // One of three steps complete: not complete.
    Part(1)->KANRYOFLG = 1;
    // Part 1 has three steps and only one is complete, so the preset flag of 1 drops to 0.
    Module->ReadJisseki(Step(1, 1), Root(Json::array({Jw(4)}), Json::array(), Json::array()));
    EXPECT_EQ(Part(1)->KANRYOFLG, 0);
    // Nothing applied: the flag is left alone.
    Part(1)->KANRYOFLG = 7;
    Module->ReadJisseki(Step(1, 1), Root(Json::array(), Json::array(), Json::array()));
    EXPECT_EQ(Part(1)->KANRYOFLG, 7);
}

TEST_F(ResultsReadTest, AStepOutsideTheOrderGetsNothing)
{
    struct Case
    {
        const char* Name;
        std::function<TKoutei*(TKeikaku&)> Step;
    };
    // The steps come from a separate plan, so the module's own order never holds them.
    TKeikaku other;
    const Case cases[] = {
        {"a step of another order",
         [](TKeikaku& o) {
             TBuhin* p = o.BuhinAdd();
             p->NewNo();
             TKoutei* k = p->KouteiInsL();
             k->NewKMSEQNO(102);  // the id of a step of the module's order
             return k;
         }},
        {"a step without an id",
         [](TKeikaku& o) {
             TBuhin* p = o.BuhinAdd();
             p->NewNo();
             return p->KouteiInsL();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKoutei* k = c.Step(other);
        // These presets show that nothing is written to the foreign step, its part or its order.
        // The check on Step(1, 2) shows the shared id 102 does not route the row to the module's
        // own step either.
        k->Parent->KANRYOFLG = 7;
        k->Hacyu.Edit().HHACYUNO = QStringLiteral("KEEP");
        Module->ReadJisseki(k, Root(Json::array({Jw(4)}), Json::array({Jiseki()}), Json::array()));
        EXPECT_EQ(k->JoutaiKubun, 0);
        EXPECT_EQ(k->MaedanJ, 0);
        EXPECT_EQ(k->Hacyu->HHACYUNO, QStringLiteral("KEEP"));
        EXPECT_EQ(k->Parent->KANRYOFLG, 7);
        EXPECT_EQ(Step(1, 2)->JoutaiKubun, 0);
    }
}

TEST_F(ResultsReadTest, AnIncompleteObjectRaisesAndWritesNothing)
{
    struct Case
    {
        const char* Name;
        std::function<void(Json&)> Damage;
        const char* Message;
    };
    const Case cases[] = {
        {"no object", [](Json& r) { r = Json::array(); }, "is not a JSON object"},
        {"no hacyu array", [](Json& r) { r.erase("hacyu"); }, "\"hacyu\""},
        {"a null jiseki array", [](Json& r) { r["jiseki"] = nullptr; }, "\"jiseki\" of the results object is not an array"},
        {"a member missing in a later array", [](Json& r) { r["jiseki"][0].erase("kinsum"); },
         "\"kinsum\" is missing in the jiseki element"},
        {"a member missing in the last purchase order", [](Json& r) { r["hacyu"][1].erase("zuban2"); }, "\"zuban2\""},
        {"text for a state", [](Json& r) { r["keikakujw"][0]["jkbn"] = "4"; }, "\"jkbn\" of the keikakujw element"},
        {"a date that is none", [](Json& r) { r["keikakujw"][0]["jymds"] = "soon"; }, "\"jymds\""},
        {"an element that is no object", [](Json& r) { r["hacyu"][0] = 5; }, "hacyu element is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Part(1)->JissekiSt = Day(10);
        // The object is complete, so each case's damage is its only fault. The checks afterwards
        // hold even when the fault sits in a later array or the last order, so nothing is written
        // before the whole object has been checked.
        Json root = Root(Json::array({Jw(4)}), Json::array({Jiseki()}), Json::array({Hacyu("H1"), Hacyu("H2")}));
        c.Damage(root);
        TKoutei* k = Step(1, 1);
        try {
            Module->ReadJisseki(k, root);
            // Reached only when the read returns normally, which no case here should do.
            ADD_FAILURE() << "no exception";
        } catch (const EJsonError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Message))) << e.Message().toStdString();
        }
        EXPECT_EQ(k->JoutaiKubun, 0);
        EXPECT_EQ(k->MaedanJ, 0);
        EXPECT_TRUE(k->Hacyu->HHACYUNO.isEmpty());
        EXPECT_EQ(Part(1)->JissekiSt, Day(10));
        EXPECT_EQ(Part(1)->DandoriJ, 0);
        EXPECT_EQ(Part(1)->KANRYOFLG, 0);
    }
}

TEST_F(ResultsReadTest, LeavesTheCheckQueryClosedAndEmptyOnTheReadConnection)
{
    THVNoConnection other;
    // The check query starts on another connection with text in it, so the test can see the read
    // close it, empty it and point it back at ReadDataBase.
    Module->qCheck.Connection = &other;
    Module->qCheck.SQL().SetText(QStringLiteral("SELECT 1 FROM DUAL"));
    Module->ReadJisseki(Step(1, 1), Root(Json::array({Jw(1)}), Json::array(), Json::array()));
    EXPECT_FALSE(Module->qCheck.Active());
    EXPECT_EQ(Module->qCheck.SQL().Count(), 0);
    EXPECT_EQ(Module->qCheck.Connection, Module->ReadDataBase);
    EXPECT_NE(Module->ReadDataBase, nullptr);

    Module->qCheck.Connection = &other;
    // An object without the three arrays throws, and the connection is still restored on that
    // path.
    EXPECT_THROW(Module->ReadJisseki(Step(1, 1), Json::object()), EJsonError);
    EXPECT_EQ(Module->qCheck.Connection, Module->ReadDataBase);
}

} // namespace
