// Which pages may call in through a visitor's browser: the Origin a
// browser names when a page opens a WebSocket, compared whole (scheme,
// host and port), so that a page served on another port of the same
// machine (http://localhost:3000 against a BBS on 127.0.0.1:8080) is
// another site. Pure text, free of Beast, for every listener that serves
// browsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct WebOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, an IPv6 address without brackets, no final dot
  uint16_t port = 0;   // the scheme's own (80, 443) when none was written
  bool operator==(const WebOrigin&) const = default;
};

// "http://host[:port]" or "https://...", nothing after the port; nullopt
// for another scheme, a path, user information, "null" or anything else.
std::optional<WebOrigin> parseWebOrigin(std::string_view text);

// A host name or address standing alone ("bbs.example.org", "::1",
// "[::1]"), normalised as WebOrigin::host; nullopt for anything else.
std::optional<std::string> bareHost(std::string_view text);

class OriginCheck {
 public:
  // The listener's own origin (its scheme, listen host and bound port),
  // localhost at that port, and each of `allowed`: an origin
  // ("https://bbs.example.org", exactly that) or a host name alone
  // (any page of that host, on any port, by either scheme). Entries that
  // are neither are skipped: see originArgumentProblem.
  OriginCheck(std::string_view scheme, std::string_view listenHost, uint16_t port,
              const std::vector<std::string>& allowed);
  // Whether a page of the Origin header's value may open a WebSocket.
  bool allows(std::string_view originHeader) const;

 private:
  std::vector<WebOrigin> origins_;
  std::vector<std::string> anyPort_;  // hosts allowed at every port
};

// Why a --web-origin value is neither an origin nor a host name, for the
// command line's error; "" when it is one.
std::string originArgumentProblem(std::string_view value);
