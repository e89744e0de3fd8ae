#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

#include "common/kotei_lib.h"
#include "platform/exception.h"

class TBuhin;
class TKoutei;

// Plain routines and records of the plan unit, shared by the plan classes
// and their editing operations.

// A plan or a step was created while the plan data module does not exist.
class ENoPlanDataModule : public Exception
{
public:
    using Exception::Exception;
};

// A position outside a list of the plan (parts, steps, links, children).
class EListError : public Exception
{
public:
    using Exception::Exception;
};

// A change of the part tree that would close a circle.
class EPlanTreeError : public Exception
{
public:
    using Exception::Exception;
};

// A second step with a process id that the plan's dictionary holds already.
class EDuplicateKMSeqNo : public Exception
{
public:
    using Exception::Exception;
};

// Raises ENoPlanDataModule unless the plan data module exists.
void Datatype2_RequirePlanDataModule();

// ---- Records -------------------------------------------------------------------------

// One row of a process pattern: the import fills the rows, the pattern
// insertion turns each into a step.
struct TKPtnMstRec
{
    QString KoteiPtnCd, KoteiPtnNm;
    QString KoteiCd, KoteiNm, KoteiNm_S;
    QString KoteiKikaiGrCd, KoteiTantoCd;
    QString KoteiSiCd;
    int MaedanH = 0, YujinH = 0, MujinH = 0, AtodanH = 0;
    // Per component: 0 the minutes are per step, otherwise per piece.
    int MaeDanCal = 0, YujinCal = 0, MujinCal = 0, AtodanCal = 0;
    int Nisuu = 0;
    int KoteiJikankakuD = 0, KoteiJikankakuH = 0;
    int KoteiToriKbn = 0, TantoGaeKBN = 0, Tadaikbn = 0;
    QString GKouteiCode, GKouteiName;
    int GHimokuCode = 0;
    QString GHimokuName;
    double MituTanka = 0, YTanka = 0, MTanka = 0;
    // 1/2, 3/4, 5/6 open and close an any-order, batch, consecutive group;
    // JunKoKbn 1 puts the row in a chain.
    int GroupKbn = 0, JunKoKbn = 0;
    QString SINM_S;
    int UNYOKBN = 0;
};
using TKPtnMstRecArray = std::vector<TKPtnMstRec>;

// One supplier row (declared for the suite; nothing here fills it).
struct TSiireMstRec
{
    QString SICD, SINM_S, RATECD, RATENM;
    int RATECALCKBN1 = 0, RATECALCKBN2 = 0, RATECALCKBN3 = 0;
    QString SIBIKOU, SINM1, SINM2, SIZIPCD, SIADDR1, SIADDR2, SITEL, SIFAX, SISAKITANTONM, StrCONVRATE,
        SHOUHIZEICD, SHOUHIZEINM;
    double CONVRATE = 0;
};

// A buffered link between two steps, by positions.
struct TKetugouInf
{
    qint32 FrBuhinNo = 0;
    qint32 FrKoteiNo = 0;
    qint32 ToBuhinNo = 0;
    qint32 ToKoteiNo = 0;
};

// The grid that has the focus.
enum TActiveGrid
{
    agBuhin,
    agKotei,
};

// What happened to a part or a step (the plan's OnAction event).
enum TD2Action
{
    acAdd,
    acDelete,
    acMove,
    acInsert,
    acEdit,
    acCopy,
    acPaste,
    acSave,
    acPtnInsert,
};

// Whether a sub-record is new or was read from stored data.
enum TDataStatus
{
    dsNew,
    dsRead,
};

class THVQuery;

// One row of a jig sub-record: planned and actual minutes and the jig.
struct TJiguParam
{
    int MaedanH = 0, YujinH = 0, MujinH = 0, AtodanH = 0;
    QString JiguCD, JiguwariGRCD, JiguNM;
    int JMaedanH = 0, JYujinH = 0, JMujinH = 0, JAtodanH = 0;

    // The row's planned total.
    int keiH() const { return MaedanH + YujinH + MujinH + AtodanH; }
};

// The ten rows, numbered 1-10 (index 0 is row 1).
using TJiguList = std::array<TJiguParam, 10>;

enum TFieldClearType
{
    fctAll,
    fctRenzoku,
    fctKorogasi,
};

// The jig and rolling-production sub-record of a step: up to ten rows of
// planned minutes with their jigs. The step owns it.
//
// The leading rows are rows 1, 2, ... up to the first row whose planned
// total is 0; KoteiCount and the totals count them only. Row indices are
// 1-10: the readers answer 0 outside, the writers ignore such an index.
class TKeikakuSub
{
public:
    TKeikakuSub(TKoutei* Koutei, THVQuery* Query, TDataStatus AStatus);
    TKeikakuSub(const TKeikakuSub&) = delete;
    TKeikakuSub& operator=(const TKeikakuSub&) = delete;

    void FieldClear(TFieldClearType FieldClearType);
    void JiguListKousuClear();

    int GetKeiH(int Index) const;
    int GetMaedanH(int Index) const;
    int GetYujinH(int Index) const;
    int GetMujinH(int Index) const;
    int GetAtodanH(int Index) const;
    int GetJH(int Index) const;
    int GetJMaedanH(int Index) const;
    int GetJYujinH(int Index) const;
    int GetJMujinH(int Index) const;
    int GetJAtodanH(int Index) const;
    void SetJMaedanH(int Index, int Value);
    void SetJYujinH(int Index, int Value);
    void SetJMujinH(int Index, int Value);
    void SetJAtodanH(int Index, int Value);

