/*
 * Looks a player up in the sysop's turn-away file: isTurnedAway finds the file and reads it whole,
 * then turnAwayListHas goes through its lines. Both the listed name and the one asked about go
 * through nameKey before they are compared.
 */
#include "bbs/login/turnaway.h"

#include <optional>
#include <string>

#include "bbs/auth/names.h"
#include "bbs/login/users.h"
#include "host/dosname.h"
#include "common/text_lines.h"

bool turnAwayListHas(std::string_view fileText, std::string_view playerName) {
  std::string wanted = nameKey(playerName);
  for (const TextLine& line : textLines(fileText, LineEnds::CarriageReturnAtEnd)) {
    std::string listed = tidyBlanks(line.text);
    if (listed.empty() || listed[0] == '#') continue;
    if (nameKey(listed) == wanted) return true;
  }
  return false;
}

std::optional<bool> isTurnedAway(DiskInterface& disk, std::string_view playerName) {
  std::optional<std::string> path = resolveDosName(disk, TURNAWAY_FILE_NAME, false);
  if (!path) return false;
  std::unique_ptr<DiskFile> file = disk.open(*path, DiskOpenMode::Read);
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  int64_t got;
  while ((got = file->read(buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  file->close();
  // Half a file gives no answer: the name may stand in the part that was not read.
  if (got < 0) return std::nullopt;
  return turnAwayListHas(text, playerName);
}
