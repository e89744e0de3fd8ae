// The order lock and the order read against scripted answers: the lock's
// request and its failures, and the readers over small JSON documents built
// from the one key list of the order answer.

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "common/master_dm.h"
#include "plan/model/keikaku.h"
#include "plan/order_answer_doc.h"
#include "plan/model/keikaku_save_check.h"
#include "plan/model/order_answer_keep.h"
#include "plan/model/slim_text.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "platform/http_limits.h"
#include "platform/date_format.h"
#include "platform/json.h"
#include "support/scripted_server.h"
#include "util/orvel_dates.h"

namespace {

using plat::Json;

// An object of the key list's kind with every member at a neutral value.
Json Defaults(const QString& Object)
{
    // Every builder below starts from these values, so a test changes only the members it names
    // and the rest still pass the reader's kind and range checks.
    return OrderAnswerDefaults(Object);
}

// buno and buseqno are set equal, so answer position and part number agree unless a case changes
// buseqno. ReaderCases shows that the parts sort by buseqno.
Json Part(int BuNo)
{
    Json p = Defaults(QStringLiteral("parts"));
    p["buno"] = BuNo;
    p["buseqno"] = BuNo;
    return p;
}

// buno ties the step to its part. kmseqno is the id that the process dictionary, links and
// sub-records use to find the step.
Json Step(int BuNo, int KoteiNo, int KMSeqNo)
{
    Json s = Defaults(QStringLiteral("processes"));
    s["buno"] = BuNo;
    s["koteino"] = KoteiNo;
    s["kmseqno"] = KMSeqNo;
    return s;
}

// jkbn is the member the reader maps to a step state: ReaderCases reads jkbn 3 as state 2 and
// leaves state 0 with jkbn 0.
Json Jw(int State)
{
    Json j = Defaults(QStringLiteral("jw"));
    j["jkbn"] = State;
    return j;
}

// An order of two parts: part 1 with steps 101, 102, 103, part 2 with 201.
Json Document()
{
    // RequestAPI refuses a product array that holds no order or two orders, and one whose seizono
    // differs from the number the plan asks for. The helpers therefore give exactly one product,
    // numbered F-1.
    Json root = Json::object();
    root["gaicyukouho"] = Json::array();
    Json product = Defaults(QStringLiteral("product"));
    product["seizono"] = "F-1";
    root["product"] = Json::array({product});
    root["parts"] = Json::array({Part(1), Part(2)});
    root["processes"] = Json::array({Step(1, 1, 101), Step(1, 2, 102), Step(1, 3, 103), Step(2, 1, 201)});
    root["sub"] = Json::array();
    root["links"] = Json::array();
    root["dnitteidata"] = Json::array();
    root["sagyosengen"] = Json::array();
    return root;
}

Json Link(int From, int To)
{
    // The ids need not name existing steps. ReaderCases includes a link to 999, and the test
    // expects it to add no link to step 101.
    return Json{{"motokmseqno", From}, {"sakikmseqno", To}};
}

double Day(int D)
{
    // Tests compare dates by their offset D from this base. A text from DayText(D) at 08:00 reads
    // back as Day(D) + 8.0 / 24.
    return 46000 + D;
}

QString DayText(int D, const char* Time = "08:00:00")
{
    // The date goes through the platform's own formatter, so the text matches what the reader
    // parses, followed by a space and the time of day.
    return plat::FormatDateTime(QStringLiteral("yyyy-mm-dd"), Day(D)) + u' ' + QString::fromUtf8(Time);
}

// Each test gets a fresh TKeikaku on top of the scripted server that the base fixture provides.
class KeikakuReadTest : public TScriptedOrderTest
{
protected:
    void SetUp() override
    {
        TScriptedOrderTest::SetUp();
        Plan = std::make_unique<TKeikaku>();
    }
    void TearDown() override
    {
        // The plan is destroyed before the base fixture tears down the environment it was built
        // in.
        Plan.reset();
        TScriptedOrderTest::TearDown();
    }

    // The answers of order 57's reads, in turn, for a fresh plan.
    void ScriptReads(const std::vector<TScriptedAnswer>& Answers)
    {
        // Reset drops earlier scripts and recorded requests, so RequestCount afterwards counts
        // only this case's requests.
        Server.Reset();
        // The answers are queued for the same GET, and each request takes the next one. The case
        // "lost once" therefore gets the drop first and then the document.
        for (const TScriptedAnswer& a : Answers)
            Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"), a);
        // A new plan keeps parts, SeizoNo and lock state from leaking between cases.
        Plan = std::make_unique<TKeikaku>();
    }

    // Serves Root as the answer of order 57 and reads it whole.
    void Read(const Json& Root)
    {
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"),
                      TScriptedAnswer::Json(200, plat::JsonDump(Root)));
        // The ASSERTs here return only from this helper. A caller that goes on after a failed read
        // will see an empty or partial plan.
        const THVResponseRec r = Plan->RequestAPI(57, RootJson);
        ASSERT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
        ASSERT_TRUE(RootJson);
        // ReadProcesses reads whatever RequestAPI left in the document. Members already read while
        // the answer was parsed may have been emptied (see TheAnswersMembersReadAlikeInAnyOrder).
        Plan->ReadProcesses(Plan->SeizoNo, *RootJson);
    }

    std::unique_ptr<TKeikaku> Plan;
    // This stays null after any failed read. It is filled on success, or before a thrown error
    // when KeepWholeAnswer is set.
    std::unique_ptr<Json> RootJson;
};

// ---- Lock ---------------------------------------------------------------------------------------

TEST_F(KeikakuReadTest, LockSendsTheIdAsAStringToTheSessionsUrlWithTheClientsHeaders)
{
    // The number in the lock path comes from the fixture's session, not from the order. Orders 57
    // and 58 both go to this one scripted path.
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
    THVResponseRec r = Plan->LockData(57);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_TRUE(Plan->LockHeld());
    r = Plan->LockData(58);
    const QList<TRecordedRequest> requests = Server.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Method, QStringLiteral("POST"));
    EXPECT_EQ(requests[0].Path, QStringLiteral("/api/lock/seizomst/7"));
    // The order id travels in the body as a JSON string inside a one-element array, not as a
    // number.
    EXPECT_EQ(requests[0].Body, QByteArray(R"([{"id":"57"}])"));
    // The Authorization and Content-Type headers come from the client the fixture prepared, not
    // from LockData itself.
    EXPECT_EQ(requests[0].Header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(requests[0].Header("Content-Type"), QByteArray("application/json"));
    // A second order in the same session: the same URL, another body.
    EXPECT_EQ(requests[1].Path, QStringLiteral("/api/lock/seizomst/7"));
    EXPECT_EQ(requests[1].Body, QByteArray(R"([{"id":"58"}])"));
}

TEST_F(KeikakuReadTest, ARefusedLockReturnsTheStatusAndTheBodyAsSent)
{
    const std::string body = R"({"error":"locked","message":"The order is being edited by 000002."})";
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(423, body));
    const THVResponseRec r = Plan->LockData(57);
    EXPECT_EQ(r.StatusCode, 423);
    // The body is passed on unchanged, so a caller can parse the holder out of it with
    // KeikakuLockHolder.
    EXPECT_EQ(r.ResultText, QString::fromStdString(body));
    EXPECT_FALSE(Plan->LockHeld());
    // One request: no retry.
    EXPECT_EQ(Server.Requests().size(), 1);
}

