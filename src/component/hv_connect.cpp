#include "component/hv_connect.h"

#include "component/hv_query.h"

void gloOrvelLib_ConnectDirect(THVNoConnection* Connection, const QString& Server, const QString& UserName,
                               const QString& Password, const QString& CharSet)
{
    Q_UNUSED(Server);
    Q_UNUSED(UserName);
    Q_UNUSED(Password);
    Q_UNUSED(CharSet);
    if (Connection)
        Connection->CheckConfigured();
}

void gloOrvelLib_Connect(THVNoConnection* Connection, const QString& Server, const QString& UserName,
                         const QString& Password, const QString& CharSet)
{
    Q_UNUSED(Server);
    Q_UNUSED(UserName);
    Q_UNUSED(Password);
    Q_UNUSED(CharSet);
    if (Connection)
        Connection->CheckConfigured();
}
