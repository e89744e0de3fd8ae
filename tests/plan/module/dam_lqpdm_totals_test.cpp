// Plan totals: the man-hour roll-up, the batch completion of the module's
// order and the part quantities from the child orders on the stand-in's
// demo site (SZ0010 orders P0010 2 times, its child orders SZ0011 and SZ0012
// 3 and 4 times; P0011 2 times and no child order has it).

#include <QFile>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "common/helvin_dm_legacy.h"
#include "plan/lqp_test_env.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_check_standin_env.h"
#include "platform/clock.h"
#include "platform/datetime.h"

namespace {

plat::TDateTime Day(int D) { return plat::EncodeDate(2026, 3, D); }

struct TPartTotals
{
    qint64 KanryoSu, KousuZ, KousuK, DandoriK, YuujinK, MujinK, KousuJ, DandoriJ, YuujinJ, MujinJ, MissJ;
    plat::TDateTime JissekiSt, JissekiEd;
    bool operator==(const TPartTotals&) const = default;
};

struct TOrderTotals
{
    qint64 KousuZ, KousuK, DandoriK, YuujinK, MujinK, MissJ;
    bool operator==(const TOrderTotals&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TPartTotals& t)
{
    return os << "{done " << t.KanryoSu << " Z " << t.KousuZ << " K " << t.KousuK << " DK " << t.DandoriK << " YK "
              << t.YuujinK << " MK " << t.MujinK << " J " << t.KousuJ << " DJ " << t.DandoriJ << " YJ " << t.YuujinJ
              << " MJ " << t.MujinJ << " miss " << t.MissJ << " " << t.JissekiSt << ".." << t.JissekiEd << "}";
}

std::ostream& operator<<(std::ostream& os, const TOrderTotals& t)
{
    return os << "{Z " << t.KousuZ << " K " << t.KousuK << " DK " << t.DandoriK << " YK " << t.YuujinK << " MK "
              << t.MujinK << " miss " << t.MissJ << "}";
}

TPartTotals PartTotals(const TBuhin* b)
{
    return {b->KanryoSu, b->KousuZ,  b->KousuK,  b->DandoriK, b->YuujinK,   b->MujinK,   b->KousuJ,
            b->DandoriJ, b->YuujinJ, b->MujinJ, b->MissJ,    b->JissekiSt, b->JissekiEd};
}

TOrderTotals OrderTotals(const TKeikaku* k)
{
    return {k->KousuZ, k->KousuK, k->DandoriK, k->YuujinK, k->MujinK, k->MissJ};
}

class TotalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module = std::make_unique<TdamLQPDM>(Central.Central());
        Module->DataModuleCreate({}, 219);
    }
    void TearDown() override { Module.reset(); }

    // A step with every planned component set (the set-up in between 30 of
    // them), actual minutes and the given state and actual dates.
    static TKoutei* AddStep(TBuhin* Part, int State, plat::TDateTime St, plat::TDateTime Ed)
    {
        TKoutei* k = Part->KouteiInsL();
        k->KEIMAEDANH = 10;
        k->KEIYUJINH = 20;
        k->KEIMUJINH = 40;
        k->KEIATODANH = 5;
        k->KEINAKADANH = 30;
        k->KEIKOMAEDANH = 1;
        k->KEIKOYUJINH = 2;
        k->KEIKOMUJINH = 4;
        k->KEIKOATODANH = 3;
        k->KEIKONAKADANH = 6;
        k->NissuK = 2;
        k->MaedanJ = 7;
        k->YuujinJ = 8;
        k->MujinJ = 9;
        k->AtodanJ = 1;
        k->MissJ = 2;
        k->NissuZ = 1;
        k->YuujinZ = 5;
        k->MujinZ = 6;
        k->JoutaiKubun = static_cast<qint16>(State);
        k->JissekiSt = St;
        k->JissekiEd = Ed;
        return k;
    }

    // Part 1: steps without a start, started on day 5, started on day 3;
    // part 2: one step complete (days 2 to 4) and one open.
    TKeikaku* BuildOrder()
    {
        TKeikaku* plan = Module->Keikaku();
        TBuhin* p1 = plan->BuhinAdd();
        p1->NewNo();
        AddStep(p1, 0, 0, 0);
        AddStep(p1, 2, Day(5), 0);
        AddStep(p1, 3, Day(3), 0);
        TBuhin* p2 = plan->BuhinAdd();
        p2->NewNo();
        AddStep(p2, 4, Day(2), Day(4));
        AddStep(p2, 1, 0, 0);
        return plan;
    }

