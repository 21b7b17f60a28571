// What a connection speaks between its byte stream and the host's
// characters: telnet over a socket (bbs/telnet/telnet_link.h) or a plain terminal
// (bbs/terminal/terminal_link.h). The character set lies outside it: text is
// converted before terminalBytes() and after received(). Output goes in
// two steps so that the connection can show its observers the terminal's
// own bytes between them (bbs/server/connection.h: Connection::send).
//
// Ownership: owned by its connection. The wire sink is called during
// start, received and transmit, never later; it must outlive the link.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// What a link's negotiation tells of how the client sends: telnet's
// character-at-a-time is the server's echo with go-ahead suppressed.
enum class NegotiatedSending {
  NotNegotiated,  // the protocol has no such negotiation
  Unanswered,     // not agreed yet, nor refused
  Characters,     // each key as it is typed
  Lines,          // refused, or a line mode (LINEMODE) asked for
};

class CallerLink {
 public:
  // Receives the bytes to write to the stream.
  using WireSink = std::function<void(std::string_view bytes)>;

  virtual ~CallerLink() = default;
  // Called once, first: what the link says before any text.
  virtual void start() {}
  // Bytes from the stream; returns the caller's characters for the host.
  virtual std::string received(const char* bytes, size_t count) = 0;
  // Text for the caller as its terminal receives it, appended to `out`:
  // the protocol's line ends. Keeps what it needs to know of the text
  // before (a CR last).
  virtual void terminalBytes(std::string_view text, std::string& out) = 0;
  // The terminal's bytes that terminalBytes() made, framed by the protocol
  // (telnet doubles IAC) and written to the wire sink.
  virtual void transmit(std::string_view terminal) = 0;
  // The link met a fault it cannot go on from: the connection should end.
  virtual bool failed() const { return false; }
  // The terminal's type name, if the protocol told it; "" otherwise.
  virtual std::string terminalType() const { return ""; }
  // Why, for the log, once failed() is true.
  virtual std::string_view failure() const { return "protocol failure"; }
  virtual NegotiatedSending negotiatedSending() const { return NegotiatedSending::NotNegotiated; }
  // The client's answers behind it, for the log ("" without negotiation).
  virtual std::string negotiation() const { return ""; }
  // The client shows what is typed itself: the host's echo would show it
  // twice.
  virtual bool callerEchoes() const { return false; }
  // A secret (a password) is being typed, or no longer: a client that shows
  // what is typed is asked not to meanwhile.
  virtual void secretTyping(bool secret) { (void)secret; }
};
