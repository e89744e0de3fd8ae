#pragma once

#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <vector>

#include "common/gaicyu_kouho.h"
#include "common/kotei_lib.h"
#include "plan/model/koutei.h"
#include "platform/datetime.h"
#include "platform/json.h"

class TKeikaku;

// One part of a production order: its identity, purchase and option data,
// totals, and the ordered steps it owns. Its place in the part tree (parent,
// children, stored orderings) is kept here too (buhin_tree.cpp).
//
// Positions are 1-based: SeqNo is the part's position in the plan, a step's
// SeqNo its position in KouteiList. Index errors of GetKoutei raise; the
// insertions and KouteiDel ignore a position beyond the last step.
class TBuhin : public IGaicyuKouhoTarget
{
public:
    TBuhin();
    // Removes the part from its plan's lists, frees its steps and detaches
    // it from its candidates. The part tree is left to the caller: the
    // operations that free one part detach it first, and the plan's Clear
    // empties the root's child list.
    virtual ~TBuhin();
    TBuhin(const TBuhin&) = delete;
    TBuhin& operator=(const TBuhin&) = delete;

    // ---- Steps ----------------------------------------------------------------------------
    // A TKouteiUser85 with the setting UserCode85, else a TKoutei.
    static std::unique_ptr<TKoutei> CreateKouteiObject();
    // Appends a step with the part's defaults (readers, copies); no links,
    // numbers or change mark.
    TKoutei* KouteiAdd();
    // Inserts a new step before the step at Index; it takes over that step's
    // predecessors (cross-part ones too) and precedes it.
    TKoutei* KouteiInsB(int Index);
    // Inserts a new step after the step at Index; it takes over that step's
    // successors and follows it.
    TKoutei* KouteiInsA(int Index);
    // Inserts a new first step that precedes the former first step.
    TKoutei* KouteiInsF();
    // Appends a new step after the former last step.
    TKoutei* KouteiInsL();
    // Deletes the step at Index and bridges the part's chain: its last
    // same-part predecessor comes to precede its last same-part successor
    // (unless it already does).
    void KouteiDel(int Index);
    // 1-based; an index outside 1..KouteiCount raises EListError.
    TKoutei* GetKoutei(int Index) const;
    int KouteiCount() const { return static_cast<int>(KouteiList.size()); }
    int SelectedKouteiCount() const;
    // The Index-th selected step counting from 0; nullptr when none.
    TKoutei* GetSelectKouteis(int Index) const;
    void AllSelectCancel();
    bool HitKeiKoteiCD(const QString& KeiKoteiCD) const;
    bool CliticalBuhin() const;
    bool GK_EBuhinKetugo() const;
    int DispIndex() const;
    void Koutei_CopyFileData(TKoutei* FrKoutei, TKoutei* ToKoutei) {}
    // True when St < Ed lie within the steps and each step St..Ed is linked
    // to the next one in both directions.
    bool CheckKetugou(int KoSeqNoSt, int KoSeqNoEd) const;

    // Takes the plan's next part number.
    void NewNo();

    // ---- Properties with writers -------------------------------------------------------
    QString SagyoCode() const { return FSagyoCode; }
    void SetSagyoCode(const QString& Value);
    QString SagyoName() const { return FSagyoName; }
    void SetSagyoName(const QString& Value);
    TPlanColor SagyoColor() const { return FSagyoColor; }
    void SetSagyoColor(TPlanColor Value);
    // Stores the code in the site's operator-code format and fills TantoNM
    // from the person master.
    QString TantoCD() const { return FTantoCD; }
    void SetTantoCD(const QString& Value);
    QString TantoNM() const { return FTantoNM; }

    int No() const { return FBuNo; }
    int LastNoK() const { return FLastNoK; }
    TKeikaku* Keikaku() const { return Parent; }
    std::int64_t Suryo_Int() const;
    std::int64_t LotSuryo_Int() const;
    std::int64_t CalcSuryo() const;
    plat::TDateTime SaichiEd() const;