    TLqpTestEnv Env;
    TCentralObjects Central;
    std::unique_ptr<TdamLQPDM> Module;
};

TEST_F(TotalsTest, RollUpFromAllSteps)
{
    TKeikaku* plan = BuildOrder();
    TBuhin* p1 = plan->GetBuhin(1);
    plan->KousuK = 999;  // stale totals go
    p1->KousuJ = 999;
    Module->KousuuAllCalc(plan);

    // Without a start the remaining figures are the plan's; with one they stay.
    const TKoutei* open = p1->KouteiList[0].get();
    EXPECT_EQ(open->NissuZ, 2);
    EXPECT_EQ(open->YuujinZ, 10 + 20 + 5 + 30 + 1 + 2 + 3 + 6);
    EXPECT_EQ(open->MujinZ, 44);
    EXPECT_EQ(p1->KouteiList[1]->YuujinZ, 5);

    // KousuK 121 a step; set-up 10 + 5 + 1 + 3 without the set-up in between.
    EXPECT_EQ(PartTotals(p1), (TPartTotals{0, (77 + 44) + 11 + 11, 3 * 121, 3 * 19, 3 * 22, 3 * 44, 3 * 25, 3 * 8,
                                           3 * 8, 3 * 9, 3 * 2, Day(3), 0}));
    EXPECT_EQ(PartTotals(plan->GetBuhin(2)),
              (TPartTotals{1, 11 + 121, 2 * 121, 2 * 19, 2 * 22, 2 * 44, 2 * 25, 2 * 8, 2 * 8, 2 * 9, 2 * 2, Day(2),
                           Day(4)}));
    EXPECT_EQ(OrderTotals(plan), (TOrderTotals{143 + 132, 5 * 121, 5 * 19, 5 * 22, 5 * 44, 5 * 2}));

    // A second run gives the same.
    const TOrderTotals once = OrderTotals(plan);
    Module->KousuuAllCalc(plan);
    EXPECT_EQ(OrderTotals(plan), once);
    Module->KousuuAllCalc(nullptr);
}

TEST_F(TotalsTest, BatchCompletionCountsEveryStepOnce)
{
    plat::FixedClock clock(plat::EncodeDateTime(2026, 3, 14, 15, 30, 0));
    TKeikaku* plan = BuildOrder();
    Module->KousuuAllCalc(plan);
    const TKoutei* before = plan->GetKoutei(2, 1);  // complete before

    Module->BatchComplete();
    for (const auto& b : plan->BuhinList)
        for (const auto& k : b->KouteiList) {
            EXPECT_EQ(k->JoutaiKubun, 4);
            EXPECT_EQ(k->Changed, k.get() != before);
            EXPECT_EQ(k->JisekiFlg, k.get() != before);
            if (k.get() != before) {
                EXPECT_EQ(k->NissuZ, 0);
                EXPECT_EQ(k->YuujinZ + k->MujinZ, 0);
                EXPECT_EQ(k->JissekiEd, Day(14));
            }
        }
    // Today's date without its time, only where there was no start.
    EXPECT_EQ(plan->GetKoutei(1, 1)->JissekiSt, Day(14));
    EXPECT_EQ(plan->GetKoutei(1, 2)->JissekiSt, Day(5));
    EXPECT_EQ(before->JissekiEd, Day(4));

    // Set-up with the set-up in between: 19 + 36 a step. The step complete
    // before keeps its remaining 5 + 6.
    const TPartTotals p1{3, 0, 3 * 121, 3 * 55, 3 * 22, 3 * 44, 3 * 25, 3 * 8, 3 * 8, 3 * 9, 3 * 2, Day(3), Day(14)};
    const TPartTotals p2{2, 11, 2 * 121, 2 * 55, 2 * 22, 2 * 44, 2 * 25, 2 * 8, 2 * 8, 2 * 9, 2 * 2, Day(2), Day(14)};
    const TOrderTotals order{11, 5 * 121, 5 * 55, 5 * 22, 5 * 44, 5 * 2};
    EXPECT_EQ(PartTotals(plan->GetBuhin(1)), p1);
    EXPECT_EQ(PartTotals(plan->GetBuhin(2)), p2);
    EXPECT_EQ(OrderTotals(plan), order);

    // Again, a day later: nothing is open, the totals stay.
    clock.Set(plat::EncodeDateTime(2026, 3, 15, 9, 0, 0));
    Module->BatchComplete();
    EXPECT_EQ(PartTotals(plan->GetBuhin(1)), p1);
    EXPECT_EQ(PartTotals(plan->GetBuhin(2)), p2);
    EXPECT_EQ(OrderTotals(plan), order);

    // The roll-up after it differs only in the set-up in between.
    Module->KousuuAllCalc(plan);
    TPartTotals rolled = p1;
    rolled.DandoriK = 3 * 19;
    EXPECT_EQ(PartTotals(plan->GetBuhin(1)), rolled);
    EXPECT_EQ(OrderTotals(plan), (TOrderTotals{11, 5 * 121, 5 * 19, 5 * 22, 5 * 44, 5 * 2}));
}

