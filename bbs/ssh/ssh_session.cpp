#include "bbs/ssh/ssh_session.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include "common/log_text.h"
#include "bbs/net/listen.h"
#include "bbs/ssh/ssh_authentication.h"
#include "bbs/ssh/ssh_channel_stream.h"
#include "bbs/ssh/ssh_shell_requests.h"
#include "bbs/terminal/terminal_link.h"

const CallerKind SSH_CALLER{"ssh"};

using asio::ip::tcp;

namespace {

// How long the caller's client may take to close its side after ours.
constexpr std::chrono::seconds CLOSING_TIME{2};
// Messages handled in one turn before the loop serves the others.
constexpr int MESSAGES_PER_TURN = 32;

WindowSize windowOf(const SshTerminal& terminal) { return {terminal.columns, terminal.rows}; }

// The peer as the accepted socket names it, before libssh takes it over.
struct Peer {
  tcp::endpoint remote;
  bool known = false;   // remote holds the peer
  std::string address;  // the peer's address alone
  std::string text;     // address and port, for the log
};

Peer peerOf(const tcp::socket& socket) {
  Peer peer;
  error_code error;
  peer.remote = socket.remote_endpoint(error);
  if (!error) {
    peer.address = addressText(peer.remote.address());
    peer.text = endpointText(peer.remote);
    peer.known = true;
  } else {
    peer.text = "an unknown address";
  }
  return peer;
}

}  // namespace

class SshSession : public std::enable_shared_from_this<SshSession> {
 public:
  SshSession(CallerHub& hub, tcp::socket& socket, AddressPlace place, const SshLimits& limits,
             std::function<void()> ended)
      : hub_(hub), limits_(limits), ended_(std::move(ended)), place_(std::move(place)),
        peer_(peerOf(socket)), auth_(hub, peer_.text, CallerAddress{peer_.address, peer_.remote.port()},
              limits.passwordTries),
        shell_(hub, peer_.text), stream_(hub.io()), watcher_(hub.io()), deadline_(hub.io()) {}
  ~SshSession() { release(); }

  void begin(ssh_bind bind, tcp::socket socket) {
    error_code error;
    socket.set_option(tcp::no_delay(true), error);
    int fd = socket.release(error);
    if (error) return drop("cannot take the socket over: " + error.message());
    session_ = ssh_new();
    if (session_ == nullptr) {
      ::close(fd);
      return drop("libssh has no memory for a session");
    }
    // No compression: a caller's stream must not make the server inflate
    // what it was never sent. The bind has no option for it, and the
    // session's "no" is a client's wish (none first, zlib still offered):
    // each direction is given the one method "none" instead, before the
    // accept, which keeps what the session has unless the bind sets it.
    for (ssh_options_e direction : {SSH_OPTIONS_COMPRESSION_C_S, SSH_OPTIONS_COMPRESSION_S_C}) {
      if (ssh_options_set(session_, direction, "none") != SSH_OK) {
        ::close(fd);
        return drop(std::string("libssh refuses to turn compression off: ") +
                    ssh_get_error(session_));
      }
    }
    if (ssh_bind_accept_fd(bind, session_, fd) != SSH_OK) {
      ::close(fd);  // libssh did not take it
      return drop(std::string("cannot begin SSH: ") + ssh_get_error(bind));
    }
    watcher_.assign(fd, error);
    if (error) return drop("cannot watch the socket: " + error.message());
    ssh_set_blocking(session_, 0);
    ssh_set_auth_methods(session_, SSH_AUTH_METHODS);
    stage_ = Stage::KeyExchange;
    armDeadline(limits_.keyExchangeTime, "no key exchange within");
    pump();
  }

