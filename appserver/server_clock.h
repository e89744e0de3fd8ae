#pragma once

#include <string>

namespace appserver {

// The server's notion of "now" for everything it answers with a date (sysdate,
// login, audit columns): the local clock, or a pinned instant so that
// end-to-end results do not depend on the day the tests run.
class ServerClock {
 public:
  // fixedNow "" follows the local clock; otherwise "YYYY-MM-DD HH:NN:SS".
  // Throws std::invalid_argument on any other text.
  explicit ServerClock(const std::string& fixedNow = "");

  std::string NowText() const;  // "YYYY-MM-DD HH:NN:SS"
  int Year() const;
  const std::string& FixedNow() const { return fixed_; }

  static bool IsDateTimeText(const std::string& text);
  // An instant of the real clock (seconds since the epoch) in the server's
  // local time, "YYYY-MM-DD HH:NN:SS", whatever the fixed time: for what
  // runs on the real clock (sessions, their locks).
  static std::string LocalText(long long secondsSinceEpoch);

 private:
  std::string fixed_;
};

}  // namespace appserver
