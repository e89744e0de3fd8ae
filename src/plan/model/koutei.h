#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/gaicyu_kouho.h"
#include "common/kotei_lib.h"
#include "plan/model/datatype2.h"
#include "plan/model/koutei_group.h"
#include "plan/model/link_list.h"
#include "plan/model/side_record.h"
#include "plan/model/slim_text.h"
#include "plan/model/twin_ptr.h"
#include "platform/datetime.h"
#include "platform/json.h"

class TBuhin;
class TKeikaku;
class TKoutei;
class THVDataSet;

// Colours are the runtime's colour values (blue-green-red).
using TPlanColor = std::int32_t;
inline constexpr TPlanColor clPlanWhite = 0xFFFFFF;
inline constexpr TPlanColor clPlanBlack = 0x000000;

// A work sub-operation of a step. Exists only while the plan data module
// reports sub-operations in use; owned by its step's SaGyoKList.
class TSagyoKotei
{
public:
    explicit TSagyoKotei(TKoutei* AParent) : Parent(AParent) {}
    // Removes itself from its step's list.
    ~TSagyoKotei();
    TSagyoKotei(const TSagyoKotei&) = delete;
    TSagyoKotei& operator=(const TSagyoKotei&) = delete;

    TKoutei* Parent;
    int SeqNo = 0;
    TSlimText SagyoCd, SagyoNm;
    int Maedanh = 0, Yujinh = 0, Mujinh = 0, Atodanh = 0;
    TSlimText Ncdata, NcPath, Bikou1, Bikou2;
    plat::TDateTime JYmds = 0, JYmde = 0;
    int JMaedanh = 0, JYujinh = 0, JMujinh = 0, JAtodanh = 0;
    int SNo = 0, JKbn = 0;
    // The twin in the other copy of the plan; not owned.
    TTwinPtr<TSagyoKotei> Data = nullptr;
    bool Deleteflg = false;
    double OptNum1 = 0, OptNum2 = 0;
    int OptFlg1 = 0, OptFlg2 = 0;

    // ---- Twins (the copy and the history)
    // The twin pointers naming this sub-operation; cleared when it is freed.
    TTwinReferrers FTwinReferrers;

    // The planned data another sub-operation takes in a copy (keikaku_copy.cpp):
    // order, work, minutes, NC data and remarks; no number, actuals or twin.
    void CopyPlannedFields(const TSagyoKotei& Source);

    // The owning step's SeqNo.
    int KNo() const;
    // SeizoNo of the plan that owns the step; of the plan of the twin's step.
    QString SeizoNO() const;
    QString OldSeizoNO() const;
};

// The purchase order placed for a step, as the order read and the results
// give it.
struct TKouteiHacyu
{
    TSlimText HHACYUNO;
    int HNYUKAKBN = 0, HKENSYUKBN = 0;
    plat::TDateTime HHACYUYMD = 0, HKNOUKIYMD = 0;
    TSlimText HSICD, HSINM_S;
    double HHACYUSURYO = 0, HHACYUTANKA = 0, HHACYUKIN = 0;
    TSlimText HMAKERCD, HMAKERNM_S;
    TSlimText HBUZAINM1, HBUZAINM2, HZUBAN, HZUBAN2;
};

// The supply terms of a bought-in step.
struct TKouteiSupply
{
    int TS_SIKYUKBN = 0, TS_TENPUKBN = 0;
    plat::TDateTime TS_KIBOUNOUKI = 0;
    TSlimText TS_BAYAR, TS_NOUNYUSAKI, TS_SIZAIBUNRUI, TS_SEIKYUTANTO;
};

// The group-level successors and predecessors of a step, with sets of them
// for the membership tests.
struct TKouteiGroupLinks
{
    QList<TKoutei*> A, B;
    QSet<const TKoutei*> ASet, BSet;
};

// Applies a caller's pending changes to a step (the group check's clone).
using TObjProc_Datatype2_Check_Group_GetDispData = std::function<void(TKoutei* AKoutei)>;

