// The recordings and the live view: every connection's output goes through
// its channel's CallObserver (bbs/server/call_observer.h) to the
// channel's screen for a watch, and from the login on to its recording.
#include "bbs/server/server_impl.h"
#include "bbs/terminal/terminal_types.h"

void Server::Impl::startWatching() {
  if (config.record) {
    recorder = std::make_unique<RecordingWriter>(config.directory, *config.record,
                                                 [this](std::string_view line) { log(line); });
  }
  screens = std::make_unique<CallScreens>(config.channels);
  for (int channel = 0; channel < config.channels; ++channel) {
    observers.push_back(std::make_unique<CallObserver>(channel, *screens, recorder.get()));
  }
}

void Server::Impl::observe(Connection& connection) {
  CallObserver& observer = *observers.at(static_cast<size_t>(connection.channel));
  observer.began(connection.window());
  connection.attach(observer);
}

void Server::Impl::recordCall(int channel, const std::string& name) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || !recorder) return;
  RecordingStart start;
  start.time = std::chrono::system_clock::now();
  start.name = name;
  start.kind = std::string(connection->kind->name);
  start.address = connection->address.empty() ? "-" : connection->address;
  // The type the character set was decided by, or, when it was decided
  // before telnet's answer came (a forced set), the type known by now.
  // Telnet clients send it in capitals; a player of the file wants TERM's name.
  std::string type =
      connection->terminalType.empty() ? connection->link->terminalType() : connection->terminalType;
  start.term = termName(type);
  observers.at(static_cast<size_t>(channel))->loggedIn(start);
}

void Server::Impl::markHandOver(int channel, const std::string& text) {
  if (channel < 0 || static_cast<size_t>(channel) >= observers.size()) return;
  observers[static_cast<size_t>(channel)]->mark(text);
}

uint64_t Server::Impl::watch(int channel, CallScreens::Send send, CallScreens::Ended ended,
                             std::string& error) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || !connection->open()) {
    error = "no caller on channel " + std::to_string(channel);
    return 0;
  }
  return screens->watch(channel, std::move(send), std::move(ended));
}

void Server::Impl::unwatch(uint64_t view) { screens->unwatch(view); }
