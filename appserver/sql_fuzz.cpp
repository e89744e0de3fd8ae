/*
 * Drives the SQL open endpoint with generated statements and sorts its answers. Each iteration
 * builds one of three statements: a dialect function call with random arguments, a call nested
 * inside another, or a randomly mutated statement from a corpus read by LoadSelectCorpus. The
 * statement is base64-encoded into a one-entry request body and run through HandleSqlOpen with a
 * short deadline. A 200 counts as answered, a 4xx, 503 or 504 as refused; any other status, or a
 * body that is not JSON, is kept as a failure, at most 20 of them. The generator is seeded, so a
 * seed and iteration count yield the same statements again.
 */
#include "sql_fuzz.h"

#include <chrono>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "sql_dialect.h"
#include "sql_endpoint.h"

namespace {

using Json = nlohmann::ordered_json;

// Base64 with '=' padding: every 3 input bytes give 4 characters, so a 4-byte input gives 8
// characters, the last two '='.
std::string Base64(const std::string& in)
{
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Edge-case literals: empty and blank strings, blobs, integer and double extremes, products past
// the double range, impossible dates, format masks, a 5000-character string and a sub-select on a
// table.
const std::vector<std::string>& Arguments()
{
  static const std::vector<std::string> args = {
      "NULL", "''", "' '", "zeroblob(0)", "zeroblob(7)", "X'FF00FE'", "randomblob(5)", "CAST(X'FF41' AS TEXT)",
      "'abc'", "'日本語ｶﾀｶﾅ'", "-1", "0", "1", "2", "-2147483649", "2147483648", "9223372036854775807",
      "-9223372036854775808", "1e308", "-1e308", "1e15", "-1e15", "0.5", "-0.5", "1e-300", "(1e308 * 10)",
      "(-1e308 * 10)", "'2024-02-29 10:00:00'", "'0001-01-01'", "'9999-12-31 23:59:59'", "'2024-13-45'",
      "'YYYY-MM-DD HH24:MI:SS'", "'FM999,990.00'", "'9999999999999999999999999999.999999'", "'DD'", "'MM'",
      "'YYYY'", "'Q'", "'%s%n'", "SYSDATE", "'" + std::string(5000, 'x') + "'", "RPAD('y', 3000, 'z')",
      "(SELECT MAX(KOTEINO) FROM KEIKAKUMST)", "'-'", "'+'", "'.'", "'1e5'", "' 12 '"};
  return args;
}

const std::vector<std::string>& Insertions()
{
  static const std::vector<std::string> tokens = {
      "(", ")", "(+)", ",", "SELECT", "FROM", "DUAL", "WHERE", "AND", "OR", "UNION", "MINUS", "ALL", "FOR UPDATE",
      "NOWAIT", "WITH", "RECURSIVE", "ORDER BY", "NULLS LAST", "GROUP BY", "''", "NULL", "1e999", ":P1", "'",
      "\"", "/*", "--", ";", "||", "SYSDATE", "DECODE(", "NVL(", "CASE", "END", "*", "LEFT JOIN", "ON", "(SELECT 1 FROM DUAL)"};
  return tokens;
}

// fn.second is the argument count; a negative count draws 0 to 8 arguments, each picked from
// Arguments().
std::string FunctionCall(std::mt19937_64& rng, const std::pair<std::string, int>& fn)
{
  const auto& args = Arguments();
  int count = fn.second;
  if (count < 0)
    count = static_cast<int>(rng() % 9);
  std::string call = fn.first + "(";
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      call += ", ";
    call += args[rng() % args.size()];
  }
  return call + ")";
}

// Splits the statement into tokens without spaces, or keeps it as one part if the tokenizer
// throws. It then applies 1 to 4 edits: delete 1 to 3 tokens, insert a token from Insertions, swap
// two, duplicate one, replace one by a literal, or wrap everything as a scalar sub-select. The
// loop stops early once deletions leave no parts.
std::string Mutate(std::mt19937_64& rng, const std::string& sql)
{
  std::vector<std::string> parts;
  try {
    for (const SqlToken& t : TokenizeSql(sql))
      if (t.kind != SqlTokenKind::Space)
        parts.push_back(t.text);
  } catch (const SqlDialectError&) {
    parts = {sql};
  }
  const int mutations = 1 + static_cast<int>(rng() % 4);
  for (int m = 0; m < mutations && !parts.empty(); ++m) {
    const size_t at = rng() % parts.size();
    switch (rng() % 6) {
      case 0:
        // The end is clamped to the size, so a deletion near the end removes fewer tokens.
        parts.erase(parts.begin() + static_cast<long>(at), parts.begin() + static_cast<long>(std::min(parts.size(), at + 1 + rng() % 3)));
        break;
      case 1:
        parts.insert(parts.begin() + static_cast<long>(at), Insertions()[rng() % Insertions().size()]);
        break;
      case 2:
        std::swap(parts[at], parts[rng() % parts.size()]);
        break;
      case 3:
        parts.insert(parts.begin() + static_cast<long>(at), parts[at]);
        break;
      case 4:
        parts[at] = Arguments()[rng() % Arguments().size()];
        break;
      default: {
        // Wraps the statement as a scalar sub-select.
        std::string whole;
        for (const auto& p : parts)
          whole += p + " ";
        parts = {"SELECT", "(", whole, ")", "FROM", "DUAL"};
        break;
      }
    }
  }
  // Parts are rejoined with single spaces, so adjacent tokens never fuse.
  std::string out;
  for (const auto& p : parts)
    out += p + " ";
  return out;
}

}  // namespace

