/*
 * Gives tests a THelvinDM connected to a server started once per suite, with a fixed clock, a
 * temporary app directory holding a copied Resource.txt, and recorded dialogs. SetUp works in
 * order: log in, redirect the app directory and copy the resources before reloading them, clear
 * every UserCode flag, set the CA file and operator code, then build and connect the module.
 * TearDown undoes these steps, destroying the module first while the CA and operator settings it
 * used still apply.
 */
#pragma once

// A central data module on the stand-in's demo token, with the shipped
// resource texts and recorded dialogs, for the module's checks that run
// SELECTs. One server per test suite (its clock fixed).

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "support/standin_server.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"

class TDmStandInTest : public ::testing::Test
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
        ASSERT_TRUE(Server->Login());
        plat::SetAppDirOverride(FDir.path());
        QDir().mkpath(FDir.filePath(QStringLiteral("Setup")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                                FDir.filePath(QStringLiteral("Setup/Resource.txt"))));
        // Frees and then reloads the resource texts, so they come from the copied file and not
        // from an earlier load.
        FreeHVResource();
        HVResource();
        FUserCode = HVSetUp().UserCode;
        HVSetUp().UserCode.fill(false);
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        // Queries report operator code 000002 until TearDown clears the callback.
        SetHVQueryOperatorCode([] { return QStringLiteral("000002"); });
        DM = std::make_unique<THelvinDM>();
        DM->SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        DM->SetRestURL(Server->BaseURL);
        DM->SetSessionID(Server->Token);
        DM->SetTokenType(QStringLiteral("Bearer"));
        DM->SetRestURL2(QStringLiteral("/client"));
    }

    void TearDown() override
    {
        DM.reset();
        SetHVQueryOperatorCode({});
        plat::SetHttpCaFile(FPreviousCa);
        // Clears the cookies so the next test's session starts without this one's.
        plat::ClearHttpCookies();
        HVSetUp().UserCode = FUserCode;
        FreeHVResource();
        plat::SetAppDirOverride(QString());
    }

    // Runs SQL on the site database; fails the test when it does not run.
    static void Sql(const QString& Text)
    {
        QString error;
        // An ASSERT in a void helper only leaves this helper, so a caller that depends on the SQL
        // must check for a fatal failure itself.
        ASSERT_TRUE(Server->RunSql(Text, &error)) << error.toStdString();
    }

    static inline std::unique_ptr<TStandInServer> Server;
    QTemporaryDir FDir;
    plat::ScopedRecordingDialogs Dialogs;
    std::unique_ptr<THelvinDM> DM;
    std::array<bool, 181> FUserCode{};
    QString FPreviousCa;
};
