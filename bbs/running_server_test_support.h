// Test support: a Server of this process on a free port of 127.0.0.1, run
// on a thread of its own, its log kept for the test. Stopped (and the
// thread joined) by its destructor at the latest.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bbs/server.h"
#include "bbs/telnet_test_client.h"
#include "bbs/users.h"

// Settings for a test: loopback, a free port, cheap hashes, no signals.
inline ServerConfig testServerConfig(const std::filesystem::path& dir) {
  ServerConfig config;
  config.directory = dir;
  config.port = 0;
  config.channels = 4;
  config.passwordCost = minimumPasswordCost();
  config.charset = Charset::Cp437;  // our callers answer no probe: none waits for it
  config.stopOnSignals = false;
  return config;
}

class RunningServer {
 public:
  explicit RunningServer(ServerConfig config) {
    config.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> hold(logMutex_);
      log_ += std::string(line) + "\n";
    };
    server_ = std::make_unique<Server>(std::move(config));
    thread_ = std::thread([this] { server_->run(); });
  }
  ~RunningServer() { stop(); }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  uint16_t port() const { return server_->port(); }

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

  // Goes down as at a signal; returns once run() has returned.
  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::mutex logMutex_;
  std::string log_;
};
