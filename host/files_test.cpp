// The module's file interface: DOS names inside the BBS directory, text
// mode, line reads, and what the module sees when the disk fails.
#include <cstring>

#include "host/host_test_support.h"

namespace {

// These tests drive the file functions of the module interface against the fixture's disk, which
// the tests fill with put, inspect with get and count, and can make fail or run short. SetUp
// starts the host first, because the file functions refuse to work without a current host. Most
// checks go through two helpers that open a file, read it to its end and close it: one gathers
// blocks of bytes, the other gathers lines. The remaining tests hold a file open themselves to
// check seeks, writes, lost writes and what happens to files still open when the host goes away.
class FilesTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    start();
  }

  // A failed open comes back as a marker text, so a test can tell it from an empty file. The loop
  // ends on 0 and on a negative result alike, so a read fault would show up as missing bytes.
  std::string readAll(const char* name, HostOpenMode mode = HOST_READ_BINARY) {
    HostFile* file = hostOpen(name, mode);
    if (!file) return "<not opened>";
    std::string bytes;
    // Seven bytes make longer files take several reads. In text mode this also moves the block
    // boundary through the CR LF pairs. "players" fills one block exactly, so a second read has to
    // report the end.
    char chunk[7];
    int32_t got;
    while ((got = hostRead(file, chunk, sizeof chunk)) > 0) bytes.append(chunk, got);
    EXPECT_EQ(hostClose(file), 1);
    return bytes;
  }

  std::vector<std::string> lines(const char* name, HostOpenMode mode, int size) {
    std::vector<std::string> found;
    HostFile* file = hostOpen(name, mode);
    if (!file) return {"<not opened>"};
    // One byte more than hostReadLine is told about: the extra '#' at index size shows whether a
    // read ran past its limit.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
    while (hostReadLine(file, buffer.data(), size)) {
      EXPECT_EQ(buffer[static_cast<size_t>(size)], '#');  // nothing past the size
      found.emplace_back(buffer.data());
    }
    // The call that finds the end still empties the buffer, because hostReadLine writes the
    // terminator before it reads anything.
    EXPECT_STREQ(buffer.data(), "");
    hostClose(file);
    return found;
  }
};

TEST_F(FilesTest, NamesMatchWithoutRegardToCaseTheExactSpellingFirst) {
  disk.put("QVURN/PLAYER.DAT", "players");
  disk.put("Data.txt", "mixed");
  disk.put("DATA.TXT", "upper");
  disk.put("Sub/Deep/File.Bin", "deep");
  EXPECT_EQ(readAll("qvurn\\player.dat"), "players");
  EXPECT_EQ(readAll("QvUrN\\PlAyEr.DaT"), "players");
  EXPECT_EQ(readAll("Data.txt"), "mixed");
  EXPECT_EQ(readAll("DATA.TXT"), "upper");
  EXPECT_EQ(readAll("data.txt"), "upper");  // no exact spelling: the first in order
  EXPECT_EQ(readAll("SUB\\deep\\FILE.BIN"), "deep");
  EXPECT_EQ(readAll("QVURN\\MISSING.DAT"), "<not opened>");
  EXPECT_EQ(readAll("QVURN"), "<not opened>");  // a folder is not a file
  EXPECT_EQ(hostFileSize("qvurn\\player.dat"), 7);
  EXPECT_EQ(hostFileSize("qvurn\\nothing"), -1);
}

TEST_F(FilesTest, ANewFileTakesItsNameAsGivenInAnExistingFolder) {
  disk.put("QVURN/PLAYER.DAT", "x");
  disk.put("IGMLIST.DAT", "old");
  // The folder is matched to QVURN without regard to case, while the last part, which matches
  // nothing, keeps its spelling New.Tmp.
  HostFile* file = hostOpen("qvurn\\New.Tmp", HOST_CREATE_BINARY);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(hostWrite(file, "abc", 3), 3);
  EXPECT_EQ(hostClose(file), 1);
  EXPECT_EQ(disk.get("QVURN/New.Tmp"), "abc");

  // An existing file is matched, not doubled in another case.
  file = hostOpen("igmlist.dat", HOST_CREATE_BINARY);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(hostClose(file), 1);
  // Creating over the matched file cuts it to nothing, so "old" is gone even though no byte was
  // written.
  EXPECT_EQ(disk.get("IGMLIST.DAT"), "");
  EXPECT_FALSE(disk.get("igmlist.dat"));

  EXPECT_EQ(hostOpen("NOFOLDER\\NEW.TMP", HOST_CREATE_BINARY), nullptr);
  EXPECT_FALSE(disk.get("NOFOLDER/NEW.TMP"));
}

