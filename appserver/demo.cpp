/*
 * Fills a database with a connected set of demo data, all dated around the server clock's today.
 * It writes master data, calendars, time patterns, settings, production orders and fixtures for
 * specific endpoints. Every insert goes through Writer, which maps a JSON object of column values
 * onto the columns the table really has, fills the input-audit columns and records the tables or
 * columns it had to skip. FillDemoSite runs the builders in a fixed order inside one transaction.
 * Later builders update or look up rows that earlier ones wrote, and several number their ids from
 * the current maximum. The skipped names come back in DemoSite::gaps.
 */
#include "demo.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include <sqlite3.h>

#include "sequence_blocks.h"
#include "server_clock.h"
#include "server_util.h"

namespace appserver {

namespace {

// ---- dates -----------------------------------------------------------------

long long DaysFromCivil(int y, int m, int d)
{
  // Counts days since 1970-01-01 in the proleptic Gregorian calendar, starting the year in March
  // so the leap day falls at its end. Worked example for 1970-01-01: y becomes 1969, era 4, yoe
  // 369, doy 306, doe 135080. Then 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct Ymd {
  int y, m, d;
};

// The inverse of DaysFromCivil. 0 gives {1970, 1, 1}, and negative counts give earlier dates.
Ymd CivilFromDays(long long z)
{
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400) + (m <= 2), m, d};
}

int DaysInMonth(int y, int m)
{
  // Counts the days between the first of this month and the first of the next, with December
  // wrapping to January of y+1. February 2024 gives 29, and December gives 31.
  return static_cast<int>(DaysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - DaysFromCivil(y, m, 1));
}

int Weekday(long long days)  // 0 Sunday .. 6 Saturday
{
  // Day 0 (1970-01-01) gives (0 + 11) % 7 = 4, a Thursday. The +11 also lifts negative remainders:
  // day -1 gives 10 % 7 = 3.
  return static_cast<int>(((days % 7) + 11) % 7);
}

// Produces "YYYY-MM-DD hh:mm:ss", the form every date column in the demo rows receives.
std::string DateText(long long days, const char* time = "00:00:00")
{
  const Ymd c = CivilFromDays(days);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %s", c.y, c.m, c.d, time);
  return buffer;
}

// ---- rows ------------------------------------------------------------------

class Writer {
 public:
  // Writer inserts one row per call into any table, checking the columns against the live schema.
  // now_ becomes INPYMD for rows that leave it out, and gaps_ collects whatever was skipped.
  Writer(sqlite3* db, std::string now) : db_(db), now_(std::move(now)) {}

