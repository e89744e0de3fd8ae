// The save writers of a process step: its element of "processes" and its
// precedence links.

#include "plan/koutei.h"

#include "plan/buhin.h"
#include "util/orvel_dates.h"
#include "util/orvel_identity.h"
#include "util/orvel_numbers.h"

namespace {

// Thin wrappers so each member line reads as key and converter; the conversion rules are those of
// the gloOrvelLib functions.
plat::Json Str(const QString& S)
{
    return gloOrvelLib_StrToJson(S);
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

std::int64_t TKoutei::SagyoSijiNo(int KMSeqNo)
{
    // A double holds every id with its check digit exactly (far below 2^53).
    return static_cast<std::int64_t>(gloOrvelLib_AddCheckDigit(static_cast<double>(KMSeqNo)));
}

// KSeqNo is written as koteiseqno, separate from No(), which goes out as koteino.
plat::Json TKoutei::ToJson(int KSeqNo) const
{
    plat::Json o = plat::Json::object();
    // sagyosijino is KMSeqNo with the check digit SagyoSijiNo adds.
    o["sagyosijino"] = Int(SagyoSijiNo(KMSeqNo()));
    o["kmseqno"] = Int(KMSeqNo());
    // 0 when the step has no parent part.
    o["buno"] = Int(Parent ? Parent->FBuNo : 0);
    o["koteino"] = Int(No());
    o["koteiseqno"] = Int(KSeqNo);
    o["keikoteicd"] = Str(KouteiCode());
    o["sagyocd"] = Str(SagyoCode);
    o["furyocd"] = Str(FuryoCode);
    o["keikbn"] = Int(Keikbn);
    o["waritukekbn"] = Int(static_cast<int>(WaritukeKbn()));
    o["jkbn"] = Int(JoutaiKubun);
    o["tadaisetkbn"] = Int(TADAISETKBN);

    // The planned man-hours: a multi-machine step sends all ten fields, any
    // other step its four fixed components and zeros.
    const bool allTen = TADAISETKBN != 0 || WaritukeKbn() == wkTadai;
    o["keikomaedanh"] = Int(KEIKOMAEDANH);
    o["keikoyujinh"] = Int(KEIKOYUJINH);
    o["keikomujinh"] = Int(KEIKOMUJINH);
    o["keikoatodanh"] = Int(KEIKOATODANH);
    // KEIKONAKADANH goes with the variable fields: zero unless allTen.
    o["keikonakadanh"] = Int(allTen ? KEIKONAKADANH : 0);
    o["keimaedanh"] = Int(allTen ? KEIMAEDANH : 0);
    o["keiyujinh"] = Int(allTen ? KEIYUJINH : 0);
    o["keimujinh"] = Int(allTen ? KEIMUJINH : 0);
    o["keiatodanh"] = Int(allTen ? KEIATODANH : 0);
    o["keinakadanh"] = Int(allTen ? KEINAKADANH : 0);

    o["keikakunisuu"] = Int(NissuK);
    o["blocknisuu"] = Int(BlockNisuu);
    o["jikankakud"] = Int(KankakuD);
    o["jikankakuh"] = Int(KankakuT);
    o["jiokurisuryo"] = Int(JIOKURISUU);
    o["tadaimin"] = Int(TADAIMIN);
    o["tadaimax"] = Int(TADAIMAX);
    o["setsuryo"] = Int(SETSUU);
    o["kikaicd"] = Str(KikaiCode());
    o["tantocd"] = Str(gloOrvelLib_FormatTantoCD(TantoCode()));
    o["jigucd"] = Str(JiguCD());
    o["kikaiwarigr"] = Str(KikaiFukaGr());
    o["tantowarigr"] = Str(TantoFukaGr());
    o["sicd"] = Str(SiCode());
    o["siwaricd"] = Str(SiWARICD());
    o["knaiyou"] = Str(KakouMei);
    o["bikou"] = Str(Bikou);
    // wakuymde and sagyowakuymd both carry WakuEd.
    o["wakuymds"] = Date(WakuSt);
    o["wakuymde"] = Date(WakuEd);
    o["sagyowakuymd"] = Date(WakuEd);
    o["saisouymds"] = Date(SaisouSt);
    o["saisouymde"] = Date(SaisouEd);
    o["saichiymds"] = Date(SaichiSt);
    o["saichiymde"] = Date(SaichiEd);
    o["option1"] = Str(opt1);
    o["option2"] = Str(opt2);
    o["option3"] = Str(opt3);
    o["koteicyakuymd"] = Date(KOTEICYAKUYMD);
    o["koteinoukiymd"] = Date(KOTEINOUKIYMD);
    o["optionfile1"] = Str(OptionFile1);
    o["optionfile2"] = Str(OptionFile2);
    o["optionfile3"] = Str(OptionFile3);
    o["hacyusuryo"] = Amount(HacyuSuu);
    o["hacyutanka"] = Amount(HacyuTanka);
    o["hacyukin"] = Amount(HacyuKingaku);
    // A HACYUTANICD of -1 is written as 0.
    o["hacyutanicd"] = Int(HACYUTANICD == -1 ? 0 : HACYUTANICD);
    o["hacyutani"] = Str(HACYUTANI);
    // kousuu repeats KEIKOMUJINH, already sent as keikomujinh.
    o["kousuu"] = Int(KEIKOMUJINH);
    o["tantogaekbn"] = Int(TANTOGAEKBN());
    o["warikokbn"] = Int(WaritukeKotei);
    // JisekiFlg also picks the date block below.
    o["jisekiflg"] = Int(JisekiFlg ? 1 : 0);

    // Actual or allocation dates: the first case that applies.
    if (JisekiFlg) {
        // With actuals, the actual span also fills jmaeymde with its end and jatoymds with its
        // start.
        o["jymds"] = Date(JissekiSt);
        o["jymde"] = Date(JissekiEd);
        o["jmaeymde"] = Date(JissekiEd);
        o["jatoymds"] = Date(JissekiSt);
    } else if (WaritukeKotei == 1) {
        // A step with WaritukeKotei 1 sends its planned span, plus kakoudasiymd and kakouagariymd
        // when it is a wkSiireGaicyu step.
        o["jymds"] = Date(KeikakuSt);
        o["jymde"] = Date(KeikakuEd);
        if (WaritukeKbn() == wkSiireGaicyu) {
            o["kakoudasiymd"] = Date(KeikakuSt);
            o["kakouagariymd"] = Date(KeikakuEd);
        }
        o["jkikaiymds"] = Date(kkikaiSt);
        o["jkikaiymde"] = Date(kKikaiEd);
        o["jmaeymde"] = Date(KeikakuMd);
        o["jatoymds"] = Date(kAtodanSt);
    } else {
        // Otherwise both dates are null and the other date keys of this block are left out.
        o["jymds"] = nullptr;
        o["jymde"] = nullptr;
    }

    o["ratecd"] = Str(RateCD);
    o["fchacyutanka"] = Amount(GaikaTanka);
    o["fchacyukin"] = Amount(GaikaKingaku);
    o["convrate"] = Amount(ConvRate);
    o["ratecalckbn1"] = Int(RateCalcKbn1);
    o["ratecalckbn2"] = Int(RateCalcKbn2);
    o["ratecalckbn3"] = Int(RateCalcKbn3);
    o["hacyuno"] = Str(HacyuNo);
    o["hacyuymd"] = Date(HHACYUYMD);
    o["motoseizono"] = Str(MotoSeizoNo);
    o["motobuno"] = Int(MotoBNo);
    o["motokoteino"] = Int(MotoKNo);
    o["criticalflg"] = Int(CliticalPath ? 1 : 0);
    o["grseqno"] = Int(GRSEQNO);
    o["junfudogrseqno"] = Int(JUNFUDOGRSEQNO);
    o["renzokukkbn"] = Int(RenzokuKakou);
    o["renzokukoteino"] = Int(RENZOKUKOTEINO);
    o["kanryoflg"] = Int(Kanryoflg);
    o["grouptitle"] = Str(GROUPTITLE);
    o["groupmark"] = Str(GROUPMARK);
    o["optionflg1"] = Int(OPTIONFLG1);
    o["optionflg2"] = Int(OPTIONFLG2);
    o["optionflg3"] = Int(OPTIONFLG3);
    o["qtx4500key"] = Str(QTX4500KEY);
    return o;
}

// This step is the moto side and ALink the saki side; ALink is dereferenced, so it must be
// non-null. Unlike ToJson, koteino here is SeqNo and buno the parent's SeqNo rather than FBuNo,
// with 0 when there is no parent.
plat::Json TKoutei::LinkToJson(const TKoutei* ALink) const
{
    plat::Json o = plat::Json::object();
    o["motokmseqno"] = Int(KMSeqNo());
    o["motokoteino"] = Int(SeqNo);
    o["motobuno"] = Int(Parent ? Parent->SeqNo : 0);
    o["sakikmseqno"] = Int(ALink->KMSeqNo());
    o["sakikoteino"] = Int(ALink->SeqNo);
    o["sakibuno"] = Int(ALink->Parent ? ALink->Parent->SeqNo : 0);
    return o;
}