TEST_F(FilesTest, EveryNameThatWouldLeaveTheBbsDirectoryIsRefused) {
  // These two files are what several refused names would reach if the check were looser: "a/b"
  // would match A/B, and "\x" or "C:x" would match x.
  disk.put("A/B", "inside");
  disk.put("x", "inside");
  const char* refused[] = {
      "",           "\\x",        "\\\\server\\share\\x", "C:x",     "c:\\x",
      "C:",         "a\\\\b",     "a\\",                  ".",       "..",
      "..\\x",      "a\\..\\x",   "a\\.\\b",              "a/b",     "../x",
      "/etc/passwd", "x\x01",     "a\\b\tc",              "x\x7f",   "a\\b:stream",
  };
  for (const char* name : refused) {
    // Creating resolves its name by another route than the other modes, so each name is tried in
    // all five.
    for (HostOpenMode mode : {HOST_READ_TEXT, HOST_READ_BINARY, HOST_APPEND_BINARY,
                              HOST_CREATE_BINARY, HOST_UPDATE_BINARY}) {
      HostFile* file = hostOpen(name, mode);
      EXPECT_EQ(file, nullptr) << "\"" << name << "\" mode " << mode;
      if (file) hostClose(file);
    }
    EXPECT_EQ(hostDelete(name), 0) << name;
    EXPECT_EQ(hostFileSize(name), -1) << name;
    // Length 0 would be valid for an existing file, so the 0 returned here comes from the name.
    EXPECT_EQ(hostTruncate(name, 0), 0) << name;
  }
  // Refused by the interface itself: the disk was never asked.
  EXPECT_EQ(disk.count(DiskOp::Open), 0);
  EXPECT_EQ(disk.count(DiskOp::Remove), 0);
  EXPECT_EQ(disk.count(DiskOp::Truncate), 0);
  EXPECT_EQ(disk.get("A/B"), "inside");
  EXPECT_EQ(disk.get("x"), "inside");
  EXPECT_EQ(hostOpen(nullptr, HOST_READ_BINARY), nullptr);
}

TEST_F(FilesTest, TextModeDropsACarriageReturnBeforeALineFeedOnly) {
  disk.put("TEMP7.TMP", "QVURN\r\n42\r\nlone\rcr\r\n\r\nend\r");
  // Text mode looks one byte past a CR and pushes that byte back unless it is a LF. So "lone\rcr"
  // keeps its inner CR, and the CR that ends the file stays because nothing follows it.
  EXPECT_EQ(lines("temp7.tmp", HOST_READ_TEXT, 50),
            (std::vector<std::string>{"QVURN\n", "42\n", "lone\rcr\n", "\n", "end\r"}));
  EXPECT_EQ(lines("temp7.tmp", HOST_READ_BINARY, 50),
            (std::vector<std::string>{"QVURN\r\n", "42\r\n", "lone\rcr\r\n", "\r\n", "end\r"}));
  EXPECT_EQ(readAll("temp7.tmp", HOST_READ_TEXT), "QVURN\n42\nlone\rcr\n\nend\r");
}

