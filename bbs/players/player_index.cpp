/*
 * Finds a player's record number by name, either by scanning the file or through a map from name
 * key to first record. PlayerIndex::find first lets catchUp read the records added since the last
 * call, then looks in the map and reads the one record it points to, to confirm the name. Whenever
 * the file cannot be read or that record no longer fits, the index is emptied and the scan answers
 * instead. Both ways compare names by nameKey, so they must use the same key to agree.
 */
#include "bbs/players/player_index.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "bbs/auth/names.h"
#include "bbs/players/player_file.h"
#include "host/dosname.h"

namespace {

constexpr int64_t RECORDS_A_READ = 64;   // of the tail, at a time

std::string storedNameOf(const PlayerRecord& record) {
  return recordText(record, PLAYER_NAME, PLAYER_NAME_ROOM);
}

// The whole record at its number, or false.
bool readRecord(DiskInterface& disk, const std::string& path, int64_t number, PlayerRecord& record) {
  std::unique_ptr<DiskFile> file = disk.open(path, DiskOpenMode::Read);
  if (!file) return false;
  // A short read counts as no record, so the caller never compares a half-filled one.
  bool whole = file->seek(number * PLAYER_RECORD_SIZE) &&
               file->read(record.bytes, PLAYER_RECORD_SIZE) == PLAYER_RECORD_SIZE;
  file->close();
  return whole;
}

}  // namespace

PlayerLookup findPlayer(DiskInterface& disk, std::string_view name) {
  PlayerLookup lookup;
  std::optional<std::string> path = playerFilePath(disk, false);
  if (!path) return lookup;
  std::string wanted = nameKey(name);
  PlayerLookup found;
  bool readable = readPlayers(disk, *path, PLAYER_FILE_RECORD_LIMIT,
                              [&](int64_t number, const PlayerRecord& record) {
                                std::string stored = storedNameOf(record);
                                // True asks readPlayers for the next record. The first match
                                // returns false and ends the scan, so of two equal names the lower
                                // number wins.
                                if (nameKey(stored) != wanted) return true;
                                found.recordNo = static_cast<int16_t>(number);
                                found.storedName = stored;
                                return false;
                              });
  if (!readable) return lookup;
  found.readable = true;
  return found;
}

PlayerLookup PlayerIndex::find(DiskInterface& disk, std::string_view name) {
  std::optional<std::string> path = playerFilePath(disk, false);
  if (!path) return PlayerLookup{};
  if (!catchUp(disk, *path)) {
    // A failed read may leave the map filled only in part, so it is dropped and the next find
    // starts from record 0.
    forget();
    return findPlayer(disk, name);  // says what the file is, as always
  }
  PlayerLookup lookup;
  lookup.readable = true;
  auto hit = firstByKey_.find(nameKey(name));
  if (hit == firstByKey_.end()) return lookup;
  PlayerRecord record;
  // The map can be older than the file, so the name now in the record must still give the key it
  // was indexed under.
  if (readRecord(disk, *path, hit->second, record) && nameKey(storedNameOf(record)) == hit->first) {
    lookup.recordNo = hit->second;
    lookup.storedName = storedNameOf(record);
    return lookup;
  }
  // The record changed in place: the whole file decides, and is indexed anew.
  forget();
  return findPlayer(disk, name);
}

bool PlayerIndex::catchUp(DiskInterface& disk, const std::string& path) {
  std::optional<int64_t> size = disk.size(path);
  if (!size) return false;
  // The division drops a part record at the end: a file of two and a half records counts as 2. The
  // limit keeps the numbers within int16_t.
  int64_t records = std::min(*size / PLAYER_RECORD_SIZE, PLAYER_FILE_RECORD_LIMIT);
  if (records < indexedRecords_) forget();  // shorter: not the file indexed
  // No growth means no read here; a record changed in place goes unnoticed until find confirms its
  // hit.
  if (records == indexedRecords_) return true;
  std::unique_ptr<DiskFile> file = disk.open(path, DiskOpenMode::Read);
  if (!file || !file->seek(indexedRecords_ * PLAYER_RECORD_SIZE)) return false;
  std::vector<uint8_t> block(static_cast<size_t>(RECORDS_A_READ * PLAYER_RECORD_SIZE));
  while (indexedRecords_ < records) {
    int64_t want = std::min(records - indexedRecords_, RECORDS_A_READ) * PLAYER_RECORD_SIZE;
    int64_t got = file->read(block.data(), want);
    if (got < 0) {
      file->close();
      return false;
    }
    // Takes only the whole records of what was read; the bytes of a part record are left and read
    // again later.
    for (int64_t at = 0; at + PLAYER_RECORD_SIZE <= got; at += PLAYER_RECORD_SIZE) {
      PlayerRecord record;
      std::copy_n(block.data() + at, PLAYER_RECORD_SIZE, record.bytes);
      // emplace leaves an existing key alone, so "Rico" at 0 and "rico" at 2 keep 0, as the scan
      // would answer.
      firstByKey_.emplace(nameKey(storedNameOf(record)), static_cast<int16_t>(indexedRecords_));
      ++indexedRecords_;
    }
    if (got < want) break;  // cut short meanwhile: the rest at the next find
  }
  file->close();
  return true;
}

void PlayerIndex::forget() {
  firstByKey_.clear();
  indexedRecords_ = 0;
}
