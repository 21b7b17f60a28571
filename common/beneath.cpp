/*
 * Turns relative paths into descriptors by way of one directory descriptor, opened in the
 * constructor and held for the object's life. Opens of a named file or folder go through
 * resolve(), which checks the path's spelling and then picks openat2 or the part-by-part walk.
 * Calls that act on a name open its parent with openParent(), use an *at call on the last part
 * alone, and give the parent back. The reason for a failure travels in errno. One process-wide
 * flag remembers that the kernel lacks openat2.
 */
#include "common/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Set once a call said the kernel has no openat2: the walk from then on.
std::atomic<bool> noOpenat2{false};

// close() may change errno, so the value left by the failed call is put back. The fixed -1 lets a
// caller clean up and report failure in one return.
int closeKeepingErrno(int fd) {
  int saved = errno;
  if (fd >= 0) ::close(fd);
  errno = saved;
  return -1;
}

int openat2Beneath(int dir, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  // openat2 refuses a mode without O_CREAT.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  // These rules hold for every step of the path, whereas O_NOFOLLOW guards just the last one.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  while (true) {
    long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
    // A call broken off by a signal is made again; other errors, ENOSYS among them, go back for
    // resolve() to judge.
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

// One part at a time, each folder opened O_PATH with O_NOFOLLOW, so that no
// step follows a symlink; ".." never appears (isRelativeBeneath).
int walkBeneath(int dir, const std::string& relative, int flags, mode_t mode) {
  int current = dir;
  size_t start = 0;
  while (true) {
    size_t slash = relative.find('/', start);
    // For "QVURN/PLAYER.DAT" the first round finds the slash at 5 and takes "QVURN"; start becomes
    // 6, no slash follows, and npos as the length takes the rest.
    std::string part = relative.substr(start, slash == std::string::npos ? slash : slash - start);
    int next;
    if (slash == std::string::npos) {
      do {
        next = ::openat(current, part.c_str(), flags | O_NOFOLLOW, mode);
      } while (next < 0 && errno == EINTR);
    } else {
      // Without O_DIRECTORY, O_PATH with O_NOFOLLOW would hand back a descriptor of the symlink
      // itself instead of failing.
      next = ::openat(current, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // The folder from the round before is done with, whether or not this open worked; the caller's
    // dir is never closed here.
    if (current != dir) closeKeepingErrno(current);
    if (next < 0 || slash == std::string::npos) return next;
    current = next;
    start = slash + 1;
  }
}

}  // namespace

// A slash at the start, at the end or doubled shows up as an empty part: "A/" gives "A", then "".
// A NUL is refused because c_str() would end there, and the path opened would not be the path
// checked.
bool isRelativeBeneath(const std::string& relative) {
  if (relative.empty() || relative.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = relative.find('/', start);
    std::string part = relative.substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

HeldDirectory::HeldDirectory(const std::filesystem::path& path, BeneathWay way)
    : path_(path), way_(way) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) openError_ = errno;
}

HeldDirectory::~HeldDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

int HeldDirectory::resolve(const std::string& relative, int flags, mode_t mode) const {
  if (!isRelativeBeneath(relative)) {
    errno = EINVAL;
    return -1;
  }
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  flags |= O_NOFOLLOW | O_CLOEXEC;
  // Relaxed order is enough, since the flag guards no other data: a thread that misses the store
  // just tries openat2 once more.
  if (way_ == BeneathWay::Best && !noOpenat2.load(std::memory_order_relaxed)) {
    int fd = openat2Beneath(fd_, relative, flags, mode);
    // Only ENOSYS leads on to the walk; any other error is the final answer for this path.
    if (fd >= 0 || errno != ENOSYS) return fd;
    noOpenat2.store(true, std::memory_order_relaxed);
  }
  return walkBeneath(fd_, relative, flags, mode);
}

int HeldDirectory::openFile(const std::string& relative, int flags, mode_t mode) const {
  // O_TRUNC goes with the open: Linux cuts only a regular file at open
  // (a FIFO, a device or anything else is left as it is, and refused below).
  int fd = resolve(relative, flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat status {};
  // The type is read from the open descriptor, not from the path, so the file judged is the very
  // one returned.
  if (::fstat(fd, &status) != 0) return closeKeepingErrno(fd);
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

int HeldDirectory::openFolder(const std::string& relative) const {
  if (relative.empty()) {
    if (fd_ < 0) {
      errno = EBADF;
      return -1;
    }
    // Opening "." afresh gives a read position of its own, so a listing does not move that of fd_,
    // and the caller can close the result.
    return ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  return resolve(relative, O_RDONLY | O_DIRECTORY, 0);
}

int HeldDirectory::openParent(const std::string& relative, std::string& last) const {
  if (!isRelativeBeneath(relative)) {
    errno = EINVAL;
    return -1;
  }
  size_t slash = relative.rfind('/');
  last = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (slash == std::string::npos) {
    // Right in the directory: the held descriptor is the parent, lent
    // (closeParent leaves it open), with no folder opened for it.
    if (fd_ < 0) errno = EBADF;
    return fd_;
  }
  return resolve(relative.substr(0, slash), O_PATH | O_DIRECTORY, 0);
}

void HeldDirectory::closeParent(int parent) const {
  // Callers give the parent back before they return, so the errno of their *at call has to outlive
  // this close.
  if (parent != fd_) closeKeepingErrno(parent);
}

std::optional<struct stat> HeldDirectory::status(const std::string& relative) const {
  struct stat result {};
  if (relative.empty()) {
    if (fd_ < 0 || ::fstat(fd_, &result) != 0) return std::nullopt;
    return result;
  }
  // AT_SYMLINK_NOFOLLOW keeps a final symlink from being followed.
  std::string last;
  int parent = openParent(relative, last);
  if (parent < 0) return std::nullopt;
  int got = ::fstatat(parent, last.c_str(), &result, AT_SYMLINK_NOFOLLOW);
  closeParent(parent);
  if (got != 0) return std::nullopt;
  return result;
}

std::optional<std::vector<std::string>> HeldDirectory::list(const std::string& folder) const {
  int fd = openFolder(folder);
  if (fd < 0) return std::nullopt;
  // On success the stream owns fd, so only the failure branch closes it directly.
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    closeKeepingErrno(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; a cleared errno tells the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(entries)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  bool failed = errno != 0;
  ::closedir(entries);  // closes fd
  if (failed) return std::nullopt;
  return names;
}

bool HeldDirectory::remove(const std::string& relative) const {
  // unlinkat takes a symlink's own name, never what it points at.
  std::string last;
  int parent = openParent(relative, last);
  if (parent < 0) return false;
  bool removed = ::unlinkat(parent, last.c_str(), 0) == 0;
  closeParent(parent);
  return removed;
}

bool HeldDirectory::rename(const std::string& from, const std::string& to) const {
  std::string fromLast, toLast;
  int fromParent = openParent(from, fromLast);
  if (fromParent < 0) return false;
  int toParent = openParent(to, toLast);
  if (toParent < 0) {
    closeParent(fromParent);
    return false;
  }
  bool renamed = ::renameat(fromParent, fromLast.c_str(), toParent, toLast.c_str()) == 0;
  closeParent(fromParent);
  closeParent(toParent);
  return renamed;
}

bool HeldDirectory::makeFolder(const std::string& relative, mode_t mode) const {
  std::string last;
  int parent = openParent(relative, last);
  if (parent < 0) return false;
  bool made = ::mkdirat(parent, last.c_str(), mode) == 0;
  // EEXIST also comes for a file or a symlink of that name, so the entry itself is looked at; a
  // symlink to a folder does not count as one.
  if (!made && errno == EEXIST) {
    struct stat existing {};
    made = ::fstatat(parent, last.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(existing.st_mode);
    if (!made) errno = EEXIST;
  }
  closeParent(parent);
  return made;
}

bool HeldDirectory::sync() const { return fd_ >= 0 && ::fsync(fd_) == 0; }
