#include "text/replace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The caller's text in storage of exactly the agreed size, with a guard
// behind it that nothing may write.
struct TextArea {
  char text[REPLACE_TEXT_SIZE];
  char guard[16];
};

struct ReplaceCase {
  const char* find;
  const char* replacement;
  const char* given;
  const char* expected;
  const char* replacementAfterwards;
};

void PrintTo(const ReplaceCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.find) << " by " << ::testing::PrintToString(row.replacement)
       << " in " << ::testing::PrintToString(row.given);
}

class ReplaceAll : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, ReplacesAndCarriesTheCapital) {
  const ReplaceCase& row = GetParam();
  char replacement[REPLACE_TEXT_SIZE] = {};
  std::strcpy(replacement, row.replacement);
  TextArea area = {};
  std::strcpy(area.text, row.given);
  replaceAll(row.find, replacement, area.text);
  EXPECT_STREQ(area.text, row.expected);
  EXPECT_STREQ(replacement, row.replacementAfterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAll,
    ::testing::Values(
        ReplaceCase{"\n", "", "AB\nCD\n\n", "ABCD", ""},
        ReplaceCase{"cat", "dog", "Cat and cat", "Dog and Dog", "Dog"},
        ReplaceCase{"cat", "dog", "concatenate", "condogenate", "dog"},
        // The capital comes from the "A", whose partial match breaks at "c".
        ReplaceCase{"ab", "xy", "Acab", "AcXy", "Xy"},
        // The second pass finds the occurrence the first one formed.
        ReplaceCase{"ab", "b", "aab", "b", "b"},
        // The scan passes the occurrence: it does not go back after "aa" breaks.
        ReplaceCase{"aab", "x", "aaab", "aaab", "x"},
        ReplaceCase{"o", "0", "Foo", "F00", "0"},
        ReplaceCase{"1x", "yes", "1x", "Yes", "Yes"},
        ReplaceCase{"", "z", "abc", "abc", "z"},
        ReplaceCase{"a", "b", "", "", "b"},
        // Outside the occurrence the case is kept.
        ReplaceCase{"KEY", "x", "MykeY!", "Myx!", "x"},
        // A code above 127 is not below "a": no capital.
        ReplaceCase{"\xdb", "x", "\xdb\xdb", "xx", "x"},
        // Only a to z have an upper case.
        ReplaceCase{"\xe4", "x", "\xc4", "\xc4", "x"},
        ReplaceCase{"nope", "x", "NOPE? no", "X? no", "X"},
        // No occurrence at all: no scan, so the "C" sets no capital.
        ReplaceCase{"cat", "dog", "Cow", "Cow", "dog"}));

TEST(ReplaceAllCapital, StaysForLaterCalls) {
  char replacement[] = "dog";
  char first[REPLACE_TEXT_SIZE] = "Cat";
  char second[REPLACE_TEXT_SIZE] = "cat";
  replaceAll("cat", replacement, first);
  replaceAll("cat", replacement, second);
  EXPECT_STREQ(second, "Dog");
}

TEST(ReplaceAllLimits, TooLongTextIsLeftUnchanged) {
  std::string given(REPLACE_TEXT_SIZE, 'a');
  char text[REPLACE_TEXT_SIZE + 1] = {};
  std::memcpy(text, given.c_str(), given.size());
  char replacement[] = "b";
  replaceAll("a", replacement, text);
  EXPECT_EQ(std::string(text), given);

  // One character shorter is within the limit.
  text[REPLACE_TEXT_SIZE - 1] = '\0';
  replaceAll("a", replacement, text);
  EXPECT_EQ(std::string(text), std::string(REPLACE_TEXT_SIZE - 1, 'b'));
}

TEST(ReplaceAllLimits, TooLongSearchTextMatchesNothing) {
  std::string find(REPLACE_FIND_SIZE, 'a');
  char text[REPLACE_TEXT_SIZE] = {};
  std::memset(text, 'a', 300);
  char replacement[] = "b";
  replaceAll(find.c_str(), replacement, text);
  EXPECT_EQ(std::string(text), std::string(300, 'a'));

  find.pop_back();
  replaceAll(find.c_str(), replacement, text);
  EXPECT_EQ(std::string(text), "b" + std::string(101, 'a'));
}

TEST(ReplaceAllLimits, ReplacementPastTheLimitIsNotMade) {
  char replacement[] = "yy";
  TextArea area;
  std::memset(&area, '#', sizeof area);
  std::string given = std::string(REPLACE_TEXT_SIZE - 2, 'a') + "x";  // 499 characters
  std::strcpy(area.text, given.c_str());
  replaceAll("x", replacement, area.text);
  EXPECT_EQ(std::string(area.text), given);

  given = std::string(REPLACE_TEXT_SIZE - 3, 'a') + "x";  // grows to exactly 499
  std::strcpy(area.text, given.c_str());
  replaceAll("x", replacement, area.text);
  EXPECT_EQ(std::string(area.text), std::string(REPLACE_TEXT_SIZE - 3, 'a') + "yy");
  EXPECT_EQ(std::string(area.guard, sizeof area.guard), std::string(sizeof area.guard, '#'));
}

TEST(ReplaceAllLimits, ReplacementHoldingTheSearchTextEnds) {
  // Each pass grows the text by one, up to the limit, and then stops.
  TextArea area;
  std::memset(&area, '#', sizeof area);
  std::strcpy(area.text, "a");
  char growing[] = "aa";
  replaceAll("a", growing, area.text);
  EXPECT_EQ(std::string(area.text), std::string(REPLACE_TEXT_SIZE - 1, 'a'));
  EXPECT_EQ(std::string(area.guard, sizeof area.guard), std::string(sizeof area.guard, '#'));

  // The same length: the text stops changing after one pass.
  char sameButCase[] = "CAT";
  char text[REPLACE_TEXT_SIZE] = "a cat";
  replaceAll("cat", sameButCase, text);
  EXPECT_STREQ(text, "a CAT");
  char lower[] = "cat";
  std::strcpy(text, "Cat");
  replaceAll("cat", lower, text);
  EXPECT_STREQ(text, "Cat");
  EXPECT_STREQ(lower, "Cat");
}

}  // namespace
