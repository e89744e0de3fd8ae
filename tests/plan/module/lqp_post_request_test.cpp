// The save request of the plan data module: the body it builds and how it
// posts it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "component/hv_request.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_test_env.h"
#include "platform/file_ops.h"
#include "platform/spool_file.h"
#include "support/scripted_server.h"
#include "support/test_session.h"

namespace {

// Collects an object's member names in the order iteration gives them. The tests compare the
// result with lists in written order, not alphabetical order, so these checks depend on plat::Json
// keeping members in the order the body text had them.
std::vector<std::string> Keys(const plat::Json& Object)
{
    std::vector<std::string> keys;
    for (auto it = Object.begin(); it != Object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Each test gets a fresh environment, an empty snapshot Src and an edited order Upd numbered
// "S-1". Body() builds the request from these two and parses it back, so a test only sets up the
// two orders and reads the result.
class PostRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The module comes from the environment, so a hook set in one test goes away with that
        // test's environment and never reaches the next test.
        Env = std::make_unique<TPlanTestEnv>();
        Src = std::make_unique<TKeikaku>();
        Upd = std::make_unique<TKeikaku>();
        // Upd gets a number so that tests which never touch numbers still produce a body whose
        // seizono members have a value.
        Upd->SeizoNo = QStringLiteral("S-1");
    }
    void TearDown() override
    {
        // The two orders are released before the environment that owns the module, which is the
        // reverse of the order SetUp made them in.
        Src.reset();
        Upd.reset();
        Env.reset();
    }

    TdamLQPDM& Module() { return Env->Module(); }
    // Each call builds the body again from the current state of both orders. Building can also
    // change that state: after one body, the candidates' written columns count as taken.
    plat::Json Body() { return plat::JsonParse(Module().CreatePostContents(Src.get(), Upd.get())); }

    // Parts numbered 1..Parts with Steps steps each, ids part * 100 + step.
    static void Fill(TKeikaku& Plan, int Parts, int Steps) { BuildChainedPlan(Plan, Parts, Steps); }

    std::unique_ptr<TPlanTestEnv> Env;
    std::unique_ptr<TKeikaku> Src;
    std::unique_ptr<TKeikaku> Upd;
};

// With an empty snapshot every part, step and link of the edited order goes into the body, and the
// three deletion and candidate arrays are present but empty.
TEST_F(PostRequestTest, EmptySnapshotSendsTheWholeEditedOrder)
{
    // Two parts with two steps each, so by the part * 100 + step rule the ids are 101, 102, 201
    // and 202.
    Fill(*Upd, 2, 2);
    Upd->GetKoutei(1, 2)->LinkTo(Upd->GetKoutei(2, 1));
    const std::string text = Module().CreatePostContents(Src.get(), Upd.get()).toStdString();
    // The body is one line of compact JSON, with no line breaks between members.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact text";
    const plat::Json body = plat::JsonParse(text);
    // The top-level members and their order are fixed. With no number change, change_seizono is
    // absent and seizomst comes first.
    EXPECT_EQ(Keys(body), (std::vector<std::string>{"seizomst", "seizoopt", "parts", "processes", "links",
                                                    "delete_kmseqno", "delete_buno", "gaicyukouho"}));
    EXPECT_EQ(body["seizomst"]["seizono"], "S-1");
    EXPECT_EQ(body["seizoopt"]["seizono"], "S-1");
    ASSERT_EQ(body["parts"].size(), 2u);
    // buseqno follows the part's position: the second part gets 2.
    EXPECT_EQ(body["parts"][1]["buseqno"], 2);
    ASSERT_EQ(body["processes"].size(), 4u);
    std::vector<int> ids;
    for (const auto& p : body["processes"])
        ids.push_back(p["kmseqno"]);
    EXPECT_EQ(ids, (std::vector<int>{101, 102, 201, 202}));
    // koteiseqno counts within the step's own part. The fourth process overall, 202, is step 2 of
    // part 2, so it gets 2 and not 4.
    EXPECT_EQ(body["processes"][3]["koteiseqno"], 2);
    // The chains of BuildChainedPlan plus the cross-part link, each once.
    EXPECT_EQ(body["links"].size(), 3u);
    EXPECT_EQ(body["delete_kmseqno"], plat::Json::array());
    EXPECT_EQ(body["delete_buno"], plat::Json::array());
    EXPECT_EQ(body["gaicyukouho"], plat::Json::array());

    // A null snapshot is an empty one.
    const plat::Json none = plat::JsonParse(Module().CreatePostContents(nullptr, Upd.get()));
    // Without a snapshot number there is nothing to change from, so change_seizono is left out,
    // just like the first case of the number table below.
    EXPECT_FALSE(none.contains("change_seizono"));
    EXPECT_EQ(none["processes"].size(), 4u);
}

TEST_F(PostRequestTest, KeyNumberAndNumberChange)
{
    struct TCase
    {
        QString Snapshot, Edited;
        bool Change;
        plat::Json ChangeValue;
        std::string Key;
    };
    // Traced case by case. With no snapshot number, the edited "B" becomes the key and there is no
    // change. Equal numbers give no change. "A" to "B" and "A" to "a" both send the new number
    // under the old key, so a difference in letter case alone counts as a change. An emptied
    // number sends change_seizono as null.
    const TCase cases[] = {
        {QString(), QStringLiteral("B"), false, nullptr, "B"},
        {QStringLiteral("A"), QStringLiteral("A"), false, nullptr, "A"},
        {QStringLiteral("A"), QStringLiteral("B"), true, "B", "A"},
        {QStringLiteral("A"), QStringLiteral("a"), true, "a", "A"},
        {QStringLiteral("A"), QString(), true, nullptr, "A"},
    };
    // All cases reuse the same fixture orders. Only the two numbers are changed between cases.
    for (const TCase& c : cases) {
        Src->SeizoNo = c.Snapshot;
        Upd->SeizoNo = c.Edited;
        const plat::Json body = Body();
        const std::string what = c.Snapshot.toStdString() + " -> " + c.Edited.toStdString();
        EXPECT_EQ(body.contains("change_seizono"), c.Change) << what;
        if (c.Change) {
            // When present, change_seizono must be the first member of the body, ahead of
            // seizomst.
            EXPECT_EQ(body.begin().key(), "change_seizono") << what;
            EXPECT_EQ(body["change_seizono"], c.ChangeValue) << what;
        }
        // The key in both records is the snapshot's number whenever there is one, and the edited
        // number only when the snapshot has none.
        EXPECT_EQ(body["seizomst"]["seizono"], c.Key) << what;
        EXPECT_EQ(body["seizoopt"]["seizono"], c.Key) << what;
    }
}

TEST_F(PostRequestTest, OrderWithoutParts)
{
    // Upd has no parts, so all three arrays are empty and the counted totals busuu and keih come
    // out as 0, not null.
    const plat::Json body = Body();
    EXPECT_EQ(body["parts"], plat::Json::array());
    EXPECT_EQ(body["processes"], plat::Json::array());
    EXPECT_EQ(body["links"], plat::Json::array());
    EXPECT_EQ(body["seizomst"]["busuu"], 0);
    EXPECT_EQ(body["seizomst"]["keih"], 0);
}

TEST_F(PostRequestTest, SetRecordsOfConsecutiveAndRollingSteps)
{
    Fill(*Upd, 1, 4);
    // A consecutive step whose set record has a count but no rows that qualify. It must still
    // write korogasisuu and an empty sub array.
    TKoutei* empty = Upd->GetKoutei(1, 1);
    empty->SetWaritukeKbn(wkRenzoku);
    empty->KeikakuSub = std::make_unique<TKeikakuSub>(empty, nullptr, dsNew);
    empty->KeikakuSub->SetKOROGASISUU(3);

    TKoutei* rolling = Upd->GetKoutei(1, 2);
    rolling->SetWaritukeKbn(wkKorogasi);
    rolling->KeikakuSub = std::make_unique<TKeikakuSub>(rolling, nullptr, dsNew);
    // Row 1 is reset before it is filled, so only the planned minutes and the jig code set here
    // decide whether it qualifies.
    TJiguParam& row = rolling->KeikakuSub->JiguList[1];
    row = TJiguParam();
    row.MaedanH = 10;
    row.YujinH = 20;
    row.MujinH = 30;
    row.AtodanH = 40;
    row.JiguCD = QStringLiteral("J1");
    // Row 4 carries only a group code. That is enough for it to qualify, and it is then written
    // with zero minutes.
    rolling->KeikakuSub->JiguList[4].JiguwariGRCD = QStringLiteral("G5");
    // A row with actual minutes only does not qualify.
    rolling->KeikakuSub->JiguList[6].JMaedanH = 5;

    TKoutei* normal = Upd->GetKoutei(1, 3);
    normal->KeikakuSub = std::make_unique<TKeikakuSub>(normal, nullptr, dsNew);
    // A step of the ordinary kind writes no set record, even when a row has minutes.
    normal->KeikakuSub->JiguList[0].MaedanH = 1;

    Upd->GetKoutei(1, 4)->SetWaritukeKbn(wkRenzoku);  // no set record

    const plat::Json body = Body();
    const plat::Json& p = body["processes"];
    // Takes the last two member names. The tests use it to check that korogasisuu and sub close
    // the process object. It assumes the object has at least two members.
    const auto last2 = [](const plat::Json& o) {
        std::vector<std::string> k = Keys(o);
        return std::vector<std::string>(k.end() - 2, k.end());
    };
    EXPECT_EQ(last2(p[0]), (std::vector<std::string>{"korogasisuu", "sub"}));
    EXPECT_EQ(p[0]["korogasisuu"], 3);
    EXPECT_EQ(p[0]["sub"], plat::Json::array());

    // Only rows 1 and 4 qualify, and they appear in row order. Row 6, which has actual minutes
    // only, is skipped.
    ASSERT_EQ(p[1]["sub"].size(), 2u);
    EXPECT_EQ(p[1]["sub"][0], plat::JsonParse(R"({"keimaedanh":10,"keiyujinh":20,"keimujinh":30,"keiatodanh":40,
                                                  "jigucd":"J1","jiguwarigr":null})"));
    // Codes that were never set are written as null, and minutes that were never set are written
    // as 0.
    EXPECT_EQ(p[1]["sub"][1], plat::JsonParse(R"({"keimaedanh":0,"keiyujinh":0,"keimujinh":0,"keiatodanh":0,
                                                  "jigucd":null,"jiguwarigr":"G5"})"));
    EXPECT_EQ(Keys(p[1]["sub"][0]), (std::vector<std::string>{"keimaedanh", "keiyujinh", "keimujinh",
                                                               "keiatodanh", "jigucd", "jiguwarigr"}));
    EXPECT_FALSE(p[2].contains("korogasisuu"));
    EXPECT_FALSE(p[2].contains("sub"));
    EXPECT_FALSE(p[3].contains("korogasisuu"));
    // The consecutive step without a set record ends with the same member as a plain process, so
    // it gains no extra members.
    EXPECT_EQ(Keys(p[3]).back(), "qtx4500key");
}

// Parts are built by hand here so that BuildChainedPlan adds no chain links. The only links are
// the ones made below, added deliberately out of walk order.
TEST_F(PostRequestTest, LinksFollowTheirSourceStepInTheWalk)
{
    // Part 1: steps 1, 2; part 2: steps 1, 2, 3, 4, without the chains.
    for (int b = 1; b <= 2; ++b) {
        TBuhin* part = Upd->BuhinAdd();
        part->NewNo();
        for (int k = 1; k <= 2 * b; ++k)
            part->KouteiAdd()->NewKMSEQNO(b * 100 + k);
    }
    TKoutei* first = Upd->GetKoutei(1, 1);
    TKoutei* second = Upd->GetKoutei(1, 2);
    second->LinkTo(Upd->GetKoutei(2, 3));
    second->LinkTo(Upd->GetKoutei(2, 1));
    second->LinkTo(Upd->GetKoutei(2, 2));
    first->LinkTo(second);
    Upd->GetKoutei(2, 1)->LinkTo(Upd->GetKoutei(2, 4));

    const plat::Json body = Body();
    std::vector<std::pair<int, int>> links;
    for (const auto& l : body["links"])
        links.emplace_back(l["motokmseqno"], l["sakikmseqno"]);
    // Links come out grouped by source step, in the order the steps are walked: 101 first, then
    // 102, then 201. Within one source they keep the order they were added, which is why 203, 201
    // and 202 stay in that order and are not sorted.
    EXPECT_EQ(links, (std::vector<std::pair<int, int>>{{101, 102}, {102, 203}, {102, 201}, {102, 202}, {201, 204}}));
    // Each end of a link names its step id, the step's position in its part and the part number.
    // For example, 203 is step 3 of part 2.
    EXPECT_EQ(body["links"][1], plat::JsonParse(R"({"motokmseqno":102,"motokoteino":2,"motobuno":1,
                                                    "sakikmseqno":203,"sakikoteino":3,"sakibuno":2})"));
    // Links are written only in the top-level array and are never nested inside their processes.
    for (const auto& p : body["processes"])
        EXPECT_FALSE(p.contains("links"));
}

// Four candidates of different kinds. Only kinds 1 and 2 list their targets, kind 0 is tied to the
// order itself, and a second build shows which columns were already taken.
TEST_F(PostRequestTest, CandidatesCarryTheirWrittenColumnsAndTargets)
{
    Fill(*Upd, 3, 2);
    TGaicyuKouhoManager* manager = Upd->GaicyuKouhoManager();
    // Both sides of a target, as the order read ties them.
    const auto tie = [](THVGaicyuKouhoData* Candidate, auto* Target) {
        // Both directions are set: the candidate lists the target, and the target points back to
        // the candidate.
        Candidate->AddTarget(Target);
        Target->GaicyuKouhoData = Candidate;
    };
    THVGaicyuKouhoData* onParts = manager->AddGaicyuKouhoData();
    onParts->SetGKSEQNO(1);
    onParts->SetGAICYUDASITYPE(1);
    onParts->SetSICD(QStringLiteral("S01"));
    tie(onParts, Upd->GetBuhin(2));
    tie(onParts, Upd->GetBuhin(1));
    THVGaicyuKouhoData* onSteps = manager->AddGaicyuKouhoData();
    onSteps->SetGKSEQNO(2);
    onSteps->SetGAICYUDASITYPE(2);
    tie(onSteps, Upd->GetKoutei(1, 2));
    tie(onSteps, Upd->GetKoutei(2, 1));
    THVGaicyuKouhoData* kind0 = manager->AddGaicyuKouhoData();
    kind0->SetGKSEQNO(10);
    kind0->SetGAICYUDASITYPE(0);
    tie(kind0, Upd.get());
    THVGaicyuKouhoData* kind4 = manager->AddGaicyuKouhoData();
    kind4->SetGKSEQNO(14);
    kind4->SetGAICYUDASITYPE(4);
    tie(kind4, Upd->GetBuhin(3));

    const plat::Json body = Body();
    const plat::Json& gk = body["gaicyukouho"];
    ASSERT_EQ(gk.size(), 4u);
    // Kind 1 lists part numbers in the order they were tied, so part 2 comes before part 1.
    EXPECT_EQ(gk[0]["links"], plat::JsonParse("[2,1]"));
    EXPECT_EQ(gk[0]["sicd"], "S01");
    EXPECT_EQ(Keys(gk[0]).back(), "links");
    // Kind 2 lists step ids: step 2 of part 1 is 102 and step 1 of part 2 is 201.
    EXPECT_EQ(gk[1]["links"], plat::JsonParse("[102,201]"));
    // The candidate tied to the order itself is named in seizomst through its gkseqno.
    EXPECT_EQ(body["seizomst"]["gkseqno"], 10);
    EXPECT_EQ(gk[2]["links"], plat::Json::array());
    // Kind 4 is tied to a part, yet its links array is empty.
    EXPECT_EQ(gk[3]["links"], plat::Json::array());
    EXPECT_EQ(gk[3]["gaicyudasitype"], 4);

    // The written columns were taken: a second body carries only what was
    // set since.
    onParts->SetTITLE(QStringLiteral("again"));
    const plat::Json second = Body();
    // Only the title set after the first build is written again, and links are written every time.
    // The second candidate has nothing new, so it carries links alone.
    EXPECT_EQ(Keys(second["gaicyukouho"][0]), (std::vector<std::string>{"title", "links"}));
    EXPECT_EQ(Keys(second["gaicyukouho"][1]), (std::vector<std::string>{"links"}));
}

TEST_F(PostRequestTest, SnapshotDeletionsAndReleasedSetRecords)
{
    Src->SeizoNo = QStringLiteral("S-1");
    // The snapshot has steps 101–103 and 201–203, and its number matches the edited order's
    // number, so no change record appears.
    Fill(*Src, 2, 3);
    TBuhin* gone = Src->GetBuhin(2);
    gone->DeleteFlg = true;
    TKoutei* d1 = gone->GetKoutei(1);
    TKoutei* d3 = gone->GetKoutei(3);
    d1->Deleteflg = true;
    d3->Deleteflg = true;
    d1->KeikakuSub = std::make_unique<TKeikakuSub>(d1, nullptr, dsNew);  // new: freed
    d3->KeikakuSub = std::make_unique<TKeikakuSub>(d3, nullptr, dsNew);
    d3->KeikakuSub->Status = dsRead;                   // read: marked and freed too
    Src->GetKoutei(1, 2)->Deleteflg = true;
    TKoutei* kept = Src->GetKoutei(1, 1);
    kept->KeikakuSub = std::make_unique<TKeikakuSub>(kept, nullptr, dsNew);
    Fill(*Upd, 1, 1);

    const plat::Json body = Body();
    // Only steps flagged themselves are listed. Step 202 of the deleted part 2 carries no flag and
    // is absent, while 201 and 203 are listed along with 102.
    EXPECT_EQ(body["delete_kmseqno"], plat::JsonParse("[102,201,203]"));
    EXPECT_EQ(body["delete_buno"], plat::JsonParse("[2]"));
    // The set records of deleted steps are released whatever their status. The kept step's record
    // stays.
    EXPECT_EQ(d1->KeikakuSub, nullptr);
    EXPECT_EQ(d3->KeikakuSub, nullptr);
    EXPECT_NE(kept->KeikakuSub, nullptr);
}

TEST_F(PostRequestTest, RollUpRunsBeforeTheWriters)
{
    // Totals are worked out before any record is written. Step 1 has state 4 and 30 setup minutes,
    // and step 2 has 45 manned minutes.
    Fill(*Upd, 1, 2);
    TKoutei* done = Upd->GetKoutei(1, 1);
    done->JoutaiKubun = 4;
    done->KEIKOMAEDANH = 30;
    Upd->GetKoutei(1, 2)->KEIKOYUJINH = 45;
    const plat::Json body = Body();
    // keizanh counts only steps not yet finished: 45 from step 2. keih counts both steps: 30 + 45
    // = 75.
    EXPECT_EQ(body["seizoopt"]["keizanh"], 45);
    EXPECT_EQ(body["seizoopt"]["kanryoflg"], 0);
    // State 4 writes the step with kanryoflg 1. The part and the order stay at 0 because step 2 is
    // not finished.
    EXPECT_EQ(body["processes"][0]["kanryoflg"], 1);
    EXPECT_EQ(body["parts"][0]["kanryoflg"], 0);
    EXPECT_EQ(body["seizomst"]["keih"], 75);
}

TEST_F(PostRequestTest, HookSeesTheFinishedBody)
{
    Fill(*Upd, 1, 1);
    TKeikaku* seenSrc = nullptr;
    // The hook receives the same snapshot and edited order that were passed to the build, together
    // with the finished body. Whatever it changes in that body is what gets sent.
    Module().OnCreatePostContents = [&](TKeikaku* S, TKeikaku* U, plat::Json& body) {
        seenSrc = S;
        EXPECT_EQ(U, Upd.get());
        EXPECT_TRUE(body.contains("gaicyukouho"));
        body["extra"] = 1;
    };
    EXPECT_EQ(Body()["extra"], 1);
    EXPECT_EQ(seenSrc, Src.get());
}

// ---- Posting, against a scripted server ------------------------------------------------------

class PostRequestHttpTest : public PostRequestTest
{
protected:
    // A bearer session against the scripted server, with rest segment "/client" and log id 77,
    // which later comes back as the exelogid header. The server's CA file lets the module's client
    // trust it.
    void SetUp() override
    {
        PostRequestTest::SetUp();
        Session.UseBearer(Server.BaseUrl(), QStringLiteral("tok"));
        Session.FRestURL2 = QStringLiteral("/client");
        Session.FLogID = 77;
        Module().IdHTTP.SetCaFile(TScriptedServer::CaFile());
        Fill(*Upd, 1, 2);
    }

