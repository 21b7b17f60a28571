#include "bbs/ssh/ssh_message_fields.h"

#include <libssh/server.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

std::string sshMessagePassword(ssh_message message) {
  const char* password = ssh_message_auth_password(message);
  return password != nullptr ? password : "";
}

std::string sshPtyTerminal(ssh_message message) {
  const char* term = ssh_message_channel_request_pty_term(message);
  return term != nullptr ? term : "";
}

int sshPtyColumns(ssh_message message) { return ssh_message_channel_request_pty_width(message); }
int sshPtyRows(ssh_message message) { return ssh_message_channel_request_pty_height(message); }

#pragma GCC diagnostic pop
