// The local console's line ends, between a terminal in raw mode and the
// host: the terminal's Enter (carriage return) is the host's carriage
// return, and so is a line feed, or carriage return and line feed together;
// a line feed for the caller goes out as carriage return and line feed,
// since raw mode leaves the terminal's own output processing off.
#pragma once

#include "bbs/terminal/caller_link.h"

class TerminalLink : public CallerLink {
 public:
  explicit TerminalLink(WireSink wire) : wire_(std::move(wire)) {}

  std::string received(const char* bytes, size_t count) override;
  void terminalBytes(std::string_view text, std::string& out) override;
  void transmit(std::string_view terminal) override;

 private:
  WireSink wire_;
  bool afterCarriageReturn_ = false;  // the last character taken was a CR
  bool sentCarriageReturn_ = false;   // the last byte sent was a CR
};
