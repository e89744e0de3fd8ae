// The results read of the plan data module: a step's progress, allocation,
// summed actuals and purchase orders as the shop floor recorded them, rolled
// up into the step's part.

#include "plan/module/dam_lqpdm.h"

#include <array>
#include <vector>

#include "common/gaicyu_kouho.h"
#include "plan/model/buhin.h"
#include "plan/model/json_reader.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/lqp_switches.h"
#include "util/hv_setup.h"

namespace {

// One allocation and progress row.
struct TJwRow
{
    int State = 0, KoKanryoflg = 0, DanKbn = 0;
    int Maedan = 0, Yujin = 0, Mujin = 0, Atodan = 0;
    int Wariko = 0;
    plat::TDateTime WariSt = 0, WariEd = 0, WariMaedanEd = 0;
    int Nisuu = 0, Miss = 0;
    plat::TDateTime St = 0, Ed = 0;
    int GTehaiKbn = 0, DKSeqNo = 0, DKDispNo = 0;
};

// One row of summed actuals.
struct TJisekiRow
{
    std::array<int, 4> Actual{};  // set-up before, manned, unmanned, set-up after
    std::array<int, 4> Overrun{};
    int KakoSuryo = 0;
    double KinSum = 0;
    plat::TDateTime St = 0, Ed = 0;
};

struct TResults
{
    std::vector<TJwRow> Jw;
    std::vector<TJisekiRow> Jiseki;
    // The purchase orders, as a step holds them.
    std::vector<TKouteiHacyu> Hacyu;
};

// Each element of Array read by Read, which gets the element's reader.
template <typename TRow, typename F>
std::vector<TRow> ReadRows(const plat::Json& Array, const QString& Where, F&& Read)
{
    std::vector<TRow> rows;
    rows.reserve(Array.size());
    for (const plat::Json& e : Array)
        rows.push_back(Read(TJsonReader(e, Where)));
    return rows;
}

// The whole object read before anything is written: a missing or damaged
// member stops the read with nothing of the plan changed.
TResults ParseResults(const plat::Json& Root)
{
    const TJsonReader root(Root, QStringLiteral("results object"));
    const plat::Json& jwArray = root.Array("keikakujw");
    const plat::Json& jisekiArray = root.Array("jiseki");
    const plat::Json& hacyuArray = root.Array("hacyu");
    TResults r;
    r.Jw = ReadRows<TJwRow>(jwArray, QStringLiteral("keikakujw element"), [](const TJsonReader& j) {
        TJwRow row;
        row.State = j.I("jkbn");
        row.KoKanryoflg = j.I("ko_kanryoflg");
        row.DanKbn = j.I("jdankbn");
        row.Maedan = j.I("jmaedanh");
        row.Yujin = j.I("jyujinh");
        row.Mujin = j.I("jmujinh");
        row.Atodan = j.I("jatodanh");
        row.Wariko = j.I("warikokbn");
        row.WariSt = j.D("wariymds");
        row.WariEd = j.D("wariymde");
        row.WariMaedanEd = j.D("warimaedanymde");
        row.Nisuu = j.I("jnisuu");
        row.Miss = j.I("jmissh");
        row.St = j.D("jymds");
        row.Ed = j.D("jymde");
        row.GTehaiKbn = j.I("gtehaikbn");
        row.DKSeqNo = j.I("dkseqno");
        row.DKDispNo = j.I("dkdispno");
        return row;
    });
    r.Jiseki = ReadRows<TJisekiRow>(jisekiArray, QStringLiteral("jiseki element"), [](const TJsonReader& j) {
        TJisekiRow row;
        row.Actual = {j.I("jmaedanh"), j.I("jyujinh"), j.I("jmujinh"), j.I("jatodanh")};
        row.Overrun = {j.I("jcyoukamaedanh"), j.I("jcyoukayujinh"), j.I("jcyoukamujinh"), j.I("jcyoukaatodanh")};
        row.KakoSuryo = j.I("kakosuryo");
        row.KinSum = j.F("kinsum");
        row.St = j.D("ymds");
        row.Ed = j.D("ymde");
        return row;
    });
    r.Hacyu = ReadRows<TKouteiHacyu>(hacyuArray, QStringLiteral("hacyu element"), [](const TJsonReader& j) {
        TKouteiHacyu row;
        row.HHACYUNO = j.S("hacyuno");
        row.HNYUKAKBN = j.I("nyukakbn");
        row.HKENSYUKBN = j.I("kensyukbn");
        row.HHACYUYMD = j.D("hacyuymd");
        row.HKNOUKIYMD = j.D("knoukiymd");
        row.HSICD = j.S("sicd");
        row.HSINM_S = j.S("sinm");
        row.HHACYUSURYO = j.F("hacyusuryo");
        row.HHACYUTANKA = j.F("hacyutanka");
        row.HHACYUKIN = j.F("hacyukin");
        row.HMAKERCD = j.S("makercd");
        row.HMAKERNM_S = j.S("makernm");
        row.HBUZAINM1 = j.S("buzainm1");
        row.HBUZAINM2 = j.S("buzainm2");
        row.HZUBAN = j.S("zuban");
        row.HZUBAN2 = j.S("zuban2");
        return row;
    });
    return r;
}

// The step of the order with the given id and whether it is the first of
// its part; nullptr when the order has none (ids of 0 and below are no ids).
TKoutei* FindStep(const TKeikaku* Keikaku, int KMSEQNO, bool& First)
{
    if (!Keikaku || KMSEQNO <= 0)
        return nullptr;
    for (const auto& b : Keikaku->BuhinList)
        for (size_t i = 0; i < b->KouteiList.size(); ++i)
            if (b->KouteiList[i]->KMSeqNo() == KMSEQNO) {
                First = i == 0;
                return b->KouteiList[i].get();
            }
    return nullptr;
}


// A step's actual start replaces the part's when it is a start at all and
// the rule says so; 0 is no start and never the earliest.
void TakeStart(TBuhin* Part, plat::TDateTime StepSt, bool Replace)
{
    if (StepSt > 0 && (Replace || Part->JissekiSt == 0 || Part->JissekiSt > StepSt))
        Part->JissekiSt = StepSt;
}

void ApplyJw(TKoutei* k, bool First, const TJwRow& r)
{
    TBuhin* part = k->Parent;
    const int state = r.State;
    k->JoutaiKubun = static_cast<qint16>(state);
    k->ReadJoutaiKubun = static_cast<qint16>(state);
    if (state == 4)
        k->Kanryoflg = 1;
    else if (r.KoKanryoflg == 0)
        k->Kanryoflg = 0;
    if (state == 0)
        k->JoutaiCyakuKbn = r.DanKbn;
    k->MaedanJ = r.Maedan;
    k->YuujinJ = r.Yujin;
    k->MujinJ = r.Mujin;
    k->AtodanJ = r.Atodan;
    if (state < 1 || state > 4)
        return;
    k->WaritukeKotei = r.Wariko;
    k->ReadWaritukeKotei = r.Wariko;
    k->KeikakuSt = r.WariSt;
    k->KeikakuEd = r.WariEd;
    k->JoutaiCyakuKbn = r.DanKbn;
    if (k->WaritukeKotei == 1)
        k->KeikakuMd = r.WariMaedanEd;
    k->NissuJ = r.Nisuu;
    k->MissJ = r.Miss;
    if (state < 2)
        return;
    k->JCYOUKAMAEDANH = k->JCYOUKAYUJINH = k->JCYOUKAMUJINH = k->JCYOUKAATODANH = 0;
    k->JissekiSt = r.St;
    if (state == 4) {
        k->JissekiEd = r.Ed;
        if (part) {
            TakeStart(part, k->JissekiSt, First);
            if (First || part->JissekiEd == 0 || k->JissekiEd > part->JissekiEd)
                part->JissekiEd = k->JissekiEd;
        }
        for (THVGaicyuKouhoData* candidate : {k->GaicyuKouhoData, k->GaicyuKouhoDataGR, k->GaicyuKouhoData_J})
            if (candidate)
                candidate->SetGTEHAIKBN(r.GTehaiKbn);
        k->DKSEQNO = r.DKSeqNo;
        k->DKDISPNO = r.DKDispNo;
    } else {
        k->JissekiEd = 0;
        if (part) {
            TakeStart(part, k->JissekiSt, First);
            // A started step has no end, which is never later: only the
            // first step clears the part's end.
            if (First)
                part->JissekiEd = 0;
        }
    }
    k->Hacyu.Reset();
}

void ApplyJiseki(TKoutei* k, const TJisekiRow& r)
{
    k->MaedanJ = r.Actual[0];
    k->YuujinJ = r.Actual[1];
    k->MujinJ = r.Actual[2];
    k->AtodanJ = r.Actual[3];
    k->JCYOUKAMAEDANH = r.Overrun[0];
    k->JCYOUKAYUJINH = r.Overrun[1];
    k->JCYOUKAMUJINH = r.Overrun[2];
    k->JCYOUKAATODANH = r.Overrun[3];
    if (HVSetUp().GetUserCode(67)) {
        k->MaedanJ -= k->JCYOUKAMAEDANH;
        k->YuujinJ -= k->JCYOUKAYUJINH;
        k->MujinJ -= k->JCYOUKAMUJINH;
        k->AtodanJ -= k->JCYOUKAATODANH;
    }
    k->KakoSuryoJ = r.KakoSuryo;
    TBuhin* part = k->Parent;
    if (part) {
        // Added to what the part holds: the caller decides when to clear.
        part->DandoriJ += qint64(k->MaedanJ) + k->AtodanJ;
        part->KousuJ += k->KousuJ();
        part->MujinJ += k->MujinJ;
        part->YuujinJ += k->YuujinJ;
    }
    if (LqpLoginUserCode(29))
        k->KinSum = r.KinSum;
    k->JissekiSt = r.St;
    if (k->JoutaiKubun != 2)
        k->JissekiEd = r.Ed;
    if (part) {
        TakeStart(part, k->JissekiSt, false);
        if (k->JissekiEd > part->JissekiEd)
            part->JissekiEd = k->JissekiEd;
    }
}

} // namespace

