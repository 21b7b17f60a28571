/*
 * Turns the text of a listen address into a host and a port, binds an acceptor to them, and writes
 * endpoints back as text in the same form. Parsing checks the shape alone; whether the host exists
 * shows in listenOn(), which tries it as a numeric address and then as a name.
 */
#include "bbs/net/listen.h"

#include <stdexcept>

std::optional<std::pair<std::string, uint16_t>> parseListenAddress(std::string_view text) {
  // The last colon, because an IPv6 host has colons of its own: "[::1]:2323" splits into "[::1]"
  // and "2323".
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    return std::nullopt;
  }
  std::string_view host = text.substr(0, colon);
  std::string_view digits = text.substr(colon + 1);
  if (host.front() == '[') {
    // Brackets with nothing between them, two characters, are refused too.
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  // Five digits reach 99999 at the most, so the sum below cannot overflow; the range is checked
  // after it.
  if (digits.size() > 5) return std::nullopt;
  unsigned long port = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(digit - '0');
  }
  if (port > 65535) return std::nullopt;
  return std::make_pair(std::string(host), static_cast<uint16_t>(port));
}

void listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& host, uint16_t port) {
  using asio::ip::tcp;
  error_code error;
  asio::ip::address address = asio::ip::make_address(host, error);
  if (error) {
    // A host name, such as localhost: its first address.
    tcp::resolver resolver(acceptor.get_executor());
    auto found = resolver.resolve(host, "", error);
    if (error || found.empty()) throw std::runtime_error("not an address to listen on: " + host);
    address = found.begin()->endpoint().address();
  }
  tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), error);
  // Lets a restarted server bind while old connections of the port linger in the system. Each step
  // runs only when the one before left no error, so the first failure is the one reported.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    throw std::runtime_error("cannot listen on " + endpointText(endpoint) + ": " +
                             error.message());
  }
}

std::string addressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
  std::string host = addressText(endpoint.address());
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(endpoint.port());
}
