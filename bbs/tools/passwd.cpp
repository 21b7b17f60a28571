/*
 * Sets a password from the command line in stages, each able to stop with a message on err and
 * status 1. passwdCommand first settles whose password it is, then reads the new one, and only
 * then stores its hash through changeUsers, so a refusal on the way leaves the stored password as
 * it was. With request.terminal set it reads through readHiddenLine, which shares savedTerminal
 * and terminalSaved with the signal handler.
 */
#include "bbs/tools/passwd.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

#include "bbs/tools/sysop_name.h"
#include "bbs/login/users.h"

namespace fs = std::filesystem;

namespace {

// Echo off on the terminal while a password is typed; restored on every
// way out, Ctrl-C included.
termios savedTerminal;
volatile sig_atomic_t terminalSaved = 0;

// Does nothing unless terminalSaved is set, so savedTerminal is not applied before tcgetattr has
// filled it, and a second call changes nothing.
void restoreTerminal() {
  if (terminalSaved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = 0;
  }
}

// Puts back the default action and raises the same signal again, so the process still ends by that
// signal and its parent can tell.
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
    // Set once savedTerminal is filled and before echo goes off, so a signal that arrives while
    // typing finds settings to put back.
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
  out << '\n';
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int passwdCommand(const fs::path& dir, const PasswdRequest& request, std::istream& in,
                  PasswordCost cost, std::ostream& out, std::ostream& err) {
  std::string why;
  std::optional<std::string> name = nameFromTerminal(request.typedName, request.utf8Terminal, why);
  if (!name) {
    err << "gunmo-bbs passwd: " << why << "; nothing changed\n";
    return 1;
  }
  std::error_code code;
  if (!fs::is_directory(dir, code)) {
    err << "gunmo-bbs passwd: no BBS directory " << dir.string() << '\n';
    return 1;
  }
  // Checked before the password is asked, so a mistyped name costs nothing.
  std::optional<UsersFile> users = UsersFile::load(dir / USERS_FILE_NAME, why);
  if (!users) {
    err << "gunmo-bbs passwd: " << why << '\n';
    return 1;
  }
  // An empty why after lookUpName means the name is unknown, and a text means the lookup failed. A
  // text left from before would turn an unknown name into a failure.
  why.clear();
  std::optional<KnownName> known = lookUpName(dir, *users, *name, why);
  if (!known && !why.empty()) {
    err << "gunmo-bbs passwd: " << why << '\n';
    return 1;
  }
  const std::string shown = nameForTerminal(*name, request.utf8Terminal);
  if (!known && !request.allowNew) {
    err << "gunmo-bbs passwd: no player or caller is named " << shown
        << " (--new sets a password for a new one); nothing changed\n";
    return 1;
  }
  // A known name keeps the spelling already on file, whatever case or colour codes were typed; a
  // new one is stored as nameFromTerminal gave it.
  const std::string spelling = known ? known->spelling : *name;

  std::string password;
  if (request.terminal) {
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
    if (!std::getline(in, password)) password.clear();
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  if (password.empty()) {
    err << "gunmo-bbs passwd: an empty password is not allowed; nothing changed\n";
    return 1;
  }
  if (!isPasswordText(password)) {
    err << "gunmo-bbs passwd: a password is UTF-8 text without control characters; "
           "nothing changed\n";
    return 1;
  }
  std::optional<std::string> hash = hashPassword(password, cost);
  if (!hash) {
    err << "gunmo-bbs passwd: the password cannot be hashed (out of memory)\n";
    return 1;
  }
  std::string error;
  // Edits the UsersFile that changeUsers passes in, not the copy loaded above, which served only
  // to look the name up.
  auto setPassword = [&](UsersFile& file) {
    file.set(spelling, *hash);
    file.setFlag(spelling, AWAITING_PASSWORD_FLAG, false);
  };
  if (!changeUsers(dir / USERS_FILE_NAME, setPassword, error)) {
    err << "gunmo-bbs passwd: " << error << '\n';
    return 1;
  }
  out << "Password set for " << nameForTerminal(spelling, request.utf8Terminal) << ".\n";
  return 0;
}
