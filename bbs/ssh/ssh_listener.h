// SSH callers: each accepted socket is handed to libssh (bbs/ssh/ssh_session.h)
// with the host key (bbs/ssh/host_key.h) and the algorithms below, and is
// admitted once its caller has authenticated and asked for a shell.
//   key exchange  curve25519-sha256, curve25519-sha256@libssh.org
//   ciphers       chacha20-poly1305@openssh.com, aes256-gcm@openssh.com,
//                 aes128-gcm@openssh.com
//   MACs          hmac-sha2-256-etm@openssh.com, hmac-sha2-512-etm@openssh.com
//   host key      ssh-ed25519
// libssh reads no configuration file and no key file of its own.
//
// Ownership: the server owns the listener; the listener owns libssh's bind
// and the sessions not yet admitted, and drops those when it closes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bbs/server/caller_hub.h"
#include "bbs/net/accept_loop.h"
#include "bbs/ssh/host_key.h"
#include "bbs/ssh/ssh_session.h"

class SshListener : public Listener {
 public:
  // Binds at once; throws std::runtime_error naming the address, or when
  // libssh refuses the key or the algorithms.
  SshListener(CallerHub& hub, HostKey key, const std::string& host, uint16_t port,
              SshLimits limits = {});
  ~SshListener() override;

  void start() override;
  void close() override;
  uint16_t port() const override;
  const CallerKind& kind() const override { return SSH_CALLER; }
  std::string listeningText() const override { return "ssh on " + boundText(); }
  std::string address() const override { return boundText(); }
  std::string boundText() const;

 private:
  void accepted(asio::ip::tcp::socket socket);

  CallerHub& hub_;
  SshLimits limits_;
  ssh_bind_struct* bind_ = nullptr;
  std::set<SshSessionPtr> greetings_;  // sessions not yet admitted
  std::optional<AcceptLoop> accepts_;  // made once libssh has taken the key
};
