// gunmo-bbs serve: the stand-in host with the game and GUNMO, serving
// callers over telnet, one channel each.
//
// One event loop on one thread (Boost.Asio) carries the listeners (one per
// kind of connection, bbs/server/caller_hub.h), the connections, their timers and
// the signals, and makes every call into the host: the modules are called one call at a time. Each byte from a caller
// is fed to the host on its own, and the host runs every event that a call
// leaves waiting before it takes the next, so typed-ahead keys are never
// lost or merged.
//
// Ownership: the Server owns the host, the top level (login), the disk,
// every connection and, while it lives, the BBS directory (BBS.LCK keeps a
// second server, a serve or a local, out of it). A connection holds its channel from the accept to the
// hang-up, the idle time, a dropped connection or the shutdown, and frees it
// at once (Host::hangup: a visit cut short writes nothing back); what it
// still has to say goes out afterwards, for a bounded time. At shutdown (a
// signal or stop()) every caller is told that the BBS is going down, the
// acceptor closes, the modules' shutdown routines run, and run() returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bbs/console/console_settings.h"
#include "bbs/recording/recording_writer.h"
#include "bbs/terminal/charset.h"
#include "bbs/defence/defence.h"
#include "bbs/defence/pre_login.h"
#include "bbs/terminal/charset_probe.h"
#include "common/directory_lock.h"
#include "bbs/net/listen_address.h"
#include "bbs/login/users.h"
#include "bbs/web/web_settings.h"

struct Connection;

struct ServerConfig {
  std::filesystem::path directory = "bbs-data";  // the BBS directory
  std::string listenHost = "127.0.0.1";          // loopback unless told otherwise
  uint16_t port = 2323;                          // 0 picks a free port
  int channels = 16;                             // 1 to 256
  // Front BBSes over rlogin (RLOGIN.TXT), off unless set: host and port.
  std::optional<std::pair<std::string, uint16_t>> rloginListen;
  // SSH callers, off unless set: host and port. The host key is
  // SSH_HOST_KEY in the BBS directory, made when it is missing.
  std::optional<std::pair<std::string, uint16_t>> sshListen;
  std::chrono::milliseconds sshKeyExchangeTime = std::chrono::seconds(20);  // then dropped
  std::chrono::milliseconds sshAuthTime = std::chrono::seconds(30);  // after the key exchange
  PreLoginSettings preLogin;  // connections not yet logged in (bbs/defence/pre_login.h)
  std::chrono::milliseconds idleTime = std::chrono::seconds(600);  // without a key (bbs/terminal/idle.h)
  // Each written file of the BBS directory (a write-back, a new record, a
  // hand-off file) reaches the disk before its close returns (fdatasync);
  // off (serve --no-sync), a power cut may lose the last seconds of them.
  bool syncWrites = true;
  // How long before the end of the idle time the caller is warned (at most
  // half the idle time).
  std::chrono::milliseconds idleWarning = std::chrono::seconds(60);
  size_t outputLimit = 64 * 1024;                // bytes waiting for one caller
  PasswordCost passwordCost = interactivePasswordCost();
  // After a wrong password, the next of that name from that address waits
  // this long (bbs/auth/authenticator.h).
  std::chrono::milliseconds wrongPasswordPause = std::chrono::seconds(2);
  DefenceSettings defence;                       // per address, bans, new players
  std::chrono::milliseconds nameTime = std::chrono::seconds(60);    // to give a name; 0: no limit
  std::chrono::milliseconds loginTime = std::chrono::seconds(120);  // to be logged in; 0: no limit
  bool stopOnSignals = true;                     // SIGINT and SIGTERM stop the server
  // What the callers' terminals speak: one set for all, or nullopt (auto)
  // to find it per caller (bbs/terminal/caller_charset.h). Programs that drive the
  // server with their own callers set one, so that none waits for a probe.
  std::optional<Charset> charset;
  Charset charsetFallback = Charset::Cp437;      // what auto takes when it learns nothing
  std::chrono::milliseconds charsetProbeTime = CHARSET_PROBE_TIME;
  std::string bbsName = "GUNMO BBS";             // printable ASCII: the greeting's and the web page's
  std::optional<WebSettings> web;                // callers from a browser too; none unless set
  // The sysop's console in a browser (with /metrics), and /metrics on an
  // address of its own; none unless set. Either reads METRICS.TOKEN,
  // making it when it is missing.
  std::optional<ConsoleSettings> console;
  std::optional<ConsoleSettings> metrics;
  // The local console: the descriptor of a terminal in raw mode, which the
  // server owns from then on. With one, the server listens nowhere: the
  // terminal is the one caller, on channel 0, with no idle time, and the
  // server goes down when its call ends.
  int localTerminal = -1;
  // One line of the log, without the time; unset: standard error, with it.
  // Every line is escaped by the log's rule (common/log_text.h) first.
  // serveBbs sets it to a writer thread's queue (bbs/log/log_writer.h).
  std::function<void(std::string_view line)> log;
  // Called on SIGHUP when set (with stopOnSignals): the log opened anew.
  std::function<void()> reopenLog;
  // serveBbs's log: this file (the sysop's path, anywhere), appended to;
  // empty: standard error.
  std::filesystem::path logFile;
  // Lines for the log before any other: what serve found in its arguments
  // (a page no browser can call by name) and its check of the directory
  // (bbs/tools/check.h).
  std::vector<std::string> startupNotes;
  // When the shop cannot start, serve all the same (serve --serve-anyway):
  // callers get "The Cuban Gunmonger is closed.". Without it the server
  // does not start, and the one line of the log names the cause.
  bool serveAnyway = false;
  // Lines the log has lost so far, for the metrics; unset: none counted.
  // serveBbs sets it to its writer's count.
  std::function<uint64_t()> logLinesLost;
  // Every call recorded from its login (bbs/recording/recording_writer.h);
  // off unless set.
  std::optional<RecordingSettings> record;
  // Called on the event loop with each connection as it takes its channel,
  // before anything is sent to it: where an observer of its output
  // (bbs/server/output_observer.h) may be attached. Unset, nothing is.
  std::function<void(Connection& connection)> seated;
};


