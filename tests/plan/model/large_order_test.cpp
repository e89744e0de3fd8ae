// An order of thousands of parts visited as the import visits it: the
// answer read and parsed, the plan built from it, the save's body built.
// Its memory and its CPU per record (a part or a step) stay small and do
// not grow with the order.

#include <QByteArray>
#include <QFile>

#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/model/slim_text.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/order_answer_doc.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "platform/http_limits.h"
#include "platform/json.h"
#include "platform/spool_file.h"
#include "support/memory_status.h"
#include "support/scripted_server.h"
#include "support/timing.h"

namespace {

using plat::Json;

constexpr int kStepsPerPart = 2;

// The answer of an order of Parts parts, each with two linked steps, every
// member of every object present.
std::string LargeOrderAnswer(int Parts)
{
    Json root = Json::object();
    root["gaicyukouho"] = Json::array();
    Json product = OrderAnswerDefaults(QStringLiteral("product"));
    product["seizono"] = "L-1";
    product["bulastno"] = Parts;
    root["product"] = Json::array({product});
    Json parts = Json::array();
    Json steps = Json::array();
    Json links = Json::array();
    for (int b = 1; b <= Parts; ++b) {
        Json p = OrderAnswerDefaults(QStringLiteral("parts"));
        p["buno"] = b;
        p["buseqno"] = b;
        p["buban"] = "E-" + std::to_string(b);
        p["bunm"] = "part " + std::to_string(b);
        p["suryo"] = 2;
        parts.push_back(std::move(p));
        for (int k = 1; k <= kStepsPerPart; ++k) {
            const int id = 1000000 + b * 10 + k;
            Json s = OrderAnswerDefaults(QStringLiteral("processes"));
            s["buno"] = b;
            s["koteino"] = k;
            s["kmseqno"] = id;
            s["keikoteicd"] = k == 1 ? "K010" : "K020";
            s["keih"] = 30 * k;
            steps.push_back(std::move(s));
            if (k > 1)
                links.push_back(Json{{"motokmseqno", id - 1}, {"sakikmseqno", id}});
        }
    }
    root["parts"] = std::move(parts);
    root["processes"] = std::move(steps);
    root["sub"] = Json::array();
    root["links"] = std::move(links);
    root["dnitteidata"] = Json::array();
    root["sagyosengen"] = Json::array();
    return plat::JsonDump(root);
}

class LargeOrderTest : public TScriptedOrderTest
{
protected:
    void SetUp() override
    {
        plat::SetHttpMaxAnswerBytes(1024LL * 1024 * 1024);
        TScriptedOrderTest::SetUp();
    }
    void TearDown() override
    {
        TScriptedOrderTest::TearDown();
        plat::SetHttpMaxAnswerBytes(0);
    }

    // Serves the answer of an order of Parts parts for order id Id; its
    // records (parts and steps).
    double Serve(int Id, int Parts)
    {
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/%1").arg(Id),
                      TScriptedAnswer::Json(200, LargeOrderAnswer(Parts)));
        return static_cast<double>(Parts) * (1 + kStepsPerPart);
    }

    // One visit of order Id: read, parsed, the plan built, the save's body
    // written to its file as a save writes it; the body's bytes. ReadPeakKb, when given, gets the process's
    // peak memory once the plan is read, before the body is built.
    qsizetype Visit(int Id, double* ReadPeakKb = nullptr)
    {
        TKeikaku plan;
        plan.SeizoNo = QStringLiteral("L-1");
        std::unique_ptr<Json> root;
        const THVResponseRec r = plan.RequestAPI(Id, root);
        EXPECT_EQ(r.StatusCode, 200) << r.ResultText.left(300).toStdString();
        if (r.StatusCode != 200 || !root)
            return 0;
        plan.ReadProcesses(plan.SeizoNo, *root);
        root.reset();
        if (ReadPeakKb)
            *ReadPeakKb = StatusKb("VmHWM");
        EXPECT_EQ(plan.BuhinCount() * (1 + kStepsPerPart), plan.BuhinCount() + plan.ProcessDictionaryCount());
        return static_cast<qsizetype>(Env->Module().SpoolPostBody(nullptr, &plan)->Size());
    }

};

// The visit's peak above what the process held before it, per record: the
// answer's text is parsed piece by piece as it arrives, each piece let go
// as it is parsed and each part or step let go as soon as it is in the
// plan; neither the answer's tree nor its text is held beside the plan (the
// text of this answer is about 2.1 KB per record, its tree about 18 KB).
// Once the plan is read the peak is the plan's records and little more; the
// save's body goes to its file as it is written and adds little to it.
TEST_F(LargeOrderTest, AVisitHoldsTheAnswersTextOnce)
{
    const double records = Serve(58, 6000);
    // What the answer's making left free goes back first, so that the visit
    // does not grow into it unseen.
    malloc_trim(0);
    const double before = StatusKb("VmRSS");
    if (before < 0 || !ResetPeak())
        GTEST_SKIP() << "the process's peak memory cannot be read or reset here";
    double readPeak = 0;
    ASSERT_GT(Visit(58, &readPeak), 0);
    const double peak = StatusKb("VmHWM");
    const double perRecord = (peak - before) / records;
    const double readPerRecord = (readPeak - before) / records;
    RecordProperty("kb_per_record", std::to_string(perRecord));
    RecordProperty("read_kb_per_record", std::to_string(readPerRecord));
    EXPECT_LE(readPerRecord, 2.6) << "peak " << readPeak << " KiB once read, before " << before << " KiB, " << records
                                  << " records";
    EXPECT_LE(perRecord, 5.5) << "peak " << peak << " KiB, before " << before << " KiB, " << records << " records";
}

