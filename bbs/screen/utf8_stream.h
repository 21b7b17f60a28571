// A caller's output as whole, valid UTF-8, whichever set it was sent in:
// what the screen state and the recordings take. A send may end inside a
// UTF-8 character; the start is held for the next.
//
// Ownership: one Utf8Stream per stream of output, used from one thread.
#pragma once

#include <string>
#include <string_view>

// Code page 437 as UTF-8; 0x00 to 0x1F and 0x7F stay controls.
std::string cp437AsUtf8(std::string_view cp437);

class Utf8Stream {
 public:
  // The whole characters so far: a byte that cannot be UTF-8 becomes
  // U+FFFD; the start of a character at the end is held back.
  std::string take(std::string_view utf8);
  // The same for code page 437 (nothing is ever held back).
  std::string takeCp437(std::string_view cp437) { return cp437AsUtf8(cp437); }
  // What is held back, as U+FFFD, at the end of the stream ("" if none).
  std::string finish();

 private:
  std::string held_;  // at most 3 bytes
};
