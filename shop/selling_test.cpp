/*
 * Plays sales through the host: a visit is set up with a chosen weapon, gold and strength, "s"
 * asks for the offer and a second key answers it. The tests check the texts sent, the sub-state
 * and the player's working copy, where a sale changes gold, strength, weapon name and weapon
 * number together. Refusals are tried on both sides of each limit, and once more between offer and
 * answer.
 */
#include "shop/selling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shop/shop_test_support.h"

namespace {

using SellingTest = ShopTest;

TEST_F(SellingTest, WeaponFifteenFromTheGameSellsForTwoHundredMillion) {
  PlayerFields fields;
  fields.weaponNumber = 15;
  fields.weaponName = "Big Red Button";
  fields.gold = 1000;
  fields.strength = 2000;
  visit(fields);
  type("s");
  // The name comes from the player's record and the price from the base table by number:
  // 400,000,000 / 2.
  EXPECT_EQ(take(), (Sends{"<9:Big Red Button:200,000,000><10>"}));
  EXPECT_EQ(subState(), SUB_SELL_CONFIRM);
  type("y");
  EXPECT_EQ(take(), (Sends{"<12>" + menu()}));
  EXPECT_EQ(subState(), SUB_MENU);
  const std::string record = workingCopy();
  // Gold is 1000 + 200,000,000 and strength 2000 - 1800 = 200.
  EXPECT_EQ(record, withFields(playerBytes(fields, 11), 0, "Fists!", 200001000, 200));
  EXPECT_EQ(static_cast<uint8_t>(record[PLAYER_WEAPON_NAME]), 6);
  // Seven bytes: the six characters and the zero that must follow them, though the old name was
  // longer.
  EXPECT_EQ(record.substr(PLAYER_WEAPON_NAME + 1, 7), std::string("Fists!\0", 7));

  type("s");  // bare fists now
  EXPECT_EQ(take(), (Sends{"<8>" + menu()}));
  EXPECT_EQ(subState(), SUB_MENU);
}

TEST_F(SellingTest, ACigarBoughtAndSoldCostsOneHundredFiftyAndGivesOneStrength) {
  PlayerFields fields;
  fields.gold = 1000;
  fields.strength = 100;
  visit(fields);
  type("b");
  type("1\r");
  type("y");
  take();
  type("s");
  EXPECT_EQ(take(), (Sends{"<9:Cigar:100><10>"}));
  type("y");
  EXPECT_EQ(take(), (Sends{"<12>" + menu()}));
  const std::string record = workingCopy();
  // Gold: 1000 - 250 + 100 = 850. Strength: 100 + 6 - 5 = 101, since the shop's Cigar adds 6 and
  // the base table takes off 5.
  EXPECT_EQ(word32(record, PLAYER_GOLD), 850);
  EXPECT_EQ(word16(record, PLAYER_STRENGTH), 101);
}

// One answer to the sale question; sells marks the keys that may change the record.
struct SaleKeyCase {
  char key;
  Sends expected;
  uint16_t subStateAfter;
  bool sells;
};

TEST_F(SellingTest, EveryKeyOfTheSaleQuestion) {
  const SaleKeyCase cases[] = {
      {'x', {"<6><10>"}, SUB_SELL_CONFIRM, false},
      {'s', {"<6><10>"}, SUB_SELL_CONFIRM, false},
      {'?', {"<9:Shotgun:15,000><10>"}, SUB_SELL_CONFIRM, false},
      {'\r', {"<11>" + menu()}, SUB_MENU, false},
      {'n', {"<11>" + menu()}, SUB_MENU, false},
      {'N', {"<11>" + menu()}, SUB_MENU, false},
      {'y', {"<12>" + menu()}, SUB_MENU, true},
      {'Y', {"<12>" + menu()}, SUB_MENU, true},
  };
  for (const SaleKeyCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    PlayerFields fields;
    fields.weaponNumber = 5;
    fields.weaponName = "Shotgun";
    visit(fields);
    type("s");
    EXPECT_EQ(take(), (Sends{"<9:Shotgun:15,000><10>"}));
    type(std::string(1, c.key));
    EXPECT_EQ(take(), c.expected);
    EXPECT_EQ(subState(), c.subStateAfter);
    const std::string original = playerBytes(fields, 11);
    // Weapon 5 pays 15,000, so gold goes from 1000 to 16000; for the other keys the record must
    // stay the same byte for byte.
    EXPECT_EQ(workingCopy(), c.sells ? withFields(original, 0, "Fists!", 16000, 60) : original);
  }
}

TEST_F(SellingTest, LineEscapeAtTheQuestionReturnsToTheQuestion) {
  PlayerFields fields;
  fields.weaponNumber = 3;
  fields.weaponName = "Whip";
  visit(fields);
  type("s");
  take();
  type("-");
  EXPECT_EQ(take(), (Sends{"<7>"}));
  type("\r");
  // The handler runs with an empty key slot and repeats only the question, not the offer before
  // it.
  EXPECT_EQ(take(), (Sends{"<10>"}));
  EXPECT_EQ(subState(), SUB_SELL_CONFIRM);
}

// The length byte decides how much of the name is shown: 3 cuts Dagger to Dag, and 27 or 255 are
// held to the 26 characters the field has room for.
TEST_F(SellingTest, TheOfferShowsTheNameByItsLengthByteAndNeverPastItsField) {
  struct NameCase {
    std::string stored;
    uint8_t lengthByte;
    std::string shown;
  };
  const NameCase cases[] = {
      {"Dagger", 3, "Dag"},
      {"Dagger", 0, ""},
      {std::string(26, 'A'), 26, std::string(26, 'A')},
      {std::string(26, 'A'), 27, std::string(26, 'A')},
      {std::string(26, 'A'), 255, std::string(26, 'A')},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.lengthByte);
    PlayerFields fields;
    fields.weaponNumber = 1;
    fields.weaponName = c.stored;
    std::string bytes = playerBytes(fields, 11);
    // Overwrites the length that playerBytes stored, so it can disagree with the name.
    bytes[PLAYER_WEAPON_NAME] = static_cast<char>(c.lengthByte);
    visitBytes(bytes);
    type("s");
    EXPECT_EQ(take(), (Sends{"<9:" + c.shown + ":100><10>"}));
    type("?");
    EXPECT_EQ(take(), (Sends{"<9:" + c.shown + ":100><10>"}));
  }
}

