// The order lock and read against the stand-in server and its demo order
// S2026-001.

#include <QSet>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "plan/model/keikaku.h"
#include "plan/model/keikaku_save_check.h"
#include "plan/plan_standin_env.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/raw_session.h"
#include "support/standin_server.h"
#include "util/orvel_dates.h"

namespace {

using plat::Json;

const QString kOrder = QStringLiteral("S2026-001");

class KeikakuReadStandInTest : public TPlanStandInTest
{
protected:
    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        if (HasFatalFailure())
            return;
        // The plan's session: its own log id, named on every request.
        TRawSession own;
        ASSERT_TRUE(own.Open(*Server));
        DM->SetLogID(own.LogID);
        DM->IdHTTP()->SetHeader(QStringLiteral("exelogid"), QString::number(own.LogID));
        // The import prepares the module's client this way before it locks.
        plat::THttpClient& http = Env->Module().IdHTTP;
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Server->Token);
        http.SetHeader(QStringLiteral("exelogid"), QString::number(own.LogID));
        Plan = std::make_unique<TKeikaku>();
        Id = OrderId(kOrder);
        ASSERT_GT(Id, 0);
    }
    void TearDown() override
    {
        if (Plan && DM)
            Plan->UnlockData();
        TPlanStandInTest::TearDown();
    }

    // The import's order: clear, number, lock, read, edit mode.
    void LockAndRead()
    {
        Plan->Clear();
        Plan->SeizoNo = kOrder;
        ASSERT_EQ(Plan->LockData(Id).StatusCode, 200);
        std::unique_ptr<Json> root;
        const THVResponseRec r = Plan->RequestAPI(Id, root);
        ASSERT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
        ASSERT_TRUE(root);
        Plan->ReadProcesses(kOrder, *root);
        Plan->SetEditMode(emEdit);
    }

    int Id = 0;
};

TEST_F(KeikakuReadStandInTest, LockIsExclusiveAndGoesWithReleaseAndLogout)
{
    TRawSession b;
    ASSERT_TRUE(b.Open(*Server));
    ASSERT_EQ(Plan->LockData(Id).StatusCode, 200);
    // Locking again in the same session is fine.
    EXPECT_EQ(Plan->LockData(Id).StatusCode, 200);
    // B is refused with the server's JSON text.
    const plat::THttpResponse refused =
        b.Http.Post(Server->BaseURL + QStringLiteral("/api/lock/seizomst/%1").arg(b.LogID),
                    QByteArray("[{\"id\":\"") + QByteArray::number(Id) + "\"}]");
    EXPECT_EQ(refused.StatusCode, 423);
    EXPECT_NO_THROW(plat::JsonParse(refused.Body));
    EXPECT_FALSE(refused.Body.contains(Server->Token.toUtf8()));
    // B's own release frees nothing of A's. (Both sessions hold the one demo
    // token here, which may name either log id; another operator's DELETE
    // on A's log id is refused with 403 in the server's own tests.)
    EXPECT_EQ(b.Release(*Server), 200);
    EXPECT_EQ(b.Lock(*Server, Id), 423);
    // A's release lets B lock; then A is refused the same way.
    Plan->UnlockData();
    EXPECT_FALSE(Plan->LockHeld());
    EXPECT_EQ(b.Lock(*Server, Id), 200);
    const THVResponseRec r = Plan->LockData(Id);
    EXPECT_EQ(r.StatusCode, 423);
    EXPECT_FALSE(r.ResultText.isEmpty());
    // The refusal names B's session and when the server drops it.
    TLockHolderAnswer holder;
    QString why;
    ASSERT_TRUE(KeikakuLockHolder(r.ResultText, holder, why)) << why.toStdString();
    EXPECT_EQ(holder.LogId, b.LogID);
    EXPECT_TRUE(holder.LastCall.isValid() && holder.DropAt.isValid()) << r.ResultText.toStdString();
    EXPECT_EQ(holder.LastCall.secsTo(holder.DropAt), 16 * 60);
    // B's logout frees its locks.
    EXPECT_EQ(b.Logout(*Server), 200);
    EXPECT_EQ(Plan->LockData(Id).StatusCode, 200);
}

