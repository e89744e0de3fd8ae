// A new production order from a read one (TKeikaku::NewSeizo): the whole
// order renumbered under the new number, or another plan's parts appended as
// new parts. The only request of its own is the release of the old order's
// edit lock; the number issuer and the defect queries are the others.

#include "plan/editing/keikaku_new_seizo.h"

#include <QHash>

#include <cmath>
#include <vector>

#include "common/gaicyu_kouho.h"
#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "plan/clipboard/koutei_clip_rows.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/module/lqp_switches.h"
#include "plan/module/query_close_guard.h"
#include "platform/clock.h"
#include "platform/float_format.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

namespace {

thread_local TKeptResourceCodes GKept;

// The defect count of the actual results, part or step; the literals are
// sent as they stand.
const QString kFuryoSql = QStringLiteral(
    "SELECT COUNT(*) CNT                           ,SUM(DECODE(FURYOCD, NULL, 0, 1)) FURYOCNT FROM JISEKIDATA     "
    "                        WHERE SEIZONO = :SEIZONO                      AND BUNO    = :BUNO                       ");
const QString kFuryoKouteiSql = QStringLiteral("  AND KOTEINO = :KOTEINO ");

// A count column of the answer: NULL (a sum over no row) is 0, anything that
// is no whole number raises.
qint64 CountField(THVQuery& Q, const QString& Name)
{
    const double value = Q.FieldByName(Name)->AsStrictFloat();
    if (!(std::abs(value) < 9.0e15) || value != std::trunc(value))
        throw Exception(QStringLiteral("The defect count %1 is no whole number: %2").arg(Name).arg(value));
    return static_cast<qint64>(value);
}

bool IsAllFuryo(const QString& SeizoNo, int BuNo, const int* KoteiNo)
{
    if (!HelvinDM)
        throw Exception(QStringLiteral("The central data module does not exist."));
    THVQuery& q = *HelvinDM->qCheck();
    q.Close();
    q.SQL().SetLines({KoteiNo ? kFuryoSql + kFuryoKouteiSql : kFuryoSql});
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SeizoNo);
    q.ParamByName(QStringLiteral("BUNO"))->SetAsInteger(BuNo);
    if (KoteiNo)
        q.ParamByName(QStringLiteral("KOTEINO"))->SetAsInteger(*KoteiNo);
    const TQueryCloseGuard closing(q);
    q.Open();
    if (q.Eof())
        return false;
    const qint64 count = CountField(q, QStringLiteral("CNT"));
    return count > 0 && count == CountField(q, QStringLiteral("FURYOCNT"));
}

// The new step and group ids of the copied steps, drawn before anything
// changes: a refused number then leaves the plan as it was. Drawn in the
// order the copy uses them: per step its id, then its group numbers.
struct TNewIds
{
    // Per part, per step.
    std::vector<std::vector<int>> KMSeqNo, GrSeqNo, JunSeqNo;
};

// GRSEQNO through one old-to-new table for the whole call (WholeCallGroups)
// or, like JUNFUDOGRSEQNO always, by runs of equal values within a part: a
// value that differs from the previous step's takes a new number, 0 ends the
// run.
TNewIds DrawNewIds(const std::vector<TBuhin*>& Parts, int BlockSize, bool WholeCallGroups)
{
    TNewIds ids;
    QHash<int, int> groups;
    for (const TBuhin* part : Parts) {
        std::vector<int>& km = ids.KMSeqNo.emplace_back();
        std::vector<int>& gr = ids.GrSeqNo.emplace_back();
        std::vector<int>& jun = ids.JunSeqNo.emplace_back();
        TGroupRunNumbers groupRuns, junfudoRuns;
        for (const auto& k : part->KouteiList) {
            km.push_back(DrawPlanNumber(QStringLiteral("KEIKAKUMST"), BlockSize));
            const int oldGr = k->GRSEQNO;
            if (WholeCallGroups) {
                if (oldGr != 0 && !groups.contains(oldGr))
                    groups.insert(oldGr, DrawPlanNumber(QStringLiteral("GRSEQNO"), 1));
                gr.push_back(oldGr == 0 ? 0 : groups.value(oldGr));
            } else {
                gr.push_back(groupRuns.Next(oldGr));
            }
            jun.push_back(junfudoRuns.Next(k->JUNFUDOGRSEQNO));
        }
    }
    return ids;
}

int StepCount(const std::vector<TBuhin*>& Parts)
{
    int n = 0;
    for (const TBuhin* b : Parts)
        n += b->KouteiCount();
    return n;
}

std::vector<TBuhin*> PartsOf(const TKeikaku& Plan)
{
    std::vector<TBuhin*> parts;
    parts.reserve(Plan.BuhinList.size());
    for (const auto& b : Plan.BuhinList)
        parts.push_back(b.get());
    return parts;
}

// The fixed allocation of a step as it was before the reset.
struct TFixedAllocation
{
    plat::TDateTime KOTEINOUKIYMD = 0, WakuSt = 0, WakuEd = 0;
    int WaritukeKotei = 0;
    plat::TDateTime KeikakuSt = 0, KeikakuMd = 0, KeikakuEd = 0;

