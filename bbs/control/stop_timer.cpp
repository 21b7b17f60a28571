#include "bbs/control/stop_timer.h"

#include "common/duration.h"
#include "common/plural.h"

using std::chrono::seconds;

namespace {

constexpr seconds kLastMinute{60};

}  // namespace

std::optional<seconds> nextStopWarning(seconds left) {
  constexpr seconds kLastWarning{30};
  if (left <= kLastWarning) return std::nullopt;
  if (left <= kLastMinute) return kLastWarning;
  // The largest whole minute strictly below what is left.
  seconds minutes = seconds((left.count() - 1) / 60 * 60);
  return minutes;
}

std::string stopWarningText(seconds left) {
  return "The BBS is going down in " + durationWords(left) + ".";
}

std::string stopRefusalText(seconds left) {
  // Rounded up: a caller told "5 minutes" at 4:30 left is not misled into
  // calling back before the stop.
  long long minutes = (left.count() + 59) / 60;
  std::string when = left < kLastMinute ? counted(std::max<long long>(left.count(), 1), "second", "seconds")
                     : minutes < 120    ? counted(minutes, "minute", "minutes")
                                        : durationWords(std::chrono::minutes(minutes));
  return "This BBS is going down in " + when + ". Please call again later.";
}

StopTimer::StopTimer(asio::io_context& io, std::function<void(const std::string&)> warn,
                     std::function<void(bool)> lastMinute, std::function<void()> stop)
    : timer_(io),
      warn_(std::move(warn)),
      lastMinute_(std::move(lastMinute)),
      stop_(std::move(stop)) {}

void StopTimer::start(seconds delay) {
  deadline_ = std::chrono::steady_clock::now() + delay;
  counting_ = true;
  if (delay.count() > 0) warn_(stopWarningText(delay));
  if (inLastMinute_ && delay > kLastMinute) {
    inLastMinute_ = false;
    lastMinute_(false);
  }
  enterLastMinute(delay);
  waitForNext();
}

void StopTimer::cancel() {
  counting_ = false;
  timer_.cancel();
}

std::optional<seconds> StopTimer::left() const {
  if (!counting_) return std::nullopt;
  auto left = std::chrono::ceil<seconds>(deadline_ - std::chrono::steady_clock::now());
  return std::max(left, seconds(0));
}

void StopTimer::enterLastMinute(seconds left) {
  if (inLastMinute_ || left > kLastMinute) return;
  inLastMinute_ = true;
  lastMinute_(true);
}

// One timer for every step: the next warning, or the stop itself. The
// minute's warning is always a step (every minute left is), so the last
// minute begins on it.
void StopTimer::waitForNext() {
  auto left = std::chrono::ceil<seconds>(deadline_ - std::chrono::steady_clock::now());
  std::optional<seconds> warning = left.count() > 0 ? nextStopWarning(left) : std::nullopt;
  timer_.expires_at(warning ? deadline_ - *warning : deadline_);
  timer_.async_wait([this, warning](const error_code& error) {
    if (error) return;  // cancelled, or started again
    if (!warning) {
      counting_ = false;
      stop_();
      return;
    }
    warn_(stopWarningText(*warning));
    enterLastMinute(*warning);
    waitForNext();
  });
}
