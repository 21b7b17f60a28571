/*
 * Both functions turn their input into code points and pass them to one escaping step, so the same
 * controls are escaped whatever the source. A backslash is not escaped itself, which is why
 * escaping a text twice changes nothing more.
 */
#include "common/log_text.h"

#include <cstdio>

#include "common/cp437.h"
#include "common/utf8.h"

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";

void appendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 15];
}

// A decoded code point, written as the rule says.
void appendEscapedPoint(std::string& out, char32_t point) {
  if (point < 0x20 || point == 0x7F) {
    appendByteEscape(out, static_cast<unsigned char>(point));
  } else if ((point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029) {
    char text[16];
    std::snprintf(text, sizeof text, "\\u{%04X}", static_cast<unsigned>(point));
    out += text;
  } else {
    appendUtf8(out, point);
  }
}

}  // namespace

std::string cp437LogText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) appendEscapedPoint(out, cp437HighCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string outsideLogText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t point = 0;
    size_t length = utf8SequenceAt(bytes, point);
    if (length == 0) {
      appendByteEscape(out, static_cast<unsigned char>(bytes[0]));
      // Only one byte is skipped, so decoding resumes at the next: E2 82 78 gives \xE2, \x82 and
      // then a plain x.
      length = 1;
    } else {
      appendEscapedPoint(out, point);
    }
    bytes.remove_prefix(length);
  }
  return out;
}
