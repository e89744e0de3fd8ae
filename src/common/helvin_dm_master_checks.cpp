// The master-code checks of the central data module: one table row per check,
// run by one routine.

#include "common/helvin_dm.h"

#include <QRegularExpression>

#include "common/helvin_dm_legacy.h"
#include "common/kotei_lib.h"
#include "component/hv_query.h"
#include "platform/text.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

namespace {

// What a check does with ResultNM2.. when the code is not found.
enum TMissing
{
    msKeep,  // leaves them
    msWhite, // ResultNM2 = the colour white as decimal text
    msClear, // clears ResultNM2 onwards, ClearCount of them
};

// One master check: its statement, whose parameters are the key's and the
// caller's other values in order, the caption key of its messages, the name
// column and the columns copied into ResultNM2 onwards when found.
struct TMasterCheck
{
    // Up to four statement lines; unused entries stay null and RunCheck skips them.
    const char* Lines[4];
    // RunCheck binds the caller's values to these names position by position, so for ckMeisyo the
    // values must come as MID then code.
    const char* Params[3]; // the last one is the key
    const char* Caption;
    const char* NameColumn;
    // Column names copied in order into ResultNM2 to ResultNM7; copying stops at the first null
    // entry.
    const char* Extra[6];
    TMissing Missing = msKeep;
    // Used only with msClear: how many of ResultNM2 onwards are cleared on a miss, up to six.
    int ClearCount = 0;
};

// Each value indexes kChecks, so the table rows must stay in exactly this order.
enum TCheckId
{
    ckMaker,
    ckMeisyo,
    ckFuryo,
    ckKanagata,
    ckTokui,
    ckKPTN,
    ckLocation,
    ckSagyo,
    ckKikai,
    ckBumon,
    ckBuzai,
    ckKikaiGR,
    ckTantoGR,
    ckKikaiTBL,
    ckTantoTBL,
    ckSeizoNo,
    ckBuhinCD,
    ckBuhinKoMst,
    ckKeikakuMst,
    ckKOTEID,
    ckKOTEIC,
    ckKOTEIK,
    ckKOTEIG,
    ckJIGU,
    ckSeizoKbn,
    ckSiire,
    ckSiire2,
    ckJiguTbl,
};

// The colour white (hexadecimal FFFFFF) as decimal text.
const char* const kWhite = "16777215";

// Example: a hit for ckKeikakuMst gives ResultNM = KEIKOTEICD, ResultNM2 = KOTEINM and ResultNM3 =
// KMSEQNO, while a miss clears ResultNM2 through ResultNM4.
const TMasterCheck kChecks[] = {
    /* ckMaker */ {{"SELECT MAKERNM_S FROM MAKERMST", "WHERE MAKERCD = :MAKERCD"}, {"MAKERCD"}, "MAKERCD", "MAKERNM_S", {}},
    /* ckMeisyo */
    {{"SELECT MCODE,MNAME FROM MEISYOMST", "WHERE MCODE = :MCODE", "AND   MID   = :MID"}, {"MID", "MCODE"}, nullptr,
     "MNAME", {}},
    /* ckFuryo */
    {{"SELECT FURYOCD,FURYONM,DISPCOLOR FROM FURYOMST", "WHERE FURYOCD = :FURYOCD"}, {"FURYOCD"}, "FURYOCD", "FURYONM",
     {"DISPCOLOR"}, msWhite},
    /* ckKanagata */
    {{"SELECT KATACD,KATANM1 FROM KANAGATAMST", "WHERE KATACD = :KATACD"}, {"KATACD"}, "KATACD", "KATANM1", {}},
    /* ckTokui */
    {{" SELECT *                                 ", " FROM TOKUIMST                            ",
      " WHERE TOKUICD = :TOKUICD"},
     {"TOKUICD"}, "TOKUICD", "TOKUINM_S", {}},
    /* ckKPTN */ {{"SELECT * FROM KPTNMST", "WHERE KOTEIPTNCD = :KOTEIPTNCD"}, {"KOTEIPTNCD"}, "KOTEIPTNCD", "KOTEIPTNNM", {}},
    /* ckLocation */
    {{" SELECT * FROM LOCATIONMST  ", " WHERE LOCATIONCD = :LOCATIONCD"}, {"LOCATIONCD"}, "LOCATIONCD", "LOCATIONNM", {}},
    /* ckSagyo */
    {{"SELECT SAGYOCD,SAGYONM,DISPCOLOR FROM SAGYOMST", "WHERE SAGYOCD = :SAGYOCD"}, {"SAGYOCD"}, "SAGYOCD", "SAGYONM",
     {"DISPCOLOR"}, msWhite},
    /* ckKikai */ {{"SELECT KIKAICD,KIKAINM FROM KIKAIMST", "WHERE KIKAICD = :KIKAICD"}, {"KIKAICD"}, "KIKAICD", "KIKAINM", {}},
    /* ckBumon */ {{"SELECT BUMONCD,BUMONNM FROM BUMONMST", "WHERE BUMONCD = :BUMONCD"}, {"BUMONCD"}, "BUMONCD", "BUMONNM", {}},
    /* ckBuzai */ {{"SELECT BUZAINM1 FROM BUZAIMST", "WHERE BUZAICD = :BUZAICD"}, {"BUZAICD"}, "BUZAICD", "BUZAINM1", {}},
    /* ckKikaiGR */
    {{"SELECT KIKAIGRCD,KIKAIGRNM FROM KIKAIGRMST", "WHERE KIKAIGRCD = :KIKAIGRCD"}, {"KIKAIGRCD"}, "KIKAIGRCD",
     "KIKAIGRNM", {}},
    /* ckTantoGR */
    {{"SELECT TANTOGRCD,TANTOGRNM FROM TANTOGRMST", "WHERE TANTOGRCD = :TANTOGRCD"}, {"TANTOGRCD"}, "TANTOGRCD",
     "TANTOGRNM", {}},
    /* ckKikaiTBL */
    {{"SELECT KIKAIWARIGR,KIKAIWARIGRNM FROM KIKAITBL ", "WHERE KIKAIWARIGR = :KIKAIWARIGR AND KTSEQNO = 0"},
     {"KIKAIWARIGR"}, "KIKAITBLCD", "KIKAIWARIGRNM", {}},
    /* ckTantoTBL */
    {{"SELECT TANTOWARIGR,TANTOWARIGRNM FROM TANTOTBL", "WHERE TANTOWARIGR = :TANTOWARIGR AND TGSEQNO = 0"},
     {"TANTOWARIGR"}, "TANTOTBLCD", "TANTOWARIGRNM", {}},
    /* ckSeizoNo */
    {{"SELECT SEIZONO,HINNM1,HINNM2 FROM SEIZOMST", "WHERE SEIZONO = :SEIZONO"}, {"SEIZONO"}, "SEIZONO", "HINNM1",
     {"HINNM2"}, msClear, 1},
    /* ckBuhinCD */
    {{"SELECT BUCD,BUNM FROM BUHINMST", "WHERE BUCD = :BUCD"}, {"BUCD"}, "BUHINCD", "BUNM", {}, msClear, 1},
    /* ckBuhinKoMst */
    {{"SELECT * FROM BUHINKOMST", "WHERE SEIZONO =:SEIZONO AND BUNO = :BUNO"}, {"SEIZONO", "BUNO"}, "BUNO", "BUNM",
     {"ZAISITU", "BUBAN", "SURYO", "BUCD", "BIKOU", "BUHINMEMO"}, msClear, 6},
    /* ckKeikakuMst */
    {{" SELECT KM.KEIKOTEICD,KM.KMSEQNO,KK.KOTEINM   ", " FROM KEIKAKUMST KM LEFT JOIN KOUTEIKMST KK   ",
      "   ON KM.KEIKOTEICD = KK.KEIKOTEICD           ",
      "WHERE  SEIZONO =:SEIZONO AND BUNO = :BUNO AND KOTEINO = :KOTEINO"},
     {"SEIZONO", "BUNO", "KOTEINO"}, "KOTEINO", "KEIKOTEICD", {"KOTEINM", "KMSEQNO"}, msClear, 3},
    /* ckKOTEID */
    {{"SELECT DAINITEICD,DAINITEINM FROM KOUTEIDMST", "WHERE DAINITEICD = :DAINITEICD"}, {"DAINITEICD"}, "DAINITEICD",
     "DAINITEINM", {}},
    /* ckKOTEIC */
    {{"SELECT CYUNITEICD,CYUNITEINM FROM KOUTEICMST", "WHERE CYUNITEICD = :CYUNITEICD"}, {"CYUNITEICD"}, "CYUNITEICD",
     "CYUNITEINM", {}},
    /* ckKOTEIK */
    {{"SELECT KEIKOTEICD,KOTEINM_S,KOTEINM FROM KOUTEIKMST", "WHERE KEIKOTEICD = :KEIKOTEICD"}, {"KEIKOTEICD"},
     "KOTEICD", "KOTEINM", {}},
    /* ckKOTEIG */
    {{"SELECT GKOTEICD,GKOTEINM FROM KOUTEIGMST", "WHERE GKOTEICD = :GKOTEICD"}, {"GKOTEICD"}, "GKOTEICD", "GKOTEINM", {}},
    /* ckJIGU */ {{"SELECT JIGUCD,JIGUNM FROM JIGUMST", "WHERE JIGUCD = :JIGUCD"}, {"JIGUCD"}, "JIGUCD", "JIGUNM", {}},
    /* ckSeizoKbn */
    {{"SELECT SEIZOKBN ,SEIZOKBNNM FROM SEIZOKBNMST", "WHERE SEIZOKBN = :SEIZOKBN"}, {"SEIZOKBN"}, "SEIZOKBN",
     "SEIZOKBNNM", {}},
    /* ckSiire */ {{"SELECT SICD,SINM_S FROM SIIREMST", "WHERE SICD = :SICD"}, {"SICD"}, "SICD", "SINM_S", {}},
    /* ckSiire2 */ {{"SELECT * FROM SIIREMST", "WHERE SICD = :SICD"}, {"SICD"}, "SICD", "SINM_S", {}},
    /* ckJiguTbl */
    {{"SELECT JIGUWARIGR, JIGUWARIGRNM FROM JIGUTBL ", "WHERE  JIGUWARIGR = :JIGUWARIGR AND JTSEQNO = 0 "},
     {"JIGUWARIGR"}, "JIGUWARIGR", "JIGUWARIGRNM", {}},
};

QString Caption(const char* Key)
{
    return gloOrvelLib_GetCaption(QString::fromLatin1(Key));
}

QString NotFoundMessage(const QString& KeyCD, const QString& CaptionKey)
{
    // An empty key gives the MES_NULLERROR message, any other key MES_NOTFOUND, each filled with
    // the caption looked up for CaptionKey.
    return gloOrvelLib_GetMessage(KeyCD.isEmpty() ? QStringLiteral("MES_NULLERROR") : QStringLiteral("MES_NOTFOUND"),
                                  gloOrvelLib_GetCaption(CaptionKey));
}

// A plain identifier: a letter, then letters, digits and underscores, at most
// 30 characters in all.
bool IsPlainIdentifier(const QString& Name)
{
    // "SEIZONO" and "A_1" match; "1X", "A B" or a 31-character name do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,29}$"));
    return pattern.match(Name).hasMatch();
}

// Refuses, before anything is sent, a table that is no master of the suite
// and column names that are not plain identifiers.
void CheckIdentifiers(const QString& Operation, const QString& Table, const QStringList& Fields)
{
    // The table is upper-cased before the master lookup, so lower-case names pass; these checks
    // matter because the names are pasted into the statement text.
    if (Table.isEmpty() || gloKoteiLib_GetMasterType(Table.toUpper()) == hvmstNone)
        throw EHVDatabaseError(Operation + QStringLiteral(": \"") + Table + QStringLiteral("\" is not a master table"));
    for (const QString& field : Fields)
        if (!IsPlainIdentifier(field))
            throw EHVDatabaseError(Operation + QStringLiteral(": \"") + field +
                                   QStringLiteral("\" is not a column name"));
}

// Runs Sql with the parameter DATA on Q and hands the answer to Read; Q is
// closed before and afterwards, also on an error.
template <class F>
auto RunByName(THVQuery& Q, const QString& Sql, const QString& Data, F Read)
{
    // Closing first drops any earlier statement's rows. TCloser closes again when the function
    // returns or throws, after Read has built its result from the open query.
    Q.Close();
    struct TCloser
    {
        THVQuery& Q;
        ~TCloser() { Q.Close(); }
    } closer{Q};
    Q.SQL().SetText(Sql);
    Q.ParamByName(QStringLiteral("DATA"))->SetAsString(Data);
    Q.Open();
    return Read(Q);
}

// The common course of every check on qCheck; true when a row was found.
// Values are the parameters' values in the order of the check's Params.
bool RunCheck(THelvinDM& DM, TCheckId Id, const QStringList& Values, const QString& KeyCD, const QString& CaptionKey,
              QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    // Id must be a valid TCheckId, since it indexes kChecks directly.
    const TMasterCheck& check = kChecks[Id];
    THVQuery& q = *DM.qCheck();
    q.Close();
    QStringList lines;
    for (const char* line : check.Lines)
        if (line)
            lines << QString::fromLatin1(line);
    q.SQL().SetLines(lines);
    // Values may not outnumber the check's Params, at most three.
    for (int i = 0; i < Values.size(); ++i)
        q.ParamByName(QString::fromLatin1(check.Params[i]))->SetAsString(Values[i]);
    q.Open();

    QString* extras[] = {&DM.ResultNM2, &DM.ResultNM3, &DM.ResultNM4, &DM.ResultNM5, &DM.ResultNM6, &DM.ResultNM7};
    // No row: ResultNM is emptied and ErrorFlag set. An empty CaptionKey falls back to the check's
    // Caption, so ckMeisyo, whose Caption is null, always relies on its caller's caption.
    if (q.Eof()) {
        ResultNM.clear();
        ErrorFlag = true;
        ErrorMes = NotFoundMessage(KeyCD, CaptionKey.isEmpty() ? QString::fromLatin1(check.Caption) : CaptionKey);
        if (check.Missing == msWhite)
            DM.ResultNM2 = QString::fromLatin1(kWhite);
        else if (check.Missing == msClear)
            for (int i = 0; i < check.ClearCount; ++i)
                extras[i]->clear();
        return false;
    }
    // On a hit ErrorMes is left as the caller passed it; only ErrorFlag is reset.
    ResultNM = q.FieldByName(QString::fromLatin1(check.NameColumn))->AsString();
    ErrorFlag = false;
    for (int i = 0; i < 6 && check.Extra[i]; ++i)
        *extras[i] = q.FieldByName(QString::fromLatin1(check.Extra[i]))->AsString();
    return true;
}

bool RunKeyCheck(THelvinDM& DM, TCheckId Id, const QString& KeyCD, QString& ResultNM, QString& ErrorMes,
                 bool& ErrorFlag)
{
    return RunCheck(DM, Id, {KeyCD}, KeyCD, QString(), ResultNM, ErrorMes, ErrorFlag);
}

// The value of an integer column of qCheck's row.
int IntColumn(THelvinDM& DM, const char* Column)
{
    return DM.qCheck()->FieldByName(QString::fromLatin1(Column))->AsInteger();
}

} // namespace

