// The server's start-up and shutdown, its signals and its log, the Server
// that bbs/server/server.h declares and serveBbs. The rest of Server::Impl is in
// the files bbs/server/server_impl.h names.
#include "bbs/server/server.h"

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "common/duration.h"
#include "bbs/game/game.h"
#include "common/log_text.h"
#include "bbs/log/log_writer.h"
#include "common/plural.h"
#include "common/time_stamp.h"
#include "bbs/server/server_impl.h"
#include "bbs/server/server_texts.h"
#include "bbs/server/service_notice.h"
#include "bbs/terminal/terminal_link.h"
#include "bbs/login/users.h"
#include "frame/startup.h"

namespace {

constexpr int MAX_CHANNELS = 256;
constexpr size_t MAX_BBS_NAME_LENGTH = 60;

// How long the end waits for the disk to take the last write-backs.
constexpr std::chrono::seconds SHUTDOWN_SYNC_BOUND{10};

// The shop's status detail when its start-up went well.
constexpr std::string_view SHOP_STARTED = "Initialization Successful";

// Sent as it is to telnet callers (code page 437) and browsers (UTF-8):
// printable ASCII is the same in both.
bool validBbsName(const std::string& name) {
  if (name.empty() || name.size() > MAX_BBS_NAME_LENGTH) return false;
  for (char c : name) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace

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
      login(disk, LoginSettings{config.directory, config.bbsName, config.record.has_value()}, *this, auth),
      stopTimer(
          ioContext, [this](const std::string& text) { announce(text); },
          [this](bool lastMinute) { refuseVisitsBeforeTheStop(lastMinute); },
          [this] { goDown("stopped by the sysop"); }) {
  for (const std::string& note : config.startupNotes) log(note);
  // Adopted first, so that a failure below closes it.
  if (config.localTerminal >= 0) {
    asio::posix::stream_descriptor terminal(ioContext, config.localTerminal);
    localConsole = newConnection(
        std::make_unique<AsioByteStream<asio::posix::stream_descriptor>>(std::move(terminal)),
        LOCAL_CALLER, nullptr);
    localConsole->peer = "the local console";
    localConsole->link = std::make_unique<TerminalLink>(localConsole->wireSink());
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
  if (!validBbsName(config.bbsName)) {
    throw std::runtime_error("a BBS name is 1 to " + std::to_string(MAX_BBS_NAME_LENGTH) +
                             " printable ASCII characters");
  }
  if (config.stopOnSignals) {
    // Taken from before the first line of the log: whoever sees "listening"
    // may stop the server at once, and a signal that comes before run()
    // waits in the set for it.
    // A log on a pipe whose reader went away must not kill every caller's
    // session; the failed write is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    signals.add(SIGINT);
    signals.add(SIGTERM);
    if (config.reopenLog) signals.add(SIGHUP);
  }
  // First: a taken port fails before any module starts.
  if (!localConsole) {
    listeners = openListeners(*this, config);
    openConsole();
  }
  directoryLock.take(config.directory);
  openControlSocket();
  lastCalls = std::make_unique<LastCallLog>(ioContext, config.directory,
                                            [this](std::string_view line) { log(line); });
  startWatching();
  {
    // Left by a gunmo-bbs killed between writing the users file and its rename.
    std::string error;
    std::optional<std::vector<std::string>> removed =
        removeStaleTemporaries(config.directory / USERS_FILE_NAME, error);
    if (!removed) log("users file: stale temporary files not looked for: " + error);
    for (const std::string& name : removed.value_or(std::vector<std::string>{})) {
      log("users file: removed " + name + ", left by a process that is gone");
    }
    // Read now, so that damage in it is told at the start, not at a first login.
    if (login.users(error) == nullptr) log("login: " + error);
  }
  if (config.syncWrites) {
    syncs = std::make_unique<SyncThread>([this](std::vector<SyncResult> results) {
      asio::post(ioContext, [this, results = std::move(results)] {
        for (const SyncResult& result : results) host->synced(result);
      });
    });
  }
  HostConfig hostConfig;
  hostConfig.channels = config.channels;
  hostConfig.disk = &disk;
  hostConfig.syncs = syncs.get();
  hostConfig.observer = this;
  hostConfig.topLevel = &login;
  host = std::make_unique<Host>(hostConfig);
  login.attach(*host);
  channels.resize(static_cast<size_t>(config.channels));
  lastState.assign(static_cast<size_t>(config.channels), 0);
  host->load(gameModule());
  if (host->stateOf(GAME_KEY) == 0) log(std::string("module ") + GAME_KEY + " is not running");
  loadShop();

  defence.bans().refresh(true);  // a malformed line is reported at once
  if (localConsole) {
    log("the local console, on channel 0");
  } else {
    log(counted(config.channels, "channel", "channels") + ", idle time " +
        shortDurationText(config.idleTime));
    for (const std::unique_ptr<Listener>& listener : listeners) log(listener->listeningText());
    if (console) log("the sysop's console on " + console->url() + " (sign in: gunmo-bbs console-link)");
    if (metricsOnly) log("metrics on " + metricsOnly->url() + "metrics");
  }
}

void Server::Impl::logged(std::string_view line) {
  if (!shopStartup) {
    log(line);
    return;
  }
  shopStartup->lines.emplace_back(line);
  if (shopStartup->status) return;  // the status itself, and what the host made of it
  if (line.rfind("warning: ", 0) == 0) {
    shopStartup->warnings.emplace_back(line);
  } else if (!shopStartup->cause) {
    shopStartup->cause = std::string(line);
  }
}

void Server::Impl::status(std::string_view, std::string_view detail) {
  if (shopStartup && !shopStartup->status) shopStartup->status = std::string(detail);
}

void Server::Impl::loadShop() {
  shopStartup.emplace();
  host->load(HostModule{SHOP_KEY, _INIT__ARSNL});
  ShopStartup heard = std::move(*shopStartup);
  shopStartup.reset();
  if (host->stateOf(SHOP_KEY) != 0 && heard.status == SHOP_STARTED) {
    for (const std::string& line : heard.lines) log(line);
    return;
  }
  // The first thing that went wrong is the cause; the shop's own failure
  // line after it ("cannot open the message file") would only mislead.
  for (const std::string& line : heard.warnings) log(line);
  std::string cause = heard.cause.value_or(
      heard.status.value_or("it registered nothing during its start-up"));
  std::string line = "the shop did not start: " + cause;
  if (!config.serveAnyway) throw std::runtime_error(line);
  log(line + "; serving anyway (--serve-anyway), with the shop closed");
}

void Server::Impl::noticeCallers() {
  int callers = 0;
  for (const ConnectionPtr& connection : channels) callers += connection ? 1 : 0;
  noticeStatus(callersStatus(callers, config.channels));
}

// The last guard: a piece of a line that came from outside unescaped
// still cannot split or forge a line.
void Server::Impl::log(std::string_view line) {
  std::string escaped = outsideLogText(line);
  logLines.add(logTime() + ' ' + escaped);
  if (config.log) {
    config.log(escaped);
  } else {
    // One write for the line: standard error takes each piece on its own.
    std::cerr << (logTime() + ' ' + escaped + '\n') << std::flush;
  }
}

void Server::Impl::logRefusal(std::string_view address, uint16_t port, const CallerKind& kind,
                              std::string_view why) {
  refusals.refused(std::chrono::steady_clock::now(), address, port, kind.name, why);
  armRefusalFlush();
}

void Server::Impl::armRefusalFlush() {
  std::optional<std::chrono::steady_clock::time_point> due = refusals.nextFlush();
  if (!due || refusalFlushArmed || goingDown) return;
  refusalFlushArmed = true;
  refusalFlush.expires_at(*due);
  refusalFlush.async_wait([this](const error_code& error) {
    refusalFlushArmed = false;
    if (error) return;
    refusals.flush(std::chrono::steady_clock::now());
    armRefusalFlush();
  });
}

void Server::Impl::goDown(const std::string& why) {
  if (goingDown) return;
  goingDown = true;
  log("going down: " + why);
  noticeStopping("going down: " + why);
  // Its timer would keep the loop running; later logins write at once.
  if (lastCalls) lastCalls->flush();
  error_code ignored;
  for (const std::unique_ptr<Listener>& listener : listeners) listener->close();
  // Every watch is told first, so that its last words go out with the
  // control socket's and the console's.
  if (screens) screens->endAll("the BBS stops");
  if (console) console->close();
  if (metricsOnly) metricsOnly->close();
  if (control) control->close();
  stopTimer.cancel();
  refusalFlush.cancel();
  // The refusals counted and not yet summed up are told before the end.
  refusals.flush(std::chrono::steady_clock::now() + std::chrono::minutes(1));
  signals.cancel(ignored);
  std::vector<ConnectionPtr> open(connections.begin(), connections.end());
  for (const ConnectionPtr& connection : open) {
    if (connection->closed()) continue;
    if (connection->channel >= 0 && connection->open()) say(connection, kGoingDownNow);
    endCall(connection, Ending::AfterLastWords);
  }
}

// ---- Server -------------------------------------------------------------------

Server::Server(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() = default;

uint16_t Server::consolePort() const { return impl_->console ? impl_->console->port() : 0; }
uint16_t Server::metricsPort() const { return impl_->metricsOnly ? impl_->metricsOnly->port() : 0; }

void Server::run() {
  Impl& server = *impl_;
  if (server.config.stopOnSignals) server.waitForSignal();
  if (server.control) server.control->start();
  if (server.localConsole) {
    server.connections.insert(server.localConsole);
    server.seat(server.localConsole, 0);
    server.localConsole.reset();  // the connections own it now
  } else {
    for (const std::unique_ptr<Listener>& listener : server.listeners) listener->start();
    if (server.console) server.console->start();
    if (server.metricsOnly) server.metricsOnly->start();
  }
  noticeReady(callersStatus(0, server.config.channels));
  server.ioContext.run();
  if (server.syncs) {
    std::vector<std::string> left = server.syncs->drain(SHUTDOWN_SYNC_BOUND);
    if (!left.empty()) {
      std::string names;
      for (const std::string& name : left) names += (names.empty() ? "" : ", ") + name;
      server.log("going down with " + counted(static_cast<int>(left.size()), "sync", "syncs") +
                 " not done after " + durationText(SHUTDOWN_SYNC_BOUND) + ": " + names);
    }
  }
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
    config.logLinesLost = [log = writer.get()] { return log->linesLost(); };
  }
  std::function<void(std::string_view)> log = config.log;
  try {
    std::string host = config.listenHost;
    Server server(std::move(config));
    std::cout << callInText(host, server) << "    (Ctrl-C stops the BBS)\n" << std::flush;
    server.run();
    return 0;
  } catch (const std::exception& error) {
    log(outsideLogText(std::string("cannot serve: ") + error.what()));
    return 1;
  }
}
