// Code page 437 from UTF-8, for the texts a sysop edits in a UTF-8 editor.
// The host reads the code page from the log's own table and UTF-8 decoder
// (common/log_text.h) rather than calling iconv, so that the stand-in host
// needs nothing beyond the C++ standard library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The code page 437 byte of a Unicode character: ASCII (0 to 127) is itself,
// the rest is looked up in the code page's upper half; nullopt when there
// is none.
std::optional<unsigned char> cp437ByteOf(char32_t character);

struct Utf8Fault {
  size_t offset = 0;  // where the character or malformed bytes start
  std::string what;   // what is wrong, for the sysop
};

// The UTF-8 text in code page 437, whole or not at all: nullopt, with the
// first fault in `fault`, when a byte sequence is not UTF-8 (overlong forms
// and surrogates included) or a character has no code page 437 form.
std::optional<std::string> utf8ToCp437(std::string_view utf8, Utf8Fault* fault = nullptr);
