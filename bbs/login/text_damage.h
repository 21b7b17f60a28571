// Damage in a sysop's text file of names (USERS.TXT, and any file of the
// same kind): lines that no program of ours wrote and no caller could have
// typed, found so that they are reported and claim nothing, never read as
// something else.
//
// Two kinds of damage:
//  - a field holding a byte no caller types: a NUL, a control character
//    (below 32, or 127);
//  - a file that begins with a UTF-8 byte-order mark was saved again by an
//    editor that took it for UTF-8 text; names are stored as code page 437
//    bytes, so every line of such a file that holds a byte above 127 may
//    have been re-encoded, and counts as damaged.
//
// Pure functions over bytes, for the server's loading, the sysop's
// `users list` and `check`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Takes a leading byte-order mark off `bytes`; whether there was one.
bool takeByteOrderMark(std::string_view& bytes);

// Why the field is not one a caller could type; nullopt when it is.
// `reSaved`: the file began with a byte-order mark.
std::optional<std::string> typedFieldDamage(std::string_view field, bool reSaved);

// The field without the bytes that make it damaged (NUL and controls; and,
// in a re-saved file, the bytes above 127): the name it most likely was,
// which a new caller must not take.
std::string withoutDamagedBytes(std::string_view field, bool reSaved);

// One damaged line of a file, kept byte for byte.
struct DamagedLine {
  size_t number = 0;  // from 1, as an editor counts
  std::string bytes;  // the line, without its line end
  std::string why;    // "a control character in the name", ...
};

// "USERS.TXT line 3: a NUL in the name" (the line's bytes are not shown:
// they may hold a hash).
std::string damageText(std::string_view fileName, const DamagedLine& line);
