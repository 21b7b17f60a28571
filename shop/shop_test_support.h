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
#include "testsupport/module_test_support.h"

using Sends = std::vector<std::string>;

inline const char* const HAND_OFF_FILE = "TEMP0.TMP";
constexpr int VISIT_CHANNEL = 0;
constexpr int VISIT_RECORD = 1;  // record 0 stays another player's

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
  setWord16(bytes, PLAYER_WEAPON_NUMBER, fields.weaponNumber);
  bytes[PLAYER_WEAPON_NAME] = static_cast<char>(fields.weaponName.size());
  fields.weaponName.copy(&bytes[PLAYER_WEAPON_NAME + 1], fields.weaponName.size());
  if (fields.weaponName.size() < static_cast<size_t>(PLAYER_WEAPON_NAME_ROOM)) {
    bytes[PLAYER_WEAPON_NAME + 1 + fields.weaponName.size()] = '\0';
  }
  setWord32(bytes, PLAYER_GOLD, fields.gold);
  setWord16(bytes, PLAYER_STRENGTH, fields.strength);
  return bytes;
}

// The record after the shop set its fields as a purchase or sale does:
// every other byte as it was.
inline std::string withFields(std::string bytes, uint16_t weaponNumber, const std::string& weaponName,
                              int32_t gold, uint16_t strength) {
  setWord16(bytes, PLAYER_WEAPON_NUMBER, weaponNumber);
  bytes[PLAYER_WEAPON_NAME] = static_cast<char>(weaponName.size());
  weaponName.copy(&bytes[PLAYER_WEAPON_NAME + 1], weaponName.size());
  bytes[PLAYER_WEAPON_NAME + 1 + weaponName.size()] = '\0';
  setWord32(bytes, PLAYER_GOLD, gold);
  setWord16(bytes, PLAYER_STRENGTH, strength);
  return bytes;
}

class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModuleGlobals();
    disk.put("gunmo.mcv", MARKER_MESSAGES);
    disk.put("GUNMO.MDF", "Description: Cuban Gunmonger\n");
    disk.put("IGMLIST.DAT", std::string(GAME_KEY_LINE) + std::to_string(GAME_STATE) + "\nGame\n");
    startHost();
    ASSERT_EQ(host->stateOf("QVURN"), GAME_STATE);
    ASSERT_NE(host->stateOf("GUNMO"), 0);
  }

  void TearDown() override {
    host.reset();
    resetModuleGlobals();
  }

  // The host on the disk as it is, with the game and then GUNMO loaded.
  void startHost() {
    HostConfig config;
    config.channels = 4;
    config.disk = &disk;
    config.observer = &seen;
    host = std::make_unique<Host>(config);
    host->load({"QVURN", gameStandInStartup});
    host->load({"GUNMO", _INIT__ARSNL});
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
    Sends taken;
    for (; taken_ < seen.sends.size(); ++taken_) {
      if (seen.sends[taken_].channel == VISIT_CHANNEL) taken.push_back(seen.sends[taken_].bytes);
    }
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

  int gunmoCalls() { return seen.callsOf("GUNMO"); }
  // The calls of GUNMO that typing the keys makes.
  int gunmoCallsWhileTyping(const std::string& keys) {
    const int before = gunmoCalls();
    type(keys);
    return gunmoCalls() - before;
  }

  // The visitor's working copy.
  std::string workingCopy() {
    const PlayerRecord& record = players[VISIT_CHANNEL];
    return std::string(reinterpret_cast<const char*>(record.bytes), PLAYER_RECORD_SIZE);
  }

  static std::string menu(const std::string& name = "Bob") { return "<5:" + name + ">"; }

  FakeDisk disk;
  RecordingObserver seen;
  std::unique_ptr<Host> host;

 private:
  size_t taken_ = 0;
};
