#include "bbs/control/stop_timer.h"

#include "common/duration.h"

using std::chrono::seconds;

std::optional<seconds> nextStopWarning(seconds left) {
  constexpr seconds kLastWarning{30};
  if (left <= kLastWarning) return std::nullopt;
  if (left <= seconds(60)) return kLastWarning;
  // The largest whole minute strictly below what is left.
  seconds minutes = seconds((left.count() - 1) / 60 * 60);
  return minutes;
}

std::string stopWarningText(seconds left) {
  return "The BBS is going down in " + durationWords(left) + ".";
}

StopTimer::StopTimer(asio::io_context& io, std::function<void(const std::string&)> warn,
                     std::function<void()> stop)
    : timer_(io), warn_(std::move(warn)), stop_(std::move(stop)) {}

void StopTimer::start(seconds delay) {
  deadline_ = std::chrono::steady_clock::now() + delay;
  if (delay.count() > 0) warn_(stopWarningText(delay));
  waitForNext();
}

void StopTimer::cancel() { timer_.cancel(); }

// One timer for every step: the next warning, or the stop itself.
void StopTimer::waitForNext() {
  auto left = std::chrono::ceil<seconds>(deadline_ - std::chrono::steady_clock::now());
  std::optional<seconds> warning = left.count() > 0 ? nextStopWarning(left) : std::nullopt;
  timer_.expires_at(warning ? deadline_ - *warning : deadline_);
  timer_.async_wait([this, warning](const error_code& error) {
    if (error) return;  // cancelled, or started again
    if (!warning) {
      stop_();
      return;
    }
    warn_(stopWarningText(*warning));
    waitForNext();
  });
}
