// The web terminal's server side, end to end on loopback: the server with
// its web listener, and clients of our own (Beast's) that speak HTTP and
// WebSocket as a browser would, or as a hostile page would.
// First: Asio brings the terminal macros (ECHO) that its names clash with.
#include "bbs/testing/server_fixture.h"
#include "bbs/web/web_listener.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ssl/host_name_verification.hpp>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "bbs/web/beast.h"
#include "bbs/web/favicon.h"
#include "bbs/web/web_assets.h"
#include "bbs/web/websocket_byte_stream.h"

namespace {

using asio::ip::tcp;

// A blocking client's reads give up after this (SO_RCVTIMEO).
constexpr int CLIENT_WAIT_SECONDS = 20;

void boundReads(tcp::socket& socket) {
  timeval wait{CLIENT_WAIT_SECONDS, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

// One browser's WebSocket, plain or over TLS.
template <class Next>
class WebClient {
 public:
  WebClient(asio::io_context& io, Next next) : socket_(std::move(next)) { (void)io; }

  // The opening handshake; its error ("" when it succeeded).
  std::string open(const std::string& host, const std::string& origin,
                   const std::string& forwardedFor = "", const std::string& target = "/ws") {
    socket_.set_option(websocket::stream_base::decorator([=](websocket::request_type& request) {
      if (!origin.empty()) request.set(http::field::origin, origin);
      if (!forwardedFor.empty()) request.set("X-Forwarded-For", forwardedFor);
    }));
    error_code error;
    socket_.handshake(response_, host, target, error);
    return error ? error.message() : std::string();
  }

  void send(std::string_view keys) {
    // Typed keys go as text, and each call makes one message, so the size of `keys` is what the
    // server's message limit is measured against.
    socket_.text(true);
    socket_.write(asio::buffer(keys.data(), keys.size()));
  }

  // Reads until `text` has arrived after the last match; fails after the bound.
  std::string expect(std::string_view text) {
    while (received_.find(text, consumed_) == std::string::npos) {
      beast::flat_buffer buffer;
      error_code error;
      socket_.read(buffer, error);
      if (error) {
        ADD_FAILURE() << "never got \"" << text << "\" (" << error.message() << "); got: \""
                      << received_.substr(consumed_) << "\"";
        return "";
      }
      // Text frames are the page's own messages (a logged-in caller's
      // resume code), never the terminal's output.
      if (socket_.got_text()) {
        std::string message = beast::buffers_to_string(buffer.data());
        EXPECT_EQ(message.rfind("{\"resume\":", 0), 0u) << "output must come in binary frames";
        pageMessage_ = message;
        continue;
      }
      received_ += beast::buffers_to_string(buffer.data());
    }
    size_t end = received_.find(text, consumed_) + text.size();
    std::string got = received_.substr(consumed_, end - consumed_);
    consumed_ = end;
    return got;
  }

  // Reads until the server closes; its close code, or -1 when it did not close.
  int waitForClose() {
    for (;;) {
      beast::flat_buffer buffer;
      error_code error;
      socket_.read(buffer, error);
      if (error == websocket::error::closed) return socket_.reason().code;
      // A TCP connection that ends without a WebSocket close frame gives 0. A test that takes
      // either way of closing therefore asks for a result of at least 0; any other error gives -1.
      if (error) return error == asio::error::eof ? 0 : -1;
      // What the server says before it closes is kept, so that received() can show it afterwards.
      received_ += beast::buffers_to_string(buffer.data());
    }
  }

  const std::string& received() const { return received_; }
  // The resume code of the last message to the page, or "".
  std::string resumeCode() const {
    size_t start = pageMessage_.find(":\"");
    size_t end = start == std::string::npos ? start : pageMessage_.find('"', start + 2);
    return end == std::string::npos ? "" : pageMessage_.substr(start + 2, end - start - 2);
  }
  websocket::response_type& response() { return response_; }
  websocket::stream<Next>& socket() { return socket_; }

 private:
  websocket::stream<Next> socket_;
  websocket::response_type response_;
  std::string received_;
  std::string pageMessage_;
  // Offset in received_ just past the last match; it only moves forward.
  size_t consumed_ = 0;
};

class WebListenerTest : public ServerFixture {
 protected:
  void startServer(WebSettings web = {}, int channels = 4,
                   std::chrono::milliseconds idle = std::chrono::seconds(120),
                   int perAddress = 4) {
    ServerConfig config = serverConfig();
    config.charset = std::nullopt;  // the sysop's default: a browser's terminal is found by its link
    config.channels = channels;
    config.idleTime = idle;
    config.defence.perAddress = perAddress;
    config.preLogin.places = preLoginPlaces_;
    config.bbsName = bbsName_;
    config.web = web;
    start(config);
  }

  tcp::socket connected() {
    tcp::socket socket(io_);
    // WebSettings leaves the port at 0, so the system picks one and the server has to be asked
    // which.
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server().webPort()));
    boundReads(socket);
    return socket;
  }

  // One GET on its own connection.
  http::response<http::string_body> get(const std::string& target, const std::string& host,
                                        const std::string& forwarded = "") {
    tcp::socket socket = connected();
    // 11 is Beast's way of writing HTTP/1.1.
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, host);
    if (!forwarded.empty()) request.set("X-Forwarded-For", forwarded);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    error_code error;
    http::read(socket, buffer, response, error);
    EXPECT_FALSE(error) << target << ": " << error.message();
    return response;
  }

