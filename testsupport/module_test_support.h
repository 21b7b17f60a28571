// What every test of the module on the stand-in host needs alike: the
// module's globals put back as before a first start-up, the shop's messages
// as markers that show their arguments, little-endian fields of a player
// record kept as a string, a game that GUNMO hands players back to, and an
// observer that records what the host did.
//
// Ownership: nothing here owns a host. The module's globals outlive every
// host, so whoever starts one resets them before and after.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/standin.h"

// The game: the first module loaded, under this key.
constexpr uint16_t GAME_STATE = 1;
inline const char* const GAME_KEY_LINE = "QVURN\n";
inline const char* const PLAYER_FILE = "QVURN/PLAYER.DAT";  // as the FakeDisk holds it

// Every message the shop uses, as a marker that shows its arguments.
extern const char* const MARKER_MESSAGES;

// Points the module's globals at nothing, as before its first start-up.
void resetModuleGlobals();

// The game's start-up: registers a module whose every call, a player
// handed back included, just returns 1.
void gameStandInStartup();

// Little-endian fields of a 236-byte record kept as a string.
uint16_t word16(const std::string& bytes, int offset);
int32_t word32(const std::string& bytes, int offset);
void setWord16(std::string& bytes, int offset, uint16_t value);
void setWord32(std::string& bytes, int offset, int32_t value);

// 236 bytes from a seed, every byte value turning up, text-mode traps included.
std::string noiseRecord(uint32_t seed);

struct CallSeen {
  int channel;
  std::string module;
  int returned;
  uint16_t moduleState;
  uint16_t subState;
  uint8_t keySlot;  // keySlots[channel] as the call left it
};

struct SendSeen {
  int channel;
  std::string bytes;
};

struct StatusSeen {
  std::string title;
  std::string detail;
};

// Keeps everything the host reports, in order.
class RecordingObserver : public HostObserver {
 public:
  void sent(int channel, std::string_view bytes) override;
  void called(int channel, std::string_view moduleKey, int returned, uint16_t moduleState,
              uint16_t subState) override;
  void status(std::string_view title, std::string_view detail) override;
  void logged(std::string_view line) override;

  int callsOf(const std::string& module) const;
  // Every byte sent to the channel, in order.
  std::string sentTo(int channel) const;

  std::vector<CallSeen> calls;
  std::vector<SendSeen> sends;
  std::vector<StatusSeen> statuses;
  std::vector<std::string> logs;
};
