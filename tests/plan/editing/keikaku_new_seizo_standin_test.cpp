// A new order against the stand-in: the old order's lock goes, and parts and
// steps whose actual results are all defective are left out (their results
// put in through SQL).

#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/editing/keikaku_new_seizo.h"
#include "plan/model/keikaku.h"
#include "plan/module/lqp_switches.h"
#include "plan/plan_edit_helpers.h"
#include "plan/plan_standin_env.h"
#include "platform/json.h"
#include "support/raw_session.h"

namespace {

const QString kOrder = QStringLiteral("S2026-001");
const QString kDefective = QStringLiteral("NS-FURYO");

// Drives LoginCodes, which SetUp installs in place of LqpLoginUserCode: it answers true only for
// code 14, and only while a test has turned GLogin14 on.
bool GLogin14 = false;
bool LoginCodes(int n)
{
    return n == 14 && GLogin14;
}

class NewSeizoStandInTest : public TPlanStandInTest
{
protected:
    // Runs once for the suite, so every test shares the inserted results; ASSERT_TRUE stops the
    // setup at the first insert that fails.
    static void SetUpTestSuite()
    {
        TPlanStandInTest::SetUpTestSuite();
        // Results of order NS-FURYO: part 1 all defective; in part 2 step 2
        // all defective, step 1 partly; part 3 has none.
        const char* rows[] = {
            "(990001, 'NS-FURYO', 1, 1, 'F1')", "(990002, 'NS-FURYO', 1, 2, 'F2')",
            "(990003, 'NS-FURYO', 2, 1, NULL)", "(990004, 'NS-FURYO', 2, 1, 'F1')",
            "(990005, 'NS-FURYO', 2, 2, 'F1')", "(990006, 'NS-FURYO', 2, 2, 'F3')",
        };
        // A NULL FURYOCD is a result without a defect, which is why step 1 of part 2 counts as
        // only partly defective.
        for (const char* row : rows)
            ASSERT_TRUE(Server->RunSql(
                QStringLiteral("INSERT INTO JISEKIDATA (JDSEQNO, SEIZONO, BUNO, KOTEINO, FURYOCD) VALUES %1;")
                    .arg(QString::fromLatin1(row))));
    }

    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        // Returns early when the base setup failed, so nothing below runs against a missing
        // server.
        if (HasFatalFailure())
            return;
        FSavedLogin = LqpLoginUserCode;
        LqpLoginUserCode = &LoginCodes;
        GLogin14 = false;
        // Own is this test's own session; its LogID goes to the data module and, as exelogid, to
        // both HTTP clients, so requests from either carry the same log id.
        ASSERT_TRUE(Own.Open(*Server));
        DM->SetLogID(Own.LogID);
        DM->IdHTTP()->SetHeader(QStringLiteral("exelogid"), QString::number(Own.LogID));
        plat::THttpClient& http = Env->Module().IdHTTP;
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Server->Token);
        http.SetHeader(QStringLiteral("exelogid"), QString::number(Own.LogID));
        Plan = std::make_unique<TKeikaku>();
    }
    void TearDown() override
    {
        // Unlocks whatever lock a test left held; skipped when there is no data module.
        if (Plan && DM)
            Plan->UnlockData();
        // Only a non-null saved hook is put back.
        if (FSavedLogin)
            LqpLoginUserCode = FSavedLogin;
        TPlanStandInTest::TearDown();
    }

    // Parts 1 to 3 of order NS-FURYO, each with steps 1 and 2.
    static void BuildDefectivePlan(TKeikaku& Target)
    {
        for (int b = 1; b <= 3; ++b) {
            TBuhin* part = Target.BuhinAdd();
            part->NewNo();
            part->Bangou = QStringLiteral("B%1").arg(b);
            for (int k = 1; k <= 2; ++k)
                part->KouteiInsL()->NewKMSEQNO(b * 100 + k);
        }
    }
    // Renders each part as Bangou:step count, for example "B2:1" for part B2 left with one step.
    static QString Parts(const TKeikaku& Target)
    {
        QStringList parts;
        for (const auto& b : Target.BuhinList)
            parts << QStringLiteral("%1:%2").arg(b->Bangou).arg(b->KouteiCount());
        return parts.join(u' ');
    }

    TRawSession Own;
    TLqpLoginUserCodeFunc FSavedLogin = nullptr;
};

