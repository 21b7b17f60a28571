#include "bbs/ssh/ssh_session.h"

#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <sodium.h>

#include <algorithm>
#include <optional>

#include "bbs/charset.h"
#include "bbs/log/log_text.h"
#include "bbs/names.h"
#include "bbs/net/listen.h"
#include "bbs/terminal_link.h"
#include "bbs/users.h"
#include "gamelink/player.h"

using asio::ip::tcp;

namespace {

constexpr int AUTH_METHODS = SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE;
// Held from the caller until the game reads them: the channel's window
// holds the rest back.
constexpr size_t INCOMING_LIMIT = 16 * 1024;
constexpr size_t WRITE_PIECE = 32 * 1024;
// How long the caller's client may take to close its side after ours.
constexpr std::chrono::seconds CLOSING_TIME{2};
// Messages handled in one turn before the loop serves the others.
constexpr int MESSAGES_PER_TURN = 32;
// Turns in a row that libssh may be asked to go on while the socket still
// has bytes; then a rest, so that a peer cannot keep the loop to itself.
constexpr int EAGER_TURNS = 8;
constexpr std::chrono::milliseconds REST_TIME{2};

// The message API's getters for passwords and pty requests are marked
// deprecated in favour of callbacks, which must answer at once; a password
// is checked off the loop and answered later, so the messages stay.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string messagePassword(ssh_message message) {
  const char* password = ssh_message_auth_password(message);
  return password != nullptr ? password : "";
}
std::string ptyTerminal(ssh_message message) {
  const char* term = ssh_message_channel_request_pty_term(message);
  return term != nullptr ? term : "";
}
int ptyColumns(ssh_message message) { return ssh_message_channel_request_pty_width(message); }
int ptyRows(ssh_message message) { return ssh_message_channel_request_pty_height(message); }
#pragma GCC diagnostic pop

void wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace

class SshSession : public std::enable_shared_from_this<SshSession> {
 public:
  SshSession(CallerHub& hub, tcp::socket& socket, AddressPlace place, const SshLimits& limits,
             std::function<void()> ended)
      : hub_(hub), limits_(limits), ended_(std::move(ended)), place_(std::move(place)),
        watcher_(hub.io()),
        deadline_(hub.io()), breather_(hub.io()) {
    error_code error;
    remote_ = socket.remote_endpoint(error);
    if (!error) {
      address_ = addressText(remote_.address());
      peer_ = endpointText(remote_);
      known_ = true;
    } else {
      peer_ = "an unknown address";
    }
  }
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
    if (ssh_bind_accept_fd(bind, session_, fd) != SSH_OK) {
      ::close(fd);  // libssh did not take it
      return drop(std::string("cannot begin SSH: ") + ssh_get_error(bind));
    }
    watcher_.assign(fd, error);
    if (error) return drop("cannot watch the socket: " + error.message());
    ssh_set_blocking(session_, 0);
    ssh_set_auth_methods(session_, AUTH_METHODS);
    stage_ = Stage::KeyExchange;
    armDeadline(limits_.keyExchangeTime, "no key exchange within");
    pump();
  }

  // Before admission: the caller is dropped and the listener told.
  void drop(const std::string& why) {
    if (stage_ == Stage::Closed) return;
    hub_.log("ssh: " + peer_ + " dropped: " + why);
    release();
    finishGreeting();
  }

  // ---- The connection's byte stream.
  void readSome(asio::mutable_buffer buffer, ByteStream::Handler handler) {
    readBuffer_ = buffer;
    readHandler_ = std::move(handler);
    deliverRead();
  }
  void writeAll(asio::const_buffer buffer, ByteStream::Handler handler) {
    if (!open()) {
      asio::post(hub_.io(), [handler = std::move(handler)] {
        handler(asio::error::operation_aborted, 0);
      });
      return;
    }
    outgoing_.assign(static_cast<const char*>(buffer.data()), buffer.size());
    outgoingDone_ = 0;
    writeHandler_ = std::move(handler);
    writeChannel();
    watch();
  }
  // An orderly close ends the channel and waits, a bounded time, for the
  // caller's client to close its side, so that it ends without a complaint.
  void closeStream(bool orderly) {
    if (stage_ == Stage::Closed || stage_ == Stage::Closing) return;
    eof_ = true;
    deliverRead();  // the server reads no more: its handler must not wait
    if (!orderly || channel_ == nullptr || stage_ != Stage::Running) return release();
    stage_ = Stage::Closing;
    ssh_channel_request_send_exit_status(channel_, 0);
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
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
    eof_ = true;
    error_code ignored;
    deadline_.cancel();
    breather_.cancel();
    watcher_.cancel(ignored);
    if (watcher_.is_open()) watcher_.release();
    if (pendingAuth_ != nullptr) ssh_message_free(pendingAuth_);
    pendingAuth_ = nullptr;
    if (session_ != nullptr) {
      ssh_disconnect(session_);
      ssh_free(session_);  // with its channel
    }
    session_ = nullptr;
    channel_ = nullptr;
    place_.release();
    wipe(outgoing_);
    deliverRead();
    if (writeHandler_) {
      asio::post(hub_.io(), [handler = std::move(writeHandler_)] {
        handler(asio::error::operation_aborted, 0);
      });
    }
    readHandler_ = nullptr;
    writeHandler_ = nullptr;
  }

  bool open() const { return stage_ != Stage::Closed && stage_ != Stage::Accepting; }

  // Lets libssh take what the socket holds and answers what it brings.
  void pump() {
    if (!open()) return;
    if (stage_ == Stage::KeyExchange) {
      int result = ssh_handle_key_exchange(session_);
      if (result == SSH_AGAIN) return watch();
      if (result != SSH_OK) return drop(std::string("key exchange failed: ") + ssh_get_error(session_));
      stage_ = Stage::Authenticating;
      armDeadline(limits_.loginTime, "not logged in within");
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
      if (open() && stage_ == Stage::Running) progress = readChannel() || progress;
    }
    if (!open()) return;
    if (stage_ == Stage::Closing) {
      // The client closes the connection once it has our channel's close.
      if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return release();
      return watch();
    }
    if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
      if (stage_ == Stage::Running) {
        eof_ = true;
        deliverRead();
        release();
        return;
      }
      return drop("hung up");
    }
    if (stage_ == Stage::Running) {
      if (channel_ != nullptr && (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_))) {
        eof_ = true;
      }
      deliverRead();
      writeChannel();
    }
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

  // Waits on the socket for what libssh needs. The reactor reports edges:
  // bytes that came before the wait are seen by asking the socket now.
  void watch() {
    if (!open() || !watcher_.is_open()) return;
    bool wantWrite = (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0;
    pollfd ready{watcher_.native_handle(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    if (::poll(&ready, 1, 0) > 0 && ready.revents != 0) {
      if (++eagerTurns_ <= EAGER_TURNS) return postPump();
      // Still more: a short rest, never a wait for an edge that came already.
      eagerTurns_ = 0;
      if (resting_) return;
      resting_ = true;
      breather_.expires_after(REST_TIME);
      breather_.async_wait([self = shared_from_this()](const error_code& error) {
        self->resting_ = false;
        if (!error) self->pump();
      });
      return;
    }
    eagerTurns_ = 0;
    auto self = shared_from_this();
    if (!readWaiting_) {
      readWaiting_ = true;
      watcher_.async_wait(asio::posix::descriptor_base::wait_read, [self](const error_code& error) {
        self->readWaiting_ = false;
        if (!error) self->pump();
      });
    }
    if (wantWrite && !writeWaiting_) {
      writeWaiting_ = true;
      watcher_.async_wait(asio::posix::descriptor_base::wait_write, [self](const error_code& error) {
        self->writeWaiting_ = false;
        if (error || !self->open()) return;
        ssh_blocking_flush(self->session_, 0);
        self->pump();
      });
    }
  }

  void handle(ssh_message message) {
    switch (ssh_message_type(message)) {
      case SSH_REQUEST_SERVICE: {
        const char* service = ssh_message_service_service(message);
        if (service != nullptr && std::string_view(service) == "ssh-userauth") {
          ssh_message_service_reply_success(message);
        } else {
          ssh_message_reply_default(message);
        }
        break;
      }
      case SSH_REQUEST_AUTH:
        if (authenticate(message)) return;  // held until the password's answer
        break;
      case SSH_REQUEST_CHANNEL_OPEN:
        openChannel(message);
        break;
      case SSH_REQUEST_CHANNEL:
        channelRequest(message);
        break;
      default:  // global requests: keep-alives, and port forwarding from our side
        if (ssh_message_subtype(message) == SSH_GLOBAL_REQUEST_TCPIP_FORWARD) {
          hub_.log("ssh: " + peer_ + ": refused a port forwarding");
        }
        ssh_message_reply_default(message);
        break;
    }
    ssh_message_free(message);
  }

  void refuseAuth(ssh_message message) {
    ssh_message_auth_set_methods(message, AUTH_METHODS);
    ssh_message_reply_default(message);
  }

  // true when the message is held for a later answer.
  bool authenticate(ssh_message message) {
    if (stage_ != Stage::Authenticating || pendingAuth_ != nullptr) {
      refuseAuth(message);
      return false;
    }
    int method = ssh_message_subtype(message);
    // A keyboard-interactive answer names no user: the request before it did.
    if (!(method == SSH_AUTH_METHOD_INTERACTIVE && ssh_message_auth_kbdint_is_response(message))) {
      const char* user = ssh_message_auth_user(message);
      // The protocol's names are UTF-8; the host's are code page 437. A name
      // with no exact form there is no player's: it stays empty, and its
      // passwords are wrong without a hash.
      name_ = tidyBlanks(utf8ToCp437Exactly(user != nullptr ? user : "").value_or(""));
      newCaller_ = nameKey(name_) == "new";
    }
    if (newCaller_ && (method == SSH_AUTH_METHOD_NONE || method == SSH_AUTH_METHOD_PASSWORD ||
                       method == SSH_AUTH_METHOD_INTERACTIVE)) {
      accept(message);
      return false;
    }
    if (method == SSH_AUTH_METHOD_PASSWORD) {
      checkPassword(message, messagePassword(message));
      return true;
    }
    if (method == SSH_AUTH_METHOD_INTERACTIVE) {
      if (!ssh_message_auth_kbdint_is_response(message)) {
        const char* prompts[] = {"Password: "};
        char echo[] = {0};
        ssh_message_auth_interactive_request(message, "", "", 1, prompts, echo);
        return false;
      }
      std::string answer;
      if (ssh_userauth_kbdint_getnanswers(session_) == 1) {
        const char* given = ssh_userauth_kbdint_getanswer(session_, 0);
        if (given != nullptr) answer = given;
      }
      checkPassword(message, std::move(answer));
      return true;
    }
    refuseAuth(message);
    return false;
  }

  void accept(ssh_message message) {
    ssh_message_auth_reply_success(message, 0);
    stage_ = Stage::Opening;
    hub_.log("ssh: " + peer_ + ": " + (newCaller_ ? std::string("a new caller") : cp437LogText(name_)) +
             " authenticated");
  }

  void checkPassword(ssh_message message, std::string password) {
    pendingAuth_ = message;
    std::string plain = plainName(name_);
    if (!isPrintableName(plain) || name_.size() > static_cast<size_t>(PLAYER_NAME_ROOM)) {
      // No player has such a name: wrong, and nothing to hash.
      wipe(password);
      asio::post(hub_.io(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->passwordAnswered(false);
      });
      return;
    }
    std::weak_ptr<SshSession> weak = weak_from_this();
    hub_.checkPassword(plainName(name_), std::move(password), address_, [weak](bool matched) {
      if (auto self = weak.lock()) self->passwordAnswered(matched);
    });
  }

  void passwordAnswered(bool matched) {
    ssh_message message = pendingAuth_;
    pendingAuth_ = nullptr;
    if (!open() || message == nullptr) {
      if (message != nullptr) ssh_message_free(message);
      return;
    }
    if (matched) {
      accept(message);
    } else {
      ++wrongPasswords_;
      hub_.log("ssh: " + peer_ + ": wrong password for " + cp437LogText(plainName(name_)) + " (" +
               std::to_string(wrongPasswords_) + " of " + std::to_string(limits_.passwordTries) +
               ")");
      if (wrongPasswords_ >= limits_.passwordTries) {
        ssh_message_free(message);
        return drop("three wrong passwords");
      }
      refuseAuth(message);
    }
    ssh_message_free(message);
    pump();
  }

  void openChannel(ssh_message message) {
    if (stage_ == Stage::Opening && channel_ == nullptr &&
        ssh_message_subtype(message) == SSH_CHANNEL_SESSION) {
      channel_ = ssh_message_channel_request_open_reply_accept(message);
      if (channel_ == nullptr) drop("cannot open the channel");
      return;
    }
    if (ssh_message_subtype(message) != SSH_CHANNEL_SESSION) {
      hub_.log("ssh: " + peer_ + ": refused a forwarded channel");
    }
    ssh_message_reply_default(message);
  }

  void channelRequest(ssh_message message) {
    if (channel_ == nullptr || ssh_message_channel_request_channel(message) != channel_) {
      ssh_message_reply_default(message);
      return;
    }
    switch (ssh_message_subtype(message)) {
      case SSH_CHANNEL_REQUEST_PTY:
        terminalType_ = ptyTerminal(message);
        columns_ = ptyColumns(message);
        rows_ = ptyRows(message);
        ssh_message_channel_request_reply_success(message);
        return;
      case SSH_CHANNEL_REQUEST_WINDOW_CHANGE:
        columns_ = ptyColumns(message);
        rows_ = ptyRows(message);
        ssh_message_channel_request_reply_success(message);
        return;
      case SSH_CHANNEL_REQUEST_SHELL:
        if (stage_ != Stage::Opening) break;
        ssh_message_channel_request_reply_success(message);
        startShell();
        return;
      case SSH_CHANNEL_REQUEST_ENV:
        break;  // the caller's environment means nothing to the game
      default:
        hub_.log("ssh: " + peer_ + ": refused a channel request (only a shell is served)");
        break;
    }
    ssh_message_reply_default(message);
  }

  void startShell() {
    stage_ = Stage::Running;
    deadline_.cancel();
    ConnectionPtr connection = hub_.newConnection(std::make_unique<SshByteStream>(shared_from_this()),
                                                  CallerKind::Ssh, known_ ? &remote_ : nullptr);
    if (!newCaller_) {
      KnownCaller known;
      known.name = name_;
      connection->known = std::move(known);
    }
    connection->place = std::move(place_);
    connection->terminalType = terminalType_;  // the probe's fallback
    connection->link = std::make_unique<TerminalLink>(hub_.wireSink(connection));
    hub_.log("ssh: " + peer_ + ": shell on a " +
             (terminalType_.empty() ? std::string("terminal of no type") : outsideLogText(terminalType_)) +
             " of " + std::to_string(columns_) + "x" + std::to_string(rows_));
    finishGreeting();
    hub_.admit(connection);
  }

  // true when bytes came.
  bool readChannel() {
    bool came = false;
    while (channel_ != nullptr && incoming_.size() < INCOMING_LIMIT) {
      char piece[4096];
      int got = ssh_channel_read_nonblocking(channel_, piece, sizeof piece, 0);
      if (got == SSH_ERROR) {
        eof_ = true;
        break;
      }
      if (got <= 0) break;
      incoming_.append(piece, static_cast<size_t>(got));
      came = true;
    }
    return came;
  }

  void deliverRead() {
    if (!readHandler_ || (incoming_.empty() && !eof_)) return;
    size_t count = 0;
    error_code error;
    if (!incoming_.empty()) {
      count = asio::buffer_copy(readBuffer_, asio::buffer(incoming_));
      incoming_.erase(0, count);
    } else {
      error = asio::error::eof;
    }
    asio::post(hub_.io(), [handler = std::move(readHandler_), error, count] { handler(error, count); });
    readHandler_ = nullptr;
  }

  // Hands the output to libssh as the caller's window lets it; the write is
  // done once libssh has written it all to the socket, so a caller who does
  // not read fills the connection's own capped queue, not libssh's.
  void writeChannel() {
    if (!writeHandler_ || !open() || channel_ == nullptr) return;
    while (outgoingDone_ < outgoing_.size()) {
      uint32_t window = ssh_channel_window_size(channel_);
      if (window == 0) break;
      size_t piece = std::min({outgoing_.size() - outgoingDone_, static_cast<size_t>(window), WRITE_PIECE});
      int written = ssh_channel_write(channel_, outgoing_.data() + outgoingDone_,
                                      static_cast<uint32_t>(piece));
      if (written == SSH_ERROR) {
        asio::post(hub_.io(), [handler = std::move(writeHandler_)] {
          handler(asio::error::broken_pipe, 0);
        });
        writeHandler_ = nullptr;
        return;
      }
      if (written == 0) break;
      outgoingDone_ += static_cast<size_t>(written);
    }
    if (outgoingDone_ < outgoing_.size()) return;
    if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) ssh_blocking_flush(session_, 0);
    if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) return;
    size_t count = outgoing_.size();
    outgoing_.clear();
    asio::post(hub_.io(), [handler = std::move(writeHandler_), count] { handler(error_code(), count); });
    writeHandler_ = nullptr;
  }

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
  asio::posix::stream_descriptor watcher_;     // the socket, waited on; libssh reads and writes it
  asio::steady_timer deadline_;                // the key exchange's, then the login's
  asio::steady_timer breather_;                // a rest between eager turns
  bool resting_ = false;
  tcp::endpoint remote_;
  bool known_ = false;                         // remote_ holds the peer
  std::string address_;                        // the peer's address alone
  std::string peer_;                           // address and port, for the log
  Stage stage_ = Stage::Accepting;
  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;              // the shell's, owned by session_
  ssh_message pendingAuth_ = nullptr;          // waiting for the password's answer
  bool readWaiting_ = false;
  bool writeWaiting_ = false;
  bool pumpPosted_ = false;
  int eagerTurns_ = 0;
  std::string name_;                           // the user name, in the host's characters
  bool newCaller_ = false;                     // "new": the ordinary login makes a player
  int wrongPasswords_ = 0;
  std::string terminalType_;                   // from the pty request, "" without one
  int columns_ = 0;
  int rows_ = 0;
  std::string incoming_;                       // from the caller, not yet read by the server
  bool eof_ = false;                           // the caller has closed the channel
  asio::mutable_buffer readBuffer_;
  ByteStream::Handler readHandler_;
  std::string outgoing_;                       // the write under way
  size_t outgoingDone_ = 0;                    // of it, handed to libssh
  ByteStream::Handler writeHandler_;
};

SshSessionPtr startSshSession(CallerHub& hub, ssh_bind_struct* bind, tcp::socket socket,
                              AddressPlace place, const SshLimits& limits,
                              std::function<void()> ended) {
  auto session =
      std::make_shared<SshSession>(hub, socket, std::move(place), limits, std::move(ended));
  session->begin(bind, std::move(socket));
  return session;
}

void dropSshSession(const SshSessionPtr& session) { session->drop("the BBS is going down"); }
