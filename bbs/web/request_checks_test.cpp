/*
 * Runs tables of header values and listen addresses through the request checks and compares each
 * answer with the expected one, without opening a socket. Host parsing comes first, since the
 * allowlist is asked about hosts in the form that parsing gives. The forwarded address and the
 * startup warning are checked on their own. A failed row prints its input, or the warning it got.
 */
#include "bbs/web/request_checks.h"

#include <gtest/gtest.h>

namespace {

const std::optional<std::string> kNone;

TEST(RequestChecksTest, HostHeaderGivesTheHostAlone) {
  // The refused ports sit at the edges: 0 is below the range, 65536 is one past its end, and a
  // colon with no digits is malformed, not a missing port. The 300 letters exceed the 253
  // characters a DNS name may have.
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
  // "bad host" was in the list given above and is still refused, so a malformed entry adds
  // nothing. The longer name that starts with bbs.example shows that the whole name must match,
  // not a prefix.
  for (const char* refused : {"evil.example", "bbs.example.evil.example", "127.0.0.2", "", "bad host"}) {
    EXPECT_FALSE(allowlist.allows(refused)) << refused;
  }
  // An IPv6 listen address, as the command line gives it.
  EXPECT_TRUE(HostAllowlist("::1", {}).allows("::1"));
}

TEST(RequestChecksTest, ForwardedForTakesTheRightmostEntryWhenItIsAnAddress) {
  // A trailing comma leaves an empty last entry, and the answer is then none: falling back to the
  // entry before it would believe text the caller could have written. The IPv4-mapped form comes
  // out as plain IPv4, so one caller has one spelling.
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

TEST(RequestChecksTest, WarnsOfAnAddressNotLoopbackWithoutAWebOrigin) {
  struct Case {
    std::string host;
    std::vector<std::string> origins;
    std::string warned;  // a part of the warning; "" for none
  };
  const std::vector<Case> cases = {
      {"0.0.0.0", {}, "--web listens on every address (0.0.0.0) and no --web-origin"},
      {"::", {}, "every address (::)"},
      {"192.0.2.10", {}, "--web listens on 192.0.2.10 and no --web-origin is given"},
      {"2001:db8::1", {}, "listens on 2001:db8::1"},
      {"::ffff:192.0.2.10", {}, "listens on ::ffff:192.0.2.10"},
      {"0.0.0.0", {"bbs.example.org"}, ""},
      {"192.0.2.10", {"bbs.example.org"}, ""},
      {"127.0.0.1", {}, ""},
      {"127.1.2.3", {}, ""},
      {"::1", {}, ""},
      {"::ffff:127.0.0.1", {}, ""},
      {"localhost", {}, ""},
      {"bbs.example.org", {}, ""},
  };
  for (const Case& c : cases) {
    std::optional<std::string> warning = webOriginWarning(c.host, c.origins);
    if (c.warned.empty()) {
      EXPECT_EQ(warning, std::nullopt) << c.host;
      continue;
    }
    // The lines below dereference the warning, so a missing one has to end the test here.
    ASSERT_TRUE(warning.has_value()) << c.host;
    EXPECT_NE(warning->find(c.warned), std::string::npos) << *warning;
    // 421 is HTTP's Misdirected Request, the status a browser gets when its Host is refused.
    EXPECT_NE(warning->find("421"), std::string::npos) << *warning;
    EXPECT_NE(warning->find("add --web-origin NAME"), std::string::npos) << *warning;
  }
}

}  // namespace