  // Inserts one row; columns the table lacks are left out and noted.
  void Row(const std::string& table, const Json& values)
  {
    // A table with no columns, meaning one absent from the schema, turns the whole row into a gap
    // named after the table.
    const auto& columns = Columns(table);
    if (columns.empty()) {
      gaps_.insert(table);
      return;
    }
    // Works on a copy, so the defaults below never change the caller's object.
    Json row = values;
    // A default is added only when the table has the column and the caller left it out, so
    // explicit values win.
    if (columns.count("INPTANTOCD") && !row.contains("INPTANTOCD"))
      row["INPTANTOCD"] = kDemoTokenOperator;
    if (columns.count("INPYMD") && !row.contains("INPYMD"))
      row["INPYMD"] = now_;
    std::string names, marks;
    std::vector<const Json*> bound;
    // Keys must match the column names exactly. Columns upper-cases the names, so a lower-case key
    // lands in gaps.
    for (auto it = row.begin(); it != row.end(); ++it) {
      if (!columns.count(it.key())) {
        gaps_.insert(table + "." + it.key());
        continue;
      }
      names += (names.empty() ? "" : ", ") + it.key();
      marks += marks.empty() ? "?" : ", ?";
      bound.push_back(&it.value());
    }
    // Table and column names are joined into the SQL text. Only values go through parameters, in
    // the same order as bound.
    Statement st(db_, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
    for (size_t i = 0; i < bound.size(); ++i) {
      const Json& v = *bound[i];
      const int index = static_cast<int>(i + 1);
      // JSON null binds NULL, integers bind as 64-bit integers and other numbers bind as doubles
      // through the raw handle. Anything else is read as a string.
      if (v.is_null())
        st.BindNull(index);
      else if (v.is_number_integer())
        st.Bind(index, v.get<long long>());
      else if (v.is_number())
        sqlite3_bind_double(st.Raw(), index, v.get<double>());
      else
        st.Bind(index, v.get<std::string>());
    }
    st.Step();
  }

  std::vector<std::string> Gaps() const { return {gaps_.begin(), gaps_.end()}; }

 private:
  const std::set<std::string>& Columns(const std::string& table)
  {
    auto found = columns_.find(table);
    if (found != columns_.end())
      return found->second;
    std::set<std::string> names;
    Statement st(db_, "SELECT upper(name) FROM pragma_table_info(?)");
    st.Bind(1, table);
    while (st.Step())
      names.insert(st.Text(0));
    return columns_[table] = std::move(names);
  }

  sqlite3* db_;
  std::string now_;
  // Upper-cased column names per table, filled lazily by Columns.
  std::map<std::string, std::set<std::string>> columns_;
  // "TABLE" or "TABLE.COLUMN" entries skipped by Row, sorted and without duplicates, as Gaps
  // returns them.
  std::set<std::string> gaps_;
};

// ---- the site --------------------------------------------------------------

void Masters(Writer& w)
{
  // The company itself and two customers.
  w.Row("TOKUIMST", {{"TOKUICD", "000"}, {"TOKUINM_S", "ヘルビン精機"}, {"TOKUINM1", "ヘルビン精機株式会社"},
                     {"ZISHAFLG", 1}, {"NOUHINSAKIFLG", 0}, {"SEIKYUSAKIFLG", 0}, {"RATECD", "JPY"}});
  // Customers carry ZISHAFLG 0 and both delivery and billing flags set. Only the company row has
  // ZISHAFLG 1, and it is the code "000" that the child orders use.
  w.Row("TOKUIMST", {{"TOKUICD", "C0001"}, {"TOKUINM_S", "北斗工業"}, {"TOKUINM1", "北斗工業株式会社"},
                     {"ZISHAFLG", 0}, {"NOUHINSAKIFLG", 1}, {"SEIKYUSAKIFLG", 1}, {"RATECD", "JPY"}});
  w.Row("TOKUIMST", {{"TOKUICD", "C0002"}, {"TOKUINM_S", "Orion Motors"}, {"TOKUINM1", "Orion Motors Ltd."},
                     {"ZISHAFLG", 0}, {"NOUHINSAKIFLG", 1}, {"SEIKYUSAKIFLG", 1}, {"RATECD", "JPY"}});

  w.Row("BUMONMST", {{"BUMONCD", "D01"}, {"BUMONNM", "製造部"}, {"SIYOKBN", 0}});
  w.Row("BUMONMST", {{"BUMONCD", "D02"}, {"BUMONNM", "生産管理部"}, {"SIYOKBN", 0}});

  w.Row("TANTOGRMST", {{"TANTOGRCD", "G01"}, {"TANTOGRNM", "加工班"}, {"BUMONCD", "D01"}});
  w.Row("TANTOGRMST", {{"TANTOGRCD", "G02"}, {"TANTOGRNM", "組立班"}, {"BUMONCD", "D01"}});
  w.Row("TANTOGRMST", {{"TANTOGRCD", "G03"}, {"TANTOGRNM", "管理"}, {"BUMONCD", "D02"}});

  struct Person {
    const char *cd, *nm, *group, *bumon, *level;
  };
  // Person 000001 gets MENULEVEL A and the others B or C. HYOUJIJYUN numbers them 1..5 in listed
  // order.
  const Person people[] = {{"000001", "管理 一郎", "G03", "D02", "A"},
                           {"000002", "山田 太郎", "G01", "D01", "B"},
                           {"000003", "佐藤 花子", "G01", "D01", "C"},
                           {"000004", "鈴木 次郎", "G02", "D01", "C"},
                           {"000005", "Anna Berg", "G02", "D01", "C"}};
  int order = 1;
  for (const auto& p : people)
    w.Row("TANTOMST", {{"TANTOCD", p.cd}, {"TANTONM", p.nm}, {"TANTOGRCD", p.group}, {"BUMONCD", p.bumon},
                       {"MENULEVEL", p.level}, {"TANKA1", 3000}, {"SIYOKBN", 0}, {"TEISIKBN", 0},
                       {"HYOUJIJYUN", order++}});
  // TGSEQNO 0 holds the group's name, and rows 1.. hold its members with their priority. TW01 and
  // TW02 each hold two persons, and processes refer to them through TANTOWARIGR.
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW01"}, {"TGSEQNO", 0}, {"TANTOWARIGRNM", "加工担当"}});
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW01"}, {"TGSEQNO", 1}, {"TANTOCD", "000002"}, {"YUUSENJYUN", 1}});
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW01"}, {"TGSEQNO", 2}, {"TANTOCD", "000003"}, {"YUUSENJYUN", 2}});
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW02"}, {"TGSEQNO", 0}, {"TANTOWARIGRNM", "組立担当"}});
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW02"}, {"TGSEQNO", 1}, {"TANTOCD", "000004"}, {"YUUSENJYUN", 1}});
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW02"}, {"TGSEQNO", 2}, {"TANTOCD", "000005"}, {"YUUSENJYUN", 2}});

  w.Row("KIKAIGRMST", {{"KIKAIGRCD", "MG1"}, {"KIKAIGRNM", "旋盤"}});
  w.Row("KIKAIGRMST", {{"KIKAIGRCD", "MG2"}, {"KIKAIGRNM", "マシニングセンタ"}});
  struct Machine {
    const char *cd, *nm, *group, *wari;
  };
  // M004 has no allocation group, and its empty text becomes a NULL KIKAIWARIGR below.
  const Machine machines[] = {{"M001", "NC旋盤 1号機", "MG1", "KW01"},
                              {"M002", "NC旋盤 2号機", "MG1", "KW01"},
                              {"M003", "MC 1号機", "MG2", "KW02"},
                              {"M004", "組立台", "MG2", ""}};
  order = 1;
  for (const auto& m : machines)
    w.Row("KIKAIMST", {{"KIKAICD", m.cd}, {"KIKAINM", m.nm}, {"KIKAINM_S", m.nm}, {"KIKAIGRCD", m.group},
                       {"BUMONCD", "D01"}, {"KIKAIWARIGR", *m.wari ? Json(m.wari) : Json(nullptr)},
                       {"NOURYOKU", 1}, {"TANKA", 2500}, {"MUJINTANKA", 800}, {"TADAISUU", 1}, {"SIYOKBN", 0},
                       {"TEISIKBN", 0}, {"HYOUJIJYUN", order++}});
  // Same layout as TANTOTBL: KTSEQNO 0 names the group, and later rows list machines by priority.
  // KW02 holds only M003.
  w.Row("KIKAITBL", {{"KIKAIWARIGR", "KW01"}, {"KTSEQNO", 0}, {"KIKAIWARIGRNM", "旋盤群"}});
  w.Row("KIKAITBL", {{"KIKAIWARIGR", "KW01"}, {"KTSEQNO", 1}, {"KIKAICD", "M001"}, {"YUUSENJYUN", 1}});
  w.Row("KIKAITBL", {{"KIKAIWARIGR", "KW01"}, {"KTSEQNO", 2}, {"KIKAICD", "M002"}, {"YUUSENJYUN", 2}});
  w.Row("KIKAITBL", {{"KIKAIWARIGR", "KW02"}, {"KTSEQNO", 0}, {"KIKAIWARIGRNM", "MC群"}});
  w.Row("KIKAITBL", {{"KIKAIWARIGR", "KW02"}, {"KTSEQNO", 1}, {"KIKAICD", "M003"}, {"YUUSENJYUN", 1}});

  struct Supplier {
    const char *cd, *nm, *full;
    int gaicyu;
    int stopped;  // TORIHIKIKBN 1: stopped from trading
  };
  const Supplier suppliers[] = {{"S001", "大和メッキ", "大和メッキ工業株式会社", 1, 0},
                                {"S002", "東邦熱処理", "東邦熱処理株式会社", 1, 0},
                                {"S003", "Kanto Steel", "Kanto Steel Trading Co.", 0, 0},
                                {"S004", "旧三和研磨", "旧三和研磨工業株式会社", 1, 1}};
  order = 1;
  // Suppliers with gaicyu 1 get TORIKBN 2 and SIKBN 0, the rest TORIKBN 1 and SIKBN 1. S004 is the
  // only one with TORIHIKIKBN 1.
  for (const auto& s : suppliers)
    w.Row("SIIREMST", {{"SICD", s.cd}, {"SINM_S", s.nm}, {"SINM1", s.full}, {"TORIKBN", s.gaicyu ? 2 : 1},
                       {"GAICYUKBN", s.gaicyu}, {"SIKBN", s.gaicyu ? 0 : 1}, {"GAIKBN", s.gaicyu}, {"TEISIKBN", 0},
                       {"TORIHIKIKBN", s.stopped}, {"RATECD", "JPY"}, {"SIMEBI", 20},
                       {"HYOUJIJYUN", order++}});
  w.Row("MAKERMST", {{"MAKERCD", "MK01"}, {"MAKERNM_S", "日本ベアリング"}, {"MAKERNM1", "日本ベアリング株式会社"}});

  // JPY converts at 1 and USD at 150.25, which Writer binds as a double. YMDE null leaves both
  // rates without an end date.
  w.Row("RATEMST", {{"RATECD", "JPY"}, {"YMDS", "2000-01-01 00:00:00"}, {"YMDE", nullptr}, {"RATENM", "円"},
                    {"CONVRATE", 1}});
  w.Row("RATEMST", {{"RATECD", "USD"}, {"YMDS", "2000-01-01 00:00:00"}, {"YMDE", nullptr}, {"RATENM", "US Dollar"},
                    {"CONVRATE", 150.25}});
  w.Row("TANNIMST", {{"TANICD", "PCS"}, {"TANINM", "個"}});
  w.Row("TANNIMST", {{"TANICD", "KG"}, {"TANINM", "kg"}});
  w.Row("ZAISITUMST", {{"ZAISITUCD", "SS400"}, {"ZAISITU", "SS400"}, {"HIJYUU", 7.85}});
  w.Row("ZAISITUMST", {{"ZAISITUCD", "S45C"}, {"ZAISITU", "S45C"}, {"HIJYUU", 7.85}});
  w.Row("ZAISITUMST", {{"ZAISITUCD", "A5052"}, {"ZAISITU", "A5052"}, {"HIJYUU", 2.68}});
  w.Row("SEIZOKBNMST", {{"SEIZOKBN", 1}, {"SEIZOKBNNM", "受注生産"}, {"BUNRUIKBN", 0}});
  w.Row("SEIZOKBNMST", {{"SEIZOKBN", 2}, {"SEIZOKBNNM", "試作"}, {"BUNRUIKBN", 0}});
  w.Row("MEISYOMST", {{"MID", "HINMOK"}, {"MCODE", "H01"}, {"MNAME", "機械部品"}, {"MRNAME", "機械"}});
  w.Row("MEISYOMST", {{"MID", "HINMOK"}, {"MCODE", "H02"}, {"MNAME", "治具"}, {"MRNAME", "治具"}});
  w.Row("MEISYOMST", {{"MID", "SKOTEI"}, {"MCODE", "SK01"}, {"MNAME", "段取"}, {"MRNAME", "段取"}});
  w.Row("FURYOMST", {{"FURYOCD", "F01"}, {"FURYONM", "寸法不良"}, {"SIYOKBN", 0}});
  w.Row("SAGYOMST", {{"SAGYOCD", "W01"}, {"SAGYONM", "通常作業"}});
  w.Row("JIGUMST", {{"JIGUCD", "J001"}, {"JIGUNM", "旋盤チャック"}, {"SETSURYO", 1}, {"TEISIKBN", 0}});

  w.Row("GHIMOKUMST", {{"GHIMOKUCD", "H01"}, {"GHIMOKUNM", "直接労務費"}, {"HIMOKUKBN", 0}});
  w.Row("GHIMOKUMST", {{"GHIMOKUCD", "H02"}, {"GHIMOKUNM", "外注加工費"}, {"HIMOKUKBN", 1}});
  w.Row("KOUTEIGMST", {{"GKOTEICD", "G10"}, {"GKOTEINM", "機械加工"}, {"GHIMOKUCD", "H01"}, {"MTANKA", 3000}});
  w.Row("KOUTEIGMST", {{"GKOTEICD", "G20"}, {"GKOTEINM", "組立"}, {"GHIMOKUCD", "H01"}, {"MTANKA", 2800}});
  w.Row("KOUTEIGMST", {{"GKOTEICD", "G30"}, {"GKOTEINM", "外注"}, {"GHIMOKUCD", "H02"}, {"MTANKA", 0}});
  w.Row("KOUTEIDMST", {{"DAINITEICD", "D1"}, {"DAINITEINM", "部品加工"}});
  w.Row("KOUTEIDMST", {{"DAINITEICD", "D2"}, {"DAINITEINM", "組立検査"}});
  w.Row("KOUTEICMST", {{"CYUNITEICD", "C1"}, {"CYUNITEINM", "切削"}, {"DAINITEICD", "D1"}});
  w.Row("KOUTEICMST", {{"CYUNITEICD", "C2"}, {"CYUNITEINM", "組立"}, {"DAINITEICD", "D2"}});

  struct Process {
    const char *cd, *nm, *nms, *g, *d, *c, *kikaiWari, *tantoWari, *sicd;
    int torikbn, warituke;
    double danh;
  };
  // K040 is the only process with a supplier, S001. It has TORIKBN and WARITUKEKBN 2 and no
  // machine or person group. K050 and K060 have a person group only. DANH carries the listed
  // set-up minutes.
  const Process processes[] = {
      {"K010", "切断", "切断", "G10", "D1", "C1", "KW01", "TW01", "", 0, 0, 10},
      {"K020", "旋盤加工", "旋盤", "G10", "D1", "C1", "KW01", "TW01", "", 0, 0, 30},
      {"K030", "マシニング加工", "MC", "G10", "D1", "C1", "KW02", "TW01", "", 0, 0, 45},
      {"K040", "メッキ", "メッキ", "G30", "D1", "C1", "", "", "S001", 2, 2, 0},
      {"K050", "組立", "組立", "G20", "D2", "C2", "", "TW02", "", 0, 0, 15},
      {"K060", "検査", "検査", "G20", "D2", "C2", "", "TW02", "", 0, 0, 0},
  };
  order = 1;
  for (const auto& p : processes)
    w.Row("KOUTEIKMST",
          {{"KEIKOTEICD", p.cd}, {"KOTEINM", p.nm}, {"KOTEINM_S", p.nms}, {"GKOTEICD", p.g}, {"DAINITEICD", p.d},
           {"CYUNITEICD", p.c}, {"KIKAIWARIGR", *p.kikaiWari ? Json(p.kikaiWari) : Json(nullptr)},
           {"TANTOWARIGR", *p.tantoWari ? Json(p.tantoWari) : Json(nullptr)},
           {"SICD", *p.sicd ? Json(p.sicd) : Json(nullptr)}, {"TORIKBN", p.torikbn}, {"WARITUKEKBN", p.warituke},
           {"KKBN", 0}, {"YUUJINKBN", 0}, {"MTANKA", 3000}, {"MYUJINTANKA", 3000}, {"MMUJINTANKA", 800},
           {"STWARIFLG", 0}, {"JIKANKAKUD", 0}, {"JIKANKAKUH", 0}, {"DANH", p.danh}, {"TANTOGAEKBN", 0},
           {"UNYOKBN", 0}, {"CAMMAKEFLG", 0}, {"CAMFLG", 0}, {"HYOUJIJYUN", order++}});

  // B2 has BUKBN 1 and SYANIKBN 1, and is used by P0005 and P0011.
  w.Row("KBBSYUBETUMST", {{"BSYUBETUCD", "B1"}, {"BSYUBETUNM", "加工品"}, {"BUKBN", 0}, {"SYANIKBN", 0}});
  w.Row("KBBSYUBETUMST", {{"BSYUBETUCD", "B2"}, {"BSYUBETUNM", "購入品"}, {"BUKBN", 1}, {"SYANIKBN", 1}});
  struct Part {
    const char *cd, *nm, *zai, *sy;
  };
  // P0005 has no material, so its ZAISITUCD becomes NULL.
  const Part parts[] = {{"P0001", "シャフト", "S45C", "B1"},     {"P0002", "フランジ", "SS400", "B1"},
                        {"P0003", "ブラケット", "A5052", "B1"}, {"P0004", "カバー", "SS400", "B1"},
                        {"P0005", "ベアリング", "", "B2"},      {"P0006", "Base plate", "SS400", "B1"},
                        // The parts of the parent order SZ0010 and its child orders.
                        {"P0010", "カバー", "SS400", "B1"},      {"P0011", "ピン", "S45C", "B2"}};
  for (const auto& p : parts)
    w.Row("BUHINMST", {{"BUCD", p.cd}, {"BUNM", p.nm}, {"ZAISITUCD", *p.zai ? Json(p.zai) : Json(nullptr)},
                       {"BSYUBETUCD", p.sy}, {"DENFLG", 0}, {"JIGUFLG", 0}});
}

// Month calendars for this year and next: the company's, a person group's,
// a person's, a machine's and a supplier's.
void Calendars(Writer& w, int firstYear)
{
  // Covers firstYear and the year after: 24 months for each of four calendars, plus one July row
  // per year for person 000003.
  for (int y = firstYear; y <= firstYear + 1; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const int days = DaysInMonth(y, m);
      const long long first = DaysFromCivil(y, m, 1);
      std::string company, group, machine, supplier;
      for (int d = 1; d <= days; ++d) {
        // Days off are Sundays, January 1-3, May 3-5, August 13-15 and December 29-31. '#' marks a
        // day off and ' ' a normal day. Each day adds exactly one character, so every CTABLE is as
        // long as its month.
        const int wd = Weekday(first + d - 1);
        const bool holiday = wd == 0 || (m == 1 && d <= 3) || (m == 5 && d >= 3 && d <= 5) ||
                             (m == 8 && d >= 13 && d <= 15) || (m == 12 && d >= 29);
        // 'A' in the strings below selects pattern code A, index 1 in PatternIndex.
        company += holiday ? '#' : ' ';
        // The machining group works early shifts on Fridays and rests on Saturdays.
        group += holiday || wd == 6 ? '#' : (wd == 5 ? 'A' : ' ');
        // The machining centre runs two shifts on every working day.
        machine += holiday ? '#' : 'A';
        supplier += holiday || wd == 6 ? '#' : ' ';
      }
      // These kinds and codes are what SaveCalendar accepts: Z with ALL, U with group G01, K with
      // machine M003 and G with supplier S001.
      w.Row("CALENDAR", {{"CKBN", "Z"}, {"CCD", "ALL"}, {"CYEAR", y}, {"CMONTH", m}, {"CTABLE", company}});
      w.Row("CALENDAR", {{"CKBN", "U"}, {"CCD", "G01"}, {"CYEAR", y}, {"CMONTH", m}, {"CTABLE", group}});
      w.Row("CALENDAR", {{"CKBN", "K"}, {"CCD", "M003"}, {"CYEAR", y}, {"CMONTH", m}, {"CTABLE", machine}});
      w.Row("CALENDAR", {{"CKBN", "G"}, {"CCD", "S001"}, {"CYEAR", y}, {"CMONTH", m}, {"CTABLE", supplier}});
      if (m == 7) {
        // A person's own month: two days off in the second week.
        std::string person = group;
        // Indices 8 and 9 are July 9 and 10. A '#' there replaces whatever the group had on those
        // days.
        person[8] = '#';
        person[9] = '#';
        w.Row("CALENDAR", {{"CKBN", "T"}, {"CCD", "000003"}, {"CYEAR", y}, {"CMONTH", m}, {"CTABLE", person}});
      }
    }
  }
}

