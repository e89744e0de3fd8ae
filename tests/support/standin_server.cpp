#include "standin_server.h"

#include <QByteArray>
#include <QFile>

#include <csignal>
#include <sys/prctl.h>

#include <sqlite3.h>

#include "platform/http_client.h"
#include "support/test_session.h"

namespace {

QString TestCertFile(const char* Name)
{
    return QStringLiteral(QTX_TEST_CERT_DIR "/") + QString::fromLatin1(Name);
}

} // namespace

TStandInServer::TStandInServer(const TStandInOptions& Options)
{
    // Port 0 lets the server pick a free port, which it reports on its "listening" line; Restart
    // later puts that port here.
    QStringList arguments{QStringLiteral("--db"),     DbPath(),
                          QStringLiteral("--demo"),   QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:0"), QStringLiteral("--cert"),
                          TestCertFile("server.pem"), QStringLiteral("--key"),
                          TestCertFile("server.key")};
    // ClockRuns only picks which flag carries FixedNow; with FixedNow empty neither flag is
    // passed.
    if (!Options.FixedNow.isEmpty())
        arguments << (Options.ClockRuns ? QStringLiteral("--clock-from") : QStringLiteral("--fixed-now"))
                  << Options.FixedNow;
    if (Options.LogRequests) {
        FLogPath = FDir.filePath(QStringLiteral("requests.log"));
        arguments << QStringLiteral("--log") << FLogPath;
    }
    arguments << Options.ExtraArgs;

    // Kept so that Restart can launch the same command line again.
    FArguments = arguments;
    Start();
}

bool TStandInServer::Start()
{
    FProcess.setProgram(ProgramPath());
    FProcess.setArguments(FArguments);
    // The server's standard error goes to the test's own, while standard output stays readable
    // here for the lines parsed below.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A server outliving a test that died would hold the test runner's
    // output open: it goes with the test process.
    FProcess.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FProcess.start();
    if (!FProcess.waitForStarted(10000))
        return false;
    // The server prints its operators and token (a new database only), then
    // where it listens.
    QByteArray pending;
    QString listening;
    // Output arrives in arbitrary pieces, so bytes wait in pending until a line ends with '\n';
    // each wait gives up after 15 s of silence, and the inner loop stops at the listening line.
    // Example: "operator AB" adds "AB".
    while (listening.isEmpty() && FProcess.waitForReadyRead(15000)) {
        pending += FProcess.readAllStandardOutput();
        qsizetype end;
        while (listening.isEmpty() && (end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith(QStringLiteral("operator ")))
                Operators << line.mid(9);
            else if (line.startsWith(QStringLiteral("token ")))
                Token = line.mid(6);
            else if (line.startsWith(QStringLiteral("listening ")))
                listening = line.mid(10);
        }
    }
    // The first start takes the reported address; a restart keeps it and succeeds only if the
    // server reports the same one.
    if (BaseURL.isEmpty())
        BaseURL = listening;
    return !listening.isEmpty() && listening == BaseURL;
}

void TStandInServer::Kill()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.kill();
    FProcess.waitForFinished(10000);
}

bool TStandInServer::Restart()
{
    // Only a stopped process whose first start reported an address can be restarted.
    if (FProcess.state() != QProcess::NotRunning || BaseURL.isEmpty())
        return false;
    // The same address: the port the first start was given.
    const int index = FArguments.indexOf(QStringLiteral("--listen"));
    if (index < 0 || index + 1 >= FArguments.size())
        return false;
    FArguments[index + 1] = QStringLiteral("127.0.0.1:") + BaseURL.section(u':', -1);
    // Start appends operators, so the old list is cleared; Token is replaced only if the server
    // prints one.
    Operators.clear();
    return Start();
}

TStandInServer::~TStandInServer()
{
    if (FProcess.state() != QProcess::NotRunning) {
        // SIGTERM first lets the server end on its own; SIGKILL follows only after 10 s.
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
}

QString TStandInServer::ProgramPath()
{
    return QStringLiteral(QTX_BINARY_DIR "/appserver/hv-appserver");
}

QString TStandInServer::DbPath() const
{
    return FDir.filePath(QStringLiteral("site.db"));
}

bool TStandInServer::Login(TTestSession& Session) const
{
    // Session is pointed at the server before the request, so it is changed even when Login fails.
    Session.UseBearer(BaseURL, Token);
    Session.FRestURL2 = QStringLiteral("/client");
    return Login();
}

bool TStandInServer::Login() const
{
    if (!Running())
        return false;
    plat::THttpClient http;
    http.SetCaFile(TestCertFile("ca.pem"));
    http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token);
    return http.Post(BaseURL + QStringLiteral("/api/client/setting/initialize"), QByteArray("{}")).StatusCode == 200;
}

bool TStandInServer::RunSql(const QString& Sql, QString* Error) const
{
    sqlite3* db = nullptr;
    const QByteArray path = DbPath().toUtf8();
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // No create flag: a missing database fails the open instead of being created empty.
    if (rc == SQLITE_OK) {
        // The server may hold a lock for a moment; wait for it.
        sqlite3_busy_timeout(db, 10000);
        rc = sqlite3_exec(db, Sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK && Error)
        *Error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open the site database");
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

QStringList TStandInServer::Requests() const
{
    QStringList requests;
    if (FLogPath.isEmpty())
        return requests;
    QFile file(FLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    // One line per request: time, method, path, status, milliseconds.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(raw).split(u'\t');
        if (fields.size() >= 4)
            requests << fields[1] + u' ' + fields[2] + u' ' + fields[3];
    }
    return requests;
}

// A plain prefix test: "POST /api/sql" also counts "POST /api/sql/run 200"; 0 when nothing is
// logged.
int TStandInServer::CountRequests(const QString& MethodAndPathPrefix) const
{
    int count = 0;
    for (const QString& request : Requests())
        if (request.startsWith(MethodAndPathPrefix))
            ++count;
    return count;
}