  // An empty origin here stands for the BBS's own page, not for a missing header. A test that
  // wants no Origin at all calls open() on a client of its own.
  std::unique_ptr<WebClient<tcp::socket>> webCaller(const std::string& origin = "") {
    auto client = std::make_unique<WebClient<tcp::socket>>(io_, connected());
    std::string refused = client->open(hostHeader(), origin.empty() ? "http://" + hostHeader() : origin);
    EXPECT_EQ(refused, "");
    return client;
  }

  // The port belongs in it, as a browser names any port that is not the scheme's default.
  std::string hostHeader() { return "127.0.0.1:" + std::to_string(server().webPort()); }

  // A connection to the web port from another loopback address.
  tcp::socket connectedFrom(const char* address) {
    tcp::socket socket(io_);
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(address), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server().webPort()));
    boundReads(socket);
    return socket;
  }

  // Whether the server closed the connection (it sent nothing first).
  static bool closedByTheServer(tcp::socket& socket) {
    char byte = 0;
    error_code error;
    socket.read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::eof) << error.message();
    return error == asio::error::eof;
  }

  std::string bbsName_ = "GUNMO BBS";
  int preLoginPlaces_ = 256;
  // The clients make only blocking calls, so this context is never run; it just has to outlive
  // their sockets.
  asio::io_context io_;
};

TEST_F(WebListenerTest, ServesThePageWithTheNameEscapedAndTheFilesItLoads) {
  bbsName_ = "Casa <Rico> & Co";
  startServer();
  EXPECT_TRUE(logShows("listening for browsers on http://127.0.0.1:" +
                       std::to_string(server().webPort()) + "/"));
  auto page = get("/", hostHeader());
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_NE(page.body().find("<title>Casa &lt;Rico&gt; &amp; Co</title>"), std::string::npos);
  EXPECT_EQ(page.body().find("@BBS_NAME@"), std::string::npos);
  EXPECT_NE(std::string(page["Content-Security-Policy"]).find("default-src 'none'"), std::string::npos);

  // The npm packages' files are in a build with the web terminal, and in no other.
  std::vector<const char*> files = {"/terminal.js"};
  for (const char* file : {"/xterm/xterm.js", "/xterm/addon-fit.js", "/xterm/addon-webgl.js",
                           "/xterm/xterm.css", "/fonts/DejaVuSansMono.ttf"}) {
    if (webTerminalBuiltIn()) {
      files.push_back(file);
    } else {
      EXPECT_EQ(findWebAsset(file), nullptr) << file;
      EXPECT_EQ(get(file, hostHeader()).result(), http::status::not_found) << file;
    }
  }
  for (const char* file : files) {
    const WebAsset* asset = findWebAsset(file);
    ASSERT_NE(asset, nullptr) << file;
    auto response = get(file, hostHeader());
    EXPECT_EQ(response.result(), http::status::ok) << file;
    EXPECT_EQ(response.body(), std::string(reinterpret_cast<const char*>(asset->bytes), asset->size))
        << file;
  }
  auto icon = get("/favicon.ico", hostHeader());
  EXPECT_EQ(icon.result(), http::status::ok);
  EXPECT_EQ(icon[http::field::content_type], "image/x-icon");
  EXPECT_EQ(icon.body(), faviconIco());
  EXPECT_EQ(get("/../etc/passwd", hostHeader()).result(), http::status::not_found);
  EXPECT_EQ(get("/nothing", "localhost").result(), http::status::not_found);

  // The telnet greeting names the BBS alike.
  TelnetTestClient telnet(port);
  telnet.expect("Welcome to the Casa <Rico> & Co, home of the Cuban Gunmonger.");
}

