/*
 * Pins down the name rules with small tables and single checks: blanks, colour codes, the
 * comparison key, printable names and refusals for new players. The functions are pure, so the
 * tests share no state and can run in any order.
 */
#include "bbs/auth/names.h"

#include <gtest/gtest.h>

namespace {

TEST(Names, BlanksAreSpaceTabAndNoBreakSpaceTrimmedAndRunsMadeOne) {
  struct Case {
    std::string typed;
    std::string tidied;
  };
  const Case cases[] = {
      {"  Rico  Suave ", "Rico Suave"},
      {"\tRico\t\xFF Suave\xFF", "Rico Suave"},
      {"Rico\xFFSuave", "Rico Suave"},
      {" \t\xFF ", ""},
      {"", ""},
      {"Ana", "Ana"},
  };
  for (const Case& c : cases) EXPECT_EQ(tidyBlanks(c.typed), c.tidied) << c.typed;
}

TEST(Names, ColourCodesComeOutAsTheGameTakesThem) {
  EXPECT_EQ(withoutColourCodes("`@Luz `$Dorada"), "Luz Dorada");
  // The first code takes three characters, "`r1", and the accent at the end goes although nothing
  // follows it.
  EXPECT_EQ(withoutColourCodes("`r1Blue`"), "Blue");
  EXPECT_EQ(withoutColourCodes("`r"), "");
  // Taking out "`$" leaves three blanks in a row, which become one only because tidying comes
  // second.
  EXPECT_EQ(plainName("`@Luz  `$ Dorada "), "Luz Dorada");
}

// Each form differs in case, blanks or colour codes, and all must give one key, or a player could
// be taken for two.
TEST(Names, OneKeyForEveryFormOfOnePlayer) {
  const std::string forms[] = {"Luz Dorada", "LUZ DORADA", "  luz\t\xFF dorada",
                               "`@Luz `$Dorada", "`r1luz`2 Dorada"};
  for (const std::string& form : forms) {
    EXPECT_EQ(nameKey(form), "luz dorada") << form;
    EXPECT_TRUE(namesMatch(form, forms[0])) << form;
  }
  // Code page 437 letters are not folded: 0x82 is é, 0x90 is É.
  EXPECT_EQ(nameKey("JOS\x82"), "jos\x82");
  EXPECT_FALSE(namesMatch("Jos\x82", "Jos\x90"));
  // Keys must be equal as a whole; a shared beginning is not enough.
  EXPECT_FALSE(namesMatch("Luz", "Luz Dorada"));
  EXPECT_FALSE(namesMatch("Rico", "Ric0"));
}

TEST(Names, PrintableNamesHaveNoControlCharacters) {
  // Guards the unsigned comparison: 0x82 read as a negative char would count as below 32.
  EXPECT_TRUE(isPrintableName("Jos\x82"));
  EXPECT_TRUE(isPrintableName("`@Luz"));
  EXPECT_FALSE(isPrintableName("Rico\x07"));
  EXPECT_FALSE(isPrintableName("Rico\x7F"));
  EXPECT_FALSE(isPrintableName(""));
}

// Cases stand on both sides of each rule: 20 characters pass and 21 fail, while "news" and "new
// player" pass because only the whole key "new" is kept.
TEST(Names, NewNamesHaveAtMostTwentyCharactersAndAreNeverNew) {
  struct Case {
    std::string name;
    bool allowed;
  };
  const Case cases[] = {
      {"Ana", true},
      {std::string(20, 'a'), true},
      {std::string(21, 'a'), false},
      {"`@" + std::string(18, 'a'), true},  // counted as typed: the record holds the codes
      {"`@" + std::string(19, 'a'), false},
      {"Jos\x82", true},
      {"new", false},
      {"NeW", false},
      {"`@new", false},
      {"news", true},
      {"new player", true},
      {"Rico\x07", false},
      {"`@", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::optional<std::string> refusal = newNameRefusal(c.name);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.name;
    if (refusal) {
      EXPECT_FALSE(refusal->empty());
    }
  }
  // The caller must be told the limit itself, so a change of NEW_NAME_LIMIT means changing this
  // line and the cases above.
  EXPECT_NE(newNameRefusal(std::string(21, 'a'))->find("20"), std::string::npos);
}

}  // namespace
