/*
 * Streams the JSON answer for one production order, read from the site's SQLite tables, in pieces
 * as large as the caller asks for. The OrderAnswer constructor reads the order's product row by
 * its id inside the read transaction that State opens, so every later statement sees the same
 * snapshot. Next then calls State::Step repeatedly, and each call writes one array element or one
 * section boundary. Static Field tables pair each answer key with its SQL expression and value
 * kind: SelectList turns a table into a column list, and PutFields writes the row back by the same
 * positions. Text is escaped by hand and numbers are formatted to match the JSON library's output,
 * with the library as the fallback for text that is not valid UTF-8.
 */
#include "order_read.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include <sqlite3.h>

namespace appserver {

namespace {

// Process-wide count of array elements written by every OrderAnswer, raised with relaxed
// increments in State::Separate and read by OrderRecordsRead; it is never reset.
std::atomic<long long> recordsRead{0};

// One member of an answer object: its key, its kind ('i' whole number,
// 'f' number, 's' text, 'd' date) and the SQL expression it comes from
// ("NULL" where this site keeps no such value).
struct Field {
  std::string key;
  // Only 'i' and 'f' get numeric handling in PutValue and only 'd' gets date handling; any other
  // letter, 's' included, is written as text.
  char kind;
  std::string expr;
};

using Fields = std::vector<Field>;

void Add(Fields& f, const std::string& key, char kind, const std::string& expr) { f.push_back({key, kind, expr}); }

// key1..keyN from column1..columnN.
void AddRange(Fields& f, const std::string& key, int from, int to, char kind, const std::string& column)
{
  // Both ends are inclusive: AddRange(f, "userco", 1, 6, 's', "M.USERCO") adds userco1..userco6,
  // read from M.USERCO1..M.USERCO6.
  for (int i = from; i <= to; ++i)
    f.push_back({key + std::to_string(i), kind, column + std::to_string(i)});
}

// Joins the expressions with ", " in table order, so the row's column i is the value of fields[i].
// PutFields, PutProcess and the constructor rely on this position-for-position match, so
// reordering a table moves its columns too.
std::string SelectList(const Fields& fields)
{
  std::string sql;
  for (const Field& f : fields)
    sql += (sql.empty() ? "" : ", ") + f.expr;
  return sql;
}

// The answer's text is written here as it is read, value by value, in the
// very form the JSON library gives a document (compact, members in order,
// its number formats and escapes), so that a client sees the same bytes as
// from an answer built whole.

void PutKey(std::string& out, const std::string& key)
{
  // The key is written without escaping, which holds only because every key in this file is plain
  // lowercase ASCII with no quote or backslash.
  out += '"';
  out += key;
  out += "\":";
}

void PutInt(std::string& out, long long value)
{
  // Twenty-four characters hold any long long in base 10; the longest is the 20-character minimum
  // value with its sign.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, static_cast<size_t>(end - text));
}

void PutReal(std::string& out, double value)
{
  // JSON has no NaN or infinity, so such a value becomes null rather than text a parser would
  // refuse.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[64];
  // Uses the JSON library's own shortest round-trip formatter, so a double prints exactly as it
  // would in a dumped document.
  const char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
  out.append(text, static_cast<size_t>(end - text));
}

// The length of the UTF-8 sequence at `p` (its first byte 0x80 or above),
// 0 when it is not a valid one (overlong, a surrogate, past U+10FFFF, cut).
size_t Utf8Sequence(const unsigned char* p, size_t left)
{
  // Checks that byte i exists within `left` and lies in [lo, hi]; the default range 0x80..0xBF is
  // any continuation byte, and a sequence cut short by the end of the text fails here.
  const auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  const unsigned char c = p[0];
  // Leads 0xC0 and 0xC1 are left out because they could only encode overlong two-byte forms of
  // ASCII.
  if (c >= 0xC2 && c <= 0xDF)
    return cont(1) ? 2 : 0;
  // After 0xE0 the second byte must be at least 0xA0; a lower one would encode a code point below
  // U+0800 in three bytes, which is overlong.
  if (c == 0xE0)
    return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
    return cont(1) && cont(2) ? 3 : 0;
  // After 0xED the second byte is capped at 0x9F; higher values would encode U+D800..U+DFFF, the
  // surrogates.
  if (c == 0xED)
    return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  // After 0xF0 the second byte starts at 0x90, which shuts out overlong four-byte forms of points
  // below U+10000.
  if (c == 0xF0)
    return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3)
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // After 0xF4 the second byte is capped at 0x8F, which keeps the value at or below U+10FFFF;
  // leads 0xF5 and above, and stray continuation bytes, fall through to 0.
  if (c == 0xF4)
    return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

void PutText(std::string& out, std::string_view text)
{
  // Where this value's text starts, so a value found not to be UTF-8 can be cut back and written
  // whole by the library instead.
  const size_t mark = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out += '"';
  size_t plain = 0;  // the first byte not copied yet
  // Ordinary bytes are not copied one by one: `plain` marks the start of the pending run, and a
  // run is appended in one piece only when an escape or the end interrupts it.
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const size_t length = Utf8Sequence(p + i, n - i);
      if (length == 0) {
        // Not UTF-8: sent with replacement characters, as every answer is.
        out.resize(mark);
        out += DumpJson(Json(std::string(text)));
        return;
      }
      i += length;
      continue;
    }
    // Printable ASCII other than quote and backslash, including 0x7F, needs no escape and stays in
    // the pending run.
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    // Flushes the run before the escape: for a"b this writes a, then \" at the quote, and the
    // trailing b is flushed after the loop, giving "a\"b".
    out.append(text.data() + plain, i - plain);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
    // The escaped byte is consumed, and the next run starts just after it.
    plain = ++i;
  }
  out.append(text.data() + plain, n - plain);
  out += '"';
}