TEST_F(WebListenerTest, RefusesAHostOrAnOriginThatIsNotThisBbs) {
  WebSettings web;
  web.origins = {"bbs.example"};
  startServer(web);
  const std::string port = std::to_string(server().webPort());
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port, "BBS.example"}) {
    EXPECT_EQ(get("/", host).result(), http::status::ok) << host;
  }
  for (const std::string& host :
       std::vector<std::string>{"evil.example", "127.0.0.1.evil.example:" + port, "", "a b"}) {
    EXPECT_EQ(get("/", host).result(), http::status::misdirected_request) << host;
  }

  struct Case {
    std::string host, origin;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port, true},
      {"bbs.example", "https://bbs.example", true},
      {"127.0.0.1:" + port, "", true},  // not a browser: no page to distrust
      {"127.0.0.1:" + port, "http://evil.example", false},
      {"127.0.0.1:" + port, "null", false},
      // Another page of this machine, on another port or scheme.
      {"127.0.0.1:" + port, "http://localhost:3000", false},
      {"127.0.0.1:" + port, "http://127.0.0.1:3000", false},
      {"127.0.0.1:" + port, "https://127.0.0.1:" + port, false},
      {"127.0.0.1:" + port, "http://localhost:" + port, true},
      {"evil.example", "http://evil.example", false},
  };
  for (const Case& c : cases) {
    WebClient<tcp::socket> client(io_, connected());
    std::string refused = client.open(c.host, c.origin);
    EXPECT_EQ(refused.empty(), c.accepted) << c.host << " from " << c.origin << ": " << refused;
    if (c.accepted) {
      client.expect("Your name: ");
    } else {
      EXPECT_NE(client.response().result(), http::status::switching_protocols);
    }
  }
  EXPECT_NE(log().find("(web): a WebSocket opened by a page of another site"), std::string::npos);
}

TEST_F(WebListenerTest, AHostileRequestGetsNoPageAndLeavesTheServerServing) {
  startServer();
  // The first request has a header field of 20000 bytes, the second is a GET that carries a body.
  const std::vector<std::string> requests = {
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Junk: " + std::string(20000, 'x') + "\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello",
      "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not HTTP at all\r\n\r\n",
  };
  for (const std::string& request : requests) {
    tcp::socket socket = connected();
    error_code error;
    // An error here is let go: the server may close before it has taken the whole request, and the
    // read below sets `error` anew.
    asio::write(socket, asio::buffer(request), error);
    std::string answer(64, '\0');
    size_t got = socket.read_some(asio::buffer(answer), error);
    // Closing without a word and answering with an error are both fine. The status stands at the
    // front of the answer, so 64 bytes are enough to find a 200 in it.
    EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset ||
                answer.substr(0, got).find(" 200 ") == std::string::npos)
        << request.substr(0, 40) << ": " << answer.substr(0, got);
  }
  // A good request on a new connection shows that none of the bad ones harmed the listener.
  EXPECT_EQ(get("/", hostHeader()).result(), http::status::ok);
}

