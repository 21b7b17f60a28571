// What the server offers the listeners of each kind of connection (telnet,
// web, SSH, rlogin): a listener accepts, does what its protocol needs
// before a caller exists (a handshake, a check of the peer), then builds a
// Connection (its link writing to connection->wireSink()) and admits it.
// From then on the hub owns the connection: it seats it on a channel, runs
// its login, its limits and its end.
//
// The defence: every listener calls screen() at accept time, before any
// handshake or greeting, and gives up the socket when it refuses (a banned
// address, or one over the per-address limit: bbs/defence/defence.h). An
// admitted screening holds the address's place in the count: move it into
// the connection (connection->place), which frees it when the connection
// ends. admit() screens again any connection that has no place yet, so a
// listener that skipped screen() is still checked before the greeting.
//  - A front BBS (RLOGIN.TXT) carries many callers from one address: screen
//    it with AddressCount::NotCounted and set connection->count to it; bans
//    still apply to it.
//  - Behind a trusted proxy, the forwarded address is the caller's: screen
//    the proxy with AddressCount::NotCounted, then set connection->limitAs
//    to the forwarded address before admit(), which counts and bans that
//    address instead; the log and the password checks name it. (The web
//    gives newConnection the forwarded address itself, to the same end.)
//
// Ownership: the server is the hub and owns every listener; a listener
// keeps a reference to its hub and is closed before the hub goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bbs/auth/password_checks.h"
#include "bbs/terminal/caller_link.h"
#include "bbs/server/connection.h"
#include "bbs/net/asio.h"
#include "bbs/net/listen.h"

// Why a connection was turned away before it had a channel: a fixed set,
// which the metrics count by (bbs/console/metrics.h names each).
enum class RefusedFor {
  Banned,        // the address is banned
  PerAddress,    // over the connections one address may hold
  Busy,          // every channel is taken
  Host,          // a web request's Host is no name of this BBS
  Origin,        // a WebSocket opened by another site's page
  ForwardedFor,  // a trusted proxy's X-Forwarded-For is no address
  TooMany,       // a bound: connections from one address, handshakes, closed to make room
  LoggingIn,     // every place for callers logging in is waiting on a password check
  NotListed,     // an rlogin peer that RLOGIN.TXT does not list
  ResumeCode,    // a web page's code names no held call
  Count
};

class CallerHub {
 public:
  virtual ~CallerHub() = default;
  // At accept time: whether the caller on `socket` may go on. When refused
  // the refusal is logged, the caller is sent its kind's refusal text, if
  // any (a banned one is told nothing), the socket is closed, and the
  // screening says so.
  virtual Screening screen(asio::ip::tcp::socket& socket, const CallerKind& kind,
                           AddressCount count) = 0;
  // The one event loop; every listener's handlers run on it.
  virtual asio::io_context& io() = 0;
  // A connection not yet admitted, with the server's character set.
  virtual ConnectionPtr newConnection(std::unique_ptr<ByteStream> stream, const CallerKind& kind,
                                      const asio::ip::tcp::endpoint* remote) = 0;
  // Seats the connection (its link set) on a free channel and begins its
  // login; or tells it that every line is busy, or that the defence
  // refuses it, and closes it.
  virtual void admit(const ConnectionPtr& connection) = 0;
  // A held call (ByteStream::held) goes on for a caller who came back
  // from `from`: screened as a new connection of that address (bans, the
  // per-address limit), which it takes the call's place in the count from.
  // False, with why, when refused; the listener puts the stream on the new
  // socket after a true.
  virtual bool resumeCall(const ConnectionPtr& call, const asio::ip::tcp::endpoint& from,
                          std::string& refusal) = 0;
  virtual void log(std::string_view line) = 0;
  // A place among the connections not yet logged in, every way in
  // together, for a connection from `address` (bbs/defence/pre_login.h):
  // another is closed to make it when none is free. An address of
  // ALLOWED.TXT stands as Allowed whatever is given. An empty place when
  // none can be made: the caller is to be refused.
  virtual PreLoginPlace preLoginPlace(const std::string& address, PreLoginStanding standing,
                                      std::function<void()> close,
                                      std::function<bool()> checkingPassword) = 0;
  // A listener turned a connection away itself, for a reason of its own
  // protocol (screen(), admit() and resumeCall() count theirs): counted.
  virtual void countRefusal(const CallerKind& kind, RefusedFor reason) = 0;
  // Logs a refusal in the one form outside tools read, "refused ADDRESS
  // port PORT (KIND): WHY", few enough a minute (bbs/defence/refusal_log.h).
  // `address` is "" when unknown.
  virtual void logRefusal(std::string_view address, uint16_t port, const CallerKind& kind,
                          std::string_view why) = 0;
  void logRefusal(const asio::ip::tcp::socket& socket, const CallerKind& kind, std::string_view why);
  // Checks the password (UTF-8 text) that a caller from the address and port gave
  // for the name (the host's characters), off the loop; `answer` runs on
  // the loop later with whether it matched. A name without a password here
  // matches nothing. The password is wiped once it is checked.
  virtual void checkPassword(const std::string& name, std::string password,
                             const CallerAddress& from,
                             std::function<void(bool matched)> answer) = 0;
  // Whether KEYS.TXT (bbs/login/keys_file.h) gives the player this key, in SSH's
  // wire form; read anew each time, so a change counts at the next login.
  virtual bool keyLetsIn(const std::string& name, std::string_view blob) = 0;
};

inline void CallerHub::logRefusal(const asio::ip::tcp::socket& socket, const CallerKind& kind,
                                  std::string_view why) {
  error_code error;
  asio::ip::tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) {
    logRefusal("", 0, kind, why);
  } else {
    logRefusal(addressText(remote.address()), remote.port(), kind, why);
  }
}

// A kind of connection's way in. Closed at shutdown, before the modules
// shut down; a closed listener accepts nothing more.
class Listener {
 public:
  virtual ~Listener() = default;
  // Begins accepting; after the server's start-up, from its event loop.
  virtual void start() = 0;
  virtual void close() = 0;
  // The port bound.
  virtual uint16_t port() const = 0;
  // The kind of connection it brings.
  virtual const CallerKind& kind() const = 0;
  // Its line in the log once it is bound: "listening on 127.0.0.1:2323".
  virtual std::string listeningText() const = 0;
  // Where callers reach it, for the start-up lines: "127.0.0.1:2323", or
  // the web terminal's "http://127.0.0.1:8090/".
  virtual std::string address() const = 0;
};
