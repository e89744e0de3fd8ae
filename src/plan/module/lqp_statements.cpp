/*
 * Builds SQL statement texts, each returned as a list of lines: the flat read of one order with
 * its parts and steps, the insert and update texts for steps, parts and the order header, the
 * option-table statements, and a lookup for one step kind. The fixed parts are held as raw
 * strings, or as space-separated column names in which "NAME1..3" is shorthand for a numbered
 * range that LqpExpandNames expands. TLqpSwitches picks which optional columns, tables and
 * conditions are added. For many read columns, a switched-off option gives a constant under the
 * same alias instead. The insert and update texts share column lists, with audit columns renamed
 * from INP to UPD and dates taken from SYSDATE.
 */
#include "plan/module/lqp_statements.h"

#include <QRegularExpression>

namespace {

// The base select list of the flat order read, one item per line.
const char* const kKeikakuABase = R"SQL(SELECT
BM.BKSEQNO
,BM.BUBAN
,BM.BUCD
,BM.BUNM
,BM.ZUBAN
,BM.ZUBAN2
,BM.BUYUUSENDO
,BM.DENFLG
,BM.JIGUFLG
,BM.KOUTEISUU
,BM.KEIKBN
,BM.BIKOU B_BIKOU
,BM.TEHAIKBN
,BM.IKKATUKBN
,BM.BUKBN
,BM.SURYO B_SURYO
,BM.ZAISITUCD B_ZAISITUCD
,BM.SIZEBIKOU
,BM.ZAISITU B_ZAISITU
,BM.KSIZEW
,BM.KSIZED
,BM.KSIZEH
,BM.MSIZEP
,BM.MSIZEL
,BM.SYORI1
,BM.SYORI2
,BM.SYORI3
,BM.SYORI4
,BM.SYORI5
,BM.SYORIGAICYUCD1
,BM.SYORIGAICYUCD2
,BM.SYORIGAICYUCD3
,BM.SYORIGAICYUCD4
,BM.SYORIGAICYUCD5
,BM.KOUNYUSICD
,BM.KOUNYUHINNM
,BM.KOUNYUHINKATA
,BM.MAKERCD
,BM.MAKERNM_S
,BM.KOUNYUHINSUU
,BM.KOUNYUHINTANKA
,BM.KOUNYUCYUBAN
,BM.SYUTUZUYOTEIYMD
,BM.SYUTUZUYMD
,BM.HACYUYMD
,BM.NYUUKAYOTEIYMD
,BM.NYUUKAYMD
,BM.KNOUKIYMD1
,BM.CYAKUYMD B_CYAKUYMD
,BM.KNOUKIYMD2
,BM.KNOUKIYMD3
,BM.JCYAKUYMDS
,BM.JYMDE
,BM.HAISOYMD
,BM.JKIN
,BM.BUNRUINKEY1
,BM.BUNRUINKEY2
,BM.BUNRUINKEY3
,BM.BUNRUINKEY4
,BM.BUNRUINKEY5
,BM.BUNRUIAKEY1
,BM.BUNRUIAKEY2
,BM.BUNRUIAKEY3
,BM.BUNRUIAKEY4
,BM.BUNRUIAKEY5
,BM.OPTION1
,BM.OPTION2
,BM.OPTION3
,BM.OPTION4
,BM.OPTION5
,BM.OPTION6
,BM.OPTION7
,BM.OPTION8
,BM.BUNM2
,BM.HACYUSAKIGR
,BM.MSASHINE
,BM.MSITEINOUKIYMD
,BM.MIRAIYMD
,BM.MKIGENYMD
,BO.PRINTOUTFLG
,BO.KANRYOFLG B_KANRYOFLG
,BM.IMAGE
,BM.EXCELFILE
,BM.CLEARANCE
,BM.LAYOUT
,BM.DENKYOKUOYABUNO
,BM.ZUBANKAITEINO
,BM.KOUDO
,BM.HYOUMENSYORI
,BM.HACYUCD1
,BM.HACYUCD2
,BM.DATASYURUI
,BM.SAGYOCD B_SAGYOCD
,BM.HINSYUCD B_HINSYUCD
,BM.FURYOBUMONCD B_FURYOBUMONCD
,BM.BUSEQNO
,BM.BUNO
,BM.OPTIONDATE1 B_OPTIONDATE1
,BM.OPTIONDATE2 B_OPTIONDATE2
,BM.OPTIONDATE3 B_OPTIONDATE3
,BM.OPTIONNUM1 B_OPTIONNUM1
,BM.OPTIONNUM2 B_OPTIONNUM2
,BM.OPTIONNUM3 B_OPTIONNUM3
,BM.OPTIONFLG1 B_OPTIONFLG1
,BM.OPTIONFLG2 B_OPTIONFLG2
,BM.LOTSURYO B_LOTSURYO
,BM.JYUSURYO B_JYUSURYO
,BM.OYABUBAN
,BM.OPTIONFILE3 B_OPTIONFILE3
,BM.BSYUBETUCD
,KBBSM.BSYUBETUNM
,BM.SYANIKBN BSYUSYANIKBN
,BM.JIKANKAKUFLG
,BM.BUZAICD
,BUM.EXCELFILE ATOMEXCELFILE
,SM.KATACD
,KGM.KATANM1
,KGM.KATANM2
,SM.TANTOCD
,SM.TOKUICD
,SM.HINNM1
,SM.HINNM2
,SM.JYUNO
,SM.KYAKUHINBAN
,SM.MH
,SM.YUUSENDO
,SM.BUSUU
,SM.BULASTNO
,BKM.BUHINCOUNT
,SM.JYUYMD
,SM.SYUTUZUYMD S_SYUTUZUYMD
,SM.CYAKUYMD S_CYAKUYMD
,SM.ENOUKIYMD
,SM.KNOUKIYMD S_KNOUKIYMD
,SM.KANRYOYMD
,SM.KENSYUYMD
,SM.SEIZOKBN
,SKM.SEIZOKBNNM
,SM.ZANGYOLEVEL
,SM.SYSTEMOPTION
,SM.SEIZOKAISUU
,SM.MEMO00
,SM.MEMO01
,SM.MEMO02
,SM.MEMO03
,SM.MEMO04
,SM.KATABUNRUICD
,SM.JYUKIN
,SM.MKIN
,SM.JKAKAKU
,SM.MNO
,SM.IMAGENO
,SM.BIKOU S_BIKOU
,SM.USERNO1
,SM.USERNO2
,SM.USERNO3
,SM.USERNO4
,SM.USERNO5
,SM.USERNO6
,SM.USERCO1
,SM.USERCO2
,SM.USERCO3
,SM.USERCO4
,SM.USERCO5
,SM.MEMO S_MEMO
,SM.NYURYOKUKBN1
,SM.SURYO S_SURYO
,SM.NYURYOKUKBN2
,SM.NYURYOKUKBN3
,SM.BUSIZE
,SM.KANSETUKBN
,SM.ZUBAN S_ZUBAN
,SM.EIGYOTANTOCD
,SM.SEKKEITANTOCD
,SM.SEIZOTANTOCD
,SM.KOUTEIINPYMD
,SM.INPYMD S_INPYMD
,SM.INPTANTOCD S_INPTANTOCD
,SM.KEIH S_KEIH
,SM.OPTIONFILE1
,SM.OPTIONFILE2
,SM.OPTIONFILE3
,SM.SEIZONO
,SM.OPTION1 SOPTION1
,SM.OPTION2 SOPTION2
,SM.OPTION3 SOPTION3
,SM.OPTION4 SOPTION4
,SM.OPTION5 SOPTION5
,SM.OPTIONNUM1 SOPTIONNUM1
,SM.OPTIONNUM2 SOPTIONNUM2
,SM.OPTIONNUM3 SOPTIONNUM3
,SM.OPTIONDATE1 SOPTIONDATE1
,SM.OPTIONDATE2 SOPTIONDATE2
,SM.OPTIONDATE3 SOPTIONDATE3
,SM.HINSYUCD
,SM.OYASEIZONO
,SM.OYAFLG
,SM.SPAREFLG
,SM.KYUSYUTSUKBN
,SM.KISYUCD
,SM.SEIHINCD
,SM.KOTEIPCD
,MSM.MNAME HINSYUNM
,SO.WARIYMDS
,SO.KEIZANH S_KEIZANH
,SO.KANRYOFLG S_KANRYOFLG
,SO.WARIYMDE
,SO.COLOR SEIZOCOLOR
,KM.CRITICALFLG
,KM.CRITICALHINT
,KM.KMSEQNO
,KM.KOTEISEQNO
,KM.KOTEINO
,KM.KEIKOTEICD
,KM.KAKOSURYO
,KM.TADAISETKBN
,KM.KEIKBN S_KEIKBN
,KM.KEIH
,KM.TADAIMIN
,KM.TADAIMAX
,KM.TADAIDOUJIKBN
,KM.SETSURYO
,KM.JIOKURISURYO
,KM.ATODANDOUITUKBN
,KM.KEIMAEDANH
,KM.KEIMUJINH
,KM.KEIATODANH
,KM.KEIYUJINH
,KM.KEINAKADANH
,KM.KEIKOMAEDANH
,KM.KEIKOMUJINH
,KM.KEIKOYUJINH
,KM.KEIKOATODANH
,KM.KEIKONAKADANH
,KM.KEIKAKUNISUU
,KM.KOTEINOUKIYMD
,KM.JIKANKAKUD
,KM.JIKANKAKUH
,KM.SLEVEL
,KM.KNAIYOU
,KM.KIKAIWARIGR
,KM.BIKOU K_BIKOU
,KM.TANTOWARIGR
,KM.KIKAICD
,KM.JIGUCD
,KM.TANTOCD K_TANTOCD
,KM.TABLESIZE
,Kouteikmst.TORIKBN
,KM.SICD
,KM.SIWARICD
,KM.WAKUYMDS
,KM.WAKUYMDE
,KM.SAISOUYMDS
,KM.SAISOUYMDE
,KM.SAICHIYMDS
,KM.SAICHIYMDE
,KM.HACYUNO
,KM.SYOUNINYMD
,KM.HACYUYMD K_HACYUYMD
,KM.HACYUKBN
,KM.HACYUTANI
,KM.HACYUTANICD
,KM.HACYUSURYO
,KM.HACYUTANKA
,KM.HACYUKIN
,KM.MEMO K_MEMO
,KM.MEMO2 K_MEMO2
,KM.KIKAIRES
,KM.TANTORES
,KM.JIGURES
,KM.DOUJIKKBN
,KM.RENZOKUKKBN
,KM.WARIKOKBN
,KM.GROUPEKBN
,KM.ZUMENKBN
,KM.TANTOGAEKBN
,KM.OPTIONFILE1 K_OPTIONFILE1
,KM.OPTION1 K_OPTION1
,KM.OPTION2 K_OPTION2
,KM.OPTION3 K_OPTION3
,KM.OPTIONDATE1 K_OPTIONDATE1
,KM.OPTIONDATE2 K_OPTIONDATE2
,KM.OPTIONDATE3 K_OPTIONDATE3
,KM.OPTIONNUM1 K_OPTIONNUM1
,KM.OPTIONNUM2 K_OPTIONNUM2
,KM.OPTIONNUM3 K_OPTIONNUM3
,KM.MOTOSEIZONO
,KM.OPTIONFILE2 K_OPTIONFILE2
,KM.OPTIONFILE3 K_OPTIONFILE3
,KM.MOTOBUNO
,KM.MOTOKOTEINO
,KM.GRSEQNO
,KM.JUNFUDOGRSEQNO
,KM.FURYOCD
,KM.SAGYOCD
,KM.GAIBUSEIZONO
,KM.GAIBUBUNO
,KM.BLOCKNISUU
,TM.TANTONM
,KM.DISPYMDS
,KM.DISPYMDE
,KM.INITIALYMDS
,KM.INITIALYMDE
,KM.OPTIONFLG1 K_OPTIONFLG1
,KM.WARITUKEKBN
,KM.JIGUWARIGR
,Tantomst.TANTONM K_TANTONM
,Kikaimst.KIKAINM K_KIKAINM
,Siiremst_1.SINM_S
,Jigumst.JIGUNM K_JIGUNM
,Siiremst_2.SINM_S SIWARINM_S
,Furyomst.FURYONM
,Furyomst.DISPCOLOR FURYOCOLOR
,Sagyomst_1.SAGYONM
,Sagyomst_1.DISPCOLOR SAGYOCOLOR
,Sagyomst_2.SAGYONM BU_SAGYONM
,Sagyomst_2.DISPCOLOR B_SAGYOCOLOR
,Kouteikmst.KOTEINM_S
,Kouteikmst.YUUJINKBN
,Kouteikmst.MAEDANCD
,Kouteikmst.ATODANCD
,Tokuimst.TOKUINM_S
,KM.INPTANTOCD K_INPTANTOCD
,KM.INPYMD K_INPYMD
,BM.INPTANTOCD B_INPTANTOCD
,BM.INPYMD B_INPYMD
,Kouteikmst.KOTEINM
,Kouteikmst.DISPCOL
,Kouteikmst.NOUKIOVERTANTOCD
,Kouteikmst.NOUKIOVERKIKAICD
,SM.SEIKYUTOKUICD
,EIGYOTM.TANTONM EIGYOTANTONM
,SEKKEITM.TANTONM SEKKEITANTONM
,SEIZOTM.TANTONM SEIZOTANTONM
,KO.KANRYOFLG K_KANRYOFLG
,Kouteikmst.MTANKA KEIKAKUTANKA
,GHM.HIMOKUKBN
,SM.GKSEQNO GKSEQNOS
,BM.GKSEQNO GKSEQNOB
,KM.GKSEQNO GKSEQNOK
,KM.GKSEQNOGR
,KM.JGKSEQNO
,KM.DKSEQNO
,KM.DKDISPNO
,Kouteikmst.PALETWARIFLG
,KM.RENZOKUKOTEINO
,KO.GROUPMARK
,KO.GROUPTITLE
,BM.INPEXENAME B_INPEXENAME
,BM.UPDEXENAME B_UPDEXENAME
,BM.FURYOCD B_FURYOCD
,BFM.FURYONM B_FURYONM
,BFM.DISPCOLOR B_FURYOCOLOR
,KM.SAVEMAEDANH
,KM.SAVEYUJINH
,KM.SAVEMUJINH
,KM.SAVEATODANH
,Kouteikmst.ALLOWMAEDANH
,Kouteikmst.ALLOWYUJINH
,Kouteikmst.ALLOWMUJINH
,Kouteikmst.ALLOWATODANH
,KGM.USERCD5 KATA_USERCD5
,KGM.USERCD6 KATA_USERCD6
,KGM.USERCD7 KATA_USERCD7
,BZM.BUZAINM1
,BZM.BUZAINM2
,TIM.TANINM HACYUTANI_TANIMST
,0 GAICYUH
,0 SAVEGAICYUH
,BO.OPTIONFLG1 B_OPT_OPTIONFLG1
,KO.OPTIONFLG1 K_OPT_OPTIONFLG1
)SQL";