    TScriptedServer Server;
    TTestSession Session;
};

TEST_F(PostRequestHttpTest, PostsTheBodyWithoutTheTagOfAnEarlierRead)
{
    // The read goes under /api/client because of the session's rest segment. The save goes to
    // /api/processeditor without that segment.
    Server.Script("GET", "/api/client/processeditor/v2/5", TScriptedAnswer::Json(200, "{}"));
    Server.Script("POST", "/api/processeditor", TScriptedAnswer::Json(200, R"({"id":5})"));
    // A read with a saved tag through the same client leaves "tagid" there.
    SendGetRequest(0, &Module().IdHTTP, QStringLiteral("/processeditor/v2/5"), QStringLiteral("tok"), 9);
    ASSERT_EQ(Server.LastRequest().Header("tagid"), "9");

    // Built before the post so that the body actually sent can be compared with it byte for byte.
    const QString expected = Module().CreatePostContents(Src.get(), Upd.get());
    const THVResponseRec rec = Module().PostRequest(Src.get(), Upd.get());
    EXPECT_EQ(rec.StatusCode, 200);
    EXPECT_FALSE(rec.RaiseException);
    EXPECT_EQ(rec.ResultText, QStringLiteral(R"({"id":5})"));
    const TRecordedRequest post = Server.LastRequest();
    EXPECT_EQ(post.Method, QStringLiteral("POST"));
    EXPECT_EQ(post.Path, QStringLiteral("/api/processeditor"));
    EXPECT_FALSE(post.HasHeader("tagid"));
    EXPECT_EQ(post.Header("Authorization"), "Bearer tok");
    EXPECT_EQ(post.Header("exelogid"), "77");
    EXPECT_EQ(QString::fromUtf8(post.Body), expected);
}

// A refusal does not throw. The status stays in the record, and RaiseException tells the caller to
// report it.
TEST_F(PostRequestHttpTest, RefusalComesBackInTheRecord)
{
    Server.Script("POST", "/api/processeditor",
                  TScriptedAnswer::Json(423, R"({"errorDetails":{"errorField":"seizono","errorMessage":"locked"}})"));
    const THVResponseRec rec = Module().PostRequest(Src.get(), Upd.get());
    EXPECT_EQ(rec.StatusCode, 423);
    EXPECT_TRUE(rec.RaiseException);
}

// A dropped connection gives status 0, never a false 200, and the record carries an error text.
TEST_F(PostRequestHttpTest, NoAnswerIsNeverStatus200)
{
    Server.Script("POST", "/api/processeditor", TScriptedAnswer::Dropped());
    const THVResponseRec rec = Module().PostRequest(Src.get(), Upd.get());
    EXPECT_EQ(rec.StatusCode, 0);
    EXPECT_TRUE(rec.RaiseException);
    EXPECT_FALSE(rec.ResultText.isEmpty());
}

// The body is finished before anything is sent, so a throw while building reaches the caller and
// the server receives no request.
TEST_F(PostRequestHttpTest, AWriterThatThrowsSendsNothing)
{
    Server.Script("POST", "/api/processeditor", TScriptedAnswer::Json(200, "{}"));
    Module().OnCreatePostContents = [](TKeikaku*, TKeikaku*, plat::Json&) {
        throw Exception(QStringLiteral("hook failed"));
    };
    EXPECT_THROW(Module().PostRequest(Src.get(), Upd.get()), Exception);
    EXPECT_EQ(Server.RequestCount(), 0);
}

// The save's body goes to a file of the user's temp folder as it is written
// and is sent from there; the file is there for its owner only while the
// save runs, and gone once it is over however it ended.
class PostRequestSpoolTest : public PostRequestHttpTest
{
protected:
    void SetUp() override
    {
        PostRequestHttpTest::SetUp();
        ASSERT_TRUE(Temp.isValid());
        // The previous TMPDIR is kept so TearDown can restore it. A null value means the variable
        // was unset, which is different from set but empty.
        FPreviousTemp = qgetenv("TMPDIR");
        // The body's file lands in this folder, where Files() can watch it.
        qputenv("TMPDIR", QFile::encodeName(Temp.path()));
    }
    void TearDown() override
    {
        if (FPreviousTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FPreviousTemp);
        PostRequestHttpTest::TearDown();
    }

