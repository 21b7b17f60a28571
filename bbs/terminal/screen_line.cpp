#include "bbs/terminal/screen_line.h"

void ScreenLine::add(std::string_view text) {
  size_t end = text.find_last_of("\r\n");
  if (end != std::string_view::npos) {
    // A carriage return starts the line anew too: what follows overwrites it.
    line_.clear();
    tooLong_ = false;
    text.remove_prefix(end + 1);
  }
  if (tooLong_) return;
  if (line_.size() + text.size() > SCREEN_LINE_LIMIT) {
    line_.clear();
    tooLong_ = true;
    return;
  }
  line_.append(text);
}

std::string ScreenLine::redraw() const {
  std::string drawn;
  for (size_t at = 0; at < line_.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(line_[at]);
    if (c == 0x1B) {
      // ESC [ parameters final: kept only when the final is 'm' (colour).
      if (at + 1 < line_.size() && line_[at + 1] == '[') {
        size_t end = at + 2;
        while (end < line_.size() && (line_[end] < 0x40 || line_[end] > 0x7E)) ++end;
        if (end < line_.size() && line_[end] == 'm') drawn.append(line_, at, end - at + 1);
        at = end;
      } else {
        ++at;  // ESC and the one byte of its sequence
      }
      continue;
    }
    if (c < 0x20 && c != '\b') continue;  // a bell, a form feed: once was enough
    drawn += static_cast<char>(c);
  }
  return drawn;
}
