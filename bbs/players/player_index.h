// The names of the game's player file (QVURN\PLAYER.DAT) in memory, for
// the login: a name is found without reading 32,767 records for each
// caller. The file is the game's and may change under the index, so:
//  - whenever the file has grown, the records past those indexed are read
//    and indexed (the game's new players, the host's own appends); the
//    host's writes in place keep a record's name (its name check);
//  - a file that got shorter is indexed again from its start;
//  - every hit is confirmed by reading that record: a record that no
//    longer holds the name sends the lookup to a scan of the whole file,
//    and the index is made again;
//  - a miss is only a hint: before a new player is made, the login scans
//    the file (findPlayer) as it always has.
//
// Ownership: the login owns its index; it holds names and numbers only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gamelink/player.h"
#include "host/disk.h"

struct PlayerLookup {
  bool readable = false;     // the game's file could be read (a missing file is not)
  int16_t recordNo = -1;     // the first record whose name matches, or -1
  std::string storedName;    // that record's name, colour codes and all
};

// Looks the name up in QVURN\PLAYER.DAT, every record from the first.
PlayerLookup findPlayer(DiskInterface& disk, std::string_view name);

class PlayerIndex {
 public:
  // As findPlayer, through the index.
  PlayerLookup find(DiskInterface& disk, std::string_view name);

 private:
  // Indexes the records past those indexed; false when the file cannot be read.
  bool catchUp(DiskInterface& disk, const std::string& path);
  void forget();

  std::unordered_map<std::string, int16_t> firstByKey_;  // nameKey -> first record
  int64_t indexedRecords_ = 0;
};
