// The floor of a web keystroke: a bare Boost.Beast WebSocket server that
// accepts on 127.0.0.1, upgrades, and sends back each message that comes
// in a binary message (as the BBS answers a page), nothing else. Each
// caller is served by a thread of its own in Beast's blocking calls, the
// plainest use of its API. Usage: bench_web_echo_server; it prints
// "port N" once it listens, and serves until it is killed.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

void echo(tcp::socket connection) {
  beast::error_code error;
  connection.set_option(tcp::no_delay(true), error);
  websocket::stream<tcp::socket> socket(std::move(connection));
  socket.accept(error);
  if (error) return;
  socket.binary(true);
  beast::flat_buffer message;
  for (;;) {
    socket.read(message, error);
    if (error) return;
    socket.write(message.data(), error);
    if (error) return;
    message.consume(message.size());
  }
}

}  // namespace

int main() {
  asio::io_context context;
  beast::error_code error;
  tcp::acceptor acceptor(context);
  tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(loopback.protocol(), error);
  if (!error) acceptor.bind(loopback, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::fprintf(stderr, "bench_web_echo_server: cannot listen: %s\n", error.message().c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  for (;;) {
    tcp::socket connection = acceptor.accept(error);
    if (error) continue;
    std::thread(echo, std::move(connection)).detach();
  }
}
