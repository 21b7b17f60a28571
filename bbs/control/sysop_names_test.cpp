// Names as the sysop reads them, end to end: a player whose name has
// letters and signs above 127 (code page 437 in the game's file and in
// USERS.TXT) comes out in UTF-8 in every log line that carries a name, in
// who, users list and players, text and JSON, while the files keep their
// code page 437 bytes.
#include "bbs/testing/caller_steps.h"
#include "bbs/testing/running_server.h"
#include "bbs/testing/process_test_support.h"

#include <gtest/gtest.h>

#include "bbs/testing/test_support.h"
#include "bbs/login/last_calls.h"
#include "bbs/login/users.h"
#include "gamelink/player.h"

namespace {

// "José ░" and "Bébé ▓": in code page 437 as the files hold them, and in
// UTF-8 as the sysop reads them.
const std::string kJoseCp437 = "Jos\x82 \xB0";
const std::string kJoseUtf8 = "Jos\xC3\xA9 \xE2\x96\x91";
const std::string kBebeCp437 = "B\x82" "b\x82 \xB2";
const std::string kBebeUtf8 = "B\xC3\xA9" "b\xC3\xA9 \xE2\x96\x93";

class SysopNames : public InitDirTest {
 protected:
  void SetUp() override {
    InitDirTest::SetUp();
    // Rico's record becomes José's; Bébé is listed, and locked.
    std::string players = playerFile();
    players[PLAYER_NAME] = static_cast<char>(kJoseCp437.size());
    players.replace(PLAYER_NAME + 1, kJoseCp437.size(), kJoseCp437);
    writeFile(dir() / "QVURN" / "PLAYER.DAT", players);
    givePassword(kJoseCp437, kPassword);
    givePassword(kBebeCp437, kPassword);
    std::string users = readFile(dir() / USERS_FILE_NAME);
    const size_t bebe = users.find(kBebeCp437 + '\t');
    ASSERT_NE(bebe, std::string::npos) << users;
    users.insert(users.find('\n', bebe), "\tlocked");
    writeFile(dir() / USERS_FILE_NAME, users);
  }

  ProgramRun program(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + (arguments[0] == "users" ? 2 : 1), {"--dir", dir().string()});
    return runProgram(arguments);
  }
};

TEST_F(SysopNames, EveryPlaceTheSysopReadsANameShowsItInUtf8) {
  const std::string usersFile = readFile(dir() / USERS_FILE_NAME);
  RunningServer server(testServerConfig(dir()));
  TelnetTestClient jose(server.port());
  jose.expect("Your name: ");
  jose.send(kJoseCp437 + "\r\n");
  jose.expect("Password: ");
  jose.send("not the password\r\n");
  jose.expect("Password: ");
  jose.send(std::string(kPassword) + "\r\n");
  jose.expect("Your choice: ");
  buyCigarInTheShop(jose);
  jose.expect("What will it be");
  jose.send("q");
  jose.expect("Your choice: ");

  TelnetTestClient other(server.port());
  other.expect("Your name: ");
  other.send(kJoseCp437 + "\r\n");
  other.expect("is on another channel already.");
  other.expect("Your name: ");
  other.send(kBebeCp437 + "\r\n");
  other.expect("is locked by the sysop.");

  ProgramRun who = program({"who", "--json"});
  ProgramRun kick = program({"kick", "0"});
  EXPECT_EQ(kick.out, "Channel 0 (" + kJoseUtf8 + "): call ended.\n") << kick.err;
  EXPECT_TRUE(jose.waitForClose());

  // Each log line that carries a name, by what it tells.
  const std::pair<const char*, std::string> logLines[] = {
      {"the wrong password", "wrong password for " + kJoseUtf8 + " (1 of 3)"},
      {"the failed password line", "127.0.0.1 port "},
      {"the failed password line's name", " for " + kJoseUtf8 + '\n'},
      {"the login", "channel 0: " + kJoseUtf8 + " logged in (record 0)"},
      {"the visit", "channel 0: " + kJoseUtf8 + " left the shop: gold "},
      {"a refusal: on another channel", kJoseUtf8 + " refused: on channel 0"},
      {"a refusal: locked", kBebeUtf8 + " refused: locked by the sysop"},
      {"the kick", "channel 0: " + kJoseUtf8 + " kicked by the sysop (no reason given)"},
  };
  for (const auto& [what, line] : logLines) {
    EXPECT_TRUE(server.logShows(line)) << what << "\n" << server.log();
  }
  EXPECT_EQ(server.log().find("\\x"), std::string::npos) << server.log();

  // The sysop's tools, text and JSON.
  EXPECT_EQ(parseJsonLines(who.out).at(0).at("name"), kJoseUtf8) << who.out;
  const std::pair<std::vector<std::string>, std::vector<std::string>> tools[] = {
      {{"users", "list"}, {"\n" + kJoseUtf8 + "  ", "\n" + kBebeUtf8 + "  "}},
      {{"users", "list", "--json"}, {'"' + kJoseUtf8 + '"', '"' + kBebeUtf8 + '"'}},
      {{"players"}, {"  0  " + kJoseUtf8 + "  "}},
      {{"players", "--json"}, {'"' + kJoseUtf8 + '"'}},
  };
  for (const auto& [arguments, names] : tools) {
    ProgramRun run = program(arguments);
    EXPECT_EQ(run.exitStatus, 0) << arguments.back() << run.err;
    for (const std::string& name : names) {
      EXPECT_NE(run.out.find(name), std::string::npos) << arguments.back() << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find(kJoseCp437), std::string::npos) << arguments.back();
  }
  // The files keep the game's bytes.
  server.stop();
  EXPECT_NE(readFile(dir() / USERS_FILE_NAME).find(kJoseCp437 + '\t'), std::string::npos);
  EXPECT_NE(readFile(dir() / LAST_CALL_FILE_NAME).find("s\x82 \xB0\t"), std::string::npos);
  EXPECT_EQ(readFile(dir() / USERS_FILE_NAME), usersFile);
}

}  // namespace
