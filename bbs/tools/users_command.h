// gunmo-bbs users: the sysop's view of who may log in. `users list` shows
// every name of USERS.TXT and every player of the game's file: whether it
// has a password (or awaits one from the sysop), whether it is locked, and
// its last call (LASTCALL.TXT), and the damaged lines of USERS.TXT, which
// claim no name until the sysop mends them; `users lock` and `users unlock` set and
// clear the locked flag, which refuses the name's logins (a caller on
// already stays on until the call ends).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One name as the list shows it; texts still in code page 437.
struct UserListing {
  std::string name;
  bool hasPassword = false;
  bool awaitingPassword = false;
  bool locked = false;
  std::optional<std::time_t> lastCall;
  int64_t record = -1;  // its record in the game's file, or -1
  // The rlogin front BBS the name was made through (its front= flag).
  std::optional<std::string> front;
  // A damaged line of USERS.TXT (bbs/login/users.h): why, and its number.
  std::string damage;
  size_t line = 0;
};

// The names of the users file in its order, then its damaged lines, then
// the game's players that have no line there, from DIR. nullopt, with the reason in error, when a
// file cannot be read.
std::optional<std::vector<UserListing>> listingsOf(const std::filesystem::path& dir,
                                                   std::string& error);

// Aligned columns under a heading line, names in UTF-8, and
// "front=ADDRESS" after the last call of a name made through a front BBS;
// a damaged line's password is "damaged", and each one's line number and
// fault follow the table.
std::string userTable(const std::vector<UserListing>& users);
// A JSON array of objects: name, hasPassword, awaitingPassword, locked,
// lastCall (2026-12-24T07:30:00Z or null), record (or null), front (the
// front BBS's address, or null), damaged (why
// the line is damaged, "USERS.TXT line 3: a NUL in the name", or null).
std::string userJson(const std::vector<UserListing>& users);

// `users list [--json]`: 0, or 1 with one line to err.
int listUsers(const std::filesystem::path& dir, bool json, std::ostream& out, std::ostream& err);

// `users lock NAME` (lock) and `users unlock NAME`: the name as passwd
// takes it (bbs/tools/sysop_name.h); one the login does not know is refused.
// 0 when the flag is as asked (it may have been already), else 1 with one
// line to err.
int lockUser(const std::filesystem::path& dir, std::string_view typedName, bool utf8Terminal,
             bool lock, std::ostream& out, std::ostream& err);
