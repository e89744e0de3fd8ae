#pragma once

#include <QString>

class THVNoConnection;

// Connecting an external database connection, directly (Server names host,
// port and service, as "host:port/service") or through the name the database
// client knows. The program reaches its data only through the application
// server and carries no database client: a connection marked not configured
// raises EHVNotConfigured (the text names neither the server, the user nor
// the password); any other connection is the central one, which needs no
// connecting, and is left as it is.
void gloOrvelLib_ConnectDirect(THVNoConnection* Connection, const QString& Server, const QString& UserName,
                               const QString& Password, const QString& CharSet);
void gloOrvelLib_Connect(THVNoConnection* Connection, const QString& Server, const QString& UserName,
                         const QString& Password, const QString& CharSet);
