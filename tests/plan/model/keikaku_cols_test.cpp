// Jig sub-records, the completion roll-up, the block deadline, the chart
// columns and the major-schedule row list.

#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/model/seizo_dmst_manager.h"
#include "plan/plan_test_env.h"
#include "platform/datetime.h"

namespace {

class KeikakuColsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env = std::make_unique<TPlanTestEnv>();
        Plan = std::make_unique<TKeikaku>();
    }
    void TearDown() override
    {
        Plan.reset();
        Env.reset();
    }

    // A sub-record on step (1, 1) of a one-part plan of quantity Q.
    TKeikakuSub& Sub(double Q = 10)
    {
        if (Plan->BuhinCount() == 0)
            BuildChainedPlan(*Plan, 1, 1);
        Plan->GetBuhin(1)->Suryo = Q;
        TKoutei* k = Plan->GetKoutei(1, 1);
        k->KeikakuSub = std::make_unique<TKeikakuSub>(k, nullptr, dsNew);
        return *k->KeikakuSub;
    }

    static void Row(TKeikakuSub& S, int Index, int Maedan, int Yujin, int Mujin, int Atodan)
    {
        TJiguParam& r = S.JiguList[static_cast<size_t>(Index - 1)];
        r.MaedanH = Maedan;
        r.YujinH = Yujin;
        r.MujinH = Mujin;
        r.AtodanH = Atodan;
    }

    std::unique_ptr<TPlanTestEnv> Env;
    std::unique_ptr<TKeikaku> Plan;
};

// ---- Jig sub-records ------------------------------------------------------------------------------

TEST_F(KeikakuColsTest, LeadingRowsEndAtTheFirstEmptyRow)
{
    TKeikakuSub& s = Sub();
    Row(s, 1, 10, 20, 30, 40);
    Row(s, 3, 1, 1, 1, 1);
    EXPECT_EQ(s.KoteiCount(), 1);
    EXPECT_EQ(s.TotalKeiH(), 100);
    EXPECT_EQ(s.TotalMujinH(), 30);
    Row(s, 2, 0, 5, 0, 0);
    EXPECT_EQ(s.KoteiCount(), 3);
    EXPECT_EQ(s.TotalKeiH(), 109);
    // Readers outside 1-10 answer 0; writers ignore such an index.
    EXPECT_EQ(s.GetKeiH(0), 0);
    EXPECT_EQ(s.GetMaedanH(11), 0);
    s.SetJMaedanH(11, 5);
    s.SetJMaedanH(0, 5);
    s.SetJAtodanH(10, 7);
    EXPECT_EQ(s.GetJAtodanH(10), 7);
    EXPECT_EQ(s.GetJH(10), 7);
    EXPECT_EQ(s.KMSEQNO(), 101);
}

TEST_F(KeikakuColsTest, TotalForRollingProduction)
{
    TKeikakuSub& s = Sub(10);
    TKoutei* k = Plan->GetKoutei(1, 1);
    k->SETSUU = 2;
    k->TADAIMAX = 1;
    Row(s, 1, 0, 600, 0, 0);
    s.SetKOROGASISUU(3);
    EXPECT_EQ(s.TotalHForKorogasi(tktAll, 10, true), 840);
    EXPECT_EQ(s.TotalHForKorogasi(tktAll, 10, false), 840);
    k->TADAIMAX = 2;
    EXPECT_EQ(s.TotalHForKorogasi(tktAll, 10, true), 600);
    EXPECT_EQ(s.TotalHForKorogasi(tktMaedan, 10, true), 0);
    // One station: the plain total; several rows: the plain total too.
    s.SetKOROGASISUU(1);
    EXPECT_EQ(s.TotalHForKorogasi(tktAll, 10, false), 600);
    s.SetKOROGASISUU(0);
    Row(s, 2, 0, 100, 0, 0);
    Row(s, 3, 0, 100, 0, 0);
    EXPECT_EQ(s.TotalHForKorogasi(tktAll, 10, false), 800);
    // A part quantity of 0 works with 1.
    Row(s, 2, 0, 0, 0, 0);
    s.SetKOROGASISUU(2);
    k->SETSUU = 1;
    EXPECT_EQ(s.TotalHForKorogasi(tktAll, 0, false), 1200);
}

