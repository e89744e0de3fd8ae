#pragma once

#include <functional>
#include <memory>

#include "app/frm_qtx4410.h"
#include "app/program_start.h"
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

// The program as operator 000001 that opens its file, imports it whole and
// closes: the run a test kills from outside. BeforeOpen (when set) runs in
// the window first, as a user's choices before Open.
inline int RunProgramImportingOnce(const std::function<void(TFrmQtx4410&)>& BeforeOpen = {})
{
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [BeforeOpen] {
        TFrmQtx4410& w = *FrmQtx4410;
        if (BeforeOpen)
            BeforeOpen(w);
        w.meiOpenClick();
        if (w.CsvFile()) {
            w.meiImportClick();
            w.WaitForRun();
        }
        w.close();
    };
    return ProgramMain(hooks);
}
