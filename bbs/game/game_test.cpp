// The game's stand-in over a fake disk, beside a fake shop under "GUNMO"
// that only records its calls.
#include "bbs/game/game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbs/tools/init.h"
#include "gamelink/player.h"
#include "testsupport/module_test_support.h"

namespace {

const std::string GAME_ENTRY = "QVURN\n1\n`9Q-VURN `8(stand-in)\n";

struct ShopCall {
  int channel;
  uint16_t moduleState;
  uint16_t subState;
};
std::vector<ShopCall> shopCalls;

int fakeShopInput() {
  shopCalls.push_back({hostChannel, hostUser->moduleState, hostUser->subState});
  return 1;
}

void fakeShopStartup() {
  static ModuleDescriptor descriptor{};
  descriptor.input = fakeShopInput;
  hostRegister(&descriptor);
}

// Counts the listings of folders, which a visit should not need.
struct ListCountingDisk : FakeDisk {
  std::optional<std::vector<std::string>> list(const std::string& folder) override {
    ++lists;
    return FakeDisk::list(folder);
  }
  int lists = 0;
};

class GameTest : public ::testing::Test {
 protected:
  GameTest() {
    shopCalls.clear();
    disk.put("QVURN/PLAYER.DAT", samplePlayerFile());
    HostConfig config;
    config.disk = &disk;
    config.observer = &recorder;
    host = std::make_unique<Host>(config);
    host->load(gameModule());
    host->load(HostModule{GAME_SHOP_KEY, fakeShopStartup});  // state 2
  }

  void listShopAt(const std::string& list) { disk.put("IGMLIST.DAT", GAME_ENTRY + list); }

  PlayerRecord playerRecord(int number) {
    std::string file = *disk.get("QVURN/PLAYER.DAT");
    PlayerRecord record{};
    std::memcpy(record.bytes, file.data() + number * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE);
    return record;
  }
  void putPlayerRecord(int number, const PlayerRecord& record) {
    std::string file = *disk.get("QVURN/PLAYER.DAT");
    file.replace(static_cast<size_t>(number) * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE,
                 std::string(reinterpret_cast<const char*>(record.bytes), PLAYER_RECORD_SIZE));
    disk.put("QVURN/PLAYER.DAT", file);
  }
  // The shop hands the channel's player back, as its leaving does.
  void handBack(int channel) {
    host->user(channel) = HostUserRecord{1, GAME_BACK_FROM_SHOP};
    host->inject(channel);
  }
  // The log lines that begin with the text.
  std::vector<std::string> logsStarting(const std::string& start) const {
    std::vector<std::string> found;
    for (const std::string& line : recorder.logs) {
      if (line.rfind(start, 0) == 0) found.push_back(line);
    }
    return found;
  }

  std::string sentTo(int channel) const { return recorder.sentTo(channel); }

  // The game's own calls, in order.
  std::vector<CallSeen> gameCalls() const {
    std::vector<CallSeen> calls;
    for (const CallSeen& call : recorder.calls) {
      if (call.module == GAME_KEY) calls.push_back(call);
    }
    return calls;
  }

