/*
 * Exercises DirectoryLock on temporary directories, then through runReplay, which must respect a
 * lock held elsewhere. The refusal helper turns the exception of a failed take into text, so the
 * tests can tell the reasons apart.
 */
#include "common/directory_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>

#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

// Gives the message of the refused take, or an empty string when the lock was free. The probe's
// own lock ends with the try block, so it leaves the directory free again.
std::string refusal(const fs::path& dir) {
  try {
    DirectoryLock lock;
    lock.take(dir);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(DirectoryLock, OneHolderAtATime) {
  TempDir temp;
  {
    DirectoryLock first;
    first.take(temp.path());
    // Two locks clash even inside one process, because flock belongs to each separate opening of
    // the file.
    EXPECT_NE(refusal(temp.path()).find("is in use by another gunmo-bbs"), std::string::npos);
  }
  EXPECT_EQ(refusal(temp.path()), "");  // free once the first is gone
}

TEST(DirectoryLock, ASymlinkOrFifoForTheLockIsRefusedAndNothingOutsideIsMade) {
  TempDir temp;
  fs::create_directories(temp.path() / "bbs");
  // The link dangles, so an open that followed it with O_CREAT would make outside.lck.
  fs::create_symlink(temp.path() / "outside.lck", temp.path() / "bbs" / SERVER_LOCK_FILE_NAME);
  EXPECT_NE(refusal(temp.path() / "bbs").find("a symbolic link"), std::string::npos);
  EXPECT_FALSE(fs::exists(temp.path() / "outside.lck"));

  fs::remove(temp.path() / "bbs" / SERVER_LOCK_FILE_NAME);
  ASSERT_EQ(::mkfifo((temp.path() / "bbs" / SERVER_LOCK_FILE_NAME).c_str(), 0600), 0);
  EXPECT_NE(refusal(temp.path() / "bbs").find("not a regular file"), std::string::npos);
}

class ReplayLockTest : public InitDirTest {};

TEST_F(ReplayLockTest, ReplayRefusesADirectoryHeldByAnotherHost) {
  // Kept to show that the refused replay changed no player record.
  const std::string players = readFile(dir() / "QVURN" / "PLAYER.DAT");
  DirectoryLock serving;  // as a running serve holds it
  serving.take(dir());
  std::ostringstream out, log;
  std::vector<ScriptCommand> script = std::get<std::vector<ScriptCommand>>(
      parseScript("channel 0\nhandoff 5\npass\ntype s\ntype y\n"));
  try {
    runReplay(dir(), script, out, log);
    ADD_FAILURE() << "replay ran beside a holder of the directory";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("is in use by another gunmo-bbs"), std::string::npos);
  }
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), players);
}

}  // namespace
