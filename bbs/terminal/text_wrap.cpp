/*
 * Wraps a text by handing its own lines one by one to wrapLine, which breaks those that are too
 * wide.
 */
#include "bbs/terminal/text_wrap.h"

namespace {

void wrapLine(std::string_view line, size_t columns, std::string& out) {
  while (line.size() > columns) {
    // The search includes the position just past the width, so a word that ends exactly there
    // still fits: "one two   three" at 7 gives "one two".
    size_t cut = line.find_last_of(' ', columns);
    size_t next = cut;
    // A blank at position 0 would leave an empty line, so " leading" at 4 is cut into " lea" and
    // "ding".
    if (cut == std::string_view::npos || cut == 0) {
      cut = columns;  // one word fills the line: cut it
      next = columns;
    }
    std::string_view head = line.substr(0, cut);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    out.append(head);
    out += '\n';
    line.remove_prefix(next);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  out.append(line);
}

}  // namespace

std::string wrapText(std::string_view text, size_t columns) {
  // With no width wrapLine could not move forward, and the reserve below would divide by zero.
  if (columns == 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / columns + 1);
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    wrapLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
             columns, out);
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}
