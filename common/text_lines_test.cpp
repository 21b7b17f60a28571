// Text files into lines: where a line ends, which carriage returns are its,
// the numbers; and lines into words.
#include "common/text_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The lines as "number:text" with "+" for a line feed, for one comparison.
std::string shown(std::string_view bytes, LineEnds ends) {
  std::string text;
  for (const TextLine& line : textLines(bytes, ends)) {
    text += std::to_string(line.number) + ":" + std::string(line.text) + (line.fed ? "+" : "") + "|";
  }
  return text;
}

TEST(TextLines, EachFileSaysWhichCarriageReturnsEndALine) {
  struct Case {
    const char* bytes;
    const char* asWritten;
    const char* beforeFeed;
    const char* atEnd;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"\n", "1:+|", "1:+|", "1:+|"},
      {"a\nb", "1:a+|2:b|", "1:a+|2:b|", "1:a+|2:b|"},
      {"a\nb\n", "1:a+|2:b+|", "1:a+|2:b+|", "1:a+|2:b+|"},
      {"a\r\n\nb\r", "1:a\r+|2:+|3:b\r|", "1:a+|2:+|3:b\r|", "1:a+|2:+|3:b|"},
      {"a\r\r\n", "1:a\r\r+|", "1:a\r+|", "1:a\r+|"},  // one carriage return, no more
      {"\r", "1:\r|", "1:\r|", "1:|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.bytes, LineEnds::AsWritten), c.asWritten) << c.bytes;
    EXPECT_EQ(shown(c.bytes, LineEnds::CarriageReturnBeforeFeed), c.beforeFeed) << c.bytes;
    EXPECT_EQ(shown(c.bytes, LineEnds::CarriageReturnAtEnd), c.atEnd) << c.bytes;
  }
}

TEST(TextLines, WordsAreTheRunsBetweenBlanks) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(splitWords("  @message\t 12  "), (Words{"@message", "12"}));
  EXPECT_EQ(splitWords(""), Words{});
  EXPECT_EQ(splitWords(" \t "), Words{});
  EXPECT_EQ(splitWords("a\rb c\r", " \t"), (Words{"a\rb", "c\r"}));
  EXPECT_EQ(splitWords("a\rb c\r", " \t\r"), (Words{"a", "b", "c"}));
}

}  // namespace