// One address the BBS listens on, as serve's start-up lines give it.
struct ListeningAddress {
  std::string kind;     // "telnet", "web", "rlogin", "ssh", "console", "metrics", "control socket"
  std::string address;  // "127.0.0.1:2323", "http://127.0.0.1:8090/", the socket's path
  std::string note;     // what it is for, when the kind does not say; or ""
};

class Server {
 public:
  // Binds the address (not for a local terminal), locks the directory and
  // loads the game and GUNMO there; the log says "listening on HOST:PORT".
  // Throws std::runtime_error when the directory is missing or another
  // server holds it, the address cannot be bound or the character set
  // cannot be converted.
  explicit Server(ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The ports of the ways in (defined in bbs/server/listeners.cpp). The
  // telnet port that was bound; 0 for a local terminal.
  uint16_t port() const;
  // The port the web terminal was bound to; 0 without one.
  uint16_t webPort() const;
  // The rlogin port bound; 0 when rlogin is off.
  uint16_t rloginPort() const;
  // The SSH port bound; 0 when SSH is off.
  uint16_t sshPort() const;
  // The console's port, and the metrics' own; 0 when off.
  uint16_t consolePort() const;
  uint16_t metricsPort() const;
  // Every address it listens on, by kind, in the order of its start-up
  // (defined in bbs/server/listeners.cpp).
  std::vector<ListeningAddress> listening() const;
  // Serves callers until a signal or stop(), then shuts the modules down.
  void run();
  // Asks run() to shut down as a signal would; safe from any thread.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The serve subcommand: runs a Server; 0 after a clean shutdown, 1 when it
// cannot start (the reason in the log). Without config.log, the log goes
// through a writer thread to config.logFile or standard error, and SIGHUP
// reopens the file; at exit the writer has a second to drain.
int serveBbs(ServerConfig config);

// What serve prints once it listens: every address, by kind, a line each,
// then the line of how to call in ("Call in with: telnet HOST PORT").
std::string callInText(const std::string& host, const Server& server);
