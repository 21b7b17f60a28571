// One caller's telnet session: libtelnet's parser and the line-end rules
// between the bytes of the socket and the characters of the host.
//
// The server echoes and suppresses go-ahead (the caller's client sends each
// key as it is typed) and asks for binary transmission both ways, so the
// code page 437 bytes pass. It asks for the terminal's type
// (TERMINAL-TYPE), which helps to find the caller's character set. From the
// caller, carriage return followed by
// line feed or NUL is one carriage return, and a line feed alone (a raw
// client) is one too. To the caller, IAC bytes are doubled and a line feed
// goes out as carriage return and line feed.
//
// A client that refuses the echo or go-ahead suppression, or asks for
// LINEMODE (which is refused), sends a line at a time and shows what is
// typed itself; negotiatedSending() says so, mind changes mid-call
// included. Such a client is offered the echo while a password is typed,
// and told after that the server echoes no more, so that it hides the
// password and shows the rest.
//
// Compression (COMPRESS2, MCCP) is never offered and never taken: a caller
// who starts a compressed stream (IAC SB COMPRESS2) without it being agreed
// would have the server inflate whatever follows, a few bytes becoming
// megabytes on the one event loop. The link fails there instead, before
// libtelnet sees the marker, and the connection is dropped.
//
// Ownership: owned by its connection. The wire sink is called during
// start, received and transmit, never later; it must outlive the link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bbs/terminal/caller_link.h"

struct telnet_t;
union telnet_event_t;

// Longer names are cut: no terminal's name is near it.
constexpr size_t TERMINAL_TYPE_LIMIT = 64;

class TelnetLink : public CallerLink {
 public:
  explicit TelnetLink(WireSink wire);
  ~TelnetLink();
  TelnetLink(const TelnetLink&) = delete;
  TelnetLink& operator=(const TelnetLink&) = delete;

  // Offers the server's options; called once, first.
  void start() override;
  // Bytes from the socket; returns the caller's characters for the host.
  // Replies to negotiation go to the wire sink meanwhile.
  std::string received(const char* bytes, size_t count) override;
  // Text for the caller: its line ends, then IAC doubled on the wire.
  void terminalBytes(std::string_view text, std::string& out) override;
  void transmit(std::string_view terminal) override;

  // libtelnet met a fault it cannot go on from, or the caller began a
  // compressed stream: the connection should end.
  bool failed() const override { return failed_; }
  std::string_view failure() const override { return failure_; }
  // Whether binary transmission was agreed in each direction.
  bool binaryToCaller() const { return binaryToCaller_; }
  bool binaryFromCaller() const { return binaryFromCaller_; }
  // The first type the client named, at most TERMINAL_TYPE_LIMIT bytes.
  std::string terminalType() const override { return terminalType_; }
  NegotiatedSending negotiatedSending() const override;
  // "DO ECHO, DONT SGA, WILL LINEMODE": the client's last answers.
  std::string negotiation() const override;
  // It refused the server's echo (or the server took it back).
  bool callerEchoes() const override { return echo_ == Answer::Refused; }
  void secretTyping(bool secret) override;

 private:
  static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void takeData(const char* bytes, size_t count);
  // Bytes of the input before a compression marker (all of them when there
  // is none); follows the telnet commands across reads, and notes the
  // answers that tell how the client sends.
  size_t scanCommands(const char* bytes, size_t count);
  void answered(unsigned char verb, unsigned char option);

  // Where the scan for a compression marker is, in the caller's commands.
  enum class Scan { Data, Command, Option, SubOption, Sub, SubCommand };
  // The client's last answer to one of the server's offers.
  enum class Answer { None, Agreed, Refused };

  WireSink wire_;
  telnet_t* telnet_ = nullptr;
  std::string characters_;         // collected during received()
  std::string out_;                // transmit()'s bytes with IAC doubled, kept for their room
  bool afterCarriageReturn_ = false;  // the last character taken was a CR
  bool sentCarriageReturn_ = false;   // the last byte sent was a CR
  bool failed_ = false;
  const char* failure_ = "telnet protocol failure";
  Scan scan_ = Scan::Data;
  unsigned char verb_ = 0;          // the negotiation command being scanned
  bool lineMode_ = false;           // asked since the client last agreed to both
  Answer echo_ = Answer::None;
  Answer goAhead_ = Answer::None;   // suppressing go-ahead
  bool echoOfferedForSecret_ = false;
  bool binaryToCaller_ = false;
  bool binaryFromCaller_ = false;
  bool terminalTypeAsked_ = false;
  std::string terminalType_;
};
