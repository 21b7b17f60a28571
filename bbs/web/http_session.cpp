// A browser's HTTP connection: each request is read by Beast within a time
// and a size bound, checked, and answered with one of the embedded files,
// or turned into a WebSocket caller.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

#include "bbs/defence/address.h"
#include "bbs/net/listen.h"
#include "bbs/terminal/terminal_link.h"
#include "bbs/web/favicon.h"
#include "bbs/web/page_headers.h"
#include "bbs/web/tls_context.h"
#include "bbs/web/web_assets.h"
#include "bbs/web/web_listener.h"
#include "bbs/web/web_site.h"
#include "bbs/web/websocket_byte_stream.h"

namespace {

using asio::ip::tcp;

// A browser sends its request at once; a slow one only holds a socket.
constexpr std::chrono::seconds REQUEST_TIME{10};
// The largest file (the font) over a slow line.
constexpr std::chrono::seconds RESPONSE_TIME{60};
// Far more than any browser's request headers.
constexpr uint32_t MAX_HEADER_BYTES = 8192;
// Requests on one kept-alive connection, in all; the page needs a dozen.
constexpr int MAX_REQUESTS = 100;

// A code is 32 digits; a page that sends more is not resuming.
constexpr size_t MAX_RESUME_MESSAGE = 64;

// {"resume": CODE, "hold": SECONDS}: what the page keeps to take its call
// up again after a drop.
std::string resumeMessage(const std::string& code, std::chrono::milliseconds hold) {
  return "{\"resume\":\"" + code + "\",\"hold\":" +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(hold).count()) + "}";
}

template <class Stream>
void closeWebSocket(const std::shared_ptr<websocket::stream<Stream>>& socket, uint16_t code) {
  socket->async_close(websocket::close_reason(code), [socket](const error_code&) {});
}

// The first message on /ws/resume is the code; a page that sends none in
// time is closed.
template <class Stream>
void readResumeCode(const std::shared_ptr<WebSite>& site,
                    const std::shared_ptr<websocket::stream<Stream>>& socket, const tcp::endpoint& remote,
                    const std::optional<asio::ip::address>& forwarded) {
  socket->read_message_max(MAX_RESUME_MESSAGE);
  auto message = std::make_shared<beast::flat_buffer>();
  auto timer = std::make_shared<asio::steady_timer>(socket->get_executor(), WEB_HANDSHAKE_TIME);
  timer->async_wait([socket](const error_code& error) {
    if (!error) beast::get_lowest_layer(*socket).close();
  });
  socket->async_read(*message, [site, socket, remote, forwarded, message, timer](
                                   const error_code& error, size_t) {
    timer->cancel();
    if (error || site->closed) return;
    socket->read_message_max(MAX_WEB_MESSAGE);
    site->resume(socket, beast::buffers_to_string(message->data()), remote, forwarded);
  });
}

