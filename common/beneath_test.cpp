/*
 * Runs the fixture's scenarios twice, once asking for openat2 and once for the walk, so that both
 * ways are held to the same results. SetUp builds a guarded folder and a neighbour holding a
 * single file. The tests plant symlinks, a FIFO and folders, then check both what the calls return
 * and what stands on disk afterwards. The spelling rule for paths has a test of its own, which
 * needs no files.
 */
#include "common/beneath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Reads by path, without HeldDirectory, so the checks do not lean on the code under test. A
// missing file also reads as "".
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void spill(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Takes the descriptor over: it is closed here once read to the end.
std::string readFd(int fd) {
  std::string bytes;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return bytes;
}

// A BBS directory beside an "outside" folder that must never be touched,
// both ways of resolving: openat2, and the walk that stands in for it.
class BeneathTest : public ::testing::TestWithParam<BeneathWay> {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's tree; the
    // remove_all clears what an earlier run with the same id may have left.
    root = fs::path(::testing::TempDir()) / ("beneath_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bbs" / "QVURN");
    fs::create_directories(root / "outside");
    spill(root / "outside" / "secret", "secret");
    spill(root / "bbs" / "QVURN" / "PLAYER.DAT", "players");
    bbs = root / "bbs";
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  fs::path bbs;
};

TEST_P(BeneathTest, RegularFilesBeneathAreOpenedMadeListedRenamedAndRemoved) {
  HeldDirectory held(bbs, GetParam());
  ASSERT_TRUE(held.valid());
  int fd = held.openFile("QVURN/PLAYER.DAT", O_RDONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(readFd(fd), "players");
  EXPECT_NE(::fcntl(held.openFile("QVURN/PLAYER.DAT", O_RDONLY), F_GETFD) & FD_CLOEXEC, 0);

  fd = held.openFile("USERS.TXT.new.1", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Three letters, a tab, "$a" and a newline make 7 bytes.
  ASSERT_EQ(::write(fd, "Ana\t$a\n", 7), 7);
  ::close(fd);
  // 0600 has no group or other bits, so a common umask such as 022 takes nothing off and the modes
  // can be compared exactly.
  EXPECT_EQ(fs::status(bbs / "USERS.TXT.new.1").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(held.rename("USERS.TXT.new.1", "USERS.TXT"));
  EXPECT_EQ(slurp(bbs / "USERS.TXT"), "Ana\t$a\n");
  EXPECT_TRUE(held.sync());
  fd = held.openFile("USERS.TXT", O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(slurp(bbs / "USERS.TXT"), "");

  // Folder entries come in whatever order the file system gives, so they are sorted before the
  // comparison.
  std::vector<std::string> names = held.list("").value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QVURN", "USERS.TXT"}));
  EXPECT_EQ(held.list("QVURN"), (std::vector<std::string>{"PLAYER.DAT"}));
  EXPECT_TRUE(held.makeFolder("NEW"));
  EXPECT_TRUE(held.makeFolder("NEW"));  // there already: fine
  EXPECT_TRUE(fs::is_directory(bbs / "NEW"));
  ASSERT_TRUE(held.status("QVURN/PLAYER.DAT"));
  EXPECT_EQ(held.status("QVURN/PLAYER.DAT")->st_size, 7);
  EXPECT_TRUE(held.remove("USERS.TXT"));
  EXPECT_FALSE(fs::exists(bbs / "USERS.TXT"));
  EXPECT_FALSE(held.remove("QVURN"));  // never a folder
}

TEST_P(BeneathTest, NothingOutsideIsReachedThroughSymlinksOrParentParts) {
  fs::create_symlink(root / "outside" / "secret", bbs / "TEMP0.TMP");
  fs::create_symlink(root / "outside", bbs / "LINKED");
  fs::create_symlink("QVURN/PLAYER.DAT", bbs / "INSIDE.LNK");  // even one that stays inside
  HeldDirectory held(bbs, GetParam());
  struct Case {
    const char* path;
    int flags;
  };
  const Case cases[] = {
      {"TEMP0.TMP", O_RDONLY},
      {"TEMP0.TMP", O_WRONLY | O_CREAT | O_TRUNC},
      {"TEMP0.TMP", O_RDWR | O_APPEND},
      {"LINKED/secret", O_RDONLY},
      {"LINKED/secret", O_WRONLY | O_TRUNC},
      {"LINKED/new", O_WRONLY | O_CREAT},
      {"INSIDE.LNK", O_RDONLY},
      {"../outside/secret", O_RDONLY},
      {"QVURN/../../outside/secret", O_RDONLY},
      {"../outside/new", O_WRONLY | O_CREAT},
      {"/etc/passwd", O_RDONLY},
      {"", O_RDONLY},
      {"QVURN//PLAYER.DAT", O_RDONLY},
      {"./QVURN/PLAYER.DAT", O_RDONLY},
  };
  for (const Case& c : cases) {
    // Cleared so that an errno left from the case before cannot satisfy the check below.
    errno = 0;
    int fd = held.openFile(c.path, c.flags);
    EXPECT_EQ(fd, -1) << c.path;
    // No exact value is asked for, because the two ways differ: for "LINKED/secret" openat2
    // reports ELOOP, while the walk's O_DIRECTORY open of the link reports ENOTDIR.
    EXPECT_NE(errno, 0) << c.path;
    if (fd >= 0) ::close(fd);
  }
  EXPECT_FALSE(held.remove("LINKED/secret"));
  EXPECT_FALSE(held.remove("../outside/secret"));
  EXPECT_FALSE(held.rename("QVURN/PLAYER.DAT", "LINKED/stolen"));
  EXPECT_FALSE(held.rename("LINKED/secret", "GOT.TXT"));
  EXPECT_FALSE(held.makeFolder("LINKED/made"));
  EXPECT_FALSE(held.list("LINKED"));
  EXPECT_FALSE(held.status("LINKED/secret"));
  EXPECT_EQ(slurp(root / "outside" / "secret"), "secret");
  // With the count on the next line this shows that "secret" is still the sole entry, so no "new",
  // "made" or "stolen" was created there.
  EXPECT_EQ(fs::directory_iterator(root / "outside")->path().filename(), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 1);
  // A symlink in the directory is a name like another: removing it takes the link alone.
  EXPECT_TRUE(held.remove("TEMP0.TMP"));
  EXPECT_EQ(slurp(root / "outside" / "secret"), "secret");
}

TEST_P(BeneathTest, FifosFoldersAndDevicesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((bbs / "USERS.TXT").c_str(), 0600), 0);
  HeldDirectory held(bbs, GetParam());
  // Without O_NONBLOCK each of these opens would wait for a writer or a
  // reader that never comes.
  for (int flags : {O_RDONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC}) {
    errno = 0;
    EXPECT_EQ(held.openFile("USERS.TXT", flags), -1) << flags;
    // Opened for writing only, a FIFO without a reader gives ENXIO. The other two opens succeed on
    // Linux, and openFile then refuses the FIFO with EINVAL.
    EXPECT_TRUE(errno == EINVAL || errno == ENXIO) << std::strerror(errno);
  }
  // A folder opens for reading and is turned away by the regular-file check; the writing open on
  // the next line already fails in the kernel.
  EXPECT_EQ(held.openFile("QVURN", O_RDONLY), -1);
  EXPECT_EQ(held.openFile("QVURN", O_WRONLY | O_CREAT), -1);
  EXPECT_TRUE(fs::is_fifo(bbs / "USERS.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Ways, BeneathTest, ::testing::Values(BeneathWay::Best, BeneathWay::Walk),
                         [](const auto& info) {
                           // These become part of the test names, so they must differ from each
                           // other and hold no spaces or dashes.
                           return info.param == BeneathWay::Best ? "Openat2" : "NoFollowWalk";
                         });

TEST(Beneath, OnlyPlainRelativePathsAreTaken) {
  // The last of these shows that dots are refused only as a whole part, not inside a name.
  for (const char* good : {"A", "QVURN/PLAYER.DAT", "a.b/c..d"}) {
    EXPECT_TRUE(isRelativeBeneath(good)) << good;
  }
  for (const char* bad : {"", "/A", "A/", "A//B", ".", "..", "A/../B", "./A", "A/."}) {
    EXPECT_FALSE(isRelativeBeneath(bad)) << bad;
  }
}

}  // namespace
