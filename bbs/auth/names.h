// Callers' and players' names, in the one form they are compared in.
//
// A name is code page 437 text, the game's set, whatever the caller's
// terminal speaks (the login converts first). Two names are one player when
// their keys are equal: the game's colour codes taken out, blanks (space,
// tab, and byte 255, code page 437's no-break space) dropped at the ends and
// each run of them inside made one space, and ASCII letters folded to lower
// case. Letters above 127 are not folded: code page 437 has no one rule for
// them, and a fold that guessed would join players who are not the same.
// Every place that asks "is this that player?" (the login, the turn-away
// list, the pause after a wrong password, the users file) asks nameKey.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Characters of a new player's name, counted as typed (colour codes and
// all) once its blanks are tidied: the bytes its record stores.
constexpr size_t NEW_NAME_LIMIT = 20;

// Space, tab or byte 255.
bool isNameBlank(char c);
// Blanks dropped at both ends and each run of them inside made one space.
std::string tidyBlanks(std::string_view text);
// The game's colour codes (an accent and a character, or an accent, "r" and
// a character) taken out, as the game's own translation takes them out.
std::string withoutColourCodes(std::string_view name);
// The name as a caller reads it: colour codes out, blanks tidied. The users
// file and the log know a player by it.
std::string plainName(std::string_view name);
// The comparison form: plainName with ASCII letters in lower case.
std::string nameKey(std::string_view name);
// Whether the two are one player's name.
bool namesMatch(std::string_view first, std::string_view second);

// Not empty, and no control character (below 32, or 127) in it: code page
// 437 letters above 127 are fine, and so is the game's colour accent.
bool isPrintableName(std::string_view name);

// Why a name cannot be a new player's, for one whose blanks are tidied;
// nullopt when it can. The text is what the caller is told.
std::optional<std::string> newNameRefusal(std::string_view tidiedName);
