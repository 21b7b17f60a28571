/*
 * Reads and writes UTC stamps of one fixed 20-character form. parseUtcTime checks the separators,
 * then the digits, then the ranges and the calendar, and last fits the result to the clock.
 */
#include "common/time_text.h"

#include <ctime>

namespace {

// The caller must have checked that at + count lies within the text; nothing here tests the
// length.
std::optional<int> digitsAt(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseUtcTime(std::string_view text) {
  // 2026-12-24T08:00:00Z
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
  auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The day has only its lower bound here, as the upper one depends on the month. Hour 24 and a
  // leap second's 60 are refused.
  if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                                   std::chrono::day(*day)};
  // Refuses days the month lacks, such as 2026-02-30.
  if (!date.ok()) return std::nullopt;
  std::chrono::sys_seconds stamp = std::chrono::sys_days(date) + std::chrono::hours(*hour) +
                                   std::chrono::minutes(*minute) + std::chrono::seconds(*second);
  // The system clock counts nanoseconds, so it holds only about 1678 to
  // 2262: a stamp outside (a sysop's "until=9999-...") would overflow on
  // the way in. Past the end is as good as never ending; before the start,
  // long over.
  using Clock = std::chrono::system_clock;
  // Both sides are whole seconds, so comparing does not itself convert the stamp to the clock's
  // finer unit.
  if (stamp > std::chrono::floor<std::chrono::seconds>(Clock::time_point::max())) {
    return Clock::time_point::max();
  }
  if (stamp < std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min())) {
    return Clock::time_point::min();
  }
  return stamp;
}

// Fractions of a second are not written, so reading the text back can give a slightly different
// time.
std::string utcTimeText(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}
