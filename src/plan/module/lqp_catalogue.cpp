/*
 * Holds the plan data module's dataset declarations as a static table of raw records and turns
 * them into TLqpDataSetDecl values on first request. A record's statement text is either plain
 * SQL, kept line by line, or a short form (@INSERT, @UPDATE, @TOTALS) that LqpExpandStatement
 * rewrites into full SQL with one column or value per line. A record's field text goes through
 * LqpParseFieldDecls into typed field declarations. Both parsers share SplitItems, which cuts
 * lists at top-level commas, and the short forms go through StatementItems to pair each column
 * with its value expression. LqpDataSetCatalogue builds the list once and keeps the table's order,
 * and LqpOtherComponentNames returns a fixed list of further component names.
 */
#include "plan/module/lqp_catalogue.h"

#include <QRegularExpression>

#include "plan/module/lqp_statements.h"
#include "platform/exception.h"

namespace {

// One catalogue entry as written in source; each pointer refers to a string literal or a
// file-level constant, and an empty string means that part is absent.
struct TRawDecl
{
    // The dataset name, copied as written, case included.
    const char* Name;
    // Most entries use lcDatabase; qLockCheck goes to lcHATUBANDB, the two Gaibu entries to
    // lcDatabaseGaibu and queQuarne to lcQuarnebase.
    TLqpConnection Connection;
    // Set only for qCheck, which also has no declared text.
    bool UsesIdHTTP;
    // Plain SQL, kept and split at line breaks, or a short form starting with @INSERT, @UPDATE or
    // @TOTALS that LqpExpandStatement rewrites; an empty text leaves the declaration's SQL list
    // empty.
    const char* SQL;
    // Put in front of each declared column name to form its component name, unless that item names
    // its own component with '='; e.g. prefix KeikakuA and item BUBAN s12 give KeikakuABUBAN.
    const char* FieldPrefix;
    // Comma-separated items parsed by LqpParseFieldDecls; an empty text yields no fields, and a
    // malformed item makes the first catalogue request throw.
    const char* Fields;
};

// Fields of the KeikakuA dataset, whose statement text is empty. The text ends in a comma and a
// space; SplitItems drops that blank tail, so no empty item reaches the parser. A range item such
// as SYORI1..5 s12 gives one declaration per expanded name, each with the same kind and size.
const char* const kKeikakuAFields =
    "BUBAN s12, BUCD s6, BUNM s30, ZUBAN s30, ZUBAN2 s30, BUYUUSENDO s1, DENFLG f, JIGUFLG f, "
    "KOUTEISUU f, KEIKBN f, B_BIKOU s, TEHAIKBN f, IKKATUKBN f, BUKBN f, B_SURYO f, B_ZAISITUCD f, "
    "SIZEBIKOU s, B_ZAISITU s12, KSIZEW f, KSIZED f, KSIZEH f, MSIZEP f, MSIZEL f, SYORI1..5 s12, "
    "SYORIGAICYUCD1..5 s8, KOUNYUSICD s8, KOUNYUHINNM s40, KOUNYUHINKATA s40, MAKERCD s8, MAKERNM_S s, "
    "KOUNYUHINSUU f, KOUNYUHINTANKA f, KOUNYUCYUBAN s, SYUTUZUYOTEIYMD d, SYUTUZUYMD d, HACYUYMD d, "
    "NYUUKAYOTEIYMD d, NYUUKAYMD d, KNOUKIYMD1 d, B_CYAKUYMD d, KNOUKIYMD2 d, KNOUKIYMD3 d, "
    "JCYAKUYMDS d, JYMDE d, HAISOYMD d, JKIN f, BUNRUINKEY1..5 f, BUNRUIAKEY1..5 s8, OPTION1..8 s, "
    "BUNM2 s, HACYUSAKIGR s6, MSASHINE f, MSITEINOUKIYMD d, MIRAIYMD d, MKIGENYMD d, PRINTOUTFLG f, "
    "IMAGE s255, EXCELFILE s255, CLEARANCE f, LAYOUT s40, DENKYOKUOYABUNO f, ZUBANKAITEINO s2, KOUDO s, "
    "HYOUMENSYORI s, HACYUCD1 s40, HACYUCD2 s40, DATASYURUI f, B_SAGYOCD s6, KATACD s12, TANTOCD s6, "
    "TANTONM s14, TOKUICD s8, HINNM1 s100, HINNM2 s100, JYUNO s30, KYAKUHINBAN s40, MH f, YUUSENDO s1, "
    "BUSUU f, BULASTNO f, JYUYMD d, S_SYUTUZUYMD d, S_CYAKUYMD d, ENOUKIYMD d, S_KNOUKIYMD d, "
    "KANRYOYMD d, KENSYUYMD d, SEIZOKBN f, SEIZOKAISUU f, MEMO00..04 s30, KATABUNRUICD s6, JYUKIN f, "
    "MKIN f, JKAKAKU f, MNO s, IMAGENO s16, S_BIKOU s, USERNO1..6 f, USERCO1..5 s, NYURYOKUKBN1 f, "
    "S_SURYO f, NYURYOKUKBN2 f, NYURYOKUKBN3 f, BUSIZE s, KANSETUKBN f, S_ZUBAN s30, EIGYOTANTOCD s6, "
    "SEKKEITANTOCD s6, SEIZOTANTOCD s6, KOUTEIINPYMD d, S_INPYMD d, S_INPTANTOCD s6, WARIYMDS d, "
    "S_KEIH f, S_KEIZANH f, S_KANRYOFLG f, WARIYMDE d, OPTIONFILE1 s255, OPTIONFILE2 s255, SEIZONO s, "
    "KMSEQNO f, BUSEQNO f, KOTEISEQNO f, BUNO f, KOTEINO f, KEIKOTEICD s6, KAKOSURYO f, TADAISETKBN f, "
    "S_KEIKBN f, KEIH f, TADAIMAX f, TADAIDOUJIKBN f, SETSURYO f, JIOKURISURYO f, ATODANDOUITUKBN f, "
    "KEIMAEDANH f, KEIMUJINH f, KEIATODANH f, KEIYUJINH f, KEINAKADANH f, KEIKOMAEDANH f, KEIKOMUJINH f, "
    "KEIKOYUJINH f, KEIKOATODANH f, KEIKONAKADANH f, KEIKAKUNISUU f, KOTEINOUKIYMD d, JIKANKAKUD f, "
    "JIKANKAKUH f, SLEVEL s1, KNAIYOU s, KIKAIWARIGR s6, K_BIKOU s, TANTOWARIGR s6, KIKAICD s6, "
    "JIGUCD s6, K_TANTOCD s6, TORIKBN f, SICD s8, SIWARICD s8, WAKUYMDS d, WAKUYMDE d, INITIALYMDS d, "
    "INITIALYMDE d, SAISOUYMDS d, SAISOUYMDE d, SAICHIYMDS d, SAICHIYMDE d, HACYUNO s, SYOUNINYMD d, "
    "K_HACYUYMD d, HACYUKBN f, HACYUTANI s8, HACYUSURYO f, HACYUTANKA f, HACYUKIN f, KIKAIRES f, "
    "TANTORES f, JIGURES f, DOUJIKKBN f, RENZOKUKKBN f, WARIKOKBN f, GROUPEKBN f, ZUMENKBN f, "
    "TANTOGAEKBN f, K_OPTIONFILE1 s255, K_OPTION1..3 s, K_OPTIONDATE1..3 d, K_OPTIONNUM1..3 f, "
    "SIWARINM_S s, FURYONM s, SAGYONM s, BU_SAGYONM s, KOTEINM_S s10, TOKUINM_S s, K_INPTANTOCD s6, "
    "K_INPYMD d, B_INPTANTOCD s6, B_INPYMD d, MOTOSEIZONO s12, K_OPTIONFILE2 s255, MOTOBUNO f, "
    "MOTOKOTEINO f, GRSEQNO f, FURYOCD s6, SAGYOCD s6, GAIBUSEIZONO s, GAIBUBUNO f, K_TANTONM s14, "
    "K_KIKAINM s, SINM_S s, K_JIGUNM s16, KOTEINM s, DISPCOL f, SOPTION1..5 s, SOPTIONNUM1..3 f, "
    "SOPTIONDATE1..3 d, ZANGYOLEVEL f, SYSTEMOPTION s, TABLESIZE s64, BKSEQNO f, B_HINSYUCD s6, "
    "B_FURYOBUMONCD s6, HINSYUCD s6, BLOCKNISUU f, SEIKYUTOKUICD s8, B_OPTIONNUM1..3 f, B_OPTIONDATE3 d, "
    "B_OPTIONDATE1 d, B_OPTIONDATE2 d, S_MEMO s, K_MEMO s, K_MEMO2 s, MAEDANCD s, ATODANCD s, "
    "YUUJINKBN f, EIGYOTANTONM s, SEKKEITANTONM s, SEIZOTANTONM s, B_OPTIONFLG1 f, KATANM1 s30, "
    "KATANM2 s30, HINSYUNM s, SEIZOKBNNM s10, NOUKIOVERTANTOCD s6, NOUKIOVERKIKAICD s6, DISPYMDS d, "
    "DISPYMDE d, B_KANRYOFLG f, K_KANRYOFLG f, CRITICALFLG f, CRITICALHINT f, SEIZOCOLOR f, "
    "K_OPTIONFLG1 f, B_OPTIONFLG2 f, WARITUKEKBN f, JIGUWARIGR s8, B_LOTSURYO f, B_JYUSURYO f, "
    "OYASEIZONO s, OYAFLG f, SPAREFLG f, JUNFUDOGRSEQNO f, KYUSYUTSUKBN f, ATOMEXCELFILE s255, "
    "KISYUCD s, SEIHINCD s, KOTEIPCD s, KEIKAKUTANKA f, HIMOKUKBN f, OYABUBAN s, K_OPTIONFILE3 s255, "
    "OPTIONFILE3 s255, B_OPTIONFILE3 s255, GKSEQNOS f, GKSEQNOB f, GKSEQNOK f, GKSEQNOGR f, JGKSEQNO f, "
    "HACYUTANICD f, TADAIMIN f, DKSEQNO f, DKDISPNO f, PALETWARIFLG f, RENZOKUKOTEINO f, GROUPMARK s2, "
    "GROUPTITLE s40, BSYUBETUCD s6, BSYUBETUNM s, BSYUSYANIKBN f, JIKANKAKUFLG f, BUSEQNO1..5 f, "
    "ZAIKOSTATUS f, ZAIKOSURYO f, SOUSYOYOURYO f, OYABUNO f, BUHINLEVEL f, SYONINZUMI f, BUHINMEMO s, "
    "BUHINCOUNT f, BUHINTANTOCD s, JYHSEQNO f, BUZAICD s, B_INPEXENAME s, B_UPDEXENAME s, B_FURYOCD s, "
    "B_FURYONM s, SAVEMAEDANH f, SAVEYUJINH f, SAVEMUJINH f, SAVEATODANH f, ALLOWMAEDANH f, "
    "ALLOWYUJINH f, ALLOWMUJINH f, ALLOWATODANH f, KATA_USERCD5..7 s, BUZAINM1 s, BUZAINM2 s, "
    "HACYUTANI_TANIMST s, CAMFLG f, CAMKMSEQNO f, INFOFLG f, K_OPTIONFILE4 s, CAMMAKEFLG f, "
    "DEPLOYBUCD s, DEPLOYKOTEIPTNCD s, MAEGAP f, ATOGAP f, MAEEND d, ATOSTART d, USERCO6 s, "
    "LONGMEMO00 s100, SZ_BUMONCD s, SZ_BUMONNM s, K_BIZCD s, K_BIZNM s, K_BUMONCD s, B_SAGYOCOLOR f, "
    "B_FURYOCOLOR f, SAGYOCOLOR f, FURYOCOLOR f, QD_SAGYONM s, QD_DISPCOLOR f, CAMLT f, "
    "SOPTIONDATE4..6 d, GAICYUH f, SAVEGAICYUH f, QD_BWWARIFLG f, B_OPT_OPTIONFLG1 f, "
    "K_OPT_OPTIONFLG1 f, ";

// Fields of the KEIKAKUJW dataset, in the order of its SELECT list. The '=' items give component
// names as written instead of the kjw prefix plus column, so the column JSICD gets the component
// kjw_JSICD.
const char* const kKeikakuJWFields =
    "KMSEQNO f, SEIZONO s, BUSEQNO f, KOTEISEQNO f, WARIKOKBN f, JKBN f, WARIYMDS d, WARIYMDE d, "
    "WARIMAEDANYMDE d, JDANKBN f, JYMDS d, JYMDE d, ZANNISUU f, YUJINZANH f, MUJINZANH f, JH f, JMAEDANH f, "
    "JYUJINH f, JMUJINH f, JATODANH f, JNISUU f, JMISSH f, WARIMAEDANH f, WARIYUJINH f, WARIMUJINH f, "
    "WARIATODANH f, JSICD=kjw_JSICD s, JSINM_S=kjs_JSINM_S s, JSURYO=kjw_JSURYO f, "
    "WARIKIKAIYMDS=kjw_WARIKIKAIYMDS d, WARIKIKAIKAKOE=kjw_WARIKIKAIKAKOE d, WARIKIKAIYMDE=kjw_WARIKIKAIYMDE d, "
    "WARIATODANYMDS=kjw_WARIATODANYMDS d, NONDISPLAYFLG f";

// Fields of readKeikakuJw2 with prefix kjw2; there are no '=' items here, so every component is
// kjw2 plus its column, e.g. kjw2JSICD, and DKSEQNO, DKDISPNO and GTEHAIKBN match the extra
// columns of its SELECT.
const char* const kReadKeikakuJw2Fields =
    "KMSEQNO f, SEIZONO s, BUSEQNO f, KOTEISEQNO f, WARIKOKBN f, JKBN f, WARIYMDS d, WARIYMDE d, "
    "WARIMAEDANYMDE d, JDANKBN f, JYMDS d, JYMDE d, ZANNISUU f, YUJINZANH f, MUJINZANH f, JH f, JMAEDANH f, "
    "JYUJINH f, JMUJINH f, JATODANH f, JNISUU f, JMISSH f, WARIMAEDANH f, WARIYUJINH f, WARIMUJINH f, "
    "WARIATODANH f, JSICD s, JSINM_S s, JSURYO f, DKSEQNO f, DKDISPNO f, GTEHAIKBN f";

// Fields of JISEKIDATA with prefix jd: KMSEQNO f becomes component jdKMSEQNO, while KAKOSURYO
// takes the component JISEKIDATAKAKOSURYO as written.
const char* const kJisekiDataFields =
    "KMSEQNO f, BUNO f, KOTEINO f, JMAEDANH f, JYUJINH f, JMUJINH f, JATODANH f, YMDS d, YMDE d, "
    "KAKOSURYO=JISEKIDATAKAKOSURYO f, JCYOUKAMAEDANH f, JCYOUKAYUJINH f, JCYOUKAMUJINH f, JCYOUKAATODANH f";

// Reads an order's sub-operation rows from KEIKAKUSMST with MNAME, as SNAME, from the MEISYOMST
// rows whose MID is 'SKOTEI' and whose MCODE equals SAGYOKOTEI; rows come out by BUNO, KOTEINO,
// then SSEQNO. Being plain text, it is kept as one line per source line.
const char* const kSelKeikakuS = R"SQL(SELECT
KKS.SAGYOKOTEI SKOTEICD
,MIM.MNAME SNAME
,KKS.KEIKOMAEDANH
,KKS.KEIKOYUJINH
,KKS.KEIKOMUJINH
,KKS.KEIKOATODANH
,KKS.SAGYO_BIKOU1
,KKS.SAGYO_BIKOU2
,KKS.NCDATA1
,KKS.NCDATA2
,KKS.JMAEDANH
,KKS.JYUJINH
,KKS.JMUJINH
,KKS.JATODANH
,KKS.JKBN
,KKS.SNO
,KKS.JYMDS
,KKS.JYMDE
,KKS.KMSEQNO
,KKS.BUNO
,KKS.KOTEINO
,KKS.SSEQNO
,KKS.BUSEQNO
,KKS.KOTEISEQNO
FROM
KEIKAKUSMST KKS , MEISYOMST MIM
WHERE
KKS.SEIZONO = :SEIZONO
AND
MIM.MID = 'SKOTEI'
AND
KKS.SAGYOKOTEI = MIM.MCODE (+)
ORDER BY
KKS.BUNO,
KKS.KOTEINO,
KKS.SSEQNO)SQL";