  // Before admission: the caller is dropped and the listener told. `tell`,
  // when given, is the disconnect message the caller's client shows
  // (libssh's own is "Bye Bye").
  void drop(const std::string& why, const std::string& tell = "") {
    if (stage_ == Stage::Closed) return;
    if (session_ != nullptr && !tell.empty()) {
      ssh_session_set_disconnect_message(session_, tell.c_str());
    }
    release();
    // Once the socket is closed: whoever reads the log finds the caller gone.
    hub_.log("ssh: " + peer_.text + " dropped: " + why);
    finishGreeting();
  }

  // ---- The connection's byte stream.
  void readSome(asio::mutable_buffer buffer, ByteStream::Handler handler) {
    bool wasFull = stream_.full();
    stream_.read(buffer, std::move(handler));
    if (wasFull) postPump();  // libssh's bytes were left to wait for this read
  }
  // A write changes nothing of what the socket has to read: the turn that
  // follows it is the wait for its bytes to go, if libssh could not send them.
  void writeAll(asio::const_buffer buffer, ByteStream::Handler handler) {
    stream_.write(buffer, std::move(handler), session_, shell_.channel());
    watch();
  }
  // An orderly close ends the channel and waits, a bounded time, for the
  // caller's client to close its side, so that it ends without a complaint.
  void closeStream(bool orderly) {
    if (stage_ == Stage::Closed || stage_ == Stage::Closing) return;
    stream_.endInput();  // the server reads no more: its handler must not wait
    ssh_channel channel = shell_.channel();
    if (!orderly || channel == nullptr || stage_ != Stage::Running) return release();
    stage_ = Stage::Closing;
    ssh_channel_request_send_exit_status(channel, 0);
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
    deadline_.expires_after(CLOSING_TIME);
    std::weak_ptr<SshSession> weak = weak_from_this();
    deadline_.async_wait([weak](const error_code& error) {
      if (auto self = weak.lock(); self && !error) self->release();
    });
    pump();
  }
  // The stream is gone: a close under way goes on by itself.
  void abandon() {
    if (stage_ != Stage::Closing) release();
  }

 private:
  enum class Stage { Accepting, KeyExchange, Authenticating, Opening, Running, Closing, Closed };

