// The save writers of a process step: its element of "processes" and its
// precedence links.

#include "plan/model/koutei.h"

#include "plan/model/buhin.h"
#include "plan/model/json_members.h"
#include "util/orvel_dates.h"
#include "util/orvel_identity.h"
#include "util/orvel_numbers.h"

using namespace savejson;

std::int64_t TKoutei::SagyoSijiNo(int KMSeqNo)
{
    // A double holds every id with its check digit exactly (far below 2^53).
    return static_cast<std::int64_t>(gloOrvelLib_AddCheckDigit(static_cast<double>(KMSeqNo)));
}

plat::Json TKoutei::ToJson(int KSeqNo) const
{
    plat::Json o = plat::Json::object();
    // Room for every member and the two the save may add.
    o.get_ref<plat::Json::object_t&>().reserve(104);
    Put(o, "sagyosijino", Int(SagyoSijiNo(KMSeqNo())));
    Put(o, "kmseqno", Int(KMSeqNo()));
    Put(o, "buno", Int(Parent ? Parent->FBuNo : 0));
    Put(o, "koteino", Int(No()));
    Put(o, "koteiseqno", Int(KSeqNo));
    Put(o, "keikoteicd", Str(KouteiCode()));
    Put(o, "sagyocd", Str(SagyoCode));
    Put(o, "furyocd", Str(FuryoCode));
    Put(o, "keikbn", Int(Keikbn));
    Put(o, "waritukekbn", Int(static_cast<int>(WaritukeKbn())));
    Put(o, "jkbn", Int(JoutaiKubun));
    Put(o, "tadaisetkbn", Int(TADAISETKBN));

    // The planned man-hours: a multi-machine step sends all ten fields, any
    // other step its four fixed components and zeros.
    const bool allTen = TADAISETKBN != 0 || WaritukeKbn() == wkTadai;
    Put(o, "keikomaedanh", Int(KEIKOMAEDANH));
    Put(o, "keikoyujinh", Int(KEIKOYUJINH));
    Put(o, "keikomujinh", Int(KEIKOMUJINH));
    Put(o, "keikoatodanh", Int(KEIKOATODANH));
    Put(o, "keikonakadanh", Int(allTen ? KEIKONAKADANH : 0));
    Put(o, "keimaedanh", Int(allTen ? KEIMAEDANH : 0));
    Put(o, "keiyujinh", Int(allTen ? KEIYUJINH : 0));
    Put(o, "keimujinh", Int(allTen ? KEIMUJINH : 0));
    Put(o, "keiatodanh", Int(allTen ? KEIATODANH : 0));
    Put(o, "keinakadanh", Int(allTen ? KEINAKADANH : 0));

    Put(o, "keikakunisuu", Int(NissuK));
    Put(o, "blocknisuu", Int(BlockNisuu));
    Put(o, "jikankakud", Int(KankakuD));
    Put(o, "jikankakuh", Int(KankakuT));
    Put(o, "jiokurisuryo", Int(JIOKURISUU));
    Put(o, "tadaimin", Int(TADAIMIN));
    Put(o, "tadaimax", Int(TADAIMAX));
    Put(o, "setsuryo", Int(SETSUU));
    Put(o, "kikaicd", Str(KikaiCode()));
    Put(o, "tantocd", Str(gloOrvelLib_FormatTantoCD(TantoCode())));
    Put(o, "jigucd", Str(JiguCD()));
    Put(o, "kikaiwarigr", Str(KikaiFukaGr()));
    Put(o, "tantowarigr", Str(TantoFukaGr()));
    Put(o, "sicd", Str(SiCode()));
    Put(o, "siwaricd", Str(SiWARICD()));
    Put(o, "knaiyou", Str(KakouMei));
    Put(o, "bikou", Str(Bikou));
    Put(o, "wakuymds", Date(WakuSt));
    Put(o, "wakuymde", Date(WakuEd));
    Put(o, "sagyowakuymd", Date(WakuEd));
    Put(o, "saisouymds", Date(SaisouSt));
    Put(o, "saisouymde", Date(SaisouEd));
    Put(o, "saichiymds", Date(SaichiSt));
    Put(o, "saichiymde", Date(SaichiEd));
    Put(o, "option1", Str(opt1));
    Put(o, "option2", Str(opt2));
    Put(o, "option3", Str(opt3));
    Put(o, "koteicyakuymd", Date(KOTEICYAKUYMD));
    Put(o, "koteinoukiymd", Date(KOTEINOUKIYMD));
    Put(o, "optionfile1", Str(OptionFile1));
    Put(o, "optionfile2", Str(OptionFile2));
    Put(o, "optionfile3", Str(OptionFile3));
    Put(o, "hacyusuryo", Amount(HacyuSuu));
    Put(o, "hacyutanka", Amount(HacyuTanka));
    Put(o, "hacyukin", Amount(HacyuKingaku));
    Put(o, "hacyutanicd", Int(HACYUTANICD == -1 ? 0 : HACYUTANICD));
    Put(o, "hacyutani", Str(HACYUTANI));
    Put(o, "kousuu", Int(KEIKOMUJINH));
    Put(o, "tantogaekbn", Int(TANTOGAEKBN()));
    Put(o, "warikokbn", Int(WaritukeKotei));
    Put(o, "jisekiflg", Int(JisekiFlg ? 1 : 0));

    // Actual or allocation dates: the first case that applies.
    if (JisekiFlg) {
        Put(o, "jymds", Date(JissekiSt));
        Put(o, "jymde", Date(JissekiEd));
        Put(o, "jmaeymde", Date(JissekiEd));
        Put(o, "jatoymds", Date(JissekiSt));
    } else if (WaritukeKotei == 1) {
        Put(o, "jymds", Date(KeikakuSt));
        Put(o, "jymde", Date(KeikakuEd));
        if (WaritukeKbn() == wkSiireGaicyu) {
            Put(o, "kakoudasiymd", Date(KeikakuSt));
            Put(o, "kakouagariymd", Date(KeikakuEd));
        }
        Put(o, "jkikaiymds", Date(kkikaiSt));
        Put(o, "jkikaiymde", Date(kKikaiEd));
        Put(o, "jmaeymde", Date(KeikakuMd));
        Put(o, "jatoymds", Date(kAtodanSt));
    } else {
        Put(o, "jymds", nullptr);
        Put(o, "jymde", nullptr);
    }

    Put(o, "ratecd", Str(RateCD));
    Put(o, "fchacyutanka", Amount(GaikaTanka));
    Put(o, "fchacyukin", Amount(GaikaKingaku));
    Put(o, "convrate", Amount(ConvRate));
    Put(o, "ratecalckbn1", Int(RateCalcKbn1));
    Put(o, "ratecalckbn2", Int(RateCalcKbn2));
    Put(o, "ratecalckbn3", Int(RateCalcKbn3));
    Put(o, "hacyuno", Str(HacyuNo));
    Put(o, "hacyuymd", Date(Hacyu->HHACYUYMD));
    Put(o, "motoseizono", Str(MotoSeizoNo));
    Put(o, "motobuno", Int(MotoBNo));
    Put(o, "motokoteino", Int(MotoKNo));
    Put(o, "criticalflg", Int(CliticalPath ? 1 : 0));
    Put(o, "grseqno", Int(GRSEQNO));
    Put(o, "junfudogrseqno", Int(JUNFUDOGRSEQNO));
    Put(o, "renzokukkbn", Int(RenzokuKakou));
    Put(o, "renzokukoteino", Int(RENZOKUKOTEINO));
    Put(o, "kanryoflg", Int(Kanryoflg));
    Put(o, "grouptitle", Str(GROUPTITLE));
    Put(o, "groupmark", Str(GROUPMARK));
    Put(o, "optionflg1", Int(OPTIONFLG1));
    Put(o, "optionflg2", Int(OPTIONFLG2));
    Put(o, "optionflg3", Int(OPTIONFLG3));
    Put(o, "qtx4500key", Str(QTX4500KEY));
    return o;
}

plat::Json TKoutei::LinkToJson(const TKoutei* ALink) const
{
    plat::Json o = plat::Json::object();
    Put(o, "motokmseqno", Int(KMSeqNo()));
    Put(o, "motokoteino", Int(SeqNo));
    Put(o, "motobuno", Int(Parent ? Parent->SeqNo : 0));
    Put(o, "sakikmseqno", Int(ALink->KMSeqNo()));
    Put(o, "sakikoteino", Int(ALink->SeqNo));
    Put(o, "sakibuno", Int(ALink->Parent ? ALink->Parent->SeqNo : 0));
    return o;
}