// One process step of a part. Created only by its part (TBuhin::KouteiAdd
// and the insertions), which owns it.
//
// Links: B is in A's KetugouAList exactly when A is in B's KetugouBList
// (A precedes B), also across parts. The destructor removes the step from
// every neighbour's list, every occurrence, and from its part's list, and
// detaches it from the outsourcing candidates it refers to.
//
// The writers carry the data rules: codes are cut to their column length
// (never splitting a surrogate pair) and clear their name when emptied;
// KousuK and KousuJ are sums that writing only clears.
class TKoutei : public IGaicyuKouhoTarget
{
public:
    // Raises when the plan data module does not exist.
    TKoutei();
    virtual ~TKoutei();
    TKoutei(const TKoutei&) = delete;
    TKoutei& operator=(const TKoutei&) = delete;

    // ---- Properties with writers -------------------------------------------------------
    QString KikaiFukaGr() const { return FKikaiFukaGr; }
    void SetKikaiFukaGr(const QString& Value);
    QString TantoFukaGr() const { return FTantoFukaGr; }
    void SetTantoFukaGr(const QString& Value);
    QString KikaiCode() const { return FKikaiCode; }
    void SetKikaiCode(const QString& Value);
    QString TantoCode() const { return FTantoCode; }
    void SetTantoCode(const QString& Value);
    QString JiguwariGRCD() const { return FJiguwariGRCD; }
    void SetJiguwariGRCD(const QString& Value);
    QString JiguCD() const { return FJiguCD; }
    void SetJiguCD(const QString& Value);
    QString SiCode() const { return FSiCode; }
    void SetSiCode(const QString& Value);
    QString SiWARICD() const { return FSiWariCD; }
    void SetSiWARICD(const QString& Value);
    // Writing a different code marks the code changed (and drops an
    // allocation unless UserCode13); in department mode it looks the
    // department up in the process master first. A failed lookup raises and
    // leaves the code as it was.
    QString KouteiCode() const { return FKouteiCode; }
    void SetKouteiCode(const QString& Value);
    // Any kind but wkTujyo also clears TANTOGAEKBN.
    TWaritukeKbn WaritukeKbn() const { return FWaritukeKbn; }
    void SetWaritukeKbn(TWaritukeKbn Value);
    // Stored only while WaritukeKbn is wkTujyo; 0 otherwise.
    int TANTOGAEKBN() const { return FTANTOGAEKBN; }
    void SetTANTOGAEKBN(int Value);

    // The sum of the ten planned man-hour fields, in 64 bits. Writing 0
    // clears them; any other value is ignored.
    qint64 KousuK() const;
    void SetKousuK(qint64 Value);
    qint64 KEIH() const { return KousuK(); }
    // MaedanJ + YuujinJ + MujinJ + AtodanJ; writing 0 clears them.
    qint64 KousuJ() const;
    void SetKousuJ(qint64 Value);
    qint64 JCYOUKAH() const;

    // ---- Read-only properties ---------------------------------------------------------
    int HState() const;
    bool IsAfterHacyuIraiKB() const { return KB_TehaijyoutaiKbn > 6; }
    bool IsAfterHacyuZumiKB() const { return KB_TehaijyoutaiKbn > 9; }
    int BUSEQNO() const;
    int No() const { return FKoteiNo; }
    int KMSeqNo() const { return FKMSEQNO; }
    int KoteiseqNo() const { return SeqNo; }
    bool AddFlg() const { return FAddFlg; }
    bool ApprovFlg() const { return FApprovFlg; }
    QString BumonCD() const { return FBumonCD; }
    QString JMaeTantoCD() const { return FJMaeTantoCD; }
    QString JMaeTantoNM() const { return FJMaeTantoNM; }
    QString JJiguNM() const { return FJJiguNM; }
    bool KoteiCDChanged() const { return FKoteiCDChanged; }
    int KetugouACount() const { return static_cast<int>(KetugouAList.size()); }
    int KetugouBCount() const { return static_cast<int>(KetugouBList.size()); }
    TBuhin* ParentBuhin() const { return Parent; }
    TKeikaku* ParentKeikaku() const;
    int CalcSetSuu() const;
    int CalcTadaiMax() const;

