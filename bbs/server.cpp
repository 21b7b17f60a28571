#include "bbs/server.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "bbs/auth/authenticator.h"
#include "bbs/auth/worker_pool.h"
#include "bbs/defence/defence.h"
#include "bbs/control/control_server.h"
#include "bbs/control/control_socket.h"
#include "bbs/control/control_target.h"
#include "bbs/control/stop_timer.h"
#include "bbs/directory_lock.h"
#include "bbs/duration.h"
#include "bbs/game.h"
#include "bbs/idle.h"
#include "bbs/log/log_text.h"
#include "bbs/log/log_writer.h"
#include "bbs/last_call_log.h"
#include "bbs/login.h"
#include "bbs/caller_hub.h"
#include "bbs/connection.h"
#include "bbs/net/asio.h"
#include "bbs/net/listen.h"
#include "bbs/rlogin/rlogin_listener.h"
#include "bbs/ssh/ssh_listener.h"
#include "bbs/users.h"
#include "bbs/telnet/telnet_listener.h"
#include "bbs/terminal_link.h"
#include "bbs/plural.h"
#include "bbs/web/web_listener.h"
#include "frame/startup.h"
#include "host/disk.h"
#include "host/standin.h"

namespace {

using asio::ip::tcp;
using std::chrono::milliseconds;

constexpr const char* SHOP_KEY = "GUNMO";
constexpr int MAX_CHANNELS = 256;
constexpr size_t MAX_BBS_NAME_LENGTH = 60;
// How long a closing connection may take to write its last words.
constexpr milliseconds FINAL_WRITE_TIME{2000};

constexpr std::string_view kGoingDown = "\n\nThe BBS is going down now. Goodbye!\n";
constexpr std::string_view kIdle = "\n\nYou have been idle too long. Goodbye!\n";
constexpr std::string_view kNoName = "\n\nYou took too long to give a name. Goodbye!\n";
constexpr std::string_view kNoLogin = "\n\nYou took too long to log in. Goodbye!\n";

// Sent as it is to telnet callers (code page 437) and browsers (UTF-8):
// printable ASCII is the same in both.
bool validBbsName(const std::string& name) {
  if (name.empty() || name.size() > MAX_BBS_NAME_LENGTH) return false;
  for (char c : name) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

// "1 minute", "2 minutes", "30 seconds", "500 ms": how long the caller has left.
std::string leadText(milliseconds lead) {
  auto plural = [](long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
  };
  if (lead.count() % 60000 == 0) return plural(lead.count() / 60000, "minute");
  if (lead.count() % 1000 == 0) return plural(lead.count() / 1000, "second");
  return std::to_string(lead.count()) + " ms";
}

std::string channelText(int channel) { return "channel " + std::to_string(channel); }

std::string durationText(milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

// The connection in the log: its channel, or its peer before it has one.
std::string who(const Connection& connection) {
  return connection.channel >= 0 ? channelText(connection.channel) : connection.peer;
}

}  // namespace

struct Server::Impl : HostObserver, LoginLink, CallerHub, ControlTarget {
  explicit Impl(ServerConfig given);

  // ---- ControlTarget: the sysop's commands through GUNMO.SOCK.
  std::vector<CallerSummary> callers() override;
  std::optional<CallerSummary> kick(int channel, std::string_view whyCp437,
                                    std::string_view whyForLog) override;
  int announce(std::string_view textCp437) override;
  void stopIn(std::chrono::seconds delay) override;
  BanOutcome ban(std::string_view address, std::optional<std::chrono::seconds> duration,
                 std::string_view whyForLog) override;
  BanOutcome unban(std::string_view address) override;
  CallerSummary summary(const Connection& connection);
  void openControlSocket();

  // ---- HostObserver: what the host does, routed to the connections and the log.
  void sent(int channel, std::string_view bytes) override { toCaller(channel, bytes); }
  void echoed(int channel, std::string_view bytes) override { toCaller(channel, bytes); }
  void called(int channel, std::string_view moduleKey, int returned, uint16_t moduleState,
              uint16_t subState) override;
  void logged(std::string_view line) override { log(line); }

  // ---- LoginLink
  void endCall(int channel) override;
  void log(std::string_view line) override;
  CallerAddress addressOf(int channel) override;
  void inputWanted(int channel) override;
  void after(milliseconds delay, std::function<void()> then) override;
  Charset charsetOf(int channel) override;
  bool charsetSwitchable(int channel) override;
  void switchCharset(int channel) override;
  void discardTypeAhead(int channel) override;
  const TypedLine::Line* typedLine(int channel) override;
  void loggedIn(int, const std::string& name) override {
    if (lastCalls) lastCalls->called(name);
  }

  // ---- CallerHub: the listeners' way in.
  asio::io_context& io() override { return ioContext; }
  Screening screen(tcp::socket& socket, CallerKind kind, AddressCount count) override;
  ConnectionPtr newConnection(std::unique_ptr<ByteStream> stream, CallerKind kind,
                              const tcp::endpoint* remote) override;
  CallerLink::WireSink wireSink(const ConnectionPtr& connection) override;
  void admit(const ConnectionPtr& connection) override;
  void checkPassword(const std::string& name, std::string password, const std::string& address,
                     std::function<void(bool matched)> answer) override;

  void seat(const ConnectionPtr& connection, int channel);
  void findCharset(const ConnectionPtr& connection);
  void charsetFound(const ConnectionPtr& connection);
  bool feed(const ConnectionPtr& connection, std::string_view characters);
  bool give(const ConnectionPtr& connection, const TypedCharacter& typed, bool held);
  void say(const ConnectionPtr& connection, std::string_view text);
  void startRead(const ConnectionPtr& connection);
  void takeInput(const ConnectionPtr& connection, const error_code& error, size_t count);
  // The idle timer fires after `wait`, and looks at the caller's idle clock.
  void armIdle(const ConnectionPtr& connection, milliseconds wait);
  void armLoginTime(const ConnectionPtr& connection, std::chrono::steady_clock::time_point seated);
  bool refusedAtAdmission(const ConnectionPtr& connection);
  void toCaller(int channel, std::string_view text);
  void toWire(const ConnectionPtr& connection, std::string_view bytes);
  void startWrite(const ConnectionPtr& connection);
  void release(const ConnectionPtr& connection);
  void closeAfterWriting(const ConnectionPtr& connection);
  void drop(const ConnectionPtr& connection, const std::string& why);
  void finish(const ConnectionPtr& connection);
  void forget(const ConnectionPtr& connection);
  void goDown(const std::string& why);
  void waitForSignal();
  ConnectionPtr onChannel(int channel) const;

  ServerConfig config;
  asio::io_context ioContext;
  asio::signal_set signals;
  std::unique_ptr<TelnetListener> telnet;          // none for a local terminal
  std::unique_ptr<WebListener> web;                // none unless asked for
  std::unique_ptr<RloginListener> rlogin;          // none unless asked for
  std::unique_ptr<SshListener> ssh;                // none unless asked for
  DirectoryLock directoryLock;
  std::unique_ptr<LastCallLog> lastCalls;          // once the directory is ours
  RealDisk disk;
  // Declared in this order so that they go in the other: the login first,
  // then the authenticator, the defence, and the pool, whose threads are
  // joined while the event loop they post to still exists.
  WorkerPool pool;
  Defence defence;
  Authenticator auth;
  Login login;
  std::unique_ptr<Host> host;                      // after login: it holds the login
  std::vector<ConnectionPtr> channels;             // by channel number; null when free
  std::vector<uint16_t> lastState;                 // moduleState after the last call, by channel
  std::set<ConnectionPtr> connections;             // every open one, with or without a channel
  ConnectionPtr localConsole;                      // the local terminal, until run() seats it
  bool goingDown = false;
  std::unique_ptr<ControlSocketFile> controlFile;  // GUNMO.SOCK, while BBS.LCK is held
  std::unique_ptr<ControlServer> control;          // none when GUNMO.SOCK could not be made
  StopTimer stopTimer;                             // a stop the sysop asked for, counting down
};

Server::Impl::Impl(ServerConfig given)
    : config(std::move(given)),
      signals(ioContext),
      disk(config.directory, config.syncWrites ? DiskSync::OnClose : DiskSync::Never),
      defence(config.directory, config.defence,
              BanList::Hooks{[this](BanList::Job job) { pool.file(std::move(job)); },
                             [this](BanList::Job job) { asio::post(ioContext, std::move(job)); },
                             [this](std::string_view line) { log(line); }}),
      auth(ioContext, pool, defence,
           AuthenticatorSettings{config.wrongPasswordPause, config.passwordCost},
           [this](std::string_view line) { log(line); }),
      login(disk, LoginSettings{config.directory, config.bbsName}, *this, auth),
      stopTimer(
          ioContext, [this](const std::string& text) { announce(text); },
          [this] { goDown("stopped by the sysop"); }) {
  // Adopted first, so that a failure below closes it.
  if (config.localTerminal >= 0) {
    asio::posix::stream_descriptor terminal(ioContext, config.localTerminal);
    localConsole = newConnection(
        std::make_unique<AsioByteStream<asio::posix::stream_descriptor>>(std::move(terminal)),
        CallerKind::Local, nullptr);
    localConsole->local = true;
    localConsole->peer = "the local console";
    localConsole->link = std::make_unique<TerminalLink>(wireSink(localConsole));
  }
  std::error_code missing;
  if (!std::filesystem::is_directory(config.directory, missing)) {
    throw std::runtime_error("no BBS directory " + config.directory.string() +
                             " (make one with: gunmo-bbs init " + config.directory.string() + ")");
  }
  if (config.channels < 1 || config.channels > MAX_CHANNELS) {
    throw std::runtime_error("a BBS has 1 to 256 channels, not " +
                             std::to_string(config.channels));
  }
  if (config.charset != Charset::Cp437 && !CharsetConverter::available()) {
    throw std::runtime_error("cannot convert between code page 437 and UTF-8: "
                             "this system's iconv has no CP437");
  }
  if (!validBbsName(config.bbsName)) {
    throw std::runtime_error("a BBS name is 1 to " + std::to_string(MAX_BBS_NAME_LENGTH) +
                             " printable ASCII characters");
  }
  // First: a taken port fails before any module starts.
  if (!localConsole) {
    telnet = std::make_unique<TelnetListener>(*this, config.listenHost, config.port);
    if (config.web) {
      web = std::make_unique<WebListener>(*this, *config.web, config.bbsName, telnet->port());
    }
    if (config.rloginListen) {
      rlogin = std::make_unique<RloginListener>(*this, config.directory,
                                                config.rloginListen->first,
                                                config.rloginListen->second);
    }
    if (config.sshListen) {
      std::string error;
      std::optional<HostKey> key = loadOrMakeHostKey(config.directory, error);
      if (!key) throw std::runtime_error("SSH host key: " + error);
      log(std::string(key->made ? "made the SSH host key " : "SSH host key ") +
          key->fingerprint + " (" + SSH_HOST_KEY_FILE_NAME + ")");
      SshLimits limits;
      limits.keyExchangeTime = config.sshKeyExchangeTime;
      limits.passwordTries = WRONG_PASSWORD_LIMIT;
      limits.greetingLimit = config.sshHandshakeLimit;
      ssh = std::make_unique<SshListener>(*this, std::move(*key), config.sshListen->first,
                                          config.sshListen->second, limits);
    }
  }
  directoryLock.take(config.directory);
  openControlSocket();
  lastCalls = std::make_unique<LastCallLog>(ioContext, config.directory,
                                            [this](std::string_view line) { log(line); });
  {
    // Left by a gunmo-bbs killed between writing the users file and its rename.
    std::string error;
    std::optional<std::vector<std::string>> removed =
        removeStaleTemporaries(config.directory / USERS_FILE_NAME, error);
    if (!removed) log("users file: stale temporary files not looked for: " + error);
    for (const std::string& name : removed.value_or(std::vector<std::string>{})) {
      log("users file: removed " + name + ", left by a process that is gone");
    }
  }
  HostConfig hostConfig;
  hostConfig.channels = config.channels;
  hostConfig.disk = &disk;
  hostConfig.observer = this;
  hostConfig.topLevel = &login;
  host = std::make_unique<Host>(hostConfig);
  login.attach(*host);
  channels.resize(static_cast<size_t>(config.channels));
  lastState.assign(static_cast<size_t>(config.channels), 0);
  host->load(gameModule());
  host->load(HostModule{SHOP_KEY, _INIT__ARSNL});
  for (const char* key : {GAME_KEY, SHOP_KEY}) {
    if (host->stateOf(key) == 0) log(std::string("module ") + key + " is not running");
  }

  defence.bans().refresh(true);  // a malformed line is reported at once
  if (localConsole) {
    log("the local console, on channel 0");
  } else {
    log(counted(config.channels, "channel", "channels") + ", idle time " +
        durationText(config.idleTime));
    log("listening on " + telnet->boundText());
    if (web) log("listening for browsers on " + web->url());
    if (rlogin) log("rlogin on " + rlogin->boundText());
    if (ssh) log("ssh on " + ssh->boundText());
  }
}

// The last guard: a piece of a line that came from outside unescaped
// still cannot split or forge a line.
void Server::Impl::log(std::string_view line) {
  std::string escaped = outsideLogText(line);
  if (config.log) {
    config.log(escaped);
  } else {
    // One write for the line: standard error takes each piece on its own.
    std::cerr << (logTime() + ' ' + escaped + '\n') << std::flush;
  }
}

ConnectionPtr Server::Impl::onChannel(int channel) const {
  if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return nullptr;
  return channels[static_cast<size_t>(channel)];
}

// Logs the hand-overs; the way back to the top level is the login's, through
// the host's entered().
void Server::Impl::called(int channel, std::string_view, int, uint16_t moduleState, uint16_t) {
  if (channel < 0 || static_cast<size_t>(channel) >= lastState.size()) return;
  uint16_t before = lastState[static_cast<size_t>(channel)];
  lastState[static_cast<size_t>(channel)] = moduleState;
  auto describe = [this](uint16_t state) {
    if (state == 0) return std::string("the top level");
    std::string key = host->keyOf(state);
    return key.empty() ? "state " + std::to_string(state) : key;
  };
  if (moduleState != before) {
    log(channelText(channel) + ": handed over from " + describe(before) + " to " +
        describe(moduleState));
  }
}

ConnectionPtr Server::Impl::newConnection(std::unique_ptr<ByteStream> stream, CallerKind kind,
                                          const tcp::endpoint* remote) {
  auto connection = std::make_shared<Connection>(std::move(stream), ioContext);
  connection->kind = kind;
  if (remote != nullptr) {
    connection->address = addressText(remote->address());
    connection->port = remote->port();
    connection->peer = endpointText(*remote);
  } else {
    connection->peer = "an unknown address";
  }
  return connection;
}

CallerLink::WireSink Server::Impl::wireSink(const ConnectionPtr& connection) {
  // Not the shared pointer: the link is the connection's own, and would keep it alive.
  Connection* raw = connection.get();
  return [this, raw](std::string_view bytes) { toWire(raw->shared_from_this(), bytes); };
}

void Server::Impl::admit(const ConnectionPtr& connection) {
  connections.insert(connection);
  if (goingDown) {
    closeAfterWriting(connection);
    return;
  }
  if (refusedAtAdmission(connection)) return;

  int channel = -1;
  for (size_t candidate = 0; candidate < channels.size(); ++candidate) {
    if (!channels[candidate]) {
      channel = static_cast<int>(candidate);
      break;
    }
  }
  if (channel < 0) {
    const bool one = channels.size() == 1;
    log("refused " + connection->peer + ": " +
        (one ? std::string("the one channel is busy")
             : "all " + std::to_string(channels.size()) + " channels are busy"));
    say(connection, (one ? std::string("\nThe one line of this BBS is busy.")
                         : "\nAll " + std::to_string(channels.size()) +
                               " lines of this BBS are busy.") +
                        " Please call again later.\n");
    closeAfterWriting(connection);
    return;
  }
  seat(connection, channel);
}

Screening Server::Impl::screen(tcp::socket& socket, CallerKind kind, AddressCount count) {
  error_code error;
  tcp::endpoint remote = socket.remote_endpoint(error);
  std::string address = error ? std::string() : addressText(remote.address());
  Screening screening = defence.screen(address, count == AddressCount::Counted);
  if (screening.refusal == Refusal::None) return screening;
  log("refused " + (error ? std::string("an unknown address") : address) + " port " +
      std::to_string(error ? 0 : remote.port()) + " (" + std::string(callerKindName(kind)) +
      "): " + screening.why);
  if (kind == CallerKind::Telnet && !screening.tell.empty()) {
    // Before any negotiation: plain text, in one try that cannot wait (a
    // line this short fits the socket's buffer), then the close.
    std::string line;
    for (char c : screening.tell) line += c == '\n' ? std::string("\r\n") : std::string(1, c);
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
  if (connection->local) return false;
  if (connection->limitAs.empty() && connection->place.held()) return false;  // screened at accept
  std::string address = connection->limitAs.empty() ? connection->address : connection->limitAs;
  // An uncounted connection (a front) is still refused when banned.
  Screening screening =
      defence.screen(address, !connection->limitAs.empty() || !connection->uncounted);
  if (screening.refusal == Refusal::None) {
    connection->place = std::move(screening.place);
    return false;
  }
  log("refused " + address + " port " + std::to_string(connection->port) + " (" +
      std::string(callerKindName(connection->kind)) + "): " + screening.why);
  if (!screening.tell.empty()) say(connection, screening.tell);
  closeAfterWriting(connection);
  return true;
}

CallerAddress Server::Impl::addressOf(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection) return {};
  return {connection->limitAs.empty() ? connection->address : connection->limitAs,
          connection->port};
}

// SSH's passwords: the same checks, pause, bans and pool as the login's.
void Server::Impl::checkPassword(const std::string& name, std::string password,
                                 const std::string& address,
                                 std::function<void(bool matched)> answer) {
  std::string error;
  std::optional<UsersFile> users = UsersFile::load(config.directory / USERS_FILE_NAME, error);
  if (!users) log("login: " + error);
  std::optional<std::string> hash = users ? users->hashOf(name) : std::nullopt;
  // A name without a password here is still a try, paused and counted:
  // checked against no hash, it matches nothing.
  auth.checkPassword(name, hash.value_or(std::string()), std::move(password),
                     CallerAddress{address, 0},
                     [this, name, answer = std::move(answer)](PasswordAnswer result) {
                       // One try: the loop never waits for the users file's lock;
                       // the next login stores the new form when this one cannot.
                       std::string error;
                       auto replace = [&](UsersFile& users) {
                         users.set(name, *result.newHash);
                         return true;
                       };
                       if (result.newHash &&
                           changeUsers(config.directory / USERS_FILE_NAME, replace,
                                       LockWait::TryOnce, error) != UsersChange::Done) {
                         log("login: " + error + "; the password stays in its old form for now");
                       }
                       answer(result.verdict == PasswordVerdict::Matched);
                     });
}

void Server::Impl::seat(const ConnectionPtr& connection, int channel) {
  connection->channel = channel;
  channels[static_cast<size_t>(channel)] = connection;
  lastState[static_cast<size_t>(channel)] = 0;
  if (connection->local) {
    log(channelText(channel) + ": connection from " + connection->peer);
  } else {
    // For outside tools (fail2ban): the address comes first, and no caller's text.
    CallerAddress from = addressOf(channel);
    log("connection from " + (from.address.empty() ? std::string("-") : from.address) +
        " port " + std::to_string(from.port) + " on channel " + std::to_string(channel) + " (" +
        std::string(callerKindName(connection->kind)) + ")");
    // Who brought it, when that is not the caller itself (a proxy).
    if (connection->peer.find(" (via ") != std::string::npos) {
      log(channelText(channel) + ": " + connection->peer);
    }
  }
  connection->link->start();
  keyTyped(connection->idle, std::chrono::steady_clock::now());
  armIdle(connection, config.idleTime - warningLead(config.idleTime, config.idleWarning));
  armLoginTime(connection, std::chrono::steady_clock::now());
  findCharset(connection);
  startRead(connection);
}

// The login begins once the set is found: its greeting says which.
void Server::Impl::findCharset(const ConnectionPtr& connection) {
  CharsetPolicy policy{config.charset, config.charsetFallback, config.charsetProbeTime};
  std::string_view question = connection->charset.begin(policy, connection->forcedCharset,
                                                        std::chrono::steady_clock::now());
  if (connection->charset.decided()) {
    charsetFound(connection);
    return;
  }
  connection->link->send(question);
  connection->probeTimer.expires_at(connection->charset.deadline());
  connection->probeTimer.async_wait([this, connection](const error_code& error) {
    if (error || connection->closing || connection->closed) return;
    if (!connection->charset.decided()) charsetFound(connection);
  });
}

void Server::Impl::charsetFound(const ConnectionPtr& connection) {
  connection->probeTimer.cancel();
  if (connection->terminalType.empty()) connection->terminalType = connection->link->terminalType();
  std::string typedMeanwhile = connection->charset.decide(connection->terminalType);
  log(channelText(connection->channel) + ": charset " +
      std::string(charsetName(connection->charset.charset())) + " (" +
      std::string(charsetReasonName(connection->charset.reason())) + ")");
  if (connection->known) {
    login.beginKnown(connection->channel, *connection->known);
  } else {
    login.begin(connection->channel);
  }
  if (feed(connection, typedMeanwhile)) {
    keyTyped(connection->idle, std::chrono::steady_clock::now());
  }
}

// One character to the host, or held while the login waits for a
// password's answer (and after it, until the held ones have gone); whether
// it was a key.
bool Server::Impl::give(const ConnectionPtr& connection, const TypedCharacter& typed,
                        bool held) {
  // The caller may have been sent away by the key before.
  if (connection->closed || connection->closing || connection->channel < 0 ||
      connection->discardTypedAhead) {
    return false;
  }
  // Behind the ones held before, in the order typed.
  if ((!held && !connection->heldInput.empty()) || login.waiting(connection->channel)) {
    if (held) {
      connection->heldInput.push_front(typed);
    } else {
      connection->heldInput.push_back(typed);
    }
    return false;
  }
  connection->typedLine.take(typed);
  // Everything the key causes (its echo, the call, every event the call
  // injects) goes out in one write: a send costs a caller more than
  // anything the call does.
  connection->holdingOutput = true;
  host->receive(connection->channel, static_cast<uint8_t>(typed.cp437));
  connection->holdingOutput = false;
  if (!connection->closed && connection->writing.empty() && !connection->waiting.empty()) {
    startWrite(connection);
  }
  if (typed.cp437 == '\r') connection->typedLine.forgetLast();  // the login has taken it
  return countsAsKey(typed.cp437);
}

// The caller's characters, one at a time, as the host takes them; whether
// a key was among them.
bool Server::Impl::feed(const ConnectionPtr& connection, std::string_view characters) {
  bool deciding = !connection->charset.decided();
  bool keys = false;
  connection->charset.take(characters, [this, &connection, &keys](const TypedCharacter& typed) {
    keys = give(connection, typed, false) || keys;
  });
  connection->discardTypedAhead = false;
  if (deciding && connection->charset.answered()) charsetFound(connection);
  return keys;
}

void Server::Impl::say(const ConnectionPtr& connection, std::string_view text) {
  connection->screenLine.add(text);
  connection->link->send(connection->charset.toCaller(text));
}

void Server::Impl::startRead(const ConnectionPtr& connection) {
  connection->stream->readSome(
      asio::buffer(connection->input),
      [this, connection](const error_code& error, size_t count) {
        takeInput(connection, error, count);
      });
}

void Server::Impl::takeInput(const ConnectionPtr& connection, const error_code& error,
                             size_t count) {
  if (connection->closed || connection->closing) return;
  if (error) {
    if (error == asio::error::eof || error == asio::error::connection_reset) {
      log(who(*connection) + ": " + connection->peer + " hung up");
    } else {
      log(who(*connection) + ": read failed: " + error.message());
    }
    finish(connection);
    return;
  }
  std::string characters = connection->link->received(connection->input.data(), count);
  if (connection->link->failed()) {
    drop(connection, std::string(connection->link->failure()));
    return;
  }
  // Only keys keep a caller: the timer reads this when it fires.
  if (feed(connection, characters)) keyTyped(connection->idle, std::chrono::steady_clock::now());
  if (connection->closed || connection->closing) return;
  // While the login waits for a password's answer, what was typed since is
  // held, and no more is read until it asks again.
  if (connection->heldInput.empty()) {
    startRead(connection);
  } else {
    connection->readPaused = true;
  }
}

void Server::Impl::inputWanted(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || connection->heldInput.empty()) return;
  // Outside the call that answered: the host takes one call at a time.
  asio::post(ioContext, [this, connection] {
    bool keys = false;
    while (!connection->heldInput.empty() && !connection->closed && !connection->closing &&
           connection->channel >= 0 && !login.waiting(connection->channel)) {
      TypedCharacter typed = std::move(connection->heldInput.front());
      connection->heldInput.pop_front();
      if (connection->discardTypedAhead) continue;
      keys = give(connection, typed, true) || keys;
    }
    connection->discardTypedAhead = false;
    if (keys) keyTyped(connection->idle, std::chrono::steady_clock::now());
    if (connection->closed || connection->closing || !connection->heldInput.empty() ||
        !connection->readPaused) {
      return;
    }
    connection->readPaused = false;
    startRead(connection);
  });
}

// The two bounds of a login, both from the seating: a name within
// nameTime, a finished login within loginTime (0: no bound).
void Server::Impl::armLoginTime(const ConnectionPtr& connection,
                                std::chrono::steady_clock::time_point seated) {
  if (connection->local) return;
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
    if (error || connection->closed || connection->closing || connection->channel < 0) return;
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
        (noName ? "no name within " + durationText(config.nameTime)
                : "not logged in within " + durationText(config.loginTime)) +
        "; disconnected");
    say(connection, noName ? kNoName : kNoLogin);
    closeAfterWriting(connection);
  });
}