// All checks share this single query of the legacy object, so a check overwrites the rows of the
// one before it.
THVQuery* THelvinDM::qCheck() const
{
    return &FLegacy->qCheck();
}

// The checks that are the common course alone.
#define HV_KEY_CHECK(Operation, Id)                                                                                \
    void THelvinDM::Operation(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)          \
    {                                                                                                              \
        RunKeyCheck(*this, Id, KeyCD, ResultNM, ErrorMes, ErrorFlag);                                              \
    }
// The macro defines each check whose only work is the common course on its key.
HV_KEY_CHECK(ErrorCheckMaker, ckMaker)

void THelvinDM::ErrorCheckMeisyo(const QString& MID, const QString& KeyCD, QString& ResultNM, QString& ErrorMes,
                                 bool& ErrorFlag)
{
    // MID "HINMOK" uses caption HINSYUCD; any other, for example "ABC", uses ABC_HINSYUCD.
    const QString caption = MID == QStringLiteral("HINMOK") ? QStringLiteral("HINSYUCD") : MID + QStringLiteral("_HINSYUCD");
    RunCheck(*this, ckMeisyo, {MID, KeyCD}, KeyCD, caption, ResultNM, ErrorMes, ErrorFlag);
}

HV_KEY_CHECK(ErrorCheckFuryo, ckFuryo)
HV_KEY_CHECK(ErrorCheckKanagata, ckKanagata)

