/*
 * Holds the settings-derived state of the plan data module and runs its creation and shutdown
 * steps. CreateRest reads the settings object and resources, adds the dynamic fields the switches
 * ask for and writes the statement texts, and only then resolves parameter handles by name against
 * those texts. Handles for the order-header statements go into UpdSeizoParams and InsSeizoParams
 * by column position; the rest go into the unit-level LqpParamHandles map. Each dynamic field is
 * recorded with the address of the member that holds it, so FreeDynamicFields can remove it and
 * null that member whether DestroyBegin or the destructor runs first.
 */
#include "plan/module/lqp_module_base.h"

#include <QCoreApplication>

#include "common/helvin_dm.h"
#include "component/hatuban.h"
#include "component/hv_query.h"
#include "plan/editing/keikaku_buffer_list.h"
#include "plan/module/lqp_statements.h"
#include "plan/schedule/pert_setup.h"
#include "platform/text.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

std::unique_ptr<QStringList> AdminLevelList;
QStringList TorikbnItems;
QString LqpOptFolder3;
std::map<QString, std::map<QString, THVParam*>> LqpParamHandles;

namespace {

// Range forms in the lists, such as USERNO1..6, are left to LqpExpandNames; the names are written
// in upper case to match HandleOf's upper-casing of the asked column.
QStringList Expand(const char* Names)
{
    return LqpExpandNames(QString::fromLatin1(Names));
}

// The parameters of InsKeikakuJWmst that a save fills.
const char* const kListA =
    "KMSEQNO SETNO SETSEQNO WARIKOKBN JKBN JDANKBN NONDISPLAYFLG WARISURYO JSURYO JH JMAEDANH JATODANH JYUJINH "
    "JMUJINH JNISUU JYMDS JMAEYMDE JKIKAIYMDS JKIKAIYMDE JATOYMDS JYMDE JTANTOCD JATOTANTOCD JKIKAICD JJIGUCD JSICD "
    "MAEDANZANH YUJINZANH MUJINZANH ATODANZAN ZANNISUU SINCYOKU MUJINSINCYOKU ATODANSINCYOKU JMISSH FURYOCD SAGYOCD "
    "INPTANTOCD UPDTANTOCD UPDYMD WARIMAEDANH WARIYUJINH WARIMUJINH WARIATODANH WARIYMDS WARIMAEDANYMDE "
    "WARIKIKAIKAKOE WARIYMDE WARIKIKAIYMDS WARIKIKAIYMDE WARIATODANYMDS SEIZONO JYUJINYMDE WARIYUJINYMDE JMAETANTOCD";

// The parameters of UpdBuhinKoMst.
const char* const kListB =
    "KISYUCD SEIZONO BKSEQNO BUSEQNO BUNO BUBAN OYABUBAN SAGYOCD BUCD BUNM ZUBAN ZUBAN2 BUYUUSENDO DENFLG JIGUFLG "
    "KOUTEISUU BIKOU KEIKBN TEHAIKBN IKKATUKBN BUKBN SURYO ZAISITUCD ZAISITU SIZEBIKOU KSIZEW KSIZED KSIZEH MSIZEP "
    "MSIZEL SYORI1..5 SYORIGAICYUCD1..5 KOUNYUSICD KOUNYUHINNM KOUNYUHINKATA MAKERCD MAKERNM_S KOUNYUHINSUU "
    "KOUNYUHINTANKA KOUNYUCYUBAN SYUTUZUYOTEIYMD SYUTUZUYMD HACYUYMD NYUUKAYOTEIYMD NYUUKAYMD CYAKUYMD KNOUKIYMD1..3 "
    "JCYAKUYMDS JYMDE HAISOYMD KEIDANH KEIYUJINH KEIMUJINH JDANH JYUJINH JMUJINH JKIN BUNRUINKEY1..5 "
    "BUNRUIAKEY1..5 OPTION1..8 BUNM2 HACYUSAKIGR MSASHINE MSITEINOUKIYMD MIRAIYMD MKIGENYMD IMAGE LAYOUT CLEARANCE "
    "DENKYOKUOYABUNO ZUBANKAITEINO KOUDO HYOUMENSYORI HACYUCD1 HACYUCD2 DATASYURUI EXCELFILE OPTIONDATE1..3 "
    "OPTIONNUM1..3 OPTIONFLG1 OPTIONFLG2 READSEIZONO UPDTANTOCD HINSYUCD FURYOBUMONCD LOTSURYO JYUSURYO OPTIONFILE3 "
    "GKSEQNO BSYUBETUCD SYANIKBN JIKANKAKUFLG BUSEQNO1..5 BUHINLEVEL OYABUNO BUZAICD FURYOCD";

// The parameters of UpdKeikakuMst (MEMO_2, MEMO_3 and GKOTEICD only under
// their switches).
const char* const kListC =
    "KMSEQNO SEIZONO BUSEQNO KOTEISEQNO BUNO KOTEINO KEIKOTEICD SORTYMD KEIKBN KEIH TADAISETKBN TADAIMIN TADAIMAX "
    "TADAIDOUJIKBN SETSURYO ATODANDOUITUKBN KEIMAEDANH KEIMUJINH KEIYUJINH KEIATODANH KEINAKADANH KEIKOMAEDANH "
    "KEIKOMUJINH KEIKOYUJINH KEIKOATODANH KEIKONAKADANH KEIKAKUNISUU KOTEINOUKIYMD JIKANKAKUD JIKANKAKUH "
    "JIOKURISURYO SLEVEL KNAIYOU BIKOU KIKAIWARIGR TANTOWARIGR KIKAICD TANTOCD JIGUCD TORIKBN SICD SIWARICD "
    "WAKUYMDS WAKUYMDE SAISOUYMDS SAISOUYMDE SAICHIYMDS SAICHIYMDE HACYUTANI HACYUTANICD HACYUSURYO HACYUTANKA "
    "HACYUKIN HACYUKBN MEMO KIKAIRES TANTORES JIGURES DOUJIKKBN RENZOKUKKBN GROUPEKBN ZUMENKBN TANTOGAEKBN "
    "OPTION1..3 OPTIONDATE1..3 OPTIONNUM1..3 MOTOSEIZONO MOTOBUNO MOTOKOTEINO GRSEQNO JUNFUDOGRSEQNO FURYOCD "
    "SAGYOCD OPTIONFILE1..4 CRITICALFLG CRITICALHINT OPTIONFLG1 UPDTANTOCD MEMO2 BLOCKNISUU WARITUKEKBN JIGUWARIGR "
    "INITIALYMDS INITIALYMDE RATECD CONVRATE RATECALCKBN1..3 FCHACYUTANKA FCHACYUKIN GKSEQNO GKSEQNOGR "
    "RENZOKUKOTEINO MEMO_2 MEMO_3 SAVEMAEDANH SAVEYUJINH SAVEMUJINH SAVEATODANH GAICYUH SAVEGAICYUH KAKOSURYO "
    "CAMKMSEQNO GKOTEICD";

// The parameters of UpdKeikakuJWMst, resolved in step 19.
const char* const kUpdKeikakuJWList =
    "KMSEQNO SETNO WARIKOKBN WARISURYO SINCYOKU MUJINSINCYOKU ATODANSINCYOKU FURYOCD SAGYOCD UPDTANTOCD UPDYMD "
    "WARIMAEDANH WARIYUJINH WARIMUJINH WARIATODANH WARIYMDS WARIMAEDANYMDE WARIKIKAIKAKOE WARIYMDE WARIKIKAIYMDS "
    "WARIKIKAIYMDE WARIATODANYMDS NONDISPLAYFLG WARIYUJINYMDE SEIZONO";

// Gives one handle per column at the same position as in Columns, so a column's index in the list
// is also its handle's index; a column the statement lacks gets whatever FindParam returns for it.
std::vector<THVParam*> LookUp(THVQuery* Query, const QStringList& Columns)
{
    std::vector<THVParam*> handles;
    handles.reserve(static_cast<size_t>(Columns.size()));
    for (const QString& c : Columns)
        handles.push_back(Query->FindParam(c));
    return handles;
}

// Upper-cases the asked name before the search, so "seizono" finds SEIZONO; the size check gives
// nullptr for every column while Handles is still empty, that is before CreateRest has filled it.
THVParam* HandleOf(const QStringList& Columns, const std::vector<THVParam*>& Handles, const QString& Column)
{
    const qsizetype i = Columns.indexOf(plat::UpperCase(Column));
    return i >= 0 && static_cast<size_t>(i) < Handles.size() ? Handles[static_cast<size_t>(i)] : nullptr;
}

} // namespace

