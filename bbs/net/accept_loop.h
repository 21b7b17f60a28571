// The accepting that every listener (telnet, web, SSH, rlogin) does alike:
// one accept after another on a bound acceptor, each socket handed to the
// listener, and after a failed accept (out of descriptors) a short pause
// from a timer before the next, so that the loop neither spins nor gives up.
//
// Ownership: the listener owns its AcceptLoop; close() (or the destructor)
// stops the accepts and the pause, and no callback comes after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bbs/net/asio.h"

class AcceptLoop {
 public:
  using Accepted = std::function<void(asio::ip::tcp::socket socket)>;
  using Failed = std::function<void(const error_code& error)>;

  // Binds at once (so a taken port fails before any module starts);
  // throws std::runtime_error naming the address.
  AcceptLoop(asio::io_context& io, const std::string& host, uint16_t port, Accepted accepted,
             Failed failed);
  ~AcceptLoop();
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  // From the event loop, once.
  void start();
  void close();
  // The port bound; 0 once closed.
  uint16_t port() const;
  // "127.0.0.1:2323", for the log; "?" once closed.
  std::string boundText() const;

 private:
  void acceptNext();

  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  Accepted accepted_;
  Failed failed_;
  bool closed_ = false;
};