TEST_F(WebListenerTest, DuringAStopANewBrowserCallerIsToldWhenAndClosed) {
  startServer();
  ASSERT_TRUE(stopIn("3m"));
  auto caller = webCaller();
  caller->expect("This BBS is going down in 3 minutes. Please call again later.\r\n");
  EXPECT_NE(caller->waitForClose(), -1);
  EXPECT_EQ(caller->received().find("Your name: "), std::string::npos);
  EXPECT_TRUE(logShows(" (web): the BBS is going down in "));
}

TEST_F(WebListenerTest, CallerSpeaksUtf8BothWaysWithTerminalLineEnds) {
  startServer();
  auto caller = webCaller();
  // expect() returns everything since the connection opened, so the comparison also proves that
  // nothing came before the greeting.
  EXPECT_EQ(caller->expect("Your name: "),
            "\r\nWelcome to the GUNMO BBS, home of the Cuban Gunmonger.\r\n"
            "Characters: UTF-8\r\n\r\nYour name: ");  // no probe, and no switch offered
  EXPECT_TRUE(logShows("channel 0: charset utf8 (forced)"));
  // é is 0x82 in code page 437: it reaches the host as that and comes back
  // as UTF-8 in its echo; Enter is a carriage return.
  caller->send("Jos\xC3\xA9 Web\r");
  // The echo is 11 bytes: 3 for "Jos", 2 for the é in UTF-8, 4 for " Web" and 2 for the line end.
  // The carriage return that was sent comes back as CR LF.
  EXPECT_EQ(caller->expect("Choose a password: ").substr(0, 11), "Jos\xC3\xA9 Web\r\n");
  EXPECT_TRUE(logShows("connection from 127.0.0.1 port "));
}

TEST_F(WebListenerTest, AMessageOverFourKibibytesClosesTheSocket) {
  startServer();
  auto caller = webCaller();
  caller->expect("Your name: ");
  caller->send(std::string(MAX_WEB_MESSAGE, 'a'));  // at the limit: typed, as any keys
  // The echo shows that a message of exactly 4096 bytes left the socket open.
  caller->expect("aaaa");
  caller->send(std::string(MAX_WEB_MESSAGE + 1, 'b'));
  // Echoes of the first message may still be on their way; waitForClose() reads past them to the
  // close code.
  EXPECT_EQ(caller->waitForClose(), static_cast<int>(websocket::close_code::too_big));
  EXPECT_TRUE(logShows(": free"));
}

TEST_F(WebListenerTest, AnIdleBrowserCallerIsToldAndTheSocketClosed) {
  // The idle limit of 300 ms is short enough to wait out in a test.
  startServer({}, 4, std::chrono::milliseconds(300));
  auto caller = webCaller();
  caller->expect("Your name: ");
  caller->expect("You have been idle too long. Goodbye!\r\n");
  // The code "normal", and not 0, shows that the server made a closing handshake after its goodbye
  // instead of dropping the socket.
  EXPECT_EQ(caller->waitForClose(), static_cast<int>(websocket::close_code::normal));
  EXPECT_TRUE(logShows("channel 0: free"));
}

TEST_F(WebListenerTest, TelnetAndBrowserCallersShareTheChannels) {
  for (const char* name : {kRico, kTony}) givePassword(name, kPassword);
  startServer({}, 2);
  TelnetTestClient telnet(port);
  logIn(telnet, kRico);
  auto browser = webCaller();
  browser->expect("Your name: ");
  browser->send(std::string(kTony) + "\r");
  browser->expect("Password: ");
  browser->send(std::string(kPassword) + "\r");
  browser->expect("Your choice: ");

  const std::string busy = "All 2 lines of this BBS are busy. Please call again later.";
  auto thirdBrowser = webCaller();
  thirdBrowser->expect(busy);
  EXPECT_GE(thirdBrowser->waitForClose(), 0);
  TelnetTestClient thirdTelnet(port);
  thirdTelnet.expect(busy);
  EXPECT_TRUE(thirdTelnet.waitForClose());

  // A browser that hangs up frees its line for a telnet caller.
  browser->socket().close(websocket::close_code::normal);
  EXPECT_TRUE(logShows("channel 1: free"));
  TelnetTestClient next(port);
  next.expect("Your name: ");
}

