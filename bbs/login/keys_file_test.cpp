/*
 * Checks parsing, writing back and the login's standings on files built around a real public key
 * from ssh-keygen. Each test gets its own fixture, and so its own folder and key, which is why
 * KEYS.TXT is absent until a test writes it.
 */
#include "bbs/login/keys_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bbs/testing/ssh_keys.h"

namespace {

class KeysFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ed_ = makeTestKey(folder.path(), "ed", "ed25519");
    // A skip in SetUp keeps the test body from running, so the bodies use ed_ without checking it.
    if (!ed_) GTEST_SKIP() << "ssh-keygen is not installed (openssh-client)";
  }
  TempDir folder;
  std::optional<TestKey> ed_;
};

TEST_F(KeysFileTest, LinesAreKeysCommentsOrDamagedAndAllAreKept) {
  // Seven lines: a comment, a blank, a good key ending in CRLF, one without a tab, one with
  // options before the key, one with an empty name, and a key cut short. Only the third gives a
  // key; the last four are damaged.
  const std::string bytes = "# the sysop's note\n"
                            "\n"
                            "Rico Suave\t" + ed_->line + "\r\n"
                            "no tab " + ed_->line + "\n"
                            "Tony\tfrom=\"1.2.3.4\" " + ed_->line + "\n"
                            "\t" + ed_->line + "\n"
                            "Ana\tssh-ed25519 AAAA";  // no line end at the end
  KeysFile file = parseKeysFile(bytes);
  // ASSERT, not EXPECT: the checks below index into the vector.
  ASSERT_EQ(file.keys.size(), 1u);
  EXPECT_EQ(file.keys[0].name, "Rico Suave");
  EXPECT_EQ(file.keys[0].line, 3u);
  EXPECT_EQ(file.keys[0].key.fingerprint(), ed_->fingerprint);
  ASSERT_EQ(file.damaged.size(), 4u);
  EXPECT_EQ(file.damaged[0].line, 4u);
  EXPECT_EQ(file.damaged[1].line, 5u);
  EXPECT_NE(file.damaged[1].why.find("options"), std::string::npos);
  EXPECT_EQ(file.damaged[2].line, 6u);
  EXPECT_EQ(file.damaged[3].line, 7u);
  EXPECT_EQ(file.lines.size(), 7u);
  EXPECT_EQ(file.keysOf("rico  SUAVE").size(), 1u);  // names match as the login's do
  EXPECT_TRUE(file.keysOf("Tony").empty());
  EXPECT_TRUE(keyLetsIn(file, "RICO SUAVE", file.keys[0].key.blob));
  // Ana's only line is damaged, so she has no entry, and a key that is good for Rico Suave doesn't
  // let her in.
  EXPECT_FALSE(keyLetsIn(file, "Ana", file.keys[0].key.blob));
}

TEST_F(KeysFileTest, AChangeIsWrittenWholeWithModeSixHundredAndKeepsEveryLine) {
  writeFile(folder.path() / KEYS_FILE_NAME, "# note\nbroken line\n");
  std::string error;
  auto add = [&](KeysFile& file) {
    std::string why;
    // Adding to lines is enough, as bytes() writes nothing else; keys is left stale here.
    file.lines.push_back(keyFileLine("Ana", *parsePublicKey(ed_->line, why)));
    return true;
  };
  ASSERT_EQ(changeKeys(folder.path(), add, LockWait::Wait, error), UsersChange::Done) << error;
  // The line without a tab is damaged, yet it comes back unchanged and in its place.
  EXPECT_EQ(readFile(folder.path() / KEYS_FILE_NAME),
            "# note\nbroken line\nAna\t" + ed_->line + "\n");
  struct stat status {};
  ASSERT_EQ(::stat((folder.path() / KEYS_FILE_NAME).c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(KeysFileTest, StandingsForTheLogin) {
  std::string problem;
  EXPECT_EQ(keyStandingOf(folder.path(), "Ana", problem), KeyStanding::None);  // no file
  writeFile(folder.path() / KEYS_FILE_NAME, "Ana\t" + ed_->line + "\n");
  EXPECT_EQ(keyStandingOf(folder.path(), "ana", problem), KeyStanding::HasKey);
  EXPECT_EQ(keyStandingOf(folder.path(), "Rico", problem), KeyStanding::None);
  writeFile(folder.path() / KEYS_FILE_NAME, "Ana\t" + ed_->line + "\nRico\tssh-rsa AAAA\n");
  // Tony has no line at all, but the damaged second line, Rico's, makes every name's standing
  // Unknown.
  EXPECT_EQ(keyStandingOf(folder.path(), "Tony", problem), KeyStanding::Unknown);
  EXPECT_NE(problem.find("KEYS.TXT line 2 is damaged"), std::string::npos) << problem;
  // A link is never followed: the file cannot be read.
  std::filesystem::remove(folder.path() / KEYS_FILE_NAME);
  // The target holds a good key for Ana, so following the link would give HasKey and fail the
  // check below.
  writeFile(folder.path() / "elsewhere", "Ana\t" + ed_->line + "\n");
  std::filesystem::create_symlink(folder.path() / "elsewhere", folder.path() / KEYS_FILE_NAME);
  EXPECT_EQ(keyStandingOf(folder.path(), "Ana", problem), KeyStanding::Unknown);
  EXPECT_NE(problem.find("KEYS.TXT"), std::string::npos) << problem;
  EXPECT_FALSE(readKeysFile(folder.path(), problem));
}

}  // namespace
