// Process-pattern insertion and the same-person rule against the stand-in
// server and its demo site.

#include <QSet>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "common/master_dm.h"
#include "component/hatuban.h"
#include "component/hv_query.h"
#include "plan/model/keikaku.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "support/standin_server.h"

namespace {

// Runs process-pattern insertion against a local HTTPS test server that holds demo data, with
// queries made as operator 000002.
class PatternStandInTest : public ::testing::Test
{
protected:
    // One server serves the whole suite, with a fixed clock and request logging; the request
    // counts below rely on the log.
    static void SetUpTestSuite()
    {
        TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"));
        options.LogRequests = true;
        Server = std::make_unique<TStandInServer>(options);
    }
    static void TearDownTestSuite() { Server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Running()) << "the stand-in did not start";
        // The previous CA file is kept so TearDown can restore it.
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        SetHVQueryOperatorCode([] { return QStringLiteral("000002"); });
        ClearHatubanBlocksForTest();
        Env = std::make_unique<TPlanTestEnv>();
        // The data module is pointed at the server with its token as a Bearer session under
        // /client, and the login must succeed before the masters are created.
        DM = std::make_unique<THelvinDM>();
        DM->SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        DM->SetRestURL(Server->BaseURL);
        DM->SetSessionID(Server->Token);
        DM->SetTokenType(QStringLiteral("Bearer"));
        DM->SetRestURL2(QStringLiteral("/client"));
        ASSERT_TRUE(Server->Login());
        Masters = std::make_unique<TMasterDM>();
    }
    // Teardown releases objects in reverse order, restores the CA file and drops cookies, so the
    // next test logs in afresh.
    void TearDown() override
    {
        Masters.reset();
        Env.reset();
        DM.reset();
        ClearHatubanBlocksForTest();
        SetHVQueryOperatorCode({});
        plat::SetHttpCaFile(FPreviousCa);
        plat::ClearHttpCookies();
    }

    // A plan with one part of the given quantity, selected for the import.
    static std::unique_ptr<TKeikaku> NewPlan(double Quantity = 1)
    {
        auto plan = std::make_unique<TKeikaku>();
        TBuhin* part = plan->BuhinAdd();
        part->NewNo();
        part->Suryo = Quantity;
        plan->SetSelBuSeqNo(part->SeqNo);
        return plan;
    }
    // A pattern row whose name equals its process code, with Minutes of manned time and YujinCal
    // 1.
    static TKPtnMstRec Row(const char* Process, int Minutes = 10)
    {
        TKPtnMstRec r;
        r.KoteiCd = QString::fromLatin1(Process);
        r.KoteiNm = r.KoteiCd;
        r.YujinH = Minutes;
        r.YujinCal = 1;
        return r;
    }

    static std::unique_ptr<TStandInServer> Server;
    QString FPreviousCa;
    std::unique_ptr<TPlanTestEnv> Env;
    std::unique_ptr<THelvinDM> DM;
    std::unique_ptr<TMasterDM> Masters;
};

std::unique_ptr<TStandInServer> PatternStandInTest::Server;

TEST_F(PatternStandInTest, OneSequenceRequestPerPatternAndIdsUniqueAcrossPlans)
{
    // Each three-row pattern is expected to cost exactly one request to this path.
    const QString sequence = QStringLiteral("GET /api/function/sequence/keikakumst/3");
    // The server writes its log line after the answer: wait for it a little.
    auto countReaching = [&sequence](int Expected) {
        int n = Server->CountRequests(sequence);
        for (int i = 0; i < 50 && n < Expected; ++i) {
            QThread::msleep(20);
            n = Server->CountRequests(sequence);
        }
        return n;
    };
    const int before = Server->CountRequests(sequence);
    std::unique_ptr<TKeikaku> first = NewPlan();
    std::unique_ptr<TKeikaku> second = NewPlan();
    first->KoteiPtnAdd(1, {Row("K010"), Row("K020"), Row("K030")});
    EXPECT_EQ(countReaching(before + 1), before + 1);
    second->KoteiPtnAdd(1, {Row("K010"), Row("K060"), Row("K050")});
    EXPECT_EQ(countReaching(before + 2), before + 2);
    // A further pause confirms that no late extra request arrives.
    QThread::msleep(100);
    EXPECT_EQ(Server->CountRequests(sequence), before + 2);

    QSet<int> ids;
    for (TKeikaku* plan : {first.get(), second.get()})
        for (const auto& k : plan->GetBuhin(1)->KouteiList) {
            // Every id must lie above 11, and all six must be distinct across both plans.
            EXPECT_GT(k->KMSeqNo(), 11) << "above the demo orders' step ids";
            ids.insert(k->KMSeqNo());
        }
    EXPECT_EQ(ids.size(), 6);
}

