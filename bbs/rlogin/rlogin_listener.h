// rlogin callers from front BBSes (bbs/rlogin/rlogin_access.h): an address
// that RLOGIN.TXT lists sends its handshake (bbs/rlogin/rlogin_handshake.h)
// and its caller is admitted already named, with no password; any other
// address is told so and dropped. RLOGIN.TXT is read at each connection,
// so the sysop's changes hold at once.
//
// Ownership: the server owns the listener; the listener owns the sockets
// whose handshake is under way and closes them when it closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "bbs/server/caller_hub.h"
#include "bbs/net/accept_loop.h"

// How long a front BBS may take over its handshake.
constexpr std::chrono::seconds RLOGIN_HANDSHAKE_TIME{10};
// A front's handshakes under way hold places of the pre-login budget, in
// its own share (bbs/defence/pre_login.h): past it, a new one closes the
// front's oldest, so that handshakes never keep the front's caller out.

// What an address RLOGIN.TXT does not list is told. A nonzero first byte
// tells an rlogin client that the text after it is an error, not its session.
constexpr std::string_view RLOGIN_NOT_LISTED =
    "\001This BBS takes rlogin calls only from the BBSes it lists.\r\n";

// Callers from a front BBS; one refused at the accept is told nothing.
extern const CallerKind RLOGIN_CALLER;

class RloginListener : public Listener {
 public:
  // Binds at once; throws std::runtime_error naming the address.
  RloginListener(CallerHub& hub, std::filesystem::path directory, const std::string& host,
                 uint16_t port);
  ~RloginListener() override;

  void start() override;
  void close() override;
  uint16_t port() const override;
  const CallerKind& kind() const override { return RLOGIN_CALLER; }
  std::string listeningText() const override { return "rlogin on " + boundText(); }
  std::string address() const override { return boundText(); }
  std::string boundText() const;

  struct Greeting;

 private:
  void accepted(asio::ip::tcp::socket socket);
  // An address RLOGIN.TXT does not list: told so and closed at once,
  // holding nothing, so that a flood of them keeps no listed front out.
  static void refuseAtOnce(asio::ip::tcp::socket& socket);

  CallerHub& hub_;
  std::filesystem::path directory_;
  std::set<std::shared_ptr<Greeting>> greetings_;  // handshakes under way
  AcceptLoop accepts_;
};
