// One SSH caller, from the accepted socket to the end of the call: libssh's
// server session driven without blocking from the server's one loop (waits
// on the socket, never a thread of its own), its authentication against
// the users file, and its one shell channel, which becomes the connection's
// byte stream once the caller is admitted.
//
// Refused: exec, subsystems, X11 and agent forwarding, port forwarding
// both ways, any channel but one session. A caller named "new" (any case)
// comes in without a password, to the ordinary name prompt.
//
// Its parts, each the session's own: the authentication
// (bbs/ssh/ssh_authentication.h), the channel and its requests
// (bbs/ssh/ssh_shell_requests.h) and the channel's bytes
// (bbs/ssh/ssh_channel_stream.h); ssh_session.cpp drives them: the key
// exchange, the socket waits, the deadlines, the admission and the close.
//
// Ownership: shared. The listener holds a session until it is admitted or
// dropped; the connection's stream holds it from then on; every wait in
// flight holds it too. libssh's session, and the socket in it, are freed
// with it. At shutdown the listener drops the sessions not yet admitted;
// an admitted one ends with its connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bbs/server/caller_hub.h"

struct ssh_bind_struct;

// SSH's callers; one refused at the accept is told nothing.
extern const CallerKind SSH_CALLER;

struct SshLimits {
  std::chrono::milliseconds keyExchangeTime{20000};  // to finish the key exchange
  std::chrono::milliseconds authTime{30000};         // then to authenticate and start a shell
  int passwordTries = 3;                             // wrong passwords that end the attempt
};

class SshSession;
using SshSessionPtr = std::shared_ptr<SshSession>;

// Takes the socket over and begins the key exchange. `place` is the
// defence's screening of the peer (bbs/server/caller_hub.h), held through the
// handshake and then the connection's. `ended` runs once, when the session
// is admitted or dropped before that.
// `preLogin` is its place among the callers not yet logged in, given up
// once it authenticates as a player (a "new" caller keeps it for the name
// prompt).
SshSessionPtr startSshSession(CallerHub& hub, ssh_bind_struct* bind, asio::ip::tcp::socket socket,
                              AddressPlace place, PreLoginPlace preLogin, const SshLimits& limits,
                              std::function<void()> ended);
// Drops a session not yet admitted (the listener closes): `why` for the
// log, `tell` (one line) for the caller's client, which shows it as the
// disconnect's reason.
void dropSshSession(const SshSessionPtr& session, const std::string& why = "the BBS is going down",
                    const std::string& tell = "The BBS is going down now. Goodbye!");
// Whether the session's password is being checked now.
bool sshSessionChecking(const SshSession& session);