TEST_F(KeikakuColsTest, TextFormsAndPaste)
{
    EXPECT_EQ(KeikakuSubCopyText(nullptr), QString(72, u'\t'));
    TKeikakuSub& s = Sub();
    Row(s, 1, 1, 2, 3, 4);
    s.JiguList[0].JiguCD = QStringLiteral("J1");
    s.JiguList[0].JMaedanH = 9;
    s.SetKOROGASISUU(2);
    const QString text = KeikakuSubCopyText(&s);
    EXPECT_EQ(text.count(u'\t'), 72);
    EXPECT_TRUE(text.startsWith(QStringLiteral("*\t\t2\t1\t2\t3\t4\tJ1\t\t")));
    EXPECT_EQ(KeikakuSubCopyTextJ(&s).count(u'\t'), 72);
    EXPECT_TRUE(KeikakuSubCopyTextJ(&s).startsWith(QStringLiteral("*\t\t2\t9\t0\t0\t0\tJ1")));

    // Paste the planned form back: the fields after "*" and the first tab.
    QStringList fields = text.split(u'\t');
    TKeikakuSub& t = Sub();
    fields[3] = QStringLiteral("x");
    t.JiguList[0].JMaedanH = 5;
    t.PasteText(fields, 2, 72);
    EXPECT_EQ(t.KOROGASISUU(), 2);
    EXPECT_EQ(t.GetMaedanH(1), 0);  // "x" is not a number
    EXPECT_EQ(t.GetYujinH(1), 2);
    EXPECT_EQ(t.JiguList[0].JiguCD, QStringLiteral("J1"));
    EXPECT_EQ(t.GetJMaedanH(1), 5);
    // Too few elements: nothing changes.
    TKeikakuSub& u = Sub();
    u.PasteText(fields.mid(0, 60), 2, 50);
    u.PasteText(fields, 0, 72);
    u.PasteText(fields, 2, 100);
    EXPECT_EQ(u.KOROGASISUU(), 0);
    EXPECT_EQ(u.TotalKeiH(), 0);
}

TEST_F(KeikakuColsTest, AssignCalcClearAndTheUnsentUpdate)
{
    TKeikakuSub& s = Sub();
    Row(s, 1, 1, 2, 3, 4);
    s.JiguList[0].JiguCD = QStringLiteral("J1");
    s.SetKOROGASISUU(4);
    auto other = std::make_unique<TKeikakuSub>(nullptr, nullptr, dsRead);
    other->JiguList[0].JMaedanH = 8;
    other->Assign(nullptr);
    other->Assign(&s);
    EXPECT_EQ(other->KOROGASISUU(), 4);
    EXPECT_EQ(other->TotalKeiH(), 10);
    EXPECT_EQ(other->GetJMaedanH(1), 8);
    EXPECT_EQ(other->Status, dsRead);
    other->Calc(3, THVKousuTypes{hvksMaedan, hvksMujin});
    EXPECT_EQ(other->GetMaedanH(1), 3);
    EXPECT_EQ(other->GetYujinH(1), 2);
    EXPECT_EQ(other->GetMujinH(1), 9);
    other->FieldClear(fctRenzoku);
    EXPECT_TRUE(other->JiguList[0].JiguCD.isEmpty());
    EXPECT_EQ(other->KOROGASISUU(), 4);
    EXPECT_EQ(other->GetMaedanH(1), 3);
    other->FieldClear(fctKorogasi);
    EXPECT_EQ(other->KOROGASISUU(), 0);
    EXPECT_EQ(other->GetMaedanH(1), 3);
    other->FieldClear(fctAll);
    EXPECT_EQ(other->TotalKeiH(), 0);
    EXPECT_EQ(other->GetJMaedanH(1), 8);
    // Nothing is stored, so the update says so instead of reporting success.
    EXPECT_THROW(s.DataUpdate(), Exception);
    EXPECT_EQ(s.Status, dsNew);
    // Replacing a step's sub-record frees the old one (no leak under the
    // sanitizers); the step keeps the new one.
    TKeikakuSub* second = &Sub();
    EXPECT_EQ(Plan->GetKoutei(1, 1)->KeikakuSub.get(), second);
}

