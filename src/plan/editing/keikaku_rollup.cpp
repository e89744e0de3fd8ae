// Roll-ups of step values into the parts and the order: actual hours and
// date spans, planned man-hours. Both add to what is there; the caller
// clears the totals first.

#include "plan/model/keikaku.h"

namespace {

// A date span; 0 is no date, so any date replaces a 0 start or end.
struct TSpan
{
    plat::TDateTime St = 0, Ed = 0;

    void Widen(plat::TDateTime ASt, plat::TDateTime AEd)
    {
        if (ASt > 0 && (St <= 0 || ASt < St))
            St = ASt;
        if (AEd > 0 && (Ed <= 0 || AEd > Ed))
            Ed = AEd;
    }
};

} // namespace

void TKeikaku::KeikakuJWCalc()
{
    if (BuhinList.empty())
        return;
    for (const auto& b : BuhinList) {
        if (b->KouteiList.empty())
            continue;
        TSpan jisseki, keikaku;
        for (const auto& k : b->KouteiList) {
            b->KousuJ += k->KousuJ();
            b->MujinJ += k->MujinJ;
            b->YuujinJ += k->YuujinJ;
            b->MissJ += k->MissJ;
            jisseki.Widen(k->JissekiSt, k->JissekiEd);
            keikaku.Widen(k->KeikakuSt, k->KeikakuEd);
        }
        b->JissekiSt = jisseki.St;
        b->JissekiEd = jisseki.Ed;
        b->KeikakuSt = keikaku.St;
        b->KeikakuEd = keikaku.Ed;
    }
    // The order's span from the parts as they now stand.
    TSpan jisseki, keikaku;
    for (const auto& b : BuhinList) {
        jisseki.Widen(b->JissekiSt, b->JissekiEd);
        keikaku.Widen(b->KeikakuSt, b->KeikakuEd);
    }
    JissekiSt = jisseki.St;
    JissekiEd = jisseki.Ed;
    KeikakuSt = keikaku.St;
    KeikakuEd = keikaku.Ed;
}

void TKeikaku::KeikakuKousuuCalc()
{
    for (const auto& b : BuhinList) {
        for (const auto& k : b->KouteiList) {
            b->KousuK += k->KousuK();
            b->DandoriK += qint64(k->KEIMAEDANH) + k->KEIATODANH + k->KEINAKADANH + k->KEIKOMAEDANH +
                           k->KEIKOATODANH + k->KEIKONAKADANH;
            b->YuujinK += qint64(k->KEIYUJINH) + k->KEIKOYUJINH;
            b->MujinK += qint64(k->KEIMUJINH) + k->KEIKOMUJINH;
        }
        KousuK += b->KousuK;
        DandoriK += b->DandoriK;
        YuujinK += b->YuujinK;
        MujinK += b->MujinK;
    }
}
