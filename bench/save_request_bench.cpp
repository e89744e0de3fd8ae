// qtx-bench-save-request: how fast the client saves a large order. Starts the
// stand-in server on a fresh demo site with empty orders, builds in memory an
// order of 500 parts x 20 steps (each step linked to the next in its part),
// and a pair of 100 x 20 and 100 x 100 for the growth, and saves each the
// way the import does: lock, PostRequest. Prints the time to build the body
// and the time the server took to apply and
// answer it (the post minus the body), best of three runs, and the ratio of
// the pair.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/standin_server.h"
#include "util/hv_setup.h"

namespace {

struct TOrder
{
    int Id;
    const char* Number;
    int Parts;
    int Steps;
    int FirstStepId;
};

// The order of the limits, then a pair for the growth: 5x the steps. The
// stand-in takes bodies up to 32 MB, so the pair is of 100 parts (500 x 100
// steps would be about 80 MB).
const TOrder kOrders[] = {{900101, "BENCH-SAVE-500x20", 500, 20, 20000001},
                          {900102, "BENCH-SAVE-100x20", 100, 20, 30000001},
                          {900103, "BENCH-SAVE-100x100", 100, 100, 40000001}};
constexpr int kOrderCount = 3;

QString OrdersSql()
{
    QString sql = QStringLiteral("BEGIN;");
    for (const TOrder& o : kOrders) {
        sql += QStringLiteral("INSERT INTO SEIZOMST (ID, SEIZONO, HINNM1, TOKUICD) VALUES (%1, '%2', 'bench', "
                              "'C0002');")
                   .arg(o.Id)
                   .arg(QString::fromUtf8(o.Number));
        sql += QStringLiteral("INSERT INTO SEIZOOPT (SEIZONO, KANRYOFLG) VALUES ('%1', 0);")
                   .arg(QString::fromUtf8(o.Number));
    }
    return sql + QStringLiteral("COMMIT;");
}

void BuildOrder(TKeikaku& Plan, const TOrder& Order)
{
    Plan.SeizoNo = QString::fromUtf8(Order.Number);
    Plan.Hinmei1 = QStringLiteral("bench");
    Plan.TokuiCode = QStringLiteral("C0002");
    int id = Order.FirstStepId;
    for (int p = 1; p <= Order.Parts; ++p) {
        TBuhin* part = Plan.BuhinAdd();
        part->NewNo();
        part->Bangou = QStringLiteral("P%1").arg(p);
        part->BuhinName = QStringLiteral("part %1").arg(p);
        part->Suryo = 2;
        for (int s = 1; s <= Order.Steps; ++s) {
            // KouteiInsL links the new step after the former last one.
            TKoutei* step = part->KouteiInsL();
            step->NewKMSEQNO(id++);
            step->KEIKOMAEDANH = 30;
            step->KEIKOYUJINH = 60;
            step->SaisouSt = 46000 + s;
            step->SaisouEd = 46000 + s + 0.5;
        }
    }
}

struct TFigures
{
    double Body = 1e9;
    double Apply = 1e9;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    plat::SetAppDirOverride(dir.path());
    QDir().mkpath(dir.filePath(QStringLiteral("Setup")));
    HVSetUp().UserCode.fill(false);
    HVSetUp().BuhinLevelKanri = false;
    plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));

    TStandInServer server;
    if (!server.Running()) {
        std::fprintf(stderr, "bench: the stand-in did not start\n");
        return 1;
    }
    QString error;
    if (!server.RunSql(OrdersSql(), &error)) {
        std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
        return 1;
    }

    THelvinDM dm;
    dm.SetRestURL(server.BaseURL);
    dm.SetSessionID(server.Token);
    dm.SetTokenType(QStringLiteral("Bearer"));
    dm.SetRestURL2(QStringLiteral("/client"));
    TdamLQPDM module;
    plat::THttpClient& http = module.IdHTTP;
    http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + server.Token);
    const plat::THttpResponse login =
        http.Post(server.BaseURL + QStringLiteral("/api/client/setting/initialize"), QByteArray("{}"));
    if (login.StatusCode != 200) {
        std::fprintf(stderr, "bench: login failed: %d\n", login.StatusCode);
        return 1;
    }
    dm.SetLogID(plat::JsonParse(login.Body)["setting_data"]["logid"].get<int>());

    TFigures figures[kOrderCount];
    for (int o = 0; o < kOrderCount; ++o) {
        const TOrder& order = kOrders[o];
        for (int run = 1; run <= 3; ++run) {
            TKeikaku plan;
            BuildOrder(plan, order);
            if (plan.LockData(order.Id).StatusCode != 200) {
                std::fprintf(stderr, "bench: lock of %s failed\n", order.Number);
                return 1;
            }
            auto start = std::chrono::steady_clock::now();
            // Without the hook, as the import builds it.
            const QString body = module.CreatePostContents(module.SaveKeikaku(), &plan);
            const double bodySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

            start = std::chrono::steady_clock::now();
            const THVResponseRec r = module.PostRequest(module.SaveKeikaku(), &plan);
            const double postSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            plan.UnlockData();
            if (r.StatusCode != 200 || r.RaiseException) {
                std::fprintf(stderr, "bench: save of %s failed: %d %s\n", order.Number, r.StatusCode,
                             r.ResultText.left(300).toUtf8().constData());
                return 1;
            }
            // The post builds the body again; the rest is the server's work
            // and the transfer.
            const double applySeconds = std::max(0.0, postSeconds - bodySeconds);
            std::printf("%s run%d body_s %.3f apply_s %.3f body_bytes %lld\n", order.Number, run, bodySeconds,
                        applySeconds, static_cast<long long>(body.toUtf8().size()));
            figures[o].Body = std::min(figures[o].Body, bodySeconds);
            figures[o].Apply = std::min(figures[o].Apply, applySeconds);
        }
    }
    const double ratio = (figures[2].Body + figures[2].Apply) / (figures[1].Body + figures[1].Apply);
    std::printf("500x20: body_best_s %.3f (limit 0.5 s) apply_best_s %.3f (limit 2 s)\n", figures[0].Body,
                figures[0].Apply);
    std::printf("100x20: body_best_s %.3f apply_best_s %.3f\n", figures[1].Body, figures[1].Apply);
    std::printf("100x100: body_best_s %.3f apply_best_s %.3f; ratio to 100x20 %.2f (limit 5.5)\n", figures[2].Body,
                figures[2].Apply, ratio);
    plat::SetAppDirOverride(QString());
    const bool met = figures[0].Body < 0.5 && figures[0].Apply < 2.0 && ratio <= 5.5;
    return met ? 0 : 2;
}
