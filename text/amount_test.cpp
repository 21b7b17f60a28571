/*
 * Checks the grouping on tables of plain and negative amounts, then at the edges of its work area.
 * Each test copies its text into a writable array, because the grouping happens in place.
 */
#include "text/amount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct AmountCase {
  const char* given;
  const char* expected;
};

// GoogleTest finds this by argument lookup and shows the given text for a row.
void PrintTo(const AmountCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.given);
}

class GroupThousands : public ::testing::TestWithParam<AmountCase> {};

TEST_P(GroupThousands, GroupsInPlace) {
  char text[AMOUNT_TEXT_SIZE] = {};
  std::strcpy(text, GetParam().given);
  // The returned pointer must be the caller's own array, not new storage.
  EXPECT_EQ(groupThousands(text), text);
  EXPECT_STREQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, GroupThousands,
    ::testing::Values(AmountCase{"", ""}, AmountCase{"0", "0"}, AmountCase{"999", "999"},
                      AmountCase{"1000", "1,000"}, AmountCase{"30000", "30,000"},
                      AmountCase{"150000", "150,000"}, AmountCase{"1000000", "1,000,000"},
                      AmountCase{"400000000", "400,000,000"},
                      AmountCase{"2147483647", "2,147,483,647"}));

// The sign stays in front of the groups.
INSTANTIATE_TEST_SUITE_P(
    Negative, GroupThousands,
    ::testing::Values(AmountCase{"-1", "-1"}, AmountCase{"-100", "-100"},
                      AmountCase{"-1000", "-1,000"}, AmountCase{"-100000", "-100,000"},
                      AmountCase{"-2147483648", "-2,147,483,648"}, AmountCase{"-", "-"}));

// 25 digits take 8 commas, and 33 characters plus the terminator fill all 34 places.
TEST(GroupThousandsLimits, TwentyFiveCharactersFillTheWorkArea) {
  char text[AMOUNT_TEXT_SIZE] = {};
  std::strcpy(text, "1234567890123456789012345");
  groupThousands(text);
  EXPECT_STREQ(text, "1,234,567,890,123,456,789,012,345");
  EXPECT_EQ(std::strlen(text), static_cast<size_t>(AMOUNT_TEXT_SIZE) - 1);
}

TEST(GroupThousandsLimits, LongerTextIsLeftAsItIs) {
  std::string given(26, '7');
  // Larger than the limit, so the array's own size is not what stops the grouping: 26 digits and 8
  // commas would make 34 characters.
  char text[64] = {};
  std::strcpy(text, given.c_str());
  groupThousands(text);
  EXPECT_EQ(std::string(text), given);

  // A sign and 25 digits would group to 34 characters: too many as well.
  given = "-" + std::string(25, '7');
  std::strcpy(text, given.c_str());
  groupThousands(text);
  EXPECT_EQ(std::string(text), given);

  // A sign and 24 digits group to 32.
  given = "-" + std::string(24, '1');
  std::strcpy(text, given.c_str());
  groupThousands(text);
  EXPECT_EQ(std::strlen(text), 32u);
  // 24 digits divide evenly, so the first group is a full three and no comma follows the sign.
  EXPECT_EQ(std::string(text, 5), "-111,");
}

TEST(GroupThousandsLimits, WritesNothingPastTheGroupedText) {
  char text[AMOUNT_TEXT_SIZE];
  std::memset(text, '#', sizeof text);
  std::strcpy(text, "1000000");
  groupThousands(text);
  EXPECT_STREQ(text, "1,000,000");
  // The grouped text takes indexes 0 to 8 and its terminator index 9, so index 10 must still hold
  // the filler.
  EXPECT_EQ(text[10], '#');
}

}  // namespace
