/*
 * Starts the application server binary as a child process and ties a session to it for tests. The
 * process gets a database file in a temporary directory, the demo data and a fixed current time.
 * The server's constructor reads the child's standard output line by line until the listening
 * address has been announced, and picks up the token line on the way. Running holds only when both
 * values arrived. Login copies them into a TStandInSession, which registers itself as the global
 * session for its lifetime, and then proves the token with one initialize request.
 */
#pragma once

// Test helpers of the SQL dataset and row table tests: a session that the
// data components reach through HVSession(), and the stand-in application
// server started as a process with its demo site.

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include "component/hv_session.h"
#include "platform/http_client.h"
#include "platform/json.h"

class TStandInSession : public IHVSession
{
public:
    TStandInSession()
    {
        // IdHTTP and httpSeq both hand out this one client, so the test CA is set once for both.
        Http.SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        // Stays registered until the destructor sets the global session back to null.
        SetHVSession(this);
    }
    ~TStandInSession() override { SetHVSession(nullptr); }

    QString RestURL() const override { return BaseURL; }
    QString RestURL2() const override { return URL2; }
    QString SessionID() const override { return Token; }
    QString TokenType() const override { return Type; }
    int LogID() const override { return LogId; }
    int SaveTagID() const override { return TagId; }
    THVWindowHandle MainWindowHandle() const override { return 0; }
    plat::THttpClient* IdHTTP() const override { return &Http; }
    plat::THttpClient* httpSeq() const override { return &Http; }

    QString BaseURL;
    QString URL2;
    QString Token = QStringLiteral("secret-token");
    QString Type = QStringLiteral("Bearer");
    int LogId = 12;
    int TagId = 0;
    // Mutable because the const accessors IdHTTP and httpSeq return a non-const pointer to it.
    mutable plat::THttpClient Http;
};

// The stand-in server with the demo site, its clock fixed at kStandInNow.
class TStandInServer
{
public:
    // Passed as --fixed-now, so the server works with this instant as its current time.
    static constexpr const char* kStandInNow = "2024-03-05 10:00:00";

    TStandInServer()
    {
        const QString binary = QStringLiteral(QTX_BINARY_DIR "/appserver/hv-appserver");
        FProcess.setProgram(binary);
        // Listening on port 0 lets the system choose a free port; the address actually used comes
        // back on standard output. The database file lives in FDir and goes away with it.
        FProcess.setArguments({QStringLiteral("--db"), FDir.filePath(QStringLiteral("site.db")), QStringLiteral("--demo"),
                               QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--cert"),
                               QStringLiteral(QTX_TEST_CERT_DIR "/server.pem"), QStringLiteral("--key"),
                               QStringLiteral(QTX_TEST_CERT_DIR "/server.key"), QStringLiteral("--fixed-now"),
                               QString::fromLatin1(kStandInNow)});
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        // If the process doesn't start within ten seconds, the constructor returns with BaseURL
        // empty and Running reports false.
        if (!FProcess.waitForStarted(10000))
            return;
        QByteArray pending;
        // Reads until the listening line has arrived or fifteen seconds pass without output. A
        // partial line stays in pending until its newline comes, and the inner loop drains every
        // complete line in the buffer before the outer test runs again.
        while (BaseURL.isEmpty() && FProcess.waitForReadyRead(15000)) {
            pending += FProcess.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end)).trimmed();
                pending.remove(0, end + 1);
                // mid(6) and mid(10) drop the prefixes "token " and "listening ", each including
                // its trailing space.
                if (line.startsWith(QStringLiteral("token ")))
                    Token = line.mid(6);
                else if (line.startsWith(QStringLiteral("listening ")))
                    BaseURL = line.mid(10);
            }
        }
    }

    ~TStandInServer()
    {
        // Asks the process to stop and waits ten seconds, then kills it and waits up to five more.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(10000)) {
                FProcess.kill();
                FProcess.waitForFinished(5000);
            }
        }
    }

    bool Running() const { return !BaseURL.isEmpty() && !Token.isEmpty(); }

    // Opens a token session for the demo token and points Session at it.
    bool Login(TStandInSession& Session)
    {
        Session.BaseURL = BaseURL;
        Session.URL2 = QStringLiteral("/client");
        Session.Token = Token;
        Session.Type = QStringLiteral("Bearer");
        plat::THttpClient http;
        http.SetCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token);
        const plat::THttpResponse answer =
            http.Post(BaseURL + QStringLiteral("/api/client/setting/initialize"), QByteArray("{}"));
        // Only a 200 answer counts as a login; the session fields above are overwritten even when
        // the request fails.
        return answer.StatusCode == 200;
    }

    QString BaseURL;
    QString Token;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};
