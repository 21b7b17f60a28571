// End to end over loopback: the server's defence against bots and
// guessers, with callers that bind their own source addresses in
// 127.0.0.0/8, as callers from many machines would come.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "bbs/defence/ban_list.h"
#include "bbs/testing/server_fixture.h"

namespace {

using std::chrono::milliseconds;

// Runs a real server and calls it with telnet clients. Each test that changes config does so
// before startServer(), which passes it to start(). Callers meant to be counted apart bind
// different source addresses.
class DefenceServerTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    config = serverConfig();
    config.channels = 16;
  }

  // The log's lines are timed, as a log reader such as fail2ban sees them.
  void startServer() { start(config, LogLines::Timed); }

  // One try of a password, from the name prompt or the password prompt on.
  static void tryPassword(TelnetTestClient& caller, const std::string& password) {
    caller.expect("Password: ");
    caller.send(password + "\r\n");
  }
  // Three wrong passwords for the name: one whole call of a guesser.
  void guessOneCall(const char* from, const std::string& name) {
    TelnetTestClient guesser(port, from);
    guesser.expect("Your name: ");
    guesser.send(name + "\r\n");
    for (int i = 0; i < 3; ++i) tryPassword(guesser, "guess" + std::to_string(i));
    // The server ends the call after the third wrong password. Waiting for that keeps the calls of
    // one guesser from overlapping.
    EXPECT_TRUE(guesser.waitForClose());
  }

  ServerConfig config;
};

// Five calls against a limit of 4: the first four are held open in the vector, the fifth is told
// why and closed, and a call from another address logs in. Then one of the four hangs up, and the
// next call from the full address is let in.
TEST_F(DefenceServerTest, TheFifthConnectionFromOneAddressIsRefusedWhileAnotherAddressLogsIn) {
  givePassword(kRico, kPassword);
  startServer();
  std::vector<std::unique_ptr<TelnetTestClient>> four;
  for (int i = 0; i < 4; ++i) {
    four.push_back(std::make_unique<TelnetTestClient>(port, "127.0.0.2"));
    // The prompt shows that the server has admitted this call, so all four places are taken before
    // the fifth comes.
    four.back()->expect("Your name: ");
  }
  TelnetTestClient fifth(port, "127.0.0.2");
  EXPECT_TRUE(fifth.waitForClose());
  EXPECT_EQ(fifth.data(),
            "\r\nThis BBS takes at most 4 calls at once from one address.\r\n"
            "Please call again later.\r\n");
  EXPECT_TRUE(fifth.negotiations().empty());  // refused before any telnet
  EXPECT_TRUE(logShows("refused 127.0.0.2 port " + std::to_string(fifth.localPort()) +
                       " (telnet): more than 4 connections at once from 127.0.0.2"));
  TelnetTestClient elsewhere(port, "127.0.0.3");
  logIn(elsewhere, kRico, kPassword);
  // A place freed is a place for the next call.
  four.front()->hangUp();
  four.erase(four.begin());
  // The place is freed when the server notices the hang-up, not when the client goes; a call made
  // before that could still be one too many.
  ASSERT_TRUE(logShows("hung up"));
  TelnetTestClient again(port, "127.0.0.2");
  again.expect("Your name: ");
}