// sqlite3_column_bytes is called after sqlite3_column_text, so the length is that of the UTF-8
// text just fetched. The view points into the statement and is valid only until the statement
// steps or resets.
std::string_view ColumnText(sqlite3_stmt* st, int column)
{
  // A null pointer, which a NULL value gives, yields an empty view rather than a dangling one.
  const auto* p = sqlite3_column_text(st, column);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, column)))
           : std::string_view();
}

// A column's value by its kind: NULL as null, a date as
// "YYYY-MM-DD HH:NN:SS" (a bare day at midnight; an empty one as null).
void PutValue(std::string& out, sqlite3_stmt* st, int column, char kind)
{
  // NULL is checked before the kind, so a NULL column of any kind is written as null.
  if (sqlite3_column_type(st, column) == SQLITE_NULL) {
    out += "null";
    return;
  }
  switch (kind) {
    case 'i':
      return PutInt(out, sqlite3_column_int64(st, column));
    case 'f':
      return PutReal(out, sqlite3_column_double(st, column));
    case 'd': {
      const std::string_view text = ColumnText(st, column);
      if (text.empty()) {
        out += "null";
      } else if (text.size() == 10) {
        PutText(out, std::string(text) + " 00:00:00");
      } else {
        // A longer value is cut to its first 19 characters, dropping anything past the seconds; a
        // value shorter than 19 but not 10 is written as it is.
        PutText(out, text.substr(0, 19));
      }
      return;
    }
    default:
      return PutText(out, ColumnText(st, column));
  }
}

// The members of `fields` from the row's columns first, first+1, ..., each
// after a comma but the first (`open`: none before it).
void PutFields(std::string& out, sqlite3_stmt* st, int first, const Fields& fields, bool open = true)
{
  for (size_t i = 0; i < fields.size(); ++i) {
    // With `open` false every member, the first included, gets a leading comma, which is for
    // appending to an object that already has members.
    if (i > 0 || !open)
      out += ',';
    PutKey(out, fields[i].key);
    PutValue(out, st, first + static_cast<int>(i), fields[i].kind);
  }
}

