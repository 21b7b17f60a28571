// The server's inside, for the files that build it: one struct is the
// host's observer, the login's link, the listeners' hub and the control
// socket's target. Each part of it lives in a file of its own:
//   server.cpp                 start-up, signals, the log, shutdown, serveBbs
//   server_seating.cpp         admission, the seat on a channel, its timers
//   server_input.cpp           the caller's input and character set
//   server_output.cpp          the output, and the one way a call ends
//   server_control.cpp         the sysop's commands through GUNMO.SOCK
//   server_resume.cpp          web calls held after a dropped connection
//   server_recording.cpp       the recordings and the live view of each call
//   listeners.cpp              the ways in: the one file that names each kind
//   server_console.cpp         the console in the browser, and the metrics
// Only these files include it; the program's interface is bbs/server/server.h.
//
// Ownership is the Server's (bbs/server/server.h); the members are declared in the
// order their ends need.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/auth/authenticator.h"
#include "bbs/auth/worker_pool.h"
#include "bbs/console/console_auth.h"
#include "bbs/console/console_backend.h"
#include "bbs/console/console_listener.h"
#include "bbs/console/log_tail.h"
#include "bbs/console/metrics.h"
#include "bbs/server/caller_hub.h"
#include "bbs/server/connection.h"
#include "bbs/control/control_server.h"
#include "bbs/control/control_socket.h"
#include "bbs/control/control_target.h"
#include "bbs/control/stop_timer.h"
#include "bbs/defence/defence.h"
#include "bbs/defence/refusal_log.h"
#include "common/directory_lock.h"
#include "bbs/login/last_call_log.h"
#include "bbs/login/login.h"
#include "bbs/server/call_observer.h"
#include "bbs/net/asio.h"
#include "bbs/server/listeners.h"
#include "bbs/server/server.h"
#include "host/disk.h"
#include "host/standin.h"
#include "host/sync_thread.h"

constexpr const char* SHOP_KEY = "GUNMO";

inline std::string channelText(int channel) { return "channel " + std::to_string(channel); }

// The caller's own address: the one a trusted proxy forwarded, or the peer's.
inline const std::string& callerAddress(const Connection& connection) {
  return connection.limitAs.empty() ? connection.address : connection.limitAs;
}

// The connection in the log: its channel, or its peer before it has one.
inline std::string who(const Connection& connection) {
  return connection.channel >= 0 ? channelText(connection.channel) : connection.peer;
}

struct Server::Impl : HostObserver, LoginLink, CallerHub, ControlTarget, ConsoleBackend {
  explicit Impl(ServerConfig given);

  // ---- ControlTarget: the sysop's commands through GUNMO.SOCK (server_control.cpp).
  std::vector<CallerSummary> callers() override;
  std::optional<CallerSummary> kick(int channel, std::string_view whyCp437,
                                    std::string_view whyForLog) override;
  int announce(std::string_view textCp437) override;
  int channelCount() override;
  std::optional<CallerSummary> tell(int channel, std::string_view textCp437) override;
  // The sysop's line between the caller's prompts.
  void sayBetweenPrompts(const ConnectionPtr& connection, std::string_view textCp437);
  void stopIn(std::chrono::seconds delay) override;
  // The stop's last minute begins (true), or a later stop moved it (false).
  void refuseVisitsBeforeTheStop(bool lastMinute);
  BanOutcome ban(std::string_view address, std::optional<std::chrono::seconds> duration,
                 std::string_view whyForLog) override;
  BanOutcome unban(std::string_view address) override;
  std::vector<BanSummary> bans() override;
  std::optional<std::string> consoleLink(std::string& error) override;
  int signOutConsole() override;
  CallerSummary summary(const Connection& connection);
  void openControlSocket();
  uint64_t watch(int channel, CallScreens::Send send, CallScreens::Ended ended,
                 std::string& error) override;
  void unwatch(uint64_t view) override;

  // ---- Recordings and the live view (server_recording.cpp).
  void startWatching();
  // The seat: the channel's observer on the connection's output.
  void observe(Connection& connection);
  // The login: the call's recording begins (with serve --record).
  void recordCall(int channel, const std::string& name);
  // A hand-over between modules, marked in the recording.
  void markHandOver(int channel, const std::string& text);