// One row per step and JSICD of an order: KEIKAKUJWMST amounts are summed, WARIYMDS and JYMDS take
// the MIN, WARIYMDE and JYMDE the MAX. JKBN is 4 when the step's KANRYOFLG is 1; otherwise the
// average JKBN maps 4, 0 and 1 to themselves and any other value to 2, e.g. rows with 0 and 4
// average 2 and give 2, rows with 1 and 1 give 1. The plain join leaves out steps without
// KEIKAKUJWMST rows.
const char* const kKeikakuJW = R"SQL(SELECT KM.KMSEQNO
      ,KM.SEIZONO
      ,KM.BUSEQNO
      ,KM.KOTEISEQNO
      ,MAX(KJ.WARIKOKBN) WARIKOKBN
      ,DECODE(KO.KANRYOFLG, 1, 4, DECODE(AVG(KJ.JKBN), 4, 4, 0, 0, 1, 1, 2)) JKBN
      ,MIN(KJ.WARIYMDS) WARIYMDS
      ,MAX(KJ.WARIYMDE) WARIYMDE
      ,MAX(KJ.WARIMAEDANYMDE) WARIMAEDANYMDE
      ,MAX(KJ.JDANKBN) JDANKBN
      ,MIN(KJ.JYMDS) JYMDS
      ,MAX(KJ.JYMDE) JYMDE
      ,SUM(KJ.ZANNISUU) ZANNISUU
      ,SUM(KJ.YUJINZANH) YUJINZANH
      ,SUM(KJ.MUJINZANH) MUJINZANH
      ,SUM(KJ.JH) JH
      ,SUM(KJ.JMAEDANH) JMAEDANH
      ,SUM(KJ.JYUJINH) JYUJINH
      ,SUM(KJ.JMUJINH) JMUJINH
      ,SUM(KJ.JATODANH) JATODANH
      ,SUM(KJ.JNISUU) JNISUU
      ,SUM(KJ.JMISSH) JMISSH
      ,SUM(KJ.WARIMAEDANH) WARIMAEDANH
      ,SUM(KJ.WARIYUJINH) WARIYUJINH
      ,SUM(KJ.WARIMUJINH) WARIMUJINH
      ,SUM(KJ.WARIATODANH) WARIATODANH
      ,KJ.JSICD
      ,SRM.SINM_S JSINM_S
      ,SUM(KJ.JSURYO) JSURYO
      ,MIN(KJ.WARIKIKAIYMDS) WARIKIKAIYMDS
      ,MAX(KJ.WARIKIKAIKAKOE) WARIKIKAIKAKOE
      ,MAX(KJ.WARIKIKAIYMDE) WARIKIKAIYMDE
      ,MIN(KJ.WARIATODANYMDS) WARIATODANYMDS
      ,MAX(KJ.NONDISPLAYFLG) NONDISPLAYFLG
  FROM KEIKAKUMST KM
      ,KEIKAKUJWMST KJ
      ,KEIKAKUOPT KO
      ,TANTOMST TM
      ,KIKAIMST KI
      ,SIIREMST SRM
 WHERE KM.SEIZONO = :SEIZONO
   AND KM.KMSEQNO = KJ.KMSEQNO
   AND KM.KMSEQNO = KO.KMSEQNO
   AND KJ.JTANTOCD = TM.TANTOCD (+)
   AND KJ.JKIKAICD = KI.KIKAICD (+)
   AND KJ.JSICD = SRM.SICD (+)
 GROUP BY KM.KMSEQNO, KM.SEIZONO, KM.BUSEQNO, KM.KOTEISEQNO, KJ.JSICD, SRM.SINM_S, KO.KANRYOFLG
 ORDER BY BUSEQNO, KOTEISEQNO)SQL";

