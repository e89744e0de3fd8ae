// The whole-order copy of the undo history: a faithful copy of header,
// parts with their tree, steps, jig sub-records and sub-operations. The copy
// applies none of the new-order rules (emptied purchase texts, zeroed CAM
// options): undo must give back what was there. It sends no SQL and copies
// no links (the history records them by position).

#include <QHash>

#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"

namespace {

// Copies each listed header member as is; a header member left out of this list keeps whatever the
// target held after Clear, so undo does not restore it.
void CopyHeader(TKeikaku& T, const TKeikaku& S)
{
    T.SeizoNo = S.SeizoNo;
    T.KanagataCD = S.KanagataCD;
    T.KanagataNm1 = S.KanagataNm1;
    T.KanagataNm2 = S.KanagataNm2;
    T.Hinmei1 = S.Hinmei1;
    T.Hinmei2 = S.Hinmei2;
    T.HINSYUCD = S.HINSYUCD;
    T.HINSYUNM = S.HINSYUNM;
    T.TokuiCode = S.TokuiCode;
    T.TokuiName = S.TokuiName;
    T.OYASEIZONO = S.OYASEIZONO;
    T.SPAREFLG = S.SPAREFLG;
    T.KYUSYUTSUKBN = S.KYUSYUTSUKBN;
    T.KataTantoCD = S.KataTantoCD;
    T.KataTantoNM = S.KataTantoNM;
    T.SEKKEITANTOCD = S.SEKKEITANTOCD;
    T.SEKKEINM = S.SEKKEINM;
    T.SEIZOTANTOCD = S.SEIZOTANTOCD;
    T.SEIZOTANTONM = S.SEIZOTANTONM;
    T.EIGYOTANTOCD = S.EIGYOTANTOCD;
    T.EIGYONM = S.EIGYONM;
    T.SeizoKbn = S.SeizoKbn;
    T.SeizoKbnNm = S.SeizoKbnNm;
    T.SeizoKaisuu = S.SeizoKaisuu;
    T.CyokuKanKbn = S.CyokuKanKbn;
    T.Yuusendo = S.Yuusendo;
    T.ZangyoLevel = S.ZangyoLevel;
    T.Jucyu = S.Jucyu;
    T.Syutuzu = S.Syutuzu;
    T.KOUTEIINPYMD = S.KOUTEIINPYMD;
    T.SVKOUTEIINPYMD = S.SVKOUTEIINPYMD;
    T.Cyakusyu = S.Cyakusyu;
    T.KakouNouki = S.KakouNouki;
    T.EigyoNouki = S.EigyoNouki;
    T.MitumoriH = S.MitumoriH;
    T.MitumoriGaku = S.MitumoriGaku;
    T.Mkin = S.Mkin;
    T.JyuKin = S.JyuKin;
    T.NounyuKin = S.NounyuKin;
    T.JyuNo = S.JyuNo;
    T.KyakuHinban = S.KyakuHinban;
    T.KanryoYmd = S.KanryoYmd;
    T.KensyuYmd = S.KensyuYmd;
    T.SuuRyo = S.SuuRyo;
    T.ReadSuuryo = S.ReadSuuryo;
    T.JYHSEQNO = S.JYHSEQNO;
    // BumonCD and BumonNM go through their getter and setter pairs instead of direct members.
    T.SetBumonCD(S.BumonCD());
    T.SetBumonNM(S.BumonNM());
    T.BuSize = S.BuSize;
    T.Zuban = S.Zuban;
    T.ImageNo = S.ImageNo;
    T.Bikou = S.Bikou;
    T.Memo00 = S.Memo00;
    T.Memo01 = S.Memo01;
    T.Memo02 = S.Memo02;
    T.Memo03 = S.Memo03;
    T.Memo04 = S.Memo04;
    T.LongMemo00 = S.LongMemo00;
    T.opt1 = S.opt1;
    T.opt2 = S.opt2;
    T.opt3 = S.opt3;
    T.opt4 = S.opt4;
    T.opt5 = S.opt5;
    T.UserNo1 = S.UserNo1;
    T.UserNo2 = S.UserNo2;
    T.UserNo3 = S.UserNo3;
    T.UserNo4 = S.UserNo4;
    T.UserNo5 = S.UserNo5;
    T.UserNo6 = S.UserNo6;
    T.UserCo1 = S.UserCo1;
    T.UserCo2 = S.UserCo2;
    T.UserCo3 = S.UserCo3;
    T.UserCo4 = S.UserCo4;
    T.UserCo5 = S.UserCo5;
    T.UserCo6 = S.UserCo6;
    T.OptNum1 = S.OptNum1;
    T.OptNum2 = S.OptNum2;
    T.OptNum3 = S.OptNum3;
    T.OptDate1 = S.OptDate1;
    T.OptDate2 = S.OptDate2;
    T.OptDate3 = S.OptDate3;
    T.OptDate4 = S.OptDate4;
    T.OptDate5 = S.OptDate5;
    T.OptDate6 = S.OptDate6;
    T.OptionFile1 = S.OptionFile1;
    T.OptionFile2 = S.OptionFile2;
    T.OptionFile3 = S.OptionFile3;
    T.Memo = S.Memo;
    T.SeizoColor = S.SeizoColor;
    T.KanryoFlg = S.KanryoFlg;
    T.KeizanH = S.KeizanH;
    T.KISYUCD = S.KISYUCD;
    T.SEIHINCD = S.SEIHINCD;
    T.KOTEIPCD = S.KOTEIPCD;
    T.ImageFile = S.ImageFile;
    T.ImageFileName = S.ImageFileName;
    T.KATA_USERCD5 = S.KATA_USERCD5;
    T.KATA_USERCD6 = S.KATA_USERCD6;
    T.KATA_USERCD7 = S.KATA_USERCD7;
    T.Coef = S.Coef;
    T.BuhinSagyoCD = S.BuhinSagyoCD;
    T.BuhinSagyoNM = S.BuhinSagyoNM;
    T.BuhinSagyoColor = S.BuhinSagyoColor;
    T.FLastNoB = S.FLastNoB;
    // What the save sends besides the members above.
    T.SYSTEMOPTION = S.SYSTEMOPTION;
    T.Nyuryokukbn1 = S.Nyuryokukbn1;
    T.Nyuryokukbn2 = S.Nyuryokukbn2;
    T.Nyuryokukbn3 = S.Nyuryokukbn3;
    T.KatabunruiCD = S.KatabunruiCD;
    T.Mno = S.Mno;
    T.SEIKYUTOKUICD = S.SEIKYUTOKUICD;
    T.FSaveTagID = S.FSaveTagID;
}

// Item fields come first, then identity and state. FBuNo must be copied, because PairWithReadCopy
// finds a part's read-copy twin by it; a part copied without it would pair with nothing.
void CopyPart(TBuhin& T, const TBuhin& S)
{
    T.CopyItemFields(S);
    T.BUSeqNo = S.BUSeqNo;
    T.FBuNo = S.FBuNo;
    T.PRINTOUTFLG = S.PRINTOUTFLG;
    T.Yuusendo = S.Yuusendo;
    T.OPTIONFLG1 = S.OPTIONFLG1;
    T.OPTIONFLG2 = S.OPTIONFLG2;
    T.KANRYOFLG = S.KANRYOFLG;
    T.LOTSURYO = S.LOTSURYO;
    T.SaisouSt = S.SaisouSt;
    T.SaisouEd = S.SaisouEd;
    T.SaichiSt = S.SaichiSt;
    T.JIKANKAKUFLG = S.JIKANKAKUFLG;
    T.FBuseqNos = S.FBuseqNos;
    T.FDBReadLevel = S.FDBReadLevel;
    T.SyoninZumi = S.SyoninZumi;
    T.BuhinMemo = S.BuhinMemo;
    T.FTantoCD = S.FTantoCD;
    T.FTantoNM = S.FTantoNM;
    T.BuzaiCD = S.BuzaiCD;
    T.FURYOCD = S.FURYOCD;
    // What the save sends and the edit state, which undo must keep.
    T.FUpdSeqKey = S.FUpdSeqKey;
    T.FOptSeqKey = S.FOptSeqKey;
    T.FSagyoName = S.FSagyoName;
    T.FSagyoColor = S.FSagyoColor;
    T.FURYONM = S.FURYONM;
    T.FURYOCOLOR = S.FURYOCOLOR;
    T.FuryoBumonNM = S.FuryoBumonNM;
    // Undo brings back the part's changed and added flags as well.
    T.Changed = S.Changed;
    T.AddFlg = S.AddFlg;
    // The totals start from zero: the roll-ups fill them.
    T.KousuK = T.DandoriK = T.YuujinK = T.MujinK = 0;
    T.KousuJ = T.DandoriJ = T.MujinJ = T.YuujinJ = 0;
    T.JissekiSt = T.JissekiEd = T.KeikakuSt = T.KeikakuEd = 0;
}

} // namespace

