/*
 * Keeps the callers' password hashes in a text file, one line of name, tab and hash for each, and
 * carries out the passwd command. passwdCommand checks the name, reads and hashes the password and
 * hands both to storePassword, which holds a lock over load, set and save so that two of its runs
 * cannot undo each other's change. UsersFile keeps the lines that are not entries too, so comments
 * survive a rewrite.
 */
#include "bbs/users.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

bool sodiumReady() {
  // sodium_init gives 0 the first time, 1 when it was done before and -1 on failure. The static
  // runs it once, even with several threads, and remembers a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Folds A to Z only, whatever the locale. Accented letters of code page 437 keep their case, so É
// and é make different names.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name of an entry line, or nullopt for a line without a tab (a
// comment, a blank line). A leading "#" makes no comment: a caller may be
// called "#1 Gunner", and their line taken for a comment would leave them
// with no password, free for the next caller to choose.
std::optional<std::string_view> entryName(std::string_view line) {
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos || tab == 0) return std::nullopt;
  return line.substr(0, tab);
}

// Call it straight after the call that failed, since another one in between may overwrite errno.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// write may take only part of the bytes, so the loop goes on from done. An interrupted call is
// repeated; a result of 0 counts as failure, which keeps the loop from running for ever.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// Echo off on the terminal while a password is typed; restored on every
// way out, Ctrl-C included.
termios savedTerminal;
// A type that a signal handler may share with the code it interrupts. It is set only once
// savedTerminal is filled, so the handler never applies settings that were not read.
volatile sig_atomic_t terminalSaved = 0;

void restoreTerminal() {
  if (terminalSaved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = 0;
  }
}

