// The stand-in BBS host: what programs (gunmo-bbs) and tests use to run
// modules. Modules themselves see only host/host.h.
//
// Ownership: one Host exists at a time and is the one that host/host.h
// serves while it lives. It owns the channels, the loaded modules' table,
// the open message files and every block from hostAllocZeroed. Its
// destructor shuts down every module still running (their shutdown
// routines run), then frees storage; the disk and the observer belong to
// the caller and must outlive the Host.
//
// One call at a time: every entry point below runs a module call (if any)
// to its end and then every event that the call left waiting (injected
// events), before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/disk.h"
#include "host/host.h"
#include "host/sync_thread.h"

// Receives what the host does, in the order in which it happens.
class HostObserver {
 public:
  virtual ~HostObserver() = default;
  // A send that delivered at least one byte: a module's hostSend, text left
  // by a call that returned 0, or one of the host's own lines.
  virtual void sent(int channel, std::string_view bytes) { (void)channel, (void)bytes; }
  // Echo of typed characters and line editing; not part of any send.
  virtual void echoed(int channel, std::string_view bytes) { (void)channel, (void)bytes; }
  // Echo was turned off (a password is being typed) or back on.
  virtual void echoTurned(int channel, bool on) { (void)channel, (void)on; }
  // A module's input routine returned.
  virtual void called(int channel, std::string_view moduleKey, int returned,
                      uint16_t moduleState, uint16_t subState) {
    (void)channel, (void)moduleKey, (void)returned, (void)moduleState, (void)subState;
  }
  virtual void status(std::string_view title, std::string_view detail) { (void)title, (void)detail; }
  // A line of the host's log, without the time.
  virtual void logged(std::string_view line) { (void)line; }
  // The call running on the channel closed a written file whose sync is
  // not done: from here its sends, its injected events and the keys the
  // host receives for the channel wait in the host, until the sync is done.
  virtual void holdBegan(int channel) { (void)channel; }
  // The syncs are done: what waited goes on now, between these two.
  virtual void holdEnding(int channel) { (void)channel; }
  virtual void holdEnded(int channel) { (void)channel; }
};

// For a module of the program itself (the game's stand-in), during its
// call: hostOpen(dosName, HOST_CREATE_BINARY) at exactly that spelling,
// without looking for another spelling of it in the folder (which takes a
// listing of the folder). Right for a file whose readers try the name as
// spelled first, as every open of the host does; the same checks of the
// name and of what is on the disk apply. Its close does not wait for the
// disk (DiskOpenMode::CreateScratch): the file is read back at once, and
// after a crash it is of no use.
HostFile* hostCreateAsSpelled(const char* dosName);

// One row of the host's module table.
struct HostModule {
  std::string key;        // the module's key, such as "GUNMO"
  void (*startup)();      // the exported start-up routine
};

// The host's own top level (moduleState 0): login and menus of the program
// that runs the host. Optional: without it, lines at the top level are
// ignored.
class HostTopLevel {
 public:
  virtual ~HostTopLevel() = default;
  // The channel came (back) to the top level.
  virtual void entered(int channel) { (void)channel; }
  // A finished line (or an injected event, with an empty line) at state 0.
  virtual void line(int channel, std::string_view text) = 0;
};

struct HostConfig {
  int channels = 16;                      // 1 to 256
  DiskInterface* disk = nullptr;          // required
  HostObserver* observer = nullptr;       // optional
  HostTopLevel* topLevel = nullptr;       // optional
  size_t storageLimit = SIZE_MAX;         // hostAllocZeroed fails beyond this many bytes in all
  int injectionBound = 1000;              // injected calls in a row before a channel is stopped
  int lineLimit = 255;                    // characters in an input line
  std::ostream* logStream = nullptr;      // optional: the host's log, each line with its time
  // Optional: where the closes of written files leave their syncs (each
  // answered with Host::synced). Without it a close waits for its sync.
  SyncService* syncs = nullptr;
};

class Host {
 public:
  // Throws std::invalid_argument for a channel count outside 1 to 256 or a
  // missing disk.
  explicit Host(const HostConfig& config);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Calls the module's start-up routine. A module that registers nothing
  // during it is never called.
  void load(const HostModule& module);
  // Runs the module's shutdown routine; the module is called no more.
  void shutdown(const std::string& key);
  // Shuts the module down (if running) and starts it again: its storage
  // from before stays owned by the host until the host stops.
  void reboot(const std::string& key);

  // The state number of a running module, or 0.
  uint16_t stateOf(const std::string& key) const;
  // The key of the running module with that state number, or "".
  std::string keyOf(uint16_t state) const;

  int channels() const;
  HostUserRecord& user(int channel);

  // One character from the caller on the channel.
  void receive(int channel, uint8_t character);
  // Queues an input event for the channel, as commsInject does, and runs it.
  void inject(int channel);
  // The caller hung up: interceptor removed, line cleared, channel back at
  // the top level; no module is called.
  // (moduleState and subState become 0; waiting events of the channel are
  // dropped; line at a time off; echo, option answers and every module's
  // data stay.)
  void hangup(int channel);
  // Takes the channel to the top level with a line to the caller.
  // (Interceptor removed, line cleared, moduleState 0, subState left as it
  // is; waiting events of the channel are dropped; then the line is sent and
  // the top level's entered() runs. The host does the same, with its own
  // line and a log line, after an input routine returns 0, for a state that
  // names no running module, and at the injection bound.)
  void toTopLevel(int channel, std::string_view line);
  // One of the host's own lines to the caller (outside any module's call).
  // (The bytes as given, line feeds included; nothing is sent for "".)
  void sendLine(int channel, std::string_view text);
  // Whether typed characters are echoed (off for passwords); the observer
  // hears of each change.
  void setEcho(int channel, bool echo);
  // Whether the caller's client sends a line at a time: then a line end
  // (carriage return) is dropped when the host's line is empty and the key
  // before it in the same line went to the keystroke interceptor, so that
  // "v" and its line end are the key "v" alone. Every line end, dropped or
  // not, begins a new line; a line end alone is Enter. Off for a new call
  // (hangup turns it off).
  void setLineAtATime(int channel, bool lines);

  // The host's answer to option `option` for the channel's user, overriding
  // the message file's; nullopt removes the override.
  void setOption(int channel, int option, std::optional<bool> answer);

  // A sync handed to HostConfig::syncs is done. When it was the last one
  // a channel's call waited for, what the call sent and injected and what
  // its caller typed meanwhile goes on, and a failed sync is told to the
  // caller after the call's output. A sync of a call whose caller has gone
  // (hangup) only logs a failure.
  void synced(const SyncResult& result);
  // Whether the channel's call waits for a sync.
  bool holding(int channel) const;

  // Bytes of storage given out by hostAllocZeroed so far.
  size_t storageUsed() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
