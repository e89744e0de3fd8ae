#include "sql_dialect.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "schema.h"

namespace {

// ---------------------------------------------------------------------------
// Small text helpers

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

}  // namespace

// ---------------------------------------------------------------------------
// Tokenizer

std::vector<SqlToken> TokenizeSql(const std::string& sql) {
  std::vector<SqlToken> out;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    size_t start = i;
    if (std::isspace(c)) {
      while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      out.push_back({SqlTokenKind::Space, sql.substr(start, i - start)});
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n' && sql[i] != '\r') ++i;
      out.push_back({SqlTokenKind::Comment, sql.substr(start, i - start)});
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      if (end == std::string::npos) throw SqlDialectError("unterminated comment in the statement");
      i = end + 2;
      out.push_back({SqlTokenKind::Comment, sql.substr(start, i - start)});
    } else if (c == '\'' || c == '"') {
      const char quote = static_cast<char>(c);
      ++i;
      for (;;) {
        if (i >= n) throw SqlDialectError("unterminated quoted text in the statement");
        if (sql[i] == quote) {
          if (i + 1 < n && sql[i + 1] == quote) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.push_back({quote == '\'' ? SqlTokenKind::String : SqlTokenKind::Quoted, sql.substr(start, i - start)});
    } else if (c == '`' || c == '[') {
      // SQLite's other quoted names: a quote inside them is part of the name.
      const char close = c == '`' ? '`' : ']';
      ++i;
      for (;;) {
        if (i >= n) throw SqlDialectError("unterminated quoted name in the statement");
        if (sql[i] == close) {
          if (close == '`' && i + 1 < n && sql[i + 1] == '`') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.push_back({SqlTokenKind::Quoted, sql.substr(start, i - start)});
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      while (i < n && (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      if (i < n && (sql[i] == 'e' || sql[i] == 'E') && i + 1 < n &&
          (std::isdigit(static_cast<unsigned char>(sql[i + 1])) ||
           ((sql[i + 1] == '+' || sql[i + 1] == '-') && i + 2 < n &&
            std::isdigit(static_cast<unsigned char>(sql[i + 2]))))) {
        i += 2;
        while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
      }
      out.push_back({SqlTokenKind::Number, sql.substr(start, i - start)});
    } else if (c == ':' && i + 1 < n && IsWordStart(static_cast<unsigned char>(sql[i + 1]))) {
      ++i;
      while (i < n && IsWordChar(static_cast<unsigned char>(sql[i]))) ++i;
      out.push_back({SqlTokenKind::Parameter, sql.substr(start, i - start)});
    } else if (IsWordStart(c)) {
      while (i < n && IsWordChar(static_cast<unsigned char>(sql[i]))) ++i;
      out.push_back({SqlTokenKind::Word, sql.substr(start, i - start)});
    } else {
      static const char* const kTwo[] = {"||", "<=", ">=", "<>", "!=", "=="};
      std::string sym(1, static_cast<char>(c));
      if (i + 1 < n) {
        std::string two = sql.substr(i, 2);
        for (const char* t : kTwo) {
          if (two == t) sym = two;
        }
      }
      i += sym.size();
      out.push_back({SqlTokenKind::Symbol, sym});
    }
  }
  return out;
}

namespace {

// ---------------------------------------------------------------------------
// Statement rewrite. The translator works on the significant tokens (no
// spaces or comments) and writes them back separated by single blanks.

using Toks = std::vector<SqlToken>;

bool IsWord(const SqlToken& t, const char* upperWord) {
  return t.kind == SqlTokenKind::Word && Upper(t.text) == upperWord;
}
bool IsSym(const SqlToken& t, const char* sym) { return t.kind == SqlTokenKind::Symbol && t.text == sym; }

// Index of the ")" that closes the "(" at open; throws when there is none.
size_t MatchParen(const Toks& t, size_t open, size_t end) {
  int depth = 0;
  for (size_t i = open; i < end; ++i) {
    if (IsSym(t[i], "(")) ++depth;
    if (IsSym(t[i], ")")) {
      if (--depth == 0) return i;
    }
  }
  throw SqlDialectError("unbalanced parentheses in the statement");
}

bool IsOuterMarker(const Toks& t, size_t i, size_t end) {
  return i + 2 < end && IsSym(t[i], "(") && IsSym(t[i + 1], "+") && IsSym(t[i + 2], ")");
}

bool StartsQuery(const Toks& t, size_t i, size_t end) {
  return i < end && (IsWord(t[i], "SELECT") || IsWord(t[i], "WITH"));
}

const std::set<std::string>& Keywords() {
  static const std::set<std::string> k = {
      "SELECT", "FROM", "WHERE", "GROUP", "BY", "HAVING", "ORDER", "UNION", "ALL", "INTERSECT", "EXCEPT",
      "MINUS", "AND", "OR", "NOT", "NULL", "IS", "IN", "LIKE", "BETWEEN", "EXISTS", "CASE", "WHEN", "THEN",
      "ELSE", "END", "AS", "ON", "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "FULL", "CROSS", "NATURAL",
      "USING", "DISTINCT", "ASC", "DESC", "NULLS", "FIRST", "LAST", "FOR", "UPDATE", "WITH", "ESCAPE",
      "LIMIT", "OFFSET", "PRIOR", "CONNECT", "START"};
  return k;
}

struct FromItem {
  size_t begin = 0, end = 0;      // token range of the item
  std::string alias;              // upper case
  std::string table;              // upper case; empty for a sub-select
  std::vector<std::string> subColumns;  // output names of a sub-select, when known
  bool optional = false;
  std::vector<std::string> onConditions;
  std::set<size_t> deps;
};

class Translator {
 public:
  Translator(const Toks& toks, const SqlColumnLookup& lookup) : t_(toks), lookup_(lookup) {}

  // A whole query expression: [WITH ...] block {UNION|... block} [ORDER BY ...].
  std::string Query(size_t b, size_t e) {
    std::string out;
    if (b < e && IsWord(t_[b], "WITH")) {
      // Emit the common table expressions up to the SELECT that follows them.
      size_t i = b;
      for (; i < e; ++i) {
        if (IsSym(t_[i], "(")) {
          size_t close = MatchParen(t_, i, e);
          out += Plain(i, close + 1);
          i = close;
          continue;
        }
        if (IsWord(t_[i], "SELECT")) break;
        out += Plain(i, i + 1);
      }
      b = i;
    }
    // Split into blocks at top-level set operators.
    size_t blockStart = b;
    int depth = 0;
    for (size_t i = b; i < e; ++i) {
      if (IsSym(t_[i], "(")) ++depth;
      if (IsSym(t_[i], ")")) --depth;
      if (depth != 0) continue;
      bool setOp = IsWord(t_[i], "UNION") || IsWord(t_[i], "INTERSECT") || IsWord(t_[i], "EXCEPT") ||
                   IsWord(t_[i], "MINUS");
      if (!setOp) continue;
      out += Block(blockStart, i);
      out += IsWord(t_[i], "MINUS") ? "EXCEPT " : Upper(t_[i].text) + " ";
      if (i + 1 < e && IsWord(t_[i + 1], "ALL")) {
        out += "ALL ";
        ++i;
      }
      blockStart = i + 1;
    }
    out += Block(blockStart, e);
    return out;
  }

 private:
  const Toks& t_;
  const SqlColumnLookup& lookup_;

  // Tokens written back with the word-level rewrites; sub-selects in
  // parentheses are translated as queries of their own.
  std::string Plain(size_t b, size_t e) {
    std::string out;
    for (size_t i = b; i < e; ++i) {
      const SqlToken& tok = t_[i];
      if (IsOuterMarker(t_, i, e)) {
        i += 2;
        continue;
      }
      if (IsSym(tok, "(") && StartsQuery(t_, i + 1, e)) {
        size_t close = MatchParen(t_, i, e);
        out += "( " + Query(i + 1, close) + ") ";
        i = close;
        continue;
      }
      // '' is NULL to the original database; beside || it stays text, since
      // there the original treats NULL as the empty text and SQLite does not.
      bool concatenated = (i > b && IsSym(t_[i - 1], "||")) || (i + 1 < e && IsSym(t_[i + 1], "||"));
      if (tok.kind == SqlTokenKind::String && tok.text == "''" && !concatenated) {
        out += "NULL ";
        continue;
      }
      if (tok.kind == SqlTokenKind::Word) {
        std::string up = Upper(tok.text);
        bool qualified = i > b && IsSym(t_[i - 1], ".");
        bool called = i + 1 < e && IsSym(t_[i + 1], "(");
        if (up == "SYSDATE" && !qualified && !called) {
          out += "ORA_SYSDATE() ";
          continue;
        }
        if (up == "INFORMATION_SCHEMA" && i + 2 < e && IsSym(t_[i + 1], ".") &&
            Upper(t_[i + 2].text) == "COLUMNS") {
          out += "INFORMATION_SCHEMA_COLUMNS ";
          i += 2;
          continue;
        }
      }
      out += tok.text;
      // Keep "a.b" and "f(" together; everything else is separated by a blank.
      bool glue = IsSym(tok, ".") || (i + 1 < e && IsSym(t_[i + 1], "."));
      if (!glue) out += " ";
    }
    return out;
  }

  // Splits [b, e) at top-level commas.
  std::vector<std::pair<size_t, size_t>> SplitCommas(size_t b, size_t e) {
    std::vector<std::pair<size_t, size_t>> parts;
    int depth = 0;
    size_t start = b;
    for (size_t i = b; i < e; ++i) {
      if (IsSym(t_[i], "(")) ++depth;
      if (IsSym(t_[i], ")")) --depth;
      if (depth == 0 && IsSym(t_[i], ",")) {
        parts.emplace_back(start, i);
        start = i + 1;
      }
    }
    parts.emplace_back(start, e);
    return parts;
  }

  // One SELECT block.
  std::string Block(size_t b, size_t e) {
    if (b >= e) throw SqlDialectError("empty query block in the statement");
    if (IsSym(t_[b], "(")) {
      // A parenthesised query as an operand of a set operator.
      size_t close = MatchParen(t_, b, e);
      return "( " + Query(b + 1, close) + ") " + Plain(close + 1, e);
    }
    if (!IsWord(t_[b], "SELECT")) throw SqlDialectError("only SELECT statements are accepted");

    // Clause positions at depth 0.
    size_t from = e, where = e, group = e, having = e, order = e;
    int depth = 0;
    for (size_t i = b + 1; i < e; ++i) {
      if (IsSym(t_[i], "(")) ++depth;
      if (IsSym(t_[i], ")")) --depth;
      if (depth != 0) continue;
      if (from == e && IsWord(t_[i], "FROM")) from = i;
      else if (from != e && where == e && group == e && order == e && IsWord(t_[i], "WHERE")) where = i;
      else if (group == e && order == e && IsWord(t_[i], "GROUP")) group = i;
      else if (having == e && order == e && IsWord(t_[i], "HAVING")) having = i;
      else if (order == e && IsWord(t_[i], "ORDER")) order = i;
    }
    size_t selectEnd = std::min({from, where, group, having, order});
    size_t fromEnd = std::min({where, group, having, order});
    size_t whereEnd = std::min({group, having, order});

    std::string out = "SELECT ";
    out += SelectList(b + 1, selectEnd);
    std::vector<std::string> outputs = outputNames_;
    if (from != e) {
      bool hasMarker = false;
      if (where != e) {
        for (size_t i = where; i < whereEnd; ++i) {
          if (IsSym(t_[i], "(") && StartsQuery(t_, i + 1, whereEnd)) {
            i = MatchParen(t_, i, whereEnd);
            continue;
          }
          if (IsOuterMarker(t_, i, whereEnd)) hasMarker = true;
        }
      }
      if (hasMarker) {
        out += OuterJoins(from + 1, fromEnd, where + 1, whereEnd);
      } else {
        out += Plain(from, fromEnd);
        if (where != e) out += Plain(where, whereEnd);
      }
    }
    size_t tailStart = std::min(group, having);
    if (tailStart < order) out += Plain(tailStart, order);
    if (order != e) out += OrderBy(order, e, from != e ? &outputs : nullptr);
    return out;
  }

  // Output names of the last select list, in item order ("" when unknown).
  std::vector<std::string> outputNames_;

  std::string SelectList(size_t b, size_t e) {
    std::string out;
    std::set<std::string> names;
    outputNames_.clear();
    auto parts = SplitCommas(b, e);
    for (size_t p = 0; p < parts.size(); ++p) {
      auto [ib, ie] = parts[p];
      if (p > 0) out += ", ";
      // DISTINCT / ALL before the first item.
      while (ib < ie && (IsWord(t_[ib], "DISTINCT") || IsWord(t_[ib], "ALL"))) {
        out += Upper(t_[ib].text) + " ";
        ++ib;
      }
      if (ib >= ie) throw SqlDialectError("an item of the select list is empty");
      out += Plain(ib, ie);
      std::string alias = ImpliedAlias(ib, ie);
      std::string name = alias.empty() ? OutputName(ib, ie) : alias;
      if (!alias.empty() && !names.count(alias)) out += "AS " + alias + " ";
      if (!name.empty()) names.insert(name);
      outputNames_.push_back(name);
    }
    return out;
  }

  // Name of an item as the client would see it (for the duplicate check).
  std::string OutputName(size_t b, size_t e) {
    if (e == 0 || b >= e) return {};
    const SqlToken& last = t_[e - 1];
    if (last.kind == SqlTokenKind::Word && !Keywords().count(Upper(last.text))) return Upper(last.text);
    return {};
  }

  // An unaliased SYSDATE or FUNC([DISTINCT] [q.]column) is named as the
  // original database's server names it: SYSDATE, or the column.
  std::string ImpliedAlias(size_t b, size_t e) {
    if (e - b == 1 && IsWord(t_[b], "SYSDATE")) return "SYSDATE";
    if (e - b < 4) return {};
    if (t_[b].kind != SqlTokenKind::Word || !IsSym(t_[b + 1], "(") || !IsSym(t_[e - 1], ")")) return {};
    if (MatchParen(t_, b + 1, e) != e - 1) return {};
    size_t i = b + 2;
    if (IsWord(t_[i], "DISTINCT")) ++i;
    size_t inner = e - 1 - i;
    if (inner == 1 && t_[i].kind == SqlTokenKind::Word && !Keywords().count(Upper(t_[i].text)))
      return Upper(t_[i].text);
    if (inner == 3 && t_[i].kind == SqlTokenKind::Word && IsSym(t_[i + 1], ".") &&
        t_[i + 2].kind == SqlTokenKind::Word)
      return Upper(t_[i + 2].text);
    return {};
  }

  // outputs: the block's output names; a bare name in ORDER BY that names
  // exactly one of them means that column, as in the original database, even
  // where SQLite would find it ambiguous among the joined tables.
  std::string OrderBy(size_t order, size_t e, const std::vector<std::string>* outputs = nullptr) {
    // ORDER BY items; the original database sorts NULLs last ascending and
    // first descending, SQLite the other way round.
    size_t by = order + 1;
    if (by >= e || !IsWord(t_[by], "BY")) return Plain(order, e);
    std::string out = "ORDER BY ";
    auto parts = SplitCommas(by + 1, e);
    for (size_t p = 0; p < parts.size(); ++p) {
      auto [ib, ie] = parts[p];
      if (ib >= ie) throw SqlDialectError("an ORDER BY item is empty");
      if (p > 0) out += ", ";
      bool hasNulls = false, desc = false;
      for (size_t i = ib; i < ie; ++i) {
        if (IsWord(t_[i], "NULLS")) hasNulls = true;
        if (IsWord(t_[i], "DESC")) desc = true;
      }
      size_t ordinal = 0;
      if (outputs && t_[ib].kind == SqlTokenKind::Word && !Keywords().count(Upper(t_[ib].text)) &&
          !(ib + 1 < ie && (IsSym(t_[ib + 1], ".") || IsSym(t_[ib + 1], "(")))) {
        bool onlyDirection = true;
        for (size_t i = ib + 1; i < ie; ++i) {
          std::string w = Upper(t_[i].text);
          if (w != "ASC" && w != "DESC" && w != "NULLS" && w != "FIRST" && w != "LAST") onlyDirection = false;
        }
        size_t matches = 0;
        for (size_t k = 0; onlyDirection && k < outputs->size(); ++k) {
          if ((*outputs)[k] == Upper(t_[ib].text)) {
            ++matches;
            ordinal = k + 1;
          }
        }
        if (matches != 1) ordinal = 0;
      }
      if (ordinal > 0) {
        out += std::to_string(ordinal) + " " + Plain(ib + 1, ie);
      } else {
        out += Plain(ib, ie);
      }
      if (!hasNulls) out += desc ? "NULLS FIRST " : "NULLS LAST ";
    }
    return out;
  }

  // ---- "(+)" outer joins ----------------------------------------------

  std::vector<FromItem> ParseFrom(size_t b, size_t e) {
    std::vector<FromItem> items;
    for (auto [ib, ie] : SplitCommas(b, e)) {
      FromItem item;
      item.begin = ib;
      item.end = ie;
      if (ib >= ie) throw SqlDialectError("empty FROM item in the statement");
      for (size_t i = ib; i < ie; ++i) {
        if (IsWord(t_[i], "JOIN")) throw SqlDialectError("an outer-join marker (+) cannot be mixed with JOIN");
      }
      size_t last = ie - 1;
      if (IsSym(t_[ib], "(")) {
        size_t close = MatchParen(t_, ib, ie);
        if (close == last) throw SqlDialectError("a sub-select in FROM needs an alias");
        item.alias = Upper(t_[last].text);
        item.subColumns = SubSelectColumns(ib + 1, close);
      } else {
        item.table = Upper(t_[ib].text);
        if (ib + 2 < ie && IsSym(t_[ib + 1], ".")) item.table = Upper(t_[ib + 2].text);
        item.alias = (last > ib && t_[last].kind == SqlTokenKind::Word && !IsSym(t_[last - 1], "."))
                         ? Upper(t_[last].text)
                         : item.table;
      }
      items.push_back(item);
    }
    return items;
  }

  // Output names of a simple sub-select (SELECT * FROM T ... or a list of
  // named items), so that unqualified "(+)" columns can be placed.
  std::vector<std::string> SubSelectColumns(size_t b, size_t e) {
    std::vector<std::string> cols;
    if (!(b < e && IsWord(t_[b], "SELECT"))) return cols;
    size_t from = e;
    int depth = 0;
    for (size_t i = b + 1; i < e; ++i) {
      if (IsSym(t_[i], "(")) ++depth;
      if (IsSym(t_[i], ")")) --depth;
      if (depth == 0 && IsWord(t_[i], "FROM")) {
        from = i;
        break;
      }
    }
    if (from == e) return cols;
    if (from == b + 2 && IsSym(t_[b + 1], "*") && from + 1 < e && t_[from + 1].kind == SqlTokenKind::Word) {
      for (const auto& c : SchemaColumns(Upper(t_[from + 1].text))) cols.push_back(c.first);
      return cols;
    }
    for (auto [ib, ie] : SplitCommas(b + 1, from)) {
      if (ib >= ie) continue;
      std::string name = OutputName(ib, ie);
      if (!name.empty()) cols.push_back(name);
    }
    return cols;
  }

  bool HasColumn(const FromItem& item, const std::string& column) {
    if (!item.table.empty()) {
      if (lookup_) return lookup_(item.table, column);
      for (const auto& c : SchemaColumns(item.table)) {
        if (c.first == column) return true;
      }
      return false;
    }
    return std::find(item.subColumns.begin(), item.subColumns.end(), column) != item.subColumns.end();
  }

  // The FROM item a column reference at i belongs to; -1 when unknown.
  int ItemOf(const std::vector<FromItem>& items, size_t i, size_t b) {
    if (t_[i].kind != SqlTokenKind::Word && t_[i].kind != SqlTokenKind::Quoted) return -1;
    std::string col = Upper(t_[i].text);
    if (i >= b + 2 && IsSym(t_[i - 1], ".")) {
      std::string q = Upper(t_[i - 2].text);
      for (size_t k = 0; k < items.size(); ++k) {
        if (items[k].alias == q) return static_cast<int>(k);
      }
      return -1;
    }
    int found = -1;
    for (size_t k = 0; k < items.size(); ++k) {
      if (HasColumn(items[k], col)) {
        if (found >= 0) return -1;  // ambiguous: leave it to SQLite
        found = static_cast<int>(k);
      }
    }
    return found;
  }

  std::string OuterJoins(size_t fromB, size_t fromE, size_t whereB, size_t whereE) {
    std::vector<FromItem> items = ParseFrom(fromB, fromE);

    // Conjuncts of the WHERE clause (top-level AND; the AND of BETWEEN stays).
    std::vector<std::pair<size_t, size_t>> conjuncts;
    {
      int depth = 0;
      bool between = false;
      size_t start = whereB;
      for (size_t i = whereB; i < whereE; ++i) {
        if (IsSym(t_[i], "(")) ++depth;
        if (IsSym(t_[i], ")")) --depth;
        if (depth != 0) continue;
        if (IsWord(t_[i], "OR"))
          throw SqlDialectError("an outer-join marker (+) cannot stand in a WHERE clause with OR at its top level");
        if (IsWord(t_[i], "BETWEEN")) between = true;
        if (IsWord(t_[i], "AND")) {
          if (between) {
            between = false;
            continue;
          }
          conjuncts.emplace_back(start, i);
          start = i + 1;
        }
      }
      conjuncts.emplace_back(start, whereE);
    }

    std::vector<std::string> remaining;
    for (auto [cb, ce] : conjuncts) {
      int optional = -1;
      std::set<size_t> refs;
      for (size_t i = cb; i < ce; ++i) {
        if (IsSym(t_[i], "(") && StartsQuery(t_, i + 1, ce)) {
          i = MatchParen(t_, i, ce);
          continue;
        }
        if (IsOuterMarker(t_, i, ce)) {
          int item = i > cb ? ItemOf(items, i - 1, cb) : -1;
          if (item < 0) throw SqlDialectError("the table of an outer-join marker (+) is unknown");
          if (optional >= 0 && optional != item)
            throw SqlDialectError("a condition may mark only one table with (+)");
          optional = item;
          i += 2;
          continue;
        }
        if (t_[i].kind == SqlTokenKind::Word && !Keywords().count(Upper(t_[i].text)) &&
            !(i + 1 < ce && IsSym(t_[i + 1], "(")) && !(i + 1 < ce && IsSym(t_[i + 1], "."))) {
          int item = ItemOf(items, i, cb);
          if (item >= 0) refs.insert(static_cast<size_t>(item));
        }
      }
      std::string text = Plain(cb, ce);
      if (optional < 0) {
        remaining.push_back(text);
        continue;
      }
      FromItem& item = items[static_cast<size_t>(optional)];
      item.optional = true;
      item.onConditions.push_back(text);
      for (size_t r : refs) {
        if (r != static_cast<size_t>(optional)) item.deps.insert(r);
      }
    }

    // Required tables first, in FROM order; then each optional table as soon
    // as every table its ON condition names is placed.
    std::string out = "FROM ";
    std::vector<bool> placed(items.size(), false);
    bool first = true;
    for (size_t k = 0; k < items.size(); ++k) {
      if (items[k].optional) continue;
      out += (first ? "" : ", ") + Plain(items[k].begin, items[k].end);
      first = false;
      placed[k] = true;
    }
    if (first) throw SqlDialectError("every table of the FROM list is marked optional with (+)");
    for (;;) {
      bool progress = false, left = false;
      for (size_t k = 0; k < items.size(); ++k) {
        if (placed[k]) continue;
        left = true;
        bool ready = std::all_of(items[k].deps.begin(), items[k].deps.end(), [&](size_t d) { return placed[d]; });
        if (!ready) continue;
        out += "LEFT JOIN " + Plain(items[k].begin, items[k].end) + "ON ";
        for (size_t c = 0; c < items[k].onConditions.size(); ++c) {
          out += (c > 0 ? "AND " : "") + items[k].onConditions[c];
        }
        placed[k] = true;
        progress = true;
        break;
      }
      if (!left) break;
      if (!progress) throw SqlDialectError("the outer joins (+) of the statement form a cycle");
    }
    if (!remaining.empty()) {
      out += "WHERE ";
      for (size_t c = 0; c < remaining.size(); ++c) out += (c > 0 ? "AND " : "") + remaining[c];
    }
    return out;
  }
};

}  // namespace

std::string TranslateSelect(const std::string& sql, const SqlColumnLookup& columns) {
  // The rewrite recurses into parentheses: bound the text and its nesting
  // before anything walks it.
  if (sql.size() > kMaxStatementBytes)
    throw SqlDialectError("the statement is longer than " + std::to_string(kMaxStatementBytes) + " bytes");
  Toks all = TokenizeSql(sql);
  {
    int level = 0;
    for (const SqlToken& t : all) {
      if (IsSym(t, "(") && ++level > kMaxStatementNesting)
        throw SqlDialectError("the statement nests parentheses deeper than " + std::to_string(kMaxStatementNesting) +
                              " levels");
      if (IsSym(t, ")")) --level;
    }
  }
  Toks toks;
  for (const SqlToken& t : all) {
    if (t.kind != SqlTokenKind::Space && t.kind != SqlTokenKind::Comment) toks.push_back(t);
  }
  // Trailing statement terminators are harmless; any other ";" would start a
  // second statement.
  while (!toks.empty() && IsSym(toks.back(), ";")) toks.pop_back();
  for (const SqlToken& t : toks) {
    if (IsSym(t, ";")) throw SqlDialectError("only one statement is accepted");
  }
  if (toks.empty()) throw SqlDialectError("the statement is empty");
  if (!StartsQuery(toks, 0, toks.size())) throw SqlDialectError("only SELECT statements are accepted");

  // FOR UPDATE [OF ...] [NOWAIT | WAIT n] at the end: the endpoint reads only.
  int depth = 0;
  for (size_t i = 0; i < toks.size(); ++i) {
    if (IsSym(toks[i], "(")) ++depth;
    if (IsSym(toks[i], ")")) --depth;
    if (depth == 0 && i + 1 < toks.size() && IsWord(toks[i], "FOR") && IsWord(toks[i + 1], "UPDATE")) {
      toks.resize(i);
      break;
    }
  }
  if (depth < 0) throw SqlDialectError("unbalanced parentheses in the statement");

  Translator tr(toks, columns);
  std::string out = tr.Query(0, toks.size());
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// ---------------------------------------------------------------------------
// Dates

namespace {

struct DateParts {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : k[m - 1];
}

bool Valid(const DateParts& p) {
  return p.y >= 1 && p.y <= 9999 && p.mo >= 1 && p.mo <= 12 && p.d >= 1 && p.d <= DaysInMonth(p.y, p.mo) &&
         p.h >= 0 && p.h <= 23 && p.mi >= 0 && p.mi <= 59 && p.s >= 0 && p.s <= 59;
}

std::string Format(const DateParts& p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.y, p.mo, p.d, p.h, p.mi, p.s);
  return buf;
}

// "YYYY-MM-DD", "YYYY/MM/DD", optionally followed by " " or "T" and
// "H:NN" or "H:NN:SS" (hour with one or two digits), optionally ".fff".
bool ParseDate(const std::string& text, DateParts& p) {
  const char* s = text.c_str();
  auto num = [&](int minDigits, int maxDigits, int& v) {
    int n = 0;
    v = 0;
    while (n < maxDigits && std::isdigit(static_cast<unsigned char>(*s))) {
      v = v * 10 + (*s - '0');
      ++s;
      ++n;
    }
    return n >= minDigits;
  };
  p = DateParts{};
  if (!num(4, 4, p.y)) return false;
  char sep = *s;
  if (sep != '-' && sep != '/') return false;
  ++s;
  if (!num(1, 2, p.mo) || *s != sep) return false;
  ++s;
  if (!num(1, 2, p.d)) return false;
  if (*s == ' ' || *s == 'T') {
    ++s;
    if (!num(1, 2, p.h) || *s != ':') return false;
    ++s;
    if (!num(2, 2, p.mi)) return false;
    if (*s == ':') {
      ++s;
      if (!num(2, 2, p.s)) return false;
      if (*s == '.') {
        ++s;
        int frac;
        if (!num(1, 9, frac)) return false;
      }
    }
  }
  return *s == '\0' && Valid(p);
}

DateParts NowParts() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return DateParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Days since 1970-01-01 (proleptic Gregorian) and back.
long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int Weekday(const DateParts& p) {  // 1 = Sunday ... 7 = Saturday
  long days = DaysFromCivil(p.y, p.mo, p.d);
  return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

// ---------------------------------------------------------------------------
// SQLite value helpers

std::string ValueText(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v))) : std::string();
}

// NULL or the empty text: both are NULL to the original database.
bool IsOraNull(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return true;
  return sqlite3_value_type(v) == SQLITE_TEXT && sqlite3_value_bytes(v) == 0;
}

bool ValueDate(sqlite3_value* v, DateParts& p) {
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  return ParseDate(ValueText(v), p);
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  if (s.empty()) {
    sqlite3_result_null(ctx);  // the original database has no empty text
    return;
  }
  sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Number of a value: integers and reals as they are, text when it reads as a number.
bool ValueNumber(sqlite3_value* v, double& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      out = sqlite3_value_double(v);
      return true;
    case SQLITE_TEXT: {
      std::string s = ValueText(v);
      size_t b = s.find_first_not_of(' ');
      size_t e = s.find_last_not_of(' ');
      if (b == std::string::npos) return false;
      s = s.substr(b, e - b + 1);
      char* end = nullptr;
      out = std::strtod(s.c_str(), &end);
      return end && *end == '\0' && !s.empty();
    }
    default:
      return false;
  }
}

// A count or position argument as a whole number: NaN gives 0, and values
// beyond any text's size are held at +-1e15, so the cast is always defined.
long WholeNumber(double x) {
  if (!(x == x)) return 0;
  return static_cast<long>(std::trunc(std::clamp(x, -1e15, 1e15)));
}

void ResultNumber(sqlite3_context* ctx, double x) {
  if (std::floor(x) == x && std::fabs(x) < 9e15) {
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(x));
  } else {
    sqlite3_result_double(ctx, x);
  }
}

// ---------------------------------------------------------------------------
// The work of one function call

// The stop check of the statement this thread steps (SqlStopScope).
thread_local int (*stopCheck)(void*) = nullptr;
thread_local void* stopData = nullptr;

// Thrown inside a function's work; the registered wrapper turns it into the
// call's error.
struct WorkStopped {};
struct ValueTooBig {};

// Counts the steps of one call's work (bytes or characters walked) and asks
// the statement's stop check every kStride of them: a step costs a few
// nanoseconds, so the check comes well within a millisecond.
class WorkMeter {
 public:
  void Step(size_t n = 1) {
    done_ += n;
    if (done_ < next_) return;
    next_ = done_ + kStride;
    if (stopCheck && stopCheck(stopData) != 0) throw WorkStopped{};
  }

 private:
  static constexpr size_t kStride = 1 << 16;
  size_t done_ = 0;
  size_t next_ = kStride;
};

// The most bytes a value may hold on the connection of the call.
size_t ValueLimit(sqlite3_context* ctx) {
  return static_cast<size_t>(std::max(0, sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1)));
}

// A text argument as SQLite holds it (valid until the argument changes).
std::string_view ValueView(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// ---------------------------------------------------------------------------
// UTF-8 characters with their CP932 widths

struct Utf8Char {
  size_t length;
  int bytes;  // bytes in CP932
};

// The character at `i` of a text: a byte that starts no sequence, or a
// sequence cut short by the end, counts as one character of two bytes.
Utf8Char CharAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = s.size() - i;
  unsigned cp = c;
  if (len == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
  if (len == 3)
    cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
         (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
  int bytes = (cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F)) ? 1 : 2;
  return {len, bytes};
}

// Walks a text's characters once, counting positions from 1 in characters
// or in CP932 bytes.
struct CharWalk {
  std::string_view s;
  bool byteBased;
  size_t offset = 0;
  long unit = 1;  // the position of the character at `offset`

  void Next() {
    const Utf8Char c = CharAt(s, offset);
    offset += c.length;
    unit += byteBased ? c.bytes : 1;
  }
  // Moves on to `to`, or past it when `to` lies inside a character: true
  // when a character starts there.
  bool MoveTo(size_t to, WorkMeter& meter) {
    while (offset < to) {
      Next();
      meter.Step();
    }
    return offset == to;
  }
};

// Every place a needle occurs in a text, in one pass over the text
// (Knuth-Morris-Pratt): the time grows with the text plus the needle
// whatever they hold, where comparing the needle at every place grows with
// their product.
class NeedleSearch {
 public:
  NeedleSearch(std::string_view needle, WorkMeter& meter) : needle_(needle), border_(needle.size(), 0) {
    uint32_t k = 0;
    for (size_t i = 1; i < needle_.size(); ++i) {
      while (k > 0 && needle_[i] != needle_[k]) k = border_[k - 1];
      if (needle_[i] == needle_[k]) ++k;
      border_[i] = k;
      meter.Step();
    }
  }

  // Calls hit(offset) for each place the needle starts, in order, until it
  // answers false; overlapping places count unless `apart`.
  template <class Hit>
  void Each(std::string_view text, bool apart, WorkMeter& meter, Hit hit) const {
    const size_t m = needle_.size();
    if (m == 0 || m > text.size()) return;
    uint32_t k = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      while (k > 0 && text[i] != needle_[k]) k = border_[k - 1];
      if (text[i] == needle_[k]) ++k;
      meter.Step();
      if (k == m) {
        if (!hit(i + 1 - m)) return;
        k = apart ? 0 : border_[m - 1];
      }
    }
  }

 private:
  std::string_view needle_;
  std::vector<uint32_t> border_;  // longest proper border of each prefix (4 bytes a needle byte)
};

// Oracle's SUBSTR position rule: 0 counts as 1, a negative position counts
// from the end; returns the 0-based start or -1 when it lies outside.
long StartIndex(long pos, long count) {
  if (pos == 0) pos = 1;
  if (pos < 0) pos = count + pos + 1;
  if (pos < 1 || pos > count) return -1;
  return pos - 1;
}

// ---------------------------------------------------------------------------
// Registered functions

std::string SysdateText(sqlite3_context* ctx) {
  const auto* fixed = static_cast<const std::string*>(sqlite3_user_data(ctx));
  if (fixed && !fixed->empty()) return *fixed;
  return Format(NowParts());
}

void FnSysdate(sqlite3_context* ctx, int, sqlite3_value**) {
  std::string s = SysdateText(ctx);
  sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void FnNvl(sqlite3_context* ctx, int, sqlite3_value** a) {
  sqlite3_result_value(ctx, IsOraNull(a[0]) ? a[1] : a[0]);
}

void FnNvl2(sqlite3_context* ctx, int, sqlite3_value** a) {
  sqlite3_result_value(ctx, IsOraNull(a[0]) ? a[2] : a[1]);
}

bool DecodeEquals(sqlite3_value* x, sqlite3_value* y) {
  bool xn = IsOraNull(x), yn = IsOraNull(y);
  if (xn || yn) return xn && yn;  // DECODE matches NULL with NULL
  double dx, dy;
  bool xNum = sqlite3_value_type(x) == SQLITE_INTEGER || sqlite3_value_type(x) == SQLITE_FLOAT;
  bool yNum = sqlite3_value_type(y) == SQLITE_INTEGER || sqlite3_value_type(y) == SQLITE_FLOAT;
  if ((xNum || yNum) && ValueNumber(x, dx) && ValueNumber(y, dy)) return dx == dy;
  return ValueText(x) == ValueText(y);
}

void FnDecode(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (argc < 3) {
    sqlite3_result_error(ctx, "DECODE needs at least three arguments", -1);
    return;
  }
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    if (DecodeEquals(a[0], a[i])) {
      sqlite3_result_value(ctx, a[i + 1]);
      return;
    }
  }
  if (i < argc) {
    sqlite3_result_value(ctx, a[i]);  // the default
  } else {
    sqlite3_result_null(ctx);
  }
}

// Date format elements of TO_CHAR and TO_DATE, longest first.
const char* const kDateElements[] = {"YYYY", "HH24", "HH12", "MONTH", "MON", "DDD", "YYY", "SS", "MI", "MM",
                                     "DD",   "DY",   "HH",   "YY",    "AM",  "PM",  "D",   "Y"};

std::string FormatDate(const DateParts& p, const std::string& fmt) {
  static const char* const kMon[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  static const char* const kDay[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  std::string out;
  std::string up = Upper(fmt);
  bool fm = false;
  size_t i = 0;
  auto two = [&](int v) {
    char b[8];
    std::snprintf(b, sizeof b, fm ? "%d" : "%02d", v);
    return std::string(b);
  };
  WorkMeter meter;
  while (i < up.size()) {
    meter.Step();
    if (up.compare(i, 2, "FM") == 0) {
      fm = !fm;
      i += 2;
      continue;
    }
    if (up[i] == '"') {
      size_t end = fmt.find('"', i + 1);
      if (end == std::string::npos) end = fmt.size();
      out += fmt.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    std::string el;
    for (const char* e : kDateElements) {
      if (up.compare(i, std::strlen(e), e) == 0) {
        el = e;
        break;
      }
    }
    if (el.empty()) {
      out += fmt[i];
      ++i;
      continue;
    }
    i += el.size();
    char b[16];
    if (el == "YYYY") {
      std::snprintf(b, sizeof b, "%04d", p.y);
      out += b;
    } else if (el == "YYY") {
      std::snprintf(b, sizeof b, "%03d", p.y % 1000);
      out += b;
    } else if (el == "YY") {
      std::snprintf(b, sizeof b, "%02d", p.y % 100);
      out += b;
    } else if (el == "Y") {
      out += std::to_string(p.y % 10);
    } else if (el == "MM") {
      out += two(p.mo);
    } else if (el == "MON" || el == "MONTH") {
      out += kMon[p.mo - 1];
    } else if (el == "DD") {
      out += two(p.d);
    } else if (el == "DDD") {
      int doy = p.d;
      for (int m = 1; m < p.mo; ++m) doy += DaysInMonth(p.y, m);
      std::snprintf(b, sizeof b, "%03d", doy);
      out += b;
    } else if (el == "DY") {
      out += kDay[Weekday(p) - 1];
    } else if (el == "D") {
      out += std::to_string(Weekday(p));
    } else if (el == "HH24") {
      out += two(p.h);
    } else if (el == "HH" || el == "HH12") {
      int h = p.h % 12;
      out += two(h == 0 ? 12 : h);
    } else if (el == "MI") {
      out += two(p.mi);
    } else if (el == "SS") {
      out += two(p.s);
    } else if (el == "AM" || el == "PM") {
      out += p.h < 12 ? "AM" : "PM";
    }
  }
  return out;
}

// TO_CHAR of a number with a format of 9, 0, ".", "," and an optional FM.
std::string FormatNumber(double x, const std::string& fmtIn) {
  std::string fmt = Upper(fmtIn);
  bool fm = false;
  if (fmt.compare(0, 2, "FM") == 0) {
    fm = true;
    fmt = fmt.substr(2);
  }
  size_t dot = fmt.find_first_of(".D");
  std::string intPart = fmt.substr(0, dot);
  std::string fracPart = dot == std::string::npos ? std::string() : fmt.substr(dot + 1);
  int decimals = static_cast<int>(std::count_if(fracPart.begin(), fracPart.end(), [](char c) { return c == '9' || c == '0'; }));
  int intDigits = static_cast<int>(std::count_if(intPart.begin(), intPart.end(), [](char c) { return c == '9' || c == '0'; }));
  size_t firstZero = intPart.find('0');

  double scaled = std::round(std::fabs(x) * std::pow(10.0, decimals));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", scaled);
  std::string digits = buf;
  if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  std::string intDigitsText = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  std::string fracDigits = digits.substr(digits.size() - static_cast<size_t>(decimals));
  if (static_cast<int>(intDigitsText.size()) > intDigits) return std::string(intDigits + decimals + 2, '#');

  // Leading positions: a digit, a forced zero, or a blank (dropped with FM).
  std::string body;
  int pending = intDigits - static_cast<int>(intDigitsText.size());
  size_t src = 0;
  int pos = 0;
  bool started = false;
  for (size_t k = 0; k < intPart.size(); ++k) {
    char f = intPart[k];
    if (f == '9' || f == '0') {
      if (pos < pending) {
        bool forced = firstZero != std::string::npos && k >= firstZero;
        if (forced) {
          body += '0';
          started = true;
        } else if (!fm) {
          body += ' ';
        }
      } else {
        char dch = intDigitsText[src++];
        if (dch == '0' && !started && src == intDigitsText.size() && decimals > 0 && intDigitsText == "0" &&
            firstZero == std::string::npos) {
          // Oracle writes .5 rather than 0.5 for a format without a 0.
          if (!fm) body += ' ';
        } else {
          body += dch;
          started = true;
        }
      }
      ++pos;
    } else if (f == ',' || f == 'G') {
      if (started) body += ',';
      else if (!fm) body += ' ';
    }
  }
  if (decimals > 0) body += "." + fracDigits;
  std::string sign = x < 0 && scaled != 0 ? "-" : (fm ? "" : " ");
  // The sign stands just before the first printed digit.
  size_t firstNonBlank = body.find_first_not_of(' ');
  if (firstNonBlank == std::string::npos) firstNonBlank = body.size();
  body.insert(firstNonBlank, sign);
  return body;
}

std::string NumberText(double x) {
  if (std::floor(x) == x && std::fabs(x) < 9e15) return std::to_string(static_cast<long long>(x));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}

void FnToChar(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (IsOraNull(a[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string fmt = argc > 1 && !IsOraNull(a[1]) ? ValueText(a[1]) : std::string();
  DateParts p;
  if (ValueDate(a[0], p)) {
    ResultText(ctx, fmt.empty() ? Format(p) : FormatDate(p, fmt));
    return;
  }
  double x;
  int type = sqlite3_value_type(a[0]);
  if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT || !fmt.empty()) && ValueNumber(a[0], x)) {
    ResultText(ctx, fmt.empty() ? NumberText(x) : FormatNumber(x, fmt));
    return;
  }
  ResultText(ctx, ValueText(a[0]));
}

bool ParseWithFormat(const std::string& text, const std::string& fmtIn, DateParts& p) {
  std::string fmt = Upper(fmtIn);
  p = DateParts{1, 1, 1, 0, 0, 0};
  DateParts now = NowParts();
  p.y = now.y;
  p.mo = now.mo;  // the original database's defaults for a missing year and month
  bool pm = false, twelve = false;
  size_t i = 0, s = 0;
  auto num = [&](size_t maxDigits, int& v) {
    while (s < text.size() && text[s] == ' ') ++s;
    size_t n = 0;
    v = 0;
    while (n < maxDigits && s < text.size() && std::isdigit(static_cast<unsigned char>(text[s]))) {
      v = v * 10 + (text[s] - '0');
      ++s;
      ++n;
    }
    return n > 0;
  };
  WorkMeter meter;
  while (i < fmt.size()) {
    meter.Step();
    if (fmt.compare(i, 2, "FM") == 0) {
      i += 2;
      continue;
    }
    std::string el;
    for (const char* e : kDateElements) {
      if (fmt.compare(i, std::strlen(e), e) == 0) {
        el = e;
        break;
      }
    }
    if (el.empty()) {
      // A separator in the format matches any one separator in the text.
      if (s < text.size() && !std::isalnum(static_cast<unsigned char>(text[s]))) ++s;
      ++i;
      continue;
    }
    i += el.size();
    int v = 0;
    bool ok = true;
    if (el == "YYYY") ok = num(4, p.y);
    else if (el == "YY" || el == "YYY") {
      ok = num(el.size(), v);
      p.y = el == "YY" ? 2000 + v : 2000 + v;
    } else if (el == "MM") ok = num(2, p.mo);
    else if (el == "DD") ok = num(2, p.d);
    else if (el == "HH24") ok = num(2, p.h);
    else if (el == "HH" || el == "HH12") {
      ok = num(2, p.h);
      twelve = true;
    } else if (el == "MI") ok = num(2, p.mi);
    else if (el == "SS") ok = num(2, p.s);
    else if (el == "AM" || el == "PM") {
      if (s + 1 < text.size()) {
        pm = Upper(text.substr(s, 2)) == "PM";
        s += 2;
      }
    } else {
      return false;  // elements TO_DATE does not read here
    }
    if (!ok) return false;
  }
  if (twelve) p.h = (p.h % 12) + (pm ? 12 : 0);
  while (s < text.size() && text[s] == ' ') ++s;
  return s == text.size() && Valid(p);
}

void FnToDate(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (IsOraNull(a[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string text = ValueText(a[0]);
  DateParts p;
  bool ok = (argc > 1 && !IsOraNull(a[1])) ? ParseWithFormat(text, ValueText(a[1]), p) : ParseDate(text, p);
  if (!ok && argc > 1) ok = ParseDate(text, p);
  if (!ok) {
    sqlite3_result_error(ctx, "TO_DATE: the text is no date of the given format", -1);
    return;
  }
  ResultText(ctx, Format(p));
}

void FnToNumber(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (IsOraNull(a[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  double x;
  std::string text = ValueText(a[0]);
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  char* end = nullptr;
  size_t b = text.find_first_not_of(' ');
  if (sqlite3_value_type(a[0]) == SQLITE_TEXT) {
    if (b == std::string::npos) {
      sqlite3_result_error(ctx, "TO_NUMBER: invalid number", -1);
      return;
    }
    x = std::strtod(text.c_str() + b, &end);
    while (end && *end == ' ') ++end;
    if (!end || *end != '\0') {
      sqlite3_result_error(ctx, "TO_NUMBER: invalid number", -1);
      return;
    }
  } else {
    ValueNumber(a[0], x);
  }
  ResultNumber(ctx, x);
}

void FnTrunc(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (IsOraNull(a[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  DateParts p;
  if (ValueDate(a[0], p)) {
    std::string fmt = argc > 1 && !IsOraNull(a[1]) ? Upper(ValueText(a[1])) : "DD";
    if (fmt == "YYYY" || fmt == "YEAR" || fmt == "YY" || fmt == "Y" || fmt == "SYYYY" || fmt == "YYY") {
      p.mo = 1;
      p.d = 1;
      p.h = p.mi = p.s = 0;
    } else if (fmt == "MM" || fmt == "MON" || fmt == "MONTH" || fmt == "RM") {
      p.d = 1;
      p.h = p.mi = p.s = 0;
    } else if (fmt == "HH" || fmt == "HH24" || fmt == "HH12") {
      p.mi = p.s = 0;
    } else if (fmt == "MI") {
      p.s = 0;
    } else {
      p.h = p.mi = p.s = 0;
    }
    ResultText(ctx, Format(p));
    return;
  }
  double x;
  if (!ValueNumber(a[0], x)) {
    sqlite3_result_error(ctx, "TRUNC: the value is neither a date nor a number", -1);
    return;
  }
  double digits = 0;
  if (argc > 1 && !IsOraNull(a[1])) ValueNumber(a[1], digits);
  double f = std::pow(10.0, std::trunc(digits));
  double r = std::trunc(x * f + (x >= 0 ? 1e-9 : -1e-9)) / f;
  ResultNumber(ctx, r);
}

void FnAddMonths(sqlite3_context* ctx, int, sqlite3_value** a) {
  DateParts p;
  double n;
  if (IsOraNull(a[0]) || IsOraNull(a[1])) {
    sqlite3_result_null(ctx);
    return;
  }
  if (!ValueDate(a[0], p) || !ValueNumber(a[1], n)) {
    sqlite3_result_error(ctx, "ADD_MONTHS: a date and a number are expected", -1);
    return;
  }
  bool lastDay = p.d == DaysInMonth(p.y, p.mo);
  long months = static_cast<long>(p.y) * 12 + (p.mo - 1) + WholeNumber(n);
  if (months < 12 || months >= 10000L * 12) {
    sqlite3_result_error(ctx, "ADD_MONTHS: the result lies outside the years 1 to 9999", -1);
    return;
  }
  p.y = static_cast<int>(months / 12);
  p.mo = static_cast<int>(months % 12) + 1;
  int dim = DaysInMonth(p.y, p.mo);
  if (lastDay || p.d > dim) p.d = dim;
  ResultText(ctx, Format(p));
}

void FnLastDay(sqlite3_context* ctx, int, sqlite3_value** a) {
  DateParts p;
  if (IsOraNull(a[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  if (!ValueDate(a[0], p)) {
    sqlite3_result_error(ctx, "LAST_DAY: a date is expected", -1);
    return;
  }
  p.d = DaysInMonth(p.y, p.mo);
  ResultText(ctx, Format(p));
}

// SUBSTR and SUBSTRB share the walk; byteBased counts CP932 bytes.
void Substr(sqlite3_context* ctx, int argc, sqlite3_value** a, bool byteBased) {
  if (IsOraNull(a[0]) || IsOraNull(a[1]) || (argc > 2 && IsOraNull(a[2]))) {
    sqlite3_result_null(ctx);
    return;
  }
  double posD = 0, lenD = 0;
  ValueNumber(a[1], posD);
  if (argc > 2) {
    ValueNumber(a[2], lenD);
    if (lenD < 1) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  const std::string_view s = ValueView(a[0]);
  WorkMeter meter;
  CharWalk count{s, byteBased};
  count.MoveTo(s.size(), meter);
  const long total = count.unit - 1;
  long start = StartIndex(WholeNumber(posD), total);
  if (start < 0) {
    sqlite3_result_null(ctx);
    return;
  }
  long stop = argc > 2 ? std::min(total, start + WholeNumber(lenD)) : total;
  std::string out;
  for (CharWalk w{s, byteBased}; w.offset < s.size() && w.unit - 1 < stop; meter.Step()) {
    const size_t at = w.offset;
    const long cb = w.unit - 1;
    w.Next();
    const long ce = w.unit - 1;
    if (ce <= start) continue;
    if (cb >= start && ce <= stop) {
      out.append(s, at, w.offset - at);
    } else {
      // A double-byte character cut by the byte range: its covered bytes become blanks.
      out.append(static_cast<size_t>(std::min(ce, stop) - std::max(cb, start)), ' ');
    }
  }
  ResultText(ctx, out);
}

void FnSubstr(sqlite3_context* ctx, int argc, sqlite3_value** a) { Substr(ctx, argc, a, false); }
void FnSubstrb(sqlite3_context* ctx, int argc, sqlite3_value** a) { Substr(ctx, argc, a, true); }

// INSTR and INSTRB: the position of the occ-th place of sub from pos on
// (backwards from the end for a negative pos; places may overlap). Only a
// place where a character starts counts.
void Instr(sqlite3_context* ctx, int argc, sqlite3_value** a, bool byteBased) {
  for (int i = 0; i < argc; ++i) {
    if (IsOraNull(a[i])) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  double posD = 1, occD = 1;
  if (argc > 2) ValueNumber(a[2], posD);
  if (argc > 3) ValueNumber(a[3], occD);
  const long pos = WholeNumber(posD), occ = WholeNumber(occD);
  if (occ < 1 || pos == 0) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  const std::string_view s = ValueView(a[0]);
  const std::string_view sub = ValueView(a[1]);
  if (sub.size() > s.size()) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  WorkMeter meter;
  const NeedleSearch search(sub, meter);
  long found = 0;
  if (pos > 0) {
    CharWalk w{s, byteBased};
    long seen = 0;
    search.Each(s, false, meter, [&](size_t at) {
      if (!w.MoveTo(at, meter) || w.unit < pos) return true;
      if (++seen < occ) return true;
      found = w.unit;
      return false;
    });
  } else {
    // A negative position searches backwards from that place from the end:
    // count the places up to it, then walk again to the occ-th from the last.
    CharWalk count{s, byteBased};
    count.MoveTo(s.size(), meter);
    const long from = (count.unit - 1) + pos + 1;
    long places = 0;
    {
      CharWalk w{s, byteBased};
      search.Each(s, false, meter, [&](size_t at) {
        if (!w.MoveTo(at, meter)) return true;
        if (w.unit > from) return false;
        ++places;
        return true;
      });
    }
    if (places >= occ) {
      const long wanted = places - occ + 1;
      long seen = 0;
      CharWalk w{s, byteBased};
      search.Each(s, false, meter, [&](size_t at) {
        if (!w.MoveTo(at, meter)) return true;
        if (++seen < wanted) return true;
        found = w.unit;
        return false;
      });
    }
  }
  sqlite3_result_int64(ctx, found);
}

void FnInstr(sqlite3_context* ctx, int argc, sqlite3_value** a) { Instr(ctx, argc, a, false); }
void FnInstrb(sqlite3_context* ctx, int argc, sqlite3_value** a) { Instr(ctx, argc, a, true); }

void FnLengthb(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (IsOraNull(a[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string_view s = ValueView(a[0]);
  WorkMeter meter;
  CharWalk w{s, true};
  w.MoveTo(s.size(), meter);
  sqlite3_result_int64(ctx, w.unit - 1);
}

void Pad(sqlite3_context* ctx, int argc, sqlite3_value** a, bool left) {
  if (IsOraNull(a[0]) || IsOraNull(a[1]) || (argc > 2 && IsOraNull(a[2]))) {
    sqlite3_result_null(ctx);
    return;
  }
  double nD = 0;
  ValueNumber(a[1], nD);
  if (!(nD >= 1)) {  // NaN included
    sqlite3_result_null(ctx);
    return;
  }
  // The result may not grow beyond what the connection lets a value hold
  // (a character takes a byte at least; the bytes are counted as the pad
  // is built, so no more than the limit is ever built).
  const size_t limit = ValueLimit(ctx);
  if (nD > static_cast<double>(limit)) {
    sqlite3_result_error_toobig(ctx);
    return;
  }
  const long n = WholeNumber(nD);
  const std::string_view s = ValueView(a[0]);
  WorkMeter meter;
  CharWalk w{s, false};
  while (w.offset < s.size() && w.unit <= n) {
    w.Next();
    meter.Step();
  }
  if (w.unit > n) {
    ResultText(ctx, std::string(s.substr(0, w.offset)));
    return;
  }
  const std::string_view pad = argc > 2 ? ValueView(a[2]) : std::string_view(" ");
  // An empty pad (a zero-length blob reads as one) pads nothing, as in the
  // original database: the answer is NULL.
  if (pad.empty()) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string fill;
  size_t at = 0;
  for (long k = w.unit - 1; k < n; ++k) {
    const size_t length = CharAt(pad, at).length;
    fill.append(pad, at, length);
    at += length;
    if (at >= pad.size()) at = 0;
    meter.Step();
    if (fill.size() + s.size() > limit) throw ValueTooBig{};
  }
  ResultText(ctx, left ? fill.append(s) : std::string(s).append(fill));
}

void FnLpad(sqlite3_context* ctx, int argc, sqlite3_value** a) { Pad(ctx, argc, a, true); }
void FnRpad(sqlite3_context* ctx, int argc, sqlite3_value** a) { Pad(ctx, argc, a, false); }

// SQLite's replace(X, Y, Z): every place of Y in X, left to right and apart,
// becomes Z; NULL when an argument is (but an empty Y answers X as it is).
void FnReplace(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) return;
  const std::string_view x = ValueView(a[0]);
  const std::string_view y = ValueView(a[1]);
  if (y.empty()) {
    sqlite3_result_value(ctx, a[0]);
    return;
  }
  if (sqlite3_value_type(a[2]) == SQLITE_NULL) return;
  const std::string_view z = ValueView(a[2]);
  if (y.size() > x.size()) {
    sqlite3_result_text64(ctx, x.data(), x.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return;
  }
  const size_t limit = ValueLimit(ctx);
  WorkMeter meter;
  std::string out;
  size_t copied = 0;
  NeedleSearch(y, meter).Each(x, true, meter, [&](size_t at) {
    if (out.size() + (at - copied) + z.size() > limit) throw ValueTooBig{};
    out.append(x, copied, at - copied).append(z);
    copied = at + y.size();
    meter.Step(z.size());
    return true;
  });
  if (out.size() + (x.size() - copied) > limit) throw ValueTooBig{};
  out.append(x, copied, std::string_view::npos);
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// SQLite's trim(X[, Y]), ltrim and rtrim: the characters of Y (a blank when
// not given) taken off X's ends. A character of Y is a byte below 0xC0, or
// one from 0xC0 on with the continuation bytes after it; it matches where X
// holds its bytes, as SQLite compares them (a text that is no UTF-8 may see
// a one-byte character of Y tried before a longer one).
void Trim(sqlite3_context* ctx, int argc, sqlite3_value** a, bool fromLeft, bool fromRight) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return;
  if (argc > 1 && sqlite3_value_type(a[1]) == SQLITE_NULL) return;
  std::string_view x = ValueView(a[0]);
  const std::string_view set = argc > 1 ? ValueView(a[1]) : std::string_view(" ");
  WorkMeter meter;
  bool single[256] = {};
  std::vector<std::string_view> longer;  // characters of two bytes and more, sorted
  std::set<size_t> longerSizes;
  for (size_t i = 0; i < set.size();) {
    size_t length = 1;
    if (static_cast<unsigned char>(set[i]) >= 0xC0)
      while (i + length < set.size() && (static_cast<unsigned char>(set[i + length]) & 0xC0) == 0x80) ++length;
    if (length == 1) {
      single[static_cast<unsigned char>(set[i])] = true;
    } else {
      longer.push_back(set.substr(i, length));
      longerSizes.insert(length);
    }
    i += length;
    meter.Step(length);
  }
  std::sort(longer.begin(), longer.end());
  const auto isLonger = [&](std::string_view c) { return std::binary_search(longer.begin(), longer.end(), c); };
  if (fromLeft) {
    while (!x.empty()) {
      size_t cut = 0;
      if (single[static_cast<unsigned char>(x[0])]) {
        cut = 1;
      } else {
        for (size_t length : longerSizes) {
          if (length > x.size()) break;
          meter.Step(length);
          if (isLonger(x.substr(0, length))) {
            cut = length;
            break;
          }
        }
      }
      if (cut == 0) break;
      x.remove_prefix(cut);
      meter.Step();
    }
  }
  if (fromRight) {
    while (!x.empty()) {
      size_t cut = 0;
      if (single[static_cast<unsigned char>(x.back())]) {
        cut = 1;
      } else {
        for (size_t length : longerSizes) {
          if (length > x.size()) break;
          meter.Step(length);
          if (isLonger(x.substr(x.size() - length))) {
            cut = length;
            break;
          }
        }
      }
      if (cut == 0) break;
      x.remove_suffix(cut);
      meter.Step();
    }
  }
  sqlite3_result_text64(ctx, x.data(), x.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void FnTrim(sqlite3_context* ctx, int argc, sqlite3_value** a) { Trim(ctx, argc, a, true, true); }
void FnLtrim(sqlite3_context* ctx, int argc, sqlite3_value** a) { Trim(ctx, argc, a, true, false); }
void FnRtrim(sqlite3_context* ctx, int argc, sqlite3_value** a) { Trim(ctx, argc, a, false, true); }

// One character as SQLite's LIKE reads it.
uint32_t ReadLikeChar(std::string_view s, size_t& i) {
  static const unsigned char kLead[] = {
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
      0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00};
  uint32_t c = static_cast<unsigned char>(s[i++]);
  if (c >= 0xC0) {
    c = kLead[c - 0xC0];
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
      c = (c << 6) + (0x3F & static_cast<unsigned char>(s[i++]));
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  }
  return c;
}

// SQLite's like(P, X[, E]) for "X LIKE P [ESCAPE E]": % any characters, _
// one, E before a character takes it as it is; letters of ASCII match in
// either case. The match keeps one place to go back to (the last %), so
// its steps are at most the text's characters times the pattern's.
void FnLike(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  sqlite3* db = sqlite3_context_db_handle(ctx);
  if (sqlite3_value_bytes(a[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
    sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  uint32_t escape = 0;
  bool escaped = false;
  if (argc == 3) {
    const unsigned char* e = sqlite3_value_text(a[2]);
    if (!e) return;
    const std::string_view es(reinterpret_cast<const char*>(e));
    size_t i = 0;
    if (es.empty() || (escape = ReadLikeChar(es, i), i != es.size())) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    escaped = true;
  }
  const unsigned char* pz = sqlite3_value_text(a[0]);
  const unsigned char* xz = sqlite3_value_text(a[1]);
  if (!pz || !xz) return;
  const std::string_view pattern(reinterpret_cast<const char*>(pz));
  const std::string_view text(reinterpret_cast<const char*>(xz));
  constexpr uint32_t kAny = 0xFFFFFFFF, kOne = 0xFFFFFFFE;  // no character reads so
  std::vector<uint32_t> tokens;
  WorkMeter meter;
  for (size_t i = 0; i < pattern.size(); meter.Step()) {
    uint32_t c = ReadLikeChar(pattern, i);
    if (escaped && c == escape) {
      if (i >= pattern.size()) {  // an escape at the end matches nothing
        sqlite3_result_int(ctx, 0);
        return;
      }
      tokens.push_back(std::min(ReadLikeChar(pattern, i), 0xFFFDu));
    } else if (c == '%') {
      if (tokens.empty() || tokens.back() != kAny) tokens.push_back(kAny);
    } else {
      tokens.push_back(c == '_' ? kOne : std::min(c, 0xFFFDu));
    }
  }
  const auto same = [](uint32_t p, uint32_t t) {
    if (p == t) return true;
    if (p >= 0x80 || t >= 0x80) return false;
    return std::tolower(static_cast<int>(p)) == std::tolower(static_cast<int>(t));
  };
  size_t ti = 0, pi = 0;
  size_t backPattern = std::string::npos, backText = 0;
  while (ti < text.size()) {
    meter.Step();
    if (pi < tokens.size() && tokens[pi] == kAny) {
      backPattern = ++pi;
      backText = ti;
      continue;
    }
    size_t next = ti;
    const uint32_t t = ReadLikeChar(text, next);
    if (pi < tokens.size() && (tokens[pi] == kOne || same(tokens[pi], t))) {
      ++pi;
      ti = next;
      continue;
    }
    if (backPattern == std::string::npos) {
      sqlite3_result_int(ctx, 0);
      return;
    }
    pi = backPattern;
    ReadLikeChar(text, backText);
    ti = backText;
  }
  while (pi < tokens.size() && tokens[pi] == kAny) ++pi;
  sqlite3_result_int(ctx, pi == tokens.size() ? 1 : 0);
}

void DeleteString(void* p) { delete static_cast<std::string*>(p); }

void Register(sqlite3* db, const char* name, int args, void (*fn)(sqlite3_context*, int, sqlite3_value**),
              bool deterministic = true, void* data = nullptr, void (*destroy)(void*) = nullptr) {
  int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
  if (sqlite3_create_function_v2(db, name, args, flags, data, fn, nullptr, nullptr, destroy) != SQLITE_OK) {
    throw std::runtime_error(std::string("cannot register the SQL function ") + name);
  }
}

struct DialectFunctionEntry {
  const char* name;
  int args;  // -1: any number
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

using SqlFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

// What a function's work throws becomes the call's error: nothing may pass
// through SQLite.
template <SqlFunction F>
void Guarded(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  try {
    F(ctx, argc, a);
  } catch (const WorkStopped&) {
    sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
  } catch (const ValueTooBig&) {
    sqlite3_result_error_toobig(ctx);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (...) {
    sqlite3_result_error(ctx, "the function failed", -1);
  }
}

const std::vector<DialectFunctionEntry>& FunctionTable() {
  static const std::vector<DialectFunctionEntry> table = {
      {"NVL", 2, Guarded<FnNvl>},
      {"NVL2", 3, Guarded<FnNvl2>},
      {"DECODE", -1, Guarded<FnDecode>},
      {"TO_CHAR", 1, Guarded<FnToChar>},
      {"TO_CHAR", 2, Guarded<FnToChar>},
      {"TO_DATE", 1, Guarded<FnToDate>},
      {"TO_DATE", 2, Guarded<FnToDate>},
      {"TO_NUMBER", 1, Guarded<FnToNumber>},
      {"TRUNC", 1, Guarded<FnTrunc>},
      {"TRUNC", 2, Guarded<FnTrunc>},
      {"ADD_MONTHS", 2, Guarded<FnAddMonths>},
      {"LAST_DAY", 1, Guarded<FnLastDay>},
      {"SUBSTR", 2, Guarded<FnSubstr>},
      {"SUBSTR", 3, Guarded<FnSubstr>},
      {"SUBSTRB", 2, Guarded<FnSubstrb>},
      {"SUBSTRB", 3, Guarded<FnSubstrb>},
      {"INSTR", 2, Guarded<FnInstr>},
      {"INSTR", 3, Guarded<FnInstr>},
      {"INSTR", 4, Guarded<FnInstr>},
      {"INSTRB", 2, Guarded<FnInstrb>},
      {"INSTRB", 3, Guarded<FnInstrb>},
      {"INSTRB", 4, Guarded<FnInstrb>},
      {"LENGTHB", 1, Guarded<FnLengthb>},
      {"LPAD", 2, Guarded<FnLpad>},
      {"LPAD", 3, Guarded<FnLpad>},
      {"RPAD", 2, Guarded<FnRpad>},
      {"RPAD", 3, Guarded<FnRpad>},
      {"REPLACE", 3, Guarded<FnReplace>},
      {"TRIM", 1, Guarded<FnTrim>},
      {"TRIM", 2, Guarded<FnTrim>},
      {"LTRIM", 1, Guarded<FnLtrim>},
      {"LTRIM", 2, Guarded<FnLtrim>},
      {"RTRIM", 1, Guarded<FnRtrim>},
      {"RTRIM", 2, Guarded<FnRtrim>},
      {"LIKE", 2, Guarded<FnLike>},
      {"LIKE", 3, Guarded<FnLike>},
  };
  return table;
}

}  // namespace

void RegisterDialectFunctions(sqlite3* db, const std::string& fixedNow) {
  std::string pinned;
  if (!fixedNow.empty() && !NormaliseDateText(fixedNow, pinned)) {
    throw std::invalid_argument("the fixed time is no date \"YYYY-MM-DD HH:NN:SS\": " + fixedNow);
  }
  Register(db, "ORA_SYSDATE", 0, FnSysdate, false, new std::string(pinned), DeleteString);
  for (const DialectFunctionEntry& f : FunctionTable()) Register(db, f.name, f.args, f.fn);
}

std::vector<std::pair<std::string, int>> DialectFunctions() {
  std::vector<std::pair<std::string, int>> out = {{"ORA_SYSDATE", 0}};
  for (const DialectFunctionEntry& f : FunctionTable()) out.emplace_back(f.name, f.args);
  return out;
}

int Cp932ByteLength(const std::string& utf8) {
  int n = 0;
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char c = CharAt(utf8, i);
    n += c.bytes;
    i += c.length;
  }
  return n;
}

SqlStopScope::SqlStopScope(int (*mustStop)(void*), void* data) : previous_(stopCheck), previousData_(stopData) {
  stopCheck = mustStop;
  stopData = data;
}

SqlStopScope::~SqlStopScope() {
  stopCheck = previous_;
  stopData = previousData_;
}

bool NormaliseDateText(const std::string& text, std::string& out) {
  DateParts p;
  if (!ParseDate(text, p)) return false;
  out = Format(p);
  return true;
}

SqlParamValue NormaliseParamValue(const std::string& value) {
  SqlParamValue v;
  if (value.empty() || value == std::string(18, ' ')) {
    v.isNull = true;
    return v;
  }
  // Only the client's own date form is taken for a date: "YYYY-MM-DD h:nn:ss".
  static const std::regex kClientDate(R"(\d{4}-\d{2}-\d{2} \d{1,2}:\d{2}:\d{2})");
  std::string date;
  v.text = std::regex_match(value, kClientDate) && NormaliseDateText(value, date) ? date : value;
  return v;
}
