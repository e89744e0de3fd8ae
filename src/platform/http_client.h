#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

#include "platform/exception.h"

class QIODevice;

// A request that got no HTTP answer: the connection was refused or dropped,
// the TLS handshake or the server's certificate failed, a time-out ran out,
// or the progress callback cancelled it. An answer with an error status is
// not a transport failure; it comes back as a THttpResponse.
class EHttpTransportError : public Exception
{
public:
    enum TKind { hteConnect, hteTls, hteTimeout, hteAborted, hteOther };
    // What a caller may answer differently within a kind: nothing listens
    // at the address (hteConnect, before any connection), the connection
    // broke after the answer had begun (hteConnect: the server did the
    // work, a read sent again costs it again), the server fell silent for
    // the stall time-out (hteTimeout), the answer passed the size limit
    // (hteOther).
    enum TDetail { htdNone, htdNotListening, htdCut, htdSilent, htdTooLarge };

    EHttpTransportError(TKind kind, QString message, TDetail detail = htdNone)
        : Exception(std::move(message)), FKind(kind), FDetail(detail)
    {
    }

    TKind Kind() const { return FKind; }
    TDetail Detail() const { return FDetail; }

private:
    TKind FKind;
    TDetail FDetail;
};

namespace plat {

// One received answer, whatever its status.
struct THttpResponse
{
    int StatusCode = 0;
    // The status line as received, without the line end, e.g.
    // "HTTP/1.1 403 Forbidden".
    QString StatusLine;
    // The reason phrase alone, e.g. "Forbidden" (may be empty).
    QString ReasonPhrase;
    // The Content-Type value as received, e.g. "application/json; charset=utf-8";
    // empty when the answer had none.
    QString ContentType;
    // The media type alone, without parameters and surrounding blanks, letter
    // case as received, e.g. "application/json".
    QString MediaType;
    // Every header line of the final answer in the order received.
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // True for every status outside 200..299 (redirects are not followed, so a
    // 3xx answer counts as an error status too).
    bool IsErrorStatus() const { return StatusCode < 200 || StatusCode > 299; }
    // The value of the first header with this name (case-insensitive), empty
    // when there is none.
    QByteArray Header(const QByteArray& name) const;
};

// An HTTP(S) client: one object per client component of a data module.
//
// Request headers set on the object stay on it for every later request until
// they are changed or removed, the way the program expects its session
// headers to persist. A new object carries the two headers every client of the
// program sends: Accept "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"
// and User-Agent "Mozilla/3.0 (compatible; Indy Library)".
//
// TLS 1.2 or later only. The server's certificate and host name are always
// verified, against the system's trust store plus the process-wide CA file
// (SetHttpCaFile) plus this object's CA file, when set. A client certificate
// and key (PEM files) are sent when set.
//
// Cookies are shared by every client object of the process: a cookie that an
// answer to one client sets is sent by all of them.
//
// Time-outs (milliseconds): ConnectTimeout, default 30000, limits the TCP and
// TLS connection set-up (0 leaves the library's own limit of 300 s);
// StallTimeout, default DefaultHttpStallTimeout() (60000 unless set), ends a request
// during which no byte was sent or received for that long once connected,
// waiting for the answer included (a server that accepts and falls silent); it is longer than
// the stand-in server's 30 s statement deadline; 0 for none. TransferTimeout,
// default 0 (no limit), limits the whole request, connection set-up included.
// A time-out raises EHttpTransportError of kind hteTimeout.
//
// CancelHttpRequests() (safe in a signal handler) cancels every request under
// way (hteAborted); requests started after it share one budget of 5 s counted
// from the first cancel (each at most 3 s to connect), so that a program
// ending on a signal still logs out quickly. How a thread's requests meet the
// cancel can be narrowed for a scope (THttpCancelScope): a worker may refuse
// to start anything new, and a save or a release already sent may be waited
// for within the budget.
//
// While a start deadline is set (SetHttpStartDeadline), every request shares
// it: none goes on past it, and one started after it fails at once
// (hteTimeout).
//
// HTTP/1.1 is spoken; connections are kept open for reuse by the same object.
// Redirects are not followed.
//
// One object is used by one thread at a time; different objects may run
// requests on different threads at once.
class THttpClient
{
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Persistent request headers. Names compare without regard to letter case;
    // setting a header replaces every earlier value of that name and keeps its
    // position. Setting an empty value removes the header (the program
    // clears a header that way). A name or value holding a line break, or a
    // name with a colon, raises EArgumentException.
    void SetHeader(const QString& name, const QString& value);
    void RemoveHeader(const QString& name);
    void ClearHeaders();
    bool HasHeader(const QString& name) const;
    // The value of the header, empty when it is not set.
    QString Header(const QString& name) const;
    QList<QPair<QString, QString>> Headers() const;

