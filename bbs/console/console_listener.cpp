/*
 * Binds the console's or the metrics' address and hands each accepted connection to
 * startConsoleHttp(), up to a limit of open peers. The constructor settles TLS and refuses a
 * console off loopback without it before it binds. The site is shared with the connections, so it
 * may outlive the listener; close() marks it closed and then closes the peers registered there.
 */
#include "bbs/console/console_listener.h"

#include <stdexcept>
#include <vector>

#include "bbs/console/console_site.h"
#include "bbs/net/listen.h"
#include "bbs/web/tls_context.h"

namespace {

// HTTP connections and sockets at once: a sysop's browser opens a few.
constexpr size_t MAX_PEERS = 64;

}  // namespace

bool loopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  error_code error;
  asio::ip::address address = asio::ip::make_address(host, error);
  if (error) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

ConsoleListener::ConsoleListener(ConsoleBackend& backend, const ConsoleSettings& settings)
    : site_(std::make_shared<ConsoleSite>(backend, settings)) {
  const char* flag = settings.metricsOnly ? "--metrics" : "--console";
  if (settings.metricsOnly) {
    site_->tls = serverTlsContext(settings.certFile, settings.keyFile, "--metrics-cert", "--metrics-key");
  } else {
    site_->tls = serverTlsContext(settings.certFile, settings.keyFile, "--console-cert", "--console-key");
    if (!site_->tls && !loopbackHost(settings.host)) {
      throw std::runtime_error(std::string(flag) + " " + settings.host +
                               " is not a loopback address: the console needs --console-cert and "
                               "--console-key there (or listen on 127.0.0.1 and use ssh -L)");
    }
  }
  accepts_.emplace(
      backend.io(), settings.host, settings.port,
      [this](asio::ip::tcp::socket socket) {
        if (site_->peers.size() >= MAX_PEERS) {
          error_code ignored;
          socket.close(ignored);
          return;
        }
        startConsoleHttp(site_, std::move(socket));
      },
      [this, flag](const error_code& error) {
        // flag + 2 skips the two dashes: "--console" is logged as "console".
        site_->backend.log(std::string(flag + 2) + " accept failed: " + error.message());
      });
}

ConsoleListener::~ConsoleListener() { close(); }

void ConsoleListener::start() { accepts_->start(); }

void ConsoleListener::close() {
  if (closed_) return;
  closed_ = true;
  // Set before the peers are closed, so that a handler that still runs starts no further request.
  site_->closed = true;
  accepts_->close();
  // A copy, because a peer takes itself out of the set when it is destroyed, which would upset a
  // loop over the set.
  std::vector<ConsolePeer*> open(site_->peers.begin(), site_->peers.end());
  for (ConsolePeer* peer : open) peer->closeNow();
}

uint16_t ConsoleListener::port() const { return accepts_->port(); }

std::string ConsoleListener::url() const {
  return (site_->tls ? "https://" : "http://") + accepts_->boundText() + "/";
}
