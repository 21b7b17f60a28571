// Test support for the shop: a stand-in host on a fake disk holding GUNMO's
// files with marker texts ("<5:%s>"), a small game that registers first and
// takes players back, and a visitor on one channel whose transcript is the
// list of sends since the last look.
//
// The module's globals outlive each Host, so the fixture resets them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/channel_state.h"
#include "frame/startup.h"
#include "gamelink/player.h"
#include "host/disk.h"
#include "host/standin.h"

using Sends = std::vector<std::string>;

// Every message the shop uses, as a marker that shows its arguments.
inline const char* const MARKER_MESSAGES =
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

inline const char* const GAME_KEY_LINE = "QVURN\n";
inline const char* const PLAYER_FILE = "QVURN/PLAYER.DAT";
inline const char* const HAND_OFF_FILE = "TEMP0.TMP";
constexpr int VISIT_CHANNEL = 0;
constexpr int VISIT_RECORD = 1;  // record 0 stays another player's
constexpr uint16_t GAME_STATE = 1;

// The fields of a player record that the shop reads and writes.
struct PlayerFields {
  std::string name = "Bob";
  uint16_t weaponNumber = 0;
  std::string weaponName = "Fists!";
  int32_t gold = 1000;
  uint16_t strength = 100;
};

// A record whose every byte outside the fields has a value of its own, so
// a byte the shop should carry through shows when it does not.
inline std::string playerBytes(const PlayerFields& fields, int seed) {
  std::string bytes(PLAYER_RECORD_SIZE, '\0');
  for (int i = 0; i < PLAYER_RECORD_SIZE; ++i) bytes[i] = static_cast<char>((i * 37 + seed) & 0xFF);
  bytes[PLAYER_NAME] = static_cast<char>(fields.name.size());
  fields.name.copy(&bytes[PLAYER_NAME + 1], fields.name.size());
  bytes[PLAYER_WEAPON_NUMBER] = static_cast<char>(fields.weaponNumber & 0xFF);
  bytes[PLAYER_WEAPON_NUMBER + 1] = static_cast<char>(fields.weaponNumber >> 8);
  bytes[PLAYER_WEAPON_NAME] = static_cast<char>(fields.weaponName.size());
  fields.weaponName.copy(&bytes[PLAYER_WEAPON_NAME + 1], fields.weaponName.size());
  if (fields.weaponName.size() < static_cast<size_t>(PLAYER_WEAPON_NAME_ROOM)) {
    bytes[PLAYER_WEAPON_NAME + 1 + fields.weaponName.size()] = '\0';
  }
  const uint32_t gold = static_cast<uint32_t>(fields.gold);
  for (int i = 0; i < 4; ++i) bytes[PLAYER_GOLD + i] = static_cast<char>((gold >> (8 * i)) & 0xFF);
  bytes[PLAYER_STRENGTH] = static_cast<char>(fields.strength & 0xFF);
  bytes[PLAYER_STRENGTH + 1] = static_cast<char>(fields.strength >> 8);
  return bytes;
}

