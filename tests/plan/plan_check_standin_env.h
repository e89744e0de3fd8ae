#pragma once

// The fixture of the plan checks that run against the stand-in server: one
// server per test suite (its demo site, the clock fixed, requests logged),
// and per test a central data module on the demo token with its session
// opened, the master-data module, the plan check state with the shipped
// resource texts, and the module created (its error lists and its order
// Keikaku).

#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "common/master_dm.h"
#include "component/hv_query.h"
#include "plan/keikaku.h"
#include "plan_check_env.h"
#include "platform/http_client.h"
#include "support/standin_server.h"

class TPlanCheckStandInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"));
        options.LogRequests = true;
        Server = std::make_unique<TStandInServer>(options);
    }
    static void TearDownTestSuite() { Server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Running()) << "the stand-in did not start";
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        SetHVQueryOperatorCode([] { return QStringLiteral("000002"); });
        Env = std::make_unique<TPlanCheckEnv>();
        DM = std::make_unique<THelvinDM>();
        DM->SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        DM->SetRestURL(Server->BaseURL);
        DM->SetSessionID(Server->Token);
        DM->SetTokenType(QStringLiteral("Bearer"));
        DM->SetRestURL2(QStringLiteral("/client"));
        DM->FMenuLevel = QStringLiteral("-");
        ASSERT_TRUE(Server->Login());
        Masters = std::make_unique<TMasterDM>();
        // The creation makes the error lists and the order Keikaku.
        Module().DataModuleCreate({}, 219);
    }

    void TearDown() override
    {
        Masters.reset();
        Env.reset();
        DM.reset();
        SetHVQueryOperatorCode({});
        plat::SetHttpCaFile(FPreviousCa);
        plat::ClearHttpCookies();
    }

    TdamLQPDM& Module() { return Env->Module(); }

    void Sql(const QString& Statement)
    {
        QString error;
        ASSERT_TRUE(Server->RunSql(Statement, &error)) << error.toStdString();
    }

    static inline std::unique_ptr<TStandInServer> Server;
    QString FPreviousCa;
    std::unique_ptr<TPlanCheckEnv> Env;
    std::unique_ptr<THelvinDM> DM;
    std::unique_ptr<TMasterDM> Masters;
};
