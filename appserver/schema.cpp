/*
 * Turns compact column-definition strings into an SQLite schema and answers the same definitions
 * to callers that ask for table and column names. ParseColumns expands each definition (the shared
 * audit columns, numbered ranges, inferred kinds) into ColumnDef rows, and DeclaredType maps each
 * kind to the declared type used in CREATE TABLE and in DICT_COLUMNS. CreateSchema runs in one
 * transaction: it creates the tables, seeds the one-row tables, refills DICT_COLUMNS, rebuilds the
 * dictionary views and the _ALL views, then refills DICT_OBJECTS from sqlite_master and adds
 * indexes. SchemaTableNames and SchemaColumns work from the same constants, not from the database,
 * so they list what the definitions say even where an older database differs.
 */
#include "schema.h"

#include <cctype>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

// Table definitions. Each column is "NAME" or "NAME kind" where kind is
//   s<n>   text of at most n characters (VARCHAR2(n))
//   c<n>   fixed text (CHAR(n))
//   n      number (NUMBER(15,4))
//   i      whole number (NUMBER(10))
//   f      flag: a whole number that is 0 unless set (NUMBER(10) DEFAULT 0)
//   d      date and time (DATE, stored as "YYYY-MM-DD HH:NN:SS")
//   b      binary (BLOB)
// and a trailing '*' marks a primary-key column. A column without a kind gets
// one from its name (ColumnKindFromName): the site's naming is regular enough
// that dates carry YMD/DATE and codes and names end in CD/NM.
// Ranges "NAME1..5" expand to NAME1 ... NAME5; "TIMES##1..10" to TIMES01 ... TIMES10.
namespace {

// One table: its name and its column list in the mini-language above, where "@AUDIT" stands for
// the sixteen audit columns of kAudit.
struct TableDef {
  const char* name;
  const char* columns;
};

// The input and update audit columns, eight of each; ParseColumns pastes this text wherever a
// definition says "@AUDIT", so every kind here must be explicit.
const char* const kAudit =
    "INPTANTOCD s10, INPYMD d, INPPCNAME s64, INPMACADDRESS s64, INPUSERNAME s64, INPEXENAME s64,"
    " INPVERSION s32, INPREMARKS s255, UPDTANTOCD s10, UPDYMD d, UPDPCNAME s64, UPDMACADDRESS s64,"
    " UPDUSERNAME s64, UPDEXENAME s64, UPDVERSION s32, UPDREMARKS s255";

// CreateSchema creates the tables in this order, and ORDINAL_POSITION in DICT_COLUMNS follows each
// definition's column order after expansion; names must be upper case, because SchemaColumns
// upper-cases what it looks up.
const TableDef kTables[] = {
    {"DUAL", "DUMMY s1"},

    // ---- masters -------------------------------------------------------
    {"TANTOMST",
     "TANTOCD* s10, TANTONM s40, TANTOKANA s40, TANTOGRCD s6, BUMONCD s10, BIZCD s10, MENULEVEL s1,"
     " PASSWORD s64, TANKA1 n, TANKA2 n, TANKA3 n, CALCD s10, PTCD s2, TANTOWARIGR s8, SIYOKBN i,"
     " TEISIKBN i, SORTNO i, HYOUJIJYUN i, OPTIONFLG1 i, OPTIONFLG2 i, OPTIONFLG3 i, BIKOU s255, @AUDIT"},
    {"SAVETAGMST", "SAVETAGID* i, SAVETAGNM s40, BIKOU s255, @AUDIT"},
    {"TANTOGRMST", "TANTOGRCD* s6, TANTOGRNM s40, BUMONCD s10, HYOUJIJYUN i, BIKOU s255, @AUDIT"},
    {"TANTOTBL",
     "TANTOWARIGR* s8, TGSEQNO* i, TANTOWARIGRNM s40, TANTOCD s10, BUMONCD s10, YUUSENJYUN i, @AUDIT"},
    {"BUMONMST",
     "BUMONCD* s10, BUMONNM s40, OPTIONFLG1 i, OPTIONFLG2 i, OPTIONFLG3 i, BIKOU s255, SIYOKBN i, @AUDIT"},
    {"BIZFUNCMST", "BUMONCD* s10, BIZCD* s10, BIZNM s40, @AUDIT"},
    {"KIKAIMST",
     "KIKAICD* s10, KIKAINM s40, KIKAINM_S s20, KIKAIGRCD s6, BUMONCD s10, CALCD s10, PTCD s2,"
     " KIKAIWARIGR s8, NOURYOKU n, TANKA n, MUJINTANKA n, TADAISUU i, SIYOKBN i, TEISIKBN i, DISPCOLOR i,"
     " HYOUJIJYUN i, OPTIONFLG1 i, OPTIONFLG2 i, OPTIONFLG3 i, BIKOU s255, @AUDIT"},
    {"KIKAIGRMST", "KIKAIGRCD* s6, KIKAIGRNM s40, BUMONCD s10, HYOUJIJYUN i, BIKOU s255, @AUDIT"},
    {"KIKAITBL",
     "KIKAIWARIGR* s8, KTSEQNO* i, KIKAIWARIGRNM s40, KIKAICD s10, BUMONCD s10, YUUSENJYUN i, @AUDIT"},
    {"JIGUMST",
     "JIGUCD* s10, JIGUNM s40, SETSURYO n, TEISIKBN i, JIGUGRCD s6, OKIBACD s10, SIZE1..7 n, BIKOU s255,"
     " OPTIONFLG1 i, OPTIONFLG2 i, OPTIONFLG3 i, GROUPNO s20, REVISION s20, USE_PART s100, MFG_DATE d,"
     " MAKER s100, STORAGE_LOCATION s100, @AUDIT"},
    {"JIGUTBL", "JIGUWARIGR* s8, JTSEQNO* i, JIGUWARIGRNM s40, JIGUCD s10, YUUSENJYUN i, @AUDIT"},
    {"SIIREMST",
     "SICD* s8, SINM_S s40, SIKANA_S s40, SINM1 s100, SINM2 s100, SIZIPCD s10, SIADDR1 s100, SIADDR2 s100,"
     " SITEL s20, SIFAX s20, SIGRCD s6, TORIKBN i, TEISIKBN i, GAICYUKBN i, CALCD s10, PTCD s2, RATECD s6,"
     " RATECALCKBN1 i, RATECALCKBN2 i, RATECALCKBN3 i, SIMEBI i, BUMONCD s10, HYOUJIJYUN i, OPTIONFLG1 i,"
     " OPTIONFLG2 i, OPTIONFLG3 i, BIKOU s255, SIKBN f, GAIKBN f, SYANIKBN f, TORIHIKIKBN f, @AUDIT"},
    {"SIIRESUMDATA", "SSSEQNO* i, SICD s8, SISTARTYMD d, SIENDYMD d, SIMEBI d, @AUDIT"},
    {"MAKERMST",
     "MAKERCD* s8, MAKERNM_S s40, MAKERKANA_S s40, MAKERNM1 s100, MAKERNM2 s100, MAKERZIPCD s10,"
     " MAKERADDR1 s100, MAKERADDR2 s100, MAKERTEL s20, MAKERFAX s20, MAKERTANTOCD s10, MAKERSAKITANTONM s40,"
     " MAKERBIKOU s255, OPTIONFLG1 i, OPTIONFLG2 i, OPTIONFLG3 i, @AUDIT"},
    {"TOKUIMST",
     "TOKUICD* s8, TOKUINM_S s40, TOKUIKANA_S s40, TOKUINM1 s100, TOKUINM2 s100, TOKUZIPCD s10,"
     " TOKUIADDR1 s100, TOKUIADDR2 s100, TOKUITEL s20, TOKUIFAX s20, TOKUITANTOCD s10, TOKUITANTONM s40,"
     " TOKUIBIKOU s255, NOUHINSAKIFLG i, SEIKYUSAKIFLG i, TORIHIKIKBN i, KAZEIKBN i, ZISHAFLG i,"
     " SEIKYUKOUZACD s10, SEIKYULAYOUT i, TOKUIADDR3 s100, RATECD s6, TOKUIRCD s10, SIMEBI i, SHOUHIZEICD s6,"
     " ZEICALCTANI i, ZEIKETA i, ZEIKEISANSHORI i, RATECALCKBN1 i, RATECALCKBN2 i, RATECALCKBN3 i,"
     " NOUHINSHOTYPE i, SEIKYUTYPE i, JOUKEN1 n, JOUKEN2 n, SEIKYUBUMONCD s10, KEISYO s10, JOUKENSIKIICHI n,"
     " JOUKEN3 n, JOUKEN4 n, OYATOKUICD s8, @AUDIT"},
    {"RATEMST", "RATECD* s6, YMDS* d, YMDE d, RATENM s40, CONVRATE n, @AUDIT"},
    {"FURYOMST",
     "FURYOCD* s6, FURYONM s40, SUBNCD1 s6, SUBNCD2 s6, SUBCCD1 s6, SUBCCD2 s6, KBN1 i, KBN2 i,"
     " OPTIONFLG1 i, OPTIONFLG2 i, OPTIONFLG3 i, SIYOKBN i, DISPCOLOR i, @AUDIT"},
    {"SAGYOMST",
     "SAGYOCD* s6, SAGYONM s40, SUBNCD1 s6, SUBNCD2 s6, SUBCCD1 s6, SUBCCD2 s6, KBN1 i, KBN2 i, DISPCOLOR i,"
     " @AUDIT"},
    {"BUHINMST",
     "BUCD* s10, BUNM s60, BUGRCD s6, ZAISITUCD s6, ZAISITU s20, BUSIZE s60, BUBIKOU s255, DENFLG i,"
     " JIGUFLG i, OPTIONFLG1 i, OPTIONFLG2 i, OPTIONFLG3 i, GAISICD s8, GAISIGRCD s6, GAINISUU n,"
     " GAIKOTEICD s6, BSYUBETUCD s6, BUZAICD s10, EXCELFILE s255, @AUDIT"},
    {"BUHINGRMST", "BUGRCD* s6, BUGRNM s40, @AUDIT"},
    {"KBBSYUBETUMST",
     "BSYUBETUCD* s6, BSYUBETUNM s40, BUKBN i, SYANIKBN i, BUPTNCD s6, BIKOU s255, OPTIONFLG1 i,"
     " OPTIONFLG2 i, OPTIONFLG3 i, KEIKBN i, BWWARIFLG i, SYUBETUCD s6, @AUDIT"},
    {"BUZAIMST", "BUZAICD* s10, BUZAINM1 s60, BUZAINM2 s60, BIKOU s255, @AUDIT"},
    {"ZAISITUMST", "ZAISITUCD* s6, ZAISITU s20, HIJYUU n, BIKOU s255, @AUDIT"},
    {"TANNIMST", "TANICD* s8, TANINM s20, @AUDIT"},
    {"ZEIRITUMST", "ZEIRITUCD* s6, ZEIRITUNM s40, ZEIRITU n, YMDS d, YMDE d, @AUDIT"},
    {"GHIMOKUMST",
     "GHIMOKUCD* s6, GHIMOKUNM s40, HIMOKUKBN i, IPPANHAIFURITU n, SEIZOHAIFURITU n, OPTIONFLG1 i,"
     " OPTIONFLG2 i, OPTIONFLG3 i, CHARTCOLOR i, BIKOU s255, GENKAJISEKIPRINTFLG i, @AUDIT"},
    {"KBKKAMOKUMST", "KKAMOKUCD* s6, KKAMOKUNM s40, @AUDIT"},
    {"KOUTEIGMST",
     "GKOTEICD* s6, GKOTEINM s40, STNOURYOKU n, HYOJIJYUN i, COLNO i, MTANKA n, KANSETUKBN i, HYOUJIKBN i,"
     " BIKOU s255, GHIMOKUCD s6, GTANKA n, KOUTEIRNM s40, JYUCYKBN i, OPTIONFLG1 i, OPTIONFLG2 i,"
     " OPTIONFLG3 i, KKAMOKUCD s6, @AUDIT"},
    {"KOUTEIDMST",
     "DAINITEICD* s6, DAINITEINM s40, STNOURYOKU n, BIKOU s255, OPTIONFLG1 i, OPTIONFLG2 i, OPTIONFLG3 i,"
     " DISPCOL i, @AUDIT"},
    {"KOUTEICMST",
     "CYUNITEICD* s6, CYUNITEINM s40, DAINITEICD s6, STNOURYOKU n, HYOUJIKBN i, BIKOU s255, OPTIONFLG1 i,"
     " OPTIONFLG2 i, OPTIONFLG3 i, MAEKOTEICD1..3 s6, ATOKOTEICD1..3 s6, DISPCOL i, @AUDIT"},
    {"KOUTEIKMST",
     "KEIKOTEICD* s6, KOTEINM s40, KOTEINM_S s10, DAINITEICD s6, CYUNITEICD s6, GKOTEICD s6,"
     " TANTOWARIGR s8, KIKAIWARIGR s8, TANTOGRCD s6, KKBN i, YUUJINKBN i, MTANKA n, MYUJINTANKA n,"
     " MMUJINTANKA n, STWARIFLG i, STNOURYOKU n, JIKANKAKUD n, JIKANKAKUH n, DANH n, SICD s8, SIWARICD s8,"
     " TORIKBN i, BIKOU s255, TANTOGAEKBN i, DISPCOL i, MAEDANCD s6, ATODANCD s6, UNYOKBN i, BUMONCD s10,"
     " BIZCD s10, NOUKIOVERTANTOWARIGR s8, NOUKIOVERTANTOCD s10, NOUKIOVERKIKAIWARIGR s8,"
     " NOUKIOVERKIKAICD s10, HYOUJIJYUN i, PALETWARIFLG i, GANTDISPFLG i, STSIZE n, CHECKKBN i,"
     " MAXTADAISUU i, TADAISTEPSUU i, JIGUWARIGR s8, WARITUKEKBN i, ALLOWMAEDANH n, ALLOWYUJINH n,"
     " ALLOWMUJINH n, ALLOWATODANH n, STDYUJINH n, STDMUJINH n, STDATODANH n, CAMFLG i, INFOFLG i,"
     " CAMMAKEFLG i, DEPLOYBUCD s10, DEPLOYKOTEIPTNCD s10, CAMLT n, DELIMITER s10, @AUDIT"},
    {"KANAGATAMST",
     "KATACD* s12, KATANM1 s60, KATANM2 s60, KATABUNRUICD s6, TOKUICD s8, USERCD1..7 s20, BIKOU s255,"
     " @AUDIT"},
    {"KATASEIZOKBNMST", "KATACD* s12, SEIZOKBN* i, KAISUU i, @AUDIT"},
    {"KATABUNRUIAMST", "KATABUNRUIACD* s6, KATABUNRUIANM s40, @AUDIT"},
    {"KATABUNRUIBMST", "KATABUNRUIBCD* s6, KATABUNRUIBNM s40, KATABUNRUIACD s6, @AUDIT"},
    {"KATABUNRUICMST", "KATABUNRUICD* s6, KATABUNRUINM s40, KATABUNRUIBCD s6, @AUDIT"},
    {"SEIZOKBNMST", "SEIZOKBN* i, SEIZOKBNNM s20, BUNRUIKBN i, @AUDIT"},
    {"MEISYOMST", "MID* s10, MCODE* s10, MNAME s60, MRNAME s20, HYOUJIJYUN i, @AUDIT"},
    {"LOCATIONMST", "LOCATIONCD* s10, LOCATIONNM s40, BIKOU s255, @AUDIT"},
    {"SYUKKAMST", "SYUKKACD* s10, SYUKKANM s40, @AUDIT"},
    // Process patterns: row KPSEQNO 0 is the pattern's header, rows 1.. its steps.
    {"KPTNMST",
     "KOTEIPTNCD* s10, KPSEQNO* i, KOTEIPTNNM s60, KEIKOTEICD s6, NISUU n, KEIDANH n, KEIYUJINH n,"
     " KEIMUJINH n, KEIATODANH n, SICD s8, DANCALCKBN i, YUJINCALCKBN i, MUJINCALCKBN i, ATODANCALKBN i,"
     " BUCD s10, GROUPKBN i, JUNKOKBN i, BIKOU s255, @AUDIT"},
    {"ITEMSETMST",
     "SECTIONKBN* i, CHECKID* s30, MAXLENGTH i, MINLENGTH i, INPFORMAT s60, ZENKAKUNG i, IMEMODE i,"
     " KANANG i, KOMOJING i, OOMOJING i, NUMERICNG i, IGNORECHAR s100, ACCEPTCHAR s100, HISSUFLG i,"
     " ACCEPTSTR s255, NUMERICFLG i, NUMERICMIN n, NUMERICMAX n, MCODE s10, HIDEFLG i, COPYFLG i,"
     " DISPCOLOR i, HYOUJIJUN i, @AUDIT"},

    // ---- calendars, time patterns and buckets --------------------------
    {"CALENDAR", "CKBN* s1, CCD* s10, CYEAR* i, CMONTH* i, CTABLE s31, @AUDIT"},
    {"TIMETBL",
     "RKBN* s1, PTCD* s2, PTNM s40, TIMES##1..10 i, TIMEE##1..10 i, KBN##1..10 s2, NOURYOKU##1..10 i, @AUDIT"},
    {"BUCKETMST", "BUCKETCD* s10, BUCKETNM s40, UNYOKBN i, @AUDIT"},
    {"BUCKETCALENDAR", "BUCKETCD* s10, CALYMD* d, @AUDIT"},
    {"BUCKETCALENDARITEM",
     "BUCKETCD* s10, CALYMD* d, BUCKETNO* i, TIMES i, TIMEE i, SURYO n, KOUSU i, @AUDIT"},
    {"BUCKETTIMETBL", "TIMETBLPTNCD* s2, TIMETBLPTNNM s40, @AUDIT"},
    {"BUCKETTIMETBLITEM", "TIMETBLPTNCD* s2, BUCKETNO* i, TIMES i, TIMEE i, SURYO n, KOUSU i, @AUDIT"},
    {"BUCKETWARIDATA",
     "BWSEQNO* i, BUCKETCD s10, BUCKETYMD d, BUCKETNO i, KMSEQNO i, SEIZONO s20, SURYO n, KOUSU i, @AUDIT"},

    // ---- settings, numbering, logs, attachments -------------------------
    {"SETTINGMST", "SEQNO* i, TYPE i, SETTING s1000"},
    {"SETTINGDATA", "SETNAME* s30, ITEMNAME* s30, ORDERNO i, CDINT i, CDKBN i, CDSTR s60"},
    {"HATUBAN", "ID* s40, SEQNO i"},
    {"DENPYOHATUBAN", "DENPYOID* s20, HATUBANTYPE* i, HATUBANKEY* s48, SEQNO i, @AUDIT"},
    {"LOGDATA",
     "LOGYMD d, LOGKBN i, MESSAGE s2000, MESSAGEID s20, PGNAME s100, PGVERSION s32"},
    {"BLOBDATA",
     "BLOBSEQNO* i, FILENAME s255, UPDATETANTOCD s10, UPLOADEXENAME s100, BINARYDATA b, BIKO s255,"
     " BLOBID s40, TITLE1 s100, TITLE2 s100"},

    // ---- production orders ----------------------------------------------
    {"SEIZOMST",
     "ID i, SEIZONO* s20, HINNM1 s100, HINNM2 s100, KATACD s12, TOKUICD s8, SEIKYUTOKUICD s8, JYUNO s30,"
     " TANTOCD s10, HINSYUCD s6, EIGYOTANTOCD s10, SEKKEITANTOCD s10, SEIZOTANTOCD s10, KYAKUHINBAN s40,"
     " MH i, KEIH i, YUUSENDO s1, BUSUU i, BULASTNO i, JYUYMD d, SYUTUZUYMD d, KOUTEIINPYMD d, CYAKUYMD d,"
     " KNOUKIYMD d, ENOUKIYMD d, SYUKKAYMD d, KANRYOYMD d, KENSYUYMD d, SEIZOKBN i, SEIZOKAISUU i,"
     " KATABUNRUICD s6, ZUBAN s30, JYUKIN n, MKIN n, JKAKAKU n, MNO s30, FUKAGRCD s6, BUSIZE s60, SURYO n,"
     " KANSETUKBN i, JYUCYUKBN i, IMAGENO s16, MEMO0..4 s30, USERNO1..6 n, USERCO1..6 s60,"
     " LONGMEMO00 s100, NYURYOKUKBN1..3 i, OPTIONFILE1..3 s255, OPTION1..5 s60, OPTIONNUM1..3 n,"
     " OPTIONDATE1..6 d, CHECKYMD1..5 d, OPTIONFLG1..3 i, IPPANKHAIFURITU i, ZANGYOLEVEL i, KEISANKBN i,"
     " RIEKIKBN i, SYSTEMOPTION s60, BIKOU s255, MEMO s2000, OYASEIZONO s20, OYAFLG i, KYUSYUTSUKBN i,"
     " SPAREFLG i, KISYUCD s20, SEIHINCD s20, KOTEIPCD s20, GKSEQNO i, BUMONCD s10, COEF i,"
     // The header memos of the order read and save (MEMO0..4 above are what the SQL reads).
     " MEMO00 s30, MEMO01 s30, MEMO02 s30, MEMO03 s30, MEMO04 s30, @AUDIT"},
    {"SEIZOOPT",
     "SEIZONO* s20, KEIZANH i, KANRYOFLG i, WARIYMDS d, WARIYMDE d, WARIFLG i, COLOR i, JH i, JFLG i,"
     " FIRSTFLG1..3 i, FIRSTYMDS1..3 d, FIRSTYMDE1..3 d, JYMDS d, JYMDE d, JCHECKYMD1..6 d, NOKURE i,"
     " NOKUREKMSEQNO i, KOKURE i, KOKUREKMSEQNO i, OPTION1..5 s60, WOKURE i, WOKURE1 i, WOKURE2 i,"
     " NOUKIOVERH i, SEIBANGAICYUKBN i, SONOTAGAICHUKBN i, JIKANKAKUWARITUKEFLG i, BUHINGAICYUSURYO n,"
     " YOSOKUKINGAKU n, YOSOKURIEKI n, JYHSEQNO i, JYUCYURENDOUFLG i, IMAGEFILE s255, IMAGEFILENAME s255,"
     " OPTIONYMD1..10 d, OPTIONFLG1 i, OPTIONFLG2 i, KARIOKIFLG i, @AUDIT"},
    {"SEIZODMST",
     "SEIZONO* s20, DAINITEICD* s6, KEIYMDS d, KEIYMDE d, KEIH i, WARIYMDS d, WARIYMDE d, JYMDS d, JYMDE d,"
     " JH i, KEIZANH i, JKBN i, @AUDIT"},
    {"BUHINKOMST",
     "SEIZONO* s20, BUNO* i, BKSEQNO i, BUSEQNO i, BUBAN s30, OYABUBAN s30, SAGYOCD s6, BUCD s10, BUNM s60,"
     " BUNM2 s60, ZUBAN s30, ZUBAN2 s30, BUYUUSENDO s1, DENFLG i, JIGUFLG i, KOUTEISUU i, BIKOU s255,"
     " KEIKBN i, TEHAIKBN i, IKKATUKBN i, BUKBN i, SURYO n, ZAISITU s20, ZAISITUCD i, SIZEBIKOU s255,"
     " KSIZEW n, KSIZED n, KSIZEH n, MSIZEP n, MSIZEL n, SYORI1..5 s12, SYORIGAICYUCD1..5 s8,"
     " KOUNYUSICD s8, KOUNYUHINNM s40, KOUNYUHINKATA s40, MAKERCD s8, MAKERNM_S s40, KOUNYUHINSUU n,"
     " KOUNYUHINTANKA n, KOUNYUCYUBAN s30, SYUTUZUYOTEIYMD d, SYUTUZUYMD d, HACYUYMD d, NYUUKAYOTEIYMD d,"
     " NYUUKAYMD d, CYAKUYMD d, KNOUKIYMD1..3 d, JCYAKUYMDS d, JYMDE d, HAISOYMD d, KEIDANH i, KEIYUJINH i,"
     " KEIMUJINH i, JDANH i, JYUJINH i, JMUJINH i, JKIN n, BUNRUINKEY1..5 n, BUNRUIAKEY1..5 s8,"
     " OPTION1..8 s60, HACYUSAKIGR s6, MSASHINE n, MSITEINOUKIYMD d, MIRAIYMD d, MKIGENYMD d, IMAGE s255,"
     " LAYOUT s40, CLEARANCE n, DENKYOKUOYABUNO i, ZUBANKAITEINO s2, KOUDO s30, HYOUMENSYORI s30,"
     " HACYUCD1 s40, HACYUCD2 s40, DATASYURUI i, EXCELFILE s255, HINSYUCD s6, FURYOBUMONCD s6,"
     " OPTIONDATE1..3 d, OPTIONNUM1..3 n, OPTIONFLG1 i, OPTIONFLG2 i, LOTSURYO n, JYUSURYO n, GKSEQNO i,"
     " OPTIONFILE3 s255, BSYUBETUCD s6, SYANIKBN i, JIKANKAKUFLG i, BUZAICD s10, FURYOCD s6,"
     " SYONINZUMI i, BUHINMEMO s2000, TANTOCD s10, BUSEQNO1..5 i, BUHINLEVEL i, OYABUNO i, @AUDIT"},
    {"BUHINKOOPT",
     "SEIZONO* s20, BUNO* i, KANRYOFLG i, PRINTOUTFLG i, SAICHIYMDE d, IMAGEFILE s255, IMAGEFILENAME s255,"
     " OPTIONFLG1 i, @AUDIT"},
    {"KEIKAKUMST",
     "KMSEQNO* i, SEIZONO s20, BUSEQNO i, KOTEISEQNO i, BUNO i, KOTEINO i, KEIKOTEICD s6, SORTYMD d,"
     " KEIKBN i, KEIH i, TADAISETKBN i, TADAIMIN i, TADAIMAX i, TADAIDOUJIKBN i, SETSURYO n,"
     " ATODANDOUITUKBN i, KEIMAEDANH i, KEIMUJINH i, KEIYUJINH i, KEIATODANH i, KEINAKADANH i,"
     " KEIKOMAEDANH i, KEIKOMUJINH i, KEIKOYUJINH i, KEIKOATODANH i, KEIKONAKADANH i, KEIKAKUNISUU n,"
     " KOTEINOUKIYMD d, KOTEICYAKUYMD d, SAGYOWAKUYMD d, JIKANKAKUD n, JIKANKAKUH n, JIOKURISURYO n,"
     " SLEVEL s1, KNAIYOU s2000, BIKOU s255, KIKAIWARIGR s8, TANTOWARIGR s8, KIKAICD s10, TANTOCD s10,"
     " JIGUCD s10, TORIKBN i, SICD s8, SIWARICD s8, WAKUYMDS d, WAKUYMDE d, SAISOUYMDS d, SAISOUYMDE d,"
     " SAICHIYMDS d, SAICHIYMDE d, HACYUNO s30, SYOUNINYMD d, HACYUYMD d, HACYUTANI s8, HACYUTANICD i,"
     " HACYUSURYO n, HACYUTANKA n, HACYUKIN n, HACYUKBN i, MEMO s2000, MEMO2 s2000, MEMO_2 s2000,"
     " MEMO_3 s2000, KIKAIRES i, TANTORES i, JIGURES i, DOUJIKKBN i, RENZOKUKKBN i, WARIKOKBN i,"
     " GROUPEKBN i, ZUMENKBN i, TANTOGAEKBN i, OPTION1..3 s60, OPTIONDATE1..3 d, OPTIONNUM1..3 n,"
     " MOTOSEIZONO s20, MOTOBUNO i, MOTOKOTEINO i, GRSEQNO i, JUNFUDOGRSEQNO i, SAGYOCD s6, FURYOCD s6,"
     " OPTIONFILE1..4 s255, CRITICALFLG i, CRITICALHINT i, BLOCKNISUU n, OPTIONFLG1 i, WARITUKEKBN i,"
     " JIGUWARIGR s8, INITIALYMDS d, INITIALYMDE d, DISPYMDS d, DISPYMDE d, GKSEQNO i, GKSEQNOGR i,"
     " JGKSEQNO i, DKSEQNO i, DKDISPNO i, RENZOKUKOTEINO i, SAVEMAEDANH i, SAVEYUJINH i, SAVEMUJINH i,"
     " SAVEATODANH i, KAKOSURYO n, GAIBUSEIZONO s20, GAIBUBUNO i, TABLESIZE s64, RATECD s6, CONVRATE n,"
     " RATECALCKBN1..3 i, FCHACYUTANKA n, FCHACYUKIN n, GKOTEICD s6, CAMKMSEQNO i, MAEGAP n, ATOGAP n,"
     " MAEEND d, ATOSTART d, SEIZOBUCKET s60, SEIZOBUCKETSYOKARITU n, ALLOWPART i, ALLOWDISCON i,"
     " BUCKETWARITUKEKBN i, INPUTH i, KOUSUU n, JISEKIFLG i, SAGYOSIJINO s30,"
     // The step writer sends these and the order read answers them.
     " OPTIONFLG2 i, OPTIONFLG3 i, QTX4500KEY s60, @AUDIT"},
    {"KEIKAKUOPT",
     "KMSEQNO* i, KANRYOFLG i, GROUPMARK s2, GROUPTITLE s40, ZAIKOSTATUS i, ZAIKOSURYO n, SOUSYOYOURYO n,"
     " OPTIONFLG1 i, @AUDIT"},
    {"KEIKAKUSMST",
     "KMSEQNO* i, SNO* i, SEIZONO s20, BUNO i, KOTEINO i, BUSEQNO i, KOTEISEQNO i, SSEQNO i, SAGYOKOTEI s10,"
     " JKBN i, KEIKOMAEDANH i, KEIKOYUJINH i, KEIKOMUJINH i, KEIKOATODANH i, JH i, JMAEDANH i, JYUJINH i,"
     " JMUJINH i, JATODANH i, SAGYO_BIKOU1 s255, SAGYO_BIKOU2 s255, JKIKAICD s10, JTANTOCD s10, JYMDS d,"
     " JYMDE d, NCDATA1 s255, NCDATA2 s255, @AUDIT"},
    {"KEIKAKUSUB",
     "KMSEQNO* i, SEIZONO s20, KOROGASISUU i, KEIMAEDANH1..10 i, KEIYUJINH1..10 i, KEIMUJINH1..10 i,"
     " KEIATODANH1..10 i, JIGUCD1..10 s10, JIGUWARIGR1..10 s8, @AUDIT"},
    {"KEIKAKUJWMST",
     "KMSEQNO* i, SETNO* i, SETSEQNO i, SEIZONO s20, WARIKOKBN i, JKBN i, JDANKBN i, WARISURYO n, JSURYO n,"
     " JH i, JMAEDANH i, JATODANH i, JYUJINH i, JMUJINH i, JNISUU n, JYMDS d, JMAEYMDE d, JKIKAIYMDS d,"
     " JKIKAIYMDE d, JATOYMDS d, JYMDE d, JTANTOCD s10, JATOTANTOCD s10, JMAETANTOCD s10, JKIKAICD s10,"
     " JJIGUCD s10, JSICD s8, MAEDANZANH i, YUJINZANH i, MUJINZANH i, ATODANZAN i, ZANNISUU n, SINCYOKU n,"
     " MUJINSINCYOKU n, ATODANSINCYOKU n, JMISSH i, FURYOCD s6, SAGYOCD s6, JINPYMD d, WARIMAEDANH i,"
     " WARIYUJINH i, WARIMUJINH i, WARIATODANH i, WARIYMDS d, WARIMAEDANYMDE d, WARIYMDE d,"
     " WARIKIKAIYMDS d, WARIKIKAIKAKOE d, WARIKIKAIYMDE d, WARIATODANYMDS d, NONDISPLAYFLG i,"
     " JYUJINYMDE d, WARIYUJINYMDE d, @AUDIT"},
    {"LINKMST",
     "MOTOKMSEQNO* i, SAKIKMSEQNO* i, MOTOSEIZONO s20, MOTOBUNO i, MOTOKOTEINO i, SAKISEIZONO s20,"
     " SAKIBUNO i, SAKIKOTEINO i, @AUDIT"},
    {"GAICYUKOUHODATA",
     "GKSEQNO* i, GAICYUDASITYPE i, SEIZONO s20, TITLE s100, SIGRCD s6, SICD s8, KEIKOTEICD s6, RATECD s6,"
     " TANKA n, SURYO n, KINGAKU n, NISUU i, GTEHAIKBN i, MIRAIKBN i, JSICD s8, HACYUYMD d, NOUKIYMD d,"
     " NYUKAYMD d, JTANKA n, JSURYO n, JKINGAKU n, OPTIONFLG1..3 i, @AUDIT"},
    {"JISEKIDATA",
     "JDSEQNO* i, SEIZONO s20, BUNO i, KOTEINO i, KMSEQNO i, SETNO i, TANTOCD s10, KIKAICD s10, YMDS d,"
     " YMDE d, JMAEDANH i, JYUJINH i, JMUJINH i, JATODANH i, KINSUM n, KAKOSURYO n, FURYOSURYO n,"
     " FURYOCD s6, SAGYOCD s6, JCYOUKAMAEDANH i, JCYOUKAYUJINH i, JCYOUKAMUJINH i, JCYOUKAATODANH i,"
     " @AUDIT"},
    {"SIIREDATA",
     "SDSEQNO* i, SEIZONO s20, BUNO i, KOTEINO i, KMSEQNO i, SICD s8, SIIREYMD d, SURYO n, TANKA n,"
     " KINGAKU n, @AUDIT"},
    {"SEIZOKANRYODATA", "SEIZONO* s20, KANRYOYMD d, @AUDIT"},
    {"SYUKINDATA", "TANTOCD* s10, SYUKINYMD* d, SYONINFLG i, @AUDIT"},
    {"MITUMORINODATA", "SEIZONO* s20, MITUMORINO* s30, MITUMORINM* s100, DELFLG i, @AUDIT"},
    {"KBBUHINKOMST", "SEIZONO* s20, BUNO* i, BUCD s10, SURYO n, @AUDIT"},
    {"KBBUHINTEHAIMST", "SEIZONO* s20, BUNO* i, TEHAINO* i, SURYO n, @AUDIT"},
    {"KBMITUMORIMST", "SEIZONO* s20, MITUMORINO* s30, @AUDIT"},
    {"KBZAIKODATA", "SEIZONO* s20, ZAIKOSEQNO* i, BUCD s10, SURYO n, @AUDIT"},

    // ---- what the client reads of the data dictionary -------------------
    // One row: the owner (schema user) and catalogue (database) names the
    // dictionary views answer with.
    {"SCHEMAINFO", "OWNERNAME s30, CATALOGNAME s30"},
    {"DICT_COLUMNS", "TABLE_NAME* s30, COLUMN_NAME* s30, ORDINAL_POSITION i, DATA_TYPE s30"},
    {"DICT_OBJECTS", "OBJECT_NAME* s128, OBJECT_TYPE s10"},
};

// Byte-wise ASCII upper-casing; the unsigned char cast keeps bytes above 127 from reaching toupper
// as negative values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Drops leading and trailing blanks, tabs, CR and LF; a string of only those gives an empty
// string.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Called only for a column whose definition gives no kind; both patterns must match the whole
// name, and the date test comes first, so a name that fits both gets 'd'.
char ColumnKindFromName(const std::string& name) {
  // YMD anywhere in the name, or DATE at its end followed only by digits: "OPTIONDATE3" and
  // "KANRYOYMD" are dates, while "DATEFLG" is not.
  static const std::regex kDate(R"(.*YMD.*|.*DATE\d*)");
  // The first group needs the suffix at the name's end ("TANTOCD", "BUNM_S"); the other
  // alternatives are whole names or fixed shapes, so "KBN01" is text but "KBN1" falls through to a
  // number.
  static const std::regex kText(
      R"(.*(CD|CD\d+|NM|NM\d+|NM_S|KANA|KANA_S|NAME|BIKOU|BIKOU\d+|BIKO|MEMO|MEMO\d+|MEMO_\d+|REMARKS|VERSION|ADDRESS|FILE\d*|ADDR\d+|TEL|FAX|GR|TITLE\d*)|OPTION\d+|USERCO\d+|KBN\d\d|SEIZONO|.*SEIZONO|BUBAN|OYABUBAN|ZUBAN\d*|JYUNO|HACYUNO|IMAGENO|MNO|KYAKUHINBAN|ID|KEY|VALUE|SETTING)");
  if (std::regex_match(name, kDate)) return 'd';
  if (std::regex_match(name, kText)) return 's';
  // Everything else, such as "SURYO", becomes a number, declared NUMBER(15,4).
  return 'n';
}

namespace {

// kind is one letter from the header table; length is 0 when the kind has no digits ("n", "d"),
// and DeclaredType then picks a default; key marks membership in the primary key.
struct ColumnDef {
  std::string name;
  char kind;
  int length;
  bool key;
};

// Splits on commas, trims each item, separates name and kind at the first blank, strips a trailing
// '*', expands a range, then makes one ColumnDef per resulting name. A malformed number in a range
// or a length makes std::stoi throw, and that reaches the caller.
std::vector<ColumnDef> ParseColumns(const std::string& definition) {
  std::string text = definition;
  const std::string audit = "@AUDIT";
  // Searches from the start each time; kAudit contains no "@AUDIT", so the loop ends once every
  // placeholder is replaced.
  for (size_t p = text.find(audit); p != std::string::npos; p = text.find(audit)) text.replace(p, audit.size(), kAudit);

  std::vector<ColumnDef> out;
  size_t start = 0;
  // The test uses <= so the item after the last comma is still read; start then jumps past the
  // end. An empty item, as from a trailing comma, is skipped.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;

    std::string name = item;
    std::string kind;
    // "TANTOCD* s10" gives name "TANTOCD*" and kind "s10"; an item with no blank keeps the whole
    // item as its name and an empty kind.
    size_t blank = item.find(' ');
    if (blank != std::string::npos) {
      name = item.substr(0, blank);
      kind = Trim(item.substr(blank + 1));
    }
    bool key = false;
    // The '*' comes off before range expansion, so every name a starred range yields is part of
    // the key.
    if (!name.empty() && name.back() == '*') {
      key = true;
      name.pop_back();
    }

    // Ranges: NAME1..5 and NAME##1..10 (two-digit numbering).
    std::vector<std::string> names;
    // Walks back over the digits before "..": "SIZE1..7" gives prefix "SIZE", from 1 and to 7, so
    // SIZE1 to SIZE7; "MEMO0..4" gives MEMO0 to MEMO4.
    size_t dots = name.find("..");
    if (dots != std::string::npos) {
      size_t digits = dots;
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
      std::string prefix = name.substr(0, digits);
      // With no digits before "..", stoi throws; with from greater than to, the loop adds no name
      // and the item adds no columns.
      int from = std::stoi(name.substr(digits, dots - digits));
      int to = std::stoi(name.substr(dots + 2));
      // "TIMES##1..10" has the prefix "TIMES##", which marks two-digit numbering; the "##" is
      // removed before the names are built.
      bool twoDigits = prefix.size() >= 2 && prefix.compare(prefix.size() - 2, 2, "##") == 0;
      if (twoDigits) prefix.resize(prefix.size() - 2);
      for (int n = from; n <= to; ++n) {
        std::string number = std::to_string(n);
        // Only one-digit numbers are padded, so TIMES01 to TIMES09 are followed by TIMES10; a
        // number of three or more digits stays as it is.
        if (twoDigits && number.size() < 2) number = "0" + number;
        names.push_back(prefix + number);
      }
    } else {
      names.push_back(name);
    }

    for (const std::string& n : names) {
      // The first letter of the kind is the kind and the rest is the length: "s255" gives 's' and
      // 255, "d" gives 'd' and 0. Without a kind each expanded name is judged on its own by
      // ColumnKindFromName.
      ColumnDef def{n, kind.empty() ? ColumnKindFromName(n) : kind[0], 0, key};
      if (kind.size() > 1) def.length = std::stoi(kind.substr(1));
      out.push_back(def);
    }
  }
  return out;
}

// Text without a length becomes VARCHAR2(255) and fixed text CHAR(1). Whole numbers and flags
// share one type, and CreateSchema adds DEFAULT 0 for flags. An unknown kind throws
// std::logic_error, which rolls back CreateSchema and ends the first call to SchemaColumns with an
// exception.
std::string DeclaredType(const ColumnDef& c) {
  switch (c.kind) {
    case 's': return "VARCHAR2(" + std::to_string(c.length > 0 ? c.length : 255) + ")";
    case 'c': return "CHAR(" + std::to_string(c.length > 0 ? c.length : 1) + ")";
    case 'i': return "NUMBER(10)";
    case 'f': return "NUMBER(10)";  // a flag: 0 unless a row sets it
    case 'd': return "DATE";
    case 'b': return "BLOB";
    case 'n': return "NUMBER(15,4)";
    default: throw std::logic_error("unknown column kind in schema: " + c.name);
  }
}

// Runs one or more statements with no row callback; on failure it frees SQLite's message (a null
// message reads "unknown error") and throws with the message and at most the first 200 characters
// of the statement.
void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("schema: " + message + " in: " + sql.substr(0, 200));
  }
}

