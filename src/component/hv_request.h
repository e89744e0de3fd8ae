#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "component/hv_session.h"
#include "platform/exception.h"

class QIODevice;
class QObject;

namespace plat {
class THttpClient;
}

// The result of one server request. The primitives return it instead of
// raising: callers test StatusCode (or RaiseException).
struct THVResponseRec
{
    // Status of the last answer received; unchanged when no answer came.
    int StatusCode = 0;
    // The body, a message taken from an error body, or a transport error's text.
    QString ResultText;
    // The answer's media type without parameters, e.g. "application/json".
    QString ContentType;
    QString ID;
    QString Method;
    // True after an error status or a transport failure.
    bool RaiseException = false;
    // A 429 or 503 answer's Retry-After in seconds (RetryAfterSeconds); -1
    // without one.
    int RetryAfterS = -1;
    // No answer: nothing listened at the server's address (connection
    // refused), as while the server restarts.
    bool NotListening = false;
};

// The seconds a Retry-After value in delta-seconds asks for (at most a day),
// -1 for none or another form (a date).
int RetryAfterSeconds(const QByteArray& Value);

enum THVRequestType { hvreqGet, hvreqPost, hvreqDelete };

// Result event of the asynchronous request forms (called on the main thread).
using THVHttpResponseEvent = std::function<void(QObject* Sender, const THVResponseRec& AResponse)>;

// A request that failed in a way its caller reports as an error, with the
// result it got.
class EHVReqException : public Exception
{
public:
    EHVReqException(const QString& Msg, const THVResponseRec& AResponse) : Exception(Msg), FResponse(AResponse) {}

    const THVResponseRec& Response() const { return FResponse; }

private:
    THVResponseRec FResponse;
};

// An answer with an error status to a request made through SendGetOrRaise.
// The message is the answer's status line; the body is kept apart.
class EHVHttpProtocolException : public Exception
{
public:
    EHVHttpProtocolException(int AErrorCode, const QString& AStatusLine, const QString& AErrorMessage)
        : Exception(AStatusLine), FErrorCode(AErrorCode), FErrorMessage(AErrorMessage)
    {
    }

    int ErrorCode() const { return FErrorCode; }
    // The answer's body.
    const QString& ErrorMessage() const { return FErrorMessage; }

private:
    int FErrorCode;
    QString FErrorMessage;
};

// ---- Primitives ----------------------------------------------------------------
//
// Each sets the session headers on Http before its request; the headers stay
// on the client for later requests until a primitive changes them. The
// session values come from HVSession(); without a session they raise
// Exception. HTTP error statuses and transport failures never raise: they come
// back in the record. A non-JSON answer with status 500 is the server's error
// page and is shown (gloOrvelLib_ShowErrorHtml); AHandle names its owner
// window, which the program's own page viewer does not need.

// GET RestURL + "/api" + Path, at most two attempts (one when the first
// ran out of time: a silent server is not asked twice). A "tagid" header is
// sent for TagID 1 or more and removed otherwise.
THVResponseRec SendGetRequest(THVWindowHandle AHandle, plat::THttpClient* Http, const QString& Path,
                              const QString& Token, int TagID);
// POST Contents (JSON text, sent as UTF-8) to the complete URL; one attempt.
THVResponseRec SendPostRequest(THVWindowHandle AHandle, plat::THttpClient* Http, const QString& URL,
                               const QString& Contents);
// The same with the JSON text already as UTF-8 bytes (a large body is then
// not held again as text).
THVResponseRec SendPostRequest(THVWindowHandle AHandle, plat::THttpClient* Http, const QString& URL,
                               const QByteArray& Utf8Contents);
// The same with the UTF-8 body read from a device (a body spooled to a
// file) as it is sent, so that it is never held in memory; the request log,
// when it is on, reads it back.
THVResponseRec SendPostRequest(THVWindowHandle AHandle, plat::THttpClient* Http, const QString& URL,
                               QIODevice& Utf8Body);
// DELETE RestURL + "/api" + Path; one attempt. The message of an error body
// arrives Base64-encoded and is decoded.
THVResponseRec SendDeleteRequest(THVWindowHandle AHandle, plat::THttpClient* Http, const QString& Path,
                                 const QString& Token);

// Appends one line to the request log when the program runs with "/DEBUG".
// Safe from several threads at once. A failure to write raises.
void WriteRequestLog(int Status, const QString& Method, const QString& URL, const QString& Body);

// Steps every request of the session shares: JSON content type and encoding,
// then the token in "SESSIONID", or, for the token type "Bearer", in
// "Authorization" (the "SESSIONID" header removed). The SQL dataset and the
// number blocks build their requests on it.
void PrepareSessionHeaders(plat::THttpClient& Http, const QString& Token, const QString& TokenType);

// GET of a complete URL with the client's headers as they stand, for loads
// that treat an error status as an exception: the body of a success answer
// (UTF-8), EHVHttpProtocolException for an error status, EHttpTransportError
// when no answer came. Writes no request log.
QString SendGetOrRaise(plat::THttpClient& Http, const QString& URL);

// The parameters the request log's "/DEBUG" test reads instead of the
// command line; std::nullopt returns to the command line (tests).
void SetRequestLogParamsForTest(std::optional<QStringList> Params);