  ListCountingDisk disk;
  RecordingObserver recorder;
  std::unique_ptr<Host> host;
};

TEST_F(GameTest, StartUpWritesTheListAfreshWithItsOwnEntry) {
  EXPECT_EQ(host->stateOf(GAME_KEY), 1);
  EXPECT_EQ(disk.get("IGMLIST.DAT"), GAME_ENTRY);
  disk.put("IGMLIST.DAT", "GUNMO\n2\nan old entry\n");
  host->reboot(GAME_KEY);
  EXPECT_EQ(host->stateOf(GAME_KEY), 1);
  EXPECT_EQ(disk.get("IGMLIST.DAT"), GAME_ENTRY);
}

TEST_F(GameTest, HandOffWritesTheFileAndPassesToTheFirstShopEntry) {
  listShopAt("gunmo\r\n 2 \r\nfirst\r\nGUNMO\n3\nsecond\n");
  ASSERT_EQ(gameHandOff(*host, 5, 3), 1);
  EXPECT_EQ(disk.get("TEMP5.TMP"), "QVURN\n3\n");
  ASSERT_EQ(shopCalls.size(), 1u);
  EXPECT_EQ(shopCalls[0].channel, 5);
  EXPECT_EQ(shopCalls[0].moduleState, 2);
  EXPECT_EQ(shopCalls[0].subState, 0);
  EXPECT_EQ(gamePlayerOn(5), 3);
}

// Beside a file of the same name in other letters, left from before: the
// hand-off is the name as spelled, which the shop's open takes first.
TEST_F(GameTest, HandOffWritesItsFileAsSpelledWithoutListingTheFolder) {
  listShopAt("GUNMO\n2\nthe shop\n");
  disk.put("temp5.tmp", "QVURN\n9\n");
  int listsBefore = disk.lists;
  ASSERT_EQ(gameHandOff(*host, 5, 3), 1);
  EXPECT_EQ(disk.lists, listsBefore);
  EXPECT_EQ(disk.get("TEMP5.TMP"), "QVURN\n3\n");
  EXPECT_EQ(disk.get("temp5.tmp"), "QVURN\n9\n");
  // What the shop's open of the hand-off finds.
  HostFile* file = hostOpen("TEMP5.TMP", HOST_READ_TEXT);
  ASSERT_NE(file, nullptr);
  char line[16];
  ASSERT_EQ(hostReadLine(file, line, sizeof line), 1);
  ASSERT_EQ(hostReadLine(file, line, sizeof line), 1);
  EXPECT_STREQ(line, "3\n");
  hostClose(file);
}

class GameBadList : public GameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GameBadList, HandsNoOneOverAndWritesNoFile) {
  if (GetParam() == nullptr) {
    disk.remove("IGMLIST.DAT");
  } else {
    listShopAt(GetParam());
  }
  host->user(4) = HostUserRecord{0, 7};
  EXPECT_EQ(gameHandOff(*host, 4, 1), 0);
  EXPECT_FALSE(disk.get("TEMP4.TMP").has_value());
  EXPECT_TRUE(shopCalls.empty());
  EXPECT_EQ(host->user(4).moduleState, 0);
  EXPECT_EQ(host->user(4).subState, 7);
  EXPECT_EQ(gamePlayerOn(4), -1);
}

INSTANTIATE_TEST_SUITE_P(Lists, GameBadList,
                         ::testing::Values(nullptr,                 // no list at all
                                           "OTHER\n2\nt\n",         // no shop entry
                                           "GUNMO\n",               // key as the last line
                                           "GUNMO\ntwo\nt\n",       // not a number
                                           "GUNMO\n0\nt\n",         // the host's top level
                                           "GUNMO\n40000\nt\n",     // beyond 16 bits signed
                                           "X\n2\nGUNMO\n2\nt\n"));  // out of the three-line step

TEST_F(GameTest, HandOffRefusesAChannelTheHostDoesNotHave) {
  listShopAt("GUNMO\n2\nt\n");
  EXPECT_EQ(gameHandOff(*host, 16, 1), 0);
  EXPECT_EQ(gameHandOff(*host, -1, 1), 0);
  EXPECT_EQ(gameHandOff(*host, 1, -2), 0);
  EXPECT_TRUE(shopCalls.empty());
}

