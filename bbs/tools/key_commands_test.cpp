/*
 * Runs the key commands against a BBS directory made for each test, with real keys from
 * ssh-keygen, and checks the status, the messages and the exact text of KEYS.TXT. The fixture
 * makes one ed25519 and one ecdsa key, and its add helper feeds a string as standard input. The
 * tests cover the normal round of commands, refusals that must leave the file alone, and names
 * that have no player yet.
 */
#include "bbs/tools/key_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bbs/login/keys_file.h"
#include "bbs/testing/ssh_keys.h"

namespace {

class KeyCommandsTest : public InitDirTest {
 protected:
  void SetUp() override {
    InitDirTest::SetUp();
    ed_ = makeTestKey(keys_.path(), "ed", "ed25519");
    ecdsa_ = makeTestKey(keys_.path(), "ecdsa", "ecdsa");
    // The tests dereference both keys unchecked; skipping here keeps their bodies from running
    // without them.
    if (!ed_ || !ecdsa_) GTEST_SKIP() << "ssh-keygen is not installed (openssh-client)";
  }
  int add(const std::string& name, const std::string& source, const std::string& input = "",
          bool newName = false) {
    std::istringstream in(input);
    // Emptied on each call, so a test sees the output of its latest add only.
    out_.str("");
    err_.str("");
    return addKeys(dir(), {name, true, newName}, source, in, out_, err_);
  }
  std::string keysFile() { return readFile(dir() / KEYS_FILE_NAME); }

  TempDir keys_;
  std::optional<TestKey> ed_, ecdsa_;
  std::ostringstream out_, err_;
};

TEST_F(KeyCommandsTest, AddListAndRemoveByFingerprint) {
  EXPECT_EQ(add("rico suave", ed_->file.string() + ".pub"), 0) << err_.str();
  EXPECT_EQ(out_.str(), "Added: " + ed_->fingerprint +
                            " ssh-ed25519\nThe keys of Rico Suave count from the next login.\n");
  // Of three input lines the "#" one is skipped, the ecdsa key is added and the ed25519 key was
  // there before. A key already held is no failure, so the status is 0.
  EXPECT_EQ(add("Rico Suave", "-", "# mine\n" + ecdsa_->line + "\n" + ed_->line + "\n"), 0);
  EXPECT_NE(out_.str().find("Had already: " + ed_->fingerprint), std::string::npos) << out_.str();
  // Stored in the record's spelling, once each.
  EXPECT_EQ(keysFile(), "Rico Suave\t" + ed_->line + "\nRico Suave\t" + ecdsa_->line + "\n");

  std::ostringstream out, err;
  EXPECT_EQ(listKeys(dir(), {"RICO SUAVE", true, false}, out, err), 0);
  EXPECT_EQ(out.str(), ed_->fingerprint + "  ssh-ed25519  ed@test\n" + ecdsa_->fingerprint +
                           "  ecdsa-sha2-nistp256  ecdsa@test\n");

  out.str("");
  EXPECT_EQ(removeKey(dir(), {"Rico Suave", true, false}, ed_->fingerprint, out, err), 0);
  EXPECT_EQ(keysFile(), "Rico Suave\t" + ecdsa_->line + "\n");
  // The same removal again matches no entry, which is an error with status 1.
  EXPECT_EQ(removeKey(dir(), {"Rico Suave", true, false}, ed_->fingerprint, out, err), 1);
  EXPECT_NE(err.str().find("has no key " + ed_->fingerprint), std::string::npos) << err.str();
}

// The cases stop at different steps: an unknown name, then a bad key line, then a source without
// keys, then a name refused even with newName. The third has a good first line, so it shows that
// one bad line refuses the whole add.
TEST_F(KeyCommandsTest, RefusalsChangeNothing) {
  std::optional<TestKey> shortRsa = makeTestKey(keys_.path(), "short", "rsa", 2048);
  ASSERT_TRUE(shortRsa);
  struct Case {
    std::string name;
    std::string input;
    bool newName;
    std::string why;
  };
  const Case cases[] = {
      {"Nobody Here", ed_->line, false, "no player or caller is named Nobody Here"},
      {"Rico Suave", shortRsa->line, false, "line 1: an RSA key of 2048 bits"},
      {"Rico Suave", ed_->line + "\nrestrict " + ecdsa_->line, false,
       "line 2: a key line with options"},
      {"Rico Suave", "# nothing\n", false, "holds no key"},
      {"new", ed_->line, true, "new"},  // not a name a player may have
  };
  for (const Case& c : cases) {
    EXPECT_EQ(add(c.name, "-", c.input, c.newName), 1) << c.why;
    EXPECT_NE(err_.str().find(c.why), std::string::npos) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(dir() / KEYS_FILE_NAME)) << c.why;
  }
  // One key, one player.
  ASSERT_EQ(add("Ana", "-", ed_->line), 0) << err_.str();
  // The ecdsa key comes first and is free, the ed25519 key is Ana's. The file must still hold
  // Ana's line alone, which proves the free key was not written before the refusal.
  EXPECT_EQ(add("Tony Montana", "-", ecdsa_->line + "\n" + ed_->line), 1);
  EXPECT_NE(err_.str().find(ed_->fingerprint + " is a key of Ana already"), std::string::npos);
  EXPECT_EQ(keysFile(), "Ana\t" + ed_->line + "\n");
}

// The first add stores the name with its double blank made single. The second omits newName and
// types lower case, yet passes because keyName finds the name in KEYS.TXT and takes its spelling
// from there.
TEST_F(KeyCommandsTest, NewGivesAKeyToANameToComeAndLaterAddsNeedNoNew) {
  EXPECT_EQ(add("Nueva  Persona", "-", ed_->line, true), 0) << err_.str();
  EXPECT_EQ(add("nueva persona", "-", ecdsa_->line), 0) << err_.str();
  EXPECT_EQ(keysFile(),
            "Nueva Persona\t" + ed_->line + "\nNueva Persona\t" + ecdsa_->line + "\n");
}

}  // namespace
