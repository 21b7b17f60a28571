// rlogin end to end: the server in this process with RLOGIN.TXT, callers
// of our own over loopback and Debian's rsh-redone rlogin on a terminal.
#include <gtest/gtest.h>

#include "bbs/testing/server_fixture.h"
#include "bbs/login/login.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/rlogin/rlogin_access.h"
#include "bbs/rlogin/rlogin_listener.h"

namespace {

// Counts the places where part starts in text. The search resumes one character after each find,
// so overlapping ones count too: "aa" is in "aaa" twice.
size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A server whose rlogin port listens on loopback. startWith() has to come before call(), since it
// sets the port that call() connects to; a test then reads the caller's screen, the log and the
// player file for the outcome.
class RloginServerTest : public ServerFixture {
 protected:
  void startWith(const std::string& fronts) {
    writeFile(dir() / RLOGIN_ACCESS_FILE_NAME, fronts);
    ServerConfig config = serverConfig();
    // Port 0 lets the system pick a free one, so the real number can be asked for only after
    // start().
    config.rloginListen = std::make_pair(std::string("127.0.0.1"), uint16_t{0});
    config.preLogin.share = preLoginShare_;
    start(config);
    rloginPort = server().rloginPort();
    ASSERT_NE(rloginPort, 0);
  }

  // A front BBS's call: the handshake, then the zero byte back.
  std::unique_ptr<TelnetTestClient> call(const std::string& clientUser,
                                         const std::string& serverUser,
                                         const std::string& terminal = "ansi/38400") {
    auto caller = std::make_unique<TelnetTestClient>(rloginPort);
    // The NULs are added as single characters, because a string literal would end at its first
    // one. For "sysop" and "bbs" the bytes are NUL, sysop, NUL, bbs, NUL, ansi/38400, NUL; the
    // leading NUL is the empty first string.
    caller->send(std::string(1, '\0') + clientUser + '\0' + serverUser + '\0' + terminal + '\0');
    return caller;
  }

  // The caller lands in the game's menu as the player, with the zero byte first.
  void expectMenu(TelnetTestClient& caller, const std::string& name) {
    std::string shown = caller.expect("Your choice: ");
    ASSERT_FALSE(caller.data().empty());
    EXPECT_EQ(caller.data()[0], '\0');
    EXPECT_NE(shown.find("Hello, " + name + "!"), std::string::npos) << shown;
    // Neither prompt may have been shown on the way to the menu: the handshake alone has to log
    // the player in.
    EXPECT_EQ(shown.find("Your name: "), std::string::npos);
    EXPECT_EQ(shown.find("Password: "), std::string::npos);
  }

