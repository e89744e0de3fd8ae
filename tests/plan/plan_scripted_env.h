/*
 * Sets up and tears down, around a scripted HTTPS server, the process-wide state that plan
 * operations reading masters, running SELECTs or drawing numbers depend on: the trusted CA file,
 * the query operator code, a bearer session with log id 7 and the number blocks. The constructor
 * saves the previous CA file and the destructor puts it back, so copies are forbidden and one
 * environment must span the whole test. ScriptMaster and ScriptSequence queue canned answers,
 * CreateMasters builds the master-data module after scripting, and CountRequests reads back what
 * the server recorded.
 */
#pragma once

// A scripted test server behind a test session and a master-data module, for
// the plan operations that read masters, run SELECTs or draw numbers.

#include <memory>
#include <string>

#include "common/master_dm.h"
#include "component/hatuban.h"
#include "component/hv_query.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "support/scripted_server.h"
#include "support/test_session.h"

class TPlanScriptedEnv
{
public:
    TPlanScriptedEnv()
    {
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(TScriptedServer::CaFile());
        SetHVQueryOperatorCode([] { return QStringLiteral("000002"); });
        Session.UseBearer(Server.BaseUrl(), QStringLiteral("tok-1"));
        Session.FLogID = 7;
        // Cleared here and again in the destructor, so number blocks left by another test do not
        // carry into this one or out of it.
        ClearHatubanBlocksForTest();
    }
    ~TPlanScriptedEnv()
    {
        // Masters goes first, while the session, operator code and CA it may have been built
        // against are still in place.
        Masters.reset();
        ClearHatubanBlocksForTest();
        SetHVQueryOperatorCode({});
        plat::SetHttpCaFile(FPreviousCa);
        plat::ClearHttpCookies();
    }
    TPlanScriptedEnv(const TPlanScriptedEnv&) = delete;
    TPlanScriptedEnv& operator=(const TPlanScriptedEnv&) = delete;

    // The master answer of Name: its type header, then the rows.
    void ScriptMaster(const QString& Name, const plat::Json& Header, const plat::Json& Rows)
    {
        // The header object is pushed ahead of the rows, so it is always item 0 of the answer; the
        // calendar is always an empty array.
        plat::Json items = plat::Json::array();
        items.push_back(Header);
        for (const auto& row : Rows)
            items.push_back(row);
        plat::Json answer = plat::Json::object();
        answer["items"] = items;
        answer["calendar"] = plat::Json::array();
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/master/") + Name,
                      TScriptedAnswer::Json(200, answer.dump()));
    }
    // A block of sequence numbers for Key, whatever count is asked.
    void ScriptSequence(const QString& Key, int From, int To)
    {
        Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/") + Key + QStringLiteral("/"),
                      TScriptedAnswer::Json(200, "{\"from\":" + std::to_string(From) + ",\"to\":" + std::to_string(To) + "}"),
                      true);
    }
    void CreateMasters()
    {
        // The old module is destroyed before the new one is built, so two never exist at once; the
        // calendar reader set next ignores whatever JSON it is given.
        Masters.reset();
        Masters = std::make_unique<TMasterDM>();
        Masters->SetCalendarReader([](const plat::Json&) {});
    }
    int CountRequests(const QString& PathPrefix) const
    {
        int n = 0;
        // Matches by prefix, so for example "/api/master/" counts the reads of every master, two
        // different masters giving 2.
        for (const TRecordedRequest& r : Server.Requests())
            n += r.Path.startsWith(PathPrefix);
        return n;
    }

    TScriptedServer Server;
    TTestSession Session;
    std::unique_ptr<TMasterDM> Masters;

private:
    QString FPreviousCa;
};