  // ---- ConsoleBackend: the console in the browser and the metrics (server_console.cpp).
  ConsoleAuth& consoleAuth() override { return consoleSignIns; }
  LogTail& logTail() override { return logLines; }
  nlohmann::json consoleRequest(const nlohmann::json& request, std::string_view actor) override;
  std::string metricsText() override;
  std::unique_ptr<ScreenWatch> watchScreen(int channel, Output output, Ended ended,
                                           std::string& error) override;
  nlohmann::json recordings() override;
  std::optional<std::string> recording(const std::string& path, std::string& error) override;
  // Binds the console and the metrics' listener, as configured.
  void openConsole();
  void loginOutcome(LoginOutcome outcome) override { counters.login(outcome); }

  // ---- HostObserver: what the host does, routed to the connections and the log.
  void sent(int channel, std::string_view bytes) override { toCaller(channel, bytes); }
  void echoed(int channel, std::string_view bytes) override;
  void echoTurned(int channel, bool on) override;
  void called(int channel, std::string_view moduleKey, int returned, uint16_t moduleState,
              uint16_t subState) override;
  void logged(std::string_view line) override;
  void status(std::string_view title, std::string_view detail) override;
  // The shop's start-up, told once: with its cause when it fails.
  void loadShop();
  // What the host and the shop said while the shop started, held until its
  // outcome is known.
  struct ShopStartup {
    std::vector<std::string> lines;    // everything, in order
    std::vector<std::string> warnings; // the host's "warning: ..." lines before the status
    std::optional<std::string> cause;  // the first other line before the status
    std::optional<std::string> status; // the shop's status detail
  };
  std::optional<ShopStartup> shopStartup;  // while the shop starts
  // STATUS= for systemd: the callers on now.
  void noticeCallers();
  // The hold of a call that waits for its sync (server_output.cpp).
  void holdBegan(int channel) override;
  void holdEnding(int channel) override;
  void holdEnded(int channel) override;

  // ---- LoginLink
  void endCall(int channel) override;
  void log(std::string_view line) override;
  void logRefusal(std::string_view address, uint16_t port, const CallerKind& kind,
                  std::string_view why) override;
  PreLoginPlace preLoginPlace(const std::string& address, PreLoginStanding standing,
                              std::function<void()> close,
                              std::function<bool()> checkingPassword) override;
  // A place for a connection admitted without one; false (and the caller
  // told) when none can be made.
  bool takePreLoginPlace(const ConnectionPtr& connection);
  using CallerHub::logRefusal;
  void armRefusalFlush();
  CallerAddress addressOf(int channel) override;
  void inputWanted(int channel) override;
  void after(std::chrono::milliseconds delay, std::function<void()> then) override;
  Charset charsetOf(int channel) override;
  bool charsetSwitchable(int channel) override;
  void switchCharset(int channel) override;
  void discardTypeAhead(int channel) override;
  const TypedLine::Line* typedLine(int channel) override;
  void loggedIn(int channel, const std::string& name) override;
  // server_resume.cpp
  bool callHeld(int channel) override;
  bool goOnWithHeldCall(int channel, int heldChannel) override;

  // ---- CallerHub: the listeners' way in.
  asio::io_context& io() override { return ioContext; }
  Screening screen(asio::ip::tcp::socket& socket, const CallerKind& kind,
                   AddressCount count) override;
  ConnectionPtr newConnection(std::unique_ptr<ByteStream> stream, const CallerKind& kind,
                              const asio::ip::tcp::endpoint* remote) override;
  void admit(const ConnectionPtr& connection) override;
  bool resumeCall(const ConnectionPtr& call, const asio::ip::tcp::endpoint& from,
                  std::string& refusal) override;
  void countRefusal(const CallerKind& kind, RefusedFor reason) override { counters.refuse(kind, reason); }
  // SSH's passwords: the login's one password path.
  void checkPassword(const std::string& name, std::string password, const CallerAddress& from,
                     std::function<void(bool matched)> answer) override {
    login.checkPasswordAtDoor(name, std::move(password), from, std::move(answer));
  }
  bool keyLetsIn(const std::string& name, std::string_view blob) override {
    return login.keyLetsInAtDoor(name, blob);
  }

  // ---- Admission and the seat (server_seating.cpp).
  bool refusedAtAdmission(const ConnectionPtr& connection);
  bool refusedBeforeTheStop(const ConnectionPtr& connection);
  void seat(const ConnectionPtr& connection, int channel);
  // The idle timer fires after `wait`, and looks at the caller's idle clock.
  void armIdle(const ConnectionPtr& connection, std::chrono::milliseconds wait);
  void armLoginTime(const ConnectionPtr& connection, std::chrono::steady_clock::time_point seated);
  void countVisit(std::string_view moduleKey, int returned, uint16_t before, uint16_t after);
  ConnectionPtr onChannel(int channel) const;

