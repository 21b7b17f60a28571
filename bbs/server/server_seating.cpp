// Admission, the seat on a channel and the timers that bound a seated
// caller: the idle time and the time to log in.
#include <string>

#include "bbs/game/game.h"
#include "common/duration.h"
#include "bbs/terminal/idle.h"
#include "bbs/net/listen.h"
#include "bbs/server/server_impl.h"
#include "bbs/server/server_texts.h"

namespace {

using asio::ip::tcp;
using std::chrono::milliseconds;

}  // namespace

ConnectionPtr Server::Impl::onChannel(int channel) const {
  if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return nullptr;
  return channels[static_cast<size_t>(channel)];
}

// Logs the hand-overs; the way back to the top level is the login's, through
// the host's entered().
void Server::Impl::called(int channel, std::string_view moduleKey, int returned, uint16_t moduleState,
                          uint16_t) {
  if (channel < 0 || static_cast<size_t>(channel) >= lastState.size()) return;
  uint16_t before = lastState[static_cast<size_t>(channel)];
  lastState[static_cast<size_t>(channel)] = moduleState;
  countVisit(moduleKey, returned, before, moduleState);
  auto describe = [this](uint16_t state) {
    if (state == 0) return std::string("the top level");
    std::string key = host->keyOf(state);
    return key.empty() ? "state " + std::to_string(state) : key;
  };
  if (moduleState != before) {
    std::string handOver = "handed over from " + describe(before) + " to " + describe(moduleState);
    log(channelText(channel) + ": " + handOver);
    markHandOver(channel, handOver);
  }
}

// For the metrics: a visit begins when a channel is handed to the shop,
// is written back when the shop hands it back (its main menu writes the
// record first), and fails when the shop's call reports a failed hand-back.
void Server::Impl::countVisit(std::string_view moduleKey, int returned, uint16_t before, uint16_t after) {
  uint16_t shop = host->stateOf(SHOP_KEY);
  if (shop == 0) return;
  if (moduleKey == SHOP_KEY && returned == 0) ++counters.visitsFailed;
  if (after == before) return;
  if (after == shop) ++counters.visitsBegun;
  if (before == shop && after == host->stateOf(GAME_KEY)) ++counters.visitsWrittenBack;
}

ConnectionPtr Server::Impl::newConnection(std::unique_ptr<ByteStream> stream,
                                          const CallerKind& kind,
                                          const tcp::endpoint* remote) {
  auto connection = std::make_shared<Connection>(std::move(stream), ioContext, config.outputLimit);
  connection->kind = &kind;
  // Not the shared pointer: the connection keeps this, and would keep itself alive.
  connection->onOutput([this, raw = connection.get()](Connection::OutputEvent event,
                                                      const error_code& error) {
    outputEvent(raw->shared_from_this(), event, error);
  });
  if (remote != nullptr) {
    connection->address = addressText(remote->address());
    connection->port = remote->port();
    connection->peer = endpointText(*remote);
  } else {
    connection->peer = "an unknown address";
  }
  return connection;
}

void Server::Impl::admit(const ConnectionPtr& connection) {
  connections.insert(connection);
  if (goingDown) {
    endCall(connection, Ending::AfterLastWords);
    return;
  }
  if (refusedAtAdmission(connection)) return;
  if (refusedBeforeTheStop(connection)) return;
  if (!takePreLoginPlace(connection)) return;

  auto freeChannel = [this] {
    for (size_t candidate = 0; candidate < channels.size(); ++candidate) {
      if (!channels[candidate]) return static_cast<int>(candidate);
    }
    return -1;
  };
  int channel = freeChannel();
  // Every line taken: one held by a caller who has not logged in is given
  // up for this one, never this one turned away for it.
  if (channel < 0 && preLogin.closeOneSeated()) channel = freeChannel();
  if (channel < 0) {
    counters.refuse(*connection->kind, RefusedFor::Busy);
    const bool one = channels.size() == 1;
    logRefusal(callerAddress(*connection), connection->port, *connection->kind,
               one ? std::string("the one channel is busy")
                   : "all " + std::to_string(channels.size()) + " channels are busy");
    say(connection, busyText(static_cast<int>(channels.size())));
    endCall(connection, Ending::AfterLastWords);
    return;
  }
  seat(connection, channel);
}