// Oracle's dictionary as far as the client asks it: USER_TABLES (table
// names), ALL_OBJECTS (owner, name, kind) and the SQL-standard
// INFORMATION_SCHEMA.COLUMNS, whose dotted name the statement rewrite maps to
// INFORMATION_SCHEMA_COLUMNS. They read the server's own lists DICT_OBJECTS
// and DICT_COLUMNS, made at start-up, never SQLite's catalogue: no client
// statement may read that, in any form.
const char* const kDictionaryViews[] = {
    "CREATE VIEW USER_TABLES AS SELECT OBJECT_NAME AS TABLE_NAME FROM DICT_OBJECTS"
    " WHERE OBJECT_TYPE = 'TABLE' AND OBJECT_NAME NOT IN ('DUAL', 'SCHEMAINFO', 'DICT_COLUMNS', 'DICT_OBJECTS')",
    "CREATE VIEW ALL_OBJECTS AS SELECT S.OWNERNAME AS OWNER, O.OBJECT_NAME AS OBJECT_NAME,"
    " O.OBJECT_TYPE AS OBJECT_TYPE FROM DICT_OBJECTS O, SCHEMAINFO S",
    "CREATE VIEW INFORMATION_SCHEMA_COLUMNS AS SELECT S.CATALOGNAME AS TABLE_CATALOG,"
    " 'public' AS TABLE_SCHEMA, LOWER(C.TABLE_NAME) AS TABLE_NAME, LOWER(C.COLUMN_NAME) AS COLUMN_NAME,"
    " C.ORDINAL_POSITION AS ORDINAL_POSITION, C.DATA_TYPE AS DATA_TYPE FROM DICT_COLUMNS C, SCHEMAINFO S",
};
// The names of the views in kDictionaryViews, dropped before those are made again; USER_TABLES
// leaves out the four tables the server keeps for itself, and ALL_OBJECTS and
// INFORMATION_SCHEMA_COLUMNS join SCHEMAINFO's single row to every row of their list.
const char* const kDictionaryViewNames[] = {"USER_TABLES", "ALL_OBJECTS", "INFORMATION_SCHEMA_COLUMNS"};

