/*
 * Converts UTF-8 text to code page 437 one character at a time: the decoder gives each character
 * and its length, and a search of the upper half gives its byte. The first fault discards what was
 * converted so far, so a caller gets no partial text.
 */
#include "host/cp437.h"

#include <cstdio>

#include "common/log_text.h"

std::optional<unsigned char> cp437ByteOf(char32_t character) {
  if (character < 0x80) return static_cast<unsigned char>(character);
  // Searched, not indexed: the host converts a file once, at start-up.
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    auto high = static_cast<unsigned char>(byte);
    if (cp437HighCodePoint(high) == character) return high;
  }
  return std::nullopt;
}

namespace {

std::string codePointText(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

}  // namespace

std::optional<std::string> utf8ToCp437(std::string_view utf8, Utf8Fault* fault) {
  std::string out;
  // A character takes at least one UTF-8 byte and becomes exactly one here, so this room suffices.
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    char32_t character = 0;
    size_t length = utf8SequenceAt(utf8.substr(at), character);
    if (length == 0) {
      if (fault) *fault = Utf8Fault{at, "bytes that are not UTF-8"};
      return std::nullopt;
    }
    std::optional<unsigned char> byte = cp437ByteOf(character);
    if (!byte) {
      if (fault) *fault = Utf8Fault{at, codePointText(character) + " has no code page 437 form"};
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
    at += length;
  }
  return out;
}
