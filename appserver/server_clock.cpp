#include "server_clock.h"

#include <cctype>
#include <ctime>
#include <stdexcept>

namespace appserver {

ServerClock::ServerClock(const std::string& fixedNow, bool runs) : fixed_(fixedNow)
{
  if (!fixed_.empty() && !IsDateTimeText(fixed_))
    throw std::invalid_argument("the fixed time must read YYYY-MM-DD HH:NN:SS");
  runs_ = runs && !fixed_.empty();
  if (runs_) {
    std::tm start{};
    start.tm_year = std::stoi(fixed_.substr(0, 4)) - 1900;
    start.tm_mon = std::stoi(fixed_.substr(5, 2)) - 1;
    start.tm_mday = std::stoi(fixed_.substr(8, 2));
    start.tm_hour = std::stoi(fixed_.substr(11, 2));
    start.tm_min = std::stoi(fixed_.substr(14, 2));
    start.tm_sec = std::stoi(fixed_.substr(17, 2));
    startsFrom_ = static_cast<long long>(timegm(&start));
    startedAt_ = static_cast<long long>(std::time(nullptr));
  }
}

bool ServerClock::IsDateTimeText(const std::string& text)
{
  static const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != shape.size())
    return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i])
      return false;
  }
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  const int hour = std::stoi(text.substr(11, 2));
  const int minute = std::stoi(text.substr(14, 2));
  const int second = std::stoi(text.substr(17, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
}

std::string ServerClock::NowText() const
{
  if (runs_) {
    const std::time_t when = static_cast<std::time_t>(startsFrom_ + std::time(nullptr) - startedAt_);
    std::tm at{};
    gmtime_r(&when, &at);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &at);
    return buffer;
  }
  if (!fixed_.empty())
    return fixed_;
  return LocalText(std::time(nullptr));
}

std::string ServerClock::LocalText(long long secondsSinceEpoch)
{
  const std::time_t when = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

int ServerClock::Year() const { return std::stoi(NowText().substr(0, 4)); }

}  // namespace appserver