// The part's descriptive fields, which CopyPart starts with; SagyoCode and JYUSURYO go through
// their accessors.
void TBuhin::CopyItemFields(const TBuhin& S)
{
    TBuhin& T = *this;
    T.DenKyoku = S.DenKyoku;
    T.Jigu = S.Jigu;
    T.TehaiKBN = S.TehaiKBN;
    T.LAYOUT = S.LAYOUT;
    T.CLEARANCE = S.CLEARANCE;
    T.EXCELFILE = S.EXCELFILE;
    T.SetSagyoCode(S.SagyoCode());
    T.Bangou = S.Bangou;
    T.OyaBuban = S.OyaBuban;
    T.BuhinCode = S.BuhinCode;
    T.BuhinName = S.BuhinName;
    T.Suryo = S.Suryo;
    T.Zaisitu = S.Zaisitu;
    T.ZaisituCd = S.ZaisituCd;
    T.Cyakusyu = S.Cyakusyu;
    T.Nouki = S.Nouki;
    T.Zuban1 = S.Zuban1;
    T.Zuban2 = S.Zuban2;
    T.Bikou = S.Bikou;
    T.KSizeW = S.KSizeW;
    T.KSizeD = S.KSizeD;
    T.KSizeH = S.KSizeH;
    T.MSizeP = S.MSizeP;
    T.MSizeL = S.MSizeL;
    T.Image = S.Image;
    T.Sizebikou = S.Sizebikou;
    T.OPTION1 = S.OPTION1;
    T.OPTION2 = S.OPTION2;
    T.OPTION3 = S.OPTION3;
    T.OPTION4 = S.OPTION4;
    T.OPTION5 = S.OPTION5;
    T.OPTION6 = S.OPTION6;
    T.OPTION7 = S.OPTION7;
    T.OPTION8 = S.OPTION8;
    T.KOUNYUSICD = S.KOUNYUSICD;
    T.KOUNYUHINNM = S.KOUNYUHINNM;
    T.KOUNYUHINKATA = S.KOUNYUHINKATA;
    T.MAKERCD = S.MAKERCD;
    T.MAKERNM_S = S.MAKERNM_S;
    T.KOUNYUHINSUU = S.KOUNYUHINSUU;
    T.KOUNYUHINTANKA = S.KOUNYUHINTANKA;
    T.KOUNYUCYUBAN = S.KOUNYUCYUBAN;
    T.DENKYOKUOYABUNO = S.DENKYOKUOYABUNO;
    T.ZUBANKAITEINO = S.ZUBANKAITEINO;
    T.KOUDO = S.KOUDO;
    T.HYOUMENSYORI = S.HYOUMENSYORI;
    T.HACYUCD1 = S.HACYUCD1;
    T.HACYUCD2 = S.HACYUCD2;
    T.DATASYURUI = S.DATASYURUI;
    T.OPTIONDATE1 = S.OPTIONDATE1;
    T.OPTIONDATE2 = S.OPTIONDATE2;
    T.OPTIONDATE3 = S.OPTIONDATE3;
    T.OPTIONNUM1 = S.OPTIONNUM1;
    T.OPTIONNUM2 = S.OPTIONNUM2;
    T.OPTIONNUM3 = S.OPTIONNUM3;
    T.BuKBN = S.BuKBN;
    T.FuryoBumonCd = S.FuryoBumonCd;
    T.OPTIONFILE3 = S.OPTIONFILE3;
    T.BSYUBETUCD = S.BSYUBETUCD;
    T.BSYUBETUNM = S.BSYUBETUNM;
    T.BSYUSYANIKBN = S.BSYUSYANIKBN;
    T.SetJYUSURYO(S.JYUSURYO());
}

