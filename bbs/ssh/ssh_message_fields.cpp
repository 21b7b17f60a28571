#include "bbs/ssh/ssh_message_fields.h"

#include <libssh/server.h>

#include <cstdlib>

#include "bbs/auth/public_key.h"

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

std::string sshMessageKeyBlob(ssh_message message) {
  ssh_key key = ssh_message_auth_pubkey(message);
  char* text = nullptr;
  if (key == nullptr || ssh_pki_export_pubkey_base64(key, &text) != SSH_OK) return "";
  std::optional<std::string> blob = decodeBase64(text);
  std::free(text);
  return blob.value_or("");
}

bool sshMessageKeySigned(ssh_message message) {
  return ssh_message_auth_publickey_state(message) == SSH_PUBLICKEY_STATE_VALID;
}

int sshPtyColumns(ssh_message message) { return ssh_message_channel_request_pty_width(message); }
int sshPtyRows(ssh_message message) { return ssh_message_channel_request_pty_height(message); }

#pragma GCC diagnostic pop