void Pattern(Writer& w, const char* rkbn, const char* ptcd, const char* name,
             const std::vector<std::tuple<int, int, const char*, int>>& periods)
{
  // Builds one TIMETBL row. Period i (from 0) fills the columns with suffix i+1, so four periods
  // fill 01..04 and leave 05..10 out of the row.
  Json row = {{"RKBN", rkbn}, {"PTCD", ptcd}, {"PTNM", name}};
  for (size_t i = 0; i < periods.size(); ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "%02d", static_cast<int>(i + 1));
    row[std::string("TIMES") + n] = std::get<0>(periods[i]);
    row[std::string("TIMEE") + n] = std::get<1>(periods[i]);
    row[std::string("KBN") + n] = std::get<2>(periods[i]);
    row[std::string("NOURYOKU") + n] = std::get<3>(periods[i]);
  }
  w.Row("TIMETBL", row);
}

void TimePatterns(Writer& w)
{
  // Person pattern 0 is the standard day: with the day change at 08:00 it gives
  // the minutes 0-240, 300-540, 570-720 and 840-1080.
  Pattern(w, "T", "@", "標準", {{800, 1200, "0", 1}, {1300, 1700, "0", 1}, {1730, 2000, "1", 1}, {2200, 200, "2", 1}});
  // Each period is {start hhmm, end hhmm, level, capacity}. An end may be earlier than its start,
  // as in 2200 to 200 above, and the standard-day comment shows that such a period runs past
  // midnight.
  Pattern(w, "T", "A", "早番", {{600, 1000, "0", 1}, {1045, 1500, "0", 1}});
  Pattern(w, "T", "B", "半日", {{800, 1200, "0", 1}});
  Pattern(w, "K", "@", "終日", {{800, 800, "0", 1}});
  // The machine pattern A splits the day at 20:00 into two periods with levels 0 and 1. This is
  // the code the machine calendar writes for M003's working days.
  Pattern(w, "K", "A", "二交替", {{800, 2000, "0", 1}, {2000, 800, "1", 1}});
  Pattern(w, "K", "B", "日勤", {{800, 1200, "0", 1}, {1300, 1700, "0", 2}});
  // Supplier patterns use capacity 9, the highest value SaveTimeTable accepts.
  Pattern(w, "G", "@", "外注標準", {{830, 1730, "0", 9}});
  Pattern(w, "G", "A", "外注短縮", {{900, 1500, "0", 9}});
}

void Settings(Writer& w, int year)
{
  // Each pair becomes one SETTINGMST row "KEY=VALUE", with SEQNO counting from 1 in this order.
  // CALSTART is the given year, the key SaveCalendar's window start looks up.
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"YMD", "yyyy/mm/dd"},
      {"SHORTYMD", "yy/mm/dd"},
      {"CALSTART", std::to_string(year)},
      {"DCHGTIME", "08:00:00"},
      {"DCHGTIMEE", "17:00:00"},
      {"YakanS", "15:00:00"},
      {"SAICHITIME", "08:00:00"},
      {"WTANI", "60"},
      {"KTANI", "1"},
      {"KOSUTYPE", "0"},
      {"ZANGYO", "0"},
      {"SHOSU1", "0"},
      {"SHOSU2", "1"},
      {"SHOSU3", "2"},
      {"SURYO_DECIMAL", "0"},
      {"KINGAKU_DECIMAL", "0"},
      {"TANKA_DECIMAL", "2"},
      {"COMMASEPARATE", ","},
      {"SHOSUTENMOJI", "."},
      {"SHOUHIZEIRITU", "10"},
      {"RATE_USE", "0"},
      {"USE_CALENDAR", "1"},
      {"PARTNUMBERUNIQE", "0"},
      {"KOTEI_EDIT_PERMISSION", "A"},
      {"MASTER_EDIT_LEVEL", "A"},
      {"MSTCACHEMODE", "0"},
      {"USERCODE18", "0"},
      {"USERCODE51", "0"},
      {"USERCODE78", "0"},
      {"USERCODE84", "0"},
  };
  // The SETTINGMST rows all get TYPE 0.
  int seq = 1;
  for (const auto& [key, value] : settings)
    w.Row("SETTINGMST", {{"SEQNO", seq++}, {"TYPE", 0}, {"SETTING", key + "=" + value}});
  // The operator-code format: six characters, as typed.
  w.Row("SETTINGDATA", {{"SETNAME", "TANTOCDLENGTH"}, {"ITEMNAME", "CDLENGTH"}, {"ORDERNO", 1}, {"CDINT", 6}, {"CDKBN", 0}});
  // Three rows of one set, ORDERNO 1..3: CDLENGTH 6, then JUSTIFY and BLOCK at 0.
  w.Row("SETTINGDATA", {{"SETNAME", "TANTOCDLENGTH"}, {"ITEMNAME", "JUSTIFY"}, {"ORDERNO", 2}, {"CDINT", 0}, {"CDKBN", 0}});
  w.Row("SETTINGDATA", {{"SETNAME", "TANTOCDLENGTH"}, {"ITEMNAME", "BLOCK"}, {"ORDERNO", 3}, {"CDINT", 0}, {"CDKBN", 0}});
}

