#include "bbs/web/web_listener.h"

#include <stdexcept>
#include <vector>

#include "bbs/net/listen.h"
#include "bbs/web/tls_context.h"
#include "bbs/web/web_assets.h"
#include "bbs/web/web_site.h"

namespace {

using asio::ip::tcp;

// HTTP connections not yet callers hold places of the pre-login budget
// (bbs/defence/pre_login.h), which bounds them all; one address may hold
// this many of them: more than a browser opens to load a page, too few to
// keep the others' page loads out.
constexpr int MAX_SESSIONS_PER_ADDRESS = 16;

// Works on one character at a time, so the '&' of an entity it has just written is not escaped
// again: "A & B" becomes "A &amp; B".
std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void replaceAll(std::string& text, std::string_view marker, const std::string& with) {
  // The search goes on after the inserted text, so a replacement that contains the marker cannot
  // make this loop forever.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + with.size())) {
    text.replace(at, marker.size(), with);
  }
}

}  // namespace

std::string webPage(std::string_view templ, std::string_view bbsName, uint16_t telnetPort) {
  std::string page(templ);
  replaceAll(page, "@BBS_NAME@", htmlEscaped(bbsName));
  replaceAll(page, "@TELNET_PORT@", std::to_string(telnetPort));
  return page;
}

WebListener::WebListener(CallerHub& hub, const WebSettings& settings, const std::string& bbsName,
                         uint16_t telnetPort)
    : site_(std::make_shared<WebSite>(hub, HostAllowlist(settings.host, settings.origins))) {
  if (!settings.trustedProxy.empty()) {
    error_code error;
    site_->trustedProxy = asio::ip::make_address(settings.trustedProxy, error);
    if (error) throw std::runtime_error("--web-trust-proxy takes an address, not " + settings.trustedProxy);
  }
  site_->tls = serverTlsContext(settings.certFile, settings.keyFile, "--web-cert", "--web-key");
  site_->keepAliveLifetime = settings.keepAliveLifetime;
  site_->resumeTime = settings.resumeTime;
  const WebAsset* page = findWebAsset("/");
  site_->page = webPage(std::string_view(reinterpret_cast<const char*>(page->bytes), page->size),
                        bbsName, telnetPort);
  accepts_.emplace(
      hub.io(), settings.host, settings.port, [this](tcp::socket socket) { accepted(std::move(socket)); },
      [this](const error_code& error) { site_->hub.log("web accept failed: " + error.message()); });
  site_->origins.emplace(site_->tls ? "https" : "http", settings.host, accepts_->port(),
                         settings.origins);
}

WebListener::~WebListener() { close(); }

void WebListener::start() { accepts_->start(); }

void WebListener::accepted(tcp::socket socket) {
  // Bans at once, before any TLS or HTTP; the count waits for admit(),
  // which knows the caller's address behind a trusted proxy.
  if (site_->hub.screen(socket, WEB_CALLER, AddressCount::NotCounted).refusal !=
      Refusal::None) {
    return;
  }
  std::string full = tooMany(socket);
  if (!full.empty()) {
    site_->hub.logRefusal(socket, WEB_CALLER, full);
    error_code ignored;
    site_->hub.countRefusal(WEB_CALLER, RefusedFor::TooMany);
    socket.close(ignored);
  } else {
    startHttpSession(site_, std::move(socket));
  }
}

std::string WebListener::tooMany(const tcp::socket& socket) const {
  error_code error;
  tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) return "";  // gone: its session ends at once
  std::string address = addressText(remote.address());
  // A trusted proxy carries everyone's page loads.
  if (site_->trustedProxy && address == addressText(*site_->trustedProxy)) return "";
  // Counted as callers are: an IPv6 /64 is one.
  auto held = site_->sessionsFrom.find(groupKey(address));
  if (held != site_->sessionsFrom.end() && held->second >= MAX_SESSIONS_PER_ADDRESS) {
    return std::to_string(MAX_SESSIONS_PER_ADDRESS) + " web connections from that address are open";
  }
  return "";
}

void WebListener::close() {
  // The destructor calls this again after an explicit close.
  if (closed_) return;
  closed_ = true;
  // Set before the sessions are closed: a request whose read has already finished sees it and is
  // not answered.
  site_->closed = true;
  accepts_->close();
  // A copy, because sessions erase themselves from the set as they are destroyed.
  std::vector<WebSession*> open(site_->sessions.begin(), site_->sessions.end());
  for (WebSession* session : open) session->closeNow();
}

uint16_t WebListener::port() const { return accepts_->port(); }

const CallerKind WEB_CALLER{"web"};

const CallerKind& WebListener::kind() const { return WEB_CALLER; }

std::string WebListener::listeningText() const { return "listening for browsers on " + url(); }

std::string WebListener::url() const {
  return (site_->tls ? "https://" : "http://") + accepts_->boundText() + "/";
}
