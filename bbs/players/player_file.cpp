#include "bbs/players/player_file.h"

#include <algorithm>
#include <cstring>

#include "bbs/game/game.h"
#include "host/dosname.h"

namespace {

constexpr const char kFistsName[] = "Fists!";

std::optional<std::string> playerFilePath(DiskInterface& disk, bool forCreate) {
  return resolveDosName(disk, GAME_PLAYER_FILE, forCreate);
}

}  // namespace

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
  bool written = file->close() && moved == PLAYER_RECORD_SIZE;
  if (!written) {
    // No part record of ours left behind, but only while the file ends
    // with our bytes: whatever another program appended after them stays.
    if (disk.size(path) == size + std::max<int64_t>(moved, 0)) disk.truncate(path, size);
    return AppendResult::Failed;
  }
  recordNo = static_cast<int16_t>(size / PLAYER_RECORD_SIZE);
  return AppendResult::Appended;
}