template <class Stream>
class HttpSession : public WebSession, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(std::shared_ptr<WebSite> site, Stream stream, tcp::endpoint remote)
      : site_(std::move(site)),
        stream_(std::move(stream)),
        remote_(std::move(remote)),
        address_(addressText(remote_.address())),
        group_(groupKey(address_)),
        endOfLife_(std::chrono::steady_clock::now() + site_->keepAliveLifetime) {
    site_->sessions.insert(this);
    ++site_->sessionsFrom[group_];
  }
  ~HttpSession() override {
    site_->sessions.erase(this);
    auto held = site_->sessionsFrom.find(group_);
    if (held != site_->sessionsFrom.end() && --held->second <= 0) site_->sessionsFrom.erase(held);
  }

  void start() {
    if (!takePlace()) return;
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(REQUEST_TIME);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](const error_code& error) {
                                if (!error) self->readRequest();
                              });
    } else {
      readRequest();
    }
  }

  void closeNow() override {
    if (!upgraded_) beast::get_lowest_layer(stream_).close();
  }

 private:
  // What the budget's close ends: this HTTP connection, then the WebSocket
  // it becomes, until that is a caller with a place of its own.
  struct Closer {
    std::function<void()> close;
  };

  // A place among the connections not yet logged in, held from the accept
  // to the WebSocket's admission: one that is not upgraded has shown no
  // progress, and goes first when a newcomer needs room. A browser's few
  // connections share one (bbs/web/page_places.h).
  bool takePlace() {
    std::weak_ptr<HttpSession> weak = this->shared_from_this();
    closer_->close = [weak] {
      auto self = weak.lock();
      if (!self) return;
      // A flood's many: in the refusal log, which holds them to a few a minute.
      self->refused(RefusedFor::TooMany, "closed to make room: too many connections are not logged in");
      self->closeNow();
    };
    const bool proxy = site_->trustedProxy && remote_.address() == *site_->trustedProxy;
    preLogin_ = site_->pagePlaces.join(
        address_, !proxy,
        [closer = closer_] {
          if (closer->close) closer->close();
        },
        [this, proxy](std::function<void()> close) {
          return site_->hub.preLoginPlace(
              address_, proxy ? PreLoginStanding::Proxy : PreLoginStanding::Ordinary,
              std::move(close), nullptr);
        });
    if (preLogin_.held()) return true;
    refused(RefusedFor::LoggingIn, "every place for callers logging in is waiting on a password check");
    closeNow();
    return false;
  }

  using Response = http::response<http::span_body<const char>>;

  void readRequest() {
    parser_.emplace();
    parser_->header_limit(MAX_HEADER_BYTES);
    beast::get_lowest_layer(stream_).expires_at(
        std::min(std::chrono::steady_clock::now() + REQUEST_TIME, endOfLife_));
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](const error_code& error, size_t) {
                       if (!error && !self->site_->closed) self->answer();
                     });
  }

  void answer() {
    const http::request<http::empty_body>& request = parser_->get();
    ++requests_;
    std::optional<std::string> host = hostOfHostHeader(request[http::field::host]);
    if (!host || !site_->allowlist.allows(*host)) {
      refused(RefusedFor::Host, "its Host is not a name of this BBS");
      return refuse(http::status::misdirected_request, "This BBS does not answer to that name.\n");
    }
    std::string_view target = request.target();
    target = target.substr(0, target.find('?'));
    if (request.method() != http::verb::get) {
      return refuse(http::status::method_not_allowed, "Only GET is served here.\n");
    }
    if (target == "/ws") return upgrade(false);
    if (target == "/ws/resume") return upgrade(true);
    if (target == "/favicon.ico") return respond(http::status::ok, FAVICON_CONTENT_TYPE, faviconIco());
    const WebAsset* asset = findWebAsset(target);
    if (asset == nullptr) return refuse(http::status::not_found, "Not found.\n");
    std::string_view body = target == "/" ? std::string_view(site_->page)
                                          : std::string_view(reinterpret_cast<const char*>(asset->bytes),
                                                             asset->size);
    respond(http::status::ok, asset->contentType, body);
  }

  // A WebSocket for a new call, or for a held one (resuming: its code
  // comes in the first message).
  void upgrade(bool resuming) {
    const http::request<http::empty_body>& request = parser_->get();
    if (!websocket::is_upgrade(request)) {
      return refuse(http::status::bad_request, "A WebSocket is called here.\n");
    }
    // A browser names the page that opens a socket; another site's page
    // must not call in with the visitor's browser. Clients that are not
    // browsers send none.
    auto origin = request.find(http::field::origin);
    if (origin != request.end() && !site_->origins->allows(origin->value())) {
      refused(RefusedFor::Origin, "a WebSocket opened by a page of another site");
      return refuse(http::status::forbidden, "Calls from another site's page are refused.\n");
    }
    std::optional<asio::ip::address> forwarded;
    if (site_->trustedProxy && address_ == addressText(*site_->trustedProxy)) {
      // The rightmost entry of the last header is the proxy's own.
      auto entries = request.equal_range("X-Forwarded-For");
      if (entries.first != entries.second) {
        std::string_view last;
        for (auto entry = entries.first; entry != entries.second; ++entry) last = entry->value();
        std::optional<std::string> caller = rightmostForwardedFor(last);
        if (!caller) {
          refused(RefusedFor::ForwardedFor, "a WebSocket whose X-Forwarded-For is not an address");
          return refuse(http::status::bad_request, "X-Forwarded-For is not an address.\n");
        }
        forwarded = asio::ip::make_address(*caller);
      }
    }

    upgraded_ = true;
    auto socket = std::make_shared<websocket::stream<Stream>>(std::move(stream_));
    beast::get_lowest_layer(*socket).expires_never();  // the WebSocket's own timeouts from here
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = WEB_HANDSHAKE_TIME;
    // A ping when the page has said nothing for half this; a page that
    // answers nothing by the end of it is gone (the server's idle time
    // bounds a caller who types nothing).
    timeouts.idle_timeout = WEB_SILENCE_TIME;
    timeouts.keep_alive_pings = true;
    socket->set_option(timeouts);
    socket->read_message_max(MAX_WEB_MESSAGE);
    socket->set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "gunmo-bbs");
    }));
    closer_->close = [weak = std::weak_ptr<websocket::stream<Stream>>(socket)] {
      if (auto handshaking = weak.lock()) beast::get_lowest_layer(*handshaking).close();
    };
    auto place = std::make_shared<PageShare>(std::move(preLogin_));
    socket->async_accept(parser_->release(), [site = site_, socket, remote = remote_, forwarded,
                                              resuming, place](const error_code& error) {
      if (error || site->closed) return;
      // Given back first: the call takes a place of its own at its admission.
      place->release();
      if (resuming) return readResumeCode(site, socket, remote, forwarded);
      site->admit(std::make_unique<WebSocketByteStream<Stream>>(socket), remote, forwarded);
    });
  }

  void refused(RefusedFor reason, std::string_view why) {
    site_->hub.countRefusal(WEB_CALLER, reason);
    site_->hub.logRefusal(address_, remote_.port(), WEB_CALLER, why);
  }

  void refuse(http::status status, std::string_view text) {
    keepAlive_ = false;
    respond(status, "text/plain; charset=utf-8", text);
  }

  void respond(http::status status, std::string_view type, std::string_view body) {
    const http::request<http::empty_body>& request = parser_->get();
    auto response = std::make_shared<Response>(status, request.version());
    setPageHeaders(*response);
    response->set(http::field::content_type, type);
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      response->set(http::field::strict_transport_security, kStrictTransportSecurity);
    }
    response->body() = http::span_body<const char>::value_type(body.data(), body.size());
    response->keep_alive(keepAlive_ && request.keep_alive() && requests_ < MAX_REQUESTS &&
                         std::chrono::steady_clock::now() < endOfLife_);
    response->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(RESPONSE_TIME);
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
      stream_.async_shutdown([self = this->shared_from_this()](const error_code&) {});
    } else {
      error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  std::shared_ptr<WebSite> site_;
  Stream stream_;
  tcp::endpoint remote_;
  std::string address_;  // remote_'s address
  std::string group_;    // its group (an IPv6 /64), the key in the site's count
  std::chrono::steady_clock::time_point endOfLife_;  // of a kept-alive connection
  beast::flat_buffer buffer_{MAX_HEADER_BYTES * 2};
  std::optional<http::request_parser<http::empty_body>> parser_;
  int requests_ = 0;
  bool keepAlive_ = true;
  bool upgraded_ = false;  // the stream is the WebSocket's now
  std::shared_ptr<Closer> closer_ = std::make_shared<Closer>();
  PageShare preLogin_;
};

}  // namespace

