// The users file: the host's own list of callers' password hashes, beside
// the game's player file, which has no room for passwords and is not ours.
//
// USERS.TXT in the BBS directory, one caller a line:
//   NAME<TAB>HASH[<TAB>FLAG]...
// The hash is bbs/auth/passwords.h's (empty when the name has none yet); flags
// are words such as "locked". Lines of older files ("NAME<TAB>HASH") are
// lines of this form. Names match in the one form of bbs/auth/names.h (ASCII
// case, colour codes and runs of blanks aside). Lines without a tab (blank lines, comments such as "# ...") are
// kept as they are and mean nothing; a name may start with "#". Flags this
// program does not know are kept as they are. The password itself is never
// stored. The file is replaced whole (a temporary file renamed over it) and
// is readable by its owner only.
//
// Damage (bbs/login/text_damage.h): an entry line whose name holds a byte
// no caller types (a NUL, a control character), whose hash field is not a
// hash, or, in a file an editor saved as UTF-8 (it begins with a
// byte-order mark), that holds any byte above 127, is damaged: it is kept
// byte for byte, and claims no name. The mark is kept on save too, so that
// the damage stays in sight until the sysop mends the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bbs/auth/names.h"
#include "bbs/auth/passwords.h"
#include "bbs/login/text_damage.h"

constexpr const char* USERS_FILE_NAME = "USERS.TXT";

// A login with this name is refused until the sysop sets a password with
// passwd, which clears it.
constexpr std::string_view AWAITING_PASSWORD_FLAG = "awaiting-password";
// The sysop's lock: a login is refused; only `users unlock` clears it.
constexpr std::string_view LOCKED_FLAG = "locked";
// "front=ADDRESS": the name was made through the rlogin front BBS at ADDRESS.
constexpr std::string_view FRONT_FLAG_PREFIX = "front=";

// One entry line, taken apart.
struct UserEntry {
  std::string name;                // as the file spells it
  std::string hash;                // "" when the name has no password yet
  std::vector<std::string> flags;  // in the file's order, unknown ones too
};

// A snapshot of the users file; changes reach the disk only through save.
class UsersFile {
 public:
  // A missing file is an empty one. nullopt, with the reason in error, when
  // the file is there but cannot be read.
  static std::optional<UsersFile> load(const std::filesystem::path& path, std::string& error);

  // The hash stored for the name, if the name has one (not empty).
  std::optional<std::string> hashOf(std::string_view name) const;
  // The name as the file spells it, if the name has a line.
  std::optional<std::string> spellingOf(std::string_view name) const;
  // The name's line, taken apart, if it has one.
  std::optional<UserEntry> entryOf(std::string_view name) const;
  // Every entry line that is not damaged, in the file's order.
  std::vector<UserEntry> entries() const;

  // The damaged entry lines, in the file's order.
  const std::vector<DamagedLine>& damaged() const { return damaged_; }
  // The file began with a UTF-8 byte-order mark (an editor saved it).
  bool reSaved() const { return reSaved_; }
  // The damaged line whose name, its bad bytes taken out, is this name:
  // the name a caller must not take while it is there.
  const DamagedLine* damagedLineNamed(std::string_view name) const;

  bool hasFlag(std::string_view name, std::string_view flag) const;
  bool awaitingPassword(std::string_view name) const;
  bool locked(std::string_view name) const;
  // The address of the front BBS the name was made through, if any.
  std::optional<std::string> frontOf(std::string_view name) const;

  // Replaces the hash of the name's line (its flags stay), or appends a
  // line for the name.
  void set(std::string_view name, const std::string& hash);
  // Adds the flag to the name's line (once, at the end) or takes it off.
  // Adding one to a name without a line appends a line with no hash. false,
  // and nothing changed, for a flag that is empty or holds a tab or a line
  // end.
  bool setFlag(std::string_view name, std::string_view flag, bool on);
  // Sets or (nullopt) takes off the name's front=ADDRESS flag; false as
  // setFlag.
  bool setFront(std::string_view name, const std::optional<std::string>& address);
  // Writes the whole file anew: a temporary file with mode 0600 beside it,
  // synced, then renamed over it. On failure the old file stays as it was.
  bool save(std::string& error) const;

 private:
  explicit UsersFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  // The index in lines_ of the name's entry line, or lines_.size().
  size_t find(std::string_view name) const;
  // The first entry line of each name, by its nameKey: a lookup in a file
  // of 100,000 callers takes no walk through them.
  std::unordered_map<std::string, size_t> byKey_;
  void replace(size_t index, const UserEntry& entry);

  std::vector<std::string> lines_;  // as read, without line ends
  bool reSaved_ = false;            // the byte-order mark, written back on save
  std::vector<DamagedLine> damaged_;
  // The nameKey of each damaged line's name without its bad bytes, and
  // the index of that line in damaged_.
  std::unordered_map<std::string, size_t> damagedKeys_;
};

// Why an entry line (one holding a tab) is damaged; nullopt when it is
// sound. `reSaved`: the file began with a byte-order mark.
std::optional<std::string> entryLineDamage(std::string_view line, bool reSaved);
// Whether the text is a hash field as this program writes one: empty (no
// password yet), or "$..." (libsodium's form), "u8:" before it or not, in
// printable ASCII without blanks.
bool isHashField(std::string_view field);

// Where save writes before its rename: USERS.TXT.new.<pid>.
constexpr const char* TEMPORARY_INFIX = ".new.";

enum class LockWait {
  Wait,     // for the sysop's tools
  TryOnce,  // for the server's event loop, which must never wait
};

enum class UsersChange {
  Done,    // changed and saved, or nothing to change
  Busy,    // another program holds the lock (TryOnce only): try again later
  Failed,  // the reason is in error
};

// Changes the users file at path: loaded, changed and saved under a lock
// (USERS.TXT.lock), so the server and the sysop's tools never lose each
// other's change. change returns whether it changed anything to save. The
// file, its lock and its temporary file are opened beneath their folder
// (common/beneath.h): no symlink, no FIFO, nothing but regular files.
UsersChange changeUsers(const std::filesystem::path& path,
                        const std::function<bool(UsersFile&)>& change, LockWait wait,
                        std::string& error);
// The lock of the file at path (PATH.lock beside it), opened beneath its
// folder and flock()ed: its descriptor (closing it releases the lock), or
// -1 with `result` Busy (held by another, TryOnce only) or Failed, and the
// reason in error. For the other files changed as the users file is.
int takeFileLock(const std::filesystem::path& path, LockWait wait, UsersChange& result,
                 std::string& error);
// Writes the file at path anew as save does: a temporary file with mode
// 0600 beside it, synced, then renamed over it, beneath its folder.
bool replaceWholeFile(const std::filesystem::path& path, const std::string& bytes,
                      std::string& error);
// The same, waiting for the lock; true when done.
bool changeUsers(const std::filesystem::path& path,
                 const std::function<void(UsersFile&)>& change, std::string& error);
// Removes the temporary files (USERS.TXT.new.<pid>) that saves of processes
// now gone left behind (killed between the write and the rename), under the
// lock, taken without waiting. Files of processes still running are
// theirs, and stay. The names removed; nullopt, with the reason in error,
// when the lock is held or cannot be had.
std::optional<std::vector<std::string>> removeStaleTemporaries(
    const std::filesystem::path& path, std::string& error);
// Sets the name's hash (its flags stay) as changeUsers does.
bool storePassword(const std::filesystem::path& path, std::string_view name,
                   const std::string& hash, std::string& error);
