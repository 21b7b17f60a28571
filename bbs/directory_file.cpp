/*
 * Reads a whole file of a directory into memory under a size limit, and creates a new file there
 * with given bytes and mode. Both functions first hold the directory open through HeldDirectory
 * and open the name through it; they report failure by return value, with the text in `error`.
 */
#include "bbs/directory_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/beneath.h"

std::optional<DirectoryFileRead> readDirectoryFile(const std::filesystem::path& directory,
                                                   const std::string& name, size_t limit,
                                                   std::string& error) {
  const std::string shown = (directory / name).string();
  HeldDirectory held(directory);
  if (!held.valid()) {
    error = "cannot open " + directory.string() + ": " + std::strerror(held.openError());
    return std::nullopt;
  }
  int fd = held.openFile(name, O_RDONLY | O_NOCTTY);
  if (fd < 0) {
    // A missing file is no error: the result has its first field true and no bytes, while nullopt
    // means a real failure.
    if (errno == ENOENT) return DirectoryFileRead{true, {}};
    error = "cannot open " + shown + " (a regular file, no link): " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  DirectoryFileRead read;
  bool ok = ::fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) <= limit;
  if (!ok) error = shown + " is larger than " + std::to_string(limit) + " bytes";
  // The file may grow after fstat, so each chunk is checked against the limit before it is
  // appended. With a limit of 5000, chunks of 4096 and 904 pass; 4096 and 905 fail.
  while (ok) {
    char chunk[4096];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + shown + ": " + std::strerror(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else if (read.bytes.size() + static_cast<size_t>(got) > limit) {
      error = shown + " grew past " + std::to_string(limit) + " bytes";
      ok = false;
    } else {
      read.bytes.append(chunk, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return read;
}

bool createDirectoryFile(const std::filesystem::path& directory, const std::string& name,
                         std::string_view bytes, mode_t mode, std::string& error) {
  const std::string shown = (directory / name).string();
  HeldDirectory held(directory);
  if (!held.valid()) {
    error = "cannot open " + directory.string() + ": " + std::strerror(held.openError());
    return false;
  }
  // O_EXCL makes an existing name fail here, so the removal at the end can only follow a file this
  // call created.
  int fd = held.openFile(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
  if (fd < 0) {
    error = "cannot make " + shown + ": " + std::strerror(errno);
    return false;
  }
  // The umask may have taken bits off; a key must be its owner's alone.
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  // A write may take only part: after 6 of 10 bytes, the next starts at offset 6 with 4 left.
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
  if (!ok) error = "cannot write " + shown + ": " + std::strerror(errno);
  // close stands first so that the descriptor is released even after an earlier failure.
  ok = ::close(fd) == 0 && ok;
  if (!ok) held.remove(name);
  return ok;
}