    // The files of the temp folder: those with a name there, and those the
    // process holds open (the system may keep a temporary file without a
    // name until one is asked for), with their permission bits.
    QList<QPair<QString, unsigned>> Files() const
    {
        QList<QPair<QString, unsigned>> files;
        // Resolved with canonicalPath because readlink gives the resolved target, and the two must
        // match for the prefix test.
        const QString folder = QDir(Temp.path()).canonicalPath() + u'/';
        for (const QFileInfo& f : QDir(Temp.path()).entryInfoList(QDir::Files | QDir::Hidden))
            files.append({f.fileName(), 0});
        for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
            const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd);
            char target[4096];
            // One byte is left free because readlink does not add a terminator. The length n is
            // used directly instead.
            const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
            struct stat st{};
            // stat follows the descriptor's link to the open file itself and gives its mode bits.
            // Descriptors that cannot be read are skipped.
            if (n <= 0 || stat(link.constData(), &st) != 0)
                continue;
            const QString path = QFile::decodeName(QByteArray(target, static_cast<int>(n)));
            // An open file whose name was removed still matches here, because Linux keeps the
            // folder path in the link text.
            if (path.startsWith(folder))
                files.append({path, static_cast<unsigned>(st.st_mode & 07777)});
        }
        return files;
    }

    // What the folder held while the save was on its way: the body's file,
    // open, for its owner only.
    static void ExpectOneOwnerOnlyFile(const QList<QPair<QString, unsigned>>& Seen)
    {
        // Among the open entries (nonzero mode) there must be exactly one, and it must be readable
        // and writable by its owner only.
        bool open = false;
        for (const auto& [path, mode] : Seen) {
            if (mode == 0)
                continue;
            EXPECT_FALSE(open) << "a second file is open: " << path.toStdString();
            open = true;
            EXPECT_EQ(mode, 0600u) << path.toStdString();
        }
        EXPECT_TRUE(open) << "no file of the temp folder was open while the body was sent";
    }

    QTemporaryDir Temp;
    QByteArray FPreviousTemp;
};