void TdamLQPDM::ReadJisseki(TKoutei* AKoutei, const plat::Json& RootJson)
{
    struct TCheckReset
    {
        TdamLQPDM& M;
        ~TCheckReset()
        {
            try {
                M.qCheck.Close();
                M.qCheck.SQL().Clear();
            } catch (...) {
                // Closing sends nothing; the read's own outcome goes on.
            }
            M.qCheck.Connection = M.ReadDataBase;
        }
    } reset{*this};

    const TResults results = ParseResults(RootJson);
    if (!AKoutei)
        return;
    const int id = AKoutei->KMSeqNo();
    // The step as the order holds it now, for every element.
    const auto step = [&](bool& First) -> TKoutei* {
        TKoutei* k = FindStep(Keikaku(), id, First);
        return k == AKoutei ? k : nullptr;
    };
    int applied = 0;
    bool first = false;
    for (const TJwRow& r : results.Jw)
        if (TKoutei* k = step(first)) {
            ApplyJw(k, first, r);
            ++applied;
        }
    for (const TJisekiRow& r : results.Jiseki)
        if (TKoutei* k = step(first)) {
            ApplyJiseki(k, r);
            ++applied;
        }
    if (results.Hacyu.empty()) {
        TKoutei* k = step(first);
        if (k && k->Hacyu.IsHeld()) {
            TKouteiHacyu& o = k->Hacyu.Edit();
            o.HKENSYUKBN = 0;
            o.HNYUKAKBN = 0;
            o.HHACYUNO.clear();
        }
    }
    for (const TKouteiHacyu& r : results.Hacyu)
        if (TKoutei* k = step(first)) {
            k->Hacyu.Edit() = r;
            ++applied;
        }
    if (applied > 0 && AKoutei->Parent) {
        TBuhin* part = AKoutei->Parent;
        bool complete = true;
        for (const auto& k : part->KouteiList)
            complete = complete && k->JoutaiKubun == 4;
        part->KANRYOFLG = complete ? 1 : 0;
    }
}
