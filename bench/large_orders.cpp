// The large orders of the benchmarks and of the stand-in's tests that
// measure it from outside: written straight into a site database, and the
// save bodies the program would send for them.
#include "large_orders.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "component/hv_request.h"
#include "platform/http_client.h"

namespace bench_orders {

using Json = nlohmann::ordered_json;

// Runs the SQL through sqlite3_exec with no callback, so any rows it returns are dropped. The
// error text comes from SQLite, or is "?" when none was set; nothing is freed because the process
// exits at once.
void Exec(sqlite3* db, const std::string& sql)
{
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// Opens the site database in a transaction that holds a new order of
// `parts` parts (its header rows; the caller adds the parts and commits).
sqlite3* BeginOrder(const std::string& dbPath, long long id, const std::string& number, int parts)
{
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  // A write that finds the database locked by another connection retries for up to 10 s before
  // Exec gives up and exits.
  sqlite3_busy_timeout(db, 10000);
  // The transaction stays open on return, so these header rows commit together with whatever the
  // caller inserts next.
  Exec(db, "BEGIN");
  // `number` is placed between quotes as given, and BUSUU and BULASTNO both take `parts`. For
  // example, id 7, number "B1" and 3 parts give VALUES (7, 'B1', 'bench', 'C0002', 3, 3).
  Exec(db, "INSERT INTO SEIZOMST (ID, SEIZONO, HINNM1, TOKUICD, BUSUU, BULASTNO) VALUES (" + std::to_string(id) +
               ", '" + number + "', 'bench', 'C0002', " + std::to_string(parts) + ", " + std::to_string(parts) + ")");
  Exec(db, "INSERT INTO SEIZOOPT (SEIZONO, KANRYOFLG) VALUES ('" + number + "', 0)");
  return db;
}

// Keys go into an ordered_json in the order they are set here, so a dump lists them in this order.
// sagyosijino is kmseqno times ten: kmseqno 12 gives 120. koteiseqno repeats koteino.
Json StepMembers(long long kmseqno, int buno, int koteino)
{
  Json s = Json::object();
  s["sagyosijino"] = kmseqno * 10;
  s["kmseqno"] = kmseqno;
  s["buno"] = buno;
  s["koteino"] = koteino;
  s["koteiseqno"] = koteino;
  s["keikoteicd"] = "K020";
  s["sagyocd"] = nullptr;
  s["furyocd"] = nullptr;
  s["keikbn"] = 0;
  s["waritukekbn"] = 0;
  s["jkbn"] = 0;
  s["tadaisetkbn"] = 0;
  for (const char* k : {"keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh", "keikonakadanh", "keimaedanh",
                        "keiyujinh", "keimujinh", "keiatodanh", "keinakadanh"})
    s[k] = 0;
  // These overwrite the zeros the loop above set. ordered_json keeps a key at its first insertion,
  // so the key's place in the dump does not move.
  s["keikomaedanh"] = 30;
  s["keikoyujinh"] = 60;
  for (const char* k : {"keikakunisuu", "blocknisuu", "jikankakud", "jikankakuh", "jiokurisuryo", "tadaimin",
                        "tadaimax", "setsuryo"})
    s[k] = 0;
  for (const char* k : {"kikaicd", "tantocd", "jigucd", "kikaiwarigr", "tantowarigr", "sicd", "siwaricd", "knaiyou",
                        "bikou"})
    s[k] = nullptr;
  // Like the two step times above, these replace the nulls just set without moving the keys.
  s["kikaicd"] = "M001";
  s["tantocd"] = "000002";
  for (const char* k : {"wakuymds", "wakuymde", "sagyowakuymd"})
    s[k] = nullptr;
  s["saisouymds"] = "2025-03-05 08:00:00";
  s["saisouymde"] = "2025-03-05 09:30:00";
  s["saichiymds"] = "2025-03-20 08:00:00";
  s["saichiymde"] = "2025-03-20 09:30:00";
  for (const char* k : {"option1", "option2", "option3"})
    s[k] = nullptr;
  s["koteicyakuymd"] = nullptr;
  s["koteinoukiymd"] = nullptr;
  for (const char* k : {"optionfile1", "optionfile2", "optionfile3"})
    s[k] = nullptr;
  s["hacyusuryo"] = 0;
  s["hacyutanka"] = 0;
  s["hacyukin"] = 0;
  s["hacyutanicd"] = 0;
  s["hacyutani"] = nullptr;
  s["kousuu"] = 0;
  s["tantogaekbn"] = 0;
  s["warikokbn"] = 0;
  s["jisekiflg"] = 0;
  s["jymds"] = nullptr;
  s["jymde"] = nullptr;
  s["ratecd"] = nullptr;
  s["fchacyutanka"] = 0;
  s["fchacyukin"] = 0;
  s["convrate"] = 0;
  for (const char* k : {"ratecalckbn1", "ratecalckbn2", "ratecalckbn3"})
    s[k] = 0;
  s["hacyuno"] = nullptr;
  s["hacyuymd"] = nullptr;
  s["motoseizono"] = nullptr;
  s["motobuno"] = 0;
  s["motokoteino"] = 0;
  s["criticalflg"] = 0;
  for (const char* k : {"grseqno", "junfudogrseqno", "renzokukkbn", "renzokukoteino", "kanryoflg"})
    s[k] = 0;
  s["grouptitle"] = nullptr;
  s["groupmark"] = nullptr;
  for (const char* k : {"optionflg1", "optionflg2", "optionflg3"})
    s[k] = 0;
  s["qtx4500key"] = nullptr;
  return s;
}

// buseqno repeats buno, and the names follow it: buno 5 gives "B-5" and "part 5". LargeSaveBody
// overwrites kouteisuu, zuban and zaisitu so they match the database rows.
Json PartMembers(int buno)
{
  Json p = Json::object();
  p["updseqkey"] = 0;
  p["optseqkey"] = 0;
  p["buno"] = buno;
  p["buseqno"] = buno;
  p["jkbn"] = 0;
  p["bucd"] = "P0001";
  p["buban"] = "B-" + std::to_string(buno);
  p["bunm"] = "part " + std::to_string(buno);
  p["oyabuban"] = "";
  p["lotsuryo"] = 0;
  p["suryo"] = 2;
  p["zaisitucd"] = 0;
  p["zaisitu"] = nullptr;
  p["bucyakuymd"] = "2025-03-05 00:00:00";
  p["bunoukiymd"] = "2025-03-31 00:00:00";
  for (const char* k : {"zuban", "zuban2", "buyuusendo"})
    p[k] = nullptr;
  p["denflg"] = 0;
  p["denkyokuoyabuno"] = 0;
  p["kouteisuu"] = 20;
  p["bikou"] = nullptr;
  // This sets boption1 through boption8.
  for (int i = 1; i <= 8; ++i)
    p["boption" + std::to_string(i)] = nullptr;
  for (const char* k : {"sagyocd", "sagyonm", "furyobumoncd", "furyobumon"})
    p[k] = nullptr;
  for (const char* k : {"ksizew", "ksized", "ksizeh", "msizep", "msizel"})
    p[k] = 0;
  for (const char* k : {"sizebikou", "furyocd", "furyonm", "bsyubetucd", "bsyubetunm"})
    p[k] = nullptr;
  p["bukbn"] = 0;
  p["syanikbn"] = 0;
  p["image"] = nullptr;
  p["excelfile"] = nullptr;
  p["clearance"] = 0;
  p["layout"] = nullptr;
  p["gkseqno"] = 0;
  p["kanryoflg"] = 0;
  p["saichiymde"] = "2025-03-20 09:30:00";
  p["printoutflg"] = 0;
  return p;
}

// Orders as an import leaves them: every part from a row (its number, name,
// quantity, drawing number, material and dates) with the steps of one of the
// demo's process patterns in turn (PT01 four steps, PT02 three, PT03 two: three
// a part on average), each step linked to the next in its part.

const std::vector<std::vector<PatternStep>>& DemoPatterns()
{
  // The static local is built once, on the first call. Each step reads {process, supplier, setup,
  // manned} in PatternStep's field order. The three patterns hold 4 + 3 + 2 = 9 steps.
  static const std::vector<std::vector<PatternStep>> patterns = {
      {{"K010", "", 10, 20}, {"K020", "", 30, 60}, {"K040", "S001", 0, 0}, {"K060", "", 0, 15}},
      {{"K010", "", 10, 20}, {"K030", "", 45, 90}, {"K060", "", 0, 15}},
      {{"K050", "", 15, 120}, {"K060", "", 0, 30}}};
  return patterns;
}
// Parts are numbered from 1, so part 1 takes the three-step pattern, part 2 the two-step one and
// part 3 the four-step one. The cycle of 3, 2, 4 steps then repeats.
const std::vector<PatternStep>& PatternOf(int part) { return DemoPatterns()[static_cast<size_t>(part % 3)]; }

// Writes an order of `parts` parts with their pattern's steps straight into
// the site database (prepared statements, one transaction).
void GenerateLargeOrder(const std::string& dbPath, long long id, const std::string& number, int parts,
                        long long firstStep)
{
  sqlite3* db = BeginOrder(dbPath, id, number, parts);
  // A length of -1 reads the SQL up to its NUL. A failed prepare exits, so no statement below is
  // ever null.
  const auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    return st;
  };
  // ?2 is bound once and used three times. The || operator turns the integer into text, so part 2
  // gets 'B-2', 'part 2' and 'DWG-2', the same strings LargeSaveBody sends. ?3 is the step count.
  sqlite3_stmt* part = prepare(
      "INSERT INTO BUHINKOMST (SEIZONO, BUNO, BUSEQNO, BUCD, BUBAN, BUNM, SURYO, ZUBAN, ZAISITU, KOUTEISUU,"
      " CYAKUYMD, KNOUKIYMD1) VALUES (?1, ?2, ?2, 'P0001', 'B-' || ?2, 'part ' || ?2, 2, 'DWG-' || ?2, 'S45C', ?3,"
      " '2025-03-05 00:00:00', '2025-03-31 00:00:00')");
  sqlite3_stmt* partOpt = prepare("INSERT INTO BUHINKOOPT (SEIZONO, BUNO, KANRYOFLG) VALUES (?1, ?2, 0)");
  // BUNO repeats BUSEQNO (?3) and KOTEINO repeats KOTEISEQNO (?4). KEIH is setup plus manned, so a
  // K020 step stores 30 + 60 = 90. NULLIF stores an empty supplier as NULL.
  sqlite3_stmt* step = prepare(
      "INSERT INTO KEIKAKUMST (KMSEQNO, SEIZONO, BUSEQNO, KOTEISEQNO, BUNO, KOTEINO, KEIKOTEICD, KEIH,"
      " KEIKOMAEDANH, KEIKOYUJINH, WARITUKEKBN, SICD, KIKAICD, TANTOCD, SAISOUYMDS, SAISOUYMDE, SAICHIYMDS,"
      " SAICHIYMDE) VALUES (?1, ?2, ?3, ?4, ?3, ?4, ?5, ?6 + ?7, ?6, ?7, 0, NULLIF(?8, ''), 'M001', '000002',"
      " '2025-03-05 08:00:00', '2025-03-05 09:30:00', '2025-03-20 08:00:00', '2025-03-20 09:30:00')");
  sqlite3_stmt* stepOpt = prepare("INSERT INTO KEIKAKUOPT (KMSEQNO, KANRYOFLG) VALUES (?1, 0)");
  // Each link joins step ?1 to step ?1 + 1 within the same order.
  sqlite3_stmt* link = prepare("INSERT INTO LINKMST (MOTOKMSEQNO, SAKIKMSEQNO, MOTOSEIZONO, SAKISEIZONO)"
                               " VALUES (?1, ?1 + 1, ?2, ?2)");
  // An INSERT must finish with SQLITE_DONE. The reset lets the statement run again. Bindings
  // survive a reset, so every parameter is bound again on each pass.
  const auto run = [&](sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_reset(st);
  };
  // Step numbers run on across parts. With firstStep 100 and 2 parts, part 1 gets 100–102 and part
  // 2 gets 103–104. The links are 100→101, 101→102 and 103→104, and no link crosses a part.
  long long k = firstStep;
  for (int p = 1; p <= parts; ++p) {
    const auto& steps = PatternOf(p);
    // The order number is bound as TRANSIENT and copied. The pattern strings at binds 5 and 8 are
    // string literals in a static vector, so SQLITE_STATIC is enough for them.
    sqlite3_bind_text(part, 1, number.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(part, 2, p);
    sqlite3_bind_int(part, 3, static_cast<int>(steps.size()));
    run(part);
    sqlite3_bind_text(partOpt, 1, number.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(partOpt, 2, p);
    run(partOpt);
    for (size_t s = 0; s < steps.size(); ++s, ++k) {
      sqlite3_bind_int64(step, 1, k);
      sqlite3_bind_text(step, 2, number.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(step, 3, p);
      sqlite3_bind_int(step, 4, static_cast<int>(s + 1));
      sqlite3_bind_text(step, 5, steps[s].process, -1, SQLITE_STATIC);
      sqlite3_bind_int(step, 6, steps[s].setup);
      sqlite3_bind_int(step, 7, steps[s].manned);
      sqlite3_bind_text(step, 8, steps[s].supplier, -1, SQLITE_STATIC);
      run(step);
      sqlite3_bind_int64(stepOpt, 1, k);
      run(stepOpt);
      // The last step of a part starts no link.
      if (s + 1 < steps.size()) {
        sqlite3_bind_int64(link, 1, k);
        sqlite3_bind_text(link, 2, number.c_str(), -1, SQLITE_TRANSIENT);
        run(link);
      }
    }
  }
  // The statements are finalized before closing, because sqlite3_close refuses with SQLITE_BUSY
  // while prepared statements remain.
  for (sqlite3_stmt* st : {part, partOpt, step, stepOpt, link})
    sqlite3_finalize(st);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// The save of such an order as the program writes it: every member of a
// part and a step (the member lists of the program's writers), the values
// an import sets, the links within each part.
std::string LargeSaveBody(const std::string& number, int parts, long long firstStep)
{
  // The body is put together as text so the parts, processes and links arrays can be appended as
  // they are produced. busuu and bulastno equal `parts`, as in BeginOrder.
  std::string text = "{\"seizomst\":" +
                     Json({{"seizono", number}, {"keih", 0}, {"busuu", parts}, {"bulastno", parts}}).dump() +
                     ",\"seizoopt\":" +
                     Json({{"seizono", number}, {"keizanh", 0}, {"kanryoflg", 0}, {"color", 0}}).dump();
  // Steps and links are gathered apart and placed after the parts array. The top-level order is
  // seizomst, seizoopt, parts, processes, links.
  std::string steps, links;
  text += ",\"parts\":[";
  // The numbering is the same as in GenerateLargeOrder, so with the same firstStep each kmseqno
  // here names the row written there.
  long long k = firstStep;
  for (int p = 1; p <= parts; ++p) {
    const auto& pattern = PatternOf(p);
    Json part = PartMembers(p);
    part["kouteisuu"] = pattern.size();
    part["zuban"] = "DWG-" + std::to_string(p);
    part["zaisitu"] = "S45C";
    text += (p > 1 ? "," : "") + part.dump();
    for (size_t s = 0; s < pattern.size(); ++s, ++k) {
      Json step = StepMembers(k, p, static_cast<int>(s + 1));
      step["keikoteicd"] = pattern[s].process;
      step["keikomaedanh"] = pattern[s].setup;
      step["keikoyujinh"] = pattern[s].manned;
      // An empty supplier becomes null, as NULLIF makes it in the database.
      step["sicd"] = *pattern[s].supplier ? Json(pattern[s].supplier) : Json(nullptr);
      steps += (steps.empty() ? "" : ",") + step.dump();
      // Step positions are 1-based. Part 1's first step at k 100 yields motokmseqno 100,
      // motokoteino 1, sakikmseqno 101, sakikoteino 2, with both buno 1.
      if (s + 1 < pattern.size())
        links += std::string(links.empty() ? "" : ",") +
                 Json({{"motokmseqno", k}, {"motokoteino", s + 1}, {"motobuno", p}, {"sakikmseqno", k + 1},
                       {"sakikoteino", s + 2}, {"sakibuno", p}})
                     .dump();
    }
  }
  // The delete lists and gaicyukouho are sent empty.
  text += "],\"processes\":[" + steps + "],\"links\":[" + links +
          "],\"delete_kmseqno\":[],\"delete_buno\":[],\"gaicyukouho\":[]}";
  return text;
}

httplib::Headers ProgramHeaders(const std::string& token, const std::string& logId, std::string& contentType)
{
  // The client exists only so PrepareSessionHeaders can fill its headers, which are then copied
  // over. Content-Type is matched in any case and handed back apart.
  plat::THttpClient http;
  PrepareSessionHeaders(http, QString::fromStdString(token), QStringLiteral("Bearer"));
  httplib::Headers headers;
  for (const auto& [name, value] : http.Headers()) {
    if (name.compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0)
      contentType = value.toStdString();
    else
      headers.emplace(name.toStdString(), value.toStdString());
  }
  // exelogid is added only when a log id is given.
  if (!logId.empty())
    headers.emplace("exelogid", logId);
  return headers;
}

long StatusKb(pid_t pid, const char* field)
{
  // A missing file or a missing field leaves the loop and returns 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  // rfind at position 0 tests for a line starting with "field:". For "VmRSS:   12345 kB",
  // std::stol skips the spaces and stops at " kB", giving 12345.
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0)
      return std::stol(line.substr(prefix.size()));
  return 0;
}

}  // namespace bench_orders
