/*
 * Decodes, checks and encodes UTF-8 one sequence at a time. utf8SequenceAt accepts only complete
 * valid sequences; utf8SequenceUnfinished tells a caller whether a refused start could still be
 * completed by more bytes. Both must agree on which leads and second bytes are valid.
 */
#include "common/utf8.h"

namespace {

// The length of the sequence a lead byte starts; 0 when it starts none.
size_t sequenceLengthOf(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and leads above F4 only points past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

// The bytes must not be empty, since the first is read at once. On a 0 result point may hold a
// partial value and means nothing.
size_t utf8SequenceAt(std::string_view bytes, char32_t& point) {
  auto at = [&bytes](size_t index) { return static_cast<unsigned char>(bytes[index]); };
  unsigned char lead = at(0);
  size_t length;
  char32_t smallest;
  if (lead < 0x80) {
    point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t index = 1; index < length; ++index) {
    if ((at(index) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
    point = (point << 6) | (at(index) & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes must reach, and so is refused.
  if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

bool utf8SequenceUnfinished(std::string_view bytes) {
  if (bytes.empty()) return false;
  auto at = [&bytes](size_t index) { return static_cast<unsigned char>(bytes[index]); };
  unsigned char lead = at(0);
  size_t length = sequenceLengthOf(lead);
  // A lone ASCII byte, an invalid lead or enough bytes for the full length leaves nothing to wait
  // for.
  if (length < 2 || bytes.size() >= length) return false;
  for (size_t index = 1; index < bytes.size(); ++index) {
    unsigned char low = 0x80, high = 0xBF;
    // The second byte keeps out overlong forms, surrogates and points past
    // U+10FFFF, as the whole sequence's check does.
    if (index == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // E2 82 may still be finished, but E0 80 never can, as E0 needs A0 or more next.
    if (at(index) < low || at(index) > high) return false;
  }
  return true;
}

// Does not check the point. U+20AC splits into 2, 2 and 2C, giving E2 82 AC.
void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}
