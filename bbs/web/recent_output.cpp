#include "bbs/web/recent_output.h"

#include <utility>

#include "bbs/screen/screen_state.h"

namespace {

// The page's terminal is always this size (bbs/web/page/terminal.js).
constexpr int kPageRows = 25;
constexpr int kPageColumns = 80;

}  // namespace

void RecentOutput::output(std::string_view bytes, Charset) {
  kept_.append(bytes);
  if (kept_.size() > 2 * RECENT_OUTPUT_KEPT) kept_.erase(0, kept_.size() - RECENT_OUTPUT_KEPT);
}

void RecentOutput::callEnded(CallEnd) {
  kept_.clear();
  if (ended_) std::exchange(ended_, nullptr)();
}

std::string RecentOutput::redraw() const {
  std::string_view tail = kept_;
  if (tail.size() > RECENT_OUTPUT_KEPT) {
    tail.remove_prefix(tail.size() - RECENT_OUTPUT_KEPT);
    // From a line's start, never inside a sequence or a character.
    size_t line = tail.find('\n');
    tail.remove_prefix(line == std::string_view::npos ? tail.size() : line + 1);
  }
  ScreenState screen(kPageRows, kPageColumns);
  screen.feed(tail);
  return screen.redraw();
}
