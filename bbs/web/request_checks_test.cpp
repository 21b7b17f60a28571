#include "bbs/web/request_checks.h"

#include <gtest/gtest.h>

namespace {

const std::optional<std::string> kNone;

TEST(RequestChecksTest, HostHeaderGivesTheHostAlone) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"127.0.0.1:8080", "127.0.0.1"},
      {"LocalHost", "localhost"},
      {"bbs.example.", "bbs.example"},
      {" bbs.example:443 ", "bbs.example"},
      {"[::1]:8080", "::1"},
      {"[0:0::1]", "::1"},
      {"", kNone},
      {":8080", kNone},
      {"bbs.example:", kNone},
      {"bbs.example:80a", kNone},
      {"bbs.example:123456", kNone},
      {"bbs.example:65536", kNone},
      {"bbs.example:0", kNone},
      {"bbs example", kNone},
      {"user@bbs.example", kNone},
      {"bbs.example/path", kNone},
      {"[::1", kNone},
      {"[not-v6]:80", kNone},
      {"[::1]x", kNone},
      {std::string(300, 'a'), kNone},
  };
  for (const auto& [value, host] : cases) {
    EXPECT_EQ(hostOfHostHeader(value), host) << value;
  }
}

TEST(RequestChecksTest, AllowlistHoldsTheListenAddressLocalhostAndTheGivenHosts) {
  HostAllowlist allowlist("127.0.0.1", {"BBS.example", "::1", "[fe80::1]", "bad host",
                                       "https://Secure.example:8443"});
  for (const char* allowed : {"127.0.0.1", "localhost", "bbs.example", "::1", "fe80::1",
                              "secure.example"}) {
    EXPECT_TRUE(allowlist.allows(allowed)) << allowed;
  }
  for (const char* refused : {"evil.example", "bbs.example.evil.example", "127.0.0.2", "", "bad host"}) {
    EXPECT_FALSE(allowlist.allows(refused)) << refused;
  }
  // An IPv6 listen address, as the command line gives it.
  EXPECT_TRUE(HostAllowlist("::1", {}).allows("::1"));
}

TEST(RequestChecksTest, ForwardedForTakesTheRightmostEntryWhenItIsAnAddress) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"203.0.113.7", "203.0.113.7"},
      {"10.0.0.1, 203.0.113.7", "203.0.113.7"},
      {"203.0.113.7,  198.51.100.2 ", "198.51.100.2"},
      {"2001:db8::1", "2001:db8::1"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      {"203.0.113.7, junk", kNone},
      {"203.0.113.7,", kNone},
      {"", kNone},
      {"unknown", kNone},
      {"203.0.113.7:4711", kNone},
  };
  for (const auto& [value, address] : cases) {
    EXPECT_EQ(rightmostForwardedFor(value), address) << value;
  }
}

}  // namespace
