/*
 * Starts floor servers as child processes and times keys against one or more servers, collecting a
 * median trip and the server's CPU per key for every block. timeKeyBlocks runs timeKeys for the
 * sides in turn; ratiosOf, durationsText and printTarget turn the collected figures into ratios
 * and text.
 */
#include "bench/key_blocks.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "bench/loopback.h"
#include "bench/samples.h"

PortServer::PortServer(const std::vector<std::string>& arguments, int cpu) {
  int said[2];
  if (::pipe(said) != 0) throw std::runtime_error("cannot make a pipe");
  // The parent's copy of the write end is closed right after the start; otherwise a child that
  // dies silently would leave the read below waiting instead of reaching end of file.
  pid_ = startPinned(arguments, cpu, said[1], -1);
  ::close(said[1]);
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && ::read(said[0], &c, 1) == 1) line += c;
  ::close(said[0]);
  unsigned port = 0;
  if (std::sscanf(line.c_str(), "port %u", &port) != 1 || port == 0 || port > 65535) {
    // The destructor does not run when a constructor throws, so the child is stopped here.
    stopChild(pid_);
    throw std::runtime_error(arguments.front() + " did not start: " + line);
  }
  port_ = static_cast<uint16_t>(port);
}

PortServer::~PortServer() { stopChild(pid_); }

KeyBlock timeKeys(pid_t server, int keys, const std::function<double()>& oneKey) {
  std::vector<double> trips;
  long long cpuBefore = cpuNanoseconds(server);
  for (int i = 0; i < keys; ++i) trips.push_back(oneKey());
  long long cpuAfter = cpuNanoseconds(server);
  // `keys` must be above zero. 5000000 ns over 1000 keys gives 0.000005 s a key.
  return {median(trips), static_cast<double>(cpuAfter - cpuBefore) * 1e-9 / keys};
}

std::vector<SideFigures> timeKeyBlocks(const std::vector<KeySide>& sides, int blocks, int keys) {
  std::vector<SideFigures> figures(sides.size());
  for (int block = 0; block < blocks; ++block) {
    for (size_t side = 0; side < sides.size(); ++side) {
      KeyBlock timed = timeKeys(sides[side].server, keys, sides[side].oneKey);
      // Entry i of every side comes from block i, which is what lets ratiosOf pair them by index.
      figures[side].trips.push_back(timed.trip);
      figures[side].cpuPerKey.push_back(timed.cpuPerKey);
    }
  }
  std::printf("(each figure min/median/max of %d blocks of %d keys, made in turn)\n", blocks, keys);
  return figures;
}

std::vector<double> ratiosOf(const std::vector<double>& over, const std::vector<double>& under) {
  std::vector<double> ratios;
  for (size_t i = 0; i < over.size() && i < under.size(); ++i) ratios.push_back(over[i] / under[i]);
  return ratios;
}

std::string durationsText(const std::vector<double>& seconds) {
  Spread s = spread(seconds);
  return durationText(s.low) + "/" + durationText(s.middle) + "/" + durationText(s.high);
}

void printTarget(const std::string& what, const std::string& notMeasured, double figure,
                 double bound, const char* unit) {
  if (!notMeasured.empty()) {
    std::printf("target: %s: not measured: %s\n", what.c_str(), notMeasured.c_str());
    return;
  }
  std::printf("target: %s: %.2f%s (%s)\n", what.c_str(), figure, unit,
              figure <= bound ? "met" : "NOT met");
}