    explicit TFixedAllocation(const TKoutei& K)
        : KOTEINOUKIYMD(K.KOTEINOUKIYMD), WakuSt(K.WakuSt), WakuEd(K.WakuEd), WaritukeKotei(K.WaritukeKotei),
          KeikakuSt(K.KeikakuSt), KeikakuMd(K.KeikakuMd), KeikakuEd(K.KeikakuEd)
    {
    }
    void PutBack(TKoutei& K) const
    {
        K.KOTEINOUKIYMD = KOTEINOUKIYMD;
        K.WakuSt = WakuSt;
        K.WakuEd = WakuEd;
        K.WaritukeKotei = WaritukeKotei;
        if (WaritukeKotei == 1) {
            K.JoutaiKubun = 1;
            K.KeikakuSt = KeikakuSt;
            K.KeikakuMd = KeikakuMd;
            K.KeikakuEd = KeikakuEd;
        }
    }
};

// What a new step never takes over: state, actuals, allocation, dates,
// origin and order number.
void ResetStep(TKoutei& K)
{
    K.KJyoutaiKbn = 0;
    K.JoutaiCyakuKbn = 0;
    K.JoutaiKubun = 0;
    K.ReadJoutaiKubun = 0;
    K.JisekiFlg = false;
    K.Schflg = false;
    K.NissuJ = 0;
    K.MissJ = 0;
    K.KeikakuSt = K.KeikakuMd = K.KeikakuEd = 0;
    K.JissekiSt = K.JissekiEd = 0;
    K.KikaiCodeJ.clear();
    K.TantoCodeJ.clear();
    K.SiCodeJ.clear();
    K.KikaiNM_J.clear();
    K.TantoNM_J.clear();
    K.SINM_S_J.clear();
    K.WakuSt = K.WakuEd = 0;
    K.KOTEICYAKUYMD = K.KOTEINOUKIYMD = 0;
    K.Kanryoflg = 0;
    K.MotoSeizoNo.clear();
    K.MotoBNo = K.MotoKNo = 0;
    K.HacyuNo.clear();
    K.HacyuKbn = 0;
    K.SaisouSt = K.SaisouEd = K.SaichiSt = K.SaichiEd = 0;
    K.Data = nullptr;
    K.InitialYMDS = K.InitialYMDE = 0;
    K.KinSum = 0;
    K.MAEGAP = K.ATOGAP = 0;
    K.MAEEND = K.ATOSTART = 0;
}

// Both resource switches off: the step keeps no resource at all.
void ClearResourceCodes(TKoutei& K)
{
    K.SetKikaiFukaGr(QString());
    K.SetKikaiCode(QString());
    K.SetTantoFukaGr(QString());
    K.SetTantoCode(QString());
    K.SetJiguwariGRCD(QString());
    K.SetJiguCD(QString());
    K.SetSiCode(QString());
    K.SetSiWARICD(QString());
}

// Totals, actuals and dates of a part that becomes new; UserCode54 keeps the
// start and due dates in the whole-order copy only.
void ResetPart(TBuhin& B, bool KeepStartAndDue)
{
    const TKoteiClipSwitches& sw = KoteiClipSwitches();
    const bool keepDates = sw.CopyDateFlg || sw.CopyBuhinDateFlg;
    B.KanryoSu = 0;
    B.KousuK = B.DandoriK = B.YuujinK = B.MujinK = 0;
    B.KousuJ = B.DandoriJ = B.YuujinJ = B.MujinJ = B.MissJ = 0;
    B.KousuZ = 0;
    if (!keepDates) {
        B.KeikakuSt = 0;
        B.KeikakuEd = 0;
    }
    B.JissekiSt = B.JissekiEd = 0;
    if (!KeepStartAndDue && !keepDates) {
        B.Cyakusyu = 0;
        B.Nouki = 0;
    }
}

// The site rules on a new part's options, purchase texts and cleared fields.
void ApplyPartSiteRules(TBuhin& B, const TClearFieldSet& ClearFieldSet)
{
    const THVSetUp& setup = HVSetUp();
    if (setup.GetUserCode(11)) {
        B.OPTION1.clear();
        B.OPTION2.clear();
        B.OPTION3.clear();
        B.OPTIONNUM1 = B.OPTIONNUM2 = B.OPTIONNUM3 = 0;
    }
    if (setup.GetUserCode(100)) {
        B.KOUNYUSICD.clear();
        B.KOUNYUHINNM.clear();
        if (B.MAKERCD.isEmpty())
            B.MAKERNM_S.clear();
    }
    if (setup.GetUserCode(14))
        ClearBuhinFields(&B, ClearFieldSet);
}

void ApplyUserCode80(TKoutei& K)
{
    K.OPTIONFLG1 = 0;
    K.opt1.clear();
}