TEST_F(FilesTest, ALineReadKeepsAtMostSizeLessOneCharacters) {
  disk.put("IGMLIST.DAT", "QVURNGAME\nGUNMO\n" + std::string(20, 'x') + "\n");
  // Ten bytes: nine characters, line feed included, and the terminator.
  EXPECT_EQ(lines("IGMLIST.DAT", HOST_READ_TEXT, 10),
            (std::vector<std::string>{"QVURNGAME", "\n", "GUNMO\n", "xxxxxxxxx", "xxxxxxxxx",
                                      "xx\n"}));
  // With size 2 there is room for one character per call: 10 + 6 + 21 bytes, line feeds included,
  // make 37 reads.
  EXPECT_EQ(lines("IGMLIST.DAT", HOST_READ_TEXT, 2).size(), 37u);  // one character each

  // A carriage return cut off by the size still goes when its line feed follows.
  disk.put("CRLF.DAT", "abcdefgh\r\nz");
  // Eight letters and the line feed fill the nine usable places exactly; the dropped CR takes none
  // of them.
  EXPECT_EQ(lines("CRLF.DAT", HOST_READ_TEXT, 10), (std::vector<std::string>{"abcdefgh\n", "z"}));
  // Eight places are full before the CR is reached. The next call reads CR and LF together and
  // returns the LF alone.
  EXPECT_EQ(lines("CRLF.DAT", HOST_READ_TEXT, 9),
            (std::vector<std::string>{"abcdefgh", "\n", "z"}));

  HostFile* file = hostOpen("CRLF.DAT", HOST_READ_TEXT);
  // The buffer starts non-empty so that the check below proves the terminator was written.
  char buffer[4] = "abc";
  EXPECT_EQ(hostReadLine(file, buffer, 1), 0);  // room for the terminator only
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(hostReadLine(file, buffer, 0), 0);
  EXPECT_EQ(hostReadLine(nullptr, buffer, 4), 0);
  hostClose(file);

  disk.put("EMPTY.DAT", "");
  EXPECT_TRUE(lines("EMPTY.DAT", HOST_READ_TEXT, 10).empty());
}

