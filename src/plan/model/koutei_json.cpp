// The save writers of a process step: its element of "processes" and its
// precedence links.

#include "plan/model/koutei.h"

#include "plan/model/buhin.h"
#include "plan/model/json_members.h"
#include "util/orvel_dates.h"
#include "util/orvel_identity.h"
#include "util/orvel_numbers.h"

using namespace savejson;

// Writes a process step into the JSON the save sends: ToJson and LinkToJson each open one object
// through ObjectOf and fill it with WriteJsonMembers or WriteLinkJsonMembers. Each member goes
// through one savejson helper call (Int, Str, Date, Amount or Null), so member order is call
// order. KSeqNo comes from the caller, not the step. SagyoSijiNo gives a KMSeqNo with the check
// digit gloOrvelLib_AddCheckDigit computes, and the element carries both forms.
std::int64_t TKoutei::SagyoSijiNo(int KMSeqNo)
{
    // A double holds every id with its check digit exactly (far below 2^53).
    return static_cast<std::int64_t>(gloOrvelLib_AddCheckDigit(static_cast<double>(KMSeqNo)));
}

plat::Json TKoutei::ToJson(int KSeqNo) const
{
    return ObjectOf([&](plat::TJsonWriter& W) { WriteJsonMembers(W, KSeqNo); });
}

