#include "bbs/users.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "bbs/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string hashOf(const std::string& password) {
  return hashPassword(password, minimumPasswordCost()).value();
}

TEST(Passwords, HashMatchesOnlyItsPassword) {
  std::string hash = hashOf("una contraseña");
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(hash.find("contraseña"), std::string::npos);
  EXPECT_TRUE(passwordMatches(hash, "una contraseña"));
  EXPECT_FALSE(passwordMatches(hash, "una contrasena"));
  EXPECT_FALSE(passwordMatches(hash, ""));
  EXPECT_FALSE(passwordMatches("not a hash", "una contraseña"));
  EXPECT_NE(hashOf("una contraseña"), hash);  // salted
}

TEST(Names, TrimCompareAndColourCodes) {
  EXPECT_EQ(trimBlanks("  Rico  Suave "), "Rico  Suave");
  EXPECT_EQ(trimBlanks("   "), "");
  EXPECT_TRUE(sameName("Rico Suave", "rICO sUAVE"));
  EXPECT_FALSE(sameName("Rico", "Rico "));
  EXPECT_EQ(withoutColourCodes("`@Luz `$Dorada"), "Luz Dorada");
  EXPECT_EQ(withoutColourCodes("`r1Blue`"), "Blue");
  EXPECT_TRUE(isPrintableName("Jos\x82"));
  EXPECT_FALSE(isPrintableName("Rico\x07"));
  EXPECT_FALSE(isPrintableName(""));
}

class UsersFileTest : public ::testing::Test {
 protected:
  fs::path path() const { return temp_.path() / USERS_FILE_NAME; }
  UsersFile load() {
    std::string error;
    std::optional<UsersFile> users = UsersFile::load(path(), error);
    EXPECT_TRUE(users) << error;
    return *users;
  }

 private:
  TempDir temp_;
};

TEST_F(UsersFileTest, MissingFileIsEmptyAndSavedFileIsTheOwnersOnly) {
  UsersFile users = load();
  EXPECT_EQ(users.hashOf("Ana"), std::nullopt);
  users.set("Ana", "$hash-one");
  std::string error;
  ASSERT_TRUE(users.save(error)) << error;
  EXPECT_EQ(readFile(path()), "Ana\t$hash-one\n");
  struct stat status {};
  ASSERT_EQ(::stat(path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Nothing but the file is left in the folder.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(path().parent_path())) {
    entries += entry.path().filename() == USERS_FILE_NAME ? 1 : 100;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(UsersFileTest, SetReplacesTheNamesLineAndKeepsEveryOtherLine) {
  writeFile(path(), "# users\r\nAna\t$old\r\nnot an entry\n\nRico Suave\t$rico\n");
  UsersFile users = load();
  EXPECT_EQ(users.hashOf("ANA"), "$old");
  EXPECT_EQ(users.hashOf("rico suave"), "$rico");
  EXPECT_EQ(users.hashOf("not an entry"), std::nullopt);
  EXPECT_EQ(users.spellingOf("RICO SUAVE"), "Rico Suave");
  users.set("ana", "$new");
  users.set("Tony Montana", "$tony");
  std::string error;
  ASSERT_TRUE(users.save(error)) << error;
  EXPECT_EQ(readFile(path()),
            "# users\nAna\t$new\nnot an entry\n\nRico Suave\t$rico\nTony Montana\t$tony\n");
}

TEST_F(UsersFileTest, ANameStartingWithHashKeepsItsPassword) {
  writeFile(path(), "# comment\n");
  std::string error;
  ASSERT_TRUE(storePassword(path(), "#1 Gunner", "$gunner", error)) << error;
  EXPECT_EQ(load().hashOf("#1 gunner"), "$gunner");
  EXPECT_EQ(load().hashOf("# comment"), std::nullopt);
  ASSERT_TRUE(storePassword(path(), "#1 Gunner", "$again", error)) << error;
  EXPECT_EQ(readFile(path()), "# comment\n#1 Gunner\t$again\n");  // replaced, not added
}

TEST_F(UsersFileTest, StorePasswordKeepsOthersChanges) {
  std::string error;
  ASSERT_TRUE(storePassword(path(), "Ana", "$a", error)) << error;
  ASSERT_TRUE(storePassword(path(), "Rico", "$r", error)) << error;
  ASSERT_TRUE(storePassword(path(), "ana", "$b", error)) << error;
  EXPECT_EQ(readFile(path()), "Ana\t$b\nRico\t$r\n");
}

TEST_F(UsersFileTest, SaveIntoAMissingFolderFailsAndSaysWhy) {
  std::string error;
  std::optional<UsersFile> users = UsersFile::load(path().parent_path() / "gone" / "U.TXT", error);
  ASSERT_TRUE(users);
  users->set("Ana", "$a");
  EXPECT_FALSE(users->save(error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

TEST_F(UsersFileTest, PasswdCommandFromStandardInput) {
  fs::path dir = path().parent_path();
  struct Case {
    const char* name;
    const char* input;
    int status;
    const char* complaint;
  };
  const Case cases[] = {
      {"  Ana ", "secreto\n", 0, ""},
      {"`@Luz `$Dorada", "oro\r\n", 0, ""},
      {"Ana", "\n", 1, "an empty password is not allowed"},
      {"Ana", "", 1, "an empty password is not allowed"},
      {"  ", "secreto\n", 1, "a name is printable characters"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(passwdCommand(dir, c.name, in, false, minimumPasswordCost(), out, err), c.status)
        << c.name << "/" << c.input;
    EXPECT_NE(err.str().find(c.complaint), std::string::npos) << err.str();
  }
  std::optional<std::string> hash = load().hashOf("ana");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(passwordMatches(*hash, "secreto"));  // the failed runs changed nothing
  hash = load().hashOf("Luz Dorada");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(passwordMatches(*hash, "oro"));

  std::istringstream in("secreto\n");
  std::ostringstream out, err;
  EXPECT_EQ(passwdCommand(dir / "missing", "Ana", in, false, minimumPasswordCost(), out, err), 1);
  EXPECT_NE(err.str().find("no BBS directory"), std::string::npos);
}

}  // namespace
