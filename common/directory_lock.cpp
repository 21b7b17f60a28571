/*
 * Opens the lock file through HeldDirectory, then flocks the descriptor and keeps it in fd_ until
 * the destructor closes it.
 */
#include "common/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/beneath.h"

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

void DirectoryLock::take(const std::filesystem::path& directory) {
  HeldDirectory held(directory);
  const std::string where = (directory / SERVER_LOCK_FILE_NAME).string();
  // The file is made on first use; its presence alone locks nothing.
  int fd = held.openFile(SERVER_LOCK_FILE_NAME, O_RDWR | O_CREAT, 0644);
  if (fd < 0) {
    std::string why = errno == EINVAL                    ? "not a regular file"
                      : errno == ELOOP || errno == EXDEV ? "a symbolic link"
                                                         : std::strerror(errno);
    throw std::runtime_error("cannot open " + where + ": " + why);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw std::runtime_error("the BBS directory " + directory.string() +
                             " is in use by another gunmo-bbs (serve or local)");
  }
  // The old descriptor goes only after the new lock is held, so a take that throws leaves an
  // earlier hold in place.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}
