// What an authenticated SSH caller may ask for, and the refusal of all the
// rest: one session channel, a pty on it, its window's changes, and one
// shell. Refused: exec, subsystems, X11 and agent forwarding, port
// forwarding both ways, any channel but the one session; forwarding and
// command requests are logged, the caller's environment and keep-alives
// refused quietly.
//
// Ownership: the SSH session (bbs/ssh/ssh_session.cpp) owns it and hands it
// the channel and global request messages, which stay the session's to
// free. The channel it opens is libssh's, freed with libssh's session: the
// session calls forget() when it frees that.
#pragma once

#include <libssh/libssh.h>

#include <string>

#include "bbs/server/caller_hub.h"

// The caller's terminal as its pty requests describe it.
struct SshTerminal {
  std::string type;  // from the pty request, "" without one
  int columns = 0;
  int rows = 0;
};

// What the session does next.
enum class SshShellStep {
  Answered,       // replied; nothing more
  ChannelFailed,  // libssh cannot open the channel it accepted: the caller is to be dropped
  StartShell,     // the shell is granted: the caller is to be admitted
  WindowChanged,  // replied; terminal() has the caller's new window
};

class SshShellRequests {
 public:
  // `peer` names the caller in the log.
  SshShellRequests(CallerHub& hub, std::string peer) : hub_(hub), peer_(std::move(peer)) {}

  // `authenticated`: the caller has authenticated and has no shell yet.
  SshShellStep openChannel(ssh_message message, bool authenticated);
  SshShellStep channelRequest(ssh_message message, bool authenticated);
  void globalRequest(ssh_message message);

  ssh_channel channel() const { return channel_; }  // nullptr until opened
  const SshTerminal& terminal() const { return terminal_; }
  // libssh has freed the channel with its session.
  void forget() { channel_ = nullptr; }

 private:
  CallerHub& hub_;
  const std::string peer_;
  ssh_channel channel_ = nullptr;  // the shell's, owned by libssh's session
  SshTerminal terminal_;
};
