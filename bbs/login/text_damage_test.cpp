/*
 * Runs the damage functions on short byte strings, to hold the reasons to their exact words and to
 * show that a high byte counts as damage only in a re-saved file.
 */
#include "bbs/login/text_damage.h"

#include <gtest/gtest.h>

namespace {

TEST(TextDamageTest, AFieldNoCallerCouldTypeIsDamagedAndSaysWhy) {
  const std::tuple<std::string, bool, std::optional<std::string>> cases[] = {
      {"Bob", false, std::nullopt},
      {"Jos\x82", false, std::nullopt},  // code page 437 é, as a login stores it
      {std::string("Bob\0", 4), false, "a NUL"},
      {"Bob\x1b[2J", false, "a control character"},
      {"Bob\x7f", false, "a control character"},
      {"Bob", true, std::nullopt},
      {"Jos\xc3\xa9", true,
       "a byte above 127 in a file an editor saved as UTF-8 (it begins with a byte-order mark)"},
  };
  for (const auto& [field, reSaved, why] : cases) {
    EXPECT_EQ(typedFieldDamage(field, reSaved), why) << field;
  }
}

TEST(TextDamageTest, TheDamagedBytesComeOutOfTheNameItMostLikelyWas) {
  // The length of 4 keeps the NUL in the string; without it the string would end at the b.
  EXPECT_EQ(withoutDamagedBytes(std::string("Bob\0", 4), false), "Bob");
  // The literal is in two pieces because a b straight after \x7f would be read as one more hex
  // digit.
  EXPECT_EQ(withoutDamagedBytes("B\x01o\x7f" "b", false), "Bob");
  EXPECT_EQ(withoutDamagedBytes("Jos\xc3\xa9", true), "Jos");
  EXPECT_EQ(withoutDamagedBytes("Jos\x82", false), "Jos\x82");
}

TEST(TextDamageTest, AByteOrderMarkIsTakenOffOnlyAtTheStart) {
  std::string_view marked = "\xEF\xBB\xBF" "Bob\tu8:x\n";
  EXPECT_TRUE(takeByteOrderMark(marked));
  EXPECT_EQ(marked, "Bob\tu8:x\n");
  // The first call moved the view past the mark, so a second one finds none.
  EXPECT_FALSE(takeByteOrderMark(marked));
  std::string_view plain = "Bob\t\xEF\xBB\xBF";
  EXPECT_FALSE(takeByteOrderMark(plain));
  EXPECT_EQ(damageText("USERS.TXT", {3, "x", "a NUL in the name"}), "USERS.TXT line 3: a NUL in the name");
}

}  // namespace
