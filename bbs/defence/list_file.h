// Reading and replacing the defence's lists in the BBS directory, where
// any file may be hostile: reached beneath the held directory
// (common/beneath.h: no symbolic link, no FIFO to stall the event loop,
// regular files only), at most LIST_FILE_LIMIT bytes. Replaced as
// USERS.TXT is: under NAME.lock, a temporary file synced and renamed over
// it.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/beneath.h"

constexpr size_t LIST_FILE_LIMIT = 1 << 20;

struct ListFileText {
  bool present = false;  // false for a missing file (which is an empty list)
  std::string bytes;
};

// nullopt, with the reason in error, when the file is there but is no
// regular file, is too long or cannot be read.
std::optional<ListFileText> readListFile(const HeldDirectory& directory, const std::string& name,
                                         std::string& error);

// What tells that a file changed: device, inode, size and modification time.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNanoseconds = 0;
  bool present = false;
  bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const HeldDirectory& directory, const std::string& name);

// Under the lock, tried without waiting (up to `tries` times, `pause`
// apart: for a worker thread, never the event loop): reads the file, lets
// `change` make the new text from the old, and replaces the file with it,
// mode 0600. false, with the reason in error, when the lock stays taken or
// a step fails; the old file is then as it was.
bool replaceListFile(const HeldDirectory& directory, const std::string& name,
                     const std::function<std::string(const std::string& old)>& change,
                     std::string& error, int tries = 20,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(50));
