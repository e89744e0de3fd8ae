/*
 * Works out the server's "now" as text. A pinned time is turned into calendar seconds once, in the
 * constructor. RunningText adds the real seconds elapsed (when the clock runs) and the summed
 * steps to it, or uses local time when nothing is pinned. NowText first looks for a reading frozen
 * by Stand, under the mutex. Steps are atomic, so Step and the readers take no lock.
 */
#include "server_clock.h"

#include <cctype>
#include <ctime>
#include <stdexcept>

namespace appserver {

namespace {

// Seconds of the calendar (UTC arithmetic) of a "YYYY-MM-DD HH:NN:SS" text.
long long CalendarSeconds(const std::string& text)
{
  std::tm at{};
  at.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  at.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  at.tm_mday = std::stoi(text.substr(8, 2));
  at.tm_hour = std::stoi(text.substr(11, 2));
  at.tm_min = std::stoi(text.substr(14, 2));
  at.tm_sec = std::stoi(text.substr(17, 2));
  // timegm reads the fields as UTC, so no time zone or daylight shift enters the seconds;
  // CalendarText formats them back with gmtime_r to the same text for a valid date.
  return static_cast<long long>(timegm(&at));
}

// "YYYY-MM-DD HH:NN:SS" of a second since the epoch: on the calendar
// (UTC arithmetic) or on this machine's local time.
std::string DateTimeText(long long seconds, bool local)
{
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm at{};
  if (local)
    localtime_r(&when, &at);
  else
    gmtime_r(&when, &at);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &at);
  return buffer;
}

std::string CalendarText(long long seconds) { return DateTimeText(seconds, false); }

}  // namespace

ServerClock::ServerClock(const std::string& fixedNow, bool runs) : fixed_(fixedNow)
{
  if (!fixed_.empty() && !IsDateTimeText(fixed_))
    throw std::invalid_argument("the fixed time must read YYYY-MM-DD HH:NN:SS");
  // Running needs a start, so runs is dropped when nothing is pinned.
  runs_ = runs && !fixed_.empty();
  if (!fixed_.empty())
    startsFrom_ = CalendarSeconds(fixed_);
  if (runs_)
    startedAt_ = static_cast<long long>(std::time(nullptr));
}

void ServerClock::Step(long long seconds) { stepped_ += seconds; }

bool ServerClock::IsDateTimeText(const std::string& text)
{
  static const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != shape.size())
    return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // A 'd' position needs a digit; every other position must match its separator exactly.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i])
      return false;
  }
  // Each of these substrings was just checked to be two digits, so stoi cannot throw here.
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  const int hour = std::stoi(text.substr(11, 2));
  const int minute = std::stoi(text.substr(14, 2));
  const int second = std::stoi(text.substr(17, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
}

void ServerClock::Stand(bool stands)
{
  const std::string now = stands ? RunningText() : std::string();
  std::lock_guard<std::mutex> hold(standing_);
  // A second Stand(true) keeps the first frozen reading; Stand(false) clears it, so the clock
  // resumes as though it had never stood.
  if (!stands || stoodAt_.empty())
    stoodAt_ = now;
}

std::string ServerClock::NowText() const
{
  {
    std::lock_guard<std::mutex> hold(standing_);
    if (!stoodAt_.empty())
      return stoodAt_;
  }
  return RunningText();
}

std::string ServerClock::RunningText() const
{
  const long long stepped = stepped_.load();
  if (runs_)
    return CalendarText(startsFrom_ + static_cast<long long>(std::time(nullptr)) - startedAt_ + stepped);
  if (!fixed_.empty())
    return stepped == 0 ? fixed_ : CalendarText(startsFrom_ + stepped);
  return LocalText(static_cast<long long>(std::time(nullptr)) + stepped);
}

std::string ServerClock::LocalText(long long secondsSinceEpoch) { return DateTimeText(secondsSinceEpoch, true); }

// Year reads NowText, so it follows stands and steps too.
int ServerClock::Year() const { return std::stoi(NowText().substr(0, 4)); }

}  // namespace appserver
