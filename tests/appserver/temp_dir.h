#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

// A fresh, empty folder under the system's temporary folder for one test's
// database and files, named by the test program's Prefix, its process and a
// count, so that tests run at once never share one.
inline std::filesystem::path NewTempDir(const std::string& Prefix)
{
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             (Prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
