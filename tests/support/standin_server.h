#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TTestSession;

// What a test asks of the stand-in server it starts.
struct TStandInOptions
{
    // The server's clock ("YYYY-MM-DD HH:NN:SS"); empty keeps the real clock.
    QString FixedNow;
    // FixedNow is where the clock starts and runs on from (as a real
    // server's runs: the clock the client's PCs share), not where it stays.
    bool ClockRuns = false;
    // Logs every request to a file beside the database (see Requests()).
    bool LogRequests = false;
    // More command-line arguments, after the usual ones.
    QStringList ExtraArgs;

    // The options of a server whose clock starts at Now and runs.
    static TStandInOptions RunningFrom(const QString& Now)
    {
        TStandInOptions options;
        options.FixedNow = Now;
        options.ClockRuns = true;
        return options;
    }
    // The options of a server whose clock stands at Now.
    static TStandInOptions FixedAt(const QString& Now)
    {
        TStandInOptions options;
        options.FixedNow = Now;
        return options;
    }
};

// The stand-in application server as a child process, with a fresh demo site
// in a temporary folder, listening on a free loopback port with the test
// certificate. It runs from construction until destruction.
//
//   TStandInServer server(TStandInOptions::FixedAt(QStringLiteral("2024-03-05 10:00:00")));
//   ASSERT_TRUE(server.Running());
//   TTestSession session;
//   ASSERT_TRUE(server.Login(session));
//   ASSERT_TRUE(server.RunSql(QStringLiteral("INSERT INTO ...")));
class TStandInServer
{
public:
    explicit TStandInServer(const TStandInOptions& Options = {});
    ~TStandInServer();
    TStandInServer(const TStandInServer&) = delete;
    TStandInServer& operator=(const TStandInServer&) = delete;

    // The executable of the stand-in server.
    static QString ProgramPath();

    // True once the server has said where it listens and which token it has.
    bool Running() const { return !BaseURL.isEmpty() && !Token.isEmpty(); }
    // Ends the server at once (SIGKILL), as a crash would: connections under
    // way close without an answer, and nothing listens on its port.
    void Kill();
    // Starts the killed server again on the same address and site database:
    // its sessions, tokens and locks are those it had. False when it does
    // not listen there again.
    bool Restart();
    // The site database the server works on.
    QString DbPath() const;
    // The server's process id (0 when it is not running), for a benchmark that
    // reports the server's memory too.
    qint64 ProcessId() const { return FProcess.processId(); }

    // Opens the session of the demo token (the settings request of a token
    // client) and points Session at it: base URL, "/client", the token as a
    // bearer token. Other values of Session stay as they are.
    bool Login(TTestSession& Session) const;
    // Opens the session of the demo token without a session object.
    bool Login() const;

    // Runs SQL statements on the site database while the server keeps running
    // (waiting for the server's locks); false with the reason in Error when a
    // statement fails.
    bool RunSql(const QString& Sql, QString* Error = nullptr) const;

    // With LogRequests: "METHOD path status" of every request logged so far,
    // in order.
    QStringList Requests() const;
    int CountRequests(const QString& MethodAndPathPrefix) const;

    // "https://127.0.0.1:<port>", without a trailing "/"; empty when the
    // server did not start.
    QString BaseURL;
    // The demo token.
    QString Token;
    // The operator codes of the demo site, in the order printed.
    QStringList Operators;

private:
    // Starts the process with FArguments and reads where it listens.
    bool Start();

    QTemporaryDir FDir;
    QStringList FArguments;
    QString FLogPath;
    QProcess FProcess;
};
