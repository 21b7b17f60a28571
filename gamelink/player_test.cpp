/*
 * Checks the byte layout of player records, whole-record reads and writes of the player file, and
 * the working copy a visit loads and saves. The field tests stay in memory; the file tests put an
 * image on the fake disk, make their calls through runInCall and mostly compare the whole image,
 * so that a stray byte shows. Records come from noiseRecord, which has to give the same bytes for
 * the same number each time. A write goes in only over a record with the same name field, so
 * several tests copy those 80 bytes first.
 */
#include "gamelink/player.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "frame/channel_state.h"
#include "gamelink/link_test_bench.h"

namespace {

using linkbench::asBytes;
using linkbench::asRecord;

// The calls get the path with a backslash while the fake disk files it under a slash, so the file
// tests also rely on that translation.
const char* const PATH = "QVURN\\PLAYER.DAT";
const char* const DISK_PATH = "QVURN/PLAYER.DAT";

// Record n of the image is noiseRecord(n), so a test can name the bytes it expects: three records
// make 708 bytes, with record 1 at 236.
std::string fileOfRecords(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += noiseRecord(i);
  }
  return bytes;
}

PlayerRecord filled(uint8_t value) {
  PlayerRecord record;
  std::memset(record.bytes, value, sizeof record.bytes);
  return record;
}