TEST_F(PostRequestSpoolTest, TheBodysFileIsGoneOnceTheSaveIsOver)
{
    struct TCase
    {
        const char* Name;
        TScriptedAnswer Answer;
        int Status;
    };
    // One save per way it can end: accepted, refused, or no answer. Each must leave the folder
    // empty.
    const TCase cases[] = {
        {"sent", TScriptedAnswer::Json(200, R"({"id":5})"), 200},
        {"refused", TScriptedAnswer::Json(400, R"({"errorDetails":{"errorField":"body","errorMessage":"x"}})"), 400},
        {"no answer", TScriptedAnswer::Dropped(), 0},
    };
    // Built once, since the same orders are saved in every case.
    const QByteArray expected = Module().CreatePostBytes(Src.get(), Upd.get());
    for (const TCase& c : cases) {
        // Reset makes RequestCount count this case's requests only.
        Server.Reset();
        QList<QPair<QString, unsigned>> seen;
        TScriptedAnswer answer = c.Answer;
        // OnArrival runs while PostRequest is still waiting for the answer, so the snapshot shows
        // the folder in the middle of the save.
        answer.OnArrival = [&](const TRecordedRequest&) { seen = Files(); };
        Server.Script("POST", "/api/processeditor", answer);
        const THVResponseRec rec = Module().PostRequest(Src.get(), Upd.get());
        EXPECT_EQ(rec.StatusCode, c.Status) << c.Name;
        ASSERT_EQ(Server.RequestCount(), 1) << c.Name;
        EXPECT_EQ(Server.LastRequest().Body, expected) << c.Name;
        ExpectOneOwnerOnlyFile(seen);
        EXPECT_TRUE(Files().isEmpty()) << c.Name << ": the body's file is left behind";
    }

    // The writing raises after the file was made.
    QList<QPair<QString, unsigned>> seen;
    // The hook runs after the file was made, so the snapshot it takes must show that file open.
    Module().OnCreatePostContents = [&](TKeikaku*, TKeikaku*, plat::Json&) {
        seen = Files();
        throw Exception(QStringLiteral("hook failed"));
    };
    EXPECT_THROW(Module().PostRequest(Src.get(), Upd.get()), Exception);
    // Cleared so that the body is built without the hook again.
    Module().OnCreatePostContents = nullptr;
    ExpectOneOwnerOnlyFile(seen);
    EXPECT_TRUE(Files().isEmpty()) << "the body's file is left behind after an exception";
}

