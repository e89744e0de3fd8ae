#include "component/hv_request.h"
#include "component/hv_refusal.h"

#include <QFile>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

#include "util/orvel_dates.h"
#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/date_format.h"
#include "platform/http_client.h"
#include "platform/json.h"

namespace {

const QString kJsonMediaType = QStringLiteral("application/json");

IHVSession& Session()
{
    IHVSession* session = HVSession();
    if (!session)
        throw Exception(QStringLiteral("No server session is available."));
    return *session;
}

QString ApiUrl(const IHVSession& ASession, const QString& Path)
{
    return ASession.RestURL() + QStringLiteral("/api") + Path;
}

bool IsJson(const THVResponseRec& Rec)
{
    return Rec.ContentType == kJsonMediaType;
}

// An answer with an error status.
void FillError(THVResponseRec& Rec, const plat::THttpResponse& Response)
{
    Rec.RaiseException = true;
    Rec.ResultText = QString::fromUtf8(Response.Body);
    Rec.StatusCode = Response.StatusCode;
    Rec.ContentType = Response.MediaType;
    if (Rec.StatusCode == 429 || Rec.StatusCode == 503)
        Rec.RetryAfterS = RetryAfterSeconds(Response.Header("Retry-After"));
}

void FillSuccess(THVResponseRec& Rec, const plat::THttpResponse& Response)
{
    Rec.ResultText = QString::fromUtf8(Response.Body);
    Rec.RaiseException = false;
    Rec.StatusCode = Response.StatusCode;
    Rec.ContentType = Response.MediaType;
}

// The server's error body {"errorDetails": {"errorField", "errorMessage"}}:
// only an "Unexpected" error carries a message meant for the user; anything
// else keeps the raw body.
void DecodeErrorBody(THVResponseRec& Rec, bool Base64Message)
{
    plat::Json body;
    if (!plat::JsonTryParse(plat::ToUtf8(Rec.ResultText), body) || !body.is_object())
        return;
    const auto details = body.find("errorDetails");
    if (details == body.end() || !details->is_object())
        return;
    const auto field = details->find("errorField");
    const auto message = details->find("errorMessage");
    if (field == details->end() || !field->is_string() || message == details->end() || !message->is_string())
        return;
    if (field->get<std::string>() != "Unexpected")
        return;
    QString text = plat::FromUtf8(message->get<std::string>());
    if (Base64Message) {
        // A message that is not what the server promises is kept as it came
        // rather than lost.
        try {
            text = gloOrvelLib_DecodeBase64UTF8(text);
        } catch (const Exception&) {
        }
    }
    Rec.ResultText = text;
}

// POST and DELETE after an error status: a 500 answer is either the
// server's JSON error or its error page, which the user gets to see.
void HandleError500(THVResponseRec& Rec, bool Base64Message)
{
    if (Rec.StatusCode != 500)
        return;
    if (IsJson(Rec))
        DecodeErrorBody(Rec, Base64Message);
    else
        gloOrvelLib_ShowErrorHtml(Rec.ResultText);
}

std::mutex GLogLock;
std::mutex GParamsLock;
// The single attempt of POST and DELETE. They differ only in what a transport
// failure does to the content type (DELETE clears it, POST keeps it) and in
// DELETE's Base64 error message, which go together.
template <typename TRequest>
void SendOnce(THVResponseRec& rec, TRequest&& request, bool isDelete)
{
    bool errorAnswer = false;
    try {
        const plat::THttpResponse response = request();
        if (response.IsErrorStatus()) {
            FillError(rec, response);
            errorAnswer = true;
        } else {
            FillSuccess(rec, response);
        }
    } catch (const Exception& e) {
        rec.RaiseException = true;
        rec.ResultText = e.Message();
        const auto* transport = dynamic_cast<const EHttpTransportError*>(&e);
        rec.NotListening = transport && transport->Detail() == EHttpTransportError::htdNotListening;
        if (isDelete)
            rec.ContentType.clear();
    }
    // Outside the request's error handling: a page that cannot be shown is
    // the caller's to see.
    if (errorAnswer)
        HandleError500(rec, isDelete);
}

std::optional<QStringList> GParamsForTest;

bool RequestLogEnabled()
{
    {
        std::lock_guard lock(GParamsLock);
        if (GParamsForTest)
            return gloOrvelLib_HasParam(QStringLiteral("/DEBUG"), true, *GParamsForTest);
    }
    return gloOrvelLib_HasParam(QStringLiteral("/DEBUG"), true);
}

QString LogFileName()
{
    QString name = gloOrvelLib_GetExeFileName();
    const int dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name + QStringLiteral(".log");
}

} // namespace

