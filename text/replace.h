// Case-insensitive replace-all, used to clean the game's key.
#pragma once

constexpr int REPLACE_TEXT_SIZE = 500;  // text, terminator included
constexpr int REPLACE_FIND_SIZE = 200;  // search text, terminator included

// Replaces every occurrence of find in text (compared without regard to
// case, a to z only) by replacement, pass after pass, each pass scanning
// from the start again. A first-character match at a code below 'a'
// upper-cases the first character of replacement in place, where it stays.
//
// The text's storage must hold REPLACE_TEXT_SIZE bytes. An empty find, a
// find of REPLACE_FIND_SIZE characters or more, or a text of
// REPLACE_TEXT_SIZE characters or more leaves the text unchanged; a
// replacement that would make the text longer than REPLACE_TEXT_SIZE - 1
// characters is not made and the routine ends there. A replacement that
// contains find therefore stops at that limit, or, when it equals find but
// for case, after the first pass that changes nothing.
void replaceAll(const char* find, char* replacement, char* text);
