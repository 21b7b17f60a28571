// The stand-in host: channels, the module table, and the one-call-at-a-time
// loop that feeds a module its input.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <stdexcept>

#include "common/log_text.h"
#include "common/text_lines.h"
#include "common/time_stamp.h"
#include "common/wipe_text.h"
#include "host/host_impl.h"

int hostChannelCount = 0;
int hostChannel = 0;
HostUserRecord* hostUser = nullptr;
int hostWordCount = 0;
namespace {
char* noWords[] = {nullptr};
}
char** hostWords = noWords;

// Set by the Host constructor and cleared by the destructor. The C-style functions check it and do
// nothing useful without a host.
Host::Impl* currentHost = nullptr;

namespace {

constexpr int kCarriageReturn = 13;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;

// The host's own lines when it takes a channel back.
constexpr std::string_view kModuleEndedLine =
    "\nThe module has ended your visit. You are back at the main menu.\n";
constexpr std::string_view kNoModuleLine =
    "\nThat part of the system is not running. You are back at the main menu.\n";
constexpr std::string_view kStoppedLine =
    "\nThat part of the system stopped answering. You are back at the main menu.\n";

}  // namespace

// ---- Impl --------------------------------------------------------------------

// Log lines carry texts from outside (a game key, a player's path, a
// module's own text), all code page 437: the log's one rule makes them
// UTF-8 that cannot forge or garble a line.
std::string Host::Impl::logLine(std::string_view text) { return cp437LogText(text); }

void Host::Impl::log(const std::string& text) {
  std::string line = logLine(text);
  // The observer gets the line without a time, so what it sees does not depend on the clock; the
  // stream gets the time and a flush per line.
  if (config.observer) config.observer->logged(line);
  if (config.logStream) *config.logStream << logTime() << ' ' << line << '\n' << std::flush;
}

// Stopped rows keep their state number, so the running flag has to be tested too, or a line could
// reach a module that was shut down.
HostModuleRow* Host::Impl::runningModuleFor(uint16_t state) {
  for (HostModuleRow& row : modules) {
    if (row.running && row.state == state) return &row;
  }
  return nullptr;
}

// Finds stopped modules as well, which lets load reuse their row and reboot start them again.
HostModuleRow* Host::Impl::rowFor(const std::string& key) {
  for (HostModuleRow& row : modules) {
    if (row.module.key == key) return &row;
  }
  return nullptr;
}

const HostModuleRow* Host::Impl::rowFor(const std::string& key) const {
  for (const HostModuleRow& row : modules) {
    if (row.module.key == key) return &row;
  }
  return nullptr;
}

// Prepares the globals for one call. Interceptor calls pass false and see no words; line calls see
// those deliverLine has just stored. The pointers lead straight into the channel's strings, so
// they are rebuilt per call and hold only until the words change.
void Host::Impl::beginCall(int channel, bool withWords) {
  HostChannel& chan = channels[static_cast<size_t>(channel)];
  if (!withWords) chan.words.clear();
  chan.wordPointers.clear();
  for (std::string& word : chan.words) chan.wordPointers.push_back(word.data());
  // Ends the list the way argv ends, so for two words hostWords[2] is null.
  chan.wordPointers.push_back(nullptr);
  hostChannelCount = static_cast<int>(channels.size());
  hostChannel = channel;
  hostUser = &chan.user;
  hostWordCount = static_cast<int>(chan.words.size());
  hostWords = chan.wordPointers.data();
  callChannel = channel;
  output.clear();
}

// Whatever is still in output is dropped here, so a caller that wants to send it must take it out
// first. A callChannel of -1 marks that no call is running and lets queued work proceed.
void Host::Impl::endCall() {
  output.clear();
  callChannel = -1;
  hostUser = nullptr;
  hostWordCount = 0;
  hostWords = noWords;
}

void Host::Impl::send(int channel, std::string_view bytes) {
  if (bytes.empty()) return;
  if (SyncHold* hold = channels[static_cast<size_t>(channel)].hold.get()) {
    hold->output.append(bytes);
    return;
  }
  if (config.observer) config.observer->sent(channel, bytes);
}

void Host::Impl::dropEventsOf(int channel) {
  std::erase(injected, channel);
  if (SyncHold* hold = channels[static_cast<size_t>(channel)].hold.get()) hold->events = 0;
}

// The common way out of a module. The state is cleared before the line is sent and before the top
// level is told, so the top level finds the channel already free. A missing top level is allowed.
void Host::Impl::takeToTopLevel(int channel, std::string_view line) {
  HostChannel& chan = channels[static_cast<size_t>(channel)];
  chan.interceptor = nullptr;
  chan.line.clear();
  chan.words.clear();
  chan.user.moduleState = 0;
  dropEventsOf(channel);  // they were meant for the module left behind
  send(channel, line);
  if (config.topLevel) config.topLevel->entered(channel);
}

void Host::Impl::callTopLevel(int channel, const std::string& text) {
  if (!config.topLevel) return;
  beginCall(channel, true);
  config.topLevel->line(channel, text);
  endCall();
}

