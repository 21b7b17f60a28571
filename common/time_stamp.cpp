/*
 * Formats the current local time to the second; localtime_r fills a local tm, not shared static
 * storage.
 */
#include "common/time_stamp.h"

#include <chrono>
#include <ctime>

std::string logTime() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}
