// A program inside a tmux server of the test's own (its socket in a
// temporary folder), driven as a person would: keys with send-keys, the
// screen read back with capture-pane. For clients that draw their own
// screen, such as tintin++. Every wait is bounded; the server is killed
// when the screen goes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bbs/testing/process_test_support.h"

class TmuxScreen {
 public:
  TmuxScreen(std::filesystem::path tmux, std::filesystem::path socket, const std::string& command)
      : tmux_(std::move(tmux)), socket_(std::move(socket)) {
    started_ = run({"-f", "/dev/null", "new-session", "-d", "-s", "gunmo", "-x", "100", "-y",
                    "50", command})
                   .has_value();
  }
  ~TmuxScreen() { run({"kill-server"}); }
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  bool started() const { return started_; }

  // The keys as typed, then Enter.
  void typeLine(const std::string& keys) {
    if (!keys.empty()) run({"send-keys", "-t", "gunmo", "-l", keys});
    run({"send-keys", "-t", "gunmo", "Enter"});
  }

  // The whole screen with its history, wrapped lines joined.
  std::string screen() {
    return run({"capture-pane", "-p", "-J", "-S", "-2000", "-t", "gunmo"}).value_or("");
  }

  // Waits until the screen shows `text` once more than when last awaited.
  bool await(const std::string& text) {
    int& seen = seen_[text];
    auto deadline = std::chrono::steady_clock::now() + CHILD_WAIT;
    while (std::chrono::steady_clock::now() < deadline) {
      if (count(screen(), text) > seen) {
        ++seen;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the screen never showed \"" << text << "\" again; it shows:\n" << screen();
    return false;
  }

  static int count(const std::string& in, const std::string& text) {
    int found = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++found;
    return found;
  }

 private:
  // tmux with these arguments on the test's socket; what it printed, or
  // nullopt when it failed.
  std::optional<std::string> run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {tmux_.string(), "-S", socket_.string()});
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildProcess child(spawnProgram(arguments, out[1], devNull));
    ::close(out[1]);
    if (devNull >= 0) ::close(devNull);
    std::string printed;
    readDescriptorUntil(out[0], std::string(1, '\0'), printed, CHILD_WAIT);  // to its end
    ::close(out[0]);
    std::optional<int> status = child.wait();
    if (!exitedWith(status, 0)) return std::nullopt;
    return printed;
  }

  std::filesystem::path tmux_;
  std::filesystem::path socket_;
  bool started_ = false;
  std::map<std::string, int> seen_;
};
