// The users file: the host's own list of callers' password hashes, beside
// the game's player file, which has no room for passwords and is not ours.
//
// USERS.TXT in the BBS directory, one caller a line: the name, a tab, and
// the hash from libsodium's crypto_pwhash_str. Names match without regard to
// the case of ASCII letters. Lines without a tab (blank lines, comments
// such as "# ...") are kept as they are and mean nothing; a name may start
// with "#". The password itself is never stored. The file is replaced whole
// (a temporary file renamed over it) and is readable by its owner only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/names.h"

constexpr const char* USERS_FILE_NAME = "USERS.TXT";

// What one hash costs: libsodium's operations and memory limits.
struct PasswordCost {
  unsigned long long opsLimit;  // passes over the memory
  size_t memLimit;              // bytes
};

// Callers' passwords in production.
PasswordCost interactivePasswordCost();
// The cheapest hash libsodium makes: for tests, which hash many passwords.
PasswordCost minimumPasswordCost();

// The hash text of the password, or nullopt when libsodium cannot make one
// (out of memory).
std::optional<std::string> hashPassword(std::string_view password, PasswordCost cost);
// Whether the password is the one the hash was made from.
bool passwordMatches(const std::string& hash, std::string_view password);

// Equal without regard to the case of ASCII letters.
bool sameName(std::string_view first, std::string_view second);
// The text without the blanks at either end.
std::string trimBlanks(std::string_view text);
// Not empty, and no control character (below 32, or 127) in it: code page
// 437 letters above 127 are fine, and so is the game's colour accent.
bool isPrintableName(std::string_view name);

// A snapshot of the users file; changes reach the disk only through save.
class UsersFile {
 public:
  // A missing file is an empty one. nullopt, with the reason in error, when
  // the file is there but cannot be read.
  static std::optional<UsersFile> load(const std::filesystem::path& path, std::string& error);

  // The hash stored for the name, if the name has one.
  std::optional<std::string> hashOf(std::string_view name) const;
  // The name as the file spells it, if the name has a line.
  std::optional<std::string> spellingOf(std::string_view name) const;
  // Replaces the hash of the name's line, or appends a line for the name.
  void set(std::string_view name, const std::string& hash);
  // Writes the whole file anew: a temporary file with mode 0600 beside it,
  // synced, then renamed over it. On failure the old file stays as it was.
  bool save(std::string& error) const;

 private:
  explicit UsersFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  std::vector<std::string> lines_;  // as read, without line ends
};

// Sets the name's hash in the users file at path: loaded, changed and saved
// under a lock (USERS.TXT.lock), so the server and the passwd tool never
// lose each other's change. false, with the reason in error, on failure.
bool storePassword(const std::filesystem::path& path, std::string_view name,
                   const std::string& hash, std::string& error);

// `gunmo-bbs passwd --dir DIR NAME`: sets the password of NAME (blanks at
// either end and colour codes taken out) in DIR's users file. From a terminal (`terminal`) the password is asked twice without
// echo; otherwise the first line of `in` is the password. Returns the exit
// status: 0 when set, 1 when it failed (one line to err).
int passwdCommand(const std::filesystem::path& dir, std::string_view name, std::istream& in,
                  bool terminal, PasswordCost cost, std::ostream& out, std::ostream& err);