    // ---- Part tree (buhin_tree.cpp) -----------------------------------------------------
    TBuhin* ParentBuhin() const { return FParentBuhin; }
    // Moves the part under Value, keeping the child list sorted by SeqNo.
    // Raises EPlanTreeError when Value is the part itself or one of its
    // descendants.
    void SetParentBuhin(TBuhin* Value);
    int ChildBuhinCount() const { return static_cast<int>(ChildBuhinList.size()); }
    // 0-based; an index outside the list raises.
    TBuhin* GetChildBuhins(int Index) const;
    // 0 for a part without number (the root among them); 1 without parent;
    // else the number of parents up to the root.
    int Level() const;
    int OyaBuNO() const;
    int GetBuSeqNos(TBuseqType Type) const;
    void SetBuSeqNos(TBuseqType Type, int Value);
    int CompareBuSeqNo(const TBuhin* Other, TBuseqType Type) const;
    // True when Other is this part or lies below it.
    bool IsSelfOrDescendant(const TBuhin* Other) const;

    // ---- Save writer (buhin_json.cpp) ----------------------------------------------------
    // The part as an element of the save's "parts": every member always
    // present, in the table's order; empty text as null except "bunm" and
    // "oyabuban". ASeqNo is the part's position as the caller counts it.
    plat::Json ToJson(int ASeqNo) const;
    // The same members written into the object W has open: the one list of
    // them, which ToJson reads back.
    void WriteJsonMembers(plat::TJsonWriter& W, int ASeqNo) const;
    // The progress state sent as the part's "jkbn": 0 without steps, 4 when
    // all are complete, 2 when some are, else the smallest step state.
    int JsonJKbn() const;

    // ---- IGaicyuKouhoTarget
    int GaicyuKouhoBuNo() const override { return FBuNo; }
    int GaicyuKouhoKMSeqNo() const override { return 0; }
    void GaicyuKouhoFreed(THVGaicyuKouhoData* AData) override;
    void DetachGaicyuKouho();

