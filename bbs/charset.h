// The caller's character set. The host, the module and its files speak code
// page 437; a modern terminal expects UTF-8. With Charset::Utf8 the text for
// the caller is turned into UTF-8 and what the caller types is turned back
// into code page 437, with glibc's iconv (CP437 is in its gconv modules).
// A typed character that code page 437 has no form for becomes "?".
//
// Ownership: one CharsetConverter per connection, owned by it: it keeps the
// first bytes of a UTF-8 sequence that the next packet finishes.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

enum class Charset {
  Cp437,  // bytes pass as they are (the default)
  Utf8,   // converted both ways
};

// "cp437" or "utf8"; nullopt for anything else.
std::optional<Charset> charsetNamed(std::string_view name);

class CharsetConverter {
 public:
  explicit CharsetConverter(Charset charset);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // false when iconv could not open the conversion (no CP437 module, no
  // memory): nothing should be converted with it then.
  bool ready() const { return ready_; }

  // Code page 437 text for the caller, in the caller's character set.
  std::string toCaller(std::string_view cp437);
  // Bytes the caller typed, as code page 437. The start of a UTF-8 sequence
  // at the end is kept for the next call; a malformed byte becomes "?".
  std::string fromCaller(std::string_view typed);

 private:
  Charset charset_;
  bool ready_ = true;
  iconv_t toUtf8_ = reinterpret_cast<iconv_t>(-1);
  iconv_t fromUtf8_ = reinterpret_cast<iconv_t>(-1);
  std::string partial_;  // an unfinished UTF-8 sequence, at most 3 bytes
};

// Code page 437 text as UTF-8, for tools that print the game's names; ""
// when the system's iconv has no CP437.
std::string cp437ToUtf8(std::string_view cp437);