TEST_F(KeikakuReadStandInTest, RacingLocksGiveOne200)
{
    TRawSession x, y;
    ASSERT_TRUE(x.Open(*Server));
    ASSERT_TRUE(y.Open(*Server));
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> xs{0}, ys{0};
        std::thread tx([&] { xs = x.Lock(*Server, Id); });
        std::thread ty([&] { ys = y.Lock(*Server, Id); });
        tx.join();
        ty.join();
        EXPECT_EQ((xs == 200) + (ys == 200), 1) << xs << " " << ys;
        EXPECT_EQ(x.Release(*Server), 200);
        EXPECT_EQ(y.Release(*Server), 200);
    }
}

TEST_F(KeikakuReadStandInTest, AFailedReadAfterTheLockStillFreesTheOrder)
{
    TRawSession b;
    ASSERT_TRUE(b.Open(*Server));
    ASSERT_EQ(Plan->LockData(Id).StatusCode, 200);
    std::unique_ptr<Json> root;
    // An id the server does not know: the read fails and the import gives up.
    EXPECT_EQ(Plan->RequestAPI(999999, root).StatusCode, 500);
    EXPECT_FALSE(root);
    EXPECT_EQ(Plan->BuhinCount(), 0);
    EXPECT_EQ(Plan->EditMode(), emNone);
    Plan->SetEditMode(emNone);
    Plan->SeizoNo.clear();
    EXPECT_EQ(b.Lock(*Server, Id), 200);
    EXPECT_EQ(b.Release(*Server), 200);
}

