/*
 * Keeps a caller's line character by character until a carriage return joins it into last_, so
 * that a backspace removes a whole character however many UTF-8 bytes it has. Text is wiped before
 * its storage is let go, since it may be a password.
 */
#include "bbs/terminal/typed_line.h"

#include "common/wipe_text.h"

namespace {

constexpr char CR = '\r';
constexpr char BACKSPACE = '\b';
constexpr char DEL = '\x7F';

// Compared as unsigned, because char may be signed and code page 437 letters from 128 up would
// turn negative.
bool takenIntoALine(char c) {
  auto byte = static_cast<unsigned char>(c);
  return (byte >= 32 && byte <= 126) || byte >= 128;
}

}  // namespace

void TypedLine::take(const TypedCharacter& character) {
  if (character.cp437 == CR) {
    // Also sets exact back to true, so a lossy character in the previous line does not mark this
    // one.
    forgetLast();
    size_t size = 0;
    for (const TypedCharacter& typed : typing_) size += typed.utf8.size();
    last_.utf8.reserve(size);  // no copy left behind by a growing string
    last_.cp437.reserve(typing_.size());
    for (TypedCharacter& typed : typing_) {
      last_.utf8 += typed.utf8;
      last_.cp437 += typed.cp437;
      last_.exact = last_.exact && typed.exact;
      wipeText(typed.utf8);
    }
    typing_.clear();
    return;
  }
  if (character.cp437 == BACKSPACE || character.cp437 == DEL) {
    if (!typing_.empty()) {
      wipeText(typing_.back().utf8);
      typing_.pop_back();
    }
    return;
  }
  // The limit counts characters, not bytes: four "é" fill a limit of 4 with 8 bytes of UTF-8.
  if (takenIntoALine(character.cp437) && typing_.size() < limit_) typing_.push_back(character);
}

void TypedLine::forgetLast() {
  wipeText(last_.utf8);
  wipeText(last_.cp437);
  last_.exact = true;
}

void TypedLine::clear() {
  for (TypedCharacter& typed : typing_) wipeText(typed.utf8);
  typing_.clear();
  forgetLast();
}