    // ---- Operations -----------------------------------------------------------------------
    // Gives the step the part's next step number and the plan-wide id Value.
    void NewKMSEQNO(int Value);
    // 1-based; an index outside the list raises.
    TKoutei* GetKetugouA(int Index) const;
    TKoutei* GetKetugouB(int Index) const;
    // Appends a new sub-operation; nullptr when sub-operations are not in use.
    TSagyoKotei* SagyoKAdd();
    TSagyoKotei* GetSKoutei(int Index) const;
    void SKoteiDel(int Index);
    int SagyoKCount() const { return SaGyoKList ? static_cast<int>(SaGyoKList->size()) : 0; }
    // True while KousuK is below 100,000,000 (8 digits).
    bool KousuCheck() const;
    bool IsOutSourcing() const;
    bool CanDeploy() const;
    bool ExdMaeKoteiCopyFlg() const;
    void Import(THVDataSet* ADataSet);
    // The earliest dates of the second calculation mode (dusBrome), from
    // SaisouYmds_ex into SaisouYmds_ex and SaisouYmde_ex (step_placement.cpp).
    void CalcSaisouEx();
    // The step's chart column from the steps before it in its part and its
    // displayed predecessors (keikaku_cols.cpp).
    void KouteiColCalc();

    // Adds the link this -> To in both lists, without any test.
    void LinkTo(TKoutei* To);
    // Removes every occurrence of the link this -> To from both lists.
    void UnlinkFrom(TKoutei* To);
    // True when this step directly precedes To.
    bool Precedes(const TKoutei* To) const;

    // ---- Process groups (koutei_group.cpp) -------------------------------------------
    // kgJunfudo with JUNFUDOGRSEQNO, and RenzokuKakou's kind (at most 7)
    // with GRSEQNO.
    TKouteiGroups Groups() const;
    // The first step of its group: JUNFUDOGRSEQNO's when the argument is 0,
    // else GRSEQNO's; no same-part predecessor carries the same number.
    bool GroupStart(int ARenzokuKakou) const;
    // The mirror over the successors.
    bool GroupEnd(int ARenzokuKakou) const;
    // 1-based; an index outside the list raises EListError.
    TKoutei* GetGroupKetugouA(int Index) const;
    TKoutei* GetGroupKetugouB(int Index) const;
    int GroupKetugouACount() const { return static_cast<int>(FGroupLinks->A.size()); }
    int GroupKetugouBCount() const { return static_cast<int>(FGroupLinks->B.size()); }
    const QList<TKoutei*>& GroupKetugouAList() const { return FGroupLinks->A; }
    const QList<TKoutei*>& GroupKetugouBList() const { return FGroupLinks->B; }
    // Appends Item unless it is this step or listed already.
    void AddGroupKetugouA(TKoutei* Item);
    void AddGroupKetugouB(TKoutei* Item);
    // Empties both group-level lists.
    void ClearGroupKetugou();
    // Removes Item from both group-level lists.
    void ForgetGroupKetugou(const TKoutei* Item);
    // ---- Group check (koutei_check_group.cpp) ------------------------------------------
    // Whether the step's group stays a group the rules allow once
    // AProc_GetDispData has applied the caller's pending changes to a clone
    // of the step. The group's steps are cloned into a scratch plan (no id
    // is drawn, nothing of the real plan changes, the group manager is left
    // empty of it); true when the step has no group or AProc_GetDispData is
    // empty. On false Result_ErrorMsg holds "MES_CANTSETWITHNOWGROUP"
    // (ErrorMsgType > 0) or "MES_STATECANTSETWITHNOWGROUP" with the group
    // kind's caption.
    bool Check_Group(int ErrorMsgType, QString& Result_ErrorMsg,
                     const TObjProc_Datatype2_Check_Group_GetDispData& AProc_GetDispData);
    // ---- Save writers (koutei_json.cpp) ---------------------------------------------------
    // The step as an element of the save's "processes": every member always
    // present, in the table's order; empty text as null. KSeqNo is the
    // step's position in its part as the caller counts it.
    plat::Json ToJson(int KSeqNo) const;
    // The same members written into the object W has open: the one list of
    // them, which ToJson reads back.
    void WriteJsonMembers(plat::TJsonWriter& W, int KSeqNo) const;
    // One precedence link with this step as predecessor and ALink as
    // successor; positions (SeqNo), not the stable numbers.
    plat::Json LinkToJson(const TKoutei* ALink) const;
    void WriteLinkJsonMembers(plat::TJsonWriter& W, const TKoutei* ALink) const;
    // The work-order number: KMSeqNo with its check digit appended, in 64
    // bits so that a large id never turns negative.
    static std::int64_t SagyoSijiNo(int KMSeqNo);

