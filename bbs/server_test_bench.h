// A gunmo-bbs server of its own for a test: on a free loopback port, in a
// BBS directory made by init, run on a thread, its log kept. Stopped (and
// joined) when the bench goes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bbs/server.h"
#include "bbs/telnet_test_client.h"
#include "bbs/test_support.h"
#include "bbs/users.h"

class ServerBench : public InitDirTest {
 protected:
  void TearDown() override { stopServer(); }

  // Settings for the server start() runs: tests change them first.
  ServerConfig config() {
    ServerConfig config;
    config.directory = dir();
    config.port = 0;
    config.channels = 4;
    config.passwordCost = minimumPasswordCost();
    config.wrongPasswordPause = std::chrono::milliseconds(0);
    config.stopOnSignals = false;
    config.charset = Charset::Cp437;  // our callers answer no probe: none waits for it
    return config;
  }

  void start(ServerConfig config) {
    config.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> hold(logMutex_);
      log_ += std::string(line) + "\n";
    };
    server_ = std::make_unique<Server>(config);
    port = server_->port();
    thread_ = std::thread([this] { server_->run(); });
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

  // Waits until the log holds the text; false after the client's bound.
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

  // A player with a password logs in, up to the game's menu.
  void logIn(TelnetTestClient& caller, const std::string& name, const std::string& password) {
    caller.expect("Your name: ");
    caller.send(name + "\r\n");
    caller.expect("Password: ");
    caller.send(password + "\r\n");
    caller.expect("Your choice: ");
  }

  uint16_t port = 0;

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::mutex logMutex_;
  std::string log_;
};
