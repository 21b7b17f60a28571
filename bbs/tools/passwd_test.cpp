// gunmo-bbs passwd: the name as a login takes it, in the sysop's terminal's
// set; names the login does not know refused unless --new; the password
// read from standard input; the flags it clears and keeps.
#include "bbs/tools/passwd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "bbs/testing/running_server.h"
#include "bbs/testing/test_support.h"
#include "bbs/login/users.h"

namespace {

namespace fs = std::filesystem;

// The same name in two encodings: é is the single byte 82 in code page 437 and the two bytes C3 A9
// in UTF-8.
constexpr const char* kJoseCp437 = "Jos\x82";
constexpr const char* kJoseUtf8 = "Jos\xC3\xA9";

// A BBS directory with the sample players plus José, whose name tests the step between terminal
// bytes and file bytes. Runs go through passwd(), and results are read back from disk through
// users().
class Passwd : public InitDirTest {
 protected:
  void SetUp() override {
    InitDirTest::SetUp();
    // A player of the game's file with a letter above ASCII.
    PlayerRecord jose = samplePlayerRecord(0);
    // A counted text: the length byte, here 4, then the characters. What is left of the sample's
    // own name lies past the count.
    jose.bytes[PLAYER_NAME] = static_cast<uint8_t>(std::strlen(kJoseCp437));
    std::memcpy(&jose.bytes[PLAYER_NAME + 1], kJoseCp437, std::strlen(kJoseCp437));
    // Appended after the sample records, so José's record number is SAMPLE_PLAYER_COUNT.
    writeFile(dir() / "QVURN" / "PLAYER.DAT",
              readFile(dir() / "QVURN" / "PLAYER.DAT") +
                  std::string(reinterpret_cast<const char*>(jose.bytes), PLAYER_RECORD_SIZE));
  }

  // The tests leave request.terminal false, so the password is the first line of input. Both
  // streams are emptied first, so a check sees the last run alone; the users file carries over
  // from run to run.
  int passwd(PasswdRequest request, const std::string& input) {
    std::istringstream in(input);
    out.str("");
    err.str("");
    return passwdCommand(dir(), request, in, minimumPasswordCost(), out, err);
  }

  UsersFile users() {
    std::string error;
    std::optional<UsersFile> file = UsersFile::load(dir() / USERS_FILE_NAME, error);
    EXPECT_TRUE(file) << error;
    // EXPECT_TRUE does not end the helper, so a failed load still needs a value to return;
    // dereferencing the empty optional would be undefined.
    return file ? *file : *UsersFile::load(dir() / "none", error);
  }

  std::ostringstream out, err;
};

TEST_F(Passwd, AUtf8NameSetsThePasswordOfThePlayerItNames) {
  // The literal is split after B1 because a hex escape takes in every hex digit that follows, and
  // the next letter, a, is one.
  ASSERT_EQ(passwd({.typedName = kJoseUtf8, .utf8Terminal = true}, "contrase\xC3\xB1" "a\n"), 0)
      << err.str();
  EXPECT_EQ(out.str(), std::string("Password set for ") + kJoseUtf8 + ".\n");
  UsersFile file = users();
  ASSERT_EQ(file.entries().size(), 1u);
  EXPECT_EQ(file.entries()[0].name, kJoseCp437);
  EXPECT_TRUE(passwordMatches(file.entries()[0].hash, "contrase\xC3\xB1" "a"));

  // The same name from a code page 437 terminal is the same player.
  ASSERT_EQ(passwd({.typedName = kJoseCp437}, "otra\n"), 0) << err.str();
  // Still one entry: the second run replaced the hash and did not add a second spelling.
  ASSERT_EQ(users().entries().size(), 1u);
  EXPECT_TRUE(passwordMatches(users().entries()[0].hash, "otra"));
}

TEST_F(Passwd, TheUtf8PlayerLogsInWithIt) {
  ASSERT_EQ(passwd({.typedName = kJoseUtf8, .utf8Terminal = true}, "clave secreta\n"), 0)
      << err.str();
  ServerConfig config = testServerConfig(dir());
  config.charset = Charset::Utf8;
  RunningServer server(config);
  TelnetTestClient caller(server.port());
  caller.expect("Your name: ");
  caller.send(std::string(kJoseUtf8) + "\r\n");
  caller.expect("Password: ");
  caller.send("clave secreta\r\n");
  EXPECT_NE(caller.expect("Your choice: ").find(std::string("Hello, ") + kJoseUtf8),
            std::string::npos);
  // The log is UTF-8.
  EXPECT_TRUE(server.logShows(std::string(kJoseUtf8) + " logged in (record " +
                              std::to_string(SAMPLE_PLAYER_COUNT)))
      << server.log();
}

TEST_F(Passwd, ANameTheLoginDoesNotKnowIsRefusedUnlessNew) {
  EXPECT_EQ(passwd({.typedName = "Nadie"}, "secreto\n"), 1);
  EXPECT_NE(err.str().find("no player or caller is named Nadie"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("--new"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir() / USERS_FILE_NAME));

  // Kept from before the run with --new, to show that the game's own file does not change.
  const std::string players = readFile(dir() / "QVURN" / "PLAYER.DAT");
  ASSERT_EQ(passwd({.typedName = " Nadie ", .allowNew = true}, "secreto\n"), 0) << err.str();
  // Stored from " Nadie " and found as "nadie": the blanks are dropped and case does not count.
  std::optional<std::string> hash = users().hashOf("nadie");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(passwordMatches(*hash, "secreto"));
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), players);  // made at the first login
  // Listed now: no --new needed to change it.
  EXPECT_EQ(passwd({.typedName = "NADIE"}, "otro\n"), 0) << err.str();
}

