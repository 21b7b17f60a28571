/*
 * Turns a name typed at the sysop's terminal into the code page 437 form the login uses, finds
 * whose it is, and turns it back for display. nameFromTerminal comes first, since lookUpName
 * expects its result; lookUpName asks the player file, then the users file.
 */
#include "bbs/tools/sysop_name.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "bbs/terminal/charset.h"
#include "bbs/login/login.h"
#include "bbs/auth/names.h"
#include "common/cp437.h"
#include "host/disk.h"

bool terminalSpeaksUtf8() {
  // The program's locale is "C" until it asks for the environment's.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::optional<std::string> nameFromTerminal(std::string_view typed, bool utf8, std::string& why) {
  std::string cp437(typed);
  if (utf8) {
    Utf8Fault fault;
    std::optional<std::string> converted = utf8ToCp437(typed, &fault);
    if (!converted) {
      why = "the game cannot keep the name: " + fault.what;
      return std::nullopt;
    }
    cp437 = *converted;
  }
  std::string name = plainName(cp437);
  if (!isPrintableName(name)) {
    why = "a name is printable characters, not empty";
    return std::nullopt;
  }
  return name;
}

std::optional<KnownName> lookUpName(const std::filesystem::path& dir, const UsersFile& users,
                                    const std::string& name, std::string& why) {
  RealDisk disk(dir);
  PlayerLookup player = findPlayer(disk, name);
  if (!player.readable) {
    why = "cannot read the game's player file QVURN\\PLAYER.DAT";
    return std::nullopt;
  }
  std::optional<std::string> listed = users.spellingOf(name);
  // Leaves why untouched, so a caller that cleared it can tell an unknown name from a player file
  // that failed to read.
  if (player.recordNo < 0 && !listed) return std::nullopt;
  KnownName known;
  known.recordNo = player.recordNo;
  known.listed = listed.has_value();
  // The record's spelling wins over the users file's. With recordNo -1, the check above has made
  // sure that listed holds a value.
  known.spelling = player.recordNo >= 0 ? plainName(player.storedName) : *listed;
  return known;
}

std::string nameForTerminal(const std::string& cp437, bool utf8) {
  if (!utf8) return cp437;
  std::string converted = cp437ToUtf8(cp437);
  return converted.empty() ? cp437 : converted;
}
