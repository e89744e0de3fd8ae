// The save request against the stand-in server and its demo order
// S2026-001: lock, read, extend, save, read again; refusals; a renamed
// order; a server that is gone.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_standin_env.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/standin_server.h"

namespace {

using plat::Json;

const QString kOrder = QStringLiteral("S2026-001");

class LqpSaveStandInTest : public TPlanStandInTest
{
protected:
    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        if (HasFatalFailure())
            return;
        LogID = LoginThroughModule();
        ASSERT_GT(LogID, 0);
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
    void LockAndRead(TKeikaku& APlan, const QString& SeizoNo)
    {
        APlan.Clear();
        APlan.SeizoNo = SeizoNo;
        ASSERT_EQ(APlan.LockData(Id).StatusCode, 200);
        std::unique_ptr<Json> root;
        const THVResponseRec r = APlan.RequestAPI(Id, root);
        ASSERT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
        ASSERT_TRUE(root);
        APlan.ReadProcesses(SeizoNo, *root);
        APlan.SetEditMode(emEdit);
    }

    // The order as stored now, as the body a save of it would send (no lock
    // taken).
    Json StoredBody(const QString& SeizoNo)
    {
        TKeikaku fresh;
        fresh.SeizoNo = SeizoNo;
        std::unique_ptr<Json> root;
        const THVResponseRec r = fresh.RequestAPI(Id, root);
        EXPECT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
        if (!root)
            return Json();
        fresh.ReadProcesses(SeizoNo, *root);
        return plat::JsonParse(Env->Module().CreatePostContents(nullptr, &fresh));
    }

    // A new part with three linked steps, the second consecutive with two
    // set rows, the third tied to a new candidate.
    void AddPartWithSteps(TKeikaku& APlan)
    {
        TBuhin* part = APlan.BuhinAdd();
        part->NewNo();
        part->Bangou = QStringLiteral("NEW-1");
        part->BuhinName = QStringLiteral("Bracket");
        part->Suryo = 4;
        int id = 990001;
        for (int k = 1; k <= 3; ++k) {
            TKoutei* step = part->KouteiInsL();
            step->NewKMSEQNO(id++);
            step->KEIKOMAEDANH = 10 * k;
            step->KEIKOYUJINH = 60 * k;
            step->KakouMei = QStringLiteral("step %1").arg(k);
        }
        TKoutei* renzoku = part->GetKoutei(2);
        renzoku->SetWaritukeKbn(wkRenzoku);
        renzoku->KeikakuSub = std::make_unique<TKeikakuSub>(renzoku, nullptr, dsNew);
        renzoku->KeikakuSub->SetKOROGASISUU(2);
        renzoku->KeikakuSub->JiguList[0].MaedanH = 5;
        renzoku->KeikakuSub->JiguList[0].JiguCD = QStringLiteral("JG1");
        renzoku->KeikakuSub->JiguList[1].YujinH = 25;
        // A link from a step of the order's first part to the new part.
        if (APlan.BuhinCount() > 1 && APlan.GetBuhin(1)->KouteiCount() > 0)
            APlan.GetKoutei(1, 1)->LinkTo(part->GetKoutei(1));
    }

