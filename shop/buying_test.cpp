/*
 * Plays a caller through the purchase and checks the texts sent, the sub-state and the bytes of
 * the working copy. A case enters the shop with visit, types "b" and a row number, which buyChoice
 * and parseChoice take, then answers the question that buyConfirm puts. The take calls split the
 * output into steps, so text left from an earlier step would show up in the next comparison. A
 * purchase changes only the working copy; the player file follows when the caller leaves.
 */
#include "shop/buying.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shop/catalogue.h"
#include "shop/shop_test_support.h"

namespace {

class BuyingTest : public ShopTest {
 protected:
  // From the main menu to the purchase question for `row`.
  void chooseRow(const std::string& row) {
    // "b" switches the channel to line mode, so the row needs its carriage return, while the later
    // answers are single keys.
    type("b");
    type(row + "\r");
  }
};

// Plain decimal grouping, written here again so the test does not lean on
// the code it checks.
std::string grouped(int64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right so that an insertion leaves the positions still to come unmoved:
  // 440000000 gets commas at 6, then 3. A three-digit price starts at 0 and gets none.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), 1, ',');
  }
  return digits;
}

TEST_F(BuyingTest, EveryRowIsOfferedByItsNumberWithItsPrice) {
  PlayerFields fields;
  // The offer comes before any look at the gold, which is compared with the price only at "y".
  fields.gold = 0;
  visit(fields);
  for (int row = 1; row <= 15; ++row) {
    SCOPED_TRACE(row);
    chooseRow(std::to_string(row));
    const std::string offer = std::string("<15:") + shopCatalogue[row].name + ":" +
                              grouped(shopCatalogue[row].price) + "><16>";
    EXPECT_EQ(take(), (Sends{"<13><14:0>", offer}));
    EXPECT_EQ(subState(), SUB_BUY_CONFIRM);
    // Declining returns to the main menu, without which the next "b" would be an unknown key at
    // the question.
    type("n");
    take();
  }
}

TEST_F(BuyingTest, FifteenOffersTheAtomBombWithSeparators) {
  visit({});
  chooseRow("15");
  EXPECT_EQ(take(), (Sends{"<13><14:1,000>", "<15:Atom Bomb:440,000,000><16>"}));
}

TEST_F(BuyingTest, LinesThatNameNoRowLeadBackToTheMenuOnce) {
  // Carrying a weapon, so a message 19 would show if any were taken as a number.
  PlayerFields fields;
  fields.weaponNumber = 2;
  fields.weaponName = "Rusty Nail";
  // The word is compared as text with "1" to "15", so "01" and "+1" fail though their value is 1;
  // "1 2" and "3 x" fail on the word count.
  for (const char* line : {"01", "16", "0", "one", "1 2", "3 x", "", "-1", "+1", "1.0"}) {
    SCOPED_TRACE(line);
    visit(fields);
    const std::string before = workingCopy();
    type("b");
    take();
    type(std::string(line) + "\r");
    EXPECT_EQ(take(), (Sends{menu()}));
    EXPECT_EQ(subState(), SUB_MENU);
    EXPECT_EQ(workingCopy(), before);
    type("?");  // keystroke mode again
    EXPECT_EQ(take(), (Sends{"<4>" + menu()}));
  }
}

TEST_F(BuyingTest, ARowWhileCarryingAWeaponGivesNineteenAtOnceThenTheMenu) {
  PlayerFields fields;
  fields.weaponNumber = 2;
  fields.weaponName = "Rusty Nail";
  visit(fields);
  const std::string before = workingCopy();
  chooseRow("3");
  // Message 19 is a send of its own because parseChoice sends it before buyChoice redispatches to
  // the menu.
  EXPECT_EQ(take(), (Sends{"<13><14:1,000>", "<19>", menu()}));
  EXPECT_EQ(subState(), SUB_MENU);
  EXPECT_EQ(workingCopy(), before);
}

struct ConfirmCase {
  char key;
  Sends expected;
  uint16_t subStateAfter;
  bool buys;
};

TEST_F(BuyingTest, EveryKeyOfThePurchaseQuestion) {
  // The switch in buyConfirm knows lower-case letters only, so 'N' and 'Y' pass only if the key is
  // lowered before it gets there.
  const ConfirmCase cases[] = {
      {'x', {"<6><16>"}, SUB_BUY_CONFIRM, false},
      {'1', {"<6><16>"}, SUB_BUY_CONFIRM, false},
      {'?', {"<15:Cigar:250><16>"}, SUB_BUY_CONFIRM, false},
      {'\r', {"<17>" + menu()}, SUB_MENU, false},
      {'n', {"<17>" + menu()}, SUB_MENU, false},
      {'N', {"<17>" + menu()}, SUB_MENU, false},
      {'y', {"<18>" + menu()}, SUB_MENU, true},
      {'Y', {"<18>" + menu()}, SUB_MENU, true},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    PlayerFields fields;
    visit(fields);
    chooseRow("1");
    EXPECT_EQ(take(), (Sends{"<13><14:1,000>", "<15:Cigar:250><16>"}));
    type(std::string(1, c.key));
    EXPECT_EQ(take(), c.expected);
    EXPECT_EQ(subState(), c.subStateAfter);
    const std::string original = playerBytes(fields, 11);
    // The Cigar costs 250 and adds 6: 1,000 gold becomes 750 and strength 100 becomes 106.
    EXPECT_EQ(workingCopy(), c.buys ? withFields(original, 1, "Cigar", 750, 106) : original);
  }
}