// The same aggregation for the single step :KMSEQNO, with DKSEQNO, DKDISPNO and GTEHAIKBN added.
// KEIKAKUJWMST and GAICYUKOUHODATA are outer-joined, so a step without rows there still gives one
// row: NVL turns its missing average JKBN into 0, which stays 0 unless KANRYOFLG is 1, and its
// missing GTEHAIKBN into 0.
const char* const kReadKeikakuJw2 = R"SQL(SELECT KM.KMSEQNO
      ,KM.SEIZONO
      ,KM.BUSEQNO
      ,KM.KOTEISEQNO
      ,KM.DKSEQNO
      ,KM.DKDISPNO
      ,MAX(KJ.WARIKOKBN) WARIKOKBN
      ,DECODE(KO.KANRYOFLG, 1, 4, DECODE(NVL(AVG(KJ.JKBN), 0), 4, 4, 0, 0, 1, 1, 2)) JKBN
      ,MIN(KJ.WARIYMDS) WARIYMDS
      ,MAX(KJ.WARIYMDE) WARIYMDE
      ,MAX(KJ.WARIMAEDANYMDE) WARIMAEDANYMDE
      ,MAX(KJ.JDANKBN) JDANKBN
      ,MIN(KJ.JYMDS) JYMDS
      ,MAX(KJ.JYMDE) JYMDE
      ,SUM(KJ.ZANNISUU) ZANNISUU
      ,SUM(KJ.YUJINZANH) YUJINZANH
      ,SUM(KJ.MUJINZANH) MUJINZANH
      ,SUM(KJ.JH) JH
      ,SUM(KJ.JMAEDANH) JMAEDANH
      ,SUM(KJ.JYUJINH) JYUJINH
      ,SUM(KJ.JMUJINH) JMUJINH
      ,SUM(KJ.JATODANH) JATODANH
      ,SUM(KJ.JNISUU) JNISUU
      ,SUM(KJ.JMISSH) JMISSH
      ,SUM(KJ.WARIMAEDANH) WARIMAEDANH
      ,SUM(KJ.WARIYUJINH) WARIYUJINH
      ,SUM(KJ.WARIMUJINH) WARIMUJINH
      ,SUM(KJ.WARIATODANH) WARIATODANH
      ,KJ.JSICD
      ,SRM.SINM_S JSINM_S
      ,SUM(KJ.JSURYO) JSURYO
      ,NVL(MAX(GD.GTEHAIKBN), 0) GTEHAIKBN
  FROM KEIKAKUMST KM
      ,KEIKAKUJWMST KJ
      ,KEIKAKUOPT KO
      ,TANTOMST TM
      ,KIKAIMST KI
      ,SIIREMST SRM
      ,GAICYUKOUHODATA GD
 WHERE KM.SEIZONO = :SEIZONO
   AND KM.KMSEQNO = :KMSEQNO
   AND KM.KMSEQNO = KJ.KMSEQNO (+)
   AND KM.KMSEQNO = KO.KMSEQNO
   AND KJ.JTANTOCD = TM.TANTOCD (+)
   AND KJ.JKIKAICD = KI.KIKAICD (+)
   AND KJ.JSICD = SRM.SICD (+)
   AND KM.JGKSEQNO = GD.GKSEQNO (+)
 GROUP BY KM.KMSEQNO, KM.SEIZONO, KM.BUSEQNO, KM.KOTEISEQNO, KM.DKSEQNO, KM.DKDISPNO, KJ.JSICD, SRM.SINM_S, KO.KANRYOFLG
 ORDER BY BUSEQNO, KOTEISEQNO)SQL";

