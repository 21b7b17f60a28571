// The last line on a caller's screen: what went out to them since the last
// line feed (a prompt, and what they typed after it as it was echoed). A
// message between prompts (the sysop's `say`, a warning that the BBS goes
// down) starts on a line of its own and then draws this line again, so the
// caller goes on typing where they were.
//
// Ownership: one per connection, fed with all the text (code page 437)
// that the server sends the caller.
#pragma once

#include <string>
#include <string_view>

// Bytes of a screen line kept, at most; a longer line is not drawn again.
constexpr size_t SCREEN_LINE_LIMIT = 1024;

class ScreenLine {
 public:
  void add(std::string_view text);
  // The line again, without what would move the cursor or clear the screen
  // a second time (only colour sequences are kept).
  std::string redraw() const;

 private:
  std::string line_;
  bool tooLong_ = false;
};
