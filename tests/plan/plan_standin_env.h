#pragma once

// The fixture of the plan tests that run against the stand-in server: one
// server per test suite (its demo site, the clock fixed), and per test a
// central data module on the demo token, the plan test module and the test
// CA. Derived fixtures add their own session and order in SetUp.

#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "plan/model/keikaku.h"
#include "plan_test_env.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/standin_server.h"

class TPlanStandInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Server = std::make_unique<TStandInServer>(TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00")));
    }
    static void TearDownTestSuite() { Server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Running()) << "the stand-in did not start";
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        SetHVQueryOperatorCode([] { return QStringLiteral("000002"); });
        Env = std::make_unique<TPlanTestEnv>();
        DM = std::make_unique<THelvinDM>();
        DM->SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        DM->SetRestURL(Server->BaseURL);
        DM->SetSessionID(Server->Token);
        DM->SetTokenType(QStringLiteral("Bearer"));
        DM->SetRestURL2(QStringLiteral("/client"));
    }

    void TearDown() override
    {
        Plan.reset();
        Env.reset();
        DM.reset();
        SetHVQueryOperatorCode({});
        plat::SetHttpCaFile(FPreviousCa);
        plat::ClearHttpCookies();
    }

    // A session of its own, opened through the module's client: the log id
    // goes to the central module and the client's "exelogid". 0 (and a
    // failure) when the login is refused.
    int LoginThroughModule()
    {
        plat::THttpClient& http = Env->Module().IdHTTP;
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Server->Token);
        const plat::THttpResponse r =
            http.Post(Server->BaseURL + QStringLiteral("/api/client/setting/initialize"), QByteArray("{}"));
        EXPECT_EQ(r.StatusCode, 200);
        if (r.StatusCode != 200)
            return 0;
        const int logId = plat::JsonParse(r.Body)["setting_data"]["logid"].get<int>();
        DM->SetLogID(logId);
        http.SetHeader(QStringLiteral("exelogid"), QString::number(logId));
        return logId;
    }

    // The server id of order SeizoNo, 0 when there is none.
    int OrderId(const QString& SeizoNo)
    {
        THVQuery& q = Env->Module().qCheck;
        q.Close();
        q.SQL().SetLines({QStringLiteral(" SELECT ID FROM SEIZOMST WHERE SEIZONO = :SEIZONO ")});
        q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SeizoNo);
        q.Open();
        const int id = q.Eof() ? 0 : q.FieldByName(QStringLiteral("ID"))->AsInteger();
        q.Close();
        return id;
    }

    static inline std::unique_ptr<TStandInServer> Server;
    QString FPreviousCa;
    std::unique_ptr<TPlanTestEnv> Env;
    std::unique_ptr<THelvinDM> DM;
    std::unique_ptr<TKeikaku> Plan;
};
