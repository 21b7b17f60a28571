// Whether a caller's client sends a line at a time ("v" and its line end
// together) instead of each key as it is typed. Three things tell, and any
// one of them is enough:
//   - the negotiation: the client refused character-at-a-time or asked for a
//     line mode, or did not agree to it within the probe's second (changes
//     of mind mid-call follow);
//   - the terminal type: a MUD client (bbs/terminal/terminal_types.h);
//   - what it sends: one key and its line end arriving together in two reads
//     in a row, and never a key in a read without a line end at its end.
// The host then takes a line end right after a key its keystroke
// interceptor took as the end of that key's line (Host::setLineAtATime).
//
// A plain state machine: the server feeds it what it learns and asks for
// the verdict, so it is tested without sockets.
#pragma once

#include <string>
#include <string_view>

#include "bbs/terminal/caller_link.h"

class LineSending {
 public:
  // The link's negotiation now, in its own words for the log; secondOver:
  // the probe's second has passed, so an answer not given is a refusal.
  void negotiated(NegotiatedSending sending, std::string_view words, bool secondOver);
  void terminalTypeIs(std::string_view type);
  // The characters of one read, as the link gives them (line ends as
  // carriage returns). A read with an escape in it (a terminal's answer to
  // the probe, an arrow key) tells nothing.
  void read(std::string_view characters);

  bool lines() const { return byNegotiation_ || byTerminalType_ || bySending_; }
  // What told, for the log: "" while it sends characters.
  std::string reason() const;

 private:
  bool byNegotiation_ = false;
  bool byTerminalType_ = false;
  bool bySending_ = false;
  std::string negotiation_;    // the link's words when it told
  std::string terminalType_;
  bool unanswered_ = false;    // told by an answer that never came
  int keyLinesInARow_ = 0;
  bool keySentAlone_ = false;  // a key came in a read without its line end
};
