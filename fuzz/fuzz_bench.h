// The bench that every fuzz target, the model test and the fault test drive
// the real module on: the stand-in host over a FakeDisk, a one-line game
// ("QVURN", state 1) that GUNMO hands players back to, GUNMO itself, and the
// shared observer that keeps what the host did.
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

#include "host/disk.h"
#include "host/standin.h"
#include "testsupport/module_test_support.h"

namespace fuzzbench {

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
  RecordingObserver seen;
  std::unique_ptr<Host> host;
  int channels;

 private:
  std::map<int, size_t> taken_;
};

}  // namespace fuzzbench
