// Whoever watches what one caller's terminal receives: a recorder, a live
// view, a call held for a caller who comes back. The connection
// (bbs/connection.h) tells its observers at the one place every byte for
// the caller passes, Connection::send.
//
// What an observer receives is the terminal's own stream: the bytes as sent,
// in the caller's character set, after the set's conversion and the link's
// line ends (telnet's and the console's CR LF), with none of the
// protocol's own bytes (telnet's negotiation and doubled IAC, WebSocket
// frames, SSH packets). Fed to a terminal emulator in that set, they draw
// the caller's screen. Bytes that go out before a connection exists (a
// refusal at the accept, rlogin's handshake, the web's HTTP pages) are no
// caller's and reach no observer.
//
// Ownership: the observer's owner attaches and detaches it; the connection
// only points at it. Every call comes on the server's event loop, inside
// the call that sends (possibly a call into the host): an observer keeps
// what it needs and returns, does no input or output of its own that could
// wait, and never calls back into the connection's sending. An observer
// may detach itself (or another) during a notice. After callEnded the
// connection forgets every observer.
#pragma once

#include <string_view>

#include "bbs/terminal/charset.h"
#include "bbs/game/game.h"

// The caller's window, as its terminal told it; 0 when it never said.
struct WindowSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const WindowSize&) const = default;
};

class OutputObserver {
 public:
  virtual ~OutputObserver() = default;
  // Bytes the caller's terminal is sent, in order, in `charset` (the set
  // in use when they were sent: a caller may switch at the name prompt).
  virtual void output(std::string_view bytes, Charset charset) = 0;
  // The caller's window changed (an SSH caller's window-change request).
  // The size when the observer was attached is Connection::window().
  virtual void windowChanged(WindowSize size) { (void)size; }
  // The call has ended, and how; nothing more follows.
  virtual void callEnded(CallEnd how) { (void)how; }
};
