// What the web terminal believes of a browser's request: which host it
// named (Host, Origin), whether that host is this BBS's, and the caller's
// address that a trusted reverse proxy forwarded. Pure text checks, so that
// every hostile form can be tested without a socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A host and the port after it, when one was written.
struct HostAndPort {
  std::string host;              // as hostOfHostHeader gives it
  std::optional<uint16_t> port;  // 1 to 65535
};
// "host", "host:port", "[v6]" or "[v6]:port"; nullopt when malformed.
std::optional<HostAndPort> parseHostAndPort(std::string_view text);

// The host of a Host header ("bbs.example:8080", "[::1]:8080"): lower case,
// without the port, an IPv6 address without brackets, no final dot. nullopt
// for anything but a host name or address and an optional port.
std::optional<std::string> hostOfHostHeader(std::string_view value);

// The hosts a request may name: the listen address, localhost, and each host
// the sysop allowed (a --web-origin's host, whether it was given as a host
// name or as an origin). A page served under any other name (a DNS
// rebinding attack's) is refused. Which page may open a WebSocket is
// bbs/web/origin_check.h's.
class HostAllowlist {
 public:
  HostAllowlist(std::string_view listenHost, const std::vector<std::string>& allowed);
  // `host` as hostOfHostHeader gives it.
  bool allows(std::string_view host) const;

 private:
  std::vector<std::string> hosts_;
};

// The caller's address in an X-Forwarded-For header: its rightmost entry,
// the one the trusted proxy itself added (the ones before it are whatever
// the caller sent). In canonical form; nullopt when it is not an address.
std::optional<std::string> rightmostForwardedFor(std::string_view value);

// What the log should warn of at start when the page listens on an address
// that is not loopback and no --web-origin names the BBS: every browser
// that uses the machine's name (or, on 0.0.0.0 or ::, any address) would be
// refused without a word. nullopt when there is nothing to say: loopback,
// a host name (the browsers' name, then), or origins given.
std::optional<std::string> webOriginWarning(std::string_view listenHost,
                                            const std::vector<std::string>& origins);
