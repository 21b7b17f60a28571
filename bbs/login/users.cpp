/*
 * Keeps the users file, a line for each player with name, password hash and flags between tabs.
 * load holds every line as text and indexes the sound entries and the damaged ones apart; lookups
 * parse a line when asked, and setters rewrite only the line they change, so comments and damaged
 * lines keep their text through a save. A change on disk goes through changeUsers: take the lock,
 * load, change, write a temporary file, rename it over the old one, release the lock.
 */
#include "bbs/login/users.h"

#include "common/descriptor_bytes.h"
#include "common/text_lines.h"
#include "common/beneath.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>

namespace fs = std::filesystem;

namespace {


// The name of an entry line, or nullopt for a line without a tab (a
// comment, a blank line). A leading "#" makes no comment: a caller may be
// called "#1 Gunner", and their line taken for a comment would leave them
// with no password, free for the next caller to choose.
std::optional<std::string_view> entryName(std::string_view line) {
  size_t tab = line.find('\t');
  // A line that begins with a tab has no name, so it is kept but not indexed.
  if (tab == std::string_view::npos || tab == 0) return std::nullopt;
  return line.substr(0, tab);
}

// The line must have a tab, as entryName makes sure; without one the whole line would become both
// name and hash. "Ana", tab, "$h", tab, tab, "f" gives the name Ana, the hash $h and the one flag
// f.
UserEntry parseEntry(std::string_view line) {
  UserEntry entry;
  size_t tab = line.find('\t');
  entry.name = std::string(line.substr(0, tab));
  std::string_view rest = line.substr(tab + 1);
  size_t next = rest.find('\t');
  entry.hash = std::string(rest.substr(0, next));
  while (next != std::string_view::npos) {
    rest = rest.substr(next + 1);
    next = rest.find('\t');
    std::string_view flag = rest.substr(0, next);
    if (!flag.empty()) entry.flags.emplace_back(flag);  // two tabs in a row hold no flag
  }
  return entry;
}

// The tab before the hash is written even when the hash is empty, or the first flag would be read
// back as the hash.
std::string entryLine(const UserEntry& entry) {
  std::string line = entry.name + '\t' + entry.hash;
  for (const std::string& flag : entry.flags) line += '\t' + flag;
  return line;
}

// A flag is one field: a tab or a line end in it would make fields or lines
// of its own.
bool isFlagText(std::string_view flag) {
  return !flag.empty() && flag.find_first_of("\t\r\n") == std::string_view::npos;
}

bool isFrontFlag(std::string_view flag) {
  return flag.substr(0, FRONT_FLAG_PREFIX.size()) == FRONT_FLAG_PREFIX;
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// As systemError, saying what the guarded open refuses in words of its own.
std::string openError(const std::string& what) {
  if (errno == EINVAL) return what + ": not a regular file";
  if (errno == ELOOP || errno == EXDEV) return what + ": a symbolic link";
  return systemError(what);
}

// The folder of a path: "." for a bare name.
fs::path folderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

// A missing file gives an empty UsersFile, which save can write out later. Any other failure gives
// nullopt with `error` set, so that an unreadable file is not taken for one without players.
std::optional<UsersFile> UsersFile::load(const fs::path& path, std::string& error) {
  UsersFile file(path);
  HeldDirectory folder(folderOf(path));
  int fd = folder.openFile(path.filename().string(), O_RDONLY);
  if (fd < 0) {
    // No file yet (or no folder to hold one): nobody has a password.
    if (folder.valid() ? errno == ENOENT : folder.openError() == ENOENT) return file;
    // openError words whatever errno holds, so the folder's own failure is put there first.
    if (!folder.valid()) errno = folder.openError();
    error = openError("cannot read " + path.string());
    return std::nullopt;
  }
  std::string bytes;
  if (readAllBytes(fd, std::numeric_limits<size_t>::max(), bytes) != ReadAll::Whole) {
    // Worded before the close, which may change errno.
    error = systemError("cannot read " + path.string());
    ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  std::string_view text = bytes;
  // The mark comes off before the lines are split, or it would count as part of the first name.
  // save writes it back, so high bytes are still taken for damage at the next load.
  file.reSaved_ = takeByteOrderMark(text);
  for (const TextLine& each : textLines(text, LineEnds::CarriageReturnAtEnd)) {
    std::string line(each.text);
    if (std::optional<std::string_view> entry = entryName(line)) {
      if (std::optional<std::string> why = entryLineDamage(line, file.reSaved_)) {
        // Indexed under the cleaned name: a line for "B", byte 1, "ob" is found by
        // damagedLineNamed as Bob.
        file.damagedKeys_.emplace(nameKey(withoutDamagedBytes(*entry, file.reSaved_)),
                                  file.damaged_.size());
        file.damaged_.push_back({file.lines_.size() + 1, line, *why});
      } else {
        file.byKey_.emplace(nameKey(*entry), file.lines_.size());  // the first line stays
      }
    }
    // Pushed after the indexing, since the size of lines_ used above is the place this line now
    // takes.
    file.lines_.push_back(std::move(line));
  }
  return file;
}

// Judges the shape alone. Empty passes, as a player without a password; otherwise, after the mark
// if there is one, a $ and at least one more character must follow, all printable ASCII without
// blanks. "$a" passes, "$" and "plain" do not.
bool isHashField(std::string_view field) {
  if (field.empty()) return true;
  if (field.substr(0, UTF8_HASH_MARK.size()) == UTF8_HASH_MARK) {
    field.remove_prefix(UTF8_HASH_MARK.size());
  }
  if (field.size() < 2 || field.front() != '$') return false;
  for (char c : field) {
    // A byte above 127 fails either way: as a signed char it is negative, as an unsigned one it
    // lies beyond ~.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

std::optional<std::string> entryLineDamage(std::string_view line, bool reSaved) {
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;  // no entry: a comment, a blank line
  std::string_view name = line.substr(0, tab);
  // Asked with false because the test below looks for high bytes in the whole line, hash and flags
  // included.
  if (std::optional<std::string> why = typedFieldDamage(name, false)) return *why + " in the name";
  auto above127 = [](char c) { return static_cast<unsigned char>(c) > 127; };
  if (reSaved && std::any_of(line.begin(), line.end(), above127)) {
    return std::string("a byte above 127 in a file an editor saved as UTF-8 (it begins with a "
                       "byte-order mark)");
  }
  std::string_view rest = line.substr(tab + 1);
  if (!isHashField(rest.substr(0, rest.find('\t')))) {
    return std::string("the password field is not a password hash");
  }
  return std::nullopt;
}

// The pointer leads into damaged_ and must not outlive this object.
const DamagedLine* UsersFile::damagedLineNamed(std::string_view name) const {
  auto found = damagedKeys_.find(nameKey(name));
  return found == damagedKeys_.end() ? nullptr : &damaged_[found->second];
}

// An unknown name gives lines_.size(), which replace takes as the place for a new line. A player
// whose line is damaged is unknown here too; damagedLineNamed tells of them.
size_t UsersFile::find(std::string_view name) const {
  auto found = byKey_.find(nameKey(name));
  return found == byKey_.end() ? lines_.size() : found->second;
}

// `entry` must keep the name of the line it overwrites, because byKey_ is changed only for a new
// line.
void UsersFile::replace(size_t index, const UserEntry& entry) {
  if (index < lines_.size()) {
    lines_[index] = entryLine(entry);
  } else {
    byKey_.emplace(nameKey(entry.name), lines_.size());
    lines_.push_back(entryLine(entry));
  }
}

std::optional<UserEntry> UsersFile::entryOf(std::string_view name) const {
  size_t index = find(name);
  if (index == lines_.size()) return std::nullopt;
  return parseEntry(lines_[index]);
}

// Goes by the lines and not by byKey_, so the file's order is kept and a second line for the same
// name is listed too, though find knows only the first.
std::vector<UserEntry> UsersFile::entries() const {
  std::vector<UserEntry> all;
  for (const std::string& line : lines_) {
    if (entryName(line) && !entryLineDamage(line, reSaved_)) all.push_back(parseEntry(line));
  }
  return all;
}

// An unknown player and one with an empty hash both give nullopt; entryOf tells them apart.
std::optional<std::string> UsersFile::hashOf(std::string_view name) const {
  std::optional<UserEntry> entry = entryOf(name);
  if (!entry || entry->hash.empty()) return std::nullopt;
  return entry->hash;
}

std::optional<std::string> UsersFile::spellingOf(std::string_view name) const {
  std::optional<UserEntry> entry = entryOf(name);
  if (!entry) return std::nullopt;
  return entry->name;
}

bool UsersFile::hasFlag(std::string_view name, std::string_view flag) const {
  std::optional<UserEntry> entry = entryOf(name);
  if (!entry) return false;
  for (const std::string& each : entry->flags) {
    if (each == flag) return true;
  }
  return false;
}

bool UsersFile::awaitingPassword(std::string_view name) const {
  return hasFlag(name, AWAITING_PASSWORD_FLAG);
}

bool UsersFile::locked(std::string_view name) const { return hasFlag(name, LOCKED_FLAG); }

std::optional<std::string> UsersFile::frontOf(std::string_view name) const {
  std::optional<UserEntry> entry = entryOf(name);
  if (!entry) return std::nullopt;
  for (const std::string& flag : entry->flags) {
    if (isFrontFlag(flag)) return flag.substr(FRONT_FLAG_PREFIX.size());
  }
  return std::nullopt;
}

// A known player keeps the spelling and flags of their line; an unknown one gets a new line at the
// end. As with the other setters, nothing reaches the disk before save.
void UsersFile::set(std::string_view name, const std::string& hash) {
  size_t index = find(name);
  UserEntry entry = index < lines_.size() ? parseEntry(lines_[index]) : UserEntry{std::string(name), "", {}};
  entry.hash = hash;
  replace(index, entry);
}

bool UsersFile::setFlag(std::string_view name, std::string_view flag, bool on) {
  if (!isFlagText(flag)) return false;
  size_t index = find(name);
  // Taking a flag from an unknown player is already done, and must not add a line for them.
  if (index == lines_.size() && !on) return true;
  UserEntry entry = index < lines_.size() ? parseEntry(lines_[index]) : UserEntry{std::string(name), "", {}};
  // Every copy goes before the flag is added, so setting it twice leaves it there once.
  std::erase(entry.flags, std::string(flag));
  if (on) entry.flags.emplace_back(flag);
  replace(index, entry);
  return true;
}

bool UsersFile::setFront(std::string_view name, const std::optional<std::string>& address) {
  if (address && !isFlagText(std::string(FRONT_FLAG_PREFIX) + *address)) return false;
  size_t index = find(name);
  if (index == lines_.size() && !address) return true;
  UserEntry entry = index < lines_.size() ? parseEntry(lines_[index]) : UserEntry{std::string(name), "", {}};
  // Front flags go whatever their address, so a player has one at most.
  std::erase_if(entry.flags, [](const std::string& flag) { return isFrontFlag(flag); });
  if (address) entry.flags.push_back(std::string(FRONT_FLAG_PREFIX) + *address);
  replace(index, entry);
  return true;
}

bool UsersFile::save(std::string& error) const {
  std::string bytes(reSaved_ ? UTF8_BYTE_ORDER_MARK : std::string_view());
  for (const std::string& line : lines_) bytes += line + '\n';
  return replaceWholeFile(path_, bytes, error);
}

// The bytes go to a temporary file in the same folder, which is then renamed over the old one: a
// reader finds either file whole, and on failure the old one stands. The process number in the
// temporary's name lets removeStaleTemporaries see whether its writer still runs.
bool replaceWholeFile(const fs::path& path, const std::string& bytes, std::string& error) {
  HeldDirectory folder(folderOf(path));
  const std::string name = path.filename().string();
  const std::string temporary = name + TEMPORARY_INFIX + std::to_string(::getpid());
  const std::string temporaryPath = (folderOf(path) / temporary).string();
  int fd = folder.openFile(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    error = openError("cannot write " + temporaryPath);
    return false;
  }
  // The mode given at the open does not apply to a file that was already there, so it is set
  // again. The fsync must come before the rename, or a crash could leave the new name on
  // incomplete contents.
  bool written = ::fchmod(fd, 0600) == 0 && writeAllBytes(fd, bytes) && ::fsync(fd) == 0;
  if (!written) error = systemError("cannot write " + temporaryPath);
  // Closed in any case, but a failed close is reported only when nothing failed earlier, so the
  // first error keeps its words.
  if (::close(fd) != 0 && written) {
    written = false;
    error = systemError("cannot write " + temporaryPath);
  }
  if (written && !folder.rename(temporary, name)) {
    written = false;
    error = systemError("cannot replace " + path.string());
  }
  if (!written) {
    folder.remove(temporary);
    return false;
  }
  folder.sync();  // the rename reaches the disk with the folder
  return true;
}

// The lock sits on a file of its own, because a save puts a new file in the users file's place and
// a lock on the old one would guard nothing. The caller closes the returned descriptor to release
// it. With -1, `result` says Busy or Failed; on success it still says Failed, until the caller's
// work is done.
int takeFileLock(const fs::path& path, LockWait wait, UsersChange& result, std::string& error) {
  const fs::path lockPath = folderOf(path) / (path.filename().string() + ".lock");
  HeldDirectory folder(folderOf(path));
  result = UsersChange::Failed;
  int lock = folder.openFile(lockPath.filename().string(), O_RDWR | O_CREAT, 0600);
  if (lock < 0) {
    error = openError("cannot open " + lockPath.string());
    return -1;
  }
  int locked;
  do {
    locked = ::flock(lock, wait == LockWait::Wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return lock;
  if (errno == EWOULDBLOCK) {
    result = UsersChange::Busy;
    error = lockPath.string() + " is held by another program";
  } else {
    error = systemError("cannot lock " + lockPath.string());
  }
  ::close(lock);
  return -1;
}

// `change` works on a copy loaded under the lock, so no other change made this way is lost. It
// must not call changeUsers on the same path with LockWait::Wait: that would open the lock file
// anew and wait for ever on the lock held here.
UsersChange changeUsers(const fs::path& path, const std::function<bool(UsersFile&)>& change,
                        LockWait wait, std::string& error) {
  UsersChange result;
  int lock = takeFileLock(path, wait, result, error);
  if (lock < 0) return result;
  if (std::optional<UsersFile> users = UsersFile::load(path, error)) {
    // A `change` that returns false leaves the file unwritten, and that counts as Done. If the
    // load failed, `result` keeps the Failed from takeFileLock.
    result = !change(*users) || users->save(error) ? UsersChange::Done : UsersChange::Failed;
  }
  ::close(lock);  // releases the lock
  return result;
}

bool changeUsers(const fs::path& path, const std::function<void(UsersFile&)>& change,
                 std::string& error) {
  auto always = [&](UsersFile& users) {
    change(users);
    return true;
  };
  return changeUsers(path, always, LockWait::Wait, error) == UsersChange::Done;
}

namespace {

// The process of a temporary file's name, if the name is one: the users
// file's name, ".new.", and a process number.
std::optional<pid_t> temporaryOwner(const std::string& entry, const std::string& usersName) {
  const std::string prefix = usersName + TEMPORARY_INFIX;
  // Nine digits at most: 999999999 still fits a 32-bit pid_t, so the sum below cannot overflow.
  if (entry.size() <= prefix.size() || entry.size() > prefix.size() + 9 ||
      entry.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  pid_t pid = 0;
  for (size_t i = prefix.size(); i < entry.size(); ++i) {
    if (entry[i] < '0' || entry[i] > '9') return std::nullopt;
    pid = pid * 10 + (entry[i] - '0');
  }
  // Zero is refused because kill would take it for the caller's own process group.
  return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Whether a process with that number runs (kill with no signal: EPERM is a
// process of another user, running all the same).
bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

// Clears away what writers left when they ended before their rename, and returns the names
// removed. It does not wait: a lock held elsewhere gives nullopt. A folder that cannot be listed
// gives an empty list.
std::optional<std::vector<std::string>> removeStaleTemporaries(const fs::path& path,
                                                               std::string& error) {
  const std::string usersName = path.filename().string();
  UsersChange result;
  int lock = takeFileLock(path, LockWait::TryOnce, result, error);
  if (lock < 0) return std::nullopt;
  HeldDirectory folder(folderOf(path));
  std::vector<std::string> removed;
  std::optional<std::vector<std::string>> entries = folder.list("");
  for (const std::string& entry : entries.value_or(std::vector<std::string>{})) {
    std::optional<pid_t> owner = temporaryOwner(entry, usersName);
    // A running process may still be writing its file, so that file stays, even if the number has
    // since passed to some other program.
    if (!owner || *owner == ::getpid() || processRuns(*owner)) continue;
    if (folder.remove(entry)) removed.push_back(entry);
  }
  ::close(lock);  // releases the lock
  return removed;
}

// Waits for the lock. On false the old file still stands and `error` says why.
bool storePassword(const fs::path& path, std::string_view name, const std::string& hash,
                   std::string& error) {
  return changeUsers(path, [&](UsersFile& users) { users.set(name, hash); }, error);
}