void PutObject(std::string& out, sqlite3_stmt* st, int first, const Fields& fields)
{
  out += '{';
  PutFields(out, st, first, fields);
  out += '}';
}

const Fields& ProductFields()
{
  // Built once, on first use, by the initializer lambda; C++ makes that initialization of a
  // function-local static run exactly once even with concurrent callers.
  static const Fields f = [] {
    Fields f;
    // seizono must stay first: the OrderAnswer constructor reads the order number from column 0 of
    // this row.
    Add(f, "seizono", 's', "M.SEIZONO");
    Add(f, "bulastno", 'i', "M.BULASTNO");
    Add(f, "kansetukbn", 'i', "M.KANSETUKBN");
    Add(f, "zangyolevel", 'i', "M.ZANGYOLEVEL");
    // An expression of "NULL" makes the column SQL NULL in every row, so this key is always
    // written as null.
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
    // Two keys come from the same column, so both carry the same value.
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
    // kmseqno must stay at index 3, because PutProcess reads the step id from column 3 of the row.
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
    // Each name becomes a key by lowercasing it and an expression by prefixing "K.": KEIMAEDANH
    // gives key keimaedanh from K.KEIMAEDANH.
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
  // These columns follow the ProcessFields columns in the same SELECT, so they start at
  // ProcessFields().size(). PutProcess tests the first one, hacyuno, to decide whether the order
  // object is written at all.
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
  // Read by the jwOf statement, which takes only the KEIKAKUJWMST row with the lowest SETNO of a
  // step.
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
  // The names are unqualified because the candidates statement reads GAICYUKOUHODATA alone, with
  // no joins.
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


// Uses ?1, the parameter every section binds to the order number, so the sub statement needs no
// binding of its own.
const std::string kStepsOfOrder = "(SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = ?1)";

// The booked actuals of a step, summed over its result rows: the steps-less
// rows (no step id) count as the step id 0.
const std::string kActualsSums =
    "SELECT COUNT(*), SUM(COALESCE(JMAEDANH, 0)), SUM(COALESCE(JYUJINH, 0)), SUM(COALESCE(JMUJINH, 0)),"
    " SUM(COALESCE(JATODANH, 0)), SUM(COALESCE(JCYOUKAMAEDANH, 0)), SUM(COALESCE(JCYOUKAYUJINH, 0)),"
    " SUM(COALESCE(JCYOUKAMUJINH, 0)), SUM(COALESCE(JCYOUKAATODANH, 0)), SUM(COALESCE(KAKOSURYO, 0)),"
    " SUM(COALESCE(KINSUM, 0)), MIN(NULLIF(YMDS, '')), MAX(NULLIF(YMDE, ''))"
    " FROM JISEKIDATA WHERE SEIZONO = ?1 AND ";

}  // namespace

// The order number of a SEIZOMST id, or nullopt when no row has that id.
std::optional<std::string> OrderNumberOfId(sqlite3* db, long long id)
{
  Statement st(db, "SELECT SEIZONO FROM SEIZOMST WHERE ID = ?");
  st.Bind(1, id);
  if (!st.Step())
    return std::nullopt;
  return st.Text(0);
}

// The total across all answers in the process, not only the current one; OrderAnswer::Records
// gives the per-answer count.
long long OrderRecordsRead() { return recordsRead.load(); }

// The read goes section by section, one statement each, in the answer's
// order; what a step needs of other tables (its allocation, its actuals,
// its allocation sets) is looked up by its id as the step is written,
// never gathered for the whole order first.
struct OrderAnswer::State {
  // Sections run in declaration order; Step moves to the next one only when the current statement
  // has no row left, and Done is final.
  enum class Section { Start, Candidates, Parts, Processes, Sub, Links, Done };

  // The transaction is started here, before the constructor runs the product query, so that query
  // already reads from the same snapshot as every section after it.
  explicit State(sqlite3* handle) : db(handle), tx(handle, false) {}

  sqlite3* db;
  Transaction tx;  // one snapshot for every statement below; declared first, ended last
  std::string seizoNo;
  std::string product;  // the product object, read first, written second
  Section section = Section::Start;
  std::unique_ptr<Statement> rows;  // the section's statement
  // Whether the next element of the current array is its first; Open sets it again for each
  // section.
  bool firstRow = true;
  // Prepared once, when the processes section opens, and then reset and rebound per step instead
  // of being compiled for each step.
  std::unique_ptr<Statement> jwOf, actualsOf, actualsOfNone, setsOf;
  // Elements written by this answer alone, counted in Separate.
  long long records = 0;

  // The actuals statement of a step id, bound and stepped: its count of
  // rows first.
  Statement& Actuals(long long kmseqno)
  {
    // Step id 0 takes the statement that matches both NULL and 0, which binds only the order
    // number; any other id is bound as ?2.
    Statement& st = kmseqno != 0 ? *actualsOf : *actualsOfNone;
    st.Reset();
    st.Bind(1, seizoNo);
    if (kmseqno != 0)
      st.Bind(2, kmseqno);
    // An aggregate without GROUP BY returns exactly one row even when no row matches, so a single
    // step is enough. The returned statement is shared, so the next call to Actuals overwrites it.
    st.Step();
    return st;
  }

  void Open(Section next, const std::string& sql)
  {
    // Assigning the new statement destroys the section's previous one. Every section's SQL names
    // the order number as ?1, so it is the only value bound here.
    rows = std::make_unique<Statement>(db, sql);
    rows->Bind(1, seizoNo);
    section = next;
    firstRow = true;
  }

  // The comma before an element of the section's array but its first.
  void Separate(std::string& out)
  {
    if (!firstRow)
      out += ',';
    firstRow = false;
    // Called once per array element, so both counts follow elements, not rows of the lookups made
    // for each step.
    ++records;
    recordsRead.fetch_add(1, std::memory_order_relaxed);
  }

  void Step(std::string& out);
  void PutProcess(std::string& out);
  void PutUnplanned(std::string& out);
  void PutSub(std::string& out);
};

// Each call writes at most one array element, or closes one section and opens the next. That small
// fixed step lets Next stop close to the size the caller asked for.
void OrderAnswer::State::Step(std::string& out)
{
  switch (section) {
    case Section::Start:
      // Start writes no row, only the opening of the object and of the first array, and prepares
      // the candidates statement.
      out += "{\"gaicyukouho\":[";
      Open(Section::Candidates, "SELECT " + SelectList(CandidateFields()) +
                                    " FROM GAICYUKOUHODATA WHERE SEIZONO = ?1 ORDER BY GKSEQNO");
      return;
    case Section::Candidates:
      if (rows->Step()) {
        Separate(out);
        PutObject(out, rows->Raw(), 0, CandidateFields());
        return;
      }
      // The product object is written only once the candidates are finished, so that it comes
      // second in the answer, wrapped in an array of one element.
      out += "],\"product\":[";
      out += product;
      out += "],\"parts\":[";
      Open(Section::Parts, "SELECT " + SelectList(PartFields()) +
                               " FROM BUHINKOMST B"
                               " LEFT JOIN BUHINKOOPT O ON O.SEIZONO = B.SEIZONO AND O.BUNO = B.BUNO"
                               " LEFT JOIN SAGYOMST S ON S.SAGYOCD = B.SAGYOCD"
                               " LEFT JOIN KBBSYUBETUMST BS ON BS.BSYUBETUCD = B.BSYUBETUCD"
                               " LEFT JOIN FURYOMST F ON F.FURYOCD = B.FURYOCD"
                               " LEFT JOIN BUZAIMST BZ ON BZ.BUZAICD = B.BUZAICD"
                               " WHERE B.SEIZONO = ?1 ORDER BY B.BUNO");
      return;
    case Section::Parts:
      if (rows->Step()) {
        Separate(out);
        PutObject(out, rows->Raw(), 0, PartFields());
        return;
      }
      out += "],\"processes\":[";
      // The per-step lookups are prepared here, before the processes statement, and PutProcess and
      // PutSub reuse them for every step.
      jwOf = std::make_unique<Statement>(db, "SELECT " + SelectList(JwFields()) +
                                                 " FROM KEIKAKUJWMST W"
                                                 " LEFT JOIN JIGUMST JG ON JG.JIGUCD = W.JJIGUCD"
                                                 " LEFT JOIN KIKAIMST KI ON KI.KIKAICD = W.JKIKAICD"
                                                 " WHERE W.KMSEQNO = ?1 ORDER BY W.SETNO LIMIT 1");
      actualsOf = std::make_unique<Statement>(db, kActualsSums + "KMSEQNO = ?2");
      actualsOfNone = std::make_unique<Statement>(db, kActualsSums + "COALESCE(KMSEQNO, 0) = 0");
      // The step's columns and then its purchase-order columns are selected in one row, so a
      // process needs no extra query for its order.
      Open(Section::Processes,
           "SELECT " + SelectList(ProcessFields()) + ", " + SelectList(OrderFields()) +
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
               " WHERE K.SEIZONO = ?1 ORDER BY K.BUNO, K.KOTEISEQNO, K.KMSEQNO");
      return;
    case Section::Processes:
      if (rows->Step()) {
        Separate(out);
        PutProcess(out);
        return;
      }
      // The unplanned sums come out as one object computed in one call, between the processes and
      // sub arrays.
      out += "],\"unplanned\":";
      PutUnplanned(out);
      out += ",\"sub\":[";
      setsOf = std::make_unique<Statement>(db, "SELECT SETNO FROM KEIKAKUJWMST WHERE KMSEQNO = ?1 ORDER BY SETNO");
      {
        // The column list is 2 + 10 × 6 = 62 columns, in the layout PutSub reads by position.
        std::string columns = "KMSEQNO, KOROGASISUU";
        for (int i = 1; i <= 10; ++i) {
          const std::string n = std::to_string(i);
          columns += ", KEIMAEDANH" + n + ", KEIYUJINH" + n + ", KEIMUJINH" + n + ", KEIATODANH" + n + ", JIGUCD" + n +
                     ", JIGUWARIGR" + n;
        }
        Open(Section::Sub,
             "SELECT " + columns + " FROM KEIKAKUSUB WHERE KMSEQNO IN " + kStepsOfOrder + " ORDER BY KMSEQNO");
      }
      return;
    case Section::Sub:
      if (rows->Step()) {
        Separate(out);
        PutSub(out);
        return;
      }
      out += "],\"links\":[";
      // The order number ?1 is bound once and used twice, so links where the order is either the
      // source or the target are both returned.
      Open(Section::Links,
           "SELECT MOTOKMSEQNO, SAKIKMSEQNO FROM LINKMST WHERE MOTOSEIZONO = ?1 OR SAKISEIZONO = ?1"
           " ORDER BY MOTOKMSEQNO, SAKIKMSEQNO");
      return;
    case Section::Links:
      if (rows->Step()) {
        Separate(out);
        out += "{\"motokmseqno\":";
        PutInt(out, rows->Int(0));
        out += ",\"sakikmseqno\":";
        PutInt(out, rows->Int(1));
        out += '}';
        return;
      }
      // The two trailing keys are always written as empty arrays, which closes the object.
      out += "],\"dnitteidata\":[],\"sagyosengen\":[]}";
      // The statements are released once the text is complete; the transaction stays open until
      // the answer is destroyed.
      rows.reset();
      jwOf.reset();
      actualsOf.reset();
      actualsOfNone.reset();
      setsOf.reset();
      section = Section::Done;
      return;
    case Section::Done:
      return;
  }
}

void OrderAnswer::State::PutProcess(std::string& out)
{
  // The step id is read from column 3 before the fields are written, and it is the key for every
  // lookup below.
  sqlite3_stmt* st = rows->Raw();
  const Fields& pf = ProcessFields();
  const int kmseqnoColumn = 3;  // "kmseqno" in ProcessFields
  const long long kmseqno = sqlite3_column_int64(st, kmseqnoColumn);
  out += '{';
  PutFields(out, st, 0, pf);

  out += ",\"jw\":";
  jwOf->Reset();
  jwOf->Bind(1, kmseqno);
  // Only the set with the lowest SETNO is written here; with no set the key is null.
  if (jwOf->Step())
    PutObject(out, jwOf->Raw(), 0, JwFields());
  else
    out += "null";

  out += ",\"jiseki\":";
  Statement& a = Actuals(kmseqno);
  // With no booked rows the SUMs are NULL, so the count decides whether to write null instead of
  // an object of zeros or nulls.
  if (a.Int(0) == 0) {
    out += "null";
  } else {
    static const char* const kSums[] = {"jmaedanh",       "jyujinh",       "jmujinh",       "jatodanh",
                                        "jcyoukamaedanh", "jcyoukayujinh", "jcyoukamujinh", "jcyoukaatodanh",
                                        "kakosuryo"};
    out += '{';
    for (int i = 0; i < 9; ++i) {
      if (i > 0)
        out += ',';
      PutKey(out, kSums[i]);
      PutInt(out, a.Int(i + 1));
    }
    out += ",\"kinsum\":";
    PutReal(out, a.Real(10));
    out += ",\"ymds\":";
    PutValue(out, a.Raw(), 11, 'd');
    out += ",\"ymde\":";
    PutValue(out, a.Raw(), 12, 'd');
    out += '}';
  }

  out += ",\"order\":";
  const int orderFirst = static_cast<int>(pf.size());
  // The order object is written only when hacyuno holds some text; a NULL or empty number writes
  // null even if other purchase columns have values.
  if (sqlite3_column_type(st, orderFirst) == SQLITE_NULL || ColumnText(st, orderFirst).empty())
    out += "null";
  else
    PutObject(out, st, orderFirst, OrderFields());
  out += '}';
}

void OrderAnswer::State::PutUnplanned(std::string& out)
{
  // The results on no step of the order, summed by step id (the index on
  // the order and the step gives them in order, with no sort).
  long long sums[4] = {0, 0, 0, 0};
  // These three statements are prepared per call, which happens once per answer, since the
  // unplanned object is written only once.
  Statement groups(db,
                   "SELECT KMSEQNO, SUM(COALESCE(JMAEDANH, 0)), SUM(COALESCE(JYUJINH, 0)),"
                   " SUM(COALESCE(JMUJINH, 0)), SUM(COALESCE(JATODANH, 0))"
                   " FROM JISEKIDATA WHERE SEIZONO = ?1 GROUP BY KMSEQNO");
  Statement isStep(db, "SELECT 1 FROM KEIKAKUMST WHERE KMSEQNO = ?2 AND SEIZONO = ?1");
  Statement noneIsStep(db, "SELECT 1 FROM KEIKAKUMST WHERE SEIZONO = ?1 AND COALESCE(KMSEQNO, 0) = 0");
  groups.Bind(1, seizoNo);
  while (groups.Step()) {
    const long long kmseqno = groups.Int(0);
    // A group whose id reads as 0 is checked with the statement that matches a step with a NULL or
    // 0 id.
    Statement& check = kmseqno != 0 ? isStep : noneIsStep;
    check.Reset();
    check.Bind(1, seizoNo);
    if (kmseqno != 0)
      check.Bind(2, kmseqno);
    // Groups that belong to a step of this order are skipped; for groups 5, a step of the order,
    // and 9, not one, only group 9's sums are added.
    if (check.Step())
      continue;
    for (int i = 0; i < 4; ++i)
      sums[i] += groups.Int(i + 1);
  }
  out += "{\"jmaedanh\":";
  PutInt(out, sums[0]);
  out += ",\"jyujinh\":";
  PutInt(out, sums[1]);
  out += ",\"jmujinh\":";
  PutInt(out, sums[2]);
  out += ",\"jatodanh\":";
  PutInt(out, sums[3]);
  out += '}';
}

void OrderAnswer::State::PutSub(std::string& out)
{
  sqlite3_stmt* st = rows->Raw();
  const long long kmseqno = sqlite3_column_int64(st, 0);
  out += "{\"kmseqno\":";
  PutInt(out, kmseqno);
  out += ",\"korogasisuu\":";
  PutValue(out, st, 1, 'i');
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    // Group i starts at column 2 + (i − 1) × 6; for i = 3 that is column 14, so keimaedanh3 is 14
    // and jiguwarigr3 is 19.
    const int c = 2 + (i - 1) * 6;
    static const char* const kNames[] = {"keimaedanh", "keiyujinh", "keimujinh", "keiatodanh", "jigucd", "jiguwarigr"};
    for (int k = 0; k < 6; ++k) {
      out += ",\"";
      out += kNames[k];
      out += n;
      out += "\":";
      // The first four names of a group are integers and the last two, the jig code and jig group,
      // are text.
      PutValue(out, st, c + k, k < 4 ? 'i' : 's');
    }
  }
  Statement& a = Actuals(kmseqno);
  // Without booked rows the SUMs would be NULL, so 0 is written instead, keeping these four
  // members numbers at all times.
  const bool booked = a.Int(0) != 0;
  static const char* const kSums[] = {",\"jmaedanh\":", ",\"jyujinh\":", ",\"jmujinh\":", ",\"jatodanh\":"};
  for (int i = 0; i < 4; ++i) {
    out += kSums[i];
    PutInt(out, booked ? a.Int(i + 1) : 0);
  }
  out += ",\"jw\":[";
  setsOf->Reset();
  setsOf->Bind(1, kmseqno);
  // Every set of the step is listed in SETNO order; with no sets the array is written empty, as
  // [].
  for (bool first = true; setsOf->Step(); first = false) {
    out += first ? "{\"setno\":" : ",{\"setno\":";
    PutInt(out, setsOf->Int(0));
    out += '}';
  }
  out += "]}";
}