// The department-filtered view of a table: its columns, a secret one as NULL
// (so that no view reads a secret, and every read of one can be refused).
std::string AllViewSql(sqlite3* db, const std::string& table) {
  std::string columns;
  sqlite3_stmt* st = nullptr;
  // sqlite3_finalize accepts the null statement a failed prepare leaves behind, so the cleanup
  // before the throw is harmless.
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    throw std::runtime_error(std::string("schema: ") + sqlite3_errmsg(db));
  }
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (!columns.empty()) columns += ", ";
    // A secret column keeps its place and name but reads NULL: TANTOMST's PASSWORD appears in
    // TANTOMST_ALL as "NULL AS PASSWORD".
    columns += IsSecretColumn(name) ? "NULL AS " + name : name;
  }
  sqlite3_finalize(st);
  // For example "CREATE VIEW KIKAIGRMST_ALL AS SELECT KIKAIGRCD, KIKAIGRNM, ... FROM KIKAIGRMST".
  return "CREATE VIEW " + table + "_ALL AS SELECT " + columns + " FROM " + table;
}

// The tables that get a "<table>_ALL" view; CreateSchema and SchemaTableNames both read this list,
// so a table added here appears in both.
const char* const kAllViews[] = {"TANTOMST", "TANTOGRMST", "TANTOTBL", "KIKAIMST", "KIKAIGRMST",
                                  "KIKAITBL", "KOUTEIKMST", "SEIZOMST"};

}  // namespace

