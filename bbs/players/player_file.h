// The game's player file, QVURN\PLAYER.DAT, as the login grows it: the
// record of a new player and its append. Finding a player by name is
// bbs/players/player_index.h's.
//
// Ownership: the functions hold nothing; the caller's disk outlives the call.
// An append is one write of one whole record: a failed one takes back the
// part it wrote while nothing was appended after it.
#pragma once

#include <cstdint>
#include <string_view>

#include "bbs/auth/names.h"
#include "gamelink/player.h"
#include "host/disk.h"

constexpr int64_t PLAYER_FILE_RECORD_LIMIT = 32768;  // record numbers are 16-bit
constexpr int32_t NEW_PLAYER_GOLD = 1000;
constexpr uint16_t NEW_PLAYER_STRENGTH = 10;

// The record of a new player: the name (at most NEW_NAME_LIMIT
// characters), NEW_PLAYER_GOLD gold, NEW_PLAYER_STRENGTH strength, weapon 0
// "Fists!", every other byte zero.
PlayerRecord newPlayerRecord(std::string_view name);


enum class AppendResult {
  Appended,   // recordNo holds the new record's number
  Full,       // the file holds PLAYER_FILE_RECORD_LIMIT records
  Damaged,    // the file's size is not a whole number of records
  Failed,     // missing, or the write failed (our part record is taken back
              // while nothing was appended after it)
};

// Appends the record to QVURN\PLAYER.DAT when the file holds a whole number
// of records and has room for one more.
AppendResult appendPlayer(DiskInterface& disk, const PlayerRecord& record, int16_t& recordNo);
// Whether appendPlayer could append now: Appended when it could.
AppendResult roomForPlayer(DiskInterface& disk);