TEST_F(BuyingTest, GoldExactlyThePriceBuysAndLeavesNothing) {
  PlayerFields fields;
  fields.gold = 250;
  visit(fields);
  chooseRow("1");
  take();
  type("y");
  EXPECT_EQ(take(), (Sends{"<18>" + menu()}));
  EXPECT_EQ(workingCopy(), withFields(playerBytes(fields, 11), 1, "Cigar", 0, 106));
}

TEST_F(BuyingTest, OneGoldShortGivesTwentyAndNoMenuAndTheMainMenuTakesTheNextKey) {
  PlayerFields fields;
  fields.gold = 249;
  visit(fields);
  const std::string before = workingCopy();
  chooseRow("1");
  take();
  type("y");
  EXPECT_EQ(take(), (Sends{"<20>"}));
  EXPECT_EQ(subState(), SUB_MENU);
  EXPECT_EQ(workingCopy(), before);
  type("?");
  EXPECT_EQ(take(), (Sends{"<4>" + menu()}));
}

TEST_F(BuyingTest, RowSixIsInThePlayerFileAfterLeaving) {
  PlayerFields fields;
  fields.gold = 101000;
  visit(fields);
  chooseRow("6");
  type("y");
  type("q");
  ASSERT_TRUE(backInGame());
  const std::string record = fileRecord();
  EXPECT_EQ(word16(record, PLAYER_WEAPON_NUMBER), 6);
  EXPECT_EQ(static_cast<uint8_t>(record[PLAYER_WEAPON_NAME]), 14);
  // The explicit length 15 keeps the zero byte that must follow the 14 characters of the name.
  EXPECT_EQ(record.substr(PLAYER_WEAPON_NAME + 1, 15), std::string("Zelgar Cutlery\0", 15));
  EXPECT_EQ(word32(record, PLAYER_GOLD), 0);
  EXPECT_EQ(word16(record, PLAYER_STRENGTH), 165);
}

TEST_F(BuyingTest, LineEscapeAtTheQuestionReturnsToTheQuestionOnly) {
  visit({});
  chooseRow("2");
  take();
  type("/");
  EXPECT_EQ(take(), (Sends{"<7>"}));
  type("whatever\r");
  // The first showing of the question cleared pending, so coming back with an empty key slot
  // repeats message 16 without the offer.
  EXPECT_EQ(take(), (Sends{"<16>"}));
  EXPECT_EQ(subState(), SUB_BUY_CONFIRM);
  type("?");
  EXPECT_EQ(take(), (Sends{"<15:Rusty Nail:1,100><16>"}));
}

struct StrengthCase {
  int32_t gold;
  uint16_t strength;
  bool buys;
  const char* first;  // start of the send at "y"
};

// Row 6 adds 65 strength; the field must stay within 0 to 32,767.
TEST_F(BuyingTest, StrengthPastTheLimitIsRefusedAfterTheGoldCheck) {
  // 32,702 + 65 is exactly 32,767 and passes; one more makes 32,768 and is refused.
  const StrengthCase cases[] = {
      {101000, 32767 - 65, true, "<18>"},
      {101000, 32767 - 64, false, "\n  Sorry"},
      {101000, 40000, false, "\n  Sorry"},
      {100999, 32767, false, "<20>"},  // not enough gold is told first
  };
  for (const StrengthCase& c : cases) {
    SCOPED_TRACE(c.strength);
    PlayerFields fields;
    fields.gold = c.gold;
    fields.strength = c.strength;
    visit(fields);
    const std::string before = workingCopy();
    chooseRow("6");
    take();
    type("y");
    const Sends sends = take();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].rfind(c.first, 0), 0u) << sends[0];
    EXPECT_EQ(subState(), SUB_MENU);
    if (c.buys) {
      EXPECT_EQ(word16(workingCopy(), PLAYER_STRENGTH), 32767);
    } else {
      EXPECT_EQ(workingCopy(), before);
      EXPECT_EQ(sends[0].find("<18>"), std::string::npos);
    }
    if (std::string(c.first) == "\n  Sorry") {
      // The slice matches only while menu() is 7 characters long.
      EXPECT_EQ(sends[0].substr(sends[0].size() - 7), menu());
    }
  }
}

// Only an accepted number leads to the question; a choice that is not a
// row (nothing else sets it) offers and sells nothing.
TEST_F(BuyingTest, AChoiceThatIsNoRowGoesBackToTheMenu) {
  for (int16_t choice : {0, 16, -1}) {
    SCOPED_TRACE(choice);
    visit({});
    chooseRow("1");
    take();
    // Set behind parseChoice's back: buyConfirm must check the range before it uses the choice as
    // an index into shopCatalogue, whose rows end at 15.
    visits[VISIT_CHANNEL].choice = choice;
    const std::string before = workingCopy();
    type("y");
    EXPECT_EQ(take(), (Sends{menu()}));
    EXPECT_EQ(subState(), SUB_MENU);
    EXPECT_EQ(workingCopy(), before);
  }
}

}  // namespace
