// The BBS directory of a load or abuse run: the players, their records
// (random, from a seed) and passwords, made by `gunmo-bbs init`; and what
// the run left in the player file, compared with what it should have.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace loopback {

struct Player {
  std::string name;
  std::string password;
  int recordNo;
};

class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  uint32_t next() { return engine_(); }

 private:
  std::mt19937 engine_;
};

// A player of the load: some gold, maybe a weapon of the game's list.
std::string playerRecord(Dice& dice, const std::string& name);

// A BBS directory made by `gunmo-bbs init`, with our players in its
// player file and their passwords (hashed at the cheapest cost, which the
// server checks as fast) in its users file. Returns the player file.
std::optional<std::string> makeBbs(const std::string& program, const std::filesystem::path& dir,
                                   const std::vector<std::string>& records,
                                   const std::vector<Player>& players, std::string& error);

// The bytes of the folder's player file that differ from the records a run
// should have left. `appended`: others may have added records behind them.
long bytesChangedFrom(const std::filesystem::path& dir, const std::vector<std::string>& finalRecords,
                      bool appended = false);

}  // namespace loopback
