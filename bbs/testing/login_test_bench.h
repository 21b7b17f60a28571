// A Login on a host of its own, without the game loaded: the player file
// on a FakeDisk, the users file in a temporary BBS directory, and a caller
// who types whole lines. For the login's rules, without sockets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbs/auth/authenticator.h"
#include "bbs/login/login.h"
#include "bbs/testing/test_support.h"
#include "bbs/login/users.h"

class LoginBench : public HostObserver, public LoginLink {
 public:
  static constexpr int kChannels = 2;

  explicit LoginBench(LoginSettings extra = {})
      : defence(temp.path(), DefenceSettings{},
                BanList::Hooks{[this](BanList::Job job) { pool.file(std::move(job)); },
                               [this](BanList::Job job) { asio::post(io, std::move(job)); },
                               [this](std::string_view line) { log(line); }}),
        auth(io, pool, defence,
             AuthenticatorSettings{std::chrono::milliseconds(0), minimumPasswordCost()},
             [this](std::string_view line) { log(line); }) {
    disk.makeFolder("QVURN");
    disk.put("QVURN/PLAYER.DAT", "");
    extra.directory = temp.path();
    login = std::make_unique<Login>(disk, extra, *this, auth);
    HostConfig config;
    config.channels = kChannels;
    config.disk = &disk;
    config.observer = this;
    config.topLevel = login.get();
    host = std::make_unique<Host>(config);
    login->attach(*host);
  }

  // A record of the game's file named so, 1,000 gold.
  void addPlayer(const std::string& name) {
    PlayerRecord record = newPlayerRecord(name);
    std::string file = disk.get("QVURN/PLAYER.DAT").value_or("");
    file.append(reinterpret_cast<const char*>(record.bytes), PLAYER_RECORD_SIZE);
    disk.put("QVURN/PLAYER.DAT", file);
  }

  std::filesystem::path usersPath() const { return temp.path() / USERS_FILE_NAME; }
  std::string usersFile() const { return readFile(usersPath()); }

  // The caller comes; what was said to them is kept per channel.
  void call(int channel = 0) {
    said[channel].clear();
    ended[channel] = false;
    login->begin(channel);
  }
  // Types the line (code page 437 bytes) and Enter; what the login said to it.
  std::string type(const std::string& line, int channel = 0) {
    size_t before = said[channel].size();
    for (char c : line) host->receive(channel, static_cast<uint8_t>(c));
    host->receive(channel, '\r');
    awaitAnswer(channel);
    return said[channel].substr(before);
  }

  void sent(int channel, std::string_view bytes) override { said[channel].append(bytes); }
  // Runs the event loop while the login waits for a password's answer.
  void awaitAnswer(int channel) {
    io.restart();
    auto guard = asio::make_work_guard(io);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (login->waiting(channel) && std::chrono::steady_clock::now() < deadline) {
      io.run_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(login->waiting(channel)) << "no answer came";
  }
  CallerAddress addressOf(int) override { return {"192.0.2.1", 4000}; }
  void inputWanted(int) override {}  // type() feeds each line whole, after the answer

  void endCall(int channel) override { ended[channel] = true; }
  void log(std::string_view line) override { logText += std::string(line) + "\n"; }
  void after(std::chrono::milliseconds delay, std::function<void()> then) override {
    waiting.push_back({delay, std::move(then)});
  }
  // Runs the event loop until the writes that nobody waits for (a hash
  // stored anew) are done.
  void settle() {
    io.restart();
    auto guard = asio::make_work_guard(io);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (auth.writesUnderWay() > 0 && std::chrono::steady_clock::now() < deadline) {
      io.run_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(auth.writesUnderWay(), 0u) << "a write did not end";
  }
  // Runs the callbacks asked for so far (not those they ask for), and the
  // loop until what they started is answered; how many.
  size_t runWaiting() {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
    due.swap(waiting);
    for (auto& [delay, then] : due) then();
    for (int channel = 0; channel < kChannels; ++channel) awaitAnswer(channel);
    return due.size();
  }

  TempDir temp;
  asio::io_context io;
  WorkerPool pool{1};
  Defence defence;
  Authenticator auth;
  FakeDisk disk;
  std::unique_ptr<Login> login;
  std::unique_ptr<Host> host;
  std::map<int, std::string> said;
  std::map<int, bool> ended;
  std::string logText;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waiting;
};
