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

#include "testsupport/serve_process.h"

// One connection as a caller.
struct LoopbackCaller {
  int fd = -1;
  std::string received;  // since the last key
  std::chrono::steady_clock::time_point sentAt;
  bool answered = false;
  bool inShop = false;   // at the shop's main menu, else at the game's
};

// Where the bench's processes run, by absolute CPU numbers: the servers
// (the BBS with every thread it makes, the echo server, the floor) on one
// CPU, this process (the callers) on another, so that a round trip is what
// a caller on another core sees. GUNMO_BENCH_CPUS="SERVER,CALLERS" picks
// them; otherwise the last two CPUs this process may use.
struct Placement {
  int serverCpu = -1;
  int callerCpu = -1;
};
// Chooses the CPUs and pins this process to the callers' one; throws
// std::runtime_error when there are not two CPUs or the pin does not hold.
Placement placeCallers();
// "CPU 13 (pid 123: 3 threads)", every thread of pid checked against cpu;
// throws std::runtime_error when one runs elsewhere.
std::string checkedPlacement(pid_t pid, int cpu);
// CPU time of every thread of pid so far, in nanoseconds (schedstat).
long long cpuNanoseconds(pid_t pid);

// Starts a program on one CPU: the child waits until the parent has pinned
// it by its pid and checked the pin, and only then runs the program, so
// every thread it makes starts there. Its standard output goes to
// `outputFd` (-1: /dev/null), its standard error to `errorFd` (-1: kept).
pid_t startPinned(const std::vector<std::string>& arguments, int cpu, int outputFd, int errorFd);
// Stops a child of ours by its pid (SIGTERM, then SIGKILL) and waits.
void stopChild(pid_t pid);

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

// The bare C echo server (bench/echo_server.c) as a child on `cpu`.
class EchoServer {
 public:
  EchoServer(const std::string& program, int cpu);
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// gunmo-bbs serve on a BBS directory, on a free loopback port, on `cpu`,
// its log in a file beside the directory; `extra` options go on its line.
// Started the test support's one way (testsupport/serve_process.h); throws
// when it does not serve.
class BbsProcess : public ServeProcess {
 public:
  BbsProcess(const std::string& program, const std::string& directory, int channels, int cpu,
             const std::vector<std::string>& extra = {});
  const std::string& logPath() const { return logPath_; }

 private:
  std::string logPath_;
};

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS"), or -1.
long procStatusKb(pid_t pid, const std::string& field);

// Runs a program to its end; its exit status, or -1. With `output`, its
// standard output is kept there; with cpu >= 0 it runs pinned there.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr,
               int cpu = -1);
