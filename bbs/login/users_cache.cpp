#include "bbs/login/users_cache.h"

#include <cerrno>

bool UsersCache::Stamp::operator==(const Stamp& other) const {
  auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return present == other.present && device == other.device && inode == other.inode &&
         size == other.size && same(modified, other.modified) && same(changed, other.changed);
}

// The name's own status (a symlink is not followed: the load refuses it).
std::optional<UsersCache::Stamp> UsersCache::stampOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return Stamp{};
    return std::nullopt;
  }
  return Stamp{true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

const UsersFile* UsersCache::current(std::string& error) {
  std::optional<Stamp> now = stampOf(path_);
  if (now && file_ && stamp_ && *now == *stamp_) return &*file_;
  // Stamped before the read: a change made during it shows at the next call.
  file_ = UsersFile::load(path_, error);
  ++reads_;
  stamp_ = now;  // none when the status could not be read: read again next time
  return file_ ? &*file_ : nullptr;
}
