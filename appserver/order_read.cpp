#include "order_read.h"

#include <map>
#include <set>
#include <vector>

#include <sqlite3.h>

namespace appserver {

namespace {

// One member of an answer object: its key, its kind ('i' whole number,
// 'f' number, 's' text, 'd' date) and the SQL expression it comes from
// ("NULL" where this site keeps no such value).
struct Field {
  std::string key;
  char kind;
  std::string expr;
};

using Fields = std::vector<Field>;

void Add(Fields& f, const std::string& key, char kind, const std::string& expr) { f.push_back({key, kind, expr}); }

// key1..keyN from column1..columnN.
void AddRange(Fields& f, const std::string& key, int from, int to, char kind, const std::string& column)
{
  for (int i = from; i <= to; ++i)
    f.push_back({key + std::to_string(i), kind, column + std::to_string(i)});
}

std::string SelectList(const Fields& fields)
{
  std::string sql;
  for (const Field& f : fields)
    sql += (sql.empty() ? "" : ", ") + f.expr;
  return sql;
}

Json Value(const Statement& st, int column, char kind)
{
  if (st.IsNull(column))
    return nullptr;
  switch (kind) {
    case 'i':
      return st.Int(column);
    case 'f':
      return st.Real(column);
    case 'd': {
      std::string text = st.Text(column);
      if (text.empty())
        return nullptr;
      if (text.size() == 10)
        text += " 00:00:00";
      return text.substr(0, 19);
    }
    default:
      return st.Text(column);
  }
}

// Fills `out`, an empty object, with the members of `fields` from the row's
// columns first, first+1, ... The keys are distinct, so they are appended
// without the look-up an ordered object makes on every insert.
void ReadFields(const Statement& st, int first, const Fields& fields, Json& out, size_t extra = 0)
{
  auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  members.reserve(fields.size() + extra);
  for (size_t i = 0; i < fields.size(); ++i)
    members.emplace_back(fields[i].key, Value(st, first + static_cast<int>(i), fields[i].kind));
}

const Fields& ProductFields()
{
  static const Fields f = [] {
    Fields f;
    Add(f, "seizono", 's', "M.SEIZONO");
    Add(f, "bulastno", 'i', "M.BULASTNO");
    Add(f, "kansetukbn", 'i', "M.KANSETUKBN");
    Add(f, "zangyolevel", 'i', "M.ZANGYOLEVEL");
    Add(f, "savetagid", 'i', "NULL");
    Add(f, "systemoption", 's', "M.SYSTEMOPTION");
    Add(f, "katacd", 's', "M.KATACD");
    Add(f, "katanm1", 's', "K.KATANM1");
    Add(f, "katanm2", 's', "K.KATANM2");
    Add(f, "hinnm1", 's', "M.HINNM1");
    Add(f, "hinnm2", 's', "M.HINNM2");
    Add(f, "tokuicd", 's', "M.TOKUICD");
    Add(f, "jyuymd", 'd', "M.JYUYMD");
    Add(f, "syutuzuymd", 'd', "M.SYUTUZUYMD");
    Add(f, "cyakuymd", 'd', "M.CYAKUYMD");
    Add(f, "knoukiymd", 'd', "M.KNOUKIYMD");
    Add(f, "kanryoymd", 'd', "M.KANRYOYMD");
    Add(f, "kensyuymd", 'd', "M.KENSYUYMD");
    Add(f, "enoukiymd", 'd', "M.ENOUKIYMD");
    Add(f, "kouteiinpymd", 'd', "M.KOUTEIINPYMD");
    Add(f, "suryo", 'f', "M.SURYO");
    Add(f, "seizokaisuu", 'i', "M.SEIZOKAISUU");
    Add(f, "seizokbn", 'i', "M.SEIZOKBN");
    Add(f, "mh", 'i', "M.MH");
    Add(f, "kyakuhinban", 's', "M.KYAKUHINBAN");
    Add(f, "mkin", 'f', "M.MKIN");
    Add(f, "yuusendo", 's', "M.YUUSENDO");
    for (int i = 0; i <= 4; ++i)
      Add(f, "memo0" + std::to_string(i), 's', "M.MEMO0" + std::to_string(i));
    Add(f, "longmemo00", 's', "M.LONGMEMO00");
    AddRange(f, "userco", 1, 6, 's', "M.USERCO");
    AddRange(f, "userno", 1, 6, 'f', "M.USERNO");
    AddRange(f, "option", 1, 5, 's', "M.OPTION");
    AddRange(f, "optiondate", 1, 6, 'd', "M.OPTIONDATE");
    AddRange(f, "optionnum", 1, 3, 'i', "M.OPTIONNUM");
    Add(f, "memo", 's', "M.MEMO");
    Add(f, "hinsyucd", 's', "M.HINSYUCD");
    Add(f, "seikyutokuicd", 's', "M.SEIKYUTOKUICD");
    AddRange(f, "optionfile", 1, 3, 's', "M.OPTIONFILE");
    Add(f, "tantocd", 's', "M.TANTOCD");
    Add(f, "eigyotantocd", 's', "M.EIGYOTANTOCD");
    Add(f, "sekkeitantocd", 's', "M.SEKKEITANTOCD");
    Add(f, "seizotantocd", 's', "M.SEIZOTANTOCD");
    Add(f, "katabunruicd", 's', "M.KATABUNRUICD");
    Add(f, "jyukin", 'f', "M.JYUKIN");
    Add(f, "jkakaku", 'f', "M.JKAKAKU");
    Add(f, "mno", 's', "M.MNO");
    Add(f, "jyuno", 's', "M.JYUNO");
    Add(f, "busize", 's', "M.BUSIZE");
    Add(f, "zuban", 's', "M.ZUBAN");
    Add(f, "imageno", 's', "M.IMAGENO");
    Add(f, "bikou", 's', "M.BIKOU");
    Add(f, "jyhseqno", 'i', "O.JYHSEQNO");
    Add(f, "seizocolor", 'i', "O.COLOR");
    Add(f, "kanryoflg", 'i', "O.KANRYOFLG");
    Add(f, "keizanh", 'i', "O.KEIZANH");
    Add(f, "spareflg", 'i', "M.SPAREFLG");
    Add(f, "oyaseizono", 's', "M.OYASEIZONO");
    Add(f, "kyusyutsukbn", 'i', "M.KYUSYUTSUKBN");
    Add(f, "kisyucd", 's', "M.KISYUCD");
    Add(f, "seihincd", 's', "M.SEIHINCD");
    Add(f, "koteipcd", 's', "M.KOTEIPCD");
    AddRange(f, "usercd", 5, 7, 's', "K.USERCD");
    Add(f, "bumoncd", 's', "M.BUMONCD");
    Add(f, "coef", 'i', "M.COEF");
    Add(f, "gkseqno", 'i', "M.GKSEQNO");
    return f;
  }();
  return f;
}

const Fields& PartFields()
{
  static const Fields f = [] {
    Fields f;
    Add(f, "updseqkey", 'i', "NULL");
    Add(f, "optseqkey", 'i', "NULL");
    Add(f, "buseqno", 'i', "B.BUSEQNO");
    Add(f, "buno", 'i', "B.BUNO");
    Add(f, "denflg", 'i', "B.DENFLG");
    Add(f, "jiguflg", 'i', "B.JIGUFLG");
    Add(f, "tehaikbn", 'i', "B.TEHAIKBN");
    Add(f, "printoutflg", 'i', "O.PRINTOUTFLG");
    Add(f, "buyuusendo", 's', "B.BUYUUSENDO");
    Add(f, "clearance", 'f', "B.CLEARANCE");
    Add(f, "layout", 's', "B.LAYOUT");
    Add(f, "atomexcel", 's', "B.EXCELFILE");
    Add(f, "excelfile", 's', "B.EXCELFILE");
    Add(f, "sagyocd", 's', "B.SAGYOCD");
    Add(f, "sagyonm", 's', "S.SAGYONM");
    Add(f, "sagyocolor", 'i', "S.DISPCOLOR");
    Add(f, "buban", 's', "B.BUBAN");
    Add(f, "oyabuban", 's', "B.OYABUBAN");
    Add(f, "bucd", 's', "B.BUCD");
    Add(f, "bunm", 's', "B.BUNM");
    Add(f, "suryo", 'f', "B.SURYO");
    Add(f, "zaisitu", 's', "B.ZAISITU");
    Add(f, "zaisitucd", 'i', "B.ZAISITUCD");
    Add(f, "cyakuymd", 'd', "B.CYAKUYMD");
    Add(f, "knoukiymd1", 'd', "B.KNOUKIYMD1");
    Add(f, "zuban", 's', "B.ZUBAN");
    Add(f, "zuban2", 's', "B.ZUBAN2");
    Add(f, "bikou", 's', "B.BIKOU");
    Add(f, "ksized", 'f', "B.KSIZED");
    Add(f, "ksizeh", 'f', "B.KSIZEH");
    Add(f, "ksizew", 'f', "B.KSIZEW");
    Add(f, "msizep", 'f', "B.MSIZEP");
    Add(f, "msizel", 'f', "B.MSIZEL");
    Add(f, "sizebikou", 's', "B.SIZEBIKOU");
    Add(f, "image", 's', "B.IMAGE");
    AddRange(f, "option", 1, 8, 's', "B.OPTION");
    Add(f, "kounyusicd", 's', "B.KOUNYUSICD");
    Add(f, "kounyuhinnm", 's', "B.KOUNYUHINNM");
    Add(f, "kounyuhinkata", 's', "B.KOUNYUHINKATA");
    Add(f, "makercd", 's', "B.MAKERCD");
    Add(f, "makernm_s", 's', "B.MAKERNM_S");
    Add(f, "kounyuhinsuu", 'i', "B.KOUNYUHINSUU");
    Add(f, "kounyuhintanka", 'f', "B.KOUNYUHINTANKA");
    Add(f, "kounyucyuban", 's', "B.KOUNYUCYUBAN");
    Add(f, "denkyokuoyabuno", 'i', "B.DENKYOKUOYABUNO");
    Add(f, "zubankaiteino", 's', "B.ZUBANKAITEINO");
    Add(f, "koudo", 's', "B.KOUDO");
    Add(f, "hyoumensyori", 's', "B.HYOUMENSYORI");
    Add(f, "hacyucd1", 's', "B.HACYUCD1");
    Add(f, "hacyucd2", 's', "B.HACYUCD2");
    Add(f, "datasyurui", 'i', "B.DATASYURUI");
    Add(f, "optionfile3", 's', "B.OPTIONFILE3");
    Add(f, "hinsyucd", 's', "B.HINSYUCD");
    Add(f, "furyobumoncd", 's', "B.FURYOBUMONCD");
    AddRange(f, "optiondate", 1, 3, 'd', "B.OPTIONDATE");
    AddRange(f, "optionnum", 1, 3, 'f', "B.OPTIONNUM");
    Add(f, "optionflg1", 'i', "B.OPTIONFLG1");
    Add(f, "optionflg2", 'i', "B.OPTIONFLG2");
    Add(f, "bukbn", 'i', "B.BUKBN");
    Add(f, "syanikbn", 'i', "B.SYANIKBN");
    Add(f, "kanryoflg", 'i', "O.KANRYOFLG");
    Add(f, "lotsuryo", 'f', "B.LOTSURYO");
    Add(f, "jyusuryo", 'i', "B.JYUSURYO");
    Add(f, "gkseqno", 'i', "B.GKSEQNO");
    Add(f, "bsyubetucd", 's', "B.BSYUBETUCD");
    Add(f, "bsyubetunm", 's', "BS.BSYUBETUNM");
    Add(f, "jikankakuflg", 'i', "B.JIKANKAKUFLG");
    AddRange(f, "buseqno", 1, 5, 'i', "B.BUSEQNO");
    Add(f, "buhinlevel", 'i', "B.BUHINLEVEL");
    Add(f, "oyabuno", 'i', "B.OYABUNO");
    Add(f, "syoninzumi", 'i', "B.SYONINZUMI");
    Add(f, "buhinmemo", 's', "B.BUHINMEMO");
    Add(f, "tantocd", 's', "B.TANTOCD");
    Add(f, "buzaicd", 's', "B.BUZAICD");
    Add(f, "furyocd", 's', "B.FURYOCD");
    Add(f, "furyonm", 's', "F.FURYONM");
    Add(f, "furyocolor", 'i', "F.DISPCOLOR");
    Add(f, "buzainm1", 's', "BZ.BUZAINM1");
    Add(f, "buzainm2", 's', "BZ.BUZAINM2");
    Add(f, "bpoptionflg1", 'i', "O.OPTIONFLG1");
    Add(f, "bwwariflg", 'i', "BS.BWWARIFLG");
    return f;
  }();
  return f;
}

const Fields& ProcessFields()
{
  static const Fields f = [] {
    Fields f;
    Add(f, "buno", 'i', "K.BUNO");
    Add(f, "koteino", 'i', "K.KOTEINO");
    Add(f, "keikoteicd", 's', "K.KEIKOTEICD");
    Add(f, "kmseqno", 'i', "K.KMSEQNO");
    Add(f, "keih", 'i', "K.KEIH");
    Add(f, "keikbn", 'i', "K.KEIKBN");
    Add(f, "waritukekbn", 'i', "K.WARITUKEKBN");
    Add(f, "koteinm", 's', "KM.KOTEINM");
    Add(f, "koteinm_s", 's', "KM.KOTEINM_S");
    Add(f, "kikaiwarigr", 's', "K.KIKAIWARIGR");
    Add(f, "kikaiwarigrnm", 's', "KT.KIKAIWARIGRNM");
    Add(f, "tantowarigr", 's', "K.TANTOWARIGR");
    Add(f, "tantowarigrnm", 's', "TT.TANTOWARIGRNM");
    Add(f, "jiguwarigr", 's', "K.JIGUWARIGR");
    Add(f, "jiguwarigrnm", 's', "JT.JIGUWARIGRNM");
    Add(f, "jikankakud", 'i', "K.JIKANKAKUD");
    Add(f, "jikankakuh", 'i', "K.JIKANKAKUH");
    Add(f, "koteicyakuymd", 'd', "K.KOTEICYAKUYMD");
    Add(f, "koteinoukiymd", 'd', "K.KOTEINOUKIYMD");
    Add(f, "kikaicd", 's', "K.KIKAICD");
    Add(f, "tantocd", 's', "K.TANTOCD");
    Add(f, "kikainm", 's', "KI.KIKAINM");
    Add(f, "hacyuno", 's', "K.HACYUNO");
    Add(f, "hacyusuryo", 'f', "K.HACYUSURYO");
    Add(f, "hacyukin", 'f', "K.HACYUKIN");
    Add(f, "hacyutanka", 'f', "K.HACYUTANKA");
    Add(f, "hacyutanicd", 'i', "K.HACYUTANICD");
    Add(f, "hacyutani", 's', "K.HACYUTANI");
    Add(f, "hacyukbn", 'i', "K.HACYUKBN");
    Add(f, "ratecd", 's', "K.RATECD");
    Add(f, "convrate", 'f', "K.CONVRATE");
    AddRange(f, "ratecalckbn", 1, 3, 'i', "K.RATECALCKBN");
    Add(f, "fchacyutanka", 'f', "K.FCHACYUTANKA");
    Add(f, "fchacyukin", 'f', "K.FCHACYUKIN");
    Add(f, "dispymds", 'd', "K.DISPYMDS");
    Add(f, "dispymde", 'd', "K.DISPYMDE");
    Add(f, "initialymds", 'd', "K.INITIALYMDS");
    Add(f, "initialymde", 'd', "K.INITIALYMDE");
    Add(f, "noukiovertantocd", 's', "KM.NOUKIOVERTANTOCD");
    Add(f, "noukioverkikaicd", 's', "KM.NOUKIOVERKIKAICD");
    Add(f, "koteicolor", 'i', "KM.DISPCOL");
    Add(f, "renzokukkbn", 'i', "K.RENZOKUKKBN");
    Add(f, "torikbn", 'i', "K.TORIKBN");
    Add(f, "sicd", 's', "K.SICD");
    Add(f, "sinm", 's', "SI.SINM_S");
    Add(f, "siwaricd", 's', "K.SIWARICD");
    Add(f, "siwarinm", 's', "NULL");
    Add(f, "keikakunisuu", 'i', "K.KEIKAKUNISUU");
    Add(f, "tadaisetkbn", 'i', "K.TADAISETKBN");
    Add(f, "tadaimin", 'i', "K.TADAIMIN");
    Add(f, "tadaimax", 'i', "K.TADAIMAX");
    Add(f, "tadaidoujikbn", 'i', "K.TADAIDOUJIKBN");
    Add(f, "setsuryo", 'i', "K.SETSURYO");
    Add(f, "atodandouitukbn", 'i', "K.ATODANDOUITUKBN");
    Add(f, "jiokurisuryo", 'i', "K.JIOKURISURYO");
    for (const char* m : {"KEIMAEDANH", "KEIYUJINH", "KEIMUJINH", "KEIATODANH", "KEINAKADANH", "KEIKOMAEDANH",
                          "KEIKOYUJINH", "KEIKOMUJINH", "KEIKOATODANH", "KEIKONAKADANH"}) {
      std::string key = m;
      for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      Add(f, key, 'i', std::string("K.") + m);
    }
    Add(f, "kikaires", 'i', "K.KIKAIRES");
    Add(f, "tantores", 'i', "K.TANTORES");
    Add(f, "jigures", 'i', "K.JIGURES");
    Add(f, "grseqno", 'i', "K.GRSEQNO");
    Add(f, "junfudogrseqno", 'i', "K.JUNFUDOGRSEQNO");
    Add(f, "bikou", 's', "K.BIKOU");
    Add(f, "knaiyou", 's', "K.KNAIYOU");
    Add(f, "memo", 's', "K.MEMO");
    Add(f, "memo_2", 's', "K.MEMO_2");
    Add(f, "memo_3", 's', "K.MEMO_3");
    Add(f, "tantogaekbn", 'i', "K.TANTOGAEKBN");
    Add(f, "memo2", 's', "K.MEMO2");
    Add(f, "blocknisuu", 'i', "K.BLOCKNISUU");
    AddRange(f, "optionfile", 1, 4, 's', "K.OPTIONFILE");
    AddRange(f, "option", 1, 3, 's', "K.OPTION");
    Add(f, "jigucd", 's', "K.JIGUCD");
    Add(f, "jigunm", 's', "JG.JIGUNM");
    Add(f, "sagyocd", 's', "K.SAGYOCD");
    Add(f, "sagyonm", 's', "SG.SAGYONM");
    Add(f, "sagyocolor", 'i', "SG.DISPCOLOR");
    Add(f, "furyocd", 's', "K.FURYOCD");
    Add(f, "furyonm", 's', "FR.FURYONM");
    Add(f, "furyocolor", 'i', "FR.DISPCOLOR");
    Add(f, "motoseizono", 's', "K.MOTOSEIZONO");
    Add(f, "motobuno", 'i', "K.MOTOBUNO");
    Add(f, "motokoteino", 'i', "K.MOTOKOTEINO");
    Add(f, "wakuymds", 'd', "K.WAKUYMDS");
    Add(f, "wakuymde", 'd', "K.WAKUYMDE");
    Add(f, "saisouymds", 'd', "K.SAISOUYMDS");
    Add(f, "saisouymde", 'd', "K.SAISOUYMDE");
    Add(f, "saichiymds", 'd', "K.SAICHIYMDS");
    Add(f, "saichiymde", 'd', "K.SAICHIYMDE");
    Add(f, "doujikkbn", 'i', "K.DOUJIKKBN");
    Add(f, "zumenkbn", 'i', "K.ZUMENKBN");
    Add(f, "yuujinkbn", 'i', "KM.YUUJINKBN");
    Add(f, "kanryoflg", 'i', "O.KANRYOFLG");
    Add(f, "criticalflg", 'i', "K.CRITICALFLG");
    Add(f, "criticalhint", 'i', "K.CRITICALHINT");
    AddRange(f, "optionflg", 1, 3, 'i', "K.OPTIONFLG");
    AddRange(f, "optionnum", 1, 3, 'i', "K.OPTIONNUM");
    Add(f, "qtx4500key", 's', "K.QTX4500KEY");
    Add(f, "keitanka", 'f', "NULL");
    Add(f, "himokukbn", 'i', "GH.HIMOKUKBN");
    Add(f, "gkoteicd", 's', "K.GKOTEICD");
    Add(f, "ghimokucd", 'i', "KG.GHIMOKUCD");
    Add(f, "myujintanka", 'f', "KM.MYUJINTANKA");
    Add(f, "mmujintanka", 'f', "KM.MMUJINTANKA");
    Add(f, "gkoteinm", 's', "KG.GKOTEINM");
    Add(f, "ghimokunm", 's', "GH.GHIMOKUNM");
    Add(f, "mtanka", 'f', "KM.MTANKA");
    Add(f, "gkseqno", 'i', "K.GKSEQNO");
    Add(f, "gkseqnogr", 'i', "K.GKSEQNOGR");
    Add(f, "jgkseqno", 'i', "K.JGKSEQNO");
    Add(f, "dkseqno", 'i', "K.DKSEQNO");
    Add(f, "dkdispno", 'i', "K.DKDISPNO");
    Add(f, "paletwariflg", 'i', "KM.PALETWARIFLG");
    Add(f, "renzokukoteino", 'i', "K.RENZOKUKOTEINO");
    Add(f, "groupmark", 's', "O.GROUPMARK");
    Add(f, "grouptitle", 's', "O.GROUPTITLE");
    Add(f, "zaikostatus", 'i', "O.ZAIKOSTATUS");
    Add(f, "zaikosuryo", 'f', "O.ZAIKOSURYO");
    Add(f, "sousyoyouryo", 'f', "O.SOUSYOYOURYO");
    Add(f, "savemaedanh", 'i', "K.SAVEMAEDANH");
    Add(f, "saveyujinh", 'i', "K.SAVEYUJINH");
    Add(f, "savemujinh", 'i', "K.SAVEMUJINH");
    Add(f, "saveatodanh", 'i', "K.SAVEATODANH");
    Add(f, "allowmaedanh", 'i', "KM.ALLOWMAEDANH");
    Add(f, "allowyujinh", 'i', "KM.ALLOWYUJINH");
    Add(f, "allowmujinh", 'i', "KM.ALLOWMUJINH");
    Add(f, "allowatodanh", 'i', "KM.ALLOWATODANH");
    Add(f, "camflg", 'i', "KM.CAMFLG");
    Add(f, "camkmseqno", 'i', "K.CAMKMSEQNO");
    Add(f, "infoflg", 'i', "KM.INFOFLG");
    Add(f, "cammakeflg", 'i', "KM.CAMMAKEFLG");
    Add(f, "deploybucd", 's', "KM.DEPLOYBUCD");
    Add(f, "deploykoteiptncd", 's', "KM.DEPLOYKOTEIPTNCD");
    Add(f, "camlt", 'i', "KM.CAMLT");
    Add(f, "maegap", 'i', "K.MAEGAP");
    Add(f, "atogap", 'i', "K.ATOGAP");
    Add(f, "maeend", 'd', "K.MAEEND");
    Add(f, "atostart", 'd', "K.ATOSTART");
    Add(f, "kpoptionflg1", 'i', "O.OPTIONFLG1");
    Add(f, "bumoncd", 's', "KM.BUMONCD");
    Add(f, "bizcd", 's', "KM.BIZCD");
    Add(f, "biznm", 's', "BF.BIZNM");
    Add(f, "tacttime", 'f', "NULL");
    Add(f, "torisuu", 'i', "NULL");
    return f;
  }();
  return f;
}

// The purchase order of a step, from the same row as the step.
const Fields& OrderFields()
{
  static const Fields f = {
      {"hacyuno", 's', "K.HACYUNO"},       {"nyukakbn", 'i', "NULL"},          {"kensyukbn", 'i', "NULL"},
      {"hacyuymd", 'd', "K.HACYUYMD"},     {"knoukiymd", 'd', "K.KOTEINOUKIYMD"}, {"sicd", 's', "K.SICD"},
      {"sinm", 's', "SI.SINM_S"},          {"hacyusuryo", 'f', "K.HACYUSURYO"}, {"hacyutanka", 'f', "K.HACYUTANKA"},
      {"hacyukin", 'f', "K.HACYUKIN"},     {"makercd", 's', "NULL"},           {"makernm", 's', "NULL"},
      {"buzainm1", 's', "NULL"},           {"buzainm2", 's', "NULL"},          {"zuban", 's', "NULL"},
      {"zuban2", 's', "NULL"},
  };
  return f;
}

const Fields& JwFields()
{
  static const Fields f = {
      {"jkbn", 'i', "W.JKBN"},
      {"jsicd", 's', "W.JSICD"},
      {"jsuryo", 'i', "W.JSURYO"},
      {"wariymds", 'd', "W.WARIYMDS"},
      {"warikikaiymds", 'd', "W.WARIKIKAIYMDS"},
      {"warikikaikakoe", 'd', "W.WARIKIKAIKAKOE"},
      {"warikikaiymde", 'd', "W.WARIKIKAIYMDE"},
      {"wariatodanymds", 'd', "W.WARIATODANYMDS"},
      {"nondisplayflg", 'i', "W.NONDISPLAYFLG"},
      {"jtantocd", 's', "W.JTANTOCD"},
      {"jatotantocd", 's', "W.JATOTANTOCD"},
      {"jjigucd", 's', "W.JJIGUCD"},
      {"jjigunm", 's', "JG.JIGUNM"},
      {"jkikaicd", 's', "W.JKIKAICD"},
      {"jkikainm", 's', "KI.KIKAINM"},
      {"jmaetantocd", 's', "W.JMAETANTOCD"},
      {"warikokbn", 'i', "W.WARIKOKBN"},
      {"wariymde", 'd', "W.WARIYMDE"},
      {"jdankbn", 'i', "W.JDANKBN"},
      {"warimaedanymde", 'd', "W.WARIMAEDANYMDE"},
      {"jnisuu", 'i', "W.JNISUU"},
      {"jmissh", 'i', "W.JMISSH"},
      {"jymds", 'd', "W.JYMDS"},
      {"jymde", 'd', "W.JYMDE"},
  };
  return f;
}

const Fields& CandidateFields()
{
  static const Fields f = {
      {"gkseqno", 'i', "GKSEQNO"},       {"gaicyudasitype", 'i', "GAICYUDASITYPE"},
      {"seizono", 's', "SEIZONO"},       {"title", 's', "TITLE"},
      {"sigrcd", 's', "SIGRCD"},         {"sicd", 's', "SICD"},
      {"keikoteicd", 's', "KEIKOTEICD"}, {"ratecd", 's', "RATECD"},
      {"tanka", 'f', "TANKA"},           {"suryo", 'f', "SURYO"},
      {"kingaku", 'f', "KINGAKU"},       {"nisuu", 'i', "NISUU"},
      {"gtehaikbn", 'i', "GTEHAIKBN"},   {"miraikbn", 'i', "MIRAIKBN"},
      {"jsicd", 's', "JSICD"},           {"hacyuymd", 'd', "HACYUYMD"},
      {"noukiymd", 'd', "NOUKIYMD"},     {"nyukaymd", 'd', "NYUKAYMD"},
  };
  return f;
}

// The booked actuals of one step (or of the order's steps-less rows).
struct Actuals {
  long long maedan = 0, yujin = 0, mujin = 0, atodan = 0;
  long long cMaedan = 0, cYujin = 0, cMujin = 0, cAtodan = 0;
  long long kakoSuryo = 0;
  double kinSum = 0;
  Json ymds = nullptr, ymde = nullptr;
};

const std::string kStepsOfOrder = "(SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = ?1)";

}  // namespace

std::optional<std::string> OrderNumberOfId(sqlite3* db, long long id)
{
  Statement st(db, "SELECT SEIZONO FROM SEIZOMST WHERE ID = ?");
  st.Bind(1, id);
  if (!st.Step())
    return std::nullopt;
  return st.Text(0);
}

std::optional<Json> ReadOrder(sqlite3* db, long long id)
{
  // One snapshot for every statement below.
  Transaction tx(db, false);

  Json root = Json::object();
  Json product = Json::object();
  std::string seizoNo;
  {
    Statement st(db, "SELECT " + SelectList(ProductFields()) +
                         " FROM SEIZOMST M LEFT JOIN SEIZOOPT O ON O.SEIZONO = M.SEIZONO"
                         " LEFT JOIN KANAGATAMST K ON K.KATACD = M.KATACD WHERE M.ID = ?");
    st.Bind(1, id);
    if (!st.Step())
      return std::nullopt;
    ReadFields(st, 0, ProductFields(), product);
    seizoNo = st.Text(0);
  }

  Json candidates = Json::array();
  {
    Statement st(db, "SELECT " + SelectList(CandidateFields()) +
                         " FROM GAICYUKOUHODATA WHERE SEIZONO = ? ORDER BY GKSEQNO");
    st.Bind(1, seizoNo);
    while (st.Step()) {
      Json c = Json::object();
      ReadFields(st, 0, CandidateFields(), c);
      candidates.push_back(std::move(c));
    }
  }

  Json parts = Json::array();
  {
    Statement st(db, "SELECT " + SelectList(PartFields()) +
                         " FROM BUHINKOMST B"
                         " LEFT JOIN BUHINKOOPT O ON O.SEIZONO = B.SEIZONO AND O.BUNO = B.BUNO"
                         " LEFT JOIN SAGYOMST S ON S.SAGYOCD = B.SAGYOCD"
                         " LEFT JOIN KBBSYUBETUMST BS ON BS.BSYUBETUCD = B.BSYUBETUCD"
                         " LEFT JOIN FURYOMST F ON F.FURYOCD = B.FURYOCD"
                         " LEFT JOIN BUZAIMST BZ ON BZ.BUZAICD = B.BUZAICD"
                         " WHERE B.SEIZONO = ? ORDER BY B.BUNO");
    st.Bind(1, seizoNo);
    while (st.Step()) {
      Json p = Json::object();
      ReadFields(st, 0, PartFields(), p);
      parts.push_back(std::move(p));
    }
  }

  // Allocation rows: the lowest set of a step is its "jw"; every set it has
  // is named in its "sub" element.
  std::map<long long, Json> jw;
  std::map<long long, Json> sets;
  {
    Statement st(db, "SELECT W.KMSEQNO, W.SETNO, " + SelectList(JwFields()) +
                         " FROM KEIKAKUJWMST W"
                         " LEFT JOIN JIGUMST JG ON JG.JIGUCD = W.JJIGUCD"
                         " LEFT JOIN KIKAIMST KI ON KI.KIKAICD = W.JKIKAICD"
                         " WHERE W.KMSEQNO IN " + kStepsOfOrder + " ORDER BY W.KMSEQNO, W.SETNO");
    st.Bind(1, seizoNo);
    while (st.Step()) {
      const long long kmseqno = st.Int(0);
      if (!jw.count(kmseqno)) {
        Json w = Json::object();
        ReadFields(st, 2, JwFields(), w);
        jw[kmseqno] = std::move(w);
      }
      auto& list = sets[kmseqno];
      if (list.is_null())
        list = Json::array();
      list.push_back(Json{{"setno", st.Int(1)}});
    }
  }

  // Results, summed per step; rows on no step of the order are "unplanned".
  std::map<long long, Actuals> actuals;
  {
    Statement st(db,
                 "SELECT COALESCE(KMSEQNO, 0), SUM(COALESCE(JMAEDANH, 0)), SUM(COALESCE(JYUJINH, 0)),"
                 " SUM(COALESCE(JMUJINH, 0)), SUM(COALESCE(JATODANH, 0)), SUM(COALESCE(JCYOUKAMAEDANH, 0)),"
                 " SUM(COALESCE(JCYOUKAYUJINH, 0)), SUM(COALESCE(JCYOUKAMUJINH, 0)),"
                 " SUM(COALESCE(JCYOUKAATODANH, 0)), SUM(COALESCE(KAKOSURYO, 0)), SUM(COALESCE(KINSUM, 0)),"
                 " MIN(NULLIF(YMDS, '')), MAX(NULLIF(YMDE, ''))"
                 " FROM JISEKIDATA WHERE SEIZONO = ? GROUP BY COALESCE(KMSEQNO, 0)");
    st.Bind(1, seizoNo);
    while (st.Step()) {
      Actuals& a = actuals[st.Int(0)];
      a.maedan = st.Int(1);
      a.yujin = st.Int(2);
      a.mujin = st.Int(3);
      a.atodan = st.Int(4);
      a.cMaedan = st.Int(5);
      a.cYujin = st.Int(6);
      a.cMujin = st.Int(7);
      a.cAtodan = st.Int(8);
      a.kakoSuryo = st.Int(9);
      a.kinSum = st.Real(10);
      a.ymds = Value(st, 11, 'd');
      a.ymde = Value(st, 12, 'd');
    }
  }

  Json processes = Json::array();
  std::set<long long> steps;
  {
    Statement st(db, "SELECT " + SelectList(ProcessFields()) + ", " + SelectList(OrderFields()) +
                         " FROM KEIKAKUMST K"
                         " LEFT JOIN KEIKAKUOPT O ON O.KMSEQNO = K.KMSEQNO"
                         " LEFT JOIN KOUTEIKMST KM ON KM.KEIKOTEICD = K.KEIKOTEICD"
                         " LEFT JOIN KIKAITBL KT ON KT.KIKAIWARIGR = K.KIKAIWARIGR AND KT.KTSEQNO = 0"
                         " LEFT JOIN TANTOTBL TT ON TT.TANTOWARIGR = K.TANTOWARIGR AND TT.TGSEQNO = 0"
                         " LEFT JOIN JIGUTBL JT ON JT.JIGUWARIGR = K.JIGUWARIGR AND JT.JTSEQNO = 0"
                         " LEFT JOIN KIKAIMST KI ON KI.KIKAICD = K.KIKAICD"
                         " LEFT JOIN SIIREMST SI ON SI.SICD = K.SICD"
                         " LEFT JOIN JIGUMST JG ON JG.JIGUCD = K.JIGUCD"
                         " LEFT JOIN SAGYOMST SG ON SG.SAGYOCD = K.SAGYOCD"
                         " LEFT JOIN FURYOMST FR ON FR.FURYOCD = K.FURYOCD"
                         " LEFT JOIN KOUTEIGMST KG ON KG.GKOTEICD = K.GKOTEICD"
                         " LEFT JOIN GHIMOKUMST GH ON GH.GHIMOKUCD = KG.GHIMOKUCD"
                         " LEFT JOIN BIZFUNCMST BF ON BF.BUMONCD = KM.BUMONCD AND BF.BIZCD = KM.BIZCD"
                         " WHERE K.SEIZONO = ? ORDER BY K.BUNO, K.KOTEISEQNO, K.KMSEQNO");
    st.Bind(1, seizoNo);
    const Fields& pf = ProcessFields();
    const int kmseqnoColumn = 3;  // "kmseqno" in ProcessFields
    while (st.Step()) {
      Json p = Json::object();
      ReadFields(st, 0, pf, p, 3);
      const long long kmseqno = st.Int(kmseqnoColumn);
      steps.insert(kmseqno);
      const auto w = jw.find(kmseqno);
      p["jw"] = w == jw.end() ? Json(nullptr) : w->second;
      const auto a = actuals.find(kmseqno);
      if (a == actuals.end()) {
        p["jiseki"] = nullptr;
      } else {
        const Actuals& x = a->second;
        p["jiseki"] = {{"jmaedanh", x.maedan},       {"jyujinh", x.yujin},
                       {"jmujinh", x.mujin},         {"jatodanh", x.atodan},
                       {"jcyoukamaedanh", x.cMaedan}, {"jcyoukayujinh", x.cYujin},
                       {"jcyoukamujinh", x.cMujin},  {"jcyoukaatodanh", x.cAtodan},
                       {"kakosuryo", x.kakoSuryo},   {"kinsum", x.kinSum},
                       {"ymds", x.ymds},             {"ymde", x.ymde}};
      }
      const int orderFirst = static_cast<int>(pf.size());
      if (st.IsNull(orderFirst) || st.Text(orderFirst).empty()) {
        p["order"] = nullptr;
      } else {
        Json o = Json::object();
        ReadFields(st, orderFirst, OrderFields(), o);
        p["order"] = std::move(o);
      }
      processes.push_back(std::move(p));
    }
  }

  Json unplanned = {{"jmaedanh", 0}, {"jyujinh", 0}, {"jmujinh", 0}, {"jatodanh", 0}};
  for (const auto& [kmseqno, a] : actuals) {
    if (steps.count(kmseqno))
      continue;
    unplanned["jmaedanh"] = unplanned["jmaedanh"].get<long long>() + a.maedan;
    unplanned["jyujinh"] = unplanned["jyujinh"].get<long long>() + a.yujin;
    unplanned["jmujinh"] = unplanned["jmujinh"].get<long long>() + a.mujin;
    unplanned["jatodanh"] = unplanned["jatodanh"].get<long long>() + a.atodan;
  }

  Json sub = Json::array();
  {
    std::string columns = "KMSEQNO, KOROGASISUU";
    for (int i = 1; i <= 10; ++i) {
      const std::string n = std::to_string(i);
      columns += ", KEIMAEDANH" + n + ", KEIYUJINH" + n + ", KEIMUJINH" + n + ", KEIATODANH" + n + ", JIGUCD" + n +
                 ", JIGUWARIGR" + n;
    }
    Statement st(db, "SELECT " + columns + " FROM KEIKAKUSUB WHERE KMSEQNO IN " + kStepsOfOrder +
                         " ORDER BY KMSEQNO");
    st.Bind(1, seizoNo);
    while (st.Step()) {
      const long long kmseqno = st.Int(0);
      Json s = Json::object();
      s["kmseqno"] = kmseqno;
      s["korogasisuu"] = Value(st, 1, 'i');
      for (int i = 1; i <= 10; ++i) {
        const std::string n = std::to_string(i);
        const int c = 2 + (i - 1) * 6;
        s["keimaedanh" + n] = Value(st, c, 'i');
        s["keiyujinh" + n] = Value(st, c + 1, 'i');
        s["keimujinh" + n] = Value(st, c + 2, 'i');
        s["keiatodanh" + n] = Value(st, c + 3, 'i');
        s["jigucd" + n] = Value(st, c + 4, 's');
        s["jiguwarigr" + n] = Value(st, c + 5, 's');
      }
      const auto a = actuals.find(kmseqno);
      const Actuals none;
      const Actuals& x = a == actuals.end() ? none : a->second;
      s["jmaedanh"] = x.maedan;
      s["jyujinh"] = x.yujin;
      s["jmujinh"] = x.mujin;
      s["jatodanh"] = x.atodan;
      const auto set = sets.find(kmseqno);
      s["jw"] = set == sets.end() ? Json::array() : set->second;
      sub.push_back(std::move(s));
    }
  }

  Json links = Json::array();
  {
    Statement st(db,
                 "SELECT MOTOKMSEQNO, SAKIKMSEQNO FROM LINKMST WHERE MOTOSEIZONO = ?1 OR SAKISEIZONO = ?1"
                 " ORDER BY MOTOKMSEQNO, SAKIKMSEQNO");
    st.Bind(1, seizoNo);
    while (st.Step())
      links.push_back(Json{{"motokmseqno", st.Int(0)}, {"sakikmseqno", st.Int(1)}});
  }

  root["gaicyukouho"] = std::move(candidates);
  root["product"] = Json::array({std::move(product)});
  root["parts"] = std::move(parts);
  root["processes"] = std::move(processes);
  root["unplanned"] = std::move(unplanned);
  root["sub"] = std::move(sub);
  root["links"] = std::move(links);
  root["dnitteidata"] = Json::array();
  root["sagyosengen"] = Json::array();
  return std::optional<Json>(std::move(root));
}

}  // namespace appserver