void ProcessPatterns(Writer& w)
{
  struct Step {
    const char* process;
    double days;
    int setup, manned, unmanned;
    const char* supplier;
  };
  // KPSEQNO 0 holds only the pattern's code and name. Steps follow from 1 in list order, and an
  // empty supplier becomes a NULL SICD.
  const auto pattern = [&w](const char* cd, const char* name, const std::vector<Step>& steps) {
    w.Row("KPTNMST", {{"KOTEIPTNCD", cd}, {"KPSEQNO", 0}, {"KOTEIPTNNM", name}});
    int seq = 1;
    for (const auto& s : steps)
      w.Row("KPTNMST", {{"KOTEIPTNCD", cd}, {"KPSEQNO", seq++}, {"KOTEIPTNNM", name}, {"KEIKOTEICD", s.process},
                        {"NISUU", s.days}, {"KEIDANH", s.setup}, {"KEIYUJINH", s.manned}, {"KEIMUJINH", s.unmanned},
                        {"KEIATODANH", 0}, {"SICD", *s.supplier ? Json(s.supplier) : Json(nullptr)},
                        {"DANCALCKBN", 0}, {"YUJINCALCKBN", 1}, {"MUJINCALCKBN", 1}, {"ATODANCALKBN", 0},
                        {"GROUPKBN", 0}, {"JUNKOKBN", 0}});
  };
  // Each step is {process, days, set-up, manned, unmanned minutes, supplier}. PT01's plating step
  // K040 takes 3 days at S001.
  pattern("PT01", "旋盤部品", {{"K010", 1, 10, 20, 0, ""}, {"K020", 1, 30, 60, 30, ""}, {"K040", 3, 0, 0, 0, "S001"},
                              {"K060", 1, 0, 15, 0, ""}});
  pattern("PT02", "MC部品", {{"K010", 1, 10, 20, 0, ""}, {"K030", 2, 45, 90, 60, ""}, {"K060", 1, 0, 15, 0, ""}});
  pattern("PT03", "組立品", {{"K050", 1, 15, 120, 0, ""}, {"K060", 1, 0, 30, 0, ""}});
}

// Production orders with parts and steps, dated around the server's today.
long long Orders(Writer& w, long long today)
{
  struct StepDef {
    const char* process;
    int setup, manned, unmanned;
    const char *machine, *person, *supplier;
  };
  struct PartDef {
    const char *bucd, *bunm, *buban;
    double qty;
    std::vector<StepDef> steps;
  };
  struct OrderDef {
    const char *seizono, *name, *customer;
    int start, due;  // days from today
    std::vector<PartDef> parts;
  };
  // Three orders: SZ0001 has two parts with four and three steps, SZ0002 one part with three
  // steps, and SZ0003 one part with one step.
  const std::vector<OrderDef> orders = {
      {"SZ0001", "減速機ユニット", "C0001", 0, 30,
       {{"P0001", "シャフト", "A-100", 10,
         {{"K010", 10, 20, 0, "M001", "000002", ""}, {"K020", 30, 60, 30, "M001", "000002", ""},
          {"K040", 0, 0, 0, "", "", "S001"}, {"K060", 0, 15, 0, "", "000004", ""}}},
        {"P0002", "フランジ", "A-110", 10,
         {{"K010", 10, 20, 0, "M002", "000003", ""}, {"K030", 45, 90, 60, "M003", "000003", ""},
          {"K060", 0, 15, 0, "", "000004", ""}}}}},
      {"SZ0002", "搬送治具", "C0002", 5, 45,
       {{"P0003", "ブラケット", "B-200", 4,
         {{"K010", 10, 20, 0, "M001", "000002", ""}, {"K030", 45, 90, 60, "M003", "000003", ""},
          {"K060", 0, 15, 0, "", "000005", ""}}}}},
      {"SZ0003", "制御盤架台", "C0001", 10, 60,
       {{"P0006", "Base plate", "C-300", 2, {{"K050", 15, 120, 0, "M004", "000004", ""}}}}},
  };

  // KMSEQNO runs across all orders. SZ0001's part 1 gets 1..4 and part 2 gets 5..7, SZ0002 gets
  // 8..10 and SZ0003 gets 11, which is the value returned.
  long long kmseqno = 0;
  long long id = 0;
  for (const auto& o : orders) {
    ++id;
    // IDs count 1..3 here, and later builders continue from MAX(ID). BUSUU and BULASTNO both equal
    // the part count, and every order is received a week before today.
    w.Row("SEIZOMST", {{"ID", id}, {"SEIZONO", o.seizono}, {"HINNM1", o.name}, {"TOKUICD", o.customer},
                       {"SEIKYUTOKUICD", o.customer}, {"TANTOCD", "000001"}, {"SEIZOKBN", 1},
                       {"SEIZOKAISUU", 1}, {"SURYO", 1}, {"YUUSENDO", "B"},
                       {"BUSUU", static_cast<long long>(o.parts.size())},
                       {"BULASTNO", static_cast<long long>(o.parts.size())}, {"JYUYMD", DateText(today - 7)},
                       {"CYAKUYMD", DateText(today + o.start)}, {"KNOUKIYMD", DateText(today + o.due)},
                       {"ENOUKIYMD", DateText(today + o.due)}, {"KANRYOYMD", nullptr}, {"KYUSYUTSUKBN", 0},
                       {"OYAFLG", 0}, {"SPAREFLG", 0}});
    w.Row("SEIZOOPT", {{"SEIZONO", o.seizono}, {"KANRYOFLG", 0}});
    long long buno = 0;
    for (const auto& p : o.parts) {
      ++buno;
      // BUNO, BKSEQNO and BUSEQNO all take the same 1-based part number. The part's due date is
      // five days before the order's.
      w.Row("BUHINKOMST", {{"SEIZONO", o.seizono}, {"BUNO", buno}, {"BKSEQNO", buno}, {"BUSEQNO", buno},
                           {"BUBAN", p.buban}, {"BUCD", p.bucd}, {"BUNM", p.bunm}, {"SURYO", p.qty},
                           {"KOUTEISUU", static_cast<long long>(p.steps.size())}, {"DENFLG", 0}, {"JIGUFLG", 0},
                           {"KEIKBN", 0}, {"TEHAIKBN", 0}, {"BUKBN", 0}, {"BUHINLEVEL", 0}, {"OYABUNO", 0},
                           {"CYAKUYMD", DateText(today + o.start)}, {"KNOUKIYMD1", DateText(today + o.due - 5)}});
      w.Row("BUHINKOOPT", {{"SEIZONO", o.seizono}, {"BUNO", buno}, {"KANRYOFLG", 0}});
      long long koteino = 0;
      for (const auto& s : p.steps) {
        ++koteino;
        ++kmseqno;
        // A step counts as outsourced exactly when it names a supplier. Such steps get 3 planned
        // days, TORIKBN 2 and WARITUKEKBN 2; the others get 1 day and 0.
        const bool outsourced = *s.supplier != 0;
        // KEIH is the sum of the three minutes: SZ0001's K020 gives 30 + 60 + 30 = 120. The
        // KEIKO... columns carry the minutes, while the other KEI... minute columns stay 0.
        w.Row("KEIKAKUMST",
              {{"KMSEQNO", kmseqno}, {"SEIZONO", o.seizono}, {"BUSEQNO", buno}, {"KOTEISEQNO", koteino},
               {"BUNO", buno}, {"KOTEINO", koteino}, {"KEIKOTEICD", s.process}, {"KEIKBN", 0},
               {"KEIH", s.setup + s.manned + s.unmanned}, {"TADAISETKBN", 0}, {"TADAIMIN", 0}, {"TADAIMAX", 0},
               {"KEIMAEDANH", 0}, {"KEIYUJINH", 0}, {"KEIMUJINH", 0}, {"KEIATODANH", 0},
               {"KEINAKADANH", 0}, {"KEIKOMAEDANH", s.setup}, {"KEIKOYUJINH", s.manned},
               {"KEIKOMUJINH", s.unmanned}, {"KEIKOATODANH", 0}, {"KEIKONAKADANH", 0}, {"KEIKAKUNISUU", outsourced ? 3 : 1},
               {"KIKAICD", *s.machine ? Json(s.machine) : Json(nullptr)},
               {"TANTOCD", *s.person ? Json(s.person) : Json(nullptr)},
               {"SICD", outsourced ? Json(s.supplier) : Json(nullptr)}, {"TORIKBN", outsourced ? 2 : 0},
               {"WARITUKEKBN", outsourced ? 2 : 0}, {"HACYUKBN", 0}, {"GRSEQNO", 0}, {"JUNFUDOGRSEQNO", 0},
               {"TANTOGAEKBN", 0}, {"KOTEINOUKIYMD", nullptr}});
        w.Row("KEIKAKUOPT", {{"KMSEQNO", kmseqno}, {"KANRYOFLG", 0}});
      }
    }
  }
  return kmseqno;
}

// ---- child order demo rows --------------------------------------------------
// A parent order SZ0010 (part P0010 ordered 2 times, part P0011 2 times)
// with two child orders (OYASEIZONO SZ0010) that order P0010 3 and 4 times,
// for the site's own company (the queries over C0001 and C0002 keep their
// answers). Its ids follow whatever the rows before use.
void ChildOrderRows(Writer& w, sqlite3* db, long long today)
{
  // Continues from the highest existing ID, so the three orders get MAX+1..MAX+3 whichever
  // builders ran before.
  Statement st(db, "SELECT COALESCE(MAX(ID), 0) FROM SEIZOMST");
  st.Step();
  long long id = st.Int(0);
  struct Part {
    const char *bucd, *bunm;
    int jyusuryo;
  };
  struct Order {
    const char *seizono, *name, *parent;
    std::vector<Part> parts;
  };
  const Order orders[] = {
      {"SZ0010", "親機ユニット", "", {{"P0010", "カバー", 2}, {"P0011", "ピン", 2}}},
      {"SZ0011", "親機ユニット 子1", "SZ0010", {{"P0010", "カバー", 3}}},
      {"SZ0012", "親機ユニット 子2", "SZ0010", {{"P0010", "カバー", 4}}},
  };
  for (const Order& o : orders) {
    // The parent has an empty OYASEIZONO and OYAFLG 1. The children point at SZ0010 and have
    // OYAFLG 0. All three belong to customer "000", the company row.
    w.Row("SEIZOMST", {{"ID", ++id}, {"SEIZONO", o.seizono}, {"HINNM1", o.name}, {"TOKUICD", "000"},
                       {"SEIKYUTOKUICD", "000"}, {"TANTOCD", "000001"}, {"SEIZOKBN", 1}, {"SEIZOKAISUU", 1},
                       {"SURYO", 1}, {"YUUSENDO", "B"}, {"BUSUU", static_cast<long long>(o.parts.size())},
                       {"BULASTNO", static_cast<long long>(o.parts.size())}, {"JYUYMD", DateText(today - 3)},
                       {"CYAKUYMD", DateText(today)}, {"KNOUKIYMD", DateText(today + 40)},
                       {"ENOUKIYMD", DateText(today + 40)}, {"KANRYOYMD", nullptr}, {"KYUSYUTSUKBN", 0},
                       {"OYASEIZONO", *o.parent ? Json(o.parent) : Json("")}, {"OYAFLG", *o.parent ? 0 : 1},
                       {"SPAREFLG", 0}});
    w.Row("SEIZOOPT", {{"SEIZONO", o.seizono}, {"KANRYOFLG", 0}});
    long long buno = 0;
    for (const Part& p : o.parts) {
      ++buno;
      // SURYO and JYUSURYO both take the ordered count. KOUTEISUU is 0 because no steps are
      // written for these parts.
      w.Row("BUHINKOMST", {{"SEIZONO", o.seizono}, {"BUNO", buno}, {"BKSEQNO", buno}, {"BUSEQNO", buno},
                           {"BUCD", p.bucd}, {"BUNM", p.bunm}, {"SURYO", p.jyusuryo}, {"JYUSURYO", p.jyusuryo},
                           {"KOUTEISUU", 0}, {"DENFLG", 0}, {"JIGUFLG", 0}, {"KEIKBN", 0}, {"TEHAIKBN", 0},
                           {"BUKBN", 0}, {"BUHINLEVEL", 0}, {"OYABUNO", 0}});
      w.Row("BUHINKOOPT", {{"SEIZONO", o.seizono}, {"BUNO", buno}, {"KANRYOFLG", 0}});
    }
  }
}
// ---- end of child order demo rows -------------------------------------------