    int KOROGASISUU() const { return FKOROGASISUU; }
    void SetKOROGASISUU(int Value) { FKOROGASISUU = Value; }
    int KoteiCount() const;
    int TotalKeiH() const;
    int TotalMaedanH() const;
    int TotalYujinH() const;
    int TotalMujinH() const;
    int TotalAtodanH() const;
    // The owning step's id, 0 without a step.
    int KMSEQNO() const;
    // The order number of the plan that owns the step's part; empty when a
    // link of that chain is missing.
    QString SEIZONO() const;
    TKoutei* Koutei() const { return FKoutei; }

    // The step's total minutes of a rolling production over KOROGASISUU
    // stations (the plain total unless one row and two or more stations).
    int TotalHForKorogasi(TTotalKousuType TotalKousuType, double BuhinSuryo, bool TadaiFlg) const;

    // Planned values, jigs and stations from Source; nothing when nullptr.
    void Assign(const TKeikakuSub* Source);
    // Multiplies the planned minutes of the kinds in CalcKousuTypes by Value.
    void Calc(int Value, const THVKousuTypes& CalcKousuTypes);
    // A tab, the stations, then per row tab-separated minutes and jig texts
    // (71 values); CopyTextJ with the actual minutes.
    QString CopyText() const;
    QString CopyTextJ() const;
    // Reads the planned form back from TextField[IndexSt] on; changes nothing
    // unless all 71 elements are there.
    void PasteText(const QStringList& TextField, int IndexSt, int IndexEd);

    // Stored rows: not sent to the server by this program, so it raises
    // rather than report a save that did not happen. Status stays.
    void DataUpdate();
    // Fills the record from the current row of Query (nothing unless it is
    // given and open), the jig names from the jig master or, without a jig
    // code, from the jig group.
    void SetDataFromQuery(THVQuery* Query);

    // Public fields of the record.
    TDataStatus Status = dsNew;
    bool DeleteFlg = false;
    TJiguList JiguList;

private:
    static bool ValidIndex(int Index) { return Index >= 1 && Index <= 10; }
    template <class F>
    int SumLeading(F Value) const;

    THVQuery* FQuery = nullptr;
    int FKOROGASISUU = 0;
    TKoutei* FKoutei = nullptr;
};

// "*" and a tab before the sub-record's CopyText, or a tab and 71 tabs
// without one: always 72 tabs.
QString KeikakuSubCopyText(const TKeikakuSub* Sub);
QString KeikakuSubCopyTextJ(const TKeikakuSub* Sub);

// ---- Routines ------------------------------------------------------------------------

// S cut to Limit UTF-16 units without splitting a surrogate pair: Limit - 1
// units when the unit at position Limit is the first half of a pair.
QString Datatype2_CopyMaxLen(const QString& S, int Limit);

// The map of old to new step ids kept while an order is copied: lines
// "old=new" in insertion order, with a hash beside them for the lookups.
// Adds the pair when both ids are positive and the old id has no line yet;
// answers the line's index (the existing one when there is one), -1 when an
// id is not positive.
int Datatype2_KMSeqNoMapAdd(int OldKMSeqNo, int NewKMSeqNo);
// The new id of OldKMSeqNo; the old id itself when it is not positive or has
// no line.
int Datatype2_KMSeqNoMapGet(int OldKMSeqNo);
// The lines of the map, in insertion order.
QStringList Datatype2_KMSeqNoMapLines();
// Empties the map (the plan copy does it at its start).
void Datatype2_KMSeqNoMapClear();

// The text before the first Separator; empty when Separator is the null
// character or does not occur.
QString Datatype2_GetNamePart(const QString& S, QChar Separator);
// S from position length(Name) + 2 on (1-based): the value after the name
// and a one-character separator; empty for an empty S.
QString Datatype2_GetValuePart(const QString& S, const QString& Name);
// Binary searches in a list sorted by ordinal comparison; -1 when absent or
// List is nullptr. The name search compares the text before Separator.
int Datatype2_IndexOfName_BS(const QStringList* List, const QString& Name, QChar Separator = u'=');
int Datatype2_IndexOf_BS(const QStringList* List, const QString& S);

// The amount rounded as the central data module rounds amounts; an amount in
// a foreign currency (rates in use, RateCD not the standard currency,
// UserCode70) keeps 2 decimals. The shared settings are not touched.
double Datatype2_KingakuCheck(double Kingaku, const QString& RateCD, int CheckOverFlg, int DispDialogFlg);

// SeqNo of A minus SeqNo of B (ascending by position).
int Datatype2_CompareBuhinSeqNo(const TBuhin* A, const TBuhin* B);

// A sub-record read from stored data is marked deleted and stays; a new one
// is freed and Sub set to nullptr.
void DeleteKeikakuSub(std::unique_ptr<TKeikakuSub>& Sub);

// FieldData[IndexS + Offset] when that index is not beyond High, else "".
QString Datatype2_GetField(const QStringList& FieldData, int High, int IndexS, int Offset);

// The 14 actual-resource columns of a step's clipboard row, each after a tab.
QString Datatype2_JissekiCopyText(bool CopyFlg, const TKoutei* Koutei);
// Applies pasted actual-resource columns (203 to 216) to the step's planned
// resources, through the step's writers.
void Datatype2_JissekiPasteText(bool PasteFlg, TKoutei* Koutei, const QStringList& FieldData, int High, int IndexS);
