// gunmo-bbs users: the list of who may log in, and the sysop's lock, in
// process and through the program; a login's time lands in LASTCALL.TXT,
// not in USERS.TXT.
#include "bbs/tools/users_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "bbs/login/last_calls.h"
#include "bbs/testing/running_server.h"
#include "bbs/testing/test_support.h"
#include "bbs/login/users.h"

namespace {

constexpr const char* kPassword = "tres palabras secretas";

// The tests write their own USERS.TXT into the directory and call the commands in process, with
// out and err in place of the program's streams. Both streams gather text over all the calls of a
// test, so a test that compares the whole output must empty them in between.
class UsersCommand : public InitDirTest {
 protected:
  void giveLines(const std::string& lines) { writeFile(dir() / USERS_FILE_NAME, lines); }
  // The lowest cost keeps the tests quick, and value() throws if hashing fails. Each call salts
  // afresh and gives a different hash, so a test that searches for a hash has to keep the one it
  // wrote.
  std::string hashed() { return hashPassword(kPassword, minimumPasswordCost()).value(); }
  std::ostringstream out, err;
};

TEST_F(UsersCommand, ListsTheUsersFileThenThePlayersWithoutALine) {
  // Rico Suave and El Pobre are players of the sample file, records 0 and 3; Nadie is in no
  // record. The "#" line has no tab and must not show up as a name.
  giveLines("Rico Suave\t" + hashed() + "\n# a comment\nEl Pobre\t\tawaiting-password\n" +
            "Nadie\t" + hashed() + "\tlocked\n");
  // In lower case on purpose: the last call must be found whatever the case of the name.
  writeFile(dir() / LAST_CALL_FILE_NAME, "rico suave\t2026-12-24T07:30:00Z\n");
  std::string error;
  std::optional<std::vector<UserListing>> users = listingsOf(dir(), error);
  ASSERT_TRUE(users) << error;
  // The three lines, then the five other sample players.
  ASSERT_EQ(users->size(), 3u + SAMPLE_PLAYER_COUNT - 2);
  const UserListing& rico = (*users)[0];
  EXPECT_EQ(rico.name, "Rico Suave");
  EXPECT_TRUE(rico.hasPassword);
  EXPECT_FALSE(rico.locked);
  EXPECT_EQ(rico.lastCall, parseLastCallText("2026-12-24T07:30:00Z"));
  EXPECT_EQ(rico.record, 0);
  EXPECT_TRUE((*users)[1].awaitingPassword);
  EXPECT_FALSE((*users)[1].hasPassword);
  EXPECT_EQ((*users)[1].record, 3);
  EXPECT_TRUE((*users)[2].locked);
  EXPECT_EQ((*users)[2].record, -1);
  EXPECT_EQ((*users)[3].name, "Luz Dorada");  // a player with no line: no password yet
  EXPECT_FALSE((*users)[3].hasPassword);
  EXPECT_FALSE((*users)[3].lastCall);

  const std::string table = userTable(*users);
  std::istringstream lines(table);
  std::string heading, first, second;
  std::getline(lines, heading);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(heading.rfind("NAME", 0), 0u);
  EXPECT_EQ(first.find("PASSWORD"), std::string::npos);
  // The place is taken from the heading, so this checks the alignment along with the word.
  EXPECT_EQ(first.substr(heading.find("PASSWORD"), 3), "set");
  // substr without a length runs to the end of the row, so nothing may follow the time of a name
  // without a front.
  EXPECT_EQ(first.substr(heading.find("LAST CALL")), "2026-12-24T07:30:00Z");
  EXPECT_EQ(second.substr(heading.find("PASSWORD"), 8), "awaiting");
  EXPECT_EQ(second.substr(heading.find("LAST CALL")), "never");

  nlohmann::json json = nlohmann::json::parse(userJson(*users));
  ASSERT_EQ(json.size(), users->size());
  EXPECT_EQ(json[0]["lastCall"], "2026-12-24T07:30:00Z");
  EXPECT_EQ(json[0]["record"], 0);
  EXPECT_EQ(json[2]["locked"], true);
  EXPECT_TRUE(json[2]["record"].is_null());
  EXPECT_TRUE(json[3]["lastCall"].is_null());
}

TEST_F(UsersCommand, NamesReachTheScreenAsUtf8WithoutControlCharacters) {
  // Byte 82 is é in code page 437. The second name starts with the escape character, and would
  // clear many terminals if it were printed raw.
  giveLines("Jos\x82\t\n\x1b[2J\t\n");
  std::string error;
  std::optional<std::vector<UserListing>> users = listingsOf(dir(), error);
  ASSERT_TRUE(users) << error;
  const std::string table = userTable(*users);
  EXPECT_NE(table.find("Jos\xC3\xA9 "), std::string::npos) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  nlohmann::json json = nlohmann::json::parse(userJson(*users));
  EXPECT_EQ(json[0]["name"], "Jos\xC3\xA9");
  // One "?" replaces the one control character, so the name stays four characters long and the
  // table's padding still fits.
  EXPECT_EQ(json[1]["name"], "?[2J");
}

TEST_F(UsersCommand, ANameMadeThroughAFrontBbsShowsTheFront) {
  giveLines("Rico Suave\t" + hashed() + "\nViajero\t\tfront=192.0.2.9\n");
  std::string error;
  std::optional<std::vector<UserListing>> users = listingsOf(dir(), error);
  ASSERT_TRUE(users) << error;
  ASSERT_GE(users->size(), 2u);
  EXPECT_EQ((*users)[1].front, "192.0.2.9");
  const std::string table = userTable(*users);
  // The line break before the name and the blank after it tie the search to the start of a row and
  // to the whole name.
  const size_t line = table.find("\nViajero ");
  ASSERT_NE(line, std::string::npos) << table;
  // The 23 characters are 5 for "never", 2 blanks, 6 for "front=", 9 for the address and the line
  // break, so the front must end the row.
  EXPECT_EQ(table.substr(table.find("never", line), 23), "never  front=192.0.2.9\n") << table;
  // Searches on from the first hit: no other row may show a front.
  EXPECT_EQ(table.find("front=", table.find("front=") + 1), std::string::npos) << table;
  nlohmann::json json = nlohmann::json::parse(userJson(*users));
  EXPECT_EQ(json[1]["front"], "192.0.2.9");
  EXPECT_TRUE(json[0]["front"].is_null());
}

TEST_F(UsersCommand, ListsTheDamagedLinesAndWhyWithoutTheirHashes) {
  const std::string hash = hashed();
  // The length 5 takes in B, o, b, the NUL and the tab. Without it the string would end at the
  // NUL, and the line would lose the byte under test.
  giveLines("Rico Suave\t" + hash + "\n" + std::string("Bob\0\t", 5) + hash +
            "\nTony Montana\tnot a hash\n");
  std::string error;
  std::optional<std::vector<UserListing>> users = listingsOf(dir(), error);
  ASSERT_TRUE(users) << error;
  ASSERT_GE(users->size(), 3u);
  EXPECT_EQ((*users)[0].damage, "");
  // The listing keeps the raw NUL; only the table and the JSON replace it, as the checks further
  // down show.
  EXPECT_EQ((*users)[1].name, std::string("Bob\0", 4));
  EXPECT_EQ((*users)[1].damage, "a NUL in the name");
  EXPECT_EQ((*users)[1].line, 2u);
  EXPECT_EQ((*users)[2].line, 3u);
  // Tony's record has no readable line: he is listed once more, as a player.
  const std::string table = userTable(*users);
  EXPECT_NE(table.find("USERS.TXT line 2: a NUL in the name\n"), std::string::npos) << table;
  EXPECT_NE(table.find("USERS.TXT line 3: the password field is not a password hash\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("damaged"), std::string::npos) << table;
  // The same hash stands on a good line and on a damaged one, so this covers both ways it could
  // reach the sysop's screen.
  EXPECT_EQ(table.find(hash), std::string::npos) << table;
  EXPECT_EQ(table.find('\0'), std::string::npos) << table;
  nlohmann::json json = nlohmann::json::parse(userJson(*users));
  EXPECT_TRUE(json[0]["damaged"].is_null());
  EXPECT_EQ(json[1]["damaged"], "USERS.TXT line 2: a NUL in the name");
  EXPECT_EQ(json[1]["name"], "Bob?");
  EXPECT_EQ(json.dump().find(hash), std::string::npos);
}

TEST_F(UsersCommand, LockRefusesTheLoginAndUnlockLetsItIn) {
  giveLines("Rico Suave\t" + hashed() + "\n");
  // Case and blanks differ from the stored name: the command must find it all the same and answer
  // with the stored spelling.
  EXPECT_EQ(lockUser(dir(), " rico  SUAVE", false, true, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "Locked Rico Suave.\n");
  EXPECT_EQ(lockUser(dir(), "Rico Suave", false, true, out, err), 0);
  // A search, not a comparison, because out still holds the line of the first call.
  EXPECT_NE(out.str().find("Rico Suave was locked already."), std::string::npos);
  {
    // The scope ends the caller and then the server before the lock is lifted; the server further
    // down starts on the changed file.
    RunningServer server(testServerConfig(dir()));
    TelnetTestClient caller(server.port());
    caller.expect("Your name: ");
    caller.send("Rico Suave\r\n");
    caller.expect("Rico Suave is locked by the sysop.");
  }
  out.str("");
  EXPECT_EQ(lockUser(dir(), "Rico Suave", false, false, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "Unlocked Rico Suave.\n");
  std::string error;
  EXPECT_FALSE(UsersFile::load(dir() / USERS_FILE_NAME, error)->locked("Rico Suave"));
  RunningServer server(testServerConfig(dir()));
  TelnetTestClient caller(server.port());
  caller.expect("Your name: ");
  caller.send("Rico Suave\r\n");
  // A locked name is turned away before this prompt, as seen above, so reaching it shows that the
  // unlock took effect.
  caller.expect("Password: ");
}

TEST_F(UsersCommand, LockRefusesANameTheLoginDoesNotKnow) {
  EXPECT_EQ(lockUser(dir(), "Nadie", false, true, out, err), 1);
  EXPECT_NE(err.str().find("no player or caller is named Nadie"), std::string::npos) << err.str();
  // The refusal comes before anything is written, so no users file may appear.
  EXPECT_FALSE(std::filesystem::exists(dir() / USERS_FILE_NAME));
  // A player of the game's file without a line gets one with the flag.
  EXPECT_EQ(lockUser(dir(), "ana", false, true, out, err), 0) << err.str();
  std::string error;
  EXPECT_TRUE(UsersFile::load(dir() / USERS_FILE_NAME, error)->locked("Ana"));
}

// A login notes its time in LASTCALL.TXT and leaves USERS.TXT as it was;
// `users list` through the program shows it.
TEST_F(UsersCommand, ALoginsTimeIsInLastCallAndUsersTxtStaysAsItWas) {
  giveLines("Rico Suave\t" + hashed() + "\n");
  const std::string usersBefore = readFile(dir() / USERS_FILE_NAME);
  const std::time_t before = std::time(nullptr);
  {
    RunningServer server(testServerConfig(dir()));
    TelnetTestClient caller(server.port());
    caller.expect("Your name: ");
    caller.send("Rico Suave\r\n");
    caller.expect("Password: ");
    caller.send(std::string(kPassword) + "\r\n");
    caller.expect("Your choice: ");
    // Read while the call is still on: the time is noted at the login, not when the caller leaves.
    EXPECT_NE(readFile(dir() / LAST_CALL_FILE_NAME).find("Rico Suave\t"), std::string::npos);
  }
  EXPECT_EQ(readFile(dir() / USERS_FILE_NAME), usersBefore);

  ProgramRun run = runProgram({"users", "list", "--dir", dir().string(), "--json"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  nlohmann::json json = nlohmann::json::parse(run.out);
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json[0]["name"], "Rico Suave");
  std::optional<std::time_t> last = parseLastCallText(json[0]["lastCall"].get<std::string>());
  ASSERT_TRUE(last);
  // The times are whole seconds, so a login in the same second as before is equal to it, not
  // later.
  EXPECT_GE(*last, before);
  EXPECT_LE(*last, std::time(nullptr));
}

TEST_F(UsersCommand, TheProgramsSubcommands) {
  const std::string bbs = dir().string();
  ProgramRun lock = runProgram({"users", "lock", "--dir", bbs, "Tony Montana"});
  EXPECT_EQ(lock.exitStatus, 0) << lock.err;
  EXPECT_EQ(lock.out, "Locked Tony Montana.\n");
  ProgramRun list = runProgram({"users", "list", "--dir", bbs});
  EXPECT_EQ(list.exitStatus, 0) << list.err;
  EXPECT_NE(list.out.find("Tony Montana"), std::string::npos) << list.out;
  EXPECT_EQ(runProgram({"users", "unlock", "--dir", bbs, "Tony Montana"}).out,
            "Unlocked Tony Montana.\n");
  // A well-formed request for an unknown name ends with 1; the malformed ones below end with 2.
  EXPECT_EQ(runProgram({"users", "unlock", "--dir", bbs, "Nadie"}).exitStatus, 1);
  // No subcommand, a lock without a name, an argument too many, and a directory that is no BBS.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"users"}, {"users", "lock", "--dir", bbs},
                                             {"users", "list", "--dir", bbs, "extra"},
                                             {"users", "list", "--dir", (dir() / "x").string()}}) {
    ProgramRun run = runProgram(wrong);
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    // rfind from position 0 can match only at the start, so this asks whether the message begins
    // with the command's name.
    EXPECT_EQ(run.err.rfind("gunmo-bbs users", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