// ---- Parameter records --------------------------------------------------------------

const QStringList& TUpdSeizoParams::Columns()
{
    // SM_pSEIZOTANTCD is the handle of column SEIZOTANTOCD; KATANM1 and
    // KATANM2 are not columns of the update and stay empty.
    static const QStringList columns = Expand(
        "SEIZONO KATACD KATANM1 KATANM2 TANTOCD HINNM1 HINNM2 TOKUICD JYUNO KYAKUHINBAN MH YUUSENDO BUSUU BULASTNO "
        "JYUYMD SYUTUZUYMD CYAKUYMD KNOUKIYMD ENOUKIYMD KANRYOYMD KENSYUYMD SEIZOKBN SEIZOKAISUU MEMO00..04 "
        "KATABUNRUICD JYUKIN MKIN MNO BIKOU IMAGENO USERNO1..6 USERCO1..6 OPTIONFILE1..3 MEMO SURYO "
        "NYURYOKUKBN1..3 BUSIZE ZUBAN KANSETUKBN EIGYOTANTOCD SEKKEITANTOCD SEIZOTANTOCD KOUTEIINPYMD OYAFLG "
        "OYASEIZONO SPAREFLG KYUSYUTSUKBN KISYUCD SEIHINCD KOTEIPCD GKSEQNO LONGMEMO00 BUMONCD");
    // The list is built on the first call only, and every later call from any instance returns the
    // same object, so the positions Handles relies on never shift.
    return columns;
}