// References to a copied CAM step follow its new id (UserCode78).
void MapCamReferences(const std::vector<TBuhin*>& Parts)
{
    for (TBuhin* b : Parts)
        for (const auto& k : b->KouteiList)
            k->OPTIONNUM1 = Datatype2_KMSeqNoMapGet(static_cast<int>(k->OPTIONNUM1));
}

// Renumbering of a step (the whole-order copy and the parts copy alike).
void Renumber(TKoutei& K, int KoteiNo, int KMSeqNo, int OldKMSeqNo)
{
    K.FKoteiNo = KoteiNo;
    K.FKMSEQNO = KMSeqNo;
    K.FAddFlg = true;
    if (HVSetUp().GetUserCode(78) && K.CAMMAKEFLG)
        Datatype2_KMSeqNoMapAdd(OldKMSeqNo, KMSeqNo);
}

// The planning data of a source step that a copied step takes.
void CopyStepPlanning(const TKoutei& S, TKoutei& T, const TClearFieldSet& ClearFieldSet)
{
    const THVSetUp& setup = HVSetUp();
    T.KouteiName = S.KouteiName;
    T.KouteiRyaku = S.KouteiRyaku;
    T.SetKouteiCode(S.KouteiCode());
    T.SetTANTOGAEKBN(S.TANTOGAEKBN());
    T.SetKikaiFukaGr(S.KikaiFukaGr());
    T.KIKAIFUKANM = S.KIKAIFUKANM;
    T.SetTantoFukaGr(S.TantoFukaGr());
    T.TANTOFuKANM = S.TANTOFuKANM;
    T.SetJiguwariGRCD(S.JiguwariGRCD());
    T.JiguwariGRNM = S.JiguwariGRNM;
    T.SetSiWARICD(S.SiWARICD());
    T.SiWARINM = S.SiWARINM;
    T.KankakuD = S.KankakuD;
    T.KankakuT = S.KankakuT;
    T.SetKikaiCode(S.KikaiCode());
    T.KikaiName = S.KikaiName;
    T.SetTantoCode(S.TantoCode());
    T.TantoName = S.TantoName;
    T.SetSiCode(S.SiCode());
    T.SiName = S.SiName;
    T.SetJiguCD(S.JiguCD());
    T.JiguNm = S.JiguNm;
    T.HacyuSuu = S.HacyuSuu;
    T.HACYUTANI = S.HACYUTANI;
    T.HACYUTANICD = S.HACYUTANICD;
    T.HacyuTanka = S.HacyuTanka;
    T.HacyuKingaku = S.HacyuKingaku;
    T.GaikaTanka = S.GaikaTanka;
    T.GaikaKingaku = S.GaikaKingaku;
    T.OptionFile1 = S.OptionFile1;
    T.OptionFile2 = S.OptionFile2;
    T.OptionFile3 = S.OptionFile3;
    T.OptionFile4 = S.OptionFile4;
    T.RenzokuKakou = S.RenzokuKakou;
    T.Torikbn = S.Torikbn;
    T.Keikbn = S.Keikbn;
    T.TADAISETKBN = S.TADAISETKBN;
    T.TADAIMAX = S.TADAIMAX;
    T.DoujiKbn = S.DoujiKbn;
    T.SETSUU = S.SETSUU;
    T.ATODANDOUITUKBN = S.ATODANDOUITUKBN;
    T.JIOKURISUU = S.JIOKURISUU;
    T.KikaiRes = S.KikaiRes;
    T.TantoRes = S.TantoRes;
    T.jiguRes = S.jiguRes;
    T.Bikou = S.Bikou;
    T.KakouMei = S.KakouMei;
    T.Memo = S.Memo;
    T.Memo2 = S.Memo2;
    T.opt2 = S.opt2;
    T.opt3 = S.opt3;
    T.Groupkbn = S.Groupkbn;
    T.SagyoCode = S.SagyoCode;
    T.SagyoName = S.SagyoName;
    T.SagyoColor = S.SagyoColor;
    T.FuryoCode = S.FuryoCode;
    T.FuryoName = S.FuryoName;
    T.FuryoColor = S.FuryoColor;
    T.DoujiKakou1 = S.DoujiKakou1;
    T.ZUMENKBN = S.ZUMENKBN;
    T.SAVEMAEDANH = S.SAVEMAEDANH;
    T.SAVEYUJINH = S.SAVEYUJINH;
    T.SAVEMUJINH = S.SAVEMUJINH;
    T.SAVEATODANH = S.SAVEATODANH;
    T.ALLOWMAEDANH = S.ALLOWMAEDANH;
    T.ALLOWYUJINH = S.ALLOWYUJINH;
    T.ALLOWMUJINH = S.ALLOWMUJINH;
    T.ALLOWATODANH = S.ALLOWATODANH;
    T.CAMFLG = S.CAMFLG;
    T.INFOFLG = S.INFOFLG;
    T.CAMMAKEFLG = S.CAMMAKEFLG;
    T.CAMLT = S.CAMLT;
    T.DEPLOYBUCD = S.DEPLOYBUCD;
    T.DEPLOYKOTEIPTNCD = S.DEPLOYKOTEIPTNCD;
    T.GAICYUH = S.GAICYUH;
    T.SAVEGAICYUH = S.SAVEGAICYUH;
    T.SetWaritukeKbn(S.WaritukeKbn());
    if (setup.GetUserCode(78))
        T.OPTIONNUM1 = S.OPTIONNUM1;
    else if (setup.GetUserCode(14) && ClearFieldSet.Contains(cleKoOptFile3))
        T.OptionFile3.clear();
    if (setup.GetUserCode(29)) {
        T.GKouteiCode = S.GKouteiCode;
        T.GHimokuCode = S.GHimokuCode;
        T.GKouteiName = S.GKouteiName;
        T.GHimokuName = S.GHimokuName;
        T.YTanka = S.YTanka;
        T.MTanka = S.MTanka;
    }
}