void THelvinDM::ErrorCheckTokui(const QString& KeyCD, TTokuiTypeSet TypeSet, QString& ResultNM, QString& ErrorMes,
                                bool& ErrorFlag)
{
    // After a miss the common course has already set the error; the role flags are read only from
    // a found row.
    if (!RunKeyCheck(*this, ckTokui, KeyCD, ResultNM, ErrorMes, ErrorFlag))
        return;
    // Every role is looked at; the last one missing gives the message.
    if (TypeSet.Contains(tokuiSeikyuSaki) && IntColumn(*this, "SEIKYUSAKIFLG") == 0) {
        ErrorFlag = true;
        ErrorMes = gloOrvelLib_GetCaption(QStringLiteral("MES_ERRTOKUICDNOTSEIKYU"));
    }
    if (TypeSet.Contains(tokuiNouhinSaki) && IntColumn(*this, "NOUHINSAKIFLG") == 0) {
        ErrorFlag = true;
        ErrorMes = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NOTREGIST"), {Caption("TOKUICD"), Caption("NOUHINSAKI")});
    }
    if (TypeSet.Contains(tokuiZishaFlg) && IntColumn(*this, "ZISHAFLG") == 0) {
        ErrorFlag = true;
        ErrorMes = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NOTREGIST"), {Caption("TOKUICD"), Caption("JISYA")});
    }
}