// Copies only the planned fields of a sub-operation; CloneTo adds the actual dates and minutes,
// SNo, JKbn and the option values itself.
void TSagyoKotei::CopyPlannedFields(const TSagyoKotei& S)
{
    SeqNo = S.SeqNo;
    SagyoCd = S.SagyoCd;
    SagyoNm = S.SagyoNm;
    Maedanh = S.Maedanh;
    Yujinh = S.Yujinh;
    Mujinh = S.Mujinh;
    Atodanh = S.Atodanh;
    Ncdata = S.Ncdata;
    NcPath = S.NcPath;
    Bikou1 = S.Bikou1;
    Bikou2 = S.Bikou2;
}

// Copies this step into an existing TargetK, which is dereferenced and so must not be null, in the
// numbered groups below; CopyData sets SeqNo after this call.
void TKoutei::CloneTo(TKoutei* TargetK) const
{
    TKoutei& T = *TargetK;
    // 1. Identity and resources.
    T.FKoteiNo = FKoteiNo;
    T.SetTANTOGAEKBN(FTANTOGAEKBN);
    T.CliticalHint = CliticalHint;
    T.CliticalPath = CliticalPath;
    T.FKouteiCode = FKouteiCode;
    // FKMSEQNO is the key PairWithReadCopy uses to find a step's read-copy twin.
    T.FKMSEQNO = FKMSEQNO;
    // Only a total of 0 has an effect: it clears the planned fields, which
    // are copied below in every case.
    T.SetKousuK(KousuK());
    T.KJyoutaiKbn = KJyoutaiKbn;
    T.SetKikaiFukaGr(FKikaiFukaGr);
    T.SetTantoFukaGr(FTantoFukaGr);
    T.KankakuD = KankakuD;
    T.KankakuT = KankakuT;
    T.KOTEICYAKUYMD = KOTEICYAKUYMD;
    T.KOTEINOUKIYMD = KOTEINOUKIYMD;
    T.SetKikaiCode(FKikaiCode);
    T.SetTantoCode(FTantoCode);
    T.SetSiCode(FSiCode);
    T.SetSiWARICD(FSiWariCD);
    // 2. Order data.
    T.HacyuNo = HacyuNo;
    T.HacyuSuu = HacyuSuu;
    T.HacyuKingaku = HacyuKingaku;
    T.HacyuTanka = HacyuTanka;
    T.HACYUTANICD = HACYUTANICD;
    T.HACYUTANI = HACYUTANI;
    T.HacyuKbn = HacyuKbn;
    T.RateCD = RateCD;
    T.ConvRate = ConvRate;
    T.RateCalcKbn1 = RateCalcKbn1;
    T.RateCalcKbn2 = RateCalcKbn2;
    T.RateCalcKbn3 = RateCalcKbn3;
    T.GaikaTanka = GaikaTanka;
    T.GaikaKingaku = GaikaKingaku;
    T.OptionFile1 = OptionFile1;
    T.OptionFile2 = OptionFile2;
    T.OptionFile3 = OptionFile3;
    T.OptionFile4 = OptionFile4;
    // 3. Planning.
    T.RenzokuKakou = RenzokuKakou;
    T.Torikbn = Torikbn;
    T.NissuK = NissuK;
    T.Keikbn = Keikbn;
    T.TADAISETKBN = TADAISETKBN;
    T.TADAIMIN = TADAIMIN;
    T.TADAIMAX = TADAIMAX;
    T.DoujiKbn = DoujiKbn;
    T.SETSUU = SETSUU;
    T.ATODANDOUITUKBN = ATODANDOUITUKBN;
    T.JIOKURISUU = JIOKURISUU;
    T.KEIMAEDANH = KEIMAEDANH;
    T.KEIYUJINH = KEIYUJINH;
    T.KEIMUJINH = KEIMUJINH;
    T.KEIATODANH = KEIATODANH;
    T.KEINAKADANH = KEINAKADANH;
    T.KEIKOMAEDANH = KEIKOMAEDANH;
    T.KEIKOYUJINH = KEIKOYUJINH;
    T.KEIKOMUJINH = KEIKOMUJINH;
    T.KEIKOATODANH = KEIKOATODANH;
    T.KEIKONAKADANH = KEIKONAKADANH;
    T.KikaiRes = KikaiRes;
    T.TantoRes = TantoRes;
    T.jiguRes = jiguRes;
    T.GRSEQNO = GRSEQNO;
    T.JUNFUDOGRSEQNO = JUNFUDOGRSEQNO;
    T.Bikou = Bikou;
    T.KakouMei = KakouMei;
    T.Memo = Memo;
    T.opt1 = opt1;
    T.opt2 = opt2;
    T.opt3 = opt3;
    T.SetJiguCD(FJiguCD);
    T.Groupkbn = Groupkbn;
    T.SagyoCode = SagyoCode;
    T.FuryoCode = FuryoCode;
    T.MotoSeizoNo = MotoSeizoNo;
    T.MotoBNo = MotoBNo;
    T.MotoKNo = MotoKNo;
    T.WakuSt = WakuSt;
    T.WakuEd = WakuEd;
    T.SaisouSt = SaisouSt;
    T.SaisouEd = SaisouEd;
    T.SaichiSt = SaichiSt;
    T.SaichiEd = SaichiEd;
    T.DoujiKakou1 = DoujiKakou1;
    T.ZUMENKBN = ZUMENKBN;
    // 4. Saved minutes, CAM and options.
    T.SAVEMAEDANH = SAVEMAEDANH;
    T.SAVEYUJINH = SAVEYUJINH;
    T.SAVEMUJINH = SAVEMUJINH;
    T.SAVEATODANH = SAVEATODANH;
    T.GAICYUH = GAICYUH;
    T.SAVEGAICYUH = SAVEGAICYUH;
    T.ALLOWMAEDANH = ALLOWMAEDANH;
    T.ALLOWYUJINH = ALLOWYUJINH;
    T.ALLOWMUJINH = ALLOWMUJINH;
    T.ALLOWATODANH = ALLOWATODANH;
    T.CAMFLG = CAMFLG;
    T.INFOFLG = INFOFLG;
    T.CAMMAKEFLG = CAMMAKEFLG;
    T.DEPLOYBUCD = DEPLOYBUCD;
    T.DEPLOYKOTEIPTNCD = DEPLOYKOTEIPTNCD;
    T.CAMLT = CAMLT;
    T.OPTIONDATE1 = OPTIONDATE1;
    T.OPTIONDATE2 = OPTIONDATE2;
    T.OPTIONDATE3 = OPTIONDATE3;
    T.OPTIONNUM1 = OPTIONNUM1;
    T.OPTIONNUM2 = OPTIONNUM2;
    T.OPTIONNUM3 = OPTIONNUM3;
    T.OPTIONNUM4 = OPTIONNUM4;
    // 6. Allocation and actuals.
    T.MAEGAP = MAEGAP;
    T.ATOGAP = ATOGAP;
    T.MAEEND = MAEEND;
    T.ATOSTART = ATOSTART;
    T.JoutaiKubun = JoutaiKubun;
    T.WaritukeKotei = WaritukeKotei;
    T.KeikakuSt = KeikakuSt;
    T.KeikakuMd = KeikakuMd;
    T.KeikakuEd = KeikakuEd;
    T.kkikaiSt = kkikaiSt;
    T.kkikaiKakoEd = kkikaiKakoEd;
    T.kKikaiEd = kKikaiEd;
    T.kAtodanSt = kAtodanSt;
    T.JoutaiCyakuKbn = JoutaiCyakuKbn;
    T.SetKousuJ(KousuJ());
    T.MaedanJ = MaedanJ;
    T.YuujinJ = YuujinJ;
    T.MujinJ = MujinJ;
    T.AtodanJ = AtodanJ;
    T.NissuJ = NissuJ;
    T.MissJ = MissJ;
    T.JissekiSt = JissekiSt;
    T.JissekiEd = JissekiEd;
    T.Kanryoflg = Kanryoflg;
    T.Memo2 = Memo2;
    T.JCYOUKAMAEDANH = JCYOUKAMAEDANH;
    T.JCYOUKAYUJINH = JCYOUKAYUJINH;
    T.JCYOUKAMUJINH = JCYOUKAMUJINH;
    T.JCYOUKAATODANH = JCYOUKAATODANH;
    T.SetWaritukeKbn(FWaritukeKbn);
    T.ReadWaritukeKbn = FWaritukeKbn;
    T.SetJiguwariGRCD(FJiguwariGRCD);
    T.JiguwariGRNM = JiguwariGRNM;
    T.InitialYMDS = InitialYMDS;
    T.InitialYMDE = InitialYMDE;
    T.Hacyu = Hacyu;
    // 7. Actual resources.
    T.KikaiCodeJ = KikaiCodeJ;
    T.KikaiNM_J = KikaiNM_J;
    T.TantoCodeJ = TantoCodeJ;
    T.TantoNM_J = TantoNM_J;
    T.SiCodeJ = SiCodeJ;
    T.SINM_S_J = SINM_S_J;
    T.YuujinZ = YuujinZ;
    T.MujinZ = MujinZ;
    T.NissuZ = NissuZ;
    T.JisekiFlg = JisekiFlg;
    // What the save sends besides the members above, the names shown with
    // the codes and the edit state, which undo must keep.
    T.BlockNisuu = BlockNisuu;
    T.RENZOKUKOTEINO = RENZOKUKOTEINO;
    T.GROUPMARK = GROUPMARK;
    T.GROUPTITLE = GROUPTITLE;
    T.OPTIONFLG1 = OPTIONFLG1;
    T.OPTIONFLG2 = OPTIONFLG2;
    T.OPTIONFLG3 = OPTIONFLG3;
    T.QTX4500KEY = QTX4500KEY;
    T.KouteiName = KouteiName;
    T.KouteiRyaku = KouteiRyaku;
    T.KIKAIFUKANM = KIKAIFUKANM;
    T.TANTOFuKANM = TANTOFuKANM;
    T.KikaiName = KikaiName;
    T.TantoName = TantoName;
    T.JiguNm = JiguNm;
    T.SiName = SiName;
    T.SiWARINM = SiWARINM;
    T.SagyoName = SagyoName;
    T.SagyoColor = SagyoColor;
    T.FuryoName = FuryoName;
    T.FuryoColor = FuryoColor;
    T.Changed = Changed;
    T.FAddFlg = FAddFlg;

    // 8. Jig sub-record: status and actual minutes too.
    if (KeikakuSub) {
        // An existing sub-record on the target is reused; otherwise one is created for the target
        // step on the data module's jig update query, with dsNew.
        if (!T.KeikakuSub)
            T.KeikakuSub = std::make_unique<TKeikakuSub>(&T, &damLQPDM->queJiguUpdate, dsNew);
        // Assign copies the sub-record; Status and DeleteFlg are then set from the source
        // explicitly, and so are each jig's actual minutes.
        T.KeikakuSub->Assign(KeikakuSub.get());
        T.KeikakuSub->Status = KeikakuSub->Status;
        T.KeikakuSub->DeleteFlg = KeikakuSub->DeleteFlg;
        // Indexes the target's JiguList by the source's positions, so it relies on Assign leaving
        // the target list at least as long as the source's.
        for (size_t i = 0; i < KeikakuSub->JiguList.size(); ++i) {
            const TJiguParam& from = KeikakuSub->JiguList[i];
            TJiguParam& to = T.KeikakuSub->JiguList[i];
            to.JMaedanH = from.JMaedanH;
            to.JYujinH = from.JYujinH;
            to.JMujinH = from.JMujinH;
            to.JAtodanH = from.JAtodanH;
        }
    } else {
        // A source without a sub-record removes the target's.
        T.KeikakuSub.reset();
    }

    // 9. Sub-operations.
    if (damLQPDM && damLQPDM->UseSagyoKotei() && SaGyoKList) {
        // Entries are appended in the source's order, and CopyData's later pairing of
        // sub-operations by position (j to j) depends on that order.
        for (const auto& s : *SaGyoKList) {
            TSagyoKotei* t = T.SagyoKAdd();
            // A null from SagyoKAdd stops the copy, and the remaining sub-operations are not
            // copied.
            if (!t)
                break;
            t->CopyPlannedFields(*s);
            t->JYmds = s->JYmds;
            t->JYmde = s->JYmde;
            t->JMaedanh = s->JMaedanh;
            t->JYujinh = s->JYujinh;
            t->JMujinh = s->JMujinh;
            t->JAtodanh = s->JAtodanh;
            // SNo is the value SetDataProperty matches sub-operations on.
            t->SNo = s->SNo;
            t->JKbn = s->JKbn;
            t->OptNum1 = s->OptNum1;
            t->OptNum2 = s->OptNum2;
            t->OptFlg1 = s->OptFlg1;
            t->OptFlg2 = s->OptFlg2;
        }
    }
}

