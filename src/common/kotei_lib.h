#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <bitset>
#include <initializer_list>
#include <vector>

#include "platform/datetime.h"

// The planning vocabulary shared by the master-data module, the plan classes,
// the plan data module and the import window: the master kinds with their
// table names and key columns, the enumerations of the planning domain, the
// conversions from stored integers to them and the maximum input length of
// the plan fields. Plain routines without state (the field lengths read the
// settings and the item-setting manager).

// A set of values of one of the enumerations below (the enumerations keep
// their ordinals, so they cannot be bit flags themselves).
template <typename E, int Count>
class TKoteiSet
{
public:
    TKoteiSet() = default;
    TKoteiSet(std::initializer_list<E> values)
    {
        for (E v : values)
            Include(v);
    }
    bool Contains(E v) const { return FBits.test(static_cast<size_t>(v)); }
    void Include(E v) { FBits.set(static_cast<size_t>(v)); }
    void Exclude(E v) { FBits.reset(static_cast<size_t>(v)); }
    bool Empty() const { return FBits.none(); }
    bool operator==(const TKoteiSet& other) const = default;

private:
    std::bitset<Count> FBits;
};

// ---- Master kinds ---------------------------------------------------------------

enum THVMasterType
{
    hvmstNone,
    hvmstBuhinMst,
    hvmstBuhinGR,
    hvmstBumonMst,
    hvmstGHimokuMst,
    hvmstHinsyuMst,
    hvmstJiguMst,
    hvmstJiguTbl,
    hvmstKataMst,
    hvmstKikaiMst,
    hvmstKikaiGR,
    hvmstKikaiTbl,
    hvmstKKamoku,
    hvmstKouteiG,
    hvmstKouteiK,
    hvmstKouteiC,
    hvmstKouteiD,
    hvmstRateMst,
    hvmstSeizoKbn,
    hvmstSeizoMst,
    hvmstSiireMst,
    hvmstTantoMst,
    hvmstTantoGR,
    hvmstTantoTbl,
    hvmstTokuiMst,
    hvmstBuhinSyubetu,
    hvmstFuryoMst,
    hvmstSagyoMst,
    hvmstZaisitu,
    hvmstMakerMst,
    hvmstTaniMst,
    hvmstZeiritu,
    hvmstKataClassA,
    hvmstKataClassB,
    hvmstKataClassC,
    hvmstSaveTag,
};
inline constexpr int THVMasterTypeCount = hvmstSaveTag + 1;

// ---- Planning enumerations ------------------------------------------------------

// The edit mode of an order: new, edit (locked on the server), results entry,
// view only, none.
enum TEditMode
{
    emNew,
    emEdit,
    emJiseki,
    emView,
    emNone,
};

// The print mode of a plan.
enum TPrintMode
{
    pmNormal,
    pmKouteiColor,
    pmSincyoku,
    pmKeikaku_jiseki,
};

// The man-hour kinds of a step: set-up before, manned, unmanned, set-up after,
// intermediate set-up.
enum THVKousuType
{
    hvksMaedan,
    hvksYujin,
    hvksMujin,
    hvksAtodan,
    hvksNakadan,
};
using THVKousuTypes = TKoteiSet<THVKousuType, hvksNakadan + 1>;

// Which man-hour total is asked for.
enum TTotalKousuType
{
    tktAll,
    tktMaedan,
    tktYujin,
    tktMujin,
    tktAtodan,
};

// The allocation kind of a process step.
enum TWaritukeKbn
{
    wkTujyo,
    wkTadai,
    wkSiireGaicyu,
    wkRenzoku,
    wkKorogasi,
    wkBucket,
};

// Stock status of a part.
enum TZaikoStatus
{
    zsEmpty,
    zsShort,
    zsEnough,
};

// Which of the five stored part orderings.
enum TBuseqType
{
    bstNone,
    bst1st,
    bst2nd,
    bst3rd,
    bst4th,
    bst5th,
};
using TBuseqTypeSet = TKoteiSet<TBuseqType, bst5th + 1>;

// What is copied: an order, a part, a step.
enum TCopyStyle
{
    cmSeizo,
    cmBuhin,
    cmKotei,
};

