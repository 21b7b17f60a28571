/*
 * Drives the shop module as a game would: a hand-off becomes a file plus a state change, keys go
 * in byte by byte, and output is read back from the observer. start() creates the host, so
 * hand-offs, keys and state queries must follow it.
 */
#include "fuzz/fuzz_bench.h"

#include "frame/channel_state.h"
#include "frame/startup.h"

namespace fuzzbench {

Bench::Bench(int channelCount) : channels(channelCount) { resetModuleGlobals(); }

Bench::~Bench() {
  // Members die after this body, so without this the host would outlive the reset.
  host.reset();
  resetModuleGlobals();
}

void Bench::start(const std::string& messages) {
  if (!disk.get("gunmo.mcv")) disk.put("gunmo.mcv", messages);
  if (!disk.get("GUNMO.MDF")) disk.put("GUNMO.MDF", "Description: Cuban Gunmonger\n");
  if (!disk.get("IGMLIST.DAT")) {
    // One three-line step of returnToGame()'s walk.
    disk.put("IGMLIST.DAT", std::string(GAME_KEY_LINE) + std::to_string(GAME_STATE) + "\nGame\n");
  }
  HostConfig config;
  config.channels = channels;
  config.disk = hostDisk != nullptr ? hostDisk : &disk;
  config.observer = &seen;
  host = std::make_unique<Host>(config);
  host->load({"QVURN", gameStandInStartup});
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
  // Without the zero test, a channel in state 0 would pass whenever the lookup gives 0.
  return gunmoState() != 0 && host->user(channel).moduleState == gunmoState();
}

bool Bench::backInGame(int channel) const {
  return host->user(channel).moduleState == GAME_STATE && host->user(channel).subState == 32000;
}

std::string Bench::take(int channel) {
  std::string taken;
  // A reference, so the loop moves the channel's saved index, 0 at first. After sends on channels
  // 0, 1, 0, take(0) joins two and stores 3.
  size_t& from = taken_[channel];
  for (; from < seen.sends.size(); ++from) {
    if (seen.sends[from].channel == channel) taken += seen.sends[from].bytes;
  }
  return taken;
}

}  // namespace fuzzbench