// Reads an order's KEIKAKUSUB rows; each row has KOROGASISUU and ten numbered groups, 1 to 10, of
// the four KEI...H columns plus JIGUCD and JIGUWARIGR.
const char* const kJiguSelect = R"SQL(SELECT KMSEQNO, SEIZONO, KOROGASISUU,
KEIMAEDANH1, KEIYUJINH1, KEIMUJINH1, KEIATODANH1, JIGUCD1, JIGUWARIGR1,
KEIMAEDANH2, KEIYUJINH2, KEIMUJINH2, KEIATODANH2, JIGUCD2, JIGUWARIGR2,
KEIMAEDANH3, KEIYUJINH3, KEIMUJINH3, KEIATODANH3, JIGUCD3, JIGUWARIGR3,
KEIMAEDANH4, KEIYUJINH4, KEIMUJINH4, KEIATODANH4, JIGUCD4, JIGUWARIGR4,
KEIMAEDANH5, KEIYUJINH5, KEIMUJINH5, KEIATODANH5, JIGUCD5, JIGUWARIGR5,
KEIMAEDANH6, KEIYUJINH6, KEIMUJINH6, KEIATODANH6, JIGUCD6, JIGUWARIGR6,
KEIMAEDANH7, KEIYUJINH7, KEIMUJINH7, KEIATODANH7, JIGUCD7, JIGUWARIGR7,
KEIMAEDANH8, KEIYUJINH8, KEIMUJINH8, KEIATODANH8, JIGUCD8, JIGUWARIGR8,
KEIMAEDANH9, KEIYUJINH9, KEIMUJINH9, KEIATODANH9, JIGUCD9, JIGUWARIGR9,
KEIMAEDANH10, KEIYUJINH10, KEIMUJINH10, KEIATODANH10, JIGUCD10, JIGUWARIGR10
FROM KEIKAKUSUB WHERE SEIZONO = :SEIZONO)SQL";

// The sums keep the names of their columns.
const char* const kJisekiData =
    "SELECT KMSEQNO, BUNO, KOTEINO, SUM(JMAEDANH) JMAEDANH, SUM(JYUJINH) JYUJINH, SUM(JMUJINH) JMUJINH, "
    "SUM(JATODANH) JATODANH, MIN(YMDS) YMDS, MAX(YMDE) YMDE, SUM(KINSUM) KINSUM, SUM(KAKOSURYO) KAKOSURYO, "
    "SUM(JCYOUKAMAEDANH) JCYOUKAMAEDANH, SUM(JCYOUKAYUJINH) JCYOUKAYUJINH, SUM(JCYOUKAMUJINH) JCYOUKAMUJINH, "
    "SUM(JCYOUKAATODANH) JCYOUKAATODANH\nFROM JISEKIDATA WHERE SEIZONO = :SEIZONO GROUP BY KMSEQNO, BUNO, KOTEINO";

// Short-form insert for InsKeikakuJWmst: each bare name becomes its column bound from a same-named
// parameter, while JINPYMD and INPYMD take SYSDATE.
const char* const kInsKeikakuJWmst =
    "@INSERT KEIKAKUJWMST: KMSEQNO, SETNO, SETSEQNO, WARIKOKBN, JKBN, JDANKBN, WARISURYO, JSURYO, JH, JMAEDANH, "
    "JATODANH, JYUJINH, JMUJINH, JNISUU, JYMDS, JMAEYMDE, JKIKAIYMDS, JKIKAIYMDE, JATOYMDS, JYMDE, JTANTOCD, "
    "JATOTANTOCD, JKIKAICD, JJIGUCD, JSICD, MAEDANZANH, YUJINZANH, MUJINZANH, ATODANZAN, ZANNISUU, SINCYOKU, "
    "MUJINSINCYOKU, ATODANSINCYOKU, JMISSH, FURYOCD, SAGYOCD, JINPYMD=SYSDATE, INPTANTOCD, INPYMD=SYSDATE, "
    "UPDTANTOCD, UPDYMD, WARIMAEDANH, WARIYUJINH, WARIMUJINH, WARIATODANH, WARIYMDS, WARIMAEDANYMDE, WARIYMDE, "
    "WARIKIKAIYMDS, WARIKIKAIKAKOE, WARIKIKAIYMDE, WARIATODANYMDS, SEIZONO, NONDISPLAYFLG, JYUJINYMDE, "
    "WARIYUJINYMDE, JMAETANTOCD, INPPCNAME, INPMACADDRESS, INPUSERNAME, INPEXENAME, INPVERSION";