TEST_F(WebListenerTest, ATrustedProxyNamesTheCallerAndNoOneElseDoes) {
  WebSettings web;
  web.trustedProxy = "127.0.0.1";
  startServer(web);
  {
    WebClient<tcp::socket> client(io_, connected());
    // Of the two addresses the last one counts, since that is the one the proxy added; whatever
    // stands before it may have come from the caller.
    ASSERT_EQ(client.open(hostHeader(), "", "192.0.2.1, 203.0.113.7"), "");
    client.expect("Your name: ");
    // The header gives no port, so the log shows 0.
    EXPECT_TRUE(logShows("connection from 203.0.113.7 port 0 on channel 0 (web)\n"));
    EXPECT_TRUE(logShows(": 203.0.113.7 (via 127.0.0.1:"));
  }
  EXPECT_EQ(get("/ws", hostHeader(), "junk").result(), http::status::bad_request);
}

TEST_F(WebListenerTest, TheAddressLimitCountsCallersBehindTheProxyNotItsPageLoads) {
  WebSettings web;
  web.trustedProxy = "127.0.0.1";
  startServer(web, 8, std::chrono::seconds(120), 1);
  // Page loads are not calls: more of them than the limit are served.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/", hostHeader()).result(), http::status::ok);
  WebClient<tcp::socket> first(io_, connected());
  ASSERT_EQ(first.open(hostHeader(), "", "203.0.113.7"), "");
  first.expect("Your name: ");
  WebClient<tcp::socket> other(io_, connected());
  ASSERT_EQ(other.open(hostHeader(), "", "198.51.100.2"), "");
  other.expect("Your name: ");
  WebClient<tcp::socket> again(io_, connected());
  ASSERT_EQ(again.open(hostHeader(), "", "203.0.113.7"), "");
  again.expect("This BBS takes at most 1 call at once from one address.");
  EXPECT_GE(again.waitForClose(), 0);
  EXPECT_TRUE(logShows("more than 1 connections at once from 203.0.113.7"));
}

TEST_F(WebListenerTest, AHeldCallRefusedAtANewAddressStillCountsAtItsOwn) {
  givePassword(kRico, kPassword);
  WebSettings web;
  web.trustedProxy = "127.0.0.1";
  startServer(web, 8, std::chrono::seconds(120), 1);
  std::string code;
  {
    WebClient<tcp::socket> rico(io_, connected());
    ASSERT_EQ(rico.open(hostHeader(), "", "203.0.113.7"), "");
    rico.expect("Your name: ");
    rico.send(std::string(kRico) + "\r");
    rico.expect("Password: ");
    rico.send(std::string(kPassword) + "\r");
    rico.expect("Your choice: ");
    code = rico.resumeCode();
    ASSERT_EQ(code.size(), 32u);
    beast::get_lowest_layer(rico.socket()).close();  // dropped: the call is held
  }
  // Its code, from an address already at its limit: refused there...
  WebClient<tcp::socket> other(io_, connected());
  ASSERT_EQ(other.open(hostHeader(), "", "198.51.100.2"), "");
  other.expect("Your name: ");
  WebClient<tcp::socket> resuming(io_, connected());
  ASSERT_EQ(resuming.open(hostHeader(), "", "198.51.100.2", "/ws/resume"), "");
  resuming.send(code);
  EXPECT_EQ(resuming.waitForClose(), WEB_CLOSE_NO_SUCH_CALL);
  // ...and the held call is still the one call its own address may make.
  WebClient<tcp::socket> again(io_, connected());
  ASSERT_EQ(again.open(hostHeader(), "", "203.0.113.7"), "");
  again.expect("This BBS takes at most 1 call at once from one address.");
  EXPECT_GE(again.waitForClose(), 0);
}

