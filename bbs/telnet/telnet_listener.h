// Telnet callers: each accepted socket becomes a connection speaking
// telnet (bbs/telnet/telnet_link.h), admitted at once.
#pragma once

#include <cstdint>
#include <string>

#include "bbs/server/caller_hub.h"
#include "bbs/net/accept_loop.h"

// Telnet's callers: one refused at the accept is told why in plain lines,
// before any negotiation.
extern const CallerKind TELNET_CALLER;

class TelnetListener : public Listener {
 public:
  // Binds at once (so a taken port fails before any module starts);
  // throws std::runtime_error naming the address.
  TelnetListener(CallerHub& hub, const std::string& host, uint16_t port);

  void start() override;
  void close() override;
  uint16_t port() const override;
  const CallerKind& kind() const override { return TELNET_CALLER; }
  std::string listeningText() const override { return "listening on " + boundText(); }
  std::string address() const override { return boundText(); }
  // "127.0.0.1:2323", for the log.
  std::string boundText() const;

 private:
  void accepted(asio::ip::tcp::socket socket);

  CallerHub& hub_;
  AcceptLoop accepts_;
};