// The session a refusal names as holding the order, read strictly: each
// member optional, one of another kind an error naming it.
TEST(KeikakuLockHolderTest, TheRefusalsHolderIsReadStrictlyAndOptionally)
{
    // Times are read in this one fixed form. The cases below show that a slash-separated time, an
    // impossible day or a number is refused.
    const auto at = [](const char* Text) { return QDateTime::fromString(QString::fromLatin1(Text), QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
    // Builds the error body with lockHolder appended only when Holder is not empty. This lets the
    // cases cover an absent member, a null member and one of a wrong kind.
    const auto body = [](const std::string& Holder) {
        return QString::fromStdString(R"({"errorDetails":{"errorField":"id","errorMessage":"locked")" +
                                      (Holder.empty() ? std::string() : ",\"lockHolder\":" + Holder) + "}}");
    };
    const struct
    {
        const char* What;
        QString Body;
        bool Read;
        qint64 LogId;
        QDateTime LastCall, DropAt;
        const char* Named; // in Why
    } cases[] = {
        {"all three", body(R"({"logId":41,"lastCall":"2027-01-04 09:04:31","dropAt":"2027-01-04 09:20:31"})"), true, 41,
         at("2027-01-04 09:04:31"), at("2027-01-04 09:20:31"), ""},
        {"the log id only", body(R"({"logId":41})"), true, 41, {}, {}, ""},
        {"no holder", body(""), true, 0, {}, {}, ""},
        {"a null holder", body("null"), true, 0, {}, {}, ""},
        {"a gateway's page", QStringLiteral("<html>423</html>"), true, 0, {}, {}, ""},
        {"a holder that is a text", body(R"("000002")"), false, 0, {}, {}, "lockHolder"},
        {"a log id as text", body(R"({"logId":"41"})"), false, 0, {}, {}, "logId"},
        {"a log id of 0", body(R"({"logId":0})"), false, 0, {}, {}, "logId"},
        {"a log id with a fraction", body(R"({"logId":41.5})"), false, 0, {}, {}, "logId"},
        {"a time in another form", body(R"({"logId":41,"dropAt":"2027/01/04 09:20:31"})"), false, 0, {}, {}, "dropAt"},
        {"a time that is no day", body(R"({"logId":41,"lastCall":"2027-02-30 09:04:31"})"), false, 0, {}, {}, "lastCall"},
        {"a time as a number", body(R"({"logId":41,"dropAt":1798000000})"), false, 0, {}, {}, "dropAt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TLockHolderAnswer holder;
        QString why;
        // The return value says whether the body could be read. A body that is not JSON, like the
        // gateway page, counts as a read that names no holder.
        EXPECT_EQ(KeikakuLockHolder(c.Body, holder, why), c.Read);
        // On every refusal in the table the holder stays at its defaults: LogId 0 and invalid
        // times, even when an earlier member was well formed.
        EXPECT_EQ(holder.LogId, c.LogId);
        EXPECT_EQ(holder.LastCall, c.LastCall);
        EXPECT_EQ(holder.DropAt, c.DropAt);
        EXPECT_EQ(why.isEmpty(), c.Read) << why.toStdString();
        // Named is empty for the successful cases, so this check only has force where the read
        // fails and why must name the faulty member.
        EXPECT_TRUE(why.contains(QLatin1String(c.Named))) << why.toStdString();
    }
}

TEST_F(KeikakuReadTest, ALockWithoutAnswerIs500WithTheMessage)
{
    // With no answer at all, the lock still comes back as a status, 500, rather than an exception,
    // and no lock is recorded as held.
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Dropped());
    const THVResponseRec r = Plan->LockData(57);
    EXPECT_EQ(r.StatusCode, 500);
    EXPECT_FALSE(r.ResultText.isEmpty());
    EXPECT_FALSE(Plan->LockHeld());
}

// A read changes nothing: one whose connection was lost goes out once more,
// and the second read is the answer; an answer of any status is not asked
// again, and two lost connections in a row fail with the transport's text.
TEST_F(KeikakuReadTest, AReadWhoseConnectionWasLostGoesOutOnceMore)
{
    const std::string document = plat::JsonDump(Document());
    struct Case
    {
        const char* Name;
        std::vector<TScriptedAnswer> Answers;
        int Status;
        int Requests;
    };
    // The lost connections come first, while the client holds no kept-alive
    // connection: over a kept one found closed the HTTP library itself sends
    // the request again, which would add a request to the count.
    const Case cases[] = {
        {"lost twice", {TScriptedAnswer::Dropped(), TScriptedAnswer::Dropped(), TScriptedAnswer::Json(200, document)},
         500, 2},
        {"lost once", {TScriptedAnswer::Dropped(), TScriptedAnswer::Json(200, document)}, 200, 2},
        {"an error status", {TScriptedAnswer::Json(503, "{}"), TScriptedAnswer::Json(200, document)}, 500, 1},
        {"answered at once", {TScriptedAnswer::Json(200, document)}, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptReads(c.Answers);
        // Each case starts from ScriptReads, so RootJson may still hold the previous case's
        // document until this call replaces or clears it.
        const THVResponseRec r = Plan->RequestAPI(57, RootJson);
        EXPECT_EQ(r.StatusCode, c.Status) << r.ResultText.toStdString();
        // "lost twice" stops at 2 requests although a third answer is scripted, which shows that
        // only one extra attempt is made.
        EXPECT_EQ(Server.RequestCount(), c.Requests);
        EXPECT_EQ(RootJson != nullptr, c.Status == 200);
        if (c.Status != 200) {
            EXPECT_FALSE(r.ResultText.isEmpty());
        }
    }
    // The client goes back to reusing its connections afterwards.
    EXPECT_FALSE(damLQPDM->IdHTTP.FreshConnection());
}

TEST_F(KeikakuReadTest, AHeldLockIsReleasedWhenTheEditModeStaysNone)
{
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
    Server.Script(QStringLiteral("DELETE"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"), TScriptedAnswer::Json(404, "{}"));
    ASSERT_EQ(Plan->LockData(57).StatusCode, 200);
    // The GET answers 404, so only the POST and this GET are recorded before the edit-mode change.
    ASSERT_NE(Plan->RequestAPI(57, RootJson).StatusCode, 200);
    // Leaving the lock held while the edit mode stays emNone releases it: the third recorded
    // request is the DELETE on the same session path.
    Plan->SetEditMode(emNone);
    const QList<TRecordedRequest> requests = Server.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[2].Method, QStringLiteral("DELETE"));
    EXPECT_EQ(requests[2].Path, QStringLiteral("/api/lock/seizomst/7"));
    EXPECT_FALSE(Plan->LockHeld());
    // Without a held lock, emNone from emNone sends nothing.
    Plan->SetEditMode(emNone);
    EXPECT_EQ(Server.Requests().size(), 3);
}

TEST_F(KeikakuReadTest, EditModeKeepsTheLockAndLeavingItReleasesOnce)
{
    Server.Script(QStringLiteral("POST"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
    Server.Script(QStringLiteral("DELETE"), QStringLiteral("/api/lock/seizomst/7"), TScriptedAnswer::Json(200, "{}"));
    ASSERT_EQ(Plan->LockData(57).StatusCode, 200);
    // Entering emEdit sends nothing and keeps the lock. The single release happens only when the
    // mode goes back to emNone.
    Plan->SetEditMode(emEdit);
    EXPECT_EQ(Server.Requests().size(), 1);
    EXPECT_TRUE(Plan->LockHeld());
    Plan->SetEditMode(emNone);
    EXPECT_EQ(Server.Requests().size(), 2);
    EXPECT_FALSE(Plan->LockHeld());
}

// ---- Request ------------------------------------------------------------------------------------

TEST_F(KeikakuReadTest, AnErrorStatusOrNoAnswerIs500WithoutDocumentOrParts)
{
    for (const TScriptedAnswer& answer : {TScriptedAnswer::Json(404, R"({"error":"no such order"})"),
                                           TScriptedAnswer::Html(500, "<html>down</html>"), TScriptedAnswer::Dropped()}) {
        // A dropped connection may record nothing or be sent again, so only answered requests are
        // counted below.
        const bool answered = !answer.Drop;
        Server.Reset();
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"), answer);
        // Setting SeizoNo before each call shows that a failed read leaves the plan's order number
        // as it was.
        Plan->SeizoNo = QStringLiteral("KEEP");
        const THVResponseRec r = Plan->RequestAPI(57, RootJson);
        EXPECT_EQ(r.StatusCode, 500);
        EXPECT_FALSE(r.ResultText.isEmpty());
        EXPECT_FALSE(RootJson);
        EXPECT_EQ(Plan->BuhinCount(), 0);
        EXPECT_EQ(Plan->SeizoNo, QStringLiteral("KEEP"));
        // A plain GET: an answered request is not sent again.
        if (answered) {
            EXPECT_EQ(Server.Requests().size(), 1);
        }
    }
}

// An answer for another order than the one the plan asks for (a proxy or a
// server that mixes answers up) is a failed read: nothing reaches the plan.
TEST_F(KeikakuReadTest, AnAnswerForAnotherOrderIsRefusedWhole)
{
    struct TCase
    {
        const char* Name;
        std::function<void(Json&)> Change;
        const char* Why;
    };
    // The first case changes nothing in the document: it already says F-1, and the mismatch comes
    // from the plan asking for F-2.
    const TCase cases[] = {
        {"another number", [](Json&) {}, "is for order F-1, not for order F-2"},
        {"no order", [](Json& r) { r["product"] = Json::array(); }, "exactly one order"},
        {"two orders", [](Json& r) { r["product"].push_back(r["product"][0]); }, "exactly one order"},
        {"no number", [](Json& r) { r["product"][0]["seizono"] = nullptr; }, "names no order number"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Json root = Document();
        c.Change(root);
        Server.Reset();
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"),
                      TScriptedAnswer::Json(200, plat::JsonDump(root)));
        // Clear empties the plan between cases, so BuhinCount 0 proves that this case's refused
        // answer added no parts.
        Plan->Clear();
        Plan->SeizoNo = QStringLiteral("F-2");
        const THVResponseRec r = Plan->RequestAPI(57, RootJson);
        EXPECT_EQ(r.StatusCode, 500);
        // RaiseException is set on these refusals, unlike on the plain error statuses above, which
        // only set 500 and a text.
        EXPECT_TRUE(r.RaiseException);
        EXPECT_TRUE(r.ResultText.contains(QString::fromLatin1(c.Why))) << r.ResultText.toStdString();
        EXPECT_FALSE(RootJson);
        EXPECT_EQ(Plan->BuhinCount(), 0);
        EXPECT_EQ(Plan->SeizoNo, QStringLiteral("F-2"));
    }
    // The number asked for is read.
    Server.Reset();
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"),
                  TScriptedAnswer::Json(200, plat::JsonDump(Document())));
    Plan->Clear();
    Plan->SeizoNo = QStringLiteral("F-1");
    // With the numbers matching, the same document is accepted and its two parts reach the plan.
    EXPECT_EQ(Plan->RequestAPI(57, RootJson).StatusCode, 200);
    EXPECT_EQ(Plan->BuhinCount(), 2);
}

// A missing key stops the read with its name; what was read before stays
// in the plan. The answer read whole stays the caller's; read while it is
// parsed, no document is left.
TEST_F(KeikakuReadTest, AMissingKeyStopsTheReadAndWhatWasReadBeforeStays)
{
    Json root = Document();
    // Only part 2 loses bunm. Part 1, the header and everything before that member are read first.
    root["parts"][1].erase("bunm");
    for (const bool whole : {false, true}) {
        Plan = std::make_unique<TKeikaku>();
        Plan->SeizoNo = QStringLiteral("F-1");
        Plan->KeepWholeAnswer = whole;
        Server.Reset();
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"),
                      TScriptedAnswer::Json(200, plat::JsonDump(root)));
        try {
            // The missing key comes out of RequestAPI as an EJsonError thrown to the caller, not
            // as a 500 status.
            Plan->RequestAPI(57, RootJson);
            ADD_FAILURE() << "no error for a missing key";
        } catch (const EJsonError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("\"bunm\""))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("parts"))) << e.Message().toStdString();
        }
        // With KeepWholeAnswer the parsed document is handed to RootJson before the error is
        // raised. Without it, no document is kept.
        EXPECT_EQ(static_cast<bool>(RootJson), whole);
        // Both part records are in the plan, including the part 2 record whose bunm was missing.
        EXPECT_EQ(Plan->BuhinCount(), 2) << whole;
        EXPECT_EQ(Plan->SeizoNo, QStringLiteral("F-1"));
    }
}

// The parts and steps are read while the answer is parsed once what they
// need is read; given before it (steps before parts, parts before the
// header), they are read from the document afterwards. Either way, and read
// whole, the plan is the same, its parts in their answer's order.
TEST_F(KeikakuReadTest, TheAnswersMembersReadAlikeInAnyOrder)
{
    // Builds the answer with its members in the given order, reads it, and returns each part's
    // number and step ids as text. Comparing these texts shows that the order of members never
    // changes the plan.
    const auto plan = [this](const std::vector<std::string>& Order, bool Whole) {
        const Json document = Document();
        Json root = Json::object();
        for (const std::string& k : Order)
            root[k] = document[k];
        Json& parts = root["parts"];
        // Part 7 is put first in the answer but carries buseqno 7. The expected text lists it
        // last, after parts 1 and 2, because parts are ordered by buseqno.
        parts.insert(parts.begin(), Part(7));
        root["processes"].push_back(Step(7, 1, 701));
        Plan = std::make_unique<TKeikaku>();
        Plan->SeizoNo = QStringLiteral("F-1");
        Plan->KeepWholeAnswer = Whole;
        Server.Reset();
        Read(root);
        const auto at = [&Order](const char* Key) { return std::find(Order.begin(), Order.end(), Key) - Order.begin(); };
        // The parts are read while the answer is parsed only when the product and gaicyukouho come
        // before them. In that case, and when the answer is not kept whole, the document's parts
        // array is left empty.
        const bool headFirst = at("parts") > at("product") && at("parts") > at("gaicyukouho");
        EXPECT_EQ(RootJson->at("parts").empty(), !Whole && headFirst);
        // The steps are also emptied only when they follow the parts. In the order that starts
        // with processes, the steps must wait and are read from the document afterwards.
        EXPECT_EQ(RootJson->at("processes").empty(), !Whole && headFirst && at("processes") > at("parts"));
        QStringList seen;
        for (int i = 1; i <= Plan->BuhinCount(); ++i) {
            const TBuhin* b = Plan->GetBuhin(i);
            QString line = QString::number(b->No()) + u':';
            for (int j = 1; j <= b->KouteiCount(); ++j)
                line += u' ' + QString::number(b->GetKoutei(j)->KMSeqNo());
            seen << line;
        }
        return seen.join(u'|').toStdString();
    };
    const std::string expected = "1: 101 102 103|2: 201|7: 701";
    const std::vector<std::string> usual{"gaicyukouho", "product", "parts", "processes",
                                         "sub",         "links",   "dnitteidata", "sagyosengen"};
    EXPECT_EQ(plan(usual, false), expected);
    EXPECT_EQ(plan(usual, true), expected);
    EXPECT_EQ(plan({"processes", "gaicyukouho", "product", "parts", "sub", "links", "dnitteidata", "sagyosengen"},
                   false),
              expected);
    EXPECT_EQ(plan({"parts", "processes", "gaicyukouho", "product", "sub", "links", "dnitteidata", "sagyosengen"},
                   false),
              expected);
    EXPECT_EQ(plan({"gaicyukouho", "parts", "product", "processes", "sub", "links", "dnitteidata", "sagyosengen"},
                   false),
              expected);
}

// Every member the key list names is looked up: removing it stops the read
// with its name, but for the members read only under a setting, the one
// optional member and those another reader looks up.
TEST_F(KeikakuReadTest, EveryListedMemberIsRequiredButTheConditionalOnes)
{
    // These members are read only under a setting that is off here, or by the other reader.
    // Removing one of them must not stop the read.
    const QSet<QString> notRequired = {
        // Read only under a setting (all off here) or by the other reader.
        QStringLiteral("product jyhseqno"), QStringLiteral("parts atomexcel"), QStringLiteral("parts buhinlevel"),
        QStringLiteral("parts oyabuno"), QStringLiteral("parts syoninzumi"), QStringLiteral("processes ratecd"),
        QStringLiteral("processes convrate"), QStringLiteral("processes ratecalckbn1"),
        QStringLiteral("processes ratecalckbn2"), QStringLiteral("processes ratecalckbn3"),
        QStringLiteral("processes fchacyutanka"), QStringLiteral("processes fchacyukin"),
        QStringLiteral("processes memo_2"), QStringLiteral("processes memo_3"), QStringLiteral("processes gkoteicd"),
        QStringLiteral("processes ghimokucd"), QStringLiteral("processes myujintanka"),
        QStringLiteral("processes mmujintanka"), QStringLiteral("processes gkoteinm"),
        QStringLiteral("processes ghimokunm"), QStringLiteral("processes mtanka"), QStringLiteral("processes bumoncd"),
        QStringLiteral("processes bizcd"), QStringLiteral("processes biznm"), QStringLiteral("processes tacttime"),
        QStringLiteral("processes torisuu"), QStringLiteral("processes sicd"), QStringLiteral("processes sinm"),
        QStringLiteral("processes siwaricd"), QStringLiteral("processes siwarinm"),
        QStringLiteral("processes doujikkbn"), QStringLiteral("jiseki kinsum"),
        // Not read for a step in state 2 (the fixture's).
        QStringLiteral("jiseki ymde"),
    };
    // Builds a document in which every nested object exists once (a link, a state-2 jw, jiseki,
    // order, and a sub-record with one jw), then removes one member. It returns the error text,
    // "status" for a non-200 read, "skip" for an unknown object, and an empty string when the read
    // succeeded.
    const auto readWithout = [this](const QString& Object, const QString& Key) -> QString {
        Json root = Document();
        root["links"] = Json::array({Link(101, 102)});
        Json jw = Jw(2), jiseki = Defaults(QStringLiteral("jiseki")), order = Defaults(QStringLiteral("order"));
        Json sub = Defaults(QStringLiteral("sub"));
        sub["kmseqno"] = 101;
        sub["jw"] = Json::array({Json{{"setno", 0}}});
        root["sub"] = Json::array({sub});
        Json& step = root["processes"][0];
        step["jw"] = jw;
        step["jiseki"] = jiseki;
        step["order"] = order;
        const std::string k = Key.toStdString();
        if (Object == QStringLiteral("root"))
            root.erase(k);
        else if (Object == QStringLiteral("product"))
            root["product"][0].erase(k);
        else if (Object == QStringLiteral("parts"))
            root["parts"][0].erase(k);
        else if (Object == QStringLiteral("processes"))
            step.erase(k);
        else if (Object == QStringLiteral("jw") || Object == QStringLiteral("jiseki") ||
                 Object == QStringLiteral("order"))
            step[Object.toStdString()].erase(k);
        else if (Object == QStringLiteral("sub"))
            root["sub"][0].erase(k);
        else if (Object == QStringLiteral("subjw"))
            root["sub"][0]["jw"][0].erase(k);
        else if (Object == QStringLiteral("links"))
            root["links"][0].erase(k);
        else if (Object == QStringLiteral("unplanned")) {
            root["unplanned"] = Defaults(QStringLiteral("unplanned"));
            root["unplanned"].erase(k);
        } else
            return QStringLiteral("skip");
        Plan = std::make_unique<TKeikaku>();
        Server.Reset();
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"),
                      TScriptedAnswer::Json(200, plat::JsonDump(root)));
        try {
            const THVResponseRec r = Plan->RequestAPI(57, RootJson);
            if (r.StatusCode != 200)
                return QStringLiteral("status");
            Plan->ReadProcesses(Plan->SeizoNo, *RootJson);
        } catch (const EJsonError& e) {
            return e.Message();
        }
        return QString();
    };
    // This guards the helper itself: an object name outside its list returns "skip" and reads
    // nothing.
    ASSERT_TRUE(readWithout(QStringLiteral("none"), QString()).startsWith(QStringLiteral("skip")));
    int checked = 0;
    // The key list drives the loop, so a member added to the list is checked here without any
    // change to this test.
    for (const auto& [object, keys] : OrderAnswerKeys()) {
        for (const auto& [key, kind] : keys) {
            const QString name = object + u' ' + key;
            // "unplanned" may be absent; the handler-only members too.
            if (name == QStringLiteral("root unplanned") || name == QStringLiteral("root dnitteidata") ||
                name == QStringLiteral("root sagyosengen") || object == QStringLiteral("gaicyukouho"))
                continue;
            const QString error = readWithout(object, key);
            ++checked;
            if (notRequired.contains(name) || name == QStringLiteral("parts excelfile"))
                continue;
            // The error must quote the removed key, so the message names the exact member that is
            // missing.
            EXPECT_TRUE(error.contains(u'"' + key + u'"')) << name.toStdString() << ": " << error.toStdString();
        }
    }
    // This guards against a key list that has shrunk or a loop that skips everything, either of
    // which would let the test pass vacuously.
    EXPECT_GT(checked, 400);
    // With the settings on, the conditional members are looked up too.
    HVSetUp().SetUserCode(12, true);
    HVSetUp().Rate_use = true;
    HVSetUp().SetUserCode(14, true);
    for (const char* key : {"memo_2", "ratecd", "fchacyukin", "tacttime", "torisuu"})
        EXPECT_TRUE(readWithout(QStringLiteral("processes"), QString::fromUtf8(key)).contains(QString::fromUtf8(key)))
            << key;
    EXPECT_TRUE(readWithout(QStringLiteral("parts"), QStringLiteral("atomexcel")).contains(QStringLiteral("atomexcel")));
    EXPECT_TRUE(readWithout(QStringLiteral("parts"), QStringLiteral("excelfile")).isEmpty());
    // "doujikkbn" may be absent.
    EXPECT_TRUE(readWithout(QStringLiteral("processes"), QStringLiteral("doujikkbn")).isEmpty());
}