// ---- plan model demo rows ---------------------------------------------------
// Rows the plan model reads: a process with a department and a business
// function, a part whose sheet was printed, and two outsourcing candidates
// (a part candidate and a step candidate) on the first demo order.
void PlanModelRows(sqlite3* db, Writer& w, const std::string& now)
{
  // Updates a row Masters wrote, so this builder must run after it. BZ01 then gets its BIZFUNCMST
  // row for department D01.
  Exec(db, "UPDATE KOUTEIKMST SET BUMONCD = 'D01', BIZCD = 'BZ01' WHERE KEIKOTEICD = 'K020'");
  w.Row("BIZFUNCMST", {{"BUMONCD", "D01"}, {"BIZCD", "BZ01"}, {"BIZNM", "旋削工程"}});
  // Part 2 of SZ0001 is the flange written by Orders.
  Exec(db, "UPDATE BUHINKOOPT SET PRINTOUTFLG = 1 WHERE SEIZONO = 'SZ0001' AND BUNO = 2");
  // Candidate 1 (type 1) gets today at midnight, built from the first ten characters of now.
  // Candidate 2 (type 2) names process K040 and has no order date.
  w.Row("GAICYUKOUHODATA",
        {{"GKSEQNO", 1}, {"GAICYUDASITYPE", 1}, {"SEIZONO", "SZ0001"}, {"TITLE", "フランジ外注"},
         {"SIGRCD", ""}, {"SICD", "S001"}, {"KEIKOTEICD", ""}, {"RATECD", "JPY"}, {"TANKA", 1200},
         {"SURYO", 10}, {"KINGAKU", 12000}, {"NISUU", 5}, {"GTEHAIKBN", 0}, {"MIRAIKBN", 0}, {"JSICD", ""},
         {"HACYUYMD", now.substr(0, 10) + " 00:00:00"}, {"NOUKIYMD", nullptr}, {"NYUKAYMD", nullptr}});
  w.Row("GAICYUKOUHODATA",
        {{"GKSEQNO", 2}, {"GAICYUDASITYPE", 2}, {"SEIZONO", "SZ0001"}, {"TITLE", "メッキ外注"},
         {"SIGRCD", ""}, {"SICD", "S001"}, {"KEIKOTEICD", "K040"}, {"RATECD", "JPY"}, {"TANKA", 300},
         {"SURYO", 10}, {"KINGAKU", 3000}, {"NISUU", 3}, {"GTEHAIKBN", 0}, {"MIRAIKBN", 0}, {"JSICD", ""},
         {"HACYUYMD", nullptr}, {"NOUKIYMD", nullptr}, {"NYUKAYMD", nullptr}});
  // Their targets: part 2 of SZ0001 and its plating step (the third step of part 1).
  Exec(db, "UPDATE BUHINKOMST SET GKSEQNO = 1 WHERE SEIZONO = 'SZ0001' AND BUNO = 2");
  // Step 3 of part 1 of SZ0001 is K040, which is KMSEQNO 3 in Orders' numbering.
  Exec(db, "UPDATE KEIKAKUMST SET GKSEQNO = 2 WHERE SEIZONO = 'SZ0001' AND BUNO = 1 AND KOTEINO = 3");
}
// ---- end of plan model demo rows --------------------------------------------

// ---- sub-operation source demo rows -----------------------------------------
// Work sub-operations of process K010 to rebuild a step's list from: in
// SZ0001 the step of part 1 has set-up minutes only, the later step of
// part 2 set-up and manned minutes over SSEQNO 1, 2, 3, where the code of 2
// (SK98) has no name; in SZ0002 the step of part 1 has five.
void SubOperationSourceRows(sqlite3* db, Writer& w)
{
  // SK02 and SK03 join SK01 from Masters. SK98, used below, gets no name row.
  w.Row("MEISYOMST", {{"MID", "SKOTEI"}, {"MCODE", "SK02"}, {"MNAME", "加工"}, {"MRNAME", "加工"}});
  w.Row("MEISYOMST", {{"MID", "SKOTEI"}, {"MCODE", "SK03"}, {"MNAME", "検査"}, {"MRNAME", "検査"}});
  // Finds the K010 step's KMSEQNO for an order and part. With Orders' numbering that is 1 for
  // SZ0001 part 1, 5 for part 2 and 8 for SZ0002 part 1.
  const auto step = [db](const char* seizono, int buno) {
    Statement st(db, std::string("SELECT KMSEQNO FROM KEIKAKUMST WHERE KEIKOTEICD = 'K010' AND SEIZONO = '") +
                         seizono + "' AND BUNO = " + std::to_string(buno));
    st.Step();
    return st.Int(0);
  };
  struct Sub {
    int sseqno;
    const char* code;
    int setup, manned, unmanned, finishing;
  };
  // SNO and SSEQNO both take the listed number. KOTEINO and KOTEISEQNO are 1 because K010 is the
  // first step of each of these parts.
  const auto subs = [&](const char* seizono, int buno, std::initializer_list<Sub> rows) {
    const long long kmseqno = step(seizono, buno);
    for (const Sub& r : rows)
      w.Row("KEIKAKUSMST", {{"KMSEQNO", kmseqno}, {"SNO", r.sseqno}, {"SEIZONO", seizono}, {"BUNO", buno},
                            {"KOTEINO", 1}, {"BUSEQNO", buno}, {"KOTEISEQNO", 1}, {"SSEQNO", r.sseqno},
                            {"SAGYOKOTEI", r.code}, {"JKBN", 0}, {"KEIKOMAEDANH", r.setup}, {"KEIKOYUJINH", r.manned},
                            {"KEIKOMUJINH", r.unmanned}, {"KEIKOATODANH", r.finishing}});
  };
  subs("SZ0001", 1, {{1, "SK01", 5, 0, 0, 0}, {2, "SK02", 5, 0, 0, 0}});
  subs("SZ0001", 2, {{1, "SK01", 1, 10, 0, 0}, {2, "SK98", 3, 5, 0, 0}, {3, "SK02", 2, 30, 0, 0}});
  subs("SZ0002", 1, {{1, "SK01", 2, 4, 0, 0}, {2, "SK02", 2, 4, 0, 0}, {3, "SK03", 2, 4, 0, 0},
                     {4, "SK01", 2, 4, 0, 0}, {5, "SK02", 2, 4, 0, 0}});
}
// ---- end of sub-operation source demo rows ----------------------------------