// Short-form update for UpdKeikakuJWMst on the rows keyed by KMSEQNO and SETNO; UPDYMD takes
// SYSDATE and every other listed column, SEIZONO included, is set from its own parameter.
const char* const kUpdKeikakuJWMst =
    "@UPDATE KEIKAKUJWMST: WARIKOKBN, WARISURYO, SINCYOKU, MUJINSINCYOKU, ATODANSINCYOKU, FURYOCD, SAGYOCD, "
    "UPDTANTOCD, UPDYMD=SYSDATE, WARIMAEDANH, WARIYUJINH, WARIMUJINH, WARIATODANH, WARIYMDS, WARIMAEDANYMDE, "
    "WARIYMDE, WARIKIKAIYMDS, WARIKIKAIKAKOE, WARIKIKAIYMDE, WARIATODANYMDS, SEIZONO, NONDISPLAYFLG, "
    "WARIYUJINYMDE, UPDPCNAME, UPDMACADDRESS, UPDUSERNAME, UPDEXENAME, UPDVERSION "
    "@WHERE KMSEQNO = :KMSEQNO AND SETNO = :SETNO";

// Short-form update registered as SelJWJkbn, with the same key; here UPDYMD is a bare name, so it
// is bound from :UPDYMD rather than SYSDATE, and the UPD machine and user columns are not in its
// list.
const char* const kSelJWJkbn =
    "@UPDATE KEIKAKUJWMST: WARIKOKBN, WARISURYO, SINCYOKU, MUJINSINCYOKU, ATODANSINCYOKU, FURYOCD, SAGYOCD, "
    "UPDTANTOCD, UPDYMD, WARIMAEDANH, WARIYUJINH, WARIMUJINH, WARIATODANH, WARIYMDS, WARIMAEDANYMDE, "
    "WARIYMDE, WARIKIKAIYMDS, WARIKIKAIKAKOE, WARIKIKAIYMDE, WARIATODANYMDS, SEIZONO, NONDISPLAYFLG, "
    "JYUJINYMDE, WARIYUJINYMDE @WHERE KMSEQNO = :KMSEQNO AND SETNO = :SETNO";

// Template for the @TOTALS form used by UpdSeizoOpt2 and UpdSeizoOptVell: KEIZANH becomes the sum
// of KEIH over the order's steps whose KANRYOFLG is 0 (NULL when there is none), and KANRYOFLG
// becomes the aggregate put in for %1. With NVL(MIN(KO.KANRYOFLG), 0), steps 1, 0, 1 give 0 and
// only all-1 steps give 1. :SEIZONO appears three times.
const char* const kSeizoOptTotals =
    "UPDATE SEIZOOPT SET\n"
    "KEIZANH = (SELECT SUM(KM.KEIH) FROM KEIKAKUMST KM, KEIKAKUOPT KO WHERE KM.SEIZONO = :SEIZONO AND "
    "KM.KMSEQNO = KO.KMSEQNO AND KO.KANRYOFLG = 0)\n"
    ",KANRYOFLG = (SELECT %1 FROM KEIKAKUMST KM, KEIKAKUOPT KO WHERE KM.SEIZONO = :SEIZONO AND "
    "KM.KMSEQNO = KO.KMSEQNO)\n"
    "WHERE SEIZONO = :SEIZONO";

