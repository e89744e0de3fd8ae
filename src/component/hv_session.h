#pragma once

#include <QString>
#include <QtGlobal>

namespace plat {
class THttpClient;
}

// The handle of the window that owns an error page (an unsigned 32-bit
// value). Pages are shown in the program's own viewer, so it only names the
// owner.
using THVWindowHandle = quint32;

// What the data components need of the logged-in session. The central data
// module implements it and registers itself for its lifetime, so that this
// layer never depends on the module itself.
class IHVSession
{
public:
    virtual ~IHVSession() = default;

    // Base URL of the server (setup.ini's HELVIN_URL), without "/api".
    virtual QString RestURL() const = 0;
    // Empty, or "/client" in token sessions; stands after "/api" in the
    // login and SQL requests.
    virtual QString RestURL2() const = 0;
    // Session id or bearer token.
    virtual QString SessionID() const = 0;
    // "Bearer" when the token travels in an Authorization header.
    virtual QString TokenType() const = 0;
    // Log id of the session (0 before the login).
    virtual int LogID() const = 0;
    // Saved-tag id sent with GET requests when 1 or more.
    virtual int SaveTagID() const = 0;
    // Owner of error pages shown for requests made on the session's behalf.
    virtual THVWindowHandle MainWindowHandle() const = 0;
    // The general HTTP client and the client of the number blocks.
    virtual plat::THttpClient* IdHTTP() const = 0;
    virtual plat::THttpClient* httpSeq() const = 0;
};

// The current session; nullptr when no central data module exists.
IHVSession* HVSession();
// Registers the current session (nullptr clears it).
void SetHVSession(IHVSession* ASession);
