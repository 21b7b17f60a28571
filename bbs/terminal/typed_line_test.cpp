#include "bbs/terminal/typed_line.h"

#include <gtest/gtest.h>

namespace {

// The characters of a UTF-8 caller's typing.
void type(TypedLine& line, std::string_view utf8) {
  CharsetConverter converter(Charset::Utf8);
  converter.fromCaller(utf8, [&line](const TypedCharacter& typed) { line.take(typed); });
}

TEST(TypedLine, KeepsTheLineAsTypedAndWhetherCodePage437HoldsIt) {
  struct Case {
    std::string typed;
    std::string line;
    bool exact;
  };
  const Case cases[] = {
      {"Jos\xC3\xA9\r", "Jos\xC3\xA9", true},
      {"\xC5\x81ukasz\r", "\xC5\x81ukasz", false},      // Ł: no form in code page 437
      {"\xC5\x81\x7F" "Lukasz\r", "Lukasz", true},      // taken back with DEL
      {"ab\b\bc\b\b\bd\r", "d", true},                  // backspace past the start
      {"a\x01\x1B" "b\r", "ab", true},                  // controls are not taken
      {"\xFF" "a\r", "\xFF" "a", false},                // malformed: as it came
      {"\r", "", true},
  };
  for (const Case& c : cases) {
    TypedLine line(255);
    type(line, c.typed);
    EXPECT_EQ(line.last().utf8, c.line) << c.typed;
    EXPECT_EQ(line.last().exact, c.exact) << c.typed;
    EXPECT_EQ(line.last().cp437, CharsetConverter(Charset::Utf8).fromCaller(c.line)) << c.typed;
  }
}

TEST(TypedLine, AFullLineTakesNoMoreAsTheHostsDoes) {
  TypedLine line(4);
  type(line, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC\r");
  EXPECT_EQ(line.last().utf8, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_TRUE(line.last().exact);  // the euro sign did not fit, so it is no loss
}

TEST(TypedLine, EachLineStandsAloneAndClearForgetsBoth) {
  TypedLine line(255);
  type(line, "\xE2\x82\xAC\rAna\r");
  EXPECT_EQ(line.last().utf8, "Ana");
  EXPECT_TRUE(line.last().exact);
  type(line, "half");
  line.clear();
  EXPECT_EQ(line.last().utf8, "");
  type(line, "\r");
  EXPECT_EQ(line.last().utf8, "");  // what was typed before clear is gone
  type(line, "x\r");
  line.forgetLast();
  EXPECT_EQ(line.last().utf8, "");
}

TEST(TypedLine, ACodePage437CallersBytesAreExactAndReadAsUtf8) {
  TypedLine line(255);
  CharsetConverter converter(Charset::Cp437);
  converter.fromCaller("Jos\x82\r", [&line](const TypedCharacter& typed) { line.take(typed); });
  EXPECT_EQ(line.last().utf8, "Jos\xC3\xA9");
  EXPECT_TRUE(line.last().exact);
}

}  // namespace
