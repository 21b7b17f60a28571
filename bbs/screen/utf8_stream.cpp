/*
 * Makes whole, valid UTF-8 of a caller's output. take() puts the bytes held from the last send
 * before the new ones, holds back an unfinished end and marks what cannot be UTF-8; finish() comes
 * last and gives up on what is still held.
 */
#include "bbs/screen/utf8_stream.h"

#include "common/cp437.h"
#include "common/utf8.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The bytes at the end that start a UTF-8 sequence without finishing it.
size_t unfinishedTail(std::string_view text) {
  // A character has at most four bytes, so an unfinished one has at most three: for "a\xE2\x95",
  // back 1 finds no start and back 2 returns 2.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    if (utf8SequenceUnfinished(text.substr(text.size() - back))) return back;
  }
  return 0;
}

}  // namespace

std::string cp437AsUtf8(std::string_view cp437) {
  std::string utf8;
  utf8.reserve(cp437.size() + cp437.size() / 2);
  for (char c : cp437) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      appendUtf8(utf8, cp437HighCodePoint(byte));
    }
  }
  return utf8;
}

std::string Utf8Stream::take(std::string_view utf8) {
  std::string joined = std::move(held_);
  // A moved-from string may still hold anything.
  held_.clear();
  joined.append(utf8);
  std::string_view rest = joined;
  size_t tail = unfinishedTail(rest);
  held_.assign(rest.substr(rest.size() - tail));
  rest.remove_suffix(tail);
  std::string out;
  out.reserve(rest.size());
  while (!rest.empty()) {
    char32_t point = 0;
    size_t length = utf8SequenceAt(rest, point);
    if (length == 0) {
      out += kReplacement;
      // One byte only, so that "\xFFok" keeps its "ok".
      rest.remove_prefix(1);
      continue;
    }
    out.append(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  return out;
}

std::string Utf8Stream::finish() {
  bool any = !held_.empty();
  held_.clear();
  return any ? std::string(kReplacement) : std::string();
}
