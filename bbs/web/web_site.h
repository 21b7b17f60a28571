// What the web listener's HTTP sessions share: the hub they admit callers
// to, the checks a request must pass, the TLS context and the page. Inside
// bbs/web/ only.
//
// Ownership: the listener owns the site through a shared_ptr, and each HTTP
// session holds it too, so it outlives the last one; the listener closes
// every open session when it closes, and the hub outlives them all (the
// event loop's handlers end before the server goes).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bbs/server/caller_hub.h"
#include "bbs/web/beast.h"
#include "bbs/web/origin_check.h"
#include "bbs/web/page_places.h"
#include "bbs/web/request_checks.h"
#include "bbs/web/resume_codes.h"

// One browser's HTTP connection, before it becomes a caller or goes.
class WebSession {
 public:
  virtual ~WebSession() = default;
  virtual void closeNow() = 0;
};

struct WebSite : std::enable_shared_from_this<WebSite> {
  WebSite(CallerHub& given, HostAllowlist hosts) : hub(given), allowlist(std::move(hosts)) {}

  // A WebSocket that passed every check becomes a caller: UTF-8, its line
  // ends as a terminal's, and its address the one the proxy forwarded.
  void admit(std::unique_ptr<ByteStream> stream, const asio::ip::tcp::endpoint& remote,
             const std::optional<asio::ip::address>& forwarded);
  // A web call is held after a drop once its caller logged in: the page is
  // sent the call's code then.
  void offerResume(const ConnectionPtr& connection);
  // A page came back with a call's resume code on a new WebSocket: the
  // call goes on there, or the socket is closed with why not.
  template <class Stream>
  void resume(std::shared_ptr<websocket::stream<Stream>> socket, std::string_view code,
              const asio::ip::tcp::endpoint& remote, const std::optional<asio::ip::address>& forwarded);

  CallerHub& hub;
  HostAllowlist allowlist;
  std::optional<OriginCheck> origins;             // set once the port is bound
  std::optional<asio::ip::address> trustedProxy;  // whose X-Forwarded-For is believed
  std::unique_ptr<ssl::context> tls;              // null for plain HTTP
  std::string page;                               // the page, with the BBS's name in it
  std::set<WebSession*> sessions;                 // the open HTTP sessions
  std::map<std::string, int> sessionsFrom;        // how many of them each address group (an IPv6 /64) holds
  PagePlaces pagePlaces;                          // their pre-login places, a few sharing one
  std::chrono::milliseconds keepAliveLifetime{60000};  // WebSettings'
  bool closed = false;                            // the listener has closed
  std::chrono::milliseconds resumeTime{0};        // a dropped call's hold; 0: none
  ResumeCodes<Connection> resumeCodes;            // the held calls' ways back
};

// Serves the socket's requests (after the TLS handshake when the site has
// TLS) until it goes or becomes a caller.
void startHttpSession(const std::shared_ptr<WebSite>& site, asio::ip::tcp::socket socket);
