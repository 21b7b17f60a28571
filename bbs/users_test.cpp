/*
 * Runs the users file and the passwd command against real files in a temporary folder. Most tests
 * seed USERS.TXT or start without one, change a loaded snapshot, save it and compare the file byte
 * for byte, so spelling, line order and untouched lines are checked along with the values.
 * storePassword and passwdCommand load and save by themselves, so their results are read back from
 * disk afterwards. A snapshot taken before such a call does not show its change.
 */
#include "bbs/users.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "bbs/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Names, TrimCompareAndColourCodes) {
  EXPECT_EQ(trimBlanks("  Rico  Suave "), "Rico  Suave");
  EXPECT_EQ(trimBlanks("   "), "");
  EXPECT_TRUE(sameName("Rico Suave", "rICO sUAVE"));
  // Only case is ignored. A trailing blank still makes another name, so trimming has to happen
  // before names are compared.
  EXPECT_FALSE(sameName("Rico", "Rico "));
  EXPECT_EQ(withoutColourCodes("`@Luz `$Dorada"), "Luz Dorada");
  // A code can be longer than two characters: "`r" takes the digit after it too, and a lone
  // backquote at the end is dropped.
  EXPECT_EQ(withoutColourCodes("`r1Blue`"), "Blue");
  // Where char is signed, \x82 is a negative number, and a plain "below 32" comparison would
  // wrongly refuse it.
  EXPECT_TRUE(isPrintableName("Jos\x82"));
  EXPECT_FALSE(isPrintableName("Rico\x07"));
  EXPECT_FALSE(isPrintableName(""));
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and no
// test sees another's users file.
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
  // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Nothing but the file is left in the folder.
  int entries = 0;
  // The users file counts 1 and anything else 100, so a sum of 1 means exactly that file: a
  // leftover temporary file would give 101, and a missing users file 0.
  for (const auto& entry : fs::directory_iterator(path().parent_path())) {
    entries += entry.path().filename() == USERS_FILE_NAME ? 1 : 100;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(UsersFileTest, SetReplacesTheNamesLineAndKeepsEveryOtherLine) {
  writeFile(path(), "# users\r\nAna\t$old\r\nnot an entry\n\nRico Suave\t$rico\n");
  UsersFile users = load();
  // The line ended in \r\n, yet the hash has no \r at its end. A stray one would become part of
  // the hash and spoil every later password check.
  EXPECT_EQ(users.hashOf("ANA"), "$old");
  EXPECT_EQ(users.hashOf("rico suave"), "$rico");
  EXPECT_EQ(users.hashOf("not an entry"), std::nullopt);
  EXPECT_EQ(users.spellingOf("RICO SUAVE"), "Rico Suave");
  // "ana" finds the line of "Ana" and changes only its hash, so the file's spelling stays. Tony
  // Montana has no line yet and goes to the end.
  users.set("ana", "$new");
  users.set("Tony Montana", "$tony");
  std::string error;
  ASSERT_TRUE(users.save(error)) << error;
  EXPECT_EQ(readFile(path()),
            "# users\nAna\t$new\nnot an entry\n\nRico Suave\t$rico\nTony Montana\t$tony\n");
}

TEST_F(UsersFileTest, FlagsAreReadKeptAndChangedInTheirLine) {
  // Fields after the hash are flags, one to a tab. Rico's two tabs in a row keep the hash's place
  // empty, so that the flag is not read as a hash. "vip-2030" has no accessor here but must
  // survive a rewrite of its line.
  writeFile(path(), "Ana\t$a\tlocked\tfront=10.0.0.7\tvip-2030\n"
                    "Rico\t\tawaiting-password\n"
                    "Tony\t$t\t\tlocked\n"  // an empty field holds no flag
                    "Old\t$o\n");
  UsersFile users = load();
  EXPECT_TRUE(users.locked("ana"));
  EXPECT_FALSE(users.awaitingPassword("Ana"));
  EXPECT_EQ(users.frontOf("Ana"), "10.0.0.7");
  EXPECT_EQ(users.hashOf("Ana"), "$a");
  EXPECT_TRUE(users.awaitingPassword("RICO"));
  EXPECT_EQ(users.hashOf("Rico"), std::nullopt);  // a line, but no password
  EXPECT_EQ(users.spellingOf("rico"), "Rico");
  EXPECT_TRUE(users.locked("Tony"));
  EXPECT_FALSE(users.locked("Old"));
  EXPECT_EQ(users.frontOf("Old"), std::nullopt);
  EXPECT_FALSE(users.locked("Nobody"));
  std::vector<UserEntry> entries = users.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].flags, (std::vector<std::string>{"locked", "front=10.0.0.7", "vip-2030"}));

  users.set("ANA", "$a2");                                // flags stay
  users.setFlag("Rico", AWAITING_PASSWORD_FLAG, false);
  users.set("Rico", "$r");
  users.setFlag("Old", LOCKED_FLAG, true);
  users.setFlag("Old", LOCKED_FLAG, true);                // once
  users.setFront("Ana", std::nullopt);
  users.setFront("Old", "192.0.2.1");
  users.setFlag("New", AWAITING_PASSWORD_FLAG, true);     // a line without a hash
  users.setFlag("Nobody", LOCKED_FLAG, false);            // no line made for nothing
  // A tab would split one flag into two, and a newline would begin a line of its own, here a
  // working entry for "Evil" with the hash "$x". Such values are refused, and the comparison below
  // shows that nothing of them reached the file.
  EXPECT_FALSE(users.setFlag("Old", "two\twords", true));
  EXPECT_FALSE(users.setFront("Old", "1.2.3.4\nEvil\t$x"));
  EXPECT_FALSE(users.setFlag("Old", "", true));
  std::string error;
  ASSERT_TRUE(users.save(error)) << error;
  EXPECT_EQ(readFile(path()),
            "Ana\t$a2\tlocked\tvip-2030\n"
            "Rico\t$r\n"
            "Tony\t$t\t\tlocked\n"  // untouched lines stay byte for byte
            "Old\t$o\tlocked\tfront=192.0.2.1\n"
            "New\t\tawaiting-password\n");
}

