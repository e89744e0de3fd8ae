/*
 * Builds and tears down the kit's run-wide objects: the printer setup, the filter captions and the
 * stay-on-top column list pop-up, each owned here and lent out through a global pointer.
 */
#include "controls/hv_kit_startup.h"

#include <memory>

#include "controls/frm_calender.h"
#include "controls/frm_column_list.h"
#include "controls/prt_setup.h"
#include "util/orvel_messages.h"
#include "platform/printers.h"

namespace {

std::unique_ptr<TFrmColumnList> GColumnList;
std::unique_ptr<QStringList> GCaptions;

} // namespace

void HVKitStartUp()
{
    PrtSetUp_Initialize();
    GCaptions = std::make_unique<QStringList>(QStringList{
        QStringLiteral("ALL=") + gloOrvelLib_GetCaption(QStringLiteral("ALL")),
        QStringLiteral("SPACE=") + gloOrvelLib_GetCaption(QStringLiteral("BLANK")),
    });
    ColumnFilterCaptions = GCaptions.get();
    GColumnList = std::make_unique<TFrmColumnList>();
    GColumnList->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ColumnListPopup = GColumnList.get();
}

void HVKitShutDown()
{
    // Each global pointer is cleared before its owner is reset, so no reader can reach a freed
    // object.
    ColumnListPopup = nullptr;
    GColumnList.reset();
    ColumnFilterCaptions = nullptr;
    GCaptions.reset();
    FreeCalendarForm();
    PrtSetUp_Finalize();
    plat::ReleasePrinterSystem();
}