// A supplier with a foreign rate: the copied step's price at today's rate.
void ApplySupplierRate(TKoutei& T)
{
    if (!HVSetUp().Rate_use || !HelvinDM)
        return;
    QString rateCD, rateNM;
    HelvinDM->RateCD_NM_Get(T.SiCode(), rateCD, rateNM);
    if (rateCD.isEmpty())
        return;
    T.RateCD = rateCD;
    HelvinDM->RateCalcKbn_Get(T.SiCode(), T.RateCalcKbn1, T.RateCalcKbn2, T.RateCalcKbn3);
    T.ConvRate = HelvinDM->ConvRate_Get(T.SiCode(), plat::Date());
    T.HacyuTanka = HelvinDM->OrvelTankaCheck(
        HelvinDM->RateCalc(T.ConvRate, T.RateCalcKbn1, T.RateCalcKbn2, T.RateCalcKbn3, T.GaikaTanka));
    T.HacyuKingaku = HelvinDM->OrvelKingakuCheck(
        HelvinDM->RateCalc(T.ConvRate, T.RateCalcKbn1, T.RateCalcKbn2, T.RateCalcKbn3, T.GaikaKingaku), true, true);
}

void CopySubOperations(const TKoutei& S, TKoutei& T)
{
    if (!damLQPDM->UseSagyoKotei() || !S.SaGyoKList)
        return;
    int position = 0;
    for (const auto& s : *S.SaGyoKList) {
        TSagyoKotei* t = T.SagyoKAdd();
        if (!t)
            return;
        t->CopyPlannedFields(*s);
        t->SNo = ++position;
    }
}

// The jig sub-record: jigs and stations always, the planned minutes only
// when the man-hours are carried over as planned (KosuHenkan 1 or 3).
void CopyJigSubRecord(const TKoutei& S, TKoutei& T, int KosuHenkan)
{
    if (!S.KeikakuSub)
        return;
    T.KeikakuSub = std::make_unique<TKeikakuSub>(&T, &damLQPDM->queJiguUpdate, dsNew);
    T.KeikakuSub->SetKOROGASISUU(S.KeikakuSub->KOROGASISUU());
    const bool planned = KosuHenkan == 1 || KosuHenkan == 3;
    for (size_t i = 0; i < S.KeikakuSub->JiguList.size(); ++i) {
        const TJiguParam& from = S.KeikakuSub->JiguList[i];
        TJiguParam& to = T.KeikakuSub->JiguList[i];
        to.JiguCD = from.JiguCD;
        to.JiguwariGRCD = from.JiguwariGRCD;
        to.JiguNM = from.JiguNM;
        to.MaedanH = planned ? from.MaedanH : 0;
        to.YujinH = planned ? from.YujinH : 0;
        to.MujinH = planned ? from.MujinH : 0;
        to.AtodanH = planned ? from.AtodanH : 0;
    }
}

// The part fields a part copied from another plan takes.
void CopyPartFields(const TBuhin& S, TBuhin& T)
{
    T.CopyItemFields(S);
    T.Yuusendo = KoteiClipSwitches().CopyYuusendoFlg ? S.Yuusendo.Str() : HVSetUp().Yuusen;
    T.SetSagyoName(S.SagyoName());
    T.SetSagyoColor(S.SagyoColor());
}

} // namespace

// ---- The routines ------------------------------------------------------------------------

const TKeptResourceCodes& KeptResourceCodes()
{
    return GKept;
}

void SaveResourceCodes(bool Keep, bool WithPlanned, const TKoutei* Koutei)
{
    GKept = TKeptResourceCodes();
    if (!Keep || !Koutei)
        return;
    const TKoutei& K = *Koutei;
    // Machine, person, supplier and jig with their names, then the planned
    // load groups, which an allocation keeps too.
    auto keep = [&K](const QString& Kikai, const QString& KikaiNm, const QString& Tanto, const QString& TantoNm,
                     const QString& Si, const QString& SiNm, const QString& Jigu, const QString& JiguNm) {
        GKept = {Kikai, KikaiNm, Tanto, TantoNm, Si, SiNm, Jigu, JiguNm,
                 K.KikaiFukaGr(), K.KIKAIFUKANM, K.TantoFukaGr(), K.TANTOFuKANM,
                 K.JiguwariGRCD(), K.JiguwariGRNM, K.SiWARICD(), K.SiWARINM};
    };
    if (WithPlanned)
        keep(K.KikaiCode(), K.KikaiName, K.TantoCode(), K.TantoName, K.SiCode(), K.SiName, K.JiguCD(), K.JiguNm);
    if (K.JoutaiKubun == 1)
        keep(K.KikaiCodeJ, K.KikaiNM_J, K.TantoCodeJ, K.TantoNM_J, K.SiCodeJ, K.SINM_S_J, K.JJIGUCD, K.JJiguNM());
}