HV_KEY_CHECK(ErrorCheckKPTN, ckKPTN)
HV_KEY_CHECK(ErrorCheckLocation, ckLocation)
HV_KEY_CHECK(ErrorCheckSagyo, ckSagyo)
HV_KEY_CHECK(ErrorCheckKikai, ckKikai)
HV_KEY_CHECK(ErrorCheckBumon, ckBumon)

THVQuery* THelvinDM::ErrorCheckBuzai(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    RunKeyCheck(*this, ckBuzai, KeyCD, ResultNM, ErrorMes, ErrorFlag);
    // The query is returned still open on the found row, so the caller can read further columns;
    // after a miss it is at Eof.
    return qCheck();
}

HV_KEY_CHECK(ErrorCheckKikaiGR, ckKikaiGR)
HV_KEY_CHECK(ErrorCheckTantoGR, ckTantoGR)

THVQuery* THelvinDM::ErrorCheckKikaiTBL(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    RunKeyCheck(*this, ckKikaiTBL, KeyCD, ResultNM, ErrorMes, ErrorFlag);
    return qCheck();
}

THVQuery* THelvinDM::ErrorCheckKikaiTBL(const QString& KeyCD, const QString& KoteiCD, QString& ResultNM,
                                        QString& ErrorMes, bool& ErrorFlag)
{
    // The grouping code must contain KoteiCD anywhere in its text: KeyCD "K01A" passes with
    // KoteiCD "01" and fails with "02". An empty KoteiCD skips the test.
    if (RunKeyCheck(*this, ckKikaiTBL, KeyCD, ResultNM, ErrorMes, ErrorFlag) && !KoteiCD.isEmpty() &&
        !KeyCD.contains(KoteiCD)) {
        ErrorFlag = true;
        ErrorMes = NotFoundMessage(KeyCD, QStringLiteral("KIKAITBLCD"));
    }
    return qCheck();
}