void WebSite::admit(std::unique_ptr<ByteStream> stream, const tcp::endpoint& remote,
                    const std::optional<asio::ip::address>& forwarded) {
  tcp::endpoint caller = forwarded ? tcp::endpoint(*forwarded, 0) : remote;
  ConnectionPtr connection = hub.newConnection(std::move(stream), WEB_CALLER, &caller);
  if (forwarded) {
    // The defence counts and bans the caller behind the proxy, not the proxy.
    connection->limitAs = addressText(*forwarded);
    connection->peer = connection->limitAs + " (via " + endpointText(remote) + ")";
  }
  connection->forcedCharset = Charset::Utf8;  // a browser's terminal: no probe, no switch
  connection->link = std::make_unique<TerminalLink>(connection->wireSink());
  offerResume(connection);
  hub.admit(connection);
}

void WebSite::offerResume(const ConnectionPtr& connection) {
  auto& stream = static_cast<WebCallStream&>(*connection->stream);
  connection->attach(stream.recentOutput());
  if (resumeTime.count() <= 0) return;
  std::weak_ptr<WebSite> weakSite = weak_from_this();
  std::weak_ptr<Connection> weakCall = connection;
  stream.recentOutput().whenEnded([weakSite, raw = connection.get()] {
    if (auto site = weakSite.lock()) site->resumeCodes.revoke(raw);
  });
  // Only a caller who logged in is held: a drop before it costs nothing.
  connection->whenLoggedIn = [weakSite, weakCall] {
    auto site = weakSite.lock();
    auto call = weakCall.lock();
    if (!site || !call) return;
    auto& web = static_cast<WebCallStream&>(*call->stream);
    web.allowHold(site->resumeTime);
    web.sendToPage(resumeMessage(site->resumeCodes.issue(call), site->resumeTime));
  };
  // A caller who logged in again, as the player of a held call, is sent
  // that call's code and goes on there.
  connection->goOnWith = [weakSite, weakCall](Connection& held) {
    auto site = weakSite.lock();
    auto call = weakCall.lock();
    if (!site || !call || !held.stream || !held.stream->held() ||
        dynamic_cast<WebCallStream*>(held.stream.get()) == nullptr) {
      return false;
    }
    auto& web = static_cast<WebCallStream&>(*call->stream);
    web.sendToPage(resumeMessage(site->resumeCodes.issue(held.shared_from_this()), site->resumeTime),
                   WEB_CLOSE_GO_ON_THERE);
    return true;
  };
}

