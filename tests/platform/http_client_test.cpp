/*
 * Tests THttpClient against a TScriptedServer that answers scripted method and path pairs and
 * records every request it receives. The CA file set by SetHttpCaFile and the cookie jar are
 * shared by all clients, so the fixture sets the CA file to the test server's CA and empties the
 * jar before each test, then clears the CA file afterwards. FailureOf separates transport
 * failures, thrown as EHttpTransportError with a kind, from answers with error statuses, which
 * come back as an ordinary THttpResponse. The tests cover headers, response fields, time-outs,
 * certificate checks, cookies, bodies, URL encoding, callbacks, the answer size limit, the start
 * deadline, the process-wide cancel and a reset handshake.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/http_client.h"
#include "platform/http_limits.h"
#include "support/scripted_server.h"
#include "support/timing.h"

using namespace plat;

namespace {

class HttpClientTest : public ::testing::Test
{
protected:
    // Each test starts from the same global state: the server's CA trusted and no cookies left
    // over from another test.
    void SetUp() override
    {
        SetHttpCaFile(TScriptedServer::CaFile());
        ClearHttpCookies();
    }
    // Clears the global CA file so that it does not carry over into tests outside this fixture.
    void TearDown() override { SetHttpCaFile(QString()); }

    QString Url(const QString& path) const { return FServer.BaseUrl() + path; }

    // Runs the request and returns the kind of its transport failure; fails
    // the test when the request got an answer.
    template <typename F>
    static EHttpTransportError::TKind FailureOf(F request, QString* message = nullptr)
    {
        // When an answer arrives, ADD_FAILURE has already failed the test, so the hteOther
        // returned after the try block only completes the function.
        try {
            const THttpResponse r = request();
            ADD_FAILURE() << "expected a transport failure, got status " << r.StatusCode;
        } catch (const EHttpTransportError& e) {
            if (message)
                *message = e.Message();
            return e.Kind();
        }
        return EHttpTransportError::hteOther;
    }

    TScriptedServer FServer;
};

} // namespace

TEST_F(HttpClientTest, HeadersStayOnTheClientUntilChangedOrRemoved)
{
    FServer.Script("GET", "/api/a", TScriptedAnswer::Json(200, "{}"));
    THttpClient http;
    http.SetHeader("SESSIONID", "abc");
    http.SetHeader("tagid", "7");
    http.Get(Url("/api/a"));
    http.Get(Url("/api/a"));
    http.SetHeader("TAGID", "8");  // same header, other letter case
    http.RemoveHeader("sessionid");
    http.SetHeader("Authorization", "Bearer tok");
    http.SetHeader("exelogid", "5");
    http.SetHeader("exelogid", "");  // an empty value takes the header away
    http.Get(Url("/api/a"));

    // Three requests were sent: two before the header changes and one after them.
    const QList<TRecordedRequest> requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 3);
    // The first two requests carry the headers set on the client together with the default Accept
    // and User-Agent, and no Content-Type because none was set.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].Header("SESSIONID"), "abc");
        EXPECT_EQ(requests[i].Header("tagid"), "7");
        EXPECT_EQ(requests[i].Header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        EXPECT_EQ(requests[i].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_FALSE(requests[i].HasHeader("Content-Type"));
    }
    // Header names match case-insensitively: "TAGID" replaced "tagid", and removing "sessionid"
    // took away "SESSIONID".
    EXPECT_FALSE(requests[2].HasHeader("SESSIONID"));
    EXPECT_EQ(requests[2].Header("tagid"), "8");
    EXPECT_EQ(requests[2].Header("Authorization"), "Bearer tok");
    EXPECT_FALSE(requests[2].HasHeader("exelogid"));
    EXPECT_EQ(http.Header("tagid"), QStringLiteral("8"));
    EXPECT_FALSE(http.HasHeader("SESSIONID"));

    // A CR LF in a value or a colon in a name would change the header block, so SetHeader throws
    // EArgumentException for both.
    EXPECT_THROW(http.SetHeader("X-Bad", "a\r\nInjected: 1"), EArgumentException);
    EXPECT_THROW(http.SetHeader("X-Bad:", "a"), EArgumentException);
}

TEST_F(HttpClientTest, AnswersCarryStatusLineMediaTypeAndBody)
{
    FServer.Script("GET", "/ok", TScriptedAnswer::Json(200, R"({"a":1})").WithHeader("X-Extra", "yes"));
    FServer.Script("GET", "/forbidden", TScriptedAnswer::Html(403, "<html>no</html>"));
    FServer.Script("POST", "/fail", TScriptedAnswer::Html(500, "<html><body>Internal</body></html>"));
    // Builds an answer with no Content-Type header at all, to show that ContentType and MediaType
    // then stay empty.
    FServer.Script("GET", "/bare", [] {
        TScriptedAnswer a;
        a.Status = 204;
        a.ContentType.clear();
        return a;
    }());
    THttpClient http;

    const THttpResponse ok = http.Get(Url("/ok"));
    // StatusLine is the whole first line of the answer, ContentType is kept as sent, and MediaType
    // is the same value without its parameters.
    EXPECT_EQ(ok.StatusCode, 200);
    EXPECT_EQ(ok.StatusLine, QStringLiteral("HTTP/1.1 200 OK"));
    EXPECT_EQ(ok.ContentType, QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(ok.MediaType, QStringLiteral("application/json"));
    EXPECT_EQ(ok.Body, R"({"a":1})");
    EXPECT_EQ(ok.Header("x-extra"), "yes");
    EXPECT_FALSE(ok.IsErrorStatus());

    const THttpResponse forbidden = http.Get(Url("/forbidden"));
    EXPECT_EQ(forbidden.StatusCode, 403);
    EXPECT_EQ(forbidden.StatusLine, QStringLiteral("HTTP/1.1 403 Forbidden"));
    EXPECT_EQ(forbidden.ReasonPhrase, QStringLiteral("Forbidden"));
    EXPECT_EQ(forbidden.MediaType, QStringLiteral("text/html"));
    EXPECT_TRUE(forbidden.IsErrorStatus());

    const THttpResponse fail = http.Post(Url("/fail"), "{}");
    EXPECT_EQ(fail.StatusCode, 500);
    EXPECT_EQ(fail.Body, "<html><body>Internal</body></html>");
    EXPECT_TRUE(fail.IsErrorStatus());

    // A path the server has no script for still gets an answer, a 404, which is returned like any
    // other response and not thrown.
    const THttpResponse missing = http.Get(Url("/not-scripted"));
    EXPECT_EQ(missing.StatusCode, 404);
    EXPECT_EQ(missing.StatusLine, QStringLiteral("HTTP/1.1 404 Not Found"));

    const THttpResponse bare = http.Get(Url("/bare"));
    EXPECT_EQ(bare.StatusCode, 204);
    EXPECT_TRUE(bare.ContentType.isEmpty());
    EXPECT_TRUE(bare.MediaType.isEmpty());
}

TEST_F(HttpClientTest, ScriptedAnswersAreServedInTurnAndTheLastRepeats)
{
    // Answers scripted for the same method and path are served in order, and the last one keeps
    // being served, so the third GET gets 200 again.
    FServer.Script("GET", "/seq", TScriptedAnswer::Json(500, "{}"));
    FServer.Script("GET", "/seq", TScriptedAnswer::Json(200, "{}"));
    // The final true makes the path match as a prefix; the recorded request keeps the path and the
    // query apart.
    FServer.Script("GET", "/api/master/", TScriptedAnswer::Text(200, "prefix"), true);
    THttpClient http;
    EXPECT_EQ(http.Get(Url("/seq")).StatusCode, 500);
    EXPECT_EQ(http.Get(Url("/seq")).StatusCode, 200);
    EXPECT_EQ(http.Get(Url("/seq")).StatusCode, 200);
    EXPECT_EQ(http.Get(Url("/api/master/kikaimst?x=1")).Body, "prefix");
    EXPECT_EQ(FServer.LastRequest().Path, QStringLiteral("/api/master/kikaimst"));
    EXPECT_EQ(FServer.LastRequest().Query, QStringLiteral("x=1"));
}

TEST_F(HttpClientTest, TransportFailuresAreKeptApartFromErrorStatuses)
{
    // The server is destroyed at the end of this block, so its port has no listener when the
    // request below is made.
    int deadPort = 0;
    {
        TScriptedServer gone;
        deadPort = gone.Port();
    }
    THttpClient http;
    // A connect time-out bounds how long the attempt on the dead port can take.
    http.SetConnectTimeout(2000);
    QString message;
    EXPECT_EQ(FailureOf([&] { return http.Get(QStringLiteral("https://127.0.0.1:%1/x").arg(deadPort)); }, &message),
              EHttpTransportError::hteConnect);
    EXPECT_FALSE(message.isEmpty());

    // The 3 s delay is far beyond the 300 ms transfer time-out, so only the time-out can end this
    // request.
    FServer.Script("GET", "/slow", TScriptedAnswer::Json(200, "{}").WithDelay(3000));
    http.SetTransferTimeout(300);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/slow")); }), EHttpTransportError::hteTimeout);
    EXPECT_GE(timer.elapsed(), 300 - EarlySlackMs(300));
    EXPECT_LT(timer.elapsed(), 2000); // the time-out with slack, well before the answer at 3 s

    // A connection closed without any answer counts as hteConnect and not as hteOther.
    FServer.Script("POST", "/drop", TScriptedAnswer::Dropped());
    // The transfer time-out is raised again so that the dropped connection, not the time-out, ends
    // this request.
    http.SetTransferTimeout(5000);
    EXPECT_EQ(FailureOf([&] { return http.Post(Url("/drop"), "{}"); }), EHttpTransportError::hteConnect);

    // The same client works again after each failure.
    FServer.Script("GET", "/fine", TScriptedAnswer::Json(200, "{}"));
    EXPECT_EQ(http.Get(Url("/fine")).StatusCode, 200);
}

// A server that takes the request and then sends nothing ends the request
// after the stall time-out, without any whole-request limit set.
TEST_F(HttpClientTest, ASilentServerEndsTheRequestAfterTheStallTimeOut)
{
    THttpClient http;
    // By default a stall ends a request after 60 s, and a transfer time-out of 0 sets no limit on
    // the request as a whole.
    EXPECT_EQ(http.StallTimeout(), 60000);
    EXPECT_EQ(http.TransferTimeout(), 0);
    // A 5 s delay with a 1 s stall time-out must end the request near 1 s, well before the answer
    // would come.
    FServer.Script("GET", "/silent", TScriptedAnswer::Json(200, "{}").WithDelay(5000));
    http.SetStallTimeout(1000);
    QElapsedTimer timer;
    timer.start();
    QString message;
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/silent")); }, &message), EHttpTransportError::hteTimeout);
    EXPECT_GE(timer.elapsed(), 1000 - EarlySlackMs(1000));
    EXPECT_LT(timer.elapsed(), 4000);
    // The message says what happened in the program's own words rather than only the kind.
    EXPECT_TRUE(message.contains(QStringLiteral("sent nothing"))) << message.toStdString();

    // An answer that keeps arriving is not a stall, however long it takes in all.
    FServer.Script("GET", "/fine", TScriptedAnswer::Json(200, "{}").WithDelay(300));
    // A 300 ms wait stays below the 1 s stall time-out, so the same client gets its answer.
    EXPECT_EQ(http.Get(Url("/fine")).StatusCode, 200);
}

TEST_F(HttpClientTest, ServerCertificateIsVerified)
{
    FServer.Script("GET", "/v", TScriptedAnswer::Json(200, "{}"));
    const QString otherCa = QStringLiteral(QTX_TEST_CERT_DIR "/other-ca.pem");

    // With neither the global nor the client's own CA file set, the test server's certificate is
    // not trusted and the request fails as hteTls.
    SetHttpCaFile(QString());
    THttpClient http;
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/v")); }), EHttpTransportError::hteTls);

    // A CA that did not sign the server's certificate fails the same way.
    http.SetCaFile(otherCa);
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/v")); }), EHttpTransportError::hteTls);

    http.SetCaFile(TScriptedServer::CaFile());
    EXPECT_EQ(http.Get(Url("/v")).StatusCode, 200);

    // Taking the trust away again must not reuse the connection made under it.
    http.SetCaFile(otherCa);
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/v")); }), EHttpTransportError::hteTls);

    // A client with no CA file of its own uses the global one again.
    http.SetCaFile(QString());
    SetHttpCaFile(TScriptedServer::CaFile());
    EXPECT_EQ(http.Get(Url("/v")).StatusCode, 200);

    QString message;
    // A CA file that cannot be read is a TLS failure, and its path is named in the message.
    http.SetCaFile(QStringLiteral("/nonexistent/ca.pem"));
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/v")); }, &message), EHttpTransportError::hteTls);
    EXPECT_TRUE(message.contains(QStringLiteral("/nonexistent/ca.pem"))) << message.toStdString();

    THttpClient withCert;
    // Certificate and key files that cannot be loaded fail the request as hteTls.
    withCert.SetClientCertificate(QStringLiteral("/nonexistent/client.pem"), QStringLiteral("/nonexistent/client.pem"));
    EXPECT_EQ(FailureOf([&] { return withCert.Get(Url("/v")); }), EHttpTransportError::hteTls);
    // A loadable certificate and key pair lets the same client succeed.
    withCert.SetClientCertificate(QStringLiteral(QTX_TEST_CERT_DIR "/server.pem"), QStringLiteral(QTX_TEST_CERT_DIR "/server.key"));
    EXPECT_EQ(withCert.Get(Url("/v")).StatusCode, 200);
}

TEST_F(HttpClientTest, CookiesAreSharedByEveryClient)
{
    // The login answer sets a cookie; client b must send it afterwards although only client a
    // received it.
    FServer.Script("POST", "/login", TScriptedAnswer::Json(200, "{}").WithHeader("Set-Cookie", "sid=xyz; Path=/"));
    FServer.Script("GET", "/next", TScriptedAnswer::Json(200, "{}"));
    THttpClient a;
    THttpClient b;
    // Before the login the jar is empty, so no Cookie header is sent.
    b.Get(Url("/next"));
    EXPECT_FALSE(FServer.LastRequest().HasHeader("Cookie"));
    a.Post(Url("/login"), "{}");
    b.Get(Url("/next"));
    EXPECT_EQ(FServer.LastRequest().Header("Cookie"), "sid=xyz");
    // ClearHttpCookies empties the jar for every client, including a, the one that received the
    // cookie.
    ClearHttpCookies();
    a.Get(Url("/next"));
    EXPECT_FALSE(FServer.LastRequest().HasHeader("Cookie"));
}

TEST_F(HttpClientTest, BodiesArriveIntact)
{
    FServer.Script("POST", "/api/save", TScriptedAnswer::Json(200, R"({"name":"部品表ｿ"})"));
    FServer.Script("DELETE", "/api/lock/1", TScriptedAnswer::Json(200, "{}"));
    THttpClient http;
    http.SetHeader("Content-Type", "application/json");
    http.SetHeader("Content-Encoding", "utf-8");
    // The body holds multibyte characters, a character outside the basic plane and an escaped
    // backslash, and must reach the server byte for byte.
    const QByteArray json = QStringLiteral(R"({"buhinnm":"部品\\表","emoji":"😀","n":1})").toUtf8();

    const THttpResponse saved = http.Post(Url("/api/save"), json);
    EXPECT_EQ(saved.StatusCode, 200);
    EXPECT_EQ(QString::fromUtf8(saved.Body), QStringLiteral(R"({"name":"部品表ｿ"})"));
    TRecordedRequest request = FServer.LastRequest();
    EXPECT_EQ(request.Method, QStringLiteral("POST"));
    EXPECT_EQ(request.Body, json);
    EXPECT_EQ(request.Header("Content-Type"), "application/json");

    QByteArray binary("a\0b\r\n", 5);
    binary.append(QByteArray(5000, 'x'));  // large enough for a 100-continue handshake
    EXPECT_EQ(http.Delete(Url("/api/lock/1"), binary).StatusCode, 200);
    request = FServer.LastRequest();
    EXPECT_EQ(request.Method, QStringLiteral("DELETE"));
    EXPECT_EQ(request.Body, binary);

    // Delete without a body sends an empty one.
    EXPECT_EQ(http.Delete(Url("/api/lock/1")).StatusCode, 200);
    request = FServer.LastRequest();
    EXPECT_EQ(request.Method, QStringLiteral("DELETE"));
    EXPECT_TRUE(request.Body.isEmpty());

    // Once Content-Type is removed, none is sent, so the client adds no Content-Type of its own to
    // a POST.
    http.RemoveHeader("Content-Type");
    http.Post(Url("/api/save"), "x=1");
    EXPECT_FALSE(FServer.LastRequest().HasHeader("Content-Type"));
}

TEST_F(HttpClientTest, UrlsAreEncodedForTheRequestLine)
{
    // The prefix script answers every path below "/api/" that is used here.
    FServer.Script("GET", "/api/", TScriptedAnswer::Json(200, "{}"), true);
    THttpClient http;
    // Spaces become %20 and non-ASCII characters become their UTF-8 bytes in percent form, while
    // an existing "%2F" is kept as it is and not encoded a second time.
    http.Get(Url("/api/a b/部/%2F?q=x y"));
    EXPECT_EQ(FServer.LastRequest().Path, QStringLiteral("/api/a%20b/%E9%83%A8/%2F"));
    EXPECT_EQ(FServer.LastRequest().Query, QStringLiteral("q=x%20y"));
    // EncodeUrlComponent also encodes '/' and the space, and keeps letters, digits, '-', '.', '~'
    // and '_' as they are.
    EXPECT_EQ(EncodeUrlComponent(QStringLiteral("A-1/B C.部~_")), QStringLiteral("A-1%2FB%20C.%E9%83%A8~_"));
}

TEST_F(HttpClientTest, CallbacksSeeTheTransferAndMayCancelIt)
{
    FServer.Script("GET", "/slow", TScriptedAnswer::Json(200, R"({"ok":true})").WithDelay(300));
    THttpClient http;
    int calls = 0;
    // OnProgress gets the client that runs the request; during the 300 ms wait it must be called
    // at least twice, and returning true lets the transfer go on.
    http.OnProgress = [&](THttpClient* sender) {
        EXPECT_EQ(sender, &http);
        ++calls;
        return true;
    };
    QByteArray received;
    // The chunks passed to OnReceive, put together, make up the whole body.
    http.OnReceive = [&](THttpClient*, const QByteArray& chunk) {
        received += chunk;
        return true;
    };
    EXPECT_EQ(http.Get(Url("/slow")).StatusCode, 200);
    EXPECT_GE(calls, 2);
    EXPECT_EQ(received, R"({"ok":true})");

    FServer.Script("GET", "/slower", TScriptedAnswer::Json(200, "{}").WithDelay(3000));
    // Returning false from OnProgress aborts the request as hteAborted, long before the 3 s answer
    // would arrive.
    http.OnProgress = [](THttpClient*) { return false; };
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/slower")); }), EHttpTransportError::hteAborted);
    EXPECT_LT(timer.elapsed(), 2000);

    http.OnProgress = nullptr;
    // Returning false from OnReceive aborts the request in the same way.
    http.OnReceive = [](THttpClient*, const QByteArray&) { return false; };
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/slow")); }), EHttpTransportError::hteAborted);

    // An exception of a callback reaches the caller and leaves the client usable.
    http.OnReceive = [](THttpClient*, const QByteArray&) -> bool { throw Exception(QStringLiteral("stop")); };
    EXPECT_THROW(http.Get(Url("/slow")), Exception);
    // Once the throwing callback is removed, the same client completes a request again.
    http.OnReceive = nullptr;
    EXPECT_EQ(http.Get(Url("/slow")).StatusCode, 200);
}

TEST_F(HttpClientTest, WithoutCollectBodyOnlyAnErrorBodyIsKeptAndCapped)
{
    FServer.Script("GET", "/stream", TScriptedAnswer::Text(200, "data: x\n\n"));
    FServer.Script("GET", "/big-error", TScriptedAnswer::Text(500, std::string(100000, 'e')));
    THttpClient http;
    // With CollectBody off, a successful body reaches only OnReceive and the response Body stays
    // empty.
    http.CollectBody = false;
    QByteArray received;
    http.OnReceive = [&](THttpClient*, const QByteArray& chunk) {
        received += chunk;
        return true;
    };
    const THttpResponse ok = http.Get(Url("/stream"));
    EXPECT_EQ(ok.StatusCode, 200);
    EXPECT_TRUE(ok.Body.isEmpty());
    EXPECT_EQ(received, "data: x\n\n");

    received.clear();
    // An error body is kept in Body instead of being passed to OnReceive, and is cut to 64 KiB:
    // 100000 bytes of 'e' come back as 65536.
    const THttpResponse error = http.Get(Url("/big-error"));
    EXPECT_EQ(error.StatusCode, 500);
    EXPECT_EQ(error.Body, QByteArray(64 * 1024, 'e'));
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(HttpClientTest, ClientsRunOnSeveralThreadsAtOnce)
{
    // The 100 ms delay makes the requests of the four threads overlap on the server.
    FServer.Script("GET", "/p", TScriptedAnswer::Json(200, "{}").WithDelay(100));
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Four threads, each with its own client, send three requests each, so all twelve must
    // succeed.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            THttpClient http;
            for (int i = 0; i < 3; ++i) {
                if (http.Get(Url("/p")).StatusCode == 200)
                    ++ok;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 12);
}

namespace {

// Runs the openssl tool; false when it is missing or fails.
bool RunOpenssl(const QStringList& arguments, const QString& folder)
{
    // If the tool cannot be started, waitForFinished returns false, which is how a missing tool
    // yields false; otherwise it waits at most 30 s.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TEST(HttpClientCertificateTest, ClientCertificateFromOnePemFileIsPresented)
{
    // A client certificate signed by the test CA, certificate and key in one
    // file, the way the program finds it beside its settings.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString certs = QStringLiteral(QTX_TEST_CERT_DIR);
    QFile ext(dir.filePath("client.ext"));
    ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
    // The extensions mark the certificate as an end-entity certificate for client authentication.
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=clientAuth\n");
    ext.close();
    ASSERT_TRUE(RunOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=terminal", "-keyout", "client.key", "-out", "client.csr"},
                           dir.path()));
    // The CA serial file goes into the temporary folder, so the test's certificate folder is not
    // written to.
    ASSERT_TRUE(RunOpenssl({"x509", "-req", "-in", "client.csr", "-CA", certs + "/ca.pem", "-CAkey", certs + "/ca.key", "-CAcreateserial",
                            "-CAserial", dir.filePath("ca.srl"), "-days", "2", "-sha256", "-extfile", "client.ext", "-out", "client.crt"},
                           dir.path()));
    QFile pem(dir.filePath("127.0.0.1.pem"));
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    // The certificate comes first and the key after it, both in one file.
    for (const char* part : {"client.crt", "client.key"}) {
        QFile f(dir.filePath(part));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        pem.write(f.readAll());
    }
    pem.close();

    // This server asks for a client certificate, so a client without one fails with a transport
    // error.
    TScriptedServer server(TScriptedServer::smHttpsClientCert);
    server.Script("GET", "/api/servicestatus", TScriptedAnswer::Json(200, "{}"));
    THttpClient http;
    http.SetCaFile(TScriptedServer::CaFile());
    EXPECT_THROW(http.Get(server.BaseUrl() + "/api/servicestatus"), EHttpTransportError);

    // The same combined file serves as both the certificate and the key.
    http.SetClientCertificate(pem.fileName(), pem.fileName());
    EXPECT_EQ(http.Get(server.BaseUrl() + "/api/servicestatus").StatusCode, 200);

    THttpClient other;  // another client of the same process sends none
    other.SetCaFile(TScriptedServer::CaFile());
    EXPECT_THROW(other.Get(server.BaseUrl() + "/api/servicestatus"), EHttpTransportError);
}

TEST(HttpClientPlainTest, PlainHttpWorks)
{
    TScriptedServer server(TScriptedServer::smHttp);
    server.Script("GET", "/x", TScriptedAnswer::Text(200, "plain"));
    THttpClient http;
    const THttpResponse r = http.Get(server.BaseUrl() + "/x");
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.Body, "plain");
    EXPECT_EQ(r.MediaType, QStringLiteral("text/plain"));
}

TEST_F(HttpClientTest, AnAnswerOverTheSizeLimitIsRefusedWhileItArrives)
{
    // The default limit is 768 MiB; the limit is set to 1 MiB for this test.
    EXPECT_EQ(HttpMaxAnswerBytes(), 768LL * 1024 * 1024);
    // Forty pieces of 64 KiB make 2621440 bytes, well over the 1048576 bytes allowed below.
    const std::string piece(64 * 1024, 'x');
    QList<QPair<std::string, int>> pieces;
    for (int i = 0; i < 40; ++i)
        pieces.append({piece, 0});
    // The streamed answer stays open after its pieces: only a refusal while
    // it arrives ends the request.
    FServer.Script("GET", "/big", TScriptedAnswer::Stream(200, "application/json", pieces, true));
    // This body is 1048576 spaces plus "{}", 1048578 bytes in all, which equals the limit set
    // before it is fetched.
    FServer.Script("GET", "/fits", TScriptedAnswer::Json(200, std::string(1024 * 1024, ' ') + "{}"));
    SetHttpMaxAnswerBytes(1024 * 1024);
    THttpClient http;
    // The long stall time-out keeps a stall from ending the request before the size refusal does.
    http.SetStallTimeout(20000);
    QString message;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(FailureOf([&] { return http.Get(Url("/big")); }, &message), EHttpTransportError::hteOther);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(message.contains(QStringLiteral("larger than the limit of 1048576 bytes"))) << message.toStdString();
    // Exactly at the limit is accepted, and the client stays usable.
    SetHttpMaxAnswerBytes(1024 * 1024 + 2);
    EXPECT_EQ(http.Get(Url("/fits")).Body.size(), 1024 * 1024 + 2);
    // Setting 0 restores the default limit.
    SetHttpMaxAnswerBytes(0);
    EXPECT_EQ(HttpMaxAnswerBytes(), kDefaultHttpMaxAnswerBytes);
}

// While the start's deadline is set, a request it cuts short says so in the
// program's words, whether its time is up before the request or during it
// (libcurl's own "timed out after 1 milliseconds" is no text for a user).
TEST_F(HttpClientTest, ARequestTheStartsDeadlineCutsShortSaysTheStartsTimeIsUp)
{
    FServer.Script("GET", "/silent", TScriptedAnswer::Json(200, "{}").WithDelay(5000));
    struct TNoDeadline
    {
        // Resets the deadline on every way out of the test, including an early return after a
        // failed assertion.
        ~TNoDeadline() { SetHttpStartDeadline(0); }
    } noDeadline;
    // A 1 ms deadline runs out before the request is sent, and a 300 ms deadline runs out while it
    // waits for the 5 s answer; the 60 s stall time-out leaves the deadline as the only thing that
    // can end either one.
    for (const int ms : {1, 300}) {
        SCOPED_TRACE(ms);
        THttpClient http;
        http.SetStallTimeout(60000);
        SetHttpStartDeadline(ms);
        QString message;
        EXPECT_EQ(FailureOf([&] { return http.Get(Url("/silent")); }, &message), EHttpTransportError::hteTimeout);
        EXPECT_EQ(message, QStringLiteral("The time for the requests of the start has run out"));
        // The time is up now: the next request says so before it is sent.
        EXPECT_EQ(FailureOf([&] { return http.Get(Url("/silent")); }, &message), EHttpTransportError::hteTimeout);
        EXPECT_EQ(message, QStringLiteral("The time for the requests of the start has run out"));
    }
}

// The cancel is process-wide and cannot be undone, so it runs in a child.
// A listening socket that never accepts stands for a silent server: every
// request stalls in its connection set-up.
TEST(HttpClientCancelTest, RequestsAfterTheCancelShareOneBudget)
{
    // The listener is never accepted from, so connections complete in its backlog of 16, but the
    // handshake never gets an answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString url = QStringLiteral("https://127.0.0.1:%1/api/x").arg(ntohs(address.sin_port));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The cancel is called before any request, so all four requests below run after it.
        CancelHttpRequests();
        const auto start = std::chrono::steady_clock::now();
        int failures = 0;
        for (int i = 0; i < 4; ++i) {
            THttpClient http;
            try {
                http.Get(url);
            } catch (const EHttpTransportError&) {
                ++failures;
            }
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        ::_exit(failures == 4 && ms >= 4500 && ms < 5000 + BusySlackMs(5000) ? 0 : 1);
    }
    int status = 0;
    // The parent closes the listener only after the child has finished with it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(listener);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "four requests after the cancel did not end within one budget of 5 s";
}

// A server that resets the connection in the middle of the handshake (one
// being ended or restarting) is away, as one that closes before the answer:
// an idempotent read may ask again. A certificate refused stays a TLS
// failure (above).
TEST_F(HttpClientTest, AHandshakeResetByTheServerIsAServerAway)
{
    // The listener's port is chosen by the system and read back with getsockname.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    // Takes the client's hello, then resets the connection.
    std::thread server([listener] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        char hello[512];
        (void)::recv(c, hello, sizeof(hello), 0);
        // Lingering on with a zero time makes close reset the connection instead of ending it
        // normally.
        const linger reset{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        ::close(c);
    });
    THttpClient http;
    http.SetConnectTimeout(5000);
    // Generous time-outs leave the reset as the only thing that can end the request.
    http.SetTransferTimeout(20000);
    QString message;
    const auto kind =
        FailureOf([&] { return http.Get(QStringLiteral("https://127.0.0.1:%1/x").arg(ntohs(at.sin_port))); }, &message);
    // The thread is joined before the listener is closed, so it no longer uses it.
    server.join();
    ::close(listener);
    EXPECT_EQ(kind, EHttpTransportError::hteConnect) << message.toStdString();
}