THVQuery* THelvinDM::ErrorCheckTantoTBL(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    RunKeyCheck(*this, ckTantoTBL, KeyCD, ResultNM, ErrorMes, ErrorFlag);
    return qCheck();
}

void THelvinDM::ErrorCheckSeizoNo(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    RunKeyCheck(*this, ckSeizoNo, KeyCD, ResultNM, ErrorMes, ErrorFlag);
    // The query is closed here, unlike the checks that hand it back.
    qCheck()->Close();
}

HV_KEY_CHECK(ErrorCheckBuhinCD, ckBuhinCD)

void THelvinDM::ErrorCheckBuhinKoMst(const QString& SeizoNo, const QString& KeyCD, QString& ResultNM,
                                     QString& ErrorMes, bool& ErrorFlag)
{
    // Only the parameter is trimmed; the empty test for the message uses the raw KeyCD, so a code
    // of blanks gets MES_NOTFOUND rather than MES_NULLERROR.
    RunCheck(*this, ckBuhinKoMst, {SeizoNo, KeyCD.trimmed()}, KeyCD, QString(), ResultNM, ErrorMes, ErrorFlag);
}

void THelvinDM::ErrorCheckKeikakuMst(const QString& SeizoNo, const QString& BuNo, const QString& KeyCD,
                                     QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    RunCheck(*this, ckKeikakuMst, {SeizoNo, BuNo.trimmed(), KeyCD.trimmed()}, KeyCD, QString(), ResultNM, ErrorMes,
             ErrorFlag);
}

