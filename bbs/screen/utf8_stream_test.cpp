/*
 * Checks what each send gives back at once and what is left for the end, with split characters,
 * bad bytes and code page 437.
 */
#include "bbs/screen/utf8_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Utf8Stream, SendsBecomeWholeValidCharacters) {
  struct Case {
    std::vector<std::string> sends;
    std::vector<std::string> taken;
    std::string finished;
  };
  const Case cases[] = {
      {{"plain \x1b[1m"}, {"plain \x1b[1m"}, ""},
      {{"a\xE2\x95", "\x90z"}, {"a", "\xE2\x95\x90z"}, ""},
      {{"\xF0\x9F", "\x98", "\x80!"}, {"", "", "\xF0\x9F\x98\x80!"}, ""},
      {{"\xFFok"}, {"\xEF\xBF\xBDok"}, ""},
      {{"\xC0\x80"}, {"\xEF\xBF\xBD\xEF\xBF\xBD"}, ""},
      {{"\xE2\x95", "x"}, {"", "\xEF\xBF\xBD\xEF\xBF\xBDx"}, ""},  // a start nothing finishes: a mark a byte
      {{"end\xE2"}, {"end"}, "\xEF\xBF\xBD"},
  };
  for (const Case& test : cases) {
    // A fresh stream for each row: bytes held from one would run into the next.
    Utf8Stream stream;
    for (size_t i = 0; i < test.sends.size(); ++i) {
      EXPECT_EQ(stream.take(test.sends[i]), test.taken[i]) << "send " << i << " of " << test.sends[0];
    }
    // Only the row ending in 0xE2 still holds a byte here.
    EXPECT_EQ(stream.finish(), test.finished) << test.sends[0];
  }
}

TEST(Utf8Stream, CodePage437ControlsStayAndItsHighHalfIsItsGlyphs) {
  EXPECT_EQ(cp437AsUtf8("\x1b[0m\r\n\x01\x7f"), "\x1b[0m\r\n\x01\x7f");
  // 0xFF is a no-break space, escaped because it would look like a plain one.
  EXPECT_EQ(cp437AsUtf8("\x80\xC9\xDB\xE1\xFF"), "Ç╔█ß\u00A0");
}

}  // namespace