void TKoutei::WriteJsonMembers(plat::TJsonWriter& W, int KSeqNo) const
{
    Int(W, "sagyosijino", SagyoSijiNo(KMSeqNo()));
    Int(W, "kmseqno", KMSeqNo());
    // A step without a Parent writes buno 0. The element takes the part's FBuNo, while the link
    // writer below takes the part's SeqNo.
    Int(W, "buno", Parent ? Parent->FBuNo : 0);
    Int(W, "koteino", No());
    Int(W, "koteiseqno", KSeqNo);
    Str(W, "keikoteicd", KouteiCode());
    Str(W, "sagyocd", SagyoCode);
    Str(W, "furyocd", FuryoCode);
    Int(W, "keikbn", Keikbn);
    Int(W, "waritukekbn", static_cast<int>(WaritukeKbn()));
    Int(W, "jkbn", JoutaiKubun);
    Int(W, "tadaisetkbn", TADAISETKBN);

    // The planned man-hours: a multi-machine step sends all ten fields, any
    // other step its four fixed components and zeros.
    const bool allTen = TADAISETKBN != 0 || WaritukeKbn() == wkTadai;
    // The four keiko components are always sent. allTen holds when TADAISETKBN is nonzero or
    // WaritukeKbn() is wkTadai; otherwise the six fields below go out as 0 whatever the step
    // holds.
    Int(W, "keikomaedanh", KEIKOMAEDANH);
    Int(W, "keikoyujinh", KEIKOYUJINH);
    Int(W, "keikomujinh", KEIKOMUJINH);
    Int(W, "keikoatodanh", KEIKOATODANH);
    Int(W, "keikonakadanh", allTen ? KEIKONAKADANH : 0);
    Int(W, "keimaedanh", allTen ? KEIMAEDANH : 0);
    Int(W, "keiyujinh", allTen ? KEIYUJINH : 0);
    Int(W, "keimujinh", allTen ? KEIMUJINH : 0);
    Int(W, "keiatodanh", allTen ? KEIATODANH : 0);
    Int(W, "keinakadanh", allTen ? KEINAKADANH : 0);

    Int(W, "keikakunisuu", NissuK);
    Int(W, "blocknisuu", BlockNisuu);
    Int(W, "jikankakud", KankakuD);
    Int(W, "jikankakuh", KankakuT);
    Int(W, "jiokurisuryo", JIOKURISUU);
    Int(W, "tadaimin", TADAIMIN);
    Int(W, "tadaimax", TADAIMAX);
    Int(W, "setsuryo", SETSUU);
    Str(W, "kikaicd", KikaiCode());
    // The stored TantoCode passes through gloOrvelLib_FormatTantoCD, so tantocd can differ from
    // it.
    Str(W, "tantocd", gloOrvelLib_FormatTantoCD(TantoCode()));
    Str(W, "jigucd", JiguCD());
    Str(W, "kikaiwarigr", KikaiFukaGr());
    Str(W, "tantowarigr", TantoFukaGr());
    Str(W, "sicd", SiCode());
    Str(W, "siwaricd", SiWARICD());
    Str(W, "knaiyou", KakouMei);
    Str(W, "bikou", Bikou);
    Date(W, "wakuymds", WakuSt);
    Date(W, "wakuymde", WakuEd);
    Date(W, "sagyowakuymd", WakuEd);
    Date(W, "saisouymds", SaisouSt);
    Date(W, "saisouymde", SaisouEd);
    Date(W, "saichiymds", SaichiSt);
    Date(W, "saichiymde", SaichiEd);
    Str(W, "option1", opt1);
    Str(W, "option2", opt2);
    Str(W, "option3", opt3);
    Date(W, "koteicyakuymd", KOTEICYAKUYMD);
    Date(W, "koteinoukiymd", KOTEINOUKIYMD);
    Str(W, "optionfile1", OptionFile1);
    Str(W, "optionfile2", OptionFile2);
    Str(W, "optionfile3", OptionFile3);
    Amount(W, "hacyusuryo", HacyuSuu);
    Amount(W, "hacyutanka", HacyuTanka);
    Amount(W, "hacyukin", HacyuKingaku);
    // A HACYUTANICD of -1 is sent as 0; any other value goes out as it is.
    Int(W, "hacyutanicd", HACYUTANICD == -1 ? 0 : HACYUTANICD);
    Str(W, "hacyutani", HACYUTANI);
    Int(W, "kousuu", KEIKOMUJINH);
    Int(W, "tantogaekbn", TANTOGAEKBN());
    Int(W, "warikokbn", WaritukeKotei);
    Int(W, "jisekiflg", JisekiFlg ? 1 : 0);

    // Actual or allocation dates: the first case that applies.
    if (JisekiFlg) {
        // With results, the actual end also fills jmaeymde and the actual start fills jatoymds.
        Date(W, "jymds", JissekiSt);
        Date(W, "jymde", JissekiEd);
        Date(W, "jmaeymde", JissekiEd);
        Date(W, "jatoymds", JissekiSt);
    } else if (WaritukeKotei == 1) {
        // Only a WaritukeKotei of exactly 1 takes this branch; any other value without results
        // falls to the nulls below.
        Date(W, "jymds", KeikakuSt);
        Date(W, "jymde", KeikakuEd);
        // The two kakou dates are written only for a wkSiireGaicyu step; other steps leave them
        // out of the object.
        if (WaritukeKbn() == wkSiireGaicyu) {
            Date(W, "kakoudasiymd", KeikakuSt);
            Date(W, "kakouagariymd", KeikakuEd);
        }
        Date(W, "jkikaiymds", kkikaiSt);
        Date(W, "jkikaiymde", kKikaiEd);
        Date(W, "jmaeymde", KeikakuMd);
        Date(W, "jatoymds", kAtodanSt);
    } else {
        // Here only jymds and jymde appear, as nulls; the other dates of the two branches above
        // are absent from the object, not null.
        Null(W, "jymds");
        Null(W, "jymde");
    }

    Str(W, "ratecd", RateCD);
    Amount(W, "fchacyutanka", GaikaTanka);
    Amount(W, "fchacyukin", GaikaKingaku);
    Amount(W, "convrate", ConvRate);
    Int(W, "ratecalckbn1", RateCalcKbn1);
    Int(W, "ratecalckbn2", RateCalcKbn2);
    Int(W, "ratecalckbn3", RateCalcKbn3);
    Str(W, "hacyuno", HacyuNo);
    Date(W, "hacyuymd", Hacyu->HHACYUYMD);
    Str(W, "motoseizono", MotoSeizoNo);
    Int(W, "motobuno", MotoBNo);
    Int(W, "motokoteino", MotoKNo);
    Int(W, "criticalflg", CliticalPath ? 1 : 0);
    Int(W, "grseqno", GRSEQNO);
    Int(W, "junfudogrseqno", JUNFUDOGRSEQNO);
    Int(W, "renzokukkbn", RenzokuKakou);
    Int(W, "renzokukoteino", RENZOKUKOTEINO);
    Int(W, "kanryoflg", Kanryoflg);
    Str(W, "grouptitle", GROUPTITLE);
    Str(W, "groupmark", GROUPMARK);
    Int(W, "optionflg1", OPTIONFLG1);
    Int(W, "optionflg2", OPTIONFLG2);
    Int(W, "optionflg3", OPTIONFLG3);
    Str(W, "qtx4500key", QTX4500KEY);
}

// ALink is the saki end and this step the moto end; ALink must not be null, as its members are
// read without a check.
plat::Json TKoutei::LinkToJson(const TKoutei* ALink) const
{
    return ObjectOf([&](plat::TJsonWriter& W) { WriteLinkJsonMembers(W, ALink); });
}

void TKoutei::WriteLinkJsonMembers(plat::TJsonWriter& W, const TKoutei* ALink) const
{
    Int(W, "motokmseqno", KMSeqNo());
    // The link names a step by SeqNo and a part by SeqNo, unlike the element's koteino (No()) and
    // buno (FBuNo); a null Parent on either end writes 0.
    Int(W, "motokoteino", SeqNo);
    Int(W, "motobuno", Parent ? Parent->SeqNo : 0);
    Int(W, "sakikmseqno", ALink->KMSeqNo());
    Int(W, "sakikoteino", ALink->SeqNo);
    Int(W, "sakibuno", ALink->Parent ? ALink->Parent->SeqNo : 0);
}