  void armDeadline(std::chrono::milliseconds time, const char* what) {
    deadline_.expires_after(time);
    std::weak_ptr<SshSession> weak = weak_from_this();
    std::string why = std::string(what) + " " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count()) +
                      " s";
    deadline_.async_wait([weak, why](const error_code& error) {
      if (auto self = weak.lock(); self && !error) self->drop(why);
    });
  }

  // Posted: the listener may not have taken the session in yet.
  void finishGreeting() {
    if (!ended_) return;
    asio::post(hub_.io(), std::move(ended_));
    ended_ = nullptr;
  }

  // Frees libssh's session (which closes the socket) and answers the
  // stream's waiting handlers.
  void release() {
    if (stage_ == Stage::Closed) return;
    stage_ = Stage::Closed;
    error_code ignored;
    deadline_.cancel();
    watcher_.cancel(ignored);
    if (watcher_.is_open()) watcher_.release();
    auth_.forget();
    if (session_ != nullptr) {
      ssh_disconnect(session_);
      ssh_free(session_);  // with its channel
    }
    session_ = nullptr;
    shell_.forget();
    place_.release();
    preLogin.release();
    stream_.close();
  }

  bool open() const { return stage_ != Stage::Closed && stage_ != Stage::Accepting; }

 public:
  bool checking() const { return auth_.holding(); }
  PreLoginPlace preLogin;  // until it authenticates as a player

 private:

  // Lets libssh take what the socket holds and answers what it brings.
  void pump() {
    if (!open()) return;
    if (stage_ == Stage::KeyExchange) {
      int result = ssh_handle_key_exchange(session_);
      if (result == SSH_AGAIN) return watch();
      if (result != SSH_OK) return drop(std::string("key exchange failed: ") + ssh_get_error(session_));
      stage_ = Stage::Authenticating;
      // From the end of the key exchange; a keyboard-interactive prompt
      // left unanswered ends with it.
      armDeadline(limits_.authTime, "not authenticated within");
    }
    bool progress = true;
    int messages = 0;
    while (open() && progress && messages < MESSAGES_PER_TURN) {
      progress = false;
      if (ssh_message message = ssh_message_get(session_)) {
        ++messages;
        progress = true;
        handle(message);
      }
      if (open() && stage_ == Stage::Running) progress = stream_.pull(shell_.channel()) || progress;
    }
    if (!open()) return;
    if (stage_ == Stage::Closing) {
      // The client closes the connection once it has our channel's close.
      if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return release();
      return watch();
    }
    if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
      if (stage_ == Stage::Running) {
        stream_.endInput();
        release();
        return;
      }
      return drop("hung up");
    }
    if (stage_ == Stage::Running) stream_.serve(session_, shell_.channel());
    if (messages >= MESSAGES_PER_TURN) return postPump();
    watch();
  }

  void postPump() {
    if (pumpPosted_) return;
    pumpPosted_ = true;
    asio::post(hub_.io(), [self = shared_from_this()] {
      self->pumpPosted_ = false;
      self->pump();
    });
  }

  // Waits on the socket for what libssh needs, through Asio alone. Each wait
  // re-arms the socket in the reactor (epoll_ctl), which reports bytes that
  // came before the wait too, so nothing here asks the socket itself. No
  // read is waited for while the caller's bytes fill what the server has
  // not read: readSome() pumps again. A write is waited for only while
  // libssh holds bytes the socket did not take.
  void watch() {
    if (!open() || !watcher_.is_open()) return;
    auto self = shared_from_this();
    if (!readWaiting_ && !stream_.full()) {
      readWaiting_ = true;
      watcher_.async_wait(asio::posix::descriptor_base::wait_read, [self](const error_code& error) {
        self->readWaiting_ = false;
        if (!error) self->pump();
      });
    }
    if (!writeWaiting_ && sshOutputWaiting(session_)) {
      writeWaiting_ = true;
      watcher_.async_wait(asio::posix::descriptor_base::wait_write, [self](const error_code& error) {
        self->writeWaiting_ = false;
        if (!error) self->pump();  // libssh's own poll in the turn writes them
      });
    }
  }

  void handle(ssh_message message) {
    switch (ssh_message_type(message)) {
      case SSH_REQUEST_SERVICE:
        answerSshServiceRequest(session_, message);
        break;
      case SSH_REQUEST_AUTH:
        if (authenticate(message)) return;  // held until the password's answer
        break;
      case SSH_REQUEST_CHANNEL_OPEN:
        if (shell_.openChannel(message, stage_ == Stage::Opening) == SshShellStep::ChannelFailed) {
          drop("cannot open the channel");
        }
        break;
      case SSH_REQUEST_CHANNEL:
        switch (shell_.channelRequest(message, stage_ == Stage::Opening)) {
          case SshShellStep::StartShell:
            startShell();
            break;
          case SshShellStep::WindowChanged:
            if (ConnectionPtr connection = connection_.lock()) {
              connection->windowChanged(windowOf(shell_.terminal()));
            }
            break;
          default:
            break;
        }
        break;
      default:
        shell_.globalRequest(message);
        break;
    }
    ssh_message_free(message);
  }

  // true when the message is held for a later answer.
  bool authenticate(ssh_message message) {
    if (stage_ != Stage::Authenticating) {
      SshAuthentication::refuse(message);
      return false;
    }
    preLogin.progressed();  // it tries to authenticate
    std::weak_ptr<SshSession> weak = weak_from_this();
    SshAuthStep step = auth_.request(session_, message, [weak](bool matched) {
      if (auto self = weak.lock()) self->passwordAnswered(matched);
    });
    if (step == SshAuthStep::Accepted) stage_ = Stage::Opening;
    return step == SshAuthStep::Held;
  }

  void passwordAnswered(bool matched) {
    if (!open() || !auth_.holding()) return auth_.forget();
    switch (auth_.answer(matched)) {
      case SshAuthStep::Accepted:
        stage_ = Stage::Opening;
        break;
      case SshAuthStep::Exhausted:
        return drop("three wrong passwords");
      default:
        break;
    }
    pump();
  }

  void startShell() {
    stage_ = Stage::Running;
    deadline_.cancel();
    ConnectionPtr connection = hub_.newConnection(std::make_unique<SshByteStream>(shared_from_this()),
                                                  SSH_CALLER, peer_.known ? &peer_.remote : nullptr);
    if (!auth_.newCaller()) {
      KnownCaller known;
      known.name = auth_.name();
      // A key is the sysop's word for the name: it may make the player.
      known.byKey = auth_.byKey();
      known.mayMakePlayer = auth_.byKey();
      connection->known = std::move(known);
    }
    const SshTerminal& terminal = shell_.terminal();
    connection->place = std::move(place_);
    if (auth_.newCaller()) {
      connection->preLogin = std::move(preLogin);  // to the name prompt, not logged in yet
    } else {
      preLogin.release();
    }
    connection->terminalType = terminal.type;  // the probe's fallback
    connection->windowChanged(windowOf(terminal));
    connection_ = connection;
    connection->link = std::make_unique<TerminalLink>(connection->wireSink());
    hub_.log("ssh: " + peer_.text + ": shell on a " +
             (terminal.type.empty() ? std::string("terminal of no type") : outsideLogText(terminal.type)) +
             " of " + std::to_string(terminal.columns) + "x" + std::to_string(terminal.rows));
    finishGreeting();
    hub_.admit(connection);
  }

  // The connection's stream: it holds the session from the admission on.
  struct SshByteStream : ByteStream {
    explicit SshByteStream(SshSessionPtr given) : session(std::move(given)) {}
    ~SshByteStream() override { session->abandon(); }
    void readSome(asio::mutable_buffer buffer, Handler handler) override {
      session->readSome(buffer, std::move(handler));
    }
    void writeAll(asio::const_buffer buffer, Handler handler) override {
      session->writeAll(buffer, std::move(handler));
    }
    void close(bool orderly) override { session->closeStream(orderly); }
    SshSessionPtr session;
  };

  CallerHub& hub_;
  SshLimits limits_;
  std::function<void()> ended_;                // the listener's, until admitted or dropped
  AddressPlace place_;                         // the peer's place in the defence's count
  const Peer peer_;
  SshAuthentication auth_;
  SshShellRequests shell_;                     // and the shell's channel
  SshChannelStream stream_;                    // that channel's bytes
  asio::posix::stream_descriptor watcher_;     // the socket, waited on; libssh reads and writes it
  asio::steady_timer deadline_;                // the key exchange's, then the login's
  Stage stage_ = Stage::Accepting;
  ssh_session session_ = nullptr;
  bool readWaiting_ = false;
  bool writeWaiting_ = false;
  bool pumpPosted_ = false;
  // The caller's, once admitted; its stream holds this session, not the
  // other way round.
  std::weak_ptr<Connection> connection_;
};

SshSessionPtr startSshSession(CallerHub& hub, ssh_bind_struct* bind, tcp::socket socket,
                              AddressPlace place, PreLoginPlace preLogin, const SshLimits& limits,
                              std::function<void()> ended) {
  auto session =
      std::make_shared<SshSession>(hub, socket, std::move(place), limits, std::move(ended));
  session->preLogin = std::move(preLogin);
  session->begin(bind, std::move(socket));
  return session;
}

void dropSshSession(const SshSessionPtr& session, const std::string& why,
                    const std::string& tell) {
  session->drop(why, tell);
}

bool sshSessionChecking(const SshSession& session) { return session.checking(); }