    int LogID = 0;
    int Id = 0;
};


// Members whose stored value legitimately differs from what a new part sent:
// the part's row keys come from the server.
void DropRowKeys(Json& Body)
{
    for (Json& part : Body["parts"]) {
        part.erase("updseqkey");
        part.erase("optseqkey");
    }
}

TEST_F(LqpSaveStandInTest, ReadSaveReadGivesTheSameOrder)
{
    LockAndRead(*Plan, kOrder);
    AddPartWithSteps(*Plan);
    Json sent;
    // Amounts are exact decimals in memory: compare the text the server got.
    Env->Module().OnCreatePostContents = [&](TKeikaku*, TKeikaku*, Json& body) {
        sent = plat::JsonParse(plat::JsonDump(body));
    };
    const THVResponseRec rec = Env->Module().PostRequest(Env->Module().SaveKeikaku(), Plan.get());
    Env->Module().OnCreatePostContents = nullptr;
    ASSERT_EQ(rec.StatusCode, 200) << rec.ResultText.toStdString();
    ASSERT_FALSE(rec.RaiseException);
    EXPECT_EQ(plat::JsonParse(rec.ResultText)["id"], Id);

    // What the body carried must be what a fresh read of the stored order
    // would send again, candidates, set records and links included.
    Json stored = StoredBody(kOrder);
    DropRowKeys(sent);
    DropRowKeys(stored);
    EXPECT_EQ(sent["seizomst"], stored["seizomst"]);
    EXPECT_EQ(sent["seizoopt"], stored["seizoopt"]);
    EXPECT_EQ(sent["parts"], stored["parts"]);
    ASSERT_EQ(sent["processes"].size(), stored["processes"].size());
    for (std::size_t i = 0; i < sent["processes"].size(); ++i)
        EXPECT_EQ(sent["processes"][i], stored["processes"][i]) << "step " << i;
    EXPECT_EQ(sent["links"], stored["links"]);
    EXPECT_EQ(sent["gaicyukouho"].size(), stored["gaicyukouho"].size());
    for (std::size_t i = 0; i < sent["gaicyukouho"].size(); ++i)
        EXPECT_EQ(sent["gaicyukouho"][i]["links"], stored["gaicyukouho"][i]["links"]) << "candidate " << i;
    bool sawSet = false;
    for (const Json& p : stored["processes"])
        if (p["kmseqno"] == 990002) {
            sawSet = true;
            EXPECT_EQ(p["korogasisuu"], 2);
            EXPECT_EQ(p["sub"].size(), 2u);
        }
    EXPECT_TRUE(sawSet);
}

// Gives the step with id From the id To everywhere the body names it.
void RenameStep(Json& Body, const Json From, int To)
{
    for (Json& p : Body["processes"])
        if (p["kmseqno"] == From)
            p["kmseqno"] = To;
    for (Json& l : Body["links"]) {
        if (l["motokmseqno"] == From)
            l["motokmseqno"] = To;
        if (l["sakikmseqno"] == From)
            l["sakikmseqno"] = To;
    }
    for (Json& c : Body["gaicyukouho"])
        if (c.value("gaicyudasitype", 0) == 2 || c.value("gaicyudasitype", 0) == 3)
            for (Json& t : c["links"])
                if (t == From)
                    t = To;
}

TEST_F(LqpSaveStandInTest, EachRefusalAnswersItsStatusAndChangesNothing)
{
    const Json before = StoredBody(kOrder);
    ASSERT_FALSE(before.is_null());
    // A step id stored under another order.
    THVQuery& q = Env->Module().qCheck;
    q.Close();
    q.SQL().SetLines({QStringLiteral(" SELECT MIN(KMSEQNO) AS K FROM KEIKAKUMST WHERE SEIZONO <> :SEIZONO ")});
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(kOrder);
    q.Open();
    const int foreignStep = q.FieldByName(QStringLiteral("K"))->AsInteger();
    q.Close();
    ASSERT_GT(foreignStep, 0);

    struct TCase
    {
        const char* What;
        int Status;
        std::function<void(Json&)> Edit;
    };
    const TCase cases[] = {
        {"nothing changed", 200, [](Json&) {}},
        {"part number repeated", 400, [](Json& b) { b["parts"].push_back(b["parts"][0]); }},
        {"failed id draw", 400, [](Json& b) { RenameStep(b, b["processes"][0]["kmseqno"], -1); }},
        {"link to a step outside the body", 400,
         [](Json& b) {
             b["links"].push_back({{"motokmseqno", b["processes"][0]["kmseqno"]}, {"motokoteino", 1},
                                   {"motobuno", 1}, {"sakikmseqno", 987654321}, {"sakikoteino", 1},
                                   {"sakibuno", 1}});
         }},
        {"option row of another order", 400, [](Json& b) { b["seizoopt"]["seizono"] = "ELSE"; }},
        {"date of the wrong form", 400, [](Json& b) { b["parts"][0]["bucyakuymd"] = "2026/01/01"; }},
        {"empty number change", 400, [](Json& b) { b["change_seizono"] = nullptr; }},
        {"unknown order", 404,
         [](Json& b) {
             b["seizomst"]["seizono"] = "NO-SUCH";
             b["seizoopt"]["seizono"] = "NO-SUCH";
         }},
        {"step of another order", 409, [&](Json& b) { RenameStep(b, b["processes"][0]["kmseqno"], foreignStep); }},
    };
    for (const TCase& c : cases) {
        // The import reads the order before every save.
        LockAndRead(*Plan, kOrder);
        Env->Module().OnCreatePostContents = [&](TKeikaku*, TKeikaku*, Json& body) { c.Edit(body); };
        const THVResponseRec rec = Env->Module().PostRequest(nullptr, Plan.get());
        EXPECT_EQ(rec.StatusCode, c.Status) << c.What << ": " << rec.ResultText.toStdString();
        EXPECT_EQ(rec.RaiseException, c.Status != 200) << c.What;
    }
    Env->Module().OnCreatePostContents = nullptr;

    // Without the session's lock: 423.
    LockAndRead(*Plan, kOrder);
    Plan->UnlockData();
    THVResponseRec rec = Env->Module().PostRequest(nullptr, Plan.get());
    EXPECT_EQ(rec.StatusCode, 423) << rec.ResultText.toStdString();
    EXPECT_TRUE(rec.RaiseException);

    // Another session's log id: 403; no session: 401.
    LockAndRead(*Plan, kOrder);
    DM->SetLogID(LogID + 1000);
    rec = Env->Module().PostRequest(nullptr, Plan.get());
    EXPECT_EQ(rec.StatusCode, 403) << rec.ResultText.toStdString();
    DM->SetLogID(LogID);
    LockAndRead(*Plan, kOrder);
    DM->SetSessionID(QStringLiteral("not-a-token"));
    rec = Env->Module().PostRequest(nullptr, Plan.get());
    EXPECT_EQ(rec.StatusCode, 401) << rec.ResultText.toStdString();
    DM->SetSessionID(Server->Token);
    Env->Module().IdHTTP.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Server->Token);