// ==== An order to lock, read, change and save (the order endpoints) =========
// S2026-001 for customer C0002 (the queries over C0001 keep their answers):
// a part 1 with a complete, a started and an outsourced step, a child part 2
// (level 2, parent 1) with a rolling step in two sets and two normal steps,
// results on steps and one on no step, a purchase order, two outsourcing
// candidates (one on part 2, one on the outsourced step), links within parts,
// across parts and one from step 1 to step 3 of part 1, work sub-operations,
// major-schedule rows and a step with bucket B01. Its ids follow whatever the rows above
// use; returns the last step id.
long long EditedOrder(Writer& w, sqlite3* db, long long today)
{
  // Runs a one-value query and adds one. With the COALESCE, an empty table gives 1.
  const auto next = [db](const std::string& sql) {
    Statement st(db, sql);
    st.Step();
    return st.Int(0) + 1;
  };
  const long long id = next("SELECT COALESCE(MAX(ID), 0) FROM SEIZOMST");
  // Subtracting one leaves the current maximum, so the first new step is k0 + 1. g0 works the same
  // way for the candidates.
  const long long k0 = next("SELECT COALESCE(MAX(KMSEQNO), 0) FROM KEIKAKUMST") - 1;
  const long long g0 = next("SELECT COALESCE(MAX(GKSEQNO), 0) FROM GAICYUKOUHODATA") - 1;
  const std::string no = "S2026-001";
  const auto day = [today](int offset, const char* time = "08:00:00") { return DateText(today + offset, time); };

  w.Row("KANAGATAMST", {{"KATACD", "KT-ORD1"}, {"KATANM1", "搬送台車"}, {"KATANM2", "Transfer cart"},
                        {"USERCD5", "U5"}, {"USERCD6", "U6"}, {"USERCD7", "U7"}});
  w.Row("TANNIMST", {{"TANICD", "1"}, {"TANINM", "個"}});

  // ID is MAX(ID) + 1 at this point, and ChildOrderRows, which runs later, continues after it.
  // Part 2 and its steps refer to the KT-ORD1 mold row written just above.
  w.Row("SEIZOMST",
        {{"ID", id}, {"SEIZONO", no}, {"HINNM1", "搬送台車ユニット"}, {"HINNM2", "Cart unit"}, {"KATACD", "KT-ORD1"},
         {"TOKUICD", "C0002"}, {"SEIKYUTOKUICD", "C0002"}, {"JYUNO", "J-2026-01"}, {"TANTOCD", "000001"},
         {"KYAKUHINBAN", "CU-77"}, {"MH", 900}, {"KEIH", 1065}, {"YUUSENDO", "A"}, {"BUSUU", 2}, {"BULASTNO", 2},
         {"JYUYMD", day(-10, "00:00:00")}, {"KOUTEIINPYMD", day(-9, "10:30:00")}, {"CYAKUYMD", day(-5, "00:00:00")},
         {"KNOUKIYMD", day(25, "00:00:00")}, {"ENOUKIYMD", day(30, "00:00:00")}, {"KANRYOYMD", nullptr},
         {"SEIZOKBN", 1}, {"SEIZOKAISUU", 1}, {"JYUKIN", 1200000}, {"MKIN", 950000.5}, {"JKAKAKU", 1180000},
         {"SURYO", 2}, {"KANSETUKBN", 0}, {"MEMO00", "メモ0"}, {"MEMO01", "メモ1"}, {"USERNO1", 1.25},
         {"USERCO1", "UC1"}, {"OPTION1", "O1"}, {"OPTIONNUM1", 7}, {"OPTIONDATE1", day(3, "00:00:00")},
         {"ZANGYOLEVEL", 1}, {"SYSTEMOPTION", "SYS"}, {"BIKOU", "読み書きの確認用"}, {"MEMO", "long memo"},
         {"OYASEIZONO", ""}, {"OYAFLG", 1}, {"KYUSYUTSUKBN", 0}, {"SPAREFLG", 0}, {"KISYUCD", "KS1"},
         {"GKSEQNO", 0}, {"BUMONCD", "D01"}, {"COEF", 1}});
  w.Row("SEIZOOPT", {{"SEIZONO", no}, {"KEIZANH", 480}, {"KANRYOFLG", 0}, {"COLOR", 255}, {"JYHSEQNO", 5}});
  // A purchased part: deleting the order asks about it.
  w.Row("KBBUHINKOMST", {{"SEIZONO", no}, {"BUNO", 1}, {"BUCD", "P0001"}, {"SURYO", 2}});
  // D1 is a major process Masters wrote, and D9, in the next row, is not.
  w.Row("SEIZODMST", {{"SEIZONO", no}, {"DAINITEICD", "D1"}, {"KEIYMDS", day(-5)}, {"KEIYMDE", day(10)}, {"KEIH", 600},
                      {"JH", 250}, {"KEIZANH", 350}, {"JKBN", 2}});
  // A major-schedule code the master does not know.
  w.Row("SEIZODMST", {{"SEIZONO", no}, {"DAINITEICD", "D9"}, {"KEIYMDS", day(10)}, {"KEIYMDE", day(20)}, {"KEIH", 465},
                      {"JKBN", 0}});

  // Candidates: the first covers part 2, the second the outsourced step.
  const long long partCandidate = g0 + 1, stepCandidate = g0 + 2;
  w.Row("GAICYUKOUHODATA", {{"GKSEQNO", partCandidate}, {"GAICYUDASITYPE", 1}, {"SEIZONO", no}, {"TITLE", "部品外注"},
                            {"SIGRCD", "SG1"}, {"SICD", "S002"}, {"KEIKOTEICD", nullptr}, {"RATECD", "JPY"},
                            {"TANKA", 1500}, {"SURYO", 2}, {"KINGAKU", 3000}, {"NISUU", 4}, {"GTEHAIKBN", 0},
                            {"MIRAIKBN", 0}, {"JSICD", nullptr}, {"HACYUYMD", day(-2, "00:00:00")},
                            {"NOUKIYMD", day(8, "00:00:00")}, {"NYUKAYMD", nullptr}});
  w.Row("GAICYUKOUHODATA", {{"GKSEQNO", stepCandidate}, {"GAICYUDASITYPE", 2}, {"SEIZONO", no}, {"TITLE", "メッキ外注"},
                            {"SIGRCD", "SG1"}, {"SICD", "S001"}, {"KEIKOTEICD", "K040"}, {"RATECD", "JPY"},
                            {"TANKA", 800.5}, {"SURYO", 2}, {"KINGAKU", 1601}, {"NISUU", 3}, {"GTEHAIKBN", 1},
                            {"MIRAIKBN", 0}, {"JSICD", "S001"}, {"HACYUYMD", day(-1, "00:00:00")},
                            {"NOUKIYMD", day(6, "00:00:00")}, {"NYUKAYMD", nullptr}});

  struct PartRow {
    long long buno;
    const char *bucd, *bunm, *buban;
    int level;
    long long oyabuno, gkseqno;
  };
  // Part 2 is a child of part 1: level 2, OYABUNO 1 and OYABUBAN S-100, part 1's BUBAN. It also
  // carries the part candidate's GKSEQNO.
  for (const PartRow& p : {PartRow{1, "P0001", "シャフト", "S-100", 1, 0, 0},
                           PartRow{2, "P0002", "フランジ", "S-110", 2, 1, partCandidate}}) {
    w.Row("BUHINKOMST",
          {{"SEIZONO", no}, {"BUNO", p.buno}, {"BKSEQNO", p.buno}, {"BUSEQNO", p.buno}, {"BUBAN", p.buban},
           {"OYABUBAN", p.level > 1 ? "S-100" : ""}, {"BUCD", p.bucd}, {"BUNM", p.bunm}, {"SURYO", 2}, {"LOTSURYO", 2},
           {"ZAISITU", "S45C"}, {"ZAISITUCD", 3}, {"ZUBAN", "DWG-" + std::to_string(p.buno)}, {"DENFLG", 0},
           {"JIGUFLG", 0}, {"KOUTEISUU", 3}, {"TEHAIKBN", 0}, {"BUKBN", 0}, {"SYANIKBN", 0}, {"SAGYOCD", "W01"},
           {"FURYOCD", "F01"}, {"BSYUBETUCD", "B1"}, {"KSIZEW", 40.5}, {"OPTION1", "BO1"}, {"GKSEQNO", p.gkseqno},
           {"BUHINLEVEL", p.level}, {"OYABUNO", p.oyabuno}, {"CYAKUYMD", day(-5, "00:00:00")},
           {"KNOUKIYMD1", day(20, "00:00:00")}, {"EXCELFILE", "parts.xlsx"}});
    w.Row("BUHINKOOPT", {{"SEIZONO", no}, {"BUNO", p.buno}, {"KANRYOFLG", 0}, {"PRINTOUTFLG", 1},
                         {"SAICHIYMDE", day(18)}, {"OPTIONFLG1", 0}});
  }

  // Steps: (part, number, process, kind, fixed minutes set-up/manned/unmanned).
  struct StepRow {
    long long buno, koteino;
    const char* process;
    int kind;
    int setup, manned, unmanned;
    const char *machine, *person;
  };
  const StepRow steps[] = {
      {1, 1, "K010", 0, 10, 20, 0, "M001", "000002"},    // complete
      {1, 2, "K020", 0, 30, 60, 30, "M001", "000002"},   // started
      {1, 3, "K040", 2, 0, 0, 0, "", ""},                // outsourced, with a purchase order
      {2, 1, "K030", 4, 45, 200, 400, "M003", "000003"}, // rolling, two sets, a bucket
      {2, 2, "K060", 0, 0, 15, 0, "", "000004"},
      {2, 3, "K050", 0, 15, 180, 0, "M004", "000004"},
  };
  // k counts up from k0, so the steps get k0+1..k0+6 in listed order.
  long long k = k0;
  for (const StepRow& s : steps) {
    ++k;
    // Kind 2 marks the outsourced step. The kind is stored as WARITUKEKBN, and kind 4 also gets
    // the bucket.
    const bool outsourced = s.kind == 2;
    // Date offsets follow the step number. For koteino 3: SAISOUYMDS is today-2, SAISOUYMDE
    // today-1, SAICHIYMDS today+8 and SAICHIYMDE today+9. WARIKOKBN is 1 only for step 1 of part
    // 1.
    Json row = {{"KMSEQNO", k}, {"SEIZONO", no}, {"BUSEQNO", s.buno}, {"KOTEISEQNO", s.koteino}, {"BUNO", s.buno},
                {"KOTEINO", s.koteino}, {"KEIKOTEICD", s.process}, {"KEIKBN", 0},
                {"KEIH", s.setup + s.manned + s.unmanned}, {"TADAISETKBN", 0}, {"TADAIMIN", 0}, {"TADAIMAX", 0},
                {"KEIMAEDANH", 0}, {"KEIYUJINH", 0}, {"KEIMUJINH", 0}, {"KEIATODANH", 0}, {"KEINAKADANH", 0},
                {"KEIKOMAEDANH", s.setup}, {"KEIKOYUJINH", s.manned}, {"KEIKOMUJINH", s.unmanned},
                {"KEIKOATODANH", 0}, {"KEIKONAKADANH", 0}, {"KEIKAKUNISUU", outsourced ? 3 : 1},
                {"KIKAICD", *s.machine ? Json(s.machine) : Json(nullptr)},
                {"TANTOCD", *s.person ? Json(s.person) : Json(nullptr)},
                {"SICD", outsourced ? Json("S001") : Json(nullptr)}, {"TORIKBN", outsourced ? 2 : 0},
                {"WARITUKEKBN", s.kind}, {"HACYUKBN", 0}, {"GRSEQNO", 0}, {"JUNFUDOGRSEQNO", 0},
                {"TANTOGAEKBN", 0}, {"WARIKOKBN", s.koteino == 1 && s.buno == 1 ? 1 : 0},
                {"SAISOUYMDS", day(static_cast<int>(s.koteino) - 5)}, {"SAISOUYMDE", day(static_cast<int>(s.koteino) - 4)},
                {"SAICHIYMDS", day(static_cast<int>(s.koteino) + 5)}, {"SAICHIYMDE", day(static_cast<int>(s.koteino) + 6)},
                {"INITIALYMDS", day(-6)}, {"DKSEQNO", 0}, {"OPTIONFLG1", 0}, {"OPTIONFLG2", 1}, {"OPTIONFLG3", 0},
                {"QTX4500KEY", "Q-" + std::to_string(k)}, {"SAGYOSIJINO", nullptr}};
    // Only the outsourced step gets purchase-order columns and the step candidate's GKSEQNO.
    if (outsourced) {
      row["HACYUNO"] = "PO-2026-001";
      row["HACYUYMD"] = day(-1, "00:00:00");
      row["HACYUSURYO"] = 2;
      row["HACYUTANKA"] = 800.5;
      row["HACYUKIN"] = 1601;
      row["HACYUTANICD"] = 1;
      row["HACYUTANI"] = "個";
      row["KOTEINOUKIYMD"] = day(6, "00:00:00");
      row["GKSEQNO"] = stepCandidate;
    }
    if (s.kind == 4)
      row["SEIZOBUCKET"] = "B01";  // the bucket master stays empty; bucket tests add B01
    w.Row("KEIKAKUMST", row);
    // Part 2's steps share group mark A and its title, while part 1's steps get NULL marks.
    w.Row("KEIKAKUOPT", {{"KMSEQNO", k}, {"KANRYOFLG", 0}, {"GROUPMARK", s.buno == 2 ? Json("A") : Json(nullptr)},
                         {"GROUPTITLE", s.buno == 2 ? Json("組") : Json(nullptr)}, {"ZAIKOSTATUS", 0}});
  }
  // a..f name the six steps in the order of steps[]: a, b and c are part 1's steps 1..3, and d, e
  // and f are part 2's.
  const long long a = k0 + 1, b = k0 + 2, c = k0 + 3, d = k0 + 4, e = k0 + 5, f = k0 + 6;

  // Allocation and progress: a complete, b started, c allocated (state 0), d in two sets.
  const auto jw = [&](long long kmseqno, int setno, int state, int koteino, bool actual) {
    // JYMDS is set only when actual, and JYMDE only when actual and in state 4. So a has both, b
    // only a start, and c and d neither. koteino shifts the dates: koteino 2 gives allocation from
    // today-3 to today-2.
    w.Row("KEIKAKUJWMST",
          {{"KMSEQNO", kmseqno}, {"SETNO", setno}, {"SETSEQNO", setno}, {"SEIZONO", no}, {"WARIKOKBN", 0},
           {"JKBN", state}, {"JDANKBN", 0}, {"JSURYO", 2}, {"JNISUU", actual ? 1 : 0},
           {"JYMDS", actual ? Json(day(koteino - 5, "08:30:00")) : Json(nullptr)},
           {"JYMDE", actual && state == 4 ? Json(day(koteino - 5, "11:00:00")) : Json(nullptr)},
           {"JTANTOCD", "000002"}, {"JKIKAICD", "M001"}, {"JJIGUCD", "J001"}, {"JMISSH", 0},
           {"WARIYMDS", day(koteino - 5)}, {"WARIYMDE", day(koteino - 4)}, {"WARIKIKAIYMDS", day(koteino - 5)},
           {"WARIKIKAIYMDE", day(koteino - 4)}, {"NONDISPLAYFLG", 0}});
  };
  jw(a, 0, 4, 1, true);
  jw(b, 0, 2, 2, true);
  jw(c, 0, 0, 3, false);
  jw(d, 0, 1, 1, false);
  // d gets two rows, sets 0 and 1, both in state 1.
  jw(d, 1, 1, 1, false);

  // jd holds the current maximum JDSEQNO, and result pre-increments it for each row.
  long long jd = next("SELECT COALESCE(MAX(JDSEQNO), 0) FROM JISEKIDATA") - 1;
  // kmseqno is a Json, so nullptr can bind NULL for the booking on no step.
  const auto result = [&](Json kmseqno, long long buno, long long koteino, int setup, int manned, int unmanned,
                          int offset) {
    w.Row("JISEKIDATA", {{"JDSEQNO", ++jd}, {"SEIZONO", no}, {"BUNO", buno}, {"KOTEINO", koteino}, {"KMSEQNO", kmseqno},
                         {"SETNO", 0}, {"TANTOCD", "000002"}, {"KIKAICD", "M001"}, {"YMDS", day(offset, "08:30:00")},
                         {"YMDE", day(offset, "11:00:00")}, {"JMAEDANH", setup}, {"JYUJINH", manned},
                         {"JMUJINH", unmanned}, {"JATODANH", 0}, {"KINSUM", 1500.5}, {"KAKOSURYO", 1},
                         {"JCYOUKAMAEDANH", 0}, {"JCYOUKAYUJINH", 5}, {"JCYOUKAMUJINH", 0}, {"JCYOUKAATODANH", 0}});
  };
  result(a, 1, 1, 10, 15, 0, -4);
  result(a, 1, 1, 0, 10, 0, -3);
  result(b, 1, 2, 30, 20, 10, -2);
  result(d, 2, 1, 20, 40, 0, -1);
  result(nullptr, 0, 0, 5, 25, 0, -2);  // booked on the order, on no step

  // The rolling step's set record: rows 1 and 2 filled.
  w.Row("KEIKAKUSUB", {{"KMSEQNO", d}, {"SEIZONO", no}, {"KOROGASISUU", 3}, {"KEIMAEDANH1", 20}, {"KEIYUJINH1", 100},
                       {"KEIMUJINH1", 200}, {"KEIATODANH1", 0}, {"JIGUCD1", "J001"}, {"KEIMAEDANH2", 25},
                       {"KEIYUJINH2", 100}, {"KEIMUJINH2", 200}, {"KEIATODANH2", 0}, {"JIGUWARIGR2", "JG01"}});

  // Work sub-operations of the started step: one code the names lack.
  w.Row("KEIKAKUSMST", {{"KMSEQNO", b}, {"SNO", 1}, {"SEIZONO", no}, {"BUNO", 1}, {"KOTEINO", 2}, {"BUSEQNO", 1},
                        {"KOTEISEQNO", 2}, {"SSEQNO", 1}, {"SAGYOKOTEI", "SK01"}, {"JKBN", 2}, {"KEIKOMAEDANH", 10},
                        {"KEIKOYUJINH", 30}, {"JMAEDANH", 10}, {"JYUJINH", 20}});
  w.Row("KEIKAKUSMST", {{"KMSEQNO", b}, {"SNO", 2}, {"SEIZONO", no}, {"BUNO", 1}, {"KOTEINO", 2}, {"BUSEQNO", 1},
                        {"KOTEISEQNO", 2}, {"SSEQNO", 2}, {"SAGYOKOTEI", "SK99"}, {"JKBN", 0}, {"KEIKOYUJINH", 30}});

  // Links: consecutive steps, across parts (c -> d), and a -> c, which the
  // client's read drops (within a part only a step's next step is taken).
  const std::pair<long long, long long> links[] = {{a, b}, {b, c}, {c, d}, {d, e}, {e, f}, {a, c}};
  for (const auto& [from, to] : links) {
    // Maps a step id back to its (part, step) through steps[]. c = k0 + 3 is index 2 and gives (1,
    // 3). An id outside the six gives (0, 0).
    const auto place = [&](long long kmseqno) {
      for (size_t i = 0; i < std::size(steps); ++i)
        if (k0 + 1 + static_cast<long long>(i) == kmseqno)
          return std::make_pair(steps[i].buno, steps[i].koteino);
      return std::make_pair(0LL, 0LL);
    };
    w.Row("LINKMST", {{"MOTOKMSEQNO", from}, {"SAKIKMSEQNO", to}, {"MOTOSEIZONO", no}, {"MOTOBUNO", place(from).first},
                      {"MOTOKOTEINO", place(from).second}, {"SAKISEIZONO", no}, {"SAKIBUNO", place(to).first},
                      {"SAKIKOTEINO", place(to).second}});
  }
  // This is k0 + 6, the last step id.
  return k;
}
// ==== end of the order for the order endpoints ==============================
// ---- process group demo rows -------------------------------------------------
// Processes whose master rows exercise the pattern insertion (a gap in days
// and minutes, an allowance flag, allocation kinds 1, 3, 4 and 7, a pallet
// split, CAM data, one process without a machine group), a person group that
// shares a member with TW01, and a pattern with group marks whose last row
// names a process the master lacks.
void ProcessGroupRows(Writer& w)
{
  struct Process {
    const char *cd, *nm, *kikaiWari, *tantoWari;
    int jikanD, jikanH, allowMaedan, warituke, palet, cam;
  };
  // Columns: gap days and minutes, set-up allowance flag, allocation kind, pallet split and CAM.
  // K090 has no machine group. K080 alone is CAM, with deploy part P0001 and pattern PT01.
  const Process processes[] = {
      {"K070", "熱処理", "KW01", "TW03", 1, 120, 1, 1, 0, 0},
      {"K080", "研削", "KW02", "TW01", 0, 30, 0, 3, 0, 1},
      {"K090", "バリ取り", "", "TW02", 0, 0, 0, 4, 0, 0},
      {"K100", "洗浄", "KW01", "TW02", 0, 0, 0, 7, 1, 0},
  };
  // HYOUJIJYUN continues from 7, after Masters numbered its six processes 1..6.
  int order = 7;
  for (const auto& p : processes)
    w.Row("KOUTEIKMST",
          {{"KEIKOTEICD", p.cd}, {"KOTEINM", p.nm}, {"KOTEINM_S", p.nm}, {"GKOTEICD", "G10"}, {"DAINITEICD", "D1"},
           {"CYUNITEICD", "C1"}, {"KIKAIWARIGR", *p.kikaiWari ? Json(p.kikaiWari) : Json(nullptr)},
           {"TANTOWARIGR", p.tantoWari}, {"TORIKBN", 0}, {"WARITUKEKBN", p.warituke}, {"KKBN", 0},
           {"YUUJINKBN", 0}, {"MTANKA", 3000}, {"MYUJINTANKA", 3000}, {"MMUJINTANKA", 800}, {"STWARIFLG", 0},
           {"JIKANKAKUD", p.jikanD}, {"JIKANKAKUH", p.jikanH}, {"DANH", 10}, {"TANTOGAEKBN", 0}, {"UNYOKBN", 0},
           {"PALETWARIFLG", p.palet}, {"ALLOWMAEDANH", p.allowMaedan}, {"ALLOWYUJINH", 0}, {"ALLOWMUJINH", 0},
           {"ALLOWATODANH", 0}, {"CAMFLG", p.cam}, {"INFOFLG", p.cam}, {"CAMMAKEFLG", p.cam},
           {"CAMLT", p.cam ? 2 : 0}, {"DEPLOYBUCD", p.cam ? Json("P0001") : Json(nullptr)},
           {"DEPLOYKOTEIPTNCD", p.cam ? Json("PT01") : Json(nullptr)}, {"HYOUJIJYUN", order++}});

  // TW03 shares member 000003 with TW01.
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW03"}, {"TGSEQNO", 0}, {"TANTOWARIGRNM", "熱処理担当"}});
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW03"}, {"TGSEQNO", 1}, {"TANTOCD", "000003"}, {"YUUSENJYUN", 1}});
  w.Row("TANTOTBL", {{"TANTOWARIGR", "TW03"}, {"TGSEQNO", 2}, {"TANTOCD", "000005"}, {"YUUSENJYUN", 2}});

  struct Step {
    const char* process;
    int setup, manned, group, chain;
  };
  // 1..2 around three steps with the chain inside, then a 5/6 pair.
  const Step steps[] = {{"K010", 10, 20, 1, 0}, {"K020", 30, 60, 0, 1}, {"K030", 45, 90, 2, 1},
                        {"K070", 0, 30, 5, 0},  {"K080", 15, 40, 6, 0}, {"K999", 0, 10, 0, 0}};
  // The header row with KPSEQNO 0, as in ProcessPatterns. The steps take KPSEQNO 1..6 in array
  // order.
  w.Row("KPTNMST", {{"KOTEIPTNCD", "PT04"}, {"KPSEQNO", 0}, {"KOTEIPTNNM", "グループ付き部品"}});
  int seq = 1;
  for (const auto& s : steps)
    w.Row("KPTNMST", {{"KOTEIPTNCD", "PT04"}, {"KPSEQNO", seq++}, {"KOTEIPTNNM", "グループ付き部品"},
                      {"KEIKOTEICD", s.process}, {"NISUU", 1}, {"KEIDANH", s.setup}, {"KEIYUJINH", s.manned},
                      {"KEIMUJINH", 0}, {"KEIATODANH", 0}, {"SICD", nullptr}, {"DANCALCKBN", 0},
                      {"YUJINCALCKBN", 1}, {"MUJINCALCKBN", 0}, {"ATODANCALKBN", 0}, {"GROUPKBN", s.group},
                      {"JUNKOKBN", s.chain}});
}
// ---- end of process group demo rows ------------------------------------------

