// The one UTF-8 decoder: whole sequences, starts that more bytes finish,
// and what is neither; and its encoder back.
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, SequencesAreWholeUnfinishedOrNeither) {
  struct Case {
    const char* bytes;
    size_t length;     // of the whole sequence at the start, 0 when none
    char32_t point;    // when whole
    bool unfinished;   // a start that more bytes could finish
  };
  const Case cases[] = {
      {"A", 1, U'A', false},
      {"\xC3\xA9", 2, U'\u00E9', false},
      {"\xE2\x96\x91x", 3, U'\u2591', false},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600', false},
      {"\xC3", 0, 0, true},
      {"\xE2\x96", 0, 0, true},
      {"\xF0\x9F\x98", 0, 0, true},
      {"\xC0\xAF", 0, 0, false},   // overlong
      {"\xC1", 0, 0, false},       // can start nothing
      {"\xE0\x80", 0, 0, false},   // overlong, seen at the second byte
      {"\xED\xA0", 0, 0, false},   // a surrogate, seen at the second byte
      {"\xED\xA0\x80", 0, 0, false},
      {"\xF4\x90", 0, 0, false},   // past U+10FFFF
      {"\xF5", 0, 0, false},
      {"\x80", 0, 0, false},       // a continuation byte alone
      {"\xE2(", 0, 0, false},      // the start, then no continuation
  };
  for (const Case& c : cases) {
    char32_t point = 0;
    EXPECT_EQ(utf8SequenceAt(c.bytes, point), c.length) << c.bytes;
    if (c.length != 0) {
      EXPECT_EQ(point, c.point) << c.bytes;
    }
    EXPECT_EQ(utf8SequenceUnfinished(c.bytes), c.unfinished) << c.bytes;
  }
}

TEST(Utf8, EveryCodePointEncodesToTheSequenceThatDecodesToIt) {
  for (char32_t point : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD',
                         U'\U00010000', U'\U0010FFFF'}) {
    std::string utf8;
    appendUtf8(utf8, point);
    char32_t back = 0xFFFFFFFF;
    EXPECT_EQ(utf8SequenceAt(utf8, back), utf8.size()) << static_cast<unsigned>(point);
    EXPECT_EQ(back, point);
  }
}

}  // namespace