TEST(PlayerFields, IntegersAreLittleEndianAtTheirOffsetsAndTouchNothingElse) {
  struct Case {
    uint16_t weaponNumber;
    int32_t gold;
    uint16_t strength;
    uint8_t weaponBytes[2];
    uint8_t goldBytes[4];
    uint8_t strengthBytes[2];
  };
  // The bytes are spelled out, not computed: 0x0102 lies as 02 01, 1850 is 0x073A and lies as 3A
  // 07, and INT32_MIN has its sign bit in the last byte.
  const Case cases[] = {
      {0x0102, 0x12345678, 0xBEEF, {0x02, 0x01}, {0x78, 0x56, 0x34, 0x12}, {0xEF, 0xBE}},
      {15, -2, 1850, {0x0F, 0x00}, {0xFE, 0xFF, 0xFF, 0xFF}, {0x3A, 0x07}},
      {0, INT32_MIN, 0xFFFF, {0x00, 0x00}, {0x00, 0x00, 0x00, 0x80}, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    PlayerRecord record = filled(0xAA);
    setPlayerWeaponNumber(record, c.weaponNumber);
    setPlayerGold(record, c.gold);
    setPlayerStrength(record, c.strength);

    PlayerRecord expected = filled(0xAA);
    // Plain offsets, not the header's constants, so that a constant changed by mistake fails here
    // instead of moving both sides together.
    std::memcpy(&expected.bytes[80], c.weaponBytes, 2);
    std::memcpy(&expected.bytes[109], c.goldBytes, 4);
    std::memcpy(&expected.bytes[119], c.strengthBytes, 2);
    EXPECT_EQ(asBytes(record), asBytes(expected)) << "gold " << c.gold;

    EXPECT_EQ(playerWeaponNumber(record), c.weaponNumber);
    EXPECT_EQ(playerGold(record), c.gold);
    EXPECT_EQ(playerStrength(record), c.strength);
  }
}

TEST(PlayerFields, WeaponNameStaysInsideItsField) {
  struct Case {
    std::string name;
    int storedLength;   // length byte written
    bool zeroByteAfter;  // a zero byte follows the characters
  };
  // The room is 109 - 82 - 1 = 26 characters. With 25, they fill bytes 83 to 107 and the zero
  // takes 108; with 26, they reach 108 and no byte is left for it.
  const Case cases[] = {
      {"Zelgar Cutlery", 14, true},
      {"", 0, true},
      {std::string(25, 'w'), 25, true},
      {std::string(26, 'w'), 26, false},  // the field is full; gold follows at once
      {std::string(40, 'w'), 26, false},
  };
  for (const Case& c : cases) {
    PlayerRecord record = filled(0xAA);
    setPlayerGold(record, 0x11223344);
    setPlayerWeaponName(record, c.name.c_str(), static_cast<uint8_t>(c.name.size()));

    PlayerRecord expected = filled(0xAA);
    setPlayerGold(expected, 0x11223344);
    expected.bytes[82] = static_cast<uint8_t>(c.storedLength);
    std::memcpy(&expected.bytes[83], c.name.data(), static_cast<size_t>(c.storedLength));
    if (c.zeroByteAfter) {
      expected.bytes[83 + c.storedLength] = 0;
    }
    EXPECT_EQ(asBytes(record), asBytes(expected)) << c.name.size() << " characters";
  }
}

TEST(CountedText, CopiesExactlyTheCountedCharacters) {
  const uint8_t stored[] = "Kingfisher";
  struct Case {
    uint8_t length;
    const char* expected;
  };
  const Case cases[] = {{0, ""}, {3, "Kin"}, {10, "Kingfisher"}};
  for (const Case& c : cases) {
    // The buffer is larger than needed and filled with 'x': for length 10 the terminator goes to
    // index 10 and index 11 must still be 'x'.
    char destination[16];
    std::memset(destination, 'x', sizeof destination);
    EXPECT_EQ(countedToText(destination, c.length, stored), destination);
    EXPECT_STREQ(destination, c.expected);
    EXPECT_EQ(destination[c.length + 1], 'x') << "wrote past length + 1";
  }
}

class PlayerFile : public linkbench::LinkBench {
 protected:
  int read(PlayerRecord& record, int16_t recordNo, const char* path = PATH) {
    // -1 is no result of readPlayer, so a call that never ran cannot pass for a failed read.
    int result = -1;
    runInCall([&] { result = readPlayer(record, path, recordNo); });
    return result;
  }
  int write(const PlayerRecord& record, int16_t recordNo, const char* path = PATH) {
    int result = -1;
    runInCall([&] { result = writePlayer(record, path, recordNo); });
    return result;
  }
};

TEST_F(PlayerFile, RecordsLieAtTheirNumberTimes236) {
  struct Case {
    int16_t recordNo;
    int64_t offset;
  };
  // 3 * 236 = 708; 32767, the highest record number an int16_t holds, gives 7733012, which only
  // arithmetic wider than 16 bits reaches.
  const Case cases[] = {{0, 0}, {3, 708}, {32767, 7733012}};
  for (const Case& c : cases) {
    std::string file(static_cast<size_t>(c.offset), '\x11');
    file += noiseRecord(c.recordNo);
    file += noiseRecord(99);  // a record after it, to show the read stops
    fake.put(DISK_PATH, file);

    PlayerRecord record{};
    disk.seeks.clear();
    ASSERT_EQ(read(record, c.recordNo), 1) << "record " << c.recordNo;
    EXPECT_EQ(asBytes(record), noiseRecord(c.recordNo));
    EXPECT_EQ(disk.seeks, std::vector<int64_t>{c.offset});

    PlayerRecord changed = asRecord(noiseRecord(500));
    // writePlayer compares bytes 0 to 79 with the disk, so the new contents must carry this
    // record's name field to be let in.
    std::memcpy(changed.bytes, asRecord(noiseRecord(c.recordNo)).bytes, 80);  // the same player
    disk.seeks.clear();
    ASSERT_EQ(write(changed, c.recordNo), 1);
    // Once to read the record it replaces, once to write.
    EXPECT_EQ(disk.seeks, (std::vector<int64_t>{c.offset, c.offset}));
    std::string expected = file;
    expected.replace(static_cast<size_t>(c.offset), PLAYER_RECORD_SIZE, asBytes(changed));
    EXPECT_TRUE(fake.get(DISK_PATH) == expected) << "record " << c.recordNo;
  }
}

TEST_F(PlayerFile, ReadAndWrittenBackUnchangedLeavesEveryByte) {
  const std::string file = fileOfRecords(4);
  fake.put(DISK_PATH, file);
  PlayerRecord record{};
  ASSERT_EQ(read(record, 2), 1);
  ASSERT_EQ(write(record, 2), 1);
  EXPECT_TRUE(fake.get(DISK_PATH) == file);

  // A change reaches exactly the bytes of that field of that record.
  setPlayerGold(record, 440000000);
  ASSERT_EQ(write(record, 2), 1);
  std::string expected = file;
  // Gold of record 2 lies at 2 * 236 + 109 = 581. 440000000 is 0x1A39DE00, so its first byte is
  // zero and the string needs its length given.
  expected.replace(2 * 236 + 109, 4, std::string("\x00\xDE\x39\x1A", 4));
  EXPECT_TRUE(fake.get(DISK_PATH) == expected);
}

TEST_F(PlayerFile, MissingFileIsNeitherReadNorCreated) {
  PlayerRecord record = filled(0x5A);
  EXPECT_EQ(read(record, 0), 0);
  EXPECT_EQ(asBytes(record), asBytes(filled(0x5A)));
  EXPECT_EQ(write(record, 0), 0);
  EXPECT_FALSE(fake.get(DISK_PATH).has_value());
}

TEST_F(PlayerFile, RecordNotWhollyInsideTheFileIsNeitherReadNorWritten) {
  const std::string file = fileOfRecords(3) + std::string(100, '\x22');
  // The file ends at 3 * 236 + 100 = 808. Record 3 starts at 708 but has only 100 bytes, record 4
  // starts at 944, past the end, and numbers below zero have no place at all.
  const int16_t recordNos[] = {3, 4, 200, -1, -32768};
  for (int16_t recordNo : recordNos) {
    fake.put(DISK_PATH, file);
    PlayerRecord record = filled(0x5A);
    EXPECT_EQ(read(record, recordNo), 0) << "record " << recordNo;
    EXPECT_EQ(asBytes(record), asBytes(filled(0x5A))) << "record " << recordNo;
    EXPECT_EQ(write(record, recordNo), 0) << "record " << recordNo;
    EXPECT_TRUE(fake.get(DISK_PATH) == file) << "record " << recordNo;
  }
}

TEST_F(PlayerFile, FailedTransfersAreReported) {
  struct Case {
    const char* what;
    bool reading;
    std::function<void(FakeDisk&)> fault;
  };
  const Case cases[] = {
      {"short read", true, [](FakeDisk& d) { d.shortenNext(DiskOp::Read, 100); }},
      {"failed read", true, [](FakeDisk& d) { d.failOperation(DiskOp::Read); }},
      {"failed open for reading", true, [](FakeDisk& d) { d.failOperation(DiskOp::Open); }},
      {"short write", false, [](FakeDisk& d) { d.shortenNext(DiskOp::Write, 100); }},
      {"failed write", false, [](FakeDisk& d) { d.failOperation(DiskOp::Write); }},
      {"failed seek", false, [](FakeDisk& d) { d.failOperation(DiskOp::Seek); }},
      {"failed close", false, [](FakeDisk& d) { d.failOperation(DiskOp::Close); }},
  };
  for (const Case& c : cases) {
    fake.put(DISK_PATH, fileOfRecords(2));
    c.fault(fake);
    PlayerRecord record = filled(0x5A);
    if (c.reading) {
      EXPECT_EQ(read(record, 1), 0) << c.what;
      EXPECT_EQ(asBytes(record), asBytes(filled(0x5A))) << c.what;
    } else {
      // Without the matching name field the write would be turned down as another player's, with
      // result 2, and a write fault would never be reached.
      std::memcpy(record.bytes, asRecord(noiseRecord(1)).bytes, 80);  // record 1's player
      EXPECT_EQ(write(record, 1), 0) << c.what;
    }
  }
}

// A write that goes in part-way would leave a record with the new weapon
// and the old strength: the former bytes go back, and the result is 0.
TEST_F(PlayerFile, ShortWriteLeavesTheRecordAsItWas) {
  const std::string file = fileOfRecords(3);
  // Of 236 bytes, 1 and 235 are the extremes of a transfer that is neither empty nor whole, so
  // both a nearly complete and a barely begun write must be undone.
  const int64_t shortBy[] = {1, 100, 235};
  for (int64_t bytes : shortBy) {
    fake.put(DISK_PATH, file);
    fake.shortenNext(DiskOp::Write, bytes);
    PlayerRecord record = asRecord(noiseRecord(500));
    std::memcpy(record.bytes, asRecord(noiseRecord(1)).bytes, 80);  // record 1's player
    EXPECT_EQ(write(record, 1), 0) << bytes << " bytes";
    EXPECT_TRUE(fake.get(DISK_PATH) == file) << bytes << " bytes";
  }
}

class WorkingCopy : public linkbench::LinkBench {
 protected:
  void SetUp() override {
    LinkBench::SetUp();
    fake.put(DISK_PATH, fileOfRecords(3));
    std::strcpy(visit().playerPath, PATH);
    visit().playerNo = 1;
  }
  int save() {
    int result = -1;
    runInCall([&] { result = savePlayer(); });
    return result;
  }
  void load() {
    runInCall([] { loadPlayer(); });
  }
};

TEST_F(WorkingCopy, SavedOnlyAfterAWholeRead) {
  // The copy is filled without a load. A save that went ahead would find another name at record 1
  // and return 2, so a result of 1 shows that it stopped before that.
  player() = filled(0x5A);
  EXPECT_EQ(save(), 1);  // rightly not written: nothing was read this visit
  EXPECT_TRUE(fake.get(DISK_PATH) == fileOfRecords(3));

  load();
  EXPECT_EQ(visit().playerLoaded, 1);
  EXPECT_EQ(asBytes(player()), noiseRecord(1));
  setPlayerGold(player(), 7);
  EXPECT_EQ(save(), 1);
  std::string expected = fileOfRecords(3);
  expected.replace(236 + 109, 4, std::string("\x07\x00\x00\x00", 4));
  EXPECT_TRUE(fake.get(DISK_PATH) == expected);
}

TEST_F(WorkingCopy, ReadThatFailsKeepsCopyAndFlag) {
  // Both states of the flag are tried, since a failed load must neither set it nor clear it; an
  // earlier good read stays in force.
  for (uint16_t loaded : {0, 1}) {
    visit().playerLoaded = loaded;
    visit().playerNo = 3;  // past the end
    player() = filled(0x5A);
    load();
    EXPECT_EQ(visit().playerLoaded, loaded);
    EXPECT_EQ(asBytes(player()), asBytes(filled(0x5A)));
  }
}

TEST_F(WorkingCopy, FailedWriteBackIsReported) {
  load();
  ASSERT_EQ(visit().playerLoaded, 1);
  fake.shortenNext(DiskOp::Write, 10);
  EXPECT_EQ(save(), 0);
}

// The game started anew or its records moved: the number is someone
// else's, and nothing of this visit may land on them.
TEST_F(PlayerFile, ARecordThatNoLongerHoldsTheNameReadIsNotWritten) {
  const std::string file = fileOfRecords(3);
  PlayerRecord mine = asRecord(noiseRecord(1));
  setPlayerGold(mine, 7);
  struct Case {
    const char* what;
    size_t at;       // a byte of record 1's name field, changed on the disk
    uint8_t value;
  };
  // One changed byte is enough to refuse: byte 0 is the length, byte 1 the first character, and
  // byte 79 the field's last, compared even when it lies past the counted characters.
  const Case cases[] = {
      {"another name", 1, 'Z'},
      {"a longer name", 0, 60},
      {"a byte past the name's end", 79, 0x42},
  };
  for (const Case& c : cases) {
    std::string changed = file;
    char& byte = changed[PLAYER_RECORD_SIZE + c.at];
    // The noise may already hold the case's value there; then value + 1 goes in ('Z' becomes '['),
    // so the byte differs from the file in either case.
    byte = static_cast<char>(static_cast<uint8_t>(byte) == c.value ? c.value + 1 : c.value);
    fake.put(DISK_PATH, changed);
    EXPECT_EQ(write(mine, 1), WRITE_BACK_RECORD_CHANGED) << c.what;
    EXPECT_TRUE(fake.get(DISK_PATH) == changed) << c.what;
  }
  fake.put(DISK_PATH, file);
  EXPECT_EQ(write(mine, 1), WRITE_BACK_DONE);  // the same player: written
}

}  // namespace
