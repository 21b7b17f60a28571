// Callers from a browser: an HTTP server (Boost.Beast) that serves the web
// terminal's page at / and turns a WebSocket at /ws into a caller, on its
// own address, plain or over TLS. Every request's Host, and every
// WebSocket's Origin, must name this BBS (see bbs/web/request_checks.h).
//
// Ownership: owned by the server, closed before the hub goes; closing stops
// the accepts and every HTTP connection not yet a caller. A caller's
// WebSocket is its connection's, and the hub ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bbs/server/caller_hub.h"
#include "bbs/net/accept_loop.h"
#include "bbs/web/web_settings.h"

struct WebSite;

// Callers from a browser; one refused at the accept is told nothing (the
// page's socket closes).
extern const CallerKind WEB_CALLER;

class WebListener : public Listener {
 public:
  // Binds at once and loads the certificate and key when given; throws
  // std::runtime_error naming the address or the file. The page names the
  // BBS and the telnet port to call in on too.
  WebListener(CallerHub& hub, const WebSettings& settings, const std::string& bbsName,
              uint16_t telnetPort);
  ~WebListener() override;

  void start() override;
  void close() override;
  uint16_t port() const override;
  const CallerKind& kind() const override;
  std::string listeningText() const override;
  std::string address() const override { return url(); }
  // "http://127.0.0.1:8080/" (https:// with TLS), for the log.
  std::string url() const;

 private:
  void accepted(asio::ip::tcp::socket socket);
  // Why a new socket is closed at once: too many HTTP connections are
  // open, in all or from its address; "" when it may go on.
  std::string tooMany(const asio::ip::tcp::socket& socket) const;

  std::shared_ptr<WebSite> site_;
  std::optional<AcceptLoop> accepts_;  // made once the page and TLS are ready
  bool closed_ = false;
};

// The page with the BBS's name and the telnet port written in, the name
// escaped for HTML.
std::string webPage(std::string_view templ, std::string_view bbsName, uint16_t telnetPort);
