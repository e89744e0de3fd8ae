#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "component/hv_request.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"
#include "support/scripted_server.h"
#include "support/test_helpers.h"
#include "support/test_session.h"

// Guards shared by the request tests: each puts one process-wide seam into a
// known state and restores it afterwards. The test session and the waiting
// helpers come along with it.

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