TEST_F(GameTest, BackFromTheShopShowsTheRecordAsTheFileHoldsItNow) {
  listShopAt("GUNMO\n2\nt\n");
  ASSERT_EQ(gameHandOff(*host, 3, 2), 1);
  PlayerRecord record = playerRecord(2);
  setPlayerGold(record, 1234567);
  putPlayerRecord(2, record);

  recorder.sends.clear();
  handBack(3);
  ASSERT_EQ(recorder.sends.size(), 2u);
  // The game's own colours again, whatever the shop left set.
  EXPECT_EQ(recorder.sends[0].bytes,
            "\x1b[0m\n  Back from the Cuban Gunmonger.\n"
            "\n  Tony Montana\x1b[0m\n  Gold:     1,234,567\n"
            "  Weapon:   Uzi\n  Strength: 165\n");
  EXPECT_NE(recorder.sends[1].bytes.find("(V)isit"), std::string::npos);
  ASSERT_EQ(gameCalls().size(), 1u);
  EXPECT_EQ(gameCalls()[0].subState, GAME_MENU);
  EXPECT_EQ(gameCalls()[0].returned, 1);
}

TEST_F(GameTest, EachHandBackLogsWhatTheVisitChanged) {
  listShopAt("GUNMO\n2\nt\n");
  const SamplePlayer& tony = samplePlayers[2];
  const std::string before = playerRecord(2).bytes[PLAYER_WEAPON_NAME] > 0
                                 ? recordText(playerRecord(2), PLAYER_WEAPON_NAME,
                                              PLAYER_WEAPON_NAME_ROOM)
                                 : "";
  struct Visit {
    int32_t gold;          // the record's gold after the visit
    const char* weapon;    // its weapon's name after it
    uint16_t number;       // and number
    uint16_t strength;     // and strength
    std::string logged;    // after "channel 3: Tony Montana left the shop: "
  };
  const std::string gold = std::to_string(tony.gold);
  const PlayerRecord original = playerRecord(2);
  const uint16_t strength = playerStrength(original);
  const std::string strong = std::to_string(strength);
  const std::vector<Visit> visits = {
      {tony.gold, before.c_str(), tony.weaponNumber, strength, "no change"},
      {tony.gold + 5, before.c_str(), tony.weaponNumber, strength,
       "gold " + gold + " -> " + std::to_string(tony.gold + 5)},
      {tony.gold, "Whip", 3, strength, "weapon " + before + " -> Whip"},
      // A purchase: gold, weapon and strength all change.
      {tony.gold - 10, "Whip", 3, static_cast<uint16_t>(strength + 6),
       "gold " + gold + " -> " + std::to_string(tony.gold - 10) + ", weapon " + before +
           " -> Whip, strength " + strong + " -> " + std::to_string(strength + 6)},
      // A sale: the strength the weapon gave goes with it.
      {0, "Fists!", 0, static_cast<uint16_t>(strength - 1),
       "gold " + gold + " -> 0, weapon " + before + " -> Fists!, strength " + strong + " -> " +
           std::to_string(strength - 1)},
      {tony.gold, before.c_str(), tony.weaponNumber, 0, "strength " + strong + " -> 0"},
  };
  for (const Visit& visit : visits) {
    SCOPED_TRACE(visit.logged);
    putPlayerRecord(2, original);
    recorder.logs.clear();
    ASSERT_EQ(gameHandOff(*host, 3, 2), 1);
    PlayerRecord record = original;
    setPlayerGold(record, visit.gold);
    setPlayerWeaponName(record, visit.weapon, static_cast<uint8_t>(std::strlen(visit.weapon)));
    setPlayerWeaponNumber(record, visit.number);
    setPlayerStrength(record, visit.strength);
    putPlayerRecord(2, record);
    handBack(3);
    EXPECT_EQ(logsStarting("channel 3: "),
              std::vector<std::string>{"channel 3: Tony Montana left the shop: " + visit.logged});
  }
  // Back once, logged once: the same hand-back again is no visit.
  recorder.logs.clear();
  handBack(3);
  EXPECT_TRUE(logsStarting("channel 3: ").empty());
}

