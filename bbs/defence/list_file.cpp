/*
 * Reads and replaces list files through a held directory, putting the reason for a failure in
 * error as text. A replacement runs in a fixed order: take the lock, read the old text, let the
 * caller's function make the new one, write that to a temporary and rename it into place. The lock
 * sits on a file of its own because the rename gives NAME a new inode, and a lock on the old one
 * would no longer keep others out.
 */
#include "bbs/defence/list_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/descriptor_bytes.h"

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must run before any clean-up call that could change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool replaceWhole(const HeldDirectory& directory, const std::string& name,
                  const std::string& bytes, std::string& error) {
  std::string temporary = name + ".new." + std::to_string(::getpid());
  std::string shown = (directory.path() / temporary).string();
  directory.remove(temporary);  // one left by a crash
  // O_EXCL refuses a name that already exists, so the bytes go into a newly made file.
  int fd = directory.openFile(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    error = systemError("cannot write " + shown);
    return false;
  }
  // Synced before the rename, so that after a crash NAME does not stand for bytes that never
  // reached the disk.
  bool written = writeAllBytes(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (!written) {
    error = systemError("cannot write " + shown);
    directory.remove(temporary);
    return false;
  }
  if (!directory.rename(temporary, name)) {
    error = systemError("cannot replace " + (directory.path() / name).string());
    directory.remove(temporary);
    return false;
  }
  directory.sync();
  return true;
}

}  // namespace

std::optional<ListFileText> readListFile(const HeldDirectory& directory, const std::string& name,
                                         std::string& error) {
  ListFileText text;
  std::string shown = (directory.path() / name).string();
  int fd = directory.openFile(name, O_RDONLY);
  if (fd < 0) {
    // A missing file is an empty text and no error, which lets replaceListFile make the first
    // version.
    if (errno == ENOENT) return text;
    error = errno == EINVAL || errno == ELOOP ? shown + " is not a regular file"
                                              : systemError("cannot open " + shown);
    return std::nullopt;
  }
  text.present = true;
  ReadAll read = readAllBytes(fd, LIST_FILE_LIMIT, text.bytes);
  if (read == ReadAll::Failed) error = systemError("cannot read " + shown);
  ::close(fd);
  if (read == ReadAll::TooLong) {
    error = shown + " is longer than " + std::to_string(LIST_FILE_LIMIT) + " bytes";
  }
  // A partial read is dropped, so that change is not handed a cut list to write back.
  if (read != ReadAll::Whole) return std::nullopt;
  return text;
}

// A failed status gives the same stamp as a missing file: present is false and the rest zero.
FileStamp stampOf(const HeldDirectory& directory, const std::string& name) {
  FileStamp stamp;
  std::optional<struct stat> status = directory.status(name);
  if (!status) return stamp;
  stamp.present = true;
  stamp.device = static_cast<uint64_t>(status->st_dev);
  stamp.inode = static_cast<uint64_t>(status->st_ino);
  stamp.size = static_cast<uint64_t>(status->st_size);
  stamp.modifiedNanoseconds =
      static_cast<int64_t>(status->st_mtim.tv_sec) * 1000000000 + status->st_mtim.tv_nsec;
  return stamp;
}

bool replaceListFile(const HeldDirectory& directory, const std::string& name,
                     const std::function<std::string(const std::string& old)>& change,
                     std::string& error, int tries, std::chrono::milliseconds pause) {
  std::string lockName = name + ".lock";
  int lock = directory.openFile(lockName, O_RDWR | O_CREAT, 0600);
  if (lock < 0) {
    error = systemError("cannot open " + (directory.path() / lockName).string());
    return false;
  }
  bool locked = false;
  // With the defaults, 20 tries have 19 pauses of 50 ms between them: about 950 ms before giving
  // up.
  for (int attempt = 0; attempt < tries && !locked; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(pause);
    locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
  }
  bool replaced = false;
  if (!locked) {
    error = (directory.path() / lockName).string() + " is held by someone else";
  } else if (std::optional<ListFileText> old = readListFile(directory, name, error)) {
    replaced = replaceWhole(directory, name, change(old->bytes), error);
  }
  ::close(lock);  // releases the lock
  return replaced;
}