// Texts marked "(built)" are given by the module's creation.
const TRawDecl kCatalogue[] = {
    // ---- Deletes
    {"DelKeikakuMst", lcDatabase, false, "DELETE FROM KEIKAKUMST WHERE SEIZONO=:SEIZONO", "", ""},
    {"DelSeizo", lcDatabase, false, "DELETE FROM SEIZOMST WHERE SEIZONO=:SEIZONO", "", ""},
    {"DelBuhinko", lcDatabase, false, "DELETE FROM BUHINKOMST WHERE SEIZONO=:SEIZONO", "", ""},
    {"DelKeikakujw", lcDatabase, false, "DELETE FROM KEIKAKUJWMST WHERE KMSEQNO =:KMSEQNO", "", ""},
    {"DelLinkMst", lcDatabase, false, "DELETE FROM LINKMST WHERE MOTOSEIZONO =:MOTOSEIZONO", "", ""},
    {"queDelLinkmst", lcDatabase, false, "DELETE FROM LINKMST WHERE MOTOSEIZONO = :SEIZONO", "", ""},
    {"DelBuhinKo2", lcDatabase, false, "DELETE FROM BUHINKOMST WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO", "", ""},
    {"DelKeikaku2", lcDatabase, false, "DELETE FROM KEIKAKUMST WHERE KMSEQNO = :KMSEQNO", "", ""},
    {"DelSeizoOpt", lcDatabase, false, "DELETE FROM SEIZOOPT WHERE SEIZONO=:SEIZONO", "", ""},
    {"DelBuhinkoOpt", lcDatabase, false, "DELETE FROM BUHINKOOPT WHERE SEIZONO=:SEIZONO AND BUNO = :BUNO", "", ""},
    {"DelBuhinkoOpt2", lcDatabase, false, "DELETE FROM BUHINKOOPT WHERE SEIZONO=:SEIZONO", "", ""},
    {"DelKeikakuOpt", lcDatabase, false, "DELETE FROM KEIKAKUOPT WHERE KMSEQNO = :KMSEQNO", "", ""},
    {"queDelKd_Seizo", lcDatabase, false, "DELETE FROM KEIKAKUSMST WHERE SEIZONO = :SEIZONO", "", ""},
    {"queDelKd_Buhin", lcDatabase, false, "DELETE FROM KEIKAKUSMST WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO", "",
     ""},
    {"queDelKd_Kotei", lcDatabase, false, "DELETE FROM KEIKAKUSMST WHERE KMSEQNO = :KMSEQNO", "", ""},
    {"queDelKeiS", lcDatabase, false,
     "DELETE FROM KEIKAKUSMST WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO AND KOTEINO = :KOTEINO AND SNO = :SNO", "",
     ""},
    {"queDelKGKSeqNo", lcDatabase, false,
     "DELETE FROM GAICYUKOUHODATA GD\n"
     "WHERE GD.GKSEQNO = (SELECT GKSEQNO FROM KEIKAKUMST WHERE KMSEQNO = :KMSEQNO)\n"
     "OR GD.GKSEQNO = (SELECT GKSEQNOGR FROM KEIKAKUMST WHERE KMSEQNO = :KMSEQNO)",
     "", ""},
    {"queDelBGKSeqNo", lcDatabase, false,
     "DELETE FROM GAICYUKOUHODATA GD\n"
     "WHERE GD.GKSEQNO = (SELECT GKSEQNO FROM BUHINKOMST WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO)",
     "", ""},
    // ---- Inserts
    {"InsSeizoNo", lcDatabase, false, "@INSERT SEIZOMST: SEIZONO, INPTANTOCD, INPYMD=SYSDATE", "", ""},
    {"InsBuhinKo2", lcDatabase, false, "@INSERT BUHINKOMST: SEIZONO, BUNO, BKSEQNO, INPTANTOCD, INPYMD=SYSDATE", "",
     ""},
    {"InsKeikaku2", lcDatabase, false,
     "@INSERT KEIKAKUMST: KMSEQNO, SEIZONO='1', BUNO=0, KOTEINO=0, BUSEQNO=0, KOTEISEQNO=0, INPTANTOCD, "
     "INPYMD=SYSDATE",
     "", ""},
    {"InsLinkMst", lcDatabase, false,
     "@INSERT LINKMST: MOTOSEIZONO, MOTOKMSEQNO, MOTOBUNO, MOTOKOTEINO, SAKISEIZONO, SAKIKMSEQNO, SAKIBUNO, "
     "SAKIKOTEINO, @AUDIT",
     "", ""},
    {"InsKeikakuJWmst", lcDatabase, false, kInsKeikakuJWmst, "", ""},
    {"queInsSeizoOpt", lcDatabase, false, "", "", ""}, // (built)
    {"queInsBuhinkoopt", lcDatabase, false,
     "@INSERT BUHINKOOPT: SEIZONO, BUNO, KANRYOFLG, PRINTOUTFLG, SAICHIYMDE, IMAGEFILE, IMAGEFILENAME, @AUDIT", "",
     ""},
    {"InsKeikakuOpt", lcDatabase, false, "@INSERT KEIKAKUOPT: KMSEQNO, KANRYOFLG, GROUPMARK, GROUPTITLE, @AUDIT",
     "", ""},
    {"queInsKeiS", lcDatabase, false,
     "@INSERT KEIKAKUSMST: KMSEQNO, SEIZONO, BUNO, KOTEINO, BUSEQNO, KOTEISEQNO, SAGYOKOTEI, SNO, SSEQNO, JKBN, "
     "KEIKOMAEDANH, KEIKOYUJINH, KEIKOMUJINH, KEIKOATODANH, JH=:JMAEDANH + :JYUJINH + :JMUJINH + :JATODANH, "
     "JMAEDANH, JYUJINH, JMUJINH, JATODANH, SAGYO_BIKOU1, SAGYO_BIKOU2, JYMDS, JYMDE, NCDATA1, NCDATA2, @AUDIT",
     "", ""},
    // Copies the planned part of a step's work sub-operations to another
    // step, clearing the results.
    {"queCopyKd", lcDatabase, false,
     "INSERT INTO KEIKAKUSMST (KMSEQNO, SEIZONO, BUNO, KOTEINO, BUSEQNO, KOTEISEQNO, SNO, SSEQNO, SAGYOKOTEI, JKBN,\n"
     "KEIKOMAEDANH, KEIKOYUJINH, KEIKOMUJINH, KEIKOATODANH, JH, JMAEDANH, JYUJINH, JMUJINH, JATODANH,\n"
     "SAGYO_BIKOU1, SAGYO_BIKOU2, JKIKAICD, JTANTOCD, JYMDS, JYMDE, NCDATA1, NCDATA2, INPTANTOCD, INPYMD)\n"
     "SELECT :KMSEQNO, :SEIZONO, :BUNO, :KOTEINO, :BUSEQNO, :KOTEISEQNO, :SNO, :SSEQNO, SAGYOKOTEI, 0,\n"
     "KEIKOMAEDANH, KEIKOYUJINH, KEIKOMUJINH, KEIKOATODANH, 0, 0, 0, 0, 0,\n"
     "SAGYO_BIKOU1, SAGYO_BIKOU2, NULL, NULL, NULL, NULL, NCDATA1, NCDATA2, :TANTOCD, SYSDATE\n"
     "FROM KEIKAKUSMST WHERE KMSEQNO = :OLD_KMSEQNO",
     "", ""},
    // ---- Updates
    {"UpdBuhinko2", lcDatabase, false,
     "@UPDATE BUHINKOMST: SEIZONO, BUSEQNO, UPDTANTOCD, UPDYMD=SYSDATE, OPTIONFLG1 "
     "@WHERE SEIZONO = :READSEIZONO AND BUNO = :BUNO",
     "", ""},
    {"UpdBuhinkoOpt", lcDatabase, false, "", "", ""}, // (built)
    {"UpdBuhinkoOpt2", lcDatabase, false,
     "@UPDATE BUHINKOOPT: SEIZONO, KANRYOFLG @WHERE SEIZONO = :READSEIZONO AND BUNO = :BUNO", "", ""},
    // A part is complete when all its steps are.
    {"UpdBuhinkoOpt3", lcDatabase, false,
     "@UPDATE BUHINKOOPT: KANRYOFLG=(SELECT MIN(KO.KANRYOFLG) FROM KEIKAKUMST KM, KEIKAKUOPT KO "
     "WHERE KM.SEIZONO = :SEIZONO AND KM.BUNO = :BUNO AND KM.KMSEQNO = KO.KMSEQNO), @UAUDIT "
     "@WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO",
     "", ""},
    {"UpdKeikakuOpt", lcDatabase, false, "@UPDATE KEIKAKUOPT: KANRYOFLG, @UAUDIT @WHERE KMSEQNO = :KMSEQNO", "", ""},
    {"UpdKeikakuOpt2", lcDatabase, false,
     "@UPDATE KEIKAKUOPT: GROUPMARK, GROUPTITLE, @UAUDIT @WHERE KMSEQNO = :KMSEQNO", "", ""},
    {"queUpdSeizoopt", lcDatabase, false, "", "", ""}, // (built)
    {"UpdSeizoOpt2", lcDatabase, false, "@TOTALS NVL(MIN(KO.KANRYOFLG), 0)", "", ""},
    // Without the NVL: an order without steps gets KANRYOFLG NULL.
    {"UpdSeizoOptVell", lcDatabase, false, "@TOTALS MIN(KO.KANRYOFLG)", "", ""},
    {"queCompAllKeikaku", lcDatabase, false,
     "UPDATE KEIKAKUOPT SET KANRYOFLG = 1 WHERE KMSEQNO IN (SELECT KM.KMSEQNO FROM KEIKAKUMST KM, SEIZOMST SM\n"
     "WHERE KM.SEIZONO = SM.SEIZONO AND SM.SEIZONO = :SEIZONO)",
     "", ""},
    {"InsOyaban", lcDatabase, false,
     "UPDATE SEIZOMST SET OYASEIZONO = :OYASEIZONO, OYAFLG = 1 WHERE SEIZONO = :OYASEIZONO", "", ""},
    // A parent order's part quantity is the sum of the ordered quantities of
    // the same part code over its child orders.
    {"UpdOyaBuhinKoMst", lcDatabase, false,
     "UPDATE BUHINKOMST BU SET BU.SURYO = (SELECT SUM(BK.JYUSURYO) FROM BUHINKOMST BK, SEIZOMST SZ\n"
     "WHERE BK.SEIZONO = SZ.SEIZONO (+) AND SZ.OYASEIZONO = :OYASEIZONO AND BK.BUCD = BU.BUCD)\n"
     "WHERE BU.SEIZONO = :OYASEIZONO",
     "", ""},
    {"UpdKeikakuJWMst", lcDatabase, false, kUpdKeikakuJWMst, "", ""},
    {"SelJWJkbn", lcDatabase, false, kSelJWJkbn, "", ""},
    {"queUpdKeiS", lcDatabase, false,
     "@UPDATE KEIKAKUSMST: SEIZONO=:NEWSEIZONO, BUSEQNO, KOTEISEQNO, SAGYOKOTEI, SSEQNO, JKBN, KEIKOMAEDANH, "
     "KEIKOYUJINH, KEIKOMUJINH, KEIKOATODANH, JH=:JMAEDANH + :JYUJINH + :JMUJINH + :JATODANH, JMAEDANH, JYUJINH, "
     "JMUJINH, JATODANH, SAGYO_BIKOU1, SAGYO_BIKOU2, JYMDS, JYMDE, NCDATA1, NCDATA2, UPDTANTOCD=:INPTANTOCD, "
     "UPDYMD=SYSDATE, UPDPCNAME, UPDMACADDRESS, UPDUSERNAME, UPDEXENAME, UPDVERSION "
     "@WHERE SEIZONO = :SEIZONO AND BUNO = :BUNO AND KOTEINO = :KOTEINO AND SNO = :SNO AND KMSEQNO = :KMSEQNO",
     "", ""},
    {"UpdBuhinKoMst", lcDatabase, false, "", "", ""}, // (built)
    // ---- Selects with a declared text
    {"queKOUTEIKMST", lcDatabase, false, "", "", ""}, // (built)
    {"queSelKeikakuS", lcDatabase, false, kSelKeikakuS, "", ""},
    {"qWork", lcDatabase, false, "SELECT BUNM,ZAISITU,BUSIZE,BUBIKOU,DENFLG FROM BUHINMST WHERE BUCD =:BUCD", "", ""},
    {"TANTOTBL", lcDatabase, false,
     "SELECT TANTOWARIGRNM FROM TANTOTBL WHERE TANTOWARIGR =:TANTOWARIGR AND TGSEQNO = 0", "TANTOTBL",
     "TANTOWARIGRNM s"},
    {"KIKAITBL", lcDatabase, false,
     "SELECT KIKAIWARIGRNM FROM KIKAITBL WHERE KIKAIWARIGR =:KIKAIWARIGR AND KTSEQNO = 0", "", ""},
    {"JIGUTBL", lcDatabase, false, "SELECT JIGUWARIGRNM FROM JIGUTBL WHERE JIGUWARIGR =:JIGUWARIGR AND JTSEQNO = 0",
     "", ""},
    {"queSeizoColor", lcDatabase, false, "SELECT DISTINCT COLOR FROM SEIZOOPT ORDER BY COLOR", "", ""},
    {"queKBBSYUBETUMST", lcDatabase, false, "SELECT * FROM KBBSYUBETUMST ORDER BY SYUBETUCD", "", ""},
    {"qLockCheck", lcHATUBANDB, false, "SELECT SEIZONO FROM SEIZOMST WHERE SEIZONO = :SEIZONO FOR UPDATE NOWAIT", "",
     ""},
    {"KEIKAKUJW", lcDatabase, false, kKeikakuJW, "kjw", kKeikakuJWFields},
    {"readKeikakuJw2", lcDatabase, false, kReadKeikakuJw2, "kjw2", kReadKeikakuJw2Fields},
    {"JISEKIDATA", lcDatabase, false, kJisekiData, "jd", kJisekiDataFields},
    {"queJiguSelect", lcDatabase, false, kJiguSelect, "", ""},
    // ---- Without a declared text
    {"qCheck", lcDatabase, true, "", "", ""},
    {"LockKEIKAKUA", lcDatabase, false, "", "", ""},
    {"GaibuKeikakuMst", lcDatabaseGaibu, false, "", "", ""},
    {"GaibuKeikakuJW", lcDatabaseGaibu, false, "", "", ""},
    {"queInsBuhinkomst", lcDatabase, false, "", "", ""}, // (built)
    {"queJiguUpdate", lcDatabase, false, "", "", ""},
    {"KeikakuA", lcDatabase, false, "", "KeikakuA", kKeikakuAFields}, // (built)
    {"UpdSeizo", lcDatabase, false, "", "", ""},                      // (built)
    {"queInsSeizoMst", lcDatabase, false, "", "", ""},                // (built)
    {"queInsKeikakumst", lcDatabase, false, "", "", ""},              // (built)
    {"UpdKeikakuMst", lcDatabase, false, "", "", ""},                 // (built)
    {"queGaicyuKouho", lcDatabase, false, "", "", ""},
    {"queBucket", lcDatabase, false, "", "", ""},
    {"queQuarne", lcQuarnebase, false, "", "", ""},
};