#ifdef Q_OS_LINUX
// A file that cannot take the body (a full disk; here a file size limit,
// which fails the write the same way) fails the save before anything is
// sent, with a message that says so.
TEST_F(PostRequestSpoolTest, ABodyThatCannotBeWrittenFailsTheSaveAndSendsNothing)
{
    // Forty parts of three steps make a body over 64 KiB, well past the 16 KiB file size cap set
    // below.
    Fill(*Upd, 40, 3);
    ASSERT_GT(Module().CreatePostBytes(Src.get(), Upd.get()).size(), 64 * 1024);
    Server.Script("POST", "/api/processeditor", TScriptedAnswer::Json(200, "{}"));
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ makes a write past the cap fail with an error instead of the signal ending
    // the test process.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        Module().PostRequest(Src.get(), Upd.get());
    } catch (const Exception& e) {
        message = e.Message();
    }
    // The limit and the signal are restored before any check, so nothing later runs under the 16
    // KiB cap.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
    EXPECT_TRUE(message.contains(QStringLiteral("could not be written before sending, nothing was sent")))
        << message.toStdString();
    // The message names the temp folder, so the user can tell which disk could not take the body.
    EXPECT_TRUE(message.contains(Temp.path())) << message.toStdString();
    EXPECT_EQ(Server.RequestCount(), 0);
    EXPECT_TRUE(Files().isEmpty());
}
#endif

