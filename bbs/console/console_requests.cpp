/*
 * Takes apart the headers, form body and path that a browser sends, and answers nullopt or false
 * for what does not have the expected form. The functions keep no state and do not depend on each
 * other; they share the small helpers for trimming and comparing text. Those that return a string
 * return a copy, so the result may outlive the request.
 */
#include "bbs/console/console_requests.h"

#include <algorithm>
#include <cctype>

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The cast matters: a negative char passed to a <cctype> style test is undefined behaviour.
bool allOf(std::string_view text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool equalFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> cookieNamed(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = trimmed(header.substr(0, end));
    size_t equals = pair.find('=');
    // The whole name must match, so "xgunmo_console=abc" is not taken for "gunmo_console". The
    // first match wins.
    if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name) {
      return std::string(trimmed(pair.substr(equals + 1)));
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool sameOrigin(std::string_view origin, std::string_view scheme, std::string_view hostHeader) {
  origin = trimmed(origin);
  hostHeader = trimmed(hostHeader);
  if (hostHeader.empty() || origin.size() != scheme.size() + 3 + hostHeader.size()) return false;
  return equalFolded(origin.substr(0, scheme.size()), scheme) &&
         origin.substr(scheme.size(), 3) == "://" &&
         equalFolded(origin.substr(scheme.size() + 3), hostHeader);
}

std::optional<std::string> bearerToken(std::string_view authorization) {
  authorization = trimmed(authorization);
  constexpr std::string_view scheme = "Bearer ";
  // "Bearer " has lost its space to trimmed() and is 6 characters, not more than 7, so it fails
  // here.
  if (authorization.size() <= scheme.size() || !equalFolded(authorization.substr(0, scheme.size()), scheme)) {
    return std::nullopt;
  }
  std::string_view token = trimmed(authorization.substr(scheme.size()));
  // Only visible ASCII passes, so "a b" fails at its space.
  if (token.empty() || !allOf(token, [](int c) { return c > ' ' && c <= '~' ? 1 : 0; })) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> signInCode(std::string_view body) {
  constexpr std::string_view field = "code=";
  if (!body.starts_with(field)) return std::nullopt;
  std::string_view code = body.substr(field.size());
  if (code.size() != 32 || !isLowerHex(code)) return std::nullopt;
  return std::string(code);
}

std::optional<std::string> recordingPath(std::string_view target) {
  constexpr std::string_view prefix = "/recordings/";
  if (!target.starts_with(prefix)) return std::nullopt;
  std::string_view path = target.substr(prefix.size());
  // YYYY-MM-DD/
  if (path.size() < 11 || path[10] != '/') return std::nullopt;
  std::string_view day = path.substr(0, 10);
  // Checks the shape alone, dashes at 4 and 7 and digits elsewhere; whether such a day exists is
  // not asked.
  for (size_t i = 0; i < day.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? day[i] != '-' : !std::isdigit(static_cast<unsigned char>(day[i]))) return std::nullopt;
  }
  std::string_view file = path.substr(11);
  constexpr std::string_view suffix = ".cast";
  // A bare ".cast" is 5 characters and fails, so the stem below has at least one.
  if (file.size() <= suffix.size() || file.size() > 120 || !file.ends_with(suffix)) return std::nullopt;
  std::string_view stem = file.substr(0, file.size() - suffix.size());
  // Neither '.' nor '/' is allowed in the stem, so the path cannot climb out of its day's folder.
  if (!std::all_of(stem.begin(), stem.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
      })) {
    return std::nullopt;
  }
  return std::string(path);
}
