// The save writer of a part: its element of "parts".

#include "plan/model/buhin.h"

#include <algorithm>

#include "plan/model/json_members.h"
#include "util/orvel_dates.h"

using namespace savejson;

// For example, states 1,3,2 give 1; states 4,1 give 2; states 4,4 give 4. Since lowest starts at
// 4, it never exceeds 4.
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
    // This test runs before the partial check, so all-complete wins over "some complete".
    if (complete == static_cast<int>(KouteiList.size()))
        return 4;
    if (complete > 0)
        return 2;
    return lowest;
}

plat::Json TBuhin::ToJson(int ASeqNo) const
{
    // ObjectOf opens an object and lets WriteJsonMembers fill it, so both paths share one member
    // list.
    return ObjectOf([&](plat::TJsonWriter& W) { WriteJsonMembers(W, ASeqNo); });
}

void TBuhin::WriteJsonMembers(plat::TJsonWriter& W, int ASeqNo) const
{
    Int(W, "updseqkey", FUpdSeqKey);
    Int(W, "optseqkey", FOptSeqKey);
    Int(W, "buno", FBuNo);
    // The caller's position is written here, not the part's own SeqNo.
    Int(W, "buseqno", ASeqNo);
    // Derived from the current step states on every write rather than stored.
    Int(W, "jkbn", JsonJKbn());
    Str(W, "bucd", BuhinCode);
    Str(W, "buban", Bangou);
    // "bunm" and "oyabuban" are strings even when empty.
    Text(W, "bunm", BuhinName);
    Text(W, "oyabuban", OyaBuban);
    Amount(W, "lotsuryo", LOTSURYO);
    Amount(W, "suryo", Suryo);
    Int(W, "zaisitucd", ZaisituCd);
    Str(W, "zaisitu", Zaisitu);
    Date(W, "bucyakuymd", Cyakusyu);
    Date(W, "bunoukiymd", Nouki);
    Str(W, "zuban", Zuban1);
    Str(W, "zuban2", Zuban2);
    Str(W, "buyuusendo", Yuusendo);
    Int(W, "denflg", DenKyoku ? 1 : 0);
    Int(W, "denkyokuoyabuno", DENKYOKUOYABUNO);
    // The step count at the time of writing.
    Int(W, "kouteisuu", KouteiCount());
    Str(W, "bikou", Bikou);
    Str(W, "boption1", OPTION1);
    Str(W, "boption2", OPTION2);
    Str(W, "boption3", OPTION3);
    Str(W, "boption4", OPTION4);
    Str(W, "boption5", OPTION5);
    Str(W, "boption6", OPTION6);
    Str(W, "boption7", OPTION7);
    Str(W, "boption8", OPTION8);
    // Goes through the readers, which return the stored work code and name.
    Str(W, "sagyocd", SagyoCode());
    Str(W, "sagyonm", SagyoName());
    Str(W, "furyobumoncd", FuryoBumonCd);
    Str(W, "furyobumon", FuryoBumonNM);
    Amount(W, "ksizew", KSizeW);
    Amount(W, "ksized", KSizeD);
    Amount(W, "ksizeh", KSizeH);
    Amount(W, "msizep", MSizeP);
    Amount(W, "msizel", MSizeL);
    Str(W, "sizebikou", Sizebikou);
    Str(W, "furyocd", FURYOCD);
    Str(W, "furyonm", FURYONM);
    Str(W, "bsyubetucd", BSYUBETUCD);
    Str(W, "bsyubetunm", BSYUBETUNM);
    Int(W, "bukbn", BuKBN);
    Int(W, "syanikbn", BSYUSYANIKBN);
    Str(W, "image", Image);
    Str(W, "excelfile", EXCELFILE);
    Amount(W, "clearance", CLEARANCE);
    Str(W, "layout", LAYOUT);
    // Unlike the header, the part sends its candidate's number even when
    // the candidate is released.
    Int(W, "gkseqno", GaicyuKouhoData ? GaicyuKouhoData->GKSEQNO() : 0);
    Int(W, "kanryoflg", KANRYOFLG);
    // The latest step end, or 0 when the part has no steps.
    Date(W, "saichiymde", SaichiEd());
    Int(W, "printoutflg", PRINTOUTFLG);
}
