// Callers who try to hold a line or the server's time without playing:
// bytes that are not keys, a compressed stream nobody agreed to.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bbs/testing/server_fixture.h"

namespace {

using std::chrono::milliseconds;
using namespace std::string_literals;

class HostileCallerTest : public ServerFixture {};

// Sends the bytes every 100 ms from a thread of its own until stopped.
class KeepAlive {
 public:
  KeepAlive(TelnetTestClient& caller, std::string bytes)
      : thread_([this, &caller, bytes] {
          while (!stop_) {
            if (!caller.trySend(bytes)) return;
            std::this_thread::sleep_for(milliseconds(100));
          }
        }) {}
  ~KeepAlive() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(HostileCallerTest, BytesThatAreNotKeysDoNotHoldTheLine) {
  ServerConfig settings = serverConfig();
  settings.channels = 1;
  settings.idleTime = milliseconds(1000);
  start(settings);
  const std::string notKeys[] = {
      "\xFF\xF1"s,          // IAC NOP
      std::string(1, '\0'),  // NUL
      "\xFF\xFB\x18"s,      // WILL TERMINAL-TYPE, negotiation
  };
  for (const std::string& bytes : notKeys) {
    TelnetTestClient caller(port);
    caller.expect("Your name: ");
    KeepAlive alive(caller, bytes);
    // Half the idle time first: the warning; then the end.
    caller.expect("Without a key from you the call ends in 500 ms.");
    caller.expect("You have been idle too long. Goodbye!");
    EXPECT_TRUE(caller.waitForClose());
  }
  EXPECT_TRUE(logShows("channel 0: idle; warned"));
}

TEST_F(HostileCallerTest, KeysKeepTheCallerAndPutTheWarningBack) {
  givePassword("Rico Suave", "secreto");
  ServerConfig settings = serverConfig();
  settings.channels = 1;
  settings.idleTime = milliseconds(1000);
  start(settings);
  TelnetTestClient caller(port);
  logIn(caller, "Rico Suave", "secreto");
  auto start = std::chrono::steady_clock::now();
  // Keys of the game's menu that change nothing ("?" shows the menu), for
  // twice the idle time: never warned, never sent away.
  while (std::chrono::steady_clock::now() - start < milliseconds(2000)) {
    caller.send("?");
    caller.expect("Your choice: ");
    std::this_thread::sleep_for(milliseconds(200));
  }
  EXPECT_EQ(caller.data().find("Are you still there?"), std::string::npos);
  EXPECT_FALSE(caller.closed());
  caller.expect("Are you still there?");
  caller.send("?");  // a key after the warning: the full idle time again
  caller.expect("Your choice: ");
  caller.expect("Are you still there?");
  caller.expect("You have been idle too long. Goodbye!");
}

TEST_F(HostileCallerTest, ACompressedStreamFromTheCallerDropsTheConnectionAndNobodyElseWaits) {
  givePassword("Rico Suave", "secreto");
  start(serverConfig());
  TelnetTestClient player(port);
  logIn(player, "Rico Suave", "secreto");

  TelnetTestClient attacker(port);
  attacker.expect("Your name: ");
  // IAC SB COMPRESS2 IAC SE, then deflated bytes that would inflate a
  // thousandfold.
  std::string bomb = "\xFF\xFA\x56\xFF\xF0"s + "\x78\xda" + std::string(4096, '\0');
  attacker.trySend(bomb);
  EXPECT_TRUE(attacker.waitForClose());
  EXPECT_TRUE(logShows("dropped: compression (COMPRESS2) begun without being agreed; refused"));
  player.send("?");
  player.expect("Your choice: ");
}

// A UTF-8 caller's password with characters that code page 437 lacks is
// hashed from what was typed: a guess of its length in "?" or in other
// letters is no match.
TEST_F(HostileCallerTest, AUtf8PasswordIsNotMatchedByAnotherOfItsLength) {
  ServerConfig settings = serverConfig();
  settings.charset = Charset::Utf8;
  start(settings);
  const std::string password = "密码密码密码密";
  {
    TelnetTestClient owner(port);
    owner.expect("Your name: ");
    owner.send("Nuevo\r\n");
    owner.expect("Choose a password: ");
    owner.send(password + "\r\n");
    owner.expect("The same password again: ");
    owner.send(password + "\r\n");
    owner.expect("Your choice: ");
  }
  std::string error;
  std::optional<std::string> hash = UsersFile::load(dir() / USERS_FILE_NAME, error)->hashOf("Nuevo");
  ASSERT_TRUE(hash) << error;
  EXPECT_TRUE(passwordMatches(*hash, password));
  for (const std::string& guess : {std::string("???????"), std::string("ЖЖЖЖЖЖЖ")}) {
    EXPECT_FALSE(passwordMatches(*hash, guess)) << guess;
    TelnetTestClient guesser(port);
    guesser.expect("Your name: ");
    guesser.send("Nuevo\r\n");
    guesser.expect("Password: ");
    guesser.send(guess + "\r\n");
    EXPECT_NE(guesser.expect("Password: ").find("Wrong password."), std::string::npos);
  }
  TelnetTestClient again(port);
  logIn(again, "Nuevo", password);
}

}  // namespace