HV_KEY_CHECK(ErrorCheckKOTEID, ckKOTEID)
HV_KEY_CHECK(ErrorCheckKOTEIC, ckKOTEIC)
HV_KEY_CHECK(ErrorCheckKOTEIK, ckKOTEIK)
HV_KEY_CHECK(ErrorCheckKOTEIG, ckKOTEIG)
HV_KEY_CHECK(ErrorCheckJIGU, ckJIGU)
HV_KEY_CHECK(ErrorCheckSeizoKbn, ckSeizoKbn)
HV_KEY_CHECK(ErrorCheckSiire, ckSiire)

void THelvinDM::ErrorCheckSiire2(const QString& KeyCD, int ToriKbn, QString& ResultNM, QString& ErrorMes,
                                 bool& ErrorFlag)
{
    // The name is read only once every demand holds.
    QString name;
    // On a miss ResultNM receives the name RunCheck has just emptied; on a failed demand below it
    // keeps the caller's value.
    if (!RunKeyCheck(*this, ckSiire2, KeyCD, name, ErrorMes, ErrorFlag)) {
        ResultNM = name;
        return;
    }
    struct TKindDemand
    {
        const char* Column;
        QString Caption;
    };
    const TKindDemand demands[] = {
        {"SIKBN", Caption("SIIRESAKI")},
        {"GAIKBN", Caption("GAICYUSAKI")},
        {"SYANIKBN", Caption("GAICYUSAKI") + u'/' + Caption("SYANAIBETUKOUJYOU")},
    };
    // ToriKbn 1 demands SIKBN, 2 GAIKBN and 3 SYANIKBN to be non-zero; any other value makes no
    // demand.
    if (ToriKbn >= 1 && ToriKbn <= 3 && IntColumn(*this, demands[ToriKbn - 1].Column) == 0) {
        ErrorFlag = true;
        ErrorMes = gloOrvelLib_GetMessage(QStringLiteral("MES_ERRSEL_KOTEICD"), demands[ToriKbn - 1].Caption);
        return;
    }
    // With user code 74 set, a supplier whose TORIHIKIKBN is 1 is refused, after the kind demand
    // has passed.
    if (::HVSetUp().UserCode[74] && IntColumn(*this, "TORIHIKIKBN") == 1) {
        ErrorFlag = true;
        ErrorMes = QStringLiteral("指定した") + Caption("SICD") + QStringLiteral("は取引停止中です。");
        return;
    }
    ResultNM = name;
}