// Besides filling this order, CopyData changes the source: its data points here, and each part's
// and step's Data points at its copy. Their deletion marks and the parts' update flags are also
// cleared. A caller that keeps the source paired with a read copy must pair it again afterwards,
// as CopyDataPlus and NewSnapshot do.
void TKeikaku::CopyData(TKeikaku* AKeikaku)
{
    // A null source, or copying onto itself, does nothing.
    if (!AKeikaku || AKeikaku == this)
        return;
    TKeikaku& S = *AKeikaku;
    Datatype2_KMSeqNoMapClear();
    Clear();
    CopyHeader(*this, S);
    S.data = this;

    const int count = S.BuhinCount();
    BuhinList.reserve(static_cast<size_t>(count));
    // Parts are created empty in one pass and filled by position in the next, so the i-th copy is
    // the i-th source part.
    for (int i = 0; i < count; ++i)
        BuhinAdd();
    // Read once for all steps; CloneTo checks the same setting on its own before copying
    // sub-operations.
    const bool subOperations = damLQPDM && damLQPDM->UseSagyoKotei();
    QHash<const TBuhin*, TBuhin*> twins;
    twins.reserve(count + 1);
    // The level-0 root part is mapped too, so a part whose parent is the root gets the copy's root
    // as its parent.
    twins.insert(S.Lv0Buhin(), Lv0Buhin());
    for (int i = 0; i < count; ++i) {
        TBuhin* sp = S.BuhinList[static_cast<size_t>(i)].get();
        TBuhin* tp = BuhinList[static_cast<size_t>(i)].get();
        twins.insert(sp, tp);
        tp->FLastNoK = sp->FLastNoK;
        tp->KouteiList.reserve(sp->KouteiList.size());
        // Steps are created empty, one per source step, then cloned in place by position.
        for (size_t k = 0; k < sp->KouteiList.size(); ++k)
            tp->KouteiAdd();
        CopyPart(*tp, *sp);
        // Set after creation and after CopyPart so that it equals the source's; LinkLine writes
        // SeqNo, and a snapshot's lines are read back as positions. The same holds for the step
        // SeqNo below.
        tp->SeqNo = sp->SeqNo;
        sp->Data = tp;
        sp->DeleteFlg = false;
        sp->BuhinUpdateFlg = false;
        for (size_t k = 0; k < sp->KouteiList.size(); ++k) {
            TKoutei* sk = sp->KouteiList[k].get();
            TKoutei* tk = tp->KouteiList[k].get();
            sk->CloneTo(tk);
            tk->SeqNo = sk->SeqNo;
            // Source sub-operations are pointed at the copy's by position, up to the shorter of
            // the two lists.
            if (subOperations && sk->SaGyoKList && tk->SaGyoKList)
                for (size_t j = 0; j < sk->SaGyoKList->size() && j < tk->SaGyoKList->size(); ++j)
                    (*sk->SaGyoKList)[j]->Data = (*tk->SaGyoKList)[j].get();
            // After the pairing, the copy is entered in the dictionary only when the source's
            // dictionary maps this step's nonzero KMSeqNo to this very step and the copy has no
            // entry for it yet; a source step shadowed by another with the same KMSeqNo stays out.
            sk->Data = tk;
            sk->Deleteflg = false;
            // The dictionary holds what the source's holds.
            if (sk->KMSeqNo() != 0 && S.ProcessDictionaryFind(sk->KMSeqNo()) == sk &&
                !ProcessDictionaryFind(tk->KMSeqNo()))
                ProcessDictionaryAdd(tk);
        }
    }

    // The part tree, child order included, mirrored part by part.
    Lv0Buhin()->ChildBuhinList.clear();
    // The root's children, just above, and every copied part's parent and children are cleared
    // before the tree is rebuilt from the source.
    for (const auto& b : BuhinList) {
        b->FParentBuhin = nullptr;
        b->ChildBuhinList.clear();
    }
    // QHash iteration order is arbitrary, but each part's children are appended in its source
    // ChildBuhinList order, so child order is kept per part. A parent or child that is not among
    // the copied parts maps to null: such a child is not appended.
    for (auto it = twins.cbegin(); it != twins.cend(); ++it) {
        const TBuhin* sp = it.key();
        TBuhin* tp = it.value();
        // A source part without a parent leaves the copy's parent null, as the clearing loop set
        // it.
        if (sp->FParentBuhin)
            tp->FParentBuhin = twins.value(sp->FParentBuhin, nullptr);
        for (const TBuhin* child : sp->ChildBuhinList)
            if (TBuhin* tc = twins.value(child, nullptr))
                tp->ChildBuhinList.append(tc);
    }
}