TEST_F(Passwd, ANameThatCannotBeAPlayersIsRefused) {
  struct Case {
    std::string name;
    bool utf8;
    std::string complaint;
  };
  // In the first name é has a code page 437 form and the euro sign has none. In the second, E9
  // opens a three-byte UTF-8 sequence that never continues.
  const Case cases[] = {
      {"Jos\xC3\xA9 \xE2\x82\xAC", true,
       "passwd: the game cannot keep the name: U+20AC has no code page 437 form; nothing changed"},
      {"Jos\xE9", true, "the game cannot keep the name: bytes that are not UTF-8"},
      {"  ", false, "a name is printable characters"},
      {"Ana\x1b[2J", false, "a name is printable characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // allowNew is on, so the refusal comes from the name itself and not from its being unknown.
    EXPECT_EQ(passwd({.typedName = c.name, .utf8Terminal = c.utf8, .allowNew = true}, "x\n"), 1);
    EXPECT_NE(err.str().find(c.complaint), std::string::npos) << err.str();
  }
  EXPECT_FALSE(fs::exists(dir() / USERS_FILE_NAME));
}

TEST_F(Passwd, ThePasswordComesFromStandardInput) {
  struct Case {
    const char* name;
    const char* input;
    int status;
    const char* complaint;
  };
  const Case cases[] = {
      {"  Ana ", "secreto\n", 0, ""},
      {"`@Luz `$Dorada", "oro\r\n", 0, ""},
      {"Ana", "\n", 1, "an empty password is not allowed"},
      {"Ana", "", 1, "an empty password is not allowed"},
      {"Ana", "se\xF1or\n", 1, "a password is UTF-8 text"},
  };
  // The order matters: the first case sets Ana's password and the failing ones come after it, so
  // the hash read below shows whether they left it alone.
  for (const Case& c : cases) {
    EXPECT_EQ(passwd({.typedName = c.name}, c.input), c.status) << c.name << "/" << c.input;
    // An empty complaint is found at position 0 of any text, so this check holds for the
    // successful cases too.
    EXPECT_NE(err.str().find(c.complaint), std::string::npos) << err.str();
  }
  std::optional<std::string> hash = users().hashOf("ana");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(passwordMatches(*hash, "secreto"));  // the failed runs changed nothing
  EXPECT_EQ(hash->rfind("u8:", 0), 0u);
  hash = users().hashOf("Luz Dorada");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(passwordMatches(*hash, "oro"));

  std::istringstream in("secreto\n");
  EXPECT_EQ(passwdCommand(dir() / "missing", {.typedName = "Ana"}, in, minimumPasswordCost(), out,
                          err),
            1);
  EXPECT_NE(err.str().find("no BBS directory"), std::string::npos);
}

// passwd clears the wait for a password, never the sysop's lock.
TEST_F(Passwd, ClearsTheWaitForAPasswordButNotTheLock) {
  // Separated by tabs: the name, an empty hash, then the flags.
  writeFile(dir() / USERS_FILE_NAME, "Rico Suave\t\tawaiting-password\tlocked\tfront=10.0.0.7\n");
  ASSERT_EQ(passwd({.typedName = "rico suave"}, "nuevo\n"), 0) << err.str();
  std::optional<UserEntry> entry = users().entryOf("Rico Suave");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->flags, (std::vector<std::string>{"locked", "front=10.0.0.7"}));
  EXPECT_TRUE(passwordMatches(entry->hash, "nuevo"));
}

// The program takes the name in the locale's set.
TEST_F(Passwd, TheProgramReadsTheNameInTheLocalesSet) {
  TempDir capture;
  auto run = [&](const std::string& locale, const std::string& name) {
    // printf feeds the password through a pipe, so the program reads it without a terminal. The
    // status of a pipeline is that of its last command, here the program.
    std::string command = "printf 'clave\\n' | LC_ALL=" + locale + " '" + GUNMO_BBS_PROGRAM +
                          "' passwd --dir '" + dir().string() + "' '" + name + "' >'" +
                          (capture.path() / "out").string() + "' 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run("C.UTF-8", kJoseUtf8), 0) << readFile(capture.path() / "out");
  EXPECT_EQ(readFile(capture.path() / "out"), std::string("Password set for ") + kJoseUtf8 + ".\n");
  EXPECT_EQ(users().entries().size(), 1u);
  EXPECT_TRUE(users().hashOf(kJoseCp437));
  // Under the C locale the bytes are code page 437 as they are: the UTF-8
  // bytes name no one.
  EXPECT_EQ(run("C", kJoseUtf8), 1);
  EXPECT_NE(readFile(capture.path() / "out").find("no player or caller"), std::string::npos);
}

}  // namespace
