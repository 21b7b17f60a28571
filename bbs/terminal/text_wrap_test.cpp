/*
 * Checks wrapText twice over: exact results for short texts at small widths, then a long text at
 * the default width, where only the limit on line length and a minimum of breaks are asserted.
 */
#include "bbs/terminal/text_wrap.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(TextWrap, BreaksAtTheLastBlankWithinTheWidth) {
  struct Case {
    std::string_view text;
    size_t columns;
    std::string_view wrapped;
  };
  // "exactly 10" fills its width and stays whole, while "ab abcdefghijkl" at 5 breaks at the blank
  // first and only then cuts the long word.
  const Case cases[] = {
      {"", 10, ""},
      {"short", 10, "short"},
      {"exactly 10", 10, "exactly 10"},
      {"one two three four", 10, "one two\nthree four"},
      {"one two   three", 7, "one two\nthree"},           // the blanks at the break go
      {"abcdefghijklmno", 5, "abcde\nfghij\nklmno"},       // a word wider than a line is cut
      {"ab abcdefghijkl", 5, "ab\nabcde\nfghij\nkl"},
      {"first line\nsecond one here", 10, "first line\nsecond one\nhere"},  // its own ends kept
      {"a\n\nb", 10, "a\n\nb"},
      {" leading", 4, " lea\nding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(wrapText(c.text, c.columns), c.wrapped);
  }
}

TEST(TextWrap, NoLineOfALongTextPassesTheWidth) {
  std::string text;
  // Words of 1 to 13 letters keep the breaks from falling at the same column each time.
  for (int word = 0; word < 200; ++word) text += std::string(static_cast<size_t>(word % 13 + 1), 'w') + ' ';
  std::string wrapped = wrapText(text);
  size_t start = 0;
  while (start < wrapped.size()) {
    size_t end = wrapped.find('\n', start);
    if (end == std::string::npos) end = wrapped.size();
    EXPECT_LE(end - start, CALLER_COLUMNS);
    start = end + 1;
  }
  // The input has no line ends and is 1580 bytes long, so this fails if wrapping did nothing.
  EXPECT_GT(std::count(wrapped.begin(), wrapped.end(), '\n'), 10);
}

}  // namespace
