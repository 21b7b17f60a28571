// The console's listener and /metrics end to end on loopback: the server
// with --console and --metrics, and an HTTP client of our own (Beast's)
// that asks as a browser, a scraper or a hostile page would.
// First: Asio brings the terminal macros (ECHO) that its names clash with.
#include "bbs/testing/server_fixture.h"

#include <gtest/gtest.h>

#include <regex>

#include "bbs/console/console_listener.h"
#include "bbs/console/metrics_token.h"
#include "bbs/control/control_client.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/web/beast.h"

namespace {

using asio::ip::tcp;

// A status of 0 means that no whole response could be read, so a dropped connection fails any
// comparison with an HTTP status.
struct Answer {
  int status = 0;
  std::string body;
  std::string setCookie;
  std::string policy;
};

// One request on a connection of its own.
Answer ask(uint16_t port, http::verb verb, const std::string& target,
           const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = "") {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request(verb, target, 11);
  // Set before the caller's headers, because set() replaces a field of the same name: a test
  // passes its own "Host" to ask as a foreign name.
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  error_code error;
  http::read(socket, buffer, response, error);
  Answer answer;
  if (error) return answer;
  answer.status = static_cast<int>(response.result_int());
  answer.body = response.body();
  answer.setCookie = std::string(response[http::field::set_cookie]);
  answer.policy = std::string(response["Content-Security-Policy"]);
  return answer;
}

// Starts a server with the console and the metrics on listeners of their own, and keeps their
// ports and the metrics token for the tests. The tests with other needs build their own config and
// fill in consolePort themselves.
class ConsoleServerTest : public ServerFixture {
 protected:
  // An ASSERT in here leaves only this helper, not the test that called it. perAddress is how many
  // connections one address may have.
  void startWithConsole(int perAddress = 4) {
    ServerConfig config = serverConfig();
    config.console = ConsoleSettings{};
    config.metrics = ConsoleSettings{};
    config.defence.perAddress = perAddress;
    start(config);
    consolePort = server().consolePort();
    metricsPort = server().metricsPort();
    std::string error;
    // Read after start(), from the server's own folder, so that it is the token the running server
    // compares with.
    std::optional<MetricsToken> read = loadOrMakeMetricsToken(dir(), error);
    ASSERT_TRUE(read) << error;
    token = read->token;
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(consolePort); }

  // Asks over the control socket for a link and cuts the code out of it: "#code=" is 6 characters,
  // so the code begins at at + 6. Any failure gives "", which the tests then notice by its length
  // or by a refused sign-in.
  std::string newCode() {
    std::string error;
    std::optional<nlohmann::json> reply = askBbs(dir(), {{"command", "console_link"}}, error);
    EXPECT_TRUE(reply && reply->value("ok", false)) << error << (reply ? reply->dump() : "");
    std::string url = reply ? reply->value("url", "") : "";
    size_t at = url.find("#code=");
    return at == std::string::npos ? "" : url.substr(at + 6);
  }