namespace {

// The stand-in's refusal of the field "body": its message; false for any
// other answer.
bool BodyRefusalMessage(const THVResponseRec& Rec, std::string& Message)
{
    plat::Json body;
    if (Rec.ContentType != QLatin1String("application/json") || !plat::JsonTryParse(plat::ToUtf8(Rec.ResultText), body))
        return false;
    const plat::Json* details = body.is_object() ? plat::JsonMember(body, "errorDetails") : nullptr;
    const plat::Json* field = details && details->is_object() ? plat::JsonMember(*details, "errorField") : nullptr;
    const plat::Json* message = details && details->is_object() ? plat::JsonMember(*details, "errorMessage") : nullptr;
    if (!field || !field->is_string() || field->get<std::string>() != "body" || !message || !message->is_string())
        return false;
    Message = message->get<std::string>();
    return true;
}

} // namespace

THVBodyRefusal HVBodyRefusal(const THVResponseRec& Rec, QString* Why)
{
    std::string message;
    if (Rec.StatusCode != 503 || !BodyRefusalMessage(Rec, message))
        return THVBodyRefusal::None;
    const auto startsWith = [&](std::string_view Start) { return message.compare(0, Start.size(), Start) == 0; };
    const THVBodyRefusal kind = startsWith("the server is busy with other large saves") ? THVBodyRefusal::Busy
                                : startsWith("the server cannot spool the body")        ? THVBodyRefusal::NoRoom
                                                                                         : THVBodyRefusal::None;
    if (kind != THVBodyRefusal::None && Why)
        *Why = QString::fromStdString(message);
    return kind;
}

bool HVRefusedForSize(const THVResponseRec& Rec)
{
    if (Rec.StatusCode == 413)
        return true;
    if (Rec.StatusCode < 400)
        return false;
    plat::Json body;
    if (Rec.ContentType == QLatin1String("application/json") && plat::JsonTryParse(plat::ToUtf8(Rec.ResultText), body)) {
        // The stand-in names the limit the body's JSON broke in its refusal
        // of the field "body" (its other refusals of the body are no size).
        const plat::Json* details = body.is_object() ? plat::JsonMember(body, "errorDetails") : nullptr;
        const plat::Json* field = details && details->is_object() ? plat::JsonMember(*details, "errorField") : nullptr;
        const plat::Json* message =
            details && details->is_object() ? plat::JsonMember(*details, "errorMessage") : nullptr;
        if (!field || !field->is_string() || field->get<std::string>() != "body" || !message || !message->is_string())
            return false;
        const std::string text = message->get<std::string>();
        return text.find(" JSON values") != std::string::npos || text.find("nests deeper than") != std::string::npos ||
               text.find(" members") != std::string::npos || text.find("too large") != std::string::npos;
    }
    // A gateway's or a web server's page: "413 Request Entity Too Large",
    // "Payload Too Large", IIS's "404.13 Content Length Too Large". Only a
    // refusal of the request (4xx): a 5xx page may come after the save was
    // forwarded (an answer too large for the gateway), which the read-back
    // decides.
    return Rec.StatusCode < 500 && Rec.ResultText.contains(QLatin1String("too large"), Qt::CaseInsensitive);
}

int RetryAfterSeconds(const QByteArray& Value)
{
    const QByteArray v = Value.trimmed();
    if (v.isEmpty() || v.size() > 9)
        return -1;
    for (const char c : v)
        if (c < '0' || c > '9')
            return -1;
    return std::min(v.toInt(), 24 * 3600);
}

void PrepareSessionHeaders(plat::THttpClient& Http, const QString& Token, const QString& TokenType)
{
    Http.SetHeader(QStringLiteral("Content-Type"), kJsonMediaType);
    Http.SetHeader(QStringLiteral("Content-Encoding"), QStringLiteral("utf-8"));
    Http.SetHeader(QStringLiteral("SESSIONID"), Token);
    if (TokenType == QStringLiteral("Bearer")) {
        Http.RemoveHeader(QStringLiteral("SESSIONID"));
        Http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token);
    }
}

THVResponseRec SendGetRequest(THVWindowHandle /*AHandle*/, plat::THttpClient* Http, const QString& Path,
                              const QString& Token, int TagID)
{
    const IHVSession& session = Session();
    PrepareSessionHeaders(*Http, Token, session.TokenType());
    if (TagID >= 1)
        Http->SetHeader(QStringLiteral("tagid"), QString::number(TagID));
    else
        Http->RemoveHeader(QStringLiteral("tagid"));

    const QString url = ApiUrl(session, Path);
    THVResponseRec rec;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        rec.Method = QStringLiteral("GET");
        plat::THttpResponse response;
        try {
            response = Http->Get(url);
        } catch (const EHttpTransportError& e) {
            rec.RaiseException = true;
            rec.ResultText = e.Message();
            rec.ContentType.clear();
            // A server that took the request and fell silent is not asked
            // again: a second wait would double the first.
            if (e.Kind() == EHttpTransportError::hteTimeout)
                break;
            continue;
        } catch (const Exception& e) {
            rec.RaiseException = true;
            rec.ResultText = e.Message();
            rec.ContentType.clear();
            continue;
        }
        if (!response.IsErrorStatus()) {
            FillSuccess(rec, response);
            break;
        }
        FillError(rec, response);
        if (IsJson(rec)) {
            if (rec.StatusCode == 500)
                DecodeErrorBody(rec, false);
            continue;
        }
        if (rec.StatusCode == 500) {
            if (attempt == 1)
                QThread::msleep(1000);
            else
                gloOrvelLib_ShowErrorHtml(rec.ResultText);
            continue;
        }
        if (rec.StatusCode == 403) {
            rec.ResultText = response.StatusLine;
            break;
        }
    }
    WriteRequestLog(rec.StatusCode, QStringLiteral("GET"), url, QString());
    return rec;
}

