#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include "component/hv_request.h"
#include "component/hv_session.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"
#include "platform/threads.h"
#include "support/scripted_server.h"

// Guards shared by the request tests: each puts one process-wide seam into a
// known state and restores it afterwards.

// A temporary folder standing in for the executable's folder, a fixed
// executable name ("qtx4400"), the test CA trusted, no "/DEBUG", and every
// error page recorded instead of shown.
class TRequestTestEnv
{
public:
    TRequestTestEnv()
    {
        plat::SetAppDirOverride(FDir.path());
        auto identity = std::make_unique<plat::FixedMachineIdentity>();
        FIdentity = identity.get();
        FPreviousIdentity = plat::SetMachineIdentity(std::move(identity));
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(TScriptedServer::CaFile());
        SetRequestLogParamsForTest(QStringList());
    }
    ~TRequestTestEnv()
    {
        SetRequestLogParamsForTest(std::nullopt);
        plat::SetHttpCaFile(FPreviousCa);
        plat::SetMachineIdentity(std::move(FPreviousIdentity));
        plat::SetAppDirOverride(QString());
        plat::ClearHttpCookies();
    }
    TRequestTestEnv(const TRequestTestEnv&) = delete;
    TRequestTestEnv& operator=(const TRequestTestEnv&) = delete;

    QString AppDir() const { return FDir.path(); }
    plat::FixedMachineIdentity& Identity() { return *FIdentity; }
    plat::RecordingDialogs& Dialogs() { return *FDialogs; }

    // The HTML of every error page shown so far, in order (the page viewer
    // gets the file the page was written to).
    QStringList ShownPages()
    {
        QStringList pages;
        for (const auto& call : FDialogs->CallsOf(plat::RecordingDialogs::Kind::ErrorPage)) {
            if (!call.Page.Html.isEmpty()) {
                pages << call.Page.Html;
                continue;
            }
            QFile file(call.Page.FilePath);
            if (!file.open(QIODevice::ReadOnly)) {
                pages << QString();
                continue;
            }
            QByteArray bytes = file.readAll();
            if (bytes.startsWith("\xEF\xBB\xBF"))
                bytes.remove(0, 3);
            pages << QString::fromUtf8(bytes).trimmed();
        }
        return pages;
    }

private:
    QTemporaryDir FDir;
    plat::FixedMachineIdentity* FIdentity = nullptr;
    std::unique_ptr<plat::IMachineIdentity> FPreviousIdentity;
    QString FPreviousCa;
    plat::ScopedRecordingDialogs FDialogs;
};

// A session with plain values, registered as the current session for the
// guard's lifetime.
class TTestSession : public IHVSession
{
public:
    TTestSession() : FPrevious(HVSession()) { SetHVSession(this); }
    ~TTestSession() override { SetHVSession(FPrevious); }
    TTestSession(const TTestSession&) = delete;
    TTestSession& operator=(const TTestSession&) = delete;

    QString FRestURL;
    QString FRestURL2;
    QString FSessionID = QStringLiteral("sess-1");
    QString FTokenType;
    int FLogID = 0;
    int FSaveTagID = 0;
    plat::THttpClient FIdHTTP;
    plat::THttpClient FhttpSeq;

    QString RestURL() const override { return FRestURL; }
    QString RestURL2() const override { return FRestURL2; }
    QString SessionID() const override { return FSessionID; }
    QString TokenType() const override { return FTokenType; }
    int LogID() const override { return FLogID; }
    int SaveTagID() const override { return FSaveTagID; }
    THVWindowHandle MainWindowHandle() const override { return 0; }
    plat::THttpClient* IdHTTP() const override { return const_cast<plat::THttpClient*>(&FIdHTTP); }
    plat::THttpClient* httpSeq() const override { return const_cast<plat::THttpClient*>(&FhttpSeq); }

private:
    IHVSession* FPrevious;
};

// A loopback URL on which nothing listens (the port of a server that has
// just been stopped).
inline QString UnreachableBaseUrl()
{
    auto server = std::make_unique<TScriptedServer>();
    const QString url = server->BaseUrl();
    server.reset();
    return url;
}

// Lets the main thread run queued work until `done` holds or the time is up.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        plat::ProcessMessages();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
