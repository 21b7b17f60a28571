/*
 * Turns the token file of a BBS directory into a usable token, making the file when it is missing.
 * An existing file loses one line end and must then pass the check for length and characters. A
 * file that fails gives an error and is left as it is, so a sysop's mistake is not overwritten.
 */
#include "bbs/console/metrics_token.h"

#include <algorithm>

#include "bbs/console/console_auth.h"
#include "common/directory_file.h"

namespace {

constexpr size_t MIN_TOKEN = 16;
constexpr size_t MAX_TOKEN = 256;
constexpr size_t TOKEN_BYTES = 32;

bool validToken(const std::string& token) {
  return token.size() >= MIN_TOKEN && token.size() <= MAX_TOKEN &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c <= '~'; });
}

}  // namespace

std::optional<MetricsToken> loadOrMakeMetricsToken(const std::filesystem::path& directory,
                                                   std::string& error) {
  const std::string shown = (directory / METRICS_TOKEN_FILE_NAME).string();
  // The 2 extra bytes leave room for "\r\n" after a token of the full 256 characters.
  std::optional<DirectoryFileRead> read =
      readDirectoryFile(directory, METRICS_TOKEN_FILE_NAME, MAX_TOKEN + 2, error);
  if (!read) return std::nullopt;
  if (read->missing) {
    MetricsToken made{randomHex(TOKEN_BYTES), true};
    if (!createDirectoryFile(directory, METRICS_TOKEN_FILE_NAME, made.token + "\n", 0600, error)) {
      return std::nullopt;
    }
    return made;
  }
  std::string token = read->bytes;
  // One line end comes off; a second would stay in the token and fail validToken, as '\n' sorts
  // below ' '.
  if (token.ends_with("\r\n")) {
    token.resize(token.size() - 2);
  } else if (token.ends_with('\n')) {
    token.pop_back();
  }
  if (!validToken(token)) {
    error = shown + " holds no token: 16 to 256 printable characters without spaces, on one line";
    return std::nullopt;
  }
  return MetricsToken{token, false};
}
