// The fields of libssh messages whose getters libssh marks deprecated in
// favour of callbacks. A callback must answer at once, but a password is
// checked off the loop and answered later, so the session answers messages;
// the pty request's fields come the same way. Kept here, the one place that
// silences the warning.
#pragma once

#include <libssh/libssh.h>

#include <string>

// "" where the message has none.
std::string sshMessagePassword(ssh_message message);
std::string sshPtyTerminal(ssh_message message);
// A public key request's key in SSH's wire form ("" when it has none),
// and whether its signature was there and checked by libssh (true), or it
// only asks whether the key would do (false).
std::string sshMessageKeyBlob(ssh_message message);
bool sshMessageKeySigned(ssh_message message);
// From a pty or window-change request.
int sshPtyColumns(ssh_message message);
int sshPtyRows(ssh_message message);
