// Small files of the BBS directory that the sysop or a stranger may have
// made anything of (a symbolic link, a FIFO, a device), read and made whole
// through the host's guarded open (common/beneath.h): never through a link,
// never waiting, regular files only.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct DirectoryFileRead {
  bool missing = false;  // there is no such file
  std::string bytes;     // the whole file, when it was read
};

// The file's bytes, or missing; nullopt, with the reason, when it is there
// but is not a readable regular file of at most `limit` bytes.
std::optional<DirectoryFileRead> readDirectoryFile(const std::filesystem::path& directory,
                                                   const std::string& name, size_t limit,
                                                   std::string& error);
// Makes the file, which must not be there yet, with the bytes and the mode
// (synced before it is closed); false, with the reason, and no file left,
// on failure.
bool createDirectoryFile(const std::filesystem::path& directory, const std::string& name,
                         std::string_view bytes, mode_t mode, std::string& error);