THVResponseRec SendPostRequest(THVWindowHandle AHandle, plat::THttpClient* Http, const QString& URL,
                               const QString& Contents)
{
    return SendPostRequest(AHandle, Http, URL, Contents.toUtf8());
}

namespace {

// One POST with the session's headers: Send sends it, LogBody gives the
// body's text for the request log.
template <class TSend, class TLogBody>
THVResponseRec PostOnce(plat::THttpClient* Http, const QString& URL, TSend&& Send, TLogBody&& LogBody)
{
    const IHVSession& session = Session();
    PrepareSessionHeaders(*Http, session.SessionID(), session.TokenType());
    Http->SetHeader(QStringLiteral("exelogid"), QString::number(session.LogID()));

    THVResponseRec rec;
    rec.Method = QStringLiteral("POST");
    SendOnce(rec, Send, false);
    if (RequestLogEnabled())
        WriteRequestLog(rec.StatusCode, QStringLiteral("POST"), URL, LogBody());
    return rec;
}

} // namespace

THVResponseRec SendPostRequest(THVWindowHandle /*AHandle*/, plat::THttpClient* Http, const QString& URL,
                               const QByteArray& Utf8Contents)
{
    return PostOnce(
        Http, URL, [&] { return Http->Post(URL, Utf8Contents); }, [&] { return QString::fromUtf8(Utf8Contents); });
}

THVResponseRec SendPostRequest(THVWindowHandle /*AHandle*/, plat::THttpClient* Http, const QString& URL,
                               QIODevice& Utf8Body)
{
    return PostOnce(
        Http, URL, [&] { return Http->Post(URL, Utf8Body); },
        [&] {
            if (!Utf8Body.seek(0))
                throw Exception(QStringLiteral("Cannot read the request's body for the request log: %1")
                                    .arg(Utf8Body.errorString()));
            return QString::fromUtf8(Utf8Body.readAll());
        });
}

THVResponseRec SendDeleteRequest(THVWindowHandle /*AHandle*/, plat::THttpClient* Http, const QString& Path,
                                 const QString& Token)
{
    const IHVSession& session = Session();
    PrepareSessionHeaders(*Http, Token, session.TokenType());
    Http->SetHeader(QStringLiteral("exelogid"), QString::number(session.LogID()));

    const QString url = ApiUrl(session, Path);
    THVResponseRec rec;
    rec.Method = QStringLiteral("DELETE");
    SendOnce(rec, [&] { return Http->Delete(url); }, true);
    WriteRequestLog(rec.StatusCode, QStringLiteral("DELETE"), url, QString());
    return rec;
}

void WriteRequestLog(int Status, const QString& Method, const QString& URL, const QString& Body)
{
    if (!RequestLogEnabled())
        return;

    const QString path = gloOrvelLib_GetUserFolder(QStringLiteral("LOG")) + LogFileName();
    const QString line = plat::FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), plat::Now()) + u'\t'
                         + QString::number(Status) + u'\t' + Method + u'\t' + URL + u'\t' + Body + u'\t';

    // Appending under one lock keeps lines of concurrent requests whole and
    // never drops one, as reading and rewriting the whole file could.
    std::lock_guard lock(GLogLock);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        throw Exception(QStringLiteral("Cannot write the request log %1: %2").arg(path, file.errorString()));
    QByteArray bytes;
    // A last line without its line end (an edited file) still gets one, so
    // the new line starts a line of its own.
    if (file.size() > 0 && file.seek(file.size() - 1) && file.peek(1) != "\n")
        bytes += "\r\n";
    bytes += plat::ToSystemCodePageLossy(line) + "\r\n";
    if (!file.seek(file.size()) || file.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Cannot write the request log %1: %2").arg(path, file.errorString()));
}

QString SendGetOrRaise(plat::THttpClient& Http, const QString& URL)
{
    const plat::THttpResponse response = Http.Get(URL);
    if (response.IsErrorStatus())
        throw EHVHttpProtocolException(response.StatusCode, response.StatusLine, QString::fromUtf8(response.Body));
    return QString::fromUtf8(response.Body);
}

void SetRequestLogParamsForTest(std::optional<QStringList> Params)
{
    std::lock_guard lock(GParamsLock);
    GParamsForTest = std::move(Params);
}