// ---- Completion roll-up -------------------------------------------------------------------------

TEST_F(KeikakuColsTest, CompletionRollUp)
{
    BuildChainedPlan(*Plan, 3, 2);
    for (int b = 1; b <= 3; ++b)
        for (int k = 1; k <= 2; ++k) {
            Plan->GetKoutei(b, k)->KEIKOYUJINH = 10;
            Plan->GetKoutei(b, k)->JoutaiKubun = 4;
        }
    // A part without steps does not block the order.
    Plan->BuhinAdd()->NewNo();
    Plan->CalcBeforeSave();
    EXPECT_EQ(Plan->KeizanH, 0);
    EXPECT_EQ(Plan->KanryoFlg, 1);
    EXPECT_EQ(Plan->GetBuhin(1)->KANRYOFLG, 1);
    EXPECT_EQ(Plan->GetBuhin(1)->KanryoSu, 2);
    EXPECT_EQ(Plan->GetBuhin(4)->KANRYOFLG, 0);
    EXPECT_EQ(Plan->GetKoutei(2, 2)->Kanryoflg, 1);

    Plan->GetKoutei(2, 2)->JoutaiKubun = 2;
    Plan->CalcBeforeSave();
    EXPECT_EQ(Plan->KeizanH, 10);
    EXPECT_EQ(Plan->KanryoFlg, 0);
    EXPECT_EQ(Plan->GetBuhin(2)->KANRYOFLG, 0);
    EXPECT_EQ(Plan->GetBuhin(2)->KanryoSu, 1);
    EXPECT_EQ(Plan->GetKoutei(2, 2)->Kanryoflg, 0);

    // Program kind 301: only the remaining minutes.
    const auto kind = ProgramKind;
    ProgramKind = 301;
    Plan->GetKoutei(1, 1)->JoutaiKubun = 0;
    Plan->CalcBeforeSave();
    ProgramKind = kind;
    EXPECT_EQ(Plan->KeizanH, 20);
    EXPECT_EQ(Plan->GetBuhin(1)->KANRYOFLG, 1);

    // An order whose parts have no steps is not complete.
    TKeikaku empty;
    empty.BuhinAdd()->NewNo();
    empty.CalcBeforeSave();
    EXPECT_EQ(empty.KanryoFlg, 0);
}

// ---- Block deadline -----------------------------------------------------------------------------

TEST_F(KeikakuColsTest, BlockDeadlineOverTheCalendar)
{
    // The site calendar outside its loaded months rests on Sundays only.
    THelvinDM dm;
    const plat::TDateTime saturday = plat::EncodeDate(2040, 6, 2);
    ASSERT_EQ(plat::DayOfWeek(saturday), 7);
    EXPECT_EQ(Plan->CalcBlockNoki(saturday, 2), saturday + 2);
    EXPECT_EQ(Plan->CalcBlockNoki(saturday, 1), saturday);
    EXPECT_EQ(Plan->CalcBlockNoki(saturday, 0), saturday);
    EXPECT_EQ(Plan->CalcBlockNoki(saturday, 6), saturday + 6);
    // Across a month end, and capped at 100 days walked.
    EXPECT_EQ(Plan->CalcBlockNoki(plat::EncodeDate(2040, 6, 29), 2), plat::EncodeDate(2040, 6, 30));
    EXPECT_EQ(Plan->CalcBlockNoki(saturday, 1000), saturday + 99);
    HVSetUp().SetUserCode(3, true);
    EXPECT_EQ(Plan->CalcBlockNoki(saturday, 1), saturday + 1);
}

