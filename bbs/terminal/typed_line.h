// The line a caller is typing, as they typed it. The host's own line holds
// code page 437, where a character without a form there is "?": a name
// made from that line would be a different name ("Łukasz" and "Żukasz"
// both "?ukasz"), and a password would lose what makes it hard to guess.
// So the server keeps this copy beside the host's, edited by the same keys
// (bbs/host's line rules: carriage return ends it, backspace and DEL take
// the last character back, other control characters are not taken, and a
// full line takes no more), and the login asks for it when a line ends.
//
// Ownership: one per connection. What it holds may be a password: it is
// wiped whenever a character, a line or the whole is let go.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bbs/terminal/charset.h"

class TypedLine {
 public:
  struct Line {
    std::string utf8;   // the line in UTF-8
    std::string cp437;  // the host's line: where a character has no form, "?"
    bool exact = true;  // every character has its code page 437 form
  };

  explicit TypedLine(size_t limit) : limit_(limit) {}
  ~TypedLine() { clear(); }
  TypedLine(const TypedLine&) = delete;
  TypedLine& operator=(const TypedLine&) = delete;

  // The character as the host takes it next.
  void take(const TypedCharacter& character);
  // The line that the last carriage return ended.
  const Line& last() const { return last_; }
  // Wipes the last line (once the login has taken it).
  void forgetLast();
  // Wipes everything: the line being typed and the last one.
  void clear();

 private:
  size_t limit_;                                 // characters, as the host's line
  std::vector<TypedCharacter> typing_;           // the line being typed
  Line last_;
};
