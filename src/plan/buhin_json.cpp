// The save writer of a part: its element of "parts".

#include "plan/buhin.h"

#include <algorithm>

#include "util/orvel_dates.h"

namespace {

plat::Json Str(const QString& S)
{
    return gloOrvelLib_StrToJson(S);
}

// "bunm" and "oyabuban" are strings even when empty.
plat::Json AlwaysStr(const QString& S)
{
    // Converted straight to UTF-8 rather than through the library helper that Str uses.
    return plat::Json(plat::ToUtf8(S));
}

plat::Json Int(std::int64_t I)
{
    return gloOrvelLib_IntToJson(I);
}

plat::Json Amount(double F)
{
    return gloOrvelLib_FloatToJson(F);
}

plat::Json Date(plat::TDateTime D)
{
    return gloOrvelLib_DateTimeToJson(D, false);
}

} // namespace

// Sums up the steps' JoutaiKubun. No steps gives 0, every step at 4 gives 4, and some but not all
// at 4 gives 2. Otherwise it gives the lowest state, never above 4, since lowest starts at 4.
// Example: states {1,3} give 1, {4,1} give 2, {4,4} give 4.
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

// ASeqNo, the place chosen by the caller, is written as "buseqno"; the part's own stored numbers
// go into "updseqkey", "optseqkey" and "buno".
plat::Json TBuhin::ToJson(int ASeqNo) const
{
    plat::Json o = plat::Json::object();
    o["updseqkey"] = Int(FUpdSeqKey);
    o["optseqkey"] = Int(FOptSeqKey);
    o["buno"] = Int(FBuNo);
    o["buseqno"] = Int(ASeqNo);
    // Worked out from the steps at write time rather than stored.
    o["jkbn"] = Int(JsonJKbn());
    o["bucd"] = Str(BuhinCode);
    o["buban"] = Str(Bangou);
    o["bunm"] = AlwaysStr(BuhinName);
    o["oyabuban"] = AlwaysStr(OyaBuban);
    o["lotsuryo"] = Amount(LOTSURYO);
    o["suryo"] = Amount(Suryo);
    o["zaisitucd"] = Int(ZaisituCd);
    o["zaisitu"] = Str(Zaisitu);
    o["bucyakuymd"] = Date(Cyakusyu);
    o["bunoukiymd"] = Date(Nouki);
    o["zuban"] = Str(Zuban1);
    o["zuban2"] = Str(Zuban2);
    o["buyuusendo"] = Str(Yuusendo);
    // The flag goes out as 1 or 0.
    o["denflg"] = Int(DenKyoku ? 1 : 0);
    o["denkyokuoyabuno"] = Int(DENKYOKUOYABUNO);
    // The number of steps at the time of writing.
    o["kouteisuu"] = Int(KouteiCount());
    o["bikou"] = Str(Bikou);
    o["boption1"] = Str(OPTION1);
    o["boption2"] = Str(OPTION2);
    o["boption3"] = Str(OPTION3);
    o["boption4"] = Str(OPTION4);
    o["boption5"] = Str(OPTION5);
    o["boption6"] = Str(OPTION6);
    o["boption7"] = Str(OPTION7);
    o["boption8"] = Str(OPTION8);
    o["sagyocd"] = Str(SagyoCode());
    o["sagyonm"] = Str(SagyoName());
    o["furyobumoncd"] = Str(FuryoBumonCd);
    o["furyobumon"] = Str(FuryoBumonNM);
    o["ksizew"] = Amount(KSizeW);
    o["ksized"] = Amount(KSizeD);
    o["ksizeh"] = Amount(KSizeH);
    o["msizep"] = Amount(MSizeP);
    o["msizel"] = Amount(MSizeL);
    o["sizebikou"] = Str(Sizebikou);
    o["furyocd"] = Str(FURYOCD);
    o["furyonm"] = Str(FURYONM);
    o["bsyubetucd"] = Str(BSYUBETUCD);
    o["bsyubetunm"] = Str(BSYUBETUNM);
    o["bukbn"] = Int(BuKBN);
    o["syanikbn"] = Int(BSYUSYANIKBN);
    o["image"] = Str(Image);
    o["excelfile"] = Str(EXCELFILE);
    o["clearance"] = Amount(CLEARANCE);
    o["layout"] = Str(LAYOUT);
    // Unlike the header, the part sends its candidate's number even when
    // the candidate is released.
    o["gkseqno"] = Int(GaicyuKouhoData ? GaicyuKouhoData->GKSEQNO() : 0);
    o["kanryoflg"] = Int(KANRYOFLG);
    o["saichiymde"] = Date(SaichiEd());
    o["printoutflg"] = Int(PRINTOUTFLG);
    return o;
}