THVParam* TUpdSeizoParams::Get(const QString& Column) const
{
    return HandleOf(Columns(), Handles, Column);
}

const QStringList& TInsSeizoParams::Columns()
{
    static const QStringList columns = Expand(
        "SEIZONO KATACD HINNM1 HINNM2 TANTOCD TOKUICD JYUNO KYAKUHINBAN MH YUUSENDO BUSUU BULASTNO JYUYMD SYUTUZUYMD "
        "CYAKUYMD KNOUKIYMD ENOUKIYMD KANRYOYMD KENSYUYMD SEIZOKBN SEIZOKAISUU MEMO00..04 KATABUNRUICD JYUKIN MKIN "
        "MNO BIKOU IMAGENO USERNO1..6 USERCO1..6 MEMO SURYO NYURYOKUKBN1..3 BUSIZE ZUBAN KANSETUKBN EIGYOTANTOCD "
        "SEKKEITANTOCD SEIZOTANTOCD KOUTEIINPYMD OPTIONFILE1..3 KEIH JKAKAKU OPTION1..5 OPTIONDATE1..6 "
        "OPTIONNUM1..3 ZANGYOLEVEL SYSTEMOPTION INPTANTOCD HINSYUCD SEIKYUTOKUICD GKSEQNO LONGMEMO00 OYAFLG "
        "OYASEIZONO SPAREFLG KYUSYUTSUKBN KISYUCD SEIHINCD KOTEIPCD BUMONCD");
    return columns;
}

THVParam* TInsSeizoParams::Get(const QString& Column) const
{
    return HandleOf(Columns(), Handles, Column);
}

// Empties the three unit-level values; AdminLevelList is freed by DestroyBegin instead.
void LqpFinalizeUnit()
{
    TorikbnItems.clear();
    LqpOptFolder3.clear();
    LqpParamHandles.clear();
}

// ---- Pure rules ------------------------------------------------------------------------

TKotei_Edit_Limit LqpKoteiEditLimitOf(int Value)
{
    // The values 1 to 3 map to the three limits in order; 0, negative values and anything above 3
    // give kmlNone.
    switch (Value) {
    case 1: return kmlWarituke;
    case 2: return kmlCyakusyu;
    case 3: return kmlKanryo;
    default: return kmlNone;
    }
}

QStringList LqpAdminLevels(const QString& Permission)
{
    QStringList levels;
    // Example: Permission "C" gives A and B, and "A" gives an empty list. A Permission that is not
    // a single upper-case letter, such as "c", "AB" or empty, never matches, so all 26 letters
    // come back.
    for (char c = 'A'; c <= 'Z'; ++c) {
        const QString letter(QLatin1Char{c});
        if (letter == Permission)
            break;
        levels << letter;
    }
    return levels;
}

