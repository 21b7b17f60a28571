// How wide a caller's text stands on a terminal, for the tests that hold
// every text the host says to an 80-column screen. A code page 437 byte is
// one column; in UTF-8 each character is one (code page 437 has no wide
// ones). An ANSI sequence takes none, and a line ends at CR or LF.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "bbs/terminal/charset.h"
#include "bbs/terminal/text_wrap.h"  // CALLER_COLUMNS

// The widest line of the text, in columns.
inline size_t widestLine(std::string_view text, Charset charset = Charset::Cp437) {
  size_t widest = 0, columns = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\r' || c == '\n') {
      columns = 0;
      continue;
    }
    if (c == '\x1b') {
      while (at + 1 < text.size() && !std::isalpha(static_cast<unsigned char>(text[at + 1]))) ++at;
      ++at;  // the final letter
      continue;
    }
    if (c < 0x20 || c == 0x7f) continue;  // a control character moves nothing on
    if (charset == Charset::Utf8 && (c & 0xC0) == 0x80) continue;  // the same character
    widest = std::max(widest, ++columns);
  }
  return widest;
}

// Each line of the text that is wider than the terminal, in brackets; ""
// when all fit.
inline std::string linesTooWide(std::string_view text, Charset charset = Charset::Cp437) {
  std::string wide;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (widestLine(line, charset) > CALLER_COLUMNS) wide += '[' + std::string(line) + "]\n";
    start = end + 1;
  }
  return wide;
}
