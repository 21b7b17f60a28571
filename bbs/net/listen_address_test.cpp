/*
 * Checks one table of listen addresses, good and malformed, against the host and port that parsing
 * gives or its refusal.
 */
#include "bbs/net/listen_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

TEST(ListenAddress, HostAndPort) {
  using Parsed = std::optional<std::pair<std::string, uint16_t>>;
  struct Case {
    const char* text;
    Parsed parsed;
  };
  // The good rows reach both ends of the port range, 0 and 65535; "::1:2323" is refused because
  // without brackets the host still holds colons.
  const Case cases[] = {
      {"127.0.0.1:2323", Parsed({"127.0.0.1", 2323})},
      {"localhost:0", Parsed({"localhost", 0})},
      {"[::1]:65535", Parsed({"::1", 65535})},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {":2323", std::nullopt},
      {"2323", std::nullopt},
      {"::1:2323", std::nullopt},
      {"127.0.0.1:23a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseListenAddress(c.text), c.parsed) << c.text;
}

}  // namespace
