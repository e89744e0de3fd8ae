#pragma once

#include "platform/http_client.h"
#include "platform/json.h"
#include "support/standin_server.h"

// A session of the demo token of its own, with a client that names it.
struct TRawSession
{
    plat::THttpClient Http;
    int LogID = 0;

    bool Open(const TStandInServer& Server)
    {
        Http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        Http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Server.Token);
        const plat::THttpResponse r =
            Http.Post(Server.BaseURL + QStringLiteral("/api/client/setting/initialize"), QByteArray("{}"));
        if (r.StatusCode != 200)
            return false;
        // The log id is read from setting_data.logid in the initialize reply.
        LogID = plat::JsonParse(r.Body)["setting_data"]["logid"].get<int>();
        Http.SetHeader(QStringLiteral("exelogid"), QString::number(LogID));
        return true;
    }
    // A nonzero AsLogID puts another session's log id into the path while the exelogid header
    // still names this one. Each of these calls returns only the HTTP status.
    int Lock(const TStandInServer& Server, int Id, int AsLogID = 0)
    {
        return Http
            .Post(Server.BaseURL + QStringLiteral("/api/lock/seizomst/%1").arg(AsLogID ? AsLogID : LogID),
                  QByteArray("[{\"id\":\"") + QByteArray::number(Id) + "\"}]")
            .StatusCode;
    }
    int Release(const TStandInServer& Server, int AsLogID = 0)
    {
        return Http.Delete(Server.BaseURL + QStringLiteral("/api/lock/seizomst/%1").arg(AsLogID ? AsLogID : LogID))
            .StatusCode;
    }
    int Logout(const TStandInServer& Server)
    {
        return Http.Delete(Server.BaseURL + QStringLiteral("/api/setting/initialize/%1").arg(LogID)).StatusCode;
    }
};