TEST_F(TotalsTest, AnOrderWithoutStepsIsForcedComplete)
{
    Module->BatchComplete();  // no parts yet
    TKeikaku* plan = Module->Keikaku();
    EXPECT_TRUE(plan->IsForcedComplete());
    plan->SetIsForcedComplete(false);
    plan->BuhinAdd()->NewNo();
    Module->BatchComplete();
    EXPECT_TRUE(plan->IsForcedComplete());
    EXPECT_EQ(plan->GetBuhin(1)->KanryoSu, 0);
}

TEST_F(TotalsTest, TotalsBeyondThirtyTwoBits)
{
    // 22 steps of 8-digit minutes pass 2^31.
    TKeikaku* plan = Module->Keikaku();
    TBuhin* part = plan->BuhinAdd();
    part->NewNo();
    for (int i = 0; i < 22; ++i) {
        TKoutei* k = part->KouteiInsL();
        k->KEIKOYUJINH = 99999999;
        k->MissJ = 99999999;
    }
    Module->KousuuAllCalc(plan);
    const qint64 expected = 22LL * 99999999;
    EXPECT_EQ(part->KousuK, expected);
    EXPECT_EQ(part->KousuZ, expected);
    EXPECT_EQ(plan->KousuZ, expected);
    EXPECT_EQ(plan->YuujinK, expected);
    EXPECT_EQ(plan->MissJ, expected);
    Module->BatchComplete();
    EXPECT_EQ(plan->KousuK, expected);
    EXPECT_EQ(plan->MissJ, expected);
}

// ---- Part quantities on the stand-in ---------------------------------------------------

class PartQuantitiesTest : public TPlanCheckStandInTest
{
protected:
    // SZ0010 built in code as it was read: P0010 and P0011 ordered 2 times,
    // then a part of Code ordered Jyusuryo times.
    TKeikaku* Order(const QString& SeizoNo, std::initializer_list<std::pair<const char*, int>> Parts)
    {
        TKeikaku* plan = Module().Keikaku();
        plan->SeizoNo = SeizoNo;
        for (const auto& [code, jyusuryo] : Parts) {
            TBuhin* b = plan->BuhinAdd();
            b->NewNo();
            b->BuhinCode = QString::fromUtf8(code);
            b->FJYUSURYO = jyusuryo;
            b->Suryo = 1;
        }
        return plan;
    }

    int Statements() const { return Server->Requests().filter(QStringLiteral("/sql/sqltool/open")).size(); }
};

TEST_F(PartQuantitiesTest, TheStatementsAreTheCorpusEntries)
{
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/appserver/data/select_corpus.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString corpus = QString::fromUtf8(file.readAll());
    for (bool onePart : {true, false}) {
        const QString text = TdamLQPDM::CalcBuhinSuryoLines(onePart).join(u'\n');
        EXPECT_TRUE(corpus.contains(u'\n' + text + u'\n')) << text.toStdString();
    }
}

