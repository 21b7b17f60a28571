// Loopback callers for the benchmarks: plain sockets on 127.0.0.1 driven
// by one epoll loop, a bare TCP echo server to hold the telnet server
// against, and the running of gunmo-bbs serve as a child process.
//
// Ownership: every process started here is stopped by its own pid (SIGTERM,
// then waited for) when its handle goes; every socket closes with its
// caller.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One connection as a caller.
struct LoopbackCaller {
  int fd = -1;
  std::string received;  // since the last key
  std::chrono::steady_clock::time_point sentAt;
  bool answered = false;
  bool inShop = false;   // at the shop's main menu, else at the game's
};

// Keeps this process (the callers) on one CPU and the servers on another,
// when there are two.
void pinCallers();

// Connects to 127.0.0.1:port, with TCP_NODELAY; throws std::runtime_error.
int connectLoopback(uint16_t port);

// Reads into caller.received until it holds `marker` (blocking, bounded);
// the bytes up to and including the marker are taken out. Throws when the
// marker does not come within `limit`.
void readUntil(LoopbackCaller& caller, std::string_view marker,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// Writes all of bytes; throws on failure.
void sendAll(int fd, std::string_view bytes);

// One round: every caller sends `keys` at once, and the round ends when each
// has its whole answer (the answer ends with `answerEnd`; empty: any byte).
// Returns each caller's round trip in seconds, in the order of the callers.
std::vector<double> roundTrip(std::vector<LoopbackCaller*>& callers, std::string_view keys,
                              std::string_view answerEnd);

// A bare TCP echo server in a child process: one thread, one epoll loop,
// every byte read written straight back.
class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// gunmo-bbs serve on a BBS directory, on a free loopback port, its log in
// a file beside the directory.
class BbsProcess {
 public:
  BbsProcess(const std::string& program, const std::string& directory, int channels);
  ~BbsProcess();
  BbsProcess(const BbsProcess&) = delete;
  BbsProcess& operator=(const BbsProcess&) = delete;
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& logPath() const { return logPath_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string logPath_;
};

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS"), or -1.
long procStatusKb(pid_t pid, const std::string& field);

// Runs a program to its end; its exit status, or -1.
int runProgram(const std::vector<std::string>& arguments);