// The FROM list uses old comma-joined style, so each table added later must be paired with its
// condition in the WHERE text. The inline view BKM counts an order's part rows and takes their
// highest BUNO, leaving out rows with BUNO of 9000 or more. It is bound to the same :SEIZONO as
// the WHERE text.
const char* const kKeikakuAFrom = R"SQL(FROM
TANTOMST TM
,KeikakuMst KM
,SeizoOPT SO
,KANAGATAMST KGM
,MEISYOMST MSM
,SEIZOKBNMST SKM
,BuhinKOOPT BO
,KIKAIMST Kikaimst
,JIGUMST Jigumst
,SIIREMST Siiremst_1
,SIIREMST Siiremst_2
,FURYOMST Furyomst
,SAGYOMST Sagyomst_1
,KOUTEIKMST Kouteikmst
,KOUTEIGMST Kouteigmst
,GHIMOKUMST GHM
,TANTOMST Tantomst
,BuhinkoMst BM
,SeizoMst SM
,SAGYOMST Sagyomst_2
,TOKUIMST Tokuimst
,TANTOMST EIGYOTM
,TANTOMST SEKKEITM
,TANTOMST SEIZOTM
,KEIKAKUOPT KO
,BUHINMST BUM
,KBBSYUBETUMST KBBSM
,(SELECT SEIZONO, MAX(BUNO) MAXBUNO, COUNT(SEIZONO) BUHINCOUNT FROM BUHINKOMST WHERE SEIZONO = :SEIZONO AND BUNO < 9000 GROUP BY SEIZONO) BKM
,FURYOMST BFM
,BUZAIMST BZM
,TANNIMST TIM
)SQL";