TEST_F(FilesTest, RecordsAreReadAndWrittenInPlace) {
  // Three records of 236 bytes. The pattern repeats after 251, not 236, so the records start with
  // the values 0, 236 and 221, and reading the wrong one fails the comparison.
  std::string bytes(236 * 3, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  disk.put("QVURN/PLAYER.DAT", bytes);

  HostFile* file = hostOpen("QVURN\\PLAYER.DAT", HOST_UPDATE_BINARY);
  ASSERT_NE(file, nullptr);
  char record[236];
  EXPECT_EQ(hostSeek(file, 236), 1);
  EXPECT_EQ(hostRead(file, record, 236), 236);
  EXPECT_EQ(std::memcmp(record, bytes.data() + 236, 236), 0);
  std::memset(record, 'R', sizeof record);
  // The read left the position at 472, so the write needs a seek back to 236 to land on the same
  // record.
  EXPECT_EQ(hostSeek(file, 236), 1);
  EXPECT_EQ(hostWrite(file, record, 236), 236);
  // A negative offset is refused before the disk is asked.
  EXPECT_EQ(hostSeek(file, -236), 0);
  EXPECT_EQ(hostSeek(file, 236 * 5), 1);  // past the end: the read then finds nothing
  EXPECT_EQ(hostRead(file, record, 236), 0);
  EXPECT_EQ(hostClose(file), 1);
  std::string expected = bytes;
  expected.replace(236, 236, std::string(236, 'R'));
  EXPECT_EQ(disk.get("QVURN/PLAYER.DAT"), expected);

  // Appending and cutting back a failed append.
  file = hostOpen("qvurn\\player.dat", HOST_APPEND_BINARY);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(hostSeek(file, 0), 1);
  EXPECT_EQ(hostWrite(file, "tail", 4), 4);  // appends go to the end whatever the seek
  EXPECT_EQ(hostRead(file, record, 1), -1);  // not open for reading
  EXPECT_EQ(hostClose(file), 1);
  // 708 bytes of records and the 4 of "tail" give 712; the truncation below cuts back to 708.
  EXPECT_EQ(hostFileSize("QVURN\\PLAYER.DAT"), 236 * 3 + 4);
  EXPECT_EQ(hostTruncate("QVURN\\PLAYER.DAT", 236 * 3), 1);
  EXPECT_EQ(disk.get("QVURN/PLAYER.DAT"), expected);
  EXPECT_EQ(hostTruncate("QVURN\\PLAYER.DAT", 236 * 4), 0);  // cuts back, never grows
  EXPECT_EQ(hostTruncate("QVURN\\PLAYER.DAT", -1), 0);

  EXPECT_EQ(hostOpen("NEW.DAT", HOST_APPEND_BINARY), nullptr);  // neither mode creates
  EXPECT_EQ(hostOpen("NEW.DAT", HOST_UPDATE_BINARY), nullptr);
  file = hostOpen("QVURN\\PLAYER.DAT", HOST_READ_BINARY);
  EXPECT_EQ(hostWrite(file, "x", 1), -1);  // not open for writing
  hostClose(file);
  EXPECT_EQ(disk.get("QVURN/PLAYER.DAT"), expected);
}

TEST_F(FilesTest, DeleteRemovesTheMatchingFile) {
  disk.put("TEMP3.TMP", "QVURN\n1\n");
  EXPECT_EQ(hostDelete("temp3.tmp"), 1);
  EXPECT_FALSE(disk.get("TEMP3.TMP"));
  EXPECT_EQ(hostDelete("temp3.tmp"), 0);
}

TEST_F(FilesTest, TheModuleSeesTheFaultsOfTheDisk) {
  disk.put("P.DAT", "0123456789");

  // One injected fault is enough: the resolved name equals the spelled one, so hostOpen makes no
  // second attempt that could succeed.
  disk.failOperation(DiskOp::Open);
  EXPECT_EQ(hostOpen("P.DAT", HOST_READ_BINARY), nullptr);
  HostFile* file = hostOpen("P.DAT", HOST_UPDATE_BINARY);
  ASSERT_NE(file, nullptr);
  char buffer[10];

  disk.failOperation(DiskOp::Read);
  EXPECT_LT(hostRead(file, buffer, 10), 0);
  // A short read is passed on as its count, 3, and is not retried or turned into an error.
  disk.shortenNext(DiskOp::Read, 3);
  EXPECT_EQ(hostRead(file, buffer, 10), 3);
  disk.failOperation(DiskOp::Seek);
  EXPECT_EQ(hostSeek(file, 0), 0);
  disk.failOperation(DiskOp::Write);
  EXPECT_LT(hostWrite(file, "ab", 2), 0);
  EXPECT_EQ(hostClose(file), 0);  // a write was lost

  file = hostOpen("P.DAT", HOST_UPDATE_BINARY);
  // Only the first byte reaches the disk. The short count marks the file, so the close reports 0
  // although the disk's own close succeeds.
  disk.shortenNext(DiskOp::Write, 1);
  EXPECT_EQ(hostWrite(file, "ab", 2), 1);
  EXPECT_EQ(hostClose(file), 0);
  EXPECT_EQ(disk.get("P.DAT"), "a123456789");

  file = hostOpen("P.DAT", HOST_UPDATE_BINARY);
  // A failed close still takes the file off the list of open files. The second call therefore
  // finds an unknown pointer and returns 0 without following it.
  disk.failOperation(DiskOp::Close);
  EXPECT_EQ(hostClose(file), 0);
  EXPECT_EQ(hostClose(file), 0);  // no longer open

  // A full disk: the append stops part-way and can be cut back.
  disk.setCapacity(14);
  file = hostOpen("P.DAT", HOST_APPEND_BINARY);
  // Ten bytes are in place and 14 fit, so four of the six are written.
  EXPECT_EQ(hostWrite(file, "GUNMO\n", 6), 4);
  EXPECT_EQ(hostClose(file), 0);
  EXPECT_EQ(disk.get("P.DAT"), "a123456789GUNM");
  EXPECT_EQ(hostTruncate("P.DAT", 10), 1);

  disk.failOperation(DiskOp::Remove);
  EXPECT_EQ(hostDelete("P.DAT"), 0);
  disk.failOperation(DiskOp::Truncate);
  EXPECT_EQ(hostTruncate("P.DAT", 1), 0);
  EXPECT_EQ(disk.get("P.DAT"), "a123456789");
}

TEST_F(FilesTest, FilesLeftOpenAreClosedWhenTheHostStops) {
  disk.put("A.DAT", "a");
  EXPECT_NE(hostOpen("A.DAT", HOST_READ_BINARY), nullptr);
  HostFile* written = hostOpen("B.DAT", HOST_CREATE_BINARY);
  EXPECT_EQ(hostWrite(written, "b", 1), 1);
  // Destroying the host closes both files; the first was never kept in a variable, so only the
  // host's own list can still reach it.
  host.reset();  // the leak checker sees nothing left over
  EXPECT_EQ(disk.get("B.DAT"), "b");
  EXPECT_EQ(disk.count(DiskOp::Close), 2);
}

}  // namespace
