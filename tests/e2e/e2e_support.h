#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "support/standin_server.h"

// What the start-up tests share: how they start the stand-in application
// server, and an application folder whose Setup/setup.ini names a server.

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

// The stand-in server as these tests start it: a fresh demo site, its clock
// starting at a fixed moment and running on (the clock the program's PCs
// share), its requests logged (see TStandInServer::Requests()).
inline constexpr const char* kE2EServerStart = "2024-05-06 07:08:09";
inline TStandInOptions E2EStandInOptions()
{
    TStandInOptions options = TStandInOptions::RunningFrom(QString::fromLatin1(kE2EServerStart));
    options.LogRequests = true;
    return options;
}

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
