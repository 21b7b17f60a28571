// The fixture of every end-to-end server test: a BBS directory made by init
// with the sample players (InitDirTest), a RunningServer on it that the
// test starts, and the steps of caller_steps.h. TearDown stops the server;
// one log spans every server the test starts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "bbs/server/server.h"
#include "bbs/testing/caller_steps.h"
#include "bbs/testing/running_server.h"
#include "bbs/testing/telnet_test_client.h"
#include "bbs/testing/test_support.h"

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

  // The real gunmo-bbs's `stop --in DURATION` to the running server;
  // whether it was taken.
  bool stopIn(const std::string& duration) {
    ProgramRun stop = runProgram({"stop", "--dir", dir().string(), "--in", duration});
    EXPECT_EQ(stop.exitStatus, 0) << stop.err;
    return stop.exitStatus == 0;
  }

  using InitDirTest::givePassword;
  // The password logIn types unless told another.
  void givePassword(const std::string& name) { givePassword(name, kPassword); }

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