// Two threads keep guessing at one player's password from one address, with a two-second pause set
// for wrong ones, while the player logs in three times from another address. The log must then
// hold no failed password for the player's address.
TEST_F(DefenceServerTest, TwoGuessersOnOneAddressDoNotKeepThePlayerOnAnotherOut) {
  givePassword(kRico, kPassword);
  config.wrongPasswordPause = milliseconds(2000);
  config.defence.banAfter = 0;  // the guessers keep guessing throughout
  startServer();
  std::atomic<bool> done{false};
  auto guess = [this, &done] {
    while (!done) {
      TelnetTestClient guesser(port, "127.0.0.9");
      guesser.expect("Your name: ");
      guesser.send(std::string(kRico) + "\r\n");
      // While the player is in, the name is taken: a guesser calls again.
      if (guesser.expectOneOf({"Password: ", "on another channel already."}) != 0) continue;
      for (int i = 0; i < 3 && !done; ++i) {
        // The first prompt was already read by expectOneOf.
        if (i > 0) guesser.expect("Password: ");
        guesser.send("guess\r\n");
        guesser.expect("Wrong password.");
      }
    }
  };
  std::thread first(guess), second(guess);
  // The player starts only once a guess has failed, so the guessers are known to be at work.
  ASSERT_TRUE(logShows("failed password from 127.0.0.9"));
  for (int call = 0; call < 3; ++call) {
    TelnetTestClient player(port, "127.0.0.10");
    logIn(player, kRico, kPassword);
    player.send("q");
    player.waitForClose();
    // Until the log-off the name may still be in use, and the next login could be turned away.
    ASSERT_TRUE(logShows("Rico Suave logged off"));
  }
  done = true;
  first.join();
  second.join();
  std::string text = log();
  EXPECT_EQ(text.find("failed password from 127.0.0.10"), std::string::npos);
  // Without its first letter the text matches whether or not it begins with a capital.
  EXPECT_EQ(text.find("oo soon"), std::string::npos);
}

// Nine wrong passwords in three calls, then a tenth in a fourth call, reach the ban. Two unequal
// new passwords come in between and must not count, or the ban would fall before the tenth.
TEST_F(DefenceServerTest, TenWrongPasswordsBanTheAddressAndTheBanSurvivesARestart) {
  givePassword(kRico, kPassword);
  startServer();
  for (int call = 0; call < 3; ++call) guessOneCall("127.0.0.20", kRico);  // nine
  TelnetTestClient last(port, "127.0.0.20");
  last.expect("Your name: ");
  last.send("Ana\r\n");  // whatever the names
  last.expect("Choose a password: ");
  last.send("x\r\n");
  last.expect("The same password again: ");
  last.send("y\r\n");  // no password checked: not counted
  last.expect("Choose a password: ");
  last.send("\r\n");
  last.expect("Your name: ");
  last.send(std::string(kRico) + "\r\n");
  tryPassword(last, "tenth");
  last.expect("Wrong password.");
  tryPassword(last, kPassword);  // right, but the address is banned now: no hash
  last.expect("This BBS takes no more calls from your address.");
  EXPECT_TRUE(last.waitForClose());
  ASSERT_TRUE(logShows("banned 127.0.0.20 until "));
  EXPECT_TRUE(logShows(": 10 wrong passwords within 10m"));

  // Called once while the first server runs and once after the restart. A banned caller's
  // Screening has an empty `tell`, so the connection closes without a byte.
  auto refusedAtOnce = [this] {
    TelnetTestClient banned(port, "127.0.0.20");
    EXPECT_TRUE(banned.waitForClose());
    EXPECT_EQ(banned.data(), "");  // not a word, not a negotiation
    EXPECT_TRUE(banned.negotiations().empty());
  };
  refusedAtOnce();
  // The ban is on the address and not on the player: the same name and password work from the next
  // one.
  TelnetTestClient other(port, "127.0.0.21");
  logIn(other, kRico, kPassword);
  other.hangUp();

  ASSERT_TRUE(logShows("Rico Suave hung up"));
  stopServer();
  std::string banned = readFile(dir() / BANNED_FILE_NAME);
  // The end of the ban depends on the real clock, so the pattern checks only its form, UTC with a
  // Z; the reason follows the #.
  EXPECT_TRUE(std::regex_match(banned, std::regex("127\\.0\\.0\\.20 until=\\d{4}-\\d\\d-\\d\\dT"
                                                  "\\d\\d:\\d\\d:\\d\\dZ # 10 wrong passwords "
                                                  "within 10m\n")))
      << banned;
  startServer();
  refusedAtOnce();
  ASSERT_TRUE(logShows("refused 127.0.0.20 port "));
}

