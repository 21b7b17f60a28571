/*
 * Converts UTF-8 text to the character set of the local terminal through iconv, and finds that
 * set's name from the locale. UTF-8 terminals get their text unchanged. If iconv does not know the
 * set, ASCII still passes and other characters become "?".
 */
#include "bbs/screen/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <clocale>

#include "common/utf8.h"

namespace {

// Accepts the usual spellings: "utf-8" becomes "UTF8" once upper-cased and stripped of its dash.
bool isUtf8(std::string codeset) {
  std::transform(codeset.begin(), codeset.end(), codeset.begin(), [](unsigned char c) { return std::toupper(c); });
  codeset.erase(std::remove(codeset.begin(), codeset.end(), '-'), codeset.end());
  return codeset == "UTF8";
}

}  // namespace

TerminalText::TerminalText(std::string codeset) : codeset_(std::move(codeset)) {
  // Tests the member, because the parameter has been moved from.
  if (isUtf8(codeset_)) return;
  iconv_t made = iconv_open(codeset_.c_str(), "UTF-8");
  if (made != reinterpret_cast<iconv_t>(-1)) conversion_ = made;
}

TerminalText::~TerminalText() {
  if (conversion_ != nullptr) iconv_close(static_cast<iconv_t>(conversion_));
}

// One character at a time, so that one the set lacks is one "?".
std::string TerminalText::fromUtf8(std::string_view utf8) const {
  if (isUtf8(codeset_)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t point = 0;
    // At least 1, so that the loop moves on even when no sequence is recognised.
    size_t length = std::max<size_t>(utf8SequenceAt(utf8, point), 1);
    if (point < 0x80 && length == 1) {
      out += utf8[0];
    } else if (conversion_ == nullptr) {
      out += '?';
    } else {
      char converted[16];
      char* input = const_cast<char*>(utf8.data());
      size_t inputLeft = length;
      char* output = converted;
      size_t outputLeft = sizeof converted;
      auto conversion = static_cast<iconv_t>(conversion_);
      if (iconv(conversion, &input, &inputLeft, &output, &outputLeft) == static_cast<size_t>(-1)) {
        out += '?';
      } else {
        // outputLeft is the room not used: 15 left of 16 means one byte to append.
        out.append(converted, sizeof converted - outputLeft);
      }
      // Returns the descriptor to its initial state, so a failed character does not affect the
      // next.
      iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    }
    utf8.remove_prefix(length);
  }
  return out;
}

std::string terminalCodeset() {
  // Without this the program stays in the "C" locale and nl_langinfo() would not report the user's
  // set. It changes LC_CTYPE for the whole process.
  std::setlocale(LC_CTYPE, "");
  return nl_langinfo(CODESET);
}