// Every join except SM to SO carries the (+) outer-join mark. An order with no SeizoOPT row
// therefore returns no rows, while an order without parts still returns one row whose part and
// step columns are null. :MID selects which MEISYOMST rows are matched against the order's
// HINSYUCD.
const char* const kKeikakuAWhere = R"SQL(WHERE SM.SEIZONO = :SEIZONO
AND SM.SEIZONO = SO.SEIZONO
AND KM.JIGUCD = Jigumst.JIGUCD (+)
AND BM.BUCD = BUM.BUCD (+)
AND SM.TANTOCD = TM.TANTOCD (+)
AND SM.SEIZOKBN = SKM.SEIZOKBN (+)
AND SM.EIGYOTANTOCD = EIGYOTM.TANTOCD (+)
AND SM.SEKKEITANTOCD = SEKKEITM.TANTOCD (+)
AND SM.SEIZOTANTOCD = SEIZOTM.TANTOCD (+)
AND SM.KATACD = KGM.KATACD (+)
AND KM.SICD = Siiremst_1.SICD (+)
AND KM.SIWARICD = Siiremst_2.SICD (+)
AND KM.FURYOCD = Furyomst.FURYOCD (+)
AND KM.SAGYOCD = Sagyomst_1.SAGYOCD (+)
AND KM.KEIKOTEICD = Kouteikmst.KEIKOTEICD (+)
AND SM.TOKUICD = Tokuimst.TOKUICD (+)
AND KM.KIKAICD = Kikaimst.KIKAICD (+)
AND BM.SAGYOCD = Sagyomst_2.SAGYOCD (+)
AND KM.TANTOCD = Tantomst.TANTOCD (+)
AND SM.SEIZONO = BM.SEIZONO (+)
AND BM.SEIZONO = KM.SEIZONO (+)
AND BM.BUNO = KM.BUNO (+)
AND BM.SEIZONO = BO.SEIZONO (+)
AND BM.BUNO = BO.BUNO (+)
AND :MID = MSM.MID (+)
AND SM.HINSYUCD = MSM.MCODE (+)
AND KM.KMSEQNO = KO.KMSEQNO (+)
AND SM.SEIZONO = BKM.SEIZONO (+)
AND Kouteikmst.GKOTEICD = Kouteigmst.GKOTEICD (+)
AND Kouteigmst.GHIMOKUCD = GHM.GHIMOKUCD (+)
AND BM.BSYUBETUCD = KBBSM.BSYUBETUCD (+)
AND BM.FURYOCD = BFM.FURYOCD (+)
AND BM.BUZAICD = BZM.BUZAICD (+)
AND KM.HACYUTANICD = TIM.TANICD (+)
)SQL";