void RestoreResourceCodes(bool Keep, TKoutei* Koutei)
{
    if (!Keep || !Koutei)
        return;
    TKoutei& K = *Koutei;
    K.SetKikaiCode(GKept.KikaiCode);
    K.KikaiName = GKept.KikaiName;
    K.SetTantoCode(GKept.TantoCode);
    K.TantoName = GKept.TantoName;
    K.SetSiCode(GKept.SiCode);
    K.SiName = GKept.SiName;
    K.SetJiguCD(GKept.JiguCD);
    K.JiguNm = GKept.JiguNm;
    K.SetKikaiFukaGr(GKept.KikaiFukaGr);
    K.KIKAIFUKANM = GKept.KikaiFukaNm;
    K.SetTantoFukaGr(GKept.TantoFukaGr);
    K.TANTOFuKANM = GKept.TantoFukaNm;
    K.SetJiguwariGRCD(GKept.JiguwariGRCD);
    K.JiguwariGRNM = GKept.JiguwariGRNM;
    K.SetSiWARICD(GKept.SiWARICD);
    K.SiWARINM = GKept.SiWARINM;
}

void ClearBuhinFields(TBuhin* Buhin, const TClearFieldSet& ClearFieldSet)
{
    if (!Buhin)
        return;
    TBuhin& B = *Buhin;
    if (ClearFieldSet.Contains(cleBuban))
        B.Bangou.clear();
    if (ClearFieldSet.Contains(cleBuNM))
        B.BuhinName.clear();
    if (ClearFieldSet.Contains(cleZaisitu))
        B.Zaisitu.clear();
    if (ClearFieldSet.Contains(cleBuSuryo))
        B.Suryo = 0;
    if (ClearFieldSet.Contains(cleBuZuban))
        B.Zuban1.clear();
    if (ClearFieldSet.Contains(cleBuSize)) {
        B.KSizeW = B.KSizeD = B.KSizeH = 0;
        B.MSizeP = B.MSizeL = 0;
        B.Sizebikou.clear();
    }
    if (ClearFieldSet.Contains(cleBuImage))
        B.Image.clear();
    if (ClearFieldSet.Contains(cleBuOptFile3))
        B.OPTIONFILE3.clear();
}

bool IsAllFuryoBuhin(const QString& SeizoNo, const TBuhin* Buhin)
{
    return Buhin && IsAllFuryo(SeizoNo, Buhin->FBuNo, nullptr);
}

bool IsAllFuryoKoutei(const QString& SeizoNo, const TBuhin* Buhin, const TKoutei* Koutei)
{
    if (!Buhin || !Koutei)
        return false;
    const int koteiNo = Koutei->FKoteiNo;
    return IsAllFuryo(SeizoNo, Buhin->FBuNo, &koteiNo);
}

void DeleteFuryoBuhinKoutei(TKeikaku* Plan, const QString& SeizoNo, const TClearFieldSet& ClearFieldSet)
{
    if (!Plan || !LqpLoginUserCode(14) || !ClearFieldSet.Contains(cleFuryoKotei))
        return;
    // The parts and steps deleted here are no deletions of the read copy.
    for (const auto& b : Plan->BuhinList) {
        b->Data = nullptr;
        for (const auto& k : b->KouteiList)
            k->Data = nullptr;
    }
    for (int i = Plan->BuhinCount(); i >= 1; --i) {
        TBuhin* part = Plan->GetBuhin(i);
        if (IsAllFuryoBuhin(SeizoNo, part)) {
            Plan->BuhinDel(i);
            continue;
        }
        for (int k = part->KouteiCount(); k >= 1; --k)
            if (IsAllFuryoKoutei(SeizoNo, part, part->GetKoutei(k)))
                part->KouteiDel(k);
    }
}

