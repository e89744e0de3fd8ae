#include "app/program_start.h"
#include "common/dam_events.h"
#include "platform/allocator_policy.h"
#include "platform/dialogs.h"
#include "platform/runtime_dir.h"

int main(int argc, char* argv[])
{
    plat::PinAllocatorThresholds();
    plat::EnsurePrivateRuntimeDir();
    THVApplication app(argc, argv);
    InstallTestSwitchesFromEnvironment();
    const int exitCode = ProgramMain();
    // The dialog seam goes before the application object it shows windows on.
    plat::SetDialogs(nullptr);
    return exitCode;
}
