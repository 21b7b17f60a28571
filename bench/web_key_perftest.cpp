// Web keystrokes against the floor of the web, in one run: one caller at
// the shop's main menu of gunmo-bbs over its WebSocket, and one at the bare
// Beast WebSocket echo server (bench/web_echo_server.cpp), each a block of
// keys in turn, three rounds of blocks, so that each ratio compares work
// done at the same moment. Each figure is min/median/max of the three: the
// round trip of a key against the echo server's, and the server's CPU per
// key against the echo server's. The target comes last, or "not measured"
// and why.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_bbs.h"
#include "bench/key_blocks.h"
#include "bench/loopback.h"
#include "bench/loopback_bbs.h"
#include "bench/samples.h"
#include "testsupport/temp_dir.h"

#if !defined(GUNMO_BBS_PROGRAM) || !defined(GUNMO_WEB_ECHO_PROGRAM)
#error "GUNMO_BBS_PROGRAM and GUNMO_WEB_ECHO_PROGRAM name the programs"
#endif

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BLOCKS = 3;
constexpr int KEYS_PER_BLOCK = 300;
constexpr std::string_view MENU_KEY = "x";  // message 6 and the shop's main menu again
constexpr std::chrono::milliseconds ANSWER_LIMIT{20000};

// A caller as the page is one: keys go in text messages, the screen comes
// in binary ones (text messages, to the page itself, are passed over).
// Each read is bounded: it runs on an io_context of its own for at most
// what is left of ANSWER_LIMIT.
class WebCaller {
 public:
  explicit WebCaller(uint16_t port) : socket_(context_) {
    tcp::endpoint server(asio::ip::make_address_v4("127.0.0.1"), port);
    beast::get_lowest_layer(socket_).connect(server);
    beast::get_lowest_layer(socket_).socket().set_option(tcp::no_delay(true));
    socket_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    socket_.text(true);
  }
  ~WebCaller() {
    beast::error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }
  WebCaller(const WebCaller&) = delete;
  WebCaller& operator=(const WebCaller&) = delete;

  void send(std::string_view keys) { socket_.write(asio::buffer(keys.data(), keys.size())); }
  // Reads until `marker` has come; what came up to its end is taken out.
  void readUntil(std::string_view marker) {
    Clock::time_point deadline = Clock::now() + ANSWER_LIMIT;
    size_t found;
    while ((found = received_.find(marker)) == std::string::npos) {
      readMessage(deadline, marker);
    }
    received_.erase(0, found + marker.size());
  }
  double roundTrip(std::string_view keys, std::string_view answerEnd) {
    Clock::time_point start = Clock::now();
    send(keys);
    readUntil(answerEnd);
    return secondsBetween(start, Clock::now());
  }

 private:
  void readMessage(Clock::time_point deadline, std::string_view marker) {
    beast::flat_buffer message;
    bool done = false;
    beast::error_code error;
    socket_.async_read(message, [&](const beast::error_code& e, size_t) {
      error = e;
      done = true;
    });
    context_.restart();
    context_.run_until(deadline);
    if (!done) {
      beast::get_lowest_layer(socket_).socket().cancel();
      context_.restart();
      context_.run();
      throw std::runtime_error("web caller: no \"" + std::string(marker) + "\" came");
    }
    if (error) throw std::runtime_error("web caller: the call ended: " + error.message());
    if (socket_.got_binary()) received_ += beast::buffers_to_string(message.data());
  }

  asio::io_context context_;
  websocket::stream<beast::tcp_stream> socket_;
  std::string received_;
};

// The web terminal's port, from the BBS's log ("listening for browsers on
// http://127.0.0.1:PORT/"), which it writes beside the telnet port's line.
uint16_t webPortOf(const BbsProcess& bbs) {
  constexpr std::string_view said = "listening for browsers on http://127.0.0.1:";
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  do {
    std::ifstream log(bbs.logPath());
    std::string line;
    while (std::getline(log, line)) {
      size_t at = line.find(said);
      if (at != std::string::npos) return static_cast<uint16_t>(std::stoi(line.substr(at + said.size())));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  throw std::runtime_error("the BBS's log names no web port: " + bbs.logPath());
}

void logIn(WebCaller& caller) {
  caller.readUntil(NAME_PROMPT);
  caller.send("Caller 1\r");
  caller.readUntil(PASSWORD_PROMPT);
  caller.send(std::string(BENCH_PASSWORD) + "\r");
  caller.readUntil(GAME_PROMPT);
  caller.roundTrip("v", SHOP_MENU_END);
}

int run() {
  Placement placement = placeCallers();
  TempDir folder("gunmo-web-keys");
  std::string directory = makeBbsDirectory(GUNMO_BBS_PROGRAM, folder.path().string(), "bbs", 2, 2);
  BbsProcess bbs(GUNMO_BBS_PROGRAM, directory, 4, placement.serverCpu,
                 {"--charset", "cp437", "--web", "127.0.0.1:0"});
  PortServer echo({GUNMO_WEB_ECHO_PROGRAM}, placement.serverCpu);
  std::printf("placement: callers on CPU %d; BBS on %s; bare WebSocket echo server on %s\n",
              placement.callerCpu, checkedPlacement(bbs.pid(), placement.serverCpu).c_str(),
              checkedPlacement(echo.pid(), placement.serverCpu).c_str());

  WebCaller web(webPortOf(bbs));
  logIn(web);
  WebCaller bare(echo.port());
  auto webKey = [&] { return web.roundTrip(MENU_KEY, SHOP_MENU_END); };
  auto bareKey = [&] { return bare.roundTrip(MENU_KEY, MENU_KEY); };

  std::vector<SideFigures> figures =
      timeKeyBlocks({{bbs.pid(), webKey}, {echo.pid(), bareKey}}, BLOCKS, KEYS_PER_BLOCK);
  const SideFigures& overWeb = figures[0];
  const SideFigures& atEcho = figures[1];
  std::vector<double> tripRatio = ratiosOf(overWeb.trips, atEcho.trips);
  std::vector<double> cpuRatio = ratiosOf(overWeb.cpuPerKey, atEcho.cpuPerKey);
  std::printf("keystroke round trip at the shop's menu, 1 caller, over the web: %s; the bare "
              "WebSocket echo server: %s; ratio %s\n",
              durationsText(overWeb.trips).c_str(), durationsText(atEcho.trips).c_str(),
              ratioText(spread(tripRatio)).c_str());
  std::printf("server CPU per key, 1 caller, the BBS over the web: %s; the bare WebSocket echo "
              "server: %s; ratio %s\n",
              durationsText(overWeb.cpuPerKey).c_str(), durationsText(atEcho.cpuPerKey).c_str(),
              ratioText(spread(cpuRatio)).c_str());

  std::string notMeasured;
  if (std::thread::hardware_concurrency() < 4) notMeasured = "fewer than 4 CPUs";
  printTarget("web server CPU per key <= 1.25x the bare WebSocket echo server's", notMeasured,
              spread(cpuRatio).middle, 1.25, "x");
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "web_key_perftest: %s\n", error.what());
    return 1;
  }
}
