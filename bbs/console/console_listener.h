// The sysop's console in a browser, and the metrics: an HTTP server
// (Boost.Beast, with the web terminal's TLS and page headers) on an
// address of its own, plain or over TLS.
//  - Without a session it serves the sign-in page alone, which posts the
//    one-time code of a console-link link for a session cookie; with one,
//    the console's page, its files, the recordings and one WebSocket
//    (/ws) that carries everything the page shows and every change.
//  - Every request's Host must name this BBS (the listen address or
//    localhost); a request that carries an Origin, and every POST and
//    WebSocket, must come from exactly this page's origin.
//  - GET /metrics answers with the metrics to "Authorization: Bearer
//    TOKEN" and 401 otherwise. With `metricsOnly` (serve --metrics) that
//    is all the listener serves, to any Host.
//
// Ownership: the server owns the listener and closes it at shutdown,
// which closes every HTTP connection and console socket.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bbs/console/console_settings.h"
#include "bbs/net/accept_loop.h"

class ConsoleBackend;
struct ConsoleSite;


// Whether the host is a loopback address or "localhost".
bool loopbackHost(const std::string& host);

class ConsoleListener {
 public:
  // Binds at once; throws std::runtime_error naming the address or file,
  // or refusing a non-loopback console address without a certificate.
  ConsoleListener(ConsoleBackend& backend, const ConsoleSettings& settings);
  ~ConsoleListener();
  ConsoleListener(const ConsoleListener&) = delete;
  ConsoleListener& operator=(const ConsoleListener&) = delete;

  void start();
  void close();
  uint16_t port() const;
  // "http://127.0.0.1:8099/" (https:// with TLS).
  std::string url() const;

 private:
  std::shared_ptr<ConsoleSite> site_;
  std::optional<AcceptLoop> accepts_;
  bool closed_ = false;
};
