// A call's channel held while the syncs of the files it wrote are done on
// the sync service: the call's output, its injected events (the hand-back
// to the game) and its caller's keys wait, so that no caller sees the
// outcome of a visit that a power cut could still undo; the other channels
// go on meanwhile.
#include "host/host_impl.h"

namespace {

constexpr std::string_view kNotSavedLine = "\nYour visit may not have been saved.\n";

}  // namespace

void Host::Impl::holdForSync(std::unique_ptr<PendingSync> sync) {
  HostChannel& chan = channels[static_cast<size_t>(callChannel)];
  if (!chan.hold) {
    chan.hold = std::make_shared<SyncHold>(callChannel);
    if (config.observer) config.observer->holdBegan(callChannel);
  }
  ++chan.hold->waiting;
  uint64_t ticket = nextSyncTicket++;
  syncsInFlight.emplace(ticket, chan.hold);
  config.syncs->submit(ticket, std::move(sync));
}

void Host::Impl::releaseHold(const std::shared_ptr<SyncHold>& hold) {
  const int channel = hold->channel;
  HostChannel& chan = channels[static_cast<size_t>(channel)];
  chan.hold.reset();
  if (config.observer) config.observer->holdEnding(channel);
  send(channel, hold->output);
  if (hold->failed) send(channel, kNotSavedLine);
  for (int event = 0; event < hold->events; ++event) injected.push_back(channel);
  for (uint8_t key : hold->keys) typedAhead.emplace_back(channel, key);
  runWaitingEvents();
  if (config.observer) config.observer->holdEnded(channel);
}

void Host::synced(const SyncResult& result) {
  Impl& h = *impl_;
  auto found = h.syncsInFlight.find(result.ticket);
  if (found == h.syncsInFlight.end()) return;
  std::shared_ptr<SyncHold> hold = std::move(found->second);
  h.syncsInFlight.erase(found);
  --hold->waiting;
  if (!result.ok) {
    hold->failed = true;
    h.log("channel " + std::to_string(hold->channel) + ": " + result.path +
          " did not reach the disk (sync failed: " + result.error + "); " +
          (hold->gone ? "its caller had hung up" : "the caller is told the visit may not be saved"));
  }
  if (hold->waiting > 0 || hold->gone) return;
  if (h.channels[static_cast<size_t>(hold->channel)].hold != hold) return;
  h.releaseHold(hold);
}

bool Host::holding(int channel) const {
  if (channel < 0 || channel >= channels()) return false;
  return impl_->channels[static_cast<size_t>(channel)].hold != nullptr;
}