// Each item gets a leading comma because it follows the last line of the base select list, which
// has none. For example, {"KM.MEMO_2"} appends ",KM.MEMO_2".
void AddItems(QStringList& Lines, std::initializer_list<const char*> Items)
{
    for (const char* item : Items)
        Lines << QStringLiteral(",") + QString::fromLatin1(item);
}

// The raw strings start right after R"SQL(, so their first line is the keyword itself. They also
// end with a newline before )SQL.
void AddText(QStringList& Lines, const char* Text)
{
    QString t = QString::fromLatin1(Text);
    // Without the chop, "FROM\nA\n" would split into "FROM", "A" and an empty string, leaving a
    // blank line in the statement.
    if (t.endsWith(u'\n'))
        t.chop(1);
    Lines << t.split(u'\n');
}

// ---- Save statements -------------------------------------------------------------

const char* const kKeikakuInsBase =
    "SEIZONO BUSEQNO KOTEISEQNO BUNO KMSEQNO KOTEINO KEIKOTEICD SORTYMD KEIKBN KEIH TADAISETKBN TADAIMIN "
    "TADAIMAX TADAIDOUJIKBN SETSURYO ATODANDOUITUKBN KEIMAEDANH KEIMUJINH KEIYUJINH KEIATODANH KEINAKADANH "
    "KEIKOMAEDANH KEIKOMUJINH KEIKOYUJINH KEIKOATODANH KEIKONAKADANH KEIKAKUNISUU KOTEINOUKIYMD JIKANKAKUD "
    "JIKANKAKUH JIOKURISURYO SLEVEL KNAIYOU BIKOU KIKAIWARIGR TANTOWARIGR KIKAICD TANTOCD JIGUCD TORIKBN SICD "
    "SIWARICD WAKUYMDS WAKUYMDE SAISOUYMDS SAISOUYMDE SAICHIYMDS SAICHIYMDE HACYUNO HACYUTANI HACYUTANICD "
    "HACYUSURYO HACYUTANKA HACYUKIN HACYUKBN MEMO KIKAIRES TANTORES JIGURES DOUJIKKBN RENZOKUKKBN GROUPEKBN "
    "ZUMENKBN TANTOGAEKBN OPTION1..3 OPTIONDATE1..3 OPTIONNUM1..3 MOTOSEIZONO MOTOBUNO MOTOKOTEINO GRSEQNO "
    "SAGYOCD FURYOCD OPTIONFILE1..3 CRITICALFLG CRITICALHINT INPTANTOCD INPYMD MEMO2 BLOCKNISUU OPTIONFLG1 "
    "WARITUKEKBN JIGUWARIGR JUNFUDOGRSEQNO INITIALYMDS INITIALYMDE GKSEQNO GKSEQNOGR RENZOKUKOTEINO SAVEMAEDANH "
    "SAVEYUJINH SAVEMUJINH SAVEATODANH KAKOSURYO INPPCNAME INPMACADDRESS INPUSERNAME INPEXENAME INPVERSION";

// Expands to RATECD, CONVRATE, RATECALCKBN1, RATECALCKBN2, RATECALCKBN3, FCHACYUTANKA and
// FCHACYUKIN. These are the same seven names BuildKeikakuASelect reads under Rate_use.
const char* const kRateColumns = "RATECD CONVRATE RATECALCKBN1..3 FCHACYUTANKA FCHACYUKIN";

// The part update's columns from KEIKBN to EXCELFILE, which the insert shares.
const char* const kBuhinKeikbnToExcel =
    "KEIKBN TEHAIKBN IKKATUKBN BUKBN SURYO ZAISITU ZAISITUCD SIZEBIKOU KSIZEW KSIZED KSIZEH MSIZEP MSIZEL "
    "SYORI1..5 SYORIGAICYUCD1..5 KOUNYUSICD KOUNYUHINNM KOUNYUHINKATA MAKERCD MAKERNM_S KOUNYUHINSUU "
    "KOUNYUHINTANKA KOUNYUCYUBAN SYUTUZUYOTEIYMD SYUTUZUYMD HACYUYMD NYUUKAYOTEIYMD NYUUKAYMD CYAKUYMD "
    "KNOUKIYMD1..3 JCYAKUYMDS JYMDE HAISOYMD KEIDANH KEIYUJINH KEIMUJINH JDANH JYUJINH JMUJINH JKIN "
    "BUNRUINKEY1..5 BUNRUIAKEY1..5 OPTION1..8 BUNM2 HACYUSAKIGR MSASHINE MSITEINOUKIYMD MIRAIYMD MKIGENYMD "
    "IMAGE LAYOUT CLEARANCE DENKYOKUOYABUNO ZUBANKAITEINO KOUDO HYOUMENSYORI HACYUCD1 HACYUCD2 DATASYURUI "
    "EXCELFILE";

// The update's head omits BUNO, which is only matched in the WHERE text, and BIKOU, which
// BuildSaveStatements appends only when LQP_BuhinBikou is off.
const char* const kBuhinUpdHead =
    "SEIZONO BKSEQNO BUSEQNO BUBAN OYABUBAN SAGYOCD BUCD BUNM ZUBAN ZUBAN2 BUYUUSENDO DENFLG JIGUFLG KOUTEISUU";
const char* const kBuhinUpdTail =
    "UPDTANTOCD UPDYMD HINSYUCD FURYOBUMONCD OPTIONDATE1..3 OPTIONNUM1..3 OPTIONFLG1 OPTIONFLG2 LOTSURYO "
    "JYUSURYO GKSEQNO OPTIONFILE3 BSYUBETUCD SYANIKBN JIKANKAKUFLG BUZAICD FURYOCD UPDPCNAME UPDMACADDRESS "
    "UPDUSERNAME UPDEXENAME UPDVERSION";

// Unlike the update head, the insert head always writes BUNO and BIKOU. OYABUBAN goes in the
// insert's tail rather than its head.
const char* const kBuhinInsHead =
    "SEIZONO BUNO BKSEQNO BUSEQNO BUBAN SAGYOCD BUCD BUNM ZUBAN ZUBAN2 BUYUUSENDO DENFLG JIGUFLG KOUTEISUU BIKOU";
