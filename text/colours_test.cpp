#include "text/colours.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string translate(const std::string& text) {
  std::unique_ptr<char[]> result(translateColours(text.c_str()));
  return result.get();
}

struct ColourCase {
  const char* given;
  const char* expected;
};

void PrintTo(const ColourCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.given);
}

class ColourCodes : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourCodes, TranslatesEachCode) {
  EXPECT_EQ(translate(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WholeTable, ColourCodes,
    ::testing::Values(ColourCase{"`c", "\x1b[2J\n\n"}, ColourCase{"`1", "\x1b[0;34m"},
                      ColourCase{"`2", "\x1b[0;32m"}, ColourCase{"`3", "\x1b[0;36m"},
                      ColourCase{"`4", "\x1b[0;31m"}, ColourCase{"`5", "\x1b[0;35m"},
                      ColourCase{"`6", "\x1b[0;33m"}, ColourCase{"`7", "\x1b[0;37m"},
                      ColourCase{"`8", "\x1b[1;30m"}, ColourCase{"`9", "\x1b[1;34m"},
                      ColourCase{"`0", "\x1b[1;32m"}, ColourCase{"`!", "\x1b[1;36m"},
                      ColourCase{"`@", "\x1b[1;31m"}, ColourCase{"`#", "\x1b[1;35m"},
                      ColourCase{"`$", "\x1b[1;33m"}, ColourCase{"`%", "\x1b[1;37m"},
                      ColourCase{"`r0", "\x1b[40m"}, ColourCase{"`r1", "\x1b[44m"},
                      ColourCase{"`r2", "\x1b[42m"}, ColourCase{"`r3", "\x1b[43m"},
                      ColourCase{"`r4", "\x1b[41m"}, ColourCase{"`r5", "\x1b[45m"},
                      ColourCase{"`r6", "\x1b[47m"}, ColourCase{"`r7", "\x1b[46m"}));

INSTANTIATE_TEST_SUITE_P(
    Rules, ColourCodes,
    ::testing::Values(
        ColourCase{"", ""}, ColourCase{"Plain Name", "Plain Name"},
        ColourCase{"`4Bob", "\x1b[0;31mBob"},
        // Codes are compared exactly: capitals are no codes.
        ColourCase{"a`Cb", "ab"}, ColourCase{"a`Rb", "ab"}, ColourCase{"a`xb", "ab"},
        ColourCase{"a` b", "ab"},
        // A second accent is the dropped code character.
        ColourCase{"``1", "1"},
        // "r" takes the next character with it, whatever it is.
        ColourCase{"`r8Bob", "Bob"}, ColourCase{"`r`Bob", "Bob"}, ColourCase{"`r`1Bob", "1Bob"},
        ColourCase{"`rr1", "1"},
        // A code cut off by the end ends the translation.
        ColourCase{"Bob`", "Bob"}, ColourCase{"Bob`r", "Bob"},
        ColourCase{"Bo`cb", "Bo\x1b[2J\n\nb"},
        ColourCase{"`1Ju`r4an`%!", "\x1b[0;34mJu\x1b[41man\x1b[1;37m!"},
        // Code page 437 block characters pass.
        ColourCase{"\xb0\xb1\xb2\xdb\x80\xff", "\xb0\xb1\xb2\xdb\x80\xff"},
        ColourCase{"`\xdb\xdb", "\xdb"}));

TEST(TranslateColours, LeavesTheTextUnchanged) {
  char name[] = "`2Pe`r1pe";
  std::unique_ptr<char[]> result(translateColours(name));
  EXPECT_STREQ(name, "`2Pe`r1pe");
  EXPECT_NE(result.get(), name);
}

TEST(TranslateColours, LongestNameFitsItsBound) {
  // Ten seven-character codes are the most that twenty characters can ask for.
  std::string name;
  for (int i = 0; i < 10; i++) name += "`9";
  std::string result = translate(name);
  EXPECT_EQ(result.size(), 70u);
  EXPECT_EQ(result.substr(63), "\x1b[1;34m");
}

TEST(TranslateColours, PlainTextStopsAtTheWorkArea) {
  std::string result = translate(std::string(1500, 'x'));
  EXPECT_EQ(result, std::string(COLOUR_TEXT_SIZE - 1, 'x'));
}

TEST(TranslateColours, SequenceThatWouldNotFitIsLeftOutWhole) {
  // 995 characters leave room for 4 more: a 7-character sequence does not
  // fit, and the translation ends rather than append part of it.
  std::string result = translate(std::string(995, 'x') + "`1abc");
  EXPECT_EQ(result, std::string(995, 'x'));

  // Exactly 7 left: the sequence goes in whole and fills the area.
  result = translate(std::string(992, 'x') + "`1abc");
  EXPECT_EQ(result, std::string(992, 'x') + "\x1b[0;34m");
}

TEST(TranslateColours, ManyCodesStopAtTheWorkArea) {
  std::string codes;
  for (int i = 0; i < 200; i++) codes += "`r7";  // 200 * 5 = 1000 characters wanted
  std::string result = translate(codes);
  EXPECT_EQ(result.size(), 995u);  // 199 whole sequences
  EXPECT_EQ(result.substr(990), "\x1b[46m");
}

TEST(AppendChar, AppendsOneCharacterAndATerminator) {
  char text[5] = {'a', 'b', '\0', 'z', 'z'};
  appendChar(text, 'c');
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(text[4], 'z');
  appendChar(text, '\xdb');
  EXPECT_STREQ(text, "abc\xdb");
}

}  // namespace