// ---- Reader cases ------------------------------------------------------------------------------

struct TReaderCase
{
    const char* Name;
    // Change edits the standard Document before the read. Check inspects the plan afterwards,
    // including after an expected error, to show what a stopped read leaves behind.
    std::function<void(Json& Root)> Change;
    std::function<void(const TKeikaku& Plan)> Check;
    // The read must stop with an exception whose text holds this.
    const char* Error = nullptr;
};

TEST_F(KeikakuReadTest, ReaderCases)
{
    // A damaged answer never reads as an order with empty or zero values that
    // a save would store: a member of the wrong kind, a count below 0 or
    // nesting too deep stops the read with an error naming what it found.
    const auto kNoCheck = [](const TKeikaku&) {};
    // 100 wrapped arrays make a value far deeper than the 64-level limit that the error names.
    Json deep = Json::array();
    for (int i = 0; i < 100; ++i)
        deep = Json::array({deep});
    const TReaderCase cases[] = {
        {"text for a step number", [](Json& r) { r["processes"][0]["keih"] = "abc"; },
         kNoCheck, "\"keih\" of the processes object is not a number"},
        {"a number for a step text", [](Json& r) { r["processes"][1]["koteinm"] = 5; },
         kNoCheck, "\"koteinm\" of the processes object is not a text"},
        {"every step member of the wrong kind",
         [](Json& r) {
             // Every string becomes the number 7 and every other value becomes "x", so each member
             // has the wrong kind. The read must stop at whichever it checks first.
             for (Json& step : r["processes"])
                 for (auto& [key, value] : step.items())
                     value = value.is_string() ? Json(7) : Json("x");
         },
         kNoCheck, "of the processes object is not"},
        {"true for a step flag", [](Json& r) { r["processes"][0]["keikbn"] = true; }, kNoCheck, "\"keikbn\""},
        {"a number for a step date", [](Json& r) { r["processes"][0]["wakuymds"] = 5; },
         kNoCheck, "\"wakuymds\" of the processes object is not a date"},
        {"a text that is no date", [](Json& r) { r["processes"][0]["wakuymds"] = "soon"; }, kNoCheck, "\"wakuymds\""},
        {"an array for a part text", [](Json& r) { r["parts"][0]["bikou"] = Json::array(); },
         kNoCheck, "\"bikou\" of the parts object is not a text"},
        {"text for a part quantity", [](Json& r) { r["parts"][1]["suryo"] = "3"; },
         kNoCheck, "\"suryo\" of the parts object"},
        {"text for the order's quantity", [](Json& r) { r["product"][0]["suryo"] = "x"; },
         kNoCheck, "\"suryo\" of the product object"},
        {"a part number below 0", [](Json& r) { r["parts"][1]["buno"] = -2; },
         kNoCheck, "\"buno\" of the parts object is below 0"},
        {"a purchase count below 0", [](Json& r) { r["parts"][0]["kounyuhinsuu"] = -1; }, kNoCheck, "\"kounyuhinsuu\""},
        {"a step id below 0", [](Json& r) { r["processes"][2]["kmseqno"] = -103; },
         kNoCheck, "\"kmseqno\" of the processes object is below 0"},
        {"a step count below 0", [](Json& r) { r["processes"][0]["setsuryo"] = -4; }, kNoCheck, "\"setsuryo\""},
        {"text in a step's actual data", [](Json& r) {
             // The actual-data object is checked like the step itself, and its error names the jw
             // object.
             Json jw = Jw(1);
             jw["jsuryo"] = "many";
             r["processes"][0]["jw"] = jw;
         }, kNoCheck, "\"jsuryo\" of the jw object is not a number"},
        {"an integer beyond the range", [](Json& r) { r["processes"][0]["keih"] = 1e12; },
         kNoCheck, "\"keih\" of the processes object is out of the integer range"},
        {"nesting 100 deep inside a step's remark", [&deep](Json& r) { r["processes"][0]["bikou"] = deep; },
         kNoCheck, "nest deeper than 64"},
        {"a missing step key stops the read, earlier steps stay",
         [](Json& r) { r["processes"][1].erase("keikbn"); },
         [](const TKeikaku& p) {
             // Step 102 lacks keikbn. The test expects part 1 to hold two steps while the
             // dictionary has only 101, so the step record exists before the missing key stops its
             // entry.
             EXPECT_EQ(p.GetBuhin(1)->KouteiCount(), 2);
             EXPECT_EQ(p.ProcessDictionaryCount(), 1);
         },
         "keikbn"},
        {"a second step with the same id stops the read",
         [](Json& r) { r["processes"][2]["kmseqno"] = 101; },
         [](const TKeikaku& p) {
             // The second 101 stops the read before it enters the dictionary. The dictionary keeps
             // 101 and 102, and 101 still points to part 1 step 1.
             EXPECT_EQ(p.ProcessDictionaryCount(), 2);
             EXPECT_EQ(p.ProcessDictionaryFind(101), p.GetKoutei(1, 1));
         },
         "101"},
        {"steps of part 2 before those of part 1 still reach their part",
         [](Json& r) {
             // Steps are attached by buno, not by their position in the answer, so part 2's step
             // can come first.
             r["processes"] = Json::array({Step(2, 1, 201), Step(1, 1, 101), Step(1, 2, 102)});
         },
         [](const TKeikaku& p) {
             EXPECT_EQ(p.GetBuhin(1)->KouteiCount(), 2);
             EXPECT_EQ(p.GetBuhin(2)->KouteiCount(), 1);
             EXPECT_EQ(p.GetKoutei(1, 2)->KMSeqNo(), 102);
         }},
        {"a step whose part is not in the answer stops the read",
         [](Json& r) { r["processes"].push_back(Step(99, 1, 501)); },
         [](const TKeikaku& p) { EXPECT_EQ(p.ProcessDictionaryFind(501), nullptr); },
         "names the part 99"},
        {"jkbn 3 is state 2, jkbn 0 keeps the state",
         [](Json& r) {
             // jkbn 3 sets both the current and the read state to 2. Step 102 with jkbn 0 keeps
             // its state of 0.
             r["processes"][0]["jw"] = Jw(3);
             r["processes"][1]["jw"] = Jw(0);
         },
         [](const TKeikaku& p) {
             EXPECT_EQ(p.GetKoutei(1, 1)->JoutaiKubun, 2);
             EXPECT_EQ(p.GetKoutei(1, 1)->ReadJoutaiKubun, 2);
             EXPECT_EQ(p.GetKoutei(1, 2)->JoutaiKubun, 0);
         }},
        {"kanryoflg with jkbn 1 is state 4 with its actual dates",
         [](Json& r) {
             // Step 101 has kanryoflg 1 and jkbn 1, and ends in state 4 with its actual dates.
             // Step 102 has jkbn 1 without kanryoflg, so its date stays unread (JissekiSt 0).
             r["processes"][0]["kanryoflg"] = 1;
             Json jw = Jw(1);
             jw["jymds"] = DayText(2).toStdString();
             jw["jymde"] = DayText(3).toStdString();
             r["processes"][0]["jw"] = jw;
             Json early = Jw(1);
             early["jymds"] = DayText(1).toStdString();
             r["processes"][1]["jw"] = early;
         },
         [](const TKeikaku& p) {
             const TKoutei* k = p.GetKoutei(1, 1);
             EXPECT_EQ(k->JoutaiKubun, 4);
             EXPECT_DOUBLE_EQ(k->JissekiSt, Day(2) + 8.0 / 24);
             EXPECT_DOUBLE_EQ(k->JissekiEd, Day(3) + 8.0 / 24);
             // State 1: the actual dates are not read.
             EXPECT_EQ(p.GetKoutei(1, 2)->JissekiSt, 0);
         }},
        {"a part's actual span from a state-2 step and a later state-4 step",
         [](Json& r) {
             // The part's span is the earliest start and the latest end over its steps. Here that
             // is Day(1) from the state-4 step, even though it comes second, and Day(5) from that
             // step's end.
             Json first = Jw(2);
             first["jymds"] = DayText(3).toStdString();
             r["processes"][0]["jw"] = first;
             Json second = Jw(4);
             second["jymds"] = DayText(1).toStdString();
             second["jymde"] = DayText(5).toStdString();
             r["processes"][1]["jw"] = second;
         },
         [](const TKeikaku& p) {
             EXPECT_DOUBLE_EQ(p.GetBuhin(1)->JissekiSt, Day(1) + 8.0 / 24);
             EXPECT_DOUBLE_EQ(p.GetBuhin(1)->JissekiEd, Day(5) + 8.0 / 24);
         }},
        {"a null result start leaves the part's start",
         [](Json& r) {
             // Step 102's result has no start date and is skipped for the span, which comes from
             // step 101 alone. Its minutes still count: part KousuJ is 30 + 5 = 35, DandoriJ is 5
             // and the plan's JH is 35.
             Json a = Defaults(QStringLiteral("jiseki"));
             a["ymds"] = DayText(3).toStdString();
             a["ymde"] = DayText(4).toStdString();
             a["jyujinh"] = 30;
             r["processes"][0]["jiseki"] = a;
             Json b = Defaults(QStringLiteral("jiseki"));
             b["jmaedanh"] = 5;
             r["processes"][1]["jiseki"] = b;
         },
         [](const TKeikaku& p) {
             EXPECT_DOUBLE_EQ(p.GetBuhin(1)->JissekiSt, Day(3) + 8.0 / 24);
             EXPECT_DOUBLE_EQ(p.GetBuhin(1)->JissekiEd, Day(4) + 8.0 / 24);
             EXPECT_EQ(p.GetBuhin(1)->KousuJ, 35);
             EXPECT_EQ(p.GetBuhin(1)->DandoriJ, 5);
             EXPECT_EQ(p.JH, 35);
         }},
        {"hacyutanicd 0 is stored as -1",
         [](Json& r) { r["processes"][1]["hacyutanicd"] = 3; },
         [](const TKeikaku& p) {
             // Step 101 keeps the default hacyutanicd, which the case name calls 0, and it is
             // stored as -1. Step 102's explicit 3 is kept.
             EXPECT_EQ(p.GetKoutei(1, 1)->HACYUTANICD, -1);
             EXPECT_EQ(p.GetKoutei(1, 2)->HACYUTANICD, 3);
         }},
        {"allow members are inverted",
         [](Json& r) { r["processes"][0]["allowmaedanh"] = 1; },
         [](const TKeikaku& p) {
             // allowmaedanh 1 reads as false, and the untouched allowyujinh reads as true. Each
             // allow member is stored as the inverse of its value.
             EXPECT_FALSE(p.GetKoutei(1, 1)->ALLOWMAEDANH);
             EXPECT_TRUE(p.GetKoutei(1, 1)->ALLOWYUJINH);
         }},
        {"koteino 9001 does not raise the step counter; buno 9000 not the part counter",
         [](Json& r) {
             // The product's bulastno 1 is raised to 2 by part 2 but not by part 9000. Part 1's
             // steps 1, 2 and 9001 leave LastNoK at 2.
             r["processes"][2]["koteino"] = 9001;
             r["product"][0]["bulastno"] = 1;
             Json p = Part(9000);
             p["buseqno"] = 3;
             r["parts"].push_back(p);
         },
         [](const TKeikaku& p) {
             EXPECT_EQ(p.GetBuhin(1)->LastNoK(), 2);
             EXPECT_EQ(p.LastNoB(), 2);
         }},
        {"links: next step and across parts taken, step 1 to 3 dropped",
         [](Json& r) {
             // Of the four links, 101→102 (next step) and 103→201 (across parts) are kept. 101→103
             // skips a step and 101→999 names no step, so both are dropped.
             r["links"] = Json::array({Link(101, 102), Link(101, 103), Link(103, 201), Link(101, 999)});
         },
         [](const TKeikaku& p) {
             const TKoutei* a = p.GetKoutei(1, 1);
             ASSERT_EQ(a->KetugouAList.size(), 1);
             EXPECT_EQ(a->KetugouAList[0], p.GetKoutei(1, 2));
             ASSERT_EQ(p.GetKoutei(2, 1)->KetugouBList.size(), 1);
             EXPECT_EQ(p.GetKoutei(2, 1)->KetugouBList[0], p.GetKoutei(1, 3));
             // Columns: the cross-part successor stands right of its predecessor.
             EXPECT_EQ(p.GetKoutei(1, 3)->Col, 3);
             EXPECT_EQ(p.GetKoutei(2, 1)->Col, 4);
         }},
        {"sub: sets 0 and 1 share the actual minutes, set 10 is passed over",
         [](Json& r) {
             // The read expects KoteiCount 1 and TotalKeiH 60, which is keimaedanh1 10 plus
             // keiyujinh1 50. The stray record for id 999 matches no step and is passed over
             // without an error.
             Json sub = Defaults(QStringLiteral("sub"));
             sub["kmseqno"] = 102;
             sub["korogasisuu"] = 3;
             sub["keimaedanh1"] = 10;
             sub["keiyujinh1"] = 50;
             sub["jigucd1"] = "J1";
             sub["keimujinh3"] = 7;
             sub["jmaedanh"] = 4;
             sub["jyujinh"] = 6;
             sub["jw"] = Json::array({Json{{"setno", 0}}, Json{{"setno", 1}}, Json{{"setno", 10}}});
             Json stray = sub;
             stray["kmseqno"] = 999;
             r["sub"] = Json::array({sub, stray});
         },
         [](const TKeikaku& p) {
             const TKeikakuSub* s = p.GetKoutei(1, 2)->KeikakuSub.get();
             ASSERT_NE(s, nullptr);
             // A sub-record built by the reader is marked dsRead and carries the order number and
             // step id it was attached to.
             EXPECT_EQ(s->Status, dsRead);
             EXPECT_EQ(s->KOROGASISUU(), 3);
             EXPECT_EQ(s->KoteiCount(), 1);
             EXPECT_EQ(s->TotalKeiH(), 60);
             EXPECT_EQ(s->JiguList[0].JiguCD, QStringLiteral("J1"));
             EXPECT_EQ(s->GetJMaedanH(1), 4);
             EXPECT_EQ(s->GetJYujinH(2), 6);
             EXPECT_EQ(s->GetJH(3), 0);
             EXPECT_EQ(s->KMSEQNO(), 102);
             EXPECT_EQ(s->SEIZONO(), QStringLiteral("F-1"));
         }},
        {"unplanned minutes add to the plan; the parts sort by buseqno",
         [](Json& r) {
             // Unplanned minutes add to the plan's JH: 1 + 2 + 3 + 4 = 10, and jatodanh 4 also
             // goes to AtodanJ.
             r["unplanned"] = Json{{"jmaedanh", 1}, {"jyujinh", 2}, {"jmujinh", 3}, {"jatodanh", 4}};
             // Swapping buseqno puts part 2 first in both BuhinList and DispBuhinList.
             r["parts"][0]["buseqno"] = 2;
             r["parts"][1]["buseqno"] = 1;
         },
         [](const TKeikaku& p) {
             EXPECT_EQ(p.JH, 10);
             EXPECT_EQ(p.AtodanJ, 4);
             EXPECT_EQ(p.GetBuhin(1)->No(), 2);
             EXPECT_EQ(p.GetBuhin(2)->No(), 1);
             EXPECT_EQ(p.DispBuhinCount(), 2);
             EXPECT_EQ(p.DispBuhinList[0]->No(), 2);
         }},
        {"part counters: tehaikbn 3 counts nowhere; denflg 2 adds 1, jiguflg 2 adds 2",
         [](Json& r) {
             // Part 1 with tehaikbn 3 is counted in neither the in-house nor the outsourced or
             // purchased counts, leaving SynaiBuhinCount 1. denflg 2 adds 1 to DenKyokuCount, and
             // jiguflg 2 adds 2 to JiguCount.
             r["parts"][0]["tehaikbn"] = 3;
             r["parts"][1]["denflg"] = 2;
             r["parts"][0]["jiguflg"] = 2;
         },
         [](const TKeikaku& p) {
             EXPECT_EQ(p.SynaiBuhinCount, 1);
             EXPECT_EQ(p.GaicyuCount + p.Koubaicount, 0);
             EXPECT_EQ(p.DenKyokuCount, 1);
             EXPECT_EQ(p.JiguCount, 2);
             EXPECT_EQ(p.SyanaiStBuhin, 1);
         }},
        {"a fractional optionnum loses its fraction; dates read with their time",
         [](Json& r) {
             // 2.75 is truncated to 2. A date without a time reads as that day, and a blank text
             // reads as 0.
             r["processes"][0]["optionnum1"] = 2.75;
             r["parts"][0]["knoukiymd1"] = "2026-01-02";
             r["parts"][1]["knoukiymd1"] = "  ";
         },
         [](const TKeikaku& p) {
             EXPECT_EQ(p.GetKoutei(1, 1)->OPTIONNUM1, 2);
             EXPECT_DOUBLE_EQ(p.GetBuhin(1)->Nouki, plat::EncodeDate(2026, 1, 2));
             EXPECT_EQ(p.GetBuhin(2)->Nouki, 0);
         }},
    };
    for (const TReaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Plan = std::make_unique<TKeikaku>();
        Server.Reset();
        Json root = Document();
        c.Change(root);
        if (c.Error) {
            try {
                // Errors are caught as the base Exception because the cases raise JSON errors and
                // read errors alike. Check then runs on whatever the stopped read left.
                Read(root);
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Error))) << e.Message().toStdString();
            }
        } else {
            ASSERT_NO_THROW(Read(root));
        }
        c.Check(*Plan);
    }
}