// Runs a module's input routine for one line. Key and routine are copied first, so nothing after
// the call depends on the row, which the module might have changed.
void Host::Impl::callModule(int channel, HostModuleRow& row) {
  std::string key = row.module.key;
  HostInputRoutine input = row.descriptor.input;
  beginCall(channel, true);
  int returned = input();
  std::string unsent;
  // This must happen before endCall, which clears output.
  if (returned == 0) unsent.swap(output);  // otherwise output keeps its room for the next call
  endCall();
  // Taken from the channel because endCall has reset hostUser; it shows the state as the module
  // left it.
  const HostUserRecord& user = channels[static_cast<size_t>(channel)].user;
  if (returned == 0) send(channel, unsent);  // a module's last error text is never lost
  if (config.observer) {
    config.observer->called(channel, key, returned, user.moduleState, user.subState);
  }
  if (returned == 0) {
    log("channel " + std::to_string(channel) + ": module " + key +
        " returned 0; channel taken to the top level");
    takeToTopLevel(channel, kModuleEndedLine);
  } else if (user.moduleState == 0) {
    // The module gave the channel back to the host on purpose: no error
    // line, but the top level takes over as after any other way back.
    takeToTopLevel(channel, "");
  }
}

void Host::Impl::deliverLine(int channel, const std::string& text, bool injectedEvent) {
  HostChannel& chan = channels[static_cast<size_t>(channel)];
  if (injectedEvent) {
    chan.words.clear();
  } else {
    chan.words.clear();
    for (std::string_view word : splitWords(text)) chan.words.emplace_back(word);
  }
  uint16_t state = chan.user.moduleState;
  if (state == 0) {
    callTopLevel(channel, text);
    return;
  }
  HostModuleRow* row = runningModuleFor(state);
  if (!row || !row->descriptor.input) {
    leaveDeadState(channel);
    return;
  }
  callModule(channel, *row);
}

void Host::Impl::leaveDeadState(int channel) {
  // Logged first, because takeToTopLevel sets the state to 0 and the number would be lost.
  log("channel " + std::to_string(channel) + ": state " +
      std::to_string(channels[static_cast<size_t>(channel)].user.moduleState) +
      " names no running module; channel taken to the top level");
  takeToTopLevel(channel, kNoModuleLine);
}

void Host::Impl::runWaitingEvents() {
  if (draining || callChannel >= 0) return;  // the outer entry point runs them
  draining = true;
  std::map<int, int> inARow;
  std::set<int> stopped;
  while (!injected.empty() || !typedAhead.empty()) {
    if (injected.empty()) {
      auto [channel, character] = typedAhead.front();
      typedAhead.pop_front();
      draining = false;
      receive(channel, character);
      draining = true;
      continue;
    }
    int channel = injected.front();
    injected.pop_front();
    if (stopped.count(channel)) continue;
    if (SyncHold* hold = channels[static_cast<size_t>(channel)].hold.get()) {
      ++hold->events;  // it runs once the sync is done
      continue;
    }
    if (++inARow[channel] > config.injectionBound) {
      log("channel " + std::to_string(channel) + ": more than " +
          std::to_string(config.injectionBound) +
          " injected calls in a row; channel stopped and taken to the top level");
      stopped.insert(channel);
      takeToTopLevel(channel, kStoppedLine);
      continue;
    }
    deliverLine(channel, "", true);
  }
  draining = false;
}

void Host::Impl::receive(int channel, uint8_t character) {
  if (draining || callChannel >= 0) {
    typedAhead.emplace_back(channel, character);  // one call at a time
    return;
  }
  HostChannel& chan = channels[static_cast<size_t>(channel)];
  if (chan.hold) {
    chan.hold->keys.push_back(character);  // after the call that waits for the disk
    return;
  }
  if (character == kCarriageReturn) {
    // A client that sends whole lines sends "v" and its line end together;
    // the key alone was meant.
    bool endsAKeysLine = chan.lineAtATime && chan.interceptedLast && chan.line.empty();
    chan.interceptedLast = false;
    if (endsAKeysLine) return;
  } else {
    chan.interceptedLast = chan.interceptor != nullptr;
  }
  int taken = character;
  bool fromCaller = true;
  if (chan.interceptor) {
    if (chan.user.moduleState != 0 && !runningModuleFor(chan.user.moduleState)) {
      // The routine is code of a module that has shut down (or failed to
      // start again): none of it may run, so the key goes where a line for
      // that state would.
      leaveDeadState(channel);
      return;
    }
    CommsInterceptor routine = chan.interceptor;
    beginCall(channel, false);
    taken = routine(channel, character);
    endCall();
    fromCaller = false;
    if (taken <= 0 || taken > 255) return;
  }
  bool echo = fromCaller && chan.echo;
  auto echoBytes = [&](std::string_view bytes) {
    if (echo && config.observer) config.observer->echoed(channel, bytes);
  };
  if (taken == kCarriageReturn) {
    echoBytes("\n");
    const bool unseen = !chan.echo;
    std::string text = chan.line;
    wipeText(chan.line);
    deliverLine(channel, text, false);
    if (unseen) {
      // A line typed without echo is a password: it must not linger in the
      // host's storage after the call that took it.
      wipeText(text);
      for (std::string& word : chan.words) wipeText(word);
      chan.words.clear();
    }
  } else if (taken == kBackspace || taken == kDelete) {
    if (!chan.line.empty()) {
      chan.line.back() = '\0';  // nothing typed unseen stays behind
      chan.line.pop_back();
      echoBytes("\b \b");
    }
  } else if ((taken >= 32 && taken <= 126) || taken >= 128) {
    if (chan.line.size() < static_cast<size_t>(std::max(0, config.lineLimit))) {
      chan.line += static_cast<char>(taken);
      char shown = static_cast<char>(taken);
      echoBytes(std::string_view(&shown, 1));
    }
  }
}

void Host::Impl::closeAllFiles() {
  for (HostFile* file : openFiles) {
    if (file->disk) file->disk->close();
    delete file;
  }
  openFiles.clear();
}