// A line starting "-- @@ " opens a new statement; lines before the first marker and lines starting
// "-- :" are skipped. Other lines are appended with CRLF after any trailing CR is stripped. A file
// that cannot be opened yields an empty list.
std::vector<std::string> LoadSelectCorpus(const std::string& path)
{
  std::ifstream in(path);
  std::vector<std::string> statements;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.rfind("-- @@ ", 0) == 0) {
      statements.emplace_back();
      inside = true;
      continue;
    }
    if (!inside || line.rfind("-- :", 0) == 0)
      continue;
    statements.back() += line + "\r\n";
  }
  return statements;
}

SqlFuzzReport RunSqlFuzz(sqlite3* db, const std::vector<std::string>& corpus, std::uint64_t seed, long iterations)
{
  std::mt19937_64 rng(seed);
  const auto functions = DialectFunctions();
  SqlLimits limits;
  // The 200 ms deadline and 4 MiB answer cap keep each iteration short.
  limits.deadline = std::chrono::milliseconds(200);
  limits.maxBytes = 4 * 1024 * 1024;
  SqlFuzzReport report;
  for (long i = 0; i < iterations; ++i) {
    std::string sql;
    const unsigned kind = static_cast<unsigned>(rng() % 3);
    // An empty corpus sends every iteration to the single-call form.
    if (kind == 0 || corpus.empty()) {
      sql = "SELECT " + FunctionCall(rng, functions[rng() % functions.size()]) + " AS V FROM DUAL";
    } else if (kind == 1) {
      // A function call nested in another.
      std::string inner = FunctionCall(rng, functions[rng() % functions.size()]);
      std::string outer = FunctionCall(rng, functions[rng() % functions.size()]);
      // The inner call goes in only if the outer call has arguments. "F()" has size open+2 and is
      // left alone, while "F(1)" becomes "F(inner, 1)".
      const auto open = outer.find('(');
      if (outer.size() > open + 2)
        outer.insert(open + 1, inner + ", ");
      sql = "SELECT " + outer + " AS V FROM DUAL";
    } else {
      sql = Mutate(rng, corpus[rng() % corpus.size()]);
    }
    const Json body = Json::array({{{"key", "SQLDATA"}, {"value1", Base64(sql)}, {"value2", nullptr}}});
    const SqlAnswer answer = HandleSqlOpen(db, body.dump(), "000001", limits);
    ++report.statements;
    // Parsing without exceptions; a discarded result marks a body that is not JSON.
    const Json parsed = Json::parse(answer.body, nullptr, false);
    std::string wrong;
    if (parsed.is_discarded())
      wrong = "the answer is not JSON";
    else if (answer.status == 200)
      ++report.answered;
    else if ((answer.status >= 400 && answer.status < 500) || answer.status == 503 || answer.status == 504)
      ++report.refused;
    else
      wrong = "status " + std::to_string(answer.status) + ": " + answer.body.substr(0, 200);
    if (!wrong.empty() && report.failures.size() < 20)
      report.failures.push_back("#" + std::to_string(i) + " " + Json(sql).dump(-1, ' ', true, Json::error_handler_t::replace).substr(0, 2000) + " -> " + wrong);
  }
  return report;
}
