// The fixture of every end-to-end server test: a BBS directory made by init
// with the sample players, a RunningServer on it started by the test, and
// the steps a caller of our own takes (log in, buy, sell). TearDown stops
// the server; one log spans every server the test starts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "bbs/server.h"
#include "bbs/testing/running_server.h"
#include "bbs/testing/telnet_test_client.h"
#include "bbs/testing/test_support.h"
#include "bbs/users.h"
#include "gamelink/player.h"

constexpr const char* kRico = "Rico Suave";      // record 0: 300 gold, fists
constexpr const char* kTony = "Tony Montana";    // record 2: carries an Uzi
constexpr const char* kAna = "Ana";              // record 5: carries a cigar
constexpr int kRicoRecord = 0;
constexpr int kTonyRecord = 2;
constexpr int kAnaRecord = 5;
constexpr const char* kPassword = "tres palabras secretas";

class ServerFixture : public InitDirTest {
 protected:
  void TearDown() override { stopServer(); }

  // Settings for start(): testServerConfig's, and no pause after a wrong
  // password unless a test is about it (the tests type at machine speed).
  ServerConfig serverConfig() const {
    ServerConfig config = testServerConfig(dir());
    config.wrongPasswordPause = std::chrono::milliseconds(0);
    return config;
  }

  void start(ServerConfig config, LogLines lines = LogLines::Plain) {
    stopServer();
    running_ = std::make_unique<RunningServer>(std::move(config), lines, log_);
    port = running_->port();
  }

  void stopServer() {
    if (running_) running_->stop();
  }

  Server& server() { return running_->server(); }

  // The log of every server this test started, in order.
  std::string log() { return log_->text(); }

  // Waits until the log holds the text; false after the bound.
  bool logShows(const std::string& text) { return log_->shows(text); }

  void givePassword(const std::string& name, const std::string& password = kPassword) {
    std::string error;
    ASSERT_TRUE(storePassword(dir() / USERS_FILE_NAME, name,
                              hashPassword(password, minimumPasswordCost()).value(), error))
        << error;
  }

  std::string playerFile() { return readFile(dir() / "QVURN" / "PLAYER.DAT"); }

  PlayerRecord record(int number) {
    std::string file = playerFile();
    PlayerRecord result{};
    if (file.size() >= static_cast<size_t>((number + 1) * PLAYER_RECORD_SIZE)) {
      std::memcpy(result.bytes, file.data() + number * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE);
    } else {
      ADD_FAILURE() << "no record " << number;
    }
    return result;
  }

  // Logs a player with a password in, up to the game's menu.
  static void logIn(TelnetTestClient& caller, const std::string& name,
                    const std::string& password = kPassword) {
    caller.expect("Your name: ");
    caller.send(name + "\r\n");
    caller.expect("Password: ");
    caller.send(password + "\r\n");
    caller.expect("Your choice: ");
  }

  // From the game's menu: buys weapon 1 and comes back to the menu.
  static void buyCigar(TelnetTestClient& caller) {
    buyCigarInTheShop(caller);
    caller.expect("What will it be");
    caller.send("q");
    caller.expect("Back from the Cuban Gunmonger.");
    caller.expect("Your choice: ");
  }

  // From the game's menu: buys weapon 1 and stays in the shop.
  static void buyCigarInTheShop(TelnetTestClient& caller) {
    caller.send("v");
    caller.expect("What will it be");
    caller.send("b");
    caller.expect("Which number, amigo?");
    caller.send("1\r\n");
    caller.expect("You buy it?");
    caller.send("y");
    caller.expect("Excelente!");
  }

  // From the game's menu: sells the weapon carried and comes back.
  static void sellWeapon(TelnetTestClient& caller) {
    caller.send("v");
    caller.expect("What will it be");
    caller.send("s");
    caller.expect("You sell it to Ramon?");
    caller.send("y");
    caller.expect("Done!");
    caller.expect("What will it be");
    caller.send("q");
    caller.expect("Back from the Cuban Gunmonger.");
    caller.expect("Your choice: ");
  }

  uint16_t port = 0;  // the running server's telnet port

 private:
  std::shared_ptr<KeptLog> log_ = std::make_shared<KeptLog>();
  std::unique_ptr<RunningServer> running_;
};

// The telnet server's own tests: the settings they vary as arguments, and a
// second server's settings beside the first.
class ServerTest : public ServerFixture {
 protected:
  void startServer(int channels = 4, std::chrono::milliseconds idle = std::chrono::seconds(120),
                   size_t outputLimit = 64 * 1024, Charset charset = Charset::Cp437) {
    ServerConfig config = serverConfig();
    config.charset = charset;
    config.channels = channels;
    config.idleTime = idle;
    config.outputLimit = outputLimit;
    config.wrongPasswordPause = wrongPasswordPause_;
    start(config);
  }

  // Settings for another server on this directory, logging nowhere.
  ServerConfig quietConfig(uint16_t otherPort) const {
    ServerConfig config;
    config.directory = dir();
    config.port = otherPort;
    config.charset = Charset::Cp437;  // our callers answer no probe: none waits for it
    config.stopOnSignals = false;
    config.log = [](std::string_view) {};
    return config;
  }

  std::chrono::milliseconds wrongPasswordPause_{0};
};
