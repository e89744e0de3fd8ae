// What the order read keeps of the order's answer: the members its readers
// look up (keikaku_read.cpp, the candidates' reader and the results'
// checks), object by object. A member not named here is read as JSON and
// let go without being built, whatever its size. The list is the one the
// stand-in's answer is checked against (a test holds the two alike).

#include "plan/model/order_answer_keep.h"

// The keeps are function-local statics, so they are built once, on the first call, and the
// returned reference stays valid for the rest of the run; C++ runs that first construction only
// once even when threads make the first call together.
const plat::TJsonKeep& OrderAnswerKeep()
{
    // kGaicyukouho applies to each object of the root's gaicyukouho array, reached through the
    // root's map; a name the readers look up in those objects must be in this list or it is
    // dropped at the read.
    static const plat::TJsonKeep kGaicyukouho({"gkseqno", "gaicyudasitype", "seizono", "title", "sigrcd", "sicd",
                                     "keikoteicd", "ratecd", "tanka", "suryo", "kingaku", "nisuu", "gtehaikbn",
                                     "miraikbn", "jsicd", "hacyuymd", "noukiymd", "nyukaymd"});
    // kProduct is what stays of each object under the root's product member; it takes no second
    // argument, so it nests no keep of its own, like every keep here except kProcesses, kSub and
    // kRoot.
    static const plat::TJsonKeep kProduct({"seizono", "bulastno", "kansetukbn", "zangyolevel", "savetagid",
                                     "systemoption", "katacd", "katanm1", "katanm2", "hinnm1", "hinnm2", "tokuicd",
                                     "jyuymd", "syutuzuymd", "cyakuymd", "knoukiymd", "kanryoymd", "kensyuymd",
                                     "enoukiymd", "kouteiinpymd", "suryo", "seizokaisuu", "seizokbn", "mh",
                                     "kyakuhinban", "mkin", "yuusendo", "memo00", "memo01", "memo02", "memo03",
                                     "memo04", "longmemo00", "userco1", "userco2", "userco3", "userco4", "userco5",
                                     "userco6", "userno1", "userno2", "userno3", "userno4", "userno5", "userno6",
                                     "option1", "option2", "option3", "option4", "option5", "optiondate1",
                                     "optiondate2", "optiondate3", "optiondate4", "optiondate5", "optiondate6",
                                     "optionnum1", "optionnum2", "optionnum3", "memo", "hinsyucd", "seikyutokuicd",
                                     "optionfile1", "optionfile2", "optionfile3", "tantocd", "eigyotantocd",
                                     "sekkeitantocd", "seizotantocd", "katabunruicd", "jyukin", "jkakaku", "mno",
                                     "jyuno", "busize", "zuban", "imageno", "bikou", "jyhseqno", "seizocolor",
                                     "kanryoflg", "keizanh", "spareflg", "oyaseizono", "kyusyutsukbn", "kisyucd",
                                     "seihincd", "koteipcd", "usercd5", "usercd6", "usercd7", "bumoncd", "coef",
                                     "gkseqno"});
    // kParts applies to the objects of parts. A name kept in one kind of object is not kept in
    // another by that: gkseqno, for one, is listed separately in kGaicyukouho, kProduct, kParts
    // and kProcesses.
    static const plat::TJsonKeep kParts({"updseqkey", "optseqkey", "buseqno", "buno", "denflg", "jiguflg", "tehaikbn",
                                     "printoutflg", "buyuusendo", "clearance", "layout", "atomexcel", "excelfile",
                                     "sagyocd", "sagyonm", "sagyocolor", "buban", "oyabuban", "bucd", "bunm",
                                     "suryo", "zaisitu", "zaisitucd", "cyakuymd", "knoukiymd1", "zuban", "zuban2",
                                     "bikou", "ksized", "ksizeh", "ksizew", "msizep", "msizel", "sizebikou",
                                     "image", "option1", "option2", "option3", "option4", "option5", "option6",
                                     "option7", "option8", "kounyusicd", "kounyuhinnm", "kounyuhinkata", "makercd",
                                     "makernm_s", "kounyuhinsuu", "kounyuhintanka", "kounyucyuban",
                                     "denkyokuoyabuno", "zubankaiteino", "koudo", "hyoumensyori", "hacyucd1",
                                     "hacyucd2", "datasyurui", "optionfile3", "hinsyucd", "furyobumoncd",
                                     "optiondate1", "optiondate2", "optiondate3", "optionnum1", "optionnum2",
                                     "optionnum3", "optionflg1", "optionflg2", "bukbn", "syanikbn", "kanryoflg",
                                     "lotsuryo", "jyusuryo", "gkseqno", "bsyubetucd", "bsyubetunm", "jikankakuflg",
                                     "buseqno1", "buseqno2", "buseqno3", "buseqno4", "buseqno5", "buhinlevel",
                                     "oyabuno", "syoninzumi", "buhinmemo", "tantocd", "buzaicd", "furyocd",
                                     "furyonm", "furyocolor", "buzainm1", "buzainm2", "bpoptionflg1", "bwwariflg"});
    // kJw, kJiseki and kOrder reach the read only through kProcesses, which maps its jw, jiseki
    // and order members to them; they are declared first, so the pointers kProcesses takes are to
    // objects already built.
    static const plat::TJsonKeep kJw({"jkbn", "jsicd", "jsuryo", "wariymds", "warikikaiymds", "warikikaikakoe",
                                     "warikikaiymde", "wariatodanymds", "nondisplayflg", "jtantocd", "jatotantocd",
                                     "jjigucd", "jjigunm", "jkikaicd", "jkikainm", "jmaetantocd", "warikokbn",
                                     "wariymde", "jdankbn", "warimaedanymde", "jnisuu", "jmissh", "jymds", "jymde"});
    // kJiseki holds the four members kUnplanned keeps plus eight more, all inside a step's jiseki
    // object.
    static const plat::TJsonKeep kJiseki({"jmaedanh", "jyujinh", "jmujinh", "jatodanh", "jcyoukamaedanh",
                                     "jcyoukayujinh", "jcyoukamujinh", "jcyoukaatodanh", "kakosuryo", "kinsum",
                                     "ymds", "ymde"});
    // kOrder keeps the hacyu members of a step's order object; the processes element itself also
    // keeps hacyuno, hacyusuryo, hacyukin and hacyutanka, so both copies survive the read.
    static const plat::TJsonKeep kOrder({"hacyuno", "nyukakbn", "kensyukbn", "hacyuymd", "knoukiymd", "sicd", "sinm",
                                     "hacyusuryo", "hacyutanka", "hacyukin", "makercd", "makernm", "buzainm1",
                                     "buzainm2", "zuban", "zuban2"});
    // kProcesses applies to each element of processes. Its second argument maps three of its names
    // to nested keeps, and each nested name is also in its first list, as in every nested map in
    // this file. Members the save writer sends, such as sagyosijino or koteiseqno, are not listed,
    // so they are not built when the answer is read.
    static const plat::TJsonKeep kProcesses({"buno", "koteino", "keikoteicd", "kmseqno", "keih", "keikbn",
                                     "waritukekbn",
                                     "koteinm", "koteinm_s", "kikaiwarigr", "kikaiwarigrnm", "tantowarigr",
                                     "tantowarigrnm", "jiguwarigr", "jiguwarigrnm", "jikankakud", "jikankakuh",
                                     "koteicyakuymd", "koteinoukiymd", "kikaicd", "tantocd", "kikainm", "hacyuno",
                                     "hacyusuryo", "hacyukin", "hacyutanka", "hacyutanicd", "hacyutani", "hacyukbn",
                                     "ratecd", "convrate", "ratecalckbn1", "ratecalckbn2", "ratecalckbn3",
                                     "fchacyutanka", "fchacyukin", "dispymds", "dispymde", "initialymds",
                                     "initialymde", "noukiovertantocd", "noukioverkikaicd", "koteicolor",
                                     "renzokukkbn", "torikbn", "sicd", "sinm", "siwaricd", "siwarinm",
                                     "keikakunisuu", "tadaisetkbn", "tadaimin", "tadaimax", "tadaidoujikbn",
                                     "setsuryo", "atodandouitukbn", "jiokurisuryo", "keimaedanh", "keiyujinh",
                                     "keimujinh", "keiatodanh", "keinakadanh", "keikomaedanh", "keikoyujinh",
                                     "keikomujinh", "keikoatodanh", "keikonakadanh", "kikaires", "tantores",
                                     "jigures", "grseqno", "junfudogrseqno", "bikou", "knaiyou", "memo", "memo_2",
                                     "memo_3", "tantogaekbn", "memo2", "blocknisuu", "optionfile1", "optionfile2",
                                     "optionfile3", "optionfile4", "option1", "option2", "option3", "jigucd",
                                     "jigunm", "sagyocd", "sagyonm", "sagyocolor", "furyocd", "furyonm",
                                     "furyocolor", "motoseizono", "motobuno", "motokoteino", "wakuymds", "wakuymde",
                                     "saisouymds", "saisouymde", "saichiymds", "saichiymde", "doujikkbn",
                                     "zumenkbn", "yuujinkbn", "kanryoflg", "criticalflg", "criticalhint",
                                     "optionflg1", "optionflg2", "optionflg3", "optionnum1", "optionnum2",
                                     "optionnum3", "qtx4500key", "keitanka", "himokukbn", "gkoteicd", "ghimokucd",
                                     "myujintanka", "mmujintanka", "gkoteinm", "ghimokunm", "mtanka", "gkseqno",
                                     "gkseqnogr", "jgkseqno", "dkseqno", "dkdispno", "paletwariflg",
                                     "renzokukoteino", "groupmark", "grouptitle", "zaikostatus", "zaikosuryo",
                                     "sousyoyouryo", "savemaedanh", "saveyujinh", "savemujinh", "saveatodanh",
                                     "allowmaedanh", "allowyujinh", "allowmujinh", "allowatodanh", "camflg",
                                     "camkmseqno", "infoflg", "cammakeflg", "deploybucd", "deploykoteiptncd",
                                     "camlt", "maegap", "atogap", "maeend", "atostart", "kpoptionflg1", "bumoncd",
                                     "bizcd", "biznm", "tacttime", "torisuu", "jw", "jiseki", "order"},
                                     {{"jw", &kJw}, {"jiseki", &kJiseki}, {"order", &kOrder}});
    // kUnplanned keeps four members of each unplanned object; any other member there is let go.
    static const plat::TJsonKeep kUnplanned({"jmaedanh", "jyujinh", "jmujinh", "jatodanh"});
    // kSubjw serves only kSub's jw: a sub object's jw keeps setno alone, while the jw inside a
    // processes element keeps kJw's names, so one member name gets a different keep under each
    // parent.
    static const plat::TJsonKeep kSubjw({"setno"});
    // kSub names ten numbered sets, 1 through 10, of the same six members; a set 11 would need its
    // six names added here before the read keeps it.
    static const plat::TJsonKeep kSub({"kmseqno", "korogasisuu", "keimaedanh1", "keiyujinh1", "keimujinh1",
                                     "keiatodanh1", "jigucd1", "jiguwarigr1", "keimaedanh2", "keiyujinh2",
                                     "keimujinh2", "keiatodanh2", "jigucd2", "jiguwarigr2", "keimaedanh3",
                                     "keiyujinh3", "keimujinh3", "keiatodanh3", "jigucd3", "jiguwarigr3",
                                     "keimaedanh4", "keiyujinh4", "keimujinh4", "keiatodanh4", "jigucd4",
                                     "jiguwarigr4", "keimaedanh5", "keiyujinh5", "keimujinh5", "keiatodanh5",
                                     "jigucd5", "jiguwarigr5", "keimaedanh6", "keiyujinh6", "keimujinh6",
                                     "keiatodanh6", "jigucd6", "jiguwarigr6", "keimaedanh7", "keiyujinh7",
                                     "keimujinh7", "keiatodanh7", "jigucd7", "jiguwarigr7", "keimaedanh8",
                                     "keiyujinh8", "keimujinh8", "keiatodanh8", "jigucd8", "jiguwarigr8",
                                     "keimaedanh9", "keiyujinh9", "keimujinh9", "keiatodanh9", "jigucd9",
                                     "jiguwarigr9", "keimaedanh10", "keiyujinh10", "keimujinh10", "keiatodanh10",
                                     "jigucd10", "jiguwarigr10", "jmaedanh", "jyujinh", "jmujinh", "jatodanh", "jw"},
                                     {{"jw", &kSubjw}});
    // kLinks keeps only the two step ids of each link; the koteino and buno members that
    // WriteLinkJsonMembers writes for both ends are not kept.
    static const plat::TJsonKeep kLinks({"motokmseqno", "sakikmseqno"});
    // kRoot's first list names the root members to keep; its map gives seven of them a keep for
    // their objects, while dnitteidata and sagyosengen are named without a map entry.
    static const plat::TJsonKeep kRoot({"gaicyukouho", "product", "parts", "processes", "unplanned", "sub", "links",
                                     "dnitteidata", "sagyosengen"},
                                     {{"product", &kProduct}, {"parts", &kParts}, {"processes", &kProcesses},
                                      {"unplanned", &kUnplanned}, {"sub", &kSub}, {"links", &kLinks},
                                      {"gaicyukouho", &kGaicyukouho}});
    // Only the root keep is returned; the others are reached through its map and the maps of
    // kProcesses and kSub, which is why they are statics that outlive the call.
    return kRoot;
}
