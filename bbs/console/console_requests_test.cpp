/*
 * Feeds the request checks with well-formed text and with near misses, mostly as tables whose
 * failing row is named by its input. No server or socket is needed, as the functions take text
 * alone. Most near misses differ from a good value in one respect, so that each rule is tried by
 * itself.
 */
#include "bbs/console/console_requests.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleRequestsTest, CookieNamedFindsOnlyThatCookie) {
  struct Case {
    const char* header;
    std::optional<std::string> value;
  };
  // An empty value is still a cookie and gives "", while a name without '=' gives nullopt.
  const Case cases[] = {
      {"gunmo_console=abc", "abc"},
      {"other=1; gunmo_console=abc; more=2", "abc"},
      {"  gunmo_console = abc ", "abc"},
      {"xgunmo_console=abc", std::nullopt},
      {"gunmo_consolex=abc", std::nullopt},
      {"gunmo_console", std::nullopt},
      {"", std::nullopt},
      {"gunmo_console=", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cookieNamed(c.header, "gunmo_console"), c.value) << c.header;
}

TEST(ConsoleRequestsTest, SameOriginNeedsSchemeHostAndPortExactly) {
  struct Case {
    const char* origin;
    const char* scheme;
    const char* host;
    bool same;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8099", "http", "127.0.0.1:8099", true},
      {"http://LOCALHOST:8099", "http", "localhost:8099", true},
      {"https://bbs.example", "https", "bbs.example", true},
      {"http://127.0.0.1:3000", "http", "127.0.0.1:8099", false},   // another port of the host
      {"http://127.0.0.1", "http", "127.0.0.1:8099", false},        // no port: 80
      {"https://127.0.0.1:8099", "http", "127.0.0.1:8099", false},  // another scheme
      {"http://127.0.0.1:8099", "https", "127.0.0.1:8099", false},
      {"http://evil.example:8099", "http", "127.0.0.1:8099", false},
      {"http://127.0.0.1:8099/", "http", "127.0.0.1:8099", false},  // not an origin
      {"http://127.0.0.1:80990", "http", "127.0.0.1:8099", false},
      {"null", "http", "127.0.0.1:8099", false},
      {"", "http", "127.0.0.1:8099", false},
      {"http://", "http", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameOrigin(c.origin, c.scheme, c.host), c.same) << c.origin;
}

TEST(ConsoleRequestsTest, BearerTokenTakesOnlyThatScheme) {
  EXPECT_EQ(bearerToken("Bearer abc123"), "abc123");
  // The scheme's case and extra spaces around the token do not matter.
  EXPECT_EQ(bearerToken("bearer  abc123 "), "abc123");
  EXPECT_EQ(bearerToken("Basic abc123"), std::nullopt);
  EXPECT_EQ(bearerToken("Bearer "), std::nullopt);
  EXPECT_EQ(bearerToken("Bearer a b"), std::nullopt);
  // Its first seven characters are "Bearera", which differs from "Bearer " in the last.
  EXPECT_EQ(bearerToken("Bearerabc"), std::nullopt);
  EXPECT_EQ(bearerToken(""), std::nullopt);
}

TEST(ConsoleRequestsTest, SignInCodeIsThirtyTwoHexDigits) {
  std::string code(32, 'a');
  EXPECT_EQ(signInCode("code=" + code), code);
  EXPECT_EQ(signInCode("code=" + code + "0"), std::nullopt);
  EXPECT_EQ(signInCode("code=" + code.substr(1)), std::nullopt);
  // Capital hex digits are refused: the code must have the exact form in which it is accepted.
  EXPECT_EQ(signInCode("code=" + std::string(32, 'A')), std::nullopt);
  EXPECT_EQ(signInCode("code=" + std::string(31, 'a') + "g"), std::nullopt);
  // The field must open the body; it is not searched for behind others.
  EXPECT_EQ(signInCode("x=1&code=" + code), std::nullopt);
  EXPECT_EQ(signInCode(""), std::nullopt);
}

TEST(ConsoleRequestsTest, RecordingPathTakesOnlyADayAndACastFile) {
  struct Case {
    const char* target;
    std::optional<std::string> path;
  };
  // "2027-1-01" is a character short, so the slash is not at index 10. "..cast" ends in ".cast"
  // but leaves "." as its stem. "%2f" is refused for its '%', as nothing is decoded.
  const Case cases[] = {
      {"/recordings/2027-01-01/003015-ch0-Ana-Rico.cast", "2027-01-01/003015-ch0-Ana-Rico.cast"},
      {"/recordings/2027-01-01/../../USERS.TXT", std::nullopt},
      {"/recordings/2027-01-01/..cast", std::nullopt},
      {"/recordings/2027-01-01/a/b.cast", std::nullopt},
      {"/recordings/2027-1-01/a.cast", std::nullopt},
      {"/recordings/2027-01-01/a.txt", std::nullopt},
      {"/recordings/2027-01-01/.cast", std::nullopt},
      {"/recordings/2027-01-01/a%2f.cast", std::nullopt},
      {"/recordings/../x.cast", std::nullopt},
      {"/other/2027-01-01/a.cast", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(recordingPath(c.target), c.path) << c.target;
}

}  // namespace
