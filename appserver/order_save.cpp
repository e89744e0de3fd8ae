/*
 * Validates an order-save JSON body and writes it into the order's tables. Each kind of record has
 * a MemberTable that lists its keys, each key's kind, its target table and column, and whether the
 * key is required; ReadChecked checks every object against that table. Column bounds come from
 * SchemaColumns and are cached behind a mutex. SaveOrder first checks the whole body's shape and
 * cross-references, then opens a write transaction, checks the body against the stored order,
 * changes the number, deletes, upserts the parts, steps, links and candidates, and commits. Arrays
 * are not held in memory; they are read again from the body through BodyReader spans on each pass.
 */
#include "order_save.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>

#include "schema.h"
#include "server_clock.h"
#include "session_store.h"
#include <tuple>

namespace appserver {

namespace {

// Kinds of members, as the client's writers make them:
//   'i' whole number, 'f' number, 's' text (string or null), 'd' date
//   ("YYYY-MM-DD HH:NN:SS" or null).
// Where a member goes: its column in the main table, its column in the
// option table, or nowhere (accepted, not stored).
enum class Target { None, Main, Option };

// One known member of a record: its JSON key, its kind letter, where it is stored, and whether
// ReadChecked refuses an object that lacks it.
struct Member {
  std::string key;
  char kind;
  Target target;
  std::string column;  // upper case; empty for Target::None
  bool required;
};

// Each byte goes through unsigned char, which std::toupper needs for bytes above 0x7F.
std::string Upper(std::string s)
{
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The index maps a key to its position in members; Find uses it, while the required-member check
// walks members itself.
struct MemberTable {
  std::vector<Member> members;
  std::unordered_map<std::string, size_t> index;
  // Where the members' values are stored; their columns give the ranges.
  std::string mainTable, optionTable;

  // A stored member given no column takes its upper-cased key, e.g. "bucd" is stored in BUCD; a
  // Target::None member keeps an empty column.
  void Add(const std::string& key, char kind, Target target = Target::Main, std::string column = "",
           bool required = true)
  {
    if (target != Target::None && column.empty())
      column = Upper(key);
    index[key] = members.size();
    members.push_back({key, kind, target, std::move(column), required});
  }
  // Adds key1..keyN, both ends included; with a column base, "boption" 1..8 over "OPTION" gives
  // boption1 in OPTION1 through boption8 in OPTION8, and with none each column comes from its own
  // key.
  void Range(const std::string& key, int from, int to, char kind, const std::string& column = "")
  {
    for (int i = from; i <= to; ++i)
      Add(key + std::to_string(i), kind, Target::Main, column.empty() ? "" : column + std::to_string(i));
  }
  // An unknown key gives nullptr, which ReadChecked refuses and SplitMembers passes over.
  const Member* Find(const std::string& key) const
  {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &members[it->second];
  }
};

// This is a prefix test on INP or UPD; such audit columns are accepted from the body, but the
// writes fill them from the operator and the time. KOUTEIINPYMD does not start with either prefix,
// so it stays an ordinary stored date.
bool IsAudit(const std::string& column)
{
  return column.rfind("INP", 0) == 0 || column.rfind("UPD", 0) == 0;
}

// The header record's columns, in its order; every one optional.
const MemberTable& HeaderMembers()
{
  // The table is built once, on the first call, by a function-local static and is then shared by
  // every save.
  static const MemberTable t = [] {
    MemberTable t;
    t.mainTable = "SEIZOMST";
    const auto add = [&](std::initializer_list<const char*> names, char kind) {
      for (const char* n : names) {
        std::string key = n;
        for (char& c : key)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool audit = IsAudit(n);
        // seizono is the only required header member and has no column, so the header UPDATE,
        // which finds its row by ID, never writes the number from here. Keys are the lower-cased
        // column names, e.g. "HINNM1" is read as "hinnm1" and written to HINNM1.
        t.Add(key, kind, audit || key == "seizono" ? Target::None : Target::Main, audit ? "" : n, key == "seizono");
      }
    };
    add({"SEIZONO", "HINNM1", "HINNM2", "KATACD", "TOKUICD", "SEIKYUTOKUICD", "JYUNO", "TANTOCD", "HINSYUCD",
         "EIGYOTANTOCD", "SEKKEITANTOCD", "SEIZOTANTOCD", "KYAKUHINBAN"}, 's');
    add({"MH", "KEIH"}, 'i');
    add({"YUUSENDO"}, 's');
    add({"BUSUU", "BULASTNO"}, 'i');
    add({"JYUYMD", "SYUTUZUYMD", "KOUTEIINPYMD", "CYAKUYMD", "KNOUKIYMD", "ENOUKIYMD", "SYUKKAYMD", "KANRYOYMD",
         "KENSYUYMD"}, 'd');
    add({"SEIZOKBN", "SEIZOKAISUU"}, 'i');
    add({"KATABUNRUICD", "ZUBAN"}, 's');
    add({"JYUKIN", "MKIN", "JKAKAKU"}, 'f');
    add({"MNO", "FUKAGRCD", "BUSIZE"}, 's');
    add({"SURYO"}, 'f');
    add({"KANSETUKBN", "JYUCYUKBN"}, 'i');
    add({"IMAGENO", "MEMO00", "MEMO01", "MEMO02", "MEMO03", "MEMO04"}, 's');
    add({"USERNO1", "USERNO2", "USERNO3", "USERNO4", "USERNO5", "USERNO6"}, 'f');
    add({"USERCO1", "USERCO2", "USERCO3", "USERCO4", "USERCO5", "USERCO6", "LONGMEMO00"}, 's');
    add({"NYURYOKUKBN1", "NYURYOKUKBN2", "NYURYOKUKBN3"}, 'i');
    add({"OPTIONFILE1", "OPTIONFILE2", "OPTIONFILE3", "OPTION1", "OPTION2", "OPTION3", "OPTION4", "OPTION5"}, 's');
    add({"OPTIONNUM1", "OPTIONNUM2", "OPTIONNUM3"}, 'i');
    add({"OPTIONDATE1", "OPTIONDATE2", "OPTIONDATE3", "OPTIONDATE4", "OPTIONDATE5", "OPTIONDATE6", "CHECKYMD1",
         "CHECKYMD2", "CHECKYMD3", "CHECKYMD4", "CHECKYMD5"}, 'd');
    add({"OPTIONFLG1", "OPTIONFLG2", "OPTIONFLG3", "IPPANKHAIFURITU", "ZANGYOLEVEL", "KEISANKBN", "RIEKIKBN"}, 'i');
    add({"SYSTEMOPTION", "BIKOU", "MEMO", "OYASEIZONO"}, 's');
    add({"OYAFLG", "KYUSYUTSUKBN", "SPAREFLG"}, 'i');
    add({"KISYUCD", "SEIHINCD", "KOTEIPCD"}, 's');
    add({"GKSEQNO"}, 'i');
    add({"BUMONCD", "INPTANTOCD", "INPPCNAME", "INPUSERNAME", "INPEXENAME", "INPVERSION", "INPREMARKS",
         "UPDTANTOCD", "UPDPCNAME", "UPDUSERNAME", "UPDEXENAME", "UPDVERSION", "UPDREMARKS"}, 's');
    add({"COEF"}, 'i');
    return t;
  }();
  return t;
}

// SEIZOOPT is upserted keyed by the order number, so seizono is required (the Add default) but has
// no column of its own.
const MemberTable& OptionMembers()
{
  static const MemberTable t = [] {
    MemberTable t;
    t.mainTable = "SEIZOOPT";
    t.Add("seizono", 's', Target::None);
    t.Add("keizanh", 'i');
    t.Add("kanryoflg", 'i');
    t.Add("color", 'i');
    return t;
  }();
  return t;
}

// updseqkey, optseqkey, buno and jkbn are required but have no column. buno reaches BUHINKOMST and
// BUHINKOOPT only as a bound key, the name-only texts (sagyonm, furyobumon, furyonm, bsyubetunm)
// are accepted and then dropped, and the last three members go to BUHINKOOPT.
const MemberTable& PartMembers()
{
  static const MemberTable t = [] {
    MemberTable t;
    t.mainTable = "BUHINKOMST";
    t.optionTable = "BUHINKOOPT";
    t.Add("updseqkey", 'i', Target::None);
    t.Add("optseqkey", 'i', Target::None);
    t.Add("buno", 'i', Target::None);  // the key
    t.Add("buseqno", 'i');
    t.Add("jkbn", 'i', Target::None);
    t.Add("bucd", 's');
    t.Add("buban", 's');
    t.Add("bunm", 's');
    t.Add("oyabuban", 's');
    t.Add("lotsuryo", 'f');
    t.Add("suryo", 'f');
    t.Add("zaisitucd", 'i');
    t.Add("zaisitu", 's');
    // These two dates are stored under columns named otherwise than their keys: bucyakuymd in
    // CYAKUYMD and bunoukiymd in KNOUKIYMD1.
    t.Add("bucyakuymd", 'd', Target::Main, "CYAKUYMD");
    t.Add("bunoukiymd", 'd', Target::Main, "KNOUKIYMD1");
    t.Add("zuban", 's');
    t.Add("zuban2", 's');
    t.Add("buyuusendo", 's');
    t.Add("denflg", 'i');
    t.Add("denkyokuoyabuno", 'i');
    t.Add("kouteisuu", 'i');
    t.Add("bikou", 's');
    t.Range("boption", 1, 8, 's', "OPTION");
    t.Add("sagyocd", 's');
    t.Add("sagyonm", 's', Target::None);
    t.Add("furyobumoncd", 's');
    t.Add("furyobumon", 's', Target::None);
    for (const char* k : {"ksizew", "ksized", "ksizeh", "msizep", "msizel"})
      t.Add(k, 'f');
    t.Add("sizebikou", 's');
    t.Add("furyocd", 's');
    t.Add("furyonm", 's', Target::None);
    t.Add("bsyubetucd", 's');
    t.Add("bsyubetunm", 's', Target::None);
    t.Add("bukbn", 'i');
    t.Add("syanikbn", 'i');
    t.Add("image", 's');
    t.Add("excelfile", 's');
    t.Add("clearance", 'f');
    t.Add("layout", 's');
    t.Add("gkseqno", 'i');
    t.Add("kanryoflg", 'i', Target::Option);
    t.Add("saichiymde", 'd', Target::Option);
    t.Add("printoutflg", 'i', Target::Option);
    return t;
  }();
  return t;
}

// The ten planned-minute members of a step: StepMembers requires each as a whole number, and
// PlannedTotal adds them up into KEIH.
const char* const kPlannedMinutes[] = {"keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh",
                                       "keikonakadanh", "keimaedanh", "keiyujinh", "keimujinh",
                                       "keiatodanh", "keinakadanh"};

// kmseqno keys KEIKAKUMST and KEIKAKUOPT. SEIZONO, BUSEQNO and KEIH are no members here; the write
// pass appends them from the order number, the listed part's buseqno and PlannedTotal.
const MemberTable& StepMembers()
{
  static const MemberTable t = [] {
    MemberTable t;
    t.mainTable = "KEIKAKUMST";
    t.optionTable = "KEIKAKUOPT";
    t.Add("sagyosijino", 'i');
    t.Add("kmseqno", 'i', Target::None);  // the key
    t.Add("buno", 'i');
    t.Add("koteino", 'i');
    t.Add("koteiseqno", 'i');
    t.Add("keikoteicd", 's');
    t.Add("sagyocd", 's');
    t.Add("furyocd", 's');
    t.Add("keikbn", 'i');
    t.Add("waritukekbn", 'i');
    t.Add("jkbn", 'i', Target::None);
    t.Add("tadaisetkbn", 'i');
    for (const char* k : kPlannedMinutes)
      t.Add(k, 'i');
    for (const char* k : {"keikakunisuu", "blocknisuu", "jikankakud", "jikankakuh", "jiokurisuryo", "tadaimin",
                          "tadaimax", "setsuryo"})
      t.Add(k, 'i');
    for (const char* k : {"kikaicd", "tantocd", "jigucd", "kikaiwarigr", "tantowarigr", "sicd", "siwaricd",
                          "knaiyou", "bikou"})
      t.Add(k, 's');
    for (const char* k : {"wakuymds", "wakuymde", "sagyowakuymd", "saisouymds", "saisouymde", "saichiymds",
                          "saichiymde"})
      t.Add(k, 'd');
    t.Range("option", 1, 3, 's');
    t.Add("koteicyakuymd", 'd');
    t.Add("koteinoukiymd", 'd');
    t.Range("optionfile", 1, 3, 's');
    t.Add("hacyusuryo", 'f');
    t.Add("hacyutanka", 'f');
    t.Add("hacyukin", 'f');
    t.Add("hacyutanicd", 'i');
    t.Add("hacyutani", 's');
    t.Add("kousuu", 'i');
    t.Add("tantogaekbn", 'i');
    t.Add("warikokbn", 'i');
    t.Add("jisekiflg", 'i');
    // The allocation and actual dates: the shop floor's rows hold them.
    t.Add("jymds", 'd', Target::None);
    t.Add("jymde", 'd', Target::None);
    // These six dates are optional and are never stored.
    for (const char* k : {"jmaeymde", "jatoymds", "kakoudasiymd", "kakouagariymd", "jkikaiymds", "jkikaiymde"})
      t.Add(k, 'd', Target::None, "", false);
    t.Add("ratecd", 's');
    t.Add("fchacyutanka", 'f');
    t.Add("fchacyukin", 'f');
    t.Add("convrate", 'f');
    t.Range("ratecalckbn", 1, 3, 'i');
    t.Add("hacyuno", 's');
    t.Add("hacyuymd", 'd');
    t.Add("motoseizono", 's');
    t.Add("motobuno", 'i');
    t.Add("motokoteino", 'i');
    t.Add("criticalflg", 'i');
    t.Add("grseqno", 'i');
    t.Add("junfudogrseqno", 'i');
    t.Add("renzokukkbn", 'i');
    t.Add("renzokukoteino", 'i');
    t.Add("kanryoflg", 'i', Target::Option);
    t.Add("grouptitle", 's', Target::Option);
    t.Add("groupmark", 's', Target::Option);
    t.Range("optionflg", 1, 3, 'i');
    t.Add("qtx4500key", 's');
    // The set record of a consecutive or rolling step; handled apart.
    t.Add("korogasisuu", 'i', Target::None, "", false);
    // Because its kind is 'a', ReadChecked records where the array lies instead of reading it;
    // SaveOrder refuses a step that has sub without korogasisuu, or the reverse.
    t.Add("sub", 'a', Target::None, "", false);
    return t;
  }();
  return t;
}

// One entry of a set record. It is stored in numbered columns such as KEIMAEDANH1, and
// MemberBounds also accepts a column name with a trailing "1", so the bounds come from those
// columns.
const MemberTable& SubEntryMembers()
{
  static const MemberTable t = [] {
    MemberTable t;
    t.mainTable = "KEIKAKUSUB";
    for (const char* k : {"keimaedanh", "keiyujinh", "keimujinh", "keiatodanh"})
      t.Add(k, 'i');
    t.Add("jigucd", 's');
    t.Add("jiguwarigr", 's');
    return t;
  }();
  return t;
}

// All six members are required whole numbers; motokmseqno and sakikmseqno become the LINKMST key
// when written and are left out of its value columns.
const MemberTable& LinkMembers()
{
  static const MemberTable t = [] {
    MemberTable t;
    t.mainTable = "LINKMST";
    for (const char* k : {"motokmseqno", "motokoteino", "motobuno", "sakikmseqno", "sakikoteino", "sakibuno"})
      t.Add(k, 'i');
    return t;
  }();
  return t;
}

// The candidate record's columns (written columns only, so all optional), and "links".
const MemberTable& CandidateMembers()
{
  // Apart from links, every candidate member is optional. SaveOrder demands gkseqno on its own,
  // and seizono, gkseqno and the audit members are accepted but not written as values.
  static const MemberTable t = [] {
    MemberTable t;
    t.mainTable = "GAICYUKOUHODATA";
    const auto add = [&](std::initializer_list<const char*> names, char kind) {
      for (const char* n : names) {
        std::string key = n;
        for (char& c : key)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool stored = !IsAudit(n) && key != "seizono" && key != "gkseqno";
        t.Add(key, kind, stored ? Target::Main : Target::None, stored ? n : "", false);
      }
    };
    add({"GKSEQNO", "GAICYUDASITYPE"}, 'i');
    add({"SEIZONO", "TITLE", "SIGRCD", "SICD", "KEIKOTEICD", "RATECD"}, 's');
    add({"TANKA", "SURYO", "KINGAKU"}, 'f');
    add({"NISUU", "GTEHAIKBN", "MIRAIKBN"}, 'i');
    add({"JSICD"}, 's');
    add({"HACYUYMD", "NOUKIYMD", "NYUKAYMD"}, 'd');
    add({"JTANKA", "JSURYO", "JKINGAKU"}, 'f');
    add({"OPTIONFLG1", "OPTIONFLG2", "OPTIONFLG3"}, 'i');
    add({"INPTANTOCD", "INPPCNAME", "INPMACADDRESS", "INPUSERNAME", "INPEXENAME", "INPVERSION", "INPREMARKS",
         "UPDTANTOCD", "UPDPCNAME", "UPDMACADDRESS", "UPDUSERNAME", "UPDEXENAME", "UPDVERSION", "UPDREMARKS"}, 's');
    t.Add("links", 'a', Target::None, "", true);
    return t;
  }();
  return t;
}

// The status, the member blamed and the message travel in a RequestError, which the routes' guard
// answers as JSON.
[[noreturn]] void Refuse(int status, const std::string& field, const std::string& message)
{
  throw RequestError(status, field, message);
}

// 'f' also accepts integers, because is_number covers both; 's' and 'd' accept null, while 'i'
// does not. ReadChecked handles 'd' on its own so that it can also refuse a cut text.
bool KindMatches(const Json& v, char kind)
{
  switch (kind) {
    case 'i':
      return v.is_number_integer();
    case 'f':
      return v.is_number();
    case 's':
      return v.is_string() || v.is_null();
    case 'd':
      return v.is_null() || (v.is_string() && ServerClock::IsDateTimeText(v.get<std::string>()));
    case 'a':
      return v.is_array();
    default:
      return false;
  }
}

// The wording that refusal messages use for each kind.
const char* KindName(char kind)
{
  switch (kind) {
    case 'i': return "a whole number";
    case 'f': return "a number";
    case 's': return "a string or null";
    case 'd': return "a date \"YYYY-MM-DD HH:NN:SS\" or null";
    case 'a': return "an array";
    default: return "?";
  }
}

// The digits before the point that a declared NUMBER(p) or NUMBER(p,s)
// column holds; nullopt for any other type.
std::optional<int> IntegerDigits(const std::string& declared)
{
  int p = 0, s = 0;
  if (std::sscanf(declared.c_str(), "NUMBER(%d,%d)", &p, &s) == 2 ||
      std::sscanf(declared.c_str(), "NUMBER(%d)", &p) == 1)
    return std::max(0, p - s);
  return std::nullopt;
}

// The characters a declared VARCHAR2(n) column holds; nullopt for any other type.
std::optional<size_t> TextLength(const std::string& declared)
{
  size_t n = 0;
  if (std::sscanf(declared.c_str(), "VARCHAR2(%zu)", &n) == 1)
    return n;
  return std::nullopt;
}

// What a member's column declares: its integer digits for a number, its
// length for a text.
struct ColumnBounds {
  std::optional<int> digits;
  std::optional<size_t> length;
};

// The column a member is stored in (a member that is a key, or a set entry
// spread over numbered columns, by its name), with its bounds. The main
// table's column comes first, then the option table's.
ColumnBounds MemberBounds(const MemberTable& table, const Member& m)
{
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, ColumnBounds> cache;
  // A key member has no column, so its upper-cased key is looked up instead, e.g. "kmseqno" gives
  // KMSEQNO.
  const std::string column = m.column.empty() ? Upper(m.key) : m.column;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(table.mainTable, column);
  if (const auto hit = cache.find(key); hit != cache.end())
    return hit->second;
  ColumnBounds bounds;
  for (const std::string& t : {table.mainTable, table.optionTable}) {
    if (t.empty())
      continue;
    bool found = false;
    for (const auto& [name, declared] : SchemaColumns(t))
      if (name == column || name == column + "1") {
        bounds.digits = IntegerDigits(declared);
        bounds.length = TextLength(declared);
        found = true;
      }
    if (found)
      break;
  }
  cache.emplace(key, bounds);
  return bounds;
}

std::optional<int> MemberDigits(const MemberTable& table, const Member& m) { return MemberBounds(table, m).digits; }

// A stored text holds no control character but TAB, CR and LF, and fits
// its column's declared length, counted in characters (as CheckStoredText,
// over what was counted of the whole text while only its start was kept).
void CheckText(const Json& v, const TextFacts& facts, const MemberTable& table, const Member& m,
               const std::string& where)
{
  // Numbers, nulls and unstored members are not checked here; ReadChecked turns a text that the
  // save does not use into null afterwards.
  if (!v.is_string() || m.target == Target::None)
    return;
  const auto length = MemberBounds(table, m).length;
  // A column with no declared VARCHAR2 length sets no limit.
  const size_t maxChars = length ? static_cast<size_t>(*length) : SIZE_MAX;
  const std::string prefix = where.empty() ? std::string() : where + ": ";
  if (facts.control)
    Refuse(400, m.key,
           prefix + "\"" + m.key + "\" holds a control character or a line separator (only TAB, CR and LF may stand in a text)");
  // characters counts the whole text even when Scalar kept only its start, so an over-long text is
  // refused without being held in full.
  if (facts.characters > maxChars)
    Refuse(400, m.key, prefix + "\"" + m.key + "\" is longer than its " + std::to_string(maxChars) + " characters");
}

// 10^digits as the bound a value's magnitude stays below; 64 bits at most.
double DigitsBound(int digits) { return digits >= 19 ? 9223372036854775808.0 : std::pow(10.0, digits); }

// A number fits its member: a whole number within 64 bits, and within the
// digits of its column where it is stored.
void CheckRange(const Json& v, const MemberTable& table, const Member& m, const std::string& where)
{
  if (!v.is_number())
    return;
  const auto outOfRange = [&] {
    Refuse(400, m.key, where + ": \"" + m.key + "\" is out of range");
  };
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    outOfRange();
  const auto digits = MemberDigits(table, m);
  if (!digits)
    return;
  const double bound = DigitsBound(*digits);
  if (v.is_number_float()) {
    if (!(std::fabs(v.get<double>()) < bound))
      outOfRange();
  } else if (*digits < 19) {
    const long long limit = static_cast<long long>(bound);
    const long long n = v.get<long long>();
    if (n >= limit || n <= -limit)
      outOfRange();
  }
}

// After the read checks only null, numbers and strings reach this function. Whole numbers bind as
// 64-bit integers, other numbers as doubles through the raw handle, and strings as text.
void Bind(Statement& st, int index, const Json& v)
{
  if (v.is_null())
    st.BindNull(index);
  else if (v.is_number_integer())
    st.Bind(index, v.get<long long>());
  else if (v.is_number())
    sqlite3_bind_double(st.Raw(), index, v.get<double>());
  else
    st.Bind(index, v.get<std::string>());
}

// INSERT ... ON CONFLICT DO UPDATE of the named columns only, prepared once
// per table and column list. Parameters: the key columns, then the value
// columns, then the operator and the time (audit).
class Upserter {
 public:
  // One Upserter serves a whole save, and its operator code and time are bound to every row it
  // writes.
  Upserter(sqlite3* db, std::string operatorCd, std::string now)
      : db_(db), operator_(std::move(operatorCd)), now_(std::move(now)) {}

  // The cache is keyed by the table and the value columns but not by the key list, so each table
  // must always be given the same keys. e.g. BUHINKOMST with keys SEIZONO, BUNO and the value
  // column BUCD gives INSERT INTO BUHINKOMST (SEIZONO, BUNO, BUCD, INPTANTOCD, INPYMD) VALUES (?1,
  // ?2, ?3, ?4, ?5) ON CONFLICT (SEIZONO, BUNO) DO UPDATE SET BUCD = excluded.BUCD, UPDTANTOCD =
  // ?4, UPDYMD = ?5.
  void Run(const std::string& table, const std::vector<std::string>& keys, const std::vector<Json>& keyValues,
           const std::vector<std::string>& columns, const std::vector<const Json*>& values)
  {
    std::string signature = table;
    for (const auto& c : columns)
      signature += "," + c;
    auto& st = cache_[signature];
    if (!st) {
      std::string names, marks, updates, conflict;
      int n = 0;
      for (const auto& k : keys) {
        names += (names.empty() ? "" : ", ") + k;
        marks += (marks.empty() ? "?" : ", ?") + std::to_string(++n);
        conflict += (conflict.empty() ? "" : ", ") + k;
      }
      for (const auto& c : columns) {
        names += ", " + c;
        marks += ", ?" + std::to_string(++n);
        updates += c + " = excluded." + c + ", ";
      }
      // A new row gets the INP audit columns, while an existing row keeps them and gets UPD ones.
      // With no value columns the SET clause still has the audit part, so the statement stays
      // valid.
      const int op = ++n;
      const int time = ++n;
      names += ", INPTANTOCD, INPYMD";
      marks += ", ?" + std::to_string(op) + ", ?" + std::to_string(time);
      updates += "UPDTANTOCD = ?" + std::to_string(op) + ", UPDYMD = ?" + std::to_string(time);
      // SQLite accepts this conflict target only when a primary key or unique index covers exactly
      // the key columns.
      st = std::make_unique<Statement>(db_, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks +
                                                ") ON CONFLICT (" + conflict + ") DO UPDATE SET " + updates);
    }
    // The cached statement may have run for the previous row, so it is reset before new values are
    // bound.
    st->Reset();
    int n = 0;
    for (const Json& k : keyValues)
      Bind(*st, ++n, k);
    for (const Json* v : values)
      Bind(*st, ++n, *v);
    st->Bind(++n, operator_);
    st->Bind(++n, now_);
    st->Step();
  }

 private:
  sqlite3* db_;
  std::string operator_;
  std::string now_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// Splits an object's members into the columns of the main and option tables.
struct Split {
  std::vector<std::string> mainColumns, optionColumns;
  std::vector<const Json*> mainValues, optionValues;
};

// In the object's member order (the writers keep theirs fixed, so one
// prepared statement serves every row of a table).
Split SplitMembers(const Json& object, const MemberTable& table)
{
  Split s;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Member* m = table.Find(it.key());
    // Keys, name-only texts and arrays are Target::None and are left out, so each caller appends
    // its key and derived columns itself.
    if (!m || m->target == Target::None)
      continue;
    if (m->target == Target::Main) {
      s.mainColumns.push_back(m->column);
      s.mainValues.push_back(&it.value());
    } else {
      s.optionColumns.push_back(m->column);
      s.optionValues.push_back(&it.value());
    }
  }
  return s;
}

// Callers use this only for members already checked to be present whole numbers.
long long Int(const Json& object, const char* key) { return object.at(key).get<long long>(); }

// A step's planned total (KEIH): the sum of its planned minutes, refused when
// it overflows or leaves the column's range.
long long PlannedTotal(const Json& step)
{
  long long total = 0;
  bool overflow = false;
  for (const char* k : kPlannedMinutes)
    overflow = overflow || __builtin_add_overflow(total, Int(step, k), &total);
  static const Member keih{"keih", 'i', Target::Main, "KEIH", false};
  const auto digits = MemberDigits(StepMembers(), keih);
  if (!overflow && digits && *digits < 19) {
    const auto limit = static_cast<long long>(DigitsBound(*digits));
    overflow = total >= limit || total <= -limit;
  }
  if (overflow)
    Refuse(400, "keih", "the planned minutes of step " + std::to_string(Int(step, "kmseqno")) +
                            " add up beyond the range of the planned total");
  return total;
}

// A new order number must fit the order-number column and stay apart from
// every other number: no control characters, no path separators (the
// progress stream's key turns "/" into "-"), and no number that differs from
// another order's only by letter case.
void CheckNewOrderNumber(sqlite3* db, const std::string& number, long long orderId)
{
  if (HoldsControlCharacter(number))
    Refuse(400, "change_seizono", "the new order number holds a control character or a line separator");
  size_t length = 0;
  // length counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a three-byte
  // character counts once.
  for (size_t i = 0; i < number.size(); ++i) {
    const auto c = static_cast<unsigned char>(number[i]);
    if (c < 0x20 || c == 0x7F)
      Refuse(400, "change_seizono", "the new order number holds a control character");
    if (c == '/' || c == '\\')
      Refuse(400, "change_seizono", "the new order number may not hold \"/\" or \"\\\"");
    if ((c & 0xC0) != 0x80)
      ++length;
  }
  // 20 is used when SEIZOMST declares no VARCHAR2 length for SEIZONO.
  size_t columnLength = 20;
  for (const auto& [name, declared] : SchemaColumns("SEIZOMST"))
    if (name == "SEIZONO")
      std::sscanf(declared.c_str(), "VARCHAR2(%zu)", &columnLength);
  if (length > columnLength)
    Refuse(400, "change_seizono", "the new order number is longer than " + std::to_string(columnLength) +
                                      " characters");
  // ID <> ?1 leaves out the order itself, so changing only the case of its own number passes.
  Statement st(db, "SELECT SEIZONO FROM SEIZOMST WHERE ID <> ?1 AND (SEIZONO = ?2 OR upper(SEIZONO) = upper(?2))");
  st.Bind(1, orderId).Bind(2, number);
  if (st.Step())
    Refuse(409, "change_seizono", "the order number " + number + " is in use (as " + st.Text(0) + ")");
}

// Unpins the session's log id when SaveOrder leaves after a successful Pin, whether it returns or
// throws a refusal.
struct PinGuard {
  SessionStore& sessions;
  long long logId;
  ~PinGuard() { sessions.Unpin(logId); }
};

// Tables and columns that carry an order number (for a change of number).
std::vector<std::pair<std::string, std::string>> OrderNumberColumns(sqlite3* db)
{
  std::vector<std::pair<std::string, std::string>> out;
  Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
  while (tables.Step()) {
    const std::string table = tables.Text(0);
    Statement columns(db, "SELECT upper(name) FROM pragma_table_info(?)");
    columns.Bind(1, table);
    while (columns.Step()) {
      const std::string column = columns.Text(0);
      if (column.size() >= 7 && column.compare(column.size() - 7, 7, "SEIZONO") == 0)
        out.emplace_back(table, column);
    }
  }
  return out;
}

// Removes a step's rows from six tables by KMSEQNO, and every link that starts or ends at it. It
// checks no order number, so each caller first makes sure the step belongs to the order.
void DeleteStep(sqlite3* db, long long kmseqno)
{
  static const char* const kTables[] = {"KEIKAKUMST", "KEIKAKUOPT", "KEIKAKUJWMST", "KEIKAKUSMST", "KEIKAKUSUB",
                                        "BUCKETWARIDATA"};
  for (const char* table : kTables) {
    Statement st(db, std::string("DELETE FROM ") + table + " WHERE KMSEQNO = ?");
    st.Bind(1, kmseqno);
    st.Step();
  }
  Statement links(db, "DELETE FROM LINKMST WHERE MOTOKMSEQNO = ?1 OR SAKIKMSEQNO = ?1");
  links.Bind(1, kmseqno);
  links.Step();
}

// One object of the body, checked against its table as it is read: every
// member known, of its kind, in its column's range or within its column's
// length, every required member present. What it keeps: the members in
// their order, the texts that are stored (or the order number), numbers
// and dates; a text the save does not use is kept as null, and an array
// member as null with where it lies in `arrays`.
struct Element {
  Json object;
  // The span of each array member, by key; Array finds one by a linear search.
  std::vector<std::pair<std::string, BodySpan>> arrays;
  // Reaching the refusal means the array member was absent, since ReadChecked refuses any other
  // value for an 'a' member.
  const BodySpan& Array(const std::string& key) const
  {
    for (const auto& a : arrays)
      if (a.first == key)
        return a.second;
    Refuse(400, key, "\"" + key + "\" must be an array");
  }
};

// The bytes of a text kept to check and store it: none past what its
// column can hold (a longer one is refused on what was counted of it), none
// of a text the save does not use, all of the order number it is about.
size_t KeptBytes(const MemberTable& table, const Member& m)
{
  // A date keeps 64 bytes, more than the 19 of "YYYY-MM-DD HH:NN:SS", so a longer text comes back
  // cut and is refused.
  if (m.kind == 'd')
    return 64;
  if (m.target == Target::None)
    return m.key == "seizono" && (&table == &HeaderMembers() || &table == &OptionMembers()) ? SIZE_MAX : 0;
  const auto length = MemberBounds(table, m).length;
  // At most four bytes per character plus four, e.g. VARCHAR2(40) keeps 164 bytes; the SIZE_MAX /
  // 8 test keeps the multiplication from overflowing.
  return length && *length < SIZE_MAX / 8 ? *length * 4 + 4 : SIZE_MAX;
}

// out is cleared and refilled, so a loop can pass one Element for every object it reads. Members
// are kept in body order, which SaveOrder's single prepared statement per table relies on.
void ReadChecked(BodyReader& reader, const MemberTable& table, const std::string& where, Element& out)
{
  out.object = Json(Json::value_t::object);
  out.arrays.clear();
  if (reader.Peek() != '{')
    Refuse(400, where, where + " must be a JSON object");
  auto& members = out.object.get_ref<Json::object_t&>();
  reader.Open();
  bool first = true;
  while (reader.Next(first)) {
    std::string key = reader.Key();
    const Member* m = table.Find(key);
    if (!m)
      Refuse(400, key, where + " has an unknown member \"" + key + "\"");
    const char c = reader.Peek();
    if (c == '{' || c == '[') {
      // Only an 'a' member may hold a value that opens, and it must be an array; an object, or an
      // array where another kind is expected, is refused.
      if (m->kind != 'a' || c != '[')
        Refuse(400, key, where + ": \"" + key + "\" must be " + KindName(m->kind));
      BodySpan span;
      span.begin = reader.Offset();
      // The elements are counted as they are passed over.
      reader.Open();
      bool firstElement = true;
      while (reader.Next(firstElement)) {
        reader.Skip();
        ++span.elements;
      }
      span.end = reader.Offset();
      out.arrays.emplace_back(key, span);
      members.emplace_back(std::move(key), Json(nullptr));
      continue;
    }
    TextFacts facts;
    bool cut = false;
    // Scalar keeps at most KeptBytes bytes. It reports through facts whether a control character
    // stood in the text and how many characters it had, and through cut whether the text was
    // shortened.
    Json value = reader.Scalar(KeptBytes(table, *m), &facts, &cut);
    // A cut date text is refused even when its kept start reads as a date.
    const bool matches = m->kind == 'd' ? value.is_null() || (value.is_string() && !cut &&
                                                              ServerClock::IsDateTimeText(value.get_ref<const std::string&>()))
                                        : KindMatches(value, m->kind);
    if (!matches)
      Refuse(400, key, where + ": \"" + key + "\" must be " + KindName(m->kind));
    CheckRange(value, table, *m, where);
    CheckText(value, facts, table, *m, where);
    // e.g. "sagyonm" is accepted and then kept as null; seizono of the header survives because
    // KeptBytes gives it SIZE_MAX.
    if (value.is_string() && m->target == Target::None && m->kind == 's' && KeptBytes(table, *m) == 0)
      value = nullptr;  // accepted, not used
    members.emplace_back(std::move(key), std::move(value));
  }
  // Presence is checked after the whole object has been read, so the members may come in any
  // order.
  for (const Member& m : table.members)
    if (m.required && !out.object.contains(m.key))
      Refuse(400, m.key, where + " has no \"" + m.key + "\"");
}

// A member of the body that must be an array, entered.
BodyReader ArrayMember(const BodySource& source, const BodyIndex& index, const char* key)
{
  const BodySpan* span = index.Find(key);
  if (!span)
    Refuse(400, key, std::string("the body has no \"") + key + "\"");
  BodyReader reader(source, *span);
  if (reader.Peek() != '[')
    Refuse(400, key, std::string("\"") + key + "\" must be an array");
  reader.Open();
  return reader;
}

// Ends a save that the server's stop overtook (looked at every few elements).
class StopWatch {
 public:
  explicit StopWatch(const std::atomic<bool>* stop) : stop_(stop) {}
  void Tick()
  {
    // The flag is read on every 256th tick (256, 512, and so on), and a null flag never stops the
    // save.
    if (stop_ && (++count_ & 255) == 0 && stop_->load())
      Refuse(503, "server", "the server is stopping");
  }

 private:
  const std::atomic<bool>* stop_;
  size_t count_ = 0;
};

// A link of the body: its steps and where it lies (the first of a pair is
// the one stored).
struct LinkPlace {
  long long from;
  long long to;
  size_t at;
  bool operator<(const LinkPlace& o) const { return std::tie(from, to, at) < std::tie(o.from, o.to, o.at); }
};

}  // namespace

// Reads only the header's seizono, without checking the rest of the body. It returns an empty
// string when the body is not an object, has no header object, has no seizono, or the value is not
// a string.
std::string SaveBodyOrderNumber(const BodySource& source, const BodyIndex& index)
{
  const BodySpan* header = index.rootObject ? index.Find("seizomst") : nullptr;
  if (!header)
    return "";
  BodyReader reader(source, *header);
  if (reader.Peek() != '{')
    return "";
  reader.Open();
  bool first = true;
  while (reader.Next(first)) {
    // A name longer than "seizono" is not it; only its start is kept.
    const std::string key = reader.Key(16);
    if (key == "seizono") {
      if (reader.Peek() != '"')
        return "";
      return reader.Scalar().get<std::string>();
    }
    reader.Skip();
  }
  return "";
}

// Returns the order's ID. onStep, when set, is called once for each step written, with its part
// and step number, and stop is polled through StopWatch.
long long SaveOrder(sqlite3* db, const BodySource& source, const BodyIndex& index, const Session& session,
                    SessionStore& sessions, const std::string& now,
                    const std::function<void(long long, long long)>& onStep, const std::atomic<bool>* stop)
{
  StopWatch watch(stop);
  // ---- the body's shape, before anything is read -------------------------
  if (!index.rootObject)
    Refuse(400, "body", "the body is not a JSON object");
  // Any root member outside this set, or one for which whole is false, is refused, quoting the key
  // as the body spells it.
  static const std::set<std::string> kRoot = {"change_seizono", "seizomst", "seizoopt", "parts", "processes",
                                              "links", "delete_kmseqno", "delete_buno", "gaicyukouho"};
  for (const BodyMember& member : index.members)
    if (!member.whole || !kRoot.count(member.name)) {
      BodyReader reader(source, member.keyAt, member.span.begin);
      const std::string key = reader.Key();
      Refuse(400, key, "the body has an unknown member \"" + key + "\"");
    }

  std::optional<std::string> newNumber;
  if (const BodySpan* span = index.Find("change_seizono")) {
    BodyReader reader(source, *span);
    // A non-string value is taken as null, so the test below refuses it along with an empty
    // string.
    const Json value = reader.Peek() == '"' ? reader.Scalar() : Json();
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
      Refuse(400, "change_seizono", "\"change_seizono\" must be a non-empty order number");
    newNumber = value.get<std::string>();
  }

  const BodySpan* headerSpan = index.Find("seizomst");
  if (!headerSpan)
    Refuse(400, "seizomst", "the body has no \"seizomst\"");
  Element headerElement;
  {
    BodyReader reader(source, *headerSpan);
    ReadChecked(reader, HeaderMembers(), "\"seizomst\"", headerElement);
  }
  const Json& header = headerElement.object;
  // Kind 's' accepts null, so a null or empty number is refused here.
  if (!header.at("seizono").is_string() || header.at("seizono").get<std::string>().empty())
    Refuse(400, "seizono", "\"seizomst\" names no order number");
  const std::string orderNo = header.at("seizono").get<std::string>();

  const BodySpan* optionSpan = index.Find("seizoopt");
  if (!optionSpan)
    Refuse(400, "seizoopt", "the body has no \"seizoopt\"");
  Element optionElement;
  {
    BodyReader reader(source, *optionSpan);
    ReadChecked(reader, OptionMembers(), "\"seizoopt\"", optionElement);
  }
  const Json& option = optionElement.object;
  // The option's seizono must equal the header's exactly.
  if (!option.at("seizono").is_string() || option.at("seizono").get<std::string>() != orderNo)
    Refuse(400, "seizoopt", "\"seizoopt\" names another order number");

  Element element;
  // partSeq also serves as the set of listed parts, which steps and candidates are checked
  // against.
  std::unordered_map<long long, long long> partSeq;  // buno -> buseqno
  {
    BodyReader parts = ArrayMember(source, index, "parts");
    bool first = true;
    while (parts.Next(first)) {
      watch.Tick();
      ReadChecked(parts, PartMembers(), "a part", element);
      const Json& part = element.object;
      const long long buno = Int(part, "buno");
      if (buno <= 0)
        Refuse(400, "buno", "a part number must be positive");
      // A part number listed a second time is refused.
      if (!partSeq.emplace(buno, Int(part, "buseqno")).second)
        Refuse(400, "buno", "part " + std::to_string(buno) + " is listed twice");
    }
  }

  std::unordered_set<long long> stepIds;
  // The (buno, koteino) places of the listed steps; two listed steps at one place are refused, and
  // the stored steps are compared with them after the transaction opens.
  std::set<std::pair<long long, long long>> stepPlaces;
  {
    BodyReader steps = ArrayMember(source, index, "processes");
    bool first = true;
    Element entry;
    while (steps.Next(first)) {
      watch.Tick();
      ReadChecked(steps, StepMembers(), "a step", element);
      const Json& step = element.object;
      const long long kmseqno = Int(step, "kmseqno");
      if (kmseqno <= 0)
        Refuse(400, "kmseqno", "a step id must be positive");
      if (!stepIds.insert(kmseqno).second)
        Refuse(400, "kmseqno", "step " + std::to_string(kmseqno) + " is listed twice");
      const long long buno = Int(step, "buno");
      if (!partSeq.count(buno))
        Refuse(400, "buno", "step " + std::to_string(kmseqno) + " names a part the body does not list");
      if (!stepPlaces.emplace(buno, Int(step, "koteino")).second)
        Refuse(400, "koteino", "two steps have the number " + std::to_string(Int(step, "koteino")) + " in part " +
                                   std::to_string(buno));
      // Called here only for its refusal; the write pass computes the total again.
      PlannedTotal(step);
      const bool hasCount = step.contains("korogasisuu");
      const bool hasSub = step.contains("sub");
      if (hasCount != hasSub)
        Refuse(400, hasCount ? "sub" : "korogasisuu", "\"korogasisuu\" and \"sub\" go together");
      if (hasSub) {
        const BodySpan& entries = element.Array("sub");
        // The entries were counted while ReadChecked skipped the array, so more than ten are
        // refused before any is read, matching the ten column groups written later.
        if (entries.elements > 10)
          Refuse(400, "sub", "a set record has at most ten entries");
        BodyReader reader(source, entries);
        reader.Open();
        bool firstEntry = true;
        while (reader.Next(firstEntry))
          ReadChecked(reader, SubEntryMembers(), "a set entry", entry);
      }
    }
  }

  const BodySpan* linksSpan = index.Find("links");
  std::vector<LinkPlace> linkSet;  // sorted, one a pair of steps
  {
    BodyReader links = ArrayMember(source, index, "links");
    // linksSpan is not null here, because ArrayMember has already refused a body without "links".
    linkSet.reserve(linksSpan->elements);
    bool first = true;
    while (links.Next(first)) {
      watch.Tick();
      // The Peek comes first so that the offset taken is that of the link object itself, where the
      // write pass starts reading it again.
      links.Peek();
      const size_t at = links.Offset();
      ReadChecked(links, LinkMembers(), "a link", element);
      const long long from = Int(element.object, "motokmseqno");
      const long long to = Int(element.object, "sakikmseqno");
      if (!stepIds.count(from) || !stepIds.count(to))
        Refuse(400, "links", "a link names a step the body does not list");
      if (from == to)
        Refuse(400, "links", "a link from a step to itself");
      linkSet.push_back({from, to, at});
    }
    // After sorting, repeats of a pair lie together, earliest in the body first, e.g. 5→7 at 100
    // and 5→7 at 40 leave only the one at 40.
    std::sort(linkSet.begin(), linkSet.end());
    linkSet.erase(std::unique(linkSet.begin(), linkSet.end(),
                              [](const LinkPlace& a, const LinkPlace& b) { return a.from == b.from && a.to == b.to; }),
                  linkSet.end());
    linkSet.shrink_to_fit();
  }
  // at 0 is the lowest offset, so lower_bound lands on the pair's only entry if there is one.
  const auto linked = [&](long long from, long long to) {
    const auto it = std::lower_bound(linkSet.begin(), linkSet.end(), LinkPlace{from, to, 0});
    return it != linkSet.end() && it->from == from && it->to == to;
  };

  // The deleted ids are read where they lie each time they are needed.
  const auto eachId = [&](const char* key, const std::function<void(long long)>& use) {
    BodyReader ids = ArrayMember(source, index, key);
    bool first = true;
    while (ids.Next(first)) {
      watch.Tick();
      const char c = ids.Peek();
      // Scalar(0) keeps no bytes of a text, and a nested value is taken as null; both fail the
      // whole-number test.
      const Json v = c == '{' || c == '[' ? Json() : ids.Scalar(0);
      if (!v.is_number_integer() || v.get<long long>() <= 0)
        Refuse(400, key, std::string("\"") + key + "\" holds positive whole numbers only");
      use(v.get<long long>());
    }
  };
  // These first passes only check that every id is a positive whole number, before the
  // cross-checks rely on that.
  eachId("delete_kmseqno", [](long long) {});
  eachId("delete_buno", [](long long) {});
  eachId("delete_kmseqno", [&](long long id) {
    if (stepIds.count(id))
      Refuse(400, "delete_kmseqno", "step " + std::to_string(id) + " is both deleted and listed");
  });
  eachId("delete_buno", [&](long long id) {
    if (partSeq.count(id))
      Refuse(400, "delete_buno", "part " + std::to_string(id) + " is both deleted and listed");
  });

  // Each candidate as it lies, its targets read where they lie.
  const auto eachCandidate = [&](const std::function<void(const Element&)>& use) {
    BodyReader candidates = ArrayMember(source, index, "gaicyukouho");
    bool first = true;
    while (candidates.Next(first)) {
      watch.Tick();
      ReadChecked(candidates, CandidateMembers(), "a candidate", element);
      use(element);
    }
  };
  const auto eachTarget = [&](const Element& candidate, const std::function<void(const Json&)>& use) {
    BodyReader targets(source, candidate.Array("links"));
    targets.Open();
    bool first = true;
    while (targets.Next(first)) {
      const char c = targets.Peek();
      // A nested target is skipped and stands as an empty array, which the whole-number test
      // refuses.
      use(c == '{' || c == '[' ? (targets.Skip(), Json(Json::value_t::array)) : targets.Scalar(0));
    }
  };
  eachCandidate([&](const Element& e) {
    const Json& candidate = e.object;
    const auto number = candidate.find("gkseqno");
    // gkseqno is optional in the member table but required here; its kind 'i' makes the get safe.
    if (number == candidate.end() || number->get<long long>() <= 0)
      Refuse(400, "gkseqno", "a candidate needs a positive \"gkseqno\"");
    eachTarget(e, [](const Json& target) {
      if (!target.is_number_integer())
        Refuse(400, "links", "a candidate's \"links\" holds whole numbers only");
    });
  });

  // ---- against the stored order, in one write transaction ----------------
  Transaction tx(db, true);
  // The checks below and all the writes share this transaction, and nothing is committed unless
  // Commit is reached.
  long long orderId = 0;
  {
    Statement st(db, "SELECT ID FROM SEIZOMST WHERE SEIZONO = ?");
    st.Bind(1, orderNo);
    if (!st.Step())
      Refuse(404, "seizono", "no order " + orderNo);
    orderId = st.Int(0);
  }
  // Without the session's lock the save is refused with 423; PinGuard releases the pin on any exit
  // after this point.
  if (!sessions.Pin(session.logId, orderId))
    Refuse(423, "lock", "the order is not locked by this session");
  PinGuard pin{sessions, session.logId};

  // Keeping the same number skips the check.
  if (newNumber && *newNumber != orderNo)
    CheckNewOrderNumber(db, *newNumber, orderId);
  {
    // A listed step that is not stored yet counts as new and passes; one stored under another
    // order number is refused with 409.
    Statement st(db, "SELECT SEIZONO FROM KEIKAKUMST WHERE KMSEQNO = ?");
    for (long long id : stepIds) {
      watch.Tick();
      st.Reset();
      st.Bind(1, id);
      if (st.Step() && st.Text(0) != orderNo)
        Refuse(409, "kmseqno", "step " + std::to_string(id) + " belongs to another order");
    }
    eachId("delete_kmseqno", [&](long long id) {
      st.Reset();
      st.Bind(1, id);
      // A deleted step must be stored under this order; a missing row or a NULL SEIZONO counts as
      // not stored.
      if (!st.Step() || st.IsNull(0) || st.Text(0) != orderNo)
        Refuse(400, "delete_kmseqno", "step " + std::to_string(id) + " is not stored under this order");
    });
  }
  {
    // Places as the order will stand: the stored steps that the body neither
    // lists nor deletes (with their part) keep theirs. Every deleted step is
    // stored under the order (checked above); of the deleted parts only those
    // that hold a stored step matter here.
    std::set<long long> goneSteps;
    eachId("delete_kmseqno", [&](long long id) { goneSteps.insert(id); });
    std::set<long long> storedParts;
    {
      Statement st(db, "SELECT DISTINCT BUNO FROM KEIKAKUMST WHERE SEIZONO = ?");
      st.Bind(1, orderNo);
      while (st.Step())
        storedParts.insert(st.Int(0));
    }
    std::set<long long> goneParts;
    eachId("delete_buno", [&](long long id) {
      if (storedParts.count(id))
        goneParts.insert(id);
    });
    // e.g. a stored step at part 2, place 30 that the body neither lists nor deletes clashes with
    // a listed new step at part 2, place 30.
    Statement st(db, "SELECT KMSEQNO, BUNO, KOTEINO FROM KEIKAKUMST WHERE SEIZONO = ?");
    st.Bind(1, orderNo);
    while (st.Step()) {
      const long long id = st.Int(0);
      if (stepIds.count(id) || goneSteps.count(id) || goneParts.count(st.Int(1)))
        continue;
      const std::pair<long long, long long> place{st.Int(1), st.Int(2)};
      if (stepPlaces.count(place))
        Refuse(409, "koteino", "part " + std::to_string(place.first) + " already has a step at place " +
                                   std::to_string(place.second) + " (step " + std::to_string(id) + ")");
    }
  }
  {
    // Each deleted part must have a BUHINKOMST row under the current number.
    Statement st(db, "SELECT 1 FROM BUHINKOMST WHERE SEIZONO = ? AND BUNO = ?");
    eachId("delete_buno", [&](long long id) {
      st.Reset();
      st.Bind(1, orderNo).Bind(2, id);
      if (!st.Step())
        Refuse(400, "delete_buno", "part " + std::to_string(id) + " is not stored under this order");
    });
  }
  {
    // A candidate of another order is not taken over; a candidate's targets
    // must be parts (kind 1) or steps (kinds 2, 3) of the body.
    Statement st(db, "SELECT SEIZONO, GAICYUDASITYPE FROM GAICYUKOUHODATA WHERE GKSEQNO = ?");
    eachCandidate([&](const Element& e) {
      const Json& candidate = e.object;
      const long long number = Int(candidate, "gkseqno");
      st.Reset();
      st.Bind(1, number);
      long long kind = 0;
      if (st.Step()) {
        if (st.Text(0) != orderNo)
          Refuse(409, "gkseqno", "candidate " + std::to_string(number) + " belongs to another order");
        kind = st.Int(1);
      }
      // A type given in the body overrides the stored one. Kinds other than 1, 2 and 3, including
      // 0 for a new candidate without one, leave the targets unchecked.
      if (candidate.contains("gaicyudasitype"))
        kind = Int(candidate, "gaicyudasitype");
      eachTarget(e, [&](const Json& target) {
        const long long t = target.get<long long>();
        if ((kind == 1 && !partSeq.count(t)) || ((kind == 2 || kind == 3) && !stepIds.count(t)))
          Refuse(400, "links", "candidate " + std::to_string(number) + " names a target the body does not list");
      });
    });
  }

  // ---- writes -------------------------------------------------------------
  const std::string number = newNumber ? *newNumber : orderNo;
  // The number is rewritten in every matching column before the deletes and upserts, which then
  // look rows up by the new number.
  if (number != orderNo) {
    for (const auto& [table, column] : OrderNumberColumns(db)) {
      Statement st(db, "UPDATE " + table + " SET " + column + " = ?1 WHERE " + column + " = ?2");
      st.Bind(1, number).Bind(2, orderNo);
      st.Step();
    }
  }

  // Deleting a part also deletes its stored steps that the body does not list, then its BUHINKOMST
  // and BUHINKOOPT rows.
  eachId("delete_kmseqno", [&](long long id) { DeleteStep(db, id); });
  eachId("delete_buno", [&](long long buno) {
    std::vector<long long> partSteps;
    {
      Statement st(db, "SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = ? AND BUNO = ?");
      st.Bind(1, number).Bind(2, buno);
      while (st.Step())
        if (!stepIds.count(st.Int(0)))
          partSteps.push_back(st.Int(0));
    }
    for (long long id : partSteps)
      DeleteStep(db, id);
    for (const char* table : {"BUHINKOMST", "BUHINKOOPT"}) {
      Statement st(db, std::string("DELETE FROM ") + table + " WHERE SEIZONO = ? AND BUNO = ?");
      st.Bind(1, number).Bind(2, buno);
      st.Step();
    }
  });

  // session.tantoCd and now fill the audit columns of every upserted row.
  Upserter upsert(db, session.tantoCd, now);
  const Json numberValue = number;

  {
    // The header row exists already, so it is updated by ID instead of upserted; with no stored
    // members only UPDTANTOCD and UPDYMD change.
    const Split s = SplitMembers(header, HeaderMembers());
    std::string sets;
    for (const auto& c : s.mainColumns)
      sets += c + " = ?, ";
    Statement st(db, "UPDATE SEIZOMST SET " + sets + "UPDTANTOCD = ?, UPDYMD = ? WHERE ID = ?");
    int n = 0;
    for (const Json* v : s.mainValues)
      Bind(st, ++n, *v);
    st.Bind(++n, session.tantoCd);
    st.Bind(++n, now);
    st.Bind(++n, orderId);
    st.Step();
  }
  {
    const Split s = SplitMembers(option, OptionMembers());
    // Keyed by the current number; the row is inserted if it is missing.
    upsert.Run("SEIZOOPT", {"SEIZONO"}, {numberValue}, s.mainColumns, s.mainValues);
  }

  {
    BodyReader parts = ArrayMember(source, index, "parts");
    bool first = true;
    while (parts.Next(first)) {
      watch.Tick();
      // The parts are read from the body a second time; they were checked in the first pass.
      ReadChecked(parts, PartMembers(), "a part", element);
      const Json& part = element.object;
      const Split s = SplitMembers(part, PartMembers());
      const Json buno = part.at("buno");
      upsert.Run("BUHINKOMST", {"SEIZONO", "BUNO"}, {numberValue, buno}, s.mainColumns, s.mainValues);
      // BUHINKOOPT gets a row even when the part has no option members, holding only its key and
      // audit columns.
      upsert.Run("BUHINKOOPT", {"SEIZONO", "BUNO"}, {numberValue, buno}, s.optionColumns, s.optionValues);
    }
  }

  {
    BodyReader steps = ArrayMember(source, index, "processes");
    bool first = true;
    std::vector<Json> entries;
    Element entry;
    while (steps.Next(first)) {
      watch.Tick();
      ReadChecked(steps, StepMembers(), "a step", element);
      const Json& step = element.object;
      Split s = SplitMembers(step, StepMembers());
      // The step's part position and its planned total come from the body.
      const Json buseqno = partSeq.at(Int(step, "buno"));
      const Json keih = PlannedTotal(step);
      s.mainColumns.push_back("SEIZONO");
      s.mainValues.push_back(&numberValue);
      s.mainColumns.push_back("BUSEQNO");
      s.mainValues.push_back(&buseqno);
      s.mainColumns.push_back("KEIH");
      s.mainValues.push_back(&keih);
      const Json kmseqno = step.at("kmseqno");
      upsert.Run("KEIKAKUMST", {"KMSEQNO"}, {kmseqno}, s.mainColumns, s.mainValues);
      upsert.Run("KEIKAKUOPT", {"KMSEQNO"}, {kmseqno}, s.optionColumns, s.optionValues);
      // Called after the step's KEIKAKUMST and KEIKAKUOPT rows are written.
      if (onStep)
        onStep(Int(step, "buno"), Int(step, "koteino"));
      if (step.contains("sub")) {
        // Entries become sets 1..n in arrival order; the other sets are cleared.
        entries.clear();
        {
          BodyReader reader(source, element.Array("sub"));
          reader.Open();
          bool firstEntry = true;
          while (reader.Next(firstEntry)) {
            ReadChecked(reader, SubEntryMembers(), "a set entry", entry);
            entries.push_back(std::move(entry.object));
          }
        }
        std::vector<std::string> columns{"SEIZONO", "KOROGASISUU"};
        std::vector<Json> storage;
        // 2 + 10 × 6 = 62 values; reserving them all keeps the pointers taken into storage below
        // valid.
        storage.reserve(62);
        storage.push_back(numberValue);
        storage.push_back(step.at("korogasisuu"));
        for (size_t i = 0; i < 10; ++i) {
          const std::string n = std::to_string(i + 1);
          const bool has = i < entries.size();
          for (const char* k : {"keimaedanh", "keiyujinh", "keimujinh", "keiatodanh"}) {
            columns.push_back(Upper(k) + n);
            // Sets past the entries get 0 minutes and null tool codes, e.g. three entries leave
            // sets 4 to 10 cleared.
            storage.push_back(has ? entries[i].at(k) : Json(0));
          }
          columns.push_back("JIGUCD" + n);
          storage.push_back(has ? entries[i].at("jigucd") : Json(nullptr));
          columns.push_back("JIGUWARIGR" + n);
          storage.push_back(has ? entries[i].at("jiguwarigr") : Json(nullptr));
        }
        std::vector<const Json*> values;
        for (const Json& v : storage)
          values.push_back(&v);
        upsert.Run("KEIKAKUSUB", {"KMSEQNO"}, {kmseqno}, columns, values);
      }
    }
  }

  {
    // The links between steps of the body are replaced; links that touch a
    // step the body does not list stay.
    std::vector<std::pair<long long, long long>> stale;
    {
      Statement st(db,
                   "SELECT MOTOKMSEQNO, SAKIKMSEQNO FROM LINKMST WHERE MOTOSEIZONO = ?1 AND SAKISEIZONO = ?1");
      st.Bind(1, number);
      while (st.Step()) {
        const std::pair<long long, long long> link{st.Int(0), st.Int(1)};
        // A stored link is stale only when the body lists both its steps but no longer links them.
        if (stepIds.count(link.first) && stepIds.count(link.second) && !linked(link.first, link.second))
          stale.push_back(link);
      }
    }
    Statement remove(db, "DELETE FROM LINKMST WHERE MOTOKMSEQNO = ? AND SAKIKMSEQNO = ?");
    for (const auto& [from, to] : stale) {
      remove.Reset();
      remove.Bind(1, from).Bind(2, to);
      remove.Step();
    }
    for (const LinkPlace& place : linkSet) {
      watch.Tick();
      // The first link of each pair of steps, read again where it lies.
      BodyReader reader(source, place.at, linksSpan->end);
      ReadChecked(reader, LinkMembers(), "a link", element);
      const Split s = SplitMembers(element.object, LinkMembers());
      std::vector<std::string> columns;
      std::vector<const Json*> values;
      for (size_t i = 0; i < s.mainColumns.size(); ++i) {
        // The two step ids are the key, so they are dropped from the value columns.
        if (s.mainColumns[i] == "MOTOKMSEQNO" || s.mainColumns[i] == "SAKIKMSEQNO")
          continue;
        columns.push_back(s.mainColumns[i]);
        values.push_back(s.mainValues[i]);
      }
      columns.push_back("MOTOSEIZONO");
      values.push_back(&numberValue);
      columns.push_back("SAKISEIZONO");
      values.push_back(&numberValue);
      upsert.Run("LINKMST", {"MOTOKMSEQNO", "SAKIKMSEQNO"}, {Json(place.from), Json(place.to)}, columns, values);
    }
  }

  // Third pass over the candidates: each is written under the current order number, keyed by its
  // gkseqno.
  eachCandidate([&](const Element& e) {
    Split s = SplitMembers(e.object, CandidateMembers());
    s.mainColumns.push_back("SEIZONO");
    s.mainValues.push_back(&numberValue);
    upsert.Run("GAICYUKOUHODATA", {"GKSEQNO"}, {e.object.at("gkseqno")}, s.mainColumns, s.mainValues);
  });

  tx.Commit();
  // A change of number leaves the ID unchanged, so the ID found at the start is returned.
  return orderId;
}

}  // namespace appserver