// An answer over the size limit is refused while it arrives: a read error.
TEST_F(KeikakuReadTest, AnAnswerOverTheSizeLimitIsAReadError)
{
    Json root = Document();
    // A 300 KiB remark puts the answer over the 256 KiB limit set below, so the size check, not
    // the reader, ends the read.
    root["processes"][0]["bikou"] = std::string(300 * 1024, 'x');
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/57"),
                  TScriptedAnswer::Json(200, plat::JsonDump(root)));
    plat::SetHttpMaxAnswerBytes(256 * 1024);
    const THVResponseRec r = Plan->RequestAPI(57, RootJson);
    // The limit is process-wide, so it is put back right after the one request and no later test
    // runs under it.
    plat::SetHttpMaxAnswerBytes(0);
    EXPECT_EQ(r.StatusCode, 500);
    EXPECT_TRUE(r.ResultText.contains(QStringLiteral("larger than the limit"))) << r.ResultText.toStdString();
    EXPECT_FALSE(RootJson);
    // The answer is refused while it arrives, so none of its parts reaches the plan.
    EXPECT_EQ(Plan->BuhinCount(), 0);
}

// An answer that stops after its parts (cut off, fallen silent, broken) is
// no read: one that did not arrive whole leaves nothing of it in the plan,
// and one cut off goes out once more and is read once, not on top of what
// arrived of the first.
TEST_F(KeikakuReadTest, AnAnswerThatStopsAfterItsPartsIsNoReadAndLeavesNothingOfIt)
{
    const std::string document = plat::JsonDump(Document());
    // Everything before the steps: the header and both parts.
    const std::string head = document.substr(0, document.find("\"processes\""));
    // The dump must list product before parts, so that the cut text holds the header and both
    // parts and the reader has read them before the cut.
    ASSERT_LT(head.find("\"product\""), head.find("\"parts\""));
    // CutAfterPieces ends the connection after the head, so the answer stops right before its
    // steps.
    const auto cut = [&head] {
        TScriptedAnswer a = TScriptedAnswer::Stream(200, "application/json", {{head, 0}});
        a.CutAfterPieces = true;
        return a;
    };
    struct Case
    {
        const char* Name;
        std::vector<TScriptedAnswer> Answers;
        // 200, 500, or 0 for a read that raises.
        int Status;
        int Parts;
        int Requests;
    };
    const Case cases[] = {
        {"cut off twice", {cut(), cut()}, 500, 0, 2},
        {"cut off, then whole", {cut(), TScriptedAnswer::Json(200, document)}, 200, 2, 2},
        {"fallen silent", {TScriptedAnswer::Stream(200, "application/json", {{head, 0}}, true)}, 500, 0, 1},
        {"broken after its parts", {TScriptedAnswer::Stream(200, "application/json", {{head + "x", 0}})}, 0, -1, 1},
    };
    plat::THttpClient& http = damLQPDM->IdHTTP;
    const int stall = http.StallTimeout();
    // The shortened stall timeout makes the "fallen silent" case fail quickly. The previous value
    // is restored after the loop.
    http.SetStallTimeout(400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptReads(c.Answers);
        Plan->SeizoNo = QStringLiteral("F-1");
        int status = 0;
        QString text;
        try {
            const THVResponseRec r = Plan->RequestAPI(57, RootJson);
            status = r.StatusCode;
            text = r.ResultText;
        } catch (const EJsonError& e) {
            text = e.Message();
        }
        EXPECT_EQ(status, c.Status) << text.toStdString();
        EXPECT_EQ(RootJson != nullptr, c.Status == 200);
        EXPECT_EQ(Server.RequestCount(), c.Requests);
        if (c.Parts >= 0) {
            // After "cut off, then whole" the plan has 2 parts, not 4: the second answer is read
            // alone, not on top of the first answer's parts.
            EXPECT_EQ(Plan->BuhinCount(), c.Parts);
        }
        if (c.Status != 200) {
            EXPECT_FALSE(text.isEmpty());
            EXPECT_EQ(Plan->SeizoNo, QStringLiteral("F-1"));
        }
        if (c.Status == 0) {
            EXPECT_TRUE(text.contains(QStringLiteral("'x'"))) << text.toStdString();
        }
    }
    http.SetStallTimeout(stall);
}

