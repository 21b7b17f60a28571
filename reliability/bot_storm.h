// A storm of bots over loopback, as a BBS open to the internet meets one:
// connections from many addresses of 127.0.0.0/8 that connect and go, send
// garbage, guess passwords of real players' names, or try to make new
// players, as fast as they can. Runs beside the real callers of a load run
// (reliability/loopback.h, LoadConfig::alongside). Every wait is bounded.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace loopback {

struct BotConfig {
  int threads = 32;           // bots at once
  int addresses = 500;        // distinct source addresses, 127.3.x.y
  int realPlayers = 16;       // guessed names: "Load 0" .. "Load N-1"
  uint32_t seed = 1988;
};

struct BotFigures {
  long connections = 0;       // connections made
  long refusedAtOnce = 0;     // closed before any greeting (banned, or over the limit)
  long guesses = 0;           // wrong passwords sent
  long garbageBytes = 0;
  long newPlayers = 0;        // new players the bots made
};

// The sample below which `fraction` of them lie (0.99: the p99).
double percentile(std::vector<double> samples, double fraction);

// Until `stop`, then returns the figures.
BotFigures runBots(uint16_t port, const std::atomic<bool>& stop, const BotConfig& config);

}  // namespace loopback
