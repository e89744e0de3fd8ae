// The save writer of a part: its element of "parts".

#include "plan/model/buhin.h"

#include <algorithm>

#include "plan/model/json_members.h"
#include "util/orvel_dates.h"

namespace {

using namespace savejson;

// "bunm" and "oyabuban" are strings even when empty.
plat::Json AlwaysStr(const QString& S)
{
    return plat::Json(plat::ToUtf8(S));
}

} // namespace

int TBuhin::JsonJKbn() const
{
    if (KouteiList.empty())
        return 0;
    int complete = 0;
    int lowest = 4;
    for (const auto& k : KouteiList) {
        if (k->JoutaiKubun == 4)
            ++complete;
        lowest = std::min<int>(lowest, k->JoutaiKubun);
    }
    if (complete == static_cast<int>(KouteiList.size()))
        return 4;
    if (complete > 0)
        return 2;
    return lowest;
}

plat::Json TBuhin::ToJson(int ASeqNo) const
{
    plat::Json o = plat::Json::object();
    o.get_ref<plat::Json::object_t&>().reserve(54);
    Put(o, "updseqkey", Int(FUpdSeqKey));
    Put(o, "optseqkey", Int(FOptSeqKey));
    Put(o, "buno", Int(FBuNo));
    Put(o, "buseqno", Int(ASeqNo));
    Put(o, "jkbn", Int(JsonJKbn()));
    Put(o, "bucd", Str(BuhinCode));
    Put(o, "buban", Str(Bangou));
    Put(o, "bunm", AlwaysStr(BuhinName));
    Put(o, "oyabuban", AlwaysStr(OyaBuban));
    Put(o, "lotsuryo", Amount(LOTSURYO));
    Put(o, "suryo", Amount(Suryo));
    Put(o, "zaisitucd", Int(ZaisituCd));
    Put(o, "zaisitu", Str(Zaisitu));
    Put(o, "bucyakuymd", Date(Cyakusyu));
    Put(o, "bunoukiymd", Date(Nouki));
    Put(o, "zuban", Str(Zuban1));
    Put(o, "zuban2", Str(Zuban2));
    Put(o, "buyuusendo", Str(Yuusendo));
    Put(o, "denflg", Int(DenKyoku ? 1 : 0));
    Put(o, "denkyokuoyabuno", Int(DENKYOKUOYABUNO));
    Put(o, "kouteisuu", Int(KouteiCount()));
    Put(o, "bikou", Str(Bikou));
    Put(o, "boption1", Str(OPTION1));
    Put(o, "boption2", Str(OPTION2));
    Put(o, "boption3", Str(OPTION3));
    Put(o, "boption4", Str(OPTION4));
    Put(o, "boption5", Str(OPTION5));
    Put(o, "boption6", Str(OPTION6));
    Put(o, "boption7", Str(OPTION7));
    Put(o, "boption8", Str(OPTION8));
    Put(o, "sagyocd", Str(SagyoCode()));
    Put(o, "sagyonm", Str(SagyoName()));
    Put(o, "furyobumoncd", Str(FuryoBumonCd));
    Put(o, "furyobumon", Str(FuryoBumonNM));
    Put(o, "ksizew", Amount(KSizeW));
    Put(o, "ksized", Amount(KSizeD));
    Put(o, "ksizeh", Amount(KSizeH));
    Put(o, "msizep", Amount(MSizeP));
    Put(o, "msizel", Amount(MSizeL));
    Put(o, "sizebikou", Str(Sizebikou));
    Put(o, "furyocd", Str(FURYOCD));
    Put(o, "furyonm", Str(FURYONM));
    Put(o, "bsyubetucd", Str(BSYUBETUCD));
    Put(o, "bsyubetunm", Str(BSYUBETUNM));
    Put(o, "bukbn", Int(BuKBN));
    Put(o, "syanikbn", Int(BSYUSYANIKBN));
    Put(o, "image", Str(Image));
    Put(o, "excelfile", Str(EXCELFILE));
    Put(o, "clearance", Amount(CLEARANCE));
    Put(o, "layout", Str(LAYOUT));
    // Unlike the header, the part sends its candidate's number even when
    // the candidate is released.
    Put(o, "gkseqno", Int(GaicyuKouhoData ? GaicyuKouhoData->GKSEQNO() : 0));
    Put(o, "kanryoflg", Int(KANRYOFLG));
    Put(o, "saichiymde", Date(SaichiEd()));
    Put(o, "printoutflg", Int(PRINTOUTFLG));
    return o;
}