// Built from constants only: every table of kTables in its order, the four internal tables
// included, then the three dictionary views, then the _ALL views.
std::vector<std::string> SchemaTableNames() {
  std::vector<std::string> names;
  for (const TableDef& t : kTables) names.emplace_back(t.name);
  names.emplace_back("USER_TABLES");
  names.emplace_back("ALL_OBJECTS");
  names.emplace_back("INFORMATION_SCHEMA_COLUMNS");
  for (const char* table : kAllViews) names.push_back(std::string(table) + "_ALL");
  return names;
}

// Returns a copy of the name and declared-type pairs in definition order; the lookup ignores case,
// and a name that is not in kTables, a view among them, gives an empty list.
std::vector<std::pair<std::string, std::string>> SchemaColumns(const std::string& table) {
  // Parsed once: the statement rewrite asks for columns on every request.
  static const std::map<std::string, std::vector<std::pair<std::string, std::string>>> kColumns = [] {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m;
    for (const TableDef& t : kTables) {
      auto& cols = m[t.name];
      for (const ColumnDef& c : ParseColumns(t.columns)) cols.emplace_back(c.name, DeclaredType(c));
    }
    return m;
  }();
  // The keys are the names as written in kTables, all upper case, so "seizomst" finds SEIZOMST.
  auto it = kColumns.find(Upper(table));
  return it == kColumns.end() ? std::vector<std::pair<std::string, std::string>>{} : it->second;
}

