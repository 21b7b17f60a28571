/*
 * Joins the users file, the last calls and the game's player file into one list of names, prints
 * it as a table or as JSON, and sets or clears a name's lock. listingsOf gathers everything before
 * the formatters run, so a failed read leaves out untouched and puts one line on err. lockUser
 * first finds the name in the player file or the users file, then makes the change through
 * changeUsers.
 */
#include "bbs/tools/users_command.h"

#include <nlohmann/json.hpp>

#include "bbs/terminal/charset.h"
#include "bbs/players/player_file.h"
#include "bbs/login/last_calls.h"
#include "bbs/login/login.h"
#include "bbs/auth/names.h"
#include "bbs/tools/sysop_name.h"
#include "common/log_text.h"
#include "bbs/login/users.h"
#include "common/beneath.h"
#include "host/disk.h"

namespace fs = std::filesystem;

namespace {

// The plain names of the game's player file, by record number; nullopt
// when it cannot be read (a missing file is no players).
std::optional<std::vector<std::string>> playerNames(const fs::path& dir) {
  RealDisk disk(dir);
  std::optional<std::string> path = playerFilePath(disk);
  std::vector<std::string> names;
  // No file gives an empty list, which listingsOf takes as no players; nullopt is kept for a
  // failed read.
  if (!path || !disk.size(*path)) return names;
  bool readable = readPlayers(disk, *path, PLAYER_FILE_RECORD_LIMIT,
                              [&names](int64_t, const PlayerRecord& record) {
                                // listingsOf uses a name's index in this vector as its record
                                // number, so leaving a record out here would shift the numbers of
                                // those after it.
                                names.push_back(plainName(
                                    recordText(record, PLAYER_NAME, PLAYER_NAME_ROOM)));
                                return true;
                              });
  if (!readable) return std::nullopt;
  return names;
}

// The character count comes apart from the text because a UTF-8 name can have more bytes than
// characters. Text that fills the column gets no blanks; the comparison also keeps the unsigned
// subtraction from wrapping round to a huge length.
std::string padRight(const std::string& text, size_t characters, size_t width) {
  return text + std::string(width > characters ? width - characters : 0, ' ');
}

std::string passwordWord(const UserListing& user) {
  // Damage is tested first: a damaged line's listing leaves both password flags false and would
  // otherwise read "none".
  if (!user.damage.empty()) return "damaged";
  if (user.awaitingPassword) return "awaiting";
  return user.hasPassword ? "set" : "none";
}

}  // namespace

std::optional<std::vector<UserListing>> listingsOf(const fs::path& dir, std::string& error) {
  std::optional<UsersFile> users = UsersFile::load(dir / USERS_FILE_NAME, error);
  if (!users) return std::nullopt;
  HeldDirectory held(dir);
  std::optional<LastCalls> calls = LastCalls::load(held, error);
  if (!calls) return std::nullopt;
  std::optional<std::vector<std::string>> players = playerNames(dir);
  if (!players) {
    error = std::string("cannot read ") + GAME_PLAYER_FILE;
    return std::nullopt;
  }
  // The first matching record wins, and -1 means that none matches. The last pass below relies on
  // getting the lowest number.
  auto recordOf = [&](const std::string& name) -> int64_t {
    for (size_t number = 0; number < players->size(); ++number) {
      if (namesMatch((*players)[number], name)) return static_cast<int64_t>(number);
    }
    return -1;
  };
  std::vector<UserListing> listings;
  for (const UserEntry& entry : users->entries()) {
    UserListing user;
    user.name = entry.name;
    user.hasPassword = !entry.hash.empty();
    user.awaitingPassword = users->awaitingPassword(entry.name);
    user.locked = users->locked(entry.name);
    user.lastCall = calls->of(entry.name);
    user.record = recordOf(entry.name);
    user.front = users->frontOf(entry.name);
    listings.push_back(user);
  }
  for (const DamagedLine& damaged : users->damaged()) {
    UserListing user;
    // A damaged line may have no tab at all; find then gives npos, and substr keeps the whole line
    // as the name.
    user.name = damaged.bytes.substr(0, damaged.bytes.find('\t'));
    user.damage = damaged.why;
    user.line = damaged.number;
    listings.push_back(user);
  }
  for (size_t number = 0; number < players->size(); ++number) {
    const std::string& name = (*players)[number];
    // Skips players the first pass has listed, and later records with a name already seen: if
    // records 2 and 5 match, recordOf gives 2 for both, so 5 is left out.
    if (users->entryOf(name) || recordOf(name) != static_cast<int64_t>(number)) continue;
    UserListing user;
    user.name = name;
    user.lastCall = calls->of(name);
    user.record = static_cast<int64_t>(number);
    listings.push_back(user);
  }
  return listings;
}