const char* const kBuhinInsTail =
    "INPTANTOCD INPYMD HINSYUCD FURYOBUMONCD OPTIONDATE1..3 OPTIONNUM1..3 OPTIONFLG1 OPTIONFLG2 LOTSURYO "
    "JYUSURYO OYABUBAN OPTIONFILE3 GKSEQNO BSYUBETUCD SYANIKBN JIKANKAKUFLG BUZAICD FURYOCD INPPCNAME "
    "INPMACADDRESS INPUSERNAME INPEXENAME INPVERSION";

// Used by both the header insert and the header update. For the update, each INP column is renamed
// by ToUpdateColumn, so INPYMD becomes UPDYMD.
const char* const kSeizoInsBase =
    "SEIZONO KATACD HINNM1 HINNM2 TANTOCD TOKUICD JYUNO KYAKUHINBAN MH YUUSENDO BUSUU BULASTNO JYUYMD "
    "SYUTUZUYMD CYAKUYMD KNOUKIYMD ENOUKIYMD KANRYOYMD KENSYUYMD SEIZOKBN SEIZOKAISUU MEMO00..04 KATABUNRUICD "
    "JYUKIN MKIN MNO BIKOU IMAGENO USERNO1..6 USERCO1..5 MEMO SURYO NYURYOKUKBN1..3 BUSIZE ZUBAN KANSETUKBN "
    "EIGYOTANTOCD SEKKEITANTOCD SEIZOTANTOCD KOUTEIINPYMD OPTIONFILE1..3 KEIH JKAKAKU OPTION1..5 "
    "OPTIONDATE1..3 OPTIONNUM1..3 ZANGYOLEVEL SYSTEMOPTION INPTANTOCD INPYMD HINSYUCD SEIKYUTOKUICD OYAFLG "
    "OYASEIZONO SPAREFLG KYUSYUTSUKBN KISYUCD SEIHINCD KOTEIPCD GKSEQNO INPPCNAME INPMACADDRESS INPUSERNAME "
    "INPEXENAME INPVERSION";

// Turns one of the column-name strings above into a list, with ranges expanded.
QStringList Names(const char* Text)
{
    return LqpExpandNames(QString::fromLatin1(Text));
}

// The insert's audit columns turned into the update's.
QString ToUpdateColumn(const QString& Column)
{
    // Renames on the prefix alone. INPPCNAME becomes UPDPCNAME and INPYMD becomes UPDYMD, while
    // SEIZONO or KNAIYOU pass through unchanged.
    if (Column.startsWith(QStringLiteral("INP")))
        return QStringLiteral("UPD") + Column.mid(3);
    return Column;
}

// Names and values are listed in the same order, one per line, with a comma before every entry but
// the first.
QStringList InsertText(const QString& Table, const QStringList& Columns)
{
    QStringList lines;
    lines << QStringLiteral("INSERT INTO %1 (").arg(Table);
    for (int i = 0; i < Columns.size(); ++i)
        lines << (i ? QStringLiteral(",") : QString()) + Columns[i];
    lines << QStringLiteral(") VALUES (");
    for (int i = 0; i < Columns.size(); ++i) {
        // INPYMD takes the database clock, so no INPYMD value is bound. Every other column binds a
        // parameter of its own name. For {SEIZONO, INPYMD} the lines are "SEIZONO", ",INPYMD" and
        // then ":SEIZONO", ",SYSDATE".
        const QString value = Columns[i] == u"INPYMD" ? QStringLiteral("SYSDATE") : QStringLiteral(":") + Columns[i];
        lines << (i ? QStringLiteral(",") : QString()) + value;
    }
    lines << QStringLiteral(")");
    return lines;
}

// The lines in Where are appended as given, after the SET lines.
QStringList UpdateText(const QString& Table, const QStringList& Columns, const QStringList& Where)
{
    QStringList lines;
    lines << QStringLiteral("UPDATE %1 SET").arg(Table);
    for (int i = 0; i < Columns.size(); ++i) {
        const QString& c = Columns[i];
        QString set;
        // UPDYMD is set from SYSDATE, so once ToUpdateColumn has renamed an insert's INPYMD, the
        // update stamps its own time.
        if (c == u"UPDYMD")
            set = QStringLiteral("UPDYMD = SYSDATE");
        else if (c == u"INITIALYMDS" || c == u"INITIALYMDE")
            set = QStringLiteral("%1 = DECODE(%1, NULL, :%1, %1)").arg(c); // a stored first date stays
        else
            set = QStringLiteral("%1 = :%1").arg(c);
        // A comma comes before every assignment but the first. For example, {UPDYMD, KEIH} gives
        // "UPDYMD = SYSDATE" and ",KEIH = :KEIH".
        lines << (i ? QStringLiteral(",") : QString()) + set;
    }
    lines << Where;
    return lines;
}

} // namespace

// Words are split on spaces and commas, and empty pieces are dropped. A word that does not end in
// "digits..digits" is kept as it is.
QStringList LqpExpandNames(const QString& Names)
{
    // The prefix is matched lazily and the digits greedily, so "MEMO00..04" splits into the prefix
    // MEMO with bounds 00 and 04, not MEMO0 with bounds 0 and 04.
    static const QRegularExpression range(QStringLiteral("^(.*?)(\\d+)\\.\\.(\\d+)$"));
    QStringList out;
    for (const QString& word : Names.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = range.match(word);
        if (!m.hasMatch()) {
            out << word;
            continue;
        }
        // The padding width comes from the first bound as written. "MEMO00..04" therefore yields
        // MEMO00 through MEMO04, while "OPTIONDATE4..6" yields OPTIONDATE4 through OPTIONDATE6
        // unpadded.
        const QString first = m.captured(2);
        const int from = first.toInt();
        const int to = m.captured(3).toInt();
        // Bounds are inclusive. If the first bound is larger than the second, the word adds no
        // names at all.
        for (int n = from; n <= to; ++n)
            out << m.captured(1) + QString::number(n).rightJustified(first.size(), u'0');
    }
    return out;
}