TEST_F(UsersFileTest, ANameStartingWithHashKeepsItsPassword) {
  writeFile(path(), "# comment\n");
  std::string error;
  ASSERT_TRUE(storePassword(path(), "#1 Gunner", "$gunner", error)) << error;
  EXPECT_EQ(load().hashOf("#1 gunner"), "$gunner");
  // The tab makes a line an entry, not the first character: "# comment" has none, while "#1
  // Gunner" is stored with one.
  EXPECT_EQ(load().hashOf("# comment"), std::nullopt);
  ASSERT_TRUE(storePassword(path(), "#1 Gunner", "$again", error)) << error;
  EXPECT_EQ(readFile(path()), "# comment\n#1 Gunner\t$again\n");  // replaced, not added
}

TEST_F(UsersFileTest, StorePasswordKeepsOthersChanges) {
  std::string error;
  ASSERT_TRUE(storePassword(path(), "Ana", "$a", error)) << error;
  ASSERT_TRUE(storePassword(path(), "Rico", "$r", error)) << error;
  // Each call reads the file anew, so Rico's line, added after Ana's first hash was stored, is
  // still there when her hash is replaced.
  ASSERT_TRUE(storePassword(path(), "ana", "$b", error)) << error;
  EXPECT_EQ(readFile(path()), "Ana\t$b\nRico\t$r\n");
}

