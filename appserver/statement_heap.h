#pragma once

#include <cstddef>

namespace appserver {

// SQLite's heap, bounded twice: each client statement by a budget of its own
// (what SQLite allocates on the statement's thread while it is prepared and
// run: the values of a row, sorters, pages it reads), and the whole process
// by a ceiling (sqlite3_hard_heap_limit64) as the last bound. A statement
// over its budget gets SQLITE_NOMEM from SQLite at the allocation that would
// pass it, before the memory is taken.
//
// The budgets need SQLite's allocator wrapped before SQLite starts; this file
// does that when the program loads. True when it did (false when something
// had started SQLite first: then only the ceiling holds).
bool StatementHeapBudgetsWork();

// The ceiling of SQLite's heap in the whole process.
inline constexpr long long kSqlHeapCeiling = 512LL * 1024 * 1024;

// For as long as it lives, what SQLite allocates on this thread counts
// against `budget` bytes; an allocation that would pass it fails. Scopes do
// not nest (the inner one counts alone until it ends).
class StatementHeapScope {
 public:
  explicit StatementHeapScope(long long budget);
  ~StatementHeapScope();
  StatementHeapScope(const StatementHeapScope&) = delete;
  StatementHeapScope& operator=(const StatementHeapScope&) = delete;

  // Whether an allocation was refused for the budget.
  bool Refused() const { return refused_; }
  // The most bytes the scope held at once.
  long long Peak() const { return peak_; }

 private:
  friend struct HeapCounter;
  long long budget_;
  long long used_ = 0;
  long long peak_ = 0;
  bool refused_ = false;
  StatementHeapScope* previous_;
};

}  // namespace appserver
