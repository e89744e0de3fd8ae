#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace appserver {

// The server's notion of "now" for everything it answers with a date (sysdate,
// login, audit columns): the local clock, or a pinned instant so that
// end-to-end results do not depend on the day the tests run.
class ServerClock {
 public:
  // fixedNow "" follows the local clock; otherwise "YYYY-MM-DD HH:NN:SS",
  // where it stands, or with runs where it starts and runs on from at the
  // real clock's pace (whole seconds): dates that do not depend on the day
  // the tests run, and a clock that clients can take their time from, as a
  // real server's. Throws std::invalid_argument on any other text.
  explicit ServerClock(const std::string& fixedNow = "", bool runs = false);

  std::string NowText() const;  // "YYYY-MM-DD HH:NN:SS"
  int Year() const;
  const std::string& FixedNow() const { return fixed_; }

  // Moves the time the server answers by Seconds (forward, or back when
  // negative), as a site's time service sets a server's clock while it
  // runs; the steps add up. Only a test asks for it (the stand-in's
  // --clock-steps); every time the server answers with (sysdate, login,
  // audit columns, SQL SYSDATE) moves with it. Safe from any thread.
  void Step(long long seconds);
  long long Stepped() const { return stepped_.load(); }
  // Holds the time the server answers with at its present reading (Stands
  // true), as a clock that stopped, or lets it run again as if it had never
  // stood (false): a test makes every request of a while fall in one
  // second. Only a test asks for it (--clock-steps). Safe from any thread.
  void Stand(bool stands);
  static bool IsDateTimeText(const std::string& text);
  // An instant of the real clock (seconds since the epoch) in the server's
  // local time, "YYYY-MM-DD HH:NN:SS", whatever the fixed time: for what
  // runs on the real clock (sessions, their locks).
  static std::string LocalText(long long secondsSinceEpoch);

 private:
  std::string fixed_;
  bool runs_ = false;
  long long startedAt_ = 0;  // the real clock's second at the start
  long long startsFrom_ = 0; // fixed_ as seconds of the calendar (UTC arithmetic)
  std::atomic<long long> stepped_{0};
  mutable std::mutex standing_;
  std::string stoodAt_; // "" while the clock runs
  std::string RunningText() const;
};

}  // namespace appserver
