#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <algorithm>
#include <mutex>
#include <string>

#include "server_util.h"

namespace appserver {

// What one request body may cost once it is JSON. The values and each
// object's members are counted and the nesting followed in a first pass that
// builds nothing, so a body over a limit is refused before any of its
// document exists.
struct JsonBodyLimits {
  int maxDepth = 64;              // arrays and objects inside each other
  size_t maxValues = 32000000;    // values of every kind, containers included (AppServerOptions::maxBodyValues)
  // Members of one object. The largest object a client sends is a step of an
  // order save (about a hundred members; the save refuses unknown ones).
  size_t maxMembers = 10000;
  // When given and set (the server is stopping), a parse ends with a
  // RequestError(503) within a few thousand values.
  const std::atomic<bool>* stop = nullptr;
};

// The one way a request body becomes JSON: anything that is not JSON, nests
// deeper, holds more values or an object more members than the limits allow,
// or names one member twice in an object, is a RequestError(400) naming
// "body". The document is built in time linear in the body's size (a member
// is appended, never looked up among the others while building).
Json ParseJsonBody(const std::string& text, const JsonBodyLimits& limits = {});

// What a body holds as the limits count it: its values (containers
// included), its deepest nesting and the most members of one of its
// objects, counted up to the first limit it breaks (`broken` then says
// which, as the refusal would). For the figures of a large order's save.
struct JsonBodyFigures {
  size_t values = 0;
  int depth = 0;
  size_t members = 0;
  std::string broken;
};
JsonBodyFigures MeasureJsonBody(const std::string& text, const JsonBodyLimits& limits = {});

// Bounds how many large bodies are taken apart at the same time: a request
// whose body is over `largeBytes` waits for one of `atOnce` turns, and the
// turns go in the order the bodies came. A body waits as long as the bodies
// ahead of it (those being served and those waiting before it) may take:
// `wait`, and kWaitPerMiB more for each MiB of them, at most `longest`; it
// is refused with a RequestError(503) that says when to come again (from
// what is then ahead) when its turn has not come by then. A waiting request
// holds its HTTP worker, so at most `waiters` wait; one more is refused
// (503) at once.
class LargeBodyGate {
 public:
  static constexpr long long kWaitPerMiB = 500;  // ms
  LargeBodyGate(size_t largeBytes, int atOnce, std::chrono::milliseconds wait, int waiters,
                std::chrono::milliseconds longest = std::chrono::milliseconds(180000))
      : largeBytes_(largeBytes), free_(atOnce), wait_(wait), longest_(std::max(wait, longest)), waitersLeft_(waiters)
  {
  }
  LargeBodyGate(const LargeBodyGate&) = delete;
  LargeBodyGate& operator=(const LargeBodyGate&) = delete;

  // A turn for a body of `bytes`, held until the object ends; a small body
  // needs none. After a large body the allocator is asked to hand back the
  // pages the request's document used.
  class Turn {
   public:
    Turn() = default;
    Turn(LargeBodyGate* gate, size_t bytes) : gate_(gate), bytes_(bytes) {}
    Turn(Turn&& other) noexcept : gate_(other.gate_), bytes_(other.bytes_) { other.gate_ = nullptr; }
    Turn& operator=(Turn&&) = delete;
    ~Turn();
    bool Large() const { return gate_ != nullptr; }

   private:
    LargeBodyGate* gate_ = nullptr;
    size_t bytes_ = 0;
  };

  Turn Enter(size_t bytes);
  // True when a body of `bytes` may come now: a small one, or a large one
  // while a turn or a waiting place is free (the connection stage asks on
  // the request's head, before the body is read).
  bool MayCome(unsigned long long bytes);
  // When a large body refused now may come again, in whole seconds (at
  // least 1): the time the bodies being served and waiting may take.
  int RetrySeconds();
  // How long a large body that finds `aheadBytes` of large bodies ahead of
  // it waits for its turn at most.
  std::chrono::milliseconds WaitFor(unsigned long long aheadBytes) const;

 private:
  void Leave(size_t bytes);
  int RetrySecondsLocked() const;

  size_t largeBytes_;
  int free_;
  std::chrono::milliseconds wait_;
  std::chrono::milliseconds longest_;
  int waitersLeft_;
  unsigned long long servedBytes_ = 0;  // of the bodies holding a turn
  // The waiting bodies in the order they came: their ticket and size.
  std::deque<std::pair<unsigned long long, size_t>> queue_;
  unsigned long long nextTicket_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The refusal text of a large body that found no turn: it begins so for the
// program to tell its planner why the order was not saved.
std::string BusyWithLargeSaves(int seconds);

// Asks the allocator to hand back the pages freed blocks left in its heaps
// (after a large body or answer), at most once every kTrimEveryMs over the
// whole process: each trim is a round of page-table flushes on every core
// the server runs on, and a stream of large requests needs one a moment,
// not one each.
inline constexpr int kTrimEveryMs = 250;
void TrimFreedMemory();

}  // namespace appserver