    // ---- Fields -----------------------------------------------------------------------------
    bool Changed = false;
    bool Selected = false;
    bool ChildDispFlg = true;
    // Flags kept beside each other: a flag between wider members pads the
    // record.
    bool SyoninZumi = false, Change = false, DenKyoku = false, DeleteFlg = false, BuhinUpdateFlg = false;
    bool AddFlg = false;
    int FDBReadLevel = 1;
    std::array<int, 5> FBuseqNos{};
    TSlimText BuhinMemo;
    TSlimText BuzaiCD;
    TSlimText INPEXENAME, UPDEXENAME;
    TSlimText FURYOCD, FURYONM;
    TPlanColor FURYOCOLOR = clPlanWhite;
    TSlimText BUZAINM1, BUZAINM2;
    int OPT_OPTIONFLG1 = 0;
    int FUpdSeqKey = -1, FOptSeqKey = -1;
    TSlimText ErrMsg;
    int FJYUSURYO = 0;
    // The steps in order, owned.
    std::vector<std::unique_ptr<TKoutei>> KouteiList;
    int BUSeqNo = 0;
    int SeqNo = 0, SaveSeqNo = 0;
    TSlimText BuhinCode, BuhinName, BuhinName2;
    TSlimText Bangou;
    TSlimText OyaBuban;
    TSlimText HinsyuCd;
    TSlimText FuryoBumonCd, FuryoBumonNM;
    int KanryoSu = 0;
    plat::TDateTime Cyakusyu = 0, Nouki = 0;
    plat::TDateTime SaisouSt = 0, SaisouEd = 0, SaichiSt = 0;
    plat::TDateTime KeikakuSt = 0, KeikakuEd = 0, JissekiSt = 0, JissekiEd = 0;
    // The part's man-hour totals, in 64 bits.
    qint64 DandoriK = 0, DandoriJ = 0, KousuK = 0, KousuJ = 0, MujinK = 0, MujinJ = 0, YuujinK = 0, YuujinJ = 0,
        MissJ = 0, KousuZ = 0;
    int ZaisituCd = 0;
    TSlimText Zaisitu;
    TSlimText Zuban1, Zuban2;
    TSlimText Yuusendo;
    TSlimText Bikou;
    int Jigu = 0, KeiKBN = 0, TehaiKBN = 0, IkkatuKBN = 0, BuKBN = 0;
    TSlimText Sizebikou;
    double KSizeW = 0, KSizeD = 0, KSizeH = 0, MSizeP = 0, MSizeL = 0;
    double Suryo = 0;
    TSlimText SYORI1, SYORI2, SYORI3, SYORI4, SYORI5;
    TSlimText SYORIGAICYUCD1, SYORIGAICYUCD2, SYORIGAICYUCD3, SYORIGAICYUCD4, SYORIGAICYUCD5;
    TSlimText KOUNYUSICD, KOUNYUHINNM, KOUNYUHINKATA, MAKERCD, MAKERNM_S;
    int KOUNYUHINSUU = 0;
    double KOUNYUHINTANKA = 0;
    TSlimText KOUNYUCYUBAN;
    plat::TDateTime SyutuzuYMD = 0, KNOUKIYMD2 = 0, KNOUKIYMD3 = 0;
    int KANRYOFLG = 0;
    plat::TDateTime HAISOYMD = 0;
    int BUNRUINKEY1 = 0, BUNRUINKEY2 = 0, BUNRUINKEY3 = 0, BUNRUINKEY4 = 0, BUNRUINKEY5 = 0;
    TSlimText BUNRUIAKEY1, BUNRUIAKEY2, BUNRUIAKEY3, BUNRUIAKEY4, BUNRUIAKEY5;
    TSlimText OPTION1, OPTION2, OPTION3, OPTION4, OPTION5, OPTION6, OPTION7, OPTION8;
    TSlimText HACYUSAKIGR;
    double MSASHINE = 0;
    plat::TDateTime MSITEINOUKIYMD = 0, MIRAIYMD = 0, MKIGENYMD = 0;
    // 1 when the part sheet was printed; every step insertion or deletion
    // sets it to 0.
    int PRINTOUTFLG = 0;
    TSlimText Image;
    TSlimText LAYOUT;
    double CLEARANCE = 0;
    int DENKYOKUOYABUNO = 0;
    TSlimText ZUBANKAITEINO, KOUDO, HYOUMENSYORI, HACYUCD1, HACYUCD2;
    int DATASYURUI = 0;
    TSlimText EXCELFILE, OPTIONFILE3;
    plat::TDateTime OPTIONDATE1 = 0, OPTIONDATE2 = 0, OPTIONDATE3 = 0;
    double OPTIONNUM1 = 0, OPTIONNUM2 = 0, OPTIONNUM3 = 0;
    // Part-level link lists; precedence is carried by the steps' links.
    QList<TBuhin*> KetugouAList, KetugouBList;
    int OPTIONFLG1 = 0, OPTIONFLG2 = 0;
    TKeikaku* Parent = nullptr;
    // The twin in the other copy of the plan; not owned.
    TTwinPtr<TBuhin> Data = nullptr;
    double LOTSURYO = 0;
    // Not owned (the plan's manager owns it; a freed candidate clears it).
    THVGaicyuKouhoData* GaicyuKouhoData = nullptr;
    TSlimText BSYUBETUCD, BSYUBETUNM;
    int BSYUSYANIKBN = 0;
    int JIKANKAKUFLG = 1;
    // The children, sorted by SeqNo; not owned (the plan owns every part).
    QList<TBuhin*> ChildBuhinList;
    int BWWariFlg = 0;

    // ---- Fields behind the properties (readers and the plan assign them).
    TBuhin* FParentBuhin = nullptr;
    TSlimText FTantoCD, FTantoNM;
    TSlimText FSagyoCode, FSagyoName;
    TPlanColor FSagyoColor = clPlanWhite;
    int FBuNo = 0;
    int FLastNoK = 0;

    // ---- Twins and the order quantity (keikaku_copy.cpp, keikaku_quantity.cpp) ----------
    // The item data every copy of a part takes from Source: identity, names,
    // material, sizes, dates, purchase data, options, kind and the work code
    // (through its writer, as JYUSURYO). No totals, states or numbers.
    void CopyItemFields(const TBuhin& Source);
    // The twin pointers naming this part; cleared when it is freed.
    TTwinReferrers FTwinReferrers;
    int JYUSURYO() const { return FJYUSURYO; }
    // A different value is stored and, for a part of an order, reported to
    // the order's OnChangeField ("JYUSURYO", old and new value as decimal
    // text). The readers write FJYUSURYO directly.
    void SetJYUSURYO(int Value);

private:
    // The defaults a new step takes from its part; Lookup asks for the
    // production department of the defect code (UserCode22).
    void NewKouteiDefaults(TKoutei* K, bool Lookup) const;
    std::unique_ptr<TKoutei> NewKoutei(bool Lookup) const;
    void Renumber(int FromIndex);
};