  uint16_t rloginPort = 0;
  int preLoginShare_ = 64;  // the front's places, set before startWith
};

TEST_F(RloginServerTest, ListedFrontLandsInTheMenuAsTheServerUserAndBuys) {
  startWith("127.0.0.1  # this machine\n");
  const std::string before = playerFile();
  auto caller = call("sysop", kRico);
  expectMenu(*caller, kRico);
  caller->send("v");
  caller->expect("What will it be");
  caller->send("b");
  caller->expect("Which number, amigo?");
  caller->send("1\r");
  caller->expect("You buy it?");
  caller->send("y");
  caller->expect("Excelente!");
  caller->send("q");
  caller->expect("Your choice: ");
  caller->send("q");
  caller->expect("Goodbye!");
  EXPECT_TRUE(caller->waitForClose());
  EXPECT_TRUE(logShows("Rico Suave logged off"));
  // The purchase changes the player's record in place, so the file keeps its size while the weapon
  // number becomes the 1 typed above.
  EXPECT_EQ(playerFile().size(), before.size());
  EXPECT_EQ(playerWeaponNumber(record(0)), 1);
  // No password was asked, and none was set for the player.
  std::string error;
  EXPECT_FALSE(UsersFile::load(dir() / USERS_FILE_NAME, error)->hashOf(kRico));
}

TEST_F(RloginServerTest, PlayerClientTakesTheNameFromTheClientUser) {
  startWith("127.0.0.1 player=client\n");
  // The names are the other way round from the other tests: taking the server user here would look
  // for a player called "bbs".
  auto caller = call(kRico, "bbs");
  expectMenu(*caller, kRico);
}

TEST_F(RloginServerTest, UnlistedAddressIsToldDroppedAndLogged) {
  startWith("127.0.0.2\n127.0.1.0/24\n");
  auto caller = call("sysop", kRico);
  EXPECT_TRUE(caller->waitForClose());
  ASSERT_FALSE(caller->data().empty());
  EXPECT_EQ(caller->data()[0], '\001');
  EXPECT_NE(caller->data().find("only from the BBSes it lists"), std::string::npos);
  EXPECT_EQ(caller->data().find("Your"), std::string::npos);
  EXPECT_TRUE(logShows("refused 127.0.0.1 port "));
  EXPECT_TRUE(logShows(" (rlogin): not listed in RLOGIN.TXT"));
  // The refusal comes at the accept, before the caller becomes a connection, so no channel is ever
  // taken for it.
  EXPECT_EQ(log().find("channel 0: connection"), std::string::npos);
}

TEST_F(RloginServerTest, DuringAStopAFrontsNewCallerIsToldWhenAndClosed) {
  startWith("127.0.0.1\n");
  // The stop is under way before the call is made, so this is a caller who arrives during the
  // countdown, not one already at the menu when it starts.
  ASSERT_TRUE(stopIn("4m"));
  auto caller = call("sysop", kRico);
  EXPECT_TRUE(caller->waitForClose());
  EXPECT_NE(caller->data().find("This BBS is going down in 4 minutes. Please call again later."),
            std::string::npos)
      << caller->data();
  EXPECT_EQ(caller->data().find("Your choice: "), std::string::npos);
  EXPECT_TRUE(logShows(" (rlogin): the BBS is going down in "));
}

TEST_F(RloginServerTest, EmptyOrInvalidNamesAreRefusedAndNeverMadePlayers) {
  // New players are allowed here so that a refusal can come only from the name: empty, all spaces,
  // with a control character, or 40 characters where 20 is the most.
  startWith("127.0.0.1 new-players=yes\n");
  const std::string before = playerFile();
  for (const std::string& name : {std::string(""), std::string("   "), std::string("Bad\x07Name"),
                                  std::string(40, 'x')}) {
    auto caller = call("sysop", name);
    caller->expect("A name is 1 to 20");
    EXPECT_TRUE(caller->waitForClose()) << name;
  }
  EXPECT_EQ(playerFile(), before);
}

TEST_F(RloginServerTest, NewNamesBecomePlayersOnlyWhereTheLineSaysSo) {
  startWith("127.0.0.1 new-players=no\n");
  const std::string before = playerFile();
  auto refused = call("sysop", "Nadie Nuevo");
  refused->expect("No player is called Nadie Nuevo here.");
  EXPECT_TRUE(refused->waitForClose());
  EXPECT_EQ(playerFile(), before);

  writeFile(dir() / RLOGIN_ACCESS_FILE_NAME, "127.0.0.1 new-players=yes\n");  // read at each call
  auto made = call("sysop", "Nadie Nuevo");
  expectMenu(*made, "Nadie Nuevo");
  // Exactly one record is added, at the end.
  ASSERT_EQ(playerFile().size(), before.size() + PLAYER_RECORD_SIZE);
  PlayerRecord fresh = newPlayerRecord("Nadie Nuevo");
  // Records count from 0, so the old number of records is the new one's index: after 3 old
  // records, 0 to 2, the new one is 3. It must equal a fresh record byte for byte.
  EXPECT_EQ(std::memcmp(record(static_cast<int>(before.size() / PLAYER_RECORD_SIZE)).bytes,
                        fresh.bytes, PLAYER_RECORD_SIZE),
            0);
}

TEST_F(RloginServerTest, APlayerMadeThroughAFrontIsThatFrontsUntilTheSysopSetsAPassword) {
  startWith("127.0.0.1 new-players=yes\n");
  auto made = call("sysop", "Nadie Nuevo");
  expectMenu(*made, "Nadie Nuevo");
  std::string error;
  // The player was made as "Nadie Nuevo" and is looked up in small letters: the case of a name
  // does not matter here. What is kept as the front is its address.
  EXPECT_EQ(UsersFile::load(dir() / USERS_FILE_NAME, error)->frontOf("nadie nuevo"), "127.0.0.1");
  // The player leaves first, or the telnet call below could be turned away for being on another
  // channel instead of for the front.
  made->send("q");
  EXPECT_TRUE(made->waitForClose());

  TelnetTestClient telnet(server().port());
  telnet.expect("Your name: ");
  telnet.send("Nadie Nuevo\r\n");
  telnet.expect("Nadie Nuevo plays through another BBS.");
  telnet.expect("Your name: ");
  telnet.hangUp();

  // The password is set while the server runs, and the next telnet login already asks for it.
  givePassword("Nadie Nuevo", "por fin");
  TelnetTestClient withPassword(server().port());
  withPassword.expect("Your name: ");
  withPassword.send("Nadie Nuevo\r\n");
  withPassword.expect("Password: ");
  withPassword.send("por fin\r\n");
  withPassword.expect("Your choice: ");
}

TEST_F(RloginServerTest, APlayerMadeThroughAnotherFrontIsRefused) {
  std::string error;
  ASSERT_TRUE(changeUsers(
      dir() / USERS_FILE_NAME, [](UsersFile& file) { file.setFront(kRico, "10.9.9.9"); }, error));
  startWith("127.0.0.1 local-passwords=yes new-players=yes\n");
  auto caller = call("sysop", kRico);
  caller->expect("Rico Suave plays through another BBS.");
  EXPECT_TRUE(caller->waitForClose());
  EXPECT_TRUE(logShows("Rico Suave refused: made through the front BBS 10.9.9.9"));
}

TEST_F(RloginServerTest, APlayerWithALocalPasswordNeedsLocalPasswordsYes) {
  // The player has the password before the first call. Both calls then go to the same server and
  // differ only in the line of RLOGIN.TXT.
  givePassword(kRico, "una clave");
  startWith("127.0.0.1\n");
  auto refused = call("sysop", kRico);
  refused->expect("cannot come in this way");
  EXPECT_TRUE(refused->waitForClose());
  EXPECT_TRUE(logShows("Rico Suave refused: has a password here"));

  writeFile(dir() / RLOGIN_ACCESS_FILE_NAME, "127.0.0.1 local-passwords=yes\n");
  auto allowed = call("sysop", kRico);
  expectMenu(*allowed, kRico);
}

TEST_F(RloginServerTest, ThePlayerCannotBeOnTelnetAndRloginAtOnce) {
  startWith("127.0.0.1\n");
  auto front = call("sysop", kRico);
  expectMenu(*front, kRico);
  TelnetTestClient telnet(server().port());
  telnet.expect("Your name: ");
  telnet.send(std::string(kRico) + "\r\n");
  telnet.expect("is on another channel already.");
  telnet.hangUp();

  front->send("q");
  EXPECT_TRUE(front->waitForClose());
  // The closed connection alone does not show that the player is free again; the log line does, so
  // it is awaited before the next login.
  EXPECT_TRUE(logShows("Rico Suave logged off"));
  TelnetTestClient first(server().port());
  first.expect("Your name: ");
  first.send(std::string(kRico) + "\r\n");
  // The player came in by rlogin without ever setting a password, so telnet asks for a new one.
  // That holds this caller between giving the name and being logged in.
  first.expect("Choose a password: ");
  auto second = call("sysop", kRico);
  second->expect("Your choice: ");  // the telnet caller has not logged in yet
  first.send("pw\r\n");
  first.expect("The same password again: ");
  first.send("pw\r\n");
  // The name was free when it was typed, but the rlogin caller has taken it since. The check
  // therefore has to be made again once the password is chosen, or the player would be on twice.
  first.expect("is on another channel already.");
}

TEST_F(RloginServerTest, AHandshakeTooLongIsDropped) {
  startWith("127.0.0.1\n");
  TelnetTestClient longer(rloginPort);
  // The first NUL ends the empty string and the 2000 letters never end the second, so only the
  // bound on the size can stop the reading before the time runs out.
  longer.send(std::string(1, '\0') + std::string(2000, 'a'));
  EXPECT_TRUE(longer.waitForClose());
  EXPECT_TRUE(logShows("a handshake longer than 1024 bytes"));
  // The zero byte is sent only after a complete handshake, so a failed one gets no answer at all.
  EXPECT_TRUE(longer.data().empty());
}

TEST_F(RloginServerTest, AFrontsHandshakesAreHeldToItsShareAndTheOldestMakesRoom) {
  // Has to be set before startWith(), which copies it into the server's configuration.
  preLoginShare_ = 4;
  startWith("127.0.0.1\n");
  std::vector<std::unique_ptr<TelnetTestClient>> waiting;
  for (int i = 0; i < preLoginShare_; ++i) {
    waiting.push_back(std::make_unique<TelnetTestClient>(rloginPort));
    // One NUL ends only the first of the four strings, so each handshake stays unfinished and
    // keeps its place. Four of them fill the share of 4, and the real call below is the fifth.
    waiting.back()->send(std::string(1, '\0'));  // and no more
  }
  // The front's real caller is never kept out by its stuck handshakes.
  auto caller = call("sysop", kRico);
  expectMenu(*caller, kRico);
  // The first to connect is the oldest, and so the one that gives up its place.
  EXPECT_TRUE(waiting.front()->waitForClose());
  EXPECT_TRUE(logShows("(rlogin): a handshake closed to make room for the front's newer one"));
  // The others still hold theirs, and may finish.
  waiting.back()->send(std::string("Tony Montana\0Tony Montana\0ansi\0", 31));
  // Channel 1, because the front's real caller is still at the menu on channel 0.
  EXPECT_TRUE(logShows(" on channel 1 (rlogin)")) << log();
}

TEST_F(RloginServerTest, AnUnlistedFloodIsAnsweredAtTheAcceptAndKeepsNoListedFrontOut) {
  startWith("127.0.0.1\n");
  // More unlisted callers than there are handshake places, none of them
  // hanging up and none sending a byte: each is answered and closed at once.
  std::vector<std::unique_ptr<TelnetTestClient>> flood;
  for (size_t i = 0; i < 84; ++i) {
    flood.push_back(std::make_unique<TelnetTestClient>(rloginPort, "127.0.0.9"));
  }
  for (auto& unlisted : flood) {
    EXPECT_TRUE(unlisted->waitForClose());
    ASSERT_FALSE(unlisted->data().empty());
    EXPECT_EQ(unlisted->data()[0], '\001');
  }
  // The flood's clients are all still held by the test at this point; the listed front must get in
  // all the same.
  auto caller = call("sysop", kRico);
  expectMenu(*caller, kRico);
  // A few single lines, then one that sums up the rest for the minute.
  EXPECT_EQ(countOf(log(), "(rlogin): not listed in RLOGIN.TXT"), 5u) << log();
}

TEST_F(RloginServerTest, DebiansRloginFromAListedAddressGetsTheMenuAndFromAnotherNothing) {
  std::optional<std::filesystem::path> rlogin = findOnPath("rlogin");
  if (!rlogin) GTEST_SKIP() << "rlogin is not installed (apt-get install -y rsh-redone-client)";
  startWith("127.0.0.1\n");
  {
    // The -l name is sent as the server user, which is the player when the line has no player=
    // setting. The client runs on a terminal of its own, as it would for a person.
    PtyProgram client({rlogin->string(), "-4", "-p", std::to_string(rloginPort), "-l", kRico,
                       "127.0.0.1"});
    ASSERT_TRUE(client.started());
    std::string shown = client.expect("Your choice: ");
    EXPECT_NE(shown.find("Hello, Rico Suave!"), std::string::npos) << shown;
    client.type("q");
    client.expect("Goodbye!");
    EXPECT_TRUE(client.child().wait().has_value());
  }
  // The first client has ended with its block. Only the list changes now: the same command from
  // the same address must be refused.
  writeFile(dir() / RLOGIN_ACCESS_FILE_NAME, "127.0.0.2\n");
  PtyProgram refused({rlogin->string(), "-4", "-p", std::to_string(rloginPort), "-l", kRico,
                      "127.0.0.1"});
  ASSERT_TRUE(refused.started());
  // The client has to end by itself once refused; what it left on the screen is collected after
  // that.
  EXPECT_TRUE(refused.child().wait().has_value());
  refused.drain();
  EXPECT_EQ(refused.screen().find("Your choice"), std::string::npos) << refused.screen();
  EXPECT_TRUE(logShows("refused 127.0.0.1 port "));
  EXPECT_TRUE(logShows(" (rlogin): not listed in RLOGIN.TXT"));
}

}  // namespace
