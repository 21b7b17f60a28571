// The caller's character set. The host, the module and its files speak code
// page 437; a modern terminal expects UTF-8. With Charset::Utf8 the text for
// the caller is turned into UTF-8 and what the caller types is turned back
// into code page 437, through the one code page 437 table and UTF-8
// decoder (common/cp437.h, common/utf8.h); the conversions are lookups.
// A typed character that code page 437 has no form for becomes "?" for the
// host, and is marked as not exact, so that a name is never stored through
// that loss (bbs/terminal/typed_line.h).
//
// Ownership: one CharsetConverter per connection, owned by it: it keeps the
// first bytes of a UTF-8 sequence that the next packet finishes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class Charset {
  Cp437,  // bytes pass as they are
  Utf8,   // converted both ways
};

// "cp437" or "utf8"; nullopt for anything else.
std::optional<Charset> charsetNamed(std::string_view name);
// The name charsetNamed takes.
std::string_view charsetName(Charset charset);
// The other one: what `*` at the name prompt switches to.
Charset otherCharset(Charset charset);

// One character as the caller typed it.
struct TypedCharacter {
  char cp437;        // what the host gets ("?" for a character without a form)
  std::string utf8;  // the character in UTF-8 (the caller's bytes when malformed)
  bool exact;        // false when cp437 is a stand-in for what was typed
};

class CharsetConverter {
 public:
  explicit CharsetConverter(Charset charset) : charset_(charset) {}

  Charset charset() const { return charset_; }
  // From now on; an unfinished UTF-8 sequence of the old set is dropped.
  void setCharset(Charset charset);

  // Code page 437 text for the caller, in the caller's character set.
  std::string toCaller(std::string_view cp437) const;
  // The same, appended to `out`.
  void appendToCaller(std::string_view cp437, std::string& out) const;
  // Whether the caller's text differs from code page 437 at all.
  bool converts() const;
  // Bytes the caller typed, as code page 437. The start of a UTF-8 sequence
  // at the end is kept for the next call; a malformed byte becomes "?".
  std::string fromCaller(std::string_view typed);
  // The same, one character at a time.
  void fromCaller(std::string_view typed, const std::function<void(const TypedCharacter&)>& each);
  // The start of a UTF-8 sequence is waiting for its end.
  bool unfinished() const { return !partial_.empty(); }

 private:
  Charset charset_;
  std::string partial_;  // an unfinished UTF-8 sequence, at most 3 bytes
};

// Code page 437 text as UTF-8, for tools that print the game's names.
std::string cp437ToUtf8(std::string_view cp437);
// A name from the game's files for the sysop's terminal: control
// characters as "?", so that a name cannot send escape sequences, in UTF-8.
std::string cp437ForSysopScreen(std::string_view cp437);
// UTF-8 text as code page 437 when every character has a form there;
// nullopt otherwise (malformed, or a character code page 437 lacks).
std::optional<std::string> utf8ToCp437Exactly(std::string_view utf8);
