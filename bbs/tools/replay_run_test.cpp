// Whole replays on a fresh init'd BBS directory: the game's stand-in and
// GUNMO loaded as the program loads them.
#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "bbs/game/game.h"
#include "bbs/testing/test_support.h"
#include "gamelink/player.h"

namespace {

using nlohmann::json;

// An entry is three lines: module key, number and display name with its colour codes. The tests
// compare the whole list file with these strings, so order and line ends count too.
const std::string GAME_ENTRY = "QVURN\n1\n`9Q-VURN `8(stand-in)\n";
const std::string SHOP_ENTRY = "GUNMO\n2\n`4\xdc\xdf `2Cuban Gunmonger `4\xdf\xdc\n";
// Compared with ==, so a start-up record that gained or lost a field would no longer match.
const json SHOP_STARTED = {{"status", "VURN IGM \"Gunmonger\" v1.10"},
                           {"detail", "Initialization Successful"}};
// Used as a prefix only: the shop may send more after these lines.
const std::string NO_HANDOFF_LINES =
    "\n  Error:  Could not find TEMP0.TMP to get player info.\n"
    "  This module cannot be run directly, Q-VURN must call it.\n"
    "  Q-VURN V1.22+ contains an IGM Manager internally, use it to install this!\n\n";

class ReplayRun : public InitDirTest {
 protected:
  std::string moduleList() const { return readFile(dir() / "IGMLIST.DAT"); }
  std::string playerFile() const { return readFile(dir() / "QVURN" / "PLAYER.DAT"); }
  // Copies one fixed-size slice: record 2 starts at 2 * PLAYER_RECORD_SIZE. The index must name a
  // record the file holds, since memcpy checks no length.
  PlayerRecord playerRecord(int index) const {
    PlayerRecord record{};
    std::string file = playerFile();
    std::memcpy(record.bytes, file.data() + index * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE);
    return record;
  }
};

// The records after the last call of the shop on the channel: what the
// game did with the player it got back.
std::vector<json> afterLastShopCall(const std::vector<json>& records, int channel) {
  // The size doubles as "no such call", since no index can reach it. A caller gets an empty vector
  // then, and also when the shop's call is the very last record, so the tests assert that it is
  // not empty.
  size_t last = records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    // Only call records have a module, so the default "" lets the others fail the first half. That
    // keeps at("channel") from throwing on a status record, which has no channel.
    if (records[i].value("module", "") == "GUNMO" && records[i].at("channel") == channel) last = i;
  }
  if (last == records.size()) return {};
  // A call record carries the returned value, so it follows whatever was sent during that call.
  // Starting one past it leaves out the shop's own output.
  return std::vector<json>(records.begin() + static_cast<long>(last) + 1, records.end());
}

// An empty script still loads both modules, game first. That order gives the game number 1 and the
// shop number 2 in the list.
TEST_F(ReplayRun, StartUpReportsAndTheGameListsItselfFirst) {
  std::vector<json> records = replay("");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("status"), "Q-VURN stand-in");
  EXPECT_EQ(records[0].at("detail"), "Initialization Successful");
  EXPECT_EQ(records[1], SHOP_STARTED);
  EXPECT_EQ(moduleList(), GAME_ENTRY + SHOP_ENTRY);
}

// The stale list already holds a GUNMO entry with number 9; neither it nor OTHER survives the
// boot. The second run shows that the list does not grow from one run to the next either.
TEST_F(ReplayRun, TheGameWritesTheListAfreshAtEveryBoot) {
  writeFile(dir() / "IGMLIST.DAT", "GUNMO\n9\nstale\nOTHER\n4\nold\n");
  replay("");
  EXPECT_EQ(moduleList(), GAME_ENTRY + SHOP_ENTRY);
  replay("");
  EXPECT_EQ(moduleList(), GAME_ENTRY + SHOP_ENTRY);
}

