/*
 * Puts the module back to its unstarted state, stands in for the game and records what the host
 * reports. A test resets the globals, lets the host run the game's start-up and then GUNMO's, and
 * reads the observer's lists afterwards. The observer copies each text it is given, so the lists
 * stay valid after the call. The record helpers do no bounds checks: the string must already reach
 * past the field.
 */
#include "testsupport/module_test_support.h"

#include <cstring>

#include "frame/channel_state.h"
#include "frame/startup.h"

// Each %s shows one argument, so message 5 for Bob is sent as "<5:Bob>".
const char* const MARKER_MESSAGES =
    "@option 1 yes\n"
    "@message 3\n<3>\n@end\n"
    "@message 4\n<4>\n@end\n"
    "@message 5\n<5:%s>\n@end\n"
    "@message 6\n<6>\n@end\n"
    "@message 7\n<7>\n@end\n"
    "@message 8\n<8>\n@end\n"
    "@message 9\n<9:%s:%s>\n@end\n"
    "@message 10\n<10>\n@end\n"
    "@message 11\n<11>\n@end\n"
    "@message 12\n<12>\n@end\n"
    "@message 13\n<13>\n@end\n"
    "@message 14\n<14:%s>\n@end\n"
    "@message 15\n<15:%s:%s>\n@end\n"
    "@message 16\n<16>\n@end\n"
    "@message 17\n<17>\n@end\n"
    "@message 18\n<18>\n@end\n"
    "@message 19\n<19>\n@end\n"
    "@message 20\n<20>\n@end\n";

// The pointers are dropped, not freed, so no host may still be using them: the fixture destroys
// its host first.
void resetModuleGlobals() {
  std::memset(keySlots, 0, sizeof keySlots);
  std::memset(&moduleDescriptor, 0, sizeof moduleDescriptor);
  visits = nullptr;
  players = nullptr;
  messageHandle = 0;
  stateNumber = 0;
}

namespace {

// Static storage keeps the address given to hostRegister valid after the start-up returns.
ModuleDescriptor gameDescriptor = {};
int gameInput() { return 1; }

}  // namespace

void gameStandInStartup() {
  gameDescriptor = {};
  std::strcpy(gameDescriptor.description, "Game");
  gameDescriptor.input = gameInput;
  hostRegister(&gameDescriptor);
}

uint16_t word16(const std::string& bytes, int offset) {
  // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended over the other one.
  // Bytes E8 03 give 0x03E8, which is 1000.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

int32_t word32(const std::string& bytes, int offset) {
  uint32_t value = 0;
  // The highest byte goes in first and is shifted up by the later ones; unsigned arithmetic keeps
  // negative amounts well defined.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return static_cast<int32_t>(value);
}

void setWord16(std::string& bytes, int offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void setWord32(std::string& bytes, int offset, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::string noiseRecord(uint32_t seed) {
  std::string bytes(PLAYER_RECORD_SIZE, '\0');
  uint32_t state = 2166136261u ^ seed;
  for (char& byte : bytes) {
    // Unsigned overflow wraps, so a seed gives the same record on every run.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

void RecordingObserver::sent(int channel, std::string_view bytes) {
  sends.push_back({channel, std::string(bytes)});
}

void RecordingObserver::called(int channel, std::string_view moduleKey, int returned,
                               uint16_t moduleState, uint16_t subState) {
  // A channel outside the key slots is recorded with slot 0 instead of being read out of bounds.
  const uint8_t slot = channel >= 0 && channel < KEY_SLOT_COUNT ? keySlots[channel] : 0;
  calls.push_back({channel, std::string(moduleKey), returned, moduleState, subState, slot});
}

void RecordingObserver::status(std::string_view title, std::string_view detail) {
  statuses.push_back({std::string(title), std::string(detail)});
}

void RecordingObserver::logged(std::string_view line) { logs.emplace_back(line); }

int RecordingObserver::callsOf(const std::string& module) const {
  int count = 0;
  for (const CallSeen& call : calls) count += call.module == module;
  return count;
}

std::string RecordingObserver::sentTo(int channel) const {
  std::string bytes;
  for (const SendSeen& send : sends) {
    if (send.channel == channel) bytes += send.bytes;
  }
  return bytes;
}