inline uint16_t word16(const std::string& bytes, int offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

inline int32_t word32(const std::string& bytes, int offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return static_cast<int32_t>(value);
}

// The record after the shop set its fields as a purchase or sale does:
// every other byte as it was.
inline std::string withFields(std::string bytes, uint16_t weaponNumber, const std::string& weaponName,
                              int32_t gold, uint16_t strength) {
  bytes[PLAYER_WEAPON_NUMBER] = static_cast<char>(weaponNumber & 0xFF);
  bytes[PLAYER_WEAPON_NUMBER + 1] = static_cast<char>(weaponNumber >> 8);
  bytes[PLAYER_WEAPON_NAME] = static_cast<char>(weaponName.size());
  weaponName.copy(&bytes[PLAYER_WEAPON_NAME + 1], weaponName.size());
  bytes[PLAYER_WEAPON_NAME + 1 + weaponName.size()] = '\0';
  const uint32_t bits = static_cast<uint32_t>(gold);
  for (int i = 0; i < 4; ++i) bytes[PLAYER_GOLD + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  bytes[PLAYER_STRENGTH] = static_cast<char>(strength & 0xFF);
  bytes[PLAYER_STRENGTH + 1] = static_cast<char>(strength >> 8);
  return bytes;
}

class ShopObserver : public HostObserver {
 public:
  struct Call {
    int channel;
    std::string module;
    int returned;
    uint16_t moduleState;
    uint16_t subState;
  };

  void sent(int channel, std::string_view bytes) override {
    if (channel == VISIT_CHANNEL) sends.emplace_back(bytes);
  }
  void called(int channel, std::string_view moduleKey, int returned, uint16_t moduleState,
              uint16_t subState) override {
    calls.push_back({channel, std::string(moduleKey), returned, moduleState, subState});
  }
  void logged(std::string_view line) override { logs.emplace_back(line); }

  Sends sends;
  std::vector<Call> calls;
  std::vector<std::string> logs;
};

// The game's side of a visit: it registers before GUNMO and, when a player
// comes back, answers the injected event.
namespace shop_test_game {
inline ModuleDescriptor descriptor = {};
inline int onInput() { return 1; }
inline void startup() {
  descriptor = {};
  std::strcpy(descriptor.description, "Game");
  descriptor.input = onInput;
  hostRegister(&descriptor);
}
}  // namespace shop_test_game

class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetGlobals();
    disk.put("gunmo.mcv", MARKER_MESSAGES);
    disk.put("GUNMO.MDF", "Description: Cuban Gunmonger\n");
    disk.put("IGMLIST.DAT", std::string(GAME_KEY_LINE) + std::to_string(GAME_STATE) + "\nGame\n");
    HostConfig config;
    config.channels = 4;
    config.disk = &disk;
    config.observer = &seen;
    host = std::make_unique<Host>(config);
    host->load({"QVURN", shop_test_game::startup});
    host->load({"GUNMO", _INIT__ARSNL});
    ASSERT_EQ(host->stateOf("QVURN"), GAME_STATE);
    ASSERT_NE(host->stateOf("GUNMO"), 0);
  }

  void TearDown() override {
    host.reset();
    resetGlobals();
  }

  static void resetGlobals() {
    std::memset(keySlots, 0, sizeof keySlots);
    visits = nullptr;
    players = nullptr;
    messageHandle = 0;
    stateNumber = 0;
  }

  // PLAYER.DAT with another player in record 0 and the visitor in record 1.
  void putPlayer(const PlayerFields& fields) { putPlayerBytes(playerBytes(fields, 11)); }
  void putPlayerBytes(const std::string& visitor) {
    PlayerFields other;
    other.name = "Other";
    disk.put(PLAYER_FILE, playerBytes(other, 5) + visitor);
  }

  void putHandOff(const std::string& text = std::string(GAME_KEY_LINE) + "1\n") {
    disk.put(HAND_OFF_FILE, text);
  }

  // The game passes the channel to GUNMO, as after writing the hand-off.
  void pass() {
    host->user(VISIT_CHANNEL).moduleState = host->stateOf("GUNMO");
    host->user(VISIT_CHANNEL).subState = SUB_ENTRY;
    host->inject(VISIT_CHANNEL);
  }

  // A visitor with the fields, past the entry: the intro and menu are taken.
  void visit(const PlayerFields& fields) { visitBytes(playerBytes(fields, 11)); }
  void visitBytes(const std::string& visitor) {
    putPlayerBytes(visitor);
    putHandOff();
    pass();
    ASSERT_EQ(subState(), SUB_MENU);
    take();
  }

  void type(const std::string& keys) {
    for (char key : keys) host->receive(VISIT_CHANNEL, static_cast<uint8_t>(key));
  }

  // The sends on the visit's channel since the last take.
  Sends take() {
    Sends taken(seen.sends.begin() + static_cast<long>(taken_), seen.sends.end());
    taken_ = seen.sends.size();
    return taken;
  }

  uint16_t subState() { return host->user(VISIT_CHANNEL).subState; }
  uint16_t moduleState() { return host->user(VISIT_CHANNEL).moduleState; }
  bool backInGame() {
    return moduleState() == GAME_STATE && subState() == SUB_RETURNED;
  }

  // The visitor's record as the file holds it.
  std::string fileRecord() {
    std::string file = disk.get(PLAYER_FILE).value_or("");
    if (file.size() < 2u * PLAYER_RECORD_SIZE) return "";
    return file.substr(PLAYER_RECORD_SIZE * VISIT_RECORD, PLAYER_RECORD_SIZE);
  }

  // The other player's record, which no visit may touch.
  std::string otherRecord() {
    return disk.get(PLAYER_FILE).value_or("").substr(0, PLAYER_RECORD_SIZE);
  }

  int gunmoCalls() {
    int count = 0;
    for (const ShopObserver::Call& call : seen.calls) count += call.module == "GUNMO";
    return count;
  }

  // The visitor's working copy.
  std::string workingCopy() {
    const PlayerRecord& record = players[VISIT_CHANNEL];
    return std::string(reinterpret_cast<const char*>(record.bytes), PLAYER_RECORD_SIZE);
  }

  static std::string menu(const std::string& name = "Bob") { return "<5:" + name + ">"; }

  FakeDisk disk;
  ShopObserver seen;
  std::unique_ptr<Host> host;

 private:
  size_t taken_ = 0;
};
