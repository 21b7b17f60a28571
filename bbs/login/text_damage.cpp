/*
 * Tests on the raw bytes of a sysop's text file: typedFieldDamage says why a field is damaged, and
 * withoutDamagedBytes drops just the bytes it objects to. takeByteOrderMark comes first, as its
 * answer is the `reSaved` both of them need.
 */
#include "bbs/login/text_damage.h"

bool takeByteOrderMark(std::string_view& bytes) {
  if (bytes.substr(0, UTF8_BYTE_ORDER_MARK.size()) != UTF8_BYTE_ORDER_MARK) return false;
  bytes.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
  return true;
}

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::optional<std::string> typedFieldDamage(std::string_view field, bool reSaved) {
  for (char c : field) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0) return std::string("a NUL");
    if (isControl(byte)) return std::string("a control character");
  }
  // A pass of its own, so that a NUL or control character anywhere in the field is the reason
  // given, even when a high byte stands before it.
  for (char c : field) {
    if (reSaved && static_cast<unsigned char>(c) > 127) {
      return std::string("a byte above 127 in a file an editor saved as UTF-8 (it begins with a "
                         "byte-order mark)");
    }
  }
  return std::nullopt;
}

std::string withoutDamagedBytes(std::string_view field, bool reSaved) {
  std::string kept;
  for (char c : field) {
    auto byte = static_cast<unsigned char>(c);
    if (isControl(byte) || (reSaved && byte > 127)) continue;
    kept += c;
  }
  return kept;
}

std::string damageText(std::string_view fileName, const DamagedLine& line) {
  return std::string(fileName) + " line " + std::to_string(line.number) + ": " + line.why;
}