// ---- deployment demo rows ------------------------------------------------------
// Deploy processes: K110 deploys part P0007 (a machined S45C block cut from
// round bar) from pattern PT05 with the separator "-", K120 deploys P0002
// from the same pattern with no separator set. PT05 runs cutting, the CAM step K130 and
// inspection; PT06 holds the deploy process K110 itself.
void DeploymentRows(Writer& w)
{
  struct Process {
    const char *cd, *nm, *deployBucd, *deployPtn, *delimiter;
    int camMake, cam, camLt, setup, manned;
  };
  // K120's empty delimiter becomes a NULL DELIMITER. Only K130 has CAMFLG 1 and a CAMLT of 3.
  const Process processes[] = {
      {"K110", "CAM展開", "P0007", "PT05", "-", 1, 0, 0, 10, 20},
      {"K120", "CAM展開(区切りなし)", "P0002", "PT05", "", 1, 0, 0, 10, 20},
      {"K130", "CAMデータ作成", "", "", "", 0, 1, 3, 5, 40},
  };
  // Display order continues at 11, after K070..K100 took 7..10.
  int order = 11;
  for (const auto& p : processes)
    w.Row("KOUTEIKMST",
          {{"KEIKOTEICD", p.cd}, {"KOTEINM", p.nm}, {"KOTEINM_S", p.nm}, {"GKOTEICD", "G10"}, {"DAINITEICD", "D1"},
           {"CYUNITEICD", "C1"}, {"KIKAIWARIGR", nullptr}, {"TANTOWARIGR", "TW01"}, {"TORIKBN", 0},
           {"WARITUKEKBN", 0}, {"KKBN", 0}, {"YUUJINKBN", 0}, {"MTANKA", 3000}, {"MYUJINTANKA", 3000},
           {"MMUJINTANKA", 800}, {"STWARIFLG", 0}, {"JIKANKAKUD", 0}, {"JIKANKAKUH", 0}, {"DANH", p.setup},
           {"STDYUJINH", p.manned}, {"STDMUJINH", 0}, {"STDATODANH", 0}, {"TANTOGAEKBN", 0}, {"UNYOKBN", 0},
           {"ALLOWMAEDANH", 0}, {"ALLOWYUJINH", 0}, {"ALLOWMUJINH", 1}, {"ALLOWATODANH", 0},
           {"CAMFLG", p.cam}, {"INFOFLG", 0}, {"CAMMAKEFLG", p.camMake}, {"CAMLT", p.camLt},
           {"DEPLOYBUCD", *p.deployBucd ? Json(p.deployBucd) : Json(nullptr)},
           {"DEPLOYKOTEIPTNCD", *p.deployPtn ? Json(p.deployPtn) : Json(nullptr)},
           {"DELIMITER", *p.delimiter ? Json(p.delimiter) : Json(nullptr)}, {"HYOUJIJYUN", order++}});

  // Same header-plus-steps layout as ProcessPatterns, with zero minutes on every step.
  const auto pattern = [&w](const char* cd, const char* name, const std::vector<const char*>& steps) {
    w.Row("KPTNMST", {{"KOTEIPTNCD", cd}, {"KPSEQNO", 0}, {"KOTEIPTNNM", name}});
    int seq = 1;
    for (const char* process : steps)
      w.Row("KPTNMST", {{"KOTEIPTNCD", cd}, {"KPSEQNO", seq++}, {"KOTEIPTNNM", name}, {"KEIKOTEICD", process},
                        {"NISUU", 1}, {"KEIDANH", 0}, {"KEIYUJINH", 0}, {"KEIMUJINH", 0}, {"KEIATODANH", 0},
                        {"SICD", nullptr}, {"DANCALCKBN", 0}, {"YUJINCALCKBN", 0}, {"MUJINCALCKBN", 0},
                        {"ATODANCALKBN", 0}, {"GROUPKBN", 0}, {"JUNKOKBN", 0}});
  };
  pattern("PT05", "CAM展開", {"K010", "K130", "K060"});
  pattern("PT06", "展開工程を含む", {"K010", "K110"});
  w.Row("BUZAIMST", {{"BUZAICD", "BZ01"}, {"BUZAINM1", "丸棒"}, {"BUZAINM2", "φ50"}});
  // P0007 is the part K110 deploys. It uses S45C and raw stock BZ01, the BUZAIMST row written just
  // above.
  w.Row("BUHINMST", {{"BUCD", "P0007"}, {"BUNM", "CAMブロック"}, {"ZAISITUCD", "S45C"}, {"ZAISITU", "S45C"},
                     {"BUSIZE", "50x50x20"}, {"BSYUBETUCD", "B1"}, {"BUZAICD", "BZ01"}, {"DENFLG", 0}, {"JIGUFLG", 0}});
}
// ---- end of deployment demo rows ---------------------------------------------

}  // namespace