// The answer is read into the plan while it arrives, but a name looked up
// in a master table not loaded yet waits for the answer's end: loading the
// table is a request of its own, which a server may refuse while this
// address still has a large answer to read.
TEST_F(KeikakuReadTest, AMasterTableIsLoadedOnlyOnceTheAnswerIsWhole)
{
    TMasterDM masters;
    // An empty calendar reader lets the master answer's calendar member pass without touching any
    // calendar.
    masters.SetCalendarReader([](const plat::Json&) {});
    Json root = Document();
    root["parts"][0]["tantocd"] = "T001";
    const std::string document = plat::JsonDump(root);
    const std::size_t steps = document.find("\"processes\"");
    constexpr int kPauseMs = 400;
    // The steps arrive kPauseMs after the parts, so the whole answer is complete no earlier than
    // that.
    ScriptReads({TScriptedAnswer::Stream(200, "application/json",
                                         {{document.substr(0, steps), 0}, {document.substr(steps), kPauseMs}})});
    QElapsedTimer clock;
    std::atomic<qint64> masterAt{-1};
    TScriptedAnswer master = TScriptedAnswer::Json(
        200, R"({"items":[{"tantocd":"S","tantonm":"S","tantogrcd":"S"},)"
             R"({"tantocd":"T001","tantonm":"Alice","tantogrcd":"G1"}],"calendar":[]})");
    // Records when the operator table's request arrives, measured on the same clock that starts
    // just before the read.
    master.OnArrival = [&](const TRecordedRequest&) { masterAt = clock.elapsed(); };
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/master/tantomst"), master);
    Plan->SeizoNo = QStringLiteral("F-1");
    clock.start();
    const THVResponseRec r = Plan->RequestAPI(57, RootJson);
    ASSERT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
    ASSERT_EQ(Plan->BuhinCount(), 2);
    EXPECT_EQ(Plan->GetBuhin(1)->TantoNM(), QStringLiteral("Alice"));
    // The steps came kPauseMs after the parts: the table's request after them.
    EXPECT_GE(masterAt.load(), kPauseMs);
}

