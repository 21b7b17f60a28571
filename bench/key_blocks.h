// What the keystroke benches of one caller share: a bare echo server of
// their own run as a child, a block of keys timed with the server's CPU,
// and a target printed as met, not met or not measured.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A floor program as a child on `cpu`: it prints "port N" on its standard
// output once it listens on 127.0.0.1, and is stopped by its pid when the
// handle goes. Throws std::runtime_error when it says anything else.
class PortServer {
 public:
  PortServer(const std::vector<std::string>& arguments, int cpu);
  ~PortServer();
  PortServer(const PortServer&) = delete;
  PortServer& operator=(const PortServer&) = delete;
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// A block of `keys` round trips; the median trip and the server's CPU a key.
struct KeyBlock {
  double trip;
  double cpuPerKey;
};
KeyBlock timeKeys(pid_t server, int keys, const std::function<double()>& oneKey);

// One way of pressing a key, and the server whose CPU it costs.
struct KeySide {
  pid_t server;
  std::function<double()> oneKey;
};
// Each side's figures over the blocks: its median trip and CPU a key.
struct SideFigures {
  std::vector<double> trips;
  std::vector<double> cpuPerKey;
};
// `blocks` blocks of `keys` keys on every side, the sides in turn within
// each block, so that a change in the machine's load falls on all of them.
// Prints the line that says how the figures were made.
std::vector<SideFigures> timeKeyBlocks(const std::vector<KeySide>& sides, int blocks, int keys);
// over[i] / under[i], block by block.
std::vector<double> ratiosOf(const std::vector<double>& over, const std::vector<double>& under);
// "min/median/max" of durations.
std::string durationsText(const std::vector<double>& seconds);

// "target: WHAT: 1.23x (met)", "... (NOT met)", or "target: WHAT: not
// measured: WHY" when `notMeasured` says why.
void printTarget(const std::string& what, const std::string& notMeasured, double figure,
                 double bound, const char* unit);
