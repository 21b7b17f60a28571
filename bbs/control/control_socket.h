// The control socket's file: GUNMO.SOCK, a Unix socket in the BBS directory
// through which the sysop's commands (who, kick, say, stop, ban, unban)
// reach the BBS that runs there.
//
// Made safe as follows:
//  - bound by its short name from inside the directory, so a long directory
//    path cannot overflow sun_path (108 bytes). The directory is entered by
//    a short-lived thread of its own after unshare(CLONE_FS): that thread's
//    working directory and umask are then its own, so neither the process's
//    working directory nor its umask changes under the other threads (no
//    chdir of the process, no fork);
//  - created with that thread's umask 0177, so it is mode 0600 from the
//    start: there is no moment before a chmod when another user could
//    connect;
//  - a stale one (left by a BBS that was killed) is removed only by the
//    holder of BBS.LCK, and only if it is a socket; anything else under
//    that name is left alone and the control socket stays off;
//  - removed at exit only while it is still the one this process bound.
// Every peer is also checked (peerMayControl): the mode is the first
// guard, SO_PEERCRED the second.
//
// Ownership: the server owns its ControlSocketFile from start-up to exit;
// the listening descriptor is handed to the event loop's acceptor.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

constexpr const char* CONTROL_SOCKET_NAME = "GUNMO.SOCK";

class ControlSocketFile {
 public:
  // Binds GUNMO.SOCK in the directory and listens. Call only while holding
  // BBS.LCK. Throws std::runtime_error with the reason.
  explicit ControlSocketFile(const std::filesystem::path& directory);
  ~ControlSocketFile();
  ControlSocketFile(const ControlSocketFile&) = delete;
  ControlSocketFile& operator=(const ControlSocketFile&) = delete;

  // The listening socket; whoever takes it closes it (-1 after).
  int takeListener();

 private:
  int directory_ = -1;  // the BBS directory, held for the removal at exit
  int listener_ = -1;
  dev_t device_ = 0;    // the socket file as bound
  ino_t inode_ = 0;
};

// Connects to the GUNMO.SOCK of the directory, the same way it was bound.
// Returns the connected socket, or -1 with `error` saying why in words for
// the sysop ("no BBS runs in DIR").
int connectControlSocket(const std::filesystem::path& directory, std::string& error);

struct PeerCredentials {
  uid_t uid = 0;
  pid_t pid = 0;
};

// Whether the peer of a connected Unix socket may give orders: the same
// user as this process, or root. `peer` says who it was, for the log.
bool peerMayControl(int socket, PeerCredentials& peer);

// Runs `work` on a thread whose working directory is the directory
// (descriptor) and whose umask is `mask`, then returns its result; the
// process's own stay as they are. Returns -1 with errno set when the
// thread cannot get a working directory of its own.
int inDirectory(int directory, mode_t mask, const std::function<int()>& work);