// A read cut off after its parts, on a visit whose operators' table is not
// loaded yet, goes out again and its names wait for the answer's end once
// more: what the cut-off answer's names waited for went with the records
// that answer made, and none of them reaches the plan the read sent again
// built (nor memory the first answer's records left). The second answer
// names no operator where the first did, and another one where it did not.
TEST_F(KeikakuReadTest, ANameLookUpOfAReadCutOffGoesWithItsRecords)
{
    TMasterDM masters;
    masters.SetCalendarReader([](const plat::Json&) {});
    Json first = Document();
    first["product"][0]["tantocd"] = "T001";
    first["parts"][0]["tantocd"] = "T001";
    first["parts"][1]["tantocd"] = "T001";
    const std::string firstText = plat::JsonDump(first);
    TScriptedAnswer cut = TScriptedAnswer::Stream(
        200, "application/json", {{firstText.substr(0, firstText.find("\"processes\"")), 0}});
    cut.CutAfterPieces = true;
    Json second = Document();
    second["parts"][1]["tantocd"] = "T002";
    // The first answer is cut after its parts and names T001 on the product and on both parts. The
    // second names only T002 on part 2.
    ScriptReads({cut, TScriptedAnswer::Json(200, plat::JsonDump(second))});
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/master/tantomst"),
                  TScriptedAnswer::Json(200, R"({"items":[{"tantocd":"S","tantonm":"S","tantogrcd":"S"},)"
                                             R"({"tantocd":"T001","tantonm":"Alice","tantogrcd":"G1"},)"
                                             R"({"tantocd":"T002","tantonm":"Bob","tantogrcd":"G1"}],"calendar":[]})"));
    // Count texts before the read so that, after the plan is destroyed, any text it or the cut-off
    // answer stored and failed to give back shows as a difference.
    const std::uint64_t textsBefore = TSlimTextStore::InUse();
    Plan->SeizoNo = QStringLiteral("F-1");
    const THVResponseRec r = Plan->RequestAPI(57, RootJson);
    ASSERT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
    ASSERT_EQ(Plan->BuhinCount(), 2);
    // Only the second answer's names reach the plan: no product operator, no operator on part 1,
    // and T002's name on part 2.
    EXPECT_EQ(Plan->KataTantoNM.toStdString(), "");
    EXPECT_EQ(Plan->GetBuhin(1)->TantoNM().toStdString(), "");
    EXPECT_EQ(Plan->GetBuhin(2)->TantoNM().toStdString(), "Bob");
    // Every text the reads stored is one of the plan's, given back with it.
    Plan.reset();
    EXPECT_EQ(TSlimTextStore::InUse(), textsBefore);
}

