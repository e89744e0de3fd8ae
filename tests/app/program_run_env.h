#pragma once

#include <memory>

#include "common/helvin_dm.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"

// The process-wide seams a program run touches, put back afterwards.
class TProgramRunEnv
{
public:
    explicit TProgramRunEnv(const QString& AppDir)
    {
        plat::SetAppDirOverride(AppDir);
        FPreviousIdentity = plat::SetMachineIdentity(std::make_unique<plat::FixedMachineIdentity>());
        FPreviousCa = plat::HttpCaFile();
    }
    ~TProgramRunEnv()
    {
        plat::SetHttpCaFile(FPreviousCa);
        plat::SetMachineIdentity(std::move(FPreviousIdentity));
        plat::SetAppDirOverride(QString());
        plat::ClearHttpCookies();
        ApplicationResetTerminated();
    }
    TProgramRunEnv(const TProgramRunEnv&) = delete;
    TProgramRunEnv& operator=(const TProgramRunEnv&) = delete;

    plat::RecordingDialogs& Dialogs() { return *FDialogs; }

private:
    std::unique_ptr<plat::IMachineIdentity> FPreviousIdentity;
    QString FPreviousCa;
    plat::ScopedRecordingDialogs FDialogs;
};
