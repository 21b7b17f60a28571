// The stand-in host's insides, shared by its source files only: the one
// live Host's state, which the free functions of host/host.h serve.
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/messages.h"
#include "host/standin.h"

// What a call that closed a written file holds back until the syncs of its
// closes are done. It is the call's: a caller who hangs up takes it along,
// and the next caller on the channel never sees it.
struct SyncHold {
  explicit SyncHold(int onChannel) : channel(onChannel) {}
  int channel;
  bool gone = false;          // its caller hung up
  int waiting = 0;            // syncs not done
  bool failed = false;        // one of them failed
  std::string output;         // sent meanwhile
  int events = 0;             // injected meanwhile
  std::deque<uint8_t> keys;   // received meanwhile
};

struct HostChannel {
  HostUserRecord user{};
  std::string line;                     // the input line being typed
  std::vector<std::string> words;       // the words of the finished line
  std::vector<char*> wordPointers;      // what hostWords points at, null-terminated
  CommsInterceptor interceptor = nullptr;
  bool echo = true;
  // The caller's client sends a line at a time (bbs/ decides): a line end
  // right after a key the interceptor took ends that key's line, not one of
  // its own.
  bool lineAtATime = false;
  bool interceptedLast = false;         // the last key of this line went to the interceptor
  std::map<int, bool> options;          // per-user answers, over the message file's
  std::shared_ptr<SyncHold> hold;       // the call waits for a sync
};

struct HostModuleRow {
  HostModule module;
  uint16_t state = 0;        // given at the first registration, kept for good
  bool running = false;      // between a successful hostRegister and shutdown
  ModuleDescriptor descriptor{};
};

// An open file of the file interface.
struct HostFile {
  std::unique_ptr<DiskFile> disk;
  HostOpenMode mode;
  int pushedBack = -1;        // a byte read ahead in text mode
  char textBlock[512] = {};   // text mode: the bytes read, taken from textAt to textEnd
  int textAt = 0;
  int textEnd = 0;
  bool writeFell = false;     // a write moved fewer bytes than asked
};

struct Host::Impl {
  HostConfig config;
  std::vector<HostChannel> channels;
  std::deque<HostModuleRow> modules;   // in load order; rows never move
  HostModuleRow* starting = nullptr;   // the module whose start-up runs
  uint16_t nextState = 1;

  // The one call running: its channel, or -1.
  int callChannel = -1;
  std::string output;                  // formatted since the last send
  std::string spareOutput;             // the buffer of the last send, kept for its room

  std::deque<int> injected;            // channels with an event waiting
  bool draining = false;
  std::deque<std::pair<int, uint8_t>> typedAhead;  // received while a call ran

  std::map<int32_t, std::shared_ptr<const MessageFile>> messageFiles;
  int32_t nextMessageHandle = 1;
  std::shared_ptr<const MessageFile> selected;

  std::vector<void*> storage;
  size_t storageUsed = 0;

  std::set<HostFile*> openFiles;
  std::map<uint64_t, std::shared_ptr<SyncHold>> syncsInFlight;  // by ticket
  uint64_t nextSyncTicket = 1;
  std::string description;             // the text of the last hostDescription

  explicit Impl(const HostConfig& given) : config(given) {}

  void log(const std::string& text);  // to the observer and the timed log
  static std::string logLine(std::string_view text);
  HostModuleRow* runningModuleFor(uint16_t state);
  HostModuleRow* rowFor(const std::string& key);
  const HostModuleRow* rowFor(const std::string& key) const;

  // Call context: host.h data set for the channel, output buffer empty.
  void beginCall(int channel, bool withWords);
  void endCall();

  void deliverLine(int channel, const std::string& text, bool injectedEvent);
  // The channel's moduleState names no running module: back to the top level.
  void leaveDeadState(int channel);
  void callModule(int channel, HostModuleRow& row);
  void callTopLevel(int channel, const std::string& text);
  void runWaitingEvents();
  void takeToTopLevel(int channel, std::string_view line);
  void send(int channel, std::string_view bytes);
  void dropEventsOf(int channel);
  void receive(int channel, uint8_t character);
  void closeAllFiles();
  // The running call's channel waits for this sync (HostConfig::syncs).
  void holdForSync(std::unique_ptr<PendingSync> sync);
  void releaseHold(const std::shared_ptr<SyncHold>& hold);
};

// The whole of a file of the BBS directory, by its DOS name.
std::optional<std::string> hostReadWholeFile(Host::Impl& host, const char* dosName);

// The Host that host/host.h serves, or null.
extern Host::Impl* currentHost;
