// What a browser caller's terminal was sent last, kept to draw the screen
// again on a page that takes a held call up (a reload starts with a blank
// terminal; a page that only lost its socket may have lost output too).
// Only bytes are kept while the call goes on; when the screen is wanted, a
// terminal emulator (bbs/screen/screen_state.h) of the page's 80 by 25 is
// fed the last RECENT_OUTPUT_KEPT of them, from the start of a line (far
// more than any of the shop's or the game's screens), and draws it.
//
// Ownership: the call's WebSocket stream owns it; the web attaches it to
// its connection at the admission.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "bbs/server/output_observer.h"

constexpr size_t RECENT_OUTPUT_KEPT = 32 * 1024;

class RecentOutput : public OutputObserver {
 public:
  void output(std::string_view bytes, Charset charset) override;
  void callEnded(CallEnd how) override;
  // The bytes that reset the page's terminal and draw the screen again.
  std::string redraw() const;
  // Called once when the call ends (its resume code goes).
  void whenEnded(std::function<void()> ended) { ended_ = std::move(ended); }

 private:
  std::string kept_;  // at most twice RECENT_OUTPUT_KEPT; the last of it counts
  std::function<void()> ended_;
};
