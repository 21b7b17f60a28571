#include "bbs/directory_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::optional<DirectoryFileRead> readDirectoryFile(const std::filesystem::path& path,
                                                   size_t limit, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return DirectoryFileRead{true, {}};
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  DirectoryFileRead read;
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<uint64_t>(status.st_size) <= limit;
  if (!ok) {
    error = path.string() + " is not a regular file of at most " + std::to_string(limit) +
            " bytes";
  }
  while (ok) {
    char chunk[4096];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path.string() + ": " + std::strerror(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else if (read.bytes.size() + static_cast<size_t>(got) > limit) {
      error = path.string() + " grew past " + std::to_string(limit) + " bytes";
      ok = false;
    } else {
      read.bytes.append(chunk, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return read;
}

bool createDirectoryFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  mode);
  if (fd < 0) {
    error = "cannot make " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  // The umask may have taken bits off; a key must be its owner's alone.
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(written);
  }
  ok = ok && ::fsync(fd) == 0;
  if (!ok) error = "cannot write " + path.string() + ": " + std::strerror(errno);
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}