// The save's body of a large order is written to its file as it is made:
// its writing adds next to nothing to what the process holds beside the
// plan (held whole, the body's text is about 1.3 KB per record of this
// order, more while it grows).
TEST_F(LargeOrderTest, TheSavesBodyIsNotHeldWhileItIsWritten)
{
    const double records = Serve(58, 6000);
    TKeikaku plan;
    plan.SeizoNo = QStringLiteral("L-1");
    std::unique_ptr<Json> root;
    ASSERT_EQ(plan.RequestAPI(58, root).StatusCode, 200);
    ASSERT_TRUE(root);
    plan.ReadProcesses(plan.SeizoNo, *root);
    root.reset();
    malloc_trim(0);
    const double before = StatusKb("VmRSS");
    if (before < 0 || !ResetPeak())
        GTEST_SKIP() << "the process's peak memory cannot be read or reset here";
    const std::unique_ptr<plat::TSpoolFile> body = Env->Module().SpoolPostBody(nullptr, &plan);
    const double peak = StatusKb("VmHWM");
    const double perRecord = (peak - before) / records;
    RecordProperty("save_kb_per_record", std::to_string(perRecord));
    EXPECT_GT(body->Size(), static_cast<qint64>(records * 1000)) << "the body is about 1.3 KB per record";
    EXPECT_LE(perRecord, 0.25) << "peak " << peak << " KiB, before " << before << " KiB, " << records << " records";
}

// The plan of a read order, the answer let go, holds at most 1.4 KiB per
// record (the part and step records with their texts and links; about
// 1.36 KiB here, the process growing 1.29 KiB a record, where it grew
// 2.14 KiB when each text was a QString behind a pointer):
// the groups of members that most steps leave empty (a purchase order,
// supply terms, group links) are made only for the steps that have them, a
// step's one link is held in place, a text takes a handle and a slot. With
// each step's purchase order made anyway the plan holds about 0.07 KiB more
// per record. The bound is on the heap the plan holds (its blocks and its
// texts' slots), which earlier tests' freed memory does not hide as it hides
// the process's growth; the growth is given as a figure.
TEST_F(LargeOrderTest, AReadPlanHoldsAtMost1Point4KiBARecord)
{
    const double records = Serve(59, 6000);
    {
        // What a first read makes once (the client's, the module's) is made
        // by a small read first; the texts' store makes its slots in chunks
        // kept for later texts: made here, so that the read's texts count by
        // their slots.
        Serve(60, 200);
        TKeikaku small;
        small.SeizoNo = QStringLiteral("L-1");
        std::unique_ptr<Json> root;
        ASSERT_EQ(small.RequestAPI(60, root).StatusCode, 200);
        small.ReadProcesses(small.SeizoNo, *root);
        std::vector<TSlimText> texts(60000);
        for (TSlimText& t : texts)
            t = QStringLiteral("x");
    }
    malloc_trim(0);
    const double before = StatusKb("VmRSS");
    const std::size_t heapBefore = mallinfo2().uordblks;
    const std::uint64_t slotsBefore = TSlimTextStore::InUse();
    TKeikaku plan;
    plan.SeizoNo = QStringLiteral("L-1");
    {
        std::unique_ptr<Json> root;
        const THVResponseRec r = plan.RequestAPI(59, root);
        ASSERT_EQ(r.StatusCode, 200) << r.ResultText.left(300).toStdString();
        ASSERT_TRUE(root);
        plan.ReadProcesses(plan.SeizoNo, *root);
    }
    ASSERT_EQ(plan.BuhinCount() + plan.ProcessDictionaryCount(), static_cast<int>(records));
    malloc_trim(0);
    const double growth = before < 0 ? -1 : (StatusKb("VmRSS") - before) / records;
    const double held = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore) +
                         static_cast<double>(TSlimTextStore::InUse() - slotsBefore) * sizeof(QString)) /
                        records / 1024;
    RecordProperty("plan_kb_per_record", std::to_string(held));
    std::printf("[ figure ] the plan holds %.3f KiB a record (the process grew %.3f KiB a record; a step %zu bytes, "
                "a part %zu)\n",
                held, growth, sizeof(TKoutei), sizeof(TBuhin));
    EXPECT_LE(held, 1.4) << records << " records";
}