DemoSite FillDemoSite(sqlite3* db, const ServerClock& clock)
{
  // now must begin "YYYY-MM-DD": the year is read from characters 0..3, the month from 5..6 and
  // the day from 8..9. today is that date's day count.
  const std::string now = clock.NowText();
  const long long today =
      DaysFromCivil(std::stoi(now.substr(0, 4)), std::stoi(now.substr(5, 2)), std::stoi(now.substr(8, 2)));

  // Runs before the transaction opens.
  CreateSequenceTable(db);
  Transaction tx(db, true);
  Writer w(db, now);
  // Masters runs first because later builders use its codes. Orders runs before PlanModelRows and
  // SubOperationSourceRows, which update or look up its rows.
  Masters(w);
  Calendars(w, clock.Year());
  TimePatterns(w);
  Settings(w, clock.Year());
  ProcessPatterns(w);
  const long long lastStep = Orders(w, today);
  PlanModelRows(db, w, now);  // plan model demo rows
  SubOperationSourceRows(db, w);  // sub-operation source demo rows
  ProcessGroupRows(w);        // process group demo rows
  DeploymentRows(w);          // deployment demo rows
  // Step ids and group ids continue above what the demo orders use.
  SeedSequence(db, "keikakumst", lastStep + 1);
  SeedSequence(db, "grseqno", 1);
  // EditedOrder numbers its steps from MAX(KMSEQNO) in the table. Its return value then seeds the
  // sequence again, one above its last step.
  SeedSequence(db, "keikakumst", EditedOrder(w, db, today) + 1);  // the order for the order endpoints
  // Runs after EditedOrder so that its IDs follow the edited order's.
  ChildOrderRows(w, db, today);  // child order demo rows
  // One commit covers every builder's rows.
  tx.Commit();

  DemoSite site;
  // The five operator codes written by Masters.
  site.operators = {"000001", "000002", "000003", "000004", "000005"};
  // The names of the tables and columns Writer skipped.
  site.gaps = w.Gaps();
  return site;
}

}  // namespace appserver
