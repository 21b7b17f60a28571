/*
 * Converts between typed durations and seconds, and writes times for the log and for people.
 * parseDuration and durationText share the units s, m, h and d, so what one writes the other
 * reads, up to LONGEST_DURATION.
 */
#include "common/duration.h"

#include <cstdint>

std::optional<std::chrono::seconds> parseDuration(std::string_view text) {
  // The shortest valid text is one digit and its unit.
  if (text.size() < 2) return std::nullopt;
  int64_t unit = 0;
  switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
  }
  text.remove_suffix(1);
  int64_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
    // Checked at each digit, so the number cannot overflow.
    if (count * unit > LONGEST_DURATION.count()) return std::nullopt;
  }
  return std::chrono::seconds(count * unit);
}

// Never writes a fraction: 1500 ms stays "1500 ms", while 600000 ms becomes "600 s".
std::string shortDurationText(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

std::string durationWords(std::chrono::seconds duration) {
  struct Unit {
    int64_t seconds;
    const char* name;
  };
  static const Unit units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
  int64_t left = duration.count();
  if (left <= 0) return "0 seconds";
  // "90 seconds" reads better than "1 minute 30 seconds" below two minutes.
  if (left > 60 && left < 120) return std::to_string(left) + " seconds";
  std::string words;
  int parts = 0;
  // Goes from the largest unit down, taking each count out of what is left. 5400 gives 1 hour,
  // leaves 1800 and adds 30 minutes; 86700 gives 1 day, then stops at 0 hours.
  for (const Unit& unit : units) {
    if (parts == 2) break;
    int64_t count = left / unit.seconds;
    if (count == 0) {
      if (parts > 0) break;  // "1 day 5 minutes" would hide that the hours are 0
      continue;
    }
    if (!words.empty()) words += ' ';
    words += std::to_string(count) + ' ' + unit.name + (count == 1 ? "" : "s");
    left -= count * unit.seconds;
    ++parts;
  }
  return words;
}

// Zero divides by every unit, so the guards let it fall through to "0s". 7200 gives "2h", but 5400
// is no whole number of hours and gives "90m".
std::string durationText(std::chrono::seconds duration) {
  long long total = duration.count();
  if (total != 0 && total % 86400 == 0) return std::to_string(total / 86400) + "d";
  if (total != 0 && total % 3600 == 0) return std::to_string(total / 3600) + "h";
  if (total != 0 && total % 60 == 0) return std::to_string(total / 60) + "m";
  return std::to_string(total) + "s";
}