std::string userTable(const std::vector<UserListing>& users) {
  // The column is never narrower than its heading, NAME. Widths are counted on the code page 437
  // bytes, one to a character, before the names become UTF-8.
  size_t nameWidth = 4;
  for (const UserListing& user : users) nameWidth = std::max(nameWidth, user.name.size());
  std::string table = padRight("NAME", 4, nameWidth) + "  PASSWORD  LOCKED  LAST CALL\n";
  for (const UserListing& user : users) {
    // The words fit under the heading: "awaiting" fills the 8 characters of PASSWORD exactly, and
    // "yes" and "no" are filled up to the 6 of LOCKED.
    const std::string password = passwordWord(user);
    table += padRight(cp437ForSysopScreen(user.name), user.name.size(), nameWidth) + "  " +
             padRight(password, password.size(), 8) + "  " + (user.locked ? "yes   " : "no    ") +
             "  " + (user.lastCall ? lastCallText(*user.lastCall) : std::string("never")) +
             (user.front ? "  front=" + outsideLogText(*user.front) : std::string()) + '\n';
  }
  bool damaged = false;
  // A second pass, so that the faults follow the finished table instead of breaking up its rows.
  for (const UserListing& user : users) {
    if (user.damage.empty()) continue;
    damaged = true;
    table += damageText(USERS_FILE_NAME, {user.line, "", user.damage}) + "\n";
  }
  if (damaged) {
    table += std::string("A damaged line claims no name: while there is one, a player with no "
                         "other line, and a new name like a damaged one, is refused until you "
                         "mend the line or set the password (gunmo-bbs passwd).\n");
  }
  return table;
}

std::string userJson(const std::vector<UserListing>& users) {
  nlohmann::json list = nlohmann::json::array();
  // Each object has the same keys, with null for what does not apply, so a reader never meets the
  // -1 that stands for no record.
  for (const UserListing& user : users) {
    list.push_back({{"name", cp437ForSysopScreen(user.name)},
                    {"hasPassword", user.hasPassword},
                    {"awaitingPassword", user.awaitingPassword},
                    {"locked", user.locked},
                    {"lastCall", user.lastCall ? nlohmann::json(lastCallText(*user.lastCall))
                                               : nlohmann::json(nullptr)},
                    {"record", user.record >= 0 ? nlohmann::json(user.record)
                                                : nlohmann::json(nullptr)},
                    {"front", user.front ? nlohmann::json(outsideLogText(*user.front))
                                         : nlohmann::json(nullptr)},
                    {"damaged", user.damage.empty()
                                    ? nlohmann::json(nullptr)
                                    : nlohmann::json(damageText(USERS_FILE_NAME,
                                                                {user.line, "", user.damage}))}});
  }
  // With its default error handler dump throws on a string that is not valid UTF-8, so raw code
  // page 437 names must not get this far.
  return list.dump(2) + "\n";
}

int listUsers(const fs::path& dir, bool json, std::ostream& out, std::ostream& err) {
  std::string error;
  std::optional<std::vector<UserListing>> users = listingsOf(dir, error);
  if (!users) {
    err << "gunmo-bbs users list: " << error << '\n';
    return 1;
  }
  out << (json ? userJson(*users) : userTable(*users)) << std::flush;
  return 0;
}

int lockUser(const fs::path& dir, std::string_view typedName, bool utf8Terminal, bool lock,
             std::ostream& out, std::ostream& err) {
  const char* command = lock ? "gunmo-bbs users lock: " : "gunmo-bbs users unlock: ";
  std::string why;
  std::optional<std::string> name = nameFromTerminal(typedName, utf8Terminal, why);
  if (!name) {
    err << command << why << '\n';
    return 1;
  }
  std::optional<UsersFile> users = UsersFile::load(dir / USERS_FILE_NAME, why);
  if (!users) {
    err << command << why << '\n';
    return 1;
  }
  // After lookUpName an empty why means an unknown name, and a filled one means a read error. Text
  // left from an earlier call would blur the two.
  why.clear();
  std::optional<KnownName> known = lookUpName(dir, *users, *name, why);
  if (!known) {
    err << command
        << (why.empty() ? "no player or caller is named " + nameForTerminal(*name, utf8Terminal)
                        : why)
        << '\n';
    return 1;
  }
  bool was = false;
  std::string error;
  auto setLock = [&](UsersFile& file) {
    // Read from the file being changed, not from the copy loaded above for the lookup, so that the
    // answer tells the state the change really met.
    was = file.locked(known->spelling);
    if (was != lock) file.setFlag(known->spelling, LOCKED_FLAG, lock);
  };
  if (!changeUsers(dir / USERS_FILE_NAME, setLock, error)) {
    err << command << error << '\n';
    return 1;
  }
  const std::string shown = nameForTerminal(known->spelling, utf8Terminal);
  // Asking for a state the name already has still counts as success; only the wording differs.
  if (was == lock) {
    out << shown << (lock ? " was locked already.\n" : " was not locked.\n");
  } else {
    out << (lock ? "Locked " : "Unlocked ") << shown << ".\n";
  }
  return 0;
}