TEST_F(GameTest, ACallThatEndsInTheShopIsLoggedAsAVisitCutShort) {
  listShopAt("GUNMO\n2\nt\n");
  ASSERT_EQ(gameHandOff(*host, 3, 2), 1);
  gameCallEnded(3, CallEnd::HungUp);
  ASSERT_EQ(gameHandOff(*host, 4, 0), 1);
  gameCallEnded(4, CallEnd::EndedByBbs);
  EXPECT_EQ(logsStarting("channel "),
            (std::vector<std::string>{
                "channel 3: Tony Montana hung up in the shop; nothing written",
                "channel 4: the BBS ended Rico Suave's call in the shop; nothing written"}));

  // Not in the shop: the game has nothing to say.
  recorder.logs.clear();
  gameCallEnded(3, CallEnd::HungUp);
  gameEnter(*host, 5, 0);
  gameCallEnded(5, CallEnd::HungUp);
  ASSERT_EQ(gameHandOff(*host, 6, 0), 1);
  handBack(6);
  recorder.logs.clear();
  gameCallEnded(6, CallEnd::HungUp);
  gameCallEnded(-1, CallEnd::HungUp);
  gameCallEnded(256, CallEnd::HungUp);
  EXPECT_TRUE(logsStarting("channel ").empty());

  // A record that changed while the player was in the shop is not
  // "nothing written".
  ASSERT_EQ(gameHandOff(*host, 7, 0), 1);
  PlayerRecord record = playerRecord(0);
  setPlayerGold(record, 1);
  putPlayerRecord(0, record);
  gameCallEnded(7, CallEnd::HungUp);
  EXPECT_EQ(logsStarting("channel 7: "),
            std::vector<std::string>{"channel 7: Rico Suave hung up in the shop; written: gold " +
                                     std::to_string(samplePlayers[0].gold) + " -> 1"});
}

TEST_F(GameTest, ANameInTheLogLosesItsColourCodesAndControlCharacters) {
  listShopAt("GUNMO\n2\nt\n");
  PlayerRecord record = playerRecord(1);  // "`@Luz `$Dorada"
  setPlayerWeaponName(record, "\x1b[2J\x82", 5);
  putPlayerRecord(1, record);
  ASSERT_EQ(gameHandOff(*host, 3, 1), 1);
  setPlayerWeaponName(record, "Fists!", 6);
  putPlayerRecord(1, record);
  handBack(3);
  EXPECT_EQ(logsStarting("channel 3: "),
            std::vector<std::string>{
                "channel 3: Luz Dorada left the shop: weapon ?[2J\xC3\xA9 -> Fists!"});
}

TEST_F(GameTest, BackWithNoPlayerOnTheChannelSaysSo) {
  host->user(6) = HostUserRecord{1, GAME_BACK_FROM_SHOP};
  host->inject(6);
  EXPECT_NE(sentTo(6).find("cannot be read"), std::string::npos) << sentTo(6);
}

TEST_F(GameTest, MenuVisitsTheShopInsideItsOwnCall) {
  listShopAt("GUNMO\n2\nt\n");
  gameEnter(*host, 2, 4);
  EXPECT_NE(sentTo(2).find("Don Magnate"), std::string::npos) << sentTo(2);
  EXPECT_NE(sentTo(2).find("2,000,000,000"), std::string::npos);
  EXPECT_EQ(host->user(2).subState, GAME_MENU);

  host->receive(2, 'x');  // not a menu key: the prompt again
  EXPECT_TRUE(shopCalls.empty());
  host->receive(2, 'V');
  EXPECT_EQ(disk.get("TEMP2.TMP"), "QVURN\n4\n");
  ASSERT_EQ(shopCalls.size(), 1u);
  EXPECT_EQ(shopCalls[0].moduleState, 2);
  EXPECT_EQ(shopCalls[0].subState, 0);
  // The game's interceptor is gone: the shop gets the next key as a line.
  host->receive(2, 'q');
  EXPECT_EQ(shopCalls.size(), 1u);
  host->receive(2, '\r');
  EXPECT_EQ(shopCalls.size(), 2u);
}

