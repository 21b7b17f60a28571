// The one temporary folder of every test, benchmark and reliability run: a
// new folder of its own under the system's temporary folder ($TMPDIR, else
// /tmp), made with mkdtemp (mode 0700, a name nobody else has), removed
// with everything in it at the end unless kept.
#pragma once

#include <filesystem>
#include <string>

class TempDir {
 public:
  // `prefix` starts the folder's name, so that a folder left behind says
  // whose it is. Throws std::runtime_error when it cannot be made.
  explicit TempDir(const std::string& prefix = "gunmo");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Left in place at the end (a benchmark whose files are to be looked at).
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};
