// Code page 437: the one table of its characters (IBM's, which glibc's
// CP437 agrees with), for the log, the host and the callers' character
// sets alike; and UTF-8 to code page 437, for the texts a sysop edits in a
// UTF-8 editor. A table of our own rather than iconv, so that the
// stand-in host needs nothing beyond the C++ standard library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The Unicode code point of a code page 437 byte: ASCII (0 to 127) is
// itself, the upper half as IBM drew it.
char32_t cp437HighCodePoint(unsigned char byte);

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
