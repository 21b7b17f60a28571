// The UTF-8 byte-order mark, which many editors put at the start of a file
// they save as UTF-8. The BBS's own text files are read without it.
#pragma once

#include <string_view>

inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

inline bool startsWithByteOrderMark(std::string_view text) {
  return text.substr(0, UTF8_BYTE_ORDER_MARK.size()) == UTF8_BYTE_ORDER_MARK;
}

// The text without a byte-order mark at its start.
inline std::string_view withoutByteOrderMark(std::string_view text) {
  if (startsWithByteOrderMark(text)) text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
  return text;
}
