/*
 * Turns an Origin header or a command-line entry into a normalised scheme, host and port, and
 * looks it up in lists filled at construction. Both parsers trim blanks and leave the host and
 * port grammar to parseHostAndPort, so the two sides of a comparison are spelled alike.
 */
#include "bbs/web/origin_check.h"

#include <algorithm>
#include <cctype>

#include "bbs/web/request_checks.h"

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Folds `text` alone, so `prefix` must already be lower case. The size test keeps std::equal from
// reading past a shorter `text`.
bool startsWithFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::optional<WebOrigin> parseWebOrigin(std::string_view text) {
  text = trimmed(text);
  struct Scheme {
    std::string_view name;
    uint16_t port;
  };
  for (Scheme scheme : {Scheme{"http", 80}, Scheme{"https", 443}}) {
    std::string prefix = std::string(scheme.name) + "://";
    if (!startsWithFolded(text, prefix)) continue;
    std::optional<HostAndPort> parsed = parseHostAndPort(text.substr(prefix.size()));
    if (!parsed) return std::nullopt;
    return WebOrigin{std::string(scheme.name), parsed->host, parsed->port.value_or(scheme.port)};
  }
  return std::nullopt;
}

std::optional<std::string> bareHost(std::string_view text) {
  text = trimmed(text);
  std::optional<HostAndPort> parsed = parseHostAndPort(text);
  // An IPv6 address is written without brackets on the command line.
  if (!parsed && text.find(':') != std::string_view::npos && text.find('[') == std::string_view::npos) {
    // "2001:db8::1" first fails as host "2001" with port "db8::1"; in brackets it parses as an
    // address.
    parsed = parseHostAndPort('[' + std::string(text) + ']');
  }
  if (!parsed || parsed->port) return std::nullopt;
  return parsed->host;
}

OriginCheck::OriginCheck(std::string_view scheme, std::string_view listenHost, uint16_t port,
                         const std::vector<std::string>& allowed) {
  // The scheme is stored as given and later compared with parseWebOrigin's lower-case "http" or
  // "https", so the caller must pass one of those.
  if (std::optional<std::string> host = bareHost(listenHost)) {
    origins_.push_back({std::string(scheme), *host, port});
  }
  origins_.push_back({std::string(scheme), "localhost", port});
  for (const std::string& entry : allowed) {
    if (std::optional<WebOrigin> origin = parseWebOrigin(entry)) {
      origins_.push_back(*origin);
    } else if (std::optional<std::string> host = bareHost(entry)) {
      anyPort_.push_back(*host);
    }
  }
}

bool OriginCheck::allows(std::string_view originHeader) const {
  std::optional<WebOrigin> origin = parseWebOrigin(originHeader);
  if (!origin) return false;
  return std::find(origins_.begin(), origins_.end(), *origin) != origins_.end() ||
         std::find(anyPort_.begin(), anyPort_.end(), origin->host) != anyPort_.end();
}

std::string originArgumentProblem(std::string_view value) {
  if (parseWebOrigin(value) || bareHost(value)) return "";
  return "--web-origin takes an origin (https://bbs.example.org, http://bbs.example.org:8080) "
         "or a host name (bbs.example.org), not " + std::string(value);
}
