/*
 * Prepares a libssh bind with a fixed choice of algorithms and the host key, and accepts TCP
 * connections through an accept loop of its own. accepted() takes each socket through the hub's
 * screening, then to a pre-login place, then into an SSH session. A session stays in greetings_
 * until its callback removes it, and close() drops those still there. The destructor closes first
 * and frees the bind, which the sessions were started with, last.
 */
#include "bbs/ssh/ssh_listener.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <stdexcept>

#include "bbs/net/listen.h"

namespace {

constexpr const char* kKeyExchange = "curve25519-sha256,curve25519-sha256@libssh.org";
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com";
// The ciphers above authenticate their packets themselves, so a MAC chosen from this list does no
// work beside them.
constexpr const char* kMacs = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com";
constexpr const char* kHostKeys = "ssh-ed25519";

// Frees the bind before throwing, so after a failure the caller must not touch it again.
void setOption(ssh_bind bind, ssh_bind_options_e option, const void* value, const char* what) {
  if (ssh_bind_options_set(bind, option, value) != SSH_OK) {
    // Copied before the bind is freed, since libssh keeps the error text inside it.
    std::string why = ssh_get_error(bind);
    ssh_bind_free(bind);
    throw std::runtime_error(std::string("libssh refuses the ") + what + ": " + why);
  }
}

}  // namespace

using asio::ip::tcp;

SshListener::SshListener(CallerHub& hub, HostKey key, const std::string& host, uint16_t port,
                         SshLimits limits)
    : hub_(hub), limits_(limits) {
  ssh_bind bind = ssh_bind_new();
  if (bind == nullptr) throw std::runtime_error("libssh has no memory for a server");
  // Global and per-user configuration files are the machine's sshd's, not ours.
  bool no = false;
  setOption(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no, "configuration setting");
  int quiet = SSH_LOG_NOLOG;
  setOption(bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet, "log level");
  setOption(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, kKeyExchange, "key exchange");
  setOption(bind, SSH_BIND_OPTIONS_CIPHERS_C_S, kCiphers, "ciphers");
  setOption(bind, SSH_BIND_OPTIONS_CIPHERS_S_C, kCiphers, "ciphers");
  setOption(bind, SSH_BIND_OPTIONS_HMAC_C_S, kMacs, "MACs");
  setOption(bind, SSH_BIND_OPTIONS_HMAC_S_C, kMacs, "MACs");
  setOption(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kHostKeys, "host key algorithms");
  // The bind takes the key over.
  setOption(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key.key.release(), "host key");
  // Set only after the last setOption(), which frees the bind itself on failure.
  bind_ = bind;
  try {
    accepts_.emplace(
        hub.io(), host, port, [this](tcp::socket socket) { accepted(std::move(socket)); },
        [this](const error_code& error) { hub_.log("ssh: accept failed: " + error.message()); });
  } catch (...) {
    // A constructor that throws gets no destructor call, so a failed listen has to free the bind
    // here.
    ssh_bind_free(bind_);
    bind_ = nullptr;
    throw;
  }
}

SshListener::~SshListener() {
  close();
  greetings_.clear();
  if (bind_ != nullptr) ssh_bind_free(bind_);
}

void SshListener::start() { accepts_->start(); }

void SshListener::accepted(tcp::socket socket) {
  // Before the handshake: a banned address or one over its limit costs no
  // key exchange.
  Screening screening = hub_.screen(socket, SSH_CALLER, AddressCount::Counted);
  // Returning destroys the socket, which closes the connection.
  if (screening.refusal != Refusal::None) return;
  error_code error;
  tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) return;  // gone already
  // A place among the callers not yet logged in: a mute caller past the
  // key exchange is closed for a newcomer before anyone is refused.
  auto ended = std::make_shared<std::weak_ptr<SshSession>>();
  // The place must exist before the session, yet its callbacks need the session. `ended` is the
  // empty slot they share, filled in once the session has started; until then lock() gives null
  // and they do nothing. Being weak, it does not keep the session alive.
  PreLoginPlace preLogin = hub_.preLoginPlace(
      addressText(remote.address()), PreLoginStanding::Ordinary,
      [ended] {
        if (SshSessionPtr session = ended->lock()) {
          dropSshSession(session, "closed to make room: too many callers are logging in",
                         "Too many callers logging in: your call ends to make room. "
                         "Please call again.");
        }
      },
      [ended] {
        SshSessionPtr session = ended->lock();
        return session && sshSessionChecking(*session);
      });
  if (!preLogin.held()) {
    hub_.logRefusal(socket, SSH_CALLER,
                    "every place for callers logging in is waiting on a password check");
    hub_.countRefusal(SSH_CALLER, RefusedFor::LoggingIn);
    socket.close(error);
    return;
  }
  SshSessionPtr session = startSshSession(
      hub_, bind_, std::move(socket), std::move(screening.place), std::move(preLogin), limits_,
      [this, ended] {
        // `gone` holds a reference of its own, so the session is not destroyed in the middle of
        // the erase.
        if (SshSessionPtr gone = ended->lock()) greetings_.erase(gone);
      });
  *ended = session;
  greetings_.insert(session);
}

void SshListener::close() {
  accepts_->close();
  std::set<SshSessionPtr> open;
  // Swapped out first, because dropping a session may run the callback that erases it from
  // greetings_. That erase then finds an empty set instead of upsetting the loop, and `open` keeps
  // the sessions alive until all are dropped.
  open.swap(greetings_);
  for (const SshSessionPtr& session : open) dropSshSession(session);
}

uint16_t SshListener::port() const { return accepts_->port(); }

std::string SshListener::boundText() const { return accepts_->boundText(); }
