/*
 * Drives the entry and the main menu through the host as a caller would: files go onto the fake
 * disk, keys are typed, and the sends, sub-state, recorded calls and files are compared. Messages
 * show up as number and arguments in angle brackets, such as <14:1,000>, so one expected string
 * also fixes the order of messages within a send. take() hands over what was sent since the last
 * take, which is why some tests call it just to drop earlier output.
 */
#include "shop/menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/disk.h"
#include "shop/shop_test_support.h"

namespace {

const char* const MISSING_HAND_OFF_LINES =
    "\n  Error:  Could not find TEMP0.TMP to get player info.\n"
    "  This module cannot be run directly, Q-VURN must call it.\n"
    "  Q-VURN V1.22+ contains an IGM Manager internally, use it to install this!\n\n";

const char* const SAVE_FAILED = "Could not write your player record back to the game.";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using ShopEntryTest = ShopTest;

// The intro and the menu form one send because enterShop formats both before its single hostSend.
// The colour code `4 in the name comes out as the ANSI sequence for red.
TEST_F(ShopEntryTest, AdmitsWithIntroAndMenuInOneSendAndTheNameInColour) {
  PlayerFields fields;
  fields.name = "`4Bob";
  putPlayer(fields);
  putHandOff();
  pass();
  EXPECT_EQ(take(), (Sends{"<4>" + menu("\x1b[0;31mBob")}));
  EXPECT_EQ(subState(), SUB_MENU);
  EXPECT_FALSE(disk.get(HAND_OFF_FILE).has_value());
  ASSERT_FALSE(seen.calls.empty());
  EXPECT_EQ(seen.calls.back().returned, 1);

  // Keystroke mode: one key is one call.
  EXPECT_EQ(gunmoCallsWhileTyping("?"), 1);
}

TEST_F(ShopEntryTest, OptionOneNoShowsMessageThreeOnlyAndLeavesTheFileAlone) {
  putPlayer({});
  const std::string before = disk.get(PLAYER_FILE).value();
  putHandOff();
  // With option 1 off, enterShop never reaches loadPlayer, so only message 3 is formatted.
  host->setOption(VISIT_CHANNEL, 1, false);
  pass();
  EXPECT_EQ(take(), (Sends{"<3>"}));
  EXPECT_TRUE(backInGame());
  EXPECT_EQ(disk.get(PLAYER_FILE), before);

  // The interceptor is gone: keys no longer reach the shop one by one.
  EXPECT_EQ(gunmoCallsWhileTyping("q"), 0);
}

// Without the file the sub-state stays SUB_ENTRY, yet option 1 still admits, so the intro and a
// menu with an empty name follow the error. The next key then runs enterShop again instead of
// mainMenu.
TEST_F(ShopEntryTest, MissingHandOffShowsTheThreeLinesAndTheEntryRunsAgain) {
  putPlayer({});
  pass();
  EXPECT_EQ(take(), (Sends{std::string(MISSING_HAND_OFF_LINES) + "<4>" + menu("")}));
  EXPECT_EQ(subState(), SUB_ENTRY);

  type("x");  // still no file: the same again
  EXPECT_EQ(take(), (Sends{std::string(MISSING_HAND_OFF_LINES) + "<4>" + menu("")}));

  putHandOff();
  // This key only triggers the entry: enterShop clears the key slot unread, so no <6> for an
  // unknown key appears.
  type("x");
  EXPECT_EQ(take(), (Sends{"<4>" + menu()}));
  EXPECT_EQ(subState(), SUB_MENU);
}

TEST_F(ShopEntryTest, MissingHandOffWithOptionOneNoSendsLinesAndMessageThreeTogether) {
  // An earlier visit left the game's key, so the hand-back finds the game.
  visit({});
  type("q");
  ASSERT_TRUE(backInGame());
  take();
  host->setOption(VISIT_CHANNEL, 1, false);
  pass();
  EXPECT_EQ(take(), (Sends{std::string(MISSING_HAND_OFF_LINES) + "<3>"}));
  EXPECT_TRUE(backInGame());
}

TEST_F(ShopEntryTest, InvalidHandOffSendsItsErrorAndHandsTheCallerBack) {
  putPlayer({});
  const std::string before = disk.get(PLAYER_FILE).value();
  // The key line is good and only the player number is bad, so the hand-back can still find the
  // game.
  putHandOff(std::string(GAME_KEY_LINE) + "not a number\n");
  pass();
  const Sends sends = take();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_TRUE(contains(sends[0], "TEMP0.TMP")) << sends[0];
  // Neither message 3 nor 4 may show: an invalid file returns before option 1 is asked.
  EXPECT_FALSE(contains(sends[0], "<3>"));
  EXPECT_FALSE(contains(sends[0], "<4>"));
  EXPECT_FALSE(contains(sends[0], "<5:"));
  EXPECT_TRUE(backInGame());
  EXPECT_FALSE(disk.get(HAND_OFF_FILE).has_value());
  EXPECT_EQ(disk.get(PLAYER_FILE), before);

  EXPECT_EQ(gunmoCallsWhileTyping("q"), 0);
}

// enterShop sends message 3 before it tries the hand-back, so the hand-back's own error arrives as
// a later send. Its result, 0, becomes the result of the entry.
TEST_F(ShopEntryTest, TurnedAwayWithAFailedHandBackSendsMessageThreeThenTheError) {
  putPlayer({});
  putHandOff();
  disk.remove("IGMLIST.DAT");
  host->setOption(VISIT_CHANNEL, 1, false);
  pass();
  const Sends sends = take();
  ASSERT_GE(sends.size(), 2u);
  EXPECT_EQ(sends[0], "<3>");
  EXPECT_TRUE(contains(sends[1], "IGMLIST.DAT file is missing")) << sends[1];
  ASSERT_FALSE(seen.calls.empty());
  EXPECT_EQ(seen.calls.front().module, "GUNMO");
  EXPECT_EQ(seen.calls.front().returned, 0);
}

// One key at the menu, with the gold held, the exact sends and the sub-state that must follow.
struct MenuKeyCase {
  char key;
  int32_t gold;
  Sends expected;
  uint16_t subStateAfter;
};

// Capitals act like small letters although mainMenu has cases for small ones only, so keys reach
// it already lowered. A purchase starts even with 0 gold, and the largest int32_t amount must
// still be grouped properly.
TEST_F(ShopTest, MainMenuKeysOtherThanLeaving) {
  const MenuKeyCase cases[] = {
      {'?', 1000, {"<4>" + menu()}, SUB_MENU},
      {'x', 1000, {"<6>" + menu()}, SUB_MENU},
      {'1', 1000, {"<6>" + menu()}, SUB_MENU},
      {'\xDB', 1000, {"<6>" + menu()}, SUB_MENU},
      {'s', 1000, {"<8>" + menu()}, SUB_MENU},
      {'S', 1000, {"<8>" + menu()}, SUB_MENU},
      {'b', 1000, {"<13><14:1,000>"}, SUB_BUY_CHOICE},
      {'B', 0, {"<13><14:0>"}, SUB_BUY_CHOICE},
      {'b', 2147483647, {"<13><14:2,147,483,647>"}, SUB_BUY_CHOICE},
  };
  for (const MenuKeyCase& c : cases) {
    SCOPED_TRACE(std::string("key ") + c.key);
    PlayerFields fields;
    fields.gold = c.gold;
    visit(fields);
    // Taken before the key, since no key in the table may alter the record; even "b" only opens
    // the question.
    const std::string before = workingCopy();
    type(std::string(1, c.key));
    EXPECT_EQ(take(), c.expected);
    EXPECT_EQ(subState(), c.subStateAfter);
    EXPECT_EQ(workingCopy(), before);
  }
}

TEST_F(ShopTest, BuyStartsLineModeEvenWhenCarryingAWeapon) {
  PlayerFields fields;
  fields.weaponNumber = 4;
  fields.weaponName = "Pistola Grande";
  visit(fields);
  type("b");
  EXPECT_EQ(take(), (Sends{"<13><14:1,000>"}));
  EXPECT_EQ(subState(), SUB_BUY_CHOICE);
  // Line mode: keys gather into a line and reach the shop only at its end.
  EXPECT_EQ(gunmoCallsWhileTyping("12"), 0);
}

// After the escaped line the menu handler runs with an empty key slot, and its case 0 shows the
// menu alone, without the intro or message 6.
TEST_F(ShopTest, LineEscapeAtTheMenuComesBackWithTheMenu) {
  for (const char* escape : {"/", "-"}) {
    SCOPED_TRACE(escape);
    visit({});
    type(escape);
    EXPECT_EQ(take(), (Sends{"<7>"}));
    EXPECT_EQ(subState(), SUB_LINE_ESCAPE);
    type("anything at all\r");
    EXPECT_EQ(take(), (Sends{menu()}));
    EXPECT_EQ(subState(), SUB_MENU);
  }
}

TEST_F(ShopTest, EveryLeavingKeyWritesTheRecordBackAndHandsTheCallerBack) {
  for (char key : {'\r', 'q', 'r', 'Q', 'R'}) {
    SCOPED_TRACE(static_cast<int>(key));
    PlayerFields fields;
    fields.weaponNumber = 1;
    fields.weaponName = "Stick";
    visit(fields);
    const std::string other = otherRecord();
    type("sy");  // a sale, so the write-back shows
    take();
    type(std::string(1, key));
    EXPECT_EQ(take(), Sends{});  // nothing to say on a good hand-back
    EXPECT_TRUE(backInGame());
    ASSERT_FALSE(seen.calls.empty());
    EXPECT_EQ(seen.calls.back().module, "QVURN");
    EXPECT_EQ(seen.calls.back().subState, SUB_RETURNED);
    // Weapon 1 pays 200 / 2 = 100 and takes 5 strength: gold 1000 + 100 = 1100, strength 100 - 5 =
    // 95.
    EXPECT_EQ(fileRecord(), withFields(playerBytes(fields, 11), 0, "Fists!", 1100, 95));
    // The neighbouring record must survive, which shows that the write-back hits only the player's
    // own place in the file.
    EXPECT_EQ(otherRecord(), other);

    EXPECT_EQ(gunmoCallsWhileTyping("s"), 0);  // interceptor removed
  }
}

TEST_F(ShopTest, AVisitKeepsEveryByteTheShopDoesNotInterpret) {
  PlayerFields fields;
  fields.gold = 5000;
  fields.strength = 300;
  visit(fields);
  const std::string other = otherRecord();
  type("b");
  type("1\r");
  type("y");  // Cigar: 250 gold, 6 strength
  type("sy");  // sold for 100, 5 strength
  type("b");
  type("3\r");
  type("y");  // Whip: 3,200 gold, 22 strength
  type("q");
  ASSERT_TRUE(backInGame());
  // Gold: 5000 - 250 + 100 - 3200 = 1650. Strength: 300 + 6 - 5 + 22 = 323.
  EXPECT_EQ(fileRecord(), withFields(playerBytes(fields, 11), 3, "Whip", 1650, 323));
  EXPECT_EQ(otherRecord(), other);
}

// Purchases live in the working copy until leaveShop saves them, so a caller who drops the line
// leaves no trace in the file.
TEST_F(ShopTest, AHangUpLeavesThePlayerFileAsItWas) {
  PlayerFields fields;
  fields.gold = 5000;
  visit(fields);
  const std::string before = disk.get(PLAYER_FILE).value();
  type("b");
  type("2\r");
  type("y");
  // Proves the purchase went through; otherwise an unchanged file would show nothing.
  ASSERT_EQ(playerWeaponNumber(players[VISIT_CHANNEL]), 2);
  const int calls = gunmoCalls();
  host->hangup(VISIT_CHANNEL);
  EXPECT_EQ(disk.get(PLAYER_FILE), before);
  EXPECT_EQ(gunmoCalls(), calls);
}

// Both a refused write and one cut short at 100 bytes must count as a failed save. The caller gets
// one text, the log one line, and the player still goes back to the game.
TEST_F(ShopTest, AFailedWriteBackTellsTheCallerAndLogsAndStillHandsBack) {
  struct Fault {
    const char* what;
    void (*arm)(FakeDisk&);
  };
  const Fault faults[] = {
      {"write fails", [](FakeDisk& d) { d.failOperation(DiskOp::Write); }},
      {"short write", [](FakeDisk& d) { d.shortenNext(DiskOp::Write, 100); }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    PlayerFields fields;
    fields.gold = 5000;
    visit(fields);
    type("b");
    type("1\r");
    type("y");
    take();
    const size_t logs = seen.logs.size();
    // Armed only after the visit and the purchase, so that the fault strikes the write-back.
    fault.arm(disk);
    type("q");
    const Sends sends = take();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_TRUE(contains(sends[0], SAVE_FAILED)) << sends[0];
    ASSERT_EQ(seen.logs.size(), logs + 1);
    EXPECT_TRUE(contains(seen.logs.back(), "record 1 of QVURN\\PLAYER.DAT")) << seen.logs.back();
    EXPECT_TRUE(backInGame());
  }
}

TEST_F(ShopTest, ARecordThatChangedInTheGameIsNotWrittenAndTheCallerIsTold) {
  PlayerFields fields;
  fields.gold = 5000;
  visit(fields);
  type("b");
  type("1\r");
  type("y");
  take();
  // The game starts anew meanwhile: another player is record 1 now.
  std::string file = disk.get(PLAYER_FILE).value();
  // Alters the second byte inside record 1, which starts one record size into the file. Choosing
  // between Q and R guarantees a real change whatever stood there.
  file[PLAYER_RECORD_SIZE + 1] = static_cast<char>(file[PLAYER_RECORD_SIZE + 1] == 'Q' ? 'R' : 'Q');
  disk.put(PLAYER_FILE, file);
  const size_t logs = seen.logs.size();
  type("q");
  const Sends sends = take();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_TRUE(contains(sends[0], "Your player record changed in the game while you were here."))
      << sends[0];
  EXPECT_FALSE(contains(sends[0], SAVE_FAILED));
  ASSERT_EQ(seen.logs.size(), logs + 1);
  EXPECT_TRUE(contains(seen.logs.back(), "record 1 of QVURN\\PLAYER.DAT no longer holds"))
      << seen.logs.back();
  EXPECT_TRUE(contains(seen.logs.back(), "nothing written")) << seen.logs.back();
  // Compared with the altered file, not the one from the start of the visit: the save must leave
  // the newcomer's bytes alone.
  EXPECT_EQ(disk.get(PLAYER_FILE), file);  // the other player untouched
  EXPECT_TRUE(backInGame());
}

// Record 5 cannot be loaded, so the name in the menu is empty. On leaving, savePlayer must write
// nothing and report neither of its two errors, or a blank record could land in the file.
TEST_F(ShopTest, ARecordNotReadWholeIsNotWrittenAndNoFailure) {
  putPlayer({});
  const std::string before = disk.get(PLAYER_FILE).value();
  putHandOff(std::string(GAME_KEY_LINE) + "5\n");  // past the end of the file
  pass();
  EXPECT_EQ(take(), (Sends{"<4>" + menu("")}));
  const size_t logs = seen.logs.size();
  type("q");
  EXPECT_EQ(take(), Sends{});
  EXPECT_EQ(seen.logs.size(), logs);
  EXPECT_EQ(disk.get(PLAYER_FILE), before);
  EXPECT_TRUE(backInGame());
}

TEST_F(ShopTest, AFailedHandBackOnLeavingIsToldAndReturnsZero) {
  visit({});
  disk.remove("IGMLIST.DAT");
  type("q");
  const Sends sends = take();
  ASSERT_FALSE(sends.empty());
  EXPECT_TRUE(contains(sends[0], "IGMLIST.DAT file is missing")) << sends[0];
  // The entry call returned 1, so a 0 from GUNMO can only come from the leaving call. The whole
  // list is searched, as its place there is not assumed.
  bool sawZero = false;
  for (const CallSeen& call : seen.calls) sawZero |= call.module == "GUNMO" && call.returned == 0;
  EXPECT_TRUE(sawZero);
}

}  // namespace
