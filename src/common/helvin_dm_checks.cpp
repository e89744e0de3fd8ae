// The checks of the central data module that the plan model calls.

#include "common/helvin_dm.h"

#include "common/master_dm.h"
#include "component/hv_dataset.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

void THelvinDM::ErrorCheckTanto(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    if (MasterDM) {
        // Another thread may look a person up meanwhile: hold the table
        // while the cursor's row is read.
        auto lock = MasterDM->LockTable(hvmstTantoMst);
        THVDataSet* table = MasterDM->Locate(hvmstTantoMst, KeyCD);
        if (table && !table->Eof()) {
            ResultNM = table->FieldByName(QStringLiteral("TANTONM"))->AsString();
            ErrorFlag = false;
            return;
        }
    }
    ResultNM.clear();
    ErrorFlag = true;
    ErrorMes = gloOrvelLib_GetMessage(KeyCD.isEmpty() ? QStringLiteral("MES_NULLERROR") : QStringLiteral("MES_NOTFOUND"),
                                      gloOrvelLib_GetCaption(QStringLiteral("TANTOCD")));
}