// The parts are added in statement order: select list, FROM tables, WHERE conditions, then ORDER
// BY. Each optional table is added to both the FROM list and the WHERE text under the same switch
// as the select items that use it.
QStringList BuildKeikakuASelect(const TLqpSwitches& S)
{
    QStringList lines;
    AddText(lines, kKeikakuABase);
    // Rate_use, UserCode12 and UserCode29 have no else branch, so their columns are in the result
    // only when the switch is on.
    if (S.Rate_use)
        AddItems(lines, {"KM.RATECD", "KM.CONVRATE", "KM.RATECALCKBN1", "KM.RATECALCKBN2", "KM.RATECALCKBN3",
                         "KM.FCHACYUTANKA", "KM.FCHACYUKIN"});
    if (S.UserCode12)
        AddItems(lines, {"KM.MEMO_2", "KM.MEMO_3"});
    if (S.UserCode29)
        AddItems(lines, {"Kouteikmst.GKOTEICD", "Kouteigmst.GHIMOKUCD", "Kouteikmst.MYUJINTANKA",
                         "Kouteikmst.MMUJINTANKA", "Kouteigmst.GKOTEINM", "GHM.GHIMOKUNM",
                         "Kouteigmst.MTANKA MITUTANKA"});
    // From here on, each switched-off option adds constants under the same aliases, so these
    // result columns exist whatever the switches say.
    if (S.UserCode37)
        AddItems(lines, {"BM.BUSEQNO1", "BM.BUSEQNO2", "BM.BUSEQNO3", "BM.BUSEQNO4", "BM.BUSEQNO5",
                         "KO.ZAIKOSTATUS", "KO.ZAIKOSURYO", "KO.SOUSYOYOURYO"});
    else
        AddItems(lines, {"0 BUSEQNO1", "0 BUSEQNO2", "0 BUSEQNO3", "0 BUSEQNO4", "0 BUSEQNO5", "0 ZAIKOSTATUS",
                         "0 ZAIKOSURYO", "0 SOUSYOYOURYO"});
    if (S.BuhinLevelKanri)
        AddItems(lines, {"BM.BUHINLEVEL", "BM.OYABUNO"});
    else
        AddItems(lines, {"1 BUHINLEVEL", "0 OYABUNO"});
    // BUHINMEMO is always read from BM, even though the save texts write it only under
    // ReqBUHINMEMO.
    AddItems(lines, {S.ReqSYONINZUMI ? "BM.SYONINZUMI" : "0 SYONINZUMI"});
    AddItems(lines, {"BM.BUHINMEMO"});
    AddItems(lines, {S.ReqTANTOCD ? "BM.TANTOCD BUHINTANTOCD" : "' ' BUHINTANTOCD"});
    AddItems(lines, {S.UserCode56 ? "SO.JYHSEQNO" : "0 JYHSEQNO"});
    if (S.UserCode78)
        AddItems(lines, {"Kouteikmst.CAMFLG CAMFLG", "KM.CAMKMSEQNO CAMKMSEQNO", "Kouteikmst.INFOFLG INFOFLG",
                         "Kouteikmst.CAMMAKEFLG CAMMAKEFLG", "Kouteikmst.DEPLOYBUCD DEPLOYBUCD",
                         "Kouteikmst.DEPLOYKOTEIPTNCD DEPLOYKOTEIPTNCD", "KM.MAEGAP MAEGAP", "KM.ATOGAP ATOGAP",
                         "KM.MAEEND MAEEND", "KM.ATOSTART ATOSTART", "KM.OPTIONFILE4 K_OPTIONFILE4",
                         "SM.USERCO6 USERCO6", "SM.LONGMEMO00 LONGMEMO00", "Kouteikmst.CAMLT CAMLT"});
    else
        AddItems(lines, {"0 CAMFLG", "0 CAMKMSEQNO", "0 INFOFLG", "0 CAMMAKEFLG", "'' DEPLOYBUCD",
                         "'' DEPLOYKOTEIPTNCD", "0 MAEGAP", "0 ATOGAP", "TO_DATE(NULL) MAEEND",
                         "TO_DATE(NULL) ATOSTART", "'' K_OPTIONFILE4", "NULL USERCO6", "NULL LONGMEMO00", "0 CAMLT"});
    // SZBUMON is only a valid alias when the same switch adds BUMONMST SZBUMON to the FROM list
    // below.
    if (S.SectoralMode)
        AddItems(lines, {"SM.BUMONCD SZ_BUMONCD", "SZBUMON.BUMONNM SZ_BUMONNM", "KOUTEIKMST.BUMONCD K_BUMONCD"});
    else
        AddItems(lines, {"NULL SZ_BUMONCD", "NULL SZ_BUMONNM", "NULL K_BUMONCD"});
    if (S.UserCode85)
        AddItems(lines, {"KOUTEIKMST.BIZCD K_BIZCD", "BZFC.BIZNM K_BIZNM"});
    else
        AddItems(lines, {"NULL K_BIZCD", "NULL K_BIZNM"});
    // QDS comes from the FROM list only under this switch. KBBSM is always in the base FROM list.
    if (S.UserCode03)
        AddItems(lines, {"QDS.SAGYONM QD_SAGYONM", "QDS.DISPCOLOR QD_DISPCOLOR", "KBBSM.BWWARIFLG QD_BWWARIFLG"});
    else
        AddItems(lines, {"NULL QD_SAGYONM", "0 QD_DISPCOLOR", "0 QD_BWWARIFLG"});
    if (S.UserCode100)
        AddItems(lines, {"OPTIONDATE4 SOPTIONDATE4", "OPTIONDATE5 SOPTIONDATE5", "OPTIONDATE6 SOPTIONDATE6"});
    else
        AddItems(lines, {"TO_DATE(NULL) SOPTIONDATE4", "TO_DATE(NULL) SOPTIONDATE5", "TO_DATE(NULL) SOPTIONDATE6"});
    // The base FROM list ends without a trailing comma, so each extra table starts with its own
    // comma.
    AddText(lines, kKeikakuAFrom);
    if (S.SectoralMode)
        lines << QStringLiteral(",BUMONMST SZBUMON");
    if (S.UserCode85)
        lines << QStringLiteral(",BIZFUNCMST BZFC");
    if (S.UserCode03)
        lines << QStringLiteral(",SAGYOMST QDS");
    // The base WHERE text ends with a complete condition, so each extra condition starts with AND.
    AddText(lines, kKeikakuAWhere);
    if (S.SectoralMode)
        lines << QStringLiteral("AND SM.BUMONCD = SZBUMON.BUMONCD (+)");
    // BZFC is matched on both BIZCD and BUMONCD from the step-kind master.
    if (S.UserCode85)
        lines << QStringLiteral("AND Kouteikmst.BIZCD = BZFC.BIZCD (+)")
              << QStringLiteral("AND Kouteikmst.BUMONCD = BZFC.BUMONCD (+)");
    // The order kind, as text, names a work-master row.
    if (S.UserCode03)
        lines << QStringLiteral("AND TO_CHAR(NVL(SM.SEIZOKBN, 0)) = QDS.SAGYOCD (+)");
    // Rows come back grouped by order, then part sequence, part number, step sequence and step
    // number. Parts with no steps still appear, with null step columns.
    lines << QStringLiteral("ORDER BY SM.SEIZONO, BM.BUSEQNO, BM.BUNO, KM.KOTEISEQNO, KM.KOTEINO");
    return lines;
}

