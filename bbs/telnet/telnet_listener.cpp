#include "bbs/telnet/telnet_listener.h"

#include <chrono>

#include "bbs/net/listen.h"
#include "bbs/telnet/telnet_link.h"

namespace {
// Before the acceptor tries again after a failure (out of descriptors).
constexpr std::chrono::milliseconds ACCEPT_RETRY_TIME{200};
}  // namespace

using asio::ip::tcp;

TelnetListener::TelnetListener(CallerHub& hub, const std::string& host, uint16_t port)
    : hub_(hub), acceptor_(hub.io()), retry_(hub.io()) {
  listenOn(acceptor_, host, port);
}

void TelnetListener::start() {
  acceptor_.async_accept([this](const error_code& error, tcp::socket socket) {
    if (closed_ || error == asio::error::operation_aborted) return;
    if (error) {
      hub_.log("accept failed: " + error.message());
      retry_.expires_after(ACCEPT_RETRY_TIME);
      retry_.async_wait([this](const error_code& waited) {
        if (!waited && !closed_) start();
      });
      return;
    }
    accepted(std::move(socket));
    start();
  });
}

void TelnetListener::accepted(tcp::socket socket) {
  Screening screening = hub_.screen(socket, CallerKind::Telnet, AddressCount::Counted);
  if (screening.refusal != Refusal::None) return;
  error_code error;
  socket.set_option(tcp::no_delay(true), error);  // every keystroke is a round trip
  tcp::endpoint remote = socket.remote_endpoint(error);
  ConnectionPtr connection =
      hub_.newConnection(std::make_unique<AsioByteStream<tcp::socket>>(std::move(socket)),
                         CallerKind::Telnet, error ? nullptr : &remote);
  connection->place = std::move(screening.place);
  connection->link = std::make_unique<TelnetLink>(hub_.wireSink(connection));
  hub_.admit(connection);
}

void TelnetListener::close() {
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
}

uint16_t TelnetListener::port() const {
  error_code error;
  tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

std::string TelnetListener::boundText() const {
  error_code error;
  tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? std::string("?") : endpointText(endpoint);
}