Charset Server::Impl::charsetOf(int channel) {
  ConnectionPtr connection = onChannel(channel);
  return connection ? connection->charset.charset() : Charset::Cp437;
}

bool Server::Impl::charsetSwitchable(int channel) {
  ConnectionPtr connection = onChannel(channel);
  return connection && connection->charset.switchable();
}

void Server::Impl::switchCharset(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || !connection->charset.switchable()) return;
  connection->charset.switchOver();
  log(channelText(channel) + ": charset " +
      std::string(charsetName(connection->charset.charset())) + " (switched)");
}

void Server::Impl::discardTypeAhead(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection) return;
  connection->discardTypedAhead = true;
  connection->typedLine.clear();
  connection->heldInput.clear();
}

const TypedLine::Line* Server::Impl::typedLine(int channel) {
  ConnectionPtr connection = onChannel(channel);
  return connection ? &connection->typedLine.last() : nullptr;
}

void Server::Impl::armIdle(const ConnectionPtr& connection, milliseconds wait) {
  if (connection->local) return;  // the sysop at the console is never sent away
  connection->timer.expires_after(wait);
  connection->timer.async_wait([this, connection](const error_code& error) {
    if (error || connection->closed || connection->closing) return;
    IdleStep step = idleStep(connection->idle, std::chrono::steady_clock::now(), config.idleTime,
                             config.idleWarning);
    if (step.action == IdleAction::Disconnect) {
      log(who(*connection) + ": idle for " + durationText(config.idleTime) + "; disconnected");
      say(connection, kIdle);
      closeAfterWriting(connection);
      return;
    }
    if (step.action == IdleAction::Warn) {
      log(who(*connection) + ": idle; warned");
      say(connection, "\n\nAre you still there? Without a key from you the call ends in " +
                          leadText(warningLead(config.idleTime, config.idleWarning)) + ".\n");
    }
    armIdle(connection, step.wait);
  });
}