  // ---- Input (server_input.cpp).
  void findCharset(const ConnectionPtr& connection);
  void charsetFound(const ConnectionPtr& connection);
  bool feed(const ConnectionPtr& connection, std::string_view characters);
  bool give(const ConnectionPtr& connection, const TypedCharacter& typed, bool held);
  void startRead(const ConnectionPtr& connection);
  // What the negotiation, the terminal's type and the input tell of how the
  // client sends; the host and the log hear of a change once the login has
  // begun (before it, the charset line tells).
  void watchSending(const ConnectionPtr& connection);
  void tellSending(const ConnectionPtr& connection);
  void takeInput(const ConnectionPtr& connection, const error_code& error, size_t count);

  // ---- Output and the end of a call (server_output.cpp).
  void say(const ConnectionPtr& connection, std::string_view text);
  void toCaller(int channel, std::string_view text);
  void outputEvent(const ConnectionPtr& connection, Connection::OutputEvent event,
                   const error_code& error);
  // How a call ends.
  enum class Ending {
    Close,           // at once, in order: the caller has gone, or the last words are out
    AfterLastWords,  // the BBS ends it: what it has to say goes out first, for a bounded time
    Drop,            // the BBS drops it at once, `why` in the log; also inside a call into the host
  };
  // The one way a call ends, whoever ends it. Never during a call into the
  // host but for Drop (the login's endCall(channel) is for those).
  void endCall(const ConnectionPtr& connection, Ending how, const std::string& why = "");
  // The steps of the end: the channel freed, the connection forgotten.
  void freeChannel(const ConnectionPtr& connection);
  void forget(const ConnectionPtr& connection);

  // ---- Shutdown (server.cpp).
  void goDown(const std::string& why);
  void waitForSignal();

  ServerConfig config;
  // Before every member that may log as it goes.
  LogTail logLines;                                // the log's last lines, for the console
  MetricCounters counters;                         // what the metrics count as it happens
  ConsoleAuth consoleSignIns;                      // the console's codes and sessions
  asio::io_context ioContext;
  asio::signal_set signals;
  Listeners listeners;                             // the ways in; none for a local terminal
  DirectoryLock directoryLock;
  std::unique_ptr<LastCallLog> lastCalls;          // once the directory is ours
  RealDisk disk;
  // Before the connections, so that they go after them: every call's end
  // reaches its observer, and the writer then writes every file out.
  std::unique_ptr<RecordingWriter> recorder;        // with config.record
  std::unique_ptr<CallScreens> screens;             // every channel's screen, for a watch
  std::vector<std::unique_ptr<CallObserver>> observers;  // by channel
  // Alive while `screens` is: a console's watch that outlives the server's
  // end (held by a handler the event loop never ran) lets go of nothing.
  std::shared_ptr<int> screensAlive = std::make_shared<int>(0);
  // Declared in this order so that they go in the other: the login first,
  // then the authenticator, the defence, and the pool, whose threads are
  // joined while the event loop they post to still exists.
  WorkerPool pool;
  Defence defence;
  PreLoginBudget preLogin{config.preLogin};
  Authenticator auth;
  Login login;
  // The syncs of written files, off the loop's thread (none with --no-sync);
  // its results come back through the loop. Ends before the loop does.
  std::unique_ptr<SyncThread> syncs;
  std::unique_ptr<Host> host;                      // after login: it holds the login
  std::vector<ConnectionPtr> channels;             // by channel number; null when free
  std::vector<uint16_t> lastState;                 // moduleState after the last call, by channel
  std::set<ConnectionPtr> connections;             // every open one, with or without a channel
  ConnectionPtr localConsole;                      // the local terminal, until run() seats it
  bool goingDown = false;
  std::unique_ptr<ControlSocketFile> controlFile;  // GUNMO.SOCK, while BBS.LCK is held
  std::unique_ptr<ControlServer> control;          // none when GUNMO.SOCK could not be made
  StopTimer stopTimer;                             // a stop the sysop asked for, counting down
  std::unique_ptr<ConsoleListener> console;        // none unless asked for
  std::unique_ptr<ConsoleListener> metricsOnly;    // none unless asked for
  std::string convertedOutput;                     // say()'s buffer for UTF-8 callers, kept for its room
  RefusalLog refusals{[this](std::string_view line) { log(line); }};
  asio::steady_timer refusalFlush{ioContext};      // when the refusal log's summaries are due
  bool refusalFlushArmed = false;
};
