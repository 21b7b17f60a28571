/*
 * Gives each channel or global message one reply, an acceptance or libssh's default refusal, and
 * for channel messages returns the step the session takes next. The channel that openChannel keeps
 * is the one channelRequest checks later requests against, so nothing can be asked for before it
 * is open. What the pty and window requests say of the terminal gathers in terminal_, for the
 * session to read through terminal().
 */
#include "bbs/ssh/ssh_shell_requests.h"

#include <libssh/server.h>

#include "bbs/ssh/ssh_message_fields.h"

SshShellStep SshShellRequests::openChannel(ssh_message message, bool authenticated) {
  if (authenticated && channel_ == nullptr && ssh_message_subtype(message) == SSH_CHANNEL_SESSION) {
    channel_ = ssh_message_channel_request_open_reply_accept(message);
    return channel_ == nullptr ? SshShellStep::ChannelFailed : SshShellStep::Answered;
  }
  // A second session channel, or one asked for before authentication, meets the same refusal below
  // but leaves no line in the log.
  if (ssh_message_subtype(message) != SSH_CHANNEL_SESSION) {
    hub_.log("ssh: " + peer_ + ": refused a forwarded channel");
  }
  ssh_message_reply_default(message);
  return SshShellStep::Answered;
}

SshShellStep SshShellRequests::channelRequest(ssh_message message, bool authenticated) {
  if (channel_ == nullptr || ssh_message_channel_request_channel(message) != channel_) {
    ssh_message_reply_default(message);
    return SshShellStep::Answered;
  }
  switch (ssh_message_subtype(message)) {
    case SSH_CHANNEL_REQUEST_PTY:
      terminal_.type = sshPtyTerminal(message);
      terminal_.columns = sshPtyColumns(message);
      terminal_.rows = sshPtyRows(message);
      ssh_message_channel_request_reply_success(message);
      return SshShellStep::Answered;
    case SSH_CHANNEL_REQUEST_WINDOW_CHANGE:
      terminal_.columns = sshPtyColumns(message);
      terminal_.rows = sshPtyRows(message);
      ssh_message_channel_request_reply_success(message);
      return SshShellStep::WindowChanged;
    case SSH_CHANNEL_REQUEST_SHELL:
      // The flag is also false once the caller has a shell, so a second shell request is refused
      // below just like an early one.
      if (!authenticated) break;
      ssh_message_channel_request_reply_success(message);
      return SshShellStep::StartShell;
    case SSH_CHANNEL_REQUEST_ENV:
      break;  // the caller's environment means nothing to the game
    default:
      hub_.log("ssh: " + peer_ + ": refused a channel request (only a shell is served)");
      break;
  }
  ssh_message_reply_default(message);
  return SshShellStep::Answered;
}

void SshShellRequests::globalRequest(ssh_message message) {
  // Keep-alives, and port forwarding from our side.
  if (ssh_message_subtype(message) == SSH_GLOBAL_REQUEST_TCPIP_FORWARD) {
    hub_.log("ssh: " + peer_ + ": refused a port forwarding");
  }
  ssh_message_reply_default(message);
}
