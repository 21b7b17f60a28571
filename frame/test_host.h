// Test support for the frame: a stand-in host on a fake disk with GUNMO's
// files, the shared observer that records what the host does, and a
// stand-in for the shop's entry that puts a channel into keystroke mode.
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
#include "testsupport/module_test_support.h"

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

// A frame test with GUNMO loaded first, as state 1.
class LoadedFrameTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    startHost().load(gunmoModule());
    ASSERT_EQ(host->stateOf("GUNMO"), 1);
  }
};