// What the read keeps of the answer is the key list, object by object:
// no member a reader uses is let go, no other is built. The list's objects
// are the root's, its arrays' elements and members by their names, and the
// jw objects of a step and of a sub-record ("subjw").
TEST(OrderAnswerKeepTest, KeepsTheKeyListObjectByObject)
{
    // Rules are gathered by object name. The root's member rules are added under their member
    // names, then the rules inside processes, and the rule inside sub under "subjw" to tell it
    // from a step's jw.
    std::map<QString, const plat::TJsonKeep*> rules{{QStringLiteral("root"), &OrderAnswerKeep()}};
    const auto inner = [&rules](const QString& Object, const QString& As) {
        ASSERT_TRUE(rules.count(Object)) << Object.toStdString();
        for (const auto& [name, rule] : rules[Object]->Members())
            if (rule)
                rules[As.isEmpty() ? QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) : As] = rule;
    };
    inner(QStringLiteral("root"), QString());
    inner(QStringLiteral("processes"), QString());
    inner(QStringLiteral("sub"), QStringLiteral("subjw"));
    for (const auto& [object, members] : OrderAnswerKeys()) {
        SCOPED_TRACE(object.toStdString());
        ASSERT_TRUE(rules.count(object));
        std::set<std::string> listed, kept;
        for (const auto& member : members)
            listed.insert(member.first.toStdString());
        for (const auto& [name, rule] : rules[object]->Members())
            kept.insert(std::string(name));
        // For each object the kept member names must equal the listed ones, so no listed member is
        // dropped and no other is kept.
        EXPECT_EQ(kept, listed);
    }
    // An object with rules but no entry in the key list would make the map larger than the list
    // and fail here.
    EXPECT_EQ(rules.size(), OrderAnswerKeys().size());
}

