#include "component/hv_connect.h"

#include "component/hv_query.h"

// Neither route has a database client behind it: both only refuse a
// connection that is not configured.
void gloOrvelLib_ConnectDirect(THVNoConnection* Connection, const QString& /*Server*/, const QString& /*UserName*/,
                               const QString& /*Password*/, const QString& /*CharSet*/)
{
    if (Connection)
        Connection->CheckConfigured();
}

void gloOrvelLib_Connect(THVNoConnection* Connection, const QString& Server, const QString& UserName,
                         const QString& Password, const QString& CharSet)
{
    gloOrvelLib_ConnectDirect(Connection, Server, UserName, Password, CharSet);
}
