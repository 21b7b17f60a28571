// The BBS directory for one host at a time: two (a serve and a local, or a
// replay beside either) would hand players off through the same TEMP0.TMP
// and overwrite each other's records.
//
// Ownership: the lock is the descriptor of BBS.LCK, flock()ed; it goes
// with the DirectoryLock, and with the process when it dies.
#pragma once

#include <filesystem>

// In the BBS directory: held by the one host that runs there.
constexpr const char* SERVER_LOCK_FILE_NAME = "BBS.LCK";

class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock without waiting. BBS.LCK is opened beneath the
  // directory (no symlink, no FIFO, a regular file only). Throws
  // std::runtime_error when it cannot be opened or another host holds it.
  void take(const std::filesystem::path& directory);

 private:
  int fd_ = -1;
};
