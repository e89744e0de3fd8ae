/*
 * Validates the JSON bodies of the calendar and time-pattern saves and rewrites the matching
 * SQLite rows. Each save function checks every element with the helpers above it, collects the
 * validated rows and rejects repeated keys through a set. Only then does it open a transaction,
 * delete the range it owns and insert the collected rows, with the audit columns from Audit. Every
 * check runs before the transaction, so a RequestError leaves the tables as they were. The
 * calendar range comes from CalStart, and the pattern range comes from SettingOn flags.
 */
#include "calendar_save.h"

#include <set>
#include <tuple>
#include <vector>

#include <sqlite3.h>

#include "server_clock.h"
#include "site_answers.h"

namespace appserver {

namespace {

// Every validation failure comes through here as a 400 that names the offending field, so no
// caller goes on past a bad value.
[[noreturn]] void Bad(const std::string& field, const std::string& message)
{
  throw RequestError(400, field, message);
}

// Only string values count. "1" and the three spellings of true turn a flag on. Anything else, a
// missing key or a JSON number 1 leaves it off.
bool SettingOn(const Json& settings, const char* key)
{
  const auto it = settings.find(key);
  if (it == settings.end() || !it->is_string())
    return false;
  const std::string v = it->get<std::string>();
  return v == "1" || v == "true" || v == "True" || v == "TRUE";
}

// The window's first year comes from the CALSTART setting parsed by std::stoi, which reads the
// leading digits ("2024x" gives 2024). A missing, non-text or non-numeric value falls back to the
// clock's year.
int CalStart(sqlite3* db, const ServerClock& clock)
{
  const Json settings = SiteSettings(db);
  const auto it = settings.find("CALSTART");
  if (it != settings.end() && it->is_string()) {
    try {
      return std::stoi(it->get<std::string>());
    } catch (...) {
    }
  }
  return clock.Year();
}

// Both checks end in Bad, so the returned reference always points at an array inside body.
const Json& ArrayMember(const Json& body, const char* name)
{
  if (!body.is_object())
    Bad("body", "the body is not a JSON object");
  const auto it = body.find(name);
  if (it == body.end() || !it->is_array())
    Bad(name, std::string("\"") + name + "\" is not an array");
  return *it;
}

// Accepts JSON integers, and floats with no fraction: 5.0 gives 5, while 5.5 is rejected. A
// missing member is a 400 as well.
long long Integer(const Json& o, const std::string& name)
{
  const auto it = o.find(name);
  if (it == o.end())
    Bad(name, name + " is missing");
  if (it->is_number_integer())
    return it->get<long long>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (d == static_cast<double>(static_cast<long long>(d)))
      return static_cast<long long>(d);
  }
  Bad(name, name + " is not a whole number");
}

// A text member of at most maxLength characters (its column's) without
// control characters but TAB, CR and LF; null counts as the empty text.
std::string Text(const Json& o, const std::string& name, size_t maxLength)
{
  const auto it = o.find(name);
  if (it == o.end())
    Bad(name, name + " is missing");
  if (it->is_null())
    return "";
  if (!it->is_string())
    Bad(name, name + " is not a text");
  const std::string s = it->get<std::string>();
  CheckStoredText(name, s, maxLength);
  return s;
}

// The characters a day slot of CTABLE may hold. Any other punctuation fails the save.
bool DayCode(char c)
{
  return c == ' ' || c == '#' || c == '@' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

// Gregorian leap rule: February 2024 and 2000 give 29, February 2100 gives 28. The month must
// already be 1..12, because it indexes the table directly.
int DaysInMonth(long long year, long long month)
{
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
    return 29;
  return days[month - 1];
}

// A resource code of at most 10 characters of printable ASCII or UTF-8
// text, with the ";digit" a calendar pattern number adds.
bool GoodCode(const std::string& code)
{
  // For example, "M003;2" is checked as "M003". A trailing ";0" stays in and then fails the ';'
  // test below.
  std::string base = code;
  if (base.size() >= 2 && base[base.size() - 2] == ';' && base.back() >= '1' && base.back() <= '9')
    base.resize(base.size() - 2);
  if (base.empty() || base.size() > 40 || HoldsControlCharacter(base))
    return false;
  size_t chars = 0;
  for (unsigned char c : base) {
    if (c < 0x20 || c == 0x7f || c == ';')
      return false;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so chars is the number of code points:
    // "旋盤" is 6 bytes but 2 characters.
    if ((c & 0xc0) != 0x80)
      ++chars;
  }
  return chars <= 10;
}

// '@' is 0, 'A'..'Z' 1..26, 'a'..'z' 27..52, '0'..'9' 53..62; -1 otherwise.
int PatternIndex(const std::string& ptcd)
{
  // Anything but a single byte gives -1, multibyte characters included.
  if (ptcd.size() != 1)
    return -1;
  const char c = ptcd[0];
  if (c == '@')
    return 0;
  if (c >= 'A' && c <= 'Z')
    return c - 64;
  if (c >= 'a' && c <= 'z')
    return c - 70;
  // '0' is 48, and 48 + 5 gives 53.
  if (c >= '0' && c <= '9')
    return c + 5;
  return -1;
}

// Binds four consecutive parameters from first: the creator's code and time, then the updater's
// code and time. Both pairs get the same operator and moment, because every row is written fresh.
void Audit(Statement& st, int first, const std::string& tantoCd, const std::string& now)
{
  st.Bind(first, tantoCd).Bind(first + 1, now).Bind(first + 2, tantoCd).Bind(first + 3, now);
}

}  // namespace

void SaveCalendar(sqlite3* db, const Json& body, const std::string& tantoCd, const ServerClock& clock)
{
  const Json& items = ArrayMember(body, "calendar");
  const int start = CalStart(db, clock);

  struct Row {
    std::string ckbn, ccd;
    long long year, month;
    std::string ctable;
  };
  std::vector<Row> rows;
  // The key (kind, code, year, month) is what one CALENDAR row stands for, so a second element
  // with the same key is rejected.
  std::set<std::tuple<std::string, std::string, long long, long long>> keys;
  for (const Json& e : items) {
    if (!e.is_object())
      Bad("calendar", "an element is not an object");
    Row r;
    r.ckbn = Text(e, "ckbn", 1);
    if (r.ckbn.size() != 1 || std::string("ZPTUKGJB").find(r.ckbn) == std::string::npos)
      Bad("ckbn", "unknown calendar kind");
    r.ccd = Text(e, "ccd", 12);  // ten characters and a pattern number ";N"
    // Kind Z must use the code ALL. Every other kind needs a code that GoodCode accepts.
    if (r.ckbn == "Z" ? r.ccd != "ALL" : !GoodCode(r.ccd))
      Bad("ccd", "bad code");
    r.year = Integer(e, "cyear");
    r.month = Integer(e, "cmonth");
    if (r.month < 1 || r.month > 12)
      Bad("cmonth", "bad month");
    // With start 2024, the years 2024..2033 pass: the same ten years the delete below clears.
    if (r.year < start || r.year > start + 9)
      Bad("cyear", "month outside the calendar window");
    r.ctable = Text(e, "ctable", 31);
    // Shorter tables pass, for example 20 codes for a 31-day month. An empty table passes too and
    // is stored as NULL.
    if (static_cast<int>(r.ctable.size()) > DaysInMonth(r.year, r.month))
      Bad("ctable", "more day codes than the month has days");
    for (char c : r.ctable)
      if (!DayCode(c))
        Bad("ctable", "bad day code");
    if (!keys.insert({r.ckbn, r.ccd, r.year, r.month}).second)
      Bad("calendar", "a month is given twice");
    rows.push_back(std::move(r));
  }

  const std::string now = clock.NowText();
  Transaction tx(db);
  // Clears the whole window, not only the months the body names, so any month left out of the body
  // ends with no row.
  Statement del(db, "DELETE FROM CALENDAR WHERE CYEAR BETWEEN ? AND ?");
  del.Bind(1, static_cast<long long>(start)).Bind(2, static_cast<long long>(start + 9));
  del.Step();
  Statement ins(db,
                "INSERT INTO CALENDAR (CKBN, CCD, CYEAR, CMONTH, CTABLE, INPTANTOCD, INPYMD, UPDTANTOCD, UPDYMD)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const Row& r : rows) {
    ins.Reset();
    ins.Bind(1, r.ckbn).Bind(2, r.ccd).Bind(3, r.year).Bind(4, r.month);
    if (r.ctable.empty())
      ins.BindNull(5);
    else
      ins.Bind(5, r.ctable);
    Audit(ins, 6, tantoCd, now);
    ins.Step();
  }
  tx.Commit();
}

void SaveTimeTable(sqlite3* db, const Json& body, const std::string& tantoCd, const ServerClock& clock)
{
  const Json& items = ArrayMember(body, "timetbl");

  const Json settings = SiteSettings(db);
  // The highest PatternIndex allowed per kind. 26 admits '@' and 'A'..'Z', 52 adds 'a'..'z', and
  // 62 adds '0'..'9'. USERCODE83 wins over USERCODE03, which wins over USERCODE12. USERCODE12
  // widens only kind T.
  int lastTanto = 26, lastOther = 26;
  if (SettingOn(settings, "USERCODE83")) {
    lastTanto = lastOther = 52;
  } else if (SettingOn(settings, "USERCODE03")) {
    lastTanto = lastOther = 62;
  } else if (SettingOn(settings, "USERCODE12")) {
    lastTanto = 52;
  }
  auto lastOf = [&](const std::string& rkbn) { return rkbn == "T" ? lastTanto : lastOther; };

  struct Row {
    std::string rkbn, ptcd, ptnm;
    long long times[10], timee[10], nouryoku[10];
    std::string kbn[10];
  };
  std::vector<Row> rows;
  std::set<std::pair<std::string, std::string>> keys;
  for (const Json& e : items) {
    if (!e.is_object())
      Bad("timetbl", "an element is not an object");
    Row r;
    r.rkbn = Text(e, "rkbn", 1);
    if (r.rkbn != "T" && r.rkbn != "K" && r.rkbn != "G")
      Bad("rkbn", "unknown pattern kind");
    r.ptcd = Text(e, "ptcd", 2);
    const int index = PatternIndex(r.ptcd);
    // With the defaults, "a" (index 27) is beyond 26 and is rejected for every kind.
    if (index < 0 || index > lastOf(r.rkbn))
      Bad("ptcd", "bad pattern code");
    r.ptnm = Text(e, "ptnm", 40);
    for (int j = 0; j < 10; ++j) {
      char nn[3];
      std::snprintf(nn, sizeof nn, "%02d", j + 1);
      r.times[j] = Integer(e, std::string("times") + nn);
      r.timee[j] = Integer(e, std::string("timee") + nn);
      // Times are hhmm integers: 1730 passes, 1760 fails the minute test, and 2400 passes. A bad
      // start or end time is reported under the timesNN name.
      for (long long t : {r.times[j], r.timee[j]})
        if (t < 0 || t > 2400 || t % 100 >= 60)
          Bad(std::string("times") + nn, "bad time");
      r.kbn[j] = Text(e, std::string("kbn") + nn, 2);
      for (char c : r.kbn[j])
        if (c < '0' || c > '9')
          Bad(std::string("kbn") + nn, "bad level");
      r.nouryoku[j] = Integer(e, std::string("nouryoku") + nn);
      if (r.nouryoku[j] < 0 || r.nouryoku[j] > 9)
        Bad(std::string("nouryoku") + nn, "bad capacity");
    }
    // Each (kind, code) may appear once, the same key the delete uses.
    if (!keys.insert({r.rkbn, r.ptcd}).second)
      Bad("timetbl", "a pattern is given twice");
    rows.push_back(std::move(r));
  }

  const std::string now = clock.NowText();
  Transaction tx(db);
  {
    // The rows of the replaced range, found by their pattern number.
    std::vector<std::pair<std::string, std::string>> gone;
    // Reads every existing row and filters it with the same PatternIndex and range as the body
    // checks. Rows whose kind or code lies outside the current range stay in the table.
    Statement sel(db, "SELECT RKBN, PTCD FROM TIMETBL");
    while (sel.Step()) {
      const std::string rkbn = sel.Text(0);
      const std::string ptcd = sel.Text(1);
      if (rkbn != "T" && rkbn != "K" && rkbn != "G")
        continue;
      const int index = PatternIndex(ptcd);
      if (index >= 0 && index <= lastOf(rkbn))
        gone.emplace_back(rkbn, ptcd);
    }
    Statement del(db, "DELETE FROM TIMETBL WHERE RKBN = ? AND PTCD = ?");
    for (const auto& [rkbn, ptcd] : gone) {
      del.Reset();
      del.Bind(1, rkbn).Bind(2, ptcd);
      del.Step();
    }
  }
  // The column list follows the order the binding loop walks: three leading columns, then TIMES,
  // TIMEE, KBN and NOURYOKU for each period, then four audit columns. That makes 47 parameters.
  std::string sql = "INSERT INTO TIMETBL (RKBN, PTCD, PTNM";
  std::string marks = "?, ?, ?";
  for (int j = 1; j <= 10; ++j) {
    char nn[3];
    std::snprintf(nn, sizeof nn, "%02d", j);
    sql += std::string(", TIMES") + nn + ", TIMEE" + nn + ", KBN" + nn + ", NOURYOKU" + nn;
    marks += ", ?, ?, ?, ?";
  }
  sql += ", INPTANTOCD, INPYMD, UPDTANTOCD, UPDYMD) VALUES (" + marks + ", ?, ?, ?, ?)";
  Statement ins(db, sql);
  for (const Row& r : rows) {
    ins.Reset();
    ins.Bind(1, r.rkbn).Bind(2, r.ptcd);
    if (r.ptnm.empty())
      ins.BindNull(3);
    else
      ins.Bind(3, r.ptnm);
    // Parameters 4..43 take the ten periods, four each. After the loop i is 44, so Audit fills
    // 44..47.
    int i = 4;
    for (int j = 0; j < 10; ++j) {
      ins.Bind(i, r.times[j]).Bind(i + 1, r.timee[j]);
      i += 2;
      if (r.kbn[j].empty())
        ins.BindNull(i++);
      else
        ins.Bind(i++, r.kbn[j]);
      ins.Bind(i++, r.nouryoku[j]);
    }
    Audit(ins, i, tantoCd, now);
    ins.Step();
  }
  tx.Commit();
}

}  // namespace appserver
