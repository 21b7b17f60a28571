// Case-insensitive replace-all, used to clean the game's key.
#pragma once

constexpr int REPLACE_TEXT_SIZE = 500;  // text, terminator included
constexpr int REPLACE_FIND_SIZE = 200;  // search text, terminator included

// Replaces every occurrence of find in text (compared without regard to
// case) by replacement, pass after pass. A first-character match at a code
// below 'a' upper-cases the first character of replacement in place. The
// text's storage must hold REPLACE_TEXT_SIZE bytes; a replacement that
// would make the text longer than that is not made.
void replaceAll(const char* find, char* replacement, char* text);