struct RefusalCase {
  const char* what;
  uint16_t weaponNumber;
  int32_t gold;
  uint16_t strength;
};

// Each case breaks one limit by itself. Number 16 is the first past the last row, 15. Weapon 15
// pays 200,000,000, so the gold in that case ends one above the int32_t maximum, and 1799 - 1800
// gives -1. A strength of 40000 is refused even though taking 5 off would stay positive.
TEST_F(SellingTest, SalesThatCannotBeMadeAreRefusedBeforeAnyOffer) {
  const RefusalCase cases[] = {
      {"weapon number past the list", 16, 1000, 5000},
      {"weapon number far past the list", 65535, 1000, 5000},
      {"gold would pass the limit", 15, 2147483647 - 200000000 + 1, 5000},
      {"gold at the limit", 1, 2147483647, 5000},
      {"strength would fall below 0", 15, 1000, 1799},
      {"strength already past 32,767", 1, 1000, 40000},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerFields fields;
    fields.weaponNumber = c.weaponNumber;
    fields.weaponName = "Thing";
    fields.gold = c.gold;
    fields.strength = c.strength;
    visit(fields);
    const std::string before = workingCopy();
    type("s");
    const Sends sends = take();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].rfind("\n  Sorry", 0), 0u) << sends[0];
    EXPECT_EQ(sends[0].find("<9:"), std::string::npos);
    // The refusal must end with the menu, whose text here is 7 characters long.
    EXPECT_EQ(sends[0].substr(sends[0].size() - 7), menu());
    EXPECT_EQ(subState(), SUB_MENU);
    EXPECT_EQ(workingCopy(), before);
    // Leaving writes the working copy back, so the file too must show no trace of the refused
    // sale.
    type("q");
    EXPECT_EQ(fileRecord(), before);
  }
}

// The accepted side of the same limits: the sum lands exactly on 2147483647, the strength exactly
// on 0, and 32767 - 1800 = 30967.
TEST_F(SellingTest, SalesJustInsideTheLimitsGoThrough) {
  struct EdgeCase {
    const char* what;
    int32_t gold;
    uint16_t strength;
    int32_t goldAfter;
    uint16_t strengthAfter;
  };
  const EdgeCase cases[] = {
      {"gold reaches the limit", 2147483647 - 200000000, 5000, 2147483647, 3200},
      {"strength reaches 0", 1000, 1800, 200001000, 0},
      {"strength at 32,767", 1000, 32767, 200001000, 30967},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerFields fields;
    fields.weaponNumber = 15;
    fields.weaponName = "Nuke";
    fields.gold = c.gold;
    fields.strength = c.strength;
    visit(fields);
    type("s");
    EXPECT_EQ(take(), (Sends{"<9:Nuke:200,000,000><10>"}));
    type("y");
    EXPECT_EQ(take(), (Sends{"<12>" + menu()}));
    EXPECT_EQ(workingCopy(),
              withFields(playerBytes(fields, 11), 0, "Fists!", c.goldAfter, c.strengthAfter));
  }
}

// Nothing else changes the working copy between the offer and the answer;
// should it change anyway, the answer prices nothing the offer would refuse.
TEST_F(SellingTest, TheAnswerChecksTheRecordAgain) {
  for (char key : {'?', 'y'}) {
    SCOPED_TRACE(key);
    PlayerFields fields;
    fields.weaponNumber = 2;
    fields.weaponName = "Rusty Nail";
    visit(fields);
    type("s");
    take();
    // Set directly in the channel's working copy, behind the handler's back. Number 99 has no row,
    // so pricing it would read past the table.
    setPlayerWeaponNumber(players[VISIT_CHANNEL], 99);
    // Taken after the change, so the comparison shows that the answer itself altered nothing.
    const std::string before = workingCopy();
    type(std::string(1, key));
    const Sends sends = take();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].rfind("\n  Sorry", 0), 0u) << sends[0];
    EXPECT_EQ(subState(), SUB_MENU);
    EXPECT_EQ(workingCopy(), before);
  }
}

}  // namespace
