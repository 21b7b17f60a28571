/*
 * Drives the users file through real files in a temporary folder and judges it mainly by the bytes
 * that end up on the disk. One group of tests works on a snapshot: load, then set, setFlag or
 * setFront, then save, after which the file is compared whole, so that a change to a neighbouring
 * line shows too. Another group goes through storePassword and removeStaleTemporaries, which load,
 * lock and save by themselves. These are given planted links, FIFOs, leftovers and a held lock.
 * Names are looked up in other spellings than the stored one throughout, since matching by nameKey
 * is what keeps one caller to one line.
 */
#include "bbs/login/users.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each one starts with its own temporary
// folder and no users file in it. A test that needs existing lines writes them before it calls
// load.
class UsersFileTest : public ::testing::Test {
 protected:
  fs::path path() const { return temp_.path() / USERS_FILE_NAME; }
  // Returns a copy that no longer follows the disk. A test that has saved must call this again, or
  // read the bytes, to see what was really written.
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
  // The mask drops the file type bits, which stat returns in the same field, and leaves the
  // permissions: read and write for the owner, nothing for group or others.
  ASSERT_EQ(::stat(path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Nothing but the file is left in the folder.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(path().parent_path())) {
    // A weighted count: the users file adds 1, anything else 100. A leftover temporary file would
    // give 101, and a folder without the users file could never give 1, so a single comparison
    // covers both.
    entries += entry.path().filename() == USERS_FILE_NAME ? 1 : 100;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(UsersFileTest, SetReplacesTheNamesLineAndKeepsEveryOtherLine) {
  // Two of the lines end in CR LF and the rest in LF. The expected text below has LF throughout:
  // line ends are dropped on reading, so a save turns a mixed file into one form.
  writeFile(path(), "# users\r\nAna\t$old\r\nnot an entry\n\nRico Suave\t$rico\n");
  UsersFile users = load();
  EXPECT_EQ(users.hashOf("ANA"), "$old");
  EXPECT_EQ(users.hashOf("rico suave"), "$rico");
  EXPECT_EQ(users.hashOf("not an entry"), std::nullopt);
  EXPECT_EQ(users.spellingOf("RICO SUAVE"), "Rico Suave");
  // The line is found by the folded name, but its own spelling stays: the saved line begins with
  // "Ana", not "ana". Tony Montana has no line yet and goes to the end, so the order of older
  // lines never changes.
  users.set("ana", "$new");
  users.set("Tony Montana", "$tony");
  std::string error;
  ASSERT_TRUE(users.save(error)) << error;
  EXPECT_EQ(readFile(path()),
            "# users\nAna\t$new\nnot an entry\n\nRico Suave\t$rico\nTony Montana\t$tony\n");
}

TEST_F(UsersFileTest, ANameIsFoundInTheOneFormNamesAreComparedIn) {
  // An older line, written before blanks were tidied, and colour codes.
  writeFile(path(), "Rico  Suave\t$rico\n`@Luz `$Dorada\t$luz\nJos\x82\t$jose\n");
  UsersFile users = load();
  // Four ways to the same key: leading, trailing and tab blanks, the byte 0xFF counting as a
  // blank, and a colour code in front. The stored line has two blanks between the words, so both
  // sides of the comparison have to be folded.
  for (const char* form : {"rico suave", "  RICO\tSUAVE ", "Rico\xFFSuave", "`$Rico Suave"}) {
    EXPECT_EQ(users.hashOf(form), "$rico") << form;
  }
  EXPECT_EQ(users.hashOf("luz dorada"), "$luz");
  EXPECT_EQ(users.hashOf("JOS\x82"), "$jose");
  EXPECT_EQ(users.hashOf("Jos\x90"), std::nullopt);  // É is not é
  // A run of blanks folds to one blank, not to none, so names that differ by a blank stay two
  // callers.
  EXPECT_EQ(users.hashOf("RicoSuave"), std::nullopt);
  users.set("RICO SUAVE", "$new");  // the line found, its spelling kept
  EXPECT_EQ(users.spellingOf("rico suave"), "Rico  Suave");
  EXPECT_EQ(users.hashOf("Rico Suave"), "$new");
}

TEST_F(UsersFileTest, FlagsAreReadKeptAndChangedInTheirLine) {
  writeFile(path(), "Ana\t$a\tlocked\tfront=10.0.0.7\tvip-2030\n"
                    "Rico\t\tawaiting-password\n"
                    "Tony\t$t\t\tlocked\n"  // an empty field holds no flag
                    "Old\t$o\n");
  UsersFile users = load();
  EXPECT_TRUE(users.locked("ana"));
  EXPECT_FALSE(users.awaitingPassword("Ana"));
  // frontOf gives the address without its "front=" prefix, while entries() below gives the same
  // flag whole, as it stands in the line.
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
  // The flag is taken off by its own call because set leaves flags alone: with set only, Rico
  // would have a password and still be awaiting one.
  users.setFlag("Rico", AWAITING_PASSWORD_FLAG, false);
  users.set("Rico", "$r");
  users.setFlag("Old", LOCKED_FLAG, true);
  users.setFlag("Old", LOCKED_FLAG, true);                // once
  users.setFront("Ana", std::nullopt);
  users.setFront("Old", "192.0.2.1");
  users.setFlag("New", AWAITING_PASSWORD_FLAG, true);     // a line without a hash
  users.setFlag("Nobody", LOCKED_FLAG, false);            // no line made for nothing
  // A tab would split the flag into two fields. In the next call the line end would begin a new
  // line, "Evil" with the hash "$x", so an address could create a caller. Both are refused before
  // the line is touched, as the saved text shows.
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

TEST_F(UsersFileTest, ADamagedLineIsToldKeptByteForByteAndClaimsNoName) {
  // The length is given because the text holds a NUL: built from the pointer alone, the string
  // would end after "Bob". The ten bytes are three letters, the NUL, the tab, "$bob" and the line
  // end.
  const std::string nul("Bob\0\t$bob\n", 10);
  const std::string lines = "# users\n" + nul +
                            "Esc\x1b[2J\t$esc\n"
                            "Rico Suave\t$rico\n"
                            "Cut\tha\x01sh\tlocked\n"   // the hash field holds a control byte
                            "Spaced\tnot a hash\n"
                            "Jos\x82\t$jose\n";         // code page 437 \xe9, as a login stores it
  writeFile(path(), lines);
  UsersFile users = load();
  EXPECT_FALSE(users.reSaved());
  struct Expected {
    size_t number;
    const char* why;
  };
  const Expected expected[] = {{2, "a NUL in the name"},
                               {3, "a control character in the name"},
                               {5, "the password field is not a password hash"},
                               {6, "the password field is not a password hash"}};
  ASSERT_EQ(users.damaged().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(users.damaged()[i].number, expected[i].number) << i;
    EXPECT_EQ(users.damaged()[i].why, expected[i].why) << i;
  }
  // The damaged line is held without its line end, so nine of the ten bytes are compared, the NUL
  // among them.
  EXPECT_EQ(users.damaged()[0].bytes, nul.substr(0, nul.size() - 1));
  // Nothing damaged is anyone's, and the name it most likely was is known.
  for (const char* name : {"Bob", "Esc[2J", "Cut", "Spaced"}) {
    // Two lookups with opposite answers: the name has no entry, yet it is still recognised as
    // taken by a damaged line. "Esc[2J" is what remains once the escape byte is taken out; Cut and
    // Spaced have sound names and are damaged by their hash field alone.
    EXPECT_EQ(users.entryOf(name), std::nullopt) << name;
    EXPECT_NE(users.damagedLineNamed(name), nullptr) << name;
  }
  EXPECT_EQ(users.damagedLineNamed("bob")->number, 2u);
  EXPECT_EQ(users.damagedLineNamed("Rico Suave"), nullptr);
  EXPECT_EQ(users.hashOf("Rico Suave"), "$rico");
  EXPECT_EQ(users.hashOf("Jos\x82"), "$jose");
  EXPECT_EQ(users.entries().size(), 2u);

  // The sysop's passwd for Bob adds his line; the damaged one stays as it was.
  users.set("Bob", "$new");
  std::string error;
  ASSERT_TRUE(users.save(error)) << error;
  // The new line goes to the end although a damaged "Bob" stands earlier. Loading again then finds
  // the sound line, because the damaged one claims no name.
  EXPECT_EQ(readFile(path()), lines + "Bob\t$new\n");
  EXPECT_EQ(load().hashOf("bob"), "$new");
}

TEST_F(UsersFileTest, AFileAnEditorSavedAsUtf8KeepsItsMarkAndItsHighBytesClaimNothing) {
  // A login stored "Jos\x82" (code page 437); the editor re-encoded it.
  const std::string lines = "\xEF\xBB\xBFRico Suave\t$rico\nJos\xC3\xA9\t$jose\n"
                            "Ana\t$ana\tnote=\xC3\xA9\n";
  writeFile(path(), lines);
  UsersFile users = load();
  EXPECT_TRUE(users.reSaved());
  EXPECT_EQ(users.hashOf("Rico Suave"), "$rico");  // the mark is no part of the first name
  // Jos has the high bytes in his name, Ana only in a flag. In a file with the mark either is
  // enough to damage the whole line, so Ana loses her hash too.
  ASSERT_EQ(users.damaged().size(), 2u);
  EXPECT_EQ(users.damaged()[0].number, 2u);
  EXPECT_EQ(users.damaged()[1].number, 3u);
  EXPECT_NE(users.damaged()[1].why.find("byte-order mark"), std::string::npos);
  EXPECT_EQ(users.hashOf("Ana"), std::nullopt);
  EXPECT_NE(users.damagedLineNamed("Jos"), nullptr);
  users.set("Tony Montana", "$tony");
  std::string error;
  ASSERT_TRUE(users.save(error)) << error;
  // The expected text starts with the three mark bytes. Were they dropped on save, the next load
  // would take the high bytes for ordinary ones and the damage would no longer be noticed.
  EXPECT_EQ(readFile(path()), lines + "Tony Montana\t$tony\n");
}

TEST_F(UsersFileTest, AHashFieldIsEmptyOrLibsodiumsTextMarkedOrNot) {
  // Each bool is the answer expected. Only the shape counts, not whether libsodium could verify
  // the text: a prefix with nothing after it fails, as does a blank, a byte above 127, or DEL
  // (0x7f), which is ASCII but not printable.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", true},
      {"u8:$argon2id$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA", true},
      {"$", false},
      {"u8:", false},
      {"argon2id", false},
      {"$argon2id$ x", false},
      {"$argon2id$\xC3\xA9", false},
      {"$argon2id$\x7f", false},
  };
  for (const auto& [field, hash] : cases) EXPECT_EQ(isHashField(field), hash) << field;
}

TEST_F(UsersFileTest, ANameStartingWithHashKeepsItsPassword) {
  writeFile(path(), "# comment\n");
  std::string error;
  // The tab makes a line an entry, not the absence of "#". The new line has one and is found; "#
  // comment" has none and stays a comment even when it is asked for by name.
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
  // Each call loads the file afresh, so the third sees both earlier lines. It replaces Ana's hash
  // in place and leaves Rico's line as the second call wrote it.
  ASSERT_TRUE(storePassword(path(), "ana", "$b", error)) << error;
  EXPECT_EQ(readFile(path()), "Ana\t$b\nRico\t$r\n");
}

TEST_F(UsersFileTest, HostileFilesAreRefusedWithoutWaitingAndNothingOutsideIsTouched) {
  TempDir outside;
  writeFile(outside.path() / "victim", "keep me");
  const fs::path dir = path().parent_path();
  // The temporary name is built from the process id, and the save runs in this very process, so
  // the test can plant a link exactly where the save is going to write.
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
    // Clears what an earlier case may have left, such as a lock file, since neither mkfifo nor
    // create_symlink replaces an existing name. Removing a link takes away the link and not the
    // victim.
    fs::remove(dir / c.name);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo((dir / c.name).c_str(), 0600), 0);
    } else {
      fs::create_symlink(outside.path() / "victim", dir / c.name);
    }
    std::string error;
    // An ordinary open of a FIFO waits for the other end, so a regression there would hang the
    // test instead of failing it.
    EXPECT_FALSE(storePassword(path(), "Ana", "u8:$a", error)) << c.name;
    EXPECT_NE(error.find(c.complaint), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(readFile(outside.path() / "victim"), "keep me") << c.name;
    fs::remove(dir / c.name);
  }
}

TEST_F(UsersFileTest, StaleTemporariesOfProcessesGoneAreRemovedUnderTheLock) {
  pid_t gone = ::fork();
  // _exit leaves the child without running destructors or exit handlers, so it cannot remove the
  // temporary folder that the parent still uses.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);  // reaped: no such process now
  const fs::path dir = path().parent_path();
  const std::string stale = "USERS.TXT.new." + std::to_string(gone);
  // One reason to stay for each name: two belong to running processes, "12ab" is no process id,
  // "newer" lacks the full infix, the next belongs to another file, and the last is the users file
  // itself.
  const std::vector<std::string> kept = {
      "USERS.TXT.new." + std::to_string(::getppid()),  // a process that runs
      "USERS.TXT.new." + std::to_string(::getpid()),   // this one
      "USERS.TXT.new.12ab", "USERS.TXT.newer", "OTHER.TXT.new.1", USERS_FILE_NAME};
  for (const std::string& name : kept) writeFile(dir / name, "x");
  writeFile(dir / stale, "Ana\t$half\n");

  {
    // Held by another program: nothing is looked at.
    int other = ::open((path().string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    // A flock belongs to the open file description, so the separate open inside
    // removeStaleTemporaries conflicts with this one even within a single process.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::string error;
    EXPECT_FALSE(removeStaleTemporaries(path(), error));
    EXPECT_NE(error.find("held by another program"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(dir / stale));
    ::close(other);
  }
  std::string error;
  std::optional<std::vector<std::string>> removed = removeStaleTemporaries(path(), error);
  ASSERT_TRUE(removed) << error;
  EXPECT_EQ(*removed, std::vector<std::string>{stale});
  EXPECT_FALSE(fs::exists(dir / stale));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST_F(UsersFileTest, SaveIntoAMissingFolderFailsAndSaysWhy) {
  std::string error;
  std::optional<UsersFile> users = UsersFile::load(path().parent_path() / "gone" / "U.TXT", error);
  // Loading succeeds here, because a file that is not there counts as empty even when its folder
  // is missing too. The failure appears only on save, when the temporary file has no folder to go
  // into.
  ASSERT_TRUE(users);
  users->set("Ana", "$a");
  EXPECT_FALSE(users->save(error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