    // The requests. url is absolute ("https://host:port/path?query"); blanks
    // and characters outside printable ASCII are percent-encoded as UTF-8
    // before sending, an existing %XX stays as it is. A request without a
    // Content-Type header sends none. Every answer, error status included,
    // comes back; a failure without an answer raises EHttpTransportError.
    THttpResponse Get(const QString& url);
    THttpResponse Post(const QString& url, const QByteArray& body);
    // A body read from a device (a file) from its start to its size, a piece
    // at a time as it is sent: a large body need not be held in memory. The
    // device stays open and is not read beyond its size.
    THttpResponse Post(const QString& url, QIODevice& body);
    THttpResponse Delete(const QString& url, const QByteArray& body = QByteArray());

    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int ms) { FConnectTimeout = ms; }
    int TransferTimeout() const { return FTransferTimeout; }
    void SetTransferTimeout(int ms) { FTransferTimeout = ms; }
    int StallTimeout() const { return FStallTimeout; }
    void SetStallTimeout(int ms) { FStallTimeout = ms; }
    // A request over a kept-alive connection that the server has closed is
    // sent again on a new one. For a request that must not run twice (a
    // save whose answer was lost after the server did the work) the client
    // can open a new connection instead, so the request goes out once.
    bool FreshConnection() const { return FFreshConnection; }
    void SetFreshConnection(bool Value) { FFreshConnection = Value; }

    // Client certificate and key as PEM files (both may be the same file);
    // empty texts send no certificate.
    void SetClientCertificate(const QString& certFile, const QString& keyFile);
    QString ClientCertFile() const { return FClientCertFile; }
    QString ClientKeyFile() const { return FClientKeyFile; }

    // A further CA file (PEM) trusted by this object only; empty for none.
    void SetCaFile(const QString& path) { FCaFile = path; }
    QString CaFile() const { return FCaFile; }

    // Called on the requesting thread about every 50 ms while a request runs
    // (also while waiting for the server), so that a caller on the main thread
    // can let window messages run. Returning false cancels the request
    // (EHttpTransportError of kind hteAborted).
    std::function<bool(THttpClient* Sender)> OnProgress;

    // Called on the requesting thread with each piece of the answer's body as
    // it arrives (the body is collected in the response as well). Returning
    // false cancels the request like OnProgress.
    std::function<bool(THttpClient* Sender, const QByteArray& chunk)> OnReceive;

    // Asked when the stall time-out has run out: true restarts the stall
    // clock instead of ending the request (another channel shows that the
    // server is still at work on it). Called on the requesting thread; it
    // must not raise.
    std::function<bool(THttpClient* Sender)> StallExempt;

    // False keeps a success answer's body out of the response: it reaches
    // OnReceive only (a long event stream would grow without end). An error
    // answer's body is kept instead, up to its first 64 KiB, and does not
    // reach OnReceive.
    bool CollectBody = true;
    // True holds a body that is not collected to the answer's size limit
    // (HttpMaxAnswerBytes) as a collected one is: past it the request is
    // refused while the body arrives. A stream without end leaves it false.
    bool LimitStreamedBody = false;

private:
    THttpResponse Perform(const char* method, const QString& url, const QByteArray* body,
                          QIODevice* source = nullptr);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    QList<QPair<QString, QString>> FHeaders;
    int FConnectTimeout = 30000;
    int FTransferTimeout = 0;
    int FStallTimeout;
    bool FFreshConnection = false;
    QString FClientCertFile;
    QString FClientKeyFile;
    QString FCaFile;
};

