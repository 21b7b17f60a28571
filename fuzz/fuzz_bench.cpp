#include "fuzz/fuzz_bench.h"

#include <cstring>

#include "frame/channel_state.h"
#include "frame/startup.h"

namespace fuzzbench {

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

uint16_t word16(const std::string& bytes, int offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

int32_t word32(const std::string& bytes, int offset) {
  uint32_t value = 0;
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
  std::string bytes(236, '\0');
  uint32_t state = 2166136261u ^ seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

void Observer::sent(int channel, std::string_view bytes) { sends[channel].append(bytes); }

void Observer::called(int channel, std::string_view moduleKey, int returned,
                      uint16_t moduleState, uint16_t subState) {
  calls.push_back({channel, std::string(moduleKey), returned, moduleState, subState});
}

void Observer::status(std::string_view title, std::string_view detail) {
  statuses.push_back(std::string(title) + ": " + std::string(detail));
}

void Observer::logged(std::string_view line) { logs.emplace_back(line); }

namespace {

ModuleDescriptor gameDescriptor = {};
int gameInput() { return 1; }
void gameStartup() {
  gameDescriptor = {};
  std::strcpy(gameDescriptor.description, "Game");
  gameDescriptor.input = gameInput;
  hostRegister(&gameDescriptor);
}

}  // namespace

void resetModuleGlobals() {
  std::memset(keySlots, 0, sizeof keySlots);
  std::memset(&moduleDescriptor, 0, sizeof moduleDescriptor);
  visits = nullptr;
  players = nullptr;
  messageHandle = 0;
  stateNumber = 0;
}

Bench::Bench(int channelCount) : channels(channelCount) { resetModuleGlobals(); }

Bench::~Bench() {
  host.reset();
  resetModuleGlobals();
}

void Bench::start(const std::string& messages) {
  if (!disk.get("gunmo.mcv")) disk.put("gunmo.mcv", messages);
  if (!disk.get("GUNMO.MDF")) disk.put("GUNMO.MDF", "Description: Cuban Gunmonger\n");
  if (!disk.get("IGMLIST.DAT")) {
    disk.put("IGMLIST.DAT", std::string(GAME_KEY_LINE) + std::to_string(GAME_STATE) + "\nGame\n");
  }
  HostConfig config;
  config.channels = channels;
  config.disk = hostDisk != nullptr ? hostDisk : &disk;
  config.observer = &seen;
  host = std::make_unique<Host>(config);
  host->load({"QVURN", gameStartup});
  host->load({"GUNMO", _INIT__ARSNL});
}

void Bench::handOff(int channel, const std::string& contents) {
  disk.put("TEMP" + std::to_string(channel) + ".TMP", contents);
  pass(channel);
}

void Bench::pass(int channel) {
  host->hangup(channel);  // a fresh line: no interceptor, nothing typed
  host->user(channel).moduleState = gunmoState();
  host->user(channel).subState = 0;
  host->inject(channel);
}

void Bench::type(int channel, std::string_view keys) {
  for (char key : keys) host->receive(channel, static_cast<uint8_t>(key));
}

uint16_t Bench::gunmoState() const { return host->stateOf("GUNMO"); }

bool Bench::inShop(int channel) const {
  return gunmoState() != 0 && host->user(channel).moduleState == gunmoState();
}

bool Bench::backInGame(int channel) const {
  return host->user(channel).moduleState == GAME_STATE && host->user(channel).subState == 32000;
}

std::string Bench::take(int channel) {
  const std::string& all = seen.sends[channel];
  size_t& from = taken_[channel];
  std::string taken = all.substr(from);
  from = all.size();
  return taken;
}

}  // namespace fuzzbench