  uint16_t consolePort = 0;
  uint16_t metricsPort = 0;
  std::string token;
};

// With one connection allowed per address, the second is turned away. The metrics are then read
// from the dedicated listener, while the token check is tried on both.
TEST_F(ConsoleServerTest, MetricsCountARefusedConnectionAndALoginAndPassPromtool) {
  givePassword("Rico Suave");
  startWithConsole(1);
  TelnetTestClient rico(port);
  logIn(rico, "Rico Suave");
  TelnetTestClient second(port);  // over the limit of one from the address
  EXPECT_TRUE(second.waitForClose());
  // Makes sure the refusal has happened before the counters are read.
  ASSERT_TRUE(logShows("refused 127.0.0.1"));

  // Both listeners must turn away a wrong token, none at all, and the right token under the wrong
  // scheme. The body of a refusal must not hold any metric either.
  for (uint16_t on : {metricsPort, consolePort}) {
    Answer wrong = ask(on, http::verb::get, "/metrics", {{"Authorization", "Bearer not-the-token"}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.body.find("gunmo_"), std::string::npos);
    EXPECT_EQ(ask(on, http::verb::get, "/metrics", {}).status, 401);
    EXPECT_EQ(ask(on, http::verb::get, "/metrics", {{"Authorization", "Basic " + token}}).status, 401);
  }
  Answer metrics = ask(metricsPort, http::verb::get, "/metrics", {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(metrics.status, 200);
  // The refused connection counts as accepted as well, hence 2 accepted and 1 refused. The line
  // end is part of the search, so that "2" does not match "20".
  for (const char* line : {"gunmo_connections_accepted_total{kind=\"telnet\"} 2\n",
                           "gunmo_connections_refused_total{kind=\"telnet\",reason=\"per_address\"} 1\n",
                           "gunmo_logins_total{outcome=\"known\"} 1\n",
                           "gunmo_callers{kind=\"telnet\",where=\"game\"} 1\n"}) {
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
  }
  EXPECT_FALSE(std::regex_search(metrics.body, std::regex("Rico|127\\.0\\.0\\.1"))) << "no name, no address";
  // With metricsOnly, any other path is answered 404 before Host, Origin or session are looked at.
  EXPECT_EQ(ask(metricsPort, http::verb::get, "/", {}).status, 404) << "--metrics serves the metrics alone";

  std::optional<std::filesystem::path> promtool = findOnPath("promtool");
  // The checks above have run by now, and a failure among them still counts; only the look by
  // promtool is left out.
  if (!promtool) GTEST_SKIP() << "no promtool (Debian's prometheus) on the PATH";
  writeFile(dir() / "scraped.txt", metrics.body);
  // The shell feeds the file to promtool's standard input; the quotes keep a folder name with
  // spaces in one piece.
  std::string command = promtool->string() + " check metrics <'" + (dir() / "scraped.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// What a way in turns away itself, for its protocol's own reasons, is
// counted by kind and reason beside the bans and the limits.
TEST_F(ConsoleServerTest, MetricsCountWhatEachWayInRefusesForItsOwnReasons) {
  // The terminal on the web and rlogin are turned on beside the console, and each is made to
  // refuse a caller once or more. Port 0 lets the system choose a free port.
  ServerConfig config = serverConfig();
  config.console = ConsoleSettings{};
  config.web = WebSettings{};
  config.rloginListen = std::make_pair(std::string("127.0.0.1"), uint16_t{0});
  start(config);  // no RLOGIN.TXT: no front is listed
  const uint16_t web = server().webPort();
  std::string error;
  std::optional<MetricsToken> read = loadOrMakeMetricsToken(dir(), error);
  ASSERT_TRUE(read) << error;

  EXPECT_EQ(ask(web, http::verb::get, "/", {{"Host", "evil.example"}}).status, 421);
  // The handshake is sent as a plain request, so that ask() can read the status of the refusal.
  const std::vector<std::pair<std::string, std::string>> upgrade = {
      {"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  auto fromAnotherSite = upgrade;
  fromAnotherSite.emplace_back("Origin", "http://evil.example");
  EXPECT_EQ(ask(web, http::verb::get, "/ws", fromAnotherSite).status, 403);
  {
    // A page's code that names no held call.
    asio::io_context io;
    websocket::stream<tcp::socket> socket(io);
    socket.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), web));
    // This overload throws unless the server accepts the handshake, so the refusal tested here
    // comes after it, in answer to the code.
    socket.handshake("127.0.0.1:" + std::to_string(web), "/ws/resume");
    socket.write(asio::buffer(std::string(32, '0')));
    beast::flat_buffer buffer;
    error_code closed;
    socket.read(buffer, closed);
    // error::closed means the server ended with a proper WebSocket close; a connection simply cut
    // would give another error.
    EXPECT_EQ(closed, websocket::error::closed) << closed.message();
  }
  TelnetTestClient unlisted(server().rloginPort());
  EXPECT_TRUE(unlisted.waitForClose());
  // Both refusals must be in the log before the counters are read.
  ASSERT_TRUE(logShows("not listed in RLOGIN.TXT"));
  ASSERT_TRUE(logShows("no held call for that code"));

  Answer metrics = ask(server().consolePort(), http::verb::get, "/metrics",
                       {{"Authorization", "Bearer " + read->token}});
  ASSERT_EQ(metrics.status, 200);
  // Each refusal must be counted once under its own kind and reason. The "banned" line shows that
  // a reason which has not occurred is listed too, with 0.
  for (const char* line : {"gunmo_connections_refused_total{kind=\"web\",reason=\"host\"} 1\n",
                           "gunmo_connections_refused_total{kind=\"web\",reason=\"origin\"} 1\n",
                           "gunmo_connections_refused_total{kind=\"web\",reason=\"resume_code\"} 1\n",
                           "gunmo_connections_refused_total{kind=\"rlogin\",reason=\"not_listed\"} 1\n",
                           "gunmo_connections_refused_total{kind=\"web\",reason=\"banned\"} 0\n"}) {
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
  }
}

// Follows one code through its life: it signs in, fails a second time, its cookie opens the page,
// and signing out ends the session.
TEST_F(ConsoleServerTest, ACodeOpensOneSessionWhoseCookieIsHttpOnlyAndStrict) {
  startWithConsole();
  std::string code = newCode();
  ASSERT_EQ(code.size(), 32u);
  // The Origin is needed, since a POST without one is refused before its code is looked at.
  Answer in = ask(consolePort, http::verb::post, "/sign-in", {{"Origin", origin()}}, "code=" + code);
  ASSERT_EQ(in.status, 200) << in.body;
  std::smatch cookie;
  // regex_match() must fit the whole header, so this also shows that "; Secure" is absent over
  // plain HTTP.
  ASSERT_TRUE(std::regex_match(in.setCookie, cookie,
                               std::regex("gunmo_console=([0-9a-f]{64}); Path=/; HttpOnly; SameSite=Strict")))
      << in.setCookie;
  EXPECT_EQ(ask(consolePort, http::verb::post, "/sign-in", {{"Origin", origin()}}, "code=" + code).status, 403)
      << "a code serves once";
  const std::string session = "gunmo_console=" + cookie[1].str();
  Answer page = ask(consolePort, http::verb::get, "/console.html", {{"Cookie", session}});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.policy.find("frame-ancestors 'none'"), std::string::npos) << page.policy;
  EXPECT_EQ(ask(consolePort, http::verb::get, "/console.html", {}).status, 403);
  // One digit added to a good cookie must be enough to lose the session.
  EXPECT_EQ(ask(consolePort, http::verb::get, "/console.html", {{"Cookie", session + "0"}}).status, 403);
  // Neither secret reaches the log; the session's short id does.
  std::string logged = log();
  EXPECT_EQ(logged.find(code), std::string::npos);
  EXPECT_EQ(logged.find(cookie[1].str()), std::string::npos);
  EXPECT_TRUE(std::regex_search(logged, std::regex("console: session [0-9a-f]{8} signed in from 127\\.0\\.0\\.1")));

  std::string error;
  std::optional<nlohmann::json> out = askBbs(dir(), {{"command", "console_sign_out"}}, error);
  ASSERT_TRUE(out) << error;
  // One session, although two sign-ins were tried: the refused one opened none.
  EXPECT_EQ((*out)["sessions"], 1);
  // The cookie has not changed, so the refusal shows that the server has forgotten the session.
  EXPECT_EQ(ask(consolePort, http::verb::get, "/console.html", {{"Cookie", session}}).status, 403);
  EXPECT_TRUE(logShows("sysop (socket): console-link --sign-out-all"));
}

// A recording is served to a session only, up to its last whole line, and
// only as a file of RECORDS: a link planted there is not followed.
TEST_F(ConsoleServerTest, ARecordingIsServedThroughTheGuardedOpenOnly) {
  ServerConfig config = serverConfig();
  config.console = ConsoleSettings{};
  config.record = RecordingSettings{};
  start(config);
  consolePort = server().consolePort();
  const std::filesystem::path day = dir() / "RECORDS" / "2027-01-01";
  std::filesystem::create_directories(day);
  const std::string header = "{\"version\": 2, \"width\": 80, \"height\": 25}\n";
  // The second event breaks off in the middle of its line, as in a recording still being written.
  writeFile(day / "000000-ch0-Rico.cast", header + "[0.5, \"o\", \"Hola\"]\n[0.7, \"o\", \"half a li");
  writeFile(dir() / "secret.txt", "not a recording\n");
  // The link's name has the form that recordingPath() accepts, so the refusal has to come from
  // opening the file.
  std::filesystem::create_symlink(dir() / "secret.txt", day / "000001-ch1-Link.cast");

  std::string code = newCode();
  Answer in = ask(consolePort, http::verb::post, "/sign-in", {{"Origin", origin()}}, "code=" + code);
  ASSERT_EQ(in.status, 200) << in.body;
  // A browser sends back only the name and value, which is the part before the first ';'.
  const std::string session = in.setCookie.substr(0, in.setCookie.find(';'));
  Answer played = ask(consolePort, http::verb::get, "/recordings/2027-01-01/000000-ch0-Rico.cast",
                      {{"Cookie", session}});
  EXPECT_EQ(played.status, 200);
  EXPECT_EQ(played.body, header + "[0.5, \"o\", \"Hola\"]\n") << "up to the last whole line";
  // Without a session the answer is 403, though the file exists.
  EXPECT_EQ(ask(consolePort, http::verb::get, "/recordings/2027-01-01/000000-ch0-Rico.cast", {}).status, 403);
  Answer linked = ask(consolePort, http::verb::get, "/recordings/2027-01-01/000001-ch1-Link.cast",
                      {{"Cookie", session}});
  EXPECT_EQ(linked.status, 404);
  EXPECT_EQ(linked.body.find("not a recording"), std::string::npos);
  // A well-formed name without a file gets the same 404 as the link.
  EXPECT_EQ(ask(consolePort, http::verb::get, "/recordings/2027-01-01/000002-ch2-None.cast",
                {{"Cookie", session}}).status,
            404);
}

// Each row breaks one rule that answer() applies ahead of the session and the routes.
TEST_F(ConsoleServerTest, ForeignHostsAndOriginsAreRefused) {
  startWithConsole();
  struct Case {
    const char* what;
    http::verb verb;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const std::string code = "code=" + std::string(32, '0');
  // The first row sends no Origin, so the Host check alone gives its 421. The "https" row differs
  // from the page's own origin in the scheme only.
  const Case cases[] = {
      {"another name (DNS rebinding)", http::verb::get, {{"Host", "evil.example:" + std::to_string(consolePort)}}, 421},
      {"a POST from another port", http::verb::post, {{"Origin", "http://127.0.0.1:3000"}}, 403},
      {"a POST from https", http::verb::post, {{"Origin", "https://127.0.0.1:" + std::to_string(consolePort)}}, 403},
      {"a POST without Origin", http::verb::post, {}, 403},
      {"a GET from another site", http::verb::get, {{"Origin", "http://evil.example"}}, 403},
  };
  for (const Case& c : cases) {
    Answer answer = ask(consolePort, c.verb, c.verb == http::verb::post ? "/sign-in" : "/", c.headers, code);
    EXPECT_EQ(answer.status, c.status) << c.what;
  }
}

// The refusal comes while the Server is built, before anything is started.
TEST_F(ConsoleServerTest, AConsoleOffLoopbackNeedsACertificate) {
  ServerConfig config = serverConfig();
  config.console = ConsoleSettings{};
  config.console->host = "0.0.0.0";
  try {
    Server refused(config);
    ADD_FAILURE() << "served on 0.0.0.0 without a certificate";
  } catch (const std::runtime_error& error) {
    // The message must name the option that would help, as this is what the sysop gets to read.
    EXPECT_NE(std::string(error.what()).find("--console-cert"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(loopbackHost("127.0.0.2"));
  EXPECT_TRUE(loopbackHost("::1"));
  EXPECT_TRUE(loopbackHost("localhost"));
  EXPECT_FALSE(loopbackHost("192.0.2.1"));
  // A name other than "localhost" is not looked up; it is no address, so the answer is no.
  EXPECT_FALSE(loopbackHost("bbs.example"));
}

// The control socket must still answer when the console is off, with an error that names the way
// to turn it on.
TEST_F(ConsoleServerTest, ConsoleLinkSaysWhenTheConsoleIsOff) {
  start(serverConfig());
  std::string error;
  std::optional<nlohmann::json> reply = askBbs(dir(), {{"command", "console_link"}}, error);
  ASSERT_TRUE(reply) << error;
  // The default is true, so a reply without an "ok" field fails here as well.
  EXPECT_FALSE(reply->value("ok", true));
  EXPECT_NE(reply->value("error", "").find("serve --console"), std::string::npos) << reply->dump();
}

}  // namespace
