// Files inside a held directory, and never outside it.
//
// Every file that the host and the program open in the BBS directory may be
// hostile: a symlink to a file elsewhere, a FIFO that blocks an open, a
// device. A HeldDirectory holds a descriptor of the directory and reaches
// the files under it by relative paths only, with openat2(RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS): one call, no symlink at any step, nothing outside.
// Where the kernel lacks openat2 (ENOSYS) it walks the path one part at a
// time with O_NOFOLLOW. Opens never block (O_NONBLOCK), never leak into a
// child (O_CLOEXEC), and refuse whatever is not a regular file.
//
// Paths are relative: parts joined by '/', none of them empty, "." or "..".
// An absolute path or a part such as ".." is refused (EINVAL) before any
// call. The directory itself is the sysop's choice and may be reached
// through symlinks; only what lies under it is guarded.
//
// Ownership: a HeldDirectory owns its descriptor and closes it when it
// goes; descriptors it hands out are the caller's.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// How a path under the directory is resolved.
enum class BeneathWay {
  Best,    // openat2, and the walk where the kernel lacks it
  Walk,    // the walk alone (for tests of the fallback)
};

class HeldDirectory {
 public:
  // Opens the directory; valid() says whether that worked (errno is kept in
  // openError()).
  explicit HeldDirectory(const std::filesystem::path& path, BeneathWay way = BeneathWay::Best);
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  bool valid() const { return fd_ >= 0; }
  int openError() const { return openError_; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // A regular file under the directory: flags as for open(2) (O_RDONLY,
  // O_WRONLY | O_CREAT | O_TRUNC, ...); O_NOFOLLOW, O_NONBLOCK and
  // O_CLOEXEC are added. The descriptor, or -1 with errno set (EINVAL for
  // what is not a regular file or not a relative path; ELOOP for a
  // symlink; EXDEV for a path that would leave the directory). Creating a
  // file never creates a FIFO, a device or a folder; a file that O_TRUNC
  // would cut is checked to be a regular one first, so a device is not
  // touched.
  int openFile(const std::string& relative, int flags, mode_t mode = 0600) const;
  // A folder under the directory ("" is the directory itself), for reading
  // its entries: the descriptor, or -1 with errno.
  int openFolder(const std::string& relative) const;
  // The entry's status without following a final symlink; nullopt (errno
  // set) when it is not there or cannot be reached beneath.
  std::optional<struct stat> status(const std::string& relative) const;
  // The names in the folder ("" for the directory), without "." and "..".
  std::optional<std::vector<std::string>> list(const std::string& folder) const;
  // Removes the name (a file or a symlink, never a folder).
  bool remove(const std::string& relative) const;
  // Renames one name under the directory over another.
  bool rename(const std::string& from, const std::string& to) const;
  // Makes a folder; true when it is there now as a folder.
  bool makeFolder(const std::string& relative, mode_t mode = 0755) const;
  // Syncs the directory itself, so that renames and new names in it last.
  bool sync() const;

 private:
  // The parent folder of the path's last part, and that part: the held
  // descriptor itself for a name right in the directory, otherwise a
  // folder opened O_PATH. Given back with closeParent.
  int openParent(const std::string& relative, std::string& last) const;
  void closeParent(int parent) const;
  int resolve(const std::string& relative, int flags, mode_t mode) const;

  std::filesystem::path path_;
  BeneathWay way_;
  int fd_ = -1;
  int openError_ = 0;
};

// Whether the path is one HeldDirectory takes: relative, parts not empty,
// none "." or "..".
bool isRelativeBeneath(const std::string& relative);
