/*
 * Checks the player listing against a directory made by the fixture, mostly by changing
 * QVURN/PLAYER.DAT and comparing the output. list() calls listPlayers in the test's own process
 * and keeps both streams, so a test can check text, warnings and status together. One test feeds
 * listingOf a record directly, and one runs the built program to cover its command line too.
 */
#include "bbs/tools/players.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

class PlayersTest : public InitDirTest {
 protected:
  fs::path playerFile() const { return dir() / "QVURN" / "PLAYER.DAT"; }

  int list(bool json) {
    out.str("");
    err.str("");
    return listPlayers(dir(), json, out, err);
  }

  std::ostringstream out, err;
};

TEST_F(PlayersTest, ColumnsOfTheSamplePlayersAreAligned) {
  ASSERT_EQ(list(false), 0) << err.str();
  // The longest value sets each column: Tony Montana gives 12 for the name, "0 Fists!" gives 8 for
  // the weapon, and 2,000,000,000 gives 13 for the gold.
  EXPECT_EQ(out.str(),
            "No.  Name          Weapon             Gold  Strength\n"
            "  0  Rico Suave    0 Fists!            300        10\n"
            "  1  Luz Dorada    3 Whip            5,000        34\n"
            "  2  Tony Montana  8 Uzi         1,500,000       165\n"
            "  3  El Pobre      0 Fists!              0         5\n"
            "  4  Don Magnate   0 Fists!  2,000,000,000        20\n"
            "  5  Ana           1 Cigar              50        14\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(PlayersTest, JsonHoldsEveryRecordWithPlainNamesAndNumbers) {
  ASSERT_EQ(list(true), 0) << err.str();
  nlohmann::json players = nlohmann::json::parse(out.str());
  ASSERT_TRUE(players.is_array());
  ASSERT_EQ(players.size(), static_cast<size_t>(SAMPLE_PLAYER_COUNT));
  EXPECT_EQ(players[1], nlohmann::json({{"number", 1},
                                        {"name", "Luz Dorada"},
                                        {"weaponNumber", 3},
                                        {"weaponName", "Whip"},
                                        {"gold", 5000},
                                        {"strength", 34}}));
  EXPECT_EQ(players[4].at("gold"), 2000000000);
  EXPECT_EQ(players[5].at("weaponName"), "Cigar");
}

// A record of the game's file that init did not make: code page 437 letters,
// a negative amount, a control character, an overlong name.
PlayerRecord oddRecord() {
  PlayerRecord record{};
  // Nine bytes but seven columns: `! is a colour code and goes, 82 is é, DB is a full block, and
  // 1B is the escape character, shown as "?".
  const std::string name = "Jos\x82 `!\xDB\x1B";
  record.bytes[PLAYER_NAME] = static_cast<uint8_t>(name.size());
  std::memcpy(&record.bytes[PLAYER_NAME + 1], name.data(), name.size());
  setPlayerWeaponNumber(record, 12);
  setPlayerWeaponName(record, "Hot Napalm", 10);
  // Below zero here and at the uint16_t limit in the next line: gold must be read as signed and
  // strength as unsigned, or -5 and 65535 would come out as other numbers.
  setPlayerGold(record, -5);
  setPlayerStrength(record, 65535);
  return record;
}

TEST_F(PlayersTest, NamesComeOutInUtf8AndControlsCannotReachTheScreen) {
  PlayerRecord record = oddRecord();
  writeFile(playerFile(), std::string(reinterpret_cast<const char*>(record.bytes),
                                      PLAYER_RECORD_SIZE));
  ASSERT_EQ(list(false), 0) << err.str();
  EXPECT_EQ(out.str(),
            "No.  Name     Weapon         Gold  Strength\n"
            "  0  Jos\u00E9 \u2588?  12 Hot Napalm    -5     65535\n");
  ASSERT_EQ(list(true), 0) << err.str();
  nlohmann::json players = nlohmann::json::parse(out.str());
  // JSON escapes the control character itself.
  EXPECT_EQ(players[0].at("name"), "Jos\u00E9 \u2588\x1B");
  EXPECT_EQ(players[0].at("gold"), -5);
  EXPECT_EQ(players[0].at("strength"), 65535);
}

TEST(PlayerListing, CountedTextsLongerThanTheirFieldsStopAtTheFieldsEnd) {
  PlayerRecord record{};
  // Filled to the last byte, so a read past a field's end would show as extra x's.
  std::memset(record.bytes, 'x', sizeof record.bytes);
  // The largest count a byte can hold, more than the whole record of 236 bytes.
  record.bytes[PLAYER_NAME] = 255;
  record.bytes[PLAYER_WEAPON_NAME] = 255;
  PlayerListing listing = listingOf(record, 7);
  EXPECT_EQ(listing.number, 7);
  EXPECT_EQ(listing.name, std::string(PLAYER_NAME_ROOM, 'x'));
  EXPECT_EQ(listing.weaponName, std::string(PLAYER_WEAPON_NAME_ROOM, 'x'));
}

TEST_F(PlayersTest, PartRecordAtTheEndIsLeftOutAndReported) {
  std::string file = readFile(playerFile());
  // Two whole records and a part: 2 * 236 + 100 = 572 bytes.
  writeFile(playerFile(), file.substr(0, 2 * PLAYER_RECORD_SIZE + 100));
  // The JSON run must come last, as the check after the loop parses what it left in out.
  for (bool json : {false, true}) {
    ASSERT_EQ(list(json), 0);
    EXPECT_EQ(err.str(),
              "gunmo-bbs players: QVURN\\PLAYER.DAT is not a whole number of records of 236 "
              "bytes: the 100 bytes after the last whole one are not listed\n");
  }
  EXPECT_EQ(nlohmann::json::parse(out.str()).size(), 2u);
  // One byte is one byte, not "1 bytes".
  writeFile(playerFile(), file.substr(0, PLAYER_RECORD_SIZE + 1));
  ASSERT_EQ(list(false), 0);
  EXPECT_NE(err.str().find("the 1 byte after the last whole one"), std::string::npos) << err.str();
}

TEST_F(PlayersTest, EmptyFileListsNobody) {
  // An empty file is zero whole records with nothing left over, so it lists with status 0, unlike
  // a missing one.
  writeFile(playerFile(), "");
  ASSERT_EQ(list(true), 0);
  EXPECT_EQ(nlohmann::json::parse(out.str()), nlohmann::json::array());
  ASSERT_EQ(list(false), 0);
  // With no players the heading's own words set the widths.
  EXPECT_EQ(out.str(), "No.  Name  Weapon  Gold  Strength\n");
}

TEST_F(PlayersTest, MissingFileIsOneLineAndStatusOne) {
  fs::remove(playerFile());
  EXPECT_EQ(list(false), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("cannot read QVURN\\PLAYER.DAT"), std::string::npos) << err.str();
}

TEST_F(PlayersTest, ProgramFindsTheFileWhateverItsCase) {
  fs::rename(dir() / "QVURN", dir() / "qvurn");
  // The directory has its new name by now, so the second rename must use it.
  fs::rename(dir() / "qvurn" / "PLAYER.DAT", dir() / "qvurn" / "player.dat");
  ProgramRun run = runProgram({"players", "--dir", dir().string(), "--json"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out).size(), static_cast<size_t>(SAMPLE_PLAYER_COUNT));
}

}  // namespace
