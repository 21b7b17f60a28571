#include "bbs/defence/list_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// The lock file itself may be hostile too: no link followed, no FIFO.
int openLock(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool replaceWhole(const fs::path& path, const std::string& bytes, std::string& error) {
  fs::path temporary = path;
  temporary += ".new." + std::to_string(::getpid());
  ::unlink(temporary.c_str());  // one left by a crash; O_EXCL below refuses any other
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = systemError("cannot write " + temporary.string());
    return false;
  }
  bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = systemError("cannot replace " + path.string());
    ::unlink(temporary.c_str());
    return false;
  }
  if (!written) {
    error = systemError("cannot write " + temporary.string());
    ::unlink(temporary.c_str());
    return false;
  }
  int folder = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace

std::optional<ListFileText> readListFile(const fs::path& path, std::string& error) {
  ListFileText text;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return text;
    error = systemError("cannot open " + path.string());
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    error = path.string() + " is not a regular file";
    return std::nullopt;
  }
  text.present = true;
  char buffer[8192];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = systemError("cannot read " + path.string());
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.bytes.append(buffer, static_cast<size_t>(got));
    if (text.bytes.size() > LIST_FILE_LIMIT) {
      ::close(fd);
      error = path.string() + " is longer than " + std::to_string(LIST_FILE_LIMIT) + " bytes";
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

FileStamp stampOf(const fs::path& path) {
  FileStamp stamp;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return stamp;
  stamp.present = true;
  stamp.device = static_cast<uint64_t>(status.st_dev);
  stamp.inode = static_cast<uint64_t>(status.st_ino);
  stamp.size = static_cast<uint64_t>(status.st_size);
  stamp.modifiedNanoseconds =
      static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return stamp;
}

bool replaceListFile(const fs::path& path,
                     const std::function<std::string(const std::string& old)>& change,
                     std::string& error, int tries, std::chrono::milliseconds pause) {
  fs::path lockPath = path;
  lockPath += ".lock";
  int lock = openLock(lockPath);
  if (lock < 0) {
    error = systemError("cannot open " + lockPath.string());
    return false;
  }
  bool locked = false;
  for (int attempt = 0; attempt < tries && !locked; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(pause);
    locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
  }
  bool replaced = false;
  if (!locked) {
    error = lockPath.string() + " is held by someone else";
  } else if (std::optional<ListFileText> old = readListFile(path, error)) {
    replaced = replaceWhole(path, change(old->bytes), error);
  }
  ::close(lock);  // releases the lock
  return replaced;
}