template <class Stream>
void WebSite::resume(std::shared_ptr<websocket::stream<Stream>> socket, std::string_view code,
                     const tcp::endpoint& remote, const std::optional<asio::ip::address>& forwarded) {
  tcp::endpoint caller = forwarded ? tcp::endpoint(*forwarded, 0) : remote;
  ConnectionPtr call = resumeCodes.redeem(code);
  auto* stream = call ? dynamic_cast<WebSocketByteStream<Stream>*>(call->stream.get()) : nullptr;
  std::string refusal = "no held call for that code";
  // (resumeCall counts its own refusals.)
  if (stream == nullptr) hub.countRefusal(WEB_CALLER, RefusedFor::ResumeCode);
  if (stream == nullptr || !hub.resumeCall(call, caller, refusal)) {
    hub.log("refused " + addressText(caller.address()) + " port " + std::to_string(caller.port()) +
            " (web): " + refusal);
    return closeWebSocket(socket, WEB_CLOSE_NO_SUCH_CALL);
  }
  std::string screen = stream->recentOutput().redraw();
  stream->takeUp(socket, resumeMessage(resumeCodes.issue(call), resumeTime), std::move(screen));
}

void startHttpSession(const std::shared_ptr<WebSite>& site, tcp::socket socket) {
  error_code error;
  socket.set_option(tcp::no_delay(true), error);  // every keystroke is a round trip
  tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) return;  // gone already
  if (site->tls) {
    auto session = std::make_shared<HttpSession<TlsStream>>(
        site, TlsStream(beast::tcp_stream(std::move(socket)), *site->tls), remote);
    session->start();
  } else {
    auto session =
        std::make_shared<HttpSession<PlainStream>>(site, PlainStream(std::move(socket)), remote);
    session->start();
  }
}