// ---- Chart columns ------------------------------------------------------------------------------

TEST_F(KeikakuColsTest, ColumnCases)
{
    // Three unlinked steps: 1, 2, 3.
    TBuhin* part = Plan->BuhinAdd();
    part->NewNo();
    for (int i = 0; i < 3; ++i)
        part->KouteiAdd()->SeqNo = i + 1;
    Plan->KouteiColCalc2();
    EXPECT_EQ(Plan->GetKoutei(1, 1)->Col, 1);
    EXPECT_EQ(Plan->GetKoutei(1, 2)->Col, 2);
    EXPECT_EQ(Plan->GetKoutei(1, 3)->Col, 3);

    // Two successors of one step in another displayed part share a column.
    Plan = std::make_unique<TKeikaku>();
    BuildChainedPlan(*Plan, 3, 2);
    Plan->OnReadKetugouAdd(1, 2, 2, 1);
    Plan->OnReadKetugouAdd(1, 2, 3, 1);
    Plan->KouteiColCalc2();
    EXPECT_EQ(Plan->GetKoutei(2, 1)->Col, 3);
    EXPECT_EQ(Plan->GetKoutei(3, 1)->Col, 3);
    EXPECT_EQ(Plan->GetKoutei(2, 2)->Col, 4);

    // A step whose predecessor's part is not displayed ignores it.
    Plan->DispBuhinList.removeAll(Plan->GetBuhin(1));
    Plan->KouteiColCalc2();
    EXPECT_EQ(Plan->GetKoutei(2, 1)->Col, 1);

    // The switch: every column 1.
    Plan->NoKouteiColCalcFlg = true;
    Plan->KouteiColCalc2();
    for (int b = 1; b <= 3; ++b)
        for (int k = 1; k <= 2; ++k)
            EXPECT_EQ(Plan->GetKoutei(b, k)->Col, 1);
}

// Columns held while many changes are made are placed once when let go, as
// the changes made without the hold place them; Clear lets go of a hold.
TEST_F(KeikakuColsTest, HeldColumnsArePlacedOnceWhenLetGo)
{
    const auto linkAcross = [](TKeikaku& P) {
        P.OnReadKetugouAdd(1, 2, 2, 1);
        P.OnReadKetugouAdd(1, 2, 3, 1);
        P.KouteiColCalc2();
    };
    TKeikaku direct;
    BuildChainedPlan(direct, 3, 2);
    linkAcross(direct);
    BuildChainedPlan(*Plan, 3, 2);
    Plan->KouteiColCalc2();
    Plan->HoldKouteiCols();
    linkAcross(*Plan);
    EXPECT_EQ(Plan->GetKoutei(2, 1)->Col, 1) << "placed while held";
    Plan->PlaceHeldKouteiCols();
    for (int b = 1; b <= 3; ++b)
        for (int k = 1; k <= 2; ++k)
            EXPECT_EQ(Plan->GetKoutei(b, k)->Col, direct.GetKoutei(b, k)->Col) << b << "." << k;
    ASSERT_EQ(Plan->GetKoutei(2, 1)->Col, 3);

    // Let go: the next change places them at once.
    Plan->OnReadKetugouAdd(2, 2, 3, 2);
    Plan->KouteiColCalc2();
    EXPECT_EQ(Plan->GetKoutei(3, 2)->Col, 5);

    Plan->HoldKouteiCols();
    Plan->Clear();
    BuildChainedPlan(*Plan, 1, 3);
    Plan->KouteiColCalc2();
    EXPECT_EQ(Plan->GetKoutei(1, 3)->Col, 3);
}

