// The sysop's commands through GUNMO.SOCK (bbs/control/control_target.h).
#include <string>
#include <vector>

#include "bbs/game/game.h"
#include "common/duration.h"
#include "common/log_text.h"
#include "common/plural.h"
#include "bbs/server/server_impl.h"
#include "bbs/server/server_texts.h"

// Without it the BBS still serves; the sysop learns why from the log.
void Server::Impl::openControlSocket() {
  // The socket file is made first because the control server takes its listener from it. A throw
  // from either step ends up in the handler below, so start-up goes on with `control` still null.
  try {
    controlFile = std::make_unique<ControlSocketFile>(config.directory);
    control = std::make_unique<ControlServer>(ioContext, controlFile->takeListener(), *this,
                                              [this](std::string_view line) { log(line); });
  } catch (const std::exception& error) {
    log(std::string("control: no control socket: ") + error.what());
  }
}

// Reads the caller's state as it is at the moment of the call. kick and tell take it before they
// act, so what they return describes the call as the sysop found it.
CallerSummary Server::Impl::summary(const Connection& connection) {
  CallerSummary caller;
  caller.channel = connection.channel;
  caller.kind = std::string(connection.kind->name);
  caller.address = connection.address;
  caller.name = login.playerOn(connection.channel);
  // No name on the channel means that nobody has logged in there yet, so the host's module state
  // is not consulted.
  if (!caller.name) {
    caller.where = "login";
  } else {
    // 0 stands for no shop state to compare with. Without the test for it, a caller whose
    // moduleState is also 0 would be listed as in the shop.
    uint16_t shop = host->stateOf(SHOP_KEY);
    caller.where = shop != 0 && host->user(connection.channel).moduleState == shop ? "shop" : "game";
  }
  caller.since = connection.since;
  // The steady clock keeps a change of the system's time out of the idle time. The cast drops the
  // fraction: 1999 ms is told as 1 s.
  caller.idle = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - connection.idle.lastKey);
  return caller;
}

std::vector<CallerSummary> Server::Impl::callers() {
  std::vector<CallerSummary> all;
  // A slot is null while its channel is free, and a connection that is no longer open can still be
  // in its slot. Neither is listed.
  for (const ConnectionPtr& connection : channels) {
    if (connection && connection->open()) all.push_back(summary(*connection));
  }
  return all;
}

// Gives nothing back when the channel has no open call. The two reasons are separate texts:
// `whyCp437` goes to the caller's screen, `whyForLog` to the log.
std::optional<CallerSummary> Server::Impl::kick(int channel, std::string_view whyCp437,
                                                std::string_view whyForLog) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || !connection->open()) return std::nullopt;
  CallerSummary kicked = summary(*connection);
  std::string whom = kicked.name ? cp437LogText(*kicked.name) : connection->peer;
  log(channelText(channel) + ": " + whom + " kicked by the sysop" +
      (whyForLog.empty() ? std::string(" (no reason given)") : ": " + std::string(whyForLog)));
  // The words must be queued before the call ends: AfterLastWords lets what is already waiting go
  // out, for a bounded time.
  say(connection, endedBySysopText(whyCp437));
  endCall(connection, Ending::AfterLastWords);
  return kicked;
}

void Server::Impl::sayBetweenPrompts(const ConnectionPtr& connection, std::string_view textCp437) {
  // On a line of its own; then the caller's line as it was, to type on.
  say(connection, '\n' + std::string(textCp437) + '\n' + connection->screenLine.redraw());
}

int Server::Impl::channelCount() { return config.channels; }

std::optional<CallerSummary> Server::Impl::tell(int channel, std::string_view textCp437) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || !connection->open()) return std::nullopt;
  CallerSummary told = summary(*connection);
  sayBetweenPrompts(connection, textCp437);
  log(channelText(channel) + ": told " +
      (told.name ? cp437LogText(*told.name) : connection->peer) + ": " + cp437LogText(textCp437));
  return told;
}

// Reaches callers still at the login as well as those in the game. The count is of open calls
// written to, and 0 is logged like any other.
int Server::Impl::announce(std::string_view textCp437) {
  int reached = 0;
  for (const ConnectionPtr& connection : channels) {
    if (!connection || !connection->open()) continue;
    sayBetweenPrompts(connection, textCp437);
    ++reached;
  }
  log("told " + counted(reached, "caller", "callers") + ": " + cp437LogText(textCp437));
  return reached;
}