// Fills the insert and update texts for KEIKAKUMST, BUHINKOMST and SEIZOMST. Each table's optional
// columns are appended the same way to its insert and to its update, except the step update, which
// also drops and re-adds texts.
TLqpSaveStatements BuildSaveStatements(const TLqpSwitches& S)
{
    TLqpSaveStatements t;

    // Steps.
    QStringList keiOptional;
    // The step insert takes every base column plus these optional ones. The update below reuses
    // the same optional list.
    if (S.Rate_use)
        keiOptional << Names(kRateColumns);
    if (S.UserCode12)
        keiOptional << QStringLiteral("MEMO_2") << QStringLiteral("MEMO_3");
    if (S.UserCode29)
        keiOptional << QStringLiteral("GKOTEICD");
    if (S.UserCode78)
        keiOptional << QStringLiteral("CAMKMSEQNO") << QStringLiteral("OPTIONFILE4");
    t.queInsKeikakumst = InsertText(QStringLiteral("KEIKAKUMST"), Names(kKeikakuInsBase) + keiOptional);

    QStringList keiUpd;
    for (const QString& c : Names(kKeikakuInsBase)) {
        // KMSEQNO is the update's key and is matched in the WHERE text. The four text columns are
        // held back here and added back below, one by one, only when their switch is off.
        if (c == u"KMSEQNO" || c == u"KNAIYOU" || c == u"BIKOU" || c == u"HACYUNO" || c == u"MEMO")
            continue;
        // Audit columns become UPD columns, so INPTANTOCD is bound as :UPDTANTOCD and INPYMD turns
        // into UPDYMD = SYSDATE.
        keiUpd << ToUpdateColumn(c);
    }
    // Texts that the site maintains elsewhere are left alone by the update.
    if (!S.LQP_KNaiyou)
        keiUpd << QStringLiteral("KNAIYOU");
    if (!S.LQP_KoteiBikou)
        keiUpd << QStringLiteral("BIKOU");
    if (!S.LQP_Memo)
        keiUpd << QStringLiteral("MEMO");
    // The base list includes INITIALYMDS and INITIALYMDE, which UpdateText only fills where the
    // stored value is null.
    t.UpdKeikakuMst = UpdateText(QStringLiteral("KEIKAKUMST"), keiUpd + keiOptional,
                                 {QStringLiteral("WHERE KMSEQNO = :KMSEQNO")});

    // Parts.
    QStringList buOptional;
    if (S.ReqSYONINZUMI)
        buOptional << QStringLiteral("SYONINZUMI");
    if (S.ReqBUHINMEMO)
        buOptional << QStringLiteral("BUHINMEMO");
    if (S.ReqTANTOCD)
        buOptional << QStringLiteral("TANTOCD");
    if (S.ReqBUSEQNOS)
        buOptional << Names("BUSEQNO1..5");
    if (S.BuhinLevelKanri)
        buOptional << QStringLiteral("BUHINLEVEL") << QStringLiteral("OYABUNO");
    // The update sets SEIZONO from :SEIZONO while it finds the row by :READSEIZONO. That lets one
    // statement move a part to a new order number.
    QStringList buUpd = Names(kBuhinUpdHead) + Names(kBuhinKeikbnToExcel) + Names(kBuhinUpdTail);
    if (!S.LQP_BuhinBikou)
        buUpd << QStringLiteral("BIKOU");
    t.UpdBuhinKoMst = UpdateText(QStringLiteral("BUHINKOMST"), buUpd + buOptional,
                                 {QStringLiteral("WHERE SEIZONO = :READSEIZONO AND BUNO = :BUNO")});
    // The insert shares the KEIKBN-to-EXCELFILE block and the optional columns with the update,
    // but uses its own head and tail lists.
    t.queInsBuhinkomst = InsertText(QStringLiteral("BUHINKOMST"), Names(kBuhinInsHead) +
                                                                      Names(kBuhinKeikbnToExcel) +
                                                                      Names(kBuhinInsTail) + buOptional);

    // Order header.
    QStringList szOptional;
    if (S.UserCode78)
        szOptional << QStringLiteral("USERCO6") << QStringLiteral("LONGMEMO00");
    if (S.SectoralMode)
        szOptional << QStringLiteral("BUMONCD");
    if (S.UserCode100)
        szOptional << Names("OPTIONDATE4..6");
    // The header insert binds every base column except INPYMD, which InsertText sets from SYSDATE.
    t.queInsSeizoMst = InsertText(QStringLiteral("SEIZOMST"), Names(kSeizoInsBase) + szOptional);
    QStringList szUpd;
    // No column is held back, so the update also sets SEIZONO from :SEIZONO while it keys on
    // :READSEIZONO.
    for (const QString& c : Names(kSeizoInsBase))
        szUpd << ToUpdateColumn(c);
    t.UpdSeizo = UpdateText(QStringLiteral("SEIZOMST"), szUpd + szOptional,
                            {QStringLiteral("WHERE SEIZONO = :READSEIZONO")});
    return t;
}

// Every line after the first starts with a comma or a WHERE piece, so the image columns can be
// slotted in between the SET list and the condition.
QStringList BuildUpdBuhinkoOpt(bool UserCode90)
{
    QStringList lines{QStringLiteral("Update buhinkoopt Set SEIZONO = :SEIZONO, KANRYOFLG = :KANRYOFLG, "
                                     "PRINTOUTFLG = :PRINTOUTFLG, SAICHIYMDE = :SAICHIYMDE, UPDYMD = SYSDATE, "
                                     "UPDTANTOCD = :UPDTANTOCD, UPDPCNAME = :UPDPCNAME, "
                                     "UPDMACADDRESS = :UPDMACADDRESS, UPDUSERNAME = :UPDUSERNAME, "
                                     "UPDEXENAME = :UPDEXENAME, UPDVERSION = :UPDVERSION")};
    if (UserCode90)
        lines << QStringLiteral(",IMAGEFILE = :IMAGEFILE") << QStringLiteral(",IMAGEFILENAME = :IMAGEFILENAME");
    // The row is found by :READSEIZONO and :BUNO, while SEIZONO is set from :SEIZONO.
    lines << QStringLiteral(" WHERE") << QStringLiteral("SEIZONO = :READSEIZONO AND") << QStringLiteral("BUNO = :BUNO");
    return lines;
}

