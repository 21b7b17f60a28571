/*
 * Creates, reaches and removes the Unix socket file in a BBS directory, and reads who is at the
 * other end of a connection. bind and connect use the bare file name from inside the directory, so
 * a long path cannot overrun the small sun_path. inDirectory lends them a thread with its own
 * working directory for that. ControlSocketFile listens from its construction, and its destructor
 * removes the file.
 */
#include "bbs/control/control_socket.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kListenBacklog = 16;

sockaddr_un shortAddress() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The last byte stays zero from the initialisation, so the name is always terminated.
  std::strncpy(address.sun_path, CONTROL_SOCKET_NAME, sizeof address.sun_path - 1);
  return address;
}

int openDirectory(const std::filesystem::path& directory) {
  return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Reads errno, so call it before any clean-up that may overwrite it.
std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// Runs `work` on a thread of its own and waits for it. Without the unshare, fchdir and umask would
// change the whole process. Returns -1 without running `work` if the thread cannot enter the
// directory.
int inDirectory(int directory, mode_t mask, const std::function<int()>& work) {
  int result = -1;
  int error = 0;
  std::thread worker([&] {
    // The thread's own working directory and umask from here on.
    if (::unshare(CLONE_FS) != 0 || ::fchdir(directory) != 0) {
      error = errno;
      return;
    }
    ::umask(mask);
    result = work();
    error = errno;
  });
  worker.join();
  // errno is separate in each thread, so the worker's value is carried over for the caller.
  errno = error;
  return result;
}

ControlSocketFile::ControlSocketFile(const std::filesystem::path& directory) {
  std::string where = (directory / CONTROL_SOCKET_NAME).string();
  directory_ = openDirectory(directory);
  if (directory_ < 0) throw std::runtime_error(reason("cannot open " + directory.string()));
  struct stat status {};
  // A symbolic link is examined itself, not its target, so it counts as no socket and stays.
  if (::fstatat(directory_, CONTROL_SOCKET_NAME, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(status.st_mode)) {
      ::close(directory_);
      throw std::runtime_error(where + " is there and is not a socket; it is left alone");
    }
    // A BBS that was killed left it; BBS.LCK, held now, says none runs here.
    if (::unlinkat(directory_, CONTROL_SOCKET_NAME, 0) != 0 && errno != ENOENT) {
      std::string error = reason("cannot remove the stale " + where);
      ::close(directory_);
      throw std::runtime_error(error);
    }
  }
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A constructor that throws runs no destructor, so each failure closes by hand what is open so
  // far.
  if (listener_ < 0) {
    std::string error = reason("cannot make a Unix socket");
    ::close(directory_);
    throw std::runtime_error(error);
  }
  // The mask leaves 0777 & ~0177 = 0600, so the file is the owner's alone from the moment bind
  // creates it; a chmod afterwards would come later.
  int bound = inDirectory(directory_, 0177, [this] {
    sockaddr_un address = shortAddress();
    return ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  });
  if (bound != 0 || ::listen(listener_, kListenBacklog) != 0) {
    std::string error = reason("cannot listen on " + where);
    ::close(listener_);
    ::close(directory_);
    throw std::runtime_error(error);
  }
  // Device and inode number identify the file made here, for the destructor to compare.
  if (::fstatat(directory_, CONTROL_SOCKET_NAME, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
}

ControlSocketFile::~ControlSocketFile() {
  struct stat status {};
  // Another file put under this name since then does not match and is kept.
  if (::fstatat(directory_, CONTROL_SOCKET_NAME, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISSOCK(status.st_mode) && status.st_dev == device_ && status.st_ino == inode_) {
    ::unlinkat(directory_, CONTROL_SOCKET_NAME, 0);
  }
  if (listener_ >= 0) ::close(listener_);
  ::close(directory_);
}

int ControlSocketFile::takeListener() {
  // The caller now owns the descriptor, and the destructor will not close it. A second call
  // returns -1.
  int listener = listener_;
  listener_ = -1;
  return listener;
}

int connectControlSocket(const std::filesystem::path& directory, std::string& error) {
  int held = openDirectory(directory);
  if (held < 0) {
    error = reason("no BBS directory " + directory.string());
    return -1;
  }
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    error = reason("cannot make a Unix socket");
    ::close(held);
    return -1;
  }
  int connected = inDirectory(held, 0077, [socket] {
    sockaddr_un address = shortAddress();
    return ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  });
  // Kept because the closes below may overwrite errno; it is put back before reason() reads it.
  int connectError = errno;
  ::close(held);
  if (connected != 0) {
    ::close(socket);
    // ENOENT means there is no socket file; ECONNREFUSED means a file on which no one listens, as
    // a killed BBS leaves it.
    if (connectError == ENOENT || connectError == ECONNREFUSED) {
      error = "no BBS runs in " + directory.string() + " (no one answers on " +
              CONTROL_SOCKET_NAME + "; start it with: gunmo-bbs serve --dir " +
              directory.string() + ")";
    } else {
      errno = connectError;
      error = reason("cannot reach the BBS in " + directory.string());
    }
    return -1;
  }
  return socket;
}

bool peerMayControl(int socket, PeerCredentials& peer) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // The kernel supplies these credentials, not the peer's messages. On failure the answer is no
  // and `peer` stays as it was.
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  peer.uid = credentials.uid;
  peer.pid = credentials.pid;
  return credentials.uid == ::geteuid() || credentials.uid == 0;
}