// The name check's read is the record the shop is handed; on the way back
// one read serves the menu and the log.
TEST_F(GameTest, AVisitFromTheMenuReadsTheRecordOnceEachWay) {
  listShopAt("GUNMO\n2\nt\n");
  gameEnter(*host, 2, 4);
  int opens = disk.count(DiskOp::Open);
  host->receive(2, 'v');
  EXPECT_EQ(disk.count(DiskOp::Open) - opens, 3) << "the record, the list and the hand-off";
  PlayerRecord record = playerRecord(4);
  setPlayerGold(record, 7);
  putPlayerRecord(4, record);
  recorder.logs.clear();
  opens = disk.count(DiskOp::Open);
  handBack(2);
  EXPECT_EQ(disk.count(DiskOp::Open) - opens, 1);
  EXPECT_NE(sentTo(2).find("Gold:     7\n"), std::string::npos) << sentTo(2);
  EXPECT_EQ(logsStarting("channel 2: "),
            std::vector<std::string>{"channel 2: Don Magnate left the shop: gold " +
                                     std::to_string(samplePlayers[4].gold) + " -> 7"});
}

TEST_F(GameTest, MenuWithTheShopMissingStaysInTheGame) {
  listShopAt("");
  gameEnter(*host, 2, 0);
  host->receive(2, 'v');
  EXPECT_TRUE(shopCalls.empty());
  EXPECT_EQ(host->user(2).moduleState, 1);
  EXPECT_NE(sentTo(2).find("closed"), std::string::npos);
}

TEST_F(GameTest, QuitGoesBackToTheHostsTopLevel) {
  gameEnter(*host, 8, 0);
  host->receive(8, 'q');
  EXPECT_EQ(host->user(8).moduleState, 0);
  ASSERT_FALSE(gameCalls().empty());
  EXPECT_EQ(gameCalls().back().returned, 1);
  EXPECT_NE(sentTo(8).find("Farewell"), std::string::npos);
  EXPECT_NE(sentTo(8).find("(Q)uit to the BBS (ends the call)"), std::string::npos) << sentTo(8);
  // A way out on purpose, not a module's failure: no host error line.
  EXPECT_EQ(sentTo(8).find("back at the main menu"), std::string::npos);
}

// The game's file starts anew, or its records move, while the caller is in
// the game: record 4 is no longer Don Magnate, and nobody may enter the shop
// as whoever holds it now.
TEST_F(GameTest, ARecordThatChangedUnderThePlayerIsNotHandedOver) {
  listShopAt("GUNMO\n2\nt\n");
  for (bool emptied : {false, true}) {
    SCOPED_TRACE(emptied ? "the file emptied" : "another player at the number");
    disk.put("QVURN/PLAYER.DAT", samplePlayerFile());
    disk.remove("TEMP2.TMP");
    shopCalls.clear();
    recorder.logs.clear();
    gameEnter(*host, 2, 4);
    if (emptied) {
      disk.put("QVURN/PLAYER.DAT", "");
    } else {
      putPlayerRecord(4, playerRecord(0));
    }
    const std::string file = *disk.get("QVURN/PLAYER.DAT");
    host->receive(2, 'v');
    EXPECT_TRUE(shopCalls.empty());
    EXPECT_FALSE(disk.get("TEMP2.TMP"));
    EXPECT_EQ(host->user(2).moduleState, 0);  // back to the BBS
    EXPECT_NE(sentTo(2).find("Your player record changed in the game"), std::string::npos);
    EXPECT_EQ(logsStarting("channel 2: "),
              std::vector<std::string>{
                  "channel 2: record 4 no longer holds Don Magnate; nothing handed over"});
    EXPECT_EQ(disk.get("QVURN/PLAYER.DAT"), file);
  }
  // Unchanged, the same steps hand over.
  disk.put("QVURN/PLAYER.DAT", samplePlayerFile());
  gameEnter(*host, 2, 4);
  host->receive(2, 'v');
  EXPECT_EQ(shopCalls.size(), 1u);
}

}  // namespace