// The player's name itself holds an address after "from". A rule that took the last address on the
// line would blame the wrong host, so the real address must come before the name and the filter
// must stop at it.
TEST_F(DefenceServerTest, LogLinesPutTheAddressFirstAndTheFail2banFilterCatchesOnlyIt) {
  const std::string trick = "x from 10.0.0.1";
  givePassword(trick, kPassword);
  startServer();
  TelnetTestClient caller(port, "127.0.0.30");
  caller.expect("Your name: ");
  caller.send(trick + "\r\n");
  tryPassword(caller, "wrong");
  caller.expect("Wrong password.");
  std::string from = "127.0.0.30 port " + std::to_string(caller.localPort());
  EXPECT_TRUE(logShows("connection from " + from + " on channel 0 (telnet)\n"));
  EXPECT_TRUE(logShows("failed password from " + from + " for x from 10.0.0.1\n"));

  // The filter's own text, as the sysop's guide gives it.
  std::string filter = readFile(std::string(GUNMO_DEFAULTS_DIR) + "/../scripts/fail2ban-gunmo.conf");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(filter, found, std::regex("failregex = (.*)\n")));
  std::string failregex = found[1];
  // The guide must quote the same rule that the script holds.
  EXPECT_NE(readFile(std::string(GUNMO_DEFAULTS_DIR) + "/../docs/sysop.md").find(failregex),
            std::string::npos);
  // fail2ban cuts the time off the front, then matches; <HOST> is an address.
  failregex.replace(failregex.find("<HOST>"), 6, "([0-9a-fA-F.:]+)");
  std::regex rule(failregex), time("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
  // A multiset keeps repeats, so the last check proves that exactly one line of the log was
  // caught, and that it gave the caller's own address.
  std::multiset<std::string> caught;
  std::istringstream lines(log());
  std::string line;
  while (std::getline(lines, line)) {
    std::string rest = std::regex_replace(line, time, "", std::regex_constants::format_first_only);
    if (std::regex_search(rest, found, rule)) caught.insert(found[1]);
  }
  EXPECT_EQ(caught, std::multiset<std::string>{"127.0.0.30"});
}

// Three callers run side by side: one sends nothing and meets the 400 ms bound for a name, one
// stops at its password and meets the 900 ms bound for the login, and one logs in and stays. Both
// bounds must still leave time for that real login.
TEST_F(DefenceServerTest, ACallerWhoGivesNoNameOrDoesNotFinishTheLoginInTimeIsDropped) {
  givePassword(kRico, kPassword);
  config.nameTime = milliseconds(400);
  config.loginTime = milliseconds(900);
  startServer();
  TelnetTestClient silent(port, "127.0.0.40");
  TelnetTestClient slow(port, "127.0.0.41");
  slow.expect("Your name: ");
  slow.send(std::string(kRico) + "\r\n");
  slow.expect("Password: ");
  TelnetTestClient quick(port, "127.0.0.42");
  logIn(quick, kRico, kPassword);
  silent.expect("You took too long to give a name. Goodbye!");
  EXPECT_TRUE(silent.waitForClose());
  EXPECT_EQ(slow.data().find("Goodbye"), std::string::npos);  // its name came in time
  slow.expect("You took too long to log in. Goodbye!");
  EXPECT_TRUE(slow.waitForClose());
  quick.send("v");
  quick.expect("What will it be");  // logged in: no bound any more
}

