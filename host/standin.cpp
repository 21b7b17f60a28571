// The Host of host/standin.h: what the BBS (or a test) does to the stand-in
// host from outside a module's call. Each entry checks its channel, then
// hands the work to the dispatch loop of host.cpp.
#include <cstdlib>
#include <stdexcept>

#include "host/host_impl.h"

namespace {
constexpr int kMaxChannels = 256;
}  // namespace

// The checks come before any change, so a failed one leaves currentHost and the host globals as
// they were. Counts of 1 and 256 pass; 0 and 257 throw.
Host::Host(const HostConfig& config) {
  if (config.channels < 1 || config.channels > kMaxChannels) {
    throw std::invalid_argument("a host has 1 to 256 channels, not " +
                                std::to_string(config.channels));
  }
  if (!config.disk) throw std::invalid_argument("a host needs a disk");
  if (currentHost) throw std::logic_error("only one Host may exist at a time");
  impl_ = std::make_unique<Impl>(config);
  impl_->channels.resize(static_cast<size_t>(config.channels));
  currentHost = impl_.get();
  impl_->endCall();
  hostChannelCount = config.channels;
  hostChannel = 0;
}

// Modules go down in the reverse of their table order while currentHost is still set, so their
// shutdown routines can still call the host. Storage is freed after the last of them, because a
// routine may still read its blocks.
Host::~Host() {
  for (auto row = impl_->modules.rbegin(); row != impl_->modules.rend(); ++row) {
    if (row->running) shutdown(row->module.key);
  }
  impl_->closeAllFiles();
  for (void* block : impl_->storage) std::free(block);
  impl_->storage.clear();
  impl_->endCall();
  currentHost = nullptr;
  hostChannelCount = 0;
  hostChannel = 0;
}

void Host::load(const HostModule& module) {
  Impl& h = *impl_;
  if (!module.startup || module.key.empty()) {
    h.log("module \"" + module.key + "\" has no key or no start-up routine; not loaded");
    return;
  }
  // A module that was shut down keeps its row, so loading its key again reuses that row instead of
  // adding a second one.
  HostModuleRow* row = h.rowFor(module.key);
  if (row && row->running) {
    h.log("module " + module.key + " is running already; not loaded again");
    return;
  }
  if (!row) {
    h.modules.push_back(HostModuleRow{module, 0, false, {}});
    row = &h.modules.back();
  }
  // Called from reboot, `module` refers to this very row's module, and the assignment is then to
  // itself and changes nothing.
  row->module = module;
  h.starting = row;
  hostChannelCount = static_cast<int>(h.channels.size());
  hostChannel = 0;
  hostUser = nullptr;
  h.output.clear();
  module.startup();
  // No caller is behind a start-up, so text it left unsent is dropped.
  h.output.clear();
  h.starting = nullptr;
  if (row->running) {
    h.log("module " + module.key + " started as state " + std::to_string(row->state));
  } else {
    h.log("module " + module.key + " registered nothing during its start-up; it is not called");
  }
  h.runWaitingEvents();
}

void Host::shutdown(const std::string& key) {
  HostModuleRow* row = impl_->rowFor(key);
  if (!row || !row->running) return;
  row->running = false;  // no call reaches it from here on, not even during its shutdown
  if (row->descriptor.shutdown) row->descriptor.shutdown();
  impl_->output.clear();
  impl_->log("module " + key + " shut down");
  impl_->runWaitingEvents();
}

// shutdown leaves the row in the table, so its key and start-up routine are still there for load.
// A module that has a row but is not running is simply started.
void Host::reboot(const std::string& key) {
  HostModuleRow* row = impl_->rowFor(key);
  if (!row) {
    impl_->log("module " + key + " is not loaded; nothing to reboot");
    return;
  }
  shutdown(key);
  load(row->module);
}

// 0 is the top level's number, so it can also stand for a module that is not loaded or not
// running.
uint16_t Host::stateOf(const std::string& key) const {
  const HostModuleRow* row = impl_->rowFor(key);
  return row && row->running ? row->state : 0;
}

std::string Host::keyOf(uint16_t state) const {
  HostModuleRow* row = state == 0 ? nullptr : impl_->runningModuleFor(state);
  return row ? row->module.key : "";
}

int Host::channels() const { return static_cast<int>(impl_->channels.size()); }

namespace {
// Must run before the casts to size_t: channel -1 would become a huge index there.
void checkChannel(const Host& host, int channel) {
  if (channel < 0 || channel >= host.channels()) {
    throw std::out_of_range("no channel " + std::to_string(channel));
  }
}
}  // namespace

HostUserRecord& Host::user(int channel) {
  checkChannel(*this, channel);
  return impl_->channels[static_cast<size_t>(channel)].user;
}

void Host::receive(int channel, uint8_t character) {
  checkChannel(*this, channel);
  impl_->receive(channel, character);
  impl_->runWaitingEvents();
}

void Host::inject(int channel) {
  checkChannel(*this, channel);
  impl_->injected.push_back(channel);
  impl_->runWaitingEvents();
}

void Host::hangup(int channel) {
  checkChannel(*this, channel);
  HostChannel& chan = impl_->channels[static_cast<size_t>(channel)];
  chan.interceptor = nullptr;
  chan.line.clear();
  chan.words.clear();
  chan.user = HostUserRecord{};
  chan.lineAtATime = false;
  chan.interceptedLast = false;
  if (chan.hold) {
    // Its sync goes on; what it held was the caller's who has gone.
    chan.hold->gone = true;
    chan.hold->output.clear();
    chan.hold->events = 0;
    chan.hold->keys.clear();
    // Lets go of the channel's share only: syncsInFlight keeps the hold until its results arrive,
    // and synced then sees `gone` and does no more than log a failure. A new caller starts without
    // a hold.
    chan.hold.reset();
  }
  impl_->dropEventsOf(channel);
  std::erase_if(impl_->typedAhead, [&](const auto& typed) { return typed.first == channel; });
}

void Host::toTopLevel(int channel, std::string_view line) {
  checkChannel(*this, channel);
  impl_->takeToTopLevel(channel, line);
  impl_->runWaitingEvents();
}

void Host::sendLine(int channel, std::string_view text) {
  checkChannel(*this, channel);
  impl_->send(channel, text);
}

void Host::setEcho(int channel, bool echo) {
  checkChannel(*this, channel);
  HostChannel& chan = impl_->channels[static_cast<size_t>(channel)];
  if (chan.echo == echo) return;
  chan.echo = echo;
  if (impl_->config.observer) impl_->config.observer->echoTurned(channel, echo);
}

void Host::setLineAtATime(int channel, bool lines) {
  checkChannel(*this, channel);
  HostChannel& chan = impl_->channels[static_cast<size_t>(channel)];
  chan.lineAtATime = lines;
  // A key that went to the interceptor before the switch no longer counts: after "v" and then this
  // call, a line end is Enter.
  chan.interceptedLast = false;
}

// true and false are both stored as overrides and nullopt erases the entry, so an answer of false
// differs from no override.
void Host::setOption(int channel, int option, std::optional<bool> answer) {
  checkChannel(*this, channel);
  std::map<int, bool>& options = impl_->channels[static_cast<size_t>(channel)].options;
  if (answer) {
    options[option] = *answer;
  } else {
    options.erase(option);
  }
}

size_t Host::storageUsed() const { return impl_->storageUsed; }