void Server::Impl::toCaller(int channel, std::string_view text) {
  ConnectionPtr connection = onChannel(channel);
  if (connection && !connection->closed) say(connection, text);
}

void Server::Impl::toWire(const ConnectionPtr& connection, std::string_view bytes) {
  if (connection->closed) return;
  if (connection->waiting.size() + connection->writing.size() + bytes.size() >
      config.outputLimit) {
    // A caller who never reads cannot grow the server's memory.
    connection->waiting.clear();
    drop(connection, "more than " + std::to_string(config.outputLimit) +
                         " bytes of output waiting");
    return;
  }
  connection->waiting.append(bytes);
  if (connection->writing.empty() && !connection->holdingOutput) startWrite(connection);
}

void Server::Impl::startWrite(const ConnectionPtr& connection) {
  connection->writing.swap(connection->waiting);
  // Most answers fit the socket at once: written now, they need no
  // completion to come back through the loop (which costs a call).
  size_t done = connection->stream->writeNow(asio::buffer(connection->writing));
  if (done == connection->writing.size()) {
    connection->writing.clear();
    // Its end, if it is closing, never inside a call into the host.
    if (connection->closing) {
      asio::post(ioContext, [this, connection] {
        if (!connection->closed && connection->writing.empty() && connection->waiting.empty()) {
          finish(connection);
        }
      });
    }
    return;
  }
  connection->writing.erase(0, done);
  connection->stream->writeAll(asio::buffer(connection->writing),
                    [this, connection](const error_code& error, size_t) {
                      connection->writing.clear();
                      if (connection->closed) return;
                      if (error) {
                        if (!connection->closing) {
                          log(who(*connection) + ": write failed: " + error.message());
                        }
                        finish(connection);
                        return;
                      }
                      if (!connection->waiting.empty()) {
                        startWrite(connection);
                      } else if (connection->closing) {
                        finish(connection);
                      }
                    });
}

