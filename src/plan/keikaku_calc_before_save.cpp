// The completion roll-up that runs before a save.

#include "plan/keikaku.h"

#include <algorithm>
#include <cstdint>

void TKeikaku::CalcBeforeSave()
{
    // Only steps not yet in state 4 count; the sum is kept in 64 bits and clamped into int range
    // for KeizanH.
    qint64 remaining = 0;
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList)
            if (k->JoutaiKubun != 4)
                remaining += k->KousuK();
    KeizanH = static_cast<int>(std::clamp<qint64>(remaining, INT32_MIN, INT32_MAX));
    bool anySteps = false;
    bool allComplete = true;
    for (const auto& b : BuhinList) {
        int done = 0;
        for (const auto& k : b->KouteiList) {
            const bool complete = k->JoutaiKubun == 4;
            k->Kanryoflg = complete ? 1 : 0;
            if (complete)
                ++done;
        }
        b->KanryoSu = done;
        // A part without steps gets KANRYOFLG 0 and does not decide the order flag, so an order
        // with no steps at all gets KanryoFlg 0.
        b->KANRYOFLG = (b->KouteiCount() != 0 && done == b->KouteiCount()) ? 1 : 0;
        if (b->KouteiCount() != 0) {
            anySteps = true;
            if (b->KANRYOFLG != 1)
                allComplete = false;
        }
    }
    KanryoFlg = (anySteps && allComplete) ? 1 : 0;
}
