// Test support for tests that run real programs beside this one: the real
// gunmo-bbs serving on a free loopback port (testServe), a program on a pseudo-terminal,
// a search of PATH and a bounded read of a descriptor. Every wait is
// bounded; a child that outlives its test is killed by its destructor.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testsupport/serve_process.h"

extern char** environ;

constexpr std::chrono::milliseconds CHILD_WAIT{30000};

// The program's full path, if PATH has it.
inline std::optional<std::filesystem::path> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::filesystem::path candidate =
        std::filesystem::path(folders.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A child process: waited for with a bound, killed if still there at the end.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

  // The wait status once it has ended; nullopt (and it is killed) after the
  // bound.
  std::optional<int> wait() {
    if (pid_ <= 0) return status_;
    auto deadline = std::chrono::steady_clock::now() + CHILD_WAIT;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return std::nullopt;
    }
    pid_ = -1;
    status_ = status;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Appends what the descriptor has to `got` until `got` holds `text`, the
// descriptor ends or the bound passes; whether `got` holds `text`.
inline bool readDescriptorUntil(int fd, const std::string& text, std::string& got,
                                std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    char buffer[65536];
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    got.append(buffer, static_cast<size_t>(count));
  }
  return got.find(text) != std::string::npos;
}

// Whether the wait status is a normal exit with that status.
inline bool exitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// Starts a program with its arguments; standard output and error go to the
// descriptors given (or /dev/null for -1), standard input from /dev/null.
inline pid_t spawnProgram(const std::vector<std::string>& arguments, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (err >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  int failed = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? child : -1;
}

// The real gunmo-bbs, built with the tests, serving `dir` on a free port
// of 127.0.0.1 (testsupport/serve_process.h), its log on a pipe. Our
// callers answer no probe: a set of their own, unless the test names one,
// so that none waits for it.
inline ServeOptions testServe(const std::filesystem::path& dir,
                              const std::vector<std::string>& extra = {}) {
  ServeOptions options;
  options.program = GUNMO_BBS_PROGRAM;
  options.arguments = {"--dir", dir.string()};
  if (std::find(extra.begin(), extra.end(), "--charset") == extra.end()) {
    options.arguments.insert(options.arguments.end(), {"--charset", "cp437"});
  }
  options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
  return options;
}

// A program on a pseudo-terminal of its own, as its controlling terminal
// and its standard input, output and error. The test keeps the terminal's
// side too, so its settings can be read after the program has ended.
class PtyProgram {
 public:
  explicit PtyProgram(const std::vector<std::string>& arguments) {
    if (::openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::ioctl(terminal_, TIOCSCTTY, 0);
      ::dup2(terminal_, STDIN_FILENO);
      ::dup2(terminal_, STDOUT_FILENO);
      ::dup2(terminal_, STDERR_FILENO);
      ::execve(argv[0], argv.data(), environ);
      ::_exit(127);
    }
    if (pid > 0) child_ = std::make_unique<ChildProcess>(pid);
  }
  ~PtyProgram() {
    child_.reset();
    if (master_ >= 0) ::close(master_);
    if (terminal_ >= 0) ::close(terminal_);
  }

  bool started() const { return child_ != nullptr; }
  ChildProcess& child() { return *child_; }
  // The terminal's settings now.
  termios settings() const {
    termios now{};
    ::tcgetattr(terminal_, &now);
    return now;
  }

  // The terminal's window becomes columns x rows; the kernel tells its
  // program (SIGWINCH).
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  // Keys typed at the terminal.
  void type(std::string_view keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads until `text` has shown after the last expect; what showed up to
  // its end. Fails the test after the bound.
  std::string expect(std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + CHILD_WAIT;
    while (screen_.find(text, consumed_) == std::string::npos) {
      if (!readSome(deadline)) {
        ADD_FAILURE() << "never showed \"" << text << "\"; after the last match: \""
                      << screen_.substr(consumed_) << "\"";
        return "";
      }
    }
    size_t end = screen_.find(text, consumed_) + text.size();
    std::string got = screen_.substr(consumed_, end - consumed_);
    consumed_ = end;
    return got;
  }

  // What is left to read once the program has ended.
  void drain() {
    pollfd waiting{master_, POLLIN, 0};
    while (::poll(&waiting, 1, 0) > 0) {
      char buffer[4096];
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      screen_.append(buffer, static_cast<size_t>(got));
    }
  }

  const std::string& screen() const { return screen_; }  // every byte shown so far

 private:
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{master_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    screen_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  int master_ = -1;
  int terminal_ = -1;
  std::unique_ptr<ChildProcess> child_;
  std::string screen_;
  size_t consumed_ = 0;
};

// Whether two sets of terminal settings are the same in every field that
// raw mode touches.
inline bool sameSettings(const termios& first, const termios& second) {
  return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag &&
         first.c_cflag == second.c_cflag && first.c_lflag == second.c_lflag &&
         std::memcmp(first.c_cc, second.c_cc, sizeof first.c_cc) == 0;
}
