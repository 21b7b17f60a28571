// The turn-away file: callers for whom option 1 answers no, so the shop
// turns them away at its door, whatever the message file says.
//
// TURNAWAY.TXT in the BBS directory (any case), written by the sysop: one
// name a line, blanks at either end ignored, lines starting with "#" are
// comments. A name matches in the one form of bbs/auth/names.h: without regard to
// ASCII case, colour codes or runs of blanks. A missing file turns nobody away.
// The file is read at each login, so an edit counts from the next one.
#pragma once

#include <optional>
#include <string_view>

#include "host/disk.h"

constexpr const char* TURNAWAY_FILE_NAME = "TURNAWAY.TXT";

// Whether the file's text lists the player's name.
bool turnAwayListHas(std::string_view fileText, std::string_view playerName);

// Whether the BBS directory's turn-away file lists the player's name;
// nullopt when the file is there but cannot be read.
std::optional<bool> isTurnedAway(DiskInterface& disk, std::string_view playerName);
