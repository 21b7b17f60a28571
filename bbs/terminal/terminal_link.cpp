/*
 * Translates line ends both ways between a raw terminal and the host, leaving other bytes as they
 * are. The two directions keep separate flags, which live across calls because a carriage return
 * and its line feed may be split between them.
 */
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
    // Only an LF straight after a CR is dropped: "\r\ny" gives "\ry", but "\n\n" gives two CRs.
    bool folded = afterCarriageReturn_ && c == LF;
    afterCarriageReturn_ = false;
    if (folded) continue;
    if (c == LF) c = CR;
    else if (c == CR) afterCarriageReturn_ = true;
    characters += c;
  }
  return characters;
}

// Runs up to each LF appended at once.
void TerminalLink::terminalBytes(std::string_view text, std::string& out) {
  while (!text.empty()) {
    size_t lineEnd = text.find(LF);
    size_t run = lineEnd == std::string_view::npos ? text.size() : lineEnd;
    if (run > 0) {
      out.append(text.data(), run);
      // An empty run leaves the flag alone, so a CR that ended the previous call still spares the
      // LF a second one.
      sentCarriageReturn_ = text[run - 1] == CR;
    }
    if (lineEnd == std::string_view::npos) break;
    if (!sentCarriageReturn_) out += CR;
    out += LF;
    sentCarriageReturn_ = false;
    text.remove_prefix(run + 1);
  }
}

void TerminalLink::transmit(std::string_view terminal) {
  if (!terminal.empty()) wire_(terminal);
}
