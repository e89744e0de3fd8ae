#pragma once

// Order answers for the plan tests, built from the one key list of the order
// answer (tests/appserver/data/order_read_keys.txt) that the stand-in's
// tests walk too: every member of an object present at a neutral value.

#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/scripted_server.h"

// Every member of the order answer by object, with its kind.
inline const std::map<QString, QList<QPair<QString, QString>>>& OrderAnswerKeys()
{
    static const auto list = [] {
        std::map<QString, QList<QPair<QString, QString>>> keys;
        QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/appserver/data/order_read_keys.txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
            if (f.size() >= 3)
                keys[f[0]].append({f[1], f[2]});
        }
        return keys;
    }();
    return list;
}

// The session of the order reads against a scripted server at BaseUrl: the
// central module's (log id 7, token "tok") and the plan module's client as
// the import prepares it before it locks.
inline void UseScriptedOrderSession(THelvinDM& DM, TdamLQPDM& Module, const QString& BaseUrl)
{
    DM.SetRestURL(BaseUrl);
    DM.SetLogID(7);
    DM.SetSessionID(QStringLiteral("tok"));
    DM.SetTokenType(QStringLiteral("Bearer"));
    plat::THttpClient& http = Module.IdHTTP;
    http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer tok"));
}

// A test of order reads against the scripted server: the plan's modules
// and the central module on the session above, the server's CA trusted
// while it runs.
class TScriptedOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(TScriptedServer::CaFile());
        Env = std::make_unique<TPlanTestEnv>();
        DM = std::make_unique<THelvinDM>();
        UseScriptedOrderSession(*DM, Env->Module(), Server.BaseUrl());
    }
    void TearDown() override
    {
        DM.reset();
        Env.reset();
        plat::SetHttpCaFile(FPreviousCa);
    }

    TScriptedServer Server;
    QString FPreviousCa;
    std::unique_ptr<TPlanTestEnv> Env;
    std::unique_ptr<THelvinDM> DM;
};

// An object of the list's kind with every member at a neutral value.
inline plat::Json OrderAnswerDefaults(const QString& Object)
{
    plat::Json o = plat::Json::object();
    for (const auto& [key, kind] : OrderAnswerKeys().at(Object)) {
        const std::string k = key.toStdString();
        if (kind == QStringLiteral("int") || kind == QStringLiteral("float"))
            o[k] = 0;
        else if (kind == QStringLiteral("text"))
            o[k] = "";
        else if (kind == QStringLiteral("array"))
            o[k] = plat::Json::array();
        else
            o[k] = nullptr;
    }
    return o;
}
