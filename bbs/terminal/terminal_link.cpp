#include "bbs/terminal/terminal_link.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

}  // namespace

std::string TerminalLink::received(const char* bytes, size_t count) {
  std::string characters;
  characters.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    bool folded = afterCarriageReturn_ && c == LF;
    afterCarriageReturn_ = false;
    if (folded) continue;
    if (c == LF) c = CR;
    else if (c == CR) afterCarriageReturn_ = true;
    characters += c;
  }
  return characters;
}

std::string TerminalLink::terminalBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text) {
    if (c == LF && !sentCarriageReturn_) out += CR;
    out += c;
    sentCarriageReturn_ = c == CR;
  }
  return out;
}

void TerminalLink::transmit(std::string_view terminal) {
  if (!terminal.empty()) wire_(terminal);
}