// A temporary folder whose disk fills while the body is written (and one
// full from the start): the save fails before anything is sent, its
// message says that the disk of that folder is full, and the error carries
// the folder and the system's reason for the rows' text.
TEST_F(PostRequestSpoolTest, AFullTemporaryFolderIsNamedAsFull)
{
    // Three setups: no room at all, room that runs out partway through the body, and the same room
    // where the system reports a used-up quota instead of a full disk.
    Fill(*Upd, 40, 3);
    ASSERT_GT(Module().CreatePostBytes(Src.get(), Upd.get()).size(), 64 * 1024);
    Server.Script("POST", "/api/processeditor", TScriptedAnswer::Json(200, "{}"));
    // A used-up quota (EDQUOT) is a full disk as well, said as such.
    for (const auto& [room, error, said] : {std::tuple{qint64(0), ENOSPC, "the disk is full"},
                                            std::tuple{qint64(70 * 1024), ENOSPC, "the disk is full"},
                                            std::tuple{qint64(70 * 1024), EDQUOT, "the user's disk quota there is used up"}}) {
        SCOPED_TRACE(std::to_string(room) + " bytes of room, then " + said);
        // From here on, writes in this folder get only room bytes, then fail with the given error.
        // The call at 734 with an empty folder turns this off.
        plat::SimulateSmallDiskForTests(Temp.path(), room, error);
        QString message, folder;
        bool full = false;
        try {
            Module().PostRequest(Src.get(), Upd.get());
        } catch (const plat::ESpoolFileError& e) {
            message = e.Message();
            folder = e.Folder();
            full = e.DiskFull();
        }
        plat::SimulateSmallDiskForTests(QString(), 0);
        EXPECT_TRUE(full) << message.toStdString();
        // The folder is given with native separators, as it would appear to the user.
        EXPECT_EQ(folder, QDir::toNativeSeparators(Temp.path()));
        EXPECT_TRUE(message.contains(QStringLiteral("could not be written before sending, nothing was sent")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(said))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("in the folder ") + QDir::toNativeSeparators(Temp.path())))
            << message.toStdString();
        // The message uses the system's reason for the error, not a generic text.
        EXPECT_FALSE(message.contains(QStringLiteral("Unknown error"))) << message.toStdString();
        EXPECT_EQ(Server.RequestCount(), 0);
        EXPECT_TRUE(Files().isEmpty());
    }
}

} // namespace

