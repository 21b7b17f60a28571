// The lines of BANNED.TXT and ALLOWED.TXT:
//   ADDRESS[/BITS] [until=YYYY-MM-DDTHH:MM:SSZ] [# reason]
// (ALLOWED.TXT without until=). Blank lines and lines starting with "#"
// are comments; a line that is neither a comment nor an entry is kept in
// the file, means nothing, and is reported so the sysop can mend it. A
// UTF-8 byte-order mark at the start of the file is skipped.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/defence/address.h"

struct ListEntry {
  Network network;
  std::optional<std::chrono::system_clock::time_point> until;  // none: for good
  std::string reason;                                          // "" when none given
};

enum class ListLineKind { Comment, Entry, Malformed };

struct ListLine {
  ListLineKind kind = ListLineKind::Comment;
  ListEntry entry;  // for an Entry
};

// One line, without its line end; `withExpiry` allows until=.
ListLine parseListLine(std::string_view line, bool withExpiry);
// Every line of a file's text, in order.
std::vector<ListLine> parseList(std::string_view text, bool withExpiry);
// The entry as a line of the file, without its line end. A reason's
// control characters become blanks, so one entry is always one line.
std::string listLineText(const ListEntry& entry);
// Whether the entry holds at `now` (an expired ban does not).
bool entryInForce(const ListEntry& entry, std::chrono::system_clock::time_point now);
