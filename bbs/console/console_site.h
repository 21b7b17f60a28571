// What the console listener's HTTP connections and sockets share: the
// backend, the settings, the TLS context and the open connections. Inside
// bbs/console/ only.
//
// Ownership: the listener owns the site through a shared_ptr, and each
// connection holds it too, so it outlives the last one; the listener
// closes every connection when it closes.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "bbs/console/console_backend.h"
#include "bbs/console/console_listener.h"
#include "bbs/web/beast.h"
#include "bbs/web/request_checks.h"

// An HTTP connection or a console socket, closed at once at shutdown.
class ConsolePeer {
 public:
  virtual ~ConsolePeer() = default;
  virtual void closeNow() = 0;
};

struct ConsoleSite {
  ConsoleSite(ConsoleBackend& given, ConsoleSettings config)
      : backend(given), settings(std::move(config)), allowlist(settings.host, {}) {}

  const char* scheme() const { return tls ? "https" : "http"; }

  ConsoleBackend& backend;
  ConsoleSettings settings;
  HostAllowlist allowlist;             // the listen address and localhost
  std::unique_ptr<ssl::context> tls;   // null for plain HTTP
  std::set<ConsolePeer*> peers;
  bool closed = false;
};

// The name of the session cookie.
constexpr const char* CONSOLE_COOKIE = "gunmo_console";

// Serves the socket's requests (after the TLS handshake with TLS).
void startConsoleHttp(const std::shared_ptr<ConsoleSite>& site, asio::ip::tcp::socket socket);