TEST_F(DefenceServerTest, OneAddressMakesAtMostNewPlayersPerHour) {
  config.defence.newPlayersPerHour = 1;
  startServer();
  // Returns the last text read, so that the test can look for either ending, the menu's prompt or
  // a refusal. The wait for ": " ends at the password prompt or, after a refusal, at the prompt
  // that follows it.
  auto makePlayer = [this](const char* from, const std::string& name) {
    TelnetTestClient caller(port, from);
    caller.expect("Your name: ");
    caller.send(name + "\r\n");
    std::string said = caller.expect(": ");
    if (said.find("Choose a password") == std::string::npos) return said;
    caller.send("clave\r\n");
    caller.expect("The same password again: ");
    caller.send("clave\r\n");
    return caller.expect("Your choice: ");
  };
  EXPECT_NE(makePlayer("127.0.0.50", "Nuevo Uno").find("Your choice: "), std::string::npos);
  // The first player was made moments ago, so newPlayerWait() is at or just under an hour, told as
  // 60 minutes.
  EXPECT_NE(makePlayer("127.0.0.50", "Nuevo Dos").find("No more new players can be made from "
                                                       "your address just now.\r\n"
                                                       "Please try again in 60 minutes."),
            std::string::npos);
  EXPECT_NE(makePlayer("127.0.0.51", "Nuevo Tres").find("Your choice: "), std::string::npos);
}

// With both limits at 1, two callers of the allowed address stay connected together and each makes
// a player. For an address not on the list the second call is refused.
TEST_F(DefenceServerTest, AnAddressOfAllowedTxtIsHeldToNeitherLimit) {
  writeFile(dir() / ALLOWED_FILE_NAME, "127.0.0.70 # the sysop's own machine\n");
  config.defence.perAddress = 1;
  config.defence.newPlayersPerHour = 1;
  startServer();
  std::vector<std::unique_ptr<TelnetTestClient>> callers;
  for (const char* name : {"Nuevo Uno", "Nuevo Dos"}) {
    callers.push_back(std::make_unique<TelnetTestClient>(port, "127.0.0.70"));
    callers.back()->expect("Your name: ");
    callers.back()->send(std::string(name) + "\r\n");
    callers.back()->expect("Choose a password: ");
    callers.back()->send("clave\r\n");
    callers.back()->expect("The same password again: ");
    callers.back()->send("clave\r\n");
    callers.back()->expect("Your choice: ");
  }
  // Another address is held to both.
  TelnetTestClient other(port, "127.0.0.71");
  other.expect("Your name: ");
  TelnetTestClient second(port, "127.0.0.71");
  EXPECT_TRUE(second.waitForClose());
  EXPECT_NE(second.data().find("at most 1 call at once"), std::string::npos);
}

// Follows the claims of one address with a limit of 3. A, B and C take names and D is refused; A
// gives its name up, which leaves 2, and D gets in; B, C and D are made and kept, so E is refused.
TEST_F(DefenceServerTest, CallersOfOneAddressChoosingAtOnceCannotPassTheLimitTogether) {
  config.defence.newPlayersPerHour = 3;
  startServer();
  // Four callers take new names before any of them has a record.
  std::vector<std::unique_ptr<TelnetTestClient>> callers;
  int offered = 0;
  for (int i = 0; i < 4; ++i) {
    callers.push_back(std::make_unique<TelnetTestClient>(port, "127.0.0.60"));
    callers.back()->expect("Your name: ");
    callers.back()->send("Nuevo " + std::string(1, static_cast<char>('A' + i)) + "\r\n");
    std::string said = callers.back()->expect(": ");
    if (said.find("Choose a password") != std::string::npos) ++offered;
  }
  EXPECT_EQ(offered, 3);
  EXPECT_NE(callers[3]->data().find("No more new players can be made from your address"),
            std::string::npos);
  // One gives up its name (Enter alone): its place in the hour comes back.
  callers[0]->send("\r\n");
  // Waiting for the prompt lets the server deal with this before D tries again.
  callers[0]->expect("Your name: ");
  callers[3]->send("Nuevo D\r\n");
  EXPECT_NE(callers[3]->expect(": ").find("Choose a password"), std::string::npos);
  for (size_t i = 1; i < callers.size(); ++i) {
    callers[i]->send("clave\r\n");
    callers[i]->expect("The same password again: ");
    callers[i]->send("clave\r\n");
    callers[i]->expect("Your choice: ");
  }
  // Three made, and no fourth.
  callers[0]->send("Nuevo E\r\n");
  EXPECT_NE(callers[0]->expect("Your name: ").find("No more new players"), std::string::npos);
}

}  // namespace
