// qtx-bench-keikaku-read: how fast the client reads a large order. Starts the
// stand-in server on a fresh demo site, writes an order of 200 parts x 10
// steps into it (a link per step, a set record on every tenth step), then
// reads it the way the import does: the GET, the parse, RequestAPI and
// ReadProcesses (the SQL reads off). Prints each run and the best, in seconds.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "support/standin_server.h"
#include "util/hv_setup.h"

namespace {

// kParts and kSteps set the order's size: 200 parts of 10 steps each give 2,000 KEIKAKUMST rows,
// each with its own KEIKAKUOPT row.
constexpr int kParts = 200;
constexpr int kSteps = 10;
// kId is the SEIZOMST ID later passed to RequestAPI, and kFirstStep is the first KMSEQNO. Step
// numbers run on from it without gaps, so the last step is 9,002,000.
constexpr int kId = 900001;
constexpr long long kFirstStep = 9000001;
const char* const kNumber = "BENCH-READ";

// Builds the whole order as one BEGIN…COMMIT string, so RunSql receives every insert in a single
// call. Values are formatted into the text rather than bound.
QString OrderSql()
{
    const QString no = QString::fromUtf8(kNumber);
    QString sql = QStringLiteral("BEGIN;");
    // The repeated %3 puts kParts into both BUSUU and BULASTNO.
    sql += QStringLiteral("INSERT INTO SEIZOMST (ID, SEIZONO, HINNM1, TOKUICD, BUSUU, BULASTNO) VALUES (%1, '%2', "
                          "'bench', 'C0002', %3, %3);")
               .arg(kId)
               .arg(no)
               .arg(kParts);
    sql += QStringLiteral("INSERT INTO SEIZOOPT (SEIZONO, KANRYOFLG) VALUES ('%1', 0);").arg(no);
    // k is never reset between parts, so each step's KMSEQNO is unique. For example, part 2 step 1
    // gets 9,000,011.
    long long k = kFirstStep;
    for (int p = 1; p <= kParts; ++p) {
        sql += QStringLiteral("INSERT INTO BUHINKOMST (SEIZONO, BUNO, BUSEQNO, BUCD, BUNM, SURYO, KOUTEISUU) VALUES "
                              "('%1', %2, %2, 'P0001', 'part %2', 2, %3);")
                   .arg(no)
                   .arg(p)
                   .arg(kSteps);
        sql += QStringLiteral("INSERT INTO BUHINKOOPT (SEIZONO, BUNO, KANRYOFLG) VALUES ('%1', %2, 0);").arg(no).arg(p);
        // On every tenth step, WARITUKEKBN is 4 and a KEIKAKUSUB row is added. With kSteps at 10,
        // that is each part's last step, 200 in all. Each step also gets a link to k + 1, except
        // the order's final step, which gives 1,999 links.
        for (int s = 1; s <= kSteps; ++s, ++k) {
            sql += QStringLiteral("INSERT INTO KEIKAKUMST (KMSEQNO, SEIZONO, BUSEQNO, KOTEISEQNO, BUNO, KOTEINO, "
                                  "KEIKOTEICD, KEIH, KEIKOMAEDANH, KEIKOYUJINH, WARITUKEKBN, SAISOUYMDS, SAISOUYMDE) "
                                  "VALUES (%1, '%2', %3, %4, %3, %4, 'K020', 90, 30, 60, %5, '2025-03-05 08:00:00', "
                                  "'2025-03-05 09:30:00');")
                       .arg(k)
                       .arg(no)
                       .arg(p)
                       .arg(s)
                       .arg(s % 10 == 0 ? 4 : 0);
            sql += QStringLiteral("INSERT INTO KEIKAKUOPT (KMSEQNO, KANRYOFLG) VALUES (%1, 0);").arg(k);
            if (s % 10 == 0)
                sql += QStringLiteral("INSERT INTO KEIKAKUSUB (KMSEQNO, SEIZONO, KOROGASISUU, KEIMAEDANH1, KEIYUJINH1) "
                                      "VALUES (%1, '%2', 2, 30, 60);")
                           .arg(k)
                           .arg(no);
            // A link per step: to the next step, from a part's last step to the next part.
            if (!(p == kParts && s == kSteps))
                sql += QStringLiteral("INSERT INTO LINKMST (MOTOKMSEQNO, SAKIKMSEQNO, MOTOSEIZONO, SAKISEIZONO) VALUES "
                                      "(%1, %2, '%3', '%3');")
                           .arg(k)
                           .arg(k + 1)
                           .arg(no);
        }
    }
    // COMMIT ends the transaction opened by BEGIN.
    sql += QStringLiteral("COMMIT;");
    return sql;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Points the app folders at the temporary directory, which QTemporaryDir removes when main
    // returns. Setup is created there before HVSetUp is first touched.
    plat::SetAppDirOverride(dir.path());
    QDir().mkpath(dir.filePath(QStringLiteral("Setup")));
    // Clears every UserCode flag and turns BuhinLevelKanri off before any plan is read.
    HVSetUp().UserCode.fill(false);
    HVSetUp().BuhinLevelKanri = false;
    // Gives the HTTP client the test CA file, so the server's certificate can be checked.
    plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));

    TStandInServer server;
    // Exits with 1 if the server is not running or login fails, because the later reads depend on
    // its token.
    if (!server.Running() || !server.Login()) {
        std::fprintf(stderr, "bench: the stand-in did not start\n");
        return 1;
    }
    QString error;
    if (!server.RunSql(OrderSql(), &error)) {
        std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
        return 1;
    }

    // Both the data module and TdamLQPDM are given the server's base URL or headers and its Bearer
    // token.
    THelvinDM dm;
    dm.SetRestURL(server.BaseURL);
    dm.SetSessionID(server.Token);
    dm.SetTokenType(QStringLiteral("Bearer"));
    TdamLQPDM module;
    module.IdHTTP.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    module.IdHTTP.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + server.Token);

    // best starts at 1e9, so the first run always replaces it.
    double best = 1e9;
    int steps = 0;
    // Runs three times, each with a fresh TKeikaku. Only RequestAPI and ReadProcesses are inside
    // the timed span.
    for (int run = 1; run <= 3; ++run) {
        TKeikaku plan;
        plan.SeizoNo = QString::fromUtf8(kNumber);
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<plat::Json> root;
        const THVResponseRec r = plan.RequestAPI(kId, root);
        // A status other than 200, or a null root, ends the bench with 1.
        if (r.StatusCode != 200 || !root) {
            std::fprintf(stderr, "bench: read failed: %d %s\n", r.StatusCode, r.ResultText.toUtf8().constData());
            return 1;
        }
        plan.ReadProcesses(plan.SeizoNo, *root);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // steps keeps the count from the last run and is printed in the summary.
        steps = plan.ProcessDictionaryCount();
        std::printf("run%d_s %.3f\n", run, seconds);
        best = std::min(best, seconds);
    }
    std::printf("parts %d steps %d\nread_best_s %.3f (limit 2 s)\n", kParts, steps, best);
    plat::SetAppDirOverride(QString());
    // Exits with 0 when the best run is under 2 seconds, with 2 when it is slower, and with 1 on
    // earlier failures.
    return best < 2.0 ? 0 : 2;
}
