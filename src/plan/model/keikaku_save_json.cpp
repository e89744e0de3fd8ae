// The save writers of the order header and its option row. Both go through
// the table records, so only the columns assigned here are sent, in the
// record's column order.

#include "plan/model/keikaku.h"

#include "common/rtti_seizomst.h"
#include "common/rtti_seizoopt.h"
#include "util/hv_setup.h"
#include "util/orvel_identity.h"

// Adds the whole-step minutes (KousuK) of every step of every part in BuhinList; an order with no
// parts or steps gives 0.
qint64 TKeikaku::SaveKEIH() const
{
    // 64 bits: many steps of large minutes must never wrap to a negative.
    qint64 total = 0;
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList)
            total += k->KousuK();
    return total % 100000000;
}

plat::Json TKeikaku::SeizoMstToJson(const QString& ASeizoNo)
{
    TRttiSEIZOMST rec;
    // The hours column takes the step total trimmed by SaveKEIH, never the raw sum.
    rec.SetKEIH(static_cast<int>(SaveKEIH()));
    rec.SetJKAKAKU(NounyuKin);
    rec.SetOPTION1(opt1);
    rec.SetOPTION2(opt2);
    rec.SetOPTION3(opt3);
    rec.SetOPTION4(opt4);
    rec.SetOPTION5(opt5);
    rec.SetOPTIONNUM1(OptNum1);
    rec.SetOPTIONNUM2(OptNum2);
    rec.SetOPTIONNUM3(OptNum3);
    rec.SetZANGYOLEVEL(ZangyoLevel);
    rec.SetSYSTEMOPTION(SYSTEMOPTION);
    rec.SetHINSYUCD(HINSYUCD);
    rec.SetSEIKYUTOKUICD(SEIKYUTOKUICD);
    rec.SetOPTIONDATE1(OptDate1);
    rec.SetOPTIONDATE2(OptDate2);
    rec.SetOPTIONDATE3(OptDate3);
    // The fourth to sixth option dates are set only when user code 100 is on; otherwise those
    // columns stay unassigned and are left out of the JSON.
    if (HVSetUp().GetUserCode(100)) {
        rec.SetOPTIONDATE4(OptDate4);
        rec.SetOPTIONDATE5(OptDate5);
        rec.SetOPTIONDATE6(OptDate6);
    }
    rec.SetSEIZONO(ASeizoNo);
    rec.SetKATACD(KanagataCD);
    rec.SetHINNM1(Hinmei1);
    rec.SetHINNM2(Hinmei2);
    rec.SetTANTOCD(gloOrvelLib_FormatTantoCD(KataTantoCD));
    rec.SetTOKUICD(TokuiCode);
    rec.SetJYUNO(JyuNo);
    rec.SetKYAKUHINBAN(KyakuHinban);
    rec.SetMH(MitumoriH);
    rec.SetYUUSENDO(Yuusendo);
    // The part count and last part number are computed from the part list at save time, not kept
    // in fields.
    rec.SetBUSUU(BuhinCount());
    rec.SetBULASTNO(LastNoB());
    rec.SetJYUYMD(Jucyu);
    rec.SetSYUTUZUYMD(Syutuzu);
    rec.SetCYAKUYMD(Cyakusyu);
    rec.SetKNOUKIYMD(KakouNouki);
    rec.SetENOUKIYMD(EigyoNouki);
    rec.SetKANRYOYMD(KanryoYmd);
    rec.SetKENSYUYMD(KensyuYmd);
    rec.SetSEIZOKBN(SeizoKbn);
    rec.SetSEIZOKAISUU(SeizoKaisuu);
    rec.SetMEMO00(Memo00);
    rec.SetMEMO01(Memo01);
    rec.SetMEMO02(Memo02);
    rec.SetMEMO03(Memo03);
    rec.SetMEMO04(Memo04);
    rec.SetLONGMEMO00(LongMemo00);
    rec.SetKATABUNRUICD(KatabunruiCD);
    rec.SetJYUKIN(JyuKin);
    rec.SetMKIN(Mkin);
    rec.SetMNO(Mno);
    rec.SetBIKOU(Bikou);
    rec.SetIMAGENO(ImageNo);
    rec.SetOPTIONFILE1(OptionFile1);
    rec.SetOPTIONFILE2(OptionFile2);
    rec.SetOPTIONFILE3(OptionFile3);
    rec.SetUSERNO1(UserNo1);
    rec.SetUSERNO2(UserNo2);
    rec.SetUSERNO3(UserNo3);
    rec.SetUSERNO4(UserNo4);
    rec.SetUSERNO5(UserNo5);
    rec.SetUSERNO6(UserNo6);
    rec.SetUSERCO1(UserCo1);
    rec.SetUSERCO2(UserCo2);
    rec.SetUSERCO3(UserCo3);
    rec.SetUSERCO4(UserCo4);
    rec.SetUSERCO5(UserCo5);
    rec.SetUSERCO6(UserCo6);
    rec.SetMEMO(Memo);
    rec.SetSURYO(SuuRyo);
    rec.SetNYURYOKUKBN1(Nyuryokukbn1);
    rec.SetNYURYOKUKBN2(Nyuryokukbn2);
    rec.SetNYURYOKUKBN3(Nyuryokukbn3);
    rec.SetBUSIZE(BuSize);
    rec.SetZUBAN(Zuban);
    rec.SetKANSETUKBN(CyokuKanKbn);
    rec.SetEIGYOTANTOCD(gloOrvelLib_FormatTantoCD(EIGYOTANTOCD));
    rec.SetSEKKEITANTOCD(gloOrvelLib_FormatTantoCD(SEKKEITANTOCD));
    rec.SetSEIZOTANTOCD(gloOrvelLib_FormatTantoCD(SEIZOTANTOCD));
    rec.SetKOUTEIINPYMD(KOUTEIINPYMD);
    rec.SetSPAREFLG(SPAREFLG);
    rec.SetOYASEIZONO(OYASEIZONO);
    rec.SetOYAFLG(OYAFLG());
    rec.SetKYUSYUTSUKBN(KYUSYUTSUKBN);
    rec.SetKISYUCD(KISYUCD);
    rec.SetSEIHINCD(SEIHINCD);
    rec.SetKOTEIPCD(KOTEIPCD);
    // The candidate sequence number is sent only while candidate data exists and its KaijyoFlg is
    // off; in every other case 0 is sent.
    rec.SetGKSEQNO(GaicyuKouhoData && !GaicyuKouhoData->KaijyoFlg ? GaicyuKouhoData->GKSEQNO() : 0);
    rec.SetBUMONCD(BumonCD());
    rec.SetCOEF(Coef);
    plat::Json result = rec.ToJson(true);
    // Copied only after the JSON is built, so SVKOUTEIINPYMD holds the input date that was
    // actually sent.
    SVKOUTEIINPYMD = KOUTEIINPYMD;
    return result;
}

// Fills the four option-row columns; unlike the header writer it changes no state, so it is const.
plat::Json TKeikaku::SeizoOptToJson(const QString& ASeizoNo) const
{
    TRttiSEIZOOPT rec;
    rec.SetCOLOR(SeizoColor);
    rec.SetSEIZONO(ASeizoNo);
    rec.SetKANRYOFLG(KanryoFlg);
    rec.SetKEIZANH(KeizanH);
    return rec.ToJson(true);
}