    // ---- IGaicyuKouhoTarget
    int GaicyuKouhoBuNo() const override { return 0; }
    int GaicyuKouhoKMSeqNo() const override { return FKMSEQNO; }
    void GaicyuKouhoFreed(THVGaicyuKouhoData* AData) override;
    // Removes the step from the target lists of its candidates and forgets
    // them.
    void DetachGaicyuKouho();

    // ---- Fields ---------------------------------------------------------------------------
    bool Changed = false;
    bool Selected = false;
    // Flags of the read, the passes and the editor (kept beside each other:
    // a flag between wider members pads the record).
    bool JisekiFlg = false, ReadFlg = false, Deleteflg = false, Schflg = false, CalcKbn = false;
    bool SaichiCalcSkipFlg = false;
    int TORISUU = 1;
    double TACTTIME = 0;
    int SAVEMAEDANH = 0, SAVEYUJINH = 0, SAVEMUJINH = 0, SAVEATODANH = 0;
    int KB_TehaijyoutaiKbn = -1;
    int GAICYUH = 0, SAVEGAICYUH = 0;
    bool ALLOWMAEDANH = true, ALLOWYUJINH = true, ALLOWMUJINH = true, ALLOWATODANH = true;
    int JCYOUKAMAEDANH = 0, JCYOUKAYUJINH = 0, JCYOUKAMUJINH = 0, JCYOUKAATODANH = 0;
    // The purchase order placed for the step (the read's "order"); most
    // steps have none.
    TSideRecord<TKouteiHacyu> Hacyu;
    bool CAMFLG = false, INFOFLG = false, CAMMAKEFLG = false;
    int CAMKMSEQNO = 0;
    TSlimText DEPLOYBUCD, DEPLOYKOTEIPTNCD;
    int CAMLT = 0;
    int MAEGAP = 0, ATOGAP = 0;
    plat::TDateTime MAEEND = 0, ATOSTART = 0;
    int KB_OptionFlg1_Tehai = 0;
    int OPT_OPTIONFLG1 = 0;
    int OPTIONFLG3 = 0;
    TSlimText QTX4500KEY;