// Puts the echo back, then raises the signal again with its default action, so that the process
// still dies of the signal and its parent can tell.
void restoreAndDie(int signal) {
  restoreTerminal();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::optional<std::string> readHiddenLine(std::istream& in, std::ostream& out,
                                          const char* prompt) {
  out << prompt << std::flush;
  termios quiet{};
  bool hidden = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
  if (hidden) {
    terminalSaved = 1;
    ::signal(SIGINT, restoreAndDie);
    ::signal(SIGTERM, restoreAndDie);
    quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  bool got = static_cast<bool>(std::getline(in, line));
  if (hidden) {
    restoreTerminal();
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
  }
  // With echo off the typist's Enter does not show, so the line break is written here.
  out << '\n';
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

PasswordCost interactivePasswordCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost minimumPasswordCost() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

std::optional<std::string> hashPassword(std::string_view password, PasswordCost cost) {
  if (!sodiumReady()) return std::nullopt;
  char hash[crypto_pwhash_STRBYTES];
  // The string holds the cost and a fresh random salt beside the hash, so checking a password
  // later needs nothing else, and the same password hashes differently each time.
  if (crypto_pwhash_str(hash, password.data(), password.size(), cost.opsLimit, cost.memLimit) !=
      0) {
    return std::nullopt;
  }
  return std::string(hash);
}

bool passwordMatches(const std::string& hash, std::string_view password) {
  if (!sodiumReady() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // The check reads a NUL-terminated string in a buffer of this size. The zeroed array and the
  // size test above leave at least one NUL after the copied hash.
  char stored[crypto_pwhash_STRBYTES] = {};
  std::memcpy(stored, hash.data(), hash.size());
  return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

bool sameName(std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return false;
  for (size_t i = 0; i < first.size(); ++i) {
    if (asciiLower(first[i]) != asciiLower(second[i])) return false;
  }
  return true;
}

std::string trimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

bool isPrintableName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Where char is signed, byte 130 would be -126 and fail the test below as a control character.
    // Tab and line break must fail it: either would split the name's line in the file.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

std::optional<UsersFile> UsersFile::load(const fs::path& path, std::string& error) {
  UsersFile file(path);
  std::error_code code;
  // A missing file counts as one without users, so that the first password can be set; code is
  // filled only when the look itself failed.
  if (!fs::exists(path, code)) {
    if (code) {
      error = "cannot look for " + path.string() + ": " + code.message();
      return std::nullopt;
    }
    return file;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = systemError("cannot read " + path.string());
    return std::nullopt;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    file.lines_.push_back(line);
  }
  // getline stops the same way at the end and on a read error. Taking the error for the end would
  // let the next save drop the unread lines.
  if (in.bad()) {
    error = "cannot read " + path.string();
    return std::nullopt;
  }
  return file;
}

std::optional<std::string> UsersFile::hashOf(std::string_view name) const {
  for (const std::string& line : lines_) {
    std::optional<std::string_view> entry = entryName(line);
    // The hash is all that follows the first tab: with a name of 4 characters it starts at index
    // 5. The first matching line wins, as in set.
    if (entry && sameName(*entry, name)) return line.substr(entry->size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> UsersFile::spellingOf(std::string_view name) const {
  for (const std::string& line : lines_) {
    std::optional<std::string_view> entry = entryName(line);
    if (entry && sameName(*entry, name)) return std::string(*entry);
  }
  return std::nullopt;
}

void UsersFile::set(std::string_view name, const std::string& hash) {
  for (std::string& line : lines_) {
    std::optional<std::string_view> entry = entryName(line);
    if (entry && sameName(*entry, name)) {
      // Keeps the line's place and its old spelling: setting "RICO" on a line for "Rico" leaves
      // "Rico". Nothing reaches the disk before save.
      line = std::string(*entry) + '\t' + hash;
      return;
    }
  }
  lines_.push_back(std::string(name) + '\t' + hash);
}

bool UsersFile::save(std::string& error) const {
  std::string bytes;
  for (const std::string& line : lines_) bytes += line + '\n';

  fs::path temporary = path_;
  temporary += ".new." + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = systemError("cannot write " + temporary.string());
    return false;
  }
  // open gives its mode only to a file it creates, so fchmod covers one left over from before. The
  // fsync must precede the rename, or a crash could leave the real name on incomplete contents.
  bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  if (!written) error = systemError("cannot write " + temporary.string());
  if (::close(fd) != 0 && written) {
    written = false;
    error = systemError("cannot write " + temporary.string());
  }
  if (written && ::rename(temporary.c_str(), path_.c_str()) != 0) {
    written = false;
    error = systemError("cannot replace " + path_.string());
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename reaches the disk with the folder.
  int folder = ::open(path_.parent_path().empty() ? "." : path_.parent_path().c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

// The lock is on a file of its own because save replaces the users file: a lock on the old file
// would not hold back someone who opens the new one.
bool storePassword(const fs::path& path, std::string_view name, const std::string& hash,
                   std::string& error) {
  fs::path lockPath = path;
  lockPath += ".lock";
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    error = systemError("cannot open " + lockPath.string());
    return false;
  }
  int locked;
  do {
    locked = ::flock(lock, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  bool stored = false;
  if (locked != 0) {
    error = systemError("cannot lock " + lockPath.string());
  } else if (std::optional<UsersFile> users = UsersFile::load(path, error)) {
    users->set(name, hash);
    stored = users->save(error);
  }
  ::close(lock);  // releases the lock
  return stored;
}

int passwdCommand(const fs::path& dir, std::string_view typedName, std::istream& in,
                  bool terminal, PasswordCost cost, std::ostream& out, std::ostream& err) {
  // Callers are known by their names without the game's colour codes.
  std::string name = withoutColourCodes(trimBlanks(typedName));
  if (!isPrintableName(name)) {
    err << "gunmo-bbs passwd: a name is printable characters, not empty\n";
    return 1;
  }
  std::error_code code;
  if (!fs::is_directory(dir, code)) {
    err << "gunmo-bbs passwd: no BBS directory " << dir.string() << '\n';
    return 1;
  }
  std::string password;
  if (terminal) {
    std::optional<std::string> first = readHiddenLine(in, out, "New password: ");
    std::optional<std::string> second =
        first ? readHiddenLine(in, out, "The same again: ") : std::nullopt;
    if (!first || !second) {
      err << "gunmo-bbs passwd: no password given\n";
      return 1;
    }
    if (*first != *second) {
      err << "gunmo-bbs passwd: the two passwords differ; nothing changed\n";
      return 1;
    }
    password = *first;
  } else {
    // Input that is not from a terminal is read once, without a repeat; its end counts as an empty
    // password, refused below.
    if (!std::getline(in, password)) password.clear();
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  if (password.empty()) {
    err << "gunmo-bbs passwd: an empty password is not allowed; nothing changed\n";
    return 1;
  }
  // Hashing is slow by design, so it is done before storePassword takes the lock.
  std::optional<std::string> hash = hashPassword(password, cost);
  if (!hash) {
    err << "gunmo-bbs passwd: the password cannot be hashed (out of memory)\n";
    return 1;
  }
  std::string error;
  if (!storePassword(dir / USERS_FILE_NAME, name, *hash, error)) {
    err << "gunmo-bbs passwd: " << error << '\n';
    return 1;
  }
  out << "Password set for " << name << ".\n";
  return 0;
}