// Either the whole schema is made or, after any exception, it is rolled back and the exception
// thrown on. It can run at every start: tables and indexes use IF NOT EXISTS, seed rows go in only
// into empty tables, and the dictionary lists and views are rebuilt. An existing table is not
// altered, so a column added to a definition reaches DICT_COLUMNS and SchemaColumns but not a
// table made before it.
void CreateSchema(sqlite3* db) {
  Exec(db, "BEGIN");
  try {
    for (const TableDef& t : kTables) {
      std::vector<ColumnDef> columns = ParseColumns(t.columns);
      // BIZFUNCMST, for example, becomes "CREATE TABLE IF NOT EXISTS BIZFUNCMST (BUMONCD
      // VARCHAR2(10), BIZCD VARCHAR2(10), BIZNM VARCHAR2(40), INPTANTOCD VARCHAR2(10), ...,
      // PRIMARY KEY (BUMONCD, BIZCD))".
      std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + t.name + " (";
      std::string keys;
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += columns[i].name + " " + DeclaredType(columns[i]);
        if (columns[i].kind == 'f') sql += " DEFAULT 0";
        // The key columns are listed in definition order, so several starred columns give a
        // composite key in that order.
        if (columns[i].key) keys += (keys.empty() ? "" : ", ") + columns[i].name;
      }
      // A table with no starred column, such as LOGDATA or SCHEMAINFO, gets no PRIMARY KEY clause.
      if (!keys.empty()) sql += ", PRIMARY KEY (" + keys + ")";
      sql += ")";
      Exec(db, sql);
    }

    // DUAL gets its single 'X' row only while it is empty, so restarts never add a second one.
    Exec(db, "INSERT INTO DUAL (DUMMY) SELECT 'X' WHERE NOT EXISTS (SELECT 1 FROM DUAL)");
    // The owner and catalogue names the dictionary views answer with; an existing row is kept as
    // it is.
    Exec(db,
         "INSERT INTO SCHEMAINFO (OWNERNAME, CATALOGNAME) SELECT 'HELVIN_PRO_DATA', 'HELVIN'"
         " WHERE NOT EXISTS (SELECT 1 FROM SCHEMAINFO)");

    // Emptied and refilled on every start so that the list matches the current definitions, within
    // the same transaction as the rest.
    Exec(db, "DELETE FROM DICT_COLUMNS");
    sqlite3_stmt* insert = nullptr;
    // Prepared once and reused for every column; sqlite3_reset readies it for the next row, and
    // every parameter is bound anew each time.
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO DICT_COLUMNS (TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, DATA_TYPE)"
                           " VALUES (?, ?, ?, ?)",
                           -1, &insert, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("schema: ") + sqlite3_errmsg(db));
    }
    for (const TableDef& t : kTables) {
      std::string table = t.name;
      // The same four internal tables that USER_TABLES leaves out.
      if (table == "DUAL" || table == "SCHEMAINFO" || table == "DICT_COLUMNS" || table == "DICT_OBJECTS") continue;
      int position = 0;
      for (const ColumnDef& c : ParseColumns(t.columns)) {
        std::string type = DeclaredType(c);
        sqlite3_bind_text(insert, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, c.name.c_str(), -1, SQLITE_TRANSIENT);
        // Positions start at 1 in each table and count the expanded columns: in BIZFUNCMST,
        // BUMONCD is 1, BIZNM is 3 and INPTANTOCD, the first audit column, is 4.
        sqlite3_bind_int(insert, 3, ++position);
        sqlite3_bind_text(insert, 4, type.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
    }
    sqlite3_finalize(insert);

    // The views are made anew at every start: an older database's read
    // SQLite's catalogue or a secret column.
    for (const char* view : kDictionaryViewNames) Exec(db, std::string("DROP VIEW IF EXISTS ") + view);
    for (const char* view : kDictionaryViews) Exec(db, view);
    // The department-filtered views of the original database; this site has
    // no department restriction, so each shows its whole table.
    for (const char* table : kAllViews) {
      // Must come after the tables exist, because AllViewSql reads each table's columns from the
      // database.
      Exec(db, std::string("DROP VIEW IF EXISTS ") + table + "_ALL");
      Exec(db, AllViewSql(db, table));
    }
    // Filled last, after every table and view exists, so the dictionary lists the views too; names
    // and types are upper-cased, SQLite's own objects are left out by their "sqlite" prefix, and
    // indexes never match the type filter.
    Exec(db, "DELETE FROM DICT_OBJECTS");
    Exec(db,
         "INSERT INTO DICT_OBJECTS (OBJECT_NAME, OBJECT_TYPE) SELECT UPPER(name), UPPER(type) FROM sqlite_master"
         " WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite%'");

    // Lookups the client makes by order number, step and part.
    Exec(db, "CREATE INDEX IF NOT EXISTS KEIKAKUMST_SEIZONO ON KEIKAKUMST (SEIZONO, BUNO, KOTEINO)");
    // Like the index above it, for the step details looked up by order, part and step.
    Exec(db, "CREATE INDEX IF NOT EXISTS KEIKAKUSMST_SEIZONO ON KEIKAKUSMST (SEIZONO, BUNO, KOTEINO)");
    Exec(db, "CREATE INDEX IF NOT EXISTS JISEKIDATA_SEIZONO ON JISEKIDATA (SEIZONO, BUNO, KOTEINO)");
    // The order read looks up a step's results by its id, and sums the
    // order's results by step in the index's order, with no sort.
    Exec(db, "CREATE INDEX IF NOT EXISTS JISEKIDATA_KMSEQNO ON JISEKIDATA (SEIZONO, KMSEQNO)");
    // The same order, part and step lookup for purchase records.
    Exec(db, "CREATE INDEX IF NOT EXISTS SIIREDATA_SEIZONO ON SIIREDATA (SEIZONO, BUNO, KOTEINO)");
    // Candidates are looked up by order number alone.
    Exec(db, "CREATE INDEX IF NOT EXISTS GAICYUKOUHODATA_SEIZONO ON GAICYUKOUHODATA (SEIZONO)");
    // Links are found from the step they start at, by that step's order number.
    Exec(db, "CREATE INDEX IF NOT EXISTS LINKMST_MOTOSEIZONO ON LINKMST (MOTOSEIZONO)");
    // SEIZOMST is keyed by SEIZONO, yet ID must be unique too; if existing rows share an ID,
    // creating this index fails and the whole schema rolls back. SQLite lets several rows hold a
    // NULL ID.
    Exec(db, "CREATE UNIQUE INDEX IF NOT EXISTS SEIZOMST_ID ON SEIZOMST (ID)");
    // Nothing made above is visible to other connections until this commit.
    Exec(db, "COMMIT");
  } catch (...) {
    // The rollback's own result is ignored; the exception that got here is the one the caller
    // sees.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Secrets and number keys

bool IsSecretColumn(const std::string& column) {
  // A case-insensitive substring test: any column whose name contains one of these words counts,
  // such as TANTOMST's PASSWORD; AllViewSql reads such a column as NULL.
  std::string upper = column;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* part : {"PASSWORD", "PASSWD", "SECURE", "SECRET"}) {
    if (upper.find(part) != std::string::npos) return true;
  }
  return false;
}

// The keys are lower case, and the list is built once and lives as long as the program, so the
// reference returned stays valid.
const std::vector<std::string>& SequenceKeys() {
  // Step ids, group ids and attachment numbers; add a key here when the client
  // starts to draw numbers under it.
  static const std::vector<std::string> keys = {"keikakumst", "grseqno", "blobseqno"};
  return keys;
}