TEST_F(WebListenerTest, BansApplyToTheForwardedCallerAndToAPeerAtAccept) {
  {
    std::ofstream banned(dir() / "BANNED.TXT");
    banned << "203.0.113.9 # a forwarded caller\n127.0.0.2 # a peer\n";
  }
  WebSettings web;
  web.trustedProxy = "127.0.0.1";
  startServer(web);
  WebClient<tcp::socket> bannedCaller(io_, connected());
  // The peer is the proxy, which is not banned, so the handshake goes through. The ban falls on
  // the forwarded address, before any prompt.
  ASSERT_EQ(bannedCaller.open(hostHeader(), "", "203.0.113.9"), "");
  EXPECT_GE(bannedCaller.waitForClose(), 0);
  EXPECT_EQ(bannedCaller.received().find("Your name"), std::string::npos);
  WebClient<tcp::socket> welcome(io_, connected());
  // The same proxy brings a caller from the neighbouring address, which shows that the ban hit one
  // caller and not the proxy.
  ASSERT_EQ(welcome.open(hostHeader(), "", "203.0.113.10"), "");
  welcome.expect("Your name: ");

  // A banned peer is closed before a byte of HTTP.
  tcp::socket peer(io_);
  // Opened and bound by hand, because connected() would call from 127.0.0.1. Port 0 lets the
  // system pick any free one.
  peer.open(tcp::v4());
  peer.bind(tcp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
  peer.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server().webPort()));
  boundReads(peer);
  char byte = 0;
  error_code error;
  peer.read_some(asio::buffer(&byte, 1), error);
  EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset) << error.message();
}

TEST_F(WebListenerTest, AnUntrustedPeersForwardedForIsIgnored) {
  WebSettings web;
  web.trustedProxy = "127.0.0.2";
  startServer(web);
  WebClient<tcp::socket> client(io_, connected());
  ASSERT_EQ(client.open(hostHeader(), "", "203.0.113.7"), "");
  client.expect("Your name: ");
  EXPECT_TRUE(logShows("connection from 127.0.0.1 port "));
  // The claimed address must not turn up anywhere in the log.
  EXPECT_EQ(log().find("203.0.113.7"), std::string::npos);
}

