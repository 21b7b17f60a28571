// What a connection speaks between its byte stream and the host's
// characters: telnet over a socket (bbs/telnet/telnet_link.h) or a plain terminal
// (bbs/terminal/terminal_link.h). The character set lies outside it: text is
// converted before send() and after received().
//
// Ownership: owned by its connection. The wire sink is called during
// start, received and send, never later; it must outlive the link.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class CallerLink {
 public:
  // Receives the bytes to write to the stream.
  using WireSink = std::function<void(std::string_view bytes)>;

  virtual ~CallerLink() = default;
  // Called once, first: what the link says before any text.
  virtual void start() {}
  // Bytes from the stream; returns the caller's characters for the host.
  virtual std::string received(const char* bytes, size_t count) = 0;
  // Text for the caller.
  virtual void send(std::string_view text) = 0;
  // The link met a fault it cannot go on from: the connection should end.
  virtual bool failed() const { return false; }
  // The terminal's type name, if the protocol told it; "" otherwise.
  virtual std::string terminalType() const { return ""; }
  // Why, for the log, once failed() is true.
  virtual std::string_view failure() const { return "protocol failure"; }
};