TEST_F(NewSeizoStandInTest, TheOldOrderIsUnlocked)
{
    const int id = OrderId(kOrder);
    ASSERT_GT(id, 0);
    Plan->Clear();
    Plan->SeizoNo = kOrder;
    // The plan holds the lock on the old order, so a second session gets 423 while it is held.
    ASSERT_EQ(Plan->LockData(id).StatusCode, 200);
    std::unique_ptr<plat::Json> root;
    ASSERT_EQ(Plan->RequestAPI(id, root).StatusCode, 200);
    Plan->ReadProcesses(kOrder, *root);
    ASSERT_GT(Plan->BuhinCount(), 0);
    TRawSession other;
    ASSERT_TRUE(other.Open(*Server));
    ASSERT_EQ(other.Lock(*Server, id), 423);
    QSet<int> oldIds;
    for (const auto& b : Plan->BuhinList)
        for (const auto& k : b->KouteiList)
            oldIds.insert(k->KMSeqNo());

    // NewSeizo must release the old order's lock: afterwards the other session can lock it (200),
    // and it releases the lock again so that later tests find the order free.
    ASSERT_TRUE(Plan->NewSeizo(kOrder, QStringLiteral("S2026-NEW"), 1, cmSeizo, {}, nullptr));
    EXPECT_FALSE(Plan->LockHeld());
    EXPECT_EQ(other.Lock(*Server, id), 200);
    other.Release(*Server);
    EXPECT_EQ(Plan->SeizoNo, QStringLiteral("S2026-NEW"));
    // Every step is new: an id that was not in the old order, marked as added, with no actual
    // man-hours and state 0.
    for (const auto& b : Plan->BuhinList)
        for (const auto& k : b->KouteiList) {
            EXPECT_FALSE(oldIds.contains(k->KMSeqNo())) << k->KMSeqNo();
            EXPECT_TRUE(k->AddFlg());
            EXPECT_EQ(k->KousuJ(), 0);
            EXPECT_EQ(k->JoutaiKubun, 0);
        }
    ExpectPlanConsistent(*Plan);
}

TEST_F(NewSeizoStandInTest, AllDefectivePartsAndStepsGoUnderTheLoginSwitch)
{
    // Off: nothing is asked or deleted, whatever the set holds.
    BuildDefectivePlan(*Plan);
    DeleteFuryoBuhinKoutei(Plan.get(), kDefective, {cleFuryoKotei});
    EXPECT_EQ(Parts(*Plan), QStringLiteral("B1:2 B2:2 B3:2"));

    GLogin14 = true;
    // B1 has only defective results, and B2 has one that is not defective. B3 has no results at
    // all, and that does not count as all defective.
    EXPECT_TRUE(IsAllFuryoBuhin(kDefective, Plan->GetBuhin(1)));
    EXPECT_FALSE(IsAllFuryoBuhin(kDefective, Plan->GetBuhin(2)));
    EXPECT_FALSE(IsAllFuryoBuhin(kDefective, Plan->GetBuhin(3)));
    // Step 1 of part 2 holds a NULL code; step 2 holds only F1 and F3.
    EXPECT_FALSE(IsAllFuryoKoutei(kDefective, Plan->GetBuhin(2), Plan->GetKoutei(2, 1)));
    EXPECT_TRUE(IsAllFuryoKoutei(kDefective, Plan->GetBuhin(2), Plan->GetKoutei(2, 2)));
    // The login switch is on, but the set lacks cleFuryoKotei, so still nothing goes.
    DeleteFuryoBuhinKoutei(Plan.get(), kDefective, {cleBuNM});
    EXPECT_EQ(Parts(*Plan), QStringLiteral("B1:2 B2:2 B3:2"));

    // The whole-order copy leaves them out and numbers what is left.
    Plan->DontCareLockInNewSeizoFlg = true;
    // B1 goes, B2 loses its step 2 and B3 stays; the parts left are renumbered 1 and 2, and B2's
    // remaining step becomes step 1.
    ASSERT_TRUE(Plan->NewSeizo(kDefective, QStringLiteral("NS-NEW"), 1, cmSeizo, {cleFuryoKotei}, nullptr));
    EXPECT_EQ(Parts(*Plan), QStringLiteral("B2:1 B3:2"));
    EXPECT_EQ(PartNos(*Plan), QStringLiteral("1,2"));
    EXPECT_EQ(Plan->GetKoutei(1, 1)->No(), 1);
    ExpectPlanConsistent(*Plan);
}

TEST_F(NewSeizoStandInTest, ThePartsCopyLeavesThemOutOfTheSourcePlan)
{
    GLogin14 = true;
    TKeikaku source;
    BuildDefectivePlan(source);
    BuildDefectivePlan(*Plan);
    Plan->GetBuhin(1)->Bangou = QStringLiteral("T1");
    Plan->GetBuhin(2)->Bangou = QStringLiteral("T2");
    Plan->GetBuhin(3)->Bangou = QStringLiteral("T3");
    // In the parts copy the deletion happens in the source plan itself; only the survivors are
    // appended after T1..T3, numbered 4 and 5.
    ASSERT_TRUE(Plan->NewSeizo(kDefective, QString(), 1, cmKotei, {cleFuryoKotei}, &source));
    EXPECT_EQ(Parts(source), QStringLiteral("B2:1 B3:2"));
    EXPECT_EQ(Parts(*Plan), QStringLiteral("T1:2 T2:2 T3:2 B2:1 B3:2"));
    EXPECT_EQ(PartNos(*Plan), QStringLiteral("1,2,3,4,5"));
    ExpectPlanConsistent(*Plan);
}

} // namespace
