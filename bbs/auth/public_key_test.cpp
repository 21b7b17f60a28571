/*
 * Checks parsePublicKey, line and fingerprint against keys made by makeTestKey in a folder that
 * each test has to itself. The first test takes keys of several types through a parse and back to
 * their line; the second feeds in lines that must be refused and looks for a part of the reason;
 * the third puts extra blanks and tabs around the parts. Without ssh-keygen on the path the tests
 * are skipped.
 */
#include "bbs/auth/public_key.h"

#include <gtest/gtest.h>

#include "bbs/testing/ssh_keys.h"

namespace {

class PublicKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!findOnPath("ssh-keygen")) GTEST_SKIP() << "ssh-keygen is not installed (openssh-client)";
  }
  TempDir folder;
};

TEST_F(PublicKeyTest, TheTakenTypesParseWithSshKeygensFingerprint) {
  struct Case {
    const char* type;
    int bits;
    const char* parsedType;
  };
  const Case cases[] = {{"ed25519", 0, "ssh-ed25519"},
                        {"ecdsa", 256, "ecdsa-sha2-nistp256"},
                        {"ecdsa", 521, "ecdsa-sha2-nistp521"},
                        {"rsa", 3072, "ssh-rsa"}};
  for (const Case& c : cases) {
    std::string name = std::string(c.type) + std::to_string(c.bits);
    std::optional<TestKey> made = makeTestKey(folder.path(), name, c.type, c.bits);
    ASSERT_TRUE(made) << name;
    std::string why;
    // The newline stands for a line read from a file; the parse must take it off, or its check for
    // control characters would refuse it.
    std::optional<PublicKey> key = parsePublicKey(made->line + "\n", why);
    ASSERT_TRUE(key) << name << ": " << why;
    EXPECT_EQ(key->type, c.parsedType);
    EXPECT_EQ(key->fingerprint(), made->fingerprint) << name;
    EXPECT_EQ(key->comment, name + "@test");
    EXPECT_EQ(key->line(), made->line);  // kept as ssh-keygen wrote it
    // Only RSA fills in bits; for the ECDSA cases it stays 0 while the table says 256 or 521.
    if (std::string(c.type) == "rsa") {
      EXPECT_EQ(key->bits, c.bits);
    }
  }
}

TEST_F(PublicKeyTest, WhatIsNotTakenSaysWhy) {
  std::optional<TestKey> rsa = makeTestKey(folder.path(), "short", "rsa", 2048);
  std::optional<TestKey> ed = makeTestKey(folder.path(), "ed", "ed25519");
  ASSERT_TRUE(rsa && ed);
  std::string base64 = ed->line.substr(ed->line.find(' ') + 1);
  // The line is type, base64 and comment: the cut above drops the type, this one the comment.
  base64 = base64.substr(0, base64.find(' '));
  struct Case {
    std::string line;
    std::string why;  // a part of the reason
  };
  const Case cases[] = {
      {rsa->line, "an RSA key of 2048 bits; at least 3072"},
      {"from=\"10.0.0.1\" " + ed->line, "a key line with options"},
      {"command=\"/bin/sh\",no-pty " + ed->line, "a key line with options"},
      {"ssh-dss " + base64, "not a key of a type taken here"},
      {"sk-ssh-ed25519@openssh.com " + base64, "not a key of a type taken here"},
      {"ssh-rsa " + base64, "is not the ssh-rsa key its line says"},  // an Ed25519 blob
      {"ssh-ed25519 AAAA!!!", "base64 is missing or damaged"},
      {"ssh-ed25519", "base64 is missing or damaged"},
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAAQ==", "is damaged"},  // 1 byte for 32
      {"", "empty"},
      {ed->line + " \x01", "control character"},
      {"ssh-ed25519 " + std::string(PUBLIC_KEY_LINE_LIMIT, 'A'), "longer than"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(parsePublicKey(c.line, why)) << c.line;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.line << ": " << why;
  }
}

TEST_F(PublicKeyTest, BlanksInTheCommentBecomeSingleSpaces) {
  std::optional<TestKey> ed = makeTestKey(folder.path(), "ed", "ed25519");
  ASSERT_TRUE(ed);
  // Cuts at the last space, which leaves type and base64, since the name@test comment has no blank
  // in it.
  std::string keyPart = ed->line.substr(0, ed->line.rfind(' '));
  std::string why;
  std::optional<PublicKey> key = parsePublicKey("  " + keyPart + "\t my \t\tlaptop  \r\n", why);
  ASSERT_TRUE(key) << why;
  EXPECT_EQ(key->comment, "my laptop");
  EXPECT_EQ(key->line(), keyPart + " my laptop");
}

}  // namespace