void NewSeizoKosuHenkan(const TKoutei& Source, TKoutei& Target, int KosuHenkan)
{
    if (KosuHenkan < 0 || KosuHenkan > 3)
        return;
    // Everything is read before Target changes: Source may be Target.
    const TKoutei& S = Source;
    const int maedanJ = S.MaedanJ, yuujinJ = S.YuujinJ, mujinJ = S.MujinJ, atodanJ = S.AtodanJ;
    const int nissuJ = S.NissuJ, nissuK = S.NissuK;
    const bool hasActual = S.KousuJ() != 0;
    const bool fixedFields = S.TADAISETKBN == 0 && S.WaritukeKbn() != wkTadai;
    const int planned[10] = {S.KEIMAEDANH,   S.KEIYUJINH,   S.KEIMUJINH,   S.KEIATODANH,   S.KEINAKADANH,
                             S.KEIKOMAEDANH, S.KEIKOYUJINH, S.KEIKOMUJINH, S.KEIKOATODANH, S.KEIKONAKADANH};
    TKoutei& T = Target;
    auto setPlanned = [&T](const int (&V)[10]) {
        T.KEIMAEDANH = V[0];
        T.KEIYUJINH = V[1];
        T.KEIMUJINH = V[2];
        T.KEIATODANH = V[3];
        T.KEINAKADANH = V[4];
        T.KEIKOMAEDANH = V[5];
        T.KEIKOYUJINH = V[6];
        T.KEIKOMUJINH = V[7];
        T.KEIKOATODANH = V[8];
        T.KEIKONAKADANH = V[9];
    };
    auto fromActuals = [&] {
        if (fixedFields)
            setPlanned({0, 0, 0, 0, 0, maedanJ, yuujinJ, mujinJ, atodanJ, 0});
        else
            setPlanned({maedanJ, yuujinJ, mujinJ, atodanJ, 0, 0, 0, 0, 0, 0});
    };
    switch (KosuHenkan) {
    case 0:
        setPlanned({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        T.NissuK = 0;
        break;
    case 1:
        setPlanned(planned);
        T.NissuK = nissuK;
        break;
    case 2:
        fromActuals();
        T.NissuK = nissuJ;
        break;
    default:
        if (hasActual)
            fromActuals();
        else
            setPlanned(planned);
        T.NissuK = nissuJ;
        break;
    }
    T.MaedanJ = T.YuujinJ = T.MujinJ = T.AtodanJ = 0;
    T.MissJ = 0;
    T.NissuJ = 0;
    T.KOTEINOUKIYMD = 0;
    T.WaritukeKotei = 0;
    T.JCYOUKAMAEDANH = T.JCYOUKAYUJINH = T.JCYOUKAMUJINH = T.JCYOUKAATODANH = 0;
    T.Hacyu.Reset();
    if (KosuHenkan != 1)
        T.GAICYUH = 0;
}

void ResetGaicyuKouhoForNewSeizo(THVGaicyuKouhoData* Data)
{
    if (!Data)
        return;
    Data->SetGKSEQNO(0);
    Data->NewFlg = true;
    Data->SetGTEHAIKBN(0);
    Data->SetJSICD(QString());
    Data->SetHACYUYMD(0);
    Data->SetNOUKIYMD(0);
    Data->SetNYUKAYMD(0);
    Data->SetMIRAIKBN(0);
    Data->SetJKINGAKU(0);
}

// ---- TKeikaku::NewSeizo ------------------------------------------------------------------

namespace {

// The plan itself becomes the new order.
void NewSeizoWhole(TKeikaku& P, const QString& SrcSeizoNo, const QString& NewSeizoNo, int KosuHenkan,
                   const TClearFieldSet& ClearFieldSet)
{
    const THVSetUp& setup = HVSetUp();
    const TKoteiClipSwitches& sw = KoteiClipSwitches();
    const bool userCode14 = setup.GetUserCode(14);
    const bool subOperations = damLQPDM->UseSagyoKotei();

    // 1-2. A fresh id map; the old order's lock goes (its answer does not
    // matter: the server drops the session's locks with the session anyway).
    Datatype2_KMSeqNoMapClear();
    P.FSaveTagID = 0;
    if (!P.DontCareLockInNewSeizoFlg)
        P.UnlockData();

    // 3. The header.
    if (!sw.CopyDateFlg && !sw.CopySeizoDateFlg) {
        P.Jucyu = P.Syutuzu = P.KOUTEIINPYMD = P.Cyakusyu = P.KakouNouki = P.EigyoNouki = 0;
        P.KeikakuSt = P.KeikakuEd = 0;
    }
    P.KanryoYmd = P.KensyuYmd = P.SVKOUTEIINPYMD = 0;
    P.JYHSEQNO = 0;
    P.JissekiSt = P.JissekiEd = 0;
    P.JH = P.MaedanJ = P.YujinJ = P.MujinJ = P.AtodanJ = P.MissJ = 0;
    P.KATA_USERCD5.clear();
    P.KATA_USERCD6.clear();
    P.KATA_USERCD7.clear();
    ResetGaicyuKouhoForNewSeizo(P.GaicyuKouhoData);
    if (subOperations || setup.GetUserCode(20)) {
        P.KISYUCD.clear();
        P.SEIHINCD.clear();
        P.KOTEIPCD.clear();
    }

    // 4. Parts and steps whose results were all defective.
    DeleteFuryoBuhinKoutei(&P, SrcSeizoNo, ClearFieldSet);

    // 5. Every id before the first renumbering.
    const std::vector<TBuhin*> parts = PartsOf(P);
    const TNewIds ids = DrawNewIds(parts, StepCount(parts), true);

    // 6-7. Parts and their steps.
    P.FLastNoB = 0;
    for (size_t j = 0; j < parts.size(); ++j) {
        TBuhin& b = *parts[j];
        b.FBuNo = static_cast<int>(j) + 1;
        P.FLastNoB = b.FBuNo;
        b.FUpdSeqKey = b.FOptSeqKey = 0;
        ResetPart(b, setup.GetUserCode(54));
        if (!sw.CopyYuusendoFlg)
            b.Yuusendo = setup.Yuusen;
        b.PRINTOUTFLG = b.KANRYOFLG = b.OPTIONFLG1 = 0;
        b.Data = nullptr;
        ResetGaicyuKouhoForNewSeizo(b.GaicyuKouhoData);
        ApplyPartSiteRules(b, ClearFieldSet);

        for (size_t k = 0; k < b.KouteiList.size(); ++k) {
            TKoutei& s = *b.KouteiList[k];
            // 7.1-7.3. The dictionary follows the step to its new id.
            const bool listed = s.FKMSEQNO != 0 && P.ProcessDictionaryFind(s.FKMSEQNO) == &s;
            if (listed)
                P.ProcessDictionaryForget(&s);
            Renumber(s, static_cast<int>(k) + 1, ids.KMSeqNo[j][k], s.FKMSEQNO);
            if (listed && !P.ProcessDictionaryFind(s.FKMSEQNO))
                P.ProcessDictionaryAdd(&s);
            s.GRSEQNO = ids.GrSeqNo[j][k];
            s.JUNFUDOGRSEQNO = ids.JunSeqNo[j][k];
            // 7.4-7.6. The conversion reads the actuals before the reset.
            const TFixedAllocation fixed(s);
            SaveResourceCodes(sw.CopyResourceFlg, sw.CopyPlanResourceFlg, &s);
            if (subOperations && s.SaGyoKList)
                for (const auto& sub : *s.SaGyoKList)
                    sub->JKbn = 0;
            NewSeizoKosuHenkan(s, s, KosuHenkan);
            // 7.7-7.9.
            ResetStep(s);
            if (setup.GetUserCode(54) || sw.CopyDateFlg)
                fixed.PutBack(s);
            RestoreResourceCodes(sw.CopyResourceFlg, &s);
            // 7.10-7.12.
            ResetGaicyuKouhoForNewSeizo(s.GaicyuKouhoData);
            ResetGaicyuKouhoForNewSeizo(s.GaicyuKouhoDataGR);
            s.GaicyuKouhoData_J = nullptr;
            if (subOperations && s.SaGyoKList)
                for (const auto& sub : *s.SaGyoKList) {
                    sub->Data = nullptr;
                    sub->JMaedanh = sub->JYujinh = sub->JMujinh = sub->JAtodanh = 0;
                    sub->JYmds = sub->JYmde = 0;
                }
            if (KosuHenkan == 0 && s.KeikakuSub)
                s.KeikakuSub->JiguListKousuClear();
            // 7.13-7.14.
            if (setup.GetUserCode(80))
                ApplyUserCode80(s);
            else if (setup.GetUserCode(3))
                s.OptionFile3.clear();
            else if (userCode14 && ClearFieldSet.Contains(cleKoOptFile3))
                s.OptionFile3.clear();
            if (!sw.CopyPlanResourceFlg && !sw.CopyResourceFlg)
                ClearResourceCodes(s);
        }
        b.FLastNoK = b.KouteiCount();
    }

    // 8-10. The new number, the roll-up and the CAM references.
    P.ReadSeizoNo = NewSeizoNo;
    P.SeizoNo = NewSeizoNo;
    P.ZangyoLevel = 0;
    P.KYUSYUTSUKBN = 0;
    if (!sw.CopyYuusendoFlg)
        P.Yuusendo = setup.Yuusen;
    P.KeikakuJWCalc();
    if (setup.GetUserCode(78))
        MapCamReferences(parts);
    else if (userCode14 && ClearFieldSet.Contains(cleSzOptFile3))
        P.OptionFile3.clear();
}

// The parts (cmBuhin) or parts with steps and links (cmKotei) of another plan
// are appended as new parts.
void NewSeizoParts(TKeikaku& P, const QString& SrcSeizoNo, int KosuHenkan, TCopyStyle CopyStyle,
                   const TClearFieldSet& ClearFieldSet, TKeikaku* SrcBuhinKeikaku)
{
    if (!SrcBuhinKeikaku)
        throw Exception(QStringLiteral("No plan to copy the parts from."));
    TKeikaku& src = *SrcBuhinKeikaku;
    const THVSetUp& setup = HVSetUp();
    const TKoteiClipSwitches& sw = KoteiClipSwitches();
    const bool withSteps = CopyStyle != cmBuhin;

    // 1. The source loses its all-defective parts and steps; then every id
    // is drawn before this plan changes.
    DeleteFuryoBuhinKoutei(&src, SrcSeizoNo, ClearFieldSet);
    const std::vector<TBuhin*> srcParts = PartsOf(src);
    const int P0 = P.BuhinCount();
    const TNewIds ids = withSteps ? DrawNewIds(srcParts, StepCount(srcParts), false) : TNewIds();
    Datatype2_KMSeqNoMapClear();
    P.BuseqTypeSet = src.BuseqTypeSet;

    // 2-3. The parts, then their steps.
    std::vector<TBuhin*> newParts;
    newParts.reserve(srcParts.size());
    for (size_t i = 0; i < srcParts.size(); ++i) {
        const TBuhin& sp = *srcParts[i];
        TBuhin* np = P.BuhinAdd();
        newParts.push_back(np);
        np->NewNo();
        np->AddFlg = true;
        CopyPartFields(sp, *np);
        ResetPart(*np, false);
        ApplyPartSiteRules(*np, ClearFieldSet);
        if (setup.GetUserCode(78))
            np->OPTIONNUM1 = 0;
        if (setup.GetUserCode(37))
            for (int t = bst1st; t <= bst5th; ++t)
                if (src.BuseqTypeSet.Contains(static_cast<TBuseqType>(t)))
                    np->SetBuSeqNos(static_cast<TBuseqType>(t), sp.GetBuSeqNos(static_cast<TBuseqType>(t)));
        // The parent is the copy of the source's parent when that copy is
        // already there, else the root.
        if (setup.BuhinLevelKanri) {
            const TBuhin* sourceParent = sp.ParentBuhin();
            if (sourceParent && sourceParent != src.Lv0Buhin()) {
                const int at = P0 + src.IndexOfBuhin(sourceParent);
                TBuhin* parent = at > P0 && at < P.BuhinCount() ? P.GetBuhin(at) : P.Lv0Buhin();
                np->SetParentBuhin(parent);
            }
        }
        if (!withSteps)
            continue;
        for (size_t k = 0; k < sp.KouteiList.size(); ++k) {
            const TKoutei& sk = *sp.KouteiList[k];
            TKoutei& nk = *np->KouteiAdd();
            CopyStepPlanning(sk, nk, ClearFieldSet);
            Renumber(nk, static_cast<int>(k) + 1, ids.KMSeqNo[i][k], sk.FKMSEQNO);
            nk.GRSEQNO = ids.GrSeqNo[i][k];
            nk.JUNFUDOGRSEQNO = ids.JunSeqNo[i][k];
            SaveResourceCodes(sw.CopyResourceFlg, sw.CopyPlanResourceFlg, &sk);
            RestoreResourceCodes(sw.CopyResourceFlg, &nk);
            NewSeizoKosuHenkan(sk, nk, KosuHenkan);
            ResetStep(nk);
            if (sw.CopyDateFlg)
                TFixedAllocation(sk).PutBack(nk);
            if (setup.GetUserCode(80))
                ApplyUserCode80(nk);
            if (!sw.CopyPlanResourceFlg && !sw.CopyResourceFlg)
                ClearResourceCodes(nk);
            ApplySupplierRate(nk);
            CopySubOperations(sk, nk);
            CopyJigSubRecord(sk, nk, KosuHenkan);
        }
        np->FLastNoK = np->KouteiCount();
    }

    // 4-5. CAM references and the links between the copies.
    if (setup.GetUserCode(78))
        MapCamReferences(newParts);
    if (CopyStyle == cmKotei)
        for (size_t i = 0; i < srcParts.size(); ++i)
            for (size_t k = 0; k < srcParts[i]->KouteiList.size(); ++k)
                for (const TKoutei* next : srcParts[i]->KouteiList[k]->KetugouAList)
                    if (const int to = src.IndexOfBuhin(next->Parent); to > 0)
                        P.OnReadKetugouAdd(P0 + static_cast<int>(i) + 1, static_cast<int>(k) + 1, P0 + to,
                                           next->SeqNo);

    // 6. Columns and the roll-up. The roll-up adds to the part totals, so the
    // parts that were there start from zero too and come out as before.
    P.KouteiColCalc2();
    for (int i = 1; i <= P0; ++i) {
        TBuhin* b = P.GetBuhin(i);
        b->KousuJ = b->MujinJ = b->YuujinJ = b->MissJ = 0;
    }
    P.KeikakuJWCalc();
}

} // namespace

bool TKeikaku::NewSeizo(const QString& SrcSeizoNo, const QString& NewSeizoNo, int KosuHenkan, TCopyStyle CopyStyle,
                        const TClearFieldSet& ClearFieldSet, TKeikaku* SrcBuhinKeikaku)
{
    Datatype2_RequirePlanDataModule();
    if (CopyStyle == cmSeizo)
        NewSeizoWhole(*this, SrcSeizoNo, NewSeizoNo, KosuHenkan, ClearFieldSet);
    else
        NewSeizoParts(*this, SrcSeizoNo, KosuHenkan, CopyStyle, ClearFieldSet, SrcBuhinKeikaku);
    return true;
}