TEST_F(UsersFileTest, HostileFilesAreRefusedWithoutWaitingAndNothingOutsideIsTouched) {
  TempDir outside;
  writeFile(outside.path() / "victim", "keep me");
  const fs::path dir = path().parent_path();
  // This must be the very name that saving uses in this process, process id included. Under
  // another name the link would be in nobody's way and the store would succeed.
  const std::string temporary = std::string(USERS_FILE_NAME) + ".new." + std::to_string(::getpid());
  struct Case {
    std::string name;       // made a symlink to the victim, or a FIFO
    bool fifo;
    const char* complaint;
  };
  const Case cases[] = {
      {USERS_FILE_NAME, false, "a symbolic link"},
      {USERS_FILE_NAME, true, "not a regular file"},
      {std::string(USERS_FILE_NAME) + ".lock", false, "a symbolic link"},
      {std::string(USERS_FILE_NAME) + ".lock", true, "not a regular file"},
      {temporary, false, "a symbolic link"},
  };
  for (const Case& c : cases) {
    // Clears what an earlier case may have left, such as a lock file, since mkfifo and
    // create_symlink both fail on a name that exists. Removing a link leaves its target alone.
    fs::remove(dir / c.name);
    if (c.fifo) {
      // A plain open of a FIFO for reading waits until someone opens it for writing. Nobody does
      // here, so a blocking open would hang the test instead of failing it.
      ASSERT_EQ(::mkfifo((dir / c.name).c_str(), 0600), 0);
    } else {
      fs::create_symlink(outside.path() / "victim", dir / c.name);
    }
    std::string error;
    EXPECT_FALSE(storePassword(path(), "Ana", "u8:$a", error)) << c.name;
    EXPECT_NE(error.find(c.complaint), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(readFile(outside.path() / "victim"), "keep me") << c.name;
    fs::remove(dir / c.name);
  }
}

TEST_F(UsersFileTest, SaveIntoAMissingFolderFailsAndSaysWhy) {
  std::string error;
  // Loading succeeds although even the folder is missing, because a missing file counts as empty.
  // The trouble shows only when save has to create a file there.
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
  // The rows run in order in one folder: the refused runs for Ana come after her password is set,
  // so the check below can tell whether they disturbed it. In the last row \xF1 opens a four-byte
  // UTF-8 sequence, but "o" cannot continue one.
  const Case cases[] = {
      {"  Ana ", "secreto\n", 0, ""},
      {"`@Luz `$Dorada", "oro\r\n", 0, ""},
      {"Ana", "\n", 1, "an empty password is not allowed"},
      {"Ana", "", 1, "an empty password is not allowed"},
      {"  ", "secreto\n", 1, "a name is printable characters"},
      {"Ana", "se\xF1or\n", 1, "a password is UTF-8 text"},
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
  // rfind from position 0 can match only at the start, so this asks whether the hash begins with
  // "u8:". passwordMatches takes the stored text with that prefix still on.
  EXPECT_EQ(hash->rfind("u8:", 0), 0u);
  hash = load().hashOf("Luz Dorada");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(passwordMatches(*hash, "oro"));

  // passwd clears the wait for a password, never the sysop's lock.
  writeFile(path(), "Rico\t\tawaiting-password\tlocked\tfront=10.0.0.7\n");
  std::istringstream rico("nuevo\n");
  std::ostringstream ricoOut, ricoErr;
  EXPECT_EQ(passwdCommand(dir, "rico", rico, false, minimumPasswordCost(), ricoOut, ricoErr), 0)
      << ricoErr.str();
  // The whole entry is read to see both effects of one run: the empty hash is filled, and the
  // other two flags remain in their order.
  std::optional<UserEntry> entry = load().entryOf("Rico");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->flags, (std::vector<std::string>{"locked", "front=10.0.0.7"}));
  EXPECT_TRUE(passwordMatches(entry->hash, "nuevo"));

  std::istringstream in("secreto\n");
  std::ostringstream out, err;
  EXPECT_EQ(passwdCommand(dir / "missing", "Ana", in, false, minimumPasswordCost(), out, err), 1);
  EXPECT_NE(err.str().find("no BBS directory"), std::string::npos);
}

}  // namespace
