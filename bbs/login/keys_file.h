// KEYS.TXT: the SSH public keys that let players log in without a
// password, beside USERS.TXT in the BBS directory, one key a line:
//   NAME<TAB>KEY-LINE
// NAME as USERS.TXT stores it (code page 437, matched in the one form of
// bbs/auth/names.h); KEY-LINE an authorized_keys line of bbs/auth/public_key.h.
// Blank lines and lines starting with "#" mean nothing and are kept. A line
// that is neither a comment nor a readable key is damaged: it is kept as it
// is, it lets no one in, and it is reported (the login then refuses, as
// while the file cannot be read, every player who has no password to fall
// back on). Read through the guarded open (never a link, a FIFO, a
// device); changed as USERS.TXT is: under KEYS.TXT.lock, written whole to a
// temporary file of mode 0600 and renamed over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/auth/public_key.h"
#include "bbs/login/users.h"

constexpr const char* KEYS_FILE_NAME = "KEYS.TXT";
constexpr size_t KEYS_FILE_LIMIT = 4 * 1024 * 1024;

struct KeyEntry {
  std::string name;  // as the file spells it
  PublicKey key;
  size_t line = 0;   // its line number, from 1
};

struct KeyDamage {
  size_t line = 0;   // from 1
  std::string why;
};

struct KeysFile {
  std::vector<std::string> lines;  // as read, without line ends
  std::vector<KeyEntry> keys;
  std::vector<KeyDamage> damaged;

  // The name's keys, in the file's order.
  std::vector<const KeyEntry*> keysOf(std::string_view name) const;
  // The bytes to write back.
  std::string bytes() const;
};

// The lines of KEYS.TXT's bytes, taken apart.
KeysFile parseKeysFile(std::string_view bytes);

// KEYS.TXT in the directory; a missing file holds no keys. nullopt, with
// the reason (naming the file) in error, when it is there but cannot be
// read, or is larger than KEYS_FILE_LIMIT.
std::optional<KeysFile> readKeysFile(const std::filesystem::path& directory, std::string& error);

// Changes KEYS.TXT under its lock: read, changed, written back when change
// says it changed anything. As changeUsers.
UsersChange changeKeys(const std::filesystem::path& directory,
                       const std::function<bool(KeysFile&)>& change, LockWait wait,
                       std::string& error);

// What KEYS.TXT says of a name to the login.
enum class KeyStanding {
  None,     // no key: a password or nothing
  HasKey,   // logs in with a key, by SSH only
  Unknown,  // KEYS.TXT cannot be read or holds damaged lines: maybe a key
};
// `problem` says what is wrong with the file, for the log, when Unknown.
KeyStanding keyStandingOf(const std::filesystem::path& directory, std::string_view name,
                          std::string& problem);
// Whether the file gives the name this key (its blob in SSH's wire form).
bool keyLetsIn(const KeysFile& file, std::string_view name, std::string_view blob);

// The line for a key of the name.
std::string keyFileLine(std::string_view name, const PublicKey& key);
