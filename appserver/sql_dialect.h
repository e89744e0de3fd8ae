#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

// Runs the client's statements, written in the original database's dialect,
// on SQLite: a rewrite of the text plus functions registered on the connection.

// Raised when a statement cannot be accepted (not a single SELECT, a syntax the
// rewrite does not understand). what() is safe to show the caller.
class SqlDialectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SqlTokenKind { Word, Quoted, String, Number, Parameter, Symbol, Space, Comment };

struct SqlToken {
  SqlTokenKind kind;
  std::string text;
};

// Splits a statement into tokens; keeps spaces and comments so that the text
// can be put together again. Throws SqlDialectError on an unterminated quote
// or comment.
std::vector<SqlToken> TokenizeSql(const std::string& sql);

// Tells whether a table (upper-case name) has a column (upper-case name); the
// outer-join rewrite uses it to place a "(+)" column written without its
// table alias. The default looks the column up in the site schema.
using SqlColumnLookup = std::function<bool(const std::string& table, const std::string& column)>;

// Rewrites one client SELECT into SQLite's dialect:
// - SYSDATE becomes a call of the registered ORA_SYSDATE(); a select item that
//   is SYSDATE alone keeps the column name SYSDATE;
// - "(+)" outer joins of a FROM list become LEFT JOINs; a condition on the
//   optional table written without "(+)" stays in WHERE and so makes the join
//   an inner one, as it does in the original database;
// - FOR UPDATE [OF ...] [NOWAIT | WAIT n] is dropped (the endpoint only reads);
// - MINUS becomes EXCEPT; the literal '' becomes NULL (except beside ||);
// - ORDER BY items without NULLS FIRST/LAST get the original database's order
//   (NULLs last ascending, first descending);
// - an unaliased select item that applies a function to one column, such as
//   SUM(JMAEDANH), is named after that column;
// - information_schema.columns becomes the view INFORMATION_SCHEMA_COLUMNS.
// Comments are dropped. Refuses anything but exactly one SELECT (a WITH ...
// SELECT included). Named parameters ":NAME" stay parameters.
// A statement longer than kMaxStatementBytes or with parentheses nested
// deeper than kMaxStatementNesting is refused before it is rewritten.
std::string TranslateSelect(const std::string& sql, const SqlColumnLookup& columns = {});
inline constexpr size_t kMaxStatementBytes = 1024 * 1024;
inline constexpr int kMaxStatementNesting = 200;

// Registers the original database's functions on a connection: ORA_SYSDATE,
// NVL, NVL2, DECODE, TO_CHAR, TO_DATE, TO_NUMBER, TRUNC, ADD_MONTHS, LAST_DAY,
// SUBSTR, INSTR (character positions as in the original), SUBSTRB, INSTRB,
// LENGTHB (bytes of the CP932 code page), LPAD, RPAD.
// fixedNow ("YYYY-MM-DD HH:NN:SS") pins SYSDATE; "" uses the local clock.
void RegisterDialectFunctions(sqlite3* db, const std::string& fixedNow);

// The registered functions with their argument counts (-1: any number).
std::vector<std::pair<std::string, int>> DialectFunctions();

// Besides the original database's functions, RegisterDialectFunctions puts
// its own REPLACE, TRIM, LTRIM, RTRIM and LIKE (with and without ESCAPE) in
// place of SQLite's, with SQLite's answers: SQLite's compare the pattern at
// every character (a search of a long pattern in a long text takes hours in
// one call), and no built-in function looks at the statement's stop.
//
// Every function whose work grows with its arguments bounds what it builds
// by the connection's value limit (SQLITE_LIMIT_LENGTH: too big, a statement
// error) and, every so many steps of a long search or build, asks the stop
// check of the statement that the calling thread runs (SqlStopScope); once
// that answers true the function ends with SQLITE_INTERRUPT. Searches
// (INSTR, INSTRB, REPLACE) take time linear in their texts.

// For as long as it lives, the statement that this thread steps must stop
// when mustStop(data) answers non-zero: the functions above ask it during their
// work. Scopes nest (the inner one counts until it ends).
class SqlStopScope {
 public:
  SqlStopScope(int (*mustStop)(void*), void* data);
  ~SqlStopScope();
  SqlStopScope(const SqlStopScope&) = delete;
  SqlStopScope& operator=(const SqlStopScope&) = delete;

 private:
  int (*previous_)(void*);
  void* previousData_;
};

// Bytes a UTF-8 text takes in the client's code page (CP932): one byte for
// ASCII and half-width katakana, two for every other character.
int Cp932ByteLength(const std::string& utf8);

// A parameter value as the client sends it, made fit to bind: a date
// "YYYY-MM-DD h:nn:ss" (hour without leading zero) becomes
// "YYYY-MM-DD HH:NN:SS"; the client's empty date (18 blanks) and the empty
// text become SQL NULL (isNull set), as the original database treats ''.
struct SqlParamValue {
  bool isNull = false;
  std::string text;
};
SqlParamValue NormaliseParamValue(const std::string& value);

// The date text "YYYY-MM-DD HH:NN:SS" of a value the dialect functions accept
// as a date ("YYYY-MM-DD[ H[H]:NN[:SS]]", also with "/" or a "T"); false when
// the text is no date.
bool NormaliseDateText(const std::string& text, std::string& out);