TEST_F(KeikakuColsTest, ColumnsOverALongChainAndACycleEnd)
{
    // 100 parts chained across: the visit counter caps the recursion, and
    // every part's columns still rise strictly.
    BuildChainedPlan(*Plan, 100, 3);
    for (int b = 1; b < 100; ++b)
        Plan->OnReadKetugouAdd(b, 3, b + 1, 1);
    Plan->KouteiColCalc2();
    for (int b = 1; b <= 100; ++b)
        for (int k = 2; k <= 3; ++k)
            EXPECT_GT(Plan->GetKoutei(b, k)->Col, Plan->GetKoutei(b, k - 1)->Col);
    EXPECT_EQ(Plan->GetKoutei(2, 1)->Col, 4);

    // A cycle between two parts.
    Plan = std::make_unique<TKeikaku>();
    BuildChainedPlan(*Plan, 2, 2);
    Plan->OnReadKetugouAdd(1, 2, 2, 1);
    Plan->OnReadKetugouAdd(2, 2, 1, 1);
    Plan->KouteiColCalc2();
    EXPECT_GT(Plan->GetKoutei(1, 2)->Col, Plan->GetKoutei(1, 1)->Col);
}

TEST_F(KeikakuColsTest, TheOlderColumnComputation)
{
    BuildChainedPlan(*Plan, 2, 3);
    Plan->OnReadKetugouAdd(1, 2, 2, 1);
    Plan->KouteiColCalc();
    EXPECT_EQ(Plan->GetKoutei(1, 1)->Col, 1);
    EXPECT_EQ(Plan->GetKoutei(1, 2)->Col, 2);
    EXPECT_EQ(Plan->GetKoutei(1, 3)->Col, 3);
    EXPECT_EQ(Plan->GetKoutei(2, 1)->Col, 3);
    EXPECT_EQ(Plan->GetKoutei(1, 2)->Col2, 3);
    EXPECT_EQ(Plan->GetKoutei(2, 2)->Col, 4);

    // A cycle: the computation ends, the steps behind it keep column 0.
    Plan = std::make_unique<TKeikaku>();
    BuildChainedPlan(*Plan, 2, 2);
    Plan->OnReadKetugouAdd(1, 2, 2, 1);
    Plan->OnReadKetugouAdd(2, 2, 1, 1);
    Plan->KouteiColCalc();
    EXPECT_EQ(Plan->GetKoutei(1, 1)->Col, 0);
    EXPECT_EQ(Plan->GetKoutei(2, 2)->Col, 0);

    // No steps: nothing to do.
    TKeikaku empty;
    empty.KouteiColCalc();
}

// ---- Major-schedule rows ------------------------------------------------------------------------

TEST_F(KeikakuColsTest, MajorScheduleRowsSortOrdinally)
{
    TSeizoDMstManager* m = Plan->SeizoDMstManager();
    m->AddSeizoDMst(QStringLiteral("C"));
    m->AddSeizoDMst(QStringLiteral("A"));
    TSeizoDMst* b = m->AddSeizoDMst(QStringLiteral("B"));
    m->AddSeizoDMst(QStringLiteral("a"));
    m->AddSeizoDMst(QStringLiteral("Z"));
    ASSERT_EQ(m->SeizoDMstCount(), 5);
    QStringList codes;
    for (int i = 0; i < m->SeizoDMstCount(); ++i)
        codes << m->GetSeizoDMst(i)->FDAINITEICD;
    EXPECT_EQ(codes, (QStringList{"A", "B", "C", "Z", "a"}));
    EXPECT_EQ(m->SearchSeizoDMst(QStringLiteral("B")), b);
    EXPECT_EQ(m->SearchSeizoDMst(QStringLiteral("b")), nullptr);
    EXPECT_THROW(m->GetSeizoDMst(5), EListError);
    EXPECT_FALSE(b->Changed());
    b->FKEIH = 5;
    EXPECT_TRUE(b->Changed());
    EXPECT_THROW(m->SaveData(), Exception);
    Plan->Clear();
    EXPECT_EQ(m->SeizoDMstCount(), 0);
    EXPECT_TRUE(m->ReadSeizoNo().isEmpty());
}

} // namespace
