// The login against a damaged USERS.TXT through the real server: a NUL
// after a player's name, or a file an editor saved as UTF-8, no longer
// hands the player's record to the next caller who types the name.
#include <gtest/gtest.h>

#include <string>

#include "bbs/login/users.h"
#include "bbs/testing/server_fixture.h"

namespace {

constexpr const char* kRefused = "The sysop must set this player's password first.";

std::string hashed(const char* password) {
  return hashPassword(password, minimumPasswordCost()).value();
}

// Gives the name at the name prompt, and reads what the login answers up
// to its next prompt.
std::string answerTo(TelnetTestClient& caller, const std::string& name) {
  caller.send(name + "\r\n");
  return caller.expect(": ");
}

// At the name prompt: the player's password and the game's menu.
void logInHere(TelnetTestClient& caller, const std::string& name, const std::string& password) {
  EXPECT_NE(answerTo(caller, name).find("Password: "), std::string::npos) << name;
  caller.send(password + "\r\n");
  caller.expect("Your choice: ");
}

TEST_F(ServerTest, APlayersLineCutAtANulIsLoggedAndTheNameIsRefusedNotOffered) {
  const std::string users = std::string("Rico Suave\0\t", 12) + hashed(kPassword) + "\n" +
                            "Tony Montana\t" + hashed(kPassword) + "\n";
  writeFile(dir() / USERS_FILE_NAME, users);
  startServer();
  EXPECT_TRUE(logShows("login: USERS.TXT line 1: a NUL in the name; the line is kept as it is "
                       "and claims no name"))
      << log();
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"Rico Suave", true},   // the player of the damaged line
      {"Luz Dorada", true},   // any player of the game's file without a line, while it lasts
      {"Nuevo Rico", false},  // a new name like no damaged one
  };
  for (const auto& c : cases) {
    std::string answer = answerTo(caller, c.name);
    EXPECT_EQ(answer.find(kRefused) != std::string::npos, c.refused) << c.name << ": " << answer;
    EXPECT_EQ(answer.find("Choose a password") != std::string::npos, !c.refused)
        << c.name << ": " << answer;
    if (!c.refused) {
      caller.send("\r\n");  // Enter alone: another name
      caller.expect("Your name: ");
    }
  }
  EXPECT_TRUE(logShows("Rico Suave refused: no readable password line, and USERS.TXT line 1: "
                       "a NUL in the name (its name, less the damage)"))
      << log();
  logInHere(caller, kTony, kPassword);  // a sound line still logs in
  EXPECT_EQ(readFile(dir() / USERS_FILE_NAME), users);
}

TEST_F(ServerTest, AUsersFileSavedAsUtf8StillLetsItsAsciiNamesInAndClaimsNoOther) {
  // "Jos\x82" as a login stored it, re-encoded by the editor that added the mark.
  const std::string users = "\xEF\xBB\xBF" "Rico Suave\t" + hashed(kPassword) + "\n" +
                            "Jos\xC3\xA9\t" + hashed("otra") + "\n";
  writeFile(dir() / USERS_FILE_NAME, users);
  startServer();
  EXPECT_TRUE(logShows("USERS.TXT begins with a UTF-8 byte-order mark")) << log();
  EXPECT_TRUE(logShows("USERS.TXT line 2: a byte above 127")) << log();
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  EXPECT_NE(answerTo(caller, "Jos").find(kRefused), std::string::npos);
  EXPECT_NE(answerTo(caller, "Ana").find(kRefused), std::string::npos);
  logInHere(caller, kRico, kPassword);
  caller.send("q");
  caller.expect("Goodbye!");

  // The sysop sets Ana's password: her line is added, and the mark and the
  // damaged line stay as they were.
  std::string error;
  ASSERT_TRUE(storePassword(dir() / USERS_FILE_NAME, "Ana", hashed("nueva"), error)) << error;
  std::string now = readFile(dir() / USERS_FILE_NAME);
  EXPECT_EQ(now.substr(0, users.size()), users);
  TelnetTestClient ana(port);
  logIn(ana, kAna, "nueva");
}

}  // namespace
