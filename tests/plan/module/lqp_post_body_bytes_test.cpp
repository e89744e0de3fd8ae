// The save's body text, byte for byte: an order with every member of its
// parts, steps, set rows and links at a value of its own (texts with escapes
// and non-ASCII, fractions, dates with seconds, each allocation case of a
// step) gives the committed text that the server has always received for it.

#include <QFile>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/order_answer_doc.h"
#include "plan/plan_test_env.h"
#include "platform/datetime.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/scripted_server.h"

namespace {

using plat::Json;

constexpr const char* kExpectedFile = QTX_SOURCE_DIR "/tests/plan/data/rich_order_save_body.json";

// Members that place a record in the order or choose how it is read: they
// keep the values the answer gives below.
bool Structural(const QString& Key)
{
    static const QStringList keys = {QStringLiteral("buno"),       QStringLiteral("buseqno"),
                                     QStringLiteral("koteino"),    QStringLiteral("kmseqno"),
                                     QStringLiteral("waritukekbn"), QStringLiteral("jkbn"),
                                     QStringLiteral("oyabuno"),    QStringLiteral("buhinlevel"),
                                     QStringLiteral("gkseqno"),    QStringLiteral("gkseqnogr"),
                                     QStringLiteral("jgkseqno"),   QStringLiteral("updseqkey"),
                                     QStringLiteral("optseqkey"),  QStringLiteral("camkmseqno"),
                                     QStringLiteral("dkseqno"),    QStringLiteral("buseqno1"),
                                     QStringLiteral("buseqno2"),   QStringLiteral("buseqno3"),
                                     QStringLiteral("buseqno4"),   QStringLiteral("buseqno5")};
    return keys.contains(Key);
}

// An object of the answer with every member at a value of its own: Salt
// tells records of the same kind apart.
Json Rich(const QString& Object, int Salt)
{
    Json o = OrderAnswerDefaults(Object);
    int n = 0;
    for (const auto& [key, kind] : OrderAnswerKeys().at(Object)) {
        ++n;
        if (Structural(key))
            continue;
        const std::string k = key.toStdString();
        const int v = Salt * 100 + n;
        if (kind == QStringLiteral("int"))
            o[k] = v % 9 + 1;
        else if (kind == QStringLiteral("float"))
            o[k] = v / 8.0 + 0.1;
        else if (kind == QStringLiteral("text"))
            o[k] = k.substr(0, 3) + (n % 3 == 0 ? "" : "\xE9\x83\xA8") + std::to_string(v) +
                   (n % 5 == 0 ? "\"q\\\t" : n % 7 == 0 ? "/\"" : "");
        else if (kind == QStringLiteral("date"))
            o[k] = "2024-" + std::string(n % 12 < 9 ? "0" : "") + std::to_string(n % 12 + 1) + "-1" +
                   std::to_string(n % 9) + " 1" + std::to_string(Salt % 10) + ":0" + std::to_string(n % 10) + ":5" +
                   std::to_string(n % 10);
    }
    return o;
}

// Three parts; their steps cover every allocation kind, set rows on the
// rolled steps, links inside and across parts.
Json RichAnswer()
{
    Json root = Json::object();
    root["gaicyukouho"] = Json::array();
    Json product = Rich(QStringLiteral("product"), 1);
    product["seizono"] = "R-1";
    product["bulastno"] = 3;
    root["product"] = Json::array({product});
    Json parts = Json::array();
    Json steps = Json::array();
    Json subs = Json::array();
    Json links = Json::array();
    int salt = 10;
    for (int b = 1; b <= 3; ++b) {
        Json p = Rich(QStringLiteral("parts"), ++salt);
        p["buno"] = b;
        p["buseqno"] = b;
        parts.push_back(std::move(p));
        for (int k = 1; k <= 3; ++k) {
            const int id = 5000 + b * 10 + k;
            Json s = Rich(QStringLiteral("processes"), ++salt);
            s["buno"] = b;
            s["koteino"] = k;
            s["kmseqno"] = id;
            s["waritukekbn"] = ((b - 1) * 3 + k - 1) % 6;
            s["jkbn"] = (b == 3) ? 4 : k;
            const int kind = s["waritukekbn"].get<int>();
            steps.push_back(std::move(s));
            if (kind == 3 || kind == 4) {
                Json sub = Rich(QStringLiteral("sub"), ++salt);
                sub["kmseqno"] = id;
                sub["keimaedanh4"] = 0;
                sub["keiyujinh4"] = 0;
                sub["keimujinh4"] = 0;
                sub["keiatodanh4"] = 0;
                sub["jigucd4"] = "";
                sub["jiguwarigr4"] = "";
                sub["jw"] = Json::array();
                subs.push_back(std::move(sub));
            }
            if (k > 1)
                links.push_back(Json{{"motokmseqno", id - 1}, {"sakikmseqno", id}});
        }
    }
    links.push_back(Json{{"motokmseqno", 5013}, {"sakikmseqno", 5031}});
    root["parts"] = std::move(parts);
    root["processes"] = std::move(steps);
    root["sub"] = std::move(subs);
    root["links"] = std::move(links);
    root["dnitteidata"] = Json::array();
    root["sagyosengen"] = Json::array();
    return root;
}

class PostBodyBytesTest : public TScriptedOrderTest
{
protected:
    void SetUp() override
    {
        TScriptedOrderTest::SetUp();
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/processeditor/v2/61"),
                      TScriptedAnswer::Json(200, plat::JsonDump(RichAnswer())));
    }