// Splits at commas outside brackets and quotes.
QStringList SplitItems(const QString& Text)
{
    // Example: SEIZONO='1', KANRYOFLG=(SELECT MIN(X) FROM A, B) gives two items, because the comma
    // inside the brackets is at depth 1; a comma between single quotes is kept in the same way.
    QStringList items;
    QString cur;
    // Bracket nesting level; only commas at level 0 split.
    int depth = 0;
    // Flips at each single quote, so a doubled quote inside a literal flips twice and leaves the
    // state unchanged; brackets between quotes do not change the depth.
    bool quoted = false;
    for (const QChar c : Text) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'(')
            ++depth;
        else if (!quoted && c == u')')
            --depth;
        // The splitting comma itself is dropped; every other character, quotes and brackets
        // included, stays in the item.
        if (c == u',' && depth == 0 && !quoted) {
            items << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += c;
    }
    // A text ending in a comma, or a blank text, adds no empty last item, while an empty item
    // between two commas is still kept.
    if (!cur.trimmed().isEmpty())
        items << cur.trimmed();
    return items;
}

// "NAME" or "NAME=expr", ranges expanded; the audit markers become their columns.
QList<QPair<QString, QString>> StatementItems(const QString& Text)
{
    // Pairs of column and value expression in written order; the INSERT and UPDATE builders emit
    // them in exactly this order.
    QList<QPair<QString, QString>> out;
    for (const QString& item : SplitItems(Text)) {
        // @AUDIT expands to seven pairs: INPYMD from SYSDATE, then the six INP columns, each bound
        // from its same-named parameter.
        if (item == u"@AUDIT") {
            out << qMakePair(QStringLiteral("INPYMD"), QStringLiteral("SYSDATE"));
            for (const char* c : {"INPTANTOCD", "INPPCNAME", "INPMACADDRESS", "INPUSERNAME", "INPEXENAME", "INPVERSION"})
                out << qMakePair(QString::fromLatin1(c), QStringLiteral(":") + QString::fromLatin1(c));
            continue;
        }
        // @UAUDIT gives the matching seven pairs for the UPD columns.
        if (item == u"@UAUDIT") {
            out << qMakePair(QStringLiteral("UPDYMD"), QStringLiteral("SYSDATE"));
            for (const char* c : {"UPDTANTOCD", "UPDPCNAME", "UPDMACADDRESS", "UPDUSERNAME", "UPDEXENAME", "UPDVERSION"})
                out << qMakePair(QString::fromLatin1(c), QStringLiteral(":") + QString::fromLatin1(c));
            continue;
        }
        // An '=' after the first character splits name from value, as in JH=:JMAEDANH + :JYUJINH +
        // :JMUJINH + :JATODANH, whose value is kept verbatim; an item starting with '=' falls
        // through to the bare-name case.
        const qsizetype eq = item.indexOf(u'=');
        if (eq > 0) {
            out << qMakePair(item.left(eq).trimmed(), item.mid(eq + 1).trimmed());
            continue;
        }
        // A bare name, possibly a range, gives one pair per expanded name bound from its
        // same-named parameter, e.g. SEIZONO gives (SEIZONO, :SEIZONO).
        for (const QString& name : LqpExpandNames(item))
            out << qMakePair(name, QStringLiteral(":") + name);
    }
    return out;
}

} // namespace

