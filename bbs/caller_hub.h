// What the server offers the listeners of each kind of connection (telnet,
// web, SSH, rlogin): a listener accepts, does what its protocol needs
// before a caller exists (a handshake, a check of the peer), then builds a
// Connection and admits it. From then on the hub owns the connection: it
// seats it on a channel, runs its login, its limits and its end.
//
// Ownership: the server is the hub and owns every listener; a listener
// keeps a reference to its hub and is closed before the hub goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bbs/caller_link.h"
#include "bbs/connection.h"
#include "bbs/net/asio.h"

class CallerHub {
 public:
  virtual ~CallerHub() = default;
  // The one event loop; every listener's handlers run on it.
  virtual asio::io_context& io() = 0;
  // A connection not yet admitted, with the server's character set.
  virtual ConnectionPtr newConnection(std::unique_ptr<ByteStream> stream, CallerKind kind,
                                      const asio::ip::tcp::endpoint* remote) = 0;
  // Where the connection's link writes its bytes: the connection's output
  // queue, with its cap.
  virtual CallerLink::WireSink wireSink(const ConnectionPtr& connection) = 0;
  // Seats the connection (its link set) on a free channel and begins its
  // login; or tells it that every line is busy and closes it.
  virtual void admit(const ConnectionPtr& connection) = 0;
  virtual void log(std::string_view line) = 0;
  // Checks the password (UTF-8 text) that a caller from the address gave
  // for the name (the host's characters), off the loop; `answer` runs on
  // the loop later with whether it matched. A name without a password here
  // matches nothing. The password is wiped once it is checked.
  virtual void checkPassword(const std::string& name, std::string password,
                             const std::string& address,
                             std::function<void(bool matched)> answer) = 0;
};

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
};
