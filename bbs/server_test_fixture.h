// The fixture of the server's end-to-end tests: the server on a free
// loopback port in a BBS directory made by init, run on a thread and driven
// by callers of our own over sockets; its log kept. Stopped (and joined) at
// the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bbs/login.h"
#include "bbs/server.h"
#include "bbs/telnet_test_client.h"
#include "bbs/test_support.h"
#include "bbs/users.h"
#include "gamelink/player.h"

constexpr const char* kRico = "Rico Suave";      // record 0: 300 gold, fists
constexpr const char* kTony = "Tony Montana";    // record 2: carries an Uzi
constexpr const char* kAna = "Ana";              // record 5: carries a cigar
constexpr int kRicoRecord = 0;
constexpr int kTonyRecord = 2;
constexpr int kAnaRecord = 5;
constexpr const char* kPassword = "tres palabras secretas";

class ServerTest : public InitDirTest {
 protected:
  void TearDown() override { stopServer(); }

  void startServer(int channels = 4, std::chrono::milliseconds idle = std::chrono::seconds(120),
                   size_t outputLimit = 64 * 1024, Charset charset = Charset::Cp437) {
    ServerConfig config;
    config.charset = charset;
    config.directory = dir();
    config.port = 0;
    config.channels = channels;
    config.idleTime = idle;
    config.outputLimit = outputLimit;
    config.passwordCost = minimumPasswordCost();
    config.wrongPasswordPause = wrongPasswordPause_;
    config.stopOnSignals = false;
    config.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> hold(logMutex_);
      log_ += std::string(line) + "\n";
    };
    server_ = std::make_unique<Server>(config);
    port_ = server_->port();
    thread_ = std::thread([this] { server_->run(); });
  }

  // Settings for another server on this directory, logging nowhere.
  ServerConfig quietConfig(uint16_t port) const {
    ServerConfig config;
    config.directory = dir();
    config.port = port;
    config.charset = Charset::Cp437;  // our callers answer no probe: none waits for it
    config.stopOnSignals = false;
    config.log = [](std::string_view) {};
    return config;
  }

  void stopServer() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  std::string log() {
    std::lock_guard<std::mutex> hold(logMutex_);
    return log_;
  }

  // Waits until the log holds the text; false after the bound.
  bool logShows(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void givePassword(const std::string& name, const std::string& password) {
    std::string error;
    ASSERT_TRUE(storePassword(dir() / USERS_FILE_NAME, name,
                              hashPassword(password, minimumPasswordCost()).value(), error))
        << error;
  }

  std::string playerFile() { return readFile(dir() / "QVURN" / "PLAYER.DAT"); }

  PlayerRecord record(int number) {
    std::string file = playerFile();
    PlayerRecord result{};
    EXPECT_GE(file.size(), static_cast<size_t>((number + 1) * PLAYER_RECORD_SIZE));
    if (file.size() >= static_cast<size_t>((number + 1) * PLAYER_RECORD_SIZE)) {
      std::memcpy(result.bytes, file.data() + number * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE);
    }
    return result;
  }

  // Logs a player with a password in, up to the game's menu.
  void logIn(TelnetTestClient& caller, const std::string& name,
             const std::string& password = kPassword) {
    caller.expect("Your name: ");
    caller.send(name + "\r\n");
    caller.expect("Password: ");
    caller.send(password + "\r\n");
    caller.expect("Your choice: ");
  }

  // From the game's menu: buys weapon 1 and comes back to the menu.
  void buyCigar(TelnetTestClient& caller) {
    buyCigarInTheShop(caller);
    caller.expect("What will it be");
    caller.send("q");
    caller.expect("Back from the Cuban Gunmonger.");
    caller.expect("Your choice: ");
  }

  // From the game's menu: buys weapon 1 and stays in the shop.
  void buyCigarInTheShop(TelnetTestClient& caller) {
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
  void sellWeapon(TelnetTestClient& caller) {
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

  uint16_t port_ = 0;
  // No pause unless a test is about it: the tests type at machine speed.
  std::chrono::milliseconds wrongPasswordPause_{0};

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::mutex logMutex_;
  std::string log_;
};
