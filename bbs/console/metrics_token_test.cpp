/*
 * Checks loadOrMakeMetricsToken against real files in temporary directories: making the token and
 * reading it back, taking or refusing what a sysop wrote, and refusing a symbolic link. Each
 * refusal must also name the file in its error, since that text is what tells the sysop where to
 * look.
 */
#include "bbs/console/metrics_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "bbs/testing/test_support.h"

namespace {

TEST(MetricsTokenTest, MadeOnceWithModeSixHundredThenReadBack) {
  TempDir temp;
  std::string error;
  std::optional<MetricsToken> made = loadOrMakeMetricsToken(temp.path(), error);
  ASSERT_TRUE(made) << error;
  EXPECT_TRUE(made->made);
  // 32 random bytes written in hex give 64 digits.
  EXPECT_TRUE(std::regex_match(made->token, std::regex("[0-9a-f]{64}")));
  struct stat status {};
  ASSERT_EQ(::stat((temp.path() / METRICS_TOKEN_FILE_NAME).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(temp.path() / METRICS_TOKEN_FILE_NAME), made->token + "\n");
  // The second call finds the file of the first, so it must return the same token with made false.
  std::optional<MetricsToken> again = loadOrMakeMetricsToken(temp.path(), error);
  ASSERT_TRUE(again) << error;
  EXPECT_FALSE(again->made);
  EXPECT_EQ(again->token, made->token);
}

TEST(MetricsTokenTest, ASysopsOwnTokenIsTakenAndABadOneRefusedByName) {
  struct Case {
    std::string bytes;
    std::optional<std::string> token;
  };
  // An absent token means the bytes must be refused. The first three cases differ in their line
  // end and give one token; 300 letters exceed the 256 allowed.
  const Case cases[] = {
      {"my-own-scraper-token-1\n", "my-own-scraper-token-1"},
      {"my-own-scraper-token-1\r\n", "my-own-scraper-token-1"},
      {"my-own-scraper-token-1", "my-own-scraper-token-1"},
      {"", std::nullopt},
      {"short\n", std::nullopt},
      {"two words in the token\n", std::nullopt},
      {"line-one-of-the-token\nline-two\n", std::nullopt},
      {std::string(300, 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir temp;
    writeFile(temp.path() / METRICS_TOKEN_FILE_NAME, c.bytes);
    std::string error;
    std::optional<MetricsToken> read = loadOrMakeMetricsToken(temp.path(), error);
    EXPECT_EQ(read.has_value(), c.token.has_value()) << c.bytes;
    if (read && c.token) {
      EXPECT_EQ(read->token, *c.token);
    }
    if (!read) {
      EXPECT_NE(error.find(METRICS_TOKEN_FILE_NAME), std::string::npos) << error;
    }
  }
}

TEST(MetricsTokenTest, ALinkInItsPlaceIsNotFollowed) {
  TempDir temp;
  // The target holds a token that would pass the check, so a refusal can come just from the link.
  writeFile(temp.path() / "elsewhere", "a-token-somewhere-else\n");
  ASSERT_EQ(::symlink((temp.path() / "elsewhere").c_str(), (temp.path() / METRICS_TOKEN_FILE_NAME).c_str()), 0);
  std::string error;
  EXPECT_FALSE(loadOrMakeMetricsToken(temp.path(), error));
  EXPECT_NE(error.find(METRICS_TOKEN_FILE_NAME), std::string::npos) << error;
}

}  // namespace