// The CA file (PEM) that every client object trusts in addition to the
// system's store; empty for none. Read at the start of each request.
// The stall time-out new client objects start with (milliseconds, default
// 60000): the site's wait for a silent server (SetHttpSilentWait), unless
// the test switch QTX_HTTP_STALL_MS set one over it
// (SetDefaultHttpStallTimeout; 0 or less takes the switch away again).
void SetHttpSilentWait(int ms);
void SetDefaultHttpStallTimeout(int ms);
int DefaultHttpStallTimeout();
// The test switch's stall time-out, 0 when none is set.
int HttpStallOverride();
// How the messages of a silent server and of an answer over the limit name
// the settings that set them (e.g. "HELVIN_SILENT_WAIT_SEC in
// Setup/setup.ini"); empty texts name none.
void SetHttpLimitSettingNames(const QString& SilentWait, const QString& MaxAnswer);

// Cancels every request under way in the process and shortens the ones that
// follow (see THttpClient). Only touches a lock-free atomic: callable from a
// signal handler.
void CancelHttpRequests();
// True once CancelHttpRequests() was called.
bool HttpRequestsCancelled();
// Back to no cancel, for tests that end a program in process more than once.
void ResetHttpCancelForTest();
// Milliseconds left of the budget after the first cancel (0 when it has run
// out); -1 before any cancel.
int HttpCancelBudgetLeft();

// How the requests of one thread meet CancelHttpRequests() while a scope is
// open; the scope puts back the rules it found. Without a scope a thread's
// requests may start after a cancel and end at once when a cancel comes.
struct THttpCancelRules
{
    // False: once the requests are cancelled no request of this thread is
    // sent any more (it fails at once with hteAborted, nothing goes out).
    bool StartAfterCancel = true;
    // True: a request under way when the cancel comes is not cut at once: it
    // may go on within the budget (less ReserveMs).
    bool FinishOnCancel = false;
    // What this thread's requests leave of the budget for the requests after
    // them (milliseconds).
    int ReserveMs = 0;
};
class THttpCancelScope
{
public:
    explicit THttpCancelScope(const THttpCancelRules& Rules);
    ~THttpCancelScope();
    THttpCancelScope(const THttpCancelScope&) = delete;
    THttpCancelScope& operator=(const THttpCancelScope&) = delete;

private:
    THttpCancelRules FPrevious;
};
// The rules in force on the calling thread.
THttpCancelRules HttpCancelRules();

// A deadline that every request of the process shares, Ms milliseconds from
// now (the requests before the program's main window); 0 or less clears it.
void SetHttpStartDeadline(int Ms);
// Milliseconds left until the start deadline (0 once passed), -1 when none
// is set.
int HttpStartDeadlineLeftMs();

// Called on the requesting thread as each request of any client starts,
// before it is sent (tests act at a chosen request through it); nullptr for
// none. Set while no request runs.
using THttpRequestObserver = std::function<void(const char* Method, const QString& Url)>;
void SetHttpRequestObserver(THttpRequestObserver Observer);

// Called on the requesting thread as each request that got an answer ends,
// with the bytes of its body sent and of the answer's body received
// (benchmarks measure the traffic of a run through it); nullptr for none.
// Set while no request runs.
using THttpTransferObserver =
    std::function<void(const char* Method, const QString& Url, qint64 SentBytes, qint64 ReceivedBytes)>;
void SetHttpTransferObserver(THttpTransferObserver Observer);

void SetHttpCaFile(const QString& path);
QString HttpCaFile();

// Forgets every cookie of the process-wide store (tests use it).
void ClearHttpCookies();

// Percent-encodes a text for use as one path segment or query value: the
// UTF-8 bytes of every character except A-Z a-z 0-9 "-" "." "_" "~" become
// %XX with upper-case hex digits ("/" included).
QString EncodeUrlComponent(const QString& text);

} // namespace plat