// Frees the channel at once. Never during a call into the host.
void Server::Impl::release(const ConnectionPtr& connection) {
  int channel = connection->channel;
  if (channel < 0) return;
  connection->channel = -1;
  connection->probeTimer.cancel();
  if (channels[static_cast<size_t>(channel)] != connection) return;
  const CallEnd how = connection->endedByBbs ? CallEnd::EndedByBbs : CallEnd::HungUp;
  gameCallEnded(channel, how);
  host->hangup(channel);
  login.hungUp(channel, how);
  channels[static_cast<size_t>(channel)].reset();
  lastState[static_cast<size_t>(channel)] = 0;
  log(channelText(channel) + ": free");
}

void Server::Impl::closeAfterWriting(const ConnectionPtr& connection) {
  if (connection->closed) return;
  // Every way the BBS ends a call comes here or to drop(): going down, the
  // idle time, a sysop's kick, the end of a call the caller chose. A caller
  // who hangs up is seen in takeInput and never passes here.
  connection->endedByBbs = true;
  connection->closing = true;
  connection->loginTimer.cancel();
  release(connection);
  if (connection->waiting.empty() && connection->writing.empty()) {
    finish(connection);
    return;
  }
  connection->timer.expires_after(FINAL_WRITE_TIME);
  connection->timer.async_wait([this, connection](const error_code& error) {
    if (!error) finish(connection);  // the caller does not read its last words
  });
}

