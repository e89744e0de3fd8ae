#pragma once

// Header only: the session interface lives in the component layer, which the
// shared test library does not link; every test executable that includes this
// links it.

#include <QString>

#include "component/hv_session.h"
#include "platform/http_client.h"

// A session with plain values that the data components reach through
// HVSession(). It is the current session for its lifetime and puts the
// previous one back afterwards. Its two clients trust the test CA.
class TTestSession : public IHVSession
{
public:
    TTestSession() : FPrevious(HVSession())
    {
        FIdHTTP.SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        FhttpSeq.SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        SetHVSession(this);
    }
    ~TTestSession() override { SetHVSession(FPrevious); }
    TTestSession(const TTestSession&) = delete;
    TTestSession& operator=(const TTestSession&) = delete;

    QString FRestURL;
    QString FRestURL2;
    QString FSessionID;
    QString FTokenType;
    int FLogID = 0;
    int FSaveTagID = 0;
    mutable plat::THttpClient FIdHTTP;
    mutable plat::THttpClient FhttpSeq;

    // A bearer-token session on the server at RestURL.
    void UseBearer(const QString& RestURL, const QString& Token)
    {
        FRestURL = RestURL;
        FSessionID = Token;
        FTokenType = QStringLiteral("Bearer");
    }

    QString RestURL() const override { return FRestURL; }
    QString RestURL2() const override { return FRestURL2; }
    QString SessionID() const override { return FSessionID; }
    QString TokenType() const override { return FTokenType; }
    int LogID() const override { return FLogID; }
    int SaveTagID() const override { return FSaveTagID; }
    THVWindowHandle MainWindowHandle() const override { return 0; }
    plat::THttpClient* IdHTTP() const override { return &FIdHTTP; }
    plat::THttpClient* httpSeq() const override { return &FhttpSeq; }

private:
    IHVSession* FPrevious;
};
