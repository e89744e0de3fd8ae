#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <string>

// A small HTTPS (or plain HTTP) server on 127.0.0.1 whose answers a test
// scripts in advance, and which records every request it receives.
//
//   TScriptedServer server;                       // HTTPS, test certificate
//   server.Script("GET", "/api/sysdate", TScriptedAnswer::Json(200, R"({"sysdate":"2024-01-01 00:00:00"})"));
//   server.Script("POST", "/api/sql/", TScriptedAnswer::Html(500, "<html>err</html>"), true); // prefix
//   ... requests to server.BaseUrl() + "/api/sysdate" ...
//   server.Requests()                             // what arrived
//
// A path scripted more than once keeps a queue: the first request gets the
// first answer, the next the second, and the last answer repeats. Exact
// scripts win over prefix scripts; among prefix scripts the longest prefix
// wins. A request that matches nothing gets 404 with a text body.
// The server listens on a free port from construction until destruction.
struct TRecordedRequest;

struct TScriptedAnswer
{
    int Status = 200;
    // The Content-Type value sent; empty sends none.
    std::string ContentType = "application/json";
    std::string Body;
    QList<QPair<std::string, std::string>> Headers;
    // Waits this long before answering (or dropping).
    int DelayMs = 0;
    // Closes the connection without any answer.
    bool Drop = false;
    // A streamed answer: the body is sent chunked, piece by piece, each after
    // its pause in ms (Body is not used). With HoldOpen the answer then stays
    // open, sending nothing, until the server is destroyed or the client
    // goes away.
    QList<QPair<std::string, int>> Pieces;
    bool HoldOpen = false;
    // A streamed answer cut off after its pieces: the connection is closed
    // without the body's end.
    bool CutAfterPieces = false;
    // Called with the request when it has arrived, before the delay and the
    // answer (on the server's thread): a test may act on it, e.g. store it
    // elsewhere first.
    std::function<void(const TRecordedRequest&)> OnArrival;

    static TScriptedAnswer Stream(int status, const std::string& contentType,
                                  const QList<QPair<std::string, int>>& pieces, bool holdOpen = false);
    static TScriptedAnswer Json(int status, const std::string& body);
    static TScriptedAnswer Html(int status, const std::string& body);
    static TScriptedAnswer Text(int status, const std::string& body);
    static TScriptedAnswer Dropped(int delayMs = 0);
    TScriptedAnswer& WithHeader(const std::string& name, const std::string& value);
    TScriptedAnswer& WithDelay(int ms);
};

struct TRecordedRequest
{
    QString Method;
    QString Path;   // without the query
    QString Query;  // the raw query text after "?", empty when none
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // The value of the first header with this name (case-insensitive); empty
    // when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

class TScriptedServer
{
public:
    // smHttpsClientCert also asks every client for a certificate signed by
    // the test CA and refuses the connection without one.
    enum TMode { smHttps, smHttp, smHttpsClientCert };

    explicit TScriptedServer(TMode mode = smHttps);
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;

    int Port() const;
    // "https://127.0.0.1:<port>" (or "http://..."), without a trailing "/".
    QString BaseUrl() const;
    // The CA file that signed the server's certificate.
    static QString CaFile();

    // Adds an answer to the queue of method + path. With prefix true the
    // script serves every path that begins with path.
    void Script(const QString& method, const QString& path, const TScriptedAnswer& answer, bool prefix = false);
    // Forgets every script and every recorded request.
    void Reset();

    QList<TRecordedRequest> Requests() const;
    int RequestCount() const;
    // The last request received; fails the current test when there is none.
    TRecordedRequest LastRequest() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