void Server::Impl::after(milliseconds delay, std::function<void()> then) {
  auto timer = std::make_shared<asio::steady_timer>(ioContext, delay);
  timer->async_wait([timer, then = std::move(then)](const error_code& error) {
    if (!error) then();
  });
}

// Called during the host's calls: the channel is freed right after them.
void Server::Impl::endCall(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || connection->closing) return;
  connection->closing = true;  // no more of its input reaches the host
  asio::post(ioContext, [this, connection] { closeAfterWriting(connection); });
}

// May be called during the host's calls: closes the socket now and frees
// the channel right after them.
void Server::Impl::drop(const ConnectionPtr& connection, const std::string& why) {
  if (connection->closed) return;
  log(who(*connection) + ": " + connection->peer + " dropped: " + why);
  connection->endedByBbs = true;
  connection->closing = true;
  connection->closed = true;
  connection->stream->close(false);
  connection->timer.cancel();
  connection->loginTimer.cancel();
  asio::post(ioContext, [this, connection] {
    release(connection);
    forget(connection);
  });
}

void Server::Impl::finish(const ConnectionPtr& connection) {
  release(connection);
  if (!connection->closed) {
    connection->closed = true;
    connection->stream->close(true);
    connection->timer.cancel();
    connection->loginTimer.cancel();
  }
  forget(connection);
}

