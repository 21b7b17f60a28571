// One browser's (or scraper's) HTTP connection to the console: each request
// is read by Beast within a time and a size bound, checked, and answered,
// or turned into the console's WebSocket.
#include <chrono>
#include <type_traits>

#include "bbs/console/console_assets.h"
#include "bbs/console/console_auth.h"
#include "bbs/console/console_requests.h"
#include "bbs/console/console_site.h"
#include "bbs/console/console_socket.h"
#include "bbs/net/listen.h"
#include "bbs/web/page_headers.h"
#include "bbs/web/tls_context.h"

namespace {

using asio::ip::tcp;

// The TLS handshake gets this long, then each request afresh. The count for a request starts when
// the wait for it starts, so this also bounds how long a kept connection may sit idle.
constexpr std::chrono::seconds REQUEST_TIME{10};
constexpr std::chrono::seconds RESPONSE_TIME{60};
constexpr uint32_t MAX_HEADER_BYTES = 8192;
// A sign-in form is "code=" and 32 digits.
constexpr uint64_t MAX_BODY_BYTES = 1024;
constexpr int MAX_REQUESTS = 100;

// The web terminal's policy, and WebAssembly for asciinema-player's
// terminal emulator (compiled from bytes the page itself holds).
constexpr const char* kConsolePolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// What a browser without a session may load: the sign-in page and its parts.
bool openToAll(std::string_view path) {
  // "/metrics" is not here because answer() deals with it before it asks for a session; it has its
  // own token.
  return path == "/" || path == "/sign-in.js" || path == "/console.css" || path == "/sign-in";
}

// One operation is pending at a time: readRequest() leads to answer(), that to send(), and send()
// back to readRequest() or on to shutdown(). Each handler holds a shared_ptr to the connection, so
// the connection ends by itself when a handler starts nothing further.
template <class Stream>
class ConsoleHttp : public ConsolePeer, public std::enable_shared_from_this<ConsoleHttp<Stream>> {
 public:
  // The site's set holds plain pointers, which is why the destructor must take this one out again.
  // The size of the set is also what the listener compares with its limit.
  ConsoleHttp(std::shared_ptr<ConsoleSite> site, Stream stream, tcp::endpoint remote)
      : site_(std::move(site)), stream_(std::move(stream)), remote_(std::move(remote)) {
    site_->peers.insert(this);
  }
  ~ConsoleHttp() override { site_->peers.erase(this); }