TEST_F(WebListenerTest, AKeptAliveConnectionThatKeepsAskingLivesItsLifetimeAndNoMore) {
  WebSettings web;
  web.keepAliveLifetime = std::chrono::milliseconds(1500);
  startServer(web);
  tcp::socket asking = connected();
  boundReads(asking);
  http::request<http::empty_body> request(http::verb::get, "/terminal.css", 11);
  request.set(http::field::host, hostHeader());
  beast::flat_buffer buffer;
  // Asking well within the request time, again and again: each answer
  // used to start the connection's time anew.
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  int answered = 0;
  while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
    error_code error;
    http::write(asking, request, error);
    http::response<http::string_body> response;
    if (!error) http::read(asking, buffer, response, error);
    if (error || !response.keep_alive()) {
      closed = true;
    } else {
      ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  EXPECT_TRUE(closed);
  EXPECT_GE(answered, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(WebListenerTest, IdleHttpConnectionsHoldPlacesAndTheOldestMakesRoomForACaller) {
  preLoginPlaces_ = 3;
  startServer();
  // Other addresses hold every place with connections that ask nothing.
  std::vector<tcp::socket> idle;
  for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    idle.push_back(connectedFrom(from));  // accepted in this order: the first is the oldest
  }
  auto caller = webCaller();
  caller->expect("Your name: ");
  EXPECT_TRUE(closedByTheServer(idle.front()));
  EXPECT_TRUE(logShows("refused 127.0.0.3 port "));
  EXPECT_TRUE(logShows("(web): closed to make room: too many connections are not logged in"));
  // One place was made, no more: the caller's own HTTP connection gave its
  // place back when it became a call, which took one of its own.
  for (size_t i = 1; i < idle.size(); ++i) {
    pollfd open{idle[i].native_handle(), POLLIN, 0};
    EXPECT_EQ(::poll(&open, 1, 200), 0) << i;
  }
}

// A page's few connections (the page, its script and style, the /ws) are
// one caller logging in: they hold one place between them, and go together.
TEST_F(WebListenerTest, OneAddressesFewHttpConnectionsHoldOnePlaceBetweenThem) {
  preLoginPlaces_ = 2;
  startServer();
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(connectedFrom("127.0.0.3"));
  // One place for the four, one for the caller's own: nobody is closed.
  auto first = webCaller();
  first->expect("Your name: ");
  for (tcp::socket& socket : idle) {
    pollfd open{socket.native_handle(), POLLIN, 0};
    EXPECT_EQ(::poll(&open, 1, 200), 0);
  }
  // The next caller's place is made by closing the four together.
  auto client = std::make_unique<WebClient<tcp::socket>>(io_, connectedFrom("127.0.0.2"));
  EXPECT_EQ(client->open(hostHeader(), "http://" + hostHeader()), "");
  client->expect("Your name: ");
  for (tcp::socket& socket : idle) EXPECT_TRUE(closedByTheServer(socket));
  // The first caller, seated, was never theirs to close.
  first->send("Rico Suave\r");
  first->expect("Choose a password: ");
}

TEST_F(WebListenerTest, OneAddressCannotHoldEveryHttpConnection) {
  startServer();
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 16; ++i) idle.push_back(connected());
  // The next from the same address is closed before a byte is read.
  tcp::socket over = connected();
  char byte = 0;
  error_code error;
  over.read_some(asio::buffer(&byte, 1), error);
  EXPECT_EQ(error, asio::error::eof);
  EXPECT_TRUE(logShows("16 web connections from that address are open"));
  // Another address is still served, and so is this one once one goes.
  tcp::socket other = connectedFrom("127.0.0.2");
  http::request<http::empty_body> request(http::verb::get, "/", 11);
  request.set(http::field::host, hostHeader());
  http::write(other, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(other, buffer, response, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(response.result(), http::status::ok);
  idle.front().close();
  auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
  bool served = false;
  while (!served && std::chrono::steady_clock::now() < deadline) {
    tcp::socket again = connected();
    http::write(again, request, error);
    http::response<http::string_body> answer;
    beast::flat_buffer more;
    if (!error) http::read(again, more, answer, error);
    served = !error && answer.result() == http::status::ok;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

TEST_F(WebListenerTest, ServesWssWithTheSysopsCertificate) {
  TempDir keys;
  const std::string cert = (keys.path() / "cert.pem").string();
  const std::string key = (keys.path() / "key.pem").string();
  // The certificate signs itself, and carries localhost as a subjectAltName for the client's check
  // of the host name.
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                           "-addext subjectAltName=DNS:localhost -keyout " + key + " -out " + cert +
                           " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl command (scripts/deps.sh installs it)";
  WebSettings web;
  web.certFile = cert;
  web.keyFile = key;
  startServer(web);
  EXPECT_TRUE(logShows("listening for browsers on https://127.0.0.1:"));

  ssl::context trust(ssl::context::tls_client);
  // Being self-signed, the certificate is its own root: trusting this one file is enough to verify
  // the server.
  trust.load_verify_file(cert);
  trust.set_verify_mode(ssl::verify_peer);
  WebClient<beast::ssl_stream<tcp::socket>> client(io_, beast::ssl_stream<tcp::socket>(connected(), trust));
  // The server name and the verify callback must be set before the TLS handshake, which uses them;
  // the WebSocket's handshake can only follow on the encrypted stream.
  SSL_set_tlsext_host_name(client.socket().next_layer().native_handle(), "localhost");
  client.socket().next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
  client.socket().next_layer().handshake(ssl::stream_base::client);
  const std::string port = std::to_string(server().webPort());
  // The host is localhost, to match the certificate, and the Origin has the https scheme of a page
  // served over TLS.
  ASSERT_EQ(client.open("localhost:" + port, "https://localhost:" + port), "");
  client.expect("Your name: ");

  // Plain HTTP on the TLS port gets no page.
  tcp::socket plain = connected();
  http::request<http::empty_body> request(http::verb::get, "/", 11);
  request.set(http::field::host, hostHeader());
  http::write(plain, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  error_code error;
  http::read(plain, buffer, response, error);
  // Whatever the TLS side sends back does not parse as an HTTP response, so the read has to fail.
  EXPECT_TRUE(error);
}

}  // namespace