TEST_F(PatternStandInTest, MasterValuesComeFromTheDemoProcesses)
{
    HVSetUp().SetUserCode(78, true);
    // KankakuD 3 is the setting that step 4 keeps when its master gives both gaps as 0.
    HVSetUp().KankakuD = 3;
    std::unique_ptr<TKeikaku> plan = NewPlan(2);
    // Rows map in order to steps 1 to 6: K070 heat treatment, K080 grinding, K090, K100, K999 with
    // no master row, and K040.
    plan->KoteiPtnAdd(0, {Row("K070"), Row("K080"), Row("K090"), Row("K100"), Row("K999"), Row("K040")});
    TBuhin* part = plan->GetBuhin(1);
    ASSERT_EQ(part->KouteiCount(), 6);
    const TKoutei* heat = part->GetKoutei(1);
    EXPECT_EQ(heat->KankakuD, 1);
    EXPECT_EQ(heat->KankakuT, 120);
    EXPECT_FALSE(heat->ALLOWMAEDANH);
    EXPECT_TRUE(heat->ALLOWYUJINH);
    EXPECT_EQ(heat->WaritukeKbn(), wkTadai);
    // The row's 10 manned minutes, with the part's quantity of 2, are expected as 20.
    EXPECT_EQ(heat->KEIKOYUJINH, 20);
    const TKoutei* grinding = part->GetKoutei(2);
    EXPECT_EQ(grinding->WaritukeKbn(), wkRenzoku);
    EXPECT_EQ(grinding->KankakuD, 0);
    EXPECT_EQ(grinding->KankakuT, 30);
    EXPECT_TRUE(grinding->CAMFLG);
    EXPECT_TRUE(grinding->INFOFLG);
    EXPECT_EQ(grinding->CAMLT, 2);
    EXPECT_EQ(grinding->DEPLOYBUCD, QStringLiteral("P0001"));
    EXPECT_EQ(grinding->DEPLOYKOTEIPTNCD, QStringLiteral("PT01"));
    EXPECT_EQ(part->GetKoutei(3)->WaritukeKbn(), wkKorogasi);
    EXPECT_EQ(part->GetKoutei(4)->WaritukeKbn(), wkTujyo); // kind 7 keeps the step's
    EXPECT_EQ(part->GetKoutei(4)->KankakuD, 3);            // both gaps 0 keep the step's
    EXPECT_EQ(part->GetKoutei(5)->WaritukeKbn(), wkTujyo); // no master row
    EXPECT_EQ(part->GetKoutei(6)->WaritukeKbn(), wkSiireGaicyu);
}

TEST_F(PatternStandInTest, TheSamePersonCheckReadsTheDemoPersonGroups)
{
    HVSetUp().SetUserCode(102, true);
    std::unique_ptr<TKeikaku> plan = NewPlan();
    plan->KoteiPtnAdd(0, {Row("K010"), Row("K070")});
    TBuhin* part = plan->GetBuhin(1);
    part->Selected = true;
    part->GetKoutei(1)->Selected = true;
    part->GetKoutei(2)->Selected = true;
    // Both steps are selected and the step range set to 1..2 before the group check.
    plan->SetSelKoStSeqNo(1);
    plan->SetSelKoEdSeqNo(2);
    // The heat treatment comes as a multi-piece step; the check wants
    // person-allocated steps.
    part->GetKoutei(2)->SetWaritukeKbn(wkTujyo);

    // TW01 (000002, 000003) and TW03 (000003, 000005) share 000003.
    TKouteiGroups enabled;
    // CheckGroupEnabled fills in the group kinds the selection allows; a null second argument is
    // passed in both calls.
    plan->CheckGroupEnabled(enabled, nullptr);
    EXPECT_TRUE(enabled.Contains(kgDouitsuTantoGR));
    EXPECT_TRUE(enabled.Contains(kgJunfudo));

    // TW01 and TW02 (000004, 000005) share nobody.
    part->GetKoutei(2)->SetTantoFukaGr(QStringLiteral("TW02"));
    // With step 2 moved to TW02 no person is shared, so the same-person kind drops out while
    // any-order stays.
    plan->CheckGroupEnabled(enabled, nullptr);
    EXPECT_FALSE(enabled.Contains(kgDouitsuTantoGR));
    EXPECT_TRUE(enabled.Contains(kgJunfudo));
}

} // namespace
