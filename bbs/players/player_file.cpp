/*
 * Reads the player file as a run of fixed-size records and adds new ones at its end, with the disk
 * passed in on each call and nothing kept between calls. A new record is built in memory first,
 * and roomForPlayer's check of the size decides whether appendPlayer opens the file at all. The
 * size taken before the write then gives the new record's number and the length to go back to if
 * the write fails.
 */
#include "bbs/players/player_file.h"

#include <algorithm>
#include <cstring>

#include "host/dosname.h"

namespace {

constexpr const char kFistsName[] = "Fists!";

}  // namespace

std::optional<std::string> playerFilePath(DiskInterface& disk, bool forCreate) {
  return resolveDosName(disk, GAME_PLAYER_FILE, forCreate);
}

bool readPlayers(DiskInterface& disk, const std::string& path, int64_t limit,
                 const std::function<bool(int64_t number, const PlayerRecord& record)>& visit,
                 int64_t* leftOver) {
  if (leftOver) *leftOver = 0;
  std::unique_ptr<DiskFile> file = disk.open(path, DiskOpenMode::Read);
  if (!file) return false;
  for (int64_t number = 0; number < limit; ++number) {
    PlayerRecord record{};
    int64_t got = 0;
    // A read may bring fewer bytes than asked, so the parts are gathered until the record is
    // whole; 0 bytes is the end, a negative count a failure.
    while (got < PLAYER_RECORD_SIZE) {
      int64_t part = file->read(record.bytes + got, PLAYER_RECORD_SIZE - got);
      if (part < 0) {
        file->close();
        return false;
      }
      if (part == 0) break;
      got += part;
    }
    if (got < PLAYER_RECORD_SIZE) {  // the end (a part record is no player)
      if (leftOver) *leftOver = got;
      break;
    }
    if (!visit(number, record)) break;
  }
  file->close();
  return true;
}

std::string recordText(const PlayerRecord& record, int offset, int room) {
  // A length byte of 40 with room for 25 gives 25 characters, a length byte of 6 gives 6.
  int length = record.bytes[offset] < room ? record.bytes[offset] : room;
  return std::string(reinterpret_cast<const char*>(&record.bytes[offset + 1]),
                     static_cast<size_t>(length));
}

PlayerRecord newPlayerRecord(std::string_view name) {
  PlayerRecord record{};
  size_t length = std::min(name.size(), NEW_NAME_LIMIT);
  record.bytes[PLAYER_NAME] = static_cast<uint8_t>(length);
  std::memcpy(&record.bytes[PLAYER_NAME + 1], name.data(), length);
  setPlayerGold(record, NEW_PLAYER_GOLD);
  setPlayerStrength(record, NEW_PLAYER_STRENGTH);
  setPlayerWeaponNumber(record, 0);
  setPlayerWeaponName(record, kFistsName, static_cast<uint8_t>(sizeof kFistsName - 1));
  return record;
}

AppendResult roomForPlayer(DiskInterface& disk) {
  std::optional<std::string> path = playerFilePath(disk, false);
  if (!path) return AppendResult::Failed;
  std::optional<int64_t> size = disk.size(*path);
  if (!size) return AppendResult::Failed;
  // A record appended after a part record would start off a record boundary, and readers that step
  // by PLAYER_RECORD_SIZE would see it shifted.
  if (*size % PLAYER_RECORD_SIZE != 0) return AppendResult::Damaged;
  if (*size / PLAYER_RECORD_SIZE >= PLAYER_FILE_RECORD_LIMIT) return AppendResult::Full;
  return AppendResult::Appended;
}

AppendResult appendPlayer(DiskInterface& disk, const PlayerRecord& record, int16_t& recordNo) {
  AppendResult room = roomForPlayer(disk);
  if (room != AppendResult::Appended) return room;
  std::string path = *playerFilePath(disk, false);
  int64_t size = *disk.size(path);
  std::unique_ptr<DiskFile> file = disk.open(path, DiskOpenMode::Append);
  if (!file) return AppendResult::Failed;
  int64_t moved = file->write(record.bytes, PLAYER_RECORD_SIZE);
  // The close stands first so that it runs after a short write too; its own failure also counts as
  // a failed write.
  bool written = file->close() && moved == PLAYER_RECORD_SIZE;
  if (!written) {
    // No part record of ours left behind, but only while the file ends
    // with our bytes: whatever another program appended after them stays.
    if (disk.size(path) == size + std::max<int64_t>(moved, 0)) disk.truncate(path, size);
    return AppendResult::Failed;
  }
  // With three records in the file the new one is number 3. The limit checked above keeps the
  // number at 32767 or less, so the cast loses nothing.
  recordNo = static_cast<int16_t>(size / PLAYER_RECORD_SIZE);
  return AppendResult::Appended;
}
