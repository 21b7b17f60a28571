/*
 * Decides which refusals become log lines. refused counts them by address, kind and reason and
 * passes the first few to write, which holds the overall cap; flush turns the rest into summaries
 * that go through the same cap. Minutes run from the times given, not from the full minutes of a
 * clock.
 */
#include "bbs/defence/refusal_log.h"

#include <algorithm>

namespace {

constexpr std::chrono::minutes MINUTE{1};

std::string addressOrDash(std::string_view address) {
  return address.empty() ? std::string("-") : std::string(address);
}

}  // namespace

std::string refusalLine(std::string_view address, uint16_t port, std::string_view kind,
                        std::string_view why) {
  return "refused " + addressOrDash(address) + " port " + std::to_string(port) + " (" +
         std::string(kind) + "): " + std::string(why);
}

void RefusalLog::refused(Clock::time_point now, std::string_view address, uint16_t port,
                         std::string_view kind, std::string_view why) {
  flush(now);
  // The port is left out so that connections from changing ports share one count; the zero bytes
  // keep the joined parts apart.
  std::string key = addressOrDash(address) + '\0' + std::string(kind) + '\0' + std::string(why);
  auto found = reasons_.find(key);
  if (found == reasons_.end() && reasons_.size() < REFUSAL_KEYS_TRACKED) {
    Reason reason;
    reason.minuteStart = now;
    reason.summary = "refused " + addressOrDash(address) + " (" + std::string(kind) + "): " +
                     std::string(why);
    found = reasons_.emplace(std::move(key), std::move(reason)).first;
    firstMinuteEnd_ = std::min(firstMinuteEnd_, now + MINUTE);
  }
  // With the table full, a new reason is not counted here and goes on to write, where the overall
  // cap still holds it.
  if (found != reasons_.end() && ++found->second.seen > REFUSALS_SHOWN) return;
  write(now, refusalLine(address, port, kind, why));
}

void RefusalLog::flush(Clock::time_point now) {
  if (leftOut_ > 0 && now - overallStart_ >= MINUTE) startOverallMinute(now);
  // Spares a walk through the map at each refusal while no reason's minute has ended.
  if (reasons_.empty() || now < firstMinuteEnd_) return;
  firstMinuteEnd_ = Clock::time_point::max();
  for (auto reason = reasons_.begin(); reason != reasons_.end();) {
    if (now - reason->second.minuteStart < MINUTE) {
      firstMinuteEnd_ = std::min(firstMinuteEnd_, reason->second.minuteStart + MINUTE);
      ++reason;
      continue;
    }
    // 8822 seen less the 5 shown makes 8817 more; at 5 or fewer the reason is dropped without a
    // line.
    int more = reason->second.seen - REFUSALS_SHOWN;
    if (more > 0) {
      write(now, reason->second.summary + ", " + std::to_string(more) + " more time" +
                     (more == 1 ? "" : "s") + " in the last minute");
    }
    reason = reasons_.erase(reason);
  }
}

std::optional<RefusalLog::Clock::time_point> RefusalLog::nextFlush() const {
  std::optional<Clock::time_point> next;
  auto consider = [&next](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  for (const auto& [key, reason] : reasons_) {
    // A reason with nothing to sum up asks for no wake-up; a later flush drops it.
    if (reason.seen > REFUSALS_SHOWN) consider(reason.minuteStart + MINUTE);
  }
  if (leftOut_ > 0) consider(overallStart_ + MINUTE);
  return next;
}

void RefusalLog::write(Clock::time_point now, const std::string& line) {
  if (now - overallStart_ >= MINUTE) startOverallMinute(now);
  if (overallLines_ >= REFUSAL_LINES_A_MINUTE) {
    ++leftOut_;
    return;
  }
  ++overallLines_;
  log_(line);
}

void RefusalLog::startOverallMinute(Clock::time_point now) {
  if (leftOut_ > 0) {
    // Goes straight to log_, past the cap, so that this note is not itself left out.
    log_(std::to_string(leftOut_) + " refusal line" + (leftOut_ == 1 ? "" : "s") +
         " left out in the last minute");
  }
  overallStart_ = now;
  overallLines_ = 0;
  leftOut_ = 0;
}
