// The stall limit of the HTTP client and the exemption another channel can
// grant while the server is known to be at work.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>

#include "platform/http_client.h"
#include "support/scripted_server.h"
#include "support/timing.h"

namespace {

using namespace plat;

TEST(HttpStallExemptTest, TheExemptionKeepsASilentRequestAliveOnlyWhileItHolds)
{
    SetHttpCaFile(TScriptedServer::CaFile());
    TScriptedServer server;
    server.Script(QStringLiteral("POST"), QStringLiteral("/slow"), TScriptedAnswer::Json(200, "{}").WithDelay(2500));
    THttpClient http;
    http.SetStallTimeout(400);

    // Granted throughout: the slow answer arrives.
    std::atomic<int> asked{0};
    http.StallExempt = [&](THttpClient*) {
        ++asked;
        return true;
    };
    EXPECT_EQ(http.Post(server.BaseUrl() + QStringLiteral("/slow"), "{}").StatusCode, 200);
    EXPECT_GE(asked.load(), 1);

    // Granted for a while only: the stall ends the request one stall time
    // after the last grant (the answer would come at 2.5 s).
    asked = 0;
    http.StallExempt = [&](THttpClient*) { return ++asked < 2; };
    QElapsedTimer timer;
    timer.start();
    try {
        http.Post(server.BaseUrl() + QStringLiteral("/slow"), "{}");
        ADD_FAILURE() << "the stall did not end the request";
    } catch (const EHttpTransportError& e) {
        EXPECT_EQ(e.Kind(), EHttpTransportError::hteTimeout);
    }
    EXPECT_GE(timer.elapsed(), 2 * 400 - EarlySlackMs(2 * 400));
    EXPECT_LT(timer.elapsed(), 2 * 400 + BusySlackMs(2 * 400));
    EXPECT_EQ(asked.load(), 2);
    SetHttpCaFile(QString());
}

} // namespace
