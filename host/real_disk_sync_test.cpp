// The close of a written file waits for the disk (fdatasync), and a sync
// that fails is a close that fails, so a write-back the module is told
// succeeded survives a power cut. This test binary defines fdatasync
// itself: the host's calls come here, are counted, and can be made to fail.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/disk.h"

namespace {

std::atomic<int> syncs{0};
std::atomic<bool> syncFails{false};

}  // namespace

extern "C" int fdatasync(int fd) {
  ++syncs;
  if (syncFails) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

namespace fs = std::filesystem;

class RealDiskSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("real_disk_sync_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "PLAYER.DAT", std::ios::binary) << std::string(236, 'p');
    syncs = 0;
    syncFails = false;
  }
  void TearDown() override {
    syncFails = false;
    fs::remove_all(root);
  }
  fs::path root;
};

TEST_F(RealDiskSyncTest, AWrittenFileIsSyncedInItsCloseAndAReadOneIsNot) {
  struct Case {
    DiskSync sync;
    DiskOpenMode mode;
    bool write;
    int syncs;
  };
  const Case cases[] = {
      {DiskSync::OnClose, DiskOpenMode::Update, true, 1},
      {DiskSync::OnClose, DiskOpenMode::Create, true, 1},
      {DiskSync::OnClose, DiskOpenMode::CreateScratch, true, 0},  // the game's hand-off
      {DiskSync::OnClose, DiskOpenMode::Append, true, 1},
      {DiskSync::OnClose, DiskOpenMode::Update, false, 0},  // opened to write, nothing written
      {DiskSync::OnClose, DiskOpenMode::Read, false, 0},
      {DiskSync::Never, DiskOpenMode::Update, true, 0},
  };
  for (const Case& c : cases) {
    RealDisk disk(root, c.sync);
    syncs = 0;
    std::unique_ptr<DiskFile> file =
        disk.open(c.mode == DiskOpenMode::Create || c.mode == DiskOpenMode::CreateScratch ? "TEMP0.TMP"
                                                                                     : "PLAYER.DAT",
                  c.mode);
    ASSERT_TRUE(file);
    if (c.write) {
      ASSERT_EQ(file->write("GUNMO", 5), 5);
    }
    EXPECT_TRUE(file->close());
    EXPECT_EQ(syncs, c.syncs) << static_cast<int>(c.mode) << (c.write ? " written" : "");

    // Leaving the sync: none in the close, one left exactly where close syncs.
    file = disk.open(c.mode == DiskOpenMode::Create || c.mode == DiskOpenMode::CreateScratch ? "TEMP0.TMP"
                                                                                       : "PLAYER.DAT",
                     c.mode);
    ASSERT_TRUE(file);
    if (c.write) {
      ASSERT_EQ(file->write("GUNMO", 5), 5);
    }
    syncs = 0;
    std::unique_ptr<PendingSync> left;
    EXPECT_TRUE(file->closeLeavingSync(left));
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(left != nullptr, c.syncs == 1) << static_cast<int>(c.mode);
    std::string error;
    if (left) {
      EXPECT_TRUE(left->sync(error)) << error;
    }
    EXPECT_EQ(syncs, c.syncs);
  }
}

TEST_F(RealDiskSyncTest, ALeftSyncIsOfTheFileThatWasWrittenWhateverItsNameBecame) {
  RealDisk disk(root);
  std::unique_ptr<DiskFile> file = disk.open("PLAYER.DAT", DiskOpenMode::Update);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->write("GUNMO", 5), 5);
  std::unique_ptr<PendingSync> left;
  ASSERT_TRUE(file->closeLeavingSync(left));
  ASSERT_TRUE(left);
  std::string written = left->fileKey();
  fs::rename(root / "PLAYER.DAT", root / "OLD.DAT");
  std::ofstream(root / "PLAYER.DAT") << "another file";  // the name now names another
  EXPECT_EQ(left->fileKey(), written);
  EXPECT_EQ(left->path(), "PLAYER.DAT");
  syncFails = true;
  std::string error;
  EXPECT_FALSE(left->sync(error));
  EXPECT_EQ(error, std::strerror(EIO));
  EXPECT_EQ(syncs, 1);
}

TEST_F(RealDiskSyncTest, ASyncThatFailsIsACloseThatFails) {
  RealDisk disk(root);
  std::unique_ptr<DiskFile> file = disk.open("PLAYER.DAT", DiskOpenMode::Update);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->write("GUNMO", 5), 5);
  syncFails = true;
  EXPECT_FALSE(file->close());
  EXPECT_EQ(syncs, 1);
}

}  // namespace