TEST_F(PartQuantitiesTest, ChildOrdersAddToTheOrdersOwnQuantity)
{
    TKeikaku* plan = Order(QStringLiteral("SZ0010"), {{"P0010", 2}, {"P0011", 2}, {"", 5}, {"P0010", 2}});
    EXPECT_EQ(Module().CalcBuhinSuryo(plan, nullptr), 3);
    EXPECT_EQ(plan->GetBuhin(1)->Suryo, 9);
    EXPECT_EQ(plan->GetBuhin(2)->Suryo, 2);
    EXPECT_EQ(plan->GetBuhin(3)->Suryo, 1);  // no code: kept, not counted
    EXPECT_EQ(plan->GetBuhin(4)->Suryo, 9);
    // Nothing changes the second time.
    EXPECT_EQ(Module().CalcBuhinSuryo(plan, nullptr), 0);
    EXPECT_FALSE(HelvinDM->Legacy().qCheck().Active());
}

TEST_F(PartQuantitiesTest, OnePartAndTheNumberTheOrderWasReadUnder)
{
    // Renumbered after the read: the children name the number it was read under.
    TKeikaku* plan = Order(QStringLiteral("SZ0010-NEW"), {{"P0010", 2}, {"P0011", 2}});
    plan->ReadSeizoNo = QStringLiteral("SZ0010");
    EXPECT_EQ(Module().CalcBuhinSuryo(plan, plan->GetBuhin(2)), 1);
    EXPECT_EQ(plan->GetBuhin(1)->Suryo, 1);  // not the given part
    EXPECT_EQ(plan->GetBuhin(2)->Suryo, 2);
    EXPECT_EQ(Module().CalcBuhinSuryo(plan, plan->GetBuhin(1)), 1);
    EXPECT_EQ(plan->GetBuhin(1)->Suryo, 9);
}

TEST_F(PartQuantitiesTest, WithoutChildOrders)
{
    // SZ0011 has no child orders: every part gets its own quantity; under
    // the login copy of UserCode37 a part noted with the order's number is
    // left alone. The switch in the settings object alone does nothing.
    struct Case
    {
        const char* Name;
        bool Login37, Settings37;
        int Changed;
        double Noted;
    };
    for (const Case& c : {Case{"switch off", false, false, 2, 2}, Case{"settings only", false, true, 2, 2},
                          Case{"login copy", true, false, 1, 1}}) {
        SCOPED_TRACE(c.Name);
        Env->RecreateModule();
        Module().DataModuleCreate({}, 219);
        TLqpTestEnv::LoginCodes()[37] = c.Login37;
        HVSetUp().SetUserCode(37, c.Settings37);
        TKeikaku* plan = Order(QStringLiteral("SZ0011"), {{"P0010", 2}, {"P0011", 2}});
        plan->GetBuhin(2)->Bikou = QStringLiteral("SZ0011");
        EXPECT_EQ(Module().CalcBuhinSuryo(plan, nullptr), c.Changed);
        EXPECT_EQ(plan->GetBuhin(1)->Suryo, 2);
        EXPECT_EQ(plan->GetBuhin(2)->Suryo, c.Noted);
    }
    TLqpTestEnv::LoginCodes()[37] = false;
}

TEST_F(PartQuantitiesTest, NothingToDoSendsNothing)
{
    const int before = Statements();
    TKeikaku* plan = Module().Keikaku();
    plan->SeizoNo = QStringLiteral("SZ0010");
    TBuhin loose;
    EXPECT_EQ(Module().CalcBuhinSuryo(plan, &loose), 0);
    EXPECT_EQ(Module().CalcBuhinSuryo(plan, nullptr), 0);
    EXPECT_EQ(Module().CalcBuhinSuryo(nullptr, nullptr), 0);
    EXPECT_EQ(Statements(), before);
}

TEST_F(PartQuantitiesTest, ARefusedStatementRaisesAndChangesNothing)
{
    TKeikaku* plan = Order(QStringLiteral("SZ0010"), {{"P0010", 2}});
    Sql(QStringLiteral("ALTER TABLE BUHINKOMST RENAME TO BUHINKOMST_AWAY"));
    EXPECT_THROW(Module().CalcBuhinSuryo(plan, nullptr), EHVReqException);
    Sql(QStringLiteral("ALTER TABLE BUHINKOMST_AWAY RENAME TO BUHINKOMST"));
    EXPECT_EQ(plan->GetBuhin(1)->Suryo, 1);
    EXPECT_FALSE(HelvinDM->Legacy().qCheck().Active());
}

} // namespace
