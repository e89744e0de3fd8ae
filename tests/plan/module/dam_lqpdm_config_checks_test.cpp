/*
 * Tests ConfigurationCheck, the pre-save validation of an order, and UniqueCheckForBuban over its
 * part numbers. Check seeds the message with "untouched", so a passing order must leave it as is
 * and a failing one must replace it with text built from Env.Msg and Env.Cap.
 */
#include <gtest/gtest.h>

#include "plan/model/buhin.h"
#include "plan/model/datatype2.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/plan_check_env.h"

namespace {

class ConfigChecksTest : public ::testing::Test
{
protected:
    TPlanCheckEnv Env;
    TKeikaku Plan;

    TBuhin* AddPart(int Steps)
    {
        TBuhin* b = Plan.BuhinAdd();
        b->NewNo();
        for (int i = 0; i < Steps; ++i)
            b->KouteiInsL()->NewKMSEQNO(b->No() * 100 + i + 1);
        return b;
    }
    QString Check(bool Expected)
    {
        QString msg = QStringLiteral("untouched");
        EXPECT_EQ(Env.Module().ConfigurationCheck(&Plan, msg), Expected);
        return msg;
    }
};

TEST_F(ConfigChecksTest, StepLimitAndOrderTotal)
{
    EXPECT_EQ(Check(true), QStringLiteral("untouched")) << "an order without parts passes";
    TBuhin* b = AddPart(2);
    b->GetKoutei(1)->KEIYUJINH = 60000000;
    b->GetKoutei(2)->KEIYUJINH = 50000000;
    // 60,000,000 + 50,000,000 = 110,000,000 fails the order total; that message names no step.
    EXPECT_EQ(Check(false), Env.Msg("MES_ERROVERKOUSUU", "(110000000" + Env.Cap("MINUTE") + ")"));

    b->GetKoutei(2)->KEIYUJINH = 40000000;
    b->GetKoutei(2)->KEIKOYUJINH = 60000000; // 100,000,000: over the step's limit
    // Step 2 now holds 40,000,000 + 60,000,000, and the step-limit message with its part-step
    // position is the one reported.
    EXPECT_EQ(Check(false), Env.Msg("MES_ERROVERKOUSUU",
                                    "(100000000" + Env.Cap("MINUTE") + ") " + Env.Cap("KOTEI") + "[1-2]"));
}

TEST_F(ConfigChecksTest, TwentyTwoFullStepsDoNotWrapTheTotal)
{
    TBuhin* b = AddPart(22);
    for (const auto& k : b->KouteiList)
        k->KEIMUJINH = 99999999;
    // 22 * 99,999,999 = 2,199,999,978 is above the 32-bit signed maximum 2,147,483,647, so the
    // exact figure shows the total does not wrap.
    EXPECT_EQ(Check(false), Env.Msg("MES_ERROVERKOUSUU", "(2199999978" + Env.Cap("MINUTE") + ")"));
}

TEST_F(ConfigChecksTest, JigHoursAreAppliedFirst)
{
    TBuhin* b = AddPart(1);
    TKoutei* k = b->GetKoutei(1);
    k->SetWaritukeKbn(wkRenzoku);
    k->KEIKOYUJINH = 99999999; // replaced by the jig rows' total
    k->KeikakuSub = std::make_unique<TKeikakuSub>(k, nullptr, dsNew);
    k->KeikakuSub->JiguList[0].YujinH = 30;
    EXPECT_EQ(Check(true), QStringLiteral("untouched"));
    // ConfigurationCheck recomputes the consecutive step's jig hours before its limits, so the
    // 99,999,999 preset is gone.
    EXPECT_EQ(k->KEIKOYUJINH, 30);
}

TEST_F(ConfigChecksTest, DuplicatePartAndStepNumbers)
{
    TBuhin* b1 = AddPart(2);
    TBuhin* b2 = AddPart(1);
    // The same step number in two parts is allowed.
    b2->GetKoutei(1)->FKoteiNo = b1->GetKoutei(1)->No();
    EXPECT_EQ(Check(true), QStringLiteral("untouched"));

    b1->GetKoutei(2)->FKoteiNo = 20;
    b1->GetKoutei(1)->FKoteiNo = 20;
    // Two steps of one part sharing number 20 give a message naming the part and the step number,
    // joined by CRLF.
    EXPECT_EQ(Check(false), Env.Msg("MES_ERRSAVEDUPLI", Env.Cap("KOTEI")) + "\r\n" + Env.Cap("BUNO") + ": " +
                                QString::number(b1->No()) + "\r\n" + Env.Cap("KOTEINO") + ": 20");

    b2->FBuNo = b1->No();
    // With a duplicated part number as well, the part message is the one returned, though the step
    // duplicate still stands.
    EXPECT_EQ(Check(false), Env.Msg("MES_ERRSAVEDUPLI", Env.Cap("BUHIN")) + "\r\n" + Env.Cap("BUNO") + ": " +
                                QString::number(b1->No()));
}

TEST_F(ConfigChecksTest, UniqueBubanPairs)
{
    struct Case {
        bool unique, userCode03;
        QStringList bangou;
        QList<QPair<int, int>> reported;
    };
    const QString zenBlank = QString(QChar(0x3000));
    // Nothing is checked when both PartNumberUniqe and user code 3 are off; user code 3 alone
    // reports repeats but skips blanks; with PartNumberUniqe on, each repeated pair (i, j) by
    // position is reported, comparison is exact, and a blank or full-width blank number is
    // reported as (i, -1).
    const Case cases[] = {
        {false, false, {"A", "A"}, {}},
        {false, true, {"", ""}, {}},
        {false, true, {"A", "B", "A"}, {{1, 3}}},
        {true, false, {"A", "A", "A"}, {{1, 2}, {1, 3}, {2, 3}}},
        {true, false, {"A", " a", "a"}, {}},         // untrimmed, letter case counts
        {true, false, {"A", "A", zenBlank, "B", "B"}, {{1, 2}, {3, -1}}},
        {true, true, {"", "X"}, {{1, -1}}},
        {true, false, {}, {}},
    };
    for (const Case& c : cases) {
        TKeikaku plan;
        for (const QString& bangou : c.bangou) {
            TBuhin* b = plan.BuhinAdd();
            b->NewNo();
            b->Bangou = bangou;
        }
        HVSetUp().PartNumberUniqe = c.unique;
        HVSetUp().SetUserCode(3, c.userCode03);
        QList<QPair<int, int>> reported;
        const bool result =
            Env.Module().UniqueCheckForBuban(&plan, [&](int i, int j) { reported.append({i, j}); });
        EXPECT_EQ(reported, c.reported) << c.bangou.join(u'|').toStdString();
        EXPECT_EQ(result, c.reported.isEmpty());
    }
    // PartNumberUniqe is global setup state, so it is put back for later tests.
    HVSetUp().PartNumberUniqe = false;
}

} // namespace