Screening Server::Impl::screen(tcp::socket& socket, const CallerKind& kind,
                               AddressCount count) {
  error_code error;
  tcp::endpoint remote = socket.remote_endpoint(error);
  std::string address = error ? std::string() : addressText(remote.address());
  Screening screening = defence.screen(address, count == AddressCount::Counted);
  counters.accept(kind);
  if (screening.refusal == Refusal::None) return screening;
  counters.refuse(kind, screening.refusal == Refusal::Banned ? RefusedFor::Banned : RefusedFor::PerAddress);
  logRefusal(address, error ? 0 : remote.port(), kind, screening.why);
  if (kind.refusalText && !screening.tell.empty()) {
    // In one try that cannot wait (a line this short fits the socket's
    // buffer), then the close.
    std::string line = kind.refusalText(screening.tell);
    socket.non_blocking(true, error);
    socket.write_some(asio::buffer(line), error);
  }
  socket.shutdown(tcp::socket::shutdown_both, error);
  socket.close(error);
  return screening;
}

// The defence's check for a connection that has no place yet (a listener
// that did not screen it, or a proxy's caller known by its forwarded address).
bool Server::Impl::refusedAtAdmission(const ConnectionPtr& connection) {
  if (connection->local()) return false;
  if (connection->limitAs.empty() && connection->place.held()) return false;  // screened at accept
  std::string address = callerAddress(*connection);
  // An uncounted connection (a front) is still refused when banned.
  Screening screening =
      defence.screen(address, !connection->limitAs.empty() ||
                                  connection->count == AddressCount::Counted);
  if (screening.refusal == Refusal::None) {
    connection->place = std::move(screening.place);
    return false;
  }
  counters.refuse(*connection->kind,
                  screening.refusal == Refusal::Banned ? RefusedFor::Banned : RefusedFor::PerAddress);
  logRefusal(address, connection->port, *connection->kind, screening.why);
  if (!screening.tell.empty()) say(connection, screening.tell);
  endCall(connection, Ending::AfterLastWords);
  return true;
}

// While the sysop's stop counts down, a new caller is told when and closed:
// a login now would be cut short, and a visit lost.
bool Server::Impl::refusedBeforeTheStop(const ConnectionPtr& connection) {
  std::optional<std::chrono::seconds> left = stopTimer.left();
  if (!left || connection->local()) return false;
  counters.refuse(*connection->kind, RefusedFor::Stopping);
  logRefusal(callerAddress(*connection), connection->port, *connection->kind,
             "the BBS is going down in " + durationWords(*left));
  say(connection, "\n" + stopRefusalText(*left) + "\n");
  endCall(connection, Ending::AfterLastWords);
  return true;
}

CallerAddress Server::Impl::addressOf(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection) return {};
  return {callerAddress(*connection),
          connection->port};
}

PreLoginPlace Server::Impl::preLoginPlace(const std::string& address, PreLoginStanding standing,
                                          std::function<void()> close,
                                          std::function<bool()> checkingPassword) {
  std::optional<IpAddress> parsed = parseIpAddress(address);
  if (standing == PreLoginStanding::Ordinary && parsed && defence.bans().allowed(*parsed)) {
    standing = PreLoginStanding::Allowed;
  }
  return preLogin.take({address, standing, std::move(close), std::move(checkingPassword)});
}

bool Server::Impl::takePreLoginPlace(const ConnectionPtr& connection) {
  // Logged in at the door (SSH, a front's rlogin), or a place brought along.
  if (connection->local() || connection->known || connection->preLogin.held()) return true;
  std::weak_ptr<Connection> weak = connection;
  // Behind the trusted proxy, a place of the proxy's own share.
  const bool proxied = !connection->limitAs.empty();
  connection->preLogin = preLoginPlace(
      connection->address, proxied ? PreLoginStanding::Proxy : PreLoginStanding::Ordinary,
      [this, weak] {
        ConnectionPtr closed = weak.lock();
        if (!closed || !closed->open()) return;
        log(who(*closed) + ": " + closed->peer + " closed to make room: too many callers are logging in");
        say(closed, kMadeRoom);
        endCall(closed, Ending::AfterLastWords);
      },
      [this, weak] {
        ConnectionPtr asked = weak.lock();
        return asked && asked->channel >= 0 && login.waiting(asked->channel);
      });
  if (connection->preLogin.held()) return true;
  counters.refuse(*connection->kind, RefusedFor::LoggingIn);
  logRefusal(callerAddress(*connection), connection->port, *connection->kind,
             "every place for callers logging in is waiting on a password check");
  say(connection, kNoRoom);
  endCall(connection, Ending::AfterLastWords);
  return false;
}

