// The two disks behind the file interface: the fake and its faults, and the
// real one under a temporary BBS directory, reached through DOS names.
#include "host/disk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "host/dosname.h"
#include "host/host_test_support.h"

namespace fs = std::filesystem;

namespace {

// Collects a whole file in chunks of five bytes, so that longer files need several reads. The
// marker for a refused open differs from the empty string that an empty file gives. A read error
// ends the loop just as the end of the file does.
std::string readThrough(DiskInterface& disk, const std::string& path) {
  std::unique_ptr<DiskFile> file = disk.open(path, DiskOpenMode::Read);
  if (!file) return "<not opened>";
  std::string bytes;
  char chunk[5];
  int64_t got;
  while ((got = file->read(chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  file->close();
  return bytes;
}

TEST(FakeDiskTest, FoldersExistWhenAFileLiesInThemOrWhenMade) {
  FakeDisk disk;
  disk.put("QVURN/PLAYER.DAT", "p");
  disk.makeFolder("empty/inner");
  EXPECT_TRUE(disk.isFolder(""));
  EXPECT_TRUE(disk.isFolder("QVURN"));
  EXPECT_TRUE(disk.isFolder("empty"));
  EXPECT_TRUE(disk.isFolder("empty/inner"));
  // The path of a file is never a folder, although the name before its slash is one.
  EXPECT_FALSE(disk.isFolder("QVURN/PLAYER.DAT"));
  // A leading piece of a folder's name is no match, because the comparison includes the slash
  // after the name.
  EXPECT_FALSE(disk.isFolder("QVUR"));
  // The names come back in byte order, in which capitals sort before small letters.
  EXPECT_EQ(disk.list(""), (std::vector<std::string>{"QVURN", "empty"}));
  EXPECT_EQ(disk.list("empty"), (std::vector<std::string>{"inner"}));
  EXPECT_EQ(disk.list("QVURN/PLAYER.DAT"), std::nullopt);
  EXPECT_EQ(disk.size("QVURN/PLAYER.DAT"), 1);
  EXPECT_EQ(readThrough(disk, "QVURN/PLAYER.DAT"), "p");
  EXPECT_EQ(readThrough(disk, "qvurn/player.dat"), "<not opened>");  // paths are exact here
  EXPECT_EQ(disk.size("QVURN"), std::nullopt);
  // Creating a file does not create its folder: "nowhere" was neither made nor implied by another
  // file.
  EXPECT_EQ(disk.open("nowhere/x", DiskOpenMode::Create), nullptr);
  EXPECT_NE(disk.open("empty/inner/x", DiskOpenMode::Create), nullptr);
  // The file exists, empty, as soon as the open succeeds, even though its handle was dropped at
  // once without a write.
  EXPECT_EQ(disk.get("empty/inner/x"), "");
  EXPECT_EQ(disk.open("QVURN", DiskOpenMode::Create), nullptr);
}

// Injected failures are used up once they strike, and the operation that failed is counted like
// the others.
TEST(FakeDiskTest, TheNthOperationOfAKindFailsAndCountsAreKept) {
  FakeDisk disk;
  disk.put("a", "abcdef");
  disk.failOperation(DiskOp::Read, 1);  // the second read fails
  std::unique_ptr<DiskFile> file = disk.open("a", DiskOpenMode::Read);
  char buffer[2];
  EXPECT_EQ(file->read(buffer, 2), 2);
  EXPECT_EQ(file->read(buffer, 2), -1);
  // The failed read did not move the position, so this one delivers "cd".
  EXPECT_EQ(file->read(buffer, 2), 2);
  EXPECT_EQ(disk.count(DiskOp::Read), 3);
  EXPECT_EQ(disk.count(DiskOp::Open), 1);
  EXPECT_EQ(disk.count(DiskOp::Write), 0);

  disk.failOperation(DiskOp::Remove);
  EXPECT_FALSE(disk.remove("a"));
  EXPECT_TRUE(disk.remove("a"));
  // This failure is not injected: the call before it removed the file.
  EXPECT_FALSE(disk.remove("a"));
}

// The two files hold 5 + 3 = 8 bytes of the 10 allowed, so "a" can grow from 3 bytes to 5 and no
// further.
TEST(FakeDiskTest, AFullDiskTakesWhatFitsAndOverwritesNeedNoRoom) {
  FakeDisk disk;
  disk.put("other", "12345");
  disk.put("a", "abc");
  disk.setCapacity(10);
  std::unique_ptr<DiskFile> file = disk.open("a", DiskOpenMode::Update);
  EXPECT_EQ(file->write("XYZ", 3), 3);      // in place
  EXPECT_EQ(file->write("defgh", 5), 2);    // two bytes of room left
  // A full disk shows as a write of 0 bytes, not as the -1 of an error.
  EXPECT_EQ(file->write("i", 1), 0);
  EXPECT_EQ(disk.get("a"), "XYZde");
  disk.setCapacity(std::nullopt);
  // The position stayed at 5 after the refused write, so "fg" follows "de" without a gap.
  EXPECT_EQ(file->write("fg", 2), 2);
  EXPECT_EQ(disk.get("a"), "XYZdefg");
}

// An open fake file looks its bytes up by path at each call, so the removal shows at once in a
// handle opened earlier.
TEST(FakeDiskTest, AFileRemovedWhileOpenCanNoLongerBeUsed) {
  FakeDisk disk;
  disk.put("a", "abc");
  std::unique_ptr<DiskFile> file = disk.open("a", DiskOpenMode::Update);
  ASSERT_TRUE(disk.remove("a"));
  char byte;
  EXPECT_EQ(file->read(&byte, 1), -1);
  EXPECT_EQ(file->write("x", 1), -1);
  EXPECT_FALSE(disk.get("a"));
}

// Puts a host on a RealDisk in a temporary directory of its own, so that the tests can go through
// the host's functions or straight to the disk.
class RealDiskTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // The process id keeps test processes that run at the same time out of each other's directory.
    // Whatever an earlier process with the same id left there is removed first.
    root = fs::path(::testing::TempDir()) / ("host_real_disk_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "QVurn");
    // The mixed case makes the DOS spellings in the tests differ from the one on the disk. The 472
    // bytes are two records of 236.
    write("QVurn/Player.Dat", std::string(472, 'p'));
    write("TEMP1.TMP", "QVURN\r\n0\r\n");
    real = std::make_unique<RealDisk>(root);
    HostConfig config;
    // The host gets a plain pointer, and the fixture keeps ownership of the disk.
    config.disk = real.get();
    config.observer = &recorder;
    host = std::make_unique<Host>(config);
  }
  void TearDown() override {
    // The host goes first, since its disk and the files it may hold open lie in the directory
    // removed next.
    host.reset();
    fs::remove_all(root);
  }

  // Writes and reads with standard streams, not through the disk under test, so that a mistake
  // there cannot hide itself. Binary mode keeps line ends as they are.
  void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(root / path, std::ios::binary);
    out << bytes;
  }
  // A file that cannot be opened reads as an empty string here.
  std::string read(const std::string& path) {
    std::ifstream in(root / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path root;
  std::unique_ptr<RealDisk> real;
};

TEST_F(RealDiskTest, DosNamesReachRealFilesWithoutRegardToCase) {
  HostFile* file = hostOpen("TEMP1.TMP", HOST_READ_TEXT);
  ASSERT_NE(file, nullptr);
  char line[10];
  ASSERT_EQ(hostReadLine(file, line, sizeof line), 1);
  // The file holds "\r\n", and text mode delivers the line end as "\n" alone.
  EXPECT_STREQ(line, "QVURN\n");
  ASSERT_EQ(hostReadLine(file, line, sizeof line), 1);
  EXPECT_STREQ(line, "0\n");
  EXPECT_EQ(hostReadLine(file, line, sizeof line), 0);
  EXPECT_EQ(hostClose(file), 1);
  EXPECT_EQ(hostDelete("temp1.tmp"), 1);
  EXPECT_FALSE(fs::exists(root / "TEMP1.TMP"));

  EXPECT_EQ(hostFileSize("QVURN\\PLAYER.DAT"), 472);
  file = hostOpen("qvurn\\player.dat", HOST_UPDATE_BINARY);
  ASSERT_NE(file, nullptr);
  char record[236];
  // Offset 236 is the start of the second record.
  EXPECT_EQ(hostSeek(file, 236), 1);
  EXPECT_EQ(hostRead(file, record, 236), 236);
  // The read moved the position to 472, so it must be set back before the record is overwritten.
  EXPECT_EQ(hostSeek(file, 236), 1);
  EXPECT_EQ(hostWrite(file, "GUNMO", 5), 5);
  EXPECT_EQ(hostRead(file, record, 3), 3);  // reading right after writing
  EXPECT_EQ(hostWrite(file, "!", 1), 1);    // and writing right after reading
  EXPECT_EQ(hostClose(file), 1);
  std::string expected(472, 'p');
  expected.replace(236, 5, "GUNMO");
  // The five bytes written end at 241 and the three read end at 244, which is where the "!" lands.
  expected[244] = '!';
  EXPECT_EQ(read("QVurn/Player.Dat"), expected);

  file = hostOpen("IGMLIST.DAT", HOST_CREATE_BINARY);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(hostWrite(file, "GUNMO\n", 6), 6);
  EXPECT_EQ(hostClose(file), 1);
  // Append needs an existing file, so this open succeeds only by matching the capitals on the
  // disk.
  file = hostOpen("igmlist.dat", HOST_APPEND_BINARY);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(hostWrite(file, "1\n", 2), 2);
  EXPECT_EQ(hostClose(file), 1);
  EXPECT_EQ(read("IGMLIST.DAT"), "GUNMO\n1\n");
  EXPECT_EQ(hostTruncate("IGMLIST.DAT", 6), 1);
  EXPECT_EQ(read("IGMLIST.DAT"), "GUNMO\n");
}

TEST_F(RealDiskTest, FoldersAreNotFilesAndNothingOutsideTheRootIsReached) {
  EXPECT_EQ(hostOpen("QVURN", HOST_READ_BINARY), nullptr);
  EXPECT_EQ(hostOpen("QVURN", HOST_CREATE_BINARY), nullptr);
  EXPECT_EQ(hostDelete("QVURN"), 0);
  // The refused create and delete must also have left the folder in place.
  EXPECT_TRUE(fs::is_directory(root / "QVurn"));
  EXPECT_EQ(hostOpen("missing.dat", HOST_APPEND_BINARY), nullptr);
  EXPECT_FALSE(fs::exists(root / "missing.dat"));

  // The target really exists beside the root, so a null result below means the name was refused
  // and not that nothing was there.
  write("../outside_" + std::to_string(getpid()), "secret");
  std::string outside = "..\\outside_" + std::to_string(getpid());
  EXPECT_EQ(hostOpen(outside.c_str(), HOST_READ_BINARY), nullptr);
  EXPECT_EQ(hostDelete(outside.c_str()), 0);
  EXPECT_TRUE(fs::exists(root.parent_path() / ("outside_" + std::to_string(getpid()))));
  // It lies outside the root, where TearDown does not clean up.
  fs::remove(root.parent_path() / ("outside_" + std::to_string(getpid())));

  EXPECT_EQ(real->list("QVurn"), (std::vector<std::string>{"Player.Dat"}));
  EXPECT_EQ(readThrough(*real, "QVurn/Player.Dat"), std::string(472, 'p'));
  EXPECT_EQ(readThrough(*real, "QVurn"), "<not opened>");
  EXPECT_EQ(real->list("nothing"), std::nullopt);
  EXPECT_EQ(resolveDosName(*real, "qvurn\\PLAYER.dat", false), "QVurn/Player.Dat");
  // The folder takes the spelling found on the disk, while the new last part stays as it was
  // given.
  EXPECT_EQ(resolveDosName(*real, "qvurn\\New.Dat", true), "QVurn/New.Dat");
}

// Covers links to an existing file, to an absent one and to a folder. Each operation must fail,
// and the checks at the end show that nothing changed behind the links.
TEST_F(RealDiskTest, SymlinksInTheDirectoryAreNeverFollowedOut) {
  fs::path outside = root.parent_path() / ("host_outside_" + std::to_string(getpid()));
  fs::remove_all(outside);
  fs::create_directories(outside);
  std::ofstream(outside / "victim", std::ios::binary) << "keep me";
  fs::create_symlink(outside / "victim", root / "TEMP0.TMP");
  fs::create_symlink(outside / "victim", root / "IGMLIST.DAT");
  // The target does not exist, so a create that followed this link would make a file outside the
  // root.
  fs::create_symlink(outside / "absent", root / "TEMP1.LNK");
  fs::create_symlink(outside, root / "ELSEWHERE");

  EXPECT_EQ(hostOpen("TEMP0.TMP", HOST_CREATE_BINARY), nullptr);   // would truncate it
  EXPECT_EQ(hostOpen("TEMP0.TMP", HOST_READ_TEXT), nullptr);
  EXPECT_EQ(hostOpen("IGMLIST.DAT", HOST_APPEND_BINARY), nullptr);
  EXPECT_EQ(hostOpen("IGMLIST.DAT", HOST_UPDATE_BINARY), nullptr);
  EXPECT_EQ(hostOpen("TEMP1.LNK", HOST_CREATE_BINARY), nullptr);  // would create it
  EXPECT_EQ(hostOpen("ELSEWHERE\\VICTIM", HOST_READ_BINARY), nullptr);
  EXPECT_EQ(hostOpen("ELSEWHERE\\NEW.DAT", HOST_CREATE_BINARY), nullptr);
  EXPECT_EQ(hostTruncate("IGMLIST.DAT", 0), 0);
  EXPECT_EQ(hostFileSize("TEMP0.TMP"), -1);
  EXPECT_EQ(real->list("ELSEWHERE"), std::nullopt);

  EXPECT_EQ(read("../host_outside_" + std::to_string(getpid()) + "/victim"), "keep me");
  EXPECT_FALSE(fs::exists(outside / "absent"));
  EXPECT_FALSE(fs::exists(outside / "NEW.DAT"));
  fs::remove_all(outside);
}

}  // namespace

// A read stops at the first short read of the file (its end), and the
// end is not remembered: bytes added after it are read by the next call.
TEST_F(RealDiskTest, AReadEndsAtTheFilesEndAndTheNextSeesWhatWasAddedSince) {
  struct Case {
    size_t fileSize;
    int64_t chunk;  // bytes asked per read
  };
  // The sizes cover a short last chunk (4, 4 and 2 bytes), a chunk larger than the file, a file of
  // exactly one chunk, whose end shows only in a further read of 0, and 8197 = 2 * 4096 + 5.
  for (Case c : {Case{10, 4}, Case{10, 512}, Case{4096, 4096}, Case{8197, 4096}, Case{5000, 6000}}) {
    std::string bytes(c.fileSize, '\0');
    // The pattern repeats every 26 bytes, which does not divide 4096, so a block delivered twice
    // or out of place changes the text.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    write("DATA.BIN", bytes);
    std::unique_ptr<DiskFile> file = real->open("DATA.BIN", DiskOpenMode::Read);
    ASSERT_NE(file, nullptr);
    std::string got;
    std::vector<char> buffer(static_cast<size_t>(c.chunk));
    int64_t part;
    while ((part = file->read(buffer.data(), c.chunk)) > 0) {
      // A read may return less than was asked only if it reaches the end of the file.
      EXPECT_TRUE(part == c.chunk || got.size() + static_cast<size_t>(part) == c.fileSize)
          << "a short read before the end, file of " << c.fileSize;
      got.append(buffer.data(), static_cast<size_t>(part));
    }
    EXPECT_EQ(part, 0);
    EXPECT_EQ(got, bytes) << "file of " << c.fileSize << ", read " << c.chunk << " at a time";
    // The temporary stream closes at the end of this statement, so the three bytes are in the file
    // before the next read.
    std::ofstream(root / "DATA.BIN", std::ios::binary | std::ios::app) << "XYZ";
    // The smallest chunk is 4 bytes, so the three added bytes fit in one read in each case.
    EXPECT_EQ(file->read(buffer.data(), c.chunk), 3);
    EXPECT_EQ(std::string(buffer.data(), 3), "XYZ");
    EXPECT_TRUE(file->close());
  }
}
