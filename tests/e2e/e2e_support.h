#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

// What the start-up tests share: the stand-in application server as a child
// process, and an application folder whose Setup/setup.ini names a server.

inline QString StandInServerPath()
{
    return QStringLiteral(QTX_BINARY_DIR "/appserver/hv-appserver");
}

inline QString ProgramPath()
{
    return QStringLiteral(QTX_BINARY_DIR "/src/qtx4400");
}

inline QString TestCaFile()
{
    return QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem");
}

// Polls until `done` holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The stand-in server with a fresh demo site, its clock fixed, its requests
// logged to a file (one line per request: time, method, path, status, ms).
class TStandInServer
{
public:
    TStandInServer()
    {
        const QString certs = QStringLiteral(QTX_TEST_CERT_DIR);
        FLogPath = FDir.filePath(QStringLiteral("requests.log"));
        FProcess.setProgram(StandInServerPath());
        FProcess.setArguments({"--db", FDir.filePath("site.db"), "--demo", "--listen", "127.0.0.1:0", "--cert",
                               certs + "/server.pem", "--key", certs + "/server.key", "--fixed-now",
                               "2024-05-06 07:08:09", "--log", FLogPath});
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start();
        if (!FProcess.waitForStarted(10000))
            return;
        while (FProcess.waitForReadyRead(10000) || FProcess.canReadLine()) {
            while (FProcess.canReadLine()) {
                const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
                if (line.startsWith(QStringLiteral("operator ")))
                    Operators << line.mid(9);
                else if (line.startsWith(QStringLiteral("token ")))
                    Token = line.mid(6);
                else if (line.startsWith(QStringLiteral("listening "))) {
                    BaseUrl = line.mid(10);
                    return;
                }
            }
        }
    }
    ~TStandInServer()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(5000)) {
                FProcess.kill();
                FProcess.waitForFinished(5000);
            }
        }
    }
    TStandInServer(const TStandInServer&) = delete;
    TStandInServer& operator=(const TStandInServer&) = delete;

    // "METHOD path status" of every request logged so far, in order.
    QStringList Requests() const
    {
        QStringList requests;
        QFile file(FLogPath);
        if (!file.open(QIODevice::ReadOnly))
            return requests;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QStringList fields = QString::fromUtf8(raw).split(u'\t');
            if (fields.size() >= 4)
                requests << fields[1] + u' ' + fields[2] + u' ' + fields[3];
        }
        return requests;
    }
    int CountRequests(const QString& MethodAndPathPrefix) const
    {
        int count = 0;
        for (const QString& request : Requests())
            if (request.startsWith(MethodAndPathPrefix))
                ++count;
        return count;
    }

    QString BaseUrl;
    QString Token;
    QStringList Operators;

private:
    QTemporaryDir FDir;
    QString FLogPath;
    QProcess FProcess;
};

// An application folder: Setup/ with the shipped files and a setup.ini that
// names the server and the CA that signed its certificate.
class TAppFolder
{
public:
    explicit TAppFolder(const QString& BaseUrl)
    {
        QDir().mkpath(SetupFolder());
        const QDir shipped(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp"));
        for (const QString& name : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(name), SetupFolder() + u'/' + name);
        WriteFile(QStringLiteral("setup.ini"),
                  "[Setting]\r\nHELVIN_URL=" + BaseUrl.toUtf8() + "\r\nHELVIN_CA_FILE=" + TestCaFile().toUtf8() + "\r\n");
    }

    QString Path() const { return FDir.path(); }
    QString SetupFolder() const { return FDir.filePath(QStringLiteral("Setup")); }
    void WriteFile(const QString& Name, const QByteArray& Bytes) const
    {
        QFile file(SetupFolder() + u'/' + Name);
        if (file.open(QIODevice::WriteOnly))
            file.write(Bytes);
    }
    QByteArray ReadFile(const QString& Relative) const
    {
        QFile file(FDir.filePath(Relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir FDir;
};
