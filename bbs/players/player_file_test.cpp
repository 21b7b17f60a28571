// The game's player file as the login uses it: lookup, new records, the
// limits of the file. The login's talk is tested end to end in
// login_server_test.
#include "bbs/players/player_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bbs/game/game.h"
#include "bbs/players/player_index.h"

namespace {

const std::string kPlayerPath = "QVURN/PLAYER.DAT";

// The record as a string of its full size, zeros included, so that records can be joined with +
// into a file's contents and compared with them.
std::string recordBytes(const PlayerRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes), PLAYER_RECORD_SIZE);
}

// Only the length byte, the name and one marker are set. The text goes to byte 1, right behind the
// length byte at PLAYER_NAME.
std::string namedRecord(const std::string& name) {
  PlayerRecord record{};
  record.bytes[PLAYER_NAME] = static_cast<uint8_t>(name.size());
  std::memcpy(record.bytes + 1, name.data(), name.size());
  // A byte well past the name, so that a record is more than its name followed by zeros.
  record.bytes[200] = 0x77;
  return recordBytes(record);
}

// Compares the whole record with bytes laid out by hand, so a value at a wrong offset fails just
// as a wrong value does.
TEST(NewPlayerRecord, HoldsTheNameGoldStrengthAndFistsAndZerosElsewhere) {
  PlayerRecord record = newPlayerRecord("Nuevo");
  uint8_t expected[PLAYER_RECORD_SIZE] = {};
  const uint8_t name[] = {5, 'N', 'u', 'e', 'v', 'o'};
  std::memcpy(expected, name, sizeof name);
  expected[80] = 0;  // weapon number 0, little-endian
  expected[81] = 0;
  const uint8_t fists[] = {6, 'F', 'i', 's', 't', 's', '!', 0};
  std::memcpy(expected + 82, fists, sizeof fists);
  // 1000 is 0x03E8, so the low byte 0xE8 comes first and 0x03 after it.
  expected[109] = 1000 & 0xFF;  // gold 1,000
  expected[110] = 1000 >> 8;
  expected[119] = 10;  // strength
  EXPECT_EQ(std::memcmp(record.bytes, expected, PLAYER_RECORD_SIZE), 0);
}

class PlayerFileTest : public ::testing::Test {
 protected:
  void SetUp() override { disk.makeFolder("QVURN"); }
  FakeDisk disk;
};

TEST_F(PlayerFileTest, FindsTheFirstRecordWithoutRegardToCaseOrColourCodes) {
  disk.put(kPlayerPath, namedRecord("Rico") + namedRecord("`@Luz `$Dorada") + namedRecord("rico"));
  struct Case {
    const char* typed;
    int16_t recordNo;
  };
  // "RICO" matches records 0 and 2 and must give 0, the first. "Luz" alone gives -1, since the
  // whole name has to match and not just its beginning.
  const Case cases[] = {{"RICO", 0}, {"luz dorada", 1}, {"`@Luz `$Dorada", 1}, {"Luz", -1}};
  for (const Case& c : cases) {
    PlayerLookup lookup = findPlayer(disk, c.typed);
    EXPECT_TRUE(lookup.readable);
    EXPECT_EQ(lookup.recordNo, c.recordNo) << c.typed;
  }
  EXPECT_EQ(findPlayer(disk, "luz dorada").storedName, "`@Luz `$Dorada");
}

TEST_F(PlayerFileTest, APartRecordAtTheEndIsNoPlayer) {
  // The first 100 bytes hold all of Ana's name, so only the missing rest of the record keeps her
  // from being found.
  disk.put(kPlayerPath, namedRecord("Rico") + namedRecord("Ana").substr(0, 100));
  EXPECT_EQ(findPlayer(disk, "Ana").recordNo, -1);
  EXPECT_EQ(findPlayer(disk, "Rico").recordNo, 0);
}

TEST_F(PlayerFileTest, AMissingFileIsNotReadable) {
  EXPECT_FALSE(findPlayer(disk, "Rico").readable);
  // Starts at -1, which no append gives, so a number seen later must come from appendPlayer.
  int16_t recordNo = -1;
  EXPECT_EQ(appendPlayer(disk, newPlayerRecord("Rico"), recordNo), AppendResult::Failed);
  EXPECT_FALSE(disk.get(kPlayerPath));  // never created
}

TEST_F(PlayerFileTest, AppendsOneWholeRecordBehindTheOthers) {
  std::string old = namedRecord("Rico") + namedRecord("Ana");
  disk.put(kPlayerPath, old);
  int16_t recordNo = -1;
  ASSERT_EQ(appendPlayer(disk, newPlayerRecord("Nuevo"), recordNo), AppendResult::Appended);
  EXPECT_EQ(recordNo, 2);
  // The old bytes must stand unchanged in front of the new record, not just the size be right.
  EXPECT_EQ(disk.get(kPlayerPath), old + recordBytes(newPlayerRecord("Nuevo")));
  EXPECT_EQ(findPlayer(disk, "nuevo").recordNo, 2);
}

TEST_F(PlayerFileTest, RefusesAFileThatIsNotWholeRecordsOrIsFull) {
  struct Case {
    size_t size;
    AppendResult result;
  };
  // One byte over a whole record is damaged, the limit itself is full, and one record below the
  // limit still takes the last one.
  const Case cases[] = {
      {PLAYER_RECORD_SIZE + 1, AppendResult::Damaged},
      {PLAYER_FILE_RECORD_LIMIT * PLAYER_RECORD_SIZE, AppendResult::Full},
      {(PLAYER_FILE_RECORD_LIMIT - 1) * PLAYER_RECORD_SIZE, AppendResult::Appended},
  };
  for (const Case& c : cases) {
    disk.put(kPlayerPath, std::string(c.size, '\0'));
    // The question and the append must agree. Asking comes first, while the file still has the
    // size under test.
    EXPECT_EQ(roomForPlayer(disk), c.result) << c.size;
    int16_t recordNo = -1;
    EXPECT_EQ(appendPlayer(disk, newPlayerRecord("Nuevo"), recordNo), c.result);
    // Only a successful append may change the size, and then by exactly one record.
    size_t grown = c.result == AppendResult::Appended ? PLAYER_RECORD_SIZE : 0;
    EXPECT_EQ(disk.get(kPlayerPath)->size(), c.size + grown);
  }
}

TEST_F(PlayerFileTest, AFailedWriteLeavesNoPartRecord) {
  std::string old = namedRecord("Rico");
  disk.put(kPlayerPath, old);
  // The write is made to stop short of a whole record, so the append has to cut the file back to
  // its old contents.
  disk.shortenNext(DiskOp::Write, 100);
  int16_t recordNo = -1;
  EXPECT_EQ(appendPlayer(disk, newPlayerRecord("Nuevo"), recordNo), AppendResult::Failed);
  EXPECT_EQ(disk.get(kPlayerPath), old);
}

}  // namespace
