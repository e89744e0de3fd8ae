#include "plan/dam_lqpdm.h"

TdamLQPDM* damLQPDM = nullptr;

TdamLQPDM::TdamLQPDM()
{
    damLQPDM = this;
}

TdamLQPDM::~TdamLQPDM()
{
    if (damLQPDM == this)
        damLQPDM = nullptr;
}
