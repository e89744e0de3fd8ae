#pragma once

// The fixture of the plan checks that run against the stand-in server: the
// plan stand-in fixture with the server's requests logged, and per test the
// session opened, the master-data module, the shipped resource texts and the
// module created (its error lists and its order Keikaku).

#include <memory>

#include <gtest/gtest.h>

#include "common/master_dm.h"
#include "lqp_test_env.h"
#include "plan_check_env.h"
#include "plan_standin_env.h"

class TPlanCheckStandInTest : public TPlanStandInTest
{
protected:
    static void SetUpTestSuite()
    {
        TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"));
        options.LogRequests = true;
        Server = std::make_unique<TStandInServer>(options);
    }

    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        Texts = std::make_unique<TLqpTestEnv>();
        DM->FMenuLevel = QStringLiteral("-");
        ASSERT_TRUE(Server->Login());
        Masters = std::make_unique<TMasterDM>();
        Module().DataModuleCreate({}, 219);
    }

    void TearDown() override
    {
        Masters.reset();
        Texts.reset();
        TPlanStandInTest::TearDown();
    }

    TdamLQPDM& Module() { return Env->Module(); }

    void Sql(const QString& Statement)
    {
        QString error;
        ASSERT_TRUE(Server->RunSql(Statement, &error)) << error.toStdString();
    }

    std::unique_ptr<TLqpTestEnv> Texts;
    std::unique_ptr<TMasterDM> Masters;
};