  // Apart from the constructor because shared_from_this() works only once a shared_ptr owns the
  // object.
  void start() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(REQUEST_TIME);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](const error_code& error) {
                                // After a failed handshake nothing new is started, so the last
                                // reference goes with this handler and the connection is dropped.
                                if (!error) self->readRequest();
                              });
    } else {
      readRequest();
    }
  }

  void closeNow() override {
    // After an upgrade the stream has been moved away and is no longer this object's to close.
    // Otherwise closing makes the pending operation finish with an error, and its handler lets the
    // object go.
    if (!upgraded_) beast::get_lowest_layer(stream_).close();
  }

 private:
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  void readRequest() {
    // A Beast parser reads a single message, so every request needs a new one, with its limits set
    // again. This ends the life of the previous request and of any view that path() gave into it.
    parser_.emplace();
    parser_->header_limit(MAX_HEADER_BYTES);
    parser_->body_limit(MAX_BODY_BYTES);
    beast::get_lowest_layer(stream_).expires_after(REQUEST_TIME);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](const error_code& error, size_t) {
                       // A timeout, a header or body over its limit and the browser's own close
                       // all arrive as an error, and the connection then ends without a response.
                       if (!error && !self->site_->closed) self->answer();
                     });
  }

  const Request& request() const { return parser_->get(); }

  // The target without its query: "/ws?x=1" gives "/ws". Without a '?' find() returns npos and
  // substr() keeps the whole. The view points into the parser's request.
  std::string_view path() const {
    std::string_view target = request().target();
    return target.substr(0, target.find('?'));
  }

  void refused(std::string_view why) {
    // The path is cut to 100 characters, so that a target near the header limit does not fill the
    // log.
    site_->backend.log("console: refused " + std::string(http::to_string(request().method())) + ' ' +
                       std::string(path().substr(0, 100)) + " from " + endpointText(remote_) + ": " +
                       std::string(why));
  }

  // The order matters: metrics, Host, Origin, session, and then the routes, which rely on all of
  // these having passed.
  void answer() {
    ++requests_;
    // With metricsOnly any Host will do. On the console a /metrics request with a foreign Host
    // falls through to the Host check below and gets its 421.
    if (path() == "/metrics" && request().method() == http::verb::get &&
        (site_->settings.metricsOnly || hostAllowed())) {
      return metrics();
    }
    if (site_->settings.metricsOnly) return refuse(http::status::not_found, "Not found.\n");
    if (!hostAllowed()) {
      refused("its Host is not a name of this BBS");
      return refuse(http::status::misdirected_request, "This BBS does not answer to that name.\n");
    }
    // A page of another site (another port of this machine too) may not
    // read from the console, nor change anything.
    auto origin = request().find(http::field::origin);
    bool fromHere = origin != request().end() &&
                    sameOrigin(origin->value(), site_->scheme(), request()[http::field::host]);
    // Any method but GET counts as a change. "/ws" is named too because a WebSocket handshake is
    // itself a GET.
    bool changes = request().method() != http::verb::get || path() == "/ws";
    // A plain GET without an Origin passes, as when a browser follows a link. A GET with a foreign
    // Origin, a POST without one and a "/ws" without one are refused.
    if ((origin != request().end() || changes) && !fromHere) {
      refused("not from the console's own page (its Origin)");
      return refuse(http::status::forbidden, "Requests from another site's page are refused.\n");
    }
    std::optional<std::string> session = sessionId();
    if (!session && !openToAll(path())) {
      refused("no session");
      return refuse(http::status::forbidden, "Sign in first, with a link from gunmo-bbs console-link.\n");
    }
    if (path() == "/sign-in") return signIn();
    if (request().method() != http::verb::get) {
      return refuse(http::status::method_not_allowed, "Only GET is served here.\n");
    }
    // The session is surely there: "/ws" is not open to all, so a request without one was refused
    // above.
    if (path() == "/ws") return upgrade(*session);
    if (path().starts_with("/recordings/")) return recording();
    // "/" is the one address whose page depends on the session. Asking for "/console.html" by name
    // without a session has already been refused.
    std::string_view name = path() == "/" ? (session ? "/console.html" : "/sign-in.html") : path();
    const WebAsset* asset = findConsoleAsset(name);
    if (asset == nullptr) return refuse(http::status::not_found, "Not found.\n");
    respond(http::status::ok, asset->contentType,
            std::string(reinterpret_cast<const char*>(asset->bytes), asset->size));
  }

  bool hostAllowed() const {
    std::optional<std::string> host = hostOfHostHeader(request()[http::field::host]);
    return host && site_->allowlist.allows(*host);
  }

  // No Cookie header, no cookie of that name and one that use() does not accept all come out as
  // nullopt, so the caller sees one case: no session.
  std::optional<std::string> sessionId() {
    auto cookies = request().find(http::field::cookie);
    if (cookies == request().end()) return std::nullopt;
    std::optional<std::string> cookie = cookieNamed(cookies->value(), CONSOLE_COOKIE);
    if (!cookie) return std::nullopt;
    return site_->backend.consoleAuth().use(*cookie);
  }

  void metrics() {
    auto authorization = request().find(http::field::authorization);
    std::optional<std::string> token;
    if (authorization != request().end()) token = bearerToken(authorization->value());
    if (!token || !sameSecret(*token, site_->settings.metricsToken)) {
      refused("no metrics token, or the wrong one");
      // Must be set before send(), which reads it. refuse() is not used here because the response
      // needs one more header.
      keepAlive_ = false;
      auto response = makeResponse(http::status::unauthorized, "text/plain; charset=utf-8",
                                   "The metrics need Authorization: Bearer and the token in METRICS.TOKEN.\n");
      response->set(http::field::www_authenticate, "Bearer");
      return send(response);
    }
    respond(http::status::ok, "text/plain; version=0.0.4; charset=utf-8", site_->backend.metricsText());
  }

  void signIn() {
    if (request().method() != http::verb::post) {
      return refuse(http::status::method_not_allowed, "Sign in with the page's form.\n");
    }
    std::optional<std::string> code = signInCode(request().body());
    std::optional<ConsoleSignIn> session;
    // Only a well-formed code gets as far as the sign-in. A malformed one and one that is turned
    // down get the same answer.
    if (code) session = site_->backend.consoleAuth().signIn(*code);
    if (!session) {
      refused("a sign-in code that is unknown, used or expired");
      return refuse(http::status::forbidden,
                    "That sign-in link is used, expired or wrong. Ask for a new one with: "
                    "gunmo-bbs console-link\n");
    }
    site_->backend.log("console: session " + session->id + " signed in from " + endpointText(remote_));
    auto response = makeResponse(http::status::ok, "application/json", "{\"ok\":true}");
    // HttpOnly keeps the cookie from the page's scripts, and SameSite=Strict keeps the browser
    // from sending it with requests that other sites start. With no Max-Age or Expires it is a
    // cookie of the browser's own session.
    std::string cookie = std::string(CONSOLE_COOKIE) + "=" + session->cookie +
                         "; Path=/; HttpOnly; SameSite=Strict";
    // Only under TLS, since a browser may not store or return a Secure cookie over plain HTTP.
    if (site_->tls) cookie += "; Secure";
    response->set(http::field::set_cookie, cookie);
    send(response);
  }

  void recording() {
    std::optional<std::string> file = recordingPath(path());
    // This text is the answer when recordingPath() turns the path down, in which case the backend
    // is not asked.
    std::string error = "no such recording";
    std::optional<std::string> bytes;
    if (file) bytes = site_->backend.recording(*file, error);
    if (!bytes) return refuse(http::status::not_found, error + "\n");
    respond(http::status::ok, "application/x-asciicast", std::move(*bytes));
  }

  void upgrade(const std::string& session) {
    if (!websocket::is_upgrade(request())) {
      return refuse(http::status::bad_request, "A WebSocket is called here.\n");
    }
    // Set before the stream is moved, so that closeNow() leaves the emptied stream alone.
    upgraded_ = true;
    // The request's deadline would otherwise travel with the stream and cut off a long-lived
    // socket.
    beast::get_lowest_layer(stream_).expires_never();
    startConsoleSocket(site_, std::move(stream_), parser_->release(), session);
  }

  // A refusal also ends the connection once it is written, whatever the browser asked for.
  void refuse(http::status status, std::string_view text) {
    keepAlive_ = false;
    respond(status, "text/plain; charset=utf-8", std::string(text));
  }

  std::shared_ptr<Response> makeResponse(http::status status, std::string_view type, std::string body) {
    auto response = std::make_shared<Response>(status, request().version());
    setPageHeaders(*response, kConsolePolicy);
    if (site_->tls) response->set(http::field::strict_transport_security, kStrictTransportSecurity);
    response->set(http::field::content_type, type);
    response->body() = std::move(body);
    return response;
  }

  void respond(http::status status, std::string_view type, std::string body) {
    send(makeResponse(status, type, std::move(body)));
  }

  void send(const std::shared_ptr<Response>& response) {
    // requests_ already counts the current request: the 99th response may keep the connection
    // open, the 100th closes it.
    response->keep_alive(keepAlive_ && request().keep_alive() && requests_ < MAX_REQUESTS);
    // Works out Content-Length from the body, so the body must be final by now.
    response->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(RESPONSE_TIME);
    // async_write() only refers to the response, so the handler holds the shared_ptr until the
    // write is done.
    http::async_write(stream_, *response,
                      [self = this->shared_from_this(), response](const error_code& error, size_t) {
                        if (error || self->site_->closed) return;
                        if (response->keep_alive()) {
                          self->readRequest();
                        } else {
                          self->shutdown();
                        }
                      });
  }

  void shutdown() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // The handler does nothing but keep the stream alive until the TLS close is through. The
      // deadline set in send() still stands.
      stream_.async_shutdown([self = this->shared_from_this()](const error_code&) {});
    } else {
      error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  std::shared_ptr<ConsoleSite> site_;
  Stream stream_;
  tcp::endpoint remote_;
  // 8192 * 2 = 16384 bytes: a header at its limit leaves room for bytes that arrive behind it.
  // What is left over after one request stays here for the next.
  beast::flat_buffer buffer_{MAX_HEADER_BYTES * 2};
  std::optional<http::request_parser<http::string_body>> parser_;
  int requests_ = 0;
  bool keepAlive_ = true;
  bool upgraded_ = false;
};

}  // namespace

void startConsoleHttp(const std::shared_ptr<ConsoleSite>& site, tcp::socket socket) {
  error_code error;
  tcp::endpoint remote = socket.remote_endpoint(error);
  // The browser may be gone already; the socket then closes as it goes out of scope.
  if (error) return;
  if (site->tls) {
    std::make_shared<ConsoleHttp<TlsStream>>(site, TlsStream(beast::tcp_stream(std::move(socket)), *site->tls),
                                             remote)
        ->start();
  } else {
    std::make_shared<ConsoleHttp<PlainStream>>(site, PlainStream(std::move(socket)), remote)->start();
  }
}
