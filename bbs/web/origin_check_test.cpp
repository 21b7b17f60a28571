/*
 * Runs tables of text through the origin parser, the allow decision and the command-line message,
 * with no server or socket. Each loop streams its input after the expectation, so a failure names
 * the row.
 */
#include "bbs/web/origin_check.h"

#include <gtest/gtest.h>

namespace {

TEST(OriginCheckTest, AnOriginIsSchemeHostAndPortWithTheSchemesOwnPortByDefault) {
  // The refusals come from different steps: '/' and '@' fail the name-character test, 99999 has
  // five digits but is past 65535, and "bbs.example" lacks a scheme.
  const std::vector<std::pair<std::string, std::optional<WebOrigin>>> cases = {
      {"http://127.0.0.1:8080", WebOrigin{"http", "127.0.0.1", 8080}},
      {"HTTPS://BBS.Example", WebOrigin{"https", "bbs.example", 443}},
      {"http://bbs.example", WebOrigin{"http", "bbs.example", 80}},
      {"https://[::1]:8443", WebOrigin{"https", "::1", 8443}},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"http://", std::nullopt},
      {"ftp://bbs.example", std::nullopt},
      {"http://bbs.example/page", std::nullopt},
      {"http://bbs.example/", std::nullopt},
      {"http://evil.example@bbs.example", std::nullopt},
      {"http://bbs.example:99999", std::nullopt},
      {"bbs.example", std::nullopt},
  };
  for (const auto& [text, origin] : cases) EXPECT_EQ(parseWebOrigin(text), origin) << text;
}

TEST(OriginCheckTest, OnlyTheListenOriginLocalhostAtItsPortAndTheGivenOnesMayCallIn) {
  // The entries take different paths: the first is kept as a whole origin, "Other.Example" is
  // lowered and "::1" bracketed for parsing before both are kept as hosts for any port, and "bad
  // host" is dropped for its space.
  OriginCheck check("http", "127.0.0.1", 8080,
                    {"https://bbs.example.org", "Other.Example", "::1", "bad host"});
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://localhost:8080", true},
      {"http://LOCALHOST:8080", true},
      {"http://localhost:3000", false},     // another page on this machine
      {"http://127.0.0.1:3000", false},
      {"https://127.0.0.1:8080", false},    // another scheme is another site
      {"http://127.0.0.1", false},
      {"https://bbs.example.org", true},
      {"https://bbs.example.org:443", true},
      {"http://bbs.example.org", false},    // given as an origin: exactly that
      {"https://bbs.example.org:8443", false},
      {"http://other.example:9999", true},  // given as a host name: any port
      {"https://other.example", true},
      {"http://[::1]:1234", true},
      {"http://evil.example:8080", false},
      {"null", false},
      {"", false},
  };
  for (const auto& [origin, allowed] : cases) EXPECT_EQ(check.allows(origin), allowed) << origin;
  // Over TLS the listen origin is https, and an IPv6 listen address is bare.
  EXPECT_TRUE(OriginCheck("https", "::1", 8443, {}).allows("https://[::1]:8443"));
  // Host and port agree here, so the scheme alone decides.
  EXPECT_FALSE(OriginCheck("https", "::1", 8443, {}).allows("http://[::1]:8443"));
}

TEST(OriginCheckTest, AWebOriginArgumentIsAnOriginOrAHostName) {
  for (const char* good : {"bbs.example.org", "https://bbs.example.org", "http://bbs.example:8080",
                           "192.0.2.10", "2001:db8::1", "[2001:db8::1]"}) {
    EXPECT_EQ(originArgumentProblem(good), "") << good;
  }
  // "bbs.example:8080" falls between the two forms: without a scheme it is no origin, and with a
  // port it is no bare host.
  for (const char* bad : {"https://bbs.example.org/", "bbs.example:8080", "ftp://bbs.example",
                          "bad host", ""}) {
    EXPECT_NE(originArgumentProblem(bad), "") << bad;
  }
}

}  // namespace