    std::unique_ptr<std::vector<std::unique_ptr<TSagyoKotei>>> SaGyoKList;
    plat::TDateTime SaisouYmds_ex = 0, SaisouYmde_ex = 0;
    TPlanColor KouteiColor = 0;
    int GRSEQNO = 0, JUNFUDOGRSEQNO = 0;
    int SeqNo = 0;
    int Col = 0, Col2 = 0;
    TSlimText KouteiName, KouteiRyaku, GKouteiCode;
    qint16 GHimokuKbn = 0;
    qint16 JoutaiKubun = 0;
    int JoutaiCyakuKbn = 0, KJyoutaiKbn = 0;
    int Kanryoflg = 0;
    int Keikbn = 0, Torikbn = 0;
    int TADAISETKBN = 0, TADAIMIN = 0, TADAIMAX = 0, SETSUU = 0;
    int ATODANDOUITUKBN = 0;
    int KikaiRes = 0, TantoRes = 0, jiguRes = 0;
    int DoujiKakou1 = 0;
    int RenzokuKakou = 0;
    int WaritukeKotei = 0, ReadWaritukeKotei = 0;
    TWaritukeKbn ReadWaritukeKbn = wkTujyo;
    qint16 ReadJoutaiKubun = 0;
    int Groupkbn = 0;
    plat::TDateTime NitteiSt = 0, NitteiEd = 0;
    plat::TDateTime InitialYMDS = 0, InitialYMDE = 0;
    plat::TDateTime WakuSt = 0, WakuEd = 0;
    plat::TDateTime SaisouSt = 0, SaisouEd = 0, SaichiSt = 0, SaichiEd = 0;
    plat::TDateTime SaichiEdS = 0;
    plat::TDateTime CPSaisouSt = 0, CPSaisouEd = 0, CPSaichiSt = 0, CPSaichiEd = 0;
    plat::TDateTime TempSaisouSt = 0, TempSaisouEd = 0, TempSaichiSt = 0, TempSaichiEd = 0;
    plat::TDateTime KeikakuSt = 0, KeikakuMd = 0, KeikakuEd = 0;
    plat::TDateTime kkikaiSt = 0, kkikaiKakoEd = 0, kKikaiEd = 0, kAtodanSt = 0;
    plat::TDateTime JissekiSt = 0, JissekiEd = 0;
    int KankakuD = 0, KankakuT = 0;
    TSlimText KIKAIFUKANM, TANTOFuKANM, KikaiName, TantoName, JiguNm, SiName, SiWARINM;
    TSlimText KikaiCodeJ, KikaiNM_J, TantoCodeJ, TantoNM_J, SiCodeJ, SINM_S_J, AtodantantoCDJ, JJIGUCD;
    double JSURYO = 0;
    TSlimText SagyoCode, SagyoName;
    TPlanColor SagyoColor = clPlanWhite;
    TSlimText FuryoCode, FuryoName;
    TPlanColor FuryoColor = clPlanWhite;
    int NissuK = 0, NissuJ = 0, NissuZ = 0;
    int MaedanJ = 0, AtodanJ = 0, MujinJ = 0, MujinZ = 0, YuujinJ = 0, YuujinZ = 0, MissJ = 0;
    int DoujiKbn = 0;
    int KakoSuryoJ = 0;
    int KEIMAEDANH = 0, KEIMUJINH = 0, KEIYUJINH = 0, KEIATODANH = 0, KEINAKADANH = 0;
    int KEIKOMAEDANH = 0, KEIKOMUJINH = 0, KEIKOYUJINH = 0, KEIKOATODANH = 0, KEIKONAKADANH = 0;
    plat::TDateTime OPTIONDATE1 = 0, OPTIONDATE2 = 0, OPTIONDATE3 = 0;
    double OPTIONNUM1 = 0, OPTIONNUM2 = 0, OPTIONNUM3 = 0, OPTIONNUM4 = 0;
    TSlimText OptionFile1, OptionFile2, OptionFile3, OptionFile4;
    plat::TDateTime KOTEICYAKUYMD = 0, KOTEINOUKIYMD = 0;
    int JIOKURISUU = 0;
    TSlimText SLEVEL, TABLESIZE;
    int ZUMENKBN = 0;
    TSlimText Bikou, KakouMei;
    TSlimText HacyuNo;
    double HacyuSuu = 0, HacyuTanka = 0, HacyuKingaku = 0;
    int HacyuKbn = 0;
    TSlimText RateCD;
    double ConvRate = 0;
    int RateCalcKbn1 = 0, RateCalcKbn2 = 0, RateCalcKbn3 = 0;
    double GaikaTanka = 0, GaikaKingaku = 0, KeikakuTanka = 0;
    TSlimText opt1, opt2, opt3;
    TSlimText MotoSeizoNo;
    int MotoBNo = 0, MotoKNo = 0;
    // The supply terms of a bought-in step (clipboard rows only).
    TSideRecord<TKouteiSupply> Supply;
    TSlimText HACYUTANI;
    int HACYUTANICD = 0;
    TSlimText Memo, Memo2;
    int YUUJINKBN = 0;
    TSlimText MAEDANCD, ATODANCD;
    int STWARIFLG = 0;
    int BlockNisuu = 0;
    bool CliticalPath = false, CliticalHint = false;
    TSlimText NoukiOverTanto, NoukiOverKikai;
    // Successors and predecessors; not owned.
    TLinkList<TKoutei> KetugouAList, KetugouBList;
    // The group's successors and predecessors (process groups; not owned),
    // made when the first is added; changed only through AddGroupKetugouA/B
    // and the clearing operations.
    TSideRecord<TKouteiGroupLinks> FGroupLinks;
    TBuhin* Parent = nullptr;
    int OPTIONFLG1 = 0, OPTIONFLG2 = 0;
    int GHimokuCode = 0;
    double YTanka = 0, MTanka = 0, KinSum = 0;
    TSlimText GKouteiName, GHimokuName;
    double MituTanka = 0;
    int NonDisplayFlg = 0;
    // The twin in the other copy of the plan; not owned.
    TTwinPtr<TKoutei> Data = nullptr;
    std::unique_ptr<TKeikakuSub> KeikakuSub;
    TSlimText JiguwariGRNM;
    int CalcCount = 0;
    // Candidates of the step, of its group, of its actual; not owned (the
    // plan's manager owns them; a freed candidate clears these).
    THVGaicyuKouhoData* GaicyuKouhoData = nullptr;
    THVGaicyuKouhoData* GaicyuKouhoDataGR = nullptr;
    THVGaicyuKouhoData* GaicyuKouhoData_J = nullptr;
    int DKSEQNO = 0, DKDISPNO = 0;
    int PALETWARIFLG = 0, RENZOKUKOTEINO = 0;
    TSlimText GROUPMARK, GROUPTITLE;
    TZaikoStatus ZaikoStatus = zsEmpty;
    double ZaikoSuryo = 0, SouSyoyouRyo = 0;
    TSlimText SeizoBucket, SeizoBucketNM;
    double SeizoBucketSyokaritu = 1.0;
    int AllowPart = 0, AllowDiscon = 0, BucketWaritukeKbn = 0;
    int InputH = 0;