// Unlike a new run, a reboot leaves the list in place, and the shop adds itself again, still as
// number 2. The start-up report is counted twice for the same reason: once at load, once at the
// reboot.
TEST_F(ReplayRun, RebootAppendsASecondShopEntryWithTheSameNumber) {
  std::vector<json> records = replay("reboot\n");
  EXPECT_EQ(moduleList(), GAME_ENTRY + SHOP_ENTRY + SHOP_ENTRY);
  EXPECT_EQ(std::count(records.begin(), records.end(), SHOP_STARTED), 2);
}

// With no channel command the script acts on channel 0, which is why the message speaks of
// TEMP0.TMP.
TEST_F(ReplayRun, PassWithoutAHandOffFileShowsTheThreeErrorLines) {
  std::vector<json> records = replay("pass\n");
  std::vector<json> calls = callsOf(records, "GUNMO");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (json{{"channel", 0}, {"module", "GUNMO"}, {"returned", 1},
                            {"moduleState", 2}, {"subState", 0}}));
  std::string sent = allSentTo(records, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(sent.rfind(NO_HANDOFF_LINES, 0), 0u) << sent;
}

// The doubled backslash puts the two characters \r into the script, and the parser turns them into
// a carriage return. The weapon number needs it to end the line; b, y and q are single keys.
TEST_F(ReplayRun, BuyingACigarReachesThePlayerFileAndTheGameShowsIt) {
  std::string before = playerFile();
  std::vector<json> records = replay(
      "channel 4\n"
      "handoff 0\n"
      "type b\n"
      "type 1\\r\n"
      "type y\n"
      "type q\n");

  PlayerRecord record = playerRecord(0);
  EXPECT_EQ(playerGold(record), 50);
  EXPECT_EQ(playerWeaponNumber(record), 1);
  EXPECT_EQ(playerStrength(record), 16);
  // The name is stored with its length in front: 5, then the letters of "Cigar" from the next byte
  // on.
  EXPECT_EQ(record.bytes[PLAYER_WEAPON_NAME], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.bytes[PLAYER_WEAPON_NAME + 1]), 5),
            "Cigar");
  // Everything the shop does not interpret came through, and no other record moved.
  PlayerRecord sample = samplePlayerRecord(0);
  // Leaves out the weapon number up to the first eight bytes of the name, the four bytes of gold
  // and the two of strength. All other bytes must equal the sample, so a field written at a wrong
  // offset shows up here with its position.
  for (int at = 0; at < PLAYER_RECORD_SIZE; ++at) {
    bool interpreted = (at >= PLAYER_WEAPON_NUMBER && at < PLAYER_WEAPON_NAME + 8) ||
                       (at >= PLAYER_GOLD && at < PLAYER_GOLD + 4) ||
                       (at >= PLAYER_STRENGTH && at < PLAYER_STRENGTH + 2);
    if (!interpreted) {
      EXPECT_EQ(record.bytes[at], sample.bytes[at]) << "byte " << at;
    }
  }
  // Cuts off record 0 and compares the rest, which also catches a file that changed its length.
  EXPECT_EQ(playerFile().substr(PLAYER_RECORD_SIZE), before.substr(PLAYER_RECORD_SIZE));

  std::vector<json> back = afterLastShopCall(records, 4);
  ASSERT_FALSE(back.empty());
  std::vector<json> shopCalls = callsOf(records, "GUNMO");
  // The shop's last record already shows the state meant for the game: the observer sees the
  // values as the shop left them.
  EXPECT_EQ(shopCalls.back().at("moduleState"), 1);
  EXPECT_EQ(shopCalls.back().at("subState"), GAME_BACK_FROM_SHOP);
  // The game's screen comes before the game's own call record, because that one is written once
  // the call has returned.
  ASSERT_TRUE(back[0].contains("sent"));
  std::string shown = sentBytes(back[0]);
  EXPECT_NE(shown.find("Rico Suave"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Gold:     50\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Weapon:   Cigar\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Strength: 16\n"), std::string::npos) << shown;
  std::vector<json> gameCalls = callsOf(back, GAME_KEY);
  ASSERT_EQ(gameCalls.size(), 1u);
  EXPECT_EQ(gameCalls[0].at("channel"), 4);
  EXPECT_EQ(gameCalls[0].at("returned"), 1);
}

// The visit ends with r here and with q in the cigar test; both lead back to the game. The game
// shows 1600000 with commas and weapon number 0 as "Fists!".
TEST_F(ReplayRun, SellingTheUziPaysHalfTheGamesPrice) {
  std::vector<json> records = replay(
      "channel 9\n"
      "handoff 2\n"
      "type s\n"
      "type y\n"
      "type r\n");
  PlayerRecord record = playerRecord(2);
  EXPECT_EQ(playerGold(record), 1600000);
  EXPECT_EQ(playerWeaponNumber(record), 0);
  EXPECT_EQ(playerStrength(record), 40 + 125 - 120);

  std::vector<json> back = afterLastShopCall(records, 9);
  ASSERT_FALSE(back.empty());
  std::string shown = sentBytes(back[0]);
  EXPECT_NE(shown.find("Gold:     1,600,000\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Weapon:   Fists!\n"), std::string::npos) << shown;
}

// The sale is confirmed before the hangup, yet the file stays as it was: a visit reaches the
// player file only on the way back through the game, and the game is never called here.
TEST_F(ReplayRun, AVisitThatEndsInAHangupWritesNothing) {
  std::string before = playerFile();
  std::vector<json> records = replay(
      "handoff 2\n"
      "type s\n"
      "type y\n"
      "hangup\n"
      "type q\n");
  EXPECT_EQ(playerFile(), before);
  // Nothing reaches the shop after the hangup: the last call is the sale.
  std::vector<json> calls = callsOf(records, "GUNMO");
  ASSERT_FALSE(calls.empty());
  // Sub-state 1 means the caller was still inside the shop, not on the way back.
  EXPECT_EQ(calls.back().at("subState"), 1);
  EXPECT_EQ(callsOf(records, GAME_KEY).size(), 0u);
}

// The option must be set before the handoff, because the shop acts on it at the door without
// waiting for a key.
TEST_F(ReplayRun, TurnedAwayGoesStraightBackToTheGame) {
  std::string before = playerFile();
  std::vector<json> records = replay(
      "channel 2\n"
      "option 1 no\n"
      "handoff 1\n");
  EXPECT_EQ(playerFile(), before);
  std::vector<json> back = afterLastShopCall(records, 2);
  ASSERT_FALSE(back.empty());
  // The name keeps its colour codes in the record; the game shows them as colours.
  EXPECT_NE(sentBytes(back[0]).find("\x1b[1;31mLuz \x1b[1;33mDorada"), std::string::npos);
  EXPECT_NE(sentBytes(back[0]).find("Gold:     5,000\n"), std::string::npos);
}

TEST_F(ReplayRun, HandOffWithoutTheShopInTheListReachesNoOne) {
  // Must happen before replay(), which loads the modules and runs the whole script in one go.
  std::filesystem::remove(dir() / "gunmo.mcv");  // the shop's start-up fails
  std::vector<json> records = replay("handoff 0\npass\n");
  EXPECT_EQ(callsOf(records, "GUNMO").size(), 0u);
  // A handoff that finds no shop must leave no file behind, or a later visit on channel 0 could
  // pick up that player.
  EXPECT_FALSE(std::filesystem::exists(dir() / "TEMP0.TMP"));
  EXPECT_EQ(moduleList(), GAME_ENTRY);
  // The reason goes to the log alone; the JSON lines do not carry it.
  EXPECT_NE(lastLog.find("no usable GUNMO entry"), std::string::npos) << lastLog;
}

// ---- the real program -------------------------------------------------------

TEST_F(ReplayRun, ProgramExitsZeroAlsoWhenTheShopCannotStart) {
  // Three records are expected: the game's start-up, the shop's failure, and the same failure
  // again at the reboot. The two passes reach no module and add nothing.
  std::filesystem::remove(dir() / "gunmo.mcv");
  writeFile(dir() / "script", "pass\nreboot\npass\n");
  ProgramRun run = runProgram({"replay", "--dir", dir().string(), (dir() / "script").string()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::vector<json> records = parseJsonLines(run.out);
  ASSERT_EQ(records.size(), 3u) << run.out;
  EXPECT_EQ(records[1].at("status"), "VURN IGM \"Gunmonger\" v1.10");
  EXPECT_EQ(records[1].at("detail").get<std::string>().rfind("Initialization Failed", 0), 0u);
  EXPECT_EQ(records[2].at("detail").get<std::string>().rfind("Initialization Failed", 0), 0u);
  EXPECT_NE(run.err.find("registered nothing"), std::string::npos) << run.err;
}

// The bad escape is on the last line, after two good commands. The game writes IGMLIST.DAT at
// boot, so its absence proves that nothing was loaded.
TEST_F(ReplayRun, ProgramChecksTheWholeScriptBeforeItRunsAnything) {
  writeFile(dir() / "script", "handoff 0\ntype b\ntype \\z\n");
  ProgramRun run = runProgram({"replay", "--dir", dir().string(), (dir() / "script").string()});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("script line 3: bad escape \\z"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir() / "IGMLIST.DAT"));
}

TEST_F(ReplayRun, ProgramPrintsTheRecordsOfAVisit) {
  writeFile(dir() / "script", "handoff 3\ntype q\n");
  ProgramRun run = runProgram({"replay", "--dir", dir().string(), (dir() / "script").string()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::vector<json> records = parseJsonLines(run.out);
  std::vector<json> calls = callsOf(records, "GUNMO");
  // One call for the handoff and one for the q.
  ASSERT_EQ(calls.size(), 2u) << run.out;
  EXPECT_EQ(calls[0].at("subState"), 1);
  EXPECT_EQ(calls[1].at("subState"), GAME_BACK_FROM_SHOP);
  EXPECT_EQ(callsOf(records, GAME_KEY).size(), 1u);
}

// The name becomes the end of the test's name, so it must be unique and made of letters and
// digits.
struct BadArguments {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of BadArguments;
// without it a failure would print the struct as raw bytes.
void PrintTo(const BadArguments& bad, std::ostream* out) { *out << bad.name; }

class ProgramArguments : public ::testing::TestWithParam<BadArguments> {};

TEST_P(ProgramArguments, AreOneLineAndExitTwo) {
  ProgramRun run = runProgram(GetParam().arguments);
  EXPECT_EQ(run.exitStatus, 2);
  // Exactly one line end: usage text printed after the error would fail this.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
}

// /dev/null serves as an empty, valid script and /tmp as a directory that exists, so each replay
// case has only the one mistake it names.
INSTANTIATE_TEST_SUITE_P(
    Errors, ProgramArguments,
    ::testing::Values(
        BadArguments{"ReplayWithoutDir", {"replay", "/dev/null"}, "--dir is required"},
        BadArguments{"ReplayWithoutScript", {"replay", "--dir", "/tmp"}, "script is required"},
        BadArguments{"ReplayDirMissing", {"replay", "--dir", "/nonexistent/gunmo", "/dev/null"},
                     "/nonexistent/gunmo"},
        BadArguments{"ReplayScriptMissing", {"replay", "--dir", "/tmp", "/nonexistent/script"},
                     "/nonexistent/script"},
        BadArguments{"InitWithoutDir", {"init"}, "dir is required"},
        BadArguments{"UnknownSubcommand", {"dance"}, "dance"},
        BadArguments{"ServeDirMissing", {"serve", "--dir", "/nonexistent/gunmo"},
                     "/nonexistent/gunmo"}),
    [](const ::testing::TestParamInfo<BadArguments>& info) { return info.param.name; });

// Help must work without the otherwise required --dir and goes to standard output, not to the
// error stream.
TEST(ProgramHelp, ExitsZero) {
  ProgramRun run = runProgram({"replay", "--help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.out.find("--dir"), std::string::npos);
}

}  // namespace
