// The users file as the login reads it: kept in memory from one login to
// the next, and read again whenever the file has changed since (its size,
// its time of change, its inode or device), which `passwd` and `users` do
// while the BBS runs. A name's line is then found without reading 100,000
// lines for each caller.
//
// Ownership: the login owns its cache; the file returned by current() is
// the cache's and stays valid until the next call of current().
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bbs/login/users.h"

class UsersCache {
 public:
  explicit UsersCache(std::filesystem::path path) : path_(std::move(path)) {}

  // The file as it is now; nullptr, with the reason in error, when it is
  // there but cannot be read (as UsersFile::load).
  const UsersFile* current(std::string& error);
  // How many times the file has been read: a change shows as a new count.
  uint64_t reads() const { return reads_; }

 private:
  // What tells one state of the file from another; a missing file is one.
  struct Stamp {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Stamp& other) const;
  };
  static std::optional<Stamp> stampOf(const std::filesystem::path& path);

  std::filesystem::path path_;
  std::optional<UsersFile> file_;
  std::optional<Stamp> stamp_;  // of the file when file_ was read
  uint64_t reads_ = 0;
};
