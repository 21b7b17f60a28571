#include "bbs/rlogin/rlogin_listener.h"

#include <array>

#include "bbs/terminal/charset.h"
#include "bbs/net/listen.h"
#include "bbs/rlogin/rlogin_access.h"
#include "bbs/rlogin/rlogin_handshake.h"
#include "bbs/terminal/terminal_link.h"

namespace {

using asio::ip::tcp;

// A socket whose first session bytes came with the handshake.
struct HandshakenStream : AsioByteStream<tcp::socket> {
  HandshakenStream(tcp::socket socket, std::string first)
      : AsioByteStream(std::move(socket)), ahead(std::move(first)) {}
  // Hands out the bytes that came with the handshake before it reads the socket, so the session
  // sees them in the order they were sent.
  void readSome(asio::mutable_buffer buffer, Handler handler) override {
    if (ahead.empty()) {
      AsioByteStream::readSome(buffer, std::move(handler));
      return;
    }
    // Copies what fits: 250 bytes ahead and a buffer of 100 give reads of 100, 100 and 50, and
    // after that the socket is read.
    size_t count = asio::buffer_copy(buffer, asio::buffer(ahead));
    ahead.erase(0, count);
    // Posted, so that the handler runs after readSome() has returned, as it does for a real
    // asynchronous read.
    asio::post(stream.get_executor(), [handler = std::move(handler), count] {
      handler(error_code(), count);
    });
  }
  std::string ahead;
};

}  // namespace

const CallerKind RLOGIN_CALLER{"rlogin"};

// One accepted socket until it is a connection or is dropped.
struct RloginListener::Greeting : std::enable_shared_from_this<Greeting> {
  Greeting(RloginListener& owner, tcp::socket given, std::string address, std::string peer)
      : listener(owner), socket(std::move(given)), timer(socket.get_executor()),
        address(std::move(address)), peer(std::move(peer)) {}

  void end() {
    error_code ignored;
    socket.close(ignored);
    timer.cancel();
    place.release();
    listener.greetings_.erase(shared_from_this());
  }

  void readHandshake() {
    auto self = shared_from_this();
    // Set once for the whole handshake and not again in readMore(), so a peer that sends a byte
    // now and then gets no more time. It runs on until admit(), and so covers the zero byte too.
    timer.expires_after(RLOGIN_HANDSHAKE_TIME);
    timer.async_wait([self](const error_code& error) {
      if (error) return;
      self->listener.hub_.log("rlogin: " + self->peer + " dropped: no handshake within " +
                              std::to_string(RLOGIN_HANDSHAKE_TIME.count()) + " s");
      self->end();
    });
    readMore();
  }

  void readMore() {
    auto self = shared_from_this();
    socket.async_read_some(asio::buffer(buffer), [self](const error_code& error, size_t count) {
      if (error) {
        // An aborted read means that the socket was closed on this side, by the timer or by
        // close(); the peer did not hang up.
        if (error != asio::error::operation_aborted) {
          self->listener.hub_.log("rlogin: " + self->peer + " hung up during the handshake");
        }
        return self->end();
      }
      switch (self->handshake.take(std::string_view(self->buffer.data(), count))) {
        case RloginHandshake::State::Reading:
          return self->readMore();
        case RloginHandshake::State::Failed:
          self->listener.hub_.log("rlogin: " + self->peer + " dropped: " +
                                  self->handshake.problem());
          return self->end();
        case RloginHandshake::State::Done:
          return self->answer();
      }
    });
  }

  void answer() {
    auto self = shared_from_this();
    // Static, because the bytes must outlive this call until the write is complete.
    static constexpr char kZero[1] = {0};
    asio::async_write(socket, asio::buffer(kZero), [self](const error_code& error, size_t) {
      if (error) return self->end();
      self->admit();
    });
  }

  void admit() {
    timer.cancel();
    place.release();  // the front vouches for its caller: logged in at the door
    listener.greetings_.erase(shared_from_this());
    CallerHub& hub = listener.hub_;
    error_code error;
    socket.set_option(tcp::no_delay(true), error);
    tcp::endpoint remote = socket.remote_endpoint(error);
    const RloginHello& hello = handshake.hello();
    ConnectionPtr connection = hub.newConnection(
        std::make_unique<HandshakenStream>(std::move(socket), handshake.rest()),
        RLOGIN_CALLER, error ? nullptr : &remote);
    KnownCaller known;
    // The caller's set is found only once admitted: a name that is UTF-8
    // with a code page 437 form is taken in that form, any other as bytes
    // of code page 437 (what an old front BBS sends; ASCII is both).
    const std::string& user = front.playerIsClientUser ? hello.clientUser : hello.serverUser;
    known.name = utf8ToCp437Exactly(user).value_or(user);
    connection->terminalType = hello.terminal;
    known.front = address;
    known.mayMakePlayer = front.newPlayers;
    known.mayUseLocalPassword = front.localPasswords;
    connection->known = std::move(known);
    connection->count = AddressCount::NotCounted;  // the front's address: see accepted()
    connection->link = std::make_unique<TerminalLink>(connection->wireSink());
    hub.admit(connection);
  }

