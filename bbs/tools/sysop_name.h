// A caller's name as the sysop's tools (passwd, users lock) are given it:
// in the set of the sysop's terminal, taken as the login takes a name, and
// looked up where the login looks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/login/users.h"

// Whether the locale's character set (LC_CTYPE, as the environment sets
// it) is UTF-8: the sysop's terminal then speaks UTF-8.
bool terminalSpeaksUtf8();

// The name in code page 437, the set of the game's file, in the form the
// login knows a player by (bbs/auth/names.h's plainName). A UTF-8 name with a
// character that code page 437 lacks is refused (no caller could type it
// into a name of the game's file); so is one that is empty or holds a
// control character. nullopt, with why, then.
std::optional<std::string> nameFromTerminal(std::string_view typed, bool utf8, std::string& why);

// Who a name is, to the login.
struct KnownName {
  std::string spelling;   // as the users file is to store it: the record's name if a player
  int16_t recordNo = -1;  // the game's record, or -1
  bool listed = false;    // the users file has a line for it
};

// Looks the name up in the game's player file of dir and in the users
// file given; nullopt when it is neither a player nor listed. A player
// file that cannot be read is an error (why), not "no such player".
std::optional<KnownName> lookUpName(const std::filesystem::path& dir, const UsersFile& users,
                                    const std::string& name, std::string& why);

// The name for the sysop's terminal: UTF-8 when it speaks UTF-8.
std::string nameForTerminal(const std::string& cp437, bool utf8);
