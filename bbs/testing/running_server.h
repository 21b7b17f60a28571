// A Server of this process for a test: on a free port of 127.0.0.1, run on a
// thread of its own, every line of its log kept for the test. stop() (or
// the destructor at the latest) stops it, joins the thread and closes the
// Server, so its ports and directory lock are free again; the log stays.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/time_stamp.h"
#include "host/standin.h"
#include "bbs/server/server.h"
#include "bbs/testing/telnet_test_client.h"
#include "bbs/login/users.h"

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

// How the kept log lines begin: as the server's own (Plain), or with the
// time first as a log file's lines do, for tests that read the log as a
// log reader (fail2ban) would.
enum class LogLines { Plain, Timed };

// The log lines a test keeps: the server's thread adds them, the test's
// thread reads them. Shared, so that one log can span a server's restarts.
class KeptLog {
 public:
  void add(std::string_view line, LogLines lines) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (lines == LogLines::Timed) text_ += logTime() + " ";
    text_ += std::string(line) + "\n";
  }

  std::string text() {
    std::lock_guard<std::mutex> hold(mutex_);
    return text_;
  }

  // Waits until the log holds the text; false after the bound.
  bool shows(const std::string& wanted) {
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    while (std::chrono::steady_clock::now() < deadline) {
      if (text().find(wanted) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

class RunningServer {
 public:
  explicit RunningServer(ServerConfig config, LogLines lines = LogLines::Plain,
                         std::shared_ptr<KeptLog> log = std::make_shared<KeptLog>())
      : log_(std::move(log)) {
    config.log = [log = log_, lines](std::string_view line) { log->add(line, lines); };
    server_ = std::make_unique<Server>(std::move(config));
    port_ = server_->port();
    thread_ = std::thread([this] { server_->run(); });
  }
  ~RunningServer() { stop(); }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  // The telnet port, also after stop().
  uint16_t port() const { return port_; }
  // The running Server, for its other ports; gone after stop().
  Server& server() { return *server_; }

  std::string log() { return log_->text(); }
  // Waits until the log holds the text; false after the bound.
  bool logShows(const std::string& text) { return log_->shows(text); }

  // Goes down as at a signal; returns once run() has returned and the
  // Server is closed.
  void stop() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

 private:
  std::shared_ptr<KeptLog> log_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
};