void Server::Impl::forget(const ConnectionPtr& connection) {
  connection->place.release();  // the address may call again
  connections.erase(connection);
  if (connection->local) goDown("the local caller has left");
}

void Server::Impl::goDown(const std::string& why) {
  if (goingDown) return;
  goingDown = true;
  log("going down: " + why);
  // Its timer would keep the loop running; later logins write at once.
  if (lastCalls) lastCalls->flush();
  error_code ignored;
  if (telnet) telnet->close();
  if (web) web->close();
  if (rlogin) rlogin->close();
  if (ssh) ssh->close();
  if (control) control->close();
  stopTimer.cancel();
  signals.cancel(ignored);
  std::vector<ConnectionPtr> open(connections.begin(), connections.end());
  for (const ConnectionPtr& connection : open) {
    if (connection->closed) continue;
    if (connection->channel >= 0 && !connection->closing) say(connection, kGoingDown);
    closeAfterWriting(connection);
  }
}

// ---- ControlTarget ------------------------------------------------------------

// Without it the BBS still serves; the sysop learns why from the log.
void Server::Impl::openControlSocket() {
  try {
    controlFile = std::make_unique<ControlSocketFile>(config.directory);
    control = std::make_unique<ControlServer>(ioContext, controlFile->takeListener(), *this,
                                              [this](std::string_view line) { log(line); });
  } catch (const std::exception& error) {
    log(std::string("control: no control socket: ") + error.what());
  }
}

