// The background order read and the order deletion against the stand-in and
// its demo order S2026-001 (which has a purchased part).

#include <QElapsedTimer>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/plan_standin_env.h"
#include "platform/json.h"
#include "platform/threads.h"
#include "support/raw_session.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

namespace {

const QString kOrder = QStringLiteral("S2026-001");

class KeikakuAsyncStandInTest : public TPlanStandInTest
{
protected:
    // One server serves the whole suite. Its clock is fixed so that server dates do not depend on
    // the day of the run. Request logging is on so the deletion test can count what went out.
    static void SetUpTestSuite()
    {
        TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"));
        options.LogRequests = true;
        Server = std::make_unique<TStandInServer>(options);
    }

    // Opens a raw session and puts its log ID into DM and into the exelogid header of both HTTP
    // clients. Requests from the plan then belong to Own's session, and the lock checks below rely
    // on that.
    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        // If the base setup failed fatally, returning here avoids using a server or DM that does
        // not exist.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Own.Open(*Server));
        DM->SetLogID(Own.LogID);
        DM->IdHTTP()->SetHeader(QStringLiteral("exelogid"), QString::number(Own.LogID));
        Env->Module().IdHTTP.SetHeader(QStringLiteral("exelogid"), QString::number(Own.LogID));
        Plan = std::make_unique<TKeikaku>();
        Id = OrderId(kOrder);
        ASSERT_GT(Id, 0);
    }
    void TearDown() override
    {
        // Releases the plan's lock on the shared server so that later tests can lock the same
        // order. The check covers a SetUp that stopped before Plan or DM existed.
        if (Plan && DM)
            Plan->UnlockData();
        TPlanStandInTest::TearDown();
    }

    // Starts a read and lets the main thread run until it calls back.
    void ReadAndWait(TKeikaku& Target, int SeizoID, bool ExecLock)
    {
        // Calls is reset so that the loop waits for this read's callback, for up to 20 s. The
        // callback runs through the main thread's message queue, so the loop pumps messages. The
        // 20 extra rounds let a second callback show up.
        Calls = 0;
        Target.ReadData(0, kOrder, SeizoID, ExecLock, [this](int AStatus, const QString& AText) {
            ++Calls;
            Status = AStatus;
            Text = AText;
            MainThread = plat::IsMainThread();
        });
        QElapsedTimer t;
        t.start();
        while (Calls == 0 && t.elapsed() < 20000) {
            plat::ProcessMessages();
            QThread::msleep(5);
        }
        for (int i = 0; i < 20; ++i) {
            plat::ProcessMessages();
            QThread::msleep(5);
        }
    }

    TRawSession Own;
    int Id = 0;
    int Calls = 0;
    int Status = -1;
    QString Text;
    bool MainThread = false;
};

TEST_F(KeikakuAsyncStandInTest, ReadByNumberWithLockEqualsTheSynchronousRead)
{
    QStringList progress;
    // Each progress event must arrive on the main thread, for this plan, as a get request. The
    // stages are recorded so their order can be compared.
    Env->Module().OnProgress = [&](THVRequestType Type, TD2ProgressType Stage, TKeikaku* Sender, int, int) {
        EXPECT_EQ(Type, hvreqGet);
        EXPECT_EQ(Sender, Plan.get());
        EXPECT_TRUE(plat::IsMainThread());
        progress << QString::number(Stage);
    };
    // SeizoID 0 means the order is found by its number.
    ReadAndWait(*Plan, 0, true);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Status, 200) << Text.toStdString();
    EXPECT_TRUE(MainThread);
    EXPECT_EQ(progress, QStringList({QString::number(prgInitialize), QString::number(prgRead),
                                     QString::number(prgFinalize)}));
    EXPECT_EQ(Plan->ReadID, Id);
    EXPECT_TRUE(Plan->LockHeld());
    Env->Module().OnProgress = nullptr;

    // The same order read step by step gives the same parts and header.
    TKeikaku direct;
    // Reads the same order synchronously through RequestAPI and ReadProcesses. Every part,
    // numbered from 1, and the header are then compared as JSON dumps.
    direct.Clear();
    std::unique_ptr<plat::Json> root;
    ASSERT_EQ(direct.RequestAPI(Id, root).StatusCode, 200);
    direct.ReadProcesses(kOrder, *root);
    ASSERT_GT(Plan->BuhinCount(), 0);
    const auto parts = [](const TKeikaku& Plan) {
        plat::Json all = plat::Json::array();
        for (int i = 1; i <= Plan.BuhinCount(); ++i)
            all.push_back(Plan.GetBuhin(i)->ToJson(i));
        return plat::JsonDump(all);
    };
    EXPECT_EQ(parts(*Plan), parts(direct));
    EXPECT_EQ(plat::JsonDump(Plan->SeizoMstToJson(kOrder)), plat::JsonDump(direct.SeizoMstToJson(kOrder)));

    // Another session is refused while this one holds the lock.
    TRawSession other;
    ASSERT_TRUE(other.Open(*Server));
    // Switching the log ID and the header turns the next read into another session. It gets 423,
    // reads no parts and leaves ReadID at 0. Own's identity is then restored so TearDown unlocks
    // as Own.
    DM->SetLogID(other.LogID);
    Env->Module().IdHTTP.SetHeader(QStringLiteral("exelogid"), QString::number(other.LogID));
    TKeikaku second;
    ReadAndWait(second, Id, true);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Status, 423);
    EXPECT_EQ(second.BuhinCount(), 0);
    EXPECT_EQ(second.ReadID, 0);
    DM->SetLogID(Own.LogID);
    Env->Module().IdHTTP.SetHeader(QStringLiteral("exelogid"), QString::number(Own.LogID));
}