    // ---- Copy (keikaku_copy.cpp) -----------------------------------------------------------
    // Copies the step's planned, order, allocation and actual fields, its jig
    // sub-record and (when in use) its sub-operations into TargetK; no links,
    // no twins. The process code is copied without the master lookup.
    void CloneTo(TKoutei* TargetK) const;
    // The twin pointers naming this step; cleared when it is freed.
    TTwinReferrers FTwinReferrers;

    // ---- Fields behind the properties. The readers and the plan's own
    // operations assign them directly; other code goes through the
    // properties. ----
    TSlimText FKikaiFukaGr, FTantoFukaGr;
    TSlimText FKikaiCode, FTantoCode;
    TSlimText FJiguwariGRCD, FJiguCD;
    TSlimText FSiCode, FSiWariCD;
    bool FKoteiCDChanged = false, FAddFlg = false, FApprovFlg = false;
    TSlimText FKouteiCode;
    TSlimText FJMaeTantoNM, FJMaeTantoCD;
    TSlimText FJJiguNM;
    int FTANTOGAEKBN = 0;
    TWaritukeKbn FWaritukeKbn = wkTujyo;
    int FKoteiNo = 0;
    int FKMSEQNO = 0;
    TSlimText FBumonCD;
};

// A step of a site with UserCode85: the process department's business
// function too.
class TKouteiUser85 : public TKoutei
{
public:
    QString BizNM() const { return FBizNM; }
    QString BizCD() const { return FBizCD; }

    TSlimText FBizNM;
    TSlimText FBizCD;
};