QStringList LqpSplitTorikbn(const QString& Text)
{
    QStringList items;
    // Without this check the final append would return one empty item for empty text.
    if (Text.isEmpty())
        return items;
    QString cur;
    // Example: "1;2;" gives "1", "2" and ""; ";" alone gives two empty items; no trimming is done.
    for (const QChar c : Text) {
        if (c == u';') {
            items << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    items << cur;
    return items;
}

void LqpEditModeOf(bool UserCode71, bool UserCode82, const QStringList& Params, int AProgramKind,
                   bool& EditRestriction, TEditMode& StartUpEditMode)
{
    // Either switch turns the restriction on, and any parameter equal to /EDIT=Y in any letter
    // case turns it off whatever the switches say. Example: switch 71 on with parameter /edit=y
    // gives no restriction.
    EditRestriction = UserCode71 || UserCode82;
    StartUpEditMode = emNone;
    for (const QString& p : Params) {
        if (p.contains(QStringLiteral("VIEW"))) // case-sensitive, anywhere
            StartUpEditMode = emView;
        if (plat::UpperCase(p) == u"/EDIT=Y")
            EditRestriction = false;
    }
    // The program kind overrides the parameters: 22 forces emJiseki, 30 forces emView, and any
    // other kind keeps what the parameters chose.
    if (AProgramKind == 22)
        StartUpEditMode = emJiseki;
    else if (AProgramKind == 30)
        StartUpEditMode = emView;
}

// ---- TLqpModuleBase --------------------------------------------------------------------

TLqpModuleBase::TLqpModuleBase(const TCentral& Central) : TLqpComponents(Central) {}

TLqpModuleBase::~TLqpModuleBase()
{
    // Whatever the shutdown steps did not free goes here, in their order.
    FreeDynamicFields();
}

void TLqpModuleBase::CreateBegin()
{
    // Clears both events, then gives a new, empty buffer list that replaces any previous one.
    OnProgress = nullptr;
    OnAddKeikakuBuffer = nullptr;
    FKeikakuBufferList = std::make_unique<TKeikakuBufferList>();
}

void TLqpModuleBase::CreateRest(const std::function<void()>& InstallChangeSeizoNo)
{
    QStringList params = QCoreApplication::arguments();
    // removeFirst needs a non-empty list, hence the guard.
    if (!params.isEmpty())
        params.removeFirst(); // the program's own path is no parameter
    CreateRest(InstallChangeSeizoNo, params, ProgramKind);
}

void TLqpModuleBase::CreateRest(const std::function<void()>& InstallChangeSeizoNo, const QStringList& Params,
                                int AProgramKind)
{
    // setup is a reference, so the write to BuhinLevelKanri in step 15 changes the object HVSetUp
    // returns to every later caller.
    THVSetUp& setup = HVSetUp();

    // 3.
    HATUBAN()->SetHttp(Central().httpSeq);
    // 4.
    FBuhinErrs = std::make_unique<QMap<QString, QString>>();
    FKoteiErrs = std::make_unique<QMap<QString, QString>>();
    // 5.
    opdMainmenu().Filter = gloOrvelLib_GetMessageArgs(QStringLiteral("DLGFILTER_ALL"), {QStringLiteral("*.*")});
    // 6.
    ColMikeikaku = 0x00FFFFFF;
    // Each value is 00BBGGRR as TLqpColor defines; ColKensyuKan copies ColKanryo's value as it
    // stands here and does not follow later changes to it.
    ColChudan = 0x000000FF;
    ColKeikaku = 0x00008000;
    ColChakkou = 0x00800080;
    ColKanryo = 0x0000FFFF;
    ColSinchoku = 0x00000080;
    ColKeikakuNG = 0x000000FF;
    ColGaicyu = 0x0000FFFF;
    ColFETDelete = 0x00808080;
    ColKensyuKan = ColKanryo;
    ColHacyuZumi = 0x00FFE17D;
    // 7.
    const char* const kinds[] = {"TUJYOUWARITUKE",  "TADAIWARITUKE",    "SIIREGAICYU",
                                 "RENZOKUWARITUKE", "KOROGASIWARITUKE", "BUCKETWARITUKE"};
    // Entry k is the index, a colon and the caption of kinds[k]; entry 2, for example, is "2:"
    // followed by the caption for SIIREGAICYU.
    for (int k = 0; k < 6; ++k)
        cnWARITUKEKBN[static_cast<size_t>(k)] =
            QString::number(k) + QStringLiteral(":") + gloOrvelLib_GetCaption(QString::fromLatin1(kinds[k]));
    // 8.
    if (setup.GetUserCode(71) && InstallChangeSeizoNo)
        InstallChangeSeizoNo();
    // 9.
    CloseFlg = false;
    GaibuKOpen = false;
    // 10.
    TorikbnItems = LqpSplitTorikbn(HVResource().getResource(QStringLiteral("CB_TORIKBN")));
    // 11. Zero-filled first: Initialize leaves the date items to the ini reader.
    auto pert = std::make_unique<TPertSetUpRec>();
    pert->Initialize();
    // The record is stored only after Initialize returns, so an exception from Initialize leaves
    // FPertSetUpRec as it was and the local record is freed.
    FPertSetUpRec = std::move(pert);
    // 12.
    FKotei_Edit_Limit = LqpKoteiEditLimitOf(setup.Kotei_Edit_Limit);
    // 13.
    AdminLevelList = std::make_unique<QStringList>(LqpAdminLevels(setup.Kotei_Edit_Permission));
    // 14.
    ReadDataBase = Central().Database;

    // 15. The part-level switch is written into the settings object between
    // the memo and the rate fields, before any text is built from it.
    if (setup.GetUserCode(12)) {
        // The same switch decides in step 18 whether MEMO_2 and MEMO_3 stay in UpdKeikakuMst's
        // parameter list, so fields and parameters are added or left out together.
        AddDynamicField(dgMemo, kaMEMO_2, "kaMEMO_2", "MEMO_2", ftString, 4000, KeikakuA());
        AddDynamicField(dgMemo, kaMEMO_3, "kaMEMO_3", "MEMO_3", ftString, 4000, KeikakuA());
    }
    setup.BuhinLevelKanri =
        LqpBuhinLevelKanriOf(LqpLoginUserCode(37), setup.GetUserCode(49), setup.GetUserCode(63));
    if (setup.Rate_use) {
        AddDynamicField(dgRate, kaRATECD, "kaRATECD", "RATECD", ftString, 6, KeikakuA());
        AddDynamicField(dgRate, kaCONVRATE, "kaCONVRATE", "CONVRATE", ftFloat, 0, KeikakuA());
        AddDynamicField(dgRate, kaFCHACYUTANKA, "kaFCHACYUTANKA", "FCHACYUTANKA", ftFloat, 0, KeikakuA());
        AddDynamicField(dgRate, kaFCHACYUKIN, "kaFCHACYUKIN", "FCHACYUKIN", ftFloat, 0, KeikakuA());
        AddDynamicField(dgRate, kaRATECALCKBN1, "kaRATECALCKBN1", "RATECALCKBN1", ftFloat, 0, KeikakuA());
        AddDynamicField(dgRate, kaRATECALCKBN2, "kaRATECALCKBN2", "RATECALCKBN2", ftFloat, 0, KeikakuA());
        AddDynamicField(dgRate, kaRATECALCKBN3, "kaRATECALCKBN3", "RATECALCKBN3", ftFloat, 0, KeikakuA());
    }
    // The cost fields go on KeikakuA except JdKINSUM, which goes on JISEKIDATA; login code 29 also
    // decides in step 18 whether GKOTEICD is resolved.
    if (LqpLoginUserCode(29)) {
        AddDynamicField(dgCost, KaGKOTEICD, "KaGKOTEICD", "GKOTEICD", ftString, 0, KeikakuA());
        AddDynamicField(dgCost, KaGHIMOKUCD, "KaGHIMOKUCD", "GHIMOKUCD", ftFloat, 0, KeikakuA());
        AddDynamicField(dgCost, KaYUJINTANKA, "KaYUJINTANKA", "MYUJINTANKA", ftFloat, 0, KeikakuA());
        AddDynamicField(dgCost, KaMUJINTANKA, "KaMUJINTANKA", "MMUJINTANKA", ftFloat, 0, KeikakuA());
        AddDynamicField(dgCost, JdKINSUM, "JdKINSUM", "KINSUM", ftFloat, 0, JISEKIDATA());
        AddDynamicField(dgCost, KaGKOTEINM, "KaGKOTEINM", "GKOTEINM", ftString, 0, KeikakuA());
        AddDynamicField(dgCost, KaGHIMOKUNM, "KaGHIMOKUNM", "GHIMOKUNM", ftString, 0, KeikakuA());
        AddDynamicField(dgCost, KaMITUTANKA, "KaMITUTANKA", "MITUTANKA", ftFloat, 0, KeikakuA());
    }

    // 16.
    const TLqpSwitches switches = TLqpSwitches::Current();
    // One snapshot of the switches, taken after the write in step 15, feeds these texts and the
    // option statements built in step 18 and step 21.
    KeikakuA()->SQL().SetLines(BuildKeikakuASelect(switches));
    const TLqpSaveStatements save = BuildSaveStatements(switches);
    queInsKeikakumst()->SQL().SetLines(save.queInsKeikakumst);
    UpdKeikakuMst()->SQL().SetLines(save.UpdKeikakuMst);
    UpdBuhinKoMst()->SQL().SetLines(save.UpdBuhinKoMst);
    queInsBuhinkomst()->SQL().SetLines(save.queInsBuhinkomst);
    queInsSeizoMst()->SQL().SetLines(save.queInsSeizoMst);
    UpdSeizo()->SQL().SetLines(save.UpdSeizo);
    // 17.
    LqpOptFolder3 = setup.OPTFOLDER3;

    // 18.
    LqpParamHandles.clear();
    // The map is emptied first, so a second CreateRest does not keep handles from the first. Where
    // a statement's text is built here, as for queInsSeizoOpt and queUpdSeizoopt, it is set before
    // its names are resolved.
    ResolveParams(QStringLiteral("InsKeikakuJWmst"), Expand(kListA));
    ResolveParams(QStringLiteral("UpdBuhinKoMst"), Expand(kListB));
    UpdBuhinkoOpt()->SQL().SetLines(BuildUpdBuhinkoOpt(switches.UserCode90));
    ResolveParams(QStringLiteral("DelBuhinKo2"), Expand("SEIZONO BUNO"));
    ResolveParams(QStringLiteral("DelBuhinkoOpt"), Expand("SEIZONO BUNO"));
    // UpdSeizo and queInsSeizoMst got their texts in step 16, so their handles are looked up here
    // by column position and kept out of LqpParamHandles.
    UpdSeizoParams.Handles = LookUp(UpdSeizo(), TUpdSeizoParams::Columns());
    InsSeizoParams.Handles = LookUp(queInsSeizoMst(), TInsSeizoParams::Columns());
    queInsSeizoOpt()->SQL().SetLines(BuildInsSeizoOpt(switches.UserCode90));
    ResolveParams(QStringLiteral("queInsSeizoOpt"), Expand("SEIZONO KEIZANH KANRYOFLG COLOR"));
    queUpdSeizoopt()->SQL().SetLines(BuildUpdSeizoOpt(switches.UserCode90));
    ResolveParams(QStringLiteral("queUpdSeizoopt"), Expand("SEIZONO READSEIZONO KEIZANH KANRYOFLG COLOR"));
    QStringList listC = Expand(kListC);
    // Example: with switch 12 off and login code 29 on, MEMO_2 and MEMO_3 are dropped but GKOTEICD
    // is still resolved.
    if (!setup.GetUserCode(12)) {
        listC.removeAll(QStringLiteral("MEMO_2"));
        listC.removeAll(QStringLiteral("MEMO_3"));
    }
    if (!LqpLoginUserCode(29))
        listC.removeAll(QStringLiteral("GKOTEICD"));
    ResolveParams(QStringLiteral("UpdKeikakuMst"), listC);
    ResolveParams(QStringLiteral("InsKeikakuOpt"), Expand("KMSEQNO KANRYOFLG GROUPMARK GROUPTITLE"));
    ResolveParams(QStringLiteral("UpdKeikakuOpt"), Expand("KMSEQNO KANRYOFLG"));
    ResolveParams(QStringLiteral("UpdKeikakuOpt2"), Expand("KMSEQNO GROUPMARK GROUPTITLE"));
    ResolveParams(QStringLiteral("DelKeikaku2"), Expand("KMSEQNO"));
    ResolveParams(QStringLiteral("DelKeikakuOpt"), Expand("KMSEQNO"));
    ResolveParams(QStringLiteral("DelKeikakujw"), Expand("KMSEQNO"));
    ResolveParams(QStringLiteral("InsLinkMst"),
                  Expand("MOTOSEIZONO MOTOKMSEQNO MOTOBUNO MOTOKOTEINO SAKISEIZONO SAKIKMSEQNO SAKIBUNO SAKIKOTEINO"));
    ResolveParams(QStringLiteral("queDelLinkmst"), Expand("SEIZONO"));

    // 19.
    YOKUJITU = gloOrvelLib_GetCaption(QStringLiteral("YOKUJITU"));
    KANSETU = gloOrvelLib_GetCaption(QStringLiteral("KANSETU"));
    ResolveParams(QStringLiteral("UpdKeikakuJWMst"), Expand(kUpdKeikakuJWList));

    // 20.
    LqpEditModeOf(setup.GetUserCode(71), setup.GetUserCode(82), Params, AProgramKind, FEditRestriction,
                  FStartUpEditMode);

    // 21.
    queKOUTEIKMST()->SQL().SetLines(BuildKOUTEIKMST(switches.SectoralMode, switches.UserCode85));
}

void TLqpModuleBase::ResolveParams(const QString& Statement, const QStringList& Names)
{
    // Query raises Exception for a name outside the catalogue, which stops the creation part-way.
    // Indexing the map creates the statement's entry; a name given twice keeps the later lookup,
    // and a name the statement lacks is stored with FindParam's result for it.
    THVQuery* q = Query(Statement);
    std::map<QString, THVParam*>& handles = LqpParamHandles[Statement];
    for (const QString& name : Names)
        handles[name] = q->FindParam(name);
}

void TLqpModuleBase::AddDynamicField(TDynamicGroup Group, THVReqField*& Ref, const char* Name, const char* Column,
                                     TFieldType Type, int Size, THVQuery* Query)
{
    // The field is added to the query first and its pointer written into the member that Ref
    // names; the record keeps that member's address, so freeing can null the same member.
    Ref = Query->AddField(QString::fromLatin1(Column), Type, Size, QString::fromLatin1(Name));
    FDynamicFields.push_back({Group, Query, &Ref});
}

void TLqpModuleBase::FreeDynamicFields()
{
    // Exactly the fields the creation made, whatever the settings say now:
    // the rate fields, then the memo fields, then the cost fields.
    for (TDynamicGroup group : {dgRate, dgMemo, dgCost})
        for (const TDynamicField& f : FDynamicFields)
            if (f.Group == group) {
                f.Query->RemoveField(*f.Ref);
                *f.Ref = nullptr;
            }
    // Clearing the list makes a second call do nothing, so the destructor can call it after
    // DestroyBegin already has.
    FDynamicFields.clear();
}

void TLqpModuleBase::DestroyBegin()
{
    // 1.
    OnAddKeikakuBuffer = nullptr;
    // 2. A workbook handed to the desktop belongs to the user's application:
    // there is nothing to quit.
    XlAppFlg = false;
    // 3. to 5.
    FreeDynamicFields();
    // 6.
    AdminLevelList.reset();
}

void TLqpModuleBase::DestroyEnd()
{
    // 8.
    FPertSetUpRec.reset();
    // 9.
    FKeikakuBufferList.reset();
    FBuhinErrs.reset();
    FKoteiErrs.reset();
}

void TLqpModuleBase::KeikakuChangeSeizoNo(const QString& IniSeizoNo, const QString& ChgSeizoNo)
{
    // Close comes first so the text and parameters can be replaced; the new number binds to
    // SEIZONO and the old one to READSEIZONO, so rows holding the old number take the new one.
    THVQuery& q = *qWork();
    q.Close();
    q.SQL().SetLines({QStringLiteral("UPDATE SYUKKAMST SET SEIZONO = :SEIZONO, UPDYMD = SYSDATE"),
                      QStringLiteral("WHERE SEIZONO = :READSEIZONO")});
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(ChgSeizoNo);
    q.ParamByName(QStringLiteral("READSEIZONO"))->SetAsString(IniSeizoNo);
    // Writing statements are not sent: the statement stays in qWork.
    q.ExecSQL();
}
