// Test support for the frame: a stand-in host on a fake disk with GUNMO's
// files, an observer that records what the host does, and a stand-in for
// the shop's entry that puts a channel into keystroke mode.
//
// The module's globals outlive each Host, so the fixture resets them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/channel_state.h"
#include "frame/keystroke.h"
#include "frame/startup.h"
#include "host/disk.h"
#include "host/standin.h"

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

class RecordingObserver : public HostObserver {
 public:
  void sent(int channel, std::string_view bytes) override {
    sends.push_back({channel, std::string(bytes)});
  }
  void called(int channel, std::string_view moduleKey, int returned, uint16_t moduleState,
              uint16_t subState) override {
    const uint8_t slot = channel >= 0 && channel < KEY_SLOT_COUNT ? keySlots[channel] : 0;
    calls.push_back({channel, std::string(moduleKey), returned, moduleState, subState, slot});
  }
  void status(std::string_view title, std::string_view detail) override {
    statuses.push_back({std::string(title), std::string(detail)});
  }

  int callsOf(const std::string& module) const {
    int count = 0;
    for (const CallSeen& call : calls) count += call.module == module;
    return count;
  }

  std::vector<CallSeen> calls;
  std::vector<SendSeen> sends;
  std::vector<StatusSeen> statuses;
};

inline const char* const ENTRY_TITLE = "`4\xDC\xDF `2Cuban Gunmonger `4\xDF\xDC\n";
inline const char* const SUCCESS_TITLE = "VURN IGM \"Gunmonger\" v1.10";
inline const char* const ESCAPE_PROMPT = "Type a line to go back: ";

// The entry that GUNMO appends with state number `state`.
inline std::string moduleEntry(int state) {
  return "GUNMO\n" + std::to_string(state) + "\n" + ENTRY_TITLE;
}

inline void putModuleFiles(FakeDisk& disk) {
  disk.put("gunmo.mcv",
           "# Frame test messages\n"
           "@option 1 yes\n"
           "@message 7\n" +
               std::string(ESCAPE_PROMPT) +
               "\n"
               "@end\n");
  disk.put("GUNMO.MDF", "# test\nDescription: Cuban Gunmonger\n");
}

inline void resetModuleGlobals() {
  std::memset(keySlots, 0, sizeof keySlots);
  std::memset(&moduleDescriptor, 0, sizeof moduleDescriptor);
  visits = nullptr;
  players = nullptr;
  messageHandle = 0;
  stateNumber = 0;
}

inline HostModule gunmoModule() { return {"GUNMO", _INIT__ARSNL}; }

// Stands in for the shop's entry: arms the interceptor the way the shop
// does, then passes the channel to GUNMO at `shopEntrySubState`.
namespace keystroke_entry {
inline uint16_t targetSubState = 0;
inline ModuleDescriptor descriptor = {};
inline int onInput() {
  commsSetInterceptor(hostChannel, interceptKey);
  hostUser->moduleState = static_cast<uint16_t>(stateNumber);
  hostUser->subState = targetSubState;
  return 1;
}
inline void startup() {
  descriptor = {};
  std::strcpy(descriptor.description, "Keystroke entry");
  descriptor.input = onInput;
  hostRegister(&descriptor);
}
}  // namespace keystroke_entry

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModuleGlobals();
    putModuleFiles(disk);
  }
  void TearDown() override {
    host.reset();
    resetModuleGlobals();
  }

  Host& startHost(HostConfig config = {}) {
    config.disk = &disk;
    config.observer = &observer;
    host = std::make_unique<Host>(config);
    return *host;
  }

  // Loads GUNMO and the stand-in entry; channel goes to GUNMO in keystroke
  // mode at subState.
  void enterKeystrokeMode(int channel, uint16_t subState) {
    if (host->stateOf("KEYENTRY") == 0) {
      host->load({"KEYENTRY", keystroke_entry::startup});
    }
    keystroke_entry::targetSubState = subState;
    host->user(channel).moduleState = host->stateOf("KEYENTRY");
    host->user(channel).subState = 0;
    host->inject(channel);
    ASSERT_EQ(host->user(channel).moduleState, host->stateOf("GUNMO"));
  }

  void type(int channel, const std::string& text) {
    for (char c : text) host->receive(channel, static_cast<uint8_t>(c));
  }

  FakeDisk disk;
  RecordingObserver observer;
  std::unique_ptr<Host> host;
};