CallerSummary Server::Impl::summary(const Connection& connection) {
  CallerSummary caller;
  caller.channel = connection.channel;
  caller.kind = connection.kind;
  caller.address = connection.address;
  caller.name = login.playerOn(connection.channel);
  if (!caller.name) {
    caller.where = "login";
  } else {
    uint16_t shop = host->stateOf(SHOP_KEY);
    caller.where = shop != 0 && host->user(connection.channel).moduleState == shop ? "shop" : "game";
  }
  caller.since = connection.since;
  caller.idle = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - connection.idle.lastKey);
  return caller;
}

std::vector<CallerSummary> Server::Impl::callers() {
  std::vector<CallerSummary> all;
  for (const ConnectionPtr& connection : channels) {
    if (connection && !connection->closing && !connection->closed) all.push_back(summary(*connection));
  }
  return all;
}

std::optional<CallerSummary> Server::Impl::kick(int channel, std::string_view whyCp437,
                                                std::string_view whyForLog) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || connection->closing || connection->closed) return std::nullopt;
  CallerSummary kicked = summary(*connection);
  std::string whom = kicked.name ? cp437LogText(*kicked.name) : connection->peer;
  log(channelText(channel) + ": " + whom + " kicked by the sysop" +
      (whyForLog.empty() ? std::string(" (no reason given)") : ": " + std::string(whyForLog)));
  say(connection, whyCp437.empty()
                      ? std::string("\n\nThe sysop has ended your call.\n")
                      : "\n\nThe sysop has ended your call: " + std::string(whyCp437) + "\n");
  connection->endedByBbs = true;
  closeAfterWriting(connection);
  return kicked;
}

int Server::Impl::announce(std::string_view textCp437) {
  int reached = 0;
  for (const ConnectionPtr& connection : channels) {
    if (!connection || connection->closing || connection->closed) continue;
    // On a line of its own; then the caller's line as it was, to type on.
    say(connection, "\n" + std::string(textCp437) + "\n" + connection->screenLine.redraw());
    ++reached;
  }
  log("told " + counted(reached, "caller", "callers") + ": " + cp437LogText(textCp437));
  return reached;
}