THVQuery* THelvinDM::ErrorCheckJiguTbl(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    RunKeyCheck(*this, ckJiguTbl, KeyCD, ResultNM, ErrorMes, ErrorFlag);
    return qCheck();
}

void THelvinDM::ErrorCheckSomeBucketMst(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)
{
    ErrorFlag = false;
    // Every bucket is read once into two parallel lists, and each item is then matched in memory.
    THVQuery& q = *queBucket();
    q.Close();
    q.SQL().SetLines({QStringLiteral(" SELECT BUCKETCD, BUCKETNM FROM BUCKETMST ORDER BY BUCKETCD ")});
    q.Open();
    QStringList codes, names;
    for (q.First(); !q.Eof(); q.Next()) {
        codes << q.FieldByName(QStringLiteral("BUCKETCD"))->AsString();
        names << q.FieldByName(QStringLiteral("BUCKETNM"))->AsString();
    }
    q.Close();

    const QStringList items = plat::CommaTextItems(KeyCD);
    QStringList unknown;
    ResultNM.clear();
    for (int i = 0; i < items.size(); ++i) {
        // Blanks are removed from each item and codes are matched case-insensitively, the first
        // match winning.
        const QString item = QString(items[i]).remove(u' ');
        // A comma is written for every position, found or not: items "A", "X", "B" with only A and
        // B known give "nameA,,nameB" and list X as unknown.
        if (i > 0)
            ResultNM += u',';
        int found = -1;
        for (int c = 0; c < codes.size() && found < 0; ++c)
            if (codes[c].compare(item, Qt::CaseInsensitive) == 0)
                found = c;
        if (found >= 0) {
            ResultNM += names[found];
        } else if (!item.isEmpty()) {
            ErrorFlag = true;
            unknown << item;
        }
    }
    if (ErrorFlag)
        ErrorMes = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Caption("BUCKETCD")) +
                   QStringLiteral("\r\n") + unknown.join(u',');
}

bool THelvinDM::TableExists(const QString& ATableName)
{
    THVQuery& q = *qCheck();
    q.Close();
    q.SQL().SetText(QStringLiteral("select * from user_tables where table_name = :TABLENAME "));
    q.ParamByName(QStringLiteral("TABLENAME"))->SetAsString(ATableName);
    q.Open();
    // A row means the table exists; the name is compared exactly as given.
    const bool exists = !q.Eof();
    q.Close();
    return exists;
}

QString THelvinDM::CodeToName(const QString& TABLE, const QString& FIELD, const QString& DATA, const QString& NMFIELD)
{
    CheckIdentifiers(QStringLiteral("CodeToName"), TABLE, {FIELD, NMFIELD});
    // Runs on the queGetSysDate query. An empty result stands both for no row and for a row whose
    // name column is empty.
    return RunByName(*queGetSysDate(),
                     QStringLiteral("SELECT ") + FIELD + QStringLiteral(" ,") + NMFIELD + QStringLiteral("  FROM ") +
                         TABLE + QStringLiteral(" WHERE ") + FIELD + QStringLiteral(" = :DATA"),
                     DATA, [&](THVQuery& q) { return q.Eof() ? QString() : q.FieldByName(NMFIELD)->AsString(); });
}

bool THelvinDM::OverlapCheck(const QString& TABLE, const QString& FIELD, const QString& DATA)
{
    CheckIdentifiers(QStringLiteral("OverlapCheck"), TABLE, {FIELD});
    // True when at least one row has FIELD equal to DATA; DATA is bound as a parameter, while the
    // checked names are pasted into the statement.
    return RunByName(*queGetSysDate(),
                     QStringLiteral(" SELECT ") + FIELD + QStringLiteral("   FROM ") + TABLE + QStringLiteral("  WHERE ") +
                         FIELD + QStringLiteral(" = :DATA"),
                     DATA, [](THVQuery& q) { return !q.Eof(); });
}

#undef HV_KEY_CHECK
