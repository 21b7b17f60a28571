// The one way the tests, the benchmarks and reliability/ start the real
// gunmo-bbs: `serve` as a child process on 127.0.0.1 and a port it picks,
// read from its log ("listening on 127.0.0.1:PORT"). Every wait is
// bounded; the child is stopped (SIGTERM, then SIGKILL) by stop() or the
// destructor at the latest, and dies with this process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ServeOptions {
  std::string program;  // the gunmo-bbs to run
  // After `serve --listen 127.0.0.1:0`: the directory, the channels, ...
  std::vector<std::string> arguments;
  // Run with exactly `arguments` after the program (which must still have
  // it serve on a free port of 127.0.0.1).
  bool argumentsAsGiven = false;
  // The log (standard error) goes to this file, made anew; empty: to a pipe
  // that log() and readLogUntil() read.
  std::filesystem::path logFile;
  int cpu = -1;  // the child runs on this CPU alone; -1: on any
};

constexpr std::chrono::milliseconds SERVE_WAIT{30000};  // for the port, and for an end

class ServeProcess {
 public:
  // Starts it and waits for its port; error() says why there is none.
  explicit ServeProcess(ServeOptions options);
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  uint16_t port() const { return port_; }  // 0 when it did not start
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  // Whether it still runs (it may have ended by itself).
  bool running();
  // Its resident memory now (VmRSS), 0 once it has ended.
  long rssKiB() const;

  // The log read so far (with a pipe; with a file, the file's text now).
  const std::string& log();
  // Reads the log until it holds `text`; false after the bound or at its end.
  bool readLogUntil(const std::string& text);

  // Its wait status once it ends by itself; killed after the bound.
  std::optional<int> wait();
  // SIGTERM, then its wait status (SIGKILL after the bound).
  std::optional<int> stop();

 private:
  void start(const std::vector<std::string>& arguments);
  std::optional<int> reap(std::chrono::milliseconds bound);

  ServeOptions options_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  int logFd_ = -1;  // the pipe's reading end, with no log file
  std::string log_;
  uint16_t port_ = 0;
  std::string error_;
};