TEST_F(KeikakuAsyncStandInTest, DeletionAsksThenReportsThatNothingWasDeleted)
{
    // User code 18 is switched on for this test and off again at its end.
    HVSetUp().UserCode[18] = true;
    ReadAndWait(*Plan, Id, true);
    ASSERT_EQ(Status, 200);
    const int parts = Plan->BuhinCount();
    int optionEvents = 0;
    Env->Module().SetOnSaveDataOption([&](THVRequestType Type, TKeikaku* AKeikaku, TKeikaku* Read) {
        EXPECT_EQ(Type, hvreqDelete);
        EXPECT_EQ(AKeikaku, Plan.get());
        EXPECT_EQ(Read, Plan.get());
        ++optionEvents;
    });

    // S2026-001 has a purchased part, so a warning question comes before the error. SZ0001 shows
    // the error alone. In both cases DeleteSeizo returns false.
    struct
    {
        const char* Order;
        bool Question;
    } cases[] = {{"S2026-001", true}, {"SZ0001", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Order);
        Env->Dialogs().Clear();
        // Requests logged before this index belong to earlier cases.
        const int before = static_cast<int>(Server->Requests().size());
        EXPECT_FALSE(Plan->DeleteSeizo(QString::fromLatin1(c.Order), Plan.get()));
        // The stand-in logs a request once it has answered it.
        QElapsedTimer t;
        t.start();
        // Waits up to 3 s for the first logged request, then 300 ms more so that any further
        // request would be counted.
        while (Server->Requests().size() <= before && t.elapsed() < 3000)
            QThread::msleep(20);
        QThread::msleep(300);
        const QStringList after = Server->Requests().mid(before);
        // Only the purchased-part count went out.
        ASSERT_EQ(after.size(), 1) << after.join(u'\n').toStdString();
        EXPECT_TRUE(after[0].contains(QStringLiteral("/sql"))) << after[0].toStdString();

        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), c.Question ? 2u : 1u);
        if (c.Question) {
            EXPECT_EQ(boxes[0].Box.Type, plat::TMsgDlgType::mtWarning);
            EXPECT_EQ(boxes[0].Box.Text, QStringLiteral("購買部品が登録されています。あわせて削除しますか？"));
        }
        EXPECT_EQ(boxes.back().Box.Type, plat::TMsgDlgType::mtError);
        // The error text starts with the MES_ERRORDELETE caption followed by CRLF.
        EXPECT_TRUE(boxes.back().Box.Text.startsWith(gloOrvelLib_GetCaption(QStringLiteral("MES_ERRORDELETE")) +
                                                     QStringLiteral("\r\n")));
    }
    // The save-option event fires once per case, for two cases in all.
    EXPECT_EQ(optionEvents, 2);
    // The plan, the order on the server and the lock stay.
    EXPECT_EQ(Plan->BuhinCount(), parts);
    EXPECT_EQ(OrderId(kOrder), Id);
    EXPECT_TRUE(Plan->LockHeld());
    TRawSession other;
    ASSERT_TRUE(other.Open(*Server));
    // Another session still gets 423, which shows that Own keeps the lock on the order.
    EXPECT_EQ(other.Lock(*Server, Id), 423);
    HVSetUp().UserCode[18] = false;
}

} // namespace