    EXPECT_EQ(StoredBody(kOrder), before);
}

TEST_F(LqpSaveStandInTest, RenamedOrderKeepsItsIdUnderTheNewNumber)
{
    const QString renamed = QStringLiteral("S2026-001R");
    LockAndRead(*Plan, kOrder);
    TKeikaku snapshot;
    snapshot.SeizoNo = kOrder;
    Plan->SeizoNo = renamed;
    THVResponseRec rec = Env->Module().PostRequest(&snapshot, Plan.get());
    ASSERT_EQ(rec.StatusCode, 200) << rec.ResultText.toStdString();
    EXPECT_EQ(OrderId(renamed), Id);
    EXPECT_EQ(OrderId(kOrder), 0);
    const Json stored = StoredBody(renamed);
    EXPECT_EQ(stored["seizomst"]["seizono"], renamed.toStdString());
    EXPECT_GT(stored["processes"].size(), 0u);

    // And back, so the other tests find the demo order.
    LockAndRead(*Plan, renamed);
    snapshot.SeizoNo = renamed;
    Plan->SeizoNo = kOrder;
    rec = Env->Module().PostRequest(&snapshot, Plan.get());
    ASSERT_EQ(rec.StatusCode, 200) << rec.ResultText.toStdString();
    EXPECT_EQ(OrderId(kOrder), Id);
}

TEST_F(LqpSaveStandInTest, ServerGoneIsAFailureNotStatus200)
{
    LockAndRead(*Plan, kOrder);
    DM->SetRestURL(QStringLiteral("https://127.0.0.1:1"));
    const THVResponseRec rec = Env->Module().PostRequest(nullptr, Plan.get());
    DM->SetRestURL(Server->BaseURL);
    EXPECT_NE(rec.StatusCode, 200);
    EXPECT_EQ(rec.StatusCode, 0);
    EXPECT_TRUE(rec.RaiseException);
    EXPECT_FALSE(rec.ResultText.isEmpty());
}

} // namespace
