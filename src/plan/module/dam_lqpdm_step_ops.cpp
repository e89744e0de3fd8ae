// Step operations of the plan data module: the deletion of a range of steps
// of a part and the colour of a step's box on the chart.

#include "plan/module/dam_lqpdm.h"

#include <algorithm>

#include "common/kotei_lib.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/lqp_switches.h"
#include "util/hv_setup.h"

TLqpColor TdamLQPDM::GetKouteiBoxColor(TKoutei* AKoutei, TKouteiBoxFlags Flags) const
{
    const THVSetUp& setup = HVSetUp();
    const int state = AKoutei->JoutaiKubun;
    TLqpColor c = ColMikeikaku;
    if (state == 1 || AKoutei->WaritukeKotei == 1)
        c = ColKeikaku;
    if (AKoutei->KB_OptionFlg1_Tehai == 1 && setup.GetUserCode(70))
        c = ColHacyuZumi;
    if (state == 2 || state == 3) {
        c = ColChakkou;
        if (LqpLoginUserCode(37)) {
            if (AKoutei->ZaikoStatus == zsShort)
                c = ColZaikoShort;
            else if (AKoutei->ZaikoStatus == zsEnough)
                c = ColZaikoEnough;
        }
    }
    if (AKoutei->JoutaiCyakuKbn == 9 || AKoutei->KJyoutaiKbn == 1) {
        if (state == 2 && AKoutei->JoutaiCyakuKbn == 9 && AKoutei->NonDisplayFlg == 1)
            c = ColMikeikaku;
        else
            c = ColChudan;
    }
    if (state == 4)
        c = AKoutei->HState() == 4 ? ColKensyuKan : ColKanryo;
    if (Flags & kbfDispMaster)
        c = AKoutei->KouteiColor > 0 ? static_cast<TLqpColor>(AKoutei->KouteiColor) : 0xFFFFFFu;
    if (Flags & kbfDispOkure) {
        const plat::TDateTime end = (state == 3 || state == 4) ? AKoutei->JissekiEd : AKoutei->KeikakuEd;
        if (state != 0 && AKoutei->SaichiEd > 5 && end > AKoutei->SaichiEd)
            c = static_cast<TLqpColor>(setup.ColKeikakuNG);
    }
    if (setup.GetUserCode(25) && AKoutei->OPTIONFLG1 == 9)
        c = ColFETDelete;
    if (setup.GetUserCode(101) && state < 3 && AKoutei->OPTIONFLG1 == 1)
        c = ColUkeire;
    return c;
}

bool TdamLQPDM::DeleteKoutei(int SelBuSeqNo, int SelKoSeqNo, int SelKoStSeqNo, int SelKoEdSeqNo, int& DelTopNo)
{
    DelTopNo = 1;
    TKeikaku* plan = Keikaku();
    if (!plan)
        return false;
    AddKeikakuBuffer(plan);
    const int st = SelKoStSeqNo == 0 ? SelKoSeqNo : SelKoStSeqNo;
    const int ed = SelKoEdSeqNo == 0 ? SelKoSeqNo : SelKoEdSeqNo;
    const int first = std::min(st, ed);
    const int last = std::max(st, ed);
    if (SelBuSeqNo < 1 || SelBuSeqNo > plan->BuhinCount())
        return false;
    TBuhin* part = plan->GetBuhin(SelBuSeqNo);
    bool result = true;
    // A deletion moves the next step up into position p, so p stays; a
    // refused step is passed. The walk ends where the part has no step.
    int p = first;
    for (int i = first; i <= last && p >= 1 && p <= part->KouteiCount(); ++i) {
        if (KouteiDeleteCheck(part->No(), part->GetKoutei(p)->No())) {
            part->KouteiDel(p);
            DelTopNo = p;
        } else {
            result = false;
            ++p;
        }
    }
    return result;
}
