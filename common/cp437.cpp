/*
 * Maps between code page 437 and Unicode with one table for the upper 128 bytes; the lower 128 are
 * the same in both. The table is indexed for a byte and searched for a character, so the two
 * directions cannot disagree. Text is decoded one UTF-8 sequence at a time, and the first fault
 * drops the whole result.
 */
#include "common/cp437.h"

#include <array>
#include <cstdio>

#include "common/utf8.h"

namespace {

// Code page 437's upper half, as IBM drew it.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t cp437HighCodePoint(unsigned char byte) {
  return byte < 0x80 ? byte : kCp437High[byte - 0x80];
}


// U+2588, for example, is met when the search reaches 0xDB, entry 0x5B of the table.
std::optional<unsigned char> cp437ByteOf(char32_t character) {
  if (character < 0x80) return static_cast<unsigned char>(character);
  // Searched, not indexed: the host converts a file once, at start-up.
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    // The counter is wider than a byte: an unsigned char would wrap from 0xFF to 0 and the loop
    // would never end.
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
  // Each character takes at least one byte of UTF-8 and gives exactly one here, so the output
  // never outgrows this.
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    char32_t character = 0;
    size_t length = utf8SequenceAt(utf8.substr(at), character);
    // Must come before the advance below: with a length of 0 the loop would stay at the same place
    // for ever.
    if (length == 0) {
      if (fault) *fault = Utf8Fault{at, "bytes that are not UTF-8"};
      return std::nullopt;
    }
    std::optional<unsigned char> byte = cp437ByteOf(character);
    if (!byte) {
      // at still points to the character's first byte: "price " before a euro sign gives offset 6.
      if (fault) *fault = Utf8Fault{at, codePointText(character) + " has no code page 437 form"};
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
    at += length;
  }
  return out;
}
