#include "statement_heap.h"

#include <sqlite3.h>

namespace appserver {

namespace {

thread_local StatementHeapScope* current = nullptr;
sqlite3_mem_methods base{};

}  // namespace

// The wrapped allocator: SQLite's own, plus the count of the scope of the
// calling thread. Memory freed in a scope that was taken before it counts
// down too (a statement that frees the pages its connection cached may take
// as much again); a statement's memory is taken and freed on its own thread.
struct HeapCounter {
  static void* Malloc(int n) {
    StatementHeapScope* s = current;
    if (!s) return base.xMalloc(n);
    if (s->used_ + n > s->budget_) {
      s->refused_ = true;
      return nullptr;
    }
    void* p = base.xMalloc(n);
    if (p) Add(s, base.xSize(p));
    return p;
  }
  static void Free(void* p) {
    if (StatementHeapScope* s = current; s && p) s->used_ -= base.xSize(p);
    base.xFree(p);
  }
  static void* Realloc(void* p, int n) {
    StatementHeapScope* s = current;
    if (!s) return base.xRealloc(p, n);
    const long long before = p ? base.xSize(p) : 0;
    if (s->used_ - before + n > s->budget_) {
      s->refused_ = true;
      return nullptr;
    }
    void* q = base.xRealloc(p, n);
    if (q) Add(s, base.xSize(q) - before);
    return q;
  }
  static int Size(void* p) { return base.xSize(p); }
  static int Roundup(int n) { return base.xRoundup(n); }
  static int Init(void* data) { return base.xInit(data); }
  static void Shutdown(void* data) { base.xShutdown(data); }

  static void Add(StatementHeapScope* s, long long n) {
    s->used_ += n;
    if (s->used_ > s->peak_) s->peak_ = s->used_;
  }
};

namespace {

bool Install() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) != SQLITE_OK || !base.xMalloc) return false;
  sqlite3_mem_methods wrapped = base;
  wrapped.xMalloc = &HeapCounter::Malloc;
  wrapped.xFree = &HeapCounter::Free;
  wrapped.xRealloc = &HeapCounter::Realloc;
  wrapped.xSize = &HeapCounter::Size;
  wrapped.xRoundup = &HeapCounter::Roundup;
  wrapped.xInit = &HeapCounter::Init;
  wrapped.xShutdown = &HeapCounter::Shutdown;
  const bool wrappedOk = sqlite3_config(SQLITE_CONFIG_MALLOC, &wrapped) == SQLITE_OK;
  sqlite3_hard_heap_limit64(kSqlHeapCeiling);
  return wrappedOk;
}

// Before main(): nothing has started SQLite yet.
const bool installed = Install();

}  // namespace

bool StatementHeapBudgetsWork() { return installed; }

StatementHeapScope::StatementHeapScope(long long budget) : budget_(budget), previous_(current) { current = this; }

StatementHeapScope::~StatementHeapScope() { current = previous_; }

}  // namespace appserver
