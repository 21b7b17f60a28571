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

// "target: WHAT: 1.23x (met)", "... (NOT met)", or "target: WHAT: not
// measured: WHY" when `notMeasured` says why.
void printTarget(const std::string& what, const std::string& notMeasured, double figure,
                 double bound, const char* unit);
