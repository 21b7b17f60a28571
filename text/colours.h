// The game's colour codes: a grave accent and a code character (or accent,
// "r" and a digit for a background) become ANSI escape sequences.
#pragma once

#include <cstddef>

constexpr size_t COLOUR_TEXT_SIZE = 1000;  // translated text, terminator included

// Returns the translated text in new storage that the caller owns and
// frees with delete[], or null when that storage cannot be taken. The
// translation stops where the next character or sequence would not fit in
// COLOUR_TEXT_SIZE - 1 characters.
char* translateColours(const char* text);

// Appends one character and a new terminator; the caller guarantees room.
void appendChar(char* text, char character);