// Rewrites one catalogue statement into SQL lines; in the short forms each column or value sits on
// its own line, with a leading comma from the second on.
QStringList LqpExpandStatement(const QString& Text)
{
    // The text after the eight-character @TOTALS prefix replaces %1 in the SEIZOOPT template, e.g.
    // @TOTALS MIN(KO.KANRYOFLG) gives KANRYOFLG = (SELECT MIN(KO.KANRYOFLG) ...), and the
    // template's line breaks become the lines.
    if (Text.startsWith(QStringLiteral("@TOTALS ")))
        return QString::fromLatin1(kSeizoOptTotals).arg(Text.mid(8)).split(u'\n');
    const bool insert = Text.startsWith(QStringLiteral("@INSERT "));
    const bool update = Text.startsWith(QStringLiteral("@UPDATE "));
    // Plain SQL is only split at line breaks, so a one-line text stays one line and kJisekiData
    // becomes two.
    if (!insert && !update)
        return Text.split(u'\n');
    // The first colon ends the table name, so the short form needs it before any parameter colon;
    // both prefixes are eight characters, so e.g. @INSERT SEIZOMST: gives the table SEIZOMST.
    const qsizetype colon = Text.indexOf(u':');
    const QString table = Text.mid(8, colon - 8).trimmed();
    QString body = Text.mid(colon + 1);
    QString where;
    // The @WHERE marker and its condition come off the body before items are split, so the
    // condition, commas included, is copied unchanged; only the update form uses it.
    const qsizetype w = body.indexOf(QStringLiteral("@WHERE "));
    if (w >= 0) {
        where = body.mid(w + 7).trimmed();
        body = body.left(w);
    }
    const auto items = StatementItems(body);
    QStringList lines;
    // Example: @INSERT SEIZOMST: SEIZONO, INPTANTOCD, INPYMD=SYSDATE gives the lines 'INSERT INTO
    // SEIZOMST (', 'SEIZONO', ',INPTANTOCD', ',INPYMD', ') VALUES (', ':SEIZONO', ',:INPTANTOCD',
    // ',SYSDATE' and ')'.
    if (insert) {
        lines << QStringLiteral("INSERT INTO %1 (").arg(table);
        for (int i = 0; i < items.size(); ++i)
            lines << (i ? QStringLiteral(",") : QString()) + items[i].first;
        lines << QStringLiteral(") VALUES (");
        for (int i = 0; i < items.size(); ++i)
            lines << (i ? QStringLiteral(",") : QString()) + items[i].second;
        lines << QStringLiteral(")");
    } else {
        // Example: @UPDATE KEIKAKUOPT: KANRYOFLG, @UAUDIT @WHERE KMSEQNO = :KMSEQNO gives 'UPDATE
        // KEIKAKUOPT SET', 'KANRYOFLG = :KANRYOFLG', ',UPDYMD = SYSDATE', six ',UPD... = :UPD...'
        // lines and 'WHERE KMSEQNO = :KMSEQNO'.
        lines << QStringLiteral("UPDATE %1 SET").arg(table);
        for (int i = 0; i < items.size(); ++i)
            lines << (i ? QStringLiteral(",") : QString()) + items[i].first + QStringLiteral(" = ") + items[i].second;
        // Without @WHERE the update has no condition and applies to every row of the table.
        if (!where.isEmpty())
            lines << QStringLiteral("WHERE ") + where;
    }
    return lines;
}

// Turns a field text into declarations, one per expanded name, in written order; anything other
// than exactly a name and a kind token makes it throw an Exception quoting the item.
QList<TLqpFieldDecl> LqpParseFieldDecls(const QString& Prefix, const QString& Text)
{
    // A kind letter and optional digits; without digits the size becomes 0, because toInt of an
    // empty capture is 0.
    static const QRegularExpression kindRe(QStringLiteral("^([sfd])(\\d*)$"));
    QList<TLqpFieldDecl> out;
    for (const QString& item : SplitItems(Text)) {
        const QStringList parts = item.split(u' ', Qt::SkipEmptyParts);
        // An item with more or fewer than two space-separated words, or a kind token such as x or
        // s1a, leaves m without a match.
        const QRegularExpressionMatch m = parts.size() == 2 ? kindRe.match(parts[1]) : QRegularExpressionMatch();
        if (!m.hasMatch())
            throw Exception(QStringLiteral("Bad field declaration '%1'").arg(item));
        const QChar kind = m.captured(1)[0];
        // s maps to ftString, f to ftFloat and the only remaining match, d, to ftDateTime.
        const TFieldType type = kind == u's' ? ftString : kind == u'f' ? ftFloat : ftDateTime;
        const int size = m.captured(2).toInt();
        QString names = parts[0];
        QString component;
        // A component given after '=' replaces Prefix + name for every name of the item, range
        // names included.
        const qsizetype eq = names.indexOf(u'=');
        if (eq > 0) {
            component = names.mid(eq + 1);
            names = names.left(eq);
        }
        // Example: with prefix jd, the item KMSEQNO f gives Name jdKMSEQNO, FieldName KMSEQNO,
        // ftFloat and size 0.
        for (const QString& name : LqpExpandNames(names))
            out << TLqpFieldDecl{component.isEmpty() ? Prefix + name : component, name, type, size};
    }
    return out;
}

// Built once, on the first call, from kCatalogue in its order; later calls return the same list.
const QList<TLqpDataSetDecl>& LqpDataSetCatalogue()
{
    // A function-local static is initialised once, even with concurrent first calls; if building
    // throws, for instance on a bad field item, the exception reaches the caller and the next call
    // tries again.
    static const QList<TLqpDataSetDecl> catalogue = [] {
        QList<TLqpDataSetDecl> list;
        for (const TRawDecl& raw : kCatalogue) {
            TLqpDataSetDecl d;
            d.Name = QString::fromLatin1(raw.Name);
            d.Connection = raw.Connection;
            d.UsesIdHTTP = raw.UsesIdHTTP;
            const QString sql = QString::fromLatin1(raw.SQL);
            // An empty text is skipped because splitting an empty string gives one empty line, not
            // an empty list, and an empty list marks a dataset whose text is given elsewhere.
            if (!sql.isEmpty())
                d.SQL = LqpExpandStatement(sql);
            // Runs for every entry; an empty field text gives no fields.
            d.Fields = LqpParseFieldDecls(QString::fromLatin1(raw.FieldPrefix), QString::fromLatin1(raw.Fields));
            list << d;
        }
        return list;
    }();
    return catalogue;
}

// Fixed names of the module's components that are not catalogue datasets; the list does not depend
// on kCatalogue.
QStringList LqpOtherComponentNames()
{
    return {QStringLiteral("IdHTTP"),        QStringLiteral("httpSSE"), QStringLiteral("HATUBAN"),
            QStringLiteral("Quarnebase"),    QStringLiteral("DatabaseGaibu"), QStringLiteral("OpenDlg"),
            QStringLiteral("opdMainmenu"),   QStringLiteral("dsJISEKI")};
}
