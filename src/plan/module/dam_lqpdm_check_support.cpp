#include "plan/model/buhin.h"
#include "plan/model/datatype2.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"

QString TdamLQPDM::GetSEIZONOforSelData(const TKeikaku* AKeikaku) const
{
    if (!AKeikaku)
        return QString();
    return AKeikaku->ReadSeizoNo.isEmpty() ? AKeikaku->SeizoNo : AKeikaku->ReadSeizoNo;
}

void TdamLQPDM::SetJiguKousu(TKoutei* Koutei) const
{
    if (!Koutei)
        return;
    const TWaritukeKbn kbn = Koutei->WaritukeKbn();
    if (kbn != wkRenzoku && kbn != wkKorogasi)
        return;
    const TKeikakuSub* sub = Koutei->KeikakuSub.get();
    if (!sub) {
        Koutei->KEIKOMUJINH = Koutei->KEIKOYUJINH = Koutei->KEIKOMAEDANH = Koutei->KEIKOATODANH = 0;
    } else if (kbn == wkKorogasi) {
        // A rolling step's fixed minutes cover the whole batch through every
        // station, for the part's quantity.
        const double suryo = Koutei->ParentBuhin() ? Koutei->ParentBuhin()->Suryo : 0;
        Koutei->KEIKOMUJINH = sub->TotalHForKorogasi(tktMujin, suryo, false);
        Koutei->KEIKOYUJINH = sub->TotalHForKorogasi(tktYujin, suryo, false);
        Koutei->KEIKOMAEDANH = sub->TotalHForKorogasi(tktMaedan, suryo, false);
        Koutei->KEIKOATODANH = sub->TotalHForKorogasi(tktAtodan, suryo, false);
    } else {
        Koutei->KEIKOMUJINH = sub->TotalMujinH();
        Koutei->KEIKOYUJINH = sub->TotalYujinH();
        Koutei->KEIKOMAEDANH = sub->TotalMaedanH();
        Koutei->KEIKOATODANH = sub->TotalAtodanH();
    }
    Koutei->KEIKONAKADANH = 0;
    // The total is written back with its own value: a zero total clears the
    // planned components as the writer does for any step.
    Koutei->SetKousuK(Koutei->KousuK());
}

void TdamLQPDM::SetJiguKousu(TBuhin* Buhin) const
{
    if (!Buhin)
        return;
    for (const auto& koutei : Buhin->KouteiList)
        SetJiguKousu(koutei.get());
}

bool TdamLQPDM::Use_BuCol_BOPTIONNUM1() const
{
    return HVSetUp().GetUserCode(8);
}