// INPYMD takes SYSDATE in the values list, so it has no bound parameter.
QStringList BuildInsSeizoOpt(bool UserCode90)
{
    QStringList lines{QStringLiteral("INSERT INTO SEIZOOPT(SEIZONO, KEIZANH, KANRYOFLG, COLOR, INPYMD, INPTANTOCD, "
                                     "INPPCNAME, INPMACADDRESS, INPUSERNAME, INPEXENAME, INPVERSION")};
    // The image columns follow the audit columns in both lists, so names and
    // values stay in step.
    if (UserCode90)
        lines << QStringLiteral(",IMAGEFILE") << QStringLiteral(",IMAGEFILENAME");
    lines << QStringLiteral(") VALUES (")
          << QStringLiteral(":SEIZONO, :KEIZANH, :KANRYOFLG, :COLOR, SYSDATE, :INPTANTOCD, :INPPCNAME, "
                            ":INPMACADDRESS, :INPUSERNAME, :INPEXENAME, :INPVERSION");
    if (UserCode90)
        lines << QStringLiteral(",:IMAGEFILE") << QStringLiteral(",:IMAGEFILENAME");
    lines << QStringLiteral(")");
    return lines;
}

// Keys on :READSEIZONO and sets SEIZONO from :SEIZONO, in the same way as the part and header
// updates.
QStringList BuildUpdSeizoOpt(bool UserCode90)
{
    QStringList lines{QStringLiteral("UPDATE SEIZOOPT SET SEIZONO = :SEIZONO, KEIZANH = :KEIZANH, "
                                     "KANRYOFLG = :KANRYOFLG, COLOR = :COLOR, UPDYMD = SYSDATE, "
                                     "UPDTANTOCD = :UPDTANTOCD, UPDPCNAME = :UPDPCNAME, "
                                     "UPDMACADDRESS = :UPDMACADDRESS, UPDUSERNAME = :UPDUSERNAME, "
                                     "UPDEXENAME = :UPDEXENAME, UPDVERSION = :UPDVERSION")};
    if (UserCode90)
        lines << QStringLiteral(",IMAGEFILE = :IMAGEFILE") << QStringLiteral(",IMAGEFILENAME = :IMAGEFILENAME");
    lines << QStringLiteral("WHERE SEIZONO = :READSEIZONO");
    return lines;
}

// Reads one step-kind master row by :KEIKOTEICD, along with the names of its related codes. Unlike
// the order read, it uses LEFT JOIN syntax.
QStringList BuildKOUTEIKMST(bool SectoralMode, bool UserCode85)
{
    QStringList lines{QStringLiteral("SELECT")};
    // The step-kind master's MAEDANCD and ATODANCD are aliased to their own names.
    const QStringList items = {
        "KK.KEIKOTEICD",   "KK.KOTEINM",     "KK.KOTEINM_S",      "KK.DAINITEICD",        "KD.DAINITEINM",
        "KK.CYUNITEICD",   "KC.CYUNITEINM",  "KK.GKOTEICD",       "KG.GKOTEINM",          "KK.TANTOWARIGR",
        "TT.TANTOWARIGRNM", "KK.KIKAIWARIGR", "KT.KIKAIWARIGRNM", "KK.KKBN",              "KK.YUUJINKBN",
        "KK.MTANKA",       "KK.MYUJINTANKA", "KK.MMUJINTANKA",    "KK.STWARIFLG",         "KK.STNOURYOKU",
        "KK.JIKANKAKUD",   "KK.JIKANKAKUH",  "KK.DANH",           "KK.SICD",              "GM.SINM_S SINM_S",
        "KK.SIWARICD",     "GM2.SINM_S SIWARINM_S", "KK.TORIKBN", "KK.BIKOU",             "KK.TANTOGAEKBN",
        "KK.DISPCOL",      "KK.MAEDANCD MAEDANCD", "KK.ATODANCD ATODANCD", "KK.UNYOKBN",
    };
    // A comma comes before every item but the first, which directly follows SELECT.
    for (int i = 0; i < items.size(); ++i)
        lines << (i ? QStringLiteral(",") : QString()) + items[i];
    if (SectoralMode)
        lines << QStringLiteral(",KK.BUMONCD") << QStringLiteral(",BM.BUMONNM");
    if (UserCode85)
        lines << QStringLiteral(",KK.BIZCD") << QStringLiteral(",BZ.BIZNM");
    // The machine and worker group tables are filtered to rows whose sequence number is 0 or null
    // before they are joined.
    lines << QStringLiteral("FROM KOUTEIKMST KK")
          << QStringLiteral("LEFT JOIN KOUTEICMST KC ON KK.CYUNITEICD = KC.CYUNITEICD")
          << QStringLiteral("LEFT JOIN KOUTEIDMST KD ON KK.DAINITEICD = KD.DAINITEICD")
          << QStringLiteral("LEFT JOIN KOUTEIGMST KG ON KK.GKOTEICD = KG.GKOTEICD")
          << QStringLiteral("LEFT JOIN (SELECT * FROM KIKAITBL WHERE KTSEQNO = 0 OR KTSEQNO IS NULL) KT ON "
                            "KK.KIKAIWARIGR = KT.KIKAIWARIGR")
          << QStringLiteral("LEFT JOIN (SELECT * FROM TANTOTBL WHERE TGSEQNO = 0 OR TGSEQNO IS NULL) TT ON "
                            "KK.TANTOWARIGR = TT.TANTOWARIGR")
          << QStringLiteral("LEFT JOIN SIIREMST GM ON KK.SICD = GM.SICD")
          << QStringLiteral("LEFT JOIN SIIREMST GM2 ON KK.SIWARICD = GM2.SICD");
    // Here BM is BUMONMST, not BuhinkoMst as in the order read. It is only joined when
    // SectoralMode also added the BM.BUMONNM column.
    if (SectoralMode)
        lines << QStringLiteral("LEFT JOIN BUMONMST BM ON KK.BUMONCD = BM.BUMONCD");
    // BZ is matched on both BUMONCD and BIZCD, mirroring the pair of conditions in the order read.
    if (UserCode85)
        lines << QStringLiteral("LEFT JOIN BIZFUNCMST BZ ON KK.BUMONCD = BZ.BUMONCD AND KK.BIZCD = BZ.BIZCD");
    lines << QStringLiteral("WHERE KK.KEIKOTEICD = :KEIKOTEICD");
    return lines;
}