TEST_F(KeikakuReadStandInTest, TheDemoOrderIsReadComplete)
{
    HVSetUp().BuhinLevelKanri = true;
    LockAndRead();
    const TKeikaku& p = *Plan;
    EXPECT_EQ(p.SeizoNo, kOrder);
    EXPECT_EQ(p.Hinmei1, QStringLiteral("搬送台車ユニット"));
    EXPECT_EQ(p.KanagataNm1, QStringLiteral("搬送台車"));
    EXPECT_EQ(p.KeizanH, 480);
    EXPECT_EQ(p.SeizoColor, 255);
    EXPECT_DOUBLE_EQ(p.Mkin, 950000.5);
    EXPECT_EQ(p.LastNoB(), 2);
    ASSERT_EQ(p.BuhinCount(), 2);
    const TBuhin* p1 = p.GetBuhin(1);
    const TBuhin* p2 = p.GetBuhin(2);
    EXPECT_EQ(p1->No(), 1);
    EXPECT_EQ(p2->ParentBuhin(), p1);
    EXPECT_EQ(p1->ZaisituCd, 3);
    EXPECT_EQ(p1->EXCELFILE, QStringLiteral("parts.xlsx"));
    EXPECT_EQ(p.SynaiBuhinCount, 2);
    ASSERT_EQ(p1->KouteiCount(), 3);
    ASSERT_EQ(p2->KouteiCount(), 3);
    EXPECT_EQ(p1->LastNoK(), 3);
    const TKoutei* a = p1->GetKoutei(1);
    const TKoutei* b = p1->GetKoutei(2);
    const TKoutei* c = p1->GetKoutei(3);
    const TKoutei* d = p2->GetKoutei(1);
    EXPECT_EQ(p.ProcessDictionaryCount(), 6);
    // States: complete, started, allocated only; the rolling step allocated.
    EXPECT_EQ(a->JoutaiKubun, 4);
    EXPECT_EQ(b->JoutaiKubun, 2);
    EXPECT_EQ(c->JoutaiKubun, 0);
    EXPECT_EQ(d->JoutaiKubun, 1);
    EXPECT_EQ(a->KouteiCode(), QStringLiteral("K010"));
    EXPECT_EQ(b->KousuK(), 120);
    // Actuals: the steps' results and the one on no step.
    EXPECT_EQ(a->MaedanJ, 10);
    EXPECT_EQ(a->YuujinJ, 25);
    EXPECT_EQ(p.JH, 35 + 60 + 60 + 30);
    EXPECT_EQ(p1->KousuJ, 35 + 60);
    EXPECT_GT(p1->JissekiSt, 0);
    EXPECT_LE(p1->JissekiSt, a->JissekiSt);
    // Part spans from the steps' dates.
    EXPECT_DOUBLE_EQ(p1->SaisouSt, a->SaisouSt);
    EXPECT_DOUBLE_EQ(p1->SaisouEd, c->SaisouEd);
    // Purchase data of the outsourced step.
    EXPECT_EQ(c->WaritukeKbn(), wkSiireGaicyu);
    EXPECT_EQ(c->HacyuNo, QStringLiteral("PO-2026-001"));
    EXPECT_EQ(c->Hacyu->HHACYUNO, QStringLiteral("PO-2026-001"));
    EXPECT_DOUBLE_EQ(c->Hacyu->HHACYUTANKA, 800.5);
    EXPECT_EQ(c->HACYUTANICD, 1);
    EXPECT_TRUE(a->Hacyu->HHACYUNO.isEmpty());
    // The rolling step's sets.
    ASSERT_NE(d->KeikakuSub, nullptr);
    EXPECT_EQ(d->KeikakuSub->KOROGASISUU(), 3);
    EXPECT_EQ(d->KeikakuSub->KoteiCount(), 2);
    EXPECT_EQ(d->KeikakuSub->TotalKeiH(), 645);
    EXPECT_EQ(d->KeikakuSub->GetJMaedanH(1), 20);
    EXPECT_EQ(d->KeikakuSub->GetJYujinH(2), 40);
    EXPECT_EQ(d->KeikakuSub->GetJH(3), 0);
    // Links: consecutive and across parts taken, step 1 to 3 dropped.
    ASSERT_EQ(a->KetugouAList.size(), 1);
    EXPECT_EQ(a->KetugouAList[0], b);
    ASSERT_EQ(d->KetugouBList.size(), 1);
    EXPECT_EQ(d->KetugouBList[0], c);
    // Candidates and their targets.
    TGaicyuKouhoManager* m = p.GaicyuKouhoManager();
    ASSERT_EQ(m->Count(), 2);
    EXPECT_EQ(p2->GaicyuKouhoData, m->GetItems(0));
    EXPECT_EQ(c->GaicyuKouhoData, m->GetItems(1));
    // Columns: the cross-part successor follows its predecessor.
    EXPECT_EQ(a->Col, 1);
    EXPECT_EQ(c->Col, 3);
    EXPECT_EQ(d->Col, 4);
    EXPECT_EQ(p2->GetKoutei(3)->Col, 6);
    // Selection and display.
    EXPECT_EQ(p.SelBuSeqNo(), 1);
    EXPECT_EQ(p.SelKoSeqNo(), 1);
    EXPECT_EQ(p.DispBuhinCount(), 2);
    // Without the settings no SQL read ran.
    EXPECT_EQ(b->SagyoKCount(), 0);
    EXPECT_FALSE(Env->Module().queSelKeikakuS.Active());
    EXPECT_EQ(p.SeizoDMstManager()->SeizoDMstCount(), 0);
    EXPECT_TRUE(d->SeizoBucket.isEmpty());
}

