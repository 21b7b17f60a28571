// gunmo-bbs passwd: the sysop sets a caller's password.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

#include "bbs/auth/passwords.h"

struct PasswdRequest {
  std::string typedName;      // as given on the command line
  bool utf8Terminal = false;  // the name is UTF-8 (a UTF-8 locale); else code page 437 bytes
  bool allowNew = false;      // --new: a name that is neither a player nor in USERS.TXT
  bool terminal = false;      // ask twice without echo; else the first line of `in`
};

// Sets the password of the name in DIR's users file, and clears its
// awaiting-password flag (a lock stays). The name is taken as a login takes
// it (bbs/tools/sysop_name.h): a UTF-8 name reaches the player whose code page
// 437 name it is. A name that is neither a player of the game's file nor
// in the users file is refused, unless allowNew (the line alone is stored;
// the record is made at the first login). The password is UTF-8 text;
// other bytes are refused. Returns the exit status: 0 when set, 1 when it
// failed or refused (one line to err).
int passwdCommand(const std::filesystem::path& dir, const PasswdRequest& request, std::istream& in,
                  PasswordCost cost, std::ostream& out, std::ostream& err);
