// The index of the game's names finds what a scan of the file finds, as
// the file grows, shrinks and changes in place under it.
#include "bbs/players/player_index.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bbs/game/game.h"

namespace {

const std::string kPlayerPath = "QVURN/PLAYER.DAT";

std::string namedRecord(const std::string& name) {
  PlayerRecord record{};
  record.bytes[PLAYER_NAME] = static_cast<uint8_t>(name.size());
  std::memcpy(record.bytes + 1, name.data(), name.size());
  return std::string(reinterpret_cast<const char*>(record.bytes), PLAYER_RECORD_SIZE);
}

class PlayerIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { disk.makeFolder("QVURN"); }
  // The index's answer, which must be the scan's.
  PlayerLookup both(const std::string& name) {
    PlayerLookup indexed = index.find(disk, name);
    PlayerLookup scanned = findPlayer(disk, name);
    EXPECT_EQ(indexed.readable, scanned.readable) << name;
    EXPECT_EQ(indexed.recordNo, scanned.recordNo) << name;
    EXPECT_EQ(indexed.storedName, scanned.storedName) << name;
    return indexed;
  }
  FakeDisk disk;
  PlayerIndex index;
};

TEST_F(PlayerIndexTest, FindsWhatTheScanFindsAsTheFileGrowsAndShrinks) {
  disk.put(kPlayerPath, namedRecord("Rico") + namedRecord("`@Luz `$Dorada") + namedRecord("rico"));
  for (const char* name : {"RICO", "luz dorada", "`@Luz `$Dorada", "Luz", "Nadie"}) both(name);
  EXPECT_EQ(both("rico").recordNo, 0);  // the first of two

  // The game appends a player, and a part record after it: the part is no player.
  disk.put(kPlayerPath, *disk.get(kPlayerPath) + namedRecord("Nuevo") + namedRecord("Medio").substr(0, 100));
  EXPECT_EQ(both("nuevo").recordNo, 3);
  EXPECT_EQ(both("Medio").recordNo, -1);

  // The game starts its file anew, shorter.
  disk.put(kPlayerPath, namedRecord("Otro"));
  EXPECT_EQ(both("Otro").recordNo, 0);
  EXPECT_EQ(both("Rico").recordNo, -1);

  disk.put(kPlayerPath, "");
  EXPECT_EQ(both("Otro").recordNo, -1);
  disk.remove(kPlayerPath);
  EXPECT_FALSE(both("Otro").readable);
}

TEST_F(PlayerIndexTest, ARecordChangedInPlaceIsFoundUnderItsNewNameAndNotItsOld) {
  disk.put(kPlayerPath, namedRecord("Rico") + namedRecord("Luz") + namedRecord("Ana"));
  EXPECT_EQ(both("Luz").recordNo, 1);
  std::string file = *disk.get(kPlayerPath);
  file.replace(PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE, namedRecord("Zelda"));
  disk.put(kPlayerPath, file);  // the same size: only the hit's read can tell
  EXPECT_EQ(both("Luz").recordNo, -1);
  EXPECT_EQ(both("Zelda").recordNo, 1);
  EXPECT_EQ(both("Ana").recordNo, 2);
}

TEST_F(PlayerIndexTest, ALookupAfterTheFirstReadsOneRecordAndNotTheFile) {
  std::string file;
  for (int i = 0; i < 1000; ++i) file += namedRecord("Player " + std::to_string(i));
  disk.put(kPlayerPath, file);
  EXPECT_EQ(index.find(disk, "Player 999").recordNo, 999);
  int reads = disk.count(DiskOp::Read);
  EXPECT_EQ(index.find(disk, "player 998").recordNo, 998);
  EXPECT_EQ(disk.count(DiskOp::Read) - reads, 1);
  reads = disk.count(DiskOp::Read);
  EXPECT_EQ(index.find(disk, "Player 1000").recordNo, -1);
  EXPECT_EQ(disk.count(DiskOp::Read) - reads, 0);
}

}  // namespace
