/*
 * Accepts telnet sockets and turns each into a connection of the hub. The accept loop passes a
 * socket to accepted(), which has the hub screen it, wraps it in a byte stream, gives the
 * connection its place and a TelnetLink that writes to the connection's own wire sink, and admits
 * it last, when both are set.
 */
#include "bbs/telnet/telnet_listener.h"

#include "bbs/telnet/telnet_link.h"

using asio::ip::tcp;

namespace {

std::string plainLines(std::string_view text) {
  std::string lines;
  for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return lines;
}

}  // namespace

const CallerKind TELNET_CALLER{"telnet", plainLines};

TelnetListener::TelnetListener(CallerHub& hub, const std::string& host, uint16_t port)
    : hub_(hub),
      accepts_(
          hub.io(), host, port, [this](tcp::socket socket) { accepted(std::move(socket)); },
          [this](const error_code& error) { hub_.log("accept failed: " + error.message()); }) {}

void TelnetListener::start() { accepts_.start(); }

void TelnetListener::accepted(tcp::socket socket) {
  Screening screening = hub_.screen(socket, TELNET_CALLER, AddressCount::Counted);
  if (screening.refusal != Refusal::None) return;
  error_code error;
  socket.set_option(tcp::no_delay(true), error);  // every keystroke is a round trip
  // Must come before the socket is moved into the stream. It also overwrites the error of
  // set_option, so only a failed address lookup makes the remote null.
  tcp::endpoint remote = socket.remote_endpoint(error);
  ConnectionPtr connection =
      hub_.newConnection(std::make_unique<AsioByteStream<tcp::socket>>(std::move(socket)),
                         TELNET_CALLER, error ? nullptr : &remote);
  connection->place = std::move(screening.place);
  connection->link = std::make_unique<TelnetLink>(connection->wireSink());
  hub_.admit(connection);
}

void TelnetListener::close() { accepts_.close(); }

uint16_t TelnetListener::port() const { return accepts_.port(); }

std::string TelnetListener::boundText() const { return accepts_.boundText(); }