TEST_F(KeikakuReadTest, KeysAndRulesUnderSettings)
{
    THVSetUp& setup = HVSetUp();
    setup.SetUserCode(12, true);
    setup.SetUserCode(14, true);
    setup.SetUserCode(46, true);
    setup.SetUserCode(56, true);
    setup.SetUserCode(67, true);
    setup.SetUserCode(74, true);
    setup.SetUserCode(85, true);
    setup.BuhinLevelKanri = true;
    Json root = Document();
    root["product"][0]["jyhseqno"] = 5;
    // Parts 1 (level 1), 5 (level 2 under 1), 2 (level 1), 3 (level 3 under
    // 5): part 2 of level 1 stands between, so part 3 finds no parent.
    auto part = [](int No, int Pos, int Level, int Oya) {
        Json p = Part(No);
        p["buseqno"] = Pos;
        p["buhinlevel"] = Level;
        p["oyabuno"] = Oya;
        p["atomexcel"] = "atom.xlsx";
        p["excelfile"] = "plain.xlsx";
        p["syoninzumi"] = 1;
        return p;
    };
    // Sorted by buseqno, the parts stand as 1, 5, 6, 2, 3. Part 6 at level 3 finds part 5 as its
    // parent, but part 3 at level 3 comes after part 2 at level 1 and finds no parent.
    root["parts"] = Json::array({part(1, 1, 1, 0), part(5, 2, 2, 1), part(6, 3, 3, 5), part(2, 4, 1, 0),
                                 part(3, 5, 3, 5)});
    Json step = Step(1, 1, 101);
    step["memo"] = "a";
    step["memo_2"] = "b";
    step["memo_3"] = "c";
    step["tacttime"] = 1.5;
    step["torisuu"] = 4;
    step["bizcd"] = "BZ1";
    step["hacyusuryo"] = 9;
    Json jiseki = Defaults(QStringLiteral("jiseki"));
    jiseki["jyujinh"] = 50;
    jiseki["jcyoukayujinh"] = 20;
    step["jiseki"] = jiseki;
    root["processes"] = Json::array({step});
    root["parts"][0]["suryo"] = 3;
    Read(root);
    const TKeikaku& p = *Plan;
    EXPECT_EQ(p.JYHSEQNO, 5);
    // With the settings on, atomexcel is taken as the part's Excel file instead of excelfile.
    EXPECT_EQ(p.GetBuhin(1)->EXCELFILE, QStringLiteral("atom.xlsx"));
    EXPECT_TRUE(p.GetBuhin(1)->SyoninZumi);
    EXPECT_EQ(p.GetBuhin(2)->ParentBuhin(), p.GetBuhin(1));
    EXPECT_EQ(p.GetBuhin(3)->ParentBuhin(), p.GetBuhin(2));
    EXPECT_NE(p.GetBuhin(5)->ParentBuhin(), p.GetBuhin(2));
    const TKoutei* k = p.GetKoutei(1, 1);
    // memo, memo_2 and memo_3 are joined into one Memo.
    EXPECT_EQ(k->Memo, QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(k->TACTTIME, 1.5);
    EXPECT_EQ(k->TORISUU, 4);
    // With these settings the reader builds the step as TKouteiUser85, which carries the business
    // code.
    const auto* user85 = dynamic_cast<const TKouteiUser85*>(k);
    ASSERT_NE(user85, nullptr);
    EXPECT_EQ(user85->BizCD(), QStringLiteral("BZ1"));
    // The purchase quantity follows the part; no unit name gives unit -1.
    EXPECT_DOUBLE_EQ(k->HacyuSuu, 3);
    EXPECT_EQ(k->HACYUTANICD, -1);
    // The excess is taken off the step's and the plan's actuals.
    EXPECT_EQ(k->YuujinJ, 30);
    EXPECT_EQ(p.YujinJ, 30);
    EXPECT_EQ(p.JH, 30);
    EXPECT_EQ(p.GetBuhin(1)->KousuJ, 30);
}

TEST_F(KeikakuReadTest, ReadingEventsAndSelection)
{
    QStringList seen;
    // The handler records each table id as the reader reaches it. The expected list shows the
    // order product, parts, processes, dnitteidata, sagyosengen, and no other member is reported.
    Plan->OnReadingJson = [&seen](TKeikaku*, const QString& TableID, const Json&) { seen << TableID; };
    Json root = Document();
    root["parts"] = Json::array();
    root["processes"] = Json::array();
    Read(root);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("product"), QStringLiteral("parts"), QStringLiteral("processes"),
                                 QStringLiteral("dnitteidata"), QStringLiteral("sagyosengen")}));
    EXPECT_EQ(Plan->BuhinCount(), 0);
    // With no parts and no steps, nothing can be selected and both selection numbers stay 0.
    EXPECT_EQ(Plan->SelBuSeqNo(), 0);
    EXPECT_EQ(Plan->SelKoSeqNo(), 0);
}

} // namespace
