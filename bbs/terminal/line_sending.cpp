/*
 * Gathers signs that a client sends whole lines instead of single keys: the negotiation, the
 * terminal type's name, and the way keys arrive. reason() names the first that holds, in that
 * order, or gives "" when none does.
 */
#include "bbs/terminal/line_sending.h"

#include "bbs/terminal/idle.h"
#include "bbs/terminal/terminal_types.h"

namespace {

constexpr char CR = '\r';
constexpr char ESC = '\x1B';

}  // namespace

void LineSending::negotiated(NegotiatedSending sending, std::string_view words,
                             bool secondOver) {
  unanswered_ = sending == NegotiatedSending::Unanswered && secondOver;
  byNegotiation_ = sending == NegotiatedSending::Lines || unanswered_;
  negotiation_ = byNegotiation_ ? std::string(words) : std::string();
}

void LineSending::terminalTypeIs(std::string_view type) {
  terminalType_ = std::string(type);
  byTerminalType_ = sendsWholeLines(type);
}

void LineSending::read(std::string_view characters) {
  bool keys = false;
  for (char c : characters) {
    // An ESC anywhere makes the whole read count for nothing, either way.
    if (c == ESC) return;
    keys = keys || (c != CR && countsAsKey(c));
  }
  if (!keys) return;  // negotiation, empty lines: they tell nothing
  if (characters.back() != CR) {
    keySentAlone_ = true;
    bySending_ = false;
    keyLinesInARow_ = 0;
    return;
  }
  // A longer line (a name) could come from any client: it neither tells
  // nor breaks the row.
  if (characters.size() == 2) ++keyLinesInARow_;
  // Two reads of one key and its CR, such as "y\r" and then "n\r", are enough, but not once keys
  // have come without a CR: keySentAlone_ is not cleared here.
  if (keyLinesInARow_ >= 2 && !keySentAlone_) bySending_ = true;
}

std::string LineSending::reason() const {
  if (byNegotiation_) {
    std::string how = unanswered_ ? "not agreed to character-at-a-time within the second"
                                  : "negotiated";
    return negotiation_.empty() ? how : how + ": " + negotiation_;
  }
  if (byTerminalType_) return "terminal type " + terminalType_;
  if (bySending_) return "its keys come with their line ends";
  return "";
}