// State is made before the product query, so the query runs inside State's transaction.
OrderAnswer::OrderAnswer(sqlite3* db, long long id) : s_(std::make_unique<State>(db))
{
  Statement st(db, "SELECT " + SelectList(ProductFields()) +
                       " FROM SEIZOMST M LEFT JOIN SEIZOOPT O ON O.SEIZONO = M.SEIZONO"
                       " LEFT JOIN KANAGATAMST K ON K.KATACD = M.KATACD WHERE M.ID = ?");
  st.Bind(1, id);
  // With no order of that id the state is dropped, and Found then reports false; dropping it also
  // ends the transaction.
  if (!st.Step()) {
    s_.reset();
    return;
  }
  PutObject(s_->product, st.Raw(), 0, ProductFields());
  // The order number is column 0, which is seizono, the first of ProductFields; every section
  // binds it later.
  s_->seizoNo = st.Text(0);
}

OrderAnswer::~OrderAnswer() = default;

bool OrderAnswer::Found() const { return s_ != nullptr; }

// Appends to `out` without clearing it. It returns true while more text remains and false once the
// answer is complete, on the very call that completes it, or when no order was found.
bool OrderAnswer::Next(std::string& out, size_t atLeast)
{
  if (!s_)
    return false;
  // One element is always written whole, so `out` can pass `atLeast`. If `out` already holds that
  // much, nothing is written.
  while (out.size() < atLeast && s_->section != State::Section::Done)
    s_->Step(out);
  return s_->section != State::Section::Done;
}

// Zero when the order was not found, since no state exists then.
long long OrderAnswer::Records() const { return s_ ? s_->records : 0; }

}  // namespace appserver