// The groups of fields that are cleared when orders, parts or steps are copied.
enum TClearField
{
    cleSzOptFile3,
    cleBuban,
    cleBuNM,
    cleZaisitu,
    cleBuSuryo,
    cleBuZuban,
    cleBuSize,
    cleBuCyakuNokiYmd,
    cleBuImage,
    cleBuExcelFile,
    cleBuOptFile3,
    cleTantoMst,
    cleKikaiMst,
    cleSiireMst,
    cleJiguMst,
    cleKeiH,
    cleKeiNissu,
    cleNextInterval,
    cleBlockD,
    cleSagyoCD,
    cleFuryoCD,
    cleWakuYmd,
    cleWarikoYmd,
    cleHacyuNyukaYmd,
    cleFuryoKotei,
    cleKoOptFile1,
    cleKoOptFile2,
    cleKoOptFile3,
    cleTantoGaeKbn,
};
using TClearFieldSet = TKoteiSet<TClearField, cleTantoGaeKbn + 1>;

// Roles of a customer: billing destination, delivery destination, own company.
enum TTokuiType
{
    tokuiSeikyuSaki,
    tokuiNouhinSaki,
    tokuiZishaFlg,
};
using TTokuiTypeSet = TKoteiSet<TTokuiType, tokuiZishaFlg + 1>;

using TArrayOfInteger = std::vector<int>;

// The result of a check with up to four texts that describe it.
struct TRecord_KOTEILIB_AtCheck_Result
{
    bool Result = false;
    QString StrValue1;
    QString StrValue2;
    QString StrValue3;
    QString StrValue4;

    void Init()
    {
        Result = false;
        StrValue1.clear();
        StrValue2.clear();
        StrValue3.clear();
        StrValue4.clear();
    }
};

// ---- Master map ---------------------------------------------------------------------

// The master table of a kind, or with KeyColumn its key column; empty for the
// kinds that have no table of their own.
QString gloKoteiLib_GetMasterTableName(THVMasterType MasterType, bool KeyColumn);
// The kind whose table name is exactly TableName (letter case counts);
// hvmstNone for any other text.
THVMasterType gloKoteiLib_GetMasterType(const QString& TableName);

// ---- Conversions --------------------------------------------------------------------

// 1 short, 2 enough, anything else empty.
TZaikoStatus gloKoteiLib_IntToZaikoStatus(int Value);
// 1..5 the orderings, anything else none.
TBuseqType gloKoteiLib_IntToBuseqType(int Value);
// 1..4 the allocation kinds after normal, anything else normal. The stored
// value 5 deliberately stays normal: bucket allocation is never read back.
TWaritukeKbn gloKoteiLib_IntToWaritukeKbn(int Value);
// A supplier's transaction kind: 1..5 as stored, anything else 0.
int gloKoteiLib_IntToToriKbn(int Value);

// Reads the line of Text that begins at the 1-based Position into Fields
// (their number is the caller's: tabs separate them, text beyond the last
// field is dropped, control characters other than tab and line feed are
// dropped). Position is left on the first character of the next line. False,
// with nothing changed, when Position lies beyond the text.
bool gloKoteiLib_ReadTabLine(const QString& Text, int& Position, QStringList& Fields);

// The value as text; a null value gives an empty text, a Boolean "True" or
// "False". A value without a text form raises EConvertError.
QString gloKoteiLib_VarToStr(const QVariant& Value);
// HHMM as a time of day; hours or minutes out of range raise EConvertError.
plat::TDateTime gloKoteiLib_IntToTime(int Value);
// The decimal integer of the text, or 0.
int gloKoteiLib_StrToIntDef0(const QString& Value);

// ---- Field lengths ----------------------------------------------------------------

// Where gloKoteiLib_GetMaxLength took its answer from.
inline constexpr int MaxLengthSourceTable = 1;
inline constexpr int MaxLengthSourceItemSetMst = 2;
inline constexpr int MaxLengthSourceUserCode = 3;

// The maximum input length of the field Keyword: the built-in table, then the
// item-setting master, then the customer switches (Mode 0 all three, 1 the
// table only, 2 the table and the master). -1 for a keyword the table does not
// know, after an information box that names it. Source receives 1, 2 or 3.
// The first call makes the item-setting manager, whose load failure leaves
// this call.
int gloKoteiLib_GetMaxLength(int& Source, const QString& Keyword, const QString& TableName, int Mode);
// Mode 0.
int gloKoteiLib_GetMaxLength(const QString& Keyword, const QString& TableName);