void Server::Impl::stopIn(std::chrono::seconds delay) {
  if (goingDown) return;
  if (delay.count() == 0) {
    stopTimer.cancel();
    // After the reply has gone: the shutdown closes the control socket.
    asio::post(ioContext, [this] { goDown("stopped by the sysop"); });
    return;
  }
  log("the sysop stops the BBS in " + durationWords(delay));
  stopTimer.start(delay);
}

BanOutcome Server::Impl::ban(std::string_view address,
                             std::optional<std::chrono::seconds> duration,
                             std::string_view whyForLog) {
  BanOutcome outcome;
  std::optional<Network> network = parseNetwork(address);
  if (!network) {
    outcome.error = "not an address: " + outsideLogText(address);
    return outcome;
  }
  std::optional<std::chrono::system_clock::time_point> until;
  if (duration) until = std::chrono::system_clock::now() + *duration;
  defence.bans().ban(*network, until,
                     whyForLog.empty() ? std::string("by the sysop") : std::string(whyForLog));
  // The ban holds for the calls in progress too.
  std::vector<ConnectionPtr> open(connections.begin(), connections.end());
  for (const ConnectionPtr& connection : open) {
    std::optional<IpAddress> from = parseIpAddress(connection->address);
    if (!from || !network->contains(*from) || connection->closing || connection->closed) continue;
    log(who(*connection) + ": " + connection->peer + " ended by the sysop's ban");
    if (connection->channel >= 0) say(connection, "\n\nThe sysop has ended your call.\n");
    connection->endedByBbs = true;
    closeAfterWriting(connection);
    ++outcome.callsEnded;
  }
  outcome.done = true;
  return outcome;
}

BanOutcome Server::Impl::unban(std::string_view address) {
  BanOutcome outcome;
  std::optional<int> lifted = defence.bans().unban(address);
  if (!lifted) {
    outcome.error = "not an address: " + outsideLogText(address);
    return outcome;
  }
  outcome.done = true;
  outcome.lifted = *lifted;
  return outcome;
}

// ---- Server -------------------------------------------------------------------

Server::Server(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() = default;

uint16_t Server::port() const {
  return impl_->telnet ? impl_->telnet->port() : 0;
}

uint16_t Server::sshPort() const { return impl_->ssh ? impl_->ssh->port() : 0; }


uint16_t Server::webPort() const {
  return impl_->web ? impl_->web->port() : 0;
}
uint16_t Server::rloginPort() const { return impl_->rlogin ? impl_->rlogin->port() : 0; }

void Server::run() {
  Impl& server = *impl_;
  if (server.config.stopOnSignals) {
    // A log on a pipe whose reader went away must not kill every caller's
    // session; the failed write is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    server.signals.add(SIGINT);
    server.signals.add(SIGTERM);
    if (server.config.reopenLog) server.signals.add(SIGHUP);
    server.waitForSignal();
  }
  if (server.control) server.control->start();
  if (server.localConsole) {
    server.connections.insert(server.localConsole);
    server.seat(server.localConsole, 0);
    server.localConsole.reset();  // the connections own it now
  } else {
    server.telnet->start();
    if (server.web) server.web->start();
    if (server.rlogin) server.rlogin->start();
    if (server.ssh) server.ssh->start();
  }
  server.ioContext.run();
  // Everything is written or given up on; no caller is left on a channel.
  server.host->shutdown(SHOP_KEY);
  server.host->shutdown(GAME_KEY);
  server.log("stopped");
}

void Server::Impl::waitForSignal() {
  signals.async_wait([this](const error_code& error, int signal) {
    if (error) return;
    if (signal == SIGHUP) {
      config.reopenLog();
      log("log reopened (SIGHUP)");
      waitForSignal();
      return;
    }
    goDown(signal == SIGINT ? "SIGINT" : "SIGTERM");
  });
}

void Server::stop() {
  Impl* server = impl_.get();
  asio::post(server->ioContext, [server] { server->goDown("asked to stop"); });
}

int serveBbs(ServerConfig config) {
  std::unique_ptr<LogWriter> writer;
  if (!config.log) {
    std::unique_ptr<LogSink> sink;
    try {
      sink = config.logFile.empty() ? standardErrorSink() : logFileSink(config.logFile);
    } catch (const std::exception& error) {
      std::cerr << "gunmo-bbs serve: " << error.what() << '\n';
      return 1;
    }
    writer = std::make_unique<LogWriter>(std::move(sink));
    config.log = [log = writer.get()](std::string_view line) { log->line(line); };
    config.reopenLog = [log = writer.get()] { log->reopen(); };
  }
  std::function<void(std::string_view)> log = config.log;
  try {
    std::string host = config.listenHost;
    Server server(std::move(config));
    std::cout << "Call in with: telnet " << host << ' ' << server.port();
    if (server.webPort() != 0) std::cout << "    or a browser (see the log)";
    std::cout << "    (Ctrl-C stops the BBS)\n" << std::flush;
    server.run();
    return 0;
  } catch (const std::exception& error) {
    log(outsideLogText(std::string("cannot serve: ") + error.what()));
    return 1;
  }
}
