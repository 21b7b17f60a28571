// METRICS.TOKEN in the BBS directory: the bearer token a scraper of
// /metrics must send. Made by init, or by the first serve that serves
// /metrics, as 256 random bits in hex, mode 0600; a sysop may write a token
// of their own there (16 to 256 printable characters, no spaces; a final
// line end is not part of it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

constexpr const char* METRICS_TOKEN_FILE_NAME = "METRICS.TOKEN";

struct MetricsToken {
  std::string token;
  bool made = false;  // the file was made just now
};

// The token, made when the file is missing; nullopt, with the reason
// naming the file, when it cannot be read or made or holds no token.
std::optional<MetricsToken> loadOrMakeMetricsToken(const std::filesystem::path& directory,
                                                   std::string& error);
