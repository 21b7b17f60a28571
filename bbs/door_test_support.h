// Test support for the ways in besides telnet (rlogin, SSH): the server in
// this process on free loopback ports, its log, and the player file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bbs/server.h"
#include "bbs/telnet_test_client.h"
#include "bbs/test_support.h"
#include "bbs/users.h"
#include "gamelink/player.h"

class DoorServerTest : public InitDirTest {
 protected:
  void TearDown() override { stopServer(); }

  // Telnet on a free port, and whatever `configure` adds.
  void startServer(const std::function<void(ServerConfig&)>& configure) {
    ServerConfig config;
    config.directory = dir();
    config.port = 0;
    config.channels = 4;
    config.passwordCost = minimumPasswordCost();
    config.wrongPasswordPause = std::chrono::milliseconds(0);
    config.charset = Charset::Cp437;  // our callers answer no probe: none waits for it
    config.stopOnSignals = false;
    config.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> hold(logMutex_);
      log_ += std::string(line) + "\n";
    };
    configure(config);
    server_ = std::make_unique<Server>(config);
    thread_ = std::thread([this] { server_->run(); });
  }

  void stopServer() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  Server& server() { return *server_; }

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
    if (file.size() >= static_cast<size_t>((number + 1) * PLAYER_RECORD_SIZE)) {
      std::memcpy(result.bytes, file.data() + number * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE);
    } else {
      ADD_FAILURE() << "no record " << number;
    }
    return result;
  }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::mutex logMutex_;
  std::string log_;
};
