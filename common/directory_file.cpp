/*
 * Reads or creates one whole file in a directory opened afresh for each call, and puts failures
 * into words for the caller. HeldDirectory supplies the guarded open, and the loops of
 * descriptor_bytes then move the content.
 */
#include "common/directory_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/descriptor_bytes.h"
#include "common/beneath.h"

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
    // Absence is an answer, not a failure, so error is left as it was.
    if (errno == ENOENT) return DirectoryFileRead{true, {}};
    error = "cannot open " + shown + " (a regular file, no link): " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  DirectoryFileRead read;
  // The size spares reading a file already too long; since the file may grow after this,
  // readAllBytes applies the limit again.
  bool ok = ::fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) <= limit;
  if (!ok) error = shown + " is larger than " + std::to_string(limit) + " bytes";
  if (ok) {
    ReadAll whole = readAllBytes(fd, limit, read.bytes);
    if (whole == ReadAll::Failed) error = "cannot read " + shown + ": " + std::strerror(errno);
    if (whole == ReadAll::TooLong) error = shown + " grew past " + std::to_string(limit) + " bytes";
    ok = whole == ReadAll::Whole;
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
  // O_EXCL makes a name already taken fail with EEXIST, and that branch returns before the remove
  // below, so an existing file is kept.
  int fd = held.openFile(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
  if (fd < 0) {
    error = "cannot make " + shown + ": " + std::strerror(errno);
    return false;
  }
  // The umask may have taken bits off; a key must be its owner's alone.
  bool ok = ::fchmod(fd, mode) == 0 && writeAllBytes(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) error = "cannot write " + shown + ": " + std::strerror(errno);
  // close stands first so that it runs even when ok is already false.
  ok = ::close(fd) == 0 && ok;
  // A half-written file left here would make the next attempt fail with EEXIST.
  if (!ok) held.remove(name);
  return ok;
}
