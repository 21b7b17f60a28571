// The hand-off: the file TEMP<channel>.TMP that the game writes before it
// passes a player to the module.
#pragma once

#include <cstdint>

constexpr int16_t HANDOFF_MISSING = 0;  // the file cannot be opened
constexpr int16_t HANDOFF_LOADED = 1;   // visit record filled, player record read
constexpr int16_t HANDOFF_INVALID = 2;  // the file was there but not valid; it is gone

// Reads and deletes the current channel's hand-off file, fills its
// VisitRecord and reads the player's record. Error texts go to the output
// buffer; nothing is sent.
int16_t loadHandOff();

constexpr int HANDOFF_KEY_LIMIT = 10;     // line 1: at most 9 characters with the line feed
constexpr int HANDOFF_NUMBER_LIMIT = 50;  // line 2: at most 49 characters

// 1 when the `length` characters at key can name the game's folder: 1 to 8
// characters, none of them a backslash, a slash, a colon, a blank or a
// control character, and neither "." nor "..".
int isGameKeyName(const char* key, int length);

struct HostFile;

// After `line` was read with a limit of `size` bytes: 1 when the read
// stopped inside a longer line, which then goes on past it. A full read is
// followed by a read of one character more, to see whether the line ends.
int lineGoesOnPastRead(HostFile* file, const char* line, int size);

// 1 when line holds a number from 0 to 32767, with blanks (space, tab)
// around it and carriage returns and line feeds at its end allowed; the
// number is then stored in value, which is otherwise left alone.
int parseNumberLine(const char* line, int16_t& value);
