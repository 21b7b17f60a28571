// The bench that every fuzz target, the model test and the fault test drive
// the real module on: the stand-in host over a FakeDisk, a one-line game
// ("QVURN", state 1) that GUNMO hands players back to, GUNMO itself, and an
// observer that keeps what each channel was sent.
//
// Ownership: a Bench owns its disk, observer and host. The module's globals
// outlive every host, so the Bench resets them when it is made and again
// when it goes; one Bench may exist at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/disk.h"
#include "host/standin.h"

namespace fuzzbench {

constexpr uint16_t GAME_STATE = 1;  // the game registers first
inline const char* const GAME_KEY_LINE = "QVURN\n";
inline const char* const PLAYER_FILE = "QVURN/PLAYER.DAT";  // as the FakeDisk holds it

// Every message the shop uses, as a marker that shows its arguments.
extern const char* const MARKER_MESSAGES;

// Little-endian fields of a 236-byte record kept as a string.
uint16_t word16(const std::string& bytes, int offset);
int32_t word32(const std::string& bytes, int offset);
void setWord16(std::string& bytes, int offset, uint16_t value);
void setWord32(std::string& bytes, int offset, int32_t value);

// 236 bytes from a seed, every value turning up, text-mode traps included.
std::string noiseRecord(uint32_t seed);

class Observer : public HostObserver {
 public:
  struct Call {
    int channel;
    std::string module;
    int returned;
    uint16_t moduleState;
    uint16_t subState;
  };
  void sent(int channel, std::string_view bytes) override;
  void called(int channel, std::string_view moduleKey, int returned, uint16_t moduleState,
              uint16_t subState) override;
  void status(std::string_view title, std::string_view detail) override;
  void logged(std::string_view line) override;

  std::map<int, std::string> sends;  // everything sent, by channel
  std::vector<Call> calls;
  std::vector<std::string> statuses;  // "title: detail"
  std::vector<std::string> logs;
};

class Bench {
 public:
  explicit Bench(int channels = 2);
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Starts the host with the game and GUNMO. The disk gets the message
  // file, GUNMO.MDF and the game's IGMLIST.DAT entry first, unless the
  // caller put them there already.
  void start(const std::string& messages = MARKER_MESSAGES);

  // What the game does to hand a player over: TEMP<channel>.TMP, then the
  // channel passed to GUNMO at its entry.
  void handOff(int channel, const std::string& contents);
  void pass(int channel);
  void type(int channel, std::string_view keys);

  uint16_t gunmoState() const;
  bool inShop(int channel) const;
  bool backInGame(int channel) const;  // with the game, at subState 32000
  // Sends on the channel since the last take.
  std::string take(int channel);

  FakeDisk disk;
  // What the host is given instead of `disk` when set before start(): a
  // wrapper of `disk` that injects faults.
  DiskInterface* hostDisk = nullptr;
  Observer seen;
  std::unique_ptr<Host> host;
  int channels;

 private:
  std::map<int, size_t> taken_;
};

// Points the module's globals at nothing, as before its first start-up.
void resetModuleGlobals();

}  // namespace fuzzbench
