// The log's refusal lines: one form for every kind of connection and every
// reason, and few enough of them that a flood cannot fill the disk or bury
// the lines that matter.
//
//   refused ADDRESS port PORT (KIND): WHY
//
// Per address, kind and reason, the first REFUSALS_SHOWN of a minute are
// written; the rest are counted, and when the minute is over one line says
//
//   refused ADDRESS (KIND): WHY, N more times in the last minute
//
// Across all of them, past REFUSAL_LINES_A_MINUTE lines in a minute the
// rest are left out, and when that minute is over one line says how many.
//
// Lives on the event loop; pure bookkeeping with the time given, so that a
// test can run minutes in microseconds. The server calls flush() when
// nextFlush() comes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

constexpr int REFUSALS_SHOWN = 5;
constexpr int REFUSAL_LINES_A_MINUTE = 100;
// Reasons tracked at once; a flood from more is held by the overall cap.
constexpr size_t REFUSAL_KEYS_TRACKED = 4096;

// The single line, as outside tools (fail2ban) read it.
std::string refusalLine(std::string_view address, uint16_t port, std::string_view kind,
                        std::string_view why);

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RefusalLog(std::function<void(std::string_view)> log) : log_(std::move(log)) {}

  // A refusal; written, counted, or left out as above. `address` is "" when unknown.
  void refused(Clock::time_point now, std::string_view address, uint16_t port,
               std::string_view kind, std::string_view why);
  // Writes the summaries whose minute has ended.
  void flush(Clock::time_point now);
  // When flush() has something to write; nullopt when nothing waits.
  std::optional<Clock::time_point> nextFlush() const;

 private:
  struct Reason {
    Clock::time_point minuteStart;
    int seen = 0;      // refusals in the minute
    std::string summary;  // "refused ADDRESS (KIND): WHY"
  };
  void write(Clock::time_point now, const std::string& line);
  void startOverallMinute(Clock::time_point now);

  std::function<void(std::string_view)> log_;
  std::map<std::string, Reason> reasons_;
  Clock::time_point firstMinuteEnd_ = Clock::time_point::max();  // the soonest a reason's minute ends
  Clock::time_point overallStart_{};
  int overallLines_ = 0;
  int leftOut_ = 0;
};
