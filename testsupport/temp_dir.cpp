/*
 * Ties a temporary folder's life to that of an object, unless kept.
 */
#include "testsupport/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

TempDir::TempDir(const std::string& prefix) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder from " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (kept_) return;
  // A failed removal must not throw out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