void Server::Impl::stopIn(std::chrono::seconds delay) {
  // Once the shutdown has begun, a new delay can no longer move or replace it.
  if (goingDown) return;
  if (delay.count() == 0) {
    // A countdown from an earlier command must not fire as well as this immediate stop.
    stopTimer.cancel();
    // After the reply has gone: the shutdown closes the control socket.
    asio::post(ioContext, [this] { goDown("stopped by the sysop"); });
    return;
  }
  log("the sysop stops the BBS in " + durationWords(delay));
  stopTimer.start(delay);
}

// A visit begun now could not end before the stop, and one cut short by
// it writes nothing: the game hands nobody over in the last minute.
void Server::Impl::refuseVisitsBeforeTheStop(bool lastMinute) {
  gameRefuseVisits(lastMinute ? kGoingDownWithinAMinute : "");
  log(lastMinute ? "no more visits to the shop: the BBS stops within a minute"
                 : "visits to the shop again: the stop is later");
}

// An address that does not parse changes nothing: the outcome carries the error and `done` is not
// set. Otherwise the ban is recorded first, then the open calls it covers are ended and counted.
BanOutcome Server::Impl::ban(std::string_view address,
                             std::optional<std::chrono::seconds> duration,
                             std::string_view whyForLog) {
  BanOutcome outcome;
  std::optional<Network> network = parseNetwork(address);
  if (!network) {
    outcome.error = "not an address: " + outsideLogText(address);
    return outcome;
  }
  // Left empty when no duration was given, which makes a ban without an end time.
  std::optional<std::chrono::system_clock::time_point> until;
  if (duration) until = std::chrono::system_clock::now() + *duration;
  defence.bans().ban(*network, until,
                     whyForLog.empty() ? std::string("by the sysop") : std::string(whyForLog));
  // The ban holds for the calls in progress too.
  std::vector<ConnectionPtr> open(connections.begin(), connections.end());
  // The loop walks a copy because ending a call can take its connection out of `connections`,
  // which would upset a walk over the set itself.
  for (const ConnectionPtr& connection : open) {
    std::optional<IpAddress> from = parseIpAddress(connection->address);
    // The open check comes at each turn, so a call that has already closed is neither ended again
    // nor counted.
    if (!from || !network->contains(*from) || !connection->open()) continue;
    log(who(*connection) + ": " + connection->peer + " ended by the sysop's ban");
    // A connection without a channel has a negative number and is ended without the sysop's text.
    if (connection->channel >= 0) say(connection, endedBySysopText(""));
    endCall(connection, Ending::AfterLastWords);
    ++outcome.callsEnded;
  }
  outcome.done = true;
  return outcome;
}

BanOutcome Server::Impl::unban(std::string_view address) {
  BanOutcome outcome;
  std::optional<int> lifted = defence.bans().unban(address);
  // Only an address that cannot be parsed is an error. A valid one with no ban on it still counts
  // as done, with `lifted` at 0.
  if (!lifted) {
    outcome.error = "not an address: " + outsideLogText(address);
    return outcome;
  }
  outcome.done = true;
  outcome.lifted = *lifted;
  return outcome;
}

std::vector<BanSummary> Server::Impl::bans() {
  std::vector<BanSummary> all;
  for (const ListEntry& entry : defence.bans().bans()) {
    all.push_back({networkText(entry.network), entry.until, outsideLogText(entry.reason)});
  }
  return all;
}

std::optional<std::string> Server::Impl::consoleLink(std::string& error) {
  if (!console) {
    error = "the console is off: serve it with serve --console 127.0.0.1:PORT";
    return std::nullopt;
  }
  // The code in the fragment: a browser sends it to no server, and it
  // reaches the BBS only in the sign-in page's POST.
  return console->url() + "#code=" + consoleSignIns.newCode();
}

// The sign-ins are a member of their own, not part of the listener, so this needs no check that
// the console is on.
int Server::Impl::signOutConsole() { return consoleSignIns.signOutAll(); }
