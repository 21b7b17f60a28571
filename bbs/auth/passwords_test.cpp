#include "bbs/auth/passwords.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

const PasswordCost kCheap = minimumPasswordCost();

std::string marked(const std::string& utf8) { return hashPassword(utf8, kCheap).value(); }
std::string unmarked(const std::string& bytes) { return unmarkedPasswordHash(bytes, kCheap).value(); }

TEST(PasswordText, WellFormedUtf8WithoutControlsOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"una contraseña", true},
      {"密码密码密码密", true},
      {"\xF0\x9F\x94\xAB gun", true},
      {"", false},
      {"tab\there", false},
      {"del\x7F", false},
      {"c1 \xC2\x85", false},          // U+0085, a C1 control
      {"latin1 \xF1", false},          // a lone byte of another set
      {"\xC0\xAF", false},             // overlong "/"
      {"\xED\xA0\x80", false},         // a surrogate
      {"\xF4\x90\x80\x80", false},     // past U+10FFFF
      {"cut \xE5\xAF", false},         // a sequence cut short
  };
  for (const Case& c : cases) EXPECT_EQ(isPasswordText(c.text), c.valid) << c.text;
}

TEST(PasswordHash, MarkedAndMadeFromTheUtf8Bytes) {
  std::string hash = marked("una contraseña");
  ASSERT_EQ(hash.rfind("u8:$argon2id$", 0), 0u) << hash;
  EXPECT_EQ(hash.find("contraseña"), std::string::npos);
  EXPECT_NE(marked("una contraseña"), hash);  // salted
  EXPECT_TRUE(passwordMatches(hash, "una contraseña"));
  EXPECT_FALSE(passwordMatches(hash, "una contrasena"));
  EXPECT_FALSE(passwordMatches(hash, ""));
  EXPECT_FALSE(passwordMatches("not a hash", "una contraseña"));
  EXPECT_FALSE(hashPassword("latin1 \xF1", kCheap));
  EXPECT_FALSE(hashPassword("", kCheap));
}

TEST(PasswordCheck, AMarkedHashMatchesOnlyItsText) {
  std::string hash = marked("密码密码密码密");
  const char* others[] = {"???????", "ЖЖЖЖЖЖЖ", "密码密码密码", ""};
  for (const char* other : others) EXPECT_FALSE(checkPassword(hash, other, kCheap).matched) << other;
  PasswordCheck check = checkPassword(hash, "密码密码密码密", kCheap);
  EXPECT_TRUE(check.matched);
  EXPECT_FALSE(check.newHash);  // already in the new form
  // Code page 437 text hashed as UTF-8: its code page 437 bytes do not match a marked hash.
  EXPECT_FALSE(checkPassword(marked("cañón"), "ca\xA4\xA2n", kCheap).matched);
}

TEST(PasswordCheck, AnUnmarkedHashIsTriedBothWaysAndReplaced) {
  struct Case {
    std::string hashedBytes;  // as an older login or passwd hashed them
    std::string typed;        // UTF-8
    bool matched;
  };
  const Case cases[] = {
      {"ca\xA4\xA2n", "cañón", true},   // a login's code page 437 bytes
      {"cañón", "cañón", true},         // passwd under a UTF-8 terminal
      {"plain", "plain", true},
      {"???????", "???????", true},     // what was typed is what was hashed
      // The lossy path: a text without a code page 437 form never matches
      // what it would have become.
      {"???????", "密码密码密码密", false},
      {"???????", "ЖЖЖЖЖЖЖ", false},
      {"ca\xA4\xA2n", "canon", false},
  };
  for (const Case& c : cases) {
    std::string old = unmarked(c.hashedBytes);
    PasswordCheck check = checkPassword(old, c.typed, kCheap);
    EXPECT_EQ(check.matched, c.matched) << c.typed;
    EXPECT_EQ(passwordMatches(old, c.typed), c.matched) << c.typed;
    if (!c.matched) {
      EXPECT_FALSE(check.newHash);
      continue;
    }
    ASSERT_TRUE(check.newHash) << c.typed;
    EXPECT_EQ(check.newHash->rfind("u8:", 0), 0u);
    EXPECT_TRUE(passwordMatches(*check.newHash, c.typed));
    // The replacement holds the UTF-8 text alone, not the old bytes.
    if (c.hashedBytes != c.typed) {
      EXPECT_FALSE(passwordMatches(*check.newHash, c.hashedBytes));
    }
  }
}

TEST(PasswordCheck, ARefusedTextOrABrokenHashMatchesNothing) {
  std::string old = unmarked("latin1 \xF1");
  EXPECT_FALSE(checkPassword(old, "latin1 \xF1", kCheap).matched);
  EXPECT_FALSE(checkPassword("not a hash", "plain", kCheap).matched);
  EXPECT_FALSE(checkPassword("u8:not a hash", "plain", kCheap).matched);
  EXPECT_FALSE(checkPassword("u8:" + std::string(300, 'x'), "plain", kCheap).matched);
}

TEST(PasswordCheck, RunsOnManyThreadsAtOnce) {
  std::string old = unmarked("ca\xA4\xA2n");
  std::string fresh = marked("密码");
  std::vector<int> results(8, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      bool good = checkPassword(old, "cañón", kCheap).matched &&
                  checkPassword(fresh, "密码", kCheap).matched &&
                  !checkPassword(old, "canon", kCheap).matched;
      results[i] = good ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int result : results) EXPECT_EQ(result, 1);
}

TEST(PasswordText, CodePage437BytesBecomeUtf8) {
  EXPECT_EQ(cp437PasswordAsUtf8("ca\xA4\xA2n"), "cañón");
  EXPECT_EQ(cp437PasswordAsUtf8("\xFF\xE1"), "\u00A0ß");
  EXPECT_EQ(cp437PasswordAsUtf8("plain"), "plain");
}

}  // namespace