namespace {

// Without the hook the body is written piece by piece; the text must be the
// one the whole object gives.
TEST_F(PostRequestTest, StreamedTextEqualsTheObjectText)
{
    // The snapshot has a deleted step, so the deletion arrays are not empty in either build.
    Src->SeizoNo = QStringLiteral("S-0");
    Fill(*Src, 1, 2);
    Src->GetKoutei(1, 2)->Deleteflg = true;
    Fill(*Upd, 2, 3);
    // Non-ASCII text with quotes, to compare how the two builds escape strings.
    Upd->Hinmei1 = QStringLiteral("搬送台車 \"x\"");
    // A fractional amount and quantity, to compare how the two builds write numbers.
    Upd->JyuKin = 1234.5;
    Upd->GetBuhin(1)->Suryo = 0.1;
    TKoutei* rolling = Upd->GetKoutei(2, 2);
    rolling->SetWaritukeKbn(wkKorogasi);
    rolling->KeikakuSub = std::make_unique<TKeikakuSub>(rolling, nullptr, dsNew);
    rolling->KeikakuSub->JiguList[0].MaedanH = 7;
    const QString streamed = Module().CreatePostContents(Src.get(), Upd.get());
    // Setting any hook, even one that does nothing, makes the module build the whole object before
    // writing it. That gives the text to compare the streamed one against.
    Module().OnCreatePostContents = [](TKeikaku*, TKeikaku*, plat::Json&) {};
    const QString whole = Module().CreatePostContents(Src.get(), Upd.get());
    EXPECT_EQ(streamed, whole);
    // The amount keeps its short decimal form in the streamed text.
    EXPECT_TRUE(streamed.contains(QStringLiteral("\"jyukin\":1234.5")));

    // An order without parts and an empty one too.
    Upd->Clear();
    Module().OnCreatePostContents = nullptr;
    // With the hook removed, the emptied order is streamed again and compared with its
    // whole-object text.
    const QString emptyStreamed = Module().CreatePostContents(nullptr, Upd.get());
    Module().OnCreatePostContents = [](TKeikaku*, TKeikaku*, plat::Json&) {};
    EXPECT_EQ(emptyStreamed, Module().CreatePostContents(nullptr, Upd.get()));
}

} // namespace