  RloginListener& listener;
  tcp::socket socket;
  asio::steady_timer timer;
  std::string address;
  std::string peer;
  RloginFront front;
  PreLoginPlace place;  // until the handshake is done
  RloginHandshake handshake;
  // Shared by the handshake and drain(), which do not overlap: a greeting is either refused or
  // read.
  std::array<char, 512> buffer{};
};

RloginListener::RloginListener(CallerHub& hub, std::filesystem::path directory,
                               const std::string& host, uint16_t port)
    : hub_(hub),
      directory_(std::move(directory)),
      accepts_(
          hub.io(), host, port, [this](tcp::socket socket) { accepted(std::move(socket)); },
          [this](const error_code& error) { hub_.log("rlogin: accept failed: " + error.message()); }) {}

RloginListener::~RloginListener() { close(); }

void RloginListener::start() { accepts_.start(); }

void RloginListener::accepted(tcp::socket socket) {
  // A front carries many callers from its one address: banned or not, but
  // never counted as one caller.
  if (hub_.screen(socket, RLOGIN_CALLER, AddressCount::NotCounted).refusal != Refusal::None) {
    return;
  }
  error_code error;
  tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) return;  // gone already
  std::string address = addressText(remote.address());
  std::string problem;
  std::optional<RloginAccess> access = loadRloginAccess(directory_, problem);
  const RloginFront* front = access ? findFront(*access, address) : nullptr;
  if (front == nullptr) {
    hub_.logRefusal(address, remote.port(), RLOGIN_CALLER,
                    access ? std::string("not listed in ") + RLOGIN_ACCESS_FILE_NAME : problem);
    hub_.countRefusal(RLOGIN_CALLER, RefusedFor::NotListed);
    refuseAtOnce(socket);
    return;
  }
  for (const RloginProblem& skipped : access->problems) {
    hub_.log(std::string("rlogin: ") + RLOGIN_ACCESS_FILE_NAME + " line " +
             std::to_string(skipped.line) + ": " + skipped.why + " (skipped)");
  }
  auto greeting =
      std::make_shared<Greeting>(*this, std::move(socket), address, endpointText(remote));
  std::weak_ptr<Greeting> weak = greeting;
  greeting->place = hub_.preLoginPlace(
      address, PreLoginStanding::Front,
      [this, weak, port = remote.port()] {
        auto closed = weak.lock();
        if (!closed) return;
        hub_.logRefusal(closed->address, port, RLOGIN_CALLER,
                        "a handshake closed to make room for the front's newer one");
        hub_.countRefusal(RLOGIN_CALLER, RefusedFor::TooMany);
        closed->end();
      },
      nullptr);
  if (!greeting->place.held()) {
    hub_.logRefusal(address, remote.port(), RLOGIN_CALLER,
                    "every place for callers logging in is waiting on a password check");
    hub_.countRefusal(RLOGIN_CALLER, RefusedFor::LoggingIn);
    greeting->socket.close(error);
    return;
  }
  greetings_.insert(greeting);
  greeting->front = *front;
  greeting->readHandshake();
}

void RloginListener::refuseAtOnce(tcp::socket& socket) {
  // Nothing waits here: the answer goes in one try that cannot block (it
  // fits any socket's buffer), and what the peer sent already is read
  // away first, so that the close is an orderly one the peer reads the
  // answer before, not a reset that may lose it.
  error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(RLOGIN_NOT_LISTED), ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 1024> unread{};
  for (int reads = 0; reads < 8; ++reads) {
    error_code error;
    socket.read_some(asio::buffer(unread), error);
    if (error) break;
  }
  socket.close(ignored);
}

void RloginListener::close() {
  accepts_.close();
  error_code ignored;
  std::set<std::shared_ptr<Greeting>> open;
  // Emptied first: the aborted handlers run later and call end(), whose erase then finds nothing.
  // A second close(), as from the destructor, has no greetings left to go through.
  open.swap(greetings_);
  for (const auto& greeting : open) {
    greeting->socket.close(ignored);
    greeting->timer.cancel();
  }
}

uint16_t RloginListener::port() const { return accepts_.port(); }

std::string RloginListener::boundText() const { return accepts_.boundText(); }