// The CPU time of a visit per record is the same for an order ten times
// larger: nothing of the read, the plan or the save looks through the
// order's parts or steps for each part or step.
TEST_F(LargeOrderTest, AVisitsCpuPerRecordDoesNotGrowWithTheOrder)
{
    const double small = Serve(57, 800);
    const double large = Serve(58, 8000);
    const double ratio = CpuCostRatio([&] { Visit(58); }, large, [&] { Visit(57); }, small);
    RecordProperty("cpu_ratio", std::to_string(ratio));
    EXPECT_LT(ratio, 1.6) << "the larger order's CPU per record is " << ratio << " times the smaller one's";
}

// The answer of a two-part order whose first part holds a text of Bytes
// ASCII characters in its member Member (one the readers use, or not).
std::string AnswerWithLongText(const char* Member, std::size_t Bytes)
{
    Json root = Json::object();
    root["gaicyukouho"] = Json::array();
    Json product = OrderAnswerDefaults(QStringLiteral("product"));
    product["seizono"] = "L-1";
    root["product"] = Json::array({product});
    root["parts"] = Json::array();
    for (int b = 1; b <= 2; ++b) {
        Json p = OrderAnswerDefaults(QStringLiteral("parts"));
        p["buno"] = b;
        p["buseqno"] = b;
        p["bunm"] = "part " + std::to_string(b);
        if (b == 1)
            p[Member] = "@LONG@";
        root["parts"].push_back(std::move(p));
    }
    for (const char* name : {"processes", "sub", "links", "dnitteidata", "sagyosengen"})
        root[name] = Json::array();
    std::string text = plat::JsonDump(root);
    const std::size_t at = text.find("@LONG@");
    std::string answer;
    answer.reserve(text.size() + Bytes);
    answer.append(text, 0, at);
    for (std::size_t i = 0; i < Bytes; ++i)
        answer.push_back(static_cast<char>('a' + i % 26));
    answer.append(text, at + 6);
    return answer;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A text of the answer is held once while the order is read: one in a
// member no reader uses is read and let go, never gathered (the process
// grows by a small part of it); a part's name is built once into the
// answer's tree and once as the part's text (UTF-16: twice its bytes), with
// nothing beside them, the tree's copy let go with the part's element.
// The texts are 96 and 48 MiB (QTX_LONG_TEXT_MB sets both for a figure);
// the same holds whatever the process allocated and freed before.
TEST_F(LargeOrderTest, ALongTextOfTheAnswerIsHeldOnce)
{
    const double mb = qEnvironmentVariableIntValue("QTX_LONG_TEXT_MB");
    struct Case
    {
        const char* Member;
        double Bytes;
        // The process's growth allowed, in bytes a byte of the text.
        double Bound;
    } const cases[] = {
        {"notreadbyanyone", (mb > 0 ? mb : 96) * 1024 * 1024, 0.25},
        {"bunm", (mb > 0 ? mb : 48) * 1024 * 1024, 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Member);
        const std::size_t bytes = static_cast<std::size_t>(c.Bytes);
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/61"),
                      TScriptedAnswer::Json(200, AnswerWithLongText(c.Member, bytes)));
        // What may have run before in the process: a large block freed,
        // which raises an allocator left to itself its thresholds to the
        // block's size (the program pins them at its start, as the tests'
        // main does). (The order read's other tests before it leave free
        // room in the heap that a text grown by doubling would take and
        // keep: the parser gathers a long text in a mapping instead.)
        {
            void* block = std::malloc(24 * 1024 * 1024);
            asm volatile("" : : "r"(block) : "memory");
            std::free(block);
        }
        malloc_trim(0);
        const double before = StatusKb("VmRSS");
        if (before < 0 || !ResetPeak())
            GTEST_SKIP() << "the process's peak memory cannot be read or reset here";
        const double cpu = CpuSeconds();
        {
            TKeikaku plan;
            plan.SeizoNo = QStringLiteral("L-1");
            std::unique_ptr<Json> root;
            const THVResponseRec r = plan.RequestAPI(61, root);
            ASSERT_EQ(r.StatusCode, 200) << r.ResultText.left(300).toStdString();
            ASSERT_TRUE(root);
            plan.ReadProcesses(plan.SeizoNo, *root);
            ASSERT_EQ(plan.BuhinCount(), 2);
            const bool used = std::string(c.Member) == "bunm";
            EXPECT_EQ(plan.GetBuhin(1)->BuhinName.size(), used ? static_cast<qsizetype>(bytes) : 6);
            EXPECT_EQ(plan.GetBuhin(2)->BuhinName, QStringLiteral("part 2"));
        }
        const double growth = (StatusKb("VmHWM") - before) * 1024 / c.Bytes;
        std::printf("[ figure ] a text of %.0f MiB in \"%s\": the read's peak %.2f bytes a byte of it, "
                    "%.2f s of CPU (the in-process server's sending included)\n",
                    c.Bytes / 1024 / 1024, c.Member, growth, CpuSeconds() - cpu);
        EXPECT_LE(growth, c.Bound);
        Server.Reset();
    }
}

} // namespace