void Server::Impl::seat(const ConnectionPtr& connection, int channel) {
  connection->channel = channel;
  connection->preLogin.seated();
  channels[static_cast<size_t>(channel)] = connection;
  lastState[static_cast<size_t>(channel)] = 0;
  noticeCallers();
  if (connection->local()) {
    log(channelText(channel) + ": connection from " + connection->peer);
  } else {
    // For outside tools (fail2ban): the address comes first, and no caller's text.
    CallerAddress from = addressOf(channel);
    log("connection from " + (from.address.empty() ? std::string("-") : from.address) +
        " port " + std::to_string(from.port) + " on channel " + std::to_string(channel) + " (" +
        std::string(connection->kind->name) + ")");
    // Who brought it, when that is not the caller itself (a proxy).
    if (connection->peer.find(" (via ") != std::string::npos) {
      log(channelText(channel) + ": " + connection->peer);
    }
  }
  if (config.seated) config.seated(*connection);
  observe(*connection);
  connection->link->start();
  keyTyped(connection->idle, std::chrono::steady_clock::now());
  armIdle(connection, config.idleTime - warningLead(config.idleTime, config.idleWarning));
  armLoginTime(connection, std::chrono::steady_clock::now());
  findCharset(connection);
  startRead(connection);
}

// The two bounds of a login, both from the seating: a name within
// nameTime, a finished login within loginTime (0: no bound).
void Server::Impl::armLoginTime(const ConnectionPtr& connection,
                                std::chrono::steady_clock::time_point seated) {
  if (connection->local()) return;
  auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> next;
  for (milliseconds bound : {config.nameTime, config.loginTime}) {
    if (bound.count() > 0 && seated + bound > now && (!next || seated + bound < *next)) {
      next = seated + bound;
    }
  }
  if (!next) return;
  connection->loginTimer.expires_at(*next);
  connection->loginTimer.async_wait([this, connection, seated](const error_code& error) {
    if (error || !connection->open() || connection->channel < 0) return;
    int channel = connection->channel;
    if (login.loggedIn(channel)) return;
    auto now = std::chrono::steady_clock::now();
    bool noName = config.nameTime.count() > 0 && now >= seated + config.nameTime &&
                  login.givingName(channel);
    bool noLogin = config.loginTime.count() > 0 && now >= seated + config.loginTime;
    if (!noName && !noLogin) {
      armLoginTime(connection, seated);
      return;
    }
    log(channelText(channel) + ": " +
        (noName ? "no name within " + shortDurationText(config.nameTime)
                : "not logged in within " + shortDurationText(config.loginTime)) +
        "; disconnected");
    say(connection, noName ? kNoNameInTime : kNoLoginInTime);
    endCall(connection, Ending::AfterLastWords);
  });
}

void Server::Impl::loggedIn(int channel, const std::string& name) {
  if (lastCalls) lastCalls->called(name);
  recordCall(channel, name);
  ConnectionPtr connection = onChannel(channel);
  if (connection) connection->preLogin.release();
  if (connection && connection->whenLoggedIn) connection->whenLoggedIn();
}

void Server::Impl::armIdle(const ConnectionPtr& connection, milliseconds wait) {
  if (connection->local()) return;  // the sysop at the console is never sent away
  connection->timer.expires_after(wait);
  connection->timer.async_wait([this, connection](const error_code& error) {
    if (error || !connection->open()) return;
    if (connection->syncHeld()) {
      // The caller waits for the disk, not the other way round: the clock
      // stands still (the hold's end moves the last key on by its length).
      armIdle(connection, std::chrono::seconds(1));
      return;
    }
    // A held call's clock stands still; it starts again when the call is taken up.
    if (connection->stream && connection->stream->held()) {
      keyTyped(connection->idle, std::chrono::steady_clock::now());
      armIdle(connection, config.idleTime - warningLead(config.idleTime, config.idleWarning));
      return;
    }
    IdleStep step = idleStep(connection->idle, std::chrono::steady_clock::now(), config.idleTime,
                             config.idleWarning);
    if (step.action == IdleAction::Disconnect) {
      log(who(*connection) + ": idle for " + shortDurationText(config.idleTime) + "; disconnected");
      say(connection, kIdleTooLong);
      endCall(connection, Ending::AfterLastWords);
      return;
    }
    if (step.action == IdleAction::Warn) {
      log(who(*connection) + ": idle; warned");
      say(connection, idleWarningText(warningLead(config.idleTime, config.idleWarning)));
    }
    armIdle(connection, step.wait);
  });
}

void Server::Impl::after(milliseconds delay, std::function<void()> then) {
  auto timer = std::make_shared<asio::steady_timer>(ioContext, delay);
  timer->async_wait([timer, then = std::move(then)](const error_code& error) {
    if (!error) then();
  });
}
