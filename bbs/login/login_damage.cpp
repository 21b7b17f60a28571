// The login and a damaged USERS.TXT (bbs/login/users.h): each damaged line
// is logged when the file is read with it, and while the file holds one,
// no caller takes a name that line may hold. A line cut at a NUL after
// "Bob", or a file an editor saved as UTF-8, would otherwise leave Bob
// with no password, and the next caller to type the name would choose
// one and take his record.
#include "bbs/login/login.h"
#include "bbs/login/login_texts.h"

namespace {

// Damaged lines named in the log at one read; the rest are counted.
constexpr size_t kDamageLinesLogged = 10;

constexpr std::string_view kPasswordFirst = "\nThe sysop must set this player's password first.\n";

}  // namespace

const UsersFile* Login::users(std::string& error) {
  const UsersFile* users = users_.current(error);
  if (users != nullptr && users_.reads() != usersReadTold_) {
    usersReadTold_ = users_.reads();
    tellDamage(*users);
  }
  return users;
}

void Login::tellDamage(const UsersFile& users) {
  std::vector<std::string> lines;
  if (users.reSaved()) {
    lines.push_back(std::string("login: ") + USERS_FILE_NAME +
                    " begins with a UTF-8 byte-order mark: an editor saved it as UTF-8. The "
                    "mark is skipped (and kept), and every line with a byte above 127 counts "
                    "as damaged");
  }
  const std::vector<DamagedLine>& damaged = users.damaged();
  for (size_t i = 0; i < damaged.size() && i < kDamageLinesLogged; ++i) {
    lines.push_back("login: " + damageText(USERS_FILE_NAME, damaged[i]) +
                    "; the line is kept as it is and claims no name");
  }
  if (damaged.size() > kDamageLinesLogged) {
    lines.push_back("login: " + std::to_string(damaged.size() - kDamageLinesLogged) + " more " +
                    "damaged lines in " + USERS_FILE_NAME + " (gunmo-bbs users list shows them)");
  }
  std::string told;
  for (const std::string& line : lines) told += line + '\n';
  // A file changed elsewhere with the same damage says nothing new.
  if (told == damageTold_) return;
  damageTold_ = told;
  for (const std::string& line : lines) link_.log(line);
}

bool Login::refusedForDamage(int channel, const UsersFile& users) {
  if (users.damaged().empty()) return false;
  Caller& caller = callers_[static_cast<size_t>(channel)];
  const DamagedLine* named = users.damagedLineNamed(caller.name);
  if (named == nullptr && caller.recordNo < 0) return false;
  const DamagedLine& line = named != nullptr ? *named : users.damaged().front();
  logChannel(channel, caller.name + " refused: no readable password line, and " +
                          damageText(USERS_FILE_NAME, line) +
                          (named != nullptr ? " (its name, less the damage)" : ""));
  say(channel, kPasswordFirst);
  askName(channel);
  return true;
}