    // The order read from the rich answer, with the allocation and actual
    // cases the answer does not carry set on its steps.
    std::unique_ptr<TKeikaku> Read()
    {
        auto plan = std::make_unique<TKeikaku>();
        plan->SeizoNo = QStringLiteral("R-1");
        std::unique_ptr<Json> root;
        const THVResponseRec r = plan->RequestAPI(61, root);
        EXPECT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
        if (!root)
            return plan;
        plan->ReadProcesses(plan->SeizoNo, *root);
        int n = 0;
        for (int b = 1; b <= plan->BuhinCount(); ++b)
            for (int k = 1; k <= plan->GetBuhin(b)->KouteiCount(); ++k) {
                TKoutei* step = plan->GetKoutei(b, k);
                step->JoutaiKubun = static_cast<qint16>(b == 3 ? 4 : ++n % 5);
                step->Hacyu.Edit().HHACYUYMD = plat::EncodeDateTime(2024, 4, n + 1, 9, 30, n);
                step->RateCD = QStringLiteral("USD");
            }
        TKoutei* done = plan->GetKoutei(1, 1);
        done->JisekiFlg = true;
        done->JissekiSt = plat::EncodeDateTime(2024, 5, 6, 7, 8, 9);
        done->JissekiEd = plat::EncodeDateTime(2024, 5, 7, 17, 18, 19);
        // Allocated steps, the first of them bought in.
        for (TKoutei* step : {plan->GetKoutei(1, 3), plan->GetKoutei(2, 1)}) {
            step->WaritukeKotei = 1;
            step->KeikakuSt = plat::EncodeDateTime(2024, 6, 1, 8, 0, 1);
            step->KeikakuMd = plat::EncodeDateTime(2024, 6, 1, 12, 0, 2);
            step->KeikakuEd = plat::EncodeDateTime(2024, 6, 2, 17, 0, 3);
            step->kkikaiSt = plat::EncodeDateTime(2024, 6, 1, 9, 0, 4);
            step->kKikaiEd = plat::EncodeDateTime(2024, 6, 2, 16, 0, 5);
            step->kAtodanSt = plat::EncodeDateTime(2024, 6, 2, 16, 30, 6);
        }
        return plan;
    }

};

TEST_F(PostBodyBytesTest, ARichOrdersBodyIsTheTextTheServerHasAlwaysReceived)
{
    std::unique_ptr<TKeikaku> snapshot = Read();
    std::unique_ptr<TKeikaku> edited = Read();
    ASSERT_EQ(edited->BuhinCount(), 3);
    ASSERT_EQ(edited->GetBuhin(1)->KouteiCount(), 3);
    // Deletions, and the number changed.
    snapshot->GetKoutei(2, 2)->Deleteflg = true;
    snapshot->GetBuhin(3)->DeleteFlg = true;
    edited->SeizoNo = QStringLiteral("R-2 \xE6\x96\xB0");

    const QByteArray body = Env->Module().CreatePostBytes(snapshot.get(), edited.get());
    QFile expected(QString::fromUtf8(kExpectedFile));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << kExpectedFile;
    const QByteArray want = expected.readAll().trimmed();
    if (body != want) {
        QFile actual(QStringLiteral("rich_order_save_body.actual.json"));
        if (actual.open(QIODevice::WriteOnly))
            actual.write(body);
    }
    ASSERT_EQ(body.size(), want.size());
    EXPECT_TRUE(body == want) << "the body differs from the committed text (written to "
                                 "rich_order_save_body.actual.json in the test's folder)";
}

} // namespace