TEST_F(KeikakuReadStandInTest, TheSqlReadsWithTheirSettings)
{
    HVSetUp().SetUserCode(13, true);
    HVSetUp().SetUserCode(53, true);
    HVSetUp().SetUserCode(51, true);
    // The demo's bucket master is empty: the bucket the rolling step names.
    ASSERT_TRUE(Server->RunSql(QStringLiteral(
        "INSERT OR IGNORE INTO BUCKETMST (BUCKETCD, BUCKETNM, UNYOKBN) VALUES ('B01', '組立バケット', 0)")));
    LockAndRead();
    const TKoutei* b = Plan->GetKoutei(1, 2);
    const TKoutei* d = Plan->GetKoutei(2, 1);
    // Sub-operations of the started step, in their order.
    ASSERT_GE(b->SagyoKCount(), 1);
    const TSagyoKotei* s = b->GetSKoutei(1);
    EXPECT_EQ(s->SagyoCd, QStringLiteral("SK01"));
    EXPECT_EQ(s->SeqNo, 1);
    EXPECT_EQ(s->Yujinh, 30);
    EXPECT_EQ(s->JMaedanh, 10);
    EXPECT_EQ(s->JKbn, 2);
    EXPECT_EQ(Plan->GetKoutei(1, 1)->SagyoKCount(), 0);
    // The sub-operation query stays open for the editor.
    EXPECT_TRUE(Env->Module().queSelKeikakuS.Active());
    // Major-schedule rows: every master entry, D1 with its stored values; the
    // code the master lacks is not joined.
    const TSeizoDMstManager* m = Plan->SeizoDMstManager();
    EXPECT_EQ(m->ReadSeizoNo(), kOrder);
    ASSERT_GE(m->SeizoDMstCount(), 1);
    const TSeizoDMst* d1 = m->SearchSeizoDMst(QStringLiteral("D1"));
    ASSERT_NE(d1, nullptr);
    EXPECT_TRUE(d1->FReadFlg);
    EXPECT_EQ(d1->FKEIH, 600);
    EXPECT_EQ(d1->FJH, 250);
    EXPECT_EQ(d1->FZANKOUSU, 350);
    EXPECT_EQ(d1->FSTATE, 2);
    EXPECT_FALSE(d1->FKouteiDMstDeletedFlg);
    EXPECT_EQ(m->SearchSeizoDMst(QStringLiteral("D9")), nullptr);
    ASSERT_EQ(m->SeizoDMstCount(), 2);
    const TSeizoDMst* d2 = m->SearchSeizoDMst(QStringLiteral("D2"));
    ASSERT_NE(d2, nullptr);
    EXPECT_FALSE(d2->FReadFlg);
    EXPECT_EQ(d2->FKEIH, 0);
    EXPECT_EQ(d2->FDAINITEINM, QStringLiteral("組立検査"));
    // The display list and the planned minutes per major schedule.
    Plan->SeizoDMstManager()->ListUpDispSeizoDMst();
    EXPECT_EQ(m->DispSeizoDMstCount(), 2);
    qint64 planned = 0;
    for (const auto& part : Plan->BuhinList)
        for (const auto& step : part->KouteiList)
            planned += step->KousuK();
    const qint64 perSchedule = m->GetSeizoDMst(0)->FKEIH + m->GetSeizoDMst(1)->FKEIH;
    EXPECT_GT(perSchedule, 0);
    EXPECT_LE(perSchedule, planned);
    EXPECT_TRUE(d1->Changed());
    for (int i = 1; i < m->SeizoDMstCount(); ++i)
        EXPECT_LT(QString::compare(m->GetSeizoDMst(i - 1)->FDAINITEICD, m->GetSeizoDMst(i)->FDAINITEICD), 0);
    // The bucket of the rolling step.
    EXPECT_EQ(d->SeizoBucket, QStringLiteral("B01"));
    EXPECT_EQ(d->SeizoBucketNM, QStringLiteral("組立バケット"));
    EXPECT_TRUE(Plan->GetKoutei(1, 1)->SeizoBucket.isEmpty());
    EXPECT_FALSE(Env->Module().queBucket.Active());
}

TEST_F(KeikakuReadStandInTest, ASubRecordFromAStoredRowTakesTheJigNames)
{
    // The jig group of row 2 has no name in the demo: its name stays as it was.
    THVQuery q;
    q.Connection = DM->Database();
    q.SQL().SetLines({QStringLiteral(" SELECT * FROM KEIKAKUSUB WHERE SEIZONO = :SEIZONO ")});
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(kOrder);
    TKeikakuSub sub(nullptr, nullptr, dsNew);
    sub.SetDataFromQuery(&q);  // not open: nothing
    EXPECT_EQ(sub.KOROGASISUU(), 0);
    q.Open();
    ASSERT_FALSE(q.Eof());
    sub.JiguList[1].JiguNM = QStringLiteral("kept");
    sub.SetDataFromQuery(&q);
    EXPECT_EQ(sub.KOROGASISUU(), 3);
    EXPECT_EQ(sub.TotalKeiH(), 645);
    EXPECT_EQ(sub.JiguList[0].JiguCD, QStringLiteral("J001"));
    EXPECT_EQ(sub.JiguList[0].JiguNM, QStringLiteral("旋盤チャック"));
    EXPECT_EQ(sub.JiguList[1].JiguwariGRCD, QStringLiteral("JG01"));
    EXPECT_EQ(sub.JiguList[1].JiguNM, QStringLiteral("kept"));
}

} // namespace
