/*
 * Keeps one accept or one retry wait pending on the event loop: acceptNext() is called again from
 * its own handler, at once after a socket and by way of the timer after an error. Setting closed_
 * breaks this chain, from outside or from within a callback.
 */
#include "bbs/net/accept_loop.h"

#include <chrono>
#include <utility>

#include "bbs/net/listen.h"

namespace {
// Long enough for a closing caller to give a descriptor back, short enough
// that nobody waiting notices.
constexpr std::chrono::milliseconds ACCEPT_RETRY_TIME{200};
}  // namespace

using asio::ip::tcp;

AcceptLoop::AcceptLoop(asio::io_context& io, const std::string& host, uint16_t port,
                       Accepted accepted, Failed failed)
    : acceptor_(io), retry_(io), accepted_(std::move(accepted)), failed_(std::move(failed)) {
  listenOn(acceptor_, host, port);
}

AcceptLoop::~AcceptLoop() { close(); }

void AcceptLoop::start() { acceptNext(); }

void AcceptLoop::acceptNext() {
  acceptor_.async_accept([this](const error_code& error, tcp::socket socket) {
    // An accept that finished before close() can still be waiting to report, with no error;
    // closed_ turns it away.
    if (closed_ || error == asio::error::operation_aborted) return;
    if (error) {
      failed_(error);
      retry_.expires_after(ACCEPT_RETRY_TIME);
      retry_.async_wait([this](const error_code& waited) {
        if (!waited && !closed_) acceptNext();
      });
      return;
    }
    accepted_(std::move(socket));
    // The listener may have closed from within its callback.
    if (!closed_) acceptNext();
  });
}

void AcceptLoop::close() {
  closed_ = true;
  error_code ignored;
  // With an error_code the call does not throw, also when the destructor closes a second time.
  acceptor_.close(ignored);
  retry_.cancel();
}

uint16_t AcceptLoop::port() const {
  error_code error;
  // A closed acceptor has no endpoint and reports an error, which becomes port 0.
  tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

std::string AcceptLoop::boundText() const {
  error_code error;
  tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? std::string("?") : endpointText(endpoint);
}
