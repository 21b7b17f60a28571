/*
 * Parses the host names, ports and addresses that arrive in request headers or on the command
 * line. parseHostAndPort is the shared grammar: the origin parsers build on it and HostAllowlist
 * builds on them, so allowlist entries and Host headers reach the same normal form before they are
 * compared. Text that does not parse gives nullopt, and address parsing reports through an
 * error_code.
 */
#include "bbs/web/request_checks.h"

#include <algorithm>
#include <cctype>

#include "bbs/net/asio.h"
#include "bbs/net/listen.h"
#include "bbs/web/origin_check.h"

namespace {

// Longer than any DNS name: a header past it is hostile.
constexpr size_t MAX_HOST_LENGTH = 255;

// Five digits at most keep portOf's sum within 99999, so it cannot overflow; "00080" is still port
// 80.
bool isDigits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<uint16_t> portOf(std::string_view digits) {
  if (!isDigits(digits)) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

// "BBS.Example.:8080" splits at the colon, loses its final dot and is lowered: host "bbs.example",
// port 8080. The length limit covers brackets and port too.
std::optional<HostAndPort> parseHostAndPort(std::string_view text) {
  if (text.empty() || text.size() > MAX_HOST_LENGTH) return std::nullopt;
  HostAndPort parsed;
  std::string_view rest;
  // Brackets are read first, since the colons inside an IPv6 address would otherwise be taken for
  // the start of a port.
  if (text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    error_code error;
    auto address = asio::ip::make_address_v6(std::string(text.substr(1, close - 1)), error);
    if (error) return std::nullopt;
    // Printing the parsed address gives one spelling: "[0:0:0:0:0:0:0:1]" and "[::1]" both become
    // "::1".
    parsed.host = address.to_string();
    rest = text.substr(close + 1);
  } else {
    size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), isNameCharacter)) return std::nullopt;
    parsed.host = lowered(host);
    if (colon != std::string_view::npos) rest = text.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    // A colon with nothing after it is refused, because portOf gets empty text.
    parsed.port = portOf(rest.substr(1));
    if (!parsed.port) return std::nullopt;
  }
  return parsed;
}

std::optional<std::string> hostOfHostHeader(std::string_view value) {
  std::optional<HostAndPort> parsed = parseHostAndPort(trimmed(value));
  if (!parsed) return std::nullopt;
  return parsed->host;
}

HostAllowlist::HostAllowlist(std::string_view listenHost, const std::vector<std::string>& allowed) {
  auto add = [this](std::string_view host) {
    if (std::optional<WebOrigin> origin = parseWebOrigin(host)) {
      hosts_.push_back(origin->host);
    } else if (std::optional<std::string> bare = bareHost(host)) {
      hosts_.push_back(*bare);
    }
  };
  add(listenHost);
  add("localhost");
  for (const std::string& host : allowed) add(host);
}

// Compares exactly, so `host` must already be normalised, as hostOfHostHeader returns it.
bool HostAllowlist::allows(std::string_view host) const {
  return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

std::optional<std::string> rightmostForwardedFor(std::string_view value) {
  size_t comma = value.rfind(',');
  std::string_view last = trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1));
  if (last.empty() || last.size() > MAX_HOST_LENGTH) return std::nullopt;
  error_code error;
  asio::ip::address address = asio::ip::make_address(std::string(last), error);
  if (error) return std::nullopt;
  return addressText(address);
}

std::optional<std::string> webOriginWarning(std::string_view listenHost,
                                            const std::vector<std::string>& origins) {
  if (!origins.empty()) return std::nullopt;
  error_code error;
  asio::ip::address address = asio::ip::make_address(std::string(listenHost), error);
  // A listen host given as a name does not parse as an address and gets no warning.
  if (error || address.is_loopback()) return std::nullopt;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_loopback()) return std::nullopt;
  }
  constexpr const char* REFUSED = "are refused (421 Misdirected Request); add --web-origin NAME for each ";
  if (address.is_unspecified()) {
    return "warning: --web listens on every address (" + std::string(listenHost) +
           ") and no --web-origin is given: browsers that call this BBS by its name or address " +
           REFUSED + "name and address callers use";
  }
  return "warning: --web listens on " + std::string(listenHost) +
         " and no --web-origin is given: browsers that call this BBS by a name " + REFUSED +
         "name callers use";
}
